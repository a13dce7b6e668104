// SPDX-License-Identifier: GPL-2.0-or-later
// The instructions of this range that the 8086 class lacks: BOUND (62h), ARPL (63h), IMUL with an
// immediate (69h, 6Bh) and the port strings INS/OUTS (6Ch-6Fh). The 8086 class runs 60h-6Fh as
// the short jumps 70h-7Fh (x86_ops_control.cpp), so its table never reaches these handlers.
// The REP forms of INS and OUTS hand the repetition to their loops (x86_port_strings.cpp).
#include <type_traits>

#include "emu/core/port_map.h"
#include "emu/cpu/x86_ops.h"
#include "emu/cpu/x86_string_batches.h"

namespace emu::x86 {

namespace {

// BOUND: the signed register against the lower and upper bound stored at the memory operand.
template <typename T>
bool Bound(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseLockOr8086(c) || !Fetch(c, &modrm) || !DecodeModRm<T>(c, modrm, false)) {
        return false;
    }
    if (c.memoryOperand == 0) {
        c.RaiseUd();
        return false;
    }
    using Signed = std::conditional_t<sizeof(T) == 2, int16_t, int32_t>;
    Signed lower = 0;
    Signed upper = 0;
    if constexpr (sizeof(T) == 2) {
        uint32_t bounds = 0;
        if (!c.ReadDword(c.operandSegment, c.effectiveAddress, &bounds)) {
            return false;
        }
        lower = static_cast<int16_t>(bounds);
        upper = static_cast<int16_t>(bounds >> 16);
    } else {
        uint64_t bounds = 0;
        if (!c.ReadQword(c.operandSegment, c.effectiveAddress, &bounds)) {
            return false;
        }
        lower = static_cast<int32_t>(bounds);
        upper = static_cast<int32_t>(bounds >> 32);
    }
    const Signed index = static_cast<Signed>(LoadOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7)));
    if (index < lower || index > upper) {
        c.RaiseBr();
        return false;
    }
    return true;
}

// ARPL (16-bit operands, protected mode only): raises the destination's RPL to the source's. A
// memory operand is read as a read, and written only when its RPL changes: an unchanged selector
// in a read-only segment passes without a fault.
bool AdjustRpl(X86CpuBase& c) {
    if (RefuseLockOr8086(c)) {
        return false;
    }
    if (c.operatingMode != kModeProtected) {
        c.RaiseUd();
        return false;
    }
    uint8_t modrm = 0;
    if (!Fetch(c, &modrm) || !DecodeModRm<uint16_t>(c, modrm, false)) {
        return false;
    }
    uint16_t destination = 0;
    if (c.memoryOperand != 0) {
        if (!c.ReadWord(c.operandSegment, c.effectiveAddress, &destination)) {
            return false;
        }
    } else {
        destination = LoadOperand<uint16_t>(c.operandPtr);
    }
    const uint16_t source = c.Reg16((modrm >> 3) & 7);
    if ((destination & 3) >= (source & 3)) {
        c.EFLAGS &= ~Flag::kZF;
        return true;
    }
    const uint16_t adjusted = static_cast<uint16_t>((destination & ~3u) | (source & 3u));
    if (c.memoryOperand != 0) {
        if (!c.WriteWord(c.operandSegment, c.effectiveAddress, adjusted)) {
            return false;
        }
    } else {
        StoreOperand<uint16_t>(c.operandPtr, adjusted);
    }
    c.EFLAGS |= Flag::kZF;
    return true;
}

// IMUL reg, r/m, imm: the signed product in double width; CF and OF when it does not fit.
template <typename T, bool kByteImmediate>
bool MultiplyImmediate(X86CpuBase& c) {
    uint8_t modrm = 0;
    if (RefuseLockOr8086(c) || !Fetch(c, &modrm) || !DecodeModRm<T>(c, modrm, true)) {
        return false;
    }
    using Signed = std::conditional_t<sizeof(T) == 2, int16_t, int32_t>;
    int64_t immediate = 0;
    if constexpr (kByteImmediate) {
        uint8_t byte = 0;
        if (!Fetch(c, &byte)) {
            return false;
        }
        immediate = static_cast<int8_t>(byte);
    } else {
        T value = 0;
        if (!Fetch<T>(c, &value)) {
            return false;
        }
        immediate = static_cast<Signed>(value);
    }
    const int64_t product = static_cast<Signed>(LoadOperand<T>(c.operandPtr)) * immediate;
    const T low = static_cast<T>(product);
    StoreOperand<T>(RegisterPtr<T>(c, (modrm >> 3) & 7), low);
    const bool overflow = product != static_cast<Signed>(low);
    c.EFLAGS = (c.EFLAGS & ~(Flag::kCF | Flag::kOF)) | (overflow ? Flag::kCF | Flag::kOF : 0u);
    return true;
}

// REP INS and REP OUTS: the loop of the element size and address size moves a batch; an
// unfinished count runs the instruction again, unless an INS batch stored over the instruction's
// own bytes with interrupts off (StoredOverOwnBytes): then it finishes the count, as REP MOVS and
// STOS do. The loop charges the elements, the tail the memory column.
using x86strings::RepLoop;
template <typename T, bool kInput>
[[gnu::noinline]] bool RepeatPortString(X86CpuBase& c) {
    static constexpr RepLoop kLoops[2][3] = {
        {&X86CpuBase::RepOutsByte16, &X86CpuBase::RepOutsWord16, &X86CpuBase::RepOutsDword16},
        {&X86CpuBase::RepInsByte16, &X86CpuBase::RepInsWord16, &X86CpuBase::RepInsDword16}};
    static constexpr RepLoop kLoops32[2][3] = {
        {&X86CpuBase::RepOutsByte32, &X86CpuBase::RepOutsWord32, &X86CpuBase::RepOutsDword32},
        {&X86CpuBase::RepInsByte32, &X86CpuBase::RepInsWord32, &X86CpuBase::RepInsDword32}};
    constexpr size_t size = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2;
    c.memoryOperand = 1;
    const uint32_t mask = c.addressSize32 | 0xFFFFu;
    const uint32_t count = c.ECX & mask;
    const uint32_t di = c.EDI;
    const bool done = c.addressSize32 != 0 ? (c.*kLoops32[kInput][size])()
                                           : (c.*kLoops[kInput][size])();
    if (!done) {
        return false;
    }
    if (const uint32_t left = c.ECX & mask; left != 0) {
        if constexpr (kInput) {
            if (x86strings::StoredOverOwnBytes(c, di, count - left, sizeof(T))) [[unlikely]] {
                return x86strings::FinishRepetition(c, kLoops[1][size]);
            }
        }
        c.EIP = c.instructionStart;
    }
    return true;
}

// The index register (SI or DI, ESI or EDI with 32-bit addressing) moved by size as DF says.
void Advance(X86CpuBase& c, uint32_t& index, uint32_t size) {
    const uint32_t step = (c.EFLAGS & Flag::kDF) != 0 ? 0u - size : size;
    if (c.addressSize32 != 0) {
        index += step;
    } else {
        X86CpuBase::SetLow16(index, static_cast<uint16_t>(index + step));
    }
}

// INS: port DX to ES:DI (ES always). A port handler that abandons the instruction stops it
// before the store.
template <typename T>
bool InputString(X86CpuBase& c) {
    if (RefuseLockOr8086(c)) {
        return false;
    }
    if (c.repPrefix != 0) {
        return RepeatPortString<T, true>(c);
    }
    if (!PortAllowed(c, c.DX(), sizeof(T))) {
        return false;
    }
    uint8_t retry = 0;
    T value = static_cast<T>(~T{0});
    if (c.ports == nullptr) {
        // No port map: the open bus.
    } else if constexpr (sizeof(T) == 1) {
        value = c.ports->ReadByte(c.DX(), 0, &retry);
    } else if constexpr (sizeof(T) == 2) {
        value = c.ports->ReadWord(c.DX(), 0, &retry);
    } else {
        value = c.ports->ReadDword(c.DX(), 0, &retry);
    }
    if (c.instructionFault) {
        return false;
    }
    if (retry != 0) {
        value = 0;
    }
    const uint32_t offset = c.addressSize32 != 0 ? c.EDI : c.DI();
    if (!Write<T>(c, &c.ES, offset, value)) {
        return false;
    }
    Advance(c, c.EDI, sizeof(T));
    return true;
}

// OUTS: the element at DS:SI (or the override) to port DX.
template <typename T>
bool OutputString(X86CpuBase& c) {
    if (RefuseLockOr8086(c)) {
        return false;
    }
    if (c.repPrefix != 0) {
        return RepeatPortString<T, false>(c);
    }
    const uint32_t offset = c.addressSize32 != 0 ? c.ESI : c.SI();
    T value = 0;
    if (!Read<T>(c, c.dataSegmentInEffect, offset, &value) || !PortAllowed(c, c.DX(), sizeof(T))) {
        return false;
    }
    if (c.ports == nullptr) {
        // No port map: the write goes nowhere.
    } else if constexpr (sizeof(T) == 1) {
        c.ports->WriteByte(c.DX(), value);
    } else if constexpr (sizeof(T) == 2) {
        c.ports->WriteWord(c.DX(), value);
    } else {
        c.ports->WriteDword(c.DX(), value);
    }
    if (c.instructionFault) {
        return false;
    }
    Advance(c, c.ESI, sizeof(T));
    return true;
}

}  // namespace

void Install186Ops(OpTables& t) {
    t.dispatch[0x62] = Bound<uint16_t>;
    t.dispatch[0x162] = Bound<uint32_t>;
    t.SetBoth(0x63, AdjustRpl);
    t.dispatch[0x69] = MultiplyImmediate<uint16_t, false>;
    t.dispatch[0x169] = MultiplyImmediate<uint32_t, false>;
    t.dispatch[0x6B] = MultiplyImmediate<uint16_t, true>;
    t.dispatch[0x16B] = MultiplyImmediate<uint32_t, true>;
    t.SetBoth(0x6C, InputString<uint8_t>);
    t.dispatch[0x6D] = InputString<uint16_t>;
    t.dispatch[0x16D] = InputString<uint32_t>;
    t.SetBoth(0x6E, OutputString<uint8_t>);
    t.dispatch[0x6F] = OutputString<uint16_t>;
    t.dispatch[0x16F] = OutputString<uint32_t>;
}

}  // namespace emu::x86
