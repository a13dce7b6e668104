// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/tokens.h"

#include <cstring>

namespace common {

Token* TokenList::MakeToken(int kind) {
    switch (kind) {
        case Kind3Token::kKind:
            return new Kind3Token();
        case StatementToken::kKind:
            return new StatementToken();
        case SeparatorToken::kKind:
            return new SeparatorToken();
        case Kind6Token::kKind:
            return new Kind6Token();
        case NumberToken::kKind:
            return new NumberToken();
        case QuotedToken::kKind:
            return new QuotedToken();
        case WordToken::kKind:
            return new WordToken();
        case Kind11Token::kKind:
            return new Kind11Token();
        default:
            return nullptr;
    }
}

int TokenList::Tokenize(const StringBase& line, ClassifierFn classify, FactoryFn make) {
    int n = line.Length();
    if (n == 0) {
        return -1;
    }
    const char* text = line.CStr();
    if (text == nullptr || classify == nullptr) {
        return 0;
    }
    // The scanners read the 8-bit copy of a 16-bit line, which ends at its first unit with a
    // zero low byte.
    if (line.CharSize() != 1) {
        n = static_cast<int>(strnlen(text, static_cast<size_t>(n)));
    }
    if (make == nullptr) {
        make = &TokenList::MakeToken;
    }

    // The statement enters the list just before its first token; a statement that yields no
    // token is not listed.
    auto pending = std::make_unique<StatementToken>(0);
    pending->start = 0;
    StatementToken* statement = pending.get();

    int pos = 0;
    while (pos < n) {
        const ScannerFn scan = classify(text + pos);
        if (scan == nullptr) {
            return pos;
        }
        const int tokenStart = pos;
        uint32_t kind = kTokenKindNone;
        int length = 0;
        while (pos < n && scan(text + pos, text + tokenStart, length, &kind)) {
            ++pos;
            ++length;
        }
        if (pos == n && length > 0) {
            scan(nullptr, text + tokenStart, length, &kind);
        }
        if (length == 0 || kind == kTokenKindNone) {
            return tokenStart;
        }
        if (kind == kTokenKindSpace) {
            continue;
        }
        if (kind == kTokenKindStatement) {
            // The separator closes its statement; the next statement begins after it.
            if (pending == nullptr) {
                statement->SetLength(pos - statement->start);
                pending = std::make_unique<StatementToken>(statement->GetIndex() + 1);
                statement = pending.get();
            }
            statement->start = pos;
            continue;
        }
        std::unique_ptr<Token> token(make(static_cast<int>(kind)));
        if (token == nullptr) {
            return tokenStart;
        }
        if (pending != nullptr) {
            tokens_.push_back(std::move(pending));
        }
        token->start = tokenStart - statement->start;
        token->SetLength(length);
        token->SetStatement(statement);
        tokens_.push_back(std::move(token));
        cursorIndex_ = -1;
    }
    statement->SetLength(n - statement->start);
    return -1;
}

Token* TokenList::At(int index) {
    const int count = static_cast<int>(tokens_.size());
    if (index < 0 || index >= count) {
        return nullptr;
    }
    if (cursorIndex_ < 0) {
        cursor_ = tokens_.begin();
        cursorIndex_ = 0;
    }
    while (cursorIndex_ < index) {
        ++cursor_;
        ++cursorIndex_;
    }
    while (cursorIndex_ > index) {
        --cursor_;
        --cursorIndex_;
    }
    return cursor_->get();
}

bool TokenList::GetText(int index, const StringBase& line, StringBase& out) {
    Token* token = At(index);
    if (token == nullptr) {
        return false;
    }
    // Token starts count from their statement; the first statement starts the line.
    int64_t start = token->start;
    StatementToken* statement = token->GetStatement();
    if (statement != nullptr && statement != token) {
        start += statement->start;
    }
    const int64_t length = token->GetLength();
    const char* text = line.CStr();
    if (length <= 0 || start < 0 || start + length > line.Length() || text == nullptr) {
        return false;
    }
    // The 8-bit copy of a 16-bit line ends at its first unit with a zero low byte.
    if (line.CharSize() != 1 && start + length > static_cast<int64_t>(std::strlen(text))) {
        return false;
    }
    out.Assign(text + start, static_cast<int>(length));
    return true;
}

void TokenList::Clear() {
    tokens_.clear();
    cursor_ = tokens_.end();
    cursorIndex_ = -1;
}

}  // namespace common
