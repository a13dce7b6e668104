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
#include <memory>

#include "common/strings.h"

namespace common {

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

}  // namespace common
