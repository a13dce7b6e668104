// SPDX-License-Identifier: GPL-2.0-or-later
// The group opcodes F6h and F7h (ModRM.reg: TEST, TEST, NOT, NEG, MUL, IMUL, DIV, IDIV).
// Products are formed in a type twice as wide; divisions test the divisor and the quotient's
// range before dividing, so no guest operands can make the host trap (the quotient of the widest
// signed case is formed in 64 bits, of the widest unsigned one in 128). A divide error leaves the
// registers and the flags as they were, except on the 8086 class, whose rows follow the silicon:
// there the divide error is a trap after the instruction, with the flags of the step of the
// division that failed, IDIV refuses the most negative quotient, and IMUL and IDIV take a REP
// prefix as a sign to flip.
#include <limits>
#include <type_traits>

#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

template <typename T>
using Signed = std::make_signed_t<T>;

// The double-width accumulator: AX, DX:AX or EDX:EAX.
template <typename T>
typename Wide<T>::U Dividend(const X86CpuBase& c) {
    if constexpr (sizeof(T) == 1) {
        return c.AX();
    } else if constexpr (sizeof(T) == 2) {
        return (uint32_t{c.DX()} << 16) | c.AX();
    } else {
        return (uint64_t{c.EDX} << 32) | c.EAX;
    }
}

// Low half into AL, AX or EAX; high half into AH, DX or EDX. The halves are stored by their own
// width (AX as one word for bytes), the registers' upper bytes untouched.
template <typename T>
void StorePair(X86CpuBase& c, T low, T high) {
    if constexpr (sizeof(T) == 1) {
        StoreOperand<uint16_t>(FixedRegister<uint16_t, 0>(c),
                               static_cast<uint16_t>((high << 8) | low));
    } else {
        StoreOperand<T>(FixedRegister<T, 0>(c), low);
        StoreOperand<T>(FixedRegister<T, 2>(c), high);
    }
}

// TEST's immediate has the operand's width; it is fetched here, inline.
template <typename T>
[[gnu::always_inline]] inline bool Test(X86CpuBase& c, uint8_t modrm) {
    T operand = 0;
    T immediate = 0;
    if (!ReadRmUnlocked<T>(c, modrm, &operand) || !Fetch<T>(c, &immediate)) {
        return false;
    }
    c.EFLAGS = And<T>(operand, immediate, c.EFLAGS).flags;
    return true;
}

// NOT and NEG: read for modification.
template <typename T, bool kNegate>
[[gnu::always_inline]] inline bool Invert(X86CpuBase& c, uint8_t modrm) {
    return ModifyRm<T>(c, modrm, [&c](T operand) -> Result<T> {
        if constexpr (kNegate) {
            return Sub<T>(0, operand, c.EFLAGS);
        } else {
            return {static_cast<T>(~operand), c.EFLAGS};
        }
    });
}

// MUL and IMUL: CF and OF report a high half that is not the extension of the low half.
template <typename T, bool kSigned>
[[gnu::always_inline]] inline bool Multiply(X86CpuBase& c, uint8_t modrm) {
    T operand = 0;
    if (!ReadRmUnlocked<T>(c, modrm, &operand)) {
        return false;
    }
    const T acc = LoadOperand<T>(RegisterPtr<T>(c, 0));
    const auto r = Product<T, kSigned>(acc, operand, c.EFLAGS);
    StorePair<T>(c, static_cast<T>(r.value), static_cast<T>(r.value >> kBits<T>));
    c.EFLAGS = r.flags;
    return true;
}

// DIV: #DE on a zero divisor or a quotient wider than T; a completed DIV toggles the six
// arithmetic flags.
template <typename T>
[[gnu::always_inline]] inline bool Divide(X86CpuBase& c, uint8_t modrm) {
    T divisor = 0;
    if (!ReadRmUnlocked<T>(c, modrm, &divisor)) {
        return false;
    }
    using U = typename Wide<T>::U;
    const U dividend = Dividend<T>(c);
    // The quotient fits exactly when the high half is below the divisor.
    if (divisor == 0 || static_cast<T>(dividend >> kBits<T>) >= divisor) {
        c.RaiseDe();
        return false;
    }
    const U quotient = dividend / divisor;
    const U remainder = dividend % divisor;
    StorePair<T>(c, static_cast<T>(quotient), static_cast<T>(remainder));
    c.EFLAGS ^= 0x08D5u;
    return true;
}

// IDIV: truncates toward zero, the remainder takes the dividend's sign. The most negative
// quotient is accepted; INT_MIN / -1 of the widest dividend is refused before dividing.
template <typename T>
[[gnu::always_inline]] inline bool DivideSigned(X86CpuBase& c, uint8_t modrm) {
    T divisor = 0;
    if (!ReadRmUnlocked<T>(c, modrm, &divisor)) {
        return false;
    }
    using S = typename Wide<T>::S;
    using ST = Signed<T>;
    const S dividend = static_cast<S>(Dividend<T>(c));
    const S d = static_cast<ST>(divisor);
    constexpr S kMin = std::numeric_limits<ST>::min();
    constexpr S kMax = std::numeric_limits<ST>::max();
    if (d == 0 || (d == -1 && dividend == std::numeric_limits<S>::min())) {
        c.RaiseDe();
        return false;
    }
    const S quotient = dividend / d;
    if (quotient < kMin || quotient > kMax) {
        c.RaiseDe();
        return false;
    }
    const S remainder = dividend % d;
    StorePair<T>(c, static_cast<T>(quotient), static_cast<T>(remainder));
    return true;
}

// ---- The 8086 class ----
// The silicon divides by shifting and subtracting the divisor from the high half, one quotient
// bit a step, and tests first whether the high half is below the divisor (else the quotient
// would not fit). A divide error enters vector 0 as a trap: the return address is the next
// instruction's, and the pushed FLAGS hold the status flags of the subtraction that failed.

// The divide error with the status flags of the failed step's subtraction minuend - divisor
// (clear: flags that step leaves clear): the instruction completes with the trap pending (false
// when a break stopped it instead). Out of line, off the straight path of the division.
template <typename T>
[[gnu::noinline]] bool DivideError8086(X86CpuBase& c, T minuend, T divisor, uint32_t clear) {
    const uint32_t flags = Sub<T>(minuend, divisor, c.EFLAGS).flags & ~clear;
    c.RaiseDeTrap();
    if (!c.IsExceptionPending()) {
        return false;
    }
    c.EFLAGS = flags;
    return true;
}

// MUL: the silicon leaves SF, ZF and PF as the high half of the product sets them, and AF clear
// (an Intel part is told from a NEC V20 or V30, which keeps ZF, by this ZF). Out of line: inlined,
// its flags made the compiler inline less of the other cases of the group.
template <typename T>
[[gnu::noinline]] bool Multiply8086(X86CpuBase& c, uint8_t modrm) {
    if (!Multiply<T, false>(c, modrm)) {
        return false;
    }
    const T high = LoadOperand<T>(RegisterPtr<T>(c, sizeof(T) == 1 ? 4 : 2));
    c.EFLAGS = Keep(c.EFLAGS, kKeepArithmetic | Flag::kCF | Flag::kOF) | SignZeroParity(high);
    return true;
}

// IMUL: the silicon multiplies the magnitudes and negates the product when the signs of the
// operands differ, a decision that a REP or REPNE prefix reverses as it does IDIV's: REP IMUL
// leaves the negated product. CF and OF tell whether the stored product is the sign extension
// of its lower half.
template <typename T>
[[gnu::always_inline]] inline bool MultiplySigned8086(X86CpuBase& c, uint8_t modrm) {
    if (c.repPrefix == 0) [[likely]] {
        return Multiply<T, true>(c, modrm);
    }
    T operand = 0;
    if (!ReadRmUnlocked<T>(c, modrm, &operand)) {
        return false;
    }
    using U = typename Wide<T>::U;
    using S = typename Wide<T>::S;
    const T acc = LoadOperand<T>(RegisterPtr<T>(c, 0));
    const U product = static_cast<U>(0 - Product<T, true>(acc, operand, c.EFLAGS).value);
    const T low = static_cast<T>(product);
    const bool overflow = static_cast<S>(product) != S{static_cast<Signed<T>>(low)};
    StorePair<T>(c, low, static_cast<T>(product >> kBits<T>));
    c.EFLAGS = Keep(c.EFLAGS, kKeepMultiply) | (overflow ? Flag::kCF | Flag::kOF : 0u);
    return true;
}

// DIV: the error when the high half of the dividend is not below the divisor (a divisor of 0
// included), with the flags of that comparison's subtraction.
template <typename T>
[[gnu::always_inline]] inline bool Divide8086(X86CpuBase& c, uint8_t modrm) {
    T divisor = 0;
    if (!ReadRmUnlocked<T>(c, modrm, &divisor)) {
        return false;
    }
    using U = typename Wide<T>::U;
    const U dividend = Dividend<T>(c);
    const T high = static_cast<T>(dividend >> kBits<T>);
    if (high >= divisor) {
        return DivideError8086<T>(c, high, divisor, 0);
    }
    StorePair<T>(c, static_cast<T>(dividend / divisor), static_cast<T>(dividend % divisor));
    c.EFLAGS ^= 0x08D5u;
    return true;
}

// IDIV: the silicon divides the magnitudes and sets the signs afterwards. A quotient whose
// magnitude reaches the top bit (-128 and -32768 among them) is an error, with the flags of the
// last step's subtraction (CF clear). The quotient is negated when the signs of the dividend and
// the divisor differ, and once more for a REP or REPNE prefix; the remainder takes the sign of
// the dividend.
template <typename T>
[[gnu::always_inline]] inline bool DivideSigned8086(X86CpuBase& c, uint8_t modrm) {
    T divisor = 0;
    if (!ReadRmUnlocked<T>(c, modrm, &divisor)) {
        return false;
    }
    using U = typename Wide<T>::U;
    const U dividend = Dividend<T>(c);
    const bool negativeDividend = (dividend >> (2 * kBits<T> - 1)) != 0;
    const bool negativeDivisor = Msb<T>(divisor) != 0;
    const U magnitude = negativeDividend ? static_cast<U>(0 - dividend) : dividend;
    const T divisorMagnitude = negativeDivisor ? static_cast<T>(0 - divisor) : divisor;
    const T high = static_cast<T>(magnitude >> kBits<T>);
    if (high >= divisorMagnitude) {
        return DivideError8086<T>(c, high, divisorMagnitude, 0);
    }
    const T quotient = static_cast<T>(magnitude / divisorMagnitude);
    const T remainder = static_cast<T>(magnitude % divisorMagnitude);
    if (Msb<T>(quotient) != 0) {
        // The last step subtracted the divisor from what it left as the remainder, or failed to
        // subtract it from the remainder itself.
        const T last =
            (quotient & 1) != 0 ? static_cast<T>(remainder + divisorMagnitude) : remainder;
        return DivideError8086<T>(c, last, divisorMagnitude, Flag::kCF);
    }
    const bool negate = negativeDividend != negativeDivisor ? c.repPrefix == 0 : c.repPrefix != 0;
    StorePair<T>(c, negate ? static_cast<T>(0 - quotient) : quotient,
                 negativeDividend ? static_cast<T>(0 - remainder) : remainder);
    return true;
}

template <typename T>
constexpr GroupRow kMulDivRow = {
    Test<T>,           Test<T>,   Invert<T, false>, Invert<T, true>, Multiply<T, false>,
    Multiply<T, true>, Divide<T>, DivideSigned<T>,
};

template <typename T>
constexpr GroupRow kMulDivRow8086 = {
    Test<T>,          Test<T>,
    Invert<T, false>, Invert<T, true>,
    Multiply8086<T>,  MultiplySigned8086<T>,
    Divide8086<T>,    DivideSigned8086<T>,
};

}  // namespace

void InstallGroupMulDiv(OpTables& t) {
    InstallGroup<kMulDivRow<uint8_t>, 0x30>(t, 0xF6);
    InstallGroup<kMulDivRow<uint8_t>, 0x130>(t, 0x1F6);
    InstallGroup<kMulDivRow<uint16_t>, 0x38>(t, 0xF7);
    InstallGroup<kMulDivRow<uint32_t>, 0x138>(t, 0x1F7);
}

void InstallGroupMulDiv8086(OpTables& t) {
    InstallGroup<kMulDivRow8086<uint8_t>, 0x30>(t, 0xF6);
    InstallGroup<kMulDivRow8086<uint16_t>, 0x38>(t, 0xF7);
}

}  // namespace emu::x86
