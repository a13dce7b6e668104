// SPDX-License-Identifier: GPL-2.0-or-later
// Segment-register loads. In real and virtual-8086 mode a load sets the selector and a base of
// selector x 16; the limits and attributes stay as they were (so a limit set in protected mode
// stays in force after a return to real mode). Not built yet: the protected-mode descriptor
// loads, which refuse the load with #GP(selector).
#include "emu/cpu/x86_cpu.h"

namespace emu {

namespace {

// The real- and virtual-8086-mode form of a load.
void LoadRealForm(X86CpuBase& c, SegmentCache* cache, uint16_t selector) {
    cache->selector = selector;
    cache->base = (uint32_t{selector} << 4) & c.physicalAddressMask;
    cache->descriptor[2] = static_cast<uint8_t>(cache->base);
    cache->descriptor[3] = static_cast<uint8_t>(cache->base >> 8);
    cache->descriptor[4] = static_cast<uint8_t>(cache->base >> 16);
    cache->descriptor[7] = 0;
    if (c.operatingMode == kModeVirtual86) {
        cache->flags &= ~SegmentFlag::kBig;
        const uint32_t limit = cache->limit < 0xFFFFFu ? cache->limit : 0xFFFFFu;
        cache->descriptor[0] = static_cast<uint8_t>(limit);
        cache->descriptor[1] = static_cast<uint8_t>(limit >> 8);
        cache->descriptor[6] = static_cast<uint8_t>(limit >> 16);
    }
}

uint16_t NumberOf(const X86CpuBase& c, const SegmentCache* cache) {
    if (cache == &c.CS) {
        return SegmentNumber::kCs;
    }
    if (cache == &c.SS) {
        return SegmentNumber::kSs;
    }
    if (cache == &c.DS) {
        return SegmentNumber::kDs;
    }
    if (cache == &c.ES) {
        return SegmentNumber::kEs;
    }
    if (cache == &c.FS) {
        return SegmentNumber::kFs;
    }
    if (cache == &c.GS) {
        return SegmentNumber::kGs;
    }
    return SegmentNumber::kNone;
}

}  // namespace

void X86CpuBase::SettleSegmentNumber(SegmentCache* cache) {
    const uint16_t number = NumberOf(*this, cache);
    if (number != SegmentNumber::kNone && (cache->base & 0x3FF) == 0) {
        cache->segmentNumber = number;
        fastAccess.InvalidateSegment(number);
    } else {
        cache->segmentNumber = SegmentNumber::kNone;
    }
    cache->SettleState();
    // The default operand, address and stack sizes come from these two: the execute loop resets
    // the decode state after the instruction (the finish request takes it there).
    if (cache == &CS || cache == &SS) {
        decodeDirty = true;
        finishRequest = true;
    }
}

bool X86CpuBase::LoadDataSegment(SegmentCache* cache, uint16_t selector, bool /*checkPrivilege*/) {
    if (operatingMode == kModeProtected) {
        RaiseGp(selector & 0xFFFC);
        return false;
    }
    LoadRealForm(*this, cache, selector);
    // The register's fast-access entries describe the old base: they go with it.
    SettleSegmentNumber(cache);
    return true;
}

bool X86CpuBase::LoadStackSegment(SegmentCache* cache, uint16_t selector, bool /*checkPrivilege*/) {
    if (operatingMode == kModeProtected) {
        RaiseGp(selector & 0xFFFC);
        return false;
    }
    LoadRealForm(*this, cache, selector);
    interruptShadow = 1;
    SettleSegmentNumber(&SS);
    return true;
}

bool X86CpuBase::LoadSegment(SegmentCache* cache, uint16_t selector) {
    if (operatingMode == kModeProtected) {
        RaiseGp(selector & 0xFFFC);
        return false;
    }
    LoadRealForm(*this, cache, selector);
    SettleSegmentNumber(&CS);
    InvalidateCodeWindow();
    return true;
}

}  // namespace emu
