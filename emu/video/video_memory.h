// SPDX-License-Identifier: GPL-2.0-or-later
// A device that owns a block of video memory and shows it to the guest through one memory
// window, "MEMORY", in the machine's memory map. The window handlers take single bytes only (the
// memory map splits wider accesses), form the offset as (address - WindowBase) & AddressMask and
// go through WriteVideoMemory and ReadVideoMemory, which an adapter overrides to model its own
// memory organisation. The device keeps AddressMask below MemorySize, so the offset never leaves
// the block; a saved state that says otherwise is refused.
#pragma once

#include <cstdint>

#include "emu/core/device.h"

namespace emu {

class VideoMemoryDevice : public Device {
public:
    VideoMemoryDevice();
    ~VideoMemoryDevice() override;

    // Establishes the block (the memory map's extra area when it has one, else an owned block of
    // MemorySize bytes plus a spare 1 KB, zeroed).
    bool Init(int32_t* rate) override;
    // Releases the block.
    void Done() override;
    // After a re-application of resources: WindowBase follows the applied window position.
    bool Notify(uint32_t flags) override;
    // The device blocks, then "_VIDP": the size, the mask and an owned block's bytes. A load
    // refuses a size other than the one Init set up and a mask that reaches past it.
    bool VisitState(common::StateVisitor& s) override;

    virtual bool WriteVideoMemory(uint8_t* memory, int32_t offset, uint8_t value);
    // flag is the memory map's peek flag (1 for the debugger's reads): an adapter whose reads
    // have side effects leaves them out then.
    virtual bool ReadVideoMemory(uint8_t* memory, int32_t offset, uint8_t* out, uint8_t flag);

    // Declares the window: sizeKb 1 KB pages at positionKb; a size of 0 or less removes it.
    // standalone is passed to the window parameter unchanged.
    bool SetMemoryWindow(int32_t positionKb, int32_t sizeKb, bool windowEnabled, bool standalone);
    // Before Init only: MemorySize = sizeKb KB, AddressMask = mask.
    bool SetMemorySize(int32_t sizeKb, uint32_t mask);

    // The window's default handlers; context is the device.
    static bool OnMemoryRead(void* context, uint32_t address, uint32_t size, void* value,
                             uint8_t peek);
    static bool OnMemoryWrite(void* context, uint32_t address, uint32_t size, const void* value);

    // The window parameter's variables: the resource binder writes the applied state back.
    bool WindowEnabled = false;
    uint64_t WindowPositionKb = 0;
    uint64_t WindowSizeKb = 0;
    uint64_t WindowBase = 0;
    int32_t MemorySize = 0;
    uint32_t AddressMask = 0xFFFFFFFFu;
    // Every write through WriteVideoMemory invalidates the renderer's frame.
    bool RedrawOnWrite = false;
    MemoryReadHandler WindowReadHandler = &OnMemoryRead;
    MemoryWriteHandler WindowWriteHandler = &OnMemoryWrite;
    // The block; null when there is none.
    uint8_t* Memory = nullptr;
    // The block was allocated by the device rather than borrowed from the memory map.
    bool OwnsMemory = false;
    // Bytes of an owned block: MemorySize + 1024.
    uint64_t AllocatedSize = 0;

protected:
    // Frees an owned block; Memory null afterwards.
    void ReleaseMemory();
    // A block of MemorySize bytes: the extra area when the memory map has one, else an owned
    // one. False when it cannot be had.
    bool EstablishMemory();
    // The window steps shared with the adapters' page windows.
    bool DeclareWindow(int32_t positionKb, int32_t sizeKb, bool windowEnabled, bool standalone);
};

}  // namespace emu
