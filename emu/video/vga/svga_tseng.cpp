// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_tseng.h"

#include "common/state_block.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"

namespace emu {

namespace {

// Register-level model of two related SVGA chips: the base class answers the extra CRT controller,
// attribute, sequencer, graphics and port accesses, and the derived one adds an indexed register
// file and wider banks. A write handled here first goes through WriteAllowed or StoreAllowed,
// which trace it and can refuse it; only then does the value reach its slot and, for some CRTC and
// bank registers, the card's CrtController or Vbe. Two ports act together as a key whose result,
// Unlocked, changes how CRTC 36h, 37h and 3Fh behave. Register indexes outside the handled ranges
// go on to SvgaChip.
constexpr uint32_t kTsengMemoryKb = 4096;
constexpr uint16_t kTsengBanks = 16;
// CRTC 31h-3Fh, ATTRC 16h-17h, SEQ 06h-0Bh, GFX 0Dh-0Eh, each with its "(unknown)" entry; the
// ports DISP_MOD (3D8h), a spare, HERC_COMP (3BFh), EBANK (3CBh), BANK (3CDh), ATT_MOD (3DEh) and
// "(unknown)".
constexpr SvgaChip::GroupSizes kTsengGroups{16, 3, 7, 3, 7};

// Slots of the CRTC group are counted from this index: 31h is slot 0 and 3Fh is slot 14, which
// leaves slot 15, the last of the 16, for the unknown entry.
constexpr uint8_t kCrtcFirst = 0x31;
constexpr uint8_t kCrtcLast = 0x3F;
// SEQ slots count from here, so 06h-0Bh take slots 0-5 of the group's seven.
constexpr uint8_t kSeqFirst = 0x06;
constexpr uint8_t kSeqLast = 0x0B;
// Last of the seven port slots. The port methods use it to trace ports without a case of their own
// and store nothing in it.
constexpr int32_t kPortOther = 6;
// CRTC 37h while unlocked.
constexpr uint8_t kConfiguration2 = 0x0B;

// The KEY's values.
constexpr uint8_t kKeyHercules = 0x03;
constexpr uint8_t kKeyUnlock = 0xA0;
constexpr uint8_t kLockMode = 0x29;
constexpr uint8_t kLockHercules = 0x01;

// The W32's indexed registers.
constexpr uint32_t kIndexedFirst = 0xE0;
// Both ends belong to the range: F7h - E0h + 1 = 24 registers, one fewer than kIndexedCount.
constexpr uint32_t kIndexedLast = 0xF7;
// Slot 12 of the file (ECh - E0h), with a branch of its own in ReadIndexedData.
constexpr uint32_t kRevision = 0xEC;

// The write trace of the CRTC registers that have names (the rest are "(undefined)").
const char* CrtcName(uint8_t index) {
    // The result is trace text only. Registers 38h-3Eh fall to the default name but are still
    // stored and read back.
    switch (index) {
        case 0x31:
            return "(scratch/clock)";
        case 0x32:
            return "(RAS/CAS configuration)";
        case 0x33:
            return "(extended start)";
        case 0x34:
            return "(6845 compatibility control)";
        case 0x35:
            return "(vertical overflow bits)";
        case 0x36:
            return "(video system configuration 1)";
        case 0x37:
            return "(video system configuration 2)";
        case 0x3F:
            return "(horizontal overflow bits)";
        default:
            return "(undefined)";
    }
}

// Bit 10 of field from bit of value.
template <typename T>
void SetBit10(T& field, uint8_t value, int bit) {
    // The bit is cleared before it is set, so a 0 in value takes 1024 off a field that had it.
    // With value 02h and bit 1, a field of 0D0h becomes 4D0h; with value 00h it goes back to 0D0h.
    field = static_cast<T>((field & ~T{0x400}) | (((value >> bit) & 1) != 0 ? T{0x400} : T{0}));
}

}  // namespace

// The false keeps the banks at four bits: 3CBh is then traced without being stored and reads as
// 00h.
SvgaTsengEt4000::SvgaTsengEt4000(VgaCard* owner) : SvgaTsengEt4000(owner, "et4000.bin", false) {}

SvgaTsengEt4000::SvgaTsengEt4000(VgaCard* owner, const char* biosImage, bool extendedBanks)
    : SvgaChip(owner, biosImage, kTsengMemoryKb, kTsengBanks, kTsengGroups),
      extendedBanks_(extendedBanks) {}

SvgaTsengEt4000::~SvgaTsengEt4000() = default;

void SvgaTsengEt4000::ResetRegisters() {
    // The base reset runs first so that the values set below are the ones that remain. With 3BFh
    // at 01h, A0h written to 3D8h cannot unlock until 03h has been written to 3BFh.
    SvgaChip::ResetRegisters();
    groups_[kPortGroup].values[kPortHercules] = kLockHercules;
    Unlocked = false;
    SpareFlag = false;
}

// ---- CRT controller -----------------------------------------------------------------------------

bool SvgaTsengEt4000::WriteCrtcExt(uint8_t index, uint8_t value) {
    if (index < kCrtcFirst || index > kCrtcLast) {
        return SvgaChip::WriteCrtcExt(index, value);
    }
    SvgaRegisterGroup& g = groups_[kCrtcGroup];
    const int32_t slot = index - kCrtcFirst;
    // The check comes before any change: when it refuses, neither the slot nor the CRT controller
    // sees the value.
    if (!WriteAllowed(g, slot, "=>CRTC[3D4_%.2lXh] = %.2lXh %s", uint32_t{index}, uint32_t{value},
                      CrtcName(index))) {
        return false;
    }
    VgaCrtc& crtc = *card->CrtController;
    switch (index) {
        case 0x33:
            card->MemoryChanged = true;
            // Only bits 16-17 are replaced; the rest of the address is kept. Value 02h turns a
            // start of 1234h into 21234h.
            crtc.startAddress =
                (crtc.startAddress & ~0x30000u) | (static_cast<uint32_t>(value & 0x03) << 16);
            break;
        case 0x35:
            card->MemoryChanged = true;
            // Each of these bits is bit 10 of one vertical value, set or cleared at every write.
            // 12h sets it in the total and the line compare and clears it in the blank start and
            // the display end. The lock does not matter here.
            SetBit10(crtc.verticalBlankStart, value, 0);
            SetBit10(crtc.verticalTotal, value, 1);
            SetBit10(crtc.verticalDisplayEnd, value, 2);
            SetBit10(crtc.lineCompare, value, 4);
            break;
        case 0x36:
            // While locked the write is dropped by leaving before the store; true still says that
            // no break stopped it.
            if (!Unlocked) {
                return true;
            }
            card->MemoryChanged = true;
            break;
        case 0x37:
            // Stored in either state, though the stored byte shows in reads only while locked.
            card->MemoryChanged = true;
            break;
        case 0x3F:
            card->MemoryChanged = true;
            // Dropped while locked in the same way as 36h.
            if (!Unlocked) {
                return true;
            }
            break;
        default:
            break;
    }
    // The whole byte is stored, even for registers of which the switch used only some bits.
    g.values[slot] = value;
    return true;
}

uint8_t SvgaTsengEt4000::ReadCrtcExt(uint8_t index, bool peek) {
    if (index < kCrtcFirst || index > kCrtcLast) {
        return SvgaChip::ReadCrtcExt(index, peek);
    }
    SvgaRegisterGroup& g = groups_[kCrtcGroup];
    const int32_t slot = index - kCrtcFirst;
    if (index == 0x33) {
        // The stored byte itself is narrowed, not just the answer: F2h written to 33h reads as 02h
        // and stays 02h in the slot. The start address does not depend on this, as it took bits
        // 0-1 at the write.
        g.values[slot] &= 0x0F;
    }
    uint8_t value = g.values[slot];
    const char* name = CrtcName(index);
    if (index == 0x37) {
        // Unlocked, the answer is fixed whatever was written. The slot keeps the written byte,
        // which shows again once the chip is locked.
        if (Unlocked) {
            value = kConfiguration2;
        } else {
            name = "(need unlocked SVGA)";
        }
    }
    TraceRead(g, slot, peek, "<=CRTC[3D4_%.2lXh] = %.2lXh %s", uint32_t{index}, uint32_t{value},
              name);
    return value;
}

// ---- Attribute, sequencer and graphics registers: stored and read back ------------------------

// A range of one group whose registers only store their value: the group's write and read lines,
// and the names of its first two registers (the rest are "(undefined)").
struct SvgaTsengEt4000::StoredRange {
    Group group;
    uint8_t first;
    uint8_t last;
    const char* writeLine;
    const char* readLine;
    const char* firstName;
    const char* secondName;

    // Both ends count. The attribute, sequencer and graphics methods test this before they use a
    // range, which keeps index - first inside the group's slots.
    bool Holds(uint8_t index) const { return index >= first && index <= last; }
    const char* NameOf(uint8_t index) const {
        // In the sequencer range 06h gives firstName, 07h gives secondName and 08h-0Bh give the
        // fixed text.
        return index == first ? firstName : index == first + 1 ? secondName : "(undefined)";
    }
};

namespace {

// Takes slots 0-1 of the group's three; slot 2 is left for the unknown entry.
constexpr SvgaTsengEt4000::StoredRange kStoredAttr{SvgaChip::kAttrGroup,
                                                   0x16,
                                                   0x17,
                                                   "=>ATTRC[3C0_%.2lXh] = %.2lXh %s",
                                                   "<=ATTRC[3C0_%.2lXh] = %.2lXh %s",
                                                   "(misc.modes)",
                                                   "(palette modes)"};
constexpr SvgaTsengEt4000::StoredRange kStoredSeq{SvgaChip::kSeqGroup,
                                                  kSeqFirst,
                                                  kSeqLast,
                                                  "=>SEQ[3C4_%.2lXh] = %.2lXh %s",
                                                  "<=SEQ[3C4_%.2lXh] = %.2lXh %s",
                                                  "(font width select)",
                                                  "(clock/BIOS mode)"};
constexpr SvgaTsengEt4000::StoredRange kStoredGfx{SvgaChip::kGfxGroup,
                                                  0x0D,
                                                  0x0E,
                                                  "=>GFX[3CE_%.2lXh] = %.2lXh %s",
                                                  "<=GFX[3CE_%.2lXh] = %.2lXh %s",
                                                  "(microsequencer mode)",
                                                  "(microsequencer reset)"};

}  // namespace

// The index must lie in the range, since the slot is its distance from first: 07h of the sequencer
// range goes to slot 1. StoreAllowed is handed the value and stores it itself, whereas after
// WriteAllowed the caller has to store.
bool SvgaTsengEt4000::WriteStored(const StoredRange& range, uint8_t index, uint8_t value) {
    return StoreAllowed(groups_[range.group], index - range.first, value, range.writeLine,
                        uint32_t{index}, uint32_t{value}, range.NameOf(index));
}

// The same slot rule as in WriteStored. All eight bits come back as stored, without a mask.
uint8_t SvgaTsengEt4000::ReadStored(const StoredRange& range, uint8_t index, bool peek) {
    const SvgaRegisterGroup& g = groups_[range.group];
    const int32_t slot = index - range.first;
    const uint8_t value = g.values[slot];
    TraceRead(g, slot, peek, range.readLine, uint32_t{index}, uint32_t{value}, range.NameOf(index));
    return value;
}

// An index in the range is dealt with entirely here and the base method sees only the others. The
// sequencer and graphics pairs below follow the same pattern.
bool SvgaTsengEt4000::WriteAttrExt(uint8_t index, uint8_t value) {
    return kStoredAttr.Holds(index) ? WriteStored(kStoredAttr, index, value)
                                    : SvgaChip::WriteAttrExt(index, value);
}

uint8_t SvgaTsengEt4000::ReadAttrExt(uint8_t index, bool peek) {
    return kStoredAttr.Holds(index) ? ReadStored(kStoredAttr, index, peek)
                                    : SvgaChip::ReadAttrExt(index, peek);
}

bool SvgaTsengEt4000::WriteSeqExt(uint8_t index, uint8_t value) {
    return kStoredSeq.Holds(index) ? WriteStored(kStoredSeq, index, value)
                                   : SvgaChip::WriteSeqExt(index, value);
}

uint8_t SvgaTsengEt4000::ReadSeqExt(uint8_t index, bool peek) {
    return kStoredSeq.Holds(index) ? ReadStored(kStoredSeq, index, peek)
                                   : SvgaChip::ReadSeqExt(index, peek);
}

bool SvgaTsengEt4000::WriteGfxExt(uint8_t index, uint8_t value) {
    return kStoredGfx.Holds(index) ? WriteStored(kStoredGfx, index, value)
                                   : SvgaChip::WriteGfxExt(index, value);
}

uint8_t SvgaTsengEt4000::ReadGfxExt(uint8_t index, bool peek) {
    return kStoredGfx.Holds(index) ? ReadStored(kStoredGfx, index, peek)
                                   : SvgaChip::ReadGfxExt(index, peek);
}

// ---- Ports: the KEY, the banks and ATT_MOD ------------------------------------------------------

bool SvgaTsengEt4000::WriteExtPort(uint16_t port, uint8_t value) {
    SvgaRegisterGroup& g = groups_[kPortGroup];
    uint8_t* regs = g.values.get();
    const auto v = uint32_t{value};
    switch (port) {
        case 0x3BF: {
            // The locking half of the key: 29h must already be in the display mode register when
            // 01h arrives. After an unlock that register holds A0h, so 01h alone does not lock.
            // This is worked out before the store because the trace text needs it.
            const bool locks = value == kLockHercules && regs[kPortDisplayMode] == kLockMode;
            const char* suffix = value == kKeyHercules ? " (SVGA unlock start)"
                                 : locks               ? " (SVGA locked)"
                                                       : "";
            if (!WriteAllowed(g, kPortHercules, "=>HERC_COMP[3BFh] = %.2lXh%s", v, suffix)) {
                return false;
            }
            regs[kPortHercules] = value;
            // Any value that does not complete the lock leaves the state alone; 03h only prepares
            // the unlock that 3D8h completes.
            Unlocked = locks ? false : Unlocked;
            return true;
        }
        case 0x3D8: {
            // The unlocking half: A0h counts only while the Hercules register holds 03h. Writes to
            // other ports in between do no harm, because the test looks at the last stored value
            // and not at the previous access.
            const bool unlocks = value == kKeyUnlock && regs[kPortHercules] == kKeyHercules;
            const char* suffix = value == kLockMode ? " (SVGA lock start)"
                                 : unlocks          ? " (SVGA unlocked)"
                                                    : "";
            if (!WriteAllowed(g, kPortDisplayMode, "=>DISP_MOD[3D8h] = %.2lXh%s", v, suffix)) {
                return false;
            }
            regs[kPortDisplayMode] = value;
            Unlocked = unlocks ? true : Unlocked;
            return true;
        }
        case 0x3CB: {
            // Traced but not stored, so on this chip a write of 3CBh cannot add upper bits to the
            // banks.
            if (!extendedBanks_) {
                return WriteAllowed(g, kPortExtendedBank,
                                    "=>EBANK[3CBh] = %.2lXh (ET/W32 only, also used in chip "
                                    "detection)",
                                    v);
            }
            const uint8_t bank = regs[kPortBank];
            // Bits 4-5 of 3CBh are bits 4-5 of the read bank, and its bits 0-1 are bits 4-5 of the
            // write bank. With 53h in 3CDh, a value of 21h gives read bank 20h + 5 = 37 and write
            // bank 10h + 3 = 19. Both results serve only the trace here.
            const uint32_t read = (value & 0x30u) | (bank >> 4);
            const uint32_t write = ((v << 4) & 0x30u) | (bank & 0x0Fu);
            if (!WriteAllowed(g, kPortExtendedBank,
                              "=>EBANK[3CBh] = %.2lXh (read bank=%ld, write bank=%ld)", v, read,
                              write)) {
                return false;
            }
            // The windows follow at the next write of 3CDh.
            regs[kPortExtendedBank] = value & 0x33;
            return true;
        }
        case 0x3CD: {
            const uint8_t extended = regs[kPortExtendedBank];
            // The upper nibble is the read bank and the lower one the write bank, each topped up
            // with two bits from the stored 3CBh. A bank of 16 or more therefore needs 3CBh
            // written first. With 3CBh at 00h, 53h selects read bank 5 and write bank 3.
            const uint32_t read = (v >> 4) | (extended & 0x30u);
            const uint32_t write = (v & 0x0Fu) | ((uint32_t{extended} << 4) & 0x30u);
            if (!WriteAllowed(g, kPortBank, "=>BANK[3CDh] = %.2lXh (read bank=%ld, write bank=%ld)",
                              v, read, write)) {
                return false;
            }
            // Stored before SetBanks judges the numbers, so 3CDh reads back what was written even
            // if the windows did not move.
            regs[kPortBank] = value;
            // A bank past the card's leaves both windows where they are.
            card->Vbe.SetBanks(static_cast<int32_t>(read), static_cast<int32_t>(write), 64);
            return true;
        }
        case 0x3DE:
            return StoreAllowed(g, kPortAttributeMode, value, "=>ATT_MOD[3DEh] = %.2lXh", v);
        default:
            // The value is traced and then forgotten; a later read of such a port gives FFh.
            return WriteAllowed(g, kPortOther, "=>REG[%.2lXh] = %.2lXh (unknown)", uint32_t{port},
                                v);
    }
}

uint8_t SvgaTsengEt4000::ReadExtPort(uint16_t port, bool peek) {
    const SvgaRegisterGroup& g = groups_[kPortGroup];
    const uint8_t* regs = g.values.get();
    switch (port) {
        case 0x3BF:
            TraceRead(g, kPortHercules, peek, "<=HERC_COMP[3BFh] = %.2lXh",
                      uint32_t{regs[kPortHercules]});
            return regs[kPortHercules];
        case 0x3CB:
            if (!extendedBanks_) {
                TraceRead(g, kPortExtendedBank, peek,
                          "<=EBANK[3CBh] = %.2lXh (ET/W32 only, used in detection)",
                          uint32_t{regs[kPortExtendedBank]});
                return 0x00;
            }
            TraceRead(g, kPortExtendedBank, peek, "<=EBANK[3CBh] = %.2lXh (Extended bank register)",
                      uint32_t{regs[kPortExtendedBank]});
            // Only bits 0-1 and 4-5 survive a write, so FFh written to the port reads back as 33h.
            return regs[kPortExtendedBank];
        case 0x3CD:
            TraceRead(g, kPortBank, peek, "<=BANK[3CDh] = %.2lXh", uint32_t{regs[kPortBank]});
            return regs[kPortBank];
        case 0x3D8:
            TraceRead(g, kPortDisplayMode, peek, "<=DISP_MOD[3D8h] = %.2lXh (write-only)", 0xFFu);
            // The stored value is not shown to the reader, but the lock and unlock tests in
            // WriteExtPort still depend on it.
            return 0xFF;
        case 0x3DE:
            TraceRead(g, kPortAttributeMode, peek, "<=ATT_MOD[3DEh] = %.2lXh (write-only)", 0xFFu);
            return 0xFF;
        default:
            TraceRead(g, kPortOther, peek, "<=REG[%.2lXh] = %.2lXh (unknown)", uint32_t{port},
                      0xFFu);
            return 0xFF;
    }
}

// ---- State --------------------------------------------------------------------------------------

bool SvgaTsengEt4000::VisitTailRecords(common::StateVisitor& s) {
    // The flags are visited in this order, and a failure on the first leaves the second unvisited.
    return s(Unlocked, "ENEX") && s(SpareFlag, "DOWR");
}

// ---- ET4000/W32 ---------------------------------------------------------------------------------

SvgaTsengEt4000W32::SvgaTsengEt4000W32(VgaCard* owner)
    : SvgaTsengEt4000(owner, "et4000_2.bin", true) {}

SvgaTsengEt4000W32::~SvgaTsengEt4000W32() = default;

void SvgaTsengEt4000W32::ResetRegisters() {
    SvgaTsengEt4000::ResetRegisters();
    IndexedRegs.ClearValues();
    // Index 0 lies below E0h, so after a reset both data methods take their unknown branch until
    // the index is set to E0h-F7h.
    IndexedDataIndex = 0;
}

bool SvgaTsengEt4000W32::WriteIndexedData(uint8_t value) {
    const uint32_t i = IndexedDataIndex;
    // The range is tested before the subtraction below because i is unsigned and an index under
    // E0h would wrap. Such a write is traced against the last slot and stored nowhere.
    if (i < kIndexedFirst || i > kIndexedLast) {
        return WriteAllowed(IndexedRegs, IndexedRegs.LastSlot(),
                            "=>W32[217A_%.2lXh] = %.2lXh (unknown)", i, uint32_t{value});
    }
    const auto slot = static_cast<int32_t>(i - kIndexedFirst);
    // ECh is stored like its neighbours, but the next read of it discards the value.
    return StoreAllowed(IndexedRegs, slot, value, "=>W32[217A_%.2lXh] = %.2lXh (undefined)", i,
                        uint32_t{value});
}

uint8_t SvgaTsengEt4000W32::ReadIndexedData(bool peek) {
    const uint32_t i = IndexedDataIndex;
    if (i < kIndexedFirst || i > kIndexedLast) {
        TraceRead(IndexedRegs, IndexedRegs.LastSlot(), peek,
                  "<=W32[217A_%.2lXh] = %.2lXh (unknown)", i, 0xFFu);
        return 0xFF;
    }
    const auto slot = static_cast<int32_t>(i - kIndexedFirst);
    if (i == kRevision) {
        // The slot is zeroed along with the answer, so a value written to ECh does not outlast the
        // first read.
        IndexedRegs.values[slot] = 0;
        TraceRead(IndexedRegs, slot, peek, "<=W32[217A_0Dh] = %.2lXh (Chip Revision ID)", 0u);
        return 0x00;
    }
    const uint8_t value = IndexedRegs.values[slot];
    TraceRead(IndexedRegs, slot, peek, "<=W32[217A_%.2lXh] = %.2lXh (undefined)", i,
              uint32_t{value});
    return value;
}

bool SvgaTsengEt4000W32::VisitMiddleRecords(common::StateVisitor& s) {
    return VisitCounted(s, IndexedRegs, "S217A", "R217A");
}

}  // namespace emu
