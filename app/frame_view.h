// SPDX-License-Identifier: GPL-2.0-or-later
// The output widget of the software renderer: a child of the screen view that covers it, takes
// no mouse and no focus, and paints the last frame handed to it, scaled nearest-neighbour into
// its place, with the border colour around it. The console and the screen renderers each have
// one over the same view; the one that drew last is raised on top.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "emu/host/window_renderer.h"

namespace app {

// What an output shows: a copy of the frame, its place in the client area (the output's own
// coordinates, as the output covers the client area), and the colour around it.
struct ShownFrame {
    // Format_RGB32, whose pixels are the frame's 0xAARRGGBB values; null shows only the border.
    QImage image;
    emu::OutputRect destination;
    uint32_t border = 0xFF000000u;

    // Copies a frame of w x h pixels, rows top-down and packed; reuses the image of the same
    // size, so a running picture allocates nothing.
    void Take(const uint32_t* pixels, int32_t w, int32_t h);
    // What is shown apart from the picture's pixels: its size, place and the border colour.
    struct Layout {
        QSize size;
        emu::OutputRect destination;
        uint32_t border = 0;
        bool operator==(const Layout&) const = default;
    };
    Layout GetLayout() const { return {image.size(), destination, border}; }
};

// Makes a child widget an output over its parent: the parent's size, no mouse, no focus.
void MakeOutputWidget(QWidget* output);
// Gives the output the size of the client area when it differs, and asks for a repaint of what
// changed since before was shown: only the picture while the output's size, the picture's
// place and the border colour stay as they were; else everything. Then raises the output over
// the other renderer's.
void RepaintOutput(QWidget* output, const emu::OutputRect& client, const ShownFrame::Layout& before,
                   const ShownFrame& now);

class FrameView : public QWidget {
public:
    explicit FrameView(QWidget* view);

    // The shown frame, replaced by the renderer and painted at the next paint event.
    ShownFrame& Shown() { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShownFrame shown_;
};

}  // namespace app
