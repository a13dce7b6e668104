// SPDX-License-Identifier: GPL-2.0-or-later
// The model gates of the later two-byte instructions, CPUID, the time-stamp counter, the
// model-specific registers and the fast system calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

class ModelRegistersTest : public AtBench {
protected:
    void SetUp() override { Start(0x6000); }
    // WRMSR of value into msr at CPL 0.
    void WriteMsr(uint32_t msr, uint64_t value) {
        cpu.ECX = msr;
        cpu.EAX = static_cast<uint32_t>(value);
        cpu.EDX = static_cast<uint32_t>(value >> 32);
        ASSERT_TRUE(RunCode({0x0F, 0x30}));
    }
};

// Each instruction refuses the models below its class with #UD and runs from its class on.
TEST_F(ModelRegistersTest, GatesOfTheLaterClasses) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t firstModel;
    } cases[] = {
        {"CMPXCHG", {0x0F, 0xB0, 0xC3}, 0x4000},
        {"BSWAP", {0x0F, 0xC8}, 0x4000},
        {"INVD", {0x0F, 0x08}, 0x4000},
        {"CPUID", {0x0F, 0xA2}, 0x5000},
        {"RDTSC", {0x0F, 0x31}, 0x5000},
        {"CMPXCHG8B", {0x0F, 0xC7, 0x0E, 0x00, 0x00}, 0x5000},
        {"CMOVE", {0x0F, 0x44, 0xC3}, 0x6000},
        {"RDMSR 174h", {0x0F, 0x32}, 0x6000},
        {"WRMSR 174h", {0x0F, 0x30}, 0x6000},
        {"SYSENTER (PE clear: #GP)", {0x0F, 0x34}, 0x6000},
        {"SYSEXIT (real mode: #GP)", {0x0F, 0x35}, 0x6000},
        {"MOV EAX,TR6", {0x0F, 0x24, 0xF0}, 0x6000},
    };
    for (uint32_t model : {0x3000u, 0x4000u, 0x5000u, 0x6000u}) {
        Reset(model);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << std::hex << model);
            cpu.ECX = 0x174;
            RunCode(c.code);
            if (model < c.firstModel) {
                EXPECT_EQ(Pending(), Ud());
            } else {
                EXPECT_NE(Pending(), Ud());
            }
        }
    }
}

TEST_F(ModelRegistersTest, CpuidAnswersByClass) {
    const struct {
        uint32_t model;
        uint32_t leaf;
        uint32_t eax, ebx, ecx, edx;
    } cases[] = {
        {0x5000, 7, 0x00000513, 0, 0, 0x00000111},
        {0x5000, 0, 1, 0x756E6547, 0x6C65746E, 0x49656E69},
        {0x6000, 7, 0x03020101, 0, 0, 0x0C040843},
        {0x6000, 2, 0x03020101, 0, 0, 0x0C040843},
        {0x6000, 1, 0x00000633, 0, 0, 0x00008131},
        {0x6000, 0, 2, 0x756E6547, 0x6C65746E, 0x49656E69},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << " leaf " << c.leaf);
        Reset(c.model);
        cpu.EAX = c.leaf;
        ASSERT_TRUE(RunCode({0x0F, 0xA2}));
        EXPECT_EQ(cpu.EAX, c.eax);
        EXPECT_EQ(cpu.EBX, c.ebx);
        EXPECT_EQ(cpu.ECX, c.ecx);
        EXPECT_EQ(cpu.EDX, c.edx);
    }
    // Leaf 2 of the P6 class names one call and only descriptors of the P6 family's caches and
    // TLBs (32-byte lines): none of a later family's 64-byte-line caches or trace cache.
    Reset(0x6000);
    cpu.EAX = 2;
    ASSERT_TRUE(RunCode({0x0F, 0xA2}));
    EXPECT_EQ(cpu.EAX & 0xFF, 1u);
    const std::set<uint32_t> p6Descriptors = {0x01, 0x02, 0x03, 0x04, 0x06, 0x08, 0x0A,
                                              0x0C, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45};
    for (const uint32_t reg : {cpu.EAX & ~0xFFu, cpu.EBX, cpu.ECX, cpu.EDX}) {
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            const uint32_t descriptor = (reg >> shift) & 0xFF;
            EXPECT_TRUE(descriptor == 0 || p6Descriptors.count(descriptor) != 0)
                << std::hex << descriptor;
        }
    }
    cpu.traceInstruction[X86CpuBase::kInstructionCpuid] = 1;
    TakeLines();
    ASSERT_TRUE(RunCode({0x0F, 0xA2}));
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"[CPU] CPUID at [1000:100]"});
}

TEST_F(ModelRegistersTest, TheTimeStampCounter) {
    ASSERT_TRUE(RunCode({0x0F, 0x31}));
    const uint64_t first = uint64_t{cpu.EDX} << 32 | cpu.EAX;
    ASSERT_TRUE(RunCode({0x0F, 0x31}));
    EXPECT_EQ(uint64_t{cpu.EDX} << 32 | cpu.EAX, first + 1);
    // RDMSR 10h reads the same counter.
    cpu.ECX = 0x10;
    ASSERT_TRUE(RunCode({0x0F, 0x32}));
    EXPECT_EQ(uint64_t{cpu.EDX} << 32 | cpu.EAX, first + 2);
    // CR4.TSD keeps RDTSC from CPL 3 outside real mode, not RDMSR at CPL 0.
    EnterProtected(3);
    cpu.CR4 = Cr4::kTSD;
    EXPECT_FALSE(RunCode({0x0F, 0x31}));
    EXPECT_EQ(Pending(), Gp(0));
    cpu.cpl = 0;
    ASSERT_TRUE(RunCode({0x0F, 0x32}));
    EXPECT_EQ(uint64_t{cpu.EDX} << 32 | cpu.EAX, first + 3);
}

TEST_F(ModelRegistersTest, UnknownModelSpecificRegisters) {
    // RDMSR 1Bh: 0 in EDX:EAX, no fault, and no charge: with a row of 40 cycles and a budget of
    // one the next instruction (INC BX) still runs in the same slice.
    CycleTables tables;
    tables.cycleTable[0x232 * 2] = 40;
    tables.cycleTable[0x232 * 2 + 1] = 40;
    cpu.SetCycleTables(tables);
    cpu.ECX = 0x1B;
    cpu.EAX = cpu.EDX = 0xFFFFFFFF;
    cpu.EBX = 0;
    LoadCode({0x0F, 0x32, 0x43, 0xF4});
    Step();
    EXPECT_EQ(cpu.EAX, 0u);
    EXPECT_EQ(cpu.EDX, 0u);
    EXPECT_EQ(cpu.EBX, 1u);
    EXPECT_FALSE(cpu.IsExceptionPending());
    // WRMSR 10h stores nothing but drops the translations.
    cpu.fastAccess[0].key = 0;
    cpu.ECX = 0x10;
    cpu.EAX = 0x12345678;
    EXPECT_FALSE(RunCode({0x0F, 0x30}));
    EXPECT_EQ(Pending(), Fault{});
    EXPECT_EQ(cpu.fastAccess[0].key, 0xFFFFFFFFu);
    ASSERT_TRUE(RunCode({0x0F, 0x31}));
    EXPECT_NE(cpu.EAX, 0x12345679u);
    // Numbers above FFFFh and CPL above 0 raise #GP(0).
    cpu.ECX = 0x10000;
    EXPECT_FALSE(RunCode({0x0F, 0x32}));
    EXPECT_EQ(Pending(), Gp(-1));  // real mode: no error code
}

TEST_F(ModelRegistersTest, FastSystemCalls) {
    EnterProtected();
    WriteMsr(0x174, 0x0003);
    EXPECT_FALSE(RunCode({0x0F, 0x34}));
    EXPECT_EQ(Pending(), Gp(0));
    WriteMsr(0x174, 0x0008);
    WriteMsr(0x175, 0x00090000);
    WriteMsr(0x176, 0x12345678);
    cpu.EFLAGS |= Flag::kIF;
    ASSERT_TRUE(RunCode({0x0F, 0x34}));  // SYSENTER
    EXPECT_EQ(cpu.CS.selector, 0x0008);
    EXPECT_EQ(cpu.SS.selector, 0x0010);
    EXPECT_EQ(cpu.cpl, 0);
    EXPECT_EQ(cpu.CS.base, 0u);
    EXPECT_EQ(cpu.CS.highBound, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.CS.flags, 0x1C046u);
    EXPECT_EQ(cpu.SS.flags, 0x1C027u);
    EXPECT_EQ(cpu.EIP, 0x12345678u);
    EXPECT_EQ(cpu.ESP, 0x00090000u);
    EXPECT_EQ(cpu.stackSize32, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.EFLAGS & Flag::kIF, 0u);
    // SYSEXIT: CPL 3 at EDX, stack ECX.
    cpu.CS.base = 0x10000;  // back to the test's code for the next instruction
    cpu.EIP = kCodeOffset;
    cpu.EDX = 0x00401000;
    cpu.ECX = 0x0008F000;
    ASSERT_TRUE(RunCode({0x0F, 0x35}));
    EXPECT_EQ(cpu.CS.selector, 0x001B);
    EXPECT_EQ(cpu.SS.selector, 0x0023);
    EXPECT_EQ(cpu.CS.dpl, 3);
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.EIP, 0x00401000u);
    EXPECT_EQ(cpu.ESP, 0x0008F000u);
    // SYSEXIT in virtual-8086 mode: #GP(0).
    Reset(0x6000);
    cpu.CR0 |= Cr0::kPE;
    ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
    cpu.sysenterCs = 0x0008;
    LoadCode({0x0F, 0x35});
    EXPECT_FALSE(RunCode());
    EXPECT_EQ(Pending(), Gp(0));
}

// SYSENTER from virtual-8086 mode clears VM and returns to protected mode.
TEST_F(ModelRegistersTest, SysenterLeavesVirtual86Mode) {
    cpu.CR0 |= Cr0::kPE;
    cpu.EFLAGS |= Flag::kVM;
    ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
    cpu.sysenterCs = 0x0008;
    LoadCode({0x0F, 0x34});
    ASSERT_TRUE(RunCode());
    EXPECT_EQ(cpu.EFLAGS & Flag::kVM, 0u);
    EXPECT_EQ(cpu.operatingMode, kModeProtected);
    EXPECT_EQ(cpu.cpl, 0);
}

// The bodies of INVD and INVLPG, which the two-byte entries run after their LOCK and model
// tests: INVD only checks the privilege level; INVLPG refuses CPL above 0 with #GP(0) (real mode
// runs at CPL 0), then drops every TLB entry (with paging on) and the fast-access cache.
TEST_F(ModelRegistersTest, CacheAndPageInvalidationBodies) {
    enum class Mode : uint8_t { kReal, kProtected, kVirtual86 };
    const struct {
        const char* name;
        bool (X86CpuBase::*body)();
        Mode mode;
        uint8_t cpl;
        bool paging;
        Fault fault;
        bool tlbsFlushed;
        bool fastAccessCleared;
    } cases[] = {
        {"INVD, real mode", &X86CpuBase::Invd, Mode::kReal, 0, false, {}, false, false},
        {"INVD, CPL 0", &X86CpuBase::Invd, Mode::kProtected, 0, true, {}, false, false},
        {"INVD, CPL 3", &X86CpuBase::Invd, Mode::kProtected, 3, true, Gp(0), false, false},
        {"INVLPG, real mode", &X86CpuBase::Invlpg, Mode::kReal, 0, false, {}, false, true},
        {"INVLPG, CPL 3", &X86CpuBase::Invlpg, Mode::kProtected, 3, true, Gp(0), false, false},
        {"INVLPG, virtual-8086", &X86CpuBase::Invlpg, Mode::kVirtual86, 3, false, Gp(0), false,
         false},
        {"INVLPG, no paging", &X86CpuBase::Invlpg, Mode::kProtected, 0, false, {}, false, true},
        {"INVLPG, paging", &X86CpuBase::Invlpg, Mode::kProtected, 0, true, {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(0x4000);
        if (c.mode != Mode::kReal) {
            EnterProtected(c.cpl);
        }
        if (c.mode == Mode::kVirtual86) {
            ASSERT_TRUE(cpu.EnterVirtual86Mode(false, false));
        }
        cpu.pagingEnabled = c.paging;
        cpu.ResetPendingExceptions();
        cpu.dataReadTlb[3].tag = 0x12345000;
        cpu.codeTlb[7].tag = 0x00007000;
        cpu.fastAccess[5].key = 0;
        EXPECT_EQ((cpu.*c.body)(), c.fault == Fault{});
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.dataReadTlb[3].tag, c.tlbsFlushed ? 0xFFFFFFFFu : 0x12345000u);
        EXPECT_EQ(cpu.codeTlb[7].tag, c.tlbsFlushed ? 0xFFFFFFFFu : 0x00007000u);
        EXPECT_EQ(cpu.fastAccess[5].key, c.fastAccessCleared ? 0xFFFFFFFFu : 0u);
    }
}

}  // namespace
}  // namespace emu::test
