// SPDX-License-Identifier: GPL-2.0-or-later
// Group and two-byte dispatch: empty rows, model gates and the end of the secondary table.
#include <gtest/gtest.h>

#include "emu/cpu/disasm/disasm_test_support.h"

namespace emu::test {
namespace {

struct DispatchCase {
    const char* name;
    uint32_t model;  // 0: the 8088 in real mode; else flat protected mode, 32-bit code when big
    bool big;
    std::vector<uint8_t> code;
    const char* bytes;
    const char* mnemonic;
    const char* effect;
};

class DispatchCases : public DisasmTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchCases, FailedDecode) {
    const DispatchCase& c = GetParam();
    if (c.model == 0) {
        PlaceReal(0x1000, 0xFFF0, c.code);
    } else {
        PlaceFlat(0xFFF0, c.code, c.big);
        cpu.modelCode = c.model;
        // The code ends where the bytes end.
        cpu.CS.highBound = static_cast<uint32_t>(0xFFF0 + c.code.size() - 1);
    }
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.bytes, c.bytes);
    EXPECT_EQ(line.mnemonic, c.mnemonic);
    EXPECT_EQ(line.effect, c.effect);
    EXPECT_EQ(line.flags, 3);
    EXPECT_EQ(line.result, -1);
}

const DispatchCase kDispatchCases[] = {
    {"FeRow2Empty", 0, false, {0xFE, 0xD0}, "FED0", "", "*(todo)"},
    {"FeRow7Empty", 0, false, {0xFE, 0x38}, "FE38", "", "*(todo)"},
    {"FfRow7Empty", 0x2000, false, {0xFF, 0xF8}, "FFF8", "", "*(todo)"},
    {"FfRow7Empty32", 0x3000, true, {0xFF, 0xF8}, "FFF8", "", "*(todo)"},
    {"BtGroupRow0Empty", 0x3000, false, {0x0F, 0xBA, 0xC0, 0x01}, "0FBAC0", "", "*(todo)"},
    {"Group0F00Row6Empty", 0x3000, false, {0x0F, 0x00, 0xF0}, "0F00F0", "", "*(todo)"},
    {"Group0F01Row5Empty", 0x3000, false, {0x0F, 0x01, 0xE8}, "0F01E8", "", "*(todo)"},
    {"Secondary0F0FEmpty", 0x3000, false, {0x0F, 0x0F}, "0F0F", "", "*(todo)"},
    {"Loadall286Gated", 0x2000, false, {0x0F, 0x05}, "0F05", "Secondary Ops", "#UD (386+)"},
    {"SecondByteMissing", 0x2000, false, {0x0F}, "0F??", "???", "*(todo)"},
    // Second bytes D0h-FFh with a 32-bit operand size lie past the secondary table's last row.
    {"PastTheSecondaryTable", 0x3000, true, {0x0F, 0xD0}, "0FD0", "", "*(todo)"},
    {"PastTheSecondaryTableLast", 0x3000, true, {0x0F, 0xFF}, "0FFF", "", "*(todo)"},
};

INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchCases, ::testing::ValuesIn(kDispatchCases), RowName());

using DispatchTest = DisasmTest;

// The 8086 class runs 60h-6Fh, C0h, C1h, C8h, C9h, FFh /7 and the segment numbers 4-7 as their
// twins: each shows over its own bytes what its twin shows.
TEST_F(DispatchTest, OpcodesThe8086ClassDecodesInPartShowAsTheirTwins) {
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> twins = {
        {{0xC0, 0xE0, 0x01}, {0xC2, 0xE0, 0x01}},  // RETN 1E0h
        {{0xC1}, {0xC3}},                          // RETN
        {{0xC8, 0x04, 0x00}, {0xCA, 0x04, 0x00}},  // RETF 4
        {{0xC9}, {0xCB}},                          // RETF
        {{0xFF, 0x3F}, {0xFF, 0x37}},              // PUSH [BX]
        {{0xFF, 0xF8}, {0xFF, 0xF0}},              // PUSH AX
        {{0x8E, 0xE0}, {0x8E, 0xC0}},              // MOV ES,AX
        {{0x8E, 0xF8}, {0x8E, 0xD8}},              // MOV DS,AX
        {{0x8C, 0xE8}, {0x8C, 0xC8}},              // MOV AX,CS
        {{0x2E, 0x64, 0x10}, {0x2E, 0x74, 0x10}},  // CS: JZ
    };
    for (uint8_t op = 0x60; op <= 0x6F; ++op) {
        twins.push_back({{op, 0x10}, {static_cast<uint8_t>(op + 0x10), 0x10}});
    }
    for (const auto& [code, twin] : twins) {
        std::string bytes;
        for (const uint8_t b : code) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            bytes += {kDigits[b >> 4], kDigits[b & 15]};
        }
        SCOPED_TRACE(bytes);
        PlaceReal(0x1000, 0x0100, twin);
        const DasmLine expected = Disassemble();
        PlaceReal(0x1000, 0x0100, code);
        const DasmLine line = Disassemble();
        EXPECT_EQ(line.bytes, bytes);
        EXPECT_EQ(line.mnemonic, expected.mnemonic);
        EXPECT_EQ(line.effect, expected.effect);
        EXPECT_EQ(line.flags, expected.flags);
        EXPECT_EQ(line.result, expected.result);
    }
}

// POP CS and MOV CS,r/m16 load CS on the 8086 class: the next instruction is in the new code
// segment, so the decoding tells that execution does not fall through.
TEST_F(DispatchTest, CodeSegmentLoadsShowOnThe8086Class) {
    struct Case {
        std::vector<uint8_t> code;
        const char* mnemonic;
        const char* effect;
        int32_t result;
    } cases[] = {
        {{0x0F, 0x80, 0x00, 0x00}, "POP CS", "pop CS:=1100h <=([SP]=[00FEh])+2", 1},
        {{0x8E, 0xC8}, "MOV CS,AX", "CS:=(AX=1234h)", 2},
        {{0x8E, 0xE8}, "MOV CS,AX", "CS:=(AX=1234h)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        PlaceReal(0x1000, 0x0100, c.code);
        SetRealSegment(cpu.SS, 0x3000);
        cpu.ESP = 0xFE;
        PokeWord(0x300FE, 0x1100);
        cpu.EAX = 0x1234;
        const DasmLine line = Disassemble();
        EXPECT_EQ(line.mnemonic, c.mnemonic);
        EXPECT_EQ(line.effect, c.effect);
        EXPECT_EQ(line.result, c.result);
        EXPECT_EQ(line.flags, DasmFlag::kDecoded | DasmFlag::kNoFallThrough);
    }
}

TEST_F(DispatchTest, GroupByteMissingShowsQuestionMarks) {
    PlaceReal(0x1000, 0x0100, {0xFF});
    cpu.CS.highBound = 0x0100;
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.bytes, "FF??");
    EXPECT_EQ(line.mnemonic, "???");
    EXPECT_EQ(line.result, -1);
}

TEST_F(DispatchTest, ModelGatesOpenOnThe386) {
    // The same bytes that the 286 refuses reach their rows on a 386.
    PlaceFlat(0x1000, {0x0F, 0x84, 0x10, 0x00}, false);
    EXPECT_EQ(Disassemble().mnemonic, "JE/JZ +10h");
    cpu.modelCode = 0x2000;
    EXPECT_EQ(Disassemble().mnemonic, "Secondary Ops");
}

}  // namespace
}  // namespace emu::test
