// SPDX-License-Identifier: GPL-2.0-or-later
// The helpers the protected-mode transfers share (x86_transfer_support.h).
#include "emu/cpu/protected/x86_transfer_support.h"

namespace emu::x86prot {

bool ReadDescriptor(X86CpuBase& c, uint16_t selector, uint64_t* raw, SelectorFault outside,
                    uint32_t ext) {
    uint32_t linear = 0;
    if (!c.LocateDescriptor(selector, &linear)) {
        // The mask drops the RPL and keeps the table bit, leaving the low bits free for ext:
        // selector 2Bh with ext 1 gives 29h.
        RaiseWithCode(c, outside, (selector & 0xFFFCu) + ext);
        return false;
    }
    return c.ReadLinearQword(linear, raw, true);
}

void DecodeScratch(SegmentCache* cache, uint64_t raw, uint16_t selector) {
    StoreU64(cache->descriptor.data(), raw);
    cache->selector = selector;
    cache->segmentNumber = SegmentNumber::kNone;
    cache->flags = 0;
    X86CpuBase::DecodeDescriptor(cache);
}

bool FrameFits(const SegmentCache& s, uint32_t top, uint32_t size, bool big) {
    if ((s.flags & SegmentFlag::kWritable) == 0) {
        return false;
    }
    // A 16-bit stack pointer wraps inside 64 KB: the pushes below SP 0 land at FFFEh and down.
    const uint32_t mask = big ? 0xFFFFFFFFu : 0xFFFFu;
    // Counting starts at 1 because a push decrements first. With top 2, size 4 and a 16-bit stack
    // the offsets are 1, 0, FFFFh and FFFEh; a wrapped frame is two ranges, so testing its ends
    // alone would not do. Size 0 passes.
    for (uint32_t i = 1; i <= size; ++i) {
        const uint32_t offset = (top - i) & mask;
        if (offset < s.lowBound || offset > s.highBound) {
            return false;
        }
    }
    return true;
}

void InstallStack(X86CpuBase& c, const SegmentCache& stack) {
    c.SS.CopyDescriptorPart(stack);
    c.SS.selector = stack.selector;
    c.SS.segmentNumber = SegmentNumber::kNone;
    // Must follow the descriptor copy, since the number depends on the new base: 12400h gets SS's
    // number, 12410h gets kNone.
    c.SettleSegmentNumber(&c.SS);
    c.stackSize32 = (c.SS.flags & SegmentFlag::kBig) != 0 ? 0xFFFFFFFFu : 0;
}

void NullOuterDataSegments(X86CpuBase& c) {
    for (SegmentCache* s : {&c.ES, &c.DS, &c.FS, &c.GS}) {
        const bool data = (s->flags & SegmentFlag::kData) != 0;
        const bool plainCode =
            (s->flags & (SegmentFlag::kCode | SegmentFlag::kConforming)) == SegmentFlag::kCode;
        // Compares with the current CPL, so the caller sets the new level first. At CPL 3 a DPL 0
        // data segment is nulled.
        if ((data || plainCode) && s->dpl < c.cpl) {
            if (s->segmentNumber != SegmentNumber::kNone) {
                // Entries under this number describe the old segment, so they go before the
                // register is nulled.
                c.fastAccess.InvalidateSegment(s->segmentNumber);
            }
            X86CpuBase::MakeNullSegment(s);
        }
    }
}

}  // namespace emu::x86prot
