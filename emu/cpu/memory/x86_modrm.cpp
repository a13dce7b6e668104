// SPDX-License-Identifier: GPL-2.0-or-later
// ModRM and SIB effective-address decoding of the 32-bit address size, which charges no
// effective-address cost, and the 16-bit forms (with the model's costs, inline in
// x86_memory_inline.h) for a displacement outside the armed fetch range. Segment overrides reach
// the EBP and ESP forms through the two segment pointers in effect, which the base-segment table
// refers to.
#include <cstring>

#include "emu/cpu/x86_cpu.h"

namespace emu {

namespace {

// The operand of width bytes into operandScratch.
bool ReadOperand(X86CpuBase& c, uint32_t width) {
    uint8_t* out = c.operandScratch.data();
    switch (width) {
        case 1:
            return c.ReadByte(c.operandSegment, c.effectiveAddress, out);
        case 2: {
            uint16_t v = 0;
            if (!c.ReadWord(c.operandSegment, c.effectiveAddress, &v)) {
                return false;
            }
            StoreU16(out, v);
            return true;
        }
        default: {
            uint32_t v = 0;
            if (!c.ReadDword(c.operandSegment, c.effectiveAddress, &v)) {
                return false;
            }
            StoreU32(out, v);
            return true;
        }
    }
}

}  // namespace

namespace x86mem {

template <uint32_t width>
bool DecodeMemory16OutsideRange(X86CpuBase& c, uint8_t modrm, int32_t* extra, bool read) {
    return DecodeMemory16<width, false>(c, modrm, extra, read);
}

template bool DecodeMemory16OutsideRange<1>(X86CpuBase&, uint8_t, int32_t*, bool);
template bool DecodeMemory16OutsideRange<2>(X86CpuBase&, uint8_t, int32_t*, bool);
template bool DecodeMemory16OutsideRange<4>(X86CpuBase&, uint8_t, int32_t*, bool);

bool DecodeMemory32(X86CpuBase& c, uint8_t modrm, bool read, uint32_t width) {
    const uint32_t mod = modrm >> 6;
    const uint32_t rm = modrm & 7;
    uint8_t sib = 0;
    if (rm == 4 && !c.FetchByte(&sib)) {
        return false;
    }
    uint32_t displacement = 0;
    if (mod == 1) {
        uint8_t d = 0;
        if (!c.FetchByte(&d)) {
            return false;
        }
        displacement = static_cast<uint32_t>(static_cast<int8_t>(d));
    } else if (mod == 2 && !c.FetchDword(&displacement)) {
        return false;
    }
    c.memoryOperand = 1;
    c.effectiveAddress = displacement;
    const uint32_t base = rm == 4 ? sib & 7u : rm;
    SegmentCache* segment = c.dataSegmentInEffect;
    uint32_t ea = 0;
    if (mod == 0 && base == 5) {
        // A 32-bit direct address (after the SIB byte when there is one).
        if (!c.FetchDword(&ea)) {
            return false;
        }
    } else {
        ea = c.Reg32(base) + displacement;
        segment = *c.baseSegment[base];
    }
    if (rm == 4) {
        const uint32_t index = (sib >> 3) & 7;
        if (index != 4) {
            ea += c.Reg32(index) << (sib >> 6);
        }
    }
    c.effectiveAddress = ea;
    c.operandSegment = segment;
    c.operandPtr = c.operandScratch.data();
    return !read || ReadOperand(c, width);
}

}  // namespace x86mem

}  // namespace emu
