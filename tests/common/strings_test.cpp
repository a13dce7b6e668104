// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace common {
namespace {

// The index rules hold for both character sizes; every table runs on both.
template <typename T>
class IndexRulesTest : public ::testing::Test {};
using StringKinds = ::testing::Types<NarrowString, WideString, PathString>;
// Each TYPED_TEST below is compiled once per listed kind, with TypeParam naming the kind. The
// tables can stay narrow because the wide kinds also build from char text and CStr() gives their
// text back as chars.
TYPED_TEST_SUITE(IndexRulesTest, StringKinds);

// Start and count describe a range that is cut to the text, so a negative start uses up part of
// the count: {-2, 5} covers -2 to 2 and leaves "abc", while {-10, 3} ends before index 0 and gives
// "". The count 0x7FFFFFFF catches an end computed as start + count in an int, which would
// overflow for any start above 0.
TYPED_TEST(IndexRulesTest, SubstringClipsAtBothEnds) {
    struct Case {
        int start;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {-2, 5, "abc"}, {1, 0, ""}, {4, 10, "ef"}, {0, 6, "abcdef"},          {-10, 3, ""},
        {-1, 1, ""},    {6, 3, ""}, {2, -1, ""},   {0, 0x7FFFFFFF, "abcdef"},
    };
    const TypeParam s("abcdef");
    for (const Case& c : cases) {
        const auto sub = s.Substring(c.start, c.count);
        EXPECT_STREQ(sub->CStr(), c.expected) << c.start << "," << c.count;
        // The substring comes back behind a pointer to a common base, so its kind is checked as
        // well as its text.
        EXPECT_EQ(sub->Kind(), s.Kind());
    }
    // A start equal to the length (6) is still valid and gives "", as the table shows; one past it
    // throws instead of being clipped.
    EXPECT_THROW(s.Substring(7, 1), std::out_of_range);
}

// Erase cuts its range as Substring does: {-2, 3} covers -2 to 0, so just the 'a' goes, and {-5,
// 2} ends before the text and removes nothing. With {3, 0x7FFFFFFF} the sum of position and count
// does not fit an int, yet everything from index 3 must go.
TYPED_TEST(IndexRulesTest, EraseRemovesClippedRange) {
    struct Case {
        int pos;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {-2, 3, "bcdef"}, {2, 100, "ab"},   {0, 0, "abcdef"},       {-5, 2, "abcdef"},
        {1, 2, "adef"},   {6, 5, "abcdef"}, {3, 0x7FFFFFFF, "abc"},
    };
    for (const Case& c : cases) {
        TypeParam s("abcdef");
        s.Erase(c.pos, c.count);
        EXPECT_STREQ(s.CStr(), c.expected) << c.pos << "," << c.count;
    }
    TypeParam s("abcdef");
    EXPECT_THROW(s.Erase(7, 1), std::out_of_range);
    // The throw has to come before any change, so the text is still whole.
    EXPECT_STREQ(s.CStr(), "abcdef");
    // A count below 1 is checked before the start.
    EXPECT_NO_THROW(s.Erase(7, 0));

    // EraseTail never throws for a large count: removing 10 from "abc" empties it, and a count of
    // 0 or less does nothing.
    struct TailCase {
        const char* text;
        int n;
        const char* expected;
    };
    const TailCase tails[] = {
        {"abc", 10, ""}, {"abc", 1, "ab"}, {"abc", 0, "abc"}, {"abc", -3, "abc"}, {"", 2, ""}};
    for (const TailCase& c : tails) {
        TypeParam t(c.text);
        t.EraseTail(c.n);
        EXPECT_STREQ(t.CStr(), c.expected) << c.text << "," << c.n;
    }
}

// Unlike Substring and Erase, Insert clamps its position and does not throw: 7 in "abc" means the
// end and -3 means the front. A null text inserts nothing.
TYPED_TEST(IndexRulesTest, InsertAtFrontMiddleAndEnd) {
    struct Case {
        const char* base;
        const char* text;
        int pos;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", "XY", 1, "aXYbc"}, {"abc", "XY", 7, "abcXY"},  {"abc", "XY", -3, "XYabc"},
        {"", "XY", 0, "XY"},       {"", "XY", 5, "XY"},        {"abc", "", 1, "abc"},
        {"abc", "XY", 3, "abcXY"}, {"abc", nullptr, 1, "abc"},
    };
    for (const Case& c : cases) {
        TypeParam s(c.base);
        s.Insert(c.text, c.pos);
        EXPECT_STREQ(s.CStr(), c.expected) << c.base << " at " << c.pos;
    }
    TypeParam s("ac");
    s.InsertChar('b', 1);
    EXPECT_STREQ(s.CStr(), "abc");
}

// Only the ends are stripped, so the blank inside "a b" stays. The set is the C one: blank, \t,
// \r, \n, \v and \f. The byte 0xA0, a no-break space in Latin-1, must survive, which a
// locale-dependent or Unicode-aware test could break.
TYPED_TEST(IndexRulesTest, TrimStripsCSpaceClass) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"  a b \t\r\n", "a b"},
        {" \t ", ""},
        {"", ""},
        {"\v\fx", "x"},
        {"x", "x"},
        {"x  ", "x"},
        {"  x", "x"},
        {"\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const Case& c : cases) {
        TypeParam s(c.text);
        s.Trim();
        EXPECT_STREQ(s.CStr(), c.expected) << '"' << c.text << '"';
    }
}

TYPED_TEST(IndexRulesTest, CharAccessAndSearches) {
    const TypeParam s("a\\b\\c");
    // Reading outside the text gives 0 on either side, so callers may probe index -1 or Length()
    // without a check of their own.
    EXPECT_EQ(s.CharAt(-1), 0);
    EXPECT_EQ(s.CharAt(s.Length()), 0);
    EXPECT_EQ(s.CharAt(4), 'c');
    EXPECT_EQ(s.WideCharAt(-1), 0);
    EXPECT_EQ(s.WideCharAt(5), 0);
    EXPECT_EQ(s.WideCharAt(1), u'\\');

    // The second argument is how many leading characters take part, not the index to start from;
    // -1 means all of them. The separators sit at 1 and 3, so a limit of 3 looks at indexes 0 to 2
    // and finds 1, and a limit of 1 sees just the 'a' and gives -1.
    EXPECT_EQ(s.FindLastChar('\\', -1), 3);
    EXPECT_EQ(s.FindLastChar('\\', 3), 1);
    EXPECT_EQ(s.FindLastChar('\\', 1), -1);
    EXPECT_EQ(s.FindLastChar('\\', 6), 3);  // beyond the length: the whole text
    EXPECT_EQ(s.FindLastCharW(u'\\', 5), 3);
    // For the forward search the second argument is the first index looked at. A negative one
    // counts as 0, and one beyond the text finds nothing instead of throwing.
    EXPECT_EQ(s.FindChar('\\', 0), 1);
    EXPECT_EQ(s.FindChar('\\', 2), 3);
    EXPECT_EQ(s.FindChar('\\', -7), 1);
    EXPECT_EQ(s.FindChar('x', 0), -1);
    EXPECT_EQ(s.FindChar('c', 99), -1);
    EXPECT_EQ(s.FindCharW(u'b', 0), 2);

    // Where char is signed, '\xE9' is negative. It has to be widened through unsigned char to
    // 0x00E9; sign extension would give 0xFFE9 and the search in a wide string would miss it.
    const TypeParam high("x\xE9y");
    EXPECT_EQ(high.FindChar('\xE9', 0), 1);
    EXPECT_EQ(high.FindCharW(u'\u00E9', 0), 1);
    EXPECT_EQ(high.WideCharAt(1), u'\u00E9');
}

TYPED_TEST(IndexRulesTest, ToUpperChangesOnlyLatinLetters) {
    // '{' directly follows 'z' in ASCII, so it exposes an upper bound that is off by one. The byte
    // 0xE9 is a lower-case letter in Latin-1 but stays as it is, because only a to z are mapped.
    TypeParam s("abz AZ09 \xE9{");
    s.ToUpper();
    EXPECT_STREQ(s.CStr(), "ABZ AZ09 \xE9{");
}

// Kind() and CharSize() happen to have equal values here but are separate properties. ByteSize()
// is the length times the character size without the terminator: 3 characters give 3 bytes narrow
// and 6 wide. PathString reports the same kind as WideString, so Kind() can't tell those two
// apart.
TEST(StringKindsTest, SizesAndKindsBelongToTheFileFormat) {
    const NarrowString n("abc");
    const WideString w("abc");
    const PathString p("abc");
    EXPECT_EQ(n.Kind(), 1);
    EXPECT_EQ(n.CharSize(), 1);
    EXPECT_EQ(n.ByteSize(), 3);
    EXPECT_EQ(w.Kind(), 2);
    EXPECT_EQ(w.CharSize(), 2);
    EXPECT_EQ(w.ByteSize(), 6);
    EXPECT_EQ(p.Kind(), 2);
    // The u16string constructor reads up to a zero unit, so this also requires Data() to end in a
    // terminator, although ByteSize() does not count it.
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(w.Data())), u"abc");
    EXPECT_STREQ(static_cast<const char*>(n.Data()), "abc");
    EXPECT_TRUE(NarrowString().IsEmpty());
    EXPECT_TRUE(NarrowString(nullptr).IsEmpty());
    EXPECT_TRUE(WideString(nullptr).IsEmpty());
}

// Each byte becomes the 16-bit unit with the same number, 0xE9 to U+00E9 and 0xFF to U+00FF, with
// no code page involved. That is what makes the trip from narrow to wide and back lossless.
TEST(StringConversionTest, BytesMapToUnitsOfTheSameValue) {
    const NarrowString n("caf\xE9\xFF");
    const std::u16string wide(n.WStr());
    EXPECT_EQ(wide, u"caf\u00E9\u00FF");

    WideString w;
    w.AssignNarrow(n);
    EXPECT_EQ(w.WideCharAt(3), u'\u00E9');
    EXPECT_STREQ(w.CStr(), "caf\xE9\xFF");

    NarrowString back;
    back.AssignWide(w);
    EXPECT_EQ(back.CompareNarrow(n), 0);
}

TEST(StringConversionTest, WideToNarrowKeepsLowBytesAndStopsAtZeroByte) {
    WideString w;
    // U+0141 is cut to its low byte 0x41, which is 'A'. Narrowing thus loses information, and
    // different wide texts can look the same through CStr().
    w.AssignW(u"\u0141");
    EXPECT_STREQ(w.CStr(), "A");
    EXPECT_EQ(w.CharAt(0), 'A');

    // The low byte of U+0100 is 0, so the narrow view ends after "ab", while the wide text itself
    // still holds all 5 units.
    w.AssignW(u"ab\u0100cd");
    EXPECT_EQ(w.Length(), 5);
    EXPECT_STREQ(w.CStr(), "ab");

    NarrowString n;
    n.AssignW(u"xy\u0200z");
    EXPECT_STREQ(n.CStr(), "xy");
    // Appending shows that the narrow string really ended at the zero byte. Had the 0 and the 'z'
    // been stored, the new characters would land behind them and CStr() would still read "xy". The
    // low bytes 0x51 and 0x52 give "QR".
    n.AppendW(u"\u0151\u0152");
    EXPECT_STREQ(n.CStr(), "xyQR");
}

// CStr() on a wide string and WStr() on a narrow one return a converted copy that the string
// keeps. Repeated calls give the same pointer, and a change to the text must drop the copy.
// Reading after nearly every change rebuilds it, so the next operation has an old copy it could
// wrongly leave behind.
TEST(StringConversionTest, CachedCopyLivesUntilTheTextChanges) {
    WideString w("abc");
    const char* first = w.CStr();
    EXPECT_EQ(w.CStr(), first);
    w.Append("def");
    EXPECT_STREQ(w.CStr(), "abcdef");
    w.Erase(0, 3);
    EXPECT_STREQ(w.CStr(), "def");
    w.Clear();
    EXPECT_STREQ(w.CStr(), "");

    NarrowString n("abc");
    const char16_t* wide = n.WStr();
    EXPECT_EQ(n.WStr(), wide);
    n.Append("d");
    EXPECT_EQ(std::u16string(n.WStr()), u"abcd");
    n.ToUpper();
    EXPECT_EQ(std::u16string(n.WStr()), u"ABCD");
    n.Trim();
    n.InsertChar('x', 0);
    EXPECT_EQ(std::u16string(n.WStr()), u"xABCD");
    // The temporary lives until the end of the full expression, long enough for its wide text to
    // be copied into the u16string.
    EXPECT_EQ(std::u16string(NarrowString().WStr()), u"");
}

// The count given to Assign is an upper limit: 3 of "abcdef" gives "abc", 50 of "ab" stops at the
// terminator, -1 takes the whole text and 0 empties the string. Null text empties it too, whatever
// the count.
TEST(StringConversionTest, AssignVariantsAndConcat) {
    NarrowString n;
    n.Assign("abcdef", 3);
    EXPECT_STREQ(n.CStr(), "abc");
    n.Assign("abcdef", -1);
    EXPECT_STREQ(n.CStr(), "abcdef");
    n.Assign("ab", 50);  // clamped to the text
    EXPECT_STREQ(n.CStr(), "ab");
    n.Assign("abc", 0);
    EXPECT_TRUE(n.IsEmpty());
    n.Assign(nullptr, 2);
    EXPECT_TRUE(n.IsEmpty());

    WideString w;
    w.Assign("abcdef", 2);
    EXPECT_STREQ(w.CStr(), "ab");
    w.Assign("abc", 9);
    EXPECT_STREQ(w.CStr(), "abc");
    w.Assign("abc", 0);
    EXPECT_TRUE(w.IsEmpty());

    const WideString a("path\\");
    EXPECT_STREQ(WideString::Concat(a, "file.img").CStr(), "path\\file.img");
    EXPECT_STREQ(WideString::Concat(a, nullptr).CStr(), "path\\");

    // The Any variants accept either kind and convert to that of the receiver, so wide and narrow
    // pieces can be joined in one narrow string.
    NarrowString any;
    any.AssignAny(WideString("wide"));
    any.AppendAny(NarrowString("+narrow"));
    any.AppendWide(WideString("+w"));
    EXPECT_STREQ(any.CStr(), "wide+narrow+w");

    // Same-kind appends take the other text whole.
    NarrowString x("ab");
    // The argument is the string being changed. Its length must be fixed before the append, or the
    // copy would chase its own growing end.
    x.AppendNarrow(x);
    EXPECT_STREQ(x.CStr(), "abab");
    WideString y("cd");
    y.AppendWide(y);
    y.AppendNarrow(NarrowString("!"));
    EXPECT_STREQ(y.CStr(), "cdcd!");
}

TEST(StringConversionTest, CopiesAreIndependent) {
    NarrowString a("one");
    NarrowString b(a);
    a.Append("two");
    EXPECT_STREQ(b.CStr(), "one");
    // Assignment replaces the old text and must not share storage with the source; a later change
    // to one string may not show in the other.
    b = a;
    EXPECT_STREQ(b.CStr(), "onetwo");
    NarrowString& same = b;
    b = same;  // Assignment to itself.
    EXPECT_STREQ(b.CStr(), "onetwo");

    PathString p("c:\\dir");
    const auto clone = p.Clone();
    p.Append("\\x");
    EXPECT_STREQ(clone->CStr(), "c:\\dir");
    EXPECT_TRUE(p.NewEmpty()->IsEmpty());
    // A PathString's substring is a plain WideString.
    const auto sub = p.Substring(0, 2);
    // The cast gives null because the object behind the base pointer is not a PathString, whereas
    // Clone() and NewEmpty() above are called on the path itself.
    EXPECT_EQ(dynamic_cast<PathString*>(sub.get()), nullptr);
    EXPECT_NE(dynamic_cast<WideString*>(sub.get()), nullptr);
}

int Sgn(int v) {
    // The comparisons promise a sign and no particular size, so results are reduced to -1, 0 or 1
    // before they are checked: for -7 this is 0 - 1.
    return (v > 0) - (v < 0);
}

// Bytes compare as unsigned, so "\x80" sorts after "\x7F"; as signed chars, -128 against 127 would
// reverse that. When one text is a prefix of the other, the shorter comes first. Every row runs
// through the narrow, wide and mixed comparisons, which must agree or a sorted list holding both
// kinds would have no consistent order.
TEST(StringCompareTest, NarrowByteOrderThenLength) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"ab", "abc", -1}, {"abc", "abc", 0}, {"b", "abc", 1}, {"\x80", "\x7F", 1},
        {"\xFF", "a", 1},  {"", "", 0},       {"", "a", -1},   {"A", "a", -1},
    };
    for (const Case& c : cases) {
        const NarrowString a(c.a);
        const NarrowString b(c.b);
        EXPECT_EQ(Sgn(a.CompareNarrow(b)), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(Sgn(a.CompareC(c.b)), c.sign);
        // The less-than helpers must be strict: for equal texts the sign is 0 and the result
        // false, as the standard sorted containers and algorithms require.
        EXPECT_EQ(StringLess(a, b), c.sign < 0);
        // Mixed kinds compare in 16 bits with the same result.
        const WideString wa(c.a);
        const WideString wb(c.b);
        EXPECT_EQ(Sgn(wa.CompareWide(wb)), c.sign);
        EXPECT_EQ(WideStringLess(wa, wb), c.sign < 0);
        EXPECT_EQ(Sgn(a.CompareAny(wb)), c.sign);
        EXPECT_EQ(Sgn(wa.CompareAny(b)), c.sign);
        EXPECT_EQ(Sgn(wa.CompareNarrow(b)), c.sign);
        EXPECT_EQ(Sgn(a.CompareWide(wb)), c.sign);
        EXPECT_EQ(Sgn(a.CompareW(wb.WStr())), c.sign);
        EXPECT_EQ(Sgn(wa.CompareC(c.b)), c.sign);
    }
    // A null pointer compares as empty text.
    EXPECT_EQ(NarrowString("").CompareC(nullptr), 0);
    EXPECT_EQ(WideString("").CompareW(nullptr), 0);
}

// Read as signed 16-bit values, 0xFFFF would be -1 and sort before 0x7FFF.
TEST(StringCompareTest, WideUnitsCompareUnsigned) {
    WideString hi;
    hi.AssignW(u"\uFFFF");
    WideString lo;
    lo.AssignW(u"\u7FFF");
    EXPECT_GT(hi.CompareWide(lo), 0);
    EXPECT_GT(hi.CompareAny(NarrowString("z")), 0);
}

// The ordering compares the texts behind the pointers, not the addresses, and works across kinds.
// Null comes before any string, and neither null nor a string is less than itself, which keeps the
// ordering strict.
TEST(StringCompareTest, StringPtrLessPutsNullFirst) {
    const NarrowString a("a");
    const WideString b("b");
    EXPECT_TRUE(StringPtrLess(nullptr, &a));
    EXPECT_FALSE(StringPtrLess(&a, nullptr));
    EXPECT_FALSE(StringPtrLess(nullptr, nullptr));
    EXPECT_TRUE(StringPtrLess(&a, &b));
    EXPECT_FALSE(StringPtrLess(&b, &a));
    EXPECT_FALSE(StringPtrLess(&a, &a));
}

// The last n characters of both texts are compared, with case. When n exceeds a text, that text is
// used whole, each side on its own: for "abc" and "xabc" with 4, "abc" meets "xabc" and fails,
// while ".txt" against "readme.txt" with 4 compares equal tails. An n of 0 or less is always true.
TEST(StringTailTest, TailEqualsAcrossKindsAndLengths) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        bool expected;
    };
    const Case cases[] = {
        {"readme.txt", ".txt", 4, true},
        {"a.txt", ".bin", 4, false},
        {"abc", "xyz", 0, true},
        {"", "xyz", -1, true},
        {"a.TXT", ".txt", 4, false},
        {"abc", "abc", 3, true},
        // A length beyond the text: the whole text takes part.
        {"abc", "abc", 50, true},
        {"abc", "xabc", 4, false},
        {"ab", "abcd", 9, false},
        {".txt", "readme.txt", 4, true},
        {"", "", 5, true},
    };
    for (const Case& c : cases) {
        const NarrowString na(c.a);
        const NarrowString nb(c.b);
        const WideString wa(c.a);
        const WideString wb(c.b);
        EXPECT_EQ(na.TailEquals(nb, c.n), c.expected) << c.a << "/" << c.b << "/" << c.n;
        EXPECT_EQ(wa.TailEquals(wb, c.n), c.expected) << c.a << "/" << c.b << "/" << c.n;
        EXPECT_EQ(na.TailEquals(wb, c.n), c.expected) << c.a << "/" << c.b << "/" << c.n;
        EXPECT_EQ(wa.TailEquals(nb, c.n), c.expected) << c.a << "/" << c.b << "/" << c.n;
    }
}

// An operation given this string's own text (or its cached copy) must read it before it
// changes the string; these run clean under AddressSanitizer.
TEST(StringAliasTest, OwnTextAsArgument) {
    NarrowString s("value");
    // The argument points into the buffer that Format is about to replace, so the output has to be
    // complete before the old text is released.
    s.Format("%s", s.CStr());
    EXPECT_STREQ(s.CStr(), "value");
    s.Format("[%s|%s]", s.CStr(), s.CStr());
    EXPECT_STREQ(s.CStr(), "[value|value]");
    s.AppendFormat("%s", s.CStr());
    EXPECT_STREQ(s.CStr(), "[value|value][value|value]");

    // 1500 characters don't fit the local buffer, so this covers the same aliasing on the heap
    // path. The 1502 are the text plus the two brackets, which puts '>' at index 1501.
    NarrowString big(std::string(1500, 'q').c_str());
    big.Format("<%s>", big.CStr());
    EXPECT_EQ(big.Length(), 1502);
    EXPECT_EQ(big.CharAt(1501), '>');

    NarrowString n("abc");
    n.Append(n.CStr());
    EXPECT_STREQ(n.CStr(), "abcabc");
    // Inserting "abcabc" into itself at 3 moves the tail the argument points at. The source must
    // be read first to get "abc" + "abcabc" + "abc".
    n.Insert(n.CStr(), 3);
    EXPECT_STREQ(n.CStr(), "abcabcabcabc");
    n.AssignW(n.WStr());
    EXPECT_STREQ(n.CStr(), "abcabcabcabc");
    n.Assign("xy", -1);
    n.AppendW(n.WStr());
    EXPECT_STREQ(n.CStr(), "xyxy");

    WideString w("def");
    // For a wide string CStr() is the cached narrow copy, which the change itself discards. The
    // argument must be converted before that copy is freed.
    w.Assign(w.CStr(), -1);
    EXPECT_STREQ(w.CStr(), "def");
    w.Append(w.CStr());
    EXPECT_STREQ(w.CStr(), "defdef");
    // "defdef" put into itself after the first 'd' gives "d" + "defdef" + "efdef".
    w.Insert(w.CStr(), 1);
    EXPECT_STREQ(w.CStr(), "ddefdefefdef");
    w.AssignW(w.WStr());
    w.AppendAny(w);
    EXPECT_STREQ(w.CStr(), "ddefdefefdefddefdefefdef");
}

// ---------------------------------------------------------------------------------------------
// Formatting

std::string Pad(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // Cycling through the alphabet, unlike one repeated letter, lets a lost or shifted piece
        // show up in the comparison.
        s.push_back(static_cast<char>('a' + i % 26));
    }
    return s;
}

TEST(StringFormatTest, FormatTable) {
    // "%.2lX %s %I64X %d" makes 23 characters around the string.
    const std::string p999 = Pad(999);
    const std::string p1000 = Pad(1000);
    const std::string p2024 = Pad(2024);
    const std::string p2977 = Pad(2977);
    // In this dialect %lX takes 32 bits and %I64X takes 64, on every platform. The -5 at the end
    // comes out wrong if an earlier conversion consumed an argument of the wrong size.
    const uint32_t b32 = 0xABu;
    const uint64_t w64 = 0xFEDCBA9876543210ull;
    const char* mixed = "%.2lX %s %I64X %d";
    auto mixedResult = [](const std::string& pad) { return "AB " + pad + " FEDCBA9876543210 -5"; };

    // Each case holds a callable because the argument types differ from row to row and a variadic
    // call has to be written out with its real types.
    struct Case {
        std::function<void(NarrowString&)> run;
        std::string expected;
    };
    // Some results worth knowing: a precision is a minimum number of digits, so "%.2I32X" of 0x1F5
    // keeps all three. "%hd" cuts 0x12345 to 0x2345, which is 9029. "%6.1f" of 2.25 is an exact
    // tie and rounds to the even digit, 2.2. Wide arguments of %ls and %lc are narrowed to their
    // low bytes, so U+0151 prints as Q.
    const Case cases[] = {
        {[&](NarrowString& s) { s.Format(mixed, b32, p999.c_str(), w64, -5); },
         mixedResult(p999)},  // 1022 characters: the local buffer
        {[&](NarrowString& s) { s.Format(mixed, b32, p1000.c_str(), w64, -5); },
         mixedResult(p1000)},  // 1023: the 2048-byte buffer
        {[&](NarrowString& s) { s.Format(mixed, b32, p2024.c_str(), w64, -5); },
         mixedResult(p2024)},  // 2047: a second heap pass
        {[&](NarrowString& s) { s.Format(mixed, b32, p2977.c_str(), w64, -5); },
         mixedResult(p2977)},  // 3000
        {[&](NarrowString& s) { s.Format("%I64X|%lX|%I64X", w64, 0xFFFFFFFFu, 1ull); },
         "FEDCBA9876543210|FFFFFFFF|1"},
        {[&](NarrowString& s) { s.Format("%ld %lu %lx", int32_t{-2}, 4000000000u, int32_t{-1}); },
         "-2 4000000000 ffffffff"},
        {[&](NarrowString& s) { s.Format("%.2I32x", 10); }, "0a"},
        {[&](NarrowString& s) { s.Format("%.2I32X %I32d", 0x1F5u, -7); }, "1F5 -7"},
        {[&](NarrowString& s) { s.Format("%llX %lld %I64d", 0x123456789ull, -1ll, INT64_MIN); },
         "123456789 -1 -9223372036854775808"},
        {[&](NarrowString& s) { s.Format("%016I64X", uint64_t{0x2A}); }, "000000000000002A"},
        {[&](NarrowString& s) { s.Format("MDT%ld", int32_t{3}); }, "MDT3"},
        {[&](NarrowString& s) { s.Format("%5s|%-5s|%.2s", "ab", "cd", "xyz"); }, "   ab|cd   |xy"},
        {[&](NarrowString& s) { s.Format("%c%c%%", 'o', 'k'); }, "ok%"},
        {[&](NarrowString& s) { s.Format("%*d|%-*d|%.*d", 4, 7, 3, 8, 3, 9); }, "   7|8  |009"},
        {[&](NarrowString& s) { s.Format("%f %.3f %6.1f", 1.5, -0.25, 2.25); },
         "1.500000 -0.250    2.2"},
        {[&](NarrowString& s) { s.Format("%+d % d %#x %05d", 3, 4, 255, -42); },
         "+3  4 0xff -0042"},
        {[&](NarrowString& s) { s.Format("%ls/%.2ls/%lc", u"wide", u"\u00E9xyz", u'\u0151'); },
         "wide/\xE9x/Q"},
        {[&](NarrowString& s) { s.Format("%s", static_cast<const char*>(nullptr)); }, "(null)"},
        {[&](NarrowString& s) { s.Format("%hd %hhu", 0x12345, 0x1FF); }, "9029 255"},
        {[&](NarrowString& s) { s.Format("%zu %u", size_t{123456789012}, 5u); }, "123456789012 5"},
        {[&](NarrowString& s) { s.Format("=>INDEX = %.2lXh (index=%.2lXh)", 0x0Cu, 0x3u); },
         "=>INDEX = 0Ch (index=03h)"},
        {[&](NarrowString& s) {
             s = "keep";
             s.AppendFormat("[%d]", 1);
             s.AppendFormat("[%s]", "two");
         },
         "keep[1][two]"},
        {[&](NarrowString& s) {
             // A null format counts as empty output: Format replaces the text with nothing, while
             // AppendFormat in the next case adds nothing and keeps it.
             s = "old";
             s.Format(nullptr);
         },
         ""},
        {[&](NarrowString& s) {
             s = "old";
             s.AppendFormat(nullptr);
         },
         "old"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        NarrowString s;
        cases[i].run(s);
        EXPECT_EQ(std::string(s.CStr()), cases[i].expected) << "case " << i;
        EXPECT_EQ(s.Length(), static_cast<int>(cases[i].expected.size())) << "case " << i;
    }
}

// Every conversion with flags, literal and '*' widths and precisions (negative '*' values
// included), formatted in the system's dialect and by the C library with the standard prefixes;
// the "%d" after each conversion shows that it took its own arguments and no others.
TEST(StringFormatTest, AgreesWithTheCLibraryOnEveryConversion) {
    const char* const heads[] = {"",    "-",  "+",   " ",   "#",   "0",    "-+",  "0 #",
                                 "5",   "-5", "05",  "+08", ".0",  ".3",   "8.3", "-12.5",
                                 "#.0", "*",  "-0*", ".*",  "*.*", "#0*.*"};
    // The negative values matter: a negative '*' width means left alignment with its absolute
    // value, and a negative '*' precision counts as not given.
    const int stars[] = {-7, -1, 0, 3, 12};
    std::string failures;
    // Takes one conversion in both spellings, combines it with every head and compares the two
    // outputs. The trailing 99 comes out wrong if the conversion took too many or too few
    // arguments.
    auto check = [&](const char* ours, const char* host, auto value) {
        for (const char* head : heads) {
            const std::string a = std::string("<%") + head + ours + ">%d";
            const std::string b = std::string("<%") + head + host + ">%d";
            const std::string_view h(head);
            // The number of '*' decides how many int arguments precede the value, and so how often
            // the loops run: once for none, 5 times for one and 25 times for two. With a single
            // star, w is passed even when the star is a precision, as in ".*".
            const auto n = std::count(h.begin(), h.end(), '*');
            for (int w : stars) {
                for (int p : stars) {
                    NarrowString s;
                    // The longest output is 1e300 under %f with precision 12: 301 digits, the
                    // point and 12 decimals, plus the few characters around it, so 512 bytes are
                    // enough.
                    char expected[512];
                    if (n == 0) {
                        s.Format(a.c_str(), value, 99);
                        std::snprintf(expected, sizeof expected, b.c_str(), value, 99);
                    } else if (n == 1) {
                        s.Format(a.c_str(), w, value, 99);
                        std::snprintf(expected, sizeof expected, b.c_str(), w, value, 99);
                    } else {
                        s.Format(a.c_str(), w, p, value, 99);
                        std::snprintf(expected, sizeof expected, b.c_str(), w, p, value, 99);
                    }
                    // Mismatches are collected and checked once at the end, so one run lists every
                    // combination that disagrees.
                    if (std::string(s.CStr()) != expected) {
                        failures += a + " gave " + s.CStr() + ", not " + expected + "\n";
                    }
                    if (n < 2) {
                        break;
                    }
                }
                if (n == 0) {
                    break;
                }
            }
        }
    };
    const int ints[] = {0, 1, -1, 42, INT_MIN, INT_MAX};
    const unsigned unsigneds[] = {0u, 1u, 0x80000000u, 0xFFFFFFFFu};
    const long long wides[] = {0, -1, 0x123456789, INT64_MIN, INT64_MAX};
    const double doubles[] = {0.0, -0.0, 0.1, 1.5, -2.5, 1e300, 4.9e-324, INFINITY, -INFINITY, NAN};
    for (const char* prefix : {"", "l", "I32", "h", "hh"}) {
        // The l and I32 prefixes both mean 32 bits here, so the C library gets plain int
        // conversions for them; its own l could be 64 bits wide. h and hh mean the same on both
        // sides and are passed on.
        const std::string host = prefix[0] == 'h' ? prefix : "";
        for (const char* conv : {"d", "i", "u", "o", "x", "X"}) {
            const std::string ours = std::string(prefix) + conv;
            const std::string theirs = host + conv;
            for (int v : ints) {
                check(ours.c_str(), theirs.c_str(), v);
            }
            for (unsigned v : unsigneds) {
                check(ours.c_str(), theirs.c_str(), v);
            }
        }
    }
    for (const char* prefix : {"I64", "ll"}) {
        for (const char* conv : {"d", "i", "u", "o", "x", "X"}) {
            const std::string ours = std::string(prefix) + conv;
            const std::string theirs = std::string("ll") + conv;
            for (long long v : wides) {
                check(ours.c_str(), theirs.c_str(), v);
            }
        }
    }
    for (const char* conv : {"e", "E", "f", "F", "g", "G", "a", "A", "le", "lf", "lg"}) {
        for (double v : doubles) {
            // An l before a floating-point conversion changes nothing, so conv + 1 skips it and
            // "lf" is compared with the library's "f".
            check(conv, conv[0] == 'l' ? conv + 1 : conv, v);
        }
    }
    for (const char* v : {"", "abc", "hello world"}) {
        check("s", "s", v);
    }
    check("c", "c", 'x');
    EXPECT_EQ(failures, "");
}

TEST(StringFormatTest, GrowthAcrossBufferBoundaries) {
    // Every length around the local buffer, the 2048-byte buffer and its doubling.
    const int lengths[] = {1021, 1022, 1023, 1024, 2045, 2046, 2047, 2048, 2049, 4095, 4096, 70000};
    for (int n : lengths) {
        NarrowString s("pre:");
        // A '*' width of n yields exactly n characters, n - 1 blanks and the 7, which makes the
        // output length easy to set. With "pre:" in front, the digit must land at index n + 3.
        s.AppendFormat("%*d", n, 7);
        // Stops on a wrong length, since the index checks below depend on it.
        ASSERT_EQ(s.Length(), n + 4) << n;
        EXPECT_EQ(s.CharAt(n + 3), '7') << n;
        EXPECT_EQ(s.CharAt(4), n > 1 ? ' ' : '7') << n;
    }
}

TEST(StringFormatTest, FailureThrowsAndLeavesTheStringUnchanged) {
    // The formats fail in different ways: "%", "%5" and "%I64" end before a conversion letter,
    // "%k" is unknown and "%n" is refused. In "abc %" the error comes after output has already
    // been produced, none of which may reach the string.
    const char* bad[] = {"%", "abc %", "%n", "%k", "%5", "%I64"};
    for (const char* format : bad) {
        NarrowString s("unchanged");
        EXPECT_THROW(s.Format(format, 1), std::runtime_error) << format;
        EXPECT_STREQ(s.CStr(), "unchanged") << format;
        EXPECT_THROW(s.AppendFormat(format, 1), std::runtime_error) << format;
        EXPECT_STREQ(s.CStr(), "unchanged") << format;
    }

    // The largest output is 1,048,574 characters.
    NarrowString ok;
    // The limit is 2^20 - 2 characters; one more, as tried below, throws.
    ok.Format("%*d", 1048574, 1);
    EXPECT_EQ(ok.Length(), 1048574);

    NarrowString s("unchanged");
    try {
        s.Format("%*d", 1048575, 1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "");
    }
    EXPECT_STREQ(s.CStr(), "unchanged");
    // The "x" is formatted before the oversized field fails, so this shows that a partial result
    // is dropped and not appended.
    EXPECT_THROW(s.AppendFormat("%s%*d", "x", 5000000, 1), std::runtime_error);
    EXPECT_STREQ(s.CStr(), "unchanged");
}

}  // namespace
}  // namespace common
