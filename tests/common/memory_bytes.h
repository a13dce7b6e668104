// SPDX-License-Identifier: GPL-2.0-or-later
// Bytes and memory streams for the tests of the stored formats: what a stream holds, and a
// stream that reads given bytes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/stream.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

inline Bytes Contents(common::MemoryStream& s) {
    return Bytes(s.Data(), s.Data() + s.Size());
}

// A fixed stream over its own copy of the given bytes; over none it is open too, at its end.
struct ByteSource {
    explicit ByteSource(Bytes data) : bytes(std::move(data)) {
        stream.Attach(bytes.empty() ? static_cast<void*>(&empty) : bytes.data(),
                      static_cast<int64_t>(bytes.size()));
    }
    Bytes bytes;
    uint8_t empty = 0;
    common::MemoryStream stream;
};

}  // namespace test_support
