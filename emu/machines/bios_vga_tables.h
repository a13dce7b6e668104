// SPDX-License-Identifier: GPL-2.0-or-later
// The tables of the emulated BIOS's VGA mode set: the register values of modes 00h-13h, the
// per-mode values of the mode set and the three colour tables loaded into the DAC.
#pragma once

#include <array>
#include <cstdint>

namespace emu::bios {

// Miscellaneous output, CRTC 00h-18h, sequencer 0-4, graphics controller 0-8 and attribute
// controller 00h-14h of one mode.
struct VgaModeRegisters {
    uint8_t misc;
    uint8_t crtc[25];
    uint8_t sequencer[5];
    uint8_t graphics[9];
    uint8_t attribute[21];
};

enum class DacTable : uint8_t { kCgaCompatible, kEga, k256Colour, kMonochrome };

// What the mode set does beyond the registers; present is false for the modes that it programs
// and then refuses (0Bh, 0Ch, 0Fh, 11h).
struct VgaModeValues {
    bool present;
    uint16_t columns;
    uint16_t rows;
    uint16_t regenLength;
    uint8_t modeRegister;
    uint8_t colourRegister;
    DacTable dac;
    uint16_t fillWord;
    bool loadCharacterSet;
};

inline constexpr uint32_t kVgaModeCount = 0x14;

extern const VgaModeRegisters kVgaModeRegisters[kVgaModeCount];
extern const VgaModeValues kVgaModeValues[kVgaModeCount];

// Colours as 0xAARRGGBB; the DAC takes each component shifted right by 2.
extern const std::array<uint32_t, 64> kEgaDacTable;
extern const std::array<uint32_t, 64> kCgaCompatibleDacTable;
extern const std::array<uint32_t, 256> k256ColourDacTable;
// Greys for the monochrome text mode, the IBM VGA BIOS's table: an entry with bit 3 or bit 4 set
// is normal grey, with both bright white, so of the attribute controller's palette of mode 07h
// 08h (foregrounds 1-7) and 10h (foreground 8) show normal, 18h (9-15) bright.
extern const std::array<uint32_t, 64> kMonochromeDacTable;

}  // namespace emu::bios
