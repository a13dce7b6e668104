// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the PC chipset: a processor whose cycle count the test sets, a machine with
// the real services that holds the devices under test, and the trace lines it printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/device.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine.h"
#include "emu/core/port_map.h"
#include "emu/cpu/cpu_device.h"
#include "emu/host/sound_output.h"
#include "support/console_lines.h"

namespace emu::test {

// A processor that executes nothing: the test moves its clock.
class ClockCpu : public CpuDevice {
public:
    ClockCpu() { frequency = 4770000; }
    void DelayInterrupts(int32_t) override {}
    int32_t GetArchitecture() override { return architecture; }
    void RequestInterruptCheck() override { ++interruptChecks; }
    int32_t GetClockRate() override { return frequency; }
    uint64_t GetClockTime() override { return clock; }
    bool AddTimer(int32_t, CpuTimerCallback, void*, const char*, uint64_t) override { return true; }
    bool RemoveTimer(CpuTimerCallback, void*) override { return false; }

    uint64_t clock = 0;
    int interruptChecks = 0;
    // 1: x86.
    int32_t architecture = 1;
};

// A machine of the real services, a ClockCpu and whatever devices the test adds. Its audio
// streams play on the silent output unless the test hands in another before Run.
class ChipMachine : public Machine {
public:
    ChipMachine() {
        name.Assign("TEST", -1);
        SetSoundOutput(&silence);
        CreateSubsystems();
        cpu = new ClockCpu;
        AddDevice(cpu, "CPU", nullptr);
        SetLogConsole(&console);
    }
    ~ChipMachine() override { Stop(); }

    // Starts the machine and sets the bus rate; the test ticks the bus itself.
    bool Run(int32_t busRate = 22050) {
        int32_t rate = busRate;
        if (!Start(&rate)) {
            return false;
        }
        SetSoundRate(busRate, nullptr);
        return true;
    }

    void Out(uint32_t port, uint8_t value) { ports->WriteByte(port, value); }
    uint8_t In(uint32_t port) {
        uint8_t retry = 0;
        return ports->ReadByte(port, 0, &retry);
    }
    uint8_t Peek(uint32_t port) {
        uint8_t retry = 0;
        return ports->ReadByte(port, 1, &retry);
    }

    // The processor's two-phase acknowledge: the vector of the request it may take now, and
    // the request taken; -1 when there is none.
    int PeekVector() {
        uint32_t line = 0;
        uint32_t address = 0;
        uint8_t vector = 0;
        return interrupts->AcknowledgeInterrupt(0, &line, &vector, &address) ? vector : -1;
    }
    int TakeVector() {
        uint32_t line = 0;
        uint32_t address = 0;
        uint8_t vector = 0;
        if (!interrupts->AcknowledgeInterrupt(0, &line, &vector, &address)) {
            return -1;
        }
        const uint8_t peeked = vector;
        if (!interrupts->AcknowledgeInterrupt(1, &line, &vector, &address) || vector != peeked) {
            return -2;
        }
        return vector;
    }

    // Trace lines printed since the last call.
    std::vector<std::string> TakeLines() { return test_support::TakeConsoleLines(console); }

    common::TextConsole console;
    SoundOutput silence;
    ClockCpu* cpu = nullptr;
};

}  // namespace emu::test
