// SPDX-License-Identifier: GPL-2.0-or-later
// Qt windows with children, top-level windows with a caption, child controls and panels. A
// control's window is a child of its parent window's client widget, placed at its bounds plus
// the parent's padding; a windowless control has no window of its own and is painted and
// hit-tested by its parent.
#pragma once

#include "gui/qt/qt_drawing.h"
#include "gui/qt/qt_painter.h"
#include "gui/qt/qt_widget.h"

namespace gui::qt {

class QtWindow : public virtual WindowBase, public virtual QtWidget {
public:
    QtWindow() = default;
    ~QtWindow() override;

    // Binds the window, then creates the children that are not created (a child that fails
    // makes the window destroy itself and fail) and lays them out.
    bool Create() override;
    // The children first.
    void Destroy() override;
    // The window's own painter with origin (0, 0); null without a window.
    Painter* GetPainter(int32_t& originX, int32_t& originY) override;
    // Less the padding.
    bool GetClientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override;
    // The layout first, then the handler.
    void OnMoved() override;
    void OnResized() override;
    // A windowless child under the point gets the event in its own coordinates.
    bool OnMouse(int32_t x, int32_t y, int32_t event) override;
    Font& GetFont() override { return font_; }
    // Shows the cursor of a windowless child under the pointer.
    bool HandleEvent(QWidget* target, QEvent* event) override;

protected:
    // What Create does once the window itself is bound: points the painter at it, creates the
    // children and lays them out.
    bool CreateContent();

private:
    void UpdateChildCursor(int32_t x, int32_t y);

    QtWindowPainter painter_;
    QtFont font_{nullptr};
};

class QtTopLevelWindow : public virtual TopLevelWindowBase, public QtWindow {
public:
    // Then the caption.
    bool Create() override;
    // Also the window's caption.
    void SetTitle(const common::WideString& title) override;
};

class QtControl : public virtual ControlBase, public virtual QtWidget {
public:
    QtControl() = default;
    // The rectangle in pixels becomes the design rectangle and the bounds.
    QtControl(int32_t x, int32_t y, int32_t w, int32_t h, int32_t align, bool visible);
    // The rectangle in the unit (see gui/units.h).
    QtControl(const int32_t rect[4], int32_t align, bool visible, int32_t unit);

    // Fails without a created parent. A windowless control only becomes created; a control
    // without a window of its own gets a plain child window of the parent's client widget.
    bool Create() override;
    bool SyncFromPlatform(bool position, bool size, bool visibility) override;
    // The handler, then the parent's layout (alignment other than 0).
    void OnMoved() override;
    void OnResized() override;
    // A windowless control repaints its part of the parent.
    void Invalidate(int32_t x, int32_t y, int32_t w, int32_t h) override;
    bool SetBounds(int32_t x, int32_t y, int32_t w, int32_t h, int32_t unit) override;
    // Then the parent's layout (alignment other than 0).
    void Show(bool visible) override;
    bool IsWindowless() const override { return ControlBase::IsWindowless(); }
    void OnParentEnabledChanged() override { Refresh(); }
    void SetEnabled(bool enabled) override;
    // Also the window's tooltip.
    void SetText(const common::WideString& text) override;
    QApplication* GetInstance() override;

protected:
    bool ReadWindowRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override;
    void MoveWindow(int32_t x, int32_t y, int32_t w, int32_t h) override;
    // The parent's client widget, where the control's window goes; null without a created parent.
    QWidget* ParentClient() const;
    // Where the parent's client area starts in that widget; (0, 0) without one.
    Point ParentOrigin() const;

private:
    void Init(int32_t x, int32_t y, int32_t w, int32_t h, int32_t align, bool visible);
    void UpdateToolTip();
    void LayOutParent();
};

class QtPanel : public virtual PanelBase, public QtWindow, public QtControl {
public:
    QtPanel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t align, bool visible)
        : QtControl(x, y, w, h, align, visible) {}

    // The control's creation, then the window's: painter, children, layout.
    bool Create() override;
    void Destroy() override { QtWindow::Destroy(); }
    void OnMoved() override;
    void OnResized() override;
    // The notice travels on to the panel's children.
    void OnParentEnabledChanged() override { RefreshChildren(); }
    void SetEnabled(bool enabled) override;
};

}  // namespace gui::qt
