// SPDX-License-Identifier: GPL-2.0-or-later
// Small members that serve the interpreters: the out-of-line half of the value fetch, the
// immediate fetchers, the 16-bit PUSHA and POPA bodies, and the disassembler's
// immediate fetcher, which never faults. The fetchers read at CS:EIP through the instruction
// fetch (limit check, code-fetch translation, RAM and device pages, page crossings) and leave
// the value, widened to the operand width, in immediateBuffer.
#include <cstdio>

#include "emu/cpu/x86_ops.h"

namespace emu {

namespace x86 {

template <typename T>
int32_t FetchValueOutsideRange(X86CpuBase& c) {
    T value = 0;
    bool fetched = false;
    if constexpr (sizeof(T) == 1) {
        fetched = c.FetchByte(&value);
    } else {
        fetched = c.FetchWord(&value);
    }
    return fetched ? int32_t{value} : -1;
}

template int32_t FetchValueOutsideRange<uint8_t>(X86CpuBase& c);
template int32_t FetchValueOutsideRange<uint16_t>(X86CpuBase& c);

namespace {

// The immediate of T's width, read as Signed and widened to Wide (T itself, or the sign extension
// of a byte), left as a doubleword in the immediate buffer.
template <typename T, typename Signed = T, typename Wide = T>
bool LoadImmediate(X86CpuBase& c) {
    T value = 0;
    if (!x86mem::Fetch(c, &value)) {
        return false;
    }
    StoreU32(c.immediateBuffer.data(), static_cast<Wide>(static_cast<Signed>(value)));
    c.immediatePtr = c.immediateBuffer.data();
    return true;
}

}  // namespace

bool RaiseGp0AndFail(X86CpuBase& c) {
    c.RaiseGp0();
    return false;
}

}  // namespace x86

bool X86CpuBase::FetchImmByte() {
    return x86::LoadImmediate<uint8_t>(*this);
}

bool X86CpuBase::FetchImmWord() {
    return x86::LoadImmediate<uint16_t>(*this);
}

bool X86CpuBase::FetchImmDword() {
    return x86::LoadImmediate<uint32_t>(*this);
}

bool X86CpuBase::FetchImmByteSx16() {
    return x86::LoadImmediate<uint8_t, int8_t, uint16_t>(*this);
}

bool X86CpuBase::FetchImmByteSx32() {
    return x86::LoadImmediate<uint8_t, int8_t, uint32_t>(*this);
}

// AX, CX, DX, BX, the SP of the start, BP, SI, DI. A failure puts ESP back; the words already
// written stay.
bool X86CpuBase::Pusha16() {
    if (IsExceptionPending()) {
        return false;
    }
    const uint32_t savedEsp = ESP;
    for (uint32_t index = 0; index < 8; ++index) {
        const uint16_t value = index == 4 ? static_cast<uint16_t>(savedEsp) : Reg16(index);
        if (!x86::Push<uint16_t>(*this, value)) {
            ESP = savedEsp;
            return false;
        }
    }
    return true;
}

// DI, SI, BP, one discarded word, BX, DX, CX, AX. A failure puts ESP back; the registers already
// popped keep their values.
bool X86CpuBase::Popa16() {
    if (IsExceptionPending()) {
        return false;
    }
    const uint32_t savedEsp = ESP;
    for (uint32_t n = 0; n < 8; ++n) {
        const uint32_t index = 7 - n;
        uint16_t value = 0;
        if (!x86::Pop<uint16_t>(*this, &value)) {
            ESP = savedEsp;
            return false;
        }
        if (index != 4) {
            SetReg16(index, value);
        }
    }
    return true;
}

bool X86CpuBase::DasmFetchImmByte() {
    uint8_t value = 0;
    if (!PeekCodeByte(&value)) {
        dasmHex.Append("??");
        return false;
    }
    immediateBuffer = {value, 0, 0, 0};
    immediatePtr = immediateBuffer.data();
    char text[4];
    std::snprintf(text, sizeof(text), "%.2X", value);
    dasmHex.Append(text);
    return true;
}

}  // namespace emu
