// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/frame_view.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace app {

namespace {

QRect ToQRect(const emu::OutputRect& rect) {
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

// Pixels first .. first + count - 1 of a row magnified kx times across: out[i] is
// row[(first + i) / kx].
void MagnifyRow(const uint32_t* row, int32_t kx, int32_t first, int32_t count, uint32_t* out) {
    if (kx == 1) {
        std::memcpy(out, row + first, static_cast<size_t>(count) * 4);
        return;
    }
    const uint32_t* source = row + first / kx;
    int32_t i = 0;
    if (kx == 2) {
        if ((first & 1) != 0 && count > 0) {
            out[i++] = *source++;
        }
        // Two pixels a store.
        for (; i + 2 <= count; i += 2) {
            const uint64_t pair = *source * 0x0000000100000001ull;
            std::memcpy(out + i, &pair, 8);
            ++source;
        }
        if (i < count) {
            out[i] = *source;
        }
        return;
    }
    int32_t left = kx - first % kx;
    while (i < count) {
        const uint32_t pixel = *source++;
        for (const int32_t end = std::min(count, i + left); i < end; ++i) {
            out[i] = pixel;
        }
        left = kx;
    }
}

// Draws the picture of shown into target when it is magnified by whole multiples and target
// is an image of 32-bit pixels at a plain offset from the widget (toTarget): each source row
// is magnified once and copied down. Qt's own scaled drawing walks every target pixel in fixed
// point, several times slower. False when the fast way does not apply.
bool DrawMagnified(QImage* target, const QTransform& toTarget, const ShownFrame& shown,
                   const QRegion& region) {
    const QImage& image = shown.image;
    const QRect d = ToQRect(shown.destination);
    if (image.isNull() || d.isEmpty() || d.width() % image.width() != 0 ||
        d.height() % image.height() != 0 || toTarget.type() > QTransform::TxTranslate ||
        target->devicePixelRatio() != 1.0 || !target->isDetached() ||
        (target->format() != QImage::Format_RGB32 &&
         target->format() != QImage::Format_ARGB32_Premultiplied)) {
        return false;
    }
    const int ox = static_cast<int>(toTarget.dx());
    const int oy = static_cast<int>(toTarget.dy());
    if (ox != toTarget.dx() || oy != toTarget.dy()) {
        return false;
    }
    const int32_t kx = d.width() / image.width();
    const int32_t ky = d.height() / image.height();
    // In widget coordinates: the painted part of the picture that lies inside the target.
    const QRect inside = target->rect().translated(-ox, -oy) & d;
    for (const QRect& rect : region) {
        const QRect part = rect & inside;
        if (part.isEmpty()) {
            continue;
        }
        const int32_t first = part.left() - d.left();
        const auto rowBytes = static_cast<size_t>(part.width()) * 4;
        const uint32_t* magnified = nullptr;
        int32_t magnifiedRow = -1;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* out = reinterpret_cast<uint32_t*>(target->scanLine(y + oy)) + part.left() + ox;
            const int32_t sourceRow = (y - d.top()) / ky;
            if (sourceRow == magnifiedRow) {
                std::memcpy(out, magnified, rowBytes);
                continue;
            }
            MagnifyRow(reinterpret_cast<const uint32_t*>(image.constScanLine(sourceRow)), kx, first,
                       part.width(), out);
            magnified = out;
            magnifiedRow = sourceRow;
        }
    }
    return true;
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

void FrameView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A screen whose pixels the toolkit cannot paint (an X screen of 8 bits a pixel) gives no
    // paint engine: there is nothing to draw on.
    if (!painter.isActive()) {
        return;
    }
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
    QPaintDevice* device = painter.paintEngine()->paintDevice();
    if (device != nullptr && device->devType() == QInternal::Image &&
        DrawMagnified(static_cast<QImage*>(device), painter.deviceTransform(), shown_,
                      event->region())) {
        return;
    }
    // Without smooth transformation Qt scales nearest-neighbour: at a whole multiple s each
    // pixel becomes an s x s block.
    painter.drawImage(ToQRect(shown_.destination), shown_.image);
}

}  // namespace app
