// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_labels.h"

#include "gui/qt/qt_palette.h"

namespace gui::qt {

// QtLabel

QtLabel::QtLabel(const int32_t rect[4], common::Bitmap* firstImage, int32_t align, bool visible,
                 int32_t unit)
    : QtControl(rect, align, visible, unit) {
    if (firstImage != nullptr) {
        AddImage(firstImage);
    }
}

QtLabel::~QtLabel() {
    // Set first, so that OnPaint turns away a paint that arrives while the rest of the destructor
    // runs.
    destroying_ = true;
    SuppressEvents();
    Lock();
}

bool QtLabel::OnPaint(Painter* painter, const Rect* whole, const Rect*, Rect* measure) {
    if (measure != nullptr || destroying_ || painting_ || whole == nullptr) {
        return false;
    }
    // Marks the drawing as under way: a paint request that comes back in during it gets false
    // instead of starting a second drawing inside the first.
    painting_ = true;
    const bool drawn = DrawCurrentImage(painter, *whole, Colour::Of(PaletteColours().face));
    painting_ = false;
    return drawn;
}

// QtTextView

QtTextView::QtTextView(int32_t x, int32_t y, int32_t w, int32_t h, const common::WideString& text,
                       int32_t align, bool visible)
    : QtControl(x, y, w, h, align, visible) {
    SetWindowless(true);
    SetDisplayText(text);
}

QtTextView::~QtTextView() {
    // The parent paints this view, so a request may still come during the teardown; from here on
    // OnPaint answers it with false.
    destroying_ = true;
    SuppressEvents();
}

bool QtTextView::OnPaint(Painter* painter, const Rect* whole, const Rect*, Rect* measure) {
    if (measure != nullptr || painting_ || destroying_ || whole == nullptr ||
        DisplayText().IsEmpty()) {
        return false;
    }
    painting_ = true;
    // The whole rectangle is drawn each time; the dirty rectangle has no name in the parameter
    // list and plays no part.
    const bool drawn =
        DrawText(painter, *whole, IsEnabled(true), GetSystemColour(2), GetSystemColour(1));
    painting_ = false;
    return drawn;
}

}  // namespace gui::qt
