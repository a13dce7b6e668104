// SPDX-License-Identifier: GPL-2.0-or-later
// String and port instructions: repeat and segment texts, index names by address size, the
// model gate of INS/OUTS, and the port texts.
#include <gtest/gtest.h>

#include "emu/cpu/disasm/disasm_test_support.h"

namespace emu::test {
namespace {

// Disassembles string and port instructions from a table and compares the mnemonic, effect, result
// and flags. Each row is placed at 1000:0100 on its model and disassembled once with its EAX and
// EDX, which the port effects print. A separate test cuts the code segment before an immediate
// port byte to cover the failing path.
struct StringCase {
    const char* name;
    uint32_t model;  // 0: the 8088
    std::vector<uint8_t> code;
    uint32_t eax, edx;
    const char* mnemonic;
    const char* effect;  // null: the same as the mnemonic
    int32_t result;
    int32_t flags = 1;
};

std::ostream& operator<<(std::ostream& out, const StringCase& c) {
    return out << c.name;
}

class StringCases : public DisasmTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringCases, Texts) {
    const StringCase& c = GetParam();
    PlaceRealCase(c.model, c.code);
    // The registers are loaded after PlaceRealCase(), which may switch the processor model.
    cpu.EAX = c.eax;
    cpu.EDX = c.edx;
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.mnemonic, c.mnemonic);
    // String rows leave the effect null, since their effect repeats the mnemonic; port rows give
    // it in full because it adds register values.
    EXPECT_EQ(line.effect, c.effect != nullptr ? c.effect : c.mnemonic);
    EXPECT_EQ(line.result, c.result);
    EXPECT_EQ(line.flags, c.flags);
}

// The last repeat prefix counts, so F3 F2 A6 is REPNE and F2 F3 AE is REPE, while MOVS shows REP
// for either. STOS keeps ES under an override, as its destination segment is fixed. The result is
// the length with prefixes: F3 A4 gives 2. The JL row supplies only the opcode; its displacement
// is read from the next memory byte, expected to be 0, so the target is 100h + 2 + 0 = 0102h.
const StringCase kStringCases[] = {
    {"RepMovsb", 0, {0xF3, 0xA4}, 0, 0, "REP MOVSB ES:DI,DS:SI", nullptr, 2},
    {"RepneAlsoRepForMovs", 0, {0xF2, 0xA4}, 0, 0, "REP MOVSB ES:DI,DS:SI", nullptr, 2},
    {"OverrideShowsInMovs", 0, {0x2E, 0xA4}, 0, 0, "MOVSB ES:DI,CS:SI", nullptr, 2},
    {"LastRepeatPrefixDecides", 0, {0xF3, 0xF2, 0xA6}, 0, 0, "REPNE CMPSB DS:SI,ES:DI", nullptr, 3},
    {"RepeScas", 0, {0xF2, 0xF3, 0xAE}, 0, 0, "REPE SCASB DS:AL,ES:DI", nullptr, 3},
    {"Scas", 0, {0xAE}, 0, 0, "SCASB DS:AL,ES:DI", nullptr, 1},
    {"LodsOverride", 0, {0x26, 0xAC}, 0, 0, "LODSB ES:SI->AL", nullptr, 2},
    {"StosIgnoresOverride", 0, {0x26, 0xAA}, 0, 0, "STOSB ES:DI,AL", nullptr, 2},
    {"AddressSize32", 0x3000, {0x67, 0xA4}, 0, 0, "MOVSB ES:EDI,DS:ESI", nullptr, 2},
    {"OperandSize32", 0x3000, {0x66, 0xA5}, 0, 0, "MOVSD ES:DI,DS:SI", nullptr, 2},
    {"StoswWord", 0, {0xAB}, 0, 0, "STOSW ES:DI,AX", nullptr, 1},
    // The 8086 class runs 6Ch as JL.
    {"InsByteIsJlOn8086", 0, {0x6C}, 0, 0, "JL/JNGE +0h", "jl(+0h)=0102h (O<>S?no)", 2, 3},
    {"InsOn286", 0x2000, {0x6C}, 0, 0, "INSB [DX]->ES:DI", nullptr, 1},
    {"RepOutsw", 0x2000, {0xF3, 0x6F}, 0, 0, "REP OUTSW DS:SI->[DX]", nullptr, 2},
    {"OutImmediate", 0, {0xE6, 0x43}, 0x36, 0, "OUT 43h,AL", "out 43h,AL=36h", 2},
    {"OutImmediateDword",
     0x3000,
     {0x66, 0xE7, 0x40},
     0x12345678,
     0,
     "OUT 40h,EAX",
     "out 40h,EAX=12345678h",
     3},
    {"InImmediate", 0, {0xE4, 0x60}, 0, 0, "IN AL,60h", "in AL,60h", 2},
    {"OutDx", 0, {0xEF}, 0x41, 0x3F8, "OUT DX,AX", "out 03F8h,AX=0041h (DX)", 1},
    {"InDx", 0, {0xEC}, 0, 0x3F8, "IN AL,DX", "in AL,03F8h (DX)", 1},
    {"LockChangesNothing", 0, {0xF0, 0xEC}, 0, 0x3F8, "IN AL,DX", "in AL,03F8h (DX)", 2},
};

INSTANTIATE_TEST_SUITE_P(Disasm, StringCases, ::testing::ValuesIn(kStringCases), RowName());

TEST_F(DisasmTest, PortByteCutOffFails) {
    PlaceReal(0x1000, 0x100, {0xE4});
    // The opcode at 100h is now the last valid byte, so fetching the port number at 101h fails.
    // The mnemonic then shows the placeholder im8 and the result is -1.
    cpu.CS.limit = 0x100;
    cpu.CS.highBound = 0x100;
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.mnemonic, "IN AL,im8");
    EXPECT_EQ(line.effect, "*(todo)");
    EXPECT_EQ(line.result, -1);
}

}  // namespace
}  // namespace emu::test
