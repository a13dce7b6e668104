// SPDX-License-Identifier: GPL-2.0-or-later
// The shift and rotate group entries of D0h-D3h, C0h and C1h (ModRM.reg: ROL, ROR, RCL, RCR,
// SHL, SHR, SAL, SAR). The count is 1 (D0h, D1h), CL (D2h, D3h) or an immediate byte (C0h, C1h);
// the helpers reduce it (rotates modulo the width, shifts AND 31). SAL (reg 6) is SHL.
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

enum class Count : uint8_t { kOne, kCl, kImmediate };

template <typename T>
using ShiftFunction = Result<T> (*)(T, uint8_t, uint32_t);

// LOCK first, then decode, read for modification, the count, the result, the store (an
// effective count of 0 still commits the unchanged operand) and the flags.
template <typename T, ShiftFunction<T> kShift, Count kCount>
bool GroupShift(X86CpuBase& c, uint8_t modrm, X86CpuBase::ImmediateFetcher fetch) {
    if (RefuseLock(c) || !DecodeModRm<T>(c, modrm, false)) {
        return false;
    }
    T value = 0;
    if (c.memoryOperand != 0) {
        if (!ReadForModify<T>(c, &value)) {
            return false;
        }
        StoreOperand<T>(c.operandPtr, value);
    } else {
        value = LoadOperand<T>(c.operandPtr);
    }
    uint8_t count = 1;
    if constexpr (kCount == Count::kCl) {
        count = static_cast<uint8_t>(c.ECX);
    } else if constexpr (kCount == Count::kImmediate) {
        if (!(c.*fetch)()) {
            return false;
        }
        count = *c.immediatePtr;
    }
    const Result<T> r = kShift(value, count, c.EFLAGS);
    StoreOperand<T>(c.operandPtr, r.value);
    if (c.memoryOperand != 0 && !Commit<T>(c, r.value)) {
        return false;
    }
    c.EFLAGS = r.flags;
    return true;
}

template <typename T, Count kCount>
void InstallRow(OpTables& t, uint32_t groupCase) {
    const GroupEntry entries[8] = {
        GroupShift<T, Rol<T>, kCount>, GroupShift<T, Ror<T>, kCount>, GroupShift<T, Rcl<T>, kCount>,
        GroupShift<T, Rcr<T>, kCount>, GroupShift<T, Shl<T>, kCount>, GroupShift<T, Shr<T>, kCount>,
        GroupShift<T, Shl<T>, kCount>, GroupShift<T, Sar<T>, kCount>,
    };
    for (uint32_t reg = 0; reg < 8; ++reg) {
        t.group[groupCase + reg] = entries[reg];
    }
}

// A byte group serves both operand sizes; a word group has its doubleword twin at +100h.
template <Count kCount>
void InstallGroup(OpTables& t, uint32_t byteBase, uint32_t wordBase) {
    InstallRow<uint8_t, kCount>(t, byteBase);
    InstallRow<uint8_t, kCount>(t, 0x100 + byteBase);
    InstallRow<uint16_t, kCount>(t, wordBase);
    InstallRow<uint32_t, kCount>(t, 0x100 + wordBase);
}

}  // namespace

void InstallGroupShifts(OpTables& t) {
    InstallGroup<Count::kOne>(t, 0x20, 0x28);        // D0h, D1h
    InstallGroup<Count::kCl>(t, 0xA0, 0xA8);         // D2h, D3h
    InstallGroup<Count::kImmediate>(t, 0xB0, 0xB8);  // C0h, C1h
}

}  // namespace emu::x86
