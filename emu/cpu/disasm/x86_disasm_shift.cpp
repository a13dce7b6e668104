// SPDX-License-Identifier: GPL-2.0-or-later
// Shifts and rotates by 1, by CL and by an immediate byte, every result worked out with the
// processor's count reductions; SHLD and SHRD are named, not decoded.
#include <cstring>

#include "emu/cpu/disasm/x86_disasm.h"
#include "emu/cpu/disasm/x86_disasm_values.h"

namespace emu {

namespace {

using dasm::kRmPatterns;

constexpr const char* kWords[8] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", "SAL", "SAR"};
constexpr const char* kLower[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "sal", "sar"};

uint64_t ShiftLeft(uint64_t x, uint32_t s) {
    return s >= 64 ? 0 : x << s;
}

uint64_t ShiftRight(uint64_t x, uint32_t s) {
    return s >= 64 ? 0 : x >> s;
}

// The value an operation leaves in a w-bit operand v for the count c as written. From the 286
// class on the processor masks the count to five bits first; the 8086 class takes it whole, so
// that a shift by 32 or more clears the operand there, and its reg 6 is SETMO (all ones).
uint32_t ShiftResult(uint32_t operation, uint32_t v, uint32_t c, uint32_t w, uint32_t cf,
                     bool is8086) {
    const uint64_t mask = (uint64_t{1} << w) - 1;
    const uint64_t x = v;
    if (!is8086) {
        c &= 31;
    }
    uint32_t n = 0;
    switch (operation) {
        case 0:
        case 1:
            n = c & (w - 1);
            break;
        case 2:
        case 3:
            // Through the carry: a (w + 1)-bit rotate.
            n = c % (w + 1);
            break;
        default:
            n = c;
            break;
    }
    if (n == 0) {
        return v;
    }
    if (operation == 6 && is8086) {
        return static_cast<uint32_t>(mask);
    }
    uint64_t r = 0;
    switch (operation) {
        case 0:
            r = ShiftLeft(x, n) | ShiftRight(x, w - n);
            break;
        case 1:
            r = ShiftRight(x, n) | ShiftLeft(x, w - n);
            break;
        case 2:
            r = ShiftLeft(x, n) | ShiftLeft(cf, n - 1) | ShiftRight(x, w + 1 - n);
            break;
        case 3:
            r = ShiftRight(x, n) | ShiftLeft(cf, w - n) | ShiftLeft(x, w + 1 - n);
            break;
        case 4:
        case 6:
            r = ShiftLeft(x, n);
            break;
        case 5:
            r = ShiftRight(x, n);
            break;
        default: {
            // Copies of the sign bit come in from the left.
            const uint64_t sign = (x >> (w - 1)) & 1;
            r = ShiftRight(x, n) | (sign != 0 ? ~ShiftRight(mask, n) : 0);
            break;
        }
    }
    return static_cast<uint32_t>(r & mask);
}

}  // namespace

bool X86Disassembler::ShiftMember(uint8_t modrm, ImmediateFetcher fetcher, uint32_t size,
                                  ShiftCount count) {
    const uint32_t operation = (modrm >> 3) & 7;
    // The 8086 class has no SAL in reg 6: SETMO (by 1) and SETMOC (by CL) set all bits.
    const bool setMinusOne = operation == 6 && cpu.Is8086Class();
    const char* word = !setMinusOne               ? kWords[operation]
                       : count == ShiftCount::kCl ? "SETMOC"
                                                  : "SETMO";
    const char* lower = !setMinusOne               ? kLower[operation]
                        : count == ShiftCount::kCl ? "setmoc"
                                                   : "setmo";
    common::NarrowString t;
    const bool formed = DasmModRmSized(t, modrm, size);
    const char* shownT = t.IsEmpty() ? kRmPatterns[size] : t.CStr();
    uint32_t c = 1;
    switch (count) {
        case ShiftCount::kOne:
            StringFormat(&mnemonic, "%s %s,1", word, shownT);
            break;
        case ShiftCount::kCl:
            StringFormat(&mnemonic, "%s %s,CL", word, shownT);
            c = cpu.ECX & 0xFF;
            break;
        case ShiftCount::kImmediate:
            StringFormat(&mnemonic, "%s %s,", word, shownT);
            if (fetcher == nullptr || !(this->*fetcher)()) {
                mnemonic.Append("im8");
                return false;
            }
            c = immediateValue & 0xFF;
            mnemonic.AppendFormat("%d", static_cast<int32_t>(c));
            break;
    }
    if (!formed) {
        return false;
    }
    const bool memory = cpu.memoryOperand != 0;
    uint32_t v = 0;
    std::memcpy(&v, cpu.operandPtr, 1u << size);
    const uint32_t r =
        ShiftResult(operation, v, c, 8u << size, cpu.EFLAGS & Flag::kCF, cpu.Is8086Class());
    const char* op = (operation & 1) != 0 ? ">>" : "<<";
    StringFormat(&effect, "%s (", lower);
    AppendOperand(t, memory);
    if (count == ShiftCount::kCl) {
        effect.AppendFormat("=%Xh)%s(CL=%d):=%Xh", v, op, static_cast<int32_t>(c), r);
    } else {
        effect.AppendFormat("=%Xh)%s%d:=%Xh", v, op, static_cast<int32_t>(c), r);
    }
    AppendSegmentTail(memory);
    return true;
}

bool X86Disassembler::ShiftByOneByte(uint8_t modrm, ImmediateFetcher fetcher) {
    return ShiftMember(modrm, fetcher, 0, ShiftCount::kOne);
}
bool X86Disassembler::ShiftByOneWide(uint8_t modrm, ImmediateFetcher fetcher) {
    return ShiftMember(modrm, fetcher, operandSizeOffset != 0 ? 2 : 1, ShiftCount::kOne);
}
bool X86Disassembler::ShiftByClByte(uint8_t modrm, ImmediateFetcher fetcher) {
    return ShiftMember(modrm, fetcher, 0, ShiftCount::kCl);
}
bool X86Disassembler::ShiftByClWide(uint8_t modrm, ImmediateFetcher fetcher) {
    return ShiftMember(modrm, fetcher, operandSizeOffset != 0 ? 2 : 1, ShiftCount::kCl);
}
bool X86Disassembler::ShiftByImmediateByte(uint8_t modrm, ImmediateFetcher fetcher) {
    return ShiftMember(modrm, fetcher, 0, ShiftCount::kImmediate);
}
bool X86Disassembler::ShiftByImmediateWide(uint8_t modrm, ImmediateFetcher fetcher) {
    return ShiftMember(modrm, fetcher, operandSizeOffset != 0 ? 2 : 1, ShiftCount::kImmediate);
}

bool X86Disassembler::DoubleShiftNamedOnly(uint8_t second) {
    const bool wide32 = operandSizeOffset != 0;
    const char* word = second < 0xA8 ? "SHLD" : "SHRD";
    const char* lower = second < 0xA8 ? "shld" : "shrd";
    const char* operands = wide32 ? "r/m32,r32" : "r/m16,r16";
    const char* count = (second & 1) != 0 ? "CL" : "im8";
    StringFormat(&mnemonic, "%s %s,%s", word, operands, count);
    StringFormat(&effect, "%s %s,%s (todo)", lower, operands, count);
    return false;
}

}  // namespace emu
