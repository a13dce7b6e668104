// SPDX-License-Identifier: GPL-2.0-or-later
// The immediate-arithmetic group entries of 80h-83h (ModRM.reg: ADD, OR, ADC, SBB, AND, SUB, XOR,
// CMP). 82h is an alias of 80h; 81h and 83h share their entries (83h's fetcher sign-extends).
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

// Decode, read for modification, the LOCK test (register destinations only), the immediate,
// then the result, the commit and the flags. CMP refuses LOCK at once, reads through the
// decoder and stores only the flags.
template <Alu op, typename T>
bool GroupAlu(X86CpuBase& c, uint8_t modrm, X86CpuBase::ImmediateFetcher fetch) {
    constexpr bool kCompare = op == Alu::kCmp;
    if (kCompare && RefuseLock(c)) {
        return false;
    }
    if (!DecodeModRm<T>(c, modrm, kCompare)) {
        return false;
    }
    T destination = 0;
    if (!kCompare && c.memoryOperand != 0) {
        if (!ReadForModify<T>(c, &destination)) {
            return false;
        }
        StoreOperand<T>(c.operandPtr, destination);
    } else {
        destination = LoadOperand<T>(c.operandPtr);
    }
    if (!kCompare && c.lockPrefix && c.memoryOperand == 0) {
        c.RaiseUd();
        return false;
    }
    if (!(c.*fetch)()) {
        return false;
    }
    const Result<T> r = Compute<op, T>(destination, LoadOperand<T>(c.immediatePtr), c.EFLAGS);
    if constexpr (!kCompare) {
        StoreOperand<T>(c.operandPtr, r.value);
        if (c.memoryOperand != 0 && !Commit<T>(c, r.value)) {
            return false;
        }
    }
    c.EFLAGS = r.flags;
    return true;
}

template <Alu op>
void InstallEntry(OpTables& t) {
    const uint32_t reg = static_cast<uint32_t>(op);
    // 80h and its alias 82h: bytes, both operand sizes.
    t.SetBothGroup(0x00 + reg, GroupAlu<op, uint8_t>);
    t.SetBothGroup(0x10 + reg, GroupAlu<op, uint8_t>);
    // 81h and 83h: words and doublewords.
    for (uint32_t base : {0x08u, 0x18u}) {
        t.group[base + reg] = GroupAlu<op, uint16_t>;
        t.group[0x100 + base + reg] = GroupAlu<op, uint32_t>;
    }
}

}  // namespace

void InstallGroupArithmetic(OpTables& t) {
    InstallEntry<Alu::kAdd>(t);
    InstallEntry<Alu::kOr>(t);
    InstallEntry<Alu::kAdc>(t);
    InstallEntry<Alu::kSbb>(t);
    InstallEntry<Alu::kAnd>(t);
    InstallEntry<Alu::kSub>(t);
    InstallEntry<Alu::kXor>(t);
    InstallEntry<Alu::kCmp>(t);
}

}  // namespace emu::x86
