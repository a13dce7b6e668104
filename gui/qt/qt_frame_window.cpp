// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_frame_window.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "common/bitmap.h"
#include "gui/keyboard.h"
#include "gui/menu.h"
#include "gui/qt/qt_application.h"
#include "gui/qt/qt_convert.h"
#include "gui/qt/qt_input.h"
#include "gui/units.h"

namespace gui::qt {

namespace {

// How long the release of a key held in the window waits for the press of a repeat pair: long
// enough for the event reader to have read it, too short to be felt.
constexpr int kReleaseWaitMs = 8;
// The server repeats a key no sooner than this after it went down or last repeated (200 a
// second); a release sooner than that is a tap, such as a tool types, never a repeat.
constexpr uint64_t kShortestRepeatMs = 5;

}  // namespace

// Sees the key events of the whole application first and hands those of the frame's widgets to
// the frame, before Qt's shortcuts, menu-bar keys and focus navigation see them.
class QtFrameWindow::KeyCapture : public QObject {
public:
    KeyCapture(QtFrameWindow* owner, QMainWindow* frame) : QObject(frame), owner_(owner) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (!watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::Show) {
            // A popup takes the keyboard from the active window; its key releases go to it.
            auto* frame = static_cast<QWidget*>(parent());
            if (widget->windowType() == Qt::Popup && frame->isActiveWindow()) {
                owner_->KeyboardLost();
            }
            return false;
        }
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
             type == QEvent::MouseButtonDblClick || type == QEvent::Wheel) &&
            widget->window() == parent()) {
            // The server never puts the mouse between a repeat's release and press: a key let
            // go before the button is let go before the guest hears of the button.
            owner_->SendWaitingRelease();
            return false;
        }
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease &&
             type != QEvent::ShortcutOverride) ||
            widget->window() != parent() || QApplication::activePopupWidget() != nullptr) {
            return false;
        }
        if (type == QEvent::ShortcutOverride) {
            // Accepted: no shortcut runs, the key comes as a key press.
            event->accept();
            return true;
        }
        return owner_->TakeKey(event);
    }

private:
    QtFrameWindow* owner_;
};

// Receives the events that Wake posts, on the GUI thread.
class QtFrameWindow::Waker : public QObject {
public:
    explicit Waker(QtFrameWindow* owner) : owner_(owner) {}

    bool event(QEvent* event) override {
        if (event->type() != kWakeEvent) {
            return QObject::event(event);
        }
        // Cleared first: a wake asked for while OnWake runs posts again.
        owner_->wakePosted_.store(false);
        owner_->OnWake();
        return true;
    }

    static constexpr QEvent::Type kWakeEvent = QEvent::User;

private:
    QtFrameWindow* owner_;
};

QtFrameWindow::QtFrameWindow(int32_t, int32_t, int32_t, int32_t, int32_t showState)
    : waker_(new Waker(this)) {
    SetShowState(showState);
    if (!Metrics().initialised &&
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            InitScreenMetrics(static_cast<int32_t>(std::lround(screen->logicalDotsPerInchX())),
                              static_cast<int32_t>(std::lround(screen->logicalDotsPerInchY())));
        }
    }
}

QtFrameWindow::~QtFrameWindow() {
    SuppressEvents();
    StopTimers();
    DetachMenuBar();
    // Its pending wake goes with it.
    delete waker_;
}

void QtFrameWindow::Wake() {
    if (!wakePosted_.exchange(true)) {
        QCoreApplication::postEvent(waker_, new QEvent(Waker::kWakeEvent));
    }
}

void QtFrameWindow::OnWake() {}

void QtFrameWindow::DetachMenuBar() {
    MenuBar* bar = GetMenuBar();
    if (bar == nullptr || frame_ == nullptr) {
        return;
    }
    if (bar->AttachedWindow() == static_cast<QWidget*>(frame_)) {
        bar->SetWindow(nullptr);
    }
    if (bar->RedrawWindow() == static_cast<QWidget*>(frame_)) {
        bar->SetRedrawWindow(nullptr);
    }
    if (QWidget* menus = frame_->menuWidget(); menus == static_cast<QWidget*>(bar->Handle())) {
        menus->setParent(nullptr);
    }
}

QWidget* QtFrameWindow::ClientWidget() const {
    return NativeWindow() != nullptr ? client_.data() : nullptr;
}

bool QtFrameWindow::CreateForInstance(QApplication* instance) {
    if (NativeWindow() != nullptr) {
        return instance_ == instance;
    }
    instance_ = instance;
    return Create();
}

bool QtFrameWindow::Create() {
    if (IsCreated()) {
        return true;
    }
    if (instance_ == nullptr) {
        return false;
    }
    if (createPending_) {
        createPending_ = false;
        if (!OnCreate()) {
            return false;
        }
    }
    // No larger than the screen, less three times what the desktop's panels take; centred, but
    // not over those panels.
    auto [x, y, w, h] = BoundsOf(*this);
    int32_t sx = w;
    int32_t sy = h;
    int32_t screenX = 0;
    int32_t screenY = 0;
    int32_t leftMargin = 0;
    int32_t topMargin = 0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        FromQRect(screen->geometry(), screenX, screenY, sx, sy);
        const QRect available = screen->availableGeometry();
        const int32_t dx = sx - available.width();
        const int32_t dy = sy - available.height();
        if (dx > 0) {
            sx -= 3 * dx;
            leftMargin = dx + dx / 2;
        }
        if (dy > 0) {
            sy -= 3 * dy;
            topMargin = dy + dy / 2;
        }
    }
    Resize(std::min(w, sx), std::min(h, sy));
    GetBounds(x, y, w, h);
    const int32_t cx = std::max(sx / 2 - w / 2, leftMargin) + screenX;
    const int32_t cy = std::max(sy / 2 - h / 2, topMargin) + screenY;
    const int32_t state = ShowState();
    bool placed = true;
    switch (state) {
        case kShowDefault:
            placed = false;
            SetShowState(kShowNormal);
            break;
        case kShowCentred:
            Move(cx, cy);
            SetShowState(kShowNormal);
            break;
        case kShowMaximised:
        case kShowMinimised:
            Move(cx, cy);
            break;
        default:
            break;
    }
    GetBounds(x, y, w, h);

    frame_ = new QMainWindow;
    if (!icon_.isNull()) {
        frame_->setWindowIcon(QIcon(QPixmap::fromImage(icon_)));
    }
    client_ = new QWidget;
    frame_->setCentralWidget(client_);
    MenuBar* bar = GetMenuBar();
    if (bar != nullptr) {
        if (auto* menus = qobject_cast<QMenuBar*>(static_cast<QWidget*>(bar->GetHandle()))) {
            frame_->setMenuBar(menus);
            bar->SetWindow(static_cast<QWidget*>(frame_));
        }
    }
    if (placed) {
        frame_->move(x, y);
    }
    frame_->resize(w, h);
    SetNativeWindow(frame_);
    SyncFromPlatform(true, true, true);
    if (!QtTopLevelWindow::Create()) {
        return false;
    }
    WatchWidget(client_);
    client_->setAttribute(Qt::WA_OpaquePaintEvent, !EraseBackground());
    keyCapture_ = new KeyCapture(this, frame_);
    Layout();
    return StartTimer(true);
}

void QtFrameWindow::Destroy() {
    const bool hadWindow = NativeWindow() != nullptr;
    StopTimers();
    DetachMenuBar();
    keyCapture_ = nullptr;
    QtTopLevelWindow::Destroy();
    frame_ = nullptr;
    client_ = nullptr;
    if (hadWindow) {
        PostQuit(0);
    }
}

void QtFrameWindow::Show(bool visible) {
    if (visible == IsVisible(false)) {
        return;
    }
    WidgetBase::Show(visible);
    if (!IsCreated() || frame_ == nullptr) {
        return;
    }
    if (!visible) {
        frame_->hide();
        return;
    }
    switch (ShowState()) {
        case kShowMaximised:
            frame_->showMaximized();
            SetShowState(kShowNormal);
            break;
        case kShowMinimised:
            frame_->showMinimized();
            SetShowState(kShowNormal);
            break;
        case kShowDefault:
        case kShowNormal:
        case kShowCentred:
            frame_->show();
            break;
        default:
            return;
    }
    frame_->update();
}

void QtFrameWindow::SetEraseBackground(bool erase) {
    WidgetBase::SetEraseBackground(erase);
    if (client_ != nullptr) {
        client_->setAttribute(Qt::WA_OpaquePaintEvent, !erase);
    }
}

bool QtFrameWindow::StartTimer(bool rebase) {
    if (!HasTimers()) {
        return true;
    }
    if (rebase) {
        common::LockGuard guard(&TimerLock());
        Timers().Restart();
    }
    if (timer_ == nullptr) {
        timer_ = new QTimer;
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, [this] { PollAndRearm(); });
    }
    // A poll at once sets the timer for the entry due first, which may be a new one that falls
    // due before the time the timer was set for.
    if (QThread::currentThread() == timer_->thread()) {
        timer_->start(0);
    } else {
        QMetaObject::invokeMethod(
            timer_, [timer = timer_] { timer->start(0); }, Qt::QueuedConnection);
    }
    return true;
}

void QtFrameWindow::PollAndRearm() {
    ++timerPolls_;
    const uint32_t waitMs = PollTimers();
    if (timer_ != nullptr && waitMs != common::TimerList::kNoWait) {
        // The list rounds the wait down to whole milliseconds: one more keeps the timer from
        // coming just before the entry is due, to find nothing to fire and come again.
        timer_->start(static_cast<int>(std::min<uint32_t>(waitMs < 2 ? waitMs : waitMs + 1, 1000)));
    }
}

void QtFrameWindow::StopTimers() {
    delete timer_;
    timer_ = nullptr;
    delete releaseTimer_;
    releaseTimer_ = nullptr;
    waitingRelease_ = WaitingRelease{};
}

bool QtFrameWindow::TakeKey(QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool pressed = event->type() == QEvent::KeyPress;
    const VirtualKey code = KeyOfEvent(*key);
    // A repeat stands for a key held down here. A key that went down in a dialog or a menu (the
    // Enter that answered it), or before the keyboard went, goes on repeating into the window
    // once it has the keyboard again: those repeats are not the window's. The key itself counts,
    // not its virtual key: the two Enter keys share one, and letting go of one leaves the other
    // held.
    const uint32_t index = code.vk + (code.extended ? 256u : 0u);
    // A release that waits is sent before any other key, so the keys keep their order; a press
    // of its key with its time stamp is the server's repeat, and the key was never let go.
    if (waitingRelease_.index != 512) {
        if (pressed && waitingRelease_.index == index && waitingRelease_.time == key->timestamp()) {
            waitingRelease_ = WaitingRelease{};
            releaseTimer_->stop();
        } else {
            SendWaitingRelease();
        }
    }
    bool& held = keysDownHere_[index];
    // Taps that a tool types within a millisecond or two can look like a pair to Qt, which marks
    // them; the server never repeats the key pressed last that soon.
    const bool lastPressed = lastPress_.index == index;
    const bool tooSoonToRepeat = lastPressed && key->timestamp() != 0 &&
                                 key->timestamp() < lastPress_.time + kShortestRepeatMs;
    if (key->isAutoRepeat() && !tooSoonToRepeat && (!pressed || !held)) {
        return true;
    }
    // The X server repeats a held key as a release and a press with one time stamp, and Qt marks
    // the pair as a repeat only when it has read both events by the time it looks: the first
    // pair after the keyboard came back, and many under load, come unmarked. A press stamped as
    // the release of a key not held here that came just before it is such a repeat.
    const bool strayRepeat = pressed && strayRelease_.index == index &&
                             strayRelease_.time == key->timestamp();
    strayRelease_ = StrayRelease{};
    if (strayRepeat) {
        return true;
    }
    if (!pressed && !held) {
        strayRelease_ = StrayRelease{index, key->timestamp()};
    }
    // The X server repeats a key held here the same way, and the guest would see it let go and
    // pressed again at the host's rate instead of held with its own repeat. The press of the
    // pair may not have been read yet: the release waits for it a little. Only the key pressed
    // last repeats, and not at once; a key event without a time stamp (a made-up one) is not
    // the server's. Other releases go on at once.
    if (!pressed && held && key->timestamp() != 0 && lastPressed && !tooSoonToRepeat) {
        if (releaseTimer_ == nullptr) {
            releaseTimer_ = new QTimer;
            releaseTimer_->setTimerType(Qt::PreciseTimer);
            releaseTimer_->setSingleShot(true);
            QObject::connect(releaseTimer_, &QTimer::timeout, [this] { SendWaitingRelease(); });
        }
        waitingRelease_ = WaitingRelease{index, code, key->timestamp()};
        releaseTimer_->start(kReleaseWaitMs);
        return true;
    }
    held = pressed;
    if (pressed) {
        lastPress_ = LastPress{index, key->timestamp()};
    }
    // Without a window manager the keys go where the pointer is, and the window that gets them
    // need not be the toolkit's active one (after a box closed, say): it would never hear that it
    // lost the keyboard, and the keys it let the guest hold would stay held. A window that takes
    // keys is made the active one.
    if (pressed && frame_ != nullptr && !frame_->isActiveWindow()) {
        frame_->activateWindow();
    }
    DeliverKey(*this, code, pressed);
    return true;
}

void QtFrameWindow::OnActivate(bool) {}

void QtFrameWindow::SetIcon(const common::Bitmap* picture) {
    icon_ = QImage();
    if (picture != nullptr && picture->width > 0 && picture->height > 0) {
        icon_ = QImage(picture->width, picture->height, QImage::Format_ARGB32);
        const uint32_t clear = picture->transparentColour | 0xFF000000u;
        for (int y = 0; y < picture->height; ++y) {
            for (int x = 0; x < picture->width; ++x) {
                uint32_t colour = 0;
                picture->GetColour(y, x, &colour);
                colour |= 0xFF000000u;
                const bool seeThrough = picture->hasTransparent && colour == clear;
                icon_.setPixel(x, y, seeThrough ? 0u : colour);
            }
        }
    }
    if (frame_ != nullptr) {
        frame_->setWindowIcon(icon_.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon_)));
    }
}

void QtFrameWindow::OnKeyboardLost() {}

void QtFrameWindow::SendWaitingRelease() {
    if (waitingRelease_.index == 512) {
        return;
    }
    const WaitingRelease release = waitingRelease_;
    waitingRelease_ = WaitingRelease{};
    if (releaseTimer_ != nullptr) {
        releaseTimer_->stop();
    }
    keysDownHere_[release.index] = false;
    DeliverKey(*this, release.code, false);
}

void QtFrameWindow::KeyboardLost() {
    // The guest hears of a key let go before it hears that the keyboard went.
    SendWaitingRelease();
    HostKeys().Clear();
    keysDownHere_.fill(false);
    strayRelease_ = StrayRelease{};
    lastPress_ = LastPress{};
    OnKeyboardLost();
}

void QtFrameWindow::Deactivated() {
    // The pointer is shown again when the window loses the focus, whoever hid it.
    int count = ShowPointer(true);
    if (count >= 1) {
        ShowPointer(false);
    }
    while (count < 0) {
        count = ShowPointer(true);
    }
    if (QWidget* grabber = GetCapture(); grabber != nullptr && grabber->window() == frame_) {
        ReleaseCapture();
    }
    KeyboardLost();
    OnActivate(false);
}

bool QtFrameWindow::HandleEvent(QWidget* target, QEvent* event) {
    if (target == NativeWindow()) {
        if (event->type() == QEvent::WindowActivate) {
            OnActivate(true);
            return false;
        }
        if (event->type() == QEvent::WindowDeactivate) {
            Deactivated();
            return false;
        }
    }
    if (target == client_ && event->type() == QEvent::Resize) {
        Layout();
    }
    return QtTopLevelWindow::HandleEvent(target, event);
}

}  // namespace gui::qt
