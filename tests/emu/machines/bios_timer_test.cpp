// SPDX-License-Identifier: GPL-2.0-or-later
// The time-of-day services: the INT 08h tick with its midnight rollover and motor count, and
// INT 1Ah's read and set.
#include <gtest/gtest.h>

#include <cstdint>

#include "bios_test_support.h"

namespace emu::test {
namespace {

constexpr uint32_t kTicks = 0x46C;
constexpr uint32_t kMidnight = 0x470;
constexpr uint32_t kMotor = 0x440;

class BiosTimerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(board.BootOwnModel()); }

    void SetTicks(uint32_t ticks) {
        board.Put(kTicks, {static_cast<uint8_t>(ticks), static_cast<uint8_t>(ticks >> 8),
                           static_cast<uint8_t>(ticks >> 16), static_cast<uint8_t>(ticks >> 24)});
    }
    uint32_t Ticks() const { return board.Word(kTicks) | uint32_t{board.Word(kTicks + 2)} << 16; }
    void Tick() { EXPECT_TRUE(board.bios->HandleInt08(0x08, board.cpu)); }
    void Int1A(uint8_t function, uint16_t cx = 0, uint16_t dx = 0) {
        board.cpu->EAX = uint32_t{function} << 8;
        board.cpu->ECX = 0xABCD0000u | cx;
        board.cpu->EDX = 0x12340000u | dx;
        EXPECT_TRUE(board.bios->HandleInt1A(0x1A, board.cpu));
    }

    BiosBoard board;
};

TEST_F(BiosTimerTest, TickRollsOverAtMidnight) {
    SetTicks(0x1800AE);
    Tick();
    EXPECT_EQ(Ticks(), 0x1800AFu);
    EXPECT_EQ(board.Byte(kMidnight), 0);
    Tick();
    EXPECT_EQ(Ticks(), 0u);
    EXPECT_EQ(board.Byte(kMidnight), 1);
    board.Put(kMidnight, {0xFF});
    SetTicks(0x1800AF);
    Tick();
    EXPECT_EQ(board.Byte(kMidnight), 0x00);
}

TEST_F(BiosTimerTest, TickRunsTheMotorCountDownToZero) {
    board.Put(kMotor, {1});
    Tick();
    EXPECT_EQ(board.Byte(kMotor), 0);
    Tick();
    EXPECT_EQ(board.Byte(kMotor), 0);
}

// The midnight flag once stayed set after a read, so DOS added a day at every later read.
TEST_F(BiosTimerTest, ReadReturnsTheTicksAndClearsTheMidnightFlag) {
    SetTicks(0x00123456);
    board.Put(kMidnight, {2});
    board.cpu->EFLAGS |= Flag::kCF;
    Int1A(0x00);
    EXPECT_EQ(board.cpu->CX(), 0x0012);
    EXPECT_EQ(board.cpu->DX(), 0x3456);
    EXPECT_EQ(board.cpu->ECX >> 16, 0xABCDu);
    EXPECT_EQ(board.cpu->AL(), 2);
    EXPECT_EQ(board.cpu->AH(), 0);
    EXPECT_TRUE(board.cpu->IsFlagSet(Flag::kCF));
    EXPECT_EQ(board.Byte(kMidnight), 0);
    Int1A(0x00);
    EXPECT_EQ(board.cpu->AL(), 0);
}

TEST_F(BiosTimerTest, SetAcceptsCountsBelowOneDay) {
    struct Case {
        uint16_t cx;
        uint16_t dx;
        bool accepted;
    };
    for (const Case& c : {Case{0x0018, 0x00AF, true}, Case{0x0018, 0x00B0, false},
                          Case{0xFFFF, 0x0000, false}, Case{0x0000, 0x0000, true}}) {
        SCOPED_TRACE(c.dx);
        SetTicks(0x777);
        board.Put(kMidnight, {1});
        Int1A(0x01, c.cx, c.dx);
        EXPECT_EQ(board.cpu->IsFlagSet(Flag::kCF), !c.accepted);
        EXPECT_EQ(Ticks(), c.accepted ? (uint32_t{c.cx} << 16 | c.dx) : 0x777u);
        EXPECT_EQ(board.Byte(kMidnight), c.accepted ? 0 : 1);
    }
}

// Without a clock chip the real-time clock functions fail with the carry set. With the carry left
// as the caller had it, DOS took its own CX and DX for the time and the date.
TEST_F(BiosTimerTest, ClockChipFunctionsReportNoClock) {
    for (const uint8_t function : {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}) {
        SCOPED_TRACE(int{function});
        board.cpu->EFLAGS &= ~Flag::kCF;
        Int1A(function, 0x1111, 0x2222);
        EXPECT_TRUE(board.cpu->IsFlagSet(Flag::kCF));
        EXPECT_EQ(board.cpu->AX(), uint16_t{function} << 8);
        EXPECT_EQ(board.cpu->CX(), 0x1111);
        EXPECT_EQ(board.cpu->DX(), 0x2222);
    }
}

}  // namespace
}  // namespace emu::test
