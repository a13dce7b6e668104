// SPDX-License-Identifier: GPL-2.0-or-later
// Values in a memory map's RAM at a guest address, stored as the host stores them (little-endian,
// as the guest reads them): what the processor benches put into guest memory and read back.
#pragma once

#include <cstdint>
#include <cstring>

#include "emu/core/memory_map.h"

namespace emu::test {

template <typename T>
void PokeRam(MemoryMap& map, uint32_t address, T value) {
    std::memcpy(map.RamBase() + address, &value, sizeof(T));
}

template <typename T>
T PeekRam(const MemoryMap& map, uint32_t address) {
    T value;
    std::memcpy(&value, map.RamBase() + address, sizeof(T));
    return value;
}

}  // namespace emu::test
