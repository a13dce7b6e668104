// SPDX-License-Identifier: GPL-2.0-or-later
// Guests that run the timer fast and hook its interrupt, as games, sound players and TSRs do:
// every rising edge of channel 0's OUT reaches the hook once, over many slices of the run loop
// and across a state save and load, and the BIOS's clock keeps its rate when the hook passes
// on one interrupt per 65536 input clocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/devices/pit_channel.h"
#include "emu/devices/pit_chip.h"
#include "emu/machines/xt_models.h"
#include "support/shared_material.h"
#include "tests/emu/core/record_round_trip.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

constexpr uint32_t kHookProgram = 0x7C00;
constexpr uint32_t kHookCountAt = kHookProgram + 2;
constexpr uint32_t kHookControlAt = kHookProgram + 4;
constexpr uint32_t kHookHitsAt = kHookProgram + 6;
constexpr uint32_t kHookChainedAt = kHookProgram + 10;
constexpr uint32_t kHookKeysAt = kHookProgram + 14;
constexpr uint32_t kHookTakenAt = kHookProgram + 16;
constexpr uint32_t kHookRingAt = kHookProgram + 18;
constexpr uint32_t kHookStopAt = kHookProgram + 0x52;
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
void StartFastTimer(test::XtBoard<Model>& board, const FastTimerCase& c, uint8_t keys = 0) {
    const std::vector<uint8_t> program = TimerHookProgram();
    ASSERT_FALSE(program.empty());
    board.Put(kHookProgram, program);
    board.Put(kHookCountAt, {static_cast<uint8_t>(c.count), static_cast<uint8_t>(c.count >> 8)});
    board.Put(kHookControlAt, {c.control});
    board.Put(kHookKeysAt, {keys});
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
        ASSERT_TRUE(board.PowerOnAt(c.busRate, c.cpuHz));
        board.RunCycles(static_cast<uint64_t>(board.Cpu().frequency) * 2);
        ExpectHookKeepsTime(board, c, 10);
    }
}

// A real XT BIOS under the same hook: its own INT 08h handler counts the ticks passed on.
TEST(GuestTimerHookTest, ARealXtBiosKeepsItsRateUnderTheHook) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    test::RomFolders folders;
    folders.Write("5150 or 5160 _ 27128 _ 16KB.bin", test_support::ReadFileBytes(bios));
    for (const FastTimerCase& c :
         {FastTimerCase{1193, 0x36, 22050, 0}, FastTimerCase{239, 0x34, 22050, 0},
          FastTimerCase{59, 0x36, 44100, 25000000}}) {
        SCOPED_TRACE(c.count);
        test::XtBoard<Pc5160Machine> board;
        board.machine.subModel = 0x18;
        ASSERT_TRUE(board.PowerOnAt(c.busRate, c.cpuHz));
        board.RunCycles(static_cast<uint64_t>(board.Cpu().frequency) * 2);
        ExpectHookKeepsTime(board, c, 10);
    }
}

// Saved while the fast timer runs and loaded into a machine that ran on its own for a while:
// the hook goes on taking one interrupt per edge, none lost or doubled at the load.
TEST(GuestTimerHookTest, EveryEdgeReachesTheHookAcrossAStateSaveAndLoad) {
    for (const FastTimerCase& c :
         {FastTimerCase{239, 0x36, 22050, 0}, FastTimerCase{59, 0x34, 44100, 25000000}}) {
        SCOPED_TRACE(c.count);
        test::QorBoard original;
        ASSERT_TRUE(original.PowerOnAt(c.busRate, c.cpuHz));
        const auto hz = static_cast<uint64_t>(original.Cpu().frequency);
        original.RunCycles(hz * 2);
        uint64_t rises = 0;
        original.machine.pit->GetChannel(0)->SetRisingEdgeListener(&CountRises, &rises);
        StartFastTimer(original, c);
        const uint32_t hits0 = original.Ram32(kHookHitsAt);
        const uint32_t ticks0 = original.Ram32(kBiosTickCount);
        const uint64_t rises0 = rises;
        // Saved at an odd point of the timer's period.
        original.RunCycles(hz * 3 + 1237);
        const std::vector<uint8_t> saved = test::SaveWholeMachine(original.machine);
        original.machine.pit->GetChannel(0)->SetRisingEdgeListener(nullptr, nullptr);
        ASSERT_FALSE(saved.empty());

        test::QorBoard copy;
        ASSERT_TRUE(copy.PowerOnAt(c.busRate, c.cpuHz));
        copy.RunCycles(hz / 3);
        ASSERT_TRUE(test::LoadWholeMachine(copy.machine, saved));
        copy.machine.pit->GetChannel(0)->SetRisingEdgeListener(&CountRises, &rises);
        copy.RunCycles(hz * 3);
        copy.machine.pit->GetChannel(0)->SetRisingEdgeListener(nullptr, nullptr);
        const uint32_t hits = copy.Ram32(kHookHitsAt) - hits0;
        EXPECT_NEAR(hits, static_cast<double>(rises - rises0), 1.0);
        EXPECT_NEAR(hits, (6 * hz + 1237) / static_cast<double>(hz) * kTimerInputClock / c.count,
                    2.0);
        EXPECT_NEAR(copy.Ram32(kBiosTickCount) - ticks0, 6 * kTimerInputClock / 65536.0, 1.0);
    }
}

// A hook that takes itself out from within its last call, as a game does on its way back to
// DOS: it puts back the BIOS's vectors and its 18.2 Hz square wave, and the BIOS's clock runs on
// at that rate, with no further call of the hook.
TEST(GuestTimerHookTest, AHookThatPutsBackTheBiosRateLeavesTheClockAtItsOldRate) {
    for (const FastTimerCase& c :
         {FastTimerCase{239, 0x34, 22050, 0}, FastTimerCase{59, 0x36, 44100, 25000000}}) {
        SCOPED_TRACE(c.count);
        test::QorBoard board;
        ASSERT_TRUE(board.PowerOnAt(c.busRate, c.cpuHz));
        const auto hz = static_cast<uint64_t>(board.Cpu().frequency);
        board.RunCycles(hz * 2);
        StartFastTimer(board, c, 1);
        board.RunCycles(hz + 4321);
        board.Put(kHookStopAt, {1});
        board.RunMilliseconds(10);
        ASSERT_EQ(board.Ram8(kHookStopAt), 2);
        const uint32_t hits = board.Ram32(kHookHitsAt);
        const uint32_t ticks = board.Ram32(kBiosTickCount);
        EXPECT_EQ(board.machine.pit->GetChannel(0)->State().cwr, 0x36);
        board.RunCycles(hz * 10);
        EXPECT_EQ(board.Ram32(kHookHitsAt), hits);
        EXPECT_NEAR(board.Ram32(kBiosTickCount) - ticks, 10 * kTimerInputClock / 65536.0, 1.0);
    }
}

// The bytes that the INT 09h hook read, oldest first.
template <typename Model>
std::vector<uint8_t> HookedKeyBytes(test::XtBoard<Model>& board) {
    std::vector<uint8_t> bytes;
    const uint16_t taken = board.Ram16(kHookTakenAt);
    for (uint16_t i = taken > 64 ? taken - 64 : 0; i < taken; ++i) {
        bytes.push_back(board.Ram8(kHookRingAt + (i & 63u)));
    }
    return bytes;
}

// The characters waiting in the BIOS's keyboard buffer, oldest first.
template <typename Model>
std::string BiosKeyBuffer(test::XtBoard<Model>& board) {
    std::string text;
    for (uint16_t at = board.Ram16(0x41A); at != board.Ram16(0x41C);
         at = at + 2 >= board.Ram16(0x482) ? board.Ram16(0x480) : at + 2) {
        text.push_back(static_cast<char>(board.Ram8(0x400 + at)));
    }
    return text;
}

// Types a row of keys while the fast timer runs with the INT 09h hook in place: every make and
// break code reaches the hook once and in order, whether it acknowledges the byte through port
// 61h itself (keys 1) or passes the interrupt on to the BIOS (keys 2), which then buffers every
// key.
template <typename Model>
void ExpectEveryKeyReachesTheHook(test::XtBoard<Model>& board, const FastTimerCase& c,
                                  uint8_t keys) {
    const std::string typed = "QWERTY1234ZXCV";
    const std::vector<uint8_t> makes = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x02,
                                        0x03, 0x04, 0x05, 0x2C, 0x2D, 0x2E, 0x2F};
    std::vector<uint8_t> expected;
    for (uint8_t make : makes) {
        expected.push_back(make);
        expected.push_back(static_cast<uint8_t>(make | 0x80));
    }
    if (c.cpuHz != 0) {
        board.Cpu().frequencyPreset = 0;
        board.Cpu().customFrequency = c.cpuHz;
    }
    ASSERT_TRUE(board.PowerOn(c.busRate));
    board.RunCycles(static_cast<uint64_t>(board.Cpu().frequency) * 2);
    // What the BIOS held before the program starts (a real BIOS's prompt may have taken keys).
    const std::string before = BiosKeyBuffer(board);
    StartFastTimer(board, c, keys);
    // The first half typed at a typist's pace, the second all at once, faster than the keyboard
    // sends: its codes wait in the keyboard for the hook to take the ones before.
    for (size_t i = 0; i < typed.size(); ++i) {
        const auto key = static_cast<uint8_t>(typed[i]);
        if (i < typed.size() / 2) {
            board.Chord({key}, 8);
        } else {
            board.machine.ForwardKey(key, true);
            board.machine.ForwardKey(key, false);
        }
    }
    board.RunMilliseconds(200);
    EXPECT_EQ(HookedKeyBytes(board), expected);
    EXPECT_EQ(BiosKeyBuffer(board), before + (keys == 2 ? "qwerty1234zxcv" : ""));
}

// A game's keyboard hook while its timer runs fast, under the emulated BIOS and a real one.
TEST(GuestTimerHookTest, KeysTypedWhileTheTimerRunsFastReachTheKeyboardHook) {
    for (const FastTimerCase& c :
         {FastTimerCase{239, 0x36, 22050, 0}, FastTimerCase{59, 0x34, 44100, 25000000}}) {
        for (const uint8_t keys : {uint8_t{1}, uint8_t{2}}) {
            SCOPED_TRACE(std::to_string(c.count) + " keys " + std::to_string(keys));
            test::QorBoard board;
            ExpectEveryKeyReachesTheHook(board, c, keys);
        }
    }
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    test::RomFolders folders;
    folders.Write("5150 or 5160 _ 27128 _ 16KB.bin", test_support::ReadFileBytes(bios));
    for (const uint8_t keys : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE("open XT BIOS, keys " + std::to_string(keys));
        test::XtBoard<Pc5160Machine> board;
        board.machine.subModel = 0x18;
        ExpectEveryKeyReachesTheHook(board, FastTimerCase{239, 0x36, 22050, 0}, keys);
    }
}

}  // namespace
}  // namespace emu
