// SPDX-License-Identifier: GPL-2.0-or-later
// BIOS interrupt tracing: the line of every describer, the switches and the debugger's single
// step, the generic "(unknown)" line, breaks that leave the interrupt to come again (through the
// processor and through the interrupt controller), the expanded-memory device's answers to DOS
// and the settings keys of the switches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bios_test_support.h"
#include "common/settings_node.h"
#include "emu/machines/ems_state.h"
#include "qor_board.h"

namespace emu::test {
namespace {

// A line's colour and prefix are checked apart: kBreak marks a line that a break switch asked for,
// even when the break is refused and the prefix stays the plain "[BIOS]".
constexpr uint32_t kTrace = 0xFF9696FFu;
constexpr uint32_t kBreak = 0xFFFF4B4Bu;
// Code, handler and name all lie below the stack top of 8000h that SetUp sets, so pushes do not
// reach them. kName is a linear address: tests reach it as 0000:3000 or as offset 0 of a segment
// based at 3000h.
constexpr uint16_t kCode = 0x1000;
constexpr uint16_t kHandler = 0x2000;
constexpr uint32_t kName = 0x3000;

// The defaulted comparison covers both members, so the right text in the wrong colour fails a
// test.
struct Line {
    std::string text;
    uint32_t colour;
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints text and colour instead of raw
// bytes. std::hex stays set on the stream afterwards.
std::ostream& operator<<(std::ostream& os, const Line& line) {
    return os << '"' << line.text << "\" colour " << std::hex << line.colour;
}

// What the debugger's break hook decides.
struct BreakHook {
    // True stops the machine at the interrupt; a test sets it to false to play a debugger that
    // resumes and does not stop again.
    bool accept = true;
    int calls = 0;
    // Static because the board takes a plain function pointer; the object comes back through the
    // context, which must therefore point to a BreakHook. It asks for the line whatever it
    // decides, so a refused break is written too.
    static bool Decide(void* context, bool* /*request*/, bool* print, int /*code*/) {
        auto* hook = static_cast<BreakHook*>(context);
        ++hook->calls;
        *print = true;
        return hook->accept;
    }
};

class BiosTraceTest : public ::testing::Test {
protected:
    // Starts each test from a booted machine with a known stack and an empty console. Switches and
    // guest code are left to the test.
    void SetUp() override {
        ASSERT_TRUE(board.BootOwnModel());
        // The board reads the step count through this pointer, so a test starts or ends single
        // stepping just by writing to steps.
        board.stepCount = &steps;
        bios = board.bios;
        cpu = board.cpu;
        // Stack at 0000:8000. A real-mode INT pushes FLAGS, CS and IP, six bytes, and so leaves
        // ESP at 7FFAh.
        cpu->SS.selector = 0;
        cpu->SS.base = 0;
        cpu->ESP = 0x8000;
        // Drops what the boot wrote; otherwise the first TakeLines of a test would return those
        // lines too.
        board.console.Clear();
    }

    // Returns the lines written since the last call and empties the console. Each check thus sees
    // only its own calls, and an unread line turns up in the next check.
    std::vector<Line> TakeLines() {
        std::vector<Line> out;
        common::TextConsole& console = board.console;
        for (int i = 0; i < console.pendingLines.Count(); ++i) {
            const auto* entry = console.pendingLines.EntryAt(i);
            // The console keeps the text as the entry's name and the colour as its value; the cast
            // makes the colour comparable with the unsigned constants above.
            out.push_back({entry->name->CStr(), static_cast<uint32_t>(entry->value)});
        }
        console.Clear();
        return out;
    }

    void SetRegisters(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        LoadCallRegisters(*cpu, ax, bx, cx, dx);
    }

    // Hands the interrupt to the trace hook as the processor does before delivery.
    bool Hook(uint32_t vector) {
        // The cycle count is only there because the hook wants a pointer; it is not looked at
        // afterwards. No instruction runs here, so a test that needs IP or the stack to move goes
        // through Execute instead. A false result leaves the call to the guest handler, true means
        // that the BIOS answered it.
        uint64_t cycles = 99;
        return BiosX86::OnInterruptTrace(static_cast<Device*>(bios), vector, 0, 0,
                                         static_cast<CpuInterface*>(cpu), &cycles);
    }

    // INT vector at 0000:1000, the guest handler an IRET at 0000:2000.
    void PlaceInt(uint8_t vector) {
        // The INT takes two bytes, so 1002h is where execution goes on after an answered call,
        // while 2000h shows that the guest handler was entered. The two NOPs give the processor
        // something valid to fetch there.
        board.Put(kCode, {0xCD, vector, 0x90, 0x90});
        board.Put(kHandler, {0xCF});
        board.SetVector(vector, 0, kHandler);
        // Sets IP back to the INT, so a test can place and run several interrupts one after
        // another.
        board.Jump(0, kCode);
    }

    void InstallBreakHook() {
        // A board without this call has no break hook and refuses each break. The context is the
        // fixture's own member, so a test can change hook.accept between two runs.
        board.breakHook = &BreakHook::Decide;
        board.breakHookContext = &hook;
    }

    // Sets the switch of each function slot and the vector's own switch. The slots govern the
    // described functions, the vector's switch the generic "(unknown)" line. FunctionSlots keeps
    // the index inside the vector's part of the table.
    void SwitchAll(uint32_t vector, bool on) {
        for (int32_t i = 0; i < BiosX86::FunctionSlots(vector); ++i) {
            bios->functionTrace[vector][i] = on;
        }
        bios->traceInt[vector] = on;
    }

    BiosBoard board;
    BiosX86* bios = nullptr;
    X86Cpu8086* cpu = nullptr;
    // Zero means that the debugger is not stepping; the board sees changes at once through its
    // pointer.
    int32_t steps = 0;
    BreakHook hook;
};

// Runs the hook once per row with all switches on and compares the whole text. A new describer
// needs a row here, best with register values that all differ, so that swapped arguments show.
TEST_F(BiosTraceTest, EveryDescriberWritesItsLine) {
    struct Case {
        uint8_t vector;
        uint16_t ax, bx, cx, dx, es, di;
        int32_t videoType;
        std::string line;
        // These come last and default to 0, so only the rows whose line shows DS, SI or CS have to
        // name them.
        uint16_t ds = 0, si = 0, cs = 0;
    };
    // Guest RAM that some lines show.
    board.Put(0x410, {0x63, 0x04});
    // Little-endian word 0280h, which the INT 12h line shows in decimal as 640 Kb. The word at
    // 0410h gives 0463h for INT 11h in the same way.
    board.Put(0x413, {0x80, 0x02});
    board.Put(0x417, {0x20});
    // Mode byte 03h at 0449h and column word 0050h = 80 at 044Ah, both shown by INT 10h AH=0Fh
    // together with the page byte at 0462h.
    board.Put(0x449, {0x03, 0x50, 0x00});
    board.Put(0x462, {0x00});
    // Tick count 00001234h = 4660 in four bytes, then the day byte 01h at 0470h; INT 1Ah AH=00h
    // shows both.
    board.Put(0x46C, {0x34, 0x12, 0x00, 0x00, 0x01});
    // The video type decides which functions have a describer: AX=1A00h is "(unknown)" with the
    // CGA value and "Display Combination Code" with the VGA one.
    const int32_t cga = BiosX86::kVideoCga;
    const int32_t vga = BiosX86::kVideoVga;
    // For a hard disk, CL holds the sector in its low six bits and cylinder bits 8 and 9 in its
    // top two. CX=0143h gives sector 43h & 3Fh = 3 and cylinder 100h + 01h = 257; CX=0A81h gives
    // sector 1 and cylinder 200h + 0Ah = 522. For a floppy, CL is not split: CX=01C1h is track 1,
    // sector 193. Bit 7 of DL chooses between the two forms, so DL=81h is HDD=1.
    const Case cases[] = {
        // Video services.
        {0x10, 0x0E41, 0x0007, 0, 0, 0, 0, cga,
         "[BIOS] INT 10h AH=0Eh \"Teletype\" (BH=0 page, AL=41h 'A' char, BL=7h fg.color)"},
        {0x10, 0x0083, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 10h AH=00h \"Set Video Mode\" (AL=03h mode, no clear mem)"},
        {0x10, 0x0003, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 10h AH=00h \"Set Video Mode\" (AL=03h mode, clear mem)"},
        {0x10, 0x0100, 0, 0x2607, 0, 0, 0, cga,
         "[BIOS] INT 10h AH=01h \"Set Cursor Size\" (CH..CL=6..7 lines)"},
        {0x10, 0x0B00, 0x0001, 0, 0, 0, 0, cga,
         "[BIOS] INT 10h AH=0Bh \"Select Background Color\" (BH=0 func, BL=1h value)"},
        {0x10, 0x0B00, 0x0501, 0, 0, 0, 0, cga,
         "[BIOS] INT 10h AH=0Bh \"Select Palette/Background (unknown)\" (BH=5 func, BL=1h value)"},
        {0x10, 0x0601, 0x0700, 0x0000, 0x184F, 0, 0, cga,
         "[BIOS] INT 10h AH=06h \"Scroll Page Up\" (by AL=1 lines, rect CX..DX=(0,0)..(24,79), "
         "BH=7h attr/colr"},
        {0x10, 0x0A2A, 0x0104, 3, 0, 0, 0, cga,
         "[BIOS] INT 10h AH=0Ah \"Write Char/Color To Cursor Pos\" (BH=1 page, AL=2Ah '*' char, "
         "BL=4h color, CX=3 count)"},
        {0x10, 0x0C05, 0, 100, 50, 0, 0, cga,
         "[BIOS] INT 10h AH=0Ch \"Write Pixel Color\" ([X=CX,Y=DX]=[100,50] := AL=5h color)"},
        {0x10, 0x0F00, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 10h AH=0Fh \"Get Video State\" (return AL=03h mode, AH=80 columns, BH=0 "
         "page)"},
        {0x10, 0x1A00, 0, 0, 0, 0, 0, cga, "[BIOS] INT 10h AH=1Ah (unknown)"},
        {0x10, 0x1A00, 0, 0, 0, 0, 0, vga, "[BIOS] INT 10h AX=1A00h \"Display Combination Code\""},
        {0x10, 0x4F05, 0x0001, 0, 0x0003, 0, 0, vga,
         "[BIOS] INT 10h AX=4F05h \"Set Window B Paging\" (page=3)"},
        {0x10, 0x1002, 0, 0, 0x0040, 0x1234, 0, vga,
         "[BIOS] INT 10h AX=1002h \"Set Whole Palette And Overscan\" (ES:DX=1234:0040 17-byte "
         "data)"},
        // Disk services; INT 40h writes the INT 13h lines.
        {0x13, 0x0201, 0x7C00, 0x0001, 0x0000, 0, 0, cga,
         "[BIOS] INT 13h AH=02h \"Read 1 Sector(s)\" to [0:7C00] (FDD=0, Track=0, Head=0, "
         "Sector=1)"},
        {0x13, 0x0A02, 0x0010, 0x0143, 0x0381, 0x1234, 0, cga,
         "[BIOS] INT 13h AH=0Ah \"Long Read 2 Sector(s)\" to [1234:10] (HDD=1, Cylinder=257, "
         "Head=3, Sector=3)"},
        {0x13, 0x0B01, 0x0200, 0x0005, 0x0100, 0x0050, 0, cga,
         "[BIOS] INT 13h AH=0Bh \"Long Write 1 Sector(s)\" from [50:200] (FDD=0, Track=0, "
         "Head=1, Sector=5)"},
        {0x13, 0x0509, 0x0500, 0x0200, 0x0100, 0, 0, cga,
         "[BIOS] INT 13h AH=05h \"Format Tracks\" from [0:500] (FDD=0, Track=2, Head=1, "
         "Sector=9)"},
        {0x13, 0x0C00, 0, 0x0A81, 0x0280, 0, 0, cga,
         "[BIOS] INT 13h AH=0Ch \"Seek Hard Drive to Cylinder\" (HDD=0, Cylinder=522, Head=2, "
         "Sector=1)"},
        {0x13, 0x1400, 0, 0, 0x0000, 0, 0, cga,
         "[BIOS] INT 13h AH=14h \"Controller Internal Diagnostic\" (, invalid for floppy)"},
        {0x13, 0x1400, 0, 0, 0x0080, 0, 0, cga,
         "[BIOS] INT 13h AH=14h \"Controller Internal Diagnostic\" ()"},
        {0x13, 0x1600, 0, 0, 0, 0, 0, cga, "[BIOS] INT 13h AH=16h (unknown)"},
        {0x40, 0x0000, 0, 0, 0, 0, 0, cga, "[BIOS] INT 13h AH=00h \"Reset Disk System\""},
        {0x40, 0x1600, 0, 0, 0, 0, 0, cga, "[BIOS] INT 40h AH=16h (unknown)"},
        // Expanded memory.
        {0x67, 0x4402, 0x0005, 0, 0x0001, 0, 0, cga,
         "[BIOS] INT 67h AH=44h \"EMM - Map memory to address space (handle=1, page[5]->RAM[2])\""},
        {0x67, 0x5400, 0, 0, 0, 0x1234, 0x0010, cga,
         "[BIOS] INT 67h AH=54h \"EMM - Get handle directory to ES:DI=[1234h:0010h]\""},
        {0x67, 0x5407, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 67h AH=54h \"EMM - Get handle directory (unknown subfunction)\""},
        {0x67, 0xDE00, 0, 0, 0, 0, 0, cga, "[BIOS] INT 67h AH=DEh \"EMM - VCPI services\""},
        {0x67, 0x4900, 0, 0, 0, 0, 0, cga, "[BIOS] INT 67h AH=49h (unknown)"},
        // DOS.
        {0x21, 0x0200, 0, 0, 0x0041, 0, 0, cga,
         "[BIOS] INT 21h AH=02h \"Write char to STDOUT\" (DL=41h 'A' char)"},
        {0x21, 0x0200, 0, 0, 0x00E9, 0, 0, cga,
         "[BIOS] INT 21h AH=02h \"Write char to STDOUT\" (DL=E9h '\xE9' char)"},
        {0x21, 0x0300, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 21h AH=03h \"Read char from STAUX\" (return AL=char)"},
        {0x21, 0x3E00, 0x0005, 0, 0, 0, 0, cga,
         "[BIOS] INT 21h AH=3Eh \"CLOSE file (handle=0005h)\""},
        {0x21, 0x3000, 0, 0, 0, 0, 0, cga, "[DOS] INT 21h AH=30h \"Get DOS version\""},
        {0x21, 0x2F00, 0, 0, 0, 0, 0, cga,
         "[DOS] INT 21h AH=2Fh \"Get disk transfer aread address\""},
        {0x21, 0x6D00, 0, 0, 0, 0, 0, cga, "[DOS] INT 21h AH=6Dh \"Find first ROM program\""},
        {0x21, 0x7000, 0, 0, 0, 0, 0, cga, "[BIOS] INT 21h AH=70h (unknown)"},
        {0x2F, 0x1501, 0, 0, 0, 0, 0, cga, "[BIOS] INT 2Fh AH=15h \"CD-ROM Services\" (AL=01h)"},
        {0x2F, 0x1600, 0, 0, 0, 0, 0, cga, "[BIOS] INT 2Fh AH=16h (unknown)"},
        // Timer, keyboard and the small services.
        {0x05, 0, 0, 0, 0, 0, 0, cga, "[BIOS] INT 05h \"Print Screen Interrupt\""},
        {0x08, 0, 0, 0, 0, 0, 0, cga, "[BIOS] INT 08h \"Hardware Timer Interrupt\" (IRQ0)"},
        {0x09, 0, 0, 0, 0, 0, 0, cga, "[BIOS] INT 09h \"Hardware Keyboard Interrupt\" (IRQ1)"},
        {0x0C, 0, 0, 0, 0, 0, 0, cga, "[BIOS] INT 0Ch \"Hardware COM1 Interrupt\" (IRQ4)"},
        {0x0E, 0, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 0Eh \"Hardware Floppy Disk Controller (FDC) Interrupt\" (IRQ6)"},
        {0x11, 0, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 11h \"Get Equipment List\" (return (E)AX=0463h equipment word)"},
        {0x12, 0, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 12h \"Get Memory Size\" (return AX=0280h=640 Kb of RAM)"},
        {0x15, 0x4F00, 0, 0, 0, 0, 0, cga, "[BIOS] INT 15h AH=4Fh (unknown)"},
        {0x16, 0x1000, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 16h AH=10h \"Wait Key In Buffer\" (return AL=scancode, AH=ASCII code)"},
        {0x16, 0x0200, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 16h AH=02h \"Read control keys state\" (return AL=20h state)"},
        {0x16, 0x0500, 0, 0, 0, 0, 0, cga, "[BIOS] INT 16h AH=05h (unknown)"},
        {0x1A, 0x0000, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 1Ah AH=00h \"Get System Time\" (return CX_DX=4660 tick, AL=1 days)"},
        {0x1A, 0x0100, 0, 0x0012, 0x3456, 0, 0, cga,
         "[BIOS] INT 1Ah AH=01h \"Set System Time\" (tick:=CX_DX=1193046)"},
        {0x19, 0, 0, 0, 0, 0, 0, cga, "[BIOS] INT 19h \"Bootstrap Loader\""},
        {0x70, 0, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 70h \"Hardware Real-Time Clock (RTC) Interrupt\" (IRQ8)"},
        {0x0B, 0, 0, 0, 0, 0, 0, cga, "[BIOS] INT 0Bh \"Hardware COM2 Interrupt\" (IRQ3)"},
        {0x14, 0x0000, 0, 0, 0, 0, 0, cga, "[BIOS] INT 14h \"Serial Port Services\""},
        {0x17, 0x0200, 0, 0, 0, 0, 0, cga, "[BIOS] INT 17h \"Printer Services\""},
        {0x16, 0x1100, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 16h AH=11h \"Check Key In Buffer\" (return ZF=0 if key, AL=scancode, AH=ASCII "
         "code)"},
        // Each argument in its place: rows whose values all differ.
        {0x10, 0x0200, 0x0100, 0, 0x050A, 0, 0, cga,
         "[BIOS] INT 10h AH=02h \"Set Cursor Position\" (BH=1 page, DH=5 row, DL=10 column)"},
        {0x10, 0x0702, 0x1E00, 0x0102, 0x1040, 0, 0, cga,
         "[BIOS] INT 10h AH=07h \"Scroll Page Down\" (by AL=2 lines, rect CX..DX=(1,2)..(16,64), "
         "BH=1Eh attr/colr"},
        {0x10, 0x1000, 0x0F03, 0, 0, 0, 0, vga,
         "[BIOS] INT 10h AX=1000h \"Set Palette Register\" (BL=03h index, BH=0Fh color)"},
        {0x10, 0x1200, 0x0010, 0, 0, 0, 0, vga,
         "[BIOS] INT 10h AH=12h BL=10h \"Various Services\""},
        {0x13, 0x0403, 0x0100, 0x2A07, 0x0101, 0x2000, 0, cga,
         "[BIOS] INT 13h AH=04h \"Verify 3 Sector(s)\" to [2000:100] (FDD=1, Track=42, Head=1, "
         "Sector=7)"},
        {0x13, 0x0201, 0x0000, 0x01C1, 0x0000, 0, 0, cga,
         "[BIOS] INT 13h AH=02h \"Read 1 Sector(s)\" to [0:0] (FDD=0, Track=1, Head=0, "
         "Sector=193)"},
        {0x13, 0x0500, 0x0300, 0x05C1, 0x0481, 0x0070, 0, cga,
         "[BIOS] INT 13h AH=05h \"Format Track\" from [70:300] (HDD=1, Cylinder=773, Head=4)"},
        {0x13, 0x0C00, 0, 0, 0x0001, 0, 0, cga,
         "[BIOS] INT 13h AH=0Ch \"Seek Floppy Drive to Cylinder\" (FDD=1, invalid for floppy)"},
        {0x13, 0x0900, 0, 0, 0x0000, 0, 0, cga,
         "[BIOS] INT 13h AH=09h \"Set Drive Parameters\" (FDD=0, invalid for floppy)"},
        {0x13, 0x1100, 0, 0, 0x0081, 0, 0, cga,
         "[BIOS] INT 13h AH=11h \"Recalibrate Drive\" (HDD=1)"},
        {0x13, 0x0100, 0, 0, 0x0080, 0, 0, cga,
         "[BIOS] INT 13h AH=01h \"Get status of last operation\" (HDD=0)"},
        {0x67, 0x4000, 0, 0, 0, 0, 0, cga, "[BIOS] INT 67h AH=40h \"EMM - Get status\""},
        {0x67, 0x5D00, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 67h AH=5Dh \"EMM - Enable/disable OS specific functions\""},
        {0x67, 0x5401, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 67h AH=54h \"EMM - Search for named handle, name[8]=DS:SI=[4000h:0020h]\"",
         0x4000, 0x0020},
        {0x67, 0x5402, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 67h AH=54h \"EMM - Get total number of handles to BX\""},
        {0x21, 0x0000, 0, 0, 0, 0, 0, cga,
         "[BIOS] INT 21h AH=00h \"Terminate Program\" (CS=PSP seg=1234h)", 0, 0, 0x1234},
        {0x21, 0x0500, 0, 0, 0x0050, 0, 0, cga,
         "[BIOS] INT 21h AH=05h \"Write char to printer\" (DL=50h 'P' char)"},
        {0x21, 0x4400, 0, 0, 0, 0, 0, cga, "[BIOS] INT 21h AH=44h \"IOCTL services\""},
        {0x21, 0x0B00, 0, 0, 0, 0, 0, cga, "[DOS] INT 21h AH=0Bh \"Get STDIN status\""},
        {0x21, 0x6F00, 0, 0, 0, 0, 0, cga, "[DOS] INT 21h AH=6Fh \"Various ROM functions\""},
    };
    // INT 21h and INT 67h are described only in DOS mode, and the switch of INT 2Fh AH=15h counts
    // only then.
    bios->dosMode = true;
    bios->replantPending = false;
    // INT 40h is missing from the list because its known functions follow the switches of INT 13h.
    for (uint32_t v : {0x05, 0x08, 0x09, 0x0B, 0x0C, 0x0E, 0x10, 0x11, 0x12, 0x13,
                       0x14, 0x15, 0x16, 0x17, 0x19, 0x1A, 0x21, 0x2F, 0x67, 0x70}) {
        SwitchAll(v, true);
    }
    // Only the generic line of INT 40h needs a switch of its own, for the row with AH=16h.
    bios->traceInt[0x40] = true;
    for (const Case& c : cases) {
        SetRegisters(c.ax, c.bx, c.cx, c.dx);
        // Each row sets all registers that a line may show, zeros included, so nothing is left
        // over from the row before.
        cpu->ES.selector = c.es;
        cpu->EDI = c.di;
        cpu->DS.selector = c.ds;
        cpu->ESI = c.si;
        cpu->CS.selector = c.cs;
        bios->videoType = c.videoType;
        // The rows avoid calls that the BIOS answers itself: AH=3Eh closes handle 5, not the
        // expanded-memory handle, and INT 10h AH=12h on the VGA has BL=10h, not 80h. A describer
        // alone must leave the call to the guest.
        EXPECT_FALSE(Hook(c.vector)) << c.line;
        // Comparing the whole list demands exactly one line, so a described call that also wrote
        // the generic line would fail. The extra parentheses keep the commas of the braces away
        // from the macro.
        EXPECT_EQ(TakeLines(), (std::vector<Line>{{c.line, kTrace}}));
    }
}

// A raw zero byte inside the text would end it as a C string and lose everything after the opening
// quote. The blank replaces the character only; its number is still written as 0h.
TEST_F(BiosTraceTest, CharacterZeroIsWrittenAsABlankAndKeepsTheLineWhole) {
    // Needed for the INT 21h line only; the two INT 10h lines do not depend on it.
    bios->dosMode = true;
    bios->traceFunctions10[0x0E] = true;
    bios->traceFunctions10[0x09] = true;
    bios->traceFunctions21[0x02] = true;
    SetRegisters(0x0E00, 0x0007);
    Hook(0x10);
    SetRegisters(0x0900, 0x0007, 1);
    Hook(0x10);
    SetRegisters(0x0200, 0, 0, 0x0000);
    Hook(0x21);
    // Read once after all three calls, so the order of the lines is checked as well.
    EXPECT_EQ(TakeLines(),
              (std::vector<Line>{
                  {"[BIOS] INT 10h AH=0Eh \"Teletype\" (BH=0 page, AL=0h ' ' char, BL=7h fg.color)",
                   kTrace},
                  {"[BIOS] INT 10h AH=09h \"Write Char/Attr To Cursor Pos\" (BH=0 page, AL=0h ' ' "
                   "char, BL=7h attr/colr, CX=1 count)",
                   kTrace},
                  {"[BIOS] INT 21h AH=02h \"Write char to STDOUT\" (DL=0h ' ' char)", kTrace}}));
}

TEST_F(BiosTraceTest, SwitchesAndSingleStepDecideWhatIsWritten) {
    // A function switch governs its own function only, for INT 13h and INT 40h alike.
    bios->traceFunctions13[0x03] = true;
    // AH=02h while only the switch of AH=03h is on: neither vector may write a line.
    SetRegisters(0x0201, 0x7C00, 1, 0);
    Hook(0x13);
    Hook(0x40);
    EXPECT_TRUE(TakeLines().empty());
    SetRegisters(0x0301, 0x7C00, 1, 0);
    Hook(0x40);
    // The text is covered by the table test; what counts here is that the INT 13h switch also
    // reaches INT 40h.
    EXPECT_EQ(TakeLines().size(), 1u);

    // No describer: no line, whatever the switches.
    bios->traceInt[0x1C] = true;
    EXPECT_FALSE(Hook(0x1C));
    EXPECT_TRUE(TakeLines().empty());

    // DOS mode off: INT 21h and INT 67h are not described; the generic line follows the
    // vector's own switch.
    bios->traceFunctions21[0x3D] = true;
    // Function switches alone, with DOS mode off and both vector switches still off, give neither
    // the described line nor the generic one.
    bios->traceFunctions67[0x40] = true;
    SetRegisters(0x3D00);
    Hook(0x21);
    SetRegisters(0x4000);
    Hook(0x67);
    EXPECT_TRUE(TakeLines().empty());
    // With the vector's switch on, the same call appears as "(unknown)", although AH=3Dh has a
    // describer in DOS mode. The file name is not shown either.
    bios->traceInt[0x21] = true;
    SetRegisters(0x3D00);
    Hook(0x21);
    EXPECT_EQ(TakeLines(), (std::vector<Line>{{"[BIOS] INT 21h AH=3Dh (unknown)", kTrace}}));

    // While the debugger steps every described call is written with all switches off; the
    // generic line is not.
    steps = 1;
    SetRegisters(0x0000);
    Hook(0x05);
    SetRegisters(0x1501);
    Hook(0x2F);
    // INT 13h AH=16h has no describer, so stepping adds nothing for it; its generic line would
    // need traceInt[0x13], which is off. That is why only two lines are expected from three calls.
    SetRegisters(0x1600);
    Hook(0x13);
    EXPECT_EQ(TakeLines(),
              (std::vector<Line>{{"[BIOS] INT 05h \"Print Screen Interrupt\"", kTrace},
                                 {"[BIOS] INT 2Fh AH=15h \"CD-ROM Services\" (AL=01h)", kTrace}}));
    // Not stepping, DOS mode off: INT 2Fh AH=15h writes nothing, neither its own line (its
    // switch counts only in DOS mode) nor the generic one.
    steps = 0;
    // Slot 0 is the switch of AH=15h here: for this vector the slot is not the function number.
    bios->traceFunctions2F[0] = true;
    bios->traceInt[0x2F] = true;
    SetRegisters(0x1501);
    Hook(0x2F);
    EXPECT_TRUE(TakeLines().empty());
}

// The trace point is the guest's INT instruction, not the disk service itself. The same service
// called by the loader must stay silent with the switch still on.
TEST_F(BiosTraceTest, GuestDiskReadIsTracedAndTheLoadersOwnReadIsNot) {
    bios->traceFunctions13[0x02] = true;
    PlaceInt(0x13);
    SetRegisters(0x0201, 0x7C00, 0x0001, 0x0000);
    // The line shows ES:BX as the buffer, so ES has to be 0 for the expected [0:7C00].
    cpu->ES.selector = 0;
    cpu->ES.base = 0;
    cpu->Execute(1);
    EXPECT_EQ(cpu->IP(), kHandler);
    EXPECT_EQ(TakeLines(), (std::vector<Line>{{"[BIOS] INT 13h AH=02h \"Read 1 Sector(s)\" to "
                                               "[0:7C00] (FDD=0, Track=0, Head=0, Sector=1)",
                                               kTrace}}));
    // The bootstrap loader calls the disk service in host code, without an INT instruction.
    bios->BootFrom(cpu, 0x00, "Booting from floppy");
    // The loader may write messages of its own, so the loop rejects only lines that mention INT
    // 13h instead of asking for an empty console.
    for (const Line& line : TakeLines()) {
        EXPECT_EQ(line.text.find("INT 13h"), std::string::npos) << line.text;
    }
}

TEST_F(BiosTraceTest, TraceOnlyLineLetsTheGuestHandlerRun) {
    // INT 05h has no function number to choose a slot by; its line hangs on slot 0.
    bios->traceFunctions05[0] = true;
    PlaceInt(0x05);
    cpu->Execute(1);
    // Tracing must not change the delivery: the processor enters the guest handler just as it
    // would without the switch.
    EXPECT_EQ(cpu->IP(), kHandler);
    EXPECT_EQ(TakeLines(),
              (std::vector<Line>{{"[BIOS] INT 05h \"Print Screen Interrupt\"", kTrace}}));
}

TEST_F(BiosTraceTest, BreakOnSoftwareInterruptRunsItAgainAfterTheResume) {
    InstallBreakHook();
    bios->breakFunctions05[0] = true;
    PlaceInt(0x05);
    // Kept to prove that an accepted break pushes nothing.
    const uint32_t sp = cpu->ESP;
    cpu->Execute(1);
    // IP is back on the INT and the stack is untouched, so the guest stands as if the instruction
    // had not begun. Had the frame been pushed already, the resumed INT would push a second one.
    EXPECT_EQ(cpu->IP(), kCode);
    EXPECT_EQ(cpu->ESP, sp);
    EXPECT_EQ(TakeLines(),
              (std::vector<Line>{{"[BIOS BREAK] INT 05h \"Print Screen Interrupt\"", kBreak}}));
    // The debugger resumes and does not stop again: the INT is executed and delivered.
    hook.accept = false;
    cpu->Execute(1);
    EXPECT_EQ(cpu->IP(), kHandler);
    // FLAGS, CS and IP take six bytes. IP is pushed last and so lies on top; it must be 1002h, the
    // address after the two-byte INT, or the handler would return into the INT again.
    EXPECT_EQ(cpu->ESP, sp - 6);
    EXPECT_EQ(board.Word(sp - 6), kCode + 2);
}

// A call can be both a break point and one that the BIOS answers. The break has to come first: an
// answer given before it would change AX, and the repeated INT would run with the wrong function
// number.
TEST_F(BiosTraceTest, BreakOnDosCallWinsOverTheAnswerAndRunsItAgain) {
    InstallBreakHook();
    bios->dosMode = true;
    // Size and buffer together make the expanded memory present, without which the open would go
    // on to DOS.
    bios->ems->pageStoreSize = EmsState::kStoreSize;
    bios->ems->pageStore = std::make_unique<uint8_t[]>(EmsState::kStoreSize);
    bios->breakFunctions21[0x3D] = true;
    board.Put(kName, {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0', 0});
    PlaceInt(0x21);
    // DS base 0 with DX=3000h points at the name placed above.
    cpu->DS.selector = 0;
    cpu->DS.base = 0;
    SetRegisters(0x3D00, 0, 0, kName);
    cpu->Execute(1);
    EXPECT_EQ(cpu->IP(), kCode);
    // AX still holds the call, so the INT can run again with its original arguments.
    EXPECT_EQ(cpu->AX(), 0x3D00);
    EXPECT_EQ(TakeLines(), (std::vector<Line>{{"[BIOS BREAK] INT 21h AH=3Dh \"OPEN existing file "
                                               "EMMXXXX0\"",
                                               kBreak}}));
    hook.accept = false;
    cpu->Execute(1);
    // The second run is answered: execution goes on after the INT, and the guest handler is not
    // entered.
    EXPECT_EQ(cpu->IP(), kCode + 2);
    EXPECT_EQ(cpu->AX(), BiosX86::kEmsDeviceHandle);
}

// A hardware interrupt has no instruction to go back to. What makes it come again is the request
// left pending in the controller, so the break must be decided before the request is acknowledged.
TEST_F(BiosTraceTest, BreakOnHardwareInterruptLeavesItPendingInTheController) {
    struct Case {
        uint32_t line;
        uint8_t vector;
        // A pointer, because each vector keeps its switches in an array of its own.
        bool* breakSwitch;
        std::string text;
    };
    const Case cases[] = {
        {0, 0x08, &bios->breakFunctions08[0],
         "[BIOS BREAK] INT 08h \"Hardware Timer Interrupt\" (IRQ0)"},
        {1, 0x09, &bios->breakFunctions09[0],
         "[BIOS BREAK] INT 09h \"Hardware Keyboard Interrupt\" (IRQ1)"},
    };
    InstallBreakHook();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Resets both the decision, which the previous case left at false, and the call count that
        // the loop below waits on.
        hook = BreakHook{};
        *c.breakSwitch = true;
        // A run of NOPs: the loop below may need a few of them.
        board.Put(kCode, std::vector<uint8_t>(64, 0x90));
        board.Put(kHandler, {0xCF});
        board.SetVector(c.vector, 0, kHandler);
        board.Jump(0, kCode);
        // With IF clear the processor would not take the request, and the loop would run out with
        // no call of the hook.
        cpu->EFLAGS |= Flag::kIF;
        board.interrupts->SetIrqLine(c.line, 1);
        // Makes sure that the request reached the controller, so a later failure points at the
        // break and not at the setup.
        ASSERT_TRUE(board.interrupts->IsIrqPending(static_cast<int32_t>(c.line)));
        // The processor takes the request at an instruction boundary once the interrupt delay
        // of the preceding delivery has passed.
        for (int i = 0; i < 32 && hook.calls == 0; ++i) {
            cpu->Execute(1);
        }
        // Exactly one call: fewer means that the loop ended before the request was taken, more
        // that the break did not hold the processor.
        ASSERT_EQ(hook.calls, 1);
        // How many NOPs ran first is not fixed, so IP is compared with the start of the current
        // instruction and not with a set address.
        EXPECT_EQ(cpu->IP(), cpu->instructionStart);
        EXPECT_NE(cpu->IP(), kHandler);
        // Still pending means not acknowledged, which is what lets the resumed processor take it
        // again.
        EXPECT_TRUE(board.interrupts->IsIrqPending(static_cast<int32_t>(c.line)));
        EXPECT_EQ(TakeLines(), (std::vector<Line>{{c.text, kBreak}}));
        // The debugger resumes without stopping again: the same request is delivered.
        hook.accept = false;
        // Stops as soon as the handler is entered, before its IRET can leave it again.
        for (int i = 0; i < 32 && cpu->IP() != kHandler; ++i) {
            cpu->Execute(1);
        }
        EXPECT_EQ(cpu->IP(), kHandler);
        EXPECT_FALSE(board.interrupts->IsIrqPending(static_cast<int32_t>(c.line)));
        // The hook was asked a second time for the same request and declined; this time the
        // request is gone from the controller.
        EXPECT_EQ(hook.calls, 2);
        // End of interrupt for the next case.
        *c.breakSwitch = false;
        // Command 20h at port 20h ends the interrupt in service. Without it, IRQ0 would stay in
        // service and hold back the lower-priority IRQ1 of the next case.
        board.ports->WriteByte(0x20, 0x20);
        // Throws away the line that the second, declined break wrote.
        TakeLines();
    }
}

TEST_F(BiosTraceTest, RefusedBreakWritesThePlainPrefixAndDelivers) {
    // No break hook: the machine refuses the break and asks for the line.
    bios->breakFunctions05[0] = true;
    PlaceInt(0x05);
    cpu->Execute(1);
    EXPECT_EQ(cpu->IP(), kHandler);
    // The two parts of a line differ here: the colour follows the break switch, the prefix tells
    // that the machine did not stop.
    EXPECT_EQ(TakeLines(),
              (std::vector<Line>{{"[BIOS] INT 05h \"Print Screen Interrupt\"", kBreak}}));
}

TEST_F(BiosTraceTest, AnsweredCallsNeverReachTheGuestHandler) {
    // INT 10h AH=12h BL=80h on a VGA is kept from the handler even with its switches off.
    bios->videoType = BiosX86::kVideoVga;
    PlaceInt(0x10);
    SetRegisters(0x1200, 0x0080);
    cpu->Execute(1);
    // IP is past the INT and not in the handler, so the BIOS took the call itself.
    EXPECT_EQ(cpu->IP(), kCode + 2);
    PlaceInt(0x10);
    // The same function with BL=10h is the counter-example: it goes on to the handler, so the
    // subfunction decides and not AH alone.
    SetRegisters(0x1200, 0x0010);
    cpu->Execute(1);
    EXPECT_EQ(cpu->IP(), kHandler);
    EXPECT_TRUE(TakeLines().empty());
}

// ---- The expanded-memory device and DOS ------------------------------------------------------

class EmsDeviceTest : public BiosTraceTest {
protected:
    // Runs the base set-up first, since it is what boots the board and fills in bios and cpu.
    void SetUp() override {
        BiosTraceTest::SetUp();
        bios->dosMode = true;
        SetEms(true);
        // Selector 0300h and base 3000h belong together as in real mode, 0300h * 16 = 3000h.
        // Offset 0 of DS is thus kName, which is why many calls below pass 0 as the pointer.
        cpu->DS.selector = 0x0300;
        cpu->DS.base = 0x3000;
    }
    void SetEms(bool on) {
        // Size and buffer change together, so the size does not claim memory that is gone.
        // Switching off frees the old buffer.
        bios->ems->pageStoreSize = on ? EmsState::kStoreSize : 0;
        bios->ems->pageStore.reset(on ? new uint8_t[EmsState::kStoreSize] : nullptr);
    }
    // Runs INT 21h with the registers; true when DOS (the guest handler) got it.
    bool Int21(uint16_t ax, uint16_t bx, uint16_t dx, uint16_t si = 0) {
        // Placing the INT anew on each call sets IP back, so the helper can be called any number
        // of times in a test.
        PlaceInt(0x21);
        SetRegisters(ax, bx, 0, dx);
        // Set after SetRegisters, which takes no SI.
        cpu->ESI = si;
        // Carry is DOS's error flag. Setting it first means that a clear flag afterwards was
        // cleared by the answer and is not just left over.
        cpu->EFLAGS |= Flag::kCF;
        cpu->Execute(1);
        return cpu->IP() == kHandler;
    }
    void PutName(const std::string& name) {
        std::vector<uint8_t> bytes(name.begin(), name.end());
        // The closing zero keeps a short name from running on into the rest of a longer one
        // written before it.
        bytes.push_back(0);
        board.Put(kName, bytes);
    }
};

TEST_F(EmsDeviceTest, OpenByDeviceNameGetsTheHandle) {
    struct Case {
        std::string name;
        bool ours;
    };
    // Letter case and an extension do not matter, but a path does, and so does each character of
    // the name: one too few or a different last digit goes to DOS.
    const Case cases[] = {
        {"EMMXXXX0", true},      {"emmxxxx0", true}, {"EMMXXXX0.SYS", true},
        {"C:\\EMMXXXX0", false}, {"EMMXXXX", false}, {"EMMXXXX1", false},
    };
    // AH=3Dh takes the name from DS:DX, the extended open AH=6Ch from DS:SI.
    for (const uint8_t ah : {0x3D, 0x6C}) {
        for (const Case& c : cases) {
            PutName(c.name);
            // For AH=6Ch, DX is 1111h, where no name was placed; the device is found only if the
            // pointer comes from SI.
            const bool dos = ah == 0x3D ? Int21(ah << 8, 0, 0) : Int21(ah << 8, 0, 0x1111, 0);
            EXPECT_EQ(dos, !c.ours) << c.name << " AH=" << int{ah};
            // AX and carry are checked only for answered calls, because for the others DOS has yet
            // to give its result.
            if (c.ours) {
                EXPECT_EQ(cpu->AX(), BiosX86::kEmsDeviceHandle) << c.name;
                EXPECT_FALSE(cpu->IsFlagSet(Flag::kCF)) << c.name;
            }
        }
    }
    // Without DOS mode or without expanded memory DOS receives the open.
    PutName("EMMXXXX0");
    bios->dosMode = false;
    // Expanded memory is still present here, so the missing DOS mode alone sends the call to DOS.
    EXPECT_TRUE(Int21(0x3D00, 0, 0));
    bios->dosMode = true;
    SetEms(false);
    bios->traceFunctions21[0x3D] = true;
    // Describing and answering are separate: without expanded memory the line is still written,
    // name included, while the call goes to DOS.
    EXPECT_TRUE(Int21(0x3D00, 0, 0));
    EXPECT_EQ(
        TakeLines(),
        (std::vector<Line>{{"[BIOS] INT 21h AH=3Dh \"OPEN existing file EMMXXXX0\"", kTrace}}));
}

TEST_F(EmsDeviceTest, CloseAndIoctlOfTheHandle) {
    const uint16_t handle = BiosX86::kEmsDeviceHandle;
    // Only the device's own handle is answered; handle 5 below belongs to DOS and has to get
    // there.
    EXPECT_FALSE(Int21(0x3E00, handle, 0));
    EXPECT_FALSE(cpu->IsFlagSet(Flag::kCF));
    EXPECT_TRUE(Int21(0x3E00, 0x0005, 0));

    // DX starts as 1234h, so the 0080h below must come from the answer. Bit 7 of this device word
    // tells DOS programs that the handle is a character device and not a file.
    EXPECT_FALSE(Int21(0x4400, handle, 0x1234));
    EXPECT_EQ(cpu->DX(), 0x0080);
    EXPECT_FALSE(cpu->IsFlagSet(Flag::kCF));
    EXPECT_FALSE(Int21(0x4407, handle, 0));
    // FFh is DOS's "ready" for the output status, by which programs check that the manager is
    // working.
    EXPECT_EQ(cpu->AL(), 0xFF);
    // Subfunctions other than those answered go to DOS even for the device's own handle, and an
    // answered subfunction goes there for a foreign handle.
    EXPECT_TRUE(Int21(0x4401, handle, 0));
    EXPECT_TRUE(Int21(0x4400, 0x0005, 0));
}

TEST_F(EmsDeviceTest, LongFileNameIsCutAfter255Characters) {
    SetEms(false);
    bios->traceFunctions21[0x6C] = true;
    // The name is 45 characters too long. The line keeps 255 of them and still gets its closing
    // quote, and the call itself goes on to DOS.
    PutName(std::string(300, 'N'));
    EXPECT_TRUE(Int21(0x6C00, 0, 0, 0));
    EXPECT_EQ(TakeLines(),
              (std::vector<Line>{{"[BIOS] INT 21h AH=6Ch \"Extended open/create file " +
                                      std::string(255, 'N') + "\"",
                                  kTrace}}));
}

// A name that runs past the end of its segment goes on at the segment's offset 0, as DOS reads
// it: the bytes that follow the segment in memory are neither shown nor compared.
TEST_F(EmsDeviceTest, NameAtTheEndOfItsSegmentWrapsToOffsetZero) {
    // With base 3000h, offset FFFCh is linear 12FFCh, and its first four bytes end the segment at
    // 12FFFh.
    const uint32_t base = cpu->DS.base;
    board.Put(base + 0xFFFC, {'E', 'M', 'M', 'X'});
    // A reader that just counts linear addresses up would go on here and find "EMMXYYY1", which is
    // not the device's name.
    board.Put(base + 0x10000, {'Y', 'Y', 'Y', '1', 0});
    PutName("XXX0");  // at DS:0000
    for (const uint8_t ah : {0x3D, 0x6C}) {
        SCOPED_TRACE(::testing::Message() << "AH=" << std::hex << int{ah});
        bios->traceFunctions21[ah] = true;
        // The pointer goes into DX and SI alike, so the same call serves both functions.
        EXPECT_FALSE(Int21(static_cast<uint16_t>(ah << 8), 0, 0xFFFC, 0xFFFC));
        EXPECT_EQ(cpu->AX(), BiosX86::kEmsDeviceHandle);
        const std::vector<Line> lines = TakeLines();
        ASSERT_EQ(lines.size(), 1u);
        // The end of the text is common to the lines of AH=3Dh and AH=6Ch, so one check fits both.
        EXPECT_NE(lines[0].text.find(" file EMMXXXX0\""), std::string::npos) << lines[0];
    }
}

// A 386 outside real mode: DS holds a selector, and the name is read where the processor would
// read it for the caller. A 32-bit caller names DS:EDX (DS:ESI), a 16-bit one DS:DX (DS:SI) and
// wraps at FFFFh as real and virtual-8086 mode do; a 32-bit offset goes on past FFFFh; nothing
// past the segment's limit or through an unusable (null) DS is read, so it is neither shown nor
// taken for the device's name.
TEST_F(EmsDeviceTest, OutsideRealModeTheNameIsReadThroughTheCallersSegment) {
    constexpr uint32_t kBase = 0x40000;
    constexpr uint32_t kData = 0x4027;  // present, readable and writable data
    cpu->modelCode = 0x3000;
    cpu->PowerOnRegisters();
    using Bytes = std::vector<std::pair<uint32_t, std::string>>;
    // The length of 9 counts the closing zero, which the plain constructor from a literal would
    // leave out.
    const std::string emm("EMMXXXX0", 9);
    const std::string low("LOW.TXT", 8);
    // The caller's mode, code size and data segment (its valid offsets lowBound..highBound).
    struct Caller {
        // What decides how a name is read: mode and code size give the width of the offset, the
        // two bounds give the offsets that may be read. highBound is also used as the segment's
        // limit.
        int32_t mode;
        bool code32;
        uint32_t lowBound;
        uint32_t highBound;
        uint32_t dataFlags;
    };
    // Differs from narrow only in the code size, so the same registers and bytes can lead to two
    // different names.
    const Caller wide{kModeProtected, true, 0, 0x2FFFF, kData};
    const Caller narrow{kModeProtected, false, 0, 0x2FFFF, kData};
    const Caller tight{kModeProtected, false, 0, 0x0FFF, kData};
    // The low bound lies above the high one, so no offset at all is valid, as for a null selector.
    const Caller unusable{kModeProtected, false, 0xFFFFFFFFu, 0, 0};
    const Caller v86{kModeVirtual86, false, 0, 0xFFFF, kData};
    // Expand-down with limit 0FFFh: offsets 1000h-FFFFh.
    const Caller expandDown{kModeProtected, false, 0x1000, 0xFFFF,
                            kData | SegmentFlag::kExpandDown};
    // Real mode with the 4 GB limit a protected-mode visit left in DS: DX still wraps at FFFFh.
    const Caller unreal{kModeReal, false, 0, 0xFFFFFFFFu, kData};
    struct Case {
        const char* what;
        Caller caller;
        // EDX for AH=3Dh, ESI for AH=6Ch.
        uint32_t pointer;
        // Bytes at segment offsets.
        Bytes bytes;
        const char* shown;
        bool answered;
    };
    // Pointer 12345h finds the device's name with 32-bit offsets; cut to 16 bits it is 2345h and
    // finds LOW.TXT.
    const Bytes both = {{0x2345, low}, {0x12345, emm}};
    // After offset FFFFh a 32-bit caller reads "XXX0" at 10000h and gets the device's name;
    // wrapping by mistake would give "EMMXWRAP".
    const Bytes across = {{0xFFFC, "EMMX"}, {0x10000, {"XXX0", 5}}, {0, {"WRAP", 5}}};
    // The reverse of across: wrapping to offset 0 gives "EMMXXXX0", going on to 10000h gives
    // "EMMXYYY1".
    const Bytes wrapped = {{0xFFFC, "EMMX"}, {0x10000, {"YYY1", 5}}, {0, {"XXX0", 5}}};
    // Where the bounds end a name early, the readable part is still shown. With limit 0FFFh and
    // pointer 0FFCh, offsets 0FFCh to 0FFFh give "EMMX". In the expand-down segment, pointer FFFCh
    // also gives "EMMX", because the next offset wraps to 0 and lies below 1000h. Neither rest may
    // be taken for the device's name.
    const Case cases[] = {
        {"32-bit caller, offset above FFFFh", wide, 0x12345, both, "EMMXXXX0", true},
        {"16-bit caller, the same registers", narrow, 0x12345, both, "LOW.TXT", false},
        {"32-bit caller, name across offset FFFFh", wide, 0xFFFC, across, "EMMXXXX0", true},
        {"16-bit caller, name across offset FFFFh", narrow, 0x1FFFC, wrapped, "EMMXXXX0", true},
        {"name running past the segment's limit", tight, 0x0FFC, {{0x0FFC, emm}}, "EMMX", false},
        {"null selector in DS", unusable, 0x0100, {{0x0100, emm}}, "", false},
        {"virtual-8086 mode", v86, 0x1FFFC, wrapped, "EMMXXXX0", true},
        {"below an expand-down segment", expandDown, 0x0FFC, {{0x0FFC, emm}}, "", false},
        {"inside an expand-down segment", expandDown, 0x2000, {{0x2000, emm}}, "EMMXXXX0", true},
        {"expand-down, name across offset FFFFh", expandDown, 0xFFFC, across, "EMMX", false},
        {"real mode with a 4 GB limit in DS", unreal, 0x1FFFC, wrapped, "EMMXXXX0", true},
    };
    for (const uint8_t ah : {0x3D, 0x6C}) {
        bios->traceFunctions21[ah] = true;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", AH=" << std::hex << int{ah});
            // Clears offsets 0 to 2FFFFh, the whole range the rows use, so a name from an earlier
            // row cannot be found by a wrong read.
            std::memset(board.Ram() + kBase, 0, 0x30000);
            for (const auto& [offset, text] : c.bytes) {
                // Written straight to memory, past a limit too, so a read that ignored the bounds
                // would find the full name and fail the row.
                board.Put(kBase + offset, std::vector<uint8_t>(text.begin(), text.end()));
            }
            const Caller& caller = c.caller;
            cpu->operatingMode = caller.mode;
            cpu->CS.flags = 0x4045 | (caller.code32 ? SegmentFlag::kBig : 0);
            // Virtual-8086 mode wants base / 16, 40000h / 16 = 4000h. Elsewhere 10h is merely a
            // non-null selector, and 0 goes with the unusable segment.
            cpu->DS.selector =
                caller.mode == kModeVirtual86 ? 0x4000 : (caller.dataFlags != 0 ? 0x10 : 0);
            // Base, bounds and flags are filled in by hand, as no descriptor is loaded; bounds
            // that did not fit the flags would go unnoticed.
            cpu->DS.base = kBase;
            cpu->DS.limit = caller.highBound;
            cpu->DS.lowBound = caller.lowBound;
            cpu->DS.highBound = caller.highBound;
            cpu->DS.flags = caller.dataFlags;
            LoadCallRegisters(*cpu, static_cast<uint16_t>(ah << 8));
            // The full 32-bit pointers go in after LoadCallRegisters, which takes only 16-bit
            // values. For a 16-bit caller the upper half stays as clutter that has to be ignored.
            cpu->EDX = c.pointer;
            cpu->ESI = c.pointer;
            cpu->EFLAGS |= Flag::kCF;
            // Calling the hook directly spares the test the descriptor and interrupt tables that a
            // real INT in protected mode would need.
            EXPECT_EQ(Hook(0x21), c.answered);
            const std::string head = ah == 0x3D
                                         ? "[BIOS] INT 21h AH=3Dh \"OPEN existing file "
                                         : "[BIOS] INT 21h AH=6Ch \"Extended open/create file ";
            EXPECT_EQ(TakeLines(), (std::vector<Line>{{head + c.shown + "\"", kTrace}}));
            if (c.answered) {
                EXPECT_EQ(cpu->AX(), BiosX86::kEmsDeviceHandle);
                EXPECT_FALSE(cpu->IsFlagSet(Flag::kCF));
            }
        }
    }
}

// With paging on, the name is read through the caller's page tables with the caller's rights:
// a DOS program in virtual-8086 mode (CPL 3) never sees a supervisor page, a remapped page shows
// the memory it maps, and the read sets no accessed bit the guest would find.
TEST_F(EmsDeviceTest, WithPagingTheNameIsReadAsTheCallerWouldReadIt) {
    // Directory and table lie next to each other, so one copy of 2000h bytes covers both.
    constexpr uint32_t kDirectory = 0x10000;
    constexpr uint32_t kTable = 0x11000;
    constexpr uint32_t kBase = 0x40000;
    cpu->modelCode = 0x3000;
    cpu->PowerOnRegisters();
    // Gives a reference into guest memory, so entries are written as they lie there, without going
    // through the processor's own paging.
    auto entry = [this](uint32_t address) -> uint32_t& {
        return *reinterpret_cast<uint32_t*>(board.Ram() + address);
    };
    // Present, writable, user: every page maps itself, none accessed yet.
    entry(kDirectory) = kTable | 0x07;
    // 256 pages of 4 KB map the first megabyte, so a single page table and one directory entry are
    // enough.
    for (uint32_t page = 0; page < 256; ++page) {
        entry(kTable + page * 4) = page << 12 | 0x07;
    }
    entry(kTable + 0x41 * 4) = 0x50000 | 0x07;  // shows physical 50000h
    // Flags 03h lack the user bit 04h, so code at CPL 3 may not read this page.
    entry(kTable + 0x43 * 4) = 0x43000 | 0x03;  // supervisor only
    // Taken once all entries are in place and before the first read, as the reference for the
    // check at the end.
    const std::vector<uint8_t> tables(board.Ram() + kDirectory, board.Ram() + kTable + 0x1000);
    cpu->CR3 = kDirectory;
    cpu->CR0 |= Cr0::kPE | Cr0::kPG;
    cpu->pagingEnabled = true;
    cpu->operatingMode = kModeVirtual86;
    // Virtual-8086 code runs at privilege level 3, and it is this level that closes the supervisor
    // page to it.
    cpu->SetCpl(3);
    // Translations remembered from before the new tables must go, or the remapped page could still
    // show its old memory.
    cpu->FlushTlbs();
    cpu->DS.selector = 0x4000;
    cpu->DS.base = kBase;
    // Runs from page 40h into physical page 41h, where "YYY1" lands. The caller's linear page 41h
    // shows physical 50000h instead, so "EMMXXXX0" appears only if the name is read through the
    // page table.
    board.Put(kBase + 0x0FFC, {'E', 'M', 'M', 'X', 'Y', 'Y', 'Y', '1', 0});
    board.Put(0x50000, {'X', 'X', 'X', '0', 0});
    // The name is whole in memory, but its second half lies in page 43h. The caller may read just
    // "EMMX" of it, so the line shows no more and the call is not answered.
    board.Put(kBase + 0x2FFC, {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0', 0});
    struct Case {
        uint16_t offset;
        const char* line;
        bool answered;
    };
    const Case cases[] = {
        {0x0FFC, "[BIOS] INT 21h AH=3Dh \"OPEN existing file EMMXXXX0\"", true},
        {0x2FFC, "[BIOS] INT 21h AH=3Dh \"OPEN existing file EMMX\"", false},
    };
    bios->traceFunctions21[0x3D] = true;
    for (const Case& c : cases) {
        LoadCallRegisters(*cpu, 0x3D00, 0, 0, c.offset);
        EXPECT_EQ(Hook(0x21), c.answered) << c.line;
        EXPECT_EQ(TakeLines(), (std::vector<Line>{{c.line, kTrace}}));
    }
    // An ordinary read by the processor would set accessed bits in these entries. Equal bytes
    // prove that looking at the name left no trace for the guest.
    EXPECT_EQ(std::vector<uint8_t>(board.Ram() + kDirectory, board.Ram() + kTable + 0x1000),
              tables);
}

// A device whose reads have side effects (a VGA card loads its latches): the name is read from
// it through side-effect-free reads only, and still found.
TEST_F(EmsDeviceTest, ANameOnADevicePageIsReadWithoutSideEffects) {
    struct Device {
        // Stands in for a card's read handler. It serves reads from bytes and notes the peek flag
        // of each, so the test can tell afterwards how it was read.
        static bool Read(void* context, uint32_t address, uint32_t size, void* value,
                         uint8_t peek) {
            auto* d = static_cast<Device*>(context);
            d->flagsSeen.push_back(peek);
            // The mask keeps the offset inside the 1 KB buffer, which is as large as the window
            // registered below.
            std::memcpy(value, d->bytes + (address & 0x3FF), size);
            return true;
        }
        uint8_t bytes[1024] = {};
        std::vector<uint8_t> flagsSeen;
    };
    Device device;
    std::memcpy(device.bytes + 0x10, "EMMXXXX0", 9);
    // The handler is registered in blocks of 1 KB, hence the shift by 10: one block from D0000h.
    ASSERT_TRUE(board.memory->SetReadHandler(0xD0000 >> 10, 1, &device, &Device::Read, false));
    bios->traceFunctions21[0x3D] = true;
    cpu->DS.selector = 0xD000;
    cpu->DS.base = 0xD0000;
    LoadCallRegisters(*cpu, 0x3D00, 0, 0, 0x0010);
    EXPECT_TRUE(Hook(0x21));
    EXPECT_EQ(
        TakeLines(),
        (std::vector<Line>{{"[BIOS] INT 21h AH=3Dh \"OPEN existing file EMMXXXX0\"", kTrace}}));
    // Without this check the comparison below would also hold for two empty lists, that is, if the
    // device had not been read at all.
    ASSERT_FALSE(device.flagsSeen.empty());
    // Each recorded flag must be 1; a single ordinary read among them fails the test.
    EXPECT_EQ(device.flagsSeen, std::vector<uint8_t>(device.flagsSeen.size(), 1));
}

// ---- The whole own model with its expanded memory ------------------------------------------

TEST(BiosTraceOwnModel, ExpandedMemoryIsTracedAndFoundByItsDeviceName) {
    QorBoard board;
    ASSERT_TRUE(board.PowerOn());
    BiosX86& bios = board.Bios();
    X86Cpu8086& cpu = board.Cpu();
    // Without a store neither the INT 67h status nor the device name would be answered, and the
    // later failures would be hard to read.
    ASSERT_TRUE(bios.ems != nullptr && bios.ems->HasStore());
    // The stubs as the first INT 19h plants them.
    bios.ReplantStubs();
    bios.dosMode = true;
    bios.traceFunctions67[0x40] = true;
    // Forgets the lines of the power-on, so the final list holds only what the two calls write.
    board.console.Clear();
    // INT 67h, INT 21h, a NOP; DOS itself is an IRET at 0000:2000.
    board.Put(kCode, {0xCD, 0x67, 0xCD, 0x21, 0x90});
    board.Put(kHandler, {0xCF});
    // The vector's entry at 0084h: offset 2000h with the low byte first, then segment 0.
    board.Put(0x21 * 4, {kHandler & 0xFF, kHandler >> 8, 0, 0});
    board.Put(kName, {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0', 0});
    cpu.DS.selector = 0;
    cpu.DS.base = 0;
    cpu.SS.selector = 0;
    cpu.SS.base = 0;
    cpu.ESP = 0x8000;
    JumpTo(cpu, 0, kCode);
    cpu.EAX = 0x4000;
    // INT 67h runs real stub code and takes several steps; the bound of 200 keeps a stub that does
    // not return from hanging the test.
    for (int i = 0; i < 200 && cpu.IP() != kCode + 2; ++i) {
        cpu.Execute(1);
    }
    ASSERT_EQ(cpu.IP(), kCode + 2);
    // The manager's status: AH=00h.
    EXPECT_EQ(cpu.AH(), 0x00);
    // The whole of EAX is set again, because the status call has changed AH.
    cpu.EAX = 0x3D00;
    cpu.EDX = kName;
    cpu.EFLAGS |= Flag::kCF;
    // The stub's STI; RETF 2 returns before a pending timer tick is taken: it may come first.
    for (int i = 0; i < 200 && cpu.IP() != kCode + 4; ++i) {
        cpu.Execute(1);
    }
    EXPECT_EQ(cpu.IP(), kCode + 4);
    // If the call had gone to the guest's IRET, AX would still be 3D00h and carry would come back
    // set from the saved flags. Both checks thus prove that the BIOS answered.
    EXPECT_EQ(cpu.AX(), BiosX86::kEmsDeviceHandle);
    EXPECT_FALSE(cpu.IsFlagSet(Flag::kCF));
    std::vector<std::string> lines;
    for (int i = 0; i < board.console.pendingLines.Count(); ++i) {
        lines.push_back(board.console.pendingLines.EntryAt(i)->name->CStr());
    }
    // The open writes no line because the switch of INT 21h AH=3Dh is off: answering does not
    // depend on tracing.
    EXPECT_EQ(lines, (std::vector<std::string>{"[BIOS] INT 67h AH=40h \"EMM - Get status\""}));
}

// ---- Settings --------------------------------------------------------------------------------

TEST(BiosTraceSettings, KeysOfTheSwitches) {
    BiosX86 bios;
    common::SettingsNode init;
    // With true as the second argument only the DOS mode key is bound; the switches come with
    // false below.
    ASSERT_TRUE(bios.BindSettings(&init, true));
    ASSERT_EQ(init.Values().size(), 1u);
    EXPECT_EQ(init.Values().begin()->first.CStr(), std::string("DOSMode"));

    common::SettingsNode full;
    ASSERT_TRUE(bios.BindSettings(&full, false));
    // "DOSMode", four POST switches, and per vector two own keys plus two per slot.
    size_t expected = 5;
    // A vector with a single slot adds 2 + 2 = 4 keys: trace and break for the vector, and the
    // same pair for the slot. A new vector has to be added to this list.
    for (uint32_t v : {0x05, 0x08, 0x09, 0x0B, 0x0C, 0x0E, 0x10, 0x11, 0x12, 0x13,
                       0x14, 0x15, 0x16, 0x17, 0x19, 0x1A, 0x21, 0x2F, 0x67, 0x70}) {
        expected += 2 + 2 * static_cast<size_t>(BiosX86::FunctionSlots(v));
    }
    EXPECT_EQ(full.Values().size(), expected);
    // A key is the kind, "INT", the vector in two hex digits and, for a slot, two more:
    // "BreakINT1503" is slot 3 of INT 15h.
    for (const char* key : {"BreakINT1503", "TraceINT0B", "TraceINT104F", "TraceINT216F",
                            "BreakINT67DF", "TraceINT2F00", "BreakReadPOST", "DOSMode"}) {
        EXPECT_EQ(full.Values().count(common::NarrowString(key)), 1u) << key;
    }
    // INT 40h has a switch in the table but no key. For INT 13h, slot 41h is still bound, as the
    // list below shows, and 42h is past the end.
    EXPECT_EQ(full.Values().count(common::NarrowString("TraceINT40")), 0u);
    EXPECT_EQ(full.Values().count(common::NarrowString("TraceINT1342")), 0u);

    // Each key reaches its own switch: the kind, the vector and the slot.
    struct Binding {
        // Pairs a key with the address of the switch it must reach, so a key bound to a
        // neighbouring slot is found.
        const char* key;
        const bool* flag;
    };
    const Binding bindings[] = {
        {"TraceINT05", &bios.traceInt[0x05]},
        {"BreakINT0B", &bios.breakInt[0x0B]},
        {"TraceINT0E00", &bios.traceFunctions0E[0]},
        {"TraceINT104F", &bios.traceFunctions10[0x4F]},
        {"BreakINT1341", &bios.breakFunctions13[0x41]},
        {"BreakINT1503", &bios.breakFunctions15[3]},
        {"TraceINT1A01", &bios.traceFunctions1A[1]},
        {"BreakINT213D", &bios.breakFunctions21[0x3D]},
        {"TraceINT2F00", &bios.traceFunctions2F[0]},
        {"BreakINT67", &bios.breakInt[0x67]},
        {"BreakINT67DF", &bios.breakFunctions67[0xDF]},
        {"TraceINT7000", &bios.traceFunctions70[0]},
        {"TraceWritePOST", &bios.traceWritePost},
        {"TraceReadPOST", &bios.traceReadPost},
        {"BreakWritePOST", &bios.breakWritePost},
        {"BreakReadPOST", &bios.breakReadPost},
        {"DOSMode", &bios.dosMode},
    };
    for (const Binding& b : bindings) {
        // The node keeps the value; the pointer is only borrowed. A missing key makes at() throw,
        // which fails the test.
        common::TypedValue* value = full.Values().at(common::NarrowString(b.key)).get();
        // Written through the settings value and read from the BIOS object, which shows that the
        // two share one variable. Setting it back to false checks the other direction and leaves
        // the switches off for the next key.
        ASSERT_TRUE(value->SetBool(true)) << b.key;
        EXPECT_TRUE(*b.flag) << b.key;
        ASSERT_TRUE(value->SetBool(false)) << b.key;
        EXPECT_FALSE(*b.flag) << b.key;
    }
}

}  // namespace
}  // namespace emu::test
