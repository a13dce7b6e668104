// SPDX-License-Identifier: GPL-2.0-or-later
// The immediate-arithmetic group opcodes 80h-83h (ModRM.reg: ADD, OR, ADC, SBB, AND, SUB, XOR,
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
        if (!Fetch(c, &value)) {
            return false;
        }
        *out = kImmediate == Immediate::kSignedByte ? static_cast<T>(static_cast<int8_t>(value))
                                                    : static_cast<T>(value);
        return true;
    }
}

// Decode, read for modification, the LOCK test (register destinations only), the immediate,
// then the result, the commit and the flags. CMP refuses LOCK at once, reads through the
// decoder and stores only the flags. The immediate is fetched here, inline. A register
// destination takes a short path of its own (memoryOperand is already 0 there).
template <Alu op, typename T, Immediate kImmediate>
[[gnu::always_inline]] inline bool GroupAlu(X86CpuBase& c, uint8_t modrm) {
    constexpr bool kCompare = op == Alu::kCmp;
    if (kCompare && RefuseLock(c)) {
        return false;
    }
    T immediate = 0;
    if (modrm >= 0xC0) {
        if (!kCompare && c.lockPrefix) {
            c.RaiseUd();
            return false;
        }
        if (!FetchImmediate<kImmediate, T>(c, &immediate)) {
            return false;
        }
        return AluIntoRegister<op, T>(c, RegisterPtr<T>(c, modrm & 7), immediate);
    }
    if (!DecodeModRm<T>(c, modrm, kCompare)) {
        return false;
    }
    T destination = 0;
    if (!ReadAluDestination<op, T>(c, &destination) ||
        !FetchImmediate<kImmediate, T>(c, &immediate)) {
        return false;
    }
    return AluIntoMemory<op, T>(c, destination, immediate);
}

template <typename T, Immediate kImmediate>
constexpr GroupRow kAluRow = {
    GroupAlu<Alu::kAdd, T, kImmediate>, GroupAlu<Alu::kOr, T, kImmediate>,
    GroupAlu<Alu::kAdc, T, kImmediate>, GroupAlu<Alu::kSbb, T, kImmediate>,
    GroupAlu<Alu::kAnd, T, kImmediate>, GroupAlu<Alu::kSub, T, kImmediate>,
    GroupAlu<Alu::kXor, T, kImmediate>, GroupAlu<Alu::kCmp, T, kImmediate>,
};

constexpr const GroupRow& kByteRow = kAluRow<uint8_t, Immediate::kByte>;

}  // namespace

void InstallGroupArithmetic(OpTables& t) {
    // 80h and its alias 82h: bytes, both operand sizes.
    InstallGroup<kByteRow, 0x00>(t, 0x80);
    InstallGroup<kByteRow, 0x100>(t, 0x180);
    InstallGroup<kByteRow, 0x10>(t, 0x82);
    InstallGroup<kByteRow, 0x110>(t, 0x182);
    // 81h and 83h: words and doublewords.
    InstallGroup<kAluRow<uint16_t, Immediate::kFull>, 0x08>(t, 0x81);
    InstallGroup<kAluRow<uint32_t, Immediate::kFull>, 0x108>(t, 0x181);
    InstallGroup<kAluRow<uint16_t, Immediate::kSignedByte>, 0x18>(t, 0x83);
    InstallGroup<kAluRow<uint32_t, Immediate::kSignedByte>, 0x118>(t, 0x183);
}

}  // namespace emu::x86
