// SPDX-License-Identifier: GPL-2.0-or-later
// The XT board's memory refresh: timer channel 1's output requests DMA channel 0 on every rising
// edge, so that channel 0's address and count advance and its terminal count shows in the status
// register as the refresh runs, computed when the guest looks.
#include <gtest/gtest.h>

#include <cstdint>

#include "emu/core/port_map.h"
#include "emu/devices/dma_controller.h"
#include "tests/emu/machines/qor_board.h"

namespace emu {
namespace {

constexpr double kCpuHz = 4770000.0;
constexpr double kTimerHz = 1193182.0;
constexpr uint8_t kRefreshCount = 18;

class MemoryRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(300);  // the self test; no disk: halted
    }
    void Out(uint32_t port, uint8_t value) { board.machine.ports->WriteByte(port, value); }
    uint8_t In(uint32_t port) {
        uint8_t retry = 0;
        return board.machine.ports->ReadByte(port, 0, &retry);
    }
    uint64_t Clock() {
        uint64_t clock = 0;
        board.machine.GetCpuClock(&clock);
        return clock;
    }
    // Channel 0 as an XT BIOS programs it: single transfers, auto-initialise, address 0.
    void ProgramChannel0(uint16_t count) {
        Out(0x08, 0x00);
        Out(0x0B, 0x58);
        Out(0x0C, 0x00);
        Out(0x00, 0x00);
        Out(0x00, 0x00);
        Out(0x01, static_cast<uint8_t>(count));
        Out(0x01, static_cast<uint8_t>(count >> 8));
        Out(0x0A, 0x00);
    }
    // Timer channel 1 in mode 2 with the refresh count; the clock it started at.
    uint64_t StartRefresh() {
        Out(0x43, 0x54);
        Out(0x41, kRefreshCount);
        return Clock();
    }
    uint16_t Word(uint32_t port) {
        Out(0x0C, 0x00);
        const uint8_t low = In(port);
        return static_cast<uint16_t>(low | In(port) << 8);
    }

    test::QorBoard board;
};

TEST_F(MemoryRefreshTest, EveryPeriodOfTimerChannel1IsOneTransfer) {
    ProgramChannel0(0xFFFF);
    const uint64_t start = StartRefresh();
    for (const uint32_t ms : {1u, 7u, 30u}) {
        SCOPED_TRACE(ms);
        board.RunMilliseconds(ms);
        const uint16_t count = Word(0x01);
        const uint16_t address = Word(0x00);
        const double periods =
            static_cast<double>(Clock() - start) * kTimerHz / (kRefreshCount * kCpuHz);
        EXPECT_NEAR(static_cast<uint16_t>(0xFFFF - count), periods, 1.0);
        EXPECT_EQ(address, static_cast<uint16_t>(0xFFFF - count));
    }
    // The status register shows no terminal count before the count runs out.
    EXPECT_EQ(In(0x08) & 0x01, 0x00);
}

// The strobe of mode 4 is one rising edge of OUT, so one transfer, although it lasts one input
// clock and falls between two evaluations of channel 1.
TEST_F(MemoryRefreshTest, TheStrobeOfTimerChannel1InMode4IsOneTransfer) {
    ProgramChannel0(0xFFFF);
    Out(0x43, 0x58);
    Out(0x41, 100);
    board.RunMilliseconds(1);
    EXPECT_EQ(Word(0x01), 0xFFFE);
    board.RunMilliseconds(5);
    EXPECT_EQ(Word(0x01), 0xFFFE);  // and no second one
}

TEST_F(MemoryRefreshTest, TerminalCountShowsAsTheRefreshRuns) {
    ProgramChannel0(0x00FF);
    StartRefresh();
    // 256 transfers take about 3.9 ms.
    board.RunMilliseconds(2);
    EXPECT_EQ(In(0x08) & 0x01, 0x00);
    board.RunMilliseconds(3);
    EXPECT_EQ(In(0x08) & 0x01, 0x01);
    EXPECT_EQ(In(0x08) & 0x01, 0x00);  // the read cleared it
    // Auto-initialised, the count runs again.
    EXPECT_LE(Word(0x01), 0x00FF);
    // A masked channel stops.
    Out(0x0A, 0x04);
    const uint16_t held = Word(0x01);
    board.RunMilliseconds(3);
    EXPECT_EQ(Word(0x01), held);
}

}  // namespace
}  // namespace emu
