// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/port_map.h"

#include "common/state_block.h"

namespace emu {

namespace {

// Routes guest port reads and writes to the callbacks that devices install. An access finds its
// entry in a two-level table and offers it the whole width, then offers it to the default entry,
// and if both decline it repeats as two accesses of half the width, down to single bytes. The
// caller's retry byte travels through every step of a read, and a split read tests it between the
// halves. Init empties the table, so handlers have to be installed after it; Done and
// ClearHandlers empty it as well.
const common::NarrowString kStateName("_PORTS");
const common::NarrowString kVersionName("VER");
constexpr uint8_t kStateVersion = 0;

}  // namespace

PortMap::PortMap() {
    name.Assign("_PORT", -1);
}

PortMap::~PortMap() = default;

const PortMap::ReadEntry* PortMap::FindReadEntry(uint32_t port, uint32_t sizeMask) const {
    // Port 3F8h gives block 3, slot F8h. With masks of FFFFh, port 10000h gives index 0, so a
    // split access that runs past the top still finds an entry.
    const uint32_t index = port & commonMask_ & sizeMask;
    const ReadEntry* block = readBlocks_[(index >> 8) & 0xFF].get();
    // A block is allocated whole, so a non-null result may be an entry without a handler; callers
    // have to test for that.
    return block != nullptr ? &block[index & 0xFF] : nullptr;
}

const PortMap::WriteEntry* PortMap::FindWriteEntry(uint32_t port, uint32_t sizeMask) const {
    const uint32_t index = port & commonMask_ & sizeMask;
    const WriteEntry* block = writeBlocks_[(index >> 8) & 0xFF].get();
    return block != nullptr ? &block[index & 0xFF] : nullptr;
}

namespace {

// An entry with neither callback counts as declined, which lets an empty slot and an unset default
// entry take the same path. Only the extended callback is given retry.
template <typename Entry>
bool CallReader(const Entry& entry, uint32_t port, uint32_t size, void* value, uint8_t flag,
                uint8_t* retry) {
    if (entry.handler != nullptr) {
        return entry.handler(entry.context, port, size, value, flag);
    }
    if (entry.handlerEx != nullptr) {
        return entry.handlerEx(entry.context, port, size, value, flag, retry);
    }
    return false;
}

}  // namespace

bool PortMap::TryRead(uint32_t port, uint32_t size, uint32_t sizeMask, void* value, uint8_t flag,
                      uint8_t* retry) {
    const ReadEntry* entry = FindReadEntry(port, sizeMask);
    if (entry != nullptr && CallReader(*entry, port, size, value, flag, retry)) {
        return true;
    }
    return CallReader(defaultRead_, port, size, value, flag, retry);
}

bool PortMap::TryWrite(uint32_t port, uint32_t size, uint32_t sizeMask, const void* value) {
    const WriteEntry* entry = FindWriteEntry(port, sizeMask);
    // The entry's own handler may decline as well as be absent; both cases fall through to the
    // default.
    if (entry != nullptr && entry->handler != nullptr &&
        entry->handler(entry->context, port, size, value)) {
        return true;
    }
    return defaultWrite_.handler != nullptr &&
           defaultWrite_.handler(defaultWrite_.context, port, size, value);
}

uint8_t PortMap::ReadByte(uint32_t port, uint8_t flag, uint8_t* retry) {
    *retry = 0;
    uint8_t value = 0;
    if (TryRead(port, 1, byteMask_, &value, flag, retry)) {
        return value;
    }
    // Anything a declining handler left in value is discarded here. A word read that nobody takes
    // gets here twice and yields FFFFh.
    return openBus_;
}

uint16_t PortMap::ReadWord(uint32_t port, uint8_t flag, uint8_t* retry) {
    *retry = 0;
    uint16_t value = 0;
    if (TryRead(port, 2, wordMask_, &value, flag, retry)) {
        return value;
    }
    // A half that asks for the IN to be repeated ends the read: the processor drops the value,
    // and the high half is read when the instruction runs again.
    const uint8_t low = ReadByte(port, flag, retry);
    if (*retry != 0) {
        return low;
    }
    const uint8_t high = ReadByte(port + 1, flag, retry);
    // Bytes 34h at port and 12h at port + 1 give 1234h.
    return static_cast<uint16_t>(low | (high << 8));
}

uint32_t PortMap::ReadDword(uint32_t port, uint8_t flag, uint8_t* retry) {
    *retry = 0;
    uint32_t value = 0;
    if (TryRead(port, 4, dwordMask_, &value, flag, retry)) {
        return value;
    }
    // ReadWord clears retry again, so a request from a handler that then declined the dword is not
    // carried into the halves.
    const uint32_t low = ReadWord(port, flag, retry);
    if (*retry != 0) {
        return low;
    }
    const uint32_t high = ReadWord(port + 2, flag, retry);
    return low | (high << 16);
}

void PortMap::WriteByte(uint32_t port, uint8_t value) {
    TryWrite(port, 1, byteMask_, &value);
}

void PortMap::WriteWord(uint32_t port, uint16_t value) {
    uint16_t data = value;
    if (!TryWrite(port, 2, wordMask_, &data)) {
        // 1234h sends 34h to port, then 12h to port + 1. Each byte is looked up separately, so two
        // devices may each take one.
        WriteByte(port, static_cast<uint8_t>(value));
        WriteByte(port + 1, static_cast<uint8_t>(value >> 8));
    }
}

void PortMap::WriteDword(uint32_t port, uint32_t value) {
    uint32_t data = value;
    if (!TryWrite(port, 4, dwordMask_, &data)) {
        WriteWord(port, static_cast<uint16_t>(value));
        WriteWord(port + 2, static_cast<uint16_t>(value >> 16));
    }
}

template <typename Entry>
bool PortMap::StoreEntry(std::unique_ptr<Entry[]> (&blocks)[kBlockCount], uint32_t port,
                         bool hasHandler, const Entry& entry) {
    // The range test comes before the null-handler test, so a port out of range fails even without
    // a handler. It also keeps port >> 8 inside the 256 blocks.
    if (port >= kPortCount) {
        return false;
    }
    if (!hasHandler) {
        return true;
    }
    auto& block = blocks[port >> 8];
    if (!block) {
        // make_unique value-initializes the array, so the other 255 entries start with null
        // handlers.
        block = std::make_unique<Entry[]>(kBlockSize);
    }
    // The entry is replaced as a whole, context included; this is what drops a reader of the other
    // kind.
    block[port & 0xFF] = entry;
    return true;
}

bool PortMap::SetReadHandler(uint32_t port, void* context, PortReadHandler handler) {
    return StoreEntry(readBlocks_, port, handler != nullptr, ReadEntry{context, handler, nullptr});
}

bool PortMap::SetReadHandlerEx(uint32_t port, void* context, PortReadHandlerEx handler) {
    return StoreEntry(readBlocks_, port, handler != nullptr, ReadEntry{context, nullptr, handler});
}

bool PortMap::SetWriteHandler(uint32_t port, void* context, PortWriteHandler handler) {
    return StoreEntry(writeBlocks_, port, handler != nullptr, WriteEntry{context, handler});
}

bool PortMap::HasReadBlock(uint32_t port) const {
    // The mask wraps the port number, so 10000h asks about block 0 instead of failing.
    return readBlocks_[(port >> 8) & 0xFF] != nullptr;
}

bool PortMap::HasWriteBlock(uint32_t port) const {
    return writeBlocks_[(port >> 8) & 0xFF] != nullptr;
}

void PortMap::FreeBlocks() {
    openBus_ = kOpenBus;
    defaultRead_ = ReadEntry{};
    defaultWrite_ = WriteEntry{};
    for (auto& block : readBlocks_) {
        block.reset();
    }
    for (auto& block : writeBlocks_) {
        block.reset();
    }
}

void PortMap::ClearHandlers() {
    FreeBlocks();
}

bool PortMap::Init(int32_t* /*rate*/) {
    FreeBlocks();
    // FreeBlocks leaves the masks alone, so they are set back to the full 16-bit range here.
    commonMask_ = byteMask_ = wordMask_ = dwordMask_ = 0xFFFF;
    return true;
}

void PortMap::Done() {
    FreeBlocks();
}

bool PortMap::VisitState(common::StateVisitor& s) {
    return s.VersionBlock(kStateName, kStateVersion);
}

}  // namespace emu
