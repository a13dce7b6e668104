// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/image_stream.h"

namespace emu {

namespace {

// One policy for the whole process, consulted only while a file is being opened. Replacing it does
// not affect streams already open, which keep the answer they got. Null denies nothing.
FileImageStream::WriteDeniedPolicy writeDeniedPolicy = nullptr;

}  // namespace

// ---- ImageStream ----------------------------------------------------------------------------

bool ImageStream::GetGeometry(uint64_t* /*cylinders*/, uint64_t* /*heads*/,
                              uint64_t* /*sectorsPerTrack*/, uint64_t* /*bytesPerSector*/) {
    // The outputs stay unset, so a caller may use them only after true.
    return false;
}

uint64_t ImageStream::ReadSector(void* /*buffer*/, uint64_t /*cylinder*/, uint64_t /*head*/,
                                 uint64_t /*sector*/, uint64_t /*size*/) {
    return 0;
}

uint64_t ImageStream::WriteSector(const void* /*buffer*/, uint64_t /*cylinder*/, uint64_t /*head*/,
                                  uint64_t /*sector*/, uint64_t /*size*/) {
    return 0;
}

// ---- ForwardingImageStream ------------------------------------------------------------------

ForwardingImageStream::~ForwardingImageStream() {
    // Deletes an owned inner stream; one that is not owned is merely dropped.
    SetInner(nullptr, false);
}

void ForwardingImageStream::SetInner(common::Stream* stream, bool owns) {
    // Passing the current stream again does not delete it, so the same call can also take or give
    // up ownership of it.
    if (inner_ != nullptr && owns_ && inner_ != stream) {
        delete inner_;
    }
    inner_ = stream;
    owns_ = owns;
}

bool ForwardingImageStream::IsOpen() const {
    return inner_ != nullptr && inner_->IsOpen();
}

bool ForwardingImageStream::CanGrow() const {
    return inner_ != nullptr && inner_->CanGrow();
}

bool ForwardingImageStream::CanSeek() const {
    return inner_ != nullptr && inner_->CanSeek();
}

bool ForwardingImageStream::CanRead() const {
    return inner_ != nullptr && inner_->CanRead();
}

bool ForwardingImageStream::CanWrite() const {
    return inner_ != nullptr && inner_->CanWrite();
}

int64_t ForwardingImageStream::Size() const {
    return inner_ != nullptr ? inner_->Size() : 0;
}

bool ForwardingImageStream::SetSize(int64_t size) {
    return inner_ != nullptr && inner_->SetSize(size);
}

int64_t ForwardingImageStream::Position() const {
    return inner_ != nullptr ? inner_->Position() : 0;
}

bool ForwardingImageStream::Seek(int64_t position) {
    return inner_ != nullptr && inner_->Seek(position);
}

uint64_t ForwardingImageStream::Read(void* buffer, uint64_t count) {
    return inner_ != nullptr ? inner_->Read(buffer, count) : 0;
}

uint64_t ForwardingImageStream::Write(const void* buffer, uint64_t count) {
    return inner_ != nullptr ? inner_->Write(buffer, count) : 0;
}

uint64_t ForwardingImageStream::ReadAt(void* buffer, int64_t position, uint64_t count) {
    // The inner stream's position moves and is not restored, so a plain Read after this does not
    // resume where an earlier one stopped.
    if (inner_ == nullptr || !inner_->Seek(position)) {
        return 0;
    }
    return inner_->Read(buffer, count);
}

uint64_t ForwardingImageStream::WriteAt(const void* buffer, int64_t position, uint64_t count) {
    if (inner_ == nullptr || !inner_->Seek(position)) {
        return 0;
    }
    return inner_->Write(buffer, count);
}

// ---- FileImageStream ------------------------------------------------------------------------

void FileImageStream::SetWriteDeniedPolicy(WriteDeniedPolicy policy) {
    writeDeniedPolicy = policy;
}

FileImageStream::FileImageStream() {
    // Not owned, because the file is a member: with true, the base would call delete on it.
    SetInner(&file_, false);
}

FileImageStream::~FileImageStream() {
    file_.Close();
}

bool FileImageStream::CanWrite() const {
    return !writeDenied_ && file_.CanWrite();
}

bool FileImageStream::SetSize(int64_t size) {
    return !writeDenied_ && ForwardingImageStream::SetSize(size);
}

uint64_t FileImageStream::Write(const void* buffer, uint64_t count) {
    if (!CanWrite() || !file_.HasName()) {
        return 0;
    }
    // Each write is flushed before it is reported. If 512 bytes are written and the flush fails,
    // the result is 0, so 0 does not prove that the file is unchanged. A short write returns its
    // own count.
    const uint64_t written = ForwardingImageStream::Write(buffer, count);
    return file_.Flush() ? written : 0;
}

uint64_t FileImageStream::WriteAt(const void* buffer, int64_t position, uint64_t count) {
    if (!CanWrite() || !file_.HasName()) {
        return 0;
    }
    // The base version writes straight to the inner stream, not through the Write override, so
    // there is one flush per call. It runs even when the seek failed.
    const uint64_t written = ForwardingImageStream::WriteAt(buffer, position, count);
    return file_.Flush() ? written : 0;
}

bool FileImageStream::Open(const common::PathString& path) {
    return Open(path, false);
}

bool FileImageStream::Open(const common::PathString& path, bool readOnly) {
    if (!file_.Open(path, false)) {
        return false;
    }
    // Reached only after a successful open, so a failure leaves the flag as it was. A read-only
    // request settles the matter without asking the policy.
    writeDenied_ = readOnly || (writeDeniedPolicy != nullptr && writeDeniedPolicy(path));
    return true;
}

void FileImageStream::Close() {
    file_.Close();
    // The denial belongs to the closed file and must not carry over to the next.
    writeDenied_ = false;
}

}  // namespace emu
