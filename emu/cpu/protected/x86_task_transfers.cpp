// SPDX-License-Identifier: GPL-2.0-or-later
// The ways into a task switch: far JMP and CALL to a TSS descriptor or through a task gate, a
// task gate in the IDT, and IRET with NT set back to the task named by the TSS's back link. Each
// checks the gate and the TSS descriptor it is given before the switch (the switch itself checks
// neither type, busy bit nor presence again) and, once the new task runs, that its EIP lies
// inside its code segment.
#include "emu/cpu/protected/x86_transfer_support.h"

namespace emu::x86prot {

namespace {

// An available TSS (types 1 and 9) or a busy one (types 3 and 11).
bool IsAvailableTss(const RawDescriptor& d) {
    return (d.access & 0x17) == 0x01;
}
bool IsBusyTss(const RawDescriptor& d) {
    return (d.access & 0x17) == 0x03;
}

uint16_t Code(uint16_t selector) {
    return selector & 0xFFFC;
}

bool Fail(X86CpuBase& c, SelectorFault kind, uint32_t code) {
    RaiseWithCode(c, kind, code);
    return false;
}

// A TSS descriptor in the GDT: beyond the GDT or in the LDT raises outside with
// (selector AND FFFCh) + ext.
bool ReadTssDescriptor(X86CpuBase& c, uint16_t selector, uint64_t* raw, SelectorFault outside,
                       uint32_t ext) {
    if ((selector & 4) != 0) {
        return Fail(c, outside, Code(selector) + ext);
    }
    return ReadDescriptor(c, selector, raw, outside, ext);
}

// The switch to the task of selector; true when the new task runs. *loaded: every register of
// the new task loaded (else the switch queued its #TS(new TSS)).
bool Switch(X86CpuBase& c, uint16_t selector, uint64_t raw, TaskSwitchReason reason, bool* loaded) {
    const uint32_t queued = c.exceptionCount;
    const bool switched = c.TaskSwitch(&c.TR, selector, static_cast<uint32_t>(raw),
                                       static_cast<uint32_t>(raw >> 32), reason);
    *loaded = c.exceptionCount == queued;
    return switched;
}

// The new task's EIP inside its code segment, else #GP(code). After a switch that could not load
// every register of the new task its #TS reports the new task alone: the EIP is not tested (a CS
// left null has no limit to test it against).
bool EipInsideCode(X86CpuBase& c, uint32_t code, bool loaded) {
    if (!loaded) {
        return true;
    }
    if (c.EIP > c.CS.limit) {
        c.RaiseGp(code);
        return false;
    }
    return true;
}

}  // namespace

bool TaskTransfer(X86CpuBase& c, const RawDescriptor& d, uint16_t selector, bool call) {
    const TaskSwitchReason reason = call ? TaskSwitchReason::kCall : TaskSwitchReason::kJump;
    const uint8_t rpl = selector & 3;
    uint16_t tssSelector = selector;
    uint64_t tss = d.raw;
    if (d.IsTaskGate()) {
        if (d.Dpl() < c.cpl || d.Dpl() < rpl) {
            return Fail(c, SelectorFault::kGp, Code(selector));
        }
        if (!d.Present()) {
            return Fail(c, SelectorFault::kNp, Code(selector));
        }
        tssSelector = d.GateSelector();
        if (IsNull(tssSelector)) {
            return Fail(c, SelectorFault::kGp, 0);
        }
        if (!ReadTssDescriptor(c, tssSelector, &tss, SelectorFault::kGp, 0)) {
            return false;
        }
        const RawDescriptor target(tss);
        if (!IsAvailableTss(target)) {
            return Fail(c, SelectorFault::kGp, Code(tssSelector));
        }
        if (!target.Present()) {
            return Fail(c, SelectorFault::kNp, Code(tssSelector));
        }
    } else {
        // A TSS named from the LDT would have its busy bit written into the GDT's entry of the
        // same index: it is refused as the task gate's TSS is.
        if (d.Dpl() < c.cpl || d.Dpl() < rpl || !IsAvailableTss(d) || (selector & 4) != 0) {
            return Fail(c, SelectorFault::kGp, Code(selector));
        }
        if (!d.Present()) {
            return Fail(c, SelectorFault::kNp, Code(selector));
        }
    }
    bool loaded = false;
    return Switch(c, tssSelector, tss, reason, &loaded) && EipInsideCode(c, 0, loaded);
}

bool DeliverThroughTaskGate(X86CpuBase& c, uint16_t tssSelector, uint32_t ext, bool hasCode,
                            uint32_t code) {
    if (IsNull(tssSelector)) {
        return Fail(c, SelectorFault::kGp, 0);
    }
    uint64_t raw = 0;
    if (!ReadTssDescriptor(c, tssSelector, &raw, SelectorFault::kGp, ext)) {
        return false;
    }
    const RawDescriptor tss(raw);
    if (!IsAvailableTss(tss)) {
        return Fail(c, SelectorFault::kGp, Code(tssSelector) + ext);
    }
    if (!tss.Present()) {
        return Fail(c, SelectorFault::kNp, Code(tssSelector) + ext);
    }
    bool loaded = false;
    if (!Switch(c, tssSelector, raw, TaskSwitchReason::kInterrupt, &loaded)) {
        return false;
    }
    if (hasCode) {
        // The error code goes onto the new task's stack, as wide as its TSS.
        const uint32_t switchedEsp = c.ESP;
        const bool pushed = (c.TR.flags & SegmentFlag::kBig) != 0
                                ? x86::Push<uint32_t>(c, code)
                                : x86::Push<uint16_t>(c, static_cast<uint16_t>(code));
        if (!pushed) {
            c.ESP = switchedEsp;
            return false;
        }
    }
    return EipInsideCode(c, ext, loaded);
}

bool ReturnFromNestedTask(X86CpuBase& c) {
    if (IsNull(c.TR.selector)) {
        return Fail(c, SelectorFault::kGp, 0);
    }
    if ((c.TR.flags & SegmentFlag::kPresent) == 0) {
        return Fail(c, SelectorFault::kNp, Code(c.TR.selector));
    }
    uint16_t link = 0;
    if (!c.ReadLinearWord(c.TR.base, &link, true)) {
        return false;
    }
    if (IsNull(link)) {
        return Fail(c, SelectorFault::kGp, 0);
    }
    uint64_t raw = 0;
    if (!ReadTssDescriptor(c, link, &raw, SelectorFault::kTs, 0)) {
        return false;
    }
    const RawDescriptor tss(raw);
    if (!IsBusyTss(tss)) {
        return Fail(c, SelectorFault::kTs, Code(link));
    }
    if (!tss.Present()) {
        return Fail(c, SelectorFault::kNp, Code(link));
    }
    bool loaded = false;
    return Switch(c, link, raw, TaskSwitchReason::kReturn, &loaded) && EipInsideCode(c, 0, loaded);
}

}  // namespace emu::x86prot
