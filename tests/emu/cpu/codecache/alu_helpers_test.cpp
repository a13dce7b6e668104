// SPDX-License-Identifier: GPL-2.0-or-later
// The flag-computing helpers of the code-block cache: the cases that pin each family's rules,
// every helper against the interpreter running the same instruction on a 386 (result and the
// flags the instruction defines), the two places where SHLD and SHRD keep rules of their own,
// and the rotate counts that the helpers take otherwise than the processor.
#include "emu/cpu/codecache/alu_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/system.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/at_bench.h"
#include "emu/cpu/codecache/code_block_cache.h"

namespace emu {
namespace {

using Helper = void (*)();

uint32_t NoAddress() {
    return 0;
}
int32_t Nothing() {
    return 0;
}

struct Outcome {
    uint64_t value = 0;
    uint16_t flags = 0;
};

// A live code-block cache whose operands the helpers reach.
class AluRig {
public:
    // False when the host gives no writable and executable memory for the cache.
    bool Start() {
        return map.Allocate(0x10000, 0, 0) && cache.Configure(1, 1, 16, 0xFFFF, 4, 0) &&
               cache.SetMemoryMap(&map) && cache.Init(&NoAddress, &Nothing, &Nothing, 0);
    }

    // The helper on destination d, source s and second source second (the count of SHLD and
    // SHRD, the accumulator of MUL and IMUL); the destination's eight bytes after it.
    Outcome Call(Helper helper, uint64_t d, uint32_t s, uint32_t second, uint16_t flags) {
        uint8_t destination[8];
        std::memcpy(destination, &d, 8);
        cache.destination = destination;
        cache.source = &s;
        cache.secondSource = &second;
        cache.flags = &flags;
        helper();
        Outcome out;
        std::memcpy(&out.value, destination, 8);
        out.flags = flags;
        return out;
    }

    MemoryMap map;
    CodeBlockCache cache;
};

#define QDE_START_ALU_RIG(rig)                                                     \
    if (!(rig).Start()) {                                                          \
        GTEST_SKIP() << "the host refuses writable and executable memory for the " \
                        "code-block cache";                                        \
    }

constexpr uint16_t CF = 0x0001;
constexpr uint16_t PF = 0x0004;
constexpr uint16_t AF = 0x0010;
constexpr uint16_t ZF = 0x0040;
constexpr uint16_t SF = 0x0080;
constexpr uint16_t OF = 0x0800;

TEST(AluHelpers, EachFamilyKeepsItsRules) {
    struct Case {
        const char* name;
        Helper helper;
        uint64_t destination;
        uint32_t source;
        uint32_t second;
        uint16_t flagsIn;
        uint64_t value;  // the destination's low bytes after the helper (width-masked)
        uint64_t valueMask;
        uint16_t flags;
    };
    const Case cases[] = {
        {"ADD FF+01", AluAdd8, 0xFF, 0x01, 0, 0, 0x00, 0xFF, CF | ZF | AF | PF},
        {"ADD 7F+01", AluAdd8, 0x7F, 0x01, 0, 0, 0x80, 0xFF, OF | SF | AF},
        {"SUB 00-01", AluSub8, 0x00, 0x01, 0, 0, 0xFF, 0xFF, CF | AF | SF | PF},
        {"CMP stores nothing", AluCmp8, 0x00, 0x01, 0, 0, 0x00, 0xFF, CF | AF | SF | PF},
        {"INC FF keeps CF", AluInc8, 0xFF, 0, 0, CF, 0x00, 0xFF, CF | ZF | AF | PF},
        {"INC FF keeps no CF", AluInc8, 0xFF, 0, 0, 0, 0x00, 0xFF, ZF | AF | PF},
        {"NEG 80", AluNeg8, 0x80, 0, 0, 0, 0x80, 0xFF, CF | OF | SF},
        {"NEG 00", AluNeg8, 0x00, 0, 0, CF, 0x00, 0xFF, ZF | PF},
        {"AND keeps AF", AluAnd8, 0xF0, 0x0F, 0, AF | CF | OF, 0x00, 0xFF, AF | ZF | PF},
        {"ROL by 8", AluRol8, 0x81, 8, 0, OF | CF, 0x81, 0xFF, OF | CF},
        {"RCL by 9", AluRcl8, 0x81, 9, 0, CF, 0x81, 0xFF, CF},
        {"RCL by 10 as by 1", AluRcl8, 0x81, 10, 0, 0, 0x02, 0xFF, CF | OF},
        {"RCL dword by 1", AluRcl32, 0x80000000, 1, 0, CF, 0x00000001, 0xFFFFFFFF, CF | OF},
        {"RCR dword by 1", AluRcr32, 0x00000001, 1, 0, CF, 0x80000000, 0xFFFFFFFF, CF | OF},
        {"SHL 81 by 1", AluShl8, 0x81, 1, 0, 0, 0x02, 0xFF, CF | OF},
        {"SHL 81 by 9", AluShl8, 0x81, 9, 0, CF | OF, 0x00, 0xFF, ZF | PF},
        {"SAR 80 by 9", AluSar8, 0x80, 9, 0, OF, 0xFF, 0xFF, CF | SF | PF},
        {"MUL 10x10", AluMul8, 0, 0x10, 0x10, ZF | SF | AF | PF, 0x0100, 0xFFFF,
         CF | OF | ZF | SF | AF | PF},
        {"IMUL FFx02", AluImul8, 0, 0x02, 0xFF, CF | OF, 0xFFFE, 0xFFFF, 0},
        {"IMUL dword", AluImul32, 0, 0x80000000, 0xFFFFFFFF, 0, 0x80000000, ~uint64_t{0}, CF | OF},
        {"MUL dword", AluMul32, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFE00000001, ~uint64_t{0},
         CF | OF},
        {"SHLD by 0", AluShld32, 0x12345678, 0x9ABCDEF0, 0, ZF, 0x12345678, 0xFFFFFFFF, ZF},
        {"SHLD by 32 is by 0", AluShld32, 0x12345678, 0x9ABCDEF0, 32, 0, 0x12345678, 0xFFFFFFFF, 0},
        {"SHRD by 4", AluShrd32, 0x12345678, 0x9ABCDEF0, 4, 0, 0x01234567, 0xFFFFFFFF, CF},
    };
    AluRig rig;
    QDE_START_ALU_RIG(rig);
    for (const Case& c : cases) {
        const Outcome out = rig.Call(c.helper, c.destination, c.source, c.second, c.flagsIn);
        EXPECT_EQ(out.value & c.valueMask, c.value) << c.name;
        EXPECT_EQ(out.flags, c.flags) << c.name;
    }
    // Without a live cache the helpers do nothing.
    rig.cache.Release();
    uint16_t flags = 0x1234;
    rig.cache.flags = &flags;
    AluAdd8();
    EXPECT_EQ(flags, 0x1234);
}

// ---- Against the interpreter ----

enum class Kind : uint8_t { kArithmetic, kLogic, kIncDec, kRotate, kShift, kMultiply, kDouble };

struct Row {
    const char* name;
    Helper helper;
    uint32_t width;
    Kind kind;
    // The instruction on AL/AX/EAX with BL/BX/EBX (or CL), without the operand-size prefix.
    std::vector<uint8_t> code;
};

std::vector<Row> Rows() {
    std::vector<Row> rows;
    struct Family {
        const char* name;
        Helper helpers[3];
        Kind kind;
        std::vector<uint8_t> code8;  // the 16- and 32-bit form: the first byte + 1
    };
    const Family families[] = {
        {"ADD", {AluAdd8, AluAdd16, AluAdd32}, Kind::kArithmetic, {0x00, 0xD8}},
        {"OR", {AluOr8, AluOr16, AluOr32}, Kind::kLogic, {0x08, 0xD8}},
        {"ADC", {AluAdc8, AluAdc16, AluAdc32}, Kind::kArithmetic, {0x10, 0xD8}},
        {"SBB", {AluSbb8, AluSbb16, AluSbb32}, Kind::kArithmetic, {0x18, 0xD8}},
        {"AND", {AluAnd8, AluAnd16, AluAnd32}, Kind::kLogic, {0x20, 0xD8}},
        {"SUB", {AluSub8, AluSub16, AluSub32}, Kind::kArithmetic, {0x28, 0xD8}},
        {"XOR", {AluXor8, AluXor16, AluXor32}, Kind::kLogic, {0x30, 0xD8}},
        {"CMP", {AluCmp8, AluCmp16, AluCmp32}, Kind::kArithmetic, {0x38, 0xD8}},
        {"TEST", {AluTest8, AluTest16, AluTest32}, Kind::kLogic, {0x84, 0xD8}},
        {"INC", {AluInc8, AluInc16, AluInc32}, Kind::kIncDec, {0xFE, 0xC0}},
        {"DEC", {AluDec8, AluDec16, AluDec32}, Kind::kIncDec, {0xFE, 0xC8}},
        {"NEG", {AluNeg8, AluNeg16, AluNeg32}, Kind::kArithmetic, {0xF6, 0xD8}},
        {"ROL", {AluRol8, AluRol16, AluRol32}, Kind::kRotate, {0xD2, 0xC0}},
        {"ROR", {AluRor8, AluRor16, AluRor32}, Kind::kRotate, {0xD2, 0xC8}},
        {"RCL", {AluRcl8, AluRcl16, AluRcl32}, Kind::kRotate, {0xD2, 0xD0}},
        {"RCR", {AluRcr8, AluRcr16, AluRcr32}, Kind::kRotate, {0xD2, 0xD8}},
        {"SHL", {AluShl8, AluShl16, AluShl32}, Kind::kShift, {0xD2, 0xE0}},
        {"SHR", {AluShr8, AluShr16, AluShr32}, Kind::kShift, {0xD2, 0xE8}},
        {"SAR", {AluSar8, AluSar16, AluSar32}, Kind::kShift, {0xD2, 0xF8}},
        {"MUL", {AluMul8, AluMul16, AluMul32}, Kind::kMultiply, {0xF6, 0xE3}},
        {"IMUL", {AluImul8, AluImul16, AluImul32}, Kind::kMultiply, {0xF6, 0xEB}},
    };
    for (const Family& f : families) {
        for (uint32_t i = 0; i < 3; ++i) {
            std::vector<uint8_t> code = f.code8;
            code[0] = static_cast<uint8_t>(code[0] + (i > 0 ? 1 : 0));
            rows.push_back({f.name, f.helpers[i], 8u << i, f.kind, code});
        }
    }
    rows.push_back({"SHLD", AluShld16, 16, Kind::kDouble, {0x0F, 0xA5, 0xD8}});
    rows.push_back({"SHLD", AluShld32, 32, Kind::kDouble, {0x0F, 0xA5, 0xD8}});
    rows.push_back({"SHRD", AluShrd16, 16, Kind::kDouble, {0x0F, 0xAD, 0xD8}});
    rows.push_back({"SHRD", AluShrd32, 32, Kind::kDouble, {0x0F, 0xAD, 0xD8}});
    return rows;
}

// Whether the helper and the processor take this rotate count otherwise: the helpers reduce the
// whole count (ROL and ROR modulo the width, leaving the flags at a multiple of it; RCL and RCR of
// bytes and words modulo width + 1), the processor masks it to five bits first and sets CF and
// OF from a masked count that is a non-zero multiple of the width.
bool RotateCountsDiffer(const Row& row, uint32_t count) {
    const uint32_t masked = count & 31;
    if (row.name[1] == 'C') {
        return row.width != 32 && count % (row.width + 1) != masked % (row.width + 1);
    }
    return masked != 0 && (masked & (row.width - 1)) == 0;
}

// The flags an instruction defines for these operands (all when it changes none).
uint16_t DefinedFlags(const Row& row, uint32_t count) {
    constexpr uint16_t kAll = OF | SF | ZF | AF | PF | CF;
    switch (row.kind) {
        case Kind::kArithmetic:
        case Kind::kIncDec:
            return kAll;
        case Kind::kLogic:
            return kAll & ~AF;
        case Kind::kMultiply:
            return OF | CF;
        case Kind::kRotate: {
            const uint32_t masked = count & 31;
            const bool through = row.name[1] == 'C';
            const uint32_t n = row.width == 32 || !through
                                   ? (through ? masked : masked & (row.width - 1))
                                   : masked % (row.width + 1);
            return n == 0 ? kAll : (n == 1 ? CF | OF : CF);
        }
        case Kind::kShift:
        case Kind::kDouble: {
            const uint32_t n = count & 31;
            if (n == 0) {
                return kAll;
            }
            uint16_t defined = SF | ZF | PF;
            defined |= n <= row.width ? CF : 0;
            defined |= n == 1 ? OF : 0;
            return defined;
        }
    }
    return 0;
}

class AluHelpersAgainstTheInterpreter : public ::testing::Test, public test::AtRig {
protected:
    void SetUp() override { Start(0x3000); }

    // The instruction with AL/AX/EAX = d, BL/BX/EBX = s and CL = count; the result (the
    // double-width product of MUL and IMUL) and the low flags word.
    Outcome Interpret(const Row& row, uint32_t d, uint32_t s, uint32_t count, uint16_t flags) {
        std::vector<uint8_t> code = row.code;
        if (row.width == 32) {
            code.insert(code.begin(), 0x66);
        }
        cpu.EAX = d;
        cpu.EBX = s;
        cpu.ECX = count;
        cpu.EDX = 0x5A5A5A5A;
        cpu.EFLAGS = 0x0202u | flags;
        EXPECT_TRUE(RunCode(code)) << row.name;
        const uint64_t mask = row.width == 32 ? 0xFFFFFFFFull : (1ull << row.width) - 1;
        Outcome out;
        out.value = cpu.EAX & mask;
        if (row.kind == Kind::kMultiply) {
            out.value = row.width == 8 ? cpu.EAX & 0xFFFF
                                       : ((uint64_t{cpu.EDX} & mask) << row.width) | out.value;
        }
        out.flags = static_cast<uint16_t>(cpu.EFLAGS);
        return out;
    }
};

TEST_F(AluHelpersAgainstTheInterpreter, EveryHelperMatchesTheInstructionItStandsFor) {
    AluRig rig;
    QDE_START_ALU_RIG(rig);
    const uint32_t values[] = {0x00000000, 0x00000001, 0x0000007F, 0x00000080,
                               0x000000FF, 0x00007FFF, 0x00008000, 0x0000FFFF,
                               0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x5A3C96E1};
    const uint32_t counts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 18, 31, 32, 33, 255};
    const uint16_t flagsIn[] = {0x0000, OF | SF | ZF | AF | PF | CF};
    for (const Row& row : Rows()) {
        const uint64_t mask = row.width == 32 ? 0xFFFFFFFFull : (1ull << row.width) - 1;
        const bool counted =
            row.kind == Kind::kRotate || row.kind == Kind::kShift || row.kind == Kind::kDouble;
        for (const uint32_t d : values) {
            for (const uint32_t s :
                 counted&& row.kind != Kind::kDouble
                     ? std::vector<uint32_t>(std::begin(counts), std::end(counts))
                     : std::vector<uint32_t>(std::begin(values), std::end(values))) {
                for (const uint32_t count :
                     row.kind == Kind::kDouble
                         ? std::vector<uint32_t>(std::begin(counts), std::end(counts))
                         : std::vector<uint32_t>{s}) {
                    // A word SHLD or SHRD by 17 to 31 has no defined result, and the rotates
                    // take some counts otherwise: both pinned below.
                    if ((row.kind == Kind::kDouble && row.width == 16 && (count & 31) > 16) ||
                        (row.kind == Kind::kRotate && RotateCountsDiffer(row, count))) {
                        continue;
                    }
                    for (const uint16_t flags : flagsIn) {
                        const Outcome interpreted = Interpret(row, d, s, count, flags);
                        Outcome helped;
                        if (row.kind == Kind::kMultiply) {
                            helped = rig.Call(row.helper, 0, s & mask, d & mask, flags);
                            helped.value &= row.width == 32 ? ~0ull : (1ull << 2 * row.width) - 1;
                        } else {
                            helped = rig.Call(row.helper, d, s, count, flags);
                            helped.value &= mask;
                        }
                        const uint16_t defined = DefinedFlags(row, count);
                        ASSERT_EQ(helped.value, interpreted.value)
                            << row.name << row.width << " " << std::hex << d << ", " << s << ", "
                            << count << " flags " << flags;
                        ASSERT_EQ(helped.flags & defined, interpreted.flags & defined)
                            << row.name << row.width << " " << std::hex << d << ", " << s << ", "
                            << count << " flags " << flags;
                    }
                }
            }
        }
    }
}

// SHLD and SHRD keep their own rules: OF is CF XOR the result's top bit (SHLD) or the result's
// top two bits XORed (SHRD), where the interpreter compares the top bits of result and
// destination; a word shifted by 17 to 31 ORs in the destination shifted the other way, where
// the interpreter brings in zeros.
TEST_F(AluHelpersAgainstTheInterpreter, ShldAndShrdKeepTheirOwnOverflowAndLongWordCounts) {
    AluRig rig;
    QDE_START_ALU_RIG(rig);
    struct Case {
        const char* name;
        Helper helper;
        const Row& row;
        uint32_t d;
        uint32_t s;
        uint32_t count;
        uint64_t helperValue;
        uint16_t helperOf;
        uint64_t interpreterValue;
        uint16_t interpreterOf;
    };
    const std::vector<Row> rows = Rows();
    const Row& shld16 = rows[rows.size() - 4];
    const Row& shrd16 = rows[rows.size() - 2];
    const Row& shld32 = rows[rows.size() - 3];
    const Case cases[] = {
        // CF 1 from bit 14, result 0: OF 1 by CF XOR top, 0 by the top bits.
        {"SHLD word by 2", AluShld16, shld16, 0x4000, 0x0000, 2, 0x0000, OF, 0x0000, 0},
        {"SHLD dword by 2", AluShld32, shld32, 0x40000000, 0, 2, 0x00000000, OF, 0x00000000, 0},
        // Result 4000h: top bits differ (OF 1 here), destination's top equals result's.
        {"SHRD word by 2", AluShrd16, shrd16, 0x0000, 0x0001, 2, 0x4000, OF, 0x4000, 0},
        {"SHLD word by 20", AluShld16, shld16, 0x1234, 0x5678, 20, 0x67C0, OF, 0x6780, 0},
        {"SHRD word by 20", AluShrd16, shrd16, 0x1234, 0x5678, 20, 0x4567, OF, 0x0567, 0},
    };
    for (const Case& c : cases) {
        const Outcome helped = rig.Call(c.helper, c.d, c.s, c.count, 0);
        const Outcome interpreted = Interpret(c.row, c.d, c.s, c.count, 0);
        const uint64_t mask = c.row.width == 32 ? 0xFFFFFFFFull : 0xFFFF;
        EXPECT_EQ(helped.value & mask, c.helperValue) << c.name;
        EXPECT_EQ(helped.flags & OF, c.helperOf) << c.name;
        EXPECT_EQ(interpreted.value, c.interpreterValue) << c.name;
        EXPECT_EQ(interpreted.flags & OF, c.interpreterOf) << c.name;
    }
}

// The rotate counts the helpers keep as their own: ROL and ROR by a multiple of the width change
// nothing, RCL and RCR of bytes and words take the whole count modulo their period; the processor
// of the 286 class and later sets CF and OF at a masked multiple of the width and masks every
// count to five bits first.
TEST_F(AluHelpersAgainstTheInterpreter, RotatesKeepTheirOwnCounts) {
    AluRig rig;
    QDE_START_ALU_RIG(rig);
    struct Case {
        const char* name;
        const char* family;
        uint32_t width;
        uint32_t d;
        uint32_t count;
        uint64_t helperValue;
        uint16_t helperFlags;
        uint64_t interpreterValue;
        uint16_t interpreterFlags;
    };
    const Case cases[] = {
        {"ROL byte by 8", "ROL", 8, 0x81, 8, 0x81, 0, 0x81, CF},
        {"ROR word by 16", "ROR", 16, 0x4000, 16, 0x4000, 0, 0x4000, OF},
        {"RCL byte by 33", "RCL", 8, 0x81, 33, 0x50, 0, 0x02, CF | OF},
        {"RCR word by 40", "RCR", 16, 0x0001, 40, 0x0800, 0, 0x0200, 0},
    };
    const std::vector<Row> rows = Rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Row* row = nullptr;
        for (const Row& r : rows) {
            if (std::strcmp(r.name, c.family) == 0 && r.width == c.width) {
                row = &r;
            }
        }
        ASSERT_NE(row, nullptr);
        const uint64_t mask = (1ull << c.width) - 1;
        const Outcome helped = rig.Call(row->helper, c.d, c.count, c.count, 0);
        const Outcome interpreted = Interpret(*row, c.d, c.count, c.count, 0);
        EXPECT_EQ(helped.value & mask, c.helperValue);
        EXPECT_EQ(helped.flags & (CF | OF), c.helperFlags);
        EXPECT_EQ(interpreted.value, c.interpreterValue);
        EXPECT_EQ(interpreted.flags & (CF | OF), c.interpreterFlags);
    }
}

}  // namespace
}  // namespace emu
