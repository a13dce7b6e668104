// SPDX-License-Identifier: GPL-2.0-or-later
// INT 10h of the emulated BIOS: the dispatcher and the services that set and report the display
// state (mode, cursor, active page, palette, pixels, state). The card is programmed only through
// its ports and its memory reached only through the adapter's video-byte accessors; the display
// state lives in the BIOS data area, read back on every call, so a guest that edits those fields
// changes what the services do, within what the adapter has: the columns are clipped to the
// widest screen of the adapters and the VGA's modes count only on a VGA, so that one call never
// works on more than a screen (ScreenState). With video type 2 the mode set and the functions
// from AH 10h on are the VGA BIOS's (bios_vga.cpp); with the CGA those functions are accepted
// and do nothing.
#include <algorithm>
#include <cstdint>

#include "emu/core/port_map.h"
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_video_ports.h"
#include "emu/machines/bios_x86.h"
#include "emu/video/cga_card.h"
#include "emu/video/display_adapter.h"

namespace emu {

using namespace bios;

namespace {

enum class Needs : uint8_t { kNothing, kComposite, kTandy };

struct VideoMode {
    uint16_t columns;
    uint16_t pageSize;
    uint8_t modeRegister;
    uint8_t colourRegister;
    uint8_t crtcGroup;
    Needs needs;
    uint8_t fill;
};

// Modes 00h-0Ah. Modes 00h-06h take the IBM BIOS's register values: the text modes with blink on
// (attribute bit 7 blinks), colour 30h (black border and background, the intense cyan, magenta
// and white palette) and 3Fh in 640x200, whose foreground the colour register's bits 3-0 give.
constexpr VideoMode kModes[] = {
    {40, 0x0800, 0x2C, 0x30, 0, Needs::kNothing, 0x07},
    {40, 0x0800, 0x28, 0x30, 0, Needs::kNothing, 0x07},
    {80, 0x1000, 0x2D, 0x30, 1, Needs::kNothing, 0x07},
    {80, 0x1000, 0x29, 0x30, 1, Needs::kNothing, 0x07},
    {40, 0x4000, 0x2A, 0x30, 2, Needs::kNothing, 0x00},
    {40, 0x4000, 0x2E, 0x30, 2, Needs::kNothing, 0x00},
    {80, 0x4000, 0x1E, 0x3F, 2, Needs::kNothing, 0x00},
    {20, 0x4000, 0x1A, 0x00, 2, Needs::kComposite, 0x00},
    {20, 0x4000, 0x9A, 0x80, 2, Needs::kTandy, 0x00},
    {40, 0x8000, 0x8E, 0x80, 2, Needs::kTandy, 0x00},
    {80, 0x8000, 0x9E, 0xA0, 2, Needs::kTandy, 0x00},
};
constexpr uint32_t kModeCount = sizeof(kModes) / sizeof(kModes[0]);

// Video memory that one page may not exceed: the CGA's 16 KB; on the VGA the window of the mode's
// memory map, 64 KB at A0000h for modes 0Dh and above, 32 KB at B0000h or B8000h below, beyond
// which the page offset (a word in the data area) and the display start would wrap.
constexpr int32_t kCgaPageLimit = 0x4000;
constexpr int32_t VgaPageLimit(uint8_t mode) {
    return mode >= 0x0D ? 0x10000 : 0x8000;
}
// Every mode's picture, also the VGA's, counts 200 pixel rows here.
constexpr uint32_t kPixelRows = 200;

}  // namespace

bool BiosX86::HandleInt10(uint32_t /*vector*/, X86CpuBase* c) {
    if (displayAdapter == nullptr || c == nullptr) {
        return false;
    }
    switch (c->AH()) {
        case 0x00:
            return SetVideoMode(c);
        case 0x01:
            return SetCursorShape(c);
        case 0x02:
            return SetCursorPosition(Bh(c), Dh(c), Dl(c));
        case 0x03:
            return GetCursor(c);
        case 0x04:
            // No light pen: never triggered.
            SetAh(c, 0x00);
            return true;
        case 0x05:
            return SetActivePage(c);
        case 0x06:
        case 0x07:
            return ScrollService(c);
        case 0x08:
            return ReadCharacterService(c);
        case 0x09:
            return WriteCharacterService(c, true);
        case 0x0A:
            return WriteCharacterService(c, false);
        case 0x0B:
            return SetPalette(c);
        case 0x0C: {
            const uint8_t page = Peek8(c, kActivePage);
            return page <= 7 && WritePixel(page, c->CX(), c->DX(), c->AL());
        }
        case 0x0D: {
            const uint8_t page = Peek8(c, kActivePage);
            uint32_t colour = 0;
            if (page > 7 || !ReadPixel(page, c->CX(), c->DX(), &colour)) {
                return false;
            }
            SetAl(c, static_cast<uint8_t>(colour));
            return true;
        }
        case 0x0E:
            return Teletype(c);
        case 0x0F:
            // The VGA BIOS adds bit 7 when the last mode set kept video memory (0040:0087).
            SetAl(c, static_cast<uint8_t>(Peek8(c, kVideoMode) |
                                          (videoType == kVideoVga ? Peek8(c, kVideoControl) & kMemoryKept : 0)));
            SetAh(c, static_cast<uint8_t>(Peek16(c, kColumns)));
            X86CpuBase::SetHigh8(c->EBX, Peek8(c, kActivePage));
            return true;
        default:
            // The VGA functions; a CGA has none of them.
            return videoType == kVideoVga ? HandleVgaInt10(c) : true;
    }
}

bool BiosX86::SetVideoMode(X86CpuBase* c) {
    if (videoType == kVideoVga) {
        return SetVgaMode(c);
    }
    const uint8_t request = c->AL();
    const uint32_t mode = request & 0x7Fu;
    if (mode >= kModeCount) {
        return false;
    }
    const VideoMode& row = kModes[mode];
    bool composite = false;
    bool tandy = false;
    if (auto* cga = dynamic_cast<CgaCard*>(displayAdapter)) {
        composite = cga->CompositeExt;
        tandy = cga->TandyExt;
    }
    // CRTC registers 0-15 from the video parameter table that INT 1Dh points at.
    const uint32_t table = uint32_t{Peek16(c, 0x76)} * 16 + Peek16(c, 0x74) + row.crtcGroup * 16u;
    for (uint32_t i = 0; i < 16; ++i) {
        ports->WriteByte(kCrtcIndex, static_cast<uint8_t>(i));
        ports->WriteByte(kCrtcData, Peek8(c, table + i));
    }
    if ((row.needs == Needs::kComposite && !composite) || (row.needs == Needs::kTandy && !tandy)) {
        return false;
    }
    ports->WriteByte(kColourPort, row.colourRegister);
    ports->WriteByte(kModePort, row.modeRegister);
    ports->WriteByte(kLightPenClear, 0x00);

    StoreModeFields(c, static_cast<uint8_t>(mode), row.modeRegister, row.colourRegister,
                    row.columns, row.pageSize);

    // Bit 7 keeps video memory. Otherwise the whole 16 KB (a 32 KB mode's page: all of it) is
    // cleared, as the IBM BIOS clears it, so that every page starts empty: text cells to blanks
    // (20h) in the mode's attribute, graphics to pixels of colour 0.
    if ((request & 0x80) == 0) {
        const uint8_t blank = mode < 4 ? 0x20 : 0x00;
        const uint32_t cleared = std::max<uint32_t>(row.pageSize, kCgaPageLimit);
        // Plain card memory is cleared as one run and the frame invalidated once.
        if (uint8_t* run = displayAdapter->PlainVideoBytes(kCgaMemory, cleared)) {
            for (uint32_t i = 0; i < cleared; i += 2) {
                run[i] = blank;
                run[i + 1] = row.fill;
            }
            displayAdapter->InvalidateFrame();
        } else {
            for (uint32_t a = kCgaMemory; a < kCgaMemory + cleared; a += 2) {
                displayAdapter->WriteVideoByte(a, blank);
                displayAdapter->WriteVideoByte(a + 1, row.fill);
            }
        }
    }
    return true;
}

void BiosX86::StoreModeFields(X86CpuBase* c, uint8_t mode, uint8_t modeRegister,
                              uint8_t colourRegister, uint16_t columns, uint16_t pageSize) {
    Poke8(c, kModeRegister, modeRegister);
    Poke8(c, kColourRegister, colourRegister);
    Poke8(c, kVideoMode, mode);
    Poke16(c, kColumns, columns);
    Poke16(c, kPageSize, pageSize);
    Poke16(c, kCrtcPort, kCrtcIndex);
    Poke16(c, kPageStart, 0);
    Poke8(c, kActivePage, 0);
    // Every page's cursor goes home: a place kept from the mode before may lie beyond this one's
    // columns.
    for (uint32_t page = 0; page < 8; ++page) {
        Poke16(c, kCursorPositions + page * 2, 0);
    }
    Poke8(c, kCursorStart, 0x06);
    Poke8(c, kCursorEnd, 0x07);
}

bool BiosX86::SetCursorShape(X86CpuBase* c) {
    // CH bits 6-5 go to the 6845 with the start row, as the IBM BIOS writes them: 01 (CX=2000h)
    // hides the cursor.
    const uint8_t start = Ch(c) & 0x7F;
    const uint8_t end = Cl(c) & 0x1F;
    Poke8(c, kCursorStart, start);
    Poke8(c, kCursorEnd, end);
    WriteCursorShape(start, end);
    return true;
}

void BiosX86::WriteCursorShape(uint8_t start, uint8_t end) {
    const uint32_t height = Peek8(cpu, kCharacterHeight);
    const bool emulated = videoType == kVideoVga && (Peek8(cpu, kVideoControl) & kNoCursorEmulation) == 0;
    if (emulated && height > 8 && start < 8 && end < 8) {
        // A two-line cursor keeps its two lines at the cell's bottom; other shapes scale.
        const uint32_t scaledStart =
            end == start + 1 ? (end + 1u) * height / 8 - 2 : (start + 1u) * height / 8 - 1;
        start = static_cast<uint8_t>(scaledStart);
        end = static_cast<uint8_t>((end + 1u) * height / 8 - 1);
    }
    const uint32_t port = Peek16(cpu, kCrtcPort);
    ports->WriteByte(port, 0x0A);
    ports->WriteByte(port + 1, start);
    ports->WriteByte(port, 0x0B);
    ports->WriteByte(port + 1, end);
}

bool BiosX86::SetCursorPosition(uint32_t page, uint32_t row, uint32_t column) {
    if (page > 7) {
        return false;
    }
    Poke16(cpu, kCursorPositions + page * 2,
           static_cast<uint16_t>(((row & 0xFF) << 8) | (column & 0xFF)));
    if (page == Peek8(cpu, kActivePage)) {
        // The hardware cursor counts character cells from the start of video memory.
        const uint32_t cell = page * Peek16(cpu, kPageSize) / 2 + row * ScreenColumns() + column;
        const uint32_t port = Peek16(cpu, kCrtcPort);
        ports->WriteByte(port, 0x0E);
        ports->WriteByte(port + 1, static_cast<uint8_t>(cell >> 8));
        ports->WriteByte(port, 0x0F);
        ports->WriteByte(port + 1, static_cast<uint8_t>(cell));
    }
    return true;
}

bool BiosX86::GetCursor(X86CpuBase* c) {
    const uint8_t page = Bh(c);
    if (page > 7) {
        return false;
    }
    const uint16_t position = Peek16(c, kCursorPositions + page * 2u);
    X86CpuBase::SetLow16(c->EDX, position);
    X86CpuBase::SetLow8(c->ECX, Peek8(c, kCursorEnd));
    X86CpuBase::SetHigh8(c->ECX, Peek8(c, kCursorStart));
    return true;
}

bool BiosX86::SetActivePage(X86CpuBase* c) {
    const uint8_t page = c->AL();
    if (page > 7) {
        return false;
    }
    const int32_t size = Peek16(c, kPageSize);
    const int32_t start = page * size;
    const int32_t limit =
        videoType == kVideoVga ? VgaPageLimit(Peek8(c, kVideoMode)) : kCgaPageLimit;
    if (start > limit - size) {
        return false;
    }
    Poke8(c, kActivePage, page);
    Poke16(c, kPageStart, static_cast<uint16_t>(start));
    // The display start in character cells (words), or in bytes of a plane where the VGA's CRT
    // controller counts bytes (byte mode) and the pixel services draw at that offset: the planar
    // modes and 640x200 in two colours, whose pixels lie in plane 0 alone.
    const uint8_t mode = Peek8(c, kVideoMode);
    const bool bytes = videoType == kVideoVga && (mode == 0x06 || mode == 0x0D || mode == 0x0E ||
                                                  mode == 0x10 || mode == 0x12);
    const uint32_t cells = static_cast<uint32_t>(start) / (bytes ? 1 : 2);
    const uint32_t port = Peek16(c, kCrtcPort);
    ports->WriteByte(port, 0x0C);
    ports->WriteByte(port + 1, static_cast<uint8_t>(cells >> 8));
    ports->WriteByte(port, 0x0D);
    ports->WriteByte(port + 1, static_cast<uint8_t>(cells));
    const uint16_t position = Peek16(c, kCursorPositions + page * 2u);
    return SetCursorPosition(page, position >> 8, position & 0xFF);
}

bool BiosX86::SetPalette(X86CpuBase* c) {
    uint8_t value = Peek8(c, kColourRegister);
    switch (Bh(c)) {
        case 0x00:  // background and border colour
            value = static_cast<uint8_t>((value & 0xE0) | (Bl(c) & 0x1F));
            break;
        case 0x01:  // palette select
            value = static_cast<uint8_t>((value & 0xDF) | ((Bl(c) & 1) << 5));
            break;
        default:
            return false;
    }
    Poke8(c, kColourRegister, value);
    ports->WriteByte(kColourPort, value);
    return true;
}

bool BiosX86::IsTextMode() {
    uint8_t mode = 0;
    return !cpu->ReadLinearByte(kVideoMode, &mode, false) || IsTextMode(mode);
}

bool BiosX86::IsTextMode(uint8_t mode) const {
    // On a CGA mode 07h is the composite card's graphics.
    return mode < 4 || (mode == 0x07 && videoType == kVideoVga);
}

uint32_t BiosX86::TextMemory() {
    uint8_t mode = 0;
    const bool mono =
        cpu->ReadLinearByte(kVideoMode, &mode, false) && mode == 0x07 && videoType == kVideoVga;
    return mono ? kMonoMemory : kCgaMemory;
}

BiosX86::ScreenState BiosX86::ReadScreenState() {
    ScreenState screen;
    if (!cpu->ReadLinearByte(kVideoMode, &screen.mode, false)) {
        screen.mode = 0;
    }
    screen.graphics = !IsTextMode(screen.mode);
    screen.columns = ScreenColumns();
    screen.pageStart = Peek16(cpu, kPageStart);
    return screen;
}

uint32_t BiosX86::ScreenColumns() {
    return std::min<uint32_t>(Peek16(cpu, kColumns), kMaxColumns);
}

// The pixel services work on the active page's offset; the page argument is not used.
bool BiosX86::WritePixel(uint32_t /*page*/, uint32_t x, uint32_t y, uint32_t colour) {
    return PutPixel(ReadScreenState(), x, y, colour);
}

bool BiosX86::ReadPixel(uint32_t /*page*/, uint32_t x, uint32_t y, uint32_t* colour) {
    return GetPixel(ReadScreenState(), x, y, colour);
}

bool BiosX86::PutPixel(const ScreenState& screen, uint32_t x, uint32_t y, uint32_t colour) {
    const uint32_t width = screen.columns * 8;
    if (!screen.graphics || x >= width || y >= kPixelRows) {
        return false;
    }
    const uint32_t base = screen.pageStart;
    const bool exclusive = (colour & 0x80) != 0;
    uint32_t address = 0;
    uint32_t mask = 0;
    uint32_t bits = 0;
    switch (screen.mode) {
        case 0x04:
        case 0x05: {
            const uint32_t shift = (3 - (x & 3)) * 2;
            address = kCgaMemory + base + ((y & 1) ? 0x2000 : 0) + (y >> 1) * (width / 4) + x / 4;
            mask = 3u << shift;
            bits = (colour & 3) << shift;
            break;
        }
        case 0x06: {
            const uint32_t shift = 7 - (x & 7);
            address = kCgaMemory + base + ((y & 1) ? 0x2000 : 0) + (y >> 1) * (width / 8) + x / 8;
            mask = 1u << shift;
            bits = (colour & 1) << shift;
            break;
        }
        case 0x0D:
        case 0x0E:
        case 0x10:
        case 0x12:
            if (videoType != kVideoVga) {
                return false;
            }
            // Planar: write mode 2, replace, one bit of the mask; the read loads the latches.
            address = kVgaMemory + base + (width / 8) * y + x / 8;
            ports->WriteByte(kGraphicsIndex, 0x05);
            ports->WriteByte(kGraphicsData, 0x02);
            ports->WriteByte(kGraphicsIndex, 0x03);
            ports->WriteByte(kGraphicsData, 0x00);
            ports->WriteByte(kGraphicsIndex, 0x08);
            ports->WriteByte(kGraphicsData, static_cast<uint8_t>(1u << (7 - (x & 7))));
            displayAdapter->ReadVideoByte(address, 0);
            displayAdapter->WriteVideoByte(address, static_cast<uint8_t>(colour));
            return true;
        case 0x13:
            if (videoType != kVideoVga) {
                return false;
            }
            displayAdapter->WriteVideoByte(kVgaMemory + base + x + width * y,
                                           static_cast<uint8_t>(colour));
            return true;
        default:
            return false;
    }
    const uint8_t old = static_cast<uint8_t>(displayAdapter->ReadVideoByte(address, 0));
    const uint8_t value = static_cast<uint8_t>(exclusive ? old ^ bits : (old & ~mask) | bits);
    displayAdapter->WriteVideoByte(address, value);
    return true;
}

bool BiosX86::GetPixel(const ScreenState& screen, uint32_t x, uint32_t y, uint32_t* colour) {
    const uint32_t width = screen.columns * 8;
    if (!screen.graphics || x >= width || y >= kPixelRows) {
        return false;
    }
    const uint32_t base = screen.pageStart;
    const uint32_t odd = (y & 1) ? 0x2000 : 0;
    switch (screen.mode) {
        case 0x04:
        case 0x05: {
            const uint32_t address = kCgaMemory + base + odd + (y >> 1) * (width / 4) + x / 4;
            *colour = (displayAdapter->ReadVideoByte(address, 0) >> ((3 - (x & 3)) * 2)) & 3;
            return true;
        }
        case 0x06: {
            const uint32_t address = kCgaMemory + base + odd + (y >> 1) * (width / 8) + x / 8;
            *colour = (displayAdapter->ReadVideoByte(address, 0) >> (7 - (x & 7))) & 1;
            return true;
        }
        case 0x13:
            if (videoType != kVideoVga) {
                return false;
            }
            *colour = displayAdapter->ReadVideoByte(kVgaMemory + base + x + width * y, 0) & 0xFF;
            return true;
        default:
            return false;
    }
}

}  // namespace emu
