// SPDX-License-Identifier: GPL-2.0-or-later
// The shift and rotate group opcodes D0h-D3h, C0h and C1h (ModRM.reg: ROL, ROR, RCL, RCR,
// SHL, SHR, SAL, SAR). The count is 1 (D0h, D1h), CL (D2h, D3h) or an immediate byte (C0h, C1h);
// the helpers mask it to five bits, then reduce it (rotates modulo the width or their period
// through CF): only a masked count of 0 leaves the flags, so a byte ROL by 8 still sets CF and
// OF. SAL (reg 6) is SHL. The 8086 class has rows of its own (x86_flags.h): counts are not
// masked, and reg 6 is SETMO (D0h, D1h) or SETMOC (D2h, D3h).
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

enum class Count : uint8_t { kOne, kCl, kImmediate };

template <typename T>
using ShiftFunction = Result<T> (*)(T, uint8_t, uint32_t);

// The count of a shift: 1, CL or an immediate byte fetched here.
template <Count kCount>
inline bool ShiftCount(X86CpuBase& c, uint8_t* count) {
    if constexpr (kCount == Count::kOne) {
        *count = 1;
    } else if constexpr (kCount == Count::kCl) {
        *count = static_cast<uint8_t>(c.ECX);
    } else if (!Fetch(c, count)) {
        return false;
    }
    return true;
}

// LOCK first, then decode, read for modification, the count, the result, the store (an
// effective count of 0 still commits the unchanged operand) and the flags. A register operand
// takes a short path of its own (memoryOperand is already 0 there).
template <typename T, ShiftFunction<T> kShift, Count kCount>
[[gnu::always_inline]] inline bool GroupShift(X86CpuBase& c, uint8_t modrm) {
    if (RefuseLock(c)) {
        return false;
    }
    uint8_t count = 1;
    if (modrm >= 0xC0) {
        if (!ShiftCount<kCount>(c, &count)) {
            return false;
        }
        uint8_t* target = RegisterPtr<T>(c, modrm & 7);
        const Result<T> r = kShift(LoadOperand<T>(target), count, c.EFLAGS);
        StoreOperand<T>(target, r.value);
        c.EFLAGS = r.flags;
        return true;
    }
    T value = 0;
    if (!DecodeModRm<T>(c, modrm, false) || !ReadForModify<T>(c, &value)) {
        return false;
    }
    StoreOperand<T>(c.operandPtr, value);
    if (!ShiftCount<kCount>(c, &count)) {
        return false;
    }
    const Result<T> r = kShift(value, count, c.EFLAGS);
    StoreOperand<T>(c.operandPtr, r.value);
    if (!Commit<T>(c, r.value)) {
        return false;
    }
    c.EFLAGS = r.flags;
    return true;
}

// SHL by 1 is the operand added to itself: ADD (the host's own where there is one, x86_flags.h)
// gives the result, CF, OF, SF, ZF and PF of the shift; AF keeps its value, as the shifts keep it.
template <typename T>
inline Result<T> ShlByOne(T x, uint8_t /*count*/, uint32_t flags) {
    Result<T> r = Add<T>(x, x, flags);
    r.flags = (r.flags & ~Flag::kAF) | (flags & Flag::kAF);
    return r;
}

template <typename T, Count kCount>
constexpr ShiftFunction<T> kShl = kCount == Count::kOne ? ShlByOne<T> : Shl<T>;

enum class Rotate : uint8_t { kRol, kRor, kRcl, kRcr };

#if defined(__x86_64__)
// The rotates by 1 on the x86-64 host: the host's own rotate gives the result, and CF and OF
// (defined for a count of 1 as the guest defines them) through SETC and SETO; RCL and RCR take
// the guest's CF in first (BT). The other flags are kept, as the rotates keep them.
template <typename T, Rotate kOp>
inline Result<T> RotateByOne(T x, uint8_t /*count*/, uint32_t flags) {
    uint8_t cf = 0;
    uint8_t of = 0;
    if constexpr (kOp == Rotate::kRol) {
        asm("rol $1, %[x]\n\tsetc %[cf]\n\tseto %[of]"
            : [x] "+r"(x), [cf] "=q"(cf), [of] "=q"(of)
            :
            : "cc");
    } else if constexpr (kOp == Rotate::kRor) {
        asm("ror $1, %[x]\n\tsetc %[cf]\n\tseto %[of]"
            : [x] "+r"(x), [cf] "=q"(cf), [of] "=q"(of)
            :
            : "cc");
    } else if constexpr (kOp == Rotate::kRcl) {
        asm("bt $0, %[f]\n\trcl $1, %[x]\n\tsetc %[cf]\n\tseto %[of]"
            : [x] "+r"(x), [cf] "=q"(cf), [of] "=q"(of)
            : [f] "r"(flags)
            : "cc");
    } else {
        asm("bt $0, %[f]\n\trcr $1, %[x]\n\tsetc %[cf]\n\tseto %[of]"
            : [x] "+r"(x), [cf] "=q"(cf), [of] "=q"(of)
            : [f] "r"(flags)
            : "cc");
    }
    return {x, Keep(flags, kKeepRotate) | cf | (uint32_t{of} << 11)};
}
#endif

// The rotate of kOp: by 1 on the host where there is one, else the portable formulation.
template <typename T, Count kCount, Rotate kOp>
constexpr ShiftFunction<T> RotateFunction() {
#if defined(__x86_64__)
    if constexpr (kCount == Count::kOne) {
        return RotateByOne<T, kOp>;
    }
#endif
    if constexpr (kOp == Rotate::kRol) {
        return Rol286<T>;
    } else if constexpr (kOp == Rotate::kRor) {
        return Ror286<T>;
    } else if constexpr (kOp == Rotate::kRcl) {
        return Rcl286<T>;
    } else {
        return Rcr286<T>;
    }
}

template <typename T, Count kCount>
constexpr GroupRow kShiftRow = {
    GroupShift<T, RotateFunction<T, kCount, Rotate::kRol>(), kCount>,
    GroupShift<T, RotateFunction<T, kCount, Rotate::kRor>(), kCount>,
    GroupShift<T, RotateFunction<T, kCount, Rotate::kRcl>(), kCount>,
    GroupShift<T, RotateFunction<T, kCount, Rotate::kRcr>(), kCount>,
    GroupShift<T, kShl<T, kCount>, kCount>,
    GroupShift<T, Shr<T>, kCount>,
    GroupShift<T, kShl<T, kCount>, kCount>,
    GroupShift<T, Sar<T>, kCount>,
};

// The rows of the 8086 class: the by-1 rotates as above; SHL by 1 is ADD of the operand to
// itself, AF included, as the silicon's step is; the rest are the silicon's counted steps.
template <typename T, Count kCount>
constexpr ShiftFunction<T> Rotate8086(Rotate op) {
#if defined(__x86_64__)
    if (kCount == Count::kOne) {
        return op == Rotate::kRol   ? RotateByOne<T, Rotate::kRol>
               : op == Rotate::kRor ? RotateByOne<T, Rotate::kRor>
               : op == Rotate::kRcl ? RotateByOne<T, Rotate::kRcl>
                                    : RotateByOne<T, Rotate::kRcr>;
    }
#endif
    return op == Rotate::kRol   ? Rol8086<T>
           : op == Rotate::kRor ? Ror8086<T>
           : op == Rotate::kRcl ? Rcl8086<T>
                                : Rcr8086<T>;
}

template <typename T>
inline Result<T> ShlByOne8086(T x, uint8_t /*count*/, uint32_t flags) {
    return Add<T>(x, x, flags);
}

template <typename T, Count kCount>
constexpr GroupRow kShiftRow8086 = {
    GroupShift<T, Rotate8086<T, kCount>(Rotate::kRol), kCount>,
    GroupShift<T, Rotate8086<T, kCount>(Rotate::kRor), kCount>,
    GroupShift<T, Rotate8086<T, kCount>(Rotate::kRcl), kCount>,
    GroupShift<T, Rotate8086<T, kCount>(Rotate::kRcr), kCount>,
    GroupShift<T, kCount == Count::kOne ? ShlByOne8086<T> : Shl8086<T>, kCount>,
    GroupShift<T, Shr8086<T>, kCount>,
    GroupShift<T, SetMinusOne8086<T>, kCount>,
    GroupShift<T, Sar8086<T>, kCount>,
};

// A byte group serves both operand sizes; a word group has its doubleword twin at +100h.
template <Count kCount, uint32_t kByteBase, uint32_t kWordBase,
          template <typename, Count> class kRows>
void InstallShiftGroups(OpTables& t, uint32_t byteOpcode) {
    InstallGroup<kRows<uint8_t, kCount>::row, kByteBase>(t, byteOpcode);
    InstallGroup<kRows<uint8_t, kCount>::row, 0x100 + kByteBase>(t, 0x100 + byteOpcode);
    InstallGroup<kRows<uint16_t, kCount>::row, kWordBase>(t, byteOpcode + 1);
    InstallGroup<kRows<uint32_t, kCount>::row, 0x100 + kWordBase>(t, 0x101 + byteOpcode);
}

template <typename T, Count kCount>
struct Rows {
    static constexpr const GroupRow& row = kShiftRow<T, kCount>;
};
template <typename T, Count kCount>
struct Rows8086 {
    static constexpr const GroupRow& row = kShiftRow8086<T, kCount>;
};

}  // namespace

void InstallGroupShifts(OpTables& t) {
    InstallShiftGroups<Count::kOne, 0x20, 0x28, Rows>(t, 0xD0);
    InstallShiftGroups<Count::kCl, 0xA0, 0xA8, Rows>(t, 0xD2);
    InstallShiftGroups<Count::kImmediate, 0xB0, 0xB8, Rows>(t, 0xC0);
}

// C0h and C1h are no shifts on the 8086 class: it runs them as near returns
// (InstallTransferOps8086).
void InstallGroupShifts8086(OpTables& t) {
    InstallShiftGroups<Count::kOne, 0x20, 0x28, Rows8086>(t, 0xD0);
    InstallShiftGroups<Count::kCl, 0xA0, 0xA8, Rows8086>(t, 0xD2);
}

}  // namespace emu::x86
