// SPDX-License-Identifier: GPL-2.0-or-later
// The arithmetic, logic, shift, rotate and decimal-adjust helpers: each computes its result and
// the new EFLAGS from its operands and the old EFLAGS alone, without the processor, so that a
// table of cases can test it. Flags are computed eagerly from the carry (or borrow) vector of
// the operation and the two flag tables. Each family keeps its own rules: OR, AND and XOR keep
// AF; INC and DEC keep CF; shifts keep AF; rotates change only CF and OF. Only the low word of
// EFLAGS ever changes.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "emu/cpu/x86_cpu.h"

namespace emu {

// PF (04h) for each value of a result's low byte: set when it has an even number of one bits.
inline constexpr std::array<uint8_t, 256> ParityTable = [] {
    std::array<uint8_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t ones = 0;
        for (uint32_t v = i; v != 0; v >>= 1) {
            ones += v & 1;
        }
        table[i] = (ones & 1) == 0 ? Flag::kPF : 0;
    }
    return table;
}();

// OF (800h) indexed by the carry (borrow) out of the top bit (index bit 1) and out of the bit
// below it (bit 0): set when the two differ.
inline constexpr std::array<uint16_t, 4> OverflowTable = {0x0000, 0x0800, 0x0800, 0x0000};

namespace x86 {

// EFLAGS bits kept by each family (the upper word is always kept).
inline constexpr uint32_t kKeepArithmetic = 0xF72A;  // CF PF AF ZF SF OF computed
inline constexpr uint32_t kKeepLogic = 0xF73A;       // AF kept
inline constexpr uint32_t kKeepIncDec = 0xF72B;      // CF kept
inline constexpr uint32_t kKeepRotate = 0xF7FE;      // only CF and OF change
inline constexpr uint32_t kKeepShift = 0xF73A;       // AF kept
inline constexpr uint32_t kKeepMultiply = 0xF7FE;    // only CF and OF change

template <typename T>
inline constexpr uint32_t kBits = sizeof(T) * 8;

template <typename T>
struct Result {
    T value;
    uint32_t flags;
};

inline constexpr uint32_t Keep(uint32_t flags, uint32_t keep) {
    return flags & (0xFFFF0000u | keep);
}

// SF, ZF and PF of a result.
template <typename T>
inline constexpr uint32_t SignZeroParity(T r) {
    return ParityTable[static_cast<uint8_t>(r)] | (r == 0 ? Flag::kZF : 0u) |
           ((static_cast<uint32_t>(r) >> (kBits<T> - 8)) & Flag::kSF);
}

// CF, AF and OF from a carry or borrow vector (bit i = out of bit i).
template <typename T>
inline constexpr uint32_t CarryFlags(uint32_t vector) {
    return ((vector >> (kBits<T> - 1)) & Flag::kCF) | ((vector << 1) & Flag::kAF) |
           OverflowTable[(vector >> (kBits<T> - 2)) & 3];
}

// ---- ADD, ADC, SUB, SBB, CMP; OR, AND, XOR; INC, DEC ----
// OR, AND and XOR clear CF and OF and keep AF; INC and DEC are ADD and SUB with 1 that keep CF.

enum class AluOp : uint8_t { kAdd, kAdc, kSub, kSbb, kAnd, kOr, kXor, kInc, kDec };

// The portable formulation: the reference the host path must match, the path of every other
// host and of constant evaluation. Flags come from the carry (borrow) vector and the two tables.
namespace portable {

template <typename T>
inline constexpr Result<T> AddWithCarry(T a, T b, uint32_t flags, uint32_t carryIn) {
    const T r = static_cast<T>(a + b + carryIn);
    const uint32_t carries = static_cast<T>((a & b) | ((a | b) & static_cast<T>(~r)));
    return {r, Keep(flags, kKeepArithmetic) | SignZeroParity(r) | CarryFlags<T>(carries)};
}

template <typename T>
inline constexpr Result<T> SubtractWithBorrow(T a, T b, uint32_t flags, uint32_t borrowIn) {
    const T r = static_cast<T>(a - b - borrowIn);
    const uint32_t borrows =
        static_cast<T>((static_cast<T>(~a) & b) | ((static_cast<T>(~a) | b) & r));
    return {r, Keep(flags, kKeepArithmetic) | SignZeroParity(r) | CarryFlags<T>(borrows)};
}

template <typename T>
inline constexpr Result<T> Logic(T r, uint32_t flags) {
    return {r, Keep(flags, kKeepLogic) | SignZeroParity(r)};
}

template <typename T>
inline constexpr Result<T> KeepCarry(Result<T> r, uint32_t flags) {
    return {r.value, Keep(flags, kKeepIncDec) | (r.flags & ~kKeepIncDec & 0xFFFFu)};
}

// `b` is ignored by INC and DEC.
template <AluOp op, typename T>
inline constexpr Result<T> Evaluate(T a, T b, uint32_t flags) {
    const uint32_t carry = flags & Flag::kCF;
    if constexpr (op == AluOp::kAdd) {
        return AddWithCarry<T>(a, b, flags, 0);
    } else if constexpr (op == AluOp::kAdc) {
        return AddWithCarry<T>(a, b, flags, carry);
    } else if constexpr (op == AluOp::kSub) {
        return SubtractWithBorrow<T>(a, b, flags, 0);
    } else if constexpr (op == AluOp::kSbb) {
        return SubtractWithBorrow<T>(a, b, flags, carry);
    } else if constexpr (op == AluOp::kAnd) {
        return Logic<T>(static_cast<T>(a & b), flags);
    } else if constexpr (op == AluOp::kOr) {
        return Logic<T>(static_cast<T>(a | b), flags);
    } else if constexpr (op == AluOp::kXor) {
        return Logic<T>(static_cast<T>(a ^ b), flags);
    } else if constexpr (op == AluOp::kInc) {
        return KeepCarry<T>(AddWithCarry<T>(a, 1, flags, 0), flags);
    } else {
        return KeepCarry<T>(SubtractWithBorrow<T>(a, 1, flags, 0), flags);
    }
}

}  // namespace portable

#if defined(__x86_64__)
// The x86-64 host's own instruction of the same width sets SF, ZF, AF, PF, CF and OF exactly as
// the guest's. Each asm statement runs the one instruction and captures its flags before anything
// can change them; ADC and SBB first load the host CF from the guest CF (bit 0 of EFLAGS) with BT.
// Host flags that the guest's family does not set are masked off: AF after AND, OR and XOR
// (undefined on the host, kept by the guest; CF and OF are 0 on both) and CF after INC and DEC
// (the host's own carry, left over).
namespace host {

// The capture that follows the instruction, leaving the status flags in AX at their EFLAGS
// positions: LAHF (present in 64-bit mode on every x86-64 processor but the earliest) copies SF,
// ZF, AF, PF and CF into AH in the order of the EFLAGS low byte, SETO puts OF in AL, which moves
// to bit 3, and the rotation swaps the two bytes: OF at bit 11, the LAHF byte at bits 0-7. The
// upper half of EAX is left as it was.
#define QDE_HOST_STATUS_TO_AX "\n\tlahf\n\tseto %%al\n\tshl $3, %%al\n\trol $8, %%ax"

template <AluOp op, typename T>
inline Result<T> Evaluate(T a, T b, uint32_t flags) {
    uint32_t ax = 0;
    if constexpr (op == AluOp::kAdd) {
        asm("add %[b], %[a]" QDE_HOST_STATUS_TO_AX : [a] "+r"(a), "=a"(ax) : [b] "rm"(b) : "cc");
    } else if constexpr (op == AluOp::kAdc) {
        asm("bt $0, %[f]\n\tadc %[b], %[a]" QDE_HOST_STATUS_TO_AX
            : [a] "+r"(a), "=a"(ax)
            : [b] "rm"(b), [f] "r"(flags)
            : "cc");
    } else if constexpr (op == AluOp::kSub) {
        asm("sub %[b], %[a]" QDE_HOST_STATUS_TO_AX : [a] "+r"(a), "=a"(ax) : [b] "rm"(b) : "cc");
    } else if constexpr (op == AluOp::kSbb) {
        asm("bt $0, %[f]\n\tsbb %[b], %[a]" QDE_HOST_STATUS_TO_AX
            : [a] "+r"(a), "=a"(ax)
            : [b] "rm"(b), [f] "r"(flags)
            : "cc");
    } else if constexpr (op == AluOp::kAnd) {
        asm("and %[b], %[a]\n\tlahf" : [a] "+r"(a), "=a"(ax) : [b] "rm"(b) : "cc");
        ax >>= 8;  // CF and OF are 0: the LAHF byte alone
    } else if constexpr (op == AluOp::kOr) {
        asm("or %[b], %[a]\n\tlahf" : [a] "+r"(a), "=a"(ax) : [b] "rm"(b) : "cc");
        ax >>= 8;
    } else if constexpr (op == AluOp::kXor) {
        asm("xor %[b], %[a]\n\tlahf" : [a] "+r"(a), "=a"(ax) : [b] "rm"(b) : "cc");
        ax >>= 8;
    } else if constexpr (op == AluOp::kInc) {
        asm("inc %[a]" QDE_HOST_STATUS_TO_AX : [a] "+r"(a), "=a"(ax) : : "cc");
    } else {
        asm("dec %[a]" QDE_HOST_STATUS_TO_AX : [a] "+r"(a), "=a"(ax) : : "cc");
    }
    constexpr uint32_t kStatus = Flag::kSF | Flag::kZF | Flag::kAF | Flag::kPF | Flag::kCF;
    if constexpr (op == AluOp::kAnd || op == AluOp::kOr || op == AluOp::kXor) {
        return {a, Keep(flags, kKeepLogic) | (ax & (Flag::kSF | Flag::kZF | Flag::kPF))};
    } else if constexpr (op == AluOp::kInc || op == AluOp::kDec) {
        return {a, Keep(flags, kKeepIncDec) | (ax & ((kStatus & ~Flag::kCF) | Flag::kOF))};
    } else {
        return {a, Keep(flags, kKeepArithmetic) | (ax & (kStatus | Flag::kOF))};
    }
}

#undef QDE_HOST_STATUS_TO_AX

}  // namespace host
#endif

// The host path where there is one, the portable one elsewhere and in constant evaluation.
template <AluOp op, typename T>
inline constexpr Result<T> Evaluate(T a, T b, uint32_t flags) {
#if defined(__x86_64__)
    if (!std::is_constant_evaluated()) {
        return host::Evaluate<op, T>(a, b, flags);
    }
#endif
    return portable::Evaluate<op, T>(a, b, flags);
}

template <typename T>
inline constexpr Result<T> Add(T a, T b, uint32_t flags) {
    return Evaluate<AluOp::kAdd, T>(a, b, flags);
}

template <typename T>
inline constexpr Result<T> Adc(T a, T b, uint32_t flags) {
    return Evaluate<AluOp::kAdc, T>(a, b, flags);
}

template <typename T>
inline constexpr Result<T> Sub(T a, T b, uint32_t flags) {
    return Evaluate<AluOp::kSub, T>(a, b, flags);
}

template <typename T>
inline constexpr Result<T> Sbb(T a, T b, uint32_t flags) {
    return Evaluate<AluOp::kSbb, T>(a, b, flags);
}

template <typename T>
inline constexpr Result<T> Or(T a, T b, uint32_t flags) {
    return Evaluate<AluOp::kOr, T>(a, b, flags);
}

template <typename T>
inline constexpr Result<T> And(T a, T b, uint32_t flags) {
    return Evaluate<AluOp::kAnd, T>(a, b, flags);
}

template <typename T>
inline constexpr Result<T> Xor(T a, T b, uint32_t flags) {
    return Evaluate<AluOp::kXor, T>(a, b, flags);
}

template <typename T>
inline constexpr Result<T> Inc(T a, uint32_t flags) {
    return Evaluate<AluOp::kInc, T>(a, 0, flags);
}

template <typename T>
inline constexpr Result<T> Dec(T a, uint32_t flags) {
    return Evaluate<AluOp::kDec, T>(a, 0, flags);
}

// ---- Rotates: CF and OF only; an effective count of 0 changes nothing ----
// ROL/ROR reduce the count modulo the width (AND 7, 15, 31), RCL/RCR modulo width + 1 for bytes
// and words (the whole 8-bit count: a byte RCL by 32 rotates by 5) and AND 31 for doublewords.
// These are the code-block cache's arithmetic (codecache/alu_helpers.h); the processor's own
// rows take the forms of its class (the 8086 class and from the 286 class on, below).

template <typename T>
inline constexpr uint32_t Msb(uint64_t v) {
    return static_cast<uint32_t>(v >> (kBits<T> - 1)) & 1;
}

template <typename T>
inline constexpr uint32_t RotateFlags(uint32_t flags, uint32_t cf, uint32_t of) {
    return Keep(flags, kKeepRotate) | cf | (of << 11);
}

template <typename T>
inline constexpr Result<T> Rol(T x, uint8_t count, uint32_t flags) {
    const uint32_t n = count & (kBits<T> - 1);
    if (n == 0) {
        return {x, flags};
    }
    const T r = static_cast<T>((uint64_t{x} << n) | (uint64_t{x} >> (kBits<T> - n)));
    const uint32_t cf = r & 1u;
    return {r, RotateFlags<T>(flags, cf, cf ^ Msb<T>(r))};
}

template <typename T>
inline constexpr Result<T> Ror(T x, uint8_t count, uint32_t flags) {
    const uint32_t n = count & (kBits<T> - 1);
    if (n == 0) {
        return {x, flags};
    }
    const T r = static_cast<T>((uint64_t{x} >> n) | (uint64_t{x} << (kBits<T> - n)));
    const uint32_t msb = Msb<T>(r);
    return {r, RotateFlags<T>(flags, msb, msb ^ ((r >> (kBits<T> - 2)) & 1u))};
}

template <typename T>
inline constexpr uint32_t ThroughCarryCount(uint8_t count) {
    return kBits<T> == 32 ? (count & 31u) : count % (kBits<T> + 1);
}

template <typename T>
inline constexpr Result<T> Rcl(T x, uint8_t count, uint32_t flags) {
    const uint32_t n = ThroughCarryCount<T>(count);
    if (n == 0) {
        return {x, flags};
    }
    constexpr uint32_t w = kBits<T>;
    const uint64_t wide = x;
    const uint64_t carry = flags & Flag::kCF;
    const T r = static_cast<T>((wide << n) | (carry << (n - 1)) | (wide >> (w + 1 - n)));
    const uint32_t cf = static_cast<uint32_t>(wide >> (w - n)) & 1u;
    return {r, RotateFlags<T>(flags, cf, cf ^ Msb<T>(r))};
}

template <typename T>
inline constexpr Result<T> Rcr(T x, uint8_t count, uint32_t flags) {
    const uint32_t n = ThroughCarryCount<T>(count);
    if (n == 0) {
        return {x, flags};
    }
    constexpr uint32_t w = kBits<T>;
    const uint64_t wide = x;
    const uint64_t carry = flags & Flag::kCF;
    const T r = static_cast<T>((wide >> n) | (carry << (w - n)) | (wide << (w + 1 - n)));
    const uint32_t cf = static_cast<uint32_t>(wide >> (n - 1)) & 1u;
    return {r, RotateFlags<T>(flags, cf, static_cast<uint32_t>(carry) ^ Msb<T>(x))};
}

// ---- Shifts: CF, OF, SF, ZF, PF; AF kept; count AND 31; a count of 0 changes nothing ----

template <typename T>
inline constexpr uint32_t ShiftFlags(uint32_t flags, T r, uint32_t cf, uint32_t of) {
    return Keep(flags, kKeepShift) | SignZeroParity(r) | cf | (of << 11);
}

template <typename T>
inline constexpr Result<T> Shl(T x, uint8_t count, uint32_t flags) {
    const uint32_t n = count & 31u;
    if (n == 0) {
        return {x, flags};
    }
    constexpr uint32_t w = kBits<T>;
    const T r = static_cast<T>(uint64_t{x} << n);
    const uint32_t cf = n <= w ? static_cast<uint32_t>(uint64_t{x} >> (w - n)) & 1u : 0u;
    return {r, ShiftFlags<T>(flags, r, cf, cf ^ Msb<T>(r))};
}

template <typename T>
inline constexpr Result<T> Shr(T x, uint8_t count, uint32_t flags) {
    const uint32_t n = count & 31u;
    if (n == 0) {
        return {x, flags};
    }
    constexpr uint32_t w = kBits<T>;
    const T r = static_cast<T>(uint64_t{x} >> n);
    const uint32_t cf = n <= w ? static_cast<uint32_t>(uint64_t{x} >> (n - 1)) & 1u : 0u;
    return {r, ShiftFlags<T>(flags, r, cf, Msb<T>(x))};
}

template <typename T>
inline constexpr Result<T> Sar(T x, uint8_t count, uint32_t flags) {
    const uint32_t n = count & 31u;
    if (n == 0) {
        return {x, flags};
    }
    // The operand sign-extended to 64 bits: every count up to 31 stays a defined shift.
    const int64_t wide = static_cast<int64_t>(uint64_t{x} << (64 - kBits<T>)) >> (64 - kBits<T>);
    const T r = static_cast<T>(wide >> n);
    const uint32_t cf = static_cast<uint32_t>(wide >> (n - 1)) & 1u;
    return {r, ShiftFlags<T>(flags, r, cf, 0)};
}

// ---- Shifts and rotates on the 8086 class ----
// The silicon repeats a one-bit step as often as the count says, for every count from 0 to 255
// (nothing masks it), and the flags are those of the last step. The results here are formed at
// once, without a loop, from the count reduced by the period of the operation. A count of 0
// changes nothing; a rotate by a multiple of its period leaves the operand but still sets CF and
// OF from its last step. The shifts clear AF, except SHL, whose AF is the carry out of bit 3 of
// its last step (as SHL by 1 is an ADD of the operand to itself).

template <typename T>
inline constexpr uint32_t SecondMsb(uint64_t v) {
    return static_cast<uint32_t>(v >> (kBits<T> - 2)) & 1;
}

template <typename T>
inline constexpr T RotateLeft(T x, uint32_t n) {
    return n == 0 ? x : static_cast<T>((uint64_t{x} << n) | (uint64_t{x} >> (kBits<T> - n)));
}

template <typename T>
inline constexpr Result<T> Rol8086(T x, uint8_t count, uint32_t flags) {
    if (count == 0) {
        return {x, flags};
    }
    const T r = RotateLeft<T>(x, count % kBits<T>);
    const uint32_t cf = r & 1u;
    return {r, RotateFlags<T>(flags, cf, cf ^ Msb<T>(r))};
}

template <typename T>
inline constexpr Result<T> Ror8086(T x, uint8_t count, uint32_t flags) {
    if (count == 0) {
        return {x, flags};
    }
    const uint32_t n = count % kBits<T>;
    const T r = RotateLeft<T>(x, (kBits<T> - n) % kBits<T>);
    const uint32_t msb = Msb<T>(r);
    return {r, RotateFlags<T>(flags, msb, msb ^ SecondMsb<T>(r))};
}

// RCL and RCR rotate the w + 1 bits of CF and the operand: their period is w + 1.
template <typename T>
inline constexpr Result<T> Rcl8086(T x, uint8_t count, uint32_t flags) {
    if (count == 0) {
        return {x, flags};
    }
    const uint32_t n = count % (kBits<T> + 1);
    const Result<T> r = n == 0 ? Result<T>{x, flags} : Rcl<T>(x, static_cast<uint8_t>(n), flags);
    const uint32_t cf = r.flags & Flag::kCF;
    return {r.value, RotateFlags<T>(flags, cf, cf ^ Msb<T>(r.value))};
}

template <typename T>
inline constexpr Result<T> Rcr8086(T x, uint8_t count, uint32_t flags) {
    if (count == 0) {
        return {x, flags};
    }
    const uint32_t n = count % (kBits<T> + 1);
    const Result<T> r = n == 0 ? Result<T>{x, flags} : Rcr<T>(x, static_cast<uint8_t>(n), flags);
    return {r.value,
            RotateFlags<T>(flags, r.flags & Flag::kCF, Msb<T>(r.value) ^ SecondMsb<T>(r.value))};
}

template <typename T>
inline constexpr uint32_t ShiftFlags8086(uint32_t flags, T r, uint32_t cf, uint32_t of,
                                         uint32_t af) {
    return Keep(flags, kKeepArithmetic) | SignZeroParity(r) | cf | (of << 11) | (af << 4);
}

template <typename T>
inline constexpr Result<T> Shl8086(T x, uint8_t count, uint32_t flags) {
    if (count == 0) {
        return {x, flags};
    }
    constexpr uint32_t w = kBits<T>;
    const uint32_t n = count;
    const T r = n < w ? static_cast<T>(uint64_t{x} << n) : T{0};
    const uint32_t cf = n <= w ? static_cast<uint32_t>(uint64_t{x} >> (w - n)) & 1u : 0u;
    // Bit 3 of the operand before the last step: bit 4 - n of x.
    const uint32_t af = n <= 4 ? (x >> (4 - n)) & 1u : 0u;
    return {r, ShiftFlags8086<T>(flags, r, cf, cf ^ Msb<T>(r), af)};
}

template <typename T>
inline constexpr Result<T> Shr8086(T x, uint8_t count, uint32_t flags) {
    if (count == 0) {
        return {x, flags};
    }
    constexpr uint32_t w = kBits<T>;
    const uint32_t n = count;
    const T r = n < w ? static_cast<T>(x >> n) : T{0};
    const uint32_t cf = n <= w ? static_cast<uint32_t>(uint64_t{x} >> (n - 1)) & 1u : 0u;
    // The top bit of the operand before the last step: shifted out of it after the first.
    const uint32_t of = n == 1 ? Msb<T>(x) : 0u;
    return {r, ShiftFlags8086<T>(flags, r, cf, of, 0)};
}

template <typename T>
inline constexpr Result<T> Sar8086(T x, uint8_t count, uint32_t flags) {
    if (count == 0) {
        return {x, flags};
    }
    // Sign-extended to 64 bits; past the width every step shifts in and out copies of the sign.
    const int64_t wide = static_cast<int64_t>(uint64_t{x} << (64 - kBits<T>)) >> (64 - kBits<T>);
    const uint32_t n = count < kBits<T> ? count : kBits<T>;
    const T r = static_cast<T>(wide >> n);
    const uint32_t cf = static_cast<uint32_t>(wide >> (n - 1)) & 1u;
    return {r, ShiftFlags8086<T>(flags, r, cf, 0, 0)};
}

// D0h-D3h /6 (SETMO, and SETMOC by CL): a count other than 0 sets the operand to all ones, with
// SF and PF set and OF, ZF, AF and CF clear.
template <typename T>
inline constexpr Result<T> SetMinusOne8086(T x, uint8_t count, uint32_t flags) {
    if (count == 0) {
        return {x, flags};
    }
    return {static_cast<T>(~T{0}), Keep(flags, kKeepArithmetic) | Flag::kSF | Flag::kPF};
}

// ---- Rotates from the 286 class on ----
// The processor masks every count to five bits first. ROL and ROR then rotate by the masked
// count modulo the width; only a masked count of 0 leaves the flags: a masked count that is a
// multiple of the width leaves the operand but sets CF and OF from it, as any other count does
// (a byte ROL by 8 sets CF to bit 0). RCL and RCR take the masked count modulo their period.

template <typename T>
inline constexpr Result<T> Rol286(T x, uint8_t count, uint32_t flags) {
    const uint32_t masked = count & 31u;
    if (masked == 0) {
        return {x, flags};
    }
    const T r = RotateLeft<T>(x, masked & (kBits<T> - 1));
    const uint32_t cf = r & 1u;
    return {r, RotateFlags<T>(flags, cf, cf ^ Msb<T>(r))};
}

template <typename T>
inline constexpr Result<T> Ror286(T x, uint8_t count, uint32_t flags) {
    const uint32_t masked = count & 31u;
    if (masked == 0) {
        return {x, flags};
    }
    const uint32_t n = masked & (kBits<T> - 1);
    const T r = RotateLeft<T>(x, (kBits<T> - n) & (kBits<T> - 1));
    const uint32_t msb = Msb<T>(r);
    return {r, RotateFlags<T>(flags, msb, msb ^ SecondMsb<T>(r))};
}

template <typename T>
inline constexpr Result<T> Rcl286(T x, uint8_t count, uint32_t flags) {
    return Rcl<T>(x, count & 31u, flags);
}

template <typename T>
inline constexpr Result<T> Rcr286(T x, uint8_t count, uint32_t flags) {
    return Rcr<T>(x, count & 31u, flags);
}

// ---- MUL and IMUL: the product in twice the width; CF and OF when its upper half is not the
// extension (zero or sign) of its lower half; no other flag changes ----

// The unsigned and signed types twice the width of T.
template <typename T>
struct Wide;
template <>
struct Wide<uint8_t> {
    using U = uint16_t;
    using S = int16_t;
};
template <>
struct Wide<uint16_t> {
    using U = uint32_t;
    using S = int32_t;
};
template <>
struct Wide<uint32_t> {
    using U = uint64_t;
    using S = int64_t;
};

template <typename T, bool kSigned>
inline constexpr Result<typename Wide<T>::U> Product(T a, T b, uint32_t flags) {
    using U = typename Wide<T>::U;
    using S = typename Wide<T>::S;
    using Narrow = std::make_signed_t<T>;
    U product = 0;
    bool overflow = false;
    if constexpr (kSigned) {
        const S p = static_cast<S>(static_cast<Narrow>(a)) * static_cast<S>(static_cast<Narrow>(b));
        product = static_cast<U>(p);
        overflow = p != static_cast<S>(static_cast<Narrow>(static_cast<T>(product)));
    } else {
        product = static_cast<U>(U{a} * U{b});
        overflow = (product >> kBits<T>) != 0;
    }
    return {product, Keep(flags, kKeepMultiply) | (overflow ? Flag::kCF | Flag::kOF : 0u)};
}

// ---- Decimal adjustments of AL (AX for AAA and AAS) ----

// The high adjustment's threshold: AL above 99h, or on the 8086 class above 9Fh when AF was
// set (the silicon's comparison looks at the adjusted low digit).
inline constexpr bool HighDecimalAdjust(uint8_t oldAl, uint32_t flags, bool eightySixClass) {
    const uint8_t threshold = eightySixClass && (flags & Flag::kAF) != 0 ? 0x9F : 0x99;
    return (flags & Flag::kCF) != 0 || oldAl > threshold;
}

// DAA: +6 when the low digit is above 9 or AF; +60h when CF or AL was above the threshold.
// OF kept.
inline constexpr Result<uint8_t> Daa(uint8_t al, uint32_t flags, bool eightySixClass) {
    const uint8_t old = al;
    uint32_t out =
        Keep(flags, 0xFFFFu & ~(Flag::kCF | Flag::kPF | Flag::kAF | Flag::kZF | Flag::kSF));
    if ((al & 0x0F) > 9 || (flags & Flag::kAF) != 0) {
        al = static_cast<uint8_t>(al + 6);
        out |= Flag::kAF;
    }
    if (HighDecimalAdjust(old, flags, eightySixClass)) {
        al = static_cast<uint8_t>(al + 0x60);
        out |= Flag::kCF;
    }
    return {al, out | SignZeroParity<uint8_t>(al)};
}

// DAS: -6 when the low digit is above 9 or AF (CF takes the old CF or the borrow, except on
// the 8086 class, whose CF comes from the high adjustment alone); -60h when CF or AL was above
// the threshold. OF kept.
inline constexpr Result<uint8_t> Das(uint8_t al, uint32_t flags, bool eightySixClass) {
    const uint8_t old = al;
    const bool oldCf = (flags & Flag::kCF) != 0;
    uint32_t out =
        Keep(flags, 0xFFFFu & ~(Flag::kCF | Flag::kPF | Flag::kAF | Flag::kZF | Flag::kSF));
    if ((al & 0x0F) > 9 || (flags & Flag::kAF) != 0) {
        const bool borrow = al < 6;
        al = static_cast<uint8_t>(al - 6);
        out |= Flag::kAF | ((oldCf || borrow) && !eightySixClass ? Flag::kCF : 0u);
    }
    if (HighDecimalAdjust(old, flags, eightySixClass)) {
        al = static_cast<uint8_t>(al - 0x60);
        out |= Flag::kCF;
    }
    return {al, out | SignZeroParity<uint8_t>(al)};
}

// AAA: AX + 106h as one addition (a carry out of AL reaches AH) when the low digit of AL is
// above 9 or AF, AF and CF set; AL keeps its low digit. No other flag changes.
inline constexpr Result<uint16_t> Aaa(uint16_t ax, uint32_t flags) {
    const uint32_t kept = Keep(flags, 0xFFFFu & ~(Flag::kCF | Flag::kAF));
    if ((ax & 0x0F) > 9 || (flags & Flag::kAF) != 0) {
        ax = static_cast<uint16_t>(ax + 0x106);
        return {static_cast<uint16_t>(ax & 0xFF0F), kept | Flag::kAF | Flag::kCF};
    }
    return {static_cast<uint16_t>(ax & 0xFF0F), kept};
}

// AAS: as AAA with AX - 106h.
inline constexpr Result<uint16_t> Aas(uint16_t ax, uint32_t flags) {
    const uint32_t kept = Keep(flags, 0xFFFFu & ~(Flag::kCF | Flag::kAF));
    if ((ax & 0x0F) > 9 || (flags & Flag::kAF) != 0) {
        ax = static_cast<uint16_t>(ax - 0x106);
        return {static_cast<uint16_t>(ax & 0xFF0F), kept | Flag::kAF | Flag::kCF};
    }
    return {static_cast<uint16_t>(ax & 0xFF0F), kept};
}

// AAA and AAS on the 8086 class, as the silicon does them: AL + 6 (AAA) or AL - 6 (AAS) and
// AH + 1 or AH - 1 apart, so no carry or borrow of AL reaches AH. OF, SF, ZF and PF are those of
// the adjustment of AL (of AL + 0 without one), AF and CF tell whether it was made; AL keeps its
// low digit.
template <bool kSubtract>
inline constexpr Result<uint16_t> AsciiAdjust8086(uint16_t ax, uint32_t flags) {
    const bool adjust = (ax & 0x0F) > 9 || (flags & Flag::kAF) != 0;
    const uint8_t al = static_cast<uint8_t>(ax);
    const uint8_t step = adjust ? 6 : 0;
    const Result<uint8_t> low =
        kSubtract ? Sub<uint8_t>(al, step, flags) : Add<uint8_t>(al, step, flags);
    const uint8_t ah = static_cast<uint8_t>((ax >> 8) + (adjust ? (kSubtract ? -1 : 1) : 0));
    constexpr uint32_t kFromAl = Flag::kOF | Flag::kSF | Flag::kZF | Flag::kPF;
    const uint32_t out = Keep(flags, 0xFFFFu & ~(kFromAl | Flag::kAF | Flag::kCF)) |
                         (low.flags & kFromAl) | (adjust ? Flag::kAF | Flag::kCF : 0u);
    return {static_cast<uint16_t>((ah << 8) | (low.value & 0x0F)), out};
}

inline constexpr Result<uint16_t> Aaa8086(uint16_t ax, uint32_t flags) {
    return AsciiAdjust8086<false>(ax, flags);
}

inline constexpr Result<uint16_t> Aas8086(uint16_t ax, uint32_t flags) {
    return AsciiAdjust8086<true>(ax, flags);
}

// ---- The eight ALU operations in their encoding order (ModRM.reg of 80h-83h, opcode bits 5-3) --

enum class Alu : uint8_t { kAdd, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };

template <Alu op, typename T>
inline constexpr Result<T> Compute(T a, T b, uint32_t flags) {
    if constexpr (op == Alu::kAdd) {
        return Add<T>(a, b, flags);
    } else if constexpr (op == Alu::kOr) {
        return Or<T>(a, b, flags);
    } else if constexpr (op == Alu::kAdc) {
        return Adc<T>(a, b, flags);
    } else if constexpr (op == Alu::kSbb) {
        return Sbb<T>(a, b, flags);
    } else if constexpr (op == Alu::kAnd) {
        return And<T>(a, b, flags);
    } else if constexpr (op == Alu::kXor) {
        return Xor<T>(a, b, flags);
    } else {
        return Sub<T>(a, b, flags);  // SUB and CMP
    }
}

}  // namespace x86
}  // namespace emu
