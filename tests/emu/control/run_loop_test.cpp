// SPDX-License-Identifier: GPL-2.0-or-later
// The synchronised run loop on the test clock: frames of frequency / 50 cycles, 50 frames per
// second of host time, the speed figure, and a run without a GUI to wait for.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "emu/control/run_control_support.h"
#include "emu/core/key_state.h"

namespace emu {
namespace {

using test::WaitFor;

// Frame ends seen through the GUI-idle wait, which the loop calls once per frame.
struct FrameRecorder {
    static bool Wait(int32_t polls) {
        if (instance != nullptr && polls == 1) {
            std::lock_guard<std::mutex> guard(instance->mutex);
            instance->cycles.push_back(instance->cpu->GetCycleCount());
        }
        return true;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(mutex);
        return cycles.size();
    }

    static inline FrameRecorder* instance = nullptr;
    CpuInterface* cpu = nullptr;
    std::mutex mutex;
    std::vector<uint64_t> cycles;
};

class RunLoopTest : public test::RunControlFixture {
protected:
    // Cycles per frame as the loop hands them out.
    int64_t FrameCycles() {
        return static_cast<int64_t>(std::floor(board->cpu->GetFrequency() / 50.0 + 0.5));
    }

    // The processor's cycle count at every frame end goes to recorder until StopRecording.
    void StartRecording(FrameRecorder& recorder) {
        recorder.cpu = board->cpu;
        FrameRecorder::instance = &recorder;
        control->waitGuiIdle = &FrameRecorder::Wait;
    }
    // Pauses the loop and takes the recorder out.
    void StopRecording() {
        control->Pause(false);
        FrameRecorder::instance = nullptr;
        control->waitGuiIdle = nullptr;
    }
    // Each recorded frame ends within one instruction's overrun of k frames' worth of cycles.
    void ExpectWholeFrames(FrameRecorder& recorder) {
        const int64_t frame = FrameCycles();
        std::lock_guard<std::mutex> guard(recorder.mutex);
        for (size_t k = 0; k < recorder.cycles.size(); ++k) {
            const int64_t overrun =
                static_cast<int64_t>(recorder.cycles[k]) - static_cast<int64_t>(k + 1) * frame;
            EXPECT_GE(overrun, 0) << k;
            EXPECT_LT(overrun, 300) << k;
        }
    }
};

// The GUI's side of the frame ends: the wakes and the GUI-idle waits in their order ('w' and
// 'i'), and a key that the GUI thread takes while the loop waits at frame end kKeyFrame.
struct GuiSide {
    static constexpr int kKeyFrame = 5;

    static void Wake(void* context) {
        auto* self = static_cast<GuiSide*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->order.push_back('w');
    }
    static bool Wait(int32_t) {
        GuiSide* self = instance;
        {
            std::lock_guard<std::mutex> guard(self->mutex);
            self->order.push_back('i');
        }
        if (++self->waits == kKeyFrame) {
            // The GUI thread handles a key press while the loop waits for it.
            self->keyWanted = true;
            WaitFor([self] { return self->keyPosted.load(); }, 5000);
        }
        return true;
    }
    // Key state listener: the frame end that replays the key (the waits so far, plus the one
    // now ending).
    static void OnKey(void* context, uint8_t, bool) {
        auto* self = static_cast<GuiSide*>(context);
        self->keyFrame = self->waits + 1;
    }

    static inline GuiSide* instance = nullptr;
    std::mutex mutex;
    std::string order;
    std::atomic<int> waits{0};
    std::atomic<bool> keyWanted{false};
    std::atomic<bool> keyPosted{false};
    std::atomic<int> keyFrame{0};
};

// Every frame end wakes the GUI thread and then waits for it to present; a key that the GUI
// thread takes during that wait reaches the machine at the next frame end.
TEST_F(RunLoopTest, AFrameEndWakesTheGuiAndTheKeysOfItsWaitComeOneFrameLater) {
    GuiSide gui;
    GuiSide::instance = &gui;
    control->SetGuiWake(&GuiSide::Wake, &gui);
    control->waitGuiIdle = &GuiSide::Wait;
    ASSERT_TRUE(control->Start(false, false));
    ASSERT_TRUE(WaitFor([&] { return gui.keyWanted.load(); }));
    // The machine's start made a fresh key state; the loop waits meanwhile.
    ASSERT_NE(board->keyState, nullptr);
    ASSERT_TRUE(board->keyState->AddListener(&gui, &GuiSide::OnKey));
    EXPECT_TRUE(control->PostKey(0x41, true));
    gui.keyPosted = true;
    ASSERT_TRUE(WaitFor([&] { return gui.waits > GuiSide::kKeyFrame + 3; }));
    control->Pause(false);
    control->waitGuiIdle = nullptr;
    control->SetGuiWake(nullptr, nullptr);
    board->keyState->RemoveListener(&gui, &GuiSide::OnKey);
    GuiSide::instance = nullptr;

    EXPECT_EQ(gui.keyFrame, GuiSide::kKeyFrame + 1);
    std::lock_guard<std::mutex> guard(gui.mutex);
    ASSERT_GE(gui.order.size(), 8u);
    for (size_t k = 0; k + 1 < gui.order.size(); k += 2) {
        EXPECT_EQ(gui.order.substr(k, 2), "wi") << k;
    }
}

TEST_F(RunLoopTest, PacedAtFiftyFramesPerSecondOfTheHostClock) {
    const int64_t frame = FrameCycles();
    // Cycles run when the test clock first reaches 1 s and 3 s.
    const int64_t marks[2] = {1000 * 1000, 3000 * 1000};
    std::atomic<int> reached{0};
    uint64_t cycles[2] = {};
    clock.onSleep = [&] {
        const int next = reached.load();
        if (next < 2 && clock.now >= marks[next]) {
            cycles[next] = board->cpu->GetCycleCount();
            reached = next + 1;
        }
    };
    ASSERT_TRUE(control->Start(false, false));
    ASSERT_TRUE(WaitFor([&] { return reached.load() == 2; }));
    control->Pause(false);
    const double frames = static_cast<double>(cycles[1] - cycles[0]) / static_cast<double>(frame);
    EXPECT_NEAR(frames, 100.0, 0.01);
}

TEST_F(RunLoopTest, APacedRunReportsFullSpeed) {
    ASSERT_TRUE(control->Start(false, false));
    // Two statistics windows of the test clock.
    ASSERT_TRUE(WaitFor([&] { return clock.now.load() > 2500 * 1000; }));
    EXPECT_EQ(control->speedPercent, 100);
    EXPECT_EQ(control->cpuLoad, -1);  // the 8088 reports no load
}

TEST_F(RunLoopTest, EveryFrameRunsFrequencyOverFiftyCycles) {
    FrameRecorder recorder;
    StartRecording(recorder);
    ASSERT_TRUE(control->Start(false, false));
    ASSERT_TRUE(WaitFor([&] { return recorder.Count() >= 60; }));
    StopRecording();
    // The bus timer and the guest's timer cut every frame into many budgets; still each frame
    // ends within one instruction's overrun of k frames' worth of cycles.
    ExpectWholeFrames(recorder);
}

// A break in the middle of a slice parks the loop; the cycles executed before it belong to the
// slice, so the frame that continues after the break is not longer than any other.
TEST_F(RunLoopTest, ABreakDoesNotLengthenItsFrame) {
    FrameRecorder recorder;
    StartRecording(recorder);
    ASSERT_TRUE(control->Start(false, false));
    ASSERT_TRUE(WaitFor([&] { return recorder.Count() >= 3; }));
    for (int i = 0; i < 5; ++i) {
        ArmBreak();
        ASSERT_TRUE(WaitFor([&] { return control->paused && control->atSafePoint; }));
        control->HoldAtSafePoint(true);
        board->port->armed = false;
        board->Ram()[test::kOutSwitch] = 0;
        control->HoldAtSafePoint(false);
        const size_t frames = recorder.Count();
        control->Resume();
        ASSERT_TRUE(WaitFor([&] { return recorder.Count() >= frames + 2; }));
    }
    StopRecording();
    ExpectWholeFrames(recorder);
}

// Without a window nobody installs the GUI-idle wait: the loop must run without it.
TEST_F(RunLoopTest, AHeadlessRunHasNoGuiToWaitFor) {
    ASSERT_EQ(control->waitGuiIdle, nullptr);
    ASSERT_TRUE(control->Start(false, false));
    ASSERT_TRUE(WaitFor([&] { return clock.now.load() > 200 * 1000; }));
    RunPasses(10);
    EXPECT_TRUE(control->running);
}

TEST_F(RunLoopTest, SynchronizationOffRunsUnpaced) {
    control->sync = false;
    ASSERT_TRUE(control->Start(false, false));
    RunPasses(20000);
    // No frame slept toward a deadline: only the set-up's measuring sleep moved the clock.
    EXPECT_EQ(clock.now.load(), 1000);
    EXPECT_FALSE(control->pacing);
}

// With Fast Initialization the frames run unpaced until the guest reads a disk or gets a key;
// from the first replayed key on they are paced.
TEST_F(RunLoopTest, FastInitializationPacesFromTheFirstKey) {
    control->fastInit = true;
    ASSERT_TRUE(control->Start(false, false));
    EXPECT_FALSE(control->pacing);
    RunPasses(20000);
    EXPECT_EQ(clock.now.load(), 1000);
    EXPECT_TRUE(control->PostKey(0x41, true));
    EXPECT_TRUE(control->PostKey(0x41, false));
    ASSERT_TRUE(WaitFor([&] { return clock.now.load() > 100 * 1000; }));
    EXPECT_TRUE(control->pacing);
}

// The key state's host time as the loop replays a key.
struct ReplayedHostTime {
    static void OnKey(void* context, uint8_t, bool) {
        auto* self = static_cast<ReplayedHostTime*>(context);
        int64_t ms = -1;
        self->stamped = self->keys->HostTime(&ms);
        self->ms = ms;
        self->seen = true;
    }

    KeyState* keys = nullptr;
    std::atomic<bool> seen{false};
    std::atomic<bool> stamped{false};
    std::atomic<int64_t> ms{-1};
};

// Unpaced (Synchronization off), every frame end gives the keyboards the host's time before it
// replays the keys, for their repeat; paced frames give none.
TEST_F(RunLoopTest, UnpacedFrameEndsGiveTheKeyboardsTheHostTime) {
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        control->sync = sync;
        ASSERT_TRUE(control->Start(false, false));
        RunPasses(100);
        ReplayedHostTime replayed;
        replayed.keys = board->keyState;
        control->HoldAtSafePoint(true);
        ASSERT_TRUE(board->keyState->AddListener(&replayed, &ReplayedHostTime::OnKey));
        if (!sync) {
            // Nothing moves the test clock of an unpaced run.
            clock.now = 7250 * 1000;
        }
        control->HoldAtSafePoint(false);
        EXPECT_TRUE(control->PostKey(0x41, true));
        EXPECT_TRUE(WaitFor([&] { return replayed.seen.load(); }));
        control->Stop();
        EXPECT_EQ(replayed.stamped, !sync);
        if (!sync) {
            EXPECT_EQ(replayed.ms, 7250);
        }
    }
}

}  // namespace
}  // namespace emu
