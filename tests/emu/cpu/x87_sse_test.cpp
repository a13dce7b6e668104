// SPDX-License-Identifier: GPL-2.0-or-later
// The SSE subset executor on a P6-class processor: the aligned and unaligned 16-byte moves and
// their faults, the scalar moves that a repeat prefix makes of them, a store that faults on its
// second half, LDMXCSR and STMXCSR, the prefetch hints, the model gate and the system's gates,
// and the forms that only consume their operand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "executor_bench.h"

namespace emu {
namespace {

constexpr uint32_t kData = 0x30000;  // DS:0000
constexpr uint32_t kOsfxsr = 0x200;  // CR4.OSFXSR

// Sixteen bytes counting up from first.
std::array<uint8_t, 16> Pattern(uint8_t first) {
    std::array<uint8_t, 16> bytes{};
    for (uint32_t i = 0; i < 16; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

class SseTest : public test::ExecutorBench {
protected:
    // The system has enabled the SSE instructions.
    void SetUp() override {
        Start(0x6000);
        cpu.CR4 |= kOsfxsr;
    }

    bool RunSse(uint32_t opcode, const std::vector<uint8_t>& rest) {
        return RunExecutor(rest, [&] { return cpu.ExecuteSse(opcode, &extra); });
    }
};

TEST_F(SseTest, SixteenByteMovesAndTheirAlignment) {
    const std::array<uint8_t, 16> pattern = Pattern(0x40);
    std::memcpy(map.RamBase() + kData + 0x108, pattern.data(), 16);

    // MOVAPS xmm1, [0108h]: misaligned, #GP(0) before any access.
    cpu.sse.xmm[1] = Pattern(0xA0);
    EXPECT_FALSE(RunSse(0x28, {0x0E, 0x08, 0x01}));
    EXPECT_EQ(Pending(), Gp(-1));
    EXPECT_EQ(cpu.sse.xmm[1], Pattern(0xA0));
    EXPECT_EQ(extra, 1);
    EXPECT_EQ(cpu.EIP, kCodeOffset);

    // MOVUPS from the same address reads both halves.
    ASSERT_TRUE(RunSse(0x10, {0x0E, 0x08, 0x01}));
    EXPECT_EQ(cpu.sse.xmm[1], pattern);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 3u);
    EXPECT_EQ(extra, 1);

    // MOVAPS [0200h], xmm1 (aligned), MOVUPS [0301h], xmm1, and the register forms.
    ASSERT_TRUE(RunSse(0x29, {0x0E, 0x00, 0x02}));
    EXPECT_EQ(0, std::memcmp(map.RamBase() + kData + 0x200, pattern.data(), 16));
    ASSERT_TRUE(RunSse(0x11, {0x0E, 0x01, 0x03}));
    EXPECT_EQ(0, std::memcmp(map.RamBase() + kData + 0x301, pattern.data(), 16));
    EXPECT_FALSE(RunSse(0x29, {0x0E, 0x01, 0x03}));
    EXPECT_EQ(Pending(), Gp(-1));
    ASSERT_TRUE(RunSse(0x28, {0xD1}));  // MOVAPS xmm2, xmm1
    EXPECT_EQ(cpu.sse.xmm[2], pattern);
    ASSERT_TRUE(RunSse(0x11, {0xCF}));  // MOVUPS xmm7, xmm1
    EXPECT_EQ(cpu.sse.xmm[7], pattern);
    EXPECT_EQ(cpu.EIP, kCodeOffset + 1u);
}

// With F3h in front, 10h and 11h are MOVSS: one dword moves, a load from memory clears the rest
// of the register and a register move keeps it; the aligned moves have no scalar form, and F2h
// (the later double-precision forms) makes none of the four a 16-byte move.
TEST_F(SseTest, TheRepeatPrefixesOnTheMoves) {
    const auto run = [&](int8_t kind, uint32_t opcode, const std::vector<uint8_t>& rest) {
        return RunExecutor(rest, [&] {
            cpu.repPrefix = 1;
            cpu.repKind = kind;
            return cpu.ExecuteSse(opcode, &extra);
        });
    };
    constexpr int8_t kF3 = -1;
    constexpr int8_t kF2 = 1;
    const auto dwordThenZeros = [](uint8_t first) {
        std::array<uint8_t, 16> bytes{};
        for (uint32_t i = 0; i < 4; ++i) {
            bytes[i] = static_cast<uint8_t>(first + i);
        }
        return bytes;
    };
    const auto lowDwordOf = [](uint8_t low, uint8_t rest) {
        std::array<uint8_t, 16> bytes = Pattern(rest);
        std::memcpy(bytes.data(), Pattern(low).data(), 4);
        return bytes;
    };

    // MOVSS xmm1, [FFFCh]: the last dword of the segment.
    std::memcpy(map.RamBase() + kData + 0xFFFC, Pattern(0x40).data(), 4);
    cpu.sse.xmm[1] = Pattern(0xA0);
    ASSERT_TRUE(run(kF3, 0x10, {0x0E, 0xFC, 0xFF}));
    EXPECT_EQ(cpu.sse.xmm[1], dwordThenZeros(0x40));
    EXPECT_EQ(cpu.EIP, kCodeOffset + 3u);
    EXPECT_EQ(extra, 1);

    // MOVSS [0200h], xmm3 and MOVSS [FFFCh], xmm3: four bytes written.
    cpu.sse.xmm[3] = Pattern(0x10);
    std::memcpy(map.RamBase() + kData + 0x200, Pattern(0xE0).data(), 16);
    ASSERT_TRUE(run(kF3, 0x11, {0x1E, 0x00, 0x02}));
    EXPECT_EQ(0, std::memcmp(map.RamBase() + kData + 0x200, lowDwordOf(0x10, 0xE0).data(), 16));
    ASSERT_TRUE(run(kF3, 0x11, {0x1E, 0xFC, 0xFF}));
    EXPECT_EQ(PeekDword(kData + 0xFFFC), 0x13121110u);

    // MOVSS xmm2, xmm3 (10h) and MOVSS xmm7, xmm3 (11h): the low dword only.
    cpu.sse.xmm[2] = Pattern(0xC0);
    ASSERT_TRUE(run(kF3, 0x10, {0xD3}));
    EXPECT_EQ(cpu.sse.xmm[2], lowDwordOf(0x10, 0xC0));
    cpu.sse.xmm[7] = Pattern(0x70);
    ASSERT_TRUE(run(kF3, 0x11, {0xDF}));
    EXPECT_EQ(cpu.sse.xmm[7], lowDwordOf(0x10, 0x70));
    EXPECT_EQ(cpu.sse.xmm[3], Pattern(0x10));

    struct Refused {
        const char* name;
        int8_t kind;
        uint32_t opcode;
        std::vector<uint8_t> rest;
    };
    const Refused refused[] = {
        {"F3 28h from memory", kF3, 0x28, {0x0E, 0x00, 0x01}},
        {"F3 28h from a register", kF3, 0x28, {0xD1}},
        {"F3 29h to memory", kF3, 0x29, {0x0E, 0x00, 0x03}},
        {"F2 10h from memory", kF2, 0x10, {0x0E, 0x00, 0x01}},
        {"F2 11h to memory", kF2, 0x11, {0x0E, 0x00, 0x03}},
        {"F2 11h to a register", kF2, 0x11, {0xCA}},
        {"F2 29h to memory", kF2, 0x29, {0x0E, 0x00, 0x03}},
    };
    std::memcpy(map.RamBase() + kData + 0x100, Pattern(0x40).data(), 16);
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        cpu.sse.xmm[1] = Pattern(0xA0);
        cpu.sse.xmm[2] = Pattern(0xC0);
        EXPECT_FALSE(run(c.kind, c.opcode, c.rest));
        EXPECT_EQ(Pending(), Ud());
        EXPECT_EQ(cpu.EIP, kCodeOffset);
        EXPECT_EQ(extra, 1);
        EXPECT_EQ(cpu.sse.xmm[1], Pattern(0xA0));
        EXPECT_EQ(cpu.sse.xmm[2], Pattern(0xC0));
        EXPECT_EQ(PeekQword(kData + 0x300), 0u);
    }

    // An F3h of an earlier instruction of the slice leaves repKind at -1; without a repeat prefix
    // of its own, 11h is MOVUPS and stores sixteen bytes.
    cpu.repKind = kF3;
    ASSERT_TRUE(RunSse(0x11, {0x1E, 0x00, 0x02}));
    EXPECT_EQ(0, std::memcmp(map.RamBase() + kData + 0x200, Pattern(0x10).data(), 16));
}

// The second half of a store lies on a page that is not present: the first eight bytes are
// written, then #PF.
TEST_F(SseTest, AStoreFaultingOnItsSecondHalfLeavesTheFirstWritten) {
    constexpr uint32_t kDirectory = 0x50000;
    constexpr uint32_t kTable = 0x51000;
    PokeDword(kDirectory, kTable | 0x03);
    for (uint32_t page = 0; page < kRamSize / 4096; ++page) {
        PokeDword(kTable + page * 4, (page << 12) | 0x03);
    }
    PokeDword(kTable + 0x31 * 4, 0);  // linear 31000h-31FFFh absent
    EnterProtected();
    ASSERT_TRUE(cpu.WriteCr3(kDirectory));
    ASSERT_TRUE(cpu.WriteCr0(cpu.CR0 | Cr0::kPG));

    cpu.sse.xmm[3] = Pattern(0x10);
    EXPECT_FALSE(RunSse(0x11, {0x1E, 0xF8, 0x0F}));  // MOVUPS [0FF8h], xmm3
    EXPECT_EQ(cpu.exceptionVector, Vector::kPF);
    EXPECT_EQ(cpu.CR2, 0x31000u);
    const std::array<uint8_t, 16> pattern = Pattern(0x10);
    EXPECT_EQ(0, std::memcmp(map.RamBase() + kData + 0xFF8, pattern.data(), 8));
    EXPECT_EQ(extra, 1);
}

// LDMXCSR then STMXCSR gives the dword back; a reserved bit (31-16, or 6: no denormals-are-zero
// on this class) raises #GP(0) after the read and leaves MXCSR as it was.
TEST_F(SseTest, MxcsrRoundTripsAndRefusesReservedBits) {
    for (const uint32_t value : {0x00001F80u, 0x0000FFBFu, 0x00006A25u}) {
        PokeDword(kData + 0x40, value);
        ASSERT_TRUE(RunSse(0xAE, {0x16, 0x40, 0x00}));  // LDMXCSR [0040h]
        EXPECT_EQ(cpu.sse.mxcsr, value);
        ASSERT_TRUE(RunSse(0xAE, {0x1E, 0x50, 0x00}));  // STMXCSR [0050h]
        EXPECT_EQ(PeekDword(kData + 0x50), value);
    }
    for (const uint32_t value : {0xFFFFFFFFu, 0x00011F80u, 0x80001F80u, 0x00001FC0u}) {
        SCOPED_TRACE(testing::Message() << std::hex << value);
        PokeDword(kData + 0x40, value);
        EXPECT_FALSE(RunSse(0xAE, {0x16, 0x40, 0x00}));
        EXPECT_EQ(Pending(), Gp(-1));  // real mode: no error code
        EXPECT_EQ(cpu.sse.mxcsr, 0x00006A25u);
        EXPECT_EQ(cpu.EIP, kCodeOffset);
        EXPECT_EQ(extra, 1);
    }
    // /7 with memory reads its byte and does nothing else.
    ASSERT_TRUE(RunSse(0xAE, {0x3E, 0x40, 0x00}));
    EXPECT_EQ(cpu.EIP, kCodeOffset + 3u);
}

// Each refused form: #UD, EIP back at the instruction, 1 cycle.
TEST_F(SseTest, RefusedForms) {
    struct Case {
        const char* name;
        uint32_t model;
        uint32_t opcode;
        std::vector<uint8_t> rest;
    };
    const Case cases[] = {
        {"MOVUPS below the P6 class", 0x5FFF, 0x10, {0x0E, 0x08, 0x01}},
        {"LDMXCSR below the P6 class", 0x5000, 0xAE, {0x16, 0x40, 0x00}},
        {"AEh /0", 0x6000, 0xAE, {0x06, 0x40, 0x00}},
        {"AEh /5", 0x6000, 0xAE, {0x2E, 0x40, 0x00}},
        {"AEh register form", 0x6000, 0xAE, {0xD0}},
        {"PREFETCH /4", 0x6000, 0x18, {0x26, 0x40, 0x00}},
        {"PREFETCH of a register", 0x6000, 0x18, {0xC8}},
        {"an unknown opcode", 0x6000, 0x12, {0x0E, 0x08, 0x01}},
        {"an unknown opcode", 0x6000, 0xC6, {0xC1, 0x00}},
    };
    for (const Case& c : cases) {
        cpu.modelCode = c.model;
        EXPECT_FALSE(RunSse(c.opcode, c.rest)) << c.name;
        EXPECT_EQ(Pending(), Ud()) << c.name;
        EXPECT_EQ(cpu.EIP, kCodeOffset) << c.name;
        EXPECT_EQ(extra, 1) << c.name;
    }
}

// The instructions that use the SSE state wait for CR4.OSFXSR (#UD) and obey CR0.EM (#UD) and
// CR0.TS (#NM), before any access; the prefetch hints and AEh /7 run whatever the gates say.
TEST_F(SseTest, TheSystemGates) {
    struct Gate {
        const char* name;
        uint32_t cr0;
        uint32_t cr4;
        Fault fault;
    };
    const Gate gates[] = {
        {"CR4.OSFXSR clear", 0, 0, Ud()},
        {"CR0.EM set", Cr0::kEM, kOsfxsr, Ud()},
        {"CR0.EM and TS set", Cr0::kEM | Cr0::kTS, kOsfxsr, Ud()},
        {"CR0.TS set", Cr0::kTS, kOsfxsr, Fault{Vector::kNM, -1}},
    };
    struct Form {
        const char* name;
        uint32_t opcode;
        std::vector<uint8_t> rest;
    };
    const Form gated[] = {
        {"MOVUPS xmm1, [0100h]", 0x10, {0x0E, 0x00, 0x01}},
        {"MOVAPS [0200h], xmm1", 0x29, {0x0E, 0x00, 0x02}},
        {"MOVAPS xmm2, xmm1", 0x28, {0xD1}},
        {"LDMXCSR [0040h]", 0xAE, {0x16, 0x40, 0x00}},
        {"STMXCSR [0050h]", 0xAE, {0x1E, 0x50, 0x00}},
    };
    const Form free[] = {
        {"PREFETCHT0 [0100h]", 0x18, {0x0E, 0x00, 0x01}},
        {"AEh /7 [0100h]", 0xAE, {0x3E, 0x00, 0x01}},
    };
    PokeDword(kData + 0x40, 0x00000F80);
    PokeDword(kData + 0x50, 0x12345678);
    std::memcpy(map.RamBase() + kData + 0x100, Pattern(0x40).data(), 16);
    for (const Gate& g : gates) {
        cpu.CR0 = (cpu.CR0 & ~(Cr0::kEM | Cr0::kTS)) | g.cr0;
        cpu.CR4 = g.cr4;
        for (const Form& f : gated) {
            SCOPED_TRACE(testing::Message() << g.name << ", " << f.name);
            cpu.sse.xmm[1] = Pattern(0xA0);
            cpu.sse.xmm[2] = Pattern(0xC0);
            EXPECT_FALSE(RunSse(f.opcode, f.rest));
            EXPECT_EQ(Pending(), g.fault);
            EXPECT_EQ(cpu.EIP, kCodeOffset);
            EXPECT_EQ(extra, 1);
            EXPECT_EQ(cpu.sse.xmm[1], Pattern(0xA0));
            EXPECT_EQ(cpu.sse.xmm[2], Pattern(0xC0));
            EXPECT_EQ(cpu.sse.mxcsr, 0x1F80u);
            EXPECT_EQ(PeekDword(kData + 0x50), 0x12345678u);
            EXPECT_EQ(PeekDword(kData + 0x200), 0u);
        }
        for (const Form& f : free) {
            SCOPED_TRACE(testing::Message() << g.name << ", " << f.name);
            EXPECT_TRUE(RunSse(f.opcode, f.rest));
            EXPECT_EQ(cpu.EIP, kCodeOffset + 3u);
        }
    }
}

// The prefetch hints decode their address and do nothing; the packed-single forms consume
// their operand so that EIP ends after the instruction, on any model and with LOCK.
TEST_F(SseTest, FormsThatOnlyConsumeTheirOperand) {
    const std::array<uint8_t, 16> before = cpu.sse.xmm[0];
    ASSERT_TRUE(RunSse(0x18, {0x46, 0x10}));  // PREFETCHNTA [BP+10h]
    EXPECT_EQ(cpu.EIP, kCodeOffset + 2u);
    struct Case {
        uint32_t opcode;
        std::vector<uint8_t> rest;
    };
    const Case cases[] = {{0x58, {0x06, 0x34, 0x12}},  // ADDPS xmm0, [1234h]
                          {0x14, {0xC1}},              // UNPCKLPS xmm0, xmm1
                          {0x5F, {0x80, 0x00, 0x10}},  // MAXPS xmm0, [BX+SI+1000h]
                          {0x51, {0x40, 0x7F}}};       // SQRTPS xmm0, [BX+SI+7Fh]
    cpu.modelCode = 0x3000;
    for (const Case& c : cases) {
        ASSERT_TRUE(RunSse(c.opcode, c.rest)) << std::hex << c.opcode;
        EXPECT_EQ(cpu.EIP, kCodeOffset + c.rest.size()) << std::hex << c.opcode;
        EXPECT_EQ(cpu.sse.xmm[0], before);
        EXPECT_EQ(extra, 1);
    }
}

}  // namespace
}  // namespace emu
