// SPDX-License-Identifier: GPL-2.0-or-later
// Small stand-ins for the machine and the processor that the services talk to.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "bus_test_support.h"
#include "common/stream.h"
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

// A service whose record holds only its version, with a block name of six letters: it saves as
// expected, loads that back, and refuses version 1, another block name and a missing end.
inline void ExpectVersionOnlyRecord(emu::EmuObject& service, const std::vector<uint8_t>& expected) {
    emu::test::StateBuffer saved;
    ASSERT_TRUE(service.SaveState(saved.block));
    EXPECT_EQ(saved.Bytes(), expected);
    common::NarrowString context;
    saved.Rewind();
    EXPECT_TRUE(service.LoadState(saved.block, context));

    constexpr size_t kVersion = 20;
    constexpr size_t kNameEnd = 10;
    for (size_t index : {kVersion, kNameEnd, expected.size() - 1}) {
        std::vector<uint8_t> bytes = expected;
        if (index == expected.size() - 1) {
            bytes.pop_back();
        } else {
            bytes[index] = index == kVersion ? 1 : 'X';
        }
        common::MemoryStream stream;
        ASSERT_TRUE(stream.Attach(bytes.data(), static_cast<int64_t>(bytes.size())));
        common::StateBlock block(&stream);
        EXPECT_FALSE(service.LoadState(block, context)) << "byte " << index;
    }
}

}  // namespace services_test
