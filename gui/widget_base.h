// SPDX-License-Identifier: GPL-2.0-or-later
// The platform-free part-implementations of the widget interfaces: each implements its interface
// as far as that needs no window system and keeps the state of its layer. A platform class
// derives from one of them and adds the window (gui/qt/); a test derives from them directly.
//
// Each part-implementation derives virtually from its interface and from the part-implementation
// of the layer below, so that its bodies dominate the ones beneath it and a panel (a control and a
// window at once) holds one WidgetBase.
#pragma once

#include <cstdint>
#include <vector>

#include "common/strings.h"
#include "common/thread.h"
#include "common/timer_list.h"
#include "gui/widget.h"

namespace gui {

class WidgetBase : public virtual Widget {
public:
    WidgetBase() = default;
    WidgetBase(const WidgetBase&) = delete;
    WidgetBase& operator=(const WidgetBase&) = delete;
    // Suppresses the events first, so that no handler runs from then on.
    ~WidgetBase() override;

    // Sets the created flag and, when the platform's geometry differs, applies the bounds and
    // visibility that were set before.
    bool Create() override;
    void Destroy() override;
    bool StoreGeometry(int32_t x, int32_t y, int32_t w, int32_t h, bool visible) override;
    // The parent's painter, with this widget's position added to the origin when the widget is
    // windowless (its parent paints it).
    Painter* GetPainter(int32_t& originX, int32_t& originY) override;
    void LockUpdates(bool lock) override;
    bool IsUpdateLocked() const override { return updateLocks_ != 0; }
    bool GetSavedBounds(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const override;
    void OnMoved() override;
    void OnResized() override;
    bool OnMouse(int32_t x, int32_t y, int32_t event) override;
    bool IsCreated() const override { return created_; }
    bool IsModal() const override { return false; }
    bool OnKey(int32_t key, bool pressed) override;
    void GetBounds(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const override;
    bool SetBounds(int32_t x, int32_t y, int32_t w, int32_t h, int32_t unit) override;
    void GetSizeLimits(int32_t& minW, int32_t& minH, int32_t& maxW, int32_t& maxH) const override;
    bool SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) override;
    bool IsVisible(bool recursive) const override;
    void Show(bool visible) override { visible_ = visible; }
    Widget* GetParent() const override { return nullptr; }
    TopLevelWindow* GetTopLevelWindow() override;
    FrameWindow* GetFrameWindow() override { return GetTopLevelWindowAsFrame(); }
    // The widget itself when it is visible and holds the point (made relative to it).
    Widget* HitTest(int32_t& x, int32_t& y) override;
    uintptr_t& Tag() override { return tag_; }
    uintptr_t& UserData() override { return userData_; }
    // Stores a colour that differs and repaints the widget.
    void SetBackgroundColour(const Colour& colour) override;
    bool GetBackgroundColour(Colour& out) const override;
    void SetEraseBackground(bool erase) override { eraseBackground_ = erase; }
    MovedHandlerFn& MovedHandler() override { return movedHandler_; }
    ResizedHandlerFn& ResizedHandler() override { return resizedHandler_; }
    KeyHandlerFn& KeyHandler() override { return keyHandler_; }
    MouseHandlerFn& MouseHandler() override { return mouseHandler_; }

    // SetBounds with the current size; true only when x or y really changed.
    bool Move(int32_t x, int32_t y);
    // SetBounds with the current position; true only when the size really changed.
    bool Resize(int32_t w, int32_t h);
    bool EraseBackground() const { return eraseBackground_; }
    bool EventsSuppressed() const { return eventsSuppressed_; }

protected:
    // Called first by the destructors of the layers above, so that no handler runs while they
    // take the widget apart.
    void SuppressEvents() { eventsSuppressed_ = true; }
    // Marks the widget created or not without touching a platform window.
    void SetCreatedFlag(bool created) { created_ = created; }
    // The frame window of GetTopLevelWindow, or null.
    FrameWindow* GetTopLevelWindowAsFrame();

private:
    uintptr_t tag_ = 0;
    uintptr_t userData_ = 0;
    bool created_ = false;
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    // No operation of the toolkit saves bounds; GetSavedBounds gives the current ones.
    int32_t minWidth_ = 0;
    int32_t minHeight_ = 0;
    int32_t maxWidth_ = 0;
    int32_t maxHeight_ = 0;
    bool visible_ = false;
    uint32_t updateLocks_ = 0;
    Colour background_;
    bool eraseBackground_ = true;
    bool eventsSuppressed_ = false;
    MovedHandlerFn movedHandler_ = nullptr;
    ResizedHandlerFn resizedHandler_ = nullptr;
    KeyHandlerFn keyHandler_ = nullptr;
    MouseHandlerFn mouseHandler_ = nullptr;
};

// A window's list of owned children, its padding and its layout.
class WindowBase : public virtual Window, public virtual WidgetBase {
public:
    WindowBase() = default;
    // Switches the layout off, destroys the created children, then deletes every child.
    ~WindowBase() override;

    // The topmost visible child under the point answers; without one the window itself.
    Widget* HitTest(int32_t& x, int32_t& y) override;
    // Appends the control and creates it when the window is created. False for null, for the
    // window itself, for a control of another window and when creating the child fails (the
    // child is then taken out again, not deleted). A child of this window is only created again.
    bool AddChild(Control* child) override;
    // Destroys the child and gives it up; false for null or a control that is no child.
    bool RemoveChild(Control* child) override;
    bool DeleteChild(Control* child) override;
    void DeleteAllChildren() override;
    int32_t GetChildCount() const override { return static_cast<int32_t>(children_.size()); }
    Control* GetChild(int32_t index) const override;
    // Docks each child against an edge of the free client area by its alignment and hides
    // children by their hide priority when they do not fit (gui/layout.cpp).
    void Layout() override;
    Control* ChildAt(int32_t x, int32_t y) override;
    void SetPadding(const int32_t padding[4]) override;
    void NotifyParent() override;

    // Left, top, right, bottom.
    void GetPadding(int32_t padding[4]) const;
    bool IsDestroying() const { return destroying_; }

private:
    struct LayoutRun;

    std::vector<Control*> children_;
    bool layoutRunning_ = false;
    bool destroying_ = false;
    int32_t padding_[4] = {0, 0, 0, 0};
};

class TopLevelWindowBase : public virtual TopLevelWindow, public virtual WindowBase {
public:
    TopLevelWindowBase() = default;
    ~TopLevelWindowBase() override;

    TopLevelWindow* GetTopLevelWindow() override { return this; }
    // The parent's frame window; a top-level window has no parent, so null.
    FrameWindow* GetFrameWindow() override;
    common::WideString GetTitle() const override { return title_; }
    void SetTitle(const common::WideString& title) override { title_ = title; }
    MenuBar* GetMenuBar() const override { return menuBar_; }
    // The same bar again: true. Refused while created; otherwise the old bar is deleted.
    bool SetMenuBar(MenuBar* bar) override;

private:
    MenuBar* menuBar_ = nullptr;
    common::WideString title_;
};

// A frame window's timers: entries of a TimerList that the platform polls on the GUI thread
// through PollTimers while the window is created, whenever the next entry falls due.
class FrameWindowBase : public virtual FrameWindow, public virtual TopLevelWindowBase {
public:
    FrameWindowBase() = default;
    ~FrameWindowBase() override;

    FrameWindow* GetFrameWindow() override { return this; }
    // A period outside 1 to 1000 ms gives 0. The rate is 1000 / period Hz rounded. On a created
    // window the platform's timers are started; before that Create starts them. The timer list
    // is taken under its recursive lock, so a timer callback may add timers of its own window.
    uint64_t AddTimer(uint32_t periodMs, FrameTimerFn callback, uintptr_t context) override;
    void RemoveTimer(uint64_t timer) override;
    // Starts the platform's polling when the list has entries (rebase: the list's clock is
    // re-based first); true when nothing is to be started or the polling runs.
    virtual bool StartTimer(bool rebase) = 0;

    // Fires the due timers and answers the milliseconds until the next one falls due (at least
    // 1; TimerList::kNoWait without entries). A call while a poll of this window runs further up
    // the stack fires nothing and answers 1.
    uint32_t PollTimers();
    bool HasTimers() const;
    // The ShowState that the platform applies when it creates and first shows the window.
    int32_t ShowState() const { return showState_; }
    void SetShowState(int32_t state) { showState_ = state; }

protected:
    common::TimerList& Timers() { return timers_; }
    common::RecursiveLock& TimerLock() { return timerLock_; }

private:
    static bool Trampoline(uintptr_t window, uintptr_t callback, uintptr_t context,
                           uint64_t* fireCount);

    common::TimerList timers_;
    mutable common::RecursiveLock timerLock_;
    bool polling_ = false;
    int32_t showState_ = 0;
};

class ControlBase : public virtual Control, public virtual WidgetBase {
public:
    // A virtual base is built by the most-derived class: platform classes that take an
    // alignment store it with StoreAlign.
    explicit ControlBase(int32_t align = 0) : align_(align) {}
    ~ControlBase() override;

    Widget* GetParent() const override;
    void SetParent(Window* parent) override;
    void OnParentEnabledChanged() override {}
    // Sets the current bounds again (no operation saves bounds).
    void ApplyBounds() override;
    int32_t GetAlign() const override { return align_; }
    // Alignments 0, 5 and 6 reset the hide priority; the parent lays out again.
    void SetAlign(int32_t align) override;
    int32_t GetHidePriority() const override { return hidePriority_; }
    // Ignored for a priority above 0 on alignments 0, 5 and 6.
    void SetHidePriority(int32_t priority) override;
    bool IsEnabled(bool recursive) const override;
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    common::WideString& GetText() override { return text_; }
    void SetText(const common::WideString& text) override { text_ = text; }
    bool IsWindowless() const override { return windowless_; }

    Window* ParentWindow() const { return parent_; }

protected:
    // Sets the alignment without a layout (for constructors).
    void StoreAlign(int32_t align) { align_ = align; }
    void SetWindowless(bool windowless) { windowless_ = windowless; }
    void SetDesign(int32_t x, int32_t y, int32_t w, int32_t h) { design_ = {x, y, w, h}; }

private:
    Window* parent_ = nullptr;
    int32_t align_ = 0;
    int32_t hidePriority_ = 0;
    bool enabled_ = true;
    common::WideString text_;
    bool windowless_ = false;
};

class PanelBase : public virtual Panel, public virtual ControlBase, public virtual WindowBase {};

// Alignments for which the layout never hides a control.
bool AlignmentIgnoresHidePriority(int32_t align);

}  // namespace gui
