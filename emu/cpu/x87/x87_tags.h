// SPDX-License-Identifier: GPL-2.0-or-later
// The tag of an x87 register by its contents, as the unit reports it in the tag word from the
// 387 on: whatever tag was loaded for a register in use, FNSTENV and FNSAVE store the one its
// value has.
#pragma once

#include <cstdint>

#include "emu/cpu/x86_cpu.h"

namespace emu::x87 {

// 0 valid, 1 zero, 2 special (a NaN, an infinity, a denormal, a pseudo-denormal or an
// unnormal) for the 10-byte register at field.
inline uint16_t TagOf(const uint8_t* field) {
    const uint32_t exponent = LoadU16(field + 8) & 0x7FFFu;
    const uint64_t significand = LoadU64(field);
    if (exponent == 0) {
        return significand == 0 ? 1 : 2;
    }
    return exponent == 0x7FFF || (significand >> 63) == 0 ? 2 : 0;
}

}  // namespace emu::x87
