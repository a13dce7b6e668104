// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the video adapters: a stub adapter that records what the base asks of it, an
// off-screen renderer that counts its commits, and a small machine with a video selector, the
// stub adapter at B8000h and, on request, a processor whose timed events the test fires by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/bus_test_support.h"
#include "emu/core/event_bus.h"
#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/host/video_renderer.h"
#include "emu/video/display_adapter.h"
#include "emu/video/video_selector.h"
#include "tests/emu/video/card_machine.h"

namespace emu::video_test {

struct ScanCall {
    int32_t line = 0;
    int32_t width = 0;
    bool hasRow = false;
    uint8_t flag = 0;
};

// Draws every line it is given in one colour per line and answers `changed`.
class StubAdapter : public DisplayAdapter {
public:
    StubAdapter() {
        FontMinSize = 2048;
        FontMaxSize = 2048;
    }

    bool Init(int32_t* rate) override {
        if (!SetPageSize(0, memoryKb, static_cast<uint32_t>(memoryKb) * 1024 - 1)) {
            return false;
        }
        return DisplayAdapter::Init(rate) &&
               SetFrameGeometry(screenWidth, screenHeight, frameLines, frameRate, eventMode);
    }
    bool RenderScanline(int32_t line, int32_t x, int32_t width, uint32_t* row,
                        uint8_t flag) override {
        (void)x;
        calls.push_back({line, width, row != nullptr, flag});
        for (int32_t i = 0; i < width; ++i) {
            row[i] = 0xFF000000u | static_cast<uint32_t>(line);
        }
        return changed;
    }
    void OnFramePhase(int32_t phase, int32_t phaseCount) override {
        phases.push_back(phase);
        phaseTicks.push_back(bus->GetTickCount());
        EXPECT_EQ(phaseCount, 4);
    }
    bool WriteVideoMemory(uint8_t* block, int32_t offset, uint8_t value) override {
        writes.push_back(offset);
        return DisplayAdapter::WriteVideoMemory(block, offset, value);
    }
    bool ReadVideoMemory(uint8_t* block, int32_t offset, uint8_t* out, uint8_t flag) override {
        readFlags.push_back(flag);
        return DisplayAdapter::ReadVideoMemory(block, offset, out, flag);
    }

    // Calls with a row (drawn lines) and without.
    int DrawnCalls() const {
        int n = 0;
        for (const ScanCall& c : calls) {
            n += c.hasRow ? 1 : 0;
        }
        return n;
    }

    int32_t memoryKb = 16;
    int32_t screenWidth = 640;
    int32_t screenHeight = 200;
    int32_t frameLines = 262;
    int32_t frameRate = 60;
    int32_t eventMode = kFrameEvent;
    bool changed = true;
    std::vector<ScanCall> calls;
    std::vector<int32_t> phases;
    std::vector<int32_t> phaseTicks;
    std::vector<int32_t> writes;
    std::vector<uint8_t> readFlags;
};

class CountingRenderer : public OffscreenRenderer {
public:
    void CommitFrame(bool full, float aspect) override {
        ++commits;
        OffscreenRenderer::CommitFrame(full, aspect);
    }
    int commits = 0;
};

// The processor device whose timed events the test fires by hand.
using TimerCpuDevice = test::TimerCpu;

// A machine with 1 MB of RAM, a video selector holding the stub adapter ("Stub Video", id
// "STUB") with a 32 KB window at B8000h, and the off-screen renderer.
class VideoMachine : public CardMachine<CountingRenderer> {
public:
    explicit VideoMachine(bool withCpu = false) {
        name.Assign("VIDEOPC", -1);
        CreateSubsystems();
        if (withCpu) {
            cpu = new TimerCpuDevice;
            AddDevice(cpu, "CPU", nullptr);
        }
        selector = new VideoSelector;
        AddDevice(selector, nullptr, nullptr);
        adapter = new StubAdapter;
        selector->AddChild(adapter, "Stub Video", "STUB");
        adapter->SetPageWindow(0, 0x2E0, 0x20, true, true);
        SetRenderer(&renderer);
        SetLogConsole(&console);
    }
    // The console lines printed in the error colour.
    std::vector<std::string> Errors() {
        std::vector<std::string> out;
        for (const auto* list : {&console.lines, &console.pendingLines}) {
            for (int i = 0; i < list->Count(); ++i) {
                const auto* entry = list->EntryAt(i);
                const std::string text = entry->name->CStr();
                if (text.rfind("[ERROR] ", 0) == 0) {
                    out.push_back(text);
                }
            }
        }
        return out;
    }

    TimerCpuDevice* cpu = nullptr;
    VideoSelector* selector = nullptr;
    StubAdapter* adapter = nullptr;
};

}  // namespace emu::video_test
