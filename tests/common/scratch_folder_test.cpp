// SPDX-License-Identifier: GPL-2.0-or-later
// The tests' scratch folders (support/scratch_folder.h): made fresh inside the build folder,
// removed with what they hold, and a folder that cannot be made fails at once by its name.
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ScratchFolderTest, IsFreshInsideTheBuildFolderAndGoesWithWhatItHolds) {
    fs::path kept;
    {
        const test_support::ScratchFolder first("qde-scratch");
        const test_support::ScratchFolder second("qde-scratch");
        EXPECT_NE(first.Path(), second.Path());
        for (const fs::path& folder : {first.Path(), second.Path()}) {
            EXPECT_TRUE(fs::is_directory(folder)) << folder;
            EXPECT_EQ(folder.parent_path(), fs::path(QDE_TEST_OUTPUT_DIR) / "scratch") << folder;
            EXPECT_TRUE(fs::is_empty(folder)) << folder;
        }
        fs::create_directories(first.Path() / "sub");
        std::ofstream(first.Path() / "sub" / "file.bin") << "data";
        kept = first.Path();
    }
    EXPECT_FALSE(fs::exists(kept)) << kept;
}

// Each place is one that even root cannot make a folder in.
TEST(ScratchFolderTest, AFolderThatCannotBeMadeThrowsNamingIt) {
    const test_support::ScratchFolder outer("qde-scratch");
    const fs::path file = outer.Path() / "a-file";
    std::ofstream(file) << "x";
    const struct {
        fs::path parent;
        const char* reason;
    } cases[] = {
        {file, "a file where the parent should be"},
        {file / "below", "a parent below a file"},
        {outer.Path() / std::string(300, 'n'), "a name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        try {
            test_support::MakeFreshFolder("qde-unmade", c.parent);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("cannot make the temporary folder " +
                                   (c.parent / "qde-unmade-").string()),
                      std::string::npos)
                << message;
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(outer.Path()), fs::directory_iterator()), 1)
        << "nothing was made beside the file";
}

}  // namespace
