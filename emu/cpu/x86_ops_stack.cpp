// SPDX-License-Identifier: GPL-2.0-or-later
// Pushes and pops of this range: segment registers (06h, 07h, 0Eh, 16h, 17h, 1Eh, 1Fh), general
// registers (50h-5Fh), PUSHA/POPA (60h, 61h) and PUSH of an immediate (68h, 6Ah). A push or pop
// fails without effect while an exception is pending; a failed access leaves the stack pointer.
#include <utility>

#include "emu/cpu/x86_ops.h"

namespace emu::x86 {

namespace {

template <typename T>
bool PushSegment(X86CpuBase& c) {
    const SegmentCache* s = c.segmentByCode[(c.opcode >> 3) & 3];
    return Push<T>(c, static_cast<T>(s->selector));
}

// After a load of a segment register that holds interrupts off: no hardware interrupt before
// the next instruction, and no single-step trap after this one.
inline void HoldInterrupts(X86CpuBase& c) {
    c.interruptShadow = 1;
    c.traceLatch = false;
}

// POP ES, SS, DS: the stack pointer goes back when the segment load fails. A load of SS holds
// interrupts off; on the 8086 class (kEverySegmentHolds) a load of any segment register does.
template <typename T, bool kEverySegmentHolds = false>
bool PopSegment(X86CpuBase& c) {
    const uint32_t savedEsp = c.ESP;
    T value = 0;
    if (!Pop<T>(c, &value)) {
        return false;
    }
    const uint16_t selector = static_cast<uint16_t>(value);
    SegmentCache* s = c.segmentByCode[(c.opcode >> 3) & 3];
    if (s == &c.SS) {
        if (!c.LoadStackSegment(s, selector, true)) {
            c.ESP = savedEsp;
            return false;
        }
        HoldInterrupts(c);
        return true;
    }
    if (!c.LoadDataSegment(s, selector, true)) {
        // A successful load settles the fast-access number itself.
        c.SettleSegmentNumber(s);
        c.ESP = savedEsp;
        return false;
    }
    if constexpr (kEverySegmentHolds) {
        HoldInterrupts(c);
    }
    return true;
}

// POP CS (0Fh) on the 8086 class, which has no two-byte opcodes: the popped word goes into CS and
// the next instruction is fetched at the new CS:IP. Like every segment load there, it holds
// interrupts off, and it costs what POP DS costs.
bool PopCodeSegment8086(X86CpuBase& c) {
    uint16_t selector = 0;
    if (!Pop<uint16_t>(c, &selector) || !c.LoadSegment(&c.CS, selector)) {
        return false;
    }
    HoldInterrupts(c);
    c.extraCycles += int32_t{c.cycleTable[0x1F * 2u]} - int32_t{c.cycleTable[0x0F * 2u]};
    return true;
}

// PUSH reg. PUSH SP pushes the value SP had before the push, from the 286 class on. A 16-bit PUSH
// of a register other than SP ignores LOCK; the others refuse it (InstallStackOps).
template <typename T, uint32_t kIndex>
bool PushRegister(X86CpuBase& c) {
    return Push<T>(c, LoadOperand<T>(FixedRegister<T, kIndex>(c)));
}

// PUSH SP on the 8086 class: the silicon decrements SP first and pushes the new value.
bool PushStackPointer8086(X86CpuBase& c) {
    return Push<uint16_t>(c, static_cast<uint16_t>(c.SP() - 2));
}

// POP reg. POP SP stores the popped value as SP without a further increase.
template <typename T, uint32_t kIndex>
[[gnu::always_inline]] inline bool PopInto(X86CpuBase& c, T value, bool sixteen) {
    ReleaseStack(c, sizeof(T), sixteen);
    StoreOperand<T>(FixedRegister<T, kIndex>(c), value);
    return true;
}
template <typename T, uint32_t kIndex>
bool PopRegister(X86CpuBase& c) {
    return RunWithStackTop<T, PopInto<T, kIndex>>(c);
}

bool PushAll16(X86CpuBase& c) {
    if (RefuseLockOr8086(c)) {
        return false;
    }
    return c.Pusha16();
}

bool PopAll16(X86CpuBase& c) {
    if (RefuseLockOr8086(c)) {
        return false;
    }
    return c.Popa16();
}

// PUSHAD: EAX, ECX, EDX, EBX, the ESP of the start, EBP, ESI, EDI.
bool PushAll32(X86CpuBase& c) {
    if (RefuseLockOr8086(c)) {
        return false;
    }
    const uint32_t savedEsp = c.ESP;
    for (uint32_t index = 0; index < 8; ++index) {
        const uint32_t value = index == 4 ? savedEsp : c.Reg32(index);
        if (!Push<uint32_t>(c, value)) {
            c.ESP = savedEsp;
            return false;
        }
    }
    return true;
}

// POPAD: EDI, ESI, EBP, one discarded doubleword, EBX, EDX, ECX, EAX. The registers already
// popped keep their values when a later pop fails.
bool PopAll32(X86CpuBase& c) {
    if (RefuseLockOr8086(c)) {
        return false;
    }
    const uint32_t savedEsp = c.ESP;
    for (uint32_t n = 0; n < 8; ++n) {
        const uint32_t index = 7 - n;
        uint32_t value = 0;
        if (!Pop<uint32_t>(c, &value)) {
            c.ESP = savedEsp;
            return false;
        }
        if (index != 4) {
            c.SetReg32(index, value);
        }
    }
    return true;
}

// PUSH imm16/imm32 (68h) and PUSH imm8 sign-extended (6Ah).
template <typename T, bool kByte>
bool PushImmediate(X86CpuBase& c) {
    if (RefuseLockOr8086(c)) {
        return false;
    }
    T value = 0;
    if constexpr (kByte) {
        uint8_t byte = 0;
        if (!Fetch(c, &byte)) {
            return false;
        }
        value = static_cast<T>(static_cast<int8_t>(byte));
    } else if (!Fetch<T>(c, &value)) {
        return false;
    }
    return Push<T>(c, value);
}

template <uint32_t... kIndexes>
void InstallPushPop(OpTables& t, std::integer_sequence<uint32_t, kIndexes...>) {
    ((t.dispatch[0x50 + kIndexes] = PushRegister<uint16_t, kIndexes>), ...);
    ((t.dispatch[0x150 + kIndexes] = PushRegister<uint32_t, kIndexes>), ...);
    ((t.dispatch[0x58 + kIndexes] = PopRegister<uint16_t, kIndexes>), ...);
    ((t.dispatch[0x158 + kIndexes] = PopRegister<uint32_t, kIndexes>), ...);
}

}  // namespace

void InstallStackOps(OpTables& t) {
    for (uint8_t op : {0x06, 0x0E, 0x16, 0x1E}) {
        t.dispatch[op] = PushSegment<uint16_t>;
        t.dispatch[0x100 + op] = PushSegment<uint32_t>;
    }
    for (uint8_t op : {0x07, 0x17, 0x1F}) {
        t.dispatch[op] = PopSegment<uint16_t>;
        t.dispatch[0x100 + op] = PopSegment<uint32_t>;
    }
    InstallPushPop(t, std::make_integer_sequence<uint32_t, 8>());
    // LOCK: refused by the segment pushes and pops, every POP reg, PUSH SP and the 32-bit
    // PUSH reg, before anything else.
    for (uint8_t op : {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x54}) {
        t.RefuseLockBoth(op);
    }
    for (uint32_t index = 0; index < 8; ++index) {
        t.RefuseLockBoth(static_cast<uint8_t>(0x58 + index));
        t.lockedDispatch[0x150 + index] = RefuseLockedOpcode;
    }
    t.dispatch[0x60] = PushAll16;
    t.dispatch[0x160] = PushAll32;
    t.dispatch[0x61] = PopAll16;
    t.dispatch[0x161] = PopAll32;
    t.dispatch[0x68] = PushImmediate<uint16_t, false>;
    t.dispatch[0x168] = PushImmediate<uint32_t, false>;
    t.dispatch[0x6A] = PushImmediate<uint16_t, true>;
    t.dispatch[0x16A] = PushImmediate<uint32_t, true>;
}

void InstallStackOps8086(OpTables& t) {
    t.dispatch[0x0F] = PopCodeSegment8086;
    t.dispatch[0x54] = PushStackPointer8086;
    t.dispatch[0x07] = PopSegment<uint16_t, true>;
    t.dispatch[0x17] = PopSegment<uint16_t, true>;
    t.dispatch[0x1F] = PopSegment<uint16_t, true>;
}

}  // namespace emu::x86
