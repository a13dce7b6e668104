// SPDX-License-Identifier: GPL-2.0-or-later
// The push button and the framed panel on Qt. The button is a plain window that draws itself
// from its own state at each paint (pressed while a left press or a Space press on it lasts,
// focused, default) through a painter of its own; hover comes from the window's enter and leave
// events. A double click counts as a second press. A button that is not focusable never takes
// the keyboard focus. The framed panel paints its face and edge and keeps its children inside
// the edge.
#pragma once

#include <QMetaObject>

#include "gui/button.h"
#include "gui/qt/qt_window.h"

namespace gui::qt {

class QtPushButton : public PushButton, public QtControl {
public:
    // The rectangle (x, y, width, height) in the unit becomes the design rectangle.
    QtPushButton(const int32_t rect[4], const common::WideString& caption, int32_t command,
                 int32_t align, bool visible, int32_t unit);
    ~QtPushButton() override;

    // These repaint the button.
    void SetCaption(const common::WideString& text) override;
    // Also builds the transparency mask: the picture's top-left pixel is its transparent colour.
    void SetImage(common::Bitmap* image) override;
    void SetFocusable(bool focusable) override;
    void SetCommand(int32_t command) override;
    Font* GetFont() override;

    // Then the window: disabled when the button is, out of the focus chain when it is not
    // focusable.
    bool Create() override;
    // A repaint request: the window is repainted at once; the pixels come from its paint event.
    bool OnPaint(Painter* painter, const Rect* whole, const Rect* dirty, Rect* measure) override;
    bool HandleEvent(QWidget* target, QEvent* event) override;

    // The click callback when set; otherwise a command other than 0 ends the modal window the
    // button sits in (1 and 2 with themselves, 3 with the result field).
    virtual void OnClick();
    // The own font when it is not the default description, else the nearest window's; null.
    Font* GetEffectiveFont();

    bool IsPressed() const { return pressed_; }
    // 1 the mouse is over the button, -1 it left, 0 not known.
    int32_t Hover() const { return hover_; }
    const common::Bitmap1& Mask() const { return mask_; }

private:
    void Draw(QWidget* window);
    // The button Enter presses: the OK button of a modal window.
    bool IsDefaultButton();
    bool HandleMouse(QEvent* event);
    void HandleKey(QWidget* window, QEvent* event);
    void OnFocusChanged(QWidget* old, QWidget* now);

    bool destroying_ = false;
    bool repainting_ = false;
    bool pressed_ = false;
    int32_t hover_ = 0;
    common::Bitmap1 mask_;
    // Holds the button's own font.
    QtWindowPainter painter_;
    QMetaObject::Connection focusConnection_;
};

class QtFramePanel : public virtual FramePanelBase, public QtPanel {
public:
    // The rectangle in the unit; all four sides start with an edge.
    QtFramePanel(const int32_t rect[4], int32_t align, int32_t edgeKind, bool visible,
                 int32_t unit);
    // Pixels.
    QtFramePanel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t align, int32_t edgeKind,
                 bool visible);
    ~QtFramePanel() override;

    // The face in the button-face colour and the edge on the chosen sides.
    bool OnPaint(Painter* painter, const Rect* whole, const Rect* dirty, Rect* measure) override;
    // The panel's client area less its edge.
    bool GetClientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override;

private:
    struct Pixels {
        int32_t x, y, w, h;
    };
    static Pixels ToPixels(const int32_t rect[4], int32_t unit);
    QtFramePanel(const Pixels& pixels, int32_t align, int32_t edgeKind, bool visible);

    bool painting_ = false;
    bool destroying_ = false;
};

}  // namespace gui::qt
