// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/console_lexer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scratch_folder.h"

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
        // A word or a number stops where its 16-bit length field is full; a quoted text has
        // a 32-bit one.
        {std::string(65535, 'a'), 9, 65535},
        {"a" + std::string(70000, '.'), 9, 65535},
        {std::string(65536, '7'), 7, 65535},
        {"\"" + std::string(70000, 'x'), 8, 70001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 16)));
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

// A host locale of 8-bit characters (Latin-1) in which the C library counts bytes of 80h and
// above as letters and blanks; compiled into a temporary folder with localedef.
class Latin1Locale {
public:
    Latin1Locale() {
        const std::filesystem::path folder = test_support::MakeFreshFolder("qde-locale");
        path_ = (folder / "en_US.ISO-8859-1").string();
        const std::string command =
            "localedef -i en_US -f ISO-8859-1 '" + path_ + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            const char* old = std::setlocale(LC_CTYPE, nullptr);
            previous_ = old != nullptr ? old : "C";
            const char* locPath = std::getenv("LOCPATH");
            oldLocPath_ = locPath != nullptr ? locPath : "";
            hadLocPath_ = locPath != nullptr;
            setenv("LOCPATH", folder.c_str(), 1);
            active_ = std::setlocale(LC_CTYPE, "en_US.ISO-8859-1") != nullptr;
        }
        folder_ = folder;
    }
    ~Latin1Locale() {
        if (active_) {
            std::setlocale(LC_CTYPE, previous_.c_str());
        }
        if (hadLocPath_) {
            setenv("LOCPATH", oldLocPath_.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool Active() const { return active_; }

private:
    std::filesystem::path folder_;
    std::string path_;
    std::string previous_;
    std::string oldLocPath_;
    bool hadLocPath_ = false;
    bool active_ = false;
};

TEST(ConsoleLexerTest, BytesAbove7FhBelongToNoClassInAnEightBitLocale) {
    Latin1Locale locale;
    if (!locale.Active()) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            FAIL() << "localedef or the en_US source with the ISO-8859-1 charmap (Debian package "
                      "locales) is missing";
        }
        GTEST_SKIP() << "localedef or the en_US source with the ISO-8859-1 charmap is missing";
    }
    ASSERT_TRUE(std::isalpha(0xE9));
    // E9h is a letter and A0h a blank in Latin-1; B2h a superscript digit.
    for (const char* text : {"\xE9", "\xA0", "\xB2"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_EQ(ConsoleLexer::ClassifyChar(text), nullptr);
    }
    // Inside a word or a run of blanks they end the token.
    EXPECT_EQ(ScanFirstToken("ab\xE9").length, 2);
    EXPECT_EQ(ScanFirstToken(" \xA0").length, 1);
}

}  // namespace
}  // namespace common
