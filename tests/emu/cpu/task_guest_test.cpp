// SPDX-License-Identifier: GPL-2.0-or-later
// A guest program (tests/emu/cpu/guest/task_switching.asm) on the 386 model with paging on: a
// 32-bit, a 16-bit (286 TSS) and a virtual-8086 task, entered by a JMP to a TSS, a CALL through
// a task gate and an INT through an IDT task gate, and left by IRET with NT. Every task writes
// what it saw (its registers from its TSS, back links, busy bits, NT, CR0.TS, CR3, FS and GS)
// into RAM. The switch into the virtual-8086 task completes with a null LDTR and a #TS pending;
// a snapshot taken there restores into a fresh processor that runs on identically.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

// Linear addresses in the program.
constexpr uint32_t kIntoVirtual86Task = 0x12900;  // the 16-bit task's INT 40h
constexpr uint32_t kVirtual86Entry = 0x13000;     // 1000:3000
constexpr uint32_t kDone = 0x13800;               // the first task's closing loop
constexpr uint16_t kVirtual86Tss = 0x40;

std::vector<uint32_t> Registers(const X86CpuBase& c) {
    return {c.EIP,         c.EFLAGS,        c.EAX,         c.EBX,
            c.ECX,         c.EDX,           c.ESI,         c.EDI,
            c.ESP,         c.EBP,           c.CS.selector, c.SS.selector,
            c.DS.selector, c.ES.selector,   c.FS.selector, c.GS.selector,
            c.TR.selector, c.LDTR.selector, c.CS.base,     c.SS.base,
            c.CR0,         c.CR3,           c.cpl,         static_cast<uint32_t>(c.operatingMode)};
}

// What the tasks wrote; tsReturn is the return address in the frame of the #TS taken in TV.
void ExpectResults(const AtRig& rig, uint32_t tsReturn) {
    EXPECT_EQ(rig.PeekDword(0x5F0), 0u) << "fault, code or EIP " << std::hex << rig.PeekDword(0x5F4)
                                        << ", next " << rig.PeekDword(0x5F8);
    const struct {
        const char* name;
        uint32_t address;
        uint8_t size;
        uint32_t value;
    } cases[] = {
        // T0 JMPs to T32's TSS; each 386 TSS brings its page directory.
        {"T0: linear 4A000h through its page directory", 0x5C0, 4, 0x1111},
        {"JMP into T32: EAX from its TSS", 0x500, 4, 0x32323232},
        {"JMP into T32: TR", 0x504, 4, 0x30},
        {"JMP into T32: EFLAGS from its TSS, NT clear", 0x508, 4, 0x0002},
        {"JMP into T32: its back link not written", 0x50C, 4, 0x5A5A},
        {"JMP into T32: T0's TSS available", 0x510, 4, 0x89},
        {"JMP into T32: T32's TSS busy", 0x514, 4, 0x8B},
        {"JMP into T32: CR0 with PG, TS and PE", 0x518, 4, 0x80000009},
        {"JMP into T32: linear 4A000h through its page directory", 0x51C, 4, 0x2222},
        // T32 CALLs T16 through a task gate.
        {"CALL into T16: AX from its 286 TSS", 0x550, 2, 0x1616},
        {"CALL into T16: SI from its 286 TSS", 0x552, 2, 0x5151},
        {"CALL into T16: back link to T32", 0x554, 2, 0x30},
        {"CALL into T16: FLAGS with NT set", 0x556, 2, 0x4002},
        {"CALL into T16: FS null", 0x558, 2, 0},
        {"CALL into T16: GS null", 0x55A, 2, 0},
        {"CALL into T16: T32's TSS still busy", 0x55C, 1, 0x8B},
        {"CALL into T16: T16's TSS busy", 0x55D, 1, 0x83},
        {"CALL into T16: ESP from SP, upper half all ones", 0x560, 4, 0xFFFF7000},
        {"CALL into T16: CR3 as T32 left it", 0x564, 2, 0x2222},
        // T16's INT 40h through a task gate enters TV, whose LDT does not load: #TS(TV).
        {"#TS in TV: error code", 0x580, 4, kVirtual86Tss},
        {"#TS in TV: the return address", 0x584, 4, tsReturn},
        {"#TS in TV: CS of the V86 code", 0x588, 4, 0x1000},
        {"#TS in TV: EFLAGS with VM, NT and IOPL 3", 0x58C, 4, 0x27002},
        {"#TS in TV: LDTR null", 0x590, 4, 0},
        {"#TS in TV: TR", 0x594, 4, kVirtual86Tss},
        {"#TS in TV: CR3 from TV's TSS", 0x598, 4, 0x30000},
        {"#TS in TV: DS null in the handler", 0x59C, 4, 0},
        {"TV: its first instruction ran once", 0x5A0, 2, 1},
        {"TV: AX from its TSS", 0x5A2, 2, 0x8686},
        {"TV: FLAGS with NT and IOPL 3", 0x5A4, 2, 0x7002},
        {"TV: linear 4A000h through its page directory", 0x5A6, 2, 0x1111},
        {"TV's INT 21h: EAX", 0x5B0, 4, 0x5A5A},
        {"TV's INT 21h: EFLAGS image", 0x5B4, 4, 0x27002},
        {"TV's INT 21h: the handler's EFLAGS", 0x5B8, 4, 0x3002},
        // The handler's IRET with NT returns to T16.
        {"IRET into T16: BX from its 286 TSS", 0x566, 2, 0x1BB1},
        {"IRET into T16: FLAGS, NT still set", 0x568, 2, 0x4002},
        {"IRET into T16: CR3 as TV left it", 0x56A, 2, 0x1111},
        {"IRET into T16: TV's TSS available", 0x56C, 1, 0x89},
        {"IRET into T16: T16's TSS still busy", 0x56D, 1, 0x83},
        {"IRET into T16: TV's back link to T16", 0x56E, 2, 0x38},
        {"IRET into T16: TV's saved EFLAGS, NT clear", 0x570, 4, 0x3002},
        // T16's IRET with NT returns to T32.
        {"IRET into T32: EBX from its TSS", 0x520, 4, 0xB0B0B0B0},
        {"IRET into T32: EFLAGS as saved by the CALL", 0x524, 4, 0x0046},
        {"IRET into T32: T16's TSS available", 0x528, 4, 0x81},
        {"IRET into T32: T32's TSS busy", 0x52C, 4, 0x8B},
        {"IRET into T32: CR0.TS set again", 0x530, 4, 8},
        {"IRET into T32: T16's back link kept", 0x534, 4, 0x30},
        {"IRET into T32: T16's saved FLAGS, NT clear", 0x538, 4, 0x0002},
        {"IRET into T32: CR3 from its TSS", 0x53C, 4, 0x32000},
        {"IRET into T32: linear 4A000h through its page directory", 0x540, 4, 0x2222},
        // T32 JMPs back to T0.
        {"JMP into T0: EAX from its TSS", 0x5D0, 4, 0xA0A0A0A0},
        {"JMP into T0: TR", 0x5D4, 4, 0x28},
        {"JMP into T0: EFLAGS as saved by its JMP", 0x5D8, 4, 0x0046},
        {"JMP into T0: T32's TSS available", 0x5DC, 4, 0x89},
        {"JMP into T0: T0's TSS busy", 0x5E0, 4, 0x8B},
        {"JMP into T0: linear 4A000h through its page directory", 0x5C4, 4, 0x1111},
    };
    for (const auto& c : cases) {
        const uint32_t value = c.size == 4   ? rig.PeekDword(c.address)
                               : c.size == 2 ? rig.PeekWord(c.address)
                                             : rig.map.RamBase()[c.address];
        EXPECT_EQ(value, c.value) << c.name << std::hex << " at " << c.address;
    }
}

class TaskGuestTest : public AtBench {};

TEST_F(TaskGuestTest, TasksSwitchedByJmpCallIntAndIret) {
    ASSERT_NO_FATAL_FAILURE(LoadGuestProgram("task_switching", 0x3700));
    ASSERT_TRUE(RunTo(kDone, kModeProtected)) << std::hex << LinearPc();
    // The #TS is taken at TV's first instruction.
    ExpectResults(*this, 0x3000);
    EXPECT_EQ(cpu.TR.selector, 0x28);
    EXPECT_EQ(cpu.CR3, 0x30000u);
    EXPECT_EQ(cpu.cpl, 0);
}

// The INT 40h that enters the virtual-8086 task runs through its handler alone, so that the
// #TS of the failed LDT load is still pending in the new task; the snapshot taken there carries
// it, and the processor it restores into runs on exactly as the original does. Both deliver the
// #TS as the execute loop takes an exception found pending when a slice starts: before that
// slice's first instruction, so the #TS frame returns to TV's first instruction, as without the
// snapshot.
TEST_F(TaskGuestTest, SnapshotWithTsPendingInVirtual86TaskRunsOnIdentically) {
    ASSERT_NO_FATAL_FAILURE(LoadGuestProgram("task_switching", 0x3700));
    ASSERT_TRUE(RunTo(kIntoVirtual86Task, kModeProtected));
    ASSERT_EQ(cpu.cpl, 3);
    ASSERT_TRUE(RunCode());
    ASSERT_EQ(Pending(), (Fault{Vector::kTS, kVirtual86Tss}));
    ASSERT_EQ(cpu.operatingMode, kModeVirtual86);
    ASSERT_EQ(LinearPc(), kVirtual86Entry);
    EXPECT_EQ(cpu.cpl, 3);
    EXPECT_EQ(cpu.TR.selector, kVirtual86Tss);
    EXPECT_EQ(cpu.LDTR.selector, 0);
    EXPECT_EQ(cpu.CR3, 0x30000u);
    EXPECT_EQ(cpu.EFLAGS & 0x37FFF, 0x27002u);
    EXPECT_EQ(PeekWord(0x5A0), 0) << "the V86 code ran before the snapshot";

    const std::vector<uint8_t> saved = SaveCpu();
    AtRig restored;
    ASSERT_TRUE(CopyInto(restored, saved));
    EXPECT_EQ(restored.Pending(), (Fault{Vector::kTS, kVirtual86Tss}));
    EXPECT_EQ(restored.cpu.operatingMode, kModeVirtual86);
    EXPECT_EQ(restored.SaveCpu(), saved);

    ASSERT_TRUE(RunTo(kDone, kModeProtected)) << std::hex << LinearPc();
    ASSERT_TRUE(restored.RunTo(kDone, kModeProtected)) << std::hex << restored.LinearPc();
    EXPECT_EQ(Registers(restored.cpu), Registers(cpu));
    EXPECT_EQ(0, std::memcmp(restored.map.RamBase(), map.RamBase(), kRamSize));
    ExpectResults(restored, 0x3000);
}

}  // namespace
}  // namespace emu::test
