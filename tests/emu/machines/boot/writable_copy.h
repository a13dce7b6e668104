// SPDX-License-Identifier: GPL-2.0-or-later
// The diskette a boot test lets its guest write to: a copy of a shared image, which is read-only.
#pragma once

#include <filesystem>

namespace emu::test {

// Copies from to to and lets its owner write the copy; answers to.
inline std::filesystem::path WritableCopy(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
    std::filesystem::copy_file(from, to);
    std::filesystem::permissions(to, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    return to;
}

}  // namespace emu::test
