// SPDX-License-Identifier: GPL-2.0-or-later
// The state records of the disk controllers with a disk in their drive, each in the middle of a
// command: each board is saved, loaded into a fresh board with the same disk and saved again, and
// every object's record (drive manager, controller, drives) comes back byte for byte; loaded
// back over the board after it went on, so does the state.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "emu/storage/ata_controller.h"
#include "emu/storage/ata_drive.h"
#include "emu/storage/fdc_nec765.h"
#include "emu/storage/fdc_wd179x.h"
#include "storage_test_support.h"
#include "tests/emu/core/record_round_trip.h"

namespace emu {
namespace {

using test::ImageFile;
using test::MediaClass;
using test::StorageMachine;

template <typename C>
struct Board {
    // build wires the controller to its ports and lines; the slot 0 holds the disk.
    Board(const std::function<bool(C&)>& build, const ImageFile& disk) {
        built = machine.CreateSubsystems() && build(*machine.controller) &&
                machine.Slot(0)->Open(disk.Name()) && machine.Run();
    }
    void Out(uint32_t port, uint8_t value) { machine.ports->WriteByte(port, value); }
    uint8_t In(uint32_t port) {
        uint8_t retry = 0;
        return machine.ports->ReadByte(port, 0, &retry);
    }
    // A restored slot counts as read, whatever its record says.
    void MarkSlotsRead() {
        for (int i = 0; i < machine.slotCount; ++i) {
            machine.Slot(i)->read = true;
        }
    }

    StorageMachine<C> machine;
    bool built = false;
};

// Builds a board, sets it going with first, saves it, loads it into a fresh board and compares
// every record; then sets the board going with later and loads the state back over it.
template <typename C>
void ExpectRecordsRoundTrip(const std::function<bool(C&)>& build, uint64_t diskSize,
                            const std::function<void(Board<C>&)>& first,
                            const std::function<void(Board<C>&)>& later) {
    const ImageFile disk("records.img", diskSize);
    Board<C> board(build, disk);
    ASSERT_TRUE(board.built);
    first(board);
    board.MarkSlotsRead();
    const std::vector<uint8_t> saved = test::SaveWholeMachine(board.machine);
    ASSERT_FALSE(saved.empty());
    const test::ObjectRecords records = test::RecordsOf(board.machine);

    Board<C> fresh(build, disk);
    ASSERT_TRUE(fresh.built);
    ASSERT_TRUE(test::LoadWholeMachine(fresh.machine, saved));
    EXPECT_EQ(test::DifferingRecords(records, test::RecordsOf(fresh.machine)), "");
    EXPECT_TRUE(test::SaveWholeMachine(fresh.machine) == saved);

    later(board);
    ASSERT_TRUE(test::LoadWholeMachine(board.machine, saved));
    EXPECT_EQ(test::DifferingRecords(records, test::RecordsOf(board.machine)), "");
}

constexpr uint64_t k360 = 368640;
constexpr uint64_t k10MB = 10653696;  // 306 x 4 x 17 x 512

TEST(StorageStateRecords, Nec765WithASeekUnderWay) {
    constexpr uint32_t kDor = 0x3F2;
    ExpectRecordsRoundTrip<FdcNec765>(
        [](FdcNec765& fdc) {
            return fdc.ConnectIrq(6, true, true) && fdc.ConnectPorts(kDor, 0x3F4, 0x3F5);
        },
        k360,
        [](Board<FdcNec765>& b) {
            FdcNec765& fdc = *b.machine.controller;
            b.Out(kDor, 0x1C);  // motor A on, out of reset
            // A seek to cylinder 30 under way, results waiting to be read.
            fdc.commandBytes[1] = 0;
            fdc.commandBytes[2] = 30;
            fdc.Seek();
            b.machine.Period();
            EXPECT_NE(b.machine.Drive(0)->SeekState(), DiskDrive::kSeekIdle);
            for (uint32_t i = 0; i < 5; ++i) {
                fdc.PushResult(i * 0x11);
            }
            fdc.st[2] = 0x42;
        },
        [](Board<FdcNec765>& b) {
            b.machine.controller->SenseInterruptStatus();
            b.Out(kDor, 0x08);
            b.machine.Tick(500);
        });
}

TEST(StorageStateRecords, Wd179xInTheMiddleOfASectorRead) {
    constexpr uint32_t kBase = 0xC0;
    FdcWd179x::ResetPulseCounter();
    ExpectRecordsRoundTrip<FdcWd179x>(
        [](FdcWd179x& fdc) { return fdc.SetVariant(2) && fdc.ConnectPorts(kBase); }, k360,
        [](Board<FdcWd179x>& b) {
            b.Out(kBase + 4, 0x01);  // drive 0
            b.In(kBase);
            b.In(kBase);
            b.Out(kBase + 1, 1);     // track
            b.Out(kBase + 2, 4);     // sector
            b.Out(kBase + 0, 0x80);  // READ SECTOR
            for (int i = 0; i < 100; ++i) {
                b.In(kBase + 3);
            }
            EXPECT_NE(b.machine.controller->phase, FdcWd179x::kIdle);
        },
        [](Board<FdcWd179x>& b) {
            for (int i = 0; i < 300; ++i) {
                b.In(kBase + 3);
            }
            b.Out(kBase + 4, 0x00);
        });
    FdcWd179x::ResetPulseCounter();
}

TEST(StorageStateRecords, AtaDriveWithBytesOfASectorLeft) {
    constexpr uint32_t kBase = 0x1F0;
    ExpectRecordsRoundTrip<AtaController>(
        [](AtaController& ata) {
            return ata.ConnectIrq(14, true, 1) && ata.ConnectPorts(kBase) &&
                   ata.ConnectPortsEx(0x3F6);
        },
        k10MB,
        [](Board<AtaController>& b) {
            b.machine.Tick(3 * 22);  // the quiet reset of Init
            // READ SECTORS of two sectors from cylinder 1, head 2, sector 3.
            for (const auto& [port, value] : std::vector<std::pair<uint32_t, uint8_t>>{
                     {6, 0xA2}, {2, 2}, {3, 3}, {4, 1}, {5, 0}, {7, 0x20}}) {
                b.Out(kBase + port, value);
            }
            b.machine.Tick(1);
            for (int i = 0; i < 300; ++i) {
                b.In(kBase);
            }
            EXPECT_GT(b.machine.controller->Ata(0)->dataBuffer.Size(), 0);
        },
        [](Board<AtaController>& b) {
            for (int i = 0; i < 212; ++i) {
                b.In(kBase);
            }
            b.machine.Tick(1);
            for (int i = 0; i < 100; ++i) {
                b.In(kBase);
            }
        });
}

}  // namespace
}  // namespace emu
