// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/command_pause.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "emu/control/run_control_support.h"

namespace app {
namespace {

class CommandPauseTest : public emu::test::RunControlFixture {};

// A break pauses the run from inside the processor, which still finishes its instruction before
// the loop parks: a command that finds the machine paused that way (a media slot's change from
// the Drives menu) must wait for the loop to park before it touches the machine, and must not
// resume a pause that was not its own.
TEST_F(CommandPauseTest, ARunPausedByABreakIsParkedBeforeTheCommandActs) {
    std::atomic<bool> inBreak{false};
    std::atomic<bool> release{false};
    std::atomic<bool> instructionDone{false};
    board->port->afterBreak = [&] {
        inBreak = true;
        while (!release) {
            common::SleepMs(1);
        }
        instructionDone = true;
    };
    ASSERT_TRUE(control->Start(false, false));
    ArmBreak();
    ASSERT_TRUE(emu::test::WaitFor([&] { return inBreak.load(); }));
    ASSERT_TRUE(control->paused);
    ASSERT_FALSE(control->atSafePoint);

    std::thread releaser([&] {
        common::SleepMs(100);
        release = true;
    });
    {
        CommandPause pause(control.get());
        EXPECT_TRUE(instructionDone);
        EXPECT_TRUE(control->atSafePoint);
    }
    releaser.join();
    EXPECT_EQ(control->holdCount.load(), 0);
    EXPECT_TRUE(control->running && control->paused);

    // A running machine is paused for the command and runs on afterwards.
    board->port->armed = false;
    control->Resume();
    ASSERT_TRUE(emu::test::WaitFor([&] { return !control->atSafePoint.load(); }));
    {
        CommandPause pause(control.get());
        EXPECT_TRUE(control->paused && control->atSafePoint);
    }
    EXPECT_EQ(control->holdCount.load(), 0);
    EXPECT_TRUE(control->running && !control->paused);
}

}  // namespace
}  // namespace app
