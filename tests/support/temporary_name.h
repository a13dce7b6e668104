// SPDX-License-Identifier: GPL-2.0-or-later
// The name under which the program's own process writes the new content of a file before it
// replaces the file (common::File::TemporaryFor), for tests that look for it or put a folder in
// its way.
#pragma once

#include <unistd.h>

#include <string>

namespace test_support {

inline std::string TemporaryFor(const std::string& path, const char* suffix) {
    return path + "." + std::to_string(static_cast<long>(::getpid())) + suffix;
}

}  // namespace test_support
