// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated BIOS's timer interrupt and time-of-day service against a real XT BIOS, the open
// XT BIOS of the shared material, on the same timer and interrupt controller: each board runs a
// program that waits with interrupts on while an INT 1Ch hook records what the BIOS hands it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/shared_material.h"
#include "tests/emu/machines/guest_cpu.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu::test {
namespace {

constexpr uint32_t kTicks = 0x46C;
constexpr uint32_t kHook = 0x780;  // calls, DS, FLAGS, in-service register, SP

constexpr uint8_t Lo(uint16_t v) {
    return static_cast<uint8_t>(v);
}
constexpr uint8_t Hi(uint16_t v) {
    return static_cast<uint8_t>(v >> 8);
}

template <typename Model>
class TimerBoard {
public:
    void Start(uint32_t powerOnMs) {
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(powerOnMs);
        board.Put(0x600, {0xFB, 0xEB, 0xFE});  // STI; JMP $
        // INT 1Ch hook: counts its calls and keeps DS, FLAGS, the in-service register and SP.
        board.Put(0x700, {0x50, 0x53,                          // PUSH AX; PUSH BX
                          0x2E, 0xFF, 0x06, 0x80, 0x07,        // INC WORD CS:[0780h]
                          0x8C, 0xD8, 0x2E, 0xA3, 0x82, 0x07,  // MOV CS:[0782h],DS
                          0x9C, 0x58, 0x2E, 0xA3, 0x84, 0x07,  // MOV CS:[0784h],FLAGS
                          0xB0, 0x0B, 0xE6, 0x20, 0xE4, 0x20,  // read the in-service register
                          0x2E, 0xA2, 0x86, 0x07,              // MOV CS:[0786h],AL
                          0xB0, 0x0A, 0xE6, 0x20,              // back to the request register
                          0x2E, 0x89, 0x26, 0x88, 0x07,        // MOV CS:[0788h],SP
                          0x5B, 0x58, 0xCF});                  // POP BX; POP AX; IRET
        board.Put(0x1C * 4, {0x00, 0x07, 0x00, 0x00});
        board.Put(kHook, std::vector<uint8_t>(10, 0));
        Wait();
    }
    void Wait() {
        X86Cpu8086& cpu = board.Cpu();
        cpu.LoadSegment(&cpu.SS, 0);
        cpu.ESP = 0x7000;
        cpu.LoadDataSegment(&cpu.DS, 0x1234, false);
        JumpTo(cpu, 0, 0x600);
    }
    // Calls INT 1Ah with interrupts on and the carry clear; CX, DX and AX as they come back, the
    // stack pointer after the return, then the count and the midnight flag.
    std::string Call1A(uint16_t ax, uint16_t cx, uint16_t dx) {
        board.Put(0x800, {0xFB, 0xF8,                                          // STI; CLC
                          0xB8, Lo(ax), Hi(ax), 0xB9, Lo(cx), Hi(cx),          // MOV AX; MOV CX
                          0xBA, Lo(dx), Hi(dx), 0xCD, 0x1A,                    // MOV DX; INT 1Ah
                          0x2E, 0x89,   0x0E,   0x90, 0x07,                    // MOV CS:[0790h],CX
                          0x2E, 0x89,   0x16,   0x92, 0x07,                    // MOV CS:[0792h],DX
                          0x2E, 0xA3,   0x94,   0x07,                          // MOV CS:[0794h],AX
                          0x2E, 0x89,   0x26,   0x96, 0x07,   0xEB,   0xFE});  // ..SP; JMP $
        X86Cpu8086& cpu = board.Cpu();
        cpu.LoadSegment(&cpu.SS, 0);
        cpu.ESP = 0x7000;
        JumpTo(cpu, 0, 0x800);
        board.RunMilliseconds(2);
        char text[96];
        std::snprintf(text, sizeof text, "CX %04X DX %04X AX %04X SP %04X | %08X %02X",
                      board.Ram16(0x790), board.Ram16(0x792), board.Ram16(0x794),
                      board.Ram16(0x796), board.Ram32(kTicks), board.Ram8(0x470));
        return text;
    }
    // What the INT 1Ch hook saw last: the interrupt flag and the in-service register.
    std::string Hook() {
        char text[32];
        std::snprintf(text, sizeof text, "IF %d ISR %02X", (board.Ram16(kHook + 4) >> 9) & 1,
                      board.Ram8(kHook + 6));
        return text;
    }

    XtBoard<Model> board;
};

struct TimerBoards {
    explicit TimerBoards(const std::filesystem::path& bios) {
        folders.Write("5150 or 5160 _ 27128 _ 16KB.bin", test_support::ReadFileBytes(bios));
        own.Start(300);
        real.board.machine.subModel = 0x18;
        real.Start(3000);
        // The own BIOS halts with interrupts off when it finds no disk: the ticks held back
        // then arrive first, before anything is counted.
        own.board.RunMilliseconds(100);
        real.board.RunMilliseconds(100);
    }

    RomFolders folders;
    TimerBoard<QorXtMachine> own;
    TimerBoard<Pc5160Machine> real;
};

// Ten seconds of guest time: both BIOSes count the same ticks, call INT 1Ch once for each, with
// interrupts off and the timer's request still in service (the end of interrupt follows the
// hook's return, as in the IBM PC/XT BIOS's TIMER_INT). The own BIOS leaves the interrupted
// program's DS for the hook where IBM's has loaded 0040h; that is not compared.
TEST(OpenBiosTimerTest, TicksAndTheTimerHookMatchARealXtBios) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    TimerBoards b(bios);
    b.own.board.Put(kHook, {0, 0});
    b.real.board.Put(kHook, {0, 0});
    const uint32_t own0 = b.own.board.Ram32(kTicks);
    const uint32_t real0 = b.real.board.Ram32(kTicks);
    b.own.board.RunMilliseconds(10000);
    b.real.board.RunMilliseconds(10000);
    const uint32_t own = b.own.board.Ram32(kTicks) - own0;
    const uint32_t real = b.real.board.Ram32(kTicks) - real0;
    EXPECT_NEAR(own, 182, 1);
    EXPECT_NEAR(real, 182, 1);
    EXPECT_EQ(b.own.board.Ram16(kHook), own);
    EXPECT_EQ(b.real.board.Ram16(kHook), real);
    EXPECT_EQ(b.own.Hook(), "IF 0 ISR 01");
    EXPECT_EQ(b.real.Hook(), "IF 0 ISR 01");
}

// INT 1Ah AH=00h hands back the count and the midnight flag and clears the flag; AH=01h sets
// the count and clears the flag. The flags are not compared: the open BIOS returns those of its
// own compares, and the own BIOS reports a refused count in the carry.
TEST(OpenBiosTimerTest, TimeOfDayServiceMatchesARealXtBios) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    TimerBoards b(bios);
    struct Case {
        uint16_t ax, cx, dx;
    };
    for (const Case& c : {Case{0x0000, 0x1111, 0x2222}, Case{0x0100, 0x0007, 0x8000},
                          Case{0x0100, 0x0017, 0xFFFF}}) {
        b.own.board.Put(kTicks, {0x34, 0x12, 0x05, 0x00, 0x01});
        b.real.board.Put(kTicks, {0x34, 0x12, 0x05, 0x00, 0x01});
        EXPECT_EQ(b.own.Call1A(c.ax, c.cx, c.dx), b.real.Call1A(c.ax, c.cx, c.dx));
    }
}

}  // namespace
}  // namespace emu::test
