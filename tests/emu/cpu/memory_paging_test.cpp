// SPDX-License-Identifier: GPL-2.0-or-later
// Paging: page-fault error codes, CR2 and trace lines, accessed and dirty bits, write protection,
// tables beyond memory, a write into the page directory, the fast-access cache and the cached
// code page under paging, the linear accessors and the fault-free translations, and random
// tables and accesses beside a plain page walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "emu/cpu/memory_test_support.h"

namespace emu::test {
namespace {

class Paging : public ProcessorMemoryTest {
protected:
    void SetUp() override {
        ProcessorMemoryTest::SetUp();
        EnterFlatProtected(0);
        EnablePaging();
    }
};

constexpr uint32_t kPage = 0x40000;

struct PageFaultCase {
    const char* name;
    uint8_t cpl;
    uint32_t pte;
    bool writeProtect;
    std::function<bool(X86CpuBase&)> access;
    int32_t code;
    const char* reason;
};

bool ReadAt(X86CpuBase& c) {
    uint16_t v;
    return c.ReadWord(&c.DS, kPage + 0x10, &v);
}
bool WriteAt(X86CpuBase& c) {
    return c.WriteWord(&c.DS, kPage + 0x10, 1);
}
bool ModifyAt(X86CpuBase& c) {
    uint16_t v;
    return c.ReadForModifyWord(&c.DS, kPage + 0x10, &v);
}

TEST_F(Paging, PageFaultsCarryTheirErrorCodeCr2AndLine) {
    const std::vector<PageFaultCase> cases = {
        {"CPL 0 read, not present", 0, 0x06, false, ReadAt, 0, "Read Non-Present Page"},
        {"CPL 0 write, not present", 0, 0x06, false, WriteAt, 2, "Write Non-Present Page"},
        {"CPL 0 write, read-only, WP", 0, 0x05, true, WriteAt, 3, "Write Priviledged Page"},
        {"CPL 3 read, not present", 3, 0x06, false, ReadAt, 4, "Read Non-Present Page"},
        {"CPL 3 read, supervisor", 3, 0x03, false, ReadAt, 5, "Read Priviledged Page"},
        {"CPL 3 write, not present", 3, 0x06, false, WriteAt, 6, "Write Non-Present Page"},
        {"CPL 3 write, read-only", 3, 0x05, false, WriteAt, 7, "Write Priviledged Page"},
        {"CPL 3 modify, read-only", 3, 0x05, false, ModifyAt, 7, "Write Priviledged Page"},
        {"CPL 3 modify, supervisor", 3, 0x03, false, ModifyAt, 5, "Read Priviledged Page"},
        {"CPL 3 modify, not present", 3, 0x06, false, ModifyAt, 4, "Read Non-Present Page"},
        {"CPL 3 fetch, supervisor", 3, 0x03, false,
         [](X86CpuBase& c) {
             c.EIP = kPage + 0x10;
             uint8_t b;
             return c.FetchByte(&b);
         },
         5, "Read Priviledged Page"},
    };
    cpu.tracePageFault.fill(1);
    for (const PageFaultCase& t : cases) {
        SCOPED_TRACE(t.name);
        cpu.ResetPendingExceptions();
        cpu.SetCpl(t.cpl);
        cpu.CR0 = t.writeProtect ? (cpu.CR0 | 0x10000) : (cpu.CR0 & ~0x10000u);
        cpu.modelCode = t.writeProtect ? 0x4000 : 0x3000;  // write protection came with the 486
        Pte(kPage) = kPage | t.pte;
        Pde() &= ~0x60u;
        cpu.FlushTlbs();
        cpu.fastAccess.InvalidateAll();
        TakeLines();
        BeginInstruction(0x100);
        cpu.EIP = 0x102;
        const uint32_t eip = cpu.EIP;
        if (t.access(cpu)) {
            ADD_FAILURE() << "the access succeeded";
            continue;
        }
        (void)eip;
        EXPECT_EQ(Pending(), std::make_pair(14, t.code));
        EXPECT_EQ(cpu.CR2, kPage + 0x10);
        EXPECT_EQ(cpu.EIP, 0x100u);
        // A walk that faults sets no accessed or dirty bit.
        EXPECT_EQ(Pde() & 0x60, 0u);
        EXPECT_EQ(Pte(kPage) & 0x60, 0u);
        char line[128];
        std::snprintf(line, sizeof(line), "#PF (%Xh, CPL()=%d) at [F000:100] (%s)", kPage + 0x10,
                      t.cpl, t.reason);
        EXPECT_EQ(FaultLine(), line);
        cpu.executing = false;
    }
}

TEST_F(Paging, TheRaisersGiveEveryErrorCode) {
    using Raiser = void (X86CpuBase::*)(bool, uint32_t, const char*);
    const Raiser raisers[] = {
        &X86CpuBase::RaisePfReadNotPresent, &X86CpuBase::RaisePfWriteNotPresent,
        &X86CpuBase::RaisePfReadPrivileged, &X86CpuBase::RaisePfWritePrivileged};
    const int32_t codes[2][4] = {{0, 2, 1, 3}, {4, 6, 5, 7}};
    for (int user = 0; user < 2; ++user) {
        for (int kind = 0; kind < 4; ++kind) {
            cpu.ResetPendingExceptions();
            (cpu.*raisers[kind])(user != 0, 0x1234, nullptr);
            EXPECT_EQ(Pending(), std::make_pair(14, codes[user][kind]));
        }
    }
}

// A supervisor directory entry refuses CPL 3, but only once the table entry is known present.
TEST_F(Paging, AWalkRefusedAtTheDirectoryEntrySetsNoAccessedBit) {
    Pde() = kTable | 0x03;  // supervisor directory entry
    const uint32_t pte = Pte(kPage) & ~0x60u;
    Pte(kPage) = pte & ~1u;
    cpu.SetCpl(3);
    EXPECT_FALSE(ReadAt(cpu));
    EXPECT_EQ(Pending(), std::make_pair(14, 4));
    cpu.ResetPendingExceptions();
    Pte(kPage) = pte;
    EXPECT_FALSE(ReadAt(cpu));
    EXPECT_EQ(Pending(), std::make_pair(14, 5));
    EXPECT_EQ(Pde() & 0x20, 0u);
    EXPECT_EQ(Pte(kPage) & 0x20, 0u);
    // The same read at CPL 0 completes and marks both.
    cpu.ResetPendingExceptions();
    cpu.SetCpl(0);
    ASSERT_TRUE(ReadAt(cpu));
    EXPECT_NE(Pde() & 0x20, 0u);
    EXPECT_NE(Pte(kPage) & 0x20, 0u);
}

TEST_F(Paging, ReadsSetAccessedAndWritesSetDirty) {
    Pte(kPage) &= ~0x60u;
    ASSERT_TRUE(ReadAt(cpu));
    EXPECT_EQ(Pte(kPage) & 0x60, 0x20u);
    ASSERT_TRUE(WriteAt(cpu));
    EXPECT_EQ(Pte(kPage) & 0x60, 0x60u);
    // Every TLB hit sets them again.
    Pte(kPage) &= ~0x60u;
    ASSERT_TRUE(WriteAt(cpu));
    EXPECT_EQ(Pte(kPage) & 0x60, 0x60u);
    // A read-for-modify marks the page dirty before anything is written.
    Pte(kPage + 0x1000) &= ~0x60u;
    uint16_t v = 0;
    ASSERT_TRUE(cpu.ReadForModifyWord(&cpu.DS, kPage + 0x1000, &v));
    EXPECT_EQ(Pte(kPage + 0x1000) & 0x60, 0x60u);
}

TEST_F(Paging, WriteProtectAppliesToSupervisorWrites) {
    Pte(kPage) = kPage | 0x05;  // user, read-only
    ASSERT_TRUE(WriteAt(cpu));
    EXPECT_EQ(Pte(kPage) & 0x40, 0x40u);
    cpu.CR0 |= 0x10000;
    cpu.FlushTlbs();
    cpu.fastAccess.InvalidateAll();
    // A 386 has no write protection: its CR0 reads the bit as set and ignores it.
    EXPECT_TRUE(WriteAt(cpu));
    cpu.modelCode = 0x4000;
    cpu.FlushTlbs();
    cpu.fastAccess.InvalidateAll();
    EXPECT_FALSE(WriteAt(cpu));
    EXPECT_EQ(Pending(), std::make_pair(14, 3));
    // A supervisor read-only directory entry does not refuse a supervisor write.
    cpu.ResetPendingExceptions();
    Pde() = kTable | 0x01;
    Pte(kPage) = kPage | 0x03;
    cpu.FlushTlbs();
    EXPECT_TRUE(WriteAt(cpu));
}

// Setting CR0.WP with paging on drops the write translations made while it was clear (TLB and
// fast-access entries): a read-only page refuses the next supervisor write.
TEST_F(Paging, SettingWriteProtectDropsTheWriteTranslationsMadeWithoutIt) {
    cpu.modelCode = 0x4000;
    Pte(kPage) = kPage | 0x05;  // user, read-only
    using Access = bool (*)(X86CpuBase&);
    for (const Access access : {Access{WriteAt}, Access{ModifyAt}}) {
        SCOPED_TRACE(access == WriteAt ? "write" : "read-for-modify");
        ASSERT_TRUE(cpu.WriteCr0(cpu.CR0 & ~0x10000u));
        ASSERT_TRUE(access(cpu));
        ASSERT_TRUE(cpu.WriteCr0(cpu.CR0 | 0x10000u));
        EXPECT_FALSE(access(cpu));
        EXPECT_EQ(Pending(), std::make_pair(14, 3));
        cpu.ResetPendingExceptions();
    }
}

TEST_F(Paging, ATableBeyondMemoryGivesGeneralProtection) {
    cpu.CR3 = 0x200000;
    cpu.FlushTlbs();
    EXPECT_FALSE(ReadAt(cpu));
    EXPECT_EQ(Pending(), std::make_pair(13, 0));
    cpu.ResetPendingExceptions();
    cpu.CR3 = kDirectory;
    Pde() = 0x300000 | 0x07;
    cpu.FlushTlbs();
    EXPECT_FALSE(ReadAt(cpu));
    EXPECT_EQ(Pending(), std::make_pair(13, 0));
}

TEST_F(Paging, AWriteIntoThePageDirectoryFlushesEveryTranslation) {
    ASSERT_TRUE(ReadAt(cpu));
    const uint32_t index = (kPage >> 12) & 31;
    ASSERT_NE(cpu.dataReadTlb[index].tag, 0xFFFFFFFFu);
    ASSERT_TRUE(cpu.WriteDword(&cpu.DS, kDirectory + 0x800, 0xABCD0007));
    EXPECT_EQ(PeekDword(kDirectory + 0x800), 0xABCD0007u);
    EXPECT_EQ(cpu.dataReadTlb[index].tag, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.fastAccess[3].key & 0x3FF, 0x3FFu);
    // The write made no entry that could hit later.
    ASSERT_TRUE(cpu.WriteDword(&cpu.DS, kDirectory + 0x804, 1));
    EXPECT_EQ(PeekDword(kDirectory + 0x804), 1u);
}

TEST_F(Paging, ATranslationMadeAtCplZeroDoesNotServeCplThree) {
    Pte(kPage) = kPage | 0x03;  // supervisor
    ASSERT_TRUE(WriteAt(cpu));
    cpu.SetCpl(3);
    EXPECT_FALSE(WriteAt(cpu));
    EXPECT_EQ(Pending(), std::make_pair(14, 7));
}

// The fast-access key has no room for the CPL and a hit skips the page rights check: the cache
// is dropped when the CPL changes with paging on.
TEST_F(Paging, FastAccessEntriesMadeAtCplZeroAreDroppedForCplThree) {
    Pte(kPage) = kPage | 0x03;
    SetSegment(cpu.DS, kPage, 0xFFFF, 0x4027);
    uint16_t v = 0;
    ASSERT_TRUE(cpu.ReadWord(&cpu.DS, 0x10, &v));
    ASSERT_TRUE(cpu.WriteDword(&cpu.DS, 0x20, 5));
    ASSERT_TRUE(cpu.ReadForModifyWord(&cpu.DS, 0x30, &v));
    cpu.SetCpl(3);
    EXPECT_FALSE(cpu.ReadWord(&cpu.DS, 0x10, &v));
    EXPECT_EQ(Pending(), std::make_pair(14, 5));
    cpu.ResetPendingExceptions();
    cpu.SetCpl(0);
    ASSERT_TRUE(cpu.WriteDword(&cpu.DS, 0x20, 5));
    cpu.SetCpl(3);
    EXPECT_FALSE(cpu.WriteDword(&cpu.DS, 0x20, 6));
    EXPECT_EQ(Pending(), std::make_pair(14, 7));
    EXPECT_EQ(PeekDword(kPage + 0x20), 5u);
}

// SYSEXIT enters CPL 3 as every other privilege change does: the entries made at CPL 0 go.
TEST_F(Paging, SysexitDropsTheFastAccessEntriesMadeAtCplZero) {
    cpu.modelCode = 0x6000;
    Pte(kPage) = kPage | 0x03;  // supervisor
    SetSegment(cpu.DS, kPage, 0xFFFF, 0x4027);
    uint16_t v = 0;
    ASSERT_TRUE(cpu.ReadWord(&cpu.DS, 0x10, &v));
    cpu.sysenterCs = 0x10;
    ASSERT_TRUE(cpu.Sysexit());
    ASSERT_EQ(cpu.cpl, 3);
    EXPECT_FALSE(cpu.ReadWord(&cpu.DS, 0x10, &v));
    EXPECT_EQ(Pending(), std::make_pair(14, 5));
}

TEST_F(Paging, FastAccessEntriesFollowTheirPageTableEntry) {
    SetSegment(cpu.DS, kPage, 0xFFFF, 0x4027);
    PokeByte(kPage + 0x10, 0x11);
    PokeByte(kPage + 0x2000 + 0x10, 0x22);
    uint8_t b = 0;
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0x10, &b));
    EXPECT_EQ(b, 0x11);
    // The guest points the page elsewhere without any TLB flush: the entry no longer hits, and
    // the stale TLB entry still translates (as the hardware's would).
    Pte(kPage) = (kPage + 0x2000) | 0x07;
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0x10, &b));
    EXPECT_EQ(b, 0x11);
    cpu.FlushTlbs();
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, 0x10, &b));
    EXPECT_EQ(b, 0x22);
    // After a page fault nothing of the cache is left.
    Pte(kPage + 0x1000) = 0;
    EXPECT_FALSE(cpu.ReadByte(&cpu.DS, 0x1010, &b));
    for (uint32_t i = 0; i < FastAccessCache::kKeyedEntries; ++i) {
        EXPECT_NE(cpu.fastAccess[i].key & 0x3FF, 0u) << i;
    }
}

TEST_F(Paging, AReadCrossingIntoAMissingPageFaultsAtItsFirstByte) {
    Pte(kPage + 0x1000) = 0;
    uint32_t d = 0;
    EXPECT_FALSE(cpu.ReadDword(&cpu.DS, kPage + 0xFFE, &d));
    EXPECT_EQ(cpu.CR2, kPage + 0x1000);
    // The fetch translates the bytes in order: the first missing one is the third.
    cpu.ResetPendingExceptions();
    cpu.EIP = kPage + 0xFFE;
    EXPECT_FALSE(cpu.FetchDword(&d));
    EXPECT_EQ(cpu.CR2, kPage + 0x1000);
    EXPECT_EQ(cpu.EIP, kPage + 0xFFE);
    // A write whose last byte is on the missing page writes nothing.
    cpu.ResetPendingExceptions();
    PokeDword(kPage + 0xFFC, 0);
    EXPECT_FALSE(cpu.WriteDword(&cpu.DS, kPage + 0xFFE, 0xFFFFFFFF));
    EXPECT_EQ(PeekDword(kPage + 0xFFC), 0u);
    // The six-byte write keeps its low four bytes when the high word faults.
    cpu.ResetPendingExceptions();
    EXPECT_FALSE(cpu.WriteFword(&cpu.DS, kPage + 0xFFC, 0x665544332211ull));
    EXPECT_EQ(PeekDword(kPage + 0xFFC), 0x44332211u);
}

// An operand that runs from a present page into a missing one faults on the missing page's
// first byte, as the processor's second bus cycle starts there: CR2 holds that address, whatever
// the operand's width, and nothing of the operand is written.
TEST_F(Paging, AnOperandCrossingIntoAMissingPageFaultsAtThatPagesFirstByte) {
    constexpr uint32_t kMissing = kPage + 0x1000;
    struct Case {
        const char* name;
        uint32_t at;  // the operand's first byte
        std::function<bool(X86CpuBase&, uint32_t)> access;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"word read", kMissing - 1,
         [](X86CpuBase& c, uint32_t at) {
             uint16_t v;
             return c.ReadWord(&c.DS, at, &v);
         },
         0},
        {"dword read", kMissing - 2,
         [](X86CpuBase& c, uint32_t at) {
             uint32_t v;
             return c.ReadDword(&c.DS, at, &v);
         },
         0},
        {"dword write", kMissing - 3,
         [](X86CpuBase& c, uint32_t at) { return c.WriteDword(&c.DS, at, 0xFFFFFFFF); }, 2},
        {"dword read-for-modify", kMissing - 1,
         [](X86CpuBase& c, uint32_t at) {
             uint32_t v;
             return c.ReadForModifyDword(&c.DS, at, &v);
         },
         0},
        {"dword string move", kMissing - 2,
         [](X86CpuBase& c, uint32_t at) { return c.MovsDword(&c.DS, 0x100, &c.ES, at); }, 2},
        {"linear dword read", kMissing - 2,
         [](X86CpuBase& c, uint32_t at) {
             uint32_t v;
             return c.ReadLinearDword(at, &v, true);
         },
         0},
        {"linear qword write", kMissing - 4,
         [](X86CpuBase& c, uint32_t at) {
             return c.WriteLinearQword(at, 0xFFFFFFFFFFFFFFFFull, true);
         },
         2},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Pte(kMissing) = 0;
        cpu.FlushTlbs();
        cpu.ResetPendingExceptions();
        cpu.CR2 = 0;
        PokeDword(kMissing - 4, 0);
        EXPECT_FALSE(t.access(cpu, t.at));
        EXPECT_EQ(Pending(), std::make_pair(14, t.code));
        EXPECT_EQ(cpu.CR2, kMissing);
        EXPECT_EQ(PeekDword(kMissing - 4), 0u);
    }
}

TEST_F(Paging, TheCachedCodePageSetsAccessedBitsAndFollowsTheTlb) {
    PokeByte(kPage + 0x10, 0x90);
    PokeByte(kPage + 0x11, 0x91);
    cpu.EIP = kPage + 0x10;
    uint8_t b = 0;
    ASSERT_TRUE(cpu.FetchByte(&b));
    Pte(kPage) &= ~0x20u;
    Pde() &= ~0x20u;
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0x91);
    EXPECT_NE(Pte(kPage) & 0x20, 0u);
    EXPECT_NE(Pde() & 0x20, 0u);
    // A flush and a new mapping move the code.
    Pte(kPage) = (kPage + 0x3000) | 0x07;
    PokeByte(kPage + 0x3012, 0x92);
    cpu.FlushTlbs();
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0x92);
    // CPL 3 may not run from a supervisor page it fetched from at CPL 0.
    Pte(kPage) = kPage | 0x03;
    cpu.FlushTlbs();
    ASSERT_TRUE(cpu.FetchByte(&b));
    cpu.SetCpl(3);
    EXPECT_FALSE(cpu.FetchByte(&b));
    EXPECT_EQ(Pending(), std::make_pair(14, 5));
}

TEST_F(Paging, ACodePageMappedAgainOntoADeviceIsFetchedFromTheDevice) {
    // The new translation lands on the same code-TLB slot with the same tag, but on a page that
    // is not plain RAM: no fetch may still come from the old page's buffer.
    RecordingDevice device;
    InstallDevice(device, kPage + 0x3000);
    device.bytes[0x10] = 0xA0;
    device.bytes[0x11] = 0xA1;
    PokeByte(kPage + 0x10, 0x90);
    PokeByte(kPage + 0x11, 0x91);
    cpu.EIP = kPage + 0x0F;
    uint8_t b = 0;
    ASSERT_TRUE(cpu.FetchByte(&b));
    Pte(kPage) = (kPage + 0x3000) | 0x07;
    cpu.FlushTlbs();
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0xA0);
    ASSERT_TRUE(cpu.FetchByte(&b));
    EXPECT_EQ(b, 0xA1);
}

TEST_F(Paging, NoTranslationOutlivesANewMemoryBlock) {
    uint8_t b = 0;
    ASSERT_TRUE(cpu.ReadByte(&cpu.DS, kPage, &b));
    ASSERT_TRUE(cpu.WriteDword(&cpu.DS, kPage, 1));
    // The map allocates its memory anew and the machine passes its notice on: the page tables
    // are gone with the old block.
    ASSERT_TRUE(map.Allocate(kRamSize, 0, 0));
    cpu.Notify(NotifyMemoryMap);
    EXPECT_FALSE(cpu.ReadByte(&cpu.DS, kPage, &b));
    EXPECT_EQ(Pending(), std::make_pair(14, 0));
    cpu.ResetPendingExceptions();
    EXPECT_FALSE(cpu.WriteDword(&cpu.DS, kPage, 2));
    EXPECT_EQ(Pending(), std::make_pair(14, 2));
}

TEST_F(Paging, LinearAccessesIgnorePageRightsAndCanStaySilent) {
    Pte(kPage) = kPage | 0x01;  // supervisor, read-only
    cpu.SetCpl(3);
    ASSERT_TRUE(cpu.WriteLinearWord(kPage + 4, 0x1234, true));
    EXPECT_EQ(PeekWord(kPage + 4), 0x1234);
    EXPECT_EQ(Pte(kPage) & 0x60, 0x60u);

    Pte(kPage + 0x1000) = 0;
    cpu.CR2 = 0;
    uint32_t d = 0;
    EXPECT_FALSE(cpu.ReadLinearDword(kPage + 0x1000, &d, false));
    EXPECT_EQ(Pending().first, -1);
    EXPECT_EQ(cpu.exceptionCount, 0u);
    EXPECT_EQ(cpu.CR2, 0u);
    EXPECT_FALSE(cpu.ReadLinearDword(kPage + 0x1000, &d, true));
    EXPECT_EQ(Pending(), std::make_pair(14, 0));  // a supervisor access, also at CPL 3
    // A pending exception survives a silent walk.
    EXPECT_FALSE(cpu.WriteLinearByte(kPage + 0x1000, 1, false));
    EXPECT_EQ(Pending(), std::make_pair(14, 0));
    EXPECT_EQ(cpu.exceptionCount, 1u);

    // A doubleword that ends on the missing page reads nothing.
    cpu.ResetPendingExceptions();
    EXPECT_FALSE(cpu.ReadLinearDword(kPage + 0xFFE, &d, true));
    EXPECT_EQ(cpu.CR2, kPage + 0x1000);
}

// The processor's own reads and writes of its tables (descriptors, gates, task-state segments)
// are supervisor accesses whatever the CPL: a page fault on one carries U/S clear in its error
// code, also when CPL 3 code caused it.
TEST_F(Paging, SystemAccessesFaultAsSupervisorAccessesAtEveryCpl) {
    constexpr uint32_t kMissing = kPage + 0x1000;
    Pte(kMissing) = 0;
    struct Case {
        const char* name;
        std::function<bool(X86CpuBase&)> access;
        int32_t code;
        uint32_t cr2;
    };
    const std::vector<Case> cases = {
        {"linear read",
         [](X86CpuBase& c) {
             uint64_t v;
             return c.ReadLinearQword(kMissing + 8, &v, true);
         },
         0, kMissing + 8},
        {"linear write", [](X86CpuBase& c) { return c.WriteLinearWord(kMissing + 2, 1, true); }, 2,
         kMissing + 2},
        {"descriptor read of a segment load",
         [](X86CpuBase& c) {
             c.gdtrBase = kMissing;
             c.gdtrLimit = 0xFF;
             return c.LoadDataSegment(&c.ES, 0x0B, true);
         },
         0, kMissing + 8},
    };
    for (const uint8_t level : {uint8_t{0}, uint8_t{3}}) {
        for (const Case& t : cases) {
            SCOPED_TRACE(std::string(t.name) + " at CPL " + std::to_string(level));
            cpu.SetCpl(level);
            cpu.ResetPendingExceptions();
            EXPECT_FALSE(t.access(cpu));
            EXPECT_EQ(Pending(), std::make_pair(14, t.code));
            EXPECT_EQ(cpu.CR2, t.cr2);
        }
    }
}

TEST_F(Paging, FaultFreeTranslationsChangeNothing) {
    SetSegment(cpu.DS, 0, 0xFFFFFFFFu, 0x4027);
    Pte(kPage + 0x1000) = 0;
    Pte(kPage) = kPage | 0x07;
    Pte(kPage) &= ~0x60u;
    uint32_t address = 0;
    EXPECT_FALSE(cpu.LinearForRead(&cpu.DS, kPage + 0x1010, &address));
    EXPECT_EQ(Pending().first, -1);
    EXPECT_TRUE(cpu.LinearForRead(&cpu.DS, kPage + 0x10, &address));
    EXPECT_EQ(address, kPage + 0x10);
    EXPECT_EQ(Pte(kPage) & 0x60, 0u);
    // A read-only data segment refuses LinearForWrite, leaving base + offset.
    SetSegment(cpu.ES, 0x100, 0xFFFF, 0x4024);
    EXPECT_FALSE(cpu.LinearForWrite(&cpu.ES, 0x20, &address));
    EXPECT_EQ(address, 0x120u);

    cpu.EIP = kPage + 0x10;
    uint8_t b = 0;
    ASSERT_TRUE(cpu.PeekCodeByte(&b));
    EXPECT_EQ(cpu.EIP, kPage + 0x11);
    EXPECT_EQ(Pte(kPage) & 0x60, 0u);
    cpu.CS.highBound = cpu.EIP;
    uint16_t w = 0;
    EXPECT_FALSE(cpu.PeekCodeWord(&w));
    EXPECT_EQ(cpu.EIP, kPage + 0x11);
    cpu.CS.highBound = 0xFFFFFFFFu;
    cpu.EIP = 0xFFFFFFFFu;
    EXPECT_FALSE(cpu.PeekCodeWord(&w));
    EXPECT_EQ(Pending().first, -1);
}

// Inside a slice the cached code page is also read straight (the armed code range) with paging
// on, for as long as the code-TLB entry it came from stands: a CPL change, a flush and a fetch
// that misses the code TLB drop the range, so that the next fetch translates again.
TEST_F(Paging, TheArmedCodeRangeLastsAsLongAsItsCodeTlbEntry) {
    PokeByte(kPage + 0x10, 0x90);
    const std::function<void()> drops[] = {
        [&] { cpu.SetCpl(3); },
        [&] { cpu.FlushTlbs(); },
        [&] {
            uint8_t b = 0;
            cpu.EIP = kPage + 0x20010;  // another page, the same code-TLB slot
            ASSERT_TRUE(cpu.FetchByte(&b));
            cpu.fetchEipSpan = 0;
            cpu.EIP = kPage + 0x10;
            ASSERT_TRUE(cpu.FetchByte(&b));
            ASSERT_NE(cpu.fetchEipSpan, 0u);
            cpu.EIP = kPage + 0x20010;
            ASSERT_TRUE(cpu.FetchByte(&b));
            cpu.EIP = kPage + 0x10;
        },
    };
    for (const auto& drop : drops) {
        cpu.SetCpl(0);
        BeginInstruction(kPage + 0x10);
        uint8_t b = 0;
        ASSERT_TRUE(cpu.FetchByte(&b));
        ASSERT_NE(cpu.fetchEipSpan, 0u);
        const uint32_t armedLow = cpu.fetchEipLow;
        drop();
        EXPECT_TRUE(cpu.fetchEipSpan == 0 || cpu.fetchEipLow != armedLow);
        cpu.executing = false;
    }
    // A supervisor page fetched at CPL 0 is refused at CPL 3 even inside a slice.
    Pte(kPage) = kPage | 0x03;
    cpu.FlushTlbs();
    cpu.SetCpl(0);
    BeginInstruction(kPage + 0x10);
    uint8_t b = 0;
    ASSERT_TRUE(cpu.FetchByte(&b));
    cpu.SetCpl(3);
    cpu.RearmFetchWindow();
    EXPECT_EQ(cpu.fetchEipSpan, 0u);
    cpu.EIP = kPage + 0x10;
    EXPECT_FALSE(cpu.FetchByte(&b));
    EXPECT_EQ(Pending(), std::make_pair(14, 5));
    cpu.executing = false;
}

// Word writes keep fast-access entries with paging on: a hit still sets the page-table entry's
// dirty bit, and an entry whose page-table entry changed no longer hits.
TEST_F(Paging, WordWriteEntriesFollowTheirPageTableEntry) {
    SetSegment(cpu.DS, kPage, 0xFFFF, 0x4027);
    ASSERT_TRUE(cpu.WriteWord(&cpu.DS, 0x10, 0x1111));
    Pte(kPage) &= ~0x40u;  // dirty cleared: the entry's guard no longer matches
    ASSERT_TRUE(cpu.WriteWord(&cpu.DS, 0x12, 0x2222));
    EXPECT_NE(Pte(kPage) & 0x40, 0u);
    EXPECT_EQ(PeekDword(kPage + 0x10), 0x22221111u);
    // Pointed elsewhere and flushed: the next word lands on the new page.
    Pte(kPage) = (kPage + 0x2000) | 0x07;
    cpu.FlushTlbs();
    ASSERT_TRUE(cpu.WriteWord(&cpu.DS, 0x14, 0x3333));
    EXPECT_EQ(PeekDword(kPage + 0x2014) & 0xFFFF, 0x3333u);
    EXPECT_EQ(PeekDword(kPage + 0x14) & 0xFFFF, 0u);
}

// A plain two-level walk over a copy of guest memory: the rules of the 386 and 486 as this
// processor applies them. A read-for-modify reports a page it may not read or that is missing
// as a read and a read-only one as a write; the processor's own (linear) accesses are supervisor
// accesses that no page right refuses; with CR0.WP a supervisor write is refused by a read-only
// page-table entry and by a read-only user directory entry.
struct ReferenceWalk {
    enum class Kind { kRead, kWrite, kModify, kFetch, kLinearRead, kLinearWrite };

    std::vector<uint8_t> ram;
    uint32_t cr3 = 0;
    uint32_t cr2 = 0;
    bool writeProtect = false;  // CR0.WP on a 486
    uint8_t cpl = 0;
    int32_t code = -1;  // the #PF error code of the last refused access

    uint32_t Dword(uint32_t at) const {
        uint32_t v = 0;
        std::memcpy(&v, ram.data() + at, 4);
        return v;
    }
    void SetDword(uint32_t at, uint32_t v) { std::memcpy(ram.data() + at, &v, 4); }

    // The page of linear, or false with code and CR2 set.
    bool Walk(uint32_t linear, Kind kind, uint32_t* physical) {
        const bool system = kind == Kind::kLinearRead || kind == Kind::kLinearWrite;
        const bool user = cpl == 3 && !system;
        const bool write =
            kind == Kind::kWrite || kind == Kind::kModify || kind == Kind::kLinearWrite;
        const uint32_t pdeAt = (cr3 & 0xFFFFF000u) | ((linear >> 20) & 0xFFC);
        const uint32_t pde = Dword(pdeAt);
        const uint32_t pteAt = (pde & 0xFFFFF000u) | ((linear >> 10) & 0xFFC);
        const uint32_t pte = (pde & 1) != 0 ? Dword(pteAt) : 0;
        int32_t refusal = -1;  // 0 not present, 1 read refused, 3 write refused
        if ((pde & pte & 1) == 0) {
            refusal = write && kind != Kind::kModify ? 2 : 0;
        } else if (user && kind == Kind::kModify) {
            // Each level's user bit, then its writable bit: directory entry first.
            for (const uint32_t entry : {pde, pte}) {
                if (refusal < 0 && (entry & 6) != 6) {
                    refusal = (entry & 4) == 0 ? 1 : 3;
                }
            }
        } else if (user && (pde & pte & 4) == 0) {
            refusal = write ? 3 : 1;
        } else if (user && write && (pde & pte & 2) == 0) {
            refusal = 3;
        } else if (!user && !system && write && writeProtect &&
                   ((pde & 6) == 4 || (pte & 2) == 0)) {
            refusal = 3;
        }
        if (refusal >= 0) {
            code = refusal | (user ? 4 : 0);
            cr2 = linear;
            return false;
        }
        SetDword(pdeAt, pde | 0x20);
        SetDword(pteAt, pte | (write ? 0x60 : 0x20));
        *physical = (pte & 0xFFFFF000u) | (linear & 0xFFF);
        return true;
    }

    // size bytes at linear, every page translated (lowest first) before any byte moves.
    bool Access(uint32_t linear, uint32_t size, Kind kind, uint8_t* bytes) {
        const uint32_t last = linear + size - 1;
        uint32_t first = 0;
        uint32_t second = 0;
        if (!Walk(linear, kind, &first) ||
            ((last ^ linear) >= 0x1000 && !Walk(last & 0xFFFFF000u, kind, &second))) {
            return false;
        }
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t at =
                ((linear + i) ^ linear) < 0x1000 ? first + i : second + ((linear + i) & 0xFFF);
            if (kind == Kind::kWrite || kind == Kind::kLinearWrite) {
                ram[at] = bytes[i];
            } else {
                bytes[i] = ram[at];
            }
        }
        if (kind == Kind::kModify) {
            return Access(linear, size, Kind::kWrite, bytes + 4);
        }
        return true;
    }
};

// Random tables (present, writable, user, accessed and dirty bits, pages sharing frames), random
// accesses of every kind and width at CPL 0 to 3 on the 386 and the 486, page ends included,
// CR0.WP switched and the tables changed under MOV CR3: every result, error code, CR2 and every
// byte of the tables and pages as the reference walk has them.
TEST_F(Paging, RandomAccessesAgreeWithAPlainWalk) {
    using Kind = ReferenceWalk::Kind;
    constexpr uint32_t kSecondTable = 0x12000;
    constexpr uint32_t kLinear = 0x400000;  // the second table's pages
    constexpr uint32_t kFrames = 0x40000;   // twelve frames from here
    constexpr uint32_t kPages = 6;
    // Segment bases on a 1 KB boundary (fast-access entries kept) and off it (none kept).
    const uint32_t bases[] = {0, 0x400, 0x123};
    SegmentCache* const segments[] = {&cpu.DS, &cpu.ES, &cpu.SS};
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        std::mt19937 rng(seed);
        const auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        const auto randomPte = [&] {
            return (kFrames + pick(12) * 0x1000) | (pick(0x80) & 0x66) | (pick(4) != 0 ? 1 : 0);
        };
        const auto randomPde = [&] {
            return kSecondTable | (pick(0x80) & 0x60) | (pick(3) != 0 ? 6 : pick(8) & 6) |
                   (pick(6) != 0 ? 1 : 0);
        };
        const bool is486 = pick(2) != 0;
        cpu.modelCode = is486 ? 0x4000 : 0x3000;
        cpu.SetCpl(0);
        PokeDword(kDirectory + 4, randomPde());
        for (uint32_t i = 0; i < 1024; ++i) {
            PokeDword(kSecondTable + i * 4, i < kPages ? randomPte() : 0);
        }
        for (uint32_t at = kFrames; at < kFrames + 12 * 0x1000; at += 4) {
            PokeDword(at, rng());
        }
        bool wp = pick(2) != 0;
        ASSERT_TRUE(cpu.WriteCr0(wp ? (cpu.CR0 | 0x10000u) : (cpu.CR0 & ~0x10000u)));
        ASSERT_TRUE(cpu.WriteCr3(kDirectory));
        ReferenceWalk ref;
        ref.ram.assign(map.RamBase(), map.RamBase() + kRamSize);
        ref.cr3 = kDirectory;
        ref.writeProtect = is486 && wp;
        std::string log = is486 ? "486" : "386";
        for (int step = 0; step < 60; ++step) {
            char line[96];
            const uint32_t what = pick(20);
            if (what <= 1) {
                const uint32_t at = what == 0 ? kSecondTable + pick(kPages) * 4 : kDirectory + 4;
                const uint32_t value = what == 0 ? randomPte() : randomPde();
                PokeDword(at, value);
                ref.SetDword(at, value);
                const uint8_t level = cpu.cpl;
                cpu.SetCpl(0);
                ASSERT_TRUE(cpu.WriteCr3(kDirectory));
                cpu.SetCpl(level);
                std::snprintf(line, sizeof(line), "; [%X] = %08X, MOV CR3", at, value);
                log += line;
                continue;
            }
            if (what == 2) {
                ref.cpl = pick(3) != 0 ? (pick(2) != 0 ? 3 : 0) : static_cast<uint8_t>(1 + pick(2));
                cpu.SetCpl(ref.cpl);
                log += "; CPL " + std::to_string(ref.cpl);
                continue;
            }
            if (what == 3) {
                wp = !wp;
                ref.writeProtect = is486 && wp;
                cpu.SetCpl(0);
                ASSERT_TRUE(cpu.WriteCr0(wp ? (cpu.CR0 | 0x10000u) : (cpu.CR0 & ~0x10000u)));
                cpu.SetCpl(ref.cpl);
                log += wp ? "; WP on" : "; WP off";
                continue;
            }
            const Kind kind = static_cast<Kind>(pick(6));
            const uint32_t size = 1u << pick(3);
            const uint32_t linear =
                kLinear + pick(kPages) * 0x1000 + (pick(3) == 0 ? 0xFFC + pick(4) : pick(0x1000));
            SegmentCache* const segment = segments[pick(3)];
            const uint32_t base = bases[pick(3)];
            if (segment->base != base) {
                SetSegment(*segment, base, 0xFFFFFFFFu, 0x4027 | SegmentFlag::kBig);
            }
            const uint32_t offset = linear - base;
            const uint32_t value = rng();
            uint32_t got = 0;
            cpu.ResetPendingExceptions();
            BeginInstruction(0x100);
            bool ok = false;
            switch (kind) {
                case Kind::kRead:
                    ok = size == 1 ? cpu.ReadByte(segment, offset, reinterpret_cast<uint8_t*>(&got))
                         : size == 2
                             ? cpu.ReadWord(segment, offset, reinterpret_cast<uint16_t*>(&got))
                             : cpu.ReadDword(segment, offset, &got);
                    break;
                case Kind::kWrite:
                    ok = size == 1   ? cpu.WriteByte(segment, offset, static_cast<uint8_t>(value))
                         : size == 2 ? cpu.WriteWord(segment, offset, static_cast<uint16_t>(value))
                                     : cpu.WriteDword(segment, offset, value);
                    break;
                case Kind::kModify:
                    if (size == 1) {
                        ok = cpu.ReadForModifyByte(segment, offset,
                                                   reinterpret_cast<uint8_t*>(&got)) &&
                             cpu.CommitByte(segment, offset, static_cast<uint8_t>(value));
                    } else if (size == 2) {
                        ok = cpu.ReadForModifyWord(segment, offset,
                                                   reinterpret_cast<uint16_t*>(&got)) &&
                             cpu.CommitWord(segment, offset, static_cast<uint16_t>(value));
                    } else {
                        ok = cpu.ReadForModifyDword(segment, offset, &got) &&
                             cpu.CommitDword(segment, offset, value);
                    }
                    break;
                case Kind::kFetch:
                    cpu.EIP = linear;
                    ok = size == 1   ? cpu.FetchByte(reinterpret_cast<uint8_t*>(&got))
                         : size == 2 ? cpu.FetchWord(reinterpret_cast<uint16_t*>(&got))
                                     : cpu.FetchDword(&got);
                    break;
                case Kind::kLinearRead:
                    ok = size == 1
                             ? cpu.ReadLinearByte(linear, reinterpret_cast<uint8_t*>(&got), true)
                         : size == 2
                             ? cpu.ReadLinearWord(linear, reinterpret_cast<uint16_t*>(&got), true)
                             : cpu.ReadLinearDword(linear, &got, true);
                    break;
                case Kind::kLinearWrite:
                    ok = size == 1 ? cpu.WriteLinearByte(linear, static_cast<uint8_t>(value), true)
                         : size == 2
                             ? cpu.WriteLinearWord(linear, static_cast<uint16_t>(value), true)
                             : cpu.WriteLinearDword(linear, value, true);
                    break;
            }
            cpu.executing = false;
            uint8_t bytes[8] = {};
            if (kind == Kind::kWrite || kind == Kind::kLinearWrite) {
                std::memcpy(bytes, &value, 4);
            } else if (kind == Kind::kModify) {
                std::memcpy(bytes + 4, &value, 4);
            }
            const bool expected = ref.Access(linear, size, kind, bytes);
            uint32_t wanted = 0;
            std::memcpy(&wanted, bytes, size);
            static const char* const kKinds[] = {"read",  "write",       "modify",
                                                 "fetch", "linear read", "linear write"};
            std::snprintf(line, sizeof(line), "; %s %u at %X", kKinds[static_cast<int>(kind)], size,
                          linear);
            log += line;
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + log);
            ASSERT_EQ(ok, expected);
            if (ok && kind != Kind::kWrite && kind != Kind::kLinearWrite) {
                ASSERT_EQ(got, wanted);
            }
            if (!ok) {
                ASSERT_EQ(Pending(), std::make_pair(14, ref.code));
                ASSERT_EQ(cpu.CR2, ref.cr2);
            }
            for (const auto& [from, to] : {std::pair{kDirectory, kSecondTable + 0x1000},
                                           std::pair{kFrames, kFrames + 12 * 0x1000}}) {
                if (std::memcmp(map.RamBase() + from, ref.ram.data() + from, to - from) == 0) {
                    continue;
                }
                for (uint32_t at = from; at < to; at += 4) {
                    ASSERT_EQ(PeekDword(at), ref.Dword(at)) << std::hex << "at " << at;
                }
            }
        }
    }
}

}  // namespace
}  // namespace emu::test
