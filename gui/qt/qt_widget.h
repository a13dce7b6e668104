// SPDX-License-Identifier: GPL-2.0-or-later
// The Qt end of every widget: a toolkit object bound to a QWidget, its window. The window's
// events reach the object through an event filter (so any QWidget can be bound, as a subclassed
// window is) and become the toolkit's operations: paint, move and resize (in the parent's client
// coordinates), keys as program key codes, the mouse buttons and moves as the codes of
// MouseEvent, close. The object keeps its stored bounds and visibility in step with the window
// in both directions. The window's address is the widget's native handle.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "gui/qt/qt_cursor.h"
#include "gui/widget_base.h"

class QApplication;
class QEvent;
class QKeyEvent;
class QMouseEvent;

namespace gui::qt {

class QtWidget;

// Marks an event of a widget as being handled while the scope lives. A window that is destroyed
// meanwhile, whether it is that widget or holds it (a frame whose button's handler destroys the
// frame), is deleted once the event is over, not under it.
class EventScope {
public:
    explicit EventScope(QWidget* target);
    ~EventScope();
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

    // Whether an event of the window, or of a widget inside it, is being handled.
    static bool Inside(const QWidget* window);
};

// The event filter of a bound window. It lives as a child of the window, so that it outlives
// an event of the window that destroys the toolkit object.
class EventBridge : public QObject {
public:
    EventBridge(QtWidget* owner, QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Stops forwarding (the object lets go of its window).
    void Detach() { owner_ = nullptr; }

private:
    QtWidget* owner_ = nullptr;
};

class QtWidget : public virtual WidgetBase {
public:
    QtWidget() = default;
    // Lets go of the window and deletes it, when the owner did not Destroy the widget first.
    ~QtWidget() override;

    // Binds the window that the concrete class made (SetNativeWindow); false without one.
    bool Create() override;
    // Destroys the window (deferred while one of its events is being handled), deletes the
    // cursor and clears the created flag.
    void Destroy() override;
    bool SyncFromPlatform(bool position, bool size, bool visibility) override;
    // The parent's painter, bound to this widget's window when it is not painting.
    Painter* GetPainter(int32_t& originX, int32_t& originY) override;
    void OnMoved() override;
    void OnResized() override;
    bool OnPaint(Painter*, const Rect*, const Rect*, Rect*) override { return true; }
    bool IsWindowless() const override { return false; }
    // Repaints the whole window at once, children included; inside the window's own paint event
    // the repaint is queued instead.
    void Invalidate(int32_t x, int32_t y, int32_t w, int32_t h) override;
    bool Close() override;
    bool GetClientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override;
    // Also moves the window; the move's own events are not fed back. Always true.
    bool SetBounds(int32_t x, int32_t y, int32_t w, int32_t h, int32_t unit) override;
    void Show(bool visible) override;
    // Also the window's minimum and maximum sizes.
    bool SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) override;
    Cursor* GetCursor() override;
    // A paint that came while updates were locked (a layout run) is asked for again, queued,
    // once the last lock goes: the platform took it as done.
    void LockUpdates(bool lock) override;

    // The event switch; true when the event is consumed.
    virtual bool HandleEvent(QWidget* target, QEvent* event);
    // The application the widget belongs to: a frame window's, through the parents.
    virtual QApplication* GetInstance();
    // 0 button text, 1 grey text, 2 button highlight, 3 button shadow; black otherwise.
    virtual Colour GetSystemColour(int32_t kind);
    // Takes a pointer position in client coordinates and leaves its distance from the window's
    // centre; a pointer off the centre is moved back to it. False without a window.
    virtual bool CentreMouse(int32_t& x, int32_t& y);

    // The bound window, null while none.
    QWidget* NativeWindow() const { return window_.data(); }
    // The widget that holds the client area, the painting and the children's windows: the
    // window itself, or a frame's central widget.
    virtual QWidget* ClientWidget() const { return window_.data(); }
    // The toolkit object bound to a window, or null.
    static QtWidget* FromNative(const QWidget* window);

protected:
    // Gives the widget the window it is to bind; the widget owns the window from then on.
    void SetNativeWindow(QWidget* window);
    // Binds the window given by SetNativeWindow: Create without making a window.
    bool Bind();
    // The window's rectangle as bounds; false without a window.
    virtual bool ReadWindowRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h);
    // Puts the window at the bounds.
    virtual void MoveWindow(int32_t x, int32_t y, int32_t w, int32_t h);
    // While SetBounds changes the stored bounds, the notifications wait for the window's move.
    bool QuietGeometry() const { return quietGeometry_; }
    // Applies the cursor object's shape to the client widget.
    void ApplyCursor();
    QtCursor* CursorObject() const { return cursor_.get(); }
    // Watches another widget of the window (a frame's client widget) as well.
    void WatchWidget(QWidget* widget);
    // The size limits as the window's minimum and maximum sizes.
    void ApplySizeLimits();
    // True, and the paint is asked for again at the unlock, while updates are locked.
    bool PaintHeldBack();

private:
    static void CursorChanged(void* context, Cursor* cursor, bool before);
    bool HandleMouse(QMouseEvent* event);
    bool HandleKey(QKeyEvent* event);
    // The window went away without the toolkit destroying it.
    void OnNativeDestroyed();
    // Unbinds the window and deletes it.
    void ReleaseWindow();

    std::unique_ptr<QtCursor> cursor_;
    QPointer<QWidget> window_;
    QPointer<EventBridge> bridge_;
    QMetaObject::Connection destroyedConnection_;
    bool quietGeometry_ = false;
    bool moving_ = false;
    // A paint was held back while updates were locked.
    bool paintHeldBack_ = false;
};

}  // namespace gui::qt
