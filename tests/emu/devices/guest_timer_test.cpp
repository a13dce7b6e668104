// SPDX-License-Identifier: GPL-2.0-or-later
// The system timer road with the real processor: a guest programs the interrupt controller and
// the timer, counts IRQ 0 ticks in its own INT 08h handler and reads the counter before and
// after a delay; the ticks it counted match the counter's elapsed time, and a reload it reads is
// already requested at the interrupt controller.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "emu/devices/guest_board.h"
#include "emu/devices/pc_board_chips.h"
#include "emu/devices/pic8259.h"
#include "emu/devices/pit_chip.h"

namespace emu {
namespace {

// tick.asm (nasm -f bin), loaded at 1000:0100:
//   cli; PIC: 20h<-13h, 21h<-08h, 21h<-09h, 21h<-FEh; PIT: 43h<-34h, 40h<-E8h, 40h<-03h
//   xor bx,bx; sti
//   latch, read channel 0 into si; di = bx
//   mov cx,3000; loop $
//   latch, read channel 0 into bp; dx = bx; cli; jmp $
// tick (offset 48h): inc bx; push ax; 20h<-20h; pop ax; iret
const std::vector<uint8_t> kProgram = {
    0xfa, 0xb0, 0x13, 0xe6, 0x20, 0xb0, 0x08, 0xe6, 0x21, 0xb0, 0x09, 0xe6, 0x21, 0xb0, 0xfe, 0xe6,
    0x21, 0xb0, 0x34, 0xe6, 0x43, 0xb0, 0xe8, 0xe6, 0x40, 0xb0, 0x03, 0xe6, 0x40, 0x31, 0xdb, 0xfb,
    0xb0, 0x00, 0xe6, 0x43, 0xe4, 0x40, 0x88, 0xc4, 0xe4, 0x40, 0x86, 0xc4, 0x89, 0xc6, 0x89, 0xdf,
    0xb9, 0xb8, 0x0b, 0xe2, 0xfe, 0xb0, 0x00, 0xe6, 0x43, 0xe4, 0x40, 0x88, 0xc4, 0xe4, 0x40, 0x86,
    0xc4, 0x89, 0xda, 0x89, 0xc5, 0xfa, 0xeb, 0xfe, 0x43, 0x50, 0xb0, 0x20, 0xe6, 0x20, 0x58, 0xcf};
constexpr uint16_t kSegment = 0x1000;
constexpr uint16_t kOrigin = 0x0100;
constexpr uint16_t kFirstLatch = 0x20;   // mov al,0 before the first latch
constexpr uint16_t kSecondLatch = 0x35;  // mov al,0 before the second latch
constexpr uint16_t kDone = 0x46;
constexpr uint16_t kHandler = 0x48;
constexpr uint32_t kInputClock = 1190000;
constexpr uint32_t kCount = 1000;

class GuestBoard : public test::Guest8088Board {
public:
    GuestBoard() {
        pit = test::AddPcTimer(*this, [](PitChip& timer) {
            timer.GetChannel(2)->speakerChannel = true;
            timer.GetChannel(0)->ConnectIrq(0);
        });
        pic = test::AddPcPic(*this);
    }

    PitChip* pit = nullptr;
    Pic8259* pic = nullptr;
};

TEST(GuestTimerTest, HandlerCountsTheTicksBetweenTwoCounterReads) {
    GuestBoard board;
    ASSERT_TRUE(board.StartProgram(kProgram, kSegment, kOrigin));
    board.SetSoundRate(22050, board.cpu);
    board.SetVector(0x08, kSegment, static_cast<uint16_t>(kOrigin + kHandler));
    X86Cpu8086& cpu = *board.cpu;

    uint64_t latchClock[2] = {};
    int steps = 0;
    while (cpu.IP() != kOrigin + kDone && steps < 200000) {
        const uint16_t ip = cpu.IP();
        cpu.Execute(0);
        // The bus ticks on the processor's timed event; a single step does not run it.
        cpu.RunDueEvents();
        ++steps;
        // The latch command is the OUT after "mov al, 0".
        if (ip == kOrigin + kFirstLatch + 2) {
            latchClock[0] = cpu.GetClockTime();
        } else if (ip == kOrigin + kSecondLatch + 2) {
            latchClock[1] = cpu.GetClockTime();
        }
    }
    ASSERT_EQ(cpu.IP(), kOrigin + kDone);
    const int ticks = static_cast<uint16_t>(cpu.DX() - cpu.DI());
    const uint16_t first = cpu.SI();
    const uint16_t second = cpu.BP();
    ASSERT_GE(first, 1);
    ASSERT_LE(first, kCount);
    ASSERT_GE(second, 1);
    ASSERT_LE(second, kCount);
    // Input clocks between the latches, from the processor clock and from what the guest saw.
    const double elapsed =
        static_cast<double>(latchClock[1] - latchClock[0]) * kInputClock / cpu.GetClockRate();
    const double counted = static_cast<double>(ticks) * kCount + first - second;
    EXPECT_NEAR(counted, elapsed, 2.0) << ticks << " ticks, " << first << " -> " << second;
    EXPECT_GE(ticks, 5);
}

// wrap.asm (nasm -f bin), loaded at 1000:0100, with the interrupts on only between two reads:
//   PIC as above; PIT channel 0: mode 2, count 1000; OCW3: reads of 20h give the IRR
//   sti; mov cx,100; loop $; cli (the request of the mode set is taken)
//   si = 0 (requests taken); di = 0 (reloads seen); dx = 0 (misses); bp = count
//   again: sti; nop; cli; ax = count; compare with bp; bp = ax; while it did not rise, again
//   the counter was reloaded: di + 1; dx + 1 when si + (IRR bit 0) < di; again until di = 20
//   done: jmp $
//   count: latch, read channel 0 into ax; ret
//   handler (offset 60h): inc si; push ax; 20h<-20h; pop ax; iret
const std::vector<uint8_t> kWrapProgram = {
    0xfa, 0xb0, 0x13, 0xe6, 0x20, 0xb0, 0x08, 0xe6, 0x21, 0xb0, 0x09, 0xe6, 0x21, 0xb0, 0xfe,
    0xe6, 0x21, 0xb0, 0x34, 0xe6, 0x43, 0xb0, 0xe8, 0xe6, 0x40, 0xb0, 0x03, 0xe6, 0x40, 0xb0,
    0x0a, 0xe6, 0x20, 0xfb, 0xb9, 0x64, 0x00, 0xe2, 0xfe, 0xfa, 0x31, 0xf6, 0x31, 0xff, 0x31,
    0xd2, 0xe8, 0x22, 0x00, 0x89, 0xc5, 0xfb, 0x90, 0xfa, 0xe8, 0x1a, 0x00, 0x39, 0xe8, 0x89,
    0xc5, 0x76, 0xf4, 0x47, 0xe4, 0x20, 0x83, 0xe0, 0x01, 0x01, 0xf0, 0x39, 0xf8, 0x73, 0x01,
    0x42, 0x83, 0xff, 0x14, 0x72, 0xe2, 0xeb, 0xfe, 0xb0, 0x00, 0xe6, 0x43, 0xe4, 0x40, 0x88,
    0xc4, 0xe4, 0x40, 0x86, 0xe0, 0xc3, 0x46, 0x50, 0xb0, 0x20, 0xe6, 0x20, 0x58, 0xcf};
constexpr uint16_t kWrapDone = 0x51;
constexpr uint16_t kWrapHandler = 0x60;

// OUT rises with the reload of the counter, and so does the request on IRQ 0: a guest that has
// read the reloaded count finds the request in the interrupt controller, as it needs to when it
// puts the BIOS tick count and the counter together into one time.
TEST(GuestTimerTest, TheRequestIsUpWhenTheGuestReadsTheReloadedCount) {
    GuestBoard board;
    ASSERT_TRUE(board.StartProgram(kWrapProgram, kSegment, kOrigin));
    board.SetSoundRate(22050, board.cpu);
    board.SetVector(0x08, kSegment, static_cast<uint16_t>(kOrigin + kWrapHandler));
    X86Cpu8086& cpu = *board.cpu;
    for (int steps = 0; cpu.IP() != kOrigin + kWrapDone && steps < 2000000; ++steps) {
        cpu.Execute(0);
        cpu.RunDueEvents();
    }
    ASSERT_EQ(cpu.IP(), kOrigin + kWrapDone);
    EXPECT_EQ(cpu.DI(), 20);
    EXPECT_EQ(cpu.DX(), 0) << "reloads read before their request, of 20";
}

}  // namespace
}  // namespace emu
