// SPDX-License-Identifier: GPL-2.0-or-later
// Conditional jumps (70h-7Fh, 0Fh 80h-8Fh) and conditional set (0Fh 90h-9Fh): one condition
// table by the low four bits of the opcode. A jump shows whether it would be taken on the current
// flags, its target, or the #GP(0) that a taken jump beyond the code-segment limit raises.
#include "emu/cpu/disasm/x86_disasm.h"

namespace emu {

namespace {

struct Condition {
    // The jump's mnemonic and effect names, the condition in flag letters (capital: set).
    const char* jumpName;
    const char* jumpEffect;
    const char* text;
    // The conditional set's mnemonic and effect names.
    const char* setName;
    const char* setEffect;
};

// The unsigned jumps name their effects by flag letters, and code D's set effect is "setnl"
// against the jump's "jge": each text as the debugger has always shown it.
constexpr Condition kConditions[16] = {
    {"JO", "jo", "O", "SETO", "seto"},
    {"JNO", "jno", "o", "SETNO", "setno"},
    {"JB/JNAE", "jc", "C", "SETB", "setc"},
    {"JNB/JAE", "jnc", "c", "SETNB", "setnc"},
    {"JE/JZ", "jz", "Z", "SETZ", "setz"},
    {"JNE/JNZ", "jnz", "z", "SETNZ", "setnz"},
    {"JBE/JNA", "jcz", "C|Z", "SETBE", "setcz"},
    {"JNBE/JA", "jncz", "c&z", "SETNBE", "setncz"},
    {"JS", "js", "S", "SETS", "sets"},
    {"JNS", "jns", "s", "SETNS", "setns"},
    {"JP/JPE", "jp", "P", "SETP", "setp"},
    {"JNP/JPO", "jnp", "p", "SETNP", "setnp"},
    {"JL/JNGE", "jl", "O<>S", "SETL", "setl"},
    {"JNL/JGE", "jge", "O=S", "SETNL", "setnl"},
    {"JLE/JNG", "jle", "Z|(O<>S)", "SETLE", "setle"},
    {"JNLE/JG", "jg", "z&(O=S)", "SETNLE", "setnle"},
};

bool ConditionHolds(uint32_t code, uint32_t eflags) {
    const bool cf = (eflags & Flag::kCF) != 0;
    const bool pf = (eflags & Flag::kPF) != 0;
    const bool zf = (eflags & Flag::kZF) != 0;
    const bool sf = (eflags & Flag::kSF) != 0;
    const bool of = (eflags & Flag::kOF) != 0;
    bool holds = false;
    switch (code >> 1) {
        case 0:
            holds = of;
            break;
        case 1:
            holds = cf;
            break;
        case 2:
            holds = zf;
            break;
        case 3:
            holds = cf || zf;
            break;
        case 4:
            holds = sf;
            break;
        case 5:
            holds = pf;
            break;
        case 6:
            holds = sf != of;
            break;
        default:
            holds = zf || sf != of;
            break;
    }
    return (code & 1) != 0 ? !holds : holds;
}

uint32_t Magnitude(int32_t d) {
    return d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
}

}  // namespace

void X86Disassembler::ConditionalJumpTexts(uint32_t code, int32_t d, bool wide32) {
    const Condition& c = kConditions[code];
    const char sign = d < 0 ? '-' : '+';
    StringFormat(&mnemonic, "%s %c%Xh", c.jumpName, sign, Magnitude(d));
    uint32_t target = cpu.EIP + static_cast<uint32_t>(d);
    if (!wide32) {
        target &= 0xFFFF;
    }
    const bool taken = ConditionHolds(code, cpu.EFLAGS);
    const uint32_t limit = cpu.CS.highBound;
    if (taken && target > limit) {
        StringFormat(&effect,
                     wide32 ? "#GP(0) offs(%.8Xh)>limit(%.8Xh)" : "#GP(0) offs(%.4Xh)>limit(%.4Xh)",
                     target, limit);
        return;
    }
    const char* direction = !taken || d == 0 ? "" : d < 0 ? "-" : "+";
    StringFormat(&effect, "%s%s(%c%Xh)=%.4Xh (%s?%s)", direction, c.jumpEffect, sign, Magnitude(d),
                 target, c.text, taken ? "YES" : "no");
}

bool X86Disassembler::ShortConditionalJump(uint32_t row) {
    const uint32_t code = row & 15;
    uint8_t displacement = 0;
    if (!DasmFetchByte(&displacement)) {
        mnemonic.Assign(kConditions[code].jumpName, -1);
        mnemonic.Append(" soff8");
        return false;
    }
    const int32_t d = static_cast<int8_t>(displacement);
    const bool wide32 = row >= kOperandSize32Offset;
    // With a 32-bit operand size only a forward jump stops a step-over: a backward one closes a
    // loop, and step-over runs the loop until it falls through.
    if (!wide32 || cpu.EIP + static_cast<uint32_t>(d) > cpu.EIP) {
        flags |= DasmFlag::kNoFallThrough;
    }
    ConditionalJumpTexts(code, d, wide32);
    return true;
}

bool X86Disassembler::NearConditionalJump(uint8_t second) {
    const uint32_t code = second & 15;
    int32_t d = 0;
    const bool wide32 = operandSizeOffset != 0;
    if (wide32) {
        uint32_t v = 0;
        if (!DasmFetchDword(&v)) {
            mnemonic.Assign(kConditions[code].jumpName, -1);
            mnemonic.Append(" soff32");
            return false;
        }
        d = static_cast<int32_t>(v);
    } else {
        uint16_t v = 0;
        if (!DasmFetchWord(&v)) {
            mnemonic.Assign(kConditions[code].jumpName, -1);
            mnemonic.Append(" soff16");
            return false;
        }
        d = static_cast<int16_t>(v);
    }
    flags |= DasmFlag::kNoFallThrough;
    ConditionalJumpTexts(code, d, wide32);
    return true;
}

bool X86Disassembler::ConditionalSet(uint8_t second) {
    const Condition& c = kConditions[second & 15];
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm)) {
        StringFormat(&mnemonic, "%s r/m8", c.setName);
        return false;
    }
    common::NarrowString operand;
    const bool formed = DasmModRmByte(operand, modrm, false);
    StringFormat(&mnemonic, "%s %s", c.setName, operand.IsEmpty() ? "r/m8" : operand.CStr());
    if (!formed) {
        return false;
    }
    const bool holds = ConditionHolds(second & 15, cpu.EFLAGS);
    common::NarrowString value;
    StringFormat(&value, "%s (%s?%s)", holds ? "1" : "0", c.text, holds ? "TRUE" : "false");
    if (cpu.memoryOperand == 0) {
        StringFormat(&effect, "%s  %s:=%s", c.setEffect, operand.CStr(), value.CStr());
    } else {
        StringFormat(&effect, "%s [%X:%X]:=%s (%s)", c.setEffect,
                     uint32_t{cpu.operandSegment->selector}, cpu.effectiveAddress, value.CStr(),
                     segmentName.CStr());
    }
    return true;
}

}  // namespace emu
