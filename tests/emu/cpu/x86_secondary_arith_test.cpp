// SPDX-License-Identifier: GPL-2.0-or-later
// SHLD, SHRD, the two-operand IMUL, CMPXCHG, XADD, CMPXCHG8B, BSF and BSR: results, flags, the
// LOCK rules and what a failed write leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "at_bench.h"
#include "memory_test_support.h"

namespace emu::test {
namespace {

constexpr uint32_t kStatus = Flag::kCF | Flag::kPF | Flag::kAF | Flag::kZF | Flag::kSF | Flag::kOF;

class SecondaryArithTest : public AtBench {
protected:
    // DS:0 is 30000h.
    static constexpr uint32_t kData = 0x30000;
    void SetUp() override { Start(0x6000); }
    // The device on the 1 KB page of DS:0.
    void InstallDevice(RecordingDevice& device) {
        device.cpu = &cpu;
        map.SetReadHandler(kData >> 10, 1, &device, &RecordingDevice::Read, false);
        map.SetWriteHandler(kData >> 10, 1, &device, &RecordingDevice::Write, false);
    }
};

// A device page whose writes abandon the instruction (a commit that fails after the read).
struct RefusingWrites {
    X86CpuBase* cpu = nullptr;
    uint8_t bytes[1024] = {};
    static bool Read(void* context, uint32_t address, uint32_t size, void* value, uint8_t) {
        std::memcpy(value, static_cast<RefusingWrites*>(context)->bytes + (address & 0x3FF), size);
        return true;
    }
    static bool Write(void* context, uint32_t, uint32_t, const void*) {
        static_cast<RefusingWrites*>(context)->cpu->AbortInstruction();
        return true;
    }
};

TEST_F(SecondaryArithTest, DoubleShifts) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t eax, ebx, flagsIn;
        uint32_t result, flagsOut;
    } cases[] = {
        // SHLD AX, BX, 1: the top bit goes to CF, OF = top bit changed, AF kept.
        {"SHLD AX,BX,1", {0x0F, 0xA4, 0xD8, 1}, 0x8000, 0, Flag::kAF, 0,
         Flag::kAF | Flag::kCF | Flag::kOF | Flag::kZF | Flag::kPF},
        {"SHLD AX,BX,16", {0x0F, 0xA4, 0xD8, 16}, 0x1234, 0x5678, 0, 0x5678, Flag::kPF},
        {"SHRD AX,BX,16", {0x0F, 0xAC, 0xD8, 16}, 0x1234, 0x5678, 0, 0x5678, Flag::kPF},
        // Counts 17-31 on words: the source goes on through and zeros follow (undefined on the
        // silicon, kept here).
        {"SHLD AX,BX,20", {0x0F, 0xA4, 0xD8, 20}, 0x1234, 0x5678, 0, 0x6780, Flag::kCF},
        {"SHRD AX,BX,20", {0x0F, 0xAC, 0xD8, 20}, 0x1234, 0x5678, 0, 0x0567, Flag::kCF},
        // 32 acts as 0: nothing changes, the flags included.
        {"SHLD AX,BX,32", {0x0F, 0xA4, 0xD8, 32}, 0x1234, 0x5678, kStatus, 0x1234, kStatus},
        {"SHRD EAX,EBX,4", {0x66, 0x0F, 0xAC, 0xD8, 4}, 0x1234567F, 0xABCDEF05, 0, 0x51234567,
         Flag::kCF},
        {"SHLD EAX,EBX,CL=8", {0x66, 0x0F, 0xA5, 0xD8}, 0x12345678, 0xABCDEF05, 0, 0x345678AB,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cpu.EAX = c.code[0] == 0x66 ? c.eax : (0xFFFF0000u | c.eax);
        cpu.EBX = c.ebx;
        cpu.ECX = 8;
        cpu.EFLAGS = 0x0202 | c.flagsIn;
        ASSERT_TRUE(RunCode(c.code));
        EXPECT_EQ(cpu.EAX, c.code[0] == 0x66 ? c.result : (0xFFFF0000u | c.result));
        EXPECT_EQ(cpu.EFLAGS & kStatus, c.flagsOut);
    }
}

// A count of 0 (also 32) still writes a memory operand back: a device page sees the read and
// the write of the unchanged word, and the flags stay.
TEST_F(SecondaryArithTest, ACountOfZeroStillWritesMemoryBack) {
    RecordingDevice device;
    InstallDevice(device);
    device.bytes[0] = 0x34;
    device.bytes[1] = 0x12;
    cpu.EFLAGS = 0x0202 | kStatus;
    ASSERT_TRUE(RunCode({0x0F, 0xA4, 0x1E, 0x00, 0x00, 0x20}));  // SHLD [0], BX, 32
    ASSERT_EQ(device.calls.size(), 2u);
    EXPECT_FALSE(device.calls[0].write);
    EXPECT_TRUE(device.calls[1].write);
    EXPECT_EQ(device.calls[1].size, 2u);
    EXPECT_EQ(device.bytes[0], 0x34);
    EXPECT_EQ(cpu.EFLAGS, 0x0202 | kStatus);
}

TEST_F(SecondaryArithTest, TwoOperandMultiplySetsOnlyCarryAndOverflow) {
    const struct {
        std::vector<uint8_t> code;
        uint32_t eax, ebx, result;
        bool overflow;
    } cases[] = {
        {{0x0F, 0xAF, 0xC3}, 0xFFFF0010, 0x0000FFFE, 0xFFFFFFE0, false},  // IMUL AX,BX: -32
        {{0x0F, 0xAF, 0xC3}, 0x00000100, 0x00000100, 0x00000000, true},
        {{0x66, 0x0F, 0xAF, 0xC3}, 0x00010000, 0x00010000, 0x00000000, true},
        {{0x66, 0x0F, 0xAF, 0xC3}, 0xFFFFFFFF, 0x80000000, 0x80000000, true},  // 2^31
        {{0x66, 0x0F, 0xAF, 0xC3}, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.eax << " * " << c.ebx);
        cpu.EAX = c.eax;
        cpu.EBX = c.ebx;
        const uint32_t kept = Flag::kSF | Flag::kZF | Flag::kAF | Flag::kPF;
        cpu.EFLAGS = 0x0202 | kept | (c.overflow ? 0 : Flag::kCF | Flag::kOF);
        ASSERT_TRUE(RunCode(c.code));
        EXPECT_EQ(cpu.EAX, c.result);
        EXPECT_EQ(cpu.EFLAGS, 0x0202 | kept | (c.overflow ? Flag::kCF | Flag::kOF : 0));
    }
}

TEST_F(SecondaryArithTest, CompareExchange) {
    PokeDword(kData, 0x000000C5);
    cpu.EAX = 0x000000C5;
    cpu.EBX = 0x0000007E;
    ASSERT_TRUE(RunCode({0x0F, 0xB0, 0x1E, 0x00, 0x00}));  // CMPXCHG [0], BL: equal
    EXPECT_EQ(PeekDword(kData), 0x7Eu);
    EXPECT_EQ(cpu.EFLAGS & kStatus, Flag::kZF | Flag::kPF);
    // Different: AL takes the operand, memory is not written, the flags of CMP AL, [0].
    cpu.EAX = 0x00000010;
    ASSERT_TRUE(RunCode({0x0F, 0xB0, 0x1E, 0x00, 0x00}));
    EXPECT_EQ(cpu.EAX, 0x7Eu);
    EXPECT_EQ(PeekDword(kData), 0x7Eu);
    EXPECT_EQ(cpu.EFLAGS & kStatus, Flag::kCF | Flag::kSF | Flag::kAF);  // 10h - 7Eh = 92h
    // Doublewords and registers; LOCK only with memory.
    cpu.EAX = 0x12345678;
    cpu.ECX = 0x12345678;
    cpu.EDX = 0xCAFEBABE;
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0xB1, 0xD1}));  // CMPXCHG ECX, EDX
    EXPECT_EQ(cpu.ECX, 0xCAFEBABEu);
    EXPECT_FALSE(RunCode({0xF0, 0x66, 0x0F, 0xB1, 0xD1}));
    EXPECT_EQ(Pending(), Ud());
    ASSERT_TRUE(RunCode({0xF0, 0x0F, 0xB1, 0x16, 0x00, 0x00}));  // LOCK CMPXCHG [0], DX
}

TEST_F(SecondaryArithTest, ExchangeAndAdd) {
    cpu.EAX = 0x80000001;
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0xC1, 0xC0}));  // XADD EAX, EAX: the sum
    EXPECT_EQ(cpu.EAX, 0x00000002u);
    EXPECT_EQ(cpu.EFLAGS & kStatus, Flag::kCF | Flag::kOF);
    PokeWord(kData + 2, 0x00FF);
    cpu.ECX = 0xAAAA0001;
    ASSERT_TRUE(RunCode({0x0F, 0xC1, 0x0E, 0x02, 0x00}));  // XADD [2], CX
    EXPECT_EQ(cpu.ECX, 0xAAAA00FFu);
    EXPECT_EQ(PeekWord(kData + 2), 0x0100);
    EXPECT_EQ(cpu.EFLAGS & kStatus, Flag::kAF | Flag::kPF);
    EXPECT_FALSE(RunCode({0xF0, 0x0F, 0xC0, 0xC3}));  // LOCK XADD BL, AL
    EXPECT_EQ(Pending(), Ud());
}

// A commit that fails after the read (a device abandons the write) leaves the register, the
// operand and the flags.
TEST_F(SecondaryArithTest, AFailedCommitLeavesEverything) {
    RefusingWrites device;
    device.cpu = &cpu;
    map.SetReadHandler(kData >> 10, 1, &device, &RefusingWrites::Read, false);
    map.SetWriteHandler(kData >> 10, 1, &device, &RefusingWrites::Write, false);
    std::memset(device.bytes + 4, 0x11, 4);
    cpu.ECX = 0x22222222;
    cpu.EFLAGS = 0x0202;
    EXPECT_FALSE(RunCode({0x66, 0x0F, 0xC1, 0x0E, 0x04, 0x00}));  // XADD [4], ECX
    EXPECT_TRUE(cpu.instructionFault);
    EXPECT_EQ(cpu.ECX, 0x22222222u);
    EXPECT_EQ(device.bytes[4], 0x11);
    EXPECT_EQ(cpu.EFLAGS, 0x0202u);
}

// On a read-only segment CMPXCHG reads with a plain read: equal, its write faults and the flags
// stay; different, it writes nothing and completes.
TEST_F(SecondaryArithTest, CompareExchangeWritesOnlyWhenEqual) {
    SetGdt({Segment(kData, 0xFFFF, Access::kReadOnlyData)});
    EnterProtected();
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x08, true));
    PokeDword(kData + 4, 0x11111111);
    cpu.EFLAGS = 0x0202;
    cpu.EAX = 0x11;
    cpu.EBX = 0x99;
    EXPECT_FALSE(RunCode({0x0F, 0xB0, 0x1E, 0x04, 0x00}));  // CMPXCHG [4], BL: equal
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_EQ(cpu.EFLAGS, 0x0202u);
    cpu.EAX = 0x12;
    EXPECT_TRUE(RunCode({0x0F, 0xB0, 0x1E, 0x04, 0x00}));  // different: AL loaded
    EXPECT_EQ(cpu.EAX, 0x11u);
    EXPECT_EQ(PeekDword(kData + 4), 0x11111111u);
}

TEST_F(SecondaryArithTest, CompareExchangeEightBytes) {
    PokeQword(kData, 0x1111111122222222);
    cpu.EDX = 0x11111112;  // only the high doubleword differs
    cpu.EAX = 0x22222222;
    cpu.EFLAGS = 0x0202 | kStatus;
    ASSERT_TRUE(RunCode({0x0F, 0xC7, 0x0E, 0x00, 0x00}));
    EXPECT_EQ(cpu.EDX, 0x11111111u);
    EXPECT_EQ(cpu.EAX, 0x22222222u);
    EXPECT_EQ(cpu.EFLAGS & kStatus, kStatus & ~Flag::kZF);
    cpu.ECX = 0x33333333;
    cpu.EBX = 0x44444444;
    ASSERT_TRUE(RunCode({0xF0, 0x0F, 0xC7, 0x3E, 0x00, 0x00}));  // LOCK, reg field 7
    EXPECT_EQ(PeekQword(kData), 0x3333333344444444u);
    EXPECT_NE(cpu.EFLAGS & Flag::kZF, 0u);
    EXPECT_FALSE(RunCode({0x0F, 0xC7, 0xC8}));
    EXPECT_EQ(Pending(), Ud());
}

TEST_F(SecondaryArithTest, BitScans) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t operand;
        uint32_t eax;  // before: 0xDEADBEEF
        bool zero;
    } cases[] = {
        {"BSF AX,[0] of 8000h", {0x0F, 0xBC, 0x06, 0x00, 0x00}, 0x8000, 0xDEAD000F, false},
        {"BSF AX,[0] of 0", {0x0F, 0xBC, 0x06, 0x00, 0x00}, 0, 0xDEADBEEF, true},
        {"BSR EAX,[0] of 1", {0x66, 0x0F, 0xBD, 0x06, 0x00, 0x00}, 1, 0, false},
        {"BSF EAX,[0]", {0x66, 0x0F, 0xBC, 0x06, 0x00, 0x00}, 0x00F00000, 20, false},
        {"BSR AX,[0]", {0x0F, 0xBD, 0x06, 0x00, 0x00}, 0x0301, 0xDEAD0009, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PokeDword(kData, c.operand);
        cpu.EAX = 0xDEADBEEF;
        const uint32_t others = kStatus & ~Flag::kZF;
        cpu.EFLAGS = 0x0202 | others | (c.zero ? 0 : Flag::kZF);
        ASSERT_TRUE(RunCode(c.code));
        EXPECT_EQ(cpu.EAX, c.eax);
        EXPECT_EQ(cpu.EFLAGS, 0x0202 | others | (c.zero ? Flag::kZF : 0));
    }
}

TEST_F(SecondaryArithTest, ModelGatesAndLock) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t firstModel;
    } cases[] = {
        {"CMPXCHG [0],BL", {0x0F, 0xB0, 0x1E, 0x00, 0x00}, 0x4000},
        {"XADD BL,AL", {0x0F, 0xC0, 0xC3}, 0x4000},
        {"CMPXCHG8B [0]", {0x0F, 0xC7, 0x0E, 0x00, 0x00}, 0x5000},
        {"BSF AX,BX", {0x0F, 0xBC, 0xC3}, 0x3000},
        {"SHLD AX,BX,1", {0x0F, 0xA4, 0xD8, 1}, 0x3000},
        {"IMUL AX,BX", {0x0F, 0xAF, 0xC3}, 0x3000},
    };
    for (uint32_t model : {0x2000u, 0x3000u, 0x4000u, 0x5000u}) {
        Reset(model);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << std::hex << model);
            EXPECT_EQ(RunCode(c.code), model >= c.firstModel);
        }
    }
    for (const auto& code : std::vector<std::vector<uint8_t>>{
             {0xF0, 0x0F, 0xA4, 0x1E, 0x00, 0x00, 0x01},  // LOCK SHLD [0], BX, 1
             {0xF0, 0x0F, 0xAF, 0xC3},
             {0xF0, 0x0F, 0xBC, 0x06, 0x00, 0x00}}) {
        EXPECT_FALSE(RunCode(code));
        EXPECT_EQ(Pending(), Ud());
    }
}

}  // namespace
}  // namespace emu::test
