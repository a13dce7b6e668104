// SPDX-License-Identifier: GPL-2.0-or-later
// Task-state segments and the hardware task switch (far JMP and CALL to a TSS or task gate, a
// task gate in the IDT, IRET with NT set).
//
// A switch runs in two stages. The first can still fail and leave the old task running: the
// limit of the new TSS, the read of its register image, the save of the current registers into
// the old TSS and, for JMP and IRET, the old descriptor's busy bit cleared in the GDT. From the
// load of TR on the switch always completes: nothing is raised while the new task's registers
// load; a register that does not load stays null (every access through it fails its checks), and
// one #TS(new TSS) reports it once the new task is in place, so that its handler runs in the new
// task.
//
// Deliberate simplifications: a TSS descriptor with G set is never limit-tested; TR's cached DPL
// is 3 and its cached busy bit is clear after a switch (the GDT entry carries the busy state); the
// LDT is loaded before CR3.
#include <cstddef>

#include "emu/cpu/x86_ops.h"

namespace emu {

namespace {

constexpr uint32_t kBusyHigh = 0x200;         // type bit 1 in the descriptor's high dword
constexpr uint32_t kTss32High = 0x800;        // type bit 3
constexpr uint32_t kGranularHigh = 0x800000;  // bit 55
constexpr uint32_t kMinLimit32 = 0x67;
constexpr uint32_t kMinLimit16 = 0x2B;
// DR7's local enables L0-L3 and LE: a task switch clears them.
constexpr uint32_t kDr7LocalEnables = 0x155;

// The image fields a switch loads: 286 words 0Eh-2Ah, 386 dwords 1Ch-60h.
constexpr uint32_t kImageFirst16 = offsetof(Tss16, ip);
constexpr uint32_t kImageLast16 = offsetof(Tss16, ldt);
constexpr uint32_t kImageFirst32 = offsetof(Tss32, cr3);
constexpr uint32_t kImageLast32 = offsetof(Tss32, ldt);
static_assert(kImageFirst16 == 0x0E && kImageLast16 == 0x2A);
static_assert(kImageFirst32 == 0x1C && kImageLast32 == 0x60);

uint16_t ErrorCode(uint16_t selector) {
    return selector & 0xFFFC;
}

// The data-register load of the second stage: ES, DS, FS or GS from selector without privilege
// checks; a register that does not load becomes null.
bool LoadTaskData(X86CpuBase& c, SegmentCache* cache, uint16_t selector) {
    if (c.LoadDataSegment(cache, selector, false)) {
        return true;
    }
    c.fastAccess.InvalidateSegment(cache->segmentNumber);
    X86CpuBase::MakeNullSegment(cache);
    return false;
}

bool LoadTaskStack(X86CpuBase& c, uint16_t selector) {
    if (c.LoadStackSegment(&c.SS, selector, false)) {
        return true;
    }
    c.fastAccess.InvalidateSegment(c.SS.segmentNumber);
    X86CpuBase::MakeNullSegment(&c.SS);
    c.stackSize32 = 0;
    return false;
}

bool LoadTaskLdt(X86CpuBase& c, uint16_t selector) {
    if (c.LoadLdtr(selector)) {
        return true;
    }
    X86CpuBase::MakeNullSegment(&c.LDTR);
    return false;
}

// The new flags through the write mask, then the decoder by VM (outside real mode); a refused
// switch puts the old flags back. False when refused.
bool LoadTaskFlags(X86CpuBase& c, uint32_t image) {
    const uint32_t old = c.EFLAGS;
    const uint32_t mask = static_cast<uint32_t>(c.flagsMask);
    c.EFLAGS = (old & ~mask) | (image & mask);
    if (c.operatingMode == kModeReal) {
        return true;
    }
    const bool switched = (c.EFLAGS & Flag::kVM) != 0 ? c.EnterVirtual86Mode(false, true)
                                                      : c.EnterProtectedMode(false, true);
    if (!switched) {
        c.EFLAGS = old;
    }
    return switched;
}

// The old TSS marked available again (JMP and IRET leave it). False when a fault was raised.
bool ReleaseOldTss(X86CpuBase& c, uint16_t selector) {
    if (ErrorCode(selector) == 0) {
        return true;
    }
    uint32_t linear = 0;
    if ((selector & 4) != 0 || !c.LocateDescriptor(selector, &linear)) {
        c.RaiseGp(ErrorCode(selector));
        return false;
    }
    uint64_t raw = 0;
    if (!c.ReadLinearQword(linear, &raw, true)) {
        return false;
    }
    const uint8_t access = static_cast<uint8_t>(raw >> 40);
    if ((access & 0x15) != 0x01) {
        c.RaiseGp(ErrorCode(selector));
        return false;
    }
    if ((access & 0x02) == 0) {
        return true;
    }
    if ((access & 0x80) == 0) {
        c.RaiseNp(ErrorCode(selector));
        return false;
    }
    return c.WriteLinearQword(linear, raw & ~(uint64_t{kBusyHigh} << 32), true);
}

}  // namespace

bool X86CpuBase::ReadTss16(uint32_t base, Tss16* image) {
    auto* bytes = reinterpret_cast<uint8_t*>(image);
    for (uint32_t at = kImageFirst16; at <= kImageLast16; at += 2) {
        uint16_t value = 0;
        if (!ReadLinearWord(base + at, &value, true)) {
            return false;
        }
        std::memcpy(bytes + at, &value, 2);
    }
    return true;
}

bool X86CpuBase::ReadTss32(uint32_t base, Tss32* image) {
    auto* bytes = reinterpret_cast<uint8_t*>(image);
    for (uint32_t at = kImageFirst32; at <= kImageLast32; at += 4) {
        uint32_t value = 0;
        if (!ReadLinearDword(base + at, &value, true)) {
            return false;
        }
        std::memcpy(bytes + at, &value, 4);
    }
    return true;
}

bool X86CpuBase::WriteTss16(uint32_t base, TaskSwitchReason reason) {
    const uint32_t flags = reason == TaskSwitchReason::kReturn ? EFLAGS & ~Flag::kNT : EFLAGS;
    const uint32_t values[] = {EIP, flags, EAX, ECX,         EDX,         EBX,         ESP,
                               EBP, ESI,   EDI, ES.selector, CS.selector, SS.selector, DS.selector};
    uint32_t at = offsetof(Tss16, ip);
    for (uint32_t value : values) {
        if (!WriteLinearWord(base + at, static_cast<uint16_t>(value), true)) {
            return false;
        }
        at += 2;
    }
    return true;
}

bool X86CpuBase::WriteTss32(uint32_t base, TaskSwitchReason reason) {
    const uint32_t flags = reason == TaskSwitchReason::kReturn ? EFLAGS & ~Flag::kNT : EFLAGS;
    const uint32_t values[] = {
        EIP, flags, EAX,         ECX,         EDX,         EBX,         ESP,         EBP,
        ESI, EDI,   ES.selector, CS.selector, SS.selector, DS.selector, FS.selector, GS.selector};
    uint32_t at = offsetof(Tss32, eip);
    for (uint32_t value : values) {
        if (!WriteLinearDword(base + at, value, true)) {
            return false;
        }
        at += 4;
    }
    return true;
}

bool X86CpuBase::TaskSwitch(SegmentCache* tr, uint16_t selector, uint32_t low, uint32_t high,
                            TaskSwitchReason reason) {
    // ---- Stage 1: every failure leaves the current task running ----
    const bool newIs32 = (high & kTss32High) != 0;
    if ((high & kGranularHigh) == 0) {
        const uint32_t rawLimit = (low & 0xFFFF) | (high & 0xF0000);
        if (rawLimit < (newIs32 ? kMinLimit32 : kMinLimit16)) {
            RaiseTs(ErrorCode(selector));
            return false;
        }
    }
    const uint32_t newBase = (low >> 16) | (high & 0xFF) << 16 | (high & 0xFF000000u);
    Tss32 image32{};
    Tss16 image16{};
    if (newIs32 ? !ReadTss32(newBase, &image32) : !ReadTss16(newBase, &image16)) {
        return false;
    }
    const bool oldIs32 = (tr->flags & SegmentFlag::kBig) != 0;
    if (tr->limit < (oldIs32 ? kMinLimit32 : kMinLimit16)) {
        RaiseTs(ErrorCode(selector));
        return false;
    }
    if (oldIs32 ? !WriteTss32(tr->base, reason) : !WriteTss16(tr->base, reason)) {
        return false;
    }
    const bool leavesOld = reason == TaskSwitchReason::kJump || reason == TaskSwitchReason::kReturn;
    if (leavesOld && !ReleaseOldTss(*this, tr->selector)) {
        return false;
    }

    // ---- Stage 2: the switch completes; failed loads are reported by one #TS afterwards ----
    const uint16_t oldSelector = tr->selector;
    StoreU64(tr->descriptor.data(), uint64_t{high} << 32 | low);
    tr->selector = selector;
    tr->segmentNumber = SegmentNumber::kNone;
    DecodeDescriptor(tr);
    tr->dpl = 3;
    DR7 &= ~kDr7LocalEnables;
    // The RAM windows go with every task switch (a 386 TSS also empties the fast-access cache).
    fastAccess.CloseWindows();
    SuspendExceptions(false);

    const bool wasProtected = operatingMode == kModeProtected;
    bool failed = false;
    uint16_t codeSelector = 0;
    if (newIs32) {
        const auto ldt = static_cast<uint16_t>(image32.ldt);
        if (wasProtected) {
            failed |= !LoadTaskLdt(*this, ldt);
            failed |= !LoadTaskFlags(*this, image32.eflags);
        } else {
            failed |= !LoadTaskFlags(*this, image32.eflags);
            failed |= !LoadTaskLdt(*this, ldt);
        }
        EAX = image32.eax;
        ECX = image32.ecx;
        EDX = image32.edx;
        EBX = image32.ebx;
        ESP = image32.esp;
        EBP = image32.ebp;
        ESI = image32.esi;
        EDI = image32.edi;
        EIP = image32.eip;
        CR3 = image32.cr3;
        if (pagingEnabled) {
            FlushTlbs();
        }
        fastAccess.InvalidateAll();
        failed |= !LoadTaskData(*this, &ES, static_cast<uint16_t>(image32.es));
        failed |= !LoadTaskData(*this, &DS, static_cast<uint16_t>(image32.ds));
        failed |= !LoadTaskData(*this, &FS, static_cast<uint16_t>(image32.fs));
        failed |= !LoadTaskData(*this, &GS, static_cast<uint16_t>(image32.gs));
        failed |= !LoadTaskStack(*this, static_cast<uint16_t>(image32.ss));
        codeSelector = static_cast<uint16_t>(image32.cs);
    } else {
        failed |= !LoadTaskFlags(*this, image16.flags);
        failed |= !LoadTaskLdt(*this, image16.ldt);
        // A 386 fills the general registers' upper halves with ones from a 16-bit TSS;
        // EIP is zero-extended.
        constexpr uint32_t kUpperOnes = 0xFFFF0000;
        EAX = kUpperOnes | image16.ax;
        ECX = kUpperOnes | image16.cx;
        EDX = kUpperOnes | image16.dx;
        EBX = kUpperOnes | image16.bx;
        ESP = kUpperOnes | image16.sp;
        EBP = kUpperOnes | image16.bp;
        ESI = kUpperOnes | image16.si;
        EDI = kUpperOnes | image16.di;
        EIP = image16.ip;
        failed |= !LoadTaskData(*this, &ES, image16.es);
        failed |= !LoadTaskData(*this, &DS, image16.ds);
        for (SegmentCache* s : {&FS, &GS}) {
            fastAccess.InvalidateSegment(s->segmentNumber);
            MakeNullSegment(s);
        }
        failed |= !LoadTaskStack(*this, image16.ss);
        codeSelector = image16.cs;
    }
    if (!LoadSegment(&CS, codeSelector)) {
        failed = true;
        MakeNullSegment(&CS);
        InvalidateCodeWindow();
        decodeDirty = true;
        finishRequest = true;
    }

    if (reason != TaskSwitchReason::kReturn) {
        const uint32_t entry = (gdtrBase + (selector & 0xFFF8u)) & physicalAddressMask;
        failed |= !WriteLinearQword(entry, uint64_t{high | kBusyHigh} << 32 | low, true);
    }
    if (reason == TaskSwitchReason::kCall || reason == TaskSwitchReason::kInterrupt) {
        failed |= newIs32 ? !WriteLinearDword(newBase, oldSelector, true)
                          : !WriteLinearWord(newBase, oldSelector, true);
        EFLAGS |= Flag::kNT;
    }

    CR0 |= Cr0::kTS;
    fpuUnavailable = (CR0 & (Cr0::kEM | Cr0::kTS)) != 0;
    fpuWaitTraps = (CR0 & (Cr0::kMP | Cr0::kTS)) == (Cr0::kMP | Cr0::kTS);
    tr->flags &= ~SegmentFlag::kBusyTss;
    tr->descriptor[5] &= static_cast<uint8_t>(~0x02);
    if (operatingMode == kModeProtected) {
        SetCpl(static_cast<uint8_t>(codeSelector & 3));
    } else if (operatingMode == kModeVirtual86) {
        SetCpl(3);
    } else {
        cpl = 0;
        alignmentCheckActive = false;
    }
    ResumeExceptions(false);

    // From here on a fault belongs to the new task (this #TS, the callers' test of the new EIP,
    // the error code pushed by a task gate): it is raised at the new task's first instruction and
    // must not rewind EIP to the instruction of the old task that switched.
    instructionStart = EIP;
    if (failed) {
        RaiseTs(ErrorCode(selector), "");
    }
    return true;
}

}  // namespace emu
