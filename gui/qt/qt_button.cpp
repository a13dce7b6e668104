// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_button.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "gui/dialog.h"
#include "gui/qt/qt_palette.h"
#include "gui/units.h"

namespace gui::qt {

// QtPushButton

QtPushButton::QtPushButton(const int32_t rect[4], const common::WideString& caption,
                           int32_t command, int32_t align, bool visible, int32_t unit)
    : PushButton(command), QtControl(rect, align, visible, unit) {
    // The caption goes to the base class directly, because this class's own SetCaption would also
    // ask for a repaint while the button is still being constructed.
    PushButton::SetCaption(caption);
}

QtPushButton::~QtPushButton() {
    // From here OnPaint refuses requests. The focus connection has to go too, because its lambda
    // holds this object and qApp would otherwise still call it.
    destroying_ = true;
    SuppressEvents();
    QObject::disconnect(focusConnection_);
}

void QtPushButton::SetCaption(const common::WideString& text) {
    PushButton::SetCaption(text);
    Refresh();
}

void QtPushButton::SetImage(common::Bitmap* image) {
    PushButton::SetImage(image);
    // The mask is built from what Image() returns after the base call, not from the argument, so
    // it matches the picture that Draw passes on.
    common::Bitmap* picture = Image();
    bool masked = false;
    if (picture != nullptr && picture->width > 0 && picture->height > 0) {
        uint32_t key = 0;
        picture->GetColour(0, 0, &key);
        masked = picture->FillMask(mask_, &key);
    }
    // With no picture, an empty one or a failed FillMask, the mask is emptied, so that Draw does
    // not combine a new picture with the mask of the previous one.
    if (!masked) {
        mask_.Create(0, 0);
    }
    Refresh();
}

void QtPushButton::SetFocusable(bool focusable) {
    PushButton::SetFocusable(focusable);
    // Before the window exists there is nothing to change here; Create sets the same policy from
    // IsFocusable().
    if (QWidget* window = NativeWindow()) {
        window->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
        if (!focusable && window->hasFocus()) {
            window->clearFocus();
        }
    }
}

void QtPushButton::SetCommand(int32_t command) {
    // The command affects the look as well, since IsDefaultButton tests it, so a changed command
    // needs a repaint.
    if (command != GetCommand()) {
        PushButton::SetCommand(command);
        Refresh();
    }
}

Font* QtPushButton::GetFont() {
    return painter_.GetFont();
}

Font* QtPushButton::GetEffectiveFont() {
    Font* own = GetFont();
    return !own->IsDefault() ? own : GetInheritedFont();
}

bool QtPushButton::Create() {
    if (IsCreated()) {
        return true;
    }
    if (!QtControl::Create()) {
        return false;
    }
    QWidget* window = NativeWindow();
    // The base can succeed without a native window. That still counts as created, and the steps
    // below have nothing to act on.
    if (window == nullptr) {
        return true;
    }
    // Qt does not erase the background of such a window before a paint event, so Draw is
    // responsible for its whole area.
    window->setAttribute(Qt::WA_OpaquePaintEvent);
    window->setFocusPolicy(IsFocusable() ? Qt::StrongFocus : Qt::NoFocus);
    // Dropping an earlier connection keeps a second creation from leaving two handlers. The window
    // is the context object, so the connection also ends with it.
    QObject::disconnect(focusConnection_);
    focusConnection_ =
        QObject::connect(qApp, &QApplication::focusChanged, window,
                         [this](QWidget* old, QWidget* now) { OnFocusChanged(old, now); });
    return true;
}

// Qt::NoFocus stops Tab and clicks, but a setFocus call can still give the button the focus; this
// handler returns it. The change it causes arrives here again with another window as now, or null,
// and stops at the first test.
void QtPushButton::OnFocusChanged(QWidget* old, QWidget* now) {
    QWidget* window = NativeWindow();
    if (window == nullptr || now != window || IsFocusable()) {
        return;
    }
    // The focus goes straight back to where it was.
    if (old != nullptr && old != window) {
        old->setFocus(Qt::OtherFocusReason);
    } else {
        window->clearFocus();
    }
}

// Nothing is drawn with the given painter. Invalidate leads to a paint event, which HandleEvent
// passes to Draw. The repainting_ flag refuses a request that arrives while Invalidate is still
// running.
bool QtPushButton::OnPaint(Painter*, const Rect*, const Rect*, Rect* measure) {
    if (measure != nullptr || destroying_ || repainting_ || NativeWindow() == nullptr) {
        return false;
    }
    repainting_ = true;
    Invalidate(0, 0, -1, -1);
    repainting_ = false;
    return true;
}

bool QtPushButton::IsDefaultButton() {
    if (GetCommand() != kCommandOk) {
        return false;
    }
    TopLevelWindow* top = GetTopLevelWindow();
    return top != nullptr && top->IsModal();
}

void QtPushButton::Draw(QWidget* window) {
    QtWindowPainter painter;
    painter.SetTarget(window, nullptr);
    const common::WideString caption = GetCaption();
    if (!caption.IsEmpty()) {
        // The font is set on the painter before Begin, and only a caption needs one.
        painter.GetFont()->Assign(GetEffectiveFont());
    }
    if (!painter.Begin()) {
        return;
    }
    // Until a mouse event has told, hover is 0, so the first paint looks up the pointer itself.
    // This covers a button that appears under a mouse at rest.
    if (hover_ == 0) {
        hover_ = window->rect().contains(window->mapFromGlobal(QCursor::pos())) ? 1 : -1;
    }
    ButtonLook look;
    // The right and bottom values are the last pixels inside: a window of 80 x 24 gives 0, 0, 79,
    // 23.
    look.item = Rect{0, 0, window->width() - 1, window->height() - 1};
    look.pressed = pressed_;
    look.focused = window->hasFocus();
    look.isDefault = IsDefaultButton();
    look.enabled = IsEnabled(true);
    look.flat = IsFlat();
    look.checked = IsChecked();
    look.hover = hover_;
    DrawPushButton(painter, look, Image(), &mask_, caption, PaletteColours());
    painter.End();
}

void QtPushButton::OnClick() {
    // A callback replaces the command handling entirely, so a button with both does not end the
    // modal window by itself.
    if (ClickCallback() != nullptr) {
        ClickCallback()(this);
        return;
    }
    const int32_t command = GetCommand();
    // Only commands from kCommandOk to kCommandResult can end a modal window; with any other the
    // click does nothing here.
    if (command < kCommandOk || command > kCommandResult) {
        return;
    }
    TopLevelWindow* top = GetTopLevelWindow();
    if (top == nullptr || !top->IsModal()) {
        return;
    }
    if (auto* modal = dynamic_cast<ModalWindow*>(top)) {
        modal->EndModal(command == kCommandResult ? ResultRef() : command);
    }
}

bool QtPushButton::HandleMouse(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseMove) {
        // A move over the button proves that the mouse is there, even if no enter event came
        // first. Later moves skip this, so they cause no further repaints.
        if (hover_ < 1) {
            hover_ = 1;
            if (IsFlat()) {
                Refresh();
            }
        }
        return false;
    }
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        pressed_ = true;
        Refresh();
        // The base handler would get this event as a double click, so the press is reported
        // through OnMouse here, and true keeps HandleEvent from passing it on.
        if (type == QEvent::MouseButtonDblClick) {
            // No double clicks: the second click is a press like the first.
            const QPoint point = mouse->position().toPoint();
            OnMouse(static_cast<int16_t>(point.x()), static_cast<int16_t>(point.y()),
                    kMouseLeftDown);
            return true;
        }
        return false;
    }
    if (type == QEvent::MouseButtonRelease && pressed_) {
        // The release clicks wherever it happens: the press holds the mouse.
        pressed_ = false;
        // The raised look is requested before OnClick, which may run a callback or end the modal
        // window.
        Refresh();
        OnClick();
    }
    return false;
}

void QtPushButton::HandleKey(QWidget* window, QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || !window->hasFocus()) {
        return;
    }
    // Key repeat sends further presses and releases while Space is held. The repeated releases are
    // skipped below, so holding the key clicks once, at the real release.
    if (event->type() == QEvent::KeyPress) {
        pressed_ = true;
        Refresh();
    } else if (!key->isAutoRepeat() && pressed_) {
        pressed_ = false;
        Refresh();
        OnClick();
    }
}

bool QtPushButton::HandleEvent(QWidget* target, QEvent* event) {
    QWidget* window = NativeWindow();
    if (target != window || window == nullptr) {
        return QtControl::HandleEvent(target, event);
    }
    switch (event->type()) {
        case QEvent::Paint:
            // A paint that is held back is still reported as handled, so the base does not see it.
            if (!PaintHeldBack()) {
                Draw(window);
            }
            return true;
        case QEvent::Enter:
        case QEvent::Leave:
            // Hover is recorded for every button, but only a flat one is repainted for it.
            hover_ = event->type() == QEvent::Enter ? 1 : -1;
            if (IsFlat()) {
                Refresh();
            }
            return false;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            Refresh();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            if (HandleMouse(event)) {
                return true;
            }
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // The key goes on to the base handler as well, whether or not it was Space.
            HandleKey(window, event);
            break;
        default:
            break;
    }
    return QtControl::HandleEvent(target, event);
}

// QtFramePanel

QtFramePanel::Pixels QtFramePanel::ToPixels(const int32_t rect[4], int32_t unit) {
    // Works on a copy, so the caller's rectangle stays as it was; position and size are converted
    // as two pairs.
    Pixels pixels{rect[0], rect[1], rect[2], rect[3]};
    MetricToPixels(&pixels.x, &pixels.y, unit);
    MetricToPixels(&pixels.w, &pixels.h, unit);
    return pixels;
}

QtFramePanel::QtFramePanel(const Pixels& pixels, int32_t align, int32_t edgeKind, bool visible)
    : QtPanel(pixels.x, pixels.y, pixels.w, pixels.h, align, visible) {
    // Both public constructors end here with pixels, so the edge kind is stored in one place.
    StoreEdgeKind(edgeKind);
}

QtFramePanel::QtFramePanel(const int32_t rect[4], int32_t align, int32_t edgeKind, bool visible,
                           int32_t unit)
    : QtFramePanel(ToPixels(rect, unit), align, edgeKind, visible) {}

QtFramePanel::QtFramePanel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t align,
                           int32_t edgeKind, bool visible)
    : QtFramePanel(Pixels{x, y, w, h}, align, edgeKind, visible) {}

QtFramePanel::~QtFramePanel() {
    destroying_ = true;
    SuppressEvents();
}

bool QtFramePanel::OnPaint(Painter* painter, const Rect* whole, const Rect*, Rect* measure) {
    // Unlike the button, the panel draws at once with the given painter, so it needs both painter
    // and rectangle. The painting_ flag refuses a nested request during DrawFace.
    if (measure != nullptr || painting_ || destroying_ || painter == nullptr || whole == nullptr) {
        return false;
    }
    painting_ = true;
    DrawFace(*painter, *whole, PaletteColours());
    painting_ = false;
    return true;
}

bool QtFramePanel::GetClientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    // The base fills in the full client area and InsetByEdge then shrinks it in place; after a
    // failure no inset is applied.
    if (!QtWindow::GetClientRect(x, y, w, h)) {
        return false;
    }
    InsetByEdge(x, y, w, h);
    return true;
}

}  // namespace gui::qt
