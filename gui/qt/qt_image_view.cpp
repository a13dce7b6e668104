// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_image_view.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include "gui/qt/qt_painter.h"

namespace gui::qt {

// Draws the view's content whenever its client widget gets a paint event. HandleEvent passes the
// event to Paint, which picks the window or an off-screen image as the device, and PaintOn runs
// the view's painter on it. The image is kept between paints and dropped with the window.
QtImageView::QtImageView(int32_t x, int32_t y, int32_t w, int32_t h, int32_t align, bool visible)
    : QtControl(x, y, w, h, align, visible) {
    SetViewPainter(std::make_unique<QtWindowPainter>());
}

QtImageView::~QtImageView() {
    SetDestroying();
    SuppressEvents();
    buffer_.reset();
}

bool QtImageView::Create() {
    if (IsCreated()) {
        return true;
    }
    if (!QtControl::Create()) {
        return false;
    }
    if (QWidget* window = ClientWidget()) {
        window->setAttribute(Qt::WA_OpaquePaintEvent);
        window->setAttribute(Qt::WA_NoSystemBackground);
    }
    return true;
}

void QtImageView::Destroy() {
    buffer_.reset();
    QtControl::Destroy();
}

bool QtImageView::HandleEvent(QWidget* target, QEvent* event) {
    if (event->type() == QEvent::Paint && target == ClientWidget()) {
        Paint(target);
        return true;
    }
    return QtControl::HandleEvent(target, event);
}

void QtImageView::Paint(QWidget* window) {
    // A paint arriving while the handler draws would share the same painter and buffer, so it is
    // dropped.
    if (painting_ || PaintHeldBack()) {
        return;
    }
    painting_ = true;
    if (!DoubleBuffered()) {
        buffer_.reset();
    } else if (!buffer_ || buffer_->size() != window->size()) {
        // Widening the window from 300 to 400 pixels gets here; the new pixels are undefined until
        // drawn.
        buffer_ = std::make_unique<QImage>(window->size(), QImage::Format_RGB32);
        // Null for an empty size or a failed allocation: this paint then goes straight to the
        // window.
        if (buffer_->isNull()) {
            buffer_.reset();
        }
    }
    if (buffer_) {
        {
            // The inner block ends this painter before the image is copied.
            QPainter memory(buffer_.get());
            PaintOn(window, &memory);
        }
        QPainter screen(window);
        screen.drawImage(0, 0, *buffer_);
    } else {
        QPainter screen(window);
        PaintOn(window, &screen);
    }
    painting_ = false;
}

void QtImageView::PaintOn(QWidget* window, QPainter* device) {
    auto* painter = static_cast<QtPainter*>(ViewPainter());
    // A painter already at work keeps its target.
    if (!painter->IsPainting()) {
        painter->SetTarget(window, device);
    }
    if (painter->Begin()) {
        PaintContent(painter);
        painter->End();
    }
}

}  // namespace gui::qt
