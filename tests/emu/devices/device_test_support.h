// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the chipset devices: a scripted machine with a console whose lines the test
// takes, a renderer with a frame, and saved-state buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "common/text_console.h"
#include "emu/core/bus_test_support.h"
#include "emu/core/device.h"
#include "emu/core/emu_test_support.h"
#include "emu/host/video_renderer.h"

namespace emu::test {

// The machine side of a device under test: the scripted machine, its console and the debugger's
// step count.
class TraceHarness {
public:
    TraceHarness() {
        machine.console = &console;
        machine.stepCount = &steps;
    }

    // The lines printed since the last call.
    std::vector<std::string> TakeLines() {
        std::vector<std::string> out;
        for (int i = 0; i < console.pendingLines.Count(); ++i) {
            out.push_back(console.pendingLines.EntryAt(i)->name->CStr());
        }
        console.Clear();
        return out;
    }

    // Every break check stops the emulation and abandons the instruction when allowed.
    void BreakAlways() {
        machine.hook = [](bool*, bool* print) {
            *print = false;
            return true;
        };
    }
    void NoBreaks() { machine.hook = nullptr; }

    common::TextConsole console;
    FakeMachine machine;
    int32_t steps = 0;
};

// A renderer with a frame, as a window renderer has after a resize.
class FramedRenderer : public VideoRenderer {
public:
    FramedRenderer(int32_t w, int32_t h) {
        width = w;
        height = h;
        AllocFrame(false);
        Resize(w, h, false);
    }
};

// A saved state in memory: write, rewind, read.
class StateBytes {
public:
    StateBytes() { stream.Create(0, 1024); }
    explicit StateBytes(const std::vector<uint8_t>& bytes) {
        stream.Create(0, 1024);
        stream.Write(bytes.data(), bytes.size());
        stream.Seek(0);
    }
    std::vector<uint8_t> Bytes() {
        return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size());
    }
    void Rewind() { stream.Seek(0); }

    common::MemoryStream stream;
    common::StateBlock block{&stream};
};

}  // namespace emu::test
