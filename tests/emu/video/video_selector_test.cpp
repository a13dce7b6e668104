// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/video_selector.h"

#include <gtest/gtest.h>

#include "common/settings_node.h"
#include "common/typed_value.h"
#include "emu/core/emu_object_node.h"
#include "emu/video/display_adapter.h"

namespace emu {
namespace {

using common::NarrowString;

class Adapter : public DisplayAdapter {
public:
    void BuildMenu(EmuObjectNode* menu, int kind) override {
        DisplayAdapter::BuildMenu(menu, kind);
        if (kind == kMenuVideo) {
            menu->AddItem(NarrowString("Palette"));
        }
    }
};

TEST(VideoSelectorTest, FreshSelector) {
    VideoSelector selector;
    EXPECT_STREQ(selector.name.CStr(), "_VIDSEL");
    EXPECT_EQ(selector.menuKind, kMenuVideo);
    EXPECT_EQ(selector.RenderMode, 1);
    EXPECT_EQ(selector.AspectIndex, 0);
    EXPECT_TRUE(selector.IsSelector());
}

TEST(VideoSelectorTest, AdaptersShareTheSelectorsSettings) {
    VideoSelector selector;
    auto* cga = new Adapter();
    auto* mda = new Adapter();
    ASSERT_TRUE(selector.AddChild(cga, "CGA", "cga"));
    ASSERT_TRUE(selector.AddChild(mda, "MDA", nullptr));
    EXPECT_EQ(cga->RenderModeRef, &selector.RenderMode);
    EXPECT_EQ(cga->AspectIndexRef, &selector.AspectIndex);
    EXPECT_EQ(mda->RenderModeRef, &selector.RenderMode);
    EXPECT_EQ(mda->AspectIndexRef, &selector.AspectIndex);
    EXPECT_STREQ(cga->name.CStr(), "CGA");
    EXPECT_STREQ(cga->id.CStr(), "cga");
    EXPECT_EQ(cga->parent, &selector);
    ASSERT_EQ(selector.children.size(), 2u);
}

TEST(VideoSelectorTest, RefusesNullAndNonAdapters) {
    VideoSelector selector;
    EXPECT_FALSE(selector.AddChild(nullptr, "X", nullptr));
    Device notAnAdapter;
    EXPECT_FALSE(selector.AddChild(&notAnAdapter, "X", nullptr));
    EXPECT_TRUE(selector.children.empty());
    EXPECT_STREQ(notAnAdapter.name.CStr(), "");
}

TEST(VideoSelectorTest, BindsItsOwnSettingsAndSelectedIndex) {
    VideoSelector selector;
    selector.AddChild(new Adapter(), "CGA", nullptr);
    common::SettingsNode node;
    ASSERT_TRUE(selector.BindSettings(&node, true));
    struct Expected {
        const char* key;
        int32_t* variable;
        int32_t initial;
    };
    const Expected keys[] = {
        {"RenderMode", &selector.RenderMode, 1},
        {"AspectIndex", &selector.AspectIndex, 0},
        {"SelectedIndex", &selector.SelectedIndex, 0},
    };
    for (const Expected& k : keys) {
        SCOPED_TRACE(k.key);
        auto it = node.Values().find(NarrowString(k.key));
        ASSERT_NE(it, node.Values().end());
        EXPECT_EQ(it->second->Type(), common::ValueType::S32);
        int32_t value = -5;
        ASSERT_TRUE(it->second->GetS32(&value));
        EXPECT_EQ(value, k.initial);
        ASSERT_TRUE(it->second->SetS32(7));
        EXPECT_EQ(*k.variable, 7);
    }
}

TEST(VideoSelectorTest, VideoMenuOffersTheAdapters) {
    VideoSelector selector;
    selector.AddChild(new Adapter(), "CGA", nullptr);
    selector.AddChild(new Adapter(), "MDA", nullptr);
    selector.SetChoiceName(0, NarrowString("CGA (4/16 colors)"));
    EmuObjectNode menu;
    selector.BuildMenu(&menu, kMenuVideo);
    ASSERT_EQ(menu.ChildCount(), 2);
    EXPECT_STREQ(menu.Child(0)->Caption().CStr(), "CGA (4/16 colors)");
    EXPECT_STREQ(menu.Child(1)->Caption().CStr(), "MDA");
    EXPECT_STREQ(menu.Child(1)->Child(0)->Caption().CStr(), "Selected");
    EXPECT_STREQ(menu.Child(1)->Child(2)->Caption().CStr(), "Palette");
}

}  // namespace
}  // namespace emu
