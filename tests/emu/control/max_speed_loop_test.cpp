// SPDX-License-Identifier: GPL-2.0-or-later
// The unpaced run loop of a processor that runs at maximum speed: the guest runs and steps, the
// processor learns its achieved cycle rate, a window's GUI-idle wait is asked with 10 polls and
// skipped while none is installed, and its timing block is the 120-byte layout that a paced
// run refuses (and the other way round).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "emu/control/emulation_control.h"
#include "emu/control/pacing.h"
#include "emu/control/run_timing.h"
#include "emu/core/event_bus.h"
#include "run_control_support.h"

namespace emu::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The real 8088, reporting that it runs at maximum speed; it keeps the lowest cycle rate that
// it has been given, and how many it has been given.
class MaxSpeedCpu : public X86Cpu8086 {
public:
    bool RunsAtMaxSpeed() override { return true; }
    void SetCycleRate(int32_t rate) override {
        int32_t lowest = lowestRate.load();
        while (rate < lowest && !lowestRate.compare_exchange_weak(lowest, rate)) {
        }
        ++ratesGiven;
        X86Cpu8086::SetCycleRate(rate);
    }

    std::atomic<int32_t> lowestRate{INT32_MAX};
    std::atomic<int> ratesGiven{0};
};

// The host's clock, moved on by the test at once (the host was suspended, or the process
// stopped, for that long).
class JumpingClock : public HostClock {
public:
    int64_t Counter() override { return HostClock::Counter() + offset.load(); }

    std::atomic<int64_t> offset{0};
};

std::atomic<int> guiIdleCalls{0};
std::atomic<int> guiIdlePolls{0};

std::atomic<int> guiWakes{0};

bool CountGuiIdle(int32_t polls) {
    guiIdlePolls = polls;
    ++guiIdleCalls;
    return true;
}

void CountGuiWake(void*) {
    ++guiWakes;
}

class MaxSpeedLoopTest : public RunControlFixture {
protected:
    void SetUp() override {
        auto* machine = new ControlBoard(false);
        auto* cpu = new MaxSpeedCpu;
        cpu->SetModel(X86Cpu8086::kModelI8088);
        cpu->frequencyPreset = 1;
        machine->AddDevice(cpu, "CPU", nullptr);
        machine->cpu = cpu;
        Create(machine);
        // The loop measures what the processor achieves in host time: a clock that stands
        // still or moves by reads alone would make it look infinitely fast.
        control->hostClock = nullptr;
        // The loop's behaviour on a host of one processor differs; these tests take the other.
        control->singleCpuHost = false;
        guiIdleCalls = 0;
        guiIdlePolls = 0;
        guiWakes = 0;
    }

    // The cycle rate that the processor has been given last (read at the safe point).
    int32_t CycleRate() {
        control->HoldAtSafePoint(true);
        const int32_t rate = board->cpu->GetCycleRate();
        control->HoldAtSafePoint(false);
        return rate;
    }
};

TEST_F(MaxSpeedLoopTest, RunsTheGuestUnpacedAndReportsTheAchievedCycleRate) {
    Go();
    EXPECT_EQ(control->loopKind, static_cast<int32_t>(RunLoopKind::MaxSpeed));
    Step(1);
    EXPECT_EQ(board->cpu->GetLinearPc(), kProgramAddress);

    // No window is installed: the frame ends go without a GUI-idle wait.
    control->Resume();
    RunPasses(2000);
    // Running on undisturbed, the samples measure the rate on the host clock, different from
    // the 1 GHz clock of a processor at maximum speed, which the run started with. A fast host
    // runs this small guest above 2^31 cycles a second: the rate stays positive even then.
    const int32_t start = CycleRate();
    common::SleepMs(1000);
    const int32_t measured = CycleRate();
    EXPECT_GT(measured, 1);
    EXPECT_NE(measured, start);
    // A sample right after a stay at the safe point keeps the rate it had.
    EXPECT_EQ(CycleRate(), measured);
    EXPECT_GE(control->speedPercent, 0);
    EXPECT_LE(control->speedPercent, 100);
    EXPECT_EQ(guiIdleCalls, 0);

    control->Stop();
    control->waitGuiIdle = &CountGuiIdle;
    control->SetGuiWake(&CountGuiWake, nullptr);
    ASSERT_TRUE(control->Start(false, true));
    ASSERT_TRUE(WaitFor([&] { return guiIdleCalls > 3; }));
    EXPECT_EQ(guiIdlePolls, 10);
    control->Stop();
    // Each frame end wakes the GUI thread to present, then waits for it.
    EXPECT_EQ(guiWakes, guiIdleCalls);
    control->SetGuiWake(nullptr, nullptr);
}

TEST_F(MaxSpeedLoopTest, ItsTimingBlockIsTheShortLayoutThatAPacedRunRefuses) {
    Go();
    Step(200);
    const Bytes unpaced = SaveSnapshot(*control);
    const size_t open = FindBytes(unpaced, BlockMarker(0xF0, "_EMUCORE"));
    const size_t close = FindBytes(unpaced, BlockMarker(0xFF, "_EMUCORE"));
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(close + 13 - open, 120u);

    // The unpaced run takes its own snapshot back and runs on from it.
    control->Resume();
    RunPasses(500);
    control->Pause(false);
    ASSERT_TRUE(LoadSnapshot(*control, unpaced));
    control->Resume();
    RunPasses(500);
    control->Stop();

    // A paced machine of the same kind refuses it, and its own snapshot is refused here.
    auto* board2 = new ControlBoard;
    EmulationControl paced(&settings, board2, nullptr, new SoundOutput, nullptr);
    TestClock pacedClock;
    paced.hostClock = &pacedClock;
    ASSERT_TRUE(paced.RunThread());
    ASSERT_TRUE(paced.Start(true, true));
    const Bytes synchronised = SaveSnapshot(paced);
    EXPECT_FALSE(LoadSnapshot(paced, unpaced));
    bool enable = false;
    for (const ConsoleLine& line : ConsoleLines(paced.console)) {
        enable = enable || line.text.find("Enable \"Max CPU Speed\"!") != std::string::npos;
    }
    EXPECT_TRUE(enable);
    paced.Shutdown();

    Go();
    EXPECT_FALSE(LoadSnapshot(*control, synchronised));
    bool named = false;
    for (const std::string& line : Lines()) {
        named = named || line.find("Disable \"Max CPU Speed\"!") != std::string::npos;
    }
    EXPECT_TRUE(named);
}

TEST_F(MaxSpeedLoopTest, StepsExecuteTheirInstructionsOnlyAlsoWhenATickHasTimeLeft) {
    // Without interrupts (the guest's STI becomes a NOP) the guest's loop "inc word [500h];
    // cmp byte [504h],0; je main" takes three instructions a pass. The steps end many ticks on
    // the way; a tick that ends early must not hand the processor more cycles to run freely.
    constexpr uint32_t kStiOffset = 0x34;
    Go();
    control->HoldAtSafePoint(true);
    ASSERT_EQ(board->Ram()[kProgramAddress + kStiOffset], 0xFB);
    board->Ram()[kProgramAddress + kStiOffset] = 0x90;
    control->HoldAtSafePoint(false);
    // The far jump at the reset address and the 23 instructions before the loop.
    Step(24);
    ASSERT_EQ(board->cpu->GetLinearPc(), kProgramAddress + kStiOffset + 1);
    ASSERT_EQ(board->Word(kLoopCounter), 0);
    for (int round = 1; round <= 5; ++round) {
        Step(3 * 1000);
        EXPECT_EQ(board->Word(kLoopCounter), 1000 * round);
        EXPECT_EQ(board->cpu->GetLinearPc(), kProgramAddress + kStiOffset + 1);
    }
}

TEST_F(MaxSpeedLoopTest, ACycleRateSampleOverALongHostStallStaysTheRateAchieved) {
    // Ten frames that took more than 2^31 counter ticks (2.1 s of the host's nanosecond
    // counter): the sample measures the cycles over the whole time, and the processor does not
    // get a rate of one cycle a second, which would have its timers race through guest time.
    JumpingClock jumping;
    control->hostClock = &jumping;
    auto* cpu = static_cast<MaxSpeedCpu*>(board->cpu);
    Go();
    control->Resume();
    RunPasses(100);
    common::SleepMs(300);
    cpu->lowestRate = INT32_MAX;
    const int given = cpu->ratesGiven;
    jumping.offset += 3000000000;
    // The sample over the stall is one of the next two.
    ASSERT_TRUE(WaitFor([&] { return cpu->ratesGiven >= given + 2; }));
    EXPECT_GT(cpu->lowestRate, 1);
    control->Stop();
    control->hostClock = nullptr;
}

TEST_F(MaxSpeedLoopTest, ALoadedStateTicksItsBusAtItsOwnRateInHostTime) {
    // Saved from a run at 4900 Hz (98 ticks a frame), loaded into one at 44100 Hz: the state
    // brings its bus rate along, and the loop ticks the bus at that rate, not the run's.
    settings.EmuSyncFreq = 0;
    Go();
    const Bytes slow = SaveSnapshot(*control);
    control->Stop();
    settings.EmuSyncFreq = 4;
    Go();
    ASSERT_EQ(board->bus->GetRate(), 44100);
    ASSERT_TRUE(LoadSnapshot(*control, slow));
    ASSERT_EQ(board->bus->GetRate(), 4900);

    // Bus ticks per second of host time while the machine runs. A busy host runs the loop
    // less, never more: twice the rate is far above what a sound loop reaches and far below
    // the 44100 of the run's own rate.
    control->Resume();
    RunPasses(100);
    control->HoldAtSafePoint(true);
    const int32_t ticks0 = board->bus->GetTickCount();
    const auto t0 = std::chrono::steady_clock::now();
    control->HoldAtSafePoint(false);
    common::SleepMs(600);
    control->HoldAtSafePoint(true);
    const int32_t ticks1 = board->bus->GetTickCount();
    const auto t1 = std::chrono::steady_clock::now();
    control->HoldAtSafePoint(false);
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    EXPECT_GT(ticks1, ticks0);
    EXPECT_LT((ticks1 - ticks0) / seconds, 2.0 * 4900);
    control->Stop();
}

TEST_F(MaxSpeedLoopTest, AStateSavedAfterALoadHasAWindowThatLoadsAgain) {
    // The loop ends a statistics window of 50 frames at one of its cycle-rate samples, every
    // ten frames. A loaded state brings the frames of its own window along: 49 of them here,
    // loaded into a fresh run that has just begun its ten. The window must still end at its 50th
    // frame; a state saved past it is one that no load takes, at this run or any later one.
    Go();
    Bytes state = SaveSnapshot(*control);
    const Bytes frames = BlockMarker(0xF8, "FI");
    const size_t at = FindBytes(state, frames);
    ASSERT_NE(at, std::string::npos);
    const int32_t late = 49;
    std::memcpy(&state[at + frames.size() + 1], &late, sizeof(late));
    control->Stop();
    Go();
    ASSERT_TRUE(LoadSnapshot(*control, state));

    // Stepped on until a frame end after the load has moved the window on (a step spans far
    // fewer than ten frames).
    int32_t window = late;
    Bytes saved;
    for (int round = 0; round < 1000 && window == late; ++round) {
        Step(1000);
        saved = SaveSnapshot(*control);
        const size_t field = FindBytes(saved, frames);
        ASSERT_NE(field, std::string::npos);
        std::memcpy(&window, &saved[field + frames.size() + 1], sizeof(window));
    }
    EXPECT_LT(window, late);
    EXPECT_TRUE(LoadSnapshot(*control, saved));
    EXPECT_TRUE(control->running);
}

TEST(MaxSpeedSpeedFactor, FollowsTheFrameLagAndStaysWithinItsBand) {
    constexpr int64_t kPeriod = 20000;
    struct Case {
        double factor;
        int64_t lag;
        double expected;
    };
    const Case cases[] = {
        // The first frame end, exactly on time: the factor of 1.0 comes down to the cap.
        {1.0, 0, 0.99},
        // Early by half a period: raised by one third.
        {0.5, -kPeriod / 2, 0.5 * 4.0 / 3.0},
        {0.9, -kPeriod / 2, 0.99},
        // Late by one period: two thirds of what it was.
        {0.6, kPeriod, 0.4},
        {0.2, 4 * kPeriod, 0.1},
        // More than two periods early (a host clock that stood still): the cap.
        {0.5, -3 * kPeriod, 0.99},
        {0.5, -2 * kPeriod, 0.99},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(FramePacer::NextSpeedFactor(c.factor, c.lag, kPeriod), c.expected)
            << c.factor << " " << c.lag;
    }
}

TEST(MaxSpeedSpeedFigure, HasNoBandAboveFullSpeed) {
    // A window of 50 frames that took 0.8 s: 1250 per mille.
    constexpr int64_t kFrequency = 1000000;
    const int64_t reference = kFrequency;
    const int64_t now = kFrequency * 8 / 10;
    EXPECT_EQ(FramePacer::SpeedPercent(now, reference, kFrequency, 7, false), 125);
    EXPECT_EQ(FramePacer::SpeedPercent(now, reference, kFrequency, 7, true), 100);
    // Below full speed both loops show the same figure.
    EXPECT_EQ(FramePacer::SpeedPercent(2 * kFrequency, reference, kFrequency, 7, true), 50);
    EXPECT_EQ(FramePacer::SpeedPercent(2 * kFrequency, reference, kFrequency, 7, false), 50);
}

}  // namespace
}  // namespace emu::test
