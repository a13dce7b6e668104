// SPDX-License-Identifier: GPL-2.0-or-later
// The conditional and data-movement instructions of the two-byte map: the near conditional jumps
// (0F 80h-8Fh), SETcc (90h-9Fh), CMOVcc (40h-4Fh, P6 class), PUSH and POP FS and GS (A0h, A1h,
// A8h, A9h), LSS, LFS and LGS (B2h, B4h, B5h), MOVZX and MOVSX (B6h, B7h, BEh, BFh) and BSWAP
// (C8h-CFh, 486 class). One entry per condition and operand size; none of them changes a flag.
// The frame's 286 gate has already refused all of them on the 286 class.
#include <type_traits>
#include <utility>

#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

// ---- Conditions ----

// Jcc rel16 and rel32: a jump not taken sets memoryOperand so that the frame charges the memory
// column of its row (the not-taken cost). The target wraps within 16 bits under a 16-bit
// operand size.
template <typename T, uint32_t kCondition>
bool JumpNearIf(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    T displacement = 0;
    if (!Fetch<T>(c, &displacement)) {
        return false;
    }
    if (!ConditionHolds(kCondition, c.EFLAGS)) {
        c.memoryOperand = 1;
        return true;
    }
    return JumpBy<T>(c, displacement);
}

// SETcc r/m8: the destination is written, never read.
template <uint32_t kCondition>
bool SetByteIf(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseLock(c) || !Fetch(c, &modrm) || !DecodeModRm<uint8_t>(c, modrm, false)) {
        return false;
    }
    const uint8_t value = ConditionHolds(kCondition, c.EFLAGS) ? 1 : 0;
    if (c.memoryOperand != 0) {
        return c.StoreByte(c.operandSegment, c.effectiveAddress, value);
    }
    *c.operandPtr = value;
    return true;
}

// CMOVcc r, r/m: the operand is read (and may fault) whatever the condition.
template <typename T, uint32_t kCondition>
bool MoveIf(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseModel(c, ModelClass::kLastP5) || RefuseLock(c) || !Fetch(c, &modrm)) {
        return false;
    }
    T value = 0;
    if (!ReadRm<T>(c, modrm, &value)) {
        return false;
    }
    if (ConditionHolds(kCondition, c.EFLAGS)) {
        StoreOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7), value);
    }
    return true;
}

// ---- FS and GS ----

template <typename T, SegmentCache X86CpuBase::*kSegment>
bool PushFsGs(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    return Push<T>(c, static_cast<T>((c.*kSegment).selector));
}

// POP FS and POP GS: the stack pointer goes back when the segment load fails.
template <typename T, SegmentCache X86CpuBase::*kSegment>
bool PopFsGs(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    const uint32_t savedEsp = c.ESP;
    T value = 0;
    if (!Pop<T>(c, &value)) {
        return false;
    }
    SegmentCache* s = &(c.*kSegment);
    if (!c.LoadDataSegment(s, static_cast<uint16_t>(value), true)) {
        // A successful load settles the fast-access number itself.
        c.SettleSegmentNumber(s);
        c.ESP = savedEsp;
        return false;
    }
    return true;
}

// LSS, LFS, LGS: offset then selector from memory; the register is written only after the
// segment load succeeded. A successful LSS holds off interrupts until after the next
// instruction, as every load of SS does.
template <typename T, SegmentCache X86CpuBase::*kSegment>
bool LoadFarPointerTo(X86CpuBase& c) {
    uint8_t modrm = 0;
    T offset = 0;
    uint16_t selector = 0;
    if (RefuseLock(c) || !ReadFarPointer<T>(c, &modrm, &offset, &selector)) {
        return false;
    }
    SegmentCache* s = &(c.*kSegment);
    if (s == &c.SS) {
        if (!c.LoadStackSegment(s, selector, true)) {
            return false;
        }
        c.interruptShadow = 1;
    } else if (!c.LoadDataSegment(s, selector, true)) {
        c.SettleSegmentNumber(s);
        return false;
    }
    StoreOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7), offset);
    return true;
}

// ---- Extensions and BSWAP ----

// MOVZX and MOVSX r, r/m of the narrower type TSource. With a 16-bit operand size the word forms
// are plain moves and the upper half of the 32-bit register stays.
template <typename T, typename TSource, bool kSigned>
bool MoveExtended(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseLock(c) || !Fetch(c, &modrm)) {
        return false;
    }
    TSource value = 0;
    if (!ReadRm<TSource>(c, modrm, &value)) {
        return false;
    }
    T result = value;
    if constexpr (kSigned) {
        result = static_cast<T>(static_cast<std::make_signed_t<T>>(
            static_cast<std::make_signed_t<TSource>>(value)));
    }
    StoreOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7), result);
    return true;
}

// BSWAP r32; with a 16-bit operand size the register's two low bytes change places and its upper
// half stays.
template <typename T, uint32_t kIndex>
bool SwapBytes(X86CpuBase& c) {
    if (RefuseLock(c) || RefuseModel(c, ModelClass::kLast386)) {
        return false;
    }
    uint8_t* reg = FixedRegister<T, kIndex>(c);
    StoreOperand<T>(reg, sizeof(T) == 2 ? static_cast<T>(__builtin_bswap16(LoadOperand<T>(reg)))
                                        : static_cast<T>(__builtin_bswap32(LoadOperand<T>(reg))));
    return true;
}

template <uint32_t... kConditions>
void InstallConditions(OpTables& t, std::integer_sequence<uint32_t, kConditions...>) {
    ((t.secondary[0x80 + kConditions] = JumpNearIf<uint16_t, kConditions>), ...);
    ((t.secondary[0x180 + kConditions] = JumpNearIf<uint32_t, kConditions>), ...);
    (t.SetSecondaryBoth(static_cast<uint8_t>(0x90 + kConditions), SetByteIf<kConditions>), ...);
    ((t.secondary[0x40 + kConditions] = MoveIf<uint16_t, kConditions>), ...);
    ((t.secondary[0x140 + kConditions] = MoveIf<uint32_t, kConditions>), ...);
}

template <uint32_t... kIndexes>
void InstallByteSwaps(OpTables& t, std::integer_sequence<uint32_t, kIndexes...>) {
    ((t.secondary[0xC8 + kIndexes] = SwapBytes<uint16_t, kIndexes>), ...);
    ((t.secondary[0x1C8 + kIndexes] = SwapBytes<uint32_t, kIndexes>), ...);
}

}  // namespace

void InstallSecondaryMoves(OpTables& t) {
    InstallConditions(t, std::make_integer_sequence<uint32_t, 16>());
    InstallByteSwaps(t, std::make_integer_sequence<uint32_t, 8>());
    t.secondary[0xA0] = PushFsGs<uint16_t, &X86CpuBase::FS>;
    t.secondary[0x1A0] = PushFsGs<uint32_t, &X86CpuBase::FS>;
    t.secondary[0xA8] = PushFsGs<uint16_t, &X86CpuBase::GS>;
    t.secondary[0x1A8] = PushFsGs<uint32_t, &X86CpuBase::GS>;
    t.secondary[0xA1] = PopFsGs<uint16_t, &X86CpuBase::FS>;
    t.secondary[0x1A1] = PopFsGs<uint32_t, &X86CpuBase::FS>;
    t.secondary[0xA9] = PopFsGs<uint16_t, &X86CpuBase::GS>;
    t.secondary[0x1A9] = PopFsGs<uint32_t, &X86CpuBase::GS>;
    t.secondary[0xB2] = LoadFarPointerTo<uint16_t, &X86CpuBase::SS>;
    t.secondary[0x1B2] = LoadFarPointerTo<uint32_t, &X86CpuBase::SS>;
    t.secondary[0xB4] = LoadFarPointerTo<uint16_t, &X86CpuBase::FS>;
    t.secondary[0x1B4] = LoadFarPointerTo<uint32_t, &X86CpuBase::FS>;
    t.secondary[0xB5] = LoadFarPointerTo<uint16_t, &X86CpuBase::GS>;
    t.secondary[0x1B5] = LoadFarPointerTo<uint32_t, &X86CpuBase::GS>;
    t.secondary[0xB6] = MoveExtended<uint16_t, uint8_t, false>;
    t.secondary[0x1B6] = MoveExtended<uint32_t, uint8_t, false>;
    t.secondary[0xB7] = MoveExtended<uint16_t, uint16_t, false>;
    t.secondary[0x1B7] = MoveExtended<uint32_t, uint16_t, false>;
    t.secondary[0xBE] = MoveExtended<uint16_t, uint8_t, true>;
    t.secondary[0x1BE] = MoveExtended<uint32_t, uint8_t, true>;
    t.secondary[0xBF] = MoveExtended<uint16_t, uint16_t, true>;
    t.secondary[0x1BF] = MoveExtended<uint32_t, uint16_t, true>;
}

}  // namespace emu::x86
