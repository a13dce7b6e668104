// SPDX-License-Identifier: GPL-2.0-or-later
// The top-level window with a caption, a menu bar and timers: a QMainWindow whose menu bar is
// the toolkit's bar, whose central widget is the client area and whose frame geometry is its
// bounds. It takes every key of its widgets before Qt's focus navigation (Tab too), and Alt or
// F10 alone never opens the menu bar; while a popup (an open menu) has the keyboard, the keys
// are the popup's, also those that an open menu hands on to the menu bar. Destroying it ends the
// application's event loop.
//
// Its timers run on one precise single-shot Qt timer that polls the timer list on the GUI thread
// and is set again for the time until the next entry falls due, so the thread sleeps between
// them. Other threads wake the window with Wake: one posted event, however often they ask before
// it is handled.
#pragma once

#include <QImage>
#include <QPointer>
#include <array>
#include <atomic>

#include "gui/keyboard.h"
#include "gui/qt/qt_window.h"

class QApplication;
class QMainWindow;
class QTimer;

namespace common {
class Bitmap;
}

namespace gui::qt {

class QtFrameWindow : public virtual FrameWindowBase, public QtTopLevelWindow {
public:
    // The geometry is not applied: the bounds start empty and are set before Create. The first
    // frame window reads the screen's resolution into the screen metrics.
    QtFrameWindow(int32_t x, int32_t y, int32_t w, int32_t h, int32_t showState);
    ~QtFrameWindow() override;

    // With the window made: whether it was made for this instance; otherwise stores it and
    // creates the window.
    bool CreateForInstance(QApplication* instance);
    // Runs OnCreate once, makes the window at the bounds (no larger than the screen) placed by
    // the show state, with the menu bar, binds it, creates the children and starts the timers.
    bool Create() override;
    // Stops the timers, destroys the children and the window and ends the event loop.
    void Destroy() override;
    // Applies a show state 3 (maximised) or 4 (minimised) once; hiding and showing later keep
    // the window's size.
    void Show(bool visible) override;
    bool OnCreate() override { return true; }
    // Off: the client area is not cleared before it is painted.
    void SetEraseBackground(bool erase) override;
    bool StartTimer(bool rebase) override;
    bool HandleEvent(QWidget* target, QEvent* event) override;
    QApplication* GetInstance() override { return instance_; }
    QWidget* ClientWidget() const override;

    // Told when the window becomes active (true) or inactive.
    virtual void OnActivate(bool active);
    // Told when the window's widgets lose the keyboard: a popup (a menu) opens over the active
    // window, or another window (a dialog) becomes active. The keys held until then are
    // released elsewhere.
    virtual void OnKeyboardLost();

    // The window's icon (the desktop shows it in the caption and the task list), from the
    // picture with its transparent colour left out; kept for a window made later. Null takes
    // the icon away.
    void SetIcon(const common::Bitmap* picture);

    // Any thread: OnWake runs on the GUI thread soon. Wakes asked for before it runs are one.
    void Wake();
    // GUI thread: what a wake asks for; nothing here.
    virtual void OnWake();

    // The polls of the timer list so far.
    uint64_t TimerPolls() const { return timerPolls_; }

private:
    class KeyCapture;
    class Waker;

    void StopTimers();
    // Polls the timer list and sets the timer for the next entry due.
    void PollAndRearm();
    // Lets the window go of the bar's menus, which stay with the toolkit's bar.
    void DetachMenuBar();
    // The key events of the window's widgets; true when consumed (always). Auto-repeated
    // releases, and repeats of a key that did not go down in the window (marked by Qt, or a
    // press with the time stamp of that key's lone release just before it), are dropped. The
    // release of the key pressed here last, held for a few milliseconds or more, waits a few
    // milliseconds: a press of that key with the same time stamp behind it makes the pair a
    // repeat, and the key stays held. Sooner than that, a pair is two taps even when Qt marks it.
    bool TakeKey(QEvent* event);
    // Sends the release that waits (below) at once, if there is one; a mouse button or the wheel
    // worked in the window sends it too.
    void SendWaitingRelease();
    // The waiting release is sent and the held-keys tables are cleared, then OnKeyboardLost.
    void KeyboardLost();
    void Deactivated();

    QApplication* instance_ = nullptr;
    bool createPending_ = true;
    QPointer<QMainWindow> frame_;
    QPointer<QWidget> client_;
    QTimer* timer_ = nullptr;
    KeyCapture* keyCapture_ = nullptr;
    uint64_t timerPolls_ = 0;
    Waker* waker_ = nullptr;
    QImage icon_;
    // The keys that went down in the window and are held (virtual key, plus 256 when extended):
    // only these repeat into it.
    std::array<bool, 512> keysDownHere_{};
    // The last key event when it was the release of a key not held here (the index above, 512
    // for none) and its time stamp: a press of that key with the same stamp is the server's
    // repeat of a key that went down elsewhere.
    struct StrayRelease {
        uint32_t index = 512;
        uint64_t time = 0;
    };
    StrayRelease strayRelease_;
    // The release of a key held here that waits to be sent (the index above, 512 for none), its
    // key and time stamp, and the single-shot timer that sends it when nothing came before.
    struct WaitingRelease {
        uint32_t index = 512;
        VirtualKey code;
        uint64_t time = 0;
    };
    WaitingRelease waitingRelease_;
    // The key that went down or repeated in the window last (the index above, 512 for none) and
    // its time stamp.
    struct LastPress {
        uint32_t index = 512;
        uint64_t time = 0;
    };
    LastPress lastPress_;
    QTimer* releaseTimer_ = nullptr;
    // A wake is posted and not yet handled.
    std::atomic<bool> wakePosted_ = false;
};

}  // namespace gui::qt
