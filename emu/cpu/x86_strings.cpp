// SPDX-License-Identifier: GPL-2.0-or-later
// The memory side of the string instructions: one MOVS element, the MOVS runs that REP MOVS
// moves a page at a time, and the resumable REP MOVS, STOS and LODS loops.
//
// One MOVS element checks both segments (source rights and bounds, then the destination's),
// translates both first bytes, reads the source and only then writes the destination, so no byte
// of an element is written before every check of its destination passed. On the 8086 class an
// element that runs past offset FFFFh continues at offset 0 of its segment, byte by byte.
//
// A run is the stretch of ascending elements that stays on the 1 KB physical pages of its first
// element (and inside both segments and the address wrap): after the first element it moves
// without checks or translation, by the route the first element took (a RAM-to-RAM run is one
// ascending host copy with the result of the element steps, so MOVSB with DI = SI + 1
// pattern-fills, while MOVSW with DI = SI + 1 reads each word whole before writing it).
//
// REP STOS fills a run on one plain RAM page in host memory, and descending REP MOVS moves a run
// between two plain RAM pages element by element in host memory, both in the direction DF says;
// device pages, ROM, the 8086 offset wrap and faults take the element path.
//
// A REP MOVS batch that lies wholly inside the RAM windows of both segments is one host memmove
// where that leaves what the elements would (BatchInWindows, x86_string_batches.h; the handler
// tries it first with 16-bit addresses); the others take the runs.
//
// A REP loop grants a batch from the cycle budget with one division, lowers the count and
// charges the whole batch before the first element; a failed element gives back the count and
// the cycles of every element not done, the failed one included, and leaves the index registers
// at it. The execute loop restarts the instruction while the count is not zero, so interrupts
// and the end of a slice fall between batches.
#include <algorithm>
#include <cstring>

#include "emu/cpu/memory/x86_memory_internal.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/cpu/x86_string_batches.h"

namespace emu {

namespace {

using x86mem::Access;
using x86mem::Route;
using x86strings::BatchInWindows;
using x86strings::ElementCost;
using x86strings::Family;
using x86strings::Grant;

// How the first element of a run reached memory.
struct ElementRoute {
    uint32_t sourcePhysical = 0;
    uint32_t destinationPhysical = 0;
    // Host page buffers of plain RAM pages; null for any other route.
    uint8_t* sourceHost = nullptr;
    uint8_t* destinationHost = nullptr;
    Route sourceRoute = Route::kSplit;
    Route destinationRoute = Route::kSplit;
    // The element ran past offset FFFFh on the 8086 class.
    bool wrapped = false;
};

// Rights and bounds of n bytes at the masked offset off; raises the fault. On the 8086 class an
// operand that runs past FFFFh is checked byte by byte at its wrapped offsets.
bool CheckOperand(X86CpuBase& c, SegmentCache* s, uint32_t off, uint32_t n, uint32_t rights,
                  bool* wrapped) {
    if ((s->flags & rights) != rights) {
        c.RaiseGp0();
        return false;
    }
    *wrapped = n > 1 && c.offsetMask == 0xFFFFu && off + (n - 1) > 0xFFFFu;
    if (*wrapped) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t o = (off + i) & 0xFFFFu;
            if (o < s->lowBound || o > s->highBound) {
                x86mem::RaiseBoundsFault(c, s);
                return false;
            }
        }
        return true;
    }
    if (off < s->lowBound || uint64_t{off} + (n - 1) > s->highBound) {
        x86mem::RaiseBoundsFault(c, s);
        return false;
    }
    return true;
}

// Physical addresses of every byte of an operand that wraps at FFFFh.
bool TranslateWrapped(X86CpuBase& c, Access a, SegmentCache* s, uint32_t off, uint32_t n,
                      uint32_t* physical) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!x86mem::Translate(c, a, s->base + ((off + i) & 0xFFFFu), &physical[i])) {
            return false;
        }
    }
    return true;
}

// One MOVS element of n bytes; *route (when not null) records how its two sides went.
template <uint32_t n>
bool MoveElement(X86CpuBase& c, SegmentCache* source, uint32_t sourceOffset,
                 SegmentCache* destination, uint32_t destinationOffset, ElementRoute* route) {
    const uint32_t o1 = sourceOffset & c.offsetMask;
    const uint32_t o2 = destinationOffset & c.offsetMask;
    bool wrap1 = false;
    bool wrap2 = false;
    if (!CheckOperand(c, source, o1, n, SegmentFlag::kReadable, &wrap1) ||
        !CheckOperand(c, destination, o2, n, SegmentFlag::kWritable, &wrap2)) {
        return false;
    }
    const uint32_t l1 = source->base + o1;
    const uint32_t l2 = destination->base + o2;
    uint32_t p1[n];
    uint32_t p2[n];
    if (wrap1 || wrap2) {
        // The 8086 offset wrap: every byte translated first, then moved through the memory map.
        uint8_t bytes[n];
        if ((wrap1 ? !TranslateWrapped(c, Access::kRead, source, o1, n, p1)
                   : !x86mem::Translate(c, Access::kRead, l1, &p1[0])) ||
            (wrap2 ? !TranslateWrapped(c, Access::kWrite, destination, o2, n, p2)
                   : !x86mem::Translate(c, Access::kWrite, l2, &p2[0]))) {
            return false;
        }
        if ((!wrap1 && n > 1 && !x86mem::TranslateRest(c, Access::kRead, l1, n, p1, true)) ||
            (!wrap2 && n > 1 && !x86mem::TranslateRest(c, Access::kWrite, l2, n, p2, true))) {
            return false;
        }
        if (route != nullptr) {
            route->wrapped = true;
        }
        return !c.instructionFault && x86mem::MapRead(c, p1, n, bytes) &&
               x86mem::MapWrite(c, p2, n, bytes);
    }
    if (!x86mem::Translate(c, Access::kRead, l1, &p1[0]) ||
        !x86mem::Translate(c, Access::kWrite, l2, &p2[0])) {
        return false;
    }
    uint8_t bytes[n];
    const Route read = x86mem::DirectRead(c, p1[0], n, bytes, x86mem::kReadTest);
    if (read == Route::kAborted) {
        return false;
    }
    if (read == Route::kSplit) {
        if (c.instructionFault ||
            (n > 1 && !x86mem::TranslateRest(c, Access::kRead, l1, n, p1, true)) ||
            !x86mem::MapRead(c, p1, n, bytes)) {
            return false;
        }
    }
    const Route write = x86mem::DirectWrite(c, p2[0], n, bytes);
    if (write == Route::kAborted) {
        return false;
    }
    if (write == Route::kSplit) {
        if (c.instructionFault ||
            (n > 1 && !x86mem::TranslateRest(c, Access::kWrite, l2, n, p2, true)) ||
            !x86mem::MapWrite(c, p2, n, bytes)) {
            return false;
        }
    }
    if (route != nullptr) {
        route->sourcePhysical = p1[0];
        route->destinationPhysical = p2[0];
        route->sourceRoute = read;
        route->destinationRoute = write;
        const PageDescriptor& d1 = c.pageTable[p1[0] >> x86mem::kPageShift];
        const PageDescriptor& d2 = c.pageTable[p2[0] >> x86mem::kPageShift];
        route->sourceHost = read == Route::kRam ? static_cast<uint8_t*>(d1.read.context) : nullptr;
        route->destinationHost =
            write == Route::kRam ? static_cast<uint8_t*>(d2.write.context) : nullptr;
    }
    return true;
}

// An ascending copy of length bytes in elements of n bytes, each read whole before it is
// written: where the destination lies above an overlapping source the copy repeats the bytes
// between them, as a byte-by-byte copy does, once they are at least an element apart; closer,
// an element overlaps its own source and the copy goes element by element.
template <uint32_t n>
void AscendingCopy(uint8_t* destination, const uint8_t* source, uint32_t length) {
    if (destination <= source || destination >= source + length) {
        std::memmove(destination, source, length);
        return;
    }
    const uint32_t distance = static_cast<uint32_t>(destination - source);
    if (distance < n) {
        for (uint32_t done = 0; done < length; done += n) {
            uint8_t element[n];
            std::memcpy(element, source + done, n);
            std::memcpy(destination + done, element, n);
        }
        return;
    }
    for (uint32_t done = 0; done < length; done += distance) {
        std::memcpy(destination + done, source + done, std::min(distance, length - done));
    }
}

// n bytes at consecutive physical addresses through the memory map.
bool MapSpan(X86CpuBase& c, uint32_t p, uint32_t n, uint8_t* bytes, bool write) {
    uint32_t physical[8];
    for (uint32_t i = 0; i < n; ++i) {
        physical[i] = p + i;
    }
    return write ? x86mem::MapWrite(c, physical, n, bytes) : x86mem::MapRead(c, physical, n, bytes);
}

// The elements of a run after its first: at most count, on the 1 KB pages of the first's
// physical addresses p1 and p2, before either index wraps at addressMask and inside both
// segments (o1 and o2 the first's masked offsets). At least 1.
template <uint32_t n>
uint32_t RunLength(const SegmentCache* source, const SegmentCache* destination, uint32_t o1,
                   uint32_t o2, uint32_t p1, uint32_t p2, uint32_t addressMask, uint32_t count) {
    // Every term in 32-bit arithmetic: a term whose true value is 4 GB counts as 0. The page
    // terms are at most 1 KB, so the minimum of the six fits in 32 bits.
    const uint32_t pages = std::min(x86mem::kPageSize - (p1 & x86mem::kPageMask),
                                    x86mem::kPageSize - (p2 & x86mem::kPageMask));
    const uint32_t wraps = std::min((addressMask + 1) - o1, (addressMask + 1) - o2);
    const uint32_t limits =
        std::min((source->highBound + 1) - o1, (destination->highBound + 1) - o2);
    const uint32_t bytes = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{count} * n, std::min({pages, wraps, limits})));
    return std::max<uint32_t>(bytes / n, 1);
}

// The common run in one step: paging and alignment checking off, both first elements inside
// their segments without the 8086 offset wrap and on plain RAM pages. The first element is read
// whole before it is written, the rest copied as MoveRun copies them. The number moved, or 0
// when the run does not qualify and the element path must take it.
template <uint32_t n>
uint32_t MoveRunInRam(X86CpuBase& c, SegmentCache* source, SegmentCache* destination,
                      uint32_t sourceOffset, uint32_t destinationOffset, uint32_t addressMask,
                      uint32_t count) {
    if (c.pagingEnabled || c.alignmentCheckActive) {
        return 0;
    }
    const uint32_t o1 = sourceOffset & c.offsetMask;
    const uint32_t o2 = destinationOffset & c.offsetMask;
    if (!x86mem::PassesChecks<n>(c, source, o1, SegmentFlag::kReadable, 0) ||
        !x86mem::PassesChecks<n>(c, destination, o2, SegmentFlag::kWritable, 0) ||
        x86mem::IsOffsetWrap<n>(c, o1) || x86mem::IsOffsetWrap<n>(c, o2)) {
        return 0;
    }
    const uint32_t p1 = (source->base + o1) & c.physicalAddressMask;
    const uint32_t p2 = (destination->base + o2) & c.physicalAddressMask;
    if (!x86mem::IsDirectSpan<n>(c, p1) || !x86mem::IsDirectSpan<n>(c, p2)) {
        return 0;
    }
    const PageDescriptor& d1 = c.pageTable[p1 >> x86mem::kPageShift];
    const PageDescriptor& d2 = c.pageTable[p2 >> x86mem::kPageShift];
    if ((d1.flags & x86mem::kReadTest) != x86mem::kReadRam ||
        (d2.flags & x86mem::kWriteTest) != x86mem::kWriteRam) {
        return 0;
    }
    const uint8_t* from = static_cast<const uint8_t*>(d1.read.context) + (p1 & x86mem::kPageMask);
    uint8_t* to = static_cast<uint8_t*>(d2.write.context) + (p2 & x86mem::kPageMask);
    uint8_t element[n];
    std::memcpy(element, from, n);
    std::memcpy(to, element, n);
    if (count <= 1) {
        return 1;
    }
    const uint32_t elements = RunLength<n>(source, destination, o1, o2, p1, p2, addressMask, count);
    if (elements > 1) {
        AscendingCopy<n>(to + n, from + n, (elements - 1) * n);
    }
    return elements;
}

// One run of ascending MOVS elements of n bytes: the number moved (0 when the first failed).
template <uint32_t n>
uint32_t MoveRun(X86CpuBase& c, SegmentCache* source, SegmentCache* destination,
                 uint32_t sourceOffset, uint32_t destinationOffset, uint32_t addressMask,
                 uint32_t count) {
    if (const uint32_t moved = MoveRunInRam<n>(c, source, destination, sourceOffset,
                                               destinationOffset, addressMask, count)) {
        return moved;
    }
    ElementRoute route;
    if (!MoveElement<n>(c, source, sourceOffset, destination, destinationOffset, &route)) {
        return 0;
    }
    if (count <= 1 || route.wrapped) {
        return 1;
    }
    const uint32_t o1 = sourceOffset & c.offsetMask;
    const uint32_t o2 = destinationOffset & c.offsetMask;
    const uint32_t elements = RunLength<n>(source, destination, o1, o2, route.sourcePhysical,
                                           route.destinationPhysical, addressMask, count);
    if (elements == 1) {
        return 1;
    }
    const uint32_t p1 = route.sourcePhysical;
    const uint32_t p2 = route.destinationPhysical;
    if (route.sourceHost != nullptr && route.destinationHost != nullptr) {
        AscendingCopy<n>(route.destinationHost + (p2 & x86mem::kPageMask) + n,
                         route.sourceHost + (p1 & x86mem::kPageMask) + n, (elements - 1) * n);
        return elements;
    }
    const PageDescriptor& d2 = c.pageTable[p2 >> x86mem::kPageShift];
    for (uint32_t k = 1; k < elements; ++k) {
        const uint32_t a1 = p1 + k * n;
        const uint32_t a2 = p2 + k * n;
        uint8_t value[n];
        if (route.sourceHost != nullptr) {
            std::memcpy(value, route.sourceHost + (a1 & x86mem::kPageMask), n);
        } else {
            const Route read = x86mem::DirectRead(c, a1, n, value, x86mem::kReadTest);
            if (read == Route::kAborted ||
                (read == Route::kSplit && !MapSpan(c, a1, n, value, false))) {
                return k;
            }
        }
        if (route.destinationRoute == Route::kDevice) {
            x86mem::HandlerWrite(c, d2, a2, n, value);
        } else if (route.destinationRoute == Route::kRam) {
            std::memcpy(route.destinationHost + (a2 & x86mem::kPageMask), value, n);
        } else if (!MapSpan(c, a2, n, value, true)) {
            return k;
        }
        if (c.instructionFault) {
            return k;
        }
    }
    return elements;
}

// Elements of a run from the masked offset o at physical p: at most count, on p's 1 KB page,
// inside the segment and before the offset wraps at mask; ascending or descending. At least 1.
template <uint32_t n>
uint32_t RunElements(const SegmentCache* s, uint32_t o, uint32_t p, uint32_t mask, uint32_t count,
                     bool down) {
    uint64_t elements;
    if (!down) {
        const uint64_t bytes =
            std::min<uint64_t>({uint64_t{count} * n, x86mem::kPageSize - (p & x86mem::kPageMask),
                                uint64_t{mask} + 1 - o, uint64_t{s->highBound} + 1 - o});
        elements = bytes / n;
    } else {
        elements = std::min<uint64_t>(
            {count, (p & x86mem::kPageMask) / n + 1, (o - s->lowBound) / n + 1, o / n + 1});
    }
    return static_cast<uint32_t>(std::max<uint64_t>(elements, 1));
}

// Descending MOVS elements: the first is a complete element; when both its sides were plain
// RAM, the rest of its run is moved element by element in host memory (each element read whole
// before it is written, as the element step does).
template <uint32_t n>
uint32_t MoveRunDown(X86CpuBase& c, SegmentCache* source, SegmentCache* destination,
                     uint32_t sourceOffset, uint32_t destinationOffset, uint32_t mask,
                     uint32_t count) {
    ElementRoute route;
    if (!MoveElement<n>(c, source, sourceOffset, destination, destinationOffset, &route)) {
        return 0;
    }
    if (count <= 1 || route.wrapped || route.sourceHost == nullptr ||
        route.destinationHost == nullptr) {
        return 1;
    }
    const uint32_t m = mask & c.offsetMask;
    const uint32_t elements = std::min(
        RunElements<n>(source, sourceOffset & c.offsetMask, route.sourcePhysical, m, count, true),
        RunElements<n>(destination, destinationOffset & c.offsetMask, route.destinationPhysical, m,
                       count, true));
    uint8_t* from = route.sourceHost + (route.sourcePhysical & x86mem::kPageMask);
    uint8_t* to = route.destinationHost + (route.destinationPhysical & x86mem::kPageMask);
    for (uint32_t k = 1; k < elements; ++k) {
        std::memmove(to - k * n, from - k * n, n);
    }
    return elements;
}

// STOS elements: a run on one plain RAM page is filled in host memory after the checks and the
// translation of its first element; anything else (faults, device pages, the 8086 offset wrap)
// is one element through the data write accessor.
template <typename T>
uint32_t StoreRun(X86CpuBase& c, uint32_t offset, T value, uint32_t mask, uint32_t count,
                  bool down) {
    constexpr uint32_t n = sizeof(T);
    SegmentCache* s = &c.ES;
    const uint32_t o = offset & c.offsetMask;
    if (x86mem::PassesChecks<n>(c, s, o, SegmentFlag::kWritable, n - 1)) {
        uint32_t p = 0;
        if (!x86mem::Translate(c, Access::kWrite, s->base + o, &p)) {
            return 0;
        }
        if (x86mem::IsDirectSpan<n>(c, p)) {
            const PageDescriptor& d = c.pageTable[p >> x86mem::kPageShift];
            if ((d.flags & x86mem::kWriteTest) == x86mem::kWriteRam) {
                const uint32_t elements = RunElements<n>(s, o, p, mask & c.offsetMask, count, down);
                const uint32_t first = down ? p - (elements - 1) * n : p;
                uint8_t* host =
                    static_cast<uint8_t*>(d.write.context) + (first & x86mem::kPageMask);
                if constexpr (n == 1) {
                    std::memset(host, value, elements);
                } else {
                    for (uint32_t k = 0; k < elements; ++k) {
                        std::memcpy(host + k * n, &value, n);
                    }
                }
                return elements;
            }
        }
    }
    return x86mem::Write<T>(c, s, offset, value) ? 1 : 0;
}

// One checked store of n bytes (the family's store blocks): rights, bounds (the 8086 offset
// wrap byte by byte), alignment for word and qword elements, translation, then the write.
template <uint32_t n>
bool StoreElement(X86CpuBase& c, SegmentCache* s, uint32_t offset, const uint8_t* bytes) {
    const uint32_t o = offset & c.offsetMask;
    bool wrapped = false;
    if (!CheckOperand(c, s, o, n, SegmentFlag::kWritable, &wrapped)) {
        return false;
    }
    if ((n == 2 || n == 8) && c.alignmentCheckActive && (o & (n - 1)) != 0) {
        c.RaiseAc();
        return false;
    }
    uint32_t physical[n];
    if (wrapped) {
        return TranslateWrapped(c, Access::kWrite, s, o, n, physical) && !c.instructionFault &&
               x86mem::MapWrite(c, physical, n, bytes);
    }
    const uint32_t linear = s->base + o;
    if (!x86mem::Translate(c, Access::kWrite, linear, &physical[0])) {
        return false;
    }
    const Route route = x86mem::DirectWrite(c, physical[0], n, bytes);
    if (route != Route::kSplit) {
        return route != Route::kAborted;
    }
    return !c.instructionFault &&
           (n == 1 || x86mem::TranslateRest(c, Access::kWrite, linear, n, physical, true)) &&
           x86mem::MapWrite(c, physical, n, bytes);
}

template <uint32_t n>
int32_t StoreBlock(X86CpuBase& c, SegmentCache* s, uint32_t offset, uint32_t addressMask,
                   uint64_t value, int32_t count) {
    uint8_t bytes[8];
    std::memcpy(bytes, &value, sizeof(bytes));
    for (int32_t i = 0; i < count; ++i) {
        bool ok;
        if constexpr (n == 4) {
            ok = c.WriteDword(s, offset, static_cast<uint32_t>(value));
        } else {
            ok = StoreElement<n>(c, s, offset, bytes);
        }
        if (!ok) {
            return i;
        }
        offset = (offset + n) & addressMask;
    }
    return count;
}

// ---- REP loops ----

// The loop of one family, element type T and address size (a32: ECX, ESI, EDI whole).
template <Family f, typename T, bool a32>
[[gnu::noinline]] bool RepLoop(X86CpuBase& c) {
    constexpr uint32_t n = sizeof(T);
    constexpr uint32_t mask = a32 ? 0xFFFFFFFFu : 0xFFFFu;
    const uint32_t count = c.ECX & mask;
    if (count == 0) {
        // No element pays: the instruction costs its row's register column, so that a code
        // segment of REP string instructions with a count of 0 still ends a slice.
        c.memoryOperand = 0;
        return true;
    }
    const int32_t cost = ElementCost<f, n>(c);
    const uint32_t batch = Grant<f>(c, count, cost);
    if (batch == 0) {
        return true;
    }
    auto setCount = [&c](uint32_t value) {
        c.ECX = a32 ? value : (c.ECX & 0xFFFF0000u) | (value & 0xFFFFu);
    };
    auto setIndex = [](uint32_t& reg, uint32_t value) {
        reg = a32 ? value : (reg & 0xFFFF0000u) | (value & 0xFFFFu);
    };
    setCount(count - batch);
    c.sliceRemaining -= static_cast<int32_t>(batch * static_cast<uint32_t>(cost));
    const bool down = c.IsFlagSet(Flag::kDF);
    const uint32_t step = down ? 0u - n : n;
    uint32_t si = c.ESI & mask;
    uint32_t di = c.EDI & mask;
    uint32_t done = 0;
    bool ok = true;
    SegmentCache* source = c.dataSegmentInEffect;
    if constexpr (f == Family::kMovs) {
        if (!down) {
            while (done < batch) {
                const uint32_t moved = MoveRun<n>(c, source, &c.ES, si, di, mask, batch - done);
                done += moved;
                si = (si + moved * n) & mask;
                di = (di + moved * n) & mask;
                if (moved == 0 || c.instructionFault) {
                    ok = false;
                    break;
                }
            }
        } else {
            while (done < batch) {
                const uint32_t moved = MoveRunDown<n>(c, source, &c.ES, si, di, mask, batch - done);
                if (moved == 0) {
                    ok = false;
                    break;
                }
                done += moved;
                si = (si - moved * n) & mask;
                di = (di - moved * n) & mask;
            }
        }
    } else if constexpr (f == Family::kStos) {
        const T value = static_cast<T>(c.EAX);
        while (done < batch) {
            const uint32_t stored = StoreRun<T>(c, di, value, mask, batch - done, down);
            if (stored == 0) {
                ok = false;
                break;
            }
            done += stored;
            di = (di + stored * step) & mask;
        }
    } else {
        T value = 0;
        for (; done < batch; ++done) {
            if (!x86mem::Read<T>(c, source, si, &value)) {
                ok = false;
                break;
            }
            si = (si + step) & mask;
        }
        if (done != 0) {
            if constexpr (n == 1) {
                X86CpuBase::SetLow8(c.EAX, value);
            } else if constexpr (n == 2) {
                X86CpuBase::SetLow16(c.EAX, value);
            } else {
                c.EAX = value;
            }
        }
    }
    if (f != Family::kStos) {
        setIndex(c.ESI, si);
    }
    if (f != Family::kLods) {
        setIndex(c.EDI, di);
    }
    if (!ok) {
        // The failed element and those after it were never done: their count and cycles go
        // back.
        const uint32_t undone = batch - done;
        setCount((c.ECX & mask) + undone);
        c.sliceRemaining += static_cast<int32_t>(undone * static_cast<uint32_t>(cost));
    }
    return ok;
}

// REP MOVS: a batch inside both RAM windows in one host move where that leaves what the
// elements would (BatchInWindows), any other through RepLoop.
template <typename T, bool a32>
bool RepMovs(X86CpuBase& c) {
    constexpr uint32_t mask = a32 ? 0xFFFFFFFFu : 0xFFFFu;
    const uint32_t count = c.ECX & mask;
    if (count == 0) {
        // No element pays: the instruction costs its row's register column, so that a code
        // segment of REP string instructions with a count of 0 still ends a slice.
        c.memoryOperand = 0;
        return true;
    }
    const int32_t cost = ElementCost<Family::kMovs, sizeof(T)>(c);
    const uint32_t batch = Grant<Family::kMovs>(c, count, cost);
    const x86strings::HostMove move = c.IsFlagSet(Flag::kDF)
                                          ? BatchInWindows<T, a32, true>(c, batch, cost)
                                          : BatchInWindows<T, a32, false>(c, batch, cost);
    if (move.bytes == 0) {
        return RepLoop<Family::kMovs, T, a32>(c);
    }
    return x86strings::MoveHostBytes(move);
}

}  // namespace

// ---- Element steps ----

bool X86CpuBase::MovsByte(SegmentCache* source, uint32_t sourceOffset, SegmentCache* destination,
                          uint32_t destinationOffset) {
    return MoveElement<1>(*this, source, sourceOffset, destination, destinationOffset, nullptr);
}

bool X86CpuBase::MovsWord(SegmentCache* source, uint32_t sourceOffset, SegmentCache* destination,
                          uint32_t destinationOffset) {
    return MoveElement<2>(*this, source, sourceOffset, destination, destinationOffset, nullptr);
}

bool X86CpuBase::MovsDword(SegmentCache* source, uint32_t sourceOffset, SegmentCache* destination,
                           uint32_t destinationOffset) {
    return MoveElement<4>(*this, source, sourceOffset, destination, destinationOffset, nullptr);
}

bool X86CpuBase::MovsQword(SegmentCache* source, uint32_t sourceOffset, SegmentCache* destination,
                           uint32_t destinationOffset) {
    return MoveElement<8>(*this, source, sourceOffset, destination, destinationOffset, nullptr);
}

uint32_t X86CpuBase::MovsByteBlock(SegmentCache* source, SegmentCache* destination,
                                   uint32_t sourceOffset, uint32_t destinationOffset,
                                   uint32_t addressMask, int32_t count) {
    return MoveRun<1>(*this, source, destination, sourceOffset, destinationOffset, addressMask,
                      count < 1 ? 1u : static_cast<uint32_t>(count));
}

uint32_t X86CpuBase::MovsWordBlock(SegmentCache* source, SegmentCache* destination,
                                   uint32_t sourceOffset, uint32_t destinationOffset,
                                   uint32_t addressMask, int32_t count) {
    return MoveRun<2>(*this, source, destination, sourceOffset, destinationOffset, addressMask,
                      count < 1 ? 1u : static_cast<uint32_t>(count));
}

uint32_t X86CpuBase::MovsDwordBlock(SegmentCache* source, SegmentCache* destination,
                                    uint32_t sourceOffset, uint32_t destinationOffset,
                                    uint32_t addressMask, int32_t count) {
    return MoveRun<4>(*this, source, destination, sourceOffset, destinationOffset, addressMask,
                      count < 1 ? 1u : static_cast<uint32_t>(count));
}

int32_t X86CpuBase::MovsQwordBlock(SegmentCache* source, SegmentCache* destination,
                                   uint32_t sourceOffset, uint32_t destinationOffset,
                                   uint32_t addressMask, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!MoveElement<8>(*this, source, sourceOffset, destination, destinationOffset, nullptr)) {
            return i;
        }
        sourceOffset = (sourceOffset + 8) & addressMask;
        destinationOffset = (destinationOffset + 8) & addressMask;
    }
    return count;
}

int32_t X86CpuBase::StosByteBlock(SegmentCache* segment, uint32_t offset, uint32_t addressMask,
                                  uint8_t value, int32_t count) {
    return StoreBlock<1>(*this, segment, offset, addressMask, value, count);
}

int32_t X86CpuBase::StosWordBlock(SegmentCache* segment, uint32_t offset, uint32_t addressMask,
                                  uint16_t value, int32_t count) {
    return StoreBlock<2>(*this, segment, offset, addressMask, value, count);
}

int32_t X86CpuBase::StosDwordBlock(SegmentCache* segment, uint32_t offset, uint32_t addressMask,
                                   uint32_t value, int32_t count) {
    return StoreBlock<4>(*this, segment, offset, addressMask, value, count);
}

int32_t X86CpuBase::StosQwordBlock(SegmentCache* segment, uint32_t offset, uint32_t addressMask,
                                   uint32_t low, uint32_t high, int32_t count) {
    return StoreBlock<8>(*this, segment, offset, addressMask, (uint64_t{high} << 32) | low, count);
}

// ---- REP loops ----

bool X86CpuBase::RepMovsByte16() {
    return RepMovs<uint8_t, false>(*this);
}
bool X86CpuBase::RepMovsWord16() {
    return RepMovs<uint16_t, false>(*this);
}
bool X86CpuBase::RepMovsDword16() {
    return RepMovs<uint32_t, false>(*this);
}
bool X86CpuBase::RepMovsByte32() {
    return RepMovs<uint8_t, true>(*this);
}
bool X86CpuBase::RepMovsWord32() {
    return RepMovs<uint16_t, true>(*this);
}
bool X86CpuBase::RepMovsDword32() {
    return RepMovs<uint32_t, true>(*this);
}
bool X86CpuBase::RepStosByte16() {
    return RepLoop<Family::kStos, uint8_t, false>(*this);
}
bool X86CpuBase::RepStosWord16() {
    return RepLoop<Family::kStos, uint16_t, false>(*this);
}
bool X86CpuBase::RepStosDword16() {
    return RepLoop<Family::kStos, uint32_t, false>(*this);
}
bool X86CpuBase::RepStosByte32() {
    return RepLoop<Family::kStos, uint8_t, true>(*this);
}
bool X86CpuBase::RepStosWord32() {
    return RepLoop<Family::kStos, uint16_t, true>(*this);
}
bool X86CpuBase::RepStosDword32() {
    return RepLoop<Family::kStos, uint32_t, true>(*this);
}
bool X86CpuBase::RepLodsByte16() {
    return RepLoop<Family::kLods, uint8_t, false>(*this);
}
bool X86CpuBase::RepLodsWord16() {
    return RepLoop<Family::kLods, uint16_t, false>(*this);
}
bool X86CpuBase::RepLodsDword16() {
    return RepLoop<Family::kLods, uint32_t, false>(*this);
}
bool X86CpuBase::RepLodsByte32() {
    return RepLoop<Family::kLods, uint8_t, true>(*this);
}
bool X86CpuBase::RepLodsWord32() {
    return RepLoop<Family::kLods, uint16_t, true>(*this);
}
bool X86CpuBase::RepLodsDword32() {
    return RepLoop<Family::kLods, uint32_t, true>(*this);
}

}  // namespace emu

namespace emu::x86strings {

bool FinishRepetition(X86CpuBase& c, RepLoop loop16) {
    constexpr int32_t kAmple = 0x40000000;
    const int32_t left = c.sliceRemaining;
    const auto excess = static_cast<uint64_t>(int64_t{kAmple} - left);
    c.sliceRemaining = kAmple;
    c.cycleCount += excess;
    const bool done = (c.*loop16)();
    c.cycleCount -= excess;
    c.sliceRemaining = left - (kAmple - c.sliceRemaining);
    if (done && c.CX() != 0) {
        c.EIP = c.instructionStart;
    }
    return done;
}

}  // namespace emu::x86strings
