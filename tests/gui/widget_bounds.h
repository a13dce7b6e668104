// SPDX-License-Identifier: GPL-2.0-or-later
// A widget's position and size in its parent (gui::Bounds), printed as tests show it.
#pragma once

#include <ostream>

#include "gui/widget.h"

namespace gui {

inline std::ostream& operator<<(std::ostream& out, const Bounds& b) {
    return out << b.x << "," << b.y << " " << b.w << "x" << b.h;
}

namespace test {

using gui::Bounds;
using gui::BoundsOf;

}  // namespace test
}  // namespace gui
