// SPDX-License-Identifier: GPL-2.0-or-later
// The application settings file: its bytes, the settling of stored values, the two folders, and
// a save that cannot complete.
#include "emu/control/app_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/locale.h"
#include "common/settings_node.h"
#include "common/stream.h"
#include "emu/control/control_test_support.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/host/sound_output.h"
#include "support/temporary_name.h"

namespace emu {
namespace {

using test::InstalledProgram;

// A sound output with a name of its own.
class NamedOutput : public SoundOutput {
public:
    explicit NamedOutput(const char* name) : name_(name) {}
    const char* GetName() const override { return name_; }
    std::unique_ptr<SoundOutput> Clone() const override {
        return std::make_unique<NamedOutput>(name_);
    }

private:
    const char* name_;
};

// The three outputs of a host with audio.
void AddHostOutputs(AppSettings& settings) {
    settings.AddSoundOutput(std::make_unique<NamedOutput>("WaveSound"));
    settings.AddSoundOutput(std::make_unique<NamedOutput>("DirectSound"));
}

// Values to store under their keys, written as the program would write them.
struct StoredValues {
    std::vector<std::pair<std::string, int32_t>> ints;
    std::vector<std::pair<std::string, bool>> bools;
    std::vector<std::pair<std::string, std::string>> strings;
};

std::vector<uint8_t> SettingsBytes(const StoredValues& values) {
    common::SettingsNode node;
    std::vector<int32_t> ints;
    ints.reserve(values.ints.size());
    std::unique_ptr<bool[]> bools(new bool[values.bools.size() + 1]);
    std::vector<common::NarrowString> strings(values.strings.size());
    for (const auto& [key, value] : values.ints) {
        ints.push_back(value);
        node.AddValue(common::NarrowString(key.c_str()))->Bind(&ints.back());
    }
    for (size_t i = 0; i < values.bools.size(); ++i) {
        node.BindBool(common::NarrowString(values.bools[i].first.c_str()), &bools[i]);
        bools[i] = values.bools[i].second;
    }
    for (size_t i = 0; i < values.strings.size(); ++i) {
        strings[i].Assign(values.strings[i].second.c_str(), -1);
        node.BindString(common::NarrowString(values.strings[i].first.c_str()), &strings[i]);
    }
    common::MemoryStream stream;
    stream.Create(0, 1024);
    EXPECT_TRUE(node.Write(stream, AppSettings::kFileHeader, ""));
    std::vector<uint8_t> bytes(stream.Size());
    stream.ReadAt(bytes.data(), 0, bytes.size());
    return bytes;
}

class AppSettingsFile : public ::testing::Test {
protected:
    std::string DataFile() const { return program.D() + "emu.ini"; }
    static std::string ProgramFile() { return InstalledProgram::P() + "emu.ini"; }

    InstalledProgram program;
};

std::vector<uint8_t> Find(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool Contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

TEST_F(AppSettingsFile, SaveWritesHeaderAndElevenEntriesInNameOrder) {
    AppSettings settings;
    settings.EmuDefaultConfig.Assign("pc_5160", -1);
    ASSERT_TRUE(settings.Save());
    const std::vector<uint8_t> bytes = InstalledProgram::ReadFile(DataFile());
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10),
              (std::vector<uint8_t>{'Q', 'O', 'R', 'I', 'N', 'I', 0, 0, 0, 0}));
    EXPECT_EQ(bytes.back(), 0xFF);

    std::vector<uint8_t> toolbar = {0x01, 0x81, 0x8F, 0x0E, 0x00};
    const std::vector<uint8_t> key = Find("guiShowToolbar");
    toolbar.insert(toolbar.end(), key.begin(), key.end());
    toolbar.insert(toolbar.end(), {0x04, 0x40, 0xFF});
    EXPECT_TRUE(Contains(bytes, toolbar));

    const char* const keys[] = {
        "EmuCaptureMouseOnDblClick", "EmuDefaultConfig",      "EmuDefaultScreen",
        "EmuDefaultSound",           "EmuFastInit",           "EmuSyncFreq",
        "dbgIgnoreConsoleDupStr",    "guiAutoStartEmulation", "guiLanguadge",
        "guiMaximizeOnStartup",      "guiShowToolbar"};
    auto last = bytes.begin();
    for (const char* name : keys) {
        const std::vector<uint8_t> text = Find(name);
        auto at = std::search(last, bytes.end(), text.begin(), text.end());
        ASSERT_NE(at, bytes.end()) << name << " missing or out of order";
        last = at + static_cast<std::ptrdiff_t>(text.size());
    }
    EXPECT_FALSE(std::filesystem::exists(test_support::TemporaryFor(DataFile(), ".tmp")));

    AppSettings again;
    EXPECT_TRUE(again.Load());
    EXPECT_STREQ(again.EmuDefaultConfig.CStr(), "pc_5160");
    EXPECT_TRUE(again.guiShowToolbar);
    EXPECT_TRUE(again.EmuCaptureMouseOnDblClick);
}

// Each entry: the key's name record, then the typed record of its type byte (40h boolean, 34h
// signed 32-bit, 80h string) with the check byte before it, then the value.
TEST_F(AppSettingsFile, EachKeyIsStoredWithItsTypeByteAndValue) {
    AppSettings settings;
    settings.EmuDefaultConfig.Assign("pc_5160", -1);
    settings.EmuSyncFreq = 3;
    settings.guiLanguadge = 1;
    settings.guiShowToolbar = false;
    settings.EmuFastInit = true;
    ASSERT_TRUE(settings.Save());
    const std::vector<uint8_t> bytes = InstalledProgram::ReadFile(DataFile());
    constexpr int kAny = -1;
    struct Case {
        const char* key;
        std::vector<int> after;
    };
    const Case cases[] = {
        {"EmuCaptureMouseOnDblClick", {0x04, 0x40, 0xFF}},
        {"EmuDefaultConfig",
         {0x08, 0x80, 0x81, kAny, 0x07, 0x00, 'p', 'c', '_', '5', '1', '6', '0'}},
        {"EmuDefaultScreen", {0x08, 0x80, 0x81, kAny, 0x00, 0x00}},
        {"EmuDefaultSound", {0x08, 0x80, 0x81, kAny, 0x00, 0x00}},
        {"EmuFastInit", {0x04, 0x40, 0xFF}},
        {"EmuSyncFreq", {0x07, 0x34, 0x03, 0x00, 0x00, 0x00}},
        {"dbgIgnoreConsoleDupStr", {0x04, 0x40, 0x00}},
        {"guiAutoStartEmulation", {0x04, 0x40, 0x00}},
        {"guiLanguadge", {0x07, 0x34, 0x01, 0x00, 0x00, 0x00}},
        {"guiMaximizeOnStartup", {0x04, 0x40, 0xFF}},
        {"guiShowToolbar", {0x04, 0x40, 0x00}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> key = Find(c.key);
        auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
        ASSERT_NE(at, bytes.end()) << c.key;
        const size_t start = static_cast<size_t>(at - bytes.begin());
        ASSERT_GE(start, 5u) << c.key;
        EXPECT_EQ(bytes[start - 5], 0x01) << c.key;
        EXPECT_EQ(bytes[start - 4], 0x81) << c.key;
        EXPECT_EQ(bytes[start - 2] | bytes[start - 1] << 8, static_cast<int>(key.size())) << c.key;
        const size_t value = start + key.size();
        ASSERT_LE(value + c.after.size(), bytes.size()) << c.key;
        for (size_t i = 0; i < c.after.size(); ++i) {
            if (c.after[i] != kAny) {
                EXPECT_EQ(bytes[value + i], c.after[i]) << c.key << " byte " << i;
            }
        }
    }
}

TEST_F(AppSettingsFile, EditedValuesRoundTrip) {
    AppSettings settings;
    settings.guiMaximizeOnStartup = false;
    settings.guiAutoStartEmulation = true;
    settings.guiShowToolbar = false;
    settings.EmuFastInit = true;
    settings.EmuCaptureMouseOnDblClick = false;
    settings.dbgIgnoreConsoleDupStr = true;
    settings.EmuSyncFreq = 4;
    ASSERT_TRUE(settings.Save());

    AppSettings loaded;
    ASSERT_TRUE(loaded.Load());
    EXPECT_FALSE(loaded.guiMaximizeOnStartup);
    EXPECT_TRUE(loaded.guiAutoStartEmulation);
    EXPECT_FALSE(loaded.guiShowToolbar);
    EXPECT_TRUE(loaded.EmuFastInit);
    EXPECT_FALSE(loaded.EmuCaptureMouseOnDblClick);
    EXPECT_TRUE(loaded.dbgIgnoreConsoleDupStr);
    EXPECT_EQ(loaded.EmuSyncFreq, 4);
}

TEST_F(AppSettingsFile, StoredIndexesOutsideTheirRangeLoadAsZero) {
    struct Case {
        int32_t syncFreq;
        int32_t language;
        int32_t expectedSync;
    };
    const Case cases[] = {{5, 2, 0}, {-1, -1, 0}, {3, 0, 3}};
    for (const Case& c : cases) {
        InstalledProgram::WriteFile(
            DataFile(),
            SettingsBytes({{{"EmuSyncFreq", c.syncFreq}, {"guiLanguadge", c.language}}, {}, {}}));
        AppSettings settings;
        EXPECT_TRUE(settings.Load());
        EXPECT_EQ(settings.EmuSyncFreq, c.expectedSync) << c.syncFreq;
        EXPECT_EQ(settings.guiLanguadge, 0) << c.language;
        EXPECT_EQ(common::CLocale::Current(), 0);
    }
}

TEST_F(AppSettingsFile, SoundOutputAndRendererAreMatchedByExactName) {
    struct Case {
        const char* stored;
        int expectedIndex;
        const char* expectedName;
    };
    const Case cases[] = {
        {"DirectSound", 2, "DirectSound"},
        {"No Sound", 0, "No Sound"},
        // Another letter case matches nothing: the default output is taken and named.
        {"wavesound", 1, "WaveSound"},
        {"", 1, "WaveSound"},
    };
    for (const Case& c : cases) {
        InstalledProgram::WriteFile(
            DataFile(),
            SettingsBytes({{}, {}, {{"EmuDefaultSound", c.stored}, {"EmuDefaultScreen", "X"}}}));
        AppSettings settings;
        AddHostOutputs(settings);
        EXPECT_TRUE(settings.Load());
        EXPECT_EQ(settings.soundOutputIndex, c.expectedIndex) << c.stored;
        EXPECT_STREQ(settings.EmuDefaultSound.CStr(), c.expectedName);
        // No renderer is listed on this host: the stored name is dropped.
        EXPECT_EQ(settings.rendererIndex, 0);
        EXPECT_STREQ(settings.EmuDefaultScreen.CStr(), "");
    }
}

TEST_F(AppSettingsFile, UnknownKeysAreSkippedAndNonZeroBooleansAreTrue) {
    StoredValues values;
    // Sorts before every key of the program, so the entries after it must still be read.
    values.strings = {{"EmuAFutureKey", "value"}, {"EmuDefaultConfig", "mk88"}};
    values.bools = {{"guiShowToolbar", false}, {"guiAutoStartEmulation", true}};
    std::vector<uint8_t> bytes = SettingsBytes(values);
    // The program writes FFh for true; any other non-zero byte reads as true too.
    const std::vector<uint8_t> key = Find("guiAutoStartEmulation");
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(at, bytes.end());
    at += static_cast<std::ptrdiff_t>(key.size()) + 2;
    ASSERT_EQ(*at, 0xFF);
    *at = 0x01;
    InstalledProgram::WriteFile(DataFile(), bytes);

    AppSettings settings;
    EXPECT_TRUE(settings.Load());
    EXPECT_STREQ(settings.EmuDefaultConfig.CStr(), "mk88");
    EXPECT_FALSE(settings.guiShowToolbar);
    EXPECT_TRUE(settings.guiAutoStartEmulation);
}

TEST_F(AppSettingsFile, DamagedFilesKeepTheValuesReadBeforeTheFault) {
    const std::vector<uint8_t> whole =
        SettingsBytes({{{"EmuSyncFreq", 9}}, {{"EmuFastInit", true}}, {}});
    // Cut inside the entry after EmuFastInit: the value read before stays, the rest is
    // settled, and the load reports the fault.
    const std::vector<uint8_t> key = Find("EmuSyncFreq");
    auto at = std::search(whole.begin(), whole.end(), key.begin(), key.end());
    ASSERT_NE(at, whole.end());
    InstalledProgram::WriteFile(DataFile(), std::vector<uint8_t>(whole.begin(), at + 3));
    AppSettings settings;
    AddHostOutputs(settings);
    EXPECT_FALSE(settings.Load());
    EXPECT_TRUE(settings.EmuFastInit);
    EXPECT_STREQ(settings.EmuDefaultSound.CStr(), "WaveSound");

    InstalledProgram::WriteFile(DataFile(), Find("QORINX"));
    AppSettings other;
    EXPECT_FALSE(other.Load());
    EXPECT_FALSE(other.EmuFastInit);
}

// A settings file that is there but cannot be read whole, or holds a number out of its range,
// leaves a console error naming it; a file that is not there at all (a first start) leaves none.
TEST_F(AppSettingsFile, UnreadableOrDamagedFilesAndNumbersOutOfRangeLeaveConsoleErrors) {
    const std::string damaged =
        "[ERROR] Settings file \"emu.ini\" is damaged: the settings after the damage are not "
        "read!";
    const std::vector<uint8_t> whole = SettingsBytes({{}, {{"EmuFastInit", true}}, {}});
    std::vector<uint8_t> version = whole;
    version[6] = 1;
    std::vector<uint8_t> tag = whole;
    tag[10] = 0x02;
    const std::vector<uint8_t> ranges =
        SettingsBytes({{{"EmuSyncFreq", -1}, {"guiLanguadge", 2}}, {}, {}});
    std::vector<uint8_t> cutAfterRange = SettingsBytes({{{"EmuSyncFreq", 9}}, {}, {}});
    cutAfterRange.pop_back();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool folder;
        bool read;
        std::vector<std::string> expected;
    };
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 4);
    const std::string folder =
        "[ERROR] Settings file \"emu.ini\" cannot be read (a folder, not a file): its settings are "
        "not used!";
    const std::string syncLow =
        "[ERROR] Settings file \"emu.ini\": \"EmuSyncFreq\" is out of range (-1), 0 is used!";
    const std::string syncHigh =
        "[ERROR] Settings file \"emu.ini\": \"EmuSyncFreq\" is out of range (9), 0 is used!";
    const std::string language =
        "[ERROR] Settings file \"emu.ini\": \"guiLanguadge\" is out of range (2), 0 is used!";
    const std::string kept = "[ERROR] The damaged file is kept as \"emu.ini.bad\".";
    const Case cases[] = {
        {"whole", whole, false, true, {}},
        {"empty", {}, false, false, {damaged, kept}},
        {"cut short", cut, false, false, {damaged, kept}},
        {"another header", Find("QORINX"), false, false, {damaged, kept}},
        {"another version", version, false, false, {damaged, kept}},
        {"unknown entry", tag, false, false, {damaged, kept}},
        {"a folder", {}, true, false, {folder}},
        {"out of range", ranges, false, true, {syncLow, language}},
        {"out of range, then cut", cutAfterRange, false, false, {damaged, kept, syncHigh}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(DataFile());
        std::filesystem::remove(DataFile() + ".bad");
        if (c.folder) {
            std::filesystem::create_directories(DataFile());
        } else {
            InstalledProgram::WriteFile(DataFile(), c.bytes);
        }
        AppSettings settings;
        EXPECT_EQ(settings.Load(), c.read) << c.what;
        const std::vector<std::string> told = test::LoadFailures(settings);
        EXPECT_EQ(told, c.expected) << c.what;
    }
    std::filesystem::remove_all(DataFile());
    AppSettings first;
    EXPECT_FALSE(first.Load());
    EXPECT_TRUE(first.loadFailures.empty());
}

// A damaged file is read up to the damage and written whole by the next save: the damaged file
// is kept beside it first, byte for byte, under the first free name, and the console says where
// (or why it could not be kept). A file that reads whole is not copied.
TEST_F(AppSettingsFile, ADamagedFileIsKeptBesideItBeforeTheSaveWritesItAnew) {
    const std::string damaged =
        "[ERROR] Settings file \"emu.ini\" is damaged: the settings after the damage are not "
        "read!";
    const std::vector<uint8_t> whole = SettingsBytes(
        {{{"EmuSyncFreq", 3}}, {{"EmuFastInit", true}}, {{"EmuDefaultConfig", "mk88"}}});
    // The entry after EmuDefaultConfig made unknown: EmuFastInit and EmuSyncFreq stand after the
    // damage.
    std::vector<uint8_t> tag = whole;
    const std::vector<uint8_t> value = Find("mk88");
    const auto at = std::search(tag.begin(), tag.end(), value.begin(), value.end());
    ASSERT_NE(at, tag.end());
    const size_t next = static_cast<size_t>(at - tag.begin()) + value.size();
    ASSERT_LT(next, tag.size());
    ASSERT_EQ(tag[next], 0x01);
    tag[next] = 0x02;
    const std::vector<uint8_t> older = Find("an older copy");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> taken;  // names made before the load
        std::string copy;                // empty: no copy
        std::string told;                // the line after the damage line; empty: none
    };
    std::vector<std::string> allTaken = {"emu.ini.bad"};
    for (int i = 2; i <= 9; ++i) {
        allTaken.push_back("emu.ini.bad" + std::to_string(i));
    }
    const Case cases[] = {
        {"damaged", tag, {}, "emu.ini.bad", "[ERROR] The damaged file is kept as \"emu.ini.bad\"."},
        {"an older copy kept",
         tag,
         {"emu.ini.bad"},
         "emu.ini.bad2",
         "[ERROR] The damaged file is kept as \"emu.ini.bad2\"."},
        {"every name taken", tag, allTaken, "",
         "[ERROR] The damaged file could not be kept (the names \"emu.ini.bad\" to "
         "\"emu.ini.bad9\" are taken)!"},
        {"whole", whole, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(program.D());
        InstalledProgram::WriteFile(DataFile(), c.bytes);
        for (const std::string& name : c.taken) {
            InstalledProgram::WriteFile(program.D() + name, older);
        }
        AppSettings settings;
        EXPECT_EQ(settings.Load(), c.told.empty());
        std::vector<std::string> told;
        if (!c.told.empty()) {
            told = {damaged, c.told};
        }
        EXPECT_EQ(test::LoadFailures(settings), told);
        if (!c.copy.empty()) {
            EXPECT_EQ(InstalledProgram::ReadFile(program.D() + c.copy), c.bytes);
        }
        ASSERT_TRUE(settings.Save());
        // The file is whole again, with what was read before the damage.
        AppSettings again;
        EXPECT_TRUE(again.Load());
        EXPECT_STREQ(again.EmuDefaultConfig.CStr(), "mk88");
        // The copy and the older ones are still there as they were, and nothing else was made.
        std::vector<std::string> expected = c.taken;
        if (!c.copy.empty()) {
            EXPECT_EQ(InstalledProgram::ReadFile(program.D() + c.copy), c.bytes);
            expected.push_back(c.copy);
        }
        for (const std::string& name : c.taken) {
            EXPECT_EQ(InstalledProgram::ReadFile(program.D() + name), older) << name;
        }
        expected.push_back("emu.ini");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(program.D())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

TEST_F(AppSettingsFile, MissingFileKeepsDefaultsAndLoadRunsOnce) {
    AppSettings settings;
    AddHostOutputs(settings);
    EXPECT_FALSE(settings.Load());
    EXPECT_TRUE(settings.guiMaximizeOnStartup);
    EXPECT_TRUE(settings.guiShowToolbar);
    EXPECT_EQ(settings.soundOutputIndex, 1);
    EXPECT_STREQ(settings.EmuDefaultSound.CStr(), "");

    // A file that appears later is not read: the program reads its settings once.
    InstalledProgram::WriteFile(DataFile(), SettingsBytes({{}, {{"guiShowToolbar", false}}, {}}));
    EXPECT_TRUE(settings.Load());
    EXPECT_TRUE(settings.guiShowToolbar);
}

TEST_F(AppSettingsFile, FileBesideTheProgramIsReadButSaveWritesTheDataFolder) {
    InstalledProgram::WriteFile(ProgramFile(), SettingsBytes({{}, {{"EmuFastInit", true}}, {}}));
    AppSettings settings;
    EXPECT_TRUE(settings.Load());
    EXPECT_TRUE(settings.EmuFastInit);
    settings.EmuFastInit = false;
    ASSERT_TRUE(settings.Save());
    EXPECT_TRUE(std::filesystem::exists(DataFile()));

    AppSettings next;
    EXPECT_TRUE(next.Load());
    EXPECT_FALSE(next.EmuFastInit);
}

TEST_F(AppSettingsFile, SaveThatCannotCompleteLeavesTheOldFileWhole) {
    AppSettings settings;
    settings.EmuDefaultConfig.Assign("poisk_1", -1);
    ASSERT_TRUE(settings.Save());
    const std::vector<uint8_t> before = InstalledProgram::ReadFile(DataFile());

    // The new content is written beside the old file first; when that cannot be done the old
    // file is not touched.
    std::filesystem::create_directories(test_support::TemporaryFor(DataFile(), ".tmp"));
    settings.EmuDefaultConfig.Assign("pc_5150", -1);
    EXPECT_FALSE(settings.Save());
    EXPECT_EQ(InstalledProgram::ReadFile(DataFile()), before);
}

// Under a file mask that takes the owner's write bit away every file the program makes is one
// nobody may write, the temporary file of a save too: the program still writes what it made, and
// saves again over the file it saved before.
TEST_F(AppSettingsFile, SavesUnderAFileMaskWithoutWriteBits) {
    for (const char* config : {"poisk_1", "pc_5150"}) {
        SCOPED_TRACE(config);
        AppSettings settings;
        settings.EmuDefaultConfig.Assign(config, -1);
        const mode_t saved = umask(0277);
        const bool stored = settings.Save();
        umask(saved);
        ASSERT_TRUE(stored) << settings.saveFailure.CStr();
        EXPECT_FALSE(std::filesystem::exists(test_support::TemporaryFor(DataFile(), ".tmp")));
        AppSettings again;
        EXPECT_TRUE(again.Load());
        EXPECT_STREQ(again.EmuDefaultConfig.CStr(), config);
    }
}

// Another program that saves the same file at the same moment writes its new content under a
// temporary name of its own: a save here neither truncates, replaces nor deletes it.
TEST_F(AppSettingsFile, ASaveLeavesAnotherProgramsTemporaryFileAlone) {
    const std::string others[] = {DataFile() + ".tmp", DataFile() + ".1.tmp"};
    for (const std::string& other : others) {
        InstalledProgram::WriteFile(other, Find("another program's settings"));
    }
    AppSettings settings;
    settings.EmuDefaultConfig.Assign("mk88", -1);
    ASSERT_TRUE(settings.Save());
    for (const std::string& other : others) {
        EXPECT_EQ(InstalledProgram::ReadFile(other), Find("another program's settings")) << other;
    }
    AppSettings again;
    EXPECT_TRUE(again.Load());
    EXPECT_STREQ(again.EmuDefaultConfig.CStr(), "mk88");
}

// A write that the host refuses (a full disk here) is a failed save with the host's reason, and
// the old file stays whole.
TEST_F(AppSettingsFile, SaveThatTheHostRefusesLeavesTheOldFileWholeAndSaysWhy) {
    AppSettings settings;
    settings.EmuDefaultConfig.Assign("poisk_1", -1);
    ASSERT_TRUE(settings.Save());
    const std::vector<uint8_t> before = InstalledProgram::ReadFile(DataFile());
    settings.EmuDefaultConfig.Assign("pc_5150", -1);
    {
        test_support::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(settings.Save());
    }
    EXPECT_EQ(InstalledProgram::ReadFile(DataFile()), before);
    EXPECT_FALSE(std::filesystem::exists(test_support::TemporaryFor(DataFile(), ".tmp")));
    EXPECT_STREQ(settings.saveFailure.CStr(), std::strerror(EFBIG));
}

}  // namespace
}  // namespace emu
