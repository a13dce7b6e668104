// SPDX-License-Identifier: GPL-2.0-or-later
// A machine for the fuzz targets of single chipset devices: the real services, a processor that
// executes nothing and whose cycle count the target moves, and the silent sound output. The
// target adds its devices, starts the machine and drives them through ports, lines and ticks.
#pragma once

#include <cstdint>

#include "common/state_block.h"
#include "emu/core/emu_object.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine.h"
#include "emu/core/port_map.h"
#include "emu/cpu/cpu_device.h"
#include "emu/host/sound_output.h"
#include "fuzz_support.h"

namespace fuzz {

class ClockCpu : public emu::CpuDevice {
public:
    ClockCpu() { frequency = 4770000; }
    void DelayInterrupts(int32_t) override {}
    int32_t GetClockRate() override { return frequency; }
    uint64_t GetClockTime() override { return cycleCount; }
    bool AddTimer(int32_t, emu::CpuTimerCallback, void*, const char*, uint64_t) override {
        return true;
    }
    bool RemoveTimer(emu::CpuTimerCallback, void*) override { return false; }
};

class ChipMachine : public emu::Machine {
public:
    ChipMachine() {
        SetSoundOutput(&output);
        CreateSubsystems();
        cpu = new ClockCpu;
        AddDevice(cpu, "CPU", nullptr);
    }
    ~ChipMachine() override { Stop(); }

    // Starts with the bus names registered, as the emulation control does, at busRate.
    bool Run(int32_t busRate = 22050) {
        int32_t rate = busRate;
        const bool ok = fuzz::StartNamed(*this, &rate);
        SetSoundRate(busRate, nullptr);
        return ok;
    }
    void Out(uint32_t port, uint8_t value) { ports->WriteByte(port, value); }
    uint8_t In(uint32_t port, uint8_t quiet) {
        uint8_t retry = 0;
        return ports->ReadByte(port, quiet, &retry);
    }
    // The processor's two acknowledge cycles for the request the interrupt controllers put
    // forward; false where none is pending.
    bool Acknowledge() {
        uint32_t line = 0;
        uint32_t address = 0;
        uint8_t vector = 0;
        return interrupts->AcknowledgeInterrupt(0, &line, &vector, &address) &&
               interrupts->AcknowledgeInterrupt(1, &line, &vector, &address);
    }
    // Ticks of the bus, the processor's clock advancing with them.
    void Tick(int32_t ticks) {
        for (int32_t i = 0; i < ticks; ++i) {
            cpu->cycleCount += 216;
            TickEventBus();
        }
    }

    emu::SoundOutput output;
    ClockCpu* cpu = nullptr;
};

}  // namespace fuzz
