// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the processor: a processor device whose slices only count cycles, an 8088 on
// its own, timed-event callbacks that record their calls, and the console lines a test printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/cpu/cpu_device.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "support/coloured_console_lines.h"

namespace emu::test {

// A processor device that executes nothing; the test moves its cycle count.
class TestCpu : public CpuDevice {
public:
    TestCpu() { frequency = 4770000; }
    void DelayInterrupts(int32_t) override {}
    // Cycles of finished slices.
    void Advance(int32_t cycles) { cycleCount += static_cast<uint64_t>(cycles); }
    // Initialised at the nominal frequency, the events started.
    bool Start() {
        int32_t rate = 0;
        if (!Init(&rate)) {
            return false;
        }
        StartEvents();
        return true;
    }
};

// An 8088 at 4.77 MHz, initialised, on no machine and no memory.
class Bare8088Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cpu.SetModel(0));
        ASSERT_TRUE(cpu.SetFrequency(4770000));
        int32_t rate = 0;
        ASSERT_TRUE(cpu.Init(&rate));
    }
    X86Cpu8086 cpu;
};

// What a timed-event callback saw and what it answers.
struct EventProbe {
    EventProbe() = default;
    EventProbe(const char* name, std::vector<std::string>* lines) : label(name), log(lines) {}

    std::string label;
    std::vector<std::string>* log = nullptr;
    int calls = 0;
    std::vector<uint64_t> cycles;
    bool keep = true;
    // When set, the callback stores this period.
    bool changePeriod = false;
    int32_t newPeriod = 0;

    static bool Callback(void* context, int32_t* period, uint64_t* data, CpuInterface* cpu) {
        auto* self = static_cast<EventProbe*>(context);
        ++self->calls;
        ++*data;
        self->cycles.push_back(cpu->GetCycleCount());
        if (self->log != nullptr) {
            self->log->push_back(self->label);
        }
        if (self->changePeriod) {
            *period = self->newPeriod;
        }
        return self->keep;
    }
};

using test_support::ConsoleLine;

// Every line printed on the console so far, oldest first.
inline std::vector<ConsoleLine> ConsoleLines(common::TextConsole& console) {
    return test_support::ColouredConsoleLines(console);
}

}  // namespace emu::test
