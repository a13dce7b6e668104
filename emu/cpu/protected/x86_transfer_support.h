// SPDX-License-Identifier: GPL-2.0-or-later
// What the protected-mode far transfers, IRET and the interrupt delivery share: the view of a raw
// descriptor, the descriptor lookup with the fault of the caller's choice, the room test of a
// stack frame, the install of a new stack segment and the nulling of the data segments that an
// outer privilege level may not use.
#pragma once

#include <cstdint>

#include "emu/cpu/x86_ops.h"

namespace emu::x86prot {

// The parts of a raw 8-byte descriptor or gate the checks look at.
struct RawDescriptor {
    explicit RawDescriptor(uint64_t value)
        : raw(value), access(static_cast<uint8_t>(value >> 40)) {}
    bool Present() const { return (access & 0x80) != 0; }
    uint8_t Dpl() const { return (access >> 5) & 3; }
    // Code segment: S and the executable bit.
    bool IsCode() const { return (access & 0x18) == 0x18; }
    bool IsConforming() const { return (access & 0x04) != 0; }
    // A writable data segment (what SS takes).
    bool IsWritableData() const { return (access & 0x1A) == 0x12; }
    // 286 (type 4) and 386 (type 12) call gates.
    bool IsCallGate() const { return (access & 0x17) == 0x04; }
    bool IsTaskGate() const { return (access & 0x1F) == 0x05; }
    // TSS descriptors of types 1, 3, 9 and 11.
    bool IsTss() const { return (access & 0x15) == 0x01; }
    // Interrupt gates (6, 14) and trap gates (7, 15).
    bool IsInterruptOrTrapGate() const {
        return (access & 0x17) == 0x06 || (access & 0x17) == 0x07;
    }
    // Type bit 3: the 386 form of a gate or TSS.
    bool Is386Gate() const { return (access & 0x08) != 0; }
    uint16_t GateSelector() const { return static_cast<uint16_t>(raw >> 16); }
    // Bytes 0-1, with bytes 6-7 above them for a 386 gate.
    uint32_t GateOffset() const {
        const uint32_t low = static_cast<uint32_t>(raw & 0xFFFF);
        return Is386Gate() ? low | (static_cast<uint32_t>(raw >> 48) << 16) : low;
    }
    uint8_t GateCount() const { return static_cast<uint8_t>(raw >> 32) & 0x1F; }
    // The limit in bytes (scaled by 4 KB with G set).
    uint32_t ByteLimit() const {
        const uint32_t limit =
            static_cast<uint32_t>(raw & 0xFFFF) | (static_cast<uint32_t>(raw >> 32) & 0xF0000u);
        return (raw & (uint64_t{1} << 55)) != 0 ? limit << 12 | 0xFFF : limit;
    }

    uint64_t raw;
    uint8_t access;
};

inline bool IsNull(uint16_t selector) {
    return (selector & 0xFFFC) == 0;
}

// The faults whose error code names a selector.
enum class SelectorFault : uint8_t { kGp, kNp, kSs, kTs };

inline void RaiseWithCode(X86CpuBase& c, SelectorFault kind, uint32_t code) {
    switch (kind) {
        case SelectorFault::kGp:
            c.RaiseGp(code);
            break;
        case SelectorFault::kNp:
            c.RaiseNp(code);
            break;
        case SelectorFault::kSs:
            c.RaiseSs(code);
            break;
        case SelectorFault::kTs:
            c.RaiseTs(code);
            break;
    }
}

// Reads selector's descriptor from the GDT or LDT. Beyond the table's limit raises outside
// with (selector AND FFFCh) + ext; false also when the read failed (its fault is pending).
bool ReadDescriptor(X86CpuBase& c, uint16_t selector, uint64_t* raw, SelectorFault outside,
                    uint32_t ext = 0);

// A scratch segment cache decoded from raw, outside the fast-access cache.
void DecodeScratch(SegmentCache* cache, uint64_t raw, uint16_t selector);

// Whether a frame of size bytes fits below stack pointer top of segment s (a 32-bit pointer
// with big set, else 16-bit): the segment is writable and every byte the pushes will write, at
// its offset wrapped by the stack width, lies inside the segment's bounds.
bool FrameFits(const SegmentCache& s, uint32_t top, uint32_t size, bool big);

// SS takes stack (descriptor part and selector), with its fast-access number re-derived, the
// decode state marked and the stack size following the new segment.
void InstallStack(X86CpuBase& c, const SegmentCache& stack);

// After a return to an outer level: ES, DS, FS and GS holding a data or non-conforming code
// segment more privileged than the new CPL become null.
void NullOuterDataSegments(X86CpuBase& c);

// Pushes and pops of 2 or 4 bytes (a popped item zero-extended).
inline bool PushItem(X86CpuBase& c, uint32_t value, bool wide) {
    return wide ? x86::Push<uint32_t>(c, value)
                : x86::Push<uint16_t>(c, static_cast<uint16_t>(value));
}
inline bool PopItem(X86CpuBase& c, uint32_t* out, bool wide) {
    if (wide) {
        return x86::Pop<uint32_t>(c, out);
    }
    uint16_t word = 0;
    if (!x86::Pop<uint16_t>(c, &word)) {
        return false;
    }
    *out = word;
    return true;
}

// Far JMP, CALL and RET in protected mode (x86_far_protected.cpp).
// The code segment of a RET or IRET: not null, code, RPL >= CPL, DPL = RPL (a conforming one
// DPL <= RPL), present; raw receives its descriptor.
bool CheckReturnCode(X86CpuBase& c, uint16_t selector, uint64_t* raw);
// The outer SS:ESP of a RET or IRET to the level of codeSelector's RPL, popped from ESP on
// (items of 4 bytes with wide); ESP goes back to entryEsp; stack receives the checked SS.
bool PopOuterStack(X86CpuBase& c, uint16_t codeSelector, bool wide, uint32_t entryEsp,
                   SegmentCache* stack, uint32_t* pointer);
// The end of a RET or IRET to the same level, once its frame is read (ESP at entry, past beyond
// the frame): enter, which checks the offset and loads CS, then EIP and ESP.
template <typename Enter>
inline bool ReturnToSameLevel(X86CpuBase& c, uint32_t offset, uint32_t past, Enter enter) {
    if (!enter()) {
        return false;
    }
    c.EIP = offset;
    c.ESP = past;
    return true;
}
// The end of a RET or IRET to the outer level of selector's RPL: the outer SS:ESP popped from
// past on, enter, then CPL, EIP and SS; pointer receives the popped ESP, which the caller sets.
template <typename Enter>
inline bool ReturnToOuterLevel(X86CpuBase& c, uint16_t selector, uint32_t offset, bool wide,
                               uint32_t entryEsp, uint32_t past, Enter enter, uint32_t* pointer) {
    c.ESP = past;
    SegmentCache stack;
    if (!PopOuterStack(c, selector, wide, entryEsp, &stack, pointer) || !enter()) {
        return false;
    }
    c.SetCpl(static_cast<uint8_t>(selector & 3));
    c.EIP = offset;
    InstallStack(c, stack);
    return true;
}
bool FarJumpProtected(X86CpuBase& c, uint16_t selector, uint32_t offset);
bool FarCallProtected(X86CpuBase& c, uint16_t selector, uint32_t offset);
bool FarReturnProtected(X86CpuBase& c, uint16_t releaseBytes);
// IRET in protected mode, to the same or an outer level or into virtual-8086 mode
// (x86_iret_protected.cpp).
bool InterruptReturnProtected(X86CpuBase& c);
// Delivery through the IDT in protected and virtual-8086 mode (x86_idt_delivery.cpp); ext is the
// EXT bit of the error codes.
bool DeliverThroughIdt(X86CpuBase& c, uint8_t vector, InterruptKind kind, int32_t errorCode,
                       uint32_t savedEsp);

// The ways into a task switch (x86_task_transfers.cpp). JMP or CALL to the TSS descriptor or
// task gate d at selector:
bool TaskTransfer(X86CpuBase& c, const RawDescriptor& d, uint16_t selector, bool call);
// A task gate in the IDT naming tssSelector; hasCode pushes code onto the new task's stack.
bool DeliverThroughTaskGate(X86CpuBase& c, uint16_t tssSelector, uint32_t ext, bool hasCode,
                            uint32_t code);
// IRET with NT set: back to the task of the current TSS's back link.
bool ReturnFromNestedTask(X86CpuBase& c);

}  // namespace emu::x86prot
