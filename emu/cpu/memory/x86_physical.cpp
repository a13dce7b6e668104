// SPDX-License-Identifier: GPL-2.0-or-later
// Physical memory as every accessor of the processor reaches it once segment checks and
// translation are done: plain RAM pages straight through the page descriptor's buffer, device
// pages through their handler (split into halves when it declines), everything else byte by
// byte through the memory map.
#include <algorithm>
#include <cstring>

#include "emu/cpu/memory/x86_memory_internal.h"

namespace emu::x86mem {

namespace {

constexpr uint32_t kFrameMask = 0xFFFFF000u;

}  // namespace

bool TranslateRest(X86CpuBase& c, Access a, uint32_t linear, uint32_t n, uint32_t* physical,
                   bool lastFirst, bool raise) {
    if (n < 2) {
        return true;
    }
    if (lastFirst) {
        // The last byte's page is translated at its first byte inside the operand: a fault
        // there reports that address in CR2, as the processor's second cycle starts there.
        const uint32_t last = linear + n - 1;
        const uint32_t lastPageStart = last & kFrameMask;
        const uint32_t probe = lastPageStart - linear < n ? lastPageStart : linear;
        uint32_t probePhysical = 0;
        if (!Translate(c, a, probe, &probePhysical, raise)) {
            return false;
        }
        physical[n - 1] = probePhysical + (last - probe);
        if (physical[n - 1] == physical[0] + (n - 1)) {
            for (uint32_t i = 1; i < n - 1; ++i) {
                physical[i] = physical[0] + i;
            }
            return true;
        }
        for (uint32_t i = 1; i < n - 1; ++i) {
            if (!Translate(c, a, linear + i, &physical[i], raise)) {
                return false;
            }
        }
        return true;
    }
    for (uint32_t i = 1; i < n; ++i) {
        if (!Translate(c, a, linear + i, &physical[i], raise)) {
            return false;
        }
    }
    return true;
}

void HandlerRead(X86CpuBase& c, const PageDescriptor& d, uint32_t p, uint32_t n, uint8_t* out) {
    if (n == 10) {
        HandlerRead(c, d, p, 8, out);
        HandlerRead(c, d, p + 8, 2, out + 8);
        return;
    }
    if (d.read.handler(d.read.context, p, n, out, 0)) {
        return;
    }
    if (n == 1) {
        *out = c.hostMemory[p];
        return;
    }
    const uint32_t half = n / 2;
    HandlerRead(c, d, p, half, out);
    HandlerRead(c, d, p + half, half, out + half);
}

void HandlerWrite(X86CpuBase& c, const PageDescriptor& d, uint32_t p, uint32_t n,
                  const uint8_t* value) {
    if (d.write.handler(d.write.context, p, n, value)) {
        return;
    }
    if (n == 1) {
        c.hostMemory[p] = *value;
        return;
    }
    const uint32_t half = n / 2;
    HandlerWrite(c, d, p, half, value);
    HandlerWrite(c, d, p + half, half, value + half);
}

bool MapRead(X86CpuBase& c, const uint32_t* physical, uint32_t n, uint8_t* out, uint8_t peek) {
    if (c.memory == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = c.memory->ReadByte(physical[i] & c.physicalAddressMask, peek);
        if (c.instructionFault) {
            return false;
        }
    }
    return true;
}

bool MapWrite(X86CpuBase& c, const uint32_t* physical, uint32_t n, const uint8_t* value) {
    if (c.memory == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        c.memory->WriteByte(physical[i] & c.physicalAddressMask, value[i]);
        if (c.instructionFault) {
            return false;
        }
    }
    return true;
}

namespace {

bool IsDirect(const X86CpuBase& c, uint32_t p, uint32_t n) {
    const uint32_t limit = c.memorySize > n - 1 ? c.memorySize - (n - 1) : 0;
    return p < limit && (p & kPageMask) <= kPageSize - n;
}

}  // namespace

Route DirectRead(X86CpuBase& c, uint32_t p, uint32_t n, uint8_t* out, uint32_t test) {
    if (!IsDirect(c, p, n)) {
        return Route::kSplit;
    }
    const PageDescriptor& d = c.pageTable[p >> kPageShift];
    const uint32_t kind = d.flags & test;
    if (kind == kReadRam) {
        std::memcpy(out, static_cast<const uint8_t*>(d.read.context) + (p & kPageMask), n);
        return Route::kRam;
    }
    if (kind == kReadDevice) {
        HandlerRead(c, d, p, n, out);
        return c.instructionFault ? Route::kAborted : Route::kDevice;
    }
    return Route::kSplit;
}

Route DirectWrite(X86CpuBase& c, uint32_t p, uint32_t n, const uint8_t* value) {
    if (!IsDirect(c, p, n)) {
        return Route::kSplit;
    }
    const PageDescriptor& d = c.pageTable[p >> kPageShift];
    const uint32_t kind = d.flags & kWriteTest;
    if (kind == kWriteRam) {
        std::memcpy(static_cast<uint8_t*>(d.write.context) + (p & kPageMask), value, n);
        return Route::kRam;
    }
    if (kind == kWriteDevice) {
        HandlerWrite(c, d, p, n, value);
        return c.instructionFault ? Route::kAborted : Route::kDevice;
    }
    return Route::kSplit;
}

void FillFastAccess(X86CpuBase& c, uint32_t index, uint32_t off, uint32_t p, bool ram,
                    bool writeSide, const TlbEntry* tlb) {
    PageDescriptor& d = c.pageTable[p >> kPageShift];
    FastAccessEntry& e = c.fastAccess[index];
    e.key = (off & ~kPageMask) | c.tlbKeyBits;
    e.hostPage = !ram        ? nullptr
                 : writeSide ? static_cast<uint8_t*>(d.write.context)
                             : static_cast<uint8_t*>(d.read.context);
    e.physicalPage = p & ~kPageMask;
    e.pageDescriptor = &d;
    if (c.pagingEnabled && tlb != nullptr) {
        e.pteHost = tlb->pteHost;
        e.pteValue = tlb->pteHost != nullptr ? *tlb->pteHost : 0;
        e.pdeHost = tlb->pdeHost;
    } else {
        e.pteHost = nullptr;
        e.pteValue = 0;
        e.pdeHost = nullptr;
    }
}

}  // namespace emu::x86mem

namespace emu::x86mem {

namespace {

// Pages a window may bridge to join a page to it; farther pages start a window of their own.
constexpr uint32_t kWindowBridgePages = 64;

// The page of segment offsets at pageOff (1 KB aligned, as the base of a segment with a
// fast-access number is) when it is plain RAM on both sides below the end of RAM: its host
// buffer and physical address, or null.
uint8_t* RamPage(const X86CpuBase& c, const SegmentCache* s, uint32_t pageOff, uint32_t* physical) {
    const uint32_t p = (s->base + pageOff) & c.physicalAddressMask;
    if (p >= c.memorySize || c.memorySize - p < kPageSize) {
        return nullptr;
    }
    const PageDescriptor& d = c.pageTable[p >> kPageShift];
    if ((d.flags & kReadTest) != kReadRam || (d.flags & kWriteTest) != kWriteRam ||
        d.read.context != d.write.context) {
        return nullptr;
    }
    *physical = p;
    return static_cast<uint8_t*>(d.read.context);
}

// The offset pages first .. last (1 KB aligned, first <= last) follow the window's mapping.
bool PagesFollow(const X86CpuBase& c, const SegmentCache* s, const SegmentWindow& w, uint64_t first,
                 uint64_t last) {
    for (uint64_t page = first; page <= last; page += kPageSize) {
        const auto off = static_cast<uint32_t>(page);
        uint32_t physical = 0;
        const uint8_t* host = RamPage(c, s, off, &physical);
        if (host == nullptr || reinterpret_cast<uintptr_t>(host) != w.host + off ||
            physical != w.physical + off) {
            return false;
        }
    }
    return true;
}

}  // namespace

void GrowWindow(X86CpuBase& c, const SegmentCache* s, uint32_t off) {
    constexpr uint32_t kRightsRw = SegmentFlag::kReadable | SegmentFlag::kWritable;
    // Windows are made with paging off, in every mode: without paging the CPL cannot change what
    // a loaded segment reaches, and every load of the register closes its window. A window is
    // trusted without the checks these would add (alignment checking closes every window when it
    // turns on); the address mask must leave the bytes of a page together.
    if (c.pagingEnabled || c.alignmentCheckActive || (s->flags & kRightsRw) != kRightsRw ||
        (s->base & kPageMask) != 0 || (c.physicalAddressMask & kPageMask) != kPageMask) {
        return;
    }
    const uint32_t page = off & ~kPageMask;
    uint32_t physical = 0;
    const uint8_t* host = RamPage(c, s, page, &physical);
    if (host == nullptr) {
        return;
    }
    // The page's offsets inside the bounds and short of the offset wrap.
    const uint64_t end = std::min(
        {uint64_t{page} + kPageSize, uint64_t{s->highBound} + 1, uint64_t{c.offsetMask} + 1});
    const uint64_t low = std::max(uint64_t{page}, uint64_t{s->lowBound});
    if (low >= end) {
        return;
    }
    SegmentWindow& w = c.fastAccess.windows[s->segmentNumber];
    const uintptr_t hostZero = reinterpret_cast<uintptr_t>(host) - page;
    const uint32_t physicalZero = physical - page;
    if (w.span != 0 && w.host == hostZero && w.physical == physicalZero) {
        // Join the page to the window over the pages between, when they follow the same mapping.
        // Inside the bounds a window starts and ends on page boundaries.
        const uint64_t windowEnd = uint64_t{w.low} + w.span;
        const uint64_t newLow = std::min(low, uint64_t{w.low});
        const uint64_t newEnd = std::max(end, windowEnd);
        bool joined = false;
        if (end < w.low) {
            joined = w.low - end <= kWindowBridgePages * kPageSize &&
                     PagesFollow(c, s, w, end, w.low - kPageSize);
        } else if (low > windowEnd) {
            joined = low - windowEnd <= kWindowBridgePages * kPageSize &&
                     PagesFollow(c, s, w, windowEnd, low - kPageSize);
        } else {
            joined = true;
        }
        if (joined) {
            w.low = static_cast<uint32_t>(newLow);
            w.span = static_cast<uint32_t>(newEnd - newLow);
            return;
        }
    }
    w.host = hostZero;
    w.physical = physicalZero;
    w.low = static_cast<uint32_t>(low);
    w.span = static_cast<uint32_t>(end - low);
}

}  // namespace emu::x86mem
