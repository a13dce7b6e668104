// SPDX-License-Identifier: GPL-2.0-or-later
// What the disassembler's instruction families share: the register names, the patterns shown in
// place of an operand that could not be formed, and the width arithmetic of an operand size
// (0, 1, 2 for 8, 16, 32 bits).
#pragma once

#include <cstdint>
#include <cstring>

namespace emu::dasm {

inline constexpr const char* kByteNames[8] = {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"};
inline constexpr const char* kWordNames[8] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};
inline constexpr const char* kDwordNames[8] = {"EAX", "ECX", "EDX", "EBX",
                                               "ESP", "EBP", "ESI", "EDI"};
inline constexpr const char* kRmPatterns[3] = {"r/m8", "r/m16", "r/m32"};
inline constexpr const char* kRegPatterns[3] = {"r8", "r16", "r32"};
inline constexpr const char* kImmPatterns[3] = {"im8", "im16", "im32"};

inline uint32_t Bits(uint32_t size) {
    return 8u << size;
}

inline uint32_t Mask(uint32_t size) {
    return size == 2 ? 0xFFFFFFFFu : (1u << Bits(size)) - 1;
}

// The operand of the size at p, zero-extended.
inline uint32_t ValueAt(const void* p, uint32_t size) {
    uint32_t v = 0;
    std::memcpy(&v, p, 1u << size);
    return v;
}

// Whether the low byte of x has an even number of set bits (PF).
inline bool EvenParity(uint32_t x) {
    uint32_t b = x & 0xFF;
    b ^= b >> 4;
    b ^= b >> 2;
    b ^= b >> 1;
    return (b & 1) == 0;
}

// A flag's letter: the capital when set, the small letter when clear.
inline char Letter(char c, bool set) {
    return set ? c : static_cast<char>(c + ('a' - 'A'));
}

}  // namespace emu::dasm
