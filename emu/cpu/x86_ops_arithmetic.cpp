// SPDX-License-Identifier: GPL-2.0-or-later
// The eight ALU operations (ADD, OR, ADC, SBB, AND, SUB, XOR, CMP) in their six classic forms,
// opcodes 00h-3Dh, and INC/DEC of a register, 40h-4Fh. Results and flags come from the helpers of
// x86_flags.h; registers, memory and then EFLAGS are stored only after the last access that can
// fault, so a failed instruction leaves the guest state as it was.
#include <utility>

#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

// r/m, reg (base + 0, + 1). A memory destination is read for modification and written back by
// the commit; LOCK is accepted only with a memory destination (CMP refuses it always, through
// its row of the locked table). kLocked: the copy run after LOCK, the only one that tests it.
template <Alu op, typename T, bool kLocked>
[[gnu::always_inline]] inline bool AluRmRegForm(X86CpuBase& c, uint8_t modrm) {
    constexpr bool kCompare = op == Alu::kCmp;
    if (modrm >= 0xC0) {
        // Two registers: LOCK is refused; memoryOperand is already 0.
        if (kLocked) {
            c.RaiseUd();
            return false;
        }
        return AluIntoRegister<op, T>(c, RegisterPtr<T>(c, modrm & 7),
                                      LoadOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7)));
    }
    if (!DecodeModRm<T>(c, modrm, kCompare)) {
        return false;
    }
    T destination = 0;
    if (!ReadAluDestination<op, T>(c, &destination)) {
        return false;
    }
    return AluIntoMemory<op, T>(c, destination,
                                LoadOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7)));
}

template <Alu op, typename T, bool kLocked = false>
bool AluRmReg(X86CpuBase& c) {
    return RunWithCodeByte<RunByOperand<AluRmRegForm<op, T, kLocked>>>(c);
}

// reg, r/m (base + 2, + 3): the register form in place, the memory form through ReadMemoryForm.
template <Alu op, typename T>
[[gnu::always_inline]] inline bool AluRegWith(X86CpuBase& c, uint8_t modrm, T source) {
    return AluIntoRegister<op, T>(c, RegisterPtr<T>(c, (modrm >> 3) & 7), source);
}
template <Alu op, typename T>
bool AluRegRm(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm)) {
        return false;
    }
    if (modrm < 0xC0) {
        return ReadMemoryForm<T, AluRegWith<op, T>>(c, modrm);
    }
    return AluRegWith<op, T>(c, modrm, LoadOperand<T>(RegisterPtr<T>(c, modrm & 7)));
}

// AL, imm8 and AX/EAX, imm16/32 (base + 4, + 5).
template <Alu op, typename T>
[[gnu::always_inline]] inline bool AluAccWith(X86CpuBase& c, T immediate) {
    return AluIntoRegister<op, T>(c, RegisterPtr<T>(c, 0), immediate);
}
template <Alu op, typename T>
bool AluAccImm(X86CpuBase& c) {
    return RunWithImmediate<T, AluAccWith<op, T>>(c);
}

template <typename T, bool kIncrement, uint32_t kIndex>
bool IncDecRegister(X86CpuBase& c) {
    uint8_t* reg = FixedRegister<T, kIndex>(c);
    const Result<T> r =
        kIncrement ? Inc<T>(LoadOperand<T>(reg), c.EFLAGS) : Dec<T>(LoadOperand<T>(reg), c.EFLAGS);
    StoreOperand<T>(reg, r.value);
    c.EFLAGS = r.flags;
    return true;
}

template <Alu op>
void InstallAlu(OpTables& t) {
    const uint8_t base = static_cast<uint8_t>(static_cast<uint8_t>(op) * 8);
    t.SetBoth(base + 0, AluRmReg<op, uint8_t>);
    t.dispatch[base + 1] = AluRmReg<op, uint16_t>;
    t.dispatch[0x100 + base + 1] = AluRmReg<op, uint32_t>;
    t.SetBoth(base + 2, AluRegRm<op, uint8_t>);
    t.dispatch[base + 3] = AluRegRm<op, uint16_t>;
    t.dispatch[0x100 + base + 3] = AluRegRm<op, uint32_t>;
    t.SetBoth(base + 4, AluAccImm<op, uint8_t>);
    t.dispatch[base + 5] = AluAccImm<op, uint16_t>;
    t.dispatch[0x100 + base + 5] = AluAccImm<op, uint32_t>;
    // After LOCK: r/m,reg keeps it for a memory destination (not CMP); the rest refuse it.
    if constexpr (op == Alu::kCmp) {
        t.RefuseLockBoth(base + 0);
        t.RefuseLockBoth(base + 1);
    } else {
        t.lockedDispatch[base + 0] = AluRmReg<op, uint8_t, true>;
        t.lockedDispatch[0x100 + base + 0] = AluRmReg<op, uint8_t, true>;
        t.lockedDispatch[base + 1] = AluRmReg<op, uint16_t, true>;
        t.lockedDispatch[0x100 + base + 1] = AluRmReg<op, uint32_t, true>;
    }
    for (uint8_t form = 2; form <= 5; ++form) {
        t.RefuseLockBoth(base + form);
    }
}

template <uint32_t... kIndexes>
void InstallIncDec(OpTables& t, std::integer_sequence<uint32_t, kIndexes...>) {
    ((t.dispatch[0x40 + kIndexes] = IncDecRegister<uint16_t, true, kIndexes>), ...);
    ((t.dispatch[0x140 + kIndexes] = IncDecRegister<uint32_t, true, kIndexes>), ...);
    ((t.dispatch[0x48 + kIndexes] = IncDecRegister<uint16_t, false, kIndexes>), ...);
    ((t.dispatch[0x148 + kIndexes] = IncDecRegister<uint32_t, false, kIndexes>), ...);
}

}  // namespace

void InstallArithmeticOps(OpTables& t) {
    InstallAlu<Alu::kAdd>(t);
    InstallAlu<Alu::kOr>(t);
    InstallAlu<Alu::kAdc>(t);
    InstallAlu<Alu::kSbb>(t);
    InstallAlu<Alu::kAnd>(t);
    InstallAlu<Alu::kSub>(t);
    InstallAlu<Alu::kXor>(t);
    InstallAlu<Alu::kCmp>(t);
    InstallIncDec(t, std::make_integer_sequence<uint32_t, 8>());
    for (uint8_t op = 0x40; op <= 0x4F; ++op) {
        t.RefuseLockBoth(op);
    }
}

}  // namespace emu::x86
