// SPDX-License-Identifier: GPL-2.0-or-later
// Screen views and frames for the renderer tests: a view widget of a given size, a frame
// pattern shown in it, the picture the view shows, and the check that it is the pattern at a
// whole-multiple layout inside border bands.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/window_handle.h"
#include "emu/host/window_renderer.h"

namespace app::test {

// The border colour of the tests' pictures, unlike any pattern pixel.
constexpr uint32_t kBorder = 0xFF203040u;

inline std::unique_ptr<QWidget> MakeView(int w, int h) {
    auto view = std::make_unique<QWidget>();
    view->resize(w, h);
    view->show();
    return view;
}

// An opaque colour of its own for each pixel of a frame of up to 1024 x 256 pixels.
inline uint32_t PatternPixel(int32_t x, int32_t y) {
    return 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 |
           static_cast<uint32_t>(y & 0xFF) << 8 | static_cast<uint32_t>((x >> 8) * 0x40 + 0x11);
}

// Sizes the renderer's frame (attached to a window), paints the pattern and commits it.
inline bool DrawPattern(emu::VideoRenderer& renderer, int32_t w, int32_t h, float aspect) {
    if (!renderer.Resize(w, h, false)) {
        return false;
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            renderer.rows[y][x] = PatternPixel(x, y);
        }
    }
    renderer.CommitFrame(true, aspect);
    return true;
}

// Attaches renderer to view's window and presents the pattern of w x h at aspect there in whole
// multiples (aspect mode 1) inside the border colour; false at the first step that fails.
inline bool ShowPattern(emu::WindowRenderer& renderer, const QWidget* view, int32_t w, int32_t h,
                        float aspect) {
    const int64_t handle = HandleOfWidget(view);
    if (!renderer.AttachWindow(&handle)) {
        return false;
    }
    renderer.SetAspectMode(1);
    if (!DrawPattern(renderer, w, h, aspect)) {
        return false;
    }
    renderer.SetBorderColour(&kBorder);
    return renderer.Present(false);
}

// The first pixel of shot that is not the pattern magnified kx by ky into destination with the
// border colour around it, as "x,y: seen want"; empty when there is none.
inline std::string FirstWrongPixel(const QImage& shot, const emu::OutputRect& destination,
                                   int32_t kx, int32_t ky, uint32_t border) {
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= destination.left && x < destination.right &&
                                y >= destination.top && y < destination.bottom;
            const uint32_t want =
                inside ? PatternPixel((x - destination.left) / kx, (y - destination.top) / ky)
                       : border;
            if ((line[x] | 0xFF000000u) != want) {
                return std::to_string(x) + "," + std::to_string(y) + ": " +
                       std::to_string(line[x]) + " " + std::to_string(want);
            }
        }
    }
    return {};
}

// Writes a picture for a person to look at under the test output folder; answers its path.
inline std::string SaveShot(const QImage& shot, const char* name) {
    const std::string path = std::string(QDE_TEST_OUTPUT_DIR) + "/" + name;
    shot.save(QString::fromStdString(path));
    return path;
}

}  // namespace app::test
