// SPDX-License-Identifier: GPL-2.0-or-later
// Push buttons and framed panels, both drawn by the toolkit itself. A push button carries a
// caption, a picture or both; it can be flat (a toolbar button with a border only while the
// mouse is over it), latched down (checked) and kept out of the keyboard focus, and a click
// either calls its click callback or ends the modal dialog it sits in. A framed panel is a
// container that fills its face, draws a 3-D edge on chosen sides and keeps its children inside
// the edge.
#pragma once

#include <cstdint>
#include <memory>

#include "common/bitmap.h"
#include "common/strings.h"
#include "gui/edges.h"
#include "gui/widget_base.h"

namespace gui {

class Font;
class Painter;

// Called for a click instead of the button's command.
using ClickFn = void (*)(Widget* button);

// Dialog commands of a push button.
inline constexpr int32_t kCommandNone = 0;
inline constexpr int32_t kCommandOk = 1;      // ends the dialog with 1
inline constexpr int32_t kCommandCancel = 2;  // ends it with 2
inline constexpr int32_t kCommandResult = 3;  // ends it with the result field

class Button : public virtual Control {};

// The button's state; the platform class draws it and turns presses into clicks.
class PushButton : public virtual Button {
public:
    explicit PushButton(int32_t command) : command_(command) {}
    ~PushButton() override;

    // The caption (the control text is the tooltip).
    virtual common::WideString GetCaption() const { return caption_; }
    virtual void SetCaption(const common::WideString& text) { caption_ = text; }
    // Takes ownership; the previous picture is deleted unless it is the same object. Null takes
    // the picture away.
    virtual void SetImage(common::Bitmap* image);
    virtual void SetFocusable(bool focusable) { focusable_ = focusable; }
    // Both repaint when the value changes.
    virtual void SetFlat(bool flat);
    virtual void SetChecked(bool checked);
    virtual int32_t GetCommand() const { return command_; }
    virtual void SetCommand(int32_t command) { command_ = command; }
    // The button's own font description, made on first use with the default description.
    virtual Font* GetFont() = 0;
    // The dialog result of command 3; 0 by default.
    virtual int32_t& ResultRef() { return result_; }

    // Null by default; when set, a click calls it instead of the command.
    ClickFn& ClickCallback() { return clickCallback_; }
    common::Bitmap* Image() const { return image_.get(); }
    bool IsFocusable() const { return focusable_; }
    bool IsFlat() const { return flat_; }
    bool IsChecked() const { return checked_; }

private:
    common::WideString caption_;
    std::unique_ptr<common::Bitmap> image_;
    bool focusable_ = true;
    int32_t command_ = kCommandNone;
    bool flat_ = false;
    bool checked_ = false;
    int32_t result_ = 0;
    ClickFn clickCallback_ = nullptr;
};

// What a push button looks like at one paint.
struct ButtonLook {
    // The whole button, inclusive.
    Rect item;
    bool pressed = false;
    bool focused = false;
    // Drawn with a dark frame around it: the button that Enter presses.
    bool isDefault = false;
    bool enabled = true;
    bool flat = false;
    bool checked = false;
    // 1 the mouse is over the button, -1 it is not.
    int32_t hover = -1;
};

// Where a button's picture and caption go: the pair centred, the picture at the left, one
// average character width (caption width / characters) between them, moved one pixel right and
// down while the button is pressed or checked.
struct ButtonContent {
    int32_t imageX = 0;
    int32_t imageY = 0;
    // The caption's rectangle as DrawTextAligned takes it (x1 and y1 exclusive).
    Rect text;
};
ButtonContent LayOutButtonContent(const Rect& item, bool down, int32_t imageWidth,
                                  int32_t imageHeight, int32_t textWidth, int32_t textHeight,
                                  int32_t characters);

// Draws the button through a painter that is painting: frame, face, picture (its mask leaves
// out the transparent pixels; disabled, the mask alone is drawn embossed, so its palette entry 1
// is changed), caption in the painter's font (embossed too when disabled) and the focus
// rectangle. The mask may be null or empty for a picture without transparent pixels.
void DrawPushButton(Painter& painter, const ButtonLook& look, const common::Bitmap* image,
                    common::Bitmap1* mask, const common::WideString& caption,
                    const SystemColours& colours);

class FramePanel : public virtual Panel {
public:
    // 0 none, 1 raised, 2 sunken, 3 etched, 4 bump.
    virtual int32_t GetEdgeKind() const = 0;
    // Both lay the children out again and repaint when anything changed.
    virtual void SetEdgeKind(int32_t kind) = 0;
    virtual void SetSides(bool left, bool top, bool right, bool bottom) = 0;
};

class FramePanelBase : public virtual FramePanel, public virtual PanelBase {
public:
    int32_t GetEdgeKind() const override { return edgeKind_; }
    void SetEdgeKind(int32_t kind) override;
    void SetSides(bool left, bool top, bool right, bool bottom) override;

    // The sides with an edge as kEdge* bits.
    uint32_t EdgeSides() const;
    // Takes the edge off a client rectangle: 2 pixels from each side that has one (with an edge
    // kind other than 0). A width or height that would become negative becomes 0, and x or y
    // stays as it was.
    void InsetByEdge(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
    // Fills the rectangle with the face colour and draws the edge on it.
    void DrawFace(Painter& painter, const Rect& whole, const SystemColours& colours) const;

protected:
    // Sets the kind without a layout (for constructors).
    void StoreEdgeKind(int32_t kind) { edgeKind_ = kind; }

private:
    int32_t edgeKind_ = 0;
    bool left_ = true;
    bool top_ = true;
    bool right_ = true;
    bool bottom_ = true;
};

}  // namespace gui
