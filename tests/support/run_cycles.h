// SPDX-License-Identifier: GPL-2.0-or-later
// A processor run flat out for about a number of its cycles, as the run loop runs it: each slice
// lasts until the next timed event, and the events due run between the slices.
#pragma once

#include <cstdint>

namespace test_support {

template <typename Cpu>
void RunCycles(Cpu& cpu, uint64_t cycles) {
    const uint64_t end = cpu.GetCycleCount() + cycles;
    while (cpu.GetCycleCount() < end) {
        if (cpu.cyclesToNextEvent <= 0) {
            cpu.RunDueEvents();
            continue;
        }
        cpu.cyclesToNextEvent -= cpu.Execute(cpu.cyclesToNextEvent);
        if (cpu.cyclesToNextEvent <= 0) {
            cpu.RunDueEvents();
        }
    }
}

}  // namespace test_support
