// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated BIOS's built-in character set: 256 glyphs of 8x8 pixels in code page 866 order
// (PC shapes below 80h, Cyrillic and box drawing above), 8 bytes per glyph, one byte per pixel row
// from the top, bit 7 the leftmost pixel. The power-on self test copies its first half into the
// ROM for the graphics modes; the video option ROM holds all of it.
#pragma once

#include <cstdint>

namespace emu {

inline constexpr int kBiosGlyphHeight = 8;
inline constexpr int kBiosFontBytes = 256 * kBiosGlyphHeight;

extern const uint8_t BiosFont8x8[kBiosFontBytes];

}  // namespace emu
