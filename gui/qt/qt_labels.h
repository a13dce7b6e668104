// SPDX-License-Identifier: GPL-2.0-or-later
// The image label and the text view on Qt. The label is a control with a window of its own (it
// gets double clicks like any window); the text view has none and is painted by its parent.
#pragma once

#include "gui/labels.h"
#include "gui/qt/qt_window.h"

namespace gui::qt {

class QtLabel : public virtual LabelBase, public QtControl {
public:
    // The rectangle (x, y, width, height) in the unit becomes the design rectangle; a first image
    // is added as by AddImage.
    QtLabel(const int32_t rect[4], common::Bitmap* firstImage, int32_t align, bool visible,
            int32_t unit);
    ~QtLabel() override;

    void Repaint() override { Invalidate(0, 0, -1, -1); }
    // The current image centred over the button face; the rest of the label is left to the
    // window's background. False for a measure request or without a current image.
    bool OnPaint(Painter* painter, const Rect* whole, const Rect* dirty, Rect* measure) override;

private:
    bool destroying_ = false;
    bool painting_ = false;
};

class QtTextView : public virtual TextViewBase, public QtControl {
public:
    // Pixels; the alignment is the layout's, the text alignment starts at 0.
    QtTextView(int32_t x, int32_t y, int32_t w, int32_t h, const common::WideString& text,
               int32_t align, bool visible);
    ~QtTextView() override;

    // The text in the effective font, etched while the view or a panel above it is disabled.
    // False for a measure request or an empty text.
    bool OnPaint(Painter* painter, const Rect* whole, const Rect* dirty, Rect* measure) override;

private:
    bool destroying_ = false;
    bool painting_ = false;
};

}  // namespace gui::qt
