// SPDX-License-Identifier: GPL-2.0-or-later
// The system groups 0F 00h and 0F 01h: the table-register images, the selector stores, and the
// checks each case makes in its order (LOCK, model, mode, privilege, register operand).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

class SystemGroupTest : public AtBench {};

// SGDT [0]: DS base 30000h.
constexpr uint32_t kImage = 0x30000;

TEST_F(SystemGroupTest, SixteenBitSgdtStoresFFhAsTheSixthByteOnlyOnThe286) {
    for (uint32_t model : {0x2000u, 0x3000u}) {
        Reset(model);
        cpu.SetGdtr(0xAB123456, 0x0127);
        PokeQword(kImage, 0);
        ASSERT_TRUE(RunCode({0x0F, 0x01, 0x06, 0x00, 0x00}));  // SGDT [0]
        EXPECT_EQ(PeekQword(kImage), model == 0x2000 ? 0x0000FF1234560127u : 0x0000AB1234560127u)
            << std::hex << model;
    }
    // The 32-bit form stores the whole base on every model after the 286.
    cpu.SetIdtr(0xAB123456, 0x03FF);
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0x01, 0x0E, 0x00, 0x00}));  // SIDT [0]
    EXPECT_EQ(PeekQword(kImage), 0x0000AB12345603FFu);
}

TEST_F(SystemGroupTest, LgdtTakesA24BitBaseWithoutTheOperandSizePrefix) {
    PokeQword(kImage, 0x00001234567800FFu);
    ASSERT_TRUE(RunCode({0x0F, 0x01, 0x16, 0x00, 0x00}));  // LGDT [0]
    EXPECT_EQ(cpu.gdtrBase, 0x00345678u);
    EXPECT_EQ(cpu.gdtrLimit, 0x00FF);
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0x01, 0x1E, 0x00, 0x00}));  // LIDT [0]
    EXPECT_EQ(cpu.idtrBase, 0x12345678u);
    EXPECT_EQ(cpu.idtrLimit, 0x00FF);
}

TEST_F(SystemGroupTest, TableRegisterFormsRefuseARegisterOperandAfterDecodingIt) {
    const uint16_t limit = cpu.gdtrLimit;
    EXPECT_FALSE(RunCode({0x0F, 0x01, 0xD0}));  // LGDT AX
    EXPECT_EQ(Pending(), Ud());
    EXPECT_EQ(cpu.gdtrLimit, limit);
    // With the ModRM byte beyond the code segment's limit its fetch faults first (real mode: no
    // error code).
    cpu.CS.limit = cpu.CS.highBound = kCodeOffset + 1;
    EXPECT_FALSE(RunCode({0x0F, 0x01, 0xD0}));
    EXPECT_EQ(Pending(), (Fault{Vector::kGP, -1}));
}

TEST_F(SystemGroupTest, DescriptorCasesRaiseUdOutsideProtectedMode) {
    const std::vector<std::vector<uint8_t>> cases = {
        {0x0F, 0x00, 0xC0},  // SLDT AX
        {0x0F, 0x00, 0xC8},  // STR AX
        {0x0F, 0x00, 0xD0},  // LLDT AX
        {0x0F, 0x00, 0xD8},  // LTR AX
        {0x0F, 0x00, 0xE0},  // VERR AX
        {0x0F, 0x00, 0xE8},  // VERW AX
    };
    for (bool virtual86 : {false, true}) {
        Reset(0x3000);
        if (virtual86) {
            cpu.CR0 |= Cr0::kPE;
            ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
        }
        for (const auto& code : cases) {
            SCOPED_TRACE(testing::Message()
                         << "reg " << ((code[2] >> 3) & 7) << " V86 " << virtual86);
            EXPECT_FALSE(RunCode(code));
            EXPECT_EQ(Pending(), Ud());
        }
    }
}

TEST_F(SystemGroupTest, LldtAndLtrNeedCplZero) {
    EnterProtected(3);
    cpu.EAX = 0;
    EXPECT_FALSE(RunCode({0x0F, 0x00, 0xD0}));
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_FALSE(RunCode({0x0F, 0x00, 0xD8}));
    EXPECT_EQ(Pending(), Gp(0));
    // The table registers too, in protected and (CPL 3) virtual-8086 mode.
    EXPECT_FALSE(RunCode({0x0F, 0x01, 0x16, 0x00, 0x00}));
    EXPECT_EQ(Pending(), Gp(0));
}

TEST_F(SystemGroupTest, SelectorStoresByOperandSize) {
    EnterProtected();
    cpu.LDTR.selector = 0x0028;
    cpu.TR.selector = 0x0030;
    const struct {
        std::vector<uint8_t> code;
        uint32_t eax;
    } cases[] = {
        {{0x66, 0x0F, 0x00, 0xC8}, 0x00000030},  // STR EAX: zero-extended
        {{0x0F, 0x00, 0xC8}, 0xDEAD0030},        // STR AX
        {{0x66, 0x0F, 0x00, 0xC0}, 0xDEAD0028},  // SLDT EAX: the upper half stays
        {{0x66, 0x0F, 0x01, 0xE0}, cpu.CR0},                        // SMSW EAX: all of CR0
        {{0x0F, 0x01, 0xE0}, 0xDEAD0000 | (cpu.CR0 & 0xFFFF)},      // SMSW AX
    };
    for (const auto& c : cases) {
        cpu.EAX = 0xDEADBEEF;
        ASSERT_TRUE(RunCode(c.code));
        EXPECT_EQ(cpu.EAX, c.eax);
    }
    PokeWord(kImage + 4, 0);
    ASSERT_TRUE(RunCode({0x66, 0x0F, 0x00, 0x0E, 0x04, 0x00}));  // STR [4]: a word
    EXPECT_EQ(PeekDword(kImage + 4), 0x30u);
}

// INVLPG needs a 486 and CPL 0, in real mode as in protected mode; virtual-8086 mode (CPL 3)
// raises #GP(0).
TEST_F(SystemGroupTest, InvlpgNeedsA486AndCplZeroAndRunsInRealMode) {
    Reset(0x3000);
    EnterProtected();
    EXPECT_FALSE(RunCode({0x0F, 0x01, 0x38}));  // INVLPG [BX+SI]
    EXPECT_EQ(Pending(), Ud());
    Reset(0x4000);
    cpu.fastAccess[0].key = 0;
    EXPECT_TRUE(RunCode({0x0F, 0x01, 0x38}));  // real mode
    EXPECT_EQ(cpu.EIP, kCodeOffset + 3u);
    EXPECT_EQ(cpu.fastAccess[0].key, 0xFFFFFFFFu);
    EXPECT_FALSE(RunCode({0x0F, 0x01, 0xF8}));  // real mode, a register operand
    EXPECT_EQ(Pending(), Ud());
    EnterProtected();
    cpu.fastAccess[0].key = 0;
    EXPECT_TRUE(RunCode({0x0F, 0x01, 0x38}));
    EXPECT_EQ(cpu.fastAccess[0].key, 0xFFFFFFFFu);
    EXPECT_FALSE(RunCode({0x0F, 0x01, 0xF8}));  // INVLPG with a register operand
    EXPECT_EQ(Pending(), Ud());
    ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
    LoadCode({0x0F, 0x01, 0x38});
    EXPECT_FALSE(RunCode());
    EXPECT_EQ(Pending(), Gp(0));
}

// 0Fh itself is undefined on the 8086 class, so its cases are reached here through the group
// table: all of them refuse the model, except SMSW and the 32-bit table-register forms, which
// have no model test.
TEST_F(SystemGroupTest, OnThe8086ClassOnlySmswAndThe32BitTableFormsRun) {
    Reset(ModelClass::kI8088);
    const struct {
        uint32_t groupCase;
        uint8_t modrm;
        bool runs;
    } cases[] = {
        {0x68, 0xC0, false}, {0x69, 0xC0, false}, {0x6A, 0xC0, false},  {0x6B, 0xC0, false},
        {0x6C, 0xC0, false}, {0x6D, 0xC0, false}, {0x169, 0xC0, false}, {0x78, 0x06, false},
        {0x79, 0x0E, false}, {0x7A, 0x16, false}, {0x7B, 0x1E, false},  {0x7C, 0xE0, true},
        {0x7E, 0xF0, false}, {0x7F, 0x3E, false}, {0x178, 0x06, true},  {0x179, 0x0E, true},
        {0x17A, 0x16, true}, {0x17B, 0x1E, true}, {0x17C, 0x26, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << std::hex << c.groupCase);
        LoadCode({0x00, 0x00});  // the displacement of a direct address
        cpu.ResetPendingExceptions();
        cpu.executing = true;
        cpu.instructionStart = cpu.EIP;
        cpu.memoryOperand = 0;
        const bool ran = x86::Tables().group[c.groupCase](cpu, c.modrm);
        cpu.executing = false;
        EXPECT_EQ(ran, c.runs);
        EXPECT_EQ(Pending(), c.runs ? Fault{} : Ud());
    }
}

}  // namespace
}  // namespace emu::test
