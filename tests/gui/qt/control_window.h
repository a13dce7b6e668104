// SPDX-License-Identifier: GPL-2.0-or-later
// A plain top-level window for the tests of the controls (no frame window takes its keys), small
// pictures and pixel helpers.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <memory>

#include "common/bitmap.h"
#include "gui/qt/qt_palette.h"
#include "gui/qt/qt_window.h"

namespace gui::qt::test {

class ControlWindow : public QtTopLevelWindow {
public:
    explicit ControlWindow(int w = 200, int h = 100) {
        auto* window = new QWidget;
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(w, h);
        SetNativeWindow(window);
        StoreGeometry(0, 0, w, h, true);
    }
    bool OnCreate() override { return true; }
};

// The widget's pixels as 0xFFRRGGBB.
inline QImage Grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A picture of w x h in one colour, with a 2 x 2 block of the second colour at (mx, my).
inline common::Bitmap* Picture(int w, int h, uint32_t colour, uint32_t mark, int mx = 1,
                               int my = 1) {
    auto* image = new common::Bitmap32;
    image->Create(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool marked = (x == mx || x == mx + 1) && (y == my || y == my + 1);
            const uint32_t c = marked ? mark : colour;
            image->SetColour(y, x, &c);
        }
    }
    return image;
}

// The box around every pixel of the colour; empty when there is none.
inline QRect BoxOf(const QImage& image, QRgb colour) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

inline int CountOf(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixel(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint point,
                      Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(type, point, widget->mapToGlobal(point), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace gui::qt::test
