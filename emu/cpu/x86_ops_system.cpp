// SPDX-License-Identifier: GPL-2.0-or-later
// The system instructions of the two-byte map: LAR and LSL (0F 02h, 03h), CLTS (06h), INVD and
// WBINVD (08h, 09h), the multi-byte NOP (1Fh), the moves to and from the control, debug and
// test registers (20h-24h, 26h), and the model-specific ones: WRMSR, RDTSC, RDMSR, SYSENTER,
// SYSEXIT (30h-32h, 34h, 35h) and CPUID (A2h). Each entry makes its tests in the processor's order: LOCK, the
// model class, the mode, then the privilege level, all before the ModRM byte is fetched (the
// NOP alone decodes first). No cache is modelled, so INVD and WBINVD only check; MOV to and from
// TR6 and TR7 completes without moving a value (the two registers only travel with the saved
// state).
#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

// LAR and LSL: the selector from r/m16, the result into the 16- or 32-bit register ModRM.reg,
// which keeps its value when the descriptor is not valid or visible (ZF clear).
template <typename T, bool kLimit>
bool LoadDescriptorField(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return false;
    }
    if (c.operatingMode != kModeProtected) {
        c.RaiseUd();
        return false;
    }
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm) || !DecodeModRm<uint16_t>(c, modrm, true)) {
        return false;
    }
    const uint16_t selector = LoadU16(c.operandPtr);
    uint8_t* target = RegisterPtr<T>(c, (modrm >> 3) & 7);
    uint32_t value = LoadOperand<T>(target);
    const bool done =
        kLimit ? c.LoadSegmentLimit(selector, &value) : c.LoadAccessRights(selector, &value);
    if (!done) {
        return false;
    }
    StoreOperand<T>(target, static_cast<T>(value));
    return true;
}

bool ClearTaskSwitched(X86CpuBase& c) {
    if (RefuseLock(c) || RefuseUnprivileged(c)) {
        return false;
    }
    return c.Clts();
}

// INVD and WBINVD.
bool InvalidateCaches(X86CpuBase& c) {
    return !RefuseLock(c) && !RefuseModel(c, ModelClass::kLast386) && c.Invd();
}

// 0F 1Fh: the operand's address is computed (a displacement fetched, its cost charged) but
// nothing is read, so an address beyond the limit does not fault.
template <typename T>
bool NopRm(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm) || !DecodeModRm<T>(c, modrm, false)) {
        return false;
    }
    return !RefuseLock(c);
}

// The common tests of the CRn and DRn moves, then the ModRM byte; its mod field is ignored,
// the general register is always ModRM.rm.
inline bool SystemMoveModRm(X86CpuBase& c, uint8_t* modrm) {
    if (RefuseLock(c) || RefuseModel(c, ModelClass::kLast286) || RefuseUnprivileged(c)) {
        return false;
    }
    return Fetch(c, modrm);
}

// MOV r32, CRn (kDebug false) or DRn: CR5-CR7 do not exist.
template <bool kDebug>
bool MoveFromSystemRegister(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!SystemMoveModRm(c, &modrm)) {
        return false;
    }
    const uint32_t* source = (kDebug ? c.debugRegisters : c.controlRegisters)[(modrm >> 3) & 7];
    if (source == nullptr) {
        c.RaiseUd();
        return false;
    }
    c.SetReg32(modrm & 7, *source);
    return true;
}

bool MoveToControlRegister(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!SystemMoveModRm(c, &modrm)) {
        return false;
    }
    const uint32_t value = c.Reg32(modrm & 7);
    switch ((modrm >> 3) & 7) {
        case 0:
            return c.WriteCr0(value);
        case 1:
            return c.WriteCr1(value);
        case 2:
            return c.WriteCr2(value);
        case 3:
            return c.WriteCr3(value, true);
        case 4:
            return c.WriteCr4(value);
        default:
            c.RaiseUd();
            return false;
    }
}

// DR0-DR7 are plain storage (DR4 and DR5 registers of their own); no debug trap uses them.
bool MoveToDebugRegister(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!SystemMoveModRm(c, &modrm)) {
        return false;
    }
    *c.debugRegisters[(modrm >> 3) & 7] = c.Reg32(modrm & 7);
    return true;
}

bool MoveTestRegister(X86CpuBase& c) {
    if (RefuseLock(c) || RefuseModel(c, ModelClass::kLastP5) || RefuseUnprivileged(c)) {
        return false;
    }
    uint8_t modrm = 0;
    return Fetch(c, &modrm);
}

// ---- The model-specific instructions (their bodies in x86_model_registers.cpp) ----

// CPUID and RDTSC from the P5 class.
bool CpuIdentification(X86CpuBase& c) {
    return !RefuseLock(c) && !RefuseModel(c, ModelClass::kLast486) && c.Cpuid();
}
bool ReadTimeStamp(X86CpuBase& c) {
    return !RefuseLock(c) && !RefuseModel(c, ModelClass::kLast486) && c.Rdtsc(true);
}

// RDMSR and WRMSR on the P6 class, at CPL 0.
template <bool kWrite>
bool ModelSpecificRegister(X86CpuBase& c) {
    if (RefuseModel(c, ModelClass::kLastP5) || RefuseLock(c) || RefuseUnprivileged(c)) {
        return false;
    }
    return kWrite ? c.Wrmsr() : c.Rdmsr();
}

// SYSENTER and SYSEXIT on the P6 class; they test the mode and privilege themselves.
template <bool kExit>
bool FastSystemCall(X86CpuBase& c) {
    if (RefuseModel(c, ModelClass::kLastP5) || RefuseLock(c)) {
        return false;
    }
    return kExit ? c.Sysexit() : c.Sysenter();
}

}  // namespace

void InstallSystemOps(OpTables& t) {
    t.secondary[0x02] = LoadDescriptorField<uint16_t, false>;
    t.secondary[0x102] = LoadDescriptorField<uint32_t, false>;
    t.secondary[0x03] = LoadDescriptorField<uint16_t, true>;
    t.secondary[0x103] = LoadDescriptorField<uint32_t, true>;
    t.SetSecondaryBoth(0x06, ClearTaskSwitched);
    t.SetSecondaryBoth(0x08, InvalidateCaches);
    t.SetSecondaryBoth(0x09, InvalidateCaches);
    t.secondary[0x1F] = NopRm<uint16_t>;
    t.secondary[0x11F] = NopRm<uint32_t>;
    t.SetSecondaryBoth(0x20, MoveFromSystemRegister<false>);
    t.SetSecondaryBoth(0x21, MoveFromSystemRegister<true>);
    t.SetSecondaryBoth(0x22, MoveToControlRegister);
    t.SetSecondaryBoth(0x23, MoveToDebugRegister);
    t.SetSecondaryBoth(0x24, MoveTestRegister);
    t.SetSecondaryBoth(0x26, MoveTestRegister);
    t.SetSecondaryBoth(0x30, ModelSpecificRegister<true>);
    t.SetSecondaryBoth(0x31, ReadTimeStamp);
    t.SetSecondaryBoth(0x32, ModelSpecificRegister<false>);
    t.SetSecondaryBoth(0x34, FastSystemCall<false>);
    t.SetSecondaryBoth(0x35, FastSystemCall<true>);
    t.SetSecondaryBoth(0xA2, CpuIdentification);
}

}  // namespace emu::x86
