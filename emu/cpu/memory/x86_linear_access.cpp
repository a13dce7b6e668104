// SPDX-License-Identifier: GPL-2.0-or-later
// Linear (system) accesses: the processor's descriptor tables, vector table and task-state
// segments, and most guest memory the emulated BIOS touches. No segment, privilege or alignment
// check; the linear walks check presence only, so a system write reaches a read-only or
// supervisor page.
#include <cstring>

#include "emu/cpu/memory/x86_memory_internal.h"

namespace emu {

namespace {

using x86mem::Access;
using x86mem::Route;

// Tries the cheap route first: translate the first byte's address and let DirectRead serve all n
// bytes from it. Only when that answers kSplit are the remaining addresses translated and the
// bytes read through MapRead. False means that the value in out must not be used.
bool LinearRead(X86CpuBase& c, uint32_t linear, uint32_t n, uint8_t* out, bool raise) {
    // One slot per byte, so n may not exceed 8. A dword at linear 1FFEh has two bytes in one 4 KB
    // page and two in the next, which paging can map to unrelated physical pages.
    uint32_t physical[8];
    if (!x86mem::Translate(c, Access::kLinearRead, linear, &physical[0], raise)) {
        return false;
    }
    const Route route = x86mem::DirectRead(c, physical[0], n, out, x86mem::kReadTest);
    if (route != Route::kSplit) {
        return route != Route::kAborted;
    }
    // A split result can come with a fault already pending; going on would translate and read more
    // for an instruction that has failed.
    if (c.instructionFault) {
        return false;
    }
    return x86mem::TranslateRest(c, Access::kLinearRead, linear, n, physical, true, raise) &&
           x86mem::MapRead(c, physical, n, out);
}

bool LinearWrite(X86CpuBase& c, uint32_t linear, uint32_t n, const uint8_t* value, bool raise) {
    uint32_t physical[8];
    if (!x86mem::Translate(c, Access::kLinearWrite, linear, &physical[0], raise)) {
        return false;
    }
    const Route route = x86mem::DirectWrite(c, physical[0], n, value);
    if (route != Route::kSplit) {
        return route != Route::kAborted;
    }
    if (c.instructionFault) {
        return false;
    }
    // The order matters: MapWrite runs only once TranslateRest has succeeded, so a missing later
    // page stops the write before MapWrite stores a byte.
    return x86mem::TranslateRest(c, Access::kLinearWrite, linear, n, physical, true, raise) &&
           x86mem::MapWrite(c, physical, n, value);
}

template <typename T>
bool ReadLinear(X86CpuBase& c, uint32_t linear, T* out, bool raise) {
    // The local buffer leaves the caller's *out untouched when the read fails.
    uint8_t bytes[sizeof(T)];
    if (!LinearRead(c, linear, sizeof(T), bytes, raise)) {
        return false;
    }
    std::memcpy(out, bytes, sizeof(T));
    return true;
}

template <typename T>
bool WriteLinear(X86CpuBase& c, uint32_t linear, T value, bool raise) {
    uint8_t bytes[sizeof(T)];
    // Copies in host byte order: on a little-endian host 1234h goes out as 34h, 12h, the guest's
    // order.
    std::memcpy(bytes, &value, sizeof(T));
    return LinearWrite(c, linear, sizeof(T), bytes, raise);
}

}  // namespace

bool X86CpuBase::ReadLinearByte(uint32_t linear, uint8_t* out, bool raise) {
    return ReadLinear(*this, linear, out, raise);
}
bool X86CpuBase::ReadLinearWord(uint32_t linear, uint16_t* out, bool raise) {
    return ReadLinear(*this, linear, out, raise);
}
bool X86CpuBase::ReadLinearDword(uint32_t linear, uint32_t* out, bool raise) {
    return ReadLinear(*this, linear, out, raise);
}
bool X86CpuBase::ReadLinearQword(uint32_t linear, uint64_t* out, bool raise) {
    return ReadLinear(*this, linear, out, raise);
}
bool X86CpuBase::WriteLinearByte(uint32_t linear, uint8_t value, bool raise) {
    return WriteLinear(*this, linear, value, raise);
}
bool X86CpuBase::WriteLinearWord(uint32_t linear, uint16_t value, bool raise) {
    return WriteLinear(*this, linear, value, raise);
}
bool X86CpuBase::WriteLinearDword(uint32_t linear, uint32_t value, bool raise) {
    return WriteLinear(*this, linear, value, raise);
}
// Eight bytes is the widest access the physical address array can hold.
bool X86CpuBase::WriteLinearQword(uint32_t linear, uint64_t value, bool raise) {
    return WriteLinear(*this, linear, value, raise);
}

}  // namespace emu
