// SPDX-License-Identifier: GPL-2.0-or-later
// The group opcodes FEh and FFh: INC and DEC of r/m (FEh /0, /1 bytes; FFh /0, /1 words or
// doublewords), and FFh /2-/6: near CALL, far CALL, near JMP, far JMP and PUSH through r/m.
// FEh /2-/7 and FFh /7 are undefined (#UD); the 8086 class runs FFh /7 as PUSH r/m.
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

// INC and DEC: read for modification.
template <typename T, bool kIncrement>
[[gnu::always_inline]] inline bool IncDec(X86CpuBase& c, uint8_t modrm) {
    return ModifyRm<T>(c, modrm, [&c](T operand) {
        return kIncrement ? Inc<T>(operand, c.EFLAGS) : Dec<T>(operand, c.EFLAGS);
    });
}

template <typename T>
[[gnu::always_inline]] inline bool CallIndirect(X86CpuBase& c, uint8_t modrm) {
    T target = 0;
    return ReadRmUnlocked<T>(c, modrm, &target) && CallNear<T>(c, target);
}

template <typename T>
[[gnu::always_inline]] inline bool JumpIndirect(X86CpuBase& c, uint8_t modrm) {
    T target = 0;
    if (!ReadRmUnlocked<T>(c, modrm, &target) || !CheckNearTarget(c, target)) {
        return false;
    }
    c.EIP = target;
    return true;
}

template <typename T>
[[gnu::always_inline]] inline bool PushRm(X86CpuBase& c, uint8_t modrm) {
    T value = 0;
    return ReadRmUnlocked<T>(c, modrm, &value) && Push<T>(c, value);
}

// PUSH r/m on the 8086 class: the register form of SP pushes SP after the decrement, as PUSH SP
// (54h) does there.
[[gnu::always_inline]] inline bool PushRm8086(X86CpuBase& c, uint8_t modrm) {
    if ((modrm & 0xC7) == 0xC4 && !c.lockPrefix) {
        return Push<uint16_t>(c, static_cast<uint16_t>(c.SP() - 2));
    }
    return PushRm<uint16_t>(c, modrm);
}

// FFh /7 on the 8086 class, whose silicon ignores the low bit of this reg field: PUSH r/m,
// charged as FFh /6 (the group loop charges the row of /7, which is 0 there).
[[gnu::always_inline]] inline bool PushRmAlias8086(X86CpuBase& c, uint8_t modrm) {
    if (!PushRm8086(c, modrm)) {
        return false;
    }
    const uint32_t column = c.memoryOperand;
    c.extraCycles += int32_t{c.cycleTable[0x14E * 2u + column]} -
                     int32_t{c.cycleTable[0x14F * 2u + column]};
    return true;
}

// The far forms take the pointer from memory (offset, then selector); a register raises #UD.
template <typename T, bool kCall>
bool FarIndirect(X86CpuBase& c, uint8_t modrm) {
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

template <typename T>
constexpr GroupRow kIncDecRow = {IncDec<T, true>, IncDec<T, false>};

template <typename T>
constexpr GroupRow kTransferRow = {
    IncDec<T, true>, IncDec<T, false>,      CallIndirect<T>, FarIndirect<T, true>,
    JumpIndirect<T>, FarIndirect<T, false>, PushRm<T>,       nullptr,
};

constexpr GroupRow kTransferRow8086 = {
    IncDec<uint16_t, true>,
    IncDec<uint16_t, false>,
    CallIndirect<uint16_t>,
    FarIndirect<uint16_t, true>,
    JumpIndirect<uint16_t>,
    FarIndirect<uint16_t, false>,
    PushRm8086,
    PushRmAlias8086,
};

}  // namespace

void InstallGroupIncDec(OpTables& t) {
    InstallGroup<kIncDecRow<uint8_t>, 0x50>(t, 0xFE);
    InstallGroup<kIncDecRow<uint8_t>, 0x150>(t, 0x1FE);
    InstallGroup<kTransferRow<uint16_t>, 0x48>(t, 0xFF);
    InstallGroup<kTransferRow<uint32_t>, 0x148>(t, 0x1FF);
}

void InstallGroupIncDec8086(OpTables& t) {
    InstallGroup<kTransferRow8086, 0x48>(t, 0xFF);
}

}  // namespace emu::x86
