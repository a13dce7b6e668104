// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/host/window_renderer.h"

#include <algorithm>
#include <cmath>

namespace emu {

namespace {

// The nearest integer, halves away from zero.
int32_t Nearest(double x) {
    // For example 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int32_t>(x >= 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5));
}

// The largest whole multiple k >= 1 near ratio with size x k within limit.
int32_t WholeMultiple(double ratio, int32_t size, int32_t limit) {
    // With ratio 1.56, size 640 and limit 1000 the nearest multiple is 2, but 1280 does not fit,
    // so the loop steps back to 1. The product is formed in 64 bits so that it cannot overflow.
    int32_t k = Nearest(ratio);
    // One step back is not always enough when the aspect asks for three times the height or
    // more: the picture would then overflow the client area.
    while (k > 1 && static_cast<int64_t>(size) * k > limit) {
        --k;
    }
    // A ratio below one half rounds to 0, which would make the picture vanish.
    return std::max(k, 1);
}

// The aspect-corrected size: the frame's pixels stretched to the ratio aspect. The ratio is an
// f32 divided in double precision, so 640 at 4/3 gives 479 (640 / 1.3333334 is just below 480).
// A ratio that gives no usable size leaves the frame's own proportions.
void AspectSize(int32_t w, int32_t h, float aspect, int32_t* wa, int32_t* ha) {
    *wa = w;
    *ha = h;
    // Written as a negation so that NaN is turned away as well as zero and negative ratios.
    if (!(aspect > 0.0f)) {
        return;
    }
    // The upper bound is tested before the conversion to int32_t, which is undefined for a double
    // out of range.
    constexpr double kLargest = 1 << 20;
    const double a = aspect;
    // A portrait frame keeps its height and gets a new width; any other keeps its width and gets a
    // new height. So 320 x 200 at 4/3 becomes 320 x 239.
    if (w < h) {
        const double stretched = std::trunc(h * a);
        if (stretched >= 1.0 && stretched <= kLargest) {
            *wa = static_cast<int32_t>(stretched);
        }
    } else {
        const double stretched = std::trunc(w / a);
        if (stretched >= 1.0 && stretched <= kLargest) {
            *ha = static_cast<int32_t>(stretched);
        }
    }
}

}  // namespace

WindowLayout ComputeWindowLayout(const OutputRect& client, int32_t w, int32_t h, float aspect,
                                 int32_t mode) {
    WindowLayout layout;
    layout.destination = client;
    const int32_t cw = client.Width();
    const int32_t ch = client.Height();
    // Without a frame or a client area the destination stays the whole client rectangle, and the
    // divisions below are not reached.
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) {
        return layout;
    }
    int32_t wa = 0;
    int32_t ha = 0;
    AspectSize(w, h, aspect, &wa, &ha);
    OutputRect& d = layout.destination;

    // A frame larger than the client area in either direction cannot be shown in whole multiples
    // and falls through to the fit layout, as do the other modes.
    if (mode == 1 && w <= cw && h <= ch) {
        // Whole multiples: the aspect rounded to whole multiples of the frame, then the largest
        // whole magnification that fits.
        int32_t baseW = w;
        int32_t baseH = h;
        // A 640 x 200 frame at 4/3 has a corrected height of 479; 479 / 200 is nearest to 2, so
        // the base is 640 x 400. Without an aspect the base is the frame itself.
        if (aspect > 0.0f) {
            baseW = w * WholeMultiple(static_cast<double>(wa) / w, w, cw);
            baseH = h * WholeMultiple(static_cast<double>(ha) / h, h, ch);
        }
        // The smaller magnification serves both directions. The base already fits, so the result
        // does too: 640 x 400 in a 1300 x 900 client gives 2 each way, a 1280 x 800 picture at
        // offset 10, 50.
        const int32_t s = std::min(WholeMultiple(static_cast<double>(cw) / baseW, baseW, cw),
                                   WholeMultiple(static_cast<double>(ch) / baseH, baseH, ch));
        const int32_t dw = baseW * s;
        const int32_t dh = baseH * s;
        d.left = client.left + (cw - dw) / 2;
        d.right = d.left + dw;
        d.top = client.top + (ch - dh) / 2;
        d.bottom = d.top + dh;
        // A window pixel is 1/s picture pixel, as in the fit layout below.
        layout.scaleX = 1.0 / s;
        layout.scaleY = 1.0 / s;
        return layout;
    }

    const double sx = static_cast<double>(cw) / wa;
    const double sy = static_cast<double>(ch) / ha;
    int32_t dw = cw;
    int32_t dh = ch;
    // The direction with the smaller scale fills the client and the other is centred. A 640 x 480
    // frame without an aspect in a 1000 x 600 client has scales 1.5625 and 1.25, so it is 800 wide
    // at offset 100.
    if (sx > sy) {
        dw = Nearest(sy * wa);
        d.left = client.left + (cw - dw) / 2;
        d.top = client.top;
    } else {
        dh = Nearest(sx * ha);
        d.left = client.left;
        d.top = client.top + (ch - dh) / 2;
    }
    d.right = d.left + dw;
    d.bottom = d.top + dh;
    // Picture pixels per window pixel, in the example 640 / 800 = 0.8. An extreme ratio can round
    // a side to 0, hence the test before dividing.
    layout.scaleX = dw != 0 ? static_cast<double>(wa) / dw : 1.0;
    layout.scaleY = dh != 0 ? static_cast<double>(ha) / dh : 1.0;
    return layout;
}

// Answers how many bands it filled, at most one per side, so the array needs room for four. The
// left and right bands run the full height and the upper and lower ones the full width, so
// neighbouring bands overlap in the corners.
int BorderBands(const OutputRect& client, const OutputRect& destination, OutputRect bands[4]) {
    const OutputRect& c = client;
    const OutputRect& d = destination;
    if (d.left <= c.left && d.top <= c.top && d.right >= c.right && d.bottom >= c.bottom) {
        return 0;
    }
    int count = 0;
    if (c.left < d.left) {
        bands[count++] = {c.left, c.top, d.left, c.bottom};
    }
    if (c.top < d.top) {
        bands[count++] = {c.left, c.top, c.right, d.top};
    }
    if (d.right < c.right) {
        bands[count++] = {d.right, c.top, c.right, c.bottom};
    }
    if (d.bottom < c.bottom) {
        bands[count++] = {c.left, d.bottom, c.right, c.bottom};
    }
    return count;
}

// ---- WindowRenderer -------------------------------------------------------------------------

WindowRenderer::~WindowRenderer() {
    Teardown();
}

// Takes both locks, so it waits for a commit or presentation that holds them, and sets destroying_
// so that later calls return early. When the destructor of this class runs it, virtual calls such
// as ReleaseOutput no longer reach a derived class.
void WindowRenderer::Teardown() {
    common::LockGuard frame(&frameLock_);
    common::LockGuard output(&outputLock_);
    destroying_ = true;
    ReleaseOutput();
    window_ = 0;
    AllocFrame(true);
}

bool WindowRenderer::OnWindowThread() const {
    return true;
}

void WindowRenderer::DropDeadOutput() {
    outputCheckPending_ = false;
    // The tests run in this order so that the window is not asked about when there is none.
    if (window_ == 0 || !IsWindowAlive() || !HasOutput()) {
        ReleaseOutput();
        window_ = 0;
    }
}

void WindowRenderer::Reset() {
    common::LockGuard frame(&frameLock_);
    common::LockGuard output(&outputLock_);
    if (destroying_) {
        return;
    }
    VideoRenderer::Reset();
    // The output is checked at once on the window's thread. Elsewhere the check is left to the
    // next AttachWindow or Present.
    if (OnWindowThread()) {
        DropDeadOutput();
    } else {
        outputCheckPending_ = true;
    }
    // Leaves no pixels and a size of 0; until the next Resize, DrawFrame fills the output with the
    // border colour.
    AllocFrame(true);
}

void WindowRenderer::CommitFrame(bool full, float aspect) {
    // Takes the output lock alone. Present holds the frame lock while it draws, so a commit need
    // not wait for the whole drawing.
    common::LockGuard output(&outputLock_);
    if (destroying_) {
        return;
    }
    VideoRenderer::CommitFrame(full, aspect);
    // The base has already turned the changed lines into changed_, so the marks are used up here
    // and the next commit counts from zero. The rendered bits are left for the current pass.
    if (changedLines_ != 0) {
        changedLines_ = 0;
        const int32_t count = LineCount();
        for (int32_t e = 0; e < count; ++e) {
            lineTable_[e] = static_cast<uint8_t>(lineTable_[e] & ~kLineChanged);
        }
    }
}

bool WindowRenderer::Resize(int32_t newWidth, int32_t newHeight, bool fitToOutput) {
    // An unchanged request succeeds without a new allocation, so the picture is kept.
    if (SizeEquals(newWidth, newHeight) && fitToOutput == fitToOutput_) {
        return true;
    }
    if (newWidth < 0 || newHeight < 0 || window_ == 0) {
        return false;
    }
    common::LockGuard frame(&frameLock_);
    common::LockGuard output(&outputLock_);
    if (destroying_) {
        return false;
    }
    changed_ = true;
    width = newWidth;
    height = newHeight;
    fitToOutput_ = fitToOutput;
    // Needs the new width and height set above, since it allocates from them. If that fails, the
    // line table is still reset, for the empty frame, and the callback still runs.
    const bool result = UpdateLayout(false, true);
    RendererBase::Resize(newWidth, newHeight, fitToOutput);
    // Both locks are still held while the callback runs.
    NotifyResized();
    return result;
}

bool WindowRenderer::MapPoint(int32_t x, int32_t y, double* fx, double* fy) {
    *fx = x * scaleX_.load();
    *fy = y * scaleY_.load();
    return true;
}

bool WindowRenderer::GetOutputRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    OutputRect rect;
    if (window_ == 0 || !ReadClientRect(&rect)) {
        return false;
    }
    *left = rect.left;
    *top = rect.top;
    *right = rect.right;
    *bottom = rect.bottom;
    return true;
}

bool WindowRenderer::AttachWindow(const int64_t* handle) {
    // The quick way out for a window that is already attached; it is not taken while a check of
    // the output is pending.
    if (handle != nullptr && *handle == window_ && !outputCheckPending_) {
        return true;
    }
    common::LockGuard frame(&frameLock_);
    common::LockGuard output(&outputLock_);
    if (outputCheckPending_ && !destroying_) {
        // This may set window_ to 0, so the handle is compared again below: a dead output is then
        // built anew for the same window.
        DropDeadOutput();
    }
    if (handle != nullptr && *handle == window_) {
        return true;
    }
    if (destroying_) {
        return false;
    }
    scaleX_ = 1.0;
    scaleY_ = 1.0;
    ReleaseOutput();
    window_ = 0;
    client_ = OutputRect{};
    if (handle == nullptr) {
        return true;
    }
    window_ = *handle;
    // The client rectangle is read before InitOutput, so client_ already has the window's size
    // when the output is made.
    if (!IsWindowAlive() || !ReadClientRect(&client_)) {
        window_ = 0;
        return false;
    }
    const bool result = InitOutput();
    if (result) {
        UpdateLayout(true, false);
    }
    clearOutput_ = true;
    return result;
}

bool WindowRenderer::Present(bool force) {
    // Held until the drawing is done, so that Resize and Reset cannot replace the pixels
    // meanwhile. The output lock is released before DrawFrame.
    common::LockGuard frame(&frameLock_);
    if (destroying_) {
        return false;
    }
    {
        common::LockGuard output(&outputLock_);
        if (outputCheckPending_) {
            DropDeadOutput();
        }
        // A client area of another size is laid out and drawn again even when no frame came
        // since: a paused machine commits none, and the window system need not ask the view
        // under the output to paint after a resize.
        if (!force && window_ != 0 && ClientSizeChanged()) {
            force = true;
        }
        // Clears changed_ when it answers true. The failures of layout and drawing below set it
        // again, so the picture is tried once more at the next call.
        if (!VideoRenderer::Present(force)) {
            return false;
        }
        if (window_ == 0 || !IsWindowAlive()) {
            ReleaseOutput();
            window_ = 0;
            return false;
        }
        if (!UpdateLayout(true, false)) {
            changed_ = true;
            return false;
        }
    }
    const bool drawn = DrawFrame();
    if (!drawn) {
        changed_ = true;
    }
    return drawn;
}

void WindowRenderer::RequestLayout() {
    clearOutput_ = true;
}

void WindowRenderer::SetAspectMode(int32_t mode) {
    if (mode != aspectMode_) {
        changed_ = true;
        // The aspect mode is an input of ComputeWindowLayout, so the stored layout no longer
        // holds.
        layoutDirty_ = true;
    }
    aspectMode_ = mode;
}

bool WindowRenderer::DrawFrame() {
    if (!HasOutput()) {
        return false;
    }
    // Without a frame there is nothing to lay out; the whole output takes the border colour.
    if (!pixels_) {
        const uint32_t border = borderColour_;
        ClearOutput(&border);
        return true;
    }
    {
        // The aspect is committed on the emulation thread under the output lock.
        common::LockGuard output(&outputLock_);
        // The layout is reused until the client area, the frame, the mode or the committed aspect
        // changes.
        if (layoutDirty_ || frameAspect_ != layoutAspect_) {
            ComputeLayout();
        }
    }
    return ShowFrame();
}

bool WindowRenderer::ClientSizeChanged() const {
    OutputRect rect;
    // A rectangle that cannot be read counts as unchanged, so it does not force a redraw.
    return ReadClientRect(&rect) && (rect.right != client_.right || rect.bottom != client_.bottom);
}

// The two steps are independent: Resize asks for the allocation alone, Present and AttachWindow
// for the client check alone. Both only mark the layout dirty; DrawFrame computes it.
bool WindowRenderer::UpdateLayout(bool checkClient, bool reallocate) {
    bool result = true;
    if (reallocate) {
        result = AllocFrame(false);
        layoutDirty_ = true;
    }
    if (checkClient) {
        OutputRect rect;
        if (!ReadClientRect(&rect)) {
            return false;
        }
        if (rect.right != client_.right || rect.bottom != client_.bottom) {
            layoutDirty_ = true;
            client_ = rect;
        }
    }
    return result;
}

void WindowRenderer::ComputeLayout() {
    // DrawFrame already holds this lock; taking it again works because it is recursive.
    common::LockGuard output(&outputLock_);
    layoutAspect_ = frameAspect_;
    layoutDirty_ = false;
    const WindowLayout layout =
        ComputeWindowLayout(client_, width, height, frameAspect_, aspectMode_);
    destination_ = layout.destination;
    // MapPoint reads the two scales without a lock.
    scaleX_ = layout.scaleX;
    scaleY_ = layout.scaleY;
}

}  // namespace emu
