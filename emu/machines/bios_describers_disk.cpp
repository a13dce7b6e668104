// SPDX-License-Identifier: GPL-2.0-or-later
// Trace describers of the disk services: INT 13h and INT 40h write the same lines, all of them
// beginning "INT 13h", governed by the INT 13h function switches.
#include "emu/cpu/x86_cpu.h"
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_trace_support.h"
#include "emu/machines/bios_x86.h"

namespace emu {

using bios_trace::Slot;

namespace {

// The three formats take the same arguments in the same order, which lets a single TraceLine call
// serve them all. A placeholder added to or moved in one of them must be changed in the other two
// and in that call.
const char* const kRead =
    "INT 13h AH=%.2lXh \"%sRead %ld Sector(s)\" to [%lX:%lX] (%s=%ld, %s=%ld, Head=%ld, "
    "Sector=%ld)";
const char* const kWrite =
    "INT 13h AH=%.2lXh \"%sWrite %ld Sector(s)\" from [%lX:%lX] (%s=%ld, %s=%ld, Head=%ld, "
    "Sector=%ld)";
const char* const kVerify =
    "INT 13h AH=%.2lXh \"%sVerify %ld Sector(s)\" to [%lX:%lX] (%s=%ld, %s=%ld, Head=%ld, "
    "Sector=%ld)";

// Works from the registers alone and answers with the result of TraceLine. When there is no line
// for the call it clears known and answers false; it never sets known to true, so the caller must
// have done so beforehand.
bool DescribeDisk(BiosX86* bios, X86CpuBase* cpu, bool* traceFunctions, bool* breakFunctions,
                  bool* known) {
    if (cpu == nullptr) {
        *known = false;
        return false;
    }
    const uint32_t ah = cpu->AH();
    // This must come before the Slot lookups below: AH can be anything up to FFh and serves
    // directly as the index into the switch arrays, unlike the packed slots of the keyboard and
    // clock describers.
    if (ah >= BiosX86::kFunctions13) {
        *known = false;
        return false;
    }
    const bool t = Slot(traceFunctions, ah);
    const bool b = Slot(breakFunctions, ah);
    const uint32_t dl = cpu->DX() & 0xFF;
    // Bit 7 of DL separates fixed disks from diskettes and the other seven bits count within each
    // kind, so DL=81h is shown as HDD=1 and DL=01h as FDD=1.
    const bool hardDisk = (dl & 0x80) != 0;
    const char* drive = hardDisk ? "HDD" : "FDD";
    const uint32_t number = dl & 0x7F;
    const uint32_t ch = bios::Ch(cpu);
    const uint32_t cl = bios::Cl(cpu);
    const uint32_t dh = bios::Dh(cpu);
    // The top two bits of CL are cylinder bits 8 and 9; multiplying by 4 moves them from bits 6-7
    // to there. CH=34h with CL=C5h gives 34h + 300h = 334h, cylinder 820, and leaves sector 5. On
    // a diskette the same registers are shown as track 52, sector 197.
    const uint32_t cylinder = ch + (cl & 0xC0) * 4;
    // A diskette's sector number is all of CL; a fixed disk keeps cylinder bits 8-9 in its top two.
    const uint32_t sector = hardDisk ? cl & 0x3F : cl;
    const uint32_t count = cpu->AL();
    // The buffer is shown as the guest gave it, selector and offset, and not as a linear address.
    // The formats do not pad, so 1000h:0200h prints as [1000:200].
    const uint32_t es = cpu->ES.selector;
    const uint32_t bx = cpu->BX();
    // Bit 3 tells the long transfers 0Ah and 0Bh from 02h and 03h. Other functions, such as 08h,
    // have the bit set as well, but only the read and write lines print the prefix.
    const char* prefix = (ah & 0x08) != 0 ? "Long " : "";
    // Begins with a comma because it continues the drive number inside the brackets: for AH=09h,
    // DL=80h gives "(HDD=0)" and DL=00h gives "(FDD=0, invalid for floppy)".
    const char* floppySuffix = hardDisk ? "" : ", invalid for floppy";
    switch (ah) {
        case 0x00:
            return bios->TraceLine(t, b, "INT 13h AH=%.2lXh \"Reset Disk System\"", ah);
        case 0x01:
            return bios->TraceLine(t, b,
                                   "INT 13h AH=%.2lXh \"Get status of last operation\" (%s=%ld)",
                                   ah, drive, number);
        case 0x02:
        case 0x0A:
        case 0x03:
        case 0x0B:
        case 0x04:
            // Whatever is neither 04h nor a read is taken for a write, so a function added to this
            // group of cases needs its own choice of format. Diskettes show CH alone as the track,
            // because the upper bits of CL belong to the sector number there.
            return bios->TraceLine(t, b,
                                   ah == 0x04                   ? kVerify
                                   : (ah == 0x02 || ah == 0x0A) ? kRead
                                                                : kWrite,
                                   ah, ah == 0x04 ? "" : prefix, count, es, bx, drive, number,
                                   hardDisk ? "Cylinder" : "Track", hardDisk ? cylinder : ch, dh,
                                   sector);
        case 0x05:
            // The two kinds of drive read the registers differently here: a diskette line shows
            // the count from AL and the track from CH alone, while a fixed disk line shows the
            // ten-bit cylinder and leaves AL out.
            if (!hardDisk) {
                return bios->TraceLine(t, b,
                                       "INT 13h AH=%.2lXh \"Format Tracks\" from [%lX:%lX] "
                                       "(FDD=%ld, Track=%ld, Head=%ld, Sector=%ld)",
                                       ah, es, bx, number, ch, dh, count);
            }
            return bios->TraceLine(t, b,
                                   "INT 13h AH=%.2lXh \"Format Track\" from [%lX:%lX] (HDD=%ld, "
                                   "Cylinder=%ld, Head=%ld)",
                                   ah, es, bx, number, cylinder, dh);
        case 0x08:
            return bios->TraceLine(t, b, "INT 13h AH=%.2lXh \"Get Drive Parameters\" (%s=%ld)", ah,
                                   drive, number);
        case 0x09:
            return bios->TraceLine(t, b, "INT 13h AH=%.2lXh \"Set Drive Parameters\" (%s=%ld%s)",
                                   ah, drive, number, floppySuffix);
        case 0x0C:
            // A diskette seek is reported as invalid, so its line names only the drive and omits
            // the position that the fixed disk line gives.
            if (!hardDisk) {
                return bios->TraceLine(t, b,
                                       "INT 13h AH=%.2lXh \"Seek Floppy Drive to Cylinder\" "
                                       "(FDD=%ld, invalid for floppy)",
                                       ah, number);
            }
            return bios->TraceLine(t, b,
                                   "INT 13h AH=%.2lXh \"Seek Hard Drive to Cylinder\" (HDD=%ld, "
                                   "Cylinder=%ld, Head=%ld, Sector=%ld)",
                                   ah, number, cylinder, dh, sector);
        case 0x0D:
            return bios->TraceLine(t, b, "INT 13h AH=%.2lXh \"Reset Hard Disks\" (%s=%ld%s)", ah,
                                   drive, number, floppySuffix);
        case 0x10:
            return bios->TraceLine(t, b, "INT 13h AH=%.2lXh \"Check if Drive Ready\" (%s=%ld%s)",
                                   ah, drive, number, floppySuffix);
        case 0x11:
            return bios->TraceLine(t, b, "INT 13h AH=%.2lXh \"Recalibrate Drive\" (%s=%ld%s)", ah,
                                   drive, number, floppySuffix);
        case 0x14:
            return bios->TraceLine(t, b,
                                   "INT 13h AH=%.2lXh \"Controller Internal Diagnostic\" (%s)", ah,
                                   floppySuffix);
        case 0x15:
            return bios->TraceLine(t, b, "INT 13h AH=%.2lXh \"Get Disk Type\" (%s=%ld)", ah, drive,
                                   number);
        case 0x41:
            // Reached only while kFunctions13 is greater than 41h, since the check at the top
            // turns away any function number at or above that limit.
            return bios->TraceLine(t, b, "INT 13h AH=%.2lXh \"Check INT13 Extensions\" (%s=%ld)",
                                   ah, drive, number);
        default:
            *known = false;
            // Catches the numbers below the limit that have no line, such as 06h and 07h. Their
            // switches were looked up above but have no effect.
            return false;
    }
}

}  // namespace

// The memory argument is not passed on, because every value in a disk line comes from the
// registers.
bool BiosX86::DescribeInt13(BiosX86* bios, X86CpuBase* cpu, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool* known, uint32_t) {
    return DescribeDisk(bios, cpu, traceFunctions, breakFunctions, known);
}

// The vector number is not handed to DescribeDisk, so a line cannot show which of the two vectors
// was called, and a change made there alters the trace of both.
bool BiosX86::DescribeInt40(BiosX86* bios, X86CpuBase* cpu, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool* known, uint32_t) {
    return DescribeDisk(bios, cpu, traceFunctions, breakFunctions, known);
}

}  // namespace emu
