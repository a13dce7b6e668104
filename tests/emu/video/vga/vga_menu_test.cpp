// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card's settings keys, its chip choice in the video menu and its debug menu entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings_node.h"
#include "common/typed_value.h"
#include "emu/core/emu_object_node.h"
#include "emu/video/vga/vga_card.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using common::NarrowString;
using vga_test::VgaMachine;

// Gives the address that a key is bound to, so that a test can compare it with the address of a
// card field. A missing key and a value that is no reference both give null, so either one fails
// the comparison.
void* Target(const common::SettingsNode& node, const char* key) {
    const auto it = node.Values().find(NarrowString(key));
    if (it == node.Values().end()) {
        return nullptr;
    }
    const auto* ref = dynamic_cast<const common::ValueRef*>(it->second.get());
    return ref != nullptr ? ref->Target() : nullptr;
}

// The caption, or the English text of the standard entries given by UI text id.
std::string CaptionOf(common::ObjectNode* node) {
    switch (node->TextId()) {
        case 78:
            return "Select All";
        case 79:
            return "Clear All";
        default:
            return node->Caption().CStr();
    }
}

// The flag passed to BindSettings decides the extent: with true the node receives VideoKind alone,
// with false also the four trace and break flags of the control register. Comparing addresses
// instead of values proves that the node refers to the card's own fields.
TEST(VgaSettings, KeysOfTheFileAndOfTheSavedConfiguration) {
    VgaCard card;
    common::SettingsNode enabledOnly;
    card.BindSettings(&enabledOnly, true);
    ASSERT_EQ(enabledOnly.Values().size(), 1u);
    EXPECT_EQ(Target(enabledOnly, "VideoKind"), &card.VideoKind);

    common::SettingsNode file;
    card.BindSettings(&file, false);
    EXPECT_EQ(Target(file, "VideoKind"), &card.VideoKind);
    EXPECT_EQ(Target(file, "TraceWriteREG[0]"), &card.TraceWriteCtrl);
    EXPECT_EQ(Target(file, "BreakWriteREG[0]"), &card.BreakWriteCtrl);
    EXPECT_EQ(Target(file, "TraceReadREG[0]"), &card.TraceReadCtrl);
    EXPECT_EQ(Target(file, "BreakReadREG[0]"), &card.BreakReadCtrl);

    // A key that the node holds already keeps its binding.
    bool other = false;
    common::SettingsNode taken;
    taken.BindBool(NarrowString("TraceReadREG[0]"), &other);
    card.BindSettings(&taken, false);
    EXPECT_EQ(Target(taken, "TraceReadREG[0]"), &other);
    EXPECT_EQ(Target(taken, "TraceWriteREG[0]"), &card.TraceWriteCtrl);
}

TEST(VgaMenu, TheChipIsChosenWhileTheMachineIsStopped) {
    VgaMachine machine;
    VgaCard& card = *machine.card;
    EmuObjectNode menu;
    card.BuildMenu(&menu, kMenuVideo);
    ASSERT_EQ(menu.ChildCount(), 1);
    common::ObjectNode* submenu = menu.Child(0);
    EXPECT_EQ(CaptionOf(submenu), "Submodel/BIOS");
    ASSERT_EQ(submenu->ChildCount(), 6);
    EXPECT_TRUE(submenu->Child(1)->IsSeparator());
    EXPECT_TRUE(submenu->Child(4)->IsSeparator());
    // Positions of the four choices among the six children; 1 and 4 are the separators checked
    // above, so captions[1] belongs to child 2.
    const int radios[] = {0, 2, 3, 5};
    const char* const captions[] = {"Default (Model-Specific)", "SVGA - Plex86/Bochs VBE (16Mb)",
                                    "VGA - Plex86/Bochs VGABios", "SVGA - Trident TVGA8900B"};
    for (int i = 0; i < 4; ++i) {
        common::ObjectNode* item = submenu->Child(radios[i]);
        EXPECT_EQ(CaptionOf(item), captions[i]);
        EXPECT_TRUE(item->IsEnabled());
        // A new card has the default kind, so only the first choice is checked.
        EXPECT_EQ(item->IsChecked(), i == 0);
    }
    // The submenu's own check mark follows its choices: it is set while one of them is checked and
    // goes away below, when the kind has no item.
    EXPECT_TRUE(submenu->IsChecked());
    submenu->Child(5)->Activate();
    EXPECT_EQ(card.VideoKind, VgaCard::kKindTrident);
    EXPECT_TRUE(submenu->Child(5)->IsChecked());
    // Kinds 4 to 7 come only from a settings file: no item is checked for them.
    card.VideoKind = VgaCard::kKindOak;
    EXPECT_FALSE(submenu->IsChecked());

    card.VideoKind = VgaCard::kKindDefault;
    ASSERT_TRUE(machine.StartAt());
    // The menu was built before the start and is not rebuilt, so the items must work out their
    // enabled state when asked.
    for (int index : radios) {
        EXPECT_FALSE(submenu->Child(index)->IsEnabled());
    }
    machine.Stop();
    EXPECT_TRUE(submenu->Child(0)->IsEnabled());
}

TEST(VgaMenu, DebugEntriesOfTheControlRegister) {
    VgaCard card;
    EmuObjectNode menu;
    card.BuildMenu(&menu, kMenuDebug);
    // After the children's submenus: a separator and the card's ten entries.
    const int n = menu.ChildCount();
    // An assertion, because the indices below count back from the end and n - 11 would be negative
    // in a shorter menu.
    ASSERT_GE(n, 11);
    std::vector<std::string> captions;
    // Counting from the end keeps the test independent of how many submenus come first. The ten
    // entries start at n - 10, so Trace Read Registers is n - 9, Trace All n - 8, Break On All n -
    // 4, Select All n - 2 and Clear All n - 1.
    for (int i = n - 10; i < n; ++i) {
        captions.push_back(menu.Child(i)->IsSeparator() ? "-" : CaptionOf(menu.Child(i)));
    }
    EXPECT_TRUE(menu.Child(n - 11)->IsSeparator());
    EXPECT_EQ(captions, (std::vector<std::string>{"Trace Write Registers", "Trace Read Registers",
                                                  "Trace All", "-", "Break On Write Registers",
                                                  "Break On Read Registers", "Break On All", "-",
                                                  "Select All", "Clear All"}));
    common::ObjectNode* traceRead = menu.Child(n - 9);
    ASSERT_EQ(traceRead->ChildCount(), 4);
    EXPECT_EQ(CaptionOf(traceRead->Child(0)), "3C2 - Control/Status");

    // The steps from here on build on each other: each one starts from the flags that the previous
    // one left.
    menu.Child(n - 8)->Activate();  // Trace All
    EXPECT_TRUE(card.TraceWriteCtrl);
    EXPECT_TRUE(card.TraceReadCtrl);
    EXPECT_FALSE(card.BreakWriteCtrl);
    EXPECT_FALSE(card.BreakReadCtrl);
    EXPECT_TRUE(traceRead->IsChecked());
    // The submenu's Clear All reaches only the read trace, so the write trace set by Trace All has
    // to survive it.
    traceRead->Child(3)->Activate();  // its Clear All
    EXPECT_FALSE(card.TraceReadCtrl);
    EXPECT_TRUE(card.TraceWriteCtrl);
    EXPECT_FALSE(traceRead->IsChecked());
    menu.Child(n - 4)->Activate();  // Break On All
    EXPECT_TRUE(card.BreakWriteCtrl);
    EXPECT_TRUE(card.BreakReadCtrl);
    EXPECT_FALSE(card.TraceReadCtrl);
    menu.Child(n - 1)->Activate();  // Clear All
    EXPECT_FALSE(card.TraceWriteCtrl || card.TraceReadCtrl || card.BreakWriteCtrl ||
                 card.BreakReadCtrl);
    menu.Child(n - 2)->Activate();  // Select All
    EXPECT_TRUE(card.TraceWriteCtrl && card.TraceReadCtrl && card.BreakWriteCtrl &&
                card.BreakReadCtrl);
    // With flags set, the check mark also shows on the menu that holds the entries.
    EXPECT_TRUE(menu.IsChecked());
}

}  // namespace
}  // namespace emu
