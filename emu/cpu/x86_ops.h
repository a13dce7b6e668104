// SPDX-License-Identifier: GPL-2.0-or-later
// The interpreter's handler tables and the helpers that the instruction families share.
//
// Every one-byte opcode has one handler per operand size in a 512-entry dispatch table (entry
// dispatchBase + opcode), every two-byte opcode 0F xx one in a 464-entry table of its own (entry
// dispatchBase + xx; the numbers from 1D0h on, second bytes D0h-FFh with a 32-bit operand size,
// are undefined); every group case (group base + ModRM.reg, 100h added for 32-bit
// operands) one entry in a 448-entry group table, which lists the cases that the handler of the
// group opcode reaches through ModRM.reg (GroupOpcode below). A handler answers true when its
// instruction completed (the execute loop then charges cycleTable[opcode * 2 + memoryOperand] +
// extraCycles) and false when it failed (a fault was raised, a device abandoned an access):
// nothing is charged and the loop delivers what is pending. Every handler finds memoryOperand 0,
// as the loop leaves it; the register forms rely on it and leave it so.
//
// The tables start with every entry refusing its opcode with #UD ("Unbuilt ... opcode"; the
// two-byte table "Invalid Opcode" where the opcode is undefined on every model); each family file
// then installs its own rows. The families and their files:
//
//   x86_ops_arithmetic.cpp  00h-05h, 08h-0Dh, 10h-15h, 18h-1Dh, 20h-25h, 28h-2Dh, 30h-35h,
//                           38h-3Dh (ALU forms), 40h-4Fh (INC/DEC reg)
//   x86_ops_stack.cpp       06h, 07h, 0Eh, 16h, 17h, 1Eh, 1Fh (segment push/pop; on the 8086
//                           class also 0Fh, POP CS), 50h-5Fh, 60h, 61h (PUSHA/POPA), 68h, 6Ah
//                           (PUSH imm)
//   x86_ops_bcd.cpp         27h DAA, 2Fh DAS, 37h AAA, 3Fh AAS
//   x86_ops_186.cpp         62h BOUND, 63h ARPL, 69h/6Bh IMUL imm, 6Ch-6Fh INS/OUTS
//   x86_ops_control.cpp     70h-7Fh Jcc (on the 8086 class also 60h-6Fh)
//   x86_ops_transfers.cpp   9Ah, C2h, C3h, C8h-CBh, E0h-E3h, E8h-EBh (near and far CALL, JMP,
//                           RET, the loops, ENTER, LEAVE; on the 8086 class C0h, C1h, C8h
//                           and C9h are near and far RETs)
//   x86_ops_data.cpp        84h-8Fh, 90h-99h, 9Ch-9Fh, A0h-A3h, A8h, A9h, B0h-BFh, C4h-C7h,
//                           D4h-D7h, F5h, F8h, F9h, FCh, FDh
//   x86_ops_interrupts.cpp  CCh-CFh, F1h, F4h, E4h-E7h, ECh-EFh, FAh, FBh
//   x86_ops_fpu.cpp         9Bh, D8h-DFh (the x87 executor)
//   x86_ops_strings.cpp     A4h-A7h, AAh-AFh (MOVS, CMPS, STOS, LODS, SCAS and their REP
//                           forms; the element steps and REP loops are in x86_strings.cpp)
//   x86_execute.cpp         the prefixes 26h, 2Eh, 36h, 3Eh, 64h-67h, F0h, F2h, F3h
//   x86_secondary.cpp       0Fh: the two-byte frame (second byte, model gate, dispatch, charge)
//   x86_ops_system.cpp      0F 02h LAR, 03h LSL, 06h CLTS, 08h INVD, 09h WBINVD, 1Fh NOP,
//                           20h-23h MOV to and from CRn and DRn, 24h and 26h MOV TRn, 30h WRMSR,
//                           31h RDTSC, 32h RDMSR, 34h SYSENTER, 35h SYSEXIT, A2h CPUID
//   x86_secondary_moves.cpp 0F 40h-4Fh CMOVcc, 80h-8Fh Jcc, 90h-9Fh SETcc, A0h, A1h, A8h, A9h
//                           (PUSH and POP FS and GS), B2h, B4h, B5h (LSS, LFS, LGS), B6h, B7h,
//                           BEh, BFh (MOVZX, MOVSX), C8h-CFh BSWAP
//   x86_secondary_bits.cpp  0F A3h, ABh, B3h, BBh (BT, BTS, BTR, BTC by register), BAh and its
//                           group entries
//   x86_secondary_arith.cpp 0F A4h, A5h, ACh, ADh (SHLD, SHRD), AFh IMUL, B0h, B1h CMPXCHG,
//                           BCh BSF, BDh BSR, C0h, C1h XADD, C7h CMPXCHG8B
//   x86_group_arithmetic.cpp  80h-83h and their group entries
//   x86_group_shifts.cpp      C0h, C1h, D0h-D3h and their group entries
//   x86_group_muldiv.cpp      F6h, F7h and their group entries
//   x86_group_incdec.cpp      FEh, FFh and their group entries
//   x86_group_system.cpp      0F 00h, 0F 01h and their group entries
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "emu/cpu/x86_cpu.h"
#include "emu/cpu/x86_flags.h"

namespace emu::x86 {

using OpHandler = bool (*)(X86CpuBase& c);
// A group entry: the ModRM byte already fetched; the entry fetches its own immediate.
using GroupEntry = bool (*)(X86CpuBase& c, uint8_t modrm);
// The eight cases of a group opcode by ModRM.reg; a null case is undefined (#UD).
using GroupRow = std::array<GroupEntry, 8>;

// #UD for an opcode that refuses LOCK before anything else (its entry in lockedDispatch).
bool RefuseLockedOpcode(X86CpuBase& c);

struct OpTables {
    static constexpr uint32_t kDispatchEntries = 512;
    static constexpr uint32_t kSecondaryEntries = 0x1D0;
    static constexpr uint32_t kGroupCases = 0x1C0;
    std::array<OpHandler, kDispatchEntries> dispatch{};
    // The two-byte opcodes after 0Fh; every entry tests LOCK and its model class itself.
    std::array<OpHandler, kSecondaryEntries> secondary{};
    // The entries that the prefix handler runs after LOCK (lockPrefix is never set when an entry
    // of dispatch runs from the loop). RefuseLockedOpcode where the opcode refuses LOCK before
    // anything else: its handler in dispatch then tests no lockPrefix. Entries left null by the
    // installers take the handler of dispatch, which tests lockPrefix itself.
    std::array<OpHandler, kDispatchEntries> lockedDispatch{};
    // A null entry is an undefined case (#UD).
    std::array<GroupEntry, kGroupCases> group{};

    // Both operand-size entries of an opcode.
    void SetBoth(uint8_t op, OpHandler handler) {
        dispatch[op] = handler;
        dispatch[0x100 + op] = handler;
    }
    // Both operand-size entries of an opcode refuse LOCK at once.
    void RefuseLockBoth(uint8_t op) {
        lockedDispatch[op] = RefuseLockedOpcode;
        lockedDispatch[0x100 + op] = RefuseLockedOpcode;
    }
    // Both operand-size entries of a two-byte opcode.
    void SetSecondaryBoth(uint8_t op, OpHandler handler) {
        secondary[op] = handler;
        if (0x100u + op < kSecondaryEntries) {
            secondary[0x100u + op] = handler;
        }
    }
    void SetGroupRow(uint32_t groupBase, const GroupRow& row) {
        for (uint32_t reg = 0; reg < 8; ++reg) {
            group[groupBase + reg] = row[reg];
        }
    }
};

// Built once per processor class, before main (nothing runs the interpreter from a static
// initialiser). The families install the rows of the 386 class and later (opTables); the tables
// of the 286 class and of the 8086 class are the same rows with those of the class's own
// behaviour put over them (the Install...286 and Install...8086 functions below), so that no
// handler of a straight path asks for the model. The processor takes the tables of its model
// with its decode state (X86CpuBase::opTables).
extern const OpTables opTables;
extern const OpTables opTables286;
extern const OpTables opTables8086;
inline const OpTables& Tables() {
    return opTables;
}
inline const OpTables& TablesFor(uint32_t modelCode) {
    if (modelCode <= ModelClass::kLast8086) {
        return opTables8086;
    }
    return modelCode <= ModelClass::kLast286 ? opTables286 : opTables;
}

// The default row: #UD with a reason naming the opcode as not built.
bool UnbuiltOpcode(X86CpuBase& c);
// An opcode undefined on every model: #UD.
bool UndefinedOpcode(X86CpuBase& c);

// ---- Install functions of the families (see above) ----
void InstallPrefixes(OpTables& t);
void InstallArithmeticOps(OpTables& t);
void InstallStackOps(OpTables& t);
void InstallBcdOps(OpTables& t);
void Install186Ops(OpTables& t);
void InstallControlOps(OpTables& t);
void InstallGroupArithmetic(OpTables& t);
void InstallGroupShifts(OpTables& t);
void InstallDataOps(OpTables& t);
void InstallTransferOps(OpTables& t);
void InstallInterruptOps(OpTables& t);
void InstallFpuOps(OpTables& t);
void InstallGroupMulDiv(OpTables& t);
void InstallGroupIncDec(OpTables& t);
void InstallStringOps(OpTables& t);
void InstallSecondary(OpTables& t);
void InstallSystemOps(OpTables& t);
void InstallGroupSystem(OpTables& t);
void InstallSecondaryMoves(OpTables& t);
void InstallSecondaryBits(OpTables& t);
void InstallSecondaryArithmetic(OpTables& t);
// The rows where the 8086 class (the silicon of the I8088 and I8086) differs.
void InstallStackOps8086(OpTables& t);
void InstallBcdOps8086(OpTables& t);
void InstallControlOps8086(OpTables& t);
void InstallTransferOps8086(OpTables& t);
void InstallGroupShifts8086(OpTables& t);
void InstallDataOps8086(OpTables& t);
void InstallGroupMulDiv8086(OpTables& t);
void InstallGroupIncDec8086(OpTables& t);
// The rows where the 286 class differs.
void InstallDataOps286(OpTables& t);

// ---- Shared helpers ----

// An opcode that the 8086 class runs as another one, kAlias (the silicon decodes only some bits
// of it; it has no invalid opcode): kHandler, the handler of kAlias, charged the row of kAlias,
// as the loop charges the row of kOpcode (0 in the 8086-class tables).
template <uint8_t kOpcode, uint8_t kAlias, OpHandler kHandler>
bool RunAsAlias(X86CpuBase& c) {
    if (!kHandler(c)) {
        return false;
    }
    const uint32_t column = c.memoryOperand;
    c.extraCycles += int32_t{c.cycleTable[kAlias * 2u + column]} -
                     int32_t{c.cycleTable[kOpcode * 2u + column]};
    return true;
}

// A trace or break switch, read once: the GUI thread may write it while the processor runs.
inline bool SwitchOn(const uint8_t& value) {
    return __atomic_load_n(&value, __ATOMIC_RELAXED) != 0;
}

// #UD when the instruction carries LOCK; true when it did (the handler then fails).
inline bool RefuseLock(X86CpuBase& c) {
    if (c.lockPrefix) {
        c.RaiseUd();
        return true;
    }
    return false;
}

// #UD for LOCK with a register operand, once decoded (LOCK goes with a memory operand only); true
// when raised.
inline bool RefuseLockedRegister(X86CpuBase& c) {
    if (c.lockPrefix && c.memoryOperand == 0) {
        c.RaiseUd();
        return true;
    }
    return false;
}

// #UD for LOCK, then for an opcode the 8086 class does not have; true when raised.
inline bool RefuseLockOr8086(X86CpuBase& c) {
    if (RefuseLock(c)) {
        return true;
    }
    if (c.Is8086Class()) {
        c.RaiseUd();
        return true;
    }
    return false;
}

// #UD for a model code at or below last, the last class without the opcode; true when raised.
inline bool RefuseModel(X86CpuBase& c, uint32_t last) {
    if (c.modelCode <= last) {
        c.RaiseUd();
        return true;
    }
    return false;
}

// #GP(0) unless CPL is 0 (virtual-8086 mode runs at CPL 3); true when raised.
inline bool RefuseUnprivileged(X86CpuBase& c) {
    if (c.cpl != 0) {
        c.RaiseGp0();
        return true;
    }
    return false;
}

inline void StoreFlags(X86CpuBase& c, uint32_t keep, uint32_t flags) {
    c.EFLAGS = (c.EFLAGS & (0xFFFF0000u | keep)) | flags;
}

// ModRM decoding by operand width (uint8_t, uint16_t, uint32_t) and the address size.
template <typename T>
inline uint8_t* RegisterPtr(X86CpuBase& c, uint32_t index);

// The register form (mod 3) is decoded here; the memory forms by the decoders of the memory path.
template <typename T>
inline bool DecodeModRm(X86CpuBase& c, uint8_t modrm, bool read) {
    if (modrm >= 0xC0) {
        c.memoryOperand = 0;
        c.operandPtr = RegisterPtr<T>(c, modrm & 7);
        return true;
    }
    if (c.addressSize32 == 0) [[likely]] {
        return x86mem::DecodeMemory16<sizeof(T), true>(c, modrm, &c.extraCycles, read);
    }
    return x86mem::DecodeMemory32(c, modrm, read, sizeof(T));
}

// The operand of a read-only r/m form: a register read straight (memoryOperand stays 0, as every
// handler finds it), memory through the decoder, which reads it.
template <typename T>
inline bool ReadRm(X86CpuBase& c, uint8_t modrm, T* out);

// An operand behind a byte pointer (a register's bytes or operandScratch).
template <typename T>
inline T LoadOperand(const uint8_t* p) {
    if constexpr (sizeof(T) == 1) {
        return *p;
    } else if constexpr (sizeof(T) == 2) {
        return LoadU16(p);
    } else {
        return LoadU32(p);
    }
}
template <typename T>
inline void StoreOperand(uint8_t* p, T value) {
    if constexpr (sizeof(T) == 1) {
        *p = value;
    } else if constexpr (sizeof(T) == 2) {
        StoreU16(p, value);
    } else {
        StoreU32(p, value);
    }
}

// The register of an encoding index known at compile time (the low three bits of a one-byte
// opcode such as INC reg or PUSH reg): its bytes found straight, without the pointer tables.
// Indexes 4-7 of the byte registers are AH, CH, DH and BH, the second byte of the first four.
template <uint32_t kIndex>
inline uint32_t& RegisterByIndex(X86CpuBase& c) {
    static_assert(kIndex < 8);
    if constexpr (kIndex == 0) {
        return c.EAX;
    } else if constexpr (kIndex == 1) {
        return c.ECX;
    } else if constexpr (kIndex == 2) {
        return c.EDX;
    } else if constexpr (kIndex == 3) {
        return c.EBX;
    } else if constexpr (kIndex == 4) {
        return c.ESP;
    } else if constexpr (kIndex == 5) {
        return c.EBP;
    } else if constexpr (kIndex == 6) {
        return c.ESI;
    } else {
        return c.EDI;
    }
}
template <typename T, uint32_t kIndex>
inline uint8_t* FixedRegister(X86CpuBase& c) {
    if constexpr (sizeof(T) == 1) {
        return reinterpret_cast<uint8_t*>(&RegisterByIndex<kIndex & 3>(c)) + (kIndex >> 2);
    } else {
        return reinterpret_cast<uint8_t*>(&RegisterByIndex<kIndex>(c));
    }
}

// The register of encoding index by operand width.
template <typename T>
inline uint8_t* RegisterPtr(X86CpuBase& c, uint32_t index) {
    if constexpr (sizeof(T) == 1) {
        return c.reg8[index];
    } else if constexpr (sizeof(T) == 2) {
        return c.reg16[index];
    } else {
        return c.reg32[index];
    }
}

// The fetch of a byte or word outside the armed code range: the value, or -1 when it failed.
template <typename T>
int32_t FetchValueOutsideRange(X86CpuBase& c);
extern template int32_t FetchValueOutsideRange<uint8_t>(X86CpuBase& c);
extern template int32_t FetchValueOutsideRange<uint16_t>(X86CpuBase& c);

// The next code byte or word as a value, or -1 when its fetch failed (a fault is then pending).
// The armed code range is read in line, as the execute loop reads the opcode (a hit leaves four
// bytes inside the page, the limit and the offset wrap); anything else is fetched out of line.
// Unlike Fetch, no local's address escapes on the straight path: the value stays in a register,
// and a handler whose last step is a call can end in a jump there.
template <typename T>
inline int32_t FetchValue(X86CpuBase& c) {
    static_assert(sizeof(T) <= 2);
    const uint32_t eip = c.EIP;
    if (eip - c.fetchEipLow < c.fetchEipSpan) [[likely]] {
        c.EIP = eip + sizeof(T);
        T value;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(c.fetchHostBase + eip), sizeof(T));
        return value;
    }
    return FetchValueOutsideRange<T>(c);
}

// A handler's step that takes the next code byte or word (a ModRM byte, a displacement, an
// immediate), declared always_inline: RunWithCode runs it after the value is read from the armed
// code range in line, or, outside the range, in an out-of-line copy after the fetch there. The
// straight path then makes no call that needs the processor afterwards, so it keeps no stack
// frame for one.
template <typename T, bool (*kStep)(X86CpuBase&, T)>
[[gnu::noinline]] bool RunWithCodeOutsideRange(X86CpuBase& c) {
    const int32_t fetched = FetchValueOutsideRange<T>(c);
    return fetched >= 0 && kStep(c, static_cast<T>(fetched));
}
template <typename T, bool (*kStep)(X86CpuBase&, T)>
inline bool RunWithCode(X86CpuBase& c) {
    static_assert(sizeof(T) <= 2);
    const uint32_t eip = c.EIP;
    if (eip - c.fetchEipLow < c.fetchEipSpan) [[likely]] {
        c.EIP = eip + sizeof(T);
        T value;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(c.fetchHostBase + eip), sizeof(T));
        return kStep(c, value);
    }
    return RunWithCodeOutsideRange<T, kStep>(c);
}
template <bool (*kStep)(X86CpuBase&, uint8_t)>
inline bool RunWithCodeByte(X86CpuBase& c) {
    return RunWithCode<uint8_t, kStep>(c);
}
// kStep with the next immediate of T: bytes and words through RunWithCode, doublewords fetched
// first.
template <typename T, bool (*kStep)(X86CpuBase&, T)>
inline bool RunWithImmediate(X86CpuBase& c) {
    if constexpr (sizeof(T) <= 2) {
        return RunWithCode<T, kStep>(c);
    } else {
        T value = 0;
        return c.FetchDword(&value) && kStep(c, value);
    }
}

// An immediate of T at CS:EIP; bytes and words by value (FetchValue), so that the caller's
// variable needs no memory of its own.
template <typename T>
inline bool Fetch(X86CpuBase& c, T* out) {
    if constexpr (sizeof(T) <= 2) {
        const int32_t value = FetchValue<T>(c);
        if (value < 0) {
            return false;
        }
        *out = static_cast<T>(value);
        return true;
    } else {
        return c.FetchDword(out);
    }
}

template <typename T>
inline bool ReadRm(X86CpuBase& c, uint8_t modrm, T* out) {
    if (modrm >= 0xC0) {
        *out = LoadOperand<T>(RegisterPtr<T>(c, modrm & 7));
        return true;
    }
    if (!DecodeModRm<T>(c, modrm, true)) {
        return false;
    }
    *out = LoadOperand<T>(c.operandPtr);
    return true;
}

// The data accessors of an operand's width (x86_memory_inline.h), as the member functions
// ReadByte ... CommitDword reach them.
template <typename T>
inline bool ReadForModify(X86CpuBase& c, T* out) {
    return x86mem::ReadForModify(c, c.operandSegment, c.effectiveAddress, out);
}

template <typename T>
inline bool Commit(X86CpuBase& c, T value) {
    return x86mem::Commit(c, c.operandSegment, c.effectiveAddress, value);
}

template <typename T>
inline bool Read(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out) {
    return x86mem::Read(c, s, offset, out);
}

template <typename T>
inline bool Write(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value) {
    return x86mem::Write(c, s, offset, value);
}

// The decoded r/m operand read for modification: from memory, or the register's value.
template <typename T>
inline bool ReadRmForModify(X86CpuBase& c, T* out) {
    if (c.memoryOperand != 0) {
        return ReadForModify<T>(c, out);
    }
    *out = LoadOperand<T>(c.operandPtr);
    return true;
}

// The decoded r/m operand's new value: committed to memory (after ReadRmForModify), or stored in
// the register.
template <typename T>
inline bool CommitRm(X86CpuBase& c, T value) {
    if (c.memoryOperand != 0) {
        return Commit<T>(c, value);
    }
    StoreOperand<T>(c.operandPtr, value);
    return true;
}

// The decoded r/m operand's new value by an ordinary write to memory, or stored in the register.
template <typename T>
inline bool WriteRm(X86CpuBase& c, T value) {
    if (c.memoryOperand != 0) {
        return Write<T>(c, c.operandSegment, c.effectiveAddress, value);
    }
    StoreOperand<T>(c.operandPtr, value);
    return true;
}

// The r/m operand of an instruction that refuses LOCK, which it does before decoding.
template <typename T>
inline bool ReadRmUnlocked(X86CpuBase& c, uint8_t modrm, T* out) {
    return !RefuseLock(c) && ReadRm<T>(c, modrm, out);
}

// A one-operand read-modify-write of r/m (INC, DEC, NOT, NEG): op maps the operand to its
// Result. LOCK is accepted only with a memory operand; the flags change only after the commit.
// A register operand takes a short path of its own (memoryOperand is already 0 there).
template <typename T, typename Op>
[[gnu::always_inline]] inline bool ModifyRm(X86CpuBase& c, uint8_t modrm, Op op) {
    if (modrm >= 0xC0) {
        if (c.lockPrefix) {
            c.RaiseUd();
            return false;
        }
        uint8_t* target = RegisterPtr<T>(c, modrm & 7);
        const Result<T> r = op(LoadOperand<T>(target));
        StoreOperand<T>(target, r.value);
        c.EFLAGS = r.flags;
        return true;
    }
    T operand = 0;
    if (!DecodeModRm<T>(c, modrm, false) || !ReadForModify<T>(c, &operand)) {
        return false;
    }
    const Result<T> r = op(operand);
    if (!Commit<T>(c, r.value)) {
        return false;
    }
    c.EFLAGS = r.flags;
    return true;
}

// One of the eight ALU operations into the register at target, the source given: the result is
// stored (not by CMP), then the flags.
template <Alu op, typename T>
[[gnu::always_inline]] inline bool AluIntoRegister(X86CpuBase& c, uint8_t* target, T source) {
    const Result<T> r = Compute<op, T>(LoadOperand<T>(target), source, c.EFLAGS);
    if constexpr (op != Alu::kCmp) {
        StoreOperand<T>(target, r.value);
    }
    c.EFLAGS = r.flags;
    return true;
}

// The memory destination of an ALU operation, once decoded: read for modification, or for CMP
// taken from the decoder's read.
template <Alu op, typename T>
[[gnu::always_inline]] inline bool ReadAluDestination(X86CpuBase& c, T* out) {
    if constexpr (op == Alu::kCmp) {
        *out = LoadOperand<T>(c.operandPtr);
        return true;
    } else {
        return ReadForModify<T>(c, out);
    }
}

// One of the eight ALU operations into the memory destination read by ReadAluDestination: the
// result is committed (not by CMP), then the flags.
template <Alu op, typename T>
[[gnu::always_inline]] inline bool AluIntoMemory(X86CpuBase& c, T destination, T source) {
    const Result<T> r = Compute<op, T>(destination, source, c.EFLAGS);
    if constexpr (op != Alu::kCmp) {
        if (!Commit<T>(c, r.value)) {
            return false;
        }
    }
    c.EFLAGS = r.flags;
    return true;
}

// The ModRM byte and the far pointer of LDS, LES, LSS, LFS and LGS: the offset (T), then the
// selector, from the memory operand (a register operand raises #UD).
template <typename T>
inline bool ReadFarPointer(X86CpuBase& c, uint8_t* modrm, T* offset, uint16_t* selector) {
    if (!Fetch(c, modrm) || !DecodeModRm<uint32_t>(c, *modrm, false)) {
        return false;
    }
    if (c.memoryOperand == 0) {
        c.RaiseUd();
        return false;
    }
    if constexpr (sizeof(T) == 2) {
        uint32_t pointer = 0;
        if (!c.ReadDword(c.operandSegment, c.effectiveAddress, &pointer)) {
            return false;
        }
        *offset = static_cast<uint16_t>(pointer);
        *selector = static_cast<uint16_t>(pointer >> 16);
    } else {
        uint8_t bytes[8] = {};
        if (!c.ReadFword(c.operandSegment, c.effectiveAddress, bytes)) {
            return false;
        }
        *offset = LoadU32(bytes);
        *selector = LoadU16(bytes + 4);
    }
    return true;
}

// #GP(0) as a handler's last step, answering false: the call can then be a jump, so that the
// handler needs no stack frame for it.
bool RaiseGp0AndFail(X86CpuBase& c);

// The condition of Jcc, SETcc and CMOVcc (the low four bits of the opcode) on EFLAGS.
inline bool ConditionHolds(uint32_t condition, uint32_t flags) {
    const bool sfNotOf = ((flags >> 7) ^ (flags >> 11)) & 1;
    bool holds = false;
    switch (condition >> 1) {
        case 0:  // O
            holds = (flags & Flag::kOF) != 0;
            break;
        case 1:  // B
            holds = (flags & Flag::kCF) != 0;
            break;
        case 2:  // Z
            holds = (flags & Flag::kZF) != 0;
            break;
        case 3:  // BE
            holds = (flags & (Flag::kCF | Flag::kZF)) != 0;
            break;
        case 4:  // S
            holds = (flags & Flag::kSF) != 0;
            break;
        case 5:  // P
            holds = (flags & Flag::kPF) != 0;
            break;
        case 6:  // L
            holds = sfNotOf;
            break;
        default:  // LE
            holds = sfNotOf || (flags & Flag::kZF) != 0;
            break;
    }
    return holds != ((condition & 1) != 0);
}

// ---- Port access ----
// Real mode, and CPL at most IOPL in protected mode, reach every port; otherwise (virtual-8086
// mode included) the TSS's permission bitmap decides. True when the size ports from port may be
// accessed; false with #GP(0) (or the bitmap read's fault) raised.
bool PortAllowedByBitmap(X86CpuBase& c, uint32_t port, uint32_t size);
inline bool NeedsIoBitmap(const X86CpuBase& c) {
    return c.operatingMode == kModeVirtual86 ||
           (c.operatingMode == kModeProtected && c.cpl > ((c.EFLAGS & Flag::kIOPL) >> 12));
}
inline bool PortAllowed(X86CpuBase& c, uint32_t port, uint32_t size) {
    return !NeedsIoBitmap(c) || PortAllowedByBitmap(c, port, size);
}

// ---- Near transfers ----
// A new instruction pointer above the code segment's limit raises #GP(0) before anything
// changes.
inline bool CheckNearTarget(X86CpuBase& c, uint32_t target) {
    if (target > c.CS.highBound) {
        c.RaiseGp0();
        return false;
    }
    return true;
}

// A jump by a sign-extended displacement of type T, the target wrapped to the operand size.
template <typename T>
[[gnu::always_inline]] inline bool JumpBy(X86CpuBase& c, T displacement) {
    // operandSize32 is a mask: all ones keeps the whole sum, 0 its low word.
    const uint32_t target =
        (c.EIP + static_cast<uint32_t>(static_cast<std::make_signed_t<T>>(displacement))) &
        (c.operandSize32 | 0xFFFFu);
    if (target > c.CS.highBound) {
        return RaiseGp0AndFail(c);
    }
    c.EIP = target;
    return true;
}

// ---- Stack ----
// Pushes and pops do nothing (and fail) while an exception is pending; a failed access leaves
// the stack pointer as it was. A 16-bit stack moves only SP, wrapping within 64 KB.
//
// Each access has a straight path for a 16-bit stack whose top the stack segment's RAM window
// holds (paging off; the window is inside the bounds and short of the offset wrap, so no check can
// fail there), which stores SP as a word, and hands every other case (32-bit stacks among them)
// to a full form out of line, which checks, raises and goes through the data accessors. The
// straight paths keep their values in registers: a pop's value comes back by value (-1 for a
// failed read), so that no local's address escapes.

// The bits of ESP that a push or pop moves: SP alone on a 16-bit stack (stackSize32 is a mask).
inline uint32_t StackPointerMask(const X86CpuBase& c) {
    return c.stackSize32 | 0xFFFFu;
}

// ESP moved by delta within the stack pointer's bits.
inline uint32_t MovedStackPointer(const X86CpuBase& c, uint32_t delta) {
    const uint32_t mask = StackPointerMask(c);
    return (c.ESP & ~mask) | ((c.ESP + delta) & mask);
}

// SP stored alone, the upper half of ESP kept.
inline void SetStackPointer16(X86CpuBase& c, uint16_t sp) {
    StoreOperand<uint16_t>(FixedRegister<uint16_t, 4>(c), sp);
}

// The stack pointer moved up by bytes; sixteen when the stack is known to be a 16-bit one.
inline void ReleaseStack(X86CpuBase& c, uint32_t bytes, bool sixteen) {
    if (sixteen) {
        SetStackPointer16(c, static_cast<uint16_t>(c.ESP + bytes));
    } else {
        c.ESP = MovedStackPointer(c, bytes);
    }
}

// The window of a 16-bit stack that holds n bytes at offset top, or null (a 32-bit stack, a
// window that does not hold them, or an exception pending: the full forms decide).
template <uint32_t n>
inline const SegmentWindow* StackWindow(const X86CpuBase& c, uint16_t top) {
    const SegmentWindow* w = x86mem::WindowHit<n>(c, &c.SS, top);
    return w != nullptr && c.stackSize32 == 0 && !c.IsExceptionPending() ? w : nullptr;
}

template <typename T>
[[gnu::noinline]] bool PushOutsideWindow(X86CpuBase& c, T value) {
    if (c.IsExceptionPending()) {
        return false;
    }
    constexpr uint32_t n = sizeof(T);
    const uint32_t top = (c.ESP - n) & StackPointerMask(c);
    if (!Write<T>(c, &c.SS, top, value)) {
        return false;
    }
    c.ESP = MovedStackPointer(c, 0u - n);
    return true;
}

// The straight path of a push: stores the value and moves SP, or answers false with nothing
// changed.
template <typename T>
inline bool PushInWindow(X86CpuBase& c, T value) {
    constexpr uint32_t n = sizeof(T);
    const uint16_t top = static_cast<uint16_t>(c.ESP - n);
    const SegmentWindow* w = StackWindow<n>(c, top);
    if (w == nullptr) {
        return false;
    }
    std::memcpy(x86mem::WindowByte(*w, top), &value, n);
    SetStackPointer16(c, top);
    return true;
}

template <typename T>
inline bool Push(X86CpuBase& c, T value) {
    if (PushInWindow<T>(c, value)) [[likely]] {
        return true;
    }
    return PushOutsideWindow<T>(c, value);
}

template <typename T>
[[gnu::noinline]] int64_t StackTopOutsideWindow(X86CpuBase& c) {
    if (c.IsExceptionPending()) {
        return -1;
    }
    T value = 0;
    if (!Read<T>(c, &c.SS, c.ESP & StackPointerMask(c), &value)) {
        return -1;
    }
    return value;
}

// The T at the top of the stack, or -1 when it cannot be read (the fault is then pending) or an
// exception is pending; the stack pointer does not move.
template <typename T>
inline int64_t StackTop(X86CpuBase& c) {
    constexpr uint32_t n = sizeof(T);
    const uint16_t top = c.SP();
    if (const SegmentWindow* w = StackWindow<n>(c, top)) [[likely]] {
        T value;
        std::memcpy(&value, x86mem::WindowByte(*w, top), n);
        return value;
    }
    return StackTopOutsideWindow<T>(c);
}

// kStep (always_inline) with the T at the top of the stack, the stack pointer not yet moved, and
// whether the stack is known to be a 16-bit one (for ReleaseStack): run in place after a read
// through the window, or in an out-of-line copy after the full read, so that the straight path
// keeps no stack frame.
template <typename T>
using StackStep = bool (*)(X86CpuBase& c, T value, bool sixteen);
template <typename T, StackStep<T> kStep>
[[gnu::noinline]] bool RunWithStackTopOutsideWindow(X86CpuBase& c) {
    const int64_t value = StackTopOutsideWindow<T>(c);
    return value >= 0 && kStep(c, static_cast<T>(value), false);
}
template <typename T, StackStep<T> kStep>
inline bool RunWithStackTop(X86CpuBase& c) {
    constexpr uint32_t n = sizeof(T);
    const uint16_t top = c.SP();
    if (const SegmentWindow* w = StackWindow<n>(c, top)) [[likely]] {
        T value;
        std::memcpy(&value, x86mem::WindowByte(*w, top), n);
        return kStep(c, value, true);
    }
    return RunWithStackTopOutsideWindow<T, kStep>(c);
}

template <typename T>
inline bool Pop(X86CpuBase& c, T* out) {
    const int64_t value = StackTop<T>(c);
    if (value < 0) {
        return false;
    }
    *out = static_cast<T>(value);
    c.ESP = MovedStackPointer(c, sizeof(T));
    return true;
}

// A near CALL: the target check, then the return address (IP or EIP by T) pushed and EIP set.
template <typename T>
[[gnu::noinline]] bool CallNearOutsideWindow(X86CpuBase& c, uint32_t target) {
    if (!CheckNearTarget(c, target) || !PushOutsideWindow<T>(c, static_cast<T>(c.EIP))) {
        return false;
    }
    c.EIP = target;
    return true;
}
template <typename T>
inline bool CallNear(X86CpuBase& c, uint32_t target) {
    if (target <= c.CS.highBound && PushInWindow<T>(c, static_cast<T>(c.EIP))) [[likely]] {
        c.EIP = target;
        return true;
    }
    return CallNearOutsideWindow<T>(c, target);
}

// ---- Register and memory forms apart ----

// A ModRM form's body (always_inline) run by operand kind: a memory operand in an out-of-line
// copy, a register operand in place, where the compiler drops the memory path and the stack frame
// that path needs. The memory copy is flattened: the ModRM decoder and the accesses run in it,
// the decoded operand kept in registers.
using ModRmBody = bool (*)(X86CpuBase& c, uint8_t modrm);
template <ModRmBody kBody>
[[gnu::noinline, gnu::flatten]] bool RunMemoryForm(X86CpuBase& c, uint8_t modrm) {
    return kBody(c, modrm);
}
template <ModRmBody kBody>
inline bool RunByOperand(X86CpuBase& c, uint8_t modrm) {
    if (modrm < 0xC0) {
        return RunMemoryForm<kBody>(c, modrm);
    }
    return kBody(c, modrm);
}

// The memory form of a read-only r/m operand: kRead (always_inline) with the operand's value.
// Where the address is 16-bit, its displacement lies in the armed code range (EIP inside it
// leaves four bytes there) and the operand inside a RAM window, it runs with no call and so no
// stack frame; an operand outside the windows takes the full read, other forms the general
// decoder (which reads into operandScratch).
template <typename T>
using ReadBody = bool (*)(X86CpuBase& c, uint8_t modrm, T value);
template <typename T, ReadBody<T> kRead>
[[gnu::noinline, gnu::flatten]] bool ReadMemoryFormAnyAddress(X86CpuBase& c, uint8_t modrm) {
    return DecodeModRm<T>(c, modrm, true) && kRead(c, modrm, LoadOperand<T>(c.operandPtr));
}
template <typename T, ReadBody<T> kRead>
[[gnu::noinline]] bool ReadMemoryFormOutsideWindow(X86CpuBase& c, uint8_t modrm) {
    T value = 0;
    return x86mem::ReadOutsideWindow<T>(c, c.operandSegment, c.effectiveAddress, &value) &&
           kRead(c, modrm, value);
}
template <typename T, ReadBody<T> kRead>
[[gnu::noinline, gnu::flatten]] bool ReadMemoryForm(X86CpuBase& c, uint8_t modrm) {
    if (c.addressSize32 != 0 || c.EIP - c.fetchEipLow >= c.fetchEipSpan) [[unlikely]] {
        return ReadMemoryFormAnyAddress<T, kRead>(c, modrm);
    }
    x86mem::DecodeMemory16<sizeof(T), true, true>(c, modrm, &c.extraCycles, false);
    const SegmentWindow* w = x86mem::WindowHit<sizeof(T)>(c, c.operandSegment, c.effectiveAddress);
    if (w == nullptr) [[unlikely]] {
        return ReadMemoryFormOutsideWindow<T, kRead>(c, modrm);
    }
    T value;
    std::memcpy(&value, x86mem::WindowByte(*w, c.effectiveAddress), sizeof(T));
    return kRead(c, modrm, value);
}

// ---- Group opcodes ----

// One group case: the entry (the group files declare the common entries always_inline, so that
// each runs in place), then on completion the cost of the case's row (the register or the memory
// column) added to extraCycles, and memoryOperand set so that the loop charges the memory column
// of the opcode's row.
template <GroupEntry kEntry>
[[gnu::always_inline]] inline bool RunEntryAndCharge(X86CpuBase& c, uint8_t modrm,
                                                     uint32_t costRow) {
    if (!kEntry(c, modrm)) {
        return false;
    }
    c.extraCycles += c.cycleTable[costRow * 2u + c.memoryOperand];
    c.memoryOperand = 1;
    return true;
}
template <GroupEntry kEntry>
[[gnu::noinline]] bool RunGroupCaseAnyOperand(X86CpuBase& c, uint8_t modrm, uint32_t costRow) {
    return RunEntryAndCharge<kEntry>(c, modrm, costRow);
}

// The case a group opcode's handler jumps to. A memory operand goes on to the copy above; this
// one then sees a register operand only, so the compiler drops the memory path from it, and with
// it the stack frame that path needs.
template <GroupEntry kEntry>
[[gnu::noinline]] bool RunGroupCase(X86CpuBase& c, uint8_t modrm, uint32_t costRow) {
    if constexpr (kEntry == nullptr) {
        c.RaiseUd();
        return false;
    } else {
        if (modrm < 0xC0) {
            return RunGroupCaseAnyOperand<kEntry>(c, modrm, costRow);
        }
        return RunEntryAndCharge<kEntry>(c, modrm, costRow);
    }
}

// The cases of a group row as out-of-line functions, by ModRM.reg.
using GroupCase = bool (*)(X86CpuBase& c, uint8_t modrm, uint32_t costRow);
template <const GroupRow& kRow, size_t... kRegs>
constexpr std::array<GroupCase, 8> GroupCases(std::index_sequence<kRegs...>) {
    return {RunGroupCase<kRow[kRegs]>...};
}

// The handler of a one-byte group opcode whose cases are kRow, listed in the group table at
// kGroupBase: the ModRM byte, then a jump to the case its reg field selects (a tail call through
// a table of the eight), whose cost row is 100h + the low byte of its group case.
template <const GroupRow& kRow, uint32_t kGroupBase>
[[gnu::always_inline]] inline bool GroupDispatch(X86CpuBase& c, uint8_t modrm) {
    static_assert(kGroupBase + 7 < OpTables::kGroupCases);
    static constexpr std::array<GroupCase, 8> kCases =
        GroupCases<kRow>(std::make_index_sequence<8>());
    const uint32_t reg = (modrm >> 3) & 7;
    return kCases[reg](c, modrm, 0x100 + (kGroupBase & 0xFF) + reg);
}
template <const GroupRow& kRow, uint32_t kGroupBase>
bool GroupOpcode(X86CpuBase& c) {
    return RunWithCodeByte<GroupDispatch<kRow, kGroupBase>>(c);
}

// A group opcode's handler at dispatch entry index and its cases at kGroupBase in the group
// table.
template <const GroupRow& kRow, uint32_t kGroupBase>
void InstallGroup(OpTables& t, uint32_t index, OpHandler handler = GroupOpcode<kRow, kGroupBase>) {
    t.dispatch[index] = handler;
    t.SetGroupRow(kGroupBase, kRow);
}

}  // namespace emu::x86
