// SPDX-License-Identifier: GPL-2.0-or-later
// Guest programs on the VGA BIOS board: mode 13h and mode X drawing, a glyph loaded into plane 2,
// DAC writes and reads, and the write and read modes with the latches. The frames are saved as
// BMP pictures ("vga_frames" in the build's test folder) and checked against pixel facts of the
// VGA registers and the BIOS's colour tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/core/pc_machine_test_support.h"
#include "vga_bios_board.h"

namespace emu {
namespace {

using vga_test::VgaBiosBoard;

std::string Guest(const char* name) {
    return std::string(QDE_VGA_GUEST_DIR) + "/" + name + ".bin";
}

// Colours of the BIOS's tables as the DAC shows them (six bits per component, times 4).
constexpr uint32_t kBlue = 0xFF0000A8u;
constexpr uint32_t kYellow = 0xFFFCFC54u;
constexpr uint32_t kMagenta = 0xFFA800A8u;
constexpr uint32_t kLightBlue = 0xFF5454FCu;
constexpr uint32_t kLightRed = 0xFFFC5454u;

// Runs the guest program name on the board, then draws its frame and saves it under that name.
void RunAndSave(VgaBiosBoard& board, const char* name) {
    ASSERT_TRUE(board.RunGuest(Guest(name)));
    board.Frame();
    board.SaveFrame(name);
}

// Mode 101h after the guest's one pixel through bank 1: colour FCh red at (256, 102) in the
// 640x480 picture, colour 0 before it and at the origin.
void ExpectBankOnePixel(VgaBiosBoard& board) {
    ASSERT_EQ(board.renderer.width, 640);
    ASSERT_EQ(board.renderer.height, 480);
    EXPECT_EQ(board.Pixel(256, 102), 0xFFFC0000u);
    EXPECT_EQ(board.Pixel(255, 102), board.card->PaletteColors[0]);
    EXPECT_EQ(board.Pixel(0, 0), board.card->PaletteColors[0]);
}

class VgaGuestTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(board.PowerOn()); }

    VgaBiosBoard board;
};

TEST_F(VgaGuestTest, Mode13hPixels) {
    ASSERT_NO_FATAL_FAILURE(RunAndSave(board, "mode13"));
    EXPECT_EQ(board.report, (std::vector<uint8_t>{0x0F, 0xFF}));
    ASSERT_EQ(board.renderer.width, 320);
    ASSERT_EQ(board.renderer.height, 200);
    EXPECT_EQ(board.Pixel(5, 10), 0xFFFCFCFCu);
    EXPECT_EQ(board.Pixel(6, 10), 0xFF383838u);
    // The diagonal: colour 84h at (0, 0), 83h at (1, 1).
    EXPECT_EQ(board.Pixel(0, 0), board.card->PaletteColors[0x84]);
    EXPECT_EQ(board.Pixel(1, 1), board.card->PaletteColors[0x83]);
    EXPECT_EQ(board.Pixel(1, 0), 0xFF000000u);
}

TEST_F(VgaGuestTest, ModeXPixels) {
    ASSERT_NO_FATAL_FAILURE(RunAndSave(board, "modex"));
    ASSERT_EQ(board.renderer.width, 320);
    EXPECT_EQ(board.Pixel(9, 3), kLightRed);
    EXPECT_EQ(board.Pixel(8, 3), 0xFF000000u);
    EXPECT_EQ(board.Pixel(10, 3), 0xFF000000u);
    EXPECT_EQ(board.Pixel(9, 4), 0xFF000000u);
}

TEST_F(VgaGuestTest, AGlyphInPlaneTwoShowsInEveryCell) {
    ASSERT_NO_FATAL_FAILURE(RunAndSave(board, "textglyph"));
    ASSERT_EQ(board.renderer.width, 640);
    ASSERT_EQ(board.renderer.height, 200);
    // Every 80h cell shows the frame: a full top and bottom row, the sides in between.
    for (int32_t cell : {1, 79, 80 * 12 + 40, 80 * 24 + 79}) {
        const int32_t x = (cell % 80) * 8;
        const int32_t y = (cell / 80) * 8;
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(board.Pixel(x + i, y), kYellow) << cell;
            EXPECT_EQ(board.Pixel(x + i, y + 7), kYellow) << cell;
        }
        for (int32_t row = 1; row < 7; ++row) {
            EXPECT_EQ(board.Pixel(x, y + row), kYellow) << cell;
            EXPECT_EQ(board.Pixel(x + 3, y + row), kBlue) << cell;
            EXPECT_EQ(board.Pixel(x + 7, y + row), kYellow) << cell;
        }
    }
}

TEST_F(VgaGuestTest, DacWritesAndReads) {
    ASSERT_TRUE(board.RunGuest(Guest("dac")));
    // C5h reads back as 05h: the DAC's registers are six bits wide.
    EXPECT_EQ(board.report,
              (std::vector<uint8_t>{0x3F, 0x20, 0x05, 0x05, 0x01, 0x02, 0x03, 0x42, 0xFF}));
    EXPECT_EQ(board.card->PaletteColors[0x40], 0xFFFC8014u);
    EXPECT_EQ(board.card->PaletteColors[0x41], 0xFF140408u);
}

TEST_F(VgaGuestTest, WriteAndReadModesWithTheLatches) {
    ASSERT_NO_FATAL_FAILURE(RunAndSave(board, "writemodes"));
    EXPECT_EQ(board.report, (std::vector<uint8_t>{0xFF, 0xFF, 0xF0, 0x80, 0xFF}));
    ASSERT_EQ(board.renderer.width, 640);
    ASSERT_EQ(board.renderer.height, 480);
    for (int32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(board.Pixel(x, 0), kMagenta) << x;
    }
    for (int32_t x = 16; x < 20; ++x) {
        EXPECT_EQ(board.Pixel(x, 0), kMagenta) << x;
        EXPECT_EQ(board.Pixel(x + 4, 0), kLightBlue) << x;
    }
    EXPECT_EQ(board.Pixel(24, 0), kLightRed);
    EXPECT_EQ(board.Pixel(25, 0), kMagenta);
    EXPECT_EQ(board.Pixel(31, 0), kLightBlue);
    EXPECT_EQ(board.Pixel(32, 0), 0xFF000000u);
}

// The 16 MB Bochs card, with a made-up VGA BIOS image so that its dispi ports act.
class VgaVbeGuestTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::InstalledProgram::WriteFile(program.D() + "VGABios-Release.bin", {0x55, 0xAA, 0x40});
        board.card->SkipBiosImage = false;
        board.card->VideoKind = VgaCard::kKindBochs;
        ASSERT_TRUE(board.PowerOn());
    }

    test::InstalledProgram program;
    VgaBiosBoard board;
};

TEST_F(VgaVbeGuestTest, Mode101hThroughBankOne) {
    ASSERT_NO_FATAL_FAILURE(RunAndSave(board, "vbe101"));
    EXPECT_EQ(board.report, (std::vector<uint8_t>{0x00, 0x01, 0xFF}));
    ExpectBankOnePixel(board);
}

TEST_F(VgaVbeGuestTest, ALinearBochsModeKeepsUpdating) {
    uint8_t* ram = board.memory->RamBase();
    const struct {
        uint16_t colour;
        uint32_t pixel;
    } frames[] = {{0xF800, 0xFFF80000u}, {0x07E0, 0xFF00FC00u}, {0x001F, 0xFF0000F8u}};
    for (const auto& frame : frames) {
        ram[0x4F2] = static_cast<uint8_t>(frame.colour);
        ram[0x4F3] = static_cast<uint8_t>(frame.colour >> 8);
        ASSERT_TRUE(board.RunGuest(Guest("bochs114")));
        EXPECT_EQ(board.report, (std::vector<uint8_t>{0x01, 0xFF}));
        board.Frame();
        ASSERT_EQ(board.renderer.width, 800);
        EXPECT_EQ(board.Pixel(10, 40), frame.pixel) << std::hex << frame.colour;
        // The mode stays: the next run only draws.
        ram[0x4F0] = 1;
    }
    EXPECT_EQ(board.card->Vbe.mode, 0x114);
    EXPECT_TRUE(board.card->Vbe.linear);
    board.SaveFrame("bochs114");
}

// Each SVGA chip with a made-up VGA BIOS image of its own: the guest sets mode 101h through the
// BIOS and moves the write window to bank 1 with the chip's bank register.
TEST(VgaChipGuest, Mode101hThroughTheChipsBankRegister) {
    const struct {
        int32_t kind;
        const char* image;
    } rows[] = {{VgaCard::kKindTrident, "tvga_c43.bin"},
                {VgaCard::kKindEt4000, "et4000.bin"},
                {VgaCard::kKindW32, "et4000_2.bin"},
                {VgaCard::kKindCirrus, "cl5422.bin"},
                {VgaCard::kKindOak, "vgabios.bin"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.image);
        test::InstalledProgram program;
        test::InstalledProgram::WriteFile(program.D() + row.image, {0x55, 0xAA, 0x40});
        VgaBiosBoard board;
        board.card->SkipBiosImage = false;
        board.card->VideoKind = row.kind;
        ASSERT_TRUE(board.PowerOn());
        ASSERT_EQ(board.card->ActiveKind, row.kind);
        board.memory->RamBase()[0x4F0] = static_cast<uint8_t>(row.kind);
        ASSERT_TRUE(board.RunGuest(Guest("chipbank")));
        EXPECT_EQ(board.report, (std::vector<uint8_t>{0x00, 0xFF}));
        EXPECT_EQ(board.card->WriteBank, row.kind == VgaCard::kKindCirrus ? 16 : 1);
        board.Frame();
        board.SaveFrame((std::string("chipbank") + std::to_string(row.kind)).c_str());
        ASSERT_NO_FATAL_FAILURE(ExpectBankOnePixel(board));
    }
}

}  // namespace
}  // namespace emu
