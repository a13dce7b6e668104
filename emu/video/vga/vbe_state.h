// SPDX-License-Identifier: GPL-2.0-or-later
// The VESA BIOS extension state that the VGA card embeds: whether a VBE mode is active, and its
// number and resolution, and the services behind the BIOS's VBE functions.
//
// Not emulated yet: the VBE modes themselves; every mode number counts as unlisted, so that a
// mode set only leaves VBE.
#pragma once

#include <cstdint>

namespace emu {

class VgaCard;

struct VbeState {
    // Sets a VBE mode; an unlisted number (-1 by convention) leaves VBE when it is on: the banks
    // and the display view back at the start of the memory, the card's own handlers and picture
    // size. True when a mode was set.
    bool SetMode(int32_t number);

    // The owning card; not owned.
    VgaCard* card = nullptr;
    // A VBE mode is active.
    bool enabled = false;
    // The active mode was set with bit 14 (linear frame buffer).
    bool linear = false;
    int32_t width = 0;
    int32_t height = 0;
    // Bits 0-13 of the mode number as set.
    uint16_t mode = 0;
};

}  // namespace emu
