// SPDX-License-Identifier: GPL-2.0-or-later
// Text classes of the whole program: an abstract interface with an 8-bit and a 16-bit
// implementation, and the printf-style formatter every subsystem builds its texts with.
//
// Character positions, lengths and counts are signed 32-bit counts of characters of the
// string's own kind. A null C-string argument counts as the empty text everywhere.
//
// Conversions: 8 to 16 bits maps every byte to the code unit of the same value (as the C
// runtime's "C" locale does); 16 to 8 bits keeps the low byte of every unit, and a unit whose
// low byte is 0 ends the converted text. Each string caches its converted copy until its text
// next changes, so the pointers of Data, CStr and WStr stay valid until then.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

namespace common {

class NarrowString;
class WideString;

class StringBase {
public:
    // Character kinds; the state-record writer stores them, so the values are fixed.
    static constexpr int kNarrowKind = 1;
    static constexpr int kWideKind = 2;

    virtual int Kind() const = 0;
    virtual ~StringBase() = default;
    virtual const void* Data() const = 0;
    virtual int ByteSize() const = 0;
    virtual int CharSize() const = 0;
    virtual int Length() const = 0;
    // A new string of this string's kind (a PathString gives a WideString). A negative start
    // cuts off the part before index 0; a start beyond Length throws std::out_of_range.
    virtual std::unique_ptr<StringBase> Substring(int start, int count) const = 0;
    virtual bool IsEmpty() const = 0;
    virtual void Clear() = 0;
    // The byte (or the low byte of the unit) at index; 0 outside the text.
    virtual char CharAt(int index) const = 0;
    // Zero-terminated 8-bit text; for a wide string the cached converted copy.
    virtual const char* CStr() const = 0;
    // Copies length bytes (a negative length: up to the terminator; clamped to the text).
    virtual void Assign(const char* text, int length) = 0;
    virtual void Append(const char* text) = 0;
    virtual void Insert(const char* text, int pos);
    virtual void InsertChar(char c, int pos);
    virtual int CompareC(const char* text) const = 0;
    virtual char16_t WideCharAt(int index) const = 0;
    // Zero-terminated 16-bit text; for a narrow string the cached converted copy.
    virtual const char16_t* WStr() const = 0;
    virtual void AssignW(const char16_t* text) = 0;
    virtual void AppendW(const char16_t* text) = 0;
    virtual int CompareW(const char16_t* text) const = 0;
    virtual void AssignAny(const StringBase& other) = 0;
    virtual void AppendAny(const StringBase& other) = 0;
    virtual int CompareAny(const StringBase& other) const = 0;
    // Whether the last n characters of both strings are equal; a string shorter than n takes
    // part with its whole text.
    virtual bool TailEquals(const StringBase& other, int n) const;
    virtual void AssignNarrow(const NarrowString& other) = 0;
    virtual void AppendNarrow(const NarrowString& other) = 0;
    virtual int CompareNarrow(const NarrowString& other) const = 0;
    virtual void AssignWide(const WideString& other) = 0;
    virtual void AppendWide(const WideString& other) = 0;
    virtual int CompareWide(const WideString& other) const = 0;
    // Removes count characters from pos (a negative pos cuts the range at index 0); a pos
    // beyond Length throws std::out_of_range.
    virtual void Erase(int pos, int count) = 0;
    virtual void Trim() = 0;
    virtual void ToUpper() = 0;

    // Removes the last n characters (all of them when n exceeds the length).
    void EraseTail(int n);
    // Index of the first c at or after from, or -1.
    int FindChar(char c, int from) const;
    int FindCharW(char16_t c, int from) const;
    // Index of the last c below before (the whole text when before is outside 0..Length), or -1.
    int FindLastChar(char c, int before) const;
    int FindLastCharW(char16_t c, int before) const;

protected:
    StringBase() = default;
    StringBase(const StringBase&) = default;
    StringBase& operator=(const StringBase&) = default;
};

class NarrowString : public StringBase {
public:
    NarrowString(const char* text = nullptr);
    NarrowString(const NarrowString& other);
    NarrowString(NarrowString&& other) noexcept = default;
    NarrowString& operator=(const NarrowString& other);
    NarrowString& operator=(NarrowString&& other) noexcept = default;
    ~NarrowString() override = default;

    int Kind() const override { return kNarrowKind; }
    const void* Data() const override { return text_.c_str(); }
    int ByteSize() const override { return Length(); }
    int CharSize() const override { return 1; }
    int Length() const override { return static_cast<int>(text_.size()); }
    std::unique_ptr<StringBase> Substring(int start, int count) const override;
    bool IsEmpty() const override { return text_.empty(); }
    void Clear() override;
    char CharAt(int index) const override;
    const char* CStr() const override { return text_.c_str(); }
    void Assign(const char* text, int length) override;
    void Append(const char* text) override;
    int CompareC(const char* text) const override;
    char16_t WideCharAt(int index) const override;
    const char16_t* WStr() const override;
    void AssignW(const char16_t* text) override;
    void AppendW(const char16_t* text) override;
    int CompareW(const char16_t* text) const override;
    void AssignAny(const StringBase& other) override;
    void AppendAny(const StringBase& other) override;
    int CompareAny(const StringBase& other) const override;
    void AssignNarrow(const NarrowString& other) override;
    void AppendNarrow(const NarrowString& other) override;
    int CompareNarrow(const NarrowString& other) const override;
    void AssignWide(const WideString& other) override;
    void AppendWide(const WideString& other) override;
    int CompareWide(const WideString& other) const override;
    void Erase(int pos, int count) override;
    void Trim() override;
    void ToUpper() override;

    // printf-style formatting with the Win32 size prefixes: "l" is 32-bit, "I32" is 32-bit,
    // "I64" and "ll" are 64-bit; "%ls" takes a 16-bit string. Numbers use the "C" locale.
    // An output of 1,048,575 characters or more, or a malformed format, leaves the string
    // unchanged and throws std::runtime_error with an empty message.
    void AppendFormatV(const char* format, va_list args);
    void AppendFormat(const char* format, ...);
    // Replaces the text; the arguments may point into this string's own text.
    void Format(const char* format, ...);
    // A new string holding the formatted text, as for the name of an indexed record or key.
    static NarrowString Formatted(const char* format, ...);

private:
    void SetText(std::string&& text);
    void DropConverted() { converted_.reset(); }

    std::string text_;
    mutable std::unique_ptr<char16_t[]> converted_;
};

class WideString : public StringBase {
public:
    // Takes an 8-bit text and converts it.
    WideString(const char* text = nullptr);
    WideString(const WideString& other);
    WideString(WideString&& other) noexcept = default;
    WideString& operator=(const WideString& other);
    WideString& operator=(WideString&& other) noexcept = default;
    ~WideString() override = default;

    // A copy of a with b converted and appended.
    static WideString Concat(const WideString& a, const char* b);

    int Kind() const override { return kWideKind; }
    const void* Data() const override { return text_.c_str(); }
    int ByteSize() const override { return Length() * 2; }
    int CharSize() const override { return 2; }
    int Length() const override { return static_cast<int>(text_.size()); }
    std::unique_ptr<StringBase> Substring(int start, int count) const override;
    bool IsEmpty() const override { return text_.empty(); }
    void Clear() override;
    char CharAt(int index) const override;
    const char* CStr() const override;
    void Assign(const char* text, int length) override;
    void Append(const char* text) override;
    int CompareC(const char* text) const override;
    char16_t WideCharAt(int index) const override;
    const char16_t* WStr() const override { return text_.c_str(); }
    void AssignW(const char16_t* text) override;
    void AppendW(const char16_t* text) override;
    int CompareW(const char16_t* text) const override;
    void AssignAny(const StringBase& other) override;
    void AppendAny(const StringBase& other) override;
    int CompareAny(const StringBase& other) const override;
    void AssignNarrow(const NarrowString& other) override;
    void AppendNarrow(const NarrowString& other) override;
    int CompareNarrow(const NarrowString& other) const override;
    void AssignWide(const WideString& other) override;
    void AppendWide(const WideString& other) override;
    int CompareWide(const WideString& other) const override;
    void Erase(int pos, int count) override;
    void Trim() override;
    void ToUpper() override;

private:
    void SetText(std::u16string&& text);
    void DropConverted() { converted_.reset(); }

    std::u16string text_;
    mutable std::unique_ptr<char[]> converted_;
};

// A WideString that holds a file name or path.
class PathString : public WideString {
public:
    PathString(const char* text = nullptr) : WideString(text) {}
    PathString(const PathString& other) = default;
    PathString(PathString&& other) noexcept = default;
    PathString& operator=(const PathString& other) = default;
    PathString& operator=(PathString&& other) noexcept = default;
    ~PathString() override = default;

    virtual std::unique_ptr<PathString> Clone() const;
    virtual std::unique_ptr<PathString> NewEmpty() const;
};

// a < b in 8-bit byte order (bytes unsigned, then the shorter first).
bool StringLess(const NarrowString& a, const NarrowString& b);
// a < b in 16-bit unit order.
bool WideStringLess(const WideString& a, const WideString& b);
// Null before any string; otherwise CompareAny (mixed kinds compare in 16 bits).
bool StringPtrLess(const StringBase* a, const StringBase* b);

// Comparators for ordered containers keyed by name.
struct NarrowStringOrder {
    bool operator()(const NarrowString& a, const NarrowString& b) const { return StringLess(a, b); }
};
struct WideStringOrder {
    bool operator()(const WideString& a, const WideString& b) const { return WideStringLess(a, b); }
};

}  // namespace common
