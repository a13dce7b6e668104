// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/state_block.h"
#include "common/text_console.h"
#include "common/typed_value.h"
#include "emu/core/pc_machine.h"
#include "emu_test_support.h"
#include "pc_machine_test_support.h"
#include "support/temporary_name.h"

namespace emu {
namespace {

using common::StateBlock;
using test::InstalledProgram;
using test::Records;
using test::SettingDevice;
using test::StateStream;

// Settings-stream bytes written by hand: string records of the state format, typed records of
// the settings stream.
class SettingsBytes {
public:
    SettingsBytes& Raw(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    SettingsBytes& Text(const char* text) {
        bytes.insert(bytes.end(), text, text + std::strlen(text));
        return *this;
    }
    SettingsBytes& Name(const char* text) {
        Records record;
        record.Name(text);
        return Raw(record.bytes);
    }
    // Version 0 and skip length 0 of a group.
    SettingsBytes& GroupHead() { return Raw({0, 0, 0, 0}); }
    SettingsBytes& Group(const char* name) { return Raw({0x80}).Name(name).GroupHead(); }
    SettingsBytes& End() { return Raw({0xFF}); }
    SettingsBytes& U8(const char* name, uint8_t value) {
        return Raw({0x01}).Name(name).Raw({TypeCheck(0x11), 0x11, value});
    }
    SettingsBytes& U32(const char* name, uint32_t value) {
        return Raw({0x01}).Name(name).Raw(
            {TypeCheck(0x14), 0x14, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
    }
    SettingsBytes& S32(const char* name, int32_t value) {
        const auto bits = static_cast<uint32_t>(value);
        return Raw({0x01}).Name(name).Raw(
            {TypeCheck(0x34), 0x34, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
             static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)});
    }
    SettingsBytes& Bool(const char* name, bool value) {
        return Raw({0x01}).Name(name).Raw(
            {TypeCheck(0x40), 0x40, static_cast<uint8_t>(value ? 0xFF : 0x00)});
    }
    static uint8_t TypeCheck(uint8_t type) { return (type ^ (type >> 4)) & 0x0F; }

    std::vector<uint8_t> bytes;
};

// The test model's settings file as the layout prescribes it: every value at each ancestor level,
// values before groups, both in name order; the disabled "FDC" is stored, "SILENT" (nothing to
// store) and the processor are not.
std::vector<uint8_t> ExpectedSettingsFile(uint32_t memorySize, uint8_t drives, bool stretch) {
    SettingsBytes file;
    file.Text("QORINI").GroupHead();
    file.Group("pc_5160")
        .U8("Drives", drives)
        .U32("MemorySize", memorySize)
        .Bool("StretchScreen", stretch);
    file.Group("FDC").U8("Drives", drives).End();
    file.Group("RAM").U32("MemorySize", memorySize).End();
    file.End().End();
    return file.bytes;
}

class MachineSettingsTest : public ::testing::Test {
protected:
    MachineSettingsTest() { machine.Build(); }

    std::string SettingsPath() const { return program.D() + "settings/pc_5160.ini"; }
    std::string ProgramSettingsPath() const {
        return InstalledProgram::P() + "settings/pc_5160.ini";
    }

    // Two selectors, "SEL1" and "SEL2", each choosing between devices "A" and "B".
    std::array<DeviceSelector*, 2> AddTwoSelectors() {
        const std::array<DeviceSelector*, 2> selectors{new DeviceSelector, new DeviceSelector};
        const char* names[2] = {"SEL1", "SEL2"};
        for (int i = 0; i < 2; ++i) {
            selectors[i]->AddChild(new Device, "A", nullptr);
            selectors[i]->AddChild(new Device, "B", nullptr);
            machine.AddDevice(selectors[i], names[i], nullptr);
        }
        return selectors;
    }

    InstalledProgram program;
    test::TestModel machine;
};

TEST_F(MachineSettingsTest, SavedFileHasTheExactLayoutAndReadsBack) {
    machine.ram->u32 = 256;
    machine.StretchScreen = false;
    ASSERT_TRUE(machine.SaveSettings());
    EXPECT_EQ(InstalledProgram::ReadFile(SettingsPath()), ExpectedSettingsFile(256, 2, false));
    // The family's drive list lies beside it.
    EXPECT_TRUE(std::filesystem::is_regular_file(program.D() + "settings/pc_xt.drv"));
    EXPECT_FALSE(std::filesystem::exists(test_support::TemporaryFor(SettingsPath(), ".new")));

    test::TestModel other;
    other.Build();
    other.fdc->u8 = 7;
    const int checksBefore = other.ram->checks;
    ASSERT_TRUE(other.LoadSettings());
    EXPECT_EQ(other.ram->u32, 256u);
    EXPECT_EQ(other.fdc->u8, 2);  // disabled devices take their values too
    EXPECT_FALSE(other.StretchScreen);
    EXPECT_GT(other.ram->checks, checksBefore);
}

TEST_F(MachineSettingsTest, ProgramFolderIsTheFallback) {
    InstalledProgram::WriteFile(ProgramSettingsPath(), ExpectedSettingsFile(512, 1, true));
    ASSERT_TRUE(machine.LoadSettings());
    EXPECT_EQ(machine.ram->u32, 512u);

    // A file in the data folder is preferred.
    InstalledProgram::WriteFile(SettingsPath(), ExpectedSettingsFile(128, 1, true));
    ASSERT_TRUE(machine.LoadSettings());
    EXPECT_EQ(machine.ram->u32, 128u);
}

TEST_F(MachineSettingsTest, MissingOrForeignFilesAssignNothing) {
    common::TextConsole console;
    machine.SetLogConsole(&console);
    EXPECT_FALSE(machine.LoadSettings());
    EXPECT_EQ(machine.ram->u32, 640u);
    // A machine's first start has no settings file: nothing is said.
    EXPECT_TRUE(test::ConsoleLines(console).empty());

    // Another model's group is skipped: the read succeeds and assigns nothing.
    std::vector<uint8_t> foreign = ExpectedSettingsFile(256, 1, false);
    std::vector<uint8_t> model = SettingsBytes().Name("pc_5160").bytes;
    std::vector<uint8_t> other = SettingsBytes().Name("pc_5150").bytes;
    std::copy(other.begin(), other.end(),
              std::search(foreign.begin(), foreign.end(), model.begin(), model.end()));
    InstalledProgram::WriteFile(SettingsPath(), foreign);
    EXPECT_TRUE(machine.LoadSettings());
    EXPECT_EQ(machine.ram->u32, 640u);
    EXPECT_TRUE(machine.StretchScreen);
}

// A file of the data folder that is there but cannot be read (a folder in its place here) is
// told, and the one beside the program is read instead.
TEST_F(MachineSettingsTest, FilesThatCannotBeReadAreTold) {
    common::TextConsole console;
    machine.SetLogConsole(&console);
    std::filesystem::create_directories(SettingsPath());
    std::filesystem::create_directories(program.D() + "settings/pc_xt.drv");
    InstalledProgram::WriteFile(ProgramSettingsPath(), ExpectedSettingsFile(512, 1, true));
    EXPECT_TRUE(machine.LoadSettings());
    EXPECT_EQ(machine.ram->u32, 512u);
    EXPECT_EQ(test::ConsoleLines(console),
              (std::vector<test::ConsoleLine>{
                  {"[ERROR] Drive list file \"pc_xt.drv\" cannot be read (a folder, not a file): "
                   "its settings are not used!",
                   test::kErrorColour},
                  {"[ERROR] Settings file \"pc_5160.ini\" cannot be read (a folder, not a file): "
                   "its settings are not used!",
                   test::kErrorColour}}));
}

TEST_F(MachineSettingsTest, DamagedFilesFailAndKeepWhatWasAssigned) {
    common::TextConsole console;
    machine.SetLogConsole(&console);
    const auto damaged = [](const char* copy) {
        return std::vector<test::ConsoleLine>{
            {"[ERROR] Settings file \"pc_5160.ini\" is damaged: the settings after the damage "
             "are not read!",
             test::kErrorColour},
            {std::string("[ERROR] The damaged file is kept as \"") + copy + "\".",
             test::kErrorColour}};
    };
    std::vector<uint8_t> badHeader = ExpectedSettingsFile(256, 1, false);
    badHeader[5] = 'X';
    InstalledProgram::WriteFile(SettingsPath(), badHeader);
    EXPECT_FALSE(machine.LoadSettings());
    EXPECT_EQ(machine.ram->u32, 640u);
    EXPECT_EQ(test::ConsoleLines(console), damaged("pc_5160.ini.bad"));

    // Cut inside the "FDC" group: the machine-level values are in, the result is false.
    console.Clear();
    std::vector<uint8_t> truncated = ExpectedSettingsFile(256, 1, false);
    truncated.resize(truncated.size() - 20);
    InstalledProgram::WriteFile(SettingsPath(), truncated);
    EXPECT_FALSE(machine.LoadSettings());
    EXPECT_EQ(machine.ram->u32, 256u);
    EXPECT_FALSE(machine.StretchScreen);
    EXPECT_EQ(test::ConsoleLines(console), damaged("pc_5160.ini.bad2"));
}

// The save after a damaged file was read writes it whole again: the damaged file is kept beside
// it before, byte for byte under the first free name, and the copy outlives the save. The same
// holds for the family's drive list, read by the same load. Files that read whole are not copied.
TEST_F(MachineSettingsTest, DamagedFilesAreKeptBesideThemBeforeTheSaveWritesThemAnew) {
    common::TextConsole console;
    machine.SetLogConsole(&console);
    machine.ram->u32 = 256;
    ASSERT_TRUE(machine.SaveSettings());
    const std::string list = program.D() + "settings/pc_xt.drv";
    const std::vector<uint8_t> wholeList = InstalledProgram::ReadFile(list);
    ASSERT_GT(wholeList.size(), 20u);
    const std::vector<uint8_t> cutList(wholeList.begin(), wholeList.end() - 20);
    std::vector<uint8_t> cut = ExpectedSettingsFile(256, 1, false);
    cut.resize(cut.size() - 20);
    const std::vector<uint8_t> older = {'o', 'l', 'd'};
    const std::string listDamaged =
        "[ERROR] Drive list file \"pc_xt.drv\" is damaged: the entries after the damage are not "
        "read!";
    const std::string damaged =
        "[ERROR] Settings file \"pc_5160.ini\" is damaged: the settings after the damage are not "
        "read!";
    const auto kept = [](const char* name) {
        return std::string("[ERROR] The damaged file is kept as \"") + name + "\".";
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> settings;
        std::vector<uint8_t> list;
        std::vector<std::string> taken;  // names in the settings folder made before the load
        std::vector<std::pair<std::string, std::vector<uint8_t>>> copies;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"settings damaged",
         cut,
         wholeList,
         {},
         {{"pc_5160.ini.bad", cut}},
         {damaged, kept("pc_5160.ini.bad")}},
        {"both damaged, older copies kept",
         cut,
         cutList,
         {"pc_5160.ini.bad", "pc_xt.drv.bad", "pc_xt.drv.bad2"},
         {{"pc_5160.ini.bad2", cut}, {"pc_xt.drv.bad3", cutList}},
         {listDamaged, kept("pc_xt.drv.bad3"), damaged, kept("pc_5160.ini.bad2")}},
        {"both whole", ExpectedSettingsFile(256, 1, false), wholeList, {}, {}, {}},
    };
    const std::string folder = program.D() + "settings/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        InstalledProgram::WriteFile(SettingsPath(), c.settings);
        InstalledProgram::WriteFile(list, c.list);
        for (const std::string& name : c.taken) {
            InstalledProgram::WriteFile(folder + name, older);
        }
        console.Clear();
        EXPECT_EQ(machine.LoadSettings(), c.told.empty());
        std::vector<std::string> told;
        for (const test::ConsoleLine& line : test::ConsoleLines(console)) {
            told.push_back(line.text);
        }
        EXPECT_EQ(told, c.told);
        ASSERT_TRUE(machine.SaveSettings());
        console.Clear();
        EXPECT_TRUE(machine.LoadSettings());
        EXPECT_TRUE(test::ConsoleLines(console).empty());
        EXPECT_EQ(machine.ram->u32, 256u);
        std::vector<std::string> names = {"pc_5160.ini", "pc_xt.drv"};
        for (const auto& [name, bytes] : c.copies) {
            EXPECT_EQ(InstalledProgram::ReadFile(folder + name), bytes) << name;
            names.push_back(name);
        }
        for (const std::string& name : c.taken) {
            EXPECT_EQ(InstalledProgram::ReadFile(folder + name), older) << name;
            names.push_back(name);
        }
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, names);
    }
}

TEST_F(MachineSettingsTest, FailingCheckSkipsTheGroupAndReadingGoesOn) {
    InstalledProgram::WriteFile(SettingsPath(), ExpectedSettingsFile(256, 5, true));
    machine.fdc->checkResult = false;
    EXPECT_TRUE(machine.LoadSettings());
    EXPECT_EQ(machine.fdc->u8, 5);
    EXPECT_EQ(machine.ram->u32, 256u);
}

// A device with a setting of a type that has no record: writing the settings stops halfway.
class UnwritableDevice : public Device {
public:
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override {
        if (common::ValueRef* ref = node->AddValue(common::NarrowString("Zraw"))) {
            ref->Bind(common::ValueType::Raw32, &word);
        }
        return Device::BindSettings(node, enabledOnly);
    }
    uint32_t word = 0;
};

TEST_F(MachineSettingsTest, FailedSaveKeepsThePreviousFile) {
    ASSERT_TRUE(machine.SaveSettings());
    const std::vector<uint8_t> previous = InstalledProgram::ReadFile(SettingsPath());
    ASSERT_FALSE(previous.empty());

    // Two sibling devices of one name that both store settings: the tree cannot be built.
    test::TestModel twins;
    twins.Build();
    twins.AddDevice(new SettingDevice("MemorySize", 1, "", 0), "RAM", nullptr);
    twins.ram->u32 = 1;
    EXPECT_FALSE(twins.SaveSettings());
    EXPECT_EQ(InstalledProgram::ReadFile(SettingsPath()), previous);

    // A write that fails after part of the file was written.
    test::TestModel broken;
    broken.Build();
    broken.ram->u32 = 1;
    broken.AddDevice(new UnwritableDevice, "ZZ", nullptr);
    EXPECT_FALSE(broken.SaveSettings());
    EXPECT_EQ(InstalledProgram::ReadFile(SettingsPath()), previous);
    EXPECT_FALSE(std::filesystem::exists(test_support::TemporaryFor(SettingsPath(), ".new")));
}

// The host refuses part of the write only when the buffered file is closed (here a file-size
// limit; a full disk behaves the same): the previous file must survive.
TEST_F(MachineSettingsTest, WriteRefusedOnCloseKeepsThePreviousFile) {
    ASSERT_TRUE(machine.SaveSettings());
    const std::vector<uint8_t> previous = InstalledProgram::ReadFile(SettingsPath());
    ASSERT_GT(previous.size(), 16u);

    machine.ram->u32 = 1;
    bool result = true;
    {
        test_support::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        result = machine.SaveSettings();
    }

    EXPECT_FALSE(result);
    EXPECT_EQ(InstalledProgram::ReadFile(SettingsPath()), previous);
    EXPECT_FALSE(std::filesystem::exists(test_support::TemporaryFor(SettingsPath(), ".new")));
}

// A file that could not be written is named with the system's reason, the drive list first
// when both failed; a save that writes both names none.
TEST_F(MachineSettingsTest, AFileThatCouldNotBeWrittenIsNamedWithItsReason) {
    const std::string drives = program.D() + "settings/pc_xt.drv";
    const auto named = [&](const std::string& path, const std::string& reason) {
        EXPECT_STREQ(machine.settingsSaveFile.CStr(), path.c_str());
        EXPECT_STREQ(machine.settingsSaveFailure.CStr(), reason.c_str());
    };
    ASSERT_TRUE(machine.SaveSettings());
    named("", "");

    // A folder where the new file is written first.
    std::filesystem::create_directories(test_support::TemporaryFor(drives, ".new"));
    EXPECT_TRUE(machine.SaveSettings());
    named(drives, std::strerror(EISDIR));
    std::filesystem::remove(test_support::TemporaryFor(drives, ".new"));
    std::filesystem::create_directories(test_support::TemporaryFor(SettingsPath(), ".new"));
    EXPECT_FALSE(machine.SaveSettings());
    named(SettingsPath(), std::strerror(EISDIR));
    std::filesystem::remove(test_support::TemporaryFor(SettingsPath(), ".new"));

    {
        test_support::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(machine.SaveSettings());
    }
    named(drives, std::strerror(EFBIG));

    ASSERT_TRUE(machine.SaveSettings());
    named("", "");
}

// The settings file and the drive list of another program that saves them at the same moment are
// written under temporary names of its own, which a save here leaves alone.
TEST_F(MachineSettingsTest, ASaveLeavesAnotherProgramsTemporaryFilesAlone) {
    const std::vector<uint8_t> other{'o', 't', 'h', 'e', 'r'};
    const std::string others[] = {SettingsPath() + ".new", program.D() + "settings/pc_xt.drv.new"};
    for (const std::string& file : others) {
        InstalledProgram::WriteFile(file, other);
    }
    machine.ram->u32 = 128;
    ASSERT_TRUE(machine.SaveSettings());
    EXPECT_TRUE(machine.settingsSaveFailure.IsEmpty()) << machine.settingsSaveFailure.CStr();
    for (const std::string& file : others) {
        EXPECT_EQ(InstalledProgram::ReadFile(file), other) << file;
    }
}

// Two selectors bind the same key: the machine level keeps the first binder's value, each
// selector's group its own, and every selector ends with its own value after a load.
TEST_F(MachineSettingsTest, SharedKeyEndsWithEachSelectorsOwnValue) {
    const std::array<DeviceSelector*, 2> selectors = AddTwoSelectors();
    selectors[0]->SelectedIndex = 1;
    selectors[1]->SelectedIndex = 0;
    ASSERT_TRUE(machine.SaveSettings());

    selectors[0]->SelectedIndex = 0;
    selectors[1]->SelectedIndex = 1;
    ASSERT_TRUE(machine.LoadSettings());
    EXPECT_EQ(selectors[0]->SelectedIndex, 1);
    EXPECT_EQ(selectors[1]->SelectedIndex, 0);
}

// A group's values may follow its child groups in a file written by hand, and a damaged file may
// end inside a group: the group is checked once all of it is read, or once its read failed, so
// the selector does not keep an index that no child has.
TEST_F(MachineSettingsTest, ValuesAfterAChildGroupAreChecked) {
    auto* selector = new DeviceSelector;
    selector->AddChild(new Device, "A", nullptr);
    selector->AddChild(new Device, "B", nullptr);
    machine.AddDevice(selector, "SEL", nullptr);
    SettingsBytes file;
    file.Text("QORINI").GroupHead();
    file.Group("pc_5160").Group("SEL").Group("A").End().S32("SelectedIndex", 99).End();
    file.End().End();
    InstalledProgram::WriteFile(SettingsPath(), file.bytes);
    machine.LoadSettings();
    EXPECT_EQ(selector->SelectedIndex, 0);

    // A file cut short after the value: the read fails, the value is checked all the same.
    SettingsBytes cut;
    cut.Text("QORINI").GroupHead();
    cut.Group("pc_5160").Group("SEL").S32("SelectedIndex", 99);
    InstalledProgram::WriteFile(SettingsPath(), cut.bytes);
    selector->SelectedIndex = 1;
    EXPECT_FALSE(machine.LoadSettings());
    EXPECT_EQ(selector->SelectedIndex, 0);

    // In range, the stored index is kept.
    SettingsBytes good;
    good.Text("QORINI").GroupHead();
    good.Group("pc_5160").Group("SEL").Group("A").End().S32("SelectedIndex", 1).End();
    good.End().End();
    InstalledProgram::WriteFile(SettingsPath(), good.bytes);
    EXPECT_TRUE(machine.LoadSettings());
    EXPECT_EQ(selector->SelectedIndex, 1);
}

// A value out of range at the machine level (edited by hand, or left by another version) is
// brought into range with an error on the console, and the device groups after it are still
// read: they hold what the machine level cannot (here the second selector's index), and the next
// save must not replace them with defaults.
TEST_F(MachineSettingsTest, OutOfRangeMachineValueIsReportedAndDeviceGroupsAreRead) {
    common::TextConsole console;
    const std::array<DeviceSelector*, 2> selectors = AddTwoSelectors();
    machine.SetLogConsole(&console);
    selectors[0]->SelectedIndex = 1;
    selectors[1]->SelectedIndex = 1;
    machine.ram->u32 = 256;
    machine.fdc->u8 = 5;
    ASSERT_TRUE(machine.SaveSettings());
    const std::vector<uint8_t> saved = InstalledProgram::ReadFile(SettingsPath());
    // The machine level's copy comes first: values before groups.
    const std::vector<uint8_t> key = SettingsBytes().Name("SelectedIndex").bytes;
    const auto at = std::search(saved.begin(), saved.end(), key.begin(), key.end());
    ASSERT_NE(at, saved.end());
    const auto value = static_cast<size_t>(at - saved.begin()) + key.size() + 2;

    for (const int32_t stored : {7, -1}) {
        std::vector<uint8_t> edited = saved;
        for (int i = 0; i < 4; ++i) {
            edited[value + i] = static_cast<uint8_t>(static_cast<uint32_t>(stored) >> (8 * i));
        }
        InstalledProgram::WriteFile(SettingsPath(), edited);
        console.Clear();
        selectors[0]->SelectedIndex = 0;
        selectors[1]->SelectedIndex = 0;
        machine.ram->u32 = 640;
        machine.fdc->u8 = 2;

        EXPECT_TRUE(machine.LoadSettings()) << stored;
        EXPECT_EQ(selectors[0]->SelectedIndex, 1) << stored;
        EXPECT_EQ(selectors[1]->SelectedIndex, 1) << stored;
        EXPECT_EQ(machine.ram->u32, 256u) << stored;
        EXPECT_EQ(machine.fdc->u8, 5) << stored;
        const std::string expected =
            "[ERROR] Settings file: \"SelectedIndex\" of IBM PC/XT 5160 "
            "is out of range (" +
            std::to_string(stored) + "), 0 is used!";
        EXPECT_EQ(test::ConsoleLines(console),
                  (std::vector<test::ConsoleLine>{{expected, test::kErrorColour}}))
            << stored;
    }
    machine.SetLogConsole(nullptr);
}

// ---- "_EMUINIT" ------------------------------------------------------------------------------

std::vector<uint8_t> SaveInit(PcMachine& machine) {
    StateStream stream;
    StateBlock block(&stream);
    EXPECT_TRUE(machine.SaveInitSettings(block));
    return stream.Bytes();
}

bool LoadInit(PcMachine& machine, const std::vector<uint8_t>& bytes, bool* changed) {
    StateStream stream(bytes);
    StateBlock block(&stream);
    return machine.LoadInitSettings(block, changed);
}

// The block around a payload, with a SIZE field that may lie.
std::vector<uint8_t> InitBlock(const std::vector<uint8_t>& payload, uint64_t size,
                               bool withEnd = true) {
    Records records;
    records.Open("_EMUINIT");
    records.bytes.push_back(0xF8);
    records.Name("SIZE");
    records.bytes.push_back(0x07);
    for (int i = 0; i < 8; ++i) {
        records.bytes.push_back(static_cast<uint8_t>(size >> (8 * i)));
    }
    if (size != 0) {
        records.bytes.push_back(0xF8);
        records.Name("DATA");
        records.bytes.push_back(0xC0);
        const uint64_t length = payload.size();
        for (int i = 0; i < 4; ++i) {
            records.bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
        }
        records.bytes.insert(records.bytes.end(), payload.begin(), payload.end());
    }
    if (withEnd) {
        records.Close("_EMUINIT");
    }
    return records.bytes;
}

// The enabled-only payload: no "StretchScreen", no value of the disabled "FDC" at the machine
// level, but the "FDC" group itself, which its own settings fill.
std::vector<uint8_t> ExpectedInitPayload(uint32_t memorySize) {
    SettingsBytes payload;
    payload.GroupHead();
    payload.Group("pc_5160").U32("MemorySize", memorySize);
    payload.Group("FDC").U8("Drives", 2).End();
    payload.Group("RAM").U32("MemorySize", memorySize).End();
    payload.End().End();
    return payload.bytes;
}

TEST_F(MachineSettingsTest, InitBlockHasTheStatedRecords) {
    const std::vector<uint8_t> payload = ExpectedInitPayload(640);
    EXPECT_EQ(SaveInit(machine), InitBlock(payload, payload.size()));
}

TEST_F(MachineSettingsTest, InitRoundTripReportsWhetherSettingsDiffer) {
    const std::vector<uint8_t> saved = SaveInit(machine);
    bool changed = true;
    EXPECT_TRUE(LoadInit(machine, saved, &changed));
    EXPECT_FALSE(changed);

    machine.ram->u32 = 256;
    EXPECT_TRUE(LoadInit(machine, saved, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(machine.ram->u32, 640u);
}

TEST_F(MachineSettingsTest, InitBlockEdgeCases) {
    // Cut inside the "RAM" group, stored values equal to the machine's: only the damage can
    // report a change.
    const std::vector<uint8_t> payload = ExpectedInitPayload(640);
    const std::vector<uint8_t> cut(payload.begin(), payload.end() - 12);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool result;
        bool changed;
    };
    const Case cases[] = {
        {"no settings stored", InitBlock({}, 0), true, false},
        {"payload cut inside a group", InitBlock(cut, cut.size()), true, true},
        {"missing block end", InitBlock(payload, payload.size(), false), false, false},
        {"other block", Records().Open("_EMUINI").bytes, false, true},
        // A damaged SIZE is refused before anything is allocated.
        {"SIZE of 4 GB", InitBlock(payload, uint64_t{1} << 32), false, false},
        {"SIZE of 2 TB", InitBlock(payload, uint64_t{1} << 41), false, false},
        {"SIZE beyond the stream", InitBlock(payload, uint64_t{1} << 31), false, false},
        {"SIZE and DATA disagree", InitBlock(payload, payload.size() - 1), false, false},
    };
    for (const Case& c : cases) {
        machine.ram->u32 = 640;
        bool changed = !c.changed;
        EXPECT_EQ(LoadInit(machine, c.bytes, &changed), c.result) << c.what;
        if (c.result) {
            EXPECT_EQ(changed, c.changed) << c.what;
        }
    }
    // What a cut payload assigned before the damage stays.
    const std::vector<uint8_t> other = ExpectedInitPayload(256);
    const std::vector<uint8_t> otherCut(other.begin(), other.end() - 12);
    bool changed = false;
    EXPECT_TRUE(LoadInit(machine, InitBlock(otherCut, otherCut.size()), &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(machine.ram->u32, 256u);
}

}  // namespace
}  // namespace emu
