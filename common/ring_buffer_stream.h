// SPDX-License-Identifier: GPL-2.0-or-later
// A growing first-in-first-out byte queue on a memory stream: the data queues of the device
// models. The stream interface (Size, Seek, Read, Write, ReadAt, WriteAt) works on the unread
// bytes; Push, Peek and Skip are the queue operations and ignore the stream position.
#pragma once

#include <cstdint>

#include "common/stream.h"

namespace common {

class RingBufferStream : public MemoryStream {
public:
    RingBufferStream() = default;
    ~RingBufferStream() override = default;

    // The unread count.
    int64_t Size() const override { return unread_; }
    // Makes the ring exactly size bytes long, all of them unread; the unread bytes come first.
    bool SetSize(int64_t size) override;
    bool Seek(int64_t position) override;
    // Reads at the position inside the unread bytes; nothing is consumed.
    uint64_t Read(void* buffer, uint64_t count) override;
    // Writes at the position inside the unread bytes, overwriting and then extending them.
    uint64_t Write(const void* buffer, uint64_t count) override;
    uint64_t ReadAt(void* buffer, int64_t position, uint64_t count) override;
    uint64_t WriteAt(const void* buffer, int64_t position, uint64_t count) override;

    bool Create(int64_t size, int64_t growthStep) override;
    bool Attach(void* data, int64_t size) override;
    void Close() override;
    // The unread bytes, made contiguous first when they wrap; null when that fails.
    uint8_t* Data() override;

    // Appends count bytes; count, or 0 when the ring had to grow and could not.
    uint64_t Push(const void* data, uint64_t count);
    // Copies up to count of the oldest bytes, removing them with consume; the count copied.
    uint64_t Peek(void* out, uint64_t count, bool consume);
    // Removes up to count of the oldest bytes, all of them for a negative count.
    uint64_t Skip(int64_t count);

    // Length of the ring (bytes allocated to queued data, read or not).
    int64_t RingLength() const { return MemoryStream::Size(); }
    int64_t ReadOffset() const { return readOffset_; }

private:
    // Moves the unread bytes to offset 0 and resizes the ring to length; the ring keeps its
    // length when the resize fails. Returns the resize result.
    bool Relayout(int64_t length);
    // Copies count bytes out of the ring from offset, wrapping at the ring length.
    void CopyOut(uint8_t* out, int64_t offset, uint64_t count) const;

    int64_t unread_ = 0;
    int64_t readOffset_ = 0;
};

}  // namespace common
