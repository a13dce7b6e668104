// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the emulation controller: a small PC machine with a fake processor, two floppy
// and two hard-disk slots and menu entries that name their kind; a recording renderer; captured
// console lines; the failures a settings load told of; and a controller fixture that runs in a
// temporary program folder (the machine reads and writes its settings files there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/lists.h"
#include "common/strings.h"
#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/fake_cpu.h"
#include "emu/core/pc_machine.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/devices/mouse.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"
#include "emu/storage/drive_manager.h"

namespace emu::test {

// A processor with a scripted disassembly.
class ControlCpu : public FakeCpuBase {
public:
    const char* GetName() override { return "CPU I8088"; }
    bool RunsAtMaxSpeed() override { return false; }
    uint32_t GetLinearPc() override { return linearPc; }
    uint32_t GetAddressMask() override { return addressMask; }
    int32_t Disassemble(const DisasmTexts& texts, const DisasmValues& values) override {
        for (size_t i = 0; i < texts.size(); ++i) {
            if (texts[i] != nullptr) {
                texts[i]->Assign(columns[i].c_str(), -1);
            }
        }
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] != nullptr) {
                *values[i] = widths[i];
            }
        }
        return 1;
    }

    uint32_t linearPc = 0;
    uint32_t addressMask = 0xFFFFF;
    std::string columns[7];
    // [0] flags, [1 + i] width of column i.
    int32_t widths[8] = {};
};

// What a machine saw of its controller when it was deleted.
struct MachineFarewell {
    bool deleted = false;
    bool hadBreakHook = true;
    bool hadStepCount = true;
    bool hadRenderer = true;
    bool hadSoundOutput = true;
};

// The test machine: services, a processor, two floppy and two hard-disk slots.
class ControlMachine : public PcMachine {
public:
    explicit ControlMachine(const char* displayName = "Test XT",
                            MachineFarewell* farewell = nullptr)
        : farewell_(farewell) {
        name.Assign(displayName, -1);
    }
    ~ControlMachine() override {
        if (farewell_ != nullptr) {
            farewell_->deleted = true;
            farewell_->hadBreakHook = breakHook != nullptr || breakHookContext == nullptr;
            farewell_->hadStepCount = stepCount != nullptr;
            farewell_->hadRenderer = renderer != nullptr;
            farewell_->hadSoundOutput = soundOutput != nullptr;
        }
    }

    const char* GetModelId() override { return "ctl_test"; }

    bool CreateSubsystems() override {
        if (!PcMachine::CreateSubsystems()) {
            return false;
        }
        cpu = new ControlCpu;
        AddDevice(cpu, "CPU", nullptr);
        drives->SetFloppyCount(2);
        drives->SetHardDiskCount(2);
        return !failCreate;
    }

    bool DescribeState(common::NarrowString& out, bool flag, int arg) override {
        if (description.empty()) {
            return PcMachine::DescribeState(out, flag, arg);
        }
        out.Append(description.c_str());
        return true;
    }

    // Each kind adds one item named after it.
    void BuildMenu(EmuObjectNode* menu, int kind) override {
        kinds.push_back(kind);
        common::NarrowString caption;
        caption.Format("kind %d", kind);
        menu->AddItem(caption);
    }

    ControlCpu* cpu = nullptr;
    bool failCreate = false;
    std::vector<int> kinds;
    // The state description of the paused debugger; empty asks the devices.
    std::string description;

private:
    MachineFarewell* farewell_ = nullptr;
};

// A renderer that counts its presentations and can map points and report vertical sync.
class RecordingRenderer : public OffscreenRenderer {
public:
    bool Present(bool force) override {
        ++presents;
        lastForce = force;
        return presentAnswer;
    }
    bool FitFrameToOutput() override {
        ++fits;
        return fitAnswer;
    }
    bool MapPoint(int32_t x, int32_t y, double* fx, double* fy) override {
        if (!maps) {
            return false;
        }
        *fx = x / 2.0;
        *fy = y / 2.0;
        return true;
    }
    bool GetVsync(bool /*clear*/) override { return vsync; }
    void RequestLayout() override { ++layouts; }
    bool AttachWindow(const int64_t* handle) override {
        window = *handle;
        return true;
    }
    std::unique_ptr<VideoRenderer> Clone() const override {
        auto copy = std::make_unique<RecordingRenderer>();
        copy->Resize(640, 400, false);
        return copy;
    }

    int presents = 0;
    bool lastForce = false;
    bool presentAnswer = true;
    int fits = 0;
    bool fitAnswer = false;
    bool maps = false;
    bool vsync = false;
    int layouts = 0;
    int64_t window = 0;
};

// The lines that a load of settings told of, as texts.
inline std::vector<std::string> LoadFailures(const AppSettings& settings) {
    std::vector<std::string> told;
    for (const common::NarrowString& line : settings.loadFailures) {
        told.emplace_back(line.CStr());
    }
    return told;
}

// The controller of a fresh test machine in a temporary program folder.
class ControlFixture {
public:
    explicit ControlFixture(bool withPrototype = true) {
        machine = new ControlMachine;
        screen = new RecordingRenderer;
        control = std::make_unique<EmulationControl>(&settings, machine, screen, new SoundOutput,
                                                     withPrototype ? &prototype : nullptr);
    }

    // Whatever loop a test stood for has ended before the controller goes.
    ~ControlFixture() {
        control->loopActive = false;
        control->running = false;
        control->paused = false;
        control->stopRequest = true;
        control->threadLive = false;
    }

    // Stands for a live emulation thread (the thread's own flag).
    void GoLive() { control->threadLive = true; }
    // Stands for a run loop that is set up (the loop's own flags).
    void RunLoop() {
        GoLive();
        control->stopRequest = false;
        control->running = true;
        control->loopActive = true;
    }

    InstalledProgram program;
    AppSettings settings;
    RecordingRenderer prototype;
    ControlMachine* machine = nullptr;
    RecordingRenderer* screen = nullptr;
    std::unique_ptr<EmulationControl> control;
};

}  // namespace emu::test
