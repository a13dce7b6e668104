// SPDX-License-Identifier: GPL-2.0-or-later
// The two-byte opcodes: the 0Fh frame (no second byte on the 8086 class, the 286 gate, the
// undefined numbers, the charge) and the system instructions of the two-byte map (moves to and
// from the control, debug and test registers, CLTS, INVD, the multi-byte NOP, LAR and LSL outside
// protected mode).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "at_bench.h"
#include "memory_test_support.h"

namespace emu::test {
namespace {

constexpr uint32_t kModels[] = {0x2000, 0x3000, 0x4000, 0x5000, 0x6000};

class SecondaryTest : public AtBench {};

// On the 8088 0Fh is POP CS, a one-byte instruction: the byte after it lies on a device page that
// sees no read, and CS takes the popped word.
TEST_F(ProcessorMemoryTest, PopCsOnThe8086ClassFetchesNoSecondByte) {
    RecordingDevice device;
    InstallDevice(device, 0x10400);
    PokeByte(0x103FF, 0x0F);
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0x1000));
    ASSERT_TRUE(cpu.LoadStackSegment(&cpu.SS, 0x2000, true));
    cpu.ESP = 0xFFFE;
    PokeWord(0x2FFFE, 0x1100);
    cpu.EIP = 0x3FF;
    cpu.traceException[Vector::kUD] = 1;
    cpu.Execute(0);
    EXPECT_TRUE(device.calls.empty());
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(cpu.CS.selector, 0x1100);
    EXPECT_EQ(cpu.EIP, 0x400u);
    EXPECT_EQ(cpu.SP(), 0);
}

// The 286 runs 0F 00h-03h and 06h and nothing else of the map.
TEST_F(SecondaryTest, The286GateAcceptsOnlyItsSystemOpcodes) {
    Reset(0x2000);
    EnterProtected();
    struct Case {
        std::vector<uint8_t> code;
        bool completes;
    } cases[] = {
        {{0x0F, 0x00, 0xC0}, true},   // SLDT AX
        {{0x0F, 0x01, 0xE0}, true},   // SMSW AX
        {{0x0F, 0x02, 0xC3}, true},   // LAR AX, BX (null selector: ZF clear)
        {{0x0F, 0x03, 0xC3}, true},   // LSL AX, BX
        {{0x0F, 0x06}, true},         // CLTS
        {{0x0F, 0x20, 0xC0}, false},  // MOV EAX, CR0
        {{0x0F, 0x80, 0, 0}, false},  // JO rel16
        {{0x0F, 0xB6, 0xC0}, false},  // MOVZX
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "0F " << std::hex << int{c.code[1]});
        EXPECT_EQ(RunCode(c.code), c.completes);
        if (c.completes) {
            EXPECT_EQ(cpu.EIP, kCodeOffset + c.code.size());
        } else {
            EXPECT_EQ(Pending(), Ud());
            EXPECT_EQ(cpu.EIP, kCodeOffset);
        }
    }
}

TEST_F(SecondaryTest, UndefinedSecondBytesRaiseUdOnEveryModel) {
    std::vector<std::vector<uint8_t>> forms = {{0x0F, 0x05}, {0x0F, 0x07},       {0x0F, 0x0B},
                                               {0x0F, 0xAA}, {0xF0, 0x0F, 0x05}, {0x0F, 0xFF}};
    for (uint32_t second = 0xD0; second <= 0xFF; ++second) {
        forms.push_back({0x66, 0x0F, static_cast<uint8_t>(second), 0xC0});
    }
    for (uint32_t model : kModels) {
        Reset(model);
        for (const auto& code : forms) {
            SCOPED_TRACE(testing::Message() << std::hex << "model " << model << " byte "
                                            << int{code[code.size() > 2 ? 2 : 1]});
            EXPECT_FALSE(RunCode(code));
            EXPECT_EQ(Pending(), Ud());
            EXPECT_EQ(cpu.EIP, kCodeOffset);
        }
    }
}

// A completed two-byte instruction is charged the memory column of the 0Fh row, its own row and,
// for a group, the group case's row, with the effective-address cost of a 16-bit memory operand.
TEST_F(SecondaryTest, ChargeAddsTheRowsAndTheAddressCost) {
    CycleTables tables;
    tables.cycleTable[0x0F * 2 + 1] = 100;
    tables.cycleTable[0x201 * 2 + 1] = 20;
    tables.cycleTable[0x17C * 2 + 1] = 3;  // SMSW's group row, memory column
    tables.cycleTable[0x17C * 2] = 5;      // and its register column
    tables.cycleTable[0x220 * 2] = 7;
    tables.eaCostTable = {6, 5, 7};
    cpu.SetCycleTables(tables);
    LoadCode({0x0F, 0x01, 0x67, 0x02});  // SMSW [BX+2]
    EXPECT_EQ(Step(), 100 + 20 + 3 + 6 + 5);
    LoadCode({0x0F, 0x01, 0xE0});  // SMSW AX: the group and the frame charge memory columns
    EXPECT_EQ(Step(), 100 + 20 + 5);
    LoadCode({0x0F, 0x20, 0xC0});  // MOV EAX, CR0
    EXPECT_EQ(Step(), 100 + 7);
    // A refused instruction is charged one cycle.
    LoadCode({0x0F, 0x0B});
    cpu.ESP = 0x100;
    EXPECT_EQ(Step(), 1 + 0);
}

TEST_F(SecondaryTest, ControlRegisterMovesNeedCplZeroAndAnExistingRegister) {
    EnterProtected();
    cpu.EAX = 0x1234;
    EXPECT_TRUE(RunCode({0x0F, 0x20, 0xC0}));  // MOV EAX, CR0
    EXPECT_EQ(cpu.EAX, cpu.CR0);
    cpu.cpl = 3;
    EXPECT_FALSE(RunCode({0x0F, 0x20, 0xC0}));
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_FALSE(RunCode({0x0F, 0x20, 0xE8}));  // MOV EAX, CR5 at CPL 3
    EXPECT_EQ(Pending(), Gp(0));
    cpu.cpl = 0;
    EXPECT_FALSE(RunCode({0x0F, 0x20, 0xE8}));
    EXPECT_EQ(Pending(), Ud());
    // The ModRM byte is fetched before the register is refused: beyond the code segment's limit
    // its fetch faults first.
    cpu.CS.limit = cpu.CS.highBound = kCodeOffset + 1;
    EXPECT_FALSE(RunCode({0x0F, 0x20, 0xE8}));
    EXPECT_EQ(Pending(), Gp(0));
}

TEST_F(SecondaryTest, PlainSystemRegistersReadBackWhatWasWritten) {
    const struct {
        std::vector<uint8_t> write;
        std::vector<uint8_t> read;
        uint32_t X86CpuBase::*field;
    } cases[] = {
        {{0x0F, 0x22, 0xCB}, {0x0F, 0x20, 0xC8}, &X86CpuBase::CR1},  // MOV CR1,EBX / EAX,CR1
        {{0x0F, 0x22, 0xD3}, {0x0F, 0x20, 0xD0}, &X86CpuBase::CR2},
        {{0x0F, 0x23, 0xE3}, {0x0F, 0x21, 0xE0}, &X86CpuBase::DR4},
        {{0x0F, 0x23, 0xEB}, {0x0F, 0x21, 0xE8}, &X86CpuBase::DR5},
        {{0x0F, 0x23, 0xFB}, {0x0F, 0x21, 0xF8}, &X86CpuBase::DR7},
    };
    uint32_t value = 0x89ABCDE1;
    for (const auto& c : cases) {
        cpu.EBX = ++value;
        cpu.EAX = 0;
        ASSERT_TRUE(RunCode(c.write));
        EXPECT_EQ(cpu.*c.field, value);
        ASSERT_TRUE(RunCode(c.read));
        EXPECT_EQ(cpu.EAX, value);
    }
    EXPECT_EQ(cpu.DR6, 0xFFFF1FF0u);  // DR4 and DR5 are registers of their own
}

TEST_F(SecondaryTest, ModelGatesOfTheSystemEntries) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t firstModel;
    } cases[] = {
        {"MOV EAX,CR0", {0x0F, 0x20, 0xC0}, 0x3000},
        {"INVD", {0x0F, 0x08}, 0x4000},
        {"WBINVD", {0x0F, 0x09}, 0x4000},
        {"MOV EAX,TR6", {0x0F, 0x24, 0xF0}, 0x6000},
        {"MOV TR7,EAX", {0x0F, 0x26, 0xF8}, 0x6000},
        {"NOP", {0x0F, 0x1F, 0xC0}, 0x3000},
    };
    for (uint32_t model : kModels) {
        Reset(model);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << std::hex << model);
            cpu.TR6 = 0x66;
            EXPECT_EQ(RunCode(c.code), model >= c.firstModel);
            EXPECT_EQ(cpu.EIP, model >= c.firstModel ? kCodeOffset + c.code.size() : kCodeOffset);
            EXPECT_EQ(cpu.TR6, 0x66u);  // the test registers move nothing
        }
    }
}

TEST_F(SecondaryTest, LockIsRefusedBeforeTheModelAndPrivilegeTests) {
    Reset(0x3000);
    cpu.cpl = 3;
    for (const auto& code : std::vector<std::vector<uint8_t>>{
             {0xF0, 0x0F, 0x20, 0xC0}, {0xF0, 0x0F, 0x06}, {0xF0, 0x0F, 0x08}}) {
        EXPECT_FALSE(RunCode(code));
        EXPECT_EQ(Pending(), Ud());
    }
}

TEST_F(SecondaryTest, MultiByteNopDecodesWithoutReadingAndRefusesLockAfterwards) {
    cpu.DS.limit = cpu.DS.highBound = 0x0FFF;
    cpu.EBX = 0xF000;
    EXPECT_TRUE(RunCode({0x0F, 0x1F, 0x87, 0x34, 0x12}));  // NOP [BX+1234h]: beyond the limit
    EXPECT_EQ(cpu.EIP, kCodeOffset + 5u);
    EXPECT_FALSE(RunCode({0xF0, 0x0F, 0x1F, 0x00}));
    EXPECT_EQ(Pending(), Ud());
    EXPECT_FALSE(RunCode({0xF0, 0x0F, 0x1F, 0xC0}));
    EXPECT_EQ(Pending(), Ud());
}

TEST_F(SecondaryTest, CltsRunsAtCplZeroInRealModeAndFaultsInVirtual86Mode) {
    cpu.CR0 |= Cr0::kTS | Cr0::kMP;
    cpu.fpuUnavailable = cpu.fpuWaitTraps = true;
    EXPECT_TRUE(RunCode({0x0F, 0x06}));
    EXPECT_EQ(cpu.CR0 & Cr0::kTS, 0u);
    EXPECT_FALSE(cpu.fpuUnavailable);
    EXPECT_FALSE(cpu.fpuWaitTraps);
    cpu.CR0 |= Cr0::kPE | Cr0::kTS;
    ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
    LoadCode({0x0F, 0x06});
    EXPECT_FALSE(RunCode());
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_NE(cpu.CR0 & Cr0::kTS, 0u);
}

TEST_F(SecondaryTest, LarAndLslRaiseUdOutsideProtectedMode) {
    for (const auto& code :
         std::vector<std::vector<uint8_t>>{{0x0F, 0x02, 0xC3}, {0x0F, 0x03, 0xC3}}) {
        Reset(0x3000);
        EXPECT_FALSE(RunCode(code));
        EXPECT_EQ(Pending(), Ud());
        cpu.CR0 |= Cr0::kPE;
        ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
        LoadCode(code);
        EXPECT_FALSE(RunCode());
        EXPECT_EQ(Pending(), Ud());
    }
}

}  // namespace
}  // namespace emu::test
