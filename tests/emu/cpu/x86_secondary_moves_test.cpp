// SPDX-License-Identifier: GPL-2.0-or-later
// The conditional and data-movement instructions of the two-byte map: near Jcc, SETcc, CMOVcc,
// the FS and GS pushes and pops, the far-pointer loads, MOVZX, MOVSX and BSWAP.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "at_bench.h"
#include "memory_test_support.h"

namespace emu::test {
namespace {

class SecondaryMovesTest : public AtBench {
protected:
    // DS:0 is 30000h; the stack SS:0 is 20000h.
    static constexpr uint32_t kData = 0x30000;
};

TEST_F(SecondaryMovesTest, ModelGatesOfBswapAndCmov) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t firstModel;
    } cases[] = {
        {"BSWAP EAX", {0x66, 0x0F, 0xC8}, 0x4000}, {"CMOVE AX,BX", {0x0F, 0x44, 0xC3}, 0x6000},
        {"JZ rel16", {0x0F, 0x84, 0, 0}, 0x3000},  {"SETZ AL", {0x0F, 0x94, 0xC0}, 0x3000},
        {"MOVZX AX,BL", {0x0F, 0xB6, 0xC3}, 0x3000},
    };
    for (uint32_t model : {0x2000u, 0x3000u, 0x4000u, 0x5000u, 0x6000u}) {
        Reset(model);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << std::hex << model);
            EXPECT_EQ(RunCode(c.code), model >= c.firstModel);
            EXPECT_EQ(Pending(), model >= c.firstModel ? Fault{} : Ud());
        }
    }
    // LOCK is refused by every entry here.
    Reset(0x6000);
    for (const auto& code : std::vector<std::vector<uint8_t>>{{0xF0, 0x0F, 0x84, 0, 0},
                                                               {0xF0, 0x0F, 0x94, 0x00},
                                                               {0xF0, 0x0F, 0x44, 0xC3},
                                                               {0xF0, 0x0F, 0xA0},
                                                               {0xF0, 0x0F, 0xB6, 0xC3},
                                                               {0xF0, 0x0F, 0xC8}}) {
        EXPECT_FALSE(RunCode(code));
        EXPECT_EQ(Pending(), Ud());
    }
}

// The later models load no cycle table: every instruction still costs one cycle, so a jump to
// itself ends its slice after exactly as many instructions as the budget has cycles.
TEST_F(SecondaryMovesTest, ABudgetEndsALoopOfTwoByteJumps) {
    cpu.EFLAGS |= Flag::kZF;
    LoadCode({0x0F, 0x84, 0xFC, 0xFF});  // JZ $
    EXPECT_EQ(cpu.Execute(100), 100);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    LoadCode({0x41, 0x0F, 0x85, 0xFB, 0xFF});  // INC CX; JNZ back to it
    cpu.ECX = 0;
    cpu.Execute(100);
    EXPECT_EQ(cpu.CX(), 50);
}

TEST_F(SecondaryMovesTest, NearJumpTargetsWrapOrFaultByOperandSize) {
    const uint32_t codeBase = cpu.CS.base;
    const auto jumpAtFff0 = [&](std::vector<uint8_t> code) {
        std::memcpy(map.RamBase() + codeBase + 0xFFF0, code.data(), code.size());
        cpu.EIP = 0xFFF0;
        cpu.EFLAGS |= Flag::kZF;
        return RunCode();
    };
    ASSERT_TRUE(jumpAtFff0({0x0F, 0x84, 0x20, 0x00}));  // JZ +20h: FFF4h + 20h wraps
    EXPECT_EQ(cpu.EIP, 0x0014u);
    cpu.CS.limit = cpu.CS.highBound = 0xFFFFFFFF;
    ASSERT_TRUE(jumpAtFff0({0x66, 0x0F, 0x84, 0x20, 0x00, 0x00, 0x00}));
    EXPECT_EQ(cpu.EIP, 0x10017u);
    cpu.CS.limit = cpu.CS.highBound = 0xFFFF;
    EXPECT_FALSE(jumpAtFff0({0x66, 0x0F, 0x84, 0x20, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Pending(), Gp(-1));  // real mode: no error code
    EXPECT_EQ(cpu.EIP, 0xFFF0u);
    // Not taken: EIP past the instruction.
    cpu.EFLAGS &= ~Flag::kZF;
    LoadCode({0x66, 0x0F, 0x84, 0x00, 0x00, 0x01, 0x00});
    ASSERT_TRUE(RunCode());
    EXPECT_EQ(cpu.EIP, kCodeOffset + 7u);
}

// A jump not taken is charged the memory column of its row, a jump taken the register column.
TEST_F(SecondaryMovesTest, JumpsAreChargedByOutcome) {
    CycleTables tables;
    tables.cycleTable[0x284 * 2] = 7;
    tables.cycleTable[0x284 * 2 + 1] = 3;
    cpu.SetCycleTables(tables);
    cpu.EFLAGS |= Flag::kZF;
    LoadCode({0x0F, 0x84, 0x10, 0x00});
    EXPECT_EQ(Step(), 7);
    cpu.EFLAGS &= ~Flag::kZF;
    LoadCode({0x0F, 0x84, 0x10, 0x00});
    EXPECT_EQ(Step(), 3);
}

TEST_F(SecondaryMovesTest, ConditionsOfSetcc) {
    const struct {
        uint8_t condition;
        uint32_t flags;
        bool holds;
    } cases[] = {
        {0x0, Flag::kOF, true},  {0x1, Flag::kOF, false},           {0x2, Flag::kCF, true},
        {0x3, 0, true},          {0x6, Flag::kZF, true},            {0x7, Flag::kCF, false},
        {0x8, Flag::kSF, true},  {0xA, Flag::kPF, true},            {0xB, Flag::kPF, false},
        {0xC, Flag::kSF, true},  {0xC, Flag::kSF | Flag::kOF, false}, {0xD, Flag::kOF, false},
        {0xE, Flag::kZF, true},  {0xF, Flag::kSF | Flag::kOF, true}, {0xF, Flag::kOF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "condition " << int{c.condition});
        cpu.EFLAGS = 0x0202 | c.flags;
        cpu.EAX = 0x12345678;
        ASSERT_TRUE(RunCode({0x0F, static_cast<uint8_t>(0x90 + c.condition), 0xC4}));  // AH
        EXPECT_EQ(cpu.EAX, c.holds ? 0x12340178u : 0x12340078u);
        EXPECT_EQ(cpu.EFLAGS, 0x0202 | c.flags);
    }
}

// SETcc writes its memory byte without reading it: a device page sees one write.
TEST_F(SecondaryMovesTest, SetccWritesMemoryWithoutReadingIt) {
    RecordingDevice device;
    device.cpu = &cpu;
    map.SetReadHandler(kData >> 10, 1, &device, &RecordingDevice::Read, false);
    map.SetWriteHandler(kData >> 10, 1, &device, &RecordingDevice::Write, false);
    for (const bool zero : {false, true}) {
        device.calls.clear();
        device.bytes[5] = 0xAA;
        cpu.EFLAGS = 0x0202 | (zero ? Flag::kZF : 0);
        ASSERT_TRUE(RunCode({0x0F, 0x95, 0x06, 0x05, 0x00}));  // SETNE [5]
        ASSERT_EQ(device.calls.size(), 1u);
        EXPECT_TRUE(device.calls[0].write);
        EXPECT_EQ(device.bytes[5], zero ? 0 : 1);
    }
}

TEST_F(SecondaryMovesTest, CmovReadsItsOperandWhateverTheCondition) {
    Reset(0x6000);
    PokeDword(kData + 8, 0xCAFEF00D);
    cpu.EAX = 0x11111111;
    cpu.EFLAGS = 0x0202;  // ZF clear
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0x44, 0x06, 0x08, 0x00}));  // CMOVE EAX, [8]
    EXPECT_EQ(cpu.EAX, 0x11111111u);
    cpu.EFLAGS |= Flag::kZF;
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0x44, 0x06, 0x08, 0x00}));
    EXPECT_EQ(cpu.EAX, 0xCAFEF00Du);
    ASSERT_TRUE(RunCode({0x0F, 0x45, 0xC3}));  // CMOVNE AX, BX: not taken, EAX whole
    EXPECT_EQ(cpu.EAX, 0xCAFEF00Du);
    // The operand beyond DS's limit faults though the condition is false.
    SetGdt({Segment(kData, 0x0F, Access::kData)});
    EnterProtected();
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x08, true));
    cpu.EFLAGS &= ~Flag::kZF;
    EXPECT_FALSE(RunCode({0x66, 0x0F, 0x44, 0x06, 0x10, 0x00}));
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_EQ(cpu.EAX, 0xCAFEF00Du);
}

TEST_F(SecondaryMovesTest, PushAndPopOfFsAndGs) {
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.FS, 0x1234, true));
    cpu.ESP = 0xABCD0000;
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0xA0}));  // PUSH FS, 32-bit, on a 16-bit stack
    EXPECT_EQ(cpu.ESP, 0xABCDFFFCu);
    EXPECT_EQ(PeekDword(0x2FFFC), 0x00001234u);
    ASSERT_TRUE(RunCode({0x0F, 0xA9}));  // POP GS: the low word of the pushed doubleword
    EXPECT_EQ(cpu.GS.selector, 0x1234);
    EXPECT_EQ(cpu.GS.base, 0x12340u);
    EXPECT_EQ(cpu.ESP, 0xABCDFFFEu);
    ASSERT_TRUE(RunCode({0x0F, 0xA8}));  // PUSH GS, 16-bit
    EXPECT_EQ(PeekWord(0x2FFFC), 0x1234);
    EXPECT_EQ(cpu.ESP, 0xABCDFFFCu);
}

TEST_F(SecondaryMovesTest, AFailedPopOfGsLeavesTheStackPointer) {
    SetGdt({Segment(0, 0xFFFF, Access::kData), Segment(0x20000, 0xFFFF, Access::kData)});
    EnterProtected();
    ASSERT_TRUE(cpu.LoadStackSegment(&cpu.SS, 0x10, true));
    cpu.ESP = 0xFFFC;
    PokeWord(0x2FFFC, 0x0040);  // beyond the GDT
    const uint16_t gs = cpu.GS.selector;
    EXPECT_FALSE(RunCode({0x0F, 0xA9}));
    EXPECT_EQ(Pending(), Gp(0x40));
    EXPECT_EQ(cpu.ESP, 0xFFFCu);
    EXPECT_EQ(cpu.GS.selector, gs);
}

TEST_F(SecondaryMovesTest, FarPointerLoads) {
    PokeDword(kData + 0x10, 0x89ABCDEF);
    PokeWord(kData + 0x14, 0x5000);
    cpu.EAX = 0xFFFFFFFF;
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0xB4, 0x06, 0x10, 0x00}));  // LFS EAX, [10h]
    EXPECT_EQ(cpu.EAX, 0x89ABCDEFu);
    EXPECT_EQ(cpu.FS.base, 0x50000u);
    cpu.EBX = 0xFFFFFFFF;
    ASSERT_TRUE(RunCode({0x0F, 0xB5, 0x1E, 0x10, 0x00}));  // LGS BX, [10h]: offset CDEFh
    EXPECT_EQ(cpu.EBX, 0xFFFFCDEFu);
    EXPECT_EQ(cpu.GS.selector, 0x89AB);  // the selector after a 16-bit offset
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0xB2, 0x26, 0x10, 0x00}));  // LSS ESP, [10h]
    EXPECT_EQ(cpu.ESP, 0x89ABCDEFu);
    EXPECT_EQ(cpu.SS.base, 0x50000u);
    EXPECT_EQ(cpu.interruptShadow, 1);
    EXPECT_FALSE(RunCode({0x0F, 0xB4, 0xC3}));  // LFS AX, BX
    EXPECT_EQ(Pending(), Ud());
}

// In protected mode a refused selector leaves the destination register.
TEST_F(SecondaryMovesTest, AFailedFarPointerLoadLeavesTheRegister) {
    SetGdt({Segment(0x30000, 0xFFFF, Access::kData), Segment(0, 0xFFFF, Access::kReadOnlyData)});
    EnterProtected();
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x08, true));
    PokeWord(kData + 0x20, 0x1234);
    PokeWord(kData + 0x22, 0x0010);
    cpu.ESP = 0x5678;
    EXPECT_FALSE(RunCode({0x0F, 0xB2, 0x26, 0x20, 0x00}));  // LSS SP: a read-only segment
    EXPECT_EQ(Pending(), Gp(0x10));
    EXPECT_EQ(cpu.ESP, 0x5678u);
}

TEST_F(SecondaryMovesTest, ExtensionsAndByteSwaps) {
    Reset(0x4000);
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t eax;
    } cases[] = {
        {"MOVSX EAX,BL", {0x66, 0x0F, 0xBE, 0xC3}, 0xFFFFFF80},
        {"MOVZX EAX,BL", {0x66, 0x0F, 0xB6, 0xC3}, 0x00000080},
        {"MOVZX AX,BL", {0x0F, 0xB6, 0xC3}, 0xDEAD0080},
        {"MOVSX AX,BL", {0x0F, 0xBE, 0xC3}, 0xDEADFF80},
        {"MOVSX EAX,BX", {0x66, 0x0F, 0xBF, 0xC3}, 0xFFFF8080},
        {"MOVZX EAX,BX", {0x66, 0x0F, 0xB7, 0xC3}, 0x00008080},
        {"MOVSX AX,BX", {0x0F, 0xBF, 0xC3}, 0xDEAD8080},
        {"MOVZX AX,[4]", {0x0F, 0xB7, 0x06, 0x04, 0x00}, 0xDEADFEED},
        {"MOVSX EAX,BYTE [5]", {0x66, 0x0F, 0xBE, 0x06, 0x05, 0x00}, 0xFFFFFFFE},
        {"BSWAP EAX", {0x66, 0x0F, 0xC8}, 0xEFBEADDE},
        {"BSWAP AX", {0x0F, 0xC8}, 0xDEADEFBE},
    };
    PokeWord(kData + 4, 0xFEED);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cpu.EAX = 0xDEADBEEF;
        cpu.EBX = 0x12348080;
        ASSERT_TRUE(RunCode(c.code));
        EXPECT_EQ(cpu.EAX, c.eax);
    }
    cpu.EDI = 0x01020304;
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0xCF}));  // BSWAP EDI
    EXPECT_EQ(cpu.EDI, 0x04030201u);
}

}  // namespace
}  // namespace emu::test
