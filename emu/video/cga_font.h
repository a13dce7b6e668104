// SPDX-License-Identifier: GPL-2.0-or-later
// The CGA's built-in character generator: 256 glyphs of 8x8 pixels in code page 437 order, 8
// bytes per glyph, one byte per pixel row from the top, bit 7 the leftmost pixel. Glyph c occupies
// bytes 8c .. 8c + 7.
#pragma once

#include <cstdint>

namespace emu {

inline constexpr int kCgaGlyphHeight = 8;
inline constexpr int kCgaFontBytes = 256 * kCgaGlyphHeight;

extern const uint8_t CgaFont8x8[kCgaFontBytes];

}  // namespace emu
