// SPDX-License-Identifier: GPL-2.0-or-later
// The tagged record format of saved states.
//
// String record: flags, check byte, u16 byte size, the characters (no terminator).
//   flags = character kind (bits 0-3) | 80h | (character size - 1) << 4: 81h for 8-bit text,
//   92h for 16-bit text; check = flags ^ (size & FFh) ^ (size >> 8).
// Field record: F8h, the name as a string record, a type byte, the little-endian value.
// Block: F0h and a name record opens it, FFh and the same name record closes it.
//
// The format is positional: a reader asks for exactly the records the writer produced, in the
// same order, with the same names and types, and fails at the first mismatch with the stream
// left after the last byte it consumed.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "common/strings.h"

namespace common {

class RingBufferStream;
class Stream;

static_assert(std::endian::native == std::endian::little,
              "state records store the host's scalars as they lie in memory");

namespace StringIO {

// Fails when the text's byte size exceeds 65535 or its character size exceeds 8 (nothing is
// written then); true when every byte was written.
bool WriteString(Stream& s, const StringBase& text);
// Reads one string record into target (converting between 8 and 16 bits as needed), cut at its
// first zero character. False on failure; target is then unchanged.
bool ReadString(Stream& s, StringBase& target);
// Reads one string record into a new string of the stored kind; null on failure.
std::unique_ptr<StringBase> ReadString(Stream& s);

}  // namespace StringIO

class StateBlock {
public:
    static constexpr uint8_t kBlockOpen = 0xF0;
    static constexpr uint8_t kBlockClose = 0xFF;
    static constexpr uint8_t kField = 0xF8;

    // Field type bytes: the low bits are the width - 1, bit 6 marks a signed value; bool shares
    // its type with i8.
    static constexpr uint8_t kTypeU8 = 0x00;
    static constexpr uint8_t kTypeU16 = 0x01;
    static constexpr uint8_t kTypeU32 = 0x03;
    static constexpr uint8_t kTypeU64 = 0x07;
    static constexpr uint8_t kTypeS8 = 0x40;
    static constexpr uint8_t kTypeBool = 0x40;
    static constexpr uint8_t kTypeS16 = 0x41;
    static constexpr uint8_t kTypeS32 = 0x43;
    static constexpr uint8_t kTypeS64 = 0x47;
    static constexpr uint8_t kTypeText = 0x80;  // | (character size - 1)
    static constexpr uint8_t kTypeBlob = 0xC0;

    // Records go to or come from stream; with owns set the block deletes the stream.
    explicit StateBlock(Stream* stream, bool owns = false) : stream_(stream), owns_(owns) {}
    StateBlock(const StateBlock&) = delete;
    StateBlock& operator=(const StateBlock&) = delete;
    virtual ~StateBlock();

    Stream* GetStream() const { return stream_; }

    // Writers: true only when every byte of the record was written.
    bool WriteU8(const uint8_t* value, const StringBase& name);
    bool WriteU16(const uint16_t* value, const StringBase& name);
    bool WriteU32(const uint32_t* value, const StringBase& name);
    bool WriteU64(const uint64_t* value, const StringBase& name);
    bool WriteS8(const int8_t* value, const StringBase& name);
    bool WriteS16(const int16_t* value, const StringBase& name);
    bool WriteS32(const int32_t* value, const StringBase& name);
    bool WriteS64(const int64_t* value, const StringBase& name);
    // Stored as 01h or 00h.
    bool WriteBool(const bool* value, const StringBase& name);
    // u32 count = characters + 1, then the characters with their terminating zero.
    bool WriteText(const StringBase& text, const StringBase& name);
    // u32 length, then the bytes; a size of 2^32 or more is refused before anything is written.
    bool WriteBlob(const void* data, uint64_t size, const StringBase& name);
    // The marker byte (kBlockOpen or kBlockClose) and the name record.
    bool WriteMarker(uint8_t marker, const StringBase& name);

    // Readers: true only when the record matched (marker, name, type) and was read completely.
    // After a short read the destination may hold a partial value.
    bool ReadU8(uint8_t* value, const StringBase& name);
    bool ReadU16(uint16_t* value, const StringBase& name);
    bool ReadU32(uint32_t* value, const StringBase& name);
    bool ReadU64(uint64_t* value, const StringBase& name);
    bool ReadS8(int8_t* value, const StringBase& name);
    bool ReadS16(int16_t* value, const StringBase& name);
    bool ReadS32(int32_t* value, const StringBase& name);
    bool ReadS64(int64_t* value, const StringBase& name);
    // Any non-zero stored byte is true.
    bool ReadBool(bool* flag, const StringBase& name);
    // The stored text must end with its zero character and hold no other.
    bool ReadText(StringBase& text, const StringBase& name);
    // The stored length must equal size.
    bool ReadBlob(void* data, uint64_t size, const StringBase& name);
    // Reads the marker byte, which must equal marker, then the name: into outName when given
    // (any name is accepted), else it must equal *expected.
    bool ReadMarker(const StringBase* expected, uint8_t marker, StringBase* outName);
    // Reads one string record and answers whether it equals expected (exact, any width).
    bool ExpectName(const StringBase& expected);

private:
    bool WriteField(const void* value, uint64_t width, uint8_t type, const StringBase& name);
    bool ReadFieldHeader(uint8_t type, const StringBase& name);
    bool ReadField(void* value, uint64_t width, uint8_t type, const StringBase& name);
    bool ReadByte(uint8_t* byte);
    bool WriteByte(uint8_t byte);

    Stream* stream_ = nullptr;
    bool owns_ = false;
};

// The name of a field or block: a literal, or a string built by the caller (which outlives the
// call).
class StateName {
public:
    StateName(const char* text) : text_(text) {}         // NOLINT: literals convert implicitly
    StateName(const StringBase& name) : name_(&name) {}  // NOLINT
    StateName(const StateName&) = delete;
    StateName& operator=(const StateName&) = delete;

    const StringBase& Get() const { return name_ != nullptr ? *name_ : text_; }

private:
    NarrowString text_;
    const StringBase* name_ = nullptr;
};

// A record's fields listed once for both directions. A record's visit function calls the visitor
// field by field in record order; in a save each call writes its field, in a load the same call
// reads the field back into the same variable, so that no field can be saved without being
// loaded. Every call answers whether its record was written, or read and accepted; the visit
// function stops at the first false. A load assigns a scalar variable only once its field was
// read whole and passed its check; blobs and texts are read in place.
class StateVisitor {
public:
    enum class Direction : uint8_t { kSave, kLoad };

    StateVisitor(StateBlock& block, Direction direction)
        : block_(block), loading_(direction == Direction::kLoad) {}
    StateVisitor(const StateVisitor&) = delete;
    StateVisitor& operator=(const StateVisitor&) = delete;

    bool Loading() const { return loading_; }
    bool Saving() const { return !loading_; }
    StateBlock& Block() const { return block_; }

    // A field of the variable's own type: u8 to u64, s8 to s64, bool.
    template <typename T>
    bool operator()(T& value, const StateName& name) {
        return As<T>(value, name);
    }
    // A field that a load takes only when valid(the value read) holds.
    template <typename T, typename Valid>
    bool operator()(T& value, const StateName& name, Valid&& valid) {
        return As<T>(value, name, std::forward<Valid>(valid));
    }
    // A field stored as the scalar type Stored: a save converts the variable to it, a load
    // converts the value read back (once valid holds for it).
    template <typename Stored, typename T>
    bool As(T& value, const StateName& name) {
        return As<Stored>(value, name, [](const Stored&) { return true; });
    }
    template <typename Stored, typename T, typename Valid>
    bool As(T& value, const StateName& name, Valid&& valid) {
        static_assert(kIsScalar<Stored>, "a field is u8 to u64, s8 to s64 or bool");
        if (!loading_) {
            const auto stored = static_cast<Stored>(value);
            return Put(stored, name);
        }
        Stored read{};
        if (!Get(read, name) || !valid(read)) {
            return false;
        }
        Take(value, static_cast<T>(read));
        return true;
    }
    // A field that the object fixes (a version, a size, a configuration): a save writes value,
    // a load requires the same value. The overloads by type make an untyped literal a compile
    // error rather than an s32.
    bool Expect(uint8_t value, const StateName& name) { return ExpectValue(value, name); }
    bool Expect(uint16_t value, const StateName& name) { return ExpectValue(value, name); }
    bool Expect(uint32_t value, const StateName& name) { return ExpectValue(value, name); }
    bool Expect(uint64_t value, const StateName& name) { return ExpectValue(value, name); }
    bool Expect(int8_t value, const StateName& name) { return ExpectValue(value, name); }
    bool Expect(int16_t value, const StateName& name) { return ExpectValue(value, name); }
    bool Expect(int32_t value, const StateName& name) { return ExpectValue(value, name); }
    bool Expect(int64_t value, const StateName& name) { return ExpectValue(value, name); }
    bool Expect(bool value, const StateName& name) { return ExpectValue(value, name); }
    // size bytes at data, stored as a blob of that length.
    bool Blob(void* data, uint64_t size, const StateName& name);
    // An object of plain bytes (a double, an array of scalars) stored as a blob of its size.
    template <typename T>
    bool Raw(T& object, const StateName& name) {
        static_assert(std::is_trivially_copyable_v<T>, "a blob holds plain bytes");
        return Blob(&object, sizeof(T), name);
    }
    // A blob that packs variables at fixed offsets: places(uint8_t* image) lists each of them
    // once with Place. It runs before a save writes the image (copying the variables in) and
    // after a load read it (assigning them from it as fields read are assigned); the bytes that
    // no variable covers are saved as 0.
    template <typename Places>
    bool Image(uint64_t size, const StateName& name, Places&& places) {
        std::vector<uint8_t> image(static_cast<size_t>(size));
        if (!loading_) {
            places(image.data());
        }
        if (!Blob(image.data(), size, name)) {
            return false;
        }
        if (loading_) {
            places(image.data());
        }
        return true;
    }
    template <typename T>
    void Place(uint8_t* at, T& variable) {
        static_assert(std::is_trivially_copyable_v<T>, "an image holds plain bytes");
        if (!loading_) {
            std::memcpy(at, &variable, sizeof(T));
            return;
        }
        T value;
        std::memcpy(&value, at, sizeof(T));
        Take(variable, value);
    }
    bool Text(StringBase& text, const StateName& name);
    // A byte queue stored as its unread count (s32) and, when that is not 0, a blob of the
    // unread bytes. A save leaves the queue as it is. A load checks the count with valid (when
    // given) before it reads or allocates anything, and reads the bytes into loaded: the caller
    // puts them into its queue once the record is accepted.
    bool Queue(RingBufferStream& queue, std::vector<uint8_t>& loaded, const StateName& sizeName,
               const StateName& dataName, const std::function<bool(int32_t)>& valid = nullptr);
    // Whether a load's stream still holds size bytes: a size read from the record is checked
    // before anything of that size is allocated. True in a save.
    bool Holds(int64_t size) const;
    // Block markers.
    bool Open(const StateName& name);
    bool Close(const StateName& name);
    // A block that holds its version alone: the marker, "VER" (u8), the marker.
    bool VersionBlock(const StateName& name, uint8_t version) {
        return Open(name) && Expect(version, "VER") && Close(name);
    }
    // A value that a load derives from the fields read: assigned as a field read is (and given
    // back by a refused Atomic step); a save assigns nothing.
    template <typename T>
    void Assign(T& variable, const T& value) {
        if (loading_) {
            Take(variable, value);
        }
    }
    // A check that only a load makes: true in a save.
    bool Check(bool loadedValuesValid) const { return !loading_ || loadedValuesValid; }

    // Runs body (a function answering bool) as one step: when a load's body answers false,
    // every variable inside object that the visitor assigned meanwhile gets its value of before
    // back, so that a refused record leaves the object as it was. Variables outside object (the
    // body's own, or held on the heap) are not restored. An outer refusal restores what inner
    // steps assigned too.
    template <typename Object, typename Body>
    bool Atomic(Object& object, Body&& body) {
        const size_t mark = undo_.size();
        ranges_.push_back({reinterpret_cast<const uint8_t*>(&object), sizeof(Object)});
        const bool ok = body();
        ranges_.pop_back();
        if (!ok) {
            while (undo_.size() > mark) {
                undo_.back()();
                undo_.pop_back();
            }
        }
        if (ranges_.empty()) {
            undo_.clear();
        }
        return ok;
    }

private:
    template <typename T>
    static constexpr bool kIsScalar =
        std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
        std::is_same_v<T, uint64_t> || std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
        std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, bool>;

    struct Range {
        const uint8_t* start = nullptr;
        size_t size = 0;
    };

    bool Put(uint8_t value, const StateName& name);
    bool Put(uint16_t value, const StateName& name);
    bool Put(uint32_t value, const StateName& name);
    bool Put(uint64_t value, const StateName& name);
    bool Put(int8_t value, const StateName& name);
    bool Put(int16_t value, const StateName& name);
    bool Put(int32_t value, const StateName& name);
    bool Put(int64_t value, const StateName& name);
    bool Put(bool value, const StateName& name);
    bool Get(uint8_t& value, const StateName& name);
    bool Get(uint16_t& value, const StateName& name);
    bool Get(uint32_t& value, const StateName& name);
    bool Get(uint64_t& value, const StateName& name);
    bool Get(int8_t& value, const StateName& name);
    bool Get(int16_t& value, const StateName& name);
    bool Get(int32_t& value, const StateName& name);
    bool Get(int64_t& value, const StateName& name);
    bool Get(bool& value, const StateName& name);
    template <typename T>
    bool ExpectValue(T value, const StateName& name) {
        if (!loading_) {
            return Put(value, name);
        }
        T read{};
        return Get(read, name) && read == value;
    }
    // Whether a variable at address lies inside an object of an open Atomic step.
    bool Guarded(const void* address, size_t size) const;
    template <typename T>
    void Take(T& variable, const T& value) {
        if (Guarded(&variable, sizeof(T))) {
            undo_.push_back([&variable, before = variable] { variable = before; });
        }
        variable = value;
    }

    StateBlock& block_;
    bool loading_ = false;
    std::vector<Range> ranges_;
    std::vector<std::function<void()>> undo_;
};

// A load's checks that a field is at most max, or at least min (of the field's own type).
template <typename T>
auto AtMost(T max) {
    return [max](const T& value) { return value <= max; };
}
template <typename T>
auto AtLeast(T min) {
    return [min](const T& value) { return value >= min; };
}

}  // namespace common
