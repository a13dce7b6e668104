// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/disk_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/state_block.h"
#include "common/stream.h"
#include "emu/storage/disk_controller.h"
#include "emu/storage/image_stream.h"
#include "emu/storage/storage_test_support.h"

namespace emu {
namespace {

using test::ImageFile;
using test::StorageMachine;

constexpr uint64_t kFloppySize = 1474560;

// A controller that records what its drives tell it and takes a set number of bytes per offer.
class RecordingController : public DiskController {
public:
    struct Offer {
        bool hasData;
        int32_t count;
        uint64_t total;
        uint64_t done;
        bool operator==(const Offer&) const = default;
    };

    void OnMediaChanged(int driveIndex) override { mediaChanges.push_back(driveIndex); }
    void OnSeekDone(int driveIndex, bool ok) override { seeks.push_back({driveIndex, ok}); }
    int32_t OnReadData(int /*driveIndex*/, const uint8_t* data, int32_t count, uint64_t total,
                       uint64_t done) override {
        offers.push_back({data != nullptr, count, total, done});
        const int32_t taken = take < 0 ? count : std::min(count, take);
        if (data != nullptr) {
            received.insert(received.end(), data, data + taken);
        }
        return taken;
    }

    std::vector<int> mediaChanges;
    std::vector<std::pair<int, bool>> seeks;
    std::vector<Offer> offers;
    std::vector<uint8_t> received;
    // Bytes taken per offer; negative takes everything.
    int32_t take = -1;
};

class DiskDriveTest : public ::testing::Test {
protected:
    DiskDriveTest() : image("drive.img", kFloppySize) { EXPECT_TRUE(machine.CreateSubsystems()); }
    ~DiskDriveTest() override { FileImageStream::SetWriteDeniedPolicy(nullptr); }

    // Mounts the image into slot 0 and starts the machine.
    void MountAndRun() {
        ASSERT_TRUE(machine.Slot(0)->Open(image.Name()));
        ASSERT_TRUE(machine.Run());
        drive = machine.Drive(0);
    }

    std::vector<uint8_t> FileSector(uint64_t offset) {
        const std::vector<uint8_t> bytes = image.Bytes();
        return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(offset),
                                    bytes.begin() + static_cast<ptrdiff_t>(offset + 512));
    }

    ImageFile image;
    StorageMachine<RecordingController> machine;
    DiskDrive* drive = nullptr;
};

TEST_F(DiskDriveTest, DrivesAreNamedByIndexAndAddedOnlyBeforeTheStart) {
    ASSERT_EQ(machine.controller->DriveCount(), 2);
    EXPECT_EQ(machine.Drive(0)->name.CompareC("drive0"), 0);
    EXPECT_EQ(machine.Drive(1)->name.CompareC("drive1"), 0);
    EXPECT_TRUE(machine.Drive(1)->id.IsEmpty());
    EXPECT_EQ(machine.Drive(1)->Index(), 1);
    EXPECT_EQ(machine.Drive(2), nullptr);
    EXPECT_FALSE(machine.controller->AddDrive(nullptr, nullptr, nullptr));
    ASSERT_TRUE(machine.Run());
    EXPECT_FALSE(machine.controller->AddDrive(machine.Slot(0), nullptr, nullptr));
    EXPECT_EQ(machine.controller->DriveCount(), 2);
}

TEST(DiskControllerTest, BaseGeometryAcceptsOnlyTheHighDensityRawImage) {
    struct Case {
        uint64_t size;
        bool supported;
    };
    for (const Case& c : {Case{kFloppySize, true}, Case{kFloppySize - 1, false},
                          Case{kFloppySize + 1, false}, Case{737280, false}, Case{0, false}}) {
        ImageFile file("geometry.img", c.size);
        StorageMachine<DiskController> machine;
        ASSERT_TRUE(machine.CreateSubsystems());
        EXPECT_EQ(machine.controller->FitsRawImage(0, c.size, true), c.supported) << c.size;
        ASSERT_TRUE(machine.Slot(0)->Open(file.Name()));
        ASSERT_TRUE(machine.Run());
        const DiskDrive* drive = machine.Drive(0);
        EXPECT_EQ(drive->IsSupported(), c.supported) << c.size;
        EXPECT_EQ(drive->IsReady(), c.supported) << c.size;
        EXPECT_EQ(machine.Slot(0)->accepted, c.supported) << c.size;
        EXPECT_TRUE(machine.Slot(0)->examined) << c.size;
        if (c.supported) {
            EXPECT_EQ(drive->Cylinders(), 80u);
            EXPECT_EQ(drive->Heads(), 2u);
            EXPECT_EQ(drive->SectorsPerTrack(), 18u);
            EXPECT_EQ(drive->BytesPerSector(), 512u);
            EXPECT_TRUE(drive->IsWritable());
        }
    }
}

// A drive that cannot use a mounted file would otherwise be silently absent to the guest: it
// says so once per mount, and again at each start (the console is cleared for a run).
TEST(DiskControllerTest, AFileThatFitsNoGeometryIsReportedOncePerMountAndStart) {
    const std::string huge = test::TempPath("huge.img");
    ASSERT_TRUE(test::WriteFile(huge, {}));
    std::filesystem::resize_file(huge, uint64_t{1} << 32);  // 4 GB, sparse
    ImageFile usable("usable.img", kFloppySize);
    StorageMachine<DiskController> machine;
    ASSERT_TRUE(machine.CreateSubsystems());
    ASSERT_TRUE(machine.Slot(0)->Open(test::Path(huge)));
    const std::string line = "[FDD_0 ERROR] File \"" + huge +
                             "\" of 4294967296 bytes fits no disk geometry of this drive!";
    ASSERT_TRUE(machine.Run());
    EXPECT_EQ(test::ConsoleLines(machine.console), std::vector<std::string>{line});
    machine.Slot(0)->SetLatch(false);
    machine.Slot(0)->SetLatch(true);
    EXPECT_EQ(test::ConsoleLines(machine.console).size(), 1u);
    ASSERT_TRUE(machine.Slot(1)->Open(usable.Name()));
    machine.Slot(0)->Close();
    ASSERT_TRUE(machine.Slot(0)->Open(test::Path(huge)));
    EXPECT_EQ(test::ConsoleLines(machine.console), (std::vector<std::string>{line, line}));
    machine.Stop();
    machine.console.Clear();
    ASSERT_TRUE(machine.Run());
    EXPECT_EQ(test::ConsoleLines(machine.console), std::vector<std::string>{line});
    std::remove(huge.c_str());
}

TEST(DiskControllerTest, AnImagesOwnGeometryPassesThroughUnchanged) {
    StorageMachine<DiskController> machine;
    ASSERT_TRUE(machine.CreateSubsystems());
    uint64_t geometry[4] = {1000, 16, 63, 2048};
    EXPECT_TRUE(machine.controller->GetGeometry(1, true, &geometry[0], &geometry[1], &geometry[2],
                                                &geometry[3]));
    EXPECT_EQ(geometry[0], 1000u);
    EXPECT_EQ(geometry[3], 2048u);
    EXPECT_FALSE(machine.controller->GetGeometry(2, true, &geometry[0], &geometry[1], &geometry[2],
                                                 &geometry[3]));
    EXPECT_FALSE(machine.controller->GetGeometry(-1, true, &geometry[0], &geometry[1], &geometry[2],
                                                 &geometry[3]));
}

TEST_F(DiskDriveTest, SectorsAreReadAtTheirFlatOffset) {
    MountAndRun();
    ASSERT_TRUE(drive->IsReady());
    ASSERT_TRUE(drive->SeekTo(1, 1, 17));
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(drive->ReadBuffer(sector.data(), 512, 0), 512);
    EXPECT_EQ(sector, FileSector(36352));
    EXPECT_TRUE(machine.Slot(0)->read);

    // A read that runs past the sector's end stops there, and so does the next one.
    uint8_t tail[100] = {};
    EXPECT_EQ(drive->ReadBuffer(tail, 100, 510), 2);
    EXPECT_EQ(tail[1], test::PatternByte(36352 + 511));
    EXPECT_EQ(drive->ByteCursor(), 512);
    EXPECT_EQ(drive->ReadBuffer(tail, 100, -1), 0);
    EXPECT_EQ(drive->ReadBuffer(tail, 1, 600), 0);
    uint8_t byte = 0;
    EXPECT_EQ(drive->ReadByte(&byte, 3), 1);
    EXPECT_EQ(byte, test::PatternByte(36352 + 3));
    EXPECT_EQ(drive->ByteCursor(), 4);

    // Positions outside the geometry are refused and keep the old one.
    EXPECT_FALSE(drive->SeekTo(80, 0, 0));
    EXPECT_FALSE(drive->SetHead(2));
    EXPECT_EQ(drive->ByteCursor(), 0);
    EXPECT_EQ(drive->Head(), 1u);
    ASSERT_TRUE(drive->SeekTo(79, 1, 17));
    EXPECT_FALSE(drive->NextSector());
    EXPECT_EQ(drive->Cylinder(), 79u);
    ASSERT_TRUE(drive->SeekTo(0, 1, 17));
    ASSERT_TRUE(drive->NextSector());
    EXPECT_EQ(drive->Cylinder(), 1u);
    EXPECT_EQ(drive->Head(), 0u);
    EXPECT_EQ(drive->Sector(), 0u);
}

// A written sector reaches the file only when the position moves, before a media change, when the
// machine stops or when a state is saved (see the state tests).
TEST_F(DiskDriveTest, WrittenSectorsReachTheFileLazily) {
    enum class Trigger { kMove, kMediaChanging, kStop };
    for (Trigger trigger : {Trigger::kMove, Trigger::kMediaChanging, Trigger::kStop}) {
        StorageMachine<DiskController> m;
        ASSERT_TRUE(m.CreateSubsystems());
        ASSERT_TRUE(m.Slot(0)->Open(image.Name()));
        ASSERT_TRUE(m.Run());
        DiskDrive* d = m.Drive(0);
        const std::vector<uint8_t> before = FileSector(512);
        ASSERT_TRUE(d->SeekTo(0, 0, 1));
        const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        ASSERT_EQ(d->WriteBuffer(data, 4, 100), 4);
        ASSERT_TRUE(d->SeekTo(0, 0, 1));  // the same position keeps the buffer
        EXPECT_EQ(FileSector(512), before);
        EXPECT_TRUE(d->IsSectorDirty());
        switch (trigger) {
            case Trigger::kMove:
                ASSERT_TRUE(d->SeekTo(5, 0, 0));
                break;
            case Trigger::kMediaChanging:
                d->Notify(NotifyMediaChanging);
                break;
            case Trigger::kStop:
                m.Stop();
                break;
        }
        std::vector<uint8_t> expected = before;
        std::memcpy(expected.data() + 100, data, 4);
        EXPECT_EQ(FileSector(512), expected) << static_cast<int>(trigger);
        EXPECT_TRUE(m.Slot(0)->written);
        EXPECT_FALSE(d->IsSectorDirty());
        m.Slot(0)->Close();
        // Put the original bytes back for the next round.
        ASSERT_TRUE(test::WriteFile(image.path, test::Pattern(kFloppySize)));
    }
}

TEST_F(DiskDriveTest, ReadOnlyImageIsReadyButNotWritable) {
    FileImageStream::SetWriteDeniedPolicy([](const common::PathString&) { return true; });
    MountAndRun();
    EXPECT_TRUE(drive->IsReady());
    EXPECT_FALSE(drive->IsWritable());
    EXPECT_FALSE(machine.Slot(0)->stream.CanWrite());
    const uint8_t data[2] = {1, 2};
    EXPECT_EQ(drive->WriteBuffer(data, 2, 0), 0);
    EXPECT_EQ(drive->WriteByte(7, 0), 0);
    EXPECT_EQ(machine.Slot(0)->stream.WriteAt(data, 0, 2), 0u);
    ASSERT_TRUE(drive->SeekTo(3, 0, 0));
    machine.Stop();
    EXPECT_EQ(image.Bytes(), test::Pattern(kFloppySize));
    EXPECT_FALSE(machine.Slot(0)->written);
}

// A sector the host refuses to take stays dirty, with a media error line of its slot on the
// console, and goes to the file at the next write-back that the host accepts.
TEST_F(DiskDriveTest, RefusedWriteBackIsReportedAndKept) {
    MountAndRun();
    ASSERT_TRUE(drive->SeekTo(1, 1, 17));
    const uint8_t data[3] = {0x11, 0x22, 0x33};
    ASSERT_EQ(drive->WriteBuffer(data, 3, 0), 3);
    {
        test_support::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        drive->Notify(NotifyMediaChanging);
        EXPECT_FALSE(drive->SeekTo(0, 0, 0));
    }
    EXPECT_TRUE(drive->IsSectorDirty());
    EXPECT_EQ(drive->Cylinder(), 1u);
    const std::vector<std::string> lines = test::ConsoleLines(machine.console);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              "[FDD_0 ERROR] Can not write sector (C1, H1, S18) to file \"" + image.path + "\"!");
    machine.Stop();
    std::vector<uint8_t> expected = test::Pattern(kFloppySize);
    std::memcpy(expected.data() + 36352, data, 3);
    EXPECT_EQ(image.Bytes(), expected);
}

TEST_F(DiskDriveTest, TimedSeekStepsOneCylinderPerPeriod) {
    MountAndRun();
    ASSERT_TRUE(drive->SeekTo(5, 0, 0));
    ASSERT_TRUE(drive->StartSeek(2));
    EXPECT_FALSE(drive->StartSeek(7));
    for (int period = 1; period <= 3; ++period) {
        machine.Period();
        EXPECT_TRUE(machine.controller->seeks.empty()) << period;
        EXPECT_EQ(drive->Cylinder(), static_cast<uint64_t>(5 - period));
    }
    machine.Period();
    EXPECT_EQ(machine.controller->seeks, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_EQ(drive->SeekState(), DiskDrive::kSeekIdle);
    machine.Period();
    EXPECT_EQ(machine.controller->seeks.size(), 1u);

    // A seek that Done makes stale ends without reporting.
    ASSERT_TRUE(drive->StartSeek(9));
    machine.Period();
    drive->Done();
    machine.Tick(22 * 10);
    EXPECT_EQ(machine.controller->seeks.size(), 1u);
    EXPECT_EQ(drive->Cylinder(), 3u);
}

TEST_F(DiskDriveTest, SeekWithoutAnImageEndsOnTheFirstPeriod) {
    ASSERT_TRUE(machine.Run());
    DiskDrive* empty = machine.Drive(1);
    ASSERT_TRUE(empty->StartSeek(0));
    machine.Period();
    ASSERT_TRUE(empty->StartSeek(1));
    machine.Period();
    EXPECT_EQ(machine.controller->seeks,
              (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
}

TEST_F(DiskDriveTest, TimedReadOffersASectorPerPeriod) {
    MountAndRun();
    ASSERT_TRUE(drive->SeekTo(0, 0, 0));
    ASSERT_TRUE(drive->StartRead(1024));
    EXPECT_FALSE(drive->StartRead(10));
    using Offer = RecordingController::Offer;
    machine.Period();
    EXPECT_EQ(machine.controller->offers, (std::vector<Offer>{{true, 512, 1024, 0}}));
    machine.Period();
    machine.Period();
    EXPECT_EQ(
        machine.controller->offers,
        (std::vector<Offer>{{true, 512, 1024, 0}, {true, 512, 1024, 512}, {false, 0, 1024, 1024}}));
    const std::vector<uint8_t> bytes = image.Bytes();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 1024,
                           machine.controller->received.begin(),
                           machine.controller->received.end()));
    EXPECT_EQ(drive->ReadTotal(), 0u);
}

TEST_F(DiskDriveTest, ChunkNotTakenIsOfferedAgain) {
    MountAndRun();
    machine.controller->take = 0;
    ASSERT_TRUE(drive->StartRead(100));
    machine.Period();
    machine.Period();
    machine.controller->take = 40;
    machine.Period();
    machine.Period();
    using Offer = RecordingController::Offer;
    EXPECT_EQ(
        machine.controller->offers,
        (std::vector<Offer>{
            {true, 100, 100, 0}, {true, 100, 100, 0}, {true, 100, 100, 0}, {true, 60, 100, 40}}));
    EXPECT_EQ(drive->ReadDone(), 80u);
}

// Random traffic on a drive, side by side with a plain picture of the image: a file of bytes and
// one sector held back until the head leaves it, the machine stops or the latch changes. Every
// answer, the position and, now and then, the whole file must agree; positions include the edges
// of the geometry and one past them, transfers run from any offset and past the sector's end.
TEST_F(DiskDriveTest, RandomTrafficKeepsTheImageAsAPlainModelDoes) {
    MountAndRun();
    constexpr uint64_t kGeometry[3] = {80, 2, 18};
    std::vector<uint8_t> file = test::Pattern(kFloppySize);
    struct Held {
        uint64_t position[3] = {};
        int32_t cursor = 0;
        bool loaded = false;
        bool dirty = false;
        std::vector<uint8_t> bytes;
    } held;
    bool latched = true;
    const auto offsetOf = [&](const uint64_t* p) { return ((p[0] * 2 + p[1]) * 18 + p[2]) * 512; };
    const auto writeBack = [&] {
        if (held.dirty) {
            std::copy(held.bytes.begin(), held.bytes.end(),
                      file.begin() + static_cast<ptrdiff_t>(offsetOf(held.position)));
            held.dirty = false;
        }
    };
    // The bytes of a transfer of length at offset (negative: the cursor), as the drive spans it.
    const auto span = [&](int32_t length, int32_t* offset) {
        if (length <= 0 || !latched) {
            return 0;
        }
        if (!held.loaded) {
            const auto at = file.begin() + static_cast<ptrdiff_t>(offsetOf(held.position));
            held.bytes.assign(at, at + 512);
            held.loaded = true;
        }
        if (*offset < 0) {
            if (held.cursor >= 512) {
                return 0;
            }
            *offset = held.cursor;
        } else if (*offset >= 512) {
            held.cursor = 512;
            return 0;
        }
        const int32_t count = std::min(length, 512 - *offset);
        held.cursor = *offset + count;
        return count;
    };

    std::mt19937 random(20261218);
    const auto pick = [&random](uint64_t n) {
        return std::uniform_int_distribution<uint64_t>(0, n - 1)(random);
    };
    const auto coordinate = [&](uint64_t n) {
        const uint64_t choices[] = {0, n - 1, n, n + 1, pick(n), pick(n)};
        return choices[pick(6)];
    };
    const auto length = [&] {
        const int32_t choices[] = {512, 0, -1, 513 + static_cast<int32_t>(pick(9)),
                                   1 + static_cast<int32_t>(pick(512))};
        return choices[pick(5)];
    };
    const auto offset = [&] {
        const int32_t choices[] = {-1, -1, 0, 511, 512, static_cast<int32_t>(pick(516))};
        return choices[pick(6)];
    };
    std::vector<uint8_t> data(600);
    std::vector<uint8_t> got(600);
    std::vector<uint8_t> want(600);
    for (int step = 0; step < 800; ++step) {
        SCOPED_TRACE(step);
        switch (pick(8)) {
            case 0:
            case 1: {
                uint64_t target[3] = {coordinate(80), coordinate(2), coordinate(18)};
                if (pick(3) == 0) {
                    // The next sector, across the ends of track, side and disk.
                    std::copy(held.position, held.position + 3, target);
                    for (int i = 2; i >= 0 && ++target[i] == kGeometry[i]; --i) {
                        target[i] = i == 0 ? kGeometry[0] : 0;
                    }
                    ASSERT_EQ(drive->NextSector(), target[0] < 80);
                } else {
                    ASSERT_EQ(drive->SeekTo(target[0], target[1], target[2]),
                              target[0] < 80 && target[1] < 2 && target[2] < 18);
                }
                if (target[0] < 80 && target[1] < 2 && target[2] < 18) {
                    held.cursor = 0;
                    if (!std::equal(target, target + 3, held.position)) {
                        writeBack();
                        std::copy(target, target + 3, held.position);
                        held.loaded = false;
                    }
                }
                break;
            }
            case 2:
            case 3: {
                const int32_t n = length();
                const int32_t from = offset();
                std::fill(got.begin(), got.end(), 0xCC);
                std::fill(want.begin(), want.end(), 0xCC);
                int32_t at = from;
                const int32_t count = span(n, &at);
                if (count > 0) {
                    std::copy_n(held.bytes.begin() + at, count, want.begin());
                }
                ASSERT_EQ(drive->ReadBuffer(got.data(), n, from), count);
                ASSERT_EQ(got, want);
                break;
            }
            case 4:
            case 5: {
                const int32_t n = length();
                const int32_t from = offset();
                for (uint8_t& byte : data) {
                    byte = static_cast<uint8_t>(pick(256));
                }
                int32_t at = from;
                const int32_t count = span(n, &at);
                ASSERT_EQ(drive->WriteBuffer(data.data(), n, from), count);
                if (count > 0) {
                    std::copy_n(data.begin(), count, held.bytes.begin() + at);
                    held.dirty = true;
                }
                break;
            }
            case 6: {
                // The latch opens (the sector goes to the image first) or closes again; either
                // way the drive examines the slot afresh and starts at sector 0.
                latched = !latched;
                machine.Slot(0)->SetLatch(latched);
                writeBack();
                held = Held{};
                ASSERT_EQ(drive->IsReady(), latched);
                break;
            }
            case 7:
                machine.Stop();
                writeBack();
                held.loaded = false;
                ASSERT_TRUE(machine.Run());
                break;
        }
        ASSERT_EQ(drive->Cylinder(), held.position[0]);
        ASSERT_EQ(drive->Head(), held.position[1]);
        ASSERT_EQ(drive->Sector(), held.position[2]);
        ASSERT_EQ(drive->ByteCursor(), held.cursor);
        if (step % 100 == 0) {
            ASSERT_TRUE(image.Bytes() == file);
        }
    }
    machine.Stop();
    writeBack();
    EXPECT_TRUE(image.Bytes() == file);
}

// ---- Saved state ----------------------------------------------------------------------------

class DriveStateTest : public DiskDriveTest {
protected:
    std::vector<uint8_t> SaveDrive() {
        test::StateBuffer out;
        EXPECT_TRUE(drive->SaveObject(out.block));
        return out.Bytes();
    }
    bool LoadDrive(const std::vector<uint8_t>& bytes) {
        return test::LoadObjectBytes(*drive, bytes);
    }
};

TEST_F(DriveStateTest, PositionAndTimedActivitiesRoundTrip) {
    MountAndRun();
    ASSERT_TRUE(drive->SeekTo(7, 1, 4));
    uint8_t byte = 0;
    ASSERT_EQ(drive->ReadBuffer(&byte, 1, 99), 1);
    const std::vector<uint8_t> saved = SaveDrive();
    ASSERT_TRUE(drive->SeekTo(0, 0, 0));
    ASSERT_TRUE(LoadDrive(saved));
    EXPECT_EQ(drive->Cylinder(), 7u);
    EXPECT_EQ(drive->Head(), 1u);
    EXPECT_EQ(drive->Sector(), 4u);
    EXPECT_EQ(drive->ByteCursor(), 100);
    EXPECT_TRUE(drive->IsReady());
    EXPECT_TRUE(drive->IsWritable());
    EXPECT_EQ(SaveDrive(), saved);
    EXPECT_EQ(drive->ReadBuffer(&byte, 1, -1), 1);
    EXPECT_EQ(byte, test::PatternByte(drive->SectorOffset(7, 1, 4) + 100));
}

// A loaded state replaces the position and drops the sector buffer, but a sector that the guest
// wrote before the load reaches the image first; one the host refuses is told lost.
TEST_F(DriveStateTest, LoadingAStateWritesTheBufferedSectorBackFirst) {
    MountAndRun();
    const std::vector<uint8_t> saved = SaveDrive();
    const uint8_t data[3] = {0x11, 0x22, 0x33};
    std::vector<uint8_t> expected = test::Pattern(kFloppySize);
    std::memcpy(expected.data() + 36352, data, 3);
    for (const bool refused : {false, true}) {
        ASSERT_TRUE(test::WriteFile(image.path, test::Pattern(kFloppySize)));
        ASSERT_TRUE(drive->SeekTo(1, 1, 17));
        ASSERT_EQ(drive->WriteBuffer(data, 3, 0), 3);
        machine.console.Clear();
        {
            test_support::FileSizeLimit limit(refused ? 4096 : RLIM_INFINITY);
            ASSERT_TRUE(limit.Active());
            ASSERT_TRUE(LoadDrive(saved));
        }
        EXPECT_FALSE(drive->IsSectorDirty()) << refused;
        EXPECT_EQ(drive->Cylinder(), 0u) << refused;
        EXPECT_EQ(image.Bytes(), refused ? test::Pattern(kFloppySize) : expected) << refused;
        const std::vector<std::string> lines = test::ConsoleLines(machine.console);
        if (refused) {
            EXPECT_EQ(lines, (std::vector<std::string>{
                                 "[FDD_0 ERROR] Can not write sector (C1, H1, S18) to file \"" +
                                     image.path + "\"!",
                                 "[FDD_0 ERROR] Sector (C1, H1, S18) was not written to the image "
                                 "and is lost!"}));
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    machine.Stop();
    EXPECT_EQ(image.Bytes(), test::Pattern(kFloppySize));
}

// A controller fills a sector a byte at a time as the guest hands them over, and the state of a
// drive holds the position but not the sector it buffers. A state saved half-way through a sector
// goes with the image as the save leaves it: loaded into a fresh machine over that image (the
// program ended without its stop, or state and image were kept together), the rest of the
// sector completes it as it did in the machine that went on.
TEST_F(DriveStateTest, ASectorWrittenAcrossASaveIsWholeInAMachineLoadedFromIt) {
    MountAndRun();
    const std::vector<uint8_t> first(256, 0xA5);
    const std::vector<uint8_t> second(256, 0x5A);
    ASSERT_TRUE(drive->SeekTo(1, 1, 17));
    ASSERT_EQ(drive->WriteBuffer(first.data(), 256, -1), 256);
    ASSERT_FALSE(machine.Slot(0)->written);
    const std::vector<uint8_t> saved = SaveDrive();
    const std::vector<uint8_t> imageAtSave = image.Bytes();
    // The save's write is not the guest's: the image's access mark stays as it was.
    EXPECT_FALSE(machine.Slot(0)->written);
    ASSERT_EQ(drive->WriteBuffer(second.data(), 256, -1), 256);
    machine.Stop();
    std::vector<uint8_t> whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    ASSERT_EQ(FileSector(36352), whole);

    ASSERT_TRUE(test::WriteFile(image.path, imageAtSave));
    StorageMachine<RecordingController> fresh;
    ASSERT_TRUE(fresh.CreateSubsystems());
    ASSERT_TRUE(fresh.Slot(0)->Open(image.Name()));
    ASSERT_TRUE(fresh.Run());
    DiskDrive* loaded = fresh.Drive(0);
    ASSERT_TRUE(test::LoadObjectBytes(*loaded, saved));
    EXPECT_EQ(loaded->ByteCursor(), 256);
    ASSERT_EQ(loaded->WriteBuffer(second.data(), 256, -1), 256);
    fresh.Stop();
    EXPECT_EQ(FileSector(36352), whole);
    std::vector<uint8_t> expected = test::Pattern(kFloppySize);
    std::copy(whole.begin(), whole.end(), expected.begin() + 36352);
    EXPECT_TRUE(image.Bytes() == expected);
}

TEST_F(DriveStateTest, StateOfAnotherImageSizeFails) {
    MountAndRun();
    const std::vector<uint8_t> saved = SaveDrive();
    ImageFile other("other.img", 737280);
    machine.Slot(0)->Close();
    ASSERT_TRUE(machine.Slot(0)->Open(other.Name()));
    EXPECT_FALSE(LoadDrive(saved));
}

// The cursor indexes the sector buffer and the position addresses the file: a saved state may not
// put them outside the sector and the geometry.
TEST_F(DriveStateTest, CursorOrPositionOutsideTheGeometryFailsTheLoad) {
    MountAndRun();
    const std::vector<uint8_t> saved = SaveDrive();
    struct Case {
        const char* field;
        int64_t value;
        int width;
        const char* where;
    };
    const Case cases[] = {
        {"SCP", -1, 4, "(C0, H0, S1, byte -1)"}, {"SCP", 513, 4, "(C0, H0, S1, byte 513)"},
        {"CYI", 80, 8, "(C80, H0, S1, byte 0)"}, {"HDI", 2, 8, "(C0, H2, S1, byte 0)"},
        {"SEI", 18, 8, "(C0, H0, S19, byte 0)"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = saved;
        ASSERT_TRUE(test::PatchField(bytes, c.field, c.value, c.width)) << c.field;
        machine.console.Clear();
        EXPECT_FALSE(LoadDrive(bytes)) << c.field << " " << c.value;
        const std::vector<std::string> lines = test::ConsoleLines(machine.console);
        ASSERT_EQ(lines.size(), 1u) << c.field;
        EXPECT_EQ(lines[0], std::string("[drive0.FDC ERROR] Saved position ") + c.where +
                                " lies outside the drive's geometry!");
        // The drive is as attached afresh: the slot is ready at the start of the medium.
        EXPECT_EQ(drive->ByteCursor(), 0);
        EXPECT_EQ(drive->Cylinder(), 0u);
        EXPECT_TRUE(drive->IsReady());
    }
}

// The pending step of a timed seek and a pending read chunk are bus entries that a saved state
// reconnects by their names.
TEST_F(DriveStateTest, MachineSavedDuringASeekAndAReadLoadsAndCarriesOn) {
    MountAndRun();
    ASSERT_TRUE(drive->SeekTo(9, 0, 0));
    ASSERT_TRUE(drive->StartSeek(4));
    ASSERT_TRUE(drive->StartRead(2048));
    machine.Period();
    test::StateBuffer saved;
    ASSERT_TRUE(machine.SaveObject(saved.block));

    StorageMachine<RecordingController> fresh;
    ASSERT_TRUE(fresh.CreateSubsystems());
    ASSERT_TRUE(fresh.Slot(0)->Open(image.Name()));
    ASSERT_TRUE(fresh.Run());
    ASSERT_TRUE(test::LoadObjectBytes(fresh, saved.Bytes()));
    EXPECT_EQ(fresh.Drive(0)->Cylinder(), 8u);
    for (int period = 0; period < 5; ++period) {
        fresh.Period();
    }
    EXPECT_EQ(fresh.Drive(0)->Cylinder(), 4u);
    EXPECT_EQ(fresh.controller->seeks, (std::vector<std::pair<int, bool>>{{0, true}}));
    using Offer = RecordingController::Offer;
    ASSERT_GE(fresh.controller->offers.size(), 4u);
    EXPECT_EQ(fresh.controller->offers[0], (Offer{true, 512, 2048, 512}));
    EXPECT_EQ(fresh.controller->offers[3], (Offer{false, 0, 2048, 2048}));
}

}  // namespace
}  // namespace emu
