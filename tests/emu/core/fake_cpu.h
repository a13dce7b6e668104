// SPDX-License-Identifier: GPL-2.0-or-later
// The one stand-in processor of the framework tests: a real processor device (kind 1, every
// operation of the processor interface) whose timed events are a plain list that the test fires
// by hand, and which records what the services ask of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emu/cpu/cpu_device.h"

namespace emu::test {

class FakeCpuBase : public CpuDevice {
public:
    struct Timer {
        int32_t period = 0;
        CpuTimerCallback callback = nullptr;
        void* context = nullptr;
        std::string name;
        uint64_t data = 0;
    };

    FakeCpuBase() {
        frequency = 4770000;
        cycleRate = 4770000;
    }

    void DelayInterrupts(int32_t /*instructions*/) override {}
    void ReservedNotify(int32_t page) override { pageNotices.push_back(page); }
    void RequestInterruptCheck() override {
        ++interruptChecks;
        CpuDevice::RequestInterruptCheck();
    }
    int32_t GetClockRate() override { return frequency; }
    uint64_t GetClockTime() override { return clock; }
    bool AddTimer(int32_t period, CpuTimerCallback callback, void* context, const char* name,
                  uint64_t data) override {
        timers.push_back({period, callback, context, name != nullptr ? name : "", data});
        return true;
    }
    bool RemoveTimer(CpuTimerCallback callback, void* context) override {
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->callback == callback && it->context == context) {
                timers.erase(it);
                return true;
            }
        }
        return false;
    }
    bool FindNewestTimer(CpuTimerCallback callback, void* context, uint64_t* data) override {
        bool found = false;
        for (const Timer& t : timers) {
            if (t.callback == callback && t.context == context && (!found || t.data > *data)) {
                *data = t.data;
                found = true;
            }
        }
        return found;
    }
    // Runs timer index once; its answer.
    bool Fire(size_t index) {
        Timer& t = timers.at(index);
        return t.callback(t.context, &t.period, &t.data, this);
    }

    uint64_t clock = 0;
    int interruptChecks = 0;
    std::vector<int32_t> pageNotices;
    std::vector<Timer> timers;
};

}  // namespace emu::test
