// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "emu/core/event_bus.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/devices/mouse.h"
#include "emu/devices/serial_mouse.h"

namespace emu {
namespace {

constexpr uint32_t kBase = 0x3F8;

class SerialMouseTest : public ::testing::Test, protected test::UartServices {
protected:
    SerialMouseTest() {
        EXPECT_TRUE(device.ConnectIrq(4));
        EXPECT_TRUE(device.ConnectPorts(kBase));
        int32_t rate = 0;
        EXPECT_TRUE(Start(device, &rate, &service));
        EXPECT_EQ(rate, 1200);
        device.irqEnabled = true;
    }

    void Out(uint32_t offset, uint8_t value) { device.WriteRegister(kBase + offset, value); }
    uint8_t In(uint32_t offset) { return device.ReadRegister(kBase + offset); }
    void Send(uint32_t buttons, double dx, double dy) {
        MouseEvent event;
        event.buttons = buttons;
        event.dx = dx;
        event.dy = dy;
        service.SendEvent(&event);
    }
    std::vector<uint8_t> Queued() {
        std::vector<uint8_t> bytes(static_cast<size_t>(device.receiveQueue.Size()));
        device.receiveQueue.Peek(bytes.data(), bytes.size(), false);
        return bytes;
    }
    // Moves the oldest queued byte into RBR and reads it, as a driver would.
    uint8_t ReadNext() {
        device.ReceiveStep();
        return In(0);
    }

    Mouse service;
    SerialMouse device;
};

TEST_F(SerialMouseTest, RaisingDtrAndRtsGivesTheIdentification) {
    EXPECT_STREQ(device.GetName(), "MS Serial Mouse");
    Out(1, 0x01);
    Out(4, 0x00);
    Out(4, 0x0B);  // with OUT2, which lets the interrupt through
    EXPECT_EQ(Queued(), std::vector<uint8_t>{0x4D});
    device.ReceiveStep();
    EXPECT_EQ(interrupts.changes, (std::vector<std::pair<uint32_t, uint8_t>>{{4, 0}, {4, 1}}));
    EXPECT_EQ(In(5) & 0x01, 0x01);
    EXPECT_EQ(In(0), 0x4D);
    Out(4, 0x03);
    EXPECT_TRUE(Queued().empty());
    Out(4, 0x01);
    Out(4, 0x03);
    EXPECT_EQ(Queued(), std::vector<uint8_t>{0x4D});
    Out(4, 0x00);
    Out(4, 0x13);  // loopback: no identification, and the one not yet received is lost
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(In(6) & 0xF0, 0x30);
}

// Movement made before the driver powers the mouse up does not follow the identification.
TEST_F(SerialMouseTest, PowerUpDropsTheMovementFromBefore) {
    Send(0, 1000, 0);
    Send(1, 5, 5);
    EXPECT_NE(device.pendingHeader, 0);
    Out(4, 0x00);
    Out(4, 0x03);
    EXPECT_EQ(ReadNext(), 0x4D);
    device.ReceiveStep();
    EXPECT_EQ(In(5) & 0x01, 0x00);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(device.pendingHeader, 0);
    // The next event starts a packet of its own.
    Send(1, 2, 0);
    EXPECT_EQ(Queued(), (std::vector<uint8_t>{0x60, 0x02, 0x00}));
}

// The mouse takes its power from DTR and RTS: once the guest drops either, the mouse sends
// nothing, neither what it still held nor the moves meanwhile, until both are raised again and
// it answers "M"; the driver then finds the identification first. A state saved meanwhile
// loads with the mouse still silent, MCR 00h (the usual reset wait) included.
TEST_F(SerialMouseTest, WithoutDtrOrRtsTheMouseSendsNothing) {
    Out(3, 0x02);  // 7 data bits, no parity, 1 stop bit: the port a driver has set up
    for (const uint8_t off : {0x00, 0x01, 0x02, 0x09, 0x0A}) {
        Out(4, 0x0B);
        device.receiveQueue.Skip(-1);
        In(0);
        Send(0, 50, 0);
        Send(1, 50, 0);  // a packet queued and one pending
        Out(4, off);
        EXPECT_TRUE(Queued().empty()) << int{off};
        Send(0, 5, 5);
        Send(2, 1, 1);
        device.ReceiveStep();
        EXPECT_EQ(In(5) & 0x01, 0x00) << int{off};
        const std::vector<uint8_t> saved = test::SaveObjectBytes(device);
        ASSERT_TRUE(test::LoadObjectBytes(device, saved));
        Send(0, 5, 5);
        EXPECT_TRUE(Queued().empty()) << int{off};
        Out(4, 0x0B);
        EXPECT_EQ(ReadNext(), 0x4D) << int{off};
        Send(1, 3, 0);
        EXPECT_EQ(ReadNext(), 0x60) << int{off};
        EXPECT_EQ(ReadNext(), 0x03) << int{off};
        EXPECT_EQ(ReadNext(), 0x00) << int{off};
    }
}

// A driver that resets the mouse with the interrupt disabled finds the identification waiting
// in RBR when it enables the interrupt: the interrupt comes at once, and the bytes that the mouse
// holds back until RBR is read follow.
TEST_F(SerialMouseTest, EnablingTheInterruptWithAByteWaitingInterruptsAtOnce) {
    Out(4, 0x00);
    Out(4, 0x0B);
    device.ReceiveStep();
    EXPECT_EQ(In(5) & 0x01, 0x01);
    EXPECT_TRUE(interrupts.changes.empty());
    Out(1, 0x01);
    EXPECT_EQ(interrupts.changes, (std::vector<std::pair<uint32_t, uint8_t>>{{4, 0}, {4, 1}}));
    EXPECT_EQ(In(2), 0x04);
    Send(1, 5, 0);
    EXPECT_EQ(In(0), 0x4D);
    EXPECT_EQ(In(2), 0x01);
    device.ReceiveStep();
    EXPECT_EQ(interrupts.Raises(4), 2);
    EXPECT_EQ(In(2), 0x04);
    EXPECT_EQ(In(0), 0x60);
}

// In loopback the receiver hears only the transmitter: a driver's self-test of the port reads
// back its own bytes, whatever the mouse had still to send or sends meanwhile; once the port
// is out of loopback the mouse's movement reaches it again.
TEST_F(SerialMouseTest, LoopbackReceivesOnlyWhatThePortSends) {
    struct Case {
        const char* name;
        bool movedBefore;  // bytes and a packet were waiting when loopback began
        bool movedDuring;  // the host mouse moved during the self-test
    };
    const Case cases[] = {
        {"moved before", true, false},
        {"moved during", false, true},
        {"both", true, true},
    };
    Out(3, 0x03);  // 8 data bits, which the self-test's bytes need
    for (const Case& c : cases) {
        Out(4, 0x00);
        Out(4, 0x0B);
        EXPECT_EQ(ReadNext(), 0x4D) << c.name;
        if (c.movedBefore) {
            Send(0, 10, 0);
            Send(0, 20, 0);
            ASSERT_EQ(ReadNext(), 0x40) << c.name;
        }
        Out(4, 0x1B);
        In(5);
        In(0);  // the driver empties RBR
        std::vector<uint8_t> read;
        for (const uint8_t sent : {0x55, 0xAA}) {
            Out(0, sent);
            if (c.movedDuring) {
                Send(1, 7, -3);
                Send(0, 2, 2);
            }
            for (int step = 0; step < 3; ++step) {
                device.TransmitStep();
                device.ReceiveStep();
                if ((In(5) & 0x01) != 0) {
                    read.push_back(In(0));
                }
            }
        }
        EXPECT_EQ(read, (std::vector<uint8_t>{0x55, 0xAA})) << c.name;
        // Out of loopback the mouse has its power back and answers "M"; the next move is a
        // packet of its own.
        Out(4, 0x0B);
        EXPECT_EQ(ReadNext(), 0x4D) << c.name;
        device.ReceiveStep();
        EXPECT_EQ(In(5) & 0x01, 0x00) << c.name;
        Send(2, 3, 0);
        EXPECT_EQ(ReadNext(), 0x50) << c.name;
        EXPECT_EQ(ReadNext(), 0x03) << c.name;
        EXPECT_EQ(ReadNext(), 0x00) << c.name;
        device.ReceiveStep();
        EXPECT_EQ(In(5) & 0x01, 0x00) << c.name;
        device.receiveQueue.Skip(-1);
        device.pendingHeader = 0;
    }
}

// Loopback holds the port's modem outputs inactive, so the mouse, which takes its power from DTR
// and RTS, is off for the whole self-test: leaving loopback with both raised powers it up, and
// it answers "M" as at any power-up, so a driver that raises the lines straight from its
// self-test finds the mouse. Leaving with either low keeps it off. A state saved during the
// self-test loads the same.
TEST_F(SerialMouseTest, LeavingLoopbackWithDtrAndRtsRaisedGivesTheIdentification) {
    struct Case {
        uint8_t before;  // MCR before the self-test
        uint8_t looped;  // MCR during it
        uint8_t after;   // MCR after it
        bool identifies;
    };
    const Case cases[] = {
        {0x0B, 0x1B, 0x0B, true},  {0x0B, 0x1F, 0x03, true},  {0x00, 0x10, 0x0B, true},
        {0x00, 0x1F, 0x0B, true},  {0x0B, 0x1B, 0x09, false}, {0x0B, 0x1B, 0x0A, false},
        {0x0B, 0x1B, 0x00, false},
    };
    Out(3, 0x02);
    for (const bool reload : {false, true}) {
        for (const Case& c : cases) {
            Out(4, 0x00);
            Out(4, c.before);
            device.receiveQueue.Skip(-1);
            In(0);
            Out(4, c.looped);
            if (reload) {
                const std::vector<uint8_t> saved = test::SaveObjectBytes(device);
                ASSERT_TRUE(test::LoadObjectBytes(device, saved));
            }
            Out(4, c.after);
            EXPECT_EQ(Queued(), c.identifies ? std::vector<uint8_t>{0x4D} : std::vector<uint8_t>{})
                << std::hex << int{c.before} << " " << int{c.looped} << " " << int{c.after}
                << (reload ? " reloaded" : "");
            // Movement then follows the identification only when the mouse has power.
            Send(1, 4, 0);
            EXPECT_EQ(Queued().size(), c.identifies ? 4u : 0u)
                << std::hex << int{c.before} << " " << int{c.looped} << " " << int{c.after}
                << (reload ? " reloaded" : "");
            device.pendingHeader = 0;
        }
    }
}

TEST_F(SerialMouseTest, PacketsFromHostEvents) {
    struct Case {
        uint32_t buttons;
        double dx;
        double dy;
        std::vector<uint8_t> bytes;
        // Movement left for the next packet.
        int32_t restDx;
        int32_t restDy;
    };
    const Case cases[] = {
        {1, 2.7, -1.2, {0x6C, 0x02, 0x3E}, 0, 0},
        {0, 300.0, 0.0, {0x41, 0x3F, 0x00}, 173, 0},  // dx limited to 127
        {1, -3.0, 200.0, {0x67, 0x3D, 0x3F}, 0, 73},  // dy limited to 127
        {2, -0.5, 0.5, {0x53, 0x3F, 0x00}, 0, 0},     // fractions drop toward minus infinity
        {3, -500.0, -500.0, {0x7A, 0x01, 0x01}, -373, -373},
    };
    for (const Case& c : cases) {
        device.receiveQueue.Skip(-1);
        device.pendingHeader = 0;
        device.fractionDx = device.fractionDy = 0.0;
        Send(c.buttons, c.dx, c.dy);
        EXPECT_EQ(Queued(), c.bytes) << c.buttons << " " << c.dx << " " << c.dy;
        const bool rest = c.restDx != 0 || c.restDy != 0;
        EXPECT_EQ(device.pendingHeader, rest ? c.bytes[0] & 0x70 : 0) << c.dx << " " << c.dy;
        if (rest) {
            EXPECT_EQ(device.pendingDx, c.restDx);
            EXPECT_EQ(device.pendingDy, c.restDy);
        }
    }
}

// A packet carries at most 127 counts each way; the mouse sends the rest in the packets that
// follow, also when a button changes meanwhile, so the guest's pointer goes the whole way. It
// holds at most 2032 counts each way for the packets to come, so a move collected while the
// guest was not reading ends after a few packets; a movement that is not a number moves nothing.
TEST_F(SerialMouseTest, MovementBeyondOnePacketFollowsInTheNext) {
    struct Event {
        uint32_t buttons;
        double dx;
        double dy;
    };
    struct Case {
        std::vector<Event> events;
        size_t packets;
        int32_t dx;
        int32_t dy;
        uint8_t lastButtons;
    };
    const Case cases[] = {
        {{{0, 300, -200}}, 3, 300, -200, 0x00},
        {{{0, 300, -200}, {1, 0, 0}}, 4, 300, -200, 0x20},
        {{{2, -127, 127}, {2, -1, 1}}, 2, -128, 128, 0x10},
        {{{0, 1e9, -1e12}}, 16, 2032, -2032, 0x00},
        {{{0, 1500, 0}, {0, 1500, 0}}, 17, 127 + 2032, 0, 0x00},
        {{{1, std::nan(""), 5}}, 1, 0, 5, 0x20},
    };
    for (const Case& c : cases) {
        for (const Event& e : c.events) {
            Send(e.buttons, e.dx, e.dy);
        }
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 200 && (device.receiveQueue.Size() > 0 || device.pendingHeader != 0);
             ++i) {
            bytes.push_back(ReadNext());
        }
        ASSERT_EQ(bytes.size(), 3 * c.packets) << c.dx << " " << c.dy;
        int32_t dx = 0;
        int32_t dy = 0;
        for (size_t at = 0; at < bytes.size(); at += 3) {
            EXPECT_EQ(bytes[at] & 0x40, 0x40);
            dx += static_cast<int8_t>(((bytes[at] & 0x03) << 6) | (bytes[at + 1] & 0x3F));
            dy += static_cast<int8_t>(((bytes[at] & 0x0C) << 4) | (bytes[at + 2] & 0x3F));
        }
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
        EXPECT_EQ(bytes[bytes.size() - 3] & 0x30, c.lastButtons) << c.dx << " " << c.dy;
    }
}

// A button changes where the pointer is when the host button changes: movement that the mouse
// still holds from before (a fast move, or one collected while the guest was behind) goes out
// with the buttons it was made with, so a click lands where the user clicked, not short of it
// with the rest of the way dragged.
TEST_F(SerialMouseTest, AButtonChangesWhereThePointerIs) {
    struct Event {
        uint32_t buttons;
        int32_t dx;
        int32_t dy;
    };
    struct Case {
        const char* name;
        bool behind;  // a packet waits unread when the events come
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"click after a fast move", false, {{0, 300, -200}, {1, 0, 0}, {0, 0, 0}}},
        {"click after moves collected", true, {{0, 90, 0}, {0, 90, 40}, {2, 0, 0}}},
        {"drag released", true, {{1, 0, 0}, {1, -400, 150}, {0, 0, 0}}},
        {"press with its own move", true, {{0, 200, 0}, {1, 3, -3}, {1, 10, 0}, {3, 0, 0}}},
        {"a move of many packets", false, {{0, 2000, -2000}, {1, 0, 0}}},
    };
    for (const Case& c : cases) {
        device.receiveQueue.Skip(-1);
        device.pendingHeader = 0;
        device.queuedHeader = SerialMouse::kHeader;
        if (c.behind) {
            const uint8_t waiting[3] = {0x40, 0x00, 0x00};
            device.receiveQueue.Push(waiting, 3);
        }
        // Where the host pointer is at each change of buttons, as (buttons, x, y).
        std::vector<std::vector<int32_t>> expected;
        uint32_t buttons = 0;
        int32_t x = 0;
        int32_t y = 0;
        for (const Event& e : c.events) {
            Send(e.buttons, e.dx, e.dy);
            x += e.dx;
            y += e.dy;
            if (e.buttons != buttons) {
                expected.push_back({static_cast<int32_t>(e.buttons), x, y});
                buttons = e.buttons;
            }
        }
        std::vector<std::vector<int32_t>> seen;
        buttons = 0;
        x = y = 0;
        for (int i = 0; i < 100 && (device.receiveQueue.Size() > 0 || device.pendingHeader != 0);
             ++i) {
            const uint8_t header = ReadNext();
            ASSERT_EQ(header & 0x40, 0x40) << c.name;
            x += static_cast<int8_t>(((header & 0x03) << 6) | (ReadNext() & 0x3F));
            y += static_cast<int8_t>(((header & 0x0C) << 4) | (ReadNext() & 0x3F));
            const uint32_t now = (header & 0x20) >> 5 | (header & 0x10) >> 3;
            if (now != buttons) {
                seen.push_back({static_cast<int32_t>(now), x, y});
                buttons = now;
            }
        }
        EXPECT_EQ(seen, expected) << c.name;
    }
}

// A window larger than the guest's screen turns each host pixel into a fraction of a count.
// Slow moves, a fraction at a time, add up to the same movement either way: none is lost to
// the right or down, and none is gained to the left or up.
TEST_F(SerialMouseTest, FractionsOfACountAddUpTheSameBothWays) {
    struct Case {
        double step;  // per event, on both axes
        int events;
        int32_t total;
    };
    const Case cases[] = {
        {0.4, 30, 12},
        {-0.4, 30, -12},
        {1.0 / 3.0, 9, 3},
        {-1.0 / 3.0, 9, -3},
        {2.5, 4, 10},
        {-2.5, 4, -10},
    };
    for (const Case& c : cases) {
        int32_t dx = 0;
        int32_t dy = 0;
        for (int i = 0; i < c.events; ++i) {
            Send(0, c.step, c.step);
            while (device.receiveQueue.Size() > 0 || device.pendingHeader != 0) {
                const uint8_t header = ReadNext();
                dx += static_cast<int8_t>(((header & 0x03) << 6) | (ReadNext() & 0x3F));
                dy += static_cast<int8_t>(((header & 0x0C) << 4) | (ReadNext() & 0x3F));
            }
        }
        // A fraction of a count may still wait for the next move.
        EXPECT_NEAR(dx, c.total, 1) << c.step;
        EXPECT_NEAR(dy, c.total, 1) << c.step;
        // Back the other way as far: the pointer is where it started.
        for (int i = 0; i < c.events; ++i) {
            Send(0, -c.step, -c.step);
            while (device.receiveQueue.Size() > 0 || device.pendingHeader != 0) {
                const uint8_t header = ReadNext();
                dx += static_cast<int8_t>(((header & 0x03) << 6) | (ReadNext() & 0x3F));
                dy += static_cast<int8_t>(((header & 0x0C) << 4) | (ReadNext() & 0x3F));
            }
        }
        EXPECT_NEAR(dx, 0, 1) << c.step;
        EXPECT_NEAR(dy, 0, 1) << c.step;
    }
}

TEST_F(SerialMouseTest, MovementAddsUpWhileTheGuestIsBehind) {
    const uint8_t waiting[3] = {0x40, 0x00, 0x00};
    device.receiveQueue.Push(waiting, 3);
    Send(0, 5, 0);
    Send(0, 6, 0);
    Send(0, 7, 0);
    Send(0, 0, 0);
    EXPECT_EQ(device.receiveQueue.Size(), 3);
    EXPECT_EQ(device.pendingDx, 18);
    EXPECT_EQ(ReadNext(), 0x40);  // the hook queues the pending packet once fewer than 3 wait
    EXPECT_EQ(Queued(), (std::vector<uint8_t>{0x00, 0x00, 0x40, 0x12, 0x00}));

    // A button change pushes the pending packet out at once.
    Send(0, 1, 1);
    EXPECT_EQ(device.pendingHeader, 0x40);
    Send(1, 0, 0);
    EXPECT_EQ(Queued().size(), 8u);
    EXPECT_EQ(Queued()[5], 0x40);
    EXPECT_EQ(device.pendingHeader, 0x60);

    // The drag that follows goes out behind the press's own packet, and adds up as the moves
    // before it did.
    Send(1, 5, 0);
    Send(1, 6, 0);
    Send(1, 7, 0);
    EXPECT_EQ(Queued(), (std::vector<uint8_t>{0x00, 0x00, 0x40, 0x12, 0x00, 0x40, 0x01, 0x01, 0x60,
                                              0x00, 0x00}));
    EXPECT_EQ(device.pendingHeader, 0x60);
    EXPECT_EQ(device.pendingDx, 18);
}

// Setting DLAB empties the receive queue; the movement still pending then goes out with the
// next event, whose buttons are the same, instead of staying held until a button changes.
TEST_F(SerialMouseTest, MovementPendingWhenTheQueueEmptiesGoesWithTheNextEvent) {
    struct Case {
        const char* name;
        std::vector<uint8_t> waiting;  // bytes queued before the events
        double dx;                     // the events' movement before DLAB is set
        int32_t after;                 // movement that the packets read afterwards carry
    };
    const Case cases[] = {
        {"rest of a large move", {}, 300, 173 + 5},
        {"packet behind waiting bytes", {0x40, 0x00, 0x00}, 18, 18 + 5},
    };
    for (const Case& c : cases) {
        device.receiveQueue.Skip(-1);
        device.pendingHeader = 0;
        if (!c.waiting.empty()) {
            device.receiveQueue.Push(c.waiting.data(), c.waiting.size());
        }
        Send(0, c.dx, 0);
        ASSERT_NE(device.pendingHeader, 0) << c.name;
        Out(3, 0x80);  // the driver sets the baud rate again
        Out(3, 0x02);
        EXPECT_TRUE(Queued().empty()) << c.name;
        Send(0, 5, 0);
        int32_t dx = 0;
        for (int i = 0; i < 60 && device.receiveQueue.Size() > 0; ++i) {
            const uint8_t header = ReadNext();
            EXPECT_EQ(header & 0x40, 0x40) << c.name;
            dx += static_cast<int8_t>(((header & 0x03) << 6) | (ReadNext() & 0x3F));
            ReadNext();
        }
        EXPECT_EQ(dx, c.after) << c.name;
        EXPECT_EQ(device.pendingHeader, 0) << c.name;
    }
}

TEST_F(SerialMouseTest, AFullQueueIsDroppedWithThePendingPacket) {
    std::vector<uint8_t> full(300, 0x40);
    device.receiveQueue.Push(full.data(), full.size());
    Send(0, 1, 0);
    Send(1, 2, 0);  // the pending packet cannot be queued: the queue goes, the new one enters
    EXPECT_EQ(Queued(), (std::vector<uint8_t>{0x60, 0x02, 0x00}));
}

TEST_F(SerialMouseTest, ALoadedStateHasNoPendingPacket) {
    const uint8_t waiting[3] = {0x40, 0x00, 0x00};
    device.receiveQueue.Push(waiting, 3);
    Send(1, 4, 4);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(device);
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(test::LoadObjectBytes(device, saved));
    EXPECT_EQ(device.pendingHeader, 0);
    EXPECT_EQ(device.receiveQueue.Size(), 3);
    Send(1, 1, 1);
    EXPECT_EQ(device.pendingHeader, 0x60);
    EXPECT_EQ(device.pendingDx, 1);
}

// A loaded state's guest knows only the buttons of the packets that it still has to read, not
// those the mouse sent after the state was saved: the first packet after a load takes no move
// made after it, so a change of buttons there lands where the pointer was, not at the end of
// the move that follows.
TEST_F(SerialMouseTest, AfterALoadAChangeOfButtonsTakesNoLaterMove) {
    struct Case {
        const char* name;
        uint8_t waiting;   // header of the packet waiting in the saved state
        uint32_t buttons;  // held from after the save on
    };
    const Case cases[] = {
        {"pressed after the save", 0x40, 1},
        {"released after the save", 0x60, 0},
    };
    for (const Case& c : cases) {
        device.receiveQueue.Skip(-1);
        device.pendingHeader = 0;
        const uint8_t waiting[3] = {c.waiting, 0x00, 0x00};
        device.receiveQueue.Push(waiting, 3);
        const std::vector<uint8_t> saved = test::SaveObjectBytes(device);
        ASSERT_FALSE(saved.empty()) << c.name;
        // The change goes out in a packet that the loaded state's guest never reads.
        Send(c.buttons, 5, 0);
        ASSERT_EQ(ReadNext(), c.waiting) << c.name;
        ASSERT_EQ(device.receiveQueue.Size(), 5) << c.name;
        ASSERT_TRUE(test::LoadObjectBytes(device, saved)) << c.name;
        Send(c.buttons, 3, 0);
        Send(c.buttons, 50, 0);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 30 && (device.receiveQueue.Size() > 0 || device.pendingHeader != 0);
             ++i) {
            bytes.push_back(ReadNext());
        }
        const auto header = static_cast<uint8_t>(c.waiting ^ 0x20);
        EXPECT_EQ(bytes, (std::vector<uint8_t>{c.waiting, 0x00, 0x00, header, 0x03, 0x00, header,
                                               0x32, 0x00}))
            << c.name;
    }
}

}  // namespace
}  // namespace emu
