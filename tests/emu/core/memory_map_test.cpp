// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/memory_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bus_test_support.h"
#include "common/text_console.h"
#include "pc_machine_test_support.h"
#include "services_fakes.h"

namespace {

using emu::MemoryMap;
namespace PageFlag = emu::PageFlag;

// One page of the map covers this many bytes, so address a lies on page a >> 10 and page n starts
// at n * kKb. The tests use both forms: 0x1005 is page 4, offset 5.
constexpr uint32_t kKb = 1024;
constexpr uint32_t kMb = 1024 * 1024;

using Access = emu::test::BusCall;

// A device window that answers reads with the low byte of each address plus 0x80 and takes every
// size unless the test says otherwise.
using Window = emu::test::LoggingHandlers<~0u, 0x80>;

// A 64 KB map whose RAM holds the low byte of each address.
class MemoryMapTest : public ::testing::Test {
protected:
    // The fill stops at MemorySize(), so the two trailing pages of the 66 in the page table stay
    // zero. Other tests rely on that to show that nothing was written above the end.
    void SetUp() override {
        ASSERT_TRUE(map.Allocate(64 * kKb, 0, 0));
        for (uint32_t a = 0; a < map.MemorySize(); ++a) {
            map.RamBase()[a] = static_cast<uint8_t>(a);
        }
    }
    // The index is not checked, so n must be below PageCount(), and the table exists only after a
    // successful Allocate.
    const emu::PageDescriptor& Page(uint32_t n) const { return map.PageTable()[n]; }

    MemoryMap map;
    Window window;
};

// Checks how Allocate derives its geometry: the RAM size is rounded up to whole pages, the mask
// falls back to size - 1, and the page table is longer than the RAM.
TEST(MemoryMapGeometry, AllocateRoundsAndChoosesTheMask) {
    struct Case {
        uint32_t ram;
        uint32_t mask;
        uint32_t extra;
        uint32_t size;
        uint32_t expectedMask;
        uint32_t pages;
    };
    // 1000 bytes round up to 1024. A mask of 5000 is not below that size, so 1023 replaces it,
    // while 0xFFFF is kept for 1 MB. The table has two pages more than the RAM: 1024 + 2 = 1026.
    // In the last row the 1500 extra bytes round up to 2 pages, and the 3 are a gap page and the
    // two trailing pages.
    const Case cases[] = {
        {1000, 0, 0, 1024, 1023, 3},
        {1000, 5000, 0, 1024, 1023, 3},
        {1 * kMb, 0, 0, kMb, 0xFFFFF, 1026},
        {1 * kMb, 0xFFFF, 0, kMb, 0xFFFF, 1026},
        // The mask is size - 1 even when that is no power of two.
        {640 * kKb, 0, 0, 640 * kKb, 640 * kKb - 1, 642},
        {4 * kKb, 0, 1500, 4 * kKb, 4 * kKb - 1, 4 + 2 + 3},
    };
    for (const Case& c : cases) {
        MemoryMap map;
        ASSERT_TRUE(map.Allocate(c.ram, c.mask, c.extra));
        EXPECT_EQ(map.MemorySize(), c.size);
        EXPECT_EQ(map.AddressMask(), c.expectedMask);
        EXPECT_EQ(map.PageCount(), c.pages);
        EXPECT_EQ(map.PagedSize(), c.pages * kKb);
        // Each page starts out serving itself, with a context that already points at its own first
        // byte, so the default handler needs only the offset inside the page. The trailing pages
        // are set up in the same way.
        for (uint32_t page = 0; page < c.pages; ++page) {
            const emu::PageDescriptor& d = map.PageTable()[page];
            EXPECT_EQ(d.read.context, map.RamBase() + page * kKb);
            EXPECT_EQ(d.read.page, page);
            EXPECT_EQ(d.write.context, map.RamBase() + page * kKb);
        }
    }

    MemoryMap map;
    ASSERT_TRUE(map.Allocate(kMb, 0, 0));
    // A size of 0 is a valid request that frees the memory, so it returns true, unlike the refused
    // sizes in the next test.
    EXPECT_TRUE(map.Allocate(0, 0, 0));
    EXPECT_EQ(map.MemorySize(), 0u);
    EXPECT_EQ(map.PageCount(), 0u);
    EXPECT_EQ(map.RamBase(), nullptr);
    // Everything is out of range now.
    EXPECT_EQ(map.ReadByte(0, 0), 0xFF);
    // There is no result to check here. With a null RAM base, a write that was not dropped would
    // go through a null pointer.
    map.WriteDword(0, 1);
}

// Both sizes fail because the layout would need 2^32 bytes or more. 0xFFFFFC01 already rounds up
// to 2^32. 0xFFFFF800 is a whole number of pages, but the two trailing pages add 0x800 and reach
// 2^32.
TEST(MemoryMapGeometry, RefusesALayoutBeyond32Bits) {
    MemoryMap map;
    ASSERT_TRUE(map.Allocate(4 * kKb, 0, 0));
    EXPECT_FALSE(map.Allocate(0xFFFFFC01u, 0, 0));
    EXPECT_FALSE(map.Allocate(0xFFFFF800u, 0, 0));
    // A refused size still frees the 4 KB that were allocated before, so a caller can't count on
    // the old memory after a failed Allocate.
    EXPECT_EQ(map.MemorySize(), 0u);
    EXPECT_EQ(map.PageCount(), 0u);
}

// The lowest address holds the lowest byte: after the dword write 0x1234 holds 0xEF, and the word
// at 0x1236 is the upper half, 0xDEAD.
TEST_F(MemoryMapTest, RamReadsAndWritesLittleEndian) {
    map.WriteDword(0x1234, 0xDEADBEEF);
    EXPECT_EQ(map.ReadByte(0x1234, 0), 0xEF);
    EXPECT_EQ(map.ReadWord(0x1236, 0), 0xDEAD);
    EXPECT_EQ(map.ReadDword(0x1234, 0), 0xDEADBEEFu);
    map.WriteWord(0x2000, 0x1122);
    EXPECT_EQ(map.RamBase()[0x2000], 0x22);
    EXPECT_EQ(map.RamBase()[0x2001], 0x11);
    map.WriteByte(0x3FF, 0x77);
    // This word crosses from page 0 to page 1. Its low byte is the 0x77 just written and its high
    // byte is the untouched 0x00 at 0x400, which also shows that the byte write did not spill
    // over.
    EXPECT_EQ(map.ReadWord(0x3FF, 0), 0x0077);
}

TEST_F(MemoryMapTest, OutOfRangeReadsOpenBusAndDropsWrites) {
    const uint32_t size = map.MemorySize();
    map.RamBase()[size - 1] = 0x42;
    EXPECT_EQ(map.ReadByte(size, 0), 0xFF);
    EXPECT_EQ(map.ReadByte(0xFFFFFFFF, 0), 0xFF);
    // Accesses that reach past the end: the RAM bytes below it and the open bus above.
    EXPECT_EQ(map.ReadWord(size - 1, 0), 0xFF42);
    // The bytes from the lowest up are 0xFE from the fill, the 0x42 set above, then two open-bus
    // bytes of 0xFF.
    EXPECT_EQ(map.ReadDword(size - 2, 0), 0xFFFF42FEu);
    EXPECT_EQ(map.ReadDword(size - 1, 0), 0xFFFFFF42u);
    // Addresses are 32-bit: the high word of this one wraps to address 0.
    EXPECT_EQ(map.ReadDword(0xFFFFFFFE, 0), 0x0100FFFFu);
    // The access is split at the end of memory: the low byte lands in the last RAM byte and the
    // high byte is dropped.
    map.WriteWord(size - 1, 0x1111);
    map.WriteDword(size, 0x22222222);
    EXPECT_EQ(map.RamBase()[size - 1], 0x11);
    // The pages behind the end have real storage, so a write that got through would show up here
    // rather than crash.
    for (uint32_t i = 0; i < 2 * kKb; ++i) {
        ASSERT_EQ(map.RamBase()[size + i], 0) << i;
    }
}

// The page flags of one page decide where its accesses go.
struct FlagCase {
    const char* name;
    int access;  // 1, 2, 4 read; -1, -2, -4 write
    // Guest address. Its upper bits choose the page and thus the route; an offset of 3FDh to 3FFh
    // makes a wide access cross into the next page.
    uint32_t address;
    // Bit n set means that the window takes accesses of n bytes, so 1 << 1 stands for bytes and 1
    // << 2 for words.
    uint32_t acceptSizes;
    // Expected calls as address, size and value, with value 0 for reads. Declined attempts are
    // listed too, as the window logs a call before its answer is known to the map.
    std::vector<Access> windowLog;
    // Compared only when access is positive; the write cases leave it at 0.
    uint32_t readValue;
    std::vector<std::pair<uint32_t, uint8_t>> ram;  // RAM bytes afterwards
};

// Pages 4 and 5 belong to the window. Page 6 is readable only, page 7 has no access, page 8 is
// plain RAM.
class MemoryMapFlagTest : public MemoryMapTest, public ::testing::WithParamInterface<FlagCase> {
protected:
    // The base SetUp must run first, since handlers and access bits are stored in the page table
    // that Allocate creates. Pages 4 and 5 cover 0x1000 to 0x17FF, page 6 starts at 0x1800 and
    // page 7 at 0x1C00.
    void SetUp() override {
        MemoryMapTest::SetUp();
        ASSERT_TRUE(map.SetReadHandler(4, 2, &window, &Window::Read, false));
        ASSERT_TRUE(map.SetWriteHandler(4, 2, &window, &Window::Write, false));
        // The first argument is the access, with bit 0 for reading and bit 1 for writing, followed
        // by the first page and the number of pages.
        ASSERT_TRUE(map.SetPageAccess(1, 6, 1));
        ASSERT_TRUE(map.SetPageAccess(0, 7, 1));
    }
};

TEST_P(MemoryMapFlagTest, RoutesTheAccess) {
    const FlagCase& c = GetParam();
    // Set before the access, because the window's answer decides whether the map stops there or
    // tries smaller sizes.
    window.acceptSizes = c.acceptSizes;
    uint32_t value = 0;
    switch (c.access) {
        case 1:
            value = map.ReadByte(c.address, 0);
            break;
        case 2:
            value = map.ReadWord(c.address, 0);
            break;
        case 4:
            value = map.ReadDword(c.address, 0);
            break;
        case -1:
            // The write data uses a different value for each byte, A1, B2, C3 and D4 from the
            // lowest up, so the log and the RAM show which byte went where.
            map.WriteByte(c.address, 0xA1);
            break;
        case -2:
            map.WriteWord(c.address, 0xB2A1);
            break;
        case -4:
            map.WriteDword(c.address, 0xD4C3B2A1);
            break;
    }
    // The whole log must match, so the order counts as well: the full size first, then the low
    // half with its own splits, then the high half.
    EXPECT_EQ(window.calls, c.windowLog);
    if (c.access > 0) {
        EXPECT_EQ(value, c.readValue);
    }
    // Read cases mostly list no bytes. For writes this tells a taken access, which leaves RAM as
    // it was, from a declined one, which is stored there.
    for (const auto& [address, byte] : c.ram) {
        EXPECT_EQ(map.RamBase()[address], byte) << std::hex << address;
    }
}

// These masks use the access size in bytes as the bit number, so a dword would be bit 4. Neither
// kBytesOnly nor kWordsOnly sets that bit, and a dword is declined under both.
constexpr uint32_t kAll = ~0u;
constexpr uint32_t kBytesOnly = 1u << 1;
constexpr uint32_t kWordsOnly = 1u << 2;
constexpr uint32_t kNone = 0;

// Expected values follow from the low address byte plus 0x80. At 0x13FC the bytes FC, FD, FE, FF
// become 7C, 7D, 7E, 7F, which gives 0x7F7E7D7C. A dword at 0x13FD first splits into words at
// 0x13FD and 0x13FF; the second crosses the page end and splits again. Bytes declined by the
// window come from RAM without the 0x80, such as 0xFF at 0x13FF.
INSTANTIATE_TEST_SUITE_P(
    Pages, MemoryMapFlagTest,
    ::testing::Values(
        // Device pages get the full guest address and the whole access.
        FlagCase{"HandlerByte", 1, 0x1005, kAll, {{0x1005, 1, 0}}, 0x85, {}},
        FlagCase{"HandlerWord", 2, 0x1006, kAll, {{0x1006, 2, 0}}, 0x8786, {}},
        FlagCase{"HandlerDword", 4, 0x13FC, kAll, {{0x13FC, 4, 0}}, 0x7F7E7D7C, {}},
        // A declined access: halves, then RAM.
        FlagCase{"DeclinedWordFallsToBytes",
                 2,
                 0x1006,
                 kBytesOnly,
                 {{0x1006, 2, 0}, {0x1006, 1, 0}, {0x1007, 1, 0}},
                 0x8786,
                 {}},
        FlagCase{"DeclinedEverywhereReadsRam",
                 2,
                 0x1006,
                 kNone,
                 {{0x1006, 2, 0}, {0x1006, 1, 0}, {0x1007, 1, 0}},
                 0x0706,
                 {}},
        FlagCase{"DeclinedByteWriteStoresRam",
                 -1,
                 0x1010,
                 kNone,
                 {{0x1010, 1, 0xA1}},
                 0,
                 {{0x1010, 0xA1}}},
        FlagCase{
            "TakenByteWriteLeavesRam", -1, 0x1010, kAll, {{0x1010, 1, 0xA1}}, 0, {{0x1010, 0x10}}},
        // Page ends: a word at 3FFh, dwords at 3FDh and 3FEh split across the page boundary.
        FlagCase{"WordAt3FF", 2, 0x13FF, kAll, {{0x13FF, 1, 0}, {0x1400, 1, 0}}, 0x807F, {}},
        FlagCase{"DwordAt3FD",
                 4,
                 0x13FD,
                 kAll,
                 {{0x13FD, 2, 0}, {0x13FF, 1, 0}, {0x1400, 1, 0}},
                 0x807F7E7D,
                 {}},
        FlagCase{"DwordAt3FE", 4, 0x13FE, kAll, {{0x13FE, 2, 0}, {0x1400, 2, 0}}, 0x81807F7E, {}},
        FlagCase{"DwordAt3FDWordsOnly",
                 4,
                 0x13FD,
                 kWordsOnly,
                 {{0x13FD, 2, 0}, {0x13FF, 1, 0}, {0x1400, 1, 0}},
                 // 3FFh and 400h are declined at size 1 and come from RAM.
                 0x00FF7E7D,
                 {}},
        FlagCase{"DwordDeclinedToBytes",
                 4,
                 0x1100,
                 kBytesOnly,
                 {{0x1100, 4, 0},
                  {0x1100, 2, 0},
                  {0x1100, 1, 0},
                  {0x1101, 1, 0},
                  {0x1102, 2, 0},
                  {0x1102, 1, 0},
                  {0x1103, 1, 0}},
                 0x83828180,
                 {}},
        FlagCase{"WriteWordAt3FF", -2, 0x13FF, kAll, {{0x13FF, 1, 0xA1}, {0x1400, 1, 0xB2}}, 0, {}},
        FlagCase{
            "WriteDwordAt3FE", -4, 0x13FE, kAll, {{0x13FE, 2, 0xB2A1}, {0x1400, 2, 0xD4C3}}, 0, {}},
        FlagCase{"WriteDwordDeclinedToRam",
                 -4,
                 0x1200,
                 kNone,
                 {{0x1200, 4, 0xD4C3B2A1},
                  {0x1200, 2, 0xB2A1},
                  {0x1200, 1, 0xA1},
                  {0x1201, 1, 0xB2},
                  {0x1202, 2, 0xD4C3},
                  {0x1202, 1, 0xC3},
                  {0x1203, 1, 0xD4}},
                 0,
                 {{0x1200, 0xA1}, {0x1201, 0xB2}, {0x1202, 0xC3}, {0x1203, 0xD4}}},
        // A word from the last RAM page into the window: the halves go their own ways.
        FlagCase{"WordIntoTheWindow", 2, 0x0FFF, kAll, {{0x1000, 1, 0}}, 0x80FF, {}},
        // Page 6 is read-only, page 7 has no access; page 8 stays plain RAM.
        FlagCase{"ReadOnlyReads", 2, 0x1802, kAll, {}, 0x0302, {}},
        FlagCase{"ReadOnlyKeepsRam",
                 -4,
                 0x1800,
                 kAll,
                 {},
                 0,
                 {{0x1800, 0x00}, {0x1801, 0x01}, {0x1802, 0x02}, {0x1803, 0x03}}},
        FlagCase{"NoAccessReadsOpenBus", 4, 0x1C00, kAll, {}, 0xFFFFFFFF, {}},
        FlagCase{"NoAccessKeepsRam", -2, 0x1C00, kAll, {}, 0, {{0x1C00, 0x00}, {0x1C01, 0x01}}},
        FlagCase{"NoAccessToRamWord", 2, 0x1FFF, kAll, {}, 0x00FF, {}},
        FlagCase{"PlainRamWrite", -2, 0x2004, kAll, {}, 0, {{0x2004, 0xA1}, {0x2005, 0xB2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the descriptor fields themselves, not just the routing: installing a handler adds flags
// beside the access bits, and resetting pages removes the handler but not a changed access.
TEST_F(MemoryMapTest, DeviceHandlerPagesKeepTheirFlagsAndContexts) {
    ASSERT_TRUE(map.SetReadHandler(2, 1, &window, &Window::Read, true));
    ASSERT_TRUE(map.SetWriteHandler(3, 1, nullptr, nullptr, false));
    EXPECT_EQ(Page(2).flags, PageFlag::kReadable | PageFlag::kWritable | PageFlag::kReadHandler |
                                 PageFlag::kReadKeepAddress);
    EXPECT_EQ(Page(2).read.context, &window);
    // A null handler means plain RAM through the linear handler.
    EXPECT_EQ(Page(3).flags, PageFlag::kReadable | PageFlag::kWritable | PageFlag::kWriteHandler);
    // The linear handler adds the full address, so its context is the start of RAM. The default
    // page handler has the start of its page instead; mixing up handler and context would reach
    // the wrong bytes.
    EXPECT_EQ(Page(3).write.context, map.RamBase());
    EXPECT_EQ(Page(3).write.handler, &MemoryMap::LinearBufferWrite);
    map.WriteDword(0xC10, 0x01020304);
    EXPECT_EQ(map.ReadDword(0xC10, 0), 0x01020304u);

    // Back to plain RAM; access bits stay.
    ASSERT_TRUE(map.SetPageAccess(1, 2, 2));
    // The access was narrowed to read-only just before, so the single kReadable flag shows that
    // ResetPages cleared the handler and keep-address bits without reopening the page for writes.
    map.ResetPages(2, 2);
    EXPECT_EQ(Page(2).flags, PageFlag::kReadable);
    EXPECT_EQ(Page(2).read.handler, &MemoryMap::PageBufferRead);
    EXPECT_EQ(Page(2).read.context, map.RamBase() + 2 * kKb);
    EXPECT_EQ(Page(3).write.handler, &MemoryMap::PageBufferWrite);
    // Page 2 starts at 0x800. The fill byte 0x05 is still there, so neither the handler nor the
    // reset touched the RAM contents.
    EXPECT_EQ(map.ReadByte(0x805, 0), 0x05);
}

// Pins down what the range setters return and which pages they change when a range is empty,
// starts past the table or runs over its end. Callers must know that false does not mean that
// nothing was changed.
TEST_F(MemoryMapTest, RangeResults) {
    const uint32_t pages = map.PageCount();  // 66
    EXPECT_TRUE(map.SetReadHandler(0, 0, &window, &Window::Read, false));
    EXPECT_FALSE(map.SetReadHandler(pages, 1, &window, &Window::Read, false));
    // With 66 pages the range starts at page 64 and only pages 64 and 65 exist. Those get the
    // handler although the result is false, and page 63 keeps its own.
    EXPECT_FALSE(map.SetReadHandler(pages - 2, 5, &window, &Window::Read, false));
    EXPECT_EQ(Page(pages - 1).read.context, &window);
    EXPECT_EQ(Page(pages - 3).read.context, map.RamBase() + (pages - 3) * kKb);
    // Page 1 plus this count is 0 in 32-bit arithmetic, so a plain comparison of the range's end
    // with the page count would take the range for one that fits.
    EXPECT_FALSE(map.SetReadHandler(1, 0xFFFFFFFF, &window, &Window::Read, false));

    EXPECT_TRUE(map.SetWriteHandler(0, 0, &window, &Window::Write, false));
    // For the same ranges the write setter returns true where the read setter returns false, so
    // its result doesn't tell a caller that a range was cut short.
    EXPECT_TRUE(map.SetWriteHandler(pages, 1, &window, &Window::Write, false));
    EXPECT_TRUE(map.SetWriteHandler(pages - 2, 5, &window, &Window::Write, false));
    EXPECT_EQ(Page(pages - 1).write.context, &window);

    // An empty range succeeds even with the access value 4, which is refused as soon as there is a
    // page to change. Values outside 0 to 3 leave the page as it was, here with access 3.
    EXPECT_TRUE(map.SetPageAccess(4, 0, 0));
    EXPECT_FALSE(map.SetPageAccess(4, 0, 1));
    EXPECT_FALSE(map.SetPageAccess(-1, 0, 1));
    EXPECT_EQ(map.GetPageAccess(0), 3u);
    EXPECT_FALSE(map.SetPageAccess(2, pages, 1));
    // The last page is changed before the range runs out, so it ends up write-only (2) although
    // the call returns false.
    EXPECT_FALSE(map.SetPageAccess(2, pages - 1, 2));
    EXPECT_EQ(map.GetPageAccess(pages - 1), 2u);
    // A page beyond the table reports no access, which agrees with the open bus that a read there
    // gives.
    EXPECT_EQ(map.GetPageAccess(pages), 0u);

    EXPECT_TRUE(map.SetProtect(false, 0, 0));
    EXPECT_FALSE(map.SetProtect(false, pages, 1));
    EXPECT_FALSE(map.SetProtect(false, pages - 1, 2));
    // The mask covers both state flags, so equality also proves that the opposite one is clear.
    // Switching the page back below must likewise replace the flag rather than add to it.
    EXPECT_EQ(Page(pages - 1).flags & 0xC00, PageFlag::kOmitFromState);
    EXPECT_TRUE(map.SetProtect(true, pages - 1, 1));
    EXPECT_EQ(Page(pages - 1).flags & 0xC00, PageFlag::kKeepInState);
}

// A map of 1 MB has pages 0 to 1025, so the empty range and the one starting at page 2000 must
// mark nothing.
TEST(MemoryMapMarks, MarkRangeIsClippedToThePageTable) {
    MemoryMap map;
    ASSERT_TRUE(map.Allocate(kMb, 0, 0));
    map.SetMarkRange(0, 0, true);
    map.SetMarkRange(2000, 5, true);
    for (uint32_t page = 0; page < map.PageCount(); ++page) {
        ASSERT_EQ(map.PageTable()[page].flags & PageFlag::kMarked, 0u) << page;
    }
    // The range asks for pages 1020 to 1119 and is cut to 1020 to 1025. The loop checks the whole
    // table, so a mark on a lower page would fail too.
    map.SetMarkRange(1020, 100, true);
    for (uint32_t page = 0; page < map.PageCount(); ++page) {
        EXPECT_EQ((map.PageTable()[page].flags & PageFlag::kMarked) != 0, page >= 1020) << page;
    }
    map.SetMarkRange(1024, 1, false);
    EXPECT_EQ(map.PageTable()[1024].flags & PageFlag::kMarked, 0u);
    EXPECT_NE(map.PageTable()[1025].flags & PageFlag::kMarked, 0u);
    // Marked pages still read and write RAM through the map.
    map.WriteByte(1020 * kKb, 0x5A);
    EXPECT_EQ(map.ReadByte(1020 * kKb, 0), 0x5A);
}

// ---- Remapping ----

TEST_F(MemoryMapTest, RemappedReadsUseTheServingPage) {
    // Takes the first page to redirect, the page that serves it, and a count. Page 8 starts at
    // 0x2000 and page 9 at 0x2400, so a read of 0x2005 is answered from 0x2405.
    map.RemapRead(8, 9, 1);
    EXPECT_EQ(Page(8).flags & PageFlag::kReadRemapped, PageFlag::kReadRemapped);
    EXPECT_EQ(Page(8).read.page, 9u);
    EXPECT_EQ(Page(8).read.context, map.RamBase() + 9 * kKb);
    // The serving page now reads linearly from RAM.
    EXPECT_EQ(Page(9).read.handler, &MemoryMap::LinearBufferRead);
    EXPECT_EQ(Page(9).read.context, map.RamBase());
    // The serving page is changed as well: it now carries the handler flag even though nobody
    // installed a device there. The linear handler can serve both its own addresses and those
    // redirected to it.
    EXPECT_NE(Page(9).flags & PageFlag::kReadHandler, 0u);

    map.RamBase()[0x2405] = 0x99;
    EXPECT_EQ(map.ReadByte(0x2005, 0), 0x99);
    // The low byte is the fill value 0x04 from 0x2404 and the high byte the 0x99 stored at 0x2405,
    // so both halves come from the serving page.
    EXPECT_EQ(map.ReadWord(0x2004, 0), 0x9904);
    // Writes are not remapped.
    map.WriteByte(0x2005, 0x11);
    EXPECT_EQ(map.RamBase()[0x2005], 0x11);
    // After the write the two directions differ: the byte sits at 0x2005, yet reading that address
    // still shows 0x2405. It becomes visible below, once the remap is undone.
    EXPECT_EQ(map.ReadByte(0x2005, 0), 0x99);

    // Remapping a page to itself undoes it.
    map.RemapRead(8, 8, 1);
    EXPECT_EQ(Page(8).flags & PageFlag::kReadRemapped, 0u);
    EXPECT_EQ(Page(8).read.page, 8u);
    EXPECT_EQ(Page(8).read.context, map.RamBase() + 8 * kKb);
    EXPECT_EQ(map.ReadByte(0x2005, 0), 0x11);
}

// A handler on the serving page sees the remapped address, or with 100h/200h the guest's own.
TEST_F(MemoryMapTest, KeepAddressFlagChoosesTheAddressTheServingHandlerSees) {
    // A fresh map and window for each round keep the log and the remapping of one mode out of the
    // other.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep" : "remapped");
        MemoryMap m;
        ASSERT_TRUE(m.Allocate(64 * kKb, 0, 0));
        Window w;
        // The handlers are installed before the remap, which then picks up the serving page's
        // handler instead of the linear RAM one.
        ASSERT_TRUE(m.SetReadHandler(9, 1, &w, &Window::Read, keep));
        ASSERT_TRUE(m.SetWriteHandler(9, 1, &w, &Window::Write, keep));
        m.RemapRead(8, 9, 1);
        m.RemapWrite(8, 9, 1);
        const uint32_t seen = keep ? 0x2005 : 0x2405;
        // The value can't tell the two modes apart, since 0x2005 and 0x2405 have the same low byte
        // and both give 0x85. The log comparison below does that.
        EXPECT_EQ(m.ReadByte(0x2005, 0), static_cast<uint8_t>(seen + 0x80));
        EXPECT_EQ(m.ReadWord(0x2005, 0),
                  static_cast<uint16_t>(((seen + 0x81) & 0xFF) << 8 | ((seen + 0x80) & 0xFF)));
        m.WriteByte(0x2005, 0x31);
        // The word arrives as one access of size 2: a single remap to a page that serves itself
        // does not force a split.
        EXPECT_EQ(w.calls, (std::vector<Access>{{seen, 1, 0}, {seen, 2, 0}, {seen, 1, 0x31}}));

        // A declined access on the remapped path falls to RAM at the remapped address.
        w.acceptSizes = 0;
        w.calls.clear();
        m.WriteByte(0x2006, 0x66);
        EXPECT_EQ(m.RamBase()[0x2406], 0x66);
        // This local map was never filled, so 0 is its state after Allocate and shows that nothing
        // was stored at the guest's own address. The RAM fallback uses 0x2406 in both modes,
        // whatever address the handler saw.
        EXPECT_EQ(m.RamBase()[0x2006], 0x00);
        EXPECT_EQ(m.ReadByte(0x2006, 0), 0x66);
    }
}

TEST_F(MemoryMapTest, RemapSplitRules) {
    // Page 10 remapped to page 11, which is itself remapped to page 12: one level only, so a word
    // on page 10 splits and each byte comes from page 11's own entry.
    ASSERT_TRUE(map.SetReadHandler(11, 1, &window, &Window::Read, false));
    // Page 11 is redirected before page 10, so that page 10 is pointed at a page that already
    // carries the remap bit.
    map.RemapRead(11, 12, 1);
    map.RemapRead(10, 11, 1);
    window.calls.clear();
    EXPECT_EQ(map.ReadWord(0x2810, 0), 0x9190);
    // 0x2810 is offset 10h of page 10 and becomes 0x2C10 on page 11. Following the second step as
    // well would have given 0x3010 on page 12.
    EXPECT_EQ(window.calls, (std::vector<Access>{{0x2C10, 1, 0}, {0x2C11, 1, 0}}));

    // A page with the remap bit that serves itself: words split into bytes.
    window.calls.clear();
    ASSERT_TRUE(map.SetReadHandler(20, 1, &window, &Window::Read, false));
    // The bit is set by hand because RemapRead with the page as its own target clears it, so that
    // call can't produce this state.
    map.PageTable()[20].flags |= PageFlag::kReadRemapped;
    EXPECT_EQ(map.ReadWord(0x5010, 0), 0x9190);
    EXPECT_EQ(window.calls, (std::vector<Access>{{0x5010, 1, 0}, {0x5011, 1, 0}}));

    // Remapped to an unreadable page: the unmapped handler, open bus.
    ASSERT_TRUE(map.SetPageAccess(0, 31, 1));
    map.RemapRead(30, 31, 1);
    // 0x7802 lies on page 30, which is itself still readable. The serving page's access decides,
    // so the page has to be closed before it is used as a target.
    EXPECT_EQ(map.ReadWord(0x7802, 0), 0xFFFF);
    EXPECT_EQ(map.ReadByte(0x7802, 0), 0xFF);

    // A range that runs past the page table stops there.
    map.RemapWrite(map.PageCount() - 1, 40, 5);
    // Only the first of the five pages exists. Page 41 would have served the second one, and its
    // default handler below shows that no serving page was prepared for a page outside the table.
    EXPECT_EQ(map.PageTable()[map.PageCount() - 1].write.page, 40u);
    EXPECT_EQ(Page(41).write.handler, &MemoryMap::PageBufferWrite);
    // A serving page outside the table is ignored, and page 3 goes on serving itself.
    map.RemapWrite(3, map.PageCount(), 1);
    EXPECT_EQ(Page(3).write.page, 3u);
}

TEST_F(MemoryMapTest, MapBufferServesPagesFromAHostBuffer) {
    std::vector<uint8_t> buffer(2 * kKb, 0xEE);
    map.MapBuffer(50, 2, buffer.data());
    // Each page's context points at its own 1 KB slice, so the buffer must hold count * 1024 bytes
    // and stay alive while the pages are mapped.
    EXPECT_EQ(Page(51).read.context, buffer.data() + kKb);
    // The word crosses from page 50 to page 51, so it takes one byte from each slice of the
    // buffer.
    EXPECT_EQ(map.ReadWord(50 * kKb + 0x3FF, 0), 0xEEEE);
    map.WriteDword(51 * kKb + 8, 0x01020304);
    EXPECT_EQ(buffer[kKb + 8], 0x04);
    // The RAM beneath the mapped page keeps its fill byte, 0x08, so the buffer hides it and is not
    // a copy of it.
    EXPECT_EQ(map.RamBase()[51 * kKb + 8], static_cast<uint8_t>(51 * kKb + 8));
}

// ---- Block operations ----

TEST_F(MemoryMapTest, BlockOperationsWrapInsideTheMask) {
    uint8_t out[4] = {};
    // The mask applies to each address in turn: 0x3FE, 0x3FF, then 0x000 and 0x001. A transfer
    // under a small mask therefore never leaves the first KB.
    EXPECT_TRUE(map.ReadBlock(0x3FE, out, 4, 0x3FF));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xFE, 0xFF, 0x00, 0x01}));
    // Mask 0 means the map's mask (FFFFh here).
    EXPECT_TRUE(map.ReadBlock(0xFFFF, out, 2, 0));
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x00);

    const uint8_t in[3] = {1, 2, 3};
    // Writes wrap in the same way: the third byte goes to address 0, not to the first trailing
    // page.
    EXPECT_TRUE(map.WriteBlock(0xFFFE, in, 3, 0));
    EXPECT_EQ(map.RamBase()[0xFFFE], 1);
    EXPECT_EQ(map.RamBase()[0xFFFF], 2);
    EXPECT_EQ(map.RamBase()[0x0000], 3);

    EXPECT_TRUE(map.CopyBlock(0x100, 0x101, 4, 0));  // upward, byte by byte: a smear
    // The source byte at 0x100 is 0 and is carried into the next address at every step. A copy
    // that allowed for the overlap would give 0x03020100 instead.
    EXPECT_EQ(map.ReadDword(0x101, 0), 0x00000000u);
    // The count is in words, so 2 moves four bytes: 00, 01, 02 and 03 from 0x200.
    EXPECT_TRUE(map.CopyWords(0x200, 0x300, 2, 0));
    EXPECT_EQ(map.ReadDword(0x300, 0), 0x03020100u);

    std::vector<uint8_t> bytes = {9, 8, 7};
    common::MemoryStream stream;
    ASSERT_TRUE(stream.Attach(bytes.data(), 3));
    EXPECT_TRUE(map.WriteFromStream(0x500, stream, 2, 0));
    EXPECT_EQ(map.ReadWord(0x500, 0), 0x0809);
    // One byte is left in the stream. The call fails, but that byte has already been stored, so a
    // failed load can leave part of its data in memory.
    EXPECT_FALSE(map.WriteFromStream(0x600, stream, 2, 0));
    EXPECT_EQ(map.ReadByte(0x600, 0), 7);
}

TEST_F(MemoryMapTest, FillFromStreamLoadsRecordsStraightIntoRam) {
    ASSERT_TRUE(map.SetPageAccess(0, 0, 64));  // no handlers and no access bits are involved
    std::vector<uint8_t> image = {0x10, 0x11, 0x12, 0x13, 0x14};
    // Each call attaches a new stream at the start of the image, so a refused call can't use up
    // bytes meant for the next one.
    const auto fill = [&](uint32_t start, int32_t record, int32_t stride) {
        common::MemoryStream stream;
        EXPECT_TRUE(stream.Attach(image.data(), static_cast<int64_t>(image.size())));
        return map.FillFromStream(stream, start, record, stride);
    };
    const uint32_t size = map.MemorySize();
    // Record sizes of 0 and 9 are refused, and so is a start address that is already at the end of
    // memory.
    EXPECT_FALSE(fill(0, 0, 1));
    EXPECT_FALSE(fill(0, 9, 1));
    EXPECT_FALSE(fill(size, 1, 1));
    // A stride below 1 would reload the same record forever or walk backwards.
    EXPECT_FALSE(fill(0, 1, 0));
    EXPECT_FALSE(fill(0, 1, -2));

    // The odd bytes of an interleaved pair.
    EXPECT_TRUE(fill(0x101, 1, 2));
    // Five records of one byte land at 0x101, 0x103, 0x105, 0x107 and 0x109. The even addresses
    // between them keep their fill values, which a second load could then replace.
    const std::vector<uint8_t> expected = {0x00, 0x10, 0x02, 0x11, 0x04, 0x12,
                                           0x06, 0x13, 0x08, 0x14, 0x0A};
    EXPECT_EQ(std::vector<uint8_t>(map.RamBase() + 0x100, map.RamBase() + 0x10B), expected);

    // Records that no longer fit stop the load; it still succeeds.
    EXPECT_TRUE(fill(size - 3, 2, 2));
    // The first record fills size - 3 and size - 2. The next would start at size - 1 and need a
    // byte beyond the end, so it is left out whole and the last RAM byte keeps its fill value.
    EXPECT_EQ(map.RamBase()[size - 3], 0x10);
    EXPECT_EQ(map.RamBase()[size - 2], 0x11);
    EXPECT_EQ(map.RamBase()[size - 1], static_cast<uint8_t>(size - 1));
    EXPECT_EQ(map.RamBase()[size], 0);
}

// ---- Extra area ----

TEST(MemoryMapExtraArea, SwitchingShowsTheAreaAboveAGapPage) {
    MemoryMap map;
    // Pages 0 to 3 are RAM, page 4 is the gap, and pages 5 and 6 hold the extra area.
    ASSERT_TRUE(map.Allocate(4 * kKb, 0, 2 * kKb));
    EXPECT_EQ(map.ExtraAreaBase(), map.RamBase() + 5 * kKb);
    EXPECT_EQ(map.GetPageAccess(4), 0u);
    std::memset(map.ExtraAreaBase(), 0x3C, 2 * kKb);
    // The gap page has storage. With 0x55 in it, the 0xFF read further down proves that access is
    // closed rather than that the page happens to be empty.
    map.RamBase()[4 * kKb] = 0x55;

    uint32_t end = 0;
    uint32_t last = 0;
    uint32_t lastMinus2 = 0;
    // The map writes through these pointers whenever its size changes, so the variables must
    // outlive the link. They receive the size, the size - 1 and the size - 3.
    map.SetCpuLimitLinks(&end, &last, &lastMinus2);
    EXPECT_TRUE(map.SetExtraAreaEnabled(true));
    // 4 KB of RAM, 1 KB of gap and 2 KB of area make 7 KB. The area counts from the start of RAM,
    // so the gap is part of the size although it can't be read.
    EXPECT_EQ(map.MemorySize(), 7 * kKb);
    EXPECT_EQ(end, 7 * kKb);
    EXPECT_EQ(last, 7 * kKb - 1);
    EXPECT_EQ(lastMinus2, 7 * kKb - 3);
    EXPECT_EQ(map.ReadByte(4 * kKb, 0), 0xFF);  // the gap page
    EXPECT_EQ(map.ReadWord(5 * kKb, 0), 0x3C3C);
    EXPECT_EQ(map.ReadByte(7 * kKb, 0), 0xFF);

    // Enabling twice must not add the area again; the size stays at 7 KB.
    EXPECT_TRUE(map.SetExtraAreaEnabled(true));
    EXPECT_EQ(map.MemorySize(), 7 * kKb);
    EXPECT_TRUE(map.SetExtraAreaEnabled(false));
    EXPECT_EQ(map.MemorySize(), 4 * kKb);
    EXPECT_EQ(end, 4 * kKb);

    // Init keeps the gap page closed.
    ASSERT_TRUE(map.SetExtraAreaEnabled(true));
    int32_t rate = 0;
    ASSERT_TRUE(map.Init(&rate));
    EXPECT_FALSE(map.ExtraAreaEnabled());
    EXPECT_EQ(map.MemorySize(), 4 * kKb);
    EXPECT_EQ(map.GetPageAccess(4), 0u);
    // Init dropped the limit links: the processor stores them again in its own Init.
    end = 0;
    // The size grows again here, but the variable keeps the 0 it was given, as the map no longer
    // holds a pointer to it.
    ASSERT_TRUE(map.SetExtraAreaEnabled(true));
    EXPECT_EQ(end, 0u);
}

// ---- Life cycle and notices ----

class MemoryMapNoticeTest : public ::testing::Test {
protected:
    // Declared before the machine, which takes its address. Members are built in this order, so
    // the pointer refers to a finished object.
    services_test::FakeCpu cpu;
    services_test::FakeMachine machine{&cpu};
    MemoryMap map;
    // Device notices, as opposed to the page notices that the processor stub collects. Tests clear
    // both lists between steps to look at one call at a time.
    std::vector<uint32_t>& Notices() { return machine.recorder->notices; }
};

// Covers an allocation, a page change and a free without SetMachine. All three would be told with
// a link, so the lists are empty only because there is none.
TEST_F(MemoryMapNoticeTest, NothingIsToldWithoutTheMachineLink) {
    ASSERT_TRUE(map.Allocate(64 * kKb, 0, 0));
    ASSERT_TRUE(map.SetReadHandler(1, 1, nullptr, nullptr, false));
    map.Done();
    EXPECT_TRUE(cpu.pageNotices.empty());
    EXPECT_TRUE(Notices().empty());
}

TEST_F(MemoryMapNoticeTest, PageChangesReachTheProcessor) {
    ASSERT_TRUE(map.Allocate(64 * kKb, 0, 0));
    // Linked after Allocate, so the notice for the whole table is not in the list and the first
    // entries are those of SetReadHandler.
    map.SetMachine(&machine);
    Window window;
    ASSERT_TRUE(map.SetReadHandler(2, 3, &window, &Window::Read, false));
    // Each changed page gets its own notice in ascending order, rather than one for the range.
    EXPECT_EQ(cpu.pageNotices, (std::vector<int32_t>{2, 3, 4}));
    cpu.pageNotices.clear();
    ASSERT_TRUE(map.SetWriteHandler(9, 1, &window, &Window::Write, false));
    ASSERT_TRUE(map.SetPageAccess(1, 10, 1));
    map.RemapRead(11, 12, 1);
    map.ResetPages(13, 1);
    // With a count of 0 no page is changed, so page 14 is missing from the list below and the null
    // buffer is never used.
    map.MapBuffer(14, 0, nullptr);
    EXPECT_EQ(cpu.pageNotices, (std::vector<int32_t>{9, 10, 11, 12, 13}));
    cpu.pageNotices.clear();
    // State and mark flags do not alter where an access goes, so the processor's copies of the
    // page table stay valid and it is told nothing.
    ASSERT_TRUE(map.SetProtect(false, 0, 5));
    map.SetMarkRange(0, 5, true);
    EXPECT_TRUE(cpu.pageNotices.empty());
    EXPECT_TRUE(Notices().empty());
}

TEST_F(MemoryMapNoticeTest, EveryAllocationAndFreeTellsTheDeviceTree) {
    map.SetMachine(&machine);
    ASSERT_TRUE(map.Allocate(64 * kKb, 0, 0));
    // One notice of -1 stands for the whole table, in place of 66 separate ones.
    EXPECT_EQ(cpu.pageNotices, (std::vector<int32_t>{-1}));
    EXPECT_EQ(Notices(), (std::vector<uint32_t>{emu::NotifyMemoryMap}));

    // Freeing the memory, by a size of 0, a refused size or at stop, is a change as well: the
    // processor must drop its copies of the page table.
    Notices().clear();
    ASSERT_TRUE(map.Allocate(0, 0, 0));
    EXPECT_EQ(Notices(), (std::vector<uint32_t>{emu::NotifyMemoryMap}));

    ASSERT_TRUE(map.Allocate(64 * kKb, 0, 0));
    Notices().clear();
    // The refused size frees the present memory, which is why a call that returns false still has
    // to give notice.
    EXPECT_FALSE(map.Allocate(0xFFFFFC01u, 0, 0));
    EXPECT_EQ(Notices(), (std::vector<uint32_t>{emu::NotifyMemoryMap}));

    ASSERT_TRUE(map.Allocate(64 * kKb, 0, 0));
    Notices().clear();
    map.Done();
    EXPECT_EQ(Notices(), (std::vector<uint32_t>{emu::NotifyMemoryMap}));
    Notices().clear();
    // Nothing is left to free the second time, so Done may be called again without another notice.
    map.Done();
    EXPECT_TRUE(Notices().empty());
}

// Each change below touches a different part of the page state, on pages 1 to 6, so the loop at
// the end can show that Init resets them all. The mask 0x7FFF is not the default for 64 KB and
// would be lost if Init worked it out again.
TEST_F(MemoryMapNoticeTest, InitClearsRamAndHandlersButKeepsTheGeometry) {
    ASSERT_TRUE(map.Allocate(64 * kKb, 0x7FFF, 0));
    Window window;
    ASSERT_TRUE(map.SetReadHandler(1, 1, &window, &Window::Read, true));
    ASSERT_TRUE(map.SetPageAccess(1, 2, 1));
    map.RemapWrite(3, 4, 1);
    ASSERT_TRUE(map.SetProtect(false, 5, 1));
    map.SetMarkRange(6, 1, true);
    map.RamBase()[0x1234] = 0x77;
    // Linked only now, so that the lists record what Init does and not the preparations.
    map.SetMachine(&machine);

    int32_t rate = 0;
    ASSERT_TRUE(map.Init(&rate));
    EXPECT_EQ(map.MemorySize(), 64 * kKb);
    EXPECT_EQ(map.AddressMask(), 0x7FFFu);
    EXPECT_EQ(map.RamBase()[0x1234], 0);
    for (uint32_t page = 0; page < map.PageCount(); ++page) {
        const emu::PageDescriptor& d = map.PageTable()[page];
        // Equality with the two access bits also rules out leftover handler, remap, state and mark
        // flags.
        ASSERT_EQ(d.flags, PageFlag::kReadable | PageFlag::kWritable) << page;
        ASSERT_EQ(d.read.context, map.RamBase() + page * kKb);
        ASSERT_EQ(d.write.page, page);
    }
    // Init rebuilds the pages without telling anyone, so whoever holds copies of the table has to
    // renew them in its own Init.
    EXPECT_TRUE(cpu.pageNotices.empty());
    EXPECT_TRUE(Notices().empty());
}

// ---- State ----

// Reads the run records of a saved "_MEMS" block.
struct SavedRun {
    // First page of the run; it is stored in the low 32 bits of the record's value.
    uint32_t first;
    uint32_t count;
    // Lets EXPECT_EQ compare whole vectors of runs.
    bool operator==(const SavedRun&) const = default;
};

// Fields are read in the order in which they were saved. The reader expects the end marker right
// after the runs, so it fits only maps without an extra area, whose state has further fields at
// that place.
std::vector<SavedRun> ReadRuns(common::StateBlock& block, uint64_t* size) {
    std::vector<SavedRun> runs;
    const common::NarrowString mems("_MEMS");
    // Starts at a value other than the expected 0, so a read that stores nothing is noticed.
    uint8_t version = 1;
    uint64_t mask = 0;
    uint64_t extra = 0;
    EXPECT_TRUE(block.ReadMarker(&mems, 0xF0, nullptr));
    EXPECT_TRUE(block.ReadU8(&version, common::NarrowString("VER")));
    EXPECT_EQ(version, 0);
    EXPECT_TRUE(block.ReadU64(size, common::NarrowString("MSZ")));
    EXPECT_TRUE(block.ReadU64(&mask, common::NarrowString("MLM")));
    EXPECT_TRUE(block.ReadU64(&extra, common::NarrowString("VBS")));
    // The number of runs is not stored. Each run is announced by a true flag and a false one ends
    // the list, so two runs take the flags MDT0, MDT1 and MDT2.
    for (int32_t k = 0;; ++k) {
        common::NarrowString name;
        name.Format("MDT%ld", k);
        bool more = false;
        if (!block.ReadBool(&more, name) || !more) {
            break;
        }
        name.Format("MDTS%ld", k);
        uint64_t where = 0;
        EXPECT_TRUE(block.ReadU64(&where, name));
        // The low half is the first page and the high half the count: (60 << 32) | 6 becomes the
        // run {6, 60}.
        SavedRun run{static_cast<uint32_t>(where), static_cast<uint32_t>(where >> 32)};
        std::vector<uint8_t> data(uint64_t{run.count} * kKb);
        name.Format("MDTA%ld", k);
        EXPECT_TRUE(block.ReadBlob(data.data(), data.size(), name));
        runs.push_back(run);
    }
    EXPECT_TRUE(block.ReadMarker(&mems, 0xFF, nullptr));
    return runs;
}

// The 1024 RAM pages and the two trailing ones are saved together as one run of 1026, while the
// stored size is still that of the RAM alone.
TEST(MemoryMapState, WholeTableIsOneRunIncludingTheTrailingPages) {
    MemoryMap map;
    ASSERT_TRUE(map.Allocate(kMb, 0, 0));
    emu::test::StateBuffer saved;
    ASSERT_TRUE(map.SaveState(saved.block));
    saved.Rewind();
    uint64_t size = 0;
    EXPECT_EQ(ReadRuns(saved.block, &size), (std::vector<SavedRun>{{0, 1026}}));
    EXPECT_EQ(size, kMb);
}

TEST(MemoryMapState, PageLeftOutSplitsTheRunsAndRoundTrips) {
    MemoryMap map;
    ASSERT_TRUE(map.Allocate(64 * kKb, 0, 0));
    ASSERT_TRUE(map.SetProtect(false, 5, 1));
    ASSERT_TRUE(map.SetProtect(true, 6, 1));
    // Filled up to PagedSize(), not MemorySize(), because the trailing pages belong to the state
    // and are compared after loading.
    for (uint32_t a = 0; a < map.PagedSize(); ++a) {
        map.RamBase()[a] = static_cast<uint8_t>(a * 7);
    }
    emu::test::StateBuffer saved;
    ASSERT_TRUE(map.SaveState(saved.block));
    saved.Rewind();
    uint64_t size = 0;
    // Leaving out page 5 ends the first run after pages 0 to 4; the second covers pages 6 to 65.
    // The explicit keep flag on page 6 doesn't separate it from its neighbours.
    EXPECT_EQ(ReadRuns(saved.block, &size), (std::vector<SavedRun>{{0, 5}, {6, 60}}));

    // Into a fresh map of the same geometry: the runs come back, the page left out does not.
    MemoryMap copy;
    ASSERT_TRUE(copy.Allocate(64 * kKb, 0, 0));
    ASSERT_TRUE(copy.SetProtect(false, 5, 1));
    common::NarrowString context;
    saved.Rewind();
    ASSERT_TRUE(copy.LoadState(saved.block, context));
    for (uint32_t a = 0; a < copy.PagedSize(); ++a) {
        // Page 5 has no data in the state, so the fresh map keeps the zeros it got from Allocate.
        const uint8_t expected = (a >> 10) == 5 ? 0 : static_cast<uint8_t>(a * 7);
        ASSERT_EQ(copy.RamBase()[a], expected) << a;
    }

    // A map in which a page of a run is left out refuses the state.
    for (uint32_t page : {3u, 40u}) {
        MemoryMap other;
        ASSERT_TRUE(other.Allocate(64 * kKb, 0, 0));
        ASSERT_TRUE(other.SetProtect(false, page, 1));
        saved.Rewind();
        EXPECT_FALSE(other.LoadState(saved.block, context)) << page;
    }
}

TEST(MemoryMapState, ExtraAreaRoundTrips) {
    MemoryMap map;
    ASSERT_TRUE(map.Allocate(4 * kKb, 0, 2 * kKb));
    std::memset(map.ExtraAreaBase(), 0x6B, 2 * kKb);
    ASSERT_TRUE(map.SetExtraAreaEnabled(true));
    emu::test::StateBuffer saved;
    ASSERT_TRUE(map.SaveState(saved.block));

    MemoryMap copy;
    ASSERT_TRUE(copy.Allocate(4 * kKb, 0, 2 * kKb));
    common::NarrowString context;
    saved.Rewind();
    ASSERT_TRUE(copy.LoadState(saved.block, context));
    // The copy was allocated with its area switched off. The state carries the switch as well as
    // the bytes, and the size follows from it.
    EXPECT_TRUE(copy.ExtraAreaEnabled());
    EXPECT_EQ(copy.MemorySize(), 7 * kKb);
    EXPECT_EQ(copy.ReadByte(6 * kKb, 0), 0x6B);

    emu::test::StateBuffer again;
    ASSERT_TRUE(copy.SaveState(again.block));
    // Saving the loaded map gives the same bytes, so no part of the state was lost or changed by
    // the load.
    EXPECT_EQ(again.Bytes(), saved.Bytes());
}

// Writes a "_MEMS" block with the given geometry and no runs.
std::vector<uint8_t> GeometryState(uint64_t size, uint64_t mask, uint64_t extra) {
    emu::test::StateBuffer buffer;
    common::StateBlock& block = buffer.block;
    const uint8_t version = 0;
    // A false flag at MDT0 ends the run list at once, which gives a block with geometry but no
    // page data.
    const bool end = false;
    EXPECT_TRUE(block.WriteMarker(0xF0, common::NarrowString("_MEMS")));
    EXPECT_TRUE(block.WriteU8(&version, common::NarrowString("VER")));
    EXPECT_TRUE(block.WriteU64(&size, common::NarrowString("MSZ")));
    EXPECT_TRUE(block.WriteU64(&mask, common::NarrowString("MLM")));
    EXPECT_TRUE(block.WriteU64(&extra, common::NarrowString("VBS")));
    EXPECT_TRUE(block.WriteBool(&end, common::NarrowString("MDT0")));
    // The area's switch and contents are present only for an area above 0. The buffer really is
    // allocated at that size, so callers must keep the value small.
    if (extra != 0) {
        const bool enabled = false;
        std::vector<uint8_t> area(extra);
        EXPECT_TRUE(block.WriteBool(&enabled, common::NarrowString("VBA")));
        EXPECT_TRUE(block.WriteBlob(area.data(), area.size(), common::NarrowString("VBDT")));
    }
    EXPECT_TRUE(block.WriteMarker(0xFF, common::NarrowString("_MEMS")));
    return buffer.Bytes();
}

// The bytes are taken by value, so callers can pass the same block repeatedly, and the copy lives
// until the load has returned, as the attached stream requires.
bool LoadBytes(MemoryMap& map, std::vector<uint8_t> bytes) {
    common::MemoryStream stream;
    EXPECT_TRUE(stream.Attach(bytes.data(), static_cast<int64_t>(bytes.size())));
    common::StateBlock block(&stream);
    common::NarrowString context;
    return map.LoadState(block, context);
}

// The error of a state whose memory is not that of a 64 KB map with mask FFFFh.
std::string OtherMemoryError(const char* stored) {
    return std::string("[ERROR] The saved state's memory (") + stored +
           ") differs from this machine's (64 KB, address mask FFFFh, extra area 0 KB)!";
}

// The argument holds both amounts with the words between them, for example "65 KB of memory, more
// than the 64 KB".
std::string BeyondTheLimitError(const char* amounts) {
    return std::string("[ERROR] The saved state declares ") + amounts + " of this machine!";
}

// The machine's devices placed their page handlers and read-only pages on the memory when it
// started: a state with other geometry (a damaged one) fails with an error, and the memory, its
// pages and the processor's copies stay as they were.
TEST(MemoryMapState, OtherGeometryFailsAndKeepsTheMemoryAndItsPages) {
    services_test::FakeCpu cpu;
    services_test::FakeMachine machine(&cpu);
    common::TextConsole console;
    MemoryMap map;
    ASSERT_TRUE(map.Allocate(64 * kKb, 0, 0));
    ASSERT_TRUE(map.SetPageAccess(1, 60, 4));
    Window window;
    ASSERT_TRUE(map.SetReadHandler(32, 2, &window, &Window::Read, false));
    map.RamBase()[0x1234] = 0x5A;
    map.SetMachine(&machine);
    // Both states below stay under this limit, so they are refused for being different and not for
    // being too large.
    map.SetSizeLimit(kMb);
    map.SetLogConsole(&console);
    // Taken after the handlers and the read-only pages are in place, so the comparison would
    // notice a load that put pages back to their defaults.
    const std::vector<emu::PageDescriptor> pages(map.PageTable(),
                                                 map.PageTable() + map.PageCount());
    cpu.pageNotices.clear();

    struct Case {
        const char* name;
        uint32_t size;
        uint32_t mask;
        std::string error;
    };
    // Each row changes one property only: 128 KB with the usual mask, then the usual size with
    // mask 7FFFh.
    const Case cases[] = {
        {"OtherSize", 128 * kKb, 0xFFFF,
         OtherMemoryError("128 KB, address mask FFFFh, extra area 0 KB")},
        {"OtherMask", 64 * kKb, 0x7FFF,
         OtherMemoryError("64 KB, address mask 7FFFh, extra area 0 KB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMap other;
        ASSERT_TRUE(other.Allocate(c.size, c.mask, 0));
        // Differs from the 0x5A in the map under test, so page data copied before the refusal
        // would be seen.
        other.RamBase()[0x1234] = 0xA5;
        emu::test::StateBuffer saved;
        // The state comes from a real map and is complete, runs included, so its geometry is the
        // only reason to refuse it.
        ASSERT_TRUE(other.SaveState(saved.block));
        console.Clear();

        common::NarrowString context;
        saved.Rewind();
        EXPECT_FALSE(map.LoadState(saved.block, context));
        EXPECT_EQ(map.MemorySize(), 64 * kKb);
        EXPECT_EQ(map.AddressMask(), 0xFFFFu);
        EXPECT_EQ(map.RamBase()[0x1234], 0x5A);
        for (uint32_t page = 0; page < map.PageCount(); ++page) {
            ASSERT_EQ(map.PageTable()[page].flags, pages[page].flags) << page;
            ASSERT_EQ(map.PageTable()[page].read.handler, pages[page].read.handler) << page;
        }
        EXPECT_TRUE(machine.recorder->notices.empty());
        EXPECT_TRUE(cpu.pageNotices.empty());
        // Exactly one line is expected, which is why the console is cleared for each case.
        EXPECT_EQ(emu::test::ConsoleLines(console),
                  (std::vector<emu::test::ConsoleLine>{{c.error, emu::test::kErrorColour}}));
    }
}

// A damaged geometry must neither wrap the sizes nor free the memory under the processor: the
// load fails before anything is re-allocated.
TEST(MemoryMapState, ImplausibleGeometryFailsAndKeepsTheMemory) {
    struct Case {
        const char* name;
        uint64_t size;
        uint64_t mask;
        uint64_t extra;
    };
    // The rows aim at arithmetic that would hide the damage. 2^32 + 64 KB cut to 32 bits is 64 KB,
    // the map's own size. 0xFFFFFC00 fits by itself but not with two trailing pages. 0xFFFFE000
    // plus an 8 KB area is exactly 2^32, even before the gap page. A mask equal to the size is one
    // too high.
    const Case cases[] = {
        {"SizeZero", 0, 0, 0},
        {"SizeWrapsTo32Bits", 0x100000000ull + 64 * kKb, 0xFFFF, 0},
        {"SizeBeyond32Bits", 0x100000000ull, 0xFFFF, 0},
        {"SizeNotWholePages", 64 * kKb + 1, 0xFFFF, 0},
        {"MaskNotBelowSize", 32 * kKb, 32 * kKb, 0},
        {"MaskZero", 32 * kKb, 0, 0},
        {"ExtraNotWholePages", 64 * kKb, 0xFFFF, 100},
        {"ExtraBeyond32Bits", 64 * kKb, 0xFFFF, 0x100000000ull + kKb},
        {"LayoutBeyond32Bits", 0xFFFFFC00ull, 0xFFFF, 0},
        {"LayoutWithAreaBeyond32Bits", 0xFFFFE000ull, 0xFFFF, 8 * kKb},
    };
    services_test::FakeCpu cpu;
    services_test::FakeMachine machine(&cpu);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMap map;
        ASSERT_TRUE(map.Allocate(64 * kKb, 0, 0));
        map.RamBase()[0x1234] = 0x5A;
        map.SetMachine(&machine);
        // Cleared for every case because the machine and processor stubs are shared by all of
        // them.
        machine.recorder->notices.clear();
        cpu.pageNotices.clear();
        // An area of more than 4 GB can't be built in memory, so the block is first written
        // without one.
        const uint64_t storedExtra = c.extra > 0xFFFFFFFF ? 0 : c.extra;
        std::vector<uint8_t> bytes = GeometryState(c.size, c.mask, storedExtra);
        if (storedExtra != c.extra) {
            // Patch the stored "VBS" value to the huge size after writing a block without area.
            bytes = GeometryState(c.size, c.mask, 0);
            const std::vector<uint8_t> vbs = {'V', 'B', 'S', 0x07};
            auto at = std::search(bytes.begin(), bytes.end(), vbs.begin(), vbs.end());
            ASSERT_NE(at, bytes.end());
            // The value starts four bytes after the match, behind the three letters and the byte
            // that follows them. Overwriting it in place leaves the length of the block unchanged,
            // so only the declared size is wrong.
            std::memcpy(&*(at + 4), &c.extra, 8);
        }
        EXPECT_FALSE(LoadBytes(map, bytes));
        EXPECT_EQ(map.MemorySize(), 64 * kKb);
        EXPECT_EQ(map.RamBase()[0x1234], 0x5A);
        EXPECT_TRUE(machine.recorder->notices.empty());
        EXPECT_TRUE(cpu.pageNotices.empty());
    }
}

// The machine gives the map the largest memory it may have; a state declaring more names that
// limit in its error (a 93-byte block once declared nearly 4 GB). No geometry other than the map's
// own is allocated.
TEST(MemoryMapState, GeometryBeyondTheSizeLimitNamesTheLimit) {
    struct Case {
        const char* name;
        uint64_t limit;
        uint64_t size;
        uint64_t extra;
        std::string error;
    };
    // A limit of 0 means that none was set, and the map's present 64 KB then serves as the bound.
    // A state exactly at the limit passes that check and fails for being different. RAM and area
    // are added up: 64 KB + 1025 KB = 1089 KB, without gap or trailing pages.
    const Case cases[] = {
        {"NoLimitSmaller", 0, 32 * kKb, 0,
         OtherMemoryError("32 KB, address mask 7FFFh, extra area 0 KB")},
        {"NoLimitPresentSizeOtherMask", 0, 64 * kKb, 0,
         OtherMemoryError("64 KB, address mask 7FFFh, extra area 0 KB")},
        {"NoLimitLarger", 0, 65 * kKb, 0,
         BeyondTheLimitError("65 KB of memory, more than the 64 KB")},
        {"AtTheLimit", kMb, kMb, 0,
         OtherMemoryError("1024 KB, address mask 7FFFh, extra area 0 KB")},
        {"BeyondTheLimit", kMb, kMb + kKb, 0,
         BeyondTheLimitError("1025 KB of memory, more than the 1024 KB")},
        {"ExtraAreaBeyondTheLimit", kMb, 64 * kKb, kMb + kKb,
         BeyondTheLimitError("1089 KB of memory, more than the 1024 KB")},
        {"NearlyFourGigabytes", kMb, 0xFFFF0000ull, 0,
         BeyondTheLimitError("4194240 KB of memory, more than the 1024 KB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::TextConsole console;
        MemoryMap map;
        ASSERT_TRUE(map.Allocate(64 * kKb, 0, 0));
        map.RamBase()[0x1234] = 0x5A;
        map.SetSizeLimit(c.limit);
        map.SetLogConsole(&console);
        // The mask 7FFFh differs from the map's FFFFh in every case, so even a state with the
        // right size can't load.
        EXPECT_FALSE(LoadBytes(map, GeometryState(c.size, 0x7FFF, c.extra)));
        EXPECT_EQ(map.MemorySize(), 64 * kKb);
        EXPECT_EQ(map.RamBase()[0x1234], 0x5A);
        EXPECT_EQ(emu::test::ConsoleLines(console),
                  (std::vector<emu::test::ConsoleLine>{{c.error, emu::test::kErrorColour}}));
    }
}

TEST(MemoryMapState, DamagedRunsFail) {
    MemoryMap map;
    ASSERT_TRUE(map.Allocate(4 * kKb, 0, 0));  // 6 pages
    emu::test::StateBuffer good;
    ASSERT_TRUE(map.SaveState(good.block));
    const std::vector<uint8_t> bytes = good.Bytes();
    // The "MDTS0" value: first page 0, six pages.
    const std::vector<uint8_t> mdts = {'M', 'D', 'T', 'S', '0', 0x07};
    const auto at = std::search(bytes.begin(), bytes.end(), mdts.begin(), mdts.end());
    ASSERT_NE(at, bytes.end());
    // Offset of the stored value itself, right behind the matched pattern. An offset, unlike the
    // iterator, can be used on each changed copy.
    const size_t value = static_cast<size_t>(at - bytes.begin()) + mdts.size();

    struct Case {
        const char* name;
        uint64_t where;
    };
    // The intact value is first page 0 with a count of 6. Page 6 is one past the table, a count of
    // 0 is no run, and 1 + 6 = 7 runs over the end. Five pages from 0 would fit, but the blob that
    // follows holds six pages.
    const Case cases[] = {
        {"StartsPastTheTable", (uint64_t{1} << 32) | 6},
        {"NoPages", 0},
        {"EndsPastTheTable", (uint64_t{6} << 32) | 1},
        {"BlobLengthDiffers", uint64_t{5} << 32},
    };
    for (const Case& c : cases) {
        // Each case starts from the intact bytes, so the damage of one row doesn't carry over to
        // the next.
        std::vector<uint8_t> changed = bytes;
        std::memcpy(changed.data() + value, &c.where, 8);
        EXPECT_FALSE(LoadBytes(map, changed)) << c.name;
    }
    // Version 1.
    std::vector<uint8_t> changed = bytes;
    const std::vector<uint8_t> ver = {'V', 'E', 'R', 0x00};
    const auto v = std::search(changed.begin(), changed.end(), ver.begin(), ver.end());
    ASSERT_NE(v, changed.end());
    *(v + 4) = 1;
    EXPECT_FALSE(LoadBytes(map, changed));
    // The unchanged bytes load into the same map, which shows that the failures above came from
    // the changed values and that failed loads leave the map usable.
    EXPECT_TRUE(LoadBytes(map, bytes));
}

// A map that was never allocated can be saved and loaded into another such map, although the same
// size of 0 is refused by a map that has memory.
TEST(MemoryMapState, EmptyMapRoundTrips) {
    MemoryMap map;
    emu::test::StateBuffer saved;
    ASSERT_TRUE(map.SaveState(saved.block));
    MemoryMap copy;
    common::NarrowString context;
    saved.Rewind();
    EXPECT_TRUE(copy.LoadState(saved.block, context));
    EXPECT_EQ(copy.MemorySize(), 0u);
    // The map's own name lacks the final S of the "_MEMS" marker that frames its saved state.
    EXPECT_EQ(map.name.CompareC("_MEM"), 0);
}

}  // namespace
