// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/video_memory.h"

#include <cstring>

#include "common/state_block.h"
#include "common/system.h"
#include "emu/core/memory_map.h"
#include "emu/host/video_renderer.h"

namespace emu {

namespace {

// Provides a block of video memory and answers the guest's byte accesses to it through a memory
// window. SetMemorySize fixes size and mask while the device is stopped, and Init then borrows the
// memory map's extra area or allocates a block. The static handlers turn a guest address into a
// masked offset and pass it to ReadVideoMemory or WriteVideoMemory. OwnsMemory records where the
// block came from and decides whether it is freed and saved here.
constexpr uint8_t kStateVersion = 1;
const char* const kWindowName = "MEMORY";

}  // namespace

VideoMemoryDevice::VideoMemoryDevice() = default;

VideoMemoryDevice::~VideoMemoryDevice() {
    ReleaseMemory();
}

bool VideoMemoryDevice::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    // Init may run again with another size, so the block of an earlier run goes first.
    ReleaseMemory();
    return EstablishMemory();
}

void VideoMemoryDevice::Done() {
    ReleaseMemory();
    Device::Done();
}

bool VideoMemoryDevice::Notify(uint32_t flags) {
    const bool ok = Device::Notify(flags);
    if (ok && (flags & NotifyResources) != 0 && WindowEnabled) {
        // The handlers subtract this byte address; DeclareWindow sets only the position in KB. 640
        // KB becomes A0000h.
        WindowBase = WindowPositionKb << 10;
    }
    return ok;
}

// A borrowed block is only forgotten. The pointer ends up null, so the destructor can call this
// again after Done without freeing twice.
void VideoMemoryDevice::ReleaseMemory() {
    if (Memory != nullptr && OwnsMemory) {
        common::FreePages(Memory, AllocatedSize);
        AllocatedSize = 0;
    }
    Memory = nullptr;
}

bool VideoMemoryDevice::EstablishMemory() {
    // No memory is a valid configuration: Memory stays null and the handlers decline.
    if (MemorySize < 1) {
        return true;
    }
    if (memory != nullptr && memory->ExtraAreaSize() > 0) {
        // An extra area that is too small fails the call; there is no fallback to an allocation.
        if (static_cast<uint32_t>(MemorySize) > memory->ExtraAreaSize()) {
            return false;
        }
        Memory = memory->ExtraAreaBase();
        OwnsMemory = false;
        return true;
    }
    // The spare 1 KB lies beyond the addressable memory.
    const uint64_t size = static_cast<uint64_t>(MemorySize) + 1024;
    Memory = static_cast<uint8_t*>(common::AllocPages(size, false));
    if (Memory == nullptr) {
        return false;
    }
    // Includes the spare 1 KB, since ReleaseMemory must free the size that was allocated.
    AllocatedSize = size;
    OwnsMemory = true;
    std::memset(Memory, 0, static_cast<size_t>(MemorySize));
    return true;
}

// The offset is not checked here; the handlers have already masked it.
bool VideoMemoryDevice::WriteVideoMemory(uint8_t* block, int32_t offset, uint8_t value) {
    block[offset] = value;
    if (RedrawOnWrite && renderer != nullptr) {
        renderer->InvalidateLines();
    }
    return true;
}

bool VideoMemoryDevice::ReadVideoMemory(uint8_t* block, int32_t offset, uint8_t* out,
                                        uint8_t /*flag*/) {
    *out = block[offset];
    return true;
}

bool VideoMemoryDevice::OnMemoryRead(void* context, uint32_t address, uint32_t size, void* value,
                                     uint8_t peek) {
    // The context is taken as a Device pointer, so it is cast back to Device before the step down
    // to this class.
    auto* self = static_cast<VideoMemoryDevice*>(static_cast<Device*>(context));
    // A device without memory declines; the memory map then reads the open bus.
    if (size != 1 || self->Memory == nullptr) {
        return false;
    }
    // With the window at A0000h and a mask of FFFFh, address A1234h gives offset 1234h. A mask
    // smaller than the window makes the memory repeat within it.
    const uint32_t offset = (address - static_cast<uint32_t>(self->WindowBase)) & self->AddressMask;
    return self->ReadVideoMemory(self->Memory, static_cast<int32_t>(offset),
                                 static_cast<uint8_t*>(value), peek);
}

bool VideoMemoryDevice::OnMemoryWrite(void* context, uint32_t address, uint32_t size,
                                      const void* value) {
    auto* self = static_cast<VideoMemoryDevice*>(static_cast<Device*>(context));
    if (size != 1 || self->Memory == nullptr) {
        return false;
    }
    const uint32_t offset = (address - static_cast<uint32_t>(self->WindowBase)) & self->AddressMask;
    return self->WriteVideoMemory(self->Memory, static_cast<int32_t>(offset),
                                  *static_cast<const uint8_t*>(value));
}

bool VideoMemoryDevice::SetMemoryWindow(int32_t positionKb, int32_t sizeKb, bool windowEnabled,
                                        bool standalone) {
    return DeclareWindow(positionKb, sizeKb, windowEnabled, standalone);
}

bool VideoMemoryDevice::DeclareWindow(int32_t positionKb, int32_t sizeKb, bool windowEnabled,
                                      bool standalone) {
    // The old window is removed first, so a repeated call replaces it. A size of 0 or less just
    // withdraws the window and succeeds.
    if (!params->Remove(kWindowName)) {
        return false;
    }
    WindowEnabled = false;
    if (sizeKb <= 0) {
        return true;
    }
    WindowSizeKb = static_cast<uint64_t>(sizeKb);
    WindowPositionKb = static_cast<uint64_t>(static_cast<int64_t>(positionKb));
    WindowEnabled = windowEnabled;
    // The call gets pointers to the three fields, so they are filled in before it.
    return params->AddMemoryWindow(kWindowName, standalone, &WindowEnabled, &WindowPositionKb,
                                   &WindowSizeKb, WindowReadHandler, WindowWriteHandler);
}

bool VideoMemoryDevice::SetMemorySize(int32_t sizeKb, uint32_t mask) {
    // 1FFFFFh KB is the largest size whose byte count (7FFFFC00h) fits the signed MemorySize. A
    // running device refuses, as its block has the old size; the new one takes effect when memory
    // is next established.
    if (running || sizeKb < 0 || sizeKb > 0x1FFFFF) {
        return false;
    }
    MemorySize = sizeKb << 10;
    AddressMask = mask;
    return true;
}

bool VideoMemoryDevice::VisitState(common::StateVisitor& s) {
    if (!Device::VisitState(s)) {
        return false;
    }
    if (s.Saving() && OwnsMemory) {
        if (MemorySize > 0 && Memory == nullptr) {
            return false;
        }
        if (MemorySize <= 0 && (Memory != nullptr || MemorySize != 0)) {
            return false;
        }
    }
    // The size is the machine's configuration, set up by Init; the mask must keep every offset
    // inside it.
    const auto sizeMatches = [this](int32_t size) {
        if (size != MemorySize) {
            Log("[ERROR] %s: saved video memory of %ld bytes, this machine has %ld", name.CStr(),
                size, MemorySize);
            return false;
        }
        return true;
    };
    const auto maskFits = [this](int32_t mask) {
        // The handlers index the block with no check but the mask. For 128 KB (20000h bytes) a
        // mask of 1FFFFh passes and 3FFFFh is refused.
        if (MemorySize > 0 && static_cast<uint32_t>(mask) > static_cast<uint32_t>(MemorySize - 1)) {
            Log("[ERROR] %s: saved video address mask %.8lXh reaches past %ld bytes", name.CStr(),
                static_cast<uint32_t>(mask), MemorySize);
            return false;
        }
        return true;
    };
    const common::NarrowString blockName("_VIDP");
    // The record is read into a copy, so a size that does not match never reaches MemorySize.
    int32_t size = MemorySize;
    if (!s.Open(blockName) || !s.Expect(kStateVersion, "VER") || !s(size, "MSZ", sizeMatches) ||
        !s.As<int32_t>(AddressMask, "MSK", maskFits)) {
        return false;
    }
    // This must precede the blob: it supplies the block to load into and sets OwnsMemory, which
    // the next condition tests.
    if (s.Loading() && size > 0 && Memory == nullptr && !EstablishMemory()) {
        return false;
    }
    // A borrowed block is the memory map's extra area, which the map saves itself.
    if (OwnsMemory && MemorySize > 0 && !s.Blob(Memory, static_cast<uint64_t>(MemorySize), "MEM")) {
        return false;
    }
    return s.Close(blockName);
}

}  // namespace emu
