// SPDX-License-Identifier: GPL-2.0-or-later
// The Cirrus Logic CL-GD54xx: 8192 KB in 128 banks with the "cl5422.bin" VGA BIOS.
//
// Modelled: the identification byte (CRTC 27h, 8Bh), the extension unlock register (SEQ 06h,
// reported but gating nothing), the scratch register SEQ 0Ah (every read leaves 10h in it), the
// DRAM configuration SEQ 0Fh (30h), the VCLK 3 register SEQ 1Eh, and the window at A0000h paged
// by the low bank register GFX 09h in 4 KB steps, or 16 KB steps while bit 5 of the mode
// extensions (GFX 0Bh) is set. The high bank (GFX 0Ah) and the dual banks of GFX 0Bh bit 0 are
// stored and traced but map nothing. Every other extended register is answered with a trace
// line.
#pragma once

#include "emu/video/vga/svga_chip.h"

namespace emu {

class SvgaCirrus54xx : public SvgaChip {
public:
    explicit SvgaCirrus54xx(VgaCard* owner);
    ~SvgaCirrus54xx() override;

    bool WriteCrtcExt(uint8_t index, uint8_t value) override;
    uint8_t ReadCrtcExt(uint8_t index, bool peek) override;
    bool WriteSeqExt(uint8_t index, uint8_t value) override;
    uint8_t ReadSeqExt(uint8_t index, bool peek) override;
    bool WriteGfxExt(uint8_t index, uint8_t value) override;
    uint8_t ReadGfxExt(uint8_t index, bool peek) override;
    uint8_t ReadExtPort(uint16_t port, bool peek) override;

protected:
    void ResetRegisters() override;
};

}  // namespace emu
