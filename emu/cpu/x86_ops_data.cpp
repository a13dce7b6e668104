// SPDX-License-Identifier: GPL-2.0-or-later
// Data movement, flag and table instructions of 84h-FDh: TEST (84h, 85h, A8h, A9h), XCHG (86h,
// 87h, 90h-97h), MOV in its register, segment, direct-offset and immediate forms (88h-8Ch, 8Eh,
// A0h-A3h, B0h-BFh, C6h, C7h), LEA (8Dh), POP r/m (8Fh), CBW/CWD (98h, 99h), PUSHF, POPF, SAHF,
// LAHF (9Ch-9Fh), LES/LDS (C4h, C5h), AAM/AAD (D4h, D5h), SALC (D6h), XLAT (D7h) and the flag
// instructions CMC, CLC, STC, CLD, STD (F5h, F8h, F9h, FCh, FDh). All but XCHG r/m,reg refuse
// LOCK before anything else, through their rows of the locked table.
#include <cstring>
#include <utility>

#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

// ---- TEST ----

template <typename T>
bool TestRmReg(X86CpuBase& c) {
    uint8_t modrm = 0;
    T operand = 0;
    if (!Fetch(c, &modrm) || !ReadRm<T>(c, modrm, &operand)) {
        return false;
    }
    const T source = LoadOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7));
    c.EFLAGS = And<T>(operand, source, c.EFLAGS).flags;
    return true;
}

template <typename T>
[[gnu::always_inline]] inline bool TestAccWith(X86CpuBase& c, T immediate) {
    c.EFLAGS = And<T>(LoadOperand<T>(RegisterPtr<T>(c, 0)), immediate, c.EFLAGS).flags;
    return true;
}
template <typename T>
bool TestAccImm(X86CpuBase& c) {
    return RunWithImmediate<T, TestAccWith<T>>(c);
}

// ---- XCHG ----

// LOCK is accepted with a memory operand; with a register operand it raises #UD once the
// operand is decoded. The register takes the old r/m value only after a successful commit.
template <typename T>
bool ExchangeRmReg(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm) || !DecodeModRm<T>(c, modrm, false)) {
        return false;
    }
    T old = 0;
    if (!ReadRmForModify<T>(c, &old)) {
        return false;
    }
    if (RefuseLockedRegister(c)) {
        return false;
    }
    uint8_t* reg = RegisterPtr<T>(c, (modrm >> 3) & 7);
    if (!CommitRm<T>(c, LoadOperand<T>(reg))) {
        return false;
    }
    StoreOperand<T>(reg, old);
    return true;
}

// 90h-97h, one handler per register; 90h (XCHG AX,AX) is NOP and changes nothing.
template <typename T, uint32_t kIndex>
bool ExchangeAccumulator(X86CpuBase& c) {
    if constexpr (kIndex != 0) {
        uint8_t* acc = FixedRegister<T, 0>(c);
        uint8_t* reg = FixedRegister<T, kIndex>(c);
        const T a = LoadOperand<T>(acc);
        StoreOperand<T>(acc, LoadOperand<T>(reg));
        StoreOperand<T>(reg, a);
    }
    return true;
}
template <uint32_t... kIndexes>
void InstallExchangeAccumulator(OpTables& t, std::integer_sequence<uint32_t, kIndexes...>) {
    ((t.dispatch[0x90 + kIndexes] = ExchangeAccumulator<uint16_t, kIndexes>), ...);
    ((t.dispatch[0x190 + kIndexes] = ExchangeAccumulator<uint32_t, kIndexes>), ...);
}

// ---- MOV ----

// The memory forms of MOV r/m,reg and MOV reg,r/m, out of line, so that the register forms
// need no stack frame, and flattened (the ModRM decoder and the access run in them).
template <typename T>
[[gnu::noinline, gnu::flatten]] bool MovToMemoryAnyAddress(X86CpuBase& c, uint8_t modrm) {
    return DecodeModRm<T>(c, modrm, false) &&
           Write<T>(c, c.operandSegment, c.effectiveAddress,
                    LoadOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7)));
}
// A store with a 16-bit address whose displacement lies in the armed code range (EIP inside it
// leaves four bytes there) decodes and writes with no call but the write's out-of-line tail, so
// without a stack frame; anything else goes to the general form.
template <typename T>
[[gnu::noinline, gnu::flatten]] bool MovToMemory(X86CpuBase& c, uint8_t modrm) {
    if (c.addressSize32 != 0 || c.EIP - c.fetchEipLow >= c.fetchEipSpan) [[unlikely]] {
        return MovToMemoryAnyAddress<T>(c, modrm);
    }
    x86mem::DecodeMemory16<sizeof(T), true, true>(c, modrm, &c.extraCycles, false);
    return Write<T>(c, c.operandSegment, c.effectiveAddress,
                    LoadOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7)));
}
// The register of MOV reg,r/m loaded from its memory operand (ReadMemoryForm).
template <typename T>
[[gnu::always_inline]] inline bool LoadRegister(X86CpuBase& c, uint8_t modrm, T value) {
    StoreOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7), value);
    return true;
}
template <typename T>
bool MovFromMemory(X86CpuBase& c, uint8_t modrm) {
    return ReadMemoryForm<T, LoadRegister<T>>(c, modrm);
}

// 88h, 89h: r/m = reg.
template <typename T>
[[gnu::always_inline]] inline bool MovRmRegForm(X86CpuBase& c, uint8_t modrm) {
    if (modrm < 0xC0) {
        return MovToMemory<T>(c, modrm);
    }
    StoreOperand<T>(RegisterPtr<T>(c, modrm & 7),
                    LoadOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7)));
    return true;
}
template <typename T>
bool MovRmReg(X86CpuBase& c) {
    return RunWithCodeByte<MovRmRegForm<T>>(c);
}

// 8Ah, 8Bh: reg = r/m.
template <typename T>
[[gnu::always_inline]] inline bool MovRegRmForm(X86CpuBase& c, uint8_t modrm) {
    if (modrm < 0xC0) {
        return MovFromMemory<T>(c, modrm);
    }
    StoreOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7),
                    LoadOperand<T>(RegisterPtr<T>(c, modrm & 7)));
    return true;
}
template <typename T>
bool MovRegRm(X86CpuBase& c) {
    return RunWithCodeByte<MovRegRmForm<T>>(c);
}

// The segment registers by class: the later ones have FS and GS, the 286 class ends at DS, and
// the 8086 class reads only the low two bits of the number (4-7 are ES, CS, SS and DS again).
enum class SegmentLoads : uint8_t { kGeneral, k286, k8086 };

// 8Ch: r/m = Sreg. Memory always takes 16 bits; a 32-bit register the selector zero-extended.
// The numbers above GS (on the 286 class, above DS) raise #UD once the operand is decoded.
template <typename T, SegmentLoads kClass = SegmentLoads::kGeneral>
bool MovRmSreg(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm) || !DecodeModRm<uint16_t>(c, modrm, false)) {
        return false;
    }
    const uint32_t reg = (modrm >> 3) & (kClass == SegmentLoads::k8086 ? 3u : 7u);
    const SegmentCache* s =
        kClass == SegmentLoads::k286 && reg > 3 ? nullptr : c.segmentByCode[reg];
    if (s == nullptr) {
        c.RaiseUd();
        return false;
    }
    if (c.memoryOperand != 0) {
        return c.WriteWord(c.operandSegment, c.effectiveAddress, s->selector);
    }
    if constexpr (sizeof(T) == 4) {
        c.SetReg32(modrm & 7, s->selector);
    } else {
        StoreU16(c.operandPtr, s->selector);
    }
    return true;
}

// 8Eh: Sreg = r/m16. CS and the numbers above GS (on the 286 class, above DS) raise #UD. A load
// of SS holds off hardware interrupts and the single-step trap until after the next instruction
// (so that the instruction that loads SP runs before any handler on the new stack); on the 8086
// class a load of any segment register does. The 8086 class loads CS too: the next instruction is
// fetched at the new CS:IP.
template <SegmentLoads kClass>
bool MovSregRm(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm) || !DecodeModRm<uint16_t>(c, modrm, true)) {
        return false;
    }
    uint32_t reg = (modrm >> 3) & 7;
    if constexpr (kClass == SegmentLoads::k8086) {
        reg &= 3;
    } else if (reg == 1 || reg > (kClass == SegmentLoads::k286 ? 3u : 5u)) {
        c.RaiseUd();
        return false;
    }
    const uint16_t selector = LoadU16(c.operandPtr);
    SegmentCache* s = c.segmentByCode[reg];
    if (s == &c.SS) {
        if (!c.LoadStackSegment(s, selector, true)) {
            return false;
        }
        c.interruptShadow = 1;
        c.traceLatch = false;
        return true;
    }
    if constexpr (kClass == SegmentLoads::k8086) {
        if (s == &c.CS) {
            if (!c.LoadSegment(s, selector)) {
                return false;
            }
            c.interruptShadow = 1;
            c.traceLatch = false;
            return true;
        }
    }
    if (!c.LoadDataSegment(s, selector, true)) {
        c.SettleSegmentNumber(s);
        return false;
    }
    if constexpr (kClass == SegmentLoads::k8086) {
        c.interruptShadow = 1;
        c.traceLatch = false;
    }
    return true;
}

// LEA: the effective address, truncated to the operand size.
template <typename T>
bool LoadEffectiveAddress(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm) || !DecodeModRm<T>(c, modrm, false)) {
        return false;
    }
    if (c.memoryOperand == 0) {
        c.RaiseUd();
        return false;
    }
    StoreOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7), static_cast<T>(c.effectiveAddress));
    return true;
}

// 8Fh: POP r/m. The operand is decoded after the pop, so an address through SP or ESP sees the
// raised stack pointer; a failed decode or store puts the stack pointer back.
template <typename T>
bool PopRm(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm)) {
        return false;
    }
    const uint32_t savedEsp = c.ESP;
    T value = 0;
    if (!Pop<T>(c, &value)) {
        return false;
    }
    if (!DecodeModRm<T>(c, modrm, false)) {
        c.ESP = savedEsp;
        return false;
    }
    if (!WriteRm<T>(c, value)) {
        c.ESP = savedEsp;
        return false;
    }
    return true;
}

// A0h-A3h: the accumulator and a direct offset in the data segment in effect.
template <typename T, bool kStore>
bool MovAccOffset(X86CpuBase& c) {
    c.memoryOperand = 1;
    uint32_t offset = 0;
    if (c.addressSize32 != 0) {
        if (!c.FetchDword(&offset)) {
            return false;
        }
    } else {
        uint16_t word = 0;
        if (!Fetch(c, &word)) {
            return false;
        }
        offset = word;
    }
    uint8_t* acc = RegisterPtr<T>(c, 0);
    if constexpr (kStore) {
        return Write<T>(c, c.dataSegmentInEffect, offset, LoadOperand<T>(acc));
    } else {
        T value = 0;
        if (!Read<T>(c, c.dataSegmentInEffect, offset, &value)) {
            return false;
        }
        StoreOperand<T>(acc, value);
        return true;
    }
}

// B0h-B7h (byte registers), B8h-BFh (word or doubleword registers).
template <typename T, uint32_t kIndex>
[[gnu::always_inline]] inline bool MovRegWith(X86CpuBase& c, T immediate) {
    StoreOperand<T>(FixedRegister<T, kIndex>(c), immediate);
    return true;
}
template <typename T, uint32_t kIndex>
bool MovRegImm(X86CpuBase& c) {
    return RunWithImmediate<T, MovRegWith<T, kIndex>>(c);
}

template <uint32_t... kIndexes>
void InstallMovRegImm(OpTables& t, std::integer_sequence<uint32_t, kIndexes...>) {
    (t.SetBoth(static_cast<uint8_t>(0xB0 + kIndexes), MovRegImm<uint8_t, kIndexes>), ...);
    ((t.dispatch[0xB8 + kIndexes] = MovRegImm<uint16_t, kIndexes>), ...);
    ((t.dispatch[0x1B8 + kIndexes] = MovRegImm<uint32_t, kIndexes>), ...);
}

// C6h, C7h: the displacement precedes the immediate. ModRM.reg is not examined.
template <typename T>
bool MovRmImm(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm) || !DecodeModRm<T>(c, modrm, false)) {
        return false;
    }
    T immediate = 0;
    if (!Fetch<T>(c, &immediate)) {
        return false;
    }
    return WriteRm<T>(c, immediate);
}

// C4h LES, C5h LDS: offset then selector from memory; the register is written only after the
// segment load succeeded.
template <typename T>
bool LoadFarPointer(X86CpuBase& c) {
    uint8_t modrm = 0;
    T offset = 0;
    uint16_t selector = 0;
    if (!ReadFarPointer<T>(c, &modrm, &offset, &selector)) {
        return false;
    }
    SegmentCache* s = c.opcode == 0xC4 ? &c.ES : &c.DS;
    if (!c.LoadDataSegment(s, selector, true)) {
        c.SettleSegmentNumber(s);
        return false;
    }
    StoreOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7), offset);
    return true;
}

// ---- Conversions ----

bool ConvertByteToWord(X86CpuBase& c) {
    X86CpuBase::SetLow16(c.EAX, static_cast<uint16_t>(static_cast<int8_t>(c.AL())));
    return true;
}

bool ConvertWordToDword(X86CpuBase& c) {
    c.EAX = static_cast<uint32_t>(static_cast<int16_t>(c.AX()));
    return true;
}

bool ConvertWordToDoubleWord(X86CpuBase& c) {
    X86CpuBase::SetLow16(c.EDX, (c.AX() & 0x8000) != 0 ? 0xFFFF : 0);
    return true;
}

bool ConvertDwordToQword(X86CpuBase& c) {
    c.EDX = (c.EAX & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0;
    return true;
}

// ---- Flags ----

bool PushFlags(X86CpuBase& c) {
    if (c.operatingMode == kModeVirtual86 && (c.EFLAGS & Flag::kIOPL) != Flag::kIOPL) {
        c.RaiseGp0();
        return false;
    }
    if (c.operandSize32 != 0) {
        return Push<uint32_t>(c, c.EFLAGS & 0x00FCFFFFu);
    }
    return Push<uint16_t>(c, static_cast<uint16_t>(c.EFLAGS));
}

constexpr uint32_t kVif = 0x80000;
constexpr uint32_t kVip = 0x100000;

// The writable-flags merge of POPF, SAHF and IRET, then the alignment-check state.
void ApplyFlags(X86CpuBase& c, uint32_t image) {
    const uint32_t mask = static_cast<uint32_t>(c.flagsMask);
    c.EFLAGS = (image & mask) | (c.EFLAGS & ~mask);
    c.RecomputeAlignmentCheck();
}

// POPF. On the 8086 class, TF is writable: the next instruction ends with the single-step trap.
bool PopFlags(X86CpuBase& c) {
    const bool virtual86 = c.cpl != 0 && c.operatingMode == kModeVirtual86;
    const bool outer = c.cpl != 0 && c.operatingMode == kModeProtected;
    if (virtual86 && (c.EFLAGS & Flag::kIOPL) != Flag::kIOPL) {
        c.RaiseGp0();
        return false;
    }
    const uint32_t old = c.EFLAGS;
    uint32_t image = 0;
    uint32_t keep = 0;
    if (c.operandSize32 != 0) {
        if (!Pop<uint32_t>(c, &image)) {
            return false;
        }
        keep = Flag::kRF | Flag::kVM;
        if (virtual86) {
            keep |= Flag::kIOPL | kVif | kVip;
        } else {
            image &= ~(kVif | kVip);
        }
    } else {
        uint16_t word = 0;
        if (!Pop<uint16_t>(c, &word)) {
            return false;
        }
        image = (old & 0xFFFF0000u) | word;
    }
    if (outer || virtual86) {
        keep |= Flag::kIOPL;
        if (outer && ((old & Flag::kIOPL) >> 12) < c.cpl) {
            keep |= Flag::kIF;
        }
    }
    image = (image & ~keep) | (old & keep);
    ApplyFlags(c, image);
    return true;
}

bool StoreAhIntoFlags(X86CpuBase& c) {
    ApplyFlags(c, (c.EFLAGS & ~0xFFu) | c.AH());
    return true;
}

bool LoadAhFromFlags(X86CpuBase& c) {
    X86CpuBase::SetHigh8(c.EAX, static_cast<uint8_t>(c.EFLAGS));
    return true;
}

// CMC, CLC, STC, CLD, STD: the flag cleared by kClear, then set by kSet, then toggled by kToggle.
template <uint32_t kClear, uint32_t kSet, uint32_t kToggle>
bool ChangeFlag(X86CpuBase& c) {
    c.EFLAGS = ((c.EFLAGS & ~kClear) | kSet) ^ kToggle;
    return true;
}

// ---- ASCII adjust, SALC, XLAT ----

// SF, ZF and PF from AL; CF, AF and OF cleared.
void AsciiAdjustFlags(X86CpuBase& c) {
    constexpr uint32_t kChanged =
        Flag::kCF | Flag::kPF | Flag::kAF | Flag::kZF | Flag::kSF | Flag::kOF;
    c.EFLAGS = (c.EFLAGS & ~kChanged) | SignZeroParity<uint8_t>(c.AL());
}

// AAM; on the 8086 class (kTrap) a base of 0 raises #DE as a trap after the instruction, with
// the flags of the silicon's failed division step (0 - 0: ZF and PF set, the others clear).
template <bool kTrap>
bool AsciiAdjustMultiply(X86CpuBase& c) {
    uint8_t base = 0;
    if (!Fetch(c, &base)) {
        return false;
    }
    if (base == 0) {
        if constexpr (kTrap) {
            c.RaiseDeTrap();
            if (!c.IsExceptionPending()) {
                return false;
            }
            c.EFLAGS = Sub<uint8_t>(0, 0, c.EFLAGS).flags;
            return true;
        }
        c.RaiseDe();
        return false;
    }
    const uint8_t al = c.AL();
    X86CpuBase::SetLow16(c.EAX, static_cast<uint16_t>(((al / base) << 8) | (al % base)));
    AsciiAdjustFlags(c);
    return true;
}

bool AsciiAdjustDivide(X86CpuBase& c) {
    uint8_t base = 0;
    if (!Fetch(c, &base)) {
        return false;
    }
    X86CpuBase::SetLow16(c.EAX, static_cast<uint8_t>(c.AH() * base + c.AL()));
    AsciiAdjustFlags(c);
    return true;
}

// SALC: undocumented; #UD with a 32-bit operand size, a no-op on the P5 and P6 classes.
bool SetAlFromCarry(X86CpuBase& c) {
    if (c.operandSize32 != 0) {
        c.RaiseUd();
        return false;
    }
    if (c.modelCode <= ModelClass::kLast486) {
        X86CpuBase::SetLow8(c.EAX, (c.EFLAGS & Flag::kCF) != 0 ? 0xFF : 0x00);
    }
    return true;
}

bool TranslateByte(X86CpuBase& c) {
    c.effectiveAddress = c.addressSize32 != 0 ? c.EBX + c.AL() : (c.BX() + c.AL()) & 0xFFFFu;
    uint8_t value = 0;
    if (!c.ReadByte(c.dataSegmentInEffect, c.effectiveAddress, &value)) {
        return false;
    }
    X86CpuBase::SetLow8(c.EAX, value);
    return true;
}

}  // namespace

void InstallDataOps(OpTables& t) {
    t.SetBoth(0x84, TestRmReg<uint8_t>);
    t.dispatch[0x85] = TestRmReg<uint16_t>;
    t.dispatch[0x185] = TestRmReg<uint32_t>;
    t.SetBoth(0x86, ExchangeRmReg<uint8_t>);
    t.dispatch[0x87] = ExchangeRmReg<uint16_t>;
    t.dispatch[0x187] = ExchangeRmReg<uint32_t>;
    t.SetBoth(0x88, MovRmReg<uint8_t>);
    t.dispatch[0x89] = MovRmReg<uint16_t>;
    t.dispatch[0x189] = MovRmReg<uint32_t>;
    t.SetBoth(0x8A, MovRegRm<uint8_t>);
    t.dispatch[0x8B] = MovRegRm<uint16_t>;
    t.dispatch[0x18B] = MovRegRm<uint32_t>;
    t.dispatch[0x8C] = MovRmSreg<uint16_t>;
    t.dispatch[0x18C] = MovRmSreg<uint32_t>;
    t.dispatch[0x8D] = LoadEffectiveAddress<uint16_t>;
    t.dispatch[0x18D] = LoadEffectiveAddress<uint32_t>;
    t.SetBoth(0x8E, MovSregRm<SegmentLoads::kGeneral>);
    t.dispatch[0x8F] = PopRm<uint16_t>;
    t.dispatch[0x18F] = PopRm<uint32_t>;
    InstallExchangeAccumulator(t, std::make_integer_sequence<uint32_t, 8>());
    t.dispatch[0x98] = ConvertByteToWord;
    t.dispatch[0x198] = ConvertWordToDword;
    t.dispatch[0x99] = ConvertWordToDoubleWord;
    t.dispatch[0x199] = ConvertDwordToQword;
    t.SetBoth(0x9C, PushFlags);
    t.SetBoth(0x9D, PopFlags);
    t.SetBoth(0x9E, StoreAhIntoFlags);
    t.SetBoth(0x9F, LoadAhFromFlags);
    t.SetBoth(0xA0, MovAccOffset<uint8_t, false>);
    t.dispatch[0xA1] = MovAccOffset<uint16_t, false>;
    t.dispatch[0x1A1] = MovAccOffset<uint32_t, false>;
    t.SetBoth(0xA2, MovAccOffset<uint8_t, true>);
    t.dispatch[0xA3] = MovAccOffset<uint16_t, true>;
    t.dispatch[0x1A3] = MovAccOffset<uint32_t, true>;
    t.SetBoth(0xA8, TestAccImm<uint8_t>);
    t.dispatch[0xA9] = TestAccImm<uint16_t>;
    t.dispatch[0x1A9] = TestAccImm<uint32_t>;
    InstallMovRegImm(t, std::make_integer_sequence<uint32_t, 8>());
    t.dispatch[0xC4] = LoadFarPointer<uint16_t>;
    t.dispatch[0x1C4] = LoadFarPointer<uint32_t>;
    t.dispatch[0xC5] = LoadFarPointer<uint16_t>;
    t.dispatch[0x1C5] = LoadFarPointer<uint32_t>;
    t.SetBoth(0xC6, MovRmImm<uint8_t>);
    t.dispatch[0xC7] = MovRmImm<uint16_t>;
    t.dispatch[0x1C7] = MovRmImm<uint32_t>;
    t.SetBoth(0xD4, AsciiAdjustMultiply<false>);
    t.SetBoth(0xD5, AsciiAdjustDivide);
    t.SetBoth(0xD6, SetAlFromCarry);
    t.SetBoth(0xD7, TranslateByte);
    t.SetBoth(0xF5, ChangeFlag<0, 0, Flag::kCF>);
    t.SetBoth(0xF8, ChangeFlag<Flag::kCF, 0, 0>);
    t.SetBoth(0xF9, ChangeFlag<0, Flag::kCF, 0>);
    t.SetBoth(0xFC, ChangeFlag<Flag::kDF, 0, 0>);
    t.SetBoth(0xFD, ChangeFlag<0, Flag::kDF, 0>);
    // Every opcode here but XCHG r/m,reg (86h, 87h) refuses LOCK before anything else.
    for (const uint8_t op : {0x84, 0x85, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x98, 0x99,
                             0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA8, 0xA9, 0xC4, 0xC5,
                             0xC6, 0xC7, 0xD4, 0xD5, 0xD6, 0xD7, 0xF5, 0xF8, 0xF9, 0xFC, 0xFD}) {
        t.RefuseLockBoth(op);
    }
    for (uint8_t op = 0; op < 8; ++op) {
        t.RefuseLockBoth(0x90 + op);  // XCHG AX,reg (90h: NOP)
        t.RefuseLockBoth(0xB0 + op);  // MOV reg8,imm8
        t.RefuseLockBoth(0xB8 + op);  // MOV reg,imm
    }
}

void InstallDataOps8086(OpTables& t) {
    t.dispatch[0x8C] = MovRmSreg<uint16_t, SegmentLoads::k8086>;
    t.dispatch[0x8E] = MovSregRm<SegmentLoads::k8086>;
    t.dispatch[0xD4] = AsciiAdjustMultiply<true>;
}

void InstallDataOps286(OpTables& t) {
    t.dispatch[0x8C] = MovRmSreg<uint16_t, SegmentLoads::k286>;
    t.dispatch[0x18C] = MovRmSreg<uint32_t, SegmentLoads::k286>;
    t.SetBoth(0x8E, MovSregRm<SegmentLoads::k286>);
}

}  // namespace emu::x86
