// SPDX-License-Identifier: GPL-2.0-or-later
// Interrupt and exception delivery: the one path into a handler. The vector is first offered to
// the interrupt system's host hooks (the emulated BIOS); when none takes it, it is delivered as
// the processor would: in real mode through the vector table at IDTR base + vector x 4, with the
// frame FLAGS, CS, IP; in protected and virtual-8086 mode through the IDT
// (x86_idt_delivery.cpp).
#include "emu/core/interrupt_system.h"
#include "emu/core/machine_interface.h"
#include "emu/cpu/protected/x86_transfer_support.h"

namespace emu {

namespace {

constexpr uint32_t kRealModeClearedFlags = Flag::kTF | Flag::kIF | Flag::kRF | Flag::kAC;

// The real-mode path: vector-table entry, frame, flags, CS:IP.
bool DeliverReal(X86CpuBase& c, uint8_t vector, uint32_t savedEsp) {
    if (uint32_t{vector} * 4 + 3 > c.idtrLimit) {
        c.RaiseGp0();
        return false;
    }
    uint32_t entry = 0;
    if (!c.ReadLinearDword(c.idtrBase + uint32_t{vector} * 4, &entry, true) ||
        c.IsExceptionPending()) {
        return false;
    }
    if (!x86::Push<uint16_t>(c, static_cast<uint16_t>(c.EFLAGS)) ||
        !x86::Push<uint16_t>(c, c.CS.selector) ||
        !x86::Push<uint16_t>(c, static_cast<uint16_t>(c.EIP))) {
        c.ESP = savedEsp;
        return false;
    }
    const uint32_t oldFlags = c.EFLAGS;
    const uint32_t mask = static_cast<uint32_t>(c.flagsMask);
    c.EFLAGS = (oldFlags & mask & ~kRealModeClearedFlags) | (oldFlags & ~mask);
    c.SetCpl(c.cpl);
    if (!c.LoadSegment(&c.CS, static_cast<uint16_t>(entry >> 16))) {
        c.EFLAGS = (c.EFLAGS & ~mask) | (oldFlags & mask);
        c.SetCpl(c.cpl);
        c.ESP = savedEsp;
        return false;
    }
    c.EIP = entry & 0xFFFF;
    return true;
}

}  // namespace

bool X86CpuBase::DeliverInterrupt(uint8_t vector, uint64_t* cycles, InterruptKind kind,
                                  int32_t errorCode, bool flag) {
    *cycles = 0;
    const uint64_t interruptCost = cycleTable[0xCD * 2];
    InterruptSystemInterface* system = interrupts;
    // The hook stage: table A for the pseudo-instruction F1 nn, table B for every other kind.
    if (kind == InterruptKind::kPseudo) {
        if (system == nullptr) {
            *cycles = InterruptSystem::kVectorHookCycles;
            return true;
        }
        if (!system->CallVectorHook(vector, 0, 0, cycles)) {
            return true;
        }
        *cycles += interruptCost;
        return !instructionFault;
    }
    if (system != nullptr && system->CallVectorHook2(vector, 0, 0, cycles)) {
        *cycles += interruptCost;
        return !instructionFault;
    }
    const uint32_t savedEsp = ESP;
    *cycles = interruptCost;
    if (operatingMode == kModeVirtual86 && kind == InterruptKind::kSoftware && !flag &&
        (EFLAGS & Flag::kIOPL) != Flag::kIOPL) {
        RaiseGp0();
        return false;
    }
    if (operatingMode == kModeReal) {
        return DeliverReal(*this, vector, savedEsp);
    }
    return x86prot::DeliverThroughIdt(*this, vector, kind, errorCode, savedEsp);
}

void X86CpuBase::DeliverPendingException() {
    // The exception is taken at the boundary where EIP stands (after the instruction for a
    // trap): a fault of its delivery rolls back to there, never into the instruction before it.
    instructionStart = EIP;
    const int32_t vector = exceptionVector;
    const int32_t code = exceptionCode;
    if (exceptionNesting > 0 && exceptionCount != 0) {
        --exceptionCount;
        RefreshPendingException();
    }
    if (vector == Vector::kDiscard) {
        return;
    }
    uint64_t cycles = 0;
    if (DeliverInterrupt(static_cast<uint8_t>(vector), &cycles, InterruptKind::kException, code,
                         false)) {
        sliceRemaining -= static_cast<int32_t>(cycles);
    } else if (machine != nullptr) {
        machine->PollBreakHook(0);
    }
}

}  // namespace emu
