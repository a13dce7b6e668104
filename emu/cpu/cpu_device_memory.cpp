// SPDX-License-Identifier: GPL-2.0-or-later
// Guest physical memory for the processor, past segmentation and paging: the page walk reads its
// directory and table entries here. Every byte address is masked with the A20 mask by itself, so
// an access that crosses the top of the masked space wraps byte by byte.
#include <cstring>

#include "emu/core/memory_map.h"
#include "emu/cpu/cpu_device.h"

namespace emu {

namespace {

// Page descriptor bits that decide the fast path: plain RAM or the page's own handler.
constexpr uint32_t kReadKindMask =
    PageFlag::kReadable | PageFlag::kReadHandler | PageFlag::kReadRemapped;
// The kinds are compared for equality under the mask, so a page that also carries kReadRemapped
// matches neither constant and takes the memory map path.
constexpr uint32_t kReadRam = PageFlag::kReadable;
constexpr uint32_t kReadDevice = PageFlag::kReadable | PageFlag::kReadHandler;
// kMarked belongs to the mask but to neither write kind, so a write to a marked page goes through
// the memory map instead of straight into RAM.
constexpr uint32_t kWriteKindMask =
    PageFlag::kWritable | PageFlag::kWriteHandler | PageFlag::kWriteRemapped | PageFlag::kMarked;
constexpr uint32_t kWriteRam = PageFlag::kWritable;
constexpr uint32_t kWriteDevice = PageFlag::kWritable | PageFlag::kWriteHandler;

// A counted read's outcome: the position moves past the value only when the read succeeded.
bool CountRead(bool read, uint32_t size, uint32_t* position) {
    if (read) {
        *position += size;
    }
    return read;
}

}  // namespace

// False means no memory map or a set instructionFault. In the fault case *out has already been
// overwritten, so callers must go by the answer and not by the value.
bool CpuDevice::MapReadByte(uint32_t address, uint8_t peek, uint8_t* out) {
    if (memory == nullptr) {
        return false;
    }
    *out = memory->ReadByte(address & physicalAddressMask, peek);
    return !instructionFault;
}

// Assembles the value low byte first in a local, so *out keeps its old content when a byte faults.
// Bytes 78 56 34 12 give 12345678h. With a mask of FFFFFh, a word at FFFFFh takes its high byte
// from address 0.
template <typename T>
bool CpuDevice::MapRead(uint32_t address, uint8_t peek, T* out) {
    T value = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i) {
        uint8_t byte = 0;
        if (!MapReadByte(address + i, peek, &byte)) {
            return false;
        }
        // The byte is widened to T before the shift; a qword's last byte moves up by 56 bits,
        // which an int could not hold.
        value |= static_cast<T>(T{byte} << (8 * i));
    }
    *out = value;
    return true;
}

// Stores low byte first and stops at the first fault. Bytes stored before the fault stay in
// memory, so a false answer does not mean that nothing was written.
template <typename T>
bool CpuDevice::MapWrite(uint32_t address, T value) {
    if (memory == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < sizeof(T); ++i) {
        memory->WriteByte((address + i) & physicalAddressMask,
                          static_cast<uint8_t>(value >> (8 * i)));
        if (instructionFault) {
            return false;
        }
    }
    return true;
}

// The whole access below the RAM bound of its width and inside one 1 KB page: that page's
// descriptor.
inline const PageDescriptor* CpuDevice::SinglePage(uint32_t physical, uint32_t width) const {
    // The size test comes first because memorySize - width is unsigned and would wrap for a RAM
    // smaller than the access. With 100000h bytes of RAM, a dword may start at FFFFCh at the
    // latest.
    const bool inRam = memorySize >= width && physical <= memorySize - width;
    // In a 1024-byte page a dword may start at offset 1020 at most; a single byte passes at every
    // offset.
    const bool onePage =
        (physical & MemoryInterface::kPageOffsetMask) <= MemoryInterface::kPageSize - width;
    // Null is no error here: it sends the caller to the byte-by-byte path, which handles page
    // crossings and addresses beyond RAM.
    if (pageTable == nullptr || !inRam || !onePage) {
        return nullptr;
    }
    return &pageTable[physical >> MemoryInterface::kPageShift];
}

// Tries plain RAM, then the page's handler, then MapRead. Masking the start once is enough on the
// first two paths, since SinglePage admits no access that leaves its page.
template <typename T>
bool CpuDevice::FastRead(uint32_t address, T* out, uint8_t peek) {
    constexpr uint32_t width = sizeof(T);
    const uint32_t physical = address & physicalAddressMask;
    if (const PageDescriptor* page = SinglePage(physical, width)) {
        const uint32_t kind = page->flags & kReadKindMask;
        if (kind == kReadRam) {
            std::memcpy(out,
                        static_cast<const uint8_t*>(page->read.context) +
                            (physical & MemoryInterface::kPageOffsetMask),
                        width);
            // A plain copy cannot raise a fault, so this path does not look at instructionFault.
            return true;
        }
        // The handler gets the whole access in one call, not one call per byte. When it answers
        // false, the value comes from host RAM at the physical address instead.
        if (kind == kReadDevice) {
            T value = 0;
            if (!page->read.handler(page->read.context, physical, width, &value, peek)) {
                std::memcpy(&value, hostMemory + physical, width);
            }
            // Tested before the store, so a faulting handler leaves *out as it was.
            if (instructionFault) {
                return false;
            }
            *out = value;
            return true;
        }
    }
    return MapRead(address, peek, out);
}

// Mirrors FastRead: RAM copy, page handler, then MapWrite for all other pages and for accesses
// SinglePage turns down.
template <typename T>
bool CpuDevice::FastWrite(uint32_t address, T value) {
    constexpr uint32_t width = sizeof(T);
    const uint32_t physical = address & physicalAddressMask;
    if (const PageDescriptor* page = SinglePage(physical, width)) {
        const uint32_t kind = page->flags & kWriteKindMask;
        if (kind == kWriteRam) {
            std::memcpy(static_cast<uint8_t*>(page->write.context) +
                            (physical & MemoryInterface::kPageOffsetMask),
                        &value, width);
            return true;
        }
        // A handler answering false leaves the store to this code, which puts the value into host
        // RAM.
        if (kind == kWriteDevice) {
            if (!page->write.handler(page->write.context, physical, width, &value)) {
                std::memcpy(hostMemory + physical, &value, width);
            }
            return !instructionFault;
        }
    }
    return MapWrite(address, value);
}

// The plain reads skip the page descriptors and go through the memory map for each byte, with peek
// 0; the type of out sets the width.
bool CpuDevice::ReadByte(uint32_t address, uint8_t* out) {
    return MapRead(address, 0, out);
}
bool CpuDevice::ReadWord(uint32_t address, uint16_t* out) {
    return MapRead(address, 0, out);
}
bool CpuDevice::ReadDword(uint32_t address, uint32_t* out) {
    return MapRead(address, 0, out);
}
bool CpuDevice::ReadQword(uint32_t address, uint64_t* out) {
    return MapRead(address, 0, out);
}
// The flagged reads differ from the plain ones only in handing peek 1 to the memory map.
bool CpuDevice::ReadDwordFlagged(uint32_t address, uint32_t* out) {
    return MapRead(address, 1, out);
}
bool CpuDevice::ReadQwordFlagged(uint32_t address, uint64_t* out) {
    return MapRead(address, 1, out);
}

// The counted reads advance *position by the width of the value, 1, 2, 4 or 8, and leave it alone
// on failure.
bool CpuDevice::ReadByteCounted(uint32_t address, uint8_t* out, uint32_t* position) {
    return CountRead(MapRead(address, 0, out), sizeof *out, position);
}
bool CpuDevice::ReadWordCounted(uint32_t address, uint16_t* out, uint32_t* position) {
    return CountRead(MapRead(address, 0, out), sizeof *out, position);
}
bool CpuDevice::ReadDwordCounted(uint32_t address, uint32_t* out, uint32_t* position) {
    return CountRead(MapRead(address, 0, out), sizeof *out, position);
}
bool CpuDevice::ReadQwordCounted(uint32_t address, uint64_t* out, uint32_t* position) {
    return CountRead(MapRead(address, 0, out), sizeof *out, position);
}

bool CpuDevice::WriteByte(uint32_t address, uint8_t value) {
    return MapWrite(address, value);
}
bool CpuDevice::WriteWord(uint32_t address, uint16_t value) {
    return MapWrite(address, value);
}
bool CpuDevice::WriteDword(uint32_t address, uint32_t value) {
    return MapWrite(address, value);
}
bool CpuDevice::WriteQword(uint32_t address, uint64_t value) {
    return MapWrite(address, value);
}

// The fast variants answer like the plain ones but may bypass the memory map; the caller chooses
// peek, which reaches a page handler or the map and is ignored for plain RAM.
bool CpuDevice::FastReadByte(uint32_t address, uint8_t* out, uint8_t peek) {
    return FastRead(address, out, peek);
}
bool CpuDevice::FastReadWord(uint32_t address, uint16_t* out, uint8_t peek) {
    return FastRead(address, out, peek);
}
bool CpuDevice::FastReadDword(uint32_t address, uint32_t* out, uint8_t peek) {
    return FastRead(address, out, peek);
}
bool CpuDevice::FastReadQword(uint32_t address, uint64_t* out, uint8_t peek) {
    return FastRead(address, out, peek);
}
bool CpuDevice::FastWriteByte(uint32_t address, uint8_t value) {
    return FastWrite(address, value);
}
bool CpuDevice::FastWriteWord(uint32_t address, uint16_t value) {
    return FastWrite(address, value);
}
bool CpuDevice::FastWriteDword(uint32_t address, uint32_t value) {
    return FastWrite(address, value);
}
bool CpuDevice::FastWriteQword(uint32_t address, uint64_t value) {
    return FastWrite(address, value);
}

}  // namespace emu
