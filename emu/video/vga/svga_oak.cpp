// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_oak.h"

#include "common/state_block.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

// Keeps two sets of registers: the shared groups, reached by index or port number, and OakRegs,
// reached indirectly. For the second set oakIndex chooses the register and the data port methods
// act on it, so the index must be set before each access to a different register. Writing the bank
// register also moves the card's read and write windows. Writes check the break switch first, and
// a refused write changes neither registers nor windows.
constexpr uint32_t kOakMemoryKb = 4096;
constexpr uint16_t kOakBanks = 16;
// CRTC 33h, ATTRC 16h, one sequencer and one graphics entry, the ports 3D8h, a spare, 3CDh; each
// group with its "(unknown)" entry.
constexpr SvgaChip::GroupSizes kOakGroups{2, 2, 1, 1, 4};

constexpr uint8_t kLastRegister = 0x11;
// Registers 00h to 11h take slots 0 to 17, and slot 18 lends its switches to every higher index,
// so OakRegs needs at least 19 entries.
constexpr int32_t kOtherRegister = 18;
constexpr uint8_t kScratch = 0x09;
constexpr uint8_t kMisc = 0x0D;
constexpr uint8_t kBank = 0x11;
// MISC bits 7-6: 1 MB of memory.
constexpr uint8_t kMemory1Mb = 0xC0;

constexpr int32_t kPort3D8 = 0;
constexpr int32_t kPort3CD = 2;
constexpr int32_t kPortOther = 3;

// Two ports have a slot that stores; any other port gets slot 3, which callers treat as having no
// value. Slot 1 is never returned.
int32_t PortSlot(uint16_t port) {
    return port == 0x3D8 ? kPort3D8 : port == 0x3CD ? kPort3CD : kPortOther;
}

}  // namespace

// The count of 16 is passed explicitly because the memory size would give 4096 / 64 = 64, while
// each half of the bank register can only name banks 0 to 15.
SvgaOakOti077::SvgaOakOti077(VgaCard* owner)
    : SvgaChip(owner, "vgabios.bin", kOakMemoryKb, kOakBanks, kOakGroups) {}

SvgaOakOti077::~SvgaOakOti077() = default;

void SvgaOakOti077::ResetRegisters() {
    SvgaChip::ResetRegisters();
    // OakRegs is not one of the shared groups, so the base class does not clear it.
    OakRegs.ClearValues();
    oakIndex = 0;
}

// ---- CRTC 33h and ATTRC 16h ---------------------------------------------------------------------

bool SvgaOakOti077::WriteCrtcExt(uint8_t index, uint8_t value) {
    if (index != 0x33) {
        return SvgaChip::WriteCrtcExt(index, value);
    }
    SvgaRegisterGroup& g = groups_[kCrtcGroup];
    return StoreAllowed(g, 0, value, "=>CRTC[3D4_%.2lXh] = %.2lXh (?]", uint32_t{index},
                        uint32_t{value});
}

uint8_t SvgaOakOti077::ReadCrtcExt(uint8_t index, bool peek) {
    if (index != 0x33) {
        return SvgaChip::ReadCrtcExt(index, peek);
    }
    const SvgaRegisterGroup& g = groups_[kCrtcGroup];
    TraceRead(g, 0, peek, "<=CRTC[3D4_%.2lXh] = %.2lXh (?]", uint32_t{index},
              uint32_t{g.values[0]});
    return g.values[0];
}

bool SvgaOakOti077::WriteAttrExt(uint8_t index, uint8_t value) {
    if (index != 0x16) {
        return SvgaChip::WriteAttrExt(index, value);
    }
    SvgaRegisterGroup& g = groups_[kAttrGroup];
    return StoreAllowed(g, 0, value, "=>ATTRC[3C0_%.2lXh] = %.2lXh", uint32_t{index},
                        uint32_t{value});
}

uint8_t SvgaOakOti077::ReadAttrExt(uint8_t index, bool peek) {
    if (index != 0x16) {
        return SvgaChip::ReadAttrExt(index, peek);
    }
    const SvgaRegisterGroup& g = groups_[kAttrGroup];
    TraceRead(g, 0, peek, "<=ATTRC[3C0_%.2lXh] = %.2lXh ()", uint32_t{index},
              uint32_t{g.values[0]});
    return g.values[0];
}

// ---- The registers behind 3DEh/3DFh -------------------------------------------------------------

bool SvgaOakOti077::WriteDataPort(uint8_t value) {
    const uint8_t i = oakIndex;
    const auto v = uint32_t{value};
    // An index such as 12h has no storage: the write is traced under slot 18 and dropped, yet true
    // is returned unless a break stops it.
    if (i > kLastRegister) {
        return WriteAllowed(OakRegs, kOtherRegister, "=>OTI[3DE_%.2lXh] = %.2lXh (unknown)",
                            uint32_t{i}, v);
    }
    bool allowed = false;
    switch (i) {
        case kScratch:
            allowed = WriteAllowed(
                OakRegs, i, "=>SCRATCH[3DE_%.2lXh] = %.2lXh (Scratch Register 1)", uint32_t{i}, v);
            break;
        case kMisc:
            allowed = WriteAllowed(OakRegs, i, "=>MISC[3DE_%.2lXh] = %.2lXh", uint32_t{i}, v);
            break;
        case kBank: {
            // The low four bits select the bank for reads and the high four the one for writes. A
            // value of 53h reads from bank 3, at 3 x 64 = 192 KB, and writes to bank 5, at 320 KB.
            const uint32_t read = v & 0x0F;
            const uint32_t write = v >> 4;
            allowed = WriteAllowed(OakRegs, i,
                                   "=>BANK[3DE_%.2lXh] = %.2lXh (read bank=%ld, write bank=%ld)",
                                   uint32_t{i}, v, read, write);
            if (allowed) {
                // A bank past the card's leaves both windows where they are.
                card->Vbe.SetBanks(static_cast<int32_t>(read), static_cast<int32_t>(write), 64);
            }
            break;
        }
        default:
            allowed =
                WriteAllowed(OakRegs, i, "=>OTI[3DE_%.2lXh] = %.2lXh (undefined)", uint32_t{i}, v);
            break;
    }
    if (allowed) {
        // Every register from 00h to 11h stores the full byte, those traced as undefined included.
        OakRegs.values[i] = value;
    }
    return allowed;
}

uint8_t SvgaOakOti077::ReadDataPort(bool peek) {
    const uint8_t i = oakIndex;
    if (i > kLastRegister) {
        TraceRead(OakRegs, kOtherRegister, peek, "<=OTI[3DE_%.2lXh] = %.2lXh (unknown)",
                  uint32_t{i}, 0xFFu);
        return 0xFF;
    }
    // A reference, so that the change made for MISC below stays in the register.
    uint8_t& reg = OakRegs.values[i];
    switch (i) {
        case kMisc:
            // The memory size bits are forced on when the register is read, not when it is
            // written: after a write of 05h the register holds 05h until a read turns it into C5h.
            reg |= kMemory1Mb;
            TraceRead(OakRegs, i, peek, "<=MISC[3DE_%.2lXh] = %.2lXh (memsize=1Mb)", uint32_t{i},
                      uint32_t{reg});
            break;
        case kBank:
            TraceRead(OakRegs, i, peek,
                      "<=OTI[3DE_%.2lXh] = %.2lXh (read bank=%ld, write bank=%ld)", uint32_t{i},
                      uint32_t{reg}, uint32_t{reg} & 0x0Fu, uint32_t{reg} >> 4);
            break;
        case kScratch:
            TraceRead(OakRegs, i, peek, "<=SCRATCH[3DE_%.2lXh] = %.2lXh (Scratch Register 1)",
                      uint32_t{i}, uint32_t{reg});
            break;
        default:
            TraceRead(OakRegs, i, peek, "<=OTI[3DE_%.2lXh] = %.2lXh (undefined)", uint32_t{i},
                      uint32_t{reg});
            break;
    }
    return reg;
}

// ---- Port registers -----------------------------------------------------------------------------

bool SvgaOakOti077::WriteExtPort(uint16_t port, uint8_t value) {
    SvgaRegisterGroup& g = groups_[kPortGroup];
    const int32_t slot = PortSlot(port);
    if (!WriteAllowed(g, slot, "=>REG[%.2lXh] = %.2lXh (unknown)", uint32_t{port},
                      uint32_t{value})) {
        return false;
    }
    // Slot 3 is shared by all other ports, so nothing is kept there; a write to one of them is
    // still reported as accepted.
    if (slot != kPortOther) {
        g.values[slot] = value;
    }
    return true;
}

uint8_t SvgaOakOti077::ReadExtPort(uint16_t port, bool peek) {
    const SvgaRegisterGroup& g = groups_[kPortGroup];
    const int32_t slot = PortSlot(port);
    // Ports 3D8h and 3CDh return the last byte stored, 0 after a reset, and any other port returns
    // FFh.
    const uint8_t value = slot != kPortOther ? g.values[slot] : 0xFF;
    TraceRead(g, slot, peek, "<=REG[%.2lXh] = %.2lXh (unknown)", uint32_t{port}, uint32_t{value});
    return value;
}

// ---- State --------------------------------------------------------------------------------------

bool SvgaOakOti077::VisitMiddleRecords(common::StateVisitor& s) {
    // The index follows its registers and is visited only if they succeed. Any restored index is
    // usable, since the data port methods compare it with the last register on each access.
    return VisitCounted(s, OakRegs, "S3DE", "R3DE") && s(oakIndex, "I3DE");
}

}  // namespace emu
