// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/keyboard_device.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/key_state.h"
#include "emu/devices/device_test_support.h"
#include "emu/devices/mouse.h"

namespace emu {
namespace {

// A keyboard that records the keys that reach it.
class RecordingKeyboard : public KeyboardDevice {
public:
    // Doesn't call the base class, so a key ends here and the list shows what the numpad mouse let
    // through.
    void KeyEvent(uint32_t key, bool pressed) override { keys.emplace_back(key, pressed); }
    std::vector<std::pair<uint32_t, bool>> keys;
};

struct MouseLog {
    // A static function with an untyped context, the form AddListener takes. The event is copied,
    // so the log doesn't depend on the sender's object.
    static void Take(void* context, const MouseEvent* event) {
        static_cast<MouseLog*>(context)->events.push_back(*event);
    }
    std::vector<MouseEvent> events;
};

// Keypad digits are 60h plus the digit, so 3 is 63h. Enter lies outside that run.
constexpr uint8_t kPad3 = 0x63;
constexpr uint8_t kPad5 = 0x65;
constexpr uint8_t kPad6 = 0x66;
constexpr uint8_t kPad8 = 0x68;
constexpr uint8_t kPadEnter = 0x6C;

// Adds a recording keyboard to a board that is not yet running and makes the numpad mouse
// available. Start then picks the mode and starts the board. Keys sent with ForwardKey end up
// either in the mouse log or in the keyboard's list, and the tests compare the two.
class NumpadMouseTest : public ::testing::Test {
protected:
    NumpadMouseTest() {
        keyboard = new RecordingKeyboard;
        board.AddDevice(keyboard, nullptr, nullptr);
        // Has to come before the start: EnableNumpadMouse refuses while the machine runs.
        EXPECT_TRUE(keyboard->EnableNumpadMouse(true));
    }
    void Start(int32_t mode) {
        keyboard->NumpadMode = mode;
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(board.StartAt());
        // Mouse::Init drops the listeners, so the log is added once the board has started.
        board.mouse->AddListener(&log, &MouseLog::Take);
    }
    // Ticks of the 50 Hz numpad tick.
    void RunNumpadTicks(int64_t count) { board.RunTicks(count * board.bus->GetRate() / 50); }

    test::BoardMachine board;
    RecordingKeyboard* keyboard = nullptr;
    MouseLog log;
};

TEST_F(NumpadMouseTest, KeypadEightMovesUpOnceWhenReleasedEarly) {
    Start(1);
    board.ForwardKey(kPad8, true);
    // One tick short of the fifth, where repeating would begin.
    RunNumpadTicks(4);
    board.ForwardKey(kPad8, false);
    // Long enough for a repeat to appear if the release had not stopped it.
    RunNumpadTicks(10);
    ASSERT_EQ(log.events.size(), 1u);
    const MouseEvent& event = log.events[0];
    EXPECT_EQ(event.buttons, 0u);
    EXPECT_EQ(event.dx, 0.0);
    EXPECT_EQ(event.dy, -10.0);
    EXPECT_EQ(event.hostDx, 0);
    EXPECT_EQ(event.hostDy, -10);
    // The guest sees the release only.
    EXPECT_EQ(keyboard->keys, (std::vector<std::pair<uint32_t, bool>>{{kPad8, false}}));
}

TEST_F(NumpadMouseTest, HeldKeyRepeatsFromTheFifthTick) {
    Start(1);
    board.ForwardKey(kPad6, true);
    // One second: 1 event for the press and 50 - 4 = 46 repeats make 47.
    RunNumpadTicks(50);
    // The press, then ticks 5 to 50.
    ASSERT_EQ(log.events.size(), 47u);
    for (const MouseEvent& event : log.events) {
        EXPECT_EQ(event.dx, 10.0);
        EXPECT_EQ(event.dy, 0.0);
        EXPECT_EQ(event.hostDx, 10);
    }
    board.ForwardKey(kPad6, false);
    RunNumpadTicks(10);
    EXPECT_EQ(log.events.size(), 47u);
    // For a movement key the press is swallowed, but the release still reaches the keyboard.
    EXPECT_TRUE(keyboard->keys.size() == 1u && !keyboard->keys[0].second);
}

TEST_F(NumpadMouseTest, ButtonsPersistAcrossMovements) {
    Start(1);
    board.ForwardKey(kPad5, true);
    // Never released, but no ticks run in this test, so it gives one event and no repeats.
    board.ForwardKey(kPad3, true);
    board.ForwardKey(kPad5, false);
    board.ForwardKey(kPadEnter, true);
    board.ForwardKey(kPadEnter, false);
    // One event for each of the five calls: 5 sets and clears button bit 0, Enter does the same
    // with bit 1, and 3 moves down and right with bit 0 still held.
    ASSERT_EQ(log.events.size(), 5u);
    EXPECT_EQ(log.events[0].buttons, 1u);
    EXPECT_EQ(log.events[1].buttons, 1u);
    EXPECT_EQ(log.events[1].dx, 10.0);
    EXPECT_EQ(log.events[1].dy, 10.0);
    EXPECT_EQ(log.events[2].buttons, 0u);
    EXPECT_EQ(log.events[2].dx, 0.0);
    EXPECT_EQ(log.events[2].dy, 0.0);
    EXPECT_EQ(log.events[3].buttons, 2u);
    EXPECT_EQ(log.events[4].buttons, 0u);
    // Other keys, the keypad's 0 among them, reach the keyboard.
    board.ForwardKey(0x60, true);
    board.ForwardKey(0x41, true);
    // The releases of 5 and Enter are missing here: unlike a movement key, a button key keeps both
    // its press and its release from the keyboard.
    EXPECT_EQ(keyboard->keys, (std::vector<std::pair<uint32_t, bool>>{{0x60, true}, {0x41, true}}));
}

TEST_F(NumpadMouseTest, DefaultModeLeavesTheKeypadAKeypad) {
    Start(0);
    for (uint8_t key : {kPad8, kPad5, kPadEnter}) {
        board.ForwardKey(key, true);
        board.ForwardKey(key, false);
    }
    RunNumpadTicks(10);
    EXPECT_TRUE(log.events.empty());
    // Three keys with a press and a release each.
    EXPECT_EQ(keyboard->keys.size(), 6u);
}

TEST_F(NumpadMouseTest, SettingsMenuAndState) {
    common::SettingsNode node;
    EXPECT_TRUE(keyboard->BindSettings(&node, false));
    EXPECT_EQ(node.Values().count(common::NarrowString("NumpadMode")), 1u);

    keyboard->NumpadMode = 1;
    EXPECT_TRUE(keyboard->CheckSettings(false));
    keyboard->NumpadMode = -1;
    // False reports that a value had to be repaired. The mode falls back to 0.
    EXPECT_FALSE(keyboard->CheckSettings(false));
    EXPECT_EQ(keyboard->NumpadMode, 0);

    EmuObjectNode input;
    keyboard->BuildMenu(&input, KeyboardDevice::kMenuInput);
    ASSERT_EQ(input.ChildCount(), 1);
    common::ObjectNode* usage = input.Child(0);
    EXPECT_EQ(usage->TextId(), 96);
    ASSERT_EQ(usage->ChildCount(), 3);
    EXPECT_EQ(usage->Child(0)->TextId(), 97);
    EXPECT_TRUE(usage->Child(1)->IsSeparator());
    EXPECT_TRUE(usage->Child(0)->IsChecked());
    // Child 1 is the separator, so child 2 is the entry for mode 1.
    usage->Child(2)->Activate();
    EXPECT_EQ(keyboard->NumpadMode, 1);

    // Unavailable: no menu, and mode 1 is repaired.
    ASSERT_TRUE(keyboard->EnableNumpadMouse(false));
    // The mode is still 1 from the menu entry above, which is no longer valid once the numpad
    // mouse is unavailable.
    EXPECT_FALSE(keyboard->CheckSettings(false));
    EXPECT_EQ(keyboard->NumpadMode, 0);
    EmuObjectNode none;
    keyboard->BuildMenu(&none, KeyboardDevice::kMenuInput);
    EXPECT_EQ(none.ChildCount(), 0);

    Start(0);
    EXPECT_FALSE(keyboard->EnableNumpadMouse(true));  // running
    test::StateBuffer saved;
    ASSERT_TRUE(keyboard->SaveState(saved.block));
    // The saved state holds the device head and a version, but not NumpadMode, which is kept as a
    // setting.
    const std::vector<uint8_t> expected =
        test::Records().DeviceHead().Open("_KEYBD").U8("VER", 0).Close("_KEYBD").bytes;
    EXPECT_EQ(saved.Bytes(), expected);
    common::NarrowString context;
    // Saving leaves the position at the end of the data, so loading needs it moved back.
    saved.Rewind();
    EXPECT_TRUE(keyboard->LoadState(saved.block, context));
    std::vector<uint8_t> damaged = expected;
    // The closing record takes 11 bytes, 5 of header and 6 of name, so the version value is the
    // twelfth byte from the end.
    ASSERT_EQ(damaged[damaged.size() - 12], 0);
    damaged[damaged.size() - 12] = 1;  // "VER" of "_KEYBD"
    test::StateBuffer bad(damaged);
    EXPECT_FALSE(keyboard->LoadState(bad.block, context));
}

}  // namespace
}  // namespace emu
