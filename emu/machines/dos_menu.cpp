// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS function menu: every INT 21h function has a check item, sorted into named groups, each
// a submenu with its own "Select All" and "Clear All"; INT 2Fh has one item for its CD-ROM entry.
#include <cstdint>

#include "emu/machines/bios_x86.h"

namespace emu {

namespace {

// Static tables drive the building of two menus, one for INT 21h and one for INT 2Fh. Each row
// pairs a label with a function number, and a second table gathers the rows into titled groups.
// BuildDosMenu walks the groups in order and hands each item the address of one bool in the
// caller's array, chosen by the row's function number. BuildInt2FMenu uses no table and binds its
// single item to the first bool of the array it is given. The tables are constant, so the only
// state that can change is in the menu and the caller's switches.
struct DosFunction {
    // The AH number in the label is plain text that nothing compares with the function field, so
    // change both together.
    const char* text;
    // Used directly as an index into the caller's switches. Being unsigned and eight bits wide, it
    // can only select entries 0 to 255.
    uint8_t function;
};

// Lets arrays of different lengths sit in one table. The pointer does not carry the array's
// length, so the count has to travel with it.
struct DosGroup {
    const char* title;
    const DosFunction* functions;
    // Number of rows behind the pointer, and the only bound the menu loop has.
    int32_t count;
};

// "File Operations using FCB"
const DosFunction kGroup0[] = {
    {"AH=16h (Create or truncate file using FCB)", 0x16},
    {"AH=0Fh (Open file using FCB)", 0x0F},
    {"AH=10h (Close file using FCB)", 0x10},
    {"AH=13h (Delete file using FCB)", 0x13},
    {"AH=23h (Get file size for FCB)", 0x23},
    {"AH=17h (Rename file using FCB)", 0x17},
    {"AH=29h (Parse file name into FCB)", 0x29},
    {"AH=11h (Find first file using FCB)", 0x11},
    {"AH=12h (Find next file using FCB)", 0x12},
    {"AH=14h (Sequential read from file using FCB)", 0x14},
    {"AH=15h (Sequential write to file using FCB)", 0x15},
    {"AH=24h (Set random record number for FCB)", 0x24},
    {"AH=21h (Read random record from FCB file)", 0x21},
    {"AH=22h (Write random record to FCB file)", 0x22},
    {"AH=27h (Random block read from FCB file)", 0x27},
    {"AH=28h (Random block write to FCB file)", 0x28},
};

// "Date/Time Operations"
const DosFunction kGroup1[] = {
    {"AH=2Ah (Get system date)", 0x2A},
    {"AH=2Bh (Set system date)", 0x2B},
    {"AH=2Ch (Get system time)", 0x2C},
    {"AH=2Dh (Set system time)", 0x2D},
};

// "Console In/Out"
const DosFunction kGroup2[] = {
    {"AH=01h (Read char from STDIN with echo)", 0x01},
    {"AH=0Ch (Flush buffer and read STDIN)", 0x0C},
    {"AH=0Bh (Get STDIN status)", 0x0B},
    {"AH=02h (Write char to STDOUT)", 0x02},
    {"AH=09h (Write string to STDOUT)", 0x09},
    {"AH=08h (Char input w/o echo)", 0x08},
    {"AH=03h (Read char from STDAUX)", 0x03},
    {"AH=04h (Write char to STDAUX)", 0x04},
    {"AH=05h (Write char to printer)", 0x05},
    {"AH=06h (Direct console input/output)", 0x06},
    {"AH=07h (Direct char input w/o echo)", 0x07},
    {"AH=0Ah (Buffered user Input)", 0x0A},
};

// "File Operations"
const DosFunction kGroup3[] = {
    {"AH=3Ch (CREATE create or truncate file)", 0x3C},
    {"AH=3Dh (OPEN open existing file)", 0x3D},
    {"AH=3Eh (CLOSE close file)", 0x3E},
    {"AH=41h (UNLINK delete file)", 0x41},
    {"AH=4Eh (FINDFIRST find first file)", 0x4E},
    {"AH=4Fh (FINDNEXT find next file)", 0x4F},
    {"AH=60h (TRUENAME make path/name canonical)", 0x60},
    {"AH=56h (RENAME rename file)", 0x56},
    {"AH=42h (LSEEK set current file position)", 0x42},
    {"AH=3Fh (READ read from file/device)", 0x3F},
    {"AH=40h (WRITE write to file/device)", 0x40},
    {"AH=5Ch (FLOCK lock file records)", 0x5C},
    {"AH=68h (FFLUSH save buffers to file)", 0x68},
    {"AH=45h (DUP duplicate file handle)", 0x45},
    {"AH=46h (FORCEDUP force duplicate file handle)", 0x46},
    {"AH=5Bh (Create new file)", 0x5B},
    {"AH=5Ah (Create temporary file)", 0x5A},
    {"AH=6Ch (Extended open/create)", 0x6C},
    {"AH=67h (Set handle count)", 0x67},
    {"AH=6Ah (Commit file)", 0x6A},
    {"AH=53h (Translate BIOS params block to Drive params block)", 0x53},
    {"AH=43h (File functions)", 0x43},
    {"AH=57h (File functions)", 0x57},
};

// "Directory Operations"
const DosFunction kGroup4[] = {
    {"AH=39h (MKDIR create directory)", 0x39},
    {"AH=3Ah (RMDIR remove directory)", 0x3A},
    {"AH=3Bh (CHDIR set current directory)", 0x3B},
    {"AH=47h (CWD get current directory)", 0x47},
};

// "Drives Operations"
const DosFunction kGroup5[] = {
    {"AH=0Dh (Disk reset)", 0x0D},
    {"AH=0Eh (Select default drive)", 0x0E},
    {"AH=19h (Get current default drive)", 0x19},
    {"AH=36h (Get free disk space)", 0x36},
    {"AH=69h (Get/set disk serial number)", 0x69},
    {"AH=1Ah (Set disk transfer area address)", 0x1A},
    {"AH=2Fh (Get disk transfer area address)", 0x2F},
    {"AH=1Bh (Get allocation info for default drive)", 0x1B},
    {"AH=1Ch (Get allocation info for specified drive)", 0x1C},
    {"AH=2Eh (Set verify writes flag)", 0x2E},
    {"AH=54h (Get verify writes flag)", 0x54},
    {"AH=1Fh (Get drive parameter block for default drive)", 0x1F},
    {"AH=32h (Get drive parameter block for specified drive)", 0x32},
};

// "Program/Process Functions"
const DosFunction kGroup6[] = {
    {"AH=26h (Create new PSP)", 0x26},
    {"AH=00h (Terminate program)", 0x00},
    {"AH=31h (Terminate and stay resident)", 0x31},
    {"AH=50h (Set current process ID = PSP address", 0x50},
    {"AH=51h (Get current process ID = PSP address", 0x51},
    {"AH=55h (Create child PSP)", 0x55},
    {"AH=62h (Get current process ID = PSP address w/o stack)", 0x62},
    {"AH=4Bh (EXEC load/execute program)", 0x4B},
    {"AH=4Ch (EXIT terminate program and return code)", 0x4C},
    {"AH=4Dh (ERRORLEVEL get return code)", 0x4D},
};

// "Memory Management"
const DosFunction kGroup7[] = {
    {"AH=48h (Allocate memory)", 0x48},
    {"AH=49h (Free memory)", 0x49},
    {"AH=4Ah (Resize memory block)", 0x4A},
    {"AH=58h (Get/set memory allocation strategy)", 0x58},
};

// "ROM Handling"
const DosFunction kGroup8[] = {
    {"AH=6Dh (Find first ROM program)", 0x6D},
    {"AH=6Eh (Find next ROM program)", 0x6E},
    {"AH=6Fh (Various ROM functions)", 0x6F},
};

// "DOS Networking"
const DosFunction kGroup9[] = {
    {"AH=5Eh (DOS networking)", 0x5E},
    {"AH=5Fh (DOS networking)", 0x5F},
    {"AH=61h (Reserved for network)", 0x61},
};

// "Interrupt Vectors"
const DosFunction kGroup10[] = {
    {"AH=25h (Set interrupt vector)", 0x25},
    {"AH=35h (Get interrupt vector)", 0x35},
};

// "Localization Support"
const DosFunction kGroup11[] = {
    {"AH=38h (Get/set country specific info)", 0x38},
    {"AH=63h (Various internationalization functions)", 0x63},
    {"AH=65h (Country-depended functions)", 0x65},
    {"AH=66h (Codepage functions)", 0x66},
};

// "Null Function Stubs"
const DosFunction kGroup12[] = {
    {"AH=18h (CP/M null function stub)", 0x18}, {"AH=1Dh (CP/M null function stub)", 0x1D},
    {"AH=1Eh (CP/M null function stub)", 0x1E}, {"AH=20h (CP/M null function stub)", 0x20},
    {"AH=6Bh (Null function stub)", 0x6B},
};

// "Various Functions"
const DosFunction kGroup13[] = {
    {"AH=30h (Get DOS version)", 0x30},
    {"AH=34h (Get address of InDOS flag)", 0x34},
    {"AH=37h (SWITCHAR/AVAILDEV)", 0x37},
    {"AH=44h (IOCTL services)", 0x44},
    {"AH=52h (SYSVARS get list of lists)", 0x52},
    {"AH=59h (Get extended error info)", 0x59},
    {"AH=64h (Set device driver lookahead flag)", 0x64},
    {"AH=33h (Various functions)", 0x33},
    {"AH=5Dh (Various functions)", 0x5D},
};

// Row order is the order in which groups are opened, and it is independent of function numbers.
// The counts are typed by hand: one too large makes the loop read past its array, one too small
// silently drops the last items. Together the groups hold 112 rows that cover 00h to 6Fh with no
// gap or repeat. When adding a function, raise its group's count and keep the number unique, or
// two items will share one switch.
const DosGroup kGroups[] = {
    {"File Operations using FCB", kGroup0, 16},
    {"Date/Time Operations", kGroup1, 4},
    {"Console In/Out", kGroup2, 12},
    {"File Operations", kGroup3, 23},
    {"Directory Operations", kGroup4, 4},
    {"Drives Operations", kGroup5, 13},
    {"Program/Process Functions", kGroup6, 10},
    {"Memory Management", kGroup7, 4},
    {"ROM Handling", kGroup8, 3},
    {"DOS Networking", kGroup9, 3},
    {"Interrupt Vectors", kGroup10, 2},
    {"Localization Support", kGroup11, 4},
    {"Null Function Stubs", kGroup12, 5},
    {"Various Functions", kGroup13, 9},
};

}  // namespace

// The switches array belongs to the caller and needs at least 112 entries, because the highest
// number in the tables is 6Fh (111). The two unnamed parameters are ignored.
void BiosX86::BuildDosMenu(common::ObjectNode* menu, bool* switches, int32_t, uint32_t) {
    for (const DosGroup& group : kGroups) {
        OpenGroup(menu, group.title);
        for (int32_t i = 0; i < group.count; ++i) {
            // The index is the function number, not the position in the group. The first row of
            // the first group is 16h, so its item gets &switches[22], while switches[0] goes to
            // "Terminate program" in a later group. Passing the address rather than the value ties
            // the item to the caller's own flag.
            AddFunctionItem(menu, group.functions[i].text, &switches[group.functions[i].function]);
        }
    }
    // Called once after the last group, not once per group. Between groups, the next OpenGroup
    // call is the only thing that separates one group's items from another's.
    CloseGroup();
}

// Opens no group, so the item is added straight to the menu as passed in. One bool is enough for
// switches here, and the unnamed parameters are ignored.
void BiosX86::BuildInt2FMenu(common::ObjectNode* menu, bool* switches, int32_t, uint32_t) {
    // Index 0 is the item's slot, not its function number. Unlike the INT 21h menu, AH=15h does
    // not select switches[0x15], so code reading this flag must look at entry 0.
    AddFunctionItem(menu, "AH=15h (CD-ROM Operations)", &switches[0]);
}

}  // namespace emu
