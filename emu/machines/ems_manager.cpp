// SPDX-License-Identifier: GPL-2.0-or-later
// The expanded memory manager's state: reset, the page frame's memory handlers, mapping,
// allocation and the state sub-block "EMM_X86"; and the BIOS device's side of it (creation at
// Init, the page frame's registration, saving and loading).
#include <cstring>
#include <vector>

#include "common/state_block.h"
#include "common/strings.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/machines/bios_x86.h"
#include "emu/machines/ems_state.h"

namespace emu {

namespace {

using common::NarrowString;

constexpr uint32_t kEmsVector = 0x67;
constexpr int32_t kReadWrite = 3;
constexpr uint8_t kVersion = 0;

}  // namespace

// ---- State --------------------------------------------------------------------------------

void EmsState::Reset(bool withStore) {
    // A nonzero page count doubles as the "handle in use" mark, so list and count are cleared as a
    // pair: MapPage reads a list after looking at the count alone.
    for (uint32_t h = 0; h < kHandles; ++h) {
        pageList[h].reset();
        pageCount[h] = 0;
    }
    if (withStore) {
        // A store that already has the right size is kept and only zeroed below. Otherwise the old
        // one is freed before the new one is allocated, so the two never take up host memory
        // together.
        if (pageStoreSize != kStoreSize || pageStore == nullptr) {
            pageStore.reset();
            pageStore = std::make_unique<uint8_t[]>(kStoreSize);
            pageStoreSize = kStoreSize;
        }
        std::memset(pageStore.get(), 0, kStoreSize);
    } else {
        // With a store size of 0, Allocate refuses every request, so no handle can come to own
        // pages.
        pageStore.reset();
        pageStoreSize = 0;
    }
    // With a store the windows show its first four pages, although nothing is mapped.
    for (uint32_t w = 0; w < kWindows; ++w) {
        windowBase[w] = pageStore != nullptr ? pageStore.get() + w * kPageSize : nullptr;
        currentMap[w] = MapEntry{};
        savedMap[w] = MapEntry{};
    }
    std::memset(handleName, 0, sizeof(handleName));
    std::memset(pageBitmap, 0, sizeof(pageBitmap));
    freeHandles = kHandles;
    lastStatus = 0;
    // Bytes to 16 KB pages: 800000h >> 14 = 512, or 0 without a store. Pages 0-3 count as free
    // although the windows show them, so the first Allocate can hand them out.
    freePages = static_cast<uint16_t>(pageStoreSize >> 14);
}

// ---- Page frame ---------------------------------------------------------------------------

bool EmsState::ReadPageFrame(void* context, uint32_t address, uint32_t size, void* value,
                             uint8_t /*peek*/) {
    const auto* state = static_cast<const EmsState*>(context);
    // The frame starts on a 64 KB boundary, so the low 16 bits are the offset within it; their top
    // two bits choose the window and the other 14 the byte. Address D5234h gives window 1, offset
    // 1234h.
    const uint32_t low = address & 0xFFFF;
    const uint8_t* base = state->windowBase[low >> 14];
    const uint32_t offset = low & (kPageSize - 1);
    // Only bytes, words and dwords that lie wholly in one window are served. Neighbouring windows
    // may show unrelated store pages, so a word at offset 3FFFh cannot be copied in one piece.
    if (base == nullptr || size == 0 || size > 4 || size == 3 || offset + size > kPageSize) {
        return false;
    }
    std::memcpy(value, base + offset, size);
    return true;
}

// Writes go straight into the store page. Windows mapped to the same page share its bytes, so a
// write through one is seen at once through the others.
bool EmsState::WritePageFrame(void* context, uint32_t address, uint32_t size, const void* value) {
    auto* state = static_cast<EmsState*>(context);
    const uint32_t low = address & 0xFFFF;
    uint8_t* base = state->windowBase[low >> 14];
    const uint32_t offset = low & (kPageSize - 1);
    if (base == nullptr || size == 0 || size > 4 || size == 3 || offset + size > kPageSize) {
        return false;
    }
    std::memcpy(base + offset, value, size);
    return true;
}

// ---- Mapping ------------------------------------------------------------------------------

void EmsState::UnmapWindow(uint32_t window) {
    if (window < kWindows) {
        currentMap[window] = MapEntry{};
        windowBase[window] = nullptr;
    }
}

// The checks run in a fixed order that decides which status a call with several wrong arguments
// gets: handle, then logical page, then window. Nothing changes until all have passed.
uint8_t EmsState::MapPage(uint32_t window, uint16_t handleNumber, uint16_t page) {
    // The subtraction wraps in 16 bits, so one comparison covers both ends: number 0 becomes FFFFh
    // and 257 becomes 256, both out of range, while 256 becomes the last index, 255.
    const auto index = static_cast<uint16_t>(handleNumber - 1);
    if (index >= kHandles) {
        UnmapWindow(window);
        return kOk;
    }
    // This comes before the test for kNone, so unmapping through the number of a free handle
    // answers 83h and leaves the window as it was.
    if (pageCount[index] == 0) {
        return kBadHandle;
    }
    if (page == kNone) {
        UnmapWindow(window);
        return kOk;
    }
    if (page >= pageCount[index]) {
        return kBadLogicalPage;
    }
    // The window number is a byte.
    const uint32_t w = window & 0xFF;
    if (w >= kWindows) {
        return kBadPhysicalPage;
    }
    currentMap[w] = MapEntry{index, page};
    // The list turns the handle's logical page into a store page. If logical page 2 is store page
    // 5, the window points 14000h bytes into the store.
    windowBase[w] = pageStore.get() + uint32_t{pageList[index][page]} * kPageSize;
    return kOk;
}

// Entries may come from a loaded state, so nothing about them is assumed. Read as signed words,
// kNone becomes -1 and fails the tests for negative values, as does any other value from 8000h up.
uint8_t* EmsState::ResolveWindow(const MapEntry& entry) const {
    const auto index = static_cast<int16_t>(entry.handle);
    const auto page = static_cast<int16_t>(entry.page);
    if (index < 0 || index >= static_cast<int16_t>(kHandles) || page < 0 ||
        pageList[index] == nullptr || page >= pageCount[index] || pageStore == nullptr) {
        return nullptr;
    }
    return pageStore.get() + uint32_t{pageList[index][page]} * kPageSize;
}

// Windows whose entry is kNone become null here, including those that Reset had pointed at the
// first store pages.
void EmsState::ResolveWindows() {
    for (uint32_t w = 0; w < kWindows; ++w) {
        windowBase[w] = ResolveWindow(currentMap[w]);
    }
}

// ---- Handles ------------------------------------------------------------------------------

int32_t EmsState::HandleIndex(uint16_t handleNumber) const {
    const auto index = static_cast<uint16_t>(handleNumber - 1);
    return index < kHandles && pageCount[index] != 0 ? index : -1;
}

// The order of the checks fixes the status. With 300 of 512 pages free, a request for 600 answers
// 87h and one for 400 answers 88h; a request for 0 gets 89h only if a handle is free.
uint8_t EmsState::Allocate(uint16_t count, uint16_t* handleNumber) {
    if (freeHandles == 0) {
        return kNoHandle;
    }
    if (count > pageStoreSize / kPageSize) {
        return kTooManyPages;
    }
    if (count > freePages) {
        return kNoPages;
    }
    if (count == 0) {
        return kZeroPages;
    }
    uint32_t index = 0;
    while (index < kHandles && pageCount[index] != 0) {
        ++index;
    }
    // Reached only if freeHandles claims a free handle that the page counts do not show.
    if (index == kHandles) {
        return kNoHandle;
    }
    // Only pages of the store can be handed out, whatever the free counter says.
    const uint32_t storePages = pageStoreSize / kPageSize;
    // The pages are collected before any bookkeeping changes, so a shortage found here leaves
    // counters, bitmap and lists untouched.
    std::vector<uint16_t> pages;
    pages.reserve(count);
    for (uint32_t page = 0; page < storePages && pages.size() < count; ++page) {
        if (!PageInUse(page)) {
            pages.push_back(static_cast<uint16_t>(page));
        }
    }
    if (pages.size() < count) {
        return kNoPages;
    }
    --freeHandles;
    pageList[index] = std::make_unique<uint16_t[]>(count);
    pageCount[index] = count;
    // A new handle has no name (LIM 4.0), whatever a state loaded for the free handle.
    std::memset(handleName[index], 0, kNameBytes);
    // Page 10 is bit 2 of bitmap byte 1, mask 04h. Bitmap, list and free counter change together,
    // because a load refuses a state in which they disagree.
    for (uint32_t i = 0; i < count; ++i) {
        pageBitmap[pages[i] >> 3] =
            static_cast<uint8_t>(pageBitmap[pages[i] >> 3] | 1u << (pages[i] & 7));
        pageList[index][i] = pages[i];
        --freePages;
    }
    *handleNumber = static_cast<uint16_t>(index + 1);
    return kOk;
}

// Neither map is touched: entries naming this index stay, and a ResolveWindows made while the
// handle is free turns their windows null.
void EmsState::Release(uint32_t index) {
    if (index >= kHandles || pageCount[index] == 0) {
        return;
    }
    // The bits are cleared through the list, so this must run before the list and its count are
    // dropped.
    for (uint32_t i = 0; i < pageCount[index]; ++i) {
        const uint16_t page = pageList[index][i];
        pageBitmap[page >> 3] = static_cast<uint8_t>(pageBitmap[page >> 3] & ~(1u << (page & 7)));
        ++freePages;
    }
    pageList[index].reset();
    pageCount[index] = 0;
    // The name goes with the handle (LIM 4.0), so that its next owner does not find it.
    std::memset(handleName[index], 0, kNameBytes);
    ++freeHandles;
}

// ---- State sub-block ----------------------------------------------------------------------

bool EmsState::Save(common::StateBlock& block) const {
    common::StateVisitor s(block, common::StateVisitor::Direction::kSave);
    // A save only reads the manager.
    return const_cast<EmsState*>(this)->VisitState(s, nullptr);
}

bool EmsState::Load(common::StateBlock& block, common::StringBase* error) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kLoad);
    return VisitState(s, error);
}

// Both directions walk the same records in the same order, so a record added, removed or moved
// here changes the saved format for both.
bool EmsState::VisitState(common::StateVisitor& s, common::StringBase* error) {
    const auto fail = [error](const char* text) {
        if (error != nullptr) {
            error->Assign(text, -1);
        }
        return false;
    };
    // The page lists one after the other, as many entries as the handles' page counts add up to.
    uint32_t entries = 0;
    std::vector<uint8_t> lists;
    if (s.Saving()) {
        for (uint32_t h = 0; h < kHandles; ++h) {
            entries += pageCount[h];
        }
        // The limit that a load applies is applied here too, so a save does not produce a list
        // that would be refused later.
        if (entries > kMaxListEntries) {
            return false;
        }
        lists.resize(size_t{entries} * 2);
        size_t at = 0;
        for (uint32_t h = 0; h < kHandles; ++h) {
            // Each entry takes two bytes, in handle order and without separators: counts of 2 and
            // 3 make 5 entries and 10 bytes. Only the page counts tell a load where one list ends.
            for (uint32_t i = 0; i < pageCount[h]; ++i, at += 2) {
                StoreU16(&lists[at], pageList[h][i]);
            }
        }
    }
    static_assert(sizeof(MapEntry) == 4, "a mapping is two 16-bit words");
    // A refused state leaves the manager as it was, but for the page store, which is read last.
    return s.Atomic(*this, [&] {
        // The page counts and the entry total come before the lists, because a load needs them to
        // size the buffer for "MPDT".
        if (!s.Expect(kVersion, "VER") || !s(freeHandles, "FHND") || !s(freePages, "FPAG") ||
            !s(lastStatus, "STS") || !s.Raw(handleName, "HNAM") || !s.Raw(pageBitmap, "FBLK") ||
            !s.Raw(currentMap, "FMAP1") || !s.Raw(savedMap, "FMAP2") || !s.Raw(pageCount, "MPSZ") ||
            !s(entries, "MPFS")) {
            return false;
        }
        uint32_t sum = 0;
        uint32_t handlesUsed = 0;
        for (uint32_t h = 0; h < kHandles; ++h) {
            sum += pageCount[h];
            handlesUsed += pageCount[h] != 0 ? 1 : 0;
        }
        if (s.Loading()) {
            // The sum cannot overflow: 256 counts of at most 65535 stay far below 32 bits.
            // Checking before the assignment also bounds the buffer that a state can ask for.
            if (sum != entries || entries > kMaxListEntries) {
                return fail("the page lists' length differs from the handles' page counts");
            }
            lists.assign(size_t{entries} * 2, 0);
        }
        if (!s.Blob(lists.data(), lists.size(), "MPDT")) {
            return false;
        }
        // Every listed page must exist in the store and belong to one handle only; the bitmap
        // and both counters must say the same as the lists.
        const uint32_t storePages = pageStoreSize / kPageSize;
        if (s.Loading()) {
            // One bit for each possible 16-bit page number, the same layout as pageBitmap, so the
            // two can be compared whole; a bit set there for a page beyond the store is refused as
            // well.
            uint8_t used[kBitmapBytes] = {};
            for (uint32_t i = 0; i < entries; ++i) {
                const uint16_t page = LoadU16(&lists[size_t{i} * 2]);
                if (page >= storePages) {
                    return fail("a handle owns a page beyond the store");
                }
                if ((used[page >> 3] >> (page & 7) & 1) != 0) {
                    return fail("a page belongs to two handles");
                }
                used[page >> 3] = static_cast<uint8_t>(used[page >> 3] | 1u << (page & 7));
            }
            // With 5 entries in two handles, the counters must read 507 and 254. The subtraction
            // cannot go below zero, since the loop has shown the pages to be distinct and inside
            // the store.
            if (std::memcmp(used, pageBitmap, sizeof(used)) != 0 ||
                freePages != storePages - entries || freeHandles != kHandles - handlesUsed) {
                return fail("the free page and handle counts disagree with the page lists");
            }
        }
        // Every check on the content lies before this point, so inconsistent tables are refused
        // while the store's old bytes are still intact.
        if (!s.Blob(pageStore.get(), pageStoreSize, "MEM")) {
            return false;
        }
        if (s.Saving()) {
            return true;
        }
        size_t from = 0;
        // The old lists are replaced only now, when no record is left that could fail; the running
        // offset cuts the flat list up again in the order the save wrote it.
        for (uint32_t h = 0; h < kHandles; ++h) {
            pageList[h].reset();
            if (pageCount[h] == 0) {
                continue;
            }
            pageList[h] = std::make_unique<uint16_t[]>(pageCount[h]);
            for (uint32_t i = 0; i < pageCount[h]; ++i, from += 2) {
                pageList[h][i] = LoadU16(&lists[from]);
            }
        }
        // The window pointers are host addresses and are not saved; they are worked out again from
        // the loaded map, which needs the new lists in place.
        ResolveWindows();
        return true;
    });
}

// ---- The BIOS device's side ---------------------------------------------------------------

bool BiosX86::CreateEms() {
    if (ems != nullptr) {
        ems->Reset(false);
    }
    ems = std::make_unique<EmsState>();
    // Without an emulated INT 67h the manager exists but has no store, which counts as success; no
    // page frame is registered, and its size reads as 0 MB.
    if (!emulated[kEmsVector]) {
        ems->Reset(false);
        return true;
    }
    ems->Reset(true);
    auto* map = dynamic_cast<MemoryMap*>(memory);
    // The handlers get this EmsState as their context, so they are registered after the object is
    // created, and again each time it is replaced. The first step that fails ends the chain and
    // the result is false.
    return map != nullptr &&
           map->SetPageAccess(kReadWrite, EmsState::kFrameFirstPage, EmsState::kFramePages) &&
           map->SetReadHandler(EmsState::kFrameFirstPage, EmsState::kFramePages, ems.get(),
                               &EmsState::ReadPageFrame, false) &&
           map->SetWriteHandler(EmsState::kFrameFirstPage, EmsState::kFramePages, ems.get(),
                                &EmsState::WritePageFrame, false);
}

bool BiosX86::VisitEmsState(common::StateVisitor& s) {
    if (ems == nullptr || !ems->HasStore()) {
        return false;
    }
    NarrowString error;
    if (ems->VisitState(s, &error)) {
        return true;
    }
    // Only a refusal over content sets a text; a record that merely fails to be read or written
    // returns false without a log line.
    if (!error.IsEmpty()) {
        Log("[ERROR] Expanded memory state refused: %s!", error.CStr());
    }
    return false;
}

}  // namespace emu
