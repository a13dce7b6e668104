// SPDX-License-Identifier: GPL-2.0-or-later
// The execute loop, the prefixes, and the operations that act on a running slice from outside
// it. Each pass of the loop is one instruction boundary: record the start, fetch the opcode,
// accept a pending hardware interrupt when allowed, dispatch through the handler table, charge
// the instruction, raise the single-step trap, and deliver what is pending. The slow events
// (interrupt acceptance, the trap, exception delivery) are out of line; the common pass is a
// few plain stores, an inlined fetch and one indirect call. The prefix handler undoes its own
// changes of the decode state; the state that depends on the code and stack segments is reset
// only after a load of CS or SS.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "emu/core/interrupt_system.h"
#include "emu/core/machine_interface.h"
#include "emu/cpu/x86_ops.h"

namespace emu {

namespace {

constexpr uint8_t kOpcodeHlt = 0xF4;

enum class Acceptance : uint8_t { kNone, kDelivered, kStopped };

// The end of an instruction takes whatever vector is on top of the pending stack, also one
// beyond the raisers' range that a saved state brought (1000 only ends the slice; any other is
// delivered by its low byte); the stack instructions refuse only the raisers' range.
bool EntryPending(const X86CpuBase& c) {
    return c.exceptionVector >= 0;
}

}  // namespace

// Steps 5-6 of a boundary with a request and IF set: asks the controllers, traces, delivers.
// kNone executes the fetched opcode, kDelivered starts the next boundary, kStopped goes to the
// end-of-instruction check.
static Acceptance AcceptHardwareInterrupt(X86CpuBase& c, uint8_t op) {
    uint32_t line = 0;
    uint8_t vector = 0;
    uint32_t address = 0;
    if (c.interrupts == nullptr ||
        !c.interrupts->AcknowledgeInterrupt(0, &line, &vector, &address)) {
        c.interruptCheckRequest = false;
        return Acceptance::kNone;
    }
    // The switches are tested here, before any call; the GUI thread may write them.
    const bool trace = x86::SwitchOn(c.traceHardwareInterrupt[vector]);
    const bool breakOn = x86::SwitchOn(c.breakHardwareInterrupt[vector]);
    if ((trace || breakOn) &&
        c.TraceCheckBreak(trace, breakOn, "INT %I32Xh at [%I32X:%I64X] (hardware)",
                          uint32_t{vector}, uint32_t{c.CS.selector},
                          uint64_t{c.instructionStart})) {
        // The interrupt stays pending in its controller, and it is taken here first when the
        // machine goes on: no instruction had begun for the break's abandon to hold it for.
        c.EIP = c.instructionStart;
        c.interruptShadow = 0;
        return Acceptance::kStopped;
    }
    if (op == kOpcodeHlt) {
        // The handler returns to the instruction after HLT.
        if (c.cpl != 0 || c.operatingMode == kModeVirtual86) {
            c.RaiseGp0();
            c.EIP = c.instructionStart;
            return Acceptance::kStopped;
        }
    } else {
        c.EIP = c.instructionStart;
    }
    uint64_t cycles = 0;
    if (!c.DeliverInterrupt(vector, &cycles, InterruptKind::kHardware, -1, false)) {
        c.EIP = c.instructionStart;
        c.interruptShadow = 0;  // as above, for a break inside the delivery
        return Acceptance::kStopped;
    }
    c.interrupts->AcknowledgeInterrupt(1, &line, &vector, &address);
    c.sliceRemaining -= static_cast<int32_t>(cycles);
    // The delivery clears IF, so the shadow waits through the handler and the interrupted
    // program runs one instruction after the IRET before the next request is taken. A handler
    // that sets IF itself (STI, POPF) or that a trap gate entered spends the shadow there, and a
    // request pending at its IRET is taken at once, as the processor always does. Nothing is held
    // back for longer, so a short handler keeps up with a timer as fast as its own cost allows.
    c.interruptShadow = 1;
    return Acceptance::kDelivered;
}

// Step 9: the single-step trap after an instruction that began with TF set. True when a break
// stopped the processor at the trap: the instruction has completed and is not run again (the
// break's abandon, made to run a faulting instruction again, is undone), and the trap stays
// pending, to be taken first when the machine goes on.
static bool QueueSingleStepTrap(X86CpuBase& c) {
    if (EntryPending(c) || c.exceptionNesting <= 0) {
        return false;
    }
    const uint32_t after = c.EIP;
    const uint8_t shadow = c.interruptShadow;
    const bool stopped =
        c.TraceBreak(x86::SwitchOn(c.traceException[Vector::kDB]),
                     x86::SwitchOn(c.breakException[Vector::kDB]), "#DB at [%I32X:%I64X] (%s)",
                     uint32_t{c.CS.selector}, uint64_t{c.instructionStart}, "Debug Trap");
    if (stopped) {
        c.EIP = after;
        c.instructionFault = false;
        c.interruptShadow = shadow;
    }
    if (c.exceptionCount < X86CpuBase::kExceptionSlots) {
        c.exceptionStack[c.exceptionCount] = {Vector::kDB, -1};
        ++c.exceptionCount;
        c.exceptionVector = Vector::kDB;
        c.exceptionCode = -1;
        c.finishRequest = true;
        c.interruptCheckRequest = true;
    }
    return stopped;
}

// The decode state marked during an instruction (by a load of CS or SS, which also raises a
// finish request, or by the prefixes of a failed instruction) is reset before the next boundary,
// which tests no mark of its own.
static void SettleDecodeState(X86CpuBase& c) {
    if (c.decodeDirty) {
        c.ResetDecodeState();
    }
}

// Step 10 with something to do: rewinds a failed instruction, delivers the newest pending
// exception. True when the slice ends (the next slice starts with the decode state reset).
static bool FinishInstruction(X86CpuBase& c) {
    if (EntryPending(c)) {
        if (c.instructionFault) {
            c.EIP = c.instructionStart;
            c.sliceRemaining -= 1;
            c.instructionFault = false;
        }
        c.stackSize32 = (c.SS.flags & SegmentFlag::kBig) != 0 ? 0xFFFFFFFFu : 0;
        c.DeliverPendingException();
        c.EndTimeSlice();
        return true;
    }
    if (c.instructionFault) {
        c.EIP = c.instructionStart;
        c.sliceRemaining -= 1;
        c.instructionFault = false;
        return true;
    }
    SettleDecodeState(c);
    return false;
}

// An exception pending as a slice begins (a fault of the last delivery, or one a state brought)
// is taken at this boundary before any instruction runs: the guest is where the exception says,
// and the instruction at EIP either completed before it (a trap) or is the one that faulted. The
// slice ends with the delivery, as after an instruction.
static void TakePendingAtBoundary(X86CpuBase& c) {
    if (c.decodeDirty) {
        c.ResetDecodeState();
    }
    c.stackSize32 = (c.SS.flags & SegmentFlag::kBig) != 0 ? 0xFFFFFFFFu : 0;
    c.DeliverPendingException();
}

void X86CpuBase::ResetDecodeState() {
    if ((CS.flags & SegmentFlag::kBig) != 0) {
        dispatchBase = 0x100;
        operandSize32 = 0xFFFFFFFFu;
        addressSize32 = 0xFFFFFFFFu;
    } else {
        dispatchBase = 0;
        operandSize32 = 0;
        addressSize32 = 0;
    }
    opTables = &x86::TablesFor(modelCode);
    opTablesModel = modelCode;
    dispatchRow = opTables->dispatch.data() + dispatchBase;
    stackSize32 = (SS.flags & SegmentFlag::kBig) != 0 ? 0xFFFFFFFFu : 0;
    lockPrefix = false;
    repPrefix = 0;
    if (segmentOverride) {
        dataSegmentInEffect = &DS;
        stackSegmentInEffect = &SS;
        segmentOverride = false;
    }
    decodeDirty = false;
}

// Steps 2-6 of a boundary when something asks for attention (the trap flag, a hardware-interrupt
// request): the same outcomes as AcceptHardwareInterrupt. A decode state still marked is reset
// first (the loop settles it after each instruction; this is a safety net).
static Acceptance AttendBoundary(X86CpuBase& c, uint8_t op, bool traced) {
    if (c.decodeDirty) {
        c.ResetDecodeState();
    }
    c.traceLatch = traced;
    if (!c.interruptCheckRequest || (c.EFLAGS & Flag::kIF) == 0) {
        return Acceptance::kNone;
    }
    if (c.interruptShadow == 0 && c.interruptDelay <= 0) {
        return AcceptHardwareInterrupt(c, op);
    }
    c.interruptShadow = 0;
    if (c.interruptDelay > 0) {
        --c.interruptDelay;
    }
    return Acceptance::kNone;
}

// The opcode fetch outside the armed code range: the opcode, or -1 when the fetch failed (its
// fault is pending; the decode state is made ready for the delivery).
[[gnu::noinline]] static int32_t FetchOpcodeOutsideRange(X86CpuBase& c) {
    uint8_t op = 0;
    if (c.FetchByte(&op)) {
        return op;
    }
    if (c.decodeDirty) {
        c.ResetDecodeState();
    }
    return -1;
}

// How the loop charges a completed instruction: its opcode's row, the register or the memory
// column, plus what the handler added. The 8086-class figures stay as tabled (a REP string
// instruction's closing charge is 0 there, its elements having paid); the later models, which
// load no cycle table, pay one cycle or more, so that a slice ends. With their table all 0
// (cycleTableEmpty) the row is left out: the handler's additions, at least one.
enum class Charge : uint8_t { kTable, kTableAtLeastOne, kAddedAtLeastOne };

// op is the opcode the loop dispatched: after prefixes the prefix handler has settled the
// difference to the row of the opcode it ran.
template <Charge kCharge>
[[gnu::always_inline]] inline void ChargeInstruction(X86CpuBase& c, size_t op) {
    int32_t cost = c.extraCycles;
    if constexpr (kCharge != Charge::kAddedAtLeastOne) {
        cost += c.cycleTable[op * 2u + c.memoryOperand];
    }
    if constexpr (kCharge != Charge::kTable) {
        cost = std::max(cost, 1);
    }
    c.sliceRemaining -= cost;
}

// Steps 7-10 of an instruction that began with the trap flag set: the dispatch, the charge, the
// single-step trap (POP SS and MOV SS clear the latch: no trap after them) and the delivery of
// what is pending. True when the slice ends.
template <Charge kCharge>
[[gnu::noinline]] static bool RunTracedInstruction(X86CpuBase& c, uint32_t op) {
    c.opcode = static_cast<uint8_t>(op);
    if (!c.dispatchRow[op](c)) {
        return FinishInstruction(c);
    }
    ChargeInstruction<kCharge>(c, op);
    if (c.traceLatch && QueueSingleStepTrap(c)) {
        // The slice ends at the break; the next one takes the trap before any instruction.
        SettleDecodeState(c);
        return true;
    }
    if ((EntryPending(c) || c.instructionFault) && FinishInstruction(c)) {
        return true;
    }
    SettleDecodeState(c);
    c.finishRequest = false;
    return false;
}

// The instructions of a slice, until its budget is spent or a delivery ends it. The straight path
// of a pass is the opcode fetch from the armed code range, one test of what asks for attention
// at the boundary (the trap flag, a hardware-interrupt request), the dispatch, the charge and one
// test of what the instruction left pending. The decode state is reset before the first
// instruction when marked (segment loads between slices, power-on and state loads mark it), and
// within the slice where an instruction leaves it marked (SettleDecodeState).
template <Charge kCharge>
static void RunInstructions(X86CpuBase& c) {
    SettleDecodeState(c);
    do {
        const uint32_t eip = c.EIP;
        c.instructionStart = eip;
        c.extraCycles = 0;
        c.memoryOperand = 0;

        size_t op = 0;  // pointer-wide: indexes the dispatch row as it is
        if (eip - c.fetchEipLow < c.fetchEipSpan) [[likely]] {
            op = *reinterpret_cast<const uint8_t*>(c.fetchHostBase + eip);
            c.EIP = eip + 1;
        } else {
            const int32_t fetched = FetchOpcodeOutsideRange(c);
            if (fetched < 0) {
                if (FinishInstruction(c)) {
                    return;
                }
                continue;
            }
            op = static_cast<uint8_t>(fetched);
        }
        // The trap flag as the instruction starts decides the single-step trap after it; a
        // hardware-interrupt request counts only while IF is set (a request stays raised while
        // IF is clear, after power-on until the first STI).
        // IF (bit 9) joins TF in the mask while a request is raised: one test covers both.
        static_assert(Flag::kIF == 1u << 9);
        const uint32_t watched = Flag::kTF | uint32_t{c.interruptCheckRequest} << 9;
        if ((c.EFLAGS & watched) != 0) [[unlikely]] {
            const bool traced = (c.EFLAGS & Flag::kTF) != 0;
            const Acceptance accepted = AttendBoundary(c, static_cast<uint8_t>(op), traced);
            if (accepted == Acceptance::kDelivered) {
                SettleDecodeState(c);  // the delivery loaded CS
                continue;
            }
            if (accepted == Acceptance::kStopped) {
                if (FinishInstruction(c)) {
                    return;
                }
                continue;
            }
            if (traced) {
                if (RunTracedInstruction<kCharge>(c, op)) {
                    return;
                }
                continue;
            }
        }
        c.opcode = static_cast<uint8_t>(op);
        if (!c.dispatchRow[op](c)) [[unlikely]] {
            if (FinishInstruction(c)) {
                return;
            }
            continue;
        }
        ChargeInstruction<kCharge>(c, op);
        if (c.finishRequest) [[unlikely]] {
            if ((EntryPending(c) || c.instructionFault) && FinishInstruction(c)) {
                return;
            }
            SettleDecodeState(c);
            c.finishRequest = false;
        }
    } while (c.sliceRemaining > 0);
}

int32_t X86CpuBase::Execute(int32_t budget) {
    busy = true;
    executing = true;
    if (budget == 0) {
        budget = 1;
    }
    sliceBudget = budget;
    sliceRemaining = budget;
    instructionFault = false;
    repKind = 0;
    segmentOverride = false;
    // Exceptions may have been queued between slices (a delivery that failed, a snapshot, the
    // emulated BIOS).
    finishRequest = EntryPending(*this);
    RearmFetchWindow();
    // A model chosen between slices takes its class's tables with the next decode state.
    if (modelCode != opTablesModel) [[unlikely]] {
        decodeDirty = true;
    }
    if (sliceRemaining > 0) {
        if (EntryPending(*this)) [[unlikely]] {
            TakePendingAtBoundary(*this);
        } else if (Is8086Class()) {
            RunInstructions<Charge::kTable>(*this);
        } else if (cycleTableEmpty) {
            RunInstructions<Charge::kAddedAtLeastOne>(*this);
        } else {
            RunInstructions<Charge::kTableAtLeastOne>(*this);
        }
    }

    if (breakRewound) [[unlikely]] {
        breakRewound = false;
        if ((EFLAGS & Flag::kIF) == 0) {
            interruptShadow = shadowBeforeBreak;
        }
    }
    if (segmentOverride) {
        dataSegmentInEffect = &DS;
        stackSegmentInEffect = &SS;
        segmentOverride = false;
    }
    ParkFetchWindow();
    int32_t used = static_cast<int32_t>(int64_t{sliceBudget} - sliceRemaining);
    if (used == 0) {
        used = 1;
    }
    cycleCount += static_cast<uint64_t>(static_cast<int64_t>(used));
    sliceRemaining = 0;
    sliceBudget = 0;
    instructionFault = false;
    busy = false;
    executing = false;
    return used;
}

// ---- Prefixes ----
// One handler consumes every prefix of an instruction in turn and then dispatches the opcode
// that follows, so that a long run of prefixes never nests calls. Each acting prefix charges
// its own register-column cost at once. What the prefixes changed of the decode state is undone
// as the instruction ends, completed or failed, so that the next boundary finds the state of an
// instruction without prefixes (a load of CS or SS inside the instruction marks the state for a
// full reset after it).

namespace {

// The parts of the decode state that the prefixes of an instruction changed.
enum PrefixSeen : uint32_t {
    kSegmentSeen = 1,
    kOperandSizeSeen = 2,
    kAddressSizeSeen = 4,
    kLockSeen = 8,
    kRepSeen = 16,
    kLengthBound = 32,
};

// An instruction is at most 10 bytes long on the 286 class and 15 from the 386 class on; a
// longer one raises #GP(0) at the fetch of its first byte beyond that, before it has any effect.
// Without prefixes no instruction comes near (6 bytes at most on the 286 class, 11 later), so the
// bound is set only from this many prefixes on. The 8086 class has none.
constexpr uint32_t kPrefixesBeforeLengthBound = 5;
constexpr uint8_t kLengthLimit286 = 10;
constexpr uint8_t kLengthLimit386 = 15;

void BoundInstructionLength(X86CpuBase& c) {
    c.instructionLengthLimit = c.Is286Class() ? kLengthLimit286 : kLengthLimit386;
    c.ArmFetchWindow();
}

void UndoPrefixes(X86CpuBase& c, uint32_t seen) {
    if ((seen & kRepSeen) != 0) {
        c.repPrefix = 0;
    }
    if ((seen & (kSegmentSeen | kOperandSizeSeen | kAddressSizeSeen | kLockSeen | kLengthBound)) ==
        0) {
        return;
    }
    if ((seen & kLengthBound) != 0) {
        c.instructionLengthLimit = 0;
        c.ArmFetchWindow();
    }
    if ((seen & kSegmentSeen) != 0) {
        c.dataSegmentInEffect = &c.DS;
        c.stackSegmentInEffect = &c.SS;
        c.segmentOverride = false;
    }
    if ((seen & kOperandSizeSeen) != 0) {
        c.dispatchBase ^= 0x100;
        c.dispatchRow = c.opTables->dispatch.data() + c.dispatchBase;
        c.operandSize32 = ~c.operandSize32;
    }
    if ((seen & kAddressSizeSeen) != 0) {
        c.addressSize32 = ~c.addressSize32;
    }
    c.lockPrefix = false;
}

}  // namespace

// Runs op, the opcode after the prefixes seen. The loop charges the row of the opcode it
// dispatched, the first prefix's: the difference to the row of the opcode run here goes to
// extraCycles.
[[gnu::always_inline]] static inline bool RunPrefixed(X86CpuBase& c, uint8_t op, uint32_t seen) {
    const uint32_t first = c.opcode;
    c.opcode = op;
    const x86::OpTables& tables = *c.opTables;
    const x86::OpHandler handler = (seen & kLockSeen) != 0
                                       ? tables.lockedDispatch[c.dispatchBase + op]
                                       : tables.dispatch[c.dispatchBase + op];
    const bool completed = handler(c);
    if (completed) {
        c.extraCycles += c.cycleTable[op * 2u + c.memoryOperand] -
                         c.cycleTable[first * 2u + c.memoryOperand];
    }
    UndoPrefixes(c, seen);
    return completed;
}

// 64h-67h are prefixes from the 386 class on and undefined on the 286 class; the 8086 class runs
// them as the short jumps 74h-77h, as it does without prefixes.
[[gnu::noinline]] static bool RunPrefixedJump8086(X86CpuBase& c, uint8_t op, uint32_t seen) {
    return RunPrefixed(c, op, seen);
}

static bool Prefixes(X86CpuBase& c) {
    uint32_t seen = 0;
    uint32_t prefixes = 0;
    // A LOCK has been seen in this instruction (the 8086 and 286 classes keep no mark of it).
    bool locked = false;
    uint8_t op = c.opcode;
    for (;;) {
        switch (op) {
            case 0x26:
            case 0x2E:
            case 0x36:
            case 0x3E:
            case 0x64:
            case 0x65: {
                if ((op == 0x64 || op == 0x65) && c.modelCode <= ModelClass::kLast286) {
                    if (c.Is8086Class()) {
                        return RunPrefixedJump8086(c, op, seen);
                    }
                    UndoPrefixes(c, seen);
                    c.RaiseUd();
                    return false;
                }
                SegmentCache* s = op == 0x26   ? &c.ES
                                  : op == 0x2E ? &c.CS
                                  : op == 0x36 ? &c.SS
                                  : op == 0x3E ? &c.DS
                                  : op == 0x64 ? &c.FS
                                               : &c.GS;
                c.dataSegmentInEffect = s;
                c.stackSegmentInEffect = s;
                c.segmentOverride = true;
                seen |= kSegmentSeen;
                c.sliceRemaining -= c.cycleTable[op * 2u];
                break;
            }
            case 0x66:
                if (c.modelCode <= ModelClass::kLast286) {
                    if (c.Is8086Class()) {
                        return RunPrefixedJump8086(c, op, seen);
                    }
                    UndoPrefixes(c, seen);
                    c.RaiseUd();
                    return false;
                }
                if ((seen & kOperandSizeSeen) == 0) {
                    seen |= kOperandSizeSeen;
                    c.dispatchBase ^= 0x100;
                    c.dispatchRow = c.opTables->dispatch.data() + c.dispatchBase;
                    c.operandSize32 = ~c.operandSize32;
                }
                c.sliceRemaining -= c.cycleTable[op * 2u];
                break;
            case 0x67:
                if (c.modelCode <= ModelClass::kLast286) {
                    if (c.Is8086Class()) {
                        return RunPrefixedJump8086(c, op, seen);
                    }
                    UndoPrefixes(c, seen);
                    c.RaiseUd();
                    return false;
                }
                if ((seen & kAddressSizeSeen) == 0) {
                    seen |= kAddressSizeSeen;
                    c.addressSize32 = ~c.addressSize32;
                }
                c.sliceRemaining -= c.cycleTable[op * 2u];
                break;
            case 0xF0:
                // The 8086 and 286 classes ignore LOCK before any instruction; from the 386 class
                // on it raises #UD before one that cannot be locked.
                if (c.modelCode > ModelClass::kLast286) {
                    c.lockPrefix = true;
                    seen |= kLockSeen;
                }
                // The first LOCK of an instruction is free, every further one costs its row: a
                // run of them is the processor's work byte by byte, and free it would let a
                // segment of them hold the guest's clock still while the host runs flat out.
                if (locked) {
                    c.sliceRemaining -= c.cycleTable[op * 2u];
                }
                locked = true;
                break;
            case 0xF2:
            case 0xF3: {
                c.repPrefix = 1;
                // A REP of the slice's kind is free, but not twice in one instruction.
                const bool repeated = (seen & kRepSeen) != 0;
                seen |= kRepSeen;
                const int8_t kind = op == 0xF2 ? 1 : -1;
                if (c.repKind != kind || repeated) {
                    c.repKind = kind;
                    c.sliceRemaining -= c.cycleTable[op * 2u];
                }
                break;
            }
            default:
                return RunPrefixed(c, op, seen);
        }
        // A code segment of nothing but prefixes: the fetch has come round to the first one.
        // The pass ends there, charged with the first prefix's row, so that the slice can end
        // and interrupts be taken while the processor keeps running them.
        if (c.EIP == c.instructionStart) {
            UndoPrefixes(c, seen);
            return true;
        }
        if (++prefixes == kPrefixesBeforeLengthBound && !c.Is8086Class()) {
            seen |= kLengthBound;
            BoundInstructionLength(c);
        }
        const int32_t next = x86::FetchValue<uint8_t>(c);
        if (next < 0) {
            UndoPrefixes(c, seen);
            return false;
        }
        op = static_cast<uint8_t>(next);
    }
}

namespace x86 {

void InstallPrefixes(OpTables& t) {
    for (uint8_t op : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}) {
        t.SetBoth(op, Prefixes);
    }
}

}  // namespace x86

// ---- Acting on a slice from outside ----

void X86CpuBase::EndSlice() {
    if (!executing) {
        return;
    }
    if (sliceRemaining >= 0) {
        // The cycles used so far (budget - remaining) stay; remaining drops to -32767 or below,
        // so no later instruction of the slice can bring it back above 0.
        const int64_t used = int64_t{sliceBudget} - sliceRemaining;
        const int64_t budget = -int64_t{sliceRemaining} - 32767;
        const int64_t remaining = -(int64_t{sliceBudget} + 32767);
        if (remaining >= INT32_MIN) {
            sliceBudget = static_cast<int32_t>(budget);
            sliceRemaining = static_cast<int32_t>(remaining);
        } else {
            // A budget near the 32-bit limit: the same cycles used, remaining exactly -32767.
            sliceRemaining = -32767;
            sliceBudget = static_cast<int32_t>(used - 32767);
        }
    }
    dataSegmentInEffect = &DS;
    stackSegmentInEffect = &SS;
}

uint32_t X86CpuBase::EndTimeSlice() {
    EndSlice();
    return GetLinearPc();
}

bool X86CpuBase::AbortInstruction() {
    if (!executing) {
        return false;
    }
    if (instructionFault) {
        return true;
    }
    EIP = instructionStart;
    EndSlice();
    // Its boundary took no hardware interrupt, and whatever held a request back there was spent
    // on it: the instruction runs again before any request is taken, as it would have run on.
    // Otherwise a request pending at the break comes first, and on the handler's return the same
    // break stops the instruction again before it has ever run. With IF clear the boundary could
    // take none and spent nothing; a shadow set there would hold back the first request after
    // the guest sets IF again (POPF, IRET), which nothing holds back without the break. IF as the
    // boundary had it is known only once the instruction has undone what it changed (a delivery
    // through a gate has cleared IF by the time a break stops it, an IRET has set it): the slice's
    // end settles the shadow.
    shadowBeforeBreak = interruptShadow;
    breakRewound = true;
    interruptShadow = 1;
    interruptCheckRequest = true;
    instructionFault = true;
    finishRequest = true;
    return true;
}

uint32_t X86CpuBase::GetLinearPc() {
    return CS.base + (executing ? instructionStart : EIP);
}

uint32_t X86CpuBase::GetLinearPcAfter(uint32_t length) {
    return CS.base + (((executing ? instructionStart : EIP) + length) & offsetMask);
}

}  // namespace emu
