// SPDX-License-Identifier: GPL-2.0-or-later
// Interrupt instructions, the emulated-BIOS pseudo-instruction, HLT, port I/O and the interrupt
// flag: INT3, INT imm8, INTO, IRET (CCh-CFh), F1h nn, HLT (F4h), IN and OUT (E4h-E7h,
// ECh-EFh), CLI and STI (FAh, FBh). INT3, INT and INTO cost their own row, which already holds
// the whole interrupt sequence (71 cycles for INT on the I8088): of a delivery's count only what a
// host hook added goes to the extra cycles. F1h, whose row is empty, is charged the whole count.
#include "emu/cpu/x86_ops.h"
#include "emu/cpu/x86_port_access.h"

namespace emu::x86 {

namespace {

constexpr const char* kSoftwareFormat = "INT %I32Xh at [%I32X:%I64X] (software)";
constexpr const char* kSpecialFormat = "INT%I32Xh at [%I32X:%I64X] (special software)";

// The trace line of a software interrupt; true when the machine decided to break.
bool TraceSoftware(X86CpuBase& c, uint8_t vector, const char* format) {
    return c.TraceCheckBreak(SwitchOn(c.traceSoftInterrupt[vector]),
                             SwitchOn(c.breakSoftInterrupt[vector]), format, uint32_t{vector},
                             uint32_t{c.CS.selector}, uint64_t{c.instructionStart});
}

bool Deliver(X86CpuBase& c, uint8_t vector, InterruptKind kind, bool exempt) {
    uint64_t cycles = 0;
    if (!c.DeliverInterrupt(vector, &cycles, kind, -1, exempt)) {
        return false;
    }
    if (kind == InterruptKind::kSoftware) {
        // The vector-table part of the count is the sequence the instruction's row pays for.
        const uint64_t sequence = c.cycleTable[0xCD * 2];
        cycles = cycles > sequence ? cycles - sequence : 0;
    }
    c.extraCycles += static_cast<int32_t>(cycles);
    return true;
}

bool Breakpoint(X86CpuBase& c) {
    if (RefuseLock(c) || TraceSoftware(c, Vector::kBP, kSpecialFormat)) {
        return false;
    }
    return Deliver(c, Vector::kBP, InterruptKind::kSoftware, true);
}

bool InterruptImmediate(X86CpuBase& c) {
    uint8_t vector = 0;
    if (RefuseLock(c) || !Fetch(c, &vector) || TraceSoftware(c, vector, kSoftwareFormat)) {
        return false;
    }
    return Deliver(c, vector, InterruptKind::kSoftware, false);
}

// INTO: with OF clear the not-taken cost (memory column) and nothing else.
bool InterruptOnOverflow(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    if ((c.EFLAGS & Flag::kOF) == 0) {
        c.memoryOperand = 1;
        return true;
    }
    if (TraceSoftware(c, Vector::kOF, kSpecialFormat)) {
        return false;
    }
    return Deliver(c, Vector::kOF, InterruptKind::kSoftware, true);
}

bool InterruptReturn(X86CpuBase& c) {
    return !RefuseLock(c) && c.InterruptReturn();
}

// F1h nn: calls the host routine registered for nn; without one a two-byte instruction that
// costs 100 cycles and does nothing else.
bool HostCall(X86CpuBase& c) {
    uint8_t vector = 0;
    if (RefuseLock(c) || !Fetch(c, &vector)) {
        return false;
    }
    return Deliver(c, vector, InterruptKind::kPseudo, false);
}

// HLT runs again on every pass until the loop accepts an interrupt, which then returns to the
// instruction after it. The pass goes back to the HLT byte itself, not to prefixes before it: the
// loop knows a halt by that byte, and a prefixed HLT would otherwise be fetched whole again after
// the handler and halt for good.
bool Halt(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    const uint32_t index = X86CpuBase::kInstructionHlt;
    if (c.TraceCheckBreak(SwitchOn(c.traceInstruction[index]), SwitchOn(c.breakInstruction[index]),
                          "HLT at [%lX:%llX]", uint32_t{c.CS.selector},
                          uint64_t{c.instructionStart})) {
        return false;
    }
    if (c.operatingMode != kModeReal && (c.cpl != 0 || c.operatingMode == kModeVirtual86)) {
        c.RaiseGp0();
        return false;
    }
    // HLT has no operand bytes: it lies just before EIP, which the fetch wrapped as the model
    // wraps offsets (a HLT at FFFFh leaves 0 on the 8086 class).
    c.EIP = (c.EIP - 1) & c.offsetMask;
    return true;
}

// The port of IN or OUT (DX, or the immediate byte), refused under LOCK and checked against the
// privilege rules for an access of sizeof(T) bytes.
template <typename T, bool kDx>
bool TakePort(X86CpuBase& c, uint32_t* port) {
    if (RefuseLock(c)) {
        return false;
    }
    *port = c.DX();
    if constexpr (!kDx) {
        uint8_t immediate = 0;
        if (!Fetch(c, &immediate)) {
            return false;
        }
        *port = immediate;
    }
    return PortAllowed(c, *port, sizeof(T));
}

template <typename T, bool kDx>
bool PortIn(X86CpuBase& c) {
    uint32_t port = 0;
    if (!TakePort<T, kDx>(c, &port)) {
        return false;
    }
    uint8_t retry = 0;
    const T value = ReadPortOf<T>(*c.ports, port, &retry);
    if (c.instructionFault) {
        return false;
    }
    if (retry != 0) {
        c.EIP = c.instructionStart;
        return true;
    }
    StoreOperand<T>(RegisterPtr<T>(c, 0), value);
    return true;
}

template <typename T, bool kDx>
bool PortOut(X86CpuBase& c) {
    uint32_t port = 0;
    if (!TakePort<T, kDx>(c, &port)) {
        return false;
    }
    WritePortOf<T>(*c.ports, port, LoadOperand<T>(RegisterPtr<T>(c, 0)));
    return !c.instructionFault;
}

// CLI and STI: real mode always; protected mode with CPL at most IOPL; virtual-8086 mode at
// IOPL 3.
bool MayChangeInterruptFlag(const X86CpuBase& c) {
    const uint32_t iopl = (c.EFLAGS & Flag::kIOPL) >> 12;
    switch (c.operatingMode) {
        case kModeReal:
            return true;
        case kModeProtected:
            return c.cpl <= iopl;
        default:
            return iopl == 3;
    }
}

bool ClearInterruptFlag(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    if (!MayChangeInterruptFlag(c)) {
        c.RaiseGp0();
        return false;
    }
    c.EFLAGS &= ~Flag::kIF;
    return true;
}

// STI cancels a delay that a device asked for and the shadow of an earlier delivery. When it
// sets IF from clear, the processor still runs the next instruction before it recognises an
// interrupt, as the 8088 and its successors do: STI; CLI lets no interrupt in, and a handler
// ending in STI; IRET returns before the next one nests on its stack. With IF already set it
// opens no window.
bool SetInterruptFlag(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    c.interruptDelay = 0;
    c.interruptShadow = 0;
    if (!MayChangeInterruptFlag(c)) {
        c.RaiseGp0();
        return false;
    }
    if ((c.EFLAGS & Flag::kIF) == 0) {
        c.interruptShadow = 1;
    }
    c.EFLAGS |= Flag::kIF;
    c.interruptCheckRequest = true;
    return true;
}

}  // namespace

void InstallInterruptOps(OpTables& t) {
    t.SetBoth(0xCC, Breakpoint);
    t.SetBoth(0xCD, InterruptImmediate);
    t.SetBoth(0xCE, InterruptOnOverflow);
    t.SetBoth(0xCF, InterruptReturn);
    t.SetBoth(0xF1, HostCall);
    t.SetBoth(0xF4, Halt);
    t.SetBoth(0xE4, PortIn<uint8_t, false>);
    t.dispatch[0xE5] = PortIn<uint16_t, false>;
    t.dispatch[0x1E5] = PortIn<uint32_t, false>;
    t.SetBoth(0xE6, PortOut<uint8_t, false>);
    t.dispatch[0xE7] = PortOut<uint16_t, false>;
    t.dispatch[0x1E7] = PortOut<uint32_t, false>;
    t.SetBoth(0xEC, PortIn<uint8_t, true>);
    t.dispatch[0xED] = PortIn<uint16_t, true>;
    t.dispatch[0x1ED] = PortIn<uint32_t, true>;
    t.SetBoth(0xEE, PortOut<uint8_t, true>);
    t.dispatch[0xEF] = PortOut<uint16_t, true>;
    t.dispatch[0x1EF] = PortOut<uint32_t, true>;
    t.SetBoth(0xFA, ClearInterruptFlag);
    t.SetBoth(0xFB, SetInterruptFlag);
}

}  // namespace emu::x86
