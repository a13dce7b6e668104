// SPDX-License-Identifier: GPL-2.0-or-later
// The processor sent to guest code that a test has placed in memory.
#pragma once

#include <cstdint>

#include "emu/cpu/x86_cpu.h"

namespace emu::test {

// Points the processor at segment:offset as a real-mode far jump does (CS's base is the segment
// times 16) and drops the code it had fetched ahead.
inline void JumpTo(X86CpuBase& cpu, uint16_t segment, uint16_t offset) {
    cpu.CS.selector = segment;
    cpu.CS.base = uint32_t{segment} * 16;
    cpu.EIP = offset;
    cpu.InvalidateCodeWindow();
}

}  // namespace emu::test
