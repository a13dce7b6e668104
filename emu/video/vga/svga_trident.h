// SPDX-License-Identifier: GPL-2.0-or-later
// The Trident TVGA8900B: 4096 KB in 16 banks and the "tvga_c43.bin" VGA BIOS, whose image may
// come as a split pair of 16 KB halves that Init interleaves in place.
//
// Not emulated yet: the chip's extended registers and its alternate bank ports; every access
// handed to it is traced as "(unknown)".
#pragma once

#include <cstdint>

#include "emu/video/vga/svga_chip.h"

namespace emu {

class SvgaTrident8900 : public SvgaChip {
public:
    explicit SvgaTrident8900(VgaCard* owner);
    ~SvgaTrident8900() override;

    // The chip's start-up, then the split image joined (also when the card skips images and
    // one was loaded at C0000h before).
    bool Init(int32_t* rate) override;

    // Old mode (the sequencer's old control registers are reached) and the old and new mode
    // control registers 1 and 2.
    bool OldMode = false;
    uint8_t OldControl1 = 0;
    uint8_t NewControl1 = 0;
    uint8_t OldControl2 = 0;
    uint8_t NewControl2 = 0;
    // The bank mask: the card's bank count - 1.
    uint8_t BankMask = 0;

protected:
    void ResetRegisters() override;
};

}  // namespace emu
