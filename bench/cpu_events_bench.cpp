// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of the processor's timed events on the run loop's path: emulated seconds of a PC/XT at
// 4.77 MHz with the event bus's timer at 44100 Hz and three device timers, the instructions
// replaced by plain cycle charges. Prints host nanoseconds per fired event and per emulated
// second.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "emu/cpu/cpu_device.h"

namespace {

// A processor whose slices only count their cycles.
class CountingCpu : public emu::CpuDevice {
public:
    CountingCpu() { frequency = 4770000; }
    int32_t Execute(int32_t budget) override {
        const int32_t used = budget > 0 ? budget : 1;
        cycleCount += static_cast<uint64_t>(used);
        return used;
    }
    void DelayInterrupts(int32_t) override {}
};

uint64_t fired = 0;

bool Count(void*, int32_t*, uint64_t*, emu::CpuInterface*) {
    ++fired;
    return true;
}

}  // namespace

int main() {
    CountingCpu cpu;
    int32_t rate = 0;
    if (!cpu.Init(&rate)) {
        std::fprintf(stderr, "the processor did not start\n");
        return 1;
    }
    cpu.AddTimer(-108, &Count, &cpu, "_BusFreqEvent", 0);
    cpu.AddTimer(4770, &Count, &cpu, "A", 0);
    cpu.AddTimer(19081, &Count, &cpu, "B", 0);
    cpu.AddTimer(-477000, &Count, &cpu, "C", 0);
    cpu.StartEvents();

    constexpr int kSeconds = 200;
    constexpr int32_t kSlice = 4770000 / 50;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kSeconds * 50; ++frame) {
        int32_t left = kSlice;
        while (left > 0) {
            const int32_t budget = cpu.cyclesToNextEvent < left ? cpu.cyclesToNextEvent : left;
            cpu.cyclesToNextEvent -= budget;
            const int32_t used = cpu.Execute(budget);
            cpu.cyclesToNextEvent += budget - used;
            left -= used;
            if (cpu.cyclesToNextEvent <= 0) {
                cpu.RunDueEvents();
            }
        }
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("events fired: %llu over %d emulated seconds\n",
                static_cast<unsigned long long>(fired), kSeconds);
    std::printf("%.1f ns per event, %.3f ms per emulated second\n", ns / static_cast<double>(fired),
                ns / kSeconds / 1e6);
    cpu.Done();
    return 0;
}
