// SPDX-License-Identifier: GPL-2.0-or-later
// The Cirrus Logic CL-GD54xx: 8192 KB in 128 banks with the "cl5422.bin" VGA BIOS.
//
// Not emulated yet: the extended registers and the bank registers; every access handed to the
// chip is traced as "(unknown)". Init sets the identification registers to their power-on
// values.
#pragma once

#include "emu/video/vga/svga_chip.h"

namespace emu {

class SvgaCirrus54xx : public SvgaChip {
public:
    explicit SvgaCirrus54xx(VgaCard* owner);
    ~SvgaCirrus54xx() override;

protected:
    void ResetRegisters() override;
};

}  // namespace emu
