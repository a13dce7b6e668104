// SPDX-License-Identifier: GPL-2.0-or-later
// INT 10h text services on "Qor PC/XT" against a small model of the PC BIOS's text screen: random
// calls of AH=00h-03h, 05h-0Ah, 0Eh and 0Fh in modes 00h-03h, each followed by a comparison of the
// card's whole 16 KB, the BIOS data area's video fields, the registers the call returns and the
// CRT controller's cursor and start address.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "emu/core/memory_map.h"
#include "emu/video/crtc6845.h"
#include "tests/emu/machines/qor_board.h"

namespace emu::test {
namespace {

// The model: the 16 KB of text memory and the data area's bytes 40:00-40:FF.
class TextScreenModel {
public:
    // A cell takes two bytes, the character at the even offset and its attribute at the odd one.
    std::array<uint8_t, 0x4000> memory{};
    // The index is the offset within segment 40h, so data[0x49] stands for linear address 449h on
    // the board.
    std::array<uint8_t, 0x100> data{};

    uint16_t Word(int offset) const {
        return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
    }
    int Columns() const { return Word(0x4A); }
    // The mode's page size divides the 16 KB evenly: 8 pages of 800h bytes at 40 columns, 4 of
    // 1000h at 80.
    int Pages() const { return Columns() == 40 ? 8 : 4; }
    int ActivePage() const { return data[0x62]; }
    int PageStart(int page) const { return page * Word(0x4C); }
    // One word per page from 40:50, with the row in the high byte and the column in the low byte.
    uint16_t Cursor(int page) const { return Word(0x50 + page * 2); }

    // AX, BX, CX and DX as the call returns them.
    std::array<uint16_t, 4> Call(std::array<uint16_t, 4> r) {
        // r is the model's own copy, and a register that a case leaves alone comes back as passed.
        // The comparison therefore also checks that the BIOS preserves it.
        const int ah = r[0] >> 8, al = r[0] & 0xFF, bh = r[1] >> 8, bl = r[1] & 0xFF;
        switch (ah) {
            case 0x00:
                SetMode(al);
                break;
            case 0x01:
                // CH, the cursor's first scan line, lands at 40:61 and CL, its last, at 40:60.
                SetWord(0x60, r[2]);
                break;
            case 0x02:
                SetWord(0x50 + bh * 2, r[3]);
                break;
            case 0x03:
                r[2] = Word(0x60);
                r[3] = Cursor(bh);
                break;
            case 0x05:
                data[0x62] = static_cast<uint8_t>(al);
                // 40:4E holds the page's start as a byte offset. The cursor words stay as they
                // are, so each page keeps its own position.
                SetWord(0x4E, static_cast<uint16_t>(PageStart(al)));
                break;
            case 0x06:
            case 0x07:
                // BH carries the fill attribute here, not a page number, so the scroll acts on the
                // active page.
                Scroll(ActivePage(), ah == 0x06, al, static_cast<uint8_t>(bh), r[2], r[3]);
                break;
            case 0x08: {
                const int at = Address(bh, Cursor(bh), 0);
                r[0] = static_cast<uint16_t>(memory[at + 1] << 8 | memory[at]);
                break;
            }
            case 0x09:
            case 0x0A:
                // The cursor word is only read, so the run leaves the cursor where it was. AH=0Ah
                // keeps the attributes already in the cells.
                for (int i = 0; i < r[2]; ++i) {
                    const int at = Address(bh, Cursor(bh), i);
                    memory[at] = static_cast<uint8_t>(al);
                    if (ah == 0x09) {
                        memory[at + 1] = static_cast<uint8_t>(bl);
                    }
                }
                break;
            case 0x0E:
                Teletype(bh, static_cast<uint8_t>(al));
                break;
            case 0x0F:
                r[0] = static_cast<uint16_t>(Columns() << 8 | data[0x49]);
                // BH is replaced by the active page while BL returns as the caller had it.
                r[1] = static_cast<uint16_t>(ActivePage() << 8 | bl);
                break;
        }
        return r;
    }

private:
    void SetWord(int offset, uint16_t value) {
        data[offset] = static_cast<uint8_t>(value);
        data[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    // The cell count cells on from the cursor word's row and column; the run wraps in the card.
    int Address(int page, uint16_t cursor, int count) const {
        // The cell number runs on over row and page ends. On page 3 at 80 columns, row 24, column
        // 79 and count 49 give cell 2048, so 3000h + 1000h = 4000h, which the mask brings back to
        // 0. The result stays even, so the attribute at the next byte is in range too.
        const int cell = (cursor >> 8) * Columns() + (cursor & 0xFF) + count;
        return (PageStart(page) + cell * 2) & 0x3FFF;
    }

    void SetMode(int al) {
        // Bit 7 of AL asks to keep the screen memory and is not stored as part of the mode. The
        // remainder must be 0 to 3, the range of the table below.
        const int mode = al & 0x7F;
        static constexpr uint8_t kModeRegister[] = {0x2C, 0x28, 0x2D, 0x29};
        data[0x49] = static_cast<uint8_t>(mode);
        SetWord(0x4A, mode < 2 ? 40 : 80);
        SetWord(0x4C, mode < 2 ? 0x800 : 0x1000);
        SetWord(0x4E, 0);
        // Homes the cursors of all eight page slots, 40:50 to 40:5F, even in the modes with four
        // pages.
        std::fill(data.begin() + 0x50, data.begin() + 0x60, 0);
        SetWord(0x60, 0x0607);
        data[0x62] = 0;
        SetWord(0x63, 0x3D4);
        data[0x65] = kModeRegister[mode];
        data[0x66] = 0x30;
        // With bit 7 clear, the whole 16 KB becomes blanks with attribute 07h, the pages out of
        // view included.
        for (int i = 0; (al & 0x80) == 0 && i < 0x4000; i += 2) {
            memory[i] = 0x20;
            memory[i + 1] = 0x07;
        }
    }

    // Scrolls the window CX (top, left) to DX (bottom, right) of a page by lines rows; 0 or more
    // than the window has blanks it.
    void Scroll(int page, bool up, int lines, uint8_t fill, uint16_t topLeft,
                uint16_t bottomRight) {
        const int top = topLeft >> 8, left = topLeft & 0xFF;
        // The window is cut to the screen before its rows are counted: top 20 and bottom 30 make 5
        // rows, so a request for 6 lines blanks it. The caller must pass a top no lower than the
        // bottom.
        const int bottom = std::min(bottomRight >> 8, 24);
        const int right = std::min((bottomRight & 0xFF), Columns() - 1);
        const int rows = bottom - top + 1;
        if (lines == 0 || lines > rows) {
            lines = rows;
        }
        // Rows are handled starting at the edge the text moves towards, so a row is read before it
        // is overwritten. Scrolling rows 2 to 5 up by one fills row 2 from 3, 3 from 4, 4 from 5
        // and then blanks 5; the reverse order would spread the blank row over the window.
        for (int i = 0; i < rows; ++i) {
            const int row = up ? top + i : bottom - i;
            const int from = up ? row + lines : row - lines;
            for (int column = left; column <= right; ++column) {
                const int to = Address(page, static_cast<uint16_t>(row << 8 | column), 0);
                const bool moved = i < rows - lines;
                const int source = Address(page, static_cast<uint16_t>(from << 8 | column), 0);
                memory[to] = moved ? memory[source] : 0x20;
                memory[to + 1] = moved ? memory[source + 1] : fill;
            }
        }
    }

    // BH names the page; the line feed off the bottom row scrolls that page up and fills the new
    // row with the attribute of the cell the cursor then stands on.
    void Teletype(int page, uint8_t character) {
        int row = Cursor(page) >> 8, column = Cursor(page) & 0xFF;
        if (character == 0x08) {
            // Backspace stops at column 0 without going up a row, and it does not erase the
            // character.
            column = std::max(column - 1, 0);
        } else if (character == 0x0D) {
            column = 0;
        } else if (character == 0x0A) {
            // The column is kept; only a carriage return or a wrap brings it to 0.
            ++row;
        } else if (character != 0x07) {
            // Only the character byte is written, so the cell keeps its attribute. The bell, 07h,
            // changes neither memory nor cursor.
            memory[Address(page, Cursor(page), 0)] = character;
            if (++column == Columns()) {
                column = 0;
                ++row;
            }
        }
        if (row == 25) {
            row = 24;
            // The attribute is read before the scroll and at the new column. A character written
            // at row 24, column 79 wraps to column 0, so the fill comes from the first cell of row
            // 24, not from the cell just written.
            const uint8_t fill =
                memory[Address(page, static_cast<uint16_t>(row << 8 | column), 0) + 1];
            Scroll(page, true, 1, fill, 0x0000, static_cast<uint16_t>(24 << 8 | (Columns() - 1)));
        }
        SetWord(0x50 + page * 2, static_cast<uint16_t>(row << 8 | column));
    }
};

// A byte argument widens to uint32_t, so it prints as a number and not as a character. Leading
// zeros are dropped: 0607h reads "607h".
std::string HexText(uint32_t value) {
    std::ostringstream text;
    text << std::hex << std::uppercase << value << "h";
    return text.str();
}

// The first difference between the board and the model after a call, or nothing.
std::string ModelDifference(QorBoard& board, const TextScreenModel& model,
                            const std::array<uint16_t, 4>& expected) {
    X86Cpu8086& cpu = board.Cpu();
    const std::array<uint16_t, 4> got = {cpu.AX(), cpu.BX(), cpu.CX(), cpu.DX()};
    static constexpr const char* kNames[] = {"AX", "BX", "CX", "DX"};
    for (int i = 0; i < 4; ++i) {
        if (got[i] != expected[i]) {
            return std::string(kNames[i]) + " " + HexText(got[i]) + ", model " +
                   HexText(expected[i]);
        }
    }
    // This range spans the fields the model maintains, from the mode at 40:49 to the palette byte
    // at 40:66.
    for (int offset = 0x49; offset <= 0x66; ++offset) {
        if (board.Ram8(0x400 + offset) != model.data[offset]) {
            return "40:" + HexText(offset) + " " + HexText(board.Ram8(0x400 + offset)) +
                   ", model " + HexText(model.data[offset]);
        }
    }
    CgaCard& cga = *board.machine.cga;
    for (uint32_t i = 0; i < 0x4000; ++i) {
        const auto byte = static_cast<uint8_t>(cga.ReadVideoByte(0xB8000 + i, 0));
        if (byte != model.memory[i]) {
            return "B800:" + HexText(i) + " " + HexText(byte) + ", model " +
                   HexText(model.memory[i]);
        }
    }
    // The data area counts bytes and the CRT controller counts cells, hence the halving: page 1 at
    // 80 columns starts at 1000h / 2 = 800h.
    const int start = model.Word(0x4E) / 2;
    const uint16_t cursor = model.Cursor(model.ActivePage());
    // The hardware cursor address is absolute and follows the active page. Row 2, column 5 of page
    // 1 at 80 columns is 800h + 165 = 8A5h, split into 08h and A5h.
    const int cell = start + (cursor >> 8) * model.Columns() + (cursor & 0xFF);
    // The order must match the six consecutive controller registers from kCursorStart: cursor
    // start and end line, start address high and low, cursor address high and low.
    const uint32_t crtc[] = {model.data[0x61],       model.data[0x60],    uint32_t(start >> 8),
                             uint32_t(start & 0xFF), uint32_t(cell >> 8), uint32_t(cell & 0xFF)};
    for (int i = 0; i < 6; ++i) {
        if (cga.Crtc->Value(Crtc6845::kCursorStart + i) != crtc[i]) {
            return "CRTC " + HexText(Crtc6845::kCursorStart + i) + " " +
                   HexText(cga.Crtc->Value(Crtc6845::kCursorStart + i)) + ", model " +
                   HexText(crtc[i]);
        }
    }
    return {};
}

TEST(BiosTextModelTest, RandomCallsMatchTheModel) {
    QorBoard board;
    ASSERT_TRUE(board.PowerOn());
    // One board serves all the seeds and keeps its state between them, while each seed gets a new
    // model. The mode set at step 0 brings the two into agreement.
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        TextScreenModel model;
        std::string calls;
        for (int step = 0; step < 150; ++step) {
            // A new model has zero columns until its first mode set, and pick(0) would divide by
            // zero, so step 0 uses fixed sizes.
            const int columns = step == 0 ? 80 : model.Columns();
            const int pages = step == 0 ? 4 : model.Pages();
            static constexpr int kFunctions[] = {0x01, 0x02, 0x03, 0x05, 0x06, 0x07,
                                                 0x08, 0x09, 0x0A, 0x0E, 0x0E, 0x0F};
            static constexpr uint8_t kControls[] = {0x07, 0x08, 0x0A, 0x0D};
            // Step 0 must set a mode; later steps do so about once in 30. Teletype stands twice in
            // the table and so is drawn twice as often as the others.
            const int ah = step == 0 || pick(30) == 0 ? 0x00 : kFunctions[pick(12)];
            const int page = pick(pages);
            std::array<uint16_t, 4> r = {static_cast<uint16_t>(ah << 8), uint16_t(page << 8), 0, 0};
            int top = pick(25), bottom = pick(25), left = pick(columns), right = pick(columns);
            switch (ah) {
                case 0x00:
                    // Step 0 never sets the keep-memory bit, because the card may still hold the
                    // previous seed's text while the model starts with zeros.
                    r[0] = static_cast<uint16_t>(pick(4) | (step > 0 && pick(4) == 0 ? 0x80 : 0));
                    break;
                case 0x01:
                    r[2] = static_cast<uint16_t>(pick(0x20) << 8 | pick(0x20));
                    break;
                case 0x02:
                    r[3] = static_cast<uint16_t>(pick(25) << 8 | pick(columns));
                    break;
                case 0x05:
                    r[0] |= page;
                    break;
                case 0x06:
                case 0x07:
                    // Lines up to two more than the window has; a bottom or right edge past the
                    // screen.
                    top = std::min(top, bottom);
                    left = std::min(left, right);
                    bottom = std::max(top, bottom) + (pick(4) == 0 ? pick(8) : 0);
                    right = std::max(left, right) + (pick(4) == 0 ? pick(20) : 0);
                    // The count starts at 0, which blanks the window, and is based on the edges
                    // before any clamping to the screen.
                    r[0] |= pick(bottom - top + 3);
                    r[1] = static_cast<uint16_t>(pick(256) << 8);
                    r[2] = static_cast<uint16_t>(top << 8 | left);
                    r[3] = static_cast<uint16_t>(bottom << 8 | right);
                    break;
                case 0x09:
                case 0x0A:
                    // Counts that run past the row, the page and the card's 16 KB.
                    r[0] |= 0x21 + pick(90);
                    r[1] |= pick(256);
                    // A count of 9000 cells is 18000 bytes, more than the card's 16384, so such a
                    // run overwrites its own beginning.
                    r[2] = static_cast<uint16_t>(1 + (pick(4) == 0 ? pick(9000) : pick(100)));
                    break;
                case 0x0E:
                    r[0] |= pick(3) == 0 ? kControls[pick(4)] : 0x21 + pick(90);
                    // The random BL checks that teletype output in text modes takes no colour from
                    // it.
                    r[1] |= pick(256);
                    break;
                case 0x0F:
                    r[1] = static_cast<uint16_t>(pick(256));
                    break;
            }
            // The call is recorded before it runs, so the last entry in a failure message is the
            // one that failed.
            calls += " " + HexText(r[0]) + "/" + HexText(r[1]) + "/" + HexText(r[2]) + "/" +
                     HexText(r[3]);
            ASSERT_TRUE(board.Int10(r[0], r[1], r[2], r[3])) << calls;
            const std::array<uint16_t, 4> returned = model.Call(r);
            const std::string difference = ModelDifference(board, model, returned);
            // The test stops at the first difference, since later calls would build on a state
            // that no longer matches.
            ASSERT_EQ(difference, "") << "seed " << seed << ", calls AX/BX/CX/DX:" << calls;
        }
    }
}

}  // namespace
}  // namespace emu::test
