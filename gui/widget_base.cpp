// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/widget_base.h"

#include <algorithm>
#include <cmath>

#include "gui/menu.h"
#include "gui/units.h"

namespace gui {
namespace {

// The range is half-open: with x = 10 and w = 5 the values 10 to 14 are inside and 15 is not, so
// two widgets side by side never both claim a pixel. A width or height of 0 contains nothing.
bool Contains(int32_t x, int32_t y, int32_t w, int32_t h, int32_t px, int32_t py) {
    return px >= x && px < x + w && py >= y && py < y + h;
}

// The window above a widget, or null.
Window* ParentWindowOf(const Widget* widget) {
    return dynamic_cast<Window*>(widget->GetParent());
}

}  // namespace

// SetAlign and SetHidePriority both ask here, which keeps the rule that a control with one of
// these alignments has hide priority 0.
bool AlignmentIgnoresHidePriority(int32_t align) {
    return align == 0 || align == 5 || align == 6;
}

// WidgetBase

WidgetBase::~WidgetBase() {
    SuppressEvents();
}

bool WidgetBase::Create() {
    // Copies are taken before the sync, so the values set before creation can still be applied
    // after the fields have been overwritten with the platform's geometry.
    const int32_t x = x_;
    const int32_t y = y_;
    const int32_t w = width_;
    const int32_t h = height_;
    const bool visible = visible_;
    created_ = true;
    if (SyncFromPlatform(true, true, true)) {
        SetBounds(x, y, w, h, kUnitPixels);
        Show(visible);
    }
    return true;
}

void WidgetBase::Destroy() {
    created_ = false;
}

bool WidgetBase::StoreGeometry(int32_t x, int32_t y, int32_t w, int32_t h, bool visible) {
    // Compared before the fields are overwritten. Unlike SetBounds, this applies no size limits
    // and calls no handler; the caller learns of a change only from the result.
    const bool changed = x != x_ || y != y_ || w != width_ || h != height_ || visible != visible_;
    x_ = x;
    y_ = y;
    width_ = w;
    height_ = h;
    visible_ = visible;
    return changed;
}

Painter* WidgetBase::GetPainter(int32_t& originX, int32_t& originY) {
    Widget* parent = GetParent();
    if (parent == nullptr) {
        return nullptr;
    }
    // The call climbs the parents until one supplies a painter, and each windowless level adds its
    // offset on the way back. A windowless widget at (10, 20) in a parent whose client origin is
    // (2, 3) adds (12, 23). A widget that is not windowless leaves the origin as it is.
    Painter* painter = parent->GetPainter(originX, originY);
    if (painter == nullptr) {
        return nullptr;
    }
    if (IsWindowless()) {
        const Point client = ClientOrigin(*parent);
        originX += x_ + client.x;
        originY += y_ + client.y;
    }
    return painter;
}

void WidgetBase::LockUpdates(bool lock) {
    if (lock) {
        ++updateLocks_;
    } else if (updateLocks_ != 0) {
        --updateLocks_;
    }
}

bool WidgetBase::GetSavedBounds(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
    GetBounds(x, y, w, h);
    // False says that nothing was saved, yet the outputs are filled with the current bounds and
    // can be used.
    return false;
}

void WidgetBase::OnMoved() {
    if (movedHandler_ != nullptr && !eventsSuppressed_) {
        movedHandler_(this);
    }
}

void WidgetBase::OnResized() {
    if (resizedHandler_ != nullptr && !eventsSuppressed_) {
        resizedHandler_(this);
    }
}

bool WidgetBase::OnMouse(int32_t x, int32_t y, int32_t event) {
    if (mouseHandler_ == nullptr || eventsSuppressed_) {
        return false;
    }
    return mouseHandler_(this, x, y, event);
}

bool WidgetBase::OnKey(int32_t key, bool pressed) {
    if (keyHandler_ == nullptr || eventsSuppressed_) {
        return false;
    }
    return keyHandler_(this, key, pressed);
}

void WidgetBase::GetBounds(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
    x = x_;
    y = y_;
    w = width_;
    h = height_;
}

bool WidgetBase::SetBounds(int32_t x, int32_t y, int32_t w, int32_t h, int32_t unit) {
    MetricToPixels(&x, &y, unit);
    // A negative size means "keep", whatever the unit: it is not converted.
    int32_t size[2] = {w, h};
    // Negative sizes are replaced by 0 only for the conversion; size keeps the original sign,
    // which the loop further down tests for "keep".
    int32_t converted[2] = {std::max(w, 0), std::max(h, 0)};
    MetricToPixels(&converted[0], &converted[1], unit);
    for (int i = 0; i < 2; ++i) {
        if (size[i] >= 0) {
            size[i] = converted[i];
        }
    }
    const bool moved = x != x_ || y != y_;
    x_ = x;
    y_ = y;
    bool resized = false;
    const int32_t limits[2][2] = {{minWidth_, maxWidth_}, {minHeight_, maxHeight_}};
    int32_t* stored[2] = {&width_, &height_};
    for (int i = 0; i < 2; ++i) {
        if (size[i] < 0) {
            continue;
        }
        // The minimum is applied first and the maximum last; a maximum of 0 means no upper limit.
        // With limits 50 and 200, a request for 20 stores 50 and one for 300 stores 200; with
        // limits 50 and 0, 300 stays.
        int32_t value = std::max(size[i], limits[i][0]);
        if (limits[i][1] >= 1) {
            value = std::min(value, limits[i][1]);
        }
        // The limited value is compared, not the requested one: asking for 20 when the width
        // already sits at its minimum of 50 is no resize.
        resized = resized || value != *stored[i];
        *stored[i] = value;
    }
    // Handlers run only after position and size are both stored, so a moved handler already sees
    // the new size.
    if (moved) {
        OnMoved();
    }
    if (resized) {
        OnResized();
    }
    return moved || resized;
}

void WidgetBase::GetSizeLimits(int32_t& minW, int32_t& minH, int32_t& maxW, int32_t& maxH) const {
    minW = minWidth_;
    minH = minHeight_;
    maxW = maxWidth_;
    maxH = maxHeight_;
}

bool WidgetBase::SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) {
    // Negative limits make the answer false but are still stored, as 0.
    const bool valid = minW >= 0 && minH >= 0 && maxW >= 0 && maxH >= 0;
    minW = std::max(minW, 0);
    minH = std::max(minH, 0);
    maxW = std::max(maxW, 0);
    maxH = std::max(maxH, 0);
    // Limits given in the wrong order are exchanged: 300 and 200 become minimum 200 and maximum
    // 300. A maximum of 0 means unlimited and is not exchanged.
    if (maxW >= 1 && minW > maxW) {
        std::swap(minW, maxW);
    }
    if (maxH >= 1 && minH > maxH) {
        std::swap(minH, maxH);
    }
    minWidth_ = minW;
    minHeight_ = minH;
    maxWidth_ = maxW;
    maxHeight_ = maxH;
    // Repeats the limiting done in SetBounds, so that SetBounds is called only when the current
    // size breaks the new limits. The limits must be stored by then, because SetBounds reads them
    // from the fields.
    auto limited = [](int32_t value, int32_t low, int32_t high) {
        if (value < low && low > 0) {
            return low;
        }
        if (value > high && high > 0) {
            return high;
        }
        return value;
    };
    const int32_t w = limited(width_, minW, maxW);
    const int32_t h = limited(height_, minH, maxH);
    if (w != width_ || h != height_) {
        SetBounds(x_, y_, w, h, kUnitPixels);
    }
    return valid;
}

bool WidgetBase::IsVisible(bool recursive) const {
    Widget* window = GetParent();
    if (!visible_ || !recursive || window == nullptr) {
        return visible_;
    }
    const Widget* top = const_cast<WidgetBase*>(this)->GetTopLevelWindow();
    // Checks each ancestor's own flag up to and including the top-level window. Without a
    // top-level window the walk ends at the ancestor that has no parent.
    while (true) {
        if (!window->IsVisible(false)) {
            return false;
        }
        if (window == top) {
            return true;
        }
        window = window->GetParent();
        if (window == nullptr) {
            return true;
        }
    }
}

TopLevelWindow* WidgetBase::GetTopLevelWindow() {
    Widget* parent = GetParent();
    return parent != nullptr ? parent->GetTopLevelWindow() : nullptr;
}

FrameWindow* WidgetBase::GetTopLevelWindowAsFrame() {
    TopLevelWindow* top = GetTopLevelWindow();
    return top != nullptr ? top->GetFrameWindow() : nullptr;
}

Widget* WidgetBase::HitTest(int32_t& x, int32_t& y) {
    if (!IsVisible(false) || !Contains(x_, y_, width_, height_, x, y)) {
        return nullptr;
    }
    // The point is changed only on a hit; after a miss the caller can go on using its coordinates.
    x -= x_;
    y -= y_;
    return this;
}

void WidgetBase::SetBackgroundColour(const Colour& colour) {
    if (colour == background_) {
        return;
    }
    background_ = colour;
    Invalidate(0, 0, -1, -1);
}

bool WidgetBase::GetBackgroundColour(Colour& out) const {
    if (background_.isNull) {
        return false;
    }
    out = background_;
    return true;
}

bool WidgetBase::Move(int32_t x, int32_t y) {
    const int32_t oldX = x_;
    const int32_t oldY = y_;
    SetBounds(x, y, width_, height_, kUnitPixels);
    // The result of SetBounds cannot be used, since it is also true when the limits alter the
    // size.
    return x_ != oldX || y_ != oldY;
}

bool WidgetBase::Resize(int32_t w, int32_t h) {
    const int32_t oldW = width_;
    const int32_t oldH = height_;
    SetBounds(x_, y_, w, h, kUnitPixels);
    return width_ != oldW || height_ != oldH;
}

// WindowBase

WindowBase::~WindowBase() {
    SuppressEvents();
    destroying_ = true;
    // All created children are destroyed before the first is deleted. Destroying also clears the
    // created flag, without which ControlBase::SetParent would ignore the null parent below.
    for (Control* child : children_) {
        if (child->IsCreated()) {
            child->Destroy();
        }
    }
    while (!children_.empty()) {
        Control* child = children_.front();
        // Taken off the list before the delete, so the list never holds a pointer to a deleted
        // child.
        children_.erase(children_.begin());
        child->SetParent(nullptr);
        delete child;
    }
}

Widget* WindowBase::HitTest(int32_t& x, int32_t& y) {
    auto [bx, by, bw, bh] = BoundsOf(*this);
    if (!IsVisible(false) || !Contains(bx, by, bw, bh, x, y)) {
        return nullptr;
    }
    x -= bx;
    y -= by;
    if (children_.empty()) {
        return this;
    }
    // Child bounds count from the client origin. For a window at (100, 50) with client origin (4,
    // 20), the point (130, 90) becomes (30, 40) in the window and (26, 20) for the children; a
    // child at (20, 10) then answers with (6, 10). If no child is hit, x and y stay relative to
    // the window, not to its client area.
    const Point client = ClientOrigin(*this);
    const int32_t px = x - client.x;
    const int32_t py = y - client.y;
    if (Control* child = ChildAt(px, py)) {
        x = px;
        y = py;
        return child->HitTest(x, y);
    }
    return this;
}

bool WindowBase::AddChild(Control* child) {
    // Both pointers are converted to Widget* because a panel is a control and a window at once,
    // and its two parts may lie at different addresses.
    if (child == nullptr || static_cast<Widget*>(child) == static_cast<Widget*>(this)) {
        return false;
    }
    Widget* parent = child->GetParent();
    if (parent == static_cast<Widget*>(this)) {
        return IsCreated() ? child->Create() : true;
    }
    if (parent != nullptr) {
        return false;
    }
    // The last child is the topmost one for ChildAt. From here the window owns the control and
    // deletes it in its destructor.
    children_.push_back(child);
    // The parent must be set before Create, as ControlBase::SetParent does nothing on a created
    // control.
    child->SetParent(this);
    if (IsCreated() && !child->Create()) {
        RemoveChild(child);
        return false;
    }
    Layout();
    return true;
}

bool WindowBase::RemoveChild(Control* child) {
    const auto it = std::find(children_.begin(), children_.end(), child);
    if (child == nullptr || it == children_.end()) {
        return false;
    }
    children_.erase(it);
    // Destroy comes before SetParent, which a created control ignores. Afterwards the control
    // belongs to the caller.
    child->Destroy();
    child->SetParent(nullptr);
    Layout();
    return true;
}

bool WindowBase::DeleteChild(Control* child) {
    // A control that is not a child of this window is refused here and therefore not deleted.
    if (!RemoveChild(child)) {
        return false;
    }
    delete child;
    return true;
}

void WindowBase::DeleteAllChildren() {
    if (children_.empty()) {
        return;
    }
    std::vector<Control*> children;
    // The member list is emptied first, so code that runs while the children are taken apart finds
    // no half-deleted child. One layout at the end replaces one for each child.
    children.swap(children_);
    for (Control* child : children) {
        child->Destroy();
        child->SetParent(nullptr);
        delete child;
    }
    Layout();
}

Control* WindowBase::GetChild(int32_t index) const {
    if (index < 0 || index >= GetChildCount()) {
        return nullptr;
    }
    return children_[static_cast<size_t>(index)];
}

Control* WindowBase::ChildAt(int32_t x, int32_t y) {
    // Walks backwards so that the child added last wins where children overlap. Hidden children
    // let the point through, and only direct children are considered.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        Control* child = *it;
        auto [x0, y0, w, h] = BoundsOf(*child);
        if (child->IsVisible(false) && Contains(x0, y0, w, h, x, y)) {
            return child;
        }
    }
    return nullptr;
}

void WindowBase::SetPadding(const int32_t padding[4]) {
    // Equal padding returns early and saves a layout.
    if (std::equal(padding, padding + 4, padding_)) {
        return;
    }
    std::copy(padding, padding + 4, padding_);
    Layout();
}

void WindowBase::NotifyParent() {
    // The call passes from window to window and ends at the first one whose parent is null or not
    // a window.
    if (Window* parent = ParentWindowOf(this)) {
        parent->NotifyParent();
    }
}

void WindowBase::GetPadding(int32_t padding[4]) const {
    std::copy(padding_, padding_ + 4, padding);
}

// TopLevelWindowBase

TopLevelWindowBase::~TopLevelWindowBase() {
    SuppressEvents();
    delete menuBar_;
}

FrameWindow* TopLevelWindowBase::GetFrameWindow() {
    // Asks the parent instead of using the inherited version: that one calls GetFrameWindow on the
    // top-level window, which is this object, and would recurse without end.
    Widget* parent = GetParent();
    return parent != nullptr ? parent->GetFrameWindow() : nullptr;
}

bool TopLevelWindowBase::SetMenuBar(MenuBar* bar) {
    // This test comes first so that setting the same bar succeeds even on a created window, and so
    // that the bar is not deleted and then stored.
    if (bar == menuBar_) {
        return true;
    }
    if (IsCreated()) {
        // After a refusal the caller still owns the new bar; on success the window does and
        // deletes it in its destructor.
        return false;
    }
    delete menuBar_;
    menuBar_ = bar;
    return true;
}

// FrameWindowBase

FrameWindowBase::~FrameWindowBase() {
    SuppressEvents();
}

bool FrameWindowBase::Trampoline(uintptr_t window, uintptr_t callback, uintptr_t context,
                                 uint64_t* fireCount) {
    if (callback == 0) {
        return false;
    }
    // Undoes the casts made in AddTimer. The number must come from a FrameWindowBase pointer,
    // because with virtual bases a Widget pointer to the same object can hold another address.
    auto* frame = reinterpret_cast<FrameWindowBase*>(window);
    auto function = reinterpret_cast<FrameTimerFn>(callback);
    return function(static_cast<Widget*>(frame), context, callback, fireCount);
}

uint64_t FrameWindowBase::AddTimer(uint32_t periodMs, FrameTimerFn callback, uintptr_t context) {
    // One unsigned comparison checks both ends: 0 wraps to the largest value and is refused like
    // 1001, while 1 to 1000 pass.
    if (periodMs - 1 > 999) {
        return 0;
    }
    // Adding 0.5 before floor rounds to the nearest rate: 400 ms gives 2.5 and so 3 Hz, 600 ms
    // gives 1.67 and so 2 Hz.
    const int32_t rate = std::max(1, static_cast<int32_t>(std::floor(1000.0 / periodMs + 0.5)));
    // The lock is recursive: a callback of this window's own poll adds its timer at once; a
    // call from another thread waits until the poll is over.
    common::LockGuard guard(&timerLock_);
    common::TimerEntry* entry = timers_.Add(rate, &Trampoline, reinterpret_cast<uintptr_t>(this),
                                            reinterpret_cast<uintptr_t>(callback), context);
    if (entry == nullptr) {
        return 0;
    }
    if (IsCreated() && !StartTimer(false)) {
        return 0;
    }
    // The handle is the entry's address as a number, which RemoveTimer casts back; 0 stands for
    // failure.
    return reinterpret_cast<uint64_t>(entry);
}

void FrameWindowBase::RemoveTimer(uint64_t timer) {
    // Accepts the 0 of a failed AddTimer, so callers need not test for it.
    if (timer == 0) {
        return;
    }
    common::LockGuard guard(&timerLock_);
    timers_.Remove(reinterpret_cast<common::TimerEntry*>(timer));
}

uint32_t FrameWindowBase::PollTimers() {
    // The recursive lock does not stop the same thread from entering again, for instance when a
    // timer callback ends up polling; this flag does.
    if (polling_) {
        return 1;
    }
    polling_ = true;
    // A poll that cannot read the clock, or finds it unmoved or changed, reports no wait: the
    // list is looked at again a millisecond later.
    uint32_t waitMs = 0;
    {
        common::LockGuard guard(&timerLock_);
        timers_.Poll(&waitMs);
    }
    polling_ = false;
    return waitMs != 0 ? waitMs : 1;
}

bool FrameWindowBase::HasTimers() const {
    common::LockGuard guard(&timerLock_);
    return timers_.Head() != nullptr;
}

// ControlBase

ControlBase::~ControlBase() {
    SuppressEvents();
}

Widget* ControlBase::GetParent() const {
    return parent_;
}

void ControlBase::SetParent(Window* parent) {
    // A created control keeps its parent; it has to be destroyed before it can be moved to another
    // window.
    if (!IsCreated()) {
        parent_ = parent;
    }
}

void ControlBase::ApplyBounds() {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    if (GetSavedBounds(x, y, w, h)) {
        GetBounds(x, y, w, h);
    }
    // Both paths arrive here with the current bounds. Passing them through SetBounds applies the
    // size limits to geometry that StoreGeometry put in unchecked.
    SetBounds(x, y, w, h, kUnitPixels);
}

void ControlBase::SetAlign(int32_t align) {
    if (align == align_) {
        return;
    }
    align_ = align;
    // Done before the layout, which would otherwise run with a priority that this alignment does
    // not allow.
    if (AlignmentIgnoresHidePriority(align)) {
        hidePriority_ = 0;
    }
    if (parent_ != nullptr) {
        parent_->Layout();
    }
}

void ControlBase::SetHidePriority(int32_t priority) {
    // Priority 0 is accepted for every alignment; with alignment 5, a priority of 3 is ignored and
    // no layout runs.
    if (priority == hidePriority_ || (priority != 0 && AlignmentIgnoresHidePriority(align_))) {
        return;
    }
    hidePriority_ = priority;
    if (parent_ != nullptr) {
        parent_->Layout();
    }
}

bool ControlBase::IsEnabled(bool recursive) const {
    if (!enabled_ || !recursive || parent_ == nullptr) {
        return enabled_;
    }
    const Widget* top = const_cast<ControlBase*>(this)->GetTopLevelWindow();
    Window* window = parent_;
    while (true) {
        // The walk stops before testing the top-level window itself, unlike IsVisible, which
        // includes it.
        if (static_cast<Widget*>(window) == top) {
            return true;
        }
        // Only ancestors that are also controls, such as panels, have an enabled state; other
        // windows are passed over.
        if (auto* panel = dynamic_cast<Control*>(window);
            panel != nullptr && !panel->IsEnabled(false)) {
            return false;
        }
        Widget* up = window->GetParent();
        if (up == nullptr) {
            return true;
        }
        window = dynamic_cast<Window*>(up);
        if (window == nullptr) {
            return true;
        }
    }
}

}  // namespace gui
