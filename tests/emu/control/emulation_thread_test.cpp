// SPDX-License-Identifier: GPL-2.0-or-later
// The emulation thread and run control over a machine with the real 8088, 8259 and 8253: start
// and GO, steps, stop, shutdown, device breaks, restart requests and the idle thread's parking.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <thread>

#include "emu/control/run_control_support.h"

namespace emu {
namespace {

using test::ControlBoard;
using test::RunControlFixture;
using test::WaitFor;

class RunControlTest : public RunControlFixture {
protected:
    // Resumed from the break at the OUT, the OUT passes once and the loop comes round to it and
    // breaks again; the break disarmed, the loop runs on.
    void ResumePastTheBreakAtTheOut() {
        control->Resume();
        ASSERT_TRUE(WaitFor([&] { return control->paused && control->atSafePoint; }));
        EXPECT_EQ(board->port->writes, 1);
        EXPECT_EQ(board->cpu->GetLinearPc(), test::kOutAddress);
        board->port->armed = false;
        control->Resume();
        ASSERT_TRUE(WaitFor([&] { return board->port->writes > 10; }));
    }
};

TEST_F(RunControlTest, GoParksBeforeTheFirstInstruction) {
    Go();
    EXPECT_TRUE(control->loopActive);
    EXPECT_TRUE(control->consoleMode);
    EXPECT_EQ(control->loopKind, 0);
    // The reset address still holds the far jump that has not run.
    EXPECT_EQ(board->cpu->GetLinearPc(), test::kResetAddress);
    EXPECT_EQ(board->Word(test::kLoopCounter), 0);
    // A second start changes nothing, also while paused.
    EXPECT_TRUE(control->Start(false, false));
    EXPECT_TRUE(control->paused);
    EXPECT_TRUE(control->consoleMode);
}

TEST_F(RunControlTest, StepExecutesExactlyOneInstruction) {
    Go();
    Step(1);
    EXPECT_EQ(board->cpu->GetLinearPc(), test::kProgramAddress);  // after the far jump
    Step(1);
    EXPECT_EQ(board->cpu->GetLinearPc(), test::kProgramAddress + 1);  // after CLI
    Step(3);
    EXPECT_EQ(board->cpu->GetLinearPc(), test::kProgramAddress + 8);  // mov ax; mov ss; xor sp
    EXPECT_TRUE(control->paused);
    // Each end of stepping prints the current instruction.
    EXPECT_FALSE(Lines().empty());
}

TEST_F(RunControlTest, StartRunsAtOnceAndStopEndsTheRun) {
    ASSERT_TRUE(control->Start(false, false));
    EXPECT_FALSE(control->paused);
    EXPECT_FALSE(control->consoleMode);
    RunPasses(1000);
    control->Stop();
    EXPECT_FALSE(control->running);
    EXPECT_FALSE(control->loopActive);
    EXPECT_TRUE(control->consoleMode);
    EXPECT_EQ(control->loopKind, -1);
    EXPECT_TRUE(Printed("[DONE] Emulation stopped!"));
    // Stopped again and started again.
    ASSERT_TRUE(control->Start(false, false));
    EXPECT_EQ(board->starts, 2);
    RunPasses(10);
}

TEST_F(RunControlTest, StopEndsAPausedRun) {
    Go();
    control->Stop();
    EXPECT_FALSE(control->running);
    EXPECT_FALSE(control->paused);
    EXPECT_TRUE(Printed("[DONE] Emulation stopped!"));
}

TEST_F(RunControlTest, ShutdownEndsARunningThread) {
    ASSERT_TRUE(control->Start(false, false));
    RunPasses(10);
    control->Shutdown();
    EXPECT_FALSE(control->threadLive);
    EXPECT_FALSE(control->running);
    EXPECT_FALSE(control->thread.IsRunning());
    EXPECT_TRUE(Printed("[DONE] Emulation stopped!"));
    // A second call does nothing.
    control->Shutdown();
}

TEST_F(RunControlTest, PauseAndResume) {
    ASSERT_TRUE(control->Start(false, false));
    control->Pause(false);
    EXPECT_TRUE(control->paused);
    EXPECT_TRUE(control->atSafePoint);
    const uint16_t counted = board->Word(test::kLoopCounter);
    common::SleepMs(20);
    EXPECT_EQ(board->Word(test::kLoopCounter), counted);
    control->Resume();
    EXPECT_FALSE(control->paused);
    RunPasses(10);
}

TEST_F(RunControlTest, ADeviceBreakPausesAndTheRewoundInstructionPassesOnce) {
    ASSERT_TRUE(control->Start(false, false));
    ASSERT_FALSE(control->consoleMode);
    ArmBreak();

    ASSERT_TRUE(WaitFor([&] { return control->paused && control->atSafePoint; }));
    // Stopped before the OUT took effect, the instruction rewound, the console shown.
    EXPECT_EQ(board->port->writes, 0);
    EXPECT_EQ(board->cpu->GetLinearPc(), test::kOutAddress);
    EXPECT_TRUE(control->consoleMode);
    ASSERT_TRUE(WaitFor([&] { return !control->showInstruction; }));
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("0140"), std::string::npos) << lines.back();

    // Resumed, the OUT passes once; the loop comes round to it again and breaks again.
    ASSERT_NO_FATAL_FAILURE(ResumePastTheBreakAtTheOut());
}

// The same with the timer's request pending at the break (its handler outlasts the timer's
// period, so that the guest's loop runs one instruction after each return): resumed, the stopped
// OUT still passes once before the request is taken. Taken first, its handler returned to the
// OUT and the break stopped it again before it had run.
TEST_F(RunControlTest, TheRewoundInstructionPassesOnceAlsoWithARequestPending) {
    Go();
    uint8_t* ram = board->Ram();
    ram[test::kProgramAddress + 0x10] = 0x00;  // INT 08h to 1000:0200
    ram[test::kProgramAddress + 0x11] = 0x02;
    ram[test::kProgramAddress + 0x2D] = 0x02;  // channel 0 count 2
    ram[test::kProgramAddress + 0x31] = 0x00;
    // inc word [502h]; push ax; push cx; mov cx,40; loop $; 20h<-20h; pop cx; pop ax; iret
    const uint8_t handler[] = {0xFF, 0x06, 0x02, 0x05, 0x50, 0x51, 0xB9, 0x28, 0x00,
                               0xE2, 0xFE, 0xB0, 0x20, 0xE6, 0x20, 0x59, 0x58, 0xCF};
    std::memcpy(ram + 0x10200, handler, sizeof(handler));
    board->port->armed = true;
    ram[test::kOutSwitch] = 1;
    control->Resume();
    ASSERT_TRUE(WaitFor([&] { return control->paused && control->atSafePoint; }));
    EXPECT_EQ(board->port->writes, 0);
    EXPECT_EQ(board->cpu->GetLinearPc(), test::kOutAddress);
    ASSERT_TRUE(board->pic->IsPending(0)) << "the timer's request waits at the break";

    ASSERT_NO_FATAL_FAILURE(ResumePastTheBreakAtTheOut());
}

// A break on the timer's interrupt stops at the boundary where it would be taken; resumed, the
// interrupt is taken there before any instruction, and its handler runs.
TEST_F(RunControlTest, ABreakOnAHardwareInterruptPassesIt) {
    ASSERT_TRUE(control->Start(false, false));
    RunPasses(10);
    control->HoldAtSafePoint(true);
    board->cpu->breakHardwareInterrupt[0x08] = 1;
    control->HoldAtSafePoint(false);
    ASSERT_TRUE(WaitFor([&] { return control->paused && control->atSafePoint; }));
    const uint16_t ticks = board->Word(test::kTickCounter);
    const uint16_t passes = board->Word(test::kLoopCounter);

    control->Resume();
    ASSERT_TRUE(WaitFor([&] { return control->paused && control->atSafePoint; }));
    // Stopped again at the next interrupt, after the handler of the one passed.
    EXPECT_EQ(board->Word(test::kTickCounter), ticks + 1);
    EXPECT_NE(board->Word(test::kLoopCounter), passes);
    board->cpu->breakHardwareInterrupt[0x08] = 0;
    control->Resume();
    RunPasses(10);
}

TEST_F(RunControlTest, ARestartRequestStartsANewRun) {
    ASSERT_TRUE(control->Start(false, false));
    control->HoldAtSafePoint(true);
    board->Ram()[test::kOutAddress + 1] = 0xE2;  // out 0E2h, al
    board->Ram()[test::kOutSwitch] = 1;
    control->HoldAtSafePoint(false);
    // The new run starts the machine afresh, which also reloads the unpatched program.
    ASSERT_TRUE(WaitFor([&] { return board->starts == 2 && control->loopActive; }));
    EXPECT_EQ(control->restartRequest, false);
    EXPECT_TRUE(control->running);
    RunPasses(10);
    EXPECT_EQ(board->starts, 2);
}

// A stop that arrives while the thread sets up the restarted run must wait for that run and end
// it; taken while no loop is active it was lost, and the restarted machine ran on.
TEST_F(RunControlTest, AStopDuringARestartEndsTheNewRun) {
    ASSERT_TRUE(control->Start(false, false));
    RunPasses(10);
    // The restarted run cannot set itself up while the test holds the loop's lock.
    control->loopLock.Enter();
    control->HoldAtSafePoint(true);
    board->Ram()[test::kOutAddress + 1] = 0xE2;  // out 0E2h, al: a restart request
    board->Ram()[test::kOutSwitch] = 1;
    control->HoldAtSafePoint(false);
    // The old run has ended and the thread has taken up the restart.
    ASSERT_TRUE(WaitFor([&] {
        return !control->running && !control->loopActive && !control->stopRequest &&
               !control->restartRequest;
    }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        control->Stop();
        stopped = true;
    });
    ASSERT_TRUE(WaitFor([&] { return control->holdCount.load() > 0 || stopped; }));
    // Nothing can stop a run that is not set up yet.
    EXPECT_FALSE(WaitFor([&] { return stopped.load(); }, 200));
    control->loopLock.Leave();
    stopper.join();
    EXPECT_FALSE(control->running);
    EXPECT_FALSE(control->loopActive);
    EXPECT_EQ(board->starts, 2);
    EXPECT_EQ(control->holdCount, 0);
    // The stop holds: no run follows.
    EXPECT_FALSE(WaitFor([&] { return control->running.load(); }, 200));
}

// Stalls a thread from outside: a signal whose handler waits until the test lets it go.
std::atomic<bool> stallHeld{false};
std::atomic<bool> stalled{false};

void StallHandler(int) {
    stalled = true;
    while (stallHeld.load()) {
    }
    stalled = false;
}

// A pause that waits for the loop while the guest restarts the machine: the run it waits for
// ends, and the new run, which nobody asked to pause, starts at once. A pause that polls only
// after the new run has been set up must not wait for it to park (it never does): the window
// froze with the API lock held.
TEST_F(RunControlTest, APauseDuringARestartDoesNotWaitForTheNewRun) {
    struct sigaction action {};
    action.sa_handler = &StallHandler;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    ASSERT_TRUE(control->Start(false, false));
    RunPasses(10);
    // The guest's restart request waits until the pause waits for the loop; then the pause is
    // held still until the new run is under way.
    std::atomic<bool> restarting{false};
    std::atomic<pthread_t> pauserThread{};
    std::atomic<bool> pauserKnown{false};
    board->port->beforeRestart = [&] {
        restarting = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((!control->paused || !pauserKnown) && std::chrono::steady_clock::now() < end) {
            std::this_thread::yield();
        }
        stallHeld = true;
        pthread_kill(pauserThread.load(), SIGUSR1);
        while (!stalled && std::chrono::steady_clock::now() < end) {
            std::this_thread::yield();
        }
    };
    control->HoldAtSafePoint(true);
    board->Ram()[test::kOutAddress + 1] = 0xE2;  // out 0E2h, al: a restart request
    board->Ram()[test::kOutSwitch] = 1;
    control->HoldAtSafePoint(false);
    ASSERT_TRUE(WaitFor([&] { return restarting.load(); }));
    std::atomic<bool> returned{false};
    std::thread pauser([&] {
        control->Pause(false);
        returned = true;
    });
    pauserThread = pauser.native_handle();
    pauserKnown = true;
    const bool restarted = WaitFor([&] { return board->starts == 2 && control->loopActive; });
    stallHeld = false;
    const bool done = WaitFor([&] { return returned.load(); }, 5000);
    if (!done) {
        // Frees the waiting pause: the new run parks.
        control->paused = true;
        control->wake = true;
    }
    pauser.join();
    board->port->beforeRestart = nullptr;
    sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(done);
    EXPECT_TRUE(control->running);
}

// A break pauses the run from inside the processor, which still finishes its instruction before
// the loop parks: until then the console's state panel must not read the machine.
TEST_F(RunControlTest, TheStatePanelWaitsForTheLoopToPark) {
    std::atomic<bool> inBreak{false};
    std::atomic<bool> release{false};
    board->port->afterBreak = [&] {
        inBreak = true;
        while (!release) {
            common::SleepMs(1);
        }
    };
    ASSERT_TRUE(control->Start(false, false));
    ArmBreak();
    ASSERT_TRUE(WaitFor([&] { return inBreak.load(); }));
    ASSERT_TRUE(control->paused);
    common::StringList lines;
    common::FrameBuffer* picture = nullptr;
    EmulationControl::FillStatePanel(control.get(), &lines, &picture);
    EXPECT_EQ(lines.Count(), 0);
    release = true;
    ASSERT_TRUE(WaitFor([&] { return control->paused && control->atSafePoint; }));
    EmulationControl::FillStatePanel(control.get(), &lines, &picture);
    EXPECT_GT(lines.Count(), 0);
}

TEST_F(RunControlTest, SyncFrequencySettingChoosesTheBusRate) {
    struct Case {
        int32_t setting;
        int32_t rate;
    };
    for (const Case& c : {Case{3, 22050}, Case{7, 4900}, Case{0, 4900}, Case{4, 44100}}) {
        settings.EmuSyncFreq = c.setting;
        ASSERT_TRUE(control->Start(true, true));
        EXPECT_EQ(control->syncRate, c.rate) << c.setting;
        control->Stop();
    }
}

// The idle thread parks again after a resume that asks for nothing, and a start that races
// with the park is never lost.
TEST_F(RunControlTest, TheIdleThreadKeepsNoStaleResume) {
    ASSERT_TRUE(WaitFor([&] { return control->thread.IsPaused(); }));
    // Resumes with nothing to do ("continue" twice): the thread parks again and runs nothing.
    control->Resume();
    control->Resume();
    ASSERT_TRUE(WaitFor([&] { return control->thread.IsPaused(); }));
    EXPECT_FALSE(control->running);
    EXPECT_EQ(board->starts, 0);
    // A resume arriving while the thread is still on its way to the park.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(control->Start(false, false)) << i;
        control->Stop();
        control->Resume();
    }
    ASSERT_TRUE(WaitFor([&] { return control->thread.IsPaused(); }));
    EXPECT_FALSE(control->running);
    EXPECT_EQ(board->starts, 10);
}

TEST_F(RunControlTest, CancelStepWithoutARunOnlyClearsTheCount) {
    control->SetStepCount(5);
    control->CancelStep();
    EXPECT_EQ(control->StepCount(), 0);
    EXPECT_FALSE(control->freshStart);
}

// A BREAK during a step-over that runs away ends the step: START afterwards runs freely
// and does not stop at the old target later.
TEST_F(RunControlTest, BreakEndsARunawayStepOver) {
    auto run = [&](const char* text) {
        common::NarrowString line(text);
        control->ExecuteCommand(line);
    };
    const uint32_t je = test::kProgramAddress + 0x3E;  // "je main"; the target "out" never runs
    Go();
    for (int i = 0; i < 200 && board->cpu->GetLinearPc() != je; ++i) {
        Step(1);
    }
    ASSERT_EQ(board->cpu->GetLinearPc(), je);
    run("SOO");
    RunPasses(100);
    run("BREAK");
    ASSERT_TRUE(WaitFor([&] { return control->paused && control->atSafePoint; }));
    run("START");
    RunPasses(100);
    control->HoldAtSafePoint(true);
    board->Ram()[test::kOutSwitch] = 1;  // the guest now reaches the old target
    control->HoldAtSafePoint(false);
    EXPECT_TRUE(WaitFor([&] { return board->port->writes > 5; }, 3000));
    EXPECT_FALSE(control->paused);
    EXPECT_FALSE(control->consoleMode);
    EXPECT_EQ(control->StepCount(), 0);
}

// A machine whose devices could not be made has no processor: a start must fail, not wait for
// a run loop that never comes.
TEST(RunControlNoCpuTest, StartWithoutAProcessorFails) {
    test::InstalledProgram folders;
    AppSettings settings;
    EmulationControl control(&settings, new ControlBoard(false), nullptr, new SoundOutput, nullptr);
    ASSERT_TRUE(control.RunThread());
    EXPECT_FALSE(control.Start(false, false));
    EXPECT_FALSE(control.running);
    EXPECT_TRUE(control.stopRequest);
    EXPECT_TRUE(control.threadLive);
    control.Shutdown();
    EXPECT_FALSE(control.threadLive);
}

}  // namespace
}  // namespace emu
