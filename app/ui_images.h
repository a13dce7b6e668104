// SPDX-License-Identifier: GPL-2.0-or-later
// The program's small pictures, decoded from the BMP files it carries (app/ui_image_data.h):
// the window icon, the Start, Pause and Stop pictures of the toolbar buttons, and the twelve
// pictures of each kind of drive indicator. Each loader returns a new 4-bit bitmap that the
// caller owns, or null.
#pragma once

#include "common/bitmap.h"

namespace app {

// The grey that the indicator pictures stand on, drawn transparent.
inline constexpr uint32_t kIndicatorTransparentColour = 0xFFC4C6C4u;
// The magenta around the program's icon, drawn transparent.
inline constexpr uint32_t kIconTransparentColour = 0xFFFC02FCu;

// The program's 32 x 32 window icon, with its transparent colour set.
common::Bitmap* LoadProgramIcon();

// On magenta, with no transparent colour: a push button leaves out the colour of a picture's
// top-left pixel.
common::Bitmap* LoadStartImage();
common::Bitmap* LoadPauseImage();
common::Bitmap* LoadStopImage();

// The picture of index 0 to 11 (lever, lamp and fill by the slot's state; see
// tools/gen_ui_images.py) with the transparent colour set; null for any other index. CD and DVD
// drives show the hard-disk pictures.
common::Bitmap* LoadFloppyIndicatorImage(int index);
common::Bitmap* LoadHardDiskIndicatorImage(int index);
common::Bitmap* LoadCartridgeIndicatorImage(int index);

}  // namespace app
