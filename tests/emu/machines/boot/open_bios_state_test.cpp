// SPDX-License-Identifier: GPL-2.0-or-later
// Saved states under the open XT BIOS of the shared material, which drives the chips itself: the
// diskette controller through its phases with DMA transfers under way and the motor timing, the
// timer, the interrupt controller and the keyboard's shift. FreeDOS, booted from a copy of the
// 360 KB diskette, writes a file typed at its prompt; states saved at many points of that command
// and loaded into a fresh board and back into the same one run on exactly as the board that was
// not interrupted: the same records of every device, the same memory and the same disk bytes.
// So does the state saved before the command, loaded back once DIR has read what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/shared_material.h"
#include "tests/emu/core/emu_test_support.h"
#include "tests/emu/machines/boot/boot_to_loop.h"
#include "tests/support/state_record_list.h"

namespace emu::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Board = XtBoard<Pc5160Machine>;

constexpr uint8_t kShift = 0xE0;
constexpr uint8_t kPeriod = 0xEC;
// 30 ms of the 8088 between two key events.
constexpr uint64_t kKeyGap = 143100;

// Where two states first differ: the enclosing blocks, the field and the offset; "equal" when
// they do not. Two kinds of field are taken as they are in a: the media slots' read marks, which
// a load sets, and the speaker channel's sound runs and their changed mark, which follow the host's
// sound block in progress that a state does not keep (no guest reads them).
std::string FirstDifference(const Bytes& a, const Bytes& b) {
    const std::vector<test_support::StateRecord> records = test_support::ParseStateRecords(a);
    auto record = records.begin();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) {
            continue;
        }
        while (record != records.end() && record->end <= i) {
            ++record;
        }
        if (record == records.end() || i < record->at) {
            return "outside the records at " + std::to_string(i);
        }
        const std::string field = record->Name(a);
        const bool speaker = !record->blocks.empty() && record->blocks.back() == "PIT Channel 2" &&
                             (field.rfind("SND", 0) == 0 || field == "CER");
        const bool readMark = field.size() == 6 && field.compare(2, 3, "RDD") == 0;
        if (speaker || readMark) {
            continue;
        }
        std::string path;
        for (const std::string& name : record->blocks) {
            path += name + "/";
        }
        return path + field + " at " + std::to_string(i);
    }
    return a.size() == b.size() ? "equal" : "sizes differ";
}

// The board with the open XT BIOS and the diskette at path in drive A:, powered on.
std::unique_ptr<Board> PoweredBoard(const std::filesystem::path& path) {
    auto board = std::make_unique<Board>();
    board->machine.subModel = kOpenBiosSubModel;
    EXPECT_TRUE(board->MountFloppy(path.string()));
    EXPECT_TRUE(board->PowerOn());
    return board;
}

// Host key events at cycle counts of the 8088, handed to a board as its run reaches them.
struct KeyScript {
    struct Event {
        uint64_t at;
        uint8_t key;
        bool down;
    };
    // Types text from cycle at on: capitals, digits, '.', '>' (with Shift) and Enter.
    void Type(uint64_t at, const std::string& text) {
        for (char c : text) {
            const bool shifted = c == '>';
            if (shifted) {
                events.push_back({at, kShift, true});
                at += kKeyGap;
            }
            const auto key = static_cast<uint8_t>(c == '.' || c == '>' ? kPeriod : c);
            events.push_back({at, key, true});
            events.push_back({at + kKeyGap, key, false});
            at += 2 * kKeyGap;
            if (shifted) {
                events.push_back({at, kShift, false});
                at += kKeyGap;
            }
        }
        end = at;
    }
    // Runs the board about cycles further, in slices, handing it the keys due before each.
    void Run(Board& board, size_t& next, uint64_t cycles) const {
        const uint64_t stop = board.Cpu().GetCycleCount() + cycles;
        while (board.Cpu().GetCycleCount() < stop) {
            for (; next < events.size() && events[next].at <= board.Cpu().GetCycleCount(); ++next) {
                board.machine.ForwardKey(events[next].key, events[next].down);
            }
            board.RunCycles(std::min<uint64_t>(stop - board.Cpu().GetCycleCount(), 7919));
        }
    }

    std::vector<Event> events;
    uint64_t end = 0;
};

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    // Written over in place, as another program would: the open file stays the same file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// 125 ms of the 8088: the span that a board runs on from a point.
constexpr uint64_t kSpan = 600000;

// A point of the board that was not interrupted: its cycle, the state saved there with the
// diskette's bytes and the next key, and the state and the diskette one span later.
struct Point {
    uint64_t at = 0;
    Bytes saved;
    Bytes disk;
    size_t next = 0;
    Bytes ranOn;
    Bytes ranDisk;
};

// Puts the diskette back as it was at the point, loads the point's state into the board and
// runs the span with the same keys: the board must reach the same records and diskette bytes.
void LoadAndRunOn(Board& board, const Point& point, const KeyScript& keys,
                  const std::filesystem::path& diskette) {
    WriteBytes(diskette, point.disk);
    ASSERT_TRUE(LoadObjectBytes(board.machine, point.saved));
    EXPECT_EQ(FirstDifference(point.saved, SaveObjectBytes(board.machine)), "equal");
    size_t next = point.next;
    keys.Run(board, next, kSpan);
    EXPECT_EQ(FirstDifference(point.ranOn, SaveObjectBytes(board.machine)), "equal");
    EXPECT_TRUE(test_support::ReadFileBytes(diskette) == point.ranDisk);
}

TEST(OpenBiosStateTest, AStateTakenDuringADiskWriteRunsOnAsTheBoardThatWentOn) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    QDE_SHARED_PATH(floppy, test_support::kFreeDos360);
    const std::filesystem::path diskette = DisketteCopy(floppy, "open_bios_state.img");
    RomFolders folders;
    WriteOpenBios(folders, bios);

    std::unique_ptr<Board> board = PoweredBoard(diskette);
    ASSERT_TRUE(board->RunUntilScreenShows("A:\\>", 40000)) << board->ScreenText();
    // AUTOEXEC.BAT's commands run on behind the first prompt.
    board->RunMilliseconds(3000);
    KeyScript keys;
    keys.Type(board->Cpu().GetCycleCount() + 100000, "ECHO HELLO>X.TXT\r");
    // The points, each this many cycles after the last one's span: the keys going in (the
    // keyboard's shift and its interrupt), then every 31 ms from the Enter on through the
    // command's reads and writes, and the motor running out after them.
    const uint64_t gaps[] = {100000, 900000, 1700000, 150000, 150000, 150000,  150000, 150000,
                             150000, 150000, 150000,  150000, 150000, 2000000, 3000000};
    Point beforeTheKeys;
    size_t next = 0;
    for (const uint64_t gap : gaps) {
        keys.Run(*board, next, gap);
        Point point;
        point.at = board->Cpu().GetCycleCount();
        SCOPED_TRACE("saved at cycle " + std::to_string(point.at));
        point.saved = SaveObjectBytes(board->machine);
        point.disk = test_support::ReadFileBytes(diskette);
        point.next = next;
        keys.Run(*board, next, kSpan);
        point.ranOn = SaveObjectBytes(board->machine);
        point.ranDisk = test_support::ReadFileBytes(diskette);
        {
            SCOPED_TRACE("a fresh board");
            WriteBytes(diskette, point.disk);
            std::unique_ptr<Board> fresh = PoweredBoard(diskette);
            fresh->RunCycles(12345);
            LoadAndRunOn(*fresh, point, keys, diskette);
        }
        {
            SCOPED_TRACE("the same board");
            LoadAndRunOn(*board, point, keys, diskette);
        }
        if (beforeTheKeys.saved.empty()) {
            beforeTheKeys = std::move(point);
        }
    }
    // DIR reads the directory that the command wrote, and the board's diskette file reads those
    // bytes ahead; the state saved before the command's keys is then loaded into the board once
    // more, with the diskette as it was before the command.
    keys.Type(board->Cpu().GetCycleCount() + 100000, "DIR\r");
    keys.Run(*board, next, keys.end - board->Cpu().GetCycleCount());
    ASSERT_TRUE(board->RunUntilScreenShows("bytes free", 10000)) << board->ScreenText();
    EXPECT_NE(board->ScreenText().find("echo hello>x.txt"), std::string::npos);
    EXPECT_NE(board->ScreenText().find("X        TXT"), std::string::npos) << board->ScreenText();
    EXPECT_NE(test_support::ReadFileBytes(diskette), test_support::ReadFileBytes(floppy));
    SCOPED_TRACE("loaded after DIR, saved at cycle " + std::to_string(beforeTheKeys.at));
    LoadAndRunOn(*board, beforeTheKeys, keys, diskette);
}

}  // namespace
}  // namespace emu::test
