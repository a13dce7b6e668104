// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/state_block.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ring_buffer_stream.h"
#include "common/stream.h"

namespace common {

namespace {

// Turns named values into a tagged byte stream and back. Nothing is searched for: a reader must
// ask for the fields in the order they were written, with the same names and types, and a failed
// call leaves the stream where it stopped. A field is a marker byte, a name record, a type byte
// and the value; block markers carry just a name. StateVisitor puts one set of calls over both
// directions, with loading_ choosing between them. When loading, it first saves blobs and texts
// that lie inside ranges_ as steps in undo_, so that their old content can be put back.
constexpr int kMaxStringBytes = 0xFFFF;
// The flags byte has three bits for the character size less one, which gives 1 to 8.
constexpr int kMaxCharSize = 8;
// The length of a blob is stored in four bytes.
constexpr uint64_t kMaxBlobSize = 0xFFFFFFFFull;

// Folds the flags and both size bytes into one; the characters themselves are not covered. For
// flags 0x91 and size 0x0102 the result is 0x91 ^ 0x02 ^ 0x01 = 0x92.
uint8_t StringCheck(uint8_t flags, uint32_t size) {
    return static_cast<uint8_t>((flags ^ size ^ (size >> 8)) & 0xFF);
}

// The characters of a string record, zero-terminated in the width of its kind.
struct StringRecord {
    int kind = 0;
    std::string narrow;
    std::u16string wide;
};

// The header holds flags, check byte and the size in bytes, low byte first. As the size has 16
// bits, a damaged record cannot ask for more than 65535 bytes of text. out is filled only on
// success.
bool ReadStringRecord(Stream& s, StringRecord* out) {
    uint8_t header[4] = {};
    if (s.Read(header, sizeof header) != sizeof header) {
        return false;
    }
    const uint8_t flags = header[0];
    const uint32_t size = header[2] | (static_cast<uint32_t>(header[3]) << 8);
    const int kind = flags & 0x0F;
    // Bit 7 says that a character size is present in bits 4 to 6. Without it the size is 0, which
    // neither branch below accepts.
    const int charSize = (flags & 0x80) ? ((flags >> 4) & 7) + 1 : 0;
    if (header[1] != StringCheck(flags, size)) {
        return false;
    }
    if (kind == StringBase::kNarrowKind && charSize == 1) {
        std::string text(size, '\0');
        if (size != 0 && s.Read(text.data(), size) != size) {
            return false;
        }
        // An embedded zero byte ends the text.
        text.resize(std::char_traits<char>::length(text.c_str()));
        out->kind = kind;
        out->narrow = std::move(text);
        return true;
    }
    if (kind == StringBase::kWideKind && charSize == 2) {
        // An odd byte size leaves its last byte to the terminator.
        std::u16string text(size / 2 + 1, u'\0');
        if (size != 0 && s.Read(text.data(), size) != size) {
            return false;
        }
        text[size / 2] = u'\0';
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        out->kind = kind;
        out->wide = std::move(text);
        return true;
    }
    return false;
}

// The stored name is rebuilt in the kind it was written in, and CompareAny settles the match with
// the expected one, whatever kind that has.
bool NamesEqual(const StringBase& expected, const StringRecord& record) {
    if (record.kind == StringBase::kNarrowKind) {
        return expected.CompareAny(NarrowString(record.narrow.c_str())) == 0;
    }
    WideString wide;
    wide.AssignW(record.wide.c_str());
    return expected.CompareAny(wide) == 0;
}

// A name that does not match has been consumed all the same, so the caller cannot try another name
// on the same record.
bool ReadAndMatchName(Stream& s, const StringBase& expected) {
    StringRecord record;
    return ReadStringRecord(s, &record) && NamesEqual(expected, record);
}

}  // namespace

namespace StringIO {

bool WriteString(Stream& s, const StringBase& text) {
    const int byteSize = text.ByteSize();
    const int charSize = text.CharSize();
    // The size has to fit the 16-bit header field; a longer text is refused, not cut.
    if (byteSize < 0 || byteSize > kMaxStringBytes || charSize < 1 || charSize > kMaxCharSize) {
        return false;
    }
    // Two-byte characters give 0x80 | 0x10 = 0x90, with the kind in the low four bits.
    const uint8_t flags = static_cast<uint8_t>((text.Kind() & 0x0F) | 0x80 | ((charSize - 1) << 4));
    const uint32_t size = static_cast<uint32_t>(byteSize);
    const uint8_t header[4] = {flags, StringCheck(flags, size), static_cast<uint8_t>(size & 0xFF),
                               static_cast<uint8_t>(size >> 8)};
    if (s.Write(header, sizeof header) != sizeof header) {
        return false;
    }
    return size == 0 || s.Write(text.Data(), size) == size;
}

bool ReadString(Stream& s, StringBase& target) {
    StringRecord record;
    if (!ReadStringRecord(s, &record)) {
        return false;
    }
    // The stored kind picks the assignment, so the target may be a string of either kind.
    if (record.kind == StringBase::kNarrowKind) {
        target.Assign(record.narrow.c_str(), -1);
    } else {
        target.AssignW(record.wide.c_str());
    }
    return true;
}

// Unlike the overload with a target, this one keeps the stored kind: a wide record comes back as a
// WideString. Null means the record could not be read.
std::unique_ptr<StringBase> ReadString(Stream& s) {
    StringRecord record;
    if (!ReadStringRecord(s, &record)) {
        return nullptr;
    }
    if (record.kind == StringBase::kNarrowKind) {
        return std::make_unique<NarrowString>(record.narrow.c_str());
    }
    auto wide = std::make_unique<WideString>();
    wide->AssignW(record.wide.c_str());
    return wide;
}

}  // namespace StringIO

// The stream is deleted only when owns_ is set; otherwise it belongs to someone else and stays
// open.
StateBlock::~StateBlock() {
    if (owns_) {
        delete stream_;
    }
}

bool StateBlock::WriteByte(uint8_t byte) {
    return stream_ != nullptr && stream_->Write(&byte, 1) == 1;
}

bool StateBlock::ReadByte(uint8_t* byte) {
    return stream_ != nullptr && stream_->Read(byte, 1) == 1;
}

bool StateBlock::WriteField(const void* value, uint64_t width, uint8_t type,
                            const StringBase& name) {
    if (value == nullptr) {
        return false;
    }
    // WriteByte comes first because it fails on a null stream; the later parts dereference stream_
    // and rely on that. The value goes out as its bytes in memory, so in the byte order of the
    // host.
    return WriteByte(kField) && StringIO::WriteString(*stream_, name) && WriteByte(type) &&
           stream_->Write(value, width) == width;
}

bool StateBlock::WriteU8(const uint8_t* value, const StringBase& name) {
    // sizeof does not evaluate its operand, so a null value gets as far as the check in
    // WriteField. The same holds for the other widths.
    return WriteField(value, sizeof *value, kTypeU8, name);
}
bool StateBlock::WriteU16(const uint16_t* value, const StringBase& name) {
    return WriteField(value, sizeof *value, kTypeU16, name);
}
bool StateBlock::WriteU32(const uint32_t* value, const StringBase& name) {
    return WriteField(value, sizeof *value, kTypeU32, name);
}
bool StateBlock::WriteU64(const uint64_t* value, const StringBase& name) {
    return WriteField(value, sizeof *value, kTypeU64, name);
}
bool StateBlock::WriteS8(const int8_t* value, const StringBase& name) {
    return WriteField(value, sizeof *value, kTypeS8, name);
}
bool StateBlock::WriteS16(const int16_t* value, const StringBase& name) {
    return WriteField(value, sizeof *value, kTypeS16, name);
}
bool StateBlock::WriteS32(const int32_t* value, const StringBase& name) {
    return WriteField(value, sizeof *value, kTypeS32, name);
}
bool StateBlock::WriteS64(const int64_t* value, const StringBase& name) {
    return WriteField(value, sizeof *value, kTypeS64, name);
}

bool StateBlock::WriteBool(const bool* value, const StringBase& name) {
    if (value == nullptr) {
        return false;
    }
    // Stored as one byte of 0 or 1, independent of how the platform lays out a bool.
    const uint8_t byte = *value ? 1 : 0;
    return WriteField(&byte, 1, kTypeBool, name);
}

bool StateBlock::WriteText(const StringBase& text, const StringBase& name) {
    const int charSize = text.CharSize();
    if (charSize != 1 && charSize != 2) {
        return false;
    }
    // The count is in characters and includes the terminator: a wide "abc" has count 4 and writes
    // 8 bytes. An empty text still stores its one zero character.
    const uint32_t count = static_cast<uint32_t>(text.Length()) + 1;
    const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(charSize);
    // The low bits carry the character size less one, from which ReadText learns the width.
    const uint8_t type = static_cast<uint8_t>(kTypeText | (charSize - 1));
    // Data() of a string is followed by its zero character, which the record stores.
    return WriteField(&count, sizeof count, type, name) &&
           stream_->Write(text.Data(), bytes) == bytes;
}

bool StateBlock::WriteBlob(const void* data, uint64_t size, const StringBase& name) {
    // Null data is accepted for an empty blob, which is stored as a length of 0 with nothing after
    // it.
    if (size > kMaxBlobSize || (data == nullptr && size != 0)) {
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(size);
    return WriteField(&length, sizeof length, kTypeBlob, name) &&
           (size == 0 || stream_->Write(data, size) == size);
}

bool StateBlock::WriteMarker(uint8_t marker, const StringBase& name) {
    return WriteByte(marker) && StringIO::WriteString(*stream_, name);
}

// Consumes marker, name and type in the order WriteField puts them. The first ReadByte also guards
// against a null stream before stream_ is dereferenced.
bool StateBlock::ReadFieldHeader(uint8_t type, const StringBase& name) {
    uint8_t byte = 0;
    if (!ReadByte(&byte) || byte != kField || !ReadAndMatchName(*stream_, name)) {
        return false;
    }
    return ReadByte(&byte) && byte == type;
}

bool StateBlock::ReadField(void* value, uint64_t width, uint8_t type, const StringBase& name) {
    // The value is touched only after name and type have matched. The type must be exactly the
    // stored one: a field written as U8 cannot be read as U16.
    return value != nullptr && ReadFieldHeader(type, name) && stream_->Read(value, width) == width;
}

bool StateBlock::ReadU8(uint8_t* value, const StringBase& name) {
    return ReadField(value, sizeof *value, kTypeU8, name);
}
bool StateBlock::ReadU16(uint16_t* value, const StringBase& name) {
    return ReadField(value, sizeof *value, kTypeU16, name);
}
bool StateBlock::ReadU32(uint32_t* value, const StringBase& name) {
    return ReadField(value, sizeof *value, kTypeU32, name);
}
bool StateBlock::ReadU64(uint64_t* value, const StringBase& name) {
    return ReadField(value, sizeof *value, kTypeU64, name);
}
bool StateBlock::ReadS8(int8_t* value, const StringBase& name) {
    return ReadField(value, sizeof *value, kTypeS8, name);
}
bool StateBlock::ReadS16(int16_t* value, const StringBase& name) {
    return ReadField(value, sizeof *value, kTypeS16, name);
}
bool StateBlock::ReadS32(int32_t* value, const StringBase& name) {
    return ReadField(value, sizeof *value, kTypeS32, name);
}
bool StateBlock::ReadS64(int64_t* value, const StringBase& name) {
    return ReadField(value, sizeof *value, kTypeS64, name);
}

bool StateBlock::ReadBool(bool* flag, const StringBase& name) {
    uint8_t byte = 0;
    // Reads into a local byte, so the flag keeps its old value when the field fails; any byte but
    // 0 counts as true.
    if (flag == nullptr || !ReadField(&byte, 1, kTypeBool, name)) {
        return false;
    }
    *flag = byte != 0;
    return true;
}

bool StateBlock::ReadText(StringBase& text, const StringBase& name) {
    uint8_t byte = 0;
    // ReadFieldHeader does not serve here, because the type byte of a text varies with its
    // character width and is taken apart below.
    if (!ReadByte(&byte) || byte != kField || !ReadAndMatchName(*stream_, name)) {
        return false;
    }
    uint8_t type = 0;
    uint32_t count = 0;
    if (!ReadByte(&type) || (type & 0x80) == 0 ||
        stream_->Read(&count, sizeof count) != sizeof count) {
        return false;
    }
    // A valid count is at least 1, for the terminator. The test against the rest of the stream
    // comes before the allocation. It takes count as bytes, so a wide text may still ask for twice
    // what is left, and the short read then rejects it.
    if (count == 0 || stream_->Position() + static_cast<int64_t>(count) > stream_->Size()) {
        return false;
    }
    const int elementSize = (type & 0x7F) + 1;
    if (elementSize == 1) {
        std::string buffer(count, '\0');
        // The last character must be the terminator that WriteText counted; otherwise the text
        // stays unassigned.
        if (stream_->Read(buffer.data(), count) != count || buffer[count - 1] != '\0') {
            return false;
        }
        text.Assign(buffer.c_str(), -1);
    } else if (elementSize == 2) {
        std::u16string buffer(count, u'\0');
        const uint64_t bytes = static_cast<uint64_t>(count) * 2;
        if (stream_->Read(buffer.data(), bytes) != bytes || buffer[count - 1] != u'\0') {
            return false;
        }
        text.AssignW(buffer.c_str());
    } else {
        return false;
    }
    // A zero character inside the stored text leaves the shorter text assigned and fails.
    return static_cast<uint32_t>(text.Length()) == count - 1;
}

bool StateBlock::ReadBlob(void* data, uint64_t size, const StringBase& name) {
    if (size > kMaxBlobSize || (data == nullptr && size != 0)) {
        return false;
    }
    uint32_t length = 0;
    // The stored length must equal the caller's size exactly. A mismatch fails before data is
    // touched.
    if (!ReadFieldHeader(kTypeBlob, name) ||
        stream_->Read(&length, sizeof length) != sizeof length || length != size) {
        return false;
    }
    return size == 0 || stream_->Read(data, size) == size;
}

bool StateBlock::ReadMarker(const StringBase* expected, uint8_t marker, StringBase* outName) {
    uint8_t byte = 0;
    if (!ReadByte(&byte) || byte != marker) {
        return false;
    }
    // With outName the marker may carry any name, which is handed back, and expected is ignored.
    // Without it the name must match expected; when both are null the call fails, though the
    // marker byte is already consumed.
    if (outName != nullptr) {
        return StringIO::ReadString(*stream_, *outName);
    }
    return expected != nullptr && ExpectName(*expected);
}

bool StateBlock::ExpectName(const StringBase& expected) {
    return stream_ != nullptr && ReadAndMatchName(*stream_, expected);
}

// ---- StateVisitor ----

bool StateVisitor::Put(uint8_t v, const StateName& n) {
    // The variable's C++ type selects the overload and with it the type byte in the stream.
    // Changing the type of a saved variable therefore makes Get reject states written before the
    // change.
    return block_.WriteU8(&v, n.Get());
}
bool StateVisitor::Put(uint16_t v, const StateName& n) {
    return block_.WriteU16(&v, n.Get());
}
bool StateVisitor::Put(uint32_t v, const StateName& n) {
    return block_.WriteU32(&v, n.Get());
}
bool StateVisitor::Put(uint64_t v, const StateName& n) {
    return block_.WriteU64(&v, n.Get());
}
bool StateVisitor::Put(int8_t v, const StateName& n) {
    return block_.WriteS8(&v, n.Get());
}
bool StateVisitor::Put(int16_t v, const StateName& n) {
    return block_.WriteS16(&v, n.Get());
}
bool StateVisitor::Put(int32_t v, const StateName& n) {
    return block_.WriteS32(&v, n.Get());
}
bool StateVisitor::Put(int64_t v, const StateName& n) {
    return block_.WriteS64(&v, n.Get());
}
bool StateVisitor::Put(bool v, const StateName& n) {
    return block_.WriteBool(&v, n.Get());
}
bool StateVisitor::Get(uint8_t& v, const StateName& n) {
    return block_.ReadU8(&v, n.Get());
}
bool StateVisitor::Get(uint16_t& v, const StateName& n) {
    return block_.ReadU16(&v, n.Get());
}
bool StateVisitor::Get(uint32_t& v, const StateName& n) {
    return block_.ReadU32(&v, n.Get());
}
bool StateVisitor::Get(uint64_t& v, const StateName& n) {
    return block_.ReadU64(&v, n.Get());
}
bool StateVisitor::Get(int8_t& v, const StateName& n) {
    return block_.ReadS8(&v, n.Get());
}
bool StateVisitor::Get(int16_t& v, const StateName& n) {
    return block_.ReadS16(&v, n.Get());
}
bool StateVisitor::Get(int32_t& v, const StateName& n) {
    return block_.ReadS32(&v, n.Get());
}
bool StateVisitor::Get(int64_t& v, const StateName& n) {
    return block_.ReadS64(&v, n.Get());
}
bool StateVisitor::Get(bool& v, const StateName& n) {
    return block_.ReadBool(&v, n.Get());
}

bool StateVisitor::Guarded(const void* address, size_t size) const {
    const auto* start = static_cast<const uint8_t*>(address);
    for (const Range& range : ranges_) {
        // The object must lie wholly inside a single range. For a range of offsets 0 to 100, 20
        // bytes at 80 are guarded, while 20 bytes at 90 are not, nor is an object that spans two
        // adjacent ranges.
        if (start >= range.start && start + size <= range.start + range.size) {
            return true;
        }
    }
    return false;
}

bool StateVisitor::Blob(void* data, uint64_t size, const StateName& name) {
    if (!loading_) {
        return block_.WriteBlob(data, size, name.Get());
    }
    // The old bytes are saved before ReadBlob, since even a failed read may have overwritten some
    // of them. The undo step holds the plain address, so the memory must still exist when the step
    // runs.
    if (size != 0 && size <= SIZE_MAX && Guarded(data, static_cast<size_t>(size))) {
        std::vector<uint8_t> before(static_cast<const uint8_t*>(data),
                                    static_cast<const uint8_t*>(data) + size);
        undo_.push_back([data, before] { std::memcpy(data, before.data(), before.size()); });
    }
    return block_.ReadBlob(data, size, name.Get());
}

bool StateVisitor::Queue(RingBufferStream& queue, std::vector<uint8_t>& loaded,
                         const StateName& sizeName, const StateName& dataName,
                         const std::function<bool(int32_t)>& valid) {
    if (!loading_) {
        std::vector<uint8_t> bytes(static_cast<size_t>(queue.Size()));
        // Peeks without consuming, so saving leaves the queue as it was.
        queue.Peek(bytes.data(), bytes.size(), false);
        const auto size = static_cast<int32_t>(bytes.size());
        // An empty queue stores only its size and no blob field; the loading side leaves the blob
        // out in the same case, which keeps both in step.
        return Put(size, sizeName) &&
               (size == 0 || block_.WriteBlob(bytes.data(), bytes.size(), dataName.Get()));
    }
    int32_t size = 0;
    // valid is asked before the sign is tested, so it can be handed a negative size. An empty
    // function accepts any size.
    if (!Get(size, sizeName) || (valid && !valid(size)) || size < 0) {
        return false;
    }
    // A blob cannot be longer than what is left of the state: a damaged count allocates nothing.
    if (!Holds(size)) {
        return false;
    }
    // Loading fills only this buffer and leaves the queue alone; putting the bytes into the queue
    // is up to the caller.
    loaded.assign(static_cast<size_t>(size), 0);
    return size == 0 || block_.ReadBlob(loaded.data(), loaded.size(), dataName.Get());
}

bool StateVisitor::Text(StringBase& text, const StateName& name) {
    if (!loading_) {
        return block_.WriteText(text, name.Get());
    }
    // The undo step keeps a reference to the text, which must outlive it, and its own copy of the
    // characters. The shared pointer lets the lambda itself be copied. The copy is taken before
    // ReadText, which can fail after it has assigned a shortened text.
    if (Guarded(&text, sizeof(StringBase))) {
        std::shared_ptr<StringBase> before = text.Substring(0, text.Length());
        undo_.push_back([&text, before] { text.AssignAny(*before); });
    }
    return block_.ReadText(text, name.Get());
}

bool StateVisitor::Holds(int64_t size) const {
    const Stream* stream = block_.GetStream();
    // Subtracting the position avoids the overflow that adding it to a large size could cause.
    // With 100 bytes in the stream and position 90, a size of 10 passes and 11 does not. Zero and
    // negative sizes pass too, so a caller has to reject negative ones itself, as Queue does.
    return !loading_ || size <= 0 || stream == nullptr ||
           size <= stream->Size() - stream->Position();
}

// Open and Close bracket a group of fields under one name, and on loading both names must match
// the saved ones.
bool StateVisitor::Open(const StateName& name) {
    if (!loading_) {
        return block_.WriteMarker(StateBlock::kBlockOpen, name.Get());
    }
    return block_.ReadMarker(&name.Get(), StateBlock::kBlockOpen, nullptr);
}

bool StateVisitor::Close(const StateName& name) {
    if (!loading_) {
        return block_.WriteMarker(StateBlock::kBlockClose, name.Get());
    }
    // The next byte must be the closing marker, so a group that was loaded with fewer fields than
    // were saved fails here instead of shifting whatever follows.
    return block_.ReadMarker(&name.Get(), StateBlock::kBlockClose, nullptr);
}

}  // namespace common
