// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_widget.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>
#include <utility>
#include <vector>

#include "gui/keyboard.h"
#include "gui/qt/qt_convert.h"
#include "gui/qt/qt_cursor.h"
#include "gui/qt/qt_input.h"
#include "gui/qt/qt_painter.h"

namespace gui::qt {
namespace {

// The property of a bound window that names its toolkit object.
constexpr char kOwnerProperty[] = "qdeToolkitWidget";

// The mouse event code of a Qt mouse event, or -1 for one that has none.
int MouseCode(const QMouseEvent& event) {
    // The codes of each button must be consecutive, in the order double click, press, release: the
    // result is the double-click code plus 0, 1 or 2.
    int base = 0;
    switch (event.button()) {
        case Qt::LeftButton:
            base = kMouseLeftDoubleClick;
            break;
        case Qt::RightButton:
            base = kMouseRightDoubleClick;
            break;
        case Qt::MiddleButton:
            base = kMouseMiddleDoubleClick;
            break;
        default:
            // Qt reports no button for a move, even while one is held down, so moves arrive in
            // this branch.
            return event.type() == QEvent::MouseMove ? kMouseMove : -1;
    }
    switch (event.type()) {
        case QEvent::MouseButtonDblClick:
            return base;
        case QEvent::MouseButtonPress:
            return base + 1;
        case QEvent::MouseButtonRelease:
            return base + 2;
        default:
            return -1;
    }
}

// The widgets whose events are being handled, the innermost last.
std::vector<QPointer<QWidget>> eventTargets;

}  // namespace

// EventScope

EventScope::EventScope(QWidget* target) {
    // Stored as a QPointer, so a widget deleted while its event is still being handled leaves a
    // null entry, not a dangling one.
    eventTargets.emplace_back(target);
}

EventScope::~EventScope() {
    // Scopes are local objects that end in reverse order, so the last entry is this scope's own.
    eventTargets.pop_back();
}

bool EventScope::Inside(const QWidget* window) {
    for (const QPointer<QWidget>& target : eventTargets) {
        // Climbs from each target through its parents, so an event of a button counts as inside
        // the frame that holds it. parentWidget also crosses window borders: a dialog's event
        // counts as inside the window that the dialog belongs to.
        for (const QWidget* widget = target.data(); widget != nullptr;
             widget = widget->parentWidget()) {
            if (widget == window) {
                return true;
            }
        }
    }
    return false;
}

// EventBridge

EventBridge::EventBridge(QtWidget* owner, QWidget* window) : QObject(window), owner_(owner) {}

bool EventBridge::eventFilter(QObject* watched, QEvent* event) {
    // After Detach the events pass on to the window untouched. The type check makes the casts
    // below valid.
    if (owner_ == nullptr || !watched->isWidgetType()) {
        return false;
    }
    // The scope must be open before the handler runs, since the handler may destroy the window;
    // ReleaseWindow then finds it in use and defers the deletion, which also keeps this filter
    // alive until the return.
    const EventScope scope(static_cast<QWidget*>(watched));
    return owner_->HandleEvent(static_cast<QWidget*>(watched), event);
}

// QtWidget

QtWidget::~QtWidget() {
    ReleaseWindow();
}

QtWidget* QtWidget::FromNative(const QWidget* window) {
    if (window == nullptr) {
        return nullptr;
    }
    // The property holds the object's address as an integer, 0 when unset. The check reads through
    // that pointer, so the property has to be cleared before the object dies, as ReleaseWindow
    // does.
    auto* owner = reinterpret_cast<QtWidget*>(window->property(kOwnerProperty).value<quintptr>());
    return owner != nullptr && owner->window_ == window ? owner : nullptr;
}

void QtWidget::SetNativeWindow(QWidget* window) {
    // The first window stays until it is released; a further one is ignored and remains the
    // caller's to delete.
    if (window_ == nullptr && window != nullptr) {
        window_ = window;
    }
}

void QtWidget::WatchWidget(QWidget* widget) {
    // Works only between Bind, which makes the bridge, and the release of the window. Mouse
    // tracking brings moves without a pressed button.
    if (bridge_ != nullptr && widget != nullptr) {
        widget->installEventFilter(bridge_);
        widget->setMouseTracking(true);
    }
}

bool QtWidget::Create() {
    return Bind();
}

bool QtWidget::Bind() {
    if (IsCreated()) {
        return true;
    }
    if (window_ == nullptr) {
        // A failed bind goes through Destroy, so no half-created state remains.
        Destroy();
        return false;
    }
    if (bridge_ == nullptr) {
        window_->setProperty(kOwnerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
        bridge_ = new EventBridge(this, window_);
        window_->installEventFilter(bridge_);
        window_->setMouseTracking(true);
        // The connection has no receiver that would end it, and the lambda holds this object's
        // address. It is kept so that ReleaseWindow can cut it before the object goes.
        destroyedConnection_ =
            QObject::connect(window_, &QObject::destroyed, [this] { OnNativeDestroyed(); });
    }
    // The wanted bounds and visibility are saved first, because the sync below overwrites them
    // with the new window's own. A control stored as visible whose window is still hidden becomes
    // stored as hidden, and so the Show below sees a difference and really shows the window.
    auto [x, y, w, h] = BoundsOf(*this);
    const bool visible = IsVisible(false);
    ApplySizeLimits();
    SetCreatedFlag(true);
    if (SyncFromPlatform(true, true, true)) {
        SetBounds(x, y, w, h, kUnitPixels);
        Show(visible);
    }
    // Applies a cursor that was chosen before there was a window to carry it.
    ApplyCursor();
    return true;
}

void QtWidget::ReleaseWindow() {
    // Cut first, or deleting the window below would come back through OnNativeDestroyed. The
    // pointer is cleared and the bridge detached before hide(), so events that hiding causes no
    // longer reach this object.
    QObject::disconnect(destroyedConnection_);
    QWidget* window = window_.data();
    window_ = nullptr;
    if (bridge_ != nullptr) {
        bridge_->Detach();
    }
    if (window == nullptr) {
        return;
    }
    // A window waiting for its deferred deletion still exists, and FromNative must not find this
    // object through it.
    window->setProperty(kOwnerProperty, QVariant());
    window->hide();
    // A window whose event, or an event of a widget inside it, is being handled further up the
    // stack goes once that is over.
    if (EventScope::Inside(window)) {
        window->deleteLater();
    } else {
        delete window;
    }
    // The bridge belongs to the window and goes with it. Forgetting it here lets a later Bind make
    // a new one even while the old window is waiting.
    bridge_ = nullptr;
}

void QtWidget::OnNativeDestroyed() {
    // The window is already in its destructor, so it must not be hidden or deleted again. With the
    // pointer cleared here, the ReleaseWindow inside Destroy returns before it gets that far.
    QObject::disconnect(destroyedConnection_);
    window_ = nullptr;
    if (bridge_ != nullptr) {
        bridge_->Detach();
    }
    bridge_ = nullptr;
    Destroy();
}

void QtWidget::Destroy() {
    ReleaseWindow();
    cursor_.reset();
    WidgetBase::Destroy();
}

bool QtWidget::ReadWindowRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    if (window_ == nullptr) {
        return false;
    }
    // A top-level window is measured with its frame, a child window without one and relative to
    // its parent. MoveWindow keeps to the same split, or SetBounds would find a difference after
    // each move.
    FromQRect(window_->isWindow() ? window_->frameGeometry() : window_->geometry(), x, y, w, h);
    return true;
}

void QtWidget::MoveWindow(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (window_ == nullptr) {
        return;
    }
    if (!window_->isWindow()) {
        window_->setGeometry(x, y, w, h);
        return;
    }
    // A top-level window's bounds are its frame; the frame's border is known once shown.
    const QRect frame = window_->frameGeometry();
    const QRect inner = window_->geometry();
    window_->move(x, y);
    // move() places the frame's corner but resize() sets the inside, so the border is taken off.
    // With a frame of 408 by 330 around an inside of 400 by 300, bounds of 308 by 230 resize the
    // inside to 300 by 200. Bounds smaller than the border give 0.
    window_->resize(std::max(w - (frame.width() - inner.width()), 0),
                    std::max(h - (frame.height() - inner.height()), 0));
}

bool QtWidget::SyncFromPlatform(bool position, bool size, bool visibility) {
    if (window_ == nullptr || (!position && !size && !visibility)) {
        return false;
    }
    auto [x, y, w, h] = BoundsOf(*this);
    bool visible = IsVisible(false);
    if (visibility) {
        // isHidden tells whether the window itself was hidden. isVisible would also be false for a
        // shown child of a hidden parent and would store the wrong state.
        visible = !window_->isHidden();
    }
    // Asking for either position or size refreshes all four values; if the window cannot be read,
    // the stored ones stay.
    if (position || size) {
        int32_t rx = x;
        int32_t ry = y;
        int32_t rw = w;
        int32_t rh = h;
        if (ReadWindowRect(rx, ry, rw, rh)) {
            x = rx;
            y = ry;
            w = rw;
            h = rh;
        }
    }
    return StoreGeometry(x, y, w, h, visible);
}

Painter* QtWidget::GetPainter(int32_t& originX, int32_t& originY) {
    Painter* painter = WidgetBase::GetPainter(originX, originY);
    // A painter in the middle of a paint keeps its target; the others are pointed at this widget,
    // with no device, so that Begin opens one.
    if (painter != nullptr && ClientWidget() != nullptr && !painter->IsPainting()) {
        if (auto* qtPainter = dynamic_cast<QtPainter*>(painter)) {
            qtPainter->SetTarget(ClientWidget(), nullptr);
        }
    }
    return painter;
}

void QtWidget::OnMoved() {
    // SetBounds holds this back and calls it again once the window has settled.
    if (!quietGeometry_) {
        WidgetBase::OnMoved();
    }
}

void QtWidget::OnResized() {
    if (!quietGeometry_) {
        WidgetBase::OnResized();
    }
}

void QtWidget::Invalidate(int32_t, int32_t, int32_t, int32_t) {
    QWidget* client = ClientWidget();
    if (client == nullptr) {
        return;
    }
    // Qt does not allow a widget to repaint recursively from its own paint event; update() queues
    // the paint for later.
    if (client->testAttribute(Qt::WA_WState_InPaintEvent)) {
        client->update();
    } else {
        client->repaint();
    }
}

bool QtWidget::Close() {
    if (window_ == nullptr) {
        return false;
    }
    // close() sends the close event at once, and HandleEvent answers it with Destroy, so the
    // widget may have no window when this returns.
    window_->close();
    return true;
}

bool QtWidget::GetClientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    if (QWidget* client = ClientWidget()) {
        x = 0;
        y = 0;
        w = client->width();
        h = client->height();
        return true;
    }
    return IsWindowless() && WholeClientRect(*this, x, y, w, h);
}

bool QtWidget::SetBounds(int32_t x, int32_t y, int32_t w, int32_t h, int32_t unit) {
    // The steps are: store the bounds quietly, move the window if it differs, read back what it
    // accepted, then notify once against the old values. If 50 by 50 is asked for and the window
    // stays at 80 by 50, the stored size and the notification both use 80 by 50.
    auto [oldX, oldY, oldW, oldH] = BoundsOf(*this);
    quietGeometry_ = true;
    WidgetBase::SetBounds(x, y, w, h, unit);
    quietGeometry_ = false;
    auto [nx, ny, nw, nh] = BoundsOf(*this);
    int32_t rx = 0;
    int32_t ry = 0;
    int32_t rw = 0;
    int32_t rh = 0;
    if (ReadWindowRect(rx, ry, rw, rh) && (rx != nx || ry != ny || rw != nw || rh != nh)) {
        // Moving sends Move and Resize events back through the filter; the flag stops HandleEvent
        // from calling SetBounds again for them.
        moving_ = true;
        MoveWindow(nx, ny, nw, nh);
        moving_ = false;
        SyncFromPlatform(true, true, false);
        GetBounds(nx, ny, nw, nh);
    }
    if (nx != oldX || ny != oldY) {
        OnMoved();
    }
    if (nw != oldW || nh != oldH) {
        OnResized();
    }
    return true;
}

void QtWidget::Show(bool visible) {
    if (visible == IsVisible(false)) {
        return;
    }
    WidgetBase::Show(visible);
    // Without a bound window just the stored state changes, and Bind carries it over to the
    // window.
    if (!IsCreated() || window_ == nullptr) {
        return;
    }
    if (visible) {
        window_->show();
        window_->update();
    } else {
        window_->hide();
    }
}

bool QtWidget::SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) {
    const bool result = WidgetBase::SetSizeLimits(minW, minH, maxW, maxH);
    ApplySizeLimits();
    return result;
}

void QtWidget::ApplySizeLimits() {
    if (window_ == nullptr) {
        return;
    }
    int32_t minW = 0;
    int32_t minH = 0;
    int32_t maxW = 0;
    int32_t maxH = 0;
    GetSizeLimits(minW, minH, maxW, maxH);
    window_->setMinimumSize(minW, minH);
    // A maximum of 0 means no limit in that direction: 0 by 200 leaves the width free and caps the
    // height at 200.
    window_->setMaximumSize(maxW > 0 ? maxW : QWIDGETSIZE_MAX, maxH > 0 ? maxH : QWIDGETSIZE_MAX);
}

void QtWidget::LockUpdates(bool lock) {
    WidgetBase::LockUpdates(lock);
    // Locks may nest. The paint is asked for only when the last one goes, and only if one was
    // really held back.
    if (lock || IsUpdateLocked() || !paintHeldBack_) {
        return;
    }
    paintHeldBack_ = false;
    if (QWidget* client = ClientWidget()) {
        client->update();
    }
}

bool QtWidget::PaintHeldBack() {
    if (!IsUpdateLocked()) {
        return false;
    }
    paintHeldBack_ = true;
    return true;
}

Cursor* QtWidget::GetCursor() {
    // Made on first use and owned by the widget; the pointer is valid until Destroy.
    if (!cursor_) {
        cursor_ = std::make_unique<QtCursor>(&CursorChanged, this);
    }
    return cursor_.get();
}

void QtWidget::CursorChanged(void* context, Cursor*, bool before) {
    // The call made before a change still sees the old shape, so just the one after it is acted
    // on.
    if (!before && context != nullptr) {
        static_cast<QtWidget*>(context)->ApplyCursor();
    }
}

void QtWidget::ApplyCursor() {
    QWidget* client = ClientWidget();
    if (client == nullptr) {
        return;
    }
    if (cursor_ != nullptr && cursor_->Handle() != nullptr) {
        client->setCursor(*cursor_->Handle());
    } else {
        // Without a shape of its own the client widget shows its parent's cursor again.
        client->unsetCursor();
    }
}

QApplication* QtWidget::GetInstance() {
    // The default that ends the search through the parents, which QtControl's version carries out.
    return nullptr;
}

Colour QtWidget::GetSystemColour(int32_t kind) {
    const QPalette palette = QApplication::palette();
    QColor colour(Qt::black);
    switch (kind) {
        case 0:
            colour = palette.color(QPalette::Active, QPalette::ButtonText);
            break;
        case 1:
            colour = palette.color(QPalette::Disabled, QPalette::Text);
            break;
        case 2:
            colour = palette.color(QPalette::Active, QPalette::Light);
            break;
        case 3:
            colour = palette.color(QPalette::Active, QPalette::Dark);
            break;
        default:
            break;
    }
    return Colour::Of(0xFF000000u | colour.rgb());
}

bool QtWidget::CentreMouse(int32_t& x, int32_t& y) {
    QWidget* client = ClientWidget();
    if (client == nullptr) {
        return false;
    }
    // A client of 100 by 50 has its centre at 49,24, so a pointer at 60,20 comes back as 11,-4.
    // Putting the pointer back causes another move event, which gives 0,0 and leaves it in place,
    // so this does not go on forever.
    const QPoint centre = client->rect().center();
    x -= centre.x();
    y -= centre.y();
    if (x != 0 || y != 0) {
        QCursor::setPos(client->mapToGlobal(centre));
    }
    return true;
}

bool QtWidget::HandleMouse(QMouseEvent* event) {
    const int code = MouseCode(*event);
    if (code < 0) {
        return false;
    }
    // Client coordinates as the 16-bit words of a mouse message.
    const QPoint point = event->position().toPoint();
    // With a button held the pointer can leave the window, so negative values occur; the signed
    // cast keeps -3 as -3.
    return OnMouse(static_cast<int16_t>(point.x()), static_cast<int16_t>(point.y()), code);
}

bool QtWidget::HandleKey(QKeyEvent* event) {
    const bool pressed = event->type() == QEvent::KeyPress;
    // While a key is held, Qt sends releases between the repeated presses. They are consumed here,
    // so the toolkit sees repeated presses and one final release.
    if (!pressed && event->isAutoRepeat()) {
        return true;
    }
    return DeliverKey(*this, KeyOfEvent(*event), pressed);
}

bool QtWidget::HandleEvent(QWidget* target, QEvent* event) {
    const bool onClient = target == ClientWidget();
    switch (event->type()) {
        case QEvent::Paint:
            if (!onClient) {
                return false;
            }
            // Consuming the event skips the window's own painting too; the unlock asks for the
            // whole paint again.
            if (PaintHeldBack()) {
                return true;
            }
            // The window paints itself first, then the toolkit draws over it.
            static_cast<QObject*>(target)->event(event);
            // This still runs inside the window's paint event, where a QPainter may open on the
            // window. The direct event() call above bypasses the event filters and so does not
            // return here.
            Redraw(0, 0, -1, -1, nullptr);
            return true;
        case QEvent::Move:
        case QEvent::Resize:
            // This is for moves from outside, such as the user dragging the window. SetBounds
            // finds the window already in place, so it updates the stored bounds and notifies
            // without moving it.
            if (target == window_ && !moving_) {
                int32_t x = 0;
                int32_t y = 0;
                int32_t w = 0;
                int32_t h = 0;
                if (ReadWindowRect(x, y, w, h)) {
                    SetBounds(x, y, w, h, kUnitPixels);
                }
            }
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // An open popup (a menu) has the keyboard: the keys that it hands on to the window
            // below (a menu to its menu bar, and up to the window) are not the window's.
            if (QWidget* popup = QApplication::activePopupWidget();
                popup != nullptr && popup != target && !popup->isAncestorOf(target)) {
                return false;
            }
            return HandleKey(static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            // Mouse events of a watched widget other than the client go on to Qt.
            return onClient && HandleMouse(static_cast<QMouseEvent*>(event));
        case QEvent::Close:
            if (target != window_) {
                return false;
            }
            // Closing a window destroys it.
            event->accept();
            // The scope opened by the filter defers the window's deletion. The handler may have
            // ended this object's use of the window, so nothing here touches it afterwards.
            Destroy();
            return true;
        default:
            return false;
    }
}

}  // namespace gui::qt
