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
constexpr uint32_t kMapBytes = EmsState::kWindows * 4;

void PackMap(const EmsState::MapEntry (&map)[EmsState::kWindows], uint8_t* out) {
    for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
        StoreU16(out + w * 4, map[w].handle);
        StoreU16(out + w * 4 + 2, map[w].page);
    }
}

void UnpackMap(const uint8_t* in, EmsState::MapEntry (&map)[EmsState::kWindows]) {
    for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
        map[w].handle = LoadU16(in + w * 4);
        map[w].page = LoadU16(in + w * 4 + 2);
    }
}

}  // namespace

// ---- State --------------------------------------------------------------------------------

void EmsState::Reset(bool withStore) {
    for (uint32_t h = 0; h < kHandles; ++h) {
        pageList[h].reset();
        pageCount[h] = 0;
    }
    if (withStore) {
        if (pageStoreSize != kStoreSize || pageStore == nullptr) {
            pageStore.reset();
            pageStore = std::make_unique<uint8_t[]>(kStoreSize);
            pageStoreSize = kStoreSize;
        }
        std::memset(pageStore.get(), 0, kStoreSize);
    } else {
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
    freePages = static_cast<uint16_t>(pageStoreSize >> 14);
}

// ---- Page frame ---------------------------------------------------------------------------

bool EmsState::ReadPageFrame(void* context, uint32_t address, uint32_t size, void* value,
                             uint8_t /*peek*/) {
    const auto* state = static_cast<const EmsState*>(context);
    const uint32_t low = address & 0xFFFF;
    const uint8_t* base = state->windowBase[low >> 14];
    const uint32_t offset = low & (kPageSize - 1);
    if (base == nullptr || size == 0 || size > 4 || size == 3 || offset + size > kPageSize) {
        return false;
    }
    std::memcpy(value, base + offset, size);
    return true;
}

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

uint8_t EmsState::MapPage(uint32_t window, uint16_t handleNumber, uint16_t page) {
    const auto index = static_cast<uint16_t>(handleNumber - 1);
    if (index >= kHandles) {
        UnmapWindow(window);
        return kOk;
    }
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
    windowBase[w] = pageStore.get() + uint32_t{pageList[index][page]} * kPageSize;
    return kOk;
}

uint8_t* EmsState::ResolveWindow(const MapEntry& entry) const {
    const auto index = static_cast<int16_t>(entry.handle);
    const auto page = static_cast<int16_t>(entry.page);
    if (index < 0 || index >= static_cast<int16_t>(kHandles) || page < 0 ||
        pageList[index] == nullptr || page >= pageCount[index] || pageStore == nullptr) {
        return nullptr;
    }
    return pageStore.get() + uint32_t{pageList[index][page]} * kPageSize;
}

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
    if (index == kHandles) {
        return kNoHandle;
    }
    // Only pages of the store can be handed out, whatever the free counter says.
    const uint32_t storePages = pageStoreSize / kPageSize;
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
    for (uint32_t i = 0; i < count; ++i) {
        pageBitmap[pages[i] >> 3] =
            static_cast<uint8_t>(pageBitmap[pages[i] >> 3] | 1u << (pages[i] & 7));
        pageList[index][i] = pages[i];
        --freePages;
    }
    *handleNumber = static_cast<uint16_t>(index + 1);
    return kOk;
}

void EmsState::Release(uint32_t index) {
    if (index >= kHandles || pageCount[index] == 0) {
        return;
    }
    for (uint32_t i = 0; i < pageCount[index]; ++i) {
        const uint16_t page = pageList[index][i];
        pageBitmap[page >> 3] = static_cast<uint8_t>(pageBitmap[page >> 3] & ~(1u << (page & 7)));
        ++freePages;
    }
    pageList[index].reset();
    pageCount[index] = 0;
    ++freeHandles;
}

// ---- State sub-block ----------------------------------------------------------------------

bool EmsState::Save(common::StateBlock& block) const {
    uint8_t names[kHandles * kNameBytes];
    std::memcpy(names, handleName, sizeof(names));
    uint8_t current[kMapBytes];
    uint8_t saved[kMapBytes];
    PackMap(currentMap, current);
    PackMap(savedMap, saved);
    uint8_t counts[kHandles * 2];
    uint32_t entries = 0;
    for (uint32_t h = 0; h < kHandles; ++h) {
        StoreU16(counts + h * 2, pageCount[h]);
        entries += pageCount[h];
    }
    if (entries > kMaxListEntries) {
        return false;
    }
    std::vector<uint8_t> lists(size_t{entries} * 2);
    size_t at = 0;
    for (uint32_t h = 0; h < kHandles; ++h) {
        for (uint32_t i = 0; i < pageCount[h]; ++i, at += 2) {
            StoreU16(&lists[at], pageList[h][i]);
        }
    }
    return block.WriteU8(&kVersion, NarrowString("VER")) &&
           block.WriteU16(&freeHandles, NarrowString("FHND")) &&
           block.WriteU16(&freePages, NarrowString("FPAG")) &&
           block.WriteU8(&lastStatus, NarrowString("STS")) &&
           block.WriteBlob(names, sizeof(names), NarrowString("HNAM")) &&
           block.WriteBlob(pageBitmap, sizeof(pageBitmap), NarrowString("FBLK")) &&
           block.WriteBlob(current, sizeof(current), NarrowString("FMAP1")) &&
           block.WriteBlob(saved, sizeof(saved), NarrowString("FMAP2")) &&
           block.WriteBlob(counts, sizeof(counts), NarrowString("MPSZ")) &&
           block.WriteU32(&entries, NarrowString("MPFS")) &&
           block.WriteBlob(lists.data(), lists.size(), NarrowString("MPDT")) &&
           block.WriteBlob(pageStore.get(), pageStoreSize, NarrowString("MEM"));
}

bool EmsState::Load(common::StateBlock& block, common::StringBase* error) {
    const auto fail = [error](const char* text) {
        if (error != nullptr) {
            error->Assign(text, -1);
        }
        return false;
    };
    uint8_t version = 0xFF;
    uint16_t handlesFree = 0;
    uint16_t pagesFree = 0;
    uint8_t status = 0;
    uint8_t names[kHandles * kNameBytes];
    uint8_t bitmap[kBitmapBytes];
    uint8_t current[kMapBytes];
    uint8_t saved[kMapBytes];
    uint8_t counts[kHandles * 2];
    uint32_t entries = 0;
    if (!block.ReadU8(&version, NarrowString("VER")) || version != kVersion ||
        !block.ReadU16(&handlesFree, NarrowString("FHND")) ||
        !block.ReadU16(&pagesFree, NarrowString("FPAG")) ||
        !block.ReadU8(&status, NarrowString("STS")) ||
        !block.ReadBlob(names, sizeof(names), NarrowString("HNAM")) ||
        !block.ReadBlob(bitmap, sizeof(bitmap), NarrowString("FBLK")) ||
        !block.ReadBlob(current, sizeof(current), NarrowString("FMAP1")) ||
        !block.ReadBlob(saved, sizeof(saved), NarrowString("FMAP2")) ||
        !block.ReadBlob(counts, sizeof(counts), NarrowString("MPSZ")) ||
        !block.ReadU32(&entries, NarrowString("MPFS"))) {
        return false;
    }
    uint32_t sum = 0;
    uint32_t handlesUsed = 0;
    for (uint32_t h = 0; h < kHandles; ++h) {
        const uint16_t count = LoadU16(counts + h * 2);
        sum += count;
        handlesUsed += count != 0 ? 1 : 0;
    }
    if (sum != entries || entries > kMaxListEntries) {
        return fail("the page lists' length differs from the handles' page counts");
    }
    std::vector<uint8_t> lists(size_t{entries} * 2);
    if (!block.ReadBlob(lists.data(), lists.size(), NarrowString("MPDT"))) {
        return false;
    }
    // Every listed page must exist in the store and belong to one handle only; the bitmap and
    // both counters must say the same as the lists.
    const uint32_t storePages = pageStoreSize / kPageSize;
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
    if (std::memcmp(used, bitmap, sizeof(used)) != 0 || pagesFree != storePages - entries ||
        handlesFree != kHandles - handlesUsed) {
        return fail("the free page and handle counts disagree with the page lists");
    }
    if (!block.ReadBlob(pageStore.get(), pageStoreSize, NarrowString("MEM"))) {
        return false;
    }
    freeHandles = handlesFree;
    freePages = pagesFree;
    lastStatus = status;
    std::memcpy(handleName, names, sizeof(names));
    std::memcpy(pageBitmap, bitmap, sizeof(bitmap));
    UnpackMap(current, currentMap);
    UnpackMap(saved, savedMap);
    size_t at = 0;
    for (uint32_t h = 0; h < kHandles; ++h) {
        pageCount[h] = LoadU16(counts + h * 2);
        pageList[h].reset();
        if (pageCount[h] == 0) {
            continue;
        }
        pageList[h] = std::make_unique<uint16_t[]>(pageCount[h]);
        for (uint32_t i = 0; i < pageCount[h]; ++i, at += 2) {
            pageList[h][i] = LoadU16(&lists[at]);
        }
    }
    ResolveWindows();
    return true;
}

// ---- The BIOS device's side ---------------------------------------------------------------

bool BiosX86::CreateEms() {
    if (ems != nullptr) {
        ems->Reset(false);
    }
    ems = std::make_unique<EmsState>();
    if (!emulated[kEmsVector]) {
        ems->Reset(false);
        return true;
    }
    ems->Reset(true);
    auto* map = dynamic_cast<MemoryMap*>(memory);
    return map != nullptr &&
           map->SetPageAccess(kReadWrite, EmsState::kFrameFirstPage, EmsState::kFramePages) &&
           map->SetReadHandler(EmsState::kFrameFirstPage, EmsState::kFramePages, ems.get(),
                               &EmsState::ReadPageFrame, false) &&
           map->SetWriteHandler(EmsState::kFrameFirstPage, EmsState::kFramePages, ems.get(),
                                &EmsState::WritePageFrame, false);
}

bool BiosX86::SaveEmsState(common::StateBlock& block) {
    return ems != nullptr && ems->HasStore() && ems->Save(block);
}

bool BiosX86::LoadEmsState(common::StateBlock& block) {
    if (ems == nullptr || !ems->HasStore()) {
        return false;
    }
    NarrowString error;
    if (ems->Load(block, &error)) {
        return true;
    }
    if (!error.IsEmpty()) {
        Log("[ERROR] Expanded memory state refused: %s!", error.CStr());
    }
    return false;
}

}  // namespace emu
