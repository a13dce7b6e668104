// SPDX-License-Identifier: GPL-2.0-or-later
// IRET in protected mode: the return to the same privilege level, to an outer level with its
// SS:ESP (the data segments the outer level may not use become null), and, with a 32-bit
// operand size at CPL 0 and VM in the popped flags, into virtual-8086 mode with the nine-dword
// frame (above CPL 0 the processor ignores a popped VM and the return stays in protected mode).
// Until the CS load nothing but memory reads has happened: ESP goes back to its value at entry and
// EFLAGS to its old value when the mode switch or the CS load fails; CPL, SS and the data
// segments change only after the CS load.
#include "emu/cpu/protected/x86_transfer_support.h"

namespace emu::x86prot {

namespace {

constexpr uint32_t kVif = 0x80000;
constexpr uint32_t kVip = 0x100000;
constexpr uint32_t kId = 0x200000;
// What IRET always takes from the popped flags: CF, PF, AF, ZF, SF, TF, DF, OF and NT; a 32-bit
// IRET also RF, AC and ID.
constexpr uint32_t kAlwaysPopped = 0x4DD5;
constexpr uint32_t kAlwaysPopped32 = Flag::kRF | Flag::kAC | kId;

// The new EFLAGS of a protected-mode return from the popped image: IF only where CPL <= IOPL,
// IOPL (and with 32 bits VIF and VIP) only at CPL 0; VM stays as it is (clear).
uint32_t Compose(const X86CpuBase& c, uint32_t popped, bool wide) {
    uint32_t fromPopped = kAlwaysPopped | (wide ? kAlwaysPopped32 : 0);
    if (c.cpl <= ((c.EFLAGS & Flag::kIOPL) >> 12)) {
        fromPopped |= Flag::kIF;
    }
    if (c.cpl == 0) {
        fromPopped |= Flag::kIOPL | (wide ? kVif | kVip : 0);
    }
    return (popped & fromPopped) | (c.EFLAGS & ~fromPopped);
}

// The decoder follows VM; the alignment-check flag follows the flags.
bool FollowFlags(X86CpuBase& c) {
    const bool switched = (c.EFLAGS & Flag::kVM) != 0 ? c.EnterVirtual86Mode(false, true)
                                                      : c.EnterProtectedMode(false, true);
    c.RecomputeAlignmentCheck();
    return switched;
}

// The image through the EFLAGS write mask; false (EFLAGS as it was) when the mode switch was
// refused.
bool ApplyImage(X86CpuBase& c, uint32_t image) {
    const uint32_t old = c.EFLAGS;
    const uint32_t mask = static_cast<uint32_t>(c.flagsMask);
    c.EFLAGS = (image & mask) | (old & ~mask);
    if (!FollowFlags(c)) {
        c.EFLAGS = old;
        c.RecomputeAlignmentCheck();
        return false;
    }
    return true;
}

// After a failed CS load: the masked bits get their old values back.
bool UndoImage(X86CpuBase& c, uint32_t old, uint32_t entryEsp) {
    const uint32_t mask = static_cast<uint32_t>(c.flagsMask);
    c.EFLAGS = (old & mask) | (c.EFLAGS & ~mask);
    FollowFlags(c);
    c.ESP = entryEsp;
    return false;
}

// The rest of the nine-dword frame (at CPL 0): ESP, SS, ES, DS, FS, GS; the flags apply whole
// and the segment registers take the popped selectors the virtual-8086 way.
bool ReturnToVirtual86(X86CpuBase& c, uint32_t offset, uint16_t codeSelector, uint32_t popped,
                       uint32_t entryEsp) {
    uint32_t values[6] = {};
    for (uint32_t& value : values) {
        if (!x86::Pop<uint32_t>(c, &value)) {
            c.ESP = entryEsp;
            return false;
        }
    }
    if (!ApplyImage(c, popped)) {
        c.ESP = entryEsp;
        return false;
    }
    c.LoadSegment(&c.CS, codeSelector);
    SegmentCache* const data[] = {&c.SS, &c.ES, &c.DS, &c.FS, &c.GS};
    for (size_t i = 0; i < 5; ++i) {
        c.LoadDataSegment(data[i], static_cast<uint16_t>(values[i + 1]), false);
    }
    c.EIP = offset & 0xFFFF;
    c.ESP = values[0];
    return true;
}

}  // namespace

bool InterruptReturnProtected(X86CpuBase& c) {
    if ((c.EFLAGS & Flag::kNT) != 0) {
        return ReturnFromNestedTask(c);
    }
    const uint32_t entryEsp = c.ESP;
    const bool wide = c.operandSize32 != 0;
    uint32_t offset = 0;
    uint32_t popped = 0;
    uint32_t flags = 0;
    if (!PopItem(c, &offset, wide) || !PopItem(c, &popped, wide) || !PopItem(c, &flags, wide)) {
        c.ESP = entryEsp;
        return false;
    }
    const uint16_t selector = static_cast<uint16_t>(popped);
    if (!wide) {
        flags |= c.EFLAGS & 0xFFFF0000u;
    } else if ((flags & Flag::kVM) != 0 && c.cpl == 0) {
        return ReturnToVirtual86(c, offset, selector, flags, entryEsp);
    }
    const uint32_t past = c.ESP;
    c.ESP = entryEsp;
    uint64_t raw = 0;
    if (!CheckReturnCode(c, selector, &raw)) {
        return false;
    }
    const RawDescriptor code(raw);
    const uint32_t oldFlags = c.EFLAGS;
    // The offset within the new code segment's limit (#GP(0)), the flags image, then the CS
    // load (the image undone when it fails).
    const auto enterCode = [&] {
        if (offset > code.ByteLimit()) {
            c.RaiseGp0();
            return false;
        }
        if (!ApplyImage(c, Compose(c, flags, wide))) {
            return false;
        }
        return c.LoadSegment(&c.CS, selector) || UndoImage(c, oldFlags, entryEsp);
    };
    if ((selector & 3) == c.cpl) {
        return ReturnToSameLevel(c, offset, past, enterCode);
    }
    uint32_t pointer = 0;
    if (!ReturnToOuterLevel(c, selector, offset, wide, entryEsp, past, enterCode, &pointer)) {
        return false;
    }
    c.ESP = pointer;
    NullOuterDataSegments(c);
    return true;
}

}  // namespace emu::x86prot
