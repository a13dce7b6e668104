// SPDX-License-Identifier: GPL-2.0-or-later
// Two small display controls that paint themselves through the painter: the image label, which
// holds a list of pictures and shows the current one centred with its transparent pixels left
// out (a drive indicator), and the text view, a windowless control that draws one text in its
// rectangle, etched when it is disabled. Neither answers the layout's measure request: the
// layout takes their widths from their design rectangles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/bitmap.h"
#include "common/strings.h"
#include "gui/drawing.h"
#include "gui/widget_base.h"

namespace gui {

class Label : public virtual Control {
public:
    // Deletes every image and mask, then repaints.
    virtual void ClearImages() = 0;
    // Null outside 0 to count - 1 and while the label is being destroyed.
    virtual common::Bitmap* GetImage(int32_t index) = 0;
    // Replaces the image at the index and takes ownership (the previous one is deleted unless it
    // is the same object); false for a null image, an index outside the list or a label being
    // destroyed (then the caller keeps the image).
    virtual bool SetImage(common::Bitmap* image, int32_t index) = 0;
    // Appends the image, owned from then on; its index, or -1 for a null image or a label being
    // destroyed (then the caller keeps the image).
    virtual int32_t AddImage(common::Bitmap* image) = 0;
    // Stores the index, even outside the list (nothing is painted then), and repaints when it
    // changed; whether the index names an image.
    virtual bool SetCurrentImage(int32_t index) = 0;
};

class LabelBase : public virtual Label, public virtual ControlBase {
public:
    LabelBase() = default;
    // Locks the lists and deletes the images and masks.
    ~LabelBase() override;

    void ClearImages() override;
    common::Bitmap* GetImage(int32_t index) override;
    bool SetImage(common::Bitmap* image, int32_t index) override;
    int32_t AddImage(common::Bitmap* image) override;
    bool SetCurrentImage(int32_t index) override;

    // Called when what the label shows changed; the platform repaints.
    virtual void Repaint() {}

    int32_t CurrentIndex() const { return current_; }
    int32_t ImageCount() const { return static_cast<int32_t>(images_.size()); }
    // The transparency mask of the current image: null without one, while locked or when the
    // index names no image.
    const common::Bitmap1* CurrentMask() const;
    // Draws the current image centred in the rectangle (it may stick out) over a fill of the face
    // colour that covers only the image; false when there is no current image.
    bool DrawCurrentImage(Painter* painter, const Rect& whole, const Colour& face);

protected:
    // Set when destruction begins: every list operation refuses and nothing is painted.
    void Lock() { locked_ = true; }
    bool Locked() const { return locked_; }

private:
    bool InList(int32_t index) const { return index >= 0 && index < ImageCount(); }

    std::vector<std::unique_ptr<common::Bitmap>> images_;
    // Entry i is made from image i's own transparent colour; null when it has none.
    std::vector<std::unique_ptr<common::Bitmap1>> masks_;
    bool locked_ = false;
    int32_t current_ = 0;
};

class TextView : public virtual Control {
public:
    // The text drawn, apart from the control text (the tooltip).
    virtual common::WideString& DisplayText() = 0;
    // Does not repaint: the owner calls Refresh.
    virtual void SetDisplayText(const common::WideString& text) = 0;
    // The view's own font description; while it is the default the view takes the font of the
    // nearest window that has one.
    virtual Font& TextFont() = 0;
    // An alignment of Painter::DrawTextAligned (0 to 12).
    virtual int32_t GetTextAlign() const = 0;
    // Does not repaint.
    virtual void SetTextAlign(int32_t align) = 0;
};

class TextViewBase : public virtual TextView, public virtual ControlBase {
public:
    common::WideString& DisplayText() override { return displayText_; }
    void SetDisplayText(const common::WideString& text) override { displayText_ = text; }
    Font& TextFont() override { return font_; }
    int32_t GetTextAlign() const override { return textAlign_; }
    void SetTextAlign(int32_t align) override { textAlign_ = align; }

    // The own font when anything of it is set, else the inherited one; null when there is none.
    Font* GetEffectiveFont();

    // Draws the text into the rectangle through the painter: in place, or, disabled, etched (in
    // the highlight colour one pixel right and down, then in the grey-text colour in place).
    // False for an empty text.
    bool DrawText(Painter* painter, const Rect& whole, bool enabled, const Colour& highlight,
                  const Colour& greyText);

private:
    common::WideString displayText_;
    int32_t textAlign_ = 0;
    // Face 0, size 0, no style, no colour: unset.
    FontBase font_{nullptr};
};

}  // namespace gui
