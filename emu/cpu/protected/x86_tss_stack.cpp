// SPDX-License-Identifier: GPL-2.0-or-later
// The inner stack of a privilege level as the current task-state segment holds it: SS:ESP 0-2 at
// offsets 4-18h of a 386 TSS, SS:SP 0-2 at offsets 2-0Ch of a 286 TSS.
#include "emu/cpu/x86_cpu.h"

namespace emu {

bool X86CpuBase::GetTssStack(uint8_t level, uint16_t* stackSelector, uint32_t* stackPointer,
                             uint8_t ext) {
    if ((TR.selector & 0xFFFC) == 0 || level > 2) {
        RaiseGp0();
        return false;
    }
    const uint32_t code = (TR.selector & 0xFFFCu) + ext;
    if ((TR.flags & SegmentFlag::kBig) != 0) {
        const uint32_t at = uint32_t{level} * 8 + 4;
        if (at + 5 > TR.limit) {
            RaiseTs(code);
            return false;
        }
        uint32_t pointer = 0;
        uint16_t selector = 0;
        if (!ReadLinearDword(TR.base + at, &pointer, true) ||
            !ReadLinearWord(TR.base + at + 4, &selector, true)) {
            return false;
        }
        *stackPointer = pointer;
        *stackSelector = selector;
        return true;
    }
    const uint32_t at = uint32_t{level} * 4 + 2;
    if (at + 3 > TR.limit) {
        RaiseTs(code);
        return false;
    }
    uint32_t pair = 0;
    if (!ReadLinearDword(TR.base + at, &pair, true)) {
        return false;
    }
    *stackPointer = pair & 0xFFFF;
    *stackSelector = static_cast<uint16_t>(pair >> 16);
    return true;
}

}  // namespace emu
