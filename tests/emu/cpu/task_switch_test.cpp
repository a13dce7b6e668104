// SPDX-License-Identifier: GPL-2.0-or-later
// The task switch called directly: the limit test of the new TSS, the busy bits and back link of
// each reason, the state saved into the old TSS, the registers of 286 and 386 tasks, a register
// that does not load (null, one #TS afterwards), CR0.TS, DR7 and the CPL of the new task; and the
// I/O bitmap range test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

constexpr uint16_t kFlat = 0x08;      // data, 4 GB, DPL 0
constexpr uint16_t kCode32 = 0x10;    // code, 4 GB, 32-bit, DPL 0
constexpr uint16_t kTssA = 0x18;      // 386 TSS of the running task
constexpr uint16_t kTssB = 0x20;      // 386 TSS
constexpr uint16_t kTssC = 0x28;      // 286 TSS, limit 2Bh
constexpr uint16_t kLdt = 0x30;       // LDT, two entries
constexpr uint16_t kAbsent = 0x38;    // writable data, not present
constexpr uint16_t kCode16 = 0x40;    // code at 10000h, 64 KB, DPL 0
constexpr uint16_t kData16 = 0x48;    // data at 20000h, 64 KB
constexpr uint16_t kUserCode = 0x50;  // code, 4 GB, 32-bit, DPL 3
constexpr uint16_t kUserData = 0x58;  // data, 4 GB, DPL 3
constexpr uint32_t kTssABase = 0xA000;
constexpr uint32_t kTssBBase = 0xB000;
constexpr uint32_t kTssCBase = 0xC000;
constexpr uint32_t kLdtBase = 0x9000;
// TSS A has room for a bitmap of 20h bytes at 68h.
constexpr uint32_t kTssALimit = 0x87;

constexpr uint8_t kTss16Available = 0x81;

class TaskSwitchTest : public AtBench {
protected:
    void SetUp() override {
        AtBench::SetUp();
        Prepare();
    }

    // Protected mode at CPL 0 in the task of TSS A, TSS B holding Image32.
    void Prepare() {
        Reset(0x3000);
        SetGdt({
            Segment(0, 0xFFFFF, Access::kData, kGranular | kBig),
            Segment(0, 0xFFFFF, Access::kCode, kGranular | kBig),
            Segment(kTssABase, kTssALimit, Access::kTss32),
            Segment(kTssBBase, 0x67, Access::kTss32),
            Segment(kTssCBase, 0x2B, kTss16Available),
            Segment(kLdtBase, 0x0F, Access::kLdt),
            Segment(0x60000, 0xFFFF, 0x13),
            Segment(0x10000, 0xFFFF, Access::kCode),
            Segment(0x20000, 0xFFFF, Access::kData),
            Segment(0, 0xFFFFF, 0xFB, kGranular | kBig),
            Segment(0, 0xFFFFF, 0xF3, kGranular | kBig),
        });
        PokeQword(kLdtBase + 8, Segment(0x80000, 0xFFFF, Access::kData));
        EnterProtected();
        ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, kCode32));
        ASSERT_TRUE(cpu.LoadStackSegment(&cpu.SS, kFlat, true));
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, kFlat, true));
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, kFlat, true));
        ASSERT_TRUE(cpu.LoadTaskRegister(kTssA));
        cpu.EIP = 0x1234;
        cpu.EAX = 0xAAAA0001;
        cpu.ESP = 0x7000;
        cpu.EFLAGS = 0x0202;
        B = Image32();
        StoreImage(kTssBBase, B);
    }

    // A 386 task at CPL 0: flat data, the 32-bit code, the LDT.
    static Tss32 Image32() {
        Tss32 t{};
        t.eip = 0x5000;
        t.eflags = 0x0002 | Flag::kCF;
        t.eax = 0x11111111;
        t.ecx = 0x22222222;
        t.edx = 0x33333333;
        t.ebx = 0x44444444;
        t.esp = 0x6000;
        t.ebp = 0x55555555;
        t.esi = 0x66666666;
        t.edi = 0x77777777;
        t.es = t.ds = t.ss = t.fs = t.gs = kFlat;
        t.cs = kCode32;
        t.ldt = kLdt;
        t.cr3 = 0x123000;
        return t;
    }
    template <typename T>
    void StoreImage(uint32_t base, const T& image) {
        std::memcpy(map.RamBase() + base, &image, sizeof(image));
    }
    template <typename T>
    T LoadImage(uint32_t base) const {
        T image{};
        std::memcpy(&image, map.RamBase() + base, sizeof(image));
        return image;
    }
    uint64_t Descriptor(uint16_t selector) const { return GdtEntry(selector); }
    bool Busy(uint16_t selector) const { return (Descriptor(selector) >> 41 & 1) != 0; }

    // TaskSwitch with the descriptor the GDT holds for selector.
    bool SwitchTo(uint16_t selector, TaskSwitchReason reason) {
        cpu.ResetPendingExceptions();
        const uint64_t d = Descriptor(selector);
        return cpu.TaskSwitch(&cpu.TR, selector, static_cast<uint32_t>(d),
                              static_cast<uint32_t>(d >> 32), reason);
    }

    // CR0.TS clear and DR7's enables all set before a switch; every switch sets TS (the x87
    // traps follow) and clears the local enables L0-L3 and LE.
    void ClearSwitchMarks() {
        cpu.CR0 = (cpu.CR0 & ~Cr0::kTS) | Cr0::kMP;
        cpu.fpuUnavailable = cpu.fpuWaitTraps = false;
        cpu.DR7 = 0x3FF;
    }
    void ExpectSwitchMarks() const {
        EXPECT_NE(cpu.CR0 & Cr0::kTS, 0u);
        EXPECT_TRUE(cpu.fpuUnavailable);
        EXPECT_TRUE(cpu.fpuWaitTraps);
        EXPECT_EQ(cpu.DR7, 0x2AAu);
    }

    Tss32 B;
};

TEST_F(TaskSwitchTest, TheNewTssMustReachItsMinimumLimitUnlessGranular) {
    const struct {
        const char* name;
        uint8_t access;
        uint32_t limit;
        uint8_t sizeBits;
        bool passes;
    } cases[] = {
        {"286, 2Ah", kTss16Available, 0x2A, 0, false},
        {"286, 2Bh", kTss16Available, 0x2B, 0, true},
        {"286, 2Ah with G", kTss16Available, 0x2A, kGranular, true},
        {"386, 66h", Access::kTss32, 0x66, 0, false},
        {"386, 67h", Access::kTss32, 0x67, 0, true},
        {"386, 0 with G", Access::kTss32, 0, kGranular, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        PokeQword(kGdtBase + kTssC, Segment(kTssCBase, c.limit, c.access, c.sizeBits));
        if (c.access == Access::kTss32) {
            StoreImage(kTssCBase, Image32());
        } else {
            Tss16 image{};
            image.cs = kCode32;
            image.ss = image.ds = image.es = kFlat;
            StoreImage(kTssCBase, image);
        }
        const bool done = SwitchTo(kTssC | 3, TaskSwitchReason::kJump);
        EXPECT_EQ(done, c.passes);
        if (!c.passes) {
            EXPECT_EQ(Pending(), (Fault{Vector::kTS, kTssC}));
            EXPECT_EQ(cpu.TR.selector, kTssA);
            EXPECT_EQ(cpu.EIP, 0x1234u);
            EXPECT_TRUE(Busy(kTssA));
        } else {
            EXPECT_EQ(Pending(), Fault{});
            EXPECT_EQ(cpu.TR.selector, kTssC | 3);
        }
    }
}

// JMP: the old TSS holds the state and is available again, the new one is busy, without a back
// link and NT as its image has it. TR takes the new descriptor with DPL 3 and no cached busy bit.
TEST_F(TaskSwitchTest, JumpReleasesTheOldTaskAndLoadsTheNew) {
    cpu.DR7 = 0x3FF;
    cpu.CR0 |= Cr0::kMP;
    PokeDword(kTssBBase, 0xBEEF);
    ASSERT_TRUE(SwitchTo(kTssB, TaskSwitchReason::kJump));
    EXPECT_EQ(Pending(), Fault{});
    EXPECT_FALSE(Busy(kTssA));
    EXPECT_TRUE(Busy(kTssB));
    EXPECT_EQ(PeekDword(kTssBBase), 0xBEEFu);

    const Tss32 saved = LoadImage<Tss32>(kTssABase);
    EXPECT_EQ(saved.eip, 0x1234u);
    EXPECT_EQ(saved.eflags, 0x0202u);
    EXPECT_EQ(saved.eax, 0xAAAA0001u);
    EXPECT_EQ(saved.esp, 0x7000u);
    EXPECT_EQ(saved.cs, kCode32);
    EXPECT_EQ(saved.ss, kFlat);

    EXPECT_EQ(cpu.EIP, 0x5000u);
    EXPECT_EQ(cpu.EFLAGS, 0x0003u);
    EXPECT_EQ(cpu.EAX, 0x11111111u);
    EXPECT_EQ(cpu.EDI, 0x77777777u);
    EXPECT_EQ(cpu.ESP, 0x6000u);
    EXPECT_EQ(cpu.CR3, 0x123000u);
    EXPECT_EQ(cpu.LDTR.base, kLdtBase);
    EXPECT_EQ(cpu.CS.selector, kCode32);
    EXPECT_EQ(cpu.stackSize32, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.TR.selector, kTssB);
    EXPECT_EQ(cpu.TR.base, kTssBBase);
    EXPECT_EQ(cpu.TR.dpl, 3);
    EXPECT_EQ(cpu.TR.flags & SegmentFlag::kBusyTss, 0u);
    EXPECT_EQ(cpu.TR.descriptor[5], Access::kTss32);
    EXPECT_EQ(cpu.TR.segmentNumber, SegmentNumber::kNone);
    // Every switch sets CR0.TS (the x87 traps follow) and clears DR7's local enables.
    EXPECT_NE(cpu.CR0 & Cr0::kTS, 0u);
    EXPECT_TRUE(cpu.fpuUnavailable);
    EXPECT_TRUE(cpu.fpuWaitTraps);
    EXPECT_EQ(cpu.DR7, 0x3FFu & ~0x155u);
}

// CALL and a task gate nest the new task: the old stays busy, the back link names it, NT is set.
// IRET returns: the nested task's busy bit goes, its flags are saved with NT clear, and the task
// returned to keeps its busy descriptor as it was.
TEST_F(TaskSwitchTest, CallAndInterruptNestAndReturnUnnests) {
    for (const TaskSwitchReason reason : {TaskSwitchReason::kCall, TaskSwitchReason::kInterrupt}) {
        SCOPED_TRACE(static_cast<int>(reason));
        Prepare();
        ClearSwitchMarks();
        ASSERT_TRUE(SwitchTo(kTssB, reason));
        ExpectSwitchMarks();
        EXPECT_TRUE(Busy(kTssA));
        EXPECT_TRUE(Busy(kTssB));
        EXPECT_EQ(PeekDword(kTssBBase), uint32_t{kTssA});
        EXPECT_NE(cpu.EFLAGS & Flag::kNT, 0u);

        cpu.EIP = 0x5100;
        const uint64_t old = Descriptor(kTssA);
        ClearSwitchMarks();
        ASSERT_TRUE(SwitchTo(kTssA, TaskSwitchReason::kReturn));
        ExpectSwitchMarks();
        EXPECT_EQ(Pending(), Fault{});
        EXPECT_FALSE(Busy(kTssB));
        EXPECT_EQ(Descriptor(kTssA), old);
        const Tss32 nested = LoadImage<Tss32>(kTssBBase);
        EXPECT_EQ(nested.eip, 0x5100u);
        EXPECT_EQ(nested.eflags & Flag::kNT, 0u);
        EXPECT_EQ(nested.eflags & Flag::kCF, Flag::kCF);
        EXPECT_EQ(cpu.EIP, 0x1234u);
        EXPECT_EQ(cpu.TR.selector, kTssA);
    }
}

// A register of the new task that does not load stays null; the switch completes and one
// #TS(new TSS) is pending, raised at the new task's first instruction.
TEST_F(TaskSwitchTest, ARegisterThatDoesNotLoadIsNullWithOneTsPending) {
    const struct {
        const char* name;
        uint32_t Tss32::*field;
        uint16_t selector;
        SegmentCache X86CpuBase::*reg;
    } cases[] = {
        {"DS not present", &Tss32::ds, kAbsent, &X86CpuBase::DS},
        {"GS beyond the GDT", &Tss32::gs, 0x0800, &X86CpuBase::GS},
        {"SS null", &Tss32::ss, 0, &X86CpuBase::SS},
        {"CS a data segment", &Tss32::cs, kFlat, &X86CpuBase::CS},
        {"LDT names code", &Tss32::ldt, kCode32, &X86CpuBase::LDTR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        Tss32 image = Image32();
        image.*c.field = c.selector;
        StoreImage(kTssBBase, image);
        cpu.executing = true;
        cpu.instructionStart = cpu.EIP;
        ASSERT_TRUE(SwitchTo(kTssB | 1, TaskSwitchReason::kJump));
        cpu.executing = false;
        EXPECT_EQ(cpu.exceptionCount, 1u);
        EXPECT_EQ(Pending(), (Fault{Vector::kTS, kTssB}));
        EXPECT_EQ((cpu.*c.reg).selector, 0);
        EXPECT_EQ((cpu.*c.reg).flags, 0u);
        EXPECT_EQ(cpu.EIP, 0x5000u);
        EXPECT_EQ(cpu.EBX, 0x44444444u);
        EXPECT_EQ(cpu.TR.selector, kTssB | 1);
        EXPECT_TRUE(Busy(kTssB));
        EXPECT_EQ(cpu.ES.base, 0u);
        EXPECT_EQ(cpu.ES.selector, kFlat);
    }
    // The #TS carries no reason text and is raised at the new task's first instruction; a null
    // DS cannot be read through.
    Prepare();
    Tss32 image = Image32();
    image.ds = kAbsent;
    StoreImage(kTssBBase, image);
    TakeLines();
    cpu.traceException[Vector::kTS] = 1;
    cpu.executing = true;
    cpu.instructionStart = cpu.EIP;
    ASSERT_TRUE(SwitchTo(kTssB, TaskSwitchReason::kJump));
    cpu.executing = false;
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"[CPU] #TS(20h) at [10:5000] ()"});
    cpu.ResetPendingExceptions();
    uint8_t byte = 0;
    EXPECT_FALSE(cpu.ReadByte(&cpu.DS, 0, &byte));
    EXPECT_EQ(Pending(), Gp(0));
}

// A 286 task: 16-bit registers with their upper halves all ones, EIP zero-extended, FS and GS
// null, the flags' upper half cleared within the write mask, CR3 left alone, the back link a word,
// the state of a 386 task saved.
TEST_F(TaskSwitchTest, A286TaskLoadsSixteenBitRegisters) {
    cpu.CR3 = 0x42000;
    cpu.EFLAGS = Flag::kRF | 0x0202;
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.FS, kFlat, true));
    Tss16 image{};
    image.ip = 0x0010;
    image.flags = 0x0087;
    image.ax = 0x1234;
    image.sp = 0xFFF0;
    image.si = 0x8000;
    image.cs = kCode16;
    image.ss = image.ds = kData16;
    image.es = kFlat;
    image.ldt = 0;
    StoreImage(kTssCBase, image);
    cpu.ESI = 0xFFFFFFFF;
    ClearSwitchMarks();
    ASSERT_TRUE(SwitchTo(kTssC, TaskSwitchReason::kCall));
    ExpectSwitchMarks();
    EXPECT_EQ(Pending(), Fault{});
    EXPECT_EQ(cpu.EIP, 0x10u);
    EXPECT_EQ(cpu.EAX, 0xFFFF1234u);
    EXPECT_EQ(cpu.ESP, 0xFFFFFFF0u);
    EXPECT_EQ(cpu.ESI, 0xFFFF8000u);
    EXPECT_EQ(cpu.EBX, 0xFFFF0000u);
    EXPECT_EQ(cpu.EFLAGS, 0x0087u | Flag::kNT);
    EXPECT_EQ(cpu.CR3, 0x42000u);
    EXPECT_EQ(cpu.FS.selector, 0);
    EXPECT_EQ(cpu.FS.flags, 0u);
    EXPECT_EQ(cpu.GS.flags, 0u);
    EXPECT_EQ(cpu.DS.base, 0x20000u);
    EXPECT_EQ(cpu.CS.base, 0x10000u);
    EXPECT_EQ(cpu.stackSize32, 0u);
    EXPECT_EQ(cpu.LDTR.selector, 0);
    EXPECT_EQ(PeekWord(kTssCBase), kTssA);
    EXPECT_EQ(PeekWord(kTssCBase + 2), 0);
    EXPECT_EQ(cpu.TR.flags & SegmentFlag::kBig, 0u);

    // Back into the 386 task; the 286 TSS receives the low words.
    cpu.EAX = 0xFFFF5678;
    ASSERT_TRUE(SwitchTo(kTssA, TaskSwitchReason::kReturn));
    const Tss16 saved = LoadImage<Tss16>(kTssCBase);
    EXPECT_EQ(saved.ax, 0x5678);
    EXPECT_EQ(saved.flags, 0x0087);
    EXPECT_EQ(saved.cs, kCode16);
    EXPECT_EQ(saved.es, kFlat);
    EXPECT_EQ(cpu.EFLAGS, Flag::kRF | 0x0202);
}

// The CPL of the new task is its CS selector's RPL; a task whose flags have VM runs in
// virtual-8086 mode at CPL 3 with real-mode segments.
TEST_F(TaskSwitchTest, TheNewTasksPrivilege) {
    Tss32 user = Image32();
    user.cs = kUserCode | 3;
    user.ss = user.ds = user.es = user.fs = user.gs = kUserData | 3;
    StoreImage(kTssBBase, user);
    ASSERT_TRUE(SwitchTo(kTssB, TaskSwitchReason::kJump));
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.operatingMode, kModeProtected);

    Prepare();
    Tss32 v86 = Image32();
    v86.eflags = Flag::kVM | 0x0202;
    v86.eip = 0x2345;
    v86.cs = 0x1000;
    v86.ss = 0x2000;
    v86.ds = 0x3000;
    v86.es = v86.fs = v86.gs = 0;
    StoreImage(kTssBBase, v86);
    ASSERT_TRUE(SwitchTo(kTssB, TaskSwitchReason::kJump));
    EXPECT_EQ(Pending(), Fault{});
    EXPECT_EQ(cpu.operatingMode, kModeVirtual86);
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.EIP, 0x2345u);
    EXPECT_EQ(cpu.CS.base, 0x10000u);
    EXPECT_EQ(cpu.SS.base, 0x20000u);
    EXPECT_EQ(cpu.DS.base, 0x30000u);
    EXPECT_EQ(cpu.DS.limit, 0xFFFFu);
    EXPECT_EQ(cpu.LDTR.base, kLdtBase);

    // Out of it again through a task switch: protected mode at the new CS's RPL.
    ASSERT_TRUE(SwitchTo(kTssA, TaskSwitchReason::kJump));
    EXPECT_EQ(cpu.operatingMode, kModeProtected);
    EXPECT_EQ(cpu.cpl, 0);
    EXPECT_EQ(cpu.CS.selector, kCode32);
    const Tss32 saved = LoadImage<Tss32>(kTssBBase);
    EXPECT_EQ(saved.eflags & Flag::kVM, Flag::kVM);
    EXPECT_EQ(saved.ds, 0x3000u);
}

// Failures of the first stage leave the current task running and its TSS busy.
TEST_F(TaskSwitchTest, FirstStageFailuresKeepTheCurrentTask) {
    const struct {
        const char* name;
        uint16_t trSelector;
        uint32_t trLimit;
        uint64_t trDescriptor;
        Fault fault;
    } cases[] = {
        {"current TSS too short",
         kTssA,
         0x66,
         Segment(kTssABase, 0x67, 0x8B),
         {Vector::kTS, kTssB}},
        {"current TSS in the LDT",
         kTssA | 4,
         0x67,
         Segment(kTssABase, 0x67, 0x8B),
         {Vector::kGP, kTssA | 4}},
        {"current descriptor not a TSS",
         kTssA,
         0x67,
         Segment(kTssABase, 0x67, Access::kData),
         {Vector::kGP, kTssA}},
        {"current TSS busy, not present",
         kTssA,
         0x67,
         Segment(kTssABase, 0x67, 0x0B),
         {Vector::kNP, kTssA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        PokeQword(kGdtBase + kTssA, c.trDescriptor);
        cpu.TR.selector = c.trSelector;
        cpu.TR.limit = c.trLimit;
        EXPECT_FALSE(SwitchTo(kTssB, TaskSwitchReason::kJump));
        EXPECT_EQ(Pending(), c.fault);
        EXPECT_EQ(cpu.TR.selector, c.trSelector);
        EXPECT_EQ(cpu.EIP, 0x1234u);
        EXPECT_EQ(cpu.EAX, 0xAAAA0001u);
        EXPECT_EQ(cpu.CS.selector, kCode32);
        EXPECT_FALSE(Busy(kTssB));
        EXPECT_EQ(cpu.CR0 & Cr0::kTS, 0u);
    }
}

// With paging on the switch reloads CR3 and flushes the TLBs; a page fault reading the new image
// stops it in the first stage.
TEST_F(TaskSwitchTest, PagingReloadsCr3AndAPageFaultStopsTheSwitch) {
    // Two identity maps of the first 2 MB (page tables at 101000h and 103000h), the second with
    // the new task's TSS page not present.
    for (const uint32_t dir : {0x100000u, 0x102000u}) {
        PokeDword(dir, (dir + 0x1000) | 7);
        for (uint32_t page = 0; page < 512; ++page) {
            PokeDword(dir + 0x1000 + page * 4, (page << 12) | 7);
        }
    }
    PokeDword(0x103000 + (kTssBBase >> 12) * 4, 0);
    cpu.CR3 = 0x102000;
    ASSERT_TRUE(cpu.WriteCr0(cpu.CR0 | Cr0::kPG));
    EXPECT_FALSE(SwitchTo(kTssB, TaskSwitchReason::kJump));
    EXPECT_EQ(Pending().vector, Vector::kPF);
    EXPECT_EQ(cpu.CR2, kTssBBase + 0x1C);  // the image's first field
    EXPECT_EQ(cpu.TR.selector, kTssA);
    EXPECT_TRUE(Busy(kTssA));

    cpu.CR3 = 0x100000;
    cpu.FlushTlbs();
    B.cr3 = 0x102000;
    B.esp = 0x5F00;
    StoreImage(kTssBBase, B);
    // The second map shows a GDT whose LDT descriptor has another base: the new task's LDT is
    // loaded before its CR3, through the old map.
    std::memcpy(map.RamBase() + 0x104000, map.RamBase() + kGdtBase, 0x1000);
    PokeQword(0x104000 + kLdt, Segment(kLdtBase + 0x800, 0x0F, Access::kLdt));
    PokeDword(0x103000 + (kGdtBase >> 12) * 4, 0x104000 | 7);
    ASSERT_TRUE(SwitchTo(kTssB, TaskSwitchReason::kJump));
    EXPECT_EQ(Pending(), Fault{});
    EXPECT_EQ(cpu.CR3, 0x102000u);
    EXPECT_EQ(cpu.LDTR.base, kLdtBase);
    // The translation the image read left went with the flush: the page is now absent.
    uint32_t word = 0;
    EXPECT_FALSE(cpu.ReadLinearDword(kTssBBase, &word, true));
    EXPECT_EQ(Pending().vector, Vector::kPF);
}

TEST_F(TaskSwitchTest, IoBitmapRangeTest) {
    // The 386 TSS A: the bitmap at 68h denies port 3.
    PokeWord(kTssABase + 0x66, 0x68);
    PokeByte(kTssABase + 0x68, 0x08);
    bool denied = true;
    uint32_t addresses[2] = {1, 1};
    ASSERT_TRUE(cpu.TestIoBitmapRange(0, 2, &denied, true, addresses));
    EXPECT_FALSE(denied);
    EXPECT_EQ(addresses[0], kTssABase + 0x66);
    EXPECT_EQ(addresses[1], kTssABase + 0x68);
    ASSERT_TRUE(cpu.TestIoBitmapRange(2, 3, &denied, true, nullptr));
    EXPECT_TRUE(denied);
    // First above last: nothing is read, the range is allowed.
    ASSERT_TRUE(cpu.TestIoBitmapRange(3, 2, &denied, true, nullptr));
    EXPECT_FALSE(denied);
    // A bitmap byte beyond TR's limit: #GP(0) only when faults are raised.
    cpu.ResetPendingExceptions();
    EXPECT_FALSE(cpu.TestIoBitmapRange(0x100, 0x100, &denied, false, nullptr));
    EXPECT_EQ(Pending(), Fault{});
    EXPECT_EQ(cpu.exceptionNesting, 1);
    EXPECT_FALSE(cpu.TestIoBitmapRange(0x100, 0x100, &denied, true, nullptr));
    EXPECT_EQ(Pending(), Gp(0));

    // A 286 TSS has no bitmap: every port is denied.
    cpu.ResetPendingExceptions();
    Tss16 image{};
    image.cs = kCode32;
    image.ss = kFlat;
    StoreImage(kTssCBase, image);
    ASSERT_TRUE(SwitchTo(kTssC, TaskSwitchReason::kJump));
    ASSERT_TRUE(cpu.TestIoBitmapRange(0, 0xFFFF, &denied, true, addresses));
    EXPECT_TRUE(denied);
    EXPECT_EQ(addresses[0], 0u);
    EXPECT_EQ(addresses[1], 0u);
}

}  // namespace
}  // namespace emu::test
