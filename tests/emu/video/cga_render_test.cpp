// SPDX-License-Identifier: GPL-2.0-or-later
// Frames of the CGA card: every mode drawn from guest port and memory writes and compared pixel
// for pixel with a reference renderer written from the mode and palette tables; the frames are
// also saved as BMP files (cga_frames/ in the build's test folder) for a person to look at.
// Then the border bands, the cursor, the blink and the two display options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cga_test_support.h"
#include "emu/video/cga_font.h"

namespace emu {
namespace {

using video_test::CgaMachine;

constexpr uint32_t kRgbi[16] = {
    0xFF000000, 0xFF0000A8, 0xFF00A800, 0xFF00A8A8, 0xFFA80000, 0xFFA800A8, 0xFFA85400, 0xFFA8A8A8,
    0xFF545454, 0xFF5454FC, 0xFF54FC54, 0xFF54FCFC, 0xFFFC5454, 0xFFFC54FC, 0xFFFCFC54, 0xFFFCFCFC};
constexpr uint32_t kComposite[16] = {
    0xFF000000, 0xFF006B00, 0xFF0000FF, 0xFF1698FC, 0xFFAD0000, 0xFF808080, 0xFFFF00FF, 0xFFB4A5FF,
    0xFF4A5A02, 0xFF2CC804, 0xFF5A5252, 0xFF63F2A8, 0xFFE86404, 0xFFC8D818, 0xFFFF42C6, 0xFFFFFFFF};

struct FrameCase {
    const char* name;
    uint8_t color;
    uint8_t mode;
    bool dark;
};

// The picture the card must show for video memory mem (32 KB) after a mode entered from text
// mode, with the 6845's start address start (in words) and no cursor. The address wraps within
// the 16 KB of the text modes and within each 8 KB bank of the graphics modes.
std::vector<uint32_t> Reference(const FrameCase& c, const std::vector<uint8_t>& mem, uint32_t start,
                                int32_t* width) {
    std::vector<uint32_t> out;
    const uint8_t m = c.mode;
    if ((m & 0x02) == 0) {
        const int cols = (m & 0x01) ? 80 : 40;
        const uint8_t bgMask = (m & 0x20) ? 0x07 : 0x0F;
        *width = cols * 8;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < cols * 8; ++x) {
                const size_t cell =
                    (start * 2 + static_cast<size_t>((y / 8) * cols + x / 8) * 2) % 0x4000;
                const uint8_t code = mem[cell];
                const uint8_t attr = mem[cell + 1];
                const uint8_t bits = CgaFont8x8[code * 8 + y % 8];
                const bool on = (bits >> (7 - x % 8)) & 1;
                out.push_back(on ? kRgbi[attr & 15] : kRgbi[(attr >> 4) & bgMask]);
            }
        }
        return out;
    }
    const bool tandy = (m & 0x80) && (c.color & 0x80);
    const bool hi = m & 0x10;
    const bool bw = m & 0x04;
    int bpp = 2;
    int lineBytes = 80;
    int banks = 2;
    uint32_t pal[16];
    for (int i = 0; i < 16; ++i) {
        pal[i] = kRgbi[i];  // the text palette the mode was entered from
    }
    // Colour bit 4 selects the intense 320x200 palettes unless the option keeps the normal ones.
    const int d = !c.dark && (c.color & 0x10) != 0 ? 8 : 0;
    // The four-colour palettes of 320x200, also those of the Tandy 640x200 mode.
    const bool fourColours = tandy ? hi && bw : !hi;
    if (fourColours) {
        pal[0] = kRgbi[c.color & 15];
        static const int kBw[3] = {3, 4, 7}, kCm[3] = {3, 5, 7}, kGr[3] = {2, 4, 6};
        const int* set = bw && !tandy ? kBw : ((c.color & 0x20) ? kCm : kGr);
        for (int i = 0; i < 3; ++i) {
            pal[i + 1] = kRgbi[set[i] + d];
        }
    }
    if (tandy) {
        banks = 4;
        lineBytes = 160;
        bpp = (hi && bw) ? 2 : 4;
        *width = hi ? (bw ? 640 : 160) : 320;
        if (hi && !bw) {
            lineBytes = 80;
        }
    } else if (!hi) {
        *width = 320;
    } else if (!bw) {
        // The composite mode: 4 bits of the bitmap per coloured pixel.
        *width = 160;
        bpp = 4;
        for (int i = 0; i < 16; ++i) {
            pal[i] = kComposite[i];
        }
    } else {
        *width = 640;
        bpp = 1;
        pal[0] = kRgbi[0];
        pal[1] = kRgbi[c.color & 15];
    }
    for (int y = 0; y < 200; ++y) {
        const size_t bank = static_cast<size_t>(y % banks) * 0x2000;
        const size_t line = start * 2 + static_cast<size_t>(y / banks) * lineBytes;
        for (int x = 0; x < *width; ++x) {
            const size_t bit = static_cast<size_t>(x) * bpp;
            const uint8_t byte = mem[bank + (line + bit / 8) % 0x2000];
            const int shift = 8 - bpp - static_cast<int>(bit % 8);
            out.push_back(pal[(byte >> shift) & ((1 << bpp) - 1)]);
        }
    }
    return out;
}

void SaveFrame(OffscreenRenderer& renderer, const std::string& name) {
    common::MemoryStream bmp;
    bmp.Create(0, 1024);
    ASSERT_TRUE(renderer.SaveBmp(bmp));
    const std::filesystem::path folder = std::filesystem::path(QDE_TEST_OUTPUT_DIR) / "cga_frames";
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / (name + ".bmp"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bmp.Data()), static_cast<std::streamsize>(bmp.Size()));
    ASSERT_TRUE(file.good());
}

// Every mode drawn with the 6845's start address start (in words); the frames of start 0 are
// saved.
void CheckEveryMode(uint32_t start) {
    const FrameCase cases[] = {
        {"mode0_text40_mono", 0x00, 0x2C, false},
        {"mode1_text40_blink", 0x05, 0x28, false},
        {"mode1_text40_noblink", 0x00, 0x08, false},
        {"mode3_text80_blink", 0x00, 0x29, false},
        {"mode3_text80_noblink", 0x00, 0x09, false},
        {"mode2_text80_mono", 0x00, 0x2D, false},
        {"mode4_green_red_light", 0x11, 0x0A, false},
        {"mode4_green_red_normal", 0x01, 0x0A, false},
        {"mode4_green_red_dark", 0x11, 0x0A, true},
        {"mode4_cyan_magenta_light", 0x31, 0x0A, false},
        {"mode4_cyan_magenta_normal", 0x24, 0x0A, false},
        {"mode4_cyan_magenta_dark", 0x34, 0x0A, true},
        {"mode5_cyan_red_light", 0x12, 0x0E, false},
        {"mode5_cyan_red_normal", 0x02, 0x0E, false},
        {"mode5_cyan_red_dark", 0x12, 0x0E, true},
        {"mode6_640x200", 0x0E, 0x1E, false},
        {"mode7_composite", 0x00, 0x1A, false},
        {"mode8_tandy160", 0x80, 0x9A, false},
        {"mode9_tandy320", 0x80, 0x8E, false},
        {"mode10_tandy640", 0x80, 0x9E, false},
        {"mode10_tandy640_bios", 0xA0, 0x9E, false},
    };
    std::mt19937 random(1984);
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        CgaMachine machine;
        ASSERT_TRUE(machine.StartAt());
        machine.card->DarkColors = c.dark;
        machine.Crtc(10, 0x20);  // no cursor: start row 0 ...
        machine.Crtc(11, 0x00);  // ... and end row 0
        machine.Out(0x3D8, 0x29);
        machine.Out(0x3D9, c.color);
        machine.Out(0x3D8, c.mode);
        machine.Crtc(12, static_cast<uint8_t>(start >> 8));
        machine.Crtc(13, static_cast<uint8_t>(start));
        // The four-bank modes open all 32 KB to the guest, the others show the first 16 KB
        // twice in the window.
        std::vector<uint8_t> mem(0x8000);
        const uint32_t visible = machine.card->VideoMode > 7 ? 0x8000 : 0x4000;
        for (uint32_t i = 0; i < visible; ++i) {
            mem[i] = static_cast<uint8_t>(random());
            machine.Poke(i, mem[i]);
        }
        machine.Frame();
        int32_t width = 0;
        const std::vector<uint32_t> expected = Reference(c, mem, start, &width);
        ASSERT_EQ(machine.renderer.width, CgaMachine::FrameWidth(width));
        ASSERT_EQ(machine.renderer.height, CgaMachine::kFrameHeight);
        int wrong = 0;
        for (int32_t y = 0; y < 200 && wrong < 5; ++y) {
            for (int32_t x = 0; x < width && wrong < 5; ++x) {
                const uint32_t want = expected[static_cast<size_t>(y) * width + x];
                if (machine.Pixel(x, y) != want) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                                  << machine.Pixel(x, y) << " instead of " << want;
                }
            }
        }
        // The border bands: colour bits 3-0 in the text modes and the 320x200 ones, black in the
        // others.
        const bool tandy = (c.mode & 0x80) && (c.color & 0x80);
        const bool colouredBorder = (c.mode & 0x02) == 0 || ((c.mode & 0x10) == 0 && !tandy);
        const uint32_t border = colouredBorder ? kRgbi[c.color & 15] : kRgbi[0];
        const int32_t band = CgaCard::BandWidth(width);
        for (int32_t y = 0; y < machine.renderer.height; ++y) {
            for (int32_t x = 0; x < machine.renderer.width; ++x) {
                const bool inPicture = y >= 8 && y < 208 && x >= band && x < band + width;
                if (!inPicture && machine.renderer.Pixel(x, y) != border) {
                    ADD_FAILURE() << "border pixel " << x << "," << y;
                    y = machine.renderer.height;
                    break;
                }
            }
        }
        if (start == 0) {
            SaveFrame(machine.renderer, c.name);
        }
    }
}

TEST(CgaFrames, EveryModeMatchesTheReferenceRenderer) {
    CheckEveryMode(0);
}

// Hardware scrolling: the start address moves the picture through the memory, and a picture
// that reaches past the end of the memory (of the bank in the graphics modes) goes on at its
// beginning. 1FF0h words wrap within the first line of every mode, 0123h only further down.
TEST(CgaFrames, TheStartAddressScrollsThePictureAndWrapsWithinTheMemory) {
    for (const uint32_t start : {0x0123u, 0x1FF0u}) {
        SCOPED_TRACE(start);
        CheckEveryMode(start);
    }
}

class CgaTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.StartAt());
        machine.Out(0x3D8, 0x29);
        for (uint32_t i = 0; i < 0x4000; i += 2) {
            machine.Poke(i, 0xDB);  // full block
            machine.Poke(i + 1, 0x1E);
        }
    }
    uint32_t Pixel(int x, int y) { return machine.Pixel(x, y); }
    // Frames of the blink counter, each with the frame the render event draws.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            machine.card->OnFramePhase(0, 4);
            machine.Frame();
        }
    }

    CgaMachine machine;
};

// With blink on (mode bit 5) attribute bit 7 narrows the background to 8 colours and blinks the
// character: 16 frames shown, 16 hidden. With blink off the background takes 16 colours.
TEST_F(CgaTextTest, AttributeBit7BlinksTheCharacterEvery16FramesWithBlinkOn) {
    machine.Crtc(10, 0x20);  // no cursor
    machine.Poke(0, ' ');
    machine.Poke(1, 0x9F);
    machine.Poke(2, 0xDB);
    machine.Poke(3, 0x9F);
    machine.Poke(4, 0xDB);
    machine.Poke(5, 0x1F);
    machine.Frame();
    std::vector<uint32_t> shown;
    for (int frame = 0; frame < 64; frame += 8) {
        EXPECT_EQ(Pixel(0, 0), kRgbi[1]);
        EXPECT_EQ(Pixel(16, 0), kRgbi[15]);  // no bit 7: no blink
        shown.push_back(Pixel(8, 0));
        Frames(8);
    }
    const uint32_t on = kRgbi[15];
    const uint32_t off = kRgbi[1];
    EXPECT_EQ(shown, (std::vector<uint32_t>{on, on, off, off, on, on, off, off}));
    machine.Out(0x3D8, 0x09);
    for (int i = 0; i < 4; ++i) {
        Frames(8);
        EXPECT_EQ(Pixel(0, 0), kRgbi[9]);
        EXPECT_EQ(Pixel(8, 0), kRgbi[15]);
    }
}

TEST_F(CgaTextTest, CursorIsDrawnInTheForegroundAndBlinks) {
    machine.Poke(1, 0x1C);  // light red on blue under the cursor
    machine.Crtc(10, 0x06);
    machine.Crtc(11, 0x07);
    machine.Crtc(14, 0);
    machine.Crtc(15, 0);
    machine.Poke(0, ' ');
    machine.Frame();
    EXPECT_EQ(Pixel(0, 5), kRgbi[1]);
    EXPECT_EQ(Pixel(0, 6), kRgbi[12]);
    EXPECT_EQ(Pixel(7, 7), kRgbi[12]);
    EXPECT_EQ(Pixel(8, 7), kRgbi[14]);
    // The card blinks it every 8 frames, also as the 6845 would show it steadily (bits 6-5 =
    // 00) and with the 6845's fast blink (10); the slow blink (11) takes 16 frames.
    struct Case {
        uint8_t start;
        std::vector<bool> hidden;  // after every 8 frames
    };
    const Case cases[] = {{0x06, {true, false, true, false}},
                          {0x46, {true, false, true, false}},
                          {0x66, {false, true, true, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.start});
        machine.Crtc(10, c.start);
        std::vector<bool> hidden;
        for (int i = 0; i < 4; ++i) {
            Frames(8);
            hidden.push_back(machine.card->CursorHidden);
            EXPECT_EQ(Pixel(0, 6), hidden.back() ? kRgbi[1] : kRgbi[12]);
        }
        EXPECT_EQ(hidden, c.hidden);
    }
}

TEST_F(CgaTextTest, NoCursorInTheNonDisplayMode) {
    machine.Crtc(10, 0x20);
    machine.Crtc(11, 0x07);
    EXPECT_FALSE(machine.card->IsCursorVisible());
    machine.Frame();
    EXPECT_EQ(Pixel(3, 0), kRgbi[14]);
    EXPECT_EQ(Pixel(3, 7), kRgbi[14]);
    machine.Crtc(10, 0x00);
    EXPECT_TRUE(machine.card->IsCursorVisible());
    machine.Frame();
    EXPECT_EQ(Pixel(3, 0), kRgbi[14]);
    EXPECT_EQ(Pixel(3, 7), kRgbi[14]);
    machine.Poke(1, 0x1C);
    machine.Frame();
    EXPECT_EQ(Pixel(3, 0), kRgbi[12]);
}

// The 6845 turns the cursor on at its start line and off after its end line. An end line below
// the cell (a monochrome program's 0-13 block, 6-15) is never reached, so the cursor reaches the
// cell's bottom. Start and end 0 show the top line alone (BIOS call AH=01h with CX=0000h); an end
// line above the start gives a cursor in two parts, from the top down to the end line and from
// the start line to the bottom; a start line below the row shows none, whatever the end.
TEST_F(CgaTextTest, TheCursorRunsFromItsStartToItsEndLineAndSplitsWhenTheEndIsAbove) {
    machine.Poke(0, ' ');
    machine.Poke(1, 0x1C);  // light red on blue under the cursor
    machine.Crtc(14, 0);
    machine.Crtc(15, 0);
    struct Case {
        uint8_t start;
        uint8_t end;
        uint8_t lit;  // bit y: line y of the cell shows the cursor
    };
    const Case cases[] = {
        {0x06, 0x07, 0xC0},  // the BIOS's underline
        {0x00, 0x0D, 0xFF},  // a monochrome block
        {0x06, 0x0F, 0xC0},  // a 16-row underline
        {0x03, 0x1F, 0xF8},  // the last end row
        {0x0B, 0x0C, 0x00},  // the monochrome underline: below the cell
        {0x00, 0x00, 0x01}, {0x05, 0x05, 0x20}, {0x06, 0x02, 0xC7},
        {0x07, 0x00, 0x81}, {0x01, 0x00, 0xFF}, {0x0B, 0x02, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.start} << "-" << int{c.end});
        machine.Crtc(10, c.start);
        machine.Crtc(11, c.end);
        machine.card->CursorHidden = false;
        machine.Frame();
        for (int y = 0; y < 8; ++y) {
            const bool cursor = ((c.lit >> y) & 1) != 0;
            EXPECT_EQ(Pixel(3, y), cursor ? kRgbi[12] : kRgbi[1]) << "line " << y;
        }
        EXPECT_EQ(Pixel(3, 8), kRgbi[14]);  // the cell below keeps its character
    }
}

TEST_F(CgaTextTest, CursorOnTheSecondPageAndBeforeTheStart) {
    // Second 80x25 page: start 4096 bytes; cursor row 1, column 2 of that page.
    machine.Poke(4096 + 160 + 4, ' ');
    machine.Poke(4096 + 160 + 5, 0x1A);
    machine.Crtc(10, 0x06);
    machine.Crtc(11, 0x07);
    machine.Crtc(12, 0x08);
    machine.Crtc(13, 0x00);
    const uint32_t cursor = (4096 + 160 + 4) / 2;
    machine.Crtc(14, static_cast<uint8_t>(cursor >> 8));
    machine.Crtc(15, static_cast<uint8_t>(cursor));
    machine.Frame();
    EXPECT_EQ(Pixel(16, 8 + 6), kRgbi[10]);
    EXPECT_EQ(Pixel(16, 8 + 5), kRgbi[1]);
    // A cursor before the displayed page shows nowhere.
    machine.Crtc(14, 0);
    machine.Crtc(15, 0);
    machine.Frame();
    EXPECT_EQ(Pixel(16, 8 + 6), kRgbi[1]);
    EXPECT_EQ(Pixel(0, 6), kRgbi[14]);
}

// A page that reaches past 16 KB goes on at the start of the memory. The 6845's 14-bit address
// counter goes on past 2000h words there, so the cursor shows on that part of the page for a
// cursor register of 2000h words and up (the register's bits 15-14 do not exist), not for 0.
TEST_F(CgaTextTest, APageReachingPast16KbGoesOnAtTheStartOfTheMemory) {
    machine.Poke(0, ' ');
    machine.Poke(1, 0x1A);  // light green on blue, the first cell past the end
    machine.Crtc(10, 0x06);
    machine.Crtc(11, 0x07);
    machine.Crtc(15, 0);
    // Start 16384 - 160 bytes: the second text row is the memory's first.
    machine.Crtc(12, static_cast<uint8_t>(((16384 - 160) / 2) >> 8));
    machine.Crtc(13, static_cast<uint8_t>((16384 - 160) / 2));
    for (const uint8_t high : {0x20, 0x60, 0xE0, 0x00, 0x40}) {
        SCOPED_TRACE(int{high});
        machine.Crtc(14, high);
        machine.Frame();
        const bool cursor = (high & 0x20) != 0;
        EXPECT_EQ(Pixel(0, 0), kRgbi[14]);
        EXPECT_EQ(Pixel(0, 8), kRgbi[1]);
        EXPECT_EQ(Pixel(0, 8 + 6), cursor ? kRgbi[10] : kRgbi[1]);
        EXPECT_EQ(Pixel(8, 8), kRgbi[14]);
    }
    // The counter wraps after 4000h words: a page started near there shows a cursor at 0.
    machine.Crtc(14, 0);
    machine.Crtc(12, static_cast<uint8_t>((0x4000 - 80) >> 8));
    machine.Crtc(13, static_cast<uint8_t>(0x4000 - 80));
    machine.Frame();
    EXPECT_EQ(Pixel(0, 8 + 6), kRgbi[10]);
    // Exactly reaching 16 KB: start 16384 - 4000 bytes, no cursor on the page.
    machine.Crtc(12, static_cast<uint8_t>((12384 / 2) >> 8));
    machine.Crtc(13, static_cast<uint8_t>(12384 / 2));
    machine.Frame();
    EXPECT_EQ(Pixel(0, 0), kRgbi[14]);
    EXPECT_EQ(Pixel(0, 24 * 8 + 6), kRgbi[14]);
}

// The font RAM is the character generator's: a glyph written through its window shows at the
// next frame, while the window is on and after it is off, without a write to the text.
TEST_F(CgaTextTest, AGlyphWrittenToTheFontRamShowsAtTheNextFrame) {
    machine.Crtc(10, 0x20);  // no cursor
    machine.Frame();
    EXPECT_EQ(Pixel(0, 0), kRgbi[14]);
    machine.card->SetFontRamWindow(true);
    machine.Poke(0xDB * 8, 0x0F);  // row 0 of the full block: the right half only
    machine.Frame();
    EXPECT_EQ(Pixel(0, 0), kRgbi[1]);
    EXPECT_EQ(Pixel(4, 0), kRgbi[14]);
    machine.card->SetFontRamWindow(false);
    machine.card->SetFontRamWindow(true);
    machine.Poke(0xDB * 8 + 1, 0xF0);  // row 1: the left half only
    machine.card->SetFontRamWindow(false);
    machine.Frame();
    EXPECT_EQ(Pixel(0, 0), kRgbi[1]);
    EXPECT_EQ(Pixel(0, 1), kRgbi[14]);
    EXPECT_EQ(Pixel(4, 1), kRgbi[1]);
    EXPECT_EQ(Pixel(0, 2), kRgbi[14]);
}

// Rows of R9 + 1 scan lines fill the 200 lines. The 160x100 sixteen-colour tweak programs 2-line
// rows in 80x25 text (100 rows of 80 cells, R4 = 7Fh, R6 = 64h, R7 = 70h) and fills the screen
// with the half block DEh, each cell two pixels of 4x2 dots: background left, foreground right.
// The character generator takes the row's line modulo 8, so 10-line rows show glyph lines 0
// and 1 again at their bottom. The cursor follows the rows: lines 0-1 of its 2-line row, none
// for a start line below the row.
TEST_F(CgaTextTest, RowsTakeTheMaxScanLinePlusOneLines) {
    machine.Out(0x3D8, 0x09);  // 80 columns, blink off: sixteen background colours
    for (uint32_t cell = 0; cell < 8000; ++cell) {
        machine.Poke(cell * 2, 0xDE);
        machine.Poke(cell * 2 + 1, static_cast<uint8_t>(cell * 7 + cell / 80));
    }
    const auto attribute = [](uint32_t cell) { return static_cast<uint8_t>(cell * 7 + cell / 80); };
    ASSERT_EQ(CgaFont8x8[0xDE * 8], 0x0F);
    for (const auto& [reg, value] : std::initializer_list<std::pair<uint8_t, uint8_t>>{{4, 0x7F},
                                                                                       {6, 0x64},
                                                                                       {7, 0x70},
                                                                                       {9, 0x01},
                                                                                       {10, 0x00},
                                                                                       {11, 0x01},
                                                                                       {14, 0x00},
                                                                                       {15, 81}}) {
        machine.Crtc(reg, value);
    }
    machine.card->CursorHidden = false;
    machine.Frame();
    for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{
             {0, 0}, {5, 1}, {8, 2}, {639, 3}, {320, 101}, {3, 198}, {636, 199}}) {
        const uint32_t cell = static_cast<uint32_t>(y / 2 * 80 + x / 8);
        const uint8_t a = attribute(cell);
        const uint32_t expected = cell == 81  ? kRgbi[a & 0x0F]  // the cursor's two lines
                                  : x % 8 < 4 ? kRgbi[a >> 4]
                                              : kRgbi[a & 0x0F];
        EXPECT_EQ(Pixel(x, y), expected) << x << "," << y;
    }
    machine.Crtc(10, 0x02);
    machine.Frame();
    EXPECT_EQ(Pixel(8, 2), kRgbi[attribute(81) >> 4]);

    // 10-line rows: 20 rows of 80 cells; row 1 starts on line 10.
    machine.Crtc(9, 0x09);
    machine.Crtc(10, 0x20);
    machine.Poke(0, 'A');
    machine.Poke(1, 0x1E);
    machine.Frame();
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool on = ((CgaFont8x8['A' * 8 + y % 8] >> (7 - x)) & 1) != 0;
            EXPECT_EQ(Pixel(x, y), on ? kRgbi[14] : kRgbi[1]) << x << "," << y;
        }
    }
    EXPECT_EQ(Pixel(4, 10), kRgbi[attribute(80) & 0x0F]);
}

// In the graphics modes the CGA takes the bank from bit 0 of the row's line: rows of 4 lines
// (R9 = 3) show each pair of lines twice, and the next row starts a line of 80 bytes further.
TEST(CgaGraphics, TallerRowsRepeatTheirTwoLines) {
    CgaMachine machine;
    ASSERT_TRUE(machine.StartAt());
    machine.Out(0x3D9, 0x0F);
    machine.Out(0x3D8, 0x1E);
    machine.Poke(0, 0x80);       // even bank, line 0
    machine.Poke(0x2000, 0x40);  // odd bank, line 0
    machine.Poke(80, 0x20);      // even bank, line 1
    machine.Crtc(4, 0x7F);
    machine.Crtc(6, 0x32);
    machine.Crtc(9, 0x03);
    machine.Frame();
    const struct {
        int y;
        int lit;  // the one lit pixel of the line's first eight, -1 for none
    } rows[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 2}, {5, -1}, {6, 2}, {8, -1}};
    for (const auto& row : rows) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(machine.Pixel(x, row.y), x == row.lit ? kRgbi[15] : kRgbi[0])
                << x << "," << row.y;
        }
    }
}

TEST(CgaGraphics, TheStartAddressScrollsBothBanks) {
    CgaMachine machine;
    ASSERT_TRUE(machine.StartAt());
    machine.Out(0x3D9, 0x0F);
    machine.Out(0x3D8, 0x1E);
    machine.Poke(2, 0x80);           // even bank, third byte
    machine.Poke(0x2000 + 2, 0x40);  // odd bank, third byte
    machine.Frame();
    EXPECT_EQ(machine.Pixel(16, 0), kRgbi[15]);
    EXPECT_EQ(machine.Pixel(0, 0), kRgbi[0]);
    // One word further: both lines start one word later.
    machine.Crtc(13, 1);
    machine.Frame();
    EXPECT_EQ(machine.Pixel(0, 0), kRgbi[15]);
    EXPECT_EQ(machine.Pixel(16, 0), kRgbi[0]);
    EXPECT_EQ(machine.Pixel(1, 1), kRgbi[15]);
    EXPECT_FALSE(machine.card->RenderScanline(261, 0, 0, nullptr, 0));
}

// The 6845 displays R6 rows; the lines below them show the border colour (colour register bits
// 3-0: blue here), in text and graphics alike.
TEST(CgaFrames, LinesBelowTheDisplayedRowsShowTheBorder) {
    const struct {
        const char* what;
        uint8_t mode;
        uint8_t maxScanLine;
        uint8_t rows;
        int firstBorderLine;
    } cases[] = {
        {"80x25 text, 20 rows", 0x09, 7, 20, 160},
        {"160x100 tweak, 90 rows", 0x09, 1, 90, 180},
        {"320x200, 50 rows", 0x0A, 1, 50, 100},
        {"640x200, 99 rows", 0x1E, 1, 99, 198},
        {"80x25 text, all 25 rows", 0x09, 7, 25, 200},
        {"one-line rows, 120 rows", 0x09, 0, 120, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CgaMachine machine;
        ASSERT_TRUE(machine.StartAt());
        for (uint32_t i = 0; i < 0x4000; ++i) {
            machine.Poke(i, (i & 1) != 0 && (c.mode & 0x02) == 0 ? 0x4E : 0xFF);
        }
        machine.Out(0x3D9, (c.mode & 0x10) != 0 ? 0x0F : 0x01);
        machine.Out(0x3D8, c.mode);
        machine.Crtc(4, 0x7F);
        machine.Crtc(9, c.maxScanLine);
        machine.Crtc(6, c.rows);
        machine.Crtc(10, 0x20);
        machine.Frame();
        const uint32_t border = machine.card->BorderColour;
        for (int y = c.firstBorderLine - 2; y < 200; ++y) {
            const bool shown = y < c.firstBorderLine;
            EXPECT_EQ(machine.Pixel(0, y) == border, !shown) << y;
            EXPECT_EQ(machine.Pixel(300, y) == border, !shown) << y;
        }
    }
}

TEST(CgaPalette, HalftoneAndLightColourOptions) {
    EXPECT_EQ(CgaHalftone(0xFFA80000u), 0xFF323232u);
    EXPECT_EQ(CgaHalftone(0xFFFCFCFCu), 0xFFFCFCFCu);
    EXPECT_EQ(CgaHalftone(CgaHalftone(0xFF54FC54u)), CgaHalftone(0xFF54FC54u));

    CgaMachine machine;
    ASSERT_TRUE(machine.StartAt());
    CgaCard& card = *machine.card;
    machine.Out(0x3D9, 0x30);
    machine.Out(0x3D8, 0x0A);
    EXPECT_EQ(card.Palette[0], kRgbi[0]);
    EXPECT_EQ(card.Palette[1], kRgbi[11]);
    EXPECT_EQ(card.Palette[2], kRgbi[13]);
    EXPECT_EQ(card.Palette[3], kRgbi[15]);
    machine.Out(0x3D9, 0x34);
    EXPECT_EQ(card.Palette[0], kRgbi[4]);
    EXPECT_EQ(card.Palette[1], kRgbi[11]);

    // Colour bit 4 clear: the normal intensities.
    machine.Out(0x3D9, 0x20);
    EXPECT_EQ(card.Palette[1], kRgbi[3]);
    EXPECT_EQ(card.Palette[3], kRgbi[7]);

    // Mode 5, then the light-colour option switched off: entries 1-3 recoloured at the next
    // frame, and the whole frame drawn again.
    machine.Out(0x3D9, 0x10);
    machine.Out(0x3D8, 0x0E);
    EXPECT_EQ(card.Palette[2], kRgbi[12]);
    machine.Frame();
    card.DarkColors = true;
    machine.Frame();
    EXPECT_EQ(card.Palette[1], kRgbi[3]);
    EXPECT_EQ(card.Palette[2], kRgbi[4]);
    EXPECT_EQ(card.Palette[3], kRgbi[7]);
    EXPECT_EQ(machine.Pixel(0, 0), kRgbi[0]);

    // Halftone: applied at the next frame and to every later register change.
    machine.Out(0x3D9, 0x04);
    card.HalftoneColors = true;
    machine.Frame();
    EXPECT_EQ(card.Palette[0], 0xFF323232u);
    EXPECT_EQ(machine.Pixel(0, 0), 0xFF323232u);
    EXPECT_EQ(machine.renderer.Pixel(0, 0), 0xFF323232u);  // the border, grey as well
    machine.Out(0x3D9, 0x0F);
    machine.Frame();
    EXPECT_EQ(card.Palette[0], 0xFFFCFCFCu);
    machine.Out(0x3D9, 0x01);
    machine.Frame();
    EXPECT_EQ(card.Palette[0], CgaHalftone(kRgbi[1]));
    card.HalftoneColors = false;
    machine.Frame();
    EXPECT_EQ(card.Palette[0], kRgbi[1]);

    // Mode 6 draws in the colour register's colour; mode 7 uses the composite table.
    machine.Out(0x3D8, 0x1E);
    EXPECT_EQ(card.Palette[1], kRgbi[1]);
    machine.Out(0x3D8, 0x1A);
    machine.Poke(0, 0x12);
    machine.Frame();
    EXPECT_EQ(machine.Pixel(0, 0), kComposite[1]);
    EXPECT_EQ(machine.Pixel(1, 0), kComposite[2]);
}

// The Tandy 16-colour modes draw pixel value i in RGBI colour i, also when a 320x200 mode with
// its four colours, or the composite mode, came before.
TEST(CgaPalette, TandySixteenColourModesShowTheRgbiColours) {
    for (const uint8_t before : {0x0A, 0x1A}) {
        for (const uint8_t tandy : {0x9A, 0x8E}) {
            SCOPED_TRACE(testing::Message() << std::hex << int{before} << " then " << int{tandy});
            CgaMachine machine;
            ASSERT_TRUE(machine.StartAt());
            machine.Out(0x3D9, 0x34);
            machine.Out(0x3D8, before);
            machine.Out(0x3D9, 0x80);
            machine.Out(0x3D8, tandy);
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(machine.card->Palette[i], kRgbi[i]) << i;
            }
        }
    }
}

// The Tandy 640x200 mode is the PCjr's four-colour mode: its colours come from the colour register
// as in 320x200, bits 3-0 the background, bit 5 cyan, magenta and white (the palette the BIOS's
// mode 0Ah selects with A0h) or green, red and brown, bit 4 the intense ones, so INT 10h AH=0Bh
// recolours it. The border stays black, and the mode shown before makes no difference.
TEST(CgaPalette, TheTandy640ModeTakesItsFourColoursFromTheColourRegister) {
    struct Case {
        uint8_t color;
        uint32_t colours[4];
    };
    const Case cases[] = {
        {0xA0, {kRgbi[0], kRgbi[3], kRgbi[5], kRgbi[7]}},
        {0x80, {kRgbi[0], kRgbi[2], kRgbi[4], kRgbi[6]}},
        {0xB0, {kRgbi[0], kRgbi[11], kRgbi[13], kRgbi[15]}},
        {0xA9, {kRgbi[9], kRgbi[3], kRgbi[5], kRgbi[7]}},
    };
    for (const Case& c : cases) {
        for (const uint8_t before : {0x29, 0x0A, 0x1A}) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << int{c.color} << " after " << int{before});
            CgaMachine machine;
            ASSERT_TRUE(machine.StartAt());
            machine.Out(0x3D9, 0x34);
            machine.Out(0x3D8, before);
            machine.ShowTandy640(c.color);
            ASSERT_EQ(machine.card->VideoMode, CgaCard::kModeTandy640);
            for (int32_t x = 0; x < 4; ++x) {
                EXPECT_EQ(machine.Pixel(x, 0), c.colours[x]) << x;
                EXPECT_EQ(machine.Pixel(636 + x, 199), c.colours[x]) << x;
            }
            EXPECT_EQ(machine.renderer.BorderColour(), kRgbi[0]);
            // A colour write alone (INT 10h AH=0Bh) recolours the picture at once.
            machine.Out(0x3D9, c.color ^ 0x20);
            machine.Frame();
            const int intense = (c.color & 0x10) != 0 ? 8 : 0;
            EXPECT_EQ(machine.Pixel(2, 0), kRgbi[((c.color & 0x20) != 0 ? 4 : 5) + intense]);
        }
    }
}

// Mode bit 3 clear turns the video off: the whole frame shows the border colour alone. The window
// around the frame shows it too.
TEST(CgaGraphics, VideoOffLeavesOnlyTheBorderColour) {
    CgaMachine machine;
    ASSERT_TRUE(machine.StartAt());
    machine.Out(0x3D9, 0x22);
    for (uint32_t i = 0; i < 0x4000; ++i) {
        machine.Poke(i, 0x5A);
    }
    for (const uint8_t mode : {0x21, 0x02}) {
        SCOPED_TRACE(int{mode});
        machine.Out(0x3D8, mode);
        machine.Frame();
        for (int32_t y = 0; y < machine.renderer.height; y += 7) {
            for (int32_t x = 0; x < machine.renderer.width; x += 3) {
                ASSERT_EQ(machine.renderer.Pixel(x, y), kRgbi[2]) << x << "," << y;
            }
        }
        EXPECT_EQ(machine.renderer.BorderColour(), kRgbi[2]);
    }
    machine.Out(0x3D8, 0x0A);
    machine.Frame();
    EXPECT_EQ(machine.Pixel(1, 0), kRgbi[3]);
}

}  // namespace
}  // namespace emu
