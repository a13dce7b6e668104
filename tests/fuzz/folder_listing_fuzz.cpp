// SPDX-License-Identifier: GPL-2.0-or-later
// Folder listings: a wildcard pattern (before the first zero byte) over a folder of awkward
// names, then the suffix filter with the suffixes that follow, split at further zero bytes.
#include "common/files.h"
#include "common/lists.h"
#include "fuzz_support.h"

namespace {

using common::PathString;

const PathString& ListedFolder() {
    // A static local is initialised once, so the folder is built on the first call and later
    // inputs list the same names.
    static const PathString folder = [] {
        const std::filesystem::path root = fuzz::TempFolder() / "listed";
        // The names mix upper and lower case and contain brackets, wildcard characters, a
        // backslash, a UTF-8 letter and several dots, so that pattern characters also occur as
        // plain text.
        for (const char* name : {"DOS.IMG", "dos33.img", "a[1].txt", "readme", ".hidden", "x?y*z",
                                 "back\\slash", "\xc3\x84mu.ima", "long.name.with.dots"}) {
            const uint8_t byte = 0;
            fuzz::WriteFile(root / name, &byte, 1);
        }
        std::filesystem::create_directories(root / "sub.dir");
        return PathString((root.string() + "/").c_str());
    }();
    return folder;
}

fuzz::Bytes Input(const std::string& pattern, const std::vector<std::string>& suffixes) {
    fuzz::Bytes bytes(pattern.begin(), pattern.end());
    for (const std::string& suffix : suffixes) {
        // The zero goes before each suffix, not after it: "*.img" with ".IMG" and ".ima" becomes
        // 15 bytes with two zeros, and a pattern without suffixes has none.
        bytes.push_back(0);
        bytes.insert(bytes.end(), suffix.begin(), suffix.end());
    }
    return bytes;
}

std::vector<fuzz::Bytes> Seeds() {
    return {Input("*.img", {".IMG", ".ima"}),
            Input("", {""}),
            Input("d?s*", {}),
            Input("a[1]*", {".txt"}),
            Input("*?*?*?*", {"e", "Y*Z"}),
            Input("x?y\\*z", {})};
}

void Run(const uint8_t* data, size_t size) {
    auto [pattern, rest] = fuzz::SplitAt(data, size, 0);
    common::StringList suffixes;
    fuzz::Bytes tail = rest;
    // Each round takes one suffix off the front: ".IMG", zero, ".ima" yields two and leaves the
    // tail empty. The limit of eight bounds the filter's work for inputs full of zeros.
    for (int i = 0; i < 8 && !tail.empty(); ++i) {
        auto [suffix, more] = fuzz::SplitAt(tail.data(), tail.size(), 0);
        suffixes.Add(common::NarrowString(suffix.c_str()));
        tail = more;
    }
    common::DirListing listing;
    if (!listing.Read(ListedFolder(), PathString(pattern.c_str()))) {
        return;
    }
    common::NarrowString name;
    bool isFolder = false;
    // The body is empty because the call in the condition does the work; it returns false past the
    // last entry.
    for (uint32_t i = 0; listing.GetEntry(i, name, &isFolder); ++i) {
    }
    // The input's length picks the flag, so the fuzzer can reach both values: the 15-byte first
    // seed gives true. The second filter works on what this one left.
    listing.FilterBySuffix(suffixes, (size & 1) != 0, true);
    listing.FilterBySuffix(suffixes, false, false);
    for (uint32_t i = 0; listing.GetEntry(i, name, &isFolder); ++i) {
    }
    listing.ResetOrder(true, true);
}

}  // namespace

QDE_FUZZ_TARGET(folder_listing, Seeds, Run);
