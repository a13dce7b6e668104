// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/vbe_state.h"

#include <algorithm>
#include <cstring>

#include "emu/core/memory_map.h"
#include "emu/video/vga/svga_extension.h"
#include "emu/video/vga/vga_card.h"

namespace emu {

namespace {

// Holds the table of VBE modes and the code that describes, sets and draws them. SetMode looks a
// number up, checks the picture against the video memory, then puts the size into VbeState and the
// banks, offsets and flags into the card. RenderScanline later reads those same fields to turn a
// line of video memory into host colours; until a mode has been set, width is 0 and it draws
// nothing. SetBanks also works on the card's bank fields and needs a nonzero BankCount, which
// SetMode supplies.
struct VbeMode {
    uint16_t number;
    uint16_t width;
    uint16_t height;
    uint8_t bits;
};

// In the order of the mode list that the BIOS hands out.
constexpr VbeMode kModes[VbeState::kModeCount] = {
    {0x100, 640, 400, 8},  {0x101, 640, 480, 8},   {0x103, 800, 600, 8},   {0x105, 1024, 768, 8},
    {0x10E, 320, 200, 16}, {0x10F, 320, 200, 24},  {0x111, 640, 480, 16},  {0x112, 640, 480, 24},
    {0x114, 800, 600, 16}, {0x117, 1024, 768, 16}, {0x12E, 320, 240, 16},  {0x12F, 320, 240, 24},
    {0x142, 640, 480, 32}, {0x115, 800, 600, 24},  {0x144, 1024, 768, 32}, {0x140, 320, 200, 32},
    {0x141, 640, 400, 32}, {0x143, 800, 600, 32},  {0x118, 1024, 768, 24}, {0x10D, 320, 200, 15},
    {0x110, 640, 480, 15}, {0x113, 800, 600, 15},  {0x116, 1024, 768, 15}, {0x146, 320, 200, 8},
};

constexpr uint32_t kBankUnitKb = 64;
// A real-mode segment, so the window starts at address A0000h.
constexpr uint16_t kWindowSegment = 0xA000;

constexpr uint32_t kOpaque = 0xFF000000u;

// Host colours of a 15- or 16-bit pixel as the OR of one entry per byte: the fields of the two
// bytes land in disjoint bits of the host colour (green straddles them).
struct ByteTables {
    // Entries of low carry no alpha bits and those of high do, so one OR of the two gives an
    // opaque colour.
    uint32_t low[256];
    uint32_t high[256];
};

template <bool kSixteen>
ByteTables MakeByteTables() {
    ByteTables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t lowWord = b;
        const uint32_t highWord = b << 8;
        auto colour = [](uint32_t v) {
            if (kSixteen) {  // RRRRRGGGGGGBBBBB
                // The 16-bit pixel 07E0h (full green) shows the split: low byte E0h gives 1C00h,
                // high byte 07h gives E000h, and their OR is FC00h. The low bits of each colour
                // stay 0, so white comes out as F8FCF8h.
                return ((v >> 11 & 0x1F) << 19) | ((v >> 5 & 0x3F) << 10) | ((v & 0x1F) << 3);
            }
            // 0RRRRRGGGGGBBBBB
            return ((v >> 10 & 0x1F) << 19) | ((v >> 5 & 0x1F) << 11) | ((v & 0x1F) << 3);
        };
        t.low[b] = colour(lowWord);
        t.high[b] = kOpaque | colour(highWord);
    }
    return t;
}

const ByteTables kFifteenBit = MakeByteTables<false>();
const ByteTables kSixteenBit = MakeByteTables<true>();

// Reads two bytes per pixel, low byte first, so neither the alignment of p nor the host's byte
// order matters. The caller must have checked that 2 * count bytes are readable.
void DrawWords(const uint8_t* p, uint64_t count, const ByteTables& t, uint32_t* row) {
    for (uint64_t i = 0; i < count; ++i, p += 2) {
        row[i] = t.low[p[0]] | t.high[p[1]];
    }
}

// Compares the number exactly, so flag bits must be masked off first where they are to be ignored.
// The result points into the static table and stays valid.
const VbeMode* FindMode(uint32_t number) {
    for (const VbeMode& m : kModes) {
        if (m.number == number) {
            return &m;
        }
    }
    return nullptr;
}

uint32_t BytesOfBits(uint32_t bits) {
    // 15 bits need the middle case, as 15 / 8 would give 1. 24 and 32 bits give 3 and 4.
    return bits <= 8 ? 1 : (bits <= 16 ? 2 : bits / 8);
}

// Whether the card's video memory holds the mode's picture.
bool FitsMemory(VgaCard* card, const VbeMode& m) {
    // With no chip to ask, a mode counts as fitting, so its information block still shows it as
    // supported.
    if (card == nullptr || card->ActiveChip == nullptr) {
        return true;
    }
    // Mode 144h needs 1024 * 768 * 4 = 3145728 bytes, which 4096 KB (4194304 bytes) can hold.
    const uint64_t bytes = uint64_t{m.width} * m.height * BytesOfBits(m.bits);
    return bytes <= uint64_t{card->ActiveChip->GetVideoMemoryKb()} << 10;
}

void Put16(uint8_t* block, uint32_t at, uint32_t value) {
    block[at] = static_cast<uint8_t>(value);
    block[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* block, uint32_t at, uint32_t value) {
    // Low word first, so the block is little-endian whatever the host is.
    Put16(block, at, value);
    Put16(block, at + 2, value >> 16);
}

}  // namespace

uint32_t VbeState::BytesPerPixel(uint32_t number) {
    // The mask drops the linear and keep-memory bits, so 4112h gives 3 just as 112h does. An
    // unlisted number counts as one byte per pixel.
    const VbeMode* m = FindMode(number & 0x3FFF);
    return m != nullptr ? BytesOfBits(m->bits) : 1;
}

bool VbeState::ModeSize(uint32_t number, int32_t* modeWidth, int32_t* modeHeight) {
    const VbeMode* m = FindMode(number);
    if (m == nullptr) {
        return false;
    }
    *modeWidth = m->width;
    *modeHeight = m->height;
    return true;
}

int32_t VbeState::GetModeNumber(int32_t index) const {
    if (index < 0) {
        return enabled ? (mode | (linear ? kLinear : 0)) : -1;
    }
    return index < kModeCount ? kModes[index].number : -1;
}

bool VbeState::GetModeInfo(uint32_t number, uint8_t* block) const {
    // The block must have room for kModeInfoBytes. Clearing it first gives every field not written
    // below a defined 0.
    std::memset(block, 0, kModeInfoBytes);
    // Reserved, always 1.
    block[0x1E] = 1;
    const VbeMode* m = FindMode(number);
    if (m == nullptr) {
        return true;
    }
    const uint32_t bytesPerLine = m->width * BytesOfBits(m->bits);
    const bool packed = m->bits == 8;
    // Supported (when the memory holds the picture), colour, graphics, linear frame buffer
    // available.
    Put16(block, 0x00, FitsMemory(card, *m) ? 0x009B : 0x009A);
    // Only the first window is described; the fields of the second stay 0.
    block[0x02] = 0x07;
    Put16(block, 0x04, kBankUnitKb);
    Put16(block, 0x06, kBankUnitKb);
    Put16(block, 0x08, kWindowSegment);
    Put16(block, 0x10, bytesPerLine);
    Put16(block, 0x12, m->width);
    Put16(block, 0x14, m->height);
    block[0x16] = packed ? 8 : 0;
    block[0x17] = packed ? 16 : 0;
    block[0x18] = 1;
    block[0x19] = m->bits;
    block[0x1A] = 1;
    // The memory model: 4 is packed pixel, 6 is direct colour.
    block[0x1B] = packed ? 4 : 6;
    // Mask sizes and positions of red, green, blue and the reserved byte.
    struct Fields {
        uint8_t bytes[8];
    };
    // Stays all zero for the 8-bit modes, whose pixels are palette indexes without colour fields.
    // For the others the positions match the shifts used in drawing, such as red at bit 10 for
    // 15-bit pixels.
    Fields fields{};
    switch (m->bits) {
        case 15:
            fields = {{5, 10, 5, 5, 5, 0, 0, 0}};
            break;
        case 16:
            fields = {{5, 11, 6, 5, 5, 0, 0, 0}};
            break;
        case 24:
            fields = {{8, 16, 8, 8, 8, 0, 0, 0}};
            break;
        case 32:
            fields = {{8, 16, 8, 8, 8, 0, 8, 24}};
            break;
        default:
            break;
    }
    std::memcpy(block + 0x1F, fields.bytes, sizeof(fields.bytes));
    // The linear frame buffer: the memory map's extra area, 1 KB above the end of RAM.
    uint32_t physBase = 0;
    if (card != nullptr && card->memory != nullptr) {
        const MemoryInterface& map = *card->memory;
        // With the area enabled, MemorySize includes it, so its start is found by subtracting its
        // size.
        physBase = map.ExtraAreaEnabled() ? map.MemorySize() - map.ExtraAreaSize()
                                          : map.MemorySize() + MemoryInterface::kPageSize;
    }
    Put32(block, 0x28, physBase);
    // The linear line length, equal to the banked one at 10h: lines follow each other without
    // padding, as RenderScanline assumes.
    Put16(block, 0x32, bytesPerLine);
    return true;
}

bool VbeState::SetMode(int32_t number) {
    linear = false;
    // Drops the two flag bits but keeps bits 16-19, so 10101h is not taken for 101h, and -1
    // becomes F3FFFh, which no entry has.
    const VbeMode* m = FindMode(static_cast<uint32_t>(number) & 0xF3FFFu);
    if (m == nullptr) {
        if (!enabled) {
            return false;
        }
        // Leaving VBE: the whole picture counts as changed.
        card->MarkAllMemoryChanged();
        card->DisplayViewOffset = 0;
        card->ReadBankOffset = 0;
        card->WriteBankOffset = 0;
        card->WriteBank = 0;
        card->ReadBank = 0;
        // Cleared before the calls below, so the card selects its handlers and size with VBE
        // already off.
        enabled = false;
        card->MemoryChanged = true;
        card->SelectMemoryHandlers();
        card->UpdateDisplaySize();
        return false;
    }
    // A picture larger than the memory cannot be set; the current mode stays.
    if (!FitsMemory(card, *m)) {
        return false;
    }
    width = m->width;
    height = m->height;
    const uint32_t memoryKb = card->ActiveChip->GetVideoMemoryKb();
    // 4096 KB gives 64 banks. This count is the base of the limit in SetBanks.
    card->BankCount = static_cast<uint16_t>(memoryKb / kBankUnitKb);
    card->MarkAllMemoryChanged();
    enabled = true;
    card->MemoryChanged = true;
    card->WriteBank = 0;
    card->ReadBank = 0;
    card->DisplayViewOffset = 0;
    card->ReadBankOffset = 0;
    card->WriteBankOffset = 0;
    if ((number & kKeepMemory) == 0 && card->Memory != nullptr) {
        // The smaller of the chip's memory and the buffer's size, so the clearing cannot run past
        // the buffer.
        const uint64_t bytes = std::min<uint64_t>(uint64_t{memoryKb} << 10, card->VideoMemoryBytes);
        std::memset(card->Memory, 0, static_cast<size_t>(bytes));
    }
    mode = static_cast<uint16_t>(number & 0x3FFF);
    linear = (number & kLinear) != 0;
    // Comes after size, mode and the linear flag are set, so the card chooses from the complete
    // new state.
    card->SelectMemoryHandlers();
    card->UpdateDisplaySize();
    return true;
}

bool VbeState::SetBanks(int32_t readBank, int32_t writeBank, int32_t granularityKb) {
    if (card->BankCount == 0 || granularityKb < 1 || granularityKb > 64) {
        return false;
    }
    // Bank numbers count in units of the granularity. At 4 KB there are 16 per 64 KB, so 64 banks
    // give a limit of 1024. The division rounds down: 48 KB counts like 64 KB.
    const int32_t perUnit = 64 / granularityKb;
    const int32_t limit = card->BankCount * perUnit;
    // Both numbers are tested before either is used, so one bad bank leaves both windows in place.
    // Negative numbers pass and are skipped below.
    if ((readBank != 0 && readBank >= limit) || (writeBank != 0 && writeBank >= limit)) {
        return false;
    }
    // With a card granularity of 64 KB and 16 units the step is 4 KB, so bank 5 starts at byte
    // 20480.
    const uint32_t stepKb = card->BankGranularityKb / static_cast<uint32_t>(perUnit);
    if (readBank >= 0) {
        card->ReadBankOffset = stepKb * static_cast<uint32_t>(readBank) << 10;
        card->ReadBank = static_cast<uint16_t>(readBank);
    }
    if (writeBank >= 0) {
        card->WriteBankOffset = stepKb * static_cast<uint32_t>(writeBank) << 10;
        card->WriteBank = static_cast<uint16_t>(writeBank);
    }
    return true;
}

uint32_t VbeState::GetBank() const {
    // Counted in the granularity of the last SetBanks call, not always in 64 KB.
    return enabled ? card->ReadBank : 0;
}

bool VbeState::LineChanged(uint64_t start, uint64_t bytes) {
    uint8_t* map = card->ChangedKbMap.get();
    const uint64_t n = card->ChangedKbMapSize;
    if (map == nullptr || n == 0) {
        return true;
    }
    // Only a linear frame buffer keeps the map per KB; otherwise its last entry, which nothing
    // clears, stands for the whole memory.
    uint64_t first = n - 1;
    uint64_t last = n - 1;
    if (card->LinearWindowState) {
        first = start >> 10;
        last = (start + bytes) >> 10;
        if (last >= n) {
            last = n - 1;
            first = std::min(first, last);
        }
    }
    // A line within one KB leaves its entry marked, because the lines after it may share that KB.
    if (first >= last) {
        return map[first] != 0;
    }
    bool any = false;
    for (uint64_t k = first; k < last; ++k) {
        // The loop does not stop at the first hit, since each entry it passes has to be cleared.
        any |= map[k] != 0;
        map[k] = 0;
    }
    // The last entry may hold the start of the next line: it stays marked.
    return any || map[last] != 0;
}

bool VbeState::RenderScanline(int32_t line, int32_t /*x*/, int32_t /*count*/, uint32_t* row,
                              uint8_t /*flag*/) {
    if (row == nullptr || line < 0 || width <= 0 || card->Memory == nullptr) {
        return true;
    }
    const uint32_t b = BytesPerPixel(mode);
    const auto w = static_cast<uint64_t>(width);
    const uint64_t start = card->DisplayViewOffset + static_cast<uint64_t>(line) * w * b;
    if (!LineChanged(start, w * b)) {
        return true;
    }
    // The 8-bit path reads whole groups of four pixels.
    const uint64_t bytes = b == 1 ? (w / 4) * 4 : w * b;
    if (start + bytes > card->VideoMemoryBytes) {
        return true;
    }
    const uint8_t* p = card->Memory + start;
    const uint32_t* palette = card->ShownColors;
    // 15-bit and 16-bit pixels both take two bytes, so the byte count cannot tell them apart and
    // the 15-bit modes are picked by number. A new 15-bit entry in kModes needs a case here too.
    switch (mode) {
        case 0x10D:
        case 0x110:
        case 0x113:
        case 0x116:
            DrawWords(p, w, kFifteenBit, row);
            return true;
        default:
            break;
    }
    switch (b) {
        case 1:
            // Palette colours are passed on unchanged, without the opaque bits that the
            // direct-colour paths add.
            for (uint64_t i = 0; i + 4 <= w; i += 4, p += 4) {
                row[i] = palette[p[0]];
                row[i + 1] = palette[p[1]];
                row[i + 2] = palette[p[2]];
                row[i + 3] = palette[p[3]];
            }
            break;
        case 2:
            DrawWords(p, w, kSixteenBit, row);
            break;
        default:  // Blue, green, red (and an ignored fourth byte).
            // The step is 3 or 4 bytes, so one loop serves both 24-bit and 32-bit modes.
            for (uint64_t i = 0; i < w; ++i, p += b) {
                row[i] = kOpaque | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            }
            break;
    }
    return true;
}

}  // namespace emu
