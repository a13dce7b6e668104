// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/typed_value.h"

#include <type_traits>
#include <utility>

#include "common/state_block.h"
#include "common/stream.h"

namespace common {

namespace {

// Bool and Raw32 land in the default branch here and in IsSignedInteger, so ValueHolder's integer
// getters refuse a held boolean or raw word instead of converting it.
bool IsUnsignedInteger(ValueType type) {
    switch (type) {
        case ValueType::U8:
        case ValueType::U16:
        case ValueType::U32:
        case ValueType::U64:
            return true;
        default:
            return false;
    }
}

// Tells ValueHolder::GetInteger to read the 64 stored bits back as a signed number. Bits of all
// ones mean -1 under a signed type, but the largest uint64_t under U64.
bool IsSignedInteger(ValueType type) {
    switch (type) {
        case ValueType::S8:
        case ValueType::S16:
        case ValueType::S32:
        case ValueType::S64:
            return true;
        default:
            return false;
    }
}

// Stores value into a variable of type D when the number lies within D's range.
template <typename D, typename T>
bool StoreIfFits(void* target, T value) {
    // std::in_range compares the mathematical values, so a negative number never passes for an
    // unsigned D, where a plain comparison could first convert it to a large positive one. Storing
    // 300 into a uint8_t is refused and the variable keeps its old number.
    if (!std::in_range<D>(value)) {
        return false;
    }
    *static_cast<D*>(target) = static_cast<D>(value);
    return true;
}

// Delivers the variable of type D when its number lies within T's range.
template <typename D, typename T>
bool LoadIfFits(const void* target, T* out) {
    // Read in the variable's own type D first, so that the range test sees the true number. On
    // refusal out is left untouched: an int32_t holding -5 is not delivered to a uint32_t getter.
    const D value = *static_cast<const D*>(target);
    if (!std::in_range<T>(value)) {
        return false;
    }
    *out = static_cast<T>(value);
    return true;
}

// Shared by the integer cases of Write. The getter comes in as a member pointer and still
// dispatches virtually, so the same code serves ValueHolder and ValueRef. The number goes out as
// its bytes lie in memory, which gives the record's little-endian form on a little-endian host.
template <typename T>
bool WriteInteger(const TypedValue& value, Stream& out, bool (TypedValue::*get)(T*) const) {
    T number{};
    return (value.*get)(&number) && out.Write(&number, sizeof number) == sizeof number;
}

// Shared by the integer cases of ReadRecord: takes the number from the stream, compares it with
// the current value if asked, then stores it. The width read follows the record's type, not the
// type of the value that receives it.
template <typename T>
bool ReadInteger(TypedValue& value, Stream& in, bool* changed, bool (TypedValue::*get)(T*) const,
                 bool (TypedValue::*set)(T)) {
    T number{};
    // A short read ends here, before the comparison and the setter, so neither the value nor
    // *changed is touched.
    if (in.Read(&number, sizeof number) != sizeof number) {
        return false;
    }
    // The comparison has to come before the setter, which overwrites the current value.
    if (changed != nullptr) {
        T current{};
        // Numbers are compared, not types: an S32 variable holding 7 and a U8 record of 7 count as
        // equal. If the variable holds -1, GetU8 refuses it, and that alone counts as a change.
        if (!(value.*get)(&current) || current != number) {
            *changed = true;
        }
    }
    // A ValueRef can still refuse here, for example a U8 record of 200 for an S8 variable. The
    // number has been consumed by then, so the stream stands at the end of the record, and
    // *changed may already be true.
    return (value.*set)(number);
}

}  // namespace

// --- TypedValue --------------------------------------------------------------------------------

bool TypedValue::Assign(const TypedValue& src) {
    // The type of src picks the getter, and the matching setter decides what happens to it. A
    // ValueHolder takes over that type; a ValueRef keeps its own and refuses a number out of its
    // range. With a src of type None nothing is changed and the answer is false.
    switch (src.Type()) {
        case ValueType::U8: {
            uint8_t v = 0;
            return src.GetU8(&v) && SetU8(v);
        }
        case ValueType::U16: {
            uint16_t v = 0;
            return src.GetU16(&v) && SetU16(v);
        }
        case ValueType::U32: {
            uint32_t v = 0;
            return src.GetU32(&v) && SetU32(v);
        }
        case ValueType::U64: {
            uint64_t v = 0;
            return src.GetU64(&v) && SetU64(v);
        }
        case ValueType::S8: {
            int8_t v = 0;
            return src.GetS8(&v) && SetS8(v);
        }
        case ValueType::S16: {
            int16_t v = 0;
            return src.GetS16(&v) && SetS16(v);
        }
        case ValueType::S32: {
            int32_t v = 0;
            return src.GetS32(&v) && SetS32(v);
        }
        case ValueType::S64: {
            int64_t v = 0;
            return src.GetS64(&v) && SetS64(v);
        }
        case ValueType::Bool: {
            bool v = false;
            return src.GetBool(&v) && SetBool(v);
        }
        case ValueType::Raw32: {
            uint32_t v = 0;
            return src.GetRaw32(&v) && SetRaw32(v);
        }
        case ValueType::String: {
            // The string passes through a copy of its own, so the setter never works on the object
            // that src holds or is bound to.
            const std::unique_ptr<StringBase> copy = src.CopyString();
            return copy != nullptr && SetString(*copy);
        }
        default:
            return false;
    }
}

bool TypedValue::Write(Stream& out) const {
    // All type codes fit in one byte, the highest being 80h. For S32 the code is 34h and the check
    // is (34h ^ 03h) & 0Fh = 07h, so the header is 07h 34h.
    const uint8_t header[2] = {TypedRecordCheck(type_), static_cast<uint8_t>(type_)};
    if (out.Write(header, sizeof header) != sizeof header) {
        return false;
    }
    // Each type is fetched through the getter of the same type, so the range test cannot refuse
    // the number; a false answer from an integer case means that the stream took too few bytes.
    switch (type_) {
        case ValueType::U8:
            return WriteInteger<uint8_t>(*this, out, &TypedValue::GetU8);
        case ValueType::U16:
            return WriteInteger<uint16_t>(*this, out, &TypedValue::GetU16);
        case ValueType::U32:
            return WriteInteger<uint32_t>(*this, out, &TypedValue::GetU32);
        case ValueType::U64:
            return WriteInteger<uint64_t>(*this, out, &TypedValue::GetU64);
        case ValueType::S8:
            return WriteInteger<int8_t>(*this, out, &TypedValue::GetS8);
        case ValueType::S16:
            return WriteInteger<int16_t>(*this, out, &TypedValue::GetS16);
        case ValueType::S32:
            return WriteInteger<int32_t>(*this, out, &TypedValue::GetS32);
        case ValueType::S64:
            return WriteInteger<int64_t>(*this, out, &TypedValue::GetS64);
        case ValueType::Bool: {
            bool flag = false;
            if (!GetBool(&flag)) {
                return false;
            }
            const uint8_t byte = flag ? 0xFF : 0x00;
            return out.Write(&byte, 1) == 1;
        }
        case ValueType::String: {
            const std::unique_ptr<StringBase> copy = CopyString();
            return copy != nullptr && StringIO::WriteString(out, *copy);
        }
        default:
            return false;
    }
}

bool TypedValue::Read(Stream& in) {
    // The null pointer turns the comparison with the current value off.
    return ReadRecord(in, nullptr);
}

// *changed is only ever set to true, never to false. The caller clears it beforehand, and can pass
// one flag through a series of reads to learn whether any of them differed.
bool TypedValue::ReadChanged(Stream& in, bool* changed) {
    bool ignored = false;
    return ReadRecord(in, changed != nullptr ? changed : &ignored);
}

// Common body of Read and ReadChanged. The record's type code decides how many bytes follow and
// which setter gets them; the type of this value matters only inside that setter.
bool TypedValue::ReadRecord(Stream& in, bool* changed) {
    uint8_t header[2] = {};
    if (in.Read(header, sizeof header) != sizeof header) {
        return false;
    }
    const ValueType type = static_cast<ValueType>(header[1]);
    // For a String record the code is 80h and the check must be (80h ^ 08h) & 0Fh = 08h. The check
    // covers only the type code, so damage in the value itself is not noticed here.
    if (header[0] != TypedRecordCheck(type)) {
        return false;
    }
    switch (type) {
        case ValueType::U8:
            return ReadInteger<uint8_t>(*this, in, changed, &TypedValue::GetU8, &TypedValue::SetU8);
        case ValueType::U16:
            return ReadInteger<uint16_t>(*this, in, changed, &TypedValue::GetU16,
                                         &TypedValue::SetU16);
        case ValueType::U32:
            return ReadInteger<uint32_t>(*this, in, changed, &TypedValue::GetU32,
                                         &TypedValue::SetU32);
        case ValueType::U64:
            return ReadInteger<uint64_t>(*this, in, changed, &TypedValue::GetU64,
                                         &TypedValue::SetU64);
        case ValueType::S8:
            return ReadInteger<int8_t>(*this, in, changed, &TypedValue::GetS8, &TypedValue::SetS8);
        case ValueType::S16:
            return ReadInteger<int16_t>(*this, in, changed, &TypedValue::GetS16,
                                        &TypedValue::SetS16);
        case ValueType::S32:
            return ReadInteger<int32_t>(*this, in, changed, &TypedValue::GetS32,
                                        &TypedValue::SetS32);
        case ValueType::S64:
            return ReadInteger<int64_t>(*this, in, changed, &TypedValue::GetS64,
                                        &TypedValue::SetS64);
        case ValueType::Bool: {
            uint8_t byte = 0;
            if (in.Read(&byte, 1) != 1) {
                return false;
            }
            // Any byte but 00h reads as true, although Write produces only FFh for it.
            const bool flag = byte != 0;
            if (changed != nullptr) {
                bool current = false;
                // A current value that is not a Bool makes GetBool answer false and so counts as a
                // change, even if SetBool then refuses the record.
                if (!GetBool(&current) || current != flag) {
                    *changed = true;
                }
            }
            return SetBool(flag);
        }
        case ValueType::String: {
            // The whole string is read before anything is compared or stored, so a failed read
            // leaves the current string as it was.
            const std::unique_ptr<StringBase> text = StringIO::ReadString(in);
            if (text == nullptr) {
                return false;
            }
            if (changed != nullptr) {
                const std::unique_ptr<StringBase> current = CopyString();
                if (current == nullptr || current->CompareAny(*text) != 0) {
                    *changed = true;
                }
            }
            return SetString(*text);
        }
        // Reached by a code with a correct check but no record form, such as Raw32 or None. How
        // long its value would be is unknown, so nothing after the header is consumed.
        default:
            return false;
    }
}

// --- ValueHolder -------------------------------------------------------------------------------

void ValueHolder::Store(ValueType type, uint64_t bits) {
    // Dropping the string with every store keeps string_ empty under all types but String. It also
    // ends the life of a pointer that GetStringPtr gave out earlier.
    string_.reset();
    bits_ = bits;
    SetType(type);
}

void ValueHolder::Detach() {
    string_.reset();
    bits_ = 0;
    // The qualified name calls the base version, which sets the type to None; an unqualified call
    // would come back to this method without end.
    TypedValue::Detach();
}

void ValueHolder::Reset() {
    bits_ = 0;
    // The string object is emptied but kept, so the type stays String and the getters go on
    // delivering it.
    if (string_ != nullptr) {
        string_->Clear();
    }
}

bool ValueHolder::SetU8(uint8_t value) {
    Store(ValueType::U8, value);
    return true;
}
bool ValueHolder::SetU16(uint16_t value) {
    Store(ValueType::U16, value);
    return true;
}
bool ValueHolder::SetU32(uint32_t value) {
    Store(ValueType::U32, value);
    return true;
}
bool ValueHolder::SetU64(uint64_t value) {
    Store(ValueType::U64, value);
    return true;
}
bool ValueHolder::SetS8(int8_t value) {
    // Widening through int64_t extends the sign: -1 is kept as 64 one bits and GetS64 gives back
    // -1. Going through uint8_t would keep 255 instead.
    Store(ValueType::S8, static_cast<uint64_t>(static_cast<int64_t>(value)));
    return true;
}
bool ValueHolder::SetS16(int16_t value) {
    Store(ValueType::S16, static_cast<uint64_t>(static_cast<int64_t>(value)));
    return true;
}
bool ValueHolder::SetS32(int32_t value) {
    Store(ValueType::S32, static_cast<uint64_t>(static_cast<int64_t>(value)));
    return true;
}
bool ValueHolder::SetS64(int64_t value) {
    Store(ValueType::S64, static_cast<uint64_t>(value));
    return true;
}
bool ValueHolder::SetBool(bool value) {
    Store(ValueType::Bool, value ? 1 : 0);
    return true;
}
bool ValueHolder::SetRaw32(uint32_t value) {
    Store(ValueType::Raw32, value);
    return true;
}

bool ValueHolder::SetString(const StringBase& value) {
    // The copy is made before Store, because value may be the very string held here, obtained from
    // GetStringPtr, and Store deletes that one.
    std::unique_ptr<StringBase> copy = value.Substring(0, value.Length());
    Store(ValueType::String, 0);
    string_ = std::move(copy);
    return true;
}

// Delivers a held integer of any width or signedness to any integer getter, provided the number
// fits T. The held type only selects whether bits_ is tested as an unsigned or a signed number.
template <typename T>
bool ValueHolder::GetInteger(T* out) const {
    if (out == nullptr) {
        return false;
    }
    if (IsUnsignedInteger(Type())) {
        if (!std::in_range<T>(bits_)) {
            return false;
        }
        *out = static_cast<T>(bits_);
        return true;
    }
    if (IsSignedInteger(Type())) {
        const int64_t number = static_cast<int64_t>(bits_);
        // A held S32 of 300 asked for as int8_t leaves 44 in out (300 - 256) and the answer is
        // false. Callers of the narrow signed getters must go by the answer and not by an
        // unchanged out.
        if constexpr (std::is_signed_v<T> && sizeof(T) < sizeof(int64_t)) {
            // The narrow signed getters store the truncated bits whether or not the number fits.
            *out = static_cast<T>(number);
        }
        if (!std::in_range<T>(number)) {
            return false;
        }
        *out = static_cast<T>(number);
        return true;
    }
    // None, Bool, Raw32 and String have no integer reading.
    return false;
}

bool ValueHolder::GetU8(uint8_t* out) const {
    return GetInteger(out);
}
bool ValueHolder::GetU16(uint16_t* out) const {
    return GetInteger(out);
}
bool ValueHolder::GetU32(uint32_t* out) const {
    return GetInteger(out);
}
bool ValueHolder::GetU64(uint64_t* out) const {
    return GetInteger(out);
}
bool ValueHolder::GetS8(int8_t* out) const {
    return GetInteger(out);
}
bool ValueHolder::GetS16(int16_t* out) const {
    return GetInteger(out);
}
bool ValueHolder::GetS32(int32_t* out) const {
    return GetInteger(out);
}
bool ValueHolder::GetS64(int64_t* out) const {
    return GetInteger(out);
}

bool ValueHolder::GetBool(bool* out) const {
    if (out == nullptr || Type() != ValueType::Bool) {
        return false;
    }
    *out = bits_ != 0;
    return true;
}

bool ValueHolder::GetRaw32(uint32_t* out) const {
    // Only a value stored by SetRaw32 passes; a held U32 is refused even though its bits would
    // look the same.
    if (out == nullptr || Type() != ValueType::Raw32) {
        return false;
    }
    *out = static_cast<uint32_t>(bits_);
    return true;
}

bool ValueHolder::GetString(StringBase& out) const {
    if (Type() != ValueType::String || string_ == nullptr) {
        return false;
    }
    out.AssignAny(*string_);
    return true;
}

// The holder keeps ownership. The pointer is valid until the next setter call, Detach or the
// holder's end, and changes made through it change the held string.
bool ValueHolder::GetStringPtr(StringBase** out) const {
    if (out == nullptr || Type() != ValueType::String || string_ == nullptr) {
        return false;
    }
    *out = string_.get();
    return true;
}

std::unique_ptr<StringBase> ValueHolder::CopyString() const {
    if (Type() != ValueType::String || string_ == nullptr) {
        return nullptr;
    }
    return string_->Substring(0, string_->Length());
}

// --- ValueRef ----------------------------------------------------------------------------------

void ValueRef::Bind(ValueType type, void* target) {
    target_ = target;
    // A null target leaves the type at None, so a type other than None means that target_ can be
    // dereferenced. The setters, getters and Reset rely on this and test only the type.
    SetType(target != nullptr ? type : ValueType::None);
}

// Null unless the type is String. After Detach the type is None while target_ still holds the old
// address, so the type is what decides.
StringBase* ValueRef::TargetString() const {
    return Type() == ValueType::String ? static_cast<StringBase*>(target_) : nullptr;
}

void ValueRef::Reset() {
    switch (Type()) {
        case ValueType::U8:
        // Zero has the same bits in both signednesses, so each pair shares one store through the
        // unsigned type of that width.
        case ValueType::S8:
            *static_cast<uint8_t*>(target_) = 0;
            break;
        case ValueType::U16:
        case ValueType::S16:
            *static_cast<uint16_t*>(target_) = 0;
            break;
        case ValueType::U32:
        case ValueType::S32:
        case ValueType::Raw32:
            *static_cast<uint32_t*>(target_) = 0;
            break;
        case ValueType::U64:
        case ValueType::S64:
            *static_cast<uint64_t*>(target_) = 0;
            break;
        case ValueType::Bool:
            *static_cast<bool*>(target_) = false;
            break;
        case ValueType::String:
            TargetString()->Clear();
            break;
        default:
            break;
    }
}

// The type of the variable, not that of the argument, selects the range test: SetU32(200) on a U8
// variable stores 200, while SetU32(256) is refused and leaves it alone.
template <typename T>
bool ValueRef::SetInteger(T value) {
    switch (Type()) {
        case ValueType::U8:
            return StoreIfFits<uint8_t>(target_, value);
        case ValueType::U16:
            return StoreIfFits<uint16_t>(target_, value);
        case ValueType::U32:
            return StoreIfFits<uint32_t>(target_, value);
        case ValueType::U64:
            return StoreIfFits<uint64_t>(target_, value);
        case ValueType::S8:
            return StoreIfFits<int8_t>(target_, value);
        case ValueType::S16:
            return StoreIfFits<int16_t>(target_, value);
        case ValueType::S32:
            return StoreIfFits<int32_t>(target_, value);
        case ValueType::S64:
            return StoreIfFits<int64_t>(target_, value);
        default:
            return false;
    }
}

// Unlike the narrow signed getters of ValueHolder, this one leaves out unchanged whenever the
// answer is false.
template <typename T>
bool ValueRef::GetInteger(T* out) const {
    if (out == nullptr) {
        return false;
    }
    switch (Type()) {
        case ValueType::U8:
            return LoadIfFits<uint8_t>(target_, out);
        case ValueType::U16:
            return LoadIfFits<uint16_t>(target_, out);
        case ValueType::U32:
            return LoadIfFits<uint32_t>(target_, out);
        case ValueType::U64:
            return LoadIfFits<uint64_t>(target_, out);
        case ValueType::S8:
            return LoadIfFits<int8_t>(target_, out);
        case ValueType::S16:
            return LoadIfFits<int16_t>(target_, out);
        case ValueType::S32:
            return LoadIfFits<int32_t>(target_, out);
        case ValueType::S64:
            return LoadIfFits<int64_t>(target_, out);
        default:
            return false;
    }
}

bool ValueRef::SetU8(uint8_t value) {
    return SetInteger(value);
}
bool ValueRef::SetU16(uint16_t value) {
    return SetInteger(value);
}
bool ValueRef::SetU32(uint32_t value) {
    return SetInteger(value);
}
bool ValueRef::SetU64(uint64_t value) {
    return SetInteger(value);
}
bool ValueRef::SetS8(int8_t value) {
    return SetInteger(value);
}
bool ValueRef::SetS16(int16_t value) {
    return SetInteger(value);
}
bool ValueRef::SetS32(int32_t value) {
    return SetInteger(value);
}
bool ValueRef::SetS64(int64_t value) {
    return SetInteger(value);
}

bool ValueRef::SetBool(bool value) {
    // Booleans are not converted: an integer variable refuses SetBool, and a Bool variable refuses
    // every integer setter.
    if (Type() != ValueType::Bool) {
        return false;
    }
    *static_cast<bool*>(target_) = value;
    return true;
}

bool ValueRef::SetRaw32(uint32_t value) {
    if (Type() != ValueType::Raw32) {
        return false;
    }
    *static_cast<uint32_t*>(target_) = value;
    return true;
}

bool ValueRef::SetString(const StringBase& value) {
    StringBase* target = TargetString();
    if (target == nullptr) {
        return false;
    }
    // The bound string object stays in place and only its text is replaced, so pointers to it
    // remain valid.
    target->AssignAny(value);
    return true;
}

bool ValueRef::GetU8(uint8_t* out) const {
    return GetInteger(out);
}
bool ValueRef::GetU16(uint16_t* out) const {
    return GetInteger(out);
}
bool ValueRef::GetU32(uint32_t* out) const {
    return GetInteger(out);
}
bool ValueRef::GetU64(uint64_t* out) const {
    return GetInteger(out);
}
bool ValueRef::GetS8(int8_t* out) const {
    return GetInteger(out);
}
bool ValueRef::GetS16(int16_t* out) const {
    return GetInteger(out);
}
bool ValueRef::GetS32(int32_t* out) const {
    return GetInteger(out);
}
bool ValueRef::GetS64(int64_t* out) const {
    return GetInteger(out);
}

bool ValueRef::GetBool(bool* out) const {
    if (out == nullptr || Type() != ValueType::Bool) {
        return false;
    }
    *out = *static_cast<const bool*>(target_);
    return true;
}

bool ValueRef::GetRaw32(uint32_t* out) const {
    if (out == nullptr || Type() != ValueType::Raw32) {
        return false;
    }
    *out = *static_cast<const uint32_t*>(target_);
    return true;
}

bool ValueRef::GetString(StringBase& out) const {
    const StringBase* target = TargetString();
    if (target == nullptr) {
        return false;
    }
    out.AssignAny(*target);
    return true;
}

// Hands out the bound variable itself, so writing through the pointer changes the owner's string
// directly, without going through SetString.
bool ValueRef::GetStringPtr(StringBase** out) const {
    StringBase* target = TargetString();
    if (out == nullptr || target == nullptr) {
        return false;
    }
    *out = target;
    return true;
}

// The caller owns the result, which no longer follows the variable. ReadRecord compares against
// such a copy, and Assign and Write pass it on.
std::unique_ptr<StringBase> ValueRef::CopyString() const {
    const StringBase* target = TargetString();
    if (target == nullptr) {
        return nullptr;
    }
    return target->Substring(0, target->Length());
}

}  // namespace common
