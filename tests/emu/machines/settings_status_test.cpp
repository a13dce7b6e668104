// SPDX-License-Identifier: GPL-2.0-or-later
// The family's settings "MemorySize" and "ModelKind" and the status text of stopped and running
// machines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/settings_node.h"
#include "common/typed_value.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/devices/dma_channel.h"
#include "emu/devices/dma_controller.h"
#include "emu/video/cga_card.h"
#include "emu/video/video_selector.h"
#include "machine_test_support.h"

namespace emu {
namespace {

template <typename Model>
std::string SpeedText(test::BuiltModel<Model>& board) {
    common::NarrowString text;
    board.machine.GetSpeedText(text, 0);
    return text.CStr();
}

TEST(MachineSettingsTest, BindsBothSettingsAsSigned32BitReferences) {
    test::BuiltModel<Pc5160Machine> pc;
    common::SettingsNode node;
    ASSERT_TRUE(pc.machine.BindSettings(&node, false));
    for (const char* key : {"MemorySize", "ModelKind"}) {
        auto it = node.Values().find(common::NarrowString(key));
        ASSERT_NE(it, node.Values().end()) << key;
        EXPECT_EQ(it->second->Type(), common::ValueType::S32) << key;
    }
    // A key already bound keeps its entry.
    common::SettingsNode other;
    int32_t elsewhere = 0;
    other.AddValue(common::NarrowString("MemorySize"))->Bind(&elsewhere);
    const common::TypedValue* kept = other.Values().begin()->second.get();
    ASSERT_TRUE(pc.machine.BindSettings(&other, false));
    EXPECT_EQ(other.Values().find(common::NarrowString("MemorySize"))->second.get(), kept);
}

TEST(MachineSettingsTest, CheckClampsTheMemorySize) {
    const struct {
        int32_t kind;
        int32_t setting;
        int32_t after;
        bool ok;
    } cases[] = {
        {kKindPc5160, -5, 0, false},   {kKindPc5150, 300, 256, false},
        {kKindPc5160, 512, 512, true}, {kKindPc5160, 641, 640, false},
        {kKindQorXt, 0, 0, true},
    };
    for (const auto& c : cases) {
        for (auto& prototype : CreateXtModelTemplates()) {
            if (prototype->kind != c.kind) {
                continue;
            }
            prototype->SetSoundOutput(nullptr);
            ASSERT_TRUE(prototype->CreateSubsystems());
            prototype->memorySize = c.setting;
            EXPECT_EQ(prototype->CheckSettings(false), c.ok) << c.kind << " " << c.setting;
            EXPECT_EQ(prototype->memorySize, c.after) << c.kind << " " << c.setting;
        }
    }
}

// The check applies the sub-model defaults; an unknown code is left as it is.
TEST(MachineSettingsTest, CheckAppliesTheSubModelDefaults) {
    test::BuiltModel<Pc5150Machine> pc;
    pc.machine.subModel = 0x11;
    pc.machine.CheckSettings(false);
    EXPECT_EQ(pc.machine.defaultRamKb, 64);
    pc.machine.subModel = 0x77;
    pc.machine.CheckSettings(false);
    EXPECT_EQ(pc.machine.subModel, 0x77);
    EXPECT_EQ(pc.machine.defaultRamKb, 256);
    EXPECT_STREQ(pc.machine.GetName(), "IBM PC 5150");
}

// A "MemorySize" out of range in the settings file (edited by hand, or written for a larger model)
// is brought into range and named on the console, and the devices' groups after it are still
// read: a trace switch of the floppy's DMA channel lives only in that channel's group, and the
// save at shutdown would otherwise write it back as off.
TEST(MachineSettingsTest, OutOfRangeMemorySizeInTheFileKeepsTheDeviceSettings) {
    test::InstalledProgram program;
    std::string path;
    {
        test::BuiltModel<Pc5160Machine> pc;
        ASSERT_TRUE(pc.built);
        pc.machine.dma->GetChannel(2)->TraceEVENT[0] = true;
        ASSERT_TRUE(pc.machine.SaveSettings());
        path = program.D() + "settings/" + pc.machine.GetSettingsId() + ".ini";
    }
    std::vector<uint8_t> file = test::InstalledProgram::ReadFile(path);
    // The machine's own value comes first: values before groups.
    const std::vector<uint8_t> key = test::Records().Name("MemorySize").bytes;
    const auto at = std::search(file.begin(), file.end(), key.begin(), key.end());
    ASSERT_NE(at, file.end());
    const auto value = static_cast<size_t>(at - file.begin()) + key.size() + 2;
    const uint32_t tooMuch = 99999;
    for (int i = 0; i < 4; ++i) {
        file[value + i] = static_cast<uint8_t>(tooMuch >> (8 * i));
    }
    test::InstalledProgram::WriteFile(path, file);

    test::BuiltModel<Pc5160Machine> pc;
    ASSERT_TRUE(pc.built);
    pc.TakeLines();
    EXPECT_TRUE(pc.machine.LoadSettings());
    EXPECT_EQ(pc.machine.memorySize, 640);
    EXPECT_TRUE(pc.machine.dma->GetChannel(2)->TraceEVENT[0]);
    EXPECT_EQ(pc.TakeLines(), (std::vector<std::string>{
                                  "[ERROR] Settings file: \"MemorySize\" of IBM PC/XT 5160 is "
                                  "out of range (99999), 640 is used!"}));
}

TEST(StatusTextTest, StoppedMachineShowsProcessorRamAndAdapter) {
    test::BuiltModel<Pc5150Machine> pc;
    EXPECT_EQ(SpeedText(pc), "CPU I8088=4.77 MHz, RAM=256 Kb, CGA");
    pc.machine.subModel = 0x10;
    EXPECT_EQ(SpeedText(pc), "CPU I8088=4.77 MHz, RAM=64 Kb, CGA");
    pc.machine.memorySize = 128;
    EXPECT_EQ(SpeedText(pc), "CPU I8088=4.77 MHz, RAM=128 Kb, CGA");
    // No adapter at the selected index.
    pc.machine.videoSelector->SelectedIndex = 1;
    EXPECT_EQ(SpeedText(pc), "CPU I8088=4.77 MHz, RAM=128 Kb, Unknown Video");
}

// The status line shows the RAM the power-on lays out: a size below the smallest bank is
// raised to it.
TEST(StatusTextTest, RamIsTheSizeThePowerOnGives) {
    test::BuiltModel<Pc5160Machine> pc;
    pc.machine.memorySize = 8;
    EXPECT_EQ(SpeedText(pc), "CPU I8088=4.77 MHz, RAM=16 Kb, CGA");
}

TEST(StatusTextTest, RunningMachineAddsTheVideoMode) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(qor.Start());
    CgaCard& cga = *qor.machine.cga;
    const struct {
        uint8_t colour;
        uint8_t mode;
        const char* tail;
    } cases[] = {
        {0x00, 0x29, "CGA Text 03=80x25x16"},          {0x00, 0x28, "CGA Text 01=40x25x16"},
        {0x00, 0x0A, "CGA Graph 04=320x200x4"},        {0x00, 0x1E, "CGA Graph 06=640x200x2"},
        {0x80, 0x8E, "CGA/Tandy Graph 09=320x200x16"},
    };
    for (const auto& c : cases) {
        cga.WriteColor(c.colour);
        cga.WriteMode(c.mode);
        const std::string text = SpeedText(qor);
        const std::string head = "CPU I8086=";
        EXPECT_EQ(text.substr(0, head.size()), head);
        const std::string tail = std::string(" MHz, RAM=640 Kb, ") + c.tail;
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
    qor.machine.Stop();
    EXPECT_EQ(SpeedText(qor), "CPU I8086=4.77 MHz, RAM=640 Kb, CGA");
}

}  // namespace
}  // namespace emu
