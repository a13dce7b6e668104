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

// Tests how a video selector and the display adapters added to it share one render mode and one
// aspect choice. Adding an adapter points its two references at the selector's fields; from then
// on the selector binds, checks and offers those settings, and the adapter contributes only
// entries of its own. An adapter without a selector does the same work from its own fields. The
// subclass lets the base build its menu first and then appends "Palette", a marker that shows
// where the base's entries end.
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
    // The references are compared by address: both adapters look at the selector's own variables,
    // so one change there reaches the two of them without any copying.
    EXPECT_EQ(cga->RenderModeRef, &selector.RenderMode);
    EXPECT_EQ(cga->AspectIndexRef, &selector.AspectIndex);
    EXPECT_EQ(mda->RenderModeRef, &selector.RenderMode);
    EXPECT_EQ(mda->AspectIndexRef, &selector.AspectIndex);
    EXPECT_STREQ(cga->name.CStr(), "CGA");
    EXPECT_STREQ(cga->id.CStr(), "cga");
    EXPECT_EQ(cga->parent, &selector);
    ASSERT_EQ(selector.children.size(), 2u);
}

// A refusal has to come before any change: the device keeps its empty name and does not join the
// children. It is declared after the selector and so destroyed first, which would leave a selector
// that had kept it with a dangling pointer.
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
    ASSERT_TRUE(selector.BindSettings(&node, false));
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
        // -5 matches none of the expected values, so a GetS32 that reports success without writing
        // is caught.
        int32_t value = -5;
        ASSERT_TRUE(it->second->GetS32(&value));
        EXPECT_EQ(value, k.initial);
        // Writing through the bound value must change the selector's variable itself. 7 is outside
        // the range of the render mode and of the aspect, yet binding takes it; correcting it is
        // left to CheckSettings.
        ASSERT_TRUE(it->second->SetS32(7));
        EXPECT_EQ(*k.variable, 7);
    }
    // The adapter bound nothing of its own: the selector's pair governs it.
    EXPECT_EQ(node.Values().size(), 3u);

    // The configuration stored with a saved state leaves the display preferences out.
    common::SettingsNode stateNode;
    ASSERT_TRUE(selector.BindSettings(&stateNode, true));
    EXPECT_EQ(stateNode.Values().count(NarrowString("RenderMode")), 0u);
    EXPECT_EQ(stateNode.Values().count(NarrowString("AspectIndex")), 0u);
    EXPECT_EQ(stateNode.Values().count(NarrowString("SelectedIndex")), 1u);
}

TEST(VideoSelectorTest, BadSettingsAreCorrected) {
    struct Case {
        int32_t renderMode, aspectIndex;
        int32_t wantRender, wantAspect;
        bool ok;
    };
    // An invalid render mode becomes 1 and an invalid aspect becomes 0, each field on its own: {1,
    // 6} keeps its render mode and changes just the aspect. Aspect 5 is the last valid index. One
    // corrected field is enough to make CheckSettings return false.
    const Case cases[] = {
        {7, -1, 1, 0, false}, {0, 5, 0, 5, true}, {1, 6, 1, 0, false}, {-1, 0, 1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.renderMode << "," << c.aspectIndex);
        VideoSelector selector;
        selector.AddChild(new Adapter(), "CGA", nullptr);
        selector.RenderMode = c.renderMode;
        selector.AspectIndex = c.aspectIndex;
        EXPECT_EQ(selector.CheckSettings(false), c.ok);
        EXPECT_EQ(selector.RenderMode, c.wantRender);
        EXPECT_EQ(selector.AspectIndex, c.wantAspect);

        // An adapter of its own corrects its own copies the same way.
        Adapter alone;
        alone.RenderMode = c.renderMode;
        alone.AspectIndex = c.aspectIndex;
        EXPECT_EQ(alone.CheckSettings(false), c.ok);
        EXPECT_EQ(alone.RenderMode, c.wantRender);
        EXPECT_EQ(alone.AspectIndex, c.wantAspect);
    }
}

TEST(VideoSelectorTest, VideoMenuOffersTheSharedEntriesAndTheAdapters) {
    VideoSelector selector;
    selector.AddChild(new Adapter(), "CGA", nullptr);
    selector.AddChild(new Adapter(), "MDA", nullptr);
    // Choice 0 is the first adapter added. The name given here replaces the device name as its
    // caption, while the second adapter, given none, is shown under its device name "MDA".
    selector.SetChoiceName(0, NarrowString("CGA (4/16 colors)"));
    EmuObjectNode menu;
    selector.BuildMenu(&menu, kMenuVideo);
    // Frame, Scanline, separator, Aspect Ratio, separator, then the two adapters after the
    // separator that the selector's own entries get.
    ASSERT_EQ(menu.ChildCount(), 8);
    EXPECT_EQ(menu.Child(0)->TextId(), 40);
    EXPECT_EQ(menu.Child(1)->TextId(), 41);
    EXPECT_TRUE(menu.Child(1)->IsChecked());  // render mode 1
    EXPECT_TRUE(menu.Child(2)->IsSeparator());
    common::ObjectNode* aspect = menu.Child(3);
    EXPECT_EQ(aspect->TextId(), 42);
    ASSERT_EQ(aspect->ChildCount(), 7);
    EXPECT_EQ(aspect->Child(0)->TextId(), 43);
    EXPECT_STREQ(menu.Child(0)->Caption().CStr(), "Frame Rendering");
    EXPECT_STREQ(menu.Child(1)->Caption().CStr(), "Scanline Rendering");
    EXPECT_STREQ(aspect->Caption().CStr(), "Aspect Ratio");
    EXPECT_STREQ(aspect->Child(0)->Caption().CStr(), "Default");
    EXPECT_STREQ(aspect->Child(4)->Caption().CStr(), "4.5/3");
    EXPECT_FALSE(aspect->IsChecked());
    // The menu is already built, so check marks must be worked out when asked, not stored at build
    // time. Index 3 ticks child 4, as the submenu holds one child more than the six valid indexes
    // 0 to 5. The submenu entry itself is unticked at index 0 and ticked at 3.
    selector.AspectIndex = 3;
    EXPECT_TRUE(aspect->Child(4)->IsChecked());
    EXPECT_TRUE(aspect->IsChecked());
    EXPECT_TRUE(menu.Child(4)->IsSeparator());
    EXPECT_STREQ(menu.Child(6)->Caption().CStr(), "CGA (4/16 colors)");
    EXPECT_STREQ(menu.Child(7)->Caption().CStr(), "MDA");
    // The adapters add no render-mode or aspect entries of their own.
    EXPECT_STREQ(menu.Child(7)->Child(0)->Caption().CStr(), "Selected");
    EXPECT_STREQ(menu.Child(7)->Child(2)->Caption().CStr(), "Palette");
    EXPECT_EQ(menu.Child(7)->ChildCount(), 3);

    // Not while running.
    EXPECT_TRUE(menu.Child(0)->IsEnabled());
    // Set directly, without starting a machine. The same menu entry is asked again, so its enabled
    // state must also follow the selector after the build. The flag is put back so that the
    // selector is destroyed as a stopped device.
    selector.running = true;
    EXPECT_FALSE(menu.Child(0)->IsEnabled());
    selector.running = false;
}

TEST(VideoSelectorTest, AdapterOnItsOwnOffersItsEntries) {
    Adapter alone;
    common::SettingsNode node;
    ASSERT_TRUE(alone.BindSettings(&node, false));
    EXPECT_EQ(node.Values().count(NarrowString("RenderMode")), 1u);
    EXPECT_EQ(node.Values().count(NarrowString("AspectIndex")), 1u);
    EmuObjectNode menu;
    alone.BuildMenu(&menu, kMenuVideo);
    // The two render modes, a separator and the aspect submenu, then its own "Palette" item.
    ASSERT_EQ(menu.ChildCount(), 5);
    // These are the positions the same entries take in the selector's menu. The fifth entry comes
    // from the subclass, after the base has added its four.
    EXPECT_EQ(menu.Child(0)->TextId(), 40);
    EXPECT_EQ(menu.Child(3)->TextId(), 42);
}

}  // namespace
}  // namespace emu
