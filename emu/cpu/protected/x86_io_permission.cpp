// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O permission bitmap of the task-state segment, consulted where the privilege rules do
// not allow a port access outright (CPL above IOPL in protected mode, every access in
// virtual-8086 mode). The word at offset 66h of a 32-bit TSS is the bitmap's offset; bit
// (port AND 7) of the byte at bitmap + port / 8 denies the port. A 286 TSS has no bitmap, so
// every port is denied there, as on the 286 itself and on a 386 running a 286 task. The range
// test (TestIoBitmapRange) scans the same bitmap for a range of ports, optionally without
// raising anything.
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

// The bitmap scan shared by the permission check and the range test: ports first to last
// inclusive (none when first > last).
bool ScanBitmap(X86CpuBase& c, uint32_t first, uint32_t last, bool* denied, uint32_t* range) {
    *denied = true;
    if ((c.TR.selector & 0xFFFC) == 0) {
        c.RaiseGp0();
        return false;
    }
    if ((c.TR.flags & SegmentFlag::kBig) == 0) {
        // No bitmap: nothing above IOPL may reach a port.
        if (range != nullptr) {
            range[0] = range[1] = 0;
        }
        return true;
    }
    uint16_t mapBase = 0;
    if (!ReadTss(c, kMapBaseOffset, &mapBase)) {
        return false;
    }
    if (range != nullptr) {
        range[0] = c.TR.base + kMapBaseOffset;
        range[1] = c.TR.base + ((mapBase + (last >> 3)) & c.offsetMask);
    }
    *denied = false;
    for (uint32_t port = first; port <= last; ++port) {
        uint8_t bits = 0;
        if (!ReadTss(c, mapBase + (port >> 3), &bits)) {
            return false;
        }
        if (((bits >> (port & 7)) & 1) != 0) {
            *denied = true;
        }
    }
    return true;
}

}  // namespace

bool X86CpuBase::CheckIoPermission(uint16_t firstPort, uint16_t lastPort, bool* denied,
                                   uint32_t* range) {
    // A range that wraps past FFFFh is checked up to FFFFh.
    const uint32_t last = lastPort < firstPort ? 0xFFFF : lastPort;
    return ScanBitmap(*this, firstPort, last, denied, range);
}

bool X86CpuBase::TestIoBitmapRange(uint16_t first, uint16_t last, bool* denied, bool raiseFaults,
                                   uint32_t* addresses) {
    SuspendExceptions(raiseFaults);
    const bool done = ScanBitmap(*this, first, last, denied, addresses);
    ResumeExceptions(raiseFaults);
    return done;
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
