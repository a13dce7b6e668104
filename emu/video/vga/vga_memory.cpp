// SPDX-License-Identifier: GPL-2.0-or-later
// VGA card: the guest's access to video memory. The memory is planar: entry e holds the four
// plane bytes of planar address e (plane k in byte k); chain-4 and SVGA modes address the same
// memory as plain bytes. Reads pass the read modes (plane read, colour compare, byte read) and
// load the latches; writes pass the write modes with rotate, set/reset, logical operation, bit
// mask and map mask. The memory-map handlers serve the common modes without the generic path.
//
// The bank views are offsets into the memory; every access is checked against its end, so that
// a bank or start address beyond the memory reads all ones and writes nothing.
#include <algorithm>
#include <cstring>

#include "emu/video/cga_font.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_sequencer.h"

namespace emu {

namespace {

// Odd/even addressing: planes 0 and 2 take the even addresses, planes 1 and 3 the odd ones.
constexpr uint32_t kEvenPlanes = 0x00FF00FFu;
constexpr uint32_t ParityPlanes(uint32_t offset) {
    return (offset & 1) != 0 ? ~kEvenPlanes : kEvenPlanes;
}
constexpr uint32_t kGlyphRows = 32;
// The font plane's byte of a planar entry.
constexpr uint32_t kPlaneTwo = 0x00FF0000u;

VgaCard* CardOf(void* context) {
    return static_cast<VgaCard*>(static_cast<Device*>(context));
}

uint8_t RotateRight(uint8_t value, uint8_t count) {
    count &= 7;
    return count == 0 ? value : static_cast<uint8_t>((value >> count) | (value << (8 - count)));
}

}  // namespace

// ---- Planar memory ------------------------------------------------------------------------------

uint32_t VgaCard::LoadEntry(uint64_t entry) const {
    if (Memory == nullptr || entry >= static_cast<uint64_t>(MemorySize) / 4) {
        return 0xFFFFFFFFu;
    }
    uint32_t value = 0;
    std::memcpy(&value, Memory + entry * 4, sizeof(value));
    return value;
}

void VgaCard::StoreEntry(uint64_t entry, uint32_t value, uint32_t mask) {
    if (Memory == nullptr || entry >= static_cast<uint64_t>(MemorySize) / 4) {
        return;
    }
    uint8_t* at = Memory + entry * 4;
    uint32_t old = 0;
    std::memcpy(&old, at, sizeof(old));
    const uint32_t stored = (value & mask) | (old & ~mask);
    std::memcpy(at, &stored, sizeof(stored));
}

uint8_t VgaCard::LoadByte(uint64_t offset) const {
    if (Memory == nullptr || offset >= static_cast<uint64_t>(MemorySize)) {
        return 0xFF;
    }
    return Memory[offset];
}

void VgaCard::StoreByte(uint64_t offset, uint8_t value) {
    if (Memory != nullptr && offset < static_cast<uint64_t>(MemorySize)) {
        Memory[offset] = value;
    }
}

uint32_t VgaCard::WindowOffset(uint32_t address) const {
    return (address - static_cast<uint32_t>(WindowBase)) & AddressMask & MapMask;
}

uint32_t VgaCard::BankWindowOffset(uint32_t address) const {
    return (address - static_cast<uint32_t>(WindowBase)) & AddressMask;
}

// ---- Generic pipelines --------------------------------------------------------------------------

bool VgaCard::ReadVideoMemory(uint8_t* /*memory*/, int32_t offset, uint8_t* out, uint8_t flag) {
    return ReadPlanar(static_cast<uint32_t>(offset), out, flag);
}

bool VgaCard::WriteVideoMemory(uint8_t* /*memory*/, int32_t offset, uint8_t value) {
    return WritePlanar(static_cast<uint32_t>(offset), value);
}

bool VgaCard::ReadPlanar(uint32_t offset, uint8_t* value, uint8_t flag) {
    const uint32_t o = offset & MapMask;
    // The debugger's read sees the data without loading the latches.
    const bool load = flag == 0;
    switch (ReadMode) {
        case 0: {
            if (!Sequencer->oddEven) {
                const uint32_t latches = LoadEntry(uint64_t{ReadBankOffset} + o);
                *value = static_cast<uint8_t>(latches >> ReadPlaneShift);
                Latches = load ? latches : Latches;
                return true;
            }
            // Odd/even: the address's low bit picks plane 0 or 1, read map bit 1 adds 2.
            const uint32_t latches = LoadEntry(uint64_t{ReadBankOffset} + (o >> 1));
            const uint32_t plane = (o & 1) | ((ReadPlaneShift >> 3) & 2);
            *value = static_cast<uint8_t>(latches >> (plane * 8));
            Latches = load ? latches : Latches;
            return true;
        }
        case 1: {
            // Colour compare: a bit is set where every compared plane matches the colour. With
            // odd/even addressing both bytes of a cell compare the cell's entry.
            const uint32_t latches =
                LoadEntry(uint64_t{ReadBankOffset} + (Sequencer->oddEven ? o >> 1 : o));
            const uint32_t x = (latches & NibbleByteMask[ColorDontCare & 0x0F]) ^
                               NibbleByteMask[ColorDontCare & ColorCompare & 0x0F];
            *value = static_cast<uint8_t>(~(x | (x >> 8) | (x >> 16) | (x >> 24)));
            Latches = load ? latches : Latches;
            return true;
        }
        default: {
            // Linear (chain-4): byte b is plane b & 3 of entry b >> 2, whose four planes the read
            // latches as any read does.
            const uint64_t at = uint64_t{ReadBankOffset} + o;
            *value = LoadByte(at);
            Latches = load ? LoadEntry(at >> 2) : Latches;
            return true;
        }
    }
}

uint32_t VgaCard::ApplyLogicalOp(uint32_t d) const {
    switch (LogicalOp) {
        case 0:
            return (d & BitMaskX4) | (Latches & ~BitMaskX4);
        case 1:
            return (d | ~BitMaskX4) & Latches;
        case 2:
            return (d & BitMaskX4) | Latches;
        case 3:
            return (d & BitMaskX4) ^ Latches;
        default:
            return d & BitMaskX4;
    }
}

void VgaCard::WriteMode0(uint32_t o, uint8_t value, bool oddEven, bool plain) {
    uint32_t data = 0;
    if (plain) {
        data = ByteReplicate[value];
    } else {
        const uint32_t rotated = ByteReplicate[RotateRight(value, RotateCount)];
        data = ApplyLogicalOp((rotated & ~EnableSetResetX4) | (SetResetX4 & EnableSetResetX4));
    }
    if (!oddEven) {
        StoreEntry(uint64_t{WriteBankOffset} + o, data, PlaneWriteMask);
        return;
    }
    StoreEntry(uint64_t{WriteBankOffset} + (o >> 1), data, PlaneWriteMask & ParityPlanes(o));
}

bool VgaCard::WritePlanar(uint32_t offset, uint8_t value) {
    MemoryChanged = true;
    const uint32_t o = offset & MapMask;
    // The planar entry and planes of the address: with odd/even addressing the cell's entry and
    // the planes of the address's parity, in every write mode.
    const bool oddEven = Sequencer->oddEven;
    const uint64_t entry = uint64_t{WriteBankOffset} + (oddEven ? o >> 1 : o);
    const uint32_t planes = oddEven ? PlaneWriteMask & ParityPlanes(o) : PlaneWriteMask;
    switch (WriteMode) {
        case 0:
            WriteMode0(o, value, oddEven, FastWriteState == 1);
            break;
        case 1:  // The latches, as a read loaded them.
            StoreEntry(entry, Latches, planes);
            break;
        case 2:  // The value's low four bits fill their planes.
            StoreEntry(entry, ApplyLogicalOp(NibbleByteMask[value & 0x0F]), planes);
            break;
        case 3: {
            // The rotated value masks the set/reset colour.
            const uint32_t mask = ByteReplicate[RotateRight(value, RotateCount)] & BitMaskX4;
            uint32_t data = 0;
            switch (LogicalOp) {
                case 0:
                    data = (SetResetX4 & mask) | (Latches & ~mask);
                    break;
                case 1:
                    data = (SetResetX4 | ~mask) & Latches;
                    break;
                case 2:
                    data = (SetResetX4 & mask) | Latches;
                    break;
                case 3:
                    data = (SetResetX4 & mask) ^ Latches;
                    break;
                default:
                    data = SetResetX4 & mask;
                    break;
            }
            StoreEntry(entry, data, planes);
            break;
        }
        default:  // Linear byte write.
            StoreByte(uint64_t{WriteBankOffset} + o, value);
            break;
    }
    return true;
}

// ---- Memory-map handlers ------------------------------------------------------------------------

bool VgaCard::OnWriteOddEven(void* context, uint32_t address, uint32_t size, const void* value) {
    VgaCard* card = CardOf(context);
    card->MemoryChanged = true;
    const auto* bytes = static_cast<const uint8_t*>(value);
    // The general data path: the cache of plain writes covers only the planar mode.
    card->WriteMode0(card->WindowOffset(address), bytes[0], true, false);
    if (size == 2) {
        card->WriteMode0(card->WindowOffset(address + 1), bytes[1], true, false);
    }
    return size <= 2;
}

bool VgaCard::OnWritePlanarMode0(void* context, uint32_t address, uint32_t size,
                                 const void* value) {
    VgaCard* card = CardOf(context);
    card->MemoryChanged = true;
    if (card->FastWriteState == -1) {
        card->FastWriteState = card->RotateCount == 0 && card->EnableSetResetX4 == 0 &&
                                       card->LogicalOp == 0 && card->BitMaskX4 == 0xFFFFFFFFu
                                   ? 1
                                   : 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(value);
    const bool plain = card->FastWriteState == 1;
    card->WriteMode0(card->WindowOffset(address), bytes[0], false, plain);
    if (size == 2) {
        card->WriteMode0(card->WindowOffset(address + 1), bytes[1], false, plain);
    }
    // A wider access is split into bytes by the memory map, which writes the first again.
    return size <= 2;
}

bool VgaCard::OnWriteLatches(void* context, uint32_t address, uint32_t size,
                             const void* /*value*/) {
    VgaCard* card = CardOf(context);
    card->MemoryChanged = true;
    const uint32_t count = size == 1 || size == 2 || size == 4 ? size : 1;
    if (card->Sequencer->oddEven) {
        // A byte reaches its cell's entry and the planes of its parity.
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t o = card->WindowOffset(address + i);
            card->StoreEntry(uint64_t{card->WriteBankOffset} + (o >> 1), card->Latches,
                             card->PlaneWriteMask & ParityPlanes(o));
        }
        return count == size;
    }
    // Planar: the byte's own entry under the map mask.
    for (uint32_t i = 0; i < count; ++i) {
        card->StoreEntry(uint64_t{card->WriteBankOffset} + card->WindowOffset(address + i),
                         card->Latches, card->PlaneWriteMask);
    }
    return count == size;
}

bool VgaCard::OnWriteLinear(void* context, uint32_t address, uint32_t size, const void* value) {
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        return false;
    }
    VgaCard* card = CardOf(context);
    card->MemoryChanged = true;
    const auto* bytes = static_cast<const uint8_t*>(value);
    for (uint32_t i = 0; i < size; ++i) {
        card->StoreByte(uint64_t{card->WriteBankOffset} + card->WindowOffset(address + i),
                        bytes[i]);
    }
    return true;
}

bool VgaCard::ReadLinear(void* context, uint32_t address, uint32_t size, void* value,
                         uint8_t /*peek*/) {
    if (size != 1 && size != 2 && size != 4) {
        return false;
    }
    VgaCard* card = CardOf(context);
    const uint64_t at = uint64_t{card->ReadBankOffset} + card->BankWindowOffset(address);
    if (card->Memory != nullptr && at + size <= card->VideoMemoryBytes) {
        std::memcpy(value, card->Memory + at, size);
        return true;
    }
    // A bank beyond the memory reads all ones.
    auto* bytes = static_cast<uint8_t*>(value);
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] =
            card->LoadByte(uint64_t{card->ReadBankOffset} + card->BankWindowOffset(address + i));
    }
    return true;
}

template <typename OffsetOf>
void VgaCard::StoreRun(uint32_t size, const void* value, OffsetOf offsetOf) {
    const uint64_t at = offsetOf(0);
    if (Memory != nullptr && at + size <= VideoMemoryBytes) {
        std::memcpy(Memory + at, value, size);
        MarkChanged(at, size);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(value);
    for (uint32_t i = 0; i < size; ++i) {
        const uint64_t offset = offsetOf(i);
        StoreByte(offset, bytes[i]);
        MarkChanged(offset, 1);
    }
}

bool VgaCard::WriteLinear(void* context, uint32_t address, uint32_t size, const void* value) {
    VgaCard* card = CardOf(context);
    card->MemoryChanged = true;
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        return false;
    }
    card->StoreRun(size, value, [card, address](uint32_t i) {
        return uint64_t{card->WriteBankOffset} + card->BankWindowOffset(address + i);
    });
    return true;
}

void VgaCard::MarkChanged(uint64_t offset, uint32_t size) {
    if (ChangedKbMap == nullptr || offset >= VideoMemoryBytes) {
        return;
    }
    const uint64_t last = std::min<uint64_t>((offset + size - 1) >> 10, ChangedKbMapSize - 1);
    for (uint64_t k = offset >> 10; k <= last; ++k) {
        ChangedKbMap[k] = 0xFF;
    }
}

bool VgaCard::WriteExtraArea(void* context, uint32_t address, uint32_t size, const void* value) {
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        return false;
    }
    VgaCard* card = CardOf(context);
    const uint64_t at = uint64_t{address} - (uint64_t{card->ExtraAreaFirstPage} << 10);
    card->MemoryChanged = true;
    card->StoreRun(size, value, [at](uint32_t i) { return at + i; });
    return true;
}

// ---- Character set ------------------------------------------------------------------------------

void VgaCard::LoadCharTable8x8(uint32_t /*unused*/) {
    // Plane 2 takes the glyph rows; planes 0, 1 and 3 of those entries (the characters and
    // attributes of a text screen) keep what they hold.
    for (uint32_t glyph = 0; glyph < 256; ++glyph) {
        for (uint32_t row = 0; row < kCgaGlyphHeight; ++row) {
            const uint32_t bits = CgaFont8x8[glyph * kCgaGlyphHeight + row];
            StoreEntry(glyph * kGlyphRows + row, bits << 16, kPlaneTwo);
        }
    }
    MemoryChanged = true;
}

void VgaCard::ClearCharTableRows(uint32_t first) {
    for (uint32_t glyph = 0; glyph < 256; ++glyph) {
        for (uint32_t row = first; row < kGlyphRows; ++row) {
            StoreEntry(glyph * kGlyphRows + row, 0, kPlaneTwo);
        }
    }
    MemoryChanged = true;
}

}  // namespace emu
