// SPDX-License-Identifier: GPL-2.0-or-later
// A renderer with a frame of the given size, as a window renderer has after a resize.
#pragma once

#include <cstdint>

#include "emu/host/video_renderer.h"

namespace emu::test {

class FramedRenderer : public VideoRenderer {
public:
    FramedRenderer(int32_t w, int32_t h) {
        width = w;
        height = h;
        AllocFrame(false);
        Resize(w, h, false);
    }
    // Calls the resize callback as a resize does.
    bool FireResize() { return NotifyResized(); }
};

}  // namespace emu::test
