// SPDX-License-Identifier: GPL-2.0-or-later
// What the test machines around a video card share: an off-screen renderer and a console, which
// the machine's constructor attaches once its devices are in place and the destructor detaches
// after the stop, a start with 1 MB of RAM and the bus at 22050 Hz ticked by hand, and port
// access as a guest program's; an adapter's answer to the mode query as one value; and the
// picture that a renderer was last handed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

// Two off-screen renderers hold the same picture, size and every pixel.
inline testing::AssertionResult SamePicture(const OffscreenRenderer& a,
                                            const OffscreenRenderer& b) {
    if (a.width != b.width || a.height != b.height) {
        return testing::AssertionFailure() << "frame size";
    }
    for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            if (a.Pixel(x, y) != b.Pixel(x, y)) {
                return testing::AssertionFailure() << "pixel " << x << "," << y;
            }
        }
    }
    return testing::AssertionSuccess();
}

// The frame of an off-screen renderer as it was at its last commit: what a window shows until the
// next one (a paused machine keeps it).
class CommitRecorder {
public:
    explicit CommitRecorder(OffscreenRenderer& renderer) : renderer_(renderer) {
        renderer_.SetCommitCallback(&Record, this);
    }
    ~CommitRecorder() { renderer_.SetCommitCallback(nullptr, nullptr); }
    CommitRecorder(const CommitRecorder&) = delete;
    CommitRecorder& operator=(const CommitRecorder&) = delete;

    // The last committed frame equals other's frame now, pixel for pixel.
    testing::AssertionResult LastCommittedEquals(const OffscreenRenderer& other) const {
        if (commits == 0) {
            return testing::AssertionFailure() << "nothing committed";
        }
        if (width_ != other.width || height_ != other.height) {
            return testing::AssertionFailure()
                   << "committed " << width_ << "x" << height_ << ", expected " << other.width
                   << "x" << other.height;
        }
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                if (pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) +
                            static_cast<size_t>(x)] != other.Pixel(x, y)) {
                    return testing::AssertionFailure() << "committed pixel " << x << "," << y;
                }
            }
        }
        return testing::AssertionSuccess();
    }

    int commits = 0;

private:
    static bool Record(void* context) {
        auto* self = static_cast<CommitRecorder*>(context);
        const OffscreenRenderer& r = self->renderer_;
        ++self->commits;
        self->width_ = r.width;
        self->height_ = r.height;
        self->pixels_.clear();
        for (int32_t y = 0; y < r.height; ++y) {
            for (int32_t x = 0; x < r.width; ++x) {
                self->pixels_.push_back(r.Pixel(x, y));
            }
        }
        return false;
    }

    OffscreenRenderer& renderer_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint32_t> pixels_;
};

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
