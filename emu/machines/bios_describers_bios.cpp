// SPDX-License-Identifier: GPL-2.0-or-later
// Trace describers of the small BIOS vectors: the hardware interrupts of the timer, keyboard,
// serial ports, floppy controller and real-time clock, print screen, equipment list, memory
// size, serial port, keyboard, AT, printer, bootstrap and clock services. Each runs before the
// interrupt is delivered, so the values it shows are those before the call; the values in the
// BIOS data area are read straight from guest RAM.
#include "emu/cpu/x86_cpu.h"
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_trace_support.h"
#include "emu/machines/bios_x86.h"

namespace emu {

using bios_trace::RamValue;
using bios_trace::Slot;

namespace {

// The line of a one-slot vector without values.
bool Plain(BiosX86* bios, bool* traceFunctions, bool* breakFunctions, const char* text) {
    // The text goes in as the argument of "%s" and never as the format itself, so a percent sign
    // added to a description prints as it stands. Slot 0 of both switch arrays governs the line,
    // so callers need arrays with just one entry for their vector.
    return bios->TraceLine(Slot(traceFunctions, 0), Slot(breakFunctions, 0), "%s", text);
}

// AH is bits 8 to 15 of EAX: EAX=12344F01h gives 4Fh. Without a processor the answer is 0, which
// is also a real function number, so callers where function 0 has a line of its own must test cpu
// as well before they trust the result.
uint32_t Ah(const X86CpuBase* cpu) {
    return cpu != nullptr ? (cpu->EAX >> 8) & 0xFF : 0;
}

}  // namespace

// The line is the same whatever the registers hold, so the processor and memory arguments stay
// unnamed. The flag for a known function is left as the caller set it; the describers here only
// ever clear it, for a function they have no line for.
bool BiosX86::DescribeInt05(BiosX86* bios, X86CpuBase*, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool*, uint32_t) {
    return Plain(bios, traceFunctions, breakFunctions, "INT 05h \"Print Screen Interrupt\"");
}

bool BiosX86::DescribeInt08(BiosX86* bios, X86CpuBase*, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool*, uint32_t) {
    return Plain(bios, traceFunctions, breakFunctions,
                 "INT 08h \"Hardware Timer Interrupt\" (IRQ0)");
}

bool BiosX86::DescribeInt09(BiosX86* bios, X86CpuBase*, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool*, uint32_t) {
    return Plain(bios, traceFunctions, breakFunctions,
                 "INT 09h \"Hardware Keyboard Interrupt\" (IRQ1)");
}

// One describer serves three vectors and is the only one in this group that needs the vector
// argument. It chooses just the text; the switches still come from slot 0 of the arrays handed in,
// so separate control of each line depends on the caller passing separate arrays.
bool BiosX86::DescribeIrqLine(BiosX86* bios, X86CpuBase*, MemoryInterface*, bool* traceFunctions,
                              bool* breakFunctions, bool*, uint32_t vector) {
    const char* text = nullptr;
    switch (vector) {
        case 0x0B:
            text = "INT 0Bh \"Hardware COM2 Interrupt\" (IRQ3)";
            break;
        case 0x0C:
            text = "INT 0Ch \"Hardware COM1 Interrupt\" (IRQ4)";
            break;
        case 0x0E:
            text = "INT 0Eh \"Hardware Floppy Disk Controller (FDC) Interrupt\" (IRQ6)";
            break;
        default:
            // For another vector text would still be null, so the describer leaves before Plain
            // could hand it to the "%s" format. No switch is looked up on this path.
            return false;
    }
    return Plain(bios, traceFunctions, breakFunctions, text);
}

bool BiosX86::DescribeInt11(BiosX86* bios, X86CpuBase*, MemoryInterface* memory,
                            bool* traceFunctions, bool* breakFunctions, bool*, uint32_t) {
    // INT 11h answers with the equipment word of the BIOS data area, so reading those two bytes
    // beforehand is enough to show the result without waiting for the service to run.
    return bios->TraceLine(Slot(traceFunctions, 0), Slot(breakFunctions, 0),
                           "INT 11h \"Get Equipment List\" (return (E)AX=%.4lXh equipment word)",
                           RamValue(memory, bios::kEquipment, 2));
}

bool BiosX86::DescribeInt12(BiosX86* bios, X86CpuBase*, MemoryInterface* memory,
                            bool* traceFunctions, bool* breakFunctions, bool*, uint32_t) {
    // Read once and printed twice, in hexadecimal and in decimal: a memory size word of 0280h
    // appears as "AX=0280h=640 Kb of RAM".
    const uint32_t size = RamValue(memory, bios::kMemorySize, 2);
    return bios->TraceLine(Slot(traceFunctions, 0), Slot(breakFunctions, 0),
                           "INT 12h \"Get Memory Size\" (return AX=%.4lXh=%ld Kb of RAM)", size,
                           size);
}

// AH is not decoded here, nor for INT 17h: every function of the vector gets the same line and
// shares one pair of switches. Telling the functions apart would need a slot for each, as INT 16h
// has.
bool BiosX86::DescribeInt14(BiosX86* bios, X86CpuBase*, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool*, uint32_t) {
    return Plain(bios, traceFunctions, breakFunctions, "INT 14h \"Serial Port Services\"");
}

bool BiosX86::DescribeInt15(BiosX86* bios, X86CpuBase* cpu, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool* known, uint32_t) {
    // Only the keyboard intercept has a line, and only on a machine above the 8086. For any other
    // call known is cleared, so the caller can tell a function without a description from a line
    // that was merely not written.
    if (cpu == nullptr || Ah(cpu) != 0x4F || !bios->IsAbove8086()) {
        *known = false;
        return false;
    }
    return bios->TraceLine(Slot(traceFunctions, 0), Slot(breakFunctions, 0),
                           "INT 15h AH=%.2lXh \"Intercept Keyboard Scancode\"", Ah(cpu));
}

bool BiosX86::DescribeInt16(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                            bool* traceFunctions, bool* breakFunctions, bool* known, uint32_t) {
    const uint32_t ah = Ah(cpu);
    // A missing processor is turned into FFh, which matches no case and so ends in the default.
    // Using ah directly would show it as function 00h, because Ah answers 0 for null.
    switch (cpu != nullptr ? ah : 0xFFu) {
        case 0x00:
        case 0x10:
            // Functions 00h and 10h share slot 0, so one switch governs both forms of the wait;
            // the line still prints the AH that was really called.
            return bios->TraceLine(
                Slot(traceFunctions, 0), Slot(breakFunctions, 0),
                "INT 16h AH=%.2lXh \"Wait Key In Buffer\" (return AL=scancode, AH=ASCII code)", ah);
        case 0x01:
        case 0x11:
            // The slots are packed and are not function numbers: 01h and 11h both use slot 1. A
            // new function needs its own slot, and indexing with AH here would read slot 11h for
            // the second of them.
            return bios->TraceLine(Slot(traceFunctions, 1), Slot(breakFunctions, 1),
                                   "INT 16h AH=%.2lXh \"Check Key In Buffer\" (return ZF=0 if "
                                   "key, AL=scancode, AH=ASCII code)",
                                   ah);
        case 0x02:
            // The shift flags are a single byte of the data area, read ahead of the call as the
            // value the service is about to return in AL.
            return bios->TraceLine(
                Slot(traceFunctions, 2), Slot(breakFunctions, 2),
                "INT 16h AH=%.2lXh \"Read control keys state\" (return AL=%.2lXh state)", ah,
                RamValue(memory, bios::kShiftFlags, 1));
        default:
            *known = false;
            // Functions such as 12h, which have no line here, end up in this branch along with the
            // missing processor.
            return false;
    }
}

bool BiosX86::DescribeInt17(BiosX86* bios, X86CpuBase*, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool*, uint32_t) {
    return Plain(bios, traceFunctions, breakFunctions, "INT 17h \"Printer Services\"");
}

bool BiosX86::DescribeInt19(BiosX86* bios, X86CpuBase*, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool*, uint32_t) {
    return Plain(bios, traceFunctions, breakFunctions, "INT 19h \"Bootstrap Loader\"");
}

bool BiosX86::DescribeInt1A(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                            bool* traceFunctions, bool* breakFunctions, bool* known, uint32_t) {
    const uint32_t ah = Ah(cpu);
    if (cpu != nullptr && ah == 0x00) {
        // The tick count is read as four bytes and shown as one number, though the guest receives
        // it split over CX and DX. The midnight flag comes straight from memory too, so tracing
        // does not clear it, as the service itself does when it is called.
        return bios->TraceLine(
            Slot(traceFunctions, 0), Slot(breakFunctions, 0),
            "INT 1Ah AH=%.2lXh \"Get System Time\" (return CX_DX=%ld tick, AL=%ld days)", ah,
            RamValue(memory, bios::kTickCount, 4), RamValue(memory, bios::kMidnightFlag, 1));
    }
    if (cpu != nullptr && ah == 0x01) {
        // The new count comes from the registers, since memory still holds the old one at this
        // point. CX is widened to 32 bits before the shift so that its top bit stays an unsigned
        // value: CX=0012h and DX=3456h give 00123456h, shown as 1193046.
        return bios->TraceLine(Slot(traceFunctions, 1), Slot(breakFunctions, 1),
                               "INT 1Ah AH=%.2lXh \"Set System Time\" (tick:=CX_DX=%ld)", ah,
                               uint32_t{cpu->CX()} << 16 | cpu->DX());
    }
    *known = false;
    return false;
}

bool BiosX86::DescribeInt70(BiosX86* bios, X86CpuBase*, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool*, uint32_t) {
    return Plain(bios, traceFunctions, breakFunctions,
                 "INT 70h \"Hardware Real-Time Clock (RTC) Interrupt\" (IRQ8)");
}

}  // namespace emu
