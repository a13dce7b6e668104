// SPDX-License-Identifier: GPL-2.0-or-later
// A renderer with a frame of the given size, as a window renderer has after a resize, and a
// count of a renderer's resize callbacks.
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

// Counts renderer's resize callbacks in *count; each answers true.
inline void CountResizes(VideoRenderer& renderer, int* count) {
    renderer.SetResizeCallback(
        [](void* context) {
            ++*static_cast<int*>(context);
            return true;
        },
        count);
}

}  // namespace emu::test
