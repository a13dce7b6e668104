// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/console_lexer.h"

namespace common {

namespace {

constexpr uint32_t kKindSpace = kTokenKindSpace;
constexpr uint32_t kKindSeparator = SeparatorToken::kKind;
constexpr uint32_t kKindNumber = NumberToken::kKind;
constexpr uint32_t kKindQuoted = QuotedToken::kKind;
constexpr uint32_t kKindWord = WordToken::kKind;

// The character at ch as an unsigned byte; 0 at the end of the line.
int CharAt(const char* ch) {
    return ch == nullptr ? 0 : static_cast<unsigned char>(*ch);
}

// The classes are those of 7-bit ASCII whatever the host's locale says: a byte of 80h or above
// (a pasted accented letter, a UTF-8 sequence) belongs to none and ends the line with an error.
bool IsSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

ScannerFn ConsoleLexer::ClassifyChar(const char* ch) {
    const int c = CharAt(ch);
    if (c == '\n') {
        return &ScanNothing;
    }
    if (IsSpace(c)) {
        return &ScanSpace;
    }
    if (IsDigit(c)) {
        return &ScanNumber;
    }
    if (IsLetter(c)) {
        return &ScanWord;
    }
    if (c == ',' || c == '.' || c == ':') {
        return &ScanSeparator;
    }
    if (c == '"') {
        return &ScanQuoted;
    }
    return nullptr;
}

bool ConsoleLexer::ScanNothing(const char*, const char*, int, uint32_t*) {
    return false;
}

bool ConsoleLexer::ScanSpace(const char* ch, const char*, int, uint32_t* kind) {
    const int c = CharAt(ch);
    if (c == 0 || !IsSpace(c)) {
        return false;
    }
    *kind = kKindSpace;
    return true;
}

// A word or a number ends where its token's length field is full, and the next token begins
// there: a longer run would be read back as its first (length modulo 65536) characters.
bool ConsoleLexer::ScanNumber(const char* ch, const char*, int length, uint32_t* kind) {
    const int c = CharAt(ch);
    if (c == 0 || !IsDigit(c) || length >= NumberToken::kMaxLength) {
        return false;
    }
    *kind = kKindNumber;
    return true;
}

bool ConsoleLexer::ScanWord(const char* ch, const char*, int length, uint32_t* kind) {
    const int c = CharAt(ch);
    if (c == 0 || !(IsLetter(c) || IsDigit(c) || c == '.') || length >= WordToken::kMaxLength) {
        return false;
    }
    *kind = kKindWord;
    return true;
}

bool ConsoleLexer::ScanSeparator(const char* ch, const char*, int length, uint32_t* kind) {
    if (CharAt(ch) == 0 || length > 0) {
        return false;
    }
    *kind = kKindSeparator;
    return true;
}

// The opening quote and the next character are always taken; after that the token runs until
// the character after a closing quote, or to the end of the line.
bool ConsoleLexer::ScanQuoted(const char* ch, const char* start, int length, uint32_t* kind) {
    if (CharAt(ch) == 0) {
        return false;
    }
    if (length >= 2 && start[length - 1] == '"') {
        return false;
    }
    *kind = kKindQuoted;
    return true;
}

}  // namespace common
