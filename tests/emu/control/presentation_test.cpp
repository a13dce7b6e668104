// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/system.h"
#include "control_test_support.h"

namespace emu {
namespace {

using test::ControlFixture;
using test::RecordingRenderer;

// Checks what the controller shows the user: the status text, the choice between console and
// machine screen, and the swapping of renderers and sound output. The tests each build a
// ControlFixture, set the controller's state fields by hand (running, stopRequest, loopActive,
// atSafePoint, consoleMode), make a call and read back the fields, the recording renderers or the
// console lines. Those flags stand in for what the emulation thread would report, so they must be
// set before the call they influence. One test uses a real second thread to prove a locking rule.
// Narrow cuts wide characters down to char, which is enough for the ASCII texts compared here.
std::string Narrow(const common::WideString& text) {
    std::string out;
    for (int i = 0; i < text.Length(); ++i) {
        out += static_cast<char>(text.WideCharAt(i));
    }
    return out;
}

TEST(PresentationTest, StatusTextOfAStoppedAndOfARunningMachine) {
    ControlFixture f;
    common::WideString text;
    f.control->GetStatusText(text);
    EXPECT_EQ(Narrow(text), "");  // no live thread

    f.GoLive();
    f.control->GetStatusText(text);
    EXPECT_EQ(Narrow(text), "Test XT (CPU I8088=4.77 MHz)");

    // The speed figure joins the text only once running is set; a live machine that is not running
    // shows the clock alone.
    f.control->running = true;
    f.control->speedPercent = 98;
    f.control->GetStatusText(text);
    EXPECT_EQ(Narrow(text), "Test XT (CPU I8088=4.77 MHz, Speed=98)");

    // The maximum-speed loop takes the late frames of two windows off the speed, at most 25.
    f.control->loopKind = 1;
    // 30 + 10 = 40 late frames are capped at 25, so 98 becomes 73.
    f.control->framesSkipped = 30;
    f.control->framesSkippedLast = 10;
    f.control->GetStatusText(text);
    EXPECT_EQ(Narrow(text), "Test XT (CPU I8088=4.77 MHz, Speed=73)");
    // The same deduction of 25 from 20 would give -5; the text stops at 0.
    f.control->speedPercent = 20;
    f.control->GetStatusText(text);
    EXPECT_EQ(Narrow(text), "Test XT (CPU I8088=4.77 MHz, Speed=0)");
    f.control->running = false;
    f.control->loopKind = -1;
}

TEST(PresentationTest, VerticalSyncIsNamedOnlyWithTheScreenShown) {
    ControlFixture f;
    f.GoLive();
    // Set while the console is still shown, so the first text must not mention it. Only
    // consoleMode changes before the second text, which ties the added words to the mode.
    f.screen->vsync = true;
    common::WideString text;
    f.control->GetStatusText(text);
    EXPECT_EQ(Narrow(text), "Test XT (CPU I8088=4.77 MHz)");
    f.control->consoleMode = false;
    f.control->GetStatusText(text);
    EXPECT_EQ(Narrow(text), "Test XT (CPU I8088=4.77 MHz, VSYNC ON is Slower!)");
}

TEST(PresentationTest, SoundOutputIsKeptWhileARunIsPrepared) {
    ControlFixture f;
    SoundOutput* old = f.control->soundOutput.get();
    auto replacement = std::make_unique<SoundOutput>();
    f.control->running = true;
    // The argument is passed with get(), because a refused call must leave ownership with the
    // caller; replacement still frees it if the test ends here.
    EXPECT_FALSE(f.control->SetSoundOutput(replacement.get()));
    EXPECT_EQ(f.control->soundOutput.get(), old);
    f.control->running = false;
    // Now the call succeeds and the controller takes ownership, hence release(). The machine must
    // follow to the same object, or it would go on using the previous output.
    EXPECT_TRUE(f.control->SetSoundOutput(replacement.release()));
    EXPECT_EQ(f.machine->soundOutput, f.control->soundOutput.get());
}

TEST(PresentationTest, NullRendererBecomesAnOwnedNullRendererAndTheMachineNeverKeepsADeletedOne) {
    ControlFixture f;
    f.GoLive();
    f.control->stopRequest = true;  // the idle thread's state
    common::WideString before;
    f.control->GetStatusText(before);
    f.control->SetRenderer(nullptr, false);
    ASSERT_NE(f.control->screenRenderer, nullptr);
    // Compared by name with a temporary NullRenderer, since the controller creates the object
    // itself and the test has no pointer to compare with.
    EXPECT_STREQ(f.control->screenRenderer->GetName(), NullRenderer().GetName());
    EXPECT_TRUE(f.control->ownsScreenRenderer);
    // No run is wanted: the machine holds the new renderer, not the deleted one.
    EXPECT_EQ(f.machine->renderer, f.control->screenRenderer);
    common::WideString after;
    f.control->GetStatusText(after);
    EXPECT_EQ(Narrow(after), Narrow(before));
    // A hold left over from the swap would keep the loop parked, so the count has to be back at
    // zero.
    EXPECT_EQ(f.control->holdCount, 0);

    // With a run wanted (its loop parked for the change) the machine gets the argument itself.
    RecordingRenderer mine;
    f.control->stopRequest = false;
    f.control->atSafePoint = true;
    f.control->SetRenderer(&mine, false);
    EXPECT_EQ(f.machine->renderer, &mine);
    // mine lives on the stack; a controller that owned it would try to delete it.
    EXPECT_FALSE(f.control->ownsScreenRenderer);
    // With a run wanted, null reaches the machine as null, unlike the first call above. It also
    // takes mine out of the machine before mine is destroyed, which happens before f is.
    f.control->SetRenderer(nullptr, false);
    EXPECT_EQ(f.machine->renderer, nullptr);
    f.control->stopRequest = true;
    f.control->atSafePoint = false;
}

TEST(PresentationTest, ConsoleShownQueuesTheInputResetOnlyWhileALoopRuns) {
    ControlFixture f;
    f.GoLive();
    InputBuffer& fill = f.control->inputBuffer[0];
    f.control->SetConsoleMode(false, false);
    EXPECT_EQ(f.screen->layouts, 1);
    // The console is shown again, but with no loop active there is nobody to take a queued entry,
    // so the buffer stays empty.
    f.control->SetConsoleMode(true, false);
    EXPECT_EQ(fill.count, 0);

    f.control->loopActive = true;
    f.control->atSafePoint = true;
    // Leaving the console queues nothing even with a loop active; the entry belongs to the change
    // towards the console.
    f.control->SetConsoleMode(false, true);
    EXPECT_EQ(fill.count, 0);
    f.control->SetConsoleMode(true, true);
    ASSERT_EQ(fill.count, 1);
    EXPECT_EQ(fill.entries[0], 0x0304);
    EXPECT_EQ(f.control->holdCount, 0);
    f.control->loopActive = false;
    f.control->atSafePoint = false;
}

// The emulation thread switches to the console while a GUI operation holds apiLock and waits
// for the safe point: the switch must not wait for apiLock.
TEST(PresentationTest, SwitchFromTheLoopNeverTakesTheApiLock) {
    ControlFixture f;
    f.RunLoop();
    f.control->consoleMode = false;
    std::atomic<bool> holding{false};
    std::atomic<bool> switched{false};
    std::thread gui([&] {
        // The lock is held until switched is set, and that happens only after the call under test
        // returns. If the call wanted apiLock, both threads would wait for each other and the test
        // would hang rather than fail an expectation.
        common::LockGuard api(&f.control->apiLock);
        holding = true;
        while (!switched) {
            common::SleepMs(1);
        }
    });
    // Without this wait the switch could finish before the other thread has the lock, and the test
    // would prove nothing.
    while (!holding) {
        common::SleepMs(1);
    }
    f.control->SetConsoleModeFromLoop(true);
    switched = true;
    gui.join();
    EXPECT_TRUE(f.control->consoleMode);
    EXPECT_TRUE(f.control->uiRefresh);
    EXPECT_EQ(f.control->inputBuffer[0].entries[0], 0x0304);

    // The GUI thread does the renderer work at its next presentation.
    f.control->consoleRenderer.reset();
    f.control->PresentFrame(false, true, 0);
    EXPECT_NE(f.control->consoleRenderer, nullptr);
    f.control->running = false;
    f.control->loopActive = false;
}

TEST(PresentationTest, PresentFrameShowsTheConsoleAlwaysAndTheScreenOnlyWhenARunIsWanted) {
    ControlFixture f;
    f.GoLive();
    f.control->stopRequest = true;  // the idle thread's state
    // static_cast checks nothing at run time: this relies on the fixture supplying a
    // RecordingRenderer for the console.
    auto* console = static_cast<RecordingRenderer*>(f.control->consoleRenderer.get());
    ASSERT_NE(console, nullptr);
    // An arbitrary handle, recognised again in whichever renderer is asked to present.
    f.control->viewWindow = 77;
    f.control->console.dirty = true;
    EXPECT_TRUE(f.control->PresentFrame(false, true, 0));
    EXPECT_EQ(console->presents, 1);
    EXPECT_EQ(console->window, 77);
    // The commit drew the dirty console into the console renderer.
    EXPECT_FALSE(f.control->console.dirty);

    f.control->consoleMode = false;
    // The screen is selected but stopRequest is still set, so nothing reaches the screen renderer
    // until it is cleared below.
    f.control->PresentFrame(false, true, 0);
    EXPECT_EQ(f.screen->presents, 0);
    f.control->stopRequest = false;
    f.control->PresentFrame(false, true, 0);
    EXPECT_EQ(f.screen->presents, 1);
    EXPECT_EQ(f.screen->window, 77);
    // Three calls were made, yet the count is 1: neither the console's presentation nor the
    // withheld screen frame is included.
    EXPECT_EQ(f.control->framesPresented, 1);
    f.control->stopRequest = true;
}

TEST(PresentationTest, PresentFrameRefreshesTheBanner) {
    ControlFixture f;
    f.GoLive();
    f.control->console.PrintString(common::NarrowString("noise"), true);
    f.control->PresentFrame(true, false, 0);
    const auto lines = test::ConsoleLines(f.control->console);
    // Exactly one line shows that the refresh replaced the console's contents: the printed noise
    // is gone, not merely followed by the banner.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Computer \"Test XT\"");
}

}  // namespace
}  // namespace emu
