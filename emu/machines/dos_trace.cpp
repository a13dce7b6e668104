// SPDX-License-Identifier: GPL-2.0-or-later
// Watching DOS: with "DOSMode" on, every INT 21h and every INT 2Fh AH=15h is described in one
// trace line before DOS sees it. The INT 21h describer also answers for the expanded memory
// manager's device "EMMXXXX0" while expanded memory is on: a program that looks for the manager
// by opening that device finds it, although DOS has no driver of that name.
#include <cctype>
#include <string>

#include "emu/cpu/x86_cpu.h"
#include "emu/machines/bios_trace_support.h"
#include "emu/machines/bios_x86.h"
#include "emu/machines/ems_state.h"

namespace emu {

using bios_trace::Slot;

namespace {

// The name of every INT 21h function; those with a line of their own are never shown.
const char* const kDosFunctionNames[BiosX86::kFunctions21] = {
    "Terminate program",                                  // 00h
    "Read char from STDIN with echo",                     // 01h
    "Write char to STDOUT",                               // 02h
    "Read char from STDAUX",                              // 03h
    "Write char to STDAUX",                               // 04h
    "Write char to printer",                              // 05h
    "Direct console input/output",                        // 06h
    "Direct char input w/o echo",                         // 07h
    "Char input w/o echo",                                // 08h
    "Write string to STDOUT",                             // 09h
    "Buffered user input",                                // 0Ah
    "Get STDIN status",                                   // 0Bh
    "Flush buffer and read STDIN",                        // 0Ch
    "Disk reset",                                         // 0Dh
    "Select default drive",                               // 0Eh
    "Open file using FCB",                                // 0Fh
    "Close file using FCB",                               // 10h
    "Find first file using FCB",                          // 11h
    "Find next file using FCB",                           // 12h
    "Delete file using FCB",                              // 13h
    "Sequential read from file using FCB",                // 14h
    "Sequential write to file using FCB",                 // 15h
    "Create or truncate file using FCB",                  // 16h
    "Rename file using FCB",                              // 17h
    "CP/M null function stub",                            // 18h
    "Get current default drive",                          // 19h
    "Set disk transfer area address",                     // 1Ah
    "Get allocation info for default drive",              // 1Bh
    "Get allocation info for specified drive",            // 1Ch
    "CP/M null function stub",                            // 1Dh
    "CP/M null function stub",                            // 1Eh
    "Get drive parameter block for default drive",        // 1Fh
    "CP/M null function stub",                            // 20h
    "Read random record from FCB file",                   // 21h
    "Write random record to FCB file",                    // 22h
    "Get file size for FCB",                              // 23h
    "Set random record number for FCB",                   // 24h
    "Set interrupt vector",                               // 25h
    "Create new PSP",                                     // 26h
    "Random block read from FCB file",                    // 27h
    "Random block write to FCB file",                     // 28h
    "Parse file name into FCB",                           // 29h
    "Get system date",                                    // 2Ah
    "Set system date",                                    // 2Bh
    "Get system time",                                    // 2Ch
    "Set system time",                                    // 2Dh
    "Set verify writes flag",                             // 2Eh
    "Get disk transfer aread address",                    // 2Fh
    "Get DOS version",                                    // 30h
    "Terminate and stay resident",                        // 31h
    "Get drive parameter block for specified drive",      // 32h
    "Various functions",                                  // 33h
    "Get address of InDOS flag",                          // 34h
    "Get interrupt vector",                               // 35h
    "Get free disk space",                                // 36h
    "SWITCHAR/AVAILDEV",                                  // 37h
    "Get/set country specific info",                      // 38h
    "MKDIR create directory",                             // 39h
    "RMDIR remove directory",                             // 3Ah
    "CHDIR set current directory",                        // 3Bh
    "CREATE create or truncate file",                     // 3Ch
    "OPEN open existing file",                            // 3Dh
    "CLOSE close file",                                   // 3Eh
    "READ read from file/device",                         // 3Fh
    "WRITE write to file/device",                         // 40h
    "UNLINK delete file",                                 // 41h
    "LSEEK set current file position",                    // 42h
    "File functions",                                     // 43h
    "IOCTL services",                                     // 44h
    "DUP duplicate file handle",                          // 45h
    "FORCEDUP force duplicate file handle",               // 46h
    "CWD get current directory",                          // 47h
    "Allocate memory",                                    // 48h
    "Free memory",                                        // 49h
    "Resize memory block",                                // 4Ah
    "EXEC load/execute program",                          // 4Bh
    "EXIT terminate program and return code",             // 4Ch
    "ERRORLEVEL get return code",                         // 4Dh
    "FINDFIRST find first file",                          // 4Eh
    "FINDNEXT find next file",                            // 4Fh
    "Set current process ID = PSP address",               // 50h
    "Get current process ID = PSP address",               // 51h
    "SYSVARS get list of lists",                          // 52h
    "Translate BIOS params block to Drive params block",  // 53h
    "Get verify writes flag",                             // 54h
    "Create child PSP",                                   // 55h
    "RENAME rename file",                                 // 56h
    "File functions",                                     // 57h
    "Get/set memory allocation strategy",                 // 58h
    "Get extended error info",                            // 59h
    "Create temporary file",                              // 5Ah
    "Create new file",                                    // 5Bh
    "FLOCK lock file records",                            // 5Ch
    "Various functions",                                  // 5Dh
    "DOS networking",                                     // 5Eh
    "DOS networking",                                     // 5Fh
    "TRUENAME make path/name canonical",                  // 60h
    "Reserved for network",                               // 61h
    "Get current process ID = PSP address w/o stack",     // 62h
    "Various internationalization functions",             // 63h
    "Set device driver lookahead flag",                   // 64h
    "Country-depended functions",                         // 65h
    "Codepage functions",                                 // 66h
    "Set handle count",                                   // 67h
    "FFLUSH save buffers to file",                        // 68h
    "Get/set disk serial number",                         // 69h
    "Commit file",                                        // 6Ah
    "Null function stub",                                 // 6Bh
    "Extended open/create",                               // 6Ch
    "Find first ROM program",                             // 6Dh
    "Find next ROM program",                              // 6Eh
    "Various ROM functions",                              // 6Fh
};

// Functions 00h-0Ah: their own lines; a null format has none here.
struct ConsoleLine {
    const char* format;
    // DL and DL as a character follow AH.
    bool withCharacter;
    // CS follows AH.
    bool withCodeSegment;
};

const ConsoleLine kConsoleLines[0x0B] = {
    {"INT 21h AH=%.2lXh \"Terminate Program\" (CS=PSP seg=%.2lXh)", false, true},
    {"INT 21h AH=%.2lXh \"Read char from STDIN with echo\" (return AL=char)", false, false},
    {"INT 21h AH=%.2lXh \"Write char to STDOUT\" (DL=%lXh '%c' char)", true, false},
    {"INT 21h AH=%.2lXh \"Read char from STAUX\" (return AL=char)", false, false},
    {"INT 21h AH=%.2lXh \"Write char to STDAUX\" (DL=%lXh '%c' char)", true, false},
    {"INT 21h AH=%.2lXh \"Write char to printer\" (DL=%lXh '%c' char)", true, false},
    {"INT 21h AH=%.2lXh \"Direct console input/output\"", false, false},
    {"INT 21h AH=%.2lXh \"Direct char input w/o echo\"", false, false},
    {"INT 21h AH=%.2lXh \"Char input w/o echo\"", false, false},
    {"INT 21h AH=%.2lXh \"Write string to STDOUT\"", false, false},
    {"INT 21h AH=%.2lXh \"Buffered user input\"", false, false},
};

constexpr uint32_t kMaxNameLength = 255;
constexpr char kEmsDeviceName[] = "EMMXXXX0";
constexpr uint16_t kDeviceInformation = 0x0080;
constexpr uint8_t kOutputReady = 0xFF;

// The zero-terminated name at offset in the caller's data segment, at most 255 characters, read
// as the caller's own string instructions would read it: a 16-bit caller's offset (real and
// virtual-8086 mode, a 16-bit protected-mode segment) runs past FFFFh on at offset 0 of the same
// segment, as DOS reads it, a 32-bit caller's goes on; a byte outside the segment's limits or on a
// page the caller may not read ends the name, and so does one that cannot be read. The reads
// leave the guest as it was: no accessed bit in its page tables, no latches of a video card.
std::string ReadName(X86CpuBase* cpu, SegmentCache& segment, uint32_t offset, bool wide) {
    const uint32_t wrap = wide ? 0xFFFFFFFFu : 0xFFFFu;
    std::string name;
    for (uint32_t i = 0; i < kMaxNameLength; ++i) {
        const uint32_t at = (offset + i) & wrap;
        uint32_t physical = 0;
        uint8_t c = 0;
        if (at > segment.highBound || !cpu->LinearForRead(&segment, at, &physical) ||
            !cpu->FastReadByte(physical, &c, 1) || c == 0) {
            break;
        }
        name.push_back(static_cast<char>(c));
    }
    return name;
}

// A 32-bit protected-mode caller names its buffers by EDX and ESI, any other by DX and SI.
bool IsWideCaller(const X86CpuBase* cpu) {
    return cpu->operatingMode == kModeProtected && (cpu->CS.flags & SegmentFlag::kBig) != 0;
}

bool IsEmsDeviceName(const std::string& name) {
    if (name.size() < sizeof(kEmsDeviceName) - 1) {
        return false;
    }
    for (size_t i = 0; i + 1 < sizeof(kEmsDeviceName); ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != kEmsDeviceName[i]) {
            return false;
        }
    }
    return true;
}

bool HasExpandedMemory(const BiosX86* bios) {
    return bios->ems != nullptr && bios->ems->SizeInMegabytes() != 0;
}

// A successful answer in place of DOS.
bool Answer(X86CpuBase* cpu) {
    cpu->EFLAGS &= ~Flag::kCF;
    return true;
}

// The answers of the expanded memory device to open, close and IOCTL.
bool AnswerForEmsDevice(BiosX86* bios, X86CpuBase* cpu, uint32_t ah, const std::string& name) {
    if (!HasExpandedMemory(bios)) {
        return false;
    }
    const bool ours = cpu->BX() == BiosX86::kEmsDeviceHandle;
    switch (ah) {
        case 0x3D:
        case 0x6C:
            if (!IsEmsDeviceName(name)) {
                return false;
            }
            X86CpuBase::SetLow16(cpu->EAX, BiosX86::kEmsDeviceHandle);
            return Answer(cpu);
        case 0x3E:
            return ours && Answer(cpu);
        case 0x44:
            if (ours && cpu->AL() == 0x00) {
                X86CpuBase::SetLow16(cpu->EDX, kDeviceInformation);
                return Answer(cpu);
            }
            if (ours && cpu->AL() == 0x07) {
                X86CpuBase::SetLow8(cpu->EAX, kOutputReady);
                return Answer(cpu);
            }
            return false;
        default:
            return false;
    }
}

}  // namespace

bool BiosX86::DescribeInt21(BiosX86* bios, X86CpuBase* cpu, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool* known, uint32_t) {
    if (!bios->dosMode || cpu == nullptr || cpu->AH() >= kFunctions21) {
        *known = false;
        return false;
    }
    const uint32_t ah = cpu->AH();
    const bool t = Slot(traceFunctions, ah);
    const bool b = Slot(breakFunctions, ah);
    if (ah <= 0x0A) {
        const ConsoleLine& line = kConsoleLines[ah];
        const uint32_t dl = cpu->DX() & 0xFF;
        if (line.withCharacter) {
            return bios->TraceLine(t, b, line.format, ah, dl, bios_trace::Printable(dl));
        }
        if (line.withCodeSegment) {
            return bios->TraceLine(t, b, line.format, ah, uint32_t{cpu->CS.selector});
        }
        return bios->TraceLine(t, b, line.format, ah);
    }
    X86CpuBase* reader = bios->cpu != nullptr ? bios->cpu : cpu;
    const bool wide = IsWideCaller(cpu);
    std::string name;
    bool stop = false;
    switch (ah) {
        case 0x3D:
            name = ReadName(reader, cpu->DS, wide ? cpu->EDX : cpu->DX(), wide);
            stop = bios->TraceLine(t, b, "INT 21h AH=%.2lXh \"OPEN existing file %s\"", ah,
                                   name.c_str());
            break;
        case 0x3E:
            stop = bios->TraceLine(t, b, "INT 21h AH=%.2lXh \"CLOSE file (handle=%.4lXh)\"", ah,
                                   uint32_t{cpu->BX()});
            break;
        case 0x44:
            stop = bios->TraceLine(t, b, "INT 21h AH=%.2lXh \"IOCTL services\"", ah);
            break;
        case 0x6C:
            name = ReadName(reader, cpu->DS, wide ? cpu->ESI : cpu->SI(), wide);
            stop = bios->TraceLine(t, b, "INT 21h AH=%.2lXh \"Extended open/create file %s\"", ah,
                                   name.c_str());
            break;
        default:
            return bios->TraceNamedLine("DOS", t, b, "INT 21h AH=%.2lXh \"%s\"", ah,
                                        kDosFunctionNames[ah]);
    }
    // A break wins over the device's answer: the registers stay as the guest set them.
    return stop || AnswerForEmsDevice(bios, cpu, ah, name);
}

bool BiosX86::DescribeInt2F(BiosX86* bios, X86CpuBase* cpu, MemoryInterface*, bool* traceFunctions,
                            bool* breakFunctions, bool* known, uint32_t) {
    if (cpu == nullptr || cpu->AH() != 0x15) {
        *known = false;
        return false;
    }
    const bool t = bios->dosMode && Slot(traceFunctions, 0);
    const bool b = bios->dosMode && Slot(breakFunctions, 0);
    return bios->TraceLine(t, b, "INT 2Fh AH=%.2lXh \"CD-ROM Services\" (AL=%.2lXh)",
                           uint32_t{0x15}, uint32_t{cpu->AL()});
}

bool BiosX86::HandleInt21(uint32_t /*vector*/, X86CpuBase* /*cpu*/) {
    return false;
}

bool BiosX86::HandleInt2F(uint32_t /*vector*/, X86CpuBase* /*cpu*/) {
    return false;
}

}  // namespace emu
