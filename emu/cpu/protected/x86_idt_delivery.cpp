// SPDX-License-Identifier: GPL-2.0-or-later
// Interrupt and exception delivery through the IDT, in protected and virtual-8086 mode. An
// interrupt or trap gate leads to a code segment at the same privilege level, to a more
// privileged one on the stack the TSS holds for its level, or from virtual-8086 mode to level 0
// with the data segment registers saved in the frame and nulled. Error codes built from a
// selector carry EXT (1 for hardware interrupts and exceptions). Before the commit point (the CS
// load, or the stack switch of a privilege change) everything is given back; after it a push
// that fails is reported as "Illegal Debug" and becomes #GP(0).
#include <initializer_list>

#include "emu/cpu/protected/x86_transfer_support.h"

namespace emu::x86prot {

namespace {

// What a gate clears: TF, NT, RF and VM, and IF as well for an interrupt gate.
constexpr uint32_t kGateCleared = Flag::kTF | Flag::kNT | Flag::kRF | Flag::kVM;

// One delivery's facts.
struct Delivery {
    X86CpuBase& c;
    uint32_t ext;
    bool wide;
    bool interruptGate;
    // The error code is pushed (an exception with a code of 0 or more).
    bool hasCode;
    uint32_t code;
    uint32_t savedEsp;
    uint16_t codeSelector;
    uint32_t entry;
    uint32_t oldFlags = 0;

    bool Fail(SelectorFault raiser, uint32_t errorCode) const {
        RaiseWithCode(c, raiser, errorCode);
        return false;
    }
    uint32_t SelectorCode(uint16_t selector) const { return (selector & 0xFFFCu) + ext; }
    uint32_t FrameSize(uint32_t items) const {
        return (items + (hasCode ? 1 : 0)) * (wide ? 4 : 2);
    }
};

// The recomputed alignment-check flag after a flag change.
void SettleAlignmentCheck(X86CpuBase& c) {
    c.RecomputeAlignmentCheck();
}

// The decoder follows VM (set only where the write mask lacks it).
bool FollowMode(X86CpuBase& c) {
    return (c.EFLAGS & Flag::kVM) != 0 ? c.EnterVirtual86Mode(false, true)
                                       : c.EnterProtectedMode(false, true);
}

// The gate's flag update and the mode switch; false with everything given back.
bool UpdateFlags(Delivery& d) {
    X86CpuBase& c = d.c;
    d.oldFlags = c.EFLAGS;
    const uint32_t mask = static_cast<uint32_t>(c.flagsMask);
    const uint32_t cleared = kGateCleared | (d.interruptGate ? Flag::kIF : 0);
    c.EFLAGS = (d.oldFlags & mask & ~cleared) | (d.oldFlags & ~mask);
    if (!FollowMode(c)) {
        c.EFLAGS = d.oldFlags;
        SettleAlignmentCheck(c);
        c.ESP = d.savedEsp;
        return false;
    }
    SettleAlignmentCheck(c);
    return true;
}

// The flag update undone after a failed CS load.
bool UndoFlags(Delivery& d) {
    X86CpuBase& c = d.c;
    const uint32_t mask = static_cast<uint32_t>(c.flagsMask);
    c.EFLAGS = (d.oldFlags & mask) | (c.EFLAGS & ~mask);
    FollowMode(c);
    SettleAlignmentCheck(c);
    c.ESP = d.savedEsp;
    return false;
}

// The flag update, then CS: false with everything given back.
bool EnterHandlerCode(Delivery& d) {
    if (!UpdateFlags(d)) {
        return false;
    }
    if (!d.c.LoadSegment(&d.c.CS, d.codeSelector)) {
        return UndoFlags(d);
    }
    return true;
}

bool PushAll(const Delivery& d, std::initializer_list<uint32_t> items) {
    for (const uint32_t item : items) {
        if (!PushItem(d.c, item, d.wide)) {
            return false;
        }
    }
    return !d.hasCode || PushItem(d.c, d.code, d.wide);
}

bool SamePrivilege(Delivery& d, const RawDescriptor& code) {
    X86CpuBase& c = d.c;
    const bool big = c.stackSize32 != 0;
    if (!FrameFits(c.SS, big ? c.ESP : c.ESP & 0xFFFF, d.FrameSize(3), big)) {
        return d.Fail(SelectorFault::kSs, d.ext);
    }
    if (d.entry > code.ByteLimit()) {
        return d.Fail(SelectorFault::kGp, d.ext);
    }
    if (!PushAll(d, {c.EFLAGS, c.CS.selector, c.EIP})) {
        c.ESP = d.savedEsp;
        return false;
    }
    if (!EnterHandlerCode(d)) {
        return false;
    }
    c.CS.selector = static_cast<uint16_t>((d.codeSelector & ~3u) | c.cpl);
    c.EIP = d.entry;
    return true;
}

// The stack of level from the TSS, checked and decoded into stack.
bool ReadHandlerStack(Delivery& d, uint8_t level, uint8_t tssExt, SegmentCache* stack,
                      uint32_t* pointer) {
    X86CpuBase& c = d.c;
    uint16_t selector = 0;
    if (!c.GetTssStack(level, &selector, pointer, tssExt)) {
        return false;
    }
    if (IsNull(selector)) {
        return d.Fail(SelectorFault::kTs, d.ext);
    }
    // Beyond its table or of another RPL: the same fault.
    if ((selector & 3u) != level) {
        return d.Fail(SelectorFault::kTs, d.SelectorCode(selector));
    }
    uint64_t raw = 0;
    if (!ReadDescriptor(c, selector, &raw, SelectorFault::kTs, d.ext)) {
        return false;
    }
    const RawDescriptor sd(raw);
    if (sd.Dpl() != level || !sd.IsWritableData()) {
        return d.Fail(SelectorFault::kTs, d.SelectorCode(selector));
    }
    if (!sd.Present()) {
        return d.Fail(SelectorFault::kSs, d.SelectorCode(selector));
    }
    DecodeScratch(stack, raw, static_cast<uint16_t>((selector & 0xFFFCu) | level));
    return true;
}

// A push onto the new stack failed after the commit: reported, then #GP(0) at level.
bool FailAfterCommit(X86CpuBase& c, uint8_t level) {
    const int32_t index = X86CpuBase::kInstructionDeliveryPush;
    if (c.TraceCheckBreak(x86::SwitchOn(c.traceInstruction[index]),
                          x86::SwitchOn(c.breakInstruction[index]), "Illegal Debug at [%lX:%llX]",
                          uint32_t{c.CS.selector}, uint64_t{c.instructionStart})) {
        return false;
    }
    c.SetCpl(level);
    c.RaiseGp0();
    return false;
}

// To the more privileged level of the code segment's DPL, from protected mode (level set) or
// from virtual-8086 mode (level 0, the data segment registers saved and nulled).
bool InnerPrivilege(Delivery& d, const RawDescriptor& code, bool fromVirtual86) {
    X86CpuBase& c = d.c;
    const uint8_t level = code.Dpl();
    SegmentCache stack;
    uint32_t pointer = 0;
    if (!ReadHandlerStack(d, level, fromVirtual86 ? static_cast<uint8_t>(d.ext) : 0, &stack,
                          &pointer)) {
        return false;
    }
    const bool big = (stack.flags & SegmentFlag::kBig) != 0;
    if (!big) {
        pointer &= 0xFFFF;
    }
    if (!FrameFits(stack, pointer, d.FrameSize(fromVirtual86 ? 9 : 5), big)) {
        return d.Fail(SelectorFault::kSs, d.SelectorCode(stack.selector));
    }
    if (d.entry > code.ByteLimit()) {
        return d.Fail(SelectorFault::kGp, d.ext);
    }
    const uint8_t startCpl = c.cpl;
    const uint32_t oldSs = c.SS.selector;
    const uint32_t oldCs = c.CS.selector;
    const uint32_t oldEip = c.EIP;
    const uint32_t oldDs = c.DS.selector;
    const uint32_t oldEs = c.ES.selector;
    const uint32_t oldFs = c.FS.selector;
    const uint32_t oldGs = c.GS.selector;
    if (!EnterHandlerCode(d)) {
        return false;
    }
    c.SetCpl(level);
    c.CS.selector = static_cast<uint16_t>((d.codeSelector & ~3u) | level);
    c.EIP = d.entry;
    InstallStack(c, stack);
    c.ESP = pointer;
    if (fromVirtual86) {
        if (!PushAll(d,
                     {oldGs, oldFs, oldDs, oldEs, oldSs, d.savedEsp, d.oldFlags, oldCs, oldEip})) {
            return FailAfterCommit(c, 0);
        }
        for (SegmentCache* s : {&c.DS, &c.ES, &c.FS, &c.GS}) {
            X86CpuBase::MakeNullSegment(s);
        }
        return true;
    }
    if (!PushAll(d, {oldSs, d.savedEsp, d.oldFlags, oldCs, oldEip})) {
        // The level the delivery started at, kept here.
        return FailAfterCommit(c, startCpl);
    }
    return true;
}

}  // namespace

bool DeliverThroughIdt(X86CpuBase& c, uint8_t vector, InterruptKind kind, int32_t errorCode,
                       uint32_t savedEsp) {
    const uint32_t ext = kind == InterruptKind::kSoftware ? 0 : 1;
    const uint32_t gateCode = uint32_t{vector} * 8 + 2 + ext;
    if (uint32_t{vector} * 8 + 7 > c.idtrLimit) {
        c.RaiseGp(gateCode);
        return false;
    }
    uint64_t raw = 0;
    if (!c.ReadLinearQword(c.idtrBase + uint32_t{vector} * 8, &raw, true)) {
        return false;
    }
    const RawDescriptor gate(raw);
    if (!gate.IsTaskGate() && !gate.IsInterruptOrTrapGate()) {
        c.RaiseGp(gateCode);
        return false;
    }
    if (kind == InterruptKind::kSoftware && gate.Dpl() < c.cpl) {
        c.RaiseGp(uint32_t{vector} * 8 + 2);
        return false;
    }
    if (!gate.Present()) {
        c.RaiseNp(gateCode);
        return false;
    }
    Delivery d{c,
               ext,
               gate.Is386Gate(),
               (gate.access & 1) == 0,
               kind == InterruptKind::kException && errorCode >= 0,
               static_cast<uint32_t>(errorCode),
               savedEsp,
               gate.GateSelector(),
               gate.GateOffset()};
    if (gate.IsTaskGate()) {
        return DeliverThroughTaskGate(c, d.codeSelector, ext, d.hasCode, d.code);
    }
    if (IsNull(d.codeSelector)) {
        return d.Fail(SelectorFault::kGp, ext);
    }
    uint64_t codeRaw = 0;
    if (!ReadDescriptor(c, d.codeSelector, &codeRaw, SelectorFault::kGp, ext)) {
        return false;
    }
    const RawDescriptor code(codeRaw);
    const uint32_t codeFault = d.SelectorCode(d.codeSelector);
    if (!code.IsCode() || code.Dpl() > c.cpl) {
        return d.Fail(SelectorFault::kGp, codeFault);
    }
    if (!code.Present()) {
        return d.Fail(SelectorFault::kNp, codeFault);
    }
    const bool virtual86 = c.operatingMode == kModeVirtual86;
    if (code.IsConforming() || code.Dpl() == c.cpl) {
        return virtual86 ? d.Fail(SelectorFault::kGp, codeFault) : SamePrivilege(d, code);
    }
    if (virtual86 && code.Dpl() != 0) {
        return d.Fail(SelectorFault::kGp, codeFault);
    }
    return InnerPrivilege(d, code, virtual86);
}

}  // namespace emu::x86prot
