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
    if (fullRedrawPending_) {
        MarkAllLinesChanged();
    } else if (changedLines_ > 0) {
        changed_ = true;
    }
    frameAspect_ = aspect;
    if (commitCallback_ != nullptr && commitCallback_(commitContext_)) {
        MarkAllLinesChanged();
    }
}

bool RendererBase::Resize(int32_t /*newWidth*/, int32_t /*newHeight*/, bool /*fitToOutput*/) {
    changedLines_ = 0;
    linesToRender_ = LineCount();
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
    common::LockGuard frame(&frameLock_);
    common::LockGuard output(&outputLock_);
    borderColour_ = *argb;
    MarkAllLinesChanged();
}

bool RendererBase::AllocFrame(bool freeOnly) {
    pitch_ = 0;
    rows.reset();
    pixels_.reset();
    if (freeOnly || width == 0 || height == 0) {
        width = 0;
        height = 0;
        return true;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    pixels_.reset(new (std::nothrow) uint32_t[count]);
    rows.reset(new (std::nothrow) uint32_t*[static_cast<size_t>(height)]);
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

void RendererBase::InvalidateLines() {
    const int32_t count = LineCount();
    if (linesToRender_ == count) {
        return;
    }
    linesToRender_ = count;
    for (int32_t e = firstRendered_; e <= lastRendered_; ++e) {
        lineTable_[e] = static_cast<uint8_t>(lineTable_[e] & ~kLineRendered);
    }
}

void RendererBase::MarkLineRendered(int32_t y) {
    const int32_t e = LineIndex(y);
    uint8_t& entry = lineTable_[e];
    if ((entry & kLineRendered) != 0) {
        return;
    }
    if ((entry & kLineChanged) == 0 && y < LineCount()) {
        entry |= kLineChanged;
        ++changedLines_;
    }
    entry |= kLineRendered;
    if (linesToRender_ > 0) {
        --linesToRender_;
    }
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
    if (borderColour_ != kOpaqueBlack) {
        borderColour_ = kOpaqueBlack;
        changed_ = true;
    }
    FrameBuffer::Reset();
}

bool VideoRenderer::Present(bool force) {
    if (force) {
        fullRedrawPending_ = true;
    }
    if (!force && !changed_) {
        return false;
    }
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
