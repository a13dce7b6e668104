// SPDX-License-Identifier: GPL-2.0-or-later
// The OAK OTI-077: 4096 KB in 16 banks with the "vgabios.bin" VGA BIOS, and 19 registers behind
// the index port 3DEh and the data port 3DFh.
//
// Not emulated yet: the registers behind 3DFh and the bank registers; the card keeps the index
// register, and every access handed to the chip is traced as "(unknown)".
#pragma once

#include <cstdint>

#include "emu/video/vga/svga_chip.h"

namespace emu {

class SvgaOakOti077 : public SvgaChip {
public:
    static constexpr int32_t kOakRegisterCount = 19;

    explicit SvgaOakOti077(VgaCard* owner);
    ~SvgaOakOti077() override;

    // The data port 3DFh: the register selected by IndexReg.
    bool WriteDataPort(uint8_t value);
    uint8_t ReadDataPort(bool peek);

    // The registers behind 3DEh/3DFh and the index register (3DEh).
    SvgaRegisterGroup OakRegs{kOakRegisterCount};
    uint8_t IndexReg = 0;

protected:
    void ResetRegisters() override;
};

}  // namespace emu
