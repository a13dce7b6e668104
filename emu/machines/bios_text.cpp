// SPDX-License-Identifier: GPL-2.0-or-later
// INT 10h character services: scroll up and down, read and write characters, teletype. Text modes
// work on the cells at B8000h, B0000h in the VGA's monochrome mode 07h; graphics modes draw the
// BIOS's 8x8 font as the pixel services draw it (the CGA's modes and the VGA's planar ones a byte
// of pixels at a time). Attributes are stored as the caller gives them: bit 7 is blink or a bright
// background, as the adapter's mode register chooses, not the BIOS. The freed cells of a scroll
// are blanks (20h), as the IBM BIOS fills them, so that reading the screen back gives spaces;
// text cells are not clipped to the page: an address beyond the page simply runs on in video
// memory, as the IBM BIOS's does. The columns and the mode come from the BIOS data area clipped
// to what the adapter has (ScreenState), and a call writes no more cells than the adapter's
// memory holds, so no value there makes one call outlast a screen.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "emu/core/port_map.h"
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_video_ports.h"
#include "emu/machines/bios_x86.h"
#include "emu/video/display_adapter.h"

namespace emu {

using namespace bios;

namespace {

constexpr int32_t kScreenRows = 25;
constexpr int32_t kPixelRows = 200;
// The character of a cleared text cell.
constexpr uint8_t kBlank = 0x20;

// The cells of the span after which the adapter's addressing wraps onto the same bytes again
// (it takes the address modulo AddressMask + 1): a run of cells is clipped to it.
int64_t CellsBeforeWrap(const DisplayAdapter* adapter) {
    const uint64_t span = uint64_t{adapter->AddressMask} + 1;
    return (span & (span - 1)) == 0 ? static_cast<int64_t>(span / 2) : INT64_MAX;
}

// The CGA's packed pixels: 4 per byte in modes 04h and 05h, 8 in mode 06h. The scroll and the
// glyphs work on them byte by byte, which gives what the pixel rules give since their pixels come
// in whole bytes (8 to a character column): but only on the CGA (a VGA's writes depend on its
// graphics controller) and where its memory wraps no sooner than 16 KB, so that no byte of a row
// is also a byte of the row it moves to. 0 otherwise, and for every other mode.
uint32_t PackedPixelsPerByte(const BiosX86::ScreenState& screen, int32_t videoType,
                             const DisplayAdapter* adapter) {
    if (!screen.graphics || videoType != BiosX86::kVideoCga || adapter->AddressMask < 0x3FFF) {
        return 0;
    }
    return screen.mode == 0x04 || screen.mode == 0x05 ? 4 : screen.mode == 0x06 ? 8 : 0;
}

// The byte that holds pixel x of row y, as the pixel services place it.
uint32_t PackedByte(const BiosX86::ScreenState& screen, uint32_t perByte, uint32_t x, uint32_t y) {
    return kCgaMemory + screen.pageStart + ((y & 1) ? 0x2000 : 0) +
           (y >> 1) * (screen.columns * 8 / perByte) + x / perByte;
}

// The VGA's planar modes: 8 pixels to a byte of each plane, which the pixel service writes in
// write mode 2 with a one-bit mask. The scroll's fill and the glyphs write a byte's pixels of one
// colour at once under a mask of those pixels, which gives the same planes (their pixels come in
// whole bytes, 8 to a character column).
bool IsPlanar(const BiosX86::ScreenState& screen, int32_t videoType) {
    return screen.graphics && videoType == BiosX86::kVideoVga &&
           (screen.mode == 0x0D || screen.mode == 0x0E || screen.mode == 0x10 ||
            screen.mode == 0x12);
}

// The byte of every plane that holds pixel x of row y, as the pixel service places it.
uint32_t PlanarByte(const BiosX86::ScreenState& screen, uint32_t x, uint32_t y) {
    return kVgaMemory + screen.pageStart + screen.columns * y + x / 8;
}

// The graphics controller's logical operation on the latches: replace, or XOR.
constexpr uint8_t kPlanarReplace = 0x00;
constexpr uint8_t kPlanarXor = 0x18;

void PlanarFunction(PortInterface* ports, uint8_t function) {
    ports->WriteByte(kGraphicsIndex, 0x03);
    ports->WriteByte(kGraphicsData, function);
}

// Write mode 2 with the replace function, as the pixel service sets it, and the bit mask.
void PlanarWriteMode(PortInterface* ports, uint8_t mask) {
    ports->WriteByte(kGraphicsIndex, 0x05);
    ports->WriteByte(kGraphicsData, 0x02);
    PlanarFunction(ports, kPlanarReplace);
    ports->WriteByte(kGraphicsIndex, 0x08);
    ports->WriteByte(kGraphicsData, mask);
}

// The pixels of mask at address in colour (write mode 2 set): the read loads the latches that
// keep the others.
void PlanarWrite(PortInterface* ports, DisplayAdapter* adapter, uint32_t address, uint8_t mask,
                 uint8_t colour) {
    if (mask == 0) {
        return;
    }
    ports->WriteByte(kGraphicsIndex, 0x08);
    ports->WriteByte(kGraphicsData, mask);
    adapter->ReadVideoByte(address, 0);
    adapter->WriteVideoByte(address, colour);
}

// The bit mask that the pixel service leaves: that of the last pixel of a character column.
void PlanarLastPixelMask(PortInterface* ports) {
    ports->WriteByte(kGraphicsIndex, 0x08);
    ports->WriteByte(kGraphicsData, 0x01);
}

// A byte of pixels all in the colour's low bits.
uint8_t Replicated(uint32_t perByte, uint32_t colour) {
    if (perByte == 4) {
        return static_cast<uint8_t>((colour & 3) * 0x55);
    }
    return (colour & 1) ? 0xFF : 0x00;
}

// A byte of 4 pixel pairs (perByte 4, from the glyph's bits 7-4, or 3-0 when low) or 8 pixels
// (from all its bits): foreground for a set bit, background for a clear one.
uint8_t GlyphByte(uint32_t perByte, uint8_t bits, bool low, uint8_t foreground,
                  uint8_t background) {
    if (perByte == 8) {
        return static_cast<uint8_t>((bits & Replicated(8, foreground)) |
                                    (~bits & Replicated(8, background)));
    }
    uint32_t value = 0;
    for (int32_t pixel = 0; pixel < 4; ++pixel) {
        const bool set = (bits & (0x80 >> (pixel + (low ? 4 : 0)))) != 0;
        value |= ((set ? foreground : background) & 3u) << ((3 - pixel) * 2);
    }
    return static_cast<uint8_t>(value);
}

// The glyph of a character: 00h-7Fh in the ROM, 80h-FFh where INT 1Fh points.
uint32_t GlyphAddress(X86CpuBase* cpu, uint8_t character) {
    if (character < 0x80) {
        return kRomFont + character * 8u;
    }
    const uint32_t table = uint32_t{Peek16(cpu, 0x7E)} * 16 + Peek16(cpu, 0x7C);
    return table + (character - 0x80u) * 8u;
}

// Copies length bytes of the card's memory from one run to another as its byte access would,
// where the card hands out both as plain memory and they do not overlap; false (nothing copied)
// otherwise. The caller invalidates the frame.
bool MovePlainRun(DisplayAdapter* adapter, uint32_t from, uint32_t to, uint32_t length) {
    const uint8_t* source = adapter->PlainVideoBytes(from, length);
    uint8_t* target = adapter->PlainVideoBytes(to, length);
    // Overlapping runs (a page wrapped onto itself) keep the byte access's order.
    if (source == nullptr || target == nullptr ||
        (source < target + length && target < source + length)) {
        return false;
    }
    std::memcpy(target, source, length);
    return true;
}

}  // namespace

uint32_t BiosX86::TextCellAddress(uint32_t page, int32_t row, int32_t column) {
    const int32_t cell = row * static_cast<int32_t>(ScreenColumns()) + column;
    return TextMemory() + page * Peek16(cpu, kPageSize) + static_cast<uint32_t>(cell * 2);
}

bool BiosX86::WriteTextCell(uint32_t page, int32_t row, int32_t column, uint8_t character,
                            int32_t attribute) {
    const uint32_t address = TextCellAddress(page, row, column);
    displayAdapter->WriteVideoByte(address, character);
    if (attribute >= 0) {
        displayAdapter->WriteVideoByte(address + 1, static_cast<uint8_t>(attribute));
    }
    return true;
}

bool BiosX86::ReadTextCell(uint32_t page, int32_t row, int32_t column, uint8_t* character,
                           uint32_t* attribute) {
    const uint32_t address = TextCellAddress(page, row, column);
    *character = static_cast<uint8_t>(displayAdapter->ReadVideoByte(address, 0));
    *attribute = displayAdapter->ReadVideoByte(address + 1, 0) & 0xFF;
    return true;
}

bool BiosX86::WriteTextCells(uint32_t page, int32_t row, int32_t column, uint8_t character,
                             int32_t attribute, int32_t count) {
    uint32_t address = TextCellAddress(page, row, column);
    // More cells would write the bytes of the first ones again with the same values.
    const int64_t cells = std::min<int64_t>(count, CellsBeforeWrap(displayAdapter));
    for (int64_t i = 0; i < cells; ++i, address += 2) {
        displayAdapter->WriteVideoByte(address, character);
        if (attribute >= 0) {
            displayAdapter->WriteVideoByte(address + 1, static_cast<uint8_t>(attribute));
        }
    }
    return true;
}

bool BiosX86::ScrollTextWindow(uint32_t page, TextWindow window, int32_t lines,
                               uint8_t fillCharacter, int32_t fillAttribute) {
    const auto columns = static_cast<int32_t>(ScreenColumns());
    if (window.right < window.left) {
        std::swap(window.left, window.right);
    }
    if (window.bottom < window.top) {
        std::swap(window.top, window.bottom);
    }
    if (window.right < 0 || window.bottom < 0 || window.left >= columns ||
        window.top >= kScreenRows) {
        return false;
    }
    const int32_t left = window.left < 0 ? 0 : window.left;
    const int32_t right = window.right >= columns ? columns - 1 : window.right;
    const int32_t top = window.top < 0 ? 0 : window.top;
    const int32_t bottom = window.bottom > kScreenRows - 1 ? kScreenRows - 1 : window.bottom;

    // The cells as ReadTextCell and WriteTextCell address them, with the data area read once.
    const uint32_t pageBase = TextMemory() + page * Peek16(cpu, kPageSize);
    auto cell = [&](int32_t row, int32_t column) {
        return pageBase + static_cast<uint32_t>((row * columns + column) * 2);
    };
    // Where the card's memory is plain, a row moves and fills as one run and the frame is
    // invalidated once at the end: the same bytes as the byte access, at a fraction of its cost
    // (a screen scrolled by every line of a long listing).
    const auto rowBytes = static_cast<uint32_t>((right - left + 1) * 2);
    bool plainWritten = false;
    auto moveRun = [&](int32_t row, int32_t target) {
        if (!MovePlainRun(displayAdapter, cell(row, left), cell(target, left), rowBytes)) {
            return false;
        }
        plainWritten = true;
        return true;
    };
    auto fillRun = [&](int32_t row) {
        uint8_t* at = displayAdapter->PlainVideoBytes(cell(row, left), rowBytes);
        if (at == nullptr) {
            return false;
        }
        for (uint32_t i = 0; i < rowBytes; i += 2) {
            at[i] = fillCharacter;
            if (fillAttribute >= 0) {
                at[i + 1] = static_cast<uint8_t>(fillAttribute);
            }
        }
        plainWritten = true;
        return true;
    };
    // Each row is copied to its new place and then filled; later rows are copied over the fill.
    auto moveAndFill = [&](int32_t row, int32_t target, bool move) {
        if (move && moveRun(row, target)) {
            move = false;
        }
        for (int32_t column = left; column <= right && move; ++column) {
            const uint32_t from = cell(row, column);
            const uint32_t to = cell(target, column);
            const auto character = static_cast<uint8_t>(displayAdapter->ReadVideoByte(from, 0));
            const auto attribute = static_cast<uint8_t>(displayAdapter->ReadVideoByte(from + 1, 0));
            displayAdapter->WriteVideoByte(to, character);
            displayAdapter->WriteVideoByte(to + 1, attribute);
        }
        if (fillRun(row)) {
            return;
        }
        for (int32_t column = left; column <= right; ++column) {
            const uint32_t at = cell(row, column);
            displayAdapter->WriteVideoByte(at, fillCharacter);
            if (fillAttribute >= 0) {
                displayAdapter->WriteVideoByte(at + 1, static_cast<uint8_t>(fillAttribute));
            }
        }
    };
    if (lines < 0) {
        const int32_t n = -lines;
        for (int32_t row = top; row <= bottom; ++row) {
            moveAndFill(row, row - n, row - n >= top);
        }
    } else {
        const int32_t n = lines == 0 ? kScreenRows : lines;
        for (int32_t row = bottom; row >= top; --row) {
            moveAndFill(row, row + n, row + n <= bottom);
        }
    }
    if (plainWritten) {
        displayAdapter->InvalidateFrame();
    }
    return true;
}

bool BiosX86::ScrollGraphicsWindow(uint32_t /*page*/, TextWindow window, int32_t lines,
                                   int32_t fillColour) {
    const ScreenState screen = ReadScreenState();
    const auto columns = static_cast<int32_t>(screen.columns);
    if (window.right < window.left) {
        std::swap(window.left, window.right);
    }
    if (window.bottom < window.top) {
        std::swap(window.top, window.bottom);
    }
    if (window.right < 0 || window.bottom < 0 || window.left >= columns ||
        window.top > kScreenRows - 1) {
        return false;
    }
    const int32_t x0 = window.left < 0 ? 0 : window.left * 8;
    const int32_t x1 = (window.right >= columns ? columns - 1 : window.right) * 8 + 7;
    const int32_t y0 = window.top < 0 ? 0 : window.top * 8;
    const int32_t y1 = window.bottom > kScreenRows - 1 ? kPixelRows - 1 : window.bottom * 8 + 7;
    const uint32_t fill = fillColour < 0 ? 0 : static_cast<uint32_t>(fillColour);
    const int32_t shift = lines == 0 ? kPixelRows : lines * 8;
    // In the CGA's modes the fill is a byte of pixels, stored as it is in every byte of the freed
    // rows, as the IBM BIOS fills them: FFh is colour 3 in 320x200 and white in 640x200, and
    // bit 7 XORs nothing. Pixel x takes its bits of that byte.
    const uint32_t packed = screen.mode == 0x06                          ? 8
                            : screen.mode >= 0x04 && screen.mode <= 0x05 ? 4
                                                                         : 0;
    auto fillPixel = [&](int32_t x) -> uint32_t {
        if (packed == 0) {
            return fill;
        }
        const uint32_t bits = 8 / packed;
        const uint32_t place = (packed - 1 - static_cast<uint32_t>(x) % packed) * bits;
        return ((fill & 0xFF) >> place) & ((1u << bits) - 1);
    };

    const uint32_t perByte = PackedPixelsPerByte(screen, videoType, displayAdapter);
    const uint32_t rowBytes = perByte != 0 ? static_cast<uint32_t>(x1 + 1 - x0) / perByte : 0;
    const auto pattern = static_cast<uint8_t>(fill);
    // Each byte of a row takes its source row's byte whole, and a fill stores the fill byte. Where
    // the card's memory is plain a row does so as one run, and the frame is invalidated once.
    bool plainWritten = false;
    auto moveAndFillBytes = [&](int32_t y, bool move) {
        const uint32_t from = PackedByte(screen, perByte, x0, y);
        if (move && MovePlainRun(displayAdapter, from, PackedByte(screen, perByte, x0, y + shift),
                                 rowBytes)) {
            plainWritten = true;
            move = false;
        }
        if (move) {
            const uint32_t to = PackedByte(screen, perByte, x0, y + shift);
            for (uint32_t i = 0; i < rowBytes; ++i) {
                displayAdapter->WriteVideoByte(
                    to + i, static_cast<uint8_t>(displayAdapter->ReadVideoByte(from + i, 0)));
            }
        }
        if (uint8_t* run = displayAdapter->PlainVideoBytes(from, rowBytes)) {
            std::memset(run, pattern, rowBytes);
            plainWritten = true;
            return;
        }
        for (uint32_t i = 0; i < rowBytes; ++i) {
            displayAdapter->WriteVideoByte(from + i, pattern);
        }
    };
    // Planar modes have no pixel reads here, so their rows are only filled.
    const bool planar = IsPlanar(screen, videoType);
    bool planarWritten = false;
    auto fillPlanarBytes = [&](int32_t y) {
        if (!planarWritten) {
            PlanarWriteMode(ports, 0xFF);
            planarWritten = true;
        }
        const uint32_t from = PlanarByte(screen, x0, y);
        for (uint32_t i = 0; i < static_cast<uint32_t>(x1 + 1 - x0) / 8; ++i) {
            displayAdapter->ReadVideoByte(from + i, 0);
            displayAdapter->WriteVideoByte(from + i, static_cast<uint8_t>(fill));
        }
    };
    auto moveAndFill = [&](int32_t y, bool move) {
        if (perByte != 0) {
            moveAndFillBytes(y, move);
            return;
        }
        if (planar) {
            fillPlanarBytes(y);
            return;
        }
        if (move) {
            for (int32_t x = x0; x <= x1; ++x) {
                uint32_t colour = 0;
                if (GetPixel(screen, x, y, &colour)) {
                    PutPixel(screen, x, y + shift, colour);
                }
            }
        }
        for (int32_t x = x0; x <= x1; ++x) {
            PutPixel(screen, x, y, fillPixel(x));
        }
    };
    if (shift < 0) {
        for (int32_t y = y0; y <= y1; ++y) {
            moveAndFill(y, y + shift >= y0);
        }
    } else {
        for (int32_t y = y1; y >= y0; --y) {
            moveAndFill(y, y + shift <= y1);
        }
    }
    if (planarWritten) {
        PlanarLastPixelMask(ports);
    }
    if (plainWritten) {
        displayAdapter->InvalidateFrame();
    }
    return true;
}

bool BiosX86::DrawGlyphs(uint32_t /*page*/, int32_t row, int32_t column, uint8_t character,
                         uint8_t colour, int32_t count) {
    const uint32_t glyph = GlyphAddress(cpu, character);
    // The glyph's rows, read once where no pixel drawn can change them (outside the video
    // windows at A0000h-BFFFFh, where INT 1Fh may point); else read again for every glyph.
    const bool fixedGlyph = glyph + 8 <= kVgaMemory || glyph >= kCgaMemory + 0x8000;
    uint8_t rows[8] = {};
    for (uint32_t k = 0; k < 8 && fixedGlyph; ++k) {
        rows[k] = Peek8(cpu, glyph + k);
    }
    const ScreenState screen = ReadScreenState();
    // 640x200 takes no colour: the IBM BIOS stores the glyph's bits as they are, so its set bits
    // show whatever BL's colour bits say (BL=00h included); only bit 7 counts.
    if (screen.mode == 0x06) {
        colour = static_cast<uint8_t>((colour & 0x80) | 0x01);
    }
    // Set bits in the colour, clear ones in colour 0. With bit 7 the set bits are XORed into the
    // picture and the clear ones leave it alone, as the pixel service does with that bit; in the
    // 256-colour mode all 8 bits are the colour.
    const bool exclusive = (colour & 0x80) != 0 && screen.mode != 0x13;
    const uint8_t foreground = exclusive ? static_cast<uint8_t>(colour & 0x7F) : colour;
    const auto columns = static_cast<int32_t>(screen.columns);
    const uint32_t perByte = PackedPixelsPerByte(screen, videoType, displayAdapter);
    const bool planar = IsPlanar(screen, videoType);
    bool planarWritten = false;
    for (int32_t i = 0; i < count; ++i) {
        if (column >= columns) {
            ++row;
            column = 0;
        }
        if (row > kScreenRows - 1) {
            break;
        }
        for (int32_t k = 7; k >= 0; --k) {
            const uint8_t bits =
                fixedGlyph ? rows[k] : Peek8(cpu, glyph + static_cast<uint32_t>(k));
            const uint32_t y = static_cast<uint32_t>(row * 8 + k);
            if (perByte != 0) {
                // The glyph's row in whole bytes: one in mode 06h, two in modes 04h and 05h.
                const uint32_t at =
                    PackedByte(screen, perByte, static_cast<uint32_t>(column) * 8, y);
                for (uint32_t b = 0; b < 8 / perByte; ++b) {
                    uint8_t value = GlyphByte(perByte, bits, b == 1, foreground, 0);
                    if (exclusive) {
                        value ^= static_cast<uint8_t>(displayAdapter->ReadVideoByte(at + b, 0));
                    }
                    displayAdapter->WriteVideoByte(at + b, value);
                }
                continue;
            }
            if (planar) {
                // The glyph's set bits in the foreground, then its clear ones in colour 0.
                const uint32_t at = PlanarByte(screen, static_cast<uint32_t>(column) * 8, y);
                if (!planarWritten) {
                    PlanarWriteMode(ports, 0xFF);
                    if (exclusive) {
                        PlanarFunction(ports, kPlanarXor);
                    }
                    planarWritten = true;
                }
                PlanarWrite(ports, displayAdapter, at, bits, foreground);
                if (!exclusive) {
                    PlanarWrite(ports, displayAdapter, at, static_cast<uint8_t>(~bits), 0);
                }
                continue;
            }
            for (int32_t bit = 0; bit < 8; ++bit) {
                const uint32_t x = static_cast<uint32_t>(column * 8 + bit);
                if ((bits & (0x80 >> bit)) != 0) {
                    PutPixel(screen, x, y, colour);
                } else if (!exclusive) {
                    PutPixel(screen, x, y, 0);
                }
            }
        }
        ++column;
    }
    if (planarWritten) {
        if (exclusive) {
            PlanarFunction(ports, kPlanarReplace);
        }
        PlanarLastPixelMask(ports);
    }
    return true;
}

bool BiosX86::RecogniseGlyph(int32_t row, int32_t column, uint8_t* character) {
    const ScreenState screen = ReadScreenState();
    uint8_t shown[8] = {};
    for (uint32_t k = 0; k < 8; ++k) {
        for (uint32_t bit = 0; bit < 8; ++bit) {
            uint32_t colour = 0;
            const auto x = static_cast<uint32_t>(column * 8) + bit;
            const auto y = static_cast<uint32_t>(row * 8) + k;
            if (row < 0 || column < 0 || !GetPixel(screen, x, y, &colour)) {
                return false;
            }
            if (colour != 0) {
                shown[k] = static_cast<uint8_t>(shown[k] | (0x80 >> bit));
            }
        }
    }
    // The ROM's half first, then the table INT 1Fh points at, when it points anywhere.
    const bool upperHalf = Peek32(cpu, 0x7C) != 0;
    for (uint32_t code = 0; code < (upperHalf ? 0x100u : 0x80u); ++code) {
        const uint32_t glyph = GlyphAddress(cpu, static_cast<uint8_t>(code));
        uint32_t k = 0;
        while (k < 8 && Peek8(cpu, glyph + k) == shown[k]) {
            ++k;
        }
        if (k == 8) {
            *character = static_cast<uint8_t>(code);
            return true;
        }
    }
    *character = 0x00;
    return true;
}

bool BiosX86::ScrollService(X86CpuBase* c) {
    const uint8_t page = Peek8(c, kActivePage);
    const TextWindow window{Cl(c), Ch(c), Dl(c), Dh(c)};
    const int32_t lines = c->AH() == 0x06 ? -int32_t{c->AL()} : int32_t{c->AL()};
    if (page > 7) {
        return false;
    }
    if (!IsTextMode()) {
        return ScrollGraphicsWindow(page, window, lines, Bh(c));
    }
    return ScrollTextWindow(page, window, lines, kBlank, Bh(c));
}

bool BiosX86::ReadCharacterService(X86CpuBase* c) {
    const bool text = IsTextMode();
    // The graphics modes show one page, the active one, and take its cursor: there BH names no
    // page, and programs that set only BL leave anything in it.
    const uint8_t page = text ? Bh(c) : Peek8(c, kActivePage);
    if (page > 7) {
        return false;
    }
    const uint16_t position = Peek16(c, kCursorPositions + page * 2u);
    uint8_t character = 0;
    uint32_t attribute = 0;
    if (!text) {
        // The graphics modes have no attribute: the character is recognised from its pixels.
        if (!RecogniseGlyph(position >> 8, position & 0xFF, &character)) {
            return false;
        }
    } else {
        ReadTextCell(page, position >> 8, position & 0xFF, &character, &attribute);
    }
    SetAl(c, character);
    SetAh(c, static_cast<uint8_t>(attribute));
    return true;
}

bool BiosX86::WriteCharacterService(X86CpuBase* c, bool withAttribute) {
    const bool text = IsTextMode();
    // The glyphs go to the active page at its cursor whatever BH says, as AH=08h reads them.
    const uint8_t page = text ? Bh(c) : Peek8(c, kActivePage);
    if (page > 7) {
        return false;
    }
    const uint16_t position = Peek16(c, kCursorPositions + page * 2u);
    const int32_t row = position >> 8;
    const int32_t column = position & 0xFF;
    if (text) {
        return WriteTextCells(page, row, column, c->AL(), withAttribute ? Bl(c) : -1, c->CX());
    }
    return DrawGlyphs(page, row, column, c->AL(), Bl(c), c->CX());
}

bool BiosX86::Teletype(X86CpuBase* c) {
    // BH names the page in the text modes; the graphics modes write on the active page.
    const uint8_t page = IsTextMode() && Bh(c) <= 7 ? Bh(c) : Peek8(c, kActivePage);
    const uint16_t position = Peek16(c, kCursorPositions + page * 2u);
    int32_t column = position & 0xFF;
    int32_t row = position >> 8;
    const int32_t rowBefore = row;
    const auto columns = static_cast<int32_t>(ScreenColumns());
    const bool text = IsTextMode();
    const uint8_t character = c->AL();
    switch (character) {
        case 0x07:  // bell: silent
            break;
        case 0x08:  // backspace stops at column 0
            if (column > 0) {
                --column;
            }
            break;
        case 0x0A:
            ++row;
            break;
        case 0x0D:
            column = 0;
            break;
        default:
            if (text) {
                // The character byte only: the cell keeps its attribute.
                displayAdapter->WriteVideoByte(TextCellAddress(page, row, column), character);
            } else {
                DrawGlyphs(page, row, column, character, Bl(c), 1);
            }
            if (++column >= columns) {
                column = 0;
                ++row;
            }
            break;
    }
    // Only a line feed or a line's wrap moving past the last row scrolls: a cursor that a program
    // parked below the screen stays there for a bell, a backspace, a carriage return or a
    // character that ends no line, as on the IBM BIOS.
    if (row > kScreenRows - 1 && row > rowBefore) {
        if (page > 7) {
            return false;
        }
        const TextWindow window{0, 0, columns - 1, kScreenRows - 1};
        bool ok = false;
        if (text) {
            // The new line is blank in the attribute of the cell the cursor is on in the bottom
            // row, as the IBM BIOS reads it there before it scrolls.
            uint8_t under = 0;
            uint32_t attribute = 0;
            ReadTextCell(page, kScreenRows - 1, column, &under, &attribute);
            ok = ScrollTextWindow(page, window, -1, kBlank, static_cast<int32_t>(attribute));
        } else {
            ok = ScrollGraphicsWindow(page, window, -1, 0);
        }
        if (!ok) {
            return false;
        }
        row = kScreenRows - 1;
    }
    return SetCursorPosition(page, static_cast<uint32_t>(row), static_cast<uint32_t>(column));
}

}  // namespace emu
