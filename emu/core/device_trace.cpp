// SPDX-License-Identifier: GPL-2.0-or-later
// Console lines of emulated objects: the log lines of every object, and the trace and break
// lines of devices. A trace member is called on each guest access of a traced register, so
// with both switches off and the debugger not stepping it returns before any formatting.
#include <cstdarg>

#include "common/text_console.h"
#include "emu/core/device.h"
#include "emu/core/trace_colours.h"

namespace emu {

namespace {

// How one member of the family behaves.
struct TraceRule {
    // Steps 1 and 2: the stepping debugger prints, and quiet suppresses the event.
    bool stepTests;
    // The break request passed to the machine's break check.
    bool request;
    // Both colours are indices into TraceColours. This one is used when the break switch is off,
    // which includes lines printed only because the debugger is stepping.
    int traceColour;
    // Used when the break switch is on, even if the break check then does not stop the machine.
    int breakColour;
};

// The two plain rules ignore both quiet and the stepping debugger; they look at the switches
// alone.
constexpr TraceRule kPlain{false, false, kColourTrace, kColourBreak};
constexpr TraceRule kPlainCheck{false, true, kColourTrace, kColourBreakRequest};
constexpr TraceRule kQuiet{true, false, kColourTrace, kColourBreak};
constexpr TraceRule kQuietCheck{true, true, kColourTrace, kColourBreakRequest};
constexpr TraceRule kQuietCheck2{true, true, kColourTraceCheck2, kColourBreakRequest};
constexpr TraceRule kQuiet2{true, false, kColourTraceAccess, kColourBreak};
constexpr TraceRule kAccessCheck{true, true, kColourTraceAccess, kColourBreakRequest};

// args is used up by the one formatting call, so a caller must not format with it again. Prefix
// and mark go through %s, so a percent sign in a device name stays plain text; "uart" with the
// mark " BREAK" gives "[uart BREAK] " before the message.
void PrintLine(common::TextConsole* console, int colour, const char* prefix, const char* mark,
               const char* format, va_list args) {
    if (console == nullptr) {
        return;
    }
    common::NarrowString line;
    line.AppendFormat("[%s%s] ", prefix, mark);
    line.AppendFormatV(format, args);
    console->Print(line, &TraceColours[colour], true);
}

void PrintText(common::TextConsole* console, int colour, const char* format, va_list args) {
    if (console == nullptr) {
        return;
    }
    common::NarrowString text;
    text.AppendFormatV(format, args);
    if (!text.IsEmpty()) {
        console->Print(text, &TraceColours[colour], true);
    }
}

bool IsStepping(const Device& device) {
    const MachineInterface* machine = device.machine;
    // A device that is not attached to a machine counts as not stepping.
    return machine != nullptr && machine->IsStepping();
}

// Steps 1 and 2 of every member: true when the event is dropped before anything is formatted.
inline bool Dropped(const Device& device, const TraceRule& rule, bool trace, bool breakOn,
                    bool quiet) {
    if (!rule.stepTests) {
        return !trace && !breakOn;
    }
    // quiet beats everything, including stepping. The machine is asked about stepping only when
    // both switches are off.
    return (!trace && !breakOn && !IsStepping(device)) || quiet;
}

// The algorithm shared by the members that have break handling. The switches have been
// tested by the caller: at least one is on, or the debugger is stepping.
bool TraceEvent(Device& device, const TraceRule& rule, const char* prefix, bool trace, bool breakOn,
                const char* format, va_list args) {
    MachineInterface* machine = device.machine;
    if (machine == nullptr) {
        return false;
    }
    common::TextConsole* console = machine->GetConsole();
    // Trace or stepping alone prints the line and does not reach the break check.
    if (!breakOn) {
        PrintLine(console, rule.traceColour, prefix, "", format, args);
        return false;
    }
    bool request = rule.request;
    // Without a word from the hook, the trace switch decides whether the line is printed.
    bool print = trace;
    // Both flags go in by address, so the machine can change them: request starts as the rule's
    // wish, print as the trace switch.
    const bool stop = machine->CheckBreak(&request, &print);
    // A stop prints the line even when print is false. With trace off and breakOn set, a check
    // that does not stop and leaves print alone gives no line.
    if (!stop && !print) {
        return false;
    }
    PrintLine(console, rule.breakColour, prefix, stop ? " BREAK" : "", format, args);
    // The caller abandons its access only if the machine stops and request holds after the check.
    // A stop with request false prints BREAK but answers false.
    return stop && request;
}

// Steps 1 and 2, then the event: what every member with a rule does with its arguments.
bool Emit(Device& device, const TraceRule& rule, const char* prefix, bool trace, bool breakOn,
          bool quiet, const char* format, va_list args) {
    if (Dropped(device, rule, trace, breakOn, quiet)) {
        return false;
    }
    return TraceEvent(device, rule, prefix, trace, breakOn, format, args);
}

}  // namespace

// Uses the object's own console rather than the machine's. An empty text is still passed on,
// whereas Log drops it.
void EmuObject::LogText(const char* format, ...) {
    if (console == nullptr) {
        return;
    }
    common::NarrowString text;
    va_list args;
    va_start(args, format);
    text.AppendFormatV(format, args);
    va_end(args);
    console->PrintString(text, true);
}

void EmuObject::Log(const char* format, ...) {
    if (console == nullptr) {
        return;
    }
    common::NarrowString text;
    va_list args;
    va_start(args, format);
    text.AppendFormatV(format, args);
    va_end(args);
    if (!text.IsEmpty()) {
        console->Print(text, &TraceColours[kColourError], true);
    }
}

// The pointer leads into id or name, so it must not be kept past a change of that string.
const char* Device::TracePrefix() const {
    return id.IsEmpty() ? name.CStr() : id.CStr();
}

void Device::Trace(bool trace, bool breakOn, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // This member has no quiet argument, so false is passed; the abandon answer is dropped.
    Emit(*this, kPlain, TracePrefix(), trace, breakOn, false, format, args);
    va_end(args);
}

bool Device::TraceCheckBreak(bool trace, bool breakOn, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The answer waits in a variable because va_end has to run before the return.
    const bool abandon =
        Emit(*this, kPlainCheck, TracePrefix(), trace, breakOn, false, format, args);
    va_end(args);
    return abandon;
}

void Device::TraceAttached(bool trace, bool quiet, const char* format, ...) {
    // There is no break switch here, so no rule is needed: trace or stepping prints, unless quiet
    // is set or no machine is attached.
    if ((!trace && !IsStepping(*this)) || quiet || machine == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    PrintLine(machine->GetConsole(), kColourTrace, TracePrefix(), "", format, args);
    va_end(args);
}

void Device::TraceQuiet(bool trace, bool breakOn, bool quiet, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(*this, kQuiet, TracePrefix(), trace, breakOn, quiet, format, args);
    va_end(args);
}

bool Device::TraceQuietCheckBreak(bool trace, bool breakOn, bool quiet, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool abandon =
        Emit(*this, kQuietCheck, TracePrefix(), trace, breakOn, quiet, format, args);
    va_end(args);
    return abandon;
}

bool Device::TraceQuietCheckBreak2(bool trace, bool breakOn, bool quiet, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool abandon =
        Emit(*this, kQuietCheck2, TracePrefix(), trace, breakOn, quiet, format, args);
    va_end(args);
    return abandon;
}

void Device::TraceQuiet2(bool trace, bool breakOn, bool quiet, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Same tests as TraceQuiet; only the trace colour differs.
    Emit(*this, kQuiet2, TracePrefix(), trace, breakOn, quiet, format, args);
    va_end(args);
}

bool Device::TraceAccess(bool trace, bool breakOn, bool request, bool quiet, const char* format,
                         ...) {
    // The rule is built on each call because request comes from the caller; it also picks the
    // break colour.
    const TraceRule rule{true, request, kColourTrace, request ? kColourBreakRequest : kColourBreak};
    va_list args;
    va_start(args, format);
    const bool abandon = Emit(*this, rule, TracePrefix(), trace, breakOn, quiet, format, args);
    va_end(args);
    return abandon;
}

bool Device::TraceAccessCheckBreak(bool trace, bool breakOn, bool quiet, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Same tests and break request as TraceQuietCheckBreak, with the colour of access traces.
    const bool abandon =
        Emit(*this, kAccessCheck, TracePrefix(), trace, breakOn, quiet, format, args);
    va_end(args);
    return abandon;
}

bool Device::TraceNamedCheckBreak(const char* prefix, bool trace, bool breakOn, bool quiet,
                                  const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A null prefix becomes an empty one because PrintLine formats it with %s; a trace line then
    // opens with "[] ".
    const bool abandon = Emit(*this, kQuietCheck, prefix != nullptr ? prefix : "", trace, breakOn,
                              quiet, format, args);
    va_end(args);
    return abandon;
}

bool Device::TraceAccessCheckBreak2(bool trace, bool breakOn, bool quiet, const char* head,
                                    const char* tail, ...) {
    // Tested here rather than through Emit, so that a dropped event does not pay for joining the
    // two formats. TraceEvent is then called directly.
    if (Dropped(*this, kAccessCheck, trace, breakOn, quiet)) {
        return false;
    }
    // The joined string has to live until TraceEvent returns. The arguments serve head's
    // placeholders first: "%04X" and " = %02X" take two, in that order.
    common::NarrowString format(head);
    format.Append(tail);
    va_list args;
    va_start(args, tail);
    const bool abandon =
        TraceEvent(*this, kAccessCheck, TracePrefix(), trace, breakOn, format.CStr(), args);
    va_end(args);
    return abandon;
}

void Device::TraceIf(bool on, const char* format, ...) {
    // Neither stepping nor a quiet flag plays a part; on decides alone once a machine is attached.
    if (!on || machine == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    PrintLine(machine->GetConsole(), kColourTrace, TracePrefix(), "", format, args);
    va_end(args);
}

bool Device::TraceIfCheckBreak(bool on, const char* format, ...) {
    if (!on || machine == nullptr) {
        return false;
    }
    va_list args;
    va_start(args, format);
    // The line is printed before the hook decides, whatever it decides.
    PrintLine(machine->GetConsole(), kColourBreakRequest, TracePrefix(), " BREAK", format, args);
    va_end(args);
    // request starts true, so a stop makes the caller abandon its access unless the check clears
    // it. print only fills the parameter, since the line is already out.
    bool request = true;
    bool print = false;
    const bool stop = machine->CheckBreak(&request, &print);
    return stop && request;
}

void Device::Print(const char* format, ...) {
    if (machine == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    PrintText(machine->GetConsole(), kColourTrace, format, args);
    va_end(args);
}

void Device::Print2(const char* format, ...) {
    if (machine == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    // Differs from Print in using the error colour.
    PrintText(machine->GetConsole(), kColourError, format, args);
    va_end(args);
}

}  // namespace emu
