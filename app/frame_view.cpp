// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/frame_view.h"

#include <QPainter>
#include <cstring>

namespace app {

namespace {

QRect ToQRect(const emu::OutputRect& rect) {
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

}  // namespace

void ShownFrame::Take(const uint32_t* pixels, int32_t w, int32_t h) {
    if (image.width() != w || image.height() != h || image.format() != QImage::Format_RGB32) {
        image = QImage(w, h, QImage::Format_RGB32);
    }
    if (image.isNull()) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    if (static_cast<size_t>(image.bytesPerLine()) == rowBytes) {
        std::memcpy(image.bits(), pixels, rowBytes * static_cast<size_t>(h));
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(image.scanLine(y), pixels + static_cast<size_t>(y) * w, rowBytes);
    }
}

void MakeOutputWidget(QWidget* output) {
    output->setAttribute(Qt::WA_TransparentForMouseEvents);
    output->setFocusPolicy(Qt::NoFocus);
    output->setAttribute(Qt::WA_OpaquePaintEvent);
    output->setAttribute(Qt::WA_NoSystemBackground);
    if (QWidget* view = output->parentWidget()) {
        output->setGeometry(view->rect());
    }
    output->show();
}

void RepaintOutput(QWidget* output, const emu::OutputRect& client, const ShownFrame::Layout& before,
                   const ShownFrame& now) {
    const QRect area = ToQRect(client);
    bool whole = !(before == now.GetLayout()) || now.image.isNull();
    if (output->geometry() != area) {
        output->setGeometry(area);
        whole = true;
    }
    if (whole) {
        output->update();
    } else {
        output->update(ToQRect(now.destination));
    }
    output->raise();
}

FrameView::FrameView(QWidget* view) : QWidget(view) {
    MakeOutputWidget(this);
}

void FrameView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QColor border = QColor::fromRgb(shown_.border);
    // The output lies over the client area: client coordinates are the widget's own.
    const emu::OutputRect area{0, 0, width(), height()};
    if (shown_.image.isNull()) {
        painter.fillRect(ToQRect(area), border);
        return;
    }
    emu::OutputRect bands[4];
    const int count = emu::BorderBands(area, shown_.destination, bands);
    for (int i = 0; i < count; ++i) {
        painter.fillRect(ToQRect(bands[i]), border);
    }
    // Without smooth transformation Qt scales nearest-neighbour: at a whole multiple s each
    // pixel becomes an s x s block.
    painter.drawImage(ToQRect(shown_.destination), shown_.image);
}

}  // namespace app
