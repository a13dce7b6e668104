// SPDX-License-Identifier: GPL-2.0-or-later
// Where the 286 class and the later classes answer as their silicon does: LOCK before an
// instruction that cannot be locked (ignored up to the 286 class, #UD from the 386 class on),
// ROL and ROR by a masked count that is a multiple of the operand width, the five-bit count of
// RCL and RCR, MOV r/m,Sreg with the segment numbers of FS and GS on the 286 class, and the
// longest instruction (10 bytes on the 286 class, 15 from the 386 class on; the 8086 class has
// no limit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

constexpr uint32_t k286 = 0x2000;
constexpr uint32_t k386 = 0x3000;
constexpr uint32_t k486 = 0x4000;
constexpr uint32_t kP6 = 0x6000;

constexpr uint32_t kOperand = 0x0010;  // DS:BX of the memory forms
constexpr uint32_t kFlagsKept = 0x0202;
constexpr uint32_t CF = Flag::kCF;
constexpr uint32_t OF = Flag::kOF;

// What an instruction leaves that the cases compare: the registers it may change, the low word
// of EFLAGS, the word at DS:BX and EIP.
struct Outcome {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t flags = 0;
    uint16_t operand = 0;
    uint32_t eip = 0;
    bool operator==(const Outcome&) const = default;
};

// body after count copies of prefix.
std::vector<uint8_t> Prefixed(uint8_t prefix, size_t count, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> bytes(count + body.size(), prefix);
    std::copy(body.begin(), body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    return bytes;
}

class ModelClassesTest : public ::testing::Test, public AtRig {
protected:
    void SetUp() override { Start(k286); }

    // The processor as model in real mode with AX 1234h, BX at the operand, CX count and the
    // operand word 8001h.
    void Prepare(uint32_t model, uint8_t count = 0) {
        Reset(model);
        cpu.EAX = 0x1234;
        cpu.EBX = kOperand;
        cpu.ECX = count;
        PokeWord(cpu.DS.base + kOperand, 0x8001);
    }
    Outcome Observe() const {
        return {cpu.EAX, cpu.EBX, cpu.EFLAGS & 0xFFFF, PeekWord(cpu.DS.base + kOperand), cpu.EIP};
    }

    // A rotate of AX (or AL) by a count, with the flags it finds and leaves.
    struct RotateCase {
        const char* name;
        std::vector<uint8_t> bytes;
        uint8_t count;  // CL
        uint16_t ax;
        uint32_t flagsIn;
        uint16_t axOut;
        uint32_t flagsOut;
    };
    // Every case on every model.
    void ExpectRotates(std::initializer_list<uint32_t> models,
                       std::initializer_list<RotateCase> cases) {
        for (const uint32_t model : models) {
            for (const RotateCase& c : cases) {
                SCOPED_TRACE(testing::Message() << std::hex << model << " " << c.name);
                Prepare(model, c.count);
                cpu.EAX = c.ax;
                cpu.EFLAGS = kFlagsKept | c.flagsIn;
                ASSERT_TRUE(RunCode(c.bytes));
                EXPECT_EQ(cpu.EAX, c.axOut);
                EXPECT_EQ(cpu.EFLAGS, kFlagsKept | c.flagsOut);
            }
        }
    }
};

// The 286 class runs every form with LOCK exactly as without it; the 386 class and later refuse
// the forms that cannot be locked with #UD before anything changed.
TEST_F(ModelClassesTest, LockBeforeAnInstructionThatCannotBeLocked) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool lockable;
    };
    const Case cases[] = {
        {"NOP", {0x90}, false},
        {"XCHG [BX],AX", {0x87, 0x07}, true},
        {"XCHG BX,AX", {0x87, 0xC3}, false},
        {"ADD [BX],AX", {0x01, 0x07}, true},
        {"ADD BX,AX", {0x01, 0xC3}, false},
        {"ADD word [BX],5", {0x83, 0x07, 0x05}, true},
        {"CMP [BX],AX", {0x39, 0x07}, false},
        {"NOT byte [BX]", {0xF6, 0x17}, true},
        {"NOT AL", {0xF6, 0xD0}, false},
        {"INC byte [BX]", {0xFE, 0x07}, true},
        {"INC AX", {0x40}, false},
        {"ROL byte [BX],1", {0xD0, 0x07}, false},
        {"MOV AX,[BX]", {0x8B, 0x07}, false},
        {"MUL byte [BX]", {0xF6, 0x27}, false},
        {"PUSH [BX]", {0xFF, 0x37}, false},
        {"IN AL,60h", {0xE4, 0x60}, false},
        {"WAIT", {0x9B}, false},
        {"FLD qword [BX]", {0xDD, 0x07}, false},
    };
    for (const uint32_t model : {k286, k386, k486}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << model << " LOCK " << c.name);
            Prepare(model);
            ASSERT_TRUE(RunCode(c.bytes));
            Outcome plain = Observe();
            plain.eip += 1;

            Prepare(model);
            const Outcome before = Observe();
            std::vector<uint8_t> locked = c.bytes;
            locked.insert(locked.begin(), 0xF0);
            const bool completed = RunCode(locked);
            if (model == k286 || c.lockable) {
                EXPECT_TRUE(completed);
                EXPECT_EQ(Pending(), Fault{});
                EXPECT_EQ(Observe(), plain);
            } else {
                EXPECT_FALSE(completed);
                EXPECT_EQ(Pending(), Ud());
                EXPECT_EQ(Observe(), before);
            }
        }
    }
}

// A count masked to five bits that is a non-zero multiple of the width leaves the operand and
// sets CF (and OF) from it; a masked count of 0 leaves the flags.
TEST_F(ModelClassesTest, RotatesByAMaskedMultipleOfTheWidthSetTheirFlags) {
    ExpectRotates({k286, k386, k486},
                  {
                      {"ROL AL,CL by 8", {0xD2, 0xC0}, 8, 0x0081, OF, 0x0081, CF},
                      {"ROL AL,CL by 16", {0xD2, 0xC0}, 16, 0x0080, CF, 0x0080, OF},
                      {"ROL AL,CL by 24", {0xD2, 0xC0}, 24, 0x0001, 0, 0x0001, CF | OF},
                      {"ROL AL,8", {0xC0, 0xC0, 0x08}, 0, 0x0081, OF, 0x0081, CF},
                      {"ROL AL,CL by 32", {0xD2, 0xC0}, 32, 0x0081, OF, 0x0081, OF},
                      {"ROL AL,CL by 0", {0xD2, 0xC0}, 0, 0x0081, OF, 0x0081, OF},
                      {"ROL AL,CL by 9", {0xD2, 0xC0}, 9, 0x0081, 0, 0x0003, CF | OF},
                      {"ROR AL,CL by 8", {0xD2, 0xC8}, 8, 0x0081, 0, 0x0081, CF | OF},
                      {"ROR AL,CL by 40", {0xD2, 0xC8}, 40, 0x0081, 0, 0x0081, CF | OF},
                      {"ROL AX,CL by 16", {0xD3, 0xC0}, 16, 0x8001, OF, 0x8001, CF},
                      {"ROR AX,CL by 16", {0xD3, 0xC8}, 16, 0x4000, CF, 0x4000, OF},
                      {"ROR AX,CL by 48", {0xD3, 0xC8}, 48, 0x4000, CF, 0x4000, OF},
                      {"ROR AX,CL by 32", {0xD3, 0xC8}, 32, 0x4000, CF, 0x4000, CF},
                  });
}

// RCL and RCR take the count AND 31 before their period of width + 1, on every class from the
// 286 on.
TEST_F(ModelClassesTest, RotatesThroughCarryMaskTheirCountToFiveBits) {
    ExpectRotates({k286, k386, kP6},
                  {
                      {"RCL AL,CL by 32", {0xD2, 0xD0}, 32, 0x0001, 0, 0x0001, 0},
                      {"RCL AL,CL by 41", {0xD2, 0xD0}, 41, 0x0001, OF, 0x0001, OF},
                      {"RCL AL,CL by 33", {0xD2, 0xD0}, 33, 0x0081, 0, 0x0002, CF | OF},
                      {"RCL AL,37", {0xC0, 0xD0, 0x25}, 0, 0x0081, 0, 0x0028, 0},
                      {"RCR AX,CL by 49", {0xD3, 0xD8}, 49, 0x0001, CF, 0x0001, CF},
                      {"RCR AX,CL by 34", {0xD3, 0xD8}, 34, 0x0001, CF, 0xC000, OF},
                      {"RCR AX,CL by 18", {0xD3, 0xD8}, 18, 0x0001, CF, 0x8000, CF | OF},
                  });
}

// The 286 class has four segment registers: MOV r/m,Sreg with 4 (FS) or 5 (GS) raises #UD once
// the operand is decoded, as 6 and 7 do on every class.
TEST_F(ModelClassesTest, MovFromTheSegmentNumbersOfFsAndGs) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool refusedOn286;
        bool refusedOn386;
    };
    const Case cases[] = {
        {"MOV AX,DS", {0x8C, 0xD8}, false, false},
        {"MOV [BX],ES", {0x8C, 0x07}, false, false},
        {"MOV AX,FS", {0x8C, 0xE0}, true, false},
        {"MOV AX,GS", {0x8C, 0xE8}, true, false},
        {"MOV [BX],FS", {0x8C, 0x27}, true, false},
        {"MOV [BX+1234h],GS", {0x8C, 0xAF, 0x34, 0x12}, true, false},
        {"MOV AX,6", {0x8C, 0xF0}, true, true},
    };
    for (const uint32_t model : {k286, k386}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << model << " " << c.name);
            Prepare(model);
            const Outcome before = Observe();
            const bool refused = model == k286 ? c.refusedOn286 : c.refusedOn386;
            EXPECT_EQ(RunCode(c.bytes), !refused);
            if (refused) {
                EXPECT_EQ(Pending(), Ud());
                EXPECT_EQ(Observe(), before);
            } else {
                EXPECT_EQ(cpu.EIP, kCodeOffset + c.bytes.size());
            }
        }
    }
    Prepare(k386);
    cpu.FS.selector = 0x5678;
    ASSERT_TRUE(RunCode({0x8C, 0xE0}));
    EXPECT_EQ(cpu.EAX, 0x5678u);
}

// An instruction one byte longer than the class allows raises #GP(0) before it has any effect,
// however its bytes divide into prefixes, ModRM, displacement and immediate.
TEST_F(ModelClassesTest, AnInstructionLongerThanTheClassAllowsRaisesGeneralProtection) {
    // MOV word [1234h],5678h (6 bytes); with 66h and 67h MOV dword [EAX+EAX+100h],12345678h
    // (13 bytes).
    const std::vector<uint8_t> store16 = {0xC7, 0x06, 0x34, 0x12, 0x78, 0x56};
    const std::vector<uint8_t> store32 = {0x66, 0x67, 0xC7, 0x84, 0x00, 0x00, 0x01,
                                          0x00, 0x00, 0x78, 0x56, 0x34, 0x12};
    struct Case {
        const char* name;
        uint32_t model;
        std::vector<uint8_t> bytes;
        bool tooLong;
    };
    const Case cases[] = {
        {"9 ES: + NOP", k286, Prefixed(0x26, 9, {0x90}), false},
        {"10 ES: + NOP", k286, Prefixed(0x26, 10, {0x90}), true},
        {"10 LOCK + NOP", k286, Prefixed(0xF0, 10, {0x90}), true},
        {"4 DS: + store", k286, Prefixed(0x3E, 4, store16), false},
        {"5 DS: + store", k286, Prefixed(0x3E, 5, store16), true},
        {"7 REP + MOVSB", k286, Prefixed(0xF3, 7, {0x2E, 0xF2, 0xA4}), false},
        {"8 REP + MOVSB", k286, Prefixed(0xF3, 8, {0x2E, 0xF2, 0xA4}), true},
        {"14 ES: + NOP", k386, Prefixed(0x26, 14, {0x90}), false},
        {"15 ES: + NOP", k386, Prefixed(0x26, 15, {0x90}), true},
        {"2 DS: + store", k386, Prefixed(0x3E, 2, store32), false},
        {"3 DS: + store", k386, Prefixed(0x3E, 3, store32), true},
        {"9 DS: + store", k386, Prefixed(0x3E, 9, store16), false},
        {"10 DS: + store", k486, Prefixed(0x3E, 10, store16), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << " " << c.name << " (" << std::dec
                                        << c.bytes.size() << " bytes)");
        Prepare(c.model);
        PokeDword(cpu.DS.base + 0x1234, 0);
        PokeDword(cpu.DS.base + 0x0100, 0);
        cpu.EAX = 0;
        cpu.ECX = 1;
        cpu.ESI = 0x0200;
        cpu.EDI = 0x0300;
        EXPECT_EQ(RunCode(c.bytes), !c.tooLong);
        if (c.tooLong) {
            EXPECT_EQ(Pending().vector, Vector::kGP);
            EXPECT_EQ(cpu.EIP, kCodeOffset);
            EXPECT_EQ(PeekDword(cpu.DS.base + 0x1234), 0u);
            EXPECT_EQ(PeekDword(cpu.DS.base + 0x0100), 0u);
            EXPECT_EQ(cpu.ECX, 1u);
        } else {
            EXPECT_EQ(Pending(), Fault{});
            EXPECT_EQ(cpu.EIP, kCodeOffset + c.bytes.size());
        }
    }
    // After a bounded instruction the next one is fetched as usual.
    Prepare(k286);
    std::vector<uint8_t> code = Prefixed(0x26, 9, {0x90});
    code.insert(code.end(), store16.begin(), store16.end());
    LoadCode(code);
    Step();
    Step();
    EXPECT_EQ(PeekWord(cpu.DS.base + 0x1234), 0x5678);
    EXPECT_EQ(cpu.EIP, kCodeOffset + code.size());
}

// The 8086 class takes any number of prefixes.
class LongInstructionOn8086Test : public ProcessorBench {};

TEST_F(LongInstructionOn8086Test, AnyNumberOfPrefixes) {
    const std::vector<uint8_t> code = Prefixed(0x3E, 20, {0xC7, 0x06, 0x34, 0x12, 0x78, 0x56});
    LoadCode(code);
    Step();
    EXPECT_EQ(PeekWord(cpu.DS.base + 0x1234), 0x5678);
    EXPECT_EQ(cpu.EIP, kCodeOffset + code.size());
}

}  // namespace
}  // namespace emu::test
