// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the chipset devices: a scripted machine with a console whose lines the test
// takes, a renderer with a frame, saved-state buffers and a device's state bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "common/text_console.h"
#include "emu/core/bus_test_support.h"
#include "emu/core/device.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine.h"
#include "emu/host/framed_renderer.h"
#include "emu/host/video_renderer.h"
#include "support/console_lines.h"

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
    std::vector<std::string> TakeLines() { return test_support::TakeConsoleLines(console); }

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

// What SaveState writes for object; a refused save fails the test and gives no bytes.
inline std::vector<uint8_t> SaveStateBytes(EmuObject& object) {
    StateBuffer buffer;
    const bool saved = object.SaveState(buffer.block);
    EXPECT_TRUE(saved) << object.GetName();
    return saved ? buffer.Bytes() : std::vector<uint8_t>{};
}

// An interrupt controller that latches one request per line, as the 8259 does: a second raise
// is refused until the test acknowledges the line.
class LatchingPic : public InterruptController {
public:
    bool SetLine(uint32_t line, uint8_t level) override {
        if (level == 0 || line >= 32) {
            return false;
        }
        if ((requests & (1u << line)) != 0) {
            ++refused;
            return false;
        }
        requests |= 1u << line;
        ++accepted;
        return true;
    }
    bool IsPending(int32_t line) override {
        return line < 0 ? requests != 0 : (requests & (1u << line)) != 0;
    }
    // The processor took the interrupt of line.
    void AcknowledgeLine(uint32_t line) { requests &= ~(1u << line); }

    uint32_t requests = 0;
    int accepted = 0;
    int refused = 0;
};

// A machine without a processor: the test ticks its event bus. It owns a latching interrupt
// controller and prints its trace lines on a console the test reads.
class BoardMachine : public Machine {
public:
    BoardMachine() {
        SetLogConsole(&machineConsole);
        CreateSubsystems();
        pic = new LatchingPic;
        AddDevice(pic, "PIC", "PIC");
    }

    // Starts the machine and sets the bus rate (22050 Hz as a PC/XT model's). The entries added
    // while starting sit out the first tick after a rate change; it is run here, so that from
    // now on an entry of divisor d runs on every d-th tick.
    bool StartAt(int32_t busRate = 22050) {
        int32_t rate = 0;
        if (!Start(&rate)) {
            return false;
        }
        SetSoundRate(std::max(rate, busRate), nullptr);
        TickEventBus();
        return true;
    }
    void RunTicks(int64_t ticks) {
        for (int64_t i = 0; i < ticks; ++i) {
            TickEventBus();
        }
    }
    // Ticks of the bus in seconds of guest time.
    int64_t Ticks(double seconds) const {
        return static_cast<int64_t>(seconds * bus->GetRate() + 0.5);
    }
    std::vector<std::string> TakeLines() { return test_support::TakeConsoleLines(machineConsole); }
    // Every break check stops the emulation and abandons the instruction when allowed.
    void BreakAlways() { breakHook = &StopHook; }
    static bool StopHook(void*, bool*, bool* print, int code) {
        if (code < 0) {
            return true;
        }
        *print = false;
        return true;
    }

    common::TextConsole machineConsole;
    LatchingPic* pic = nullptr;
};

}  // namespace emu::test
