// SPDX-License-Identifier: GPL-2.0-or-later
// The docking layout of a window's children. Each child is placed by its alignment against an
// edge of the free client area (L, T)-(R, B), which shrinks by what the child takes, or centred,
// or filling what is left. Sizes come from the children's own bounds and design rectangles:
//
//   align  placement (x, y, width, height)          uses up
//    0     its own bounds again (first placement)   nothing
//    1     (L, T, w, H)                             left
//    2     (R - w, T, w, H)                         right
//    3     (L, T, W, h)                             top
//    4     (L, B - h, W, h)                         bottom
//    5     centred in the client area (first only)  nothing
//    6     (L, T, W, H) after all others            right and bottom
//    7/8   left / right edge, centred vertically    left / right
//    9/10  top / bottom edge, centred horizontally  top / bottom
//   11-14  the corners top left, top right,         left, right,
//          bottom left, bottom right                left, right
//   15     (L, T, width of its own choosing, H)     left
//
// When the children do not fit, later passes hide the children of hide priority 1, then 2, 3
// and 4, and narrow the children of alignment 15 that can measure themselves. A run places the
// children at most eight times.
#include <algorithm>
#include <vector>

#include "gui/widget_base.h"

namespace gui {

struct WindowBase::LayoutRun {
    WindowBase& window;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    Painter* painter = nullptr;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t freeWidth = 0;
    int32_t freeHeight = 0;
    int32_t overflow = 0;
    bool measured = false;
    bool priorityOccurs[5] = {false, false, false, false, false};

    bool Fits() const { return right >= left && bottom >= top; }
    bool HasLateHidePriorities() const { return priorityOccurs[3] || priorityOccurs[4]; }

    // Places the child and reads back what it really took.
    static void Place(Control* child, int32_t x, int32_t y, int32_t w, int32_t h, int32_t& newW,
                      int32_t& newH) {
        child->SetBounds(x, y, w, h, kUnitPixels);
        int32_t bx = 0;
        int32_t by = 0;
        child->GetBounds(bx, by, newW, newH);
    }

    void TakeLeft(int32_t w) {
        left += w;
        freeWidth = std::max(freeWidth - w, 0);
    }
    void TakeRight(int32_t w) {
        right -= w;
        freeWidth = std::max(freeWidth - w, 0);
    }
    void TakeTop(int32_t h) {
        top += h;
        freeHeight = std::max(freeHeight - h, 0);
    }
    void TakeBottom(int32_t h) {
        bottom -= h;
        freeHeight = std::max(freeHeight - h, 0);
    }

    // Alignment 15: the width of the design rectangle, or what the child measures, at least the
    // design x.
    void PlaceMeasuring(Control* child, int32_t pass, int32_t w) {
        const DesignRect& design = child->Design();
        int32_t width = pass == -1 ? design.width : w;
        if ((pass == -1 || overflow > 0) && painter != nullptr) {
            Rect zero;
            Rect measure;
            if (child->OnPaint(painter, &zero, &zero, &measure)) {
                if (pass == -1) {
                    width = std::max(design.width, measure.x1);
                } else if (pass <= 3) {
                    width = measure.x1;
                } else {
                    width = measure.x0;
                }
                measured = true;
            }
        }
        width = std::max(width, design.x);
        int32_t newW = 0;
        int32_t newH = 0;
        Place(child, left, top, width, freeHeight, newW, newH);
        overflow += newW - w;
        TakeLeft(newW);
    }

    void PlaceChild(Control* child, int32_t pass, std::vector<Control*>& fills) {
        const int32_t align = child->GetAlign();
        const int32_t priority = child->GetHidePriority();
        if (pass == -1 && priority != 0 && !AlignmentIgnoresHidePriority(align)) {
            child->Show(true);
            if (priority > 0 && priority <= 4) {
                priorityOccurs[priority] = true;
            }
        }
        if (!child->IsVisible(false)) {
            return;
        }
        auto [x, y, w, h] = BoundsOf(*child);
        int32_t newW = 0;
        int32_t newH = 0;
        switch (align) {
            case 0:
                if (pass == -1) {
                    child->ApplyBounds();
                }
                break;
            case 1:
                Place(child, left, top, w, freeHeight, newW, newH);
                TakeLeft(newW);
                break;
            case 2:
                Place(child, right - w, top, w, freeHeight, newW, newH);
                TakeRight(newW);
                break;
            case 3:
                Place(child, left, top, freeWidth, h, newW, newH);
                TakeTop(newH);
                break;
            case 4:
                Place(child, left, bottom - h, freeWidth, h, newW, newH);
                TakeBottom(newH);
                break;
            case 5:
                if (pass == -1) {
                    child->SetBounds((clientWidth - w) / 2, (clientHeight - h) / 2, w, h,
                                     kUnitPixels);
                }
                break;
            case 6:
                fills.push_back(child);
                break;
            case 7:
                Place(child, left, top + (freeHeight - h) / 2, w, h, newW, newH);
                TakeLeft(newW);
                break;
            case 8:
                Place(child, right - w, top + (freeHeight - h) / 2, w, h, newW, newH);
                TakeRight(newW);
                break;
            case 9:
                Place(child, left + (freeWidth - w) / 2, top, w, h, newW, newH);
                TakeTop(newH);
                break;
            case 10:
                Place(child, left + (freeWidth - w) / 2, bottom - h, w, h, newW, newH);
                TakeBottom(newH);
                break;
            case 11:
                Place(child, left, top, w, h, newW, newH);
                TakeLeft(newW);
                break;
            case 12:
                Place(child, right - w, top, w, h, newW, newH);
                TakeRight(newW);
                break;
            case 13:
                Place(child, left, bottom - h, w, h, newW, newH);
                TakeLeft(newW);
                break;
            case 14:
                Place(child, right - w, bottom - h, w, h, newW, newH);
                TakeRight(newW);
                break;
            case 15:
                PlaceMeasuring(child, pass, w);
                break;
            default:  // not an alignment: the child stays where it is
                break;
        }
    }

    // One placement of every child; true when they fit.
    bool PlaceAll(int32_t pass) {
        left = 0;
        top = 0;
        freeWidth = clientWidth;
        freeHeight = clientHeight;
        right = clientWidth;
        bottom = clientHeight;
        std::vector<Control*> fills;
        for (int32_t i = 0; i < window.GetChildCount(); ++i) {
            if (Control* child = window.GetChild(i)) {
                PlaceChild(child, pass, fills);
            }
        }
        // Every fill child gets the same rectangle, and each uses it up.
        for (Control* fill : fills) {
            int32_t newW = 0;
            int32_t newH = 0;
            Place(fill, left, top, freeWidth, freeHeight, newW, newH);
            right -= newW;
            bottom -= newH;
        }
        return Fits();
    }

    // Hides the visible children of hide priority k that the layout may hide; whether any was.
    bool HidePriority(int32_t k) {
        bool hidden = false;
        for (int32_t i = 0; i < window.GetChildCount(); ++i) {
            Control* child = window.GetChild(i);
            if (child != nullptr && child->GetHidePriority() == k && child->IsVisible(false) &&
                !AlignmentIgnoresHidePriority(child->GetAlign())) {
                child->Show(false);
                hidden = true;
            }
        }
        return hidden;
    }

    // Runs the passes -1 to 7 until one ends the layout.
    void Run() {
        overflow = 0;
        if (PlaceAll(-1)) {
            return;
        }
        for (int32_t pass = 0; pass <= 7; ++pass) {
            switch (pass) {
                case 0:
                case 3:
                case 6:
                case 7: {
                    const int32_t k = pass == 0 ? 1 : pass == 3 ? 2 : pass == 6 ? 3 : 4;
                    if (priorityOccurs[k] && HidePriority(k)) {
                        overflow = 0;
                        if (PlaceAll(pass)) {
                            return;
                        }
                    }
                    break;
                }
                case 1:
                    break;
                case 2:
                case 4:
                case 5:
                    if (left > right && measured) {
                        overflow = left - right;
                        if (PlaceAll(pass)) {
                            return;
                        }
                    } else if (pass != 2 && !HasLateHidePriorities()) {
                        return;
                    }
                    break;
            }
        }
    }
};

void WindowBase::Layout() {
    if (destroying_ || layoutRunning_) {
        return;
    }
    layoutRunning_ = true;
    int32_t cx = 0;
    int32_t cy = 0;
    int32_t cw = 0;
    int32_t ch = 0;
    if (!GetClientRect(cx, cy, cw, ch)) {
        layoutRunning_ = false;
        return;
    }
    LayoutRun run{*this};
    run.clientWidth = cw;
    run.clientHeight = ch;
    int32_t ox = 0;
    int32_t oy = 0;
    run.painter = GetPainter(ox, oy);
    // The window and its children stay locked for the run, so nothing half-placed is painted.
    const std::vector<Control*> locked = children_;
    LockUpdates(true);
    for (Control* child : locked) {
        if (child != nullptr) {
            child->LockUpdates(true);
        }
    }
    run.Run();
    for (Control* child : locked) {
        if (child != nullptr) {
            child->LockUpdates(false);
        }
    }
    LockUpdates(false);
    layoutRunning_ = false;
}

}  // namespace gui
