// SPDX-License-Identifier: GPL-2.0-or-later
// Fresh folders of a test's own, made below the build folder's test output (scratch/ in
// QDE_TEST_OUTPUT_DIR) and removed with everything in them when the test is done: a test that
// crashes or runs out of time leaves its folder inside the build folder, never in the host's
// temporary folder. A folder that cannot be made (a full disk, a read-only build folder) throws at
// once with the folder and the reason, so the test fails there and then, not at a later check
// that reads a file that was never written, or with files written somewhere else.
//
//     TEST(ThingTest, WritesItsFile) {
//         const test_support::ScratchFolder folder("qde-thing");
//         ... write folder.Path() / "thing.bin" ...
//     }
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

// Makes a fresh folder "<prefix>-XXXXXX" below parent (made first where it is missing) and
// answers its path; throws std::runtime_error naming the folder when it cannot be made.
inline std::filesystem::path MakeFreshFolder(const std::string& prefix,
                                             const std::filesystem::path& parent) {
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (!error && mkdtemp(pattern.data()) == nullptr) {
        error = std::error_code(errno, std::generic_category());
    }
    if (error) {
        throw std::runtime_error("cannot make the temporary folder " + pattern + ": " +
                                 error.message());
    }
    return pattern;
}

// The build folder's scratch folders; programs built without a test output folder (the fuzz
// targets) name their parent themselves.
#ifdef QDE_TEST_OUTPUT_DIR
// Where the scratch folders are made.
inline std::filesystem::path ScratchRoot() {
    return std::filesystem::path(QDE_TEST_OUTPUT_DIR) / "scratch";
}

inline std::filesystem::path MakeFreshFolder(const std::string& prefix) {
    return MakeFreshFolder(prefix, ScratchRoot());
}

// A fresh folder, removed with everything in it when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix,
                           const std::filesystem::path& parent = ScratchRoot())
        : path_(MakeFreshFolder(prefix, parent)) {}
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};
#endif

}  // namespace test_support
