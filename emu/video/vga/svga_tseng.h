// SPDX-License-Identifier: GPL-2.0-or-later
// The Tseng ET4000AX and ET4000/W32: 4096 KB in 16 banks with the "et4000.bin" and
// "et4000_2.bin" VGA BIOS images; the W32 adds a file of 24 indexed registers E0h-F7h.
//
// Not emulated yet: the extended registers, the KEY and the bank registers; every access handed
// to the chips is traced as "(unknown)".
#pragma once

#include <cstdint>
#include <memory>

#include "emu/video/vga/svga_chip.h"

namespace emu {

class SvgaTsengEt4000 : public SvgaChip {
public:
    // Entries of the port group.
    static constexpr int32_t kPortHercules = 2;

    explicit SvgaTsengEt4000(VgaCard* owner);
    ~SvgaTsengEt4000() override;

    // The KEY has enabled the extensions.
    bool Unlocked = false;
    bool SpareFlag = false;

protected:
    SvgaTsengEt4000(VgaCard* owner, const char* biosImage);
    void ResetRegisters() override;
};

class SvgaTsengEt4000W32 : public SvgaTsengEt4000 {
public:
    static constexpr int32_t kIndexedCount = 25;

    explicit SvgaTsengEt4000W32(VgaCard* owner);
    ~SvgaTsengEt4000W32() override;

    // The indexed registers E0h-F7h and a spare entry, and the selected index.
    SvgaRegisterGroup IndexedRegs{kIndexedCount};
    uint32_t IndexedDataIndex = 0;

protected:
    void ResetRegisters() override;
};

}  // namespace emu
