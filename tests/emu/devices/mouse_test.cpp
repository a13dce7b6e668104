// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/mouse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"

namespace emu {
namespace {

// Appends its tag and the button mask to a log shared by several listeners, for example "b1". The
// order of the strings is therefore the order of delivery.
struct Listener {
    static void Take(void* context, const MouseEvent* event) {
        auto* self = static_cast<Listener*>(context);
        self->log->push_back(self->tag + std::to_string(event->buttons));
    }
    std::string tag;
    // Points at a vector local to the test and is not owned.
    std::vector<std::string>* log = nullptr;
};

TEST(MouseTest, EventsReachListenersInTheOrderTheyWereAdded) {
    Mouse mouse;
    EXPECT_STREQ(mouse.GetName(), "_MOUSE");
    std::vector<std::string> log;
    Listener a{"a", &log};
    Listener b{"b", &log};
    MouseEvent event;
    event.buttons = 1;
    mouse.SendEvent(&event);  // nobody listens
    // b goes in before a, so the log tells the order of adding from the order of the tags.
    EXPECT_TRUE(mouse.AddListener(&b, &Listener::Take));
    EXPECT_TRUE(mouse.AddListener(&a, &Listener::Take));
    // Adding the same pair again succeeds but makes no second entry, so b is called once.
    EXPECT_TRUE(mouse.AddListener(&b, &Listener::Take));  // listed once
    mouse.SendEvent(&event);
    EXPECT_EQ(log, (std::vector<std::string>{"b1", "a1"}));

    mouse.RemoveListener(&b, &Listener::Take);
    event.buttons = 2;
    mouse.SendEvent(&event);
    EXPECT_EQ(log.back(), "a2");
    // b1, a1 and a2: the removed listener got nothing.
    EXPECT_EQ(log.size(), 3u);

    int32_t rate = 0;
    // Init empties the listener list and leaves the rate at 0, so the next event adds nothing to
    // the log.
    EXPECT_TRUE(mouse.Init(&rate));
    EXPECT_EQ(rate, 0);
    mouse.SendEvent(&event);
    EXPECT_EQ(log.size(), 3u);
}

TEST(MouseTest, StateIsTheVersionBlockOnly) {
    Mouse mouse;
    common::MemoryStream stream;
    stream.Create(0, 256);
    common::StateBlock block(&stream);
    ASSERT_TRUE(mouse.SaveState(block));
    // F0h "_MOUS", F8h "VER" u8 0, FFh "_MOUS".
    const std::vector<uint8_t> expected = {0xF0, 0x81, 0x84, 0x05, 0x00, '_', 'M', 'O', 'U',  'S',
                                           0xF8, 0x81, 0x82, 0x03, 0x00, 'V', 'E', 'R', 0x00, 0x00,
                                           0xFF, 0x81, 0x84, 0x05, 0x00, '_', 'M', 'O', 'U',  'S'};
    ASSERT_EQ(std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size()), expected);

    common::NarrowString context;
    stream.Seek(0);
    EXPECT_TRUE(mouse.LoadState(block, context));
    // Ten bytes of opening record and ten of "VER" put the version value at byte 19.
    stream.Data()[19] = 1;  // "VER" 1
    stream.Seek(0);
    EXPECT_FALSE(mouse.LoadState(block, context));
}

}  // namespace
}  // namespace emu
