// SPDX-License-Identifier: GPL-2.0-or-later
// The processor as a test drives it: sent to guest code the test has placed in memory, or given
// the registers of a BIOS call.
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

// Loads AX, BX, CX and DX for a BIOS call, the upper halves of the 32-bit registers cleared.
inline void LoadCallRegisters(X86CpuBase& cpu, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                              uint16_t dx = 0) {
    cpu.EAX = ax;
    cpu.EBX = bx;
    cpu.ECX = cx;
    cpu.EDX = dx;
}

}  // namespace emu::test
