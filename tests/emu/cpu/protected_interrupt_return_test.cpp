// SPDX-License-Identifier: GPL-2.0-or-later
// IRET in protected and virtual-8086 mode: which flags the popped image may change at which
// level, the return to an outer level with its stack, the nine-dword return into virtual-8086
// mode, faults that leave everything as it was, and the 286 class's flags outside real mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protected_transfer_bench.h"

namespace emu::test {
namespace {

using Fault = AtRig::Fault;

constexpr uint32_t kIopl3 = Flag::kIOPL;

class ProtectedInterruptReturnTest : public ProtectedTransferBench {
protected:
    // Words from the stack top on.
    void PushFrame16(const std::vector<uint16_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) {
            PokeWord(cpu.SS.base + (cpu.ESP & 0xFFFF) + 2 * static_cast<uint32_t>(i), words[i]);
        }
    }
    void PushFrame32(const std::vector<uint32_t>& dwords) {
        for (size_t i = 0; i < dwords.size(); ++i) {
            PokeDword(cpu.SS.base + cpu.ESP + 4 * static_cast<uint32_t>(i), dwords[i]);
        }
    }
};

// At the same level: IF changes only where CPL <= IOPL, IOPL only at CPL 0.
TEST_F(ProtectedInterruptReturnTest, SameLevelFlagsFollowCplAndIopl) {
    const struct {
        const char* name;
        uint8_t level;
        uint32_t flags;
        uint16_t popped;
        uint32_t expected;
    } cases[] = {
        {"CPL 3, IOPL 0: IF and IOPL stay", 3, 0x0002, 0x3202 | Flag::kCF, 0x0002 | Flag::kCF},
        {"CPL 3, IOPL 0: IF stays set", 3, 0x0202, 0x0002, 0x0202},
        {"CPL 3, IOPL 3: IF changes, IOPL stays", 3, kIopl3 | 0x0002, 0x0202, kIopl3 | 0x0202},
        {"CPL 0: IF and IOPL change", 0, 0x0002, 0x3202, 0x3202},
        {"CPL 0: NT and the arithmetic flags change", 0, 0x0002, 0x48D7, 0x48D7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceAtLevel(c.level);
        cpu.EFLAGS = c.flags;
        PushFrame16({0x0300, cpu.CS.selector, c.popped});
        ASSERT_TRUE(RunCode({0xCF}));
        EXPECT_EQ(cpu.EFLAGS, c.expected);
        EXPECT_EQ(cpu.EIP, 0x300u);
        EXPECT_EQ(cpu.ESP, 0x806u);
        EXPECT_EQ(cpu.cpl, c.level);
    }
}

// To an outer level: SS:SP popped too (a 16-bit IRET leaves ESP's upper half 0) and the
// privileged data segments nulled.
TEST_F(ProtectedInterruptReturnTest, ReturnToAnOuterLevel) {
    Place(0, Sel::kCode0, Sel::kData0, 0xFFFF0800);
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.FS, Sel::kData0, true));
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, Sel::kData3, true));
    cpu.EFLAGS = 0x0002;
    PushFrame16({0x0300, Sel::kCode3, 0x3202, 0x0700, Sel::kData3});
    ASSERT_TRUE(RunCode({0xCF}));
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.CS.selector, Sel::kCode3);
    EXPECT_EQ(cpu.SS.selector, Sel::kData3);
    EXPECT_EQ(cpu.SS.base, kStack3Base);
    EXPECT_EQ(cpu.ESP, 0x700u);
    EXPECT_EQ(cpu.EFLAGS, 0x3202u);
    EXPECT_EQ(cpu.FS.selector, 0);
    EXPECT_EQ(cpu.DS.selector, Sel::kData3);
}

// Faults leave CS, EIP, ESP, EFLAGS and CPL as they were.
TEST_F(ProtectedInterruptReturnTest, RefusedReturnsChangeNothing) {
    const struct {
        const char* name;
        bool wide;
        uint8_t level;
        std::vector<uint32_t> frame;
        Fault fault;
    } cases[] = {
        {"to CPL 3 with SS not present",
         false,
         0,
         {0x300, Sel::kCode3, 0x0202, 0x700, Sel::kAbsent3},
         Fault{12, 0x50}},
        {"to CPL 3 with a level-0 SS",
         false,
         0,
         {0x300, Sel::kCode3, 0x0202, 0x700, Sel::kData0},
         Fault{13, 0x10}},
        {"to CPL 0 from CPL 3", false, 3, {0x300, Sel::kCode0, 0x0202}, Fault{13, 0x08}},
        {"CS null", false, 0, {0x300, 0, 0x0202}, Fault{13, 0}},
        {"EIP beyond the limit", true, 0, {0x10000, Sel::kCode0, 0x0202}, Fault{13, 0}},
        {"VM in the image at CPL 3: a protected-mode return, its CS beyond the GDT",
         true,
         3,
         {0x300, 0x1000, 0x20202, 0x700, 0x2000, 0, 0, 0, 0},
         Fault{13, 0x1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceAtLevel(c.level);
        cpu.EFLAGS = 0x0046;
        for (size_t i = 0; i < c.frame.size(); ++i) {
            const uint32_t at = cpu.SS.base + 0x800 + static_cast<uint32_t>(i) * (c.wide ? 4 : 2);
            if (c.wide) {
                PokeDword(at, c.frame[i]);
            } else {
                PokeWord(at, static_cast<uint16_t>(c.frame[i]));
            }
        }
        const uint16_t cs = cpu.CS.selector;
        EXPECT_FALSE(
            RunCode(c.wide ? std::vector<uint8_t>{0x66, 0xCF} : std::vector<uint8_t>{0xCF}));
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.CS.selector, cs);
        EXPECT_EQ(cpu.EIP, kCodeOffset);
        EXPECT_EQ(cpu.ESP, 0x800u);
        EXPECT_EQ(cpu.EFLAGS, 0x0046u);
        EXPECT_EQ(cpu.cpl, c.level);
        EXPECT_EQ(cpu.operatingMode, kModeProtected);
    }
}

// A 32-bit IRET at CPL 0 with VM in the image: nine dwords, EIP cut to 16 bits, CPL 3, every
// segment register in its virtual-8086 form.
TEST_F(ProtectedInterruptReturnTest, ThirtyTwoBitReturnEntersVirtual86Mode) {
    Place(0, Sel::kCode0, Sel::kData0, 0x800);
    cpu.EFLAGS = 0x0002;
    PushFrame32({0xABCD0300, 0x1000, Flag::kVM | kIopl3 | 0x0202, 0x12340700, 0x2000, 0x3000,
                 0x4000, 0x5000, 0x6000});
    ASSERT_TRUE(RunCode({0x66, 0xCF}));
    EXPECT_EQ(cpu.operatingMode, kModeVirtual86);
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.EIP, 0x300u);
    EXPECT_EQ(cpu.ESP, 0x12340700u);
    EXPECT_EQ(cpu.EFLAGS, Flag::kVM | kIopl3 | 0x0202);
    const SegmentCache* segments[] = {&cpu.CS, &cpu.SS, &cpu.ES, &cpu.DS, &cpu.FS, &cpu.GS};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(segments[i]->selector, 0x1000 * (i + 1));
        EXPECT_EQ(segments[i]->base, 0x10000u * (i + 1));
        EXPECT_EQ(segments[i]->dpl, 3);
    }
    EXPECT_EQ(cpu.stackSize32, 0u);
}

// Above CPL 0 the processor ignores VM in a 32-bit IRET's image: the return is an ordinary
// protected-mode one (three dwords, VM still clear), to the same or an outer level.
TEST_F(ProtectedInterruptReturnTest, VmInTheImageAboveCplZeroIsIgnored) {
    const struct {
        const char* name;
        uint8_t level;
        std::vector<uint32_t> frame;
        uint32_t esp;
    } cases[] = {
        {"CPL 3 to CPL 3", 3, {0x300, Sel::kCode3, Flag::kVM | 0x0003}, 0x80C},
        {"CPL 1 to CPL 3", 1, {0x300, Sel::kCode3, Flag::kVM | 0x0003, 0x700, Sel::kData3}, 0x700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceAtLevel(c.level);
        cpu.EFLAGS = 0x0002;
        PushFrame32(c.frame);
        ASSERT_TRUE(RunCode({0x66, 0xCF}));
        EXPECT_EQ(Pending(), Fault{});
        EXPECT_EQ(cpu.operatingMode, kModeProtected);
        EXPECT_EQ(cpu.EFLAGS, 0x0003u);
        EXPECT_EQ(cpu.cpl, 3);
        EXPECT_EQ(cpu.CS.selector, Sel::kCode3);
        EXPECT_EQ(cpu.EIP, 0x300u);
        EXPECT_EQ(cpu.ESP, c.esp);
    }
}

// In virtual-8086 mode at IOPL 3, a 16-bit IRET keeps IOPL and VM; below IOPL 3 it faults.
TEST_F(ProtectedInterruptReturnTest, Virtual86ReturnKeepsIoplAndVm) {
    cpu.EFLAGS = Flag::kVM | kIopl3 | 0x0002;
    ASSERT_TRUE(cpu.EnterVirtual86Mode(false, true));
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0x1000));
    ASSERT_TRUE(cpu.LoadStackSegment(&cpu.SS, 0x2000, false));
    cpu.ESP = 0x800;
    PushFrame16({0x0300, 0x1100, 0x0203});
    ASSERT_TRUE(RunCode({0xCF}));
    EXPECT_EQ(cpu.EFLAGS, Flag::kVM | kIopl3 | 0x0203);
    EXPECT_EQ(cpu.CS.base, 0x11000u);
    EXPECT_EQ(cpu.operatingMode, kModeVirtual86);

    cpu.EFLAGS = Flag::kVM | 0x2002;
    ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, 0x1000));
    EXPECT_FALSE(RunCode({0xCF}));
    EXPECT_EQ(Pending(), Gp(0));
}

// A return from a nested task whose TSS holds no back link is refused, nothing popped.
TEST_F(ProtectedInterruptReturnTest, NestedTaskReturnIsRefused) {
    Place(0, Sel::kCode0, Sel::kData0, 0x800);
    cpu.EFLAGS = Flag::kNT | 0x0002;
    EXPECT_FALSE(RunCode({0xCF}));
    EXPECT_EQ(Pending(), Gp(0));
    EXPECT_EQ(cpu.ESP, 0x800u);
}

// The 286 class writes IOPL and NT outside real mode (IRET and POPF at CPL 0), not in it.
TEST_F(ProtectedInterruptReturnTest, The286ClassWritesIoplAndNtOnlyOutsideRealMode) {
    Reset(0x2000);
    cpu.EFLAGS = 0x0002;
    cpu.ESP = 0x800;
    PokeWord(cpu.SS.base + 0x800, 0x7202);
    ASSERT_TRUE(RunCode({0x9D}));
    EXPECT_EQ(cpu.EFLAGS & 0x7000, 0u);

    SetGdt(
        {Segment(kCodeBase, 0xFFFF, Access::kCode), Segment(kStack0Base, 0xFFFF, Access::kData)});
    EnterProtected();
    Place(0, Sel::kCode0, Sel::kData0, 0x800);
    cpu.EFLAGS = 0x0002;
    PushFrame16({0x0300, Sel::kCode0, 0x3202});
    ASSERT_TRUE(RunCode({0xCF}));
    EXPECT_EQ(cpu.EFLAGS, 0x3202u);
    cpu.EFLAGS = 0x0002;
    cpu.ESP = 0x800;
    PokeWord(cpu.SS.base + 0x800, 0x7202);
    ASSERT_TRUE(RunCode({0x9D}));
    EXPECT_EQ(cpu.EFLAGS, 0x7202u);
    EXPECT_EQ(cpu.flagsMask, 0x7FD5u);

    // Back in real mode the mask loses them again.
    ASSERT_TRUE(cpu.WriteCr0(cpu.CR0 & ~Cr0::kPE));
    EXPECT_EQ(cpu.flagsMask, 0xFD5u);
}

}  // namespace
}  // namespace emu::test
