// SPDX-License-Identifier: GPL-2.0-or-later
// The system groups of the two-byte map. 0F 00h: SLDT, STR, LLDT, LTR, VERR, VERW (/6 and /7
// undefined); 0F 01h: SGDT, SIDT, LGDT, LIDT, SMSW, LMSW, INVLPG (/5 undefined). Each case makes
// its checks in the processor's order: LOCK, the model class, the mode, the privilege level, then
// (for the table-register and INVLPG forms, after decoding) a register operand. The 16-bit forms
// need a 286; the 32-bit SGDT, SIDT, LGDT and LIDT and SMSW have no model check at all.
#include <type_traits>

#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

constexpr uint32_t kImageBaseShift = 16;

// #UD in real-address and virtual-8086 mode; true when raised.
inline bool RefuseOutsideProtected(X86CpuBase& c) {
    if (c.operatingMode != kModeProtected) {
        c.RaiseUd();
        return true;
    }
    return false;
}

// #UD for a register operand where only memory is allowed; true when raised.
inline bool RefuseRegisterOperand(X86CpuBase& c) {
    if (c.memoryOperand == 0) {
        c.RaiseUd();
        return true;
    }
    return false;
}

// SLDT and STR: the LDTR or TR selector, to memory as a word; a register takes its low 16 bits,
// or all 32 with the selector zero-extended (kZeroExtend: STR with a 32-bit operand size).
template <SegmentCache X86CpuBase::*kRegister, bool kZeroExtend>
bool StoreSystemSelector(X86CpuBase& c, uint8_t modrm) {
    if (RefuseLock(c) || RefuseModel(c, ModelClass::kLast8086) || RefuseOutsideProtected(c) ||
        !DecodeModRm<uint16_t>(c, modrm, false)) {
        return false;
    }
    const uint16_t selector = (c.*kRegister).selector;
    if (c.memoryOperand != 0) {
        return c.WriteWord(c.operandSegment, c.effectiveAddress, selector);
    }
    if constexpr (kZeroExtend) {
        c.SetReg32(modrm & 7, selector);
    } else {
        StoreU16(c.operandPtr, selector);
    }
    return true;
}

// LLDT (kTask false) and LTR.
template <bool kTask>
bool LoadSystemSelector(X86CpuBase& c, uint8_t modrm) {
    if (RefuseLock(c) || RefuseModel(c, ModelClass::kLast8086) || RefuseOutsideProtected(c) ||
        RefuseUnprivileged(c)) {
        return false;
    }
    uint16_t selector = 0;
    if (!ReadRm<uint16_t>(c, modrm, &selector)) {
        return false;
    }
    return kTask ? c.LoadTaskRegister(selector) : c.LoadLdtr(selector);
}

// VERR (kWrite 0) and VERW: the answer is ZF.
template <uint32_t kWrite>
bool Verify(X86CpuBase& c, uint8_t modrm) {
    if (RefuseLock(c) || RefuseModel(c, ModelClass::kLast8086) || RefuseOutsideProtected(c)) {
        return false;
    }
    uint16_t selector = 0;
    return ReadRm<uint16_t>(c, modrm, &selector) && c.VerifySegment(selector, kWrite);
}

// The six-byte image: the limit, then the base. The 16-bit form on a 286 stores the 24-bit base
// and FFh as the sixth byte; every later model stores the whole base.
template <bool kIdt, bool k32>
bool StoreTableRegister(X86CpuBase& c, uint8_t modrm) {
    if (RefuseLock(c) || (!k32 && RefuseModel(c, ModelClass::kLast8086)) ||
        !DecodeModRm<uint32_t>(c, modrm, false) || RefuseRegisterOperand(c)) {
        return false;
    }
    const uint64_t limit = kIdt ? c.idtrLimit : c.gdtrLimit;
    uint64_t base = kIdt ? c.idtrBase : c.gdtrBase;
    if (!k32 && c.modelCode <= ModelClass::kLast286) {
        base = (base & 0xFFFFFF) | 0xFF000000u;
    }
    return c.WriteFword(c.operandSegment, c.effectiveAddress, limit | base << kImageBaseShift);
}

// LGDT and LIDT: no mode test, so they run in real mode (CPL 0); the 16-bit form takes a 24-bit
// base.
template <bool kIdt, bool k32>
bool LoadTableRegister(X86CpuBase& c, uint8_t modrm) {
    if (RefuseLock(c) || (!k32 && RefuseModel(c, ModelClass::kLast8086)) || RefuseUnprivileged(c) ||
        !DecodeModRm<uint32_t>(c, modrm, false) || RefuseRegisterOperand(c)) {
        return false;
    }
    uint8_t* image = c.operandScratch.data();
    if (!c.ReadFword(c.operandSegment, c.effectiveAddress, image)) {
        return false;
    }
    const uint16_t limit = LoadU16(image);
    const uint32_t base = LoadU32(image + 2) & (k32 ? 0xFFFFFFFFu : 0xFFFFFFu);
    if constexpr (kIdt) {
        c.SetIdtr(base, limit);
    } else {
        c.SetGdtr(base, limit);
    }
    return true;
}

// SMSW: the low word of CR0 to memory or a 16-bit register; with a 32-bit operand size a
// register takes all of CR0, as the 386 and later processors store it.
template <bool k32>
bool StoreMsw(X86CpuBase& c, uint8_t modrm) {
    if (RefuseLock(c) || !DecodeModRm<uint16_t>(c, modrm, false)) {
        return false;
    }
    if (c.memoryOperand != 0) {
        return c.WriteWord(c.operandSegment, c.effectiveAddress, static_cast<uint16_t>(c.CR0));
    }
    if constexpr (k32) {
        c.SetReg32(modrm & 7, c.CR0);
    } else {
        StoreU16(c.operandPtr, static_cast<uint16_t>(c.CR0));
    }
    return true;
}

// LMSW: the model test comes before the LOCK test.
bool LoadMsw(X86CpuBase& c, uint8_t modrm) {
    if (RefuseModel(c, ModelClass::kLast8086) || RefuseLock(c)) {
        return false;
    }
    if ((c.CR0 & Cr0::kPE) != 0 && RefuseUnprivileged(c)) {
        return false;
    }
    uint16_t value = 0;
    return ReadRm<uint16_t>(c, modrm, &value) && c.WriteMsw(value);
}

// INVLPG: the body makes the privilege test and flushes every TLB entry, not only the page's;
// the operand is decoded after it (a register operand refused), so the tests keep their order.
// A flush that a refused operand follows is harmless: no TLB entry is promised to stay.
template <typename T>
bool InvalidatePage(X86CpuBase& c, uint8_t modrm) {
    if (RefuseLock(c) || RefuseModel(c, ModelClass::kLast386) || !c.Invlpg()) {
        return false;
    }
    return DecodeModRm<T>(c, modrm, false) && !RefuseRegisterOperand(c);
}

template <bool k32>
constexpr GroupRow kDescriptorRow = {
    StoreSystemSelector<&X86CpuBase::LDTR, false>,
    StoreSystemSelector<&X86CpuBase::TR, k32>,
    LoadSystemSelector<false>,
    LoadSystemSelector<true>,
    Verify<0>,
    Verify<1>,
    nullptr,
    nullptr,
};

template <bool k32>
constexpr GroupRow kTableRow = {
    StoreTableRegister<false, k32>,
    StoreTableRegister<true, k32>,
    LoadTableRegister<false, k32>,
    LoadTableRegister<true, k32>,
    StoreMsw<k32>,
    nullptr,
    LoadMsw,
    InvalidatePage<std::conditional_t<k32, uint32_t, uint16_t>>,
};

template <const GroupRow& kRow, uint32_t kGroupBase>
void InstallSecondaryGroup(OpTables& t, uint32_t number) {
    t.secondary[number] = GroupOpcode<kRow, kGroupBase>;
    t.SetGroupRow(kGroupBase, kRow);
}

}  // namespace

void InstallGroupSystem(OpTables& t) {
    InstallSecondaryGroup<kDescriptorRow<false>, 0x68>(t, 0x00);
    InstallSecondaryGroup<kDescriptorRow<true>, 0x168>(t, 0x100);
    InstallSecondaryGroup<kTableRow<false>, 0x78>(t, 0x01);
    InstallSecondaryGroup<kTableRow<true>, 0x178>(t, 0x101);
}

}  // namespace emu::x86
