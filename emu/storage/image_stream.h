// SPDX-License-Identifier: GPL-2.0-or-later
// Image streams: the byte-stream view of one disk image file. ImageStream adds to Stream what
// disk images need (open by path, close, a geometry of the image's own and sector access by
// cylinder, head and sector for formats that carry their layout). ForwardingImageStream passes
// every byte-stream operation to an inner stream, so that an image format can sit on any Stream.
// FileImageStream is the flat (raw) image: the sectors one after another in a host file, with no
// geometry of its own; the drive addresses its sectors by byte offset.
#pragma once

#include <cstdint>

#include "common/stream.h"
#include "common/strings.h"

namespace emu {

class ImageStream : public common::Stream {
public:
    // Opens the image file at path; false when the stream is open already or the file does not
    // open.
    virtual bool Open(const common::PathString& path) = 0;
    // Closing a closed stream does nothing.
    virtual void Close() = 0;
    // True when the format defines its own layout, which then goes to the four outputs; false
    // (outputs untouched) for a flat image.
    virtual bool GetGeometry(uint64_t* cylinders, uint64_t* heads, uint64_t* sectorsPerTrack,
                             uint64_t* bytesPerSector);
    // Sector access under the image's own geometry; sector is the 0-based index in the track.
    // Both answer the bytes transferred (0 for a flat image).
    virtual uint64_t ReadSector(void* buffer, uint64_t cylinder, uint64_t head, uint64_t sector,
                                uint64_t size);
    virtual uint64_t WriteSector(const void* buffer, uint64_t cylinder, uint64_t head,
                                 uint64_t sector, uint64_t size);
};

class ForwardingImageStream : public ImageStream {
public:
    ForwardingImageStream() = default;
    ~ForwardingImageStream() override;

    bool IsOpen() const override;
    bool CanGrow() const override;
    bool CanSeek() const override;
    bool CanRead() const override;
    bool CanWrite() const override;
    int64_t Size() const override;
    bool SetSize(int64_t size) override;
    int64_t Position() const override;
    bool Seek(int64_t position) override;
    uint64_t Read(void* buffer, uint64_t count) override;
    uint64_t Write(const void* buffer, uint64_t count) override;
    // Inner Seek, then inner Read or Write; 0 when the Seek fails.
    uint64_t ReadAt(void* buffer, int64_t position, uint64_t count) override;
    uint64_t WriteAt(const void* buffer, int64_t position, uint64_t count) override;

    // Replaces the inner stream, deleting the previous one when it was owned. Every byte-stream
    // operation needs an inner stream; without one they answer as a closed stream.
    void SetInner(common::Stream* stream, bool owns);
    common::Stream* Inner() const { return inner_; }

private:
    common::Stream* inner_ = nullptr;
    bool owns_ = false;
};

class FileImageStream : public ForwardingImageStream {
public:
    // Test seam: a host that refuses writes to a file even for the super-user. When set, the
    // policy is asked at each Open; a path it answers true for opens as a read-only file does.
    using WriteDeniedPolicy = bool (*)(const common::PathString& path);
    static void SetWriteDeniedPolicy(WriteDeniedPolicy policy);

    FileImageStream();
    ~FileImageStream() override;

    bool CanWrite() const override;
    bool SetSize(int64_t size) override;
    // Written data goes to the host file before the count is answered, so that a refused write
    // (a full disk, a size limit) shows as a short count and not only when the file is closed.
    // Nothing is written once no name leads to the open file any more (another program deleted
    // it or renamed a new file over it): the data would be gone when the file is closed. A file
    // that was only renamed or moved is still written.
    uint64_t Write(const void* buffer, uint64_t count) override;
    uint64_t WriteAt(const void* buffer, int64_t position, uint64_t count) override;

    // Opens an existing file read-write, else read-only; never creates one.
    bool Open(const common::PathString& path) override;
    // As Open; with readOnly set the image refuses writes even when the host would allow them.
    bool Open(const common::PathString& path, bool readOnly);
    void Close() override;
    // Why the last Open failed.
    common::FileRefusal Refusal() const { return file_.Refusal(); }
    // Whether the open file is still the host's file of its name, of the size it was opened at.
    bool MatchesHost() const { return file_.MatchesHost(); }
    // Drops the bytes read ahead from the file, so that the next read takes them from the host:
    // another program may have written the file over in place since.
    bool ForgetReadAhead() { return file_.Flush(); }

private:
    common::FileStream file_;
    bool writeDenied_ = false;
};

}  // namespace emu
