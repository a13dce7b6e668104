// SPDX-License-Identifier: GPL-2.0-or-later
// The disassembler's reads of memory operands and stack items. They find what the processor's
// data read would find (segment rights and bounds, the 8086 offset wrap, alignment checking, the
// page rights under paging) and answer false where that read would fault, but they raise
// nothing, set no accessed bit, fill no TLB or fast-access entry, and every device read carries
// the inspection flag: looking at an instruction changes nothing in the machine.
#include <cstring>

#include "emu/core/memory_map.h"
#include "emu/cpu/disasm/x86_disasm.h"

namespace emu {

namespace {

// The flag that marks the debugger's inspection reads to a device's read handler.
constexpr uint8_t kInspectRead = 1;
constexpr uint32_t kMaxOperandBytes = 8;

// n bytes at physical p through a device page's handler with the inspection flag; a declined
// width is read in halves, a declined byte from the page's RAM, as the processor's reads do.
void InspectHandler(X86Cpu& cpu, const PageDescriptor& d, uint32_t p, uint32_t n, uint8_t* out) {
    if (d.read.handler(d.read.context, p, n, out, kInspectRead)) {
        return;
    }
    if (n == 1) {
        *out = cpu.hostMemory[p];
        return;
    }
    const uint32_t half = n / 2;
    InspectHandler(cpu, d, p, half, out);
    InspectHandler(cpu, d, p + half, n - half, out + half);
}

// n bytes at physical p when they lie in one page of the descriptor table: RAM directly, a
// device through its handler. False when another route must take them (byte by byte).
bool InspectDirect(X86Cpu& cpu, uint32_t p, uint32_t n, uint8_t* out, bool* aborted) {
    if (cpu.pageTable == nullptr || p >= cpu.memorySize || cpu.memorySize - p < n ||
        (p & x86mem::kPageMask) > x86mem::kPageSize - n) {
        return false;
    }
    const PageDescriptor& d = cpu.pageTable[p >> x86mem::kPageShift];
    const uint32_t kind = d.flags & x86mem::kReadTest;
    if (kind == x86mem::kReadRam) {
        std::memcpy(out, static_cast<const uint8_t*>(d.read.context) + (p & x86mem::kPageMask), n);
        return true;
    }
    if (kind == x86mem::kReadDevice) {
        InspectHandler(cpu, d, p, n, out);
        *aborted = cpu.instructionFault;
        return true;
    }
    return false;
}

}  // namespace

bool X86Disassembler::InspectRead(SegmentCache* segment, uint32_t offset, uint32_t n,
                                  uint32_t alignMask, uint8_t* out) {
    if (n == 0 || n > kMaxOperandBytes || (segment->flags & SegmentFlag::kReadable) == 0) {
        return false;
    }
    const uint32_t off = offset & cpu.offsetMask;
    uint32_t linear[kMaxOperandBytes];
    if (n > 1 && cpu.offsetMask == 0xFFFFu && off + (n - 1) > 0xFFFFu) {
        // 8086 class: the bytes past offset FFFFh continue at offset 0 of the segment.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t o = (off + i) & 0xFFFFu;
            if (o < segment->lowBound || o > segment->highBound) {
                return false;
            }
            linear[i] = segment->base + o;
        }
    } else {
        if (off < segment->lowBound || uint64_t{off} + (n - 1) > segment->highBound) {
            return false;
        }
        if (alignMask != 0 && cpu.alignmentCheckActive && (off & alignMask) != 0) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            linear[i] = segment->base + off + i;
        }
    }
    uint32_t physical[kMaxOperandBytes];
    for (uint32_t i = 0; i < n; ++i) {
        physical[i] = linear[i];
        if (cpu.pagingEnabled && !cpu.PeekTranslateRead(&physical[i], 0)) {
            return false;
        }
        physical[i] &= cpu.physicalAddressMask;
    }
    // A far pointer is read as its offset and then its selector, as the processor reads it.
    const uint32_t chunks[2] = {n == 6 ? 4u : n, n == 6 ? 2u : 0u};
    uint32_t at = 0;
    for (uint32_t size : chunks) {
        if (size == 0) {
            break;
        }
        bool contiguous = true;
        for (uint32_t i = 1; i < size; ++i) {
            contiguous = contiguous && physical[at + i] == physical[at] + i;
        }
        bool aborted = false;
        if (!contiguous || !InspectDirect(cpu, physical[at], size, out + at, &aborted)) {
            for (uint32_t i = at; i < at + size && !aborted; ++i) {
                if (!InspectDirect(cpu, physical[i], 1, &out[i], &aborted)) {
                    if (cpu.memory == nullptr) {
                        return false;
                    }
                    out[i] = cpu.memory->ReadByte(physical[i], kInspectRead);
                    aborted = cpu.instructionFault;
                }
            }
        }
        if (aborted) {
            return false;
        }
        at += size;
    }
    return true;
}

bool X86Disassembler::InspectByte(SegmentCache* segment, uint32_t offset, uint8_t* out) {
    return InspectRead(segment, offset, 1, 0, out);
}

bool X86Disassembler::InspectWord(SegmentCache* segment, uint32_t offset, uint16_t* out) {
    uint8_t bytes[2];
    if (!InspectRead(segment, offset, 2, 1, bytes)) {
        return false;
    }
    *out = LoadU16(bytes);
    return true;
}

bool X86Disassembler::InspectDword(SegmentCache* segment, uint32_t offset, uint32_t* out) {
    uint8_t bytes[4];
    if (!InspectRead(segment, offset, 4, 3, bytes)) {
        return false;
    }
    *out = LoadU32(bytes);
    return true;
}

bool X86Disassembler::InspectQword(SegmentCache* segment, uint32_t offset, uint64_t* out) {
    uint8_t bytes[8];
    if (!InspectRead(segment, offset, 8, 7, bytes)) {
        return false;
    }
    *out = LoadU64(bytes);
    return true;
}

bool X86Disassembler::InspectFword(SegmentCache* segment, uint32_t offset, uint8_t* out) {
    return InspectRead(segment, offset, 6, 0, out);
}

}  // namespace emu
