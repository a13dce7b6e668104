// SPDX-License-Identifier: GPL-2.0-or-later
// The name of a settings file that cannot be read, as the console shows it: in the console's
// code page, as every line that names a drive's file shows its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/text_console.h"
#include "emu/control/app_settings.h"
#include "emu/core/pc_machine_test_support.h"

namespace emu {
namespace {

using test::InstalledProgram;

// The program of InstalledProgram renamed "émü" (its host name in UTF-8).
class RenamedProgram : public ::testing::Test {
protected:
    RenamedProgram() {
        const std::string appData = (std::filesystem::current_path() / "appdata").string();
        common::Folders::OverrideHostPaths("./opt/qde/\xC3\xA9m\xC3\xBC", appData.c_str());
        common::Folders::Init();
    }

    InstalledProgram program;
};

TEST_F(RenamedProgram, ProgramSettingsFileIsNamedInTheConsoleCodePage) {
    std::filesystem::create_directories(program.D() + "\xC3\xA9m\xC3\xBC.ini");
    AppSettings settings;
    EXPECT_FALSE(settings.Load());
    std::vector<std::string> told;
    for (const common::NarrowString& line : settings.loadFailures) {
        told.emplace_back(line.CStr());
    }
    // é and ü are 82h and 81h in code page 437.
    EXPECT_EQ(told, (std::vector<std::string>{
                        "[ERROR] Settings file \"\x82m\x81.ini\" cannot be read (a folder, not a "
                        "file): its settings are not used!"}));
}

TEST_F(RenamedProgram, MachineSettingsFilesAreNamedInTheConsoleCodePage) {
    test::TestModel machine;
    machine.familyId = "xt_\xFC";  // ü
    machine.modelId = "pc_\xE9";   // é
    machine.Build();
    common::TextConsole console;
    machine.SetLogConsole(&console);
    std::filesystem::create_directories(program.D() + "settings/xt_\xC3\xBC.drv");
    std::filesystem::create_directories(program.D() + "settings/pc_\xC3\xA9.ini");
    machine.LoadSettings();
    EXPECT_EQ(test::ConsoleLines(console),
              (std::vector<test::ConsoleLine>{
                  {"[ERROR] Drive list file \"xt_\x81.drv\" cannot be read (a folder, not a file): "
                   "its settings are not used!",
                   test::kErrorColour},
                  {"[ERROR] Settings file \"pc_\x82.ini\" cannot be read (a folder, not a file): "
                   "its settings are not used!",
                   test::kErrorColour}}));
}

}  // namespace
}  // namespace emu
