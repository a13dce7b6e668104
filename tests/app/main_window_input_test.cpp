// SPDX-License-Identifier: GPL-2.0-or-later
// Keys and mouse of the main window with a controller that takes input as during a run.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <string>
#include <vector>

#include "common/key_codes.h"
#include "common/locale.h"
#include "gui/keyboard.h"
#include "gui/qt/qt_cursor.h"
#include "gui/qt/qt_input.h"
#include "gui/qt/qt_widget.h"
#include "main_window_test_support.h"

namespace app {
namespace {

using test::ProgramFixture;

constexpr int kKeyA = 0x41;
constexpr int kF11 = 0x7A;
constexpr int kF12 = 0x7B;
constexpr uint16_t kMouseReset = 0x0204;

// Handles events until done() holds, for at most about a second; whether it held.
template <typename Done>
bool Within(Done done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

class MainWindowInputTest : public ProgramFixture {
protected:
    bool Key(int key, bool pressed) { return window->KeyHandler()(window, key, pressed); }
    bool Mouse(int32_t x, int32_t y, int32_t event) {
        return window->screenView->MouseHandler()(window->screenView, x, y, event);
    }
    struct Point {
        int32_t x = 0;
        int32_t y = 0;
    };
    // The centre of the view, where a captured pointer rests.
    Point Centre() {
        const QWidget* view = dynamic_cast<gui::qt::QtWidget*>(window->screenView)->NativeWindow();
        return {view->rect().center().x(), view->rect().center().y()};
    }
    // The machine runs and the screen has taken the pointer with a double click at (x, y).
    void RunAndCapture(int32_t x, int32_t y) {
        PretendRunning();
        ASSERT_TRUE(Mouse(x, y, gui::kMouseLeftDoubleClick));
        ASSERT_TRUE(window->ScreenHasCapture());
    }
    int CursorKind() {
        return dynamic_cast<gui::qt::QtCursor*>(window->screenView->GetCursor())->Kind();
    }
    // The pointer's display count.
    static int PointerCount() {
        gui::qt::ShowPointer(true);
        return gui::qt::ShowPointer(false);
    }
};

// The state save and load entries record that they were chosen.
std::vector<int> chosen;
bool RecordChoice(gui::MenuItem* item, int, int op, int) {
    if (op == gui::kMenuCommand) {
        chosen.push_back(item->textId);
    }
    return true;
}

TEST_F(MainWindowInputTest, KeysGoToTheGuestAndF11F12ToTheStateCommands) {
    ASSERT_TRUE(Open());
    PretendRunning();
    menu->saveStateItem->handler = RecordChoice;
    menu->loadStateItem->handler = RecordChoice;
    chosen.clear();

    EXPECT_TRUE(Key(kKeyA, true));
    EXPECT_TRUE(Key(kKeyA, false));
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{0x4103, 0x4102}));

    ClearQueue();
    EXPECT_TRUE(Key(kF11, true));
    EXPECT_TRUE(Key(kF11, false));
    EXPECT_TRUE(Key(kF12, true));
    EXPECT_TRUE(Key(kF12, false));
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(chosen, (std::vector<int>{12, 13}));

    // Ctrl+F12 breaks into the debugger: neither the guest nor the state command sees F12.
    std::vector<std::string> commands;
    window->core->console.commandCallback = [](void* context, common::NarrowString* line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line->CStr());
    };
    window->core->console.commandContext = &commands;
    chosen.clear();
    ClearQueue();
    EXPECT_TRUE(Key(common::KeyCodes::kLeftCtrl, true));
    EXPECT_TRUE(Key(kF12, true));
    EXPECT_EQ(commands, std::vector<std::string>{"BREAK"});
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{(common::KeyCodes::kLeftCtrl << 8) | 3}));
}

// The box of a state command takes the keyboard, which forgets the keys held; F11 or F12 still
// held when the box is answered comes back as a release only, and that runs no command again.
TEST_F(MainWindowInputTest, AStateKeyReleasedAfterTheKeyboardWentRunsNoCommand) {
    ASSERT_TRUE(Open());
    PretendRunning();
    menu->saveStateItem->handler = RecordChoice;
    menu->loadStateItem->handler = RecordChoice;
    for (const int key : {kF11, kF12}) {
        chosen.clear();
        EXPECT_TRUE(Key(key, true));
        window->OnKeyboardLost();
        EXPECT_TRUE(Key(key, false));
        EXPECT_EQ(chosen.size(), 1u) << key;
    }
}

// A menu that opens takes the keyboard: the guest's held keys are released at once (their
// releases go to the menu), and the keys that the open menu hands on to the menu bar do not
// reach the guest.
TEST_F(MainWindowInputTest, AnOpenMenuReleasesTheGuestsKeysAndKeepsItsOwn) {
    ASSERT_TRUE(Open());
    PretendRunning();
    window->Show(true);
    QWidget* frame = dynamic_cast<gui::qt::QtWidget*>(window)->NativeWindow();
    frame->activateWindow();
    ASSERT_TRUE(Within([&] { return frame->isActiveWindow(); }));
    QKeyEvent pressA(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(window->ClientWidget(), &pressA);
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{0x4103}));

    auto* emulation = static_cast<QMenu*>(menu->emulationMenu->GetHandle());
    emulation->popup(frame->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(Within([&] { return QApplication::activePopupWidget() == emulation; }));
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{0x4103, 0x0104}));
    QKeyEvent pressX(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier);
    QCoreApplication::sendEvent(frame->findChild<QMenuBar*>(), &pressX);
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{0x4103, 0x0104}));
    emulation->close();
}

TEST_F(MainWindowInputTest, WhileTheConsoleShowsKeysGoToItsCommandLine) {
    ASSERT_TRUE(Open());
    PretendRunning();
    window->core->consoleMode = true;
    EXPECT_TRUE(Key(kKeyA, true));
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(window->core->console.keyDown[kKeyA], 1);
}

TEST_F(MainWindowInputTest, WithoutAControllerKeysAndMouseAreNotHandled) {
    ASSERT_TRUE(Open());
    emu::EmulationControl* core = window->core;
    window->core = nullptr;
    EXPECT_FALSE(Key(kKeyA, true));
    EXPECT_FALSE(Mouse(1, 1, gui::kMouseLeftDoubleClick));
    window->core = core;
}

TEST_F(MainWindowInputTest, ADoubleClickCapturesAndTheMiddleButtonReleases) {
    ASSERT_TRUE(Open());
    PretendRunning();
    const auto [cx, cy] = Centre();
    const int shownCount = PointerCount();

    // Without the capture only the left double click is looked at.
    EXPECT_FALSE(Mouse(cx + 5, cy, gui::kMouseLeftDown));
    EXPECT_FALSE(Mouse(cx + 5, cy, gui::kMouseMove));
    EXPECT_TRUE(Queued().empty());

    ASSERT_TRUE(Mouse(cx, cy, gui::kMouseLeftDoubleClick));
    EXPECT_TRUE(window->ScreenHasCapture());
    EXPECT_TRUE(window->cursorModified);
    EXPECT_EQ(PointerCount(), -1);
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{kMouseReset}));
    const std::string hint = common::CLocale::GetText(86).CStr();
    const std::string caption = window->GetTitle().CStr();
    ASSERT_GE(caption.size(), hint.size());
    EXPECT_EQ(caption.substr(caption.size() - hint.size()), hint);

    // A click at the centre: left down, then left up, without motion.
    ClearQueue();
    EXPECT_TRUE(Mouse(cx, cy, gui::kMouseLeftDown));
    EXPECT_TRUE(Mouse(cx, cy, gui::kMouseLeftUp));
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{0x0008, 0, 0, 0x0108, 0, 0}));
    // A move without displacement posts nothing; one away from the centre its distance.
    ClearQueue();
    EXPECT_TRUE(Mouse(cx, cy, gui::kMouseMove));
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(Mouse(cx + 3, cy - 2, gui::kMouseMove));
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{0x0408, 3, 0xFFFE}));
    // A double click while captured is the second press of its button; its release follows.
    ClearQueue();
    EXPECT_TRUE(Mouse(cx, cy, gui::kMouseRightDoubleClick));
    EXPECT_TRUE(Mouse(cx, cy, gui::kMouseRightUp));
    EXPECT_TRUE(Mouse(cx, cy, gui::kMouseLeftDoubleClick));
    EXPECT_TRUE(Mouse(cx, cy, gui::kMouseLeftUp));
    EXPECT_EQ(Queued(),
              (std::vector<uint16_t>{0x0208, 0, 0, 0x0308, 0, 0, 0x0008, 0, 0, 0x0108, 0, 0}));

    // A middle double click keeps the capture; middle down lets it go.
    ClearQueue();
    EXPECT_FALSE(Mouse(cx, cy, gui::kMouseMiddleDoubleClick));
    EXPECT_TRUE(window->ScreenHasCapture());
    EXPECT_TRUE(Mouse(cx, cy, gui::kMouseMiddleDown));
    EXPECT_FALSE(window->ScreenHasCapture());
    EXPECT_EQ(PointerCount(), shownCount < 0 ? 0 : shownCount);
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{kMouseReset}));
}

// The host delivers the second press of a double click as the double click itself (press,
// release, double click, release): a button held after it, for a drag, stays held for the guest
// until it is let go.
TEST_F(MainWindowInputTest, AButtonHeldAfterADoubleClickStaysHeldForTheGuest) {
    ASSERT_TRUE(Open());
    const auto [cx, cy] = Centre();
    ASSERT_NO_FATAL_FAILURE(RunAndCapture(cx, cy));
    struct Case {
        int32_t press;
        int32_t doubleClick;
        int32_t release;
        uint16_t down;
        uint16_t up;
    };
    const Case cases[] = {
        {gui::kMouseLeftDown, gui::kMouseLeftDoubleClick, gui::kMouseLeftUp, 0x0008, 0x0108},
        {gui::kMouseRightDown, gui::kMouseRightDoubleClick, gui::kMouseRightUp, 0x0208, 0x0308},
    };
    for (const Case& c : cases) {
        ClearQueue();
        EXPECT_TRUE(Mouse(cx, cy, c.press));
        EXPECT_TRUE(Mouse(cx, cy, c.release));
        EXPECT_TRUE(Mouse(cx, cy, c.doubleClick));
        EXPECT_TRUE(Mouse(cx + 4, cy, gui::kMouseMove));
        EXPECT_TRUE(Mouse(cx, cy, c.release));
        EXPECT_EQ(Queued(), (std::vector<uint16_t>{c.down, 0, 0, c.up, 0, 0, c.down, 0, 0, 0x0408,
                                                   4, 0, c.up, 0, 0}))
            << c.down;
    }
}

TEST_F(MainWindowInputTest, TheSuperKeyThatTheHintNamesReleasesToo) {
    ASSERT_TRUE(Open());
    ASSERT_NO_FATAL_FAILURE(RunAndCapture(20, 20));
    ClearQueue();
    // The left Super key has no program key code: the window gets FFh with the key down.
    EXPECT_TRUE(gui::DeliverKey(*window, {0x5B, true}, true));
    EXPECT_FALSE(window->ScreenHasCapture());
    EXPECT_EQ(PointerCount(), 0);
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{kMouseReset}));
    gui::DeliverKey(*window, {0x5B, true}, false);
    EXPECT_EQ(Queued(), (std::vector<uint16_t>{kMouseReset}));
}

TEST_F(MainWindowInputTest, TheCaptureSettingDecidesWhetherADoubleClickCaptures) {
    ASSERT_TRUE(Open());
    PretendRunning();
    gui::MenuItem* capture = test::EntryWithText(menu->inputMenu, 29);
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->checked);
    capture->Invoke(-1);
    EXPECT_FALSE(window->settings.EmuCaptureMouseOnDblClick);
    EXPECT_FALSE(capture->checked);
    EXPECT_FALSE(Mouse(10, 10, gui::kMouseLeftDoubleClick));
    EXPECT_FALSE(window->ScreenHasCapture());
    EXPECT_TRUE(Queued().empty());
    capture->Invoke(-1);
    EXPECT_TRUE(capture->checked);
    EXPECT_EQ(CursorKind(), MainWindow::kCursorHand);
}

TEST_F(MainWindowInputTest, AfterStopTheNextMouseEventOrRefreshReleases) {
    ASSERT_TRUE(Open());
    for (const bool byRefresh : {false, true}) {
        SCOPED_TRACE(byRefresh);
        ASSERT_NO_FATAL_FAILURE(RunAndCapture(20, 20));
        PretendStopped();
        if (byRefresh) {
            window->core->uiRefresh = true;
            window->RefreshStatus(false);
        } else {
            EXPECT_FALSE(Mouse(20, 20, gui::kMouseMove));
        }
        EXPECT_FALSE(window->ScreenHasCapture());
        EXPECT_FALSE(window->cursorModified);
        EXPECT_EQ(PointerCount(), 0);
        EXPECT_EQ(CursorKind(), MainWindow::kCursorDefault);
    }
}

// The window loses the focus while the captured mouse holds a button down for the guest. The
// capture goes, so the button's release never reaches the guest: its mouse is reset instead.
TEST_F(MainWindowInputTest, FocusLossWithAButtonHeldResetsTheGuestMouse) {
    ASSERT_TRUE(Open());
    const auto [cx, cy] = Centre();
    ASSERT_NO_FATAL_FAILURE(RunAndCapture(cx, cy));
    ClearQueue();
    EXPECT_TRUE(Mouse(cx, cy, gui::kMouseLeftDown));
    ClearQueue();
    QWidget* frame = dynamic_cast<gui::qt::QtWidget*>(window)->NativeWindow();
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(frame, &deactivate);
    EXPECT_FALSE(window->ScreenHasCapture());
    const std::vector<uint16_t> queued = Queued();
    bool mouseReset = false;
    for (uint16_t entry : queued) {
        mouseReset = mouseReset || ((entry & 0xFF) == 0x04 && (entry & 0x0200) != 0);
    }
    EXPECT_TRUE(mouseReset);
}

// The debugger console takes the screen (a break) while the mouse is captured: the console takes
// no mouse input, so the pointer is let go and shown.
TEST_F(MainWindowInputTest, TheConsoleTakingTheScreenReleasesTheMouse) {
    ASSERT_TRUE(Open());
    ASSERT_NO_FATAL_FAILURE(RunAndCapture(20, 20));
    window->core->consoleMode = true;
    window->core->uiRefresh = true;
    window->RefreshStatus(false);
    EXPECT_FALSE(window->ScreenHasCapture());
    EXPECT_EQ(PointerCount(), 0);
}

// A double click on the debugger console (a break, or the console chosen while the machine
// runs) neither takes nor hides the pointer: the console gets no mouse input, and a captured
// pointer would leave the user without one until the middle button.
TEST_F(MainWindowInputTest, ADoubleClickOnTheConsoleLeavesThePointerFree) {
    ASSERT_TRUE(Open());
    PretendRunning();
    window->core->consoleMode = true;
    const int shownCount = PointerCount();
    const auto [cx, cy] = Centre();
    EXPECT_FALSE(Mouse(cx, cy, gui::kMouseLeftDoubleClick));
    EXPECT_FALSE(window->ScreenHasCapture());
    EXPECT_EQ(PointerCount(), shownCount);
    EXPECT_TRUE(Queued().empty());
    const std::string hint = common::CLocale::GetText(86).CStr();
    EXPECT_EQ(std::string(window->GetTitle().CStr()).find(hint), std::string::npos);
}

}  // namespace
}  // namespace app
