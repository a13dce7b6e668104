// SPDX-License-Identifier: GPL-2.0-or-later
// Segment faults of the accessors: rights, bounds and alignment, each with its vector, error
// code, trace line and the instruction rewound, also where a fast-access entry serves the page.
#include <gtest/gtest.h>

#include <functional>

#include "emu/cpu/memory_test_support.h"

namespace emu::test {
namespace {

using SegmentFaults = ProcessorMemoryTest;

// Checks that a segment access which breaks a rule is refused with the right vector, error code
// and trace line, and that the instruction is rewound. The table test runs each row on one shared
// processor: enter the mode, apply the row's setup, begin an instruction, make the access, then
// inspect the queued fault. A code of -1 stands for a fault without an error code, as in real
// mode. Later tests cover side effects on memory and devices, offset wraparound, faults outside an
// instruction, and the fast-access cache, whose hits skip the segment check.
struct FaultCase {
    const char* name;
    bool protectedMode;
    std::function<void(X86CpuBase&)> setup;
    std::function<bool(X86CpuBase&)> access;
    int32_t vector;
    int32_t code;
    const char* line;
};

TEST_F(SegmentFaults, EachCheckRaisesItsFaultAndRewindsTheInstruction) {
    const auto readOnly = [](X86CpuBase& c) { c.DS.flags &= ~SegmentFlag::kWritable; };
    // Valid offsets become 1000h to FFFFh, so the read at offset 0 lies below the segment although
    // it is far under the high bound.
    const auto expandDown = [](X86CpuBase& c) {
        c.DS.lowBound = 0x1000;
        c.DS.highBound = 0xFFFF;
    };
    // The x86 checks alignment only when CR0.AM and EFLAGS.AC are both set and the CPL is 3, so
    // all three are needed here.
    const auto alignment = [](X86CpuBase& c) {
        c.CR0 |= Cr0::kAM;
        c.EFLAGS |= Flag::kAC;
        c.SetCpl(3);
    };
    const std::vector<FaultCase> cases = {
        {"word past the limit, real mode", false, nullptr,
         [](X86CpuBase& c) {
             uint16_t v;
             return c.ReadWord(&c.DS, 0xFFFF, &v);
         },
         13, -1, "#GP(0) at [F000:100] (General Protection Fault)"},
        {"word past the limit through SS", true, nullptr,
         [](X86CpuBase& c) {
             // The bound is narrowed first because the flat segment reaches further. A word at
             // FFFFh then needs a byte at 10000h, one past the limit.
             c.SS.highBound = 0xFFFF;
             uint16_t v;
             return c.ReadWord(&c.SS, 0xFFFF, &v);
         },
         12, 0, "#SS(0h) at [F000:100] (Stack Fault)"},
        {"write past the limit through SS", true, nullptr,
         [](X86CpuBase& c) {
             c.SS.highBound = 0xFFFF;
             return c.WriteDword(&c.SS, 0xFFFE, 0);
         },
         12, 0, "#SS(0h) at [F000:100] (Stack Fault)"},
        {"write to a read-only segment", true, readOnly,
         [](X86CpuBase& c) { return c.WriteWord(&c.DS, 0, 0); }, 13, 0,
         "#GP(0) at [F000:100] (General Protection Fault)"},
        {"read-only stack segment", true, nullptr,
         [](X86CpuBase& c) {
             // Only bounds violations through SS give vector 12; a rights violation on the same
             // segment gives vector 13.
             c.SS.flags &= ~SegmentFlag::kWritable;
             return c.WriteWord(&c.SS, 0, 0);
         },
         13, 0, "#GP(0) at [F000:100] (General Protection Fault)"},
        {"read-modify-write of a read-only segment", true, readOnly,
         [](X86CpuBase& c) {
             uint8_t v;
             // The write right is already tested at the read, so an instruction fails before it
             // computes or commits anything.
             return c.ReadForModifyByte(&c.DS, 0, &v);
         },
         13, 0, "#GP(0) at [F000:100] (General Protection Fault)"},
        {"execute-only code segment read", true, nullptr,
         [](X86CpuBase& c) {
             // Code and present without a readable bit make the segment execute-only, so a data
             // read through it is refused.
             c.DS.flags = SegmentFlag::kCode | SegmentFlag::kPresent;
             c.DS.highBound = 0;
             uint8_t v;
             return c.ReadByte(&c.DS, 5, &v);
         },
         13, 0, "#GP(0) at [F000:100] (General Protection Fault)"},
        {"below an expand-down segment", true, expandDown,
         [](X86CpuBase& c) {
             uint16_t v;
             return c.ReadWord(&c.DS, 0, &v);
         },
         13, 0, "#GP(0) at [F000:100] (General Protection Fault)"},
        {"misaligned dword with alignment checking", true, alignment,
         [](X86CpuBase& c) {
             uint32_t v;
             return c.ReadDword(&c.DS, 2, &v);
         },
         17, 0, "#AC at [F000:100] (Alignment Check Fault)"},
        {"misaligned word write with alignment checking", true, alignment,
         [](X86CpuBase& c) { return c.WriteWord(&c.DS, 1, 0); }, 17, 0,
         "#AC at [F000:100] (Alignment Check Fault)"},
        {"fetch of a word at the code limit", true, nullptr,
         [](X86CpuBase& c) {
             // The first byte at 1FFh is inside the limit and the second at 200h is not. EIP must
             // return to the instruction's start at 100h, not to 1FFh where the fetch began.
             c.CS.highBound = 0x1FF;
             c.EIP = 0x1FF;
             uint16_t v;
             return c.FetchWord(&v);
         },
         13, 0, "#GP(0) at [F000:100] (General Protection Fault)"},
    };
    for (const FaultCase& t : cases) {
        SCOPED_TRACE(t.name);
        if (t.protectedMode) {
            EnterFlatProtected(0);
            // Number 0 keeps a segment out of the fast-access cache. The setups edit flags and
            // bounds directly, without invalidating entries, so a kept entry could otherwise let
            // an access skip the changed check.
            cpu.DS.segmentNumber = 0;
            cpu.SS.segmentNumber = 0;
        } else {
            UseModel(0x2000);
        }
        if (t.setup) {
            t.setup(cpu);
        }
        cpu.traceException.fill(1);
        // Discards lines already collected, so that the line compared below comes from this
        // access.
        TakeLines();
        BeginInstruction(0x100);
        // Moves EIP off the instruction's start; otherwise the check for 100h would pass without
        // any rewinding.
        cpu.EIP = 0x104;
        if (t.access(cpu)) {
            ADD_FAILURE() << "the access succeeded";
            continue;
        }
        EXPECT_EQ(Pending(), std::make_pair(t.vector, t.code));
        EXPECT_EQ(cpu.EIP, 0x100u);
        EXPECT_TRUE(cpu.instructionFault);
        EXPECT_EQ(FaultLine(), t.line);
        cpu.ResetPendingExceptions();
        cpu.executing = false;
    }
}

TEST_F(SegmentFaults, TheAccessThatFaultsLeavesMemoryAlone) {
    EnterFlatProtected(0);
    RecordingDevice device;
    InstallDevice(device, 0x8000);
    cpu.DS.flags &= ~SegmentFlag::kWritable;
    uint16_t v = 0;
    EXPECT_FALSE(cpu.ReadForModifyWord(&cpu.DS, 0x8000, &v));
    EXPECT_TRUE(device.calls.empty());
    cpu.DS.flags |= SegmentFlag::kWritable;
    // The dword covers 7FFEh to 8001h, one byte past the bound. The whole operand is checked
    // before any byte moves, so neither the RAM below 8000h nor the device above it sees a write.
    cpu.DS.highBound = 0x8000;
    EXPECT_FALSE(cpu.WriteDword(&cpu.DS, 0x7FFE, 0x11223344));
    EXPECT_EQ(PeekWord(0x7FFE), 0);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(SegmentFaults, AnOffsetRunningPastFourGigabytesAlwaysFails) {
    EnterFlatProtected(0);
    uint16_t v = 0;
    // The second byte's offset wraps from FFFFFFFFh to 0, which would look valid in a flat segment
    // if only the wrapped end were compared with the limit.
    EXPECT_FALSE(cpu.ReadWord(&cpu.DS, 0xFFFFFFFFu, &v));
    EXPECT_EQ(Pending().first, 13);
}

TEST_F(SegmentFaults, OutsideAnInstructionTheFaultIsQueuedWithoutRewinding) {
    UseModel(0x2000);
    cpu.executing = false;
    cpu.EIP = 0x1234;
    uint16_t v = 0;
    EXPECT_FALSE(cpu.ReadWord(&cpu.DS, 0xFFFF, &v));
    EXPECT_EQ(Pending().first, 13);
    // With no instruction executing there is no start to return to, so EIP stays as it was and
    // only the pending fault records the failure.
    EXPECT_EQ(cpu.EIP, 0x1234u);
    EXPECT_FALSE(cpu.instructionFault);
}

TEST_F(SegmentFaults, TenByteAndSixByteOperandsHaveNoAlignmentCheck) {
    EnterFlatProtected(0);
    cpu.CR0 |= Cr0::kAM;
    cpu.EFLAGS |= Flag::kAC;
    cpu.SetCpl(3);
    // Without this guard the accesses below could succeed merely because alignment checking was
    // off.
    ASSERT_TRUE(cpu.alignmentCheckActive);
    uint8_t ten[10] = {};
    EXPECT_TRUE(cpu.ReadTword(&cpu.DS, 2, ten));
    uint8_t six[8] = {};
    EXPECT_TRUE(cpu.ReadFword(&cpu.DS, 1, six));
    // Bytes 11h to 66h land at offsets 3 to 8, so the dword at 3 reads 44332211h and the word at 7
    // reads 6655h.
    EXPECT_TRUE(cpu.WriteFword(&cpu.DS, 3, 0x665544332211ull));
    EXPECT_EQ(PeekDword(3), 0x44332211u);
    EXPECT_EQ(PeekWord(7), 0x6655);
    EXPECT_EQ(Pending().first, -1);
}

// A fast-access hit makes no segment check, so an entry is kept only for a page that lies wholly
// inside the segment and only while alignment checking is off: after an access to the same page,
// an access beyond a limit that is not a multiple of 1 KB, below an expand-down segment's bound
// or misaligned still faults.
TEST_F(SegmentFaults, FastAccessHitsKeepTheLimitAndAlignmentChecks) {
    struct AccessCase {
        const char* name;
        std::function<bool(X86CpuBase&, uint32_t)> access;
    };
    const std::vector<AccessCase> cases = {
        {"word read",
         [](X86CpuBase& c, uint32_t off) {
             uint16_t v;
             return c.ReadWord(&c.DS, off, &v);
         }},
        {"doubleword write",
         [](X86CpuBase& c, uint32_t off) { return c.WriteDword(&c.DS, off, 1); }},
        {"word read-for-modify",
         [](X86CpuBase& c, uint32_t off) {
             uint16_t v;
             return c.ReadForModifyWord(&c.DS, off, &v);
         }},
    };
    for (const AccessCase& t : cases) {
        SCOPED_TRACE(t.name);
        EnterFlatProtected(0);
        // The limit ends inside the first 1 KB page: offsets 100h and 300h share that page, but
        // only the first is valid. An entry kept after the first access would wrongly serve the
        // second.
        SetSegment(cpu.DS, 0x20000, 0x1FF, 0x4027);
        ASSERT_TRUE(t.access(cpu, 0x100));
        EXPECT_FALSE(t.access(cpu, 0x300));
        EXPECT_EQ(Pending(), std::make_pair(13, 0));
        cpu.ResetPendingExceptions();

        // With a full-range segment, alignment is the only reason left to refuse offset 1001h
        // after 1000h has succeeded in the same page.
        SetSegment(cpu.DS, 0, 0xFFFFFFFFu, 0x4027);
        cpu.CR0 |= Cr0::kAM;
        cpu.EFLAGS |= Flag::kAC;
        cpu.SetCpl(3);
        ASSERT_TRUE(t.access(cpu, 0x1000));
        EXPECT_FALSE(t.access(cpu, 0x1001));
        EXPECT_EQ(Pending(), std::make_pair(17, 0));
        cpu.ResetPendingExceptions();
    }
    // A word at 3FFh of a page never meets an entry either.
    uint16_t w = 0;
    // Relies on the alignment checking and flat DS left by the loop's last pass. The word would
    // cross into the page at 1400h, yet it is refused for its odd offset.
    EXPECT_FALSE(cpu.ReadWord(&cpu.DS, 0x13FF, &w));
    EXPECT_EQ(Pending().first, 17);

    // An expand-down stack whose valid offsets start inside a page.
    EnterFlatProtected(0);
    cpu.SS.lowBound = 0x1100;
    cpu.SS.highBound = 0xFFFF;
    // The bounds were changed by hand, so entries made under the old ones must be dropped
    // explicitly.
    cpu.fastAccess.InvalidateSegment(cpu.SS.segmentNumber);
    ASSERT_TRUE(cpu.WriteWord(&cpu.SS, 0x1200, 1));
    // Offsets 10F0h and 1200h share the page at 1000h, but the lower one is under the bound of
    // 1100h.
    EXPECT_FALSE(cpu.WriteWord(&cpu.SS, 0x10F0, 2));
    EXPECT_EQ(Pending(), std::make_pair(12, 0));
    EXPECT_EQ(PeekWord(0x10F0), 0);
}

TEST_F(SegmentFaults, FastAccessEntriesAreKeptPerSegmentAndOffsetPage) {
    EnterFlatProtected(0);
    SetSegment(cpu.DS, 0x40000, 0xFFFF, 0x4027);
    uint8_t b = 0;
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0x0100, &b));
    EXPECT_EQ(cpu.fastAccess[3].key, 0u);
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0x4100, &b));
    // Offset 4000h is page 16, which shares slot 3 with page 0; the key tells the two apart, and
    // the newer page replaces the older.
    EXPECT_EQ(cpu.fastAccess[3].key, 0x4000u);
    // The segment's RAM window, grown over these pages, would serve the next accesses first.
    cpu.fastAccess.CloseWindows();
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0x0400, &b));
    // Neighbouring pages lie eight slots apart, one slot per segment number: page 1 of segment 3
    // is 8 + 3 = 11.
    EXPECT_EQ(cpu.fastAccess[11].key, 0x400u);
    cpu.fastAccess.CloseWindows();
    ASSERT_TRUE(cpu.WriteDword(&cpu.DS, 0x0800, 1));
    // Dword writes use a separate group starting at slot 128; page 2 adds 16 and the segment
    // number 3.
    EXPECT_EQ(cpu.fastAccess[128 + 16 + 3].key, 0x800u);
    // A base off the 1 KB grid takes no part.
    SetSegment(cpu.ES, 0x40010, 0xFFFF, 0x4027);
    EXPECT_EQ(cpu.ES.segmentNumber, 0);
    ASSERT_TRUE(cpu.ReadByte(&cpu.ES, 0x0100, &b));
    // Visits the slots of one segment number across the groups. A key of 0 is what an entry for
    // offset 100h would hold.
    for (uint32_t i = 4; i < FastAccessCache::kKeyedEntries; i += 8) {
        EXPECT_NE(cpu.fastAccess[i].key, 0u) << i;
    }
}

}  // namespace
}  // namespace emu::test
