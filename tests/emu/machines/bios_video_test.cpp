// SPDX-License-Identifier: GPL-2.0-or-later
// INT 10h on "Qor PC/XT": mode set, cursor, pages, palette and pixels on the CGA card, and the
// character services: teletype, scrolling, writing characters in text and graphics modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/core/memory_map.h"
#include "emu/host/video_renderer.h"
#include "emu/machines/bios_font_8x8.h"
#include "emu/video/crtc6845.h"
#include "tests/emu/machines/qor_board.h"

namespace emu::test {
namespace {

constexpr uint32_t kText = 0xB8000;

class BiosVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.PowerOn());
        cpu = &board.Cpu();
        cga = board.machine.cga;
    }

    uint8_t Video(uint32_t address) { return static_cast<uint8_t>(cga->ReadVideoByte(address, 0)); }
    void PutVideo(uint32_t address, uint8_t value) { cga->WriteVideoByte(address, value); }
    uint32_t Cell(int row, int column) {
        return kText + static_cast<uint32_t>(row * 80 + column) * 2;
    }
    uint16_t Cursor(int page = 0) { return board.Ram16(0x450 + page * 2); }
    uint32_t Crtc(int i) { return cga->Crtc->Value(i); }

    QorBoard board;
    X86Cpu8086* cpu = nullptr;
    CgaCard* cga = nullptr;
};

TEST_F(BiosVideoTest, Mode3ProgramsTheCardAndClearsEveryPage) {
    PutVideo(kText + 0x1000, 0x55);
    PutVideo(kText + 0x3FFE, 0x55);
    PutVideo(kText, 0x41);
    // A cursor left on page 3 by the mode before.
    board.machine.memory->RamBase()[0x457] = 0x18;
    ASSERT_TRUE(board.Int10(0x0003));
    const uint8_t crtc[16] = {0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C,
                              0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Crtc(i), crtc[i]) << i;
    }
    EXPECT_EQ(cga->ModeRegister, 0x29u);
    EXPECT_EQ(cga->ColorRegister, 0x30u);
    EXPECT_EQ(board.Ram8(0x449), 0x03);
    EXPECT_EQ(board.Ram16(0x44A), 80);
    EXPECT_EQ(board.Ram16(0x44C), 0x1000);
    EXPECT_EQ(board.Ram16(0x463), 0x3D4);
    EXPECT_EQ(board.Ram16(0x460), 0x0607);  // the cursor mode word: lines 6 to 7
    EXPECT_EQ(board.Ram8(0x465), 0x29);
    EXPECT_EQ(board.Ram8(0x466), 0x30);
    // Blanks in light grey on black, as AH=08h then reads them back: spaces; on every page of
    // the 16 KB, as the IBM BIOS clears them.
    for (const uint32_t cell : {0x0u, 0xFFEu, 0x1000u, 0x3FFEu}) {
        EXPECT_EQ(Video(kText + cell), 0x20) << cell;
        EXPECT_EQ(Video(kText + cell + 1), 0x07) << cell;
    }
    for (int page = 0; page < 8; ++page) {
        EXPECT_EQ(Cursor(page), 0) << page;
    }
    ASSERT_TRUE(board.Int10(0x0F00));
    EXPECT_EQ(cpu->AX(), 0x5003);
    EXPECT_EQ(cpu->BX() >> 8, 0x00);
    // Bit 7 keeps video memory.
    PutVideo(kText, 0x41);
    ASSERT_TRUE(board.Int10(0x0083));
    EXPECT_EQ(Video(kText), 0x41);
    EXPECT_EQ(board.Ram8(0x449), 0x03);
}

// The Tandy modes' mode set clears what its page takes: all 32 KB in 320x200 and 640x200 with
// 16 colours, the lower 16 KB in 160x200, to pixels of colour 0.
TEST_F(BiosVideoTest, TandyModesClearTheirWholePage) {
    const struct {
        uint16_t ax;
        uint32_t cleared;
    } cases[] = {{0x0009, 0x8000}, {0x000A, 0x8000}, {0x0008, 0x4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "AX " << c.ax);
        // Mode 09h opens the whole 32 KB to the byte access.
        ASSERT_TRUE(board.Int10(0x0009));
        ASSERT_EQ(cga->AddressMask, 0x7FFFu);
        for (uint32_t i = 0; i < 0x8000; ++i) {
            PutVideo(kText + i, 0x5A);
        }
        ASSERT_TRUE(board.Int10(c.ax));
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < 0x8000; ++i) {
            wrong += cga->Memory[i] != (i < c.cleared ? 0x00 : 0x5A) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(BiosVideoTest, RefusedModesChangeNoState) {
    ASSERT_TRUE(board.Int10(0x0003));
    EXPECT_FALSE(board.Int10(0x000B));
    // The composite mode without its switch: the CRTC got the graphics set, nothing else.
    cga->CompositeExt = false;
    EXPECT_FALSE(board.Int10(0x0007));
    EXPECT_EQ(Crtc(0), 0x38u);
    EXPECT_EQ(board.Ram8(0x449), 0x03);
    EXPECT_EQ(cga->ModeRegister, 0x29u);
    cga->CompositeExt = true;
    ASSERT_TRUE(board.Int10(0x0007));
    EXPECT_EQ(board.Ram8(0x449), 0x07);
    EXPECT_EQ(cga->ModeRegister, 0x1Au);
    // On the CGA mode 07h is the composite card's graphics, not monochrome text: the character
    // services put no text cells into its memory.
    board.Int10(0x0941, 0x0007, 1);
    board.Int10(0x0E42);
    EXPECT_EQ(Video(kText), 0x00);
    EXPECT_EQ(Video(kText + 1), 0x00);
}

// What each mode shows as the IBM BIOS sets it: the text modes blink attribute bit 7, the
// 320x200 modes draw in the intense palettes on black, and 640x200 draws white on black.
TEST_F(BiosVideoTest, ModesShowTheIbmBiosColours) {
    for (uint16_t mode = 0x00; mode <= 0x03; ++mode) {
        ASSERT_TRUE(board.Int10(mode));
        EXPECT_NE(cga->ModeRegister & 0x20, 0u) << "mode " << mode;
    }
    constexpr uint32_t kBlack = 0xFF000000u;
    constexpr uint32_t kWhite = 0xFFFCFCFCu;
    struct Case {
        uint16_t mode;
        int count;
        uint32_t colours[4];
    };
    const Case cases[] = {
        {0x04, 4, {kBlack, 0xFF54FCFCu, 0xFFFC54FCu, kWhite}},
        {0x05, 4, {kBlack, 0xFF54FCFCu, 0xFFFC5454u, kWhite}},
        {0x06, 2, {kBlack, kWhite}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(board.Int10(c.mode));
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(cga->Palette[i], c.colours[i]) << "mode " << c.mode << ", entry " << i;
        }
    }
}

TEST_F(BiosVideoTest, CursorShapePositionAndPages) {
    ASSERT_TRUE(board.Int10(0x0003));
    // CX=2000h: the 6845's cursor non-display mode.
    ASSERT_TRUE(board.Int10(0x0100, 0, 0x2000));
    EXPECT_EQ(board.Ram16(0x460), 0x2000);  // the word CX: end row at 0060h, start row at 0061h
    EXPECT_EQ(Crtc(Crtc6845::kCursorStart), 0x20u);
    EXPECT_FALSE(cga->IsCursorVisible());
    ASSERT_TRUE(board.Int10(0x0100, 0, 0x0607));
    ASSERT_TRUE(board.Int10(0x0300));
    EXPECT_EQ(cpu->CX(), 0x0607);
    // A page that is not shown keeps its cursor to itself.
    ASSERT_TRUE(board.Int10(0x0200, 0x0100, 0, 0x0305));
    EXPECT_EQ(Cursor(1), 0x0305);
    EXPECT_EQ(Crtc(Crtc6845::kCursorLow), 0x00u);
    ASSERT_TRUE(board.Int10(0x0501));
    EXPECT_EQ(board.Ram8(0x462), 1);
    EXPECT_EQ(board.Ram16(0x44E), 0x1000);
    EXPECT_EQ(Crtc(Crtc6845::kStartHigh), 0x08u);
    EXPECT_EQ(Crtc(Crtc6845::kStartLow), 0x00u);
    const uint32_t cell = 0x800 + 3 * 80 + 5;
    EXPECT_EQ(Crtc(Crtc6845::kCursorHigh) << 8 | Crtc(Crtc6845::kCursorLow), cell);
    EXPECT_FALSE(board.Int10(0x0504));
    EXPECT_FALSE(board.Int10(0x0300, 0x0800));
}

// Programs save the cursor mode word at 0040:0060 and later hand it back through AH=01h.
TEST_F(BiosVideoTest, SavedCursorModeWordRestoresTheShape) {
    ASSERT_TRUE(board.Int10(0x0003));
    ASSERT_TRUE(board.Int10(0x0100, 0, 0x0B0C));
    const uint16_t saved = board.Ram16(0x460);
    EXPECT_EQ(saved, 0x0B0C);
    ASSERT_TRUE(board.Int10(0x0100, 0, 0x0607));
    ASSERT_TRUE(board.Int10(0x0100, 0, saved));
    EXPECT_EQ(Crtc(Crtc6845::kCursorStart), 0x0Bu);
    EXPECT_EQ(Crtc(Crtc6845::kCursorEnd), 0x0Cu);
    ASSERT_TRUE(board.Int10(0x0300));
    EXPECT_EQ(cpu->CX(), 0x0B0C);
}

TEST_F(BiosVideoTest, PaletteAndPixels) {
    ASSERT_TRUE(board.Int10(0x0004));
    ASSERT_TRUE(board.Int10(0x0B00, 0x0101));
    EXPECT_EQ(board.Ram8(0x466), 0x30);
    ASSERT_TRUE(board.Int10(0x0B00, 0x0009));
    EXPECT_EQ(board.Ram8(0x466), 0x29);
    EXPECT_EQ(cga->ColorRegister, 0x29u);
    EXPECT_FALSE(board.Int10(0x0B00, 0x0200));
    // Odd rows in the second bank; bit 7 XORs.
    PutVideo(kText + 0x2000, 0x10);
    ASSERT_TRUE(board.Int10(0x0C83, 0, 1, 1));
    EXPECT_EQ(Video(kText + 0x2000), 0x20);
    ASSERT_TRUE(board.Int10(0x0D00, 0, 1, 1));
    EXPECT_EQ(cpu->AL(), 2);
    ASSERT_TRUE(board.Int10(0x0006));
    EXPECT_FALSE(board.Int10(0x0C01, 0, 0, 200));
    ASSERT_TRUE(board.Int10(0x0C01, 0, 9, 2));
    EXPECT_EQ(Video(kText + 80 + 1), 0x40);
    ASSERT_TRUE(board.Int10(0x0003));
    cpu->EAX = 0x0D77;
    EXPECT_FALSE(board.Bios().HandleInt10(0x10, cpu));
    EXPECT_EQ(cpu->AL(), 0x77);
}

TEST_F(BiosVideoTest, TeletypeWrapsAndScrollsAtTheBottom) {
    ASSERT_TRUE(board.Int10(0x0003));
    ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0x004F));
    ASSERT_TRUE(board.Int10(0x0E41));
    EXPECT_EQ(Video(Cell(0, 79)), 0x41);
    EXPECT_EQ(Cursor(), 0x0100);
    // Row 24 with its own attributes (the cursor's cell 1Eh, the others 4Fh), row 1 with a
    // marker.
    for (int column = 0; column < 80; ++column) {
        PutVideo(Cell(24, column) + 1, column == 0 ? 0x1E : 0x4F);
        PutVideo(Cell(24, column), 'z');
    }
    PutVideo(Cell(1, 0), 'm');
    PutVideo(Cell(1, 0) + 1, 0xF0);
    ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0x1800));
    ASSERT_TRUE(board.Int10(0x0E0D));
    ASSERT_TRUE(board.Int10(0x0E0A));
    EXPECT_EQ(Cursor(), 0x1800);
    // The scroll moves the cells as they are: black on bright white stays so.
    EXPECT_EQ(Video(Cell(0, 0)), 'm');
    EXPECT_EQ(Video(Cell(0, 0) + 1), 0xF0);
    EXPECT_EQ(Video(Cell(23, 5)), 'z');
    EXPECT_EQ(Video(Cell(23, 5) + 1), 0x4F);
    // The new bottom line is blank in the attribute of the cell the cursor was on.
    EXPECT_EQ(Video(Cell(24, 5)), 0x20);
    EXPECT_EQ(Video(Cell(24, 5) + 1), 0x1E);
    EXPECT_EQ(Video(Cell(24, 79) + 1), 0x1E);
    // Backspace stops at column 0; the bell writes nothing.
    ASSERT_TRUE(board.Int10(0x0E08));
    EXPECT_EQ(Cursor(), 0x1800);
    ASSERT_TRUE(board.Int10(0x0E07));
    EXPECT_EQ(Video(Cell(24, 0)), 0x20);
}

// Programs park the cursor on row 25 to hide it; a bell, a backspace, a carriage return or a
// character that ends no line written there leaves the screen where it is, as it does on the IBM
// BIOS. A line feed or a line's wrap still scrolls.
TEST_F(BiosVideoTest, TeletypeBelowTheScreenScrollsOnlyForANewLine) {
    struct Case {
        uint8_t character;
        uint16_t parked;
        bool scrolls;
        uint16_t cursor;
    };
    const Case cases[] = {
        {0x07, 0x1900, false, 0x1900}, {0x08, 0x1905, false, 0x1904}, {0x0D, 0x1905, false, 0x1900},
        {'x', 0x1905, false, 0x1906},  {0x0A, 0x1905, true, 0x1805},  {'x', 0x194F, true, 0x1800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "char " << int{c.character} << " at " << c.parked);
        ASSERT_TRUE(board.Int10(0x0003));
        PutVideo(Cell(1, 0), 'm');
        ASSERT_TRUE(board.Int10(0x0200, 0, 0, c.parked));
        ASSERT_TRUE(board.Int10(0x0E00 | c.character));
        EXPECT_EQ(Video(Cell(0, 0)) == 'm', c.scrolls);
        EXPECT_EQ(Video(Cell(1, 0)) == 'm', !c.scrolls);
        EXPECT_EQ(Cursor(), c.cursor);
    }
}

TEST_F(BiosVideoTest, ScrollWindowsFillAndClip) {
    ASSERT_TRUE(board.Int10(0x0003));
    ASSERT_TRUE(board.Int10(0x0600, 0x1F00, 0x0000, 0x184F));
    EXPECT_EQ(Video(Cell(12, 40)), 0x20);
    EXPECT_EQ(Video(Cell(12, 40) + 1), 0x1F);
    EXPECT_EQ(Video(Cell(24, 79) + 1), 0x1F);
    // Moved cells keep their attributes whole, and the fill takes BH whole.
    PutVideo(Cell(5, 3), 'q');
    PutVideo(Cell(5, 3) + 1, 0x8F);
    ASSERT_TRUE(board.Int10(0x0601, 0x9F00, 0x0000, 0x184F));
    EXPECT_EQ(Video(Cell(4, 3)), 'q');
    EXPECT_EQ(Video(Cell(4, 3) + 1), 0x8F);
    EXPECT_EQ(Video(Cell(24, 3)), 0x20);
    EXPECT_EQ(Video(Cell(24, 3) + 1), 0x9F);
    // Down, with the bottom below the screen clipped to row 24.
    ASSERT_TRUE(board.Int10(0x0702, 0x0700, 0x0000, 0x1E4F));
    EXPECT_EQ(Video(Cell(6, 3)), 'q');
    EXPECT_EQ(Video(Cell(6, 3) + 1), 0x8F);
    EXPECT_EQ(Video(Cell(0, 3) + 1), 0x07);
    EXPECT_FALSE(board.Int10(0x0601, 0x0700, 0x0050, 0x1860));
}

// The scroll moves and fills rows of plain card memory as whole runs; a row that runs across the
// end of the card's memory (a page size in the data area that is no multiple of the screen) and
// the font RAM standing in the window take the bytes the card maps there, as a byte access does.
TEST_F(BiosVideoTest, ScrollAcrossTheEndOfTheMemoryAndThroughTheFontRam) {
    ASSERT_TRUE(board.Int10(0x0003));
    uint8_t* ram = board.machine.memory->RamBase();
    const uint32_t mask = cga->AddressMask;
    auto pattern = [](uint32_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 8)); };
    for (uint32_t offset = 0; offset <= mask; ++offset) {
        PutVideo(kText + offset, pattern(offset));
    }
    // Page 1 starts 40 bytes before the end: its row 0 runs across it.
    const uint32_t start = mask + 1 - 40;
    ram[0x44C] = static_cast<uint8_t>(start);
    ram[0x44D] = static_cast<uint8_t>(start >> 8);
    ram[0x462] = 1;
    ASSERT_TRUE(board.Int10(0x0601, 0x1E00, 0x0000, 0x184F));
    auto at = [&](int row, int column) { return (start + (row * 80 + column) * 2u) & mask; };
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
            const uint32_t cell = at(row, column);
            const bool moved = row < 24;
            EXPECT_EQ(Video(kText + cell), moved ? pattern(at(row + 1, column)) : 0x20);
            EXPECT_EQ(Video(kText + ((cell + 1) & mask)),
                      moved ? pattern((at(row + 1, column) + 1) & mask) : 0x1E);
        }
    }

    // Rows 0 and 1 of page 0 in the font RAM: row 1 moves up and is filled; the card's memory
    // behind the window keeps its bytes.
    ram[0x44C] = 0x00;
    ram[0x44D] = 0x10;
    ram[0x462] = 0;
    const std::vector<uint8_t> memory(cga->Memory, cga->Memory + cga->MemorySize);
    cga->SetFontRamWindow(true);
    uint8_t* font = cga->FontData.Data();
    for (uint32_t i = 0; i < 320; ++i) {
        font[i] = pattern(i);
    }
    ASSERT_TRUE(board.Int10(0x0601, 0x4F00, 0x0000, 0x014F));
    cga->SetFontRamWindow(false);
    for (uint32_t i = 0; i < 160; ++i) {
        EXPECT_EQ(font[i], pattern(i + 160)) << i;
        EXPECT_EQ(font[i + 160], i % 2 == 0 ? 0x20 : 0x4F) << i;
    }
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), cga->Memory));
}

// A frame drawn before a scroll is drawn again after it: the lines of the picture that the
// renderer holds show the moved rows, not the ones the card held before, in text and graphics.
TEST_F(BiosVideoTest, ScrollsHaveThePictureDrawnAgain) {
    OffscreenRenderer renderer;
    board.machine.SetRenderer(&renderer);
    // The board lets go of the renderer however the test ends.
    struct Detach {
        QorBoard& board;
        ~Detach() { board.machine.SetRenderer(nullptr); }
    } detach{board};
    struct Case {
        const char* name;
        uint16_t mode;
        uint16_t ax, bx, cx, dx;  // the scroll, or a teletype line feed at the bottom (AH=0Eh)
    };
    const Case cases[] = {
        {"text up", 0x03, 0x0601, 0x0700, 0x0000, 0x184F},
        {"text down", 0x03, 0x0701, 0x0700, 0x0000, 0x184F},
        {"text line feed", 0x03, 0x0E0A, 0x0000, 0x0000, 0x0000},
        {"640x200 up", 0x06, 0x0601, 0x0000, 0x0000, 0x184F},
        {"320x200 down", 0x04, 0x0701, 0x0000, 0x0000, 0x1827},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(board.Int10(c.mode));
        // Every other byte set: text rows of light-grey blocks on blue, pixel rows striped.
        for (uint32_t i = 0; i < 0x4000; ++i) {
            PutVideo(kText + i, c.mode == 0x03 ? (i % 2 == 0 ? 0xDB : 0x17) : 0xFF);
        }
        // Character row 1 blank, so that a scroll by one row changes both rows 0 and 2.
        for (uint32_t y = 8; y < 16; ++y) {
            for (uint32_t b = 0; b < 80; ++b) {
                PutVideo(kText + ((y & 1) ? 0x2000u : 0u) + (y >> 1) * 80 + b, 0x00);
            }
        }
        if (c.mode == 0x03) {
            for (int column = 0; column < 80; ++column) {
                PutVideo(Cell(1, column), 0x20);
            }
        }
        if (c.ax >> 8 == 0x0E) {
            ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0x1800));
        }
        cga->RenderFrame();
        const auto picture = [&](int32_t y) {
            const uint32_t* row = renderer.rows[y + CgaCard::kBandLines];
            const int32_t band = CgaCard::BandWidth(cga->PictureWidth());
            return std::vector<uint32_t>(row + band, row + band + cga->PictureWidth());
        };
        // Character row 0 takes row 1's blanks, or (scrolled down) row 2 does.
        const int32_t changed = (c.ax >> 8) == 0x07 ? 16 : 0;
        const std::vector<uint32_t> before = picture(changed + 2);
        ASSERT_TRUE(board.Int10(c.ax, c.bx, c.cx, c.dx));
        cga->RenderFrame();
        EXPECT_NE(picture(changed + 2), before);
    }
}

TEST_F(BiosVideoTest, WriteCharactersInTextMode) {
    ASSERT_TRUE(board.Int10(0x0003));
    ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0x0102));
    ASSERT_TRUE(board.Int10(0x0941, 0x008E, 3));
    for (int column = 2; column < 5; ++column) {
        EXPECT_EQ(Video(Cell(1, column)), 0x41);
        EXPECT_EQ(Video(Cell(1, column) + 1), 0x8E);
    }
    EXPECT_EQ(Cursor(), 0x0102);
    ASSERT_TRUE(board.Int10(0x0800));
    EXPECT_EQ(cpu->AX(), 0x8E41);
    ASSERT_TRUE(board.Int10(0x0A42, 0x0007, 2));
    EXPECT_EQ(Video(Cell(1, 2)), 0x42);
    EXPECT_EQ(Video(Cell(1, 2) + 1), 0x8E);
    // The cells run on past the page: 2100 cells from the top reach 52 cells into page 1.
    ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0x0000));
    ASSERT_TRUE(board.Int10(0x0958, 0x0007, 2100));
    EXPECT_EQ(Video(kText + 0x1000 + 51 * 2), 0x58);
    EXPECT_NE(Video(kText + 0x1000 + 52 * 2), 0x58);
}

// Bit 7 of a text attribute is blink or a bright background, as the mode register chooses: the
// BIOS stores BL and BH as the caller gives them, and what it stores AH=08h reads back.
TEST_F(BiosVideoTest, TextAttributesKeepBit7) {
    struct Case {
        const char* name;
        uint16_t ax;
        uint16_t bx;
        int row;
        int column;
    };
    const Case cases[] = {
        {"AH=09h", 0x0941, 0x00F1, 3, 7},
        {"AH=06h fill", 0x0601, 0xCE00, 24, 7},
        {"AH=07h fill", 0x0701, 0x8700, 0, 7},
        {"AH=06h blanking the window", 0x0600, 0x9F00, 12, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(board.Int10(0x0003));
        ASSERT_TRUE(board.Int10(0x0200, 0, 0, static_cast<uint16_t>(c.row << 8 | c.column)));
        ASSERT_TRUE(board.Int10(c.ax, c.bx, 1, 0x184F));
        const uint8_t given = (c.ax >> 8) == 0x09 ? c.bx & 0xFF : c.bx >> 8;
        EXPECT_EQ(Video(Cell(c.row, c.column) + 1), given);
        ASSERT_TRUE(board.Int10(0x0800));
        EXPECT_EQ(cpu->AH(), given);
        EXPECT_EQ(cpu->AL(), (c.ax >> 8) == 0x09 ? 0x41 : 0x20);
    }
}

TEST_F(BiosVideoTest, GlyphsInGraphicsModes) {
    ASSERT_TRUE(board.Int10(0x0006));
    // The glyph's clear bits are drawn in colour 0.
    PutVideo(kText, 0xFF);
    ASSERT_TRUE(board.Int10(0x0920, 0x0001, 1));
    EXPECT_EQ(Video(kText), 0x00);
    ASSERT_TRUE(board.Int10(0x0004));
    ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0x0027));
    // Two full blocks from column 39: the second lands at the start of the next row.
    ASSERT_TRUE(board.Int10(0x09DB, 0x0003, 2));
    EXPECT_EQ(Video(kText + 79), 0xFF);
    EXPECT_EQ(Video(kText + 4 * 80), 0xFF);
    EXPECT_EQ(Video(kText + 4 * 80 + 1), 0xFF);
}

// In the graphics modes AH=08h finds the character whose glyph the cell's pixels show, whatever
// their colour, in the ROM's half of the font and then in the INT 1Fh table; a cell that shows
// no glyph of either reads as 00h.
TEST_F(BiosVideoTest, GraphicsCharactersAreRecognisedFromTheirPixels) {
    struct Case {
        uint16_t mode;
        uint8_t character;
        uint8_t colour;
        uint16_t cursor;
        uint8_t read;
    };
    const Case cases[] = {
        {0x06, 'A', 0x01, 0x0000, 'A'},   {0x06, 'z', 0x01, 0x184F, 'z'},
        {0x04, 'A', 0x02, 0x0000, 'A'},   {0x04, '#', 0x03, 0x1827, '#'},
        {0x05, 0xC1, 0x01, 0x0A10, 0xC1}, {0x04, ' ', 0x03, 0x0000, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", char " << int{c.character});
        ASSERT_TRUE(board.Int10(c.mode));
        ASSERT_TRUE(board.Int10(0x0200, 0, 0, c.cursor));
        ASSERT_TRUE(board.Int10(0x0900 | c.character, c.colour, 1));
        ASSERT_TRUE(board.Int10(0x0800));
        EXPECT_EQ(cpu->AL(), c.read);
    }
    // A pixel more than any glyph has.
    ASSERT_TRUE(board.Int10(0x0006));
    ASSERT_TRUE(board.Int10(0x0941, 0x0001, 1));
    PutVideo(kText + 0x2000 + 3 * 80, 0xFF);
    ASSERT_TRUE(board.Int10(0x0800));
    EXPECT_EQ(cpu->AL(), 0x00);
}

// In the graphics modes BH names no page: the characters go to the active page's cursor, as the
// IBM BIOS puts them, whatever a program that set only BL left in BH.
TEST_F(BiosVideoTest, GraphicsCharactersIgnoreBh) {
    for (const uint16_t bh : {0x0300, 0x1200, 0xFF00}) {
        SCOPED_TRACE(bh);
        ASSERT_TRUE(board.Int10(0x0006));
        ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0x0105));
        // Row 1, column 5: the full block begins on pixel row 8 at byte 5.
        ASSERT_TRUE(board.Int10(0x09DB, bh | 0x01, 1));
        EXPECT_EQ(Video(kText + 4 * 80 + 5), 0xFF);
        ASSERT_TRUE(board.Int10(0x0800, bh));
        EXPECT_EQ(cpu->AL(), 0xDB);
        ASSERT_TRUE(board.Int10(0x0E41, bh | 0x01));
        EXPECT_EQ(Cursor(), 0x0106);
    }
}

// With colour bit 7 the glyph's set pixels are XORed into the picture and its clear ones leave it
// alone, so that drawing the same character twice restores what was there: text cursors and
// rubber-band labels are drawn so. Mode 04h shows the pixel pairs of colour 3 and of colour 1.
TEST_F(BiosVideoTest, GraphicsCharactersWithBit7XorIntoThePicture) {
    struct Case {
        uint16_t mode;
        uint8_t character;
        uint8_t colour;
        uint8_t picture;
        uint8_t once;
    };
    const Case cases[] = {
        {0x06, 0xDB, 0x81, 0x0F, 0xF0},  // full block: every pixel flips
        {0x06, 0x20, 0x81, 0x5A, 0x5A},  // blank: nothing changes
        {0x06, 0xDB, 0x80, 0x0F, 0xF0},  // 640x200 takes no colour: the glyph's bits XOR
        {0x04, 0xDB, 0x83, 0x1B, 0xE4},  // each pair XOR 11b
        {0x04, 0xDB, 0x81, 0x1B, 0x4E},  // each pair XOR 01b
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", char " << int{c.character}
                                        << ", colour " << int{c.colour});
        ASSERT_TRUE(board.Int10(c.mode));
        PutVideo(kText, c.picture);
        PutVideo(kText + 0x2000, c.picture);
        ASSERT_TRUE(board.Int10(0x0900 | c.character, c.colour, 1));
        EXPECT_EQ(Video(kText), c.once);
        EXPECT_EQ(Video(kText + 0x2000), c.once);
        ASSERT_TRUE(board.Int10(0x0900 | c.character, c.colour, 1));
        EXPECT_EQ(Video(kText), c.picture);
        // The teletype draws with BL the same way.
        ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0));
        ASSERT_TRUE(board.Int10(0x0E00 | c.character, c.colour));
        EXPECT_EQ(Video(kText), c.once);
    }
}

// In 640x200 the IBM BIOS stores the glyph's bits as they are, whatever colour bits BL carries
// (bit 7 still XORs them in): text written with BX=0000h, as programs pass the page of the
// teletype, shows in white, and so does text in an even colour.
TEST_F(BiosVideoTest, Mode06GlyphsShowWhateverTheColourBits) {
    struct Case {
        uint16_t ax;
        uint8_t bl;
    };
    const Case cases[] = {{0x0941, 0x00}, {0x0941, 0x02}, {0x0A41, 0x00},
                          {0x0A41, 0x7E}, {0x0E41, 0x00}, {0x0E41, 0x0E}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "AX " << c.ax << ", BL " << int{c.bl});
        ASSERT_TRUE(board.Int10(0x0006));
        ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0x0203));
        PutVideo(kText + 8 * 80 + 3, 0x5A);
        ASSERT_TRUE(board.Int10(c.ax, c.bl, 1));
        // Character row 2, column 3: pixel rows 16-23, even ones in the first bank.
        std::array<uint8_t, 8> shown{};
        std::array<uint8_t, 8> glyph{};
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t y = 16 + k;
            shown[k] = Video(kText + ((y & 1) ? 0x2000u : 0u) + (y >> 1) * 80 + 3);
            glyph[k] = BiosFont8x8['A' * 8 + k];
        }
        EXPECT_EQ(shown, glyph);
        // The teletype moved on; AH=08h reads the cell back.
        ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0x0203));
        ASSERT_TRUE(board.Int10(0x0800));
        EXPECT_EQ(cpu->AL(), 'A');
    }
}

TEST_F(BiosVideoTest, UpperHalfGlyphsComeFromTheInt1FhTable) {
    ASSERT_TRUE(board.Int10(0x0004));
    // A table of our own in RAM: character 81h is a row of set pixels above seven blank ones.
    uint8_t* ram = board.machine.memory->RamBase();
    ram[0x7C] = 0x00;
    ram[0x7D] = 0x06;
    ram[0x7E] = 0x00;
    ram[0x7F] = 0x00;
    std::fill(ram + 0x600, ram + 0x610, 0);
    ram[0x608] = 0xFF;
    ASSERT_TRUE(board.Int10(0x0981, 0x0001, 1));
    EXPECT_EQ(Video(kText), 0x55);
    EXPECT_EQ(Video(kText + 1), 0x55);
    EXPECT_EQ(Video(kText + 0x2000), 0x00);
}

// In the graphics modes the IBM BIOS fills the freed rows of a scroll with BH as it is, a byte of
// pixels (FFh: colour 3 in 320x200, white in 640x200), and never XORs it in; the moved rows and
// the bytes beside the window stay.
TEST_F(BiosVideoTest, GraphicsScrollFillsWithTheByteInBh) {
    struct Case {
        uint16_t mode;
        uint16_t ax;
        uint8_t bh;
        uint16_t cx;
        uint16_t dx;
        uint32_t firstByte;  // of the window's pixel rows
        uint32_t lastByte;
        uint32_t freedFrom;  // the first freed pixel row
        uint32_t freedTo;
    };
    const Case cases[] = {
        {0x04, 0x0601, 0xFF, 0x0000, 0x1827, 0, 79, 192, 199},
        {0x04, 0x0601, 0xAA, 0x0000, 0x1827, 0, 79, 192, 199},
        {0x05, 0x0601, 0x01, 0x0000, 0x1827, 0, 79, 192, 199},
        {0x06, 0x0601, 0xFF, 0x0000, 0x184F, 0, 79, 192, 199},
        {0x06, 0x0701, 0x81, 0x0000, 0x184F, 0, 79, 0, 7},
        // A window of columns 1-2, rows 3-5, moved up by one row, and blanked (AL=0).
        {0x04, 0x0601, 0x9C, 0x0301, 0x0502, 2, 5, 40, 47},
        {0x04, 0x0600, 0xE4, 0x0301, 0x0502, 2, 5, 24, 47},
        {0x06, 0x0705, 0xC3, 0x0301, 0x0502, 1, 2, 24, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", AX " << c.ax << ", BH "
                                        << int{c.bh} << ", CX " << c.cx << ", DX " << c.dx);
        ASSERT_TRUE(board.Int10(c.mode));
        for (uint32_t i = 0; i < 0x4000; ++i) {
            PutVideo(kText + i, 0x1B);
        }
        ASSERT_TRUE(board.Int10(c.ax, static_cast<uint16_t>(c.bh << 8), c.cx, c.dx));
        const uint32_t top = (c.cx >> 8) * 8;
        const uint32_t bottom = (c.dx >> 8) * 8 + 7;
        bool same = true;
        for (uint32_t y = top; y <= bottom; ++y) {
            const uint32_t row = kText + ((y & 1) ? 0x2000u : 0u) + (y >> 1) * 80;
            const bool freed = y >= c.freedFrom && y <= c.freedTo;
            for (uint32_t b = c.firstByte; b <= c.lastByte && same; ++b) {
                same = Video(row + b) == (freed ? c.bh : 0x1B);
                EXPECT_TRUE(same) << "pixel row " << y << ", byte " << b << " holds "
                                  << int{Video(row + b)};
            }
            if (c.firstByte > 0) {
                EXPECT_EQ(Video(row + c.firstByte - 1), 0x1B) << "pixel row " << y;
            }
            if (c.lastByte < 79) {
                EXPECT_EQ(Video(row + c.lastByte + 1), 0x1B) << "pixel row " << y;
            }
        }
    }
}

TEST_F(BiosVideoTest, GraphicsTeletypeScrollsEightPixelRows) {
    ASSERT_TRUE(board.Int10(0x0004));
    // A marker on pixel row 8 (character row 1) and pixels on the bottom character row.
    PutVideo(kText + 4 * 80, 0xAA);
    PutVideo(kText + 0x2000 + 99 * 80, 0xFF);
    ASSERT_TRUE(board.Int10(0x0200, 0, 0, 0x1827));
    ASSERT_TRUE(board.Int10(0x0EDB, 0x0003));
    EXPECT_EQ(Cursor(), 0x1800);
    // The picture moved up by one character row: the marker is on pixel row 0, and the glyph
    // drawn at row 24 is now on row 23 (pixel rows 184-191).
    EXPECT_EQ(Video(kText), 0xAA);
    EXPECT_EQ(Video(kText + 92 * 80 + 79), 0xFF);
    // The bottom character row is colour 0.
    EXPECT_EQ(Video(kText + 0x2000 + 99 * 80), 0x00);
    EXPECT_EQ(Video(kText + 96 * 80 + 79), 0x00);
}

}  // namespace
}  // namespace emu::test
