// SPDX-License-Identifier: GPL-2.0-or-later
// The host picture of one running machine: a 32-bit frame that the emulated video adapter draws
// into on the emulation thread, the table of changed lines through which the adapter and the
// renderer agree on what was drawn, and the presentation contract that the window renderers
// fulfil on the GUI thread. VideoRenderer has no output of its own; NullRenderer shows nothing
// and never takes a frame size.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/bitmap.h"
#include "common/thread.h"

namespace emu {

class RendererBase : public common::FrameBuffer {
public:
    // Entries of the changed-line table; a frame line y uses entry y % kLineTableSize.
    static constexpr int32_t kLineTableSize = 2048;
    static constexpr uint8_t kLineRendered = 0x01;
    static constexpr uint8_t kLineChanged = 0x02;
    static constexpr uint32_t kOpaqueBlack = 0xFF000000u;

    // Asked after the frame size or layout of a window renderer changed.
    using ResizeCallback = bool (*)(void* context);
    // Asked at every commit; true marks every line changed.
    using CommitCallback = bool (*)(void* context);

    RendererBase();
    ~RendererBase() override;

    virtual bool IsAvailable() const;
    // Publishes what the adapter drew since the last commit; aspect is the width-to-height ratio
    // at which the frame is to be shown (0 or less: its own pixel proportions).
    virtual void CommitFrame(bool full, float aspect);
    // The line-table reset that every successful resize runs; true.
    virtual bool Resize(int32_t newWidth, int32_t newHeight, bool fitToOutput);
    virtual bool SizeEquals(int32_t otherWidth, int32_t otherHeight) const;

    // Colour of the output area outside the picture; a new colour marks every line changed.
    void SetBorderColour(const uint32_t* argb);
    // Frees the frame, then (unless freeOnly or a size is 0) allocates width x height opaque
    // black pixels and the row table; false and an empty frame when that fails.
    bool AllocFrame(bool freeOnly);
    // Writes up to 64 pixels of bits, width = -step pixels per row over rows rows from y: each
    // row right to left from xRight, bit 0 first (1 = *fg, 0 = *bg). Pixels outside the frame
    // are skipped but use up their bits. Answers the bits used; 0 for bad arguments.
    int32_t DrawGlyph(int32_t xRight, int32_t y, int32_t step, int32_t rows, uint64_t bits,
                      const uint32_t* fg, const uint32_t* bg);
    // Asks for a complete new rendering pass.
    void InvalidateLines();
    // Records that the adapter drew line y in the current pass.
    void MarkLineRendered(int32_t y);
    void SetResizeCallback(ResizeCallback callback, void* context);
    void SetCommitCallback(CommitCallback callback, void* context);

    uint8_t LineState(int32_t y) const { return lineTable_[LineIndex(y)]; }
    int32_t ChangedLineCount() const { return changedLines_; }
    int32_t LinesToRender() const { return linesToRender_; }
    uint32_t BorderColour() const { return borderColour_; }
    float FrameAspect() const { return frameAspect_; }
    uint32_t* PixelBuffer() const { return pixels_.get(); }
    int32_t Pitch() const { return pitch_; }

protected:
    static int32_t LineIndex(int32_t y) { return y & (kLineTableSize - 1); }
    // The number of lines that the table operations cover: height modulo the table size.
    int32_t LineCount() const { return height % kLineTableSize; }
    void MarkAllLinesChanged();
    // Calls the resize callback when one is installed; true without one.
    bool NotifyResized();

    uint8_t lineTable_[kLineTableSize] = {};
    // The flags below are shared by the emulation and GUI threads.
    std::atomic<bool> fullRedrawPending_ = false;
    int32_t changedLines_ = 0;
    int32_t linesToRender_ = 0;
    int32_t firstRendered_ = kLineTableSize;
    int32_t lastRendered_ = -1;
    // The output waits for the display's vertical retrace.
    std::atomic<bool> swapInterval_ = false;
    std::unique_ptr<uint32_t[]> pixels_;
    int32_t pitch_ = 0;
    uint32_t borderColour_ = kOpaqueBlack;
    float frameAspect_ = 0.0f;
    // Something was committed or changed since the last presentation.
    std::atomic<bool> changed_ = true;
    // Set first by every destructor; the guarded operations then do nothing.
    std::atomic<bool> destroying_ = false;
    // Lock order: the frame lock before the output lock.
    common::RecursiveLock frameLock_;
    common::RecursiveLock outputLock_;
    ResizeCallback resizeCallback_ = nullptr;
    void* resizeContext_ = nullptr;
    CommitCallback commitCallback_ = nullptr;
    void* commitContext_ = nullptr;
};

class VideoRenderer : public RendererBase {
public:
    VideoRenderer() = default;
    ~VideoRenderer() override;

    // Border colour back to opaque black, then an empty frame.
    void Reset() override;
    // True once after something was committed or changed; force asks for a full redraw.
    virtual bool Present(bool force);
    // A new renderer of the same kind, or null when the kind cannot make one.
    virtual std::unique_ptr<VideoRenderer> Clone() const;
    virtual const char* GetName() const;
    // 1 keeps the emulated screen's proportions, 0 stretches the picture to the output.
    virtual void SetAspectMode(int32_t mode);

    // ---- Window output; a renderer without a window does nothing ----
    // The window to draw into: its handle (0 = none; a null pointer detaches). False when the
    // renderer cannot draw into it.
    virtual bool AttachWindow(const int64_t* handle);
    // Resizes the frame to the output rectangle when its size differs; the result of that
    // Resize, or false when nothing was resized.
    virtual bool FitFrameToOutput();
    // A movement in window pixels as a movement in picture pixels; here unchanged, true.
    virtual bool MapPoint(int32_t x, int32_t y, double* fx, double* fy);
    // Whether presenting waits for the vertical retrace; clear resets the report (then false).
    virtual bool GetVsync(bool clear);
    virtual void SetVsync(bool on);
    // The output area in window pixels; false without an output.
    virtual bool GetOutputRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    // Makes the output of the attached window; false when it cannot be made.
    virtual bool InitOutput();
    virtual void ReleaseOutput();
    // Fills the whole output with *colour; false without an output.
    virtual bool ClearOutput(const uint32_t* colour);
    // The layout is computed again at the next presentation.
    virtual void RequestLayout();

    int32_t AspectMode() const { return aspectMode_; }

protected:
    int32_t aspectMode_ = 0;
};

// A renderer without output: the frame lives in memory, where tests and tools read it or save
// it as a BMP file.
class OffscreenRenderer : public VideoRenderer {
public:
    OffscreenRenderer() = default;
    ~OffscreenRenderer() override;

    // A fresh opaque black frame of the new size and a reset line table; false for a negative
    // size or when the frame cannot be allocated (the frame is then empty).
    bool Resize(int32_t newWidth, int32_t newHeight, bool fitToOutput) override;
    std::unique_ptr<VideoRenderer> Clone() const override;
    const char* GetName() const override;
    // The frame as a 32-bit BMP file at the stream's start; false for an empty frame.
    bool SaveBmp(common::Stream& stream);
    uint32_t Pixel(int32_t x, int32_t y) const { return rows[y][x]; }
};

// "No Rendering": never takes a frame size, so the adapters never draw into it.
class NullRenderer : public VideoRenderer {
public:
    bool Resize(int32_t newWidth, int32_t newHeight, bool fitToOutput) override;
    std::unique_ptr<VideoRenderer> Clone() const override;
    const char* GetName() const override;
};

}  // namespace emu
