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

// A bench's RAM: its memory map, and the values at guest addresses in it.
struct GuestRam {
    void PokeByte(uint32_t address, uint8_t v) { PokeRam(map, address, v); }
    void PokeWord(uint32_t address, uint16_t v) { PokeRam(map, address, v); }
    void PokeDword(uint32_t address, uint32_t v) { PokeRam(map, address, v); }
    void PokeQword(uint32_t address, uint64_t v) { PokeRam(map, address, v); }
    uint8_t PeekByte(uint32_t address) const { return PeekRam<uint8_t>(map, address); }
    uint16_t PeekWord(uint32_t address) const { return PeekRam<uint16_t>(map, address); }
    uint32_t PeekDword(uint32_t address) const { return PeekRam<uint32_t>(map, address); }
    uint64_t PeekQword(uint32_t address) const { return PeekRam<uint64_t>(map, address); }

    MemoryMap map;
};

}  // namespace emu::test
