// SPDX-License-Identifier: GPL-2.0-or-later
// The Motorola 6845 CRT controller as the CGA card uses it: an index/data register file with the
// 6845's eighteen register names. The card reads the cursor, start address and maximum scan line
// registers directly when it draws; the other timing registers are stored and traced only.
//
// The guest sees the chip's access rules: registers 00h-0Dh are write-only and read 00h, the
// cursor address 0Eh/0Fh reads back (the high byte's six bits), and the light pen address
// 10h/11h is read-only: the chip latches its address counter there on the light pen strobe and
// a guest write stores nothing.
#pragma once

#include "emu/devices/indexed_register_file.h"

namespace emu {

class Crtc6845 : public IndexedRegisterFile {
public:
    // Register numbers that the card reads.
    static constexpr int32_t kCursorStart = 10;
    static constexpr int32_t kCursorEnd = 11;
    static constexpr int32_t kStartHigh = 12;
    static constexpr int32_t kStartLow = 13;
    static constexpr int32_t kCursorHigh = 14;
    static constexpr int32_t kCursorLow = 15;
    static constexpr int32_t kLightPenHigh = 16;
    static constexpr int32_t kLightPenLow = 17;
    static constexpr int32_t kRegisterCount = 18;

    Crtc6845();
    ~Crtc6845() override;

    // The guest's data port: traced as the register file traces it, with the chip's rules above.
    bool WriteDataTraced(uint32_t value, bool skipIfSame) override;
    uint8_t ReadDataTraced(bool quiet) override;

    // The light pen strobe: the 14-bit address counter goes to registers 10h/11h.
    void LatchLightPen(uint32_t address);
};

}  // namespace emu
