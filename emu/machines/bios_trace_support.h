// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the BIOS's trace describers: values read straight from the guest RAM buffer (the
// describers look at what a call is about to return without going through the processor), and
// the slot switches of a function.
#pragma once

#include <cstdint>

#include "emu/core/memory_map.h"

namespace emu::bios_trace {

// A little-endian value of 1, 2 or 4 bytes in guest RAM; 0 where RAM ends or there is none.
inline uint32_t RamValue(MemoryInterface* memory, uint32_t address, uint32_t bytes) {
    if (memory == nullptr || memory->RamBase() == nullptr ||
        uint64_t{address} + bytes > memory->MemorySize()) {
        return 0;
    }
    const uint8_t* ram = memory->RamBase() + address;
    uint32_t value = 0;
    for (uint32_t i = bytes; i-- > 0;) {
        value = value << 8 | ram[i];
    }
    return value;
}

// The argument of a '%c': a character code of 00h would end the formatted line where it stands
// (the text is handled as a C string from there on), so it is shown as a blank.
inline int Printable(uint32_t character) {
    const auto c = static_cast<uint8_t>(character);
    return c == 0 ? ' ' : c;
}

// A switch of the array at slot, false without an array.
inline bool Slot(const bool* switches, uint32_t slot) {
    return switches != nullptr && switches[slot];
}

}  // namespace emu::bios_trace
