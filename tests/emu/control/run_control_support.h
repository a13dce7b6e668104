// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the emulation thread, the run loop and snapshots: a small PC machine with the
// real 8088, interrupt controller and timer running a guest program, a port device that breaks
// or asks for a restart, a controller over it on a test clock in a temporary data folder, and
// snapshots saved to and loaded from memory with the markers of their blocks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/stream.h"
#include "common/system.h"
#include "emu/control/app_settings.h"
#include "emu/control/console_command.h"
#include "emu/control/emulation_control.h"
#include "emu/control/test_clock.h"
#include "emu/core/memory_map.h"
#include "emu/core/pc_machine.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/devices/pc_board_chips.h"
#include "emu/devices/pic8259.h"
#include "emu/devices/pit_chip.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"

namespace emu::test {

// The guest program (nasm -f bin, org 100h), loaded at 1000:0100 with a far jump to it at the
// reset address:
//   cli; ss:sp = 2000:0000; ds = 0; INT 08h vector -> handler
//   PIC: 20h<-13h, 21h<-08h, 21h<-09h, 21h<-FEh; PIT channel 0 mode 2, count 1000; sti
//   main: inc word [500h]; cmp byte [504h],0; je main; out 0E0h,al; jmp main
//   handler: inc word [502h]; push ax; 20h<-20h; pop ax; iret
inline const std::vector<uint8_t> kGuestProgram = {
    0xfa, 0xb8, 0x00, 0x20, 0x8e, 0xd0, 0x31, 0xe4, 0x31, 0xc0, 0x8e, 0xd8, 0xc7, 0x06, 0x20, 0x00,
    0x44, 0x01, 0xc7, 0x06, 0x22, 0x00, 0x00, 0x10, 0xb0, 0x13, 0xe6, 0x20, 0xb0, 0x08, 0xe6, 0x21,
    0xb0, 0x09, 0xe6, 0x21, 0xb0, 0xfe, 0xe6, 0x21, 0xb0, 0x34, 0xe6, 0x43, 0xb0, 0xe8, 0xe6, 0x40,
    0xb0, 0x03, 0xe6, 0x40, 0xfb, 0xff, 0x06, 0x00, 0x05, 0x80, 0x3e, 0x04, 0x05, 0x00, 0x74, 0xf5,
    0xe6, 0xe0, 0xeb, 0xf1, 0xff, 0x06, 0x02, 0x05, 0x50, 0xb0, 0x20, 0xe6, 0x20, 0x58, 0xcf};
inline constexpr uint32_t kResetAddress = 0xFFFF0;
inline constexpr uint32_t kProgramAddress = 0x10100;
// The guest's counters and its switch for the OUT to port E0h.
inline constexpr uint32_t kLoopCounter = 0x500;
inline constexpr uint32_t kTickCounter = 0x502;
inline constexpr uint32_t kOutSwitch = 0x504;
// The linear address of "out 0E0h, al".
inline constexpr uint32_t kOutAddress = kProgramAddress + 0x40;

// Port E0h: a write asks the machine for a break that abandons it (while armed); E2h asks for a
// restart of the run, as the processor does when it cannot go on.
class BreakPort : public Device {
public:
    BreakPort() { params->AddWriteOnlyPortRange("PORTS", false, true, 0xE0, 3, &BreakPort::Write); }
    bool SaveState(common::StateBlock& block) override {
        return !failSave && Device::SaveState(block);
    }

    static bool Write(void* context, uint32_t port, uint32_t /*size*/, const void* /*value*/) {
        auto* self = static_cast<BreakPort*>(context);
        if (port == 0xE2) {
            if (self->beforeRestart) {
                self->beforeRestart();
            }
            self->machine->PollBreakHook(0);
            return true;
        }
        if (self->armed) {
            bool request = true;
            bool print = false;
            if (self->machine->CheckBreak(&request, &print) && request) {
                if (self->afterBreak) {
                    self->afterBreak();
                }
                return true;  // abandoned
            }
        }
        ++self->writes;
        return true;
    }

    std::atomic<bool> armed{false};
    std::atomic<int> writes{0};
    // Runs on the emulation thread when a break has abandoned a write, inside the processor.
    std::function<void()> afterBreak;
    // Runs on the emulation thread when the guest asks for a restart, before the request.
    std::function<void()> beforeRestart;
    bool failSave = false;
};

// A PC machine of the real 8088 (4.77 MHz), the 8259 and the 8253 on 1 MB of RAM; every start
// loads the guest program afresh.
class ControlBoard : public PcMachine {
public:
    explicit ControlBoard(bool withCpu = true) {
        name.Assign("Control Board", -1);
        CreateSubsystems();
        if (withCpu) {
            cpu = new X86Cpu8086;
            cpu->SetModel(X86Cpu8086::kModelI8088);
            cpu->frequencyPreset = 1;
            AddDevice(cpu, "CPU", nullptr);
        }
        pit = AddPcTimer(*this, [](PitChip& timer) {
            timer.GetChannel(2)->speakerChannel = true;
            timer.GetChannel(0)->ConnectIrq(0);
        });
        pic = AddPcPic(*this);
        port = new BreakPort;
        AddDevice(port, nullptr, nullptr);
    }

    const char* GetModelId() override { return "ctl_board"; }

    bool Start(int32_t* rate) override {
        if (memory == nullptr || !memory->Allocate(0x100000, 0, 0)) {
            return false;
        }
        if (!PcMachine::Start(rate)) {
            return false;
        }
        uint8_t* ram = memory->RamBase();
        std::memcpy(ram + kProgramAddress, kGuestProgram.data(), kGuestProgram.size());
        const uint8_t jump[] = {0xEA, 0x00, 0x01, 0x00, 0x10};  // jmp 1000:0100
        std::memcpy(ram + kResetAddress, jump, sizeof(jump));
        ++starts;
        return true;
    }

    uint8_t* Ram() { return memory->RamBase(); }
    uint16_t Word(uint32_t address) {
        uint16_t value = 0;
        std::memcpy(&value, Ram() + address, 2);
        return value;
    }

    X86Cpu8086* cpu = nullptr;
    PitChip* pit = nullptr;
    Pic8259* pic = nullptr;
    BreakPort* port = nullptr;
    std::atomic<int> starts{0};
};

// Polls until done answers true; false after a generous limit (the condition is one the code
// under test must reach; the limit only keeps a broken build from hanging).
inline bool WaitFor(const std::function<bool()>& done, int limitMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        common::SleepMs(1);
    }
    return true;
}

// Waits until a step or step-over has ended: paused with no steps left, and the loop parked at
// its safe point.
inline bool WaitForStepEnd(EmulationControl& control) {
    return WaitFor([&] { return control.paused && control.StepCount() == 0; }) &&
           WaitFor([&] { return control.atSafePoint.load(); });
}

// The debugger's step command: count instructions, then paused again.
inline void StepInstructions(EmulationControl& control, int32_t count) {
    control.CancelStep();
    control.SetStepCount(count);
    control.wake = true;
    control.Resume();
    ASSERT_TRUE(WaitForStepEnd(control));
}

// A snapshot of control's machine, saved to memory; the save failing fails the test.
inline std::vector<uint8_t> SaveSnapshot(EmulationControl& control) {
    common::MemoryStream stream;
    stream.Create(0, 1 << 16);
    EXPECT_TRUE(control.SaveStateToStream(stream, false));
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size());
}

// Loads bytes into control's machine as a snapshot; true where the load is taken.
inline bool LoadSnapshot(EmulationControl& control, const std::vector<uint8_t>& bytes) {
    common::MemoryStream stream;
    stream.Create(0, 1 << 16);
    stream.Write(bytes.data(), bytes.size());
    return control.LoadStateFromStream(stream, false);
}

// The bytes of a snapshot's marker and the name record after it: F0h opens a block, FFh closes
// it, F8h begins a field.
inline std::vector<uint8_t> BlockMarker(uint8_t marker, const std::string& name) {
    std::vector<uint8_t> out = {marker, 0x81, static_cast<uint8_t>(0x81 ^ name.size()),
                                static_cast<uint8_t>(name.size()), 0x00};
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

// Where part first stands in bytes at or after from; npos where it does not.
inline size_t FindBytes(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part,
                        size_t from = 0) {
    const auto at =
        std::search(bytes.begin() + static_cast<long>(from), bytes.end(), part.begin(), part.end());
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

// A controller over a ControlBoard, its thread running, on a test clock whose sleeps cost no
// host time, with the data folder in a temporary folder.
class RunControlFixture : public ::testing::Test {
protected:
    void SetUp() override { Create(new ControlBoard); }
    void TearDown() override { Destroy(); }

    void Create(ControlBoard* machine) {
        board = machine;
        control =
            std::make_unique<EmulationControl>(&settings, board, nullptr, new SoundOutput, nullptr);
        control->hostClock = &clock;
        ASSERT_TRUE(control->RunThread());
    }
    void Destroy() {
        if (control) {
            control->Shutdown();
            control.reset();
        }
    }

    // Everything printed on the debugger console, oldest first.
    std::vector<std::string> Lines() { return ConsoleTexts(control->console); }
    bool Printed(const std::string& text) {
        for (const std::string& line : Lines()) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }

    // GO: a run prepared and paused before its first instruction.
    void Go() {
        ASSERT_TRUE(control->Start(true, true));
        ASSERT_TRUE(control->running);
        ASSERT_TRUE(control->paused);
    }
    void Step(int32_t count) { StepInstructions(*control, count); }
    // Arms the break port and turns on the guest's OUT to it: the loop's next pass breaks there.
    void ArmBreak() {
        control->HoldAtSafePoint(true);
        board->port->armed = true;
        board->Ram()[kOutSwitch] = 1;
        control->HoldAtSafePoint(false);
    }
    // Runs the machine until the guest's loop has counted at least n more passes.
    void RunPasses(uint16_t n) {
        control->HoldAtSafePoint(true);
        const uint16_t start = board->Word(kLoopCounter);
        control->HoldAtSafePoint(false);
        ASSERT_TRUE(WaitFor([&] {
            control->HoldAtSafePoint(true);
            const uint16_t now = board->Word(kLoopCounter);
            control->HoldAtSafePoint(false);
            return static_cast<uint16_t>(now - start) >= n;
        }));
    }

    InstalledProgram folders;
    AppSettings settings;
    TestClock clock;
    ControlBoard* board = nullptr;
    std::unique_ptr<EmulationControl> control;
};

}  // namespace emu::test
