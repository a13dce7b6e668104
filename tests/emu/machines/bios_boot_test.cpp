// SPDX-License-Identifier: GPL-2.0-or-later
// The bootstrap loader on "Qor PC/XT": which medium it starts, the registers the boot sector
// gets, and what it prints when a read fails or nothing is there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "tests/emu/machines/qor_board.h"

namespace emu::test {
namespace {

using MediaClass = DriveManagerInterface::MediaClass;

// A disk whose first sector starts with marker and, when signed, ends with the boot signature
// 55h AAh; its other bytes are 0.
std::vector<uint8_t> Disk(uint32_t sectors, uint8_t marker, bool signed_ = true) {
    std::vector<uint8_t> bytes(size_t{sectors} * 512);
    bytes[0] = marker;
    if (signed_) {
        bytes[510] = 0x55;
        bytes[511] = 0xAA;
    }
    return bytes;
}

class BiosLoaderTest : public ::testing::Test {
protected:
    void MountFloppy() {
        test_support::WriteFileBytes(folder / "a.img", Disk(720, 0xA1));
        ASSERT_TRUE(board.MountFloppy((folder / "a.img").string()));
    }
    void MountHardDisk(bool signed_ = true) {
        test_support::WriteFileBytes(folder / "c.img", Disk(41820, 0xC1, signed_));
        ASSERT_TRUE(board.Mount(MediaClass::kHardDisk, 0, (folder / "c.img").string()));
    }
    // Powers on and runs until the processor reaches 0000:7C00.
    void Boot() {
        ASSERT_TRUE(board.PowerOn());
        board.RunUntilAt(0x7C00, 100000);
        ASSERT_EQ(board.Cpu().CS.selector, 0x0000);
        ASSERT_EQ(board.Cpu().IP(), 0x7C00);
    }
    bool Shows(const std::string& text) {
        return board.ScreenText().find(text) != std::string::npos;
    }

    test_support::TempFolder folder;
    QorBoard board;
};

TEST_F(BiosLoaderTest, FloppyFirstWithTheBootRegisters) {
    MountFloppy();
    MountHardDisk();
    Boot();
    X86Cpu8086& cpu = board.Cpu();
    EXPECT_EQ(board.Ram8(0x7C00), 0xA1);
    EXPECT_EQ(cpu.AX(), 0x0001);
    EXPECT_EQ(cpu.BX(), 0x7C00);
    EXPECT_EQ(cpu.CX(), 0x0001);
    EXPECT_EQ(cpu.DX(), 0x0000);
    EXPECT_EQ(cpu.ES.selector, 0x0000);
    EXPECT_FALSE(cpu.IsFlagSet(Flag::kCF));
    EXPECT_FALSE(cpu.IsFlagSet(Flag::kIF));
    EXPECT_TRUE(Shows("Loading OS from FLOPPY disk... Ok!\n\n")) << board.ScreenText();
    EXPECT_FALSE(Shows("HARD"));
}

TEST_F(BiosLoaderTest, HardDiskAloneBootsWithDrive80h) {
    MountHardDisk();
    Boot();
    EXPECT_EQ(board.Ram8(0x7C00), 0xC1);
    EXPECT_EQ(board.Cpu().DX(), 0x0080);
    EXPECT_TRUE(Shows("Loading OS from HARD disk... Ok!")) << board.ScreenText();
    EXPECT_FALSE(Shows("FLOPPY"));
}

// A hard disk's first sector is started only with the boot signature, as the IBM BIOS does: a
// blank or unpartitioned disk is not bootable, rather than run as code of zeros. A diskette's
// boot sector needs none (the early DOS diskettes have none).
TEST_F(BiosLoaderTest, HardDiskWithoutTheBootSignatureIsNotBooted) {
    test_support::WriteFileBytes(folder / "a.img", Disk(720, 0xA1, false));
    MountHardDisk(false);
    ASSERT_TRUE(board.PowerOn());
    board.RunMilliseconds(200);
    const std::string screen = board.ScreenText();
    EXPECT_NE(screen.find("Loading OS from HARD disk... Error!\n\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Insert bootable floppy/hard disk to drive A/C and reset..."),
              std::string::npos)
        << screen;
    EXPECT_EQ(board.Ram16(0x7C00), 0xF4FA);
    // The same diskette without a signature boots.
    QorBoard fresh;
    ASSERT_TRUE(fresh.MountFloppy((folder / "a.img").string()));
    ASSERT_TRUE(fresh.PowerOn());
    fresh.RunMilliseconds(200);
    EXPECT_NE(fresh.ScreenText().find("Loading OS from FLOPPY disk... Ok!"), std::string::npos)
        << fresh.ScreenText();
}

TEST_F(BiosLoaderTest, FailedReadsTryTheNextMediumThenHalt) {
    MountFloppy();
    MountHardDisk();
    ASSERT_TRUE(board.PowerOn());
    // Without INT 13h every read fails.
    ASSERT_TRUE(board.Bios().SetVectorEmulated(0x13, false));
    board.RunMilliseconds(200);
    const std::string screen = board.ScreenText();
    const size_t floppy = screen.find("Loading OS from FLOPPY disk... Error!\n\n");
    const size_t hard = screen.find("Loading OS from HARD disk... Error!\n\n");
    const size_t insert = screen.find("Insert bootable floppy/hard disk to drive A/C and reset...");
    ASSERT_NE(floppy, std::string::npos) << screen;
    ASSERT_NE(hard, std::string::npos) << screen;
    ASSERT_NE(insert, std::string::npos) << screen;
    EXPECT_LT(floppy, hard);
    EXPECT_LT(hard, insert);
    EXPECT_EQ(board.Ram16(0x7C00), 0xF4FA);
    EXPECT_EQ(board.Cpu().IP(), 0x7C01);
}

}  // namespace
}  // namespace emu::test
