// SPDX-License-Identifier: GPL-2.0-or-later
// A widget's position and size in its parent, as one value that tests compare and print.
#pragma once

#include <cstdint>
#include <ostream>

#include "gui/widget.h"

namespace gui::test {

struct Bounds {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const Bounds&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Bounds& b) {
    return out << b.x << "," << b.y << " " << b.w << "x" << b.h;
}

inline Bounds BoundsOf(const Widget& widget) {
    Bounds b;
    widget.GetBounds(b.x, b.y, b.w, b.h);
    return b;
}

}  // namespace gui::test
