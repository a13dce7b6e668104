// SPDX-License-Identifier: GPL-2.0-or-later
// The mount step of the media commands (media_commands.cpp), shared with their tests.
#pragma once

#include "common/strings.h"

namespace emu {
class DiskImage;
class EmulationControl;
}  // namespace emu

namespace app {

// Mounts file in the slot in place of its image. When the file does not open, the controller's
// console says so and the slot gets its image back as it was (file, read-only mount, latch);
// false then. The machine must stand still (stopped or paused).
bool MountImageFile(emu::EmulationControl* core, emu::DiskImage* image,
                    const common::PathString& file);

}  // namespace app
