// SPDX-License-Identifier: GPL-2.0-or-later
// Exceptions are never delivered where they are detected: the raiser writes the trace line,
// pushes (vector, error code) on the pending stack, requests an interrupt check and, for a
// fault, rewinds EIP and marks the instruction. The execute loop delivers the newest entry at
// the end of the instruction. There is no double-fault combination: a second exception is
// simply pushed above the first.
#include <cstdarg>
#include <cstdint>

#include "common/text_console.h"
#include "emu/core/trace_colours.h"
#include "emu/cpu/x86_cpu.h"

namespace emu {

// Formats trace lines, keeps the stack of pending exceptions and raises the x86 vectors. A raiser
// gives up while exceptions are suspended, then offers its line to the trace and break switches,
// and then stores the entry through QueueRaised. exceptionVector and exceptionCode mirror the
// newest entry and hold -1 when there is none or when exceptions are suspended. exceptionNesting
// gates it all: exceptions are live from 1 upwards, so suspends and resumes must be paired.
void StringFormatV(common::NarrowString* text, const char* format, va_list args) {
    if (text == nullptr || format == nullptr) {
        return;
    }
    // The shared formatter throws when the text cannot be formatted (a formatting error, or a
    // text of a megabyte or more); a trace line must never end the program, so the text keeps
    // what it had.
    try {
        text->AppendFormatV(format, args);
    } catch (...) {
    }
}

void StringFormat(common::NarrowString* text, const char* format, ...) {
    if (text == nullptr) {
        return;
    }
    text->Clear();
    va_list args;
    va_start(args, format);
    StringFormatV(text, format, args);
    va_end(args);
}

// ---- The queue ----

void X86CpuBase::SuspendExceptions(bool skip) {
    if (skip) {
        return;
    }
    // Only the step from 1 to 0 hides the mirrors; the stack itself is kept. A second suspend
    // takes the count to -1, and then two resumes are needed before exceptions are live again.
    if (--exceptionNesting == 0) {
        exceptionVector = -1;
        exceptionCode = -1;
    }
}

void X86CpuBase::ResumeExceptions(bool skip) {
    if (skip) {
        return;
    }
    // Reaching 1 republishes the newest entry, including one that QueueException was forced to
    // store in the meantime.
    if (++exceptionNesting == 1) {
        RefreshPendingException();
    }
}

int32_t X86CpuBase::RefreshPendingException() {
    if (exceptionCount == 0) {
        exceptionVector = -1;
        exceptionCode = -1;
        return -1;
    }
    // The newest entry sits at exceptionCount - 1. Finishing is requested again here, so an older
    // entry uncovered by a drop is noticed as well.
    exceptionVector = exceptionStack[exceptionCount - 1][0];
    exceptionCode = exceptionStack[exceptionCount - 1][1];
    finishRequest = true;
    return exceptionVector;
}

void X86CpuBase::ClearPendingExceptions() {
    // While suspended this does nothing, so entries waiting on the stack survive and come back
    // with ResumeExceptions.
    if (exceptionNesting < 1) {
        return;
    }
    exceptionCount = 0;
    exceptionVector = -1;
    exceptionCode = -1;
}

void X86CpuBase::DropPendingException() {
    if (exceptionNesting < 1 || exceptionCount == 0) {
        return;
    }
    // Removes just the newest entry. With two on the stack, the first one pushed becomes current
    // again; with one, the mirrors return to -1.
    --exceptionCount;
    RefreshPendingException();
}

uint32_t X86CpuBase::GetPendingExceptionCount(bool evenIfSuspended) const {
    if (exceptionNesting > 0 || evenIfSuspended) {
        return exceptionCount;
    }
    return 0;
}

// Stores an entry without a trace line and without rewinding EIP. force does two things: it keeps
// the error code in real mode, where it would otherwise become -1, and it lets the entry in while
// exceptions are suspended. The answer is false when the stack is full, forced or not.
bool X86CpuBase::QueueException(int32_t vector, int32_t code, bool force) {
    if (operatingMode == kModeReal && !force) {
        code = -1;
    }
    if (exceptionCount >= kExceptionSlots || (exceptionNesting <= 0 && !force)) {
        return false;
    }
    exceptionStack[exceptionCount] = {vector, code};
    ++exceptionCount;
    // An entry forced in during suspension must not show in the mirrors yet; ResumeExceptions
    // publishes it later.
    if (exceptionNesting > 0) {
        exceptionVector = vector;
        exceptionCode = code;
        finishRequest = true;
    }
    interruptCheckRequest = true;
    return true;
}

// Used by the raisers after tracing. The result tells only whether the entry was stored: on a full
// stack a fault still rewinds its instruction and the answer is false, which RaisePageFault relies
// on to leave CR2 alone.
bool X86CpuBase::QueueRaised(int32_t vector, int32_t code, Rollback rollback) {
    if (exceptionNesting < 1) {
        return false;
    }
    bool pushed = false;
    // With the stack full the exception itself is lost, but a fault must still stop its
    // instruction: a handler must never resume in the middle of it.
    if (exceptionCount < kExceptionSlots) {
        exceptionStack[exceptionCount] = {vector, operatingMode != kModeReal ? code : -1};
        ++exceptionCount;
        exceptionVector = exceptionStack[exceptionCount - 1][0];
        exceptionCode = exceptionStack[exceptionCount - 1][1];
        finishRequest = true;
        interruptCheckRequest = true;
        pushed = true;
    }
    if (rollback == Rollback::kYes) {
        RewindInstruction();
    }
    return pushed;
}

// ---- Trace lines ----

bool X86CpuBase::TraceBreakV(bool traceOn, bool breakOn, const char* format, va_list args) {
    // A true result tells the raiser to drop its exception, and that needs breakOn, a CheckBreak
    // that answers true and a request it leaves set. Single stepping is enough to get the line
    // printed even with both switches off, but never to break.
    const bool stepping = machine != nullptr && machine->IsStepping();
    if (!traceOn && !breakOn && !stepping) {
        return false;
    }
    if (machine == nullptr) {
        return false;
    }
    common::TextConsole* target = machine->GetConsole();
    const auto print = [&](const char* mark, int colour) {
        if (target == nullptr) {
            return;
        }
        common::NarrowString line;
        StringFormat(&line, "[%s%s] ", TracePrefix(), mark);
        // Formatting uses up a va_list, so it works on a copy and leaves the caller's list intact.
        va_list pass;
        va_copy(pass, args);
        StringFormatV(&line, format, pass);
        va_end(pass);
        target->Print(line, &TraceColours[colour], true);
    };
    if (!breakOn) {
        print("", kColourTrace);
        return false;
    }
    // CheckBreak may clear request: the BREAK line is then still printed, but the exception goes
    // ahead. It may also refuse the break and ask for just the line through printLine.
    bool request = true;
    bool printLine = false;
    if (machine->CheckBreak(&request, &printLine)) {
        print(" BREAK", kColourBreakRequest);
        return request;
    }
    if (printLine) {
        print("", kColourBreakRequest);
    }
    return false;
}

bool X86CpuBase::TraceBreak(bool traceOn, bool breakOn, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool result = TraceBreakV(traceOn, breakOn, format, args);
    va_end(args);
    return result;
}

// ---- The raisers ----

bool X86CpuBase::TraceException(int32_t vector, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool result =
        TraceBreakV(Switch(traceException[vector]), Switch(breakException[vector]), format, args);
    va_end(args);
    return result;
}

// Appended to a format by literal concatenation, so each use must end its arguments with a 32-bit
// selector, a 64-bit EIP and a string, in that order. The braces at the calls widen the values to
// exactly those sizes, which a variadic call would not do.
#define QDE_FAULT_AT " at [%I32X:%I64X] (%s)"

// The common path of the vectors whose head text is fixed. The trace comes before QueueRaised,
// because a true answer leaves without storing an entry or rewinding EIP. A code of -1 stands for
// no error code.
void X86CpuBase::RaiseSimple(int32_t vector, const char* head, const char* reason,
                             Rollback rollback, int32_t code) {
    if (exceptionNesting < 1) {
        return;
    }
    if (TraceException(vector, "%s" QDE_FAULT_AT, head, uint32_t{CS.selector},
                       uint64_t{GetFaultEip()}, reason)) {
        return;
    }
    QueueRaised(vector, code, rollback);
}

void X86CpuBase::RaiseDe(const char* reason) {
    RaiseSimple(Vector::kDE, "#DE", reason != nullptr ? reason : "Divide By Zero Fault",
                Rollback::kYes, -1);
}

// Same vector as RaiseDe, but EIP is not rewound, so the instruction is not restarted.
void X86CpuBase::RaiseDeTrap() {
    RaiseSimple(Vector::kDE, "#DE", "Divide By Zero Fault", Rollback::kNo, -1);
}

void X86CpuBase::RaiseDb(bool isFault, const char* reason) {
    if (reason == nullptr) {
        reason = isFault ? "Debug Fault" : "Debug Trap";
    }
    // Faults rewind so that the instruction can run again; traps leave EIP where it is.
    RaiseSimple(Vector::kDB, "#DB", reason, isFault ? Rollback::kYes : Rollback::kNo, -1);
}

void X86CpuBase::RaiseNmi(const char* reason) {
    if (exceptionNesting < 1) {
        return;
    }
    // The result of the trace is ignored, so a break cannot swallow an NMI. EIP is not rewound,
    // since the interrupt is not the fault of the current instruction.
    TraceQuiet(Switch(traceException[Vector::kNMI]), Switch(breakException[Vector::kNMI]), false,
               "#NMI" QDE_FAULT_AT, uint32_t{CS.selector}, uint64_t{GetFaultEip()},
               reason != nullptr ? reason : "Non-Maskable Interrupt");
    QueueRaised(Vector::kNMI, -1, Rollback::kNo);
}

void X86CpuBase::RaiseBp(const char* reason) {
    RaiseSimple(Vector::kBP, "#BP", reason != nullptr ? reason : "INT3 Breakpoint Trap",
                Rollback::kNo, -1);
}

void X86CpuBase::RaiseOf(const char* reason) {
    RaiseSimple(Vector::kOF, "#OF", reason != nullptr ? reason : "INTO Overflow Trap",
                Rollback::kNo, -1);
}

void X86CpuBase::RaiseBr(const char* reason) {
    RaiseSimple(Vector::kBR, "#BR", reason != nullptr ? reason : "BOUND Range Fault",
                Rollback::kYes, -1);
}

void X86CpuBase::RaiseUd() {
    RaiseUdWithReason(nullptr);
}

void X86CpuBase::RaiseUdWithReason(const char* reason) {
    RaiseSimple(Vector::kUD, "#UD", reason != nullptr ? reason : "Invalid Opcode Fault",
                Rollback::kYes, -1);
}

void X86CpuBase::RaiseNm(const char* reason) {
    RaiseSimple(Vector::kNM, "#NM", reason != nullptr ? reason : "Device Non Available Fault",
                Rollback::kYes, -1);
}

// Unlike most simple vectors this one carries an error code, 0, which QueueRaised still turns into
// -1 in real mode.
void X86CpuBase::RaiseDf(const char* reason) {
    RaiseSimple(Vector::kDF, "#DF(0)", reason != nullptr ? reason : "Double Fault Abort",
                Rollback::kNo, 0);
}

void X86CpuBase::RaiseSo(const char* reason) {
    RaiseSimple(Vector::kSO, "#SO",
                reason != nullptr ? reason : "Coprocessor Segment Overrun Abort", Rollback::kYes,
                -1);
}

// rollBackOnBreak matters only to the trace call; once the exception is queued, the instruction is
// rewound whatever its value.
void X86CpuBase::RaiseTs(uint32_t code, const char* reason, bool rollBackOnBreak) {
    if (exceptionNesting < 1) {
        return;
    }
    code &= 0xFFFF;
    if (TraceAccess(Switch(traceException[Vector::kTS]), Switch(breakException[Vector::kTS]),
                    rollBackOnBreak, false, "#TS(%I32Xh)" QDE_FAULT_AT, code, uint32_t{CS.selector},
                    uint64_t{GetFaultEip()}, reason != nullptr ? reason : "Invalid TSS Fault")) {
        return;
    }
    QueueRaised(Vector::kTS, static_cast<int32_t>(code), Rollback::kYes);
}

void X86CpuBase::RaiseSelectorFault(int32_t vector, const char* mnemonic, uint32_t code,
                                    const char* reason) {
    if (exceptionNesting < 1) {
        return;
    }
    // The error code is 16 bits wide: 12345h is traced and queued as 2345h.
    code &= 0xFFFF;
    if (TraceException(vector, "%s(%I32Xh)" QDE_FAULT_AT, mnemonic, code, uint32_t{CS.selector},
                       uint64_t{GetFaultEip()}, reason)) {
        return;
    }
    QueueRaised(vector, static_cast<int32_t>(code), Rollback::kYes);
}

void X86CpuBase::RaiseNp(uint32_t code, const char* reason) {
    RaiseSelectorFault(Vector::kNP, "#NP", code,
                       reason != nullptr ? reason : "Segment Not Present Fault");
}

void X86CpuBase::RaiseSs(uint32_t code, const char* reason) {
    RaiseSelectorFault(Vector::kSS, "#SS", code, reason != nullptr ? reason : "Stack Fault");
}

void X86CpuBase::RaiseGp(uint32_t code, const char* reason) {
    if (exceptionNesting < 1) {
        return;
    }
    code &= 0xFFFF;
    // A zero code prints as a bare 0, any other with the letter h.
    if (TraceException(Vector::kGP, "#GP(%I32X%s)" QDE_FAULT_AT, code, code != 0 ? "h" : "",
                       uint32_t{CS.selector}, uint64_t{GetFaultEip()},
                       reason != nullptr ? reason : "General Protection Fault")) {
        return;
    }
    QueueRaised(Vector::kGP, static_cast<int32_t>(code), Rollback::kYes);
}

void X86CpuBase::RaiseGp0() {
    RaiseGp(0, nullptr);
}

void X86CpuBase::RaiseMf(const char* reason) {
    RaiseSimple(Vector::kMF, "#MF", reason != nullptr ? reason : "FPU Error Fault", Rollback::kYes,
                -1);
}

// Passes an error code of 0 rather than -1, because the processor pushes one for this vector.
void X86CpuBase::RaiseAc(const char* reason) {
    RaiseSimple(Vector::kAC, "#AC", reason != nullptr ? reason : "Alignment Check Fault",
                Rollback::kYes, 0);
}

void X86CpuBase::RaiseMc(const char* reason) {
    if (exceptionNesting < 1) {
        return;
    }
    // As with the NMI, a break cannot drop the exception, but here EIP is rewound.
    TraceQuiet(Switch(traceException[Vector::kMC]), Switch(breakException[Vector::kMC]), false,
               "#MC" QDE_FAULT_AT, uint32_t{CS.selector}, uint64_t{GetFaultEip()},
               reason != nullptr ? reason : "Machine-Check Abort");
    QueueRaised(Vector::kMC, -1, Rollback::kYes);
}

#undef QDE_FAULT_AT

// kind picks the trace and break switches: 0 read and 1 write of a page not present, 2 read and 3
// write of a privileged page. The error code is passed separately and does not appear in the trace
// line.
void X86CpuBase::RaisePageFault(int32_t kind, uint32_t errorCode, uint32_t linear,
                                const char* reason) {
    if (exceptionNesting < 1) {
        return;
    }
    if (TraceBreak(Switch(tracePageFault[kind]), Switch(breakPageFault[kind]),
                   "#PF (%I64Xh, CPL()=%I32d) at [%I32X:%I64X] (%s)", uint64_t{linear},
                   int32_t{cpl & 3}, uint32_t{CS.selector}, uint64_t{GetFaultEip()}, reason)) {
        return;
    }
    // CR2 changes only together with a stored entry; if the stack is full it keeps its earlier
    // address.
    if (QueueRaised(Vector::kPF, static_cast<int32_t>(errorCode), Rollback::kYes)) {
        CR2 = linear;
    }
    // Cached translations are discarded even when the entry was lost, so that a retried access
    // does not reuse them; a break that drops the fault returns before this.
    if (pagingEnabled) {
        FlushTlbs();
    }
    fastAccess.InvalidateAll();
}

// The four raisers below build the error code from the architecture's bits: 1 for a protection
// violation, 2 for a write, 4 for user mode. A user write to a privileged page gives 4 + 2 + 1 =
// 7, the same write by the supervisor 3.
void X86CpuBase::RaisePfReadNotPresent(bool user, uint32_t linear, const char* reason) {
    RaisePageFault(0, user ? 4 : 0, linear, reason != nullptr ? reason : "Read Non-Present Page");
}

void X86CpuBase::RaisePfWriteNotPresent(bool user, uint32_t linear, const char* reason) {
    RaisePageFault(1, user ? 6 : 2, linear, reason != nullptr ? reason : "Write Non-Present Page");
}

void X86CpuBase::RaisePfReadPrivileged(bool user, uint32_t linear, const char* reason) {
    RaisePageFault(2, user ? 5 : 1, linear, reason != nullptr ? reason : "Read Priviledged Page");
}

void X86CpuBase::RaisePfWritePrivileged(bool user, uint32_t linear, const char* reason) {
    RaisePageFault(3, user ? 7 : 3, linear, reason != nullptr ? reason : "Write Priviledged Page");
}

void X86CpuBase::RaiseSegmentFault(SegmentCache* segment) {
    // The test compares addresses, so callers must pass the processor's own SS member; a copy of
    // it would raise #GP. Both branches use error code 0.
    if (segment == &SS) {
        RaiseSs(0, nullptr);
    } else {
        RaiseGp0();
    }
}

}  // namespace emu
