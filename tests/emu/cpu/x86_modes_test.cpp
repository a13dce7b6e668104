// SPDX-License-Identifier: GPL-2.0-or-later
// Control registers and mode switches: CR0 and LMSW into and out of protected mode, paging that
// waits for PE, the segment caches each switch leaves, the mode-change trace and break, and what
// the execute loop must drop when the mode changes inside a slice.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

constexpr int32_t kToProtected = 1;
constexpr int32_t kFromReal = 3;

class ModesTest : public AtBench {
protected:
    // The register view's line with the mode.
    std::string ViewText() {
        common::NarrowString text;
        EXPECT_TRUE(cpu.DescribeState(text, true, 0));
        return text.CStr();
    }
};

TEST_F(ModesTest, LmswOneEntersProtectedModeWithItsTraceLine) {
    cpu.traceModeChange[kToProtected] = 1;
    cpu.EAX = 1;
    LoadCode({0x0F, 0x01, 0xF0});  // LMSW AX
    Step();
    EXPECT_EQ(cpu.operatingMode, kModeProtected);
    EXPECT_EQ(cpu.CR0 & Cr0::kPE, Cr0::kPE);
    EXPECT_EQ(cpu.CS.selector, kCodeSegment);  // the caches keep what they held
    EXPECT_EQ(cpu.CS.base, 0x10000u);
    EXPECT_EQ(TakeLines(),
              std::vector<std::string>{
                  "[CPU] ********** PROTECTED MODE at [1000:100] (from Real Mode) **********"});
    EXPECT_NE(ViewText().find("  PROT16\n"), std::string::npos) << ViewText();

    // Already in protected mode nothing switches and nothing is written, but CR0 is stored and
    // its FPU flags follow.
    cpu.EAX = Cr0::kPE | Cr0::kTS;
    LoadCode({0x0F, 0x22, 0xC0});  // MOV CR0, EAX
    Step();
    EXPECT_EQ(cpu.CR0, Cr0::kPE | Cr0::kTS);
    EXPECT_TRUE(cpu.fpuUnavailable);
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(ModesTest, TraceSwitchesOfTheTargetAndOfTheModeLeft) {
    struct Case {
        int32_t sw;
        bool intoV86;
        const char* line;
    } cases[] = {
        {kToProtected, false, "PROTECTED MODE at [1000:100] (from Real Mode)"},
        {kFromReal, false, "PROTECTED MODE at [1000:100] (from Real Mode)"},
        {kFromReal, true, "VIRTUAL86 MODE at [1000:100] (from Real Mode)"},
        {kToProtected, true, nullptr},
    };
    for (const Case& c : cases) {
        Reset(0x3000);
        cpu.traceModeChange = {};
        cpu.traceModeChange[c.sw] = 1;
        if (c.intoV86) {
            ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
        } else {
            ASSERT_TRUE(cpu.EnterProtectedMode(false, false));
        }
        const std::vector<std::string> lines = TakeLines();
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{std::string("[CPU] ********** ") + c.line +
                                                      " **********"});
        }
    }
    // Leaving virtual-8086 mode for protected mode names the mode left.
    cpu.traceModeChange = {};
    cpu.traceModeChange[kToProtected] = 1;
    ASSERT_TRUE(cpu.EnterProtectedMode(false, false));
    EXPECT_EQ(
        TakeLines(),
        std::vector<std::string>{
            "[CPU] ********** PROTECTED MODE at [1000:100] (from Virtual86 Mode) **********"});
}

TEST_F(ModesTest, BreakWithRollBackLeavesCr0AndTheMode) {
    cpu.breakModeChange[kToProtected] = 1;
    int breaks = 0;
    machine.hook = [&](bool* request, bool*) {
        ++breaks;
        EXPECT_TRUE(*request);
        cpu.AbortInstruction();
        return true;
    };
    const uint32_t cr0 = cpu.CR0;
    cpu.EAX = cr0 | Cr0::kPE;
    LoadCode({0x0F, 0x22, 0xC0});  // MOV CR0, EAX
    Step();
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(cpu.CR0, cr0);
    EXPECT_EQ(cpu.operatingMode, kModeReal);
    EXPECT_EQ(cpu.EIP, kCodeOffset);
    EXPECT_FALSE(cpu.IsExceptionPending());
    // When emulation resumes, the instruction runs again and switches.
    machine.hook = nullptr;
    cpu.breakModeChange[kToProtected] = 0;
    Step();
    EXPECT_EQ(cpu.operatingMode, kModeProtected);
}

TEST_F(ModesTest, LmswNeverClearsPeOutsideRealMode) {
    EnterProtected();
    cpu.CR0 |= Cr0::kMP | Cr0::kEM | Cr0::kTS;
    cpu.EAX = 0;
    ASSERT_TRUE(RunCode({0x0F, 0x01, 0xF0}));  // LMSW AX
    EXPECT_EQ(cpu.CR0 & 0x0F, Cr0::kPE);
    EXPECT_EQ(cpu.operatingMode, kModeProtected);
    EXPECT_FALSE(cpu.fpuUnavailable);
    // At CPL 3 with PE set LMSW raises #GP(0).
    cpu.cpl = 3;
    EXPECT_FALSE(RunCode({0x0F, 0x01, 0xF0}));
    EXPECT_EQ(Pending(), Gp(0));
}

TEST_F(ModesTest, PagingWaitsForProtectedModeAndThenFlushesTheTlbs) {
    cpu.CR3 = 0x10000;
    PokeDword(0x10000, 0x11000 | 7);
    for (uint32_t page = 0; page < 512; ++page) {
        PokeDword(0x11000 + page * 4, (page << 12) | 7);
    }
    ASSERT_TRUE(cpu.WriteCr0((cpu.CR0 & ~Cr0::kAM) | Cr0::kPG));
    EXPECT_NE(cpu.CR0 & Cr0::kPG, 0u);
    EXPECT_FALSE(cpu.pagingEnabled);
    cpu.dataReadTlb[0].tag = 0x12345000;
    ASSERT_TRUE(cpu.WriteCr0(cpu.CR0 | Cr0::kPE));
    EXPECT_TRUE(cpu.pagingEnabled);
    EXPECT_EQ(cpu.dataReadTlb[0].tag, 0xFFFFFFFFu);
    for (const SegmentCache* s : {&cpu.CS, &cpu.DS, &cpu.SS}) {
        EXPECT_EQ(s->cacheMode, 1);
        EXPECT_EQ(s->cacheFlag, 1);
    }
}

// Paging turned on by MOV CR0 in the middle of a slice applies to the very next fetch: the code
// page cached for the slice goes with the switch.
TEST_F(ModesTest, PagingTurnedOnInsideASliceTranslatesTheNextFetch) {
    cpu.CR3 = 0x10000 + 0x40000;
    PokeDword(0x50000, 0x51000 | 7);
    for (uint32_t page = 0; page < 512; ++page) {
        PokeDword(0x51000 + page * 4, (page << 12) | 7);
    }
    // The code page 10000h is mapped onto 60000h, which holds INC BX where 10000h has INC CX.
    PokeDword(0x51000 + 0x10 * 4, 0x60000 | 7);
    cpu.EAX = (cpu.CR0 & ~Cr0::kAM) | Cr0::kPE | Cr0::kPG;
    LoadCode({0x0F, 0x22, 0xC0, 0x41, 0xF4});  // MOV CR0, EAX; INC CX; HLT
    PokeByte(0x60103, 0x43);                   // INC BX
    PokeByte(0x60104, 0xF4);
    cpu.Execute(20);
    EXPECT_EQ(cpu.BX(), 1);
    EXPECT_EQ(cpu.CX(), 0);
}

TEST_F(ModesTest, ClearingPeInA32BitCodeSegmentKeepsEipAndTheSegmentLimits) {
    SetGdt({Segment(0x100000, 0xFFFFF, Access::kData, kGranular | kBig)});
    EnterProtected();
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, 0x08, true));
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0, true));
    cpu.CS.flags |= SegmentFlag::kBig;
    cpu.CS.limit = cpu.CS.highBound = 0xFFFFFFFF;
    cpu.EIP = 0x123456;
    ASSERT_TRUE(cpu.WriteCr0(cpu.CR0 & ~Cr0::kPE));
    EXPECT_EQ(cpu.operatingMode, kModeReal);
    EXPECT_EQ(cpu.EIP, 0x123456u);
    EXPECT_EQ(cpu.CS.flags, 0x4045u | SegmentFlag::kBig);
    EXPECT_EQ(cpu.DS.limit, 0xFFFFu);  // the null register becomes a 64 KB segment
    EXPECT_EQ(cpu.DS.highBound, 0xFFFFu);
    EXPECT_EQ(cpu.DS.lowBound, 0u);
    EXPECT_EQ(cpu.ES.limit, 0xFFFFFFFFu);  // the others keep their limits and bases
    EXPECT_EQ(cpu.ES.base, 0x100000u);
    EXPECT_EQ(cpu.ES.flags, 0x4025u);
    EXPECT_EQ(cpu.stackSize32, 0u);
}

// The switch into real mode itself takes the steps of the CR0 writers, but cuts EIP to its low 16
// bits; into real mode from real mode it acts only when forced, and then writes no line.
TEST_F(ModesTest, EnterRealModeCutsEipToSixteenBits) {
    SetGdt({Segment(0x100000, 0xFFFFF, Access::kData, kGranular | kBig)});
    EnterProtected();
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, 0x08, true));
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0, true));
    cpu.CS.flags |= SegmentFlag::kBig;
    cpu.stackSize32 = 0xFFFFFFFF;
    cpu.EIP = 0x123456;
    TakeLines();
    cpu.traceModeChange[kModeReal] = 1;
    ASSERT_TRUE(cpu.EnterRealMode(false, false));
    EXPECT_EQ(cpu.operatingMode, kModeReal);
    EXPECT_EQ(cpu.EIP, 0x3456u);
    EXPECT_EQ(cpu.CR0 & Cr0::kPE, 0u);
    EXPECT_EQ(cpu.cpl, 0);
    EXPECT_EQ(cpu.CS.flags, 0x4045u | SegmentFlag::kBig);
    EXPECT_EQ(cpu.DS.limit, 0xFFFFu);
    EXPECT_EQ(cpu.ES.limit, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.ES.flags, 0x4025u);
    EXPECT_EQ(cpu.stackSize32, 0u);
    EXPECT_EQ(cpu.CS.cacheMode, 0);
    EXPECT_EQ(TakeLines(),
              std::vector<std::string>{
                  "[CPU] ********** REAL MODE at [1000:123456] (from Protected Mode) **********"});

    cpu.EIP = 0x23456;
    ASSERT_TRUE(cpu.EnterRealMode(false, false));
    EXPECT_EQ(cpu.EIP, 0x23456u);
    ASSERT_TRUE(cpu.EnterRealMode(true, false));
    EXPECT_EQ(cpu.EIP, 0x3456u);
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(ModesTest, Virtual86ModeMakesEverySegmentARealModeSegmentAtDplThree) {
    cpu.CR0 |= Cr0::kPE;
    ASSERT_TRUE(cpu.EnterProtectedMode(false, false));
    cpu.CS.selector = 0x1234;
    cpu.CS.flags |= SegmentFlag::kBig;
    cpu.EIP = 0x12345678;
    ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
    EXPECT_EQ(cpu.operatingMode, kModeVirtual86);
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.CS.base, 0x12340u);
    EXPECT_EQ(cpu.CS.limit, 0xFFFFu);
    EXPECT_EQ(cpu.CS.dpl, 3);
    EXPECT_EQ(cpu.CS.flags, 0x4045u);
    EXPECT_EQ(cpu.SS.base, 0x20000u);
    EXPECT_EQ(cpu.SS.flags, 0x4025u);
    EXPECT_EQ(cpu.EIP, 0x5678u);
    EXPECT_EQ(cpu.CS.cacheMode, 2);
    EXPECT_TRUE(cpu.decodeDirty);
    EXPECT_NE(ViewText().find("  VM86\n"), std::string::npos);
    // A switch into the present mode does nothing without force.
    cpu.CS.base = 0;
    ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
    EXPECT_EQ(cpu.CS.base, 0u);
    ASSERT_TRUE(cpu.EnterVirtual86Mode(true, false));
    EXPECT_EQ(cpu.CS.base, 0x12340u);
}

TEST_F(ModesTest, ControlRegisterWritersRefuseCplAboveZero) {
    EnterProtected(3);
    const uint32_t cr0 = cpu.CR0;
    EXPECT_FALSE(cpu.WriteCr0(0));
    EXPECT_FALSE(cpu.WriteCr3(0x5000, true));
    EXPECT_TRUE(cpu.WriteCr3(0x5000, false));
    EXPECT_FALSE(cpu.WriteCr4(1));
    EXPECT_EQ(cpu.CR0, cr0);
    EXPECT_EQ(cpu.CR3, 0x5000u);
    EXPECT_EQ(cpu.CR4, 0u);
}

}  // namespace
}  // namespace emu::test
