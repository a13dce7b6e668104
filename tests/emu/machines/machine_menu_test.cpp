// SPDX-License-Identifier: GPL-2.0-or-later
// The family's entries in the machine configuration menu: the sub-model choice per model, the
// RAM sizes up to the model's maximum, their checked and enabled states, and what choosing one
// changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/locale.h"
#include "emu/core/emu_object_node.h"
#include "tests/emu/machines/machine_test_support.h"
#include "tests/emu/machines/menu_test_support.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

// Checks the configuration menu as a tree of nodes: BuildMenu fills an EmuObjectNode, and the
// tests compare its captions or find an entry by caption, then query or activate it. Entries stay
// tied to the machine, so a change of memorySize or running shows in nodes built earlier, and
// activating one writes the machine's field. CreateSubsystems runs before a menu is built, either
// directly or in BuiltModel's constructor. The expected device entries come from the base class's
// BuildMenu on the same model, which leaves the tables here to name just the sub-model and RAM
// entries.
constexpr int kConfigMenu = 1;

using test::Caption;
using test::CaptionsOf;
using test::Find;

// Order matters: a model's expected list is a prefix of this one, cut after Case::sizes entries.
// With 7 the list ends at "256 Kb"; with 10 it is the whole list.
const std::vector<std::string> kAllSizes = {"Default", "-",      "16 Kb",  "32 Kb",  "64 Kb",
                                            "128 Kb",  "256 Kb", "384 Kb", "512 Kb", "640 Kb"};

TEST(MachineMenuTest, SubModelsAndRamSizesPerModel) {
    struct Case {
        const char* model;
        std::vector<std::string> subModels;  // empty: no submenu
        size_t sizes;                        // RAM items including "Default" and the separator
    };
    const Case cases[] = {
        {"IBM PC 5150",
         {"Release 1 (24.04.1981)", "Release 2 (19.10.1981)", "Release 3 (27.10.1982)",
          "Diagnostic ROM"},
         7},
        {"IBM PC/XT 5160",
         {"Release 0 (16.08.1982)", "Release 1 (08.11.1982)", "Release 2 (10.01.1986)",
          "Release 3 (09.05.1986)", "Diagnostic ROM"},
         10},
        {"ES-1840/41/45", {"ES-1840", "ES-1841.01", "ES-1841.02", "ES-1841.03", "ES-1845"}, 10},
        {"ISKRA-1030/31", {"Iskra-1030M", "Iskra-1031.01", "Iskra-1031.02"}, 10},
        {"MK-88", {"MK-88 (2.90)", "MK-88 (3.91)", "MK-88 (3.92)"}, 10},
        {"POISK-1", {"Poisk-1", "Poisk-1 w/FDD"}, 10},
        {"POISK-2",
         {"Poisk-2.0", "Poisk-2.1", "Poisk-2.1d", "Poisk-2.2d", "Poisk-2.3d", "Poisk-2.4"},
         10},
        {"Qor PC/XT", {}, 10},
        {"PC/XT Clones", {}, 10},
    };
    for (auto& model : CreateXtModelTemplates()) {
        const std::string name = model->name.CStr();
        SCOPED_TRACE(name);
        const Case* c = nullptr;
        for (const Case& row : cases) {
            // Keeps an earlier match when a later row differs. A template without a row leaves c
            // null, and the assertion below ends the test.
            c = name == row.model ? &row : c;
        }
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(model->CreateSubsystems());
        EmuObjectNode menu;
        model->BuildMenu(&menu, kConfigMenu);
        // The devices' own entries lie between the two choices.
        EmuObjectNode devices;
        // The qualified call bypasses the model's override, so this menu holds the base class's
        // entries alone.
        model->Machine::BuildMenu(&devices, kConfigMenu);
        std::vector<std::string> expected;
        if (!c->subModels.empty()) {
            expected = {"Submodel/BIOS", "-"};
        }
        for (const std::string& entry : CaptionsOf(&devices)) {
            expected.push_back(entry);
        }
        expected.push_back("RAM Size");
        EXPECT_EQ(CaptionsOf(&menu), expected);
        if (!c->subModels.empty()) {
            EXPECT_EQ(CaptionsOf(menu.Child(0)), c->subModels);
        }
        // "RAM Size" is the last entry whether or not a sub-model choice precedes the devices'
        // entries, so it is reached from the end.
        EXPECT_EQ(CaptionsOf(menu.Child(menu.ChildCount() - 1)),
                  std::vector<std::string>(kAllSizes.begin(), kAllSizes.begin() + c->sizes));
    }
}

TEST(MachineMenuTest, CheckedAndEnabledStates) {
    test::BuiltModel<Pc5150Machine> model;
    ASSERT_TRUE(model.built);
    EmuObjectNode menu;
    model.machine.BuildMenu(&menu, kConfigMenu);
    common::ObjectNode* ram = Find(&menu, "RAM Size");
    common::ObjectNode* subModels = Find(&menu, "Submodel/BIOS");
    ASSERT_NE(ram, nullptr);
    ASSERT_NE(subModels, nullptr);
    common::ObjectNode* byDefault = Find(ram, "Default");
    common::ObjectNode* size64 = Find(ram, "64 Kb");

    // Zero stands for "Default". The submenu's own mark means that an explicit size is chosen, so
    // it stays off here.
    model.machine.memorySize = 0;
    EXPECT_TRUE(byDefault->IsChecked());
    EXPECT_FALSE(ram->IsChecked());
    // A size from the settings file that no item offers: nothing is checked.
    model.machine.memorySize = 100;
    EXPECT_FALSE(byDefault->IsChecked());
    for (int i = 0; i < ram->ChildCount(); ++i) {
        EXPECT_FALSE(ram->Child(i)->IsChecked()) << i;
    }
    EXPECT_FALSE(ram->IsChecked());
    // Choosing a size while stopped stores it; the submenu then counts as checked.
    EXPECT_TRUE(size64->Activate());
    EXPECT_EQ(model.machine.memorySize, 64);
    EXPECT_TRUE(ram->IsChecked());
    // No sub-model has been chosen yet, so this is the one the model starts with.
    EXPECT_TRUE(Find(subModels, "Release 3 (27.10.1982)")->IsChecked());
    EXPECT_TRUE(Find(subModels, "Release 1 (24.04.1981)")->Activate());
    EXPECT_EQ(model.machine.subModel, 0x10);

    // While the machine runs every item is greyed but still shows its state.
    model.machine.running = true;
    EXPECT_FALSE(size64->IsEnabled());
    EXPECT_FALSE(byDefault->IsEnabled());
    EXPECT_FALSE(Find(subModels, "Diagnostic ROM")->IsEnabled());
    EXPECT_TRUE(size64->IsChecked());
    // A greyed item refuses activation and leaves the stored size at 64.
    EXPECT_FALSE(byDefault->Activate());
    EXPECT_EQ(model.machine.memorySize, 64);
    // The flag was set by hand, without Start. Left true, it would make BuiltModel's destructor
    // call Stop on a machine that never started.
    model.machine.running = false;
    EXPECT_TRUE(size64->IsEnabled());
}

TEST(MachineMenuTest, OtherMenusGetTheDeviceEntriesOnly) {
    test::BuiltModel<Es184xMachine> model;
    ASSERT_TRUE(model.built);
    for (const int kind : {3, 7, 9}) {
        EmuObjectNode menu;
        EmuObjectNode devices;
        model.machine.BuildMenu(&menu, kind);
        // Same model and same kind through the base class: equal captions mean the override added
        // neither of its two choices.
        model.machine.Machine::BuildMenu(&devices, kind);
        EXPECT_EQ(CaptionsOf(&menu), CaptionsOf(&devices)) << kind;
    }
}

TEST(MachineMenuTest, ChosenSubModelLoadsItsSetAtTheNextStart) {
    test::RomFolders folders;
    // Writes 184500.bin to 184507.bin, 0x800 (2048) bytes each, 16 KB in all.
    for (int i = 0; i < 8; ++i) {
        folders.Write("18450" + std::to_string(i) + ".bin", test::StandIn(0x800, 1));
    }
    test::BuiltModel<Es184xMachine> model;
    // Set before the menu is built; the check mark on "ES-1841.01" below shows that the menu takes
    // its state from this field.
    model.machine.subModel = 0x31;
    EmuObjectNode menu;
    model.machine.BuildMenu(&menu, kConfigMenu);
    common::ObjectNode* subModels = Find(&menu, "Submodel/BIOS");
    ASSERT_NE(subModels, nullptr);
    EXPECT_TRUE(Find(subModels, "ES-1841.01")->IsChecked());
    // The ES-1841 files are missing: that set would not start.
    EXPECT_TRUE(Find(subModels, "ES-1845")->Activate());
    ASSERT_TRUE(model.Start());
    // The name follows the sub-model chosen in the menu, not the 0x31 set at first.
    EXPECT_STREQ(model.machine.GetName(), "ES-1845");
}

TEST(MachineMenuTest, TitlesFollowTheLocale) {
    test::BuiltModel<Mk88Machine> model;
    common::CLocale_Rus russian;
    common::CLocale::Register(1, &russian);
    common::CLocale::Select(1);
    EmuObjectNode menu;
    model.machine.BuildMenu(&menu, kConfigMenu);
    // English returns and slot 1 is emptied before the first assertion that could leave the test
    // early, because the registered pointer refers to a local object. The titles checked below are
    // still Russian, so their text is fixed when the menu is built.
    common::CLocale::Select(common::CLocale::kEnglish);
    common::CLocale::Register(1, nullptr);
    ASSERT_GE(menu.ChildCount(), 2);
    common::ObjectNode* ram = menu.Child(menu.ChildCount() - 1);
    // Compares wide strings, since the Cyrillic titles lie outside ASCII; CompareWide gives 0 for
    // equal text.
    const auto same = [](common::ObjectNode* node, const char16_t* text) {
        common::WideString expected;
        expected.AssignW(text);
        return node->Caption().CompareWide(expected) == 0;
    };
    EXPECT_TRUE(same(menu.Child(0), u"Модель / БИОС"));
    EXPECT_TRUE(same(ram, u"Размер ОЗУ"));
    EXPECT_TRUE(same(ram->Child(0), u"По умолчанию"));
    // The sizes and sub-model names are not translated.
    EXPECT_EQ(Caption(ram->Child(2)), "16 Kb");
}

}  // namespace
}  // namespace emu
