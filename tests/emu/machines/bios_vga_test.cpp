// SPDX-License-Identifier: GPL-2.0-or-later
// INT 10h with the VGA video type on the VGA board: the mode set with its registers, colour table
// and data area, the palette and DAC functions, the queries of AH=11h, 12h and 1Ah, and the VGA
// fields that the video option ROM leaves in the data area.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "emu/cpu/x86_cpu_8086.h"
#include "emu/machines/bios_font_8x8.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "emu/video/vga/vga_dac.h"
#include "emu/video/vga/vga_graphics.h"
#include "emu/video/vga/vga_sequencer.h"
#include "tests/emu/machines/counting_adapter.h"
#include "tests/emu/video/vga/vga_bios_board.h"

namespace emu {
namespace {

using vga_test::VgaBiosBoard;

class BiosVgaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.PowerOn());
        cpu = board.cpu;
        card = board.card;
    }
    bool Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        test::LoadCallRegisters(*cpu, ax, bx, cx, dx);
        return board.bios->HandleInt10(0x10, cpu);
    }
    // ES = 2000h for the guest buffers.
    void SetEs(uint16_t segment) { cpu->LoadDataSegment(&cpu->ES, segment, false); }

    VgaBiosBoard board;
    X86Cpu8086* cpu = nullptr;
    VgaCard* card = nullptr;
};

// The device of a trace line: the text in its brackets.
std::string DeviceOf(const std::string& line) {
    return line.substr(1, line.find(']') - 1);
}

TEST_F(BiosVgaTest, Mode03hProgramsTheCardInOrder) {
    card->TraceWriteCtrl = true;
    card->CrtController->TracePORTS[2] = true;
    card->Sequencer->TracePORTS[2] = true;
    card->GraphicsController->TracePORTS[2] = true;
    card->AttributeController->TracePORTS[0] = true;
    card->Dac->TraceWriteDATA = true;
    board.TakeLines();
    card->Reg3D8 = 0xFF;
    ASSERT_TRUE(Int10(0x0003));
    std::vector<std::string> devices;
    std::vector<std::string> lines;
    for (const std::string& line : board.TakeLines()) {
        if (devices.empty() || devices.back() != DeviceOf(line)) {
            devices.push_back(DeviceOf(line));
        }
        lines.push_back(line);
    }
    EXPECT_EQ(devices, (std::vector<std::string>{"VGA", "VGA CRTC", "VGA SEQ", "VGA GFX",
                                                 "VGA ATTRC", "VGA DAC"}));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "[VGA CRTC] =>REG[11h] = 00h (Vert. Retrace End)");
    // 21 attribute indexes, then the display on; 64 colours of three components.
    size_t indexes = 0;
    size_t colours = 0;
    for (const std::string& line : lines) {
        indexes += line.rfind("[VGA ATTRC] =>INDEX", 0) == 0 ? 1 : 0;
        colours += line.rfind("[VGA DAC] =>DATA", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(indexes, 22u);
    EXPECT_EQ(colours, 64u * 3);
    EXPECT_EQ(card->AttributeController->SelectedIndex(), 0);
    EXPECT_TRUE(card->AttributeController->paletteSource);

    EXPECT_EQ(card->Reg3D9, 0x00);
    EXPECT_EQ(card->Reg3D8, 0x09);
    EXPECT_EQ(card->Reg3DB, 0x00);
    EXPECT_EQ(board.Ram8(0x484), 0x18);
    EXPECT_EQ(board.Ram8(0x449), 0x03);
    EXPECT_EQ(board.Ram16(0x44A), 80);
    EXPECT_EQ(board.Ram16(0x44C), 0x1000);
    for (uint32_t a = 0xB8000; a < 0xC0000; a += 0x7FE) {
        EXPECT_EQ(board.memory->ReadWord(a, 0), 0x0720) << std::hex << a;
    }
}

TEST_F(BiosVgaTest, Mode03hText) {
    ASSERT_TRUE(Int10(0x0003));
    board.memory->WriteByte(0xB8000, 'A');
    board.memory->WriteByte(0xB8001, 0x1E);
    board.Frame();
    board.SaveFrame("bios_mode03");
    ASSERT_EQ(board.renderer.width, 640);
    ASSERT_EQ(board.renderer.height, 200);
    for (int32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(board.Pixel(x, 0), x >= 2 && x <= 4 ? 0xFFFCFC54u : 0xFF0000A8u) << x;
        // The cursor bar, yellow on rows 6 and 7 in blink phase 0.
        EXPECT_EQ(board.Pixel(x, 6), 0xFFFCFC54u) << x;
        EXPECT_EQ(board.Pixel(x, 7), 0xFFFCFC54u) << x;
    }
    card->BlinkPhase = true;
    card->MemoryChanged = true;
    board.Frame();
    EXPECT_EQ(board.Pixel(0, 7), 0xFF0000A8u);
}

// A text mode set with AL bit 7 keeps the screen: the character set it loads goes to plane 2
// and leaves the characters and attributes of every cell.
TEST_F(BiosVgaTest, ATextModeSetWithBit7KeepsTheText) {
    ASSERT_TRUE(Int10(0x0003));
    const uint32_t cells[] = {0, 7, 32, 80 * 12 + 40, 80 * 24 + 79};
    for (uint32_t cell : cells) {
        board.memory->WriteByte(0xB8000 + cell * 2, static_cast<uint8_t>('A' + cell % 26));
        board.memory->WriteByte(0xB8000 + cell * 2 + 1, 0x1E);
    }
    ASSERT_TRUE(Int10(0x0083));
    for (uint32_t cell : cells) {
        EXPECT_EQ(board.memory->ReadByte(0xB8000 + cell * 2, 0), 'A' + cell % 26) << cell;
        EXPECT_EQ(board.memory->ReadByte(0xB8000 + cell * 2 + 1, 0), 0x1E) << cell;
    }
}

TEST_F(BiosVgaTest, Mode13hAnd12h) {
    card->Reg3D8 = 0x5A;
    board.memory->WriteByte(0xA0000 + 0x1234, 0x77);
    ASSERT_TRUE(Int10(0x0013));
    EXPECT_EQ(card->ScreenWidth, 320);
    EXPECT_EQ(card->ScreenHeight, 200);
    EXPECT_EQ(card->Dac->WriteIndex, 0x00);  // 256 entries, wrapped
    EXPECT_EQ(card->PaletteColors[0x0F], 0xFFFCFCFCu);
    EXPECT_EQ(card->PaletteColors[0x20], 0xFF0000FCu);
    EXPECT_EQ(card->PaletteColors[0xFF], 0xFF000000u);
    EXPECT_EQ(board.memory->ReadByte(0xA0000 + 0x1234, 0), 0x00);
    EXPECT_EQ(board.Ram16(0x44C), 0xFC00);
    EXPECT_EQ(board.Ram16(0x44A), 40);
    // The CGA ports are left alone above mode 0Ch.
    EXPECT_EQ(card->Reg3D8, 0x5A);

    ASSERT_TRUE(Int10(0x0012));
    EXPECT_EQ(card->ScreenWidth, 640);
    EXPECT_EQ(card->ScreenHeight, 480);
    EXPECT_EQ(board.Ram8(0x484), 0x4F);
    EXPECT_EQ(board.Ram16(0x44C), 0xC800);
    ASSERT_TRUE(Int10(0x0C04, 0, 10, 20));
    ASSERT_TRUE(Int10(0x0C09, 0, 11, 20));
    board.Frame();
    board.SaveFrame("bios_mode12");
    EXPECT_EQ(board.Pixel(10, 20), 0xFFA80000u);
    // Colour 9 is light blue: colours 8-15 use the intense half of the colour table.
    EXPECT_EQ(board.Pixel(11, 20), 0xFF5454FCu);
    EXPECT_EQ(board.Pixel(12, 20), 0xFF000000u);
}

// Mode 07h is the VGA's monochrome text: its cells live at B0000h and its CRT controller answers at
// 3B4h, as the data area says (0040:0063), 80 columns on 4 KB pages, cleared to blanks. Every text
// service works there: the cursor, the teletype, reading and writing characters, the scroll and
// the pages, and what they write is what the card shows.
TEST_F(BiosVgaTest, Mode07hTextLivesAtB0000hWithTheCrtcAt3B4h) {
    constexpr uint32_t kMono = 0xB0000;
    auto cell = [&](uint32_t page, uint32_t row, uint32_t column) {
        const uint32_t at = kMono + page * 0x1000 + (row * 80 + column) * 2;
        return static_cast<uint16_t>(board.memory->ReadByte(at, 0) |
                                     board.memory->ReadByte(at + 1, 0) << 8);
    };
    // A picture left in every plane by a graphics mode, the font plane included.
    ASSERT_TRUE(Int10(0x0012));
    for (uint32_t at = 0xA0000; at < 0xA2000; ++at) {
        board.memory->WriteByte(at, 0xFF);
    }
    ASSERT_TRUE(Int10(0x0007));
    EXPECT_EQ(board.Ram16(0x463), 0x03B4);
    EXPECT_EQ(board.Ram16(0x44A), 80);
    EXPECT_EQ(board.Ram16(0x44C), 0x1000);
    EXPECT_EQ(board.Ram8(0x484), 24);
    EXPECT_EQ(board.Ram8(0x465), 0x29);
    EXPECT_EQ(cell(0, 0, 0), 0x0720);
    EXPECT_EQ(cell(7, 24, 79), 0x0720);
    // The configuration query tells the monochrome ports (BH=01h) from the colour ones.
    ASSERT_TRUE(Int10(0x1200, 0x0010));
    EXPECT_EQ(cpu->BX(), 0x0103);

    ASSERT_TRUE(Int10(0x0200, 0x0000, 0, 0x0205));
    EXPECT_EQ(card->CrtController->cursorLocation, 2 * 80 + 5);
    ASSERT_TRUE(Int10(0x0E41));
    EXPECT_EQ(cell(0, 2, 5), 0x0741);
    EXPECT_EQ(card->CrtController->cursorLocation, 2 * 80 + 6);
    ASSERT_TRUE(Int10(0x0942, 0x0070, 3));
    ASSERT_TRUE(Int10(0x0A43, 0x0000, 1));
    EXPECT_EQ(cell(0, 2, 6), 0x7043);
    EXPECT_EQ(cell(0, 2, 8), 0x7042);
    EXPECT_EQ(cell(0, 2, 9), 0x0720);
    ASSERT_TRUE(Int10(0x0800));
    EXPECT_EQ(cpu->AX(), 0x7043);
    ASSERT_TRUE(Int10(0x0300));
    EXPECT_EQ(cpu->DX(), 0x0206);

    // A line up over the whole screen, then a line down of a window.
    ASSERT_TRUE(Int10(0x0601, 0x0700, 0x0000, 0x184F));
    EXPECT_EQ(cell(0, 1, 5), 0x0741);
    EXPECT_EQ(cell(0, 24, 0), 0x0720);
    ASSERT_TRUE(Int10(0x0701, 0x0F00, 0x0005, 0x0305));
    EXPECT_EQ(cell(0, 2, 5), 0x0741);
    EXPECT_EQ(cell(0, 0, 5), 0x0F20);

    // Page 1 starts 4 KB on; the teletype writes to the page that BH names.
    ASSERT_TRUE(Int10(0x0501));
    EXPECT_EQ(board.Ram16(0x44E), 0x1000);
    EXPECT_EQ(card->CrtController->startAddress, 0x0800u);
    ASSERT_TRUE(Int10(0x0E5A, 0x0100));
    EXPECT_EQ(cell(1, 0, 0), 0x075A);
    EXPECT_EQ(card->CrtController->cursorLocation, 0x0800 + 1);
    // The card shows page 1's Z in normal grey on black: the top row of its glyph is lit.
    board.Frame();
    board.SaveFrame("bios_mode07");
    EXPECT_EQ(board.Pixel(1, 0), 0xFFA8A8A8u);
    EXPECT_EQ(board.Pixel(1, 100), 0xFF000000u);
    // Line drawing runs on through the ninth column of its cells, and attribute bit 7 blinks
    // instead of lighting the background; the cell's lines below the 8 x 8 glyph are blank.
    ASSERT_TRUE(Int10(0x0200, 0x0100, 0, 0x0200));
    ASSERT_TRUE(Int10(0x09C4, 0x0107, 2));
    ASSERT_TRUE(Int10(0x0200, 0x0100, 0, 0x0203));
    ASSERT_TRUE(Int10(0x0958, 0x0187, 1));
    int32_t line = 0;
    while (line < kBiosGlyphHeight - 1 && BiosFont8x8[0xC4 * kBiosGlyphHeight + line] != 0xFF) {
        ++line;
    }
    board.Frame();
    EXPECT_EQ(board.Pixel(8, 2 * 14 + line), 0xFFA8A8A8u);
    EXPECT_EQ(board.Pixel(3 * 9, 2 * 14 + 10), 0xFF000000u);
    // The teletype scrolls page 1 alone at its bottom.
    ASSERT_TRUE(Int10(0x0200, 0x0100, 0, 0x1800));
    ASSERT_TRUE(Int10(0x0E51, 0x0100));
    ASSERT_TRUE(Int10(0x0E0A, 0x0100));
    EXPECT_EQ(cell(1, 23, 0), 0x0751);
    EXPECT_EQ(cell(1, 24, 0), 0x0720);
    EXPECT_EQ(cell(0, 2, 5), 0x0741);
}

// Mode 07h's characters are 14 lines tall (0040:0085). With cursor emulation on, the VGA BIOS
// scales a shape given for the colour card's 8-line cells to them, so the usual 06h-07h cursor
// sits at the cell's bottom; AH=03h still reports the shape as given, and shapes outside 8 lines
// (an end line of 8 or more is one for the 14-line cell already), a hidden cursor, 8-line modes
// and emulation turned off (0040:0087 bit 0) go to the CRTC as they are. The graphics modes'
// characters are the 8 x 8 font's, 8 lines tall.
TEST_F(BiosVgaTest, CursorEmulationFitsShapesToMode07hCells) {
    ASSERT_TRUE(Int10(0x0007));
    EXPECT_EQ(board.Ram8(0x485), 14);
    EXPECT_EQ(card->CrtController->cursorStart, 12);
    EXPECT_EQ(card->CrtController->cursorEnd, 13);
    struct Case {
        uint8_t mode;
        uint8_t control;
        uint16_t shape;
        int32_t start;
        uint8_t end;
    };
    const Case cases[] = {
        {0x07, 0x60, 0x0607, 12, 13}, {0x07, 0x60, 0x0007, 0, 13}, {0x07, 0x60, 0x0406, 7, 11},
        {0x07, 0x60, 0x0B0C, 11, 12}, {0x07, 0x60, 0x2607, 6, 7},  {0x07, 0x61, 0x0607, 6, 7},
        {0x07, 0x60, 0x000D, 0, 13},  {0x03, 0x60, 0x0607, 6, 7},  {0x03, 0x60, 0x0007, 0, 7},
        {0x12, 0x60, 0x0607, 6, 7},   {0x13, 0x60, 0x0007, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.mode} << " " << c.shape);
        ASSERT_TRUE(Int10(c.mode));
        EXPECT_EQ(board.Ram8(0x485), c.mode == 0x07 ? 14 : 8);
        board.memory->WriteByte(0x487, c.control);
        ASSERT_TRUE(Int10(0x0100, 0, c.shape));
        EXPECT_EQ(card->CrtController->cursorStart, c.start);
        EXPECT_EQ(card->CrtController->cursorEnd, c.end);
        ASSERT_TRUE(Int10(0x0300));
        EXPECT_EQ(cpu->CX(), c.shape);
    }
    board.memory->WriteByte(0x487, 0x60);
}

// Mode 07h shows the monochrome attributes in the IBM VGA BIOS's greys: the palette gives 08h to
// foregrounds 1-7, 10h to 8 and 18h to 9-15, and the mode's colour table makes 08h and 10h normal
// grey and 18h bright white, so "intense black" text is as visible as normal text, as the IBM
// card shows it. Each cell holds a full block: its top lines are the foreground, line 10 (below
// the 8 x 8 glyph) the background, line 13 the underline of attribute 01h.
TEST_F(BiosVgaTest, Mode07hAttributesShowTheIbmGreys) {
    constexpr uint32_t kBlack = 0xFF000000u;
    constexpr uint32_t kGrey = 0xFFA8A8A8u;
    constexpr uint32_t kBright = 0xFFFCFCFCu;
    struct Case {
        uint8_t attribute;
        uint32_t foreground;
        uint32_t background;
        uint32_t underline;
    };
    const Case cases[] = {
        {0x07, kGrey, kBlack, kBlack},  {0x0F, kBright, kBlack, kBlack}, {0x08, kGrey, kBlack, kBlack},
        {0x70, kBlack, kGrey, kGrey},   {0x01, kGrey, kBlack, kGrey},    {0x09, kBright, kBlack, kBright},
        {0x00, kBlack, kBlack, kBlack},
    };
    ASSERT_TRUE(Int10(0x0007));
    for (uint16_t column = 0; column < std::size(cases); ++column) {
        ASSERT_TRUE(Int10(0x0200, 0x0000, 0, column));
        ASSERT_TRUE(Int10(0x09DB, cases[column].attribute, 1));
    }
    // The cursor out of the way, below the cells looked at.
    ASSERT_TRUE(Int10(0x0200, 0x0000, 0, 0x1000));
    board.Frame();
    for (int32_t column = 0; column < static_cast<int32_t>(std::size(cases)); ++column) {
        const Case& c = cases[column];
        SCOPED_TRACE(testing::Message() << std::hex << int{c.attribute});
        EXPECT_EQ(board.Pixel(column * 9 + 1, 0), c.foreground);
        EXPECT_EQ(board.Pixel(column * 9 + 1, 10), c.background);
        EXPECT_EQ(board.Pixel(column * 9 + 1, 13), c.underline);
    }
}

// In the planar modes and in 640x200 (plane 0 alone) the CRT controller counts the start in bytes
// of a plane, which is what the page offset (0040:004E) and the pixel and character services
// count in; in 320x200 it counts words of the odd/even pair: page 1 shows what the services draw
// on it, in the 40-column text mode as in the graphics modes. Pages lie within the
// window of the mode (64 KB at A0000h, 32 KB at B8000h): one beyond it is refused, where its
// offset would wrap in the data area's word and page 0 show instead.
TEST_F(BiosVgaTest, ThePageShownIsThePageDrawn) {
    struct Case {
        uint8_t mode;
        uint16_t pageSize;
        uint32_t start;
        uint8_t pages;
    };
    const Case cases[] = {
        {0x0D, 0x2000, 0x2000, 8}, {0x0E, 0x4000, 0x4000, 4}, {0x10, 0x7000, 0x7000, 2},
        {0x12, 0xC800, 0xC800, 1}, {0x13, 0xFC00, 0x7E00, 1}, {0x04, 0x4000, 0x2000, 2},
        {0x06, 0x4000, 0x4000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.mode});
        ASSERT_TRUE(Int10(c.mode));
        if (c.pages < 8) {
            EXPECT_FALSE(Int10(static_cast<uint16_t>(0x0500 | c.pages)));
            EXPECT_EQ(board.Ram8(0x462), 0);
            EXPECT_EQ(board.Ram16(0x44E), 0);
        }
        if (c.pages < 2) {
            continue;
        }
        ASSERT_TRUE(Int10(0x0501));
        EXPECT_EQ(board.Ram16(0x44E), c.pageSize);
        EXPECT_EQ(card->CrtController->startAddress, c.start);
        ASSERT_TRUE(Int10(0x0C0F, 0, 3, 20));
        ASSERT_TRUE(Int10(0x0E41, 0x010F));
        board.Frame();
        const uint32_t background = board.Pixel(100, 100);
        EXPECT_NE(board.Pixel(3, 20), background);
        uint32_t lit = 0;
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                lit += board.Pixel(x, y) != background ? 1u : 0u;
            }
        }
        EXPECT_GT(lit, 0u);
    }
    // Mode 01h: 40 columns on 2 KB pages.
    ASSERT_TRUE(Int10(0x0001));
    ASSERT_TRUE(Int10(0x0507));
    EXPECT_EQ(board.Ram16(0x44E), 0x3800);
    EXPECT_EQ(card->CrtController->startAddress, 0x1C00u);
    ASSERT_TRUE(Int10(0x0200, 0x0700, 0, 0x0127));
    EXPECT_EQ(card->CrtController->cursorLocation, 0x1C00 + 40 + 39);
    ASSERT_TRUE(Int10(0x0E41, 0x0700));
    EXPECT_EQ(board.memory->ReadByte(0xB8000 + 0x3800 + (40 + 39) * 2, 0), 'A');
    EXPECT_EQ(card->CrtController->cursorLocation, 0x1C00 + 80);
}

// Every service of the VGA BIOS against what a guest can leave in the data area and its
// registers: 65535 columns with the cursor on the bottom row, or every field beyond what the card
// has (page 7 of 65535 bytes, a page offset of 65535, cursors past the screen, 256 rows), and
// counts of 65535. One call touches no more video memory than one 640 x 200 picture with five
// accesses a pixel (a scroll reads a pixel, moves it and fills its place), and returns at once:
// the calls that walked 65535 columns took half a minute and more.
TEST_F(BiosVgaTest, HostileDataAreaValuesKeepEachCallWithinAScreen) {
    constexpr uint64_t kPictureWork = 5u * 640 * 200;
    constexpr auto kGenerousTime = std::chrono::seconds(2);
    enum class Fields { kWide, kEverythingWrong };
    struct Case {
        const char* name;
        uint16_t mode;
        Fields fields;
        uint16_t ax;
        uint16_t bx;
        uint16_t cx;
        uint16_t dx;
        // The call reaches video memory (a scroll, a glyph, a cell, a pixel).
        bool touches;
    };
    const Case cases[] = {
        {"teletype scroll, mode 13h", 0x13, Fields::kWide, 0x0E0A, 0x000F, 0, 0, true},
        {"teletype scroll, mode 12h", 0x12, Fields::kWide, 0x0E0A, 0x000F, 0, 0, true},
        {"teletype scroll, mode 03h", 0x03, Fields::kWide, 0x0E0A, 0x0000, 0, 0, true},
        {"teletype glyph, mode 12h", 0x12, Fields::kEverythingWrong, 0x0EDB, 0x070F, 0, 0, true},
        {"teletype cell, mode 03h", 0x03, Fields::kEverythingWrong, 0x0E41, 0x0700, 0, 0, true},
        {"scroll up, mode 13h", 0x13, Fields::kWide, 0x0601, 0x0F00, 0, 0xFFFF, true},
        {"scroll down, mode 12h", 0x12, Fields::kWide, 0x0702, 0x0F00, 0, 0x18FF, true},
        {"window scroll, mode 12h", 0x12, Fields::kWide, 0x0601, 0x000F, 0, 0x18FF, true},
        {"blank window, mode 03h", 0x03, Fields::kEverythingWrong, 0x0600, 0x1F00, 0, 0xFFFF, true},
        {"glyphs, mode 13h", 0x13, Fields::kWide, 0x09DB, 0x000F, 0xFFFF, 0, true},
        {"glyphs, mode 12h", 0x12, Fields::kWide, 0x0AB1, 0x0009, 0xFFFF, 0, true},
        {"cells, mode 03h", 0x03, Fields::kWide, 0x0941, 0x001E, 0xFFFF, 0, true},
        {"characters on page 7, mode 03h", 0x03, Fields::kEverythingWrong, 0x0A42, 0x0700, 0xFFFF,
         0, true},
        {"pixel, mode 13h", 0x13, Fields::kWide, 0x0C0F, 0, 639, 199, true},
        {"pixel, mode 12h", 0x12, Fields::kEverythingWrong, 0x0C0F, 0, 0xFFFF, 0xFFFF, false},
        {"read pixel, mode 13h", 0x13, Fields::kEverythingWrong, 0x0D00, 0, 639, 199, true},
        {"read character, mode 03h", 0x03, Fields::kEverythingWrong, 0x0800, 0x0700, 0, 0, true},
        {"mode set", 0x03, Fields::kEverythingWrong, 0x0013, 0, 0, 0, false},
        {"cursor position", 0x12, Fields::kEverythingWrong, 0x0200, 0x0700, 0, 0xFFFF, false},
        {"active page", 0x03, Fields::kEverythingWrong, 0x0507, 0, 0, 0, false},
        {"video state", 0x13, Fields::kEverythingWrong, 0x0F00, 0, 0, 0, false},
        {"palette registers", 0x12, Fields::kEverythingWrong, 0x1002, 0, 0, 0xFFFF, false},
        {"DAC block write", 0x13, Fields::kEverythingWrong, 0x1012, 0x00FF, 0xFFFF, 0xFFFF, false},
        {"DAC block read", 0x13, Fields::kEverythingWrong, 0x1017, 0x0000, 0xFFFF, 0xFFFF, false},
        {"font query", 0x03, Fields::kEverythingWrong, 0x1130, 0x0300, 0, 0, false},
        {"VBE palette", 0x13, Fields::kEverythingWrong, 0x4F09, 0, 0xFFFF, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Int10(c.mode));
        SetEs(0x2000);
        uint8_t* ram = board.memory->RamBase();
        auto word = [&](uint32_t address, uint16_t value) {
            ram[address] = static_cast<uint8_t>(value);
            ram[address + 1] = static_cast<uint8_t>(value >> 8);
        };
        word(0x44A, 0xFFFF);
        word(0x450, 0x1800);
        if (c.fields == Fields::kEverythingWrong) {
            word(0x44C, 0xFFFF);
            word(0x44E, 0xFFFF);
            for (uint32_t page = 0; page < 8; ++page) {
                word(0x450 + page * 2, 0xFFFF);
            }
            ram[0x462] = 0x07;
            ram[0x484] = 0xFF;
        }
        test::CountingAdapter counter(card);
        board.bios->Attach(cpu, &counter, BiosX86::kVideoVga, nullptr);
        const auto start = std::chrono::steady_clock::now();
        Int10(c.ax, c.bx, c.cx, c.dx);
        const auto took = std::chrono::steady_clock::now() - start;
        board.bios->Attach(cpu, card, BiosX86::kVideoVga, nullptr);
        EXPECT_EQ(counter.accesses > 0, c.touches) << counter.accesses;
        EXPECT_LE(counter.accesses, kPictureWork);
        EXPECT_LT(took, kGenerousTime);
    }
}

// In the planar modes the scroll's fill and the glyphs write a byte of each plane at once under a
// mask of its pixels: the planes and the graphics controller's write registers must end as the
// pixel service (AH=0Ch) leaves them when it writes the same pixels one by one, whatever the
// window, fill, glyph, colours and the planes' contents. A glyph colour with bit 7 XORs into the
// picture: there the pixel service writes each set pixel's colour XOR the colour it had.
TEST_F(BiosVgaTest, PlanarFillsAndGlyphsLeaveWhatThePixelsLeave) {
    std::mt19937 random(12);
    auto next = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    uint8_t* ram = board.memory->RamBase();
    // INT 1Fh's glyphs of characters 80h-FFh, at 3000:0000.
    for (uint32_t i = 0; i < 0x400; ++i) {
        ram[0x30000 + i] = static_cast<uint8_t>(next(256));
    }
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const uint8_t modes[] = {0x0D, 0x0E, 0x10, 0x12};
        ASSERT_TRUE(Int10(modes[next(4)] | 0x80));
        ram[0x7C] = 0x00;
        ram[0x7D] = 0x00;
        ram[0x7E] = 0x00;
        ram[0x7F] = 0x30;
        const uint32_t columns = board.Ram16(0x44A);
        const bool glyphs = next(2) == 0;
        uint16_t ax = 0;
        uint16_t bx = 0;
        uint16_t cx = 0;
        uint16_t dx = 0;
        // The pixels the call writes, and their colours.
        std::vector<std::array<uint32_t, 3>> pixels;
        if (glyphs) {
            const auto character = static_cast<uint8_t>(next(256));
            const auto colour = static_cast<uint8_t>(next(256));
            const uint32_t row = next(25);
            const uint32_t column = next(columns);
            const uint32_t count = 1 + next(3 * columns);
            ram[0x450] = static_cast<uint8_t>(column);
            ram[0x451] = static_cast<uint8_t>(row);
            ax = static_cast<uint16_t>((next(2) == 0 ? 0x0900 : 0x0A00) | character);
            bx = colour;
            cx = static_cast<uint16_t>(count);
            const uint32_t glyph =
                character < 0x80 ? 0xFFA6E + character * 8u : 0x30000 + (character - 0x80u) * 8;
            const uint32_t first = row * columns + column;
            const uint32_t end = std::min(first + count, 25 * columns);
            for (uint32_t cell = first; cell < end; ++cell) {
                for (uint32_t k = 0; k < 8; ++k) {
                    const uint8_t bits = board.memory->ReadByte(glyph + k, 0);
                    for (uint32_t bit = 0; bit < 8; ++bit) {
                        const bool set = (bits & (0x80 >> bit)) != 0;
                        if (set || (colour & 0x80) == 0) {
                            pixels.push_back({cell % columns * 8 + bit, cell / columns * 8 + k,
                                              set ? colour : 0u});
                        }
                    }
                }
            }
        } else {
            const uint32_t left = next(columns);
            const uint32_t top = next(25);
            const uint32_t right = left + next(256 - left);
            const uint32_t bottom = top + next(256 - top);
            const auto fill = static_cast<uint8_t>(next(256));
            ax = static_cast<uint16_t>((next(2) == 0 ? 0x0600 : 0x0700) | next(30));
            bx = static_cast<uint16_t>(fill << 8);
            cx = static_cast<uint16_t>(top << 8 | left);
            dx = static_cast<uint16_t>(bottom << 8 | right);
            for (uint32_t y = top * 8; y < std::min(bottom * 8 + 8, 200u); ++y) {
                for (uint32_t x = left * 8; x < std::min(right * 8 + 8, columns * 8); ++x) {
                    pixels.push_back({x, y, fill});
                }
            }
        }
        const bool exclusive = glyphs && (bx & 0x80) != 0;
        // The colour of a pixel in the planes, which hold a byte of each at every address.
        auto planarPixel = [&](uint32_t x, uint32_t y) {
            const uint32_t entry = columns * y + x / 8;
            uint32_t colour = 0;
            for (uint32_t plane = 0; plane < 4; ++plane) {
                colour |= ((card->Memory[entry * 4 + plane] >> (7 - x % 8)) & 1u) << plane;
            }
            return colour;
        };
        std::vector<uint8_t> planes(card->VideoMemoryBytes);
        for (uint8_t& b : planes) {
            b = static_cast<uint8_t>(next(256));
        }
        std::vector<uint8_t> results[2];
        uint32_t registers[2][4] = {};
        for (int path = 0; path < 2; ++path) {
            std::copy(planes.begin(), planes.end(), card->Memory);
            if (path == 0) {
                Int10(ax, bx, cx, dx);
            } else {
                for (const auto& [x, y, colour] : pixels) {
                    const uint32_t value = exclusive ? (planarPixel(x, y) ^ colour) & 0x0F : colour;
                    ASSERT_TRUE(Int10(static_cast<uint16_t>(0x0C00 | value), 0,
                                      static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
                }
            }
            results[path].assign(card->Memory, card->Memory + card->VideoMemoryBytes);
            registers[path][0] = card->GraphicsController->Value(3);
            registers[path][1] = card->GraphicsController->Value(5);
            registers[path][2] = card->GraphicsController->Value(8);
            registers[path][3] = static_cast<uint32_t>(card->GraphicsController->SelectedIndex());
        }
        if (exclusive) {
            // The pixel service wrote only the set pixels, so its bit mask is the last set one's;
            // the glyphs leave that of a character column's last pixel whichever pixels they set.
            registers[1][2] = 0x01;
        }
        EXPECT_TRUE(results[0] == results[1]) << "mode " << int{board.Ram8(0x449)} << ", AX " << ax
                                              << ", BX " << bx << ", CX " << cx << ", DX " << dx;
        if (!pixels.empty()) {
            EXPECT_TRUE(std::equal(registers[0], registers[0] + 4, registers[1]));
        }
    }
}

TEST_F(BiosVgaTest, ModesWithoutValuesProgramTheRegistersAndFail) {
    ASSERT_TRUE(Int10(0x0003));
    for (uint16_t mode : {0x0B, 0x0C, 0x0F, 0x11}) {
        EXPECT_FALSE(Int10(mode)) << mode;
        EXPECT_EQ(board.Ram8(0x449), 0x03);
    }
    // 0Fh's registers arrived: misc output A2h.
    EXPECT_EQ(card->MiscOutput, 0xE3);
    EXPECT_FALSE(Int10(0x000F));
    EXPECT_EQ(card->MiscOutput, 0xA2);
    EXPECT_FALSE(Int10(0x0014));
}

TEST_F(BiosVgaTest, PaletteAndDacFunctions) {
    ASSERT_TRUE(Int10(0x0012));
    // AX=1000h: palette register 3 := 3Fh.
    ASSERT_TRUE(Int10(0x1000, 0x3F03));
    EXPECT_EQ(card->AttributeController->Value(3), 0x3Fu);
    EXPECT_TRUE(card->AttributeController->paletteSource);
    // AX=1002h: sixteen registers from ES:DX.
    SetEs(0x2000);
    for (uint32_t i = 0; i < 17; ++i) {
        board.memory->WriteByte(0x20100 + i, static_cast<uint8_t>(0x20 + i));
    }
    ASSERT_TRUE(Int10(0x1002, 0, 0, 0x0100));
    EXPECT_EQ(card->AttributeController->Value(0), 0x20u);
    EXPECT_EQ(card->AttributeController->Value(15), 0x2Fu);
    EXPECT_EQ(card->AttributeController->Value(0x11), 0x00u);
    // AX=1010h and 1015h.
    ASSERT_TRUE(Int10(0x1010, 0x0040, 0x2010, 0x3F00));
    EXPECT_EQ(card->PaletteColors[0x40], 0xFFFC8040u);
    ASSERT_TRUE(Int10(0x1015, 0x0040));
    EXPECT_EQ(cpu->DX() >> 8, 0x3F);
    EXPECT_EQ(cpu->CX(), 0x2010);

    // AX=1012h: 16 entries from 48 bytes, then all 256 from 768.
    for (uint32_t i = 0; i < 768; ++i) {
        board.memory->WriteByte(0x20200 + i, static_cast<uint8_t>(i % 64));
    }
    ASSERT_TRUE(Int10(0x1012, 0x0000, 0x0010, 0x0200));
    EXPECT_EQ(card->Dac->Palette[15][0], 47 % 64);
    EXPECT_NE(card->Dac->Palette[16][2], 48 % 64);
    ASSERT_TRUE(Int10(0x1012, 0x0000, 0x0000, 0x0200));
    EXPECT_EQ(card->Dac->Palette[255][0], 767 % 64);
    // BL=F8h with 16 entries would wrap past 255: nothing is written.
    card->Dac->WriteIndex = 0x33;
    ASSERT_TRUE(Int10(0x1012, 0x00F8, 0x0010, 0x0200));
    EXPECT_EQ(card->Dac->WriteIndex, 0x33);

    // AX=1017h: CX entries to ES:DX; one entry is 3 bytes, none is none.
    for (uint32_t i = 0; i < 8; ++i) {
        board.memory->WriteByte(0x20600 + i, 0xEE);
    }
    ASSERT_TRUE(Int10(0x1017, 0x0001, 0x0001, 0x0600));
    EXPECT_EQ(board.Ram8(0x20600), card->Dac->Palette[1][2]);
    EXPECT_EQ(board.Ram8(0x20602), card->Dac->Palette[1][0]);
    EXPECT_EQ(board.Ram8(0x20603), 0xEE);
    ASSERT_TRUE(Int10(0x1017, 0x0000, 0x0000, 0x0700));
    EXPECT_EQ(board.Ram8(0x20700), 0x00);
    for (uint32_t i = 0; i < 768; ++i) {
        board.memory->WriteByte(0x30000 + i, 0xEE);
    }
    SetEs(0x3000);
    ASSERT_TRUE(Int10(0x1017, 0x0000, 0x0000, 0x0000));
    EXPECT_EQ(board.Ram8(0x30000), 0xEE);
    // 10h entries from F8h stop at 255.
    ASSERT_TRUE(Int10(0x1017, 0x00F8, 0x0010, 0x0000));
    EXPECT_EQ(board.Ram8(0x30000 + 8 * 3 - 1), card->Dac->Palette[255][0]);
    EXPECT_EQ(board.Ram8(0x30000 + 8 * 3), 0xEE);

    ASSERT_TRUE(Int10(0x1013));
    EXPECT_FALSE(Int10(0x1001));
    EXPECT_FALSE(Int10(0x1018));
}

// As the VGA BIOS keeps it, bit 7 of 0040:0087 says whether the last mode set kept video memory
// (AL bit 7), and AH=0Fh hands it back with the mode in AL; the other bits of 0040:0087 stay.
TEST_F(BiosVgaTest, TheVideoStateTellsAModeSetThatKeptTheMemory) {
    struct Case {
        uint16_t ax;
        uint8_t reported;
    };
    const Case cases[] = {{0x0083, 0x83}, {0x0003, 0x03}, {0x0093, 0x93}, {0x0012, 0x12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ax);
        ASSERT_TRUE(Int10(c.ax));
        EXPECT_EQ(board.Ram8(0x449), c.ax & 0x7F);
        EXPECT_EQ(board.Ram8(0x487), 0x60 | (c.ax & 0x80));
        ASSERT_TRUE(Int10(0x0F00));
        EXPECT_EQ(cpu->AL(), c.reported);
    }
}

TEST_F(BiosVgaTest, QueriesAndTheOptionRomFields) {
    EXPECT_EQ(board.Ram8(0x485), 0x08);
    EXPECT_EQ(board.Ram16(0x460), 0x0607);  // the cursor mode word: lines 6 to 7
    EXPECT_EQ(board.Ram8(0x487), 0x60);
    EXPECT_EQ(board.Ram8(0x489), 0x81);
    EXPECT_EQ(board.Ram8(0x48A), 0x08);
    EXPECT_EQ(board.Ram16(0x410) & 0x0030, 0x0000);
    ASSERT_TRUE(Int10(0x1A00, 0xFFFF));
    EXPECT_EQ(cpu->AL(), 0x1A);
    EXPECT_EQ(cpu->BX(), 0x0008);
    ASSERT_TRUE(Int10(0x1130, 0x0300));
    EXPECT_EQ(cpu->CX(), 0x0008);
    EXPECT_EQ(cpu->ES.selector, 0xC000);
    EXPECT_EQ(cpu->BP(), 0x1000);
    EXPECT_EQ(cpu->DX() & 0xFF, 0x18);
    ASSERT_TRUE(Int10(0x1100));
    EXPECT_EQ(cpu->CX(), 0x0001);
    EXPECT_EQ(cpu->DX(), 0x0018);
    ASSERT_TRUE(Int10(0x1200, 0x0010));
    EXPECT_EQ(cpu->BX(), 0x0003);
    EXPECT_EQ(cpu->CX(), 0x0010);
    // Functions without a service are accepted and change nothing.
    ASSERT_TRUE(Int10(0x1B00, 0x1234));
    EXPECT_EQ(cpu->BX(), 0x1234);
}

// AX=1130h gives the table that BH names: the pointers of INT 1Fh (00h) and INT 43h (01h) as they
// stand, the ROM font's characters 80h-FFh (04h), the whole ROM font for the others; CX is the
// bytes per character. The first character's glyph of each table is where the table says.
TEST_F(BiosVgaTest, FontQueryGivesTheTableThatBhNames) {
    struct Case {
        uint8_t bh;
        uint16_t segment;
        uint16_t offset;
        uint8_t firstCharacter;
    };
    const Case cases[] = {
        {0x00, 0xC140, 0x0000, 0x80}, {0x01, 0xC100, 0x0000, 0x00}, {0x02, 0xC000, 0x1000, 0x00},
        {0x03, 0xC000, 0x1000, 0x00}, {0x04, 0xC000, 0x1400, 0x80}, {0x06, 0xC000, 0x1000, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.bh});
        ASSERT_TRUE(Int10(0x1130, static_cast<uint16_t>(c.bh << 8)));
        EXPECT_EQ(cpu->ES.selector, c.segment);
        EXPECT_EQ(cpu->BP(), c.offset);
        EXPECT_EQ(cpu->CX(), 0x0008);
        const uint32_t table = cpu->ES.base + cpu->BP();
        for (int row = 0; row < kBiosGlyphHeight; ++row) {
            EXPECT_EQ(board.Ram8(table + static_cast<uint32_t>(row)),
                      BiosFont8x8[c.firstCharacter * kBiosGlyphHeight + row])
                << row;
        }
    }
    // A font the guest installed for characters 80h-FFh.
    board.memory->WriteWord(0x1F * 4, 0x0010);
    board.memory->WriteWord(0x1F * 4 + 2, 0x1234);
    ASSERT_TRUE(Int10(0x1130, 0x0000));
    EXPECT_EQ(cpu->ES.selector, 0x1234);
    EXPECT_EQ(cpu->BP(), 0x0010);
}

}  // namespace
}  // namespace emu
