// SPDX-License-Identifier: GPL-2.0-or-later
// The SSE subset executor: the 16-byte moves MOVUPS and MOVAPS, the prefetch hints, LDMXCSR and
// STMXCSR, on the P6 class. All but the prefetch hints run only once the system has set
// CR4.OSFXSR and while CR0 lets the x87 unit run (EM clear, else #UD; TS clear, else #NM). A
// 16-byte memory operand moves as two 8-byte halves, low half first, through the transfer buffer
// (so a fault on the second half of a store leaves the first written). With F3h in front, 10h and
// 11h are MOVSS, which moves the low dword alone; F3h before the aligned moves, and F2h before
// any of the four (the double-precision forms of later classes), raise #UD. The packed-single
// unpack, arithmetic and logic forms (14h, 15h, 51h-59h, 5Ch-5Fh) decode their operand and compute
// nothing: not emulated. The 0Fh interpreter does not dispatch here.
#include <array>
#include <cstring>

#include "emu/cpu/x86_cpu.h"
#include "emu/cpu/x87/simd_steps.h"

namespace emu {

namespace {

constexpr uint32_t kFirstSseModel = 0x6000;
constexpr uint32_t kAlignment = 16;
// The MXCSR bits LDMXCSR may set: the flags, masks, rounding and flush-to-zero. Bits 31-16 are
// reserved, and so is bit 6 (denormals-are-zero) on the P6 class; setting one raises #GP(0).
constexpr uint32_t kMxcsrWritable = 0x0000FFBF;
// CR4.OSFXSR: the system saves the SSE state on task switches, so the SSE instructions may run.
constexpr uint32_t kCr4Osfxsr = 0x00000200;

using simd::Decode;
using simd::Failed;
using simd::Undefined;

// The instructions that use the SSE state (not the prefetch hints): #UD until the system has set
// CR4.OSFXSR, then the x87 unit's CR0 gates. False after raising.
bool SseEnabled(X86CpuBase& c, int32_t* extra) {
    if ((c.CR4 & kCr4Osfxsr) == 0) {
        return Undefined(c, extra);
    }
    return simd::UnitAvailable(c, extra);
}

// F3h (REP) as the last repeat prefix: the scalar form.
constexpr int8_t kRepeatF3 = -1;

bool IsPackedSingle(uint8_t op) {
    return op == 0x14 || op == 0x15 || (op >= 0x51 && op <= 0x59) || (op >= 0x5C && op <= 0x5F);
}

// MOVAPS: the linear address of a memory operand must be a multiple of 16, checked before any
// access.
bool Aligned(X86CpuBase& c) {
    if (((c.operandSegment->base + c.effectiveAddress) & (kAlignment - 1)) != 0) {
        c.RaiseGp0();
        return false;
    }
    return true;
}

// MOVSS between registers: the low dword of from into to, the rest of to kept.
void MoveLowDword(std::array<uint8_t, 16>& to, const std::array<uint8_t, 16>& from) {
    std::memcpy(to.data(), from.data(), 4);
}

// 10h and 28h: XMM reg from memory or XMM rm; scalar, the MOVSS form of 10h.
bool Load(X86CpuBase& c, uint8_t op, uint8_t modrm, bool scalar, int32_t* extra) {
    auto& xmm = c.sse.xmm;
    const uint32_t reg = (modrm >> 3) & 7;
    if (c.memoryOperand == 0) {
        if (scalar) {
            MoveLowDword(xmm[reg], xmm[modrm & 7]);
        } else {
            xmm[reg] = xmm[modrm & 7];
        }
        return true;
    }
    if (scalar) {
        // The dword from memory, the upper three cleared.
        uint32_t value = 0;
        if (!c.ReadDword(c.operandSegment, c.effectiveAddress, &value)) {
            return Failed(c, extra);
        }
        auto& buffer = c.sse.slots[0];
        buffer = {};
        StoreU32(buffer.data(), value);
        xmm[reg] = buffer;
        return true;
    }
    if (op == 0x28 && !Aligned(c)) {
        return Failed(c, extra);
    }
    uint64_t low = 0;
    uint64_t high = 0;
    if (!c.ReadQword(c.operandSegment, c.effectiveAddress, &low) ||
        !c.ReadQword(c.operandSegment, c.effectiveAddress + 8, &high)) {
        return Failed(c, extra);
    }
    auto& buffer = c.sse.slots[0];
    StoreU64(buffer.data(), low);
    StoreU64(buffer.data() + 8, high);
    xmm[reg] = buffer;
    return true;
}

// 11h and 29h: XMM reg to memory or XMM rm; scalar, the MOVSS form of 11h.
bool Store(X86CpuBase& c, uint8_t op, uint8_t modrm, bool scalar, int32_t* extra) {
    auto& xmm = c.sse.xmm;
    const uint32_t reg = (modrm >> 3) & 7;
    if (c.memoryOperand == 0) {
        if (scalar) {
            MoveLowDword(xmm[modrm & 7], xmm[reg]);
        } else {
            xmm[modrm & 7] = xmm[reg];
        }
        return true;
    }
    if (scalar) {
        return c.WriteDword(c.operandSegment, c.effectiveAddress, LoadU32(xmm[reg].data())) ||
               Failed(c, extra);
    }
    if (op == 0x29 && !Aligned(c)) {
        return Failed(c, extra);
    }
    auto& buffer = c.sse.slots[0];
    buffer = xmm[reg];
    if (!c.WriteQword(c.operandSegment, c.effectiveAddress, LoadU64(buffer.data())) ||
        !c.WriteQword(c.operandSegment, c.effectiveAddress + 8, LoadU64(buffer.data() + 8))) {
        return Failed(c, extra);
    }
    return true;
}

// AEh: /2 LDMXCSR, /3 STMXCSR, /7 a memory form that only reads its byte.
bool ControlGroup(X86CpuBase& c, uint8_t modrm, int32_t* extra) {
    const uint32_t reg = (modrm >> 3) & 7;
    if (modrm >= 0xC0 || (reg != 2 && reg != 3 && reg != 7)) {
        return Undefined(c, extra);
    }
    if (reg != 7 && !SseEnabled(c, extra)) {
        return false;
    }
    if (!Decode(c, modrm, extra, reg != 3, reg == 7)) {
        return Failed(c, extra);
    }
    if (reg == 2) {
        const uint32_t value = LoadU32(c.operandScratch.data());
        if ((value & ~kMxcsrWritable) != 0) {
            c.RaiseGp0();
            return Failed(c, extra);
        }
        c.sse.mxcsr = value;
    } else if (reg == 3 && !c.WriteDword(c.operandSegment, c.effectiveAddress, c.sse.mxcsr)) {
        return Failed(c, extra);
    }
    return true;
}

}  // namespace

bool X86CpuBase::ExecuteSse(uint32_t opcode, int32_t* extra) {
    const auto op = static_cast<uint8_t>(opcode);
    uint8_t modrm = 0;
    if (IsPackedSingle(op)) {
        // The operand is consumed so that EIP ends after the instruction; nothing is computed.
        if (!FetchByte(&modrm) || !Decode(*this, modrm, extra, false, false)) {
            return Failed(*this, extra);
        }
        *extra += 1;
        return true;
    }
    const bool known =
        op == 0x10 || op == 0x11 || op == 0x18 || op == 0x28 || op == 0x29 || op == 0xAE;
    if (!known || modelCode < kFirstSseModel || lockPrefix) {
        return Undefined(*this, extra);
    }
    // A repeat prefix before a 16-byte move: F3h makes 10h and 11h MOVSS; no other form exists
    // on this class.
    const bool move = op == 0x10 || op == 0x11 || op == 0x28 || op == 0x29;
    const bool scalar = move && repPrefix != 0;
    if (scalar && (repKind != kRepeatF3 || op == 0x28 || op == 0x29)) {
        return Undefined(*this, extra);
    }
    if (!FetchByte(&modrm)) {
        return Failed(*this, extra);
    }
    bool done = false;
    if (op == 0xAE) {
        done = ControlGroup(*this, modrm, extra);
    } else if (op == 0x18) {
        // PREFETCHNTA, PREFETCHT0-T2: the address is decoded and nothing else happens.
        if (modrm >= 0xC0 || ((modrm >> 3) & 7) > 3) {
            return Undefined(*this, extra);
        }
        done = Decode(*this, modrm, extra, false, true) || Failed(*this, extra);
    } else if (!SseEnabled(*this, extra)) {
        return false;
    } else if (!Decode(*this, modrm, extra, false, false)) {
        return Failed(*this, extra);
    } else {
        done = op == 0x10 || op == 0x28 ? Load(*this, op, modrm, scalar, extra)
                                        : Store(*this, op, modrm, scalar, extra);
    }
    if (done) {
        *extra += 1;
    }
    return done;
}

}  // namespace emu
