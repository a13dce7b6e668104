// SPDX-License-Identifier: GPL-2.0-or-later
// The power-on of the family: the memory map of a run, the RAM size and its warning, the bus
// rate, the BIOS vectors the host serves and the hard disks by sub-model, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emu/core/memory_map.h"
#include "emu/devices/pit_channel.h"
#include "emu/devices/pit_chip.h"
#include "emu/machines/bios_x86.h"
#include "emu/storage/ata_controller.h"
#include "emu/storage/disk_drive.h"
#include "emu/video/cga_card.h"
#include "machine_test_support.h"

namespace emu {
namespace {

using Lines = std::vector<std::string>;

constexpr const char kLowRamWarning[] =
    "[WARNING] RAM size is too low for modern DOS versions usage!";

bool Contains(const Lines& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool KeptInState(MemoryMap& memory, uint32_t page) {
    return (memory.PageTable()[page].flags & PageFlag::kKeepInState) != 0;
}

TEST(PowerOnTest, OwnModelStartsWithoutRomFiles) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(qor.built);
    ASSERT_TRUE(qor.Start());
    const Lines lines = qor.TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[INIT] Started emulation of Qor PC/XT");
    EXPECT_FALSE(Contains(lines, kLowRamWarning));
    MemoryMap& memory = *qor.machine.memory;
    EXPECT_EQ(memory.MemorySize(), 0x100000u);
    EXPECT_EQ(memory.AddressMask(), 0xFFFFFu);
    // The self test built the ROM: the reset jump to F000:E05B.
    const uint8_t* ram = memory.RamBase();
    EXPECT_EQ(std::vector<uint8_t>(ram + 0xFFFF0, ram + 0xFFFF5),
              (std::vector<uint8_t>{0xEA, 0x5B, 0xE0, 0x00, 0xF0}));
    // The speaker is silent after the start.
    EXPECT_FALSE(qor.machine.pit->GetChannel(2)->State().gate);
}

TEST(PowerOnTest, PageAccessOfARun) {
    test::BuiltModel<QorXtMachine> qor;
    qor.machine.memorySize = 512;
    ASSERT_TRUE(qor.Start());
    MemoryMap& memory = *qor.machine.memory;
    const struct {
        uint32_t first;
        uint32_t last;
        uint32_t access;
        bool kept;
    } ranges[] = {
        {0x000, 0x1FF, 3, false},  // 512 KB of RAM
        {0x200, 0x2DF, 1, false},  // up to B7FFFh read only
        {0x2E0, 0x2FF, 3, false},  // the CGA window
        {0x300, 0x33F, 1, true},   // the own model's option ROM area
        {0x340, 0x37F, 3, false},  // the EMS page frame, served from the page store
        {0x380, 0x3FF, 1, true},   // the system ROM
    };
    for (const auto& range : ranges) {
        for (uint32_t page = range.first; page <= range.last; ++page) {
            ASSERT_EQ(memory.GetPageAccess(page), range.access) << std::hex << page;
            ASSERT_EQ(KeptInState(memory, page), range.kept) << std::hex << page;
        }
    }
    // A write above the RAM changes nothing; the video window takes it.
    const uint8_t before = memory.ReadByte(0xA0000, 0);
    memory.WriteByte(0xA0000, static_cast<uint8_t>(before ^ 0xFF));
    EXPECT_EQ(memory.ReadByte(0xA0000, 0), before);
    memory.WriteByte(0xB8000, 0x5A);
    EXPECT_EQ(memory.ReadByte(0xB8000, 0), 0x5A);
    // The page frame shows the EMS page store: writes stay.
    const uint8_t frame = memory.ReadByte(0xD0000, 0);
    memory.WriteByte(0xD0000, static_cast<uint8_t>(frame ^ 0xFF));
    EXPECT_EQ(memory.ReadByte(0xD0000, 0), static_cast<uint8_t>(frame ^ 0xFF));
    const uint8_t rom = memory.ReadByte(0xFFFF0, 0);
    memory.WriteByte(0xFFFF0, 0x90);
    EXPECT_EQ(memory.ReadByte(0xFFFF0, 0), rom);
}

TEST(PowerOnTest, RamSizeIsClampedAndSmallRamWarns) {
    const struct {
        int32_t setting;
        uint32_t ramKb;
        bool warns;
    } cases[] = {
        {0, 640, false}, {8, 16, true}, {255, 255, true}, {256, 256, false}, {1000, 640, false},
    };
    for (const auto& c : cases) {
        test::BuiltModel<QorXtMachine> qor;
        qor.machine.memorySize = c.setting;
        ASSERT_TRUE(qor.Start()) << c.setting;
        MemoryMap& memory = *qor.machine.memory;
        EXPECT_EQ(memory.GetPageAccess(c.ramKb - 1), 3u) << c.setting;
        EXPECT_EQ(memory.GetPageAccess(c.ramKb), 1u) << c.setting;
        EXPECT_EQ(Contains(qor.TakeLines(), kLowRamWarning), c.warns) << c.setting;
    }
}

// The RAM of a model without a setting follows its sub-model, within its maximum.
TEST(PowerOnTest, DefaultRamBySubModel) {
    Pc5150Machine pc;
    const struct {
        int32_t code;
        int32_t setting;
        int32_t ramKb;
    } cases[] = {{0x10, 0, 64}, {0x11, 0, 64}, {0x12, 0, 256}, {0x12, 1000, 256}, {0x10, 8, 16}};
    for (const auto& c : cases) {
        pc.subModel = c.code;
        pc.memorySize = c.setting;
        pc.ApplyModelDefaults();
        EXPECT_EQ(pc.PowerOnRamKb(), c.ramKb) << std::hex << c.code << std::dec << " " << c.setting;
    }
}

TEST(PowerOnTest, HostServedVectorsByKind) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(qor.Start());
    for (const uint32_t vector : {0x13u, 0x19u, 0x40u}) {
        EXPECT_TRUE(qor.machine.bios->emulated[vector]) << std::hex << vector;
    }
    // The ROM-set models stop at their missing ROM set, with the vectors already switched.
    test::BuiltModel<Pc5160Machine> pc;
    EXPECT_FALSE(pc.Start());
    EXPECT_FALSE(pc.machine.bios->emulated[0x19]);
    EXPECT_TRUE(pc.machine.bios->emulated[0x13]);
    EXPECT_TRUE(pc.machine.bios->emulated[0x40]);
    test::BuiltModel<Poisk1Machine> poisk;
    EXPECT_FALSE(poisk.Start());
    EXPECT_FALSE(poisk.machine.bios->emulated[0x19]);
    EXPECT_FALSE(poisk.machine.bios->emulated[0x13]);
    EXPECT_FALSE(poisk.machine.bios->emulated[0x40]);
}

// The bus rate that a fresh model starts at when asked for busRate, whether or not its start
// succeeds.
template <typename Model>
int32_t StartRate(int32_t busRate) {
    test::BuiltModel<Model> built;
    built.Start(busRate);
    return built.startRate;
}

TEST(PowerOnTest, BusRateIsRaisedToTheModelsMinimum) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(qor.Start(22050));
    EXPECT_EQ(qor.startRate, 22050);
    // The rate is raised before the ROM set is loaded.
    EXPECT_EQ(StartRate<Es184xMachine>(22050), 44100);
    EXPECT_EQ(StartRate<Mk88Machine>(22050), 44100);
    EXPECT_EQ(StartRate<Poisk1Machine>(22050), 22050);
    // A higher rate is never lowered.
    EXPECT_GE(StartRate<Mk88Machine>(48000), 48000);
}

TEST(PowerOnTest, HardDisksFollowTheSubModel) {
    test::BuiltModel<Es184xMachine> es;
    es.machine.subModel = 0x32;
    es.Start();
    AtaController& hdc = *es.machine.hdc;
    EXPECT_FALSE(hdc.GetDrive(0)->enabled);
    EXPECT_FALSE(hdc.GetDrive(1)->enabled);
    es.machine.Stop();
    es.machine.subModel = 0x34;
    es.Start();
    EXPECT_TRUE(hdc.GetDrive(0)->enabled);
    EXPECT_TRUE(hdc.GetDrive(1)->enabled);
}

// A code that is not one of the model's fails the start with a line that says why.
TEST(PowerOnTest, ForeignSubModelFailsWithAnError) {
    test::BuiltModel<Pc5160Machine> pc;
    pc.machine.subModel = 0x10;
    EXPECT_FALSE(pc.Start());
    const Lines lines = pc.TakeLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "[INIT] Started emulation of IBM PC/XT 5160");
    EXPECT_EQ(lines.back(),
              "[ERROR] Sub-model code 10h is not a model of IBM PC/XT 5160: no ROM set to load!");
}

TEST(PowerOnTest, StartWhileTheCardRunsChangesNothing) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(qor.Start());
    qor.machine.bios->emulated[0x19] = false;
    qor.TakeLines();
    int32_t rate = 22050;
    EXPECT_FALSE(qor.machine.Start(&rate));
    EXPECT_FALSE(qor.machine.bios->emulated[0x19]);
    EXPECT_TRUE(qor.TakeLines().empty());
}

}  // namespace
}  // namespace emu
