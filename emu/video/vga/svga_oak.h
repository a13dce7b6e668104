// SPDX-License-Identifier: GPL-2.0-or-later
// The OAK OTI-077: 4096 KB in 16 banks with the "vgabios.bin" VGA BIOS, and 18 registers behind
// the index port 3DEh (kept by the card as oakIndex) and the data port 3DFh: the scratch
// register 09h, the miscellaneous register 0Dh (every read sets bits 7-6: 1 MB of memory) and the
// bank register 11h (read bank in bits 0-3, write bank in bits 4-7, 64 KB units); the others are
// stored only. It also keeps CRTC 33h, ATTRC 16h and the port registers 3D8h and 3CDh.
#pragma once

#include <cstdint>

#include "emu/video/vga/svga_chip.h"

namespace emu {

class SvgaOakOti077 : public SvgaChip {
public:
    static constexpr int32_t kOakRegisterCount = 19;

    explicit SvgaOakOti077(VgaCard* owner);
    ~SvgaOakOti077() override;

    bool WriteCrtcExt(uint8_t index, uint8_t value) override;
    uint8_t ReadCrtcExt(uint8_t index, bool peek) override;
    bool WriteAttrExt(uint8_t index, uint8_t value) override;
    uint8_t ReadAttrExt(uint8_t index, bool peek) override;
    // Ports 3D8h and 3CDh store and read back; other ports read FFh.
    bool WriteExtPort(uint16_t port, uint8_t value) override;
    uint8_t ReadExtPort(uint16_t port, bool peek) override;

    // The data port 3DFh: the register selected by oakIndex.
    bool WriteDataPort(uint8_t value);
    uint8_t ReadDataPort(bool peek);

    // The registers 00h-11h behind 3DEh/3DFh and a spare entry, and the index register (3DEh).
    SvgaRegisterGroup OakRegs{kOakRegisterCount};
    uint8_t oakIndex = 0;

protected:
    void ResetRegisters() override;
    // "S3DE", "R3DE" and "I3DE".
    bool VisitMiddleRecords(common::StateVisitor& s) override;
};

}  // namespace emu
