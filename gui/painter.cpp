// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/painter.h"

#include "gui/drawing.h"

namespace gui {

uint32_t TextPlacement(uint32_t alignment) {
    // Indexed by the alignment bits; contradictions (left and right, top and bottom) fall back
    // to left and top.
    static constexpr uint32_t kPlacements[13] = {
        kTextHCentre | kTextVCentre,  // 0: centred
        kTextVCentre,                 // 1: left
        kTextHCentre,                 // 2: top
        kTextLeftTop,                 // 3: left, top
        kTextRight | kTextVCentre,    // 4: right
        kTextLeftTop,                 // 5: left and right
        kTextRight,                   // 6: right, top
        kTextLeftTop,                 // 7
        kTextBottom | kTextHCentre,   // 8: bottom
        kTextBottom,                  // 9: left, bottom
        kTextLeftTop,                 // 10: top and bottom
        kTextLeftTop,                 // 11
        kTextBottom | kTextRight,     // 12: right, bottom
    };
    return alignment < 13 ? kPlacements[alignment] : kTextLeftTop;
}

Painter::Painter() = default;

Painter::~Painter() = default;

void Painter::SetClipRect(const Rect& rect) {
    clip_ = rect.Normalised();
    hasClip_ = true;
}

bool Painter::GetClipRect(Rect& out) const {
    if (hasClip_) {
        out = clip_;
    }
    return hasClip_;
}

bool Painter::Polyline(const Point* points, int count) {
    if (points == nullptr || count < 1 || !MoveTo(points[0].x, points[0].y)) {
        return false;
    }
    for (int i = 1; i < count; ++i) {
        if (!LineTo(points[i].x, points[i].y)) {
            return false;
        }
    }
    return true;
}

bool Painter::DrawBitmapFlagged(bool* flag, const common::Bitmap& image, const Rect* source,
                                const Rect* destination, const common::Bitmap* mask) {
    if (flag != nullptr) {
        *flag = false;
    }
    return DrawBitmap(image, source, destination, mask);
}

}  // namespace gui
