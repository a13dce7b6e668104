// SPDX-License-Identifier: GPL-2.0-or-later
// Read-modify-write destinations: the read-for-modify makes every check a write would make,
// translates once through the read-for-modify TLB (which sets the dirty bit already) and latches
// where the operand lives; the commit stores there without checking again.
#include <cstring>

#include "emu/cpu/memory/x86_memory_internal.h"

namespace emu::x86mem {

namespace {

// Carries out the two halves of an instruction that reads a memory operand, changes it and stores
// it back. The read half checks rights, bounds and alignment, translates, and leaves the physical
// address of the first byte in c.modifyAddress and, for some words and doublewords, a fast-access
// entry in c.modifyEntry. The commit half works from these latches, so it must follow a successful
// read of the same segment, offset and width, with no other read-for-modify in between. Both
// halves try a single-page short cut first and fall back to routines on byte arrays, which also
// deal with page crossings and offset wrap.
constexpr uint32_t kRightsRw = SegmentFlag::kReadable | SegmentFlag::kWritable;

// The read from step 2 on, for n bytes (1, 2, 4 or 8). Only the word and doubleword forms keep
// read-for-modify entries; the byte form leaves the latched entry null and the quadword form
// does not touch it.
bool ReadForModifyBytes(X86CpuBase& c, SegmentCache* s, uint32_t offset, uint32_t n, uint8_t* out) {
    const uint32_t off = offset & c.offsetMask;
    const bool fills = n == 2 || n == 4;
    // Cleared ahead of the checks, so that a read that faults cannot leave the entry of an earlier
    // operand for a commit to find.
    if (n <= 4) {
        c.modifyEntry = nullptr;
    }
    if ((s->flags & kRightsRw) != kRightsRw) {
        c.RaiseGp0();
        return false;
    }
    uint32_t physical[8];
    // With a 16-bit offset mask a word at 0xFFFF gives 0xFFFF + 1 = 0x10000, so its bytes sit at
    // offsets 0xFFFF and 0. Their linear addresses are not adjacent, which is why each byte is
    // translated on its own.
    if (n > 1 && c.offsetMask == 0xFFFFu && off + (n - 1) > 0xFFFFu) {
        // 8086 class: the operand continues at offset 0 of the segment.
        for (uint32_t i = 0; i < n; ++i) {
            // The bounds of the whole operand are checked before its first byte is translated, so
            // a bounds fault comes ahead of a page fault and leaves no dirty bit behind.
            const uint32_t o = (off + i) & 0xFFFF;
            if (o < s->lowBound || o > s->highBound) {
                RaiseBoundsFault(c, s);
                return false;
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (!Translate(c, Access::kModify, s->base + ((off + i) & 0xFFFF), &physical[i])) {
                return false;
            }
        }
        // Only the first byte is latched; CommitBytes detects the same wrap and translates the
        // others again.
        c.modifyAddress = physical[0];
        if (c.instructionFault) {
            return false;
        }
        return MapRead(c, physical, n, out);
    }
    // The sum is made in 64 bits: four bytes at offset 0xFFFFFFFE end at 0x100000001 and are
    // refused, where a 32-bit sum would wrap to 1 and could pass.
    if (off < s->lowBound || uint64_t{off} + (n - 1) > s->highBound) {
        RaiseBoundsFault(c, s);
        return false;
    }
    // The widths are powers of two, so n - 1 is a mask: a doubleword at offset 0x1002 gives 0x1002
    // & 3 = 2 and faults. The segment offset is tested, not the linear address.
    if (n > 1 && c.alignmentCheckActive && (off & (n - 1)) != 0) {
        c.RaiseAc();
        return false;
    }
    const uint32_t linear = s->base + off;
    TlbEntry* tlb = nullptr;
    if (!Translate(c, Access::kModify, linear, &physical[0], true, &tlb)) {
        return false;
    }
    // Latched before the data is read, because the commit needs the address on each route below,
    // including those that make no fast-access entry.
    c.modifyAddress = physical[0];
    const Route route = DirectRead(c, physical[0], n, out, kReadTest);
    if (route == Route::kAborted) {
        return false;
    }
    if (route != Route::kSplit) {
        // An entry whose translation lost its table pointer (a write into the page directory)
        // would never hit: none is made.
        if (fills && MayKeepFastEntry(c, s, off) &&
            (!c.pagingEnabled || (tlb != nullptr && tlb->pteHost != nullptr))) {
            // The latch points into c.fastAccess itself, so the commit sees the entry as it is by
            // then, not as it was filled here.
            const uint32_t index = FastAccessCache::ModifyIndex(off, s->segmentNumber);
            FillFastAccess(c, index, off, physical[0], route == Route::kRam, false, tlb);
            c.modifyEntry = &c.fastAccess[index];
        }
        return true;
    }
    if (c.instructionFault) {
        return false;
    }
    // physical[0] stands; only the remaining bytes are translated, and a fault among them returns
    // before MapRead has read anything.
    if (!TranslateRest(c, Access::kModify, linear, n, physical, true)) {
        return false;
    }
    return MapRead(c, physical, n, out);
}

// Stores at the latch by the first route that fits: the page of the latched entry, the direct
// route, then byte by byte through the memory map. Rights, bounds and alignment are not tested
// again. After false, part of the operand may already be stored, since MapWrite can stop between
// bytes.
bool CommitBytes(X86CpuBase& c, SegmentCache* s, uint32_t offset, uint32_t n,
                 const uint8_t* value) {
    const uint32_t latched = c.modifyAddress;
    const uint32_t off = offset & c.offsetMask;
    const bool wraps = n > 1 && c.offsetMask == 0xFFFFu && off + (n - 1) > 0xFFFFu;
    if (const FastAccessEntry* e = c.modifyEntry;
        n > 1 && e != nullptr && e->pageDescriptor != nullptr && !wraps) {
        const PageDescriptor& d = *e->pageDescriptor;
        // The entry was made by a read, and a page's read and write kinds are separate flags, so
        // the write kind is tested here. A page of neither kind drops to the routes below.
        const uint32_t kind = d.flags & kWriteTest;
        if (kind == kWriteRam) {
            std::memcpy(static_cast<uint8_t*>(d.write.context) + (latched & kPageMask), value, n);
            return true;
        }
        if (kind == kWriteDevice) {
            HandlerWrite(c, d, latched, n, value);
            return !c.instructionFault;
        }
    }
    if (!wraps) {
        const Route route = DirectWrite(c, latched, n, value);
        if (route != Route::kSplit) {
            return route != Route::kAborted;
        }
    }
    if (c.instructionFault) {
        return false;
    }
    uint32_t physical[8];
    // Byte 0 goes where the read found it. No latch holds the other bytes, so they are translated
    // again, all of them before MapWrite stores the first.
    physical[0] = latched;
    if (wraps) {
        for (uint32_t i = 1; i < n; ++i) {
            if (!Translate(c, Access::kModify, s->base + ((off + i) & 0xFFFF), &physical[i])) {
                return false;
            }
        }
    } else if (!TranslateRest(c, Access::kModify, s->base + off, n, physical, true)) {
        return false;
    }
    return MapWrite(c, physical, n, value);
}

}  // namespace

// Outside the window: a fast-access hit, or a checked read that lands in one plain RAM page,
// else the full path; the commit stores through the latch when it names a plain RAM page.
template <typename T>
bool ReadForModifyOutsideWindow(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out) {
    constexpr uint32_t n = sizeof(T);
    const uint32_t number = s->segmentNumber;
    if constexpr (n > 1) {
        if (number != 0) {
            if (FastAccessEntry* e = FastLookup<n>(c, FastAccessCache::ModifyIndex(offset, number),
                                                   offset, kPteAccessed | kPteDirty)) {
                c.modifyAddress = e->physicalPage + (offset & kPageMask);
                c.modifyEntry = e;
                // Without a host page FastEntryRead has to supply the value, and its failure drops
                // the latched entry again.
                if (e->hostPage != nullptr) {
                    std::memcpy(out, e->hostPage + (offset & kPageMask), n);
                    return true;
                }
                if (!FastEntryRead(c, *e, offset, out)) {
                    c.modifyEntry = nullptr;
                    return false;
                }
                return true;
            }
        }
    }
    const uint32_t off = offset & c.offsetMask;
    uint32_t p = 0;
    PageDescriptor* d = nullptr;
    if (uint8_t* page = DirectRamPage<n, false>(
            c, s, off, SegmentFlag::kReadable | SegmentFlag::kWritable, &p, &d)) {
        std::memcpy(out, page + (p & kPageMask), n);
        c.modifyAddress = p;
        // Null first: a byte operand, segment number 0 or a page that MayKeepFastEntry turns down
        // must not keep the entry of an earlier operand.
        c.modifyEntry = nullptr;
        if (number != 0) {
            if constexpr (n > 1) {
                if (MayKeepFastEntry(c, s, off)) {
                    const uint32_t index = FastAccessCache::ModifyIndex(off, number);
                    FillFastEntry(c, index, off, p, d, page);
                    c.modifyEntry = &c.fastAccess[index];
                }
            }
            GrowWindow(c, s, off);
        }
        return true;
    }
    // Starts over from the unmasked offset and makes every check itself, whatever the attempts
    // above found.
    return ReadForModifyFull(c, s, offset, out);
}

// Finds the page from the latched physical address alone; segment and offset serve the wrap test
// and the fallback. The wrap test matters because a word at offset 0xFFFF has its second byte at
// offset 0 of the segment, not at p + 1.
template <typename T>
bool CommitOutsideWindow(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value) {
    constexpr uint32_t n = sizeof(T);
    const uint32_t p = c.modifyAddress;
    if (!IsOffsetWrap<n>(c, offset & c.offsetMask) && IsDirectSpan<n>(c, p)) {
        PageDescriptor& d = c.pageTable[p >> kPageShift];
        if ((d.flags & kWriteTest) == kWriteRam) {
            std::memcpy(static_cast<uint8_t*>(d.write.context) + (p & kPageMask), &value, n);
            return true;
        }
    }
    return CommitFull(c, s, offset, value);
}

// The local buffer keeps *out unchanged when the read fails, even if MapRead stops after some of
// the bytes.
template <typename T>
bool ReadForModifyFull(X86CpuBase& c, SegmentCache* s, uint32_t offset, T* out) {
    uint8_t bytes[sizeof(T)];
    if (!ReadForModifyBytes(c, s, offset, sizeof(T), bytes)) {
        return false;
    }
    std::memcpy(out, bytes, sizeof(T));
    return true;
}

template <typename T>
bool CommitFull(X86CpuBase& c, SegmentCache* s, uint32_t offset, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    return CommitBytes(c, s, offset, sizeof(T), bytes);
}

// The template bodies live in this source file, so a width used from another one links only if it
// is instantiated here.
template bool ReadForModifyOutsideWindow<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t*);
template bool ReadForModifyOutsideWindow<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t*);
template bool ReadForModifyOutsideWindow<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t*);
template bool CommitOutsideWindow<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t);
template bool CommitOutsideWindow<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t);
template bool CommitOutsideWindow<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t);
template bool ReadForModifyFull<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t*);
template bool ReadForModifyFull<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t*);
template bool ReadForModifyFull<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t*);
template bool CommitFull<uint8_t>(X86CpuBase&, SegmentCache*, uint32_t, uint8_t);
template bool CommitFull<uint16_t>(X86CpuBase&, SegmentCache*, uint32_t, uint16_t);
template bool CommitFull<uint32_t>(X86CpuBase&, SegmentCache*, uint32_t, uint32_t);

}  // namespace emu::x86mem

namespace emu {

// Has no short cut and goes straight to the full read. c.modifyEntry may still name the entry of
// an earlier word or doubleword, so only c.modifyAddress belongs to this operand.
bool X86CpuBase::ReadForModifyQword(SegmentCache* segment, uint32_t offset, uint64_t* out) {
    uint8_t bytes[8];
    if (!x86mem::ReadForModifyBytes(*this, segment, offset, 8, bytes)) {
        return false;
    }
    std::memcpy(out, bytes, sizeof(bytes));
    return true;
}

}  // namespace emu
