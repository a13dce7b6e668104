// SPDX-License-Identifier: GPL-2.0-or-later
// The display adapters' I/O ports that the emulated BIOS's video services program.
#pragma once

#include <cstdint>

namespace emu::bios {

// VGA.
inline constexpr uint32_t kAttribute = 0x3C0;
inline constexpr uint32_t kMiscOutput = 0x3C2;
inline constexpr uint32_t kSequencerIndex = 0x3C4;
inline constexpr uint32_t kDacReadIndex = 0x3C7;
inline constexpr uint32_t kDacWriteIndex = 0x3C8;
inline constexpr uint32_t kDacData = 0x3C9;
inline constexpr uint32_t kGraphicsIndex = 0x3CE;
inline constexpr uint32_t kGraphicsData = 0x3CF;
inline constexpr uint32_t kInputStatus1 = 0x3DA;
// CGA, which the VGA also answers in its colour modes.
inline constexpr uint32_t kCrtcIndex = 0x3D4;
inline constexpr uint32_t kCrtcData = 0x3D5;
inline constexpr uint32_t kModePort = 0x3D8;
inline constexpr uint32_t kColourPort = 0x3D9;
inline constexpr uint32_t kLightPenClear = 0x3DB;

}  // namespace emu::bios
