// SPDX-License-Identifier: GPL-2.0-or-later
// The expanded memory manager (EMS 4.0 kind) of the emulated BIOS: a store of 512 pages of 16 KB
// in host memory, 256 handles that own lists of store pages, and the 64 KB page frame at
// D000:0000 through which the guest sees four of those pages at a time. The guest reaches it
// through INT 67h (bios_ems.cpp); the page frame's memory handlers, the mapping routine shared by
// the services, and the state sub-block "EMM_X86" are here (ems_manager.cpp).
//
// Handles are numbered 1..256 for the guest and kept by index 0..255 here. Mapping a window
// changes one pointer; no page data is ever copied.
#pragma once

#include <cstdint>
#include <memory>

namespace common {
class StateBlock;
class StateVisitor;
class StringBase;
}  // namespace common

namespace emu {

class EmsState {
public:
    static constexpr uint32_t kPageSize = 0x4000;
    // The size of a store, in bytes, and its pages.
    static constexpr uint32_t kStoreSize = 0x800000;
    static constexpr uint32_t kStorePages = kStoreSize / kPageSize;
    static constexpr uint32_t kHandles = 256;
    static constexpr uint32_t kWindows = 4;
    static constexpr uint32_t kNameBytes = 8;
    // One bit per page for up to 65536 pages, of which the first kStorePages exist.
    static constexpr uint32_t kBitmapBytes = 8192;
    static constexpr uint32_t kFrameSegment = 0xD000;
    static constexpr uint32_t kFrameAddress = kFrameSegment * 16;
    // The page frame in the memory map's 1 KB pages.
    static constexpr uint32_t kFrameFirstPage = kFrameAddress / 1024;
    static constexpr uint32_t kFramePages = 64;
    static constexpr uint16_t kNone = 0xFFFF;
    // More page-list entries than this are refused in saved states.
    static constexpr uint32_t kMaxListEntries = 0x2000;

    // Status codes of the services.
    static constexpr uint8_t kOk = 0x00;
    static constexpr uint8_t kBufferFault = 0x80;
    static constexpr uint8_t kBadHandle = 0x83;
    static constexpr uint8_t kBadFunction = 0x84;
    static constexpr uint8_t kNoHandle = 0x85;
    // More pages than the store has in all, and more than are free.
    static constexpr uint8_t kTooManyPages = 0x87;
    static constexpr uint8_t kNoPages = 0x88;
    static constexpr uint8_t kZeroPages = 0x89;
    static constexpr uint8_t kBadLogicalPage = 0x8A;
    static constexpr uint8_t kBadPhysicalPage = 0x8B;
    static constexpr uint8_t kBadSubfunction = 0x8F;
    // Another open handle already has the name.
    static constexpr uint8_t kDuplicateName = 0xA1;
    // A page map array to be set that AH=4Eh AL=00h could not have written.
    static constexpr uint8_t kCorruptMap = 0xA3;

    // A window's mapping: handle index (not number) and logical page, kNone for none.
    struct MapEntry {
        uint16_t handle = kNone;
        uint16_t page = kNone;
    };

    // The store size in MB as saved states give it: 0 without a store.
    uint8_t SizeInMegabytes() const {
        return pageStore != nullptr && pageStoreSize != 0
                   ? static_cast<uint8_t>(pageStoreSize >> 20)
                   : 0;
    }
    bool HasStore() const { return pageStore != nullptr && pageStoreSize != 0; }

    // Every handle free, both maps empty; with a store, a zeroed 8 MB store whose pages 0-3 back
    // the four windows. Without one, the store is freed and the windows are unbacked.
    void Reset(bool withStore);

    // The page frame's memory handlers (context: the state). An unbacked window, or a word or
    // dword at the end of a window, is left to the memory map.
    static bool ReadPageFrame(void* context, uint32_t address, uint32_t size, void* value,
                              uint8_t peek);
    static bool WritePageFrame(void* context, uint32_t address, uint32_t size, const void* value);

    // Maps logical page of handle number into window, or unmaps it (handle number out of
    // 1..256, or page kNone). Answers the status.
    uint8_t MapPage(uint32_t window, uint16_t handleNumber, uint16_t page);
    // Unbacks the window and records it unmapped.
    void UnmapWindow(uint32_t window);
    // The store address an entry names, or null when it names no allocated page.
    uint8_t* ResolveWindow(const MapEntry& entry) const;
    // Backs every window by the page its current map entry names.
    void ResolveWindows();

    // A handle with count pages, the lowest free store pages in increasing order, and no name;
    // the handle number goes to *handleNumber. Status 85h, 87h, 88h or 89h when it cannot be had.
    uint8_t Allocate(uint16_t count, uint16_t* handleNumber);
    // Frees the handle's pages, its name and the handle; windows showing the pages keep showing
    // them.
    void Release(uint32_t index);
    // The index of a guest handle number in use, or -1.
    int32_t HandleIndex(uint16_t handleNumber) const;
    bool PageInUse(uint32_t page) const { return (pageBitmap[page >> 3] >> (page & 7) & 1) != 0; }

    // The records of the sub-block "EMM_X86", without its markers. A load checks the page lists
    // against the store, the bitmap and the counters and refuses a state that disagrees, with
    // the reason in *error; it replaces the manager's state only when everything was read.
    bool Save(common::StateBlock& block) const;
    bool Load(common::StateBlock& block, common::StringBase* error);
    // The one list of those records for both directions.
    bool VisitState(common::StateVisitor& s, common::StringBase* error);

    // Null when there is none.
    std::unique_ptr<uint8_t[]> pageStore;
    // kStoreSize or 0.
    uint32_t pageStoreSize = 0;
    // The store page behind each window, or null: the window is ordinary memory.
    uint8_t* windowBase[kWindows] = {};
    MapEntry currentMap[kWindows];
    // The one saved mapping context (INT 67h AH=47h/48h).
    MapEntry savedMap[kWindows];
    // Per handle index: the store page of each logical page, and the count (0: free handle).
    std::unique_ptr<uint16_t[]> pageList[kHandles];
    uint16_t pageCount[kHandles] = {};
    uint8_t handleName[kHandles][kNameBytes] = {};
    uint8_t pageBitmap[kBitmapBytes] = {};
    uint16_t freeHandles = kHandles;
    uint16_t freePages = 0;
    // The status of the last INT 67h call; kept only to be saved.
    uint8_t lastStatus = 0;
};

}  // namespace emu
