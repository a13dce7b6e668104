// SPDX-License-Identifier: GPL-2.0-or-later
// DOS sessions on "Qor PC/XT" (and, for the disks, on an IBM 5160 with the open XT BIOS): FreeDOS
// booted from its diskette runs typed commands with a second diskette and a hard disk beside it;
// what the guest wrote is checked on the images.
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

}  // namespace
}  // namespace emu::dos
