// SPDX-License-Identifier: GPL-2.0-or-later
// Typed values: one setting or inspectable variable as an unsigned or signed integer of 1, 2, 4
// or 8 bytes, a boolean, a string or a raw 32-bit word. ValueHolder owns its value and takes
// the type of whatever is stored in it; ValueRef points at a variable of a fixed type owned by
// someone else and refuses values that do not fit it.
//
// Typed record (settings streams): check = (type ^ type >> 4) & 0Fh, the type code, then the
// value: an integer in its width, little-endian; a boolean as FFh or 00h; a string as a string
// record.
#pragma once

#include <cstdint>
#include <memory>

#include "common/strings.h"

namespace common {

class Stream;

// Type codes: bit 4 marks an integer, bit 5 a signed integer, the low four bits give the width.
// The codes are stored in typed records.
enum class ValueType : uint32_t {
    None = 0x00,   // unbound or detached
    Raw32 = 0x01,  // a 32-bit word without conversions, never in a record
    U8 = 0x11,
    U16 = 0x12,
    U32 = 0x14,
    U64 = 0x18,
    S8 = 0x31,
    S16 = 0x32,
    S32 = 0x34,
    S64 = 0x38,
    Bool = 0x40,
    String = 0x80,
};

// The check byte that precedes the type code in a typed record.
constexpr uint8_t TypedRecordCheck(ValueType type) {
    const uint32_t code = static_cast<uint32_t>(type);
    return static_cast<uint8_t>((code ^ (code >> 4)) & 0x0F);
}

// Every setter and getter answers whether the value was stored or delivered. Integer values
// pass exactly when the number lies within the destination's range (a ValueRef's variable for
// setters, the getter's own type for getters).
class TypedValue {
public:
    TypedValue() = default;
    TypedValue(const TypedValue&) = delete;
    TypedValue& operator=(const TypedValue&) = delete;
    virtual ~TypedValue() = default;

    ValueType Type() const { return type_; }

    // Type becomes None.
    virtual void Detach() { type_ = ValueType::None; }
    // Zeroes the value (empties a string) and keeps the type.
    virtual void Reset() = 0;

    virtual bool SetU8(uint8_t value) = 0;
    virtual bool SetU16(uint16_t value) = 0;
    virtual bool SetU32(uint32_t value) = 0;
    virtual bool SetU64(uint64_t value) = 0;
    virtual bool SetS8(int8_t value) = 0;
    virtual bool SetS16(int16_t value) = 0;
    virtual bool SetS32(int32_t value) = 0;
    virtual bool SetS64(int64_t value) = 0;
    virtual bool SetBool(bool value) = 0;
    virtual bool SetString(const StringBase& value) = 0;
    virtual bool SetRaw32(uint32_t value) = 0;

    virtual bool GetU8(uint8_t* out) const = 0;
    virtual bool GetU16(uint16_t* out) const = 0;
    virtual bool GetU32(uint32_t* out) const = 0;
    virtual bool GetU64(uint64_t* out) const = 0;
    virtual bool GetS8(int8_t* out) const = 0;
    virtual bool GetS16(int16_t* out) const = 0;
    virtual bool GetS32(int32_t* out) const = 0;
    virtual bool GetS64(int64_t* out) const = 0;
    virtual bool GetBool(bool* out) const = 0;
    // Assigns the string (converting between widths) into out.
    virtual bool GetString(StringBase& out) const = 0;
    // The string object itself: the held one, or the bound variable.
    virtual bool GetStringPtr(StringBase** out) const = 0;
    // A copy of the string in its own width, or null when the value is not a string.
    virtual std::unique_ptr<StringBase> CopyString() const = 0;
    virtual bool GetRaw32(uint32_t* out) const = 0;

    // Copies src into this value through the getter and setter of src's type.
    bool Assign(const TypedValue& src);
    // Reads one typed record and stores it. The two header bytes are consumed even when the
    // record is then refused.
    bool Read(Stream& in);
    // As Read; sets *changed to true when the current value differs from the stored one or
    // cannot be read in the stored type.
    bool ReadChanged(Stream& in, bool* changed);
    // Writes this value as one typed record. None and Raw32 have no record: the header is
    // written and the answer is false.
    bool Write(Stream& out) const;
    // Gives up the value: a held string is deleted, a bound variable is left alone; the type
    // becomes None.
    void Release() { Detach(); }

protected:
    void SetType(ValueType type) { type_ = type; }

private:
    bool ReadRecord(Stream& in, bool* changed);

    ValueType type_ = ValueType::None;
};

// A value with its own storage; every setter succeeds and sets the type.
class ValueHolder : public TypedValue {
public:
    ValueHolder() = default;
    ~ValueHolder() override = default;

    void Detach() override;
    void Reset() override;

    bool SetU8(uint8_t value) override;
    bool SetU16(uint16_t value) override;
    bool SetU32(uint32_t value) override;
    bool SetU64(uint64_t value) override;
    bool SetS8(int8_t value) override;
    bool SetS16(int16_t value) override;
    bool SetS32(int32_t value) override;
    bool SetS64(int64_t value) override;
    bool SetBool(bool value) override;
    // Stores a copy in the argument's own width.
    bool SetString(const StringBase& value) override;
    bool SetRaw32(uint32_t value) override;

    bool GetU8(uint8_t* out) const override;
    bool GetU16(uint16_t* out) const override;
    bool GetU32(uint32_t* out) const override;
    bool GetU64(uint64_t* out) const override;
    // On a signed held number these three write its truncated low bits to out before the range
    // test, so out changes even when the answer is false.
    bool GetS8(int8_t* out) const override;
    bool GetS16(int16_t* out) const override;
    bool GetS32(int32_t* out) const override;
    bool GetS64(int64_t* out) const override;
    bool GetBool(bool* out) const override;
    bool GetString(StringBase& out) const override;
    bool GetStringPtr(StringBase** out) const override;
    std::unique_ptr<StringBase> CopyString() const override;
    bool GetRaw32(uint32_t* out) const override;

private:
    void Store(ValueType type, uint64_t bits);
    template <typename T>
    bool GetInteger(T* out) const;

    // Integers: zero-extended (unsigned types) or sign-extended (signed types); Bool: 0 or 1;
    // Raw32: the word.
    uint64_t bits_ = 0;
    std::unique_ptr<StringBase> string_;
};

// A value bound to a variable owned elsewhere, converting every value to the variable's type.
// It is created unbound (type None) and bound once; the variable must outlive it.
class ValueRef : public TypedValue {
public:
    ValueRef() = default;
    ~ValueRef() override = default;

    // Binds to a variable of the given type: an integer of the type's width and signedness, a
    // bool, a 32-bit word (Raw32) or a StringBase.
    void Bind(ValueType type, void* target);
    void Bind(uint8_t* target) { Bind(ValueType::U8, target); }
    void Bind(uint16_t* target) { Bind(ValueType::U16, target); }
    void Bind(uint32_t* target) { Bind(ValueType::U32, target); }
    void Bind(uint64_t* target) { Bind(ValueType::U64, target); }
    void Bind(int8_t* target) { Bind(ValueType::S8, target); }
    void Bind(int16_t* target) { Bind(ValueType::S16, target); }
    void Bind(int32_t* target) { Bind(ValueType::S32, target); }
    void Bind(int64_t* target) { Bind(ValueType::S64, target); }
    void Bind(bool* target) { Bind(ValueType::Bool, target); }
    void Bind(StringBase* target) { Bind(ValueType::String, target); }
    void* Target() const { return target_; }

    void Reset() override;

    bool SetU8(uint8_t value) override;
    bool SetU16(uint16_t value) override;
    bool SetU32(uint32_t value) override;
    bool SetU64(uint64_t value) override;
    bool SetS8(int8_t value) override;
    bool SetS16(int16_t value) override;
    bool SetS32(int32_t value) override;
    bool SetS64(int64_t value) override;
    bool SetBool(bool value) override;
    bool SetString(const StringBase& value) override;
    bool SetRaw32(uint32_t value) override;

    bool GetU8(uint8_t* out) const override;
    bool GetU16(uint16_t* out) const override;
    bool GetU32(uint32_t* out) const override;
    bool GetU64(uint64_t* out) const override;
    bool GetS8(int8_t* out) const override;
    bool GetS16(int16_t* out) const override;
    bool GetS32(int32_t* out) const override;
    bool GetS64(int64_t* out) const override;
    bool GetBool(bool* out) const override;
    bool GetString(StringBase& out) const override;
    bool GetStringPtr(StringBase** out) const override;
    std::unique_ptr<StringBase> CopyString() const override;
    bool GetRaw32(uint32_t* out) const override;

private:
    template <typename T>
    bool SetInteger(T value);
    template <typename T>
    bool GetInteger(T* out) const;
    StringBase* TargetString() const;

    void* target_ = nullptr;
};

}  // namespace common
