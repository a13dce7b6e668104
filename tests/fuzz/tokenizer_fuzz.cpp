// SPDX-License-Identifier: GPL-2.0-or-later
// The debugger's command lines: tokenised with the console's classifier as 8-bit and as 16-bit
// text, every token's text taken back out of the line.
#include <cstring>
#include <string>

#include "common/console_lexer.h"
#include "common/tokens.h"
#include "fuzz_support.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    for (const char* line : {"dump 100", "rd ax,bx", "bp 0040:0017", "load \"A:\\DOS.IMG\" 1",
                             "u cs:ip 20", "step; go", "trace on\n", "  ", "? 1+2"}) {
        seeds.emplace_back(line, line + std::strlen(line));
    }
    return seeds;
}

void Tokenize(const common::StringBase& line) {
    common::TokenList list;
    if (list.Tokenize(line, &common::ConsoleLexer::ClassifyChar, nullptr) >= 0) {
        return;
    }
    common::NarrowString text;
    for (int i = 0; list.At(i) != nullptr; ++i) {
        list.GetText(i, line, text);
    }
}

void Run(const uint8_t* data, size_t size) {
    common::NarrowString narrow;
    narrow.Assign(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Tokenize(narrow);
    // The same bytes as 16-bit units.
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    common::WideString wide;
    wide.AppendW(units.c_str());
    Tokenize(wide);
}

}  // namespace

QDE_FUZZ_TARGET(tokenizer, Seeds, Run);
