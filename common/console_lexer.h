// SPDX-License-Identifier: GPL-2.0-or-later
// Character classes of the debugger console's command lines, for TokenList::Tokenize.
#pragma once

#include <cstdint>

#include "common/tokens.h"

namespace common {

class ConsoleLexer {
public:
    // By the character at ch, tried in this order: line feed (a scanner that takes nothing, so
    // tokenising fails there), white space (kind 2), decimal digits (kind 7), a letter followed
    // by letters, digits and '.' (kind 9), one of ',' '.' ':' (kind 5), a double-quoted text
    // (kind 8); null for any other character. The classes are 7-bit ASCII in every locale. A
    // word or a number ends after 65535 characters, all that its length field holds, and the
    // rest of the run makes the next token.
    static ScannerFn ClassifyChar(const char* ch);

private:
    static bool ScanNothing(const char* ch, const char* start, int length, uint32_t* kind);
    static bool ScanSpace(const char* ch, const char* start, int length, uint32_t* kind);
    static bool ScanNumber(const char* ch, const char* start, int length, uint32_t* kind);
    static bool ScanWord(const char* ch, const char* start, int length, uint32_t* kind);
    static bool ScanSeparator(const char* ch, const char* start, int length, uint32_t* kind);
    static bool ScanQuoted(const char* ch, const char* start, int length, uint32_t* kind);
};

}  // namespace common
