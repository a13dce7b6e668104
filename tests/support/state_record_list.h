// SPDX-License-Identifier: GPL-2.0-or-later
// The records of a saved state as a list: each block marker and field with its name, type and
// value bytes and the blocks around it, for tests that edit states record by record or name the
// field where two states differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/state_block.h"

namespace test_support {

struct StateRecord {
    enum Kind : uint8_t { kOpen, kClose, kField };

    // The name as stored (8-bit names byte for byte).
    std::string Name(const std::vector<uint8_t>& bytes) const {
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

namespace state_records_detail {

inline bool Take(const std::vector<uint8_t>& bytes, size_t& at, size_t count) {
    if (count > bytes.size() - at) {
        return false;
    }
    at += count;
    return true;
}

inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

}  // namespace state_records_detail

// The records from the start of bytes up to the first that does not parse.
inline std::vector<StateRecord> ParseStateRecords(const std::vector<uint8_t>& bytes) {
    using state_records_detail::Take;
    std::vector<StateRecord> out;
    std::vector<std::string> open;
    size_t at = 0;
    while (at + 5 <= bytes.size()) {
        StateRecord r;
        r.at = at;
        const uint8_t marker = bytes[at];
        if (marker == common::StateBlock::kBlockOpen) {
            r.kind = StateRecord::kOpen;
        } else if (marker == common::StateBlock::kBlockClose) {
            r.kind = StateRecord::kClose;
        } else if (marker == common::StateBlock::kField) {
            r.kind = StateRecord::kField;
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
        if (r.kind == StateRecord::kField) {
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
                const size_t count = state_records_detail::U32At(bytes, next);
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
        if (r.kind == StateRecord::kOpen) {
            open.push_back(r.Name(bytes));
        } else if (r.kind == StateRecord::kClose && !open.empty()) {
            open.pop_back();
        }
        out.push_back(std::move(r));
        at = next;
    }
    return out;
}

}  // namespace test_support
