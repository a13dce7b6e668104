// SPDX-License-Identifier: GPL-2.0-or-later
// The SVGA chips' shared part: register groups, the hooks of the registers a chip does not model,
// and the start-up steps.
#include "emu/video/vga/svga_chip.h"

#include <algorithm>

#include "common/state_block.h"
#include "emu/core/rom_loader.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

// Gives every chip its register storage and a default answer for each extended access. The default
// hooks pass their group and index to TraceUnknownWrite or TraceUnknownRead, which trace the
// access under the switches of one entry and store nothing; a derived chip overrides a hook and
// calls back here for indexes it lacks. Init must run before the card uses the bank fields,
// because it fills them in, resets the registers and then loads the BIOS image. VisitState walks
// the same groups in enum order, so that order is also the layout of a saved state.
constexpr int32_t kMinRate = 100;
constexpr uint16_t kBankGranularityKb = 64;
constexpr uint32_t kBiosPosition = 0xC0000;
constexpr uint32_t kBiosMaxSize = 0x10000;
constexpr uint16_t kPortMode = 0x3D8;
constexpr uint8_t kStateVersion = 1;
// The count and value records of each group, in group order.
constexpr const char* kGroupTags[SvgaChip::kGroupCount][2] = {
    {"S3D4", "R3D4"}, {"S3C0", "R3C0"}, {"S3C4", "R3C4"}, {"S3CE", "R3CE"}, {"SREG", "RREG"}};

// The trace lines of a write and a read of a register that the chip does not model, by group.
constexpr const char* kUnknownLines[SvgaChip::kGroupCount][2] = {
    {"=>CRTC[3D4_%.2lXh] = %.2lXh (unknown)", "<=CRTC[3D4_%.2lXh] = %.2lXh (unknown)"},
    {"=>ATTRC[3C0_%.2lXh] = %.2lXh (unknown)", "<=ATTRC[3C0_%.2lXh] = %.2lXh (unknown)"},
    {"=>SEQ[3C4_%.2lXh] = %.2lXh (unknown)", "<=SEQ[3C4_%.2lXh] = %.2lXh (unknown)"},
    {"=>GFX[3CE_%.2lXh] = %.2lXh (unknown)", "<=GFX[3CE_%.2lXh] = %.2lXh (unknown)"},
    {"=>REG[%.2lXh] = %.2lXh (unknown)", "<=REG[%.2lXh] = %.2lXh (unknown)"},
};

}  // namespace

// make_unique value-initialises the arrays, so a new group starts with zero values and all
// switches off. A group that unknown accesses can reach needs at least one entry, as LastSlot is
// count - 1.
SvgaRegisterGroup::SvgaRegisterGroup(int32_t count)
    : values(std::make_unique<uint8_t[]>(static_cast<size_t>(count))),
      traceRead(std::make_unique<bool[]>(static_cast<size_t>(count))),
      breakRead(std::make_unique<bool[]>(static_cast<size_t>(count))),
      traceWrite(std::make_unique<bool[]>(static_cast<size_t>(count))),
      breakWrite(std::make_unique<bool[]>(static_cast<size_t>(count))),
      count_(count) {}

void SvgaRegisterGroup::ClearValues() {
    std::fill(values.get(), values.get() + count_, uint8_t{0});
}

// The initialisers of groups_ must follow the order of the Group enum, which indexes the array.
// Only the pointer biosImage is kept, so the string has to outlive the chip; a literal does.
SvgaChip::SvgaChip(VgaCard* owner, const char* biosImage, uint32_t memoryKb, uint16_t bankCount,
                   const GroupSizes& sizes)
    : SvgaExtension(owner),
      biosImage_(biosImage),
      memoryKb_(memoryKb),
      bankCount_(bankCount),
      groups_{SvgaRegisterGroup(sizes.crtc), SvgaRegisterGroup(sizes.attr),
              SvgaRegisterGroup(sizes.seq), SvgaRegisterGroup(sizes.gfx),
              SvgaRegisterGroup(sizes.ports)} {}

SvgaChip::~SvgaChip() = default;

uint32_t SvgaChip::GetVideoMemoryKb() {
    return memoryKb_;
}

bool SvgaChip::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    *rate = std::max(*rate, kMinRate);
    card->BankGranularityKb = kBankGranularityKb;
    // A chip that passes 0 gets its count from the memory size: 8192 KB / 64 KB = 128 banks. A
    // chip with fewer selectable banks than its memory would give passes its own count.
    card->BankCount = bankCount_ != 0
                          ? bankCount_
                          : static_cast<uint16_t>(GetVideoMemoryKb() / kBankGranularityKb);
    card->MapMask = 0xFFFFFFFFu;
    // This is a virtual call, so a derived chip's power-on values are in place before the BIOS
    // image is loaded.
    ResetRegisters();
    // A true result here does not mean that an image is in memory, only that none was wanted.
    if (card->SkipBiosImage) {
        return true;
    }
    return LoadBiosImage();
}

bool SvgaChip::VisitCounted(common::StateVisitor& s, SvgaRegisterGroup& group, const char* countTag,
                            const char* valuesTag) {
    const auto count = static_cast<uint32_t>(group.Count());
    // The length is checked before the values, so a record of another length never reaches the
    // array. An empty group has a length record and no value record.
    return s.Expect(count, countTag) &&
           (count == 0 || s.Blob(group.values.get(), count, valuesTag));
}

bool SvgaChip::VisitMiddleRecords(common::StateVisitor& /*s*/) {
    return true;
}

bool SvgaChip::VisitTailRecords(common::StateVisitor& /*s*/) {
    return true;
}

bool SvgaChip::VisitState(common::StateVisitor& s) {
    if (!Device::VisitState(s) || !s.Expect(kStateVersion, "VER")) {
        return false;
    }
    for (int32_t g = 0; g < kGroupCount; ++g) {
        // Middle records come just before group 4, after the graphics group. Moving this call or
        // reordering the loop changes the record layout and breaks states already saved.
        if (g == kPortGroup && !VisitMiddleRecords(s)) {
            return false;
        }
        if (!VisitCounted(s, groups_[g], kGroupTags[g][0], kGroupTags[g][1])) {
            return false;
        }
    }
    return VisitTailRecords(s);
}

// An override calls this first and sets its power-on values afterwards, since every value in the
// groups is wiped here.
void SvgaChip::ResetRegisters() {
    for (SvgaRegisterGroup& group : groups_) {
        group.ClearValues();
    }
}

bool SvgaChip::LoadBiosImage() {
    return LoadRomToMemory(*this, kBiosPosition, 0, kBiosMaxSize, common::NarrowString("VGA BIOS"),
                           common::PathString(biosImage_)) != 0;
}

// ---- Hooks of the registers that the chip does not model --------------------------------------

bool SvgaChip::TraceUnknownWrite(Group group, uint32_t index, uint8_t value, int32_t slot) {
    SvgaRegisterGroup& registers = groups_[group];
    // A negative slot becomes the group's last entry: in a sequencer group of 27 entries, that is
    // slot 26. The result is true when no break stops the write, although nothing is stored.
    return WriteAllowed(registers, slot < 0 ? registers.LastSlot() : slot, kUnknownLines[group][0],
                        index, static_cast<uint32_t>(value));
}

uint8_t SvgaChip::TraceUnknownRead(Group group, uint32_t index, bool peek) {
    SvgaRegisterGroup& registers = groups_[group];
    // The answer is FFh whatever the last entry holds; that entry contributes only its switches.
    TraceRead(registers, registers.LastSlot(), peek, kUnknownLines[group][1], index, 0xFFu);
    return 0xFF;
}

bool SvgaChip::WriteCrtcExt(uint8_t index, uint8_t value) {
    return TraceUnknownWrite(kCrtcGroup, index, value);
}

uint8_t SvgaChip::ReadCrtcExt(uint8_t index, bool peek) {
    return TraceUnknownRead(kCrtcGroup, index, peek);
}

bool SvgaChip::WriteSeqExt(uint8_t index, uint8_t value) {
    return TraceUnknownWrite(kSeqGroup, index, value);
}

uint8_t SvgaChip::ReadSeqExt(uint8_t index, bool peek) {
    return TraceUnknownRead(kSeqGroup, index, peek);
}

bool SvgaChip::WriteGfxExt(uint8_t index, uint8_t value) {
    return TraceUnknownWrite(kGfxGroup, index, value);
}

uint8_t SvgaChip::ReadGfxExt(uint8_t index, bool peek) {
    return TraceUnknownRead(kGfxGroup, index, peek);
}

bool SvgaChip::WriteAttrExt(uint8_t index, uint8_t value) {
    return TraceUnknownWrite(kAttrGroup, index, value);
}

uint8_t SvgaChip::ReadAttrExt(uint8_t index, bool peek) {
    return TraceUnknownRead(kAttrGroup, index, peek);
}

bool SvgaChip::WriteExtPort(uint16_t port, uint8_t value) {
    // Entry 0 of the port group serves writes of the CGA mode port.
    return TraceUnknownWrite(kPortGroup, port, value, port == kPortMode ? 0 : -1);
}

uint8_t SvgaChip::ReadExtPort(uint16_t port, bool peek) {
    return TraceUnknownRead(kPortGroup, port, peek);
}

}  // namespace emu
