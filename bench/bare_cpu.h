// SPDX-License-Identifier: GPL-2.0-or-later
// The processor of the benchmarks that measure it alone: an I8088 at its first frequency preset
// on a memory map, with no machine, ports or interrupt system around it.
#pragma once

#include <cstdint>

#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu_8086.h"

// cpu attached to map and initialised; false when it does not start.
inline bool StartOnMemory(emu::X86Cpu8086& cpu, emu::MemoryMap& map) {
    cpu.AttachSubsystems(nullptr, nullptr, &map, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
    cpu.SetModel(emu::X86Cpu8086::kModelI8088);
    cpu.frequencyPreset = 1;
    int32_t rate = 0;
    return cpu.Init(&rate);
}
