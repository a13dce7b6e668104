// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/control/debug_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/key_codes.h"
#include "emu/host/video_renderer.h"

namespace emu {
namespace {

namespace Keys = common::KeyCodes;

// Checks two sides of the debug console: which command a key press sends and what OnKey returns
// for it, and which pixels the state panel leaves in a frame. The key tests use a console that
// records its callbacks, so a case reads the sent commands back as strings. The panel tests feed
// lines and a picture to DrawPanel through the provider callback, then compare the frame cell by
// cell with freshly drawn reference glyphs. Both helpers register their own address as callback
// context, so they must stay where they were built.
constexpr uint8_t kF5 = 0x74;
constexpr uint8_t kF7 = 0x76;
constexpr uint8_t kF8 = 0x77;
constexpr uint8_t kF9 = 0x78;
constexpr uint8_t kF11 = 0x7A;
constexpr uint8_t kF12 = 0x7B;
constexpr uint8_t kKeyA = 0x41;

// A console that records the commands its shortcuts send and its change callbacks.
class ShortcutConsole : public DebugConsole {
public:
    // Without a handler commandCallback keeps its default, so the table can test what a shortcut
    // returns when nobody takes its command. The redraw callback is installed either way.
    explicit ShortcutConsole(bool withHandler = true) {
        if (withHandler) {
            // The lambda captures nothing and finds its console through the context pointer, so
            // callback and context must be set together.
            commandCallback = [](void* context, common::NarrowString* line) {
                static_cast<ShortcutConsole*>(context)->sent.push_back(line->CStr());
            };
            commandContext = this;
        }
        redrawCallback = [](void* context) { ++static_cast<ShortcutConsole*>(context)->changes; };
        redrawContext = this;
    }
    // Writes the key state directly, so no key event runs and nothing is recorded before the key
    // under test.
    void Hold(uint8_t modifier) { keyDown[modifier] = 1; }

    std::vector<std::string> sent;
    int changes = 0;
};

struct KeyCase {
    const char* what;
    uint8_t key;
    uint8_t modifier;  // 0: none
    bool down;
    bool handler;
    // True stands for the emulation screen being shown, false for the console.
    bool passThrough;
    const char* command;  // null: none sent
    // Expected return value of OnKey, separate from whether a command went out: Ctrl+F12 on the
    // emulation screen sends BREAK and still returns false.
    bool result;
};

class DebugConsoleKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(DebugConsoleKeyTest, FollowsTheShortcutTable) {
    const KeyCase& c = GetParam();
    ShortcutConsole console(c.handler);
    if (c.modifier != 0) {
        console.Hold(c.modifier);
    }
    EXPECT_EQ(console.OnKey(c.key, c.down, false, c.passThrough), c.result) << c.what;
    if (c.command != nullptr) {
        // Comparing the whole list makes a command that was sent twice fail as well as a wrong
        // one.
        EXPECT_EQ(console.sent, std::vector<std::string>{c.command}) << c.what;
    } else {
        EXPECT_TRUE(console.sent.empty()) << c.what;
    }
}

// With a handler set, plain F11 and F12 return false while the console is shown and true on the
// emulation screen. Alt+F12 gives the opposite of plain F12 in both views, and Ctrl+F12 sends
// BREAK in both. With the console shown, releases send nothing and return true.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, DebugConsoleKeyTest,
    testing::Values(
        // The console is shown.
        KeyCase{"F5", kF5, 0, true, true, false, "START", true},
        KeyCase{"Ctrl+F5", kF5, Keys::kRightCtrl, true, true, false, "GO", true},
        KeyCase{"F5 up", kF5, 0, false, true, false, nullptr, true},
        KeyCase{"F5 without handler", kF5, 0, true, false, false, nullptr, true},
        KeyCase{"F7", kF7, 0, true, true, false, "STEP", true},
        KeyCase{"F7 without handler", kF7, 0, true, false, false, nullptr, true},
        KeyCase{"F8", kF8, 0, true, true, false, "STEPOVER", true},
        KeyCase{"Shift+F8", kF8, Keys::kLeftShift, true, true, false, "STEPOVEROVER", true},
        KeyCase{"right Shift+F8", kF8, Keys::kRightShift, true, true, false, "STEPOVEROVER",
                true},
        KeyCase{"F8 up", kF8, 0, false, true, false, nullptr, true},
        KeyCase{"F11", kF11, 0, true, true, false, nullptr, false},
        KeyCase{"F11 without handler", kF11, 0, true, false, false, nullptr, true},
        KeyCase{"Ctrl+F11", kF11, Keys::kLeftCtrl, true, true, false, nullptr, true},
        KeyCase{"Alt+F11", kF11, Keys::kRightAlt, true, true, false, nullptr, true},
        KeyCase{"F11 up", kF11, 0, false, true, false, nullptr, true},
        KeyCase{"F12", kF12, 0, true, true, false, nullptr, false},
        KeyCase{"F12 without handler", kF12, 0, true, false, false, nullptr, true},
        KeyCase{"Ctrl+F12", kF12, Keys::kLeftCtrl, true, true, false, "BREAK", true},
        KeyCase{"right Ctrl+F12", kF12, Keys::kRightCtrl, true, true, false, "BREAK", true},
        KeyCase{"Ctrl+F12 without handler", kF12, Keys::kLeftCtrl, true, false, false, nullptr,
                true},
        KeyCase{"Alt+F12", kF12, Keys::kLeftAlt, true, true, false, nullptr, true},
        KeyCase{"Shift+F12", kF12, Keys::kLeftShift, true, true, false, nullptr, false},
        KeyCase{"F12 up", kF12, 0, false, true, false, nullptr, true},
        KeyCase{"F9 goes to the line editor", kF9, 0, true, true, false, nullptr, true},
        // The emulation screen is shown.
        KeyCase{"screen: Ctrl+F12", kF12, Keys::kRightCtrl, true, true, true, "BREAK", false},
        KeyCase{"screen: F11", kF11, 0, true, true, true, nullptr, true},
        KeyCase{"screen: F12", kF12, 0, true, true, true, nullptr, true},
        KeyCase{"screen: Alt+F12", kF12, Keys::kLeftAlt, true, true, true, nullptr, false},
        KeyCase{"screen: F5", kF5, 0, true, true, true, nullptr, false},
        KeyCase{"screen: F7", kF7, 0, true, true, true, nullptr, false},
        KeyCase{"screen: A", kKeyA, 0, true, true, true, nullptr, false}));

TEST(DebugConsoleTest, CtrlF5CallsTheChangeCallbackOnlyWhenTheConsoleWasClean) {
    ShortcutConsole console;
    // Cleared by hand so that the count does not depend on the state a new console starts in.
    console.dirty = false;
    console.Hold(Keys::kLeftCtrl);
    EXPECT_TRUE(console.OnKey(kF5, true, false, false));
    // The first press left the console dirty, so this one sends GO again but adds no change
    // callback: two commands, one change.
    EXPECT_TRUE(console.OnKey(kF5, true, true, false));
    EXPECT_EQ(console.sent, (std::vector<std::string>{"GO", "GO"}));
    EXPECT_EQ(console.changes, 1);
    EXPECT_TRUE(console.dirty);
}

// Three downs without a release between them stand for a held key. Each sends one STEP, and the
// final release sends none.
TEST(DebugConsoleTest, HeldF7StepsOncePerRepeatedKeyDown) {
    ShortcutConsole console;
    EXPECT_TRUE(console.KeyEvent(kF7, true, false));
    EXPECT_TRUE(console.KeyEvent(kF7, true, false));
    EXPECT_TRUE(console.KeyEvent(kF7, true, false));
    EXPECT_TRUE(console.KeyEvent(kF7, false, false));
    EXPECT_EQ(console.sent, (std::vector<std::string>{"STEP", "STEP", "STEP"}));
}

TEST(DebugConsoleTest, ShortcutsLeaveTheInputLineAlone) {
    ShortcutConsole console;
    console.KeyEvent(kKeyA, true, false);
    console.KeyEvent(kKeyA, false, false);
    // Copied into a string of its own, so the later comparison does not read the same buffer
    // twice.
    const std::string typed = console.inputLine.CStr();
    console.KeyEvent(kF8, true, false);
    EXPECT_EQ(console.inputLine.CStr(), typed);
    EXPECT_EQ(console.sent, std::vector<std::string>{"STEPOVER"});
}

TEST(DebugConsoleTest, CentredModeMarksTheConsoleChanged) {
    ShortcutConsole console;
    console.dirty = false;
    console.SetCentred(true);
    EXPECT_TRUE(console.IsCentred());
    EXPECT_EQ(console.changes, 1);
    // dirty has not been cleared since the first switch, so the count stays at 1 although the mode
    // changes again.
    console.SetCentred(false);
    EXPECT_FALSE(console.IsCentred());
    EXPECT_EQ(console.changes, 1);
}

// ---- State panel ----

constexpr uint32_t kBlack = 0xFF000000u;

// A console whose panel lines and picture are given by the test, drawn over a cleared frame of
// exactly columns x rows cells plus the margins.
class PanelFixture {
public:
    PanelFixture(int columnCount, int rowCount) : columns(columnCount), rows(rowCount) {
        // Cells are 8 x 16 pixels with a margin of 3 on every side, so 40 x 10 cells make a frame
        // of 326 x 166.
        frame.Resize(8 * columns + 6, 16 * rows + 6, false);
        // Runs during DrawPanel and copies the test's lines into the console's list, so a test can
        // change lines between two draws.
        console.panelProvider = [](void* context, common::StringList* lines,
                                   common::FrameBuffer** picture) {
            auto* self = static_cast<PanelFixture*>(context);
            for (const std::string& line : self->lines) {
                lines->Add(common::NarrowString(line.c_str()));
            }
            *picture = self->picture;
        };
        console.panelContext = this;
    }

    void Draw() {
        const uint32_t colours[2] = {kBlack, 0xFFC8C8C8u};
        // DrawPanel takes the rows before the columns, the reverse of this fixture's constructor.
        // The frame is not cleared here, so a second Draw goes over the first.
        console.DrawPanel(frame, rows, columns, colours);
    }

    // Whether cell (column, row) shows ch in the panel's colours; the cell's lowest pixel row,
    // which a box's black bottom line covers, is not compared.
    bool CellIs(int column, int row, uint8_t ch) {
        OffscreenRenderer cell;
        // Just large enough to end at the cell's right and bottom edge: column 39, row 0 gives 323
        // x 19. The glyph thus lies at the same coordinates as in the frame.
        cell.Resize(8 * column + 11, 16 * row + 19, false);
        const uint32_t colours[2] = {DebugConsole::kPanelBackground,
                                     DebugConsole::kPanelForeground};
        console.DrawCell(cell, column, row, ch, colours);
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int px = 8 * column + 3 + x;
                const int py = 16 * row + 3 + y;
                if (frame.Pixel(px, py) != cell.Pixel(px, py)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The text of row from column first, '?' where a cell is not a panel cell of a printable
    // character, with the frame characters as + - |.
    std::string RowText(int row, int first, int last) {
        std::string out;
        for (int column = first; column <= last; ++column) {
            // A cell that matches no candidate stays '.'. A space in the result therefore means a
            // cell drawn in the panel's colours, not an untouched one.
            char shown = '.';
            for (int ch = 0x20; ch < 0x100 && shown == '.'; ++ch) {
                // The four corners, the horizontal and the vertical line of code page 437. All
                // corners become '+', so the expected strings do not tell them apart.
                const bool frameChar = ch == 0xDA || ch == 0xBF || ch == 0xC0 || ch == 0xD9 ||
                                       ch == 0xC4 || ch == 0xB3;
                if (!frameChar && ch >= 0x7F) {
                    continue;
                }
                if (CellIs(column, row, static_cast<uint8_t>(ch))) {
                    shown = ch == 0xC4 ? '-' : ch == 0xB3 ? '|' : frameChar ? '+' : char(ch);
                }
            }
            out += shown;
        }
        return out;
    }

    // Compares all 16 pixel rows with the black of the cleared frame, including the lowest one
    // that CellIs leaves out.
    bool Untouched(int column, int row) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (frame.Pixel(8 * column + 3 + x, 16 * row + 3 + y) != kBlack) {
                    return false;
                }
            }
        }
        return true;
    }

    int columns;
    int rows;
    OffscreenRenderer frame;
    DebugConsole console;
    // In the tests a leading '~' starts a new group and gives its title; other lines are the text
    // of the current group.
    std::vector<std::string> lines;
    // Not owned; the picture must outlive the draws that use it. Null means no picture.
    common::FrameBuffer* picture = nullptr;
};

// The first box is 11 columns wide and ends at column 39, so it starts at 40 - 11 = 29. The second
// needs 5 + 4 = 9 columns and starts at 31.
TEST(DebugConsolePanelTest, TwoGroupsMakeTwoBoxesAgainstTheRightEdge) {
    PanelFixture f(40, 10);
    f.lines = {"~abc", "1234567", "~abcde", "1234"};
    f.Draw();
    // First box: 7 + 4 columns, 3 rows, its title in the top edge.
    EXPECT_EQ(f.RowText(0, 29, 39), "+-abc-----+");
    EXPECT_EQ(f.RowText(1, 29, 39), "| 1234567 |");
    EXPECT_EQ(f.RowText(2, 29, 39), "+---------+");
    // Second box directly below: its five-letter title is its widest text.
    EXPECT_EQ(f.RowText(3, 31, 39), "+-abcde-+");
    EXPECT_EQ(f.RowText(4, 31, 39), "| 1234  |");
    EXPECT_EQ(f.RowText(5, 31, 39), "+-------+");
    EXPECT_TRUE(f.Untouched(28, 0));
    EXPECT_TRUE(f.Untouched(30, 3));
    EXPECT_TRUE(f.Untouched(39, 6));
    // The lowest pixel row of each box is black, from x = 8 x left + 3 to 8 x right + 10.
    for (int x = 8 * 29 + 3; x <= 8 * 39 + 10; ++x) {
        // Grid row 2 covers the pixel rows 35 to 50, so y = 50 is its lowest; the next check reads
        // y = 49, just above the black line.
        EXPECT_EQ(f.frame.Pixel(x, 16 * 2 + 18), kBlack) << x;
    }
    EXPECT_EQ(f.frame.Pixel(8 * 29 + 3, 16 * 2 + 17), DebugConsole::kPanelBackground);
    EXPECT_EQ(f.frame.Pixel(8 * 31 + 3, 16 * 5 + 17), DebugConsole::kPanelBackground);
}

// The empty line belongs to the first group, whose box takes rows 0 to 3, so the second starts at
// row 4. Both tildes are dropped from its title.
TEST(DebugConsolePanelTest, UntitledFirstGroupAndDoubleTildeTitle) {
    PanelFixture f(30, 12);
    f.lines = {"ab", "", "~~xy", "q"};
    f.Draw();
    EXPECT_EQ(f.RowText(0, 24, 29), "+----+");
    EXPECT_EQ(f.RowText(1, 24, 29), "| ab |");
    // An empty line keeps what the console drew in its text cells.
    EXPECT_EQ(f.RowText(2, 24, 25), "| ");
    EXPECT_TRUE(f.Untouched(26, 2));
    EXPECT_EQ(f.RowText(2, 28, 29), " |");
    EXPECT_EQ(f.RowText(4, 24, 29), "+-xy-+");
    EXPECT_EQ(f.RowText(5, 24, 29), "| q  |");
}

// The first box would need six rows but gets four, so two text lines remain. The dropped "three"
// still sets the width: 5 + 4 = 9 columns, from 11 to 19. Nothing of the second group is drawn.
TEST(DebugConsolePanelTest, GroupTallerThanTheRemainingRowsIsCutAndEndsThePanel) {
    PanelFixture f(20, 4);
    f.lines = {"~t", "one", "two", "three", "four", "~next", "x"};
    f.Draw();
    EXPECT_EQ(f.RowText(0, 11, 19), "+-t-----+");
    EXPECT_EQ(f.RowText(1, 11, 19), "| one   |");
    EXPECT_EQ(f.RowText(2, 11, 19), "| two   |");
    EXPECT_EQ(f.RowText(3, 11, 19), "+-------+");
    EXPECT_EQ(f.frame.Pixel(8 * 11 + 3, 16 * 3 + 18), kBlack);
}

// The title alone asks for 20 + 4 = 24 columns, but the grid has 10, so the box spans columns 0 to
// 9. A title that fits starts one column further right, after a line character.
TEST(DebugConsolePanelTest, BoxNarrowedToTheGridCutsItsTitleAndStaysInsideTheSurface) {
    PanelFixture f(10, 3);
    f.lines = {"~abcdefghijklmnopqrst", "x"};
    f.Draw();
    // The title starts next to the corner, cut to the inner width of 6.
    EXPECT_EQ(f.RowText(0, 0, 9), "+abcdef--+");
    EXPECT_EQ(f.RowText(1, 0, 9), "| x      |");
    // The right margin past the grid stays black.
    for (int y = 0; y < f.frame.height; ++y) {
        // The grid ends at x = 82, which leaves 83 to 85 of the 86 pixel wide frame.
        for (int x = 8 * 10 + 3; x < f.frame.width; ++x) {
            ASSERT_EQ(f.frame.Pixel(x, y), kBlack) << x << "," << y;
        }
    }
}

TEST(DebugConsolePanelTest, PictureIsCopiedOnlyWithLines) {
    OffscreenRenderer picture;
    picture.Resize(4, 2, false);
    const uint32_t red = 0xFFFF0000u;
    picture.Fill(&red, -1);

    PanelFixture f(20, 4);
    f.picture = &picture;
    f.Draw();
    // With no lines the picture is not copied, although the provider hands it over.
    EXPECT_EQ(f.frame.Pixel(0, 0), kBlack);

    f.lines = {"a"};
    f.Draw();
    // The picture starts at the frame's corner, not at the first cell, so it covers part of the
    // margin. The box for "a" lies in columns 15 to 19 and does not touch it.
    EXPECT_EQ(f.frame.Pixel(0, 0), red);
    EXPECT_EQ(f.frame.Pixel(3, 1), red);
    EXPECT_EQ(f.frame.Pixel(4, 0), kBlack);
    EXPECT_EQ(f.frame.Pixel(0, 2), kBlack);
}

// The first draw has a provider that adds no lines, the second has no provider at all. Both use
// the same frame, so one pass over every pixel, margins included, checks both.
TEST(DebugConsolePanelTest, NoProviderOrNoLinesDrawsNothing) {
    PanelFixture f(20, 4);
    f.Draw();
    f.console.panelProvider = nullptr;
    f.Draw();
    for (int y = 0; y < f.frame.height; ++y) {
        for (int x = 0; x < f.frame.width; ++x) {
            ASSERT_EQ(f.frame.Pixel(x, y), kBlack);
        }
    }
}

}  // namespace
}  // namespace emu
