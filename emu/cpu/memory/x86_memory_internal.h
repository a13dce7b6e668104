// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the out-of-line memory path: translation through the TLB of each access kind,
// the page handler calls with their split into halves, and the byte-wise route through the
// memory map. Private to emu/cpu/memory.
#pragma once

#include <cstdint>
#include <cstring>

#include "emu/cpu/x86_cpu.h"

namespace emu::x86mem {

// The kinds of access, each with its TLB and page walk.
enum class Access : uint8_t { kRead, kWrite, kFetch, kModify, kLinearRead, kLinearWrite };

inline constexpr bool IsWriteAccess(Access a) {
    return a == Access::kWrite || a == Access::kModify || a == Access::kLinearWrite;
}

// CR0.WP: supervisor writes honour the page tables' writable bits. A 386 has no such bit (its
// CR0 reads the reserved bits as ones), so there it never applies.
inline bool WriteProtectActive(const X86CpuBase& c) {
    constexpr uint32_t kCr0WriteProtect = 0x00010000;
    return (c.CR0 & kCr0WriteProtect) != 0 && c.modelCode > ModelClass::kLast386;
}

// The TLB entry that serves linear for a, and the tag of a hit.
TlbEntry& TlbSlot(X86CpuBase& c, Access a, uint32_t linear);
uint32_t HitTag(const X86CpuBase& c, Access a, uint32_t linear);

// Translates one linear address (paging off: the physical address mask). With paging a hit sets
// the accessed bit of the directory entry and the accessed (and, for writes, dirty) bit of the
// table entry; a miss walks. raise false makes a refused linear walk fail silently. *used is the
// TLB entry that translated (null with paging off).
bool Translate(X86CpuBase& c, Access a, uint32_t linear, uint32_t* physical, bool raise = true,
               TlbEntry** used = nullptr);

// Physical addresses of the bytes 1 .. n-1 of an access whose first byte is at linear and
// physical[0]: the last byte first (or all in ascending order), the middle ones only when the
// two ends are not contiguous. False when a translation faulted.
bool TranslateRest(X86CpuBase& c, Access a, uint32_t linear, uint32_t n, uint32_t* physical,
                   bool lastFirst, bool raise = true);

// The page's read or write handler for n bytes at physical p; a declined access is offered in
// halves (ten bytes as a qword and a word), a declined byte comes from or goes to host RAM.
void HandlerRead(X86CpuBase& c, const PageDescriptor& d, uint32_t p, uint32_t n, uint8_t* out);
void HandlerWrite(X86CpuBase& c, const PageDescriptor& d, uint32_t p, uint32_t n,
                  const uint8_t* value);

// Byte by byte through the memory map (each address ANDed with the physical address mask),
// stopping with false when the abort flag is set after a byte.
bool MapRead(X86CpuBase& c, const uint32_t* physical, uint32_t n, uint8_t* out, uint8_t peek = 0);
bool MapWrite(X86CpuBase& c, const uint32_t* physical, uint32_t n, const uint8_t* value);

// What the direct route did with an access.
enum class Route : uint8_t { kRam, kDevice, kAborted, kSplit };

// The direct route for n bytes at physical p with the page test (kReadTest or kFetchTest):
// plain RAM is copied, a device page goes to its handler; kSplit when neither applies.
Route DirectRead(X86CpuBase& c, uint32_t p, uint32_t n, uint8_t* out, uint32_t test);
Route DirectWrite(X86CpuBase& c, uint32_t p, uint32_t n, const uint8_t* value);

// A completed one-page access to the fast-access cache (region entry index, segment offset,
// physical address, the TLB entry that translated it with paging on).
void FillFastAccess(X86CpuBase& c, uint32_t index, uint32_t off, uint32_t p, bool ram,
                    bool writeSide, const TlbEntry* tlb);

// A fast-access entry stands for every access to its 1 KB page of segment offsets, and a hit
// makes none of the segment checks: an entry is kept only for a page that lies wholly inside the
// segment's bounds, and none while alignment checking is on, so that no hit lets through an
// access that the limit or alignment check would refuse (off: the masked offset of an access
// that passed them).
inline bool MayKeepFastEntry(const X86CpuBase& c, const SegmentCache* s, uint32_t off) {
    const uint32_t page = off & ~kPageMask;
    return s->segmentNumber != 0 && !c.alignmentCheckActive && page >= s->lowBound &&
           uint64_t{page} + kPageMask <= s->highBound;
}

// A doubleword (a directory or table entry) at physical address, straight from its page when that
// is plain RAM below the doubleword limit; false when it has to go through the memory map.
inline bool ReadRamDword(const X86CpuBase& c, uint32_t address, uint32_t* value) {
    if (address >= c.memoryDwordLimit) {
        return false;
    }
    const PageDescriptor& d = c.pageTable[address >> kPageShift];
    if ((d.flags & kReadTest) != kReadRam) {
        return false;
    }
    std::memcpy(value, static_cast<const uint8_t*>(d.read.context) + (address & kPageMask),
                sizeof(*value));
    return true;
}

// The segment fault of a bounds violation: #SS(0) for the SS cache, #GP(0) for any other.
inline void RaiseBoundsFault(X86CpuBase& c, const SegmentCache* s) {
    if (s == &c.SS) {
        c.RaiseSs(0);
    } else {
        c.RaiseGp0();
    }
}

}  // namespace emu::x86mem
