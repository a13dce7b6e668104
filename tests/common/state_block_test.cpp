// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/state_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ring_buffer_stream.h"
#include "common/memory_bytes.h"
#include "common/stream.h"

namespace common {
namespace {

using Bytes = test_support::Bytes;
using test_support::Contents;

// A growable stream for writing.
struct Sink {
    // The stream starts empty and grows with what is written, so writes through this sink do not
    // run out of a fixed space.
    Sink() { stream.Create(0, -1); }
    Bytes bytes() { return Contents(stream); }
    MemoryStream stream;
    // The block keeps the address of the stream above, so a Sink must not be copied: the copy's
    // block would still write to the first stream.
    StateBlock block{&stream};
};

// A fixed stream over given bytes for reading.
struct Source : test_support::ByteSource {
    using ByteSource::ByteSource;
    // The stream belongs to the base class and exists before this member is made, so its address
    // can be taken here.
    StateBlock block{&stream};
};

// There is no length argument, so the text has to end with a zero and cannot hold one inside.
WideString Wide(const char16_t* text) {
    WideString w;
    w.AssignW(text);
    return w;
}

// --- String record ------------------------------------------------------------------------------

TEST(StringRecordTest, HeaderFlagsAndCheckByte) {
    struct Case {
        const char* what;
        std::function<bool(Stream&)> write;
        Bytes expected;
    };
    // The size counts bytes, not characters: two 16-bit characters give 04h. The check is the
    // flags XOR the size bytes, so "VER" has 81h ^ 03h = 82h and the 16-bit record has 92h ^ 04h =
    // 96h.
    const Case cases[] = {
        {"8-bit VER",
         [](Stream& s) { return StringIO::WriteString(s, NarrowString("VER")); },
         {0x81, 0x82, 0x03, 0x00, 0x56, 0x45, 0x52}},
        {"empty 8-bit",
         [](Stream& s) { return StringIO::WriteString(s, NarrowString("")); },
         {0x81, 0x81, 0x00, 0x00}},
        {"16-bit of two",
         [](Stream& s) { return StringIO::WriteString(s, Wide(u"A\u0141")); },
         {0x92, 0x96, 0x04, 0x00, 0x41, 0x00, 0x41, 0x01}},
        {"_DEV",
         [](Stream& s) { return StringIO::WriteString(s, NarrowString("_DEV")); },
         {0x81, 0x85, 0x04, 0x00, 0x5F, 0x44, 0x45, 0x56}},
    };
    for (const Case& c : cases) {
        MemoryStream s;
        s.Create(0, -1);
        EXPECT_TRUE(c.write(s)) << c.what;
        EXPECT_EQ(Contents(s), c.expected) << c.what;
    }
}

TEST(StringRecordTest, CheckByteCoversBothSizeBytes) {
    // 300 bytes: size 012Ch, check = 81h ^ 2Ch ^ 01h = ACh.
    MemoryStream s;
    s.Create(0, -1);
    const std::string text(300, 'x');
    ASSERT_TRUE(StringIO::WriteString(s, NarrowString(text.c_str())));
    const Bytes bytes = Contents(s);
    // 4 header bytes and 300 characters. If the check left out the high size byte, bytes[1] would
    // be 81h ^ 2Ch = ADh instead of ACh; shorter strings cannot show this, because their high byte
    // is 0.
    ASSERT_EQ(bytes.size(), 304u);
    EXPECT_EQ(bytes[0], 0x81);
    EXPECT_EQ(bytes[1], 0xAC);
    EXPECT_EQ(bytes[2], 0x2C);
    EXPECT_EQ(bytes[3], 0x01);
    s.Seek(0);
    const auto back = StringIO::ReadString(s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->CompareAny(NarrowString(text.c_str())), 0);
}

TEST(StringRecordTest, ReadsIntoTargetOrNewStringOfStoredKind) {
    MemoryStream s;
    s.Create(0, -1);
    ASSERT_TRUE(StringIO::WriteString(s, NarrowString("Abc")));
    ASSERT_TRUE(StringIO::WriteString(s, Wide(u"\u00E9t\u00E9")));
    ASSERT_TRUE(StringIO::WriteString(s, NarrowString("")));

    s.Seek(0);
    // Without a target the reader makes a new string of the width found in the record and returns
    // null on failure. An empty record is no failure: it gives a string of length 0.
    const auto narrow = StringIO::ReadString(s);
    const auto wide = StringIO::ReadString(s);
    const auto empty = StringIO::ReadString(s);
    ASSERT_TRUE(narrow && wide && empty);
    EXPECT_EQ(narrow->Kind(), 1);
    EXPECT_STREQ(narrow->CStr(), "Abc");
    EXPECT_EQ(wide->Kind(), 2);
    EXPECT_EQ(wide->CompareAny(Wide(u"\u00E9t\u00E9")), 0);
    EXPECT_EQ(empty->Kind(), 1);
    EXPECT_TRUE(empty->IsEmpty());

    // Into targets of the other width.
    s.Seek(0);
    // A target keeps its own width and the characters are converted. U+00E9 becomes the single
    // byte E9h in the narrow target.
    WideString wideTarget("old");
    NarrowString narrowTarget("old");
    ASSERT_TRUE(StringIO::ReadString(s, wideTarget));
    ASSERT_TRUE(StringIO::ReadString(s, narrowTarget));
    EXPECT_EQ(wideTarget.CompareAny(NarrowString("Abc")), 0);
    EXPECT_STREQ(narrowTarget.CStr(), "\xE9t\xE9");
}

TEST(StringRecordTest, SizeLimitRefusedBeforeWriting) {
    MemoryStream s;
    s.Create(0, -1);
    const std::string longest(65535, 'a');
    EXPECT_TRUE(StringIO::WriteString(s, NarrowString(longest.c_str())));
    // The size field has 16 bits, so 65535 bytes is the longest text a record can hold; the 4 are
    // its header.
    EXPECT_EQ(s.Size(), 65535 + 4);

    const std::string tooLong(65536, 'a');
    EXPECT_FALSE(StringIO::WriteString(s, NarrowString(tooLong.c_str())));
    // An unchanged size shows that the refusal comes before the header is written, so a failed
    // write leaves no partial record behind.
    EXPECT_EQ(s.Size(), 65535 + 4);
    // 32768 wide characters are 65536 bytes.
    const std::u16string wide(32768, u'a');
    EXPECT_FALSE(StringIO::WriteString(s, Wide(wide.c_str())));
    EXPECT_EQ(s.Size(), 65535 + 4);
}

TEST(StringRecordTest, MalformedRecordsRejectedTargetUnchanged) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The flags are 80h, plus the character size less one in the bits from 4 up, plus the kind in
    // the low bits: 81h is kind 1 of one byte, 92h kind 2 of two. The cases with wrong flags carry
    // a matching check byte, so it is the flags that get them refused.
    const Case cases[] = {
        {"bad check", {0x81, 0x83, 0x01, 0x00, 0x41}},
        {"flags without bit 7", {0x01, 0x00, 0x01, 0x00, 0x41}},
        {"kind 2 of character size 3", {0xA2, 0xA2 ^ 0x02, 0x02, 0x00, 0x41, 0x00}},
        {"kind 1 of character size 2", {0x91, 0x91 ^ 0x02, 0x02, 0x00, 0x41, 0x00}},
        {"kind 3", {0x83, 0x83 ^ 0x01, 0x01, 0x00, 0x41}},
        {"kind 0", {0x80, 0x80 ^ 0x01, 0x01, 0x00, 0x41}},
        {"short header", {0x81, 0x81, 0x00}},
        {"short characters", {0x81, 0x81 ^ 0x03, 0x03, 0x00, 0x41, 0x42}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        Source src(c.bytes);
        NarrowString target("keep");
        EXPECT_FALSE(StringIO::ReadString(src.stream, target)) << c.what;
        EXPECT_STREQ(target.CStr(), "keep") << c.what;
        // The failed read has moved the position, so the stream is rewound to give the second form
        // of ReadString the same bytes.
        src.stream.Seek(0);
        EXPECT_EQ(StringIO::ReadString(src.stream), nullptr) << c.what;
    }
}

TEST(StringRecordTest, EmbeddedZeroCutsTheText) {
    Source narrow({0x81, 0x81 ^ 0x03, 0x03, 0x00, 'a', 0x00, 'b'});
    const auto a = StringIO::ReadString(narrow.stream);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->CStr(), "a");
    // The text ends at the zero, but the whole record is consumed: 4 header bytes and 3
    // characters. Stopping at the zero would leave 'b' to be taken for the start of the next
    // record.
    EXPECT_EQ(narrow.stream.Position(), 7);

    // An odd byte size of a 16-bit record loses its last byte.
    Source wide({0x92, 0x92 ^ 0x05, 0x05, 0x00, 'x', 0x00, 'y', 0x00, 'z'});
    const auto w = StringIO::ReadString(wide.stream);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->CompareAny(NarrowString("xy")), 0);
    EXPECT_EQ(wide.stream.Position(), 9);
}

// --- Field records
// --------------------------------------------------------------------------------

// Every scalar writer with its golden bytes and the reader that takes the record back.
TEST(StateFieldTest, ScalarLayoutsAndRoundTrip) {
    struct Case {
        const char* what;
        std::function<bool(StateBlock&)> write;
        std::function<bool(StateBlock&)> readAndCheck;
        Bytes expected;
    };
    // The part common to the expected records: the field marker F8h and the name record of "VER".
    // What `with` appends is the type byte and the value.
    const Bytes ver = {0xF8, 0x81, 0x82, 0x03, 0x00, 0x56, 0x45, 0x52};
    auto with = [&ver](Bytes tail) {
        Bytes b = ver;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    const NarrowString name("VER");
    // A field of one scalar: written from value, then read back into a variable that starts
    // elsewhere (0, or 1 for a zero value) and compared with value.
    auto scalar = [&name, &with](const char* what, auto value, auto write, auto read, Bytes tail) {
        using T = decltype(value);
        // The value is captured by copy, as it is a parameter of `scalar`, while the name is
        // captured by reference and must outlive the table.
        return Case{what, [=, &name](StateBlock& b) { return (b.*write)(&value, name); },
                    [=, &name](StateBlock& b) {
                        // `!value` is 0 for a value that is not 0 and 1 for 0 or false, so the
                        // variable cannot hold the right answer before the read.
                        T v = static_cast<T>(!value);
                        return (b.*read)(&v, name) && v == value;
                    },
                    with(std::move(tail))};
    };
    // The type byte is the size in bytes less one, with 40h added for signed types: u32 gives 03h
    // and s64 gives 47h. A bool shares 40h with s8. Values are stored with the low byte first.
    const Case cases[] = {
        scalar("u8", uint8_t{5}, &StateBlock::WriteU8, &StateBlock::ReadU8, {0x00, 0x05}),
        scalar("u16", uint16_t{0x1234}, &StateBlock::WriteU16, &StateBlock::ReadU16,
               {0x01, 0x34, 0x12}),
        scalar("u32", uint32_t{0xDEADBEEF}, &StateBlock::WriteU32, &StateBlock::ReadU32,
               {0x03, 0xEF, 0xBE, 0xAD, 0xDE}),
        scalar("u64", uint64_t{0x0102030405060708ull}, &StateBlock::WriteU64, &StateBlock::ReadU64,
               {0x07, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}),
        scalar("s8", int8_t{-2}, &StateBlock::WriteS8, &StateBlock::ReadS8, {0x40, 0xFE}),
        scalar("s16", int16_t{-2}, &StateBlock::WriteS16, &StateBlock::ReadS16, {0x41, 0xFE, 0xFF}),
        scalar("s32", int32_t{-2}, &StateBlock::WriteS32, &StateBlock::ReadS32,
               {0x43, 0xFE, 0xFF, 0xFF, 0xFF}),
        scalar("s64", int64_t{-2}, &StateBlock::WriteS64, &StateBlock::ReadS64,
               {0x47, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        scalar("bool true", true, &StateBlock::WriteBool, &StateBlock::ReadBool, {0x40, 0x01}),
        scalar("bool false", false, &StateBlock::WriteBool, &StateBlock::ReadBool, {0x40, 0x00}),
    };
    for (const Case& c : cases) {
        Sink sink;
        ASSERT_TRUE(c.write(sink.block)) << c.what;
        EXPECT_EQ(sink.bytes(), c.expected) << c.what;
        Source src(sink.bytes());
        EXPECT_TRUE(c.readAndCheck(src.block)) << c.what;
        // The reader must consume exactly what the writer produced; a byte left over would shift
        // the fields that follow.
        EXPECT_EQ(src.stream.Position(), src.stream.Size()) << c.what;
    }
}

TEST(StateFieldTest, TypeByteMustMatchExceptSharedBoolAndS8) {
    Sink sink;
    const uint8_t u8 = 5;
    ASSERT_TRUE(sink.block.WriteU8(&u8, NarrowString("VER")));
    Source src(sink.bytes());
    uint16_t u16 = 0xAAAA;
    EXPECT_FALSE(src.block.ReadU16(&u16, NarrowString("VER")));
    EXPECT_EQ(u16, 0xAAAA);
    // Stopped right after the wrong type byte; nothing pushed back.
    EXPECT_EQ(src.stream.Position(), 9);

    // bool and i8 share 40h, so each reads the other's record.
    Sink both;
    const bool flag = true;
    const int8_t minus = -1;
    ASSERT_TRUE(both.block.WriteBool(&flag, NarrowString("F")));
    ASSERT_TRUE(both.block.WriteS8(&minus, NarrowString("S")));
    Source back(both.bytes());
    int8_t asS8 = 0;
    bool asBool = false;
    EXPECT_TRUE(back.block.ReadS8(&asS8, NarrowString("F")));
    // A bool is written as 01h for true, and the s8 reader takes it as the number 1. The other way
    // round, -1 is stored as FFh and reads as true.
    EXPECT_EQ(asS8, 1);
    EXPECT_TRUE(back.block.ReadBool(&asBool, NarrowString("S")));
    EXPECT_TRUE(asBool);
}

TEST(StateFieldTest, ReadBoolTakesAnyNonZeroByteAsTrue) {
    for (uint8_t stored : {0x01, 0x02, 0x80, 0xFF}) {
        // The check byte of the one-character name is 81h ^ 01h = 80h. The type 40h is followed by
        // the stored byte under test.
        Source src({0xF8, 0x81, 0x80, 0x01, 0x00, 'B', 0x40, stored});
        bool flag = false;
        EXPECT_TRUE(src.block.ReadBool(&flag, NarrowString("B"))) << int(stored);
        EXPECT_TRUE(flag) << int(stored);
    }
}

TEST(StateFieldTest, NameComparisonIsExactAcrossWidths) {
    Sink sink;
    const uint8_t v = 1;
    ASSERT_TRUE(sink.block.WriteU8(&v, NarrowString("VERX")));
    ASSERT_TRUE(sink.block.WriteU8(&v, NarrowString("ver")));
    ASSERT_TRUE(sink.block.WriteU8(&v, Wide(u"VER")));
    ASSERT_TRUE(sink.block.WriteU8(&v, NarrowString("VER")));
    const Bytes bytes = sink.bytes();

    struct Case {
        const char* what;
        int64_t offset;
        const StringBase* expected;
        bool matches;
    };
    const NarrowString ver("VER");
    const WideString wideVer = Wide(u"VER");
    // The offsets are the starts of the four records. Each takes the marker, a 4-byte name header,
    // the characters, the type and one value byte: 11 for "VERX", 10 for "ver" and 13 for the
    // 16-bit "VER", hence 0, 11, 21 and 34.
    const Case cases[] = {
        {"longer stored name", 0, &ver, false},
        {"other case", 11, &ver, false},
        {"16-bit stored, 8-bit expected", 21, &ver, true},
        {"8-bit stored, 16-bit expected", 34, &wideVer, true},
    };
    for (const Case& c : cases) {
        // A fresh source for each case, because a failed name comparison leaves the stream inside
        // the record.
        Source src(bytes);
        ASSERT_TRUE(src.stream.Seek(c.offset)) << c.what;
        uint8_t out = 0;
        EXPECT_EQ(src.block.ReadU8(&out, *c.expected), c.matches) << c.what;
    }
}

TEST(StateFieldTest, TextLayoutAndRoundTrip) {
    Sink sink;
    ASSERT_TRUE(sink.block.WriteText(NarrowString("ab"), NarrowString("X")));
    // After the type byte 80h comes a 32-bit count of characters that includes the final zero: 3
    // for "ab".
    EXPECT_EQ(sink.bytes(), (Bytes{0xF8, 0x81, 0x80, 0x01, 0x00, 0x58, 0x80, 0x03, 0x00, 0x00, 0x00,
                                   0x61, 0x62, 0x00}));
    const WideString wide = Wide(u"\u0410\u0411");
    ASSERT_TRUE(sink.block.WriteText(wide, NarrowString("W")));
    // An empty text is stored as its final zero alone, since a reader refuses a count of 0 (see
    // MalformedTextRefused).
    ASSERT_TRUE(sink.block.WriteText(NarrowString(""), NarrowString("E")));

    Source src(sink.bytes());
    NarrowString narrow;
    WideString wideBack;
    // Starts with text, so that being empty afterwards shows the read has assigned it.
    NarrowString empty("x");
    EXPECT_TRUE(src.block.ReadText(narrow, NarrowString("X")));
    EXPECT_STREQ(narrow.CStr(), "ab");
    EXPECT_TRUE(src.block.ReadText(wideBack, NarrowString("W")));
    EXPECT_EQ(wideBack.CompareWide(wide), 0);
    EXPECT_TRUE(src.block.ReadText(empty, NarrowString("E")));
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(src.stream.Position(), src.stream.Size());
}

TEST(StateFieldTest, MalformedTextRefused) {
    // F8h, name "X", then the type byte and what follows.
    auto record = [](Bytes tail) {
        // The marker and the name are well formed in each case, so a refusal must come from the
        // type byte, the count or the characters.
        Bytes b = {0xF8, 0x81, 0x80, 0x01, 0x00, 0x58};
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The count has to be at least 1, fit in what is left of the stream and end on the only zero.
    // "zero inside" has a right count and a right final zero and is refused for the zero before
    // it. The type 82h would mean characters of three bytes, while 80h and 81h are the 8-bit and
    // 16-bit ones.
    const Case cases[] = {
        {"count 0", record({0x80, 0x00, 0x00, 0x00, 0x00})},
        {"missing final zero", record({0x80, 0x02, 0x00, 0x00, 0x00, 'a', 'b'})},
        {"zero inside", record({0x80, 0x03, 0x00, 0x00, 0x00, 'a', 0x00, 0x00})},
        {"count beyond the stream", record({0x80, 0x04, 0x00, 0x00, 0x00, 'a', 'b', 0x00})},
        {"huge count", record({0x80, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0x00})},
        {"element size 3", record({0x82, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"not a text type", record({0x00, 0x01, 0x00, 0x00, 0x00, 0x00})},
        {"16-bit without final zero", record({0x81, 0x01, 0x00, 0x00, 0x00, 'a', 0x00})},
        {"short count", record({0x80, 0x01, 0x00})},
    };
    for (const Case& c : cases) {
        Source src(c.bytes);
        NarrowString text;
        EXPECT_FALSE(src.block.ReadText(text, NarrowString("X"))) << c.what;
    }
}

TEST(StateFieldTest, BlobLayoutAndLengthCheck) {
    Sink sink;
    // A null pointer is accepted together with length 0. The record then holds just the type C0h
    // and a 32-bit length of 0.
    EXPECT_TRUE(sink.block.WriteBlob(nullptr, 0, NarrowString("B")));
    EXPECT_EQ(sink.bytes(), (Bytes{0xF8, 0x81, 0x80, 0x01, 0x00, 'B', 0xC0, 0, 0, 0, 0}));

    const uint8_t data[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Sink blob;
    ASSERT_TRUE(blob.block.WriteBlob(data, sizeof data, NarrowString("D")));
    {
        Source src(blob.bytes());
        uint8_t back[15] = {};
        EXPECT_TRUE(src.block.ReadBlob(back, sizeof back, NarrowString("D")));
        EXPECT_EQ(Bytes(back, back + 15), Bytes(data, data + 15));
    }
    {
        // A stored length of 15 against an expected 16 fails before the bytes are read.
        Source src(blob.bytes());
        uint8_t back[16] = {};
        EXPECT_FALSE(src.block.ReadBlob(back, sizeof back, NarrowString("D")));
        // Marker 1, name record 5, type 1 and length 4 make 11, so the read has stopped right
        // before the data.
        EXPECT_EQ(src.stream.Position(), 11);
        EXPECT_EQ(back[0], 0);
    }
    // 2^32 bytes and more are refused before anything is written or read.
    Sink big;
    // The length field has 32 bits, so 2^32 is the first length it cannot hold. The refusal has to
    // come before the marker is written, or the stream would keep half a record.
    EXPECT_FALSE(big.block.WriteBlob(data, 0x100000000ull, NarrowString("D")));
    EXPECT_EQ(big.stream.Size(), 0);
    Source src(blob.bytes());
    // The null buffer is not reached, as the length is refused first; the position of 0 shows that
    // not even the marker was read.
    EXPECT_FALSE(src.block.ReadBlob(nullptr, 0x100000000ull, NarrowString("D")));
    EXPECT_EQ(src.stream.Position(), 0);
}

// --- Blocks
// ---------------------------------------------------------------------------------------

TEST(StateMarkerTest, OpenAndCloseBytes) {
    Sink sink;
    // A marker is one byte, F0h to open and FFh to close, followed by the name record. It has no
    // type byte and no length, so a block can only be left by reading its fields up to the close.
    ASSERT_TRUE(sink.block.WriteMarker(StateBlock::kBlockOpen, NarrowString("_DEV")));
    ASSERT_TRUE(sink.block.WriteMarker(StateBlock::kBlockClose, NarrowString("_DEV")));
    EXPECT_EQ(sink.bytes(), (Bytes{0xF0, 0x81, 0x85, 0x04, 0x00, 0x5F, 0x44, 0x45, 0x56, 0xFF, 0x81,
                                   0x85, 0x04, 0x00, 0x5F, 0x44, 0x45, 0x56}));

    const NarrowString dev("_DEV");
    {
        Source src(sink.bytes());
        EXPECT_TRUE(src.block.ReadMarker(&dev, StateBlock::kBlockOpen, nullptr));
        EXPECT_TRUE(src.block.ReadMarker(&dev, StateBlock::kBlockClose, nullptr));
    }
    {
        // A close marker where an open one stands fails at the marker byte.
        Source src(sink.bytes());
        EXPECT_FALSE(src.block.ReadMarker(&dev, StateBlock::kBlockClose, nullptr));
        // The marker byte that did not match is consumed and not put back.
        EXPECT_EQ(src.stream.Position(), 1);
    }
    {
        // With outName any name is accepted and returned.
        Source src(sink.bytes());
        NarrowString name;
        // A null expected name turns the comparison off, and the stored name goes to the third
        // argument.
        EXPECT_TRUE(src.block.ReadMarker(nullptr, StateBlock::kBlockOpen, &name));
        EXPECT_STREQ(name.CStr(), "_DEV");
        const NarrowString other("_MEM");
        EXPECT_FALSE(src.block.ReadMarker(&other, StateBlock::kBlockClose, nullptr));
    }
    {
        Source src(sink.bytes());
        uint8_t marker = 0;
        // ExpectName reads only the name record, so the caller has to take the marker byte first.
        ASSERT_EQ(src.stream.Read(&marker, 1), 1u);
        EXPECT_TRUE(src.block.ExpectName(dev));
    }
}

TEST(StateBlockTest, ShortWritesFail) {
    // Space for the marker and name of a "VER" field but not its type and value.
    uint8_t space[8] = {};
    MemoryStream s;
    ASSERT_TRUE(s.Attach(space, sizeof space));
    StateBlock block(&s);
    const uint8_t v = 5;
    EXPECT_FALSE(block.WriteU8(&v, NarrowString("VER")));

    uint8_t tiny[3] = {};
    MemoryStream t;
    ASSERT_TRUE(t.Attach(tiny, sizeof tiny));
    StateBlock small(&t);
    // The marker and the name "A" need 6 bytes and only 3 are there, so the write fails inside the
    // name record.
    EXPECT_FALSE(small.WriteMarker(StateBlock::kBlockOpen, NarrowString("A")));
}

// A saved state read back after one byte of its structure (a marker, a name record or a type
// byte) was changed: every record before the change reads, the changed one fails.
TEST(StateBlockTest, OneChangedStructureByteFailsAtThatRecord) {
    const NarrowString dev("_DEV");
    const NarrowString ver("VER");
    const NarrowString cnt("CNT");
    const NarrowString txt("TXT");

    Sink sink;
    struct Span {
        int64_t begin;
        int64_t end;  // structure bytes of a record: [begin, end)
    };
    std::vector<Span> spans;
    // Writes one record and keeps the range of its structure bytes. valueBytes is the length of
    // the value at its end, where a changed byte would give another value and not a broken record.
    // The assertion leaves only this lambda when it fails, not the test.
    auto mark = [&](auto&& write, int valueBytes) {
        const int64_t begin = sink.stream.Position();
        ASSERT_TRUE(write());
        spans.push_back({begin, sink.stream.Position() - valueBytes});
    };
    const uint8_t v = 3;
    const uint32_t n = 77;
    mark([&] { return sink.block.WriteMarker(StateBlock::kBlockOpen, dev); }, 0);
    mark([&] { return sink.block.WriteU8(&v, ver); }, 1);
    mark([&] { return sink.block.WriteU32(&n, cnt); }, 4);
    // The 7 value bytes are the 32-bit count and 'h', 'i' and the final zero, so the range ends
    // after the type byte.
    mark([&] { return sink.block.WriteText(NarrowString("hi"), txt); }, 7);
    mark([&] { return sink.block.WriteMarker(StateBlock::kBlockClose, dev); }, 0);
    const Bytes good = sink.bytes();

    auto readAll = [&](StateBlock& b, int* failedAt) {
        uint8_t rv = 0;
        uint32_t rn = 0;
        NarrowString rt;
        // One step for each record written above, in the same order, so the index of a failed step
        // is the index of the record in `spans`.
        const std::function<bool()> steps[] = {
            [&] { return b.ReadMarker(&dev, StateBlock::kBlockOpen, nullptr); },
            [&] { return b.ReadU8(&rv, ver) && rv == 3; },
            [&] { return b.ReadU32(&rn, cnt) && rn == 77; },
            [&] { return b.ReadText(rt, txt) && rt.CompareC("hi") == 0; },
            [&] { return b.ReadMarker(&dev, StateBlock::kBlockClose, nullptr); },
        };
        for (int i = 0; i < 5; ++i) {
            if (!steps[i]()) {
                *failedAt = i;
                return false;
            }
        }
        return true;
    };

    {
        Source src(good);
        int failedAt = -1;
        // The unchanged bytes have to read completely first; otherwise the failures expected below
        // would prove nothing.
        ASSERT_TRUE(readAll(src.block, &failedAt));
    }
    for (int record = 0; record < 5; ++record) {
        for (int64_t at = spans[record].begin; at < spans[record].end; ++at) {
            Bytes bad = good;
            // The range includes the characters of the names, since a changed one makes another
            // name and the comparison fails. A text type turned from 80h into 81h is still a valid
            // type, but its 3 characters then cover 6 bytes, 68 69 00 FF 81 85, and the last is
            // not zero.
            bad[at] ^= 0x01;
            Source src(bad);
            int failedAt = -1;
            EXPECT_FALSE(readAll(src.block, &failedAt)) << "byte " << at;
            // The failure must belong to the changed record itself: not an earlier one, and not a
            // later one after wrong data was accepted.
            EXPECT_EQ(failedAt, record) << "byte " << at;
        }
    }
}

TEST(StateBlockTest, OwnedStreamDeletedWithTheBlock) {
    // Run under the leak checker of the sanitizer build: the block deletes what it owns.
    auto* stream = new MemoryStream;
    stream->Create(0, -1);
    {
        // The second argument hands the stream over to the block, so it must not be deleted here
        // or used after this scope.
        StateBlock block(stream, true);
        const uint16_t v = 1;
        EXPECT_TRUE(block.WriteU16(&v, NarrowString("A")));
        EXPECT_EQ(block.GetStream(), stream);
    }
}

// --- One field list for both directions ----------------------------------------------------

// A record of every kind of field, listed once for the save and the load.
struct VisitedRecord {
    // The order of the calls is the layout of the record, and the && chain stops at the first step
    // that fails. A field added, removed or moved here changes the save and the load together, and
    // records stored earlier no longer match.
    bool Visit(StateVisitor& s) {
        return s.Open("_REC") && s.Expect(uint8_t{2}, "VER") && s(u8, "U8") && s(u16, "U16") &&
               s(u32, "U32") && s(u64, "U64") && s(s8, "S8") && s(s16, "S16") && s(s32, "S32") &&
               s(s64, "S64") && s(flag, "F") && s.As<uint16_t>(wide, "AS") && s.Raw(ratio, "D") &&
               s.Blob(bytes, sizeof bytes, "B") && s.Text(text, "T") && s.Close("_REC");
    }
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    int8_t s8 = 0;
    int16_t s16 = 0;
    int32_t s32 = 0;
    int64_t s64 = 0;
    bool flag = false;
    // Held in 32 bits but stored as a u16 through As, so a value has to lie within 0 to 65535 to
    // come back unchanged.
    int32_t wide = 0;
    // Stored through Raw as a blob of the double's own bytes.
    double ratio = 0.0;
    uint8_t bytes[3] = {};
    NarrowString text;
};

// The records a save visits are those of the block's own writers; a load of them into a fresh
// record restores every field and saves the same bytes again.
TEST(StateVisitorTest, TheOneListSavesTheWritersBytesAndLoadsThemBack) {
    VisitedRecord saved;
    // The scalars, the text and one blob byte get values different from those of a fresh record,
    // so one lost on the way shows up when the loaded record is saved again.
    saved.u8 = 0x12;
    saved.u16 = 0x3456;
    saved.u32 = 0x789ABCDE;
    saved.u64 = 0x0102030405060708ull;
    saved.s8 = -2;
    saved.s16 = -300;
    saved.s32 = -70000;
    saved.s64 = -5;
    saved.flag = true;
    saved.wide = 0xBEEF;
    saved.ratio = 1.25;
    saved.bytes[1] = 0xA5;
    saved.text = NarrowString("name");
    Sink out;
    StateVisitor save(out.block, StateVisitor::Direction::kSave);
    ASSERT_TRUE(saved.Visit(save));
    EXPECT_TRUE(save.Saving());

    // The same record written call by call. It pins what the visitor stands for: Expect writes its
    // value as a plain u8, As<uint16_t> writes a u16, and Raw and Blob write blobs.
    Sink direct;
    StateBlock& b = direct.block;
    const uint8_t version = 2;
    const uint16_t wide = 0xBEEF;
    ASSERT_TRUE(
        b.WriteMarker(StateBlock::kBlockOpen, NarrowString("_REC")) &&
        b.WriteU8(&version, NarrowString("VER")) && b.WriteU8(&saved.u8, NarrowString("U8")) &&
        b.WriteU16(&saved.u16, NarrowString("U16")) &&
        b.WriteU32(&saved.u32, NarrowString("U32")) &&
        b.WriteU64(&saved.u64, NarrowString("U64")) && b.WriteS8(&saved.s8, NarrowString("S8")) &&
        b.WriteS16(&saved.s16, NarrowString("S16")) &&
        b.WriteS32(&saved.s32, NarrowString("S32")) &&
        b.WriteS64(&saved.s64, NarrowString("S64")) &&
        b.WriteBool(&saved.flag, NarrowString("F")) && b.WriteU16(&wide, NarrowString("AS")) &&
        b.WriteBlob(&saved.ratio, sizeof saved.ratio, NarrowString("D")) &&
        b.WriteBlob(saved.bytes, sizeof saved.bytes, NarrowString("B")) &&
        b.WriteText(saved.text, NarrowString("T")) &&
        b.WriteMarker(StateBlock::kBlockClose, NarrowString("_REC")));
    ASSERT_EQ(out.bytes(), direct.bytes());

    Source in(out.bytes());
    VisitedRecord loaded;
    StateVisitor load(in.block, StateVisitor::Direction::kLoad);
    ASSERT_TRUE(loaded.Visit(load));
    // The load has consumed the close marker too and left nothing behind.
    EXPECT_EQ(in.stream.Position(), in.stream.Size());
    Sink again;
    StateVisitor saveAgain(again.block, StateVisitor::Direction::kSave);
    ASSERT_TRUE(loaded.Visit(saveAgain));
    // Equal bytes compare the saved fields at once, without a list that would have to grow with
    // the record.
    EXPECT_EQ(again.bytes(), out.bytes());
    EXPECT_EQ(loaded.wide, 0xBEEF);
    EXPECT_EQ(loaded.text.CompareC("name"), 0);
}

// A load's checks: a fixed value must match, a checked field is taken only when valid, and a
// check of values already read holds only in a load.
TEST(StateVisitorTest, ALoadTakesOnlyFieldsThatPassTheirChecks) {
    Sink out;
    const uint8_t seven = 7;
    ASSERT_TRUE(out.block.WriteU8(&seven, NarrowString("A")));
    const Bytes bytes = out.bytes();
    struct Case {
        const char* what;
        std::function<bool(StateVisitor&, uint8_t&)> visit;
        bool accepted;
        uint8_t after;
    };
    // The value starts at 1, and a refused limit leaves it there: the check runs before the
    // assignment. With Check it is too late for that, as the field already holds 7 when the step
    // fails. Expect only compares and has no variable to fill.
    const Case cases[] = {
        {"expected 7", [](StateVisitor& s, uint8_t&) { return s.Expect(uint8_t{7}, "A"); }, true,
         1},
        {"expected 6", [](StateVisitor& s, uint8_t&) { return s.Expect(uint8_t{6}, "A"); }, false,
         1},
        {"at most 7", [](StateVisitor& s, uint8_t& v) { return s(v, "A", AtMost(uint8_t{7})); },
         true, 7},
        {"at most 6", [](StateVisitor& s, uint8_t& v) { return s(v, "A", AtMost(uint8_t{6})); },
         false, 1},
        {"other name", [](StateVisitor& s, uint8_t& v) { return s(v, "B"); }, false, 1},
        {"checked after", [](StateVisitor& s, uint8_t& v) { return s(v, "A") && s.Check(v < 7); },
         false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source in(bytes);
        StateVisitor load(in.block, StateVisitor::Direction::kLoad);
        uint8_t value = 1;
        EXPECT_EQ(c.visit(load, value), c.accepted);
        EXPECT_EQ(value, c.after);
    }
    Sink sink;
    StateVisitor save(sink.block, StateVisitor::Direction::kSave);
    // In a save Check passes whatever its condition is, so a field list shared by both directions
    // does not refuse to write the current values.
    EXPECT_TRUE(save.Check(false));
}

// A refused Atomic step gives the object's fields (nested steps' too) their values of before;
// variables outside the object keep what was read.
TEST(StateVisitorTest, ARefusedAtomicStepRestoresTheObject) {
    struct Inner {
        uint32_t a = 1;
        NarrowString text{"old"};
    };
    struct Outer {
        uint32_t b = 2;
        uint8_t bytes[2] = {3, 3};
        Inner inner;
    };
    Sink out;
    const uint32_t a = 10;
    const uint32_t b = 20;
    const uint8_t bytes[2] = {30, 31};
    const uint32_t local = 40;
    // One stream serves both rounds. The fields stand in the order in which the nested steps below
    // read them.
    ASSERT_TRUE(out.block.WriteU32(&a, NarrowString("A")) &&
                out.block.WriteText(NarrowString("new"), NarrowString("T")) &&
                out.block.WriteU32(&b, NarrowString("B")) &&
                out.block.WriteBlob(bytes, sizeof bytes, NarrowString("C")) &&
                out.block.WriteU32(&local, NarrowString("L")));
    // The first round accepts and must keep the new values; the second reads the same fields and
    // is refused only by the last check.
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        Source in(out.bytes());
        StateVisitor s(in.block, StateVisitor::Direction::kLoad);
        Outer outer;
        uint32_t outside = 0;
        // The inner step has already succeeded by the time the outer one is refused. Its fields
        // must still go back, because `inner` is part of the object given to the outer Atomic.
        const bool ok = s.Atomic(outer, [&] {
            return s.Atomic(
                       outer.inner,
                       [&] { return s(outer.inner.a, "A") && s.Text(outer.inner.text, "T"); }) &&
                   s(outer.b, "B") && s.Blob(outer.bytes, sizeof outer.bytes, "C") &&
                   s(outside, "L") && s.Check(!refuse);
        });
        EXPECT_EQ(ok, !refuse);
        EXPECT_EQ(outer.inner.a, refuse ? 1u : 10u);
        EXPECT_EQ(outer.inner.text.CompareC(refuse ? "old" : "new"), 0);
        EXPECT_EQ(outer.b, refuse ? 2u : 20u);
        EXPECT_EQ(outer.bytes[1], refuse ? 3 : 31);
        // `outside` is not part of `outer`, so it keeps the 40 that was read even when the step is
        // refused. A caller has to use such a variable only after success.
        EXPECT_EQ(outside, 40u);
    }
}

// A queue's count is checked before anything is read or allocated.
TEST(StateVisitorTest, AQueueIsSavedAsItsCountAndBytes) {
    RingBufferStream queue;
    queue.Create(0, -1);
    const uint8_t data[3] = {1, 2, 3};
    queue.Push(data, sizeof data);
    Sink out;
    StateVisitor save(out.block, StateVisitor::Direction::kSave);
    // A save takes the bytes from the queue and leaves this vector alone; a load puts them into
    // the vector.
    std::vector<uint8_t> unused;
    ASSERT_TRUE(save.Queue(queue, unused, "SIZE", "DATA"));
    // Saving must not drain the queue, as the program goes on using it afterwards.
    EXPECT_EQ(queue.Size(), 3);
    {
        Source in(out.bytes());
        StateVisitor load(in.block, StateVisitor::Direction::kLoad);
        std::vector<uint8_t> loaded;
        ASSERT_TRUE(load.Queue(queue, loaded, "SIZE", "DATA"));
        EXPECT_EQ(loaded, (std::vector<uint8_t>{1, 2, 3}));
    }
    {
        Source in(out.bytes());
        StateVisitor load(in.block, StateVisitor::Direction::kLoad);
        std::vector<uint8_t> loaded;
        // The last argument is a further condition on the count. The stored 3 fails n < 3, so the
        // load is refused although the record itself is well formed.
        EXPECT_FALSE(load.Queue(queue, loaded, "SIZE", "DATA", [](int32_t n) { return n < 3; }));
    }
    for (const int32_t count : {-1, 1000}) {
        SCOPED_TRACE(count);
        Sink bad;
        // Only the count is written, with no data after it. A count of 1000 therefore promises
        // more than the stream holds, and -1 is no valid size.
        ASSERT_TRUE(bad.block.WriteS32(&count, NarrowString("SIZE")));
        Source in(bad.bytes());
        StateVisitor load(in.block, StateVisitor::Direction::kLoad);
        std::vector<uint8_t> loaded;
        EXPECT_FALSE(load.Queue(queue, loaded, "SIZE", "DATA"));
        // The vector must not have been resized to the claimed count by the time the load gives
        // up.
        EXPECT_TRUE(loaded.empty());
    }
}

}  // namespace
}  // namespace common
