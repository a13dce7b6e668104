// SPDX-License-Identifier: GPL-2.0-or-later
// The text console's built-in font: 256 glyphs of 8x16 pixels in code page 437 order, 16 bytes
// per glyph, one byte per pixel row from the top, bit 7 the leftmost pixel. Glyph c occupies
// bytes 16c .. 16c + 15.
#pragma once

#include <cstdint>

namespace common {

inline constexpr int kConsoleGlyphHeight = 16;
inline constexpr int kConsoleFontBytes = 256 * kConsoleGlyphHeight;

extern const uint8_t ConsoleFont[kConsoleFontBytes];

}  // namespace common
