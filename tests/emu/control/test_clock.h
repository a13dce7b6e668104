// SPDX-License-Identifier: GPL-2.0-or-later
// A host clock for the pacing tests: a counter in microseconds that moves only when the code
// under test sleeps or the test advances it, so that no test depends on host timing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "emu/control/pacing.h"

namespace emu::test {

class TestClock : public HostClock {
public:
    static constexpr int64_t kFrequency = 1000000;

    int64_t Frequency() override { return kFrequency; }
    int64_t Counter() override { return now.load(); }
    void Sleep(uint32_t ms) override {
        if (ms == 0) {
            ++yields;
        } else {
            ++sleeps;
            now += int64_t{ms} * 1000 + sleepOverrun;
        }
        if (onSleep) {
            onSleep();
        }
    }

    // Written by the sleeping thread, read by the test.
    std::atomic<int64_t> now{0};
    // Microseconds that each sleep of 1 ms or more lasts beyond what it asked.
    int64_t sleepOverrun = 0;
    int sleeps = 0;
    int yields = 0;
    // Runs after every sleep or yield, on the sleeping thread.
    std::function<void()> onSleep;
};

}  // namespace emu::test
