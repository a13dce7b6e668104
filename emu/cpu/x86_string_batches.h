// SPDX-License-Identifier: GPL-2.0-or-later
// The batch rules of the REP string loops (x86_strings.cpp), shared with the REP MOVS handler
// (x86_ops_strings.cpp), which moves a batch that the RAM windows hold in line: the cost of an
// element, the batch granted from the cycle budget, the move of a batch inside the windows, and
// the finish of a repetition that stored over its own instruction (with the REP INS handler of
// x86_ops_186.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "emu/cpu/x86_cpu.h"

namespace emu::x86strings {

// The families with REP loops; INS and OUTS are the port strings (x86_port_strings.cpp).
enum class Family : uint8_t { kMovs, kStos, kLods, kIns, kOuts };

// The families whose batch is never below 16 elements (or the count): the slice is then paid
// for by at least that much.
template <Family f>
inline constexpr bool kBatchOfSixteen = f == Family::kMovs || f == Family::kIns || f == Family::kOuts;

// Register-form cycle-table row of each family by element size.
template <Family f, uint32_t n>
constexpr uint32_t CostRow() {
    if constexpr (f == Family::kMovs) {
        return n == 1 ? 0xA4 : 0xA5;
    } else if constexpr (f == Family::kStos) {
        return n == 1 ? 0xAA : 0xAB;
    } else if constexpr (f == Family::kLods) {
        return n == 1 ? 0xAC : 0xAD;
    } else if constexpr (f == Family::kIns) {
        return n == 1 ? 0x6C : 0x6D;
    } else {
        return n == 1 ? 0x6E : 0x6F;
    }
}

// The cycles of one element: the register column of the family's row; the models that load no
// cycle table pay one.
template <Family f, uint32_t n>
inline int32_t ElementCost(const X86CpuBase& c) {
    const int32_t cost = c.cycleTable[CostRow<f, n>() * 2];
    return cost == 0 && !c.Is8086Class() ? 1 : cost;
}

// The batch of one call: 0 when the budget cannot pay for one element. Counts are unsigned:
// an ECX of 80000000h or more is a count like any other. A zero per-element cost grants the
// whole count; the models that load no cycle table pay at least one cycle per element.
template <Family f>
inline uint32_t Grant(const X86CpuBase& c, uint32_t count, int32_t cost) {
    if (c.IsFlagSet(Flag::kTF)) {
        return 1;
    }
    if (cost == 0) {
        return count;
    }
    if constexpr (kBatchOfSixteen<f>) {
        if (count <= 16) {
            return count;
        }
    }
    const int64_t afford = int64_t{c.sliceRemaining / cost} + 1;
    if constexpr (kBatchOfSixteen<f>) {
        if (afford <= 15) {
            return 16;
        }
    } else if (afford < 1) {
        return 0;
    }
    return static_cast<uint32_t>(std::min<int64_t>(count, afford));
}

// An index or count register's bits of the address size set to value: the low word alone (its
// upper half kept, stored as a word on the little-endian host) or the whole register.
template <bool a32>
inline void SetAddressBits(uint32_t& reg, uint32_t value) {
    if constexpr (a32) {
        reg = value;
    } else {
        const uint16_t low = static_cast<uint16_t>(value);
        std::memcpy(&reg, &low, sizeof(low));
    }
}

// A move of host bytes (memmove): bytes 0 for none.
struct HostMove {
    uintptr_t to = 0;
    uintptr_t from = 0;
    uint32_t bytes = 0;
};

// memmove through the library, true: the last step of a caller that reaches it with a jump.
[[gnu::noinline]] inline bool MoveManyHostBytes(uintptr_t to, uintptr_t from, uint32_t bytes) {
    std::memmove(reinterpret_cast<void*>(to), reinterpret_cast<const void*>(from), bytes);
    return true;
}

// The move, true: up to 16 bytes in line (every byte read before any is written), more through
// the library.
inline bool MoveHostBytes(const HostMove& move) {
    auto* d = reinterpret_cast<uint8_t*>(move.to);
    const auto* s = reinterpret_cast<const uint8_t*>(move.from);
    const uint32_t bytes = move.bytes;
    // Two pieces of k bytes, the first at the start and the second at the end, which overlap when
    // bytes < 2k.
    auto pieces = [d, s, bytes](auto k) {
        decltype(k) head;
        decltype(k) tail;
        std::memcpy(&head, s, sizeof(k));
        std::memcpy(&tail, s + bytes - sizeof(k), sizeof(k));
        std::memcpy(d, &head, sizeof(k));
        std::memcpy(d + bytes - sizeof(k), &tail, sizeof(k));
        return true;
    };
    if (bytes >= 8 && bytes <= 16) {
        return pieces(uint64_t{});
    }
    if (bytes >= 4 && bytes < 8) {
        return pieces(uint32_t{});
    }
    if (bytes >= 2 && bytes < 4) {
        return pieces(uint16_t{});
    }
    if (bytes == 1) {
        *d = *s;
        return true;
    }
    return MoveManyHostBytes(move.to, move.from, bytes);
}

// A batch of MOVS elements of T (address size by a32, direction by kDown) whose source and
// destination bytes both lie inside their segments' RAM windows (plain RAM, inside the bounds of
// a readable and writable segment, short of the offset wrap; paging and alignment checking off,
// so no element can fault) and whose indexes do not wrap is one host memmove: counted and
// charged here as the REP loop does, the move left to the caller (MoveHostBytes). memmove leaves
// what the element steps leave when the bytes do not overlap, and also when the destination
// overlaps the source from the side the elements have already read (below it ascending, above it
// descending): every element then reads bytes that no earlier element wrote. No move, with
// nothing changed, for any other batch.
//
// kWindowsInsideTheIndexes: the caller knows that no window reaches past the indexes' range
// (16-bit addresses with the 8086 class's offset wrap at FFFFh, where every window ends at
// 10000h or below): the window checks then also keep the indexes from wrapping, a batch below
// offset 0 making a distance beyond any window's span.
template <typename T, bool a32, bool kDown, bool kWindowsInsideTheIndexes = false>
inline HostMove BatchInWindows(X86CpuBase& c, uint32_t batch, int32_t cost) {
    constexpr uint32_t n = sizeof(T);
    constexpr uint64_t kEnd = a32 ? 0x100000000u : 0x10000u;
    static_assert(!(a32 && kWindowsInsideTheIndexes));
    const uint64_t bytes = uint64_t{batch} * n;
    // Descending, the batch's lowest bytes are the last element's, this far below the first.
    const uint32_t below = kDown ? static_cast<uint32_t>(bytes) - n : 0;
    const uint32_t si = c.ESI & static_cast<uint32_t>(kEnd - 1);
    const uint32_t di = c.EDI & static_cast<uint32_t>(kEnd - 1);
    // Neither index may pass below offset 0 or beyond the address size.
    if (!kWindowsInsideTheIndexes &&
        (kDown ? si < below || di < below : si + bytes > kEnd || di + bytes > kEnd)) {
        return {};
    }
    const uint32_t lowSi = si - below;
    const uint32_t lowDi = di - below;
    // An offset below a window's low end wraps to a distance beyond any span.
    const SegmentWindow& from = c.fastAccess.windows[c.dataSegmentInEffect->segmentNumber];
    if (uint64_t{lowSi - from.low} + bytes > from.span) {
        return {};
    }
    const uintptr_t read = from.host + lowSi;
    const SegmentWindow& to = c.fastAccess.windows[c.ES.segmentNumber];
    if (uint64_t{lowDi - to.low} + bytes > to.span) {
        return {};
    }
    const uintptr_t write = to.host + lowDi;
    // The destination at least a batch away from the source in the direction of the copy
    // (an unsigned distance): apart, or overlapping from the side already read.
    if ((kDown ? read - write : write - read) < bytes) {
        return {};
    }
    // A window spans at most 4 GB, so the batch's bytes fit 32 bits here.
    const uint32_t moved = static_cast<uint32_t>(bytes);
    c.sliceRemaining -= static_cast<int32_t>(batch * static_cast<uint32_t>(cost));
    // The batch is at most the count: the count's bits lose it without a borrow beyond them.
    SetAddressBits<a32>(c.ECX, c.ECX - batch);
    SetAddressBits<a32>(c.ESI, kDown ? lowSi - n : lowSi + moved);
    SetAddressBits<a32>(c.EDI, kDown ? lowDi - n : lowDi + moved);
    return {write, read, moved};
}

// A REP loop of X86CpuBase.
using RepLoop = bool (X86CpuBase::*)();

// Whether the elements a batch of REP MOVS, STOS or INS with 16-bit addresses stored (elements
// of n bytes, the first at ES:di, in the direction of DF) fell on the instruction's own bytes,
// its prefixes and opcode from CS:instructionStart up to EIP, while interrupts are off. The
// processor holds the instruction it decoded and goes on with it: only an interrupt between two
// elements (IF set) or the single-step trap (TF) makes it fetch the instruction again. A restart
// from memory would run whatever the batch left there instead.
[[gnu::noinline]] inline bool StoredOverOwnBytes(const X86CpuBase& c, uint32_t di,
                                                 uint32_t elements, uint32_t n) {
    if (elements == 0 || c.addressSize32 != 0 || (c.EFLAGS & (Flag::kIF | Flag::kTF)) != 0) {
        return false;
    }
    // The batch's bytes as ES offsets from low on (modulo 10000h); a count is at most FFFFh.
    const uint32_t bytes = elements * n;
    const uint32_t low = c.IsFlagSet(Flag::kDF) ? di - (elements - 1) * n : di;
    // Without paging the physical address mask folds the aliases together (the 1 MB wrap).
    const uint32_t fold = c.pagingEnabled ? 0xFFFFFFFFu : c.physicalAddressMask;
    const uint32_t length = (c.EIP - c.instructionStart) & c.offsetMask;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t linear = c.CS.base + ((c.instructionStart + i) & c.offsetMask);
        const uint32_t offset = (linear - c.ES.base) & fold;
        if (offset <= 0xFFFFu && ((offset - low) & 0xFFFFu) < bytes) {
            return true;
        }
    }
    return false;
}

// The rest of the count in this pass, charged against the budget left, which the pass may take
// below 0; EIP goes back to the instruction only when a fault or an abort stopped it. The pass
// runs on an ample count of cycles left, whose excess the cycle count holds meanwhile: a device
// that the elements reach reads the processor's clock running on, not thrown back by the excess.
bool FinishRepetition(X86CpuBase& c, RepLoop loop16);

}  // namespace emu::x86strings
