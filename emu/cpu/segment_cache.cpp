// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/cpu/segment_cache.h"

namespace emu {

void SegmentCache::SettleState() {
    switch (cacheMode) {
        case 1:
            cacheFlag = cacheFlag != 0 ? 1 : 0;
            break;
        // Virtual-8086 folds into protected here, so the two can no longer be told apart
        // afterwards, and a second call changes nothing.
        case 2:
            cacheMode = 1;
            cacheFlag = cacheFlag != 0 ? 1 : 0;
            break;
        case 0:
            cacheFlag = 0;
            break;
        default:
            break;
    }
}

int32_t SegmentCache::SettleStateCopy() {
    SettleState();
    return cacheFlag;
}

void SegmentCache::CopyDescriptorPart(const SegmentCache& from) {
    base = from.base;
    limit = from.limit;
    flags = from.flags;
    dpl = from.dpl;
    gateSelector = from.gateSelector;
    gateParamBytes = from.gateParamBytes;
    lowBound = from.lowBound;
    highBound = from.highBound;
    descriptor = from.descriptor;
}

void SegmentCache::Assign(const SegmentCache& from, FastAccessCache& cache) {
    CopyDescriptorPart(from);
    selector = from.selector;
    // A source made by CopyDetached carries number 0, so assigning it back leaves this register in
    // its own slot.
    if (from.segmentNumber != SegmentNumber::kNone) {
        segmentNumber = from.segmentNumber;
    }
    if (segmentNumber == SegmentNumber::kNone) {
        return;
    }
    // Entries cover 1 KB of offsets, which match one 1 KB page of linear addresses only when the
    // base is aligned: base 12400h gives 0 and keeps its slot, while 12410h leaves 10h, so offsets
    // 0-3FFh would straddle two pages.
    if ((base & 0x3FF) == 0) {
        cache.InvalidateSegment(segmentNumber);
    } else {
        segmentNumber = SegmentNumber::kNone;
    }
    SettleState();
}

void SegmentCache::CopyDetached(const SegmentCache& from) {
    CopyDescriptorPart(from);
    selector = from.selector;
    segmentNumber = SegmentNumber::kNone;
    cacheMode = kNeverLoaded;
    cacheFlag = kNeverLoaded;
}

// The descriptor part, base and limit included, keeps its old values.
void SegmentCache::Reset() {
    selector = 0;
    segmentNumber = SegmentNumber::kNone;
    cacheMode = kNeverLoaded;
    cacheFlag = kNeverLoaded;
}

void SegmentCache::MarkRealLoad() {
    cacheMode = 0;
    cacheFlag = 0;
}

void SegmentCache::MarkProtectedLoad(bool paging) {
    cacheMode = 1;
    cacheFlag = paging ? 1 : 0;
}

void SegmentCache::MarkV86Load(bool paging) {
    cacheMode = 2;
    cacheFlag = paging ? 1 : 0;
}

// Base FFFF0000h gives bytes 0, 0, FFh and FFh; the limit, access and flag bytes stay as they
// were.
void SegmentCache::StoreBaseInDescriptor() {
    descriptor[2] = static_cast<uint8_t>(base);
    descriptor[3] = static_cast<uint8_t>(base >> 8);
    descriptor[4] = static_cast<uint8_t>(base >> 16);
    descriptor[7] = static_cast<uint8_t>(base >> 24);
}

}  // namespace emu
