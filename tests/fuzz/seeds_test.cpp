// SPDX-License-Identifier: GPL-2.0-or-later
// Every fuzz target of the folder over its seeds and its kept regression inputs, in the ordinary
// build: a reader that breaks on them, or a target that no longer builds, shows up without clang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"

namespace {

std::string TargetName(const ::testing::TestParamInfo<fuzz::Target>& info) {
    return info.param.name;
}

class FuzzTargetTest : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzTargetTest, SeedsAreReadAndKeptInputsPass) {
    const fuzz::Target& target = GetParam();
    const std::vector<fuzz::Bytes> seeds = target.seeds();
    EXPECT_FALSE(seeds.empty());
    for (const fuzz::Bytes& seed : seeds) {
        target.run(seed.data(), seed.size());
    }
    const std::filesystem::path kept =
        std::filesystem::path(QDE_SOURCE_DIR) / "tests/fuzz/regressions" / target.name;
    if (!std::filesystem::is_directory(kept)) {
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(kept)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const fuzz::Bytes input((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        target.run(input.data(), input.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzTargetTest, ::testing::ValuesIn(fuzz::Targets()), TargetName);

}  // namespace
