// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/cpu/x86_cpu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/settings_node.h"
#include "common/stream.h"
#include "cpu_test_support.h"
#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/cpu/x86_cpu_at.h"

namespace emu {
namespace {

// The processor as the PC/XT builder makes it: model 1, then the configured model, then the
// family's clock.
std::unique_ptr<X86Cpu8086> BuildLikeThePcXt(int32_t configuredModel, bool poisk1) {
    // The steps are checked with EXPECT because gtest's ASSERT macros return from the function
    // without a value, which does not compile in a function that returns the pointer. A failed
    // step is therefore reported, and the caller still gets a processor.
    auto cpu = std::make_unique<X86Cpu8086>();
    cpu->name.Assign("CPU 8086/88", -1);
    EXPECT_TRUE(cpu->SetModel(1));
    EXPECT_TRUE(cpu->SetModel(configuredModel));
    EXPECT_TRUE(cpu->SetFrequency(poisk1 ? 5000000 : 4770000));
    return cpu;
}

// Both models pass through the same checks; only the model code (0 or 0x100) and the name depend
// on which one was configured. SetModel(1) has already run in the builder, so model 0 also shows
// that a later choice replaces an earlier one.
TEST(X86CpuPowerOnTest, The8086ModelsStartAtTheResetVector) {
    for (int32_t model : {0, 1}) {
        SCOPED_TRACE(model);
        std::unique_ptr<X86Cpu8086> cpu = BuildLikeThePcXt(model, false);
        EXPECT_EQ(cpu->frequency, 4770000);
        EXPECT_EQ(cpu->customFrequency, 4770000);
        EXPECT_EQ(cpu->frequencyPreset, 0);
        EXPECT_EQ(cpu->GetFrequency(), 4770000);
        int32_t rate = 0;
        ASSERT_TRUE(cpu->Init(&rate));
        EXPECT_EQ(cpu->modelCode, model == 0 ? 0u : 0x100u);
        EXPECT_EQ(cpu->CS.selector, 0xF000);
        EXPECT_EQ(cpu->EIP, 0xFFF0u);
        EXPECT_EQ(cpu->CS.base, 0xF0000u);
        // Base 0xF0000 plus offset 0xFFF0 gives 0xFFFF0, sixteen bytes below the top of the 1 MB
        // that the 20-bit address mask allows.
        EXPECT_EQ(cpu->GetLinearPc(), 0xFFFF0u);
        EXPECT_EQ(cpu->EFLAGS, 0xF002u);
        EXPECT_EQ(cpu->EDX, 0x0100u);
        // The OR is zero only if each of the seven registers is zero. EDX is left out because it
        // starts with the 0x0100 checked above.
        EXPECT_EQ(cpu->EAX | cpu->EBX | cpu->ECX | cpu->ESI | cpu->EDI | cpu->ESP | cpu->EBP, 0u);
        EXPECT_EQ(cpu->GetAddressMask(), 0xFFFFFu);
        EXPECT_EQ(cpu->offsetMask, 0xFFFFu);
        EXPECT_EQ(cpu->CR0, 0x60000010u);
        EXPECT_EQ(cpu->flagsMask, 0xFD5u);  // TF stays writable: single steps need it
        EXPECT_EQ(cpu->GetName(), std::string(model == 0 ? "CPU I8088" : "CPU I8086"));
        EXPECT_EQ(cpu->GetArchitecture(), 1);
        EXPECT_FALSE(cpu->RunsAtMaxSpeed());
        EXPECT_EQ(cpu->operatingMode, kModeReal);
        EXPECT_EQ(cpu->exceptionVector, -1);
        // A nesting of 1 means that exceptions are enabled. SuspendExceptions counts down from
        // here, and at 0 or below raising one does nothing, so a processor that started at 0 would
        // drop its faults.
        EXPECT_EQ(cpu->exceptionNesting, 1);
        EXPECT_EQ(cpu->interruptShadow, 1);
        EXPECT_TRUE(cpu->interruptCheckRequest);
        // The coprocessor image of the 8087's FINIT, written as constants.
        EXPECT_EQ(cpu->fpu.controlWord, 0x03FF);
        EXPECT_EQ(cpu->fpu.statusWord, 0);
        EXPECT_EQ(cpu->fpu.tagWord, 0xFFFF);
        EXPECT_EQ(cpu->sse.mxcsr, 0x1F80u);
        EXPECT_TRUE(cpu->HasFpu());
        cpu->Done();
    }
    // The temporary unique_ptr lives until the end of the whole statement, so the processor still
    // exists while its frequency is read.
    EXPECT_EQ(BuildLikeThePcXt(1, true)->GetFrequency(), 5000000);
}

TEST(X86CpuPowerOnTest, TheProcessorStartsInAMachine) {
    Machine machine;
    ASSERT_TRUE(machine.CreateSubsystems());
    // release() gives up the test's ownership before the machine receives the device, so nothing
    // here deletes it a second time. The raw pointer is kept for the checks below.
    X86Cpu8086* cpu = BuildLikeThePcXt(0, false).release();
    ASSERT_TRUE(machine.AddDevice(cpu, nullptr, nullptr));
    EXPECT_EQ(machine.GetCpu(0), cpu);
    EXPECT_EQ(machine.GetMainCpu(), static_cast<CpuInterface*>(cpu));
    // The memory is allocated before Start because the started processor is expected to know its
    // size: memorySize must then read 0x20000, the same 128 KB.
    ASSERT_TRUE(machine.memory->Allocate(0x20000, 0, 0));
    int32_t rate = 22050;
    ASSERT_TRUE(machine.Start(&rate));
    EXPECT_TRUE(cpu->running);
    EXPECT_EQ(cpu->memorySize, 0x20000u);
    EXPECT_EQ(cpu->EIP, 0xFFF0u);
    int64_t frequency = 0;
    machine.GetCpuFrequency(&frequency);
    EXPECT_EQ(frequency, 4770000);
    machine.Stop();
    EXPECT_FALSE(cpu->running);
    EXPECT_EQ(cpu->pageTable, nullptr);
}

// The model code is written straight into the base class, so one table covers the classes without
// needing a model of each. The 0x1FFF row repeats the values of 0x0000, which places the first
// change of state exactly at 0x2000.
TEST(X86CpuPowerOnTest, EveryClassHasItsOwnPowerOnState) {
    const struct {
        uint32_t modelCode;
        uint32_t eflags;
        uint32_t flagsMask;
        uint32_t addressMask;
        uint32_t offsetMask;
        uint32_t dx;
        uint32_t csBase;
        uint32_t cr0;
        uint32_t dr6;
        uint32_t dr7;
    } cases[] = {
        {0x0000, 0xF002, 0xFD5, 0xFFFFF, 0xFFFF, 0x0100, 0xF0000, 0x60000010, 0xFFFF0FF0, 0x400},
        {0x1FFF, 0xF002, 0xFD5, 0xFFFFF, 0xFFFF, 0x0100, 0xF0000, 0x60000010, 0xFFFF0FF0, 0x400},
        {0x2000, 0x0002, 0xFD5, 0xFFFFFF, 0xFFFFFFFF, 0x0200, 0xFF0000, 0x60000010, 0xFFFF0FF0,
         0x400},
        {0x3000, 0x0002, 0x37FD5, 0xFFFFFFFF, 0xFFFFFFFF, 0x0308, 0xFFFF0000, 0x7FFFFFE0,
         0xFFFF1FF0, 0},
        {0x4000, 0x0002, 0x77FD5, 0xFFFFFFFF, 0xFFFFFFFF, 0x0400, 0xFFFF0000, 0x60000010,
         0xFFFF1FF0, 0},
        {0x5000, 0x0002, 0x2F7FD5, 0xFFFFFFFF, 0xFFFFFFFF, 0x0500, 0xFFFF0000, 0x60000010,
         0xFFFF0FF0, 0x400},
        {0x6000, 0x0002, 0x2F7FD5, 0xFFFFFFFF, 0xFFFFFFFF, 0x0500, 0xFFFF0000, 0x60000010,
         0xFFFF0FF0, 0x400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modelCode);
        X86Cpu cpu;
        // The code has to be in place before Init, because Init derives the power-on registers,
        // masks and segment caches from it. Setting it afterwards would leave the state of another
        // class.
        cpu.modelCode = c.modelCode;
        ASSERT_TRUE(cpu.SetFrequency(1000000));
        int32_t rate = 0;
        ASSERT_TRUE(cpu.Init(&rate));
        EXPECT_EQ(cpu.EFLAGS, c.eflags);
        EXPECT_EQ(cpu.flagsMask, c.flagsMask);
        EXPECT_EQ(cpu.GetAddressMask(), c.addressMask);
        EXPECT_EQ(cpu.offsetMask, c.offsetMask);
        EXPECT_EQ(cpu.EDX, c.dx);
        // The base moves with the address width while the selector stays 0xF000, so it cannot be
        // computed as selector times 16 for the later classes. With the 24-bit mask, 0xFF0000 +
        // 0xFFF0 = 0xFFFFF0, again sixteen bytes below the top.
        EXPECT_EQ(cpu.CS.base, c.csBase);
        EXPECT_EQ(cpu.CS.selector, 0xF000);
        EXPECT_EQ(cpu.CR0, c.cr0);
        EXPECT_EQ(cpu.DR6, c.dr6);
        EXPECT_EQ(cpu.DR7, c.dr7);
        // Real-mode form of the caches, loaded in real mode without paging.
        EXPECT_EQ(cpu.CS.flags, 0x4045u);
        EXPECT_EQ(cpu.CS.segmentNumber, SegmentNumber::kCs);
        EXPECT_EQ(cpu.CS.descriptor[5], 0x9B);
        // A descriptor splits the upper half of the base: byte 4 holds bits 16 to 23 and byte 7
        // holds bits 24 to 31. The casts cut off the rest, so 0xF0000 gives 0x0F and 0x00, and
        // 0xFFFF0000 gives 0xFF twice.
        EXPECT_EQ(cpu.CS.descriptor[4], static_cast<uint8_t>(c.csBase >> 16));
        EXPECT_EQ(cpu.CS.descriptor[7], static_cast<uint8_t>(c.csBase >> 24));
        // CS is not in this loop because its flags differ: 0x4045 there against 0x4025 for the
        // five segments here.
        for (const SegmentCache* s : {&cpu.DS, &cpu.ES, &cpu.SS, &cpu.FS, &cpu.GS}) {
            EXPECT_EQ(s->flags, 0x4025u);
            EXPECT_EQ(s->highBound, 0xFFFFu);
            EXPECT_EQ(s->cacheMode, 0);
            EXPECT_EQ(s->cacheFlag, 0);
        }
        EXPECT_EQ(cpu.LDTR.flags, 0x4185u);
        EXPECT_EQ(cpu.TR.flags, 0x4285u);
        EXPECT_EQ(cpu.TR.dpl, 3);
        EXPECT_EQ(cpu.stackSize32, 0u);
    }
}

// In the byte encoding, codes 0 to 3 pick the low byte and 4 to 7 the second byte of the register
// numbered code & 3. Code 5 is thus register 1, ECX, whose low word 0x7788 yields 0x77.
TEST(X86CpuPowerOnTest, RegisterTablesFollowTheEncoding) {
    X86Cpu cpu;
    cpu.EAX = 0x11223344;
    cpu.ECX = 0x55667788;
    cpu.ESP = 0x99AABBCC;
    cpu.EDI = 0xDDEEFF00;
    EXPECT_EQ(cpu.Reg8(0), 0x44);          // AL
    EXPECT_EQ(cpu.Reg8(4), 0x33);          // AH
    EXPECT_EQ(cpu.Reg8(5), 0x77);          // CH
    EXPECT_EQ(cpu.Reg16(4), 0xBBCC);       // SP
    EXPECT_EQ(cpu.Reg32(7), 0xDDEEFF00u);  // EDI
    cpu.SetReg8(4, 0xAB);
    cpu.SetReg16(1, 0x1234);
    // A narrow write must leave the other bits alone. SetReg8(4) replaces only bits 8 to 15 of
    // 0x11223344, and SetReg16(1) keeps the upper half 0x5566 of ECX.
    EXPECT_EQ(cpu.EAX, 0x1122AB44u);
    EXPECT_EQ(cpu.ECX, 0x55661234u);
    EXPECT_EQ(cpu.AH(), 0xAB);
    EXPECT_EQ(cpu.segmentByCode[3], &cpu.DS);
    // x86 encodes six segment registers as 0 to 5, so code 6 names none. Its entry is null, and
    // code that indexes with a decoded field has to check for that before using the pointer.
    EXPECT_EQ(cpu.segmentByCode[6], nullptr);
    EXPECT_EQ(*cpu.baseSegment[5], cpu.stackSegmentInEffect);
}

using X86CpuResetTest = test::Bare8088Test;

// A reset may arrive while a slice is running. The registers go back to their power-on values, but
// the executing flag must survive, since the loop of that slice has not returned yet. The test
// clears the flag itself at the end because no slice is really running.
TEST_F(X86CpuResetTest, ResetInsideASliceLetsItEnd) {
    cpu.executing = true;
    cpu.EAX = 5;
    cpu.powerOnCycles = 9;
    cpu.Reset();
    EXPECT_TRUE(cpu.executing);
    EXPECT_EQ(cpu.EAX, 0u);
    EXPECT_EQ(cpu.EIP, 0xFFF0u);
    cpu.executing = false;
}

// Setting the mask that is already in force keeps the cached entry, key 0x400. A different mask
// changes which memory an address reaches, so entries made under the old one must go, and the key
// becomes 0xFFFFFFFF.
TEST_F(X86CpuResetTest, TheAddressMaskFlushesOnlyWhenItChanges) {
    cpu.fastAccess[3].key = 0x400;
    cpu.SetAddressMask(0xFFFFF);
    EXPECT_EQ(cpu.fastAccess[3].key, 0x400u);
    cpu.SetAddressMask(0x1FFFFF);
    EXPECT_EQ(cpu.fastAccess[3].key, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.GetAddressMask(), 0x1FFFFFu);
}

TEST_F(X86CpuResetTest, InterruptDelayAndPrivilege) {
    cpu.interruptDelay = 30;
    cpu.interruptCheckRequest = false;
    // DelayInterrupts keeps the longer of the two delays: 20 leaves the 30 in place, while 40
    // replaces it. The check request is raised even when the delay itself does not change.
    cpu.DelayInterrupts(20);
    EXPECT_EQ(cpu.interruptDelay, 30);
    EXPECT_TRUE(cpu.interruptCheckRequest);
    cpu.DelayInterrupts(40);
    EXPECT_EQ(cpu.interruptDelay, 40);

    // Only the low two bits of the level count, so 7 becomes 7 & 3 = 3.
    EXPECT_FALSE(cpu.SetCpl(7));
    EXPECT_EQ(cpu.cpl, 3);
    // Alignment checking needs three things together: CR0.AM, EFLAGS.AC and privilege level 3.
    // That is why SetCpl(3) answers true only after both bits are set, and why going back to level
    // 0 through RestoreCpl switches the check off again.
    cpu.CR0 |= Cr0::kAM;
    cpu.EFLAGS |= Flag::kAC;
    EXPECT_TRUE(cpu.SetCpl(3));
    cpu.savedCpl = 0;
    cpu.RestoreCpl();
    EXPECT_EQ(cpu.cpl, 0);
    EXPECT_FALSE(cpu.alignmentCheckActive);
}

TEST_F(X86CpuResetTest, SliceOperationsFromOutside) {
    // With no slice running there is nothing to abort, so AbortInstruction answers false.
    // EndTimeSlice still returns the linear address of the next instruction.
    EXPECT_FALSE(cpu.AbortInstruction());
    EXPECT_EQ(cpu.EndTimeSlice(), 0xFFFF0u);
    cpu.executing = true;
    cpu.sliceBudget = 100;
    cpu.sliceRemaining = 40;
    cpu.instructionStart = 0xFFF0;
    cpu.EIP = 0xFFF3;
    // Inside a slice the address comes from instructionStart, not from EIP, which has moved on to
    // 0xFFF3 during decoding. The result is 0xFFFF0 and not 0xFFFF3.
    EXPECT_EQ(cpu.GetLinearPc(), 0xFFFF0u);
    EXPECT_TRUE(cpu.AbortInstruction());
    EXPECT_EQ(cpu.EIP, 0xFFF0u);
    // The remaining cycles are pushed far below zero so that the slice ends. The budget is lowered
    // by the same amount, which keeps the cycles used intact: 100 - 40 = 60 before and after.
    EXPECT_LE(cpu.sliceRemaining, -32767);
    EXPECT_EQ(cpu.sliceBudget - cpu.sliceRemaining, 60);
    const int32_t remaining = cpu.sliceRemaining;
    cpu.EIP = 0xFFF5;
    EXPECT_TRUE(cpu.AbortInstruction());  // already aborted: nothing more
    EXPECT_EQ(cpu.EIP, 0xFFF5u);
    EXPECT_EQ(cpu.sliceRemaining, remaining);

    // Ending a slice of the largest budget keeps the cycles used without overflowing.
    cpu.instructionFault = false;
    cpu.sliceBudget = INT32_MAX;
    cpu.sliceRemaining = 100;
    EXPECT_EQ(cpu.EndTimeSlice(), 0xFFFF0u);
    EXPECT_LE(cpu.sliceRemaining, -32767);
    // Lowering only the remainder would make budget minus remainder exceed INT32_MAX, so the
    // budget must come down with it. The test subtracts in 64 bits so that such a mistake shows as
    // a wrong number instead of an overflow in the check itself.
    EXPECT_EQ(int64_t{cpu.sliceBudget} - cpu.sliceRemaining, int64_t{INT32_MAX} - 100);
    cpu.executing = false;
}

TEST(SegmentCacheTest, SettleState) {
    // The rows show the rule: a positive mode settles to 1 and its flag to 0 or 1, mode 0 clears
    // the flag, and negative values stay as they are. For example, mode 2 with flag 7 becomes 1
    // and 1.
    const struct {
        int32_t mode, flag, wantMode, wantFlag;
    } cases[] = {{2, 7, 1, 1}, {1, 5, 1, 1}, {1, 0, 1, 0}, {0, 1, 0, 0}, {-1, -1, -1, -1}};
    for (const auto& c : cases) {
        SegmentCache s;
        s.cacheMode = c.mode;
        s.cacheFlag = c.flag;
        s.SettleState();
        EXPECT_EQ(s.cacheMode, c.wantMode);
        EXPECT_EQ(s.cacheFlag, c.wantFlag);
    }
}

// The first base, 0x12400, is a multiple of 0x400, so the target keeps its own segment number. The
// second, 0x12410, lies 0x10 past that boundary, so the number becomes kNone.
TEST(SegmentCacheTest, AssignKeepsANumberOnlyForAlignedBases) {
    FastAccessCache cache;
    cache.ClearForInit();
    SegmentCache target;
    target.segmentNumber = SegmentNumber::kDs;
    SegmentCache source;
    source.base = 0x12400;
    source.selector = 0x1240;
    target.Assign(source, cache);
    EXPECT_EQ(target.segmentNumber, SegmentNumber::kDs);
    EXPECT_EQ(target.selector, 0x1240);
    // The low three bits of a cache index are the segment number, so loading DS invalidates every
    // eighth entry and no others. The rest keep the key 0 that ClearForInit gave them.
    for (uint32_t i = 0; i < FastAccessCache::kKeyedEntries; ++i) {
        EXPECT_EQ(cache[i].key, (i & 7) == SegmentNumber::kDs ? FastAccessCache::kInvalidKey : 0u);
    }
    source.base = 0x12410;
    target.Assign(source, cache);
    EXPECT_EQ(target.segmentNumber, SegmentNumber::kNone);
    EXPECT_EQ(cache[FastAccessCache::kEntries - 1].key, FastAccessCache::kInvalidKey);
    EXPECT_EQ(FastAccessCache::ReadIndex(0x0100, 3), 3u);
    EXPECT_EQ(FastAccessCache::ReadIndex(0x4100, 3), 3u);
    // The offset divided by 0x400 selects a group of eight entries, and the segment number selects
    // the entry within it: 0x0400 is group 1, so 1 * 8 + 3 = 11. Offset 0x4100 falls in group 16,
    // which wraps to 0 and shares entry 3 with 0x0100; the key must tell the two apart.
    EXPECT_EQ(FastAccessCache::ReadIndex(0x0400, 3), 11u);
}

// ---- Models and cycle tables ----

uint16_t Cost(const std::array<uint16_t, CycleTables::kEntries>& table, uint32_t id, int column) {
    // Each id owns two neighbouring entries. Column 0 is the register form and column 1 the memory
    // form, or taken and not taken for a conditional jump. Id 0x134 with column 1 reads entry
    // 0x269.
    return table[id * 2 + static_cast<uint32_t>(column)];
}

TEST(X86CycleTableTest, TheWorkedFiguresHold) {
    X86Cpu8086 i8088;
    ASSERT_TRUE(i8088.SetModel(0));
    X86Cpu8086 i8086;
    ASSERT_TRUE(i8086.SetModel(1));
    const auto& a = i8088.cycleTable;
    const auto& b = i8086.cycleTable;
    const auto& ea = i8088.eaCostTable;
    const auto& eb = i8086.eaCostTable;
    // The 8088 moves a word over its 8-bit bus in two transfers, which costs 4 clocks more each
    // time. This instruction reads and writes the word, hence 24 against 16.
    EXPECT_EQ(Cost(a, 0x01, 1), 24);  // ADD [mem], word
    EXPECT_EQ(Cost(b, 0x01, 1), 16);
    EXPECT_EQ(ea, (std::array<uint8_t, 3>{7, 7, 8}));
    EXPECT_EQ(eb, (std::array<uint8_t, 3>{6, 6, 7}));
    // ADD [BX+SI+12h], AL: 16 + displacement + two registers.
    EXPECT_EQ(Cost(a, 0x00, 1) + ea[0] + ea[2], 31);
    // The byte form has the same base cost of 16 on both models, so only the address part differs:
    // 16 + 7 + 8 = 31 against 16 + 6 + 7 = 29.
    EXPECT_EQ(Cost(b, 0x00, 1) + eb[0] + eb[2], 29);
    // ADD AX, [BX]; ADD AX, BX.
    EXPECT_EQ(Cost(a, 0x03, 1) + ea[1], 20);
    // Here the word is only read, so the base costs differ by a single 4: 13 + 7 = 20 on the 8088
    // and 9 + 6 = 15 on the 8086.
    EXPECT_EQ(Cost(b, 0x03, 1) + eb[1], 15);
    EXPECT_EQ(Cost(a, 0x03, 0), 3);
    EXPECT_EQ(Cost(b, 0x03, 0), 3);
    // JZ taken / not taken; the interrupt delivery cost of CDh.
    EXPECT_EQ(Cost(a, 0x74, 0), 16);
    EXPECT_EQ(Cost(a, 0x74, 1), 4);
    EXPECT_EQ(Cost(a, 0xCD, 0), 71);
    EXPECT_EQ(Cost(b, 0xCD, 0), 61);
    // MUL r/m8 (F6h /4), register and memory form.
    EXPECT_EQ(Cost(a, 0x134, 0), 75);
    EXPECT_EQ(Cost(b, 0x134, 0), 74);
    EXPECT_EQ(Cost(a, 0x134, 1), 82);
    EXPECT_EQ(Cost(b, 0x134, 1), 80);
    EXPECT_EQ(Cost(a, 0x0F3 /* REP */, 0), 2);
    EXPECT_EQ(Cost(a, 0xAA /* STOSB */, 0), 11);
    // x87 rows: both models, both columns.
    EXPECT_EQ(Cost(a, 0x303, 0), 13);
    EXPECT_EQ(Cost(b, 0x35E, 1), 1000);
    EXPECT_EQ(Cost(a, 0x1C0, 0), 0);  // no two-byte costs
}

// The tables are compared over the 256 one-byte opcodes, and an opcode counts once whether one
// column differs or both. Changing a shared row in just one table would raise the count above 39.
TEST(X86CycleTableTest, TheI8086DiffersInExactlyItsListedOpcodes) {
    const auto& a = I8088CycleTables().cycleTable;
    const auto& b = I8086CycleTables().cycleTable;
    std::vector<uint32_t> differing;
    for (uint32_t op = 0; op < 256; ++op) {
        if (Cost(a, op, 0) != Cost(b, op, 0) || Cost(a, op, 1) != Cost(b, op, 1)) {
            differing.push_back(op);
        }
    }
    // 39 listed entries; 87h, A1h, A3h, A9h, C7h and CEh keep one column, D6h differs in one.
    EXPECT_EQ(differing.size(), 39u);
    EXPECT_EQ(Cost(b, 0x87, 0), 4);
    EXPECT_EQ(Cost(b, 0x87, 1), 17);
    // XCHG with memory reads and writes a word, so the 8088 pays the extra 4 clocks twice: 25
    // against 17.
    EXPECT_EQ(Cost(a, 0x87, 1), 25);
    EXPECT_EQ(Cost(b, 0xD6, 0), 1);
    EXPECT_EQ(Cost(a, 0xD6, 0), 2);
    // The group rows that differ only on the 8086.
    EXPECT_EQ(Cost(a, 0x108, 1), 23);
    EXPECT_EQ(Cost(b, 0x108, 1), 17);
    EXPECT_EQ(Cost(a, 0x1A8, 1), 38);
    EXPECT_EQ(Cost(b, 0x1A8, 1), 32);
}

TEST(X86ModelTest, SetModelAndInitFallBack) {
    X86Cpu8086 cpu;
    EXPECT_EQ(cpu.modelIndex, -1);
    // A refused index must leave the current choice untouched, here the initial -1.
    EXPECT_FALSE(cpu.SetModel(2));
    EXPECT_FALSE(cpu.SetModel(-1));
    EXPECT_EQ(cpu.modelIndex, -1);
    ASSERT_TRUE(cpu.SetModel(0));
    ASSERT_TRUE(cpu.SetFrequency(4770000));
    // Writing the field directly bypasses the range check in SetModel, as a bound settings value
    // can. Init has to cope with the bad index, and it ends on model 0, the one SetModel accepted
    // last.
    cpu.modelIndex = 7;
    int32_t rate = 0;
    ASSERT_TRUE(cpu.Init(&rate));
    EXPECT_EQ(cpu.modelIndex, 0);
    EXPECT_EQ(cpu.modelCode, 0u);
    EXPECT_EQ(cpu.lastModelIndex, 0);
    EXPECT_EQ(Cost(cpu.cycleTable, 0x01, 1), 24);
    cpu.Done();

    cpu.modelIndex = 1;
    // The emptied table proves that Init loads the costs from modelIndex by itself. If it relied
    // on an earlier SetModel, the entry would read 0 here instead of 16.
    cpu.cycleTable.fill(0);
    ASSERT_TRUE(cpu.Init(&rate));
    EXPECT_EQ(cpu.modelCode, 0x100u);
    EXPECT_EQ(Cost(cpu.cycleTable, 0x01, 1), 16);
    EXPECT_EQ(cpu.lastModelIndex, 0);  // Init never writes it
    cpu.Done();
}

TEST(X86ModelTest, InitWithoutAnyModelChargesTheI8088Costs) {
    // No model was ever set: the processor must not run with an empty table, where no
    // instruction would cost anything and a slice would never end.
    X86Cpu8086 cpu;
    ASSERT_TRUE(cpu.SetFrequency(4770000));
    int32_t rate = 0;
    ASSERT_TRUE(cpu.Init(&rate));
    EXPECT_EQ(cpu.modelCode, 0u);
    EXPECT_EQ(Cost(cpu.cycleTable, 0x01, 1), 24);
    EXPECT_EQ(cpu.eaCostTable, (std::array<uint8_t, 3>{7, 7, 8}));
    // The index stays -1 although the 8088 costs are in use, so the state still shows that no
    // model was chosen.
    EXPECT_EQ(cpu.modelIndex, -1);
    EXPECT_EQ(cpu.lastModelIndex, -1);
    cpu.Done();
}

TEST(X86ModelTest, PresetsRunAtTheirFrequency) {
    std::unique_ptr<X86Cpu8086> cpu = BuildLikeThePcXt(1, false);
    // GetFrequency answers with the preset at once, while the frequency field takes it over in
    // Init. The custom frequency is not overwritten, so going back to preset 0 can still use it.
    cpu->frequencyPreset = 3;
    EXPECT_EQ(cpu->GetFrequency(), 6000000);
    int32_t rate = 0;
    ASSERT_TRUE(cpu->Init(&rate));
    EXPECT_EQ(cpu->frequency, 6000000);
    EXPECT_EQ(cpu->GetClockRate(), 6000000);
    EXPECT_EQ(cpu->customFrequency, 4770000);
    cpu->Done();

    cpu->frequencyPreset = 0;
    cpu->cycleCount = 1234;
    EXPECT_TRUE(cpu->SetFrequency(6000000));  // the current one: no counter restarts
    EXPECT_EQ(cpu->cycleCount, 1234u);
    EXPECT_EQ(cpu->customFrequency, 6000000);
    // A negative frequency is refused without touching the stored one, and a preset number outside
    // the table gives 0.
    EXPECT_FALSE(cpu->SetFrequency(-5));
    EXPECT_EQ(cpu->customFrequency, 6000000);
    EXPECT_EQ(cpu->GetPresetFrequency(9), 0);
    EXPECT_TRUE(X86Cpu8086::IsI8086Idle(cpu.get()));
}

TEST(X86ModelTest, GetNameFollowsTheModel) {
    X86Cpu8086 cpu;
    cpu.name.Assign("CPU 8086/88", -1);
    EXPECT_STREQ(cpu.GetName(), "CPU 8086/88");
    // The index is changed without SetModel, so the name must be looked up on each call. With no
    // valid model, the name assigned to the device is returned.
    cpu.modelIndex = 1;
    EXPECT_STREQ(cpu.GetName(), "CPU I8086");
    cpu.modelIndex = 0;
    EXPECT_STREQ(cpu.GetName(), "CPU I8088");
}

// ---- Settings ----

std::vector<std::string> ExpectedKeys() {
    // The list is built separately from the binding code, so a renamed or forgotten key shows up
    // as a difference. The %.2X format gives two upper-case hex digits, so 10 becomes "0A", and
    // key texts must match in case.
    std::vector<std::string> keys = {"CPUModel", "CPUFreq"};
    char text[32];
    for (int i = 0; i <= 0x12; ++i) {
        std::snprintf(text, sizeof(text), "TraceException%.2X", i);
        keys.push_back(text);
    }
    for (int i = 0; i < 4; ++i) {
        keys.push_back("TracePageFault" + std::to_string(i));
    }
    for (int i = 0; i < 6; ++i) {
        keys.push_back("TraceModeChange" + std::to_string(i));
    }
    for (int i = 0; i <= 0x13; ++i) {
        std::snprintf(text, sizeof(text), "TraceInstruction%.2X", i);
        keys.push_back(text);
        std::snprintf(text, sizeof(text), "BreakInstruction%.2X", i);
        keys.push_back(text);
    }
    return keys;
}

TEST(X86SettingsTest, TheSettingsFileHoldsExactlyTheProcessorKeys) {
    X86Cpu8086 cpu;
    common::SettingsNode node;
    EXPECT_TRUE(cpu.BindSettings(&node, false));
    std::set<std::string> bound;
    for (const auto& [key, value] : node.Values()) {
        bound.insert(key.CStr());
        const bool isModel =
            key.CStr() == std::string("CPUModel") || key.CStr() == std::string("CPUFreq");
        EXPECT_EQ(value->Type(), isModel ? common::ValueType::S32 : common::ValueType::Bool)
            << key.CStr();
    }
    const std::vector<std::string> expected = ExpectedKeys();
    EXPECT_EQ(bound, std::set<std::string>(expected.begin(), expected.end()));
    // The set comparison ignores order and duplicates, so the count is checked on its own: 2
    // choices, 19 exceptions (0 to 0x12), 4 page-fault switches, 6 mode changes and 20 * 2
    // instruction switches make 71.
    EXPECT_EQ(bound.size(), 2u + 19 + 4 + 6 + 40);
    EXPECT_EQ(bound.count("TraceException0A"), 1u);
    EXPECT_EQ(bound.count("TraceException0a"), 0u);

    common::SettingsNode stateNode;
    EXPECT_TRUE(cpu.BindSettings(&stateNode, true));
    EXPECT_TRUE(stateNode.Values().empty());
}

TEST(X86SettingsTest, SwitchesAndChoicesRoundTripThroughTheFile) {
    X86Cpu8086 written;
    written.modelIndex = 0;
    written.frequencyPreset = 4;
    written.traceException[0x0D] = 1;
    written.tracePageFault[2] = 1;
    written.breakInstruction[0x13] = 1;
    common::SettingsNode out;
    written.BindSettings(&out, false);
    common::MemoryStream stream;
    stream.Create(0, 1024);
    ASSERT_TRUE(out.Write(stream));

    X86Cpu8086 read;
    // Starting from the other model shows that the 0 checked below came from the stream. The
    // fields are bound before Read, which then stores the values directly into them.
    read.modelIndex = 1;
    common::SettingsNode in;
    read.BindSettings(&in, false);
    // Writing left the position at the end of the stream, so it must be rewound or Read would find
    // no data.
    stream.Seek(0);
    ASSERT_TRUE(in.Read(stream));
    EXPECT_EQ(read.modelIndex, 0);
    EXPECT_EQ(read.frequencyPreset, 4);
    EXPECT_EQ(read.traceException[0x0D], 1);
    // The neighbour must stay clear; a key bound to the wrong index would set it.
    EXPECT_EQ(read.traceException[0x0C], 0);
    EXPECT_EQ(read.tracePageFault[2], 1);
    EXPECT_EQ(read.breakInstruction[0x13], 1);
    EXPECT_EQ(read.traceInstruction[0x13], 0);
}

TEST(X86SettingsTest, CheckSettingsRepairsOutOfRangeChoices) {
    const struct {
        int32_t model, preset, wantModel, wantPreset;
        bool valid;
    } cases[] = {
        {7, 6, 1, 0, false},
        {-1, 5, 1, 5, false},
        {0, -1, 0, 0, false},
        {1, 3, 1, 3, true},
    };
    // A bad model becomes 1 and a bad preset becomes 0, each without disturbing the other: model
    // -1 with preset 5 keeps its 5. The result is false as soon as either one had to be repaired.
    for (const auto& c : cases) {
        X86Cpu8086 cpu;
        cpu.modelIndex = c.model;
        cpu.frequencyPreset = c.preset;
        EXPECT_EQ(cpu.CheckSettings(false), c.valid);
        EXPECT_EQ(cpu.modelIndex, c.wantModel);
        EXPECT_EQ(cpu.frequencyPreset, c.wantPreset);
    }
}

// ---- The 286-and-later family ----

// Two models: a 286 at 12 MHz and a P5 without a frequency of its own.
class TwoModelCpu : public X86CpuAt {
public:
    bool QueryModel(int32_t index, ModelInfo* info) override {
        // Counting the calls lets the test see whether an answer was reused.
        ++queries;
        if (index == 0) {
            *info = {12000000, "80286", "CPU 80286"};
            return true;
        }
        if (index == 1) {
            *info = {0, "Pentium", ""};
            return true;
        }
        return false;
    }
    int queries = 0;
};

TEST(X86CpuAtTest, ModelsAnswerFrequencyAndName) {
    TwoModelCpu cpu;
    cpu.name.Assign("CPU AT", -1);
    EXPECT_EQ(cpu.GetFrequency(), 12000000);
    EXPECT_STREQ(cpu.GetName(), "CPU 80286");
    EXPECT_EQ(cpu.queries, 1);  // the answer is kept for the same index
    cpu.modelIndex = 1;
    // A model may leave its frequency at 0 or its name empty. The family's default frequency and
    // the name assigned to the device then take their place.
    EXPECT_EQ(cpu.GetFrequency(), X86CpuAt::kDefaultFrequency);
    EXPECT_STREQ(cpu.GetName(), "CPU AT");
    int32_t rate = 0;
    cpu.modelIndex = 0;
    ASSERT_TRUE(cpu.Init(&rate));
    EXPECT_EQ(cpu.frequency, 12000000);
    cpu.Done();
}

TEST(X86CpuAtTest, SettingsAndTheirRepair) {
    TwoModelCpu cpu;
    // QueryModel refuses index 5, so the repair falls back to 0. The maximum-speed switch is
    // cleared as well, since it holds only for a processor whose model code is kMaxSpeedModel.
    cpu.modelIndex = 5;
    cpu.maxCpuSpeed = true;
    EXPECT_FALSE(cpu.CheckSettings(false));
    EXPECT_EQ(cpu.modelIndex, 0);
    EXPECT_FALSE(cpu.maxCpuSpeed);
    EXPECT_FALSE(cpu.RunsAtMaxSpeed());

    common::SettingsNode stateNode;
    cpu.BindSettings(&stateNode, true);
    EXPECT_EQ(stateNode.Values().size(), 1u);  // CPUModel only
    // With this model code the second setting is bound too, and the same switch now passes the
    // check unchanged.
    cpu.modelCode = X86CpuAt::kMaxSpeedModel;
    common::SettingsNode p5Node;
    cpu.BindSettings(&p5Node, true);
    EXPECT_EQ(p5Node.Values().size(), 2u);
    cpu.maxCpuSpeed = true;
    EXPECT_TRUE(cpu.CheckSettings(false));
    EXPECT_TRUE(cpu.RunsAtMaxSpeed());
    EXPECT_EQ(cpu.GetTimerClockRate(), cpu.GetClockRate());
}

}  // namespace
}  // namespace emu
