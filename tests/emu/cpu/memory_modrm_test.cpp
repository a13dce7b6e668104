// SPDX-License-Identifier: GPL-2.0-or-later
// ModRM and SIB decoding (address, segment, effective-address cycles) and read-modify-write
// destinations (faults at the read, the commit through the latch).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/cpu/memory_test_support.h"

namespace emu::test {
namespace {

class ModRm : public ProcessorMemoryTest {
protected:
    // Code bytes at CS:0 of a code segment at 50000h, the first the ModRM byte that the caller
    // has already fetched: EIP at 1.
    void Code(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0x5000));
        for (size_t i = 0; i < bytes.size(); ++i) {
            PokeByte(0x50000 + static_cast<uint32_t>(i), bytes[i]);
        }
        cpu.EIP = bytes.empty() ? 0 : 1;
        cpu.dataSegmentInEffect = &cpu.DS;
        cpu.stackSegmentInEffect = &cpu.SS;
    }
};

struct Ea16Case {
    const char* name;
    std::vector<uint8_t> code;  // the ModRM byte, then its displacement
    uint32_t address;
    bool stack;
    int32_t cycles8088;
    int32_t cycles8086;
};

TEST_F(ModRm, SixteenBitFormsGiveAddressSegmentAndCycles) {
    const std::vector<Ea16Case> cases = {
        {"[BX+SI+disp8]", {0x40, 0x04}, 0x1000 + 0x20 + 4, false, 15, 13},
        {"[BX+SI]", {0x00}, 0x1020, false, 8, 7},
        {"[BX]", {0x07}, 0x1000, false, 7, 6},
        {"[SI]", {0x04}, 0x20, false, 7, 6},
        {"[disp16]", {0x06, 0x34, 0x12}, 0x1234, false, 7, 6},
        {"[BP+disp8]", {0x46, 0xFF}, 0x2FFF, true, 14, 12},
        {"[BP+DI+disp16]", {0x83, 0x00, 0x10}, (0x3000 + 0x40 + 0x1000) & 0xFFFF, true, 15, 13},
        {"[DI+disp16] wraps", {0x85, 0xF0, 0xFF}, (0x40 + 0xFFF0) & 0xFFFF, false, 14, 12},
    };
    for (int32_t model : {X86Cpu8086::kModelI8088, X86Cpu8086::kModelI8086}) {
        Start(model);
        // Outside an instruction the displacement comes through the full fetch path; inside
        // one, after the ModRM byte was fetched, from the armed fetch range.
        for (bool armed : {false, true}) {
            for (const Ea16Case& t : cases) {
                SCOPED_TRACE(std::string(t.name) + (armed ? ", armed" : ""));
                Code(t.code);
                if (armed) {
                    BeginInstruction(0);
                    uint8_t modrm = 0;
                    ASSERT_TRUE(cpu.FetchByte(&modrm));
                    ASSERT_NE(cpu.fetchEipSpan, 0u);
                }
                cpu.EBX = 0x1000;
                cpu.ESI = 0x20;
                cpu.EDI = 0x40;
                cpu.EBP = 0x3000;
                PokeWord(t.address, static_cast<uint16_t>(0xA000 + t.address));
                int32_t extra = 0;
                ASSERT_TRUE(cpu.DecodeModRm16Word(t.code[0], &extra, true));
                EXPECT_EQ(cpu.effectiveAddress, t.address);
                EXPECT_EQ(cpu.operandSegment, t.stack ? &cpu.SS : &cpu.DS);
                EXPECT_EQ(cpu.memoryOperand, 1);
                EXPECT_EQ(cpu.EIP, t.code.size());
                EXPECT_EQ(extra, model == X86Cpu8086::kModelI8088 ? t.cycles8088 : t.cycles8086);
                EXPECT_EQ(LoadU16(cpu.operandPtr), static_cast<uint16_t>(0xA000 + t.address));
                cpu.executing = false;
            }
        }
    }
}

TEST_F(ModRm, SixteenBitEdgeForms) {
    // [BP+DI+disp8] with BP FFFFh, DI 2 and displacement 1: the carry out of 16 bits is dropped.
    Code({0x43, 0x01});
    cpu.EBP = 0xFFFF;
    cpu.EDI = 2;
    int32_t extra = 0;
    ASSERT_TRUE(cpu.DecodeModRm16Byte(0x43, &extra, false));
    EXPECT_EQ(cpu.effectiveAddress, 2u);

    // An override reaches the BP forms through both segment pointers.
    Code({0x46, 0x00});
    cpu.dataSegmentInEffect = &cpu.ES;
    cpu.stackSegmentInEffect = &cpu.ES;
    ASSERT_TRUE(cpu.DecodeModRm16Byte(0x46, &extra, false));
    EXPECT_EQ(cpu.operandSegment, &cpu.ES);

    // The register form touches nothing.
    Code({});
    extra = 0;
    cpu.EDX = 0x12345678;
    ASSERT_TRUE(cpu.DecodeModRm16Byte(0xC6, &extra, true));  // rm 6: DH
    EXPECT_EQ(cpu.memoryOperand, 0);
    EXPECT_EQ(*cpu.operandPtr, 0x56);
    ASSERT_TRUE(cpu.DecodeModRm16Word(0xC2, &extra, true));  // rm 2: DX
    EXPECT_EQ(LoadU16(cpu.operandPtr), 0x5678);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(cpu.EIP, 0u);

    // The read fills the operand buffer; without it, nothing in memory is touched.
    Code({0x07});
    cpu.EBX = 0x100;
    PokeWord(0x100, 0xBEEF);
    ASSERT_TRUE(cpu.DecodeModRm16Word(0x07, &extra, true));
    EXPECT_EQ(cpu.operandPtr, cpu.operandScratch.data());
    EXPECT_EQ(LoadU16(cpu.operandPtr), 0xBEEF);
}

TEST_F(ModRm, ADisplacementFetchPastTheCodeLimitFails) {
    UseModel(0x2000);
    Code({0x80});
    cpu.CS.highBound = 1;
    int32_t extra = 0;
    BeginInstruction(0);
    cpu.EIP = 1;
    EXPECT_FALSE(cpu.DecodeModRm16Word(0x80, &extra, false));
    EXPECT_EQ(Pending().first, 13);
    EXPECT_EQ(cpu.EIP, 0u);
}

struct Ea32Case {
    const char* name;
    std::vector<uint8_t> code;
    uint32_t address;
    bool stack;
};

TEST_F(ModRm, ThirtyTwoBitFormsWithSib) {
    EnterFlatProtected(0);
    const std::vector<Ea32Case> cases = {
        {"[EAX]", {0x00}, 0x1000, false},
        {"[disp32]", {0x05, 0x78, 0x56, 0x34, 0x12}, 0x12345678, false},
        {"[EBP+disp8]", {0x45, 0x00}, 0x6000, true},
        {"[ESP] through SIB", {0x04, 0x24}, 0x7000, true},
        {"[EAX+ECX*4+disp32]", {0x84, 0x88, 0x10, 0x00, 0x00, 0x00}, 0x1000 + 0x80 + 0x10, false},
        {"SIB index 4 with a scale adds nothing", {0x04, 0xE0}, 0x1000, false},
        {"SIB base 5, mod 0: disp32 in DS",
         {0x04, 0x8D, 0x00, 0x01, 0x00, 0x00},
         0x100 + 0x80,
         false},
        {"SIB base 5, mod 1: EBP in SS", {0x44, 0x0D, 0xFC}, 0x6000 + 0x20 - 4, true},
        {"[ESI+disp8] negative", {0x46, 0xFF}, 0x1FFF, false},
    };
    for (const Ea32Case& t : cases) {
        SCOPED_TRACE(t.name);
        for (size_t i = 0; i < t.code.size(); ++i) {
            PokeByte(0x60000 + static_cast<uint32_t>(i), t.code[i]);
        }
        cpu.EIP = 0x60001;
        cpu.dataSegmentInEffect = &cpu.DS;
        cpu.stackSegmentInEffect = &cpu.SS;
        cpu.EAX = 0x1000;
        cpu.ECX = 0x20;
        cpu.EBP = 0x6000;
        cpu.ESP = 0x7000;
        cpu.ESI = 0x2000;
        int32_t extra = 0;
        ASSERT_TRUE(cpu.DecodeModRm32Dword(t.code[0], &extra, false));
        EXPECT_EQ(cpu.effectiveAddress, t.address);
        EXPECT_EQ(cpu.operandSegment, t.stack ? &cpu.SS : &cpu.DS);
        EXPECT_EQ(cpu.EIP, 0x60000 + t.code.size());
        EXPECT_EQ(extra, 0);
    }
}

TEST_F(ModRm, ReadModifyWriteChecksAtTheReadAndCommitsThroughTheLatch) {
    EnterFlatProtected(0);
    SetSegment(cpu.DS, 0x20000, 0xFFFF, 0x4027);
    PokeWord(0x20010, 0x1111);
    uint16_t v = 0;
    ASSERT_TRUE(cpu.ReadForModifyWord(&cpu.DS, 0x10, &v));
    EXPECT_EQ(v, 0x1111);
    // The commit writes where the read found the operand, whatever the segment says now.
    SetSegment(cpu.DS, 0x30000, 0, 0x4025 & ~SegmentFlag::kWritable);
    ASSERT_TRUE(cpu.CommitWord(&cpu.DS, 0x10, 0x2222));
    EXPECT_EQ(PeekWord(0x20010), 0x2222);
    EXPECT_EQ(PeekWord(0x30010), 0);

    // The second run of the same instruction hits the read-for-modify entry and commits through
    // it.
    // (The segment's RAM window, which the first read grows, would serve the second first.)
    SetSegment(cpu.DS, 0x20000, 0xFFFF, 0x4027);
    ASSERT_TRUE(cpu.ReadForModifyWord(&cpu.DS, 0x10, &v));
    ASSERT_NE(cpu.modifyEntry, nullptr);
    const FastAccessEntry* entry = cpu.modifyEntry;
    cpu.fastAccess.CloseWindows();
    ASSERT_TRUE(cpu.ReadForModifyWord(&cpu.DS, 0x10, &v));
    EXPECT_EQ(cpu.modifyEntry, entry);
    ASSERT_TRUE(cpu.CommitWord(&cpu.DS, 0x10, 0x3333));
    EXPECT_EQ(PeekWord(0x20010), 0x3333);

    // A byte read-for-modify never keeps an entry.
    uint8_t b = 0;
    ASSERT_TRUE(cpu.ReadForModifyByte(&cpu.DS, 0x10, &b));
    EXPECT_EQ(cpu.modifyEntry, nullptr);
    ASSERT_TRUE(cpu.CommitByte(&cpu.DS, 0x10, 0x44));
    EXPECT_EQ(PeekByte(0x20010), 0x44);
}

TEST_F(ModRm, AReadModifyWriteAcrossPagesReadsAndWritesByteByByte) {
    std::vector<uint8_t> low(1024, 0), high(1024, 0);
    map.MapBuffer(0x24000 >> 10, 1, low.data());
    map.MapBuffer((0x24000 >> 10) + 1, 1, high.data());
    low[0x3FF] = 0x01;
    high[0] = 0x02;
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x2400, true));
    uint16_t v = 0;
    ASSERT_TRUE(cpu.ReadForModifyWord(&cpu.DS, 0x3FF, &v));
    EXPECT_EQ(v, 0x0201);
    ASSERT_TRUE(cpu.CommitWord(&cpu.DS, 0x3FF, 0x0403));
    EXPECT_EQ(low[0x3FF], 0x03);
    EXPECT_EQ(high[0], 0x04);
}

TEST_F(ModRm, ReadModifyWriteOfADevicePageUsesItsHandlerBothWays) {
    RecordingDevice device;
    InstallDevice(device, 0x8000);
    device.bytes[0x10] = 0x34;
    device.bytes[0x11] = 0x12;
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x0800, true));
    uint16_t v = 0;
    ASSERT_TRUE(cpu.ReadForModifyWord(&cpu.DS, 0x10, &v));
    EXPECT_EQ(v, 0x1234);
    ASSERT_TRUE(cpu.CommitWord(&cpu.DS, 0x10, 0x5678));
    EXPECT_EQ(device.bytes[0x10], 0x78);
    EXPECT_EQ(device.bytes[0x11], 0x56);
    ASSERT_EQ(device.calls.size(), 2u);
    EXPECT_FALSE(device.calls[0].write);
    EXPECT_TRUE(device.calls[1].write);
}

}  // namespace
}  // namespace emu::test
