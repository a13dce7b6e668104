// SPDX-License-Identifier: GPL-2.0-or-later
// The x86 processor's cached segment registers, the fast-access cache that lets a repeated access
// to the same 1 KB page of the same segment skip the segment checks and the translation, and the
// TLB entry of the paging unit.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace common {
class StateVisitor;
class StringBase;
}  // namespace common

namespace emu {

struct PageDescriptor;

// Bits of SegmentCache::flags (the decoded descriptor's attributes).
namespace SegmentFlag {
inline constexpr uint32_t kWritable = 0x00001;
inline constexpr uint32_t kAccessed = 0x00002;
inline constexpr uint32_t kReadable = 0x00004;
inline constexpr uint32_t kConforming = 0x00008;
inline constexpr uint32_t kExpandDown = 0x00010;
inline constexpr uint32_t kData = 0x00020;
inline constexpr uint32_t kCode = 0x00040;
inline constexpr uint32_t kSystem = 0x00080;
inline constexpr uint32_t kLdt = 0x00100;
inline constexpr uint32_t kTss = 0x00200;
inline constexpr uint32_t kTaskGate = 0x00400;
inline constexpr uint32_t kCallGate = 0x00800;
inline constexpr uint32_t kTrapGate = 0x01000;
inline constexpr uint32_t kInterruptGate = 0x02000;
inline constexpr uint32_t kPresent = 0x04000;
// The D/B bit of a code or data segment, or a 386-type TSS or gate.
inline constexpr uint32_t kBig = 0x08000;
inline constexpr uint32_t kGranular = 0x10000;
inline constexpr uint32_t kBusyTss = 0x20000;
}  // namespace SegmentFlag

// Fast-access slots of the segment registers; 0 takes no part in the cache.
namespace SegmentNumber {
inline constexpr uint16_t kNone = 0;
inline constexpr uint16_t kCs = 1;
inline constexpr uint16_t kSs = 2;
inline constexpr uint16_t kDs = 3;
inline constexpr uint16_t kEs = 4;
inline constexpr uint16_t kFs = 5;
inline constexpr uint16_t kGs = 6;
}  // namespace SegmentNumber

// One entry of the fast-access cache: where the bytes of one 1 KB page of segment offsets live.
struct FastAccessEntry {
    // The offset page (low ten bits clear) ORed with the TLB tag bits; any of the low ten bits
    // set makes the entry invalid.
    uint32_t key = 0xFFFFFFFFu;
    // The page's 1 KB host buffer; null for a device page (use pageDescriptor's handler).
    uint8_t* hostPage = nullptr;
    // Physical address of the page, low ten bits clear.
    uint32_t physicalPage = 0;
    PageDescriptor* pageDescriptor = nullptr;
    // Paging only: the page-table entry that mapped the page (null = never hit), its value when
    // the entry was filled, and the page-directory entry.
    uint32_t* pteHost = nullptr;
    uint32_t pteValue = 0;
    uint32_t* pdeHost = nullptr;
};

// A run of segment offsets low .. low + span - 1 of one segment number whose bytes are plain RAM
// on both sides, read and written at host address host + offset and lying at physical address
// physical + offset (both kept relative to offset 0, modulo 2^32). Made only with paging off and
// alignment checking inactive, for a segment that is readable and writable, inside its bounds and
// short of the offset wrap, so a hit needs no other test. span 0: empty.
struct SegmentWindow {
    uintptr_t host = 0;
    uint32_t low = 0;
    uint32_t span = 0;
    uint32_t physical = 0;
};

// Read region 0-127, write region 128-191, read-for-modify region 192-255; every segment number
// owns every eighth entry of each region. Two entries beyond them belong to no region: the fast
// system-call instructions invalidate them with the rest, and Init writes their keys. Every
// segment number also owns one RAM window, which goes with that number's entries.
class FastAccessCache {
public:
    static constexpr uint32_t kEntries = 258;
    static constexpr uint32_t kKeyedEntries = 256;
    static constexpr uint32_t kWriteRegion = 128;
    static constexpr uint32_t kModifyRegion = 192;
    // A key that matches no look-up.
    static constexpr uint32_t kInvalidKey = 0x0F;

    static uint32_t ReadIndex(uint32_t offset, uint32_t number) {
        return (((offset >> 10) & 0x0F) << 3) | number;
    }
    static uint32_t WriteIndex(uint32_t offset, uint32_t number) {
        return kWriteRegion + ((((offset >> 10) & 7) << 3) | number);
    }
    static uint32_t ModifyIndex(uint32_t offset, uint32_t number) {
        return kModifyRegion + ((((offset >> 10) & 7) << 3) | number);
    }

    // Every byte FFh: no entry matches; every window empty.
    void InvalidateAll() {
        std::memset(static_cast<void*>(entries.data()), 0xFF, sizeof(entries));
        CloseWindows();
    }
    // Every byte 0, then the keys of the two spare entries 0Fh: the state Init leaves.
    void ClearForInit() {
        std::memset(static_cast<void*>(entries.data()), 0, sizeof(entries));
        entries[kEntries - 2].key = kInvalidKey;
        entries[kEntries - 1].key = kInvalidKey;
        CloseWindows();
    }
    // The 32 entries of segment number n (every region) get the invalid key; its window closes.
    void InvalidateSegment(uint32_t number) {
        for (uint32_t i = number & 7; i < kKeyedEntries; i += 8) {
            entries[i].key = kInvalidKey;
        }
        windows[number & 7].span = 0;
    }
    void CloseWindows() {
        for (SegmentWindow& w : windows) {
            w.span = 0;
        }
    }
    FastAccessEntry& operator[](uint32_t index) { return entries[index]; }
    const FastAccessEntry& operator[](uint32_t index) const { return entries[index]; }

    std::array<FastAccessEntry, kEntries> entries{};
    // By segment number; number 0 (no part in the cache) keeps an empty window.
    std::array<SegmentWindow, 8> windows{};
};

// One segment register with its descriptor cache (also LDTR and TR).
struct SegmentCache {
    static constexpr int32_t kNeverLoaded = -1;

    // The mode the cache was loaded in (0 real, 1 protected, 2 virtual-8086, -1 never) and the
    // paging flag in force then (0, 1, -1 never). Saved; only SettleState interprets them.
    int32_t cacheMode = kNeverLoaded;
    int32_t cacheFlag = kNeverLoaded;
    // ---- The decoded descriptor (saved as one 36-byte block) ----
    uint32_t base = 0;
    // Byte-granular limit.
    uint32_t limit = 0;
    // SegmentFlag bits.
    uint32_t flags = 0;
    uint8_t dpl = 0;
    uint16_t gateSelector = 0;
    // Call gates: the parameter count times 2 (16-bit gate) or 4 (32-bit gate).
    uint8_t gateParamBytes = 0;
    // Lowest and highest valid offset (expand-down: limit + 1 .. FFFFh or FFFFFFFFh); for a
    // gate, lowBound is the entry offset.
    uint32_t lowBound = 0;
    uint32_t highBound = 0;
    // Limit 0-15, base 0-15, base 16-23, access byte, limit 16-19 with the flags, base 24-31.
    std::array<uint8_t, 8> descriptor{};
    // ---- ----
    uint16_t selector = 0;
    uint16_t segmentNumber = SegmentNumber::kNone;

    // One nested block named name: "DESC", "SEL", "IDX", "CMO", "CPG" (x86_state.cpp). The load
    // settles the mode pair; it checks no value.
    bool VisitState(common::StateVisitor& s, const common::StringBase& name);
    // Normalises cacheMode/cacheFlag after a load: mode 2 becomes 1, the flag 0 or 1; mode 0
    // clears the flag; -1 stays.
    void SettleState();
    // SettleState, answering the new cacheFlag.
    int32_t SettleStateCopy();
    // Copies the descriptor part and the selector from from, takes over its segment number
    // (or keeps its own) and invalidates that number's fast-access entries; a base that is not
    // a multiple of 1 KB gives the cache number 0.
    void Assign(const SegmentCache& from, FastAccessCache& cache);
    // A scratch copy that never uses the fast-access cache.
    void CopyDetached(const SegmentCache& from);
    // Selector 0, number 0, never loaded.
    void Reset();
    void MarkRealLoad();
    void MarkProtectedLoad(bool paging);
    void MarkV86Load(bool paging);
    // Copies base through descriptor from from.
    void CopyDescriptorPart(const SegmentCache& from);
    // The raw descriptor's base bytes from base.
    void StoreBaseInDescriptor();
};

// A translation of the paging unit. tag FFFFFFFFh = invalid.
struct TlbEntry {
    // (linear & FFFFF000h) | TLB tag bits | CPL for the CPL-tagged TLBs (without CPL for the
    // linear ones).
    uint32_t tag = 0xFFFFFFFFu;
    uint32_t physicalPage = 0;
    // Host addresses of the page-directory and page-table entries; pteHost is null after a walk
    // that found a write into the page holding the page directory.
    uint32_t* pdeHost = nullptr;
    uint32_t* pteHost = nullptr;
    uint32_t pdeAddress = 0;
    uint32_t pteAddress = 0;
};

template <size_t N>
using Tlb = std::array<TlbEntry, N>;

}  // namespace emu
