// SPDX-License-Identifier: GPL-2.0-or-later
// Small stand-ins for the machine and the processor that the services talk to.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/device.h"
#include "emu/core/machine_interface.h"
#include "fake_cpu.h"

namespace services_test {

// Records what the services ask of a processor.
using FakeCpu = emu::test::FakeCpuBase;

// A device that records the notifications it receives.
class NoticeRecorder : public emu::Device {
public:
    bool Notify(uint32_t flags) override {
        notices.push_back(flags);
        return Device::Notify(flags);
    }
    std::vector<uint32_t> notices;
};

// A machine reduced to what the services use: its processor, the interrupt-check request and the
// device tree under it (one recorder).
class FakeMachine : public emu::MachineInterface, public emu::Device {
public:
    explicit FakeMachine(FakeCpu* cpu) : cpu_(cpu) {
        recorder = new NoticeRecorder;
        AddChild(recorder, "REC", nullptr);
    }

    emu::CpuInterface* GetMainCpu() override { return cpu_; }
    common::TextConsole* GetConsole() override { return nullptr; }
    bool IsLoadingState() override { return false; }
    bool PollBreakHook(int) override { return true; }
    void GetCpuFrequency(int64_t* out) override { *out = 4770000; }
    void GetCpuClock(uint64_t* out) override { *out = 0; }
    bool ReapplyResources(emu::Param*) override { return true; }
    void RequestInterruptChecks() override {
        ++interruptChecks;
        if (cpu_ != nullptr) {
            cpu_->RequestInterruptCheck();
        }
    }
    void SuspendBreaks(bool) override {}

    NoticeRecorder* recorder = nullptr;
    int interruptChecks = 0;

private:
    FakeCpu* cpu_ = nullptr;
};

}  // namespace services_test
