// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA sequencer: registers 00h-04h behind 3C4h/3C5h (reset, clocking mode, map mask,
// character map select, memory mode). A write decodes at once into the fields below and into the
// card's plane write masks and memory access modes. Indexes above 04h belong to the card's
// active SVGA chip.
#pragma once

#include <cstdint>

#include "emu/devices/indexed_register_file.h"

namespace emu {

class VgaCard;

class VgaSequencer : public IndexedRegisterFile {
public:
    static constexpr int32_t kRegisterCount = 5;
    static constexpr uint8_t kLastStandard = 0x04;

    explicit VgaSequencer(VgaCard* owner);
    ~VgaSequencer() override;

    bool Init(int32_t* rate) override;
    // The register file's state, then the decoded fields ("VER" 0 first); the load recomputes
    // nothing: the card's own record and its resynchronisation rebuild the card side.
    bool VisitState(common::StateVisitor& s) override;
    bool WriteDataTraced(uint32_t value, bool skipIfSame) override;
    uint8_t ReadDataTraced(bool quiet) override;

    // Not owned.
    VgaCard* card = nullptr;
    // 8 or 9 dots per character clock.
    int32_t dotsPerChar = 8;
    bool shiftLoad2 = false;
    bool dotClockHalf = false;
    bool shiftLoad4 = false;
    bool screenOff = false;
    // The character maps of attribute bit 3 clear (B) and set (A), 0-7.
    uint8_t charMapB = 0;
    uint8_t charMapA = 0;
    bool graphicsMemoryMode = false;
    bool extendedMemory = false;
    // Odd/even addressing (memory mode bit 2 clear).
    bool oddEven = false;
    bool chain4 = false;
};

}  // namespace emu
