// SPDX-License-Identifier: GPL-2.0-or-later
// The MMX executor on a P5-class processor: the packed operations by a table of register cases,
// the memory forms and the shift groups, the register's exponent field as FNSAVE shows it, EMMS,
// the CR0 gates and the refused opcodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "executor_bench.h"

namespace emu {
namespace {

class MmxTest : public test::ExecutorBench {
protected:
    void SetUp() override { Start(0x5000); }

    uint64_t Mmx(uint32_t n) const { return LoadU64(cpu.fpu.registers.data() + n * 10); }
    uint16_t Exponent(uint32_t n) const { return LoadU16(cpu.fpu.registers.data() + n * 10 + 8); }
    void SetMmx(uint32_t n, uint64_t v, uint16_t exponent = 0x1234) {
        StoreU64(cpu.fpu.registers.data() + n * 10, v);
        StoreU16(cpu.fpu.registers.data() + n * 10 + 8, exponent);
    }

    // The bytes after 0F xx at CS:IP, run through the executor as the loop would; true when the
    // instruction completed. extra receives its cycles.
    bool RunMmx(uint16_t opcode, const std::vector<uint8_t>& rest) {
        return RunExecutor(rest, [&] { return cpu.ExecuteMmx(opcode, &extra); });
    }
};

constexpr uint32_t kData = 0x30000;  // DS:0000

// MM0 op MM1 (ModRM C1h).
TEST_F(MmxTest, PackedOperationsOnRegisters) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint64_t destination;
        uint64_t source;
        uint64_t expected;
    };
    const Case cases[] = {
        {"PSRLW by 16", 0xD1, 0xFFFF8000FFFF1234, 16, 0},
        {"PSRLW by 4", 0xD1, 0xFFFF8000FFFF1234, 4, 0x0FFF08000FFF0123},
        {"PSRAW by 200", 0xE1, 0x80007FFF8001FFFF, 200, 0xFFFF0000FFFFFFFF},
        {"PSRAD by 31", 0xE2, 0x800000007FFFFFFF, 31, 0xFFFFFFFF00000000},
        {"PSLLQ by 64", 0xF3, 0x123456789ABCDEF0, 64, 0},
        {"PSRLQ by 2^32 + 1", 0xD3, 0x123456789ABCDEF0, 0x100000001, 0},
        {"PSLLD by 4", 0xF2, 0x1234567800000001, 4, 0x2345678000000010},
        {"PACKSSWB", 0x63, 0x0000FF00FF800100, 0x7FFF8000007F0080, 0x7F807F7F0080807F},
        {"PACKUSWB", 0x67, 0x0000FF00FF800100, 0x7FFF8000007F0080, 0xFF007F80000000FF},
        {"PACKSSDW", 0x6B, 0x8000000000010000, 0x000000017FFFFFFF, 0x00017FFF80007FFF},
        {"PMADDWD of 8000h", 0xF5, 0x8000800080008000, 0x8000800080008000, 0x8000000080000000},
        {"PMADDWD", 0xF5, 0x0003000200FFFFFF, 0x0004000500020003, 0x00000016000001FB},
        {"PANDN", 0xDF, 0x00FF, 0x0F0F, 0x0F00},
        {"PMULLW", 0xD5, 0x0000000300FF8000, 0x0000FFFF01000002, 0x0000FFFDFF000000},
        {"PMULHW", 0xE5, 0x0000000300FF8000, 0x0000FFFF01000002, 0x0000FFFF0000FFFF},
        {"PADDUSB", 0xDC, 0x00000000000080F0, 0x0000000000008020, 0x000000000000FFFF},
        {"PSUBUSW", 0xD9, 0x0000000100051000, 0x0000000200060FFF, 0x0000000000000001},
        {"PADDSW", 0xED, 0x00007FFF8000FFFF, 0x000000018000FFFF, 0x00007FFF8000FFFE},
        {"PSUBSB", 0xE8, 0x807F, 0x01FF, 0x807F},
        {"PADDB wraps", 0xFC, 0x00000000000080FF, 0x0000000000008001, 0x0000000000000000},
        {"PSUBD wraps", 0xFA, 0x0000000000000000, 0x0000000100000001, 0xFFFFFFFFFFFFFFFF},
        {"PCMPGTB", 0x64, 0x0000000000807F01, 0x0000000000018000, 0x000000000000FFFF},
        {"PCMPEQW", 0x75, 0x1234000056780000, 0x1234000156780000, 0xFFFF0000FFFFFFFF},
        {"PCMPGTD", 0x66, 0x0000000180000000, 0x000000007FFFFFFF, 0xFFFFFFFF00000000},
        {"PUNPCKLBW", 0x60, 0x7766554433221100, 0xFFEEDDCCBBAA9988, 0xBB33AA2299118800},
        {"PUNPCKHWD", 0x69, 0x7766554433221100, 0xFFEEDDCCBBAA9988, 0xFFEE7766DDCC5544},
        {"PUNPCKLDQ", 0x62, 0x7766554433221100, 0xFFEEDDCCBBAA9988, 0xBBAA998833221100},
        {"POR", 0xEB, 0xF0F0, 0x0F00, 0xFFF0},
        {"PXOR", 0xEF, 0xF0F0, 0x0FF0, 0xFF00},
        {"MOVQ mm, mm", 0x6F, 0x1111, 0x2222, 0x2222},
    };
    for (const Case& c : cases) {
        SetMmx(0, c.destination);
        SetMmx(1, c.source);
        for (const uint16_t size : {uint16_t{0}, uint16_t{0x100}}) {
            SetMmx(0, c.destination);
            ASSERT_TRUE(RunMmx(size | c.opcode, {0xC1})) << c.name;
            EXPECT_EQ(Mmx(0), c.expected) << c.name << std::hex << " got " << Mmx(0);
            EXPECT_EQ(Exponent(0), 0xFFFF) << c.name;
            EXPECT_EQ(Exponent(1), 0x1234) << c.name;  // the source is left alone
            EXPECT_EQ(extra, 1) << c.name;
            EXPECT_EQ(cpu.EIP, kCodeOffset + 1u) << c.name;
        }
    }
}

// MOVD and MOVQ in both directions, a 32-bit source from memory, and a memory fault.
TEST_F(MmxTest, MovesAndMemoryOperands) {
    PokeQword(kData + 0x10, 0x8877665544332211);
    // MOVQ mm2, [0010h]
    ASSERT_TRUE(RunMmx(0x6F, {0x16, 0x10, 0x00}));
    EXPECT_EQ(Mmx(2), 0x8877665544332211u);
    EXPECT_EQ(Exponent(2), 0xFFFF);
    EXPECT_EQ(cpu.memoryOperand, 1);
    // MOVD mm3, [0014h]: the high dword cleared.
    SetMmx(3, ~0ull);
    ASSERT_TRUE(RunMmx(0x6E, {0x1E, 0x14, 0x00}));
    EXPECT_EQ(Mmx(3), 0x88776655u);
    // PUNPCKLBW mm3, [0010h]: a 32-bit source.
    ASSERT_TRUE(RunMmx(0x60, {0x1E, 0x10, 0x00}));
    EXPECT_EQ(Mmx(3), 0x4488337722661155u);
    // MOVD mm4, ESI; MOVD EDI, mm2.
    cpu.ESI = 0xCAFEBABE;
    ASSERT_TRUE(RunMmx(0x6E, {0xE6}));
    EXPECT_EQ(Mmx(4), 0xCAFEBABEu);
    ASSERT_TRUE(RunMmx(0x7E, {0xD7}));
    EXPECT_EQ(cpu.EDI, 0x44332211u);
    // MOVQ [0020h], mm2 and MOVD [0030h], mm4.
    ASSERT_TRUE(RunMmx(0x7F, {0x16, 0x20, 0x00}));
    EXPECT_EQ(PeekQword(kData + 0x20), 0x8877665544332211u);
    ASSERT_TRUE(RunMmx(0x7E, {0x26, 0x30, 0x00}));
    EXPECT_EQ(PeekQword(kData + 0x30), 0xCAFEBABEu);
    // MOVQ mm5, mm2 in the store form: a plain copy, the exponent field stays.
    SetMmx(5, 0, 0x4321);
    ASSERT_TRUE(RunMmx(0x7F, {0xD5}));
    EXPECT_EQ(Mmx(5), 0x8877665544332211u);
    EXPECT_EQ(Exponent(5), 0x4321);
    SetMmx(1, 0);
    // MOVQ mm1, [FFF9h]: the quadword crosses the segment's limit; #GP(0), MM1 unchanged, 1
    // cycle for the abandoned instruction.
    ASSERT_FALSE(RunMmx(0x6F, {0x0E, 0xF9, 0xFF}));
    EXPECT_EQ(Pending(), Gp(-1));
    EXPECT_EQ(Mmx(1), 0u);
    EXPECT_EQ(extra, 1);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
}

// 71h-73h: the ModRM byte and the count fetched as one word; rm names the register whatever
// mod says; reg 2, 4 (not for the quadword) and 6 only.
TEST_F(MmxTest, ShiftGroupsWithAnImmediateCount) {
    struct Case {
        uint8_t opcode;
        uint8_t modrm;
        uint8_t count;
        uint64_t value;
        uint64_t expected;
    };
    const Case cases[] = {
        {0x71, 0xD3, 4, 0x80001234FFFF0001, 0x080001230FFF0000},   // PSRLW mm3
        {0x71, 0x23, 15, 0x8000123480000001, 0xFFFF0000FFFF0000},  // PSRAW, mod 0
        {0x72, 0xF3, 32, 0xFFFFFFFFFFFFFFFF, 0},                   // PSLLD
        {0x73, 0xD3, 8, 0x1122334455667788, 0x0011223344556677},   // PSRLQ
        {0x73, 0xF3, 63, 1, 0x8000000000000000},                   // PSLLQ
    };
    for (const Case& c : cases) {
        SetMmx(3, c.value);
        ASSERT_TRUE(RunMmx(c.opcode, {c.modrm, c.count})) << std::hex << int{c.modrm};
        EXPECT_EQ(Mmx(3), c.expected) << std::hex << int{c.modrm};
        EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
        EXPECT_EQ(extra, 1);
    }
    // PSRAQ does not exist; nor does /3.
    for (const auto& [opcode, modrm] : {std::pair{0x73, 0xE3}, std::pair{0x71, 0xDB}}) {
        EXPECT_FALSE(RunMmx(static_cast<uint16_t>(opcode), {static_cast<uint8_t>(modrm), 1}));
        EXPECT_EQ(Pending(), Ud());
    }
}

// The register's exponent field reads FFFFh through FNSAVE after an MMX write; EMMS empties
// every register and takes no ModRM byte.
TEST_F(MmxTest, RegistersAsTheX87SavesThemAndEmms) {
    SetMmx(6, 0, 0x3FFF);
    ASSERT_TRUE(RunMmx(0xEF, {0xF6}));  // PXOR mm6, mm6
    // FNSAVE [0200h] with a 16-bit operand size: 14 bytes of environment, then the registers.
    ASSERT_TRUE(RunCode({0xDD, 0x36, 0x00, 0x02}));
    EXPECT_EQ(PeekWord(kData + 0x200 + 14 + 6 * 10 + 8), 0xFFFF);
    EXPECT_EQ(PeekQword(kData + 0x200 + 14 + 6 * 10), 0u);

    cpu.fpu.tagWord = 0x0F0F;
    ASSERT_TRUE(RunMmx(0x77, {0x90}));
    EXPECT_EQ(cpu.fpu.tagWord, 0xFFFF);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    EXPECT_EQ(extra, 1);
}

// MMn is physical register n whatever the x87 stack top: an MMX instruction works on those,
// then leaves the stack top at 0 (image slot n is MMn), the rest of the status word as it was,
// and every register in use, tagged by its contents; EMMS leaves every register empty. A
// faulting instruction changes none of it.
TEST_F(MmxTest, TheStackTopAndTheTagWord) {
    constexpr uint16_t kTop5 = 5 << 11;
    constexpr uint64_t kOne = 0x8000000000000000;  // 1.0 with exponent 3FFFh
    struct Register {
        uint64_t significand;
        uint16_t exponent;
    };
    // Physical registers 0-7: 1.0, zero, PADDB's destination, its source (a denormal), 1.0...
    const Register physical[8] = {{kOne, 0x3FFF},
                                  {0, 0},
                                  {0x0102030405060708, 0x1234},
                                  {0x0101010101010101, 0x8000},
                                  {kOne, 0xBFFF},
                                  {kOne, 0x3FFF},
                                  {kOne, 0x3FFF},
                                  {kOne, 0x4000}};
    const auto load = [&](uint16_t top) {
        for (uint32_t n = 0; n < 8; ++n) {
            SetMmx((n - (top >> 11)) & 7, physical[n].significand, physical[n].exponent);
        }
        cpu.fpu.statusWord = static_cast<uint16_t>(top | 0x4041);
        cpu.fpu.tagWord = 0x5555;
    };

    load(kTop5);
    ASSERT_TRUE(RunMmx(0xFC, {0xD3}));  // PADDB mm2, mm3
    EXPECT_EQ(cpu.fpu.statusWord, 0x4041);
    EXPECT_EQ(Mmx(2), 0x0203040506070809u);
    EXPECT_EQ(Exponent(2), 0xFFFF);
    for (const uint32_t n : {0u, 1u, 3u, 4u, 7u}) {
        EXPECT_EQ(Mmx(n), physical[n].significand) << n;
        EXPECT_EQ(Exponent(n), physical[n].exponent) << n;
    }
    // Valid, zero, special (FFFFh), special (denormal), then valid.
    EXPECT_EQ(cpu.fpu.tagWord, 0x00A4);

    // MOVD EAX, mm7 only reads, and still marks every register in use.
    load(kTop5);
    ASSERT_TRUE(RunMmx(0x7E, {0xF8}));
    EXPECT_EQ(cpu.EAX, 0u);
    EXPECT_EQ(cpu.fpu.statusWord, 0x4041);
    EXPECT_EQ(cpu.fpu.tagWord, 0x00A4);  // MM2 unwritten: an unnormal, special too

    load(3 << 11);
    ASSERT_TRUE(RunMmx(0x77, {}));  // EMMS
    EXPECT_EQ(cpu.fpu.statusWord, 0x4041);
    EXPECT_EQ(cpu.fpu.tagWord, 0xFFFF);
    EXPECT_EQ(Mmx(2), physical[2].significand);
    EXPECT_EQ(Exponent(3), physical[3].exponent);

    // MOVQ mm1, [FFF9h] crosses the segment's limit: #GP(0), the x87 state untouched.
    load(kTop5);
    EXPECT_FALSE(RunMmx(0x6F, {0x0E, 0xF9, 0xFF}));
    EXPECT_EQ(Pending(), Gp(-1));
    EXPECT_EQ(cpu.fpu.statusWord, kTop5 | 0x4041);
    EXPECT_EQ(cpu.fpu.tagWord, 0x5555);
}

// The MMX registers are the x87 unit's: CR0.EM raises #UD and CR0.TS #NM (EM first), EMMS
// included, before any register or memory is touched.
TEST_F(MmxTest, TheX87UnitsGatesInCr0) {
    struct Gate {
        const char* name;
        uint32_t cr0;
        Fault fault;
    };
    const Gate gates[] = {
        {"CR0.EM", Cr0::kEM, Ud()},
        {"CR0.EM and TS", Cr0::kEM | Cr0::kTS, Ud()},
        {"CR0.TS", Cr0::kTS, Fault{Vector::kNM, -1}},
    };
    struct Form {
        const char* name;
        uint16_t opcode;
        std::vector<uint8_t> rest;
    };
    const Form forms[] = {
        {"PADDB mm0, mm1", 0xFC, {0xC1}},
        {"MOVQ mm0, [0010h]", 0x6F, {0x06, 0x10, 0x00}},
        {"MOVQ [0020h], mm1", 0x7F, {0x0E, 0x20, 0x00}},
        {"PSLLQ mm0, 4", 0x73, {0xF0, 0x04}},
        {"EMMS", 0x77, {}},
    };
    PokeQword(kData + 0x10, 0x1111111111111111);
    for (const Gate& g : gates) {
        cpu.CR0 = (cpu.CR0 & ~(Cr0::kEM | Cr0::kTS)) | g.cr0;
        for (const Form& f : forms) {
            SCOPED_TRACE(testing::Message() << g.name << ", " << f.name);
            SetMmx(0, 0x0102030405060708);
            SetMmx(1, 0x0101010101010101);
            cpu.fpu.tagWord = 0x0F0F;
            EXPECT_FALSE(RunMmx(f.opcode, f.rest));
            EXPECT_EQ(Pending(), g.fault);
            EXPECT_EQ(cpu.EIP, kCodeOffset);
            EXPECT_EQ(extra, 1);
            EXPECT_EQ(Mmx(0), 0x0102030405060708u);
            EXPECT_EQ(Exponent(0), 0x1234);
            EXPECT_EQ(cpu.fpu.tagWord, 0x0F0F);
            EXPECT_EQ(PeekQword(kData + 0x20), 0u);
        }
    }
}

TEST_F(MmxTest, OpcodesOutsideTheTableAndLockRaiseInvalidOpcode) {
    for (const uint16_t opcode : {0xF7, 0x6C, 0x78, 0x1F4, 0xFF, 0xD4}) {
        EXPECT_FALSE(RunMmx(opcode, {0xC1})) << std::hex << opcode;
        EXPECT_EQ(Pending(), Ud()) << std::hex << opcode;
        EXPECT_EQ(extra, 1) << std::hex << opcode;
        EXPECT_EQ(cpu.EIP, kCodeOffset);
    }
    LoadCode({0xC1});
    cpu.ResetDecodeState();
    cpu.lockPrefix = true;
    cpu.executing = true;
    cpu.instructionStart = cpu.EIP;
    cpu.ResetPendingExceptions();
    extra = 0;
    EXPECT_FALSE(cpu.ExecuteMmx(0xFE, &extra));
    cpu.executing = false;
    EXPECT_EQ(Pending(), Ud());
}

}  // namespace
}  // namespace emu
