// SPDX-License-Identifier: GPL-2.0-or-later
// A home of the test program's own. Qt's file dialog keeps its history in the user's
// ~/.config/QtProject.conf, Mesa and Qt keep compiled shaders in ~/.cache, the sound server's
// client links a runtime folder from ~/.config/pulse, and Qt makes /tmp/runtime-$USER where no
// runtime folder is set: a test program points HOME and the XDG folders into a temporary folder,
// which it removes at its end, so that a run neither reads nor changes the user's own. The folder
// is made in the host's temporary folder, not the build folder's scratch: the clients look for
// their servers' sockets in the runtime folder, and a socket's path may be at most 107 bytes,
// which a deep build folder would pass.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/scratch_folder.h"

namespace test_support {

class PrivateHome {
public:
    // A home that cannot be made ends the program at once with a message that names it: the
    // tests would otherwise run in the user's own.
    PrivateHome() {
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        if (error) {
            const char* named = std::getenv("TMPDIR");
            Refuse("cannot make the temporary folder below " +
                   std::string(named != nullptr ? named : "/tmp") + ": " + error.message());
        }
        try {
            root_ = MakeFreshFolder("qde-home", temporary);
        } catch (const std::exception& failure) {
            Refuse(failure.what());
        }
        // An X client finds the server's cookie through HOME when XAUTHORITY does not name it.
        const char* home = std::getenv("HOME");
        if (std::getenv("XAUTHORITY") == nullptr && home != nullptr && home[0] != 0) {
            setenv("XAUTHORITY", (std::string(home) + "/.Xauthority").c_str(), 1);
        }
        Set("HOME", "home");
        Set("XDG_CONFIG_HOME", "home/.config");
        Set("XDG_CACHE_HOME", "home/.cache");
        Set("XDG_DATA_HOME", "home/.local/share");
        Set("XDG_STATE_HOME", "home/.local/state");
        // Qt accepts a runtime folder that only its owner may enter.
        Set("XDG_RUNTIME_DIR", "runtime");
        chmod((root_ / "runtime").c_str(), 0700);
    }
    ~PrivateHome() {
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    void Set(const char* name, const char* relative) {
        const std::filesystem::path folder = root_ / relative;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            Refuse("cannot make the folder " + folder.string() + ": " + error.message());
        }
        setenv(name, folder.c_str(), 1);
    }
    [[noreturn]] void Refuse(const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        std::error_code ignored;
        if (!root_.empty()) {
            std::filesystem::remove_all(root_, ignored);
        }
        std::exit(1);
    }

    std::filesystem::path root_;
};

}  // namespace test_support
