// SPDX-License-Identifier: GPL-2.0-or-later
// A board started up to its boot sector, for tests that compare what two BIOSes leave or do on
// the same hardware: the boot sector of a diskette copy only loops (JMP $), so that the board
// stands at 0000:7C00 once its BIOS has booted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "tests/emu/machines/boot/writable_copy.h"
#include "tests/emu/machines/qor_board.h"

namespace emu::test {

inline constexpr uint32_t kBootSector = 0x7C00;

// A copy of the diskette from, named name in the test output folder, whose boot sector starts
// with JMP $.
inline std::filesystem::path LoopingDiskette(const std::filesystem::path& from, const char* name) {
    const std::filesystem::path to = std::filesystem::path(QDE_TEST_OUTPUT_DIR) / name;
    std::filesystem::remove(to);
    WritableCopy(from, to);
    std::fstream file(to, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0);
    file.put(static_cast<char>(0xEB));
    file.put(static_cast<char>(0xFE));
    return to;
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

}  // namespace emu::test
