// SPDX-License-Identifier: GPL-2.0-or-later
// Guests that run the timer fast and hook its interrupt, as games, sound players and TSRs do:
// every rising edge of channel 0's OUT reaches the hook once, over many slices of the run loop,
// and the BIOS's clock keeps its rate when the hook passes on one interrupt per 65536 input
// clocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/devices/pit_channel.h"
#include "emu/devices/pit_chip.h"
#include "tests/emu/machines/qor_board.h"

namespace emu {
namespace {

constexpr uint32_t kHookProgram = 0x7C00;
constexpr uint32_t kHookCountAt = kHookProgram + 2;
constexpr uint32_t kHookControlAt = kHookProgram + 4;
constexpr uint32_t kHookHitsAt = kHookProgram + 6;
constexpr uint32_t kHookChainedAt = kHookProgram + 10;
constexpr uint32_t kBiosTickCount = 0x46C;
constexpr double kTimerInputClock = 1193182.0;

std::vector<uint8_t> TimerHookProgram() {
    return test_support::ReadFileBytes(std::string(QDE_MACHINES_GUEST_DIR) + "/timer_hook.bin");
}

// Counts the rising edges of a channel's OUT as the channel finds them.
void CountRises(void* context, uint32_t edges) {
    *static_cast<uint64_t*>(context) += edges;
}

struct FastTimerCase {
    uint16_t count;
    uint8_t control;  // 34h mode 2, 36h mode 3
    int32_t busRate;
    int32_t cpuHz;  // 0: the 8088's 4.77 MHz
};

// 1 kHz to 20 kHz, in both periodic modes, with even and odd counts, at both bus rates. The
// hook and the processor's entry and return cost the 8088 about 240 cycles, so that it keeps up
// with about 15 kHz at 4.77 MHz; the faster rates run on a faster processor.
const FastTimerCase kFastTimerCases[] = {
    {1193, 0x34, 22050, 0},      {1193, 0x36, 22050, 0},      {596, 0x36, 44100, 0},
    {239, 0x34, 22050, 0},       {239, 0x36, 22050, 0},       {120, 0x34, 44100, 0},
    {119, 0x36, 22050, 0},       {80, 0x34, 22050, 0},        {60, 0x34, 22050, 25000000},
    {59, 0x36, 22050, 25000000}, {59, 0x34, 44100, 25000000},
};

// Plants the hook program with a count and control word on a board whose BIOS has started,
// and runs it until the hook is in place.
template <typename Model>
void StartFastTimer(test::XtBoard<Model>& board, const FastTimerCase& c) {
    const std::vector<uint8_t> program = TimerHookProgram();
    ASSERT_FALSE(program.empty());
    board.Put(kHookProgram, program);
    board.Put(kHookCountAt, {static_cast<uint8_t>(c.count), static_cast<uint8_t>(c.count >> 8)});
    board.Put(kHookControlAt, {c.control});
    test::JumpTo(board.Cpu(), 0, kHookProgram);
    board.RunMilliseconds(20);
}

// Runs the fast timer for some seconds of guest time: the hook takes one interrupt per rising
// edge of OUT, and the BIOS's tick count moves by the ones passed on, 18.2065 a second.
template <typename Model>
void ExpectHookKeepsTime(test::XtBoard<Model>& board, const FastTimerCase& c, int32_t seconds) {
    uint64_t rises = 0;
    board.machine.pit->GetChannel(0)->SetRisingEdgeListener(&CountRises, &rises);
    StartFastTimer(board, c);
    const uint32_t hits0 = board.Ram32(kHookHitsAt);
    const uint32_t chained0 = board.Ram32(kHookChainedAt);
    const uint32_t ticks0 = board.Ram32(kBiosTickCount);
    const uint64_t rises0 = rises;
    const auto hz = static_cast<uint64_t>(board.Cpu().frequency);
    board.RunCycles(hz * static_cast<uint64_t>(seconds));
    board.machine.pit->GetChannel(0)->SetRisingEdgeListener(nullptr, nullptr);
    const uint32_t hits = board.Ram32(kHookHitsAt) - hits0;
    const uint32_t chained = board.Ram32(kHookChainedAt) - chained0;
    const uint32_t ticks = board.Ram32(kBiosTickCount) - ticks0;
    EXPECT_NEAR(hits, static_cast<double>(rises - rises0), 1.0) << "interrupts against edges";
    EXPECT_NEAR(hits, seconds * kTimerInputClock / c.count, 2.0) << "interrupts in guest time";
    EXPECT_EQ(ticks, chained) << "ticks against interrupts passed on";
    EXPECT_NEAR(ticks, seconds * kTimerInputClock / 65536.0, 1.0) << "BIOS ticks in guest time";
}

// A request raised while the hook runs is taken as soon as the hook has returned, so that the
// 8088 at 4.77 MHz keeps up with the timer up to the rate that the hook's own cost allows.
TEST(GuestTimerHookTest, EveryEdgeReachesTheHookAndTheBiosKeepsItsRate) {
    for (const FastTimerCase& c : kFastTimerCases) {
        SCOPED_TRACE(std::to_string(c.count) + " control " + std::to_string(c.control) + " bus " +
                     std::to_string(c.busRate) + " at " + std::to_string(c.cpuHz));
        test::QorBoard board;
        if (c.cpuHz != 0) {
            board.Cpu().frequencyPreset = 0;
            board.Cpu().customFrequency = c.cpuHz;
        }
        ASSERT_TRUE(board.PowerOn(c.busRate));
        board.RunCycles(static_cast<uint64_t>(board.Cpu().frequency) * 2);
        ExpectHookKeepsTime(board, c, 10);
    }
}

}  // namespace
}  // namespace emu
