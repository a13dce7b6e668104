// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_window.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>

#include "gui/qt/qt_convert.h"
#include "gui/qt/qt_cursor.h"
#include "gui/units.h"

namespace gui::qt {

// QtWindow

QtWindow::~QtWindow() {
    // Comes before the base destructors, which hide and delete the window.
    SuppressEvents();
}

bool QtWindow::Create() {
    if (IsCreated()) {
        return true;
    }
    // The window is bound, and so marked as created, before its content is made: child controls
    // refuse to be created under a parent that is not.
    return QtWidget::Create() && CreateContent();
}

bool QtWindow::CreateContent() {
    if (!painter_.IsPainting()) {
        painter_.SetTarget(ClientWidget(), nullptr);
    }
    // Children that already exist are skipped. One failure takes down the whole window, including
    // the children made before it, so a window is not left with part of its content.
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        Control* child = GetChild(i);
        if (child != nullptr && !child->IsCreated() && !child->Create()) {
            Destroy();
            return false;
        }
    }
    // The stored bounds are brought up to date before the layout, which then places the children
    // by the window's real size.
    SyncFromPlatform(true, true, true);
    Layout();
    return true;
}

void QtWindow::Destroy() {
    // The children go first, each releasing its own window. Deleting this window first would
    // delete theirs under them, and windowless children would not hear of it at all.
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        Control* child = GetChild(i);
        if (child != nullptr && child->IsCreated()) {
            child->Destroy();
        }
    }
    QtWidget::Destroy();
}

Painter* QtWindow::GetPainter(int32_t& originX, int32_t& originY) {
    QWidget* client = ClientWidget();
    if (client == nullptr) {
        return nullptr;
    }
    // During a paint the painter keeps its window and QPainter, so nested calls share the one in
    // progress.
    if (!painter_.IsPainting()) {
        painter_.SetTarget(client, nullptr);
    }
    // The window is where its painter starts, so the offset is zero.
    originX = 0;
    originY = 0;
    return &painter_;
}

bool QtWindow::GetClientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    if (!QtWidget::GetClientRect(x, y, w, h)) {
        return false;
    }
    // Padding is left, top, right, bottom. A client of 200 by 100 with 5, 10, 5, 10 gives the
    // rectangle 5,10 of size 190 by 80; padding larger than the window gives a size of 0, not a
    // negative one.
    int32_t padding[4];
    GetPadding(padding);
    x += padding[0];
    y += padding[1];
    w = std::max(w - padding[0] - padding[2], 0);
    h = std::max(h - padding[1] - padding[3], 0);
    return true;
}

void QtWindow::OnMoved() {
    if (!QuietGeometry()) {
        // The children are placed before the notification, so whoever handles it sees the new
        // layout.
        Layout();
        WidgetBase::OnMoved();
    }
}

void QtWindow::OnResized() {
    if (!QuietGeometry()) {
        Layout();
        WidgetBase::OnResized();
    }
}

bool QtWindow::OnMouse(int32_t x, int32_t y, int32_t event) {
    // Children are placed relative to the client area, which starts after the padding.
    const Point client = ClientOrigin(*this);
    Control* child = ChildAt(x - client.x, y - client.y);
    // A child with a window gets its mouse events from Qt directly, so just windowless children
    // need them passed on.
    if (child == nullptr || !child->IsWindowless()) {
        return WidgetBase::OnMouse(x, y, event);
    }
    auto* target = dynamic_cast<QtWidget*>(child);
    if (target == nullptr) {
        // The point belongs to the child even if it cannot take the event, so the window does not
        // handle it instead.
        return true;
    }
    auto [bx, by, bw, bh] = BoundsOf(*child);
    const Point inner = ClientOrigin(*child);
    // Removes the window's client origin, the child's position and the child's own client origin
    // in turn. A point at 50,40 with origins 5,10 and 2,2 and a child at 20,10 arrives as 23,18.
    return target->OnMouse(x - client.x - bx - inner.x, y - client.y - by - inner.y, event);
}

void QtWindow::UpdateChildCursor(int32_t x, int32_t y) {
    // A windowless child has no QWidget to carry a cursor, so this window's client wears the shape
    // of the child under the pointer.
    const Point client = ClientOrigin(*this);
    const QCursor* shape = nullptr;
    Control* child = ChildAt(x - client.x, y - client.y);
    if (child != nullptr && child->IsWindowless()) {
        if (auto* widget = dynamic_cast<QtWidget*>(child)) {
            auto* cursor = static_cast<QtCursor*>(widget->GetCursor());
            // A child with the default cursor leaves the shape null, and the window's own cursor
            // is used.
            if (cursor->Kind() != kCursorDefault) {
                shape = cursor->Handle();
            }
        }
    }
    if (shape != nullptr) {
        ClientWidget()->setCursor(*shape);
    } else {
        // Also puts the window's cursor back once the pointer leaves such a child.
        ApplyCursor();
    }
}

bool QtWindow::HandleEvent(QWidget* target, QEvent* event) {
    // The cursor is updated before the event is passed on, since handling the event may destroy
    // the window.
    if (event->type() == QEvent::MouseMove && target == ClientWidget()) {
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        UpdateChildCursor(point.x(), point.y());
    }
    return QtWidget::HandleEvent(target, event);
}

// QtTopLevelWindow

bool QtTopLevelWindow::Create() {
    if (IsCreated()) {
        return true;
    }
    if (!QtWindow::Create()) {
        return false;
    }
    // A title set before the window existed was only stored; it reaches the window here.
    const common::WideString title = GetTitle();
    if (NativeWindow() != nullptr && !title.IsEmpty()) {
        NativeWindow()->setWindowTitle(ToQString(title));
    }
    return true;
}

void QtTopLevelWindow::SetTitle(const common::WideString& title) {
    if (GetTitle().CompareWide(title) == 0) {
        return;
    }
    TopLevelWindowBase::SetTitle(title);
    if (NativeWindow() != nullptr) {
        NativeWindow()->setWindowTitle(ToQString(title));
    }
}

// QtControl

QtControl::QtControl(int32_t x, int32_t y, int32_t w, int32_t h, int32_t align, bool visible) {
    Init(x, y, w, h, align, visible);
}

QtControl::QtControl(const int32_t rect[4], int32_t align, bool visible, int32_t unit) {
    int32_t x = rect[0];
    int32_t y = rect[1];
    int32_t w = rect[2];
    int32_t h = rect[3];
    // Position and size are each converted as a horizontal and vertical pair, and Init then works
    // in pixels.
    MetricToPixels(&x, &y, unit);
    MetricToPixels(&w, &h, unit);
    Init(x, y, w, h, align, visible);
}

void QtControl::Init(int32_t x, int32_t y, int32_t w, int32_t h, int32_t align, bool visible) {
    StoreAlign(align);
    // No window exists during construction, so SetBounds changes only stored values. Virtual calls
    // made here stop at QtControl's versions; those of a derived class do not run yet.
    SetDesign(x, y, w, h);
    SetBounds(x, y, w, h, kUnitPixels);
    StoreGeometry(x, y, w, h, visible);
}

QWidget* QtControl::ParentClient() const {
    auto* parent = dynamic_cast<QtWidget*>(ParentWindow());
    return parent != nullptr ? parent->ClientWidget() : nullptr;
}

Point QtControl::ParentOrigin() const {
    // A non-null client proves that the parent exists, so it can be dereferenced. Without a client
    // the offset is zero.
    return ParentClient() != nullptr ? ClientOrigin(*ParentWindow()) : Point{};
}

bool QtControl::Create() {
    if (IsCreated()) {
        return true;
    }
    Window* parent = ParentWindow();
    // The parent has to be created first, because its client widget becomes the parent of this
    // control's window.
    if (parent == nullptr || !parent->IsCreated()) {
        Destroy();
        return false;
    }
    // A windowless control has nothing to bind; it is drawn and receives the mouse through its
    // parent.
    if (IsWindowless()) {
        SetCreatedFlag(true);
        return true;
    }
    QWidget* client = ParentClient();
    // A window already given through SetNativeWindow is used as it is; a plain QWidget is made
    // only when there is none.
    if (NativeWindow() == nullptr && client != nullptr) {
        auto* window = new QWidget(client);
        // Hidden explicitly, or Qt would show the new child along with its parent whatever
        // visibility is stored.
        window->hide();
        SetNativeWindow(window);
    }
    if (!Bind()) {
        return false;
    }
    // A state set before the window existed.
    NativeWindow()->setEnabled(IsEnabled(false));
    // A text set earlier found no window to take the tip.
    UpdateToolTip();
    return true;
}

bool QtControl::SyncFromPlatform(bool position, bool size, bool visibility) {
    return !IsWindowless() && QtWidget::SyncFromPlatform(position, size, visibility);
}

bool QtControl::ReadWindowRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    QWidget* window = NativeWindow();
    if (IsWindowless() || window == nullptr) {
        return false;
    }
    // Qt measures from the corner of the parent's client widget, while bounds start at the
    // parent's client origin. With an origin of 5,10 a window at 25,40 has bounds at 20,30;
    // MoveWindow adds the same offset back.
    const Point origin = ParentOrigin();
    FromQRect(window->geometry(), x, y, w, h);
    x -= origin.x;
    y -= origin.y;
    return true;
}

void QtControl::MoveWindow(int32_t x, int32_t y, int32_t w, int32_t h) {
    QWidget* window = NativeWindow();
    if (IsWindowless() || window == nullptr) {
        return;
    }
    const Point origin = ParentOrigin();
    window->setGeometry(x + origin.x, y + origin.y, w, h);
}

void QtControl::LayOutParent() {
    // A control with alignment 0 takes no part in its parent's layout, so its changes do not start
    // one.
    if (Window* parent = ParentWindow(); parent != nullptr && GetAlign() != 0) {
        parent->Layout();
    }
}

void QtControl::OnMoved() {
    if (!QuietGeometry()) {
        // Unlike in QtWindow, the notification comes first here: the parent's layout may move this
        // control again.
        WidgetBase::OnMoved();
        LayOutParent();
    }
}

void QtControl::OnResized() {
    if (!QuietGeometry()) {
        WidgetBase::OnResized();
        LayOutParent();
    }
}

void QtControl::Invalidate(int32_t x, int32_t y, int32_t w, int32_t h) {
    Window* parent = ParentWindow();
    if (IsWindowless()) {
        if (parent != nullptr) {
            // The requested area is ignored: the parent is asked for the control's whole bounds,
            // in the parent's coordinates.
            auto [bx, by, bw, bh] = BoundsOf(*this);
            parent->Invalidate(bx, by, bw, bh);
        }
        return;
    }
    QtWidget::Invalidate(x, y, w, h);
}

bool QtControl::SetBounds(int32_t x, int32_t y, int32_t w, int32_t h, int32_t unit) {
    int32_t before[4];
    GetBounds(before[0], before[1], before[2], before[3]);
    const bool result = QtWidget::SetBounds(x, y, w, h, unit);
    int32_t after[4];
    GetBounds(after[0], after[1], after[2], after[3]);
    // No window of its own repaints when a windowless control moves or resizes, so the parent is
    // asked to, but only if a value really changed.
    if (IsWindowless() && IsCreated() && !std::equal(before, before + 4, after)) {
        Invalidate(0, 0, -1, -1);
    }
    return result;
}

void QtControl::Show(bool visible) {
    if (visible == IsVisible(false)) {
        return;
    }
    QtWidget::Show(visible);
    // Showing or hiding an aligned control changes the room its siblings have.
    LayOutParent();
    if (IsWindowless() && GetHidePriority() == 0 && IsCreated()) {
        Invalidate(0, 0, -1, -1);
    }
}

void QtControl::SetEnabled(bool enabled) {
    if (enabled == IsEnabled(false)) {
        return;
    }
    ControlBase::SetEnabled(enabled);
    // Until then just the flag is stored, and Create passes it to the window.
    if (!IsCreated()) {
        return;
    }
    if (IsWindowless()) {
        Invalidate(0, 0, -1, -1);
    } else if (NativeWindow() != nullptr) {
        NativeWindow()->setEnabled(enabled);
    }
}

void QtControl::SetText(const common::WideString& text) {
    if (GetText().CompareWide(text) == 0) {
        return;
    }
    ControlBase::SetText(text);
    UpdateToolTip();
}

void QtControl::UpdateToolTip() {
    if (NativeWindow() != nullptr) {
        // Qt shows a tip that looks like markup as rich text; a drive's tip is the path of its
        // image, and a file or folder name may look like that, so such a tip is escaped.
        const QString tip = ToQString(GetText());
        // Escaped, a file named <b>a</b> shows those characters instead of a bold a; WhiteSpacePre
        // keeps its spaces and line breaks. Other text goes in unchanged.
        NativeWindow()->setToolTip(
            Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpacePre) : tip);
    }
}

QApplication* QtControl::GetInstance() {
    auto* parent = dynamic_cast<QtWidget*>(ParentWindow());
    // Each control asks its parent until some override answers. A parent that is missing or no
    // QtWidget ends the search with null.
    return parent != nullptr ? parent->GetInstance() : nullptr;
}

// QtPanel

bool QtPanel::Create() {
    if (IsCreated()) {
        return true;
    }
    // The panel must count as created before its children are made, since they check that.
    return QtControl::Create() && CreateContent();
}

void QtPanel::OnMoved() {
    if (!QuietGeometry()) {
        // The panel's own children are placed first; QtControl's version then notifies and lets
        // the parent lay out its children.
        Layout();
        QtControl::OnMoved();
    }
}

void QtPanel::OnResized() {
    if (!QuietGeometry()) {
        Layout();
        QtControl::OnResized();
    }
}

void QtPanel::SetEnabled(bool enabled) {
    QtControl::SetEnabled(enabled);
    // Comes after the panel's own change, so the children are refreshed against the new state. It
    // also runs when the state was already the requested one.
    RefreshChildren();
}

}  // namespace gui::qt
