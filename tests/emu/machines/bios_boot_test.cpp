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
    EXPECT_TRUE(cpu.IsFlagSet(Flag::kIF));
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

// With nothing to boot the processor stops at a CLI/HLT pair whatever RAM is fitted. Below 32 KB
// there is no memory at 0000:7C00 to hold the pair (the write is lost and the processor would run
// through the empty space, the vector table and on with interrupts on): the pair then lies low in
// the RAM there is.
TEST(BiosLoaderHaltTest, NothingToBootHaltsOnEveryRamSize) {
    struct Case {
        int32_t ramKb;
        uint32_t halt;
    };
    const Case cases[] = {{16, 0x0500}, {32, 0x7C00}, {640, 0x7C00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ramKb);
        QorBoard board;
        board.machine.memorySize = c.ramKb;
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(200);
        EXPECT_NE(
            board.ScreenText().find("Insert bootable floppy/hard disk to drive A/C and reset..."),
            std::string::npos)
            << board.ScreenText();
        X86Cpu8086& cpu = board.Cpu();
        EXPECT_EQ(board.Ram16(c.halt), 0xF4FA);
        EXPECT_EQ(cpu.CS.base + cpu.IP(), c.halt + 1);
        EXPECT_FALSE(cpu.IsFlagSet(Flag::kIF));
        // It stays there, the timer's requests left waiting.
        board.RunMilliseconds(300);
        EXPECT_EQ(cpu.CS.base + cpu.IP(), c.halt + 1);
    }
}

// A diskette's boot sector needs RAM at 0000:7C00-7DFFh to land in. With less than 32 KB the read
// puts it nowhere: the loader says so and halts rather than start the empty space as code.
TEST_F(BiosLoaderTest, BootSectorIsStartedOnlyWhereRamHoldsIt) {
    struct Case {
        int32_t ramKb;
        const char* shown;
        uint32_t stop;
    };
    const Case cases[] = {
        {16, "Loading OS from FLOPPY disk... Error!", 0x0501},
        {32, "Loading OS from FLOPPY disk... Ok!", 0x7C00},
    };
    std::vector<uint8_t> disk = Disk(720, 0xEB);
    disk[1] = 0xFE;  // JMP $: a sector that was loaded stays at its start
    test_support::WriteFileBytes(folder / "a.img", disk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ramKb);
        QorBoard machine;
        ASSERT_TRUE(machine.MountFloppy((folder / "a.img").string()));
        machine.machine.memorySize = c.ramKb;
        ASSERT_TRUE(machine.PowerOn());
        machine.RunMilliseconds(300);
        EXPECT_NE(machine.ScreenText().find(c.shown), std::string::npos) << machine.ScreenText();
        EXPECT_EQ(machine.Cpu().CS.base + machine.Cpu().IP(), c.stop);
    }
}

// The IBM BIOS's loader enables interrupts before it reads the boot sector, so a boot sector runs
// with the timer ticking whatever BIOS service it calls first: here it waits three ticks of the
// time of day and then leaves a mark. The BIOS calls that give the caller its flags back (the
// teletype, the clock read) must not leave it waiting with interrupts off.
TEST_F(BiosLoaderTest, BootSectorRunsWithTheTimerTicking) {
    using Bytes = std::vector<uint8_t>;
    // XOR AX,AX; MOV DS,AX; MOV SI,[046Ch]; wait: MOV AX,[046Ch]; SUB AX,SI; CMP AX,3; JB wait;
    // MOV BYTE [0500h],0ABh; JMP $
    const Bytes waitThenMark = {0x31, 0xC0, 0x8E, 0xD8, 0x8B, 0x36, 0x6C, 0x04, 0xA1,
                                0x6C, 0x04, 0x29, 0xF0, 0x3D, 0x03, 0x00, 0x72, 0xF6,
                                0xC6, 0x06, 0x00, 0x05, 0xAB, 0xEB, 0xFE};
    struct Case {
        const char* name;
        Bytes first;
    };
    const Case cases[] = {
        {"no call", {}},
        // MOV AX,0E41h; XOR BX,BX; INT 10h
        {"teletype", {0xB8, 0x41, 0x0E, 0x31, 0xDB, 0xCD, 0x10}},
        // MOV AH,00h; INT 1Ah
        {"clock read", {0xB4, 0x00, 0xCD, 0x1A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes disk = Disk(720, 0x00);
        Bytes code = c.first;
        code.insert(code.end(), waitThenMark.begin(), waitThenMark.end());
        std::copy(code.begin(), code.end(), disk.begin());
        const auto image = folder / (std::string(c.name) + ".img");
        test_support::WriteFileBytes(image, disk);
        QorBoard machine;
        ASSERT_TRUE(machine.MountFloppy(image.string()));
        ASSERT_TRUE(machine.PowerOn());
        machine.RunMilliseconds(1000);
        EXPECT_EQ(machine.Ram8(0x500), 0xAB) << machine.ScreenText();
    }
}

}  // namespace
}  // namespace emu::test
