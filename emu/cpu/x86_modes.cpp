// SPDX-License-Identifier: GPL-2.0-or-later
// The control-register writers (MOV CRn, LMSW, CLTS is with the descriptors) and the three mode
// switches every change of the operating mode goes through. A switch rewrites the mode state (the
// mode, CPL, paging, the alignment-check flag), the cached segment attributes of the new mode and
// the caches' load marks, and writes the mode-change trace line. CR0-CR4 keep exactly what was
// written: reserved bits are not masked and no model restricts them.
//
// What the execute loop derived from the old mode does not survive a switch or a control-register
// write: the cached code page goes (paging may have turned on in the middle of a slice) and the
// decode state is reset after the instruction (entering virtual-8086 mode clears the code
// segment's 32-bit default).
#include "emu/cpu/x86_ops.h"

namespace emu {

namespace {

// The target's name, and the name of the mode left, by operating mode.
constexpr const char* kTargetNames[] = {"REAL MODE", "PROTECTED MODE", "VIRTUAL86 MODE"};
constexpr const char* kModeNames[] = {"Real Mode", "Protected Mode", "Virtual86 Mode"};
// The trace and break switches: entering a mode at its number, leaving it at 3 + its number.
constexpr int32_t kFromSwitches = 3;

constexpr uint32_t kCodeKind = 0x4045;
constexpr uint32_t kDataKind = 0x4025;
// CR0.WP: supervisor writes honour the page tables' writable bits (486 and later).
constexpr uint32_t kCr0WriteProtect = 0x00010000;
// The 286 class's EFLAGS write mask: its real mode keeps IOPL and NT clear, protected mode
// writes them.
constexpr uint64_t k286RealFlagsMask = 0xFD5;
constexpr uint64_t k286ProtectedFlagsMask = 0x7FD5;

enum class Decision : uint8_t { kStay, kSwitch, kRolledBack };

// Whether a switch from the present mode to target runs: a switch into the present mode runs only
// with force (without a trace) or while a loaded state asks for a reload; a break with roll-back
// refuses it.
Decision Decide(X86CpuBase& c, int32_t target, bool force, bool rollBackOnBreak) {
    const int32_t from = c.operatingMode;
    if (from == target && c.modeReload == 0) {
        return force ? Decision::kSwitch : Decision::kStay;
    }
    const bool leaving = from != target;
    const auto on = [leaving, target, from](const auto& switches) {
        return x86::SwitchOn(switches[target]) ||
               (leaving && x86::SwitchOn(switches[kFromSwitches + from]));
    };
    const char* left = from >= 0 && from <= kModeVirtual86 ? kModeNames[from] : "?";
    if (c.TraceAccess(on(c.traceModeChange), on(c.breakModeChange), rollBackOnBreak, false,
                      "********** %s at [%I32X:%I64X] (from %s) **********", kTargetNames[target],
                      uint32_t{c.CS.selector}, uint64_t{c.GetFaultEip()}, left)) {
        return Decision::kRolledBack;
    }
    return Decision::kSwitch;
}

// What the loop derived from the mode goes.
void DropModeAssumptions(X86CpuBase& c) {
    c.InvalidateCodeWindow();
    c.decodeDirty = true;
    c.finishRequest = true;
}

// The real-address-mode steps; EIP stays (the CR0 writers) or is truncated to 16 bits.
void SwitchToReal(X86CpuBase& c, bool truncateEip) {
    c.modeReload = 0;
    c.pagingEnabled = false;
    c.interruptShadow = 1;
    c.operatingMode = kModeReal;
    c.cpl = 0;
    if (c.Is286Class()) {
        c.flagsMask = k286RealFlagsMask;
    }
    c.alignmentCheckActive = false;
    c.CR0 &= ~Cr0::kPE;
    c.CS.dpl = 0;
    c.CS.flags = kCodeKind | (c.CS.flags & SegmentFlag::kBig);
    for (SegmentCache* s : {&c.SS, &c.DS, &c.ES, &c.FS, &c.GS}) {
        s->dpl = 0;
        s->flags = kDataKind;
        // A null register becomes a 64 KB segment; the others keep their protected-mode limits.
        if (s->selector == 0) {
            s->limit = 0xFFFF;
            s->lowBound = 0;
            s->highBound = 0xFFFF;
        }
    }
    c.stackSize32 = 0;
    c.fastAccess.InvalidateAll();
    for (SegmentCache* s : {&c.DS, &c.ES, &c.SS, &c.CS, &c.FS, &c.GS}) {
        s->MarkRealLoad();
    }
    if (truncateEip) {
        c.EIP &= 0xFFFF;
    }
    DropModeAssumptions(c);
}

// The protected-mode steps: the segment caches keep what they hold.
void SwitchToProtected(X86CpuBase& c) {
    c.modeReload = 0;
    c.interruptShadow = 1;
    c.operatingMode = kModeProtected;
    c.pagingEnabled = (c.CR0 & Cr0::kPG) != 0;
    c.cpl = 0;
    if (c.Is286Class()) {
        c.flagsMask = k286ProtectedFlagsMask;
    }
    c.alignmentCheckActive = false;
    for (SegmentCache* s : {&c.DS, &c.ES, &c.SS, &c.CS, &c.FS, &c.GS}) {
        s->MarkProtectedLoad(c.pagingEnabled);
    }
    if (c.pagingEnabled) {
        c.FlushTlbs();
    }
    c.fastAccess.InvalidateAll();
    DropModeAssumptions(c);
}

// The virtual-8086-mode steps: every segment a 64 KB real-mode segment at DPL 3 (CS loses its
// 32-bit default) outside the fast-access cache until it is loaded again. The TLBs stay.
void SwitchToVirtual86(X86CpuBase& c) {
    c.modeReload = 0;
    c.interruptShadow = 1;
    c.operatingMode = kModeVirtual86;
    c.pagingEnabled = (c.CR0 & Cr0::kPG) != 0;
    c.cpl = 3;
    if (c.Is286Class()) {
        c.flagsMask = k286ProtectedFlagsMask;
    }
    c.alignmentCheckActive = (c.CR0 & Cr0::kAM) != 0 && (c.EFLAGS & Flag::kAC) != 0;
    c.EIP &= 0xFFFF;
    for (SegmentCache* s : {&c.DS, &c.ES, &c.SS, &c.CS, &c.FS, &c.GS}) {
        s->base = uint32_t{s->selector} << 4;
        s->limit = 0xFFFF;
        s->lowBound = 0;
        s->highBound = 0xFFFF;
        s->dpl = 3;
        s->flags = s == &c.CS ? kCodeKind : kDataKind;
        s->segmentNumber = SegmentNumber::kNone;
        s->MarkV86Load(c.pagingEnabled);
    }
    c.stackSize32 = 0;
    c.fastAccess.InvalidateAll();
    DropModeAssumptions(c);
}

}  // namespace

bool X86CpuBase::EnterRealMode(bool force, bool rollBackOnBreak) {
    const Decision d = Decide(*this, kModeReal, force, rollBackOnBreak);
    if (d == Decision::kSwitch) {
        SwitchToReal(*this, true);
    }
    return d != Decision::kRolledBack;
}

bool X86CpuBase::EnterProtectedMode(bool force, bool rollBackOnBreak) {
    const Decision d = Decide(*this, kModeProtected, force, rollBackOnBreak);
    if (d == Decision::kSwitch) {
        SwitchToProtected(*this);
    }
    return d != Decision::kRolledBack;
}

bool X86CpuBase::EnterVirtual86Mode(bool force, bool rollBackOnBreak) {
    const Decision d = Decide(*this, kModeVirtual86, force, rollBackOnBreak);
    if (d == Decision::kSwitch) {
        SwitchToVirtual86(*this);
    }
    return d != Decision::kRolledBack;
}

bool X86CpuBase::WriteCr0(uint32_t value) {
    if (cpl != 0) {
        RaiseGp0();
        return false;
    }
    const uint32_t old = CR0;
    CR0 = value;
    if ((value & Cr0::kPE) != 0) {
        // Already in protected mode nothing is switched.
        if (!EnterProtectedMode(false, true)) {
            CR0 = old;
            return false;
        }
    } else if (operatingMode != kModeReal || modeReload != 0) {
        if (Decide(*this, kModeReal, false, true) == Decision::kRolledBack) {
            CR0 = old;
            return false;
        }
        SwitchToReal(*this, false);
    }
    // Paging follows PG outside real mode; PG set in real mode waits for PE.
    const bool paging = operatingMode != kModeReal && (CR0 & Cr0::kPG) != 0;
    if (paging != pagingEnabled) {
        for (SegmentCache* s : {&DS, &ES, &SS, &CS, &FS, &GS}) {
            if (operatingMode == kModeVirtual86) {
                s->MarkV86Load(paging);
            } else {
                s->MarkProtectedLoad(paging);
            }
        }
        pagingEnabled = paging;
        if (paging) {
            FlushTlbs();
        }
        fastAccess.InvalidateAll();
    } else if (paging && ((old ^ CR0) & kCr0WriteProtect) != 0) {
        // A write translation (TLB entry or fast-access entry) stands for a supervisor write the
        // walk allowed under the old WP bit: with WP now set a read-only page must refuse it.
        FlushTlbs();
    }
    fpuUnavailable = (CR0 & (Cr0::kEM | Cr0::kTS)) != 0;
    fpuWaitTraps = (CR0 & (Cr0::kMP | Cr0::kTS)) == (Cr0::kMP | Cr0::kTS);
    // A RAM window made under the old control bits goes (CR0.AM may have turned alignment
    // checking on).
    fastAccess.CloseWindows();
    RecomputeAlignmentCheck();
    DropModeAssumptions(*this);
    return true;
}

bool X86CpuBase::WriteMsw(uint16_t value) {
    // In real mode LMSW may set PE; elsewhere it never clears it.
    const uint32_t bits = operatingMode == kModeReal ? 0x0Fu : 0x0Eu;
    return WriteCr0((CR0 & ~bits) | (value & bits));
}

bool X86CpuBase::WriteCr1(uint32_t value) {
    if (cpl != 0) {
        RaiseGp0();
        return false;
    }
    CR1 = value;
    return true;
}

bool X86CpuBase::WriteCr2(uint32_t value) {
    if (cpl != 0) {
        RaiseGp0();
        return false;
    }
    CR2 = value;
    return true;
}

bool X86CpuBase::WriteCr3(uint32_t value, bool checkCpl) {
    if (checkCpl && cpl != 0) {
        RaiseGp0();
        return false;
    }
    CR3 = value;
    if (pagingEnabled) {
        FlushTlbs();
    }
    fastAccess.InvalidateAll();
    DropModeAssumptions(*this);
    return true;
}

bool X86CpuBase::WriteCr4(uint32_t value) {
    if (cpl != 0) {
        RaiseGp0();
        return false;
    }
    CR4 = value;
    if (pagingEnabled) {
        FlushTlbs();
    }
    fastAccess.InvalidateAll();
    DropModeAssumptions(*this);
    return true;
}

}  // namespace emu
