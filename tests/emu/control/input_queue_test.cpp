// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/key_codes.h"
#include "control_test_support.h"
#include "emu/core/key_state.h"

namespace emu {
namespace {

using test::ControlFixture;

// Checks the path of host input into the guest: posting packs keys, mouse events and resets into
// 16-bit entries of a buffer, and a replay turns them back into calls on the machine's key state
// and mouse. The low byte of an entry tells its kind: 2 or 3 for a key released or pressed, 4 for
// a reset, 8 for a mouse event followed by two movement words. Tests either inspect the raw
// entries or replay them and compare what the fixture's listeners recorded. Whether input is
// queued at all depends on control state such as running, paused, console mode and the hold count,
// which the tests set directly.
constexpr int kKeyA = 0x41;
constexpr int kF11 = 0x7A;
constexpr int kF12 = 0x7B;

// Records what the replay hands the machine's key state and mouse.
class InputFixture : public ControlFixture {
public:
    InputFixture() {
        // The listeners receive the fixture's own address as context, so the fixture has to stay
        // where it was constructed while the machine can still call them.
        machine->keyState->AddListener(this, [](void* context, uint8_t code, bool pressed) {
            static_cast<InputFixture*>(context)->keys.push_back({code, pressed});
        });
        machine->mouse->AddListener(this, [](void* context, const MouseEvent* event) {
            static_cast<InputFixture*>(context)->mice.push_back(*event);
        });
        // A run is under way with the emulation screen shown.
        RunLoop();
        // With the console shown, keys would go to its own table and mouse events would be
        // dropped, so the queue tests need it off.
        control->consoleMode = false;
    }

    // The low bit of the index picks one of two buffers. Tests call this afresh for each look
    // instead of assuming which one is being filled.
    InputBuffer& Fill() { return control->inputBuffer[control->inputIndex & 1]; }
    // Replays the filling buffer in place, without switching to the other one, so a test can post
    // and replay on a single thread.
    void Replay() { control->ReplayInput(&Fill(), &keyReplayed); }

    std::vector<std::pair<int, bool>> keys;
    std::vector<MouseEvent> mice;
    // Set by a replay that handles key entries, even if no key changes state; mouse events alone
    // leave it false. The fixture does not clear it between replays.
    bool keyReplayed = false;
};

TEST(InputQueueTest, SixHundredKeysKeep511AndEndWithTheOverflowEntry) {
    InputFixture f;
    for (int i = 0; i < 600; ++i) {
        // Even turns press and odd turns release, so each entry is a real change. The result stays
        // true even for keys that no longer fit.
        EXPECT_TRUE(f.control->PostKey(kKeyA, i % 2 == 0));
    }
    InputBuffer& buffer = f.Fill();
    ASSERT_EQ(buffer.count, 512);
    EXPECT_EQ(buffer.entries[0], 0x4103);
    EXPECT_EQ(buffer.entries[1], 0x4102);
    // Entry 510 comes from turn 510, an even one, so the last key kept is a press. The final slot,
    // 511, is held back for the overflow entry, whose high byte FFh resets both keys and mouse.
    EXPECT_EQ(buffer.entries[510], 0x4103);
    EXPECT_EQ(buffer.entries[511], 0xFF04);

    f.Replay();
    EXPECT_EQ(buffer.count, 0);
    EXPECT_TRUE(f.keyReplayed);
    // 511 key changes, then the overflow entry releases the key that was left down.
    ASSERT_EQ(f.keys.size(), 512u);
    EXPECT_EQ(f.keys[510], std::make_pair(kKeyA, true));
    EXPECT_EQ(f.keys[511], std::make_pair(kKeyA, false));
    EXPECT_FALSE(f.machine->keyState->AnyKeyDown());
    // ... and resets the mouse.
    ASSERT_EQ(f.mice.size(), 1u);
    EXPECT_EQ(f.mice[0].buttons, 0u);
}

TEST(InputQueueTest, KeysThatNeverReachTheGuest) {
    InputFixture f;
    // F11 and F12 belong to the main window (the console keeps F12 alone from the guest too).
    EXPECT_FALSE(f.control->PostKey(kF11, true));
    // Only the press of F11 is handed back with false; its release counts as handled.
    EXPECT_TRUE(f.control->PostKey(kF11, false));
    EXPECT_TRUE(f.control->PostKey(0xFF, true));
    EXPECT_TRUE(f.control->PostKey(-5, true));
    f.control->paused = true;
    EXPECT_TRUE(f.control->PostKey(kKeyA, true));
    f.control->paused = false;
    f.control->running = false;
    EXPECT_TRUE(f.control->PostKey(kKeyA, true));
    EXPECT_EQ(f.Fill().count, 0);

    // Shown, the console takes every key for itself.
    f.control->running = true;
    f.control->consoleMode = true;
    EXPECT_TRUE(f.control->PostKey(kKeyA, true));
    EXPECT_EQ(f.Fill().count, 0);
    EXPECT_EQ(f.control->console.keyDown[kKeyA], 1);
}

TEST(InputQueueTest, CtrlF12BreaksWithoutReachingTheGuestOrTheMainWindow) {
    InputFixture f;
    std::vector<std::string> sent;
    f.control->console.commandCallback = [](void* context, common::NarrowString* line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line->CStr());
    };
    f.control->console.commandContext = &sent;
    // Ctrl has to go down first, since it is what turns the following F12 into the BREAK command.
    EXPECT_TRUE(f.control->PostKey(common::KeyCodes::kLeftCtrl, true));
    // Not the console's key: the main window does not load a state on it either.
    EXPECT_TRUE(f.control->PostKey(kF12, true));
    EXPECT_EQ(sent, std::vector<std::string>{"BREAK"});
    // Only the Ctrl key itself was queued.
    EXPECT_EQ(f.Fill().count, 1);
    EXPECT_EQ(f.Fill().entries[0], (common::KeyCodes::kLeftCtrl << 8) | 3);
}

TEST(InputQueueTest, NothingIsQueuedWithoutALiveThread) {
    InputFixture f;
    f.control->threadLive = false;
    // Input that is dropped still reports true, so the caller does not treat it as its own.
    EXPECT_TRUE(f.control->PostKey(kKeyA, true));
    EXPECT_TRUE(f.control->PostMouseEvent(1, 2, 4));
    f.control->PostInputReset(true, true);
    EXPECT_EQ(f.Fill().count, 0);
    f.control->threadLive = true;
}

TEST(InputQueueTest, MouseEventsReplayIntoButtonsAndMovement) {
    InputFixture f;
    EXPECT_TRUE(f.control->PostMouseEvent(5, -3, 0));
    EXPECT_TRUE(f.control->PostMouseEvent(-1, 2, 2));
    EXPECT_TRUE(f.control->PostMouseEvent(0, 0, 1));
    EXPECT_TRUE(f.control->PostMouseEvent(7, 7, 9));
    // Four events of three words each: operation and kind, then x and y movement. Movement is
    // stored as 16-bit two's complement, so -3 becomes FFFDh.
    ASSERT_EQ(f.Fill().count, 12);
    EXPECT_EQ(f.Fill().entries[0], 0x0008);
    EXPECT_EQ(f.Fill().entries[2], 0xFFFD);
    // With mapping on, the test screen halves host movement: 5 and -3 arrive as 2.5 and -1.5,
    // while the host values are passed along unchanged.
    f.screen->maps = true;
    f.Replay();
    // The fourth event's operation is unknown: nothing is forwarded for it.
    ASSERT_EQ(f.mice.size(), 3u);
    EXPECT_EQ(f.mice[0].buttons, 1u);
    EXPECT_EQ(f.mice[0].hostDx, 5);
    EXPECT_EQ(f.mice[0].hostDy, -3);
    EXPECT_DOUBLE_EQ(f.mice[0].dx, 2.5);
    EXPECT_DOUBLE_EQ(f.mice[0].dy, -1.5);
    // Buttons accumulate as bits across events: operation 0 sets bit 0 (1), operation 2 adds bit 1
    // (3), and operation 1 clears bit 0 again (2).
    EXPECT_EQ(f.mice[1].buttons, 3u);
    EXPECT_EQ(f.mice[2].buttons, 2u);
    EXPECT_FALSE(f.keyReplayed);
}

TEST(InputQueueTest, MouseIsQueuedOnlyWithTheScreenShownAndNoSafePointPending) {
    InputFixture f;
    // Each condition is tried alone: the hold count goes back to 0 before the console is shown, so
    // either one must block the event by itself.
    f.control->holdCount = 1;
    f.control->PostMouseEvent(1, 1, 4);
    f.control->holdCount = 0;
    f.control->consoleMode = true;
    f.control->PostMouseEvent(1, 1, 4);
    EXPECT_EQ(f.Fill().count, 0);
}

TEST(InputQueueTest, MouseEventWithoutRoomBecomesAMouseReset) {
    InputFixture f;
    // Three more words would make 512 and take the slot reserved for overflow, so the event
    // shrinks to one mouse reset entry, giving 510. A partly written event is never left behind.
    for (int i = 0; i < 509; ++i) {
        f.control->AppendInput(0x0004);
    }
    f.control->PostMouseEvent(3, 3, 0);
    ASSERT_EQ(f.Fill().count, 510);
    EXPECT_EQ(f.Fill().entries[509], 0x0204);
}

TEST(InputQueueTest, MouseEntryWithoutItsDataWordsIsAButtonChangeAtRest) {
    InputFixture f;
    // Stale movement from an earlier event; it must be zeroed, not reported again with the button
    // change.
    f.control->mouseState.hostDx = 9;
    f.control->mouseState.dx = 9.0;
    InputBuffer buffer;
    buffer.entries[0] = 0x4102;  // A released: no change, the key was up
    buffer.entries[1] = 0x0208;  // right button pressed, data words missing
    buffer.count = 2;
    f.control->ReplayInput(&buffer, &f.keyReplayed);
    EXPECT_EQ(buffer.count, 0);
    EXPECT_TRUE(f.keyReplayed);
    ASSERT_EQ(f.mice.size(), 1u);
    EXPECT_EQ(f.mice[0].buttons, 2u);
    EXPECT_EQ(f.mice[0].hostDx, 0);
    EXPECT_DOUBLE_EQ(f.mice[0].dx, 0.0);
}

TEST(InputQueueTest, ControlEntriesReleaseKeysAndResetTheMouse) {
    InputFixture f;
    f.machine->keyState->SetKey(kKeyA, true);
    f.control->mouseState.buttons = 3;
    // Setting the key directly has already notified the listener, so that press is dropped to
    // leave only what the replay causes.
    f.keys.clear();
    f.control->PostInputReset(true, false);
    f.control->PostInputReset(false, true);
    // With neither flag set an entry is still queued, but its high byte is 0 and the replay does
    // nothing for it.
    f.control->PostInputReset(false, false);
    ASSERT_EQ(f.Fill().count, 3);
    EXPECT_EQ(f.Fill().entries[0], 0x0104);
    EXPECT_EQ(f.Fill().entries[1], 0x0204);
    EXPECT_EQ(f.Fill().entries[2], 0x0004);
    f.Replay();
    EXPECT_EQ(f.keys, (std::vector<std::pair<int, bool>>{{kKeyA, false}}));
    ASSERT_EQ(f.mice.size(), 1u);
    EXPECT_EQ(f.mice[0].buttons, 0u);
    EXPECT_EQ(f.control->mouseState.buttons, 0u);
}

TEST(InputQueueTest, InputResetAlsoClearsTheConsoleKeyTable) {
    InputFixture f;
    f.control->console.keyDown[common::KeyCodes::kLeftCtrl] = 1;
    f.control->PostInputReset(false, true);
    // The console's table is cleared at the moment of posting, without a replay, and only when the
    // key flag is given; a mouse reset leaves it alone.
    EXPECT_EQ(f.control->console.keyDown[common::KeyCodes::kLeftCtrl], 1);
    f.control->PostInputReset(true, false);
    EXPECT_EQ(f.control->console.keyDown[common::KeyCodes::kLeftCtrl], 0);
}

TEST(InputQueueTest, ResetQueuesLeavesTheOverflowEntryFirstInBoth) {
    InputFixture f;
    f.control->PostKey(kKeyA, true);
    f.control->ResetInputQueues();
    // The key press queued before the reset is discarded. Both buffers start with the full reset,
    // so whichever is replayed next first releases keys and resets the mouse; later input is
    // appended behind it.
    for (const InputBuffer& buffer : f.control->inputBuffer) {
        EXPECT_EQ(buffer.count, 1);
        EXPECT_EQ(buffer.entries[0], 0xFF04);
    }
    f.control->PostKey(kKeyA, false);
    EXPECT_EQ(f.Fill().count, 2);
    EXPECT_EQ(f.Fill().entries[1], 0x4102);
}

}  // namespace
}  // namespace emu
