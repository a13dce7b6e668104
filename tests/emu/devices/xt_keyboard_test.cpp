// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/xt_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/key_state.h"
#include "emu/devices/device_test_support.h"

namespace emu {
namespace {

using Codes = std::vector<uint32_t>;
using Lines = std::vector<std::string>;

constexpr uint8_t kKeyA = 0x41;
constexpr uint8_t kKeyB = 0x42;
constexpr uint8_t kLeftShift = 0xE0;

class XtKeyboardTest : public ::testing::Test {
protected:
    XtKeyboardTest() {
        keyboard = new XtKeyboard;
        board.AddDevice(keyboard, nullptr, nullptr);
        EXPECT_TRUE(keyboard->ConnectIrq(1, true, true));
        EXPECT_TRUE(keyboard->EnableNumpadMouse(true));
    }
    void Start() {
        ASSERT_TRUE(board.StartAt());
        ASSERT_TRUE(keyboard->irqConnected);
        ASSERT_EQ(keyboard->irqLine, 1);
    }
    // Everything queued, oldest first, removed as the BIOS's handler would.
    Codes Drain() {
        Codes out;
        while (keyboard->QueuedCount() > 0) {
            out.push_back(keyboard->ReadKey(false));
            keyboard->ProcessKey();
        }
        return out;
    }
    // Runs the bus for the given time; after every tick a prompt guest takes the interrupt
    // and every queued code.
    Codes RunPrompt(double seconds) {
        Codes out;
        for (int64_t i = board.Ticks(seconds); i > 0; --i) {
            board.TickEventBus();
            board.pic->AcknowledgeLine(1);
            for (uint32_t code : Drain()) {
                out.push_back(code);
            }
        }
        return out;
    }

    test::BoardMachine board;
    XtKeyboard* keyboard = nullptr;
};

TEST_F(XtKeyboardTest, PressAndReleaseQueueMakeAndBreakCodes) {
    Start();
    EXPECT_STREQ(keyboard->GetName(), "KBC i8048");
    keyboard->TraceAddKey = keyboard->TraceRaiseIRQ = true;
    keyboard->TraceReadKey = keyboard->TraceProcessKey = true;
    // Nothing was ever shifted in.
    EXPECT_EQ(keyboard->ReadKey(true), 0xFFu);
    board.ForwardKey(kKeyA, true);
    EXPECT_TRUE(board.pic->IsPending(1));
    board.ForwardKey(kKeyA, false);
    EXPECT_EQ(keyboard->ReadKey(false), 0x1Eu);
    EXPECT_EQ(keyboard->ReadKey(true), 0x1Eu);  // quiet: no line
    EXPECT_TRUE(keyboard->ProcessKey());
    EXPECT_EQ(keyboard->ReadKey(false), 0x9Eu);
    EXPECT_TRUE(keyboard->ProcessKey());
    // The clear emptied the register: 00h until the next code.
    EXPECT_EQ(keyboard->ReadKey(false), 0x00u);
    EXPECT_TRUE(keyboard->ProcessKey());  // empty: nothing to remove
    EXPECT_EQ(board.TakeLines(), (Lines{"[KBC] Add pressed key 1Eh to buffer (size 1/16)",
                                        "[KBC] Raised IRQ1 (new key in buffer)",
                                        "[KBC] Add released key 9Eh to buffer (size 2/16)",
                                        "[KBC] Read key 1Eh from buffer (size 2/16)",
                                        "[KBC] Process key 1Eh from buffer (size 1/16)",
                                        "[KBC] Read key 9Eh from buffer (size 1/16)",
                                        "[KBC] Process key 9Eh from buffer (size 0/16)",
                                        "[KBC] Read no-key 00h from buffer (size 0/16)"}));
}

TEST_F(XtKeyboardTest, ScanCodeTable) {
    Start();
    struct Case {
        uint8_t key;
        uint32_t make;
    };
    // A sample of each group of the table, with the keys that share a code.
    const Case cases[] = {
        {0x08, 0x0E}, {0x1B, 0x01}, {0x30, 0x0B}, {0x39, 0x0A}, {0x5A, 0x2C}, {0x21, 0x49},
        {0x2C, 0x37}, {0x6A, 0x37}, {0x6F, 0x35}, {0xEF, 0x35}, {0x0D, 0x1C}, {0x6C, 0x1C},
        {0x70, 0x3B}, {0x79, 0x44}, {0x7A, 0x5B}, {0x7B, 0x57}, {0xE3, 0x1D}, {0xE5, 0x38},
        {0xE1, 0x36}, {0xF1, 0x29}, {0x90, 0x45}, {0x91, 0x46}, {0x6E, 0x53},
    };
    for (const Case& c : cases) {
        keyboard->KeyEvent(c.key, true);
        keyboard->KeyEvent(c.key, false);
        EXPECT_EQ(Drain(), (Codes{c.make, c.make | 0x80})) << std::hex << int{c.key};
    }
    // Keys without a code queue nothing and print nothing.
    keyboard->TraceAddKey = true;
    for (uint8_t key : {0x5B, 0x00, 0x0A, 0x12, 0x40, 0x7C, 0xDF, 0xED, 0xF2, 0xFF}) {
        keyboard->KeyEvent(key, true);
    }
    EXPECT_EQ(keyboard->QueuedCount(), 0);
    EXPECT_TRUE(board.TakeLines().empty());
}

// The host's Pause key has no key of its own here: it sends the XT's pause, Ctrl with Num Lock,
// and with Ctrl held Break, Ctrl with Scroll Lock behind E0h prefixes, as an enhanced keyboard
// does in XT mode; its release sends nothing and it does not repeat. It once sent 54h, the AT's
// SysReq, which no XT BIOS takes for Pause, so that the host's Pause and Break keys never paused
// or broke a program.
TEST_F(XtKeyboardTest, PauseKeySendsThePauseOrTheBreakKeys) {
    Start();
    constexpr uint8_t kPause = 0x13;
    board.ForwardKey(kPause, true);
    EXPECT_EQ(Drain(), (Codes{0x1D, 0x45, 0x9D, 0xC5}));
    board.ForwardKey(kPause, false);
    EXPECT_EQ(Drain(), Codes{});
    for (const uint8_t ctrl : {0xE2, 0xE3}) {
        board.ForwardKey(ctrl, true);
        board.ForwardKey(kPause, true);
        board.ForwardKey(kPause, false);
        board.ForwardKey(ctrl, false);
        EXPECT_EQ(Drain(), (Codes{0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D})) << std::hex << int{ctrl};
    }
    board.ForwardKey(kPause, true);
    EXPECT_EQ(RunPrompt(1.5), (Codes{0x1D, 0x45, 0x9D, 0xC5}));
    board.ForwardKey(kPause, false);
    EXPECT_EQ(RunPrompt(0.1), Codes{});
}

TEST_F(XtKeyboardTest, AKeySharedByTwoHostKeysStaysDownUntilBothAreUp) {
    Start();
    struct Case {
        uint8_t first;
        uint8_t second;
        uint32_t make;
    };
    // Both Ctrl keys, both Alt keys, the two Enter keys, a cursor key and its keypad key,
    // Print Screen and keypad *.
    const Case cases[] = {
        {0xE2, 0xE3, 0x1D}, {0xE5, 0xE4, 0x38}, {0x0D, 0x6C, 0x1C},
        {0x25, 0x64, 0x4B}, {0x6A, 0x2C, 0x37},
    };
    for (const Case& c : cases) {
        board.ForwardKey(c.first, true);
        board.ForwardKey(c.second, true);
        // The guest's key is still held by the other host key.
        board.ForwardKey(c.first, false);
        EXPECT_EQ(Drain(), (Codes{c.make, c.make})) << std::hex << int{c.first};
        board.ForwardKey(c.second, false);
        EXPECT_EQ(Drain(), (Codes{c.make | 0x80})) << std::hex << int{c.first};
    }
    // Releasing everything at once (focus lost) gives one break.
    board.ForwardKey(0xE2, true);
    board.ForwardKey(0xE3, true);
    board.ForwardKey(-1, false);
    EXPECT_EQ(Drain(), (Codes{0x1D, 0x1D, 0x9D}));
}

// The host key pressed last, the one that repeats, goes up first while the other host key of
// the same guest key is still held: the guest key goes on repeating, and once the other host key
// goes up too the guest sees its break and no more makes.
TEST_F(XtKeyboardTest, TheRepeatOfASharedKeyEndsWithItsBreak) {
    Start();
    struct Case {
        uint8_t first;
        uint8_t second;
        uint32_t make;
    };
    const Case cases[] = {{0x0D, 0x6C, 0x1C}, {0x25, 0x64, 0x4B}, {0x2C, 0x6A, 0x37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int{c.first});
        board.ForwardKey(c.first, true);
        board.ForwardKey(c.second, true);
        Codes codes = RunPrompt(0.6);
        board.ForwardKey(c.second, false);
        for (uint32_t code : RunPrompt(0.1)) {
            codes.push_back(code);
        }
        ASSERT_GE(codes.size(), 3u);
        EXPECT_TRUE(
            std::all_of(codes.begin(), codes.end(), [&](uint32_t code) { return code == c.make; }));
        board.ForwardKey(c.first, false);
        EXPECT_EQ(RunPrompt(1.0), (Codes{c.make | 0x80}));
    }
    // Keypad Enter, then Enter, held when the focus goes: every key is let go in the order of
    // the codes, Enter first (held back by keypad Enter) and then keypad Enter, whose break must
    // end Enter's repeat.
    board.ForwardKey(0x6C, true);
    board.ForwardKey(0x0D, true);
    RunPrompt(0.6);
    board.ForwardKey(-1, false);
    EXPECT_EQ(RunPrompt(1.0), (Codes{0x9C}));
}

// Random presses and releases of host keys, some pairs of them sharing a guest key, with bus time
// between them that lets held keys repeat: the guest sees a make only while a host key with its
// code is held, a break only when the last of them goes up, and nothing once all are up.
TEST_F(XtKeyboardTest, RandomHostKeysKeepTheGuestsMakesAndBreaksPaired) {
    Start();
    struct HostKey {
        uint8_t key;
        uint32_t make;
    };
    const HostKey keys[] = {
        {kKeyA, 0x1E}, {kKeyB, 0x30}, {kLeftShift, 0x2A}, {0x0D, 0x1C}, {0x6C, 0x1C}, {0x25, 0x4B},
        {0x64, 0x4B},  {0xE2, 0x1D},  {0xE3, 0x1D},       {0x2C, 0x37}, {0x6A, 0x37},
    };
    for (uint32_t seed = 0; seed < 20; ++seed) {
        std::mt19937 rng(seed);
        bool held[256] = {};
        bool down[128] = {};
        // The host keys and guest codes so far, for a failure's message.
        std::ostringstream trail;
        trail << std::hex;
        // Checks the codes the guest took against the host keys held now.
        const auto take = [&](const Codes& codes) {
            for (uint32_t code : codes) {
                trail << " <" << code;
                const uint32_t make = code & 0x7F;
                const bool hostHeld =
                    std::any_of(std::begin(keys), std::end(keys),
                                [&](const HostKey& k) { return k.make == make && held[k.key]; });
                const bool release = (code & 0x80) != 0;
                if (release ? !down[make] || hostHeld : !hostHeld) {
                    ADD_FAILURE() << "seed " << seed << ":" << trail.str();
                    return false;
                }
                down[make] = !release;
            }
            return true;
        };
        const auto run = [&](double seconds) {
            Codes codes = Drain();
            board.pic->AcknowledgeLine(1);
            for (uint32_t code : RunPrompt(seconds)) {
                codes.push_back(code);
            }
            return take(codes);
        };
        bool ok = true;
        for (int step = 0; step < 40 && ok; ++step) {
            const HostKey& k = keys[rng() % std::size(keys)];
            held[k.key] = !held[k.key];
            trail << (held[k.key] ? " +" : " -") << int{k.key};
            board.ForwardKey(k.key, held[k.key]);
            ok = run(rng() % 3 == 0 ? 0.6 : 0.02 * static_cast<double>(rng() % 5));
        }
        for (const HostKey& k : keys) {
            if (held[k.key]) {
                held[k.key] = false;
                board.ForwardKey(k.key, false);
            }
        }
        ok = ok && run(1.5);
        for (uint32_t make = 0; make < std::size(down) && ok; ++make) {
            ok = !down[make];
            EXPECT_TRUE(ok) << "seed " << seed << ": " << make << " left down:" << trail.str();
        }
        if (!ok) {
            break;
        }
    }
}

// With the keypad as a mouse, its direction keys and keypad Enter move the mouse or press its
// button and never hold a key of the guest: the main key that shares their code goes up as soon
// as it is released (keypad Enter would otherwise have left Enter down for good, repeating).
TEST_F(XtKeyboardTest, AKeypadKeyThatDrivesTheMouseHoldsNoGuestKeyDown) {
    keyboard->NumpadMode = 1;
    Start();
    struct Case {
        uint8_t main;
        uint8_t keypad;
        uint32_t make;
    };
    const Case cases[] = {{0x0D, 0x6C, 0x1C}, {0x26, 0x68, 0x48}};
    for (const Case& c : cases) {
        board.ForwardKey(c.main, true);
        board.ForwardKey(c.keypad, true);
        board.ForwardKey(c.main, false);
        EXPECT_EQ(Drain(), (Codes{c.make, c.make | 0x80})) << std::hex << int{c.main};
        board.ForwardKey(c.keypad, false);
        Drain();
    }
}

TEST_F(XtKeyboardTest, TheRingTakesFourCodesAndFurtherHostKeysWaitInOrder) {
    Start();
    keyboard->TraceAddKey = true;
    for (uint8_t key : {0x31, 0x32, 0x33, 0x34, 0x35}) {
        keyboard->KeyEvent(key, true);
    }
    Lines lines = board.TakeLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "[KBC] Add pressed key 05h to buffer (size 4/16)");
    EXPECT_EQ(keyboard->QueuedCount(), 4);
    EXPECT_EQ(keyboard->WaitingCount(), 1);
    // Each clear makes room for the next waiting key.
    EXPECT_EQ(Drain(), (Codes{0x02, 0x03, 0x04, 0x05, 0x06}));
    EXPECT_EQ(keyboard->WaitingCount(), 0);
    board.TakeLines();

    // Only so many host keys wait; one more is lost, with the ignore trace.
    for (size_t i = 0; i < 4 + XtKeyboard::kWaitingLimit; ++i) {
        keyboard->KeyEvent(kKeyA, i % 2 == 0);
    }
    EXPECT_EQ(board.TakeLines().size(), 4u);
    keyboard->KeyEvent(kKeyB, true);
    EXPECT_EQ(board.TakeLines(), (Lines{"[KBC] Ignored pressed key 30h (buffer size 4/16)"}));
    const Codes codes = Drain();
    ASSERT_EQ(codes.size(), 4 + XtKeyboard::kWaitingLimit);
    EXPECT_EQ(codes.back(), 0x9Eu);
}

// A key pressed into the last place of the waiting queue is released too: the release waits
// beyond the limit, so that the guest does not see the key held for good.
TEST_F(XtKeyboardTest, TheReleaseOfAKeyThatTookTheLastPlaceIsNotLost) {
    Start();
    for (size_t i = 0; i < 4 + XtKeyboard::kWaitingLimit - 1; ++i) {
        keyboard->KeyEvent(0x31, i % 2 == 0);
    }
    keyboard->KeyEvent(kKeyA, true);
    keyboard->KeyEvent(kKeyA, false);
    keyboard->KeyEvent(kKeyB, true);  // the queue is full: lost
    const Codes codes = Drain();
    ASSERT_EQ(codes.size(), 4 + XtKeyboard::kWaitingLimit + 1);
    EXPECT_EQ(codes[codes.size() - 2], 0x1Eu);
    EXPECT_EQ(codes.back(), 0x9Eu);
}

// A full ring refuses only a repeat of a held key: that repeat is lost, but the key, still
// held, goes on repeating once the guest has made room, as a keyboard's typematic does.
TEST_F(XtKeyboardTest, AFullRingDropsARepeatButTheHeldKeyGoesOnRepeating) {
    Start();
    for (uint8_t key : {uint8_t{0x31}, uint8_t{0x32}, uint8_t{0x33}, kKeyA}) {
        keyboard->KeyEvent(key, true);
    }
    keyboard->TraceAddKey = true;
    board.RunTicks(board.Ticks(0.58));
    EXPECT_EQ(board.TakeLines(), (Lines{"[KBC] Ignored pressed key 1Eh (buffer size 4/16)"}));
    EXPECT_EQ(keyboard->typematicKey, kKeyA);
    EXPECT_EQ(Drain(), (Codes{0x02, 0x03, 0x04, 0x1E}));
    EXPECT_EQ(RunPrompt(0.1), (Codes{0x1E, 0x1E}));
    keyboard->KeyEvent(kKeyA, false);
    EXPECT_EQ(RunPrompt(1.0), (Codes{0x9E}));
}

// Keys replayed together at a frame end (a paste tool types a capital and the next letter
// within one frame) reach a guest that takes one code per interrupt, all of them, in order, and
// without waiting for the keyboard's tick: each clear sends the next code with its interrupt.
TEST_F(XtKeyboardTest, AGuestTakingACodePerInterruptGetsAFramesKeysAtOnce) {
    Start();
    const struct {
        uint8_t key;
        bool pressed;
    } burst[] = {{kLeftShift, true}, {0x54, true},  {0x54, false}, {kLeftShift, false},
                 {0x48, true},       {0x48, false}, {0x45, true},  {0x45, false}};
    for (const auto& change : burst) {
        board.ForwardKey(change.key, change.pressed);
    }
    // The guest's keyboard interrupt, as often as the line asks for it, and no bus tick.
    Codes codes;
    while (board.pic->IsPending(1) && codes.size() < 20) {
        board.pic->AcknowledgeLine(1);
        codes.push_back(keyboard->ReadKey(false));
        keyboard->ProcessKey();
    }
    EXPECT_EQ(codes, (Codes{0x2A, 0x14, 0x94, 0xAA, 0x23, 0xA3, 0x12, 0x92}));
    EXPECT_EQ(keyboard->QueuedCount(), 0);
    EXPECT_EQ(keyboard->pendingIrqs, 0);
}

TEST_F(XtKeyboardTest, HeldKeyRepeatsAfterHalfASecondTwentyTimesASecond) {
    Start();
    board.ForwardKey(kKeyA, true);
    Codes codes = RunPrompt(1.0);  // the first drain takes the press
    board.ForwardKey(kKeyA, false);
    for (uint32_t code : RunPrompt(0.01)) {
        codes.push_back(code);
    }
    // At the press, then at 0.55 s, 0.60 s ... 1.00 s, then the release.
    Codes expected(11, 0x1E);
    expected.push_back(0x9E);
    EXPECT_EQ(codes, expected);
    // No repeat after the release.
    EXPECT_TRUE(RunPrompt(1.0).empty());
}

// Unpaced, the machine runs faster than the host: the repeat counts host time, so that a key
// repeats only while the host still holds it. Paced, guest time counts (the host's stamps are
// not looked at).
TEST_F(XtKeyboardTest, UnpacedTheRepeatCountsHostTime) {
    Start();
    const struct Case {
        bool unpaced;
        // Seconds the host holds A; the guest runs ten times as fast.
        double held;
        size_t makes;
    } cases[] = {
        {true, 0.101, 1},    // about 1 s of guest time, a tenth of one of the host's
        {true, 1.01, 11},    // at 0.55 s, 0.60 s ... 1.00 s of host time
        {false, 0.101, 11},  // the guest's own second
    };
    constexpr int64_t kGuestPerHost = 10;
    const int64_t rate = board.bus->GetRate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        int64_t tick = 0;
        const auto stamp = [&] {
            board.keyState->SetHostTime(c.unpaced, tick * 1000 / (rate * kGuestPerHost));
        };
        stamp();
        board.ForwardKey(kKeyA, true);
        Codes codes;
        for (const int64_t end = board.Ticks(c.held * kGuestPerHost); tick < end; ++tick) {
            stamp();
            board.TickEventBus();
            board.pic->AcknowledgeLine(1);
            for (uint32_t code : Drain()) {
                codes.push_back(code);
            }
        }
        board.ForwardKey(kKeyA, false);
        for (uint32_t code : Drain()) {
            codes.push_back(code);
        }
        Codes expected(c.makes, 0x1E);
        expected.push_back(0x9E);
        EXPECT_EQ(codes, expected);
        board.pic->AcknowledgeLine(1);
    }
}

TEST_F(XtKeyboardTest, RepeatFollowsTheNewestKey) {
    Start();
    // Shift pressed while A repeats: the repeat goes on with Shift's code.
    board.ForwardKey(kKeyA, true);
    Codes codes = RunPrompt(0.6);
    EXPECT_EQ(codes, (Codes{0x1E, 0x1E, 0x1E}));
    board.ForwardKey(kLeftShift, true);
    codes = RunPrompt(0.1);
    EXPECT_EQ(codes, (Codes{0x2A, 0x2A, 0x2A}));
    board.ForwardKey(kLeftShift, false);
    board.ForwardKey(kKeyA, false);
    Drain();

    // B pressed while A is held: A stops, B repeats after its own half second. B is the last
    // key pressed: the release of A leaves it repeating, its own release ends the repeat.
    board.ForwardKey(kKeyA, true);
    RunPrompt(0.3);
    board.ForwardKey(kKeyB, true);
    codes = RunPrompt(0.45);
    EXPECT_EQ(codes, (Codes{0x30}));
    codes = RunPrompt(0.16);
    EXPECT_EQ(codes, (Codes{0x30, 0x30}));
    board.ForwardKey(kKeyA, false);
    EXPECT_EQ(RunPrompt(0.1), (Codes{0x9E, 0x30, 0x30}));
    board.ForwardKey(kKeyB, false);
    EXPECT_EQ(RunPrompt(0.5), (Codes{0xB0}));

    // Shift let go while a capital letter repeats: the letter goes on repeating.
    board.ForwardKey(kLeftShift, true);
    board.ForwardKey(kKeyA, true);
    EXPECT_EQ(RunPrompt(0.6), (Codes{0x2A, 0x1E, 0x1E, 0x1E}));
    board.ForwardKey(kLeftShift, false);
    EXPECT_EQ(RunPrompt(0.1), (Codes{0xAA, 0x1E, 0x1E}));
    board.ForwardKey(kKeyA, false);
    EXPECT_EQ(RunPrompt(0.5), (Codes{0x9E}));
}

TEST_F(XtKeyboardTest, RefusedRaisesAreRetriedOnTheFiftyHertzTick) {
    Start();
    keyboard->KeyEvent(kKeyA, true);
    keyboard->KeyEvent(kKeyA, false);
    EXPECT_EQ(board.pic->accepted, 1);
    EXPECT_EQ(board.pic->refused, 1);
    EXPECT_EQ(keyboard->pendingIrqs, 1);
    const int64_t tick = board.bus->GetRate() / 50;
    board.RunTicks(tick);  // still latched: refused again
    EXPECT_EQ(board.pic->refused, 2);
    // The guest takes the first code and the interrupt.
    keyboard->ProcessKey();
    board.pic->AcknowledgeLine(1);
    board.RunTicks(tick);
    EXPECT_EQ(board.pic->accepted, 2);
    EXPECT_EQ(keyboard->pendingIrqs, 0);
    // Owed raises die with an empty ring.
    board.pic->AcknowledgeLine(1);
    keyboard->KeyEvent(kKeyB, true);
    keyboard->KeyEvent(kKeyB, false);
    EXPECT_EQ(keyboard->pendingIrqs, 1);
    Drain();
    board.pic->AcknowledgeLine(1);
    board.RunTicks(tick * 3);
    EXPECT_EQ(keyboard->pendingIrqs, 0);
    EXPECT_EQ(board.pic->accepted, 3);
}

TEST_F(XtKeyboardTest, WithoutItsLineTheKeyboardOnlyQueues) {
    ASSERT_TRUE(keyboard->ConnectIrq(-1, true, true));
    EXPECT_EQ(keyboard->params->Lookup("IRQ"), nullptr);
    ASSERT_TRUE(board.StartAt());
    keyboard->KeyEvent(kKeyA, true);
    board.RunTicks(board.Ticks(0.1));
    EXPECT_EQ(board.pic->requests, 0u);
    EXPECT_EQ(Drain(), (Codes{0x1E}));
}

TEST_F(XtKeyboardTest, ABreakOnProcessKeepsThePortWriteWhole) {
    Start();
    keyboard->KeyEvent(kKeyA, true);
    keyboard->KeyEvent(kKeyA, false);
    keyboard->BreakProcessKey = true;
    board.BreakAlways();
    // The break pauses emulation after the instruction: the write goes on, and exactly one
    // code is gone.
    EXPECT_TRUE(keyboard->ProcessKey());
    EXPECT_EQ(keyboard->QueuedCount(), 1);
    EXPECT_EQ(keyboard->ReadKey(false), 0x9Eu);
    EXPECT_EQ(board.TakeLines(), (Lines{"[KBC BREAK] Process key 1Eh from buffer (size 1/16)"}));
}

TEST_F(XtKeyboardTest, ClockLineArmsAndReleasesTheResetAnswer) {
    Start();
    keyboard->TraceClockLine = true;
    EXPECT_TRUE(keyboard->SetClockLine(true, true, true));  // unchanged, nothing armed
    EXPECT_TRUE(keyboard->SetClockLine(false, false, true));
    keyboard->KeyEvent(kKeyA, true);  // the low line refuses keys
    EXPECT_EQ(keyboard->QueuedCount(), 0);
    EXPECT_TRUE(keyboard->SetClockLine(true, true, true));
    EXPECT_EQ(keyboard->pendingIrqs, 1);
    EXPECT_EQ(board.pic->requests, 0u);
    EXPECT_EQ(Drain(), (Codes{0xAA}));

    EXPECT_TRUE(keyboard->SetClockLine(false, false, true));
    EXPECT_TRUE(keyboard->SetClockLine(true, false, true));  // arms only
    EXPECT_TRUE(keyboard->resetPending);
    EXPECT_EQ(keyboard->QueuedCount(), 0);
    EXPECT_TRUE(keyboard->SetClockLine(true, true, true));
    EXPECT_FALSE(keyboard->resetPending);
    EXPECT_EQ(Drain(), (Codes{0xAA}));
    EXPECT_EQ(board.TakeLines(),
              (Lines{"[KBC] Clock line set Low", "[KBC] Clock line set High",
                     "[KBC] Clock line set Low", "[KBC] Clock line set High",
                     "[KBC] Clock line set High (return 0xAA as reset answer)"}));

    // A break that abandons the write changes nothing.
    keyboard->BreakClockLine = true;
    board.BreakAlways();
    EXPECT_FALSE(keyboard->SetClockLine(false, false, true));
    EXPECT_TRUE(keyboard->clockLine);
}

TEST_F(XtKeyboardTest, StateRoundTripRestoresTheQueueButNoRepeat) {
    Start();
    board.ForwardKey(kKeyA, true);
    keyboard->KeyEvent(kKeyB, false);
    board.pic->AcknowledgeLine(1);
    keyboard->KeyEvent(0x43, true);
    ASSERT_EQ(keyboard->QueuedCount(), 3);
    keyboard->SetClockLine(true, false, false);
    const std::vector<uint8_t> bytes = test::SaveStateBytes(*keyboard);
    EXPECT_GT(test::FindField(bytes, "BUFD"), test::FindField(bytes, "BUFS"));

    // Loaded into a second running machine.
    test::BoardMachine other;
    auto* copy = new XtKeyboard;
    other.AddDevice(copy, nullptr, nullptr);
    ASSERT_TRUE(other.StartAt());
    ASSERT_TRUE(test::LoadStateBytes(*copy, bytes));
    EXPECT_EQ(copy->typematicKey, XtKeyboard::kNoKey);
    EXPECT_EQ(copy->delayGeneration, keyboard->delayGeneration);
    EXPECT_EQ(copy->pendingIrqs, keyboard->pendingIrqs);
    EXPECT_EQ(test::SaveStateBytes(*copy), bytes);
    Codes codes;
    while (copy->QueuedCount() > 0) {
        codes.push_back(copy->ReadKey(false));
        copy->ProcessKey();
    }
    EXPECT_EQ(codes, (Codes{0x1E, 0xB0, 0x2E}));
}

// A state written before the clear state and the clock line's time existed (version 0) loads
// with nothing cleared.
TEST_F(XtKeyboardTest, VersionZeroStateLoadsWithoutTheClearState) {
    Start();
    keyboard->KeyEvent(kKeyA, true);
    keyboard->ProcessKey();
    keyboard->KeyEvent(kKeyB, true);
    std::vector<uint8_t> bytes = test::SaveStateBytes(*keyboard);
    const long cleared = test::FindField(bytes, "CLRD");
    ASSERT_GT(cleared, 0);
    bytes.resize(static_cast<size_t>(cleared));
    bytes[static_cast<size_t>(test::FindField(bytes, "CLKL") - 1)] = 0;
    keyboard->ProcessKey();
    ASSERT_TRUE(keyboard->cleared);
    ASSERT_TRUE(test::LoadStateBytes(*keyboard, bytes));
    EXPECT_FALSE(keyboard->cleared);
    EXPECT_EQ(Drain(), (Codes{0x30}));
}

TEST_F(XtKeyboardTest, BadStatesAreRefused) {
    Start();
    keyboard->KeyEvent(kKeyA, true);
    const std::vector<uint8_t> bytes = test::SaveStateBytes(*keyboard);
    auto refused = [&](const std::vector<uint8_t>& damaged) {
        return !test::LoadStateBytes(*keyboard, damaged);
    };
    const long irqc = test::FieldValue(bytes, "IRQC");
    const long bufs = test::FieldValue(bytes, "BUFS");
    ASSERT_GT(irqc, 0);
    ASSERT_GT(bufs, 0);
    std::vector<uint8_t> damaged = bytes;
    damaged[static_cast<size_t>(irqc) + 3] = 0x80;
    EXPECT_TRUE(refused(damaged)) << "negative IRQC";
    damaged = bytes;
    damaged[static_cast<size_t>(bufs) + 3] = 0x80;
    EXPECT_TRUE(refused(damaged)) << "negative BUFS";
    damaged = bytes;
    damaged[static_cast<size_t>(bufs) + 3] = 0x7F;  // far more than the state holds
    EXPECT_TRUE(refused(damaged)) << "huge BUFS";
    damaged = bytes;
    damaged[static_cast<size_t>(bufs)] = 8;  // another length than the blob's
    EXPECT_TRUE(refused(damaged)) << "BUFS differs from BUFD";
    EXPECT_TRUE(refused(std::vector<uint8_t>(bytes.begin(), bytes.end() - 2))) << "short blob";
    const long version = test::FindField(bytes, "CLKL") - 1;
    damaged = bytes;
    damaged[static_cast<size_t>(version)] = 2;
    EXPECT_TRUE(refused(damaged)) << "version 2";
    // The queue survived every refusal... or was refilled by none of them.
    EXPECT_TRUE(refused(std::vector<uint8_t>()));
    EXPECT_TRUE(test::LoadStateBytes(*keyboard, bytes));
    EXPECT_EQ(Drain(), (Codes{0x1E}));
}

TEST_F(XtKeyboardTest, SettingsAndMenus) {
    common::SettingsNode node;
    EXPECT_TRUE(keyboard->BindSettings(&node, false));
    for (const char* key :
         {"TraceAddKey", "TraceReadKey", "BreakReadKey", "TraceProcessKey", "BreakProcessKey",
          "TraceRaiseIRQ", "BreakRaiseIRQ", "TraceClockLine", "BreakClockLine", "NumpadMode"}) {
        EXPECT_EQ(node.Values().count(common::NarrowString(key)), 1u) << key;
    }
    EXPECT_EQ(node.Values().size(), 10u);

    EmuObjectNode debug;
    keyboard->BuildMenu(&debug, kMenuDebug);
    ASSERT_EQ(debug.ChildCount(), 15);
    debug.Child(5)->Activate();  // Trace All
    EXPECT_TRUE(keyboard->TraceAddKey && keyboard->TraceClockLine && keyboard->TraceReadKey);
    EXPECT_FALSE(keyboard->BreakReadKey);
    debug.Child(11)->Activate();  // Break On All
    EXPECT_TRUE(keyboard->BreakReadKey && keyboard->BreakClockLine);
    debug.Child(14)->Activate();  // Clear All
    EXPECT_FALSE(keyboard->TraceAddKey || keyboard->BreakClockLine || keyboard->TraceRaiseIRQ);

    // The layout items of the ES-184x models click F11 and F12.
    keyboard->rusLatItems = 1;
    EmuObjectNode input;
    keyboard->BuildMenu(&input, KeyboardDevice::kMenuInput);
    ASSERT_EQ(input.ChildCount(), 4);  // Numpad Usage, separator, RUS, LAT
    EXPECT_EQ(input.Child(2)->TextId(), 104);
    EXPECT_EQ(input.Child(3)->TextId(), 105);
    Start();
    input.Child(2)->Activate();
    input.Child(3)->Activate();
    EXPECT_EQ(Drain(), (Codes{0x5B, 0xDB, 0x57, 0xD7}));
}

// The PC/XT's keyboard logic as the guest sees it: the keyboard sends its next code once the
// planar's shift register is free; the code sets the register and gives IRQ 1 an edge, which the
// interrupt controller latches once; the clear (port 61h bit 7) empties the register, which then
// reads 00h.
struct ReferenceKeyboard {
    std::deque<uint32_t> waiting;
    uint32_t shiftRegister = 0xFF;
    bool full = false;
    bool request = false;

    void Send() {
        if (!full && !waiting.empty()) {
            shiftRegister = waiting.front();
            waiting.pop_front();
            full = true;
            request = true;
        }
    }
    void Clear() {
        shiftRegister = 0;
        full = false;
        Send();
    }
};

// Random host keys (both Ctrl keys share 1Dh), reads and clears of the guest, bus time and
// state round trips, with an IBM-style handler taking each interrupt whole: every code the
// handler reads and every port 60h read must be the reference's.
TEST(XtKeyboardReferenceTest, RandomKeysAndHandlersMatchTheBoardsKeyboardLogic) {
    struct HostKey {
        uint32_t key;
        uint32_t make;
    };
    const HostKey keys[] = {
        {kKeyA, 0x1E}, {kKeyB, 0x30}, {kLeftShift, 0x2A}, {0xE2, 0x1D}, {0xE3, 0x1D}};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        std::vector<std::unique_ptr<test::BoardMachine>> boards;
        XtKeyboard* keyboard = nullptr;
        const auto startBoard = [&] {
            boards.push_back(std::make_unique<test::BoardMachine>());
            keyboard = new XtKeyboard;
            boards.back()->AddDevice(keyboard, nullptr, nullptr);
            ASSERT_TRUE(keyboard->ConnectIrq(1, true, true));
            ASSERT_TRUE(boards.back()->StartAt());
        };
        startBoard();
        ReferenceKeyboard ref;
        bool down[std::size(keys)] = {};
        Codes seen;
        Codes refSeen;
        std::string trail;
        const auto handler = [&] {
            test::BoardMachine& board = *boards.back();
            if (board.pic->IsPending(1)) {
                board.pic->AcknowledgeLine(1);
                seen.push_back(keyboard->ReadKey(false));
                keyboard->ProcessKey();
            }
            if (ref.request) {
                ref.request = false;
                refSeen.push_back(ref.shiftRegister);
                ref.Clear();
            }
        };
        const auto hostKey = [&](size_t k, bool pressed) {
            down[k] = pressed;
            boards.back()->ForwardKey(static_cast<int>(keys[k].key), pressed);
            bool held = false;
            for (size_t other = 0; other < std::size(keys); ++other) {
                held = held || (down[other] && keys[other].make == keys[k].make);
            }
            if (pressed || !held) {
                ref.waiting.push_back(pressed ? keys[k].make : keys[k].make | 0x80);
            }
            ref.Send();
        };
        int64_t ticks = 0;
        for (int step = 0; step < 40; ++step) {
            const uint32_t r = rng() % 100;
            if (r < 30) {
                const size_t k = rng() % std::size(keys);
                hostKey(k, !down[k]);
                trail += "K";
            } else if (r < 55) {
                handler();
                trail += "I";
            } else if (r < 70) {
                keyboard->ProcessKey();
                ref.Clear();
                trail += "C";
            } else if (r < 90) {
                // Stays below the repeat's delay over the whole run.
                const int64_t t = 1 + rng() % 600;
                if (ticks + t < 9000) {
                    ticks += t;
                    boards.back()->RunTicks(t);
                }
                trail += "T";
            } else if (std::none_of(std::begin(down), std::end(down), [](bool d) { return d; }) &&
                       keyboard->WaitingCount() == 0) {
                const std::vector<uint8_t> bytes = test::SaveStateBytes(*keyboard);
                const uint32_t requests = boards.back()->pic->requests;
                startBoard();
                ASSERT_TRUE(test::LoadStateBytes(*keyboard, bytes));
                boards.back()->pic->requests = requests;
                trail += "S";
            }
            ASSERT_EQ(keyboard->ReadKey(true), ref.shiftRegister)
                << "seed " << seed << " " << trail;
            ASSERT_EQ(seen, refSeen) << "seed " << seed << " " << trail;
        }
        // Every key let go; a prompt handler then takes what is left.
        for (size_t k = 0; k < std::size(keys); ++k) {
            if (down[k]) {
                hostKey(k, false);
            }
        }
        for (int tick = 0; tick < 10; ++tick) {
            boards.back()->RunTicks(441);
            while (boards.back()->pic->IsPending(1) || ref.request) {
                handler();
            }
        }
        EXPECT_EQ(seen, refSeen) << "seed " << seed << " " << trail;
    }
}

}  // namespace
}  // namespace emu
