// SPDX-License-Identifier: GPL-2.0-or-later
// The chips that the tests' PC boards wire as the PC does: the 8086 at 4.77 MHz, the interval
// timer at 40h-43h and the interrupt controller at 20h.
#pragma once

#include <cstdint>

#include "emu/core/machine.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/devices/pic8259.h"
#include "emu/devices/pit_chip.h"

namespace emu::test {

inline X86Cpu8086* AddPc8086(Machine& machine) {
    auto* cpu = new X86Cpu8086;
    cpu->SetModel(X86Cpu8086::kModelI8086);
    cpu->SetFrequency(4770000);
    machine.AddDevice(cpu, "CPU 8086/88", nullptr);
    return cpu;
}

// The timer counts a 1.19 MHz clock; setUp runs before its ports are declared (where a board
// marks the speaker channel or connects channel 0's line).
template <typename SetUp>
PitChip* AddPcTimer(Machine& machine, SetUp setUp) {
    auto* pit = new PitChip;
    machine.AddDevice(pit, nullptr, nullptr);
    pit->SetInputClock(1190000);
    setUp(*pit);
    for (int32_t i = 0; i < 3; ++i) {
        pit->GetChannel(i)->ConnectDataPort(0x40 + i);
    }
    pit->ConnectModePort(0x43);
    return pit;
}

inline PitChip* AddPcTimer(Machine& machine) {
    return AddPcTimer(machine, [](PitChip&) {});
}

inline Pic8259* AddPcPic(Machine& machine) {
    auto* pic = new Pic8259;
    machine.AddDevice(pic, nullptr, nullptr);
    pic->ConnectPorts(0x20);
    return pic;
}

}  // namespace emu::test
