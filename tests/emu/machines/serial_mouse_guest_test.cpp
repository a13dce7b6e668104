// SPDX-License-Identifier: GPL-2.0-or-later
// The serial mouse on "Qor PC/XT" as a DOS mouse driver meets it: a program in RAM
// (guest/mouse_driver.asm) sets COM1 up, resets the mouse and reads its identification, tests
// the port in loopback, then takes the packets through its IRQ 4 handler while the test moves
// the host mouse.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "emu/devices/mouse.h"
#include "emu/devices/serial_mouse.h"
#include "tests/emu/core/record_round_trip.h"
#include "tests/emu/machines/machine_test_support.h"
#include "tests/emu/machines/qor_board.h"

namespace emu {
namespace {

constexpr uint32_t kStage = 0x500;
constexpr uint32_t kGo = 0x501;
constexpr uint32_t kIdent = 0x510;
constexpr uint32_t kLooped = 0x511;
constexpr uint32_t kAfterLoop = 0x512;
constexpr uint32_t kCount = 0x520;
constexpr uint32_t kTaken = 0x522;
constexpr uint32_t kBytes = 0x600;
constexpr uint32_t kOrigin = 0x8000;

// The movement and buttons of the packets in bytes, which must all be whole packets, and where
// the buttons changed, as (buttons, x, y) from no button held at the start; a driver moves its
// pointer by a packet's movement before it takes the packet's buttons.
struct Decoded {
    int32_t dx = 0;
    int32_t dy = 0;
    uint8_t lastButtons = 0;
    bool framed = true;
    std::vector<std::vector<int32_t>> changes;
};

Decoded Decode(const std::vector<uint8_t>& bytes) {
    Decoded out;
    out.framed = bytes.size() % 3 == 0;
    for (size_t at = 0; at + 2 < bytes.size(); at += 3) {
        out.framed = out.framed && (bytes[at] & 0x40) != 0 && (bytes[at + 1] & 0x40) == 0 &&
                     (bytes[at + 2] & 0x40) == 0;
        out.dx += static_cast<int8_t>(((bytes[at] & 0x03) << 6) | (bytes[at + 1] & 0x3F));
        out.dy += static_cast<int8_t>(((bytes[at] & 0x0C) << 4) | (bytes[at + 2] & 0x3F));
        const auto buttons = static_cast<uint8_t>(bytes[at] & 0x30);
        if (buttons != out.lastButtons) {
            out.changes.push_back({buttons, out.dx, out.dy});
        }
        out.lastButtons = buttons;
    }
    return out;
}

class SerialMouseGuestTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = test_support::ReadFileBytes(std::string(QDE_MACHINES_GUEST_DIR) +
                                              "/mouse_driver.bin");
        ASSERT_FALSE(program.empty());
        ASSERT_TRUE(Boot(board));
    }

    // Powers the board on and starts the driver in place of a boot sector.
    bool Boot(test::QorBoard& b) {
        if (!b.PowerOn()) {
            return false;
        }
        b.RunMilliseconds(200);  // nothing to boot from
        b.Put(kOrigin, program);
        test::JumpTo(b.Cpu(), 0, kOrigin);
        return true;
    }
    // Runs until the driver stops at a step; false after five seconds.
    static bool RunToStage(test::QorBoard& b, uint8_t number) {
        for (int ms = 0; ms < 5000; ms += 5) {
            if (b.Ram8(kStage) == number) {
                return true;
            }
            b.RunMilliseconds(5);
        }
        return false;
    }
    static void Continue(test::QorBoard& b, uint8_t number) {
        b.machine.memory->RamBase()[kGo] = number;
    }
    static void Move(test::QorBoard& b, uint32_t buttons, double dx, double dy) {
        MouseEvent event;
        event.buttons = buttons;
        event.dx = dx;
        event.dy = dy;
        b.machine.ForwardMouse(&event);
    }
    // The bytes that the driver's handler has stored.
    static std::vector<uint8_t> Received(test::QorBoard& b) {
        std::vector<uint8_t> bytes;
        for (uint16_t i = 0; i < b.Ram16(kCount); ++i) {
            bytes.push_back(b.Ram8(kBytes + i));
        }
        return bytes;
    }
    // Steps 3 and 4: the loopback test got its 55h back, and leaving loopback with DTR and RTS
    // raised (loopback held them inactive) powered the mouse up, so it answered "M"; then the
    // driver takes the mouse's interrupts.
    static void FinishLoopback(test::QorBoard& b) {
        ASSERT_TRUE(RunToStage(b, 3));
        EXPECT_EQ(b.Ram8(kLooped), 0x55);
        EXPECT_EQ(b.Ram8(kAfterLoop), 0x4D);
        Continue(b, 3);
        ASSERT_TRUE(RunToStage(b, 4));
        b.RunMilliseconds(20);
    }
    // Step 1, from the driver's wait with the mouse's power off: the host mouse moves
    // meanwhile, and the driver then identifies the mouse by its "M".
    static void Identify(test::QorBoard& b) {
        Move(b, 1, 12, 0);
        b.RunMilliseconds(20);
        Move(b, 0, 0, 7);
        b.RunMilliseconds(20);
        Continue(b, 1);
        ASSERT_TRUE(RunToStage(b, 2));
        EXPECT_EQ(b.Ram8(kIdent), 0x4D);
    }
    // Steps 1 to 4: the mouse identified, the port tested, the handler installed.
    void ToInterrupts() {
        ASSERT_TRUE(RunToStage(board, 1));
        ASSERT_NO_FATAL_FAILURE(Identify(board));
        // The mouse has bytes waiting when the loopback test begins.
        Move(board, 0, 40, 0);
        Move(board, 0, 40, 0);
        board.RunMilliseconds(3);
        Continue(board, 2);
        ASSERT_NO_FATAL_FAILURE(FinishLoopback(board));
    }

    std::vector<uint8_t> program;
    test::QorBoard board;
};

TEST_F(SerialMouseGuestTest, TheDriverIdentifiesTheMouseAndItsHandlerGetsWholePackets) {
    ToInterrupts();
    const std::vector<uint8_t> before = Received(board);
    // A click without movement, a drag with the left button, a large move.
    Move(board, 1, 0, 0);
    board.RunMilliseconds(20);
    Move(board, 1, 30, -20);
    Move(board, 1, 30, -20);
    board.RunMilliseconds(20);
    Move(board, 0, 0, 0);
    board.RunMilliseconds(20);
    Move(board, 0, 400, 300);
    board.RunMilliseconds(100);
    std::vector<uint8_t> bytes = Received(board);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(before.size()));
    const Decoded d = Decode(bytes);
    EXPECT_TRUE(d.framed);
    EXPECT_EQ(d.dx, 460);
    EXPECT_EQ(d.dy, 260);
    EXPECT_EQ(d.lastButtons, 0x00);
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(bytes[0] & 0x30, 0x20);  // the press came alone
    EXPECT_GT(board.Ram16(kTaken), 0);
}

// A click made right after a fast move, while the mouse still holds movement of several packets
// for the driver, and the short drag after it, reach the driver's handler where the host
// pointer was: the press where the move ended, the release where the drag ended.
TEST_F(SerialMouseGuestTest, AClickAfterAFastMoveLandsWhereThePointerWent) {
    ToInterrupts();
    const size_t before = Received(board).size();
    Move(board, 0, 600, -300);
    Move(board, 1, 0, 0);
    Move(board, 1, 40, 10);
    Move(board, 0, 0, 0);
    board.RunMilliseconds(200);
    std::vector<uint8_t> bytes = Received(board);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(before));
    const Decoded d = Decode(bytes);
    EXPECT_TRUE(d.framed);
    EXPECT_EQ(d.changes, (std::vector<std::vector<int32_t>>{{0x20, 600, -300}, {0x00, 640, -290}}));
}

// With OUT2 low the UART's interrupt output does not reach the interrupt controller: the bytes
// wait in RBR. Raising OUT2 again lets the waiting interrupt through.
TEST_F(SerialMouseGuestTest, OutTwoGatesTheInterrupt) {
    ToInterrupts();
    Continue(board, 4);
    ASSERT_TRUE(RunToStage(board, 5));
    const uint16_t taken = board.Ram16(kTaken);
    const uint16_t count = board.Ram16(kCount);
    Move(board, 2, 5, 5);
    board.RunMilliseconds(50);
    EXPECT_EQ(board.Ram16(kTaken), taken);
    EXPECT_EQ(board.Ram16(kCount), count);
    Continue(board, 5);
    ASSERT_TRUE(RunToStage(board, 6));
    board.RunMilliseconds(50);
    EXPECT_GT(board.Ram16(kTaken), taken);
    std::vector<uint8_t> bytes = Received(board);
    ASSERT_EQ(bytes.size(), count + 3u);
    bytes.erase(bytes.begin(), bytes.begin() + count);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x50, 0x05, 0x05}));
}

// A state saved in the middle of a packet loads into a fresh machine, where the driver reads
// the rest of that packet and the packets after it.
TEST_F(SerialMouseGuestTest, AStateSavedInsideAPacketGoesOnWhereItStopped) {
    ToInterrupts();
    const size_t before = Received(board).size();
    Move(board, 1, 100, 0);
    Move(board, 2, 0, 100);
    // Until the handler has taken the first byte or two of the packets.
    for (int i = 0; i < 200 && Received(board).size() < before + 2; ++i) {
        board.RunCycles(200);
    }
    ASSERT_GE(Received(board).size(), before + 2);
    const std::vector<uint8_t> saved = test::SaveWholeMachine(board.machine);
    ASSERT_FALSE(saved.empty());

    test::QorBoard fresh;
    ASSERT_TRUE(fresh.PowerOn());
    ASSERT_TRUE(test::LoadWholeMachine(fresh.machine, saved));
    fresh.RunMilliseconds(50);
    Move(fresh, 0, -7, 0);
    fresh.RunMilliseconds(50);
    std::vector<uint8_t> bytes = Received(fresh);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(before));
    const Decoded d = Decode(bytes);
    EXPECT_TRUE(d.framed);
    EXPECT_EQ(d.dx, 93);
    EXPECT_EQ(d.dy, 100);
    EXPECT_EQ(d.lastButtons, 0x00);
}

// A state saved while the driver holds DTR, RTS and OUT2 off (its reset wait, MCR 00h after the
// line is set up) loads into a fresh machine with the mouse still off: moves meanwhile send
// nothing, and the driver finds "M" when it raises the lines.
TEST_F(SerialMouseGuestTest, AStateSavedInTheResetWaitLoadsWithTheMouseOff) {
    ASSERT_TRUE(RunToStage(board, 1));
    const std::vector<uint8_t> saved = test::SaveWholeMachine(board.machine);
    ASSERT_FALSE(saved.empty());

    test::QorBoard fresh;
    ASSERT_TRUE(fresh.PowerOn());
    ASSERT_TRUE(test::LoadWholeMachine(fresh.machine, saved));
    Identify(fresh);
}

// A state saved during the driver's loopback self-test, where the port holds DTR and RTS
// inactive, loads with the mouse off, into a fresh machine as into the same one: host moves
// meanwhile send nothing, and the driver finds "M" when it raises the lines straight from
// loopback; the next move is a packet of its own.
TEST_F(SerialMouseGuestTest, AStateSavedInTheLoopbackTestLoadsWithTheMouseOff) {
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh machine" : "same machine");
        test::QorBoard first;
        ASSERT_TRUE(Boot(first));
        ASSERT_TRUE(RunToStage(first, 1));
        ASSERT_NO_FATAL_FAILURE(Identify(first));
        Continue(first, 2);
        for (int i = 0; i < 2000 && !first.machine.serialMouse->LBCK; ++i) {
            first.RunCycles(100);
        }
        ASSERT_TRUE(first.machine.serialMouse->LBCK);
        Move(first, 1, 9, 9);
        const std::vector<uint8_t> saved = test::SaveWholeMachine(first.machine);
        ASSERT_FALSE(saved.empty());

        test::QorBoard other;
        test::QorBoard& b = fresh ? other : first;
        if (fresh) {
            ASSERT_TRUE(b.PowerOn());
        }
        ASSERT_TRUE(test::LoadWholeMachine(b.machine, saved));
        Move(b, 2, 5, 5);
        ASSERT_NO_FATAL_FAILURE(FinishLoopback(b));
        const size_t before = Received(b).size();
        Move(b, 0, 3, 0);
        b.RunMilliseconds(20);
        std::vector<uint8_t> bytes = Received(b);
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(bytes, (std::vector<uint8_t>{0x40, 0x03, 0x00}));
    }
}

}  // namespace
}  // namespace emu
