// SPDX-License-Identifier: GPL-2.0-or-later
// The shared test material that lies beside the repository (../shared: fonts, processor test
// vectors, BIOS images, boot floppies). A fresh clone has none of it: a test that needs it is
// skipped with a message naming the missing folder, except under CI (the environment variable
// CI is "true"), where the material must be there and its absence fails the test.
//
//     TEST(FontTest, MatchesTheFontFile) {
//         QDE_SHARED_PATH(font, "fonts/cp437-8x16.psf");
//         ... read font ...
//     }
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace test_support {

// The shared material that many tests boot: the open XT BIOS and the two FreeDOS floppies.
inline constexpr const char* kOpenBios = "ext/bios-8088-kiselev/bios-xt.bin";
inline constexpr const char* kFreeDos360 = "ext/freedos-bootdisks/freedos.boot.disk.360K.img";
inline constexpr const char* kFreeDos144 = "ext/freedos-bootdisks/freedos.boot.disk.1.4MB.img";

// The shared material folder as the build found it.
inline std::filesystem::path SharedDir() {
    return std::filesystem::path(QDE_SHARED_DIR);
}

inline bool RunningUnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// The path of relative (a folder or a file below the shared material), or an empty path when it
// is not there.
inline std::filesystem::path SharedPath(const std::string& relative) {
    const std::filesystem::path path = SharedDir() / relative;
    std::error_code error;
    return std::filesystem::exists(path, error) ? path : std::filesystem::path();
}

// Names the first level of relative that is missing: the shared folder itself, or the folder
// or file below it.
inline std::string MissingSharedMessage(const std::string& relative) {
    std::filesystem::path missing = SharedDir();
    std::error_code error;
    if (std::filesystem::is_directory(missing, error)) {
        for (const auto& part : std::filesystem::path(relative)) {
            missing /= part;
            if (!std::filesystem::exists(missing, error)) {
                break;
            }
        }
    }
    return "shared test material missing: " + missing.string() +
           (RunningUnderCi() ? " (required under CI)" : " (test skipped)");
}

}  // namespace test_support

// Declares var as the path of relative below the shared material. Where it is missing the test
// is skipped, or fails under CI; either way the calling function returns at once.
#define QDE_SHARED_PATH(var, relative)                                      \
    const std::filesystem::path var = ::test_support::SharedPath(relative); \
    if (var.empty()) {                                                      \
        if (::test_support::RunningUnderCi()) {                             \
            GTEST_FAIL() << ::test_support::MissingSharedMessage(relative); \
        } else {                                                            \
            GTEST_SKIP() << ::test_support::MissingSharedMessage(relative); \
        }                                                                   \
    }
