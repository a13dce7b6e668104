// SPDX-License-Identifier: GPL-2.0-or-later
// Far JMP, CALL and RET and the interrupt return. In real and virtual-8086 mode CS takes the
// selector the real-mode way; the protected-mode forms live in x86_far_protected.cpp and
// x86_iret_protected.cpp.
#include "emu/cpu/protected/x86_transfer_support.h"

namespace emu {

namespace {

// Bits 19 and 20 of EFLAGS, which a 32-bit interrupt return in virtual-8086 mode leaves as they
// were.
constexpr uint32_t kVif = 0x80000;
constexpr uint32_t kVip = 0x100000;

// Items of the operand size (a popped one zero-extended).
bool PopSized(X86CpuBase& c, uint32_t* out) {
    return x86prot::PopItem(c, out, c.operandSize32 != 0);
}

bool PushSized(X86CpuBase& c, uint32_t value) {
    return x86prot::PushItem(c, value, c.operandSize32 != 0);
}

}  // namespace

// Outside protected mode the offset is tested against the limit CS holds before the load. EIP is
// written last, so a refused jump leaves it alone.
bool X86CpuBase::FarJump(uint16_t selector, uint32_t offset) {
    if (operatingMode == kModeProtected) {
        return x86prot::FarJumpProtected(*this, selector, offset);
    }
    if (operandSize32 == 0) {
        offset &= 0xFFFF;
    }
    if (offset > CS.limit) {
        RaiseGp0();
        return false;
    }
    if (!LoadSegment(&CS, selector)) {
        return false;
    }
    EIP = offset;
    return true;
}

bool X86CpuBase::FarCall(uint16_t selector, uint32_t offset) {
    if (operatingMode == kModeProtected) {
        return x86prot::FarCallProtected(*this, selector, offset);
    }
    const uint32_t savedEsp = ESP;
    // The selector goes first so that the offset ends up on top, the order in which FarReturn pops
    // them. EIP is pushed as it stands and must already point past the call.
    if (!PushSized(*this, CS.selector)) {
        return false;
    }
    if (!PushSized(*this, EIP)) {
        ESP = savedEsp;
        return false;
    }
    // Offset 12345h is cut to 2345h with a 16-bit operand size, but raises #GP(0) with a 32-bit
    // one.
    if (operandSize32 == 0) {
        offset &= 0xFFFF;
    } else if (offset > 0xFFFF) {
        ESP = savedEsp;
        RaiseGp0();
        return false;
    }
    if (!LoadSegment(&CS, selector)) {
        ESP = savedEsp;
        return false;
    }
    EIP = offset;
    return true;
}

bool X86CpuBase::FarReturn(uint16_t releaseBytes) {
    if (operatingMode == kModeProtected) {
        return x86prot::FarReturnProtected(*this, releaseBytes);
    }
    const uint32_t savedEsp = ESP;
    uint32_t offset = 0;
    uint32_t selector = 0;
    if (!PopSized(*this, &offset) || !PopSized(*this, &selector)) {
        ESP = savedEsp;
        return false;
    }
    if (stackSize32 != 0) {
        ESP += releaseBytes;
    } else {
        // On a 16-bit stack only SP moves and wraps: FFFEh plus 4 gives 0002h, with the upper half
        // of ESP kept.
        SetLow16(ESP, static_cast<uint16_t>(SP() + releaseBytes));
    }
    if (!LoadSegment(&CS, static_cast<uint16_t>(selector))) {
        ESP = savedEsp;
        return false;
    }
    EIP = offset;
    return true;
}

bool X86CpuBase::InterruptReturn() {
    if (operatingMode == kModeProtected) {
        return x86prot::InterruptReturnProtected(*this);
    }
    const bool virtual86 = operatingMode == kModeVirtual86;
    // Both IOPL bits must be set, so level 2 still faults. Nothing has been popped yet, so ESP
    // needs no restoring.
    if (virtual86 && (EFLAGS & Flag::kIOPL) != Flag::kIOPL) {
        RaiseGp0();
        return false;
    }
    const uint32_t savedEsp = ESP;
    uint32_t offset = 0;
    uint32_t selector = 0;
    uint32_t image = 0;
    if (!PopSized(*this, &offset) || !PopSized(*this, &selector) || !PopSized(*this, &image)) {
        ESP = savedEsp;
        return false;
    }
    // Gathers the bits that stay as they were. A 16-bit image has a zero upper half that would
    // otherwise clear VM: old flags 23202h and image 0002h in virtual-8086 mode give 23002h, so IF
    // drops while VM and IOPL stay.
    uint32_t keep = 0;
    if (operandSize32 == 0) {
        keep = 0xFFFF0000u;
    }
    if (virtual86) {
        keep |= Flag::kIOPL;
        if (operandSize32 != 0) {
            keep |= Flag::kVM | kVif | kVip;
        }
    }
    const uint32_t oldFlags = EFLAGS;
    image = (image & ~keep) | (oldFlags & keep);
    const uint32_t mask = static_cast<uint32_t>(flagsMask);
    EFLAGS = (image & mask) | (oldFlags & ~mask);
    // The new flags are already in place here, so a failed load has to put back EFLAGS as well as
    // ESP.
    if (!LoadSegment(&CS, static_cast<uint16_t>(selector))) {
        EFLAGS = oldFlags;
        ESP = savedEsp;
        return false;
    }
    RecomputeAlignmentCheck();
    EIP = offset;
    return true;
}

}  // namespace emu
