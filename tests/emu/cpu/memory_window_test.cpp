// SPDX-License-Identifier: GPL-2.0-or-later
// The RAM window of a segment: once accesses have grown it, every access family it serves
// reaches the same bytes as the checked path, and it never reaches past a page that is not plain
// RAM, past the segment's limit, across the 8086 offset wrap or the A20 fold, nor outlives a page
// change or a segment load. Protected mode with paging off has windows too, which alignment
// checking closes (a window hit skips #AC).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "emu/cpu/memory_test_support.h"

namespace emu::test {
namespace {

class RamWindow : public ProcessorMemoryTest {
protected:
    const SegmentWindow& WindowOf(const SegmentCache& s) {
        return cpu.fastAccess.windows[s.segmentNumber];
    }
    // Reads a byte at each offset, which grows the window over those pages.
    void Touch(SegmentCache& s, std::initializer_list<uint32_t> offsets) {
        for (uint32_t off : offsets) {
            uint8_t b = 0;
            ASSERT_TRUE(cpu.ReadByte(&s, off, &b)) << off;
        }
    }
    // Runs every access case at DS = 2000h after prepare and checks the physical bytes at
    // 20000h + offset.
    void ExpectCasesReachTheSegmentsBytes(const std::function<void()>& prepare);
};

// One access at a segment offset and the physical bytes it must leave or find.
struct AccessCase {
    const char* name;
    uint32_t offset;
    // Writes value (width bytes), or reads and compares with the bytes poked beforehand.
    bool write;
    uint32_t width;
    bool modify;
};

bool Access(X86CpuBase& c, SegmentCache* s, const AccessCase& t, uint32_t value, uint32_t* out) {
    switch (t.width) {
        case 1: {
            uint8_t v = 0;
            if (t.modify) {
                return c.ReadForModifyByte(s, t.offset, &v) &&
                       c.CommitByte(s, t.offset, static_cast<uint8_t>(value)) && (*out = v, true);
            }
            if (t.write) {
                return c.StoreByte(s, t.offset, static_cast<uint8_t>(value));
            }
            return c.ReadByte(s, t.offset, &v) && (*out = v, true);
        }
        case 2: {
            uint16_t v = 0;
            if (t.modify) {
                return c.ReadForModifyWord(s, t.offset, &v) &&
                       c.CommitWord(s, t.offset, static_cast<uint16_t>(value)) && (*out = v, true);
            }
            if (t.write) {
                return c.WriteWord(s, t.offset, static_cast<uint16_t>(value));
            }
            return c.ReadWord(s, t.offset, &v) && (*out = v, true);
        }
        default: {
            uint32_t v = 0;
            if (t.modify) {
                return c.ReadForModifyDword(s, t.offset, &v) && c.CommitDword(s, t.offset, value) &&
                       (*out = v, true);
            }
            if (t.write) {
                return c.WriteDword(s, t.offset, value);
            }
            return c.ReadDword(s, t.offset, &v) && (*out = v, true);
        }
    }
}

const std::vector<AccessCase>& AccessCases() {
    static const std::vector<AccessCase> cases = {
        {"byte read", 0x0010, false, 1, false},
        {"word read across a page end", 0x03FF, false, 2, false},
        {"dword read across a page end", 0x7FFE, false, 4, false},
        {"byte write", 0x4321, true, 1, false},
        {"word write across a page end", 0x0BFF, true, 2, false},
        {"dword write", 0xFFFC, true, 4, false},
        {"byte read-modify-write", 0x8000, false, 1, true},
        {"word read-modify-write across a page end", 0xF3FF, false, 2, true},
        {"dword read-modify-write", 0x1234, false, 4, true},
    };
    return cases;
}

// Runs every case at DS = 2000h and checks the physical bytes at 20000h + offset.
void RamWindow::ExpectCasesReachTheSegmentsBytes(const std::function<void()>& prepare) {
    for (const AccessCase& t : AccessCases()) {
        SCOPED_TRACE(t.name);
        prepare();
        const uint32_t physical = 0x20000 + t.offset;
        const uint32_t old = 0x8899AABBu;
        const uint32_t value = 0x44332211u;
        for (uint32_t i = 0; i < 4; ++i) {
            PokeByte(physical + i, static_cast<uint8_t>(old >> (8 * i)));
        }
        uint32_t read = 0;
        ASSERT_TRUE(Access(cpu, &cpu.DS, t, value, &read));
        EXPECT_EQ(cpu.exceptionVector, -1);
        const uint32_t widthMask = t.width == 4 ? 0xFFFFFFFFu : (1u << (8 * t.width)) - 1;
        if (!t.write) {
            EXPECT_EQ(read, old & widthMask);
        }
        const uint32_t expected =
            t.write || t.modify ? (old & ~widthMask) | (value & widthMask) : old;
        EXPECT_EQ(PeekDword(physical), expected);
    }
}

TEST_F(RamWindow, GrownWindowReachesTheSameBytesAsTheCheckedPath) {
    // Fresh segment every time: each case runs on the checked path.
    ExpectCasesReachTheSegmentsBytes([&] {
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x3000, true));
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x2000, true));
    });
    // Pages touched far apart and out of order join into one window over the whole segment,
    // which then serves every case.
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x2000, true));
    Touch(cpu.DS, {0x8000, 0x0000, 0xFC00, 0x4400});
    EXPECT_EQ(WindowOf(cpu.DS).low, 0u);
    EXPECT_EQ(WindowOf(cpu.DS).span, 0x10000u);
    ExpectCasesReachTheSegmentsBytes([] {});
}

// A page of the segment that is not plain RAM, and what an access to it must do.
struct PageKindCase {
    const char* name;
    std::function<void(MemoryMap&, RecordingDevice&, std::vector<uint8_t>&)> install;
    // After a word write of 1234h at offset 4010h: the word read back at 4010h, and whether the
    // device saw the access.
    uint16_t readBack;
    bool deviceCalled;
};

TEST_F(RamWindow, WindowStopsAtPagesThatAreNotPlainRam) {
    const std::vector<PageKindCase> cases = {
        {"device page",
         [](MemoryMap& m, RecordingDevice& d, std::vector<uint8_t>&) {
             m.SetReadHandler(0x34000 >> 10, 1, &d, &RecordingDevice::Read, false);
             m.SetWriteHandler(0x34000 >> 10, 1, &d, &RecordingDevice::Write, false);
         },
         0x1234, true},
        {"ROM page",
         [](MemoryMap& m, RecordingDevice&, std::vector<uint8_t>&) {
             m.SetPageAccess(1, 0x34000 >> 10, 1);
         },
         0x7777, false},
        {"buffer elsewhere on the host",
         [](MemoryMap& m, RecordingDevice&, std::vector<uint8_t>& buffer) {
             m.MapBuffer(0x34000 >> 10, 1, buffer.data());
         },
         0x1234, false},
    };
    for (const PageKindCase& t : cases) {
        SCOPED_TRACE(t.name);
        RecordingDevice device;
        device.cpu = &cpu;
        std::vector<uint8_t> buffer(1024, 0x77);
        map.ResetPages(0, kRamSize >> 10);
        map.SetPageAccess(3, 0, kRamSize >> 10);
        PokeWord(0x34010, 0x7777);
        PokeWord(0x33FFE, 0);
        device.bytes[0x10] = 0x77;
        device.bytes[0x11] = 0x77;
        t.install(map, device, buffer);
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x3000, true));
        // Pages on both sides of the odd one.
        Touch(cpu.DS, {0x0000, 0x3C00, 0x4400, 0xFC00});
        const SegmentWindow& w = WindowOf(cpu.DS);
        EXPECT_FALSE(0x4000 - w.low < w.span) << "window over the odd page";

        ASSERT_TRUE(cpu.WriteWord(&cpu.DS, 0x4010, 0x1234));
        uint16_t v = 0;
        ASSERT_TRUE(cpu.ReadWord(&cpu.DS, 0x4010, &v));
        EXPECT_EQ(v, t.readBack);
        EXPECT_EQ(!device.calls.empty(), t.deviceCalled);
        // The RAM under the odd page is never written through a window.
        EXPECT_EQ(PeekWord(0x34010), 0x7777);
        // A word across into the odd page: the low byte in RAM, the high one by the page's rules.
        ASSERT_TRUE(cpu.WriteWord(&cpu.DS, 0x3FFF, 0xABCD));
        EXPECT_EQ(PeekByte(0x33FFF), 0xCD);
    }
    map.ResetPages(0, kRamSize >> 10);
}

TEST_F(RamWindow, PageChangesSegmentLoadsAndTheAddressMaskCloseTheWindow) {
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x3000, true));
    Touch(cpu.DS, {0x0000, 0xFC00});
    ASSERT_EQ(WindowOf(cpu.DS).span, 0x10000u);

    // A device installed inside the window takes the next access.
    RecordingDevice device;
    device.bytes[0x20] = 0x5A;
    InstallDevice(device, 0x38000);
    uint8_t b = 0;
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0x8020, &b));
    EXPECT_EQ(b, 0x5A);
    ASSERT_TRUE(cpu.StoreByte(&cpu.DS, 0x8021, 0xA5));
    EXPECT_EQ(device.bytes[0x21], 0xA5);
    map.ResetPages(0x38000 >> 10, 1);

    // A reload to another base reaches the new base at once.
    Touch(cpu.DS, {0x0000, 0xFC00});
    PokeByte(0x40010, 0x42);
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x4000, true));
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0x10, &b));
    EXPECT_EQ(b, 0x42);

    // Opening the A20 gate moves FC00:4010 from physical 10h to 100010h, past the end of RAM.
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, 0xFC00, true));
    Touch(cpu.ES, {0x4000});
    ASSERT_NE(WindowOf(cpu.ES).span, 0u);
    cpu.SetAddressMask(0x1FFFFF);
    ASSERT_TRUE(cpu.ReadByte(&cpu.ES, 0x4010, &b));
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(Pending().first, -1);
}

TEST_F(RamWindow, WindowKeepsTheLimitTheOffsetWrapAndTheA20Fold) {
    // A limit left by protected mode, inside a page: the window ends there (a fast-access hit
    // on the last page lets the rest of that page through, as before), and a page beyond faults.
    cpu.DS.limit = 0x05FF;
    cpu.DS.highBound = 0x05FF;
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x2000, true));
    Touch(cpu.DS, {0x0000, 0x0400});
    EXPECT_EQ(WindowOf(cpu.DS).span, 0x600u);
    BeginInstruction(0x100);
    uint16_t w = 0;
    EXPECT_FALSE(cpu.ReadWord(&cpu.DS, 0x0800, &w));
    EXPECT_EQ(Pending().first, 13);
    cpu.ResetPendingExceptions();
    BeginInstruction(0x100);
    cpu.DS.highBound = 0xFFFF;
    cpu.DS.limit = 0xFFFF;
    cpu.fastAccess.InvalidateSegment(cpu.DS.segmentNumber);

    // The 8086 class: a word at FFFFh continues at offset 0 of the segment.
    Touch(cpu.DS, {0x0000, 0xFC00});
    ASSERT_EQ(WindowOf(cpu.DS).span, 0x10000u);
    ASSERT_TRUE(cpu.WriteWord(&cpu.DS, 0xFFFF, 0x2211));
    EXPECT_EQ(PeekByte(0x2FFFF), 0x11);
    EXPECT_EQ(PeekByte(0x20000), 0x22);
    EXPECT_EQ(PeekByte(0x30000), 0x00);

    // FC00:4000 is linear 100000h, folded onto 0: the pages below and above the fold never
    // join, and a word across the fold takes a byte from each end of memory.
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, 0xFC00, true));
    Touch(cpu.ES, {0x3C00, 0x4000, 0x0000});
    ASSERT_TRUE(cpu.WriteWord(&cpu.ES, 0x3FFF, 0x4433));
    EXPECT_EQ(PeekByte(0xFFFFF), 0x33);
    EXPECT_EQ(PeekByte(0x00000), 0x44);
    PokeByte(0x00010, 0x66);
    uint8_t b = 0;
    ASSERT_TRUE(cpu.ReadByte(&cpu.ES, 0x4010, &b));
    EXPECT_EQ(b, 0x66);
    ASSERT_TRUE(cpu.StoreByte(&cpu.ES, 0x3C10, 0x77));
    EXPECT_EQ(PeekByte(0xFFC10), 0x77);
}

TEST_F(RamWindow, ReadModifyWriteThroughTheWindowCommitsWhereItRead) {
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x2000, true));
    Touch(cpu.DS, {0x0000});
    PokeWord(0x20010, 0x1111);
    uint16_t v = 0;
    ASSERT_TRUE(cpu.ReadForModifyWord(&cpu.DS, 0x10, &v));
    EXPECT_EQ(v, 0x1111);
    // The window closes before the commit: the latch still names the operand.
    ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x3000, true));
    ASSERT_TRUE(cpu.CommitWord(&cpu.DS, 0x10, 0x2222));
    EXPECT_EQ(PeekWord(0x20010), 0x2222);
    EXPECT_EQ(PeekWord(0x30010), 0);
}

// Paging off, protected mode: a data segment whose limit ends inside a page grows a window that
// stops at the limit; the window (and the fast-access entries, whose hits skip the alignment
// check as well) go when alignment checking turns on, at CPL 3 with CR0.AM set and EFLAGS.AC set
// by the flags or by the CPL change, so that a misaligned word faults.
TEST_F(RamWindow, ProtectedModeWindowsKeepTheLimitAndCloseForAlignmentChecking) {
    EnterFlatProtected(0);
    SetSegment(cpu.DS, 0x20000, 0x17FF, 0x4027);
    Touch(cpu.DS, {0x0000, 0x1400});
    ASSERT_EQ(WindowOf(cpu.DS).low, 0u);
    EXPECT_EQ(WindowOf(cpu.DS).span, 0x1800u);
    uint16_t w = 0;
    EXPECT_FALSE(cpu.ReadWord(&cpu.DS, 0x17FF, &w));
    EXPECT_EQ(Pending(), std::make_pair(13, 0));

    const struct {
        const char* name;
        std::function<void()> turnOn;
    } cases[] = {
        {"POPF-style flag change at CPL 3",
         [&] {
             cpu.SetCpl(3);
             Touch(cpu.DS, {0x0000});
             ASSERT_NE(WindowOf(cpu.DS).span, 0u);
             cpu.EFLAGS |= Flag::kAC;
             cpu.RecomputeAlignmentCheck();
         }},
        {"CPL change with AC set",
         [&] {
             cpu.EFLAGS |= Flag::kAC;
             Touch(cpu.DS, {0x0000});
             ASSERT_NE(WindowOf(cpu.DS).span, 0u);
             cpu.SetCpl(3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnterFlatProtected(0);
        cpu.EFLAGS = 0x0002;
        cpu.CR0 |= Cr0::kAM;
        SetSegment(cpu.DS, 0x20000, 0xFFFF, 0x4027);
        c.turnOn();
        ASSERT_TRUE(cpu.alignmentCheckActive);
        EXPECT_EQ(WindowOf(cpu.DS).span, 0u);
        cpu.ResetPendingExceptions();
        EXPECT_FALSE(cpu.ReadWord(&cpu.DS, 0x0001, &w));
        EXPECT_EQ(Pending().first, Vector::kAC);
        cpu.EFLAGS &= ~Flag::kAC;
    }
}

}  // namespace
}  // namespace emu::test
