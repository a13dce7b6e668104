// SPDX-License-Identifier: GPL-2.0-or-later
// The name of a settings file that cannot be read, as the console shows it: in the console's
// code page, as every line that names a drive's file shows its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/settings_node.h"
#include "common/stream.h"
#include "common/text_console.h"
#include "emu/control/app_settings.h"
#include "emu/control/control_test_support.h"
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
    const std::vector<std::string> told = test::LoadFailures(settings);
    // é and ü are 82h and 81h in code page 437.
    EXPECT_EQ(told, (std::vector<std::string>{
                        "[ERROR] Settings file \"\x82m\x81.ini\" cannot be read (a folder, not a "
                        "file): its settings are not used!"}));
}

// A file that is read but is damaged, or holds a number out of its range, is named in the same
// code page.
TEST_F(RenamedProgram, DamagedProgramSettingsFileIsNamedInTheConsoleCodePage) {
    common::SettingsNode node;
    int32_t syncFreq = -1;
    node.AddValue(common::NarrowString("EmuSyncFreq"))->Bind(&syncFreq);
    common::MemoryStream stream;
    stream.Create(0, 1024);
    ASSERT_TRUE(node.Write(stream, AppSettings::kFileHeader, ""));
    std::vector<uint8_t> outOfRange(stream.Size());
    stream.ReadAt(outOfRange.data(), 0, outOfRange.size());
    const struct {
        std::vector<uint8_t> bytes;
        std::vector<std::string> told;
    } cases[] = {
        {{},
         {"[ERROR] Settings file \"\x82m\x81.ini\" is damaged: the settings after the damage are "
          "not read!",
          "[ERROR] The damaged file is kept as \"\x82m\x81.ini.bad\"."}},
        {outOfRange,
         {"[ERROR] Settings file \"\x82m\x81.ini\": \"EmuSyncFreq\" is out of range (-1), 0 is "
          "used!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told.front());
        InstalledProgram::WriteFile(program.D() + "\xC3\xA9m\xC3\xBC.ini", c.bytes);
        AppSettings settings;
        settings.Load();
        const std::vector<std::string> told = test::LoadFailures(settings);
        EXPECT_EQ(told, c.told);
    }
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

TEST_F(RenamedProgram, DamagedMachineSettingsFileIsNamedInTheConsoleCodePage) {
    test::TestModel machine;
    machine.modelId = "pc_\xE9";  // é
    machine.Build();
    common::TextConsole console;
    machine.SetLogConsole(&console);
    InstalledProgram::WriteFile(program.D() + "settings/pc_\xC3\xA9.ini", {});
    EXPECT_FALSE(machine.LoadSettings());
    EXPECT_EQ(
        test::ConsoleLines(console),
        (std::vector<test::ConsoleLine>{
            {"[ERROR] Settings file \"pc_\x82.ini\" is damaged: the settings after the damage "
             "are not read!",
             test::kErrorColour},
            {"[ERROR] The damaged file is kept as \"pc_\x82.ini.bad\".", test::kErrorColour}}));
}

}  // namespace
}  // namespace emu
