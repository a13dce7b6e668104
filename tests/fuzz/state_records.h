// SPDX-License-Identifier: GPL-2.0-or-later
// The state records of a snapshot as a list, for the whole-machine fuzz targets: each block
// marker and field with its name, type and value bytes and the blocks around it. A list can be
// edited record by record and written out again, which gives mutations that keep the records'
// framing (a value, a name, a type, a blob's length, a record left out or repeated).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/text_console.h"
#include "fuzz_support.h"

namespace fuzz {

struct Record {
    enum Kind : uint8_t { kOpen, kClose, kField };

    // The name as stored (8-bit names byte for byte).
    std::string Name(const Bytes& bytes) const {
        return std::string(reinterpret_cast<const char*>(bytes.data() + nameAt), nameSize);
    }
    bool Inside(const std::string& block) const {
        for (const std::string& open : blocks) {
            if (open == block) {
                return true;
            }
        }
        return false;
    }
    bool IsScalar() const { return kind == kField && (type & 0x80) == 0; }
    bool IsText() const { return kind == kField && (type & 0x80) != 0 && type != kBlob; }
    bool IsBlob() const { return kind == kField && type == kBlob; }

    static constexpr uint8_t kBlob = common::StateBlock::kTypeBlob;

    Kind kind = kField;
    // The marker byte; the name record's characters; the type byte (fields); the value, which
    // for texts and blobs begins with its u32 count; the first byte after the record.
    size_t at = 0;
    size_t nameAt = 0;
    size_t nameSize = 0;
    uint8_t type = 0;
    size_t valueAt = 0;
    size_t end = 0;
    // The open blocks around the record, outermost first.
    std::vector<std::string> blocks;
};

namespace records_detail {

inline bool Take(const Bytes& bytes, size_t& at, size_t count) {
    if (count > bytes.size() - at) {
        return false;
    }
    at += count;
    return true;
}

inline uint32_t U32At(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

}  // namespace records_detail

// The records from the start of bytes up to the first that does not parse.
inline std::vector<Record> ParseRecords(const Bytes& bytes) {
    using records_detail::Take;
    std::vector<Record> out;
    std::vector<std::string> open;
    size_t at = 0;
    while (at + 5 <= bytes.size()) {
        Record r;
        r.at = at;
        const uint8_t marker = bytes[at];
        if (marker == common::StateBlock::kBlockOpen) {
            r.kind = Record::kOpen;
        } else if (marker == common::StateBlock::kBlockClose) {
            r.kind = Record::kClose;
        } else if (marker == common::StateBlock::kField) {
            r.kind = Record::kField;
        } else {
            break;
        }
        const uint8_t flags = bytes[at + 1];
        const size_t size = bytes[at + 3] | size_t{bytes[at + 4]} << 8;
        if ((flags & 0x80) == 0 || bytes[at + 2] != (flags ^ (size & 0xFF) ^ (size >> 8))) {
            break;
        }
        size_t next = at + 5;
        r.nameAt = next;
        r.nameSize = size;
        if (!Take(bytes, next, size)) {
            break;
        }
        if (r.kind == Record::kField) {
            if (!Take(bytes, next, 1)) {
                break;
            }
            r.type = bytes[next - 1];
            r.valueAt = next;
            size_t valueSize = 0;
            if (r.IsScalar()) {
                valueSize = (r.type & 0x0F) + 1u;
            } else {
                if (bytes.size() - next < 4) {
                    break;
                }
                const size_t count = records_detail::U32At(bytes, next);
                const size_t element = r.IsBlob() ? 1 : (r.type & 0x7F) + 1u;
                if (element > 2 || count > bytes.size()) {
                    break;
                }
                valueSize = 4 + count * element;
            }
            if (!Take(bytes, next, valueSize)) {
                break;
            }
        }
        r.end = next;
        r.blocks = open;
        if (r.kind == Record::kOpen) {
            open.push_back(r.Name(bytes));
        } else if (r.kind == Record::kClose && !open.empty()) {
            open.pop_back();
        }
        out.push_back(std::move(r));
        at = next;
    }
    return out;
}

// Where two snapshots first differ: the enclosing blocks, the field and the offset.
inline std::string FirstDifference(const Bytes& a, const Bytes& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    if (i == a.size() && i == b.size()) {
        return "none";
    }
    std::string where;
    for (const Record& r : ParseRecords(a)) {
        if (r.at <= i && i < r.end) {
            for (const std::string& block : r.blocks) {
                where += block + "/";
            }
            where += r.Name(a);
            break;
        }
    }
    return where + " at byte " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size());
}

// The console's lines on the standard error output, for the report of a finding.
inline void PrintConsole(common::TextConsole& console) {
    for (const auto* list : {&console.lines, &console.pendingLines}) {
        for (int i = 0; i < list->Count(); ++i) {
            std::fprintf(stderr, "  %s\n", list->EntryAt(i)->name->CStr());
        }
    }
}

// Whether the file begins with head.
inline bool ReadFileHead(const std::string& path, const Bytes& head) {
    std::ifstream file(path, std::ios::binary);
    Bytes start(head.size());
    file.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
    return file.gcount() == static_cast<std::streamsize>(head.size()) && start == head;
}

}  // namespace fuzz
