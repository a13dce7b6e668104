// SPDX-License-Identifier: GPL-2.0-or-later
// The application object and its event loop: exit codes and the GUI-idle event as another
// thread sees it.
#include "gui/qt/qt_application.h"

#include <gtest/gtest.h>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/system.h"
#include "gui/menu.h"
#include "gui/qt/qt_frame_window.h"

namespace gui::qt {
namespace {

using Clock = std::chrono::steady_clock;

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        int stale = 0;
        // A quit can be left pending in the shared instance by an earlier test, for example one
        // that calls Quit without running the loop afterwards. Taking it out here keeps it from
        // ending this test's Run early.
        QtInstance::Get()->TakePendingQuit(&stale);
        // Starts at 1 so that the check for 0 shows Init wrote it.
        int exitCode = 1;
        ASSERT_TRUE(application.Init(&exitCode, QtInstance::Get()));
        EXPECT_EQ(exitCode, 0);
    }
    void TearDown() override { application.Done(); }

    QtApplication application;
};

TEST_F(ApplicationTest, TheDefaultMainWindowHasAnEmptyMenuBar) {
    FrameWindow* window = application.GetMainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->GetMenuBar(), nullptr);
    EXPECT_EQ(window->GetMenuBar()->Count(), 0);
    EXPECT_TRUE(window->IsCreated());
}

TEST_F(ApplicationTest, RunReturnsTheCodeGivenToTheQuit) {
    // The timer needs a running event loop to fire, so the quit arrives inside Run although it is
    // set up before.
    QTimer::singleShot(10, [] { PostQuit(7); });
    EXPECT_EQ(application.Run(), 7);
}

TEST_F(ApplicationTest, RunReturnsZeroWhenTheMainWindowCloses) {
    FrameWindow* window = application.GetMainWindow();
    QTimer::singleShot(10, [window] { window->Close(); });
    EXPECT_EQ(application.Run(), 0);
    EXPECT_FALSE(window->IsCreated());
}

TEST_F(ApplicationTest, QuitBeforeRunEndsTheLoopAtOnce) {
    // No loop exists yet, so the request must be remembered until Run looks for it.
    application.Quit();
    EXPECT_EQ(application.Run(), 0);
}

// A plain test without the fixture, because Init must not have run here.
TEST(ApplicationWithoutWindowTest, RunWithoutAMainWindowGivesMinusOne) {
    QtApplication application;
    EXPECT_EQ(application.GetMainWindow(), nullptr);
    EXPECT_EQ(application.Run(), -1);
    int exitCode = 0;
    EXPECT_FALSE(application.CreateMainWindow(&exitCode));
    EXPECT_EQ(exitCode, -1);
    application.Quit();
}

TEST_F(ApplicationTest, WaitIdleFollowsTheGuiThread) {
    EXPECT_TRUE(application.WaitIdle(0));
    // No loop runs: nothing to wait for.
    EXPECT_TRUE(application.WaitIdle(1));

    // Shared by both threads. Only busyStarted is read while the other thread may write it, so it
    // alone is atomic; the rest is read after the join. The flags start at the opposite of the
    // expected values, so a wait that did not happen fails the test.
    struct Seen {
        std::atomic<bool> busyStarted{false};
        bool idle = false;
        bool busy = true;
        double busyWaitMs = 0;
        bool afterBusy = false;
    } seen;
    std::thread emulation([&] {
        // Gives Run time to enter its loop and settle before the first wait.
        common::SleepMs(30);
        seen.idle = application.WaitIdle(1);
        // A handler that keeps the GUI thread for 50 ms.
        QMetaObject::invokeMethod(
            QtInstance::Get(),
            [&] {
                seen.busyStarted = true;
                common::SleepMs(50);
            },
            Qt::QueuedConnection);
        // Without this the wait could begin before the loop picks up the queued handler, and find
        // the thread idle.
        while (!seen.busyStarted) {
            std::this_thread::yield();
        }
        const auto start = Clock::now();
        seen.busy = application.WaitIdle(1);
        seen.busyWaitMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // No time limit: it outlasts the rest of the 50 ms handler.
        seen.afterBusy = application.WaitIdle(-1);
        // Queued so that the quit is posted from the GUI thread, where the loop runs.
        QMetaObject::invokeMethod(
            QtInstance::Get(), [] { PostQuit(3); }, Qt::QueuedConnection);
    });
    EXPECT_EQ(application.Run(), 3);
    emulation.join();
    EXPECT_TRUE(seen.idle);
    EXPECT_FALSE(seen.busy);
    // About one millisecond; the bound leaves room for a loaded machine.
    EXPECT_LT(seen.busyWaitMs, 40.0);
    EXPECT_TRUE(seen.afterBusy);
    EXPECT_TRUE(application.WaitIdle(1));
}

}  // namespace
}  // namespace gui::qt
