// SPDX-License-Identifier: GPL-2.0-or-later
// ModRM (and SIB) effective-address decoding. The 16-bit forms charge the 8086 effective-address
// costs of the model ("ETAB": displacement, one register, two registers); the 32-bit forms charge
// nothing. Segment overrides reach the BP/EBP/ESP forms through the two segment pointers in
// effect, which the base-segment table refers to.
#include <cstring>

#include "emu/cpu/x86_cpu.h"

namespace emu {

namespace {

enum EaCost : uint32_t { kDisplacementCost = 0, kOneRegisterCost = 1, kTwoRegisterCost = 2 };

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

bool DecodeMemory16(X86CpuBase& c, uint8_t modrm, int32_t* extra, bool read, uint32_t width) {
    const uint32_t mod = modrm >> 6;
    const uint32_t rm = modrm & 7;
    const auto& cost = c.eaCostTable;
    uint32_t ea = 0;
    if (mod == 1) {
        *extra += cost[kDisplacementCost];
        uint8_t d = 0;
        if (!c.FetchByte(&d)) {
            return false;
        }
        ea = static_cast<uint32_t>(static_cast<int8_t>(d));
    } else if (mod == 2) {
        *extra += cost[kDisplacementCost];
        uint16_t d = 0;
        if (!c.FetchWord(&d)) {
            return false;
        }
        ea = d;
    }
    c.memoryOperand = 1;
    c.effectiveAddress = ea;
    SegmentCache* segment = c.dataSegmentInEffect;
    switch (rm) {
        case 0:
            ea += c.BX() + c.SI();
            *extra += cost[kTwoRegisterCost];
            break;
        case 1:
            ea += c.BX() + c.DI();
            *extra += cost[kTwoRegisterCost];
            break;
        case 2:
            ea += c.BP() + c.SI();
            segment = c.stackSegmentInEffect;
            *extra += cost[kTwoRegisterCost];
            break;
        case 3:
            ea += c.BP() + c.DI();
            segment = c.stackSegmentInEffect;
            *extra += cost[kTwoRegisterCost];
            break;
        case 4:
            ea += c.SI();
            *extra += cost[kOneRegisterCost];
            break;
        case 5:
            ea += c.DI();
            *extra += cost[kOneRegisterCost];
            break;
        case 6:
            if (mod == 0) {
                // A direct address: no register.
                *extra += cost[kDisplacementCost];
                uint16_t d = 0;
                if (!c.FetchWord(&d)) {
                    return false;
                }
                ea = d;
            } else {
                ea += c.BP();
                segment = c.stackSegmentInEffect;
                *extra += cost[kOneRegisterCost];
            }
            break;
        default:
            ea += c.BX();
            *extra += cost[kOneRegisterCost];
            break;
    }
    c.effectiveAddress = ea & 0xFFFF;
    c.operandSegment = segment;
    c.operandPtr = c.operandScratch.data();
    return !read || ReadOperand(c, width);
}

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
