// SPDX-License-Identifier: GPL-2.0-or-later
// A guest program (tests/emu/cpu/guest/privilege_levels.asm) on the 386 model with identity
// paging: ring 0 to ring 3 by IRET, INT 30h through a trap gate and back, a call gate with two
// parameters and RET 8, a page fault from ring 3, IRET into virtual-8086 code whose INT 21h
// leaves to ring 0 and comes back; and a snapshot taken in the virtual-8086 code that restores
// into a fresh processor and runs on identically.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

constexpr uint32_t kVirtual86Start = 0x12000;
constexpr uint32_t kVirtual86Loop = 0x12080;

std::vector<uint32_t> Registers(const X86CpuBase& c) {
    return {c.EIP,         c.EFLAGS,      c.EAX,
            c.EBX,         c.ECX,         c.EDX,
            c.ESI,         c.EDI,         c.ESP,
            c.EBP,         c.CS.selector, c.SS.selector,
            c.DS.selector, c.ES.selector, c.CS.base,
            c.SS.base,     c.cpl,         static_cast<uint32_t>(c.operatingMode)};
}

class ProtectedGuestTest : public AtBench {};

TEST_F(ProtectedGuestTest, PrivilegeLevelsAndVirtual86Mode) {
    ASSERT_NO_FATAL_FAILURE(LoadGuestProgram("privilege_levels", 0x2000));
    ASSERT_TRUE(RunTo(kVirtual86Loop, kModeVirtual86)) << std::hex << LinearPc();
    EXPECT_EQ(PeekDword(0x5F0), 0u) << "fault " << std::hex << PeekDword(0x5F4);
    const struct {
        const char* name;
        uint32_t address;
        uint32_t value;
    } cases[] = {
        {"INT 30h from ring 3: EAX", 0x500, 0x11111111},
        {"INT 30h from ring 3: the caller's CS", 0x540, 0x1B},
        {"call gate: the last parameter pushed", 0x510, 0x3333},
        {"call gate: the first parameter pushed", 0x514, 0x2222},
        {"call gate: the caller's SS", 0x518, 0x23},
        {"call gate: the caller's CS", 0x51C, 0x1B},
        {"call gate: CS in the routine", 0x520, 0x08},
        {"RET 8: the sum returned", 0x508, 0x5555},
        {"RET 8: ESP back where it was", 0x504, 0x14000},
        {"RET 8: CS back at ring 3", 0x50C, 0x1B},
        {"ring-3 write to a supervisor page: error code", 0x524, 7},
        {"ring-3 write to a supervisor page: CR2", 0x528, 0x600},
        {"INT 21h from V86: AX", 0x52C, 0x5A5A},
        {"INT 21h from V86: VM and IOPL 3 in the image", 0x530, 0x23002},
        {"INT 21h from V86: DS null in the handler", 0x534, 0},
        {"INT 21h from V86: DS in the frame", 0x538, 0x1000},
        {"back in V86: AX from the handler", 0x12F00, 0x5A5B},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.address == 0x12F00 ? PeekWord(c.address) : PeekDword(c.address), c.value)
            << c.name;
    }
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.DS.selector, 0x1000);
    EXPECT_EQ(cpu.EFLAGS & (Flag::kVM | Flag::kIOPL), Flag::kVM | Flag::kIOPL);
    common::NarrowString view;
    ASSERT_TRUE(cpu.DescribeState(view, true, 0));
    EXPECT_NE(std::string(view.CStr()).find("  VM86"), std::string::npos) << view.CStr();
}

// A snapshot at the start of the virtual-8086 code (CPL 3, mode 2) restores into a fresh
// processor, which runs through INT 21h and back to the same registers and memory.
TEST_F(ProtectedGuestTest, Virtual86SnapshotRunsOnIdentically) {
    ASSERT_NO_FATAL_FAILURE(LoadGuestProgram("privilege_levels", 0x2000));
    ASSERT_TRUE(RunTo(kVirtual86Start, kModeVirtual86));
    ASSERT_EQ(cpu.cpl, 3);
    const std::vector<uint8_t> saved = SaveCpu();

    AtRig restored;
    ASSERT_TRUE(CopyInto(restored, saved));
    EXPECT_EQ(restored.cpu.operatingMode, kModeVirtual86);
    EXPECT_EQ(restored.cpu.cpl, 3);
    EXPECT_EQ(restored.SaveCpu(), saved);

    ASSERT_TRUE(RunTo(kVirtual86Loop, kModeVirtual86));
    ASSERT_TRUE(restored.RunTo(kVirtual86Loop, kModeVirtual86));
    EXPECT_EQ(Registers(restored.cpu), Registers(cpu));
    EXPECT_EQ(0, std::memcmp(restored.map.RamBase(), map.RamBase(), kRamSize));
    EXPECT_EQ(restored.PeekWord(0x12F00), 0x5A5B);
}

}  // namespace
}  // namespace emu::test
