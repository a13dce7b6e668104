// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/control/emulation_control.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/system.h"

#include "control_test_support.h"

namespace emu {
namespace {

using test::ConsoleLine;
using test::ConsoleLines;
using test::ControlFixture;
using test::ControlMachine;
using test::MachineFarewell;

// Tests the controller without its real emulation thread: what construction sets up, what deletion
// takes back, how safe points are held and when the state panel may describe the machine. Where a
// run loop is needed, a test sets the controller's flags itself or lets a small thread play the
// loop's part. Such flags must be reset and such threads joined before the fixture goes.
TEST(EmulationControlTest, NewControllerShowsTheBannerBeforeAnythingRuns) {
    ControlFixture f;
    const auto lines = ConsoleLines(f.control->console);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (ConsoleLine{"Computer \"Test XT\"", common::TextConsole::kTextColour}));
    EXPECT_EQ(lines[1].colour, 0xFF8080FFu);
    EXPECT_EQ(lines[1].text.front(), '(');
    EXPECT_EQ(lines[1].text.back(), ')');
    EXPECT_TRUE(f.control->console.IsCentred());
    EXPECT_TRUE(f.control->consoleMode);
    EXPECT_EQ(f.control->loopKind, -1);
    // The controller is the machine's break-hook context, with no hook until a run loop.
    EXPECT_EQ(f.machine->breakHookContext, f.control.get());
    EXPECT_EQ(f.machine->breakHook, nullptr);
    EXPECT_EQ(f.machine->stepCount, &f.control->stepCount);
    EXPECT_EQ(f.machine->GetConsole(), &f.control->console);
}

TEST(EmulationControlTest, FurtherTitleLinesUseTheTitleColour) {
    class TwoLineTitle : public ControlMachine {
    public:
        // The base title comes first, so the added line is the second one and the bracketed line
        // moves to index 2.
        void GetTitle(common::StringList& lines) override {
            PcMachine::GetTitle(lines);
            lines.Add(common::NarrowString("second"));
        }
    };
    // Declared before the controller so that it is destroyed after it.
    test::InstalledProgram program;
    AppSettings settings;
    EmulationControl control(&settings, new TwoLineTitle, nullptr, nullptr, nullptr);
    const auto lines = ConsoleLines(control.console);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], (ConsoleLine{"second", 0xFFBE8080u}));
    EXPECT_EQ(lines[2].colour, 0xFF8080FFu);
    // Without a renderer the screen gets an owned null renderer.
    ASSERT_NE(control.screenRenderer, nullptr);
    EXPECT_TRUE(control.ownsScreenRenderer);
    EXPECT_EQ(control.consoleRenderer, nullptr);
}

TEST(EmulationControlTest, MachineWhoseSubsystemsFailIsKeptWithoutDevices) {
    class Failing : public ControlMachine {
    public:
        bool CreateSubsystems() override {
            // The base call really adds a processor before failure is reported, so a processor
            // count of 0 shows that the devices were removed again.
            ControlMachine::CreateSubsystems();
            return false;
        }
    };
    test::InstalledProgram program;
    AppSettings settings;
    auto* machine = new Failing;
    EmulationControl control(&settings, machine, nullptr, nullptr, nullptr);
    EXPECT_EQ(control.machine.get(), machine);
    EXPECT_EQ(machine->GetCpuCount(), 0);
    EXPECT_EQ(ConsoleLines(control.console).size(), 2u);
}

TEST(EmulationControlTest, ControllerCountFollowsLiveControllers) {
    // The count is shared by all controllers, so the checks are relative to its value at the
    // start.
    const int32_t before = EmulationControl::controllerCount;
    {
        ControlFixture first;
        {
            ControlFixture second;
            EXPECT_EQ(EmulationControl::controllerCount, before + 2);
        }
        EXPECT_EQ(EmulationControl::controllerCount, before + 1);
    }
    EXPECT_EQ(EmulationControl::controllerCount, before);
}

// The fixture starts no thread, so Shutdown has none to wait for. The hold count of 0 shows that
// neither call leaves a hold behind.
TEST(EmulationControlTest, ShutdownWithoutAStartedThreadReturnsAtOnceTwice) {
    ControlFixture f;
    f.control->Shutdown();
    f.control->Shutdown();
    EXPECT_TRUE(f.control->threadQuit);
    EXPECT_EQ(f.control->holdCount, 0);
}

TEST(EmulationControlTest, DeletionTakesItsPointersBackBeforeDeletingTheMachine) {
    // Lives outside the block because the machine's destructor writes into it. Its other flags
    // start as true, so a destructor that never ran would fail the checks.
    MachineFarewell farewell;
    {
        test::InstalledProgram program;
        AppSettings settings;
        auto* machine = new ControlMachine("Test XT", &farewell);
        EmulationControl control(&settings, machine, nullptr, new SoundOutput, nullptr);
        // Both pointers must be set here, or finding them null at deletion would prove nothing.
        ASSERT_NE(machine->renderer, nullptr);
        ASSERT_NE(machine->soundOutput, nullptr);
        // Set by hand because no run loop has installed the hook.
        machine->breakHook = &EmulationControl::BreakHook;
    }
    EXPECT_TRUE(farewell.deleted);
    // The farewell also reports true when the break-hook context is null, so this demands a
    // cleared hook with its context still in place.
    EXPECT_FALSE(farewell.hadBreakHook);
    EXPECT_FALSE(farewell.hadStepCount);
    EXPECT_FALSE(farewell.hadRenderer);
    EXPECT_FALSE(farewell.hadSoundOutput);
}

TEST(EmulationControlTest, SafePointReturnsAtOnceWithoutALoopAndCountsHolds) {
    ControlFixture f;
    f.control->RequestSafePoint();
    EXPECT_EQ(f.control->holdCount, 1);
    EXPECT_TRUE(f.control->wake);
    f.control->ReleaseSafePoint();
    // One release more than there were requests: the count stops at 0 instead of going negative.
    f.control->ReleaseSafePoint();
    EXPECT_EQ(f.control->holdCount, 0);
    f.control->HoldAtSafePoint(true);
    EXPECT_EQ(f.control->holdCount, 1);
    f.control->HoldAtSafePoint(false);
    EXPECT_EQ(f.control->holdCount, 0);
}

// A stand-in for the loop side of the handshake: it parks only after it has seen wake and a
// hold, the way the run loop does.
TEST(EmulationControlTest, SafePointWaitsUntilTheLoopParks) {
    ControlFixture f;
    EmulationControl& c = *f.control;
    c.loopActive = true;
    c.running = true;
    std::atomic<bool> quit{false};
    std::atomic<int> parks{0};
    std::thread loop([&] {
        while (!quit) {
            // Taking wake and clearing it in one step means that a request arriving later sets it
            // again and is seen on the next pass.
            if (c.wake.exchange(false, std::memory_order_acquire)) {
                while (c.holdCount > 0 && !quit) {
                    // Counts a park once, on entry, not on each millisecond spent waiting.
                    if (!c.atSafePoint) {
                        ++parks;
                    }
                    c.atSafePoint.store(true, std::memory_order_release);
                    common::SleepMs(1);
                }
                c.atSafePoint = false;
            }
            std::this_thread::yield();
        }
    });
    // The loop may still be parked when the next request comes, so several rounds can share one
    // park. That is why only one park is demanded at the end.
    for (int i = 0; i < 20; ++i) {
        c.RequestSafePoint();
        EXPECT_TRUE(c.atSafePoint);
        c.ReleaseSafePoint();
    }
    quit = true;
    // The thread uses the controller by reference, so it must end before the fixture is destroyed.
    loop.join();
    EXPECT_GE(parks, 1);
    c.loopActive = false;
    c.running = false;
}

TEST(EmulationControlTest, SafePointWaitEndsWhenTheRunEndsForGood) {
    ControlFixture f;
    EmulationControl& c = *f.control;
    c.loopActive = true;
    c.running = true;
    // Together with the two flags above this looks like a live run. The thread below never parks,
    // so only the end of the run can free the waiting request.
    c.stopRequest = false;
    std::thread loop([&] {
        common::SleepMs(5);
        // FinishRun's order: the loop is left, then the run is over.
        c.loopActive = false;
        c.stopRequest = true;
        c.running = false;
    });
    c.RequestSafePoint();
    loop.join();
    // False shows that the wait ended without a park; the hold is still released afterwards to
    // balance the request.
    EXPECT_FALSE(c.atSafePoint);
    c.ReleaseSafePoint();
}

// Sets the conditions one at a time: running, then paused, then parked. The same list is passed
// each time and stays empty until all of them hold.
TEST(EmulationControlTest, StatePanelDescribesTheMachineOnlyWhileParkedInAPause) {
    ControlFixture f;
    EmulationControl& c = *f.control;
    common::StringList lines;
    common::FrameBuffer* picture = nullptr;
    EmulationControl::FillStatePanel(&c, &lines, &picture);
    EXPECT_EQ(lines.Count(), 0);

    c.running = true;
    c.loopActive = true;
    f.machine->description = "~CPU Registers\nAX=1234h\n\nBX=0000h\n";
    EmulationControl::FillStatePanel(&c, &lines, &picture);
    EXPECT_EQ(lines.Count(), 0);

    c.paused = true;
    // Paused by a break, the loop has not parked yet.
    EmulationControl::FillStatePanel(&c, &lines, &picture);
    EXPECT_EQ(lines.Count(), 0);

    c.atSafePoint = true;
    EmulationControl::FillStatePanel(&c, &lines, &picture);
    // The empty line between the registers is kept, while the newline at the end adds no fifth
    // line.
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_STREQ(lines.Get(0)->CStr(), "~CPU Registers");
    EXPECT_STREQ(lines.Get(1)->CStr(), "AX=1234h");
    EXPECT_STREQ(lines.Get(2)->CStr(), "");
    EXPECT_STREQ(lines.Get(3)->CStr(), "BX=0000h");
    EXPECT_EQ(picture, nullptr);
    // The fixture's destructor resets the first three flags as well, but not atSafePoint.
    c.running = false;
    c.loopActive = false;
    c.paused = false;
    c.atSafePoint = false;
}

}  // namespace
}  // namespace emu
