// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/console_lexer.h"

#include <cctype>

namespace common {

namespace {

constexpr uint32_t kKindSpace = kTokenKindSpace;
constexpr uint32_t kKindSeparator = SeparatorToken::kKind;
constexpr uint32_t kKindNumber = NumberToken::kKind;
constexpr uint32_t kKindQuoted = QuotedToken::kKind;
constexpr uint32_t kKindWord = WordToken::kKind;

// The character at ch as the ctype functions take it; 0 at the end of the line.
int CharAt(const char* ch) {
    return ch == nullptr ? 0 : static_cast<unsigned char>(*ch);
}

}  // namespace

ScannerFn ConsoleLexer::ClassifyChar(const char* ch) {
    const int c = CharAt(ch);
    if (c == '\n') {
        return &ScanNothing;
    }
    if (std::isspace(c)) {
        return &ScanSpace;
    }
    if (std::isdigit(c)) {
        return &ScanNumber;
    }
    if (std::isalpha(c)) {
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
    if (c == 0 || !std::isspace(c)) {
        return false;
    }
    *kind = kKindSpace;
    return true;
}

bool ConsoleLexer::ScanNumber(const char* ch, const char*, int, uint32_t* kind) {
    const int c = CharAt(ch);
    if (c == 0 || !std::isdigit(c)) {
        return false;
    }
    *kind = kKindNumber;
    return true;
}

bool ConsoleLexer::ScanWord(const char* ch, const char*, int, uint32_t* kind) {
    const int c = CharAt(ch);
    if (c == 0 || !(std::isalnum(c) || c == '.')) {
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
