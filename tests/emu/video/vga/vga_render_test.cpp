// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card's pictures: text with 8- and 9-dot characters and the cursor, 256-colour chain-4
// and unchained graphics, 16-colour planar graphics with the line compare, the CGA-compatible
// modes, the display switch and the mode query.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "emu/core/bus_test_support.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

constexpr uint32_t kBlue = 0xFF0000A8u;
constexpr uint32_t kYellow = 0xFFFCFC54u;

class VgaRenderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.StartAt()); }
    VgaCard& Card() { return *machine.card; }
    // A DAC entry from 6-bit components.
    void Dac(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
        machine.Out(0x3C8, index);
        machine.Out(0x3C9, red);
        machine.Out(0x3C9, green);
        machine.Out(0x3C9, blue);
    }
    uint32_t Pixel(int32_t x, int32_t y) { return machine.renderer.Pixel(x, y); }
    void Frame() { Card().RenderFrame(); }
    // Mode 03h with the character set, blue (1) and yellow (palette register 0Eh = DAC 16h).
    void TextMode() {
        machine.SetMode(vga_test::kMode03);
        Card().LoadCharTable8x8(0);
        Dac(0x01, 0x00, 0x00, 0x2A);
        Dac(0x16, 0x3F, 0x3F, 0x15);
    }
    // Glyph row k of 'A' is 80h >> k, of 'B' 01h << k (8-line cells in the test row).
    void DiagonalGlyphs() {
        for (uint32_t k = 0; k < 8; ++k) {
            Card().Memory[('A' * 32 + k) * 4 + 2] = static_cast<uint8_t>(0x80 >> k);
            Card().Memory[('B' * 32 + k) * 4 + 2] = static_cast<uint8_t>(0x01 << k);
        }
    }
    void PutCell(uint32_t cell, uint8_t code, uint8_t attribute) {
        machine.memory->WriteByte(0xB8000 + cell * 2, code);
        machine.memory->WriteByte(0xB8000 + cell * 2 + 1, attribute);
    }

    VgaMachine machine;
};

TEST_F(VgaRenderTest, TextCellsAndTheCursor) {
    TextMode();
    PutCell(0, 'A', 0x1E);
    machine.Crtc(0x0A, 0x06);
    machine.Crtc(0x0B, 0x07);
    machine.Crtc(0x0E, 0x00);
    machine.Crtc(0x0F, 0x00);
    Frame();
    ASSERT_EQ(machine.renderer.width, 640);
    // Row 0 of the project's 'A' is 38h.
    for (int32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(Pixel(x, 0), x >= 2 && x <= 4 ? kYellow : kBlue) << x;
    }
    // The cursor bar on rows 6 and 7 of the cell, in phase 0 only.
    for (int32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(Pixel(x, 6), kYellow) << x;
        EXPECT_EQ(Pixel(x, 7), kYellow) << x;
    }
    EXPECT_EQ(Pixel(8, 6), Card().DisplayPalette[0]);
    Card().BlinkPhase = true;
    Card().MemoryChanged = true;
    Frame();
    EXPECT_EQ(Pixel(0, 7), kBlue);
}

// The cursor location counts from the start of video memory, as the start address does: on
// display page 1 (start 800h) the BIOS puts the cursor of row 0, column 0 at 800h, and after a
// scroll by one row through the start address the cursor stays on the cell it marks.
TEST_F(VgaRenderTest, TheCursorFollowsTheStartAddress) {
    struct Case {
        uint16_t start;
        uint16_t location;
    };
    for (const Case& c : {Case{0x0800, 0x0800}, Case{80, 80 + 81}, Case{0, 81}}) {
        TextMode();
        for (uint32_t cell = 0; cell < 0x1000; ++cell) {
            PutCell(cell, ' ', 0x1E);
        }
        machine.Crtc(0x0A, 0x06);
        machine.Crtc(0x0B, 0x07);
        machine.Crtc(0x0C, static_cast<uint8_t>(c.start >> 8));
        machine.Crtc(0x0D, static_cast<uint8_t>(c.start));
        machine.Crtc(0x0E, static_cast<uint8_t>(c.location >> 8));
        machine.Crtc(0x0F, static_cast<uint8_t>(c.location));
        Card().BlinkPhase = false;
        Card().MemoryChanged = true;
        Frame();
        const int32_t offset = c.location - c.start;
        const int32_t x = (offset % 80) * 8;
        const int32_t y = (offset / 80) * 8;  // 8-line cells in the test row (CRTC 09h = 07h)
        // The cursor bar on rows 6 and 7 of the cell, in the foreground (yellow).
        EXPECT_EQ(Pixel(x + 1, y + 5), kBlue) << "start " << c.start;
        EXPECT_EQ(Pixel(x + 1, y + 6), kYellow) << "start " << c.start;
        EXPECT_EQ(Pixel(x + 1, y + 7), kYellow) << "start " << c.start;
    }
}

// Text rows lie as far apart as the offset register says (two cells per unit in word mode, one
// in byte mode), which may be wider than the screen: a program keeps a wide page and scrolls
// across it. The cursor finds its row and column the same way and hides beyond the shown columns.
TEST_F(VgaRenderTest, TextRowsFollowTheOffsetRegister) {
    struct Case {
        uint8_t offset;
        uint8_t modeControl;
        uint32_t rowCells;
    };
    for (const Case& c : {Case{0x28, 0xA3, 80}, Case{0x50, 0xA3, 160}, Case{0x50, 0xE3, 80}}) {
        SCOPED_TRACE(testing::Message()
                     << "offset " << int{c.offset} << ", mode control " << int{c.modeControl});
        TextMode();
        for (uint32_t cell = 0; cell < 400; ++cell) {
            PutCell(cell, ' ', 0x1E);
        }
        // Row 1 starts with a yellow 'A' (row 0 of its glyph is 38h); the cell after row 0's
        // 80 shown cells is there only when the rows are 80 cells apart.
        PutCell(c.rowCells, 'A', 0x1E);
        machine.Crtc(0x13, c.offset);
        machine.Crtc(0x17, c.modeControl);
        // The cursor on row 1, column 3, and then beyond the shown columns of row 0.
        machine.Crtc(0x0A, 0x06);
        machine.Crtc(0x0B, 0x07);
        machine.Crtc(0x0E, 0x00);
        machine.Crtc(0x0F, static_cast<uint8_t>(c.rowCells + 3));
        Card().BlinkPhase = false;
        Frame();
        // 8-line cells in the test row (CRTC 09h = 07h).
        EXPECT_EQ(Pixel(1, 8), kBlue);
        EXPECT_EQ(Pixel(2, 8), kYellow);
        uint32_t cell = 0;
        uint32_t column = 0;
        uint32_t row = 0;
        ASSERT_TRUE(Card().GetCursorPosition(&cell, &column, &row));
        EXPECT_EQ(row, 1u);
        EXPECT_EQ(column, 3u);
        if (c.rowCells > 80) {
            machine.Crtc(0x0F, 100);
            EXPECT_FALSE(Card().GetCursorPosition(&cell, &column, &row));
        }
    }
}

// The preset row scan (CRTC 08h bits 0-4) starts the first text row at that glyph row, as
// programs scroll text smoothly by scan lines: the rows below, their cursor and underline move
// up with it.
TEST_F(VgaRenderTest, ThePresetRowScanScrollsTextByScanLines) {
    TextMode();
    DiagonalGlyphs();
    for (uint32_t cell = 0; cell < 80 * 26; ++cell) {
        PutCell(cell, ' ', 0x1E);
    }
    PutCell(0, 'A', 0x1E);
    PutCell(80, 'B', 0x1E);
    // The cursor on rows 6-7 of cell 1; the underline (attribute 01h) on row 7 of cell 81.
    PutCell(81, ' ', 0x01);
    machine.Crtc(0x0A, 0x06);
    machine.Crtc(0x0B, 0x07);
    machine.Crtc(0x0E, 0x00);
    machine.Crtc(0x0F, 0x01);
    machine.Crtc(0x14, 0x07);
    for (const uint8_t preset : {0, 3, 7}) {
        SCOPED_TRACE(testing::Message() << "preset row scan " << int{preset});
        machine.Crtc(0x08, preset);
        Card().BlinkPhase = false;
        Card().MemoryChanged = true;
        Frame();
        for (int32_t y = 0; y < 16; ++y) {
            // Scan line y shows glyph row g = (y + preset) mod 8 of text row (y + preset) / 8.
            const int32_t row = (y + preset) / 8;
            const int32_t g = (y + preset) % 8;
            for (int32_t x = 0; x < 8; ++x) {
                const bool lit = (row == 0 && x == g) || (row == 1 && x == 7 - g);
                EXPECT_EQ(Pixel(x, y), lit ? kYellow : kBlue) << "pixel " << x << "," << y;
            }
            uint32_t cell1 = kBlue;
            if (row == 0 && g >= 6) {
                cell1 = kYellow;
            } else if (row == 1) {
                cell1 = Card().ShownPalette[g == 7 ? 0x01 : 0x00];
            }
            EXPECT_EQ(Pixel(8 + 3, y), cell1) << "pixel 11," << y;
        }
    }
}

// The line compare splits text screens as it does graphics ones: from its scan line on the rows
// start again at address 0 from glyph row 0, whatever the start address and the preset row scan,
// and the cursor shows where its location lies in either part.
TEST_F(VgaRenderTest, TheLineCompareSplitsTextScreens) {
    TextMode();
    DiagonalGlyphs();
    for (uint32_t cell = 0; cell < 80 * 30; ++cell) {
        PutCell(cell, ' ', 0x1E);
    }
    PutCell(0, 'A', 0x1E);
    PutCell(160, 'B', 0x1E);
    // The picture from cell 160, the split from scan line 40, the cursor (rows 6-7) on cell 1.
    machine.Crtc(0x0C, 0x00);
    machine.Crtc(0x0D, 160);
    machine.Crtc(0x07, static_cast<uint8_t>(vga_test::kMode03.crtc[0x07] & ~0x10));
    machine.Crtc(0x18, 40);
    machine.Crtc(0x0A, 0x06);
    machine.Crtc(0x0B, 0x07);
    machine.Crtc(0x0E, 0x00);
    machine.Crtc(0x0F, 0x01);
    for (const uint8_t preset : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "preset row scan " << int{preset});
        machine.Crtc(0x08, preset);
        Card().BlinkPhase = false;
        Card().MemoryChanged = true;
        Frame();
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(Pixel(x, 0), x == 7 - preset ? kYellow : kBlue) << "pixel " << x << ",0";
            EXPECT_EQ(Pixel(x, 39), kBlue) << "pixel " << x << ",39";
            EXPECT_EQ(Pixel(x, 40), x == 0 ? kYellow : kBlue) << "pixel " << x << ",40";
            EXPECT_EQ(Pixel(x, 45), x == 5 ? kYellow : kBlue) << "pixel " << x << ",45";
        }
        for (const int32_t y : {0, 6, 7, 38, 39, 40, 45}) {
            EXPECT_EQ(Pixel(8 + 3, y), kBlue) << "pixel 11," << y;
        }
        EXPECT_EQ(Pixel(8 + 3, 46), kYellow);
        EXPECT_EQ(Pixel(8 + 3, 47), kYellow);
    }
}

TEST_F(VgaRenderTest, NineDotCharactersAndTheBackgroundBit) {
    TextMode();
    machine.Crtc(0x11, 0x0E);
    machine.Seq(0x01, 0x00);
    machine.Crtc(0x0A, 0x20);
    PutCell(0, 0xC4, 0x1E);
    PutCell(1, 0x41, 0x1E);
    PutCell(2, 0xC4, 0x9E);
    // Line graphics on (the BIOS's mode 03h leaves them off).
    machine.Attr(0x10, 0x0C);
    machine.Out(0x3C0, 0x20);
    Frame();
    ASSERT_EQ(machine.renderer.width, 720);
    // C4h: a horizontal line on row 4 that crosses into the ninth column.
    EXPECT_EQ(Pixel(7, 4), kYellow);
    EXPECT_EQ(Pixel(8, 4), kYellow);
    // 41h (row 4 is C6h): the ninth column is background.
    EXPECT_EQ(Pixel(9 + 6, 4), kYellow);
    EXPECT_EQ(Pixel(9 + 8, 4), kBlue);
    // Line graphics off: the ninth column of C4h is background too.
    machine.Attr(0x10, 0x08);
    machine.Out(0x3C0, 0x20);
    Frame();
    EXPECT_EQ(Pixel(8, 4), kBlue);

    // Attribute 9Eh: blue with the attribute mode control's blink bit (3) set, where attribute
    // bit 7 is the blink bit; background colour 9 (palette register 9 = DAC 11h) with 16
    // background colours while it is clear. The CGA mode register (3D8h) is no VGA register
    // and does not choose.
    Dac(0x11, 0x15, 0x15, 0x3F);
    struct Case {
        uint8_t modeControl;
        uint8_t cgaMode;
        uint32_t background;
    };
    for (const Case& c : {Case{0x08, 0x09, kBlue}, Case{0x00, 0x29, 0xFF5454FCu},
                          Case{0x0C, 0x29, kBlue}, Case{0x04, 0x09, 0xFF5454FCu}}) {
        machine.Attr(0x10, c.modeControl);
        machine.Out(0x3C0, 0x20);
        machine.Out(0x3D8, c.cgaMode);
        Frame();
        EXPECT_EQ(Pixel(18, 0), c.background) << int{c.modeControl};
        EXPECT_EQ(Pixel(18, 4), kYellow) << int{c.modeControl};
    }
}

// On the row of the underline location (CRTC 14h) the characters with foreground 1 and
// background 0 (the monochrome underline attribute; blink and intensity bits aside) show a solid
// line across the cell whatever their glyph; every other attribute keeps its glyph row.
TEST_F(VgaRenderTest, TheUnderlineAttributeDrawsItsRow) {
    TextMode();
    Dac(0x00, 0x00, 0x00, 0x00);
    Dac(0x02, 0x00, 0x2A, 0x00);
    Dac(0x11, 0x15, 0x15, 0x3F);
    machine.Crtc(0x0A, 0x20);
    machine.Crtc(0x14, 0x05);
    struct Case {
        uint8_t attribute;
        bool underlined;
    };
    const Case cases[] = {{0x01, true}, {0x09, true}, {0x81, true}, {0x12, false}, {0x02, false}};
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        PutCell(i, ' ', cases[i].attribute);
    }
    Frame();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const uint32_t fg = Card().ShownPalette[c.attribute & 0x0F];
        const uint32_t bg = Card().ShownPalette[(c.attribute & 0x70) >> 4];
        ASSERT_NE(fg, bg) << int{c.attribute};
        for (int32_t x = 0; x < 8; ++x) {
            const auto at = static_cast<int32_t>(i) * 8 + x;
            EXPECT_EQ(Pixel(at, 5), c.underlined ? fg : bg) << int{c.attribute} << " " << x;
            EXPECT_EQ(Pixel(at, 4), bg) << int{c.attribute} << " " << x;
        }
    }
    // With 9-dot characters the line runs through the ninth column too.
    machine.Seq(0x01, 0x00);
    Frame();
    EXPECT_EQ(Pixel(8, 5), Card().ShownPalette[0x01]);
    EXPECT_EQ(Pixel(8, 4), Card().ShownPalette[0x00]);
    EXPECT_EQ(Pixel(4 * 9 + 8, 5), Card().ShownPalette[0x00]);
}

// The sequencer's character map select picks the glyphs: attribute bit 3 set takes map A, clear
// map B, each map at its own place in plane 2 (maps 0-3 every 16 KB, maps 4-7 8 KB after them);
// without the memory mode's extended memory bit every character takes map 0.
TEST_F(VgaRenderTest, TheCharacterMapSelectChoosesTheGlyphs) {
    TextMode();
    machine.Crtc(0x0A, 0x20);
    // Row 0 of 'A': 38h in map 0 (the character set), F0h in map 1, 81h in map 4, 3Ch in map 5.
    const struct {
        uint32_t base;
        uint8_t row0;
    } maps[] = {{0x4000, 0xF0}, {0x2000, 0x81}, {0x6000, 0x3C}};
    for (const auto& m : maps) {
        Card().Memory[(m.base + 'A' * 32) * 4 + 2] = m.row0;
    }
    struct Case {
        uint8_t mapSelect;
        uint8_t memoryMode;
        uint8_t attribute;
        uint8_t row0;
    };
    const Case cases[] = {
        {0x00, 0x02, 0x1E, 0x38}, {0x01, 0x02, 0x1E, 0x38}, {0x01, 0x02, 0x17, 0xF0},
        {0x04, 0x02, 0x1E, 0xF0}, {0x10, 0x02, 0x17, 0x81}, {0x24, 0x02, 0x1E, 0x3C},
        {0x05, 0x00, 0x17, 0x38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "map select " << int{c.mapSelect} << ", memory mode "
                                        << int{c.memoryMode} << ", attribute " << int{c.attribute});
        machine.Seq(0x03, c.mapSelect);
        machine.Seq(0x04, c.memoryMode);
        PutCell(0, 'A', c.attribute);
        Frame();
        const uint32_t fg = Card().ShownPalette[c.attribute & 0x0F];
        const uint32_t bg = Card().ShownPalette[(c.attribute >> 4) & 0x07];
        ASSERT_NE(fg, bg);
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(Pixel(x, 0), ((c.row0 << x) & 0x80) != 0 ? fg : bg) << x;
        }
    }
}

// The screen goes black, border to border, once the display has been off for a whole frame: the
// attribute controller's palette address source clear (a program loading the palette registers)
// or the sequencer's screen-off bit set (clocking mode 01h bit 5). A display turned off and on
// again within every frame, as a program that loads palette registers each frame does, keeps its
// picture; and the picture comes back when the display is turned on.
TEST_F(VgaRenderTest, TheDisplaySwitchAndAnUnchangedPalette) {
    TextMode();
    PutCell(0, 'A', 0x1E);
    Frame();
    ASSERT_EQ(Pixel(2, 0), kYellow);
    const uint8_t clocking = static_cast<uint8_t>(vga_test::kMode03.sequencer[1]);
    struct Case {
        const char* what;
        std::function<void()> blank;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"palette address source",
         [&] {
             machine.In(0x3DA);
             machine.Out(0x3C0, 0x00);
         },
         [&] {
             machine.Out(0x3C0, 0x00);
             machine.Out(0x3C0, 0x20);
         }},
        {"screen off", [&] { machine.Seq(0x01, static_cast<uint8_t>(clocking | 0x20)); },
         [&] { machine.Seq(0x01, clocking); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int frame = 0; frame < 3; ++frame) {
            c.blank();
            Frame();
            ASSERT_EQ(Pixel(2, 0), kYellow) << "frame " << frame;
            c.show();
            c.blank();
        }
        c.show();
        Frame();
        // Off since the frame before: the first frame still shows the picture, the next is black.
        c.blank();
        Frame();
        ASSERT_EQ(Pixel(2, 0), kYellow);
        Frame();
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 16; ++x) {
                ASSERT_EQ(Pixel(x, y), 0xFF000000u) << x << "," << y;
            }
        }
        EXPECT_EQ(Pixel(machine.renderer.width - 1, machine.renderer.height - 1), 0xFF000000u);
        c.show();
        Frame();
        EXPECT_EQ(Pixel(2, 0), kYellow);
        EXPECT_EQ(Pixel(0, 0), kBlue);
    }

    // A colour loaded again unchanged leaves the picture alone.
    Frame();
    Dac(0x01, 0x00, 0x00, 0x2A);
    Card().MemoryChanged = false;
    Card().PrepareFrame();
    EXPECT_NE(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
    Dac(0x01, 0x00, 0x00, 0x2B);
    Card().PrepareFrame();
    EXPECT_EQ(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
}

TEST_F(VgaRenderTest, ChainFourAndUnchainedColours) {
    machine.SetMode(vga_test::kMode13);
    Dac(0x0F, 0x3F, 0x3F, 0x3F);
    Dac(0x14, 0x0E, 0x0E, 0x0E);
    Dac(0x0C, 0x3F, 0x15, 0x15);
    machine.memory->WriteByte(0xA0000 + 320 * 10 + 5, 0x0F);
    machine.memory->WriteByte(0xA0000 + 320 * 10 + 6, 0x14);
    Frame();
    ASSERT_EQ(machine.renderer.width, 320);
    ASSERT_EQ(machine.renderer.height, 200);
    EXPECT_EQ(Pixel(5, 10), 0xFFFCFCFCu);
    EXPECT_EQ(Pixel(6, 10), 0xFF383838u);

    // Mode X: planes hold consecutive pixels, 80 addresses per line.
    machine.Seq(0x04, 0x06);
    machine.Crtc(0x14, 0x00);
    machine.Crtc(0x17, 0xE3);
    machine.Seq(0x02, 0x02);
    machine.memory->WriteByte(0xA0000 + 80 * 3 + 2, 0x0C);
    Frame();
    EXPECT_EQ(Pixel(9, 3), 0xFFFC5454u);
    EXPECT_EQ(Pixel(8, 3), Card().PaletteColors[0]);
}

// The DAC ANDs each pixel value with the PEL mask (3C6h) before the colour look-up: a mask of 0
// shows colour 0 everywhere, in the 256-colour and the 16-colour modes alike.
TEST_F(VgaRenderTest, ThePelMaskSelectsTheColourOfEveryPixel) {
    machine.SetMode(vga_test::kMode13);
    Dac(0x00, 0x00, 0x00, 0x00);
    Dac(0x01, 0x00, 0x3F, 0x00);
    Dac(0x81, 0x3F, 0x00, 0x00);
    machine.memory->WriteByte(0xA0000, 0x81);
    struct Case {
        uint8_t mask;
        uint32_t colour;
    };
    const Case cases[] = {
        {0xFF, 0xFFFC0000u}, {0x00, 0xFF000000u}, {0x0F, 0xFF00FC00u}, {0xFF, 0xFFFC0000u}};
    for (const Case& c : cases) {
        machine.Out(0x3C6, c.mask);
        Frame();
        EXPECT_EQ(Pixel(0, 0), c.colour) << int{c.mask};
    }
    machine.SetMode(vga_test::kMode12);
    const uint32_t leftmostColour1 = 0x80u;
    std::memcpy(Card().Memory, &leftmostColour1, 4);
    Card().MemoryChanged = true;
    Frame();
    EXPECT_EQ(Pixel(0, 0), 0xFF00FC00u);
    machine.Out(0x3C6, 0xFF);
    Frame();
    test::StateBuffer unmasked;
    ASSERT_TRUE(Card().SaveState(unmasked.block));
    machine.Out(0x3C6, 0x00);
    Frame();
    EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
    // The mask is the DAC's register: the card's record, its colour tables included, is the same.
    test::StateBuffer masked;
    ASSERT_TRUE(Card().SaveState(masked.block));
    EXPECT_EQ(masked.Bytes(), unmasked.Bytes());
}

TEST_F(VgaRenderTest, PlanarColoursAndTheLineCompare) {
    machine.SetMode(vga_test::kMode12);
    Dac(0x04, 0x2A, 0x00, 0x00);
    Dac(0x09, 0x15, 0x15, 0x3F);
    // Pixel 2 of line 20 in colour 4 (plane 2), pixel 3 in colour 9 (planes 0 and 3).
    auto put = [&](uint32_t address, uint32_t planes) {
        std::memcpy(Card().Memory + address * 4, &planes, 4);
    };
    put(80 * 20 + 1, 0x00002000u | 0x00000000u);
    put(80 * 20 + 1, (0x20u << 16) | 0x10u | (0x10u << 24));
    Frame();
    ASSERT_EQ(machine.renderer.height, 480);
    EXPECT_EQ(Pixel(8 + 2, 20), 0xFFA80000u);
    EXPECT_EQ(Pixel(8 + 3, 20), 0xFF5454FCu);

    // From the line compare on the picture starts again at address 0: colour 1 (green) there,
    // colour 0 (black) where the picture would have gone on.
    Dac(0x00, 0x00, 0x00, 0x00);
    Dac(0x01, 0x00, 0x3F, 0x00);
    put(0, 0x80u);
    put(80 * 100, 0x00u);
    machine.Crtc(0x07, 0x2E);  // line compare bit 8 clear
    machine.Crtc(0x09, 0x00);  // line compare bit 9 clear
    machine.Crtc(0x18, 100);
    Frame();
    EXPECT_EQ(Pixel(0, 100), 0xFF00FC00u);
    EXPECT_EQ(Pixel(0, 99), 0xFF000000u);
}

// The line compare counts scan lines, not display rows: with each row drawn on two scan lines
// (double scanning, as modes 0Dh and 0Eh set it, or rows of two lines) a split meant for row 100
// of the 240 has a line compare of 199 or 200.
TEST_F(VgaRenderTest, TheLineCompareCountsScanLines) {
    struct Case {
        uint8_t maximumScanLine;
        uint8_t lineCompare;
        int32_t rows;
        int32_t splitRow;
    };
    const Case cases[] = {
        {0x80, 199, 240, 100}, {0x80, 200, 240, 100}, {0x80, 201, 240, 101},
        {0x01, 199, 240, 100}, {0x03, 200, 120, 50},  {0x00, 100, 480, 100},
    };
    for (const Case& c : cases) {
        machine.SetMode(vga_test::kMode12);
        Dac(0x01, 0x3F, 0x00, 0x00);
        std::memset(Card().Memory, 0, 80 * 4 * 480);
        const uint32_t leftmostColour1 = 0x80u;
        std::memcpy(Card().Memory, &leftmostColour1, 4);
        // Line compare bits 8 (07h bit 4) and 9 (09h bit 6) clear.
        machine.Crtc(0x07, 0x2E);
        machine.Crtc(0x09, c.maximumScanLine);
        machine.Crtc(0x18, c.lineCompare);
        Card().MemoryChanged = true;
        Frame();
        ASSERT_EQ(machine.renderer.height, c.rows) << int{c.maximumScanLine};
        EXPECT_EQ(Pixel(0, c.splitRow), 0xFFFC0000u)
            << int{c.maximumScanLine} << " " << int{c.lineCompare};
        EXPECT_EQ(Pixel(0, c.splitRow - 1), Card().DisplayPalette[0])
            << int{c.maximumScanLine} << " " << int{c.lineCompare};
    }
}

// The attribute controller's pixel panning (register 13h) shifts the graphics picture left by
// whole pixels, as programs scroll sideways: 0-7 pixels in the 16-colour modes, half the value in
// the 256-colour modes (0, 2, 4, 6 for 0-3 pixels), the pixels beyond the last shown address
// coming in from the right. With the pixel panning mode bit (mode control bit 5) the lines from
// the line compare on stay unpanned, so that a status bar below a scrolling picture holds still.
TEST_F(VgaRenderTest, PixelPanningShiftsTheGraphicsPicture) {
    struct Case {
        const vga_test::ModeRegisters* mode;
        uint8_t panning;
        uint8_t modeControl;
        int32_t shift;       // pixels, above the split
        int32_t splitShift;  // pixels, from the split on
    };
    const Case cases[] = {
        {&vga_test::kMode12, 0x00, 0x01, 0, 0}, {&vga_test::kMode12, 0x03, 0x01, 3, 3},
        {&vga_test::kMode12, 0x07, 0x21, 7, 0}, {&vga_test::kMode13, 0x02, 0x41, 1, 1},
        {&vga_test::kMode13, 0x06, 0x61, 3, 0}, {&vga_test::kMode13, 0x04, 0x41, 2, 2},
    };
    for (const Case& c : cases) {
        const bool planar = c.mode == &vga_test::kMode12;
        SCOPED_TRACE(testing::Message()
                     << (planar ? "mode 12h" : "mode 13h") << ", panning " << int{c.panning}
                     << ", mode control " << int{c.modeControl});
        machine.SetMode(*c.mode);
        // Colour n in DAC entry n (and palette register n in mode 12h): a grey of level 4n.
        for (uint8_t n = 0; n < 16; ++n) {
            Dac(n, static_cast<uint8_t>(4 * n), static_cast<uint8_t>(4 * n),
                static_cast<uint8_t>(4 * n));
        }
        const auto grey = [](uint32_t n) { return 0xFF000000u | (n << 20 | n << 12 | n << 4); };
        // Pixel x of every line in colour (x mod 13) + 1, on lines 8 pixels wider than the
        // screen (offset 29h); the split (line compare 99 scan lines) shows the lines from
        // address 0 again.
        std::memset(Card().Memory, 0, 256 * 1024);
        const int32_t width = planar ? 640 : 320;
        const uint32_t lineBytes = planar ? 82 : 328;
        for (uint32_t line = 0; line < 100; ++line) {
            for (int32_t x = 0; x < width + 8; ++x) {
                const auto colour = static_cast<uint8_t>(x % 13 + 1);
                if (planar) {
                    for (uint32_t plane = 0; plane < 4; ++plane) {
                        if (((colour >> plane) & 1) != 0) {
                            Card().Memory[(line * lineBytes + x / 8) * 4 + plane] |=
                                static_cast<uint8_t>(0x80 >> (x % 8));
                        }
                    }
                } else {
                    Card().Memory[line * lineBytes + static_cast<uint32_t>(x)] = colour;
                }
            }
        }
        machine.Crtc(0x07, static_cast<uint8_t>(c.mode->crtc[0x07] & ~0x10));
        machine.Crtc(0x09, static_cast<uint8_t>(c.mode->crtc[0x09] & ~0x40));
        machine.Crtc(0x13, 0x29);
        machine.Crtc(0x18, planar ? 99 : 99 * 2);
        machine.Attr(0x10, c.modeControl);
        machine.Attr(0x13, c.panning);
        machine.Out(0x3C0, 0x20);
        Card().MemoryChanged = true;
        Frame();
        ASSERT_EQ(machine.renderer.width, width);
        for (const int32_t y : {0, 50, 98, 101, 150}) {
            const int32_t shift = y < 100 ? c.shift : c.splitShift;
            for (const int32_t x : {0, 1, 5, width - 1}) {
                EXPECT_EQ(Pixel(x, y), grey(static_cast<uint32_t>((x + shift) % 13 + 1)))
                    << "pixel " << x << "," << y;
            }
        }
    }
}

// The 256-colour modes split the screen as the 16-colour ones do (games keep a status bar at
// address 0 below a scrolling picture): from the row of the line compare on, the picture starts
// again at address 0 whatever the start address, in chain-4 and in unchained (mode X) memory.
TEST_F(VgaRenderTest, TwoHundredFiftySixColourModesSplitAtTheLineCompare) {
    for (const bool unchained : {false, true}) {
        machine.SetMode(vga_test::kMode13);
        if (unchained) {
            machine.Seq(0x04, 0x06);
            machine.Crtc(0x14, 0x00);
            machine.Crtc(0x17, 0xE3);
        }
        Dac(0x00, 0x00, 0x00, 0x00);
        Dac(0x01, 0x3F, 0x00, 0x00);
        std::memset(Card().Memory, 0, 256 * 1024);
        // Pixel 0 of address 0 in colour 1; the picture itself starts at address 100h.
        Card().Memory[0] = 0x01;
        machine.Crtc(0x0C, 0x01);
        machine.Crtc(0x0D, 0x00);
        // Line compare 100 (bits 8 and 9 clear): rows of two scan lines split at row 50.
        machine.Crtc(0x07, 0x0F);
        machine.Crtc(0x09, 0x01);
        machine.Crtc(0x18, 100);
        Card().MemoryChanged = true;
        Frame();
        ASSERT_EQ(machine.renderer.height, 200) << unchained;
        EXPECT_EQ(Pixel(0, 0), 0xFF000000u) << unchained;
        EXPECT_EQ(Pixel(0, 49), 0xFF000000u) << unchained;
        EXPECT_EQ(Pixel(0, 50), 0xFFFC0000u) << unchained;
        EXPECT_EQ(Pixel(1, 50), 0xFF000000u) << unchained;
    }
}

// The CGA-compatible modes draw the CGA's picture from its memory layout at B8000h: even lines
// from the first 8 KB, odd lines from the 8 KB at 2000h, 80 bytes a line, the leftmost pixel in
// the top bits of each byte. The guest writes that layout through the window (mode 04h spreads it
// over planes 0 and 1 by odd/even addressing, mode 06h keeps it in plane 0); every pixel of the
// frame is compared with the picture the layout gives.
TEST_F(VgaRenderTest, CgaCompatibleModesDrawTheInterleavedLayout) {
    struct Case {
        const char* name;
        const vga_test::ModeRegisters* mode;
        int32_t width;
        uint32_t bitsPerPixel;
        // The DAC entries of colours 0-3 (the attribute palette of the mode).
        uint8_t dac[4];
    };
    const Case cases[] = {
        {"mode 04h", &vga_test::kMode04, 320, 2, {0x00, 0x13, 0x15, 0x17}},
        {"mode 06h", &vga_test::kMode06, 640, 1, {0x00, 0x17, 0x00, 0x00}},
    };
    constexpr uint32_t kBankSize = 0x2000;
    constexpr uint32_t kLineBytes = 80;
    constexpr int32_t kLines = 200;
    // A different 6-bit red, green and blue for each DAC entry used.
    auto colour = [](uint8_t entry) {
        const auto level = [entry](uint32_t k) { return ((entry * 7u + k * 13u) & 0x3Fu) << 2; };
        return 0xFF000000u | level(0) << 16 | level(1) << 8 | level(2);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.SetMode(*c.mode);
        for (const uint8_t entry : c.dac) {
            const uint32_t rgb = colour(entry);
            Dac(entry, static_cast<uint8_t>((rgb >> 18) & 0x3F),
                static_cast<uint8_t>((rgb >> 10) & 0x3F), static_cast<uint8_t>((rgb >> 2) & 0x3F));
        }
        // Both banks, each with bytes that no other offset repeats in the same line pattern.
        std::vector<uint8_t> cga(2 * kBankSize);
        for (uint32_t a = 0; a < cga.size(); ++a) {
            cga[a] = static_cast<uint8_t>(a * 37u + (a >> 8) * 11u + (a >> 13) * 101u);
            machine.memory->WriteByte(0xB8000 + a, cga[a]);
        }
        Frame();
        ASSERT_EQ(machine.renderer.width, c.width);
        ASSERT_EQ(machine.renderer.height, kLines);
        const uint32_t pixelsPerByte = 8 / c.bitsPerPixel;
        const uint32_t mask = (1u << c.bitsPerPixel) - 1;
        int32_t wrong = 0;
        for (int32_t y = 0; y < kLines; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const auto ux = static_cast<uint32_t>(x);
                const auto uy = static_cast<uint32_t>(y);
                const uint8_t byte =
                    cga[(uy & 1) * kBankSize + (uy >> 1) * kLineBytes + ux / pixelsPerByte];
                const uint32_t shift = 8 - c.bitsPerPixel * (ux % pixelsPerByte + 1);
                const uint32_t expected = colour(c.dac[(byte >> shift) & mask]);
                if (Pixel(x, y) != expected && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << Pixel(x, y)
                                  << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A few bytes of the CGA layout and the pixels a CGA shows for them, worked out by hand: each
// digit is a colour number (0-3 in mode 04h, 0-1 in mode 06h), the leftmost pixel first.
TEST_F(VgaRenderTest, CgaCompatibleModesDrawAHandWorkedPicture) {
    struct Poke {
        uint32_t offset;  // from B8000h
        uint8_t value;
    };
    struct Span {
        int32_t x;
        int32_t y;
        const char* colours;
    };
    struct Case {
        const char* name;
        const vga_test::ModeRegisters* mode;
        uint8_t dac[4];  // the DAC entries of colours 0-3
        std::vector<Poke> pokes;
        std::vector<Span> picture;
    };
    const Case cases[] = {
        {"mode 04h",
         &vga_test::kMode04,
         {0x00, 0x13, 0x15, 0x17},
         {{0x0000, 0x1B},
          {0x0001, 0xE4},
          {0x004F, 0x01},
          {0x2000, 0xC0},
          {0x2001, 0x03},
          {0x0050, 0x40},
          {0x2050, 0x02},
          {0x1F3F, 0x80},
          {0x3F3F, 0x0C}},
         {
             {0, 0, "012332100000"},  // 1Bh, E4h: the even byte's four pixels come first
             {312, 0, "00000001"},    // 4Fh: the last byte of line 0
             {0, 1, "300000030000"},  // 2000h, 2001h: odd lines from 8 KB on
             {0, 2, "10000000"},      // 50h: line 2 is 80 bytes on in the first bank
             {0, 3, "00020000"},      // 2050h: line 3 is 80 bytes on in the second
             {0, 4, "00000000"},
             {316, 198, "2000"},  // 1F3Fh: the last byte of line 198
             {316, 199, "0030"},  // 3F3Fh: the last byte of line 199
         }},
        {"mode 06h",
         &vga_test::kMode06,
         {0x00, 0x17, 0x00, 0x00},
         {{0x0000, 0xA5}, {0x0001, 0x0F}, {0x2000, 0x80}, {0x0050, 0x01}, {0x3F3F, 0x01}},
         {
             {0, 0, "1010010100001111"},
             {0, 1, "1000000000000000"},
             {0, 2, "0000000100000000"},
             {0, 3, "00000000"},
             {632, 199, "00000001"},
         }},
    };
    // A distinct 6-bit red, green and blue for each colour number, and the pixel each gives.
    static constexpr uint8_t kLevels[4][3] = {
        {0x00, 0x00, 0x00}, {0x3F, 0x10, 0x05}, {0x08, 0x3F, 0x20}, {0x2A, 0x15, 0x3F}};
    const auto colour = [](uint32_t n) {
        return 0xFF000000u | uint32_t{kLevels[n][0]} << 18 | uint32_t{kLevels[n][1]} << 10 |
               uint32_t{kLevels[n][2]} << 2;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.SetMode(*c.mode);
        for (uint32_t n = 0; n < 4; ++n) {
            if (n == 0 || c.dac[n] != 0) {
                Dac(c.dac[n], kLevels[n][0], kLevels[n][1], kLevels[n][2]);
            }
        }
        for (uint32_t a = 0; a < 0x4000; ++a) {
            machine.memory->WriteByte(0xB8000 + a, 0);
        }
        for (const Poke& p : c.pokes) {
            machine.memory->WriteByte(0xB8000 + p.offset, p.value);
        }
        Frame();
        for (const Span& s : c.picture) {
            for (int32_t i = 0; s.colours[i] != 0; ++i) {
                EXPECT_EQ(Pixel(s.x + i, s.y), colour(static_cast<uint32_t>(s.colours[i] - '0')))
                    << "pixel " << s.x + i << "," << s.y;
            }
        }
    }
}

// The CGA-compatible modes take address bit 13 from the row scan counter, so a start address
// near the end of a bank (a program scrolling the picture through the start address) wraps the
// lines inside their 8 KB bank: even lines continue at B8000h, odd lines at BA000h, as on the CGA.
TEST_F(VgaRenderTest, CgaCompatibleLinesWrapInsideTheirBank) {
    struct Case {
        const char* name;
        const vga_test::ModeRegisters* mode;
        uint16_t start;  // CRTC 0Ch/0Dh
        uint8_t dac[2];  // the DAC entries of colours 0 and 1 (1 = the pixels set below)
    };
    const Case cases[] = {
        // 80 bytes a line from 1FB0h: line 0 ends at 1FFFh, line 2 starts again at 0.
        {"mode 06h", &vga_test::kMode06, 0x1FB0, {0x00, 0x17}},
        // 40 words a line from word FD8h (byte 1FB0h) likewise.
        {"mode 04h", &vga_test::kMode04, 0x0FD8, {0x00, 0x13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.SetMode(*c.mode);
        Dac(c.dac[0], 0x00, 0x00, 0x00);
        Dac(c.dac[1], 0x3F, 0x3F, 0x3F);
        for (uint32_t a = 0; a < 0x8000; ++a) {
            machine.memory->WriteByte(0xB8000 + a, 0);
        }
        const bool twoBits = c.mode == &vga_test::kMode04;
        // Pixel k of line k (colour 1 is 01b in the 2-bit pixels): line 0 at 1FB0h, line 1 at
        // 3FB0h, line 2 at 0 (not 2000h) and line 3 at 2000h (not 4000h).
        const uint32_t offsets[] = {0x1FB0, 0x3FB0, 0x0000, 0x2000};
        for (uint32_t k = 0; k < 4; ++k) {
            const auto bits = static_cast<uint8_t>(twoBits ? 0x40 >> (2 * k) : 0x80 >> k);
            machine.memory->WriteByte(0xB8000 + offsets[k], bits);
        }
        // Decoys where the lines would go on without the wrap.
        machine.memory->WriteByte(0xB8000 + 0x2000 + 0x50, 0xFF);
        machine.memory->WriteByte(0xB8000 + 0x4000, 0xFF);
        machine.Crtc(0x0C, static_cast<uint8_t>(c.start >> 8));
        machine.Crtc(0x0D, static_cast<uint8_t>(c.start));
        Frame();
        // Line k shows its pixel k and no decoy.
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                EXPECT_EQ(Pixel(x, y), x == y ? 0xFFFCFCFCu : 0xFF000000u)
                    << "pixel " << x << "," << y;
            }
        }
    }
}

// The colour entries of the VBE palette service: 8-bit components, seen by the next frame.
TEST_F(VgaRenderTest, PaletteEntriesTakeEightBitComponents) {
    machine.SetMode(vga_test::kMode13);
    machine.memory->WriteByte(0xA0000 + 320 * 7 + 3, 0x42);
    Frame();
    Card().PaletteChanged = false;
    EXPECT_TRUE(Card().SetPaletteEntry(0x42, 0x12, 0x34, 0x56));
    EXPECT_EQ(Card().PaletteColors[0x42], 0xFF123456u);
    EXPECT_TRUE(Card().PaletteChanged);
    Card().MemoryChanged = true;
    Frame();
    EXPECT_EQ(Pixel(3, 7), 0xFF123456u);
    // The attribute palette's modes see it through their palette: entry 0Eh of mode 03h.
    TextMode();
    PutCell(0, 0xDB, 0x0E);
    Frame();
    Card().SetPaletteEntry(0x16, 0xFF, 0x00, 0x80);
    Frame();
    EXPECT_EQ(Card().DisplayPalette[0x0E], 0xFFFF0080u);
    EXPECT_EQ(Pixel(0, 0), 0xFFFF0080u);
}

TEST_F(VgaRenderTest, StartAddressesWrapInsideTheMemory) {
    machine.SetMode(vga_test::kMode13);
    Dac(0x21, 0x3F, 0x00, 0x00);
    Card().Memory[0] = 0x21;
    // A start address of FFFFh words puts line 0 at the very end of the 256 KB: the picture
    // wraps to the start of the memory instead of reading past it.
    machine.Crtc(0x0C, 0xFF);
    machine.Crtc(0x0D, 0xF0);
    Frame();
    EXPECT_EQ(Pixel(64, 0), 0xFFFC0000u);
    machine.SetMode(vga_test::kMode03);
    machine.Crtc(0x0C, 0xFF);
    machine.Crtc(0x0D, 0xFF);
    Frame();
    SUCCEED();
}

TEST_F(VgaRenderTest, TheModeQuery) {
    TextMode();
    machine.Crtc(0x11, 0x0E);
    machine.Seq(0x01, 0x00);
    machine.Crtc(0x09, 0x4F);
    machine.Crtc(0x12, 0x8F);
    machine.Crtc(0x07, 0x1F);
    video_test::VideoModeAnswer answer = video_test::VideoModeOf(Card());
    ASSERT_TRUE(answer.running);
    EXPECT_STREQ(answer.prefix, "SVGA,");
    EXPECT_EQ(answer.mode, -1);
    EXPECT_EQ(answer.width, 720);
    EXPECT_EQ(answer.height, 25);
    EXPECT_EQ(answer.columns, 80);
    EXPECT_EQ(answer.rows, 25);
    EXPECT_TRUE(Card().IsTextMode());
    machine.SetMode(vga_test::kMode13);
    Card().VideoKind = VgaCard::kKindBochsVga;
    answer = video_test::VideoModeOf(Card());
    ASSERT_TRUE(answer.running);
    EXPECT_STREQ(answer.prefix, "VGA,");
    EXPECT_EQ(answer.width, 320);
    EXPECT_EQ(answer.height, 200);
    EXPECT_FALSE(Card().IsTextMode());
}

}  // namespace
}  // namespace emu
