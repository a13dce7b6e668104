// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/console_lexer.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

// Runs the scanner that the first character of text selects over text as the tokenizer does;
// answers the kind and the number of characters taken, or kind -1 when there is no scanner.
struct Scan {
    int kind;
    int length;
};

Scan ScanFirstToken(const std::string& text) {
    const ScannerFn scanner = ConsoleLexer::ClassifyChar(text.c_str());
    if (scanner == nullptr) {
        return {-1, 0};
    }
    uint32_t kind = 0;
    int length = 0;
    const int n = static_cast<int>(text.size());
    while (length < n && scanner(text.c_str() + length, text.c_str(), length, &kind)) {
        ++length;
    }
    if (length == n) {
        // The end-of-line call takes nothing and leaves the kind alone.
        const uint32_t before = kind;
        EXPECT_FALSE(scanner(nullptr, text.c_str(), length, &kind));
        EXPECT_EQ(kind, before);
    }
    return {static_cast<int>(kind), length};
}

TEST(ConsoleLexerTest, ClassesOfTheFirstCharacter) {
    struct Case {
        std::string text;
        int kind;
        int length;
    };
    const Case cases[] = {
        {"\nx", 0, 0},           // a line feed takes nothing
        {" \t\r\n\v\fx", 2, 6},  // white space runs through line feeds it did not start with
        {"0123a", 7, 4},
        {"9", 7, 1},
        {"ab1.c2,", 9, 6},
        {"Z", 9, 1},
        {",,", 5, 1},
        {"..", 5, 1},
        {":a", 5, 1},
        {"\"a b\"c", 8, 5},
        {"\"\"\"", 8, 2},  // the second character is taken even when it is the quote
        {"\"abc", 8, 4},
        {"\"", 8, 1},
        {"#", -1, 0},
        {"-1", -1, 0},
        {"_a", -1, 0},
        {"\xE9", -1, 0},
        {std::string(1, '\0'), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const Scan scan = ScanFirstToken(c.text);
        EXPECT_EQ(scan.kind, c.kind);
        EXPECT_EQ(scan.length, c.length);
    }
}

TEST(ConsoleLexerTest, ScannersRefuseTheZeroCharacter) {
    const char zero[] = {'\0'};
    for (const char* first : {" ", "1", "a", ",", "\""}) {
        SCOPED_TRACE(first);
        const ScannerFn scanner = ConsoleLexer::ClassifyChar(first);
        ASSERT_NE(scanner, nullptr);
        uint32_t kind = 0;
        EXPECT_FALSE(scanner(zero, zero, 0, &kind));
        EXPECT_EQ(kind, 0u);
    }
}

}  // namespace
}  // namespace common
