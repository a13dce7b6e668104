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
    {"FfRow7Empty", 0, false, {0xFF, 0xF8}, "FFF8", "", "*(todo)"},
    {"FfRow7Empty32", 0x3000, true, {0xFF, 0xF8}, "FFF8", "", "*(todo)"},
    {"BtGroupRow0Empty", 0x3000, false, {0x0F, 0xBA, 0xC0, 0x01}, "0FBAC0", "", "*(todo)"},
    {"Group0F00Row6Empty", 0x3000, false, {0x0F, 0x00, 0xF0}, "0F00F0", "", "*(todo)"},
    {"Group0F01Row5Empty", 0x3000, false, {0x0F, 0x01, 0xE8}, "0F01E8", "", "*(todo)"},
    {"Secondary0F0FEmpty", 0x3000, false, {0x0F, 0x0F}, "0F0F", "", "*(todo)"},
    {"Loadall286Gated", 0x2000, false, {0x0F, 0x05}, "0F05", "Secondary Ops", "#UD (386+)"},
    {"SecondByteMissing", 0x2000, false, {0x0F}, "0F??", "???", "*(todo)"},
    // On the 8086 class 0Fh is never POP CS and nothing after it is fetched.
    {"EscapeOn8086",
     0,
     false,
     {0x0F, 0x80, 0x00, 0x00},
     "0F",
     "Secondary Operations (286+)",
     "#UD (286+)"},
    {"ShiftByImmediateOn8086",
     0,
     false,
     {0xC0, 0xE0, 0x01},
     "C0",
     "Shift r/m8,im8 (286+)",
     "#UD (286+)"},
    {"ShiftWordByImmediateOn8086",
     0,
     false,
     {0xC1, 0xE0, 0x01},
     "C1",
     "Shift r/m16(32),im8 (286+)",
     "#UD (286+)"},
    // Second bytes D0h-FFh with a 32-bit operand size lie past the secondary table's last row.
    {"PastTheSecondaryTable", 0x3000, true, {0x0F, 0xD0}, "0FD0", "", "*(todo)"},
    {"PastTheSecondaryTableLast", 0x3000, true, {0x0F, 0xFF}, "0FFF", "", "*(todo)"},
};

INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchCases, ::testing::ValuesIn(kDispatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

using DispatchTest = DisasmTest;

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
