// SPDX-License-Identifier: GPL-2.0-or-later
// The MMX executor: the packed-integer instructions of the two-byte map (0F 60h-FEh) on the x87
// register file of the FSAVE image. MMn is the low eight bytes of the 80-bit field of physical
// register n (ST(n - TOP)); writing it sets the field's sign and exponent to FFFFh. A completed
// MMX instruction leaves the stack top at 0 and every register in use (its tag by its contents,
// as FNSAVE shows it); EMMS leaves the stack top at 0 and every register empty. Like the x87
// instructions, every MMX instruction raises #UD while CR0.EM is set and #NM while CR0.TS is set.
// The 0Fh interpreter does not dispatch here.
//
// EMMS is two bytes long, as on the silicon: it fetches no ModRM byte.
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "emu/cpu/x86_cpu.h"
#include "emu/cpu/x87/simd_steps.h"
#include "emu/cpu/x87/x87_tags.h"

namespace emu {

namespace {

constexpr uint32_t kRegisterBytes = 10;
constexpr uint16_t kTopMask = 0x3800;  // status word bits 13-11

uint32_t Top(const X86CpuBase& c) {
    return (c.fpu.statusWord & kTopMask) >> 11;
}

// The image keeps the registers in stack order: MMn is physical register n, ST(n - TOP).
uint8_t* Field(X86CpuBase& c, uint32_t n) {
    return c.fpu.registers.data() + ((n - Top(c)) & 7) * kRegisterBytes;
}

uint64_t LoadMmx(X86CpuBase& c, uint32_t n) {
    return LoadU64(Field(c, n));
}

// An MMX write: the value, then FFFFh in the sign and exponent field.
void StoreMmx(X86CpuBase& c, uint32_t n, uint64_t value) {
    uint8_t* field = Field(c, n);
    StoreU64(field, value);
    StoreU16(field + 8, 0xFFFF);
}

// The x87 state a completed MMX instruction leaves: the stack top 0 (image slot n is then MMn)
// and every register in use, or with EMMS every register empty.
void Settle(X86CpuBase& c, bool empty) {
    auto& registers = c.fpu.registers;
    const uint32_t top = Top(c);
    if (top != 0) {
        // Slot j held physical register top + j: slot n takes physical register n.
        std::rotate(registers.begin(), registers.begin() + (8 - top) * kRegisterBytes,
                    registers.end());
        c.fpu.statusWord = static_cast<uint16_t>(c.fpu.statusWord & ~kTopMask);
    }
    uint16_t tags = 0xFFFF;
    if (!empty) {
        tags = 0;
        for (uint32_t n = 0; n < 8; ++n) {
            tags = static_cast<uint16_t>(tags | x87::TagOf(registers.data() + n * kRegisterBytes)
                                                    << (2 * n));
        }
    }
    c.fpu.tagWord = tags;
}

// ---- Element-wise operations on the 64-bit value ----

template <typename E>
inline constexpr uint32_t kElementBits = sizeof(E) * 8;

template <typename E>
E Element(uint64_t v, uint32_t i) {
    return static_cast<E>(v >> (i * kElementBits<E>));
}

template <typename E>
uint64_t Placed(E e, uint32_t i) {
    using U = std::make_unsigned_t<E>;
    return uint64_t{static_cast<U>(e)} << (i * kElementBits<E>);
}

template <typename E, typename F>
uint64_t EachElement(uint64_t a, uint64_t b, F f) {
    uint64_t r = 0;
    for (uint32_t i = 0; i < 8 / sizeof(E); ++i) {
        r |= Placed<E>(static_cast<E>(f(Element<E>(a, i), Element<E>(b, i))), i);
    }
    return r;
}

template <typename E>
E Saturate(int64_t v) {
    return static_cast<E>(
        std::clamp<int64_t>(v, std::numeric_limits<E>::min(), std::numeric_limits<E>::max()));
}

template <typename E>
uint64_t AddSaturated(uint64_t a, uint64_t b) {
    return EachElement<E>(a, b, [](E x, E y) { return Saturate<E>(int64_t{x} + y); });
}

template <typename E>
uint64_t SubtractSaturated(uint64_t a, uint64_t b) {
    return EachElement<E>(a, b, [](E x, E y) { return Saturate<E>(int64_t{x} - y); });
}

template <typename E>
uint64_t AddWrapping(uint64_t a, uint64_t b) {
    return EachElement<E>(a, b, [](E x, E y) { return static_cast<E>(x + y); });
}

template <typename E>
uint64_t SubtractWrapping(uint64_t a, uint64_t b) {
    return EachElement<E>(a, b, [](E x, E y) { return static_cast<E>(x - y); });
}

template <typename E>
uint64_t CompareEqual(uint64_t a, uint64_t b) {
    return EachElement<E>(a, b, [](E x, E y) { return x == y ? static_cast<E>(~E{0}) : E{0}; });
}

// Signed greater-than: E is the signed element type.
template <typename E>
uint64_t CompareGreater(uint64_t a, uint64_t b) {
    return EachElement<E>(a, b, [](E x, E y) { return x > y ? E{-1} : E{0}; });
}

// The elements of a (the destination) then of b, each narrowed with saturation to N.
template <typename W, typename N>
uint64_t Pack(uint64_t a, uint64_t b) {
    constexpr uint32_t kHalf = 8 / sizeof(W);
    uint64_t r = 0;
    for (uint32_t i = 0; i < kHalf; ++i) {
        r |= Placed<N>(Saturate<N>(Element<W>(a, i)), i);
        r |= Placed<N>(Saturate<N>(Element<W>(b, i)), i + kHalf);
    }
    return r;
}

// The elements of one half of a and b interleaved, the destination's first.
template <typename E>
uint64_t Unpack(uint64_t a, uint64_t b, bool high) {
    constexpr uint32_t kHalf = 4 / sizeof(E);
    const uint32_t from = high ? kHalf : 0;
    uint64_t r = 0;
    for (uint32_t i = 0; i < kHalf; ++i) {
        r |= Placed<E>(Element<E>(a, from + i), 2 * i);
        r |= Placed<E>(Element<E>(b, from + i), 2 * i + 1);
    }
    return r;
}

// ---- Shifts: a logical count at or above the width gives 0, an arithmetic one acts as
// width - 1; a count with a non-zero high dword is too large ----

enum class Shift : uint8_t { kRightLogical, kRightArithmetic, kLeft };

template <typename E>
uint64_t ShiftElements(uint64_t v, uint64_t count, Shift kind) {
    using U = std::make_unsigned_t<E>;
    using S = std::make_signed_t<E>;
    constexpr uint64_t kWidth = kElementBits<E>;
    if (kind != Shift::kRightArithmetic && count >= kWidth) {
        return 0;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, kWidth - 1));
    uint64_t r = 0;
    for (uint32_t i = 0; i < 8 / sizeof(E); ++i) {
        const U e = Element<U>(v, i);
        U out = 0;
        if (kind == Shift::kLeft) {
            out = static_cast<U>(e << n);
        } else if (kind == Shift::kRightLogical) {
            out = static_cast<U>(e >> n);
        } else {
            out = static_cast<U>(static_cast<S>(e) >> n);
        }
        r |= Placed<U>(out, i);
    }
    return r;
}

uint64_t MultiplyWords(uint64_t a, uint64_t b, bool high) {
    return EachElement<int16_t>(a, b, [high](int16_t x, int16_t y) {
        const int32_t p = int32_t{x} * y;
        return static_cast<int16_t>(high ? p >> 16 : p);
    });
}

// Each dword the sum of two signed word products; four words of 8000h give 80000000h.
uint64_t MultiplyAdd(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        const int64_t sum =
            int64_t{Element<int16_t>(a, 2 * i)} * Element<int16_t>(b, 2 * i) +
            int64_t{Element<int16_t>(a, 2 * i + 1)} * Element<int16_t>(b, 2 * i + 1);
        r |= Placed<uint32_t>(static_cast<uint32_t>(sum), i);
    }
    return r;
}

// The operation of a register-or-memory opcode on destination a and source b; false for an
// opcode outside the table.
bool Compute(uint8_t op, uint64_t a, uint64_t b, uint64_t* out) {
    // clang-format off
    switch (op) {
        case 0x60: *out = Unpack<uint8_t>(a, b, false); return true;   // PUNPCKLBW
        case 0x61: *out = Unpack<uint16_t>(a, b, false); return true;  // PUNPCKLWD
        case 0x62: *out = Unpack<uint32_t>(a, b, false); return true;  // PUNPCKLDQ
        case 0x63: *out = Pack<int16_t, int8_t>(a, b); return true;    // PACKSSWB
        case 0x64: *out = CompareGreater<int8_t>(a, b); return true;   // PCMPGTB
        case 0x65: *out = CompareGreater<int16_t>(a, b); return true;  // PCMPGTW
        case 0x66: *out = CompareGreater<int32_t>(a, b); return true;  // PCMPGTD
        case 0x67: *out = Pack<int16_t, uint8_t>(a, b); return true;   // PACKUSWB
        case 0x68: *out = Unpack<uint8_t>(a, b, true); return true;    // PUNPCKHBW
        case 0x69: *out = Unpack<uint16_t>(a, b, true); return true;   // PUNPCKHWD
        case 0x6A: *out = Unpack<uint32_t>(a, b, true); return true;   // PUNPCKHDQ
        case 0x6B: *out = Pack<int32_t, int16_t>(a, b); return true;   // PACKSSDW
        case 0x6F: *out = b; return true;                              // MOVQ mm, mm/m64
        case 0x74: *out = CompareEqual<uint8_t>(a, b); return true;    // PCMPEQB
        case 0x75: *out = CompareEqual<uint16_t>(a, b); return true;   // PCMPEQW
        case 0x76: *out = CompareEqual<uint32_t>(a, b); return true;   // PCMPEQD
        case 0xD1: *out = ShiftElements<uint16_t>(a, b, Shift::kRightLogical); return true;
        case 0xD2: *out = ShiftElements<uint32_t>(a, b, Shift::kRightLogical); return true;
        case 0xD3: *out = ShiftElements<uint64_t>(a, b, Shift::kRightLogical); return true;
        case 0xD5: *out = MultiplyWords(a, b, false); return true;           // PMULLW
        case 0xD8: *out = SubtractSaturated<uint8_t>(a, b); return true;    // PSUBUSB
        case 0xD9: *out = SubtractSaturated<uint16_t>(a, b); return true;   // PSUBUSW
        case 0xDB: *out = a & b; return true;                               // PAND
        case 0xDC: *out = AddSaturated<uint8_t>(a, b); return true;         // PADDUSB
        case 0xDD: *out = AddSaturated<uint16_t>(a, b); return true;        // PADDUSW
        case 0xDF: *out = ~a & b; return true;                              // PANDN
        case 0xE1: *out = ShiftElements<int16_t>(a, b, Shift::kRightArithmetic); return true;
        case 0xE2: *out = ShiftElements<int32_t>(a, b, Shift::kRightArithmetic); return true;
        case 0xE5: *out = MultiplyWords(a, b, true); return true;           // PMULHW
        case 0xE8: *out = SubtractSaturated<int8_t>(a, b); return true;     // PSUBSB
        case 0xE9: *out = SubtractSaturated<int16_t>(a, b); return true;    // PSUBSW
        case 0xEB: *out = a | b; return true;                               // POR
        case 0xEC: *out = AddSaturated<int8_t>(a, b); return true;          // PADDSB
        case 0xED: *out = AddSaturated<int16_t>(a, b); return true;         // PADDSW
        case 0xEF: *out = a ^ b; return true;                               // PXOR
        case 0xF1: *out = ShiftElements<uint16_t>(a, b, Shift::kLeft); return true;
        case 0xF2: *out = ShiftElements<uint32_t>(a, b, Shift::kLeft); return true;
        case 0xF3: *out = ShiftElements<uint64_t>(a, b, Shift::kLeft); return true;
        case 0xF5: *out = MultiplyAdd(a, b); return true;                   // PMADDWD
        case 0xF8: *out = SubtractWrapping<uint8_t>(a, b); return true;     // PSUBB
        case 0xF9: *out = SubtractWrapping<uint16_t>(a, b); return true;    // PSUBW
        case 0xFA: *out = SubtractWrapping<uint32_t>(a, b); return true;    // PSUBD
        case 0xFC: *out = AddWrapping<uint8_t>(a, b); return true;          // PADDB
        case 0xFD: *out = AddWrapping<uint16_t>(a, b); return true;         // PADDW
        case 0xFE: *out = AddWrapping<uint32_t>(a, b); return true;         // PADDD
        default: return false;
    }
    // clang-format on
}

bool IsDwordSource(uint8_t op) {
    return op == 0x60 || op == 0x61 || op == 0x62 || op == 0x6E;
}

using simd::Decode;
using simd::Failed;
using simd::Undefined;

// 71h-73h: the ModRM byte and the count in one word; rm names the register whatever mod says.
bool ShiftImmediate(X86CpuBase& c, uint8_t op, int32_t* extra) {
    uint16_t word = 0;
    if (!c.FetchWord(&word)) {
        return Failed(c, extra);
    }
    const uint8_t modrm = static_cast<uint8_t>(word);
    const uint8_t count = static_cast<uint8_t>(word >> 8);
    const uint32_t reg = (modrm >> 3) & 7;
    Shift kind = Shift::kLeft;
    if (reg == 2) {
        kind = Shift::kRightLogical;
    } else if (reg == 4 && op != 0x73) {
        kind = Shift::kRightArithmetic;
    } else if (reg != 6) {
        return Undefined(c, extra);
    }
    const uint64_t v = LoadMmx(c, modrm);
    uint64_t r = 0;
    if (op == 0x71) {
        r = kind == Shift::kRightArithmetic ? ShiftElements<int16_t>(v, count, kind)
                                            : ShiftElements<uint16_t>(v, count, kind);
    } else if (op == 0x72) {
        r = kind == Shift::kRightArithmetic ? ShiftElements<int32_t>(v, count, kind)
                                            : ShiftElements<uint32_t>(v, count, kind);
    } else {
        r = ShiftElements<uint64_t>(v, count, kind);
    }
    StoreMmx(c, modrm, r);
    Settle(c, false);
    *extra += 1;
    return true;
}

// 7Eh and 7Fh: MMn to a general register or memory.
bool Store(X86CpuBase& c, uint8_t op, uint8_t modrm, int32_t* extra) {
    if (!Decode(c, modrm, extra, false)) {
        return Failed(c, extra);
    }
    const uint64_t v = LoadMmx(c, modrm >> 3);
    if (c.memoryOperand != 0) {
        const bool written = op == 0x7E ? c.WriteDword(c.operandSegment, c.effectiveAddress,
                                                       static_cast<uint32_t>(v))
                                        : c.WriteQword(c.operandSegment, c.effectiveAddress, v);
        if (!written) {
            return Failed(c, extra);
        }
    } else if (op == 0x7E) {
        c.SetReg32(modrm & 7, static_cast<uint32_t>(v));
    } else {
        // A plain copy of the eight bytes: the destination's exponent field stays.
        StoreU64(Field(c, modrm), v);
    }
    Settle(c, false);
    *extra += 1;
    return true;
}

}  // namespace

bool X86CpuBase::ExecuteMmx(uint16_t opcode, int32_t* extra) {
    const auto op = static_cast<uint8_t>(opcode);
    uint64_t probe = 0;
    const bool known = Compute(op, 0, 0, &probe) || op == 0x6E || op == 0x71 || op == 0x72 ||
                       op == 0x73 || op == 0x77 || op == 0x7E || op == 0x7F;
    if (!known || lockPrefix) {
        return Undefined(*this, extra);
    }
    // The MMX registers are the x87 unit's: CR0.EM raises #UD, CR0.TS #NM.
    if (!simd::UnitAvailable(*this, extra)) {
        return false;
    }
    if (op == 0x77) {  // EMMS
        Settle(*this, true);
        *extra += 1;
        return true;
    }
    if (op >= 0x71 && op <= 0x73) {
        return ShiftImmediate(*this, op, extra);
    }
    uint8_t modrm = 0;
    if (!FetchByte(&modrm)) {
        return Failed(*this, extra);
    }
    if (op == 0x7E || op == 0x7F) {
        return Store(*this, op, modrm, extra);
    }
    const bool dwordSource = IsDwordSource(op);
    if (!Decode(*this, modrm, extra, dwordSource)) {
        return Failed(*this, extra);
    }
    uint64_t source = 0;
    if (memoryOperand != 0) {
        if (dwordSource) {
            source = LoadU32(operandScratch.data());
        } else if (!ReadQword(operandSegment, effectiveAddress, &source)) {
            return Failed(*this, extra);
        }
    } else {
        source = op == 0x6E ? Reg32(modrm & 7) : LoadMmx(*this, modrm);
    }
    const uint32_t reg = (modrm >> 3) & 7;
    uint64_t result = 0;
    if (op == 0x6E) {  // MOVD mm, r/m32: the high dword cleared
        result = static_cast<uint32_t>(source);
    } else {
        Compute(op, LoadMmx(*this, reg), source, &result);
    }
    StoreMmx(*this, reg, result);
    Settle(*this, false);
    *extra += 1;
    return true;
}

}  // namespace emu
