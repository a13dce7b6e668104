// SPDX-License-Identifier: GPL-2.0-or-later
// The family's settings "MemorySize" and "ModelKind" and the status text of stopped and running
// machines.
#include <gtest/gtest.h>

#include <string>

#include "common/settings_node.h"
#include "common/typed_value.h"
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
