// SPDX-License-Identifier: GPL-2.0-or-later
// Record-aware mutations of a snapshot for the whole-machine fuzz targets. The fuzzed input is a
// script of edits applied to a real snapshot, each naming a record and what to do with it: a new
// value (from the input or a table of values that readers tend to get wrong), another type
// byte, another name, a blob cut short or grown, a text replaced by a path of the host (a
// folder, a FIFO, a file of the wrong size), a record or a whole block left out or repeated, or
// a raw byte anywhere. The script stays small, so that kept inputs are small files.
//
// Edit: one op byte, a selector, the op's arguments. Selector 0 is followed by a u16 record index
// (modulo the count); any other selector by two length-prefixed names, a block and a record: the
// first record of that name after the block opens (the block's own open marker when the record
// name is empty).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "state_records.h"

namespace fuzz {

enum class EditOp : uint8_t {
    kSetValue,      // the value's bytes from the input
    kInteresting,   // a value from the table
    kSetType,       // a type byte from the input
    kDelete,        // the record left out
    kDuplicate,     // the record written twice
    kRename,        // one character of the name replaced
    kRawByte,       // a byte anywhere (u24 offset modulo the size)
    kDeleteBlock,   // a block from its open to its close left out
    kSwapWithNext,  // two records in the other order
    kCount
};

// Builds edit scripts (seeds and kept inputs).
class EditScript {
public:
    EditScript& ByName(EditOp op, const std::string& block, const std::string& record) {
        bytes.push_back(static_cast<uint8_t>(op));
        bytes.push_back(1);
        Name(block);
        Name(record);
        return *this;
    }
    EditScript& ByIndex(EditOp op, uint16_t index) {
        bytes.push_back(static_cast<uint8_t>(op));
        bytes.push_back(0);
        bytes.push_back(static_cast<uint8_t>(index));
        bytes.push_back(static_cast<uint8_t>(index >> 8));
        return *this;
    }
    EditScript& Arg(std::initializer_list<uint8_t> values) {
        bytes.insert(bytes.end(), values);
        return *this;
    }
    Bytes bytes;

private:
    void Name(const std::string& text) {
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
};

// Texts that a snapshot's path fields may be replaced by; the target supplies them.
struct EditTexts {
    std::vector<std::string> paths;
};

namespace edits_detail {

constexpr int kMaxEdits = 16;

inline int64_t InterestingValue(uint8_t choice) {
    static constexpr int64_t kValues[] = {
        0,         1,      -1,     2,       0x7F,       0x80,      0xFF,       0x100,
        0x7FFF,    0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, INT32_MIN, 0xFFFFFFFF, INT64_MAX,
        INT64_MIN, 7,      640,    0x3FFF,  0x7FFF,     11};
    return kValues[choice % std::size(kValues)];
}

inline std::string TakeName(Cursor& input) {
    return input.Text(input.Byte());
}

// The record the selector names, or -1.
inline int Select(Cursor& input, const Bytes& bytes, const std::vector<Record>& records) {
    if (records.empty()) {
        return -1;
    }
    if (input.Byte() == 0) {
        return static_cast<int>(input.Word() % records.size());
    }
    const std::string block = TakeName(input);
    const std::string name = TakeName(input);
    size_t i = 0;
    while (i < records.size() &&
           !(records[i].kind == Record::kOpen && records[i].Name(bytes) == block)) {
        ++i;
    }
    if (i == records.size() || name.empty()) {
        return i == records.size() ? -1 : static_cast<int>(i);
    }
    for (; i < records.size(); ++i) {
        if (records[i].Name(bytes) == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

inline void PutU32(Bytes& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A text or blob value replaced by content (count prefix included).
inline void ReplaceCounted(Bytes& bytes, const Record& r, const Bytes& content, uint32_t count) {
    Bytes value(4);
    PutU32(value, 0, count);
    value.insert(value.end(), content.begin(), content.end());
    bytes.erase(bytes.begin() + static_cast<long>(r.valueAt),
                bytes.begin() + static_cast<long>(r.end));
    bytes.insert(bytes.begin() + static_cast<long>(r.valueAt), value.begin(), value.end());
}

inline void SetText(Bytes& bytes, const Record& r, const std::string& text) {
    const size_t element = (r.type & 0x7F) + 1u;
    Bytes content;
    for (char c : text) {
        content.push_back(static_cast<uint8_t>(c));
        if (element == 2) {
            content.push_back(0);
        }
    }
    content.insert(content.end(), element, 0);
    ReplaceCounted(bytes, r, content, static_cast<uint32_t>(text.size() + 1));
}

inline void Apply(EditOp op, Cursor& input, Bytes& bytes, const std::vector<Record>& records,
                  const EditTexts& texts) {
    if (op == EditOp::kRawByte) {
        const size_t offset = (size_t{input.Word()} << 8 | input.Byte());
        const uint8_t value = input.Byte();
        if (!bytes.empty()) {
            bytes[offset % bytes.size()] = value;
        }
        return;
    }
    const int index = Select(input, bytes, records);
    if (index < 0) {
        return;
    }
    const Record& r = records[static_cast<size_t>(index)];
    const auto begin = bytes.begin() + static_cast<long>(r.at);
    const auto end = bytes.begin() + static_cast<long>(r.end);
    switch (op) {
        case EditOp::kSetValue:
            if (r.IsScalar()) {
                const std::string value = input.Text(r.end - r.valueAt);
                std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(r.valueAt));
            } else if (r.IsText()) {
                SetText(bytes, r, input.Text(input.Byte()));
            } else if (r.IsBlob()) {
                const size_t length = r.end - r.valueAt - 4;
                const size_t offset = length == 0 ? 0 : input.Word() % length;
                const std::string value = input.Text(std::min<size_t>(8, length - offset));
                std::copy(value.begin(), value.end(),
                          bytes.begin() + static_cast<long>(r.valueAt + 4 + offset));
            }
            return;
        case EditOp::kInteresting: {
            const uint8_t choice = input.Byte();
            if (r.IsScalar()) {
                const int64_t value = InterestingValue(choice);
                std::memcpy(bytes.data() + r.valueAt, &value,
                            std::min(r.end - r.valueAt, sizeof value));
            } else if (r.IsText() && !texts.paths.empty()) {
                SetText(bytes, r, texts.paths[choice % texts.paths.size()]);
            } else if (r.IsBlob()) {
                // Cut short, one byte off, one byte more, or empty; the bytes that stay keep
                // their values.
                const size_t length = r.end - r.valueAt - 4;
                const size_t lengths[] = {length / 2, length - std::min<size_t>(length, 1),
                                          length + 1, 0};
                const size_t wanted = lengths[choice % std::size(lengths)];
                Bytes content(bytes.begin() + static_cast<long>(r.valueAt + 4),
                              bytes.begin() + static_cast<long>(r.end));
                content.resize(wanted);
                ReplaceCounted(bytes, r, content, static_cast<uint32_t>(wanted));
            }
            return;
        }
        case EditOp::kSetType:
            if (r.kind == Record::kField) {
                bytes[r.valueAt - 1] = input.Byte();
            }
            return;
        case EditOp::kDelete:
            bytes.erase(begin, end);
            return;
        case EditOp::kDuplicate: {
            const Bytes copy(begin, end);
            bytes.insert(bytes.begin() + static_cast<long>(r.end), copy.begin(), copy.end());
            return;
        }
        case EditOp::kRename: {
            const uint8_t at = input.Byte();
            const uint8_t value = input.Byte();
            if (r.nameSize > 0) {
                bytes[r.nameAt + at % r.nameSize] = value;
            }
            return;
        }
        case EditOp::kDeleteBlock: {
            size_t stop = r.end;
            if (r.kind == Record::kOpen) {
                const size_t depth = r.blocks.size();
                for (size_t i = static_cast<size_t>(index) + 1; i < records.size(); ++i) {
                    if (records[i].kind == Record::kClose &&
                        records[i].blocks.size() == depth + 1) {
                        stop = records[i].end;
                        break;
                    }
                }
            }
            bytes.erase(begin, bytes.begin() + static_cast<long>(stop));
            return;
        }
        case EditOp::kSwapWithNext:
            if (static_cast<size_t>(index) + 1 < records.size()) {
                const Record& next = records[static_cast<size_t>(index) + 1];
                Bytes swapped(bytes.begin() + static_cast<long>(next.at),
                              bytes.begin() + static_cast<long>(next.end));
                swapped.insert(swapped.end(), begin, end);
                std::copy(swapped.begin(), swapped.end(), begin);
            }
            return;
        case EditOp::kRawByte:
        case EditOp::kCount:
            return;
    }
}

}  // namespace edits_detail

// The snapshot with the script's edits applied in order (at most 16; a record is found again in
// the edited bytes before each edit).
inline Bytes ApplyEdits(Bytes snapshot, const uint8_t* script, size_t size,
                        const EditTexts& texts) {
    Cursor input(script, size);
    for (int n = 0; n < edits_detail::kMaxEdits && !input.Empty(); ++n) {
        const auto op = static_cast<EditOp>(input.Byte() % static_cast<uint8_t>(EditOp::kCount));
        edits_detail::Apply(op, input, snapshot, ParseRecords(snapshot), texts);
    }
    return snapshot;
}

}  // namespace fuzz
