// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/system.h"
#include "support/scratch_folder.h"

namespace common {
namespace {

namespace fs = std::filesystem;

// Turns a 16-bit text back into the bytes the host would see, so results can be compared with
// plain string literals. For UTF-8 input it undoes P.
std::string Narrow(const StringBase& text) {
    return HostFileName(text);
}

// Takes host bytes, not characters: a letter outside ASCII must be given as its UTF-8 bytes here.
// Text that has to be given in 16-bit units goes through AssignW or AppendW instead.
PathString P(const std::string& text) {
    PathString path;
    path.Assign(text.c_str(), -1);
    return path;
}

// A fresh temporary folder; the folder values are reset to the host's answers afterwards.
class TempTree : public testing::Test {
protected:
    // The root is kept without a separator at its end because At puts one in. A new fixture object
    // is built for each test, so no test sees the files of another.
    void SetUp() override {
        root_ = test_support::MakeFreshFolder("qde-files").string();
    }
    // The values in Folders are static and outlive the test, so a path left overridden would reach
    // the next test in the same process. The error code form of remove_all keeps a failed cleanup
    // from throwing out of TearDown.
    void TearDown() override {
        Folders::OverrideHostPaths(nullptr, nullptr);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Joins by text alone. At("") gives the root with its separator, the form the listing tests
    // pass as a folder.
    std::string At(const std::string& relative) const { return root_ + "/" + relative; }
    // The parent folder must exist already, since a stream that fails to open reports nothing
    // here. The temporary stream is closed at the end of the statement, so the one byte is in the
    // file before the next step of the test.
    void MakeFile(const std::string& relative) const { std::ofstream(At(relative)) << "x"; }
    void MakeFolder(const std::string& relative) const { fs::create_directories(At(relative)); }

    std::string root_;
};

using FoldersTest = TempTree;

TEST_F(FoldersTest, ProgramPathIsSplitIntoFolderNameAndExtension) {
    // Neither this program nor its folders exist; the path is split as text. The last separator
    // ends the folder, and the dot after it divides "qde.bin" into "qde" and "bin", while the dot
    // in "emu-1.0" stays in the folder.
    const std::string program = At("tools/emu-1.0/qde.bin");
    Folders::OverrideHostPaths(program.c_str(), At("data").c_str());
    Folders::Init();
    EXPECT_EQ(Narrow(Folders::ProgramFolder), At("tools/emu-1.0/"));
    EXPECT_EQ(Narrow(Folders::ProgramName), "qde");
    EXPECT_EQ(Narrow(Folders::ProgramExtension), "bin");
    EXPECT_EQ(Narrow(Folders::Separator), "/");
    EXPECT_EQ(Narrow(Folders::AppDataRoot), At("data/"));

    // A dot in a folder name is not an extension.
    Folders::OverrideHostPaths(At("emu-1.0/qde").c_str(), At("data/").c_str());
    Folders::Init();
    EXPECT_EQ(Narrow(Folders::ProgramFolder), At("emu-1.0/"));
    EXPECT_EQ(Narrow(Folders::ProgramName), "qde");
    EXPECT_TRUE(Folders::ProgramExtension.IsEmpty());
    EXPECT_EQ(Narrow(Folders::AppDataRoot), At("data/"));  // no second separator
}

TEST_F(FoldersTest, InitRunsOnceUntilOverriddenAgain) {
    Folders::OverrideHostPaths(At("a/qde").c_str(), At("data").c_str());
    Folders::Init();
    // The folder is a named variable because SetProgramFolder writes the missing separator back
    // into it.
    PathString moved = P(At("b"));
    ASSERT_TRUE(Folders::SetProgramFolder(moved, P(""), false));
    // This call must do nothing. If it took the override again, ProgramFolder would go back from
    // "b/" to "a/".
    Folders::Init();
    EXPECT_EQ(Narrow(Folders::ProgramFolder), At("b/"));
}

TEST_F(FoldersTest, ProgramFromTheHostIsThisTestProgram) {
    // Null asks the host for the program path, while the data folder stays inside the temporary
    // tree.
    Folders::OverrideHostPaths(nullptr, At("data").c_str());
    Folders::Init();
    // This is the file name of the test executable, so renaming that executable means changing the
    // name here too.
    EXPECT_EQ(Narrow(Folders::ProgramName), "common_tests");
    EXPECT_TRUE(File::Exists(
        Folders::MakePath(Folders::ProgramFolder, P(""), Folders::ProgramName, P(""))));
}

TEST_F(FoldersTest, InstalledProgramKeepsItsDataInTheUserDataFolder) {
    struct Case {
        const char* program;
        bool installed;
    };
    // An install prefix counts at the start of the path, as whole components and in exact letter
    // case. "/optical/qde" begins with "/opt" but not with "/opt/", "/srv/opt/qde" has it in the
    // wrong place, and "/Usr" differs in case.
    const Case cases[] = {
        {"/usr/bin/qde", true},         {"/usr/local/bin/qde", true},
        {"/opt/QORDorvaEmu/qde", true}, {"/usr/lib/qde/bin/qde", true},
        {"/home/x/usr/bin/qde", false}, {"/optical/qde", false},
        {"/srv/opt/qde", false},        {"/Usr/bin/qde", false},
    };
    const std::string data = At("share");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Folders::OverrideHostPaths(c.program, data.c_str());
        Folders::Init();
        const std::string programFolder = Narrow(Folders::ProgramFolder);
        if (c.installed) {
            EXPECT_EQ(Narrow(Folders::DataRoot), data + "/");
            EXPECT_EQ(Narrow(Folders::AppDataFolder(P("QORDorvaEmu"), false)),
                      data + "/QORDorvaEmu/");
            // An empty subfolder takes the program name.
            EXPECT_EQ(Narrow(Folders::AppDataFolder(P(""), false)), data + "/qde/");
        } else {
            EXPECT_EQ(Narrow(Folders::DataRoot), programFolder);
            // Create is true here and still makes nothing in the data folder, because a program
            // outside the install prefixes gets its own folder back whatever subfolder is asked
            // for.
            EXPECT_EQ(Narrow(Folders::AppDataFolder(P("QORDorvaEmu"), true)), programFolder);
            EXPECT_EQ(Narrow(Folders::AppDataFolder(P("other"), false)), programFolder);
        }
        // The root form ignores where the program lies.
        EXPECT_EQ(Narrow(Folders::AppDataRootFolder(P("QORDorvaEmu"), false)),
                  data + "/QORDorvaEmu/");
    }
    EXPECT_FALSE(fs::exists(data));  // nothing was created without create
}

TEST_F(FoldersTest, DataFolderIsCreatedWithMissingLevels) {
    const std::string data = At("home/.local/share");
    Folders::OverrideHostPaths("/usr/bin/qde", data.c_str());
    // No Init call comes before this one, so asking for the folder has to work out the overridden
    // paths by itself. Four levels are missing below the root: "home", ".local", "share" and the
    // program's own.
    const PathString folder = Folders::AppDataFolder(P("QORDorvaEmu"), true);
    EXPECT_EQ(Narrow(folder), data + "/QORDorvaEmu/");
    EXPECT_TRUE(Path::IsDirectory(folder));
    // The user's data levels made here are private, and so is the data folder itself, which
    // holds settings and snapshots.
    for (const std::string& level : {data, data + "/QORDorvaEmu"}) {
        // The word struct is needed because stat is also the name of the function called next.
        struct stat info {};
        ASSERT_EQ(stat(level.c_str(), &info), 0) << level;
        // The mask drops the file type bits and leaves the permissions: 0700 lets the owner in and
        // shuts out group and others. Just the two deepest levels are checked.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
    }
    // A second call finds it.
    EXPECT_EQ(Narrow(Folders::AppDataFolder(P("QORDorvaEmu"), true)), data + "/QORDorvaEmu/");
}

TEST_F(FoldersTest, DataFolderThatCannotBeMadeFallsBackToTheProgramFolder) {
    // A regular file in the middle of the path makes the host refuse the folder even for the
    // super-user, which taking away permissions would not do.
    MakeFile("blocker");
    Folders::OverrideHostPaths("/usr/bin/qde", At("blocker/share").c_str());
    EXPECT_EQ(Narrow(Folders::AppDataFolder(P("QORDorvaEmu"), true)), "/usr/bin/");
    EXPECT_EQ(Narrow(Folders::AppDataRootFolder(P("QORDorvaEmu"), true)), "/usr/bin/");
}

TEST_F(FoldersTest, MissingHostAnswers) {
    // No user data folder: an installed program falls back to its own folder.
    Folders::OverrideHostPaths("/usr/bin/qde", "");
    // An empty string differs from null in an override: empty means the host has no answer, null
    // means that the host is to be asked.
    Folders::Init();
    EXPECT_TRUE(Folders::AppDataRoot.IsEmpty());
    EXPECT_TRUE(Folders::DataRoot.IsEmpty());
    EXPECT_EQ(Narrow(Folders::AppDataFolder(P("QORDorvaEmu"), true)), "/usr/bin/");
    EXPECT_EQ(Narrow(Folders::AppDataRootFolder(P("QORDorvaEmu"), true)), "/usr/bin/");

    // No program path: every value but the separator stays empty.
    Folders::OverrideHostPaths("", At("data").c_str());
    Folders::Init();
    EXPECT_TRUE(Folders::ProgramFolder.IsEmpty());
    EXPECT_TRUE(Folders::ProgramName.IsEmpty());
    EXPECT_TRUE(Folders::AppDataRoot.IsEmpty());
    EXPECT_EQ(Narrow(Folders::Separator), "/");
    // With no program folder there is nothing to fall back to, so the answer is empty even though
    // a data folder was given and create is set.
    EXPECT_TRUE(Folders::AppDataFolder(P("QORDorvaEmu"), true).IsEmpty());
}

TEST_F(FoldersTest, UserDataFolderComesFromTheEnvironment) {
    // Restores an environment variable at the end of the test, also when a failed assertion leaves
    // it early. Without this, later tests in the process would run with a made-up HOME.
    struct Saved {
        explicit Saved(const char* name) : name(name) {
            if (const char* v = std::getenv(name)) {
                // The text is copied because a later setenv or unsetenv may invalidate the pointer
                // that getenv returned.
                value = v;
            }
        }
        ~Saved() {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
        const char* name;
        // Holds no value when the variable was unset, which is not the same as set to an empty
        // text; the destructor then removes the variable instead of setting it to "".
        std::optional<std::string> value;
    };
    const Saved xdg("XDG_DATA_HOME");
    const Saved home("HOME");
    struct Case {
        const char* xdg;  // null: unset
        const char* home;
        std::string expected;
    };
    // An absolute XDG_DATA_HOME wins; when it is unset, empty or relative, ".local/share" below
    // HOME is used. With neither variable set the answer is empty, not a guess from another
    // source.
    const Case cases[] = {
        {"/srv/xdg", "/home/u", "/srv/xdg/"},
        {nullptr, "/home/u", "/home/u/.local/share/"},
        {"", "/home/u", "/home/u/.local/share/"},
        {"relative/share", "/home/u", "/home/u/.local/share/"},  // a relative value is ignored
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        // The variables have to be set before this point. The null second argument sends Init to
        // the environment, and the override makes Init work again for each case.
        Folders::OverrideHostPaths("/usr/bin/qde", nullptr);
        Folders::Init();
        EXPECT_EQ(Narrow(Folders::AppDataRoot), c.expected);
    }
}

TEST_F(FoldersTest, SetProgramFolder) {
    Folders::OverrideHostPaths(At("bin/qde").c_str(), At("data").c_str());

    PathString empty;
    // An empty folder is refused even with create set, and the name "x" given with it is not taken
    // over. The name read next also shows that the values are filled in without a call of Init.
    EXPECT_FALSE(Folders::SetProgramFolder(empty, P("x"), true));
    EXPECT_EQ(Narrow(Folders::ProgramName), "qde");

    PathString made = P(At("made"));
    EXPECT_TRUE(Folders::SetProgramFolder(made, P("renamed"), true));
    EXPECT_EQ(Narrow(made), At("made/"));  // the caller's text gains the separator
    EXPECT_EQ(Narrow(Folders::ProgramFolder), At("made/"));
    EXPECT_EQ(Narrow(Folders::ProgramName), "renamed");
    EXPECT_TRUE(fs::is_directory(At("made")));

    // Two levels are missing and create makes just the last one, so the call fails. Folder and
    // name must change together or not at all: both still hold the values of the call before.
    PathString deep = P(At("missing/level"));
    EXPECT_FALSE(Folders::SetProgramFolder(deep, P("other"), true));
    EXPECT_EQ(Narrow(Folders::ProgramFolder), At("made/"));
    EXPECT_EQ(Narrow(Folders::ProgramName), "renamed");

    // Without create the folder is taken as given; an empty name keeps the old one.
    PathString given = P(At("elsewhere/"));
    EXPECT_TRUE(Folders::SetProgramFolder(given, P(""), false));
    EXPECT_EQ(Narrow(Folders::ProgramFolder), At("elsewhere/"));
    EXPECT_EQ(Narrow(Folders::ProgramName), "renamed");
    EXPECT_EQ(Narrow(Folders::DataRoot), At("bin/"));  // the data root stays
}

TEST(PathTest, MakePath) {
    struct Case {
        const char* base;
        const char* folder;
        const char* name;
        const char* extension;
        const char* expected;
    };
    // A folder that is not empty gets a separator after it, and an extension that is not empty
    // gets a dot before it. So "/data/", "states", "pc" and "sav" give "/data/states/pc.sav",
    // while an empty folder or extension adds no separator or dot.
    const Case cases[] = {
        {"/data/", "states", "pc", "sav", "/data/states/pc.sav"},
        {"/data/", "", "pc", "sav", "/data/pc.sav"},
        {"/data/", "states", "pc", "", "/data/states/pc"},
        {"/data/", "settings", "", "", "/data/settings/"},
        {"", "", "pc", "", "pc"},
        {"/data", "", "pc", "", "/datapc"},  // the base is used unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(Folders::MakePath(P(c.base), P(c.folder), P(c.name), P(c.extension))),
                  c.expected);
    }
}

TEST(PathTest, FileName) {
    // The name is what follows the last slash or backslash, whichever comes later: both "a\\b/c"
    // and "a/b\\c" give "c". A path that ends in a separator has an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\a\\b.txt", "b.txt"}, {"/a/b/", ""},   {"name", "name"},
        {"a\\b/c", "c"},           {"a/b\\c", "c"}, {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(Narrow(Path::FileName(P(path))), expected) << path;
    }
}

// Console lines name paths in the console's code page 437: every character of the path stays one
// character, none ends the text early (as U+0100, U+0300 or U+4E00 did, whose low byte is 0) or
// shows as an unrelated letter (as U+0434 did as "4").
TEST(PathTest, ConsoleText) {
    const struct {
        std::u16string path;
        std::string shown;
    } cases[] = {
        {u"/home/u/disk.img", "/home/u/disk.img"},
        {u"/home/u/%s%n%99999d.img", "/home/u/%s%n%99999d.img"},
        {u"/home/u/\u0414\u0438\u0441\u043A/a.img", "/home/u/\?\?\?\?/a.img"},
        {u"/home/u/\u0100b/a.img", "/home/u/?b/a.img"},
        {u"/home/u/e\u0300t\u00E9/a.img", "/home/u/e?t\x82/a.img"},
        {u"/home/u/\u4E00\u3000x.img", "/home/u/??x.img"},
        {u"\u00C7\u00A0\u03B1\u2591.img", "\x80\xFF\xE0\xB0.img"},
        {u"\U0001F600.img", "?.img"},
        // A host byte that was not UTF-8, and a lone surrogate.
        {u"a\xDCE9"
         u"b\xD800.img",
         "a?b?.img"},
    };
    for (const auto& c : cases) {
        PathString path;
        // The units are assigned directly because a lone surrogate such as D800h has no valid
        // UTF-8 form that P could be given.
        path.AssignW(c.path.c_str());
        EXPECT_EQ(Narrow(Path::ConsoleText(path)), c.shown) << c.shown;
    }
}

TEST(PathTest, Component) {
    struct Case {
        const char* path;
        int index;
        const char* expected;
    };
    // Each separator ends a component, so a leading one makes component 0 empty and "a/\\b" has an
    // empty component 1 between its two. An index out of range also gives an empty text; a caller
    // cannot tell it from an empty component.
    const Case cases[] = {
        {"C:\\a\\b", 0, "C:"},
        {"C:\\a\\b", 1, "a"},
        {"C:\\a\\b", 2, "b"},
        {"C:\\a\\b", 3, ""},
        {"C:\\a\\b", -1, ""},
        {"/usr/bin/", 0, ""},
        {"/usr/bin/", 1, "usr"},
        {"/usr/bin/", 2, "bin"},
        {"/usr/bin/", 3, ""},
        {"a/\\b", 1, ""},
        {"a/\\b", 2, "b"},
        {"C:\\x/y", 2, "y"},
        {"", 0, ""},
        {"plain", 0, "plain"},
        {"plain", 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(Path::Component(P(c.path), c.index)), c.expected)
            << c.path << " #" << c.index;
    }
}

TEST(PathTest, ToParent) {
    // ToParent looks for Folders::Separator, which is empty until Init has run. This test has no
    // fixture and may be the first to run, so it calls Init itself.
    Folders::Init();
    ASSERT_EQ(Narrow(Folders::Separator), "/");
    // The last component goes and the separator before it stays: "/a/b.txt" becomes "/a/", and
    // that becomes "/". A path ending in "./" or "../" has no name to remove, so "../" is added
    // instead. "a/" and "/" both end up empty and still count as changed.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b", "/a/"}, {"/a/", "/"},          {"a/", ""},          {"../", "../../"},
        {"./", "./../"}, {"x/../", "x/../../"}, {"/a/b.txt", "/a/"}, {"/", ""},
    };
    for (const auto& [path, expected] : cases) {
        PathString text = P(path);
        EXPECT_TRUE(Path::ToParent(text)) << path;
        EXPECT_EQ(Narrow(text), expected) << path;
    }
    // Only the program's separator counts.
    for (const char* unchanged : {"abc", "C:\\a\\b", ""}) {
        // Without a separator the call answers false and leaves the text alone, so a loop that
        // climbs upwards can stop on it.
        PathString text = P(unchanged);
        EXPECT_FALSE(Path::ToParent(text)) << unchanged;
        EXPECT_EQ(Narrow(text), unchanged);
    }
}

using FileSystemTest = TempTree;

TEST_F(FileSystemTest, IsDirectoryAndCreateDirectory) {
    MakeFile("file");
    EXPECT_TRUE(Path::IsDirectory(P(root_)));
    EXPECT_TRUE(Path::IsDirectory(P(root_ + "/")));
    EXPECT_FALSE(Path::IsDirectory(P(At("file"))));
    EXPECT_FALSE(Path::IsDirectory(P(At("none"))));
    EXPECT_FALSE(Path::IsDirectory(P("")));

    // One level is made at a time, with or without a separator at the end. A folder that exists
    // already is a success, a file of that name is a failure, and a missing parent is not created
    // on the way.
    EXPECT_TRUE(Path::CreateDirectory(P(At("new/"))));
    EXPECT_TRUE(fs::is_directory(At("new")));
    EXPECT_TRUE(Path::CreateDirectory(P(At("new"))));  // exists already
    EXPECT_FALSE(Path::CreateDirectory(P(At("file"))));
    EXPECT_FALSE(Path::CreateDirectory(P(At("missing/level"))));
    EXPECT_FALSE(fs::exists(At("missing")));
}

TEST_F(FileSystemTest, ExistsIsTrueForRegularFilesOnly) {
    MakeFile("file.img");
    MakeFolder("folder");
    EXPECT_TRUE(File::Exists(P(At("file.img"))));
    EXPECT_TRUE(File::Exists(NarrowString(At("file.img").c_str())));
    EXPECT_FALSE(File::Exists(P(At("folder"))));
    EXPECT_FALSE(File::Exists(NarrowString(At("folder").c_str())));
    EXPECT_FALSE(File::Exists(P(At("none"))));
    EXPECT_FALSE(File::Exists(P("")));
    EXPECT_FALSE(File::Exists(NarrowString("")));
    // This path exists and can be opened, but it is a character device and not a regular file.
    EXPECT_FALSE(File::Exists(P("/dev/null")));
}

TEST_F(FileSystemTest, NonAsciiNamesReachTheHost) {
    // "Диск" in 16-bit text; on the host its UTF-8 bytes.
    const std::string utf8 = "\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA.img";
    MakeFile(utf8);
    PathString wide = P(At(""));
    const char16_t name[] = u"\u0414\u0438\u0441\u043A.img";
    // The 16-bit name is added without passing through P, so the file made under the UTF-8 bytes
    // is found only if the path is converted to those same bytes.
    wide.AppendW(name);
    EXPECT_TRUE(File::Exists(wide));

    // The listing gives the name back as the same 16-bit text.
    DirListing listing;
    ASSERT_TRUE(listing.Read(P(At("")), P("*.img")));
    ASSERT_EQ(listing.files.Count(), 1);
    EXPECT_EQ(listing.files.Get(0)->CompareW(name), 0);
    EXPECT_TRUE(File::Delete(wide));
    EXPECT_FALSE(fs::exists(At(utf8)));
}

// A host name that is not valid UTF-8 (a Latin-1 name from an old archive or a FAT volume) comes
// back from the host in a form that names the same file again, also when it is looked up in
// another letter case.
TEST_F(FileSystemTest, NamesThatAreNotUtf8SurviveTheRoundTrip) {
    const std::string names[] = {"caf\xE9.img", "\xC3(.img", "a\xFF\xFE.img", "\xED\xB2\x80.img"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The loop variable is a reference into the array, so the subtraction gives its index and
        // the folders are "d0" to "d3". With one folder for each name, the listing holds exactly
        // the file under test.
        const std::string folder = At("d" + std::to_string(&name - names) + "/");
        fs::create_directory(folder);
        std::ofstream(folder + name) << "x";
        DirListing listing;
        ASSERT_TRUE(listing.Read(P(folder), P("")));
        ASSERT_EQ(listing.files.Count(), 1);
        PathString listed;
        listed.AssignAny(*listing.files.Get(0));
        PathString path = P(folder);
        path.AppendWide(listed);
        EXPECT_EQ(HostFileName(path), folder + name);
        EXPECT_TRUE(File::Exists(path));

        // Capitals turn ".img" into ".IMG", so the typed path does not exist as written and the
        // folder has to be searched. The result must still carry the original bytes of the name.
        listed.ToUpper();
        PathString typed = P(folder);
        typed.AppendWide(listed);
        PathString found;
        ASSERT_TRUE(Path::FindIgnoringCase(typed, found));
        EXPECT_EQ(HostFileName(found), folder + name);
    }

    // A program in such a folder keeps its data in the folder it lies in.
    MakeFolder("Programme \xC9mu");
    const std::string program = At("Programme \xC9mu/qde");
    Folders::OverrideHostPaths(program.c_str(), At("data").c_str());
    Folders::Init();
    // The byte C9h has to survive in the folder value; otherwise the folder could not be opened
    // again, which the next check tries.
    EXPECT_EQ(HostFileName(Folders::ProgramFolder), At("Programme \xC9mu/"));
    EXPECT_TRUE(Path::IsDirectory(Folders::ProgramFolder));
}

// A path that does not exist as written is looked for component after component in any letter
// case (the debugger console types capitals only).
TEST_F(FileSystemTest, FindIgnoringCaseResolvesEachComponent) {
    MakeFolder("Images/Old");
    MakeFile("Images/FreeDos.img");
    MakeFile("Images/Old/Dos.IMG");
    MakeFolder("twins/DATA");
    MakeFolder("twins/data");
    MakeFile("twins/data/x.img");
    std::string upperRoot = root_;
    for (char& c : upperRoot) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, and plain char may be signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    struct Case {
        std::string typed;
        std::string found;  // empty: not found
    };
    // Separators are kept as typed, doubled or at the end. "DATA" sorts before "data", so
    // "TWINS/Data" takes the former; but "twins/data/X.IMG" has to stay in "data", as "DATA" is
    // empty. A file in the middle of a path ends the search without a result.
    const Case cases[] = {
        {At("Images/FreeDos.img"), At("Images/FreeDos.img")},
        {At("IMAGES/FREEDOS.IMG"), At("Images/FreeDos.img")},
        {At("images/old/dos.img"), At("Images/Old/Dos.IMG")},
        {upperRoot + "/IMAGES/OLD/", At("Images/Old/")},
        {At("IMAGES//FREEDOS.IMG"), At("Images//FreeDos.img")},
        // Several names match: the first in name order; a name that exists as written wins.
        {At("TWINS/Data"), At("twins/DATA")},
        {At("twins/data/X.IMG"), At("twins/data/x.img")},
        {At("IMAGES/NEW/FREEDOS.IMG"), ""},
        {At("IMAGES/FREEDOS.IMG/X"), ""},
        {At("IMAGES/FREEDOS"), ""},
    };
    for (const Case& c : cases) {
        // The starting text shows that a failed search leaves the output untouched.
        PathString found = P("unchanged");
        EXPECT_EQ(Path::FindIgnoringCase(P(c.typed), found), !c.found.empty()) << c.typed;
        EXPECT_EQ(Narrow(found), c.found.empty() ? "unchanged" : c.found) << c.typed;
    }

    // A relative path starts in the working folder.
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process and must be restored before TearDown removes
    // the root. The checks in between use EXPECT, which carries on after a failure, so the
    // restoring line is reached.
    fs::current_path(root_);
    PathString found;
    EXPECT_TRUE(Path::FindIgnoringCase(P("IMAGES/OLD/DOS.IMG"), found));
    EXPECT_EQ(Narrow(found), "Images/Old/Dos.IMG");
    fs::current_path(before);
}

TEST_F(FileSystemTest, Delete) {
    MakeFile("file");
    EXPECT_TRUE(File::Delete(P(At("file"))));
    EXPECT_FALSE(fs::exists(At("file")));
    EXPECT_TRUE(File::Delete(P(At("file"))));  // a missing file counts as deleted
    EXPECT_TRUE(File::Delete(P("")));
}

TEST_F(FileSystemTest, DeleteRefusedByTheHostFailsWhileTheFileStillOpens) {
    // The super-user is not held back by permission bits, so the refusal this test needs would not
    // happen.
    if (geteuid() == 0) {
        GTEST_SKIP() << "the super-user may delete from a read-only folder";
    }
    MakeFolder("locked");
    MakeFile("locked/file");
    // Deleting a file needs write permission on its folder, not on the file, so the folder is what
    // gets locked. The permission is given back at the end so that TearDown can remove the tree.
    ASSERT_EQ(chmod(At("locked").c_str(), 0555), 0);
    EXPECT_FALSE(File::Delete(P(At("locked/file"))));
    EXPECT_TRUE(fs::exists(At("locked/file")));
    chmod(At("locked").c_str(), 0755);
}

TEST_F(FileSystemTest, ReplaceTakesTheNewFileOrLeavesTheOldOne) {
    std::ofstream(At("settings.ini")) << "old";
    std::ofstream(At("settings.ini.tmp")) << "new";
    EXPECT_TRUE(File::Replace(P(At("settings.ini.tmp")), P(At("settings.ini"))));
    EXPECT_FALSE(fs::exists(At("settings.ini.tmp")));
    std::string content;
    std::ifstream(At("settings.ini")) >> content;
    EXPECT_EQ(content, "new");
    // A rename that fails leaves the old file.
    EXPECT_FALSE(File::Replace(P(At("missing.tmp")), P(At("settings.ini"))));
    // If the file could not be opened, the read would leave the text as it was. Clearing it keeps
    // the "new" of the first read from passing the second check.
    content.clear();
    std::ifstream(At("settings.ini")) >> content;
    EXPECT_EQ(content, "new");
}

// A copy of a file is made under the first free one of "<name>.bad", "<name>.bad2" ...
// "<name>.bad9", byte for byte; an entry of any kind that has a name (a file, a folder, a link to
// a missing file) is neither written nor replaced, and nothing is left behind when no copy is
// made.
TEST_F(FileSystemTest, CopyToFreeNameKeepsTheBytesUnderTheFirstFreeName) {
    std::vector<char> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The pattern repeats every 256 bytes but moves on by one every 512: byte 0 is 0 and byte
        // 512 is 3584 + 1, which is 1 in the low eight bits. Copied blocks that are lost or
        // swapped therefore show up more readily than with a constant fill.
        bytes[i] = static_cast<char>(i * 7 + (i >> 9));
    }
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const auto write = [](const std::string& path, const std::vector<char>& content) {
        std::ofstream(path, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    };
    const std::vector<char> other = {'o', 't', 'h', 'e', 'r'};
    // The dangling link is the awkward kind: an existence check that follows links reports its
    // name as free, although the name is taken.
    enum Taken { kFile, kFolder, kDanglingLink };
    struct Case {
        const char* what;
        std::vector<char> content;
        std::vector<std::pair<std::string, Taken>> taken;
        std::string copy;  // empty: no copy
    };
    // All nine names in the order they are tried. The first has no number, so the second is
    // ".bad2"; the case with the last name free takes this list without its final entry.
    const std::vector<std::pair<std::string, Taken>> allTaken = {
        {".bad", kFile},  {".bad2", kFile},         {".bad3", kFolder},
        {".bad4", kFile}, {".bad5", kFile},         {".bad6", kFile},
        {".bad7", kFile}, {".bad8", kDanglingLink}, {".bad9", kFile}};
    const Case cases[] = {
        {"free", bytes, {}, ".bad"},
        {"empty file", {}, {}, ".bad"},
        {"first name taken", bytes, {{".bad", kFile}}, ".bad2"},
        {"a folder and a link to a missing file",
         bytes,
         {{".bad", kFolder}, {".bad2", kDanglingLink}, {".bad4", kFile}},
         ".bad3"},
        {"the last name free", bytes, {allTaken.begin(), allTaken.end() - 1}, ".bad9"},
        {"every name taken", bytes, allTaken, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = At(std::to_string(&c - cases)) + "/";
        fs::create_directory(folder);
        const std::string file = folder + "emu.ini";
        write(file, c.content);
        for (const auto& [suffix, kind] : c.taken) {
            if (kind == kFile) {
                write(file + suffix, other);
            } else if (kind == kFolder) {
                fs::create_directory(file + suffix);
            } else {
                fs::create_symlink(folder + "missing", file + suffix);
            }
        }
        PathString copy = P("unchanged");
        NarrowString why;
        EXPECT_EQ(File::CopyToFreeName(P(file), ".bad", copy, why), !c.copy.empty());
        EXPECT_EQ(read(file), c.content);
        if (!c.copy.empty()) {
            EXPECT_EQ(Narrow(copy), file + c.copy);
            EXPECT_EQ(read(file + c.copy), c.content);
        } else {
            EXPECT_EQ(Narrow(copy), "unchanged");
            // The reason gives the names without their folder, and the output path is left alone.
            EXPECT_STREQ(why.CStr(), "the names \"emu.ini.bad\" to \"emu.ini.bad9\" are taken");
        }
        for (const auto& [suffix, kind] : c.taken) {
            if (kind == kFile) {
                EXPECT_EQ(read(file + suffix), other) << suffix;
            } else if (kind == kFolder) {
                EXPECT_TRUE(fs::is_directory(file + suffix)) << suffix;
                EXPECT_TRUE(fs::is_empty(file + suffix)) << suffix;
            } else {
                EXPECT_TRUE(fs::is_symlink(file + suffix)) << suffix;
                // Opening a dangling link for writing would create the file it points to, so this
                // file's absence shows that the copy did not go through the link.
                EXPECT_FALSE(fs::exists(folder + "missing")) << suffix;
            }
        }
    }
}

// A copy that cannot be made says why and leaves no file behind: a file that does not open as
// one, and a copy that the host refuses to write whole (a full disk here).
TEST_F(FileSystemTest, CopyToFreeNameThatFailsSaysWhyAndLeavesNothing) {
    MakeFolder("folder.ini");
    std::ofstream(At("large.ini"), std::ios::binary) << std::string(100000, 'x');
    struct Case {
        const char* name;
        const char* why;
        bool limited;
    };
    // The text is copied because a later strerror call may overwrite its buffer, and it must live
    // as long as the cases, which keep just a pointer to it.
    const std::string tooLarge = std::strerror(EFBIG);
    const Case cases[] = {
        {"missing.ini", "no such file", false},
        {"folder.ini", "a folder, not a file", false},
        {"large.ini", tooLarge.c_str(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathString copy = P("unchanged");
        NarrowString why;
        bool copied = true;
        {
            // The limit applies to every file the process writes, test output included, so it is
            // lifted at the end of this block before anything is checked. The optional lets the
            // two cases without a limit run the same code.
            std::optional<test_support::FileSizeLimit> limit;
            if (c.limited) {
                // 4096 bytes fit and the rest of the 100000 do not, so the copy fails after its
                // file has been started. That leaves a partial file which has to be removed again.
                limit.emplace(4096);
                ASSERT_TRUE(limit->Active());
            }
            copied = File::CopyToFreeName(P(At(c.name)), ".bad", copy, why);
        }
        EXPECT_FALSE(copied);
        EXPECT_STREQ(why.CStr(), c.why);
        EXPECT_EQ(Narrow(copy), "unchanged");
        // The status of the entry itself is asked for, without following links, so a leftover of
        // any kind would be noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(At(std::string(c.name) + ".bad"))));
    }
    EXPECT_EQ(fs::file_size(At("large.ini")), 100000u);
}

using DirListingTest = TempTree;

// The names are sorted because the host may list a folder in any order. The comparison goes by
// bytes: a dot comes first, then capitals, then small letters, which is how the expected lists are
// written.
std::vector<std::string> Names(const StringList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) {
        names.push_back(Narrow(*list.Get(i)));
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Entry {
    std::string name;
    bool isFolder;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const DirListing& listing) {
    std::vector<Entry> entries;
    NarrowString name;
    bool isFolder = false;
    // GetEntry answering false ends the walk, so no count is needed and the result shows exactly
    // what a caller stepping through the listing would see.
    for (uint32_t i = 0; listing.GetEntry(i, name, &isFolder); ++i) {
        entries.push_back({name.CStr(), isFolder});
    }
    return entries;
}

TEST_F(DirListingTest, ListsFoldersFilesAndTheParent) {
    MakeFolder("sub");
    MakeFolder("Other");
    MakeFile("DISK.img");
    MakeFile("DISK.ima");
    MakeFile(".hidden");
    // A link to a folder is listed among the folders, which makes three of them here.
    fs::create_directory_symlink(At("sub"), At("link"));

    DirListing listing;
    ASSERT_TRUE(listing.Read(P(At("")), P("")));
    EXPECT_EQ(Narrow(listing.folder), At(""));
    EXPECT_TRUE(listing.hasParent);
    EXPECT_EQ(Names(listing.folders), (std::vector<std::string>{"Other", "link", "sub"}));
    EXPECT_EQ(Names(listing.files), (std::vector<std::string>{".hidden", "DISK.ima", "DISK.img"}));
    EXPECT_EQ(listing.folderCount, 3u);
    EXPECT_EQ(listing.fileCount, 3u);

    // Entries: "..", then the folders, then the files, each in its order array.
    const std::vector<Entry> entries = Entries(listing);
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0], (Entry{"..", true}));
    for (size_t i = 1; i <= 3; ++i) {
        EXPECT_TRUE(entries[i].isFolder);
        // Entry 0 is the parent, so the folder at index i of the entries is number i - 1 in the
        // folder list.
        EXPECT_EQ(entries[i].name, Narrow(*listing.folders.Get(static_cast<int>(i - 1))));
    }
    for (size_t i = 4; i < 7; ++i) {
        EXPECT_FALSE(entries[i].isFolder);
    }
    NarrowString name("unchanged");
    bool isFolder = true;
    EXPECT_FALSE(listing.GetEntry(7, name, &isFolder));
}

TEST_F(DirListingTest, EmptyFolderHasOnlyItsParent) {
    DirListing listing;
    // The star matches "..", which is enough for Read to succeed in a folder with nothing else in
    // it.
    ASSERT_TRUE(listing.Read(P(At("")), P("*")));
    EXPECT_EQ(Entries(listing), (std::vector<Entry>{{"..", true}}));
    EXPECT_EQ(listing.folders.Count(), 0);
    EXPECT_EQ(listing.files.Count(), 0);
}

TEST_F(DirListingTest, PatternSelectsNamesIgnoringCase) {
    MakeFile("DISK.img");
    MakeFile("boot.IMG");
    MakeFile("DISK.ima");
    MakeFolder("images.img");
    DirListing listing;
    ASSERT_TRUE(listing.Read(P(At("")), P("*.img")));
    // The parent has to match the pattern like any other name, and ".." does not end in ".img".
    // Folders are matched too, which is why "images.img" is listed.
    EXPECT_FALSE(listing.hasParent);
    EXPECT_EQ(Names(listing.files), (std::vector<std::string>{"DISK.img", "boot.IMG"}));
    EXPECT_EQ(Names(listing.folders), (std::vector<std::string>{"images.img"}));

    // The same listing held results a moment ago; a read that finds nothing must clear them and
    // not leave the old folder and counts in place.
    EXPECT_FALSE(listing.Read(P(At("")), P("*.vhd")));  // nothing found at all
    EXPECT_TRUE(listing.folder.IsEmpty());
    EXPECT_EQ(listing.fileCount, 0u);
}

TEST_F(DirListingTest, OnlyStarAndQuestionMarkAreWildcards) {
    for (const char* file : {"a.img", "b.img", "[ab].img", "x\\y.img", "xy.img", "c1.img"}) {
        MakeFile(file);
    }
    struct Case {
        const char* pattern;
        std::vector<std::string> found;
    };
    // With shell rules "[ab].img" would match "a.img" and "b.img", and "x\\y.img" would match
    // "xy.img". Here brackets and backslashes stand for themselves. A question mark takes exactly
    // one character, so "?.img" leaves out "xy.img".
    const Case cases[] = {
        {"[ab].img", {"[ab].img"}},    {"[*", {"[ab].img"}},   {"x\\y.img", {"x\\y.img"}},
        {"?.img", {"a.img", "b.img"}}, {"c?.IMG", {"c1.img"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        DirListing listing;
        ASSERT_TRUE(listing.Read(P(At("")), P(c.pattern)));
        EXPECT_EQ(Names(listing.files), c.found);
    }
}

TEST_F(DirListingTest, ReadOfSomethingElseThanAFolderLeavesItEmpty) {
    MakeFile("file");
    MakeFolder("sub");
    DirListing listing;
    ASSERT_TRUE(listing.Read(P(At("")), P("")));
    for (const std::string& path : {At("file"), At("none/")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(listing.Read(P(path), P("")));
        EXPECT_FALSE(listing.hasParent);
        EXPECT_EQ(listing.folders.Count() + listing.files.Count(), 0);
        EXPECT_TRUE(Entries(listing).empty());
        // Fills the listing again, so that the next path also starts from old contents that have
        // to be cleared.
        ASSERT_TRUE(listing.Read(P(At("")), P("")));
    }
}

TEST_F(DirListingTest, FilterBySuffix) {
    for (const char* file : {"DISK.img", "DISK.ima", "a.IMG", "img", "notes.txt"}) {
        MakeFile(file);
    }
    MakeFolder("folder.txt");
    auto list = [](std::initializer_list<const char*> texts) {
        StringList out;
        for (const char* t : texts) {
            out.Add(NarrowString(t));
        }
        return out;
    };
    // Reads the files through GetEntry, the view that filtering narrows, and sorts them for
    // comparison.
    auto keptFiles = [](const DirListing& listing) {
        std::vector<std::string> names;
        for (const Entry& e : Entries(listing)) {
            if (!e.isFolder) {
                names.push_back(e.name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Case {
        std::initializer_list<const char*> suffixes;
        bool ignoreCase;
        bool result;
        std::vector<std::string> kept;
    };
    const std::vector<std::string> all = {"DISK.ima", "DISK.img", "a.IMG", "img", "notes.txt"};
    // The file "img" has no dot and so fails ".IMG" even when case is ignored. An empty suffix
    // fits every name and answers true. An empty list of suffixes answers false but removes
    // nothing, whereas a suffix that fits no name answers false and removes every file.
    const Case cases[] = {
        {{".IMG"}, true, true, {"DISK.img", "a.IMG"}},
        {{".IMG"}, false, true, {"a.IMG"}},
        {{".img", ".txt"}, false, true, {"DISK.img", "notes.txt"}},
        {{"xyz"}, false, false, {}},
        {{""}, false, true, all},
        {{}, false, false, all},
    };
    DirListing listing;
    for (const Case& c : cases) {
        // A fresh read for each case is needed because a filter works on what the one before it
        // left.
        ASSERT_TRUE(listing.Read(P(At("")), P("")));
        const StringList suffixes = list(c.suffixes);
        EXPECT_EQ(listing.FilterBySuffix(suffixes, c.ignoreCase, true), c.result);
        EXPECT_EQ(keptFiles(listing), c.kept);
        EXPECT_EQ(listing.folderCount, 1u);  // folders are never filtered
    }

    ASSERT_TRUE(listing.Read(P(At("")), P("")));
    const StringList img = list({".img"});
    // With the last argument false the files are not filtered: the answer is false and all five
    // remain, although two of them end in ".img" or ".IMG".
    EXPECT_FALSE(listing.FilterBySuffix(img, false, false));
    EXPECT_EQ(listing.fileCount, 5u);
    // Filters narrow each other; ResetOrder brings every file back.
    EXPECT_TRUE(listing.FilterBySuffix(list({".IMG"}), true, true));
    // A suffix may be as long as the whole name. After ".IMG" has left "DISK.img" and "a.IMG",
    // this one keeps just the second.
    EXPECT_TRUE(listing.FilterBySuffix(list({"a.img"}), true, true));
    EXPECT_EQ(keptFiles(listing), (std::vector<std::string>{"a.IMG"}));
    listing.ResetOrder(false, true);
    EXPECT_EQ(keptFiles(listing), all);
    // Nothing left to filter.
    EXPECT_FALSE(listing.FilterBySuffix(list({"zzz"}), false, true));
    // The empty suffix fits any name, but the filter before it has removed every file, so nothing
    // is kept and the answer is false.
    EXPECT_FALSE(listing.FilterBySuffix(list({""}), false, true));
}

}  // namespace
}  // namespace common
