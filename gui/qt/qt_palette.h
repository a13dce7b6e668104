// SPDX-License-Identifier: GPL-2.0-or-later
// The colours of the toolkit's 3-D look taken from the application's palette.
#pragma once

#include "gui/edges.h"

namespace gui::qt {

// Face Button, highlight Light, light Midlight, shadow Dark, dark shadow Shadow, button text
// ButtonText, grey text the disabled Text, all opaque.
SystemColours PaletteColours();

}  // namespace gui::qt
