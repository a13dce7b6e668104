// SPDX-License-Identifier: GPL-2.0-or-later
// One table row per decoded instruction: where the code runs, the bytes, the state that matters,
// and the mnemonic, effect, instruction flags and result expected; and the rows of the operand
// tables, real-mode code beside a data byte, with the texts and result expected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/cpu/disasm/disasm_test_support.h"

namespace emu::test {

enum class CodeKind : uint8_t {
    kReal,    // the 8088, CS = 1000h
    kFlat16,  // a 386 in flat protected mode, 16-bit code and stack segments
    kFlat32,  // the same with 32-bit segments
};

struct InstructionCase {
    const char* name;
    CodeKind kind;
    uint32_t eip;
    std::vector<uint8_t> code;
    uint32_t eflags;
    const char* mnemonic;
    const char* effect;
    int32_t flags;
    int32_t result;
    // Highest valid code offset; 0 keeps the segment's own.
    uint32_t limit = 0;
    uint32_t ecx = 0;
};

inline std::ostream& operator<<(std::ostream& out, const InstructionCase& c) {
    return out << c.name;
}

class InstructionCases : public DisasmTest, public ::testing::WithParamInterface<InstructionCase> {
protected:
    void Check() {
        const InstructionCase& c = GetParam();
        if (c.kind == CodeKind::kReal) {
            PlaceReal(0x1000, static_cast<uint16_t>(c.eip), c.code);
        } else {
            PlaceFlat(c.eip, c.code, c.kind == CodeKind::kFlat32);
        }
        if (c.limit != 0) {
            cpu.CS.limit = c.limit;
            cpu.CS.highBound = c.limit;
        }
        cpu.EFLAGS = c.eflags | 0x0002;
        cpu.ECX = c.ecx;
        cpu.ESP = 0xFFFE;
        const DasmLine line = Disassemble();
        EXPECT_EQ(line.mnemonic, c.mnemonic);
        EXPECT_EQ(line.effect, c.effect);
        EXPECT_EQ(line.flags, c.flags);
        EXPECT_EQ(line.result, c.result);
    }
};

// A row of the operand tables: real-mode code at 1000:0100 on model, DS = 1234h with the byte
// 81h at DS:0010h, BX = 10h, and EAX, ECX and the flags given.
struct OperandCase {
    const char* name;
    uint32_t model;  // 0: the 8088
    std::vector<uint8_t> code;
    uint32_t eax, ecx, eflags;
    const char* mnemonic;
    const char* effect;
    int32_t result;
    uint32_t limit = 0;
    const char* bytes = nullptr;
};

inline std::ostream& operator<<(std::ostream& out, const OperandCase& c) {
    return out << c.name;
}

class OperandCases : public DisasmTest, public ::testing::WithParamInterface<OperandCase> {
protected:
    // The row's texts; the disassembly leaves EAX and the flags as they were.
    void Check() {
        const OperandCase& c = GetParam();
        PlaceRealCase(c.model, c.code, c.limit);
        SetRealSegment(cpu.DS, 0x1234);
        PokeByte(0x12350, 0x81);
        cpu.EAX = c.eax;
        cpu.ECX = c.ecx;
        cpu.EBX = 0x10;
        cpu.EFLAGS = c.eflags | 0x0002;
        ExpectTexts(Disassemble(), c.mnemonic, c.effect, c.result, c.bytes);
        EXPECT_EQ(cpu.EAX, c.eax);
        EXPECT_EQ(cpu.EFLAGS, c.eflags | 0x0002);
    }
};

}  // namespace emu::test
