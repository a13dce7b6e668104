// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/stream.h"

namespace common {
namespace {

// Checks the lists of texts: StringList, which holds narrow and wide strings side by side, and
// ValueList, which pairs each text with a value. Make builds a list from literals, a test changes
// it, and Join flattens the result into one string, so that order, number and content are compared
// at once. The dump and line tests run the lists against memory streams over small arrays,
// including streams that fail part of the way. Each test builds its own lists and streams, so the
// tests do not depend on their order.
StringList Make(std::initializer_list<const char*> texts) {
    StringList list;
    for (const char* t : texts) {
        list.Add(NarrowString(t));
    }
    return list;
}

// Takes the base class, so it serves both kinds of list. The bar follows every entry instead of
// standing between them: an empty list gives "", a list with one empty text gives "|".
std::string Join(const ListBase& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i) {
        const StringBase* s = list.Get(i);
        out += s ? s->CStr() : "<null>";
        out += '|';
    }
    return out;
}

TEST(StringListTest, GetAndSeekRefuseIndicesOutsideTheList) {
    StringList empty;
    EXPECT_EQ(empty.Get(0), nullptr);
    EXPECT_FALSE(empty.Seek(0));

    StringList list = Make({"a", "b", "c"});
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_FALSE(list.Seek(3));
    EXPECT_FALSE(list.Seek(-1));
    EXPECT_TRUE(list.Seek(2));
    // Any order of access gives the entry at that index.
    const int order[] = {2, 1, 0, 2, 0, 1, 1};
    // Backward steps, jumps and a repeated index show that the result of Get must not depend on
    // the index asked for before.
    for (int i : order) {
        ASSERT_NE(list.Get(i), nullptr);
        EXPECT_EQ(list.Get(i)->CharAt(0), "abc"[i]);
    }
}

// Remove takes the part of first to first + count - 1 that lies in the list. From -5, a count of 6
// reaches index 0 and removes "a", while a count of 5 ends at -1 and removes nothing. A negative
// count removes nothing either. In the last case first + count does not fit in an int, so the end
// must not be computed by a plain int addition.
TEST(StringListTest, RemoveClipsTheRange) {
    struct Case {
        int first;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {1, 1, "a|c|"},    {-5, 6, "b|c|"},
        {2, 10, "a|b|"},   {0, 0, "a|b|c|"},
        {3, 1, "a|b|c|"},  {-5, 5, "a|b|c|"},
        {0, 3, ""},        {-1, 0x7FFFFFFF, ""},
        {1, -1, "a|b|c|"}, {0x7FFFFFFF, 0x7FFFFFFF, "a|b|c|"},
    };
    for (const Case& c : cases) {
        StringList list = Make({"a", "b", "c"});
        list.Remove(c.first, c.count);
        EXPECT_EQ(Join(list), c.expected) << c.first << "," << c.count;
    }
    StringList list = Make({"a", "b", "c"});
    // Entries after the gap move down: "c" is found at index 1 afterwards.
    list.Remove(1, 1);
    ASSERT_NE(list.Get(1), nullptr);
    EXPECT_STREQ(list.Get(1)->CStr(), "c");
    StringList empty;
    empty.Remove(0, 5);
    EXPECT_EQ(empty.Count(), 0);
}

// Add returns the index of the new entry and stores a copy, so the changes made to path and narrow
// after adding must not show in the list.
TEST(StringListTest, AddCopiesWithTheTextsOwnKind) {
    StringList list;
    PathString path("c:\\roms\\bios.bin");
    NarrowString narrow("narrow");
    EXPECT_EQ(list.Add(path), 0);
    EXPECT_EQ(list.Add(narrow), 1);
    path.Append(".bak");
    narrow.Clear();
    EXPECT_STREQ(list.Get(0)->CStr(), "c:\\roms\\bios.bin");
    EXPECT_STREQ(list.Get(1)->CStr(), "narrow");
    EXPECT_EQ(list.Get(0)->Kind(), StringBase::kWideKind);
    // The entry for a PathString is of the wide kind but not a PathString itself, so code that
    // reads the list cannot cast it back.
    EXPECT_EQ(dynamic_cast<PathString*>(list.Get(0)), nullptr);
    EXPECT_EQ(list.Get(1)->Kind(), StringBase::kNarrowKind);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Indices start again at 0 after Clear.
    EXPECT_EQ(list.Add(NarrowString("again")), 0);
}

// The order goes by character code, not by letter: "A" (41h) comes before "a" (61h), and that
// before "b".
TEST(StringListTest, SortIsStableAndComparesMixedKindsIn16Bits) {
    StringList list = Make({"b", "A", "a"});
    list.Sort();
    EXPECT_EQ(Join(list), "A|a|b|");

    // Equal entries keep their order: tell them apart by kind.
    StringList mixed;
    mixed.Add(WideString("x"));
    // E9h must sort after "x" (78h). Compared as a signed char it would be negative and come
    // first.
    mixed.Add(NarrowString("\xE9"));
    mixed.Add(NarrowString("x"));
    mixed.Add(WideString("ab"));
    mixed.Add(WideString("x"));
    mixed.Sort();
    EXPECT_EQ(Join(mixed), "ab|x|x|x|\xE9|");
    // The three "x" were added as wide, narrow, wide and must come out in that order, although the
    // kinds differ.
    EXPECT_EQ(mixed.Get(1)->Kind(), StringBase::kWideKind);
    EXPECT_EQ(mixed.Get(2)->Kind(), StringBase::kNarrowKind);
    EXPECT_EQ(mixed.Get(3)->Kind(), StringBase::kWideKind);
}

// A memory stream that stops delivering bytes after a number of reads.
class ShortReadStream : public MemoryStream {
public:
    // goodReads counts calls of Read, not bytes.
    explicit ShortReadStream(int goodReads) : goodReads_(goodReads) {}
    uint64_t Read(void* buffer, uint64_t count) override {
        // The count goes on falling below zero, so once a read has failed, later ones fail too.
        if (goodReads_-- <= 0) {
            return 0;
        }
        return MemoryStream::Read(buffer, count);
    }

private:
    int goodReads_;
};

// The result counts the values dumped, not the lines added: three bytes at two to a line give 3
// and two entries. The last line may be short, and the separator follows its last value as well.
TEST(StringListTest, AddHexDump) {
    uint8_t bytes[] = {0x01, 0x02, 0x03};
    MemoryStream in;
    ASSERT_TRUE(in.Attach(bytes, sizeof(bytes)));

    StringList list;
    EXPECT_EQ(list.AddHexDump(in, 1, 2, " ", "", ""), 3);
    EXPECT_EQ(Join(list), "01 02 |03 |");
    // At the end of the stream nothing is added.
    EXPECT_EQ(list.AddHexDump(in, 1, 2, " ", "", ""), 0);
    EXPECT_EQ(list.Count(), 2);

    uint8_t more[] = {0xAB, 0xFF, 0x00, 0x7E};
    MemoryStream in2;
    ASSERT_TRUE(in2.Attach(more, sizeof(more)));
    // The dump starts at the stream's current position, so ABh is left out. Prefix and suffix
    // enclose each value, with the separator after the suffix.
    ASSERT_TRUE(in2.Seek(1));
    StringList framed;
    EXPECT_EQ(framed.AddHexDump(in2, 1, 8, ",", "<", ">"), 3);
    EXPECT_EQ(Join(framed), "<ff>,<00>,<7e>,|");

    MemoryStream in3;
    ASSERT_TRUE(in3.Attach(more, sizeof(more)));
    StringList bad;
    // A zero size or a zero number per line is refused with -1 before an entry is added.
    EXPECT_EQ(bad.AddHexDump(in3, 0, 2, "", "", ""), -1);
    EXPECT_EQ(bad.AddHexDump(in3, 1, 0, "", "", ""), -1);
    EXPECT_EQ(bad.Count(), 0);

    // The fourth read returns 0 on a stream of four bytes. That must give -1, unlike the regular
    // end of a stream above, which gives 0.
    ShortReadStream shortIn(3);
    ASSERT_TRUE(shortIn.Attach(more, sizeof(more)));
    EXPECT_EQ(bad.AddHexDump(shortIn, 1, 2, "", "", ""), -1);
}

TEST(StringListTest, WriteLinesEndsEveryEntryWithCrLf) {
    StringList list;
    list.Add(NarrowString("one"));
    list.Add(WideString("two"));
    list.Add(NarrowString(""));
    MemoryStream out;
    ASSERT_TRUE(out.Create(0, 64));
    EXPECT_TRUE(list.WriteLines(out));
    // The sizes are 3 + 2, 3 + 2 and 0 + 2 bytes: the wide text is written with one byte per
    // character, and the empty one still gets its line end.
    ASSERT_EQ(out.Size(), 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), 12), "one\r\ntwo\r\n\r\n");

    // A block that cannot grow takes part of the second line only.
    uint8_t small[6] = {};
    MemoryStream fixed;
    ASSERT_TRUE(fixed.Attach(small, sizeof(small)));
    // The first line takes 5 of the 6 bytes and "t" the last. WriteLines reports the failure but
    // does not take back what it wrote.
    EXPECT_FALSE(list.WriteLines(fixed));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(small), 6), std::string("one\r\nt"));
}

TEST(ValueListTest, EntriesPairAnOwnedNameWithAValue) {
    ValueList<long long> list;
    NarrowString name("first");
    EXPECT_EQ(list.Add(name), 0);
    EXPECT_EQ(list.Add(WideString("second")), 1);
    EXPECT_EQ(list.Add(NarrowString("third")), 2);
    // The list has its own copy of the name, so the entry must still read "first" below.
    name.Assign("changed", -1);
    EXPECT_EQ(list.EntryAt(0)->value, 0);
    list.EntryAt(0)->value = 0xFFAFAF73;
    list.EntryAt(2)->value = -1;
    // The owner extends an entry's text in place.
    list.Get(0)->Append(" line");
    EXPECT_EQ(Join(list), "first line|second|third|");
    EXPECT_EQ(list.EntryAt(3), nullptr);
    EXPECT_EQ(list.EntryAt(-1), nullptr);
    EXPECT_EQ(list.Get(3), nullptr);

    list.Sort();  // keeps the order
    EXPECT_EQ(Join(list), "first line|second|third|");

    // A value moves together with its text: the -1 set at index 2 is found at index 0 once the two
    // entries before it are gone.
    list.Remove(0, 2);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_STREQ(list.Get(0)->CStr(), "third");
    EXPECT_EQ(list.EntryAt(0)->value, -1);

    list.Remove(-3, 10);
    EXPECT_EQ(list.Count(), 0);
    list.Add(NarrowString("x"));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Get(0), nullptr);
}

// Add takes only a text, so a record's members must start as null and zero without help from the
// caller. Otherwise a test of callback for null would read garbage.
TEST(ValueListTest, NewValuesAreZeroForRecords) {
    struct Record {
        void* owner;
        int kind;
        bool (*callback)(void*);
    };
    ValueList<Record> list;
    list.Add(NarrowString("_BusFreqEvent"));
    const auto* e = list.EntryAt(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value.owner, nullptr);
    EXPECT_EQ(e->value.kind, 0);
    EXPECT_EQ(e->value.callback, nullptr);
}

}  // namespace
}  // namespace common
