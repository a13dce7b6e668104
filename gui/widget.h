// SPDX-License-Identifier: GPL-2.0-or-later
// The abstract interfaces of the window toolkit: every visual element is a Widget; a Control sits
// inside a Window, which holds controls and lays them out; a TopLevelWindow stands alone with a
// caption and a menu bar; a FrameWindow adds timers; a Panel is a control that is itself a window.
//
// The toolkit has three layers joined by virtual inheritance: these interfaces; the platform-free
// part-implementations of gui/widget_base.h (names ending in Base), which keep the state and the
// logic that needs no window system; and the platform classes of gui/qt/, each of which derives
// from one part-implementation and from the platform class of the layer below.
//
// Geometry is in pixels relative to the parent's client area, rectangles as (x, y, width,
// height); a Rect (gui/types.h) includes its last pixel. Refusals are reported by a false, null or
// -1 result; nothing is thrown. Every toolkit object lives on the GUI thread.
#pragma once

#include <cstdint>

#include "common/strings.h"
#include "gui/types.h"

namespace gui {

class Control;
class Cursor;
class Font;
class FrameWindow;
class MenuBar;
class Painter;
class TopLevelWindow;
class Widget;
class Window;

// Event handlers stored in a widget. The key handler receives program key codes (0 to 255, FFh
// for a key without a code); the mouse handler the codes of MouseEvent. Key and mouse handlers
// return whether they handled the event.
using MovedHandlerFn = void (*)(Widget* widget);
using ResizedHandlerFn = void (*)(Widget* widget);
using KeyHandlerFn = bool (*)(Widget* widget, int32_t key, bool pressed);
using MouseHandlerFn = bool (*)(Widget* widget, int32_t x, int32_t y, int32_t event);

// A frame-window timer callback: the frame window, the context given to AddTimer, the callback
// itself and the entry's firing count (see common::TimerList for the result and the count).
using FrameTimerFn = bool (*)(Widget* window, uintptr_t context, uintptr_t callback,
                              uint64_t* fireCount);

class Widget {
public:
    // Makes the widget created (the platform layer makes its window first).
    virtual bool Create() = 0;
    virtual void Destroy() = 0;
    // Paints the part (x, y, w, h) of the widget now, x and y relative to its bounds, a negative
    // w or h for the whole width or height; painted receives what was painted.
    virtual bool Redraw(int32_t x, int32_t y, int32_t w, int32_t h, Rect* painted) = 0;
    // Stores the five values without side effects; whether any differed.
    virtual bool StoreGeometry(int32_t x, int32_t y, int32_t w, int32_t h, bool visible) = 0;
    // Reads the real geometry and visibility of the platform's window and stores them.
    virtual bool SyncFromPlatform(bool position, bool size, bool visibility) = 0;
    // The painter that draws this widget and the widget's origin in that painter's coordinates.
    virtual Painter* GetPainter(int32_t& originX, int32_t& originY) = 0;
    virtual void LockUpdates(bool lock) = 0;
    virtual bool IsUpdateLocked() const = 0;
    virtual bool GetSavedBounds(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const = 0;
    virtual void OnMoved() = 0;
    virtual void OnResized() = 0;
    // Draws the widget's own content; with a measure rectangle it draws nothing and, when it can
    // measure itself, reports its compact width in x0 and its full width in x1 (true).
    virtual bool OnPaint(Painter* painter, const Rect* whole, const Rect* dirty, Rect* measure) = 0;
    virtual bool OnMouse(int32_t x, int32_t y, int32_t event) = 0;
    virtual ~Widget() = default;
    virtual bool IsCreated() const = 0;
    // A windowless control is painted and hit-tested by its parent window.
    virtual bool IsWindowless() const = 0;
    virtual bool IsModal() const = 0;
    // Repaints the widget; callers pass (0, 0, -1, -1) for the whole widget.
    virtual void Invalidate(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
    // Asks the window to close; false without a window.
    virtual bool Close() = 0;
    virtual bool OnKey(int32_t key, bool pressed) = 0;
    virtual void GetBounds(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const = 0;
    // The client rectangle in the widget's own coordinates.
    virtual bool GetClientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) = 0;
    // unit: kUnitPixels, kUnitMillimetres or kUnitTenthMillimetres. A negative width or height
    // keeps the current one. Whether anything changed.
    virtual bool SetBounds(int32_t x, int32_t y, int32_t w, int32_t h, int32_t unit) = 0;
    virtual void GetSizeLimits(int32_t& minW, int32_t& minH, int32_t& maxW,
                               int32_t& maxH) const = 0;
    // A maximum of 0 means no maximum. False when an argument was negative (taken as 0).
    virtual bool SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) = 0;
    // With recursive, every window up to the top-level window must be visible too.
    virtual bool IsVisible(bool recursive) const = 0;
    virtual void Show(bool visible) = 0;
    virtual Widget* GetParent() const = 0;
    virtual TopLevelWindow* GetTopLevelWindow() = 0;
    virtual FrameWindow* GetFrameWindow() = 0;
    // The deepest visible widget under the point, which is given in the parent's client
    // coordinates and comes back relative to the widget found.
    virtual Widget* HitTest(int32_t& x, int32_t& y) = 0;
    virtual void Refresh() { Invalidate(0, 0, -1, -1); }
    virtual uintptr_t& Tag() = 0;
    virtual uintptr_t& UserData() = 0;
    // The widget's cursor object, created on first use.
    virtual Cursor* GetCursor() = 0;
    virtual void SetBackgroundColour(const Colour& colour) = 0;
    // False, out untouched, while no colour is set.
    virtual bool GetBackgroundColour(Colour& out) const = 0;
    virtual void SetEraseBackground(bool erase) = 0;
    virtual MovedHandlerFn& MovedHandler() = 0;
    virtual ResizedHandlerFn& ResizedHandler() = 0;
    virtual KeyHandlerFn& KeyHandler() = 0;
    virtual MouseHandlerFn& MouseHandler() = 0;
};

// Where the widget's client area starts in its own coordinates; (0, 0) when it has none.
Point ClientOrigin(Widget& widget);

// A widget's position and size in its parent, as GetBounds gives them.
struct Bounds {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const Bounds&) const = default;
};

// The widget's bounds as one value: auto [x, y, w, h] = BoundsOf(widget). A template, so that
// GetBounds is called on the widget's own class: a constructor of a class between the widget
// and its virtual base Widget may ask for its bounds.
template <typename W>
Bounds BoundsOf(const W& widget) {
    Bounds b;
    widget.GetBounds(b.x, b.y, b.w, b.h);
    return b;
}

// The client rectangle of a widget without border or padding: (0, 0) and the bounds' size.
template <typename W>
bool WholeClientRect(const W& widget, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    const Bounds bounds = BoundsOf(widget);
    w = bounds.w;
    h = bounds.h;
    x = 0;
    y = 0;
    return true;
}

// The design rectangle that a control was constructed with, in pixels.
struct DesignRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class Control : public virtual Widget {
public:
    // Paints through the painter that GetPainter finds, clipped to the control.
    bool Redraw(int32_t x, int32_t y, int32_t w, int32_t h, Rect* painted) override;

    // Refused (nothing changes) while the control is created.
    virtual void SetParent(Window* parent) = 0;
    // Told when the enabled state of a window above the control changed.
    virtual void OnParentEnabledChanged() = 0;
    virtual bool HasNoWindow() const { return IsWindowless(); }
    // Sets the bounds again as they are.
    virtual void ApplyBounds() = 0;
    // The font of the nearest window up to the top-level window whose font is set, or null.
    virtual Font* GetInheritedFont();
    // Docking alignment, 0 to 15 (see WindowBase::Layout).
    virtual int32_t GetAlign() const = 0;
    virtual void SetAlign(int32_t align) = 0;
    // 0 never hidden by the layout, 1 to 4 hidden in that order when space runs out.
    virtual int32_t GetHidePriority() const = 0;
    virtual void SetHidePriority(int32_t priority) = 0;
    // With recursive, every panel up to the top-level window must be enabled too.
    virtual bool IsEnabled(bool recursive) const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual common::WideString& GetText() = 0;
    virtual void SetText(const common::WideString& text) = 0;

    const DesignRect& Design() const { return design_; }

protected:
    DesignRect design_;
};

class Window : public virtual Widget {
public:
    // Paints the window's own content, then its visible children over it. Without a painter
    // only the children are asked to paint.
    bool Redraw(int32_t x, int32_t y, int32_t w, int32_t h, Rect* painted) override;

    // Tells every child that the enabled state above it changed.
    virtual void RefreshChildren();
    // Takes ownership of the control (see WindowBase).
    virtual bool AddChild(Control* child) = 0;
    // Gives a child up without deleting it.
    virtual bool RemoveChild(Control* child) = 0;
    virtual bool DeleteChild(Control* child) = 0;
    virtual void DeleteAllChildren() = 0;
    virtual int32_t GetChildCount() const = 0;
    // Null outside 0 to GetChildCount() - 1.
    virtual Control* GetChild(int32_t index) const = 0;
    // Places the children by their alignment (see WindowBase::Layout).
    virtual void Layout() = 0;
    // The topmost visible child whose bounds hold the point, or null.
    virtual Control* ChildAt(int32_t x, int32_t y) = 0;
    virtual Font& GetFont() = 0;
    // Left, top, right and bottom, taken off the client rectangle.
    virtual void SetPadding(const int32_t padding[4]) = 0;
    virtual void NotifyParent() = 0;
};

class TopLevelWindow : public virtual Window {
public:
    // Called once by the frame window's creation; a derived window builds its content here.
    virtual bool OnCreate() = 0;
    virtual common::WideString GetTitle() const = 0;
    virtual void SetTitle(const common::WideString& title) = 0;
    virtual MenuBar* GetMenuBar() const = 0;
    // Takes ownership of the bar; refused while the window is created.
    virtual bool SetMenuBar(MenuBar* bar) = 0;
};

class FrameWindow : public virtual TopLevelWindow {
public:
    // Runs callback every periodMs milliseconds (1 to 1000) on the GUI thread; the handle of the
    // timer, or 0 when none was made.
    virtual uint64_t AddTimer(uint32_t periodMs, FrameTimerFn callback, uintptr_t context) = 0;
    // 0 does nothing.
    virtual void RemoveTimer(uint64_t timer) = 0;
};

class Panel : public virtual Control, public virtual Window {
public:
    // As a window's: its own content, then its children.
    bool Redraw(int32_t x, int32_t y, int32_t w, int32_t h, Rect* painted) override;
};

}  // namespace gui
