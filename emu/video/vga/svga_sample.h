// SPDX-License-Identifier: GPL-2.0-or-later
// The sample SVGA chip: a chip that recognises none of the registers beyond the standard VGA
// set. Every access handed to it is traced as "(unknown)"; a write has no effect, a read answers
// FFh. It reports 4096 KB in 64 banks and loads "sample.rom".
#pragma once

#include "emu/video/vga/svga_chip.h"

namespace emu {

class SvgaSample : public SvgaChip {
public:
    explicit SvgaSample(VgaCard* owner);
    ~SvgaSample() override;

protected:
    // For the chips that derive from the sample: their own image, memory and banks.
    SvgaSample(VgaCard* owner, const char* biosImage, uint32_t memoryKb, uint16_t bankCount);
};

}  // namespace emu
