// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/typed_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "common/memory_bytes.h"
#include "common/stream.h"

namespace common {
namespace {

using Bytes = test_support::Bytes;
using Source = test_support::ByteSource;
using test_support::Contents;

// --- Typed record -------------------------------------------------------------------------------

// Every type code with its check byte and value bytes; each record reads back into a fresh
// holder that writes the same bytes again.
TEST(TypedRecordTest, EveryTypeCodeWithItsCheckByte) {
    struct Case {
        ValueType type;
        std::function<void(ValueHolder&)> set;
        Bytes expected;
    };
    // The second byte is the type code and the first is its check, which in these rows equals the
    // two hex digits of the code XORed: 0x34 gives 3 ^ 4 = 7. Values follow with the low byte
    // first. A string adds its own header, where 0x82 is 0x81 ^ 3 for the length 3, then a
    // two-byte length and the characters.
    const Case cases[] = {
        {ValueType::U8, [](ValueHolder& v) { v.SetU8(0xAB); }, {0x00, 0x11, 0xAB}},
        {ValueType::U16, [](ValueHolder& v) { v.SetU16(0x1234); }, {0x03, 0x12, 0x34, 0x12}},
        {ValueType::U32,
         [](ValueHolder& v) { v.SetU32(0x89ABCDEF); },
         {0x05, 0x14, 0xEF, 0xCD, 0xAB, 0x89}},
        {ValueType::U64,
         [](ValueHolder& v) { v.SetU64(0x8000000000000001ull); },
         {0x09, 0x18, 0x01, 0, 0, 0, 0, 0, 0, 0x80}},
        {ValueType::S8, [](ValueHolder& v) { v.SetS8(-3); }, {0x02, 0x31, 0xFD}},
        {ValueType::S16, [](ValueHolder& v) { v.SetS16(-3); }, {0x01, 0x32, 0xFD, 0xFF}},
        {ValueType::S32,
         [](ValueHolder& v) { v.SetS32(-3); },
         {0x07, 0x34, 0xFD, 0xFF, 0xFF, 0xFF}},
        {ValueType::S64,
         [](ValueHolder& v) { v.SetS64(std::numeric_limits<int64_t>::min()); },
         {0x0B, 0x38, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {ValueType::Bool, [](ValueHolder& v) { v.SetBool(true); }, {0x04, 0x40, 0xFF}},
        {ValueType::Bool, [](ValueHolder& v) { v.SetBool(false); }, {0x04, 0x40, 0x00}},
        {ValueType::String,
         [](ValueHolder& v) { v.SetString(NarrowString("VER")); },
         {0x08, 0x80, 0x81, 0x82, 0x03, 0x00, 'V', 'E', 'R'}},
    };
    for (const Case& c : cases) {
        // The enum is cast to an integer so that a failure message names the type code.
        const int code = static_cast<int>(c.type);
        ValueHolder value;
        c.set(value);
        EXPECT_EQ(value.Type(), c.type) << code;
        MemoryStream out;
        out.Create(0, -1);
        EXPECT_TRUE(value.Write(out)) << code;
        EXPECT_EQ(Contents(out), c.expected) << code;

        Source in(c.expected);
        ValueHolder back;
        EXPECT_TRUE(back.Read(in.stream)) << code;
        EXPECT_EQ(back.Type(), c.type) << code;
        // The read must stop exactly at the end of the record, or a following record would start
        // at the wrong byte.
        EXPECT_EQ(in.stream.Position(), in.stream.Size()) << code;
        MemoryStream again;
        again.Create(0, -1);
        // Writing the value again compares type and content in one step, without a getter for each
        // type.
        EXPECT_TRUE(back.Write(again)) << code;
        EXPECT_EQ(Contents(again), c.expected) << code;
    }
}

TEST(TypedRecordTest, TypesWithoutRecordWriteHeaderAndFail) {
    ValueHolder none;
    ValueHolder raw;
    raw.SetRaw32(5);
    for (const auto& [value, expected] :
         {std::pair<ValueHolder*, Bytes>{&none, {0x00, 0x00}}, {&raw, {0x01, 0x01}}}) {
        MemoryStream out;
        out.Create(0, -1);
        // The two header bytes are already in the stream when Write returns false, so a caller
        // that goes on after the failure has a header without a value there.
        EXPECT_FALSE(value->Write(out));
        EXPECT_EQ(Contents(out), expected);
    }
}

TEST(TypedRecordTest, RefusedRecords) {
    struct Case {
        const char* what;
        Bytes bytes;
        // Stream position after the refused read. A bad header stops at 2 with the value bytes
        // unread, while a short value uses up what there is, so a failed read does not rewind the
        // stream.
        int64_t consumed;
    };
    // In the last row the string header should carry 0x81 ^ 1 = 0x80 but has 0x00. Its four bytes
    // are read, which gives 6 with the type header, and the 'x' stays unread.
    const Case cases[] = {
        {"wrong check byte reads no value", {0x00, 0x12, 0x34, 0x12}, 2},
        {"check of another type", {0x03, 0x11, 0x34}, 2},
        {"raw word has no record", {0x01, 0x01, 0, 0, 0, 0}, 2},
        {"no value", {0x00, 0x00}, 2},
        {"unknown code with its check", {0x04, 0x15, 0}, 2},
        {"short value", {0x05, 0x14, 0x01, 0x02}, 4},
        {"one header byte", {0x00}, 1},
        {"bad string record", {0x08, 0x80, 0x81, 0x00, 0x01, 0x00, 'x'}, 6},
    };
    for (const Case& c : cases) {
        Source in(c.bytes);
        ValueHolder value;
        // The holder starts with a known value and type, so that a refused record can be seen to
        // replace neither.
        value.SetU8(9);
        EXPECT_FALSE(value.Read(in.stream)) << c.what;
        EXPECT_EQ(in.stream.Position(), c.consumed) << c.what;
        uint8_t kept = 0;
        EXPECT_TRUE(value.GetU8(&kept) && kept == 9) << c.what;
    }
}

TEST(TypedRecordTest, ReadConvertsIntoBoundVariable) {
    // 38h holding 300.
    const Bytes s64of300 = {0x0B, 0x38, 0x2C, 0x01, 0, 0, 0, 0, 0, 0};
    uint8_t u8 = 7;
    ValueRef toU8;
    toU8.Bind(&u8);
    // Each read gets a source of its own, because reading moves the stream on even when the value
    // is refused.
    Source a(s64of300);
    EXPECT_FALSE(toU8.Read(a.stream));
    EXPECT_EQ(u8, 7);

    uint16_t u16 = 0;
    ValueRef toU16;
    toU16.Bind(&u16);
    Source b(s64of300);
    // The record holds a signed 64-bit number and the variable is unsigned 16-bit: the value
    // decides whether it can be stored, not the type in the record.
    EXPECT_TRUE(toU16.Read(b.stream));
    EXPECT_EQ(u16, 300);

    // Any non-zero boolean byte is true.
    bool flag = false;
    ValueRef toBool;
    toBool.Bind(&flag);
    Source c({0x04, 0x40, 0x01});
    EXPECT_TRUE(toBool.Read(c.stream));
    EXPECT_TRUE(flag);

    // A string record into a bound string of the other width.
    WideString text("old");
    ValueRef toText;
    toText.Bind(&text);
    // The length is 2, so the check byte of the string header is 0x81 ^ 0x02. The characters are
    // narrow in the record and are widened on their way into the bound string.
    Source d({0x08, 0x80, 0x81, 0x81 ^ 0x02, 0x02, 0x00, 'o', 'k'});
    EXPECT_TRUE(toText.Read(d.stream));
    EXPECT_EQ(text.CompareAny(NarrowString("ok")), 0);

    // A boolean record into an integer variable is refused.
    Source e({0x04, 0x40, 0x01});
    EXPECT_FALSE(toU16.Read(e.stream));
    EXPECT_EQ(u16, 300);
}

TEST(TypedRecordTest, ReadChangedReportsDifferences) {
    struct Case {
        const char* what;
        Bytes record;
        bool changed;
    };
    // The bound variable holds 5 (u16) before each read.
    const Case cases[] = {
        {"same number", {0x03, 0x12, 0x05, 0x00}, false},
        {"same number, wider type", {0x0B, 0x38, 0x05, 0, 0, 0, 0, 0, 0, 0}, false},
        {"other number", {0x03, 0x12, 0x06, 0x00}, true},
        {"negative number", {0x02, 0x31, 0xFF}, true},
        {"boolean", {0x04, 0x40, 0x01}, true},
    };
    for (const Case& c : cases) {
        uint16_t variable = 5;
        ValueRef ref;
        ref.Bind(&variable);
        Source in(c.record);
        // The flag starts as false, so a row that expects true proves that the call set it.
        bool changed = false;
        ref.ReadChanged(in.stream, &changed);
        EXPECT_EQ(changed, c.changed) << c.what;
    }

    NarrowString text("abc");
    ValueRef ref;
    ref.Bind(&text);
    bool changed = false;
    Source same({0x08, 0x80, 0x81, 0x81 ^ 0x03, 0x03, 0x00, 'a', 'b', 'c'});
    EXPECT_TRUE(ref.ReadChanged(same.stream, &changed));
    EXPECT_FALSE(changed);
    // Only the case of the last letter differs from the bound text, and that is enough to report a
    // change and store the new text.
    Source other({0x08, 0x80, 0x81, 0x81 ^ 0x03, 0x03, 0x00, 'a', 'b', 'C'});
    EXPECT_TRUE(ref.ReadChanged(other.stream, &changed));
    EXPECT_TRUE(changed);
    EXPECT_STREQ(text.CStr(), "abC");
}

// --- Range rule ---------------------------------------------------------------------------------

// Each row: a setter applied to a ValueRef bound to a variable of the given type.
TEST(ValueRefTest, SettersStoreOnlyWhatFitsTheVariable) {
    // The start value 0x5A is 90, which fits every one of these types and is not stored by any
    // row, so finding it afterwards means the variable was left alone.
    struct Vars {
        uint8_t u8 = 0x5A;
        uint16_t u16 = 0x5A;
        uint32_t u32 = 0x5A;
        uint64_t u64 = 0x5A;
        int8_t s8 = 0x5A;
        int16_t s16 = 0x5A;
        int32_t s32 = 0x5A;
        int64_t s64 = 0x5A;
    };
    struct Case {
        const char* what;
        ValueType target;
        // The setter is called through TypedValue, the interface shared by bound variables and
        // holders.
        std::function<bool(TypedValue&)> set;
        bool stored;
        int64_t expected;  // the variable afterwards, widened
    };
    // Most rows sit at a limit or one step past it: -128 fits an s8 and -129 does not. A value out
    // of range is refused, not wrapped, so 200 does not turn into -56. Booleans, raw words and
    // strings never convert to an integer, even where the value would fit, as with true into a u8.
    const Case cases[] = {
        {"u8 <- u32 255", ValueType::U8, [](TypedValue& v) { return v.SetU32(255); }, true, 255},
        {"u8 <- u32 256", ValueType::U8, [](TypedValue& v) { return v.SetU32(256); }, false, 0x5A},
        {"u8 <- s16 -1", ValueType::U8, [](TypedValue& v) { return v.SetS16(-1); }, false, 0x5A},
        {"u8 <- s64 0", ValueType::U8, [](TypedValue& v) { return v.SetS64(0); }, true, 0},
        {"s8 <- u8 200", ValueType::S8, [](TypedValue& v) { return v.SetU8(200); }, false, 0x5A},
        {"s8 <- u8 127", ValueType::S8, [](TypedValue& v) { return v.SetU8(127); }, true, 127},
        {"s8 <- s64 -128", ValueType::S8, [](TypedValue& v) { return v.SetS64(-128); }, true, -128},
        {"s8 <- s64 -129", ValueType::S8, [](TypedValue& v) { return v.SetS64(-129); }, false,
         0x5A},
        {"u16 <- u64 65535", ValueType::U16, [](TypedValue& v) { return v.SetU64(65535); }, true,
         65535},
        {"u16 <- s32 65536", ValueType::U16, [](TypedValue& v) { return v.SetS32(65536); }, false,
         0x5A},
        {"s16 <- s32 -32768", ValueType::S16, [](TypedValue& v) { return v.SetS32(-32768); }, true,
         -32768},
        {"s16 <- u16 32768", ValueType::S16, [](TypedValue& v) { return v.SetU16(32768); }, false,
         0x5A},
        {"u32 <- s8 -1", ValueType::U32, [](TypedValue& v) { return v.SetS8(-1); }, false, 0x5A},
        {"u32 <- u64 2^32", ValueType::U32, [](TypedValue& v) { return v.SetU64(0x100000000ull); },
         false, 0x5A},
        {"s32 <- u32 2^31", ValueType::S32, [](TypedValue& v) { return v.SetU32(0x80000000u); },
         false, 0x5A},
        {"s32 <- s64 -2^31", ValueType::S32, [](TypedValue& v) { return v.SetS64(-0x80000000ll); },
         true, -0x80000000ll},
        {"u64 <- s64 -1", ValueType::U64, [](TypedValue& v) { return v.SetS64(-1); }, false, 0x5A},
        {"s64 <- u64 2^63", ValueType::S64,
         [](TypedValue& v) { return v.SetU64(0x8000000000000000ull); }, false, 0x5A},
        {"s64 <- u64 2^63-1", ValueType::S64,
         [](TypedValue& v) { return v.SetU64(0x7FFFFFFFFFFFFFFFull); }, true, 0x7FFFFFFFFFFFFFFFll},
        {"u8 <- bool", ValueType::U8, [](TypedValue& v) { return v.SetBool(true); }, false, 0x5A},
        {"u32 <- raw", ValueType::U32, [](TypedValue& v) { return v.SetRaw32(1); }, false, 0x5A},
        {"u8 <- string", ValueType::U8,
         [](TypedValue& v) { return v.SetString(NarrowString("1")); }, false, 0x5A},
    };
    for (const Case& c : cases) {
        // Every row gets fresh variables, so a value stored by one row cannot hide a failure in
        // the next.
        Vars vars;
        // Hands f the variable of the case's type.
        const auto withTarget = [&vars, &c](auto f) {
            // The return type is deduced, so f must give the same type for all of these variables.
            // That is why the reader further down casts its result to int64_t.
            switch (c.target) {
                case ValueType::U8:
                    return f(vars.u8);
                case ValueType::U16:
                    return f(vars.u16);
                case ValueType::U32:
                    return f(vars.u32);
                case ValueType::U64:
                    return f(vars.u64);
                case ValueType::S8:
                    return f(vars.s8);
                case ValueType::S16:
                    return f(vars.s16);
                case ValueType::S32:
                    return f(vars.s32);
                // The table uses S64 as the one remaining target. Any type added to the table
                // without a case here would be bound to s64 as well.
                default:
                    return f(vars.s64);
            }
        };
        ValueRef ref;
        // The generic lambda passes a pointer of the exact variable type, and that pointer selects
        // the Bind overload, so the reference takes its type from the variable.
        withTarget([&ref](auto& variable) { ref.Bind(&variable); });
        EXPECT_EQ(c.set(ref), c.stored) << c.what;
        const int64_t after =
            withTarget([](const auto& variable) { return static_cast<int64_t>(variable); });
        EXPECT_EQ(after, c.expected) << c.what;
    }
}

TEST(ValueRefTest, GettersDeliverOnlyWhatFitsTheOutput) {
    int8_t minusOne = -1;
    ValueRef ref;
    ref.Bind(&minusOne);
    uint16_t u16 = 0xBEEF;
    // A refused get leaves the output untouched, here 0xBEEF, so the result must be checked before
    // the output is used.
    EXPECT_FALSE(ref.GetU16(&u16));
    EXPECT_EQ(u16, 0xBEEF);
    int64_t s64 = 0;
    EXPECT_TRUE(ref.GetS64(&s64));
    EXPECT_EQ(s64, -1);

    uint64_t big = 0xFFFFFFFFFFFFFFFFull;
    ValueRef bigRef;
    bigRef.Bind(&big);
    int64_t out = 7;
    // All bits are set, so copying the bits would give -1. The number itself is above the signed
    // maximum, and the get is refused.
    EXPECT_FALSE(bigRef.GetS64(&out));
    EXPECT_EQ(out, 7);
    uint64_t u64 = 0;
    EXPECT_TRUE(bigRef.GetU64(&u64));
    EXPECT_EQ(u64, big);
    bool flag = false;
    EXPECT_FALSE(bigRef.GetBool(&flag));
    EXPECT_EQ(bigRef.CopyString(), nullptr);
}

TEST(ValueRefTest, NonIntegerTargets) {
    bool flag = false;
    uint32_t raw = 0;
    NarrowString text("x");
    ValueRef flagRef;
    ValueRef rawRef;
    ValueRef textRef;
    flagRef.Bind(&flag);
    // The type has to be named here, because a plain uint32_t pointer binds as an ordinary U32,
    // which refuses SetRaw32.
    rawRef.Bind(ValueType::Raw32, &raw);
    textRef.Bind(&text);

    EXPECT_TRUE(flagRef.SetBool(true));
    EXPECT_TRUE(flag);
    // Integers do not become booleans, not even 0, which could be read as false.
    EXPECT_FALSE(flagRef.SetU8(0));
    EXPECT_TRUE(rawRef.SetRaw32(0xCAFEBABE));
    EXPECT_EQ(raw, 0xCAFEBABE);
    // A raw word and a U32 have the same size but do not convert in either direction, for setters
    // and getters alike.
    EXPECT_FALSE(rawRef.SetU32(1));
    uint32_t word = 0;
    EXPECT_FALSE(rawRef.GetU32(&word));
    EXPECT_TRUE(rawRef.GetRaw32(&word));
    EXPECT_EQ(word, 0xCAFEBABE);

    WideString wide;
    wide.AssignW(u"\u00E9t\u00E9");
    // Each wide unit here fits in one byte, so the narrow string receives E9h, 't' and E9h.
    EXPECT_TRUE(textRef.SetString(wide));
    EXPECT_STREQ(text.CStr(), "\xE9t\xE9");
    StringBase* same = nullptr;
    EXPECT_TRUE(textRef.GetStringPtr(&same));
    // GetStringPtr hands out the bound string itself, so changes through the pointer reach the
    // variable. CopyString returns a separate object that the caller owns.
    EXPECT_EQ(same, &text);
    const auto copy = textRef.CopyString();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Kind(), 1);
    EXPECT_NE(copy.get(), &text);
    EXPECT_FALSE(textRef.SetBool(true));
}

TEST(ValueRefTest, ResetZeroesTheVariableDetachAndReleaseLeaveIt) {
    uint64_t u64 = ~0ull;
    int16_t s16 = -1;
    bool flag = true;
    NarrowString text("abc");
    ValueRef a, b, c, d;
    a.Bind(&u64);
    b.Bind(&s16);
    c.Bind(&flag);
    d.Bind(&text);
    for (ValueRef* r : {&a, &b, &c, &d}) {
        // Reset writes through the binding: numbers become 0, the boolean false and the string
        // empty. The binding itself stays, as the type of d shows below.
        r->Reset();
    }
    EXPECT_EQ(u64, 0u);
    EXPECT_EQ(s16, 0);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(d.Type(), ValueType::String);

    // The string is refilled directly, so that a Release which cleared it would be noticed.
    text.Assign("keep", -1);
    d.Release();
    EXPECT_EQ(d.Type(), ValueType::None);
    EXPECT_STREQ(text.CStr(), "keep");
    EXPECT_FALSE(d.SetString(NarrowString("x")));
    a.Detach();
    // With the binding gone there is nowhere to store the 1, so the setter fails and the variable
    // keeps the 0 from the reset.
    EXPECT_FALSE(a.SetU8(1));
    EXPECT_EQ(u64, 0u);
}

// --- ValueHolder --------------------------------------------------------------------------------

TEST(ValueHolderTest, SettersSetTheType) {
    // One holder goes through all the setters, so each has to replace the type left by the one
    // before. A bound reference, by contrast, keeps the type of its variable.
    ValueHolder v;
    EXPECT_EQ(v.Type(), ValueType::None);
    const std::pair<std::function<bool(ValueHolder&)>, ValueType> cases[] = {
        {[](ValueHolder& h) { return h.SetU8(1); }, ValueType::U8},
        {[](ValueHolder& h) { return h.SetU16(1); }, ValueType::U16},
        {[](ValueHolder& h) { return h.SetU32(1); }, ValueType::U32},
        {[](ValueHolder& h) { return h.SetU64(1); }, ValueType::U64},
        {[](ValueHolder& h) { return h.SetS8(1); }, ValueType::S8},
        {[](ValueHolder& h) { return h.SetS16(1); }, ValueType::S16},
        {[](ValueHolder& h) { return h.SetS32(1); }, ValueType::S32},
        {[](ValueHolder& h) { return h.SetS64(1); }, ValueType::S64},
        {[](ValueHolder& h) { return h.SetBool(true); }, ValueType::Bool},
        {[](ValueHolder& h) { return h.SetString(NarrowString("s")); }, ValueType::String},
        {[](ValueHolder& h) { return h.SetRaw32(1); }, ValueType::Raw32},
    };
    for (const auto& [set, type] : cases) {
        EXPECT_TRUE(set(v));
        EXPECT_EQ(v.Type(), type);
    }
}

TEST(ValueHolderTest, GettersFollowTheRangeRule) {
    ValueHolder big;
    // This is 2^63, one more than the largest signed 64-bit number.
    big.SetU64(0x8000000000000000ull);
    int64_t s64 = 0;
    uint64_t u64 = 0;
    EXPECT_FALSE(big.GetS64(&s64));
    EXPECT_TRUE(big.GetU64(&u64));
    EXPECT_EQ(u64, 0x8000000000000000ull);

    ValueHolder minusFive;
    minusFive.SetS64(-5);
    uint32_t u32 = 1;
    EXPECT_FALSE(minusFive.GetU64(&u64));
    EXPECT_FALSE(minusFive.GetU32(&u32));
    EXPECT_EQ(u32, 1u);
    int8_t s8 = 0;
    // The number is held as 64 bits, yet it can be read as an s8 because -5 is in range; the width
    // it was set with does not matter.
    EXPECT_TRUE(minusFive.GetS8(&s8));
    EXPECT_EQ(s8, -5);

    ValueHolder flag;
    flag.SetBool(true);
    uint8_t u8 = 3;
    // The integer getter refuses a held boolean and leaves 3 in place, although true could be
    // written as 1.
    EXPECT_FALSE(flag.GetU8(&u8));
    EXPECT_EQ(u8, 3);
    bool b = false;
    EXPECT_TRUE(flag.GetBool(&b));
    EXPECT_TRUE(b);
}

// The narrow signed getters store the truncated bits of a signed held number before refusing it.
TEST(ValueHolderTest, NarrowSignedGettersWriteTruncatedBitsBeforeRefusing) {
    ValueHolder v;
    // The low 8 bits are 45h and the low 16 bits are 2345h. Both getters return false after
    // storing them, so the output must not be taken for the old value after a failure.
    v.SetS32(0x12345);
    int8_t s8 = 0;
    int16_t s16 = 0;
    EXPECT_FALSE(v.GetS8(&s8));
    EXPECT_EQ(s8, 0x45);
    EXPECT_FALSE(v.GetS16(&s16));
    EXPECT_EQ(s16, 0x2345);
    // In two's complement this is FFFFFFFEFFFFFFFFh, whose low 32 bits are all ones and read as
    // -1.
    v.SetS64(-0x100000001ll);
    int32_t s32 = 0;
    EXPECT_FALSE(v.GetS32(&s32));
    EXPECT_EQ(s32, -1);
    // An unsigned held number leaves the output alone.
    v.SetU32(300);
    s8 = 9;
    EXPECT_FALSE(v.GetS8(&s8));
    EXPECT_EQ(s8, 9);
}

TEST(ValueHolderTest, StringsAreOwnedCopies) {
    NarrowString source("abc");
    ValueHolder v;
    v.SetString(source);
    // Changing the source after the set shows that the holder does not refer back to it.
    source.Assign("zzz", -1);
    StringBase* held = nullptr;
    ASSERT_TRUE(v.GetStringPtr(&held));
    EXPECT_STREQ(held->CStr(), "abc");
    EXPECT_EQ(held->Kind(), 1);
    WideString out;
    // The held string is narrow and the output is wide, so the text is converted on the way out.
    EXPECT_TRUE(v.GetString(out));
    EXPECT_EQ(out.CompareAny(NarrowString("abc")), 0);

    v.Reset();
    EXPECT_EQ(v.Type(), ValueType::String);
    // Reset empties the held string in place, so the pointer obtained earlier still refers to it
    // here. It is not used again once SetU8 has replaced the string.
    EXPECT_TRUE(held->IsEmpty());

    v.SetU8(1);
    EXPECT_EQ(v.CopyString(), nullptr);
    EXPECT_FALSE(v.GetString(out));
    v.SetString(NarrowString("x"));
    // Unlike Reset, Detach drops the type as well, and no string can be copied out afterwards.
    v.Detach();
    EXPECT_EQ(v.Type(), ValueType::None);
    EXPECT_EQ(v.CopyString(), nullptr);
}

TEST(ValueHolderTest, ResetKeepsTheType) {
    ValueHolder v;
    v.SetS16(-7);
    v.Reset();
    EXPECT_EQ(v.Type(), ValueType::S16);
    // Starts at 1 so that the 0 read below must come from the holder.
    int16_t s16 = 1;
    EXPECT_TRUE(v.GetS16(&s16));
    EXPECT_EQ(s16, 0);
}

// --- Assign -------------------------------------------------------------------------------------

TEST(TypedValueAssignTest, CopiesThroughTheSourceType) {
    ValueHolder text;
    text.SetString(NarrowString("name"));
    WideString boundText;
    ValueRef textRef;
    textRef.Bind(&boundText);
    // Assign takes the value in the type that the source holds and stores it by the target's own
    // rules, here from narrow to wide text.
    EXPECT_TRUE(textRef.Assign(text));
    EXPECT_EQ(boundText.CompareAny(NarrowString("name")), 0);

    uint32_t u32 = 4;
    ValueRef u32Ref;
    u32Ref.Bind(&u32);
    EXPECT_FALSE(u32Ref.Assign(text));
    EXPECT_EQ(u32, 4u);

    ValueHolder wide;
    wide.SetU16(300);
    uint8_t u8 = 1;
    ValueRef u8Ref;
    u8Ref.Bind(&u8);
    // The range rule applies to Assign too: 300 is refused and leaves 1, while 200 is stored
    // although its source type is wider.
    EXPECT_FALSE(u8Ref.Assign(wide));
    EXPECT_EQ(u8, 1);
    wide.SetU16(200);
    EXPECT_TRUE(u8Ref.Assign(wide));
    EXPECT_EQ(u8, 200);

    // From a bound variable into a holder, which takes the source's type.
    int16_t s16 = -9;
    ValueRef s16Ref;
    s16Ref.Bind(&s16);
    ValueHolder holder;
    EXPECT_TRUE(holder.Assign(s16Ref));
    EXPECT_EQ(holder.Type(), ValueType::S16);
    int64_t s64 = 0;
    EXPECT_TRUE(holder.GetS64(&s64));
    EXPECT_EQ(s64, -9);

    ValueHolder none;
    // A source without a value has no type to copy from, so the assignment fails.
    EXPECT_FALSE(holder.Assign(none));
    uint32_t raw = 0;
    ValueRef rawRef;
    rawRef.Bind(ValueType::Raw32, &raw);
    ValueHolder rawHolder;
    rawHolder.SetRaw32(0x1234);
    // Raw words can be assigned only when both sides are raw, since a U32 target refuses them.
    EXPECT_TRUE(rawRef.Assign(rawHolder));
    EXPECT_EQ(raw, 0x1234u);
}

}  // namespace
}  // namespace common
