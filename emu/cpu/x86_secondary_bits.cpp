// SPDX-License-Identifier: GPL-2.0-or-later
// The bit tests of the two-byte map: BT, BTS, BTR and BTC with the bit number in a register
// (0F A3h, ABh, B3h, BBh) or in an immediate byte (the group 0F BAh /4-/7; /0-/3 are undefined).
// CF takes the bit, then BTS sets it, BTR clears it and BTC inverts it; no other flag changes.
//
// A register bit number is signed and, for a memory operand, moves the address by whole words or
// doublewords (rounded towards minus infinity, in 32 bits without a 16-bit wrap); these forms read
// and write memory with two plain accesses. An immediate never moves the address, and its forms
// that write read for modification and commit. LOCK: BT refuses it at once, the others only with
// a register operand; memory is written, and EFLAGS stored, only as the last step.
#include <type_traits>

#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

enum class BitOp : uint8_t { kTest, kSet, kReset, kComplement };

template <BitOp kOp, typename T>
inline T ApplyBit(T value, uint32_t bit) {
    const T mask = static_cast<T>(T{1} << bit);
    if constexpr (kOp == BitOp::kSet) {
        return value | mask;
    } else if constexpr (kOp == BitOp::kReset) {
        return static_cast<T>(value & ~mask);
    } else if constexpr (kOp == BitOp::kComplement) {
        return value ^ mask;
    } else {
        return value;
    }
}

inline void StoreCarry(X86CpuBase& c, bool carry) {
    c.EFLAGS = (c.EFLAGS & ~Flag::kCF) | (carry ? Flag::kCF : 0);
}

// 0F A3h, ABh, B3h, BBh: the bit number in ModRM.reg.
template <BitOp kOp, typename T>
bool BitTestByRegister(X86CpuBase& c) {
    constexpr uint32_t kWidth = sizeof(T) * 8;
    if (kOp == BitOp::kTest && RefuseLock(c)) {
        return false;
    }
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm) || !DecodeModRm<T>(c, modrm, false)) {
        return false;
    }
    if (kOp != BitOp::kTest && RefuseLockedRegister(c)) {
        return false;
    }
    using Signed = std::make_signed_t<T>;
    const int32_t offset = static_cast<Signed>(LoadOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7)));
    const uint32_t bit = static_cast<uint32_t>(offset) & (kWidth - 1);
    if (c.memoryOperand == 0) {
        const T value = LoadOperand<T>(c.operandPtr);
        StoreOperand<T>(c.operandPtr, ApplyBit<kOp, T>(value, bit));
        StoreCarry(c, ((value >> bit) & 1) != 0);
        return true;
    }
    // The arithmetic shift rounds towards minus infinity.
    c.effectiveAddress += static_cast<uint32_t>((offset >> (sizeof(T) == 2 ? 4 : 5)) *
                                                static_cast<int32_t>(sizeof(T)));
    T value = 0;
    if (!Read<T>(c, c.operandSegment, c.effectiveAddress, &value)) {
        return false;
    }
    if constexpr (kOp != BitOp::kTest) {
        if (!Write<T>(c, c.operandSegment, c.effectiveAddress, ApplyBit<kOp, T>(value, bit))) {
            return false;
        }
    }
    StoreCarry(c, ((value >> bit) & 1) != 0);
    return true;
}

// 0F BAh /4-/7: the bit number in the immediate byte after the operand.
template <BitOp kOp, typename T>
[[gnu::always_inline]] inline bool BitTestByImmediate(X86CpuBase& c, uint8_t modrm) {
    constexpr uint32_t kWidth = sizeof(T) * 8;
    T value = 0;
    if constexpr (kOp == BitOp::kTest) {
        if (RefuseLock(c) || !ReadRm<T>(c, modrm, &value)) {
            return false;
        }
    } else {
        if (!DecodeModRm<T>(c, modrm, false)) {
            return false;
        }
        if (RefuseLockedRegister(c)) {
            return false;
        }
        if (!ReadRmForModify<T>(c, &value)) {
            return false;
        }
    }
    uint8_t immediate = 0;
    if (!Fetch(c, &immediate)) {
        return false;
    }
    const uint32_t bit = immediate & (kWidth - 1);
    if constexpr (kOp != BitOp::kTest) {
        if (!CommitRm<T>(c, ApplyBit<kOp, T>(value, bit))) {
            return false;
        }
    }
    StoreCarry(c, ((value >> bit) & 1) != 0);
    return true;
}

template <typename T>
constexpr GroupRow kBitTestRow = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    BitTestByImmediate<BitOp::kTest, T>,
    BitTestByImmediate<BitOp::kSet, T>,
    BitTestByImmediate<BitOp::kReset, T>,
    BitTestByImmediate<BitOp::kComplement, T>,
};

template <BitOp kOp>
void SetBitTest(OpTables& t, uint8_t second) {
    t.secondary[second] = BitTestByRegister<kOp, uint16_t>;
    t.secondary[0x100u + second] = BitTestByRegister<kOp, uint32_t>;
}

}  // namespace

void InstallSecondaryBits(OpTables& t) {
    SetBitTest<BitOp::kTest>(t, 0xA3);
    SetBitTest<BitOp::kSet>(t, 0xAB);
    SetBitTest<BitOp::kReset>(t, 0xB3);
    SetBitTest<BitOp::kComplement>(t, 0xBB);
    t.secondary[0xBA] = GroupOpcode<kBitTestRow<uint16_t>, 0x80>;
    t.secondary[0x1BA] = GroupOpcode<kBitTestRow<uint32_t>, 0x180>;
    t.SetGroupRow(0x80, kBitTestRow<uint16_t>);
    t.SetGroupRow(0x180, kBitTestRow<uint32_t>);
}

}  // namespace emu::x86
