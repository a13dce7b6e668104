// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_lexer.h"

namespace common {
namespace {

// Checks how a TokenList splits command lines and how its tokens are read back. Tokenize takes a
// line, a classifier that picks a scanner for a character, and a function that makes tokens; it
// answers -1 on success or the offset at which it stopped. A statement token comes first, and the
// tokens after it point back to it. Tokens carry offsets instead of text, so GetText needs a line
// again, and TokensOf turns a list into rows that gtest can compare and print.
struct Expected {
    int kind;
    int start;
    int length;
    std::string text;
};

// The tokens after the statement token, read back through At and GetText.
std::vector<Expected> TokensOf(TokenList& list, const StringBase& line) {
    std::vector<Expected> tokens;
    // Index 0 is skipped because it holds the statement, and the walk ends at the first index for
    // which At returns null. This fits lines with one statement; a second statement token would
    // show up as a row of its own.
    for (int i = 1; Token* token = list.At(i); ++i) {
        NarrowString text;
        list.GetText(i, line, text);
        tokens.push_back({token->GetKind(), token->start, token->GetLength(), text.CStr()});
    }
    return tokens;
}

// EXPECT_EQ on two vectors compares their elements with this operator, so a row matches only if
// all four fields do.
bool operator==(const Expected& a, const Expected& b) {
    return a.kind == b.kind && a.start == b.start && a.length == b.length && a.text == b.text;
}

// gtest finds this overload through the argument's namespace and uses it to print rows when a
// comparison fails.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << "{kind " << e.kind << ", start " << e.start << ", length " << e.length << ", '" << e.text
        << "'}";
}

TEST(TokenizeTest, DebuggerCommandLines) {
    struct Case {
        std::string line;
        int answer;
        std::vector<Expected> tokens;
    };
    // A failing row still lists the tokens finished before the stop: "d 1#2" answers 3, the offset
    // of '#', and keeps "d" and "1". A quoted token counts its quotes, so "ab" in quotes has
    // length 4, and a missing closing quote is accepted. A newline passes inside a run of blanks
    // that has already begun, as in "r a\t\n b", but fails directly after a word or at the start
    // of the line.
    const Case cases[] = {
        {"rd 10", -1, {{9, 0, 2, "rd"}, {7, 3, 2, "10"}}},
        {"  help", -1, {{9, 2, 4, "help"}}},
        {"10h", -1, {{7, 0, 2, "10"}, {9, 2, 1, "h"}}},
        {"x,y", -1, {{9, 0, 1, "x"}, {5, 1, 1, ","}, {9, 2, 1, "y"}}},
        {"a.b:c", -1, {{9, 0, 3, "a.b"}, {5, 3, 1, ":"}, {9, 4, 1, "c"}}},
        {",.", -1, {{5, 0, 1, ","}, {5, 1, 1, "."}}},
        {"\"ab\"c", -1, {{8, 0, 4, "\"ab\""}, {9, 4, 1, "c"}}},
        {"\"ab", -1, {{8, 0, 3, "\"ab"}}},
        {"\"\"x", -1, {{8, 0, 2, "\"\""}, {9, 2, 1, "x"}}},
        {"w \"a, b\" 1", -1, {{9, 0, 1, "w"}, {8, 2, 6, "\"a, b\""}, {7, 9, 1, "1"}}},
        {"r a\t\n b", -1, {{9, 0, 1, "r"}, {9, 2, 1, "a"}, {9, 6, 1, "b"}}},
        {"d 1#2", 3, {{9, 0, 1, "d"}, {7, 2, 1, "1"}}},
        {"ab\ncd", 2, {{9, 0, 2, "ab"}}},
        {"\n", 0, {}},
        {"g -1", 2, {{9, 0, 1, "g"}}},
        {"x\xE9", 1, {{9, 0, 1, "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const NarrowString line(c.line.c_str());
        TokenList list;
        EXPECT_EQ(list.Tokenize(line, &ConsoleLexer::ClassifyChar, nullptr), c.answer);
        EXPECT_EQ(TokensOf(list, line), c.tokens);
        // Only the "\n" row gets here: a line that fails on its first character leaves not even a
        // statement behind.
        if (c.tokens.empty()) {
            EXPECT_EQ(list.At(0), nullptr);
            continue;
        }
        Token* statement = list.At(0);
        ASSERT_NE(statement, nullptr);
        EXPECT_EQ(statement->GetKind(), 4);
        // The statement starts at 0 even for "  help", whose first word starts at 2.
        EXPECT_EQ(statement->start, 0);
        // A failed line leaves its statement unmeasured.
        EXPECT_EQ(statement->GetLength(), c.answer < 0 ? static_cast<int>(c.line.size()) : 0);
        EXPECT_EQ(static_cast<StatementToken*>(statement)->GetIndex(), 0);
        for (int i = 1; Token* token = list.At(i); ++i) {
            EXPECT_EQ(token->GetStatement(), statement);
        }
    }
}

TEST(TokenizeTest, LinesWithoutTokensAddNothing) {
    // Blanks alone count as success, yet no statement is opened, so an answer of -1 does not
    // promise that At(0) exists.
    for (const char* line : {"", "   ", " \t "}) {
        SCOPED_TRACE(line);
        TokenList list;
        EXPECT_EQ(list.Tokenize(NarrowString(line), &ConsoleLexer::ClassifyChar, nullptr), -1);
        EXPECT_EQ(list.At(0), nullptr);
    }
}

TEST(TokenizeTest, NullClassifier) {
    TokenList list;
    // With no classifier the first character cannot be scanned, so the failure is reported at
    // offset 0.
    EXPECT_EQ(list.Tokenize(NarrowString("rd"), nullptr, nullptr), 0);
    // An empty line is answered before the classifier is looked at.
    EXPECT_EQ(list.Tokenize(NarrowString(""), nullptr, nullptr), -1);
    EXPECT_EQ(list.At(0), nullptr);
}

TEST(TokenizeTest, WideLine) {
    const WideString line("dump 12");
    TokenList list;
    ASSERT_EQ(list.Tokenize(line, &ConsoleLexer::ClassifyChar, nullptr), -1);
    // Offsets count characters, not bytes: "12" starts at 5, just as it would in a narrow line.
    const std::vector<Expected> expected = {{9, 0, 4, "dump"}, {7, 5, 2, "12"}};
    EXPECT_EQ(TokensOf(list, line), expected);
}

// The scanners read the 8-bit copy of a wide line, which ends at the first unit whose low byte
// is zero: what lies beyond it is not read.
TEST(TokenizeTest, WideLineEndsWithItsEightBitCopy) {
    WideString line("dump ");
    // The low byte of this unit is zero, so the 8-bit copy is "dump " with 5 characters. The
    // statement length below is therefore 5, although the wide line has 8 units.
    line.AppendW(u"\u0100");
    line.Append("12");
    TokenList list;
    ASSERT_EQ(list.Tokenize(line, &ConsoleLexer::ClassifyChar, nullptr), -1);
    const std::vector<Expected> expected = {{9, 0, 4, "dump"}};
    EXPECT_EQ(TokensOf(list, line), expected);
    EXPECT_EQ(list.At(0)->GetLength(), 5);
}

TEST(TokenizeTest, AppendsWithoutClearing) {
    TokenList list;
    const NarrowString line("a b");
    ASSERT_EQ(list.Tokenize(line, &ConsoleLexer::ClassifyChar, nullptr), -1);
    ASSERT_NE(list.At(2), nullptr);  // moves the cursor to the end
    // The first call filled indexes 0 to 2, so this one adds a new statement at 3 and its two
    // words at 4 and 5, wherever the cursor stands.
    ASSERT_EQ(list.Tokenize(line, &ConsoleLexer::ClassifyChar, nullptr), -1);
    ASSERT_NE(list.At(5), nullptr);
    EXPECT_EQ(list.At(3)->GetKind(), 4);
    EXPECT_EQ(list.At(6), nullptr);
    list.Clear();
    EXPECT_EQ(list.At(0), nullptr);
}

// Refuses all kinds but 9 by returning null. The statement has kind 4 and still appears in the
// list, so it is not requested from this function.
Token* MakeOnlyWords(int kind) {
    return kind == 9 ? TokenList::MakeToken(kind) : nullptr;
}

TEST(TokenizeTest, RefusedKindFailsAtItsStart) {
    TokenList list;
    EXPECT_EQ(list.Tokenize(NarrowString("ab 12"), &ConsoleLexer::ClassifyChar, &MakeOnlyWords), 3);
    ASSERT_NE(list.At(1), nullptr);
    EXPECT_EQ(list.At(1)->GetKind(), 9);
    EXPECT_EQ(list.At(2), nullptr);
}

// A scanner that takes every character without naming a kind, and logs its calls.
std::vector<std::string> scannerCalls;

// A null ch marks the end of the line and must be tested before it is read. The log shows the text
// taken so far, a plus sign and the character on offer; the kind output is never written.
bool TakeAllNoKind(const char* ch, const char* start, int length, uint32_t*) {
    scannerCalls.push_back(ch == nullptr ? "end" : std::string(start, length) + "+" + *ch);
    return ch != nullptr;
}

ScannerFn ClassifyNoKind(const char*) {
    return &TakeAllNoKind;
}

TEST(TokenizeTest, ScannerSeesEveryCharacterThenTheEnd) {
    // The log is shared by the whole file, so it has to be emptied before the run.
    scannerCalls.clear();
    TokenList list;
    // The scanner took both characters but named no kind, so the failure is reported at 0, where
    // the token began, and nothing is added to the list.
    EXPECT_EQ(list.Tokenize(NarrowString("xy"), &ClassifyNoKind, nullptr), 0);
    const std::vector<std::string> expected = {"+x", "x+y", "end"};
    EXPECT_EQ(scannerCalls, expected);
    EXPECT_EQ(list.At(0), nullptr);
}

// ';' separates statements.
bool ScanStatementEnd(const char* ch, const char*, int length, uint32_t* kind) {
    // The length test limits a separator to one character, so ";;" gives two separators instead of
    // one long one.
    if (ch == nullptr || *ch != ';' || length > 0) {
        return false;
    }
    *kind = kTokenKindStatement;
    return true;
}

ScannerFn ClassifyStatements(const char* ch) {
    return *ch == ';' ? &ScanStatementEnd : ConsoleLexer::ClassifyChar(ch);
}

TEST(TokenizeTest, StatementSeparatorsOpenNewStatements) {
    // The two separators at 2 and 3 enclose nothing, and that empty statement is neither stored
    // nor counted: "c" belongs to index 1. The last ';' opens no further statement.
    const NarrowString line("ab;;c 7;");
    TokenList list;
    ASSERT_EQ(list.Tokenize(line, &ClassifyStatements, nullptr), -1);

    struct Row {
        int kind;
        int start;
        int length;
        int statementIndex;
        const char* text;
    };
    // A statement's start is counted from the line, but the other tokens count from their
    // statement. The "7" is at offset 6 of the line and its statement starts at 4, so its start is
    // 2. A statement's length includes its separator.
    const Row rows[] = {
        {4, 0, 3, 0, "ab;"}, {9, 0, 2, 0, "ab"}, {4, 4, 4, 1, "c 7;"},
        {9, 0, 1, 1, "c"},   {7, 2, 1, 1, "7"},
    };
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        SCOPED_TRACE(i);
        Token* token = list.At(i);
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token->GetKind(), rows[i].kind);
        EXPECT_EQ(token->start, rows[i].start);
        EXPECT_EQ(token->GetLength(), rows[i].length);
        EXPECT_EQ(token->GetStatement()->GetIndex(), rows[i].statementIndex);
        NarrowString text;
        EXPECT_TRUE(list.GetText(i, line, text));
        EXPECT_STREQ(text.CStr(), rows[i].text);
    }
    EXPECT_EQ(list.At(5), nullptr);
}

TEST(TokenListTest, MakeTokenKinds) {
    for (int kind = -1; kind <= 12; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<Token> token(TokenList::MakeToken(kind));
        // MakeToken returns null for any other kind in this range. The caller owns what it gets,
        // hence the unique_ptr.
        const bool made = kind == 3 || (kind >= 4 && kind <= 9) || kind == 11;
        ASSERT_EQ(token != nullptr, made);
        if (!made) {
            continue;
        }
        EXPECT_EQ(token->GetKind(), kind);
        EXPECT_EQ(token->start, -1);
        EXPECT_EQ(token->GetLength(), 0);
        if (kind == 4) {
            auto* statement = static_cast<StatementToken*>(token.get());
            EXPECT_EQ(statement->GetIndex(), -1);
            // A statement answers with itself and ignores SetStatement, so code can ask any token
            // in a list for its statement without checking the kind first.
            EXPECT_EQ(statement->GetStatement(), statement);
            statement->SetStatement(nullptr);
            EXPECT_EQ(statement->GetStatement(), statement);
        } else {
            EXPECT_EQ(token->GetStatement(), nullptr);
        }
    }
}

TEST(TokenListTest, LengthFieldsKeepTheirWidth) {
    struct Case {
        int kind;
        int stored;
    };
    // 70000 is 11170h: 70h in 8 bits, 1170h in 16 bits.
    const Case cases[] = {{3, 0x70},   {4, 70000}, {5, 0x70},   {6, 0x70},
                          {7, 0x1170}, {8, 70000}, {9, 0x1170}, {11, 70000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<Token> token(TokenList::MakeToken(c.kind));
        // A length too large for its field is cut to the low bits, not clamped or refused, so
        // kinds 3, 5 and 6 report 112 here.
        token->SetLength(70000);
        EXPECT_EQ(token->GetLength(), c.stored);
    }
}

TEST(TokenListTest, AtWalksBothWays) {
    const NarrowString line("a b c d");
    TokenList list;
    ASSERT_EQ(list.Tokenize(line, &ConsoleLexer::ClassifyChar, nullptr), -1);
    const char* expected[] = {"a", "b", "c", "d"};
    // At continues from a cursor, so the order mixes jumps forward, steps back and a repeated
    // index; each must give the same token as a walk from the start.
    for (int i : {4, 1, 3, 2, 2, 4, 1}) {
        SCOPED_TRACE(i);
        NarrowString text;
        ASSERT_TRUE(list.GetText(i, line, text));
        EXPECT_STREQ(text.CStr(), expected[i - 1]);
    }
    EXPECT_EQ(list.At(-1), nullptr);
    EXPECT_EQ(list.At(5), nullptr);
    EXPECT_EQ(list.At(0)->GetKind(), 4);
}

TEST(TokenListTest, GetTextNeedsATokenInsideTheLine) {
    const NarrowString line("load 1234");
    TokenList list;
    ASSERT_EQ(list.Tokenize(line, &ConsoleLexer::ClassifyChar, nullptr), -1);

    NarrowString out("kept");
    EXPECT_FALSE(list.GetText(3, line, out));
    EXPECT_FALSE(list.GetText(-1, line, out));
    // Token 2 covers offsets 5 to 8, but this line has only 7 characters, so the text is refused
    // and out keeps its content.
    EXPECT_FALSE(list.GetText(2, NarrowString("load 12"), out));
    EXPECT_STREQ(out.CStr(), "kept");

    // The statement token covers the whole line.
    EXPECT_TRUE(list.GetText(0, line, out));
    EXPECT_STREQ(out.CStr(), "load 1234");

    // Any line long enough serves; a wide out receives the text converted.
    WideString wide;
    EXPECT_TRUE(list.GetText(2, NarrowString("abcde6789"), wide));
    EXPECT_EQ(wide.CompareC("6789"), 0);

    // A wide line whose 8-bit copy ends early does not cover the token.
    WideString shortened("load ");
    shortened.AppendW(u"\u01001234");
    EXPECT_FALSE(list.GetText(2, shortened, out));
    EXPECT_TRUE(list.GetText(1, shortened, out));
    EXPECT_STREQ(out.CStr(), "load");
}

TEST(TokenListTest, EmptyTokenHasNoText) {
    TokenList list;
    ASSERT_EQ(list.Tokenize(NarrowString("x"), &ConsoleLexer::ClassifyChar, nullptr), -1);
    // The token still starts inside the line; the zero length alone makes GetText refuse it.
    list.At(1)->SetLength(0);
    NarrowString out;
    EXPECT_FALSE(list.GetText(1, NarrowString("x"), out));
}

}  // namespace
}  // namespace common
