// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/host/video_renderer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace emu {

// ---- RendererBase ---------------------------------------------------------------------------

RendererBase::RendererBase() = default;

RendererBase::~RendererBase() {
    destroying_ = true;
    changedLines_ = 0;
    linesToRender_ = 0;
}

bool RendererBase::IsAvailable() const {
    return true;
}

void RendererBase::CommitFrame(bool /*full*/, float aspect) {
    // Present(true) leaves this request behind; the next commit serves it, and MarkAllLinesChanged
    // clears it.
    if (fullRedrawPending_) {
        MarkAllLinesChanged();
    } else if (changedLines_ > 0) {
        changed_ = true;
    }
    frameAspect_ = aspect;
    // Asked after the aspect is stored. A true answer marks the whole frame even when the adapter
    // drew nothing.
    if (commitCallback_ != nullptr && commitCallback_(commitContext_)) {
        MarkAllLinesChanged();
    }
}

// The size arguments are not used: LineCount reads height, so an override must set the new height
// before it calls this.
bool RendererBase::Resize(int32_t /*newWidth*/, int32_t /*newHeight*/, bool /*fitToOutput*/) {
    changedLines_ = 0;
    linesToRender_ = LineCount();
    // First above last is the empty range, so InvalidateLines has no entries to visit until a line
    // is rendered.
    firstRendered_ = kLineTableSize;
    lastRendered_ = -1;
    std::memset(lineTable_, 0, sizeof(lineTable_));
    return true;
}

bool RendererBase::SizeEquals(int32_t otherWidth, int32_t otherHeight) const {
    return width == otherWidth && height == otherHeight;
}

void RendererBase::SetBorderColour(const uint32_t* argb) {
    if (*argb == borderColour_) {
        return;
    }
    // Both locks are taken in the fixed order, frame before output, because the colour and the
    // line table are also used while a frame is presented.
    common::LockGuard frame(&frameLock_);
    common::LockGuard output(&outputLock_);
    borderColour_ = *argb;
    MarkAllLinesChanged();
}

// Takes the size from width and height, which the caller sets first. Afterwards they describe what
// really exists: both are 0 when there is no frame, so loops over the size do not reach missing
// rows.
bool RendererBase::AllocFrame(bool freeOnly) {
    pitch_ = 0;
    rows.reset();
    pixels_.reset();
    if (freeOnly || width == 0 || height == 0) {
        width = 0;
        height = 0;
        return true;
    }
    // Multiplied as size_t, because the product of two large int32_t sizes could overflow.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    pixels_.reset(new (std::nothrow) uint32_t[count]);
    rows.reset(new (std::nothrow) uint32_t*[static_cast<size_t>(height)]);
    // The nothrow form of new answers null instead of throwing. If either allocation fails the
    // other is given up too, so pixels and row table exist together or not at all.
    if (!pixels_ || !rows) {
        pixels_.reset();
        rows.reset();
        width = 0;
        height = 0;
        return false;
    }
    std::fill(pixels_.get(), pixels_.get() + count, kOpaqueBlack);
    for (int32_t y = 0; y < height; ++y) {
        rows[y] = pixels_.get() + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
    pitch_ = width * 4;
    return true;
}

int32_t RendererBase::DrawGlyph(int32_t xRight, int32_t y, int32_t step, int32_t rowCount,
                                uint64_t bits, const uint32_t* fg, const uint32_t* bg) {
    if (rowCount <= 0 || step >= 0) {
        return 0;
    }
    constexpr int32_t kMaxBits = 64;
    const int32_t glyphWidth = -step;
    // Both edges belong to the glyph: xRight 7 with step -8 gives xLeft 0.
    const int32_t xLeft = xRight - glyphWidth + 1;
    const int32_t firstColumn = std::max(xLeft, 0);
    // Columns left of the frame still own bits. With xRight 5 and step -8, xLeft is -2, so two
    // bits are dropped after each row to line up the next one.
    const int32_t leftCut = xLeft < 0 ? -xLeft : 0;
    int32_t count = 0;
    // Drops n bits; a shift by 64 or more leaves nothing.
    auto drop = [&bits](int32_t n) { bits = n >= kMaxBits ? 0 : bits >> n; };
    for (int32_t r = y; r < y + rowCount; ++r) {
        if (r < 0 || r >= height || xRight < 0 || xLeft >= width) {
            // A row wholly outside the frame draws nothing but passes over its bits, so that the
            // rows below keep their own part of the pattern.
            count += glyphWidth;
            // A width that does not divide 64 can carry the count past the pattern's last bit
            // here; the glyph ends there rather than drawing later rows from bits it lacks.
            if (count >= kMaxBits) {
                return kMaxBits;
            }
            drop(glyphWidth);
            continue;
        }
        int32_t x = xRight;
        if (xRight >= width) {
            // Bit 0 belongs to xRight, so the columns beyond the right edge come first: an xRight
            // two past the last column drops two bits.
            drop(xRight - (width - 1));
            x = width - 1;
        }
        uint32_t* row = rows[r];
        for (; x >= firstColumn; --x) {
            row[x] = (bits & 1) != 0 ? *fg : *bg;
            drop(1);
            // The pattern holds 64 bits; the glyph ends here even in the middle of a row.
            if (++count == kMaxBits) {
                return kMaxBits;
            }
        }
        drop(leftCut);
    }
    return count;
}

void RendererBase::InvalidateLines() {
    const int32_t count = LineCount();
    // With every line still to render, no entry has been marked in this pass and there is nothing
    // to clear.
    if (linesToRender_ == count) {
        return;
    }
    linesToRender_ = count;
    // Visits just the span that MarkLineRendered has widened. The changed bits stay, as they
    // belong to the next commit and not to the rendering pass.
    for (int32_t e = firstRendered_; e <= lastRendered_; ++e) {
        lineTable_[e] = static_cast<uint8_t>(lineTable_[e] & ~kLineRendered);
    }
}

void RendererBase::MarkLineRendered(int32_t y) {
    const int32_t e = LineIndex(y);
    uint8_t& entry = lineTable_[e];
    // A line drawn twice in one pass counts once; otherwise linesToRender_ would reach 0 too
    // early.
    if ((entry & kLineRendered) != 0) {
        return;
    }
    // The counter rises only when the bit goes from clear to set, which keeps changedLines_ equal
    // to the number of marked entries. MarkAllLinesChanged relies on this to skip its loop.
    if ((entry & kLineChanged) == 0 && y < LineCount()) {
        entry |= kLineChanged;
        ++changedLines_;
    }
    entry |= kLineRendered;
    if (linesToRender_ > 0) {
        --linesToRender_;
    }
    // Widens the span that InvalidateLines will clear.
    firstRendered_ = std::min(firstRendered_, e);
    lastRendered_ = std::max(lastRendered_, e);
}

void RendererBase::SetResizeCallback(ResizeCallback callback, void* context) {
    resizeCallback_ = callback;
    resizeContext_ = context;
}

void RendererBase::SetCommitCallback(CommitCallback callback, void* context) {
    commitCallback_ = callback;
    commitContext_ = context;
}

// Sets changed_ even if every entry was marked before, so the next Present has something to show.
void RendererBase::MarkAllLinesChanged() {
    fullRedrawPending_ = false;
    const int32_t count = LineCount();
    if (changedLines_ != count) {
        changedLines_ = count;
        for (int32_t e = 0; e < count; ++e) {
            lineTable_[e] |= kLineChanged;
        }
    }
    changed_ = true;
}

bool RendererBase::NotifyResized() {
    // A callback installed with a null context is not called either; both cases count as success.
    if (resizeCallback_ == nullptr || resizeContext_ == nullptr) {
        return true;
    }
    return resizeCallback_(resizeContext_);
}

// ---- VideoRenderer --------------------------------------------------------------------------

VideoRenderer::~VideoRenderer() {
    destroying_ = true;
}

void VideoRenderer::Reset() {
    // Assigned directly and not through SetBorderColour, so no lines are marked; changed_ alone
    // asks for a new presentation.
    if (borderColour_ != kOpaqueBlack) {
        borderColour_ = kOpaqueBlack;
        changed_ = true;
    }
    FrameBuffer::Reset();
}

bool VideoRenderer::Present(bool force) {
    if (force) {
        // Recorded for the next CommitFrame, on top of the presentation that this call allows.
        fullRedrawPending_ = true;
    }
    if (!force && !changed_) {
        return false;
    }
    // Cleared before the caller draws, so a commit that arrives during drawing raises it again and
    // is shown next time. A caller whose drawing fails has to set it back.
    changed_ = false;
    return true;
}

std::unique_ptr<VideoRenderer> VideoRenderer::Clone() const {
    return nullptr;
}

const char* VideoRenderer::GetName() const {
    return "No Draw";
}

void VideoRenderer::SetAspectMode(int32_t mode) {
    aspectMode_ = mode;
}

bool VideoRenderer::AttachWindow(const int64_t* /*handle*/) {
    return false;
}

bool VideoRenderer::FitFrameToOutput() {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    // The right and bottom edges are used as width and height, so the rectangle is taken to start
    // at 0, 0.
    if (!GetOutputRect(&left, &top, &right, &bottom) || SizeEquals(right, bottom)) {
        return false;
    }
    return Resize(right, bottom, true);
}

bool VideoRenderer::MapPoint(int32_t x, int32_t y, double* fx, double* fy) {
    *fx = x;
    *fy = y;
    return true;
}

bool VideoRenderer::GetVsync(bool clear) {
    if (clear) {
        swapInterval_ = false;
        return false;
    }
    return swapInterval_;
}

void VideoRenderer::SetVsync(bool on) {
    swapInterval_ = on;
}

bool VideoRenderer::GetOutputRect(int32_t* /*left*/, int32_t* /*top*/, int32_t* /*right*/,
                                  int32_t* /*bottom*/) {
    return false;
}

bool VideoRenderer::InitOutput() {
    return false;
}

void VideoRenderer::ReleaseOutput() {}

bool VideoRenderer::ClearOutput(const uint32_t* /*colour*/) {
    return false;
}

void VideoRenderer::RequestLayout() {}

// ---- OffscreenRenderer ----------------------------------------------------------------------

OffscreenRenderer::~OffscreenRenderer() {
    destroying_ = true;
}

bool OffscreenRenderer::Resize(int32_t newWidth, int32_t newHeight, bool fitToOutput) {
    if (destroying_ || newWidth < 0 || newHeight < 0) {
        return false;
    }
    {
        common::LockGuard frame(&frameLock_);
        common::LockGuard output(&outputLock_);
        // AllocFrame and the table reset below both read these fields, so they are set first.
        width = newWidth;
        height = newHeight;
        if (!AllocFrame(false)) {
            // AllocFrame has set height to 0 by now, so the table is reset for a frame without
            // lines.
            RendererBase::Resize(0, 0, fitToOutput);
            return false;
        }
        RendererBase::Resize(newWidth, newHeight, fitToOutput);
    }
    // Called after the block above has released its two locks, so the callback does not run under
    // them.
    NotifyResized();
    return true;
}

std::unique_ptr<VideoRenderer> OffscreenRenderer::Clone() const {
    return std::make_unique<OffscreenRenderer>();
}

const char* OffscreenRenderer::GetName() const {
    return "Off-screen";
}

bool OffscreenRenderer::SaveBmp(common::Stream& stream) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    common::Bitmap32 image;
    // The encoder runs only when the copy of the surface succeeded.
    return GetSurface()->CopyTo32(image) && common::BmpCodec::Encode(stream, image);
}

// ---- NullRenderer ---------------------------------------------------------------------------

bool NullRenderer::Resize(int32_t /*newWidth*/, int32_t /*newHeight*/, bool /*fitToOutput*/) {
    return false;
}

std::unique_ptr<VideoRenderer> NullRenderer::Clone() const {
    return std::make_unique<NullRenderer>();
}

const char* NullRenderer::GetName() const {
    return "No Rendering";
}

}  // namespace emu
