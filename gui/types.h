// SPDX-License-Identifier: GPL-2.0-or-later
// The small value types of the window toolkit: colours, inclusive rectangles and points, and the
// codes that the widgets' key and mouse handlers receive.
#pragma once

#include <cstdint>

namespace gui {

// A colour that may be unset. Two colours are equal when both are unset, or both are set with
// the same value.
struct Colour {
    static constexpr uint32_t kOpaqueBlack = 0xFF000000u;

    // A set colour of the value 0xAARRGGBB.
    static constexpr Colour Of(uint32_t argb) { return Colour{false, argb}; }

    bool isNull = true;
    uint32_t argb = kOpaqueBlack;
};

constexpr bool operator==(const Colour& a, const Colour& b) {
    return a.isNull == b.isNull && (a.isNull || a.argb == b.argb);
}

// A rectangle that includes its last column x1 and its last row y1.
struct Rect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    // The same rectangle with the smaller corner first.
    constexpr Rect Normalised() const {
        return Rect{x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0};
    }
    // Whether the two share at least one pixel.
    constexpr bool Overlaps(const Rect& other) const {
        return x0 <= other.x1 && other.x0 <= x1 && y0 <= other.y1 && other.y0 <= y1;
    }
    // The pixels the two share; only meaningful when they overlap.
    constexpr Rect Intersected(const Rect& other) const {
        return Rect{x0 > other.x0 ? x0 : other.x0, y0 > other.y0 ? y0 : other.y0,
                    x1 < other.x1 ? x1 : other.x1, y1 < other.y1 ? y1 : other.y1};
    }
    // The smallest rectangle that holds both.
    constexpr Rect United(const Rect& other) const {
        return Rect{x0 < other.x0 ? x0 : other.x0, y0 < other.y0 ? y0 : other.y0,
                    x1 > other.x1 ? x1 : other.x1, y1 > other.y1 ? y1 : other.y1};
    }
};

constexpr bool operator==(const Rect& a, const Rect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// Units of geometry arguments.
inline constexpr int32_t kUnitPixels = 0;
inline constexpr int32_t kUnitMillimetres = 1;
inline constexpr int32_t kUnitTenthMillimetres = 2;

// Event codes of the mouse handlers; coordinates are client coordinates of the receiving widget.
enum MouseEvent : int32_t {
    kMouseLeftDoubleClick = 0,
    kMouseLeftDown = 1,
    kMouseLeftUp = 2,
    kMouseRightDoubleClick = 3,
    kMouseRightDown = 4,
    kMouseRightUp = 5,
    kMouseMove = 6,
    kMouseMiddleDoubleClick = 7,
    kMouseMiddleDown = 8,
    kMouseMiddleUp = 9,
};

// Show states of a frame window.
enum ShowState : int32_t {
    kShowDefault = 0,
    kShowNormal = 1,
    kShowCentred = 2,
    kShowMaximised = 3,
    kShowMinimised = 4,
};

// Results of the modal windows.
enum ModalResult : int32_t {
    kResultNone = 0,
    kResultOk = 1,
    kResultCancel = 2,
    kResultNo = 3,
};

}  // namespace gui
