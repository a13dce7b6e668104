// SPDX-License-Identifier: GPL-2.0-or-later
// The REP loops of the port strings: INS (port DX to ES:DI) and OUTS (the data segment's element
// at SI to port DX), beside the other REP loops of x86_strings.cpp and with their batch rules
// (x86_string_batches.h).
//
// A call moves one batch. Where the privilege rules do not allow the port outright, the TSS's
// permission bitmap is consulted once before anything moves. An ascending batch that lies on one
// 1 KB linear page inside its segment then takes the single-page path: the segment, alignment and
// page checks of its first element stand for all, the batch is paid before the first element, and
// each element goes straight to its physical address. Any other batch (descending, crossing a
// page, leaving the segment, or an INS whose page may hold the bitmap itself) goes element by
// element through the data accessors, the bitmap checked again before each. An element of INS
// reads the port before its destination is checked: when the write faults, the value read is
// dropped and the port is read again on resumption.
//
// A batch that stops early (a fault, or a device that abandons the instruction) gives back the
// count, the cycles and the index of every element not completed, the failed one included.
#include <cstring>

#include "emu/cpu/memory/x86_memory_internal.h"
#include "emu/cpu/x86_ops.h"
#include "emu/cpu/x86_port_access.h"
#include "emu/cpu/x86_string_batches.h"

namespace emu {

namespace {

using x86mem::Access;
using x86mem::Route;
using x86strings::Family;

constexpr uint32_t kPageSize = 0x400;

template <typename T>
T ReadPort(X86CpuBase& c, uint16_t port) {
    if (c.ports == nullptr) {
        return static_cast<T>(~T{0});  // no port map: the open bus
    }
    uint8_t retry = 0;
    const T value = x86::ReadPortOf<T>(*c.ports, port, &retry);
    // A device that asks for the read to be retried delivers 0.
    return retry != 0 ? T{0} : value;
}

template <typename T>
void WritePort(X86CpuBase& c, uint16_t port, T value) {
    if (c.ports != nullptr) {
        x86::WritePortOf<T>(*c.ports, port, value);
    }
}

// The bitmap for the element's ports; range receives the bitmap's linear span when not null.
template <typename T>
bool PortPermitted(X86CpuBase& c, uint16_t port, uint32_t* range) {
    bool denied = true;
    if (!c.CheckIoPermission(port, static_cast<uint16_t>(port + sizeof(T) - 1), &denied, range)) {
        return false;
    }
    if (denied) {
        c.RaiseGp0();
        return false;
    }
    return true;
}

// The checks of the single-page path's first element, in order: rights, the low bound,
// alignment, the translation. False with the fault raised.
template <bool kInput, uint32_t n>
bool CheckPage(X86CpuBase& c, SegmentCache* s, uint32_t offset, uint32_t* physical) {
    const uint32_t rights = kInput ? SegmentFlag::kWritable : SegmentFlag::kReadable;
    if ((s->flags & rights) == 0) {
        c.RaiseGp0();
        return false;
    }
    if (offset < s->lowBound) {
        x86mem::RaiseBoundsFault(c, s);
        return false;
    }
    if (n > 1 && c.alignmentCheckActive && (offset & (n - 1)) != 0) {
        c.RaiseAc();
        return false;
    }
    return x86mem::Translate(c, kInput ? Access::kWrite : Access::kRead, s->base + offset,
                             physical);
}

// n bytes at consecutive physical addresses on one page: false when a device abandoned the
// instruction.
template <uint32_t n>
bool PhysicalWrite(X86CpuBase& c, uint32_t p, const uint8_t* bytes) {
    const Route route = x86mem::DirectWrite(c, p, n, bytes);
    if (route != Route::kSplit) {
        return route != Route::kAborted;
    }
    uint32_t physical[n];
    for (uint32_t i = 0; i < n; ++i) {
        physical[i] = p + i;
    }
    return x86mem::MapWrite(c, physical, n, bytes);
}
template <uint32_t n>
bool PhysicalRead(X86CpuBase& c, uint32_t p, uint8_t* bytes) {
    const Route route = x86mem::DirectRead(c, p, n, bytes, x86mem::kReadTest);
    if (route != Route::kSplit) {
        return route != Route::kAborted;
    }
    uint32_t physical[n];
    for (uint32_t i = 0; i < n; ++i) {
        physical[i] = p + i;
    }
    return x86mem::MapRead(c, physical, n, bytes);
}

// One batch of REP INS (kInput) or REP OUTS with elements of T; a32: ECX and EDI or ESI whole.
template <bool kInput, typename T, bool a32>
[[gnu::noinline]] bool RepPortLoop(X86CpuBase& c) {
    constexpr uint32_t n = sizeof(T);
    constexpr uint32_t mask = a32 ? 0xFFFFFFFFu : 0xFFFFu;
    constexpr Family kFamily = kInput ? Family::kIns : Family::kOuts;
    const uint32_t count = c.ECX & mask;
    if (count == 0) {
        return true;
    }
    const uint16_t port = c.DX();
    const bool gated = x86::NeedsIoBitmap(c);
    uint32_t range[2] = {0, 0};
    if (gated && !PortPermitted<T>(c, port, kInput ? range : nullptr)) {
        return false;
    }
    const int32_t cost = x86strings::ElementCost<kFamily, n>(c);
    const uint32_t batch = x86strings::Grant<kFamily>(c, count, cost);
    SegmentCache* s = kInput ? &c.ES : c.dataSegmentInEffect;
    uint32_t& indexRegister = kInput ? c.EDI : c.ESI;
    const uint32_t offset = indexRegister & mask & c.offsetMask;
    const uint64_t bytes = uint64_t{batch} * n;
    const uint32_t linear = s->base + offset;
    bool singlePage = !c.IsFlagSet(Flag::kDF) && (linear % kPageSize) + bytes <= kPageSize &&
                      offset + bytes - 1 <= s->highBound && offset + bytes - 1 <= mask;
    if (kInput && gated && singlePage) {
        // The page may hold the bitmap or its base word: each element is checked again.
        singlePage = !(linear <= range[1] && linear + (kPageSize - 1) >= range[0]);
    }
    uint32_t physical = 0;
    if (singlePage && !CheckPage<kInput, n>(c, s, offset, &physical)) {
        return false;
    }
    x86strings::SetAddressBits<a32>(c.ECX, count - batch);
    c.sliceRemaining -= static_cast<int32_t>(batch * static_cast<uint32_t>(cost));
    if (singlePage) {
        x86strings::SetAddressBits<a32>(indexRegister, offset + static_cast<uint32_t>(bytes));
    }
    const uint32_t step = c.IsFlagSet(Flag::kDF) ? 0u - n : n;
    uint32_t done = 0;
    for (; done < batch; ++done) {
        uint8_t element[n];
        bool ok = true;
        if (singlePage) {
            if constexpr (kInput) {
                const T value = ReadPort<T>(c, port);
                std::memcpy(element, &value, n);
                ok = !c.instructionFault && PhysicalWrite<n>(c, physical + done * n, element);
            } else {
                ok = PhysicalRead<n>(c, physical + done * n, element);
                if (ok) {
                    T value = 0;
                    std::memcpy(&value, element, n);
                    WritePort<T>(c, port, value);
                    ok = !c.instructionFault;
                }
            }
        } else {
            const uint32_t at = indexRegister & mask;
            if constexpr (kInput) {
                ok = !gated || PortPermitted<T>(c, port, nullptr);
                if (ok) {
                    const T value = ReadPort<T>(c, port);
                    ok = !c.instructionFault && x86::Write<T>(c, s, at, value);
                }
            } else {
                T value = 0;
                ok = x86::Read<T>(c, s, at, &value) && (!gated || PortPermitted<T>(c, port, nullptr));
                if (ok) {
                    WritePort<T>(c, port, value);
                    ok = !c.instructionFault;
                }
            }
            if (ok) {
                x86strings::SetAddressBits<a32>(indexRegister, at + step);
            }
        }
        if (!ok) {
            break;
        }
    }
    if (done == batch) {
        return true;
    }
    // Undo what the batch paid for but did not complete.
    const uint32_t undone = batch - done;
    x86strings::SetAddressBits<a32>(c.ECX, (c.ECX & mask) + undone);
    c.sliceRemaining += static_cast<int32_t>(undone * static_cast<uint32_t>(cost));
    if (singlePage) {
        x86strings::SetAddressBits<a32>(indexRegister, (indexRegister & mask) - undone * n);
    }
    return false;
}

}  // namespace

bool X86CpuBase::RepInsByte16() {
    return RepPortLoop<true, uint8_t, false>(*this);
}
bool X86CpuBase::RepInsWord16() {
    return RepPortLoop<true, uint16_t, false>(*this);
}
bool X86CpuBase::RepInsDword16() {
    return RepPortLoop<true, uint32_t, false>(*this);
}
bool X86CpuBase::RepInsByte32() {
    return RepPortLoop<true, uint8_t, true>(*this);
}
bool X86CpuBase::RepInsWord32() {
    return RepPortLoop<true, uint16_t, true>(*this);
}
bool X86CpuBase::RepInsDword32() {
    return RepPortLoop<true, uint32_t, true>(*this);
}
bool X86CpuBase::RepOutsByte16() {
    return RepPortLoop<false, uint8_t, false>(*this);
}
bool X86CpuBase::RepOutsWord16() {
    return RepPortLoop<false, uint16_t, false>(*this);
}
bool X86CpuBase::RepOutsDword16() {
    return RepPortLoop<false, uint32_t, false>(*this);
}
bool X86CpuBase::RepOutsByte32() {
    return RepPortLoop<false, uint8_t, true>(*this);
}
bool X86CpuBase::RepOutsWord32() {
    return RepPortLoop<false, uint16_t, true>(*this);
}
bool X86CpuBase::RepOutsDword32() {
    return RepPortLoop<false, uint32_t, true>(*this);
}

}  // namespace emu
