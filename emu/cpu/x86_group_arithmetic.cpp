// SPDX-License-Identifier: GPL-2.0-or-later
// The immediate-arithmetic group entries of 80h-83h (ModRM.reg: ADD, OR, ADC, SBB, AND, SUB, XOR,
// CMP). 82h is an alias of 80h; 83h sign-extends its byte immediate.
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

// The immediate of each opcode: a byte (80h, 82h), a word or doubleword (81h), a sign-extended
// byte (83h).
enum class Immediate : uint8_t { kByte, kFull, kSignedByte };

template <Immediate kImmediate, typename T>
inline bool FetchImmediate(X86CpuBase& c, T* out) {
    if constexpr (kImmediate == Immediate::kFull) {
        return Fetch<T>(c, out);
    } else {
        uint8_t value = 0;
        if (!c.FetchByte(&value)) {
            return false;
        }
        *out = kImmediate == Immediate::kSignedByte ? static_cast<T>(static_cast<int8_t>(value))
                                                    : static_cast<T>(value);
        return true;
    }
}

// Decode, read for modification, the LOCK test (register destinations only), the immediate,
// then the result, the commit and the flags. CMP refuses LOCK at once, reads through the
// decoder and stores only the flags. The immediate is fetched here, inline.
template <Alu op, typename T, Immediate kImmediate>
bool GroupAlu(X86CpuBase& c, uint8_t modrm, X86CpuBase::ImmediateFetcher) {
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
    T immediate = 0;
    if (!FetchImmediate<kImmediate, T>(c, &immediate)) {
        return false;
    }
    const Result<T> r = Compute<op, T>(destination, immediate, c.EFLAGS);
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
    t.SetBothGroup(0x00 + reg, GroupAlu<op, uint8_t, Immediate::kByte>);
    t.SetBothGroup(0x10 + reg, GroupAlu<op, uint8_t, Immediate::kByte>);
    // 81h and 83h: words and doublewords.
    t.group[0x08 + reg] = GroupAlu<op, uint16_t, Immediate::kFull>;
    t.group[0x108 + reg] = GroupAlu<op, uint32_t, Immediate::kFull>;
    t.group[0x18 + reg] = GroupAlu<op, uint16_t, Immediate::kSignedByte>;
    t.group[0x118 + reg] = GroupAlu<op, uint32_t, Immediate::kSignedByte>;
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
