// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "common/file_size_limit.h"
#include "emu/core/emu_object_node.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/storage/ata_controller.h"
#include "emu/storage/ata_drive.h"
#include "emu/storage/image_stream.h"
#include "storage_test_support.h"
#include "tests/emu/core/record_round_trip.h"

namespace emu {
namespace {

using test::ImageFile;
using test::IrqRecorder;
using Change = IrqRecorder::Change;

constexpr uint32_t kBase = 0x1F0;
constexpr uint32_t kControl = 0x3F6;
constexpr uint32_t kIrq = 14;
constexpr uint64_t k10MB = 10653696;  // 306 x 4 x 17 x 512

// A file of size bytes that holds no data blocks: large geometries cost nothing.
class SparseFile {
public:
    SparseFile(const std::string& name, uint64_t size) : path(test::TempPath(name)) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            EXPECT_EQ(ftruncate(fileno(file), static_cast<off_t>(size)), 0);
            std::fclose(file);
        }
    }
    ~SparseFile() { std::remove(path.c_str()); }
    std::string path;
};

class AtaTest : public ::testing::Test {
protected:
    AtaTest() : image("ata.img", k10MB) {}
    ~AtaTest() override { FileImageStream::SetWriteDeniedPolicy(nullptr); }

    // The AT wiring: task file at 1F0h, control at 3F6h, IRQ 14; slot 0 holds the image.
    void Build(test::StorageMachine<AtaController>& m, const std::string& path) {
        ASSERT_TRUE(m.CreateSubsystems());
        ASSERT_TRUE(m.controller->ConnectIrq(kIrq, true, 1));
        ASSERT_TRUE(m.controller->ConnectPorts(kBase));
        ASSERT_TRUE(m.controller->ConnectPortsEx(kControl));
        if (!path.empty()) {
            ASSERT_TRUE(m.Slot(0)->Open(test::Path(path)));
        }
        ASSERT_TRUE(m.Run());
        irqs.Attach(m.interrupts);
    }
    void Start(const std::string& path) {
        Build(machine, path);
        // The quiet reset of Init lasts two periods of its 1 kHz event.
        machine.Tick(3 * 22);
    }

    uint8_t In(uint32_t port, bool quiet = false) {
        uint8_t retry = 0;
        return machine.ports->ReadByte(port, quiet ? 1 : 0, &retry);
    }
    uint16_t InWord(uint32_t port) {
        uint8_t retry = 0;
        return machine.ports->ReadWord(port, 0, &retry);
    }
    void Out(uint32_t port, uint8_t value) { machine.ports->WriteByte(port, value); }
    void OutWord(uint32_t port, uint16_t value) { machine.ports->WriteWord(port, value); }
    // Two drives on the task file and control ports (no IRQ line): the image in slot 0 and
    // second in slot 1, after the quiet reset.
    void StartTwoDrives(const ImageFile& second) {
        ASSERT_TRUE(machine.CreateSubsystems());
        ASSERT_TRUE(machine.controller->ConnectPorts(kBase));
        ASSERT_TRUE(machine.controller->ConnectPortsEx(kControl));
        ASSERT_TRUE(machine.Slot(0)->Open(image.Name()));
        ASSERT_TRUE(machine.Slot(1)->Open(second.Name()));
        ASSERT_TRUE(machine.Run());
        machine.Tick(3 * 22);
    }

    AtaDrive& drive() { return *machine.controller->Ata(0); }
    size_t Raised() const {
        size_t n = 0;
        for (const Change& c : irqs.changes) {
            n += c.line == kIrq && c.level == 1 ? 1 : 0;
        }
        return n;
    }
    // Task file of a command on drive 0.
    void Command(uint8_t command, uint8_t count, uint8_t sector, uint16_t cylinder,
                 uint8_t driveHead) {
        Out(kBase + 6, driveHead);
        Out(kBase + 2, count);
        Out(kBase + 3, sector);
        Out(kBase + 4, static_cast<uint8_t>(cylinder));
        Out(kBase + 5, static_cast<uint8_t>(cylinder >> 8));
        Out(kBase + 7, command);
    }
    std::vector<uint8_t> ReadSector() {
        std::vector<uint8_t> out;
        for (int i = 0; i < 256; ++i) {
            const uint16_t w = InWord(kBase);
            out.push_back(static_cast<uint8_t>(w));
            out.push_back(static_cast<uint8_t>(w >> 8));
        }
        return out;
    }

    ImageFile image;
    test::StorageMachine<AtaController> machine;
    IrqRecorder irqs;
};

struct GeometryCase {
    uint64_t size;
    bool supported;
    uint64_t cylinders, heads, sectors;
};

TEST_F(AtaTest, GeometryFollowsTheImageSize) {
    const GeometryCase cases[] = {
        {k10MB, true, 306, 4, 17},
        {65454080, true, 940, 8, 17},
        {528482304, true, 1024, 16, 63},
        {528998400, true, 1025, 16, 63},
        {528998401, false, 0, 0, 0},
        // Sizes outside the table have no usable geometry: the drive is absent, never a disk of
        // zero cylinders.
        {k10MB + 512, false, 0, 0, 0},
        {0, false, 0, 0, 0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.size);
        SparseFile file("geometry.img", c.size);
        test::StorageMachine<AtaController> m;
        Build(m, file.path);
        DiskDrive* d = m.controller->GetDrive(0);
        EXPECT_EQ(d->IsSupported(), c.supported);
        EXPECT_EQ(m.controller->FitsRawImage(0, c.size, true), c.supported);
        EXPECT_EQ(m.controller->Present(0) != nullptr, c.supported);
        if (c.supported) {
            EXPECT_EQ(d->Cylinders(), c.cylinders);
            EXPECT_EQ(d->Heads(), c.heads);
            EXPECT_EQ(d->SectorsPerTrack(), c.sectors);
            EXPECT_EQ(d->BytesPerSector(), 512u);
        }
    }
}

TEST_F(AtaTest, SoftResetShowsBusyForTwoPeriodsThenTheSignature) {
    Start(image.path);
    EXPECT_EQ(In(kBase + 7), 0x50);
    Out(kBase + 6, 0xB0);  // select position 1, which is empty
    Out(kControl, 0x04);
    EXPECT_EQ(drive().status, 0x80);
    machine.Tick(22);
    EXPECT_EQ(drive().status, 0x80);
    machine.Tick(22);
    EXPECT_EQ(drive().status, 0x50);
    EXPECT_EQ(machine.controller->selectedIndex, 0);
    EXPECT_EQ(In(kBase + 7), 0x50);
    EXPECT_EQ(In(kBase + 1), 0x01);
    Out(kControl, 0x00);  // the reset already ended
    EXPECT_EQ(In(kBase + 7), 0x50);
}

TEST_F(AtaTest, AbsentDriveAnswersZeroAndItsDriveHead) {
    Start(image.path);
    Out(kBase + 6, 0xB0);
    EXPECT_EQ(In(kBase + 6), 0xB0);
    EXPECT_EQ(In(kBase + 7), 0x00);
    EXPECT_EQ(In(kControl), 0x00);
    Out(kBase + 7, 0x20);  // dropped
    Out(kBase + 6, 0xA0);
    EXPECT_EQ(In(kBase + 7), 0x50);
}

TEST_F(AtaTest, ReadOfTwoSectorsInterruptsPerSector) {
    Start(image.path);
    const std::vector<uint8_t> bytes = image.Bytes();
    Command(0x20, 2, 0, 0, 0xE0);  // LBA 0
    EXPECT_TRUE(drive().busy);
    machine.Tick(1);
    EXPECT_EQ(Raised(), 1u);
    EXPECT_EQ(In(kBase + 7) & 0x88, 0x08);
    EXPECT_EQ(ReadSector(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512));
    EXPECT_EQ(In(kControl) & 0x88, 0x80);  // busy until the next sector step
    machine.Tick(1);
    EXPECT_EQ(Raised(), 2u);
    EXPECT_EQ(ReadSector(), std::vector<uint8_t>(bytes.begin() + 512, bytes.begin() + 1024));
    EXPECT_EQ(In(kBase + 7), 0x50);
    machine.Tick(22);
    EXPECT_EQ(Raised(), 2u);
    EXPECT_EQ(In(kBase + 2), 0);
}

TEST_F(AtaTest, ChsReadAdvancesAcrossTheTrack) {
    Start(image.path);
    const std::vector<uint8_t> bytes = image.Bytes();
    Command(0x20, 2, 17, 1, 0xA3);  // C1 H3 S17, then C2 H0 S1
    machine.Tick(1);
    const uint64_t first = ((1 * 4 + 3) * 17 + 16) * 512;
    EXPECT_EQ(ReadSector(),
              std::vector<uint8_t>(bytes.begin() + first, bytes.begin() + first + 512));
    machine.Tick(1);
    EXPECT_EQ(ReadSector(),
              std::vector<uint8_t>(bytes.begin() + first + 512, bytes.begin() + first + 1024));
}

// After a transfer the address registers, DRIVE_HEAD's head bits included, hold the last sector
// taken, or the one that failed: a host reads the error address from them. CHS runs here cross a
// track into the next head, and the last head into the next cylinder; the verify of 3 sectors
// from C305 H3 S16 fails on the sector past the end of the disk.
TEST_F(AtaTest, TransferLeavesTheHeadOfItsLastSectorInDriveHead) {
    struct Case {
        uint8_t command;
        uint8_t count;
        uint8_t sector;
        uint16_t cylinder;
        uint8_t driveHead;
        uint8_t status;  // after the last sector
        uint8_t countLeft, sectorAfter;
        uint16_t cylinderAfter;
        uint8_t driveHeadAfter;
    };
    const Case cases[] = {
        {0x20, 2, 17, 1, 0xA1, 0x50, 0, 1, 1, 0xA2},
        {0x40, 2, 17, 1, 0xA3, 0x50, 0, 1, 2, 0xA0},
        {0x40, 20, 1, 7, 0xA0, 0x50, 0, 3, 7, 0xA1},
        {0x30, 2, 17, 2, 0xA2, 0x50, 0, 1, 2, 0xA3},
        {0x40, 3, 16, 305, 0xA3, 0x51, 1, 1, 306, 0xA0},
        // LBA 43h + 1 = 44h, within head bits 0: the register keeps them.
        {0x40, 2, 0x43, 0, 0xE0, 0x50, 0, 0x44, 0, 0xE0},
    };
    Start(image.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << int(c.command) << " from " << int(c.driveHead) << "/"
                     << c.cylinder << "/" << int(c.sector));
        Command(c.command, c.count, c.sector, c.cylinder, c.driveHead);
        for (int i = 0; i < c.count; ++i) {
            machine.Tick(2);
            if (c.command == 0x20) {
                ReadSector();
            } else if (c.command == 0x30) {
                for (int w = 0; w < 256; ++w) {
                    OutWord(kBase, 0x1111);
                }
            }
        }
        machine.Tick(2);
        EXPECT_EQ(In(kBase + 7), c.status);
        EXPECT_EQ(In(kBase + 2), c.countLeft);
        EXPECT_EQ(In(kBase + 3), c.sectorAfter);
        EXPECT_EQ(In(kBase + 4) | In(kBase + 5) << 8, c.cylinderAfter);
        EXPECT_EQ(In(kBase + 6), c.driveHeadAfter);
    }
}

// LBA addressing takes bits 0-7 from the sector number, 8-23 from the cylinder bytes and 24-27
// from the drive/head register: across the byte boundary from FFh to 100h, up to the last
// sector, one past the end, and in the head bits (no drive here is that large).
TEST_F(AtaTest, LbaAddressSpansTheTaskFileBytes) {
    struct Case {
        uint32_t lba;
        uint8_t count;
        int good;  // sectors read before the end of the disk
    };
    const uint32_t last = 306 * 4 * 17 - 1;
    const Case cases[] = {
        {0xFF, 2, 2}, {0x1FF, 2, 2}, {last, 1, 1}, {last, 2, 1}, {last + 1, 1, 0}};
    Start(image.path);
    const std::vector<uint8_t> bytes = image.Bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        Command(0x20, c.count, static_cast<uint8_t>(c.lba), static_cast<uint16_t>(c.lba >> 8),
                static_cast<uint8_t>(0xE0 | ((c.lba >> 24) & 0x0F)));
        for (int i = 0; i < c.good; ++i) {
            machine.Tick(1);
            const auto at = bytes.begin() + static_cast<long>((c.lba + i) * 512u);
            EXPECT_EQ(ReadSector(), std::vector<uint8_t>(at, at + 512)) << i;
        }
        if (c.good < c.count) {
            machine.Tick(1);
            EXPECT_EQ(In(kBase + 7) & 0x01, 0x01);
            EXPECT_EQ(In(kBase + 1) & 0x10, 0x10);
        }
    }

    // The largest geometry: 1025 x 16 x 63 sectors end at LBA 0FC3EFh; the head bits address
    // nothing on it.
    SparseFile large("lba.img", 528998400);
    test::StorageMachine<AtaController> m;
    Build(m, large.path);
    m.Tick(3 * 22);
    struct Far {
        uint32_t lba;
        bool found;
    };
    for (const Far& f : {Far{0x0FC3EF, true}, Far{0x0FC3F0, false}, Far{0x1000000, false},
                         Far{0x8000000 - 1, false}}) {
        SCOPED_TRACE(f.lba);
        uint8_t retry = 0;
        m.ports->WriteByte(kBase + 6, static_cast<uint8_t>(0xE0 | ((f.lba >> 24) & 0x0F)));
        m.ports->WriteByte(kBase + 2, 1);
        m.ports->WriteByte(kBase + 3, static_cast<uint8_t>(f.lba));
        m.ports->WriteByte(kBase + 4, static_cast<uint8_t>(f.lba >> 8));
        m.ports->WriteByte(kBase + 5, static_cast<uint8_t>(f.lba >> 16));
        m.ports->WriteByte(kBase + 7, 0x40);  // verify
        m.Tick(22);
        EXPECT_EQ(m.ports->ReadByte(kBase + 7, 0, &retry) & 0x81, f.found ? 0x00 : 0x01);
    }
}

TEST_F(AtaTest, SectorCountZeroMeansAFullRun) {
    Start(image.path);
    Command(0x40, 0, 1, 0, 0xA0);
    EXPECT_EQ(drive().sectorsToGo, 256u);
    for (int i = 0; i < 300; ++i) {
        machine.Tick(1);
    }
    EXPECT_EQ(Raised(), 1u);  // a verify interrupts once, at its end
    EXPECT_EQ(drive().sectorsToGo, 0u);
    // The run reached its 256th sector, C3 H3 S1.
    EXPECT_EQ(In(kBase + 7), 0x50);
    EXPECT_EQ(In(kBase + 3), 1);
    EXPECT_EQ(In(kBase + 4) | In(kBase + 5) << 8, 3);
    EXPECT_EQ(In(kBase + 6), 0xA3);
}

// READ VERIFY has no data phase: the drive stays busy over the whole run and interrupts once, when
// it ends, so that the status the host reads at that interrupt tells the run's result: a sector
// past the end of the disk late in the run fails the command.
TEST_F(AtaTest, VerifyInterruptsOnceWithTheResultOfTheWholeRun) {
    struct Case {
        uint8_t count;
        uint16_t cylinder;
        uint8_t status;
        uint8_t countLeft;
    };
    const Case cases[] = {
        {20, 7, 0x50, 0}, {3, 305, 0x51, 1},  // from C305 H3 S16: the third sector is past the end
    };
    Start(image.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cylinder);
        irqs.changes.clear();
        Command(0x40, c.count, c.cylinder == 305 ? 16 : 1, c.cylinder,
                c.cylinder == 305 ? 0xA3 : 0xA0);
        int ticks = 0;
        while (Raised() == 0 && ticks < 100) {
            EXPECT_EQ(In(kControl) & 0x80, 0x80) << "tick " << ticks;
            machine.Tick(1);
            ++ticks;
        }
        ASSERT_EQ(Raised(), 1u);
        EXPECT_EQ(In(kBase + 7), c.status);
        EXPECT_EQ(In(kBase + 2), c.countLeft);
        machine.Tick(50);
        EXPECT_EQ(Raised(), 1u);
    }
}

// A verify on drive 1 saved between two of its sectors goes on alike after a load into a fresh
// board and after a load back over the board it came from: busy up to its one interrupt, which
// leaves the address of its last sector, DRIVE_HEAD's head bits and drive bit included.
TEST_F(AtaTest, VerifySavedBetweenItsSectorsGoesOnAfterALoad) {
    ImageFile second("ata1.img", k10MB);
    auto build = [&](test::StorageMachine<AtaController>& m, IrqRecorder& recorder) {
        ASSERT_TRUE(m.CreateSubsystems());
        ASSERT_TRUE(m.controller->ConnectIrq(kIrq, true, 1));
        ASSERT_TRUE(m.controller->ConnectPorts(kBase));
        ASSERT_TRUE(m.controller->ConnectPortsEx(kControl));
        ASSERT_TRUE(m.Slot(0)->Open(image.Name()));
        ASSERT_TRUE(m.Slot(1)->Open(second.Name()));
        ASSERT_TRUE(m.Run());
        recorder.Attach(m.interrupts);
    };
    auto in = [](test::StorageMachine<AtaController>& m, uint32_t port) {
        uint8_t retry = 0;
        return m.ports->ReadByte(port, 0, &retry);
    };
    auto expectEnd = [&](test::StorageMachine<AtaController>& m, IrqRecorder& recorder) {
        recorder.changes.clear();
        auto raised = [&] {
            size_t n = 0;
            for (const Change& c : recorder.changes) {
                n += c.line == kIrq && c.level == 1 ? 1 : 0;
            }
            return n;
        };
        for (int ticks = 0; raised() == 0 && ticks < 100; ++ticks) {
            EXPECT_EQ(in(m, kControl), 0xD0) << "tick " << ticks;
            m.Tick(1);
        }
        ASSERT_EQ(raised(), 1u);
        EXPECT_EQ(in(m, kBase + 7), 0x50);
        EXPECT_EQ(in(m, kBase + 2), 0);
        EXPECT_EQ(in(m, kBase + 3), 3);
        EXPECT_EQ(in(m, kBase + 4) | in(m, kBase + 5) << 8, 7);
        EXPECT_EQ(in(m, kBase + 6), 0xB1);
        m.Tick(50);
        EXPECT_EQ(raised(), 1u);
    };

    test::StorageMachine<AtaController> board;
    IrqRecorder boardIrqs;
    ASSERT_NO_FATAL_FAILURE(build(board, boardIrqs));
    board.Tick(3 * 22);
    // 20 sectors from C7 H0 S1 on drive 1: the last is C7 H1 S3.
    for (const auto& [port, value] : std::vector<std::pair<uint32_t, uint8_t>>{
             {6, 0xB0}, {2, 20}, {3, 1}, {4, 7}, {5, 0}, {7, 0x40}}) {
        board.ports->WriteByte(kBase + port, value);
    }
    board.Tick(5);
    ASSERT_EQ(in(board, kControl), 0xD0);
    const std::vector<uint8_t> saved = test::SaveWholeMachine(board);
    ASSERT_FALSE(saved.empty());

    test::StorageMachine<AtaController> fresh;
    IrqRecorder freshIrqs;
    ASSERT_NO_FATAL_FAILURE(build(fresh, freshIrqs));
    ASSERT_TRUE(test::LoadWholeMachine(fresh, saved));
    {
        SCOPED_TRACE("fresh board");
        expectEnd(fresh, freshIrqs);
    }
    {
        SCOPED_TRACE("same board, going on");
        expectEnd(board, boardIrqs);
    }
    ASSERT_TRUE(test::LoadWholeMachine(board, saved));
    {
        SCOPED_TRACE("same board, loaded back");
        expectEnd(board, boardIrqs);
    }
    board.Stop();
    fresh.Stop();
}

// A finished transfer leaves the count register at 0; a READ or WRITE that finds it so runs 256
// sectors as a written 0 does: the sector taken is stored and the drive asks for the next.
TEST_F(AtaTest, CountLeftAtZeroByATransferAlsoMeansAFullRun) {
    Start(image.path);
    Command(0x20, 1, 5, 0, 0xA0);
    machine.Tick(1);
    ReadSector();
    ASSERT_EQ(In(kBase + 2), 0);
    Out(kBase + 3, 6);
    Out(kBase + 7, 0x30);  // WRITE sector 6, the count register left at 0
    ASSERT_EQ(In(kBase + 7) & 0x08, 0x08);
    for (int i = 0; i < 256; ++i) {
        OutWord(kBase, 0x2222);
    }
    machine.Tick(1);
    EXPECT_EQ(Raised(), 2u);
    EXPECT_EQ(In(kBase + 7), 0x58);
    EXPECT_EQ(In(kBase + 2), 0xFF);
    EXPECT_EQ(drive().sectorsToGo, 255u);

    // A soft reset ends the write; a READ of one sector runs the count down again.
    Out(kControl, 0x04);
    machine.Tick(2 * 22);
    Out(kControl, 0x00);
    Command(0x20, 1, 5, 0, 0xA0);
    machine.Tick(1);
    ReadSector();
    ASSERT_EQ(In(kBase + 2), 0);
    Out(kBase + 3, 6);
    Out(kBase + 7, 0x20);  // READ sector 6, the count register left at 0
    machine.Tick(1);
    EXPECT_EQ(ReadSector(), std::vector<uint8_t>(512, 0x22));
    machine.Tick(1);
    EXPECT_EQ(In(kBase + 7), 0x58);
    EXPECT_EQ(drive().sectorsToGo, 254u);
}

TEST_F(AtaTest, TaskFileReadsAnswerTheStatusWhileBusy) {
    Start(image.path);
    Out(kBase + 6, 0x45);
    EXPECT_EQ(In(kBase + 6), 0x45);  // as written
    Command(0x20, 1, 1, 0, 0xA0);
    ASSERT_TRUE(drive().busy);
    for (uint32_t reg = 1; reg <= 6; ++reg) {
        EXPECT_EQ(In(kBase + reg), 0xD0) << reg;
    }
    machine.Tick(1);
    EXPECT_EQ(In(kBase + 2), 0);
    EXPECT_EQ(In(kBase + 6), 0xA0);
}

TEST_F(AtaTest, SectorCountAndIndexWritesTraceTheirMeaning) {
    Start(image.path);
    machine.controller->traceWrite[0][2] = true;
    machine.controller->traceWrite[0][3] = true;
    Out(kBase + 2, 0x00);
    Out(kBase + 3, 0x05);
    std::vector<std::string> wanted = {"=>SECTOR_COUNT = 00h (process 256 sectors)",
                                       "=>SECTOR_INDEX = 05h (start from 5 sector)"};
    for (const std::string& text : wanted) {
        bool found = false;
        for (const std::string& line : test::ConsoleLines(machine.console)) {
            found = found || line.find(text) != std::string::npos;
        }
        EXPECT_TRUE(found) << text;
    }
}

TEST_F(AtaTest, ChsSectorZeroIsNotFound) {
    Start(image.path);
    Command(0x20, 1, 0, 0, 0xA0);
    machine.Tick(1);
    EXPECT_EQ(In(kBase + 7) & 0x01, 0x01);
    EXPECT_EQ(In(kBase + 1) & 0x10, 0x10);
    EXPECT_EQ(Raised(), 1u);
}

TEST_F(AtaTest, UnknownCommandAbortsAfterOneMillisecond) {
    Start(image.path);
    Out(kBase + 7, 0x50);
    EXPECT_EQ(In(kBase + 1), 0x05);
    EXPECT_EQ(In(kControl) & 0x01, 0x01);  // ALT_STATUS leaves the pending interrupt
    EXPECT_EQ(Raised(), 0u);
    machine.Tick(22);
    EXPECT_EQ(Raised(), 1u);
}

TEST_F(AtaTest, WrittenSectorReadsBackAndReachesTheFile) {
    Start(image.path);
    Command(0x30, 1, 5, 0, 0xA0);
    EXPECT_EQ(In(kControl) & 0x08, 0x08);
    for (int i = 0; i < 256; ++i) {
        OutWord(kBase, static_cast<uint16_t>(0xA500 + i));
    }
    EXPECT_EQ(Raised(), 0u);
    machine.Tick(1);
    EXPECT_EQ(Raised(), 1u);
    EXPECT_EQ(In(kBase + 7), 0x50);
    Command(0x20, 1, 5, 0, 0xA0);
    machine.Tick(1);
    const std::vector<uint8_t> back = ReadSector();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(back[2 * i], static_cast<uint8_t>(i));
        ASSERT_EQ(back[2 * i + 1], 0xA5);
    }
    machine.Stop();
    const std::vector<uint8_t> file = image.Bytes();
    EXPECT_TRUE(std::equal(back.begin(), back.end(), file.begin() + 4 * 512));
}

// A command written while the drive still asks for data (the host gave up a READ or WRITE half
// way) empties the buffer: its status asks for nothing, completed or aborted, and its own data
// phase is its own.
TEST_F(AtaTest, CommandWrittenInADataPhaseEndsTheDataRequest) {
    struct Case {
        uint8_t command;
        uint8_t status;
    };
    const Case cases[] = {
        {0x70, 0x50}, {0xE7, 0x50}, {0x91, 0x50}, {0x50, 0x51}, {0xC4, 0x51}, {0xEC, 0x58},
    };
    Start(image.path);
    for (const uint8_t first : {uint8_t{0x20}, uint8_t{0x30}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << int(first) << " then " << int(c.command));
            Command(first, 2, 1, 0, 0xA0);
            machine.Tick(2);
            ASSERT_EQ(In(kBase + 7), 0x58);
            for (int i = 0; i < 100; ++i) {
                if (first == 0x20) {
                    InWord(kBase);
                } else {
                    OutWord(kBase, 0x4444);
                }
            }
            Out(kBase + 7, c.command);
            machine.Tick(500);  // the slowest of them, 91h, completes at 50 Hz
            EXPECT_EQ(In(kBase + 7), c.status);
            if (c.command == 0xEC) {
                EXPECT_EQ(InWord(kBase), 0x0442);
                for (int i = 1; i < 256; ++i) {
                    InWord(kBase);
                }
                EXPECT_EQ(In(kBase + 7), 0x50);
            }
        }
    }
}

// The write fault is the refused write's own: the next command starts without it.
TEST_F(AtaTest, WriteToAReadOnlyImageReportsTheFaultForThatCommandOnly) {
    FileImageStream::SetWriteDeniedPolicy([](const common::PathString&) { return true; });
    Start(image.path);
    Command(0x30, 1, 1, 0, 0xA0);
    for (int i = 0; i < 256; ++i) {
        OutWord(kBase, 0xFFFF);
    }
    machine.Tick(1);
    EXPECT_EQ(In(kBase + 7) & 0x21, 0x21);
    EXPECT_EQ(In(kBase + 1) & 0x04, 0x04);
    EXPECT_EQ(Raised(), 1u);

    Command(0x20, 1, 1, 0, 0xA0);  // a READ of the same sector succeeds
    EXPECT_EQ(In(kControl), 0xD0);
    machine.Tick(1);
    EXPECT_EQ(In(kBase + 7), 0x58);
    const std::vector<uint8_t> bytes = image.Bytes();
    EXPECT_EQ(ReadSector(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512));
    EXPECT_EQ(In(kBase + 7), 0x50);
    machine.Stop();
    EXPECT_EQ(image.Bytes(), test::Pattern(k10MB));
}

// FLUSH CACHE puts the sector that the drive still buffers from the last WRITE into the image,
// and a sector the host refuses (a full disk) fails the flush with Device Fault, Error and
// CmdAbort instead of completing as stored.
TEST_F(AtaTest, FlushCacheWritesTheBufferedSectorOrReportsTheFault) {
    constexpr uint64_t kOffset = 20 * 4 * 17 * 512;  // cylinder 20, far past the refused bytes
    for (const bool refused : {false, true}) {
        ASSERT_TRUE(test::WriteFile(image.path, test::Pattern(k10MB)));
        test::StorageMachine<AtaController> m;
        Build(m, image.path);
        m.Tick(3 * 22);
        auto out = [&](uint32_t port, uint8_t value) { m.ports->WriteByte(port, value); };
        auto in = [&](uint32_t port) {
            uint8_t retry = 0;
            return m.ports->ReadByte(port, 0, &retry);
        };
        out(kBase + 6, 0xA0);
        out(kBase + 2, 1);
        out(kBase + 3, 1);
        out(kBase + 4, 20);
        out(kBase + 5, 0);
        out(kBase + 7, 0x30);
        for (int i = 0; i < 256; ++i) {
            m.ports->WriteWord(kBase, 0x5AA5);
        }
        m.Tick(1);
        ASSERT_EQ(in(kBase + 7), 0x50) << refused;
        {
            test_support::FileSizeLimit limit(refused ? 4096 : RLIM_INFINITY);
            ASSERT_TRUE(limit.Active());
            out(kBase + 7, 0xE7);
            m.Tick(250);  // the 100 Hz completion
        }
        const std::vector<uint8_t> file = image.Bytes();
        const bool stored = std::all_of(file.begin() + kOffset, file.begin() + kOffset + 512,
                                        [](uint8_t b) { return b == 0xA5 || b == 0x5A; });
        EXPECT_EQ(stored, !refused);
        EXPECT_EQ(in(kBase + 7), refused ? 0x71 : 0x50) << refused;
        EXPECT_EQ(in(kBase + 1) & 0x04, refused ? 0x04 : 0x00) << refused;
    }
}

TEST_F(AtaTest, FailedReadDeliversZerosWithADataError) {
    Start(image.path);
    // The file shrinks under the mounted image: its last sectors cannot be read.
    ASSERT_EQ(truncate(image.path.c_str(), 512), 0);
    Command(0x20, 2, 2, 0, 0xA0);
    machine.Tick(1);
    EXPECT_EQ(In(kBase + 7) & 0x09, 0x09);
    EXPECT_EQ(In(kBase + 1) & 0x40, 0x40);
    EXPECT_EQ(ReadSector(), std::vector<uint8_t>(512, 0));
    machine.Tick(22);
    EXPECT_EQ(Raised(), 1u);
}

TEST_F(AtaTest, TaskFileWritesReachBothDrivesUnlessBusy) {
    ImageFile second("ata1.img", k10MB);
    ASSERT_NO_FATAL_FAILURE(StartTwoDrives(second));
    AtaDrive* d0 = machine.controller->Ata(0);
    AtaDrive* d1 = machine.controller->Ata(1);
    Out(kBase + 6, 0xB0);
    Out(kBase + 2, 0x07);
    EXPECT_EQ(d0->sectorCount, 7);
    EXPECT_EQ(d1->sectorCount, 7);
    d1->busy = true;
    Out(kBase + 2, 0x09);
    EXPECT_EQ(d0->sectorCount, 9);
    EXPECT_EQ(d1->sectorCount, 7);
}

TEST_F(AtaTest, DiagnosticOfTheOnlyDriveEndsWithErrorOneAndAnInterrupt) {
    Start(image.path);
    Out(kBase + 7, 0x90);
    EXPECT_TRUE(drive().busy);
    machine.Tick(2205 * 2 + 10);
    EXPECT_FALSE(drive().busy);
    EXPECT_EQ(In(kBase + 1), 0x01);
    EXPECT_GE(Raised(), 1u);
}

// A guest that writes EXECUTE DIAGNOSTIC, sets SRST or writes a command that aborts over and over:
// each start used to leave
// the event of the start it replaced on the bus until that event's next call (a tenth of a
// second for the diagnostic), thousands of entries for every tick to walk and every saved state
// to hold. One entry of each now serves every start.
TEST_F(AtaTest, DiagnosticsAndResetsInARowKeepTheBusEntriesTheFirstOneAdded) {
    struct Case {
        const char* name;
        uint32_t port;
        std::vector<uint8_t> writes;
    };
    const Case cases[] = {
        {"diagnostic", kBase + 7, {0x90}},
        {"soft reset", kControl, {0x04, 0x00}},
        // Aborted at once, its interrupt a millisecond later.
        {"unknown command", kBase + 7, {0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StorageMachine<AtaController> m;
        Build(m, image.path);
        m.Tick(3 * 22);
        auto start = [&] {
            for (uint8_t value : c.writes) {
                m.ports->WriteByte(c.port, value);
            }
        };
        start();
        const int32_t entries = m.bus->EntryCount();
        for (int i = 0; i < 3000; ++i) {
            start();
            if (i % 10 == 0) {
                m.Tick(1);
            }
        }
        EXPECT_EQ(m.bus->EntryCount(), entries);
        // The last start still runs its course.
        m.Tick(2205 * 2 + 10);
        EXPECT_FALSE(m.controller->Ata(0)->busy);
        EXPECT_EQ(m.controller->Ata(0)->status & 0x80, 0);
    }
}

// Drive 1 refuses EXECUTE DIAGNOSTIC between two sectors of a read; the diagnostic ends for
// drive 0 all the same, and drive 1's read goes on.
TEST_F(AtaTest, DiagnosticEndsWhenTheOtherDriveIsBusy) {
    ImageFile second("ata1.img", k10MB);
    ASSERT_NO_FATAL_FAILURE(StartTwoDrives(second));
    AtaDrive* d0 = machine.controller->Ata(0);
    AtaDrive* d1 = machine.controller->Ata(1);
    const std::vector<uint8_t> bytes = second.Bytes();
    Command(0x20, 2, 0, 0, 0xF0);  // drive 1: read 2 sectors, LBA 0
    machine.Tick(1);
    ReadSector();
    ASSERT_TRUE(d1->busy);  // until the next sector step
    Out(kBase + 7, 0x90);
    EXPECT_FALSE(d1->diagnosing);
    machine.Tick(2205 * 2 + 10);
    EXPECT_FALSE(d0->busy);
    EXPECT_EQ(d0->status, 0x50);
    EXPECT_EQ(ReadSector(), std::vector<uint8_t>(bytes.begin() + 512, bytes.begin() + 1024));
    EXPECT_EQ(In(kBase + 7) & 0x89, 0x00);
}

// With a processor two completions drive a transfer, the bus event and a processor timer: every
// sector of a write interrupts once, a verify once at its end, and after the last one neither
// completion is left running.
TEST_F(AtaTest, TransferWithAProcessorInterruptsOncePerSectorAndThenRests) {
    struct Case {
        uint8_t command;
        uint8_t count;
    };
    const Case cases[] = {{0x40, 1}, {0x40, 2}, {0x30, 1}, {0x30, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.command) << " x" << int(c.count));
        ImageFile file("ata-cpu.img", k10MB);
        test::StorageMachine<AtaController> m;
        ASSERT_TRUE(m.CreateSubsystems());
        X86Cpu8086* cpu = m.AddI8088();
        ASSERT_NE(cpu, nullptr);
        ASSERT_TRUE(m.controller->ConnectIrq(kIrq, true, 1));
        ASSERT_TRUE(m.controller->ConnectPorts(kBase));
        ASSERT_TRUE(m.controller->ConnectPortsEx(kControl));
        ASSERT_TRUE(m.Slot(0)->Open(test::Path(file.path)));
        ASSERT_TRUE(m.Run());
        IrqRecorder recorder;
        recorder.Attach(m.interrupts);
        const uint8_t program[] = {0xEB, 0xFE};  // jmp $ at 1000:0100
        std::memcpy(m.memory->RamBase() + 0x10100, program, sizeof(program));
        ASSERT_TRUE(cpu->LoadSegment(&cpu->CS, 0x1000));
        cpu->EIP = 0x100;
        cpu->StartEvents();
        // The run loop's order: the processor with its timers, then a bus tick.
        auto run = [&](int ticks) {
            for (int i = 0; i < ticks; ++i) {
                cpu->Execute(400);
                cpu->RunDueEvents();
                m.Tick(1);
            }
        };
        uint8_t retry = 0;
        run(3 * 22);  // the reset of Init ends
        ASSERT_EQ(m.ports->ReadByte(kBase + 7, 0, &retry), 0x50);
        recorder.changes.clear();
        const int32_t entries = m.bus->EntryCount();
        m.ports->WriteByte(kBase + 6, 0xE0);  // LBA 0
        m.ports->WriteByte(kBase + 2, c.count);
        m.ports->WriteByte(kBase + 3, 0);
        m.ports->WriteByte(kBase + 7, c.command);
        for (int sector = 0; sector < c.count; ++sector) {
            if (c.command == 0x30) {
                for (int i = 0; i < 256; ++i) {
                    m.ports->WriteWord(kBase, 0x3333);
                }
            }
            run(100);
        }
        run(100);
        size_t raised = 0;
        for (const Change& change : recorder.changes) {
            raised += change.line == kIrq && change.level == 1 ? 1 : 0;
        }
        EXPECT_EQ(raised, c.command == 0x40 ? 1u : c.count);
        EXPECT_EQ(m.ports->ReadByte(kBase + 7, 0, &retry), 0x50);
        // The run reached its last sector, LBA count - 1.
        EXPECT_EQ(m.ports->ReadByte(kBase + 2, 0, &retry), 0);
        EXPECT_EQ(m.ports->ReadByte(kBase + 3, 0, &retry), c.count - 1);
        uint64_t data = 0;
        AtaDrive* d = m.controller->Ata(0);
        EXPECT_FALSE(
            cpu->FindNewestTimer(&AtaDrive::OnCommandTimer, static_cast<EmuObject*>(d), &data));
        EXPECT_EQ(m.bus->EntryCount(), entries);
        m.Stop();
    }
}

TEST_F(AtaTest, ControllerStateRoundTripsAndRefusesABadDriveIndex) {
    Start(image.path);
    Out(kBase + 6, 0xB0);
    test::StateBuffer saved;
    ASSERT_TRUE(machine.controller->SaveState(saved.block));
    std::vector<uint8_t> bytes = saved.Bytes();
    {
        test::StateBuffer in(bytes);
        common::NarrowString context;
        Out(kBase + 6, 0xA0);
        ASSERT_TRUE(machine.controller->LoadState(in.block, context));
        EXPECT_EQ(machine.controller->selectedIndex, 1);
        EXPECT_EQ(machine.controller->driveHeadReg, 0xB0);
    }
    ASSERT_TRUE(test::PatchField(bytes, "DIDX", 9, 1));
    test::StateBuffer bad(bytes);
    common::NarrowString context;
    EXPECT_FALSE(machine.controller->LoadState(bad.block, context));
}

TEST_F(AtaTest, IdentifyDescribesTheImage) {
    Start(image.path);
    EXPECT_EQ(std::string(drive().modelText.CStr()), "QOR_DISK_IMAGE_10MB" + std::string(21, ' '));
    EXPECT_EQ(std::string(drive().serialText.CStr()), "10653696" + std::string(12, ' '));
    Out(kBase + 7, 0xEC);
    EXPECT_TRUE(drive().busy);
    machine.Tick(22);
    EXPECT_EQ(Raised(), 1u);
    EXPECT_EQ(In(kBase + 7), 0x58);
    std::vector<uint16_t> words;
    for (int i = 0; i < 256; ++i) {
        words.push_back(InWord(kBase));
    }
    EXPECT_EQ(In(kBase + 7), 0x50);
    EXPECT_EQ(words[0], 0x0442);
    EXPECT_EQ(words[1], 306);
    EXPECT_EQ(words[3], 4);
    EXPECT_EQ(words[4], 8704);
    EXPECT_EQ(words[6], 17);
    EXPECT_EQ(words[10], 0x3130);  // "10"
    EXPECT_EQ(words[57], 20808);
    EXPECT_EQ(words[58], 0);
    EXPECT_EQ(words[60], 20808);
    EXPECT_EQ(words[80], 0x001E);
    std::string model;
    for (int i = 27; i < 47; ++i) {
        model += static_cast<char>(words[i] >> 8);
        model += static_cast<char>(words[i] & 0xFF);
    }
    EXPECT_EQ(model, "QOR_DISK_IMAGE_10MB" + std::string(21, ' '));
}

TEST_F(AtaTest, SerialTextKeepsTheLow28BitsOfTheSize) {
    SparseFile file("serial.img", 0x10000000);
    Build(machine, file.path);
    EXPECT_EQ(std::string(drive().serialText.CStr()), "0" + std::string(19, ' '));
}

// A drive's state saved mid-transfer, with bytes still in the data buffer.
class AtaStateTest : public AtaTest {
protected:
    std::vector<uint8_t> SaveWithThreeBytesLeft() {
        Start(image.path);
        Command(0x20, 1, 1, 0, 0xA0);
        machine.Tick(1);
        for (int i = 0; i < 509; ++i) {
            In(kBase);
        }
        test::StateBuffer saved;
        EXPECT_TRUE(drive().SaveState(saved.block));
        return saved.Bytes();
    }
    bool Load(const std::vector<uint8_t>& bytes) {
        test::StateBuffer in(bytes);
        common::NarrowString context;
        return drive().LoadState(in.block, context);
    }
};

TEST_F(AtaStateTest, DriveStateRoundTripsWithItsBufferedBytes) {
    const std::vector<uint8_t> bytes = SaveWithThreeBytesLeft();
    const std::vector<uint8_t> file = image.Bytes();
    In(kBase);
    In(kBase);
    In(kBase);
    EXPECT_EQ(drive().dataBuffer.Size(), 0);
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(drive().dataBuffer.Size(), 3);
    EXPECT_EQ(In(kBase), file[509]);
    EXPECT_EQ(In(kBase), file[510]);
    EXPECT_EQ(In(kBase), file[511]);
    EXPECT_EQ(In(kBase + 7), 0x50);
}

struct BadField {
    const char* name;
    int64_t value;
    int width;
};

TEST_F(AtaStateTest, OutOfRangeRecordsFailTheLoadWithAnError) {
    const std::vector<uint8_t> good = SaveWithThreeBytesLeft();
    const BadField cases[] = {
        {"RHDI", 16, 1},         {"RDRI", 2, 1},   {"BUFS", -1, 4}, {"BUFS", 16385, 4},
        {"BUFS", 0x7FFFFFFF, 4}, {"RSCD", 257, 4}, {"VER", 1, 1},
    };
    for (const BadField& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        std::vector<uint8_t> bytes = good;
        ASSERT_TRUE(test::PatchField(bytes, c.name, c.value, c.width));
        EXPECT_FALSE(Load(bytes));
    }
    // A buffer size that promises more bytes than the record holds.
    std::vector<uint8_t> bytes = good;
    ASSERT_TRUE(test::PatchField(bytes, "BUFS", 4, 4));
    EXPECT_FALSE(Load(bytes));
    bool reported = false;
    for (const std::string& line : test::ConsoleLines(machine.console)) {
        reported = reported || line.find("data buffer size") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    EXPECT_TRUE(Load(good));
}

// A CD drive over an ISO 9660 image that genisoimage (Debian package genisoimage) made.
class AtapiTest : public AtaTest {
protected:
    void SetUp() override {
        iso = test::TempPath("cd.iso");
        folder = test::TempPath("cd_root");
        const std::string make = "mkdir -p '" + folder + "' && echo hello > '" + folder +
                                 "/HELLO.TXT' && genisoimage -quiet -o '" + iso + "' '" + folder +
                                 "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true") {
                FAIL() << "genisoimage is needed to make the CD image";
            }
            GTEST_SKIP() << "genisoimage (Debian package genisoimage) is not installed";
        }
        isoBytes = test::ReadFile(iso);
        ASSERT_TRUE(machine.CreateSubsystems());
        machine.controller->Ata(0)->atapi = true;
        ASSERT_TRUE(machine.controller->ConnectIrq(kIrq, true, 1));
        ASSERT_TRUE(machine.controller->ConnectPorts(kBase));
        ASSERT_TRUE(machine.controller->ConnectPortsEx(kControl));
        ASSERT_TRUE(machine.Slot(0)->Open(test::Path(iso)));
        ASSERT_TRUE(machine.Run());
        irqs.Attach(machine.interrupts);
        machine.Tick(3 * 22);
    }
    void TearDown() override {
        std::remove(iso.c_str());
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    // PACKET with a byte-count limit, then the 12 packet bytes as six words.
    void Packet(std::vector<uint8_t> bytes, uint16_t byteCount = 0) {
        bytes.resize(12, 0);
        Out(kBase + 6, 0xA0);
        Out(kBase + 4, static_cast<uint8_t>(byteCount));
        Out(kBase + 5, static_cast<uint8_t>(byteCount >> 8));
        Out(kBase + 7, 0xA0);
        ASSERT_EQ(In(kControl) & 0x08, 0x08);
        for (int i = 0; i < 12; i += 2) {
            OutWord(kBase, static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
        }
    }
    std::vector<uint8_t> ReadReply() {
        std::vector<uint8_t> out;
        while ((In(kControl) & 0x08) != 0) {
            out.push_back(In(kBase));
        }
        return out;
    }
    uint16_t ByteCount() { return static_cast<uint16_t>(In(kBase + 4) | (In(kBase + 5) << 8)); }

    std::string iso;
    std::string folder;
    std::vector<uint8_t> isoBytes;
};

TEST_F(AtapiTest, ReadCapacityGivesTheLastBlock) {
    Packet({0x25});
    const uint32_t last = static_cast<uint32_t>(isoBytes.size() / 2048 - 1);
    EXPECT_EQ(ReadReply(),
              (std::vector<uint8_t>{
                  static_cast<uint8_t>(last >> 24), static_cast<uint8_t>(last >> 16),
                  static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last), 0, 0, 8, 0}));
    EXPECT_EQ(In(kBase + 2), 3);  // status phase
}

TEST_F(AtapiTest, ReadOfTheVolumeDescriptorArrivesInChunks) {
    const size_t before = Raised();
    Packet({0x28, 0, 0, 0, 0, 16, 0, 0, 1});
    std::vector<uint8_t> data;
    for (int chunk = 0; chunk < 2; ++chunk) {
        EXPECT_EQ(Raised(), before + chunk + 1);
        EXPECT_EQ(ByteCount(), 1024);
        EXPECT_EQ(In(kBase + 2), 2);
        for (int i = 0; i < 1024; ++i) {
            data.push_back(In(kBase));
        }
    }
    EXPECT_EQ(Raised(), before + 3);  // the status phase
    EXPECT_EQ(In(kBase + 2), 3);
    ASSERT_EQ(data.size(), 2048u);
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(std::string(data.begin() + 1, data.begin() + 6), "CD001");
    EXPECT_TRUE(std::equal(data.begin(), data.end(), isoBytes.begin() + 16 * 2048));
}

TEST_F(AtapiTest, ReadPastTheEndOrWrappingFailsWithSense) {
    const uint32_t last = static_cast<uint32_t>(isoBytes.size() / 2048 - 1);
    auto read = [&](uint32_t lba) {
        Packet({0x28, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0, 0, 1},
               2048);
    };
    read(last);
    EXPECT_EQ(ReadReply().size(), 2048u);  // the last block itself reads
    read(last + 1);
    EXPECT_EQ(In(kControl) & 0x09, 0x01);
    // A block address whose byte position wraps in 32 bits onto the image's start.
    read(0x00200010);
    EXPECT_EQ(In(kControl) & 0x09, 0x01);
    EXPECT_EQ(In(kBase + 1), 0x04);
    Packet({0x03});
    const std::vector<uint8_t> sense = ReadReply();
    ASSERT_EQ(sense.size(), 18u);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x05);
    EXPECT_EQ(sense[7], 0x0A);  // the additional length reaches the sense code and qualifier
    EXPECT_EQ(sense[12], 0x20);
    Packet({0x03});
    EXPECT_EQ(ReadReply(), std::vector<uint8_t>(18, 0));
}

TEST_F(AtapiTest, SoftResetEndsAChunkedRead) {
    Packet({0x28, 0, 0, 0, 0, 16, 0, 0, 4});
    for (int i = 0; i < 1024; ++i) {
        In(kBase);  // the first chunk; the second is now loaded
    }
    Out(kControl, 0x04);
    Out(kControl, 0x00);
    // A later reply is all that the host reads: nothing of the old read follows it.
    Packet({0x12, 0, 0, 0, 36});
    size_t n = 0;
    while ((In(kControl) & 0x08) != 0 && n < 4096) {
        In(kBase);
        ++n;
    }
    EXPECT_EQ(n, 36u);
    EXPECT_EQ(In(kBase + 2), 3);
}

struct ReadTraceCase {
    std::vector<uint8_t> packet;
    int index;
    const char* line;
};

TEST_F(AtapiTest, SectorReadsTraceTheirCommandLine) {
    // READ(12) shares the READ(10) line, opcode text included.
    const ReadTraceCase cases[] = {
        {{0x28, 0, 0, 0, 0, 16, 0, 0, 0},
         7,
         "ATAPI_CMD = 28h (READ DATA, sect.index=16, sect.count=0)"},
        {{0xA8, 0, 0, 0, 0, 16, 0, 0, 0, 0},
         7,
         "ATAPI_CMD = 28h (READ DATA, sect.index=16, sect.count=0)"},
        {{0xBE, 0, 0, 0, 0, 16, 0, 0, 0},
         14,
         "ATAPI_CMD = BEh (READ CD, sect.index=16, sect.count=0)"},
    };
    for (const ReadTraceCase& c : cases) {
        machine.console.Clear();
        drive().traceAtapiCmd[c.index] = true;
        Packet(c.packet);
        drive().traceAtapiCmd[c.index] = false;
        bool found = false;
        for (const std::string& line : test::ConsoleLines(machine.console)) {
            found = found || line.find(c.line) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.line;
    }
}

TEST_F(AtapiTest, InquiryAndModeSenseAreCutToTheAllocationLength) {
    Packet({0x12, 0, 0, 0, 5});
    EXPECT_EQ(ReadReply(), (std::vector<uint8_t>{0x05, 0x80, 0x00, 0x21, 0x1F}));
    Packet({0x12, 0, 0, 0, 96});
    const std::vector<uint8_t> inquiry = ReadReply();
    ASSERT_EQ(inquiry.size(), 36u);
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.end()), "DorvA   QOR/AT CD-DRIVE 1.00");
    Packet({0x1A, 0, 0x3F, 0, 0xFF});
    EXPECT_EQ(ReadReply().size(), 99u);
    Packet({0x5A, 0, 0x07, 0, 0, 0, 0, 0, 0xFF});  // no such page
    EXPECT_EQ(In(kControl) & 0x01, 0x01);
}

TEST_F(AtapiTest, TocOfTrackOneInMsfForm) {
    Packet({0x43, 0x02, 0, 0, 0, 0, 0, 0, 100});
    const std::vector<uint8_t> toc = ReadReply();
    ASSERT_EQ(toc.size(), 20u);
    EXPECT_EQ(std::vector<uint8_t>(toc.begin(), toc.begin() + 12),
              (std::vector<uint8_t>{0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00,
                                    0x02, 0x00}));
    const uint64_t v = isoBytes.size() / 2048 + 150;
    EXPECT_EQ(toc[17], v / 4500);
    EXPECT_EQ(toc[18], (v / 75) % 60);
    EXPECT_EQ(toc[19], v % 75);
}

TEST_F(AtapiTest, IdentifyPacketDeviceAndTheAtaSignature) {
    Out(kBase + 6, 0xA0);
    Out(kBase + 7, 0xEC);  // refused by a packet drive with its signature
    EXPECT_EQ(In(kBase + 4), 0x14);
    EXPECT_EQ(In(kBase + 5), 0xEB);
    Out(kBase + 7, 0xA1);
    machine.Tick(22);
    std::vector<uint16_t> words;
    for (int i = 0; i < 256; ++i) {
        words.push_back(InWord(kBase));
    }
    EXPECT_EQ(words[0], 0x8580);
    EXPECT_EQ(words[64], 1);
    EXPECT_EQ(words[65], 5);
}

TEST_F(AtapiTest, DebugMenuHoldsTheCommandSwitchesOfEachDrive) {
    EmuObjectNode menu;
    machine.controller->BuildMenu(&menu, kMenuDebug);
    const int n = menu.ChildCount();
    ASSERT_GE(n, 2);
    AtaDrive& cd = drive();
    AtaDrive& disk = *machine.controller->Ata(1);
    common::ObjectNode* traceAll = nullptr;
    int submenus = 0;
    for (int i = 0; i < n; ++i) {
        const std::string caption = menu.Child(i)->Caption().CStr();
        traceAll = caption == "Trace All" ? menu.Child(i) : traceAll;
        submenus += caption.rfind("Trace ATA", 0) == 0 || caption.rfind("Break On ATA", 0) == 0;
    }
    // ATA/IDE submenus for both drives, ATAPI submenus for the CD drive, trace and break.
    EXPECT_EQ(submenus, 6);
    ASSERT_NE(traceAll, nullptr);
    traceAll->Activate();
    EXPECT_TRUE(cd.traceAtapiCmd[15]);
    EXPECT_TRUE(disk.traceAtaCmd[16]);
    EXPECT_FALSE(disk.breakAtaCmd[0]);
    menu.Child(n - 2)->Activate();  // Select All
    EXPECT_TRUE(cd.breakAtapiCmd[0]);
    EXPECT_TRUE(disk.breakAtaCmd[5]);
    menu.Child(n - 1)->Activate();  // Clear All
    EXPECT_FALSE(cd.traceAtapiCmd[15]);
    EXPECT_FALSE(disk.breakAtaCmd[5]);
}

// A host that gives up a packet read half-way and starts another command gets that command's
// reply and then its status phase, not the rest of the old read.
TEST_F(AtapiTest, NewCommandEndsAnUnfinishedRead) {
    struct Case {
        const char* name;
        std::function<void()> start;
        size_t replyBytes;
    };
    const Case cases[] = {
        {"INQUIRY packet",
         [&] {
             Packet({0x12, 0, 0, 0, 36});
         },
         36},
        {"TEST UNIT READY packet", [&] { Packet({0x00}); }, 0},
        {"IDENTIFY PACKET DEVICE",
         [&] {
             Out(kBase + 7, 0xA1);
             machine.Tick(22);
         },
         512},
    };
    for (const Case& c : cases) {
        Packet({0x28, 0, 0, 0, 0, 16, 0, 0, 3}, 2048);
        for (int i = 0; i < 100; ++i) {
            In(kBase);
        }
        c.start();
        size_t n = 0;
        while ((In(kControl) & 0x08) != 0 && n < 8192) {
            In(kBase);
            ++n;
        }
        EXPECT_EQ(n, c.replyBytes) << c.name;
        EXPECT_EQ(In(kControl) & 0x89, 0x00) << c.name;
        EXPECT_EQ(In(kBase + 2), 3) << c.name;  // status phase
    }
}

// An image that shrinks while a chunked read runs: the chunk that can no longer be read ends the
// command with an error, its interrupt and the status phase, and REQUEST SENSE tells the failure.
TEST_F(AtapiTest, ChunkThatCannotBeReadEndsTheCommandWithAnError) {
    Packet({0x28, 0, 0, 0, 0, 16, 0, 0, 8}, 2048);
    ASSERT_EQ(ByteCount(), 2048);
    ASSERT_EQ(truncate(iso.c_str(), 17 * 2048), 0);
    size_t chunks = 0;
    size_t raised = Raised();
    while ((In(kControl) & 0x08) != 0 && chunks < 8) {
        for (int i = 0; i < 2048; ++i) {
            In(kBase);
        }
        ++chunks;
        // Each emptied chunk is answered by an interrupt: the next chunk or the end.
        EXPECT_EQ(Raised(), raised + 1) << "after chunk " << chunks;
        raised = Raised();
    }
    EXPECT_LT(chunks, 8u);
    EXPECT_EQ(In(kControl) & 0x89, 0x01);
    EXPECT_EQ(In(kBase + 1), 0x04);
    EXPECT_EQ(In(kBase + 2), 3);  // status phase
    Packet({0x03});
    const std::vector<uint8_t> sense = ReadReply();
    ASSERT_EQ(sense.size(), 18u);
    EXPECT_EQ(sense[0], 0x70);
    // MEDIUM ERROR, UNRECOVERED READ ERROR: the READ itself was a valid command.
    EXPECT_EQ(sense[2], 0x03);
    EXPECT_EQ(sense[12], 0x11);
}

// A drive without a disc says so: the commands that need the medium fail with NOT READY,
// MEDIUM NOT PRESENT (sense 02h/3Ah) and no data, and the media event reports no medium. A disc
// mounted again makes the drive ready.
TEST_F(AtapiTest, EmptyDriveReportsNoMedium) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
    };
    const Case needMedium[] = {
        {"TEST UNIT READY", {0x00}},
        {"READ CAPACITY", {0x25}},
        {"READ(10)", {0x28, 0, 0, 0, 0, 16, 0, 0, 1}},
        {"READ(12)", {0xA8, 0, 0, 0, 0, 16, 0, 0, 0, 1}},
        {"READ CD", {0xBE, 0, 0, 0, 0, 16, 0, 0, 1}},
        {"READ TOC", {0x43, 0x02, 0, 0, 0, 0, 0, 0, 100}},
    };
    auto mediaStatus = [&] {
        Packet({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8});
        const std::vector<uint8_t> event = ReadReply();
        return event.size() == 8 ? event[5] : -1;
    };
    machine.Slot(0)->Close();
    for (const Case& c : needMedium) {
        Packet(c.packet, 2048);
        EXPECT_EQ(In(kControl) & 0x89, 0x01) << c.name;
        EXPECT_EQ(In(kBase + 2), 3) << c.name;
        Packet({0x03});
        const std::vector<uint8_t> sense = ReadReply();
        ASSERT_EQ(sense.size(), 18u) << c.name;
        EXPECT_EQ(sense[0], 0x70) << c.name;
        EXPECT_EQ(sense[2], 0x02) << c.name;
        EXPECT_EQ(sense[12], 0x3A) << c.name;
    }
    EXPECT_EQ(mediaStatus(), 0x00);
    Packet({0x12, 0, 0, 0, 36});  // the drive itself still answers
    EXPECT_EQ(ReadReply().size(), 36u);

    ASSERT_TRUE(machine.Slot(0)->Open(test::Path(iso)));
    Packet({0x00});
    EXPECT_EQ(In(kControl) & 0x89, 0x00);
    EXPECT_EQ(mediaStatus(), 0x02);
    Packet({0x25});
    EXPECT_EQ(ReadReply().size(), 8u);
}

// A command written while the drive asks for a packet, or offers the data of a reply, ends that
// data phase: after a DEVICE RESET the drive is ready, after an ATA command that it aborts it
// shows the error, and neither asks the host for data.
TEST_F(AtapiTest, CommandWrittenInADataPhaseEndsTheDataRequest) {
    struct Phase {
        const char* name;
        std::function<void()> start;
    };
    const Phase phases[] = {
        {"packet",
         [&] {
             Out(kBase + 6, 0xA0);
             Out(kBase + 7, 0xA0);
         }},
        {"INQUIRY reply",
         [&] {
             Packet({0x12, 0, 0, 0, 36});
             In(kBase);
             In(kBase);
         }},
    };
    struct Case {
        uint8_t command;
        uint8_t status;
    };
    const Case cases[] = {{0x08, 0x50}, {0x20, 0x51}, {0xEC, 0x51}};
    for (const Phase& phase : phases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << phase.name << " then " << std::hex << int(c.command));
            phase.start();
            ASSERT_EQ(In(kControl) & 0x08, 0x08);
            Out(kBase + 7, c.command);
            EXPECT_EQ(In(kControl), c.status);
            machine.Tick(50);  // the interrupt of a reset or an abort comes 1 ms later
            EXPECT_EQ(In(kBase + 7), c.status);
            EXPECT_EQ(In(kBase), c.status);  // a DATA read finds no data
        }
    }
}

// An odd byte-count limit gives even chunks: a host that moves each chunk as 16-bit words
// (the last word of an odd count carries a pad byte) gets the sectors unshifted.
TEST_F(AtapiTest, OddByteCountLimitGivesEvenChunks) {
    for (uint16_t limit : {uint16_t{0x0801}, uint16_t{0x07FF}, uint16_t{0x0033}}) {
        Packet({0x28, 0, 0, 0, 0, 16, 0, 0, 2}, limit);
        std::vector<uint8_t> data;
        int chunks = 0;
        while ((In(kControl) & 0x08) != 0 && chunks < 4096) {
            const uint16_t count = ByteCount();
            EXPECT_LE(count, limit);
            EXPECT_EQ(count % 2, 0) << "limit " << limit << ", chunk " << chunks;
            for (int i = 0; i < (count + 1) / 2; ++i) {
                const uint16_t w = InWord(kBase);
                data.push_back(static_cast<uint8_t>(w));
                data.push_back(static_cast<uint8_t>(w >> 8));
            }
            ++chunks;
        }
        EXPECT_EQ(In(kBase + 2), 3) << "limit " << limit;
        ASSERT_EQ(data.size(), 4096u) << "limit " << limit;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), isoBytes.begin() + 16 * 2048))
            << "limit " << limit;
    }
}

}  // namespace
}  // namespace emu
