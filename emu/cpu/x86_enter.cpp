// SPDX-License-Identifier: GPL-2.0-or-later
// ENTER: the frame builder of the 186 and later models. The element size follows the operand
// size and the address arithmetic the stack size, independently; a failure in the outer-frame
// copy, the last push or the check of the frame's lowest byte puts ESP and EBP back (what was
// written below the stack stays written).
#include "emu/cpu/x86_ops.h"

namespace emu {

namespace {

template <typename T>
bool BuildFrame(X86CpuBase& c, uint16_t frameSize, uint8_t nestingLevel) {
    constexpr uint32_t n = sizeof(T);
    const uint32_t oldEsp = c.ESP;
    const uint32_t oldEbp = c.EBP;
    if (!x86::Push<T>(c, static_cast<T>(c.EBP))) {
        return false;
    }
    const uint32_t frame = c.ESP;
    const uint32_t level = nestingLevel & 31u;
    if (level != 0) {
        for (uint32_t i = 1; i < level; ++i) {
            uint32_t pointer;
            if (c.stackSize32 != 0) {
                c.EBP -= n;
                pointer = c.EBP;
            } else {
                X86CpuBase::SetLow16(c.EBP, static_cast<uint16_t>(c.BP() - n));
                pointer = c.BP();
            }
            T value = 0;
            if (c.IsExceptionPending() || !x86::Read<T>(c, &c.SS, pointer, &value) ||
                !x86::Push<T>(c, value)) {
                c.ESP = oldEsp;
                c.EBP = oldEbp;
                return false;
            }
        }
        if (!x86::Push<T>(c, static_cast<T>(frame))) {
            c.ESP = oldEsp;
            c.EBP = oldEbp;
            return false;
        }
    }
    // The frame's lowest byte must be writable: a 386 raises there the fault that a write through
    // the final stack pointer would, and ESP and EBP go back.
    const uint32_t finalEsp = c.stackSize32 != 0
                                  ? c.ESP - frameSize
                                  : (c.ESP & 0xFFFF0000u) | ((c.SP() - frameSize) & 0xFFFFu);
    const uint32_t finalOffset = c.stackSize32 != 0 ? finalEsp : finalEsp & 0xFFFFu;
    if (frameSize != 0 && !c.ProbeWriteByte(&c.SS, finalOffset)) {
        c.ESP = oldEsp;
        c.EBP = oldEbp;
        return false;
    }
    c.ESP = finalEsp;
    if constexpr (n == 4) {
        c.EBP = frame;
    } else {
        X86CpuBase::SetLow16(c.EBP, static_cast<uint16_t>(frame));
    }
    return true;
}

}  // namespace

bool X86CpuBase::Enter(uint16_t frameSize, uint8_t nestingLevel) {
    return operandSize32 != 0 ? BuildFrame<uint32_t>(*this, frameSize, nestingLevel)
                              : BuildFrame<uint16_t>(*this, frameSize, nestingLevel);
}

}  // namespace emu
