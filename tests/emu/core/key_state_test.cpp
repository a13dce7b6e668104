// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/key_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "bus_test_support.h"
#include "common/state_block.h"
#include "emu_test_support.h"

namespace emu {
namespace {

using test::StateBuffer;

// Collects each notification as a pair of code and direction, in the order of arrival. The context
// passed to AddListener is the log itself.
struct KeyLog {
    static void Listen(void* context, uint8_t code, bool pressed) {
        static_cast<KeyLog*>(context)->changes.emplace_back(code, pressed);
    }
    // Records just as Listen does, but is a separate function, so the same log can be listed under
    // a second callback.
    static void Other(void* context, uint8_t code, bool pressed) { Listen(context, code, pressed); }
    std::vector<std::pair<uint8_t, bool>> changes;
};

TEST(KeyStateTest, ChangesReachTheListenersOnce) {
    KeyState keys;
    EXPECT_STREQ(keys.GetName(), "_KEYB");
    KeyLog log;
    keys.AddListener(&log, &KeyLog::Listen);
    keys.SetKey(0x41, true);
    keys.SetKey(0x41, true);  // a repeat is not passed on
    EXPECT_TRUE(keys.IsKeyDown(0x41));
    EXPECT_TRUE(keys.AnyKeyDown());
    keys.SetKey(0x41, false);
    keys.SetKey(0x41, false);  // already up
    // Code FFh is ignored: it is neither marked down, counted nor passed on.
    keys.SetKey(0xFF, true);   // no key
    EXPECT_FALSE(keys.IsKeyDown(0xFF));
    EXPECT_EQ(keys.PressedCount(), 0);
    EXPECT_FALSE(keys.AnyKeyDown());
    // Of the five SetKey calls only the two that changed a key's state were passed on.
    EXPECT_EQ(log.changes, (std::vector<std::pair<uint8_t, bool>>{{0x41, true}, {0x41, false}}));
}

TEST(KeyStateTest, QueriesOfSeveralKeys) {
    KeyState keys;
    keys.SetKey(0xE1, true);
    EXPECT_TRUE(keys.IsEitherKeyDown(0xE0, 0xE1));
    EXPECT_FALSE(keys.IsEitherKeyDown(0xE0, 0xE2));
    EXPECT_TRUE(keys.IsAnyKeyOf3Down(0x10, 0x11, 0xE1));
    EXPECT_FALSE(keys.IsAnyKeyOf3Down(0x10, 0x11, 0x12));
}

TEST(KeyStateTest, ReleaseAllReleasesInAscendingCodeOrder) {
    KeyState keys;
    KeyLog log;
    keys.AddListener(&log, &KeyLog::Listen);
    keys.SetKey(0xE0, true);  // left Shift
    keys.SetKey(0x41, true);
    // Drops the two presses, so that only the releases are compared. The keys went down in the
    // order E0h, 41h, and the releases must come the other way round.
    log.changes.clear();
    keys.ReleaseAll();
    EXPECT_EQ(log.changes, (std::vector<std::pair<uint8_t, bool>>{{0x41, false}, {0xE0, false}}));
    EXPECT_EQ(keys.PressedCount(), 0);
}

TEST(KeyStateTest, ListenerListKeepsEachPairOnce) {
    KeyState keys;
    KeyLog a;
    KeyLog b;
    keys.AddListener(&a, &KeyLog::Listen);
    keys.AddListener(&a, &KeyLog::Listen);
    keys.AddListener(&a, &KeyLog::Other);  // same context, other callback: listed
    keys.AddListener(&b, &KeyLog::Listen);
    keys.SetKey(1, true);
    // The second identical registration was dropped, leaving Listen and Other: two entries for one
    // key change.
    EXPECT_EQ(a.changes.size(), 2u);
    EXPECT_EQ(b.changes.size(), 1u);
    keys.RemoveListener(&a, &KeyLog::Listen);
    keys.SetKey(1, false);
    // Only Other is still listed for this log, so the release adds one entry to the two.
    EXPECT_EQ(a.changes.size(), 3u);

    // Done drops the listeners and keeps the keys; Init clears both.
    keys.SetKey(2, true);
    keys.Done();
    keys.SetKey(3, true);
    // Key 1 down, key 1 up and key 2 down; key 3 came after Done and was not heard.
    EXPECT_EQ(b.changes.size(), 3u);
    // Keys 2 and 3: Done kept the first, and SetKey still works without listeners.
    EXPECT_EQ(keys.PressedCount(), 2);
    keys.AddListener(&b, &KeyLog::Listen);
    int32_t rate = 0;
    EXPECT_TRUE(keys.Init(&rate));
    EXPECT_EQ(keys.PressedCount(), 0);
    EXPECT_FALSE(keys.IsKeyDown(2));
    keys.SetKey(4, true);
    // Still three, because Init also dropped the listener added just before it.
    EXPECT_EQ(b.changes.size(), 3u);
}

TEST(KeyStateTest, StateHoldsTheKeysAsEightGroups) {
    KeyState keys;
    // The codes sit at the edges of the groups. Group is code / 32 and bit is code % 32: 1Fh is
    // bit 31 of L0, 20h is bit 0 of L1 and FEh is bit 30 of L7.
    for (uint8_t code : {0x00, 0x1F, 0x20, 0xFE}) {
        keys.SetKey(code, true);
    }
    StateBuffer state;
    ASSERT_TRUE(keys.SaveState(state.block));

    // Read back with the record reader: block, "VER", L0 .. L7, block end.
    state.Rewind();
    const common::NarrowString blockName("_KEYS");
    ASSERT_TRUE(state.block.ReadMarker(&blockName, common::StateBlock::kBlockOpen, nullptr));
    // Starts at a value other than the expected 0, so the comparison shows that the read stored
    // something.
    uint8_t version = 0xFF;
    ASSERT_TRUE(state.block.ReadU8(&version, common::NarrowString("VER")));
    EXPECT_EQ(version, 0);
    const uint32_t expected[8] = {0x80000001u, 0x00000001u, 0, 0, 0, 0, 0, 0x40000000u};
    for (int i = 0; i < 8; ++i) {
        common::NarrowString group;
        group.Format("L%d", i);
        uint32_t bits = 0;
        ASSERT_TRUE(state.block.ReadU32(&bits, group));
        EXPECT_EQ(bits, expected[i]) << i;
    }
    ASSERT_TRUE(state.block.ReadMarker(&blockName, common::StateBlock::kBlockClose, nullptr));

    // Loading sets the flags and the count and tells nobody.
    KeyState loaded;
    KeyLog log;
    // Added before loading, so any notification during the load would show up in the log.
    loaded.AddListener(&log, &KeyLog::Listen);
    ASSERT_TRUE(test::LoadStateBytes(loaded, state.Bytes()));
    // The record holds only the key bits, so the count has to be rebuilt from them.
    EXPECT_EQ(loaded.PressedCount(), 4);
    EXPECT_TRUE(loaded.IsKeyDown(0xFE));
    EXPECT_TRUE(loaded.IsKeyDown(0x20));
    EXPECT_FALSE(loaded.IsKeyDown(0x21));
    EXPECT_TRUE(log.changes.empty());
}

TEST(KeyStateTest, LoadLeavesNoKeyFFhDown) {
    KeyState keys;
    keys.SetKey(0xFE, true);
    StateBuffer state;
    ASSERT_TRUE(keys.SaveState(state.block));
    std::vector<uint8_t> bytes = state.Bytes();
    // Offset of the field's value within the saved bytes; it is checked before it is used to patch
    // them.
    const long group7 = test::FieldValue(bytes, "L7");
    ASSERT_GT(group7, 0);
    // L7 = C0000000h: FEh and FFh down (little-endian).
    const uint8_t value[4] = {0x00, 0x00, 0x00, 0xC0};
    std::copy(value, value + 4, bytes.begin() + group7);

    KeyState loaded;
    ASSERT_TRUE(test::LoadStateBytes(loaded, bytes));
    EXPECT_TRUE(loaded.IsKeyDown(0xFE));
    EXPECT_FALSE(loaded.IsKeyDown(0xFF));
    // FFh must be left out of the count as well: SetKey ignores that code, so a counted FFh could
    // never be released again.
    EXPECT_EQ(loaded.PressedCount(), 1);
    // Releasing FEh leaves no key down.
    loaded.SetKey(0xFE, false);
    EXPECT_FALSE(loaded.AnyKeyDown());
}

TEST(KeyStateTest, LoadRefusesAnotherVersion) {
    KeyState keys;
    StateBuffer state;
    ASSERT_TRUE(keys.SaveState(state.block));
    std::vector<uint8_t> bytes = state.Bytes();
    const long version = test::FieldValue(bytes, "VER");
    ASSERT_GT(version, 0);
    // Only the version byte changes, so the refusal can come from nothing else in the record.
    bytes[static_cast<size_t>(version)] = 1;
    EXPECT_FALSE(test::LoadStateBytes(keys, bytes));
}

}  // namespace
}  // namespace emu
