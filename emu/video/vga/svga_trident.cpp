// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_trident.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/memory_map.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "emu/video/vga/vga_sequencer.h"

namespace emu {

namespace {

// Emulates the extended registers of a banked SVGA chip and derives the picture's start, size and
// stride from them. Each write handler first asks WriteAllowed or StoreAllowed, and a refused
// write changes nothing here. Accepted values go to the register groups or to the mode control
// members, and some also move a bank, alter the display start or resize the picture. SEQ 0Dh and
// 0Eh each have two meanings, chosen by OldMode, which a write of SEQ 0Bh sets and a read clears.
// The geometry getters combine these values with the standard VGA state whenever they are called.
constexpr uint32_t kTridentMemoryKb = 4096;
// Bank numbers count 64 KB units, so 16 banks span 1 MB, the size that CRTC 1Fh reports, and not
// the whole 4096 KB.
constexpr uint16_t kTridentBanks = 16;
// CRTC 1Eh-27h, one attribute entry, SEQ 0Bh-0Fh, GFX 0Eh-0Fh, ports 3D8h and 3D9h; each with
// its "(unknown)" entry.
constexpr SvgaChip::GroupSizes kTridentGroups{11, 1, 6, 3, 3};

// A register's slot is its index minus the first index: 1Eh is slot 0 and 27h is slot 9, which
// leaves slot 10 of the group for unknown indexes.
constexpr uint8_t kCrtcFirst = 0x1E;
constexpr uint8_t kCrtcLast = 0x27;
constexpr uint8_t kSeqFirst = 0x0B;
constexpr int32_t kSeqOther = 5;
// Slots inside the sequencer group: 0Ch - 0Bh = 1 and 0Fh - 0Bh = 4, just below the "(unknown)"
// slot 5.
constexpr int32_t kSeqPowerUp1 = 0x0C - kSeqFirst;
constexpr int32_t kSeqPowerUp2 = 0x0F - kSeqFirst;
constexpr int32_t kGfxSourceAddress = 0;
constexpr int32_t kGfxMiscExtended = 1;
constexpr int32_t kGfxOther = 2;
constexpr int32_t kPort3D8 = 0;
constexpr int32_t kPort3D9 = 1;
constexpr int32_t kPortOther = 2;

// CRTC 1Eh bits 7 and 5 together: start address bit 16; bit 2: half the line stride.
constexpr uint8_t kStartBit16 = 0xA0;
constexpr uint8_t kHalfStride = 0x04;
// Old mode control 2 bit 4: paging. New mode control 1 bit 7: power-up mode 1 writable.
constexpr uint8_t kPaging = 0x10;
constexpr uint8_t kPowerUpWritable = 0x80;
// The bank bits of new mode control 1 are stored inverted in bit 1.
constexpr uint8_t kBankInvert = 0x02;
// GFX 0Fh bit 3: the picture doubled in both directions.
constexpr uint8_t kDoubleSize = 0x08;
// BankRegisterMode: 3D8h is a bank register; separate read and write banks.
constexpr uint8_t kModeBankPort = 0x04;
constexpr uint8_t kModeSplitBanks = 0x01;

// A split image: two 16 KB halves, the first beginning 55h and a byte other than AAh, the second
// beginning AAh.
constexpr uint32_t kImageStart = 0xC0000;
constexpr uint32_t kHalfSize = 0x4000;

// The position in each table is the slot number, so the empty strings must stay: they hold the
// places of 20h, 21h, 23h and 25h, and removing one would shift the later labels to the wrong
// registers.
constexpr const char* kCrtcLabels[] = {"3D4[1E] - Module Testing Register",
                                       "3D4[1F] - Software Programming Register",
                                       "",
                                       "",
                                       "3D4[22] - CPU Latch Read Back",
                                       "",
                                       "3D4[24] - Attribute State Read Back",
                                       "",
                                       "3D4[26] - Attribute Index Read Back",
                                       "3D4[27] - Display Start Address [18..17]",
                                       "3D4[?] - (unknown)"};
constexpr const char* kAttrLabels[] = {"3C0[?] - (unknown)"};
constexpr const char* kSeqLabels[] = {
    "3C4[B] - Chip Version/Regs Mode", "3C4[C] - Power Up Mode 1",
    "3C4[D] - New/Old Mode Control 2", "3C4[E] - New/Old Mode Control 1",
    "3C4[F] - Power Up Mode 2",        "3C4[?] - (unknown)"};
constexpr const char* kGfxLabels[] = {"3CE[E] - VRAM Bank for Read 2",
                                      "3CE[F] - Misc. Extended Functions", "3CE[?] - (unknown)"};
constexpr const char* kPortLabels[] = {"3D8h - VRAM Bank for Write (Read)",
                                       "3D9h - VRAM Bank for Read 1", "(unknown)"};
constexpr SvgaChip::SwitchLabels kLabels{
    {kCrtcLabels, kAttrLabels, kSeqLabels, kGfxLabels, kPortLabels}};

}  // namespace

SvgaTrident8900::SvgaTrident8900(VgaCard* owner)
    : SvgaChip(owner, "tvga_c43.bin", kTridentMemoryKb, kTridentBanks, kTridentGroups) {}

SvgaTrident8900::~SvgaTrident8900() = default;

bool SvgaTrident8900::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    // Unlike the sample chip there is no test of the display name. The enabled-only pass and a
    // null node skip only the switch keys.
    if (node != nullptr && !enabledOnly) {
        BindSwitchKeys(node);
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

void SvgaTrident8900::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind == kMenuDebug) {
        BuildSwitchMenu(menu, kLabels);
    }
}

void SvgaTrident8900::ResetRegisters() {
    SvgaChip::ResetRegisters();
    OldMode = false;
    OldModeControl1 = NewModeControl1 = OldModeControl2 = NewModeControl2 = 0;
    // With 16 banks the mask is 0Fh, so a bank number of 12h wraps to 2. The mask works as a
    // modulo only while the bank count is a power of two.
    BankMask = static_cast<uint8_t>(card->BankCount - 1);
}

bool SvgaTrident8900::Init(int32_t* rate) {
    if (!SvgaChip::Init(rate)) {
        return false;
    }
    // Some dumps of this BIOS hold the even and the odd ROM apart: join them in place.
    uint8_t* ram = memory != nullptr ? memory->RamBase() : nullptr;
    // Both halves must lie inside RAM, which means at least C8000h bytes. Having no memory or too
    // little of it is not a failure: the chip starts without the join.
    if (ram == nullptr || memory->MemorySize() < kImageStart + 2 * kHalfSize) {
        return true;
    }
    uint8_t* image = ram + kImageStart;
    // Split halves show 55h at offset 0 and AAh at offset 4000h. A joined image has AAh at offset
    // 1, so running Init again does not interleave it a second time.
    if (image[0] != 0x55 || image[1] == 0xAA || image[kHalfSize] != 0xAA) {
        return true;
    }
    // The join needs a separate buffer: written straight into the image, the first step would
    // overwrite image[1] before the second step reads it.
    std::array<uint8_t, 2 * kHalfSize> joined{};
    // Byte i of the first half goes to offset 2i and byte i of the second half to 2i + 1, so the
    // AAh at 4000h lands at offset 1 and the last pair fills 7FFEh and 7FFFh.
    for (uint32_t i = 0; i < kHalfSize; ++i) {
        joined[2 * i] = image[i];
        joined[2 * i + 1] = image[kHalfSize + i];
    }
    std::copy(joined.begin(), joined.end(), image);
    return true;
}

void SvgaTrident8900::SetBanks(int32_t readBank, int32_t writeBank) {
    card->Vbe.SetBanks(readBank, writeBank, 64);
}

// ---- Display geometry -------------------------------------------------------------------------

uint32_t SvgaTrident8900::GetDisplayStart() {
    const uint8_t* crtc = groups_[kCrtcGroup].values.get();
    uint32_t start = card->CrtController->startAddress;
    // In chain-4 mode the address is multiplied by 4, and 8-bit pixels divide it by 4 again. The
    // start is therefore unchanged with 8-bit pixels and four times as large without them.
    if (card->Sequencer->chain4) {
        start = (start * 4) >> (card->AttributeController->pixelWidth8 ? 2 : 0);
    }
    if ((crtc[0] & kStartBit16) == kStartBit16) {
        start |= 0x10000;
    }
    // Bits 0-1 become address bits 17-18, so a value of 3 adds 60000h. They are ORed in because
    // WriteCrtcExt also merges them into startAddress, and an addition would count them twice.
    // With 8-bit pixels, startAddress 21234h and register value 1 the result stays 21234h.
    start |= static_cast<uint32_t>(crtc[0x27 - kCrtcFirst] & 0x03) << 17;
    // Paging is taken from the old-mode register whichever mode is selected now, so it stays in
    // force after a read of SEQ 0Bh returns to new mode. A start of 21234h then becomes 42468h.
    return (OldModeControl2 & kPaging) != 0 ? start * 2 : start;
}

SvgaExtension::VisibleSize SvgaTrident8900::GetVisibleSize() {
    const VgaCrtc& crtc = *card->CrtController;
    // The scale applies to both directions: 8 dots by 80 characters and a vertical display end of
    // 399 give 640 by 400, or 1280 by 800 when doubled. The end is the number of the last line,
    // hence the + 1.
    const int32_t scale = (groups_[kGfxGroup].values[kGfxMiscExtended] & kDoubleSize) != 0 ? 2 : 1;
    return {card->Sequencer->dotsPerChar * crtc.horizontalDisplayChars * scale,
            (static_cast<int32_t>(crtc.verticalDisplayEnd) + 1) * scale};
}

uint32_t SvgaTrident8900::GetLineStride() {
    const VgaCrtc& crtc = *card->CrtController;
    // An offset register of 0 counts as 256, so the stride is never zero for that reason. An
    // offset of 28h with addressSize 0 gives 2 * 40 = 80, and with addressSize 2 it gives 320.
    const uint32_t offset = crtc.Value(0x13) != 0 ? crtc.Value(0x13) : 256;
    uint32_t stride = (2u << crtc.addressSize) * offset;
    // The stride is a multiple of 2 at this point, so halving loses nothing. With paging also on,
    // the two adjustments cancel out.
    if ((groups_[kCrtcGroup].values[0] & kHalfStride) != 0) {
        stride >>= 1;
    }
    return (OldModeControl2 & kPaging) != 0 ? stride * 2 : stride;
}

// ---- CRT controller -----------------------------------------------------------------------------

bool SvgaTrident8900::WriteCrtcExt(uint8_t index, uint8_t value) {
    if (index < kCrtcFirst || index > kCrtcLast) {
        return SvgaChip::WriteCrtcExt(index, value);
    }
    SvgaRegisterGroup& g = groups_[kCrtcGroup];
    const int32_t slot = index - kCrtcFirst;
    const char* format = "=>CRTC[3D4_%.2lXh] = %.2lXh (undefined)";
    if (index == 0x1E) {
        format = "=>CRTC[3D4_%.2lXh] = %.2lXh (module testing register)";
    } else if (index == 0x1F) {
        format = "=>CRTC[3D4_%.2lXh] = %.2lXh (software programming register)";
    } else if (index == 0x27) {
        format = "=>CRTC[3D4_%.2lXh] = %.2lXh (display start address [18..17])";
    }
    // The check comes before any change, so a refused write leaves both the stored register and
    // the display start as they were.
    if (!WriteAllowed(g, slot, format, uint32_t{index}, uint32_t{value})) {
        return false;
    }
    // Only the address bits owned by the written register are replaced: bit 16 for 1Eh, bits 17-18
    // for 27h. Writing A0h to 1Eh sets bit 16, while 80h or 20h alone clears it. MemoryChanged is
    // raised only when the address really moves.
    uint32_t& start = card->CrtController->startAddress;
    uint32_t changed = start;
    if (index == 0x1E) {
        changed = (start & ~0x10000u) | ((value & kStartBit16) == kStartBit16 ? 0x10000u : 0u);
    } else if (index == 0x27) {
        changed = (start & ~0x60000u) | (static_cast<uint32_t>(value & 0x03) << 17);
    }
    if (changed != start) {
        start = changed;
        card->MemoryChanged = true;
    }
    // Undefined indexes are stored too, and ReadCrtcExt returns them as written.
    g.values[slot] = value;
    return true;
}

uint8_t SvgaTrident8900::ReadCrtcExt(uint8_t index, bool peek) {
    if (index < kCrtcFirst || index > kCrtcLast) {
        return SvgaChip::ReadCrtcExt(index, peek);
    }
    const SvgaRegisterGroup& g = groups_[kCrtcGroup];
    const int32_t slot = index - kCrtcFirst;
    uint8_t value = g.values[slot];
    const char* format = "<=CRTC[3D4_%.2lXh] = %.2lXh (undefined)";
    // 1Fh, 22h, 24h and 26h answer with a constant or with live card state and ignore what was
    // written to them. The other indexes return the stored value.
    switch (index) {
        case 0x1F:
            value = 0x03;
            format = "<=CRTC[3D4_%.2lXh] = %.2lXh (memory size=1Mb)";
            break;
        case 0x22:
            // The cast keeps the low byte after the shift: latches of 44332211h with a shift of 8
            // read as 22h.
            value = static_cast<uint8_t>(card->Latches >> card->ReadPlaneShift);
            format = "<=CRTC[3D4_%.2lXh] = %.2lXh (CPU latch read back)";
            break;
        case 0x24:
            // Bit 7 is the inverse of dataPhase. The field is only looked at, so reading the state
            // here does not change it.
            value = card->AttributeController->dataPhase ? 0x00 : 0x80;
            format = "<=CRTC[3D4_%.2lXh] = %.2lXh (attribute state read back)";
            break;
        case 0x26:
            value = static_cast<uint8_t>(card->AttributeController->SelectedIndex());
            format = "<=CRTC[3D4_%.2lXh] = %.2lXh (attribute index read back)";
            break;
        case 0x27:
            format = "<=CRTC[3D4_%.2lXh] = %.2lXh (display start address [18..17])";
            break;
        default:
            break;
    }
    TraceRead(g, slot, peek, format, uint32_t{index}, uint32_t{value});
    return value;
}

// ---- Sequencer ----------------------------------------------------------------------------------

bool SvgaTrident8900::WriteSeqExt(uint8_t index, uint8_t value) {
    // Only the low four bits select a register, so index 1Bh acts as 0Bh. The trace shows the
    // reduced index as well.
    const auto k = static_cast<uint8_t>(index & 0x0F);
    SvgaRegisterGroup& g = groups_[kSeqGroup];
    const auto v = uint32_t{value};
    // Indexes below 0Bh share the "(unknown)" slot. The write is only put to WriteAllowed and its
    // value is not kept.
    if (k < kSeqFirst) {
        return WriteAllowed(g, kSeqOther, "=>SEQ[3C4_%.2lXh] = %.2lXh (unknown)", uint32_t{k}, v);
    }
    const int32_t slot = k - kSeqFirst;
    switch (k) {
        case 0x0B:
            if (!WriteAllowed(g, slot, "=>SEQ[3C4_%.2lXh] = %.2lXh (set old mode)", uint32_t{k},
                              v)) {
                return false;
            }
            // The written value does not matter: the access itself selects the old definitions of
            // 0Dh and 0Eh until 0Bh is read.
            OldMode = true;
            return true;
        case 0x0C:
            // Bit 7 of new mode control 1 acts as a lock. While it is clear, a write is traced as
            // inactive and power-up mode 1 keeps its value. OldMode plays no part in this.
            if ((NewModeControl1 & kPowerUpWritable) == 0) {
                return WriteAllowed(g, slot, "=>SEQ[3C4_%.2lXh] = %.2lXh (reg. inactive)",
                                    uint32_t{k}, v);
            }
            return StoreAllowed(g, kSeqPowerUp1, value,
                                "=>SEQ[3C4_%.2lXh] = %.2lXh (power up mode register 1)",
                                uint32_t{k}, v);
        case 0x0D:
            // The two definitions of 0Dh have separate storage, so a write in one mode leaves the
            // other mode's value intact.
            if (OldMode) {
                if (!WriteAllowed(g, slot,
                                  "=>SEQ[3C4_%.2lXh] = %.2lXh (old mode control 2, paging=%s)",
                                  uint32_t{k}, v, (value & kPaging) != 0 ? "true" : "false")) {
                    return false;
                }
                OldModeControl2 = value;
                return true;
            }
            if (!WriteAllowed(g, slot, "=>SEQ[3C4_%.2lXh] = %.2lXh (new mode control 2)",
                              uint32_t{k}, v)) {
                return false;
            }
            NewModeControl2 = value;
            return true;
        case 0x0E: {
            if (OldMode) {
                if (!WriteAllowed(g, slot, "=>SEQ[3C4_%.2lXh] = %.2lXh (old mode control 1)",
                                  uint32_t{k}, v)) {
                    return false;
                }
                OldModeControl1 = value;
                return true;
            }
            // The bank is taken after bit 1 is flipped: with mask 0Fh, a written 05h is stored as
            // 07h and selects bank 7, and a written 02h selects bank 0.
            const auto stored = static_cast<uint8_t>(value ^ kBankInvert);
            const uint8_t bank = stored & BankMask;
            if (!WriteAllowed(g, slot,
                              "=>SEQ[3C4_%.2lXh] = %.2lXh (new mode control 1, rw_bank64=%ld)",
                              uint32_t{k}, v, uint32_t{bank})) {
                return false;
            }
            // Banks move only when the bank bits differ from the last stored value. After a reset,
            // writing 82h stores 80h: bit 7 unlocks power-up mode 1, but the bank bits are still 0
            // and SetBanks is not called.
            if (((stored ^ NewModeControl1) & BankMask) != 0) {
                card->MemoryChanged = true;
                SetBanks(bank, bank);
            }
            NewModeControl1 = stored;
            return true;
        }
        // k is at most 0Fh and the lower values are handled above, so only 0Fh gets here.
        default:  // 0Fh
            return StoreAllowed(g, kSeqPowerUp2, value,
                                "=>SEQ[3C4_%.2lXh] = %.2lXh (power up mode register 2)",
                                uint32_t{k}, v);
    }
}

uint8_t SvgaTrident8900::ReadSeqExt(uint8_t index, bool peek) {
    const auto k = static_cast<uint8_t>(index & 0x0F);
    const SvgaRegisterGroup& g = groups_[kSeqGroup];
    if (k < kSeqFirst) {
        TraceRead(g, kSeqOther, peek, "<=SEQ[3C4_%.2lXh] = %.2lXh (unknown)", uint32_t{k}, 0xFFu);
        return 0xFF;
    }
    const int32_t slot = k - kSeqFirst;
    const char* mode = OldMode ? "old" : "new";
    uint8_t value = 0;
    switch (k) {
        case 0x0B:
            value = 0x03;
            TraceRead(g, slot, peek, "<=SEQ[3C0_%.2lXh] = %.2lXh (Trident 8900B, Old Mode)",
                      uint32_t{k}, uint32_t{value});
            // A guest read returns the chip to new mode. A peek must not, or merely inspecting the
            // register would change what 0Dh and 0Eh mean to the guest.
            if (!peek) {
                OldMode = false;
            }
            return value;
        case 0x0C:
            // Bits 7-6 always read as set, and of the stored value only bit 4 shows through: a
            // stored 3Fh reads as D0h and a stored 00h as C0h.
            value = static_cast<uint8_t>(0xC0 | (g.values[kSeqPowerUp1] & 0x10));
            TraceRead(g, slot, peek, "<=SEQ[3C0_%.2lXh] = %.2lXh (4 DRAMS, 16-bit bus)",
                      uint32_t{k}, uint32_t{value});
            return value;
        case 0x0D:
            value = OldMode ? OldModeControl2 : NewModeControl2;
            TraceRead(g, slot, peek, "<=SEQ[3C0_%.2lXh] = %.2lXh (%s mode control 2)", uint32_t{k},
                      uint32_t{value}, mode);
            return value;
        case 0x0E:
            // The new-mode value is returned as stored, with bit 1 still inverted: after a write
            // of 05h the guest reads 07h.
            value = OldMode ? OldModeControl1 : NewModeControl1;
            TraceRead(g, slot, peek, "<=SEQ[3C0_%.2lXh] = %.2lXh (%s mode control 1)", uint32_t{k},
                      uint32_t{value}, mode);
            return value;
        default:  // 0Fh
            value = g.values[kSeqPowerUp2];
            TraceRead(g, slot, peek, "<=SEQ[3C0_%.2lXh] = %.2lXh (power up mode register 2)",
                      uint32_t{k}, uint32_t{value});
            return value;
    }
}

// ---- Graphics controller
// -------------------------------------------------------------------------

bool SvgaTrident8900::WriteGfxExt(uint8_t index, uint8_t value) {
    const auto k = static_cast<uint8_t>(index & 0x0F);
    SvgaRegisterGroup& g = groups_[kGfxGroup];
    const auto v = uint32_t{value};
    if (k < 0x0E) {
        return WriteAllowed(g, kGfxOther, "=>GFX[3CE_%.2lXh] = %.2lXh (unknown)", uint32_t{k}, v);
    }
    if (k == 0x0F) {
        if (!WriteAllowed(g, kGfxMiscExtended,
                          "=>GFX[3C4_%.2lXh] = %.2lXh (misc. extended functions)", uint32_t{k},
                          v)) {
            return false;
        }
        // GetVisibleSize takes the doubling from this register, so the value has to be stored
        // before the display size is updated. Rewriting the same value skips the update.
        if (value != g.values[kGfxMiscExtended]) {
            g.values[kGfxMiscExtended] = value;
            card->UpdateDisplaySize();
        }
        return true;
    }
    // Only bit 0 set without bit 2 makes 0Eh a bank register. For the combinations 0, 4 and 5 the
    // value goes to StoreAllowed without the inversion, and no bank moves.
    if ((BankRegisterMode & (kModeBankPort | kModeSplitBanks)) != kModeSplitBanks) {
        return StoreAllowed(g, kGfxSourceAddress, value,
                            "=>GFX[3C4_%.2lXh] = %.2lXh (currently locked)", uint32_t{k}, v);
    }
    // The read bank of separate banks, stored as new mode control 1 stores its bank.
    const auto stored = static_cast<uint8_t>(value ^ kBankInvert);
    const uint8_t bank = stored & BankMask;
    if (!WriteAllowed(g, kGfxSourceAddress, "=>GFX[3C4_%.2lXh] = %.2lXh (r_bank64=%ld)",
                      uint32_t{k}, v, uint32_t{bank})) {
        return false;
    }
    // Unlike SEQ 0Eh, this does not compare with the previous bank, so memory is marked as changed
    // on each accepted write. The -1 leaves the write bank where it is.
    card->MemoryChanged = true;
    SetBanks(bank, -1);
    g.values[kGfxSourceAddress] = stored;
    return true;
}

uint8_t SvgaTrident8900::ReadGfxExt(uint8_t index, bool peek) {
    const auto k = static_cast<uint8_t>(index & 0x0F);
    const SvgaRegisterGroup& g = groups_[kGfxGroup];
    // Writes to these indexes keep no value, so a read answers FFh.
    if (k < 0x0E) {
        TraceRead(g, kGfxOther, peek, "<=GFX[3CE_%.2lXh] = %.2lXh (unknown)", uint32_t{k}, 0xFFu);
        return 0xFF;
    }
    const int32_t slot = k == 0x0E ? kGfxSourceAddress : kGfxMiscExtended;
    const uint8_t value = g.values[slot];
    TraceRead(g, slot, peek,
              k == 0x0E ? "<=GFX[3CE_%.2lXh] = %.2lXh (new source address register)"
                        : "<=GFX[3CE_%.2lXh] = %.2lXh (misc. extended functions)",
              uint32_t{k}, uint32_t{value});
    return value;
}

// ---- Alternate bank ports -----------------------------------------------------------------------

bool SvgaTrident8900::WriteExtPort(uint16_t port, uint8_t value) {
    SvgaRegisterGroup& g = groups_[kPortGroup];
    const auto v = uint32_t{value};
    // The ports use the value without the bit 1 inversion of SEQ 0Eh and GFX 0Eh: with mask 0Fh,
    // 13h selects bank 3.
    const auto bank = static_cast<uint8_t>(value & BankMask);
    const bool split = (BankRegisterMode & kModeSplitBanks) != 0;
    const bool bankPort = (BankRegisterMode & kModeBankPort) != 0;
    if (port == 0x3D8) {
        if (bankPort) {
            if (!WriteAllowed(g, kPort3D8, "=>%s[3D8h] = %.2lXh (selected bank %ld)",
                              split ? "W_BANK" : "RW_BANK", v, uint32_t{bank})) {
                return false;
            }
            // With split banks this port moves only the write bank. Otherwise one write moves
            // both.
            SetBanks(split ? -1 : bank, bank);
        } else if (!WriteAllowed(g, kPort3D8, "=>BANK[3D8h] = %.2lXh (reg.inactive)", v)) {
            return false;
        }
        // The unmasked value is kept even when the port is inactive, although no bank moves in
        // that case.
        g.values[kPort3D8] = value;
        return true;
    }
    if (port == 0x3D9) {
        // Either mode bit activates 3D9h, whereas 3D8h needs bit 2. In each of these modes 3D9h
        // moves the read bank alone.
        if (split || bankPort) {
            if (!WriteAllowed(g, kPort3D9, "=>R_BANK[3D9h] = %.2lXh (selected bank %ld)", v,
                              uint32_t{bank})) {
                return false;
            }
            SetBanks(bank, -1);
        } else if (!WriteAllowed(g, kPort3D9, "=>BANK[3D9h] = %.2lXh (reg.inactive)", v)) {
            return false;
        }
        g.values[kPort3D9] = value;
        return true;
    }
    return WriteAllowed(g, kPortOther, "=>REG[%.2lXh] = %.2lXh (unknown)", uint32_t{port}, v);
}

uint8_t SvgaTrident8900::ReadExtPort(uint16_t port, bool peek) {
    const SvgaRegisterGroup& g = groups_[kPortGroup];
    const bool split = (BankRegisterMode & kModeSplitBanks) != 0;
    const bool bankPort = (BankRegisterMode & kModeBankPort) != 0;
    if (port == 0x3D8) {
        // The last written value reads back only while bit 2 makes this a bank port. Otherwise the
        // guest sees FFh, whatever was stored.
        const uint8_t value = bankPort ? g.values[kPort3D8] : 0xFF;
        TraceRead(g, kPort3D8, peek, "<=LAST_BANK[3D8h] = %.2lXh", uint32_t{value});
        return value;
    }
    if (port == 0x3D9) {
        if (split || bankPort) {
            const uint8_t value = g.values[kPort3D9];
            TraceRead(g, kPort3D9, peek, "<=LAST_RBANK[3D9h] = %.2lXh", uint32_t{value});
            return value;
        }
        TraceRead(g, kPort3D9, peek, "<=LAST_BANK[3D9h] = %.2lXh", 0xFFu);
        return 0xFF;
    }
    TraceRead(g, kPortOther, peek, "<=REG[%.2lXh] = %.2lXh (unknown)", uint32_t{port}, 0xFFu);
    return 0xFF;
}

// ---- State --------------------------------------------------------------------------------------

bool SvgaTrident8900::VisitTailRecords(common::StateVisitor& s) {
    // The chain visits the records in this order and stops at the first one that fails, so the
    // fields after it are not visited.
    return s(OldMode, "OLDM") && s(OldModeControl1, "OLD1") && s(NewModeControl1, "NEW1") &&
           s(OldModeControl2, "OLD2") && s(NewModeControl2, "NEW2") && s(BankMask, "BKMS");
}

}  // namespace emu
