// SPDX-License-Identifier: GPL-2.0-or-later
// The Motorola 6845 CRT controller as the CGA card uses it: an index/data register file with the
// 6845's eighteen register names and no behaviour of its own. The card reads the cursor and start
// address registers directly when it draws; the timing registers are stored and traced only.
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
    static constexpr int32_t kRegisterCount = 18;

    Crtc6845();
    ~Crtc6845() override;
};

}  // namespace emu
