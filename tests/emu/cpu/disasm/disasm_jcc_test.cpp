// SPDX-License-Identifier: GPL-2.0-or-later
// Conditional jumps and conditional set: verdicts, targets, the limit fault, the step-over bit
// and the condition table.
#include <gtest/gtest.h>

#include "emu/cpu/disasm/disasm_case_table.h"

namespace emu::test {
namespace {

// Each row ORs together the flags that are set and leaves the others clear. CF alone, for example,
// already makes the C|Z condition of opcode 76h true.
constexpr uint32_t CF = Flag::kCF, ZF = Flag::kZF, SF = Flag::kSF, OF = Flag::kOF;
// The code kind decides the default operand size and so the width of a near displacement: 0F 8x
// reads two bytes under kFlat16 and four under kFlat32, where a 66h prefix selects two again.
constexpr CodeKind kReal = CodeKind::kReal, kFlat16 = CodeKind::kFlat16,
                   kFlat32 = CodeKind::kFlat32;

using ConditionalCases = InstructionCases;

// In the effect text a leading + or - gives the direction of a jump that is taken with a nonzero
// displacement; a jump not taken, or one to the next instruction, has no sign. In the condition an
// upper-case letter stands for a set flag and a lower-case one for a clear flag, so "z?YES" means
// that ZF is clear.
TEST_P(ConditionalCases, Texts) {
    Check();
}

// The two numbers after the texts are the flags and the result. Flags of 3 instead of 1 mean that
// a step-over stops here; the result is the length, or -1 if an operand byte could not be fetched,
// and then the mnemonic keeps a placeholder such as soff16. The optional last value is the code
// limit. Targets count from the next instruction: E0h + 2 + 20h = 102h, which faults with limit
// 101h and passes with 102h. A 16-bit target wraps: FFF0h + 2 + 20h = 0012h.
const InstructionCase kConditionalCases[] = {
    {"BackwardTaken",
     kReal,
     0x100,
     {0x76, 0xFA},
     CF,
     "JBE/JNA -6h",
     "-jcz(-6h)=00FCh (C|Z?YES)",
     3,
     2},
    {"BackwardNotTaken",
     kReal,
     0x100,
     {0x76, 0xFA},
     0,
     "JBE/JNA -6h",
     "jcz(-6h)=00FCh (C|Z?no)",
     3,
     2},
    {"TakenBeyondTheLimit",
     kReal,
     0xE0,
     {0x76, 0x20},
     CF,
     "JBE/JNA +20h",
     "#GP(0) offs(0102h)>limit(0101h)",
     3,
     2,
     0x101},
    {"TargetEqualsTheLimit",
     kReal,
     0xE0,
     {0x76, 0x20},
     CF,
     "JBE/JNA +20h",
     "+jcz(+20h)=0102h (C|Z?YES)",
     3,
     2,
     0x102},
    {"NotTakenIsNeverCheckedAgainstTheLimit",
     kReal,
     0x100,
     {0x76, 0x10},
     0,
     "JBE/JNA +10h",
     "jcz(+10h)=0112h (C|Z?no)",
     3,
     2,
     0x101},
    {"ZeroDisplacement",
     kReal,
     0x100,
     {0x74, 0x00},
     ZF,
     "JE/JZ +0h",
     "jz(+0h)=0102h (Z?YES)",
     3,
     2},
    {"MostNegativeShort", kReal, 0x100, {0x70, 0x80}, 0, "JO -80h", "jo(-80h)=0082h (O?no)", 3, 2},
    {"OntoItself", kReal, 0x100, {0x75, 0xFE}, 0, "JNE/JNZ -2h", "-jnz(-2h)=0100h (z?YES)", 3, 2},
    {"TargetWraps", kReal, 0xFFF0, {0x74, 0x20}, ZF, "JE/JZ +20h", "+jz(+20h)=0012h (Z?YES)", 3, 2},
    // With a 32-bit operand size only a forward short jump stops a step-over.
    {"Short32Backward",
     kFlat32,
     0x1000,
     {0x72, 0xF0},
     CF,
     "JB/JNAE -10h",
     "-jc(-10h)=0FF2h (C?YES)",
     1,
     2},
    {"Short32Zero", kFlat32, 0x1000, {0x72, 0x00}, 0, "JB/JNAE +0h", "jc(+0h)=1002h (C?no)", 1, 2},
    {"Short32Forward",
     kFlat32,
     0x1000,
     {0x73, 0x10},
     CF,
     "JNB/JAE +10h",
     "jnc(+10h)=1012h (c?no)",
     3,
     2},
    {"Short32BeyondTheLimit",
     kFlat32,
     0x1000,
     {0x73, 0x10},
     0,
     "JNB/JAE +10h",
     "#GP(0) offs(00001012h)>limit(00001011h)",
     3,
     2,
     0x1011},
    {"Near16Backward",
     kFlat16,
     0x1000,
     {0x0F, 0x8E, 0xFC, 0xFF},
     ZF,
     "JLE/JNG -4h",
     "-jle(-4h)=1000h (Z|(O<>S)?YES)",
     3,
     4},
    {"Near32MostNegative",
     kFlat32,
     0x1000,
     {0x0F, 0x80, 0x00, 0x00, 0x00, 0x80},
     0,
     "JO -80000000h",
     "jo(-80000000h)=80001006h (O?no)",
     3,
     6},
    {"Near32Backward",
     kFlat32,
     0x1000,
     {0x0F, 0x85, 0xFA, 0xFF, 0xFF, 0xFF},
     0,
     "JNE/JNZ -6h",
     "-jnz(-6h)=1000h (z?YES)",
     3,
     6},
    {"NearPrefixSelects16",
     kFlat32,
     0x1000,
     {0x66, 0x0F, 0x8D, 0x10, 0x00},
     0,
     "JNL/JGE +10h",
     "+jge(+10h)=1015h (O=S?YES)",
     3,
     5},
    {"Near16DisplacementMissing",
     kFlat16,
     0x1000,
     {0x0F, 0x8E, 0x01},
     0,
     "JLE/JNG soff16",
     "*(todo)",
     3,
     -1,
     0x1002},
    {"ShortDisplacementMissing", kReal, 0x100, {0x7C}, 0, "JL/JNGE soff8", "*(todo)", 3, -1, 0x100},
    // The signed conditions: SF = OF = 1.
    {"LessFalse",
     kFlat16,
     0x1000,
     {0x7C, 0x02},
     SF | OF,
     "JL/JNGE +2h",
     "jl(+2h)=1004h (O<>S?no)",
     3,
     2},
    {"GreaterOrEqualTrue",
     kFlat16,
     0x1000,
     {0x7D, 0x02},
     SF | OF,
     "JNL/JGE +2h",
     "+jge(+2h)=1004h (O=S?YES)",
     3,
     2},
    {"LessOrEqualFalse",
     kFlat16,
     0x1000,
     {0x7E, 0x02},
     SF | OF,
     "JLE/JNG +2h",
     "jle(+2h)=1004h (Z|(O<>S)?no)",
     3,
     2},
    {"GreaterTrue",
     kFlat16,
     0x1000,
     {0x7F, 0x02},
     SF | OF,
     "JNLE/JG +2h",
     "+jg(+2h)=1004h (z&(O=S)?YES)",
     3,
     2},
    {"LessOrEqualWithZero",
     kFlat16,
     0x1000,
     {0x7E, 0x02},
     SF | OF | ZF,
     "JLE/JNG +2h",
     "+jle(+2h)=1004h (Z|(O<>S)?YES)",
     3,
     2},
    {"GreaterFalseWithZero",
     kFlat16,
     0x1000,
     {0x7F, 0x02},
     SF | OF | ZF,
     "JNLE/JG +2h",
     "jg(+2h)=1004h (z&(O=S)?no)",
     3,
     2},
    {"SetRegister",
     kFlat16,
     0x1000,
     {0x0F, 0x96, 0xC0},
     CF,
     "SETBE AL",
     "setcz  AL:=1 (C|Z?TRUE)",
     1,
     3},
    {"SetRegisterWithOperandPrefix",
     kFlat16,
     0x1000,
     {0x66, 0x0F, 0x96, 0xC0},
     CF,
     "SETBE AL",
     "setcz  AL:=1 (C|Z?TRUE)",
     1,
     4},
    {"SetNotLessNames",
     kFlat16,
     0x1000,
     {0x0F, 0x9D, 0xC3},
     0,
     "SETNL BL",
     "setnl  BL:=1 (O=S?TRUE)",
     1,
     3},
    {"SetModRmMissing", kFlat16, 0x1000, {0x0F, 0x90}, 0, "SETO r/m8", "*(todo)", 3, -1, 0x1001},
    {"SetDisplacementMissing",
     kFlat16,
     0x1000,
     {0x0F, 0x91, 0x06, 0x00},
     0,
     "SETNO r/m8",
     "*(todo)",
     3,
     -1,
     0x1003},
};

// Makes one test per row. RowName supplies the suffix, and GoogleTest requires suffixes to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Conditional, ConditionalCases, ::testing::ValuesIn(kConditionalCases),
                         RowName());

using ConditionalSetTest = DisasmTest;

TEST_F(ConditionalSetTest, MemoryFormShowsSelectorOffsetAndSegment) {
    // In this 16-bit code ModRM 06h means a direct address with a two-byte displacement, here
    // 0010h, which makes the instruction five bytes long.
    PlaceFlat(0x1000, {0x0F, 0x96, 0x06, 0x10, 0x00}, false);
    // A distinctive selector shows where each text gets its segment: the mnemonic names the
    // register DS, while the effect prints the value 1234.
    cpu.DS.selector = 0x1234;
    // Only bit 1 is set, which always reads as one on x86. CF and ZF are clear, so "below or
    // equal" is false and the byte to store is 0.
    cpu.EFLAGS = 0x0002;
    const DasmLine line = Disassemble();
    EXPECT_EQ(line.mnemonic, "SETBE DS:[10h]");
    EXPECT_EQ(line.effect, "setcz [1234:10]:=0 (C|Z?false) (DS)");
    EXPECT_EQ(line.result, 5);
}

// Every condition code against every flag combination that decides it.
TEST_F(ConditionalSetTest, ConditionTable) {
    // Indexed by the low four bits of the opcode. Each odd entry is the negation of the even one
    // before it, as in the x86 condition encoding.
    const char* const names[16] = {"O", "o", "C", "c", "Z",    "z",   "C|Z",      "c&z",
                                   "S", "s", "P", "p", "O<>S", "O=S", "Z|(O<>S)", "z&(O=S)"};
    // The counter is a packed set of five flags, so 32 values cover every combination. Its bits
    // are not EFLAGS positions; they are spread to the real ones further down.
    for (uint32_t eflags = 0; eflags < 32; ++eflags) {
        const bool cf = eflags & 1, pf = eflags & 2, zf = eflags & 4, sf = eflags & 8,
                   of = eflags & 16;
        // Worked out here from the flags alone, so the decoder is checked against an independent
        // result. For the value 24, SF and OF are set and ZF is clear: code 12 (O<>S) is false,
        // while 13 and 15 are true.
        const bool expected[16] = {
            of, !of, cf, !cf, zf,       !zf,      cf || zf,       !cf && !zf,
            sf, !sf, pf, !pf, sf != of, sf == of, zf || sf != of, !zf && sf == of};
        for (uint32_t code = 0; code < 16; ++code) {
            // Opcodes 70h to 7Fh are the short jumps in condition order. The displacement of 2
            // stays fixed, so only the condition varies.
            PlaceFlat(0x1000, {static_cast<uint8_t>(0x70 + code), 0x02}, false);
            cpu.EFLAGS = 2 | (cf ? Flag::kCF : 0) | (pf ? Flag::kPF : 0) | (zf ? Flag::kZF : 0) |
                         (sf ? Flag::kSF : 0) | (of ? Flag::kOF : 0);
            const DasmLine line = Disassemble();
            // The opening parenthesis is needed for an exact match: without it, "Z?YES)" would
            // also be found inside "(C|Z?YES)".
            const std::string verdict =
                std::string("(") + names[code] + (expected[code] ? "?YES)" : "?no)");
            // Only the verdict is searched for, because the jump name and the sign in front of it
            // change with the code and the outcome. The message gives both loop values, since 512
            // combinations share this one check.
            EXPECT_NE(line.effect.find(verdict), std::string::npos)
                << "code " << code << " eflags " << eflags << ": " << line.effect;
        }
    }
}

}  // namespace
}  // namespace emu::test
