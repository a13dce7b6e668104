// SPDX-License-Identifier: GPL-2.0-or-later
// Frame windows on a real X server (a virtual screen of 1280 x 1024 at 96 dpi): placement, the
// screen's resolution from the X resources, the timer rate, and keys and clicks sent through
// the X server with xdotool.
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/keyboard.h"
#include "gui/menu.h"
#include "gui/qt/qt_application.h"
#include "gui/qt/qt_frame_window.h"
#include "gui/qt/qt_input.h"
#include "tests/gui/widget_bounds.h"

namespace gui::qt {
namespace {

// Runs a command of the X tools; the arguments are numbers made here, never outside input.
bool RunTool(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Waits up to ms milliseconds, handling events, until done() holds.
template <typename Done>
bool WaitFor(Done done, int ms = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QTest::qWait(10);
    }
    return done();
}

std::string Point(const QPoint& p) {
    return std::to_string(p.x()) + " " + std::to_string(p.y());
}

struct Seen {
    std::vector<std::pair<int32_t, bool>> keys;
    std::vector<std::vector<int32_t>> mouse;
    int commands = 0;
};
Seen seen;

bool RecordKey(Widget*, int32_t key, bool pressed) {
    seen.keys.emplace_back(key, pressed);
    return true;
}

bool RecordMouse(Widget*, int32_t x, int32_t y, int32_t event) {
    seen.mouse.push_back({x, y, event});
    return true;
}

bool CountCommand(MenuItem*, int) {
    ++seen.commands;
    return true;
}

class XvfbFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen = Seen{};
        int stale = 0;
        QtInstance::Get()->TakePendingQuit(&stale);
    }

    // An 800 x 600 window in the show state, shown and exposed.
    void Open(int32_t state) {
        frame = std::make_unique<QtFrameWindow>(0, 0, 0, 0, state);
        frame->SetBounds(0, 0, 800, 600, kUnitPixels);
        bar = new MenuBar(frame.get());
        frame->SetMenuBar(bar);
        PopupMenu* file = bar->AddSubMenu("File", true, false, false);
        file->AddItem("First", true);
        file->AddItem("Second", true)->clickHandler = &CountCommand;
        frame->KeyHandler() = &RecordKey;
        frame->MouseHandler() = &RecordMouse;
        ASSERT_TRUE(frame->CreateForInstance(QtInstance::Get()));
        frame->Show(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->NativeWindow()));
    }

    QMenuBar* Bar() { return qobject_cast<QMainWindow*>(frame->NativeWindow())->menuBar(); }

    std::unique_ptr<QtFrameWindow> frame;
    MenuBar* bar = nullptr;
};

TEST_F(XvfbFrameTest, ACentredWindowOpensInTheMiddleOfTheScreen) {
    Open(kShowCentred);
    EXPECT_EQ(frame->NativeWindow()->frameGeometry().topLeft(), QPoint(240, 212));
    const gui::test::Bounds bounds = gui::test::BoundsOf(*frame);
    EXPECT_EQ(bounds.x, 240);
    EXPECT_EQ(bounds.y, 212);
    EXPECT_EQ(frame->ShowState(), kShowNormal);
}

TEST_F(XvfbFrameTest, AMaximisedWindowOpensMaximisedOnce) {
    Open(kShowMaximised);
    EXPECT_TRUE(frame->NativeWindow()->isMaximized());
    EXPECT_EQ(frame->ShowState(), kShowNormal);
    frame->Show(false);
    frame->Show(true);
    EXPECT_TRUE(frame->NativeWindow()->isVisible());
}

bool CountPoll(Widget*, uintptr_t, uintptr_t, uint64_t*) {
    return true;
}

TEST_F(XvfbFrameTest, TheTimerListIsPolledAtLeastFiveHundredTimesASecond) {
    Open(kShowCentred);
    ASSERT_NE(frame->AddTimer(1, &CountPoll, 0), 0u);
    const uint64_t before = frame->TimerPolls();
    // A plain event loop: QTest::qWait sleeps between its rounds.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    loop.exec();
    const double seconds = clock.elapsed() / 1000.0;
    EXPECT_GE((frame->TimerPolls() - before) / seconds, 500.0);
}

TEST_F(XvfbFrameTest, AClickOnAMenuEntryRunsItsHandler) {
    Open(kShowCentred);
    QMenuBar* menus = Bar();
    const QPoint title = menus->mapToGlobal(menus->actionGeometry(menus->actions()[0]).center());
    ASSERT_TRUE(RunTool("xdotool mousemove " + Point(title) + " click 1"));
    ASSERT_TRUE(WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    const QPoint entry = popup->mapToGlobal(popup->actionGeometry(popup->actions()[1]).center());
    ASSERT_TRUE(RunTool("xdotool mousemove " + Point(entry) + " click 1"));
    EXPECT_TRUE(WaitFor([] { return seen.commands == 1; }));
}

TEST_F(XvfbFrameTest, AltAloneReachesTheWindowAndLeavesTheMenuBarClosed) {
    Open(kShowCentred);
    frame->NativeWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame->NativeWindow()));
    ASSERT_TRUE(RunTool("xdotool key Alt_L"));
    ASSERT_TRUE(WaitFor([] { return seen.keys.size() >= 3; }));
    QTest::qWait(100);
    EXPECT_EQ(seen.keys,
              (std::vector<std::pair<int32_t, bool>>{{0xE4, true}, {0xE4, false}, {0xE5, false}}));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(Bar()->activeAction(), nullptr);
}

TEST_F(XvfbFrameTest, ACapturedMouseReportsPointsOutsideTheWindow) {
    Open(kShowCentred);
    SetCapture(frame.get());
    ASSERT_TRUE(WaitFor([] { return GetCapture() != nullptr; }));
    const QPoint origin = frame->ClientWidget()->mapToGlobal(QPoint(0, 0));
    ASSERT_TRUE(RunTool("xdotool mousemove " + Point(origin - QPoint(30, 40))));
    EXPECT_TRUE(WaitFor([] {
        return !seen.mouse.empty() && seen.mouse.back() == std::vector<int32_t>{-30, -40, 6};
    }));
    ReleaseCapture();
}

// No window manager runs here. A box that closes hands the keyboard back to the root window,
// and the keys then go to the window under the pointer, which the toolkit does not count as
// active. A key held down there while another window takes the keyboard, and let go in that
// window, is no longer held in the frame.
TEST_F(XvfbFrameTest, AKeyHeldWhenAnotherWindowTakesTheKeyboardIsNotHeldAfterABoxClosed) {
    Open(kShowCentred);
    QWidget box;
    box.setGeometry(300, 300, 200, 100);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.close();
    ASSERT_TRUE(WaitFor([] { return QApplication::activeWindow() == nullptr; }));

    const QPoint inside = frame->ClientWidget()->mapToGlobal(QPoint(100, 100));
    ASSERT_TRUE(RunTool("xdotool mousemove " + Point(inside) + " keydown shift"));
    ASSERT_TRUE(WaitFor([] { return !seen.keys.empty(); }));
    ASSERT_TRUE(HostKeys().IsDown(kVkShift));

    QWidget other;
    other.setGeometry(0, 0, 100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_TRUE(RunTool("xdotool keyup shift"));
    QTest::qWait(200);
    EXPECT_FALSE(HostKeys().IsDown(kVkShift));
}

// The resolution a program reads at its start, with the X resource Xft.dpi at each value.
TEST(XvfbMetricsTest, TheMetricResolutionFollowsTheScreensResolution) {
    const std::pair<int, int> cases[] = {{96, 137}, {110, 157}, {111, 128}, {136, 141}, {144, 149}};
    for (const auto& [dpi, metric] : cases) {
        ASSERT_TRUE(RunTool("echo 'Xft.dpi: " + std::to_string(dpi) + "' | xrdb -merge"));
        FILE* probe = popen("'" QDE_METRICS_PROBE "'", "r");
        ASSERT_NE(probe, nullptr);
        int resolutionX = 0;
        int resolutionY = 0;
        int metricX = 0;
        int metricY = 0;
        const int read = std::fscanf(probe, "metrics %d %d %d %d", &resolutionX, &resolutionY,
                                     &metricX, &metricY);
        pclose(probe);
        ASSERT_EQ(read, 4) << dpi;
        EXPECT_EQ(resolutionX, dpi);
        EXPECT_EQ(metricX, metric) << dpi;
        EXPECT_EQ(metricY, metric) << dpi;
    }
}

}  // namespace
}  // namespace gui::qt
