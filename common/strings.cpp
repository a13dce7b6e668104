// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/strings.h"

#include <locale.h>
#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace common {

namespace {

// Shared terminators for empty text: CStr and WStr can return a valid pointer without allocating,
// and CompareC and View16 use them in place of null.
const char kEmptyNarrow[1] = {0};
const char16_t kEmptyWide[1] = {0};

// A null pointer counts as length 0. The C library's wcslen does not fit here, as it works on
// wchar_t, which is 32 bits wide on Linux.
size_t Length16(const char16_t* text) {
    size_t n = 0;
    if (text) {
        while (text[n] != 0) {
            ++n;
        }
    }
    return n;
}

// Null becomes an empty view, because building a string_view from a null pointer is undefined.
std::string_view View8(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

std::u16string_view View16(const char16_t* text) {
    return std::u16string_view(text ? text : kEmptyWide, Length16(text));
}

// 8 to 16 bits: every byte becomes the unit of the same value; the text ends at its first zero.
std::u16string Widen(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == 0) {
            break;
        }
        // The step through unsigned char matters where char is signed: byte 0xE9 must become unit
        // 0x00E9, not the sign-extended 0xFFE9.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

char16_t WidenChar(char c) {
    return static_cast<char16_t>(static_cast<unsigned char>(c));
}

// 16 to 8 bits: the low byte of every unit; a unit whose low byte is 0 ends the text.
std::string Narrow(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text) {
        // Unit 0x0141 becomes byte 0x41, and unit 0x0100 becomes 0 and so ends the text, although
        // units may follow it.
        const char c = static_cast<char>(u & 0xFF);
        if (c == 0) {
            break;
        }
        out.push_back(c);
    }
    return out;
}

// strcmp promises only the sign of its result; this reduces it to the -1, 0 or 1 that CompareUnits
// also returns.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Units compared as unsigned numbers over the shorter length, then the shorter first.
template <typename View>
int CompareUnits(View a, View b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        using Unit = std::make_unsigned_t<typename View::value_type>;
        // Without the unsigned type, byte 0x80 would sort before 0x7F where char is signed.
        const auto ua = static_cast<Unit>(a[i]);
        const auto ub = static_cast<Unit>(b[i]);
        if (ua != ub) {
            return ua < ub ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    // The common part is equal here, so length decides: "ab" against "abc" gives -1.
    return a.size() < b.size() ? -1 : 1;
}

// The C runtime's space class in the "C" locale.
bool IsSpace(unsigned c) {
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    // Written out so that the locale in force cannot change what Trim removes.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <typename Char>
Char UpperC(Char c) {
    // Only the ASCII letters a to z change, in both widths; accented letters stay as they are
    // whatever the locale.
    return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

// The zero-terminated 16-bit text of any string (a narrow string's converted copy may end
// before its length when the text holds a zero byte).
std::u16string_view WideView(const StringBase& s) {
    const char16_t* p = s.WStr();
    // A 16-bit string is viewed over its full length, zero units inside it included; only the
    // converted copy of a narrow string is measured up to its terminator.
    return s.CharSize() == 2 ? std::u16string_view(p, s.Length()) : View16(p);
}

// A half-open range: end is one past the last unit, so end - begin is the count.
struct Range {
    size_t begin = 0;
    size_t end = 0;
};

// Substring and Erase index rules: a count below 1, or a range entirely before index 0, is
// empty; a negative start is cut at 0; the end is clipped to the length; a start beyond the
// length is refused.
bool ClipRange(int start, int count, size_t length, Range* out) {
    // A false result leaves *out untouched and means that nothing is selected; the callers then
    // return an empty substring or erase nothing.
    if (count < 1) {
        return false;
    }
    int64_t first = start;
    // Computed in 64 bits, as start + count can pass INT_MAX. With start -2 and count 5, last is 2
    // and the range becomes [0, 3): the two places before index 0 use up part of the count.
    const int64_t last = first + count - 1;
    if (last < 0) {
        return false;
    }
    first = std::max<int64_t>(first, 0);
    // A start equal to the length is still accepted and gives an empty range: with length 4, start
    // 4 and count 2, both begin and end become 4.
    if (first > static_cast<int64_t>(length)) {
        throw std::out_of_range("string position beyond the end");
    }
    out->begin = static_cast<size_t>(first);
    out->end = static_cast<size_t>(std::min<int64_t>(last + 1, static_cast<int64_t>(length)));
    return true;
}

template <typename Str>
void TrimText(Str& text) {
    // The end is trimmed first and the begin loop stops at it, so a text of nothing but spaces
    // ends with begin == end and becomes empty.
    size_t end = text.size();
    while (end > 0 &&
           IsSpace(static_cast<std::make_unsigned_t<typename Str::value_type>>(text[end - 1]))) {
        --end;
    }
    size_t begin = 0;
    while (begin < end &&
           IsSpace(static_cast<std::make_unsigned_t<typename Str::value_type>>(text[begin]))) {
        ++begin;
    }
    text = text.substr(begin, end - begin);
}

// ---------------------------------------------------------------------------------------------
// The formatter: vsnprintf semantics with the Win32 size prefixes. Each conversion is parsed,
// its argument fetched with the size the caller passed, and the conversion handed to the C
// library with the matching glibc prefix.

enum class Size {
    kDefault,
    kChar,
    kShort,
    kLong32,
    kLongLong,
    kIntMax,
    kSize,
    kPtrDiff,
    kLongDouble
};

// Bounded output that keeps counting after the buffer is full, as vsnprintf does. With limit 5 and
// the text "abcdef", cap_ is 4, "abcd" is stored, the terminator goes to buf_[4] and Finish
// returns 6, from which the caller sees that the output was cut.
class Sink {
public:
    // One character of the limit is kept back for the terminator. With limit 0 nothing is ever
    // written, not even a terminator.
    Sink(char* buf, size_t limit) : buf_(buf), cap_(limit ? limit - 1 : 0), hasRoom_(limit > 0) {}

    void Put(const char* text, size_t n) {
        if (pos_ < cap_) {
            std::memcpy(buf_ + pos_, text, std::min(n, cap_ - pos_));
        }
        pos_ += n;
    }

    // Formats one conversion into the remaining room (or only measures it); false on error.
    template <typename T>
    bool Convert(const char* spec, T value) {
        // The size given to snprintf includes its terminator, hence the + 1; with cap_ 4 and pos_
        // 3 the room is 2, one character and the zero. Once pos_ reaches cap_ the room is 0 and
        // snprintf only measures.
        const size_t room = pos_ < cap_ ? cap_ - pos_ + 1 : 0;
        const int r = std::snprintf(room ? buf_ + pos_ : nullptr, room, spec, value);
        if (r < 0) {
            return false;
        }
        // r is the full length of the conversion, not the part that fitted, so pos_ may move past
        // cap_.
        pos_ += static_cast<size_t>(r);
        return true;
    }

    int Finish() {
        if (hasRoom_) {
            // The terminator follows the output, or takes the last place of the buffer when the
            // output was cut.
            buf_[std::min(pos_, cap_)] = 0;
        }
        // A length that an int cannot hold is reported as an error instead of wrapping.
        return pos_ > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(pos_);
    }

private:
    char* buf_ = nullptr;
    size_t cap_ = 0;
    bool hasRoom_ = false;
    size_t pos_ = 0;
};

// Keeps the calling thread in the "C" locale for its lifetime, so that snprintf writes a decimal
// point and not a comma. uselocale affects this thread alone, and the destructor restores the
// earlier locale even when formatting throws.
class CLocaleScope {
public:
    CLocaleScope() {
        // Made once, at the first use, and kept for the life of the process, so later scopes cost
        // only the switch.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
        // If the locale could not be made, nothing is switched, previous_ stays null and the
        // destructor has nothing to restore.
        if (cLocale) {
            previous_ = uselocale(cLocale);
        }
    }
    ~CLocaleScope() {
        if (previous_) {
            uselocale(previous_);
        }
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_{};
};

// Reads decimal digits and leaves p behind them. With no digit the result is 0, which is how "%.f"
// gets precision 0. On failure *out is not written.
bool ParseNumber(const char*& p, int* out) {
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Checked after each digit, so the 64-bit v cannot overflow: 214748364 followed by an 8
        // gives 2147483648, one above INT_MAX, and fails.
        if (v > INT_MAX) {
            return false;
        }
    }
    *out = static_cast<int>(v);
    return true;
}

const char* GlibcPrefix(Size size) {
    switch (size) {
        case Size::kChar:
            return "hh";
        case Size::kShort:
            return "h";
        case Size::kLongLong:
            return "ll";
        case Size::kIntMax:
            return "j";
        case Size::kSize:
            return "z";
        case Size::kPtrDiff:
            return "t";
        // kLong32 lands here on purpose: a Win32 long has 32 bits, so it is printed as a plain
        // int, without the "l" that would make glibc read a 64-bit long on 64-bit Linux.
        default:
            return "";
    }
}

// vsnprintf with the system's printf dialect: returns the full output length or -1, writes at
// most limit - 1 characters and a terminator.
int FormatInto(char* buf, size_t limit, const char* format, va_list args) {
    Sink sink(buf, limit);
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const char* start = p;
            while (*p && *p != '%') {
                ++p;
            }
            sink.Put(start, static_cast<size_t>(p - start));
            continue;
        }
        ++p;
        if (*p == '%') {
            sink.Put("%", 1);
            ++p;
            continue;
        }

        // Flags, width, precision.
        std::string flags;
        // The test of *p comes first because strchr also finds the terminator of its list, which
        // would carry the loop past the end of the format.
        while (*p && std::strchr("-+ #0'", *p)) {
            // Repeated flags are dropped, so at most six reach the fixed-size spec buffer below.
            if (flags.find(*p) == std::string::npos) {
                flags.push_back(*p);
            }
            ++p;
        }
        int width = -1;
        if (*p == '*') {
            ++p;
            const int w = va_arg(args, int);
            // As in C, a negative "*" width means left-justified: -8 becomes the flag '-' and
            // width 8.
            if (w < 0) {
                if (flags.find('-') == std::string::npos) {
                    flags.push_back('-');
                }
                // -INT_MIN does not fit in an int, so this value has to leave before the negation.
                if (w == INT_MIN) {
                    return -1;
                }
                width = -w;
            } else {
                width = w;
            }
        } else if (*p >= '1' && *p <= '9') {
            // The width starts with 1 to 9 because a leading 0 was already taken as a flag.
            if (!ParseNumber(p, &width)) {
                return -1;
            }
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                const int v = va_arg(args, int);
                // A negative "*" precision counts as no precision given, as in C; -1 stands for
                // that throughout.
                precision = v < 0 ? -1 : v;
            } else if (!ParseNumber(p, &precision)) {
                return -1;
            }
        }

        // Size prefix: "l" is the 32-bit Win32 long, "I32" 32-bit, "I64" 64-bit, a bare "I"
        // the pointer size; "w" marks a 16-bit string or character as "l" does.
        Size size = Size::kDefault;
        bool wide = false;
        switch (*p) {
            case 'h':
                ++p;
                size = Size::kShort;
                if (*p == 'h') {
                    ++p;
                    size = Size::kChar;
                }
                break;
            case 'l':
                ++p;
                size = Size::kLong32;
                // wide matters only to %c and %s; the integer conversions look at size. A second l
                // clears it again, as "ll" is an integer size.
                wide = true;
                if (*p == 'l') {
                    ++p;
                    size = Size::kLongLong;
                    wide = false;
                }
                break;
            case 'w':
                ++p;
                size = Size::kLong32;
                wide = true;
                break;
            case 'q':
                ++p;
                size = Size::kLongLong;
                break;
            case 'L':
                ++p;
                size = Size::kLongDouble;
                break;
            case 'j':
                ++p;
                size = Size::kIntMax;
                break;
            case 'z':
                ++p;
                size = Size::kSize;
                break;
            case 't':
                ++p;
                size = Size::kPtrDiff;
                break;
            case 'I':
                ++p;
                if (p[0] == '6' && p[1] == '4') {
                    p += 2;
                    size = Size::kLongLong;
                } else if (p[0] == '3' && p[1] == '2') {
                    p += 2;
                    size = Size::kLong32;
                } else {
                    size = Size::kSize;
                }
                break;
            default:
                break;
        }

        const char conv = *p;
        // The format ended inside a conversion, as in "100%". Leaving here also keeps the ++p
        // below from stepping over the terminator.
        if (conv == 0) {
            return -1;
        }
        ++p;

        // The longest spec fits: '%', six flags, ten width digits, '.' and ten precision digits, a
        // two-letter prefix, the conversion and the zero make 32 characters.
        char spec[48];
        // Rebuilds the conversion from its parsed parts, since the original text may hold "*" or a
        // Win32 prefix that the C library would read differently. "%*I64d" with the width argument
        // 8 becomes "%8lld".
        auto build = [&](const char* prefix, char c) {
            char* s = spec;
            *s++ = '%';
            for (char f : flags) {
                *s++ = f;
            }
            if (width >= 0) {
                s += std::snprintf(s, 12, "%d", width);
            }
            if (precision >= 0) {
                s += std::snprintf(s, 13, ".%d", precision);
            }
            while (*prefix) {
                *s++ = *prefix++;
            }
            *s++ = c;
            *s = 0;
            return spec;
        };

        bool ok = true;
        switch (conv) {
            case 'd':
            case 'i':
                // The type named in each va_arg must match what the caller passed, or this and
                // later arguments are misread. An "L" before an integer conversion is taken as
                // "ll".
                if (size == Size::kLongLong || size == Size::kLongDouble) {
                    ok = sink.Convert(build("ll", conv), va_arg(args, long long));
                } else if (size == Size::kIntMax) {
                    ok = sink.Convert(build("j", conv), va_arg(args, intmax_t));
                } else if (size == Size::kSize) {
                    ok = sink.Convert(build("z", conv), va_arg(args, ssize_t));
                } else if (size == Size::kPtrDiff) {
                    ok = sink.Convert(build("t", conv), va_arg(args, ptrdiff_t));
                } else {
                    // Covers no prefix, "h", "hh", "l", "w" and "I32": char and short arguments
                    // arrive promoted to int. A caller with a 64-bit value must therefore write
                    // "ll" or "I64", not "l".
                    ok = sink.Convert(build(GlibcPrefix(size), conv), va_arg(args, int));
                }
                break;
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                if (size == Size::kLongLong || size == Size::kLongDouble) {
                    ok = sink.Convert(build("ll", conv), va_arg(args, unsigned long long));
                } else if (size == Size::kIntMax) {
                    ok = sink.Convert(build("j", conv), va_arg(args, uintmax_t));
                } else if (size == Size::kSize) {
                    ok = sink.Convert(build("z", conv), va_arg(args, size_t));
                } else if (size == Size::kPtrDiff) {
                    ok = sink.Convert(build("t", conv), va_arg(args, ptrdiff_t));
                } else {
                    ok = sink.Convert(build(GlibcPrefix(size), conv), va_arg(args, unsigned));
                }
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (size == Size::kLongDouble) {
                    ok = sink.Convert(build("L", conv), va_arg(args, long double));
                } else {
                    // A float argument arrives promoted to double, so "%f" and "%lf" fetch the
                    // same type.
                    ok = sink.Convert(build("", conv), va_arg(args, double));
                }
                break;
            case 'c': {
                // A 16-bit character arrives promoted to int; it prints as its low byte.
                const int value = va_arg(args, int);
                ok = sink.Convert(build("", 'c'), wide ? (value & 0xFF) : value);
                break;
            }
            case 's':
                if (wide) {
                    const auto* text = va_arg(args, const char16_t*);
                    std::u16string_view units =
                        text ? View16(text) : std::u16string_view(u"(null)");
                    // Precision counts 16-bit units and is applied before narrowing. View16 has
                    // already measured the text by then, so a wide argument needs its terminator
                    // even when a precision is given.
                    if (precision >= 0) {
                        units = units.substr(0, static_cast<size_t>(precision));
                    }
                    const std::string narrow = Narrow(units);
                    ok = sink.Convert(build("", 's'), narrow.c_str());
                } else {
                    const char* text = va_arg(args, const char*);
                    // Null is replaced here so that it prints the same as in the wide branch; a
                    // precision still cuts it, "%.3s" giving "(nu".
                    ok = sink.Convert(build("", 's'), text ? text : "(null)");
                }
                break;
            case 'p':
                ok = sink.Convert(build("", 'p'), va_arg(args, void*));
                break;
            default:
                // "%n" writes through a pointer and is refused; so is any unknown conversion.
                ok = false;
                break;
        }
        if (!ok) {
            // Leaves without Finish, so the buffer may hold partial output; callers have to test
            // the result before they use the text.
            return -1;
        }
    }
    return sink.Finish();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// StringBase

void StringBase::Insert(const char* text, int pos) {
    if (!text) {
        return;
    }
    // The text may point into this string's own storage, which the steps below change.
    const std::string copy(text);
    // On an empty string pos plays no part, whatever its value.
    if (IsEmpty()) {
        Assign(copy.c_str(), -1);
        return;
    }
    if (pos >= Length()) {
        Append(copy.c_str());
        return;
    }
    // The tail is saved before it is erased, then put back after the new text. Inserting "XY" at 1
    // into "abcd" saves "bcd", leaves "a", and builds "aXY" and then "aXYbcd". A pos of -1 takes
    // the whole string as the tail, so the text goes to the front.
    const std::unique_ptr<StringBase> tail = Substring(pos, Length() - pos);
    Erase(pos, Length() - pos);
    Append(copy.c_str());
    AppendAny(*tail);
}

void StringBase::InsertChar(char c, int pos) {
    // A zero character makes an empty text, so it inserts nothing.
    const char text[2] = {c, 0};
    Insert(text, pos);
}

bool StringBase::TailEquals(const StringBase& other, int n) const {
    if (n < 1) {
        return true;
    }
    // n is clipped to each length on its own. "cat" and "cat" with n 10 compare three units each
    // and match; "cat" and "at" with n 5 leave 3 against 2 and differ without a look at the text.
    const int la = Length();
    const int lb = other.Length();
    const int na = std::min(n, la);
    const int nb = std::min(n, lb);
    if (na != nb) {
        return false;
    }
    // Strings of equal width are compared in place, zero units included. Mixed widths go through
    // CompareAny below, which converts.
    if (CharSize() == 1 && other.CharSize() == 1) {
        return std::memcmp(CStr() + (la - na), other.CStr() + (lb - nb), static_cast<size_t>(na)) ==
               0;
    }
    if (CharSize() == 2 && other.CharSize() == 2) {
        return std::u16string_view(WStr() + (la - na), static_cast<size_t>(na)) ==
               std::u16string_view(other.WStr() + (lb - nb), static_cast<size_t>(nb));
    }
    std::unique_ptr<StringBase> tailA;
    std::unique_ptr<StringBase> tailB;
    // A tail is cut out only where it is shorter than its string; otherwise the string itself is
    // compared and no copy is made.
    if (na != la) {
        tailA = Substring(la - na, na);
    }
    if (nb != lb) {
        tailB = other.Substring(lb - nb, nb);
    }
    const StringBase& a = tailA ? *tailA : *this;
    const StringBase& b = tailB ? *tailB : other;
    return a.CompareAny(b) == 0;
}

void StringBase::EraseTail(int n) {
    if (n < 1) {
        return;
    }
    // An n above the length gives a negative start, which Erase cuts at 0: length 3 and n 5 give
    // start -2 and last index 2, so the whole string goes.
    Erase(Length() - n, n);
}

int StringBase::FindChar(char c, int from) const {
    if (CharSize() != 1) {
        // A wide string is searched for the whole 16-bit unit, so a unit 0x0141 is not found as
        // 'A' although CharAt would return 'A' for it.
        return FindCharW(WidenChar(c), from);
    }
    const std::string_view text(CStr(), static_cast<size_t>(Length()));
    // A negative from searches from the start, and one past the end finds nothing.
    const size_t at = text.find(c, static_cast<size_t>(std::max(from, 0)));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int StringBase::FindCharW(char16_t c, int from) const {
    // For a narrow string this view ends at the first zero byte, while FindChar searches its full
    // length.
    const std::u16string_view text = WideView(*this);
    const size_t at = text.find(c, static_cast<size_t>(std::max(from, 0)));
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int StringBase::FindLastChar(char c, int before) const {
    if (CharSize() != 1) {
        return FindLastCharW(WidenChar(c), before);
    }
    const int length = Length();
    // before is exclusive, and a value outside 0 to the length means the whole string. In "a/b/c",
    // before 3 finds the '/' at 1 and before -1 the one at 3.
    const int end = (before >= 0 && before <= length) ? before : length;
    const char* text = CStr();
    for (int i = end - 1; i >= 0; --i) {
        if (text[i] == c) {
            return i;
        }
    }
    return -1;
}

int StringBase::FindLastCharW(char16_t c, int before) const {
    const std::u16string_view text = WideView(*this);
    const int length = static_cast<int>(text.size());
    // before is checked against the string's length but then clipped to the view, which can be
    // shorter when a narrow text holds a zero byte.
    const int end = (before >= 0 && before <= Length()) ? std::min(before, length) : length;
    for (int i = end - 1; i >= 0; --i) {
        if (text[static_cast<size_t>(i)] == c) {
            return i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// NarrowString

NarrowString::NarrowString(const char* text) : text_(View8(text)) {}

// Copying through c_str() ends the copy at the first zero byte; operator= and AssignNarrow do the
// same. The 16-bit copy is not taken along but built again when needed.
NarrowString::NarrowString(const NarrowString& other)
    : StringBase(other), text_(other.text_.c_str()) {}

NarrowString& NarrowString::operator=(const NarrowString& other) {
    if (this != &other) {
        SetText(std::string(other.text_.c_str()));
    }
    return *this;
}

// WStr returns its cached copy for as long as there is one, so each change to text_ has to be
// followed by DropConverted or WStr would give the old text. Don't keep a WStr pointer across a
// change.
void NarrowString::SetText(std::string&& text) {
    text_ = std::move(text);
    DropConverted();
}

std::unique_ptr<StringBase> NarrowString::Substring(int start, int count) const {
    auto out = std::make_unique<NarrowString>();
    Range r;
    // Zero bytes inside the range are kept. A start beyond the length throws from ClipRange.
    if (ClipRange(start, count, text_.size(), &r)) {
        out->text_.assign(text_, r.begin, r.end - r.begin);
    }
    return out;
}

void NarrowString::Clear() {
    text_.clear();
    DropConverted();
}

char NarrowString::CharAt(int index) const {
    // An index outside the text reads as 0 instead of failing, so a caller can look one past the
    // end without a check.
    if (index < 0 || index >= Length()) {
        return 0;
    }
    return text_[static_cast<size_t>(index)];
}

void NarrowString::Assign(const char* text, int length) {
    if (!text || length == 0) {
        Clear();
        return;
    }
    if (length < 0) {
        SetText(std::string(text));
    } else {
        // length is an upper limit: strnlen stops at an earlier terminator and never reads past
        // length, so the text needs no terminator within it. The temporary is complete before
        // text_ is replaced, so text may point into this string.
        SetText(std::string(text, strnlen(text, static_cast<size_t>(length))));
    }
}

void NarrowString::Append(const char* text) {
    if (!text) {
        return;
    }
    text_.append(text);
    DropConverted();
}

int NarrowString::CompareC(const char* text) const {
    // Both sides end at their first zero byte, and null compares as an empty text.
    return Sign(std::strcmp(text_.c_str(), text ? text : kEmptyNarrow));
}

char16_t NarrowString::WideCharAt(int index) const {
    return WidenChar(CharAt(index));
}

const char16_t* NarrowString::WStr() const {
    // The conversion is made at the first call and kept. This const method therefore writes
    // converted_, so threads that share a string have to take turns here.
    if (converted_) {
        return converted_.get();
    }
    const std::u16string wide = Widen(text_);
    if (wide.empty()) {
        return kEmptyWide;
    }
    // make_unique zeroes the array, so the extra unit is already the terminator.
    converted_ = std::make_unique<char16_t[]>(wide.size() + 1);
    std::copy(wide.begin(), wide.end(), converted_.get());
    return converted_.get();
}

void NarrowString::AssignW(const char16_t* text) {
    SetText(Narrow(View16(text)));
}

void NarrowString::AppendW(const char16_t* text) {
    // Converted before text_ changes, as text may be this string's own WStr copy.
    const std::string add = Narrow(View16(text));
    text_ += add;
    DropConverted();
}

int NarrowString::CompareW(const char16_t* text) const {
    return CompareUnits(std::u16string_view(Widen(text_)), View16(text));
}

void NarrowString::AssignAny(const StringBase& other) {
    SetText(std::string(other.CStr()));
}

void NarrowString::AppendAny(const StringBase& other) {
    // A separate copy, since other may be this very string.
    const std::string add(other.CStr());
    text_ += add;
    DropConverted();
}

int NarrowString::CompareAny(const StringBase& other) const {
    // Lets the other string choose the comparison for its own width, with the operands swapped;
    // the sign is turned back. This is exact because CompareNarrow returns only -1, 0 or 1.
    return -other.CompareNarrow(*this);
}

void NarrowString::AssignNarrow(const NarrowString& other) {
    if (this != &other) {
        SetText(std::string(other.text_.c_str()));
    }
}

void NarrowString::AppendNarrow(const NarrowString& other) {
    // Appends the full length, zero bytes included, unlike assignment, which stops at the first
    // one.
    text_.append(other.text_);
    DropConverted();
}

int NarrowString::CompareNarrow(const NarrowString& other) const {
    // Compares full lengths, so a zero byte and what follows it count here but not in CompareC.
    return CompareUnits(std::string_view(text_), std::string_view(other.text_));
}

void NarrowString::AssignWide(const WideString& other) {
    AssignW(other.WStr());
}

void NarrowString::AppendWide(const WideString& other) {
    AppendW(other.WStr());
}

int NarrowString::CompareWide(const WideString& other) const {
    return CompareW(other.WStr());
}

void NarrowString::Erase(int pos, int count) {
    Range r;
    // When nothing is selected, the text and its converted copy both stay as they are.
    if (ClipRange(pos, count, text_.size(), &r)) {
        text_.erase(r.begin, r.end - r.begin);
        DropConverted();
    }
}

void NarrowString::Trim() {
    if (text_.empty()) {
        return;
    }
    TrimText(text_);
    DropConverted();
}

void NarrowString::ToUpper() {
    for (char& c : text_) {
        c = UpperC(c);
    }
    DropConverted();
}

void NarrowString::AppendFormatV(const char* format, va_list args) {
    if (!format) {
        return;
    }
    const CLocaleScope locale;
    va_list pass;

    // Outputs of up to 1022 characters never touch the heap.
    char local[1024];
    // A va_list can be walked only once, and the arguments may be needed again for a larger
    // buffer, so each pass works on its own copy.
    va_copy(pass, args);
    const int n = FormatInto(local, sizeof(local) - 1, format, pass);
    va_end(pass);
    // n is the full output length even when it was cut. The limit of 1023 leaves room for 1022
    // characters and a terminator, so up to here nothing is missing.
    if (n >= 0 && n <= 1022) {
        local[sizeof(local) - 1] = 0;
        // This string changes only after the whole output stands in a separate buffer, so
        // arguments may point into its text and a throw leaves it unchanged.
        Append(local);
        return;
    }
    // A formatter error repeats on every pass, and an output of 1,048,575 characters or more
    // fails every pass up to the limit: both fail at once.
    constexpr size_t kMaxBuffer = 1048575;
    if (n < 0 || static_cast<size_t>(n) >= kMaxBuffer) {
        throw std::runtime_error("");
    }
    size_t size = n >= 2048 ? static_cast<size_t>(n) + 1 : 2048;
    for (;;) {
        const std::unique_ptr<char[]> buf(new char[size]);
        va_copy(pass, args);
        const int m = FormatInto(buf.get(), size - 1, format, pass);
        va_end(pass);
        // Accepted only when m is below the limit of size - 1, which means nothing was cut. An n
        // of 1500 fits the first 2048 bytes. An n of 3000 starts at size 3001, where 3000 is not
        // below 3000, and fits after doubling to 6002.
        if (m > 0 && static_cast<size_t>(m) < size - 1) {
            buf[size - 1] = 0;
            Append(buf.get());
            return;
        }
        if (size > kMaxBuffer) {
            throw std::runtime_error("");
        }
        size *= 2;
    }
}

void NarrowString::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // va_end has to run in the function that called va_start, also when formatting throws; the
    // catch does that and passes the exception on.
    try {
        AppendFormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void NarrowString::Format(const char* format, ...) {
    // Formatted apart from this string: an argument may point into its text.
    NarrowString result;
    va_list args;
    va_start(args, format);
    try {
        result.AppendFormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    // Reached only when formatting succeeded, so a throw leaves the old text in place.
    SetText(std::move(result.text_));
}

NarrowString NarrowString::Formatted(const char* format, ...) {
    NarrowString result;
    va_list args;
    va_start(args, format);
    try {
        result.AppendFormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return result;
}

// ---------------------------------------------------------------------------------------------
// WideString

WideString::WideString(const char* text) : text_(Widen(View8(text))) {}

WideString::WideString(const WideString& other) : StringBase(other), text_(other.text_.c_str()) {}

WideString& WideString::operator=(const WideString& other) {
    if (this != &other) {
        SetText(std::u16string(other.text_.c_str()));
    }
    return *this;
}

WideString WideString::Concat(const WideString& a, const char* b) {
    // The copy of a ends at its first zero unit; a null b adds nothing.
    WideString out(a);
    out.Append(b);
    return out;
}

void WideString::SetText(std::u16string&& text) {
    text_ = std::move(text);
    DropConverted();
}

std::unique_ptr<StringBase> WideString::Substring(int start, int count) const {
    auto out = std::make_unique<WideString>();
    Range r;
    if (ClipRange(start, count, text_.size(), &r)) {
        out->text_.assign(text_, r.begin, r.end - r.begin);
    }
    return out;
}

void WideString::Clear() {
    text_.clear();
    DropConverted();
}

char WideString::CharAt(int index) const {
    // Returns the low byte of the unit, so 0x0141 reads as 'A'; an index outside the text gives 0.
    return static_cast<char>(WideCharAt(index) & 0xFF);
}

const char* WideString::CStr() const {
    if (converted_) {
        return converted_.get();
    }
    if (text_.empty()) {
        return kEmptyNarrow;
    }
    // The conversion loses the high byte of each unit and ends at the first unit whose low byte is
    // 0, so the result can be shorter than Length.
    const std::string narrow = Narrow(text_);
    converted_ = std::make_unique<char[]>(narrow.size() + 1);
    std::copy(narrow.begin(), narrow.end(), converted_.get());
    return converted_.get();
}

void WideString::Assign(const char* text, int length) {
    std::u16string wide = Widen(View8(text));
    // The cut comes after the whole text was widened, so text must be zero-terminated even when a
    // length is given. A negative length, or one beyond the text, keeps all of it.
    if (length >= 0 && static_cast<size_t>(length) < wide.size()) {
        wide.resize(static_cast<size_t>(length));
    }
    SetText(std::move(wide));
}

void WideString::Append(const char* text) {
    // Widened first, as text may be the cached copy that CStr returned for this same string. Null
    // adds nothing.
    const std::u16string add = Widen(View8(text));
    text_ += add;
    DropConverted();
}

int WideString::CompareC(const char* text) const {
    // The narrow side is widened rather than this side narrowed, so a unit 0x0141 does not equal
    // 'A'. Both sides end at their first zero.
    return CompareUnits(View16(text_.c_str()), std::u16string_view(Widen(View8(text))));
}

char16_t WideString::WideCharAt(int index) const {
    if (index < 0 || index >= Length()) {
        return 0;
    }
    return text_[static_cast<size_t>(index)];
}

void WideString::AssignW(const char16_t* text) {
    SetText(std::u16string(View16(text)));
}

void WideString::AppendW(const char16_t* text) {
    // Copied before the append, since text may point into text_, whose storage can move as it
    // grows.
    const std::u16string add(View16(text));
    text_ += add;
    DropConverted();
}

int WideString::CompareW(const char16_t* text) const {
    return CompareUnits(View16(text_.c_str()), View16(text));
}

void WideString::AssignAny(const StringBase& other) {
    AssignW(other.WStr());
}

void WideString::AppendAny(const StringBase& other) {
    AppendW(other.WStr());
}

int WideString::CompareAny(const StringBase& other) const {
    // Compares in 16 bits whatever the other's width. A narrow string compared with a wide one
    // gets here too, through CompareNarrow, so both directions agree.
    return CompareW(other.WStr());
}

void WideString::AssignNarrow(const NarrowString& other) {
    Assign(other.CStr(), -1);
}

void WideString::AppendNarrow(const NarrowString& other) {
    Append(other.CStr());
}

int WideString::CompareNarrow(const NarrowString& other) const {
    return CompareC(other.CStr());
}

void WideString::AssignWide(const WideString& other) {
    if (this != &other) {
        SetText(std::u16string(other.text_.c_str()));
    }
}

void WideString::AppendWide(const WideString& other) {
    // Takes the full length, zero units included, where AppendW would stop at the first zero.
    text_.append(other.text_);
    DropConverted();
}

int WideString::CompareWide(const WideString& other) const {
    return CompareUnits(std::u16string_view(text_), std::u16string_view(other.text_));
}

void WideString::Erase(int pos, int count) {
    Range r;
    if (ClipRange(pos, count, text_.size(), &r)) {
        text_.erase(r.begin, r.end - r.begin);
        DropConverted();
    }
}

void WideString::Trim() {
    if (text_.empty()) {
        return;
    }
    TrimText(text_);
    DropConverted();
}

void WideString::ToUpper() {
    for (char16_t& c : text_) {
        c = UpperC(c);
    }
    DropConverted();
}

// ---------------------------------------------------------------------------------------------
// PathString and orderings

std::unique_ptr<PathString> PathString::Clone() const {
    return std::make_unique<PathString>(*this);
}

std::unique_ptr<PathString> PathString::NewEmpty() const {
    return std::make_unique<PathString>();
}

bool StringLess(const NarrowString& a, const NarrowString& b) {
    return a.CompareNarrow(b) < 0;
}

bool WideStringLess(const WideString& a, const WideString& b) {
    return a.CompareWide(b) < 0;
}

bool StringPtrLess(const StringBase* a, const StringBase* b) {
    // Null sorts before any string, and two nulls are equivalent, neither being less; a sort or an
    // ordered container depends on that. Otherwise the texts decide, not the addresses.
    if (!a) {
        return b != nullptr;
    }
    if (!b) {
        return false;
    }
    return a->CompareAny(*b) < 0;
}

}  // namespace common
