// SPDX-License-Identifier: GPL-2.0-or-later
// The shifts, exchanges, scans and multiply of the two-byte map: SHLD and SHRD (0F A4h, A5h,
// ACh, ADh), the two-operand IMUL (AFh), CMPXCHG (B0h, B1h, 486 class), XADD (C0h, C1h, 486
// class), CMPXCHG8B (C7h, P5 class) and BSF and BSR (BCh, BDh). Results and flags are computed in
// the entry; EFLAGS is stored as the last step, memory only by the final write or commit, so a
// failed instruction leaves registers, memory and flags as they were.
//
// Kept on purpose: a 16-bit SHLD or SHRD by 17-31 (undefined on the silicon) goes on shifting
// the source through the destination and brings in zeros.
#include <type_traits>

#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

// ---- SHLD and SHRD ----

// The double shift of destination d by source s, count already reduced (AND 1Fh) and not 0. A
// word forms the doubleword d:s (SHLD) or s:d (SHRD) and shifts it in 64 bits. OF compares the
// top bit of the result with that of d at every count; AF is kept.
template <typename T, bool kLeft>
inline Result<T> DoubleShift(T d, T s, uint32_t count, uint32_t flags) {
    constexpr uint32_t kWidth = kBits<T>;
    T r = 0;
    uint32_t carry = 0;
    if constexpr (kWidth == 32) {
        if (kLeft) {
            r = static_cast<T>((d << count) | (s >> (32 - count)));
            carry = (d >> (32 - count)) & 1;
        } else {
            r = static_cast<T>((d >> count) | (s << (32 - count)));
            carry = (d >> (count - 1)) & 1;
        }
    } else {
        if (kLeft) {
            const uint64_t v = uint64_t{d} << 16 | s;
            r = static_cast<T>((v << count) >> 16);
            carry = static_cast<uint32_t>(v >> (32 - count)) & 1;
        } else {
            const uint64_t v = uint64_t{s} << 16 | d;
            r = static_cast<T>(v >> count);
            carry = static_cast<uint32_t>(v >> (count - 1)) & 1;
        }
    }
    const uint32_t overflow = ((r ^ d) >> (kWidth - 1)) & 1;
    return {r, Keep(flags, kKeepShift) | SignZeroParity(r) | carry | (overflow ? Flag::kOF : 0)};
}

// SHLD and SHRD r/m, r, imm8 (kImmediate) or CL. The immediate follows the operand and is
// fetched after a memory operand was read. A count of 0 (also 32) changes no flag but still
// writes the operand back.
template <typename T, bool kLeft, bool kImmediate>
bool ShiftDouble(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseLock(c) || !Fetch(c, &modrm) || !DecodeModRm<T>(c, modrm, false)) {
        return false;
    }
    T d = 0;
    if (!ReadRmForModify<T>(c, &d)) {
        return false;
    }
    uint8_t count = static_cast<uint8_t>(c.ECX);
    if (kImmediate && !Fetch(c, &count)) {
        return false;
    }
    count &= 0x1F;
    Result<T> r = {d, c.EFLAGS};
    if (count != 0) {
        const T s = LoadOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7));
        r = DoubleShift<T, kLeft>(d, s, count, c.EFLAGS);
    }
    if (!CommitRm<T>(c, r.value)) {
        return false;
    }
    c.EFLAGS = r.flags;
    return true;
}

// ---- IMUL r, r/m ----

// CF and OF tell whether the product left the destination's width; SF, ZF, AF and PF stay.
template <typename T>
bool MultiplySigned(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseLock(c) || !Fetch(c, &modrm)) {
        return false;
    }
    T operand = 0;
    if (!ReadRm<T>(c, modrm, &operand)) {
        return false;
    }
    using Signed = std::make_signed_t<T>;
    uint8_t* reg = RegisterPtr<T>(c, (modrm >> 3) & 7);
    const int64_t product = int64_t{static_cast<Signed>(LoadOperand<T>(reg))} *
                            int64_t{static_cast<Signed>(operand)};
    const T low = static_cast<T>(product);
    const bool overflow = product != int64_t{static_cast<Signed>(low)};
    StoreOperand<T>(reg, low);
    c.EFLAGS = Keep(c.EFLAGS, kKeepRotate) | (overflow ? Flag::kCF | Flag::kOF : 0);
    return true;
}

// ---- CMPXCHG, XADD, CMPXCHG8B ----

// CMPXCHG r/m, r: the flags of CMP accumulator, operand; equal stores the register in the
// operand, different loads the accumulator and writes no memory. An ordinary read and write.
template <typename T>
bool CompareExchange(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseModel(c, ModelClass::kLast386) || !Fetch(c, &modrm) ||
        !DecodeModRm<T>(c, modrm, true)) {
        return false;
    }
    if (RefuseLockedRegister(c)) {
        return false;
    }
    uint8_t* accumulator = RegisterPtr<T>(c, 0);
    const T operand = LoadOperand<T>(c.operandPtr);
    const Result<T> r = Sub<T>(LoadOperand<T>(accumulator), operand, c.EFLAGS);
    if ((r.flags & Flag::kZF) != 0) {
        const T source = LoadOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7));
        if (!WriteRm<T>(c, source)) {
            return false;
        }
    } else {
        StoreOperand<T>(accumulator, operand);
    }
    c.EFLAGS = r.flags;
    return true;
}

// XADD r/m, r: the register takes the old operand, the operand the sum (with the same register
// on both sides it ends as the sum). A failed commit puts the register back.
template <typename T>
bool ExchangeAdd(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseModel(c, ModelClass::kLast386) || !Fetch(c, &modrm) ||
        !DecodeModRm<T>(c, modrm, false)) {
        return false;
    }
    if (RefuseLockedRegister(c)) {
        return false;
    }
    T d = 0;
    if (!ReadRmForModify<T>(c, &d)) {
        return false;
    }
    uint8_t* reg = RegisterPtr<T>(c, (modrm >> 3) & 7);
    const T s = LoadOperand<T>(reg);
    const Result<T> r = Add<T>(s, d, c.EFLAGS);
    StoreOperand<T>(reg, d);
    if (!CommitRm<T>(c, r.value)) {
        StoreOperand<T>(reg, s);
        return false;
    }
    c.EFLAGS = r.flags;
    return true;
}

// CMPXCHG8B m64 (every ModRM.reg): EDX:EAX against the operand; equal stores ECX:EBX, different
// loads EDX:EAX. Only ZF changes.
bool CompareExchange8(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseModel(c, ModelClass::kLast486) || !Fetch(c, &modrm) ||
        !DecodeModRm<uint32_t>(c, modrm, false)) {
        return false;
    }
    if (c.memoryOperand == 0) {
        c.RaiseUd();
        return false;
    }
    uint64_t operand = 0;
    if (!c.ReadQword(c.operandSegment, c.effectiveAddress, &operand)) {
        return false;
    }
    if (operand == (uint64_t{c.EDX} << 32 | c.EAX)) {
        if (!c.WriteQword(c.operandSegment, c.effectiveAddress, uint64_t{c.ECX} << 32 | c.EBX)) {
            return false;
        }
        c.EFLAGS |= Flag::kZF;
    } else {
        c.EAX = static_cast<uint32_t>(operand);
        c.EDX = static_cast<uint32_t>(operand >> 32);
        c.EFLAGS &= ~Flag::kZF;
    }
    return true;
}

// ---- BSF and BSR ----

// The index of the lowest (kReverse false) or highest set bit; an operand of 0 sets ZF and keeps
// the destination. Only ZF changes.
template <typename T, bool kReverse>
bool ScanBits(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseLock(c) || !Fetch(c, &modrm)) {
        return false;
    }
    T operand = 0;
    if (!ReadRm<T>(c, modrm, &operand)) {
        return false;
    }
    if (operand == 0) {
        c.EFLAGS |= Flag::kZF;
        return true;
    }
    const uint32_t value = operand;
    const uint32_t index = kReverse ? 31 - static_cast<uint32_t>(__builtin_clz(value))
                                    : static_cast<uint32_t>(__builtin_ctz(value));
    StoreOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7), static_cast<T>(index));
    c.EFLAGS &= ~Flag::kZF;
    return true;
}

}  // namespace

void InstallSecondaryArithmetic(OpTables& t) {
    t.secondary[0xA4] = ShiftDouble<uint16_t, true, true>;
    t.secondary[0x1A4] = ShiftDouble<uint32_t, true, true>;
    t.secondary[0xA5] = ShiftDouble<uint16_t, true, false>;
    t.secondary[0x1A5] = ShiftDouble<uint32_t, true, false>;
    t.secondary[0xAC] = ShiftDouble<uint16_t, false, true>;
    t.secondary[0x1AC] = ShiftDouble<uint32_t, false, true>;
    t.secondary[0xAD] = ShiftDouble<uint16_t, false, false>;
    t.secondary[0x1AD] = ShiftDouble<uint32_t, false, false>;
    t.secondary[0xAF] = MultiplySigned<uint16_t>;
    t.secondary[0x1AF] = MultiplySigned<uint32_t>;
    t.SetSecondaryBoth(0xB0, CompareExchange<uint8_t>);
    t.secondary[0xB1] = CompareExchange<uint16_t>;
    t.secondary[0x1B1] = CompareExchange<uint32_t>;
    t.SetSecondaryBoth(0xC0, ExchangeAdd<uint8_t>);
    t.secondary[0xC1] = ExchangeAdd<uint16_t>;
    t.secondary[0x1C1] = ExchangeAdd<uint32_t>;
    t.SetSecondaryBoth(0xC7, CompareExchange8);
    t.secondary[0xBC] = ScanBits<uint16_t, false>;
    t.secondary[0x1BC] = ScanBits<uint32_t, false>;
    t.secondary[0xBD] = ScanBits<uint16_t, true>;
    t.secondary[0x1BD] = ScanBits<uint32_t, true>;
}

}  // namespace emu::x86
