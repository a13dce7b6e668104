// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_cirrus.h"

#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

// Models the chip's extended registers on top of the shared groups. Each hook first sends indexes
// outside its range to the base class, then turns the index into a slot and traces the access; a
// break on a write ends it before anything changes. Only a few registers store what is written,
// and the others keep their reset values. Paging joins two registers: GFX 09h holds the bank
// number and GFX 0Bh its step, so a change of either one moves the windows through the card's
// SetBanks.
constexpr uint32_t kCirrusMemoryKb = 8192;
// CRTC 27h, one attribute entry, SEQ 06h-1Fh, GFX 00h-FFh, three port entries; each group with
// its "(unknown)" entry.
constexpr SvgaChip::GroupSizes kCirrusGroups{2, 1, 27, 257, 3};

// Power-on values: the chip identification (CRTC 27h), the unlocked extensions (SEQ 06h) and the
// DRAM control (SEQ 0Fh).
constexpr uint8_t kChipId = 0x8B;
constexpr uint8_t kUnlocked = 0x12;
constexpr uint8_t kDramControl = 0x30;
constexpr uint8_t kScratchAfterRead = 0x10;

constexpr uint8_t kSeqFirst = 0x06;
constexpr uint8_t kSeqLast = 0x1F;
// Sequencer slots count from index 06h: SEQ 06h is slot 0, SEQ 0Fh slot 9 and SEQ 1Fh slot 25,
// which leaves slot 26 for unknown indexes.
constexpr int32_t kSeqUnlock = 0x06 - kSeqFirst;
constexpr int32_t kSeqDramControl = 0x0F - kSeqFirst;

constexpr uint8_t kLowBank = 0x09;
constexpr uint8_t kHighBank = 0x0A;
constexpr uint8_t kModeExtensions = 0x0B;
constexpr uint8_t kGfxLast = 0x0F;
// GFX 0Bh: dual banks, 16 KB granularity.
constexpr uint8_t kDualBanks = 0x01;
constexpr uint8_t kGranularity16 = 0x20;
// The low bank's step: a sixteenth of the card's 64 KB bank unit, or a quarter of it with the
// 16 KB granularity.
constexpr int32_t kStepsPerBank = 16;
constexpr int32_t kStepsPerBank16 = 4;

// The granularity of the low bank for the value of GFX 0Bh, in KB.
int32_t LowBankStepKb(const VgaCard& card, uint8_t modeExtensions) {
    // With the 64 KB unit that Init puts in the card, bit 5 set gives 64 / 4 = 16 KB and bit 5
    // clear gives 64 / 16 = 4 KB. Before Init has run, the unit cannot be relied on.
    const int32_t steps = (modeExtensions & kGranularity16) != 0 ? kStepsPerBank16 : kStepsPerBank;
    return card.BankGranularityKb / steps;
}

}  // namespace

// The bank count of 0 makes Init derive it from the memory size: 8192 / 64 = 128.
SvgaCirrus54xx::SvgaCirrus54xx(VgaCard* owner)
    : SvgaChip(owner, "cl5422.bin", kCirrusMemoryKb, 0, kCirrusGroups) {}

SvgaCirrus54xx::~SvgaCirrus54xx() = default;

void SvgaCirrus54xx::ResetRegisters() {
    // The base class clears every group, so it has to run before the power-on values are set or it
    // would wipe them.
    SvgaChip::ResetRegisters();
    groups_[kCrtcGroup].values[0] = kChipId;
    groups_[kSeqGroup].values[kSeqUnlock] = kUnlocked;
    groups_[kSeqGroup].values[kSeqDramControl] = kDramControl;
}

// ---- CRT controller: the identification byte ----------------------------------------------------

bool SvgaCirrus54xx::WriteCrtcExt(uint8_t index, uint8_t value) {
    if (index != 0x27) {
        return SvgaChip::WriteCrtcExt(index, value);
    }
    // The write is traced but not stored, so software cannot change the identification byte. It
    // still counts as accepted unless a break stops it.
    return WriteAllowed(groups_[kCrtcGroup], 0, "=>CRTC[3D4_%.2lXh] = %.2lXh (undefined)",
                        uint32_t{index}, uint32_t{value});
}

uint8_t SvgaCirrus54xx::ReadCrtcExt(uint8_t index, bool peek) {
    if (index != 0x27) {
        return SvgaChip::ReadCrtcExt(index, peek);
    }
    const SvgaRegisterGroup& g = groups_[kCrtcGroup];
    TraceRead(g, 0, peek, "<=CRTC[3D4_%.2lXh] = %.2lXh (undefined)", uint32_t{index},
              uint32_t{g.values[0]});
    return g.values[0];
}

// ---- Sequencer ----------------------------------------------------------------------------------

bool SvgaCirrus54xx::WriteSeqExt(uint8_t index, uint8_t value) {
    if (index < kSeqFirst || index > kSeqLast) {
        return SvgaChip::WriteSeqExt(index, value);
    }
    SvgaRegisterGroup& g = groups_[kSeqGroup];
    const int32_t slot = index - kSeqFirst;
    const auto i = uint32_t{index};
    const auto v = uint32_t{value};
    switch (index) {
        case 0x06: {
            // Only bits 0, 1, 2 and 4 are kept, and the result must equal 12h to enable. F2h & 17h
            // is 12h and enables; 13h stays 13h and disables. The trace shows the value as
            // written, before the mask.
            const auto unlock = static_cast<uint8_t>(value & 0x17);
            return StoreAllowed(g, slot, unlock, "=>SEQ[3C4_%.2lXh] = %.2lXh (%s all extensions)",
                                i, v, unlock == kUnlocked ? "enable" : "disable");
        }
        case 0x1E:
            // The two top bits are dropped: a write of FFh is traced as FFh but stored as 3Fh.
            return StoreAllowed(g, slot, static_cast<uint8_t>(value & 0x3F),
                                "=>SEQ[3C4_%.2lXh] = %.2lXh (VCLK 3 Denominator & Post)", i, v);
        default:
            // SEQ 0Ah and 0Fh also end up here, so writes to them are traced and dropped, and SEQ
            // 0Fh goes on reading as its power-on 30h.
            return WriteAllowed(g, slot, "=>SEQ[3C4_%.2lXh] = %.2lXh (undefined)", i, v);
    }
}

uint8_t SvgaCirrus54xx::ReadSeqExt(uint8_t index, bool peek) {
    if (index < kSeqFirst || index > kSeqLast) {
        return SvgaChip::ReadSeqExt(index, peek);
    }
    SvgaRegisterGroup& g = groups_[kSeqGroup];
    const int32_t slot = index - kSeqFirst;
    const auto i = uint32_t{index};
    const uint8_t stored = g.values[slot];
    switch (index) {
        case 0x06: {
            const bool enabled = stored == kUnlocked;
            // The answer is one of two fixed values, not the stored byte: 12h when unlocked, 0Fh
            // for anything else. After a write of 13h, the register reads as 0Fh.
            const uint8_t value = enabled ? kUnlocked : 0x0F;
            TraceRead(g, slot, peek, "<=SEQ[3C4_%.2lXh] = %.2lXh (all extensions %s)", i,
                      uint32_t{value}, enabled ? "enabled" : "disabled");
            return value;
        }
        case 0x0A:
            // The trace shows what the register held before this read, while the caller gets 10h.
            // After a reset the first read traces 00h and later ones 10h.
            TraceRead(g, slot, peek, "<=SEQ[3C4_%.2lXh] = %.2lXh (Scratch Register 1)", i,
                      uint32_t{stored});
            g.values[slot] = kScratchAfterRead;
            return kScratchAfterRead;
        case 0x0F:
            TraceRead(g, slot, peek, "<=SEQ[3C4_%.2lXh] = %.2lXh (DRAM control and configuration)",
                      i, uint32_t{stored});
            return stored;
        case 0x1E:
            TraceRead(g, slot, peek, "<=SEQ[3C4_%.2lXh] = %.2lXh (VCLK 3 Denominator & Post)", i,
                      uint32_t{stored});
            return stored;
        default:
            TraceRead(g, slot, peek, "<=SEQ[3C4_%.2lXh] = %.2lXh (undefined)", i, uint32_t{stored});
            return stored;
    }
}

// ---- Graphics controller: the banks -------------------------------------------------------------

bool SvgaCirrus54xx::WriteGfxExt(uint8_t index, uint8_t value) {
    // In this group the slot is the index itself, as there is an entry for each of 00h to FFh and
    // entry 256 serves the unknown ones. Only 09h to 0Fh are handled below.
    if (index < kLowBank || index > kGfxLast) {
        return SvgaChip::WriteGfxExt(index, value);
    }
    SvgaRegisterGroup& g = groups_[kGfxGroup];
    const auto i = uint32_t{index};
    const auto v = uint32_t{value};
    // Used in the trace text only; the step that moves the windows comes from LowBankStepKb.
    const uint32_t stepKb = (g.values[kModeExtensions] & kGranularity16) != 0 ? 16 : 4;
    switch (index) {
        case kLowBank:
            if (!WriteAllowed(g, index, "=>GFX[3CE_%.2lXh] = %.2lXh (Low bank=%ld, %ldKb at A000h)",
                              i, v, v, stepKb)) {
                return false;
            }
            // Writing the current bank again is accepted without marking the memory as changed or
            // setting the windows anew.
            if (value == g.values[kLowBank]) {
                return true;
            }
            g.values[kLowBank] = value;
            card->MemoryChanged = true;
            // Both windows in steps of 4 KB, or 16 KB as GFX 0Bh says; a bank past the memory
            // leaves them where they are.
            card->Vbe.SetBanks(value, value, LowBankStepKb(*card, g.values[kModeExtensions]));
            return true;
        case kHighBank:
            return StoreAllowed(g, kHighBank, value,
                                "=>GFX[3CE_%.2lXh] = %.2lXh (High bank=%ld, %ldKb at A800h)", i, v,
                                v, stepKb);
        case kModeExtensions: {
            // This has to be worked out before StoreAllowed overwrites the old value. From 00h to
            // 20h the step changes; from 00h to 01h only the dual bank bit differs, and the
            // windows stay.
            const bool stepChanges = ((value ^ g.values[kModeExtensions]) & kGranularity16) != 0;
            if (!StoreAllowed(g, kModeExtensions, value,
                              "=>GFX[3CE_%.2lXh] = %.2lXh (GFX mode ext., %s with %ldKb size)", i,
                              v, (value & kDualBanks) != 0 ? "Low/High banks" : "Low only bank",
                              (value & kGranularity16) != 0 ? 16u : 4u)) {
                return false;
            }
            if (stepChanges) {
                // The low bank keeps its number; the windows move to its new step at once.
                card->MemoryChanged = true;
                // Bank 4 lies at 16 KB with the 4 KB step and moves to 64 KB when the step becomes
                // 16 KB, without a new write of GFX 09h.
                card->Vbe.SetBanks(g.values[kLowBank], g.values[kLowBank],
                                   LowBankStepKb(*card, value));
            }
            return true;
        }
        default:
            return WriteAllowed(g, index, "=>GFX[3CE_%.2lXh] = %.2lXh (undefined)", i, v);
    }
}

uint8_t SvgaCirrus54xx::ReadGfxExt(uint8_t index, bool peek) {
    if (index < kLowBank || index > kGfxLast) {
        return SvgaChip::ReadGfxExt(index, peek);
    }
    const SvgaRegisterGroup& g = groups_[kGfxGroup];
    const char* format = "<=GFX[3CE_%.2lXh] = %.2lXh (undefined)";
    if (index == kLowBank) {
        format = "<=GFX[3CE_%.2lXh] = %.2lXh (Low bank index)";
    } else if (index == kHighBank) {
        format = "<=GFX[3CE_%.2lXh] = %.2lXh (High bank index)";
    } else if (index == kModeExtensions) {
        format = "<=GFX[3CE_%.2lXh] = %.2lXh (GFX mode extensions)";
    }
    // All seven indexes are read alike, straight from the slot; the chain above only picks the
    // trace text.
    const uint8_t value = g.values[index];
    TraceRead(g, index, peek, format, uint32_t{index}, uint32_t{value});
    return value;
}

// ---- Ports --------------------------------------------------------------------------------------

uint8_t SvgaCirrus54xx::ReadExtPort(uint16_t port, bool peek) {
    const SvgaRegisterGroup& g = groups_[kPortGroup];
    // Port 3D8h uses the switches of entry 0, the same entry that the base class takes for its
    // writes. The answer is FFh for every port.
    TraceRead(g, port == 0x3D8 ? 0 : g.LastSlot(), peek, "<=REG[%.2lXh] = %.2lXh (unknown)",
              uint32_t{port}, 0xFFu);
    return 0xFF;
}

}  // namespace emu
