// SPDX-License-Identifier: GPL-2.0-or-later
// The disassembler's instruction-byte fetch: CS:EIP through the peek TLB, without faults,
// accessed bits or the interpreter's code TLB. Every device read carries the inspection flag, so
// looking at code in device memory changes nothing in the device.
#include <cstring>

#include "emu/core/memory_map.h"
#include "emu/cpu/disasm/x86_disasm.h"

namespace emu {

namespace {

// The flag that marks the debugger's inspection reads to a device's read handler.
constexpr uint8_t kInspectRead = 1;
constexpr uint32_t kFrameMask = 0xFFFFF000u;

// Physical address of one code byte, through the peek TLB when paging is on.
bool TranslateCode(X86Cpu& cpu, uint32_t linear, uint32_t* physical) {
    if (!cpu.pagingEnabled) {
        *physical = linear & cpu.physicalAddressMask;
        return true;
    }
    TlbEntry& entry = cpu.peekTlb[(linear >> 12) & 63];
    if (entry.tag == ((linear & kFrameMask) | cpu.tlbKeyBits | (cpu.cpl & 3u))) {
        *physical = (entry.physicalPage | (linear & 0xFFF)) & cpu.physicalAddressMask;
        return true;
    }
    uint32_t address = linear;
    if (!cpu.PeekTranslate(&address, &entry)) {
        return false;
    }
    *physical = address & cpu.physicalAddressMask;
    return true;
}

// One byte through the memory map; false when a handler aborted.
bool MapByte(X86Cpu& cpu, uint32_t physical, uint8_t* out) {
    if (cpu.memory == nullptr) {
        return false;
    }
    *out = cpu.memory->ReadByte(physical, kInspectRead);
    return !cpu.instructionFault;
}

void AppendHex(common::NarrowString& hex, const uint8_t* bytes, uint32_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[2 * 4 + 1] = {};
    for (uint32_t i = 0; i < n; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    hex.Append(text);
}

}  // namespace

// The byte route: a plain RAM page straight from its buffer, a device page from its handler (a
// declined byte from RAM), everything else through the memory map.
bool X86Disassembler::FetchPhysical(uint32_t physical, uint8_t* out) {
    if (physical < cpu.memorySize && cpu.pageTable != nullptr) {
        const PageDescriptor& d = cpu.pageTable[physical >> MemoryInterface::kPageShift];
        const uint32_t kind = d.flags & x86mem::kFetchTest;
        if (kind == x86mem::kReadRam) {
            *out = static_cast<const uint8_t*>(
                d.read.context)[physical & MemoryInterface::kPageOffsetMask];
            return true;
        }
        if (kind == x86mem::kReadDevice) {
            if (!d.read.handler(d.read.context, physical, 1, out, kInspectRead)) {
                *out = cpu.hostMemory[physical];
            }
            if (!cpu.instructionFault) {
                return true;
            }
        }
    }
    return MapByte(cpu, physical, out);
}

bool X86Disassembler::FetchBytes(uint32_t n, uint8_t* out) {
    const uint32_t offset = cpu.EIP & cpu.offsetMask;
    // On the 8086 class an operand that runs past offset FFFFh continues at offset 0, as the
    // 8088 and 8086 fetch it.
    const bool wraps = n > 1 && cpu.offsetMask == 0xFFFFu && offset + (n - 1) > 0xFFFFu;
    if (!wraps && uint64_t{offset} + (n - 1) > cpu.CS.highBound) {
        return false;
    }
    uint32_t physical[4] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = wraps ? (offset + i) & 0xFFFFu : offset + i;
        if (at > cpu.CS.highBound || !TranslateCode(cpu, cpu.CS.base + at, &physical[i])) {
            return false;
        }
    }
    if (n == 1) {
        if (!FetchPhysical(physical[0], out)) {
            return false;
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            if (!MapByte(cpu, physical[i], &out[i])) {
                return false;
            }
        }
    }
    cpu.EIP = (offset + n) & cpu.offsetMask;
    AppendHex(cpu.dasmHex, out, n);
    return true;
}

void X86Disassembler::AppendFailure(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        cpu.dasmHex.Append("??");
    }
}

bool X86Disassembler::DasmFetchByte(uint8_t* out) {
    if (!FetchBytes(1, out)) {
        AppendFailure(1);
        return false;
    }
    return true;
}

bool X86Disassembler::DasmFetchWord(uint16_t* out) {
    uint8_t bytes[2] = {};
    if (!FetchBytes(2, bytes)) {
        AppendFailure(2);
        return false;
    }
    *out = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool X86Disassembler::DasmFetchDword(uint32_t* out) {
    uint8_t bytes[4] = {};
    if (!FetchBytes(4, bytes)) {
        AppendFailure(4);
        return false;
    }
    std::memcpy(out, bytes, sizeof(*out));
    return true;
}

bool X86Disassembler::NamedOnFailure(bool fetched, const char* failedName) {
    if (!fetched) {
        mnemonic.Assign(failedName, -1);
    }
    return fetched;
}

bool X86Disassembler::DasmFetchByte(uint8_t* out, const char* failedName) {
    return NamedOnFailure(DasmFetchByte(out), failedName);
}

bool X86Disassembler::DasmFetchWord(uint16_t* out, const char* failedName) {
    return NamedOnFailure(DasmFetchWord(out), failedName);
}

bool X86Disassembler::DasmFetchDword(uint32_t* out, const char* failedName) {
    return NamedOnFailure(DasmFetchDword(out), failedName);
}

bool X86Disassembler::DasmFetchIm8() {
    uint8_t v = 0;
    if (!DasmFetchByte(&v)) {
        return false;
    }
    immediateValue = (immediateValue & 0xFFFFFF00u) | v;
    registerValue = &immediateValue;
    return true;
}

bool X86Disassembler::DasmFetchIm16() {
    uint16_t v = 0;
    if (!DasmFetchWord(&v)) {
        return false;
    }
    immediateValue = (immediateValue & 0xFFFF0000u) | v;
    registerValue = &immediateValue;
    return true;
}

bool X86Disassembler::DasmFetchIm32() {
    if (!DasmFetchDword(&immediateValue)) {
        return false;
    }
    registerValue = &immediateValue;
    return true;
}

bool X86Disassembler::DasmFetchIm8s16() {
    uint8_t v = 0;
    if (!DasmFetchByte(&v)) {
        return false;
    }
    const auto extended = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(v)));
    immediateValue = (immediateValue & 0xFFFF0000u) | extended;
    registerValue = &immediateValue;
    return true;
}

bool X86Disassembler::DasmFetchIm8s32() {
    uint8_t v = 0;
    if (!DasmFetchByte(&v)) {
        return false;
    }
    immediateValue = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
    registerValue = &immediateValue;
    return true;
}

}  // namespace emu
