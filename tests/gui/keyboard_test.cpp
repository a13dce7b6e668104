// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/keyboard.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/gui/fake_widgets.h"

namespace gui::test {
namespace {

// The program key codes a widget's key handler received, as (code, pressed).
using Keys = std::vector<std::pair<int32_t, bool>>;
Keys received;

bool RecordKey(Widget*, int32_t key, bool pressed) {
    received.emplace_back(key, pressed);
    return true;
}

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostKeys().Clear();
        received.clear();
        widget.KeyHandler() = &RecordKey;
    }
    void TearDown() override { HostKeys().Clear(); }

    Keys Press(uint32_t keycode, bool pressed = true) {
        received.clear();
        DeliverKey(widget, VirtualKeyFromX11(keycode), pressed);
        return received;
    }

    FakeControl widget{0, 0, 0, 10, 10};
};

TEST_F(KeyboardTest, ModifierKeysGiveTheirSidesCodes) {
    const std::pair<uint32_t, int32_t> cases[] = {{50, 0xE0},  {62, 0xE1}, {37, 0xE2},
                                                  {105, 0xE3}, {64, 0xE4}, {108, 0xE5}};
    for (const auto& [keycode, code] : cases) {
        EXPECT_EQ(Press(keycode), (Keys{{code, true}})) << keycode;
        // The only one of its kind down: both sides are up now.
        const int32_t left = code & ~1;
        EXPECT_EQ(Press(keycode, false), (Keys{{left, false}, {left + 1, false}})) << keycode;
    }
}

TEST_F(KeyboardTest, PhysicalKeysGiveTheirProgramCodes) {
    const std::pair<uint32_t, int32_t>
        cases[] =
            {
                {113, 0x25}, {83, 0x64},  {38, 0x41},  {95, 0x7A}, {10, 0x31},
                {104, 0x6C}, {106, 0x6F}, {110, 0x24}, {79, 0x67}, {91, 0x6E},
                {47, 0xEA},  {9, 0x1B},   {133, 0xFF},  // a key without a code still reaches the
                                                        // handler
                {250, 0xFF},                            // a keycode without a key too
            };
    for (const auto& [keycode, code] : cases) {
        EXPECT_EQ(Press(keycode), (Keys{{code, true}})) << keycode;
        EXPECT_EQ(Press(keycode, false), (Keys{{code, false}})) << keycode;
    }
}

TEST_F(KeyboardTest, ModifiersReportEverySideInTheStateOfTheEvent) {
    // Right Alt while left Alt is up: only the right side.
    EXPECT_EQ(Press(108), (Keys{{0xE5, true}}));
    EXPECT_TRUE(HostKeys().IsDown(kVkMenu));
    // Left Alt while right Alt is down: both sides are down.
    EXPECT_EQ(Press(64), (Keys{{0xE4, true}, {0xE5, true}}));
    // Releasing left Alt while right Alt is held: only the left side is up.
    EXPECT_EQ(Press(64, false), (Keys{{0xE4, false}}));
    // Releasing the only Alt down: both sides are up.
    EXPECT_EQ(Press(108, false), (Keys{{0xE4, false}, {0xE5, false}}));
    EXPECT_FALSE(HostKeys().IsDown(kVkMenu));
    EXPECT_FALSE(HostKeys().IsDown(kVkRightMenu));
}

TEST_F(KeyboardTest, AKeyIsHandledOnlyWhenEveryReportIs) {
    widget.KeyHandler() = [](Widget*, int32_t key, bool) { return key != 0xE0; };
    EXPECT_TRUE(DeliverKey(widget, VirtualKeyFromX11(62), true));
    EXPECT_FALSE(DeliverKey(widget, VirtualKeyFromX11(50), true));  // reports E0h and E1h
    widget.KeyHandler() = nullptr;
    EXPECT_FALSE(DeliverKey(widget, VirtualKeyFromX11(38), true));
}

}  // namespace
}  // namespace gui::test
