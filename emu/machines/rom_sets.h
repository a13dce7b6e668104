// SPDX-License-Identifier: GPL-2.0-or-later
// What the ROM loader of the PC/XT family shares between its files: the built-in character set
// of the Soviet models, and the patches and planted host services applied to a loaded set.
#pragma once

#include <cstdint>

namespace emu {

class PcXtMachine;

inline constexpr int32_t kCharsetBytes = 2048;

// 256 glyphs of 8 rows, glyph n at 8n, top row first, bit 7 the leftmost pixel: PC shapes below
// 80h, box drawing at 80h-AFh, the Cyrillic capitals at B0h-CFh, the small letters at D0h-EFh,
// Yo at F0h/F1h, arrows and symbols at F2h-FEh.
const uint8_t* BuiltInCharset();

// The byte patches, planted services and extra ports of the machine's sub-model, applied after
// its images are in memory; false when the BIOS device refused a service.
bool ApplyRomPatches(PcXtMachine& machine);

}  // namespace emu
