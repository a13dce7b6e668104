// SPDX-License-Identifier: GPL-2.0-or-later
// The expanded memory manager on a powered-on "Qor PC/XT": the INT 67h services called as the
// stub calls them (registers in, status in AH), the page frame seen through the memory map, a
// guest program that goes through the real stub, and the "EMM_X86" state sub-block with the
// states it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "emu/core/memory_map.h"
#include "emu/machines/ems_state.h"
#include "tests/emu/machines/guest_cpu.h"
#include "tests/emu/machines/machine_test_support.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

using test::QorBoard;

constexpr uint32_t kBuffer = 0x0600;
constexpr uint32_t kSource = 0x0700;

class EmsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.PowerOn());
        X86CpuBase& cpu = board.Cpu();
        cpu.DS.base = 0;
        cpu.ES.base = 0;
        cpu.ESI = kSource;
        cpu.EDI = kBuffer;
    }

    EmsState& Ems() { return *board.Bios().ems; }
    MemoryMap& Memory() { return *board.machine.memory; }

    // One INT 67h call; answers AH.
    uint8_t Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        X86CpuBase& cpu = board.Cpu();
        test::LoadCallRegisters(cpu, ax, bx, cx, dx);
        EXPECT_TRUE(board.Bios().HandleInt67(0x67, &cpu));
        return static_cast<uint8_t>(cpu.EAX >> 8);
    }
    uint16_t Ax() { return static_cast<uint16_t>(board.Cpu().EAX); }
    uint16_t Bx() { return static_cast<uint16_t>(board.Cpu().EBX); }
    uint16_t Cx() { return static_cast<uint16_t>(board.Cpu().ECX); }
    uint16_t Dx() { return static_cast<uint16_t>(board.Cpu().EDX); }

    // A handle of count pages; its number.
    uint16_t Allocate(uint16_t count) {
        EXPECT_EQ(Call(0x4300, count), 0x00);
        return Dx();
    }
    std::vector<uint16_t> Pages(uint16_t handle) {
        const uint32_t index = handle - 1u;
        return std::vector<uint16_t>(Ems().pageList[index].get(),
                                     Ems().pageList[index].get() + Ems().pageCount[index]);
    }
    std::vector<uint8_t> Guest(uint32_t address, size_t count) {
        const uint8_t* ram = Memory().RamBase();
        return std::vector<uint8_t>(ram + address, ram + address + count);
    }
    void PutGuest(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), Memory().RamBase() + address);
    }

    QorBoard board;
};

TEST_F(EmsTest, SimpleFunctionsOnAFreshManager) {
    struct Case {
        uint16_t ax;
        uint16_t bx;
        uint8_t status;
        int32_t ax2;  // expected AX afterwards, or -1
        int32_t bx2;  // expected BX afterwards, or -1
    };
    const Case cases[] = {
        {0x4000, 0x1111, 0x00, 0x0000, 0x1111},  // status
        {0x4100, 0, 0x00, -1, 0xD000},           // page frame segment
        {0x4300, 0x0000, 0x89, -1, -1},          // zero pages
        {0x4300, 0x0201, 0x87, -1, -1},          // more than the store has in all
        {0x4600, 0, 0x00, 0x0040, -1},           // version 4.0
        {0x4B00, 0x5555, 0x00, -1, 0x0001},      // handles in use: the system's handle 0
        {0x4E03, 0, 0x00, 0x0010, -1},           // size of the page map
        {0x5402, 0, 0x00, -1, 0x0101},           // total handles, the system's included
        {0x5400, 0, 0x8F, -1, -1},
        {0x5401, 0, 0x8F, -1, -1},
        {0x4E04, 0, 0x8F, -1, -1},
        {0x5802, 0, 0x8F, -1, -1},
        {0x4900, 0, 0x84, -1, -1},  // functions not served
        {0x5900, 0, 0x84, -1, -1},
        {0xDE00, 0, 0x84, -1, -1},
        {0x3F00, 0, 0x84, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.ax);
        EXPECT_EQ(Call(c.ax, c.bx), c.status);
        EXPECT_EQ(Ems().lastStatus, c.status);
        if (c.ax2 >= 0) {
            EXPECT_EQ(Ax(), c.ax2);
        }
        if (c.bx2 >= 0) {
            EXPECT_EQ(Bx(), c.bx2);
        }
    }
    EXPECT_EQ(Call(0x4200), 0x00);
    EXPECT_EQ(Bx(), 0x0200);
    EXPECT_EQ(Dx(), 0x0200);
}

TEST_F(EmsTest, HandleChecks) {
    Allocate(3);
    // Handle 257 and a free one; with BX = FFFFh too.
    for (const uint16_t ax : {0x4400, 0x4500, 0x4700, 0x4800, 0x4C00, 0x5000, 0x5300}) {
        for (const uint16_t dx : {0x0101, 0x0002}) {
            SCOPED_TRACE(::testing::Message() << std::hex << ax << " " << dx);
            EXPECT_EQ(Call(ax, 0xFFFF, 0, dx), 0x83);
        }
    }
    // Pages beyond the free ones, though the store has them.
    EXPECT_EQ(Call(0x4300, 0x0200), 0x88);
    EXPECT_EQ(Call(0x4C00, 0, 0, 1), 0x00);
    EXPECT_EQ(Bx(), 3);
    EXPECT_EQ(Call(0x4400, 3, 0, 1), 0x8A);       // logical page = page count
    EXPECT_EQ(Call(0x4404, 0xFFFF, 0, 1), 0x8B);  // unmap of window 4
    EXPECT_EQ(Call(0x4404, 0, 0, 1), 0x8B);
}

// Handle 0 is the operating system's (LIM 4.0): open from the start with no pages, it cannot be
// released, and its name is eight nulls that cannot be changed.
TEST_F(EmsTest, TheSystemHandleStaysOpenWithNoPages) {
    const uint16_t handle = Allocate(2);
    EXPECT_EQ(Call(0x4400, 1, 0, handle), 0x00);
    struct Case {
        uint16_t ax;
        uint16_t bx;
        uint16_t cx;
        uint8_t status;
    };
    const Case cases[] = {
        {0x4500, 0, 0, 0x00},       // release: refused silently, the handle stays
        {0x4C00, 0x5555, 0, 0x00},  // pages: none
        {0x4400, 0, 0, 0x8A},       // map: no page lies below its count
        {0x4401, 0xFFFF, 0, 0x00},  // unmap window 1
        {0x4700, 0, 0, 0x00},       // save and restore the map
        {0x4800, 0, 0, 0x00},       // (one save area for every handle)
        {0x5000, 0, 0, 0x00},       // no entries
        {0x5300, 0, 0, 0x00},       // its name: eight nulls
        {0x5301, 0, 0, 0x83},       // it cannot be given one
        {0x5302, 0, 0, 0x8F},       // an open handle: the subfunction is what is wrong
    };
    PutGuest(kBuffer, {1, 2, 3, 4, 5, 6, 7, 8});
    PutGuest(kSource, {'S', 'Y', 'S', 'T', 'E', 'M', 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.ax);
        EXPECT_EQ(Call(c.ax, c.bx, c.cx, 0), c.status);
    }
    EXPECT_EQ(Guest(kBuffer, 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(Call(0x4C00, 0x5555, 0, 0), 0x00);
    EXPECT_EQ(Bx(), 0);
    EXPECT_EQ(Ems().currentMap[1].handle, EmsState::kNone);
    // The multiple mapping unmaps with it and maps nothing.
    EXPECT_EQ(Call(0x4400, 0, 0, handle), 0x00);
    PutGuest(kSource, {0xFF, 0xFF, 0, 0, 0, 0, 1, 0});
    EXPECT_EQ(Call(0x5000, 0, 2, 0), 0x8A);
    EXPECT_EQ(Ems().currentMap[0].handle, EmsState::kNone);
    // Still open and counted after the release.
    EXPECT_EQ(Call(0x4B00), 0x00);
    EXPECT_EQ(Bx(), 2);
}

TEST_F(EmsTest, AllocationTakesTheLowestFreePagesAndReusesHandles) {
    EXPECT_EQ(Allocate(3), 1);
    EXPECT_EQ(Allocate(2), 2);
    EXPECT_EQ(Pages(1), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(Pages(2), (std::vector<uint16_t>{3, 4}));
    PutGuest(kSource, {'D', 'A', 'T', 'A', 'B', 'A', 'S', 'E'});
    EXPECT_EQ(Call(0x5301, 0, 0, 1), 0x00);
    EXPECT_EQ(Call(0x4500, 0, 0, 1), 0x00);
    EXPECT_EQ(Call(0x4200), 0x00);
    EXPECT_EQ(Bx(), 0x0200 - 2);
    // The released handle and its pages come back first; its name went with it.
    EXPECT_EQ(Allocate(4), 1);
    EXPECT_EQ(Pages(1), (std::vector<uint16_t>{0, 1, 2, 5}));
    EXPECT_EQ(Call(0x5300, 0, 0, 1), 0x00);
    EXPECT_EQ(Guest(kBuffer, 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(Call(0x4B00), 0x00);
    EXPECT_EQ(Bx(), 3);
    // Every handle taken: 85h.
    for (int i = 2; i < 256; ++i) {
        Allocate(1);
    }
    EXPECT_EQ(Call(0x4300, 1), 0x85);
}

// A name belongs to one open handle (LIM 4.0): it goes when the handle is released, and a name
// that another open handle carries is refused with A1h. Eight nulls are no name.
TEST_F(EmsTest, HandleNamesBelongToOneOpenHandle) {
    const std::vector<uint8_t> cache = {'C', 'A', 'C', 'H', 'E', 0, 0, 0};
    const std::vector<uint8_t> none(8, 0);
    const uint16_t first = Allocate(1);
    const uint16_t second = Allocate(1);
    struct Case {
        const char* what;
        uint16_t ax;
        uint16_t dx;
        std::vector<uint8_t> name;  // put at DS:SI before the call
        uint8_t status;
        std::vector<uint8_t> firstName;
        std::vector<uint8_t> secondName;
    };
    const Case cases[] = {
        {"name the first", 0x5301, first, cache, 0x00, cache, none},
        {"the same name again for it", 0x5301, first, cache, 0x00, cache, none},
        {"the first's name for the second", 0x5301, second, cache, 0xA1, cache, none},
        {"no name for the second", 0x5301, second, none, 0x00, cache, none},
        {"release the first", 0x4500, first, none, 0x00, none, none},
        {"now the second may have it", 0x5301, second, cache, 0x00, none, cache},
        {"a new handle has no name", 0x4301, 0, none, 0x00, none, cache},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutGuest(kSource, c.name);
        EXPECT_EQ(Call(c.ax, 1, 0, c.dx), c.status);
        EXPECT_EQ(std::vector<uint8_t>(Ems().handleName[first - 1], Ems().handleName[first]),
                  c.firstName);
        EXPECT_EQ(std::vector<uint8_t>(Ems().handleName[second - 1], Ems().handleName[second]),
                  c.secondName);
    }
    // The new handle is the first one again, read back through AH=53h.
    ASSERT_EQ(Dx(), first);
    PutGuest(kBuffer, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Call(0x5300, 0, 0, first), 0x00);
    EXPECT_EQ(Guest(kBuffer, 8), none);
}

// A guest that sizes the AH=4Dh buffer by the total of AH=54h AL=02 finds every open handle in
// it, the system's included, and nothing written past it.
TEST_F(EmsTest, TheHandleTotalCoversEveryOpenHandle) {
    for (int i = 0; i < 256; ++i) {
        Allocate(1);
    }
    EXPECT_EQ(Call(0x5402), 0x00);
    const uint32_t total = Bx();
    PutGuest(kBuffer + total * 4, {0xA5, 0xA5, 0xA5, 0xA5});
    EXPECT_EQ(Call(0x4D00), 0x00);
    EXPECT_EQ(Bx(), total);
    EXPECT_EQ(Guest(kBuffer + total * 4 - 4, 8),
              (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x00, 0xA5, 0xA5, 0xA5, 0xA5}));
}

// A free counter that says more than the bitmap holds (as a damaged state would) never hands out
// pages beyond the store.
TEST_F(EmsTest, AllocationStopsAtTheEndOfTheStore) {
    EmsState& ems = Ems();
    std::fill(ems.pageBitmap, ems.pageBitmap + 64, 0xFF);
    ems.pageBitmap[63] = 0x7F;  // page 511 free
    EXPECT_EQ(Call(0x4300, 2), 0x88);
    EXPECT_EQ(ems.freeHandles, 256);
    EXPECT_EQ(ems.pageBitmap[64], 0x00);
    EXPECT_EQ(Allocate(1), 1);
    EXPECT_EQ(Pages(1), std::vector<uint16_t>{511});
}

TEST_F(EmsTest, PageFrameShowsTheMappedPages) {
    MemoryMap& memory = Memory();
    // Fresh: the windows show store pages 0-3 although nothing is mapped.
    EXPECT_EQ(memory.ReadByte(0xD0000, 0), 0x00);
    memory.WriteByte(0xD4000, 0x11);
    EXPECT_EQ(Ems().pageStore[0x4000], 0x11);

    const uint16_t handle = Allocate(2);
    EXPECT_EQ(Call(0x4400, 1, 0, handle), 0x00);
    memory.WriteByte(0xD0000, 0x5A);
    memory.WriteByte(0xD3FFF, 0x77);
    EXPECT_EQ(memory.ReadByte(0xD0000, 0), 0x5A);
    // The same logical page in window 2.
    EXPECT_EQ(Call(0x4402, 1, 0, handle), 0x00);
    EXPECT_EQ(memory.ReadByte(0xD8000, 0), 0x5A);
    // A word across two windows: the high byte comes from window 1's page.
    EXPECT_EQ(Call(0x4401, 0, 0, handle), 0x00);
    memory.WriteByte(0xD4000, 0x88);
    EXPECT_EQ(memory.ReadWord(0xD3FFF, 0), 0x8877);

    // Saved map, changed, restored.
    EXPECT_EQ(Call(0x4700, 0, 0, handle), 0x00);
    EXPECT_EQ(Call(0x4400, 0xFFFF, 0, handle), 0x00);
    // An unmapped window is ordinary memory at its address.
    memory.WriteByte(0xD0000, 0x33);
    EXPECT_EQ(memory.RamBase()[0xD0000], 0x33);
    EXPECT_EQ(Call(0x4800, 0, 0, handle), 0x00);
    EXPECT_EQ(memory.ReadByte(0xD0000, 0), 0x5A);
    // Restoring a map that names a released handle leaves its windows unbacked.
    EXPECT_EQ(Call(0x4500, 0, 0, handle), 0x00);
    const uint16_t other = Allocate(1);
    EXPECT_EQ(Call(0x4800, 0, 0, other), 0x00);
    EXPECT_EQ(Ems().windowBase[0], nullptr);
    EXPECT_EQ(memory.ReadByte(0xD0000, 0), 0x33);
}

// A window that AH=48h leaves unmapped (its saved entry names a handle released since) stays
// unmapped when the handle number is given out again: the page map says so, and a saved state
// shows the same memory there after loading.
TEST_F(EmsTest, AWindowLeftUnmappedByARestoreStaysUnmapped) {
    MemoryMap& memory = Memory();
    const uint16_t gone = Allocate(2);
    const uint16_t other = Allocate(1);
    EXPECT_EQ(Call(0x4400, 1, 0, gone), 0x00);
    EXPECT_EQ(Call(0x4700, 0, 0, gone), 0x00);
    EXPECT_EQ(Call(0x4500, 0, 0, gone), 0x00);
    EXPECT_EQ(Call(0x4800, 0, 0, other), 0x00);
    memory.WriteByte(0xD0000, 0x33);  // ordinary memory
    EXPECT_EQ(Allocate(2), gone);
    memory.WriteByte(0xD0000, 0x44);  // still ordinary memory, not the new owner's page 1
    EXPECT_EQ(memory.RamBase()[0xD0000], 0x44);
    EXPECT_EQ(Ems().pageStore[Ems().pageList[gone - 1][1] * 0x4000u], 0x00);
    EXPECT_EQ(Call(0x4E00), 0x00);
    EXPECT_EQ(Guest(kBuffer, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));

    const std::vector<uint8_t> saved = test::SaveStateBytes(board.Bios());
    QorBoard fresh;
    ASSERT_TRUE(fresh.PowerOn());
    fresh.machine.memory->RamBase()[0xD0000] = 0x44;
    ASSERT_TRUE(test::LoadStateBytes(fresh.Bios(), saved));
    EXPECT_EQ(fresh.Bios().ems->windowBase[0], nullptr);
    EXPECT_EQ(fresh.machine.memory->ReadByte(0xD0000, 0), 0x44);
}

TEST_F(EmsTest, MapPageStatuses) {
    EmsState& ems = Ems();
    const uint16_t handle = Allocate(2);
    EXPECT_EQ(ems.MapPage(0, handle, 1), 0x00);
    EXPECT_EQ(ems.MapPage(0, 0, 0), 0x00);  // handle 0 unmaps
    EXPECT_EQ(ems.windowBase[0], nullptr);
    EXPECT_EQ(ems.currentMap[0].handle, 0xFFFF);
    EXPECT_EQ(ems.MapPage(1, 0x0101, 0), 0x00);
    EXPECT_EQ(ems.MapPage(1, 2, 0), 0x83);
    EXPECT_EQ(ems.MapPage(1, handle, 2), 0x8A);
    EXPECT_EQ(ems.MapPage(4, handle, 1), 0x8B);
    // Only the window number's low byte counts.
    EXPECT_EQ(ems.MapPage(0x102, handle, 1), 0x00);
    EXPECT_EQ(ems.currentMap[2].handle, handle - 1);
    EXPECT_EQ(ems.windowBase[2], ems.pageStore.get() + ems.pageList[0][1] * 0x4000);
}

TEST_F(EmsTest, BufferFunctions) {
    Allocate(2);
    Allocate(1);
    Allocate(1);
    EXPECT_EQ(Call(0x4500, 0, 0, 2), 0x00);
    EXPECT_EQ(Call(0x4D00), 0x00);
    EXPECT_EQ(Bx(), 3);
    EXPECT_EQ(Guest(kBuffer, 12), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 1, 0}));

    EXPECT_EQ(Call(0x5800), 0x00);
    EXPECT_EQ(Cx(), 4);
    EXPECT_EQ(Guest(kBuffer, 16), (std::vector<uint8_t>{0x00, 0xD0, 0, 0, 0x00, 0xD4, 1, 0, 0x00,
                                                        0xD8, 2, 0, 0x00, 0xDC, 3, 0}));

    EXPECT_EQ(Call(0x4E00), 0x00);
    EXPECT_EQ(Guest(kBuffer, 16), std::vector<uint8_t>(16, 0xFF));

    // Map window 1 from an entry list: logical page 1 of handle 1 by segment D400h.
    PutGuest(kSource, {1, 0, 0x00, 0xD4});
    EXPECT_EQ(Call(0x5001, 0, 1, 1), 0x00);
    EXPECT_EQ(Ems().currentMap[1].page, 1);
    PutGuest(kSource, {0, 0, 0x00, 0xD8, 1, 0, 0x00, 0xE0});
    EXPECT_EQ(Call(0x5001, 0, 2, 1), 0x8B);
    EXPECT_EQ(Ems().currentMap[2].handle, 0);  // the first entry stays mapped
    PutGuest(kSource, {0, 0, 4, 0});
    EXPECT_EQ(Call(0x5000, 0, 1, 1), 0x8B);
    EXPECT_EQ(Call(0x5002, 0, 1, 1), 0x8F);

    // Get and set with one buffer: mapped windows stay, unmapped ones become unbacked.
    board.Cpu().ESI = kBuffer;
    EXPECT_EQ(Call(0x4E02), 0x00);
    EXPECT_EQ(Guest(kBuffer, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Ems().windowBase[0], nullptr);
    EXPECT_EQ(Ems().windowBase[1], Ems().pageStore.get() + 1 * 0x4000);
    EXPECT_EQ(Ems().windowBase[2], Ems().pageStore.get());
}

// A physical page out of 0..3 in a multiple-mapping entry answers 8Bh (LIM 4.0), whatever its
// low byte says, and maps nothing from that entry on.
TEST_F(EmsTest, MultipleMappingRefusesPhysicalPagesOutOfRange) {
    const uint16_t handle = Allocate(2);
    for (const uint16_t physical : {0x0004, 0x00FF, 0x0100, 0x0103, 0xFFFF}) {
        SCOPED_TRACE(::testing::Message() << std::hex << physical);
        // Logical page 1 into window 0, then logical page 0 into the physical page tried.
        PutGuest(kSource, {1, 0, 0, 0, 0, 0, static_cast<uint8_t>(physical),
                           static_cast<uint8_t>(physical >> 8)});
        for (EmsState::MapEntry& entry : Ems().currentMap) {
            entry = EmsState::MapEntry{};
        }
        EXPECT_EQ(Call(0x5000, 0, 2, handle), 0x8B);
        EXPECT_EQ(Ems().currentMap[0].page, 1);
        for (uint32_t w = 1; w < EmsState::kWindows; ++w) {
            EXPECT_EQ(Ems().currentMap[w].handle, EmsState::kNone) << w;
        }
    }
}

// A multiple mapping of more entries than there are mappable pages answers 8Bh (LIM 4.0) and maps
// none of them; one entry per window is taken, by number and by segment.
TEST_F(EmsTest, MultipleMappingTakesNoMoreEntriesThanWindows) {
    const uint16_t handle = Allocate(5);
    struct Case {
        uint16_t ax;
        uint16_t count;
        uint8_t status;
    };
    const Case cases[] = {
        {0x5000, 4, 0x00},       // by number: one per window
        {0x5000, 5, 0x8B},       // a fifth entry
        {0x5001, 4, 0x00},       // by segment: one per window
        {0x5001, 5, 0x8B},       // a fifth entry
        {0x5001, 0xFFFF, 0x8B},  // a count left unset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.ax << " " << c.count);
        for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
            Ems().UnmapWindow(w);
        }
        // Logical page i into window i mod 4; page 4 goes to window 0 again.
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t w = i % EmsState::kWindows;
            const uint32_t where = c.ax == 0x5000 ? w : EmsState::kFrameSegment + w * 0x400;
            PutGuest(kSource + i * 4, {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(where),
                                       static_cast<uint8_t>(where >> 8)});
        }
        EXPECT_EQ(Call(c.ax, 0, c.count, handle), c.status);
        for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
            EXPECT_EQ(Ems().currentMap[w].handle,
                      c.status == 0x00 ? handle - 1u : uint32_t{EmsState::kNone})
                << w;
            EXPECT_EQ(Ems().currentMap[w].page, c.status == 0x00 ? w : uint32_t{EmsState::kNone})
                << w;
        }
    }
}

// A resident program that reads the page map, maps its own pages and writes the map back gets
// every window back, also when one of them still names a page of a handle released since (the
// foreground program left it mapped) or of a handle that has been given out again with fewer
// pages. Such a window comes back unmapped.
TEST_F(EmsTest, APageMapReadBackPutsBackEveryWindow) {
    struct Case {
        const char* what;
        bool reused;     // the released handle given out again with one page
        uint16_t write;  // AH=4Eh function that writes the map back
    };
    const Case cases[] = {
        {"released", false, 0x4E01},
        {"given out again", true, 0x4E01},
        {"released, get and set", false, 0x4E02},
        {"given out again, get and set", true, 0x4E02},
    };
    X86CpuBase& cpu = board.Cpu();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ems().Reset(true);
        const uint16_t own = Allocate(3);  // the resident program's
        const uint16_t gone = Allocate(3);
        const uint16_t kept = Allocate(3);
        EXPECT_EQ(Call(0x4400, 2, 0, gone), 0x00);
        for (uint8_t w = 1; w < EmsState::kWindows; ++w) {
            EXPECT_EQ(Call(static_cast<uint16_t>(0x4400 | w), w - 1u, 0, kept), 0x00);
        }
        EXPECT_EQ(Call(0x4500, 0, 0, gone), 0x00);
        if (c.reused) {
            EXPECT_EQ(Allocate(1), gone);
        }
        // The resident program: map read into kSource, its own pages in windows 1-3.
        cpu.EDI = kSource;
        EXPECT_EQ(Call(0x4E00), 0x00);
        for (uint8_t w = 1; w < EmsState::kWindows; ++w) {
            EXPECT_EQ(Call(static_cast<uint16_t>(0x4400 | w), w - 1u, 0, own), 0x00);
        }
        cpu.EDI = kBuffer;
        cpu.ESI = kSource;
        EXPECT_EQ(Call(c.write), 0x00);
        EXPECT_EQ(Ems().currentMap[0].handle, EmsState::kNone);
        EXPECT_EQ(Ems().windowBase[0], nullptr);
        for (uint32_t w = 1; w < EmsState::kWindows; ++w) {
            SCOPED_TRACE(w);
            EXPECT_EQ(Ems().currentMap[w].handle, kept - 1);
            EXPECT_EQ(Ems().currentMap[w].page, w - 1);
            EXPECT_EQ(Ems().windowBase[w], Ems().ResolveWindow(Ems().currentMap[w]));
        }
    }
    cpu.EDI = kBuffer;
}

// A page map whose entries could not have come from AH=4Eh AL=00h (no such handle number, one
// half of an unmapped entry, a page beyond any store) is a damaged array (LIM 4.0: A3h): it is
// refused whole, and every window keeps what it showed, also those whose entries came first.
TEST_F(EmsTest, ADamagedPageMapIsRefusedWhole) {
    struct Case {
        const char* what;
        uint32_t entry;  // window 2's entry; windows 0, 1 and 3 get well-formed ones
        uint16_t write;  // AH=4Eh function that writes the map
    };
    const Case cases[] = {
        {"handle number 0", 0x00000000, 0x4E01},
        {"handle number 257", 0x00000101, 0x4E01},
        {"handle FFFFh with a page", 0x0000FFFF, 0x4E01},
        {"page FFFFh of a handle", 0xFFFF0001, 0x4E01},
        {"page beyond the store", 0x02000001, 0x4E01},
        {"handle number 0, get and set", 0x00000000, 0x4E02},
    };
    X86CpuBase& cpu = board.Cpu();
    const uint16_t handle = Allocate(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t w = 0; w < EmsState::kWindows; ++w) {
            EXPECT_EQ(Call(static_cast<uint16_t>(0x4400 | w), w, 0, handle), 0x00);
        }
        const auto put = [this](uint32_t window, uint32_t entry) {
            PutGuest(kSource + window * 4,
                     {static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8),
                      static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 24)});
        };
        put(0, 0x00030000u | handle);  // page 3 into window 0
        put(1, 0xFFFFFFFFu);           // unmapped
        put(2, c.entry);
        put(3, 0x00000000u | handle);  // page 0 into window 3
        cpu.ESI = kSource;
        EXPECT_EQ(Call(c.write), 0xA3);
        for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
            SCOPED_TRACE(w);
            EXPECT_EQ(Ems().currentMap[w].handle, handle - 1);
            EXPECT_EQ(Ems().currentMap[w].page, w);
            EXPECT_EQ(Ems().windowBase[w], Ems().ResolveWindow(Ems().currentMap[w]));
        }
    }
}

// By segment, only the four segments AH=58h lists are mappable (LIM 4.0): a segment inside a
// window but not at its start answers 8Bh and maps nothing, where it would have put the page
// 16 KB-aligned below the address the caller named.
TEST_F(EmsTest, MultipleMappingBySegmentTakesOnlyTheMappableSegments) {
    const uint16_t handle = Allocate(1);
    struct Case {
        uint16_t segment;
        int32_t window;  // -1: refused with 8Bh
    };
    const Case cases[] = {
        {0xD000, 0},  {0xD400, 1},  {0xD800, 2},  {0xDC00, 3},  {0xCFFF, -1}, {0xD001, -1},
        {0xD100, -1}, {0xD3FF, -1}, {0xDA00, -1}, {0xDFFF, -1}, {0xE000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.segment);
        for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
            Ems().UnmapWindow(w);
        }
        PutGuest(kSource,
                 {0, 0, static_cast<uint8_t>(c.segment), static_cast<uint8_t>(c.segment >> 8)});
        EXPECT_EQ(Call(0x5001, 0, 1, handle), c.window < 0 ? 0x8B : 0x00);
        for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
            EXPECT_EQ(Ems().currentMap[w].handle,
                      static_cast<int32_t>(w) == c.window ? handle - 1 : EmsState::kNone)
                << w;
        }
    }
}

// A guest buffer that ends at offset FFFFh of its segment goes on at offset 0 of the same
// segment; the memory that follows the segment is not touched.
TEST_F(EmsTest, BuffersWrapWithinTheirSegment) {
    X86CpuBase& cpu = board.Cpu();
    constexpr uint32_t kSegment = 0x20000;
    cpu.ES.base = kSegment;
    cpu.DS.base = kSegment;
    const uint16_t handle = Allocate(2);
    EXPECT_EQ(Call(0x4401, 1, 0, handle), 0x00);
    const std::vector<uint8_t> untouched(8, 0xA5);
    struct Case {
        const char* what;
        uint16_t ax;
        uint16_t di;
        std::vector<uint8_t> bytes;  // what the buffer holds from ES:DI on
    };
    const Case cases[] = {
        {"page map",
         0x4E00,
         0xFFFE,
         {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"handle pages", 0x4D00, 0xFFFA, {0, 0, 0, 0, 0x01, 0x00, 0x02, 0x00}},
        {"mappable addresses", 0x5800, 0xFFFD, {0x00, 0xD0, 0x00, 0x00, 0x00, 0xD4, 0x01, 0x00}},
        {"handle name", 0x5300, 0xFFFB, {'W', 'R', 'A', 'P', 'P', 'E', 'D', '!'}},
    };
    // The name is read from DS:SI across the end of the segment as well.
    PutGuest(kSegment + 0xFFFB, {'W', 'R', 'A', 'P', 'P'});
    PutGuest(kSegment, {'E', 'D', '!'});
    PutGuest(kSegment + 0x10000, untouched);
    cpu.ESI = 0xFFFB;
    EXPECT_EQ(Call(0x5301, 0, 0, handle), 0x00);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Ems().handleName[handle - 1]), 8),
              "WRAPPED!");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutGuest(kSegment + 0x10000, untouched);
        cpu.EDI = c.di;
        EXPECT_EQ(Call(c.ax, 0, 0, handle), 0x00);
        std::vector<uint8_t> seen = Guest(kSegment + c.di, 0x10000u - c.di);
        const std::vector<uint8_t> wrapped = Guest(kSegment, c.bytes.size() - seen.size());
        seen.insert(seen.end(), wrapped.begin(), wrapped.end());
        EXPECT_EQ(seen, c.bytes);
        EXPECT_EQ(Guest(kSegment + 0x10000, 8), untouched);
    }
    // A page map read back across the end of the segment: window 0's entry names logical page
    // 0 of the handle in its two halves.
    PutGuest(kSegment + 0xFFFE, {0x01, 0x00});
    PutGuest(kSegment,
             {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    PutGuest(kSegment + 0x10000, {0x01, 0x00, 0x00, 0x00});
    cpu.ESI = 0xFFFE;
    EXPECT_EQ(Call(0x4E01), 0x00);
    EXPECT_EQ(Ems().currentMap[0].handle, handle - 1);
    EXPECT_EQ(Ems().currentMap[0].page, 0);
    EXPECT_EQ(Ems().currentMap[1].handle, EmsState::kNone);
    EXPECT_EQ(Ems().currentMap[2].handle, handle - 1);
    EXPECT_EQ(Ems().currentMap[2].page, 1);
    // Multiple mapping entries too: logical page 0 into window 3.
    PutGuest(kSegment + 0xFFFE, {0x00, 0x00});
    PutGuest(kSegment, {0x03, 0x00});
    EXPECT_EQ(Call(0x5000, 0, 1, handle), 0x00);
    EXPECT_EQ(Ems().currentMap[3].handle, handle - 1);
    EXPECT_EQ(Ems().currentMap[3].page, 0);
}

// A guest program calls INT 67h through the stub: it allocates, maps and writes the frame.
TEST_F(EmsTest, GuestProgramThroughTheStub) {
    board.RunMilliseconds(300);  // the self test, the first INT 19h, no disk: halted
    EXPECT_EQ(Guest(0xFEC90, 6), (std::vector<uint8_t>{0xF1, 0x67, 0xFB, 0xCA, 0x02, 0x00}));
    EXPECT_EQ(Guest(0xFEC9A, 9), (std::vector<uint8_t>{'E', 'M', 'M', 'X', 'X', 'X', 'X', '0', 0}));
    EXPECT_EQ(board.Ram32(0x67 * 4), 0xFEC90000u);
    PutGuest(0x7C00, {
                         0xB4, 0x43, 0xBB, 0x02, 0x00,        // MOV AH,43h; MOV BX,2
                         0xCD, 0x67,                          // INT 67h
                         0xB8, 0x01, 0x44,                    // MOV AX,4401h
                         0xBB, 0x01, 0x00,                    // MOV BX,1
                         0xCD, 0x67,                          // INT 67h
                         0xB8, 0x00, 0xD0,                    // MOV AX,D000h
                         0x8E, 0xC0,                          // MOV ES,AX
                         0x26, 0xC6, 0x06, 0x00, 0x40, 0xA5,  // MOV BYTE ES:[4000h],A5h
                         0x26, 0xA0, 0x00, 0x40,              // MOV AL,ES:[4000h]
                         0xF4,                                // HLT
                     });
    X86CpuBase& cpu = board.Cpu();
    test::JumpTo(cpu, 0, 0x7C00);
    cpu.EFLAGS |= 0x200;
    for (int i = 0; i < 200 && cpu.CS.base + cpu.IP() != 0x7C1E; ++i) {
        cpu.Execute(1);
    }
    ASSERT_EQ(cpu.CS.base + cpu.IP(), 0x7C1Eu);
    EXPECT_EQ(cpu.EAX & 0xFF, 0xA5u);
    EXPECT_EQ(cpu.EDX & 0xFFFF, 0x0001u);
    const uint16_t page = Ems().pageList[0][1];
    EXPECT_EQ(Ems().pageStore[page * 0x4000u], 0xA5);
}

// The string instructions reach the frame through its handlers: REP MOVSW fills four windows
// from conventional memory, and with the pages mapped in the reverse order a copy that starts at
// an odd offset, and a byte copy from one window to another, see each window's own page across
// the window edges.
TEST_F(EmsTest, StringCopiesGoThroughTheWindows) {
    board.RunMilliseconds(300);  // the self test, the first INT 19h, no disk: halted
    const uint16_t handle = Allocate(4);
    uint8_t* ram = Memory().RamBase();
    for (uint32_t i = 0; i < 0x10000; ++i) {
        ram[0x20000 + i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    // The source byte behind frame offset f while window w shows logical page 3 - w.
    const auto reversed = [&](uint32_t f) {
        return ram[0x20000 + (3 - f / 0x4000) * 0x4000 + f % 0x4000];
    };
    X86CpuBase& cpu = board.Cpu();
    struct Copy {
        uint16_t ds, si, es, di, cx;
        uint8_t opcode;  // A4h MOVSB, A5h MOVSW
        bool reverse;    // windows 0-3 show logical pages 3-0
    };
    const Copy copies[] = {
        {0x2000, 0x0000, 0xD000, 0x0000, 0x8000, 0xA5, false},
        {0xD000, 0x0001, 0x3000, 0x0000, 0x7FFF, 0xA5, true},
        {0xD000, 0x3FFF, 0xD000, 0x7FFE, 0x2001, 0xA4, true},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.ds << ":" << c.si << " " << c.es << ":" << c.di);
        for (uint8_t w = 0; w < 4; ++w) {
            ASSERT_EQ(Call(static_cast<uint16_t>(0x4400 | w), c.reverse ? 3 - w : w, 0, handle),
                      0x00);
        }
        const auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
        const auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
        PutGuest(0x7C00, {
                             0xB8, lo(c.ds), hi(c.ds), 0x8E, 0xD8,  // MOV AX,ds; MOV DS,AX
                             0xB8, lo(c.es), hi(c.es), 0x8E, 0xC0,  // MOV AX,es; MOV ES,AX
                             0xBE, lo(c.si), hi(c.si),              // MOV SI,si
                             0xBF, lo(c.di), hi(c.di),              // MOV DI,di
                             0xB9, lo(c.cx), hi(c.cx),              // MOV CX,cx
                             0xFC, 0xF3,     c.opcode,              // CLD; REP MOVS
                             0xF4,                                  // HLT
                         });
        test::JumpTo(cpu, 0, 0x7C00);
        for (int i = 0; i < 200000 && cpu.CS.base + cpu.IP() != 0x7C16; ++i) {
            cpu.Execute(1);
        }
        ASSERT_EQ(cpu.CS.base + cpu.IP(), 0x7C16u);
        if (c.opcode == 0xA4) {
            for (uint32_t i = 0; i < 0x2001; ++i) {
                ASSERT_EQ(Memory().ReadByte(0xD7FFE + i, 0), reversed(0x3FFF + i)) << i;
            }
        } else if (c.reverse) {
            for (uint32_t i = 0; i < 0xFFFE; ++i) {
                ASSERT_EQ(ram[0x30000 + i], reversed(1 + i)) << i;
            }
        } else {
            for (uint32_t i = 0; i < 0x10000; ++i) {
                const uint16_t page = Ems().pageList[handle - 1][i / 0x4000];
                ASSERT_EQ(Ems().pageStore[page * 0x4000u + i % 0x4000], ram[0x20000 + i]) << i;
            }
        }
    }
}

// ---- The state sub-block ----------------------------------------------------------------------

// Where a record's value starts: after its name, its type byte and, for a blob, its length.
size_t RecordValue(const std::vector<uint8_t>& bytes, const std::string& name, bool blob) {
    std::vector<uint8_t> key(name.begin(), name.end());
    const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    EXPECT_NE(at, bytes.end()) << name;
    return static_cast<size_t>(at - bytes.begin()) + key.size() + 1 + (blob ? 4 : 0);
}

TEST_F(EmsTest, StateRoundTripsIntoAFreshMachine) {
    const uint16_t first = Allocate(3);
    const uint16_t second = Allocate(2);
    PutGuest(kSource, {'S', 'E', 'C', 'O', 'N', 'D', 0, 0});
    EXPECT_EQ(Call(0x5301, 0, 0, second), 0x00);
    EXPECT_EQ(Call(0x4500, 0, 0, first), 0x00);
    EXPECT_EQ(Call(0x4402, 1, 0, second), 0x00);
    EXPECT_EQ(Call(0x4700, 0, 0, second), 0x00);
    EXPECT_EQ(Call(0x4400, 0, 0, second), 0x00);
    Memory().WriteByte(0xD8123, 0xC3);
    const std::vector<uint8_t> saved = test::SaveStateBytes(board.Bios());

    QorBoard fresh;
    ASSERT_TRUE(fresh.PowerOn());
    ASSERT_TRUE(test::LoadStateBytes(fresh.Bios(), saved));
    EXPECT_EQ(fresh.machine.memory->ReadByte(0xD8123, 0), 0xC3);
    EmsState& ems = *fresh.Bios().ems;
    EXPECT_EQ(ems.freeHandles, 255);
    EXPECT_EQ(ems.freePages, 510);
    EXPECT_EQ(ems.windowBase[1], nullptr);
    EXPECT_EQ(ems.savedMap[2].handle, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ems.handleName[1])), "SECOND");
    EXPECT_EQ(test::SaveStateBytes(fresh.Bios()), saved);
}

TEST_F(EmsTest, DamagedStatesAreRefused) {
    Allocate(3);
    Allocate(2);
    const std::vector<uint8_t> saved = test::SaveStateBytes(board.Bios());
    const size_t lists = RecordValue(saved, "MPDT", true);
    const size_t freePages = RecordValue(saved, "FPAG", false);
    const size_t entries = RecordValue(saved, "MPFS", false);
    ASSERT_EQ(saved[lists + 2], 1);  // handle 1's second page

    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
        const char* line;  // nullptr: refused without a line of its own
    };
    const Case cases[] = {
        {"page beyond the store",
         lists + 2,
         {0x00, 0x02},
         "[ERROR] Expanded memory state refused: a handle owns a page beyond the store!"},
        {"page owned twice",
         lists + 2,
         {0x00, 0x00},
         "[ERROR] Expanded memory state refused: a page belongs to two handles!"},
        {"page not in the bitmap",
         lists + 8,
         {0x07, 0x00},
         "[ERROR] Expanded memory state refused: the free page and handle counts disagree "
         "with the page lists!"},
        {"free counter",
         freePages,
         {0x00, 0x02},
         "[ERROR] Expanded memory state refused: the free page and handle counts disagree "
         "with the page lists!"},
        {"list length",
         entries,
         {0x04, 0x00, 0x00, 0x00},
         "[ERROR] Expanded memory state refused: the page lists' length differs from the "
         "handles' page counts!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> doctored = saved;
        std::copy(c.bytes.begin(), c.bytes.end(), doctored.begin() + static_cast<long>(c.at));
        QorBoard fresh;
        ASSERT_TRUE(fresh.PowerOn());
        fresh.console.Clear();
        EXPECT_FALSE(test::LoadStateBytes(fresh.Bios(), doctored));
        std::vector<std::string> lines;
        for (int i = 0; i < fresh.console.lines.Count(); ++i) {
            lines.push_back(fresh.console.lines.EntryAt(i)->name->CStr());
        }
        for (int i = 0; i < fresh.console.pendingLines.Count(); ++i) {
            lines.push_back(fresh.console.pendingLines.EntryAt(i)->name->CStr());
        }
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        // Nothing of the damaged state was taken over.
        EXPECT_EQ(fresh.Bios().ems->freePages, 512);
        EXPECT_EQ(fresh.Bios().ems->pageCount[0], 0);
    }
}

TEST(EmsStoreTest, ModelsWithTheirOwnRomHaveNoStore) {
    QorBoard qor;
    ASSERT_TRUE(qor.PowerOn());
    const std::vector<uint8_t> withStore = test::SaveStateBytes(qor.Bios());

    // A model running its own ROM: no store, INT 67h not served, the frame is read-only memory.
    test::RomFolders folders;
    folders.Write("pcxt.rom", test::StandIn(0x2000, 1));
    test::BuiltModel<XtCloneMachine> clone;
    ASSERT_TRUE(clone.Start());
    BiosX86& bios = *clone.machine.bios;
    EXPECT_FALSE(bios.ems->HasStore());
    EXPECT_FALSE(bios.HandleInt67(0x67, clone.machine.cpu));
    MemoryMap& memory = *clone.machine.memory;
    const uint8_t frame = memory.ReadByte(0xD0000, 0);
    memory.WriteByte(0xD0000, static_cast<uint8_t>(frame ^ 0xFF));
    EXPECT_EQ(memory.ReadByte(0xD0000, 0), frame);
    // States with and without a store do not mix.
    const std::vector<uint8_t> without = test::SaveStateBytes(bios);
    EXPECT_FALSE(test::LoadStateBytes(bios, withStore));
    EXPECT_FALSE(test::LoadStateBytes(qor.Bios(), without));
}

}  // namespace
}  // namespace emu
