// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/fdc_nec765.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/storage/storage_test_support.h"

namespace emu {
namespace {

using test::ImageFile;
using test::IrqRecorder;
using Change = IrqRecorder::Change;

constexpr uint32_t kDor = 0x3F2;
constexpr uint32_t kMsr = 0x3F4;
constexpr uint32_t kData = 0x3F5;
// Bus ticks of one period of the 4 Hz reset event at 22050 Hz.
constexpr int kResetTicks = 22050 / 4;

class FdcNec765Test : public ::testing::Test {
protected:
    FdcNec765Test() : image("nec.img", 368640) {}

    // The PC/XT wiring: IRQ 6 and the three ports; slot 0 holds a 360 KB image.
    void Build(test::StorageMachine<FdcNec765>& m, bool mount = true) {
        ASSERT_TRUE(m.CreateSubsystems());
        ASSERT_TRUE(m.controller->ConnectIrq(6, true, true));
        ASSERT_TRUE(m.controller->ConnectPorts(kDor, kMsr, kData));
        if (mount) {
            ASSERT_TRUE(m.Slot(0)->Open(image.Name()));
        }
        ASSERT_TRUE(m.Run());
        irqs.Attach(m.interrupts);
    }
    void SetUp() override { Build(machine); }

    uint8_t In(uint32_t port, bool quiet = false) {
        uint8_t retry = 0;
        return machine.ports->ReadByte(port, quiet ? 1 : 0, &retry);
    }
    void Out(uint32_t port, uint8_t value) { machine.ports->WriteByte(port, value); }
    FdcNec765& fdc() { return *machine.controller; }

    ImageFile image;
    test::StorageMachine<FdcNec765> machine;
    IrqRecorder irqs;
};

TEST_F(FdcNec765Test, StatusAlternatesAndDataReadsZero) {
    FdcNec765 unplaced;
    EXPECT_EQ(unplaced.name.CompareC("FDC NEC765"), 0);
    EXPECT_EQ(unplaced.id.CompareC("FDC"), 0);
    EXPECT_EQ(In(kMsr), 0xC0);
    EXPECT_EQ(In(kMsr), 0x80);
    // A quiet read shows the status and changes nothing.
    EXPECT_EQ(In(kMsr, true), 0x80);
    EXPECT_EQ(In(kMsr), 0xC0);
    EXPECT_EQ(In(kData), 0x00);
    EXPECT_EQ(In(kData, true), 0x00);
    EXPECT_TRUE(irqs.changes.empty());
    // Byte accesses only.
    uint16_t word = 0;
    EXPECT_FALSE(FdcNec765::ReadMainStatus(&fdc(), kMsr, 2, &word, 0));
    EXPECT_FALSE(FdcNec765::WriteDriveControl(&fdc(), kDor, 2, &word));
}

// A break on the status read abandons the IN before the guest has the byte; the IN runs again
// when the machine goes on, and the guest sees the direction bit as after one read, not two.
TEST_F(FdcNec765Test, AStatusReadThatABreakAbandonsIsOneReadWhenItRunsAgain) {
    EXPECT_EQ(In(kMsr), 0xC0);
    fdc().BreakReadSTS = true;
    machine.breakHook = [](void*, bool*, bool* print, int) {
        *print = false;
        return true;
    };
    In(kMsr);  // stopped by the break
    machine.breakHook = nullptr;
    fdc().BreakReadSTS = false;
    EXPECT_EQ(In(kMsr), 0x80);  // the IN run again
    EXPECT_EQ(In(kMsr), 0xC0);
}

TEST_F(FdcNec765Test, ResetReleasedAtOnceInterruptsAndSelectsTheDrive) {
    ASSERT_TRUE(machine.Drive(0)->SeekTo(3, 1, 4));
    Out(kDor, 0x00);
    EXPECT_TRUE(fdc().resetPending);
    EXPECT_EQ(In(kMsr, true), 0x00);
    Out(kDor, 0x0C);
    EXPECT_FALSE(fdc().resetPending);
    EXPECT_EQ(irqs.changes, (std::vector<Change>{{6, 1}}));
    EXPECT_EQ(fdc().SelectedIndex(), 0);
    EXPECT_EQ(machine.Drive(0)->Cylinder(), 0u);
    EXPECT_EQ(machine.Drive(0)->Sector(), 0u);
    EXPECT_EQ(In(kMsr) & 0x80, 0x80);
    // The reset's own event finds a newer count and does nothing.
    machine.Tick(kResetTicks * 2);
    EXPECT_EQ(irqs.changes.size(), 1u);

    // Drives 2 and 3 do not exist: the selection stays.
    Out(kDor, 0x0E);
    EXPECT_EQ(fdc().SelectedIndex(), 0);
    Out(kDor, 0x3D);
    EXPECT_EQ(fdc().SelectedIndex(), 1);
    EXPECT_TRUE(fdc().motors[0] && fdc().motors[1] && !fdc().motors[2]);
}

TEST_F(FdcNec765Test, HeldResetCompletesAfterAQuarterSecond) {
    Out(kDor, 0x00);
    machine.Tick(kResetTicks - 1);
    EXPECT_TRUE(fdc().resetPending);
    machine.Tick(1);
    EXPECT_FALSE(fdc().resetPending);
    EXPECT_EQ(In(kMsr, true) & 0x80, 0x80);
    EXPECT_TRUE(irqs.changes.empty());  // bit 3 was written 0
    Out(kDor, 0x0C);
    EXPECT_TRUE(irqs.changes.empty());
}

TEST_F(FdcNec765Test, FirstWriteWithResetClearStartsAResetThatTheNextCompletes) {
    Out(kDor, 0x08);
    EXPECT_EQ(fdc().resetCount, 1);
    EXPECT_TRUE(fdc().resetPending);
    Out(kDor, 0x0C);
    EXPECT_EQ(irqs.changes, (std::vector<Change>{{6, 1}}));
}

TEST_F(FdcNec765Test, DataWritesInterruptOnlyWithBitThree) {
    Out(kDor, 0x04);
    Out(kData, 0x03);
    EXPECT_TRUE(irqs.changes.empty());
    Out(kDor, 0x0C);
    Out(kData, 0x03);
    EXPECT_EQ(irqs.changes, (std::vector<Change>{{6, 1}}));
}

TEST_F(FdcNec765Test, MountingIntoTheSelectedDriveInterrupts) {
    Out(kDor, 0x0D);
    ASSERT_EQ(fdc().SelectedIndex(), 1);
    ASSERT_TRUE(fdc().PushResult(0x55));
    irqs.changes.clear();
    ImageFile other("nec-b.img", 737280);
    ASSERT_TRUE(machine.Slot(1)->Open(other.Name()));
    EXPECT_EQ(fdc().st[0], 0x61);
    EXPECT_EQ(fdc().queueCount, 0);
    EXPECT_FALSE(irqs.changes.empty());
    EXPECT_EQ(irqs.changes.back(), (Change{6, 1}));
    // A change of the other drive is not the controller's business.
    irqs.changes.clear();
    machine.Slot(0)->SetLatch(false);
    EXPECT_TRUE(irqs.changes.empty());
}

// A snapshot taken while a reset is pending holds the reset's bus event.
TEST_F(FdcNec765Test, StateSavedDuringAResetLoadsAndTheResetCompletes) {
    Out(kDor, 0x08);
    machine.Tick(100);
    test::StateBuffer saved;
    ASSERT_TRUE(machine.SaveObject(saved.block));

    test::StorageMachine<FdcNec765> fresh;
    Build(fresh);
    ASSERT_TRUE(test::LoadObjectBytes(fresh, saved.Bytes()));
    EXPECT_TRUE(fresh.controller->resetPending);
    fresh.Tick(kResetTicks - 100);
    EXPECT_FALSE(fresh.controller->resetPending);
    test::StateBuffer again;
    ASSERT_TRUE(fresh.controller->SaveObject(again.block));
}

// A guest that keeps resetting the controller: each reset's quarter-second event used to stay
// on the bus after the next reset had replaced it, so the bus walked thousands of entries on
// every tick and a state saved then held all of them. One entry now serves every reset, and the
// last reset still ends a quarter second after it began.
TEST_F(FdcNec765Test, ResetsInARowKeepOneEntryOnTheBusAndTheLastEndsOnTime) {
    const int32_t before = machine.bus->EntryCount();
    constexpr int kResets = 3000;
    for (int i = 0; i < kResets; ++i) {
        Out(kDor, 0x00);
        Out(kDor, 0x0C);
        if (i % 100 == 0) {
            machine.Tick(1);
        }
    }
    EXPECT_EQ(irqs.changes.size(), static_cast<size_t>(kResets));
    EXPECT_EQ(machine.bus->EntryCount(), before + 1);
    irqs.changes.clear();
    Out(kDor, 0x08);
    EXPECT_EQ(machine.bus->EntryCount(), before + 1);
    machine.Tick(100);

    // The state saved now loads with the one entry, and the reset ends on time.
    test::StateBuffer saved;
    ASSERT_TRUE(machine.SaveObject(saved.block));
    test::StorageMachine<FdcNec765> fresh;
    Build(fresh);
    ASSERT_TRUE(test::LoadObjectBytes(fresh, saved.Bytes()));
    EXPECT_EQ(fresh.bus->EntryCount(), before + 1);
    for (auto* m : {&machine, &fresh}) {
        m->Tick(kResetTicks - 101);
        EXPECT_TRUE(m->controller->resetPending);
        m->Tick(1);
        EXPECT_FALSE(m->controller->resetPending);
    }
    // The recorder listens to both machines: each ends its reset with the interrupt once.
    EXPECT_EQ(irqs.changes, (std::vector<Change>{{6, 1}, {6, 1}}));
}

TEST_F(FdcNec765Test, StateRoundTripsAndRefusesIndexesOutsideTheQueues) {
    Out(kDor, 0x0D);
    for (int i = 0; i < 5; ++i) {
        fdc().PushResult(i);
    }
    fdc().st[2] = 0x42;
    fdc().pendingSt0 = {0x20, 0x61};
    const std::vector<uint8_t> saved = test::SaveObjectBytes(fdc());

    test::StorageMachine<FdcNec765> fresh;
    Build(fresh);
    ASSERT_TRUE(test::LoadObjectBytes(*fresh.controller, saved));
    EXPECT_EQ(fresh.controller->SelectedIndex(), 1);
    EXPECT_EQ(fresh.controller->queueCount, 5);
    EXPECT_EQ(fresh.controller->pendingSt0, (std::deque<uint8_t>{0x20, 0x61}));
    EXPECT_EQ(test::SaveObjectBytes(*fresh.controller), saved);

    struct Case {
        const char* field;
        int64_t value;
        int width;
    };
    const Case cases[] = {{"OUAI", 1024, 4},       {"OUGI", -1, 4}, {"OUC1", 1025, 4},
                          {"ST0S", 0x7FFFFFFF, 4}, {"ST0S", -2, 4}, {"DIDX", 3, 1},
                          {"WMOD", 2, 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = saved;
        ASSERT_TRUE(test::PatchField(bytes, c.field, c.value, c.width)) << c.field;
        EXPECT_FALSE(test::LoadObjectBytes(*fresh.controller, bytes)) << c.field << " " << c.value;
        EXPECT_GE(fresh.controller->queueWrite, 0);
        EXPECT_LT(fresh.controller->queueWrite, 1024);
        EXPECT_GE(fresh.controller->queueRead, 0);
        EXPECT_LT(fresh.controller->queueRead, 1024);
    }
    const std::vector<std::string> lines = test::ConsoleLines(fresh.console);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(
        lines[0],
        "[FDC ERROR] Saved data queue (write 1024, read 0, count 5, ST0 queue 2) lies outside "
        "the controller's queues!");
}

TEST(FdcNec765GeometryTest, RawImagesByTheirSize) {
    struct Case {
        uint64_t size;
        uint64_t cylinders, heads, sectors;
    };
    const Case cases[] = {
        {163840, 40, 1, 8},   {184320, 40, 1, 9},   {204800, 40, 1, 10},  {327680, 40, 2, 8},
        {368640, 40, 2, 9},   {369059, 40, 2, 9},   {409600, 40, 2, 10},  {655360, 80, 2, 8},
        {719872, 80, 2, 10},  {726964, 80, 2, 10},  {737280, 80, 2, 9},   {819200, 80, 2, 10},
        {1228800, 80, 2, 15}, {1474560, 80, 2, 18}, {2949120, 80, 2, 36}, {4194304, 227, 2, 18},
        {1474561, 0, 0, 0},   {368641, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ImageFile file("nec-geometry.img", c.size);
        test::StorageMachine<FdcNec765> machine;
        ASSERT_TRUE(machine.CreateSubsystems());
        // What a mount checks first agrees with what the drive decides.
        EXPECT_EQ(machine.controller->FitsRawImage(0, c.size, false), c.cylinders != 0) << c.size;
        ASSERT_TRUE(machine.Slot(0)->Open(file.Name()));
        ASSERT_TRUE(machine.Run());
        const DiskDrive* drive = machine.Drive(0);
        EXPECT_EQ(drive->IsReady(), c.cylinders != 0) << c.size;
        EXPECT_EQ(drive->Cylinders(), c.cylinders) << c.size;
        EXPECT_EQ(drive->Heads(), c.heads) << c.size;
        EXPECT_EQ(drive->SectorsPerTrack(), c.sectors) << c.size;
    }
    // An image's own geometry is accepted only as 80/2/18/512.
    test::StorageMachine<FdcNec765> machine;
    ASSERT_TRUE(machine.CreateSubsystems());
    uint64_t high[4] = {80, 2, 18, 512};
    uint64_t low[4] = {80, 2, 9, 512};
    EXPECT_TRUE(machine.controller->GetGeometry(0, true, &high[0], &high[1], &high[2], &high[3]));
    EXPECT_FALSE(machine.controller->GetGeometry(0, true, &low[0], &low[1], &low[2], &low[3]));
}

// ---- Command layer --------------------------------------------------------------------------

TEST_F(FdcNec765Test, SenseInterruptWithoutADriveAnswersInvalid) {
    fdc().SenseInterruptStatus();
    uint32_t byte = 0;
    ASSERT_TRUE(fdc().PopData(&byte, false));
    EXPECT_EQ(byte, 0x80u);
    EXPECT_FALSE(fdc().PopData(&byte, false));
    // The last byte outside a read leaves the controller ready for a command.
    EXPECT_EQ(fdc().mainStatus & 0xD0, 0x80);
}

TEST_F(FdcNec765Test, RecalibrateEndsWithSeekEndAndSenseClearsIt) {
    Out(kDor, 0x0C);
    ASSERT_TRUE(machine.Drive(0)->SeekTo(3, 0, 0));
    irqs.changes.clear();
    fdc().commandBytes[1] = 0;
    fdc().Recalibrate();
    EXPECT_EQ(fdc().mainStatus & 0x01, 0x01);
    for (int period = 0; period < 4; ++period) {
        machine.Period();
    }
    EXPECT_EQ(machine.Drive(0)->Cylinder(), 0u);
    EXPECT_EQ(fdc().mainStatus & 0x01, 0x00);
    EXPECT_EQ(irqs.changes, (std::vector<Change>{{6, 1}}));
    fdc().SenseInterruptStatus();
    uint32_t st0 = 0;
    uint32_t cylinder = 0xFF;
    ASSERT_TRUE(fdc().PopData(&st0, false));
    ASSERT_TRUE(fdc().PopData(&cylinder, false));
    EXPECT_EQ(st0, 0x20u);
    EXPECT_EQ(cylinder, 0u);
    EXPECT_EQ(irqs.changes.back(), (Change{6, 0}));
    EXPECT_FALSE(fdc().IsInterruptPending());
}

TEST_F(FdcNec765Test, SenseDuringASeekPutsTheHeadOnTheTarget) {
    Out(kDor, 0x0C);
    fdc().commandBytes[1] = 0;
    fdc().commandBytes[2] = 30;
    fdc().Seek();
    machine.Period();
    // A second seek of the busy drive is invalid.
    fdc().Seek();
    EXPECT_EQ(fdc().pendingSt0.size(), 0u);
    EXPECT_EQ(fdc().st[0] & 0xE3, 0x80);
    fdc().SenseInterruptStatus();
    EXPECT_EQ(machine.Drive(0)->Cylinder(), 30u);
    EXPECT_EQ(machine.Drive(0)->SeekState(), DiskDrive::kSeekIdle);
    for (int period = 0; period < 40; ++period) {
        machine.Period();
    }
    EXPECT_EQ(machine.Drive(0)->Cylinder(), 30u);
}

TEST_F(FdcNec765Test, InterruptsWhileOneIsPendingQueueTheirStatus) {
    Out(kDor, 0x0C);
    fdc().RaiseInterrupt(0, 0x20);
    fdc().RaiseInterrupt(1, 0x60);
    EXPECT_EQ(fdc().st[0], 0x20);
    EXPECT_EQ(fdc().pendingSt0, (std::deque<uint8_t>{0x61}));
    fdc().ClearInterrupt();
    EXPECT_EQ(fdc().st[0], 0x61);
    EXPECT_TRUE(fdc().IsInterruptPending());
}

TEST_F(FdcNec765Test, ReadDataStreamsTheSectorsIntoTheQueue) {
    Out(kDor, 0x0C);
    const int32_t command[9] = {0x46, 0, 0, 0, 1, 2, 9, 0x2A, 0xFF};
    std::copy(std::begin(command), std::end(command), fdc().commandBytes);
    fdc().ReadData();
    EXPECT_EQ(fdc().phase, 1);
    EXPECT_EQ(machine.Drive(0)->ReadTotal(), 4608u);
    machine.Period();
    EXPECT_EQ(fdc().queueCount, 512);
    EXPECT_EQ(fdc().st[0] & 0xC0, 0xC0);
    machine.Period();
    EXPECT_EQ(fdc().queueCount, 1024);
    uint32_t byte = 0;
    ASSERT_TRUE(fdc().PopData(&byte, false));
    EXPECT_EQ(byte, test::PatternByte(0));

    // Sectors of 256 bytes do not fit a drive of 512-byte sectors.
    fdc().commandBytes[1] = 1;
    fdc().commandBytes[5] = 1;
    irqs.changes.clear();
    fdc().ReadData();
    EXPECT_EQ(machine.Drive(1)->ReadTotal(), 0u);
}

}  // namespace
}  // namespace emu
