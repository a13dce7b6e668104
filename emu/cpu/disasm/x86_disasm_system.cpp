// SPDX-License-Identifier: GPL-2.0-or-later
// System and processor-control instructions: the flag instructions, HLT, WAIT, the x87 escapes,
// BOUND, ARPL, the descriptor-table group members and the two-byte system instructions. Most
// get a fixed pair of texts; the faults an instruction would raise are shown, never raised.
#include <cstring>

#include "emu/cpu/disasm/x86_disasm.h"

namespace emu {

bool X86Disassembler::FlagInstruction(uint32_t row) {
    static constexpr const char* kTexts[6][2] = {
        {"CLC", "C_FLAG:=0"}, {"STC", "C_FLAG:=1"}, {"CLI", "I_FLAG:=0"},
        {"STI", "I_FLAG:=1"}, {"CLD", "D_FLAG:=0"}, {"STD", "D_FLAG:=1"},
    };
    const uint32_t index = (row & 0xFF) - 0xF8;
    mnemonic.Assign(kTexts[index][0], -1);
    effect.Assign(kTexts[index][1], -1);
    return true;
}

bool X86Disassembler::ComplementCarry(uint32_t /*row*/) {
    mnemonic.Assign("CMC", -1);
    StringFormat(&effect, "C_FLAG^1:=%c", cpu.IsFlagSet(Flag::kCF) ? '0' : '1');
    return true;
}

bool X86Disassembler::Halt(uint32_t /*row*/) {
    mnemonic.Assign("HLT", -1);
    if (cpu.cpl != 0) {
        effect.Assign("#GP(0) (priviledged)", -1);
        return false;
    }
    effect.Assign("halt (until h/w interrupt)", -1);
    return true;
}

bool X86Disassembler::Wait(uint32_t /*row*/) {
    mnemonic.Assign("WAIT", -1);
    if (cpu.fpuWaitTraps) {
        effect.Assign("#NM (device not avail)", -1);
        return false;
    }
    effect.Assign("(wait FPU)", -1);
    return true;
}

bool X86Disassembler::FpuEscape(uint32_t /*row*/) {
    // The operation is not worked out, but its length is: every escape, the 8086's ESC without a
    // coprocessor too, carries a ModRM byte with its SIB byte and displacement. A step over the
    // instruction runs to the address after it and must find the next instruction there.
    mnemonic.Assign("* FPU Instructions", -1);
    if (cpu.fpuUnavailable) {
        effect.Assign("#NM (device not avail)", -1);
        return false;
    }
    uint8_t modrm = 0;
    common::NarrowString operand;
    if (!DasmFetchByte(&modrm) || !DasmModRmDword(operand, modrm, false)) {
        return false;
    }
    effect.Assign("FPU(todo)", -1);
    return true;
}

bool X86Disassembler::Bound(uint32_t row) {
    const bool wide32 = row >= kOperandSize32Offset;
    const char* pattern = wide32 ? "BOUND r32,m32:32" : "BOUND r16,m16:16";
    if (!wide32 && !ModelAtLeast286(pattern)) {
        return false;
    }
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm, pattern)) {
        return false;
    }
    common::NarrowString t;
    common::NarrowString r;
    const bool formed = wide32 ? DasmModRmQword(t, modrm, true) : DasmModRmDword(t, modrm, true);
    DasmRegSized(r, modrm, wide32 ? 2 : 1);
    StringFormat(&mnemonic, "BOUND %s,%s", r.CStr(),
                 t.IsEmpty() ? (wide32 ? "m32:32" : "m16:16") : t.CStr());
    if (!formed) {
        return false;
    }
    if (cpu.memoryOperand == 0) {
        effect.Assign("#UD (need reg,mem)", -1);
        return false;
    }
    int32_t index = 0;
    int32_t lower = 0;
    int32_t upper = 0;
    if (wide32) {
        std::memcpy(&index, registerValue, 4);
        std::memcpy(&lower, cpu.operandPtr, 4);
        std::memcpy(&upper, cpu.operandPtr + 4, 4);
    } else {
        int16_t i = 0;
        int16_t lo = 0;
        int16_t hi = 0;
        std::memcpy(&i, registerValue, 2);
        std::memcpy(&lo, cpu.operandPtr, 2);
        std::memcpy(&hi, cpu.operandPtr + 2, 2);
        index = i;
        lower = lo;
        upper = hi;
    }
    if (index < lower || index > upper) {
        effect.Assign("#BR (bounds violation)", -1);
        return false;
    }
    effect.Assign(wide32 ? "bound r32,m32:32 (todo)" : "bound r16,m16:16 (todo)", -1);
    return true;
}

bool X86Disassembler::AdjustRpl(uint32_t /*row*/) {
    if (!ModelAtLeast286("ARPL r/m16,r16")) {
        return false;
    }
    if (cpu.operatingMode != kModeProtected) {
        mnemonic.Assign("ARPL r/m16,r16", -1);
        effect.Assign("#UD (need PMode)", -1);
        return false;
    }
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm, "ARPL r/m16,r16")) {
        return false;
    }
    common::NarrowString t;
    common::NarrowString r;
    const bool formed = DasmModRmWord(t, modrm, true);
    StringFormat(&mnemonic, "ARPL %s,", t.IsEmpty() ? "r/m16" : t.CStr());
    DasmRegWord(r, modrm);
    mnemonic.Append(r.CStr());
    if (!formed) {
        return false;
    }
    effect.Assign("arpl r/m16,r16 (todo)", -1);
    return true;
}

bool X86Disassembler::DescriptorGroupMember(uint8_t modrm, ImmediateFetcher /*fetcher*/) {
    // The r/m operand is not decoded: the line ends as failed with these texts.
    static constexpr const char* k0F00[6] = {"SLDT r/m16", "STR r/m16",  "LLDT r/m16",
                                             "LTR r/m16",  "VERR r/m16", "VERW r/m16"};
    static constexpr const char* k0F01Word[8] = {
        "SGDT 16:24", "SIDT 16:24", "LGDT 24:16", "LIDT 24:16", "SMSW r/m16", "", "LMSW", "INVLPG"};
    static constexpr const char* k0F01Dword[8] = {
        "SGDT 16:32", "SIDT 16:32", "LGDT 32:16", "LIDT 32:16", "SMSW r/m16", "", "LMSW", "INVLPG"};
    const uint32_t reg = (modrm >> 3) & 7;
    const bool wide32 = operandSizeOffset != 0;
    const char* text = nullptr;
    if (descriptorGroup == 0) {
        text = wide32 && reg == 1 ? "STR r/m16 w/32" : k0F00[reg];
    } else {
        text = wide32 ? k0F01Dword[reg] : k0F01Word[reg];
    }
    mnemonic.Assign(text, -1);
    effect.Clear();
    for (const char* p = text; *p != 0; ++p) {
        const char c = *p;
        effect.AppendFormat("%c", (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c);
    }
    effect.Append(" (todo)");
    return false;
}

bool X86Disassembler::Group0F00Member(uint8_t modrm, ImmediateFetcher fetcher) {
    descriptorGroup = 0;
    return DescriptorGroupMember(modrm, fetcher);
}

bool X86Disassembler::Group0F01Member(uint8_t modrm, ImmediateFetcher fetcher) {
    descriptorGroup = 1;
    return DescriptorGroupMember(modrm, fetcher);
}

bool X86Disassembler::CpuIdentification(uint8_t /*second*/) {
    mnemonic.Assign("CPUID", -1);
    StringFormat(&effect, "cpuid (EAX=%lXh)", cpu.EAX);
    return false;
}

bool X86Disassembler::MoveToControlRegister(uint8_t /*second*/) {
    if (cpu.cpl != 0) {
        mnemonic.Assign("MOV CRn,r32", -1);
        effect.Assign("#GP(0) (priviledged)", -1);
        return false;
    }
    uint8_t modrm = 0;
    if (!DasmFetchByte(&modrm, "MOV CRn,r32")) {
        return false;
    }
    const uint32_t n = (modrm >> 3) & 7;
    common::NarrowString name;
    StringFormat(&name, "CR%d", static_cast<int32_t>(n));
    registerValue = cpu.controlRegisters[n];
    if (registerValue == nullptr) {
        StringFormat(&effect, "#UD (invalid register %s)", name.CStr());
        StringFormat(&mnemonic, "MOV %s,", name.CStr());
        mnemonic.Append("r32");
        return false;
    }
    StringFormat(&mnemonic, "MOV %s,", name.CStr());
    // The processor ignores the mod field: the source is always the general register in the r/m
    // field, and no SIB byte or displacement follows.
    common::NarrowString t;
    DasmModRmDword(t, static_cast<uint8_t>(modrm | 0xC0), true);
    mnemonic.Append(t.CStr());
    static constexpr const char* kDescriptions[5] = {
        " (ctrl flags)", " (reserved)", " (pfault address)", " (ptable addr)", " (features)"};
    uint32_t value = 0;
    std::memcpy(&value, cpu.operandPtr, 4);
    StringFormat(&effect, "mov %s:=(%s=%Xh)", name.CStr(), t.CStr(), value);
    effect.Append(kDescriptions[n]);
    return true;
}

}  // namespace emu
