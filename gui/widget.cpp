// SPDX-License-Identifier: GPL-2.0-or-later
// The bodies that the widget interfaces give themselves: synchronous painting of a control, a
// window and a panel, the inherited font and the enabled-state notice to children.
#include "gui/widget.h"

#include <algorithm>

#include "gui/drawing.h"
#include "gui/painter.h"

namespace gui {
namespace {

// The painter's clip before a paint, to be put back afterwards.
struct SavedClip {
    explicit SavedClip(Painter* painter) : painter_(painter) {
        had_ = painter != nullptr && painter->GetClipRect(clip_);
    }
    ~SavedClip() {
        if (had_) {
            painter_->SetClipRect(clip_);
        }
    }
    SavedClip(const SavedClip&) = delete;
    SavedClip& operator=(const SavedClip&) = delete;

    bool had() const { return had_; }
    const Rect& clip() const { return clip_; }

private:
    Painter* painter_;
    Rect clip_;
    bool had_ = false;
};

// Clips the area (x, y, w, h) of a widget, negative sizes standing for the whole widget, to the
// widget's size; false when nothing is left.
bool ClipArea(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    if (w < 0) {
        w = width;
    }
    if (h < 0) {
        h = height;
    }
    if (x >= width || y >= height) {
        return false;
    }
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min(w, width - x);
    h = std::min(h, height - y);
    return w > 0 && h > 0;
}

// Paints the widget's own content: one Begin ... End bracket with the clip narrowed to the
// widget. whole and dirty are in the painter's coordinates.
bool PaintOwnContent(Widget& widget, Painter* painter, const Rect& whole, const Rect& dirty) {
    if (!painter->Begin()) {
        return false;
    }
    bool painted = false;
    {
        SavedClip saved(painter);
        Rect clip = whole;
        if (saved.had() && whole.Overlaps(saved.clip())) {
            clip = whole.Intersected(saved.clip());
        }
        painter->SetClipRect(clip);
        painted = widget.OnPaint(painter, &whole, &dirty, nullptr);
    }
    painter->End();
    return painted;
}

// Redraw of a window or a panel: its own content when there is a painter, then every visible
// child that overlaps the area, with the area expressed relative to the child.
bool RedrawWindow(Window& window, int32_t x, int32_t y, int32_t w, int32_t h, Rect* painted) {
    if (!window.IsVisible(false)) {
        return false;
    }
    auto [bx, by, width, height] = BoundsOf(window);
    if (!ClipArea(width, height, x, y, w, h)) {
        return false;
    }
    int32_t ox = 0;
    int32_t oy = 0;
    Painter* painter = window.GetPainter(ox, oy);
    const Rect whole{ox, oy, ox + width - 1, oy + height - 1};
    const Rect dirty{ox + x, oy + y, ox + x + w - 1, oy + y + h - 1};
    SavedClip saved(painter);
    bool result = painter != nullptr && PaintOwnContent(window, painter, whole, dirty);
    bool haveOut = result;
    if (result && painted != nullptr) {
        *painted = dirty;
    }
    const int32_t count = window.GetChildCount();
    if (count == 0) {
        return result;
    }
    int32_t cx = 0;
    int32_t cy = 0;
    int32_t cw = width;
    int32_t ch = height;
    if (!window.GetClientRect(cx, cy, cw, ch)) {
        cx = 0;
        cy = 0;
        cw = width;
        ch = height;
    }
    Rect current;
    if (painter != nullptr && painter->GetClipRect(current)) {
        const Rect client{ox + cx, oy + cy, ox + cx + cw - 1, oy + cy + ch - 1};
        painter->SetClipRect(client.Overlaps(current) ? client.Intersected(current) : client);
    }
    const Rect area{x, y, x + w - 1, y + h - 1};
    for (int32_t i = 0; i < count; ++i) {
        Control* child = window.GetChild(i);
        int32_t childX = 0;
        int32_t childY = 0;
        int32_t childW = 0;
        int32_t childH = 0;
        if (child == nullptr || !child->IsVisible(false)) {
            continue;
        }
        child->GetBounds(childX, childY, childW, childH);
        if (childW <= 0 || childH <= 0) {
            continue;
        }
        const Rect inWindow{childX + cx, childY + cy, childX + cx + childW - 1,
                            childY + cy + childH - 1};
        if (!inWindow.Overlaps(area)) {
            continue;
        }
        const Rect overlap = inWindow.Intersected(area);
        Rect childPainted;
        if (child->Redraw(overlap.x0 - inWindow.x0, overlap.y0 - inWindow.y0,
                          overlap.x1 - overlap.x0 + 1, overlap.y1 - overlap.y0 + 1,
                          &childPainted)) {
            result = true;
            if (painted != nullptr) {
                *painted = haveOut ? painted->United(childPainted) : childPainted;
            }
            haveOut = true;
        }
    }
    return result;
}

}  // namespace

Point ClientOrigin(Widget& widget) {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    if (!widget.GetClientRect(x, y, w, h)) {
        return {};
    }
    return {x, y};
}

bool Control::Redraw(int32_t x, int32_t y, int32_t w, int32_t h, Rect* painted) {
    if (!IsVisible(false) || IsUpdateLocked()) {
        return false;
    }
    auto [bx, by, width, height] = BoundsOf(*this);
    if (!ClipArea(width, height, x, y, w, h)) {
        return false;
    }
    int32_t ox = 0;
    int32_t oy = 0;
    Painter* painter = GetPainter(ox, oy);
    if (painter == nullptr) {
        return false;
    }
    const Rect whole{ox, oy, ox + width - 1, oy + height - 1};
    const Rect dirty{ox + x, oy + y, ox + x + w - 1, oy + y + h - 1};
    const bool result = PaintOwnContent(*this, painter, whole, dirty);
    if (result && painted != nullptr) {
        *painted = dirty;
    }
    return result;
}

Font* Control::GetInheritedFont() {
    const Widget* top = GetTopLevelWindow();
    for (Window* window = dynamic_cast<Window*>(GetParent()); window != nullptr;
         window = dynamic_cast<Window*>(window->GetParent())) {
        Font& font = window->GetFont();
        if (!font.IsDefault()) {
            return &font;
        }
        if (static_cast<const Widget*>(window) == top) {
            break;
        }
    }
    return nullptr;
}

bool Window::Redraw(int32_t x, int32_t y, int32_t w, int32_t h, Rect* painted) {
    return RedrawWindow(*this, x, y, w, h, painted);
}

void Window::RefreshChildren() {
    const int32_t count = GetChildCount();
    for (int32_t i = 0; i < count; ++i) {
        if (Control* child = GetChild(i)) {
            child->OnParentEnabledChanged();
        }
    }
}

bool Panel::Redraw(int32_t x, int32_t y, int32_t w, int32_t h, Rect* painted) {
    return RedrawWindow(*this, x, y, w, h, painted);
}

}  // namespace gui
