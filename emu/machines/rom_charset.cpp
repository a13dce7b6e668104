// SPDX-License-Identifier: GPL-2.0-or-later
// The character set the Soviet machines without a character generator file start with. Its
// layout differs from code page 866: the box-drawing glyphs come straight after ASCII and the
// Cyrillic alphabet runs unbroken, capitals then small letters. The shapes are the emulated
// BIOS's own 8x8 set, rearranged; a few glyphs keep the machines' own drawings.
#include <array>
#include <cstring>

#include "emu/machines/bios_font_8x8.h"
#include "emu/machines/rom_sets.h"

namespace emu {

namespace {

constexpr int kGlyph = kBiosGlyphHeight;

// Source ranges of code page 866 and where they go.
struct Move {
    int from;
    int to;
    int count;
};
constexpr Move kMoves[] = {
    {0x00, 0x00, 0x80},  // PC pictograms and ASCII
    {0xB0, 0x80, 0x30},  // box drawing, shading, blocks
    {0x80, 0xB0, 0x20},  // capitals A to Ya
    {0xA0, 0xD0, 0x10},  // small a to pe
    {0xE0, 0xE0, 0x10},  // small er to ya
    {0xF0, 0xF0, 0x0F},  // Yo, yo, arrows and symbols
};

struct Drawing {
    int glyph;
    uint8_t rows[kGlyph];
};
constexpr Drawing kDrawings[] = {
    {0x01, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
    {0x41, {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},
    {0x80, {0x18, 0x18, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00}},
    {0xB0, {0x1E, 0x26, 0x66, 0x7E, 0x66, 0x66, 0x66, 0x00}},
    {0xF0, {0x28, 0x7E, 0x62, 0x78, 0x60, 0x62, 0x7E, 0x00}},
};
constexpr int kBlank[] = {0x00, 0x20, 0xFF};

std::array<uint8_t, kCharsetBytes> Build() {
    std::array<uint8_t, kCharsetBytes> set{};
    for (const Move& move : kMoves) {
        std::memcpy(&set[move.to * kGlyph], &BiosFont8x8[move.from * kGlyph],
                    static_cast<size_t>(move.count) * kGlyph);
    }
    for (const int glyph : kBlank) {
        std::memset(&set[glyph * kGlyph], 0, kGlyph);
    }
    for (const Drawing& drawing : kDrawings) {
        std::memcpy(&set[drawing.glyph * kGlyph], drawing.rows, kGlyph);
    }
    return set;
}

}  // namespace

const uint8_t* BuiltInCharset() {
    static const std::array<uint8_t, kCharsetBytes> set = Build();
    return set.data();
}

}  // namespace emu
