// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O permission bitmap of the task-state segment, consulted where the privilege rules do
// not allow a port access outright (CPL above IOPL in protected mode, every access in
// virtual-8086 mode). The word at offset 66h of a 32-bit TSS is the bitmap's offset; bit
// (port AND 7) of the byte at bitmap + port / 8 denies the port. A 286 TSS has no bitmap and
// allows every port.
//
// The TSS is read as the supervisor reads it: through TR's rights and bounds, then a linear
// (system) access, which neither checks the page's user bit nor the alignment, so CPL and the
// alignment-check flag never change (changing the CPL would drop the fast-access cache twice
// per access while paging is on).
//
// An access that wraps past port FFFFh checks every port from the first up to FFFFh.
#include "emu/cpu/x86_ops.h"

namespace emu {

namespace {

constexpr uint32_t kMapBaseOffset = 0x66;

// n bytes of the TSS at offset, with the checks of a data read through TR (#GP(0): TR not
// readable, or a byte outside its bounds).
template <typename T>
bool ReadTss(X86CpuBase& c, uint32_t offset, T* out) {
    const SegmentCache& tr = c.TR;
    const uint32_t o = offset & c.offsetMask;
    if ((tr.flags & SegmentFlag::kReadable) == 0 || o < tr.lowBound ||
        uint64_t{o} + (sizeof(T) - 1) > tr.highBound) {
        c.RaiseGp0();
        return false;
    }
    if constexpr (sizeof(T) == 1) {
        return c.ReadLinearByte(tr.base + o, out, true);
    } else {
        return c.ReadLinearWord(tr.base + o, out, true);
    }
}

}  // namespace

bool X86CpuBase::CheckIoPermission(uint16_t firstPort, uint16_t lastPort, bool* denied,
                                   uint32_t* range) {
    *denied = true;
    if ((TR.selector & 0xFFFC) == 0) {
        RaiseGp0();
        return false;
    }
    if ((TR.flags & SegmentFlag::kBig) == 0) {
        if (range != nullptr) {
            range[0] = range[1] = 0;
        }
        *denied = false;
        return true;
    }
    uint16_t mapBase = 0;
    if (!ReadTss(*this, kMapBaseOffset, &mapBase)) {
        return false;
    }
    // A range that wraps past FFFFh is checked up to FFFFh.
    const uint32_t last = lastPort < firstPort ? 0xFFFF : lastPort;
    if (range != nullptr) {
        range[0] = TR.base + kMapBaseOffset;
        range[1] = TR.base + ((mapBase + (last >> 3)) & offsetMask);
    }
    *denied = false;
    for (uint32_t port = firstPort; port <= last; ++port) {
        uint8_t bits = 0;
        if (!ReadTss(*this, mapBase + (port >> 3), &bits)) {
            return false;
        }
        if (((bits >> (port & 7)) & 1) != 0) {
            *denied = true;
        }
    }
    return true;
}

namespace x86 {

bool PortAllowedByBitmap(X86CpuBase& c, uint32_t port, uint32_t size) {
    bool denied = true;
    if (!c.CheckIoPermission(static_cast<uint16_t>(port), static_cast<uint16_t>(port + size - 1),
                             &denied, nullptr)) {
        return false;
    }
    if (denied) {
        c.RaiseGp0();
        return false;
    }
    return true;
}

}  // namespace x86

}  // namespace emu
