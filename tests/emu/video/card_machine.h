// SPDX-License-Identifier: GPL-2.0-or-later
// What the test machines around a video card share: an off-screen renderer and a console, which
// the machine's constructor attaches once its devices are in place and the destructor detaches
// after the stop, a start with 1 MB of RAM and the bus at 22050 Hz ticked by hand, and port
// access as a guest program's; and an adapter's answer to the mode query as one value.
#pragma once

#include <cstdint>

#include "common/text_console.h"
#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/host/video_renderer.h"
#include "emu/video/display_adapter.h"
#include "support/machine_start.h"

namespace emu::video_test {

// What an adapter's GetVideoMode answers, as one value; the prefix starts as a text of its own,
// so that a null answer shows.
struct VideoModeAnswer {
    bool running = false;
    int32_t mode = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t colours = 0;
    const char* prefix = "(not written)";
};

inline VideoModeAnswer VideoModeOf(DisplayAdapter& adapter) {
    VideoModeAnswer a;
    a.running = adapter.GetVideoMode(&a.mode, &a.width, &a.height, &a.columns, &a.rows, &a.colours,
                                     &a.prefix);
    return a;
}

template <class Renderer = OffscreenRenderer>
class CardMachine : public Machine {
public:
    ~CardMachine() override {
        Stop();
        SetRenderer(nullptr);
    }

    // Starts the machine with 1 MB of RAM at the bus rate asked for (the rate it got is kept in
    // startRate); the sound, and so the bus, then runs at 22050 Hz.
    bool StartAt(int32_t wantedRate = 22050) {
        if (!memory->Allocate(1024 * 1024, 0, 0)) {
            return false;
        }
        int32_t rate = wantedRate;
        if (!Start(&rate)) {
            return false;
        }
        startRate = rate;
        SetSoundRate(22050, nullptr);
        return true;
    }
    void Ticks(int n) { test_support::TickBus(*this, n); }
    void Out(uint32_t port, uint8_t value) { ports->WriteByte(port, value); }
    uint8_t In(uint32_t port) {
        uint8_t retry = 0;
        return ports->ReadByte(port, 0, &retry);
    }

    common::TextConsole console;
    Renderer renderer;
    int32_t startRate = 0;
};

}  // namespace emu::video_test
