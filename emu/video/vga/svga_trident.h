// SPDX-License-Identifier: GPL-2.0-or-later
// The Trident TVGA8900B: 4096 KB in 16 banks and the "tvga_c43.bin" VGA BIOS, whose image may
// come as a split pair of 16 KB halves that Init interleaves in place.
//
// Extended registers: CRTC 1Eh-27h (display start bits 16-18, a memory size register that
// reports 1 MB, read-backs of the CPU latch and the attribute controller), SEQ 0Bh-0Fh with the
// old and new mode definitions of 0Dh and 0Eh (a write of 0Bh enters old mode, a read of 0Bh
// enters new mode; new mode control 1 carries the 64 KB bank of both windows, stored with bit 1
// inverted) and GFX 0Eh and 0Fh (0Fh bit 3 doubles the picture). The sequencer and graphics
// indexes are taken modulo 16. The chip computes the display start, size and line stride itself.
//
// The alternate bank registers at 3D8h and 3D9h and the read bank in GFX 0Eh answer only while
// BankRegisterMode says so; nothing sets it, so they stay inactive.
#pragma once

#include <cstdint>

#include "emu/video/vga/svga_chip.h"

namespace emu {

class SvgaTrident8900 : public SvgaChip {
public:
    explicit SvgaTrident8900(VgaCard* owner);
    ~SvgaTrident8900() override;

    // The switches' keys and debug menu, whatever the display name; nothing in the enabled-only
    // pass.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // The chip's start-up, then the split image joined (also when the card skips images and
    // one was loaded at C0000h before).
    bool Init(int32_t* rate) override;

    uint32_t GetDisplayStart() override;
    VisibleSize GetVisibleSize() override;
    uint32_t GetLineStride() override;

    bool WriteCrtcExt(uint8_t index, uint8_t value) override;
    uint8_t ReadCrtcExt(uint8_t index, bool peek) override;
    bool WriteSeqExt(uint8_t index, uint8_t value) override;
    uint8_t ReadSeqExt(uint8_t index, bool peek) override;
    bool WriteGfxExt(uint8_t index, uint8_t value) override;
    uint8_t ReadGfxExt(uint8_t index, bool peek) override;
    // Ports 3D8h and 3D9h.
    bool WriteExtPort(uint16_t port, uint8_t value) override;
    uint8_t ReadExtPort(uint16_t port, bool peek) override;

    // Bit 2: 3D8h selects a bank; bit 0: separate read (3D9h, or GFX 0Eh without bit 2) and
    // write banks. Not saved.
    uint8_t BankRegisterMode = 0;
    // The old-mode definitions of SEQ 0Dh and 0Eh are selected.
    bool OldMode = false;
    uint8_t OldModeControl1 = 0;
    // As written in new mode, bit 1 inverted.
    uint8_t NewModeControl1 = 0;
    // Bit 4: paging (the display start and the line stride doubled).
    uint8_t OldModeControl2 = 0;
    uint8_t NewModeControl2 = 0;
    // Applied to every bank number: the card's bank count - 1.
    uint8_t BankMask = 0;

protected:
    void ResetRegisters() override;
    // "OLDM", "OLD1", "NEW1", "OLD2", "NEW2", "BKMS".
    bool VisitTailRecords(common::StateVisitor& s) override;

private:
    // Moves the read and/or write bank (-1 keeps one) in 64 KB units.
    void SetBanks(int32_t readBank, int32_t writeBank);
};

}  // namespace emu
