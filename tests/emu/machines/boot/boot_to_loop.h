// SPDX-License-Identifier: GPL-2.0-or-later
// A board started up to its boot sector, for tests that compare what two BIOSes leave or do on
// the same hardware: the boot sector of a diskette copy only loops (JMP $), so that the board
// stands at 0000:7C00 once its BIOS has booted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

#include <string>

#include "tests/common/image_test_support.h"
#include "tests/emu/machines/boot/writable_copy.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu::test {

inline constexpr uint32_t kBootSector = 0x7C00;

// A writable copy of the diskette from, named name in the test output folder; a copy that an
// earlier run left there is replaced.
inline std::filesystem::path DisketteCopy(const std::filesystem::path& from, const char* name) {
    const std::filesystem::path to = std::filesystem::path(QDE_TEST_OUTPUT_DIR) / name;
    std::filesystem::remove(to);
    return WritableCopy(from, to);
}

// A copy of the diskette from, named name in the test output folder, whose boot sector starts
// with JMP $.
inline std::filesystem::path LoopingDiskette(const std::filesystem::path& from, const char* name) {
    const std::filesystem::path to = DisketteCopy(from, name);
    std::fstream file(to, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0);
    file.put(static_cast<char>(0xEB));
    file.put(static_cast<char>(0xFE));
    return to;
}

// Puts the open XT BIOS into the ROM folders, where a PC/XT of sub-model kOpenBiosSubModel finds
// it when it powers on.
inline constexpr int32_t kOpenBiosSubModel = 0x18;
inline void WriteOpenBios(RomFolders& folders, const std::filesystem::path& bios) {
    folders.Write("5150 or 5160 _ 27128 _ 16KB.bin", test_support::ReadFileBytes(bios));
}

// Mounts the diskette, powers the board on and runs it until it stands at the boot sector;
// false when it is not there after 20 guest seconds.
template <typename Model>
bool BootToLoop(XtBoard<Model>& board, const std::filesystem::path& diskette) {
    if (!board.MountFloppy(diskette.string()) || !board.PowerOn()) {
        return false;
    }
    for (int step = 0; step < 400; ++step) {
        board.RunMilliseconds(50);
        if (board.Cpu().CS.base + board.Cpu().IP() == kBootSector) {
            return true;
        }
    }
    return false;
}

// The own BIOS's board beside a PC/XT (sub-model 18h) that runs the open XT BIOS, on the same
// hardware. The ROM folders come first: the PC/XT finds the BIOS there when it powers on.
struct OwnAndOpenBoards {
    // Boots both to looping copies of the diskette, named after tag; false when either is not at
    // its boot sector.
    bool Boot(const std::filesystem::path& bios, const std::filesystem::path& floppy,
              const std::string& tag) {
        WriteOpenBios(folders, bios);
        real.machine.subModel = kOpenBiosSubModel;
        return BootToLoop(own, LoopingDiskette(floppy, (tag + "_own.img").c_str())) &&
               BootToLoop(real, LoopingDiskette(floppy, (tag + "_real.img").c_str()));
    }

    RomFolders folders;
    QorBoard own;
    XtBoard<Pc5160Machine> real;
};

}  // namespace emu::test
