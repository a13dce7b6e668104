// SPDX-License-Identifier: GPL-2.0-or-later
// A small PC machine for the fuzz targets of whole-machine states and settings: the services, a
// device with ports, a memory window, an IRQ, a DMA channel, a vector hook, a bus event, a state
// block and settings of every kind, and a selector of two such devices.
#pragma once

#include <memory>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "common/typed_value.h"
#include "emu/core/event_bus.h"
#include "emu/core/memory_map.h"
#include "emu/core/pc_machine.h"
#include "fuzz_support.h"

namespace fuzz {

// Builds a machine whose devices use most kinds of bus resource, so that states and settings have
// something to act on. FuzzDevice registers its resources in the constructor, binds its settings
// to its own fields and keeps one register that port writes and a periodic event change and that
// the state block carries. FuzzMachine adds one such device directly, two behind a selector and
// one disabled. StartedMachine runs the steps in the order they need: build, select, start, set
// the sound rate.
class FuzzDevice : public emu::Device {
public:
    // Each device of a machine takes its own ports, pages, vector, IRQ line and DMA channel.
    FuzzDevice(uint64_t firstPort, uint64_t firstPage, int32_t line)
        : port(firstPort), page(firstPage), channel(static_cast<uint64_t>(line) % 4) {
        // The parameters hold pointers to the fields, not copies, so the fields must stay at their
        // addresses while the parameters are in use.
        params->AddPortRange("IO", false, &portsOn, &port, &portCount, &In, &Out);
        params->AddMemoryWindow("WINDOW", false, &windowOn, &page, &pages, &Read, nullptr);
        params->AddDma("DMA", false, &dmaOn, &channel, &channelCount);
        params->AddVectorHookFixed("EmuInt", false, 0x60 + static_cast<uint64_t>(line), 1, &Hook);
        SetIrqParam(line, true, false);
    }

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override {
        if (node == nullptr) {
            return false;
        }
        // MemorySize is bound only if the node returns a value for it; the other settings are
        // bound either way.
        if (common::ValueRef* ref = node->AddValue(common::NarrowString("MemorySize"))) {
            ref->Bind(&memorySize);
        }
        node->BindU8(common::NarrowString("Drives"), &drives);
        node->BindBool(common::NarrowString("Fast"), &fast);
        node->BindString(common::NarrowString("Image"), &image);
        return Device::BindSettings(node, enabledOnly);
    }
    bool CheckSettings(bool enabledOnly) override {
        bool ok = Device::CheckSettings(enabledOnly);
        // A value that is too large is corrected and also reported: 1000 becomes 640 and the
        // result is false. A second check then finds 640 and returns what the base class returns.
        if (memorySize > 640) {
            memorySize = 640;
            ok = false;
        }
        return ok;
    }
    bool Init(int32_t* rate) override {
        if (!Device::Init(rate)) {
            return false;
        }
        // Passing this as the owner is what lets the static Tick find its device again. Nothing is
        // scheduled if the base class fails to initialise.
        return bus->AddPeriodic(1000, &Tick, this, "TickEvent", 0, false);
    }
    bool SaveState(common::StateBlock& block) override {
        const common::NarrowString blockName("FUZZDEV");
        // The chain stops at the first failed write. LoadState reads the same records in the same
        // order, so a record added here needs its counterpart there at the same place.
        return Device::SaveState(block) &&
               block.WriteMarker(common::StateBlock::kBlockOpen, blockName) &&
               block.WriteU8(&reg, common::NarrowString("REG")) &&
               block.WriteText(image, common::NarrowString("IMG")) &&
               block.WriteMarker(common::StateBlock::kBlockClose, blockName);
    }
    bool LoadState(common::StateBlock& block, common::NarrowString& context) override {
        const common::NarrowString blockName("FUZZDEV");
        // The fields are read in place, so a failure after REG leaves the new register value in
        // the device although the result is false.
        return Device::LoadState(block, context) &&
               block.ReadMarker(&blockName, common::StateBlock::kBlockOpen, nullptr) &&
               block.ReadU8(&reg, common::NarrowString("REG")) &&
               block.ReadText(image, common::NarrowString("IMG")) &&
               block.ReadMarker(&blockName, common::StateBlock::kBlockClose, nullptr);
    }

    // The context goes back to Device before the cast down to FuzzDevice, because a void pointer
    // must first regain the type it was made from.
    static bool In(void* context, uint32_t, uint32_t, void* value, uint8_t) {
        *static_cast<uint8_t*>(value) =
            static_cast<FuzzDevice*>(static_cast<Device*>(context))->reg;
        return true;
    }
    static bool Out(void* context, uint32_t, uint32_t, const void* value) {
        static_cast<FuzzDevice*>(static_cast<Device*>(context))->reg =
            *static_cast<const uint8_t*>(value);
        return true;
    }
    static bool Read(void*, uint32_t address, uint32_t size, void* value, uint8_t) {
        for (uint32_t i = 0; i < size; ++i) {
            // Each byte is the low eight bits of its own address, so a read shows where it came
            // from: four bytes at 0x200FE give FE FF 00 01.
            static_cast<uint8_t*>(value)[i] = static_cast<uint8_t>(address + i);
        }
        return true;
    }
    static bool Hook(void*, uint32_t, uint32_t, uint32_t, emu::CpuInterface*, uint64_t*) {
        return false;
    }
    static bool Tick(emu::EmuObject* owner, uint64_t*, uint64_t*) {
        // The register wraps from 255 to 0, and its saved value depends on how long the bus has
        // run.
        ++static_cast<FuzzDevice*>(owner)->reg;
        return true;
    }

    bool portsOn = true;
    uint64_t port;
    uint64_t portCount = 4;
    bool windowOn = true;
    uint64_t page;
    uint64_t pages = 4;
    bool dmaOn = true;
    uint64_t channel;
    uint64_t channelCount = 1;
    uint8_t reg = 0x5A;
    uint32_t memorySize = 640;
    uint8_t drives = 2;
    bool fast = false;
    common::NarrowString image{"A.IMG"};
};

// The model "pc_fuzz" of the family "pc_xt" with 64 KB of RAM.
class FuzzMachine : public emu::PcMachine {
public:
    FuzzMachine() { name.Assign("Fuzz PC", -1); }

    const char* GetModelId() override { return "pc_fuzz"; }
    const char* GetFamilyId() override { return "pc_xt"; }
    const char* GetSettingsId() override { return "pc_fuzz"; }

    bool CreateSubsystems() override {
        if (!Machine::CreateSubsystems()) {
            return false;
        }
        main = new FuzzDevice(0x60, 0x20, 1);
        selector = new emu::DeviceSelector;
        // Both children use page 0x30 but differ in ports, vector, IRQ line and DMA channel.
        selector->AddChild(new FuzzDevice(0x3D0, 0x30, 2), "CGA", nullptr);
        selector->AddChild(new FuzzDevice(0x3B0, 0x30, 3), "MDA", nullptr);
        auto* disabled = new FuzzDevice(0x3F0, 0x38, 6);
        // Cleared before AddDevice, so the machine receives the device already disabled.
        disabled->enabled = false;
        return AddDevice(main, "MAIN", nullptr) && AddDevice(selector, "_VIDSEL", nullptr) &&
               AddDevice(disabled, "FDC", nullptr);
    }
    bool Start(int32_t* rate) override {
        // The RAM comes first; if it can't be allocated, the base class is never started.
        return memory->Allocate(64 * 1024, 0, 0) && PcMachine::Start(rate);
    }

    FuzzDevice* main = nullptr;
    emu::DeviceSelector* selector = nullptr;
};

// A built and started machine with its bus running.
inline std::unique_ptr<FuzzMachine> StartedMachine(int32_t selected = 0) {
    auto machine = std::make_unique<FuzzMachine>();
    if (!machine->CreateSubsystems()) {
        return nullptr;
    }
    // The selector exists only after CreateSubsystems, and the choice has to be made before the
    // start.
    machine->selector->SelectedIndex = selected;
    int32_t rate = 22050;
    const bool started = StartNamed(*machine, &rate);
    if (!started) {
        // A failed build or start gives null, which the caller has to check for.
        return nullptr;
    }
    // StartNamed receives the rate by pointer and may change it, so the variable is passed on here
    // and not the constant 22050.
    machine->SetSoundRate(rate, nullptr);
    return machine;
}

}  // namespace fuzz
