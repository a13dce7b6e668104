// SPDX-License-Identifier: GPL-2.0-or-later
// Interrupt tracing of the emulated BIOS: the trace-line writer that every describer uses, the
// settings keys of the trace and break switches, and the describer table.
#include <cstdarg>

#include "common/settings_node.h"
#include "common/strings.h"
#include "emu/core/machine_interface.h"
#include "emu/machines/bios_x86.h"

namespace emu {

namespace {

// The vectors with a describer and switches of their own, in the order of their settings keys.
constexpr uint8_t kTracedVectors[] = {0x05, 0x08, 0x09, 0x0B, 0x0C, 0x0E, 0x10, 0x11, 0x12, 0x13,
                                      0x14, 0x15, 0x16, 0x17, 0x19, 0x1A, 0x21, 0x2F, 0x67, 0x70};

// The debugger is single-stepping: every line a describer hands over is written.
bool IsStepping(const MachineInterface* machine) {
    // A null stepCount counts as not stepping. The machine pointer itself is dereferenced
    // unchecked, so callers must rule out null first.
    return machine->stepCount != nullptr && *machine->stepCount > 0;
}

// The shared tail of TraceLine and TraceNamedLine, which have already checked machine and the
// switches. It consumes args, while va_start and va_end stay with the caller. The result is true
// when the line asks for a break.
bool WriteLine(BiosX86& bios, const char* prefix, bool trace, bool brk, const char* format,
               va_list args) {
    common::NarrowString text;
    text.AppendFormatV(format, args);
    // The finished text goes in as the argument of "%s", not as the format, so a percent sign that
    // came from guest data is not expanded a second time.
    const bool stop = bios.TraceNamedCheckBreak(prefix, trace, brk, false, "%s", text.CStr());
    if (stop) {
        // Set on a break and left alone otherwise, so a later line that does not stop cannot erase
        // an earlier line's break.
        bios.traceBreakTaken = true;
    }
    return stop;
}

// The format must take a string and then a number, in that order. With "%sINT%.2lX", the head
// "Trace" and the value 10h give "TraceINT10".
common::NarrowString Key(const char* format, const char* head, uint32_t value) {
    common::NarrowString key;
    key.Format(format, head, value);
    return key;
}

}  // namespace

bool BiosX86::TraceLine(bool trace, bool brk, const char* format, ...) {
    // The null test has to come first because IsStepping dereferences machine. Returning here also
    // spares the formatting when neither switch is on and nobody is stepping.
    if (machine == nullptr || (!trace && !brk && !IsStepping(machine))) {
        return false;
    }
    va_list args;
    va_start(args, format);
    const bool stop = WriteLine(*this, TracePrefix(), trace, brk, format, args);
    va_end(args);
    return stop;
}

// Works as TraceLine does, but under the caller's prefix instead of TracePrefix(). A variadic
// function cannot hand its "..." on to another, so each of the two opens its own va_list.
bool BiosX86::TraceNamedLine(const char* prefix, bool trace, bool brk, const char* format, ...) {
    if (machine == nullptr || (!trace && !brk && !IsStepping(machine))) {
        return false;
    }
    va_list args;
    va_start(args, format);
    const bool stop = WriteLine(*this, prefix, trace, brk, format, args);
    va_end(args);
    return stop;
}

// BindSettings binds this many elements of the vector's functionTrace and functionBreak arrays, so
// a count must not exceed the array behind it. A vector listed in kTracedVectors but without a
// case here gets 0, and thus no per-function keys.
int32_t BiosX86::FunctionSlots(uint32_t vector) {
    switch (vector) {
        case 0x05:
        case 0x08:
        case 0x09:
        case 0x0B:
        case 0x0C:
        case 0x0E:
        case 0x11:
        case 0x12:
        case 0x14:
        case 0x17:
        case 0x19:
        case 0x2F:
        case 0x70:
            return 1;
        case 0x10:
            return kFunctions10;
        case 0x13:
            return kFunctions13;
        case 0x15:
            return kFunctions15;
        case 0x16:
            return kFunctions16;
        case 0x1A:
            return kFunctions1A;
        case 0x21:
            return kFunctions21;
        case 0x67:
            return kFunctions67;
        default:
            return 0;
    }
}

bool BiosX86::BindSettings(common::SettingsNode* node, bool initOnly) {
    if (node != nullptr) {
        node->BindBool(common::NarrowString("DOSMode"), &dosMode);
        // With initOnly set, DOSMode is the only key bound here; the trace and break switches wait
        // for a full bind.
        if (!initOnly) {
            for (const uint8_t v : kTracedVectors) {
                const int32_t slots = FunctionSlots(v);
                for (const bool isBreak : {false, true}) {
                    const common::NarrowString key =
                        Key("%sINT%.2lX", isBreak ? "Break" : "Trace", v);
                    node->BindBool(key, isBreak ? &breakInt[v] : &traceInt[v]);
                    bool* functions = isBreak ? functionBreak[v] : functionTrace[v];
                    for (int32_t i = 0; i < slots; ++i) {
                        // The slot's hex digits are appended to the vector's key: slot 0Eh of INT
                        // 10h becomes "TraceINT100E" or "BreakINT100E".
                        node->BindBool(Key("%s%.2lX", key.CStr(), static_cast<uint32_t>(i)),
                                       &functions[i]);
                    }
                }
            }
            node->BindBool(common::NarrowString("TraceWritePOST"), &traceWritePost);
            node->BindBool(common::NarrowString("TraceReadPOST"), &traceReadPost);
            node->BindBool(common::NarrowString("BreakWritePOST"), &breakWritePost);
            node->BindBool(common::NarrowString("BreakReadPOST"), &breakReadPost);
        }
    }
    // Runs even for a null node, so the base class sees every call.
    return Device::BindSettings(node, initOnly);
}

void BiosX86::InstallDescribers() {
    describer[0x05] = &DescribeInt05;
    describer[0x08] = &DescribeInt08;
    describer[0x09] = &DescribeInt09;
    // Vectors 0Bh, 0Ch and 0Eh share one describer.
    describer[0x0B] = &DescribeIrqLine;
    describer[0x0C] = &DescribeIrqLine;
    describer[0x0E] = &DescribeIrqLine;
    describer[0x10] = &DescribeInt10;
    describer[0x11] = &DescribeInt11;
    describer[0x12] = &DescribeInt12;
    describer[0x13] = &DescribeInt13;
    describer[0x14] = &DescribeInt14;
    describer[0x15] = &DescribeInt15;
    describer[0x16] = &DescribeInt16;
    describer[0x17] = &DescribeInt17;
    describer[0x19] = &DescribeInt19;
    describer[0x1A] = &DescribeInt1A;
    describer[0x21] = &DescribeInt21;
    describer[0x2F] = &DescribeInt2F;
    // Vector 40h has a describer but is not in kTracedVectors, so BindSettings gives it no keys.
    describer[0x40] = &DescribeInt40;
    describer[0x67] = &DescribeInt67;
    describer[0x70] = &DescribeInt70;
}

}  // namespace emu
