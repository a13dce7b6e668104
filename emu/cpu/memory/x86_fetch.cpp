// SPDX-License-Identifier: GPL-2.0-or-later
// Instruction fetch at CS:EIP: the code-segment limit, the code-fetch TLB, the physical read with
// the fetch test. A fetch from a plain RAM page also caches that page's host buffer (the code
// window), which the inline fetchers read without any further look-up until EIP leaves the page
// or the window is dropped (a page-descriptor change, a new memory layout, an address-mask
// change; with paging also a TLB flush or a CPL change, through the TLB tag it checks).
#include <algorithm>
#include <cstring>

#include "emu/cpu/memory/x86_memory_internal.h"

namespace emu::x86mem {

namespace {

// n bytes at CS offset off stay within the length bound of the instruction (when one is in
// force); else #GP(0) is raised and the answer is false.
bool WithinInstructionLength(X86CpuBase& c, uint32_t off, uint32_t n) {
    if (c.instructionLengthLimit == 0 ||
        ((off - c.instructionStart) & c.offsetMask) + n <= c.instructionLengthLimit) {
        return true;
    }
    c.RaiseGp0();
    return false;
}

// n bytes at CS offset off without touching EIP. ramOnly keeps device pages off the direct
// route; host receives the host address of the first byte when it came from a plain RAM page.
bool FetchAt(X86CpuBase& c, uint32_t off, uint32_t n, uint8_t* out, bool ramOnly, uint8_t** host) {
    if (host != nullptr) {
        *host = nullptr;
    }
    if (uint64_t{off} + (n - 1) > c.CS.highBound) {
        c.RaiseGp0();
        return false;
    }
    const uint32_t linear = c.CS.base + off;
    uint32_t physical[8];
    TlbEntry* tlb = nullptr;
    if (!Translate(c, Access::kFetch, linear, &physical[0], true, &tlb)) {
        return false;
    }
    const uint32_t p = physical[0];
    const uint32_t limit = c.memorySize > n - 1 ? c.memorySize - (n - 1) : 0;
    if (p < limit && (p & kPageMask) <= kPageSize - n) {
        PageDescriptor& d = c.pageTable[p >> kPageShift];
        const uint32_t kind = d.flags & kFetchTest;
        if (kind == kReadRam) {
            uint8_t* page = static_cast<uint8_t*>(d.read.context);
            std::memcpy(out, page + (p & kPageMask), n);
            c.codeWindowHost = reinterpret_cast<uintptr_t>(page);
            c.codeWindowLinear = linear & ~kPageMask;
            c.codeWindowPhysical = p & ~kPageMask;
            c.codeWindowSize = kPageSize;
            c.codeWindowPaged = c.pagingEnabled;
            c.codeWindowTlb = tlb;
            c.ArmFetchWindow();
            if (host != nullptr) {
                *host = page + (p & kPageMask);
            }
            return true;
        }
        if (kind == kReadDevice && !ramOnly) {
            HandlerRead(c, d, p, n, out);
            return !c.instructionFault;
        }
    }
    if (c.instructionFault) {
        return false;
    }
    // The bytes after the first in ascending order, each translated before anything is read.
    if (!TranslateRest(c, Access::kFetch, linear, n, physical, false)) {
        return false;
    }
    return MapRead(c, physical, n, out);
}

// n bytes at CS:EIP; EIP advances only when all were fetched. On the 8086 class an operand
// that runs past offset FFFFh continues at offset 0, as the 8088 and 8086 fetch it.
bool FetchBytes(X86CpuBase& c, uint32_t n, uint8_t* out, bool ramOnly, uint8_t** host) {
    const uint32_t off = c.EIP & c.offsetMask;
    if (!WithinInstructionLength(c, off, n)) {
        return false;
    }
    if (n > 1 && c.offsetMask == 0xFFFFu && off + (n - 1) > 0xFFFFu) {
        if (host != nullptr) {
            *host = nullptr;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (!FetchAt(c, (off + i) & 0xFFFF, 1, out + i, ramOnly, nullptr)) {
                return false;
            }
        }
    } else if (!FetchAt(c, off, n, out, ramOnly, host)) {
        return false;
    }
    c.EIP = (c.EIP + n) & c.offsetMask;
    return true;
}

}  // namespace

template <typename T>
bool FetchFull(X86CpuBase& c, T* out) {
    uint8_t bytes[sizeof(T)];
    if (!FetchBytes(c, sizeof(T), bytes, false, nullptr)) {
        return false;
    }
    std::memcpy(out, bytes, sizeof(T));
    return true;
}

template bool FetchFull<uint8_t>(X86CpuBase&, uint8_t*);
template bool FetchFull<uint16_t>(X86CpuBase&, uint16_t*);
template bool FetchFull<uint32_t>(X86CpuBase&, uint32_t*);

// The cached code page still stands for the current translation: with paging off it must have
// been made with paging off; with paging on its code-TLB entry must still hit at the current
// CPL, and the hit sets the accessed bits as the TLB look-up does.
static bool CodeWindowLive(X86CpuBase& c) {
    if (!c.pagingEnabled) {
        return !c.codeWindowPaged;
    }
    const TlbEntry* t = c.codeWindowTlb;
    if (!c.codeWindowPaged || t->tag != ((c.codeWindowLinear & 0xFFFFF000u) | (c.cpl & 3u))) {
        return false;
    }
    *t->pdeHost |= kPteAccessed;
    *t->pteHost |= kPteAccessed;
    return true;
}

template <typename T>
bool FetchOutsideWindow(X86CpuBase& c, T* out) {
    constexpr uint32_t n = sizeof(T);
    const uint32_t off = c.EIP & c.offsetMask;
    if (!WithinInstructionLength(c, off, n)) {
        return false;
    }
    const uint32_t rel = c.CS.base + off - c.codeWindowLinear;
    // The window is a whole page or empty, so a single byte inside it never crosses the page.
    if (rel < c.codeWindowSize && (n == 1 || rel <= kPageSize - n) &&
        uint64_t{off} + (n - 1) <= c.CS.highBound && CodeWindowLive(c)) {
        std::memcpy(out, reinterpret_cast<const uint8_t*>(c.codeWindowHost) + rel, n);
        c.EIP = (c.EIP + n) & c.offsetMask;
        return true;
    }
    return FetchFull(c, out);
}

template bool FetchOutsideWindow<uint8_t>(X86CpuBase&, uint8_t*);
template bool FetchOutsideWindow<uint16_t>(X86CpuBase&, uint16_t*);
template bool FetchOutsideWindow<uint32_t>(X86CpuBase&, uint32_t*);

}  // namespace emu::x86mem

namespace emu {

void X86CpuBase::ArmFetchWindow() {
    fetchEipSpan = 0;
    fetchParkedSpan = 0;
    if (!executing || pagingEnabled != codeWindowPaged || codeWindowSize == 0) {
        return;
    }
    // With paging the page must still be what the code TLB maps at this CPL. The range then
    // stands for that TLB entry: every fetch that misses the code TLB, every flush and every
    // CPL change drops it.
    if (pagingEnabled && codeWindowTlb->tag != ((codeWindowLinear & 0xFFFFF000u) | (cpl & 3u))) {
        return;
    }
    // The offsets of the page's bytes, unless the page straddles the top of the 4 GB offset
    // space as seen from this segment base.
    const uint32_t low = codeWindowLinear - CS.base;
    if (uint64_t{low} + codeWindowSize > 0x100000000ull) {
        return;
    }
    // The last EIP from which four bytes stay in the page, within the limit, and leave an EIP
    // the offset mask does not wrap.
    int64_t last = int64_t{low} + codeWindowSize - 4;
    last = std::min(last, int64_t{CS.highBound} - 3);
    last = std::min(last, int64_t{offsetMask} - 4);
    if (instructionLengthLimit != 0) {
        last = std::min(last, int64_t{instructionStart} + instructionLengthLimit - 4);
    }
    if (last < int64_t{low}) {
        return;
    }
    fetchEipLow = low;
    fetchEipSpan = static_cast<uint32_t>(last - low + 1);
    fetchHostBase = codeWindowHost - low;
    fetchArmedBase = CS.base;
    fetchArmedHighBound = CS.highBound;
}

bool X86CpuBase::FetchQword(uint64_t* out) {
    uint8_t bytes[8];
    if (!x86mem::FetchBytes(*this, 8, bytes, true, nullptr)) {
        return false;
    }
    std::memcpy(out, bytes, sizeof(bytes));
    return true;
}

bool X86CpuBase::FetchByteLocated(uint8_t* out, uint8_t** host) {
    return x86mem::FetchBytes(*this, 1, out, false, host);
}

bool X86CpuBase::FetchWordLocated(uint16_t* out, uint8_t** host) {
    uint8_t bytes[2];
    if (!x86mem::FetchBytes(*this, 2, bytes, false, host)) {
        return false;
    }
    std::memcpy(out, bytes, sizeof(bytes));
    return true;
}

bool X86CpuBase::FetchDwordLocated(uint32_t* out, uint8_t** host) {
    uint8_t bytes[4];
    if (!x86mem::FetchBytes(*this, 4, bytes, false, host)) {
        return false;
    }
    std::memcpy(out, bytes, sizeof(bytes));
    return true;
}

// ---- What the memory map tells the processor ----

void X86CpuBase::ReservedNotify(int32_t page) {
    // A page's descriptor changed while running: drop what the processor holds of it.
    const bool all = page < 0;
    const uint32_t physicalPage = static_cast<uint32_t>(page) << x86mem::kPageShift;
    for (FastAccessEntry& e : fastAccess.entries) {
        if (all || e.physicalPage == physicalPage) {
            e.key = FastAccessCache::kInvalidKey;
        }
    }
    // A window over the page closes with the rest of its segment's entries, so that the next
    // accesses take the checked path that builds windows again.
    for (uint32_t number = 0; number < fastAccess.windows.size(); ++number) {
        const SegmentWindow& w = fastAccess.windows[number];
        const uint32_t first = w.physical + w.low;
        if (w.span != 0 &&
            (all || physicalPage - first < w.span || first - physicalPage < x86mem::kPageSize)) {
            fastAccess.InvalidateSegment(number);
        }
    }
    if (all || codeWindowPhysical == physicalPage) {
        InvalidateCodeWindow();
    }
    // Every page at once comes with a new memory layout: the TLBs' host pointers into the page
    // tables may point into a block that is about to go.
    if (all) {
        FlushTlbs();
        modifyEntry = nullptr;
    }
    CpuDevice::ReservedNotify(page);
}

void X86CpuBase::OnMemoryRemap() {
    // The RAM block and the page table may be new: nothing may point into the old ones.
    FlushTlbs();
    fastAccess.InvalidateAll();
    modifyEntry = nullptr;
    InvalidateCodeWindow();
    CpuDevice::OnMemoryRemap();
}

}  // namespace emu
