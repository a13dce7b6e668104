// SPDX-License-Identifier: GPL-2.0-or-later
// Frame windows, their controls, keys, the mouse and timers on Qt's offscreen platform.
#include "gui/qt/qt_frame_window.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>
#include <QThread>
#include <utility>
#include <vector>

#include "gui/drawing.h"
#include "gui/keyboard.h"
#include "gui/painter.h"
#include "gui/qt/qt_application.h"
#include "gui/qt/qt_button.h"
#include "gui/qt/qt_input.h"
#include "tests/gui/widget_bounds.h"

namespace gui::qt {
namespace {

// Runs the event loop for about ms milliseconds.
void Pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

using Keys = std::vector<std::pair<int32_t, bool>>;
using Clicks = std::vector<std::vector<int32_t>>;  // x, y, event

struct Recorder {
    Keys keys;
    Clicks clicks;
};

Recorder& RecorderOf(Widget* widget) {
    return *reinterpret_cast<Recorder*>(widget->UserData());
}

bool RecordKey(Widget* widget, int32_t key, bool pressed) {
    RecorderOf(widget).keys.emplace_back(key, pressed);
    return true;
}

bool RecordMouse(Widget* widget, int32_t x, int32_t y, int32_t event) {
    RecorderOf(widget).clicks.push_back({x, y, event});
    return true;
}

// A windowless control that records the mouse.
class Patch : public QtControl {
public:
    Patch(int32_t x, int32_t y, int32_t w, int32_t h) : QtControl(x, y, w, h, 0, true) {
        SetWindowless(true);
        UserData() = reinterpret_cast<uintptr_t>(&record);
        MouseHandler() = &RecordMouse;
    }
    Recorder record;
};

class TestFrame : public QtFrameWindow {
public:
    TestFrame() : QtFrameWindow(0, 0, 0, 0, kShowNormal) {
        UserData() = reinterpret_cast<uintptr_t>(&record);
        KeyHandler() = &RecordKey;
        MouseHandler() = &RecordMouse;
    }
    bool OnCreate() override {
        ++creates;
        return true;
    }
    void OnKeyboardLost() override {
        ++keyboardLosses;
        keysAtLoss = record.keys.size();
    }
    void OnWake() override {
        ++wakes;
        wokenOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    Recorder record;
    int creates = 0;
    int keyboardLosses = 0;
    size_t keysAtLoss = 0;  // the keys recorded when the window last lost the keyboard
    int wakes = 0;
    bool wokenOnGuiThread = false;
};

class FrameWindowTest : public ::testing::Test {
protected:
    void SetUp() override { HostKeys().Clear(); }

    void CreateFrame(int32_t w = 400, int32_t h = 300) {
        frame.SetBounds(10, 20, w, h, kUnitPixels);
        ASSERT_TRUE(frame.CreateForInstance(QtInstance::Get()));
    }

    void SendKey(uint32_t scanCode, bool pressed, bool autoRepeat = false, uint64_t time = 0) {
        QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown,
                        Qt::NoModifier, scanCode, 0, 0, QString(), autoRepeat);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(frame.ClientWidget(), &event);
    }

    void SendMouse(QEvent::Type type, Qt::MouseButton button, QPoint point) {
        QMouseEvent event(
            type, point, frame.ClientWidget()->mapToGlobal(point), button,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
            Qt::NoModifier);
        QCoreApplication::sendEvent(frame.ClientWidget(), &event);
    }

    TestFrame frame;
};

TEST_F(FrameWindowTest, CreationRunsOnCreateOnceAndRefusesAnotherInstance) {
    CreateFrame();
    EXPECT_EQ(frame.creates, 1);
    EXPECT_TRUE(frame.CreateForInstance(QtInstance::Get()));
    EXPECT_FALSE(frame.CreateForInstance(nullptr));
    EXPECT_EQ(frame.creates, 1);
    EXPECT_EQ(frame.GetFrameWindow(), static_cast<FrameWindow*>(&frame));
    EXPECT_EQ(QtWidget::FromNative(frame.NativeWindow()), &frame);
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_TRUE(frame.GetClientRect(x, y, w, h));
    EXPECT_EQ(w, frame.ClientWidget()->width());
}

TEST_F(FrameWindowTest, KeysArriveAsProgramCodesWhateverWidgetHasTheFocus) {
    CreateFrame();
    auto* panel = new QtPanel(0, 0, 100, 30, 3, true);
    frame.AddChild(panel);
    const std::pair<uint32_t, int32_t> modifiers[] = {{50, 0xE0},  {62, 0xE1}, {37, 0xE2},
                                                      {105, 0xE3}, {64, 0xE4}, {108, 0xE5}};
    for (const auto& [scanCode, code] : modifiers) {
        frame.record.keys.clear();
        SendKey(scanCode, true);
        EXPECT_EQ(frame.record.keys, (Keys{{code, true}})) << scanCode;
        SendKey(scanCode, false);
    }
    frame.record.keys.clear();
    for (uint32_t scanCode : {113u, 83u, 38u, 95u, 133u, 23u}) {
        SendKey(scanCode, true);
    }
    EXPECT_EQ(
        frame.record.keys,
        (Keys{{0x25, true}, {0x64, true}, {0x41, true}, {0x7A, true}, {0xFF, true}, {0x09, true}}));

    // Left Alt pressed, then released as the only Alt down: both sides are reported up.
    frame.record.keys.clear();
    SendKey(64, true);
    SendKey(64, false);
    EXPECT_EQ(frame.record.keys, (Keys{{0xE4, true}, {0xE4, false}, {0xE5, false}}));
    // Right Alt while left Alt is up: only the right code.
    frame.record.keys.clear();
    SendKey(108, true);
    EXPECT_EQ(frame.record.keys, (Keys{{0xE5, true}}));
    SendKey(108, false);

    // An auto-repeated press comes again; its release does not.
    frame.record.keys.clear();
    SendKey(38, true, true);
    SendKey(38, false, true);
    EXPECT_EQ(frame.record.keys, (Keys{{0x41, true}}));

    // A key to a child's window is the frame's as well.
    frame.record.keys.clear();
    QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0);
    QCoreApplication::sendEvent(panel->NativeWindow(), &event);
    EXPECT_EQ(frame.record.keys, (Keys{{0x41, true}}));
}

TEST_F(FrameWindowTest, KeysWithoutAScanCodeAreMappedByTheirQtKey) {
    CreateFrame();
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QKeyEvent pad(QEvent::KeyPress, Qt::Key_4, Qt::KeypadModifier);
    QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    for (QKeyEvent* event : {&left, &pad, &f11}) {
        QCoreApplication::sendEvent(frame.ClientWidget(), event);
    }
    EXPECT_EQ(frame.record.keys, (Keys{{0x25, true}, {0x64, true}, {0x7A, true}}));
}

TEST_F(FrameWindowTest, MouseButtonsAndMovesGiveTheirCodes) {
    CreateFrame();
    const QPoint at(30, 40);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        SendMouse(QEvent::MouseButtonDblClick, button, at);
        SendMouse(QEvent::MouseButtonPress, button, at);
        SendMouse(QEvent::MouseButtonRelease, button, at);
    }
    SendMouse(QEvent::MouseMove, Qt::NoButton, at);
    SendMouse(QEvent::MouseButtonDblClick, Qt::MiddleButton, at);
    SendMouse(QEvent::MouseButtonPress, Qt::MiddleButton, at);
    SendMouse(QEvent::MouseButtonRelease, Qt::MiddleButton, at);
    // Held by a capture, the mouse reports points left of and above the window.
    SendMouse(QEvent::MouseMove, Qt::NoButton, QPoint(-5, -7));
    Clicks expected;
    for (int32_t code = 0; code <= 9; ++code) {
        expected.push_back({30, 40, code});
    }
    expected.push_back({-5, -7, kMouseMove});
    EXPECT_EQ(frame.record.clicks, expected);
}

TEST_F(FrameWindowTest, AWindowlessChildGetsTheMouseInItsOwnCoordinates) {
    auto* patch = new Patch(10, 10, 20, 20);
    frame.AddChild(patch);
    const int32_t padding[4] = {4, 6, 0, 0};
    frame.SetPadding(padding);
    CreateFrame();
    SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(4 + 10 + 3, 6 + 10 + 5));
    SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(2, 2));
    EXPECT_EQ(patch->record.clicks, (Clicks{{3, 5, kMouseLeftDown}}));
    EXPECT_EQ(frame.record.clicks, (Clicks{{2, 2, kMouseLeftDown}}));
}

TEST_F(FrameWindowTest, ControlsSitAtTheirBoundsInTheParentsClientArea) {
    CreateFrame();
    frame.Show(true);
    auto* panel = new QtPanel(0, 0, 50, 30, 3, true);
    ASSERT_TRUE(frame.AddChild(panel));
    const int32_t padding[4] = {2, 3, 0, 0};
    panel->SetPadding(padding);
    auto* button = new QtControl(5, 1, 20, 10, 0, true);
    ASSERT_TRUE(panel->AddChild(button));
    ASSERT_NE(panel->NativeWindow(), nullptr);
    ASSERT_NE(button->NativeWindow(), nullptr);
    const int width = frame.ClientWidget()->width();
    EXPECT_EQ(panel->NativeWindow()->geometry(), QRect(0, 0, width, 30));
    EXPECT_EQ(button->NativeWindow()->geometry(), QRect(7, 4, 20, 10));
    // Moved from outside, the control reads its bounds back without the padding.
    button->NativeWindow()->move(12, 13);
    const gui::test::Bounds bounds = gui::test::BoundsOf(*button);
    EXPECT_EQ(bounds.x, 10);
    EXPECT_EQ(bounds.y, 10);
    // Hidden with its control, and gone with it.
    button->Show(false);
    EXPECT_TRUE(button->NativeWindow()->isHidden());
    QPointer<QWidget> window = button->NativeWindow();
    panel->DeleteChild(button);
    EXPECT_TRUE(window.isNull());
}

TEST_F(FrameWindowTest, SizeLimitsAndTextsReachTheWindow) {
    CreateFrame();
    auto* control = new QtControl(0, 0, 40, 40, 0, true);
    frame.AddChild(control);
    control->SetText("Tip");
    EXPECT_EQ(control->NativeWindow()->toolTip(), QString("Tip"));
    // A drive's tool tip is the path of its image, and a file or folder name may look like
    // markup: the tip shows it as written (Qt takes a tip for rich text by its look).
    for (const char* path : {"/home/u/<b>disk</b>.img", "/home/u/a&lt;b&gt;/disk.img",
                             "<img src=x>.img", "/home/u/a<b.img"}) {
        control->SetText(path);
        const QString tip = control->NativeWindow()->toolTip();
        QString shown = tip;
        if (Qt::mightBeRichText(tip)) {
            QTextDocument document;
            document.setHtml(tip);
            shown = document.toPlainText();
        }
        EXPECT_EQ(shown.toStdString(), path);
    }
    control->SetEnabled(false);
    EXPECT_FALSE(control->NativeWindow()->isEnabled());
    control->SetSizeLimits(0, 0, 30, 0);
    EXPECT_EQ(control->NativeWindow()->width(), 30);
}

// A control that fills itself with its colour.
class Swatch : public QtControl {
public:
    Swatch(int32_t x, int32_t y, bool windowless, uint32_t colour)
        : QtControl(x, y, 10, 10, 0, true), colour_(Colour::Of(colour)) {
        SetWindowless(windowless);
    }
    bool OnPaint(Painter* painter, const Rect* whole, const Rect*, Rect* measure) override {
        if (measure != nullptr) {
            return false;
        }
        painter->GetBrush()->SetSolid(&colour_);
        return painter->FillRect(whole->x0, whole->y0, whole->x1, whole->y1);
    }

private:
    Colour colour_;
};

TEST_F(FrameWindowTest, ControlsPaintThemselvesWithAndWithoutAWindow) {
    frame.AddChild(new Swatch(5, 5, true, 0xFFFF0000u));
    frame.AddChild(new Swatch(30, 5, false, 0xFF0000FFu));
    const int32_t padding[4] = {1, 2, 0, 0};
    frame.SetPadding(padding);
    CreateFrame(100, 60);
    frame.Show(true);
    const QImage image = frame.ClientWidget()->grab().toImage();
    EXPECT_EQ(image.pixel(6, 7), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(15, 16), 0xFFFF0000u);
    EXPECT_NE(image.pixel(16, 17), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(31, 7), 0xFF0000FFu);
    EXPECT_EQ(image.pixel(40, 16), 0xFF0000FFu);
}

TEST_F(FrameWindowTest, AHiddenPointerComesBackWhenTheWindowIsDeactivated) {
    CreateFrame();
    EXPECT_EQ(ShowPointer(false), -1);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_EQ(ShowPointer(false), -2);
    HostKeys().Set(kVkLeftShift, true);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(frame.NativeWindow(), &deactivate);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ShowPointer(true), 1);
    EXPECT_EQ(ShowPointer(false), 0);
    // Keys held when the window lost the focus are not held any more.
    EXPECT_FALSE(HostKeys().IsDown(kVkShift));
}

// Repeats stand for a key held down in the window. A key that went down in a dialog or a menu
// (the Enter that answered it), or before the window lost the keyboard, and that is still held
// when the window has the keyboard again repeats into the window: those repeats do not arrive.
TEST_F(FrameWindowTest, RepeatsOfAKeyThatWentDownElsewhereDoNotArrive) {
    CreateFrame();
    SendKey(36, true, true);
    SendKey(36, true, true);
    SendKey(38, true);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(frame.NativeWindow(), &deactivate);
    SendKey(38, true, true);
    EXPECT_EQ(frame.record.keys, (Keys{{0x41, true}}));

    // A key pressed in the window repeats there.
    frame.record.keys.clear();
    SendKey(39, true);
    SendKey(39, true, true);
    SendKey(39, false, true);
    SendKey(39, true, true);
    SendKey(39, false);
    EXPECT_EQ(frame.record.keys, (Keys{{0x53, true}, {0x53, true}, {0x53, true}, {0x53, false}}));
}

// The X server repeats a held key as a release and a press with one time stamp, and Qt on xcb
// marks them as repeats only when it finds both already read from the connection; under load,
// and for the first pair that reaches a window once it has the keyboard again, it often does
// not. Such a pair of a key that went down elsewhere (the Enter that answered a box, a key
// held while another window was raised) does not type it in the window; the pairs of a key
// held in the window, and a key pressed anew, arrive as before.
TEST_F(FrameWindowTest, UnmarkedRepeatPairsOfAKeyThatWentDownElsewhereDoNotArrive) {
    struct Step {
        uint32_t scanCode;
        bool pressed;
        uint64_t time;
    };
    const struct {
        const char* name;
        bool heldHereFirst;  // 'a' goes down in the window, which then loses the keyboard
        std::vector<Step> steps;
        Keys arrived;  // what OnKey gets after the window lost the keyboard
    } kCases[] = {
        {"repeats of a key pressed elsewhere",
         false,
         {{38, false, 700}, {38, true, 700}, {38, false, 740}, {38, true, 740}, {38, false, 760}},
         {{0x41, false}, {0x41, false}, {0x41, false}}},
        {"repeats of a key held when the keyboard went",
         true,
         {{38, false, 700}, {38, true, 700}, {38, false, 740}, {38, true, 740}},
         {{0x41, false}, {0x41, false}}},
        {"a key pressed anew after a lone release",
         false,
         {{38, false, 700}, {38, true, 900}, {38, false, 960}},
         {{0x41, false}, {0x41, true}, {0x41, false}}},
        {"another key pressed at the moment of a lone release",
         false,
         {{38, false, 700}, {39, true, 700}},
         {{0x41, false}, {0x53, true}}},
    };
    CreateFrame();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.heldHereFirst) {
            SendKey(38, true, false, 100);
        }
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(frame.NativeWindow(), &deactivate);
        frame.record.keys.clear();
        for (const Step& step : c.steps) {
            SendKey(step.scanCode, step.pressed, false, step.time);
        }
        Pump(30);  // the release of a key held here waits a little for a repeat's press
        EXPECT_EQ(frame.record.keys, c.arrived);
        SendKey(39, false, false, 2000);
        Pump(30);
    }

    // In the window, a pair of a held key arrives as one more press of the key, which stays held.
    frame.record.keys.clear();
    SendKey(39, true, false, 3000);
    SendKey(39, false, false, 3500);
    SendKey(39, true, false, 3500);
    SendKey(39, false, false, 3600);
    Pump(50);
    EXPECT_EQ(frame.record.keys, (Keys{{0x53, true}, {0x53, true}, {0x53, false}}));
}

// The X server repeats a key held in the window as a release and a press with one time stamp,
// and Qt leaves most such pairs unmarked. The guest must see the key held, not let go and pressed
// again at the host's repeat rate: the pair comes as one more press of the held key, as a pair
// Qt marks does. A release with no such press behind it still arrives, in its place among the
// other keys, and a quick tap (release and press at different stamps) stays two presses.
TEST_F(FrameWindowTest, AKeyHeldInTheWindowStaysDownThroughUnmarkedRepeatPairs) {
    struct Step {
        uint32_t scanCode;
        bool pressed;
        uint64_t time;
        bool autoRepeat = false;
    };
    const Keys::value_type aDown{0x41, true}, aUp{0x41, false}, sDown{0x53, true},
        sUp{0x53, false};
    const struct {
        const char* name;
        std::vector<Step> steps;
        Keys arrived;
    } kCases[] = {
        {"unmarked pairs of a held key",
         {{38, true, 100}, {38, false, 600}, {38, true, 600}, {38, false, 640}, {38, true, 640},
          {38, false, 700}},
         {aDown, aDown, aDown, aUp}},
        {"pairs Qt marked as repeats",
         {{38, true, 100}, {38, false, 600, true}, {38, true, 600, true}, {38, false, 700}},
         {aDown, aDown, aUp}},
        {"a quick tap: release and press at different stamps",
         {{38, true, 100}, {38, false, 200}, {38, true, 230}, {38, false, 300}},
         {aDown, aUp, aDown, aUp}},
        {"another key pressed at the moment of a release",
         {{38, true, 100}, {38, false, 200}, {39, true, 200}, {39, false, 300}},
         {aDown, aUp, sDown, sUp}},
        {"another key released at the moment of a release",
         {{38, true, 100}, {39, true, 150}, {38, false, 200}, {39, false, 200}},
         {aDown, sDown, aUp, sUp}},
        {"a pair of a key held under another held key",
         {{39, true, 100}, {38, true, 150}, {38, false, 600}, {38, true, 600}, {39, false, 650},
          {38, false, 700}},
         {sDown, aDown, aDown, sUp, aUp}},
        {"taps typed by a tool within a millisecond or two",
         {{38, true, 800}, {38, false, 800}, {38, true, 800}, {38, false, 801}, {38, true, 801},
          {38, false, 802}},
         {aDown, aUp, aDown, aUp, aDown, aUp}},
        {"taps typed by a tool that Qt marked as repeats",
         {{38, true, 800}, {38, false, 800, true}, {38, true, 800, true}, {38, false, 801, true},
          {38, true, 801, true}, {38, false, 802}},
         {aDown, aUp, aDown, aUp, aDown, aUp}},
        {"a release and a press at one stamp of a key pressed before the last",
         {{38, true, 100}, {39, true, 150}, {38, false, 600}, {38, true, 600}, {38, false, 650},
          {39, false, 700}},
         {aDown, sDown, aUp, aDown, aUp, sUp}},
        {"a held key let go, then held elsewhere: its marked repeats come back",
         {{38, true, 100}, {38, false, 600}, {38, true, 2000, true}, {38, false, 2040, true},
          {38, true, 2040, true}},
         {aDown, aUp}},
        {"events without time stamps",
         {{38, true, 0}, {38, false, 0}, {38, true, 0}, {38, false, 0}},
         {aDown, aUp, aDown, aUp}},
    };
    CreateFrame();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        frame.record.keys.clear();
        for (const Step& step : c.steps) {
            SendKey(step.scanCode, step.pressed, step.autoRepeat, step.time);
        }
        Pump(50);
        EXPECT_EQ(frame.record.keys, c.arrived);
        EXPECT_FALSE(HostKeys().IsDown(0x41));
        EXPECT_FALSE(HostKeys().IsDown(0x53));
    }

    // A release still held back when the window loses the keyboard goes out first.
    frame.record.keys.clear();
    SendKey(38, true, false, 1000);
    SendKey(38, false, false, 1500);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(frame.NativeWindow(), &deactivate);
    EXPECT_EQ(frame.record.keys, (Keys{aDown, aUp}));
    EXPECT_EQ(frame.keysAtLoss, 2u);
    Pump(50);
    EXPECT_EQ(frame.record.keys, (Keys{aDown, aUp}));
}

// A button or the wheel the user works after letting go of a key comes after the key's release
// in the server's stream: the release that waits for a repeat's press goes out before the
// mouse's event does (a Shift-click must not find Shift still held).
TEST_F(FrameWindowTest, AReleaseThatWaitsArrivesBeforeTheMouseThatFollowsIt) {
    const Keys::value_type aDown{0x41, true}, aUp{0x41, false};
    const struct {
        const char* name;
        QEvent::Type type;
        Qt::MouseButton button;
        int32_t code;
    } kCases[] = {
        {"left press", QEvent::MouseButtonPress, Qt::LeftButton, kMouseLeftDown},
        {"right release", QEvent::MouseButtonRelease, Qt::RightButton, kMouseRightUp},
        {"left double click", QEvent::MouseButtonDblClick, Qt::LeftButton, kMouseLeftDoubleClick},
        {"middle press (lets a captured mouse go)", QEvent::MouseButtonPress, Qt::MiddleButton,
         kMouseMiddleDown},
    };
    CreateFrame();
    uint64_t time = 1000;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        frame.record.keys.clear();
        frame.record.clicks.clear();
        SendKey(38, true, false, time);
        SendKey(38, false, false, time + 500);
        SendMouse(c.type, c.button, QPoint(30, 40));
        // No wait: the release is already there when the click is.
        EXPECT_EQ(frame.record.keys, (Keys{aDown, aUp}));
        EXPECT_EQ(frame.record.clicks, (Clicks{{30, 40, c.code}}));
        // The repeat pair's press of a key held across the click still keeps it down.
        SendKey(39, true, false, time + 600);
        SendMouse(c.type, c.button, QPoint(30, 40));
        SendKey(39, false, false, time + 1200);
        SendKey(39, true, false, time + 1200);
        SendKey(39, false, false, time + 1300);
        Pump(30);
        EXPECT_EQ(frame.record.keys, (Keys{aDown, aUp, {0x53, true}, {0x53, true}, {0x53, false}}));
        EXPECT_FALSE(HostKeys().IsDown(0x41));
        EXPECT_FALSE(HostKeys().IsDown(0x53));
        time += 2000;
    }

    // The wheel likewise.
    frame.record.keys.clear();
    SendKey(38, true, false, time);
    SendKey(38, false, false, time + 500);
    QWheelEvent wheel(QPointF(30, 40), frame.ClientWidget()->mapToGlobal(QPointF(30, 40)),
                      QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(frame.ClientWidget(), &wheel);
    EXPECT_EQ(frame.record.keys, (Keys{aDown, aUp}));
    Pump(30);
}

// The two Enter keys are one virtual key: letting go of one leaves the other held, and its
// repeats go on arriving.
TEST_F(FrameWindowTest, AHeldKeyRepeatsAfterItsTwinIsReleased) {
    CreateFrame();
    SendKey(36, true);   // Enter
    SendKey(104, true);  // keypad Enter
    SendKey(104, false);
    SendKey(36, true, true);
    ASSERT_EQ(frame.record.keys.size(), 4u);
    EXPECT_EQ(frame.record.keys[3], frame.record.keys[0]);
}

// An open menu has the keyboard: the keys that reach the window's widgets meanwhile (an open
// menu hands those it has no entry for to the menu bar) are not the window's. Opening it tells
// the window that the keyboard went, as losing the activation does, and the held keys are no
// longer held.
TEST_F(FrameWindowTest, AnOpenMenuKeepsItsKeysAndTellsTheWindowTheKeyboardWent) {
    CreateFrame();
    frame.Show(true);
    QWidget* window = frame.NativeWindow();
    window->activateWindow();
    for (int i = 0; i < 100 && !window->isActiveWindow(); ++i) {
        Pump(5);
    }
    ASSERT_TRUE(window->isActiveWindow());
    SendKey(38, true);
    HostKeys().Set(kVkLeftShift, true);
    EXPECT_EQ(frame.keyboardLosses, 0);

    QMenu menu(window);
    menu.addAction("Entry");
    menu.popup(window->mapToGlobal(QPoint(20, 20)));
    Pump(20);
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);
    EXPECT_EQ(frame.keyboardLosses, 1);
    EXPECT_FALSE(HostKeys().IsDown(kVkShift));
    SendKey(38, false);
    SendKey(39, true);
    EXPECT_EQ(frame.record.keys, (Keys{{0x41, true}}));

    menu.close();
    Pump(20);
    SendKey(39, false);
    EXPECT_EQ(frame.record.keys, (Keys{{0x41, true}, {0x53, false}}));
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(window, &deactivate);
    EXPECT_EQ(frame.keyboardLosses, 2);
}

bool CountOnGuiThread(Widget*, uintptr_t context, uintptr_t, uint64_t*) {
    auto* counts = reinterpret_cast<std::pair<int, int>*>(context);
    ++counts->first;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        ++counts->second;
    }
    return true;
}

TEST_F(FrameWindowTest, ATimerAddedBeforeCreateStartsWithCreateOnTheGuiThread) {
    std::pair<int, int> counts{0, 0};
    const uint64_t timer =
        frame.AddTimer(2, &CountOnGuiThread, reinterpret_cast<uintptr_t>(&counts));
    ASSERT_NE(timer, 0u);
    Pump(20);
    EXPECT_EQ(counts.first, 0);
    CreateFrame();
    Pump(100);
    EXPECT_GT(counts.first, 5);
    EXPECT_EQ(counts.second, counts.first);
    EXPECT_GT(frame.TimerPolls(), 0u);
    frame.RemoveTimer(timer);
    const int fired = counts.first;
    Pump(30);
    EXPECT_EQ(counts.first, fired);
}

// Between its entries the timer sleeps: a 50 ms entry is polled about once per firing, not
// every millisecond.
TEST_F(FrameWindowTest, TheTimerWakesOnlyWhenAnEntryIsDue) {
    std::pair<int, int> counts{0, 0};
    CreateFrame();
    ASSERT_NE(frame.AddTimer(50, &CountOnGuiThread, reinterpret_cast<uintptr_t>(&counts)), 0u);
    const uint64_t before = frame.TimerPolls();
    Pump(500);
    EXPECT_GE(counts.first, 5);
    EXPECT_LE(frame.TimerPolls() - before, 3u * static_cast<uint64_t>(counts.first) + 3u);
}

// Wakes from other threads run OnWake on the GUI thread; those asked for before it runs are
// one, and a wake after it runs again.
TEST_F(FrameWindowTest, WakesFromAnotherThreadRunOnceOnTheGuiThread) {
    CreateFrame();
    QThread* waker = QThread::create([this] {
        for (int i = 0; i < 100; ++i) {
            frame.Wake();
        }
    });
    waker->start();
    ASSERT_TRUE(waker->wait(5000));
    delete waker;
    EXPECT_EQ(frame.wakes, 0);
    Pump(30);
    EXPECT_EQ(frame.wakes, 1);
    EXPECT_TRUE(frame.wokenOnGuiThread);
    frame.Wake();
    Pump(30);
    EXPECT_EQ(frame.wakes, 2);
}

TEST_F(FrameWindowTest, DestroyingTheWindowStopsTheTimersAndDeletesTheWindow) {
    std::pair<int, int> counts{0, 0};
    CreateFrame();
    frame.AddTimer(1, &CountOnGuiThread, reinterpret_cast<uintptr_t>(&counts));
    QPointer<QWidget> window = frame.NativeWindow();
    frame.Destroy();
    EXPECT_FALSE(frame.IsCreated());
    EXPECT_TRUE(window.isNull());
    Pump(30);
    EXPECT_EQ(counts.first, 0);
    int code = -1;
    // The destroyed main window asked the loop to end.
    EXPECT_TRUE(QtInstance::Get()->TakePendingQuit(&code));
    EXPECT_EQ(code, 0);
}

// What a click that destroys its own frame saw of the frame's window.
struct Teardown {
    TestFrame* frame = nullptr;
    QPointer<QWidget> window;
    bool windowDuringClick = false;
};

void DestroyTheFrame(Widget* button) {
    auto* teardown = reinterpret_cast<Teardown*>(button->UserData());
    teardown->frame->Destroy();
    teardown->windowDuringClick = !teardown->window.isNull();
}

// A handler that destroys the frame while one of the frame's widgets handles its event (a
// button's click that quits the program) leaves the frame's window, and the button's inside it,
// until that event is over; then they go.
TEST_F(FrameWindowTest, AClickThatDestroysTheFrameLeavesItsWindowUntilTheClickIsOver) {
    const int32_t rect[4] = {10, 10, 80, 24};
    auto* button = new QtPushButton(rect, common::WideString("Exit"), 0, 0, true, 0);
    button->ClickCallback() = &DestroyTheFrame;
    frame.AddChild(button);
    CreateFrame();
    Teardown teardown{&frame, frame.NativeWindow()};
    button->UserData() = reinterpret_cast<uintptr_t>(&teardown);
    QTest::mouseClick(button->NativeWindow(), Qt::LeftButton);
    EXPECT_TRUE(teardown.windowDuringClick);
    EXPECT_FALSE(frame.IsCreated());
    EXPECT_EQ(button->NativeWindow(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(teardown.window.isNull());
    int code = -1;
    EXPECT_TRUE(QtInstance::Get()->TakePendingQuit(&code));
}

}  // namespace
}  // namespace gui::qt
