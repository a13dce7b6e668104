// SPDX-License-Identifier: GPL-2.0-or-later
// Splitting of a command line into tokens. A caller-supplied classifier looks at the first
// character of each token and answers the scanner that takes the token's characters and tells
// its kind; the list keeps the tokens in line order behind a statement token.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>

#include "common/strings.h"

namespace common {

class StatementToken;

class Token {
public:
    Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    virtual ~Token() = default;

    virtual int GetKind() const { return 0; }
    virtual StatementToken* GetStatement() { return statement_; }
    virtual int GetLength() const = 0;
    // Truncated to the width of the kind's length field.
    virtual void SetLength(int length) = 0;
    virtual void SetStatement(StatementToken* statement) { statement_ = statement; }

    // Position of the first character, counted from the start of the token's statement; -1
    // until set.
    int32_t start = -1;

private:
    StatementToken* statement_ = nullptr;
};

// A token of kind K whose length is held in a field of type LengthT.
template <int K, typename LengthT>
class SizedToken : public Token {
public:
    static constexpr int kKind = K;
    // The longest token that the length field holds.
    static constexpr int kMaxLength =
        static_cast<int>(std::min<uint64_t>(std::numeric_limits<LengthT>::max(), INT32_MAX));

    int GetKind() const override { return K; }
    int GetLength() const override { return static_cast<int>(length_); }
    void SetLength(int length) override { length_ = static_cast<LengthT>(length); }

private:
    LengthT length_ = 0;
};

using Kind3Token = SizedToken<3, uint8_t>;
using SeparatorToken = SizedToken<5, uint8_t>;
using Kind6Token = SizedToken<6, uint8_t>;
using NumberToken = SizedToken<7, uint16_t>;
using QuotedToken = SizedToken<8, uint32_t>;
using WordToken = SizedToken<9, uint16_t>;
using Kind11Token = SizedToken<11, uint32_t>;

// Opens each statement of a line: its start in the line, its extent and its ordinal.
class StatementToken : public SizedToken<4, uint32_t> {
public:
    explicit StatementToken(int index = -1) : index_(index) {}

    StatementToken* GetStatement() override { return this; }
    void SetStatement(StatementToken* /*statement*/) override {}
    int GetIndex() const { return index_; }

private:
    int32_t index_;
};

// Kind answers of a scanner that make no token class.
constexpr uint32_t kTokenKindNone = 0;
constexpr uint32_t kTokenKindSpace = 2;
constexpr uint32_t kTokenKindStatement = 4;

// Called once per character: ch is the character, start the token's first character, length
// the number of characters taken so far. Answers whether ch belongs to the token and sets kind.
// After the last character of the line it is called once more with ch null.
using ScannerFn = bool (*)(const char* ch, const char* start, int length, uint32_t* kind);
// Answers the scanner for a token that begins at ch, or null when no token may begin there.
using ClassifierFn = ScannerFn (*)(const char* ch);
// A new token of a kind, or null for a kind it does not make.
using FactoryFn = Token* (*)(int kind);

class TokenList {
public:
    TokenList() = default;
    TokenList(const TokenList&) = delete;
    TokenList& operator=(const TokenList&) = delete;
    virtual ~TokenList() = default;

    // Appends the tokens of line. make null means MakeToken. Answers -1 on success (an empty
    // line included), 0 when the line has no 8-bit text or classify is null, otherwise the
    // position in the line where tokenising failed; the tokens made before a failure stay.
    int Tokenize(const StringBase& line, ClassifierFn classify, FactoryFn make);
    // The token class of a kind (start -1, length 0, no statement), or null.
    static Token* MakeToken(int kind);
    // Index 0 is the statement token of the first statement; null outside the list.
    Token* At(int index);
    // Assigns to out the characters of line that the token at index covers; false (out
    // unchanged) when there is no such token or it does not lie within line.
    bool GetText(int index, const StringBase& line, StringBase& out);
    void Clear();

private:
    using Tokens = std::list<std::unique_ptr<Token>>;

    Tokens tokens_;
    Tokens::iterator cursor_ = tokens_.end();
    int cursorIndex_ = -1;
};

}  // namespace common
