// SPDX-License-Identifier: GPL-2.0-or-later
// The image view on Qt: its window is never cleared; each paint event binds the view's painter
// to the window's paint device, or to a back-buffer image of the window's size that is then
// copied to the window in one step, and has the owner's handler draw the content.
#pragma once

#include <QImage>
#include <QSize>
#include <memory>

#include "gui/image_view.h"
#include "gui/qt/qt_window.h"

namespace gui::qt {

class QtImageView : public virtual ImageViewBase, public QtControl {
public:
    // Pixels; the view's painter is made here.
    QtImageView(int32_t x, int32_t y, int32_t w, int32_t h, int32_t align, bool visible);
    ~QtImageView() override;

    // Then the window paints every pixel itself: nothing is erased before a paint.
    bool Create() override;
    // Releases the back buffer first.
    void Destroy() override;
    bool HandleEvent(QWidget* target, QEvent* event) override;

    // The back buffer's size; empty while there is none.
    QSize BackBufferSize() const { return buffer_ ? buffer_->size() : QSize(); }

private:
    // One paint event: nothing while a paint runs or updates are locked.
    void Paint(QWidget* window);
    // Begins the painter on the device, lets the handler draw, ends it.
    void PaintOn(QWidget* window, QPainter* device);

    std::unique_ptr<QImage> buffer_;
    bool painting_ = false;
};

}  // namespace gui::qt
