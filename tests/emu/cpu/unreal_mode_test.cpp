// SPDX-License-Identifier: GPL-2.0-or-later
// A guest program on the 386 model that builds "unreal" mode (tests/emu/cpu/guest/
// unreal_mode.asm): its results, and a snapshot taken after its LGDT that a fresh processor
// restores and runs on to the same end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

constexpr uint32_t kResults = 0x500;
constexpr uint32_t kGdt = 0x12340;

class UnrealModeTest : public AtBench {
protected:
    void SetUp() override {
        AtBench::SetUp();
        program = GuestProgram("unreal_mode");
        ASSERT_GT(program.size(), 0x2240u);
        LoadCode(program);
    }

    // Runs until HLT (it spins there, EIP on the instruction).
    static void RunToHalt(AtRig& rig) {
        for (int i = 0; i < 100 && rig.map.RamBase()[rig.cpu.CS.base + rig.cpu.EIP] != 0xF4; ++i) {
            rig.cpu.Execute(1);
        }
        ASSERT_EQ(rig.map.RamBase()[rig.cpu.CS.base + rig.cpu.EIP], 0xF4);
    }

    static std::vector<uint32_t> Registers(const AtRig& rig) {
        const X86CpuBase& c = rig.cpu;
        return {c.EIP,         c.EFLAGS,      c.EAX,      c.EBX,      c.ECX,         c.EDX,
                c.ESI,         c.EDI,         c.ESP,      c.EBP,      c.CS.selector, c.DS.selector,
                c.ES.selector, c.SS.selector, c.DS.limit, c.SS.limit, c.CR0};
    }

    std::vector<uint8_t> program;
};

TEST_F(UnrealModeTest, FourGigabyteLimitsOutliveTheReturnToRealMode) {
    RunToHalt(*this);
    EXPECT_EQ(cpu.operatingMode, kModeReal);
    EXPECT_EQ(PeekDword(kResults), 0x0000EC00u);        // LAR of the DPL-3 call gate
    EXPECT_EQ(PeekDword(kResults + 4), 0xFFFFFFFFu);    // LSL of the 4 GB data segment
    EXPECT_NE(PeekWord(kResults + 8) & Flag::kZF, 0u);  // VERR of conforming code
    EXPECT_EQ(PeekDword(kResults + 12), PeekDword(0x12345));
    EXPECT_NE(PeekDword(kResults + 12), 0u);
    // The stack load set the accessed bit of its descriptor.
    EXPECT_EQ(map.RamBase()[kGdt + 0x10 + 5], 0x93);
    EXPECT_EQ(cpu.DS.selector, 0);
    EXPECT_EQ(cpu.DS.base, 0u);
    EXPECT_EQ(cpu.DS.limit, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.SS.base, 0x20000u);
    EXPECT_EQ(cpu.stackSize32, 0u);
}

TEST_F(UnrealModeTest, ASnapshotAfterLgdtRunsOnInAFreshProcessor) {
    for (int i = 0; i < 4; ++i) {  // CLI, PUSH CS, POP DS, LGDT
        cpu.Execute(1);
    }
    ASSERT_EQ(cpu.gdtrLimit, 0x27);
    ASSERT_EQ(cpu.gdtrBase, kGdt);
    const std::vector<uint8_t> state = SaveCpu();
    const std::vector<uint8_t> image = {0x27, 0, 0, 0, 0x40, 0x23, 0x01, 0};
    const std::string text(state.begin(), state.end());
    const size_t name = text.find("GDTR");
    ASSERT_NE(name, std::string::npos);
    const auto at = std::search(state.begin() + static_cast<std::ptrdiff_t>(name), state.end(),
                                image.begin(), image.end());
    ASSERT_NE(at, state.end());
    EXPECT_LT(at - state.begin() - static_cast<std::ptrdiff_t>(name), 12);

    AtRig other;
    ASSERT_TRUE(CopyInto(other, state));
    RunToHalt(*this);
    RunToHalt(other);
    EXPECT_EQ(Registers(other), Registers(*this));
    EXPECT_EQ(std::memcmp(other.map.RamBase(), map.RamBase(), kRamSize), 0);
}

}  // namespace
}  // namespace emu::test
