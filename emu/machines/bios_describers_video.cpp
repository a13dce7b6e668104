// SPDX-License-Identifier: GPL-2.0-or-later
// Trace describer of the video services (INT 10h): one line per call that names the function
// and shows its arguments as the guest passes them; the VGA and VESA functions only with a VGA
// adapter.
#include "emu/cpu/x86_cpu.h"
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_trace_support.h"
#include "emu/machines/bios_x86.h"

namespace emu {

using bios_trace::RamValue;
using bios_trace::Slot;

namespace {

// Takes AH, AL, CH, CL, DH, DL and BH in that order. The corners are printed row first, since CH
// and DH hold rows and CL and DL columns. kScrollDown must keep the same order of conversions
// because one call serves both texts.
const char* const kScrollUp =
    "INT 10h AH=%.2lXh \"Scroll Page Up\" (by AL=%ld lines, rect CX..DX=(%ld,%ld)..(%ld,%ld), "
    "BH=%lXh attr/colr";
const char* const kScrollDown =
    "INT 10h AH=%.2lXh \"Scroll Page Down\" (by AL=%ld lines, rect CX..DX=(%ld,%ld)..(%ld,%ld), "
    "BH=%lXh attr/colr";
// Shares its argument list with kWriteCharColour: AH, BH, AL twice (as hex and as a character),
// BL, CX. Changing the conversions of one text means changing the other and the call for 09h and
// 0Ah.
const char* const kWriteCharAttr =
    "INT 10h AH=%.2lXh \"Write Char/Attr To Cursor Pos\" (BH=%ld page, AL=%lXh '%c' char, "
    "BL=%lXh attr/colr, CX=%ld count)";
const char* const kWriteCharColour =
    "INT 10h AH=%.2lXh \"Write Char/Color To Cursor Pos\" (BH=%ld page, AL=%lXh '%c' char, "
    "BL=%lXh color, CX=%ld count)";

}  // namespace

// Handles AH below 10h itself and hands the rest to DescribeInt10Vga when the adapter is a VGA. As
// in the other describers here, *known is cleared when there is no line and otherwise left as the
// caller set it.
bool BiosX86::DescribeInt10(BiosX86* bios, X86CpuBase* cpu, MemoryInterface* memory,
                            bool* traceFunctions, bool* breakFunctions, bool* known,
                            uint32_t vector) {
    if (cpu == nullptr) {
        *known = false;
        return false;
    }
    const uint32_t ah = cpu->AH();
    if (ah >= 0x10) {
        // With another adapter type the calls from 10h on count as unknown, even those that the
        // VGA describer has a text for.
        if (bios->videoType == kVideoVga) {
            return DescribeInt10Vga(bios, cpu, memory, traceFunctions, breakFunctions, known,
                                    vector);
        }
        *known = false;
        return false;
    }
    // AH is at most 0Fh here, so the switches are read without the kFunctions10 test that
    // DescribeInt10Vga makes. The arrays must therefore hold at least 16 entries.
    const bool t = Slot(traceFunctions, ah);
    const bool b = Slot(breakFunctions, ah);
    const uint32_t al = cpu->AL();
    const uint32_t bh = bios::Bh(cpu);
    const uint32_t bl = bios::Bl(cpu);
    const uint32_t ch = bios::Ch(cpu);
    const uint32_t cl = bios::Cl(cpu);
    const uint32_t dh = bios::Dh(cpu);
    const uint32_t dl = cpu->DX() & 0xFF;
    const uint32_t cx = cpu->CX();
    const uint32_t dx = cpu->DX();
    // The form of AL that goes to the '%c' conversions of 09h, 0Ah and 0Eh; the raw code is
    // printed beside it in hex, so the exact value stays visible in the trace.
    const int character = bios_trace::Printable(al);
    switch (ah) {
        case 0x00:
            // Bit 7 of AL is a flag and not part of the mode number, so it is masked off and shown
            // as words: AL=83h prints as mode 03h with "no clear mem".
            return bios->TraceLine(t, b,
                                   "INT 10h AH=%.2lXh \"Set Video Mode\" (AL=%.2lXh mode, %s)", ah,
                                   al & 0x7F, (al & 0x80) != 0 ? "no clear mem" : "clear mem");
        case 0x01:
            // The scan lines are the low five bits of CH and CL. The mask drops the bits above
            // them: CX=2607h prints as 6..7.
            return bios->TraceLine(t, b,
                                   "INT 10h AH=%.2lXh \"Set Cursor Size\" (CH..CL=%ld..%ld lines)",
                                   ah, ch & 0x1F, cl & 0x1F);
        case 0x02:
            return bios->TraceLine(t, b,
                                   "INT 10h AH=%.2lXh \"Set Cursor Position\" (BH=%ld page, "
                                   "DH=%ld row, DL=%ld column)",
                                   ah, bh, dh, dl);
        case 0x03:
            // The page is the one input. The results are named by register without values, unlike
            // 0Fh below, which looks its values up.
            return bios->TraceLine(t, b,
                                   "INT 10h AH=%.2lXh \"Get Cursor Parameters\" (BH=%ld page, "
                                   "return CH..CL lines, DH row, DL column)",
                                   ah, bh);
        case 0x04:
            return bios->TraceLine(t, b, "INT 10h AH=%.2lXh \"Get Lightpen Position\" (TODO)", ah);
        case 0x05:
            return bios->TraceLine(
                t, b, "INT 10h AH=%.2lXh \"Set Active Video Page\" (AL=%ld page)", ah, al);
        case 0x06:
        case 0x07:
            // The order follows kScrollUp and kScrollDown: CX=0102h and DX=184Fh print as the
            // rectangle (1,2)..(24,79).
            return bios->TraceLine(t, b, ah == 0x06 ? kScrollUp : kScrollDown, ah, al, ch, cl, dh,
                                   dl, bh);
        case 0x08:
            return bios->TraceLine(t, b,
                                   "INT 10h AH=%.2lXh \"Read Char/Attr At Cursor Pos\" (BH=%ld "
                                   "page, return AL char, AH attribute)",
                                   ah, bh);
        case 0x09:
        case 0x0A:
            return bios->TraceLine(t, b, ah == 0x09 ? kWriteCharAttr : kWriteCharColour, ah, bh, al,
                                   character, bl, cx);
        case 0x0B: {
            // BH selects the subfunction and with it the name; a value above 01h still gets a
            // line, marked as unknown, with BH and BL printed as passed.
            const char* name = bh == 0x00   ? "Select Background Color"
                               : bh == 0x01 ? "Select Video Palette"
                                            : "Select Palette/Background (unknown)";
            return bios->TraceLine(t, b, "INT 10h AH=%.2lXh \"%s\" (BH=%ld func, BL=%lXh value)",
                                   ah, name, bh, bl);
        }
        case 0x0C:
            return bios->TraceLine(t, b,
                                   "INT 10h AH=%.2lXh \"Write Pixel Color\" ([X=CX,Y=DX]=[%ld,%ld] "
                                   ":= AL=%lXh color)",
                                   ah, cx, dx, al);
        case 0x0D:
            return bios->TraceLine(t, b,
                                   "INT 10h AH=%.2lXh \"Read Pixel Color\" ([X=CX,Y=DX]=[%ld,%ld], "
                                   "return AL color)",
                                   ah, cx, dx);
        case 0x0E:
            return bios->TraceLine(t, b,
                                   "INT 10h AH=%.2lXh \"Teletype\" (BH=%ld page, AL=%lXh '%c' "
                                   "char, BL=%lXh fg.color)",
                                   ah, bh, al, character, bl);
        // AH is below 10h and 00h-0Eh have cases of their own, so nothing but 0Fh arrives here.
        default:  // 0Fh
            // The values to be returned are read from the BIOS variables in guest memory, because
            // AL and BH still hold whatever the guest passed. The column count is read as two
            // bytes, the mode and the page as one.
            return bios->TraceLine(t, b,
                                   "INT 10h AH=%.2lXh \"Get Video State\" (return AL=%.2lXh mode, "
                                   "AH=%ld columns, BH=%ld page)",
                                   ah, RamValue(memory, bios::kVideoMode, 1),
                                   RamValue(memory, bios::kColumns, 2),
                                   RamValue(memory, bios::kActivePage, 1));
    }
}

// Describes the functions from 10h on. It does not test the adapter type itself: DescribeInt10
// does so before calling it, and another caller would have to do the same.
bool BiosX86::DescribeInt10Vga(BiosX86* bios, X86CpuBase* cpu, MemoryInterface*,
                               bool* traceFunctions, bool* breakFunctions, bool* known, uint32_t) {
    if (cpu == nullptr) {
        *known = false;
        return false;
    }
    const uint32_t ah = cpu->AH();
    const uint32_t al = cpu->AL();
    const uint32_t ax = cpu->AX();
    const uint32_t bh = bios::Bh(cpu);
    const uint32_t bl = bios::Bl(cpu);
    // AH can be as high as FFh here, so the bound is tested before the switches are indexed. A
    // function beyond kFunctions10 runs with both flags false and can still reach TraceLine.
    const bool t = ah < kFunctions10 && Slot(traceFunctions, ah);
    const bool b = ah < kFunctions10 && Slot(breakFunctions, ah);
    switch (ah) {
        case 0x10:
            // Three subfunctions have texts that show their arguments. Any other AL falls to the
            // general line at the end of the case, where the subfunction can still be read from
            // the low byte of AX: 1007h is AL=07h.
            if (al == 0x00) {
                return bios->TraceLine(t, b,
                                       "INT 10h AX=%.4lXh \"Set Palette Register\" (BL=%.2lXh "
                                       "index, BH=%.2lXh color)",
                                       ax, bl, bh);
            }
            if (al == 0x01) {
                return bios->TraceLine(
                    t, b, "INT 10h AX=%.4lXh \"Set Overscan Color\" (BH=%.2lXh color)", ax, bh);
            }
            if (al == 0x02) {
                // Prints the address of the table alone; its 17 bytes are not read from guest
                // memory.
                return bios->TraceLine(t, b,
                                       "INT 10h AX=%.4lXh \"Set Whole Palette And Overscan\" "
                                       "(ES:DX=%.4lX:%.4lX 17-byte data)",
                                       ax, uint32_t{cpu->ES.selector}, uint32_t{cpu->DX()});
            }
            return bios->TraceLine(t, b, "INT 10h AX=%.4lXh \"Palette Services\"", ax);
        case 0x11:
            return bios->TraceLine(t, b, "INT 10h AX=%.4lXh \"Chargen Services\"", ax);
        case 0x12: {
            // The result is held back instead of returned at once, so that the line is traced for
            // BL=80h too before the return value is forced to true. BL is printed in place of AL
            // because it selects the subfunction here.
            const bool stop =
                bios->TraceLine(t, b, "INT 10h AH=%.2lXh BL=%.2lXh \"Various Services\"", ah, bl);
            // BL=80h is kept from the guest handler whatever the switches say.
            return stop || bl == 0x80;
        }
        case 0x13:
            return bios->TraceLine(t, b, "INT 10h AX=%.4lXh \"Write String\"", ax);
        case 0x1A:
            return bios->TraceLine(t, b, "INT 10h AX=%.4lXh \"Display Combination Code\"", ax);
        case 0x1B:
            return bios->TraceLine(t, b, "INT 10h AH=%.2lXh \"VGA Get Func./State Info\"", ah);
        case 0x1C:
            return bios->TraceLine(t, b, "INT 10h AX=%.4lXh \"VGA Save/Restore State\"", ax);
        case 0x4F:
            if (al == 0x05) {
                // BH gives the action and BL the window; values outside 00h and 01h show as
                // question marks instead of suppressing the line. AX=4F05h with BX=0001h and DX=3
                // prints "Set Window B Paging" (page=3).
                const char* action = bh == 0x00 ? "Set" : bh == 0x01 ? "Get" : "???";
                const int window = bl == 0x00 ? 'A' : bl == 0x01 ? 'B' : '?';
                return bios->TraceLine(t, b, "INT 10h AX=%.4lXh \"%s Window %c Paging\" (page=%ld)",
                                       ax, action, window, uint32_t{cpu->DX()});
            }
            return bios->TraceLine(t, b, "INT 10h AX=%.4lXh \"SVGA VESA\"", ax);
        // A function without a case, such as 14h, gets no line even on a VGA, and its trace and
        // break switches have no effect here.
        default:
            *known = false;
            return false;
    }
}

}  // namespace emu
