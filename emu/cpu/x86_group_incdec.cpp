// SPDX-License-Identifier: GPL-2.0-or-later
// The group entries of FEh and FFh: INC and DEC of r/m (FEh /0, /1 bytes; FFh /0, /1 words or
// doublewords), and FFh /2-/6: near CALL, far CALL, near JMP, far JMP and PUSH through r/m.
// FEh /2-/7 and FFh /7 stay undefined (#UD from the group frame).
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

// LOCK is accepted only with a memory operand; the flags change only after the commit.
template <typename T, bool kIncrement>
bool IncDec(X86CpuBase& c, uint8_t modrm, X86CpuBase::ImmediateFetcher) {
    if (!DecodeModRm<T>(c, modrm, false)) {
        return false;
    }
    T operand = 0;
    if (c.memoryOperand != 0) {
        if (!ReadForModify<T>(c, &operand)) {
            return false;
        }
    } else {
        operand = LoadOperand<T>(c.operandPtr);
    }
    if (c.lockPrefix && c.memoryOperand == 0) {
        c.RaiseUd();
        return false;
    }
    const Result<T> r = kIncrement ? Inc<T>(operand, c.EFLAGS) : Dec<T>(operand, c.EFLAGS);
    if (c.memoryOperand != 0) {
        if (!Commit<T>(c, r.value)) {
            return false;
        }
    } else {
        StoreOperand<T>(c.operandPtr, r.value);
    }
    c.EFLAGS = r.flags;
    return true;
}

// The r/m operand read as the target or the pushed value; LOCK refused before decoding.
template <typename T>
bool ReadOperand(X86CpuBase& c, uint8_t modrm, T* out) {
    if (RefuseLock(c) || !DecodeModRm<T>(c, modrm, true)) {
        return false;
    }
    *out = LoadOperand<T>(c.operandPtr);
    return true;
}

template <typename T>
bool CallIndirect(X86CpuBase& c, uint8_t modrm, X86CpuBase::ImmediateFetcher) {
    T target = 0;
    return ReadOperand<T>(c, modrm, &target) && CallNear<T>(c, target);
}

template <typename T>
bool JumpIndirect(X86CpuBase& c, uint8_t modrm, X86CpuBase::ImmediateFetcher) {
    T target = 0;
    if (!ReadOperand<T>(c, modrm, &target) || !CheckNearTarget(c, target)) {
        return false;
    }
    c.EIP = target;
    return true;
}

template <typename T>
bool PushRm(X86CpuBase& c, uint8_t modrm, X86CpuBase::ImmediateFetcher) {
    T value = 0;
    return ReadOperand<T>(c, modrm, &value) && Push<T>(c, value);
}

// The far forms take the pointer from memory (offset, then selector); a register raises #UD.
template <typename T, bool kCall>
bool FarIndirect(X86CpuBase& c, uint8_t modrm, X86CpuBase::ImmediateFetcher) {
    if (RefuseLock(c)) {
        return false;
    }
    uint32_t offset = 0;
    uint16_t selector = 0;
    if constexpr (sizeof(T) == 2) {
        if (!DecodeModRm<uint32_t>(c, modrm, true)) {
            return false;
        }
        if (c.memoryOperand == 0) {
            c.RaiseUd();
            return false;
        }
        const uint32_t pointer = LoadU32(c.operandPtr);
        offset = pointer & 0xFFFF;
        selector = static_cast<uint16_t>(pointer >> 16);
    } else {
        if (!DecodeModRm<uint32_t>(c, modrm, false)) {
            return false;
        }
        if (c.memoryOperand == 0) {
            c.RaiseUd();
            return false;
        }
        if (!c.ReadFword(c.operandSegment, c.effectiveAddress, c.operandScratch.data())) {
            return false;
        }
        offset = LoadU32(c.operandScratch.data());
        selector = LoadU16(c.operandScratch.data() + 4);
    }
    return kCall ? c.FarCall(selector, offset) : c.FarJump(selector, offset);
}

}  // namespace

void InstallGroupIncDec(OpTables& t) {
    t.SetBothGroup(0x50, IncDec<uint8_t, true>);
    t.SetBothGroup(0x51, IncDec<uint8_t, false>);
    t.group[0x48] = IncDec<uint16_t, true>;
    t.group[0x148] = IncDec<uint32_t, true>;
    t.group[0x49] = IncDec<uint16_t, false>;
    t.group[0x149] = IncDec<uint32_t, false>;
    t.group[0x4A] = CallIndirect<uint16_t>;
    t.group[0x14A] = CallIndirect<uint32_t>;
    t.group[0x4B] = FarIndirect<uint16_t, true>;
    t.group[0x14B] = FarIndirect<uint32_t, true>;
    t.group[0x4C] = JumpIndirect<uint16_t>;
    t.group[0x14C] = JumpIndirect<uint32_t>;
    t.group[0x4D] = FarIndirect<uint16_t, false>;
    t.group[0x14D] = FarIndirect<uint32_t, false>;
    t.group[0x4E] = PushRm<uint16_t>;
    t.group[0x14E] = PushRm<uint32_t>;
}

}  // namespace emu::x86
