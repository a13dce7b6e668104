// SPDX-License-Identifier: GPL-2.0-or-later
// The Tseng ET4000AX and ET4000/W32: 4096 KB in 16 banks with the "et4000.bin" and
// "et4000_2.bin" VGA BIOS images.
//
// Extended registers: CRTC 31h-3Fh (33h display start bits 16-17, 35h bit 10 of the vertical
// values), ATTRC 16h-17h, SEQ 06h-0Bh and GFX 0Dh-0Eh, stored and read back. The KEY (03h to
// the Hercules compatibility register 3BFh, then A0h to the display mode register 3D8h) unlocks
// the extensions; 29h to 3D8h, then 01h to 3BFh locks them again. Locked, CRTC 36h and 3Fh keep
// their values and CRTC 37h reads back what was written; unlocked, 37h reads 0Bh. The segment
// register 3CDh holds the write bank (bits 0-3) and the read bank (bits 4-7) in 64 KB units;
// 3DEh (ATT_MOD) is stored only.
//
// The W32 widens the banks to six bits with 3CBh and adds a file of 24 indexed registers
// E0h-F7h. No port reaches that file: its index stays 0 and only the state record fills it.
#pragma once

#include <cstdint>

#include "emu/video/vga/svga_chip.h"

namespace emu {

class SvgaTsengEt4000 : public SvgaChip {
public:
    // Entries of the port group.
    static constexpr int32_t kPortDisplayMode = 0;
    static constexpr int32_t kPortHercules = 2;
    static constexpr int32_t kPortExtendedBank = 3;
    static constexpr int32_t kPortBank = 4;
    static constexpr int32_t kPortAttributeMode = 5;
    // A range of attribute, sequencer or graphics registers that only store their value.
    struct StoredRange;

    explicit SvgaTsengEt4000(VgaCard* owner);
    ~SvgaTsengEt4000() override;

    bool WriteCrtcExt(uint8_t index, uint8_t value) override;
    uint8_t ReadCrtcExt(uint8_t index, bool peek) override;
    bool WriteSeqExt(uint8_t index, uint8_t value) override;
    uint8_t ReadSeqExt(uint8_t index, bool peek) override;
    bool WriteGfxExt(uint8_t index, uint8_t value) override;
    uint8_t ReadGfxExt(uint8_t index, bool peek) override;
    bool WriteAttrExt(uint8_t index, uint8_t value) override;
    uint8_t ReadAttrExt(uint8_t index, bool peek) override;
    // Ports 3BFh, 3CBh, 3CDh, 3D8h and 3DEh.
    bool WriteExtPort(uint16_t port, uint8_t value) override;
    uint8_t ReadExtPort(uint16_t port, bool peek) override;

    // The KEY has enabled the extensions.
    bool Unlocked = false;
    // Kept in the state record only.
    bool SpareFlag = false;

protected:
    SvgaTsengEt4000(VgaCard* owner, const char* biosImage, bool extendedBanks);
    void ResetRegisters() override;
    // "ENEX" and "DOWR".
    bool VisitTailRecords(common::StateVisitor& s) override;

private:
    // A register of an attribute, sequencer or graphics range that only stores its value: the
    // write traced and stored unless a break stops it, the read traced and answered.
    bool WriteStored(const StoredRange& range, uint8_t index, uint8_t value);
    uint8_t ReadStored(const StoredRange& range, uint8_t index, bool peek);

    // The W32's 3CBh: six-bit banks.
    bool extendedBanks_ = false;
};

class SvgaTsengEt4000W32 : public SvgaTsengEt4000 {
public:
    static constexpr int32_t kIndexedCount = 25;

    explicit SvgaTsengEt4000W32(VgaCard* owner);
    ~SvgaTsengEt4000W32() override;

    // The register that IndexedDataIndex selects; ECh (the revision) reads 00h and is cleared.
    bool WriteIndexedData(uint8_t value);
    uint8_t ReadIndexedData(bool peek);

    // The indexed registers E0h-F7h and a spare entry, and the selected index.
    SvgaRegisterGroup IndexedRegs{kIndexedCount};
    uint32_t IndexedDataIndex = 0;

protected:
    void ResetRegisters() override;
    // "S217A" and "R217A".
    bool VisitMiddleRecords(common::StateVisitor& s) override;
};

}  // namespace emu
