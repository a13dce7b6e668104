// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of the display adapter's frame passes into the off-screen renderer: a 640x200 picture of
// 262 lines whose lines are expanded from 1-bit video memory, with the whole frame invalidated
// before every pass and with nothing changed; and the three pixel expanders alone. Prints host
// nanoseconds per frame and per pixel.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/host/video_renderer.h"
#include "emu/video/display_adapter.h"
#include "emu/video/video_selector.h"

namespace {

// Builds a minimal machine around one adapter and times it with the steady clock. The machine's
// constructor attaches the adapter to an off-screen renderer and sets its page window; main then
// allocates memory, starts the machine and writes a byte pattern into video memory before any
// timing. One loop invalidates the frame before each pass and the next does not, so their averages
// separate drawing from finding nothing to draw. The expanders then run on plain buffers, without
// the machine but with the same palette.
const uint32_t kPalette[16] = {0xFF000000u, 0xFFFFFFFFu, 0xFF00AAAAu, 0xFFAA00AAu,
                               0xFF0000AAu, 0xFF00AA00u, 0xFFAA0000u, 0xFFAAAAAAu,
                               0xFF555555u, 0xFF5555FFu, 0xFF55FF55u, 0xFF55FFFFu,
                               0xFFFF5555u, 0xFFFF55FFu, 0xFFFFFF55u, 0xFFFFFFFFu};

// 640x200 at one bit per pixel, 80 bytes per line, as the CGA's high-resolution mode.
class MonoAdapter : public emu::DisplayAdapter {
public:
    bool Init(int32_t* rate) override {
        return SetPageSize(0, 16, 0x3FFF) && DisplayAdapter::Init(rate) &&
               SetFrameGeometry(640, 200, 262, 60, kFrameEvent);
    }
    bool RenderScanline(int32_t line, int32_t, int32_t width, uint32_t* row, uint8_t) override {
        if (width > 0) {
            emu::ExpandPixels1Bpp(CurrentPageMemory + ((line * 80) & 0x3FFF), row, kPalette, width,
                                  true);
        }
        return width > 0;
    }
};

class BenchMachine : public emu::Machine {
public:
    BenchMachine() {
        CreateSubsystems();
        auto* selector = new emu::VideoSelector;
        AddDevice(selector, nullptr, nullptr);
        adapter = new MonoAdapter;
        selector->AddChild(adapter, "Video", nullptr);
        adapter->SetPageWindow(0, 0x2E0, 0x20, true, true);
        SetRenderer(&renderer);
    }
    ~BenchMachine() override {
        Stop();
        // The renderer is a member of this class, so it is destroyed before the base class
        // destructor runs; it is detached here while it still exists.
        SetRenderer(nullptr);
    }
    emu::OffscreenRenderer renderer;
    MonoAdapter* adapter = nullptr;
};

double NsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main() {
    BenchMachine machine;
    int32_t rate = 22050;
    if (!machine.memory->Allocate(1024 * 1024, 0, 0) || !machine.Start(&rate)) {
        std::fprintf(stderr, "the machine did not start\n");
        return 1;
    }
    machine.SetSoundRate(22050, nullptr);
    for (uint32_t i = 0; i < 0x4000; ++i) {
        machine.memory->WriteByte(0xB8000 + i, static_cast<uint8_t>(i * 37));
    }
    // Untimed, so that the work of a first frame stays out of both averages.
    machine.adapter->RenderFrame();

    constexpr int kFrames = 20000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        machine.adapter->InvalidateFrame();
        machine.adapter->RenderFrame();
    }
    const double full = NsSince(start) / kFrames;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        machine.adapter->RenderFrame();
    }
    const double idle = NsSince(start) / kFrames;
    std::printf("frame pass, every line drawn: %.0f ns (%.2f ns per pixel)\n", full,
                full / (640.0 * 200.0));
    std::printf("frame pass, nothing changed:  %.0f ns\n", idle);

    std::vector<uint8_t> src(4096);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    // Sized for 1 bpp, where a source byte gives eight pixels; the deeper formats read the same
    // 4096 bytes but fill only a half or a quarter of it.
    std::vector<uint32_t> dst(src.size() * 8);
    const struct {
        const char* name;
        void (*expand)(const uint8_t*, uint32_t*, const uint32_t*, int32_t, bool);
        int32_t pixels;
    } expanders[] = {{"1 bpp", emu::ExpandPixels1Bpp, 4096 * 8},
                     {"2 bpp", emu::ExpandPixels2Bpp, 4096 * 4},
                     {"4 bpp", emu::ExpandPixels4Bpp, 4096 * 2}};
    // Summing one output pixel per run and testing the sum in the exit code keeps the results in
    // use, so the expansions cannot be dropped as dead work.
    uint32_t sink = 0;
    for (const auto& e : expanders) {
        constexpr int kRuns = 5000;
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i) {
            e.expand(src.data(), dst.data(), kPalette, e.pixels, (i & 1) != 0);
            sink += dst[static_cast<size_t>(i) % dst.size()];
        }
        std::printf("expand %s: %.3f ns per pixel\n", e.name,
                    NsSince(start) / (static_cast<double>(kRuns) * e.pixels));
    }
    return sink == 0x12345678u ? 2 : 0;
}
