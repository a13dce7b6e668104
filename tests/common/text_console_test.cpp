// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/text_console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "common/bitmap.h"
#include "common/console_font.h"
#include "common/key_codes.h"
#include "common/stream.h"
#include "image_test_support.h"
#include "support/shared_material.h"

namespace common {
namespace {

using test_support::OwnedFrame;

// Colours are 32-bit values with the alpha in the top byte and then red, green and blue. kMark is
// the shade expected for the separator, the cursor and the scroll-bar thumb.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kText = 0xFFC8C8C8u;
constexpr uint32_t kMark = 0xFFAAAAAAu;
constexpr uint32_t kTrack = 0xFF969696u;
constexpr uint8_t kShift = KeyCodes::kLeftShift;
constexpr uint8_t kCtrl = KeyCodes::kRightCtrl;

std::string LineText(const ValueList<int64_t>& list, int index) {
    const StringBase* s = list.Get(index);
    return s != nullptr ? s->CStr() : "<none>";
}

// The colour is kept in the entry's 64-bit value, of which the low 32 bits count. The entry is
// dereferenced unchecked, so tests confirm the line count before they ask.
uint32_t LineColour(const ValueList<int64_t>& list, int index) {
    return static_cast<uint32_t>(list.EntryAt(index)->value);
}

// Checks the 8x16 cell at (x, y): foreground where the font has a bit, else the background.
void ExpectGlyph(const FrameBuffer& frame, int x, int y, uint8_t ch, uint32_t foreground,
                 uint32_t background) {
    // The font keeps 16 bytes for each character, one for each pixel row, with the leftmost pixel
    // in the highest bit: 'A' (65) uses bytes 1040 to 1055. The whole cell must lie inside the
    // frame, as the rows are read without a bounds check. The first wrong pixel ends the helper,
    // though not the calling test.
    for (int r = 0; r < 16; ++r) {
        const uint8_t bits = ConsoleFont[ch * 16 + r];
        for (int k = 0; k < 8; ++k) {
            const uint32_t want = (bits >> (7 - k)) & 1 ? foreground : background;
            ASSERT_EQ(frame.rows[y + r][x + k], want)
                << "glyph " << int{ch} << " at " << x << "," << y << " pixel " << k << "," << r;
        }
    }
}

// A console that records what its owner's hooks see.
class RecordingConsole : public TextConsole {
public:
    // Counts the call and then hands it on; without the call to the base class no key would edit
    // the line or scroll.
    bool OnKey(uint8_t key, bool down, bool wasDown, bool passive) override {
        ++onKeyCalls;
        return TextConsole::OnKey(key, down, wasDown, passive);
    }
    // Stands in for the base method and draws nothing. The two colours are copied because the
    // pointer is only known to be valid during the call.
    void DrawPanel(FrameBuffer&, int panelRows, int panelColumns,
                   const uint32_t colours[2]) override {
        ++panelCalls;
        lastPanelRows = panelRows;
        lastPanelColumns = panelColumns;
        panelColours[0] = colours[0];
        panelColours[1] = colours[1];
    }

    // A full stroke, press and release, so no key stays down in the key table. Modifiers that must
    // be held across a stroke go through KeyEvent directly.
    void Press(uint8_t key) {
        KeyEvent(key, true, false);
        KeyEvent(key, false, false);
    }
    // Sends character codes as key codes, which works for capital letters and digits. Small
    // letters do not fit: 'p' is 0x70, the code of F1 in the tests below, and would type nothing.
    void Type(const char* text) {
        for (const char* p = text; *p != 0; ++p) {
            Press(static_cast<uint8_t>(*p));
        }
    }
    // Both ends are included, so 0 to 99 prints 100 lines. Each number is a closed line of its
    // own.
    void PrintNumbered(int first, int last) {
        for (int i = first; i <= last; ++i) {
            PrintString(NarrowString(std::to_string(i).c_str()), true);
        }
    }

    int onKeyCalls = 0;
    int panelCalls = 0;
    // Starts at -1 so that a panel that was never drawn can be told from one drawn with 0 rows.
    int lastPanelRows = -1;
    int lastPanelColumns = -1;
    uint32_t panelColours[2] = {};
};

// ---- Font ----

TEST(ConsoleFontTest, TableIsTheCodePage437FontFile) {
    QDE_SHARED_PATH(font, "fonts/cp437-8x16.psf");
    const auto psf = test_support::ReadFileBytes(font);
    // Checked before any byte is looked at, so the header and glyph reads below stay inside the
    // file. The glyphs follow a header of 4 bytes, whose last byte is the glyph height.
    ASSERT_GE(psf.size(), 4u + kConsoleFontBytes);
    ASSERT_EQ(psf[0], 0x36);
    ASSERT_EQ(psf[3], 16);
    for (int i = 0; i < kConsoleFontBytes; ++i) {
        ASSERT_EQ(ConsoleFont[i], psf[4 + static_cast<size_t>(i)]) << "byte " << i;
    }
}

// ---- Output lines ----

TEST(TextConsoleLines, LineLimitKeepsTheNewestLines) {
    RecordingConsole console;
    console.PrintNumbered(1, 10001);
    // The limit already applies while lines are pending, before any render: the 10001st line
    // pushes out the one that reads "1".
    EXPECT_EQ(console.pendingLines.Count(), 10000);
    OwnedFrame frame(800, 600);
    ASSERT_TRUE(console.Render(frame));
    ASSERT_EQ(console.lines.Count(), 10000);
    EXPECT_EQ(LineText(console.lines, 0), "2");
    EXPECT_EQ(LineText(console.lines, 9999), "10001");
    EXPECT_EQ(console.topLine, 10000 - 35);  // the view shows the last lines

    // Pending and displayed lines together stay within the limit.
    console.PrintNumbered(10002, 14001);
    ASSERT_TRUE(console.Render(frame));
    ASSERT_EQ(console.lines.Count(), 10000);
    // 10000 shown and 4000 pending lines make 14000, so the oldest 4000, "2" to "4001", are
    // dropped.
    EXPECT_EQ(LineText(console.lines, 0), "4002");
    EXPECT_EQ(LineText(console.lines, 9999), "14001");

    // A limit lowered while lines are on show takes effect with the next output: of the five new
    // lines the last three stay, and all the earlier ones go.
    console.lineLimit = 3;
    console.PrintNumbered(1, 5);
    ASSERT_TRUE(console.Render(frame));
    ASSERT_EQ(console.lines.Count(), 3);
    EXPECT_EQ(LineText(console.lines, 0), "3");

    console.lineLimit = 0;
    // Empties what the limit of 3 had kept, so the zero counts below speak for the two new lines
    // alone. With a limit of 0 printing stores nothing, and rendering still succeeds.
    console.Clear();
    console.PrintNumbered(1, 2);
    EXPECT_EQ(console.pendingLines.Count(), 0);
    ASSERT_TRUE(console.Render(frame));
    EXPECT_EQ(console.lines.Count(), 0);
}

TEST(TextConsoleLines, DuplicateFilter) {
    struct Case {
        // A line is compared with the one directly before it, not with older ones, so "abc", "x",
        // "abc" stays three lines.
        bool filter;
        std::vector<const char*> beforeRender;
        std::vector<const char*> afterRender;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true, {"abc", "abc"}, {}, {"abc"}},
        {true, {"abc", "x", "abc"}, {}, {"abc", "x", "abc"}},
        {true, {"abc"}, {"abc", "abd"}, {"abc", "abd"}},  // compared with the last shown line
        {false, {"abc", "abc"}, {"abc"}, {"abc", "abc", "abc"}},
    };
    for (const Case& c : cases) {
        RecordingConsole console;
        console.ignoreDuplicates = c.filter;
        OwnedFrame frame(200, 100);
        for (const char* text : c.beforeRender) {
            console.PrintString(NarrowString(text), true);
        }
        console.Render(frame);
        for (const char* text : c.afterRender) {
            // The second round prints wide strings while the first printed narrow ones, so a
            // duplicate has to be found across both string types.
            console.PrintString(WideString(text), true);
        }
        console.Render(frame);
        ASSERT_EQ(console.lines.Count(), static_cast<int>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(LineText(console.lines, static_cast<int>(i)), c.expected[i]);
        }
    }
}

TEST(TextConsoleLines, OpenLinesColoursListsAndClear) {
    RecordingConsole console;
    OwnedFrame frame(200, 100);
    const uint32_t red = 0xFFFF4B4B;
    // The last argument tells whether the line is closed. False leaves it open, and the next text
    // is added to it as long as the line is still pending.
    console.Print(NarrowString("abc"), &red, false);
    console.PrintString(NarrowString("def"), true);
    ASSERT_EQ(console.pendingLines.Count(), 1);
    EXPECT_EQ(LineText(console.pendingLines, 0), "abcdef");
    EXPECT_EQ(LineColour(console.pendingLines, 0), red);  // the first text's colour stays

    // After a render an open line is no longer pending: the next text starts a new line.
    console.Print(NarrowString("ghi"), &red, false);
    console.Render(frame);
    console.PrintString(NarrowString("jkl"), true);
    console.Render(frame);
    // The three lines are "abcdef", "ghi" and "jkl". "ghi" had been rendered while still open, so
    // "jkl" could not be added to it.
    ASSERT_EQ(console.lines.Count(), 3);
    EXPECT_EQ(LineText(console.lines, 2), "jkl");
    EXPECT_EQ(LineColour(console.lines, 2), kText);

    StringList list;
    list.Add(NarrowString("one"));
    list.Add(WideString("two"));
    console.PrintLines(list);
    // The last line was closed, so each string of the list becomes a line of its own in the
    // default text colour.
    ASSERT_EQ(console.pendingLines.Count(), 2);
    EXPECT_EQ(LineText(console.pendingLines, 1), "two");
    EXPECT_EQ(LineColour(console.pendingLines, 1), kText);

    // An open last line takes every string of the list.
    console.Print(NarrowString(">"), &red, false);
    console.PrintLines(list);
    // "one" and "two" are still pending from the first call, and the open line that swallowed the
    // list is the third.
    ASSERT_EQ(console.pendingLines.Count(), 3);
    EXPECT_EQ(LineText(console.pendingLines, 2), ">onetwo");

    console.Render(frame);
    console.PrintString(NarrowString("pending"), true);
    console.Clear();
    EXPECT_EQ(console.lines.Count(), 0);
    EXPECT_EQ(console.pendingLines.Count(), 0);
    // Clearing also forgets an open line, so that the next text starts afresh instead of looking
    // for a line that is gone.
    EXPECT_TRUE(console.lastLineClosed);
    EXPECT_TRUE(console.dirty);
}

TEST(TextConsoleLines, RedrawCallbackFiresWhenTheConsoleTurnsDirty) {
    RecordingConsole console;
    int calls = 0;
    // A lambda without captures converts to a plain function pointer, so the counter has to travel
    // through redrawContext.
    console.redrawCallback = [](void* context) { ++*static_cast<int*>(context); };
    console.redrawContext = &calls;
    console.PrintString(NarrowString("a"), true);
    EXPECT_EQ(calls, 0);  // a new console is dirty already

    OwnedFrame frame(100, 100);
    ASSERT_TRUE(console.Render(frame));
    EXPECT_FALSE(console.dirty);
    console.PrintString(NarrowString("b"), true);
    console.PrintString(NarrowString("c"), true);
    // Two prints but one call: "b" turns the clean console dirty, and "c" finds it dirty already.
    // A redraw is asked for once until the next successful render.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(console.dirty);

    // An empty frame is refused and leaves the console dirty.
    OwnedFrame empty(0, 0);
    EXPECT_FALSE(console.Render(empty));
    EXPECT_TRUE(console.dirty);
    // The refused render must not move or lose the pending lines; "b" and "c" wait for a frame
    // that can show them.
    EXPECT_EQ(console.pendingLines.Count(), 2);
}

// ---- Rendering ----

TEST(TextConsoleRender, GeometryOfAnInputConsoleAt800x600) {
    RecordingConsole console;
    OwnedFrame frame(800, 600);
    console.PrintNumbered(1, 3);
    ASSERT_TRUE(console.Render(frame));
    // Text starts at (3, 3). 35 rows of 16 pixels end at y = 562, above the separator, and 99
    // columns of 8 pixels end at x = 794.
    EXPECT_EQ(console.rows, 35);
    EXPECT_EQ(console.columns, 99);
    EXPECT_EQ(console.visibleLines, 3);
    EXPECT_EQ(console.panelCalls, 1);
    EXPECT_EQ(console.lastPanelRows, 35);
    EXPECT_EQ(console.lastPanelColumns, 99);
    // The colour pair holds the background first and the text colour second.
    EXPECT_EQ(console.panelColours[0], kBlack);
    EXPECT_EQ(console.panelColours[1], kText);
    ExpectGlyph(frame, 3, 3, '1', kText, kBlack);
    // The third line starts two rows of 16 pixels below the first: 3 + 32 = 35.
    ExpectGlyph(frame, 3, 35, '3', kText, kBlack);

    // Separator: row 568 from x = 3 to 797.
    EXPECT_EQ(frame.At(568, 2), kBlack);
    for (int x = 3; x <= 797; ++x) {
        ASSERT_EQ(frame.At(568, x), kMark) << x;
    }
    EXPECT_EQ(frame.At(568, 798), kBlack);
    EXPECT_EQ(frame.At(567, 400), kBlack);
    EXPECT_EQ(frame.At(569, 400), kBlack);

    // Prompt at (3, 577); cursor underline on rows 593 and 594 under the first input cell.
    ExpectGlyph(frame, 3, 577, '>', kText, kBlack);
    // The prompt takes x = 3 to 10, so the first input cell and its underline run from 11 to 18.
    // The pixels around it are checked too, to pin the exact size.
    for (int x = 11; x <= 18; ++x) {
        EXPECT_EQ(frame.At(593, x), kMark) << x;
        EXPECT_EQ(frame.At(594, x), kMark) << x;
        EXPECT_EQ(frame.At(592, x), kBlack) << x;
        EXPECT_EQ(frame.At(595, x), kBlack) << x;
    }
    EXPECT_EQ(frame.At(593, 10), kBlack);
    EXPECT_EQ(frame.At(593, 19), kBlack);

    // Typed text follows the prompt and moves the cursor.
    console.Type("AB");
    ASSERT_TRUE(console.Render(frame));
    ExpectGlyph(frame, 11, 577, 'A', kText, kBlack);
    ExpectGlyph(frame, 19, 577, 'B', kText, kBlack);
    // Two typed characters move the cursor two cells, from x = 11 to 11 + 16 = 27.
    EXPECT_EQ(frame.At(593, 27), kMark);
    EXPECT_EQ(frame.At(593, 26), kBlack);
}

TEST(TextConsoleRender, ScrollBarAndScrolling) {
    RecordingConsole console;
    OwnedFrame frame(800, 600);
    console.PrintNumbered(0, 99);
    ASSERT_TRUE(console.Render(frame));
    // Two columns fewer than without the scroll bar. The text now ends at x = 778, clear of the
    // bar that starts at 789.
    EXPECT_EQ(console.columns, 97);
    EXPECT_EQ(console.visibleLines, 35);
    // 100 lines less the 35 visible ones, so the first text row shows "65".
    EXPECT_EQ(console.topLine, 65);
    ExpectGlyph(frame, 3, 3, '6', kText, kBlack);
    ExpectGlyph(frame, 11, 3, '5', kText, kBlack);

    // Track glyphs at x = W - 11 on every text row; the thumb over columns W-11..W-3 spans
    // round(65/100 * 559) + 3 = 366 to round(100/100 * 559) + 3 = 562.
    for (int row = 0; row < 35; ++row) {
        const int y = 16 * row + 3;
        // Rows whose 16 pixels reach into the thumb are left out, since their track glyph is
        // partly painted over. Row 21 ends at y = 354 and is still checked; row 22 would end at
        // 370.
        if (y + 15 < 366) {
            ExpectGlyph(frame, 789, y, 0xB0, kTrack, kBlack);
        }
    }
    EXPECT_NE(frame.At(365, 797), kMark);
    for (int y = 366; y <= 562; ++y) {
        ASSERT_EQ(frame.At(y, 789), kMark) << y;
        ASSERT_EQ(frame.At(y, 797), kMark) << y;
        ASSERT_EQ(frame.At(y, 788), kBlack) << y;
        ASSERT_EQ(frame.At(y, 798), kBlack) << y;
    }
    EXPECT_EQ(frame.At(563, 797), kBlack);

    // Page Up moves by the visible lines; scrolling stops at the first line.
    console.Press(KeyCodes::kPageUp);
    ASSERT_TRUE(console.Render(frame));
    // Keys merely collect a scroll distance and the render applies it: 65 - 35 = 30.
    EXPECT_EQ(console.topLine, 30);
    // The two keys add up before the render: 30 - 35 - 1 is -6, which is held at 0.
    console.Press(KeyCodes::kPageUp);
    console.Press(KeyCodes::kUp);
    ASSERT_TRUE(console.Render(frame));
    EXPECT_EQ(console.topLine, 0);
    ExpectGlyph(frame, 3, 3, '0', kText, kBlack);
    console.Press(KeyCodes::kDown);
    ASSERT_TRUE(console.Render(frame));
    EXPECT_EQ(console.topLine, 1);
    // Ctrl has to stay down around the whole Page Down stroke. The jump goes beyond the end and is
    // held at the last full view, 65.
    console.KeyEvent(kCtrl, true, false);
    console.Press(KeyCodes::kPageDown);
    console.KeyEvent(kCtrl, false, false);
    ASSERT_TRUE(console.Render(frame));
    EXPECT_EQ(console.topLine, 65);

    // New output brings the view back to the newest lines.
    console.Press(KeyCodes::kPageUp);
    ASSERT_TRUE(console.Render(frame));
    EXPECT_EQ(console.topLine, 30);
    console.PrintString(NarrowString("new"), true);
    ASSERT_TRUE(console.Render(frame));
    // Now there are 101 lines, so the last view starts at 101 - 35 = 66.
    EXPECT_EQ(console.topLine, 66);
}

// A resized console view: the newest lines stay in view when the view showed the end, and a
// view the user scrolled back keeps its first line.
TEST(TextConsoleRender, ResizingKeepsTheEndInView) {
    struct Case {
        const char* what;
        int pageUps;     // before the resize
        int height;      // of the new frame (width 800)
        // A view at the end starts at 100 less the new row count: 100 - 16 = 84 when shrunk and
        // 100 - 54 = 46 when grown. A view scrolled back to 30 stays there, as even 54 rows from
        // 30 on end at 84, short of the last line.
        int topLine;     // expected after the resize
        int firstShown;  // the number printed on the first text row
    };
    // 100 lines; 600 pixels show 35 rows, 300 pixels 16 rows, 900 pixels 54 rows.
    const Case cases[] = {
        {"at the end, shrunk", 0, 300, 84, 84},
        {"at the end, grown", 0, 900, 46, 46},
        {"scrolled back, shrunk", 1, 300, 30, 30},
        {"scrolled back, grown", 1, 900, 30, 30},
    };
    for (const Case& c : cases) {
        RecordingConsole console;
        OwnedFrame frame(800, 600);
        console.PrintNumbered(0, 99);
        ASSERT_TRUE(console.Render(frame));
        for (int i = 0; i < c.pageUps; ++i) {
            console.Press(KeyCodes::kPageUp);
            // Rendered after each key so that the view has really moved before the frame changes
            // size.
            ASSERT_TRUE(console.Render(frame));
        }
        OwnedFrame resized(800, c.height);
        ASSERT_TRUE(console.Render(resized));
        EXPECT_EQ(console.topLine, c.topLine) << c.what;
        const std::string first = std::to_string(c.firstShown);
        // The expected numbers lie between 30 and 84, so both digits exist.
        ExpectGlyph(resized, 3, 3, static_cast<uint8_t>(first[0]), kText, kBlack);
        ExpectGlyph(resized, 11, 3, static_cast<uint8_t>(first[1]), kText, kBlack);
        // Scrolling by one line from there still works either way.
        console.Press(KeyCodes::kUp);
        ASSERT_TRUE(console.Render(resized));
        EXPECT_EQ(console.topLine, c.topLine - 1) << c.what;
    }
}

TEST(TextConsoleRender, CentredLinesAndTheHiddenInputLine) {
    RecordingConsole console;
    console.inputShown = false;
    console.centred = true;
    // 3 pixels of margin on each side: 20 * 8 + 6 = 166 and 8 * 16 + 6 = 134.
    OwnedFrame frame(166, 134);  // 20 columns, 8 rows without the input line
    console.PrintString(NarrowString("abcd"), true);
    console.PrintString(NarrowString("xy"), true);
    ASSERT_TRUE(console.Render(frame));
    EXPECT_EQ(console.rows, 8);
    EXPECT_EQ(console.columns, 20);
    EXPECT_EQ(console.visibleLines, 2);
    // Block offset (8 - 2) / 2 = 3 rows; "abcd" starts at column (20 - 4) / 2 = 8.
    ExpectGlyph(frame, 8 * 8 + 3, 3 * 16 + 3, 'a', kText, kBlack);
    // Each line is centred by its own length: "xy" starts at column (20 - 2) / 2 = 9, one row
    // below "abcd".
    ExpectGlyph(frame, 9 * 8 + 3, 4 * 16 + 3, 'x', kText, kBlack);
    // No separator, prompt or cursor.
    for (int y = 0; y < 134; ++y) {
        for (int x = 0; x < 166; ++x) {
            // kMark is also the colour of the thumb, so this covers the scroll bar too, which two
            // lines in eight rows do not need.
            ASSERT_NE(frame.At(y, x), kMark) << x << "," << y;
        }
    }
}

TEST(TextConsoleRender, FrameTooSmallForTextOrInput) {
    RecordingConsole console;
    console.PrintString(NarrowString("hello"), true);
    OwnedFrame frame(100, 20);
    // A frame without room for a text row is still a success, unlike an empty frame: it is painted
    // black and the panel hook is skipped.
    ASSERT_TRUE(console.Render(frame));
    EXPECT_EQ(console.rows, 0);
    EXPECT_EQ(console.panelCalls, 0);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 100; ++x) {
            // 89 is 100 - 11, the column where the scroll bar begins.
            if (x < 89) {  // the scroll-bar columns may hold a clipped thumb
                ASSERT_EQ(frame.At(y, x), kBlack) << x << "," << y;
            }
        }
    }
}

TEST(TextConsoleRender, SelectionIsDrawnInverse) {
    RecordingConsole console;
    OwnedFrame frame(800, 600);
    console.Type("AB");
    console.KeyEvent(kShift, true, false);
    console.Press(KeyCodes::kLeft);
    console.KeyEvent(kShift, false, false);
    ASSERT_TRUE(console.Render(frame));
    ExpectGlyph(frame, 11, 577, 'A', kText, kBlack);
    // Shift with Left moves the cursor back over 'B' and selects it, so this cell swaps text and
    // background while 'A' keeps its colours.
    ExpectGlyph(frame, 19, 577, 'B', kBlack, kText);
}

TEST(TextConsoleRender, GlyphBackgrounds) {
    RecordingConsole console;
    OwnedFrame frame(40, 40);
    // A colour that none of the draws below uses, so a pixel that still has it was not written.
    const uint32_t marker = 0xFF123456;
    frame.Fill(&marker, -1);

    // Over black a space draws nothing and empty glyph rows are skipped.
    const uint32_t onBlack[2] = {kBlack, 0xFFFFFFFF};
    console.DrawGlyph(frame, 0, 0, ' ', onBlack);
    console.DrawGlyph(frame, 10, 0, 'T', onBlack);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(frame.At(y, x), marker);
        }
    }
    EXPECT_EQ(frame.At(0, 10), marker);  // row 0 of 'T' is empty
    // Any other background writes all 128 pixels, spaces included.
    const uint32_t onRed[2] = {0xFFFF0000, 0xFFFFFFFF};
    // DrawCell counts in text cells and adds the margin, so cell (0, 0) lands at pixel (3, 3).
    // DrawGlyph above takes pixels.
    console.DrawCell(frame, 0, 0, ' ', onRed);
    ExpectGlyph(frame, 3, 3, ' ', 0xFFFFFFFF, 0xFFFF0000);
    // The text has three characters but just two columns are allowed, so the '!' that would start
    // at x = 3 + 16 = 19 must not appear.
    console.DrawText(frame, 3, 20, "Hi!", 3, 2, onRed);
    ExpectGlyph(frame, 3, 20, 'H', 0xFFFFFFFF, 0xFFFF0000);
    ExpectGlyph(frame, 11, 20, 'i', 0xFFFFFFFF, 0xFFFF0000);
    EXPECT_EQ(frame.At(20, 19), marker);
    EXPECT_EQ(console.backgroundCell, 0xFFFF0000u);

    // Spans and rectangles clip to the frame, ends in either order.
    const uint32_t green = 0xFF00FF00;
    // The span from 45 down to -5 is put in order and cut to x = 0 to 39 on row 39.
    FillSpan(frame, 45, -5, 39, &green);
    EXPECT_EQ(frame.At(39, 0), green);
    EXPECT_EQ(frame.At(39, 39), green);
    FillSpan(frame, 0, 39, 40, &green);
    // This span lies wholly left of the frame and the one before it wholly below. Neither may be
    // pulled in to the nearest edge, which here would paint pixel (0, 0).
    FillSpan(frame, -9, -1, 0, &green);
    EXPECT_EQ(frame.At(0, 0), marker);
    // The corners come in mixed order and the ends count as inside, so the visible part is the 2
    // by 2 block from (38, 38) to (39, 39).
    FillRect(frame, 38, 50, 50, 38, &green);
    EXPECT_EQ(frame.At(38, 38), green);
    EXPECT_EQ(frame.At(37, 38), marker);
    EXPECT_EQ(frame.At(38, 37), marker);
}

// A frame whose rows lie inside wider buffers, so writes beside a row can be seen.
class GuardedFrame : public FrameBuffer {
public:
    // Pixels kept free on each side of a row. One whole guard row lies above the frame and one
    // below.
    static constexpr int kGuard = 16;
    static constexpr uint32_t kGuardColour = 0x5A5A5A5Au;

    // Each row pointer skips the guard row above and the guard at its left: for a frame 10 wide a
    // line takes 42 pixels, so row 0 starts at 42 + 16 = 58. The pointers lead into storage_,
    // which therefore must not be resized afterwards.
    GuardedFrame(int w, int h)
        : storage_(static_cast<size_t>((w + 2 * kGuard) * (h + 2)), kGuardColour) {
        width = w;
        height = h;
        rows = std::make_unique<uint32_t*[]>(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            rows[y] = storage_.data() + static_cast<size_t>((y + 1) * (w + 2 * kGuard) + kGuard);
        }
    }
    // True when nothing outside the frame's pixels changed.
    bool GuardsIntact() const {
        const size_t stride = static_cast<size_t>(width + 2 * kGuard);
        for (size_t i = 0; i < storage_.size(); ++i) {
            const size_t line = i / stride;
            const size_t column = i % stride;
            const bool inside = line >= 1 && line <= static_cast<size_t>(height) &&
                                column >= kGuard && column < static_cast<size_t>(kGuard + width);
            if (!inside && storage_[i] != kGuardColour) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<uint32_t> storage_;
};

TEST(TextConsoleRender, NarrowFramesAreClippedSideways) {
    RecordingConsole console;
    // 60 numbered lines bring up the scroll bar, and the long line and the typed text are wider
    // than the frames, so each part of the picture has to be clipped.
    console.PrintNumbered(1, 60);
    console.PrintString(NarrowString("a line much longer than any of the frames below"), true);
    console.Type("TYPED");
    // The bar starts 11 pixels from the right edge, so for widths below 11 its start is left of
    // the frame. Heights of 1 and 20 leave no room for text either.
    for (int w = 1; w <= 24; ++w) {
        for (int h : {1, 20, 40, 90}) {
            GuardedFrame frame(w, h);
            ASSERT_TRUE(console.Render(frame));
            ASSERT_TRUE(frame.GuardsIntact()) << w << " x " << h;
        }
    }
    GuardedFrame frame(10, 40);
    const uint32_t colours[2] = {0xFFFF0000, 0xFFFFFFFF};
    console.DrawGlyph(frame, -5, -7, 'W', colours);
    // Starts at (7, 30) in a frame of 10 by 40, so 3 columns and 10 rows of the glyph are visible.
    console.DrawGlyph(frame, 7, 30, 'W', colours);
    EXPECT_TRUE(frame.GuardsIntact());
    // Frame pixel (0, 0) shows glyph pixel 5 of row 7; (9, 39) pixel 2 of row 9.
    const auto pixel = [](int k, int r) {
        return (ConsoleFont['W' * 16 + r] >> (7 - k)) & 1 ? 0xFFFFFFFFu : 0xFFFF0000u;
    };
    EXPECT_EQ(frame.rows[0][0], pixel(5, 7));
    EXPECT_EQ(frame.rows[0][2], pixel(7, 7));
    // Column 1 + 5 = 6 and row 8 + 7 = 15, the last row of the glyph that begins above the frame.
    EXPECT_EQ(frame.rows[8][1], pixel(6, 15));
    EXPECT_EQ(frame.rows[39][9], pixel(2, 9));
    EXPECT_EQ(frame.rows[30][7], pixel(0, 0));
}

// ---- The rendered frame as a BMP file ----

TEST(TextConsoleRender, FrameSavedAsBmpOpensInImageMagick) {
    const test_support::ImageMagick magick;
    // The program has to be installed: without it this test fails and is not skipped.
    ASSERT_TRUE(magick.Found()) << test_support::kImageMagickMissing;

    RecordingConsole console;
    const uint32_t green = 0xFF00C896;
    // 50 lines do not fit the 35 rows, so the saved picture contains the scroll bar as well.
    for (int i = 0; i < 50; ++i) {
        console.Print(NarrowString(("[CPU] line " + std::to_string(i)).c_str()), &green, true);
    }
    console.Type("STEP");
    OwnedFrame frame(800, 600);
    ASSERT_TRUE(console.Render(frame));

    Bitmap32 image;
    // The frame goes through its surface into a 32-bit bitmap, is encoded into memory, and those
    // bytes are what the other program reads.
    ASSERT_TRUE(frame.GetSurface()->CopyTo32(image));
    MemoryStream stream;
    ASSERT_TRUE(stream.Create(0, -1));
    ASSERT_TRUE(BmpCodec::Encode(stream, image));

    // A fatal assertion inside a helper ends just the helper, so the macro passes the failure on
    // to this test. The callback receives x first, while At takes the row first.
    ASSERT_NO_FATAL_FAILURE(test_support::ExpectImageMagickReads(
        magick, std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size()), 800, 600,
        [&](int x, int y) { return frame.At(y, x); }));
}

// ---- Keys and the line editor ----

struct Stroke {
    // The defaults allow short tables: {kLeft} is a plain stroke and {kLeft, true} one with Shift.
    uint8_t key;
    bool shift = false;
    bool ctrl = false;
};

// Modifiers are pressed and released anew around each stroke. A selection therefore has to survive
// the release of Shift, or a run of Shift strokes could not extend it.
void Play(RecordingConsole& console, const std::vector<Stroke>& strokes) {
    for (const Stroke& s : strokes) {
        if (s.shift) {
            console.KeyEvent(kShift, true, false);
        }
        if (s.ctrl) {
            console.KeyEvent(kCtrl, true, false);
        }
        console.Press(s.key);
        if (s.ctrl) {
            console.KeyEvent(kCtrl, false, false);
        }
        if (s.shift) {
            console.KeyEvent(kShift, false, false);
        }
    }
}

TEST(TextConsoleKeys, LineEditor) {
    constexpr uint8_t kBack = KeyCodes::kBackspace;
    constexpr uint8_t kDel = KeyCodes::kDelete;
    constexpr uint8_t kLeft = KeyCodes::kLeft;
    constexpr uint8_t kRight = KeyCodes::kRight;
    constexpr uint8_t kHome = KeyCodes::kHome;
    constexpr uint8_t kEnd = KeyCodes::kEnd;
    struct Case {
        const char* what;
        const char* typed;  // typed first
        std::vector<Stroke> strokes;
        const char* line;
        // Index in the line before which the next character goes, from 0 to the length of the
        // line.
        int cursor;
        // Distance from the cursor to the other end of the selection, 0 for none. Shift+Home from
        // position 2 gives cursor 0 and selection 2; Shift+End from 1 in "ABC" gives cursor 3 and
        // selection -2.
        int selection;
    };
    // Trace of "selection replaced": Left puts the cursor at 1, Shift+Left at 0 with 'A' selected,
    // and 'C' takes its place, giving "CB" with the cursor at 1. Enter leaves the line selected
    // from its end, 4 and -4 for "STEP", so the next character or Backspace acts on all of it.
    const Case cases[] = {
        {"typing", "AB", {}, "AB", 2, 0},
        {"selection replaced", "AB", {{kLeft}, {kLeft, true}, {'C'}}, "CB", 1, 0},
        {"backspace on an empty line", "", {{kBack}}, "", 0, 0},
        {"delete at the end", "AB", {{kDel}}, "AB", 2, 0},
        {"backspace in the middle", "ABC", {{kLeft}, {kBack}}, "AC", 1, 0},
        {"backspace at the start", "ABC", {{kHome}, {kBack}}, "ABC", 0, 0},
        {"delete in the middle", "ABC", {{kLeft}, {kLeft}, {kDel}}, "AC", 1, 0},
        {"delete a selection made leftwards",
         "ABCD",
         {{kLeft, true}, {kLeft, true}, {kDel}},
         "AB",
         2,
         0},
        {"backspace a selection made rightwards",
         "ABCD",
         {{kHome}, {kRight, true}, {kRight, true}, {kBack}},
         "CD",
         0,
         0},
        {"shift home selects to the start", "ABC", {{kLeft}, {kHome, true}}, "ABC", 0, 2},
        {"shift end selects to the end", "ABC", {{kHome}, {kRight}, {kEnd, true}}, "ABC", 3, -2},
        {"keypad end", "ABC", {{kHome}, {KeyCodes::kPadEnd}}, "ABC", 3, 0},
        {"home without shift clears", "ABC", {{kLeft, true}, {kHome}}, "ABC", 0, 0},
        {"selection kept at the end with shift",
         "AB",
         {{kLeft, true}, {kRight, true}, {kRight, true}},
         "AB",
         2,
         0},
        {"selection kept when blocked with shift",
         "AB",
         {{kHome}, {kRight, true}, {kEnd, true}, {kRight, true}},
         "AB",
         2,
         -2},
        {"blocked move without shift clears",
         "AB",
         {{kLeft, true}, {kLeft, true}, {kLeft}},
         "AB",
         0,
         0},
        {"escape", "ABC", {{kLeft, true}, {KeyCodes::kEscape}}, "", 0, 0},
        {"typing inserts at the cursor", "AC", {{kLeft}, {'B'}}, "ABC", 2, 0},
        {"punctuation and digits", "", {{0xE7}, {'1'}, {0xEA}, {0x20}}, "+1: ", 4, 0},
        {"keys without a character", "A", {{KeyCodes::kPad0}, {0x70}, {0xF1}}, "A", 1, 0},
        {"enter selects the whole line", "STEP", {{KeyCodes::kEnter}}, "STEP", 4, -4},
        {"keypad enter", "GO", {{KeyCodes::kPadEnter}}, "GO", 2, -2},
        {"typing after enter replaces the line", "STEP", {{KeyCodes::kEnter}, {'G'}}, "G", 1, 0},
        {"backspace after enter empties the line", "STEP", {{KeyCodes::kEnter}, {kBack}}, "", 0, 0},
    };
    for (const Case& c : cases) {
        // A new console for each case, since line, cursor and selection carry over from stroke to
        // stroke.
        RecordingConsole console;
        console.Type(c.typed);
        Play(console, c.strokes);
        EXPECT_STREQ(console.inputLine.CStr(), c.line) << c.what;
        EXPECT_EQ(console.cursor, c.cursor) << c.what;
        EXPECT_EQ(console.selection, c.selection) << c.what;
    }
}

TEST(TextConsoleKeys, EnterHandsTheLineToTheInterpreter) {
    RecordingConsole console;
    std::vector<std::string> received;
    console.commandContext = &received;
    // The interpreter gets the context pointer back together with the line. The text is copied
    // into the vector, so nothing depends on the line after the call.
    console.commandCallback = [](void* context, NarrowString* line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line->CStr());
    };
    console.Type("STEP");
    console.Press(KeyCodes::kEnter);
    console.Type("G");
    console.Press(KeyCodes::kEnter);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], "STEP");
    // Enter left "STEP" selected, so typing "G" replaced it; otherwise "STEPG" would arrive here.
    EXPECT_EQ(received[1], "G");
    // With an interpreter set, the console prints nothing of its own for the command.
    EXPECT_EQ(console.pendingLines.Count(), 0);

    // Without an interpreter the line is reported as unknown.
    RecordingConsole bare;
    bare.Type("HELP");
    bare.Press(KeyCodes::kEnter);
    ASSERT_EQ(bare.pendingLines.Count(), 1);
    EXPECT_EQ(LineText(bare.pendingLines, 0), "Unknown command: HELP");
    EXPECT_EQ(LineColour(bare.pendingLines, 0), kText);
    EXPECT_STREQ(bare.inputLine.CStr(), "HELP");

    // A line of a megabyte is reported whole, not refused by the formatter.
    RecordingConsole huge;
    const std::string line(1 << 20, 'A');
    // Set directly, which spares a million key strokes.
    huge.inputLine.Assign(line.c_str(), static_cast<int>(line.size()));
    EXPECT_NO_THROW(huge.Press(KeyCodes::kEnter));
    ASSERT_EQ(huge.pendingLines.Count(), 1);
    EXPECT_EQ(LineText(huge.pendingLines, 0), "Unknown command: " + line);
}

TEST(TextConsoleKeys, ScrollKeys) {
    struct Case {
        uint8_t key;
        bool ctrl;
        // Ctrl scrolls by the line limit, enough to reach either end. Ctrl+Page Down gives 10000 +
        // 10 = 10010; the overshoot does no harm because the render holds the view inside the
        // list.
        int delta;
    };
    // With 10 visible lines and a limit of 10000; Ctrl+Page Down also adds a page.
    const Case cases[] = {
        {KeyCodes::kPageUp, false, -10},   {KeyCodes::kPageDown, false, 10},
        {KeyCodes::kPageUp, true, -10000}, {KeyCodes::kPageDown, true, 10010},
        {KeyCodes::kUp, false, -1},        {KeyCodes::kDown, false, 1},
    };
    for (const Case& c : cases) {
        RecordingConsole console;
        // A render normally sets this value. Setting it by hand lets the test read the collected
        // distance without a frame.
        console.visibleLines = 10;
        console.scrollDelta = 0;
        Play(console, {{c.key, false, c.ctrl}});
        EXPECT_EQ(console.scrollDelta, c.delta) << int{c.key} << (c.ctrl ? " with Ctrl" : "");
    }
}

TEST(TextConsoleKeys, KeyTableAndPassiveKeys) {
    RecordingConsole console;
    // The release of a key that was never pressed is consumed without reaching the editor.
    EXPECT_TRUE(console.KeyEvent('A', false, false));
    EXPECT_EQ(console.onKeyCalls, 0);

    // Passive: recorded, not consumed, not typed.
    EXPECT_FALSE(console.KeyEvent('A', true, true));
    EXPECT_EQ(console.keyDown[int{'A'}], 1);
    EXPECT_EQ(console.onKeyCalls, 1);
    EXPECT_STREQ(console.inputLine.CStr(), "");
    EXPECT_FALSE(console.KeyEvent('A', false, true));
    EXPECT_EQ(console.keyDown[int{'A'}], 0);

    // Active: every key is consumed, with or without an action.
    EXPECT_TRUE(console.KeyEvent(0x70, true, false));
    EXPECT_TRUE(console.KeyEvent(0x70, true, false));  // repeat: reaches the editor again
    // The passive press, the passive release and the two presses of 0x70 make four. The lone
    // release at the start is not counted.
    EXPECT_EQ(console.onKeyCalls, 4);
    EXPECT_TRUE(console.KeyEvent(kShift, true, false));
    EXPECT_EQ(console.keyDown[kShift], 1);
    // With false a held Shift stays recorded; with true it is cleared together with the other
    // keys.
    console.ResetKeys(false);
    EXPECT_EQ(console.keyDown[kShift], 1);
    console.ResetKeys(true);
    EXPECT_EQ(console.keyDown[kShift], 0);
    EXPECT_EQ(console.keyDown[0x70], 0);

    // A read-only input line consumes characters without inserting them.
    console.inputEditable = false;
    // The key still counts as consumed, so the caller does not pass it on elsewhere.
    EXPECT_TRUE(console.KeyEvent('B', true, false));
    EXPECT_STREQ(console.inputLine.CStr(), "");
}

TEST(TextConsoleKeys, EditingMarksTheConsoleDirty) {
    RecordingConsole console;
    OwnedFrame frame(200, 100);
    // A new console is dirty, so it is rendered once to make a later change visible.
    ASSERT_TRUE(console.Render(frame));
    ASSERT_FALSE(console.dirty);
    console.Press(0x70);  // F1: no action
    EXPECT_FALSE(console.dirty);
    console.Press('Q');
    EXPECT_TRUE(console.dirty);
}

// ---- Threads ----

TEST(TextConsoleThreads, PrintersAndTheRendererRunTogether) {
    constexpr int kPrinters = 4;
    constexpr int kLinesEach = 400;
    RecordingConsole console;
    // The lines all differ in printer or number, so the filter runs under load but must not drop
    // any.
    console.ignoreDuplicates = true;
    // Atomic because printing from any of the threads may turn the console dirty and trigger the
    // callback.
    std::atomic<int> redraws{0};
    console.redrawContext = &redraws;
    console.redrawCallback = [](void* context) {
        static_cast<std::atomic<int>*>(context)->fetch_add(1);
    };
    OwnedFrame frame(320, 200);
    // Start clean, so the first output after this render must ask for a redraw even when the
    // printers finish before the loop below gets to render.
    ASSERT_TRUE(console.Render(frame));

    // One place more than there are printers, for this thread: nobody starts until all have
    // arrived, which makes printing and rendering overlap.
    std::latch start(kPrinters + 1);
    std::atomic<int> finished{0};
    std::vector<std::thread> printers;
    for (int p = 0; p < kPrinters; ++p) {
        printers.emplace_back([&, p] {
            start.arrive_and_wait();
            // Each printer has its own colour, 0xFF000001 for printer 0, so a line paired with the
            // colour of another thread is noticed.
            const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(p + 1);
            for (int i = 0; i < kLinesEach; ++i) {
                const std::string text = std::to_string(p) + ":" + std::to_string(i);
                console.Print(NarrowString(text.c_str()), &colour, true);
            }
            finished.fetch_add(1);
        });
    }
    start.arrive_and_wait();
    // The GUI side: render whenever output arrived, and type meanwhile.
    while (finished.load() < kPrinters) {
        if (console.dirty) {
            console.Render(frame);
        }
        // Each round types a character and removes it again, so the input line is edited while
        // output arrives and ends empty.
        console.Press('X');
        console.Press(KeyCodes::kBackspace);
    }
    for (std::thread& t : printers) {
        t.join();
    }
    // Needed after the joins: lines printed since the last render in the loop are still pending.
    console.Render(frame);

    // 4 * 400 = 1600 lines, far below the limit of 10000, so none may be missing.
    ASSERT_EQ(console.lines.Count(), kPrinters * kLinesEach);
    std::vector<int> next(kPrinters, 0);
    for (int i = 0; i < console.lines.Count(); ++i) {
        const std::string text = LineText(console.lines, i);
        // Reads a single digit, so kPrinters must not go above 10.
        const int p = text[0] - '0';
        // The printers may interleave in any way, but each one's own lines must keep their order:
        // after "2:0" the next line of printer 2 has to be "2:1".
        ASSERT_EQ(text, std::to_string(p) + ":" + std::to_string(next[p])) << i;
        EXPECT_EQ(LineColour(console.lines, i), 0xFF000000u | static_cast<uint32_t>(p + 1));
        ++next[p];
    }
    // Just a lower bound, since prints that find the console dirty ask for no further redraw and
    // the number depends on timing.
    EXPECT_GE(redraws.load(), 1);
}

}  // namespace
}  // namespace common
