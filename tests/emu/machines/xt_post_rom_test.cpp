// SPDX-License-Identifier: GPL-2.0-or-later
// "PC/XT Clones" running a system ROM of the tests' own (guest/xt_post_checks.asm) that makes
// the checks of an XT BIOS's self test that depend on the keyboard and the memory refresh: the
// keyboard's reset answer with its IRQ 1, the empty register after a clear, and DMA channel 0's
// terminal count as timer channel 1 drives the refresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

constexpr int32_t kTurboXtCode = 0x20;

TEST(XtPostRomTest, KeyboardResetClearAndRefreshChecksPass) {
    const std::vector<uint8_t> rom =
        test_support::ReadFileBytes(std::string(QDE_MACHINES_GUEST_DIR) + "/xt_post_checks.bin");
    ASSERT_EQ(rom.size(), 0x2000u);
    test::RomFolders folders;
    folders.Write("pcxt.rom", rom);
    test::XtBoard<XtCloneMachine> board;
    board.machine.subModel = kTurboXtCode;
    ASSERT_TRUE(board.PowerOn());
    board.RunMilliseconds(1000);
    EXPECT_EQ(board.Ram8(0x500), 0xAA) << "check " << int{board.Ram8(0x501)} << " failed";
}

}  // namespace
}  // namespace emu
