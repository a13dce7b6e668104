// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/ring_buffer_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace common {

namespace {

// Counts above this can never be queued; refusing them early keeps the length arithmetic exact.
constexpr uint64_t kMaxCount = uint64_t{std::numeric_limits<int64_t>::max()} / 4;

// The length a ring grows to when it must hold needed bytes: a quarter more and 1 KB of slack.
inline int64_t GrownLength(int64_t needed, int64_t length) {
    // The quarter comes from the current length, not from needed, so a large ring gains more room
    // at a time and moves its bytes less often. With needed 5000 and length 4096 the result is
    // 5000 + 1024 + 1024 = 7048.
    return needed + length / 4 + 1024;
}

}  // namespace

bool RingBufferStream::Create(int64_t size, int64_t growthStep) {
    if (!MemoryStream::Create(size, growthStep)) {
        return false;
    }
    unread_ = 0;
    readOffset_ = 0;
    return true;
}

// Bytes already in data do not count as unread: the queue starts empty and the first push writes
// over them from offset 0.
bool RingBufferStream::Attach(void* data, int64_t size) {
    if (!MemoryStream::Attach(data, size)) {
        return false;
    }
    unread_ = 0;
    readOffset_ = 0;
    return true;
}

void RingBufferStream::Close() {
    unread_ = 0;
    readOffset_ = 0;
    MemoryStream::Close();
}

void RingBufferStream::CopyOut(uint8_t* out, int64_t offset, uint64_t count) const {
    // This return also keeps a ring of length 0 away from the modulo below.
    if (count == 0) {
        return;
    }
    const int64_t length = RingLength();
    offset %= length;
    // One wrap is enough because callers pass no more than the unread count. With length 16,
    // offset 20 and count 14 the copy starts at 4, takes 12 bytes to the end and the last 2 from
    // the start.
    const uint64_t first = std::min(count, static_cast<uint64_t>(length - offset));
    std::memcpy(out, Block() + offset, first);
    if (count > first) {
        std::memcpy(out + first, Block(), count - first);
    }
}

bool RingBufferStream::Relayout(int64_t length) {
    if (unread_ == 0) {
        readOffset_ = 0;
        const bool resized = MemoryStream::SetSize(length);
        SetPosition(0);
        return resized;
    }
    bool resized;
    if (readOffset_ == 0) {
        resized = MemoryStream::SetSize(length);
    } else {
        // The bytes are gathered before the resize, which may move the block. They go back even
        // when it fails, since readOffset_ becomes 0 either way. length must not be below unread_,
        // because the copy back has no bound of its own.
        std::vector<uint8_t> gathered(static_cast<size_t>(unread_));
        CopyOut(gathered.data(), readOffset_, static_cast<uint64_t>(unread_));
        resized = MemoryStream::SetSize(length);
        std::memcpy(Block(), gathered.data(), gathered.size());
        readOffset_ = 0;
    }
    SetPosition(std::min(Position(), unread_));
    return resized;
}

uint64_t RingBufferStream::Push(const void* data, uint64_t count) {
    if (count == 0) {
        return 0;
    }
    if (count > kMaxCount) {
        return 0;
    }
    int64_t length = RingLength();
    const int64_t needed = unread_ + static_cast<int64_t>(count);
    if (needed > length) {
        if (!Relayout(GrownLength(needed, length))) {
            return 0;
        }
        length = RingLength();
    }
    // length is above 0 here, as an empty ring has just grown. With length 16, readOffset_ 12 and
    // 2 unread bytes, a push of 5 puts 2 bytes at offset 14 and 3 at offset 0.
    const int64_t offset = (readOffset_ + unread_) % length;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint64_t first = std::min(count, static_cast<uint64_t>(length - offset));
    std::memcpy(Block() + offset, bytes, first);
    if (count > first) {
        std::memcpy(Block(), bytes + first, count - first);
    }
    unread_ = needed;
    return count;
}

uint64_t RingBufferStream::Peek(void* out, uint64_t count, bool consume) {
    const uint64_t n = std::min(count, static_cast<uint64_t>(unread_));
    const int64_t length = RingLength();
    int64_t start = readOffset_;
    // Skip can leave readOffset_ equal to the length, which stands for offset 0.
    if (length > 0 && start >= length) {
        start %= length;
    }
    CopyOut(static_cast<uint8_t*>(out), start, n);
    if (consume) {
        unread_ -= static_cast<int64_t>(n);
        int64_t next = start + static_cast<int64_t>(n);
        if (next >= length) {
            next -= length;
        }
        readOffset_ = next;
        SetPosition(std::min(Position(), unread_));
    }
    return n;
}

uint64_t RingBufferStream::Skip(int64_t count) {
    const int64_t n = count < 0 ? unread_ : std::min(count, unread_);
    const int64_t length = RingLength();
    readOffset_ += n;
    if (readOffset_ > length) {
        readOffset_ -= length;
    }
    unread_ -= n;
    // An emptied queue goes back to offset 0, so the next pushes have the whole ring before they
    // wrap.
    if (unread_ == 0) {
        readOffset_ = 0;
    }
    return static_cast<uint64_t>(n);
}

bool RingBufferStream::SetSize(int64_t size) {
    // The base resize knows nothing of the wrap, so the unread bytes must start at offset 0 first;
    // otherwise a new length would tear a wrapped queue apart.
    Relayout(RingLength());
    const int64_t length = RingLength();
    if (size == length) {
        unread_ = length;
        return true;
    }
    if (!MemoryStream::SetSize(size)) {
        unread_ = length;
        return false;
    }
    unread_ = size;
    SetPosition(std::min(Position(), size));
    return true;
}

uint8_t* RingBufferStream::Data() {
    const int64_t length = RingLength();
    // With length 16, offset 12 and 6 unread bytes the end would be 18, so the bytes are moved to
    // offset 0. A pointer from an earlier call then no longer marks the oldest byte.
    if (readOffset_ + unread_ <= length) {
        return Block() + readOffset_;
    }
    return Relayout(length) ? Block() : nullptr;
}

bool RingBufferStream::Seek(int64_t position) {
    if (position < 0 || position > unread_) {
        return false;
    }
    SetPosition(position);
    return true;
}

uint64_t RingBufferStream::Read(void* buffer, uint64_t count) {
    const int64_t position = Position();
    if (position >= unread_) {
        return 0;
    }
    const uint64_t n = std::min(count, static_cast<uint64_t>(unread_ - position));
    CopyOut(static_cast<uint8_t*>(buffer), readOffset_ + position, n);
    SetPosition(position + static_cast<int64_t>(n));
    return n;
}

uint64_t RingBufferStream::ReadAt(void* buffer, int64_t position, uint64_t count) {
    if (position < 0) {
        return 0;
    }
    // The position stays where the read ends, so a later Read continues from there.
    SetPosition(std::min(position, unread_));
    return Read(buffer, count);
}

uint64_t RingBufferStream::WriteAt(const void* buffer, int64_t position, uint64_t count) {
    return SeekForTransfer(position, unread_) ? Write(buffer, count) : 0;
}

uint64_t RingBufferStream::Write(const void* buffer, uint64_t count) {
    const int64_t length = RingLength();
    const int64_t position = Position();
    // Room before the physical end of the ring, negative when the position lies in the wrapped
    // part. With length 16, offset 10 and position 4 it is 2: a write of 5 ends at 9 and only
    // needs the bytes moved to offset 0, while a write of 14 ends at 18 and grows the ring.
    const int64_t room = length - readOffset_ - position;
    if (room >= 0 && count <= static_cast<uint64_t>(room)) {
        if (count != 0) {
            std::memcpy(Block() + readOffset_ + position, buffer, count);
        }
        SetPosition(position + static_cast<int64_t>(count));
        unread_ = std::max(unread_, Position());
        return count;
    }
    if (count <= kMaxCount && position + static_cast<int64_t>(count) > length) {
        Relayout(GrownLength(position + static_cast<int64_t>(count), length));
    } else {
        Relayout(length);
    }
    // The unread bytes now start at offset 0, where the memory stream's own write applies.
    const uint64_t written = MemoryStream::Write(buffer, count);
    unread_ = std::max(unread_, Position());
    return written;
}

}  // namespace common
