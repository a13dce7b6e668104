// SPDX-License-Identifier: GPL-2.0-or-later
// Byte streams with 64-bit sizes and positions: the abstract Stream, FileStream over a host file
// and MemoryStream over an owned or attached memory block.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/strings.h"
#include "common/system.h"

namespace common {

class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    // A backing file or block is present.
    virtual bool IsOpen() const = 0;
    // Writes may enlarge the backing block.
    virtual bool CanGrow() const = 0;
    virtual bool CanSeek() const = 0;
    virtual bool CanRead() const = 0;
    virtual bool CanWrite() const = 0;
    virtual int64_t Size() const = 0;
    virtual bool SetSize(int64_t size) = 0;
    virtual int64_t Position() const = 0;
    // Absolute positioning.
    virtual bool Seek(int64_t position) = 0;
    // Both return the count transferred.
    virtual uint64_t Read(void* buffer, uint64_t count) = 0;
    virtual uint64_t Write(const void* buffer, uint64_t count) = 0;
    // Seek, then Read or Write; 0 when the Seek fails.
    virtual uint64_t ReadAt(void* buffer, int64_t position, uint64_t count);
    virtual uint64_t WriteAt(const void* buffer, int64_t position, uint64_t count);
};

// A stream on a host file. Size is the size measured when the file was opened or created, or last
// set by SetSize: plain writes do not change it.
class FileStream : public Stream {
public:
    FileStream() = default;
    ~FileStream() override;

    bool IsOpen() const override { return file_ != nullptr; }
    bool CanGrow() const override { return false; }
    bool CanSeek() const override { return file_ != nullptr; }
    bool CanRead() const override { return readable_; }
    bool CanWrite() const override { return writable_; }
    int64_t Size() const override { return size_; }
    // Extends the file with zero bytes to size; files are never truncated.
    bool SetSize(int64_t size) override;
    int64_t Position() const override;
    bool Seek(int64_t position) override;
    uint64_t Read(void* buffer, uint64_t count) override;
    uint64_t Write(const void* buffer, uint64_t count) override;
    uint64_t ReadAt(void* buffer, int64_t position, uint64_t count) override;
    uint64_t WriteAt(const void* buffer, int64_t position, uint64_t count) override;

    // Creates the file empty for reading and writing; without overwrite an existing file is left
    // alone and the call fails.
    bool Create(const StringBase& name, bool overwrite);
    // Opens an existing regular file read-write when allowed, else read-only; creates it only when
    // create is set.
    bool Open(const StringBase& name, bool create);
    // Closes the file; the name stays. False when data still buffered could not be written
    // (a full disk or a file-size limit shows only here).
    bool Close();
    // Hands the data still buffered to the host; false when the host refused it.
    bool Flush();
    // Flushes and waits until the host has the file's data on its disk, so that a power loss
    // after a later rename cannot leave the file empty or short; false when either step failed.
    bool Sync();
    // The path of the last successful Create or Open.
    const PathString& Name() const { return name_; }
    // Whether some name of the host still leads to the open file, asked of the open file itself:
    // false once every name is gone (deleted, or another file renamed over its only name), as
    // then no one can open what is written to it; a rename or a move keeps it named.
    bool HasName() const;
    // Whether the name still leads to the open file and the host gives that file the size
    // recorded for it: false once another program deleted it, put another file in its place or
    // wrote it longer or shorter.
    bool MatchesHost() const;
    // Why the last Open or Create failed (kNone after a success).
    FileRefusal Refusal() const { return refusal_; }

private:
    enum class LastAccess { None, Read, Write };

    // C stdio needs a positioning call between a read and a write on one stream.
    void SwitchAccess(LastAccess next);
    // Records the reason of a refusal.
    std::FILE* OpenWithMode(const StringBase& name, const char* mode);
    // Opens the file writable with a "+" mode; false, and nothing open, where that fails.
    bool OpenWritable(const StringBase& name, const char* mode);
    bool MeasureAndRewind(int64_t* size);

    PathString name_;
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
    bool readable_ = false;
    bool writable_ = false;
    LastAccess last_ = LastAccess::None;
    FileRefusal refusal_ = FileRefusal::kNone;
};

// A stream on a memory block that it owns (Create) or that its caller owns (Attach). An owned
// block with a non-zero growth step grows when a write runs past its capacity; a negative step
// chooses the step from the content size.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    ~MemoryStream() override;

    bool IsOpen() const override { return buffer_ != nullptr; }
    bool CanGrow() const override { return growthStep_ != 0; }
    bool CanSeek() const override { return true; }
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return true; }
    int64_t Size() const override { return size_; }
    // Reallocates the block to exactly size bytes (1024 when 0); only for growable blocks.
    bool SetSize(int64_t size) override;
    int64_t Position() const override { return position_; }
    bool Seek(int64_t position) override;
    uint64_t Read(void* buffer, uint64_t count) override;
    uint64_t Write(const void* buffer, uint64_t count) override;
    // A position past the size moves the position to the size and transfers nothing; a negative
    // position fails as a Seek does.
    uint64_t ReadAt(void* buffer, int64_t position, uint64_t count) override;
    uint64_t WriteAt(const void* buffer, int64_t position, uint64_t count) override;

    // Enlarges the capacity to the size plus at least minimumExtra bytes.
    virtual bool Grow(int64_t minimumExtra);
    // An owned, uninitialised block of size bytes (1024 allocated when size is 0).
    virtual bool Create(int64_t size, int64_t growthStep);
    // Uses size bytes at data, owned by the caller; never grows.
    virtual bool Attach(void* data, int64_t size);
    virtual void Close();
    virtual uint8_t* Data();

    int64_t Capacity() const { return capacity_; }
    int64_t GrowthStep() const { return growthStep_; }

protected:
    // Sets the position and keeps the cursor in step.
    void SetPosition(int64_t position) {
        position_ = position;
        cursor_ = buffer_ + position;
    }
    uint8_t* Block() const { return buffer_; }
    // Moves to position for a transfer there: false when position is negative, and false with
    // the position moved to end when position lies past end.
    bool SeekForTransfer(int64_t position, int64_t end) {
        if (position < 0) {
            return false;
        }
        if (position > end) {
            SetPosition(end);
            return false;
        }
        SetPosition(position);
        return true;
    }

private:
    uint8_t* buffer_ = nullptr;
    uint8_t* cursor_ = nullptr;
    bool owns_ = false;
    int64_t growthStep_ = 0;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t position_ = 0;
};

}  // namespace common
