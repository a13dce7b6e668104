// SPDX-License-Identifier: GPL-2.0-or-later
// Console colours (0xAARRGGBB) of trace, break and error lines.
#pragma once

#include <cstdint>

namespace emu {

// 0: TraceQuietCheckBreak2 lines; 1: TraceQuiet2 and TraceAccessCheckBreak(2) lines;
// 2: the other trace lines and Device::Print; 3: break lines asked without a break request;
// 4: break lines asked with one; 5: error lines (Device::Print2, EmuObject::Log).
// Entries 3 and 4 hold the same colour but are addressed separately.
inline constexpr uint32_t TraceColours[6] = {0xFFAFAF73u, 0xFF00C896u, 0xFF9696FFu,
                                             0xFFFF4B4Bu, 0xFFFF4B4Bu, 0xFFFF3C3Cu};

// Indices into TraceColours.
inline constexpr int kColourTraceCheck2 = 0;
inline constexpr int kColourTraceAccess = 1;
inline constexpr int kColourTrace = 2;
inline constexpr int kColourBreak = 3;
inline constexpr int kColourBreakRequest = 4;
inline constexpr int kColourError = 5;

}  // namespace emu
