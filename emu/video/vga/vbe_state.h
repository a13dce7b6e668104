// SPDX-License-Identifier: GPL-2.0-or-later
// The VESA BIOS extension state that the VGA card embeds: whether a VBE mode is active, and its
// number and resolution.
#pragma once

#include <cstdint>

namespace emu {

class VgaCard;

struct VbeState {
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
