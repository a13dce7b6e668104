// SPDX-License-Identifier: GPL-2.0-or-later
// The steps that the MMX and SSE-subset executors share: their own #UD, the charge of a failed
// step, the CR0 gates, and the ModRM decode by the address size.
#pragma once

#include <cstdint>

#include "emu/cpu/x86_cpu.h"

namespace emu::simd {

// #UD raised by the executor itself: 1 cycle charged while an instruction runs.
inline bool Undefined(X86CpuBase& c, int32_t* extra) {
    c.RaiseUd();
    if (c.executing) {
        *extra += 1;
    }
    return false;
}

// A failed fetch, decode, read or write: 1 cycle when the instruction was abandoned with an
// exception pending.
inline bool Failed(const X86CpuBase& c, int32_t* extra) {
    if (c.instructionFault && c.exceptionVector >= 0) {
        *extra += 1;
    }
    return false;
}

// The CR0 gates of the units that share the x87 unit's state: EM set (the unit is emulated)
// raises #UD, TS set (its registers may belong to another task) #NM. False after raising.
inline bool UnitAvailable(X86CpuBase& c, int32_t* extra) {
    if ((c.CR0 & Cr0::kEM) != 0) {
        return Undefined(c, extra);
    }
    if ((c.CR0 & Cr0::kTS) != 0) {
        c.RaiseNm();
        return Failed(c, extra);
    }
    return true;
}

// The operand of modrm by the address size, a byte or a doubleword.
inline bool Decode(X86CpuBase& c, uint8_t modrm, int32_t* extra, bool read,
                   bool byteOperand = false) {
    if (c.addressSize32 != 0) {
        return byteOperand ? c.DecodeModRm32Byte(modrm, extra, read)
                           : c.DecodeModRm32Dword(modrm, extra, read);
    }
    return byteOperand ? c.DecodeModRm16Byte(modrm, extra, read)
                       : c.DecodeModRm16Dword(modrm, extra, read);
}

}  // namespace emu::simd
