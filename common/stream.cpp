// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/system.h"

namespace common {

namespace {

// This is the ceiling for signed stream positions and sizes. Grow and Write subtract from it
// before they add, so that their sums cannot overflow.
constexpr int64_t kMaxSize = std::numeric_limits<int64_t>::max();

// Scalars, which the state records move almost exclusively, go by single loads and stores.
inline void CopyBytes(void* dst, const void* src, uint64_t count) {
    switch (count) {
        // Nothing may be dereferenced for a zero count: a closed MemoryStream has a null cursor,
        // and its transfers come down to zero bytes here.
        case 0:
            return;
        case 1:
            *static_cast<uint8_t*>(dst) = *static_cast<const uint8_t*>(src);
            return;
        case 2:
            std::memcpy(dst, src, 2);
            return;
        case 4:
            std::memcpy(dst, src, 4);
            return;
        case 8:
            std::memcpy(dst, src, 8);
            return;
        default:
            std::memcpy(dst, src, count);
            return;
    }
}

// The allocation size of a block holding size bytes: an empty block still gets 1024.
inline int64_t AllocationSize(int64_t size) {
    // A nonzero result keeps malloc from being asked for 0 bytes, where a null return would look
    // like a failure. The caller still records size 0; only the capacity is 1024.
    return size == 0 ? 1024 : size;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stream

uint64_t Stream::ReadAt(void* buffer, int64_t position, uint64_t count) {
    // A failed seek and a transfer of no bytes both answer 0.
    return Seek(position) ? Read(buffer, count) : 0;
}

uint64_t Stream::WriteAt(const void* buffer, int64_t position, uint64_t count) {
    return Seek(position) ? Write(buffer, count) : 0;
}

// ---------------------------------------------------------------------------------------------
// FileStream

FileStream::~FileStream() {
    Close();
}

std::FILE* FileStream::OpenWithMode(const StringBase& name, const char* mode) {
    return OpenRegularFile(HostFileName(name).c_str(), mode, &refusal_);
}

bool FileStream::OpenWritable(const StringBase& name, const char* mode) {
    file_ = OpenWithMode(name, mode);
    // The flag follows each attempt, so after a failed "r+b" it is already false when Open falls
    // back to "rb".
    writable_ = file_ != nullptr;
    return writable_;
}

// Gets the length by seeking to the end, and leaves the position at 0 for the first transfer.
bool FileStream::MeasureAndRewind(int64_t* size) {
    if (fseeko(file_, 0, SEEK_END) != 0) {
        return false;
    }
    *size = static_cast<int64_t>(FileTell64(file_));
    return fseeko(file_, 0, SEEK_SET) == 0;
}

bool FileStream::Open(const StringBase& name, bool create) {
    if (file_ != nullptr || name.IsEmpty()) {
        return false;
    }
    // The order matters: "r+b" keeps the contents, "rb" serves a file that can only be read, and
    // "w+b", which truncates, comes last and only when create is set.
    if (!OpenWritable(name, "r+b")) {
        file_ = OpenWithMode(name, "rb");
    }
    if (file_ == nullptr && !(create && OpenWritable(name, "w+b"))) {
        return false;
    }
    readable_ = true;
    last_ = LastAccess::None;
    int64_t size = 0;
    if (!MeasureAndRewind(&size)) {
        refusal_ = FileRefusal::kFailed;
        Close();
        return false;
    }
    size_ = size;
    name_.AssignAny(name);
    return true;
}

bool FileStream::Create(const StringBase& name, bool overwrite) {
    if (file_ != nullptr || name.IsEmpty()) {
        return false;
    }
    // "w+b" would empty an existing file, so the probe has to come before it. A probe that opens
    // means the name is taken.
    if (!overwrite) {
        if (std::FILE* probe = OpenWithMode(name, "rb")) {
            std::fclose(probe);
            refusal_ = FileRefusal::kFailed;
            return false;
        }
    }
    if (!OpenWritable(name, "w+b")) {
        return false;
    }
    readable_ = true;
    size_ = 0;
    last_ = LastAccess::None;
    name_.AssignAny(name);
    return true;
}

bool FileStream::Close() {
    bool flushed = true;
    if (file_ != nullptr) {
        // fclose writes out what is still buffered, so a false result can mean that earlier writes
        // did not reach the file. The members are reset either way, and closing a stream that is
        // not open answers true.
        flushed = std::fclose(file_) == 0;
    }
    file_ = nullptr;
    size_ = 0;
    readable_ = false;
    writable_ = false;
    last_ = LastAccess::None;
    return flushed;
}

bool FileStream::Flush() {
    if (file_ == nullptr) {
        return false;
    }
    last_ = LastAccess::None;
    return std::fflush(file_) == 0;
}

bool FileStream::Sync() {
    // The flush comes first because fsync covers only what has left the stdio buffer. It also
    // answers false without a file, which keeps fileno from a null pointer.
    return Flush() && fsync(fileno(file_)) == 0;
}

bool FileStream::HasName() const {
    struct stat info {};
    // The link count drops to 0 when the last name of an open file is removed, though the
    // descriptor goes on working.
    return file_ != nullptr && fstat(fileno(file_), &info) == 0 && info.st_nlink > 0;
}

bool FileStream::MatchesHost() const {
    struct stat open {};
    struct stat named {};
    // Device and inode together identify a file, so this turns false when another file has taken
    // the name. The length is compared with size_, which Write does not update.
    return file_ != nullptr && fstat(fileno(file_), &open) == 0 &&
           stat(HostFileName(name_).c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino && static_cast<int64_t>(open.st_size) == size_;
}

int64_t FileStream::Position() const {
    return file_ == nullptr ? 0 : static_cast<int64_t>(FileTell64(file_));
}

bool FileStream::Seek(int64_t position) {
    if (file_ == nullptr) {
        return false;
    }
    // The seek itself is the repositioning that C requires between reading and writing, so
    // SwitchAccess need not add another.
    last_ = LastAccess::None;
    return fseeko(file_, position, SEEK_SET) == 0;
}

void FileStream::SwitchAccess(LastAccess next) {
    // C requires a positioning call between a read and a write on a stream opened for update.
    // Seeking by 0 from the current position meets that without moving.
    if (last_ != LastAccess::None && last_ != next) {
        fseeko(file_, 0, SEEK_CUR);
    }
    last_ = next;
}

uint64_t FileStream::Read(void* buffer, uint64_t count) {
    if (file_ == nullptr || count == 0) {
        return 0;
    }
    SwitchAccess(LastAccess::Read);
    // With an item size of 1 the result is a byte count, and it is short at the end of the file.
    return std::fread(buffer, 1, count, file_);
}

uint64_t FileStream::Write(const void* buffer, uint64_t count) {
    if (file_ == nullptr || count == 0) {
        return 0;
    }
    SwitchAccess(LastAccess::Write);
    return std::fwrite(buffer, 1, count, file_);
}

uint64_t FileStream::ReadAt(void* buffer, int64_t position, uint64_t count) {
    return Seek(position) ? Read(buffer, count) : 0;
}

uint64_t FileStream::WriteAt(const void* buffer, int64_t position, uint64_t count) {
    return Seek(position) ? Write(buffer, count) : 0;
}

bool FileStream::SetSize(int64_t size) {
    if (file_ == nullptr) {
        return size == 0;
    }
    if (size == size_) {
        return true;
    }
    // A file stream only grows: a smaller size is refused before the file is touched.
    if (size < size_) {
        return false;
    }
    // Writes may have carried the file past the recorded size: extend from the real end, so that
    // nothing written is overwritten with zeros.
    last_ = LastAccess::None;
    // Kept so that a refusal can put the position back. For example, with size_ 100 and 150 bytes
    // really in the file, SetSize(120) passes the check above, finds the end at 150 and returns
    // here.
    const off_t position = ftello(file_);
    if (position < 0 || fseeko(file_, 0, SEEK_END) != 0) {
        return false;
    }
    const int64_t end = static_cast<int64_t>(FileTell64(file_));
    if (end < 0 || size < end) {
        // Reaching size would mean truncating: the file and the position stay as they were.
        fseeko(file_, position, SEEK_SET);
        return false;
    }
    static const uint8_t kZeros[65536] = {};
    // Zeros go out in chunks of up to 65536 bytes: an extension by 150000 takes 65536, 65536 and
    // 18928.
    for (int64_t left = size - end; left > 0;) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(left, sizeof(kZeros)));
        const size_t done = std::fwrite(kZeros, 1, chunk, file_);
        if (done != chunk) {
            break;
        }
        left -= static_cast<int64_t>(done);
    }
    // This seek pushes out the buffered zeros and separates them from a later read, so last_ can
    // stay None. After success the position is the end of the file.
    if (fseeko(file_, 0, SEEK_END) != 0) {
        return false;
    }
    // The length is measured rather than assumed, so after a short write size_ holds what was
    // reached and the comparison answers false.
    size_ = static_cast<int64_t>(FileTell64(file_));
    return size_ == size;
}

// ---------------------------------------------------------------------------------------------
// MemoryStream

MemoryStream::~MemoryStream() {
    // The qualified name states that this class's own Close runs, since virtual dispatch reaches
    // no further down during destruction.
    MemoryStream::Close();
}

bool MemoryStream::Create(int64_t size, int64_t growthStep) {
    if (buffer_ != nullptr || size < 0 || (size == 0 && growthStep == 0)) {
        return false;
    }
    const int64_t allocated = AllocationSize(size);
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(allocated)));
    if (block == nullptr) {
        return false;
    }
    buffer_ = block;
    owns_ = true;
    growthStep_ = growthStep;
    size_ = size;
    capacity_ = allocated;
    SetPosition(0);
    return true;
}

bool MemoryStream::Attach(void* data, int64_t size) {
    if (data == nullptr || buffer_ != nullptr || size < 0) {
        return false;
    }
    buffer_ = static_cast<uint8_t*>(data);
    // The memory stays the caller's: Close does not free it, and a growth step of 0 keeps Grow and
    // SetSize from replacing it.
    owns_ = false;
    growthStep_ = 0;
    size_ = size;
    capacity_ = size;
    SetPosition(0);
    return true;
}

void MemoryStream::Close() {
    if (owns_) {
        std::free(buffer_);
    }
    buffer_ = nullptr;
    cursor_ = nullptr;
    owns_ = false;
    growthStep_ = 0;
    size_ = 0;
    capacity_ = 0;
    position_ = 0;
}

// The pointer holds only until the block is replaced by a growing Write or a SetSize, or released
// by Close.
uint8_t* MemoryStream::Data() {
    return buffer_;
}

bool MemoryStream::Seek(int64_t position) {
    // Keeps 0 <= position_ <= size_, on which the unsigned subtraction in Read relies. The end
    // itself is a valid position.
    if (position < 0 || position > size_) {
        return false;
    }
    SetPosition(position);
    return true;
}

uint64_t MemoryStream::Read(void* buffer, uint64_t count) {
    const uint64_t n = std::min(count, static_cast<uint64_t>(size_ - position_));
    CopyBytes(buffer, cursor_, n);
    SetPosition(position_ + static_cast<int64_t>(n));
    return n;
}

bool MemoryStream::Grow(int64_t minimumExtra) {
    if (growthStep_ == 0) {
        return false;
    }
    const int64_t content = size_;
    int64_t step = growthStep_;
    // A negative step selects growth in proportion to the content: 3000000 bytes grow by a third,
    // to a capacity of 4000000.
    if (step < 0) {
        if (content < 65536) {
            step = 65536;
        } else if (content <= 1048576) {
            step = content / 2;
        } else if (content <= 10485760) {
            step = content / 3;
        } else {
            step = content / 4;
        }
    }
    // The step never falls below what the pending write needs, however small the configured one
    // is.
    step = std::max(step, minimumExtra);
    if (step > kMaxSize - content) {
        return false;
    }
    const int64_t capacity = content + step;
    if (static_cast<uint64_t>(capacity) > std::numeric_limits<size_t>::max()) {
        return false;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (block == nullptr) {
        return false;
    }
    // The content is copied before the old block is freed. A failed allocation has returned by
    // now, with the stream unchanged.
    CopyBytes(block, buffer_, static_cast<uint64_t>(content));
    if (owns_) {
        std::free(buffer_);
    }
    buffer_ = block;
    owns_ = true;
    capacity_ = capacity;
    // The position is the same, but the cursor must point into the new block.
    SetPosition(position_);
    return true;
}

uint64_t MemoryStream::Write(const void* buffer, uint64_t count) {
    // A count that no block could hold is treated as running past any capacity.
    const bool fits = count <= static_cast<uint64_t>(kMaxSize - position_);
    const int64_t end = fits ? position_ + static_cast<int64_t>(count) : kMaxSize;
    if (!fits || end > capacity_) {
        if (growthStep_ != 0 && fits) {
            // The extra is counted from size_, not from the capacity. With size_ and position_
            // 1000, capacity 1024 and a write of 100, end is 1100 and the extra 101, so the
            // capacity becomes at least 1101.
            Grow(end - size_ + 1);
        }
        // The capacity shows whether growing worked. If not, the write is cut to the room left: at
        // position 8 of 10, a write of 5 stores 2 bytes and returns 2.
        if (!fits || end > capacity_) {
            count = static_cast<uint64_t>(capacity_ - position_);
            size_ = capacity_;
            CopyBytes(cursor_, buffer, count);
            SetPosition(capacity_);
            return count;
        }
    }
    // Overwriting inside the content leaves the size alone; only a write past the end raises it.
    if (end > size_) {
        size_ = end;
    }
    CopyBytes(cursor_, buffer, count);
    SetPosition(end);
    return count;
}

uint64_t MemoryStream::ReadAt(void* buffer, int64_t position, uint64_t count) {
    return SeekForTransfer(position, size_) ? Read(buffer, count) : 0;
}

uint64_t MemoryStream::WriteAt(const void* buffer, int64_t position, uint64_t count) {
    return SeekForTransfer(position, size_) ? Write(buffer, count) : 0;
}

bool MemoryStream::SetSize(int64_t size) {
    if (size == size_) {
        return true;
    }
    // A stream without a growth step, attached ones included, accepts only its present size.
    if (growthStep_ == 0 || size < 0) {
        return false;
    }
    const int64_t allocated = AllocationSize(size);
    if (static_cast<uint64_t>(allocated) > std::numeric_limits<size_t>::max()) {
        return false;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(allocated)));
    if (block == nullptr) {
        return false;
    }
    if (size_ > 0 && size > 0) {
        // When shrinking, only the part that still fits is kept.
        CopyBytes(block, buffer_, static_cast<uint64_t>(std::min(size_, size)));
    }
    if (owns_) {
        std::free(buffer_);
    }
    buffer_ = block;
    owns_ = true;
    size_ = size;
    capacity_ = allocated;
    // A position beyond the new end is pulled back to it, which keeps position_ within size_.
    SetPosition(std::min(position_, size));
    return true;
}

}  // namespace common
