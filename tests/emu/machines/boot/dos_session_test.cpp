// SPDX-License-Identifier: GPL-2.0-or-later
// DOS sessions on "Qor PC/XT" (and, for the disks and the keys of small programs, on an IBM 5160
// with the open XT BIOS): FreeDOS booted from its diskette runs typed commands with a second
// diskette and a hard disk beside it, and test programs that read keys; what the guest wrote is
// checked on the screen and the images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "support/shared_material.h"
#include "tests/emu/machines/boot/fat_image.h"
#include "tests/emu/machines/boot/writable_copy.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu::dos {
namespace {

using test_support::kFreeDos360;
using test_support::kOpenBios;

constexpr uint32_t kBootLimitMs = 30000;
// The time the guest gets after each press and each release of a key.
constexpr uint32_t kKeyStepMs = 20;

// The host key that types a character, and whether Shift is held for it (the characters the
// tests type; others are no key).
struct Key {
    uint8_t code;
    bool shift;
};

Key KeyOf(char c) {
    if (c >= 'a' && c <= 'z') {
        return {static_cast<uint8_t>(c - 'a' + 'A'), false};
    }
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '\r') {
        return {static_cast<uint8_t>(c), false};
    }
    switch (c) {
        case ':':
            return {0xEA, true};
        case '\\':
            return {0xEE, false};
        case '.':
            return {0xEC, false};
        case '*':
            return {'8', true};
        case '-':
            return {0xE6, false};
        default:
            return {0xFF, false};
    }
}

template <typename Board>
void TypeText(Board& board, const std::string& text) {
    for (char c : text) {
        const Key k = KeyOf(c);
        if (k.shift) {
            board.Chord({0xE0, k.code}, kKeyStepMs);
        } else {
            board.Chord({k.code}, kKeyStepMs);
        }
    }
}

std::vector<uint8_t> HardDisk10M() {
    // 306 cylinders, 4 heads, 17 sectors: one DOS partition from cylinder 0, head 1.
    std::vector<uint8_t> disk(0xA29000);
    const uint32_t start = 17;
    const uint32_t count = 306 * 4 * 17 - start;
    // Partition entry: active, starts at C0/H1/S1, type 04h (FAT16 below 32 MB), ends at
    // C305/H3/S17, first sector and count.
    const uint8_t entry[16] = {0x80,
                               1,
                               1,
                               0,
                               0x04,
                               3,
                               static_cast<uint8_t>(17 | (305 >> 8) << 6),
                               305 & 0xFF,
                               start,
                               0,
                               0,
                               0,
                               static_cast<uint8_t>(count),
                               static_cast<uint8_t>(count >> 8),
                               0,
                               0};
    std::copy(std::begin(entry), std::end(entry), disk.begin() + 446);
    disk[510] = 0x55;
    disk[511] = 0xAA;
    test::FatLayout l{count, 4, 512, 21, 0xF8, 17, 4, start, true};
    test::FatVolume(disk, start * 512).Format(l, "HARDDISK");
    return disk;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Boots the FreeDOS diskette in A: (a copy the test may write), with more images in other slots.
template <typename Board>
bool Boot(Board& board, const std::filesystem::path& a) {
    return board.MountFloppy(a.string()) && board.PowerOn() && board.RunUntilPrompt(kBootLimitMs);
}

using MediaClass = DriveManagerInterface::MediaClass;

// Alt held with keypad digits types the character of that decimal code when Alt comes up (taken
// modulo 256); keys other than the keypad digits start the number afresh. The keypad keys once
// typed their cursor codes under Alt, which the command line ignored: the character was lost.
TEST(DosKeyboardTest, AltWithKeypadDigitsTypesTheCharacterOfThatCode) {
    QDE_SHARED_PATH(image, kFreeDos360);
    struct Case {
        std::vector<uint8_t> keys;
        char expected;
    };
    // Keypad keys (Num Lock off): 60h Ins = 0, 61h End = 1, ..., 69h PgUp = 9.
    const Case cases[] = {
        {{0x66, 0x65}, 'A'},
        {{0x61, 0x67, 0x69}, '\xB3'},
        {{0x63, 0x62, 0x61}, 'A'},  // 321 wraps to 65
        {{0x60, 0x69, 0x60}, 'Z'},
        {{0x69, 'Q', 0x69, 0x68}, 'b'},  // the letter starts the number again: 98
    };
    test::QorBoard board;
    ASSERT_TRUE(Boot(board, image)) << board.ScreenText();
    for (const Case& c : cases) {
        TypeText(board, "CLS\r");
        TypeText(board, "ECHO X");
        board.machine.ForwardKey(0xE4, true);
        board.RunMilliseconds(kKeyStepMs);
        for (uint8_t key : c.keys) {
            board.Chord({key}, kKeyStepMs);
        }
        board.machine.ForwardKey(0xE4, false);
        board.RunMilliseconds(kKeyStepMs);
        TypeText(board, "X\r");
        const std::string expected = std::string("\nx") + c.expected + "x\n\nA:\\>";
        EXPECT_TRUE(board.RunUntilScreenShows(expected, 2000))
            << int{static_cast<uint8_t>(c.expected)} << "\n"
            << board.ScreenText();
    }
}

// Ins and Caps Lock held into the keyboard's repeats act once, as a tap does: the command line
// goes from inserting to overwriting once (Ins once typed its word at every repeat, and an even
// number of them left the line inserting), and Caps Lock is on for a letter typed while it is
// still down. The command line starts each line inserting; Caps Lock stays on, so it comes last.
TEST(DosKeyboardTest, HeldInsAndCapsLockActOnceAsATapDoes) {
    QDE_SHARED_PATH(image, kFreeDos360);
    struct Case {
        const char* name;
        uint8_t key;      // 60h keypad 0 (Ins, Num Lock off), 14h Caps Lock
        uint32_t heldMs;  // repeats start 550 ms after the press and follow every 50 ms
        const char* expected;
    };
    const Case cases[] = {
        {"Ins tapped", 0x60, kKeyStepMs, ">echo xbc\nxbc\n"},
        {"Ins held for three repeats", 0x60, 670, ">echo xbc\nxbc\n"},
        {"Ins held for four repeats", 0x60, 720, ">echo xbc\nxbc\n"},
        {"Caps Lock held for three repeats", 0x14, 670, ">echo Xabc\nXabc\n"},
    };
    test::QorBoard board;
    ASSERT_TRUE(Boot(board, image)) << board.ScreenText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeText(board, "CLS\r");
        TypeText(board, "ECHO abc");
        for (int i = 0; i < 3; ++i) {
            board.Chord({0x64}, kKeyStepMs);  // keypad 4: Left
        }
        board.machine.ForwardKey(c.key, true);
        board.RunMilliseconds(c.heldMs);
        TypeText(board, "X");
        board.machine.ForwardKey(c.key, false);
        board.RunMilliseconds(kKeyStepMs);
        TypeText(board, "\r");
        EXPECT_TRUE(board.RunUntilScreenShows(c.expected, 2000)) << board.ScreenText();
    }
}

// Files copied to a blank second diskette and to a partitioned hard disk arrive whole: the
// directory, the FAT chains and the bytes on the images match the originals. The model runs
// the emulated BIOS, or the open XT BIOS given as romName; a subModel below 0 keeps the
// model's own.
template <typename Model>
void CopyToTheSecondDisketteAndTheHardDisk(int32_t subModel, const char* romName) {
    QDE_SHARED_PATH(image, kFreeDos360);
    test_support::TempFolder folder;
    std::optional<test::RomFolders> roms;
    if (romName != nullptr) {
        QDE_SHARED_PATH(bios, kOpenBios);
        roms.emplace();
        roms->Write(romName, test_support::ReadFileBytes(bios));
    }
    const auto a = test::WritableCopy(image, folder / "a.img");
    std::vector<uint8_t> blank(368640);
    test::FatVolume(blank).Format(test::Floppy360());
    const auto b = folder / "b.img";
    test_support::WriteFileBytes(b, blank);
    const auto c = folder / "c.img";
    test_support::WriteFileBytes(c, HardDisk10M());
    {
        test::XtBoard<Model> board;
        if (subModel >= 0) {
            board.machine.subModel = subModel;
        }
        ASSERT_TRUE(board.Mount(MediaClass::kFloppy, 1, b.string()));
        ASSERT_TRUE(board.Mount(MediaClass::kHardDisk, 0, c.string()));
        ASSERT_TRUE(Boot(board, a)) << board.ScreenText();
        TypeText(board, "COPY A:*.* B:\r");
        ASSERT_TRUE(board.RunUntilScreenShows("b:README.TXT\n\nA:\\>", 8000)) << board.ScreenText();
        TypeText(board, "CLS\r");
        TypeText(board, "COPY A:*.* C:\r");
        ASSERT_TRUE(board.RunUntilScreenShows("c:README.TXT\n\nA:\\>", 8000)) << board.ScreenText();
        TypeText(board, "CLS\r");
        TypeText(board, "DIR B:\r");
        ASSERT_TRUE(board.RunUntilScreenShows("246,784 bytes free", 5000)) << board.ScreenText();
    }
    std::vector<uint8_t> source = test_support::ReadFileBytes(image);
    test::FatVolume original(source);
    ASSERT_TRUE(original.Read());
    for (const auto& [path, base] : {std::pair{b, uint64_t{0}}, std::pair{c, uint64_t{17 * 512}}}) {
        std::vector<uint8_t> bytes = test_support::ReadFileBytes(path);
        test::FatVolume volume(bytes, base);
        ASSERT_TRUE(volume.Read());
        EXPECT_EQ(volume.Check(), "") << path;
        for (const auto& entry : original.List()) {
            if ((entry.attributes & 0x16) != 0) {
                continue;  // COPY *.* leaves hidden and system files and directories
            }
            const auto copied = volume.ReadFile(entry.name);
            ASSERT_TRUE(copied.has_value()) << entry.name << " on " << path;
            EXPECT_TRUE(*copied == *original.ReadFile(entry.name)) << entry.name << " on " << path;
        }
    }
}

TEST(DosDiskTest, CopiesArriveWholeUnderTheEmulatedBios) {
    CopyToTheSecondDisketteAndTheHardDisk<QorXtMachine>(-1, nullptr);
}

TEST(DosDiskTest, CopiesArriveWholeUnderTheOpenXtBios) {
    CopyToTheSecondDisketteAndTheHardDisk<Pc5160Machine>(0x18, "5150 or 5160 _ 27128 _ 16KB.bin");
}

// A file that COPY reports copied is on the diskette image while the session goes on: another
// program that reads the image then, or a host that ends the emulator without its shutdown, finds
// the directory entry and the FAT chain there. The drive once held the last sector DOS wrote
// (the directory's or the FAT's) in memory until the guest moved that drive elsewhere.
TEST(DosDiskTest, CopiedFileIsOnTheImageBeforeTheMachineStops) {
    QDE_SHARED_PATH(image, kFreeDos360);
    test_support::TempFolder folder;
    std::vector<uint8_t> blank(368640);
    test::FatVolume(blank).Format(test::Floppy360());
    const auto b = folder / "b.img";
    test_support::WriteFileBytes(b, blank);
    test::QorBoard board;
    ASSERT_TRUE(board.Mount(MediaClass::kFloppy, 1, b.string()));
    ASSERT_TRUE(Boot(board, image)) << board.ScreenText();
    TypeText(board, "COPY A:README.TXT B:\r");
    ASSERT_TRUE(board.RunUntilScreenShows("b:readme.txt\n\nA:\\>", 8000)) << board.ScreenText();
    std::vector<uint8_t> source = test_support::ReadFileBytes(image);
    test::FatVolume original(source);
    ASSERT_TRUE(original.Read());
    std::vector<uint8_t> bytes = test_support::ReadFileBytes(b);
    test::FatVolume volume(bytes);
    ASSERT_TRUE(volume.Read());
    EXPECT_EQ(volume.Check(), "");
    const auto copied = volume.ReadFile("README.TXT");
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(*copied == *original.ReadFile("README.TXT"));
}

// PAUSE in a batch file waits for a key; the host's Pause key holds a long TYPE until the next
// key; Ctrl-C and Ctrl-Break (Ctrl with Scroll Lock, or with the host's Pause key) stop it and the
// prompt comes back.
TEST(DosConsoleTest, PauseWaitsForAKeyAndBreakStopsAListing) {
    QDE_SHARED_PATH(image, kFreeDos360);
    test_support::TempFolder folder;
    std::vector<uint8_t> disk = test_support::ReadFileBytes(image);
    {
        test::FatVolume volume(disk);
        ASSERT_TRUE(volume.Read());
        ASSERT_TRUE(
            volume.WriteFile("T.BAT", Bytes("@ECHO OFF\r\nECHO ONE\r\nPAUSE\r\nECHO TWO\r\n")));
        std::string text;
        for (int i = 0; i < 3000; ++i) {
            text += "LINE " + std::to_string(i) + " OF THE LONG FILE\r\n";
        }
        ASSERT_TRUE(volume.WriteFile("LONG.TXT", Bytes(text)));
    }
    const auto a = folder / "a.img";
    test_support::WriteFileBytes(a, disk);
    test::QorBoard board;
    ASSERT_TRUE(Boot(board, a)) << board.ScreenText();
    TypeText(board, "T\r");
    ASSERT_TRUE(board.RunUntilScreenShows("Press any key to continue", 3000)) << board.ScreenText();
    board.RunMilliseconds(2000);
    EXPECT_EQ(board.ScreenText().find("TWO"), std::string::npos) << board.ScreenText();
    TypeText(board, " ");
    EXPECT_TRUE(board.RunUntilScreenShows("\nTWO\n", 2000)) << board.ScreenText();
    TypeText(board, "CLS\r");
    TypeText(board, "TYPE LONG.TXT\r");
    board.RunMilliseconds(300);
    board.Chord({0x13}, kKeyStepMs);
    const std::string held = board.ScreenText();
    board.RunMilliseconds(1000);
    EXPECT_EQ(board.ScreenText(), held);
    TypeText(board, " ");
    board.RunMilliseconds(300);
    EXPECT_NE(board.ScreenText(), held);
    board.Chord({0xE2, 'C'}, kKeyStepMs);
    ASSERT_TRUE(board.RunUntilScreenShows("\nA:\\>", 4000)) << board.ScreenText();
    for (uint8_t key : {uint8_t{'C'}, uint8_t{0x91}, uint8_t{0x13}}) {
        TypeText(board, "CLS\r");
        TypeText(board, "TYPE LONG.TXT\r");
        board.RunMilliseconds(500);
        board.Chord({0xE2, key}, kKeyStepMs);
        ASSERT_TRUE(board.RunUntilScreenShows("^C", 2000)) << board.ScreenText();
        EXPECT_TRUE(board.RunUntilScreenShows("\nA:\\>", 2000)) << board.ScreenText();
        EXPECT_EQ(board.ScreenText().find("LINE 2999 "), std::string::npos) << board.ScreenText();
    }
}

// The date set in DOS moves on to the next day when the clock passes midnight, once.
TEST(DosClockTest, TheDateMovesOnOnceAtMidnight) {
    QDE_SHARED_PATH(image, kFreeDos360);
    test::QorBoard board;
    ASSERT_TRUE(Boot(board, image)) << board.ScreenText();
    TypeText(board, "DATE 12-31-2026\r");
    TypeText(board, "TIME 23:59:57\r");
    board.RunMilliseconds(5000);
    for (int i = 0; i < 2; ++i) {
        TypeText(board, "CLS\r");
        TypeText(board, "DATE\r");
        EXPECT_TRUE(board.RunUntilScreenShows("Current date is Fri 01-01-2027", 2000))
            << board.ScreenText();
        TypeText(board, "\r");
    }
}

// Host keys of the keyboard device the program tests press. Ctrl with the host's Pause key is
// Break under the emulated BIOS and the open XT BIOS alike.
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kPause = 0x13;
constexpr uint8_t kUp = 0x26;
constexpr uint8_t kDown = 0x28;
constexpr uint8_t kF1 = 0x70;
constexpr uint8_t kF9 = 0x78;
constexpr uint8_t kF10 = 0x79;
constexpr uint8_t kCtrl = 0xE2;
constexpr uint8_t kAlt = 0xE4;
constexpr uint8_t kShift = 0xE0;

using Chords = std::vector<std::vector<uint8_t>>;

template <typename Board>
void Press(Board& board, const Chords& chords) {
    for (const auto& chord : chords) {
        for (uint8_t key : chord) {
            board.machine.ForwardKey(key, true);
            board.RunMilliseconds(kKeyStepMs);
        }
        for (auto it = chord.rbegin(); it != chord.rend(); ++it) {
            board.machine.ForwardKey(*it, false);
            board.RunMilliseconds(kKeyStepMs);
        }
    }
}

// The FreeDOS diskette with the test programs KEYS.COM and TSR.COM on it
// (tests/emu/machines/guest/dos_keys.asm and dos_tsr.asm), as a writable file in folder.
std::filesystem::path DisketteWithPrograms(const std::filesystem::path& image,
                                           const test_support::TempFolder& folder) {
    std::vector<uint8_t> disk = test_support::ReadFileBytes(image);
    test::FatVolume volume(disk);
    EXPECT_TRUE(volume.Read());
    const std::string programs = QDE_MACHINES_GUEST_DIR;
    EXPECT_TRUE(
        volume.WriteFile("KEYS.COM", test_support::ReadFileBytes(programs + "/dos_keys.bin")));
    EXPECT_TRUE(
        volume.WriteFile("TSR.COM", test_support::ReadFileBytes(programs + "/dos_tsr.bin")));
    const auto a = folder / "a.img";
    test_support::WriteFileBytes(a, disk);
    return a;
}

// A program typed at A:\>: the command, the chords typed at once behind it (before the program
// has loaded), the chords typed once it waits, and what the screen then shows. A program that
// Ctrl-C or Break stops shows "^C" and the prompt, and never its END.
struct ProgramCase {
    const char* name;
    const char* command;
    Chords ahead;
    Chords later;
    const char* expected;
    bool stopped;
};

// Runs until the screen holds the prompt alone on its second line (the top right corner may
// show a resident program's counters); false after limitMs.
template <typename Board>
bool RunUntilCleared(Board& board, uint32_t limitMs) {
    for (uint32_t t = 0; t <= limitMs; t += 50) {
        const std::string text = board.ScreenText();
        const size_t prompt = text.find("\nA:\\>\n");
        if (prompt != std::string::npos && prompt == text.find('\n') &&
            text.find("A:\\>") == text.rfind("A:\\>")) {
            return true;
        }
        board.RunMilliseconds(50);
    }
    return false;
}

// Runs the cases one after the other in one DOS session, each on a cleared screen.
template <typename Board>
void RunPrograms(Board& board, const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Esc drops what a case left on the command line (and is the key FreeCOM swallows
        // after a program it stopped).
        Press(board, {{kEsc}, {kEsc}});
        TypeText(board, "CLS\r");
        ASSERT_TRUE(RunUntilCleared(board, 5000)) << board.ScreenText();
        TypeText(board, std::string(c.command) + "\r");
        Press(board, c.ahead);
        board.RunMilliseconds(1500);
        Press(board, c.later);
        EXPECT_TRUE(board.RunUntilScreenShows(c.expected, 3000)) << board.ScreenText();
        if (c.stopped) {
            EXPECT_TRUE(board.RunUntilScreenShows("^C\n\nA:\\>", 3000)) << board.ScreenText();
            EXPECT_EQ(board.ScreenText().find("END"), std::string::npos) << board.ScreenText();
        }
    }
}

// Programs read keys through each INT 21h console function and through INT 16h, with keys typed
// ahead of them (extended keys come as 00h and the scan code), Ctrl-C and Break stop them where
// DOS looks for them, a resident program's INT 09h and INT 1Ch hooks leave the keys of later
// programs as they were (but the one key its hook takes), and keys a program leaves in the
// buffer reach the command line.
template <typename Board>
void RunKeyPrograms(Board& board) {
    const Chords extended = {{kUp}, {kF1}, {kAlt, 'X'}, {'A'}, {kF10}, {kDown}};
    const std::vector<ProgramCase> cases = {
        {"AH=07h", "KEYS 7", extended, {}, "=00 48 00 3B 00 2D END", false},
        {"AH=08h", "KEYS 8", extended, {}, "=00 48 00 3B 00 2D END", false},
        {"AH=06h", "KEYS 6", extended, {}, "=00 48 00 3B 00 2D END", false},
        {"AH=01h",
         "KEYS 1",
         {{'A'}, {'B'}, {'C'}, {'D'}, {'E'}, {'F'}},
         {},
         "abcdef=61 62 63 64 65 66 END",
         false},
        {"AH=0Ah",
         "KEYS A",
         {{'H'}, {'E'}, {'L'}, {'L'}, {'O'}, {'\r'}},
         {},
         "=05 68 65 6C 6C 6F END",
         false},
        {"AH=0Bh", "KEYS B", {{'X'}, {'Y'}, {'Z'}}, {}, "=78 79 7A END", false},
        {"AH=0Ch drops the keys before it",
         "KEYS C",
         {{'X'}, {'Y'}, {'Z'}},
         {{'Q'}},
         "=71 END",
         false},
        {"INT 16h with HLT and a fast timer",
         "KEYS H",
         {{'A'}, {'B'}, {kUp}, {kF1}},
         {},
         "=61 1E 62 30 00 48 00 3B END",
         false},
        {"INT 16h AH=02h", "KEYS S", {}, {{kShift, 'Q'}}, "=02 END", false},
        {"keys left in the buffer",
         "KEYS E",
         {{'X'}, {'E'}, {'C'}, {'H'}, {'O'}, {' '}, {'H'}, {'I'}, {'\r'}},
         {},
         "END\n\nA:\\>echo hi\nhi\n",
         false},
        {"Ctrl-C at AH=01h", "KEYS 1", {{'A'}, {kCtrl, 'C'}}, {}, "^C", true},
        {"Ctrl-C at AH=08h", "KEYS 8", {{'A'}, {kCtrl, 'C'}}, {}, "^C", true},
        {"Ctrl-C at AH=0Ah", "KEYS A", {{'A'}, {kCtrl, 'C'}}, {}, "^C", true},
        {"Ctrl-C at AH=0Bh", "KEYS B", {{'A'}, {kCtrl, 'C'}}, {}, "^C", true},
        {"Ctrl-C at AH=0Ch", "KEYS C", {}, {{kCtrl, 'C'}}, "^C", true},
        {"Break at AH=08h", "KEYS 8", {{'A'}}, {{kCtrl, kPause}}, "^C", true},
        {"Break at AH=0Ah", "KEYS A", {{'A'}}, {{kCtrl, kPause}}, "a^C", true},
        // The emulated BIOS gives INT 16h the word 0000h for Break, as the IBM BIOS does, and
        // the open XT BIOS gives none: either way four words come and DOS stops the report.
        {"Break at INT 16h with HLT",
         "KEYS H",
         {{'A'}},
         {{kCtrl, kPause}, {'B'}, {'C'}, {'D'}},
         "^C",
         true},
        {"resident hooks", "TSR", {}, {}, "RESIDENT", false},
        {"F9 taken by the hook",
         "KEYS 7",
         {{kF9}, {'A'}, {kF9}, {'B'}, {kF1}, {kF9}, {'C'}, {'D'}},
         {},
         "=61 62 00 3B 63 64 END",
         false},
        {"AH=0Ah under the hooks",
         "KEYS A",
         {{'H'}, {'E'}, {'L'}, {'L'}, {'O'}, {'\r'}},
         {},
         "=05 68 65 6C 6C 6F END",
         false},
        {"INT 16h with HLT under the hooks",
         "KEYS H",
         {{'A'}, {'B'}, {kUp}, {kF1}},
         {},
         "=61 1E 62 30 00 48 00 3B END",
         false},
        {"Pause under the hooks",
         "KEYS 7",
         {},
         {{kPause}, {'X'}, {'A'}, {'B'}, {'C'}, {'D'}, {'E'}, {'F'}},
         "=61 62 63 64 65 66 END",
         false},
        {"Break under the hooks", "KEYS 8", {{'A'}}, {{kCtrl, kPause}}, "^C", true},
    };
    ASSERT_NO_FATAL_FAILURE(RunPrograms(board, cases));
    // The hooks ran: the resident program counted keyboard interrupts and timer ticks in the
    // top right corner of the screen, which the last CLS cleared to blanks.
    board.RunMilliseconds(200);
    TypeText(board, "X");
    for (uint32_t corner : {0x9Cu, 0x9Eu}) {
        EXPECT_NE(board.machine.cga->ReadVideoByte(test::QorBoard::kTextMemory + corner, 0), ' ')
            << corner;
    }
}

TEST(DosProgramTest, KeysReachProgramsUnderTheEmulatedBios) {
    QDE_SHARED_PATH(image, kFreeDos360);
    test_support::TempFolder folder;
    const auto a = DisketteWithPrograms(image, folder);
    test::QorBoard board;
    ASSERT_TRUE(Boot(board, a)) << board.ScreenText();
    RunKeyPrograms(board);
}

TEST(DosProgramTest, KeysReachProgramsUnderTheOpenXtBios) {
    QDE_SHARED_PATH(image, kFreeDos360);
    QDE_SHARED_PATH(bios, kOpenBios);
    test_support::TempFolder folder;
    test::RomFolders roms;
    roms.Write("5150 or 5160 _ 27128 _ 16KB.bin", test_support::ReadFileBytes(bios));
    const auto a = DisketteWithPrograms(image, folder);
    test::XtBoard<Pc5160Machine> board;
    board.machine.subModel = 0x18;
    ASSERT_TRUE(Boot(board, a)) << board.ScreenText();
    RunKeyPrograms(board);
}

// A program stopped by Ctrl-C or Break in the middle of writing a file leaves the file closed
// (its directory entry holds every whole line written) and the diskette whole.
template <typename Board>
void StopWhileWritingAFile(Board& board, const std::filesystem::path& a,
                           const std::vector<uint8_t>& keys) {
    ASSERT_TRUE(Boot(board, a)) << board.ScreenText();
    TypeText(board, "KEYS W\r");
    board.RunMilliseconds(1500);
    Press(board, {keys});
    ASSERT_TRUE(board.RunUntilScreenShows("^C\n\nA:\\>", 3000)) << board.ScreenText();
    EXPECT_EQ(board.ScreenText().find("END"), std::string::npos) << board.ScreenText();
    std::vector<uint8_t> bytes = test_support::ReadFileBytes(a);
    test::FatVolume volume(bytes);
    ASSERT_TRUE(volume.Read());
    EXPECT_EQ(volume.Check(), "");
    const auto file = volume.ReadFile("OUT.TXT");
    ASSERT_TRUE(file.has_value());
    const std::string line = "A LINE OF THE FILE WRITTEN BY THE PROGRAM\r\n";
    ASSERT_FALSE(file->empty());
    ASSERT_EQ(file->size() % line.size(), 0u) << file->size();
    for (size_t at = 0; at < file->size(); at += line.size()) {
        ASSERT_EQ(std::string(file->begin() + at, file->begin() + at + line.size()), line) << at;
    }
}

TEST(DosProgramTest, StoppedWhileWritingAFileLeavesTheDisketteWhole) {
    QDE_SHARED_PATH(image, kFreeDos360);
    QDE_SHARED_PATH(bios, kOpenBios);
    test::RomFolders roms;
    roms.Write("5150 or 5160 _ 27128 _ 16KB.bin", test_support::ReadFileBytes(bios));
    for (const std::vector<uint8_t>& keys :
         {std::vector<uint8_t>{kCtrl, 'C'}, std::vector<uint8_t>{kCtrl, kPause}}) {
        SCOPED_TRACE(keys[1] == 'C' ? "Ctrl-C" : "Break");
        {
            test_support::TempFolder folder;
            const auto a = DisketteWithPrograms(image, folder);
            test::QorBoard board;
            SCOPED_TRACE("emulated BIOS");
            StopWhileWritingAFile(board, a, keys);
        }
        {
            test_support::TempFolder folder;
            const auto a = DisketteWithPrograms(image, folder);
            test::XtBoard<Pc5160Machine> board;
            board.machine.subModel = 0x18;
            SCOPED_TRACE("open XT BIOS");
            StopWhileWritingAFile(board, a, keys);
        }
    }
}

}  // namespace
}  // namespace emu::dos
