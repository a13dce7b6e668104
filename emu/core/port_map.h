// SPDX-License-Identifier: GPL-2.0-or-later
// The guest's I/O address space: 65536 ports, each with at most one read handler (plain or
// extended) and one write handler of a device. Ports live in blocks of 256 that are allocated when
// the first handler of the block is installed. A read that no handler supplies gives the open-bus
// value FFh per byte; a write that nobody takes is dropped.
#pragma once

#include <cstdint>
#include <memory>

#include "emu/core/emu_object.h"
#include "emu/core/param_set.h"

namespace emu {

// Handlers (PortReadHandler, PortReadHandlerEx, PortWriteHandler) are those of param_set.h: a
// read handler stores size bytes (1, 2 or 4), little-endian, at value and answers true, or
// declines with false; an extended one may also set *retry to make the processor drop the value
// and execute the IN instruction again. The port passed is the port as the caller gave it.

// The body of a byte-wide port handler: an access of another size is declined, so that the port
// map splits it into byte accesses; a byte read stores what read() gives, a byte write hands the
// byte to write(byte).
template <typename Read>
bool ReadByteWide(uint32_t size, void* value, Read&& read) {
    if (size != 1) {
        return false;
    }
    *static_cast<uint8_t*>(value) = static_cast<uint8_t>(read());
    return true;
}

template <typename Write>
bool WriteByteWide(uint32_t size, const void* value, Write&& write) {
    if (size != 1) {
        return false;
    }
    write(*static_cast<const uint8_t*>(value));
    return true;
}

// The accesses through which the processor and the BIOS reach the ports. The caller owns the
// retry byte: every read clears it first, an extended read handler may set it. A read split into
// halves stops at the half that sets it, so the request reaches the caller.
class PortInterface {
public:
    virtual uint8_t ReadByte(uint32_t port, uint8_t flag, uint8_t* retry) = 0;
    virtual uint16_t ReadWord(uint32_t port, uint8_t flag, uint8_t* retry) = 0;
    virtual uint32_t ReadDword(uint32_t port, uint8_t flag, uint8_t* retry) = 0;
    virtual void WriteByte(uint32_t port, uint8_t value) = 0;
    virtual void WriteWord(uint32_t port, uint16_t value) = 0;
    virtual void WriteDword(uint32_t port, uint32_t value) = 0;

protected:
    ~PortInterface() = default;
};

class PortMap : public PortInterface, public EmuObject {
public:
    static constexpr uint32_t kPortCount = 0x10000;
    static constexpr uint8_t kOpenBus = 0xFF;

    PortMap();
    ~PortMap() override;

    // A handler is offered the whole access first. When neither the port's handler nor the
    // default one takes it, a word read is two byte reads (port, port + 1, low byte first) and a
    // dword read two word reads (port, port + 2); writes split the same way. The split accesses
    // are virtual calls, and the port number is not wrapped: the high byte of a word at FFFFh
    // goes to the entry of port 0 with the port number 10000h.
    uint8_t ReadByte(uint32_t port, uint8_t flag, uint8_t* retry) override;
    uint16_t ReadWord(uint32_t port, uint8_t flag, uint8_t* retry) override;
    uint32_t ReadDword(uint32_t port, uint8_t flag, uint8_t* retry) override;
    void WriteByte(uint32_t port, uint8_t value) override;
    void WriteWord(uint32_t port, uint16_t value) override;
    void WriteDword(uint32_t port, uint32_t value) override;

    // False for a port of 65536 or more. A null handler changes nothing and answers true.
    // Installing a plain reader removes an extended one of the port and the reverse.
    bool SetReadHandler(uint32_t port, void* context, PortReadHandler handler);
    bool SetReadHandlerEx(uint32_t port, void* context, PortReadHandlerEx handler);
    bool SetWriteHandler(uint32_t port, void* context, PortWriteHandler handler);
    // Removes every handler and frees every block.
    void ClearHandlers();

    // Every start begins with an empty map.
    bool Init(int32_t* rate) override;
    void Done() override;
    // "_PORTS" with "VER" 0; handlers are not stored, the running machine installs them.
    bool VisitState(common::StateVisitor& s) override;

    // Whether the block of 256 ports that holds port has been allocated.
    bool HasReadBlock(uint32_t port) const;
    bool HasWriteBlock(uint32_t port) const;

protected:
    struct ReadEntry {
        void* context = nullptr;
        PortReadHandler handler = nullptr;
        PortReadHandlerEx handlerEx = nullptr;
    };
    struct WriteEntry {
        void* context = nullptr;
        PortWriteHandler handler = nullptr;
    };
    static constexpr int kBlockCount = 256;
    static constexpr int kBlockSize = 256;

    // Entry of port for an access of size bytes, or null when its block does not exist.
    const ReadEntry* FindReadEntry(uint32_t port, uint32_t sizeMask) const;
    const WriteEntry* FindWriteEntry(uint32_t port, uint32_t sizeMask) const;
    // Offers the read to the port's entry, then to the default entry; false when both declined.
    bool TryRead(uint32_t port, uint32_t size, uint32_t sizeMask, void* value, uint8_t flag,
                 uint8_t* retry);
    bool TryWrite(uint32_t port, uint32_t size, uint32_t sizeMask, const void* value);
    void FreeBlocks();
    // The handler setters: false for a port out of range; without a handler nothing changes;
    // else entry becomes the port's entry, its block allocated on first use.
    template <typename Entry>
    static bool StoreEntry(std::unique_ptr<Entry[]> (&blocks)[kBlockCount], uint32_t port,
                           bool hasHandler, const Entry& entry);

    uint8_t openBus_ = kOpenBus;
    // Serve every port whose own entry declines; nothing in this machine installs them.
    ReadEntry defaultRead_;
    WriteEntry defaultWrite_;
    std::unique_ptr<ReadEntry[]> readBlocks_[kBlockCount];
    std::unique_ptr<WriteEntry[]> writeBlocks_[kBlockCount];
    // Select the entry of an access: index = port & common mask & the mask of its size.
    uint32_t commonMask_ = 0xFFFF;
    uint32_t byteMask_ = 0xFFFF;
    uint32_t wordMask_ = 0xFFFF;
    uint32_t dwordMask_ = 0xFFFF;
};

}  // namespace emu
