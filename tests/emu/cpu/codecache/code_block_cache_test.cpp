// SPDX-License-Identifier: GPL-2.0-or-later
// The code-block cache on a memory map of its own: configuration, the code areas of the slots,
// the page marks, slot selection and invalidation, and the stubs that take an address from
// interpretation to compilation (or to a flush of a full slot).
#include "emu/cpu/codecache/code_block_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/system.h"
#include "emu/core/memory_map.h"

namespace emu {
namespace {

// The callbacks are plain functions: they report to these.
struct Calls {
    uint32_t address = 0;
    int compiles = 0;
    int interprets = 0;
};
Calls calls;

uint32_t CurrentAddress() {
    return calls.address;
}
int32_t Compile() {
    return ++calls.compiles;
}
int32_t Interpret() {
    EXPECT_TRUE(CodeBlockCache::Instance()->Interpreting());
    return 1000 + ++calls.interprets;
}

bool Marked(const MemoryMap& map, uint32_t page) {
    return (map.PageTable()[page].flags & CodeBlockCache::kPageMark) != 0;
}

TEST(CodeBlockCacheConfigure, RefusesWhatItCannotHoldAndSizesTheRest) {
    struct Case {
        int32_t slots;
        uint32_t pages;
        uint32_t codeKb;
        uint32_t limit;
        uint32_t maxPages;
        bool accepted;
        uint32_t entries;
        uint32_t codeBytes;
        uint32_t slotMask;
    };
    const Case cases[] = {
        {4, 5, 80, 0xFFFFF, 8, false, 0, 0, 0},  // 5120 entries
        {4, 4, 80, 0xFFFFF, 8, true, 4096, 16384, 0xFF000},
        {2, 1, 3, 0xFFFFF, 4, true, 1024, 1024, 0xFFC00},
        {0, 1, 80, 0xFFFFF, 4, false, 0, 0, 0},
        {4, 0, 80, 0xFFFFF, 4, false, 0, 0, 0},
        {4, 65537, 80, 0xFFFFF, 70000, false, 0, 0, 0},
        {4, 2, 0, 0xFFFFF, 4, false, 0, 0, 0},
        {4, 2, 80, 0, 4, false, 0, 0, 0},
        {4, 3, 80, 0xFFFFF, 2, false, 0, 0, 0},  // above the caller's maximum
    };
    for (const Case& c : cases) {
        CodeBlockCache cache;
        EXPECT_EQ(cache.Configure(c.slots, c.pages, c.codeKb, c.limit, c.maxPages, 77), c.accepted)
            << c.slots << " slots, " << c.pages << " pages";
        if (c.accepted) {
            EXPECT_EQ(cache.EntriesPerSlot(), c.entries);
            EXPECT_EQ(cache.CodeBytesPerSlot(), c.codeBytes);
            EXPECT_EQ(cache.SlotMask(), c.slotMask);
            EXPECT_EQ(cache.Extra(), 77u);
        }
    }
}

class CodeBlockCacheTest : public ::testing::Test {
protected:
    static constexpr int32_t kSlots = 4;
    static constexpr uint32_t kPages = 4;
    static constexpr uint32_t kSlotBytes = kPages * 1024;

    void SetUp() override {
        calls = Calls{};
        ASSERT_TRUE(map.Allocate(0x100000, 0, 0));
        cache.Clear();
        ASSERT_TRUE(cache.Configure(kSlots, kPages, 80, 0xFFFFF, 4, 0));
        ASSERT_TRUE(cache.SetMemoryMap(&map));
    }

    // Init with the current address at address; skips when the host gives no writable and
    // executable memory.
    void Start(uint32_t address) {
        calls.address = address;
        if (!cache.Init(&CurrentAddress, &Compile, &Interpret, 1)) {
            errno = 0;
            void* probe = common::AllocPages(4096, true);
            const std::string reason = std::strerror(errno);
            common::FreePages(probe, 4096);
            ASSERT_EQ(probe, nullptr) << "Init failed although executable memory is available";
            GTEST_SKIP() << "the host refuses writable and executable memory: " << reason;
        }
    }

    MemoryMap map;
    CodeBlockCache cache;
};

TEST_F(CodeBlockCacheTest, InitPlacesEachSlotsCodeAreaInsideTheBuffer) {
    CodeBlockCache unmapped;
    ASSERT_TRUE(unmapped.Configure(kSlots, kPages, 80, 0xFFFFF, 4, 0));
    EXPECT_FALSE(unmapped.Init(&CurrentAddress, &Compile, &Interpret, 0));  // no memory map
    EXPECT_FALSE(cache.Init(&CurrentAddress, &Compile, nullptr, 0));        // no interpreter

    Start(0x12345);
    EXPECT_EQ(CodeBlockCache::Instance(), &cache);
    EXPECT_EQ(cache.Option(), 1);
    EXPECT_FALSE(cache.Configure(kSlots, kPages, 80, 0xFFFFF, 4, 0));  // a buffer exists
    uint8_t* buffer = cache.CodeBuffer();
    ASSERT_NE(buffer, nullptr);
    // Slot i's area starts at the first multiple of 8 above i x 16384.
    const uint32_t offsets[kSlots] = {8, 16392, 32776, 49160};
    for (int32_t i = 0; i < kSlots; ++i) {
        EXPECT_EQ(cache.Slots()[i].codeArea - buffer, offsets[i]) << "slot " << i;
    }
    // The last area ends inside the buffer: every byte of it can be written.
    const CodeBlockCache::Slot& last = cache.Slots()[kSlots - 1];
    EXPECT_LE(static_cast<uint64_t>(last.codeArea - buffer) + cache.CodeBytesPerSlot(),
              cache.CodeBufferSize());
    std::memset(last.codeArea, 0xC3, cache.CodeBytesPerSlot());

    // Bound to the current address: slot 0 at 12000h, offset 345h, its four pages marked.
    const CodeBlockCache::Slot& slot = cache.Slots()[0];
    EXPECT_EQ(cache.CurrentSlot(), &slot);
    EXPECT_EQ(slot.base, 0x12000u);
    EXPECT_EQ(cache.CurrentOffset(), 0x345u);
    EXPECT_EQ(cache.CurrentEntry(), &slot.entries[0x345]);
    for (uint32_t page = 0x48; page < 0x4C; ++page) {
        EXPECT_TRUE(Marked(map, page)) << page;
    }
    EXPECT_FALSE(Marked(map, 0x47));
    EXPECT_FALSE(Marked(map, 0x4C));
    EXPECT_EQ(slot.entries[7].code, &CodeBlockCache::TranslateStub);

    cache.Release();
    EXPECT_EQ(CodeBlockCache::Instance(), nullptr);
    EXPECT_EQ(cache.CodeBuffer(), nullptr);
}

TEST_F(CodeBlockCacheTest, SlotsAreTakenInTurnAndInvalidatedWithTheirMarks) {
    Start(0x0100);
    cache.SelectSlot(0x20010);
    CodeBlockCache::Slot* second = cache.CurrentSlot();
    EXPECT_EQ(second->index, 1);
    EXPECT_EQ(second->base, 0x20000u);
    cache.SelectSlot(0x40000);
    EXPECT_EQ(cache.CurrentSlot()->index, 2);
    cache.SelectSlot(0x20FFF);  // held already
    EXPECT_EQ(cache.CurrentSlot(), second);
    EXPECT_EQ(cache.CurrentOffset(), 0xFFFu);
    EXPECT_EQ(cache.FindSlot(0x4000A)->index, 2);
    EXPECT_EQ(cache.FindSlot(0x60000), nullptr);

    // InvalidateSlot clears the marks; true only for the current slot.
    EXPECT_FALSE(cache.InvalidateSlot(2));
    EXPECT_FALSE(Marked(map, 0x100));
    EXPECT_EQ(cache.FindSlot(0x4000A), nullptr);
    EXPECT_TRUE(cache.InvalidateSlot(1));
    EXPECT_FALSE(Marked(map, 0x80));
    EXPECT_FALSE(cache.InvalidateSlot(1));  // already invalid
    EXPECT_FALSE(cache.InvalidateSlot(9));

    // The region again: the next slot in turn, its pages marked again.
    cache.SelectSlot(0x20004);
    EXPECT_EQ(cache.CurrentSlot()->index, 3);
    EXPECT_EQ(cache.CurrentOffset(), 4u);
    EXPECT_TRUE(Marked(map, 0x80) && Marked(map, 0x83));

    // Every slot at once: the current offset becomes none.
    EXPECT_TRUE(cache.InvalidatePage(-1));
    EXPECT_EQ(cache.CurrentOffset(), CodeBlockCache::kNoOffset);
    for (const CodeBlockCache::Slot& slot : cache.Slots()) {
        EXPECT_EQ(slot.valid, 0) << slot.index;
    }
    for (uint32_t page = 0; page < map.PageCount(); ++page) {
        ASSERT_FALSE(Marked(map, page)) << page;
    }
}

TEST_F(CodeBlockCacheTest, AnAddressRunsInterpretedThenCompiledAndAFullSlotIsFlushed) {
    Start(0x0200);
    CodeBlockCache::Slot& slot = *cache.CurrentSlot();
    CodeBlockCache::Entry& entry = *cache.CurrentEntry();

    // First execution: interpreted; the entry waits for its compile.
    EXPECT_EQ(entry.code(), 1001);
    EXPECT_EQ(entry.code, &CodeBlockCache::CompileStub);
    EXPECT_FALSE(cache.Interpreting());
    EXPECT_EQ(slot.lowestDirty, 0x200);
    EXPECT_EQ(slot.highestDirty, 0x200);

    // Second execution with room: compiled, the block open.
    EXPECT_EQ(entry.code(), 1);
    EXPECT_TRUE(cache.BlockOpen());
    EXPECT_EQ(calls.interprets, 1);

    // Exactly 8191 bytes free: the slot is flushed and the address interpreted again.
    CodeBlockCache::Entry& other = slot.entries[0x300];
    other.code = &CodeBlockCache::CompileStub;
    slot.highestDirty = 0x300;
    slot.codeUsed = cache.CodeBytesPerSlot() - 8191;
    EXPECT_EQ(entry.code(), 1002);
    EXPECT_EQ(calls.compiles, 1);
    EXPECT_EQ(slot.codeUsed, 0u);
    EXPECT_EQ(other.code, &CodeBlockCache::TranslateStub);
    EXPECT_EQ(entry.code, &CodeBlockCache::CompileStub);

    // 8192 bytes free: compiled.
    slot.codeUsed = cache.CodeBytesPerSlot() - 8192;
    EXPECT_EQ(entry.code(), 2);
}

TEST_F(CodeBlockCacheTest, CloseBlockPlantsReturnsOnlyInsideTheCodeArea) {
    Start(0x0400);
    CodeBlockCache::Slot& slot = *cache.CurrentSlot();
    CodeBlockCache::Entry& head = *cache.CurrentEntry();
    head.code = reinterpret_cast<CodeBlockCache::Code>(slot.codeArea);
    for (uint32_t i = 1; i <= 3; ++i) {
        slot.entries[0x400 + i].blockLink = &head;
        slot.entries[0x400 + i].codeOffset = static_cast<int16_t>(i * 5);
    }
    slot.entries[0x402].codeOffset = 0;  // no code of its own
    cache.CloseBlock();
    EXPECT_EQ(slot.codeArea[5], CodeBlockCache::kReturnOpcode);
    EXPECT_NE(slot.codeArea[10], CodeBlockCache::kReturnOpcode);
    EXPECT_EQ(slot.codeArea[15], CodeBlockCache::kReturnOpcode);
    EXPECT_EQ(head.code, &CodeBlockCache::TranslateStub);
    EXPECT_EQ(cache.CurrentOffset(), CodeBlockCache::kNoOffset);

    // A head whose code is a stub is never patched.
    cache.FollowAddress(0x0400);
    cache.CloseBlock();
    EXPECT_EQ(head.code, &CodeBlockCache::TranslateStub);
}

// A block of the slot below that runs past its end: the first entries of the slot bound next
// start over.
TEST_F(CodeBlockCacheTest, ABlockSpillingIntoTheNextSlotResetsItsFirstEntries) {
    Start(0x0010);
    CodeBlockCache::Slot& below = *cache.CurrentSlot();
    CodeBlockCache::Entry& head = below.entries[kSlotBytes - 2];
    head.blockLength = 5;  // covers the last two entries and three of the next slot
    below.entries[kSlotBytes - 1].blockLink = &head;
    cache.SelectSlot(kSlotBytes + 0x10);
    CodeBlockCache::Slot& next = *cache.CurrentSlot();
    ASSERT_NE(&next, &below);
    for (uint32_t i = 0; i < 4; ++i) {
        next.entries[i].code = &CodeBlockCache::EmptyStub;
        next.entries[i].blockLink = nullptr;
    }
    next.lowestDirty = 100;  // nothing dirty: only the spill resets entries
    next.highestDirty = 0;
    cache.BindSlot(kSlotBytes + 0x10, true);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(next.entries[i].code, &CodeBlockCache::TranslateStub) << i;
        EXPECT_EQ(next.entries[i].blockLink, &next.entries[i]) << i;
    }
    EXPECT_EQ(next.entries[3].code, &CodeBlockCache::EmptyStub);
}

// ResetSlotEntries: every dirty entry of the current slot heads its own block again with the
// translate stub, but for one that holds the interpret stub; entries outside the dirty range keep
// what they hold, and the slot has no dirty range and no code any more.
TEST_F(CodeBlockCacheTest, ResettingTheSlotEntriesSendsTheDirtyOnesBackToTranslation) {
    Start(0x0100);
    CodeBlockCache::Slot& slot = *cache.CurrentSlot();
    CodeBlockCache::Slot& other = cache.Slots()[1];
    CodeBlockCache::Entry& head = slot.entries[0x100];
    for (uint32_t i = 0x0FF; i <= 0x105; ++i) {
        slot.entries[i].code = &CodeBlockCache::CompileStub;
        slot.entries[i].blockLink = &head;
    }
    slot.entries[0x103].code = &CodeBlockCache::InterpretStub;
    other.entries[0x101].code = &CodeBlockCache::CompileStub;
    slot.lowestDirty = 0x100;
    slot.highestDirty = 0x104;
    slot.codeUsed = 500;
    cache.ResetSlotEntries();

    for (uint32_t i = 0x100; i <= 0x104; ++i) {
        SCOPED_TRACE(i);
        const CodeBlockCache::Entry& entry = slot.entries[i];
        if (i == 0x103) {
            EXPECT_EQ(entry.code, &CodeBlockCache::InterpretStub);
            EXPECT_EQ(entry.blockLink, &head);
        } else {
            EXPECT_EQ(entry.code, &CodeBlockCache::TranslateStub);
            EXPECT_EQ(entry.blockLink, &entry);
        }
    }
    // Outside the dirty range, and in another slot, nothing changes.
    for (const uint32_t i : {0x0FFu, 0x105u}) {
        EXPECT_EQ(slot.entries[i].code, &CodeBlockCache::CompileStub) << i;
        EXPECT_EQ(slot.entries[i].blockLink, &head) << i;
    }
    EXPECT_EQ(other.entries[0x101].code, &CodeBlockCache::CompileStub);
    EXPECT_EQ(slot.lowestDirty, kSlotBytes - 1);
    EXPECT_EQ(slot.highestDirty, 0);
    EXPECT_EQ(slot.codeUsed, 0u);
    // Nothing is dirty now: a second reset changes no entry.
    slot.entries[0x102].code = &CodeBlockCache::CompileStub;
    cache.ResetSlotEntries();
    EXPECT_EQ(slot.entries[0x102].code, &CodeBlockCache::CompileStub);
}

// A new memory map of another size: every slot goes, and no lookup leaves the page map.
TEST_F(CodeBlockCacheTest, AReplacedMemoryMapDropsEverySlot) {
    Start(0x0100);
    cache.SelectSlot(0x30000);
    MemoryMap larger;
    ASSERT_TRUE(larger.Allocate(0x400000, 0, 0));
    calls.address = 0x50000;
    EXPECT_TRUE(cache.SetMemoryMap(&larger));
    EXPECT_EQ(cache.CurrentOffset(), CodeBlockCache::kNoOffset);
    EXPECT_EQ(cache.FindSlot(0x3F0000), nullptr);
    EXPECT_FALSE(cache.InvalidatePage(0xFC0));
    cache.SelectSlot(0x3F0000);
    EXPECT_EQ(cache.CurrentSlot()->base, 0xF0000u);  // the slot mask of a 1 MB limit
    EXPECT_FALSE(cache.SetMemoryMap(nullptr));
    cache.SelectSlot(0x1234);
    EXPECT_EQ(cache.FindSlot(0x1234), cache.CurrentSlot());
}

}  // namespace
}  // namespace emu
