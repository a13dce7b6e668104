// SPDX-License-Identifier: GPL-2.0-or-later
// The string opcodes A4h-A7h and AAh-AFh: MOVS, CMPS, STOS, LODS and SCAS in both operand and
// address sizes. The source lies in the data segment in effect, the destination always in ES.
// Without REP one element is done here (MOVS through its element step); with REP (F2h and F3h
// alike) MOVS, STOS and LODS hand the whole repetition to their REP loop, which runs a batch and
// leaves the count; CMPS and SCAS repeat one element per pass. An unfinished repetition puts EIP
// back on the first prefix byte, so the execute loop regains control between batches; a MOVS or
// STOS batch that stored over the instruction's own bytes with interrupts off finishes the count
// instead. LOCK is refused through their rows of the locked table.
#include <cstdint>
#include <cstring>

#include "emu/cpu/x86_ops.h"
#include "emu/cpu/x86_string_batches.h"

namespace emu::x86 {

namespace {

// The count and index registers of the address size: CX, SI, DI (16-bit, wrapping within
// 64 KB, the upper halves kept) or ECX, ESI, EDI. addressSize32 is itself a mask (0 or all ones).
inline uint32_t AddressMask(const X86CpuBase& c) {
    return c.addressSize32 | 0xFFFFu;
}
inline void SetIndex(X86CpuBase& c, uint32_t& reg, uint32_t value) {
    const uint32_t mask = AddressMask(c);
    reg = (reg & ~mask) | (value & mask);
}
// An index register stepped by the element size in the direction of DF.
template <typename T>
inline uint32_t SteppedIndex(const X86CpuBase& c, uint32_t reg) {
    constexpr uint32_t kSize = sizeof(T);
    const uint32_t step = c.IsFlagSet(Flag::kDF) ? 0u - kSize : kSize;
    const uint32_t mask = AddressMask(c);
    return (reg & ~mask) | ((reg + step) & mask);
}
template <typename T>
inline void StepIndex(X86CpuBase& c, uint32_t& reg) {
    reg = SteppedIndex<T>(c, reg);
}

template <typename T>
inline void SetAccumulator(X86CpuBase& c, T value) {
    if constexpr (sizeof(T) == 1) {
        X86CpuBase::SetLow8(c.EAX, value);
    } else if constexpr (sizeof(T) == 2) {
        X86CpuBase::SetLow16(c.EAX, value);
    } else {
        c.EAX = value;
    }
}

using x86strings::FinishRepetition;
using x86strings::RepLoop;
using x86strings::StoredOverOwnBytes;

// MOVS, STOS, LODS with REP: the loop of the address size; an unfinished count runs the
// instruction again (kStored: the bytes of an element the family stores, 0 for LODS). The
// elements are charged by the loop, the memory column (0) by the tail. Out of line, so that
// the handlers reach it with a jump.
template <RepLoop kLoop16, RepLoop kLoop32, uint32_t kStored>
[[gnu::noinline]] bool HandOff(X86CpuBase& c) {
    c.memoryOperand = 1;
    const uint32_t count = c.ECX & AddressMask(c);
    const uint32_t di = c.EDI;
    const bool done = c.addressSize32 != 0 ? (c.*kLoop32)() : (c.*kLoop16)();
    if (!done) {
        return false;
    }
    if (const uint32_t left = c.ECX & AddressMask(c); left != 0) {
        if constexpr (kStored != 0) {
            if (StoredOverOwnBytes(c, di, count - left, kStored)) [[unlikely]] {
                return FinishRepetition(c, kLoop16);
            }
        }
        c.EIP = c.instructionStart;
    }
    return true;
}
template <typename T, bool kStores, RepLoop kByte16, RepLoop kByte32, RepLoop kWord16,
          RepLoop kWord32, RepLoop kDword16, RepLoop kDword32>
bool HandOffBySize(X86CpuBase& c) {
    constexpr uint32_t kStored = kStores ? sizeof(T) : 0;
    if constexpr (sizeof(T) == 1) {
        return HandOff<kByte16, kByte32, kStored>(c);
    } else if constexpr (sizeof(T) == 2) {
        return HandOff<kWord16, kWord32, kStored>(c);
    } else {
        return HandOff<kDword16, kDword32, kStored>(c);
    }
}

// MOVS without REP: an element whose source and destination lie inside their segments' RAM
// windows is moved in line (read whole, then written); any other goes to the element step.
template <typename T>
[[gnu::noinline]] bool MovsOutsideWindows(X86CpuBase& c) {
    const uint32_t mask = AddressMask(c);
    bool ok;
    if constexpr (sizeof(T) == 1) {
        ok = c.MovsByte(c.dataSegmentInEffect, c.ESI & mask, &c.ES, c.EDI & mask);
    } else if constexpr (sizeof(T) == 2) {
        ok = c.MovsWord(c.dataSegmentInEffect, c.ESI & mask, &c.ES, c.EDI & mask);
    } else {
        ok = c.MovsDword(c.dataSegmentInEffect, c.ESI & mask, &c.ES, c.EDI & mask);
    }
    if (!ok) {
        return false;
    }
    StepIndex<T>(c, c.ESI);
    StepIndex<T>(c, c.EDI);
    return true;
}

// A batch of REP MOVS with 16-bit addresses inside the RAM windows, in the direction of DF.
// kWrapAtFFFF: the 8086 class, whose windows end at the offset wrap and so also keep the
// indexes from wrapping; the later models' windows may reach past FFFFh (a big segment
// addressed with 16-bit offsets), and the batch checks the indexes itself.
template <typename T, bool kWrapAtFFFF>
inline x86strings::HostMove RepMovsBatch16(X86CpuBase& c, uint32_t batch, int32_t cost) {
    return c.IsFlagSet(Flag::kDF)
               ? x86strings::BatchInWindows<T, false, true, kWrapAtFFFF>(c, batch, cost)
               : x86strings::BatchInWindows<T, false, false, kWrapAtFFFF>(c, batch, cost);
}

// The 16-bit REP MOVS loop of the element size.
template <typename T>
constexpr RepLoop kRepMovs16 = sizeof(T) == 1   ? &X86CpuBase::RepMovsByte16
                               : sizeof(T) == 2 ? &X86CpuBase::RepMovsWord16
                                                : &X86CpuBase::RepMovsDword16;

// A batch moved in the windows that leaves a count: the instruction runs again, unless the batch
// stored over its own bytes (StoredOverOwnBytes).
template <typename T>
[[gnu::noinline]] bool MoveBatchAndResume(X86CpuBase& c, const x86strings::HostMove& move,
                                          uint32_t count, uint32_t di) {
    x86strings::MoveHostBytes(move);
    if (StoredOverOwnBytes(c, di, count - c.CX(), sizeof(T))) [[unlikely]] {
        return FinishRepetition(c, kRepMovs16<T>);
    }
    c.EIP = c.instructionStart;
    return true;
}

// REP MOVS: with 16-bit addresses, a batch that the RAM windows hold is moved here (the REP
// loop's own first try, see x86_string_batches.h); anything else goes to the loop. The windows
// exist only where no element can fault (plain RAM inside the bounds of a readable and writable
// segment, paging and alignment checking off), in every mode.
template <typename T>
[[gnu::noinline]] bool RepMovs(X86CpuBase& c) {
    using x86strings::Family;
    if (c.addressSize32 == 0) [[likely]] {
        const uint32_t count = c.CX();
        if (count == 0) {
            // No element pays: the instruction costs its row's register column, as the REP
            // loop charges it.
            return true;
        }
        const uint32_t di = c.DI();
        const int32_t cost = x86strings::ElementCost<Family::kMovs, sizeof(T)>(c);
        const uint32_t batch = x86strings::Grant<Family::kMovs>(c, count, cost);
        const x86strings::HostMove move = c.offsetMask == 0xFFFFu
                                              ? RepMovsBatch16<T, true>(c, batch, cost)
                                              : RepMovsBatch16<T, false>(c, batch, cost);
        if (move.bytes != 0) [[likely]] {
            c.memoryOperand = 1;
            if (c.CX() != 0) {
                return MoveBatchAndResume<T>(c, move, count, di);
            }
            return x86strings::MoveHostBytes(move);
        }
    }
    return HandOffBySize<T, true, &X86CpuBase::RepMovsByte16, &X86CpuBase::RepMovsByte32,
                         &X86CpuBase::RepMovsWord16, &X86CpuBase::RepMovsWord32,
                         &X86CpuBase::RepMovsDword16, &X86CpuBase::RepMovsDword32>(c);
}

// The straight paths of MOVS, STOS and LODS without REP serve 16-bit addresses: SI and DI read
// as words, stepped by the element size in the direction of DF and stored back as words (their
// upper halves kept). 32-bit addresses take the full forms.
template <typename T>
inline uint16_t SteppedIndex16(const X86CpuBase& c, uint16_t index) {
    constexpr uint32_t kSize = sizeof(T);
    return static_cast<uint16_t>(index + (c.IsFlagSet(Flag::kDF) ? 0u - kSize : kSize));
}

template <typename T>
bool Movs(X86CpuBase& c) {
    if (c.repPrefix != 0) {
        return RepMovs<T>(c);
    }
    if (c.addressSize32 == 0) [[likely]] {
        const uint16_t si = c.SI();
        const uint16_t di = c.DI();
        const SegmentWindow* from = x86mem::WindowHit<sizeof(T)>(c, c.dataSegmentInEffect, si);
        const SegmentWindow* to = x86mem::WindowHit<sizeof(T)>(c, &c.ES, di);
        if (from != nullptr && to != nullptr) [[likely]] {
            T value;
            std::memcpy(&value, x86mem::WindowByte(*from, si), sizeof(T));
            StoreOperand<uint16_t>(FixedRegister<uint16_t, 6>(c), SteppedIndex16<T>(c, si));
            StoreOperand<uint16_t>(FixedRegister<uint16_t, 7>(c), SteppedIndex16<T>(c, di));
            std::memcpy(x86mem::WindowByte(*to, di), &value, sizeof(T));
            return true;
        }
    }
    return MovsOutsideWindows<T>(c);
}

// STOS and LODS without REP: an element inside its segment's RAM window is stored or loaded in
// line; any other goes to the full form out of line.
template <typename T>
[[gnu::noinline]] bool StosOutsideWindow(X86CpuBase& c) {
    // The next DI is formed before the store, which the compiler cannot tell apart from the
    // registers.
    const uint32_t next = SteppedIndex<T>(c, c.EDI);
    if (!Write<T>(c, &c.ES, c.EDI & AddressMask(c), static_cast<T>(c.EAX))) {
        return false;
    }
    c.EDI = next;
    return true;
}

template <typename T>
bool Stos(X86CpuBase& c) {
    if (c.repPrefix != 0) {
        return HandOffBySize<T, true, &X86CpuBase::RepStosByte16, &X86CpuBase::RepStosByte32,
                             &X86CpuBase::RepStosWord16, &X86CpuBase::RepStosWord32,
                             &X86CpuBase::RepStosDword16, &X86CpuBase::RepStosDword32>(c);
    }
    if (c.addressSize32 == 0) [[likely]] {
        const uint16_t di = c.DI();
        if (const SegmentWindow* w = x86mem::WindowHit<sizeof(T)>(c, &c.ES, di)) [[likely]] {
            const T value = static_cast<T>(c.EAX);
            StoreOperand<uint16_t>(FixedRegister<uint16_t, 7>(c), SteppedIndex16<T>(c, di));
            std::memcpy(x86mem::WindowByte(*w, di), &value, sizeof(T));
            return true;
        }
    }
    return StosOutsideWindow<T>(c);
}

template <typename T>
[[gnu::noinline]] bool LodsOutsideWindow(X86CpuBase& c) {
    T value = 0;
    if (!Read<T>(c, c.dataSegmentInEffect, c.ESI & AddressMask(c), &value)) {
        return false;
    }
    SetAccumulator<T>(c, value);
    StepIndex<T>(c, c.ESI);
    return true;
}

template <typename T>
bool Lods(X86CpuBase& c) {
    if (c.repPrefix != 0) {
        return HandOffBySize<T, false, &X86CpuBase::RepLodsByte16, &X86CpuBase::RepLodsByte32,
                             &X86CpuBase::RepLodsWord16, &X86CpuBase::RepLodsWord32,
                             &X86CpuBase::RepLodsDword16, &X86CpuBase::RepLodsDword32>(c);
    }
    if (c.addressSize32 == 0) [[likely]] {
        const uint16_t si = c.SI();
        const SegmentWindow* w = x86mem::WindowHit<sizeof(T)>(c, c.dataSegmentInEffect, si);
        if (w != nullptr) [[likely]] {
            T value;
            std::memcpy(&value, x86mem::WindowByte(*w, si), sizeof(T));
            StoreOperand<uint16_t>(FixedRegister<uint16_t, 6>(c), SteppedIndex16<T>(c, si));
            SetAccumulator<T>(c, value);
            return true;
        }
    }
    return LodsOutsideWindow<T>(c);
}

// CMPS and SCAS with REP: the count decremented after the element; the instruction runs again
// while the count is not zero and ZF matches the prefix (REPE: set, REPNE: clear).
inline void RepeatCompare(X86CpuBase& c) {
    const uint32_t mask = AddressMask(c);
    SetIndex(c, c.ECX, (c.ECX & mask) - 1);
    if ((c.ECX & mask) == 0) {
        return;
    }
    const bool zf = c.IsFlagSet(Flag::kZF);
    if (c.repKind < 0 ? zf : !zf) {
        c.EIP = c.instructionStart;
    }
}

// CMPS: source element minus destination element.
template <typename T>
bool Cmps(X86CpuBase& c) {
    const uint32_t mask = AddressMask(c);
    if (c.repPrefix != 0 && (c.ECX & mask) == 0) {
        return true;
    }
    T source = 0;
    T destination = 0;
    if (!Read<T>(c, c.dataSegmentInEffect, c.ESI & mask, &source) ||
        !Read<T>(c, &c.ES, c.EDI & mask, &destination)) {
        return false;
    }
    c.EFLAGS = Sub<T>(source, destination, c.EFLAGS).flags;
    StepIndex<T>(c, c.ESI);
    StepIndex<T>(c, c.EDI);
    if (c.repPrefix != 0) {
        RepeatCompare(c);
    }
    return true;
}

// SCAS: accumulator minus destination element.
template <typename T>
bool Scas(X86CpuBase& c) {
    const uint32_t mask = AddressMask(c);
    if (c.repPrefix != 0 && (c.ECX & mask) == 0) {
        return true;
    }
    T element = 0;
    if (!Read<T>(c, &c.ES, c.EDI & mask, &element)) {
        return false;
    }
    c.EFLAGS = Sub<T>(static_cast<T>(c.EAX), element, c.EFLAGS).flags;
    StepIndex<T>(c, c.EDI);
    if (c.repPrefix != 0) {
        RepeatCompare(c);
    }
    return true;
}

}  // namespace

void InstallStringOps(OpTables& t) {
    t.SetBoth(0xA4, Movs<uint8_t>);
    t.dispatch[0xA5] = Movs<uint16_t>;
    t.dispatch[0x1A5] = Movs<uint32_t>;
    t.SetBoth(0xA6, Cmps<uint8_t>);
    t.dispatch[0xA7] = Cmps<uint16_t>;
    t.dispatch[0x1A7] = Cmps<uint32_t>;
    t.SetBoth(0xAA, Stos<uint8_t>);
    t.dispatch[0xAB] = Stos<uint16_t>;
    t.dispatch[0x1AB] = Stos<uint32_t>;
    t.SetBoth(0xAC, Lods<uint8_t>);
    t.dispatch[0xAD] = Lods<uint16_t>;
    t.dispatch[0x1AD] = Lods<uint32_t>;
    t.SetBoth(0xAE, Scas<uint8_t>);
    t.dispatch[0xAF] = Scas<uint16_t>;
    t.dispatch[0x1AF] = Scas<uint32_t>;
    for (uint8_t op : {0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}) {
        t.RefuseLockBoth(op);
    }
}

}  // namespace emu::x86
