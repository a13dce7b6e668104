// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/fdc_wd179x.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/storage/image_stream.h"
#include "emu/storage/storage_test_support.h"

namespace emu {
namespace {

using test::ImageFile;

constexpr uint32_t kBase = 0xC0;
// Variant 2 registers.
constexpr uint32_t kCommand = kBase + 0;  // STATUS on reads
constexpr uint32_t kTrack = kBase + 1;
constexpr uint32_t kSector = kBase + 2;
constexpr uint32_t kData = kBase + 3;
constexpr uint32_t kDrive = kBase + 4;  // IRQSTS on reads
constexpr uint64_t k360 = 368640;

class FdcWd179xTest : public ::testing::Test {
protected:
    FdcWd179xTest() : image("wd.img", k360) {}

    // A machine of the given variant running with drive 0 on the test's image, or on file.
    void Build(test::StorageMachine<FdcWd179x>& m, int variant = 2,
               const ImageFile* file = nullptr) {
        ASSERT_TRUE(m.CreateSubsystems());
        ASSERT_TRUE(m.controller->SetVariant(variant));
        ASSERT_TRUE(m.controller->ConnectPorts(kBase));
        ASSERT_TRUE(m.Slot(0)->Open((file != nullptr ? *file : image).Name()));
        ASSERT_TRUE(m.Run());
    }
    // A machine of the test's own on the image, drive 0 selected through the controller's
    // register and the selection settled; with fresh, on a freshly patterned image.
    void StartOwnMachine(test::StorageMachine<FdcWd179x>& m, bool fresh = true) {
        if (fresh) {
            ASSERT_TRUE(test::WriteFile(image.path, test::Pattern(k360)));
        }
        Build(m);
        m.controller->WriteDrive(0x01);
        m.controller->ReadStatus(false);
        m.controller->ReadStatus(false);
    }
    void SetUp() override {
        FdcWd179x::ResetPulseCounter();
        Build(machine);
    }
    void TearDown() override { FdcWd179x::ResetPulseCounter(); }

    uint8_t In(uint32_t port, bool quiet = false, uint8_t* repeat = nullptr) {
        uint8_t retry = 0;
        const uint8_t value = machine.ports->ReadByte(port, quiet ? 1 : 0, &retry);
        if (repeat != nullptr) {
            *repeat = retry;
        }
        return value;
    }
    void Out(uint32_t port, uint8_t value) { machine.ports->WriteByte(port, value); }
    FdcWd179x& fdc() { return *machine.controller; }
    // Selects drive 0 and lets the selection complete.
    void SelectDrive0() {
        Out(kDrive, 0x01);
        ASSERT_EQ(fdc().SelectedIndex(), 0);
        In(kCommand);
        In(kCommand);
    }

    ImageFile image;
    test::StorageMachine<FdcWd179x> machine;
};

TEST_F(FdcWd179xTest, RestoreReportsBusyThenItsEnd) {
    FdcWd179x unplaced;
    EXPECT_EQ(unplaced.name.CompareC("FDC WD179X"), 0);
    Out(kDrive, 0x01);
    EXPECT_EQ(fdc().SelectedIndex(), 0);
    // A command straight after the selection meets its busy evaluation and is ignored.
    Out(kCommand, 0x00);
    EXPECT_EQ(fdc().commandReg, 0);
    Out(kDrive, 0x01);
    EXPECT_EQ(In(kCommand), 0x07);
    ASSERT_TRUE(machine.Drive(0)->SeekTo(5, 0, 0));
    Out(kCommand, 0x00);  // RESTORE
    EXPECT_EQ(machine.Drive(0)->Cylinder(), 0u);
    EXPECT_EQ(In(kCommand), 0x07);
    EXPECT_EQ(In(kCommand), 0x26);
    EXPECT_EQ(In(kCommand), 0x24);  // idle: the type-I status keeps the track-0 line
    EXPECT_EQ(fdc().phase, FdcWd179x::kIdle);
    // In variant 1 an idle controller reports the index bit.
    test::StorageMachine<FdcWd179x> v1;
    Build(v1, 1);
    v1.controller->WriteDrive(0x04);  // drive 0, head 0
    v1.controller->ReadStatus(false);
    v1.controller->ReadStatus(false);
    EXPECT_EQ(v1.controller->ReadStatus(false), 0x26);
}

TEST_F(FdcWd179xTest, ReadSectorDeliversTheImagesSector) {
    SelectDrive0();
    Out(kTrack, 1);
    Out(kSector, 4);
    Out(kCommand, 0x80);
    std::vector<uint8_t> sector(512);
    for (uint8_t& byte : sector) {
        byte = In(kData);
    }
    const uint64_t offset = ((1 * 2 + 0) * 9 + 3) * 512;
    const std::vector<uint8_t> file = image.Bytes();
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), file.begin() + offset));
    EXPECT_EQ(fdc().phase, FdcWd179x::kIdle);
    EXPECT_TRUE(fdc().requestPending);  // variant 2 requests at the end of a read
    EXPECT_TRUE(machine.Slot(0)->activity);

    // A second READ of the same sector delivers the whole sector again.
    Out(kCommand, 0x80);
    for (uint8_t& byte : sector) {
        byte = In(kData);
    }
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), file.begin() + offset));
    EXPECT_EQ(fdc().phase, FdcWd179x::kIdle);
}

TEST_F(FdcWd179xTest, MultipleSectorReadRunsToTheEndOfTheTrack) {
    SelectDrive0();
    Out(kSector, 3);
    Out(kCommand, 0x90);
    EXPECT_EQ(fdc().sectorsLeft, 7);
    std::vector<uint8_t> data;
    for (int i = 0; i < 7 * 512; ++i) {
        data.push_back(In(kData));
    }
    EXPECT_EQ(fdc().phase, FdcWd179x::kIdle);
    const std::vector<uint8_t> file = image.Bytes();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 2 * 512));
    EXPECT_EQ(fdc().sectorReg, 9);
}

// The status after a sector command is that command's: no bit of it but its errors. Bit 5 would
// say a deleted data mark (READ) or a write fault (WRITE) and bit 1 a data request; the idle
// status once set bit 5 after every READ and WRITE (and bit 1 too in variant 1).
TEST_F(FdcWd179xTest, StatusAfterASectorCommandHoldsOnlyItsErrors) {
    struct Case {
        uint8_t command;
        uint8_t sector;
        int bytes;  // moved by DATA accesses
        uint8_t status;
    };
    const Case cases[] = {
        {0x80, 4, 512, 0x00},      // READ
        {0x90, 8, 2 * 512, 0x00},  // multi-sector READ to the end of the track
        {0xA0, 4, 512, 0x00},      // WRITE
        {0xB0, 8, 2 * 512, 0x00},  // multi-sector WRITE
        {0x80, 10, 0, 0x10},       // READ of a sector the track lacks: record not found
    };
    for (const int variant : {2, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("variant " + std::to_string(variant) + ", command " +
                         std::to_string(c.command) + ", sector " + std::to_string(c.sector));
            test::StorageMachine<FdcWd179x> m;
            Build(m, variant);
            FdcWd179x& wd = *m.controller;
            wd.WriteDrive(variant == 1 ? 0x04 : 0x01);  // drive 0, head 0
            wd.ReadStatus(false);
            wd.ReadStatus(false);
            wd.WriteSector(c.sector);
            wd.WriteCommand(c.command);
            for (int i = 0; i < c.bytes; ++i) {
                if ((c.command & 0x20) != 0) {
                    wd.WriteData(0x6C);
                } else {
                    wd.ReadData(false);
                }
            }
            ASSERT_EQ(wd.phase, FdcWd179x::kIdle);
            EXPECT_EQ(wd.ReadStatus(false), c.status);
            EXPECT_EQ(wd.ReadStatus(false), c.status);
            m.Stop();
        }
    }
}

// A WRITE is in the image file when its last byte has gone in, on every diskette size of the
// controller and for the single and the multiple sector command: a program killed afterwards, or
// another program that reads the image meanwhile, finds it there. The drive once kept the last
// sector in memory until the guest moved it elsewhere or the machine stopped.
TEST_F(FdcWd179xTest, WrittenSectorIsInTheFileWhenTheWriteEnds) {
    struct Case {
        uint64_t size;
        int variant;  // 0 or 2, which select drive 0 and the head alike
        bool multiple;
    };
    const Case cases[] = {
        {163840, 2, false}, {184320, 2, true}, {327680, 2, false}, {368640, 2, true},
        {409600, 2, false}, {737280, 2, true}, {819200, 2, false}, {819200, 0, true},
        {839680, 2, false}, {839680, 0, true}, {1228800, 2, true}, {1474560, 2, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.size) + " v" + std::to_string(c.variant);
        ImageFile file("wd-write.img", c.size);
        test::StorageMachine<FdcWd179x> m;
        Build(m, c.variant, &file);
        FdcWd179x& wd = *m.controller;
        const DiskDrive& drive = *m.Drive(0);
        // The last head of the last cylinder: its last sector, or its last two.
        const int head = static_cast<int>(drive.Heads()) - 1;
        wd.WriteDrive(static_cast<uint8_t>(0x01 | head << 4));
        wd.ReadStatus(false);
        wd.ReadStatus(false);
        wd.WriteData(static_cast<uint8_t>(drive.Cylinders() - 1));
        wd.WriteCommand(0x10);
        wd.ReadStatus(false);
        wd.ReadStatus(false);
        ASSERT_EQ(drive.Cylinder(), drive.Cylinders() - 1) << what;
        ASSERT_EQ(drive.Head(), static_cast<uint64_t>(head)) << what;
        const auto perTrack = static_cast<int>(drive.SectorsPerTrack());
        const int sectors = c.multiple ? 2 : 1;
        wd.WriteSector(static_cast<uint8_t>(perTrack - sectors + 1));
        wd.WriteCommand(c.multiple ? 0xB0 : 0xA0);
        ASSERT_EQ(wd.phase, FdcWd179x::kWriting) << what;
        const int bytes = sectors * static_cast<int>(drive.BytesPerSector());
        std::vector<uint8_t> expected = file.Bytes();
        ASSERT_EQ(expected.size(), c.size) << what;
        for (int i = 0; i < bytes; ++i) {
            wd.WriteData(static_cast<uint8_t>(i ^ 0x5A));
            expected[expected.size() - static_cast<size_t>(bytes - i)] =
                static_cast<uint8_t>(i ^ 0x5A);
        }
        EXPECT_EQ(wd.phase, FdcWd179x::kIdle) << what;
        EXPECT_FALSE(wd.requestPending) << what;
        EXPECT_EQ(wd.ReadStatus(false), 0x00) << what;  // no error
        EXPECT_TRUE(file.Bytes() == expected) << what;
    }
}

// A WRITE whose sector the host refuses to store (a full disk, here a file-size limit) ends with
// Record Not Found and the end request, as a step to the next sector that cannot write one back
// does: the guest does not take a sector that is not in the image as written.
TEST_F(FdcWd179xTest, WriteThatTheHostRefusesEndsWithRecordNotFound) {
    test::StorageMachine<FdcWd179x> m;
    StartOwnMachine(m);
    FdcWd179x& wd = *m.controller;
    wd.WriteSector(9);  // bytes 4096-4607, past the limit below
    wd.WriteCommand(0xA0);
    ASSERT_EQ(wd.phase, FdcWd179x::kWriting);
    wd.requestPending = false;
    {
        test_support::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        for (int i = 0; i < 512; ++i) {
            wd.WriteData(0x33);
        }
    }
    EXPECT_EQ(wd.phase, FdcWd179x::kIdle);
    EXPECT_TRUE(wd.requestPending);
    EXPECT_EQ(wd.ReadStatus(false), 0x10);  // record not found
    EXPECT_EQ(image.Bytes(), test::Pattern(k360));
}

// The read-modify-write of a FAT or directory sector: a WRITE straight after a READ of the same
// sector, registers unchanged, takes the whole sector from its first byte.
TEST_F(FdcWd179xTest, WriteAfterAReadOfTheSameSectorStoresTheWholeSector) {
    SelectDrive0();
    Out(kSector, 2);
    Out(kCommand, 0x80);
    for (int i = 0; i < 512; ++i) {
        In(kData);
    }
    ASSERT_EQ(fdc().phase, FdcWd179x::kIdle);
    Out(kCommand, 0xA0);
    ASSERT_EQ(fdc().phase, FdcWd179x::kWriting);
    for (int i = 0; i < 512; ++i) {
        Out(kData, static_cast<uint8_t>(i ^ 0xE5));
    }
    EXPECT_EQ(fdc().phase, FdcWd179x::kIdle);
    Out(kSector, 3);  // the move writes the sector back
    std::vector<uint8_t> expected = test::Pattern(k360);
    for (int i = 0; i < 512; ++i) {
        expected[512 + i] = static_cast<uint8_t>(i ^ 0xE5);
    }
    EXPECT_EQ(image.Bytes(), expected);
}

// The write-protect input is sampled first: a WRITE to a read-only image ends at once with
// Write Protect (bit 6) and the end request, and the bit shows until the next command, which
// starts without it.
TEST_F(FdcWd179xTest, WriteToAReadOnlyImageEndsAtOnceWithWriteProtect) {
    FileImageStream::SetWriteDeniedPolicy([](const common::PathString&) { return true; });
    test::StorageMachine<FdcWd179x> m;
    StartOwnMachine(m, false);
    FileImageStream::SetWriteDeniedPolicy(nullptr);
    ASSERT_FALSE(m.Drive(0)->IsWritable());
    FdcWd179x& wd = *m.controller;
    wd.WriteSector(10);  // not on the track: write protect is sampled before the search
    wd.WriteCommand(0xA0);
    EXPECT_EQ(wd.phase, FdcWd179x::kIdle);
    EXPECT_TRUE(wd.requestPending);
    EXPECT_EQ(wd.ReadStatus(false), 0x40);  // write protect
    wd.WriteSector(1);
    wd.WriteCommand(0xA0);
    EXPECT_EQ(wd.ReadStatus(false), 0x40);
    for (int i = 0; i < 512; ++i) {
        wd.WriteData(0xE5);
    }
    EXPECT_EQ(wd.ReadStatus(false), 0x40);
    // A READ that FORCE INTERRUPT ends before its first byte has none of that Write Protect.
    wd.WriteCommand(0x80);
    wd.WriteCommand(0xD0);
    EXPECT_EQ(wd.ReadStatus(false), 0x00);
    wd.WriteCommand(0xA0);
    EXPECT_EQ(wd.ReadStatus(false), 0x40);
    wd.WriteCommand(0x80);
    EXPECT_EQ(wd.ReadStatus(false), 0x03);
    wd.WriteCommand(0xD0);
    // So is a WRITE TRACK's (a format of the protected diskette), where a READ TRACK, which
    // writes nothing, ends with its Lost Data.
    for (const uint8_t command : {uint8_t{0xF0}, uint8_t{0xE4}}) {
        SCOPED_TRACE(command);
        wd.requestPending = false;
        wd.WriteCommand(command);
        EXPECT_EQ(wd.phase, FdcWd179x::kIdle);
        EXPECT_TRUE(wd.requestPending);
        EXPECT_EQ(wd.ReadStatus(false), command == 0xF0 ? 0x40 : 0x04);
        EXPECT_EQ(wd.ReadStatus(false), command == 0xF0 ? 0x40 : 0x04);
    }
    m.Stop();
    EXPECT_EQ(image.Bytes(), test::Pattern(k360));
}

// A sector that the host refuses to store (as on a full disk), at the step of a multi-sector
// WRITE to the next sector or at the last byte of a single-sector one, ends the command with
// Record Not Found and the end request, and is dropped: the guest was told that the write failed,
// so the sector must not reach the image later, nor keep the drive from moving. The next READ over
// it finds the image's bytes and steps on to the next sector. The drive once kept the sector
// dirty: that READ got the refused bytes and then Record Not Found, and the stop wrote them.
TEST_F(FdcWd179xTest, SectorTheHostRefusesEndsWithRecordNotFoundAndIsDropped) {
    for (const uint8_t command : {uint8_t{0xB0}, uint8_t{0xA0}}) {
        SCOPED_TRACE(command == 0xB0 ? "multi-sector write" : "single-sector write");
        test::StorageMachine<FdcWd179x> m;
        StartOwnMachine(m);
        FdcWd179x& wd = *m.controller;
        wd.WriteData(2);
        wd.WriteCommand(0x10);  // SEEK to track 2, beyond the bytes the host takes below
        wd.ReadStatus(false);
        wd.ReadStatus(false);
        ASSERT_EQ(m.Drive(0)->Cylinder(), 2u);
        wd.WriteSector(1);
        wd.WriteCommand(command);
        wd.requestPending = false;
        const std::vector<uint8_t> pattern = test::Pattern(k360);
        const size_t track2 = 2 * 2 * 9 * 512;
        {
            test_support::FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.Active());
            for (int i = 0; i < 512; ++i) {
                wd.WriteData(0x11);
            }
            if (command == 0xB0) {
                wd.WriteData(0x22);  // the first byte of sector 2: the step refuses sector 1
            }
            EXPECT_EQ(wd.phase, FdcWd179x::kIdle);
            EXPECT_TRUE(wd.requestPending);
            EXPECT_FALSE(m.Drive(0)->IsSectorDirty());
            EXPECT_EQ(wd.ReadStatus(false), 0x10);  // record not found
            for (int i = 1; i < 512; ++i) {
                wd.WriteData(0x22);
            }
            EXPECT_EQ(wd.ReadStatus(false), 0x10);
            wd.WriteSector(1);
            wd.WriteCommand(0x90);
            wd.requestPending = false;
            for (size_t i = 0; i < 513; ++i) {
                ASSERT_EQ(wd.ReadData(false), pattern[track2 + i]) << i;
            }
            EXPECT_EQ(wd.phase, FdcWd179x::kReading);
            EXPECT_FALSE(wd.requestPending);
        }
        m.Stop();
        EXPECT_EQ(image.Bytes(), pattern);
    }
}

// A sector that the image no longer holds (its file cut short by another program, or a read the
// host fails) ends the READ or WRITE with Record Not Found and the end request, as the chip ends
// one whose sector it cannot get; the sectors before it arrive whole. The transfer once stood
// still on it for ever, busy, every DATA read giving 00h and every written byte dropped.
TEST_F(FdcWd179xTest, SectorTheImageLacksEndsWithRecordNotFound) {
    struct Case {
        uint8_t command;
        int sectorsWhole;  // sectors 1.. that the cut image keeps on the last track, side 0
    };
    const Case cases[] = {{0x80, 0}, {0x90, 4}, {0xA0, 0}, {0xB0, 4}};
    const uint64_t lastTrack = 39 * 2 * 9 * 512;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command));
        test::StorageMachine<FdcWd179x> m;
        StartOwnMachine(m);
        FdcWd179x& wd = *m.controller;
        wd.WriteData(39);
        wd.WriteCommand(0x10);
        wd.ReadStatus(false);
        wd.ReadStatus(false);
        const uint64_t kept = lastTrack + static_cast<uint64_t>(c.sectorsWhole) * 512;
        ASSERT_EQ(truncate(image.path.c_str(), static_cast<off_t>(kept)), 0);
        wd.WriteSector(1);
        wd.WriteCommand(c.command);
        ASSERT_NE(wd.phase, FdcWd179x::kIdle);
        wd.requestPending = false;
        const bool write = (c.command & 0xE0) == 0xA0;
        for (int i = 0; i < c.sectorsWhole * 512; ++i) {
            if (write) {
                wd.WriteData(0x5A);
            } else {
                ASSERT_EQ(wd.ReadData(false), test::PatternByte(lastTrack + i)) << i;
            }
        }
        EXPECT_NE(wd.phase, FdcWd179x::kIdle);  // the whole sectors leave it under way
        for (int i = 0; i < 4 && wd.phase != FdcWd179x::kIdle; ++i) {
            if (write) {
                wd.WriteData(0x5A);
            } else {
                EXPECT_EQ(wd.ReadData(false), 0x00);
            }
        }
        EXPECT_EQ(wd.phase, FdcWd179x::kIdle);
        EXPECT_TRUE(wd.requestPending);
        EXPECT_EQ(wd.ReadStatus(false) & 0x11, 0x10);  // record not found
        m.Stop();
        std::vector<uint8_t> expected = test::Pattern(kept);
        if (write) {
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(lastTrack), expected.end(),
                      uint8_t{0x5A});
        }
        EXPECT_TRUE(image.Bytes() == expected);
    }
}

// A sector command for a sector number that the track lacks (0, or beyond its last sector) ends
// at once with Record Not Found and the end request, and moves no data: it does not transfer
// the sector the drive was on before.
TEST_F(FdcWd179xTest, SectorCommandForASectorTheTrackLacksIsNotFound) {
    for (const uint8_t command : {uint8_t{0x80}, uint8_t{0xA0}}) {
        for (const uint8_t sector : {uint8_t{0}, uint8_t{10}}) {
            test::StorageMachine<FdcWd179x> m;
            StartOwnMachine(m);
            FdcWd179x& wd = *m.controller;
            wd.WriteSector(2);
            wd.WriteSector(sector);
            wd.requestPending = false;
            wd.WriteCommand(command);
            const std::string what = std::to_string(command) + "/" + std::to_string(sector);
            EXPECT_EQ(wd.phase, FdcWd179x::kIdle) << what;
            EXPECT_TRUE(wd.requestPending) << what;
            EXPECT_EQ(wd.ReadStatus(false), 0x10) << what;  // record not found
            EXPECT_EQ(wd.ReadData(false), 0x00) << what;
            for (int i = 0; i < 512; ++i) {
                wd.WriteData(0xE5);
            }
            EXPECT_EQ(wd.ReadStatus(false), 0x10) << what;
            wd.WriteSector(3);  // a found sector and a new command go on as usual
            wd.WriteCommand(0x80);
            EXPECT_EQ(wd.phase, FdcWd179x::kReading) << what;
            EXPECT_EQ(wd.ReadData(false), test::PatternByte(1024)) << what;
            m.Stop();
            EXPECT_EQ(image.Bytes(), test::Pattern(k360)) << what;
        }
    }
}

// After a sector command the status holds that command's result: a later write of the sector or
// track register, even of a number the drive cannot reach (a BIOS probing the sectors per track),
// does not change it.
TEST_F(FdcWd179xTest, RegisterWritesAfterASectorCommandLeaveItsStatus) {
    test::StorageMachine<FdcWd179x> m;
    StartOwnMachine(m);
    FdcWd179x& wd = *m.controller;
    wd.WriteSector(1);
    wd.WriteCommand(0x80);
    for (int i = 0; i < 512; ++i) {
        wd.ReadData(false);
    }
    ASSERT_EQ(wd.phase, FdcWd179x::kIdle);
    EXPECT_EQ(wd.ReadStatus(false), 0x00);
    wd.WriteSector(10);
    EXPECT_EQ(wd.ReadStatus(false), 0x00);
    wd.WriteTrack(200);
    EXPECT_EQ(wd.ReadStatus(false), 0x00);
    // A command that did not find its sector keeps saying so.
    wd.WriteCommand(0x80);
    EXPECT_EQ(wd.ReadStatus(false), 0x10);
    wd.WriteSector(2);
    EXPECT_EQ(wd.ReadStatus(false), 0x10);
    m.Stop();
}

TEST_F(FdcWd179xTest, MediaChangeOfTheSelectedDriveRequests) {
    SelectDrive0();
    fdc().requestPending = false;
    machine.Slot(0)->SetLatch(false);
    EXPECT_EQ(fdc().statusReg & 0x80, 0x80);
    EXPECT_TRUE(fdc().requestPending);
    EXPECT_EQ(In(kCommand) & 0xC0, 0x00);
}

// Changing the diskette does not move the head: the new medium is read and written at the track
// the track register names and the side the drive register chose, as before the change.
TEST_F(FdcWd179xTest, MediaChangeKeepsTheHeadOnItsTrackAndSide) {
    ImageFile other("wd_other.img", k360);
    Out(kDrive, 0x11);  // drive 0, side 1
    In(kCommand);
    In(kCommand);
    Out(kData, 5);
    Out(kCommand, 0x10);  // SEEK to track 5
    In(kCommand);
    In(kCommand);
    ASSERT_EQ(machine.Drive(0)->Cylinder(), 5u);
    struct Case {
        const char* name;
        void (*change)(test::StorageMachine<FdcWd179x>&, const ImageFile&);
    };
    const Case cases[] = {
        {"latch",
         [](test::StorageMachine<FdcWd179x>& m, const ImageFile&) {
             m.Slot(0)->SetLatch(false);
             m.Slot(0)->SetLatch(true);
         }},
        {"swap",
         [](test::StorageMachine<FdcWd179x>& m, const ImageFile& next) {
             m.Slot(0)->Close();
             ASSERT_TRUE(m.Slot(0)->Open(next.Name()));
         }},
    };
    for (const Case& c : cases) {
        c.change(machine, other);
        EXPECT_EQ(machine.Drive(0)->Cylinder(), 5u) << c.name;
        EXPECT_EQ(machine.Drive(0)->Head(), 1u) << c.name;
        Out(kSector, 3);
        Out(kCommand, 0x80);
        ASSERT_EQ(fdc().phase, FdcWd179x::kReading) << c.name;
        EXPECT_EQ(In(kData), test::PatternByte(((5 * 2 + 1) * 9 + 2) * 512)) << c.name;
    }
}

// The pulse counter is one for every controller; each test starts it from 0. A guest polling
// without a drive for long enough takes it past 2^31 and round its 32 bits: the pulse goes on.
TEST_F(FdcWd179xTest, WithoutADriveTheStatusPulsesBusy) {
    for (const uint32_t start : {0u, 0x7FFFFFF0u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(start);
        FdcWd179x::ResetPulseCounter(start);
        std::string pattern;
        for (int i = 0; i < 32; ++i) {
            const uint8_t status = In(kCommand);
            EXPECT_EQ(status & 0x08, 0x08);
            pattern += (status & 1) != 0 ? '1' : '0';
            EXPECT_EQ(In(kCommand, true) & 0x08, 0x08);  // quiet reads do not advance it
        }
        EXPECT_EQ(pattern, "11111110000000001111111000000000");
        EXPECT_EQ(FdcWd179x::PulseCounter(), start + 32);
    }
}

TEST_F(FdcWd179xTest, RefusedMovementsSetTheSeekError) {
    SelectDrive0();
    Out(kCommand, 0x60);  // STEP-OUT at track 0
    EXPECT_EQ(fdc().statusReg, 0x10);
    EXPECT_EQ(fdc().trackReg, 0);
    In(kCommand);
    In(kCommand);
    Out(kSector, 0);
    EXPECT_EQ(fdc().statusReg, 0x10);
    In(kCommand);
    Out(kSector, 10);  // beyond the 9 sectors of a track; the register holds it all the same
    EXPECT_EQ(fdc().statusReg, 0x10);
    EXPECT_EQ(fdc().sectorReg, 10);
    EXPECT_EQ(machine.Drive(0)->Sector(), 0u);
    // The chip's status knows nothing of a register write: the guest sees no error.
    EXPECT_EQ(In(kCommand) & 0x10, 0x00);
    // STEP right after Init moves by 0.
    Out(kTrack, 3);
    fdc().stepDirection = 0;
    In(kCommand);
    Out(kCommand, 0x20);
    EXPECT_EQ(fdc().trackReg, 3);
    EXPECT_EQ(machine.Drive(0)->Cylinder(), 3u);
}

// The status that follows a RESTORE, SEEK or STEP as the guest meets it, whether it polls STATUS
// until busy clears or (as the Poisk-1 does) waits on IRQSTS and then reads STATUS once: the
// drive's track-0 line shows, and a movement that went well shows no seek error, also right after
// a sector command that found no record. The idle status once dropped track 0, and the Record
// Not Found of the command before showed as the RESTORE's own Seek Error. A movement the drive
// refused keeps its Seek Error until the next command, as the chip's status does: it once showed
// only in the status read that ended the command, so a guest waiting on IRQSTS never saw it.
TEST_F(FdcWd179xTest, TypeOneStatusShowsTrackZeroAndNoErrorOfTheCommandBefore) {
    struct Case {
        const char* name;
        uint8_t startTrack;
        bool notFoundBefore;
        uint8_t command;
        uint8_t data;
        uint8_t bits;  // seek error and track 0 of the first status with busy clear
    };
    const Case cases[] = {
        {"RESTORE", 5, false, 0x00, 0, 0x04},
        {"SEEK to track 0", 3, false, 0x10, 0, 0x04},
        {"SEEK to track 7", 0, false, 0x10, 7, 0x00},
        {"RESTORE after a record not found", 5, true, 0x00, 0, 0x04},
        {"SEEK after a record not found", 0, true, 0x10, 7, 0x00},
        {"STEP-IN after a record not found", 2, true, 0x40, 0, 0x00},
        {"SEEK beyond the last track", 3, false, 0x10, 45, 0x10},
        {"STEP-IN beyond the last track", 39, false, 0x40, 0, 0x10},
    };
    for (const bool irqStatus : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (irqStatus ? ", IRQSTS" : ", polled"));
            test::StorageMachine<FdcWd179x> m;
            StartOwnMachine(m);
            FdcWd179x& wd = *m.controller;
            wd.WriteData(c.startTrack);
            wd.WriteCommand(0x10);
            wd.ReadStatus(false);
            wd.ReadStatus(false);
            ASSERT_EQ(m.Drive(0)->Cylinder(), c.startTrack);
            if (c.notFoundBefore) {
                wd.WriteSector(10);
                wd.WriteCommand(0x80);
                ASSERT_EQ(wd.ReadStatus(false) & 0x10, 0x10);
            }
            wd.WriteData(c.data);
            wd.WriteCommand(c.command);
            ASSERT_EQ(wd.commandReg, c.command);
            uint8_t status = 0x01;
            if (irqStatus) {
                uint8_t repeat = 1;
                for (int i = 0; i < 4 && repeat != 0; ++i) {
                    wd.ReadIrqStatus(false, &repeat);
                }
                ASSERT_EQ(repeat, 0);
                status = wd.ReadStatus(false);
            } else {
                for (int i = 0; i < 4 && (status & 0x01) != 0; ++i) {
                    status = wd.ReadStatus(false);
                }
            }
            EXPECT_EQ(status & 0x15, c.bits);
            EXPECT_EQ(wd.ReadStatus(false) & 0x15, c.bits);  // and it stays while idle
            m.Stop();
        }
    }
    // A sector command ended by FORCE INTERRUPT on track 0 keeps its own status, where bit 2
    // would be Lost Data.
    test::StorageMachine<FdcWd179x> m;
    StartOwnMachine(m);
    m.controller->WriteCommand(0x90);
    m.controller->ReadData(false);
    m.controller->WriteCommand(0xD0);
    EXPECT_EQ(m.controller->ReadStatus(false) & 0x1D, 0x00);
    m.Stop();
}

// A sector command where the drive could not follow the registers (a SEEK, STEP-IN or TRACK write
// beyond the diskette's last track, side 1 of a single-sided diskette) finds no record: the head
// is not over a track with that number. It once transferred the sector of the track the head had
// stayed on and reported success, so a guest probing for 80 tracks found them on a 40-track
// diskette, and a write went to the wrong track. A movement back to the diskette reads as before.
TEST_F(FdcWd179xTest, SectorCommandWhereTheDriveCouldNotFollowIsNotFound) {
    struct Case {
        const char* name;
        uint64_t size;
        int variant;
        void (*move)(FdcWd179x&);
        uint8_t track;  // the track register afterwards (variant 2's drive latch clears it)
    };
    const Case cases[] = {
        {"SEEK beyond the last track", k360, 2,
         [](FdcWd179x& wd) {
             wd.WriteData(45);
             wd.WriteCommand(0x10);
         },
         45},
        {"STEP-IN beyond the last track", k360, 2,
         [](FdcWd179x& wd) {
             wd.WriteData(39);
             wd.WriteCommand(0x10);
             wd.ReadStatus(false);
             wd.ReadStatus(false);
             wd.WriteCommand(0x40);
         },
         40},
        {"TRACK write beyond the last track", k360, 2, [](FdcWd179x& wd) { wd.WriteTrack(60); },
         60},
        {"side 1 of a single-sided diskette, variant 2", 184320, 2,
         [](FdcWd179x& wd) { wd.WriteDrive(0x11); }, 0},
        {"side 1 of a single-sided diskette, variant 0", 184320, 0,
         [](FdcWd179x& wd) { wd.WriteDrive(0x11); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFile file("wd-follow.img", c.size);
        test::StorageMachine<FdcWd179x> m;
        Build(m, c.variant, &file);
        FdcWd179x& wd = *m.controller;
        wd.WriteDrive(0x01);
        wd.ReadStatus(false);
        wd.ReadStatus(false);
        wd.WriteData(3);
        wd.WriteCommand(0x10);  // SEEK to track 3, where the head stays
        wd.ReadStatus(false);
        wd.ReadStatus(false);
        c.move(wd);
        wd.ReadStatus(false);
        wd.ReadStatus(false);
        EXPECT_EQ(wd.trackReg, c.track);
        for (const uint8_t command : {uint8_t{0x80}, uint8_t{0xA0}, uint8_t{0x90}}) {
            SCOPED_TRACE(command);
            wd.WriteSector(1);
            wd.requestPending = false;
            wd.WriteCommand(command);
            EXPECT_EQ(wd.phase, FdcWd179x::kIdle);
            EXPECT_EQ(wd.requestPending, c.variant == 2);
            EXPECT_EQ(wd.ReadStatus(false) & 0x11, 0x10);  // record not found
            EXPECT_EQ(wd.ReadData(false), 0x00);
            for (int i = 0; i < 512; ++i) {
                wd.WriteData(0xE5);
            }
        }
        EXPECT_EQ(file.Bytes(), test::Pattern(c.size));
        // Side 0 and a SEEK to a track the diskette has: the sector is there again.
        wd.WriteDrive(0x01);
        wd.ReadStatus(false);
        wd.ReadStatus(false);
        wd.WriteData(2);
        wd.WriteCommand(0x10);
        wd.ReadStatus(false);
        wd.ReadStatus(false);
        wd.WriteSector(4);
        wd.WriteCommand(0x80);
        ASSERT_EQ(wd.phase, FdcWd179x::kReading);
        const uint64_t heads = c.size == k360 ? 2 : 1;
        EXPECT_EQ(wd.ReadData(false), test::PatternByte((2 * heads * 9 + 3) * 512));
        m.Stop();
        EXPECT_EQ(file.Bytes(), test::Pattern(c.size));
    }
}

// A command for a drive that is not ready (no diskette, or its door open) ends at once with the
// end request, as the chip ends a command whose Ready input is false with an interrupt: the
// Poisk-1's guest, which waits on IRQSTS, goes on and finds no drive in the status. It was held
// on its IN for ever. A command while the controller is busy stays ignored without a request.
TEST_F(FdcWd179xTest, CommandWithoutAReadyDriveEndsWithARequest) {
    for (const bool doorOpened : {false, true}) {
        // FORCE INTERRUPT asks for its request with bit 3 (D8h), in every variant.
        for (const uint8_t command :
             {uint8_t{0x00}, uint8_t{0x10}, uint8_t{0x80}, uint8_t{0xA0}, uint8_t{0xD8}}) {
            SCOPED_TRACE(std::string(doorOpened ? "door opened " : "empty drive selected ") +
                         std::to_string(command));
            if (doorOpened) {
                SelectDrive0();
                machine.Slot(0)->SetLatch(false);
            } else {
                Out(kDrive, 0x02);
                ASSERT_EQ(fdc().SelectedIndex(), -1);
            }
            uint8_t repeat = 0;
            In(kDrive, false, &repeat);  // takes a request the selection left
            Out(kCommand, command);
            EXPECT_EQ(fdc().phase, FdcWd179x::kIdle);
            EXPECT_EQ(In(kDrive, false, &repeat), 0x00);
            EXPECT_EQ(repeat, 0);
            EXPECT_EQ(In(kCommand) & 0x08, 0x08);  // no drive
            In(kDrive, false, &repeat);
            EXPECT_EQ(repeat, 1);  // one request per command
            machine.Slot(0)->SetLatch(true);
        }
    }
    // Without bit 3 a FORCE INTERRUPT asks for none; with it a variant 0 controller, which
    // raises no request at a command's end, asks too.
    for (const int variant : {2, 0}) {
        test::StorageMachine<FdcWd179x> m;
        Build(m, variant);
        m.controller->WriteDrive(0x02);  // drive 1, empty
        m.controller->requestPending = false;
        m.controller->WriteCommand(0x00);
        EXPECT_EQ(m.controller->requestPending, variant == 2) << variant;
        m.controller->requestPending = false;
        m.controller->WriteCommand(0xD0);
        EXPECT_FALSE(m.controller->requestPending) << variant;
        m.controller->WriteCommand(0xD8);
        EXPECT_TRUE(m.controller->requestPending) << variant;
        m.Stop();
    }
    // Busy with a command under way: the next one is ignored and raises nothing.
    SelectDrive0();
    Out(kCommand, 0x80);
    ASSERT_EQ(fdc().phase, FdcWd179x::kReading);
    fdc().requestPending = false;
    Out(kCommand, 0x00);
    EXPECT_EQ(fdc().commandReg, 0x80);
    EXPECT_EQ(fdc().phase, FdcWd179x::kReading);
    EXPECT_FALSE(fdc().requestPending);
}

// READ ADDRESS, READ TRACK and WRITE TRACK move no bytes here. Each ends at once as the chip ends
// one whose bytes the processor does not serve: not busy, Lost Data and the end request. Once
// nothing ended them: a guest waiting on IRQSTS was held for ever, and one polling STATUS took
// a WRITE TRACK that formatted nothing for a formatted track.
TEST_F(FdcWd179xTest, TrackAndAddressCommandsEndWithLostData) {
    SelectDrive0();
    fdc().traceWrite[FdcWd179x::kCommand] = true;
    struct Case {
        uint8_t command;
        const char* trace;
    };
    const Case cases[] = {
        {0xC0, "[FDC] =>COMMAND = C0h (unknown command, ignored)"},  // READ ADDRESS
        {0xE4, "[FDC] =>COMMAND = E4h (unknown command, ignored)"},  // READ TRACK
        {0xF0, "[FDC] =>COMMAND = F0h (unknown command, ignored)"},  // WRITE TRACK
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        test_support::TakeConsoleLines(machine.console);
        Out(kCommand, c.command);
        EXPECT_EQ(test_support::TakeConsoleLines(machine.console),
                  (std::vector<std::string>{c.trace}));
        EXPECT_EQ(fdc().phase, FdcWd179x::kIdle);
        uint8_t repeat = 1;
        EXPECT_EQ(In(kDrive, false, &repeat), 0x00);
        EXPECT_EQ(repeat, 0);
        EXPECT_EQ(In(kCommand), 0x04);  // lost data
        for (int i = 0; i < 512; ++i) {
            Out(kData, 0xF5);
        }
        EXPECT_EQ(In(kCommand), 0x04);
        Out(kSector, 10);  // a register write the drive cannot follow leaves it
        EXPECT_EQ(In(kCommand), 0x04);
        // The next command goes on as usual.
        Out(kSector, 2);
        Out(kCommand, 0x80);
        EXPECT_EQ(In(kData), test::PatternByte(512));
        Out(kCommand, 0xD0);
    }
    EXPECT_EQ(image.Bytes(), test::Pattern(k360));
}

// FORCE INTERRUPT is taken at any time: it ends the command under way without that command's
// end request (bit 3 asks for one at once), and the next command is accepted.
TEST_F(FdcWd179xTest, ForceInterruptRaisesAtOnceAndEndsACommandUnderWay) {
    SelectDrive0();
    Out(kCommand, 0xD8);
    EXPECT_TRUE(fdc().requestPending);
    EXPECT_EQ(fdc().interruptMask, 0);
    struct Case {
        uint8_t command;
        int readBytes;
        int writtenBytes;
        uint8_t force;
    };
    const Case cases[] = {
        {0x00, 0, 0, 0xD8},    // a RESTORE still busy
        {0x90, 512, 0, 0xD0},  // a multi-sector READ stopped after the sector it needed
        {0xA0, 0, 100, 0xD0},  // a WRITE in the middle of its sector
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Out(kSector, 1);
        Out(kCommand, c.command);
        ASSERT_NE(fdc().phase, FdcWd179x::kIdle);
        for (int i = 0; i < c.readBytes; ++i) {
            In(kData);
        }
        for (int i = 0; i < c.writtenBytes; ++i) {
            Out(kData, 0xE5);
        }
        Out(kCommand, c.force);
        // A READ or WRITE it ends stays the command whose status shows.
        EXPECT_EQ(fdc().commandReg, c.command == 0x00 ? c.force : c.command);
        EXPECT_EQ(fdc().phase, FdcWd179x::kIdle);
        EXPECT_EQ(fdc().requestPending, c.force == 0xD8);
        EXPECT_EQ(In(kCommand) & 0x03, 0x00);
        const auto target = static_cast<uint8_t>(fdc().trackReg + 5);
        Out(kData, target);
        Out(kCommand, 0x10);  // SEEK
        EXPECT_EQ(fdc().trackReg, target);
        EXPECT_EQ(machine.Drive(0)->Cylinder(), target);
        In(kCommand);
        In(kCommand);
    }
}

// The status after a FORCE INTERRUPT, as the chip gives it: one that ends a READ or WRITE leaves
// that command's status with busy cleared, so a guest that stops a multi-sector transfer with it
// finds no error where there was none; one given while no command runs gives the type-I status,
// with the track-0 line and without the error of a command before (a refused movement's Seek Error
// too, which stays only until the next command). The status once took bit 5 (in a READ's or
// WRITE's status a deleted data mark or a write fault) after every FORCE INTERRUPT, and never
// showed track 0 after one.
TEST_F(FdcWd179xTest, ForceInterruptLeavesTheStatusOfTheCommandItEndsOrTheTypeOneStatus) {
    struct Case {
        const char* name;
        uint8_t track;
        void (*before)(FdcWd179x&);
        uint8_t force;
        uint8_t status;
    };
    const Case cases[] = {
        {"multi-sector READ stopped after its first sector", 0,
         [](FdcWd179x& wd) {
             wd.WriteSector(1);
             wd.WriteCommand(0x90);
             for (int i = 0; i < 512; ++i) {
                 wd.ReadData(false);
             }
         },
         0xD0, 0x00},
        {"multi-sector WRITE stopped after its first sector", 3,
         [](FdcWd179x& wd) {
             wd.WriteSector(1);
             wd.WriteCommand(0xB0);
             for (int i = 0; i < 512; ++i) {
                 wd.WriteData(0x4E);
             }
         },
         0xD8, 0x00},
        {"READ stopped before its first byte", 0,
         [](FdcWd179x& wd) {
             wd.WriteSector(2);
             wd.WriteCommand(0x80);
         },
         0xD0, 0x00},
        {"READ after a record not found, stopped before its first byte", 0,
         [](FdcWd179x& wd) {
             wd.WriteSector(10);
             wd.WriteCommand(0x80);
             wd.WriteSector(2);
             wd.WriteCommand(0x80);
         },
         0xD0, 0x00},
        {"WRITE after a record not found, stopped before its first byte", 3,
         [](FdcWd179x& wd) {
             wd.WriteSector(10);
             wd.WriteCommand(0x80);
             wd.WriteSector(2);
             wd.WriteCommand(0xA0);
         },
         0xD8, 0x00},
        {"idle after a READ", 0,
         [](FdcWd179x& wd) {
             wd.WriteSector(2);
             wd.WriteCommand(0x80);
             for (int i = 0; i < 512; ++i) {
                 wd.ReadData(false);
             }
             wd.ReadStatus(false);
         },
         0xD0, 0x24},
        {"idle after a READ that found no record", 0,
         [](FdcWd179x& wd) {
             wd.WriteSector(10);
             wd.WriteCommand(0x80);
             wd.ReadStatus(false);
         },
         0xD0, 0x24},
        {"idle on track 3 after a READ that found no record", 3,
         [](FdcWd179x& wd) {
             wd.WriteSector(10);
             wd.WriteCommand(0x80);
         },
         0xD8, 0x20},
        {"idle after a READ ADDRESS", 0, [](FdcWd179x& wd) { wd.WriteCommand(0xC0); }, 0xD0, 0x24},
        {"idle after a SEEK the drive refused, its Seek Error showing", 0,
         [](FdcWd179x& wd) {
             wd.WriteData(45);
             wd.WriteCommand(0x10);
             wd.ReadStatus(false);
             wd.ReadStatus(false);
         },
         0xD0, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StorageMachine<FdcWd179x> m;
        StartOwnMachine(m);
        FdcWd179x& wd = *m.controller;
        if (c.track != 0) {
            wd.WriteData(c.track);
            wd.WriteCommand(0x10);
            wd.ReadStatus(false);
            wd.ReadStatus(false);
        }
        c.before(wd);
        wd.WriteCommand(c.force);
        EXPECT_EQ(wd.phase, FdcWd179x::kIdle);
        EXPECT_EQ(wd.requestPending, c.force == 0xD8);
        EXPECT_EQ(wd.ReadStatus(false), c.status);
        EXPECT_EQ(wd.ReadStatus(false), c.status);  // and it stays while idle
        m.Stop();
    }
}

// A WRITE that the guest ends with FORCE INTERRUPT has ended: the sector it was writing is in the
// image file at once, a whole one (a multi-sector WRITE stopped after the sectors wanted) or a part
// with the rest of its old bytes, as the chip leaves it; one that the host refuses to store is
// dropped, and the next READ finds the image's bytes. The drive once kept the sector in memory
// until the guest moved it, or the stop, and held a refused one.
TEST_F(FdcWd179xTest, WriteEndedByForceInterruptIsInTheFile) {
    struct Case {
        const char* name;
        uint8_t sector;
        int bytes;
        bool refused;
    };
    const Case cases[] = {
        {"whole sector of a multi-sector write", 2, 512, false},
        {"part of a sector", 3, 100, false},
        {"sector the host refuses", 8, 100, true},  // bytes 3584-4095, past the limit below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StorageMachine<FdcWd179x> m;
        StartOwnMachine(m);
        FdcWd179x& wd = *m.controller;
        wd.WriteSector(c.sector);
        wd.WriteCommand(0xB0);
        ASSERT_EQ(wd.phase, FdcWd179x::kWriting);
        std::vector<uint8_t> expected = test::Pattern(k360);
        {
            std::optional<test_support::FileSizeLimit> limit;
            if (c.refused) {
                limit.emplace(3584);
                ASSERT_TRUE(limit->Active());
            }
            for (int i = 0; i < c.bytes; ++i) {
                wd.WriteData(0x77);
            }
            wd.WriteCommand(0xD0);
        }
        EXPECT_EQ(wd.phase, FdcWd179x::kIdle);
        EXPECT_FALSE(m.Drive(0)->IsSectorDirty());
        if (!c.refused) {
            std::fill_n(expected.begin() + (c.sector - 1) * 512, c.bytes, uint8_t{0x77});
        }
        EXPECT_TRUE(image.Bytes() == expected);
        wd.WriteCommand(0x80);
        for (int i = 0; i < 512; ++i) {
            ASSERT_EQ(wd.ReadData(false), expected[(c.sector - 1) * 512 + i]) << i;
        }
        m.Stop();
        EXPECT_TRUE(image.Bytes() == expected);
    }
}

TEST_F(FdcWd179xTest, DeselectingDriveReportsNoDrive) {
    SelectDrive0();
    fdc().interruptMask = 0x02;
    fdc().requestPending = false;
    Out(kDrive, 0x00);
    EXPECT_EQ(fdc().SelectedIndex(), -1);
    EXPECT_EQ(fdc().statusReg & 0x80, 0x80);
    EXPECT_TRUE(fdc().requestPending);
    EXPECT_EQ(In(kCommand) & 0x88, 0x08);
}

TEST_F(FdcWd179xTest, IrqStatusAnswersForEveryByteOfARead) {
    SelectDrive0();
    uint8_t repeat = 0;
    In(kDrive, false, &repeat);
    Out(kCommand, 0x80);
    EXPECT_EQ(In(kDrive, false, &repeat), 0x01);
    EXPECT_EQ(repeat, 0);
    In(kData);
    EXPECT_EQ(In(kDrive, false, &repeat), 0x01);
    EXPECT_EQ(repeat, 0);
    // Idle with no request: the guest is held on its IN.
    test::StorageMachine<FdcWd179x> idle;
    Build(idle);
    uint8_t retry = 0;
    idle.ports->ReadByte(kDrive, 0, &retry);
    EXPECT_EQ(retry, 1);
}

// The debugger's look at IRQSTS leaves the request for the guest.
TEST_F(FdcWd179xTest, QuietIrqStatusReadKeepsTheRequest) {
    SelectDrive0();
    Out(kCommand, 0xD8);
    ASSERT_TRUE(fdc().requestPending);
    In(kDrive, true);
    EXPECT_TRUE(fdc().requestPending);
    uint8_t repeat = 1;
    In(kDrive, false, &repeat);
    EXPECT_EQ(repeat, 0);
    EXPECT_FALSE(fdc().requestPending);
}

// The processor re-executes an IN of IRQSTS until the controller has a request.
TEST(FdcWd179xGuestTest, GuestHeldOnIrqStatusUntilARequest) {
    FdcWd179x::ResetPulseCounter();
    ImageFile image("wd-guest.img", k360);
    test::StorageMachine<FdcWd179x> machine;
    ASSERT_TRUE(machine.CreateSubsystems());
    X86Cpu8086* cpu = machine.AddI8088();
    ASSERT_NE(cpu, nullptr);
    ASSERT_TRUE(machine.controller->SetVariant(2));
    ASSERT_TRUE(machine.controller->ConnectPorts(kBase));
    ASSERT_TRUE(machine.Slot(0)->Open(image.Name()));
    ASSERT_TRUE(machine.Run());
    FdcWd179x& fdc = *machine.controller;
    // in al, 0C4h; jmp $ at 1000:0100
    const uint8_t program[] = {0xE4, 0xC4, 0xEB, 0xFE};
    std::memcpy(machine.memory->RamBase() + 0x10100, program, sizeof(program));
    ASSERT_TRUE(cpu->LoadSegment(&cpu->CS, 0x1000));
    auto runIn = [&](int steps) {
        cpu->EIP = 0x100;
        cpu->EAX = 0xFF;
        for (int i = 0; i < steps && cpu->IP() == 0x100; ++i) {
            cpu->Execute(0);
        }
    };

    // Drive 0 selected; its completion request is taken by the guest's first read.
    fdc.WriteDrive(0x01);
    fdc.ReadStatus(false);
    fdc.ReadStatus(false);
    runIn(1);
    ASSERT_EQ(cpu->IP(), 0x102);
    EXPECT_EQ(cpu->AL(), 0x00);
    // Idle with no request: held on the IN.
    runIn(20);
    EXPECT_EQ(cpu->IP(), 0x100);
    // A request lets the IN complete.
    fdc.WriteCommand(0xD8);
    runIn(1);
    EXPECT_EQ(cpu->IP(), 0x102);
    EXPECT_EQ(cpu->AL(), 0x00);
    // During a read every byte is answered at once with 01h.
    fdc.WriteCommand(0x80);
    runIn(1);
    EXPECT_EQ(cpu->IP(), 0x102);
    EXPECT_EQ(cpu->AL(), 0x01);
    // A write raises no request: held.
    fdc.WriteDrive(0x01);
    fdc.ReadStatus(false);
    fdc.ReadStatus(false);
    fdc.ReadIrqStatus(false, nullptr);
    fdc.WriteCommand(0xA0);
    ASSERT_EQ(fdc.phase, FdcWd179x::kWriting);
    runIn(20);
    EXPECT_EQ(cpu->IP(), 0x100);
    machine.Stop();
    FdcWd179x::ResetPulseCounter();
}

TEST_F(FdcWd179xTest, SevenPortsWithAHoleAtFiveAndMotorAtSix) {
    EXPECT_EQ(In(kBase + 5), 0xFF);
    EXPECT_EQ(In(kBase + 6), 0x01);
    Out(kBase + 6, 0x33);
    EXPECT_EQ(fdc().driveReg, 0);
    test::StorageMachine<FdcWd179x> v0;
    Build(v0, 0);
    uint8_t retry = 0;
    v0.controller->WriteDrive(0x01);
    EXPECT_EQ(v0.ports->ReadByte(kBase + 4, 0, &retry), 0x01);  // DRIVE reads back
    EXPECT_EQ(v0.ports->ReadByte(kBase + 6, 0, &retry), 0xFF);
    EXPECT_FALSE(v0.controller->SetVariant(2));
}

TEST_F(FdcWd179xTest, StateRoundTripsAndRefusesBadPhaseOrDrive) {
    SelectDrive0();
    Out(kSector, 5);
    Out(kCommand, 0x80);
    In(kData);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(fdc());
    test::StorageMachine<FdcWd179x> fresh;
    Build(fresh);
    ASSERT_TRUE(test::LoadObjectBytes(*fresh.controller, saved));
    EXPECT_EQ(fresh.controller->SelectedIndex(), 0);
    EXPECT_EQ(fresh.controller->bytesLeft, 511);
    EXPECT_EQ(test::SaveObjectBytes(*fresh.controller), saved);
    struct Case {
        const char* field;
        int64_t value;
        int width;
    };
    // The registers hold bytes, the counters a track's sectors and a sector's bytes.
    const Case cases[] = {{"WMOD", 4, 1},     {"DIDX", 3, 1},   {"BYTD", -2147483436, 4},
                          {"BYTD", 65537, 4}, {"SCTD", 257, 4}, {"TRKR", 256, 4},
                          {"SECR", -1, 4},    {"TSTP", 2, 4},   {"IMSK", 16, 4},
                          {"HIDX", 2, 4}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = saved;
        ASSERT_TRUE(test::PatchField(bytes, c.field, c.value, c.width)) << c.field;
        EXPECT_FALSE(test::LoadObjectBytes(*fresh.controller, bytes)) << c.field;
        if (std::string(c.field) == "BYTD") {
            EXPECT_EQ(fresh.controller->bytesLeft, 0);  // nothing of the bad count stays
        }
    }
    const std::vector<std::string> lines = test::ConsoleLines(fresh.console);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[FDC ERROR] Saved registers lie outside the controller's ranges!");
}

// The Seek Error of a refused movement, which stays while idle, is part of the saved state: a
// state saved while it shows brings it back in a fresh board and over the same board after a
// RESTORE cleared it; the debugger's quiet look sees it and leaves it.
TEST_F(FdcWd179xTest, SeekErrorShowingComesBackWithTheState) {
    test::StorageMachine<FdcWd179x> m;
    StartOwnMachine(m);
    FdcWd179x& wd = *m.controller;
    wd.WriteData(45);
    wd.WriteCommand(0x10);  // beyond the 40 tracks
    uint8_t repeat = 1;
    for (int i = 0; i < 4 && repeat != 0; ++i) {
        wd.ReadIrqStatus(false, &repeat);
    }
    ASSERT_EQ(repeat, 0);
    EXPECT_EQ(wd.ReadStatus(true) & 0x11, 0x10);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(wd);
    test::StorageMachine<FdcWd179x> fresh;
    Build(fresh);
    ASSERT_TRUE(test::LoadObjectBytes(*fresh.controller, saved));
    EXPECT_EQ(fresh.controller->ReadStatus(false) & 0x11, 0x10);
    EXPECT_EQ(fresh.controller->ReadStatus(false) & 0x11, 0x10);
    wd.WriteCommand(0x00);  // RESTORE
    wd.ReadStatus(false);
    EXPECT_EQ(wd.ReadStatus(false) & 0x11, 0x00);
    ASSERT_TRUE(test::LoadObjectBytes(wd, saved));
    EXPECT_EQ(wd.ReadStatus(false) & 0x11, 0x10);
    fresh.Stop();
    m.Stop();
}

TEST_F(FdcWd179xTest, RegisterTraceLinesNameTheRegisterAndItsNumber) {
    FdcWd179x& c = fdc();
    c.traceWrite[FdcWd179x::kTrack] = c.traceWrite[FdcWd179x::kSector] = true;
    c.traceRead[FdcWd179x::kTrack] = c.traceRead[FdcWd179x::kSector] = true;
    c.traceRead[FdcWd179x::kDrive] = true;
    test_support::TakeConsoleLines(machine.console);
    // No drive selected: the writes store their register as written.
    Out(kTrack, 0x05);
    Out(kSector, 0x03);
    EXPECT_EQ(In(kTrack), 0x05);
    EXPECT_EQ(In(kSector), 0x03);
    In(kDrive);
    EXPECT_EQ(test_support::TakeConsoleLines(machine.console),
              (std::vector<std::string>{
                  "[FDC] =>TRACK = 05h (track=5)", "[FDC] =>SECTOR = 03h (sector=3)",
                  "[FDC] <=TRACK = 05h (track 5)", "[FDC] <=SECTOR = 03h (sector 3)",
                  "[FDC] <=IRQSTS = 00h (no IRQ)"}));
    // Variants 0 and 1 read the drive latch at the same offset; their TRACK is at offset 2.
    test::StorageMachine<FdcWd179x> other;
    Build(other, 0);
    other.controller->traceRead[FdcWd179x::kDrive] = true;
    other.controller->traceWrite[FdcWd179x::kTrack] = true;
    other.ports->WriteByte(kBase + 4, 0x31);
    other.ports->WriteByte(kBase + 2, 0x07);  // busy after the selection: dropped
    uint8_t retry = 0;
    EXPECT_EQ(other.ports->ReadByte(kBase + 4, 0, &retry), 0x31);
    const std::vector<std::string> lines = test::ConsoleLines(other.console);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"[FDC] =>TRACK = 07h (track=7)",
                                        "[FDC] <=DRIVE = 31h (drives 1, head=1, motor=on)"}));
}

std::vector<std::string> Captions(common::ObjectNode* menu) {
    std::vector<std::string> out;
    for (int i = 0; menu != nullptr && i < menu->ChildCount(); ++i) {
        common::ObjectNode* child = menu->Child(i);
        common::NarrowString text;
        text.AssignAny(child->Caption());
        out.emplace_back(child->IsSeparator()   ? "-"
                         : child->TextId() >= 0 ? "#" + std::to_string(child->TextId())
                                                : text.CStr());
    }
    return out;
}

common::ObjectNode* Submenu(common::ObjectNode* menu, const std::string& caption) {
    for (int i = 0; i < menu->ChildCount(); ++i) {
        common::NarrowString text;
        text.AssignAny(menu->Child(i)->Caption());
        if (caption == text.CStr()) {
            return menu->Child(i);
        }
    }
    return nullptr;
}

TEST_F(FdcWd179xTest, DebugMenuListsTheRegistersOfTheVariant) {
    const std::vector<std::string> common = {
        "Write COMMAND", "Read STATUS", "Write DATA", "Read DATA",    "Write DRIVE",
        "Read IRQSTS",   "Write TRACK", "Read TRACK", "Write SECTOR", "Read SECTOR"};
    std::vector<std::string> traces = common;
    traces.insert(traces.end(), {"Write MOTOR", "Read MOTOR", "-", "#78", "#79"});
    std::vector<std::string> breaks = common;
    breaks.insert(breaks.end(), {"-", "#78", "#79"});
    EmuObjectNode menu;
    fdc().BuildMenu(&menu, kMenuDebug);
    common::ObjectNode* trace = Submenu(&menu, "Trace Registers");
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(Captions(trace), traces);
    EXPECT_EQ(Captions(Submenu(&menu, "Break On Registers")), breaks);
    trace->Child(13)->Activate();  // Select All
    EXPECT_TRUE(fdc().traceRead[FdcWd179x::kMotor]);
    EXPECT_TRUE(fdc().traceWrite[FdcWd179x::kData]);
    EXPECT_FALSE(fdc().breakRead[FdcWd179x::kData]);
    Submenu(&menu, "Break On All")->Activate();
    EXPECT_TRUE(fdc().breakWrite[FdcWd179x::kMotor]);

    test::StorageMachine<FdcWd179x> other;
    Build(other, 0);
    EmuObjectNode menu0;
    other.controller->BuildMenu(&menu0, kMenuDebug);
    std::vector<std::string> traces0 = breaks;
    traces0[5] = "Read DRIVE";
    EXPECT_EQ(Captions(Submenu(&menu0, "Trace Registers")), traces0);
    EXPECT_EQ(Captions(Submenu(&menu0, "Break On Registers")), traces0);
}

TEST(FdcWd179xGeometryTest, ImageSizesByVariant) {
    struct Case {
        uint64_t size;
        int variant;
        uint64_t cylinders, heads, sectors, bytes;
    };
    const Case cases[] = {
        {163840, 2, 40, 1, 8, 512},  {409600, 2, 40, 2, 10, 512}, {819200, 0, 80, 2, 5, 1024},
        {819200, 1, 80, 2, 5, 1024}, {819200, 2, 80, 2, 10, 512}, {839680, 0, 82, 2, 20, 256},
        {839680, 1, 82, 2, 5, 1024}, {839680, 2, 82, 2, 20, 256}, {900000, 2, 80, 2, 5, 1024},
        {921600, 2, 0, 0, 0, 0},     {430000, 1, 40, 2, 5, 1024}, {460800, 1, 0, 0, 0, 0},
        {740000, 2, 0, 0, 0, 0},     {740000, 0, 80, 2, 5, 1024}, {369059, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ImageFile file("wd-geometry.img", c.size);
        test::StorageMachine<FdcWd179x> machine;
        ASSERT_TRUE(machine.CreateSubsystems());
        ASSERT_TRUE(machine.controller->SetVariant(c.variant));
        const std::string what = std::to_string(c.size) + " v" + std::to_string(c.variant);
        // What a mount checks first agrees with what the drive decides.
        EXPECT_EQ(machine.controller->FitsRawImage(0, c.size, true), c.cylinders != 0) << what;
        ASSERT_TRUE(machine.Slot(0)->Open(file.Name()));
        ASSERT_TRUE(machine.Run());
        const DiskDrive* drive = machine.Drive(0);
        EXPECT_EQ(drive->IsReady(), c.cylinders != 0) << what;
        EXPECT_EQ(drive->Cylinders(), c.cylinders) << what;
        EXPECT_EQ(drive->Heads(), c.heads) << what;
        EXPECT_EQ(drive->SectorsPerTrack(), c.sectors) << what;
        EXPECT_EQ(drive->BytesPerSector(), c.bytes) << what;
        if (c.size == 740000 && c.variant == 0) {
            EXPECT_EQ(file.Bytes().size(), 819200u);
            EXPECT_EQ(drive->ImageSize(), 819200u);
            // A short image that cannot be filled up does not fit.
            EXPECT_FALSE(machine.controller->FitsRawImage(0, c.size, false));
        }
    }
    test::StorageMachine<FdcWd179x> machine;
    ASSERT_TRUE(machine.CreateSubsystems());
    uint64_t own[4] = {80, 1, 5, 1024};
    EXPECT_TRUE(machine.controller->GetGeometry(0, true, &own[0], &own[1], &own[2], &own[3]));
    uint64_t other[4] = {40, 1, 5, 1024};
    EXPECT_FALSE(
        machine.controller->GetGeometry(0, true, &other[0], &other[1], &other[2], &other[3]));
}

TEST(FdcWd179xSettingsTest, SwitchesAreSettingsAndOnlyVariantTwoKeepsTheMotorRegister) {
    for (int variant : {0, 2}) {
        FdcWd179x fdc;
        ASSERT_TRUE(fdc.SetVariant(variant));
        common::SettingsNode node;
        ASSERT_TRUE(fdc.BindSettings(&node, false));
        EXPECT_EQ(node.Values().size(), 28u);
        EXPECT_NE(node.Values().find(common::NarrowString("BreakWriteREG[6]")),
                  node.Values().end());
        fdc.traceRead[6] = fdc.breakWrite[5] = fdc.traceWrite[4] = true;
        fdc.CheckSettings(false);
        EXPECT_EQ(fdc.traceRead[6], variant == 2);
        EXPECT_EQ(fdc.breakWrite[5], variant == 2);
        EXPECT_TRUE(fdc.traceWrite[4]);
        common::SettingsNode snapshot;
        fdc.BindSettings(&snapshot, true);
        EXPECT_TRUE(snapshot.Values().empty());
    }
}

}  // namespace
}  // namespace emu
