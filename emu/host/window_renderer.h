// SPDX-License-Identifier: GPL-2.0-or-later
// A renderer that presents into a window of the host: it attaches to the screen view, follows
// its client area, places the picture in it (scaled to fit keeping its aspect, or magnified by
// whole multiples) and fills the rest with the border colour. The window system's share is a
// handful of hooks (is the window still there, its client area, the output, the drawing);
// everything else lives here, on the renderer base's locks (the frame lock before the output
// lock).
//
// Threads: AttachWindow, Present and the layout run on the GUI thread; Resize and CommitFrame on
// the emulation thread; Reset on either. A Reset off the GUI thread touches no window: it frees
// the frame and leaves the check of the output to the next AttachWindow or Present.
#pragma once

#include <atomic>
#include <cstdint>

#include "emu/host/video_renderer.h"

namespace emu {

// A rectangle of window pixels; right and bottom lie just outside it.
struct OutputRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const OutputRect&) const = default;
};

// Where a frame is shown in a client area, and the factors that turn a movement in window
// pixels into one in picture pixels.
struct WindowLayout {
    OutputRect destination;
    double scaleX = 1.0;
    double scaleY = 1.0;
};

// Lays a frame of w x h pixels, to be shown at the width-to-height ratio aspect (0 or less: its
// own pixel proportions), into client. Mode 1 magnifies by whole multiples when the frame fits;
// otherwise the picture fills as much of the client area as its aspect allows, centred.
WindowLayout ComputeWindowLayout(const OutputRect& client, int32_t w, int32_t h, float aspect,
                                 int32_t mode);

// The parts of client left uncovered by destination: the left, top, right and bottom bands, in
// this order and only those that are not empty. Answers how many were written.
int BorderBands(const OutputRect& client, const OutputRect& destination, OutputRect bands[4]);

class WindowRenderer : public VideoRenderer {
public:
    WindowRenderer() = default;
    ~WindowRenderer() override;

    // Border colour back to black and an empty frame; the output is dropped when its window is
    // gone (on the GUI thread; from another thread at the next AttachWindow or Present).
    void Reset() override;
    // Publishes the commit; the window renderers always draw whole frames, so the changed lines
    // are cleared again.
    void CommitFrame(bool full, float aspect) override;
    // A fresh frame of the new size; false without a window, for a negative size or when the
    // frame cannot be allocated.
    bool Resize(int32_t newWidth, int32_t newHeight, bool fitToOutput) override;
    bool MapPoint(int32_t x, int32_t y, double* fx, double* fy) override;
    bool GetOutputRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) override;
    bool AttachWindow(const int64_t* handle) override;
    // Draws the frame when something changed (or when forced); false when nothing was drawn.
    bool Present(bool force) override;
    void RequestLayout() override;
    void SetAspectMode(int32_t mode) override;

    int64_t Window() const { return window_; }
    const OutputRect& ClientRect() const { return client_; }
    const OutputRect& Destination() const { return destination_; }
    bool FitsToOutput() const { return fitToOutput_; }

protected:
    // Shows the frame at its layout (computed here when stale) with the border bands around it;
    // with only the frame lock held.
    virtual bool DrawFrame();
    // checkClient reads the client area again (false when it cannot be read; a new size makes
    // the layout stale); reallocate makes a fresh frame of the current size (false when memory
    // is short).
    virtual bool UpdateLayout(bool checkClient, bool reallocate);
    // Lays the frame out in the client area (takes the output lock).
    virtual void ComputeLayout();

    // ---- The window system ----
    // The attached window still exists.
    virtual bool IsWindowAlive() const = 0;
    virtual bool ReadClientRect(OutputRect* rect) const = 0;
    // The output made by InitOutput exists.
    virtual bool HasOutput() const = 0;
    // Hands the frame, its destination and the border colour to the output to be shown.
    virtual bool ShowFrame() = 0;
    // The calling thread may use the window system (the GUI thread).
    virtual bool OnWindowThread() const;

    // Run first by the destructor of each concrete renderer: marks the renderer destroying and
    // releases its output and frame under both locks. Later calls do nothing more.
    void Teardown();

    // The window handle; read without a lock by Resize on the emulation thread.
    std::atomic<int64_t> window_ = 0;
    OutputRect client_;
    bool fitToOutput_ = false;
    // The whole output is to be cleared with the border colour before the next drawing.
    std::atomic<bool> clearOutput_ = false;
    // Read by MapPoint on the emulation thread.
    std::atomic<double> scaleX_ = 1.0;
    std::atomic<double> scaleY_ = 1.0;
    std::atomic<bool> layoutDirty_ = true;
    OutputRect destination_;
    float layoutAspect_ = 0.0f;

private:
    // The client area reads another size than the layout was made for (false when it cannot be
    // read).
    bool ClientSizeChanged() const;
    // The output step of Reset: drops the output when the window or the output is gone.
    void DropDeadOutput();

    // A Reset off the GUI thread left the output step to the GUI thread.
    std::atomic<bool> outputCheckPending_ = false;
};

}  // namespace emu
