// SPDX-License-Identifier: GPL-2.0-or-later
// Paths from the host: the program's own path and the user's data folder as the host names them
// (split at the first zero byte), and the path helpers over what they give, down to the text
// the console shows for a path.
#include "common/files.h"
#include "common/system.h"
#include "fuzz_support.h"

namespace {

using common::PathString;

fuzz::Bytes Pair(const std::string& program, const std::string& data) {
    fuzz::Bytes bytes(program.begin(), program.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::vector<fuzz::Bytes> Seeds() {
    return {Pair("/usr/bin/qde", "/home/user/.local/share"),
            Pair("/home/user/emu-1.0/qde.bin", "/home/user/.local/share/"),
            Pair("C:\\Program Files\\QORDorvaEmu\\qde.exe", ""),
            Pair("../build/app/qde", "relative/data"),
            Pair("qde", "/"),
            Pair("/opt/\xc3\x84mu/./../qde", "/tmp//data\\x"),
            Pair("/home/\xd0\x94\xd0\xb8\xd1\x81\xd0\xba/\xf0\x9f\x98\x80"
                 "caf\xe9/qde",
                 "")};
}

void Run(const uint8_t* data, size_t size) {
    auto [program, rest] = fuzz::SplitAt(data, size, 0);
    const std::string appData(rest.begin(), rest.end());
    common::Folders::OverrideHostPaths(program.c_str(), appData.c_str());
    common::Folders::Init();

    const PathString path(program.c_str());
    common::Path::FileName(path);
    for (int i = -1; i < 8; ++i) {
        common::Path::Component(path, i);
    }
    PathString parent = path;
    for (int i = 0; i < 64 && common::Path::ToParent(parent); ++i) {
    }
    common::HostFileName(path);
    // The console names a path with one character for each of its characters, none cut.
    const PathString& decoded = common::Folders::ProgramFolder;
    const common::NarrowString shown = common::Path::ConsoleText(decoded);
    int characters = 0;
    for (int i = 0; i < decoded.Length(); ++i) {
        const char16_t unit = decoded.WideCharAt(i);
        const char16_t next = decoded.WideCharAt(i + 1);
        if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            ++i;
        }
        ++characters;
    }
    fuzz::Check(shown.Length() == characters);
    common::Path::IsDirectory(path);
    common::Folders::MakePath(common::Folders::ProgramFolder, PathString("settings"),
                              common::Folders::ProgramName, PathString("ini"));
    common::Folders::AppDataFolder(PathString("QORDorvaEmu"), false);
    common::Folders::AppDataFolder(PathString(""), false);
    common::Folders::AppDataRootFolder(PathString("QORDorvaEmu"), false);
    common::Folders::OverrideHostPaths(nullptr, nullptr);
}

}  // namespace

QDE_FUZZ_TARGET(paths, Seeds, Run);
