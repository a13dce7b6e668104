// SPDX-License-Identifier: GPL-2.0-or-later
// The full path of the segmented data reads and writes: offset mask, rights, bounds, alignment,
// translation, then the direct route or the byte-wise split route, with the fast-access fill
// after a completed one-page access. The inline accessors of x86_memory_inline.h come here for
// every case they do not finish themselves.
#include <cstring>

#include "emu/cpu/memory/x86_memory_internal.h"

namespace emu::x86mem {

namespace {

// Fill indices travel as signed numbers so that -1 can mean "cache nothing"; the span helpers
// compare with it before casting the index to unsigned.
constexpr int32_t kNoFill = -1;

// 8086 class: the bytes of an operand that runs past offset FFFFh continue at offset 0 of the
// same segment, as the 8088 and 8086 address them. Each byte is checked against the bounds,
// then all are translated before the first is touched.
bool WrapAccess(X86CpuBase& c, SegmentCache* s, uint32_t off, uint32_t n, uint8_t* bytes, Access a,
                bool write) {
    // Ten entries cover the widest operand handled here, the ten-byte one; a larger n would run
    // past the array.
    uint32_t physical[10];
    // The bounds pass runs over all n bytes before the first translation, so a bounds fault on a
    // late byte wins over a paging fault on an early one.
    for (uint32_t i = 0; i < n; ++i) {
        // The mask makes the operand continue at the segment's start: a word at FFFFh takes its
        // bytes from offsets FFFFh and 0000h.
        const uint32_t o = (off + i) & 0xFFFF;
        if (o < s->lowBound || o > s->highBound) {
            RaiseBoundsFault(c, s);
            return false;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        // The wrap is applied to the offset before the base is added, so the linear address goes
        // back to the segment's base instead of running on past base + FFFFh.
        if (!Translate(c, a, s->base + ((off + i) & 0xFFFF), &physical[i])) {
            return false;
        }
    }
    // A fault flagged during the translations ends the access here, before any byte has moved.
    if (c.instructionFault) {
        return false;
    }
    return write ? MapWrite(c, physical, n, bytes) : MapRead(c, physical, n, bytes);
}

// Rights, bounds and alignment of n bytes at the masked offset off; raises the fault.
bool CheckSegment(X86CpuBase& c, SegmentCache* s, uint32_t off, uint32_t n, uint32_t rights,
                  uint32_t alignMask) {
    // All the bits in rights must be set, not just one of them. The order of the three tests
    // decides which fault is raised when several apply: rights, then bounds, then alignment.
    if ((s->flags & rights) != rights) {
        c.RaiseGp0();
        return false;
    }
    // The sum is taken in 64 bits so that an operand at the top of the offset space cannot wrap
    // into range: off FFFFFFFEh with n = 4 ends at 100000001h and fails, where 32 bits would give
    // 1. n must be at least 1.
    if (off < s->lowBound || uint64_t{off} + (n - 1) > s->highBound) {
        RaiseBoundsFault(c, s);
        return false;
    }
    // The mask is the operand size less one, so a doubleword passes 3 and offset 6 faults because
    // 6 & 3 = 2. The test looks at the segment offset, not the linear address. Callers pass 0 to
    // leave the check out, as the six- and ten-byte accesses do.
    if (alignMask != 0 && c.alignmentCheckActive && (off & alignMask) != 0) {
        c.RaiseAc();
        return false;
    }
    return true;
}

// n bytes at linear through the data-read TLB; fills read-region entry fillIndex after a
// completed one-page access.
bool ReadSpan(X86CpuBase& c, uint32_t linear, uint32_t n, uint8_t* out, int32_t fillIndex,
              uint32_t off) {
    uint32_t physical[10];
    TlbEntry* tlb = nullptr;
    // Only the first byte is translated at this point, which is enough when the operand stays in
    // one page. The TLB entry found is kept for the fast-access fill below.
    if (!Translate(c, Access::kRead, linear, &physical[0], true, &tlb)) {
        return false;
    }
    const Route route = DirectRead(c, physical[0], n, out, kReadTest);
    if (route == Route::kAborted) {
        return false;
    }
    // Any route other than a split one has already delivered all n bytes. Filling only here means
    // that an aborted or split read leaves no fast-access entry behind.
    if (route != Route::kSplit) {
        if (fillIndex != kNoFill) {
            FillFastAccess(c, static_cast<uint32_t>(fillIndex), off, physical[0],
                           route == Route::kRam, false, tlb);
        }
        return true;
    }
    if (c.instructionFault) {
        return false;
    }
    // The remaining bytes get their own physical addresses, since the next linear page may map
    // anywhere. All of them are translated before MapRead starts, so a fault on the second page
    // comes before any byte is read by this route.
    if (!TranslateRest(c, Access::kRead, linear, n, physical, true)) {
        return false;
    }
    return MapRead(c, physical, n, out);
}

// The counterpart of ReadSpan: same order of steps, but translated as a write and filling the
// entry as a write entry. The caller has already checked rights and bounds, because nothing here
// knows the segment.
bool WriteSpan(X86CpuBase& c, uint32_t linear, uint32_t n, const uint8_t* value, int32_t fillIndex,
               uint32_t off) {
    uint32_t physical[10];
    TlbEntry* tlb = nullptr;
    if (!Translate(c, Access::kWrite, linear, &physical[0], true, &tlb)) {
        return false;
    }
    const Route route = DirectWrite(c, physical[0], n, value);
    if (route == Route::kAborted) {
        return false;
    }
    if (route != Route::kSplit) {
        if (fillIndex != kNoFill) {
            FillFastAccess(c, static_cast<uint32_t>(fillIndex), off, physical[0],
                           route == Route::kRam, true, tlb);
        }
        return true;
    }
    if (c.instructionFault) {
        return false;
    }
    // Translating the rest first keeps a split write from being half done: if the second page
    // faults, MapWrite has not yet stored the bytes that belong to the first.
    if (!TranslateRest(c, Access::kWrite, linear, n, physical, true)) {
        return false;
    }
    return MapWrite(c, physical, n, value);
}

// The read of n bytes (1, 2, 4, 8 or 10) from step 2 on.
bool ReadSegmented(X86CpuBase& c, SegmentCache* s, uint32_t offset, uint32_t n, uint32_t alignMask,
                   uint8_t* out) {
    const uint32_t off = offset & c.offsetMask;
    // CheckSegment tests this right again, but the wrapping route below skips CheckSegment and
    // WrapAccess tests bounds only, so without this line a wrapped read would ignore the right.
    if ((s->flags & SegmentFlag::kReadable) == 0) {
        c.RaiseGp0();
        return false;
    }
    // With a 16-bit mask, off is at most FFFFh and the sum cannot overflow. A doubleword at FFFEh
    // reaches 10001h and wraps; a word there ends at FFFFh and takes the normal route. The
    // wrapping route does no alignment check.
    if (n > 1 && c.offsetMask == 0xFFFFu && off + (n - 1) > 0xFFFFu) {
        return WrapAccess(c, s, off, n, out, Access::kRead, false);
    }
    if (!CheckSegment(c, s, off, n, SegmentFlag::kReadable, alignMask)) {
        return false;
    }
    // The index is built from the masked offset and the segment number. It is worked out before
    // the access but used only if ReadSpan completes in one page.
    const int32_t fill =
        MayKeepFastEntry(c, s, off)
            ? static_cast<int32_t>(FastAccessCache::ReadIndex(off, s->segmentNumber))
            : kNoFill;
    return ReadSpan(c, s->base + off, n, out, fill, off);
}

// Follows ReadSegmented step by step with the writable right. The differences are the copy made
// for a wrapped write and the sizes that may fill a fast-access entry.
bool WriteSegmented(X86CpuBase& c, SegmentCache* s, uint32_t offset, uint32_t n, uint32_t alignMask,
                    const uint8_t* value) {
    const uint32_t off = offset & c.offsetMask;
    if ((s->flags & SegmentFlag::kWritable) == 0) {
        c.RaiseGp0();
        return false;
    }
    if (n > 1 && c.offsetMask == 0xFFFFu && off + (n - 1) > 0xFFFFu) {
        // WrapAccess serves both directions through one non-const buffer, so the caller's const
        // value is copied first.
        uint8_t bytes[10];
        std::memcpy(bytes, value, n);
        return WrapAccess(c, s, off, n, bytes, Access::kWrite, true);
    }
    if (!CheckSegment(c, s, off, n, SegmentFlag::kWritable, alignMask)) {
        return false;
    }
    // Word and doubleword writes keep write-region entries (bytes have none).
    const int32_t fill =
        (n == 2 || n == 4) && MayKeepFastEntry(c, s, off)
            ? static_cast<int32_t>(FastAccessCache::WriteIndex(off, s->segmentNumber))
            : kNoFill;
    return WriteSpan(c, s->base + off, n, value, fill, off);
}

}  // namespace

// Outside the window: a fast-access hit, or a checked access that lands in one plain RAM page
// (read or written straight through the page descriptor's buffer, which also fills the
// fast-access entry and grows the window), else the full path. Bytes have no fast-access write
// entries of their own (words and doublewords share theirs: an entry stands for its page).
template <typename T>
bool ReadOutsideWindow(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out) {
    constexpr uint32_t n = sizeof(T);
    const uint32_t number = s->segmentNumber;
    // Segment number 0 stands outside the caches: it skips the look-up here and the fill and
    // window growth below, but may still use the direct RAM page.
    if (number != 0) {
        if (const FastAccessEntry* e = FastLookup<n>(c, FastAccessCache::ReadIndex(offset, number),
                                                     offset, kPteAccessed)) {
            // An entry without a host page stands for a device page, whose handler must run on
            // every access.
            if (e->hostPage != nullptr) {
                std::memcpy(out, e->hostPage + (offset & kPageMask), n);
                return true;
            }
            return FastEntryRead(c, *e, offset, out);
        }
    }
    const uint32_t off = offset & c.offsetMask;
    uint32_t p = 0;
    PageDescriptor* d = nullptr;
    // A null page is not yet a fault. It only means that the short route does not apply; ReadFull
    // then repeats the checks and raises whatever fault is due.
    if (uint8_t* page = DirectRamPage<n, false>(c, s, off, SegmentFlag::kReadable, &p, &d)) {
        std::memcpy(out, page + (p & kPageMask), n);
        if (number != 0) {
            if (MayKeepFastEntry(c, s, off)) {
                FillFastEntry(c, FastAccessCache::ReadIndex(off, number), off, p, d, page);
            }
            GrowWindow(c, s, off);
        }
        return true;
    }
    // The unmasked offset is passed on, as ReadSegmented applies the mask itself.
    return ReadFull(c, s, offset, out);
}

// Works like ReadOutsideWindow, except that the fast-access look-up and fill are compiled in for
// words and doublewords only. A byte write starts at the direct RAM page and can still grow the
// window.
template <typename T>
bool WriteOutsideWindow(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value) {
    constexpr uint32_t n = sizeof(T);
    const uint32_t number = s->segmentNumber;
    if constexpr (n == 2 || n == 4) {
        if (number != 0) {
            // Writes use their own index region and pass the dirty bit along with the accessed
            // bit, where reads pass the accessed bit alone.
            if (const FastAccessEntry* e =
                    FastLookup<n>(c, FastAccessCache::WriteIndex(offset, number), offset,
                                  kPteAccessed | kPteDirty)) {
                if (e->hostPage != nullptr) {
                    std::memcpy(e->hostPage + (offset & kPageMask), &value, n);
                    return true;
                }
                return FastEntryWrite(c, *e, offset, value);
            }
        }
    }
    const uint32_t off = offset & c.offsetMask;
    uint32_t p = 0;
    PageDescriptor* d = nullptr;
    if (uint8_t* page = DirectRamPage<n, true>(c, s, off, SegmentFlag::kWritable, &p, &d)) {
        std::memcpy(page + (p & kPageMask), &value, n);
        if (number != 0) {
            if constexpr (n == 2 || n == 4) {
                if (MayKeepFastEntry(c, s, off)) {
                    FillFastEntry(c, FastAccessCache::WriteIndex(off, number), off, p, d, page);
                }
            }
            GrowWindow(c, s, off);
        }
        return true;
    }
    return WriteFull(c, s, offset, value);
}

// The alignment mask comes from the type: 0 for a byte, which turns the check off, then 1, 3 and 7
// for two, four and eight bytes. The local buffer keeps *out unchanged when the read fails.
template <typename T>
bool ReadFull(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out) {
    uint8_t bytes[sizeof(T)];
    if (!ReadSegmented(c, s, offset, sizeof(T), sizeof(T) - 1, bytes)) {
        return false;
    }
    std::memcpy(out, bytes, sizeof(T));
    return true;
}

// The value goes out in host byte order through memcpy, with the same size-derived alignment mask
// as ReadFull.
template <typename T>
bool WriteFull(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    return WriteSegmented(c, s, offset, sizeof(T), sizeof(T) - 1, bytes);
}

// A fast-access hit on a device page: the entry's handler at the entry's physical page.
template <typename T>
bool FastEntryRead(X86CpuBase& c, const FastAccessEntry& e, uint32_t offset, T* out) {
    uint8_t bytes[sizeof(T)];
    HandlerRead(c, *e.pageDescriptor, e.physicalPage + (offset & kPageMask), sizeof(T), bytes);
    std::memcpy(out, bytes, sizeof(T));
    // The handler reports trouble through instructionFault, not a return value. *out has been
    // assigned by then, so callers must go by the result before using it.
    return !c.instructionFault;
}

// On false the handler has already been called, so a failed write may not be taken as one that
// never reached the device.
template <typename T>
bool FastEntryWrite(X86CpuBase& c, const FastAccessEntry& e, uint32_t offset, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    HandlerWrite(c, *e.pageDescriptor, e.physicalPage + (offset & kPageMask), sizeof(T), bytes);
    return !c.instructionFault;
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here. A new operand type used elsewhere needs its own line. The eight-byte ReadFull
// and WriteFull are instantiated by their use in ReadQword and WriteQword below.
template bool ReadOutsideWindow<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t*);
template bool ReadOutsideWindow<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t*);
template bool ReadOutsideWindow<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t*);
template bool WriteOutsideWindow<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t);
template bool WriteOutsideWindow<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t);
template bool WriteOutsideWindow<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t);
template bool ReadFull<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t*);
template bool ReadFull<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t*);
template bool ReadFull<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t*);
template bool WriteFull<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t);
template bool WriteFull<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t);
template bool WriteFull<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t);
template bool FastEntryRead<uint8_t>(X86CpuBase&, const FastAccessEntry&, uint32_t, uint8_t*);
template bool FastEntryRead<uint16_t>(X86CpuBase&, const FastAccessEntry&, uint32_t, uint16_t*);
template bool FastEntryRead<uint32_t>(X86CpuBase&, const FastAccessEntry&, uint32_t, uint32_t*);
template bool FastEntryRead<uint64_t>(X86CpuBase&, const FastAccessEntry&, uint32_t, uint64_t*);
template bool FastEntryWrite<uint32_t>(X86CpuBase&, const FastAccessEntry&, uint32_t, uint32_t);

}  // namespace emu::x86mem

namespace emu {

using x86mem::Access;

// ---- Wide reads ----

bool X86CpuBase::ReadQword(SegmentCache* segment, uint32_t offset, uint64_t* out) {
    // Tries a fast-access hit, then goes straight to the full path without the direct RAM page
    // step of the narrower reads. That path can fill the read entry, so a later read in the same
    // page may hit.
    const uint32_t number = segment->segmentNumber;
    if (number != 0) {
        if (const FastAccessEntry* e = x86mem::FastLookup<8>(
                *this, FastAccessCache::ReadIndex(offset, number), offset, x86mem::kPteAccessed)) {
            if (e->hostPage != nullptr) {
                std::memcpy(out, e->hostPage + (offset & x86mem::kPageMask), 8);
                return true;
            }
            return x86mem::FastEntryRead(*this, *e, offset, out);
        }
    }
    return x86mem::ReadFull(*this, segment, offset, out);
}

bool X86CpuBase::ReadTword(SegmentCache* segment, uint32_t offset, uint8_t* out) {
    const uint32_t number = segment->segmentNumber;
    if (number != 0) {
        if (const FastAccessEntry* e = x86mem::FastLookup<10>(
                *this, FastAccessCache::ReadIndex(offset, number), offset, x86mem::kPteAccessed)) {
            if (e->hostPage != nullptr) {
                std::memcpy(out, e->hostPage + (offset & x86mem::kPageMask), 10);
                return true;
            }
            // There is no ten-byte integer type for FastEntryRead, so the handler is called
            // directly and the fault flag tested here.
            x86mem::HandlerRead(*this, *e->pageDescriptor,
                                e->physicalPage + (offset & x86mem::kPageMask), 10, out);
            return !instructionFault;
        }
    }
    // The zero mask means that a ten-byte read never raises an alignment fault. out must have room
    // for ten bytes.
    return x86mem::ReadSegmented(*this, segment, offset, 10, 0, out);
}

bool X86CpuBase::ReadFword(SegmentCache* segment, uint32_t offset, uint8_t* out) {
    const uint32_t off = offset & offsetMask;
    if ((segment->flags & SegmentFlag::kReadable) == 0) {
        RaiseGp0();
        return false;
    }
    // Six bytes are read but eight are copied out, so out must have room for eight; the zeroed
    // buffer makes the top two read as 0.
    uint8_t bytes[8] = {};
    // Offset FFFAh ends exactly at FFFFh and stays on the normal route; FFFBh + 5 = 10000h wraps.
    if (offsetMask == 0xFFFFu && off + 5 > 0xFFFFu) {
        if (!x86mem::WrapAccess(*this, segment, off, 6, bytes, Access::kRead, false)) {
            return false;
        }
    } else {
        // All six bytes are checked at once, so the second of the two reads below cannot run out
        // of bounds after the first has been done.
        if (!x86mem::CheckSegment(*this, segment, off, 6, SegmentFlag::kReadable, 0)) {
            return false;
        }
        const uint32_t linear = segment->base + off;
        if (!x86mem::ReadSpan(*this, linear, 4, bytes, x86mem::kNoFill, off) ||
            !x86mem::ReadSpan(*this, linear + 4, 2, bytes + 4, x86mem::kNoFill, off + 4)) {
            return false;
        }
    }
    std::memcpy(out, bytes, 8);
    return true;
}

// ---- Wide writes ----

bool X86CpuBase::WriteQword(SegmentCache* segment, uint32_t offset, uint64_t value) {
    // No fast-access look-up is tried, since write entries are used for words and doublewords
    // only.
    return x86mem::WriteFull(*this, segment, offset, value);
}

// Stores the low six bytes of value; the top two are ignored.
bool X86CpuBase::WriteFword(SegmentCache* segment, uint32_t offset, uint64_t value) {
    const uint32_t off = offset & offsetMask;
    uint8_t bytes[8];
    std::memcpy(bytes, &value, sizeof(bytes));
    if ((segment->flags & SegmentFlag::kWritable) == 0) {
        RaiseGp0();
        return false;
    }
    if (offsetMask == 0xFFFFu && off + 5 > 0xFFFFu) {
        return x86mem::WrapAccess(*this, segment, off, 6, bytes, Access::kWrite, true);
    }
    if (!x86mem::CheckSegment(*this, segment, off, 6, SegmentFlag::kWritable, 0)) {
        return false;
    }
    // Two writes: a fault on the high part leaves the low four bytes written.
    const uint32_t linear = segment->base + off;
    // The second write is skipped when the first fails. Neither part fills a fast-access entry.
    return x86mem::WriteSpan(*this, linear, 4, bytes, x86mem::kNoFill, off) &&
           x86mem::WriteSpan(*this, linear + 4, 2, bytes + 4, x86mem::kNoFill, off + 4);
}

bool X86CpuBase::WriteTword(SegmentCache* segment, uint32_t offset, const uint8_t* value) {
    const uint32_t off = offset & offsetMask;
    uint8_t bytes[10];
    std::memcpy(bytes, value, sizeof(bytes));
    if ((segment->flags & SegmentFlag::kWritable) == 0) {
        RaiseGp0();
        return false;
    }
    // Offset FFF6h is the last that holds ten bytes without wrapping: FFF6h + 9 = FFFFh.
    if (offsetMask == 0xFFFFu && off + 9 > 0xFFFFu) {
        return x86mem::WrapAccess(*this, segment, off, 10, bytes, Access::kWrite, true);
    }
    if (!x86mem::CheckSegment(*this, segment, off, 10, SegmentFlag::kWritable, 0)) {
        return false;
    }
    // Always byte by byte, every translation before the first byte.
    const uint32_t linear = segment->base + off;
    uint32_t physical[10];
    // Each byte is translated on its own, so a page crossing needs no special case, and a fault on
    // any of the ten leaves memory unwritten.
    for (uint32_t i = 0; i < 10; ++i) {
        if (!x86mem::Translate(*this, Access::kWrite, linear + i, &physical[i])) {
            return false;
        }
    }
    if (instructionFault) {
        return false;
    }
    return x86mem::MapWrite(*this, physical, 10, bytes);
}

// Makes the checks and the translation of a one-byte write, raising their faults, but stores
// nothing; the physical address is dropped. It answers for this byte only, so a wider operand that
// reaches into another page is not covered by one call.
bool X86CpuBase::ProbeWriteByte(SegmentCache* segment, uint32_t offset) {
    const uint32_t off = offset & offsetMask;
    uint32_t physical = 0;
    return x86mem::CheckSegment(*this, segment, off, 1, SegmentFlag::kWritable, 0) &&
           x86mem::Translate(*this, Access::kWrite, segment->base + off, &physical);
}

}  // namespace emu
