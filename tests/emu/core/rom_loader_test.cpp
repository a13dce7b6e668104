// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/rom_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include <filesystem>
#include <string>
#include <vector>

#include "common/stream.h"
#include "common/text_console.h"
#include "emu/core/memory_map.h"
#include "pc_machine_test_support.h"

namespace emu {
namespace {

using common::FileStream;
using common::NarrowString;
using common::PathString;
using test::ConsoleLine;
using test::ConsoleLines;
using test::InstalledProgram;
using test::kDefaultColour;
using test::kErrorColour;
using test::Pattern;

constexpr uint32_t kMemorySize = 0x100000;

// A test model with 1 MB of memory whose device part is attached to its services, so that the
// loader can be called on it as the machine models do.
class RomLoaderTest : public ::testing::Test {
protected:
    RomLoaderTest() {
        machine.CreateSubsystems();
        machine.SetLogConsole(&console);
        machine.memory->Allocate(kMemorySize, 0, 0);
        machine.AttachDevices(&machine);
    }

    // The ten places of the search for name, in search order: the model's folder beside the
    // family's and inside it, the family's, configs and the folder itself, under the program
    // folder and then under the data folder.
    std::vector<std::string> Places(const std::string& name) const {
        const std::string p = InstalledProgram::P();
        const std::string d = program.D();
        return {p + "configs/pc_5160/" + name,
                p + "configs/pc_xt/pc_5160/" + name,
                p + "configs/pc_xt/" + name,
                p + "configs/" + name,
                p + name,
                d + "configs/pc_5160/" + name,
                d + "configs/pc_xt/pc_5160/" + name,
                d + "configs/pc_xt/" + name,
                d + "configs/" + name,
                d + name};
    }

    std::vector<uint8_t> Memory(uint32_t address, size_t count) {
        std::vector<uint8_t> bytes(count);
        machine.memory->ReadBlock(address, bytes.data(), static_cast<uint32_t>(count), 0);
        return bytes;
    }

    InstalledProgram program;
    common::TextConsole console;
    test::TestModel machine;
};

TEST_F(RomLoaderTest, SearchFollowsTheTenPlacesInOrder) {
    program.MakeDataFolder();
    const std::vector<std::string> places = Places("bios.rom");
    // Filling the places from the last to the first, the search always finds the newest one.
    for (size_t i = places.size(); i-- > 0;) {
        InstalledProgram::WriteFile(places[i], {1});
        PathString found;
        ASSERT_TRUE(BuildSearchPaths(machine, PathString("bios.rom"), found)) << places[i];
        EXPECT_STREQ(found.CStr(), places[i].c_str());
    }
}

TEST_F(RomLoaderTest, DataFolderIsSearchedOnlyWhenItExists) {
    const std::string inData = Places("basic.rom")[8];
    PathString found("stale");
    EXPECT_FALSE(BuildSearchPaths(machine, PathString("basic.rom"), found));
    EXPECT_TRUE(found.IsEmpty());

    InstalledProgram::WriteFile(inData, {1});
    ASSERT_TRUE(BuildSearchPaths(machine, PathString("basic.rom"), found));
    EXPECT_STREQ(found.CStr(), inData.c_str());
}

TEST_F(RomLoaderTest, NamesMatchInAnyLetterCaseButExactNamesComeFirst) {
    const std::vector<std::string> places = Places("");
    InstalledProgram::WriteFile(places[2] + "BIOS.ROM", {1});
    PathString found;
    ASSERT_TRUE(BuildSearchPaths(machine, PathString("bios.rom"), found));
    EXPECT_STREQ(found.CStr(), (places[2] + "BIOS.ROM").c_str());

    // An exact name in the same folder wins over a case-insensitive match.
    InstalledProgram::WriteFile(places[2] + "bios.rom", {1});
    ASSERT_TRUE(BuildSearchPaths(machine, PathString("bios.rom"), found));
    EXPECT_STREQ(found.CStr(), (places[2] + "bios.rom").c_str());

    // The order of the places stands: an upper-case file in the model's folder comes before an
    // exact name in the family's.
    InstalledProgram::WriteFile(places[0] + "Bios.Rom", {1});
    ASSERT_TRUE(BuildSearchPaths(machine, PathString("bios.rom"), found));
    EXPECT_STREQ(found.CStr(), (places[0] + "Bios.Rom").c_str());

    // Folders do not count as files.
    std::filesystem::create_directories(places[3] + "CHARGEN.BIN");
    EXPECT_FALSE(BuildSearchPaths(machine, PathString("chargen.bin"), found));
}

TEST_F(RomLoaderTest, NameIsNeverTriedOnItsOwn) {
    const std::string absolute = std::filesystem::current_path().string() + "/loose.rom";
    InstalledProgram::WriteFile(absolute, {1});
    PathString found;
    EXPECT_FALSE(BuildSearchPaths(machine, PathString(absolute.c_str()), found));
    EXPECT_FALSE(BuildSearchPaths(machine, PathString(), found));
}

TEST_F(RomLoaderTest, FindDataFileLogsWhatItFoundOrMissed) {
    const std::vector<std::string> places = Places("");
    InstalledProgram::WriteFile(places[0] + "empty.bin", {});
    InstalledProgram::WriteFile(places[3] + "font.bin", Pattern(16, 3));

    struct Case {
        std::vector<const char*> names;
        bool logLoaded;
        int result;
        std::vector<ConsoleLine> lines;
    };
    const Case cases[] = {
        {{"font.bin"},
         true,
         1,
         {{"[INIT] Loaded file \"font.bin\" (Video Charset)", kDefaultColour}}},
        {{"font.bin"}, false, 1, {}},
        // An empty file counts as missing; the second name is tried.
        {{"empty.bin", "font.bin"},
         true,
         2,
         {{"[INIT] Loaded file \"font.bin\" (Video Charset)", kDefaultColour}}},
        {{"gone.bin"},
         true,
         0,
         {{"[ERROR] File \"gone.bin\" (Video Charset) not found!", kErrorColour}}},
        {{"a.bin", "b.bin", "empty.bin"},
         true,
         0,
         {{"[ERROR] No one of files found (Video Charset): ", kErrorColour},
          {"   \"a.bin\" or ", kErrorColour},
          {"   \"b.bin\" or ", kErrorColour},
          {"   \"empty.bin\"", kErrorColour},
          {"[ERROR] File \"empty.bin\" (Video Charset) cannot be used: an empty file (" +
               places[0] + "empty.bin)!",
           kErrorColour}}},
        // An empty second name ends the list: the third is never tried.
        {{"a.bin", "", "font.bin"},
         true,
         0,
         {{"[ERROR] File \"a.bin\" (Video Charset) not found!", kErrorColour}}},
        {{"1", "2", "3", "4", "5"},
         true,
         0,
         {{"[ERROR] No one of files found (Video Charset): ", kErrorColour},
          {"   \"1\" or ", kErrorColour},
          {"   \"2\" or ", kErrorColour},
          {"   \"3\" or ", kErrorColour},
          {"   \"4\" or ", kErrorColour},
          {"   \"5\"", kErrorColour}}},
        // An empty first name: nothing at all.
        {{""}, true, 0, {}},
    };
    for (const Case& c : cases) {
        console.Clear();
        std::vector<PathString> names(5);
        for (size_t i = 0; i < c.names.size(); ++i) {
            names[i] = PathString(c.names[i]);
        }
        FileStream stream;
        const int result = FindDataFile(machine, stream, NarrowString("Video Charset"), names[0],
                                        names[1], names[2], names[3], names[4], c.logLoaded);
        SCOPED_TRACE(c.names[0]);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ConsoleLines(console), c.lines);
        EXPECT_EQ(stream.IsOpen(), c.result != 0);
        if (c.result != 0) {
            // Left open at the start of the file.
            uint8_t first = 0;
            EXPECT_EQ(stream.Position(), 0);
            EXPECT_EQ(stream.Read(&first, 1), 1u);
            EXPECT_EQ(first, 3);
        }
    }
}

TEST_F(RomLoaderTest, BiosEndingAtTopOfMemoryLoadsAtFE000) {
    const std::vector<uint8_t> bios = Pattern(0x2000, 0x55);
    InstalledProgram::WriteFile(Places("BIOS_5160.BIN")[0], bios);
    EXPECT_EQ(LoadRomEndingAt(machine, 0x100000, 0x2000, 0x2000, NarrowString("Main BIOS"),
                              PathString("missing.bin"), PathString("bios_5160.bin")),
              2);
    EXPECT_EQ(Memory(0xFE000, bios.size()), bios);
    EXPECT_EQ(Memory(0xFDFFF, 1), std::vector<uint8_t>{0});
    const std::vector<ConsoleLine> expected = {
        {"[INIT] File \"bios_5160.bin\" loaded to memory at position FE000h (Main BIOS)",
         kDefaultColour}};
    EXPECT_EQ(ConsoleLines(console), expected);
}

TEST_F(RomLoaderTest, FileLargerThanTheEndAddressIsRefusedSilently) {
    InstalledProgram::WriteFile(Places("big.bin")[4], Pattern(0x3000, 1));
    EXPECT_EQ(
        LoadRomEndingAt(machine, 0x2000, 0, 0, NarrowString("Main BIOS"), PathString("big.bin")),
        0);
    EXPECT_TRUE(ConsoleLines(console).empty());
}

TEST_F(RomLoaderTest, SizeLimitsRejectTheFileBeforeMemoryIsTouched) {
    InstalledProgram::WriteFile(Places("small.bin")[3], Pattern(0x1FFF, 9));
    InstalledProgram::WriteFile(Places("large.bin")[3], Pattern(0x2001, 9));
    EXPECT_EQ(LoadRomToMemory(machine, 0xF0000, 0x2000, 0x2000, NarrowString("Main BIOS"),
                              PathString("small.bin")),
              0);
    EXPECT_EQ(LoadRomToMemoryAt(machine, 0xF0000, 0x2000, 0x2000, NarrowString("Main BIOS"),
                                PathString("large.bin")),
              0u);
    // The end-address form searches again and applies the same limits.
    EXPECT_EQ(LoadRomEndingAt(machine, 0x100000, 0x2000, 0x2000, NarrowString("Main BIOS"),
                              PathString("small.bin")),
              0);
    const std::vector<ConsoleLine> expected = {
        {"[ERROR] File \"small.bin\" is too small to be loaded (<8192)!", kErrorColour},
        {"[ERROR] File \"large.bin\" is too big to be loaded (>8192)!", kErrorColour},
        {"[ERROR] File \"small.bin\" is too small to be loaded (<8192)!", kErrorColour},
    };
    EXPECT_EQ(ConsoleLines(console), expected);
    EXPECT_EQ(Memory(0xF0000, 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(Memory(0xFE001, 16), std::vector<uint8_t>(16, 0));
}

TEST_F(RomLoaderTest, ImageRunningPastTheEndOfMemoryIsLoadedPartly) {
    const std::vector<uint8_t> image = Pattern(0x10000, 0x21);
    InstalledProgram::WriteFile(Places("rom64.bin")[4], image);
    struct Case {
        uint32_t position;
        uint64_t result;
        const char* line;
        uint32_t colour;
    };
    const Case cases[] = {
        {0xF0000, 0x10000,
         "[INIT] File \"rom64.bin\" loaded to memory at position F0000h (Extension ROM)",
         kDefaultColour},
        {0xF8000, 0x10000,
         "[INIT] File \"rom64.bin\" loaded to memory at position F8000h (Extension ROM)",
         kDefaultColour},
        {0x100000, 0,
         "[ERROR] Can not load file \"rom64.bin\" to memory at position 100000h (Extension ROM)!",
         kErrorColour},
    };
    for (const Case& c : cases) {
        console.Clear();
        EXPECT_EQ(LoadRomToMemoryAt(machine, c.position, 0, 0, NarrowString("Extension ROM"),
                                    PathString("rom64.bin")),
                  c.result);
        const std::vector<ConsoleLine> expected = {{c.line, c.colour}};
        EXPECT_EQ(ConsoleLines(console), expected);
    }
    // The last load put the first 32 KB at F8000h.
    EXPECT_EQ(Memory(0xF8000, 0x8000), std::vector<uint8_t>(image.begin(), image.begin() + 0x8000));
    EXPECT_EQ(Memory(0xF0000, 0x8000), std::vector<uint8_t>(image.begin(), image.begin() + 0x8000));
}

TEST_F(RomLoaderTest, PairInterleavesEvenAndOddBytes) {
    const std::vector<uint8_t> even = Pattern(0x1000, 0x10);
    const std::vector<uint8_t> odd = Pattern(0x1000, 0x80);
    InstalledProgram::WriteFile(Places("EVEN.BIN")[2], even);
    // The odd half is found by its alternative name.
    InstalledProgram::WriteFile(Places("odd_alt.bin")[0], odd);
    ASSERT_TRUE(LoadRomPair(machine, 0xFC000, NarrowString("BASIC"), PathString("even.bin"),
                            PathString("odd.bin"), PathString(), PathString("odd_alt.bin")));
    const std::vector<uint8_t> bytes = Memory(0xFC000, 0x2000);
    for (size_t i = 0; i < even.size(); ++i) {
        ASSERT_EQ(bytes[2 * i], even[i]) << i;
        ASSERT_EQ(bytes[2 * i + 1], odd[i]) << i;
    }
    EXPECT_EQ(Memory(0xFE000, 1), std::vector<uint8_t>{0});
    const std::vector<ConsoleLine> expected = {
        {"[INIT] Files \"even.bin\" and \"odd.bin\" loaded to memory at position FC000h (BASIC)",
         kDefaultColour}};
    EXPECT_EQ(ConsoleLines(console), expected);
}

TEST_F(RomLoaderTest, PairFailures) {
    InstalledProgram::WriteFile(Places("e.bin")[3], Pattern(0x1000, 1));
    InstalledProgram::WriteFile(Places("o.bin")[3], Pattern(0x1001, 2));
    InstalledProgram::WriteFile(Places("o2.bin")[3], Pattern(0x1000, 2));

    EXPECT_FALSE(LoadRomPair(machine, 0xFC000, NarrowString("BASIC"), PathString("e.bin"),
                             PathString("o.bin")));
    EXPECT_FALSE(LoadRomPair(machine, 0xFC000, NarrowString("BASIC"), PathString("e.bin"),
                             PathString("none.bin")));
    EXPECT_FALSE(LoadRomPair(machine, kMemorySize, NarrowString("BASIC"), PathString("e.bin"),
                             PathString("o2.bin")));
    const std::vector<ConsoleLine> expected = {
        {"[ERROR] Files \"e.bin\" and \"o.bin\" should have equal sizes!", kErrorColour},
        {"[ERROR] File \"none.bin\" (BASIC) not found!", kErrorColour},
        {"[ERROR] Can not load file \"e.bin\" to memory at position 100000h (BASIC)!",
         kErrorColour},
    };
    EXPECT_EQ(ConsoleLines(console), expected);
    EXPECT_EQ(Memory(0xFC000, 16), std::vector<uint8_t>(16, 0));
}

// Something under a ROM's name that is not a usable file: the not-found line is followed by one
// that says where it is and what is wrong with it, for the name as the user wrote it or in another
// letter case, and the file is not loaded.
TEST_F(RomLoaderTest, UnusableFileUnderTheNameIsNamedWithItsReason) {
    namespace fs = std::filesystem;
    const std::string configs = Places("")[3];
    struct Case {
        const char* name;
        const char* reason;
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"empty.rom", "an empty file",
         [](const std::string& path) { InstalledProgram::WriteFile(path, {}); }},
        {"EMPTY_UPPER.ROM", "an empty file",
         [](const std::string& path) { InstalledProgram::WriteFile(path, {}); }},
        {"folder.rom", "a folder, not a file",
         [](const std::string& path) { fs::create_directories(path); }},
        {"fifo.rom", "not a regular file",
         [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"dangling.rom", "no such file",
         [](const std::string& path) { fs::create_symlink(path + ".gone", path); }},
        {"linked_folder.rom", "a folder, not a file",
         [](const std::string& path) {
             fs::create_directories(path + ".d");
             fs::create_symlink(fs::absolute(path + ".d"), path);
         }},
        {"unreadable.rom", "access denied",
         [](const std::string& path) {
             InstalledProgram::WriteFile(path, Pattern(0x2000, 4));
             fs::permissions(path, fs::perms::none);
         }},
    };
    fs::create_directories(configs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = configs + c.name;
        c.make(path);
        if (std::string(c.name) == "unreadable.rom" && geteuid() == 0) {
            continue;  // root reads it all the same
        }
        // The set asks for the name in lower case.
        std::string asked = c.name;
        for (char& ch : asked) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        console.Clear();
        EXPECT_EQ(LoadRomEndingAt(machine, 0x100000, 0x2000, 0x2000, NarrowString("Main BIOS"),
                                  PathString(asked.c_str())),
                  0);
        const std::vector<ConsoleLine> expected = {
            {"[ERROR] File \"" + asked + "\" (Main BIOS) not found!", kErrorColour},
            {"[ERROR] File \"" + asked + "\" (Main BIOS) cannot be used: " + c.reason + " (" +
                 path + ")!",
             kErrorColour},
        };
        EXPECT_EQ(ConsoleLines(console), expected);
    }
    EXPECT_EQ(Memory(0xFE000, 16), std::vector<uint8_t>(16, 0));
}

// The place of an unusable file is named in the console's code page 437, as every line that
// names a host path: a letter of it stays one character, shown as itself when the code page has
// it and as "?" when it has not, and nothing after it is cut off.
TEST_F(RomLoaderTest, UnusableFileIsPlacedInTheConsoleCodePage) {
    const struct {
        const char* folder;  // the program's folder below "./opt/", in UTF-8
        const char* shown;
    } cases[] = {
        {"qd\xC3\xA9", "qd\x82"},                      // U+00E9, 82h in code page 437
        {"\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA", "????"},  // Cyrillic, not in the code page
        {"\xC4\x80q", "?q"},                           // U+0100, whose low byte is 0
    };
    const std::string appData = (std::filesystem::current_path() / "appdata").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string folder = std::string("./opt/") + c.folder + "/";
        common::Folders::OverrideHostPaths((folder + "emu").c_str(), appData.c_str());
        common::Folders::Init();
        std::filesystem::create_directories(folder + "configs/folder.rom");
        console.Clear();
        EXPECT_EQ(LoadRomEndingAt(machine, 0x100000, 0x2000, 0x2000, NarrowString("Main BIOS"),
                                  PathString("folder.rom")),
                  0);
        const std::vector<ConsoleLine> expected = {
            {"[ERROR] File \"folder.rom\" (Main BIOS) not found!", kErrorColour},
            {std::string("[ERROR] File \"folder.rom\" (Main BIOS) cannot be used: a folder, not a "
                         "file (./opt/") +
                 c.shown + "/configs/folder.rom)!",
             kErrorColour},
        };
        EXPECT_EQ(ConsoleLines(console), expected);
    }
}

TEST_F(RomLoaderTest, MachineWithoutIdsSearchesConfigsItself) {
    machine.modelId = nullptr;
    machine.familyId = nullptr;
    InstalledProgram::WriteFile(Places("x.bin")[0], {1});
    InstalledProgram::WriteFile(Places("x.bin")[3], {1});
    PathString found;
    ASSERT_TRUE(BuildSearchPaths(machine, PathString("x.bin"), found));
    EXPECT_STREQ(found.CStr(), Places("x.bin")[3].c_str());
}

}  // namespace
}  // namespace emu
