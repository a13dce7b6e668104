// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA graphics controller: registers 00h-08h behind 3CEh/3CFh (set/reset, enable set/reset,
// colour compare, data rotate, read map select, graphics mode, miscellaneous, colour don't care,
// bit mask). A write decodes at once into the fields below and into the card's write masks, read
// and write modes and memory window, so that the memory access path never decodes a register.
// Indexes 09h-0Fh belong to the card's active SVGA chip.
#pragma once

#include <cstdint>

#include "emu/devices/indexed_register_file.h"

namespace emu {

class VgaCard;

class VgaGraphicsController : public IndexedRegisterFile {
public:
    static constexpr int32_t kRegisterCount = 9;
    static constexpr uint8_t kLastStandard = 0x08;

    explicit VgaGraphicsController(VgaCard* owner);
    ~VgaGraphicsController() override;

    bool Init(int32_t* rate) override;
    // The register file's state, then the decoded fields ("VER" 0 first); the load recomputes
    // nothing: the card's own record and its resynchronisation rebuild the card side.
    bool VisitState(common::StateVisitor& s) override;
    bool WriteDataTraced(uint32_t value, bool skipIfSame) override;
    uint8_t ReadDataTraced(bool quiet) override;

    // The part of the card's window at A0000h that the memory map select (06h bits 3-2)
    // decodes: offset from A0000h and size in bytes.
    struct MemoryRange {
        uint32_t offset;
        uint32_t size;
    };
    MemoryRange DecodedRange() const;

    // Not owned.
    VgaCard* card = nullptr;
    bool hostOddEven = false;
    bool shiftInterleave = false;
    // 256-colour shift.
    bool shift256 = false;
    bool graphicsMode = false;
    bool chainOddEven = false;

private:
    void WriteGraphicsMode(uint8_t v);
    void WriteMiscellaneous(uint8_t v);
};

}  // namespace emu
