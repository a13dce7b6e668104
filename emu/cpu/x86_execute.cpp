// SPDX-License-Identifier: GPL-2.0-or-later
// The execute loop and the operations that act on a running slice from outside it.
#include <cstdint>

#include "emu/cpu/x86_cpu.h"

namespace emu {

int32_t X86CpuBase::Execute(int32_t budget) {
    return CpuDevice::Execute(budget);
}

void X86CpuBase::EndSlice() {
    if (!executing) {
        return;
    }
    if (sliceRemaining >= 0) {
        // The cycles used so far (budget - remaining) stay; remaining drops to -32767 or below,
        // so no later instruction of the slice can bring it back above 0.
        const int64_t used = int64_t{sliceBudget} - sliceRemaining;
        const int64_t budget = -int64_t{sliceRemaining} - 32767;
        const int64_t remaining = -(int64_t{sliceBudget} + 32767);
        if (remaining >= INT32_MIN) {
            sliceBudget = static_cast<int32_t>(budget);
            sliceRemaining = static_cast<int32_t>(remaining);
        } else {
            // A budget near the 32-bit limit: the same cycles used, remaining exactly -32767.
            sliceRemaining = -32767;
            sliceBudget = static_cast<int32_t>(used - 32767);
        }
    }
    dataSegmentInEffect = &DS;
    stackSegmentInEffect = &SS;
}

uint32_t X86CpuBase::EndTimeSlice() {
    EndSlice();
    return GetLinearPc();
}

bool X86CpuBase::AbortInstruction() {
    if (!executing) {
        return false;
    }
    if (instructionFault) {
        return true;
    }
    EIP = instructionStart;
    EndSlice();
    interruptCheckRequest = true;
    instructionFault = true;
    return true;
}

uint32_t X86CpuBase::GetLinearPc() {
    return CS.base + (executing ? instructionStart : EIP);
}

}  // namespace emu
