// SPDX-License-Identifier: GPL-2.0-or-later
// Far JMP, CALL and RET and the interrupt return. In real and virtual-8086 mode CS takes the
// selector the real-mode way. Not built yet: the protected-mode forms (descriptor checks, gates,
// privilege changes, task switches), which refuse the transfer with #GP(selector) as the
// protected-mode segment loads do.
#include "emu/cpu/x86_ops.h"

namespace emu {

namespace {

constexpr uint32_t kVif = 0x80000;
constexpr uint32_t kVip = 0x100000;

// Pops an item of the operand size, zero-extended.
bool PopSized(X86CpuBase& c, uint32_t* out) {
    if (c.operandSize32 != 0) {
        return x86::Pop<uint32_t>(c, out);
    }
    uint16_t word = 0;
    if (!x86::Pop<uint16_t>(c, &word)) {
        return false;
    }
    *out = word;
    return true;
}

bool PushSized(X86CpuBase& c, uint32_t value) {
    return c.operandSize32 != 0 ? x86::Push<uint32_t>(c, value)
                                : x86::Push<uint16_t>(c, static_cast<uint16_t>(value));
}

bool RefuseProtected(X86CpuBase& c, uint16_t selector) {
    c.RaiseGp(selector & 0xFFFCu);
    return false;
}

}  // namespace

bool X86CpuBase::FarJump(uint16_t selector, uint32_t offset) {
    if (operatingMode == kModeProtected) {
        return RefuseProtected(*this, selector);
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
        return RefuseProtected(*this, selector);
    }
    const uint32_t savedEsp = ESP;
    if (!PushSized(*this, CS.selector)) {
        return false;
    }
    if (!PushSized(*this, EIP)) {
        ESP = savedEsp;
        return false;
    }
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
    const uint32_t savedEsp = ESP;
    uint32_t offset = 0;
    uint32_t selector = 0;
    if (!PopSized(*this, &offset) || !PopSized(*this, &selector)) {
        ESP = savedEsp;
        return false;
    }
    if (operatingMode == kModeProtected) {
        ESP = savedEsp;
        return RefuseProtected(*this, static_cast<uint16_t>(selector));
    }
    if (stackSize32 != 0) {
        ESP += releaseBytes;
    } else {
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
        RaiseGp0();
        return false;
    }
    const bool virtual86 = operatingMode == kModeVirtual86;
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
    if (!LoadSegment(&CS, static_cast<uint16_t>(selector))) {
        EFLAGS = oldFlags;
        ESP = savedEsp;
        return false;
    }
    alignmentCheckActive = (CR0 & Cr0::kAM) != 0 && cpl == 3 && (EFLAGS & Flag::kAC) != 0;
    EIP = offset;
    return true;
}

}  // namespace emu
