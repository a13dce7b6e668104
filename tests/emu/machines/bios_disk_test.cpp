// SPDX-License-Identifier: GPL-2.0-or-later
// INT 13h on "Qor PC/XT": floppy and hard-disk transfers on images made by the test, their stops
// at the end of a track or of the disk, the 16-bit buffer wrap, the status codes of the failures,
// the drive parameters and the reset's interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/image_test_support.h"
#include "emu/core/memory_map.h"
#include "emu/storage/disk_drive.h"
#include "emu/storage/image_stream.h"
#include "support/console_lines.h"
#include "tests/emu/machines/qor_board.h"

namespace emu::test {
namespace {

using MediaClass = DriveManagerInterface::MediaClass;

// An image whose every sector is filled with its LBA's low byte, after a first word holding the
// LBA.
std::vector<uint8_t> PatternImage(uint32_t sectors) {
    std::vector<uint8_t> bytes(size_t{sectors} * 512);
    for (uint32_t lba = 0; lba < sectors; ++lba) {
        uint8_t* sector = bytes.data() + size_t{lba} * 512;
        std::fill(sector, sector + 512, static_cast<uint8_t>(lba));
        sector[0] = static_cast<uint8_t>(lba);
        sector[1] = static_cast<uint8_t>(lba >> 8);
    }
    return bytes;
}

// The bytes of an image file, read in one go (a hard-disk image is megabytes long).
std::vector<uint8_t> FileBytes(const std::filesystem::path& file) {
    std::vector<uint8_t> bytes(std::filesystem::file_size(file));
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// INT 13h on the board's processor with AH, AL, CX, DH, DL and BX; answers the handler's result.
bool Int13On(QorBoard& b, uint8_t ah, uint8_t al, uint16_t cx, uint8_t dh, uint8_t dl,
             uint16_t bx = 0) {
    X86Cpu8086& x = b.Cpu();
    x.EAX = uint32_t{ah} << 8 | al;
    x.ECX = cx;
    x.EDX = uint32_t{dh} << 8 | dl;
    x.EBX = bx;
    return b.Bios().HandleInt13(0x13, &x);
}

class BiosDiskTest : public ::testing::Test {
protected:
    ~BiosDiskTest() override { FileImageStream::SetWriteDeniedPolicy(nullptr); }

    // A 360 KB floppy in A: (40/2/9), and a hard disk of the given sectors in C: when not 0.
    void Start(uint32_t floppySectors = 720, uint32_t hardDiskSectors = 0) {
        test_support::WriteFileBytes(folder / "a.img", PatternImage(floppySectors));
        ASSERT_TRUE(board.MountFloppy((folder / "a.img").string()));
        if (hardDiskSectors != 0) {
            test_support::WriteFileBytes(folder / "c.img", PatternImage(hardDiskSectors));
            ASSERT_TRUE(board.Mount(MediaClass::kHardDisk, 0, (folder / "c.img").string()));
        }
        ASSERT_TRUE(board.PowerOn());
        cpu = &board.Cpu();
        cpu->LoadDataSegment(&cpu->ES, 0x2000, false);
    }

    // INT 13h on the started board.
    bool Int13(uint8_t ah, uint8_t al, uint16_t cx, uint8_t dh, uint8_t dl, uint16_t bx = 0) {
        return Int13On(board, ah, al, cx, dh, dl, bx);
    }
    bool Carry() const { return cpu->IsFlagSet(Flag::kCF); }
    // The LBA word at the start of the sector copy at ES:offset.
    uint16_t LbaAt(uint16_t offset) { return board.Ram16(0x20000 + offset); }

    test_support::TempFolder folder;
    QorBoard board;
    X86Cpu8086* cpu = nullptr;
};

TEST_F(BiosDiskTest, FloppyReadsWholeTracksOnBothHeads) {
    Start();
    // Cylinder 2, head 1, sectors 1-9: LBAs 45-53.
    EXPECT_TRUE(Int13(0x02, 9, 0x0201, 1, 0x00, 0x0000));
    EXPECT_FALSE(Carry());
    EXPECT_EQ(cpu->AX(), 0x0009);
    for (uint16_t i = 0; i < 9; ++i) {
        EXPECT_EQ(LbaAt(i * 512), 45 + i);
    }
    EXPECT_EQ(cpu->CX(), 0x0201);
    EXPECT_EQ(cpu->BX(), 0x0000);
}

// The IBM BIOS reads and writes diskettes with the controller's multi-track bit: a transfer that
// runs past the last sector of head 0 goes on with sector 1 of head 1 of the same cylinder, and
// one that runs past the end of head 1 stops there with the sectors done. Sector 0 and a cylinder
// beyond the disk are sectors not found (04h); a count of 0 is a bad command (01h).
TEST_F(BiosDiskTest, FloppyTransferRunsOntoHead1AndStopsAtTheEndOfTheCylinder) {
    Start();
    EXPECT_TRUE(Int13(0x02, 2, 0x0009, 0, 0x00, 0x0000));
    EXPECT_FALSE(Carry());
    EXPECT_EQ(cpu->AX(), 0x0002);
    EXPECT_EQ(LbaAt(0), 8);
    EXPECT_EQ(LbaAt(512), 9);
    // A whole cylinder in one call: cylinder 3, LBAs 54-71.
    EXPECT_TRUE(Int13(0x02, 18, 0x0301, 0, 0x00, 0x0000));
    EXPECT_FALSE(Carry());
    EXPECT_EQ(cpu->AX(), 0x0012);
    EXPECT_EQ(LbaAt(17 * 512), 71);
    // Past head 1 it stops, without going on to the next cylinder.
    board.machine.memory->RamBase()[0x20000 + 512] = 0xEE;
    EXPECT_TRUE(Int13(0x02, 2, 0x0009, 1, 0x00, 0x0000));
    EXPECT_TRUE(Carry());
    EXPECT_EQ(cpu->AX(), 0x0401);
    EXPECT_EQ(LbaAt(0), 17);
    EXPECT_EQ(board.Ram8(0x20000 + 512), 0xEE);
    EXPECT_TRUE(Int13(0x02, 20, 0x0001, 0, 0x00, 0x0000));
    EXPECT_TRUE(Carry());
    EXPECT_EQ(cpu->AX(), 0x0412);
    struct Case {
        uint8_t count;
        uint16_t cx;
        uint8_t head;
        uint16_t ax;
    };
    for (const Case& c :
         {Case{0, 0x0001, 0, 0x0100}, Case{1, 0x0000, 0, 0x0400}, Case{1, 0x000A, 0, 0x0400},
          Case{1, 0x2801, 0, 0x0400}, Case{1, 0x0001, 2, 0x0400}}) {
        SCOPED_TRACE(::testing::Message() << c.cx << " " << int{c.head});
        EXPECT_TRUE(Int13(0x02, c.count, c.cx, c.head, 0x00));
        EXPECT_TRUE(Carry());
        EXPECT_EQ(cpu->AX(), c.ax);
    }
}

// The diskette BIOS hands the controller all of CL as the sector number: bits 6 and 7 number
// cylinders only on a fixed disk. A sector 41h, 81h or C1h is on no standard track, so the call
// finds no sector (04h) instead of moving sector 1, and a write leaves the disk as it was.
TEST_F(BiosDiskTest, FloppySectorNumberTakesAllOfCl) {
    Start();
    const std::vector<uint8_t> before = FileBytes(folder / "a.img");
    board.machine.memory->RamBase()[0x20000] = 0xEE;
    for (const uint8_t ah : {uint8_t{0x03}, uint8_t{0x02}, uint8_t{0x04}}) {
        for (const uint16_t cx : {uint16_t{0x0041}, uint16_t{0x0081}, uint16_t{0x00C1}}) {
            SCOPED_TRACE(::testing::Message() << int{ah} << " " << cx);
            EXPECT_TRUE(Int13(ah, 1, cx, 0, 0x00, 0x0000));
            EXPECT_TRUE(Carry());
            EXPECT_EQ(cpu->AX(), 0x0400);
            EXPECT_EQ(board.Ram8(0x441), 0x04);
        }
    }
    EXPECT_EQ(board.Ram8(0x20000), 0xEE);
    EXPECT_EQ(FileBytes(folder / "a.img"), before);
}

TEST_F(BiosDiskTest, WriteToAReadOnlyImageIsWriteProtected) {
    FileImageStream::SetWriteDeniedPolicy([](const common::PathString&) { return true; });
    Start();
    EXPECT_TRUE(Int13(0x03, 2, 0x0001, 0, 0x00, 0x0000));
    EXPECT_TRUE(Carry());
    EXPECT_EQ(cpu->AX(), 0x0300);
    // Formatting a track of it is refused the same way.
    EXPECT_TRUE(Int13(0x05, 9, 0x0001, 0, 0x00, 0x0000));
    EXPECT_TRUE(Carry());
    EXPECT_EQ(cpu->AH(), 0x03);
    // Reading it is fine.
    EXPECT_TRUE(Int13(0x02, 1, 0x0001, 0, 0x00, 0x0000));
    EXPECT_FALSE(Carry());
    EXPECT_EQ(cpu->AX(), 0x0001);
}

// The buffer is the memory from ES:BX on, as the DMA controller (or the AT BIOS's normalised
// pointer) addresses it: a transfer that runs past ES:FFFFh goes on at the next linear byte and
// never wraps back over ES:0000h, which holds whatever the caller keeps there.
TEST_F(BiosDiskTest, BufferRunsOnPastTheEndOfTheSegment) {
    Start();
    uint8_t* ram = board.machine.memory->RamBase();
    std::fill(ram + 0x20000, ram + 0x20400, uint8_t{0xEE});
    EXPECT_TRUE(Int13(0x02, 2, 0x0001, 0, 0x00, 0xFF00));
    EXPECT_FALSE(Carry());
    EXPECT_EQ(cpu->AX(), 0x0002);
    EXPECT_EQ(LbaAt(0xFF00), 0);
    // The first sector's second half at 3000:0000, the second sector right after it.
    EXPECT_EQ(board.Ram8(0x30000), 0x00);
    EXPECT_EQ(board.Ram16(0x30100), 1);
    EXPECT_EQ(board.Ram8(0x302FF), 0x01);
    EXPECT_EQ(std::vector<uint8_t>(ram + 0x20000, ram + 0x20400),
              std::vector<uint8_t>(0x400, 0xEE));
    // A write takes its bytes from the same run of memory.
    for (uint32_t i = 0; i < 1024; ++i) {
        ram[0x2FF00 + i] = static_cast<uint8_t>(i * 5);
    }
    EXPECT_TRUE(Int13(0x03, 2, 0x0101, 0, 0x00, 0xFF00));
    EXPECT_FALSE(Carry());
    EXPECT_TRUE(Int13(0x02, 2, 0x0101, 0, 0x00, 0x1000));
    EXPECT_FALSE(Carry());
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(board.Ram8(0x21000 + i), static_cast<uint8_t>(i * 5)) << i;
    }
}

TEST_F(BiosDiskTest, WrittenSectorsReadBack) {
    Start();
    for (uint32_t i = 0; i < 1024; ++i) {
        board.machine.memory->RamBase()[0x20000 + i] = static_cast<uint8_t>(i * 7);
    }
    EXPECT_TRUE(Int13(0x03, 2, 0x0103, 1, 0x00, 0x0000));
    EXPECT_FALSE(Carry());
    EXPECT_EQ(cpu->AL(), 2);
    EXPECT_TRUE(Int13(0x02, 2, 0x0103, 1, 0x00, 0x1000));
    EXPECT_FALSE(Carry());
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(board.Ram8(0x21000 + i), static_cast<uint8_t>(i * 7)) << i;
    }
}

// A write that the service reports done is in the image file when the call returns, on every
// diskette size the drives take and on a hard disk: a program killed afterwards, or another
// program that reads the image meanwhile, finds the sectors there. The drive once kept the last
// sector it was given in memory until the guest touched another sector of that drive, which a
// session working on another drive could put off for ever.
TEST_F(BiosDiskTest, WrittenSectorsAreInTheImageFileWhenTheCallReturns) {
    struct Case {
        const char* name;
        uint32_t sectors;
        uint8_t drive;
        uint32_t cylinders;
        uint32_t heads;
        uint32_t perTrack;
    };
    const Case cases[] = {
        {"160 KB", 320, 0x00, 40, 1, 8},    {"180 KB", 360, 0x00, 40, 1, 9},
        {"320 KB", 640, 0x00, 40, 2, 8},    {"360 KB", 720, 0x00, 40, 2, 9},
        {"720 KB", 1440, 0x00, 80, 2, 9},   {"1.2 MB", 2400, 0x00, 80, 2, 15},
        {"1.44 MB", 2880, 0x00, 80, 2, 18}, {"10 MB hard disk", 20808, 0x80, 306, 4, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QorBoard fresh;
        const std::filesystem::path file = folder / "w.img";
        std::vector<uint8_t> expected = PatternImage(c.sectors);
        test_support::WriteFileBytes(file, expected);
        ASSERT_TRUE(fresh.Mount(c.drive == 0 ? MediaClass::kFloppy : MediaClass::kHardDisk, 0,
                                file.string()));
        ASSERT_TRUE(fresh.PowerOn());
        DiskDrive* drive = c.drive == 0 ? fresh.Bios().floppies[0] : fresh.Bios().hardDisks[0];
        ASSERT_EQ(drive->Cylinders(), c.cylinders);
        ASSERT_EQ(drive->Heads(), c.heads);
        ASSERT_EQ(drive->SectorsPerTrack(), c.perTrack);
        X86Cpu8086& x = fresh.Cpu();
        x.LoadDataSegment(&x.ES, 0x2000, false);
        uint8_t* ram = fresh.machine.memory->RamBase();
        // The first sector, then the last two of the disk in one call.
        const uint32_t last = c.cylinders - 1;
        struct Write {
            uint16_t cx;
            uint8_t head;
            uint8_t count;
            uint32_t lba;
        };
        const Write writes[] = {
            {0x0001, 0, 1, 0},
            {static_cast<uint16_t>((last & 0xFF) << 8 | (last & 0x300) >> 2 | (c.perTrack - 1)),
             static_cast<uint8_t>(c.heads - 1), 2, c.sectors - 2},
        };
        for (const Write& w : writes) {
            for (uint32_t i = 0; i < w.count * 512u; ++i) {
                ram[0x20000 + i] = static_cast<uint8_t>(i * 13 + w.lba + 1);
                expected[size_t{w.lba} * 512 + i] = ram[0x20000 + i];
            }
            EXPECT_TRUE(Int13On(fresh, 0x03, w.count, w.cx, w.head, c.drive));
            EXPECT_FALSE(x.IsFlagSet(Flag::kCF));
            EXPECT_EQ(x.AX(), w.count);
            EXPECT_TRUE(FileBytes(file) == expected) << w.lba;
        }
    }
}

// A sector that the host refuses to store (a full disk, here a file-size limit) fails the call
// that wrote it, with AL counting only the sectors stored; the service does not report success
// for a sector that is not in the image.
TEST_F(BiosDiskTest, WriteThatTheHostRefusesFails) {
    Start(720, 41820);
    for (const uint8_t dl : {uint8_t{0x00}, uint8_t{0x80}}) {
        SCOPED_TRACE(int{dl});
        const std::filesystem::path file = folder / (dl == 0 ? "a.img" : "c.img");
        const std::vector<uint8_t> before = FileBytes(file);
        {
            // Sectors 1-8 (bytes 0-4095) may be stored, sector 9 and on not.
            test_support::FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.Active());
            EXPECT_TRUE(Int13(0x03, 3, 0x0007, 0, dl, 0x0000));
            EXPECT_TRUE(Carry());
            EXPECT_EQ(cpu->AL(), 2);
            EXPECT_EQ(cpu->AH(), 0x20);
        }
        std::vector<uint8_t> after = FileBytes(file);
        EXPECT_TRUE(std::equal(after.begin() + 6 * 512, after.begin() + 8 * 512,
                               board.machine.memory->RamBase() + 0x20000));
        EXPECT_TRUE(std::equal(after.begin() + 8 * 512, after.end(), before.begin() + 8 * 512));
    }
}

// A sector that the host refuses to store is dropped once the guest is told (20h), on a write and
// on a format: while the host still refuses, a retry fails the same way and a read of another
// sector works, and once the host takes writes again the refused sector does not reach the image
// behind the guest's back. The drive once kept it and would not move off it: the retry and the
// read answered "sector not found" (04h), and the next move wrote the sector.
TEST_F(BiosDiskTest, SectorTheHostRefusedIsDropped) {
    Start(720);
    const std::vector<uint8_t> before = FileBytes(folder / "a.img");
    struct Case {
        const char* name;
        uint8_t ah;
        uint8_t count;
        uint16_t cx;
        uint16_t ax;
    };
    const Case cases[] = {
        {"write of sectors 7-9", 0x03, 3, 0x0007, 0x2002},
        // The address fields name sector 9 first.
        {"format of track 0", 0x05, 9, 0x0001, 0x2009},
    };
    uint8_t* ram = board.machine.memory->RamBase();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < 9; ++i) {
            const uint8_t field[4] = {0, 0, static_cast<uint8_t>((i + 8) % 9 + 1), 2};
            std::copy(field, field + 4, ram + 0x20000 + i * 4);
        }
        {
            // Sectors 1-8 (bytes 0-4095) may be stored, sector 9 and on not.
            test_support::FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.Active());
            for (const char* call : {"first", "retry"}) {
                EXPECT_TRUE(Int13(c.ah, c.count, c.cx, 0, 0x00, 0x0000));
                EXPECT_TRUE(Carry()) << call;
                EXPECT_EQ(cpu->AX(), c.ax) << call;
            }
            EXPECT_TRUE(Int13(0x02, 1, 0x0001, 0, 0x00, 0x4000));
            EXPECT_FALSE(Carry()) << std::hex << cpu->AX();
        }
        EXPECT_TRUE(Int13(0x02, 1, 0x0002, 0, 0x00, 0x4000));
        EXPECT_FALSE(Carry());
        const std::vector<uint8_t> after = FileBytes(folder / "a.img");
        EXPECT_TRUE(std::equal(after.begin() + 8 * 512, after.end(), before.begin() + 8 * 512));
    }
}

// An image file that another program deletes, or replaces by renaming a new file over its name,
// while it is mounted is no longer a file anyone can open: what the drive wrote to it would be
// gone when it is unmounted. A write then fails (20h) with the drive's error line on the console,
// and the file that now has the name is left alone. Reads of other sectors go on.
TEST_F(BiosDiskTest, WriteToAnImageDeletedOrReplacedMeanwhileFails) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "deleted");
        QorBoard fresh;
        const std::filesystem::path file = folder / "r.img";
        test_support::WriteFileBytes(file, PatternImage(720));
        ASSERT_TRUE(fresh.MountFloppy(file.string()));
        ASSERT_TRUE(fresh.PowerOn());
        X86Cpu8086& x = fresh.Cpu();
        x.LoadDataSegment(&x.ES, 0x2000, false);
        const auto write = [&](uint8_t sector) {
            EXPECT_TRUE(Int13On(fresh, 0x03, 1, sector, 0, 0x00));
        };
        write(1);
        EXPECT_FALSE(x.IsFlagSet(Flag::kCF));
        std::vector<uint8_t> other(368640, 0x6C);
        if (replace) {
            test_support::WriteFileBytes(folder / "new.img", other);
            std::filesystem::rename(folder / "new.img", file);
        } else {
            std::filesystem::remove(file);
        }
        test_support::TakeConsoleLines(fresh.console);
        write(2);
        EXPECT_TRUE(x.IsFlagSet(Flag::kCF));
        EXPECT_EQ(x.AX(), 0x2000);
        const std::vector<std::string> lines = test_support::ConsoleLines(fresh.console);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("[FDD_0 ERROR] Can not write sector (C0, H0, S2)") !=
                   std::string::npos;
        }));
        for (const uint8_t sector : {uint8_t{5}, uint8_t{3}}) {
            EXPECT_TRUE(Int13On(fresh, 0x02, 1, sector, 0, 0x00));
            EXPECT_FALSE(x.IsFlagSet(Flag::kCF)) << int{sector} << ": " << std::hex << x.AX();
        }
        fresh.machine.Stop();
        EXPECT_EQ(std::filesystem::exists(file), replace);
        if (replace) {
            EXPECT_TRUE(FileBytes(file) == other);
        }
    }
}

// An image file that another program only renames or moves while it is mounted, or whose first
// name it removes while a second (hard) link stays, is still a file with a name: the guest's
// writes go on landing in it, without an error, where the name now leads.
TEST_F(BiosDiskTest, WriteToAnImageRenamedOrMovedMeanwhileLandsInIt) {
    const std::filesystem::path file = folder / "m.img";
    struct Case {
        const char* name;
        std::filesystem::path now;
    };
    const Case cases[] = {
        {"renamed", folder / "moved.img"},
        {"moved to another folder", folder / "sub" / "m.img"},
        {"first of two links removed", folder / "link.img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QorBoard fresh;
        std::vector<uint8_t> expected = PatternImage(720);
        test_support::WriteFileBytes(file, expected);
        ASSERT_TRUE(fresh.MountFloppy(file.string()));
        ASSERT_TRUE(fresh.PowerOn());
        std::filesystem::create_directories(c.now.parent_path());
        if (c.now.filename() == "link.img") {
            std::filesystem::create_hard_link(file, c.now);
            std::filesystem::remove(file);
        } else {
            std::filesystem::rename(file, c.now);
        }
        X86Cpu8086& x = fresh.Cpu();
        x.LoadDataSegment(&x.ES, 0x2000, false);
        uint8_t* ram = fresh.machine.memory->RamBase();
        std::fill(ram + 0x20000, ram + 0x20200, uint8_t{0x99});
        std::fill_n(expected.begin() + 512, 512, uint8_t{0x99});
        test_support::TakeConsoleLines(fresh.console);
        EXPECT_TRUE(Int13On(fresh, 0x03, 1, 0x0002, 0, 0x00));
        EXPECT_FALSE(x.IsFlagSet(Flag::kCF));
        EXPECT_EQ(x.AX(), 0x0001);
        EXPECT_TRUE(FileBytes(c.now) == expected);
        EXPECT_TRUE(test_support::ConsoleLines(fresh.console).empty());
        fresh.machine.Stop();
        std::filesystem::remove(c.now);
    }
}

// A drive without media is not ready (80h), so that DOS says "Not ready"; a drive that does not
// exist is a bad command (01h). The reset, the status and the drive type still answer.
TEST_F(BiosDiskTest, InvalidOrEmptyDrivesReportFailure) {
    Start();
    struct Case {
        uint8_t ah;
        uint8_t dl;
        bool handled;
        bool carry;
        uint8_t status;
    };
    const Case cases[] = {
        {0x02, 0x02, false, true, 0x01},  // no third floppy
        {0x02, 0x82, false, true, 0x01},  // no third hard disk
        {0x02, 0x01, false, true, 0x80},  // empty B:
        {0x03, 0x01, false, true, 0x80},
        {0x08, 0x01, false, true, 0x80},
        {0x02, 0x80, false, true, 0x80},  // empty C:
        {0x08, 0x80, false, true, 0x80},
        {0x00, 0x01, true, false, 0x00},
        {0x01, 0x01, true, false, 0x00},
        {0x15, 0x01, true, false, 0x01},  // a diskette drive, without change detection
        {0x15, 0x80, true, false, 0x00},  // no hard disk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.ah} << " " << int{c.dl});
        EXPECT_EQ(Int13(c.ah, 1, 0x0001, 0, c.dl), c.handled);
        EXPECT_EQ(Carry(), c.carry);
        EXPECT_EQ(cpu->AH(), c.status);
    }
}

// A transfer refused before its first sector, for a drive that does not exist or holds no media,
// has done no sector: AL comes back 0, as after any other failed transfer, and never as the count
// asked for, which a caller that goes on from the sectors done would take for a whole transfer.
TEST_F(BiosDiskTest, TransferRefusedBeforeItsFirstSectorReportsNoSectorDone) {
    Start();
    struct Case {
        uint8_t ah;
        uint8_t dl;
        uint8_t status;
    };
    const Case cases[] = {
        {0x02, 0x02, 0x01},  // no third floppy
        {0x03, 0x82, 0x01},  // no third hard disk
        {0x02, 0x01, 0x80},  // empty B: read
        {0x03, 0x01, 0x80},  // write
        {0x04, 0x01, 0x80},  // verify
        {0x02, 0x80, 0x80},  // empty C: read
        {0x0A, 0x80, 0x80},  // read long
        {0x0B, 0x81, 0x80},  // empty D: write long
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.ah} << " " << int{c.dl});
        Int13(c.ah, 5, 0x0001, 0, c.dl, 0x0200);
        EXPECT_TRUE(Carry());
        EXPECT_EQ(cpu->AX(), c.status << 8);
        EXPECT_EQ(cpu->BX(), 0x0200);
        EXPECT_EQ(cpu->CX(), 0x0001);
        EXPECT_EQ(cpu->DX(), c.dl);
    }
}

// The reset's IRQ 6 reaches the guest once per call, and the acknowledge takes it off the line so
// that the next reset raises it again. Raising and at once lowering the line, as once done,
// cancelled the request in the interrupt controller before the processor could take it.
TEST_F(BiosDiskTest, EachResetDeliversOneIrq6) {
    // Boot sector: INT 0Eh to 0000:7C30, count at 0000:0500, interrupts on, two resets of A:.
    const std::vector<uint8_t> program = {
        0x31, 0xC0,                          // xor ax,ax
        0x8E, 0xD8,                          // mov ds,ax
        0xC7, 0x06, 0x38, 0x00, 0x30, 0x7C,  // mov word [0038h],7C30h
        0xC7, 0x06, 0x3A, 0x00, 0x00, 0x00,  // mov word [003Ah],0000h
        0xC6, 0x06, 0x00, 0x05, 0x00,        // mov byte [0500h],0
        0xFB,                                // sti
        0x31, 0xC0, 0x31, 0xD2, 0xCD, 0x13,  // xor ax,ax / xor dx,dx / int 13h
        0x31, 0xC0, 0xCD, 0x13,              // xor ax,ax / int 13h
        0xEB, 0xFE,                          // jmp $
    };
    // INT 0Eh: count, end of interrupt, return.
    const std::vector<uint8_t> handler = {0xFE, 0x06, 0x00, 0x05, 0xB0, 0x20, 0xE6, 0x20, 0xCF};
    std::vector<uint8_t> image = PatternImage(720);
    std::copy(program.begin(), program.end(), image.begin());
    std::copy(handler.begin(), handler.end(), image.begin() + 0x30);
    test_support::WriteFileBytes(folder / "a.img", image);
    ASSERT_TRUE(board.MountFloppy((folder / "a.img").string()));
    ASSERT_TRUE(board.PowerOn());
    X86Cpu8086& x = board.Cpu();
    const uint32_t loop = 0x7C00 + program.size() - 2;
    board.RunUntilAt(loop, 200000);
    ASSERT_EQ(x.CS.base + x.IP(), loop);
    board.RunMilliseconds(5);
    EXPECT_EQ(board.Ram8(0x500), 2);
    EXPECT_FALSE(board.machine.interrupts->IsIrqPending(6));
}

// AH=01h answers the status that the last call on that kind of drive ended with, as kept in the
// data area (0040:0041 for the diskette drives, 0040:0074 for the fixed disks), with CF set when
// it is an error; a program that asks after a failure learns why. The IBM PC and XT BIOS hand it
// back in AL, the diskette BIOS and the fixed-disk BIOS alike, where programs written for them
// read it; AH carries it as well, as later BIOSes have it.
TEST_F(BiosDiskTest, StatusOfTheLastOperationIsKept) {
    Start(720, 41820);
    struct Case {
        const char* name;
        uint8_t ah;
        uint16_t cx;
        uint8_t dl;
        uint8_t status;
    };
    const Case cases[] = {
        {"floppy read past the disk", 0x02, 0x2801, 0x00, 0x04},
        {"empty B:", 0x02, 0x0001, 0x01, 0x80},
        {"floppy read", 0x02, 0x0001, 0x00, 0x00},
        {"unknown floppy function", 0x41, 0x0001, 0x00, 0x01},
        {"hard-disk sector 0", 0x02, 0x0000, 0x80, 0x04},
        {"empty second hard disk", 0x02, 0x0001, 0x81, 0x80},
        {"unknown hard-disk function", 0x41, 0x0001, 0x80, 0x01},
        {"hard-disk read", 0x02, 0x0001, 0x80, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Int13(c.ah, 1, c.cx, 0, c.dl);
        const uint32_t field = (c.dl & 0x80) != 0 ? 0x474 : 0x441;
        EXPECT_EQ(board.Ram8(field), c.status);
        EXPECT_TRUE(Int13(0x01, 0x5A, 0, 0, c.dl));
        EXPECT_EQ(cpu->AX(), c.status * 0x101);
        EXPECT_EQ(Carry(), c.status != 0);
    }
    // Each kind of drive keeps its own.
    Int13(0x02, 1, 0x0000, 0, 0x80);
    Int13(0x02, 1, 0x0001, 0, 0x00);
    EXPECT_TRUE(Int13(0x01, 0, 0, 0, 0x80));
    EXPECT_EQ(cpu->AH(), 0x04);
    EXPECT_TRUE(Int13(0x01, 0, 0, 0, 0x01));
    EXPECT_EQ(cpu->AH(), 0x00);
}

TEST_F(BiosDiskTest, FloppyParametersByImageSize) {
    struct Case {
        uint32_t sectors;
        uint8_t type;
        uint16_t cx;
    };
    for (const Case& c : {Case{720, 0x01, 0x2709}, Case{2880, 0x04, 0x4F12}}) {
        SCOPED_TRACE(c.sectors);
        QorBoard fresh;
        test_support::WriteFileBytes(folder / "p.img", PatternImage(c.sectors));
        ASSERT_TRUE(fresh.MountFloppy((folder / "p.img").string()));
        ASSERT_TRUE(fresh.PowerOn());
        // The diskette parameter table moved into RAM, where the service can update it.
        uint8_t* ram = fresh.machine.memory->RamBase();
        std::copy(ram + 0xFEFC7, ram + 0xFEFC7 + 11, ram + 0x600);
        const uint8_t vector[4] = {0x00, 0x00, 0x60, 0x00};
        std::copy(vector, vector + 4, ram + 0x1E * 4);
        X86Cpu8086& x = fresh.Cpu();
        EXPECT_TRUE(Int13On(fresh, 0x08, 0, 0, 0, 0x00));
        EXPECT_FALSE(x.IsFlagSet(Flag::kCF));
        EXPECT_EQ(x.AH(), 0x00);
        EXPECT_EQ(x.BX() & 0xFF, c.type);
        EXPECT_EQ(x.CX(), c.cx);
        EXPECT_EQ(x.DX(), 0x0102);
        EXPECT_EQ(uint32_t{x.ES.selector} << 16 | x.DI(), 0x00600000u);
        EXPECT_EQ(x.ES.base, 0x600u);
        // The table's end-of-track byte follows the medium.
        EXPECT_EQ(fresh.Ram8(0x600 + 4), c.cx & 0x3F);
        // Unset (at or below 200h), the vector's table is left alone.
        std::fill(ram + 0x1E * 4, ram + 0x1E * 4 + 4, 0);
        ram[4] = 0x5A;
        EXPECT_TRUE(Int13On(fresh, 0x01, 0, 0, 0, 0x00));
        EXPECT_EQ(fresh.Ram8(4), 0x5A);
    }
}

TEST_F(BiosDiskTest, FloppyOnlyFunctionsAndDiskType) {
    Start();
    EXPECT_TRUE(Int13(0x15, 0, 0, 0, 0x00));
    EXPECT_FALSE(Carry());
    EXPECT_EQ(cpu->AH(), 0x01);
    for (uint8_t ah : {0x09, 0x0A, 0x0C, 0x10, 0x16, 0x41}) {
        SCOPED_TRACE(ah);
        EXPECT_TRUE(Int13(ah, 1, 0x0001, 0, 0x00));
        EXPECT_TRUE(Carry());
        EXPECT_EQ(cpu->AH(), 0x01);
    }
}

TEST_F(BiosDiskTest, HardDiskTransferRunsOnAcrossHeadsAndCylinders) {
    Start(720, 41820);
    DiskDrive* drive = board.Bios().hardDisks[0];
    ASSERT_NE(drive, nullptr);
    const auto heads = static_cast<uint32_t>(drive->Heads());
    const auto spt = static_cast<uint32_t>(drive->SectorsPerTrack());
    const auto cylinders = static_cast<uint32_t>(drive->Cylinders());
    ASSERT_GT(heads, 1u);
    // From the last sector of the last head of cylinder 0 into cylinder 1.
    const uint16_t cx = static_cast<uint16_t>(spt);
    EXPECT_TRUE(Int13(0x02, 2, cx, static_cast<uint8_t>(heads - 1), 0x80));
    EXPECT_FALSE(Carry());
    EXPECT_EQ(cpu->AL(), 2);
    EXPECT_EQ(LbaAt(0), heads * spt - 1);
    EXPECT_EQ(LbaAt(512), heads * spt);
    // Past the last cylinder the transfer stops with the sectors done.
    const uint32_t last = cylinders - 1;
    const auto lastCx = static_cast<uint16_t>((last & 0xFF) << 8 | (last & 0x300) >> 2 | spt);
    EXPECT_TRUE(Int13(0x02, 3, lastCx, static_cast<uint8_t>(heads - 1), 0x80));
    EXPECT_TRUE(Carry());
    EXPECT_EQ(cpu->AX(), 0x0401);

    EXPECT_TRUE(Int13(0x08, 0, 0, 0, 0x80));
    EXPECT_EQ(cpu->AH(), 0x00);
    EXPECT_EQ(cpu->CX() >> 8, last & 0xFF);
    EXPECT_EQ(cpu->CX() & 0xFF, (spt & 0x3F) | (last & 0x300) >> 2);
    // One hard disk attached, as the data area counts it.
    EXPECT_EQ(cpu->DX(), (heads - 1) << 8 | 0x01);
    EXPECT_EQ(board.Ram8(0x475), 1);
    EXPECT_TRUE(Int13(0x15, 0, 0, 0, 0x80));
    EXPECT_FALSE(Carry());
    EXPECT_EQ(cpu->AH(), 0x03);
    EXPECT_EQ(uint32_t{cpu->CX()} << 16 | cpu->DX(), cylinders * heads * spt);
    // Seek checks the position without moving: a head equal to the head count is refused.
    EXPECT_TRUE(Int13(0x0C, 0, 0x0001, static_cast<uint8_t>(heads), 0x80));
    EXPECT_TRUE(Carry());
    EXPECT_TRUE(Int13(0x0C, 0, 0x0001, 0, 0x80));
    EXPECT_FALSE(Carry());
}

// A transfer runs on to the next track only after a sector of its own: one that starts at sector 0
// or beyond the track's last sector names no sector and reads nothing (04h, sector not found).
TEST_F(BiosDiskTest, HardDiskTransferFromASectorOffTheTrackIsNotFound) {
    Start(720, 41820);
    const auto spt = static_cast<uint32_t>(board.Bios().hardDisks[0]->SectorsPerTrack());
    ASSERT_LT(spt, 63u);
    for (const uint32_t sector : {0u, spt + 1, 63u}) {
        for (const uint8_t function : {uint8_t{0x02}, uint8_t{0x04}}) {
            SCOPED_TRACE(::testing::Message() << "sector " << sector << ", AH=" << int{function});
            board.machine.memory->RamBase()[0x20000] = 0xEE;
            EXPECT_TRUE(Int13(function, 2, static_cast<uint16_t>(sector), 0, 0x80));
            EXPECT_TRUE(Carry());
            EXPECT_EQ(cpu->AX(), 0x0400);
            EXPECT_EQ(board.Ram8(0x20000), 0xEE);
        }
    }
}

// The fixed-disk parameter tables belong to whoever set vectors 41h and 46h: a program that keeps
// a table of its own in RAM, or uses vector 46h for something else (it is free on the XT), finds
// its bytes as it left them after any disk call.
TEST_F(BiosDiskTest, DiskCallsLeaveTablesInGuestMemoryAlone) {
    Start(720, 41820);
    uint8_t* ram = board.machine.memory->RamBase();
    const std::vector<uint8_t> table = {0x67, 0x02, 0x04, 0x2C, 0x01, 0x2C, 0x01, 0x0B,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00};
    std::copy(table.begin(), table.end(), ram + 0x600);
    std::fill(ram + 0x700, ram + 0x704, uint8_t{0xCF});
    for (const uint32_t vector : {0x41u, 0x46u}) {
        const uint32_t offset = vector == 0x41 ? 0x0600 : 0x0700;
        ram[vector * 4] = static_cast<uint8_t>(offset);
        ram[vector * 4 + 1] = static_cast<uint8_t>(offset >> 8);
        ram[vector * 4 + 2] = 0;
        ram[vector * 4 + 3] = 0;
    }
    // The second hard disk's slot is empty: its reset is served all the same.
    for (const uint8_t drive : {uint8_t{0x80}, uint8_t{0x81}}) {
        Int13(0x00, 0, 0, 0, drive);
        Int13(0x02, 1, 0x0001, 0, drive);
    }
    EXPECT_EQ(std::vector<uint8_t>(ram + 0x600, ram + 0x610), table);
    EXPECT_EQ(std::vector<uint8_t>(ram + 0x700, ram + 0x704), std::vector<uint8_t>(4, 0xCF));
}

// The diskette parameter table's end-of-track byte follows the medium in the drive; a drive
// without one has no sectors per track to give, and the reset or status call that still reaches
// it leaves the byte as it was rather than making it 0.
TEST_F(BiosDiskTest, EmptyDisketteDriveLeavesTheParameterTableAlone) {
    Start();
    uint8_t* ram = board.machine.memory->RamBase();
    std::copy(ram + 0xFEFC7, ram + 0xFEFC7 + 11, ram + 0x600);
    const uint8_t vector[4] = {0x00, 0x06, 0x00, 0x00};
    std::copy(vector, vector + 4, ram + 0x1E * 4);
    for (const uint8_t function : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x15}, uint8_t{0x02}}) {
        SCOPED_TRACE(int{function});
        ram[0x604] = 0x12;
        Int13(function, 1, 0x0001, 0, 0x01);
        EXPECT_EQ(board.Ram8(0x604), 0x12);
    }
    // A: holds a 9-sector medium.
    Int13(0x00, 0, 0, 0, 0x00);
    EXPECT_EQ(board.Ram8(0x604), 0x09);
}

// Formatting writes the track: a read-only image refuses it as write protected (03h), and a
// track the disk does not have is not found (04h), as the controller finds no such track, so that
// FORMAT stops there rather than report a disk larger than the image.
TEST_F(BiosDiskTest, FormatTakesOnlyTracksItCanWrite) {
    Start(720, 41820);
    const auto cylinders = static_cast<uint32_t>(board.Bios().hardDisks[0]->Cylinders());
    const auto heads = static_cast<uint8_t>(board.Bios().hardDisks[0]->Heads());
    const auto pastDisk =
        static_cast<uint16_t>((cylinders & 0xFF) << 8 | (cylinders & 0x300) >> 2 | 1);
    struct Case {
        const char* name;
        uint16_t cx;
        uint8_t head;
        uint8_t dl;
        uint8_t status;
    };
    const Case cases[] = {
        {"floppy track 39", 0x2701, 1, 0x00, 0x00},   {"floppy track 40", 0x2801, 0, 0x00, 0x04},
        {"floppy head 2", 0x0001, 2, 0x00, 0x04},     {"hard-disk last track", 0x0001, 0, 0x80, 0x00},
        {"hard-disk cylinder past the disk", pastDisk, 0, 0x80, 0x04},
        {"hard-disk head past the disk", 0x0001, heads, 0x80, 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Int13(0x05, 9, c.cx, c.head, c.dl));
        EXPECT_EQ(cpu->AH(), c.status);
        EXPECT_EQ(Carry(), c.status != 0);
    }
}

// The XT fixed-disk BIOS formats in three ways: a track (05h), a track marked bad (06h) and the
// drive from a cylinder on (07h). Each takes only what the disk has and could be written on, and
// a diskette drive knows only the first; an image's sectors keep their data, even with ES:BX
// naming every sector of the track as a diskette format's address fields do.
TEST_F(BiosDiskTest, HardDiskFormatsTracksAndTheDrive) {
    Start(720, 41820);
    const std::vector<uint8_t> before = FileBytes(folder / "c.img");
    const auto cylinders = static_cast<uint32_t>(board.Bios().hardDisks[0]->Cylinders());
    const auto heads = static_cast<uint8_t>(board.Bios().hardDisks[0]->Heads());
    const auto sectors = static_cast<uint32_t>(board.Bios().hardDisks[0]->SectorsPerTrack());
    const auto last =
        static_cast<uint16_t>(((cylinders - 1) & 0xFF) << 8 | ((cylinders - 1) & 0x300) >> 2 | 1);
    const auto past = static_cast<uint16_t>((cylinders & 0xFF) << 8 | (cylinders & 0x300) >> 2 | 1);
    struct Case {
        const char* name;
        uint8_t ah;
        uint16_t cx;
        uint8_t head;
        uint8_t dl;
        uint8_t status;
    };
    const Case cases[] = {
        {"track 0", 0x05, 0x0001, 0, 0x80, 0x00},
        {"bad track 0", 0x06, 0x0001, 0, 0x80, 0x00},
        {"bad track on the last cylinder", 0x06, last, static_cast<uint8_t>(heads - 1), 0x80, 0x00},
        {"bad track past the disk", 0x06, past, 0, 0x80, 0x04},
        {"bad track on a head past the disk", 0x06, 0x0001, heads, 0x80, 0x04},
        {"drive from cylinder 0", 0x07, 0x0001, 0, 0x80, 0x00},
        {"drive from the last cylinder", 0x07, last, 0, 0x80, 0x00},
        {"drive from past the disk", 0x07, past, 0, 0x80, 0x04},
        {"bad track on a diskette", 0x06, 0x0001, 0, 0x00, 0x01},
        {"diskette drive", 0x07, 0x0001, 0, 0x00, 0x01},
        {"empty second hard disk", 0x07, 0x0001, 0, 0x81, 0x80},
    };
    uint8_t* fields = board.machine.memory->RamBase() + 0x20000;  // ES:BX
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cylinder, head, sector number, size code 2 (512 bytes) for each sector of the track.
        const auto cylinder = static_cast<uint8_t>(c.cx >> 8);
        for (uint32_t r = 0; r < sectors; ++r) {
            const uint8_t field[4] = {cylinder, c.head, static_cast<uint8_t>(r + 1), 0x02};
            std::copy(field, field + 4, fields + r * 4);
        }
        Int13(c.ah, 5, c.cx, c.head, c.dl);
        EXPECT_EQ(cpu->AH(), c.status);
        EXPECT_EQ(Carry(), c.status != 0);
        EXPECT_EQ(board.Ram8((c.dl & 0x80) != 0 ? 0x474 : 0x441), c.status);
    }
    board.machine.Stop();
    EXPECT_TRUE(FileBytes(folder / "c.img") == before);
}

// Formatting a diskette track writes the diskette parameter table's fill byte (F6h in the ROM's
// table) into the sectors that the address fields at ES:BX name on that cylinder and head, one
// field (C, H, R, N) per sector, as many as the table's sectors per track, as the IBM BIOS has the
// controller do; other tracks, and fields that name no sector of the image, keep their bytes.
// Verifying a track afterwards changes nothing.
TEST_F(BiosDiskTest, FormatFillsTheTracksSectorsOnEveryDisketteSize) {
    struct Case {
        uint32_t sectors;
        uint32_t cylinders;
        uint32_t heads;
        uint32_t perTrack;
        int fill;  // -1: the ROM's table
    };
    const Case cases[] = {
        {320, 40, 1, 8, -1},  {360, 40, 1, 9, -1},   {640, 40, 2, 8, -1},     {720, 40, 2, 9, 0xE5},
        {1440, 80, 2, 9, -1}, {2400, 80, 2, 15, -1}, {2880, 80, 2, 18, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        QorBoard fresh;
        const std::filesystem::path file = folder / "f.img";
        std::vector<uint8_t> expected = PatternImage(c.sectors);
        test_support::WriteFileBytes(file, expected);
        ASSERT_TRUE(fresh.MountFloppy(file.string()));
        ASSERT_TRUE(fresh.PowerOn());
        X86Cpu8086& x = fresh.Cpu();
        uint8_t* ram = fresh.machine.memory->RamBase();
        uint8_t fill = 0xF6;
        if (c.fill >= 0) {
            // The guest's own copy of the table, as DOS keeps one.
            fill = static_cast<uint8_t>(c.fill);
            std::copy(ram + 0xFEFC7, ram + 0xFEFC7 + 11, ram + 0x600);
            ram[0x608] = fill;
            const uint8_t vector[4] = {0x00, 0x00, 0x60, 0x00};
            std::copy(vector, vector + 4, ram + 0x1E * 4);
        }
        const uint32_t cylinder = c.cylinders - 1;
        const uint32_t head = c.heads - 1;
        // Fields for the track's sectors in descending order; the second one names another head
        // and the fourth a sector number the track lacks: neither is written.
        for (uint32_t i = 0; i < c.perTrack; ++i) {
            const uint32_t r = (c.perTrack - i) % c.perTrack + 1;
            uint8_t* field = ram + 0x20000 + i * 4;
            field[0] = static_cast<uint8_t>(cylinder);
            field[1] = static_cast<uint8_t>(i == 1 ? head ^ 1 : head);
            field[2] = static_cast<uint8_t>(i == 3 ? c.perTrack + 1 : r);
            field[3] = 2;
            if (i != 1 && i != 3) {
                const uint32_t lba = (cylinder * c.heads + head) * c.perTrack + r - 1;
                std::fill_n(expected.begin() + lba * 512, 512, fill);
            }
        }
        x.LoadDataSegment(&x.ES, 0x2000, false);
        const auto perTrack = static_cast<uint8_t>(c.perTrack);
        const auto cx = static_cast<uint16_t>(cylinder << 8 | 1);
        const auto dh = static_cast<uint8_t>(head);
        EXPECT_TRUE(Int13On(fresh, 0x05, perTrack, cx, dh, 0x00));
        EXPECT_FALSE(x.IsFlagSet(Flag::kCF));
        EXPECT_EQ(x.AH(), 0x00);
        EXPECT_TRUE(FileBytes(file) == expected);
        EXPECT_TRUE(Int13On(fresh, 0x04, perTrack, cx, dh, 0x00));
        EXPECT_FALSE(x.IsFlagSet(Flag::kCF));
        fresh.machine.Stop();
        EXPECT_TRUE(FileBytes(file) == expected);
    }
}

// CH and CL bits 6-7 number at most 1024 cylinders: a larger disk reports those, the part that CHS
// transfers reach, rather than its count wrapped to the low 10 bits (1100 would read as 76).
TEST_F(BiosDiskTest, HardDiskParametersStopAt1024Cylinders) {
    for (const uint64_t cylinders : {uint64_t{1024}, uint64_t{1100}, uint64_t{1500}}) {
        SCOPED_TRACE(cylinders);
        QorBoard fresh;
        const std::filesystem::path big = folder / "big.img";
        test_support::WriteFileBytes(big, {});
        std::filesystem::resize_file(big, cylinders * 16 * 63 * 512);  // sparse
        ASSERT_TRUE(fresh.Mount(MediaClass::kHardDisk, 0, big.string()));
        ASSERT_TRUE(fresh.PowerOn());
        ASSERT_EQ(fresh.Bios().hardDisks[0]->Cylinders(), cylinders);
        X86Cpu8086& x = fresh.Cpu();
        EXPECT_TRUE(Int13On(fresh, 0x08, 0, 0, 0, 0x80));
        EXPECT_FALSE(x.IsFlagSet(Flag::kCF));
        // Cylinder 1023 (CH=FFh, CL bits 6-7 = 11b), 63 sectors, head 15, one disk.
        EXPECT_EQ(x.CX(), 0xFFFF);
        EXPECT_EQ(x.DX(), 0x0F01);
        // The last cylinder reported is one a transfer reaches.
        x.LoadDataSegment(&x.ES, 0x2000, false);
        EXPECT_TRUE(Int13On(fresh, 0x02, 1, 0xFFFF, 0x0F, 0x80));
        EXPECT_FALSE(x.IsFlagSet(Flag::kCF));
        EXPECT_EQ(x.AX(), 0x0001);
    }
}

// The IBM XT fixed-disk BIOS serves its checks and diagnostics on a drive that is there: an
// unmounted slot is not ready (80h), and a diskette drive knows none of them. The kept status
// follows each answer.
TEST_F(BiosDiskTest, HardDiskChecksAndDiagnosticsSucceed) {
    Start(720, 41820);
    struct Case {
        const char* name;
        uint8_t ah;
    };
    const Case cases[] = {
        {"initialise drive parameters", 0x09},
        {"alternate reset", 0x0D},
        {"test drive ready", 0x10},
        {"recalibrate", 0x11},
        {"controller RAM diagnostic", 0x12},
        {"drive diagnostic", 0x13},
        {"controller internal diagnostic", 0x14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Int13(0x02, 1, 0x0000, 0, 0x80);  // leaves 04h behind
        EXPECT_TRUE(Int13(c.ah, 0, 0x0001, 0, 0x80));
        EXPECT_FALSE(Carry());
        EXPECT_EQ(cpu->AH(), 0x00);
        EXPECT_EQ(board.Ram8(0x474), 0x00);
        Int13(c.ah, 0, 0x0001, 0, 0x81);
        EXPECT_TRUE(Carry());
        EXPECT_EQ(cpu->AH(), 0x80);
        Int13(c.ah, 0, 0x0001, 0, 0x00);
        EXPECT_TRUE(Carry());
        EXPECT_EQ(cpu->AH(), 0x01);
    }
}

// AH=15h answers the drive's type in AH with the carry clear: 03h is the type of a fixed disk, not
// a failure, and the status that AH=01h then reports is that of a call that succeeded, as the AT
// BIOS clears it there.
TEST_F(BiosDiskTest, HardDiskTypeLeavesASuccessfulStatus) {
    Start(720, 41820);
    for (const uint8_t before : {uint8_t{0x00}, uint8_t{0x04}}) {
        SCOPED_TRACE(int{before});
        Int13(0x02, 1, before == 0 ? 0x0001 : 0x0000, 0, 0x80);
        ASSERT_EQ(board.Ram8(0x474), before);
        EXPECT_TRUE(Int13(0x15, 0, 0, 0, 0x80));
        EXPECT_FALSE(Carry());
        EXPECT_EQ(cpu->AH(), 0x03);
        EXPECT_EQ(board.Ram8(0x474), 0x00);
        EXPECT_TRUE(Int13(0x01, 0, 0, 0, 0x80));
        EXPECT_FALSE(Carry());
        EXPECT_EQ(cpu->AH(), 0x00);
    }
}

// AH=15h on a diskette drive answers its type in AH with the carry clear: 01h for a drive without
// change detection, also one without a diskette in it. That is no failure: like every call but
// AH=01h it starts from a clear status, so AH=01h then reports success, as the IBM BIOS leaves it,
// and never the type taken for an error.
TEST_F(BiosDiskTest, DisketteTypeLeavesASuccessfulStatus) {
    Start();
    struct Case {
        const char* name;
        uint8_t dl;
        uint8_t type;
    };
    const Case cases[] = {
        {"A: with a diskette", 0x00, 0x01},
        {"empty B:", 0x01, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failure first, so that a status left alone shows too.
        Int13(0x02, 1, 0x2801, 0, 0x00);
        ASSERT_EQ(board.Ram8(0x441), 0x04);
        Int13(0x15, 0x5A, 0, 0, c.dl);
        EXPECT_FALSE(Carry());
        EXPECT_EQ(cpu->AH(), c.type);
        EXPECT_EQ(board.Ram8(0x441), 0x00);
        EXPECT_TRUE(Int13(0x01, 0, 0, 0, c.dl));
        EXPECT_FALSE(Carry());
        EXPECT_EQ(cpu->AX(), 0x0000);
    }
}

}  // namespace
}  // namespace emu::test
