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
#include "tests/support/state_record_list.h"

namespace fuzz {

using Record = test_support::StateRecord;

inline std::vector<Record> ParseRecords(const Bytes& bytes) {
    return test_support::ParseStateRecords(bytes);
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
