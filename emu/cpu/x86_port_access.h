// SPDX-License-Identifier: GPL-2.0-or-later
// Port reads and writes of an operand's width (IN, OUT, INS and OUTS).
#pragma once

#include <cstdint>

#include "emu/core/port_map.h"

namespace emu::x86 {

template <typename T>
inline T ReadPortOf(PortInterface& ports, uint32_t port, uint8_t* retry) {
    if constexpr (sizeof(T) == 1) {
        return ports.ReadByte(port, 0, retry);
    } else if constexpr (sizeof(T) == 2) {
        return ports.ReadWord(port, 0, retry);
    } else {
        return ports.ReadDword(port, 0, retry);
    }
}

template <typename T>
inline void WritePortOf(PortInterface& ports, uint32_t port, T value) {
    if constexpr (sizeof(T) == 1) {
        ports.WriteByte(port, value);
    } else if constexpr (sizeof(T) == 2) {
        ports.WriteWord(port, value);
    } else {
        ports.WriteDword(port, value);
    }
}

}  // namespace emu::x86
