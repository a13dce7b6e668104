// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card's picture size from the BIOS register rows, the text cursor's position and its
// blink.
#include <gtest/gtest.h>

#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::ModeRegisters;
using vga_test::VgaMachine;

class VgaDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.StartAt()); }
    VgaCard& Card() { return *machine.card; }

    VgaMachine machine;
};

TEST_F(VgaDisplayTest, TheBiosModesGiveTheirFrames) {
    struct Row {
        const ModeRegisters* mode;
        int32_t width;
        int32_t height;
    };
    const Row rows[] = {{&vga_test::kMode03, 640, 200},
                        {&vga_test::kMode12, 640, 480},
                        {&vga_test::kMode13, 320, 200},
                        {&vga_test::kMode03, 640, 200}};
    for (const Row& row : rows) {
        machine.SetMode(*row.mode);
        EXPECT_EQ(Card().ScreenWidth, row.width);
        EXPECT_EQ(Card().ScreenHeight, row.height);
        EXPECT_EQ(Card().FrameRate, VgaCard::kFrameRate);
        EXPECT_EQ(Card().FrameLines, row.height);
        // The next frame brings the renderer to the picture size.
        Card().RenderFrame();
        EXPECT_EQ(machine.renderer.width, row.width);
        EXPECT_EQ(machine.renderer.height, row.height);
    }
}

TEST_F(VgaDisplayTest, NineDotSixteenLineTextIs720By400) {
    machine.SetMode(vga_test::kMode03);
    // The mode leaves registers 00h-07h protected.
    machine.Crtc(0x11, 0x0E);
    machine.Seq(0x01, 0x00);
    machine.Crtc(0x09, 0x4F);
    machine.Crtc(0x12, 0x8F);
    machine.Crtc(0x07, 0x1F);
    EXPECT_EQ(Card().ScreenWidth, 720);
    EXPECT_EQ(Card().ScreenHeight, 400);
}

TEST_F(VgaDisplayTest, DoubleScanAndRowRepetitionDivideGraphicsHeights) {
    machine.SetMode(vga_test::kMode12);
    struct Row {
        uint8_t maxScan;
        int32_t height;
    };
    // 480 scan lines: repetition 1, 2, 4; double scanning counts as two for 1 and 2.
    const Row rows[] = {{0x00, 480}, {0x01, 240}, {0x03, 120},
                        {0x80, 240}, {0x81, 240}, {0x83, 120}};
    for (const Row& row : rows) {
        machine.Crtc(0x09, row.maxScan);
        EXPECT_EQ(Card().ScreenHeight, row.height) << std::hex << int(row.maxScan);
    }
}

// Every height change of the picture keeps the frame event in force, so that a guest that
// changes the vertical display end more often than a frame event comes still sees its pixels.
TEST_F(VgaDisplayTest, AHeightChangedInALoopStillGetsItsFramesDrawn) {
    machine.SetMode(vga_test::kMode13);
    machine.Out(0x3C8, 0x01);
    for (int i = 0; i < 3; ++i) {
        machine.Out(0x3C9, 0x3F);
    }
    machine.Ticks(1000);
    ASSERT_EQ(machine.renderer.height, 200);
    machine.memory->WriteByte(0xA0000 + 10 * 320 + 10, 0x01);
    // 199 and 200 lines in turn, every 40 ticks: a frame event comes every 79.
    for (int i = 0; i < 100; ++i) {
        machine.Crtc(0x12, (i & 1) == 0 ? 0x8E : 0x8F);
        machine.Ticks(40);
    }
    EXPECT_EQ(machine.renderer.Pixel(10, 10), 0xFFFCFCFCu);
}

TEST_F(VgaDisplayTest, AnOutOfRangeSizeKeepsThePreviousOne) {
    machine.SetMode(vga_test::kMode03);
    machine.Crtc(0x11, 0x0E);
    machine.Seq(0x01, 0x00);
    EXPECT_EQ(Card().ScreenWidth, 720);
    // 256 characters of 9 dots pass 2048 pixels; of 8 dots they are the widest picture.
    machine.Crtc(0x01, 0xFF);
    EXPECT_EQ(Card().ScreenWidth, 720);
    machine.Seq(0x01, 0x01);
    EXPECT_EQ(Card().ScreenWidth, 2048);
    machine.Crtc(0x01, 0x4F);
    EXPECT_EQ(Card().ScreenWidth, 640);
    // One line is too few; 1024 the most.
    machine.Crtc(0x12, 0x00);
    EXPECT_EQ(Card().ScreenHeight, 200);
    machine.Crtc(0x12, 0xFF);
    machine.Crtc(0x07, 0x5E);
    EXPECT_EQ(Card().ScreenHeight, 1024);
}

// The cursor location is a memory address, as the start address is (the BIOS writes page start
// + row x columns + column): the cursor shows at its distance from the start.
TEST_F(VgaDisplayTest, TheCursorLocationIsAnAddressLikeTheStart) {
    machine.SetMode(vga_test::kMode03);
    machine.Crtc(0x0C, 0x01);
    machine.Crtc(0x0D, 0x00);
    machine.Crtc(0x0E, 0x01);
    machine.Crtc(0x0F, 0xA3);
    machine.Crtc(0x0A, 0x06);
    machine.Crtc(0x0B, 0x07);
    uint32_t cell = 0;
    uint32_t column = 0;
    uint32_t row = 0;
    ASSERT_TRUE(Card().GetCursorPosition(&cell, &column, &row));
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(column, 3u);
    EXPECT_EQ(cell, 0x1A3u);

    // Hidden: disabled, an empty shape, before the start or below the rows, or graphics.
    machine.Crtc(0x0A, 0x26);
    EXPECT_FALSE(Card().GetCursorPosition(&cell, &column, &row));
    machine.Crtc(0x0A, 0x08);
    EXPECT_FALSE(Card().GetCursorPosition(&cell, &column, &row));
    machine.Crtc(0x0A, 0x06);
    machine.Crtc(0x0E, 0x00);
    machine.Crtc(0x0F, 0xFF);
    EXPECT_FALSE(Card().GetCursorPosition(&cell, &column, &row));
    machine.Crtc(0x0E, 0x08);
    machine.Crtc(0x0F, 0xD0);
    EXPECT_FALSE(Card().GetCursorPosition(&cell, &column, &row));
    machine.Crtc(0x0E, 0x08);
    machine.Crtc(0x0F, 0xCF);
    ASSERT_TRUE(Card().GetCursorPosition(&cell, &column, &row));
    EXPECT_EQ(row, 24u);
    EXPECT_EQ(column, 79u);
    machine.Gfx(0x06, 0x05);
    EXPECT_FALSE(Card().GetCursorPosition(&cell, &column, &row));
}

TEST_F(VgaDisplayTest, AVisibleCursorBlinks) {
    machine.SetMode(vga_test::kMode03);
    // Three times a second on the 22050 Hz bus.
    const bool before = Card().BlinkPhase;
    machine.Ticks(22050 / 3 + 1);
    EXPECT_NE(Card().BlinkPhase, before);
    EXPECT_TRUE(Card().MemoryChanged);
    // A cursor shown only below a split screen's line compare (its location before the start
    // address, so in the rows that start again at address 0) blinks too.
    machine.Crtc(0x0C, 0x01);
    machine.Crtc(0x0D, 0x00);
    machine.Crtc(0x0E, 0x00);
    machine.Crtc(0x0F, 0x01);
    machine.Crtc(0x07, static_cast<uint8_t>(vga_test::kMode03.crtc[0x07] & ~0x10));
    machine.Crtc(0x18, 100);
    const bool split = Card().BlinkPhase;
    machine.Ticks(22050 / 3 + 1);
    EXPECT_NE(Card().BlinkPhase, split);
    machine.Crtc(0x0A, 0x20);
    const bool hidden = Card().BlinkPhase;
    machine.Ticks(22050 / 3 + 1);
    EXPECT_EQ(Card().BlinkPhase, hidden);
}

}  // namespace
}  // namespace emu
