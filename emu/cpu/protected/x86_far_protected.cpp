// SPDX-License-Identifier: GPL-2.0-or-later
// Far JMP, CALL and RET in protected mode. JMP and CALL go to a code segment at the current
// privilege level (a conforming one at its own DPL or above), or through a call gate, where CALL
// may enter a more privileged non-conforming segment on the stack the TSS holds for that level,
// with the caller's SS:ESP and the gate's parameter words copied onto it. RET may go back to a
// less privileged level: it pops the outer SS:ESP too and nulls the data segments the outer
// level may not use. Every check comes before the commit point (the CS load, or for a call gate
// to an inner level the stack switch), so a fault leaves EIP, ESP, CPL and the segment
// registers as they were; stack bytes already written stay in memory.
#include "emu/cpu/protected/x86_transfer_support.h"

namespace emu::x86prot {

namespace {

uint32_t Code(uint16_t selector) {
    return selector & 0xFFFCu;
}

bool Fail(X86CpuBase& c, SelectorFault raiser, uint32_t code) {
    RaiseWithCode(c, raiser, code);
    return false;
}

bool FailGp0(X86CpuBase& c) {
    c.RaiseGp0();
    return false;
}

// The descriptor of a selector that must not be null (#GP(0)); beyond its table, #GP.
bool ReadNonNullDescriptor(X86CpuBase& c, uint16_t selector, uint64_t* raw) {
    if (IsNull(selector)) {
        return FailGp0(c);
    }
    return ReadDescriptor(c, selector, raw, SelectorFault::kGp);
}

// CS takes a checked code segment; its selector's RPL becomes level.
bool EnterCode(X86CpuBase& c, uint16_t selector, uint32_t offset, uint8_t level) {
    if (!c.LoadSegment(&c.CS, selector)) {
        return false;
    }
    c.CS.selector = static_cast<uint16_t>((selector & ~3u) | level);
    c.EIP = offset;
    return true;
}

// The end of a JMP or CALL that keeps the level: CALL pushes CS and EIP (dwords with wide), then
// the offset is checked against limit and CS loaded; a failure puts ESP back.
bool TransferAtLevel(X86CpuBase& c, uint16_t selector, uint32_t offset, uint32_t limit, bool call,
                     bool wide) {
    const uint32_t entryEsp = c.ESP;
    if (call) {
        if (!PushItem(c, c.CS.selector, wide)) {
            return false;
        }
        if (!PushItem(c, c.EIP, wide)) {
            c.ESP = entryEsp;
            return false;
        }
    }
    if (offset > limit) {
        c.ESP = entryEsp;
        return FailGp0(c);
    }
    if (!EnterCode(c, selector, offset, c.cpl)) {
        c.ESP = entryEsp;
        return false;
    }
    return true;
}

// A direct JMP or CALL target: a conforming segment at DPL <= CPL, any other at DPL = CPL with
// RPL <= CPL.
bool DirectCodeAllowed(const X86CpuBase& c, const RawDescriptor& d, uint16_t selector) {
    if (d.IsConforming()) {
        return d.Dpl() <= c.cpl;
    }
    return (selector & 3u) <= c.cpl && d.Dpl() == c.cpl;
}

// The gate's own checks: DPL at or above both CPL and RPL, present.
bool GateAllowed(X86CpuBase& c, const RawDescriptor& gate, uint16_t selector) {
    if (gate.Dpl() < c.cpl || gate.Dpl() < (selector & 3u)) {
        return Fail(c, SelectorFault::kGp, Code(selector));
    }
    if (!gate.Present()) {
        return Fail(c, SelectorFault::kNp, Code(selector));
    }
    return true;
}

// The code segment a call gate names: not null, inside its table, code, not absent.
bool ReadGateTarget(X86CpuBase& c, uint16_t target, uint64_t* raw) {
    if (!ReadNonNullDescriptor(c, target, raw)) {
        return false;
    }
    if (!RawDescriptor(*raw).IsCode()) {
        return Fail(c, SelectorFault::kGp, Code(target));
    }
    return true;
}

// The new stack of a call to level: from the TSS, checked and decoded into stack.
bool ReadInnerStack(X86CpuBase& c, uint8_t level, SegmentCache* stack, uint32_t* pointer) {
    uint16_t selector = 0;
    if (!c.GetTssStack(level, &selector, pointer, 0)) {
        return false;
    }
    if (IsNull(selector)) {
        return Fail(c, SelectorFault::kTs, 0);
    }
    uint64_t raw = 0;
    if (!ReadDescriptor(c, selector, &raw, SelectorFault::kTs)) {
        return false;
    }
    const RawDescriptor d(raw);
    if ((selector & 3u) != level || d.Dpl() != level || !d.IsWritableData()) {
        return Fail(c, SelectorFault::kTs, Code(selector));
    }
    if (!d.Present()) {
        return Fail(c, SelectorFault::kSs, Code(selector));
    }
    DecodeScratch(stack, raw, selector);
    return true;
}

// CALL through a call gate to the more privileged level of the target's DPL.
bool CallInner(X86CpuBase& c, const RawDescriptor& gate, const RawDescriptor& target,
               uint16_t targetSelector, uint32_t offset, uint32_t entryEsp) {
    const uint8_t level = target.Dpl();
    const bool wide = gate.Is386Gate();
    const uint32_t paramWords = gate.GateCount() * (wide ? 2u : 1u);
    SegmentCache stack;
    uint32_t pointer = 0;
    if (!ReadInnerStack(c, level, &stack, &pointer)) {
        return false;
    }
    const bool big = (stack.flags & SegmentFlag::kBig) != 0;
    const uint32_t frame = paramWords * 2 + (wide ? 16 : 8);
    if (!FrameFits(stack, big ? pointer : pointer & 0xFFFF, frame, big)) {
        return Fail(c, SelectorFault::kSs, Code(stack.selector));
    }
    if (offset > target.ByteLimit()) {
        return FailGp0(c);
    }
    // The parameters, the first word from the lowest address of the caller's stack.
    uint16_t params[62] = {};
    for (uint32_t i = 0; i < paramWords; ++i) {
        if (!x86::Pop<uint16_t>(c, &params[i])) {
            c.ESP = entryEsp;
            return false;
        }
    }
    const uint16_t callerSs = c.SS.selector;
    const uint16_t callerCs = c.CS.selector;
    const uint32_t returnEip = c.EIP;
    const uint8_t callerCpl = c.cpl;
    SegmentCache callerStack;
    callerStack.CopyDetached(c.SS);
    c.SetCpl(level);
    InstallStack(c, stack);
    c.ESP = pointer;
    bool pushed = PushItem(c, callerSs, wide) && PushItem(c, entryEsp, wide);
    for (uint32_t i = paramWords; pushed && i > 0; --i) {
        pushed = x86::Push<uint16_t>(c, params[i - 1]);
    }
    pushed = pushed && PushItem(c, callerCs, wide) && PushItem(c, returnEip, wide);
    if (pushed && EnterCode(c, targetSelector, offset, level)) {
        return true;
    }
    c.SetCpl(callerCpl);
    InstallStack(c, callerStack);
    c.ESP = entryEsp;
    return false;
}

// JMP or CALL through a call gate (JMP never changes the privilege level).
bool ThroughCallGate(X86CpuBase& c, const RawDescriptor& gate, uint16_t selector, bool call) {
    if (!GateAllowed(c, gate, selector)) {
        return false;
    }
    const uint32_t offset = gate.GateOffset();
    const uint16_t targetSelector = gate.GateSelector();
    uint64_t raw = 0;
    if (!ReadGateTarget(c, targetSelector, &raw)) {
        return false;
    }
    const RawDescriptor target(raw);
    const bool sameLevel = target.IsConforming() || target.Dpl() == c.cpl;
    const bool allowed =
        call ? target.Dpl() <= c.cpl
             : (target.IsConforming() ? target.Dpl() <= c.cpl : target.Dpl() == c.cpl);
    if (!allowed) {
        return Fail(c, SelectorFault::kGp, Code(targetSelector));
    }
    if (!target.Present()) {
        return Fail(c, SelectorFault::kNp, Code(targetSelector));
    }
    if (call && !sameLevel) {
        return CallInner(c, gate, target, targetSelector, offset, c.ESP);
    }
    return TransferAtLevel(c, targetSelector, offset, target.ByteLimit(), call, gate.Is386Gate());
}

// The descriptor of a JMP or CALL: code segment, call gate, task gate or TSS.
bool FarTransfer(X86CpuBase& c, uint16_t selector, uint32_t offset, bool call) {
    uint64_t raw = 0;
    if (!ReadNonNullDescriptor(c, selector, &raw)) {
        return false;
    }
    const RawDescriptor d(raw);
    if (d.IsCallGate()) {
        return ThroughCallGate(c, d, selector, call);
    }
    if (d.IsTaskGate() || d.IsTss()) {
        return TaskTransfer(c, d, selector, call);
    }
    if (!d.IsCode() || !DirectCodeAllowed(c, d, selector)) {
        return Fail(c, SelectorFault::kGp, Code(selector));
    }
    if (!d.Present()) {
        return Fail(c, SelectorFault::kNp, Code(selector));
    }
    const bool wide = c.operandSize32 != 0;
    return TransferAtLevel(c, selector, wide ? offset : offset & 0xFFFF, d.ByteLimit(), call, wide);
}

// The outer stack of a RET or IRET to level rpl: SS checked against the code segment's RPL.
bool ReadOuterStack(X86CpuBase& c, uint16_t selector, uint8_t rpl, SegmentCache* stack) {
    uint64_t raw = 0;
    if (!ReadNonNullDescriptor(c, selector, &raw)) {
        return false;
    }
    const RawDescriptor d(raw);
    if ((selector & 3u) != rpl || !d.IsWritableData() || d.Dpl() != rpl) {
        return Fail(c, SelectorFault::kGp, Code(selector));
    }
    if (!d.Present()) {
        return Fail(c, SelectorFault::kSs, Code(selector));
    }
    DecodeScratch(stack, raw, static_cast<uint16_t>((selector & ~3u) | rpl));
    return true;
}

}  // namespace

bool CheckReturnCode(X86CpuBase& c, uint16_t selector, uint64_t* raw) {
    if (!ReadNonNullDescriptor(c, selector, raw)) {
        return false;
    }
    const RawDescriptor d(*raw);
    const uint8_t rpl = selector & 3;
    const bool dplBroken = d.IsConforming() ? d.Dpl() > rpl : d.Dpl() != rpl;
    if (!d.IsCode() || rpl < c.cpl || dplBroken) {
        return Fail(c, SelectorFault::kGp, Code(selector));
    }
    if (!d.Present()) {
        return Fail(c, SelectorFault::kNp, Code(selector));
    }
    return true;
}

bool PopOuterStack(X86CpuBase& c, uint16_t codeSelector, bool wide, uint32_t entryEsp,
                   SegmentCache* stack, uint32_t* pointer) {
    uint32_t selector = 0;
    if (!PopItem(c, pointer, wide) || !PopItem(c, &selector, wide)) {
        c.ESP = entryEsp;
        return false;
    }
    c.ESP = entryEsp;
    return ReadOuterStack(c, static_cast<uint16_t>(selector), codeSelector & 3, stack);
}

bool FarJumpProtected(X86CpuBase& c, uint16_t selector, uint32_t offset) {
    return FarTransfer(c, selector, offset, false);
}

bool FarCallProtected(X86CpuBase& c, uint16_t selector, uint32_t offset) {
    return FarTransfer(c, selector, offset, true);
}

bool FarReturnProtected(X86CpuBase& c, uint16_t releaseBytes) {
    const uint32_t entryEsp = c.ESP;
    const bool wide = c.operandSize32 != 0;
    uint32_t offset = 0;
    uint32_t popped = 0;
    if (!PopItem(c, &offset, wide) || !PopItem(c, &popped, wide)) {
        c.ESP = entryEsp;
        return false;
    }
    const uint32_t past = x86::MovedStackPointer(c, releaseBytes);
    c.ESP = entryEsp;
    const uint16_t selector = static_cast<uint16_t>(popped);
    uint64_t raw = 0;
    if (!CheckReturnCode(c, selector, &raw)) {
        return false;
    }
    const RawDescriptor code(raw);
    // The offset within the new code segment's limit (#GP(0)), then the CS load.
    const auto loadCode = [&] {
        return offset <= code.ByteLimit() ? c.LoadSegment(&c.CS, selector) : FailGp0(c);
    };
    if ((selector & 3) == c.cpl) {
        return ReturnToSameLevel(c, offset, past, loadCode);
    }
    uint32_t pointer = 0;
    if (!ReturnToOuterLevel(c, selector, offset, wide, entryEsp, past, loadCode, &pointer)) {
        return false;
    }
    if (c.stackSize32 != 0) {
        c.ESP = pointer + releaseBytes;
    } else {
        c.ESP = pointer;
        X86CpuBase::SetLow16(c.ESP, static_cast<uint16_t>(pointer + releaseBytes));
    }
    NullOuterDataSegments(c);
    return true;
}

}  // namespace emu::x86prot
