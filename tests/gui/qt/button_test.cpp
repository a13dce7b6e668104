// SPDX-License-Identifier: GPL-2.0-or-later
// Push buttons and framed panels: their pixels on the offscreen platform, and how presses,
// keys and the focus reach a button.
#include "gui/qt/qt_button.h"

#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QKeyEvent>

#include "gui/drawing.h"
#include "tests/gui/qt/control_window.h"

namespace gui::qt::test {
namespace {

// Compares rendered buttons and panels pixel by pixel with the system colours, then drives the
// same widgets with synthetic events. The fixtures create a native parent window, and each test
// adds controls to it, sends mouse, key, enter or leave events straight to a native widget and
// grabs its picture or reads its state. Expected places come from the layout rules and not from
// stored images. Red and magenta serve as picture colours that the tests can tell apart from the
// frame and the text. Clicks and mouse codes collect in globals, which have to be reset before a
// test counts them.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kMagenta = 0xFFFF00FFu;

// A picture of w x h: magenta (its top-left colour, so left out) around a red block.
common::Bitmap* Framed(int w, int h) {
    auto* image = new common::Bitmap32;
    image->Create(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The magenta rim is one pixel wide, so the red block starts at (1, 1) and measures (w
            // - 2) x (h - 2): a picture of 8 x 8 has a 6 x 6 block.
            const bool inside = x > 0 && y > 0 && x < w - 1 && y < h - 1;
            const uint32_t c = inside ? kRed : kMagenta;
            // The row comes before the column here, unlike Qt's pixel(x, y).
            image->SetColour(y, x, &c);
        }
    }
    return image;
}

// The box around the dark pixels (text ink) inside the region.
QRect InkIn(const QImage& image, const QRect& region) {
    // Starts out null, and uniting it with the first dark pixel gives that pixel's box. A region
    // without ink leaves it empty, which callers test with isEmpty.
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 100) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The box around the pixels of the colour inside the region.
QRect BoxIn(const QImage& image, QRgb colour, const QRect& region) {
    // The copy has its own origin, so the box found in it is moved back to the coordinates of the
    // whole image.
    return BoxOf(image.copy(region), colour).translated(region.topLeft());
}

// Global because the click callback is a plain function without a context; SetUp sets it back to
// 0.
int clicks = 0;
void CountClick(Widget*) {
    ++clicks;
}

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        clicks = 0;
        ASSERT_TRUE(window.Create());
        colours = PaletteColours();
        // The tests tell frame from face by colour. With a palette where these are equal the
        // comparisons would prove nothing, so the test stops here.
        ASSERT_NE(colours.face, colours.highlight);
        ASSERT_NE(colours.face, colours.shadow);
    }

    // The button stands at (10, 10) in the window, but the tests grab and click the native button
    // itself, so their coordinates start at its own corner. The check is an EXPECT because a fatal
    // assertion can't be used in a function that returns a value.
    QtPushButton* AddButton(int32_t w, int32_t h, const char* caption = "", int32_t command = 0) {
        const int32_t rect[4] = {10, 10, w, h};
        auto* button = new QtPushButton(rect, caption, command, 0, true, kUnitPixels);
        EXPECT_TRUE(window.AddChild(button));
        return button;
    }

    // sendEvent delivers before it returns and moves no real pointer, so the button's state is
    // current for the next grab.
    static void Send(QtPushButton* button, QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(button->NativeWindow(), &event);
    }

    // With autoRepeat set, the event looks like one that the keyboard repeats while the key is
    // held.
    static void SendKey(QWidget* widget, QEvent::Type type, bool autoRepeat = false) {
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QString(" "), autoRepeat);
        QApplication::sendEvent(widget, &event);
    }

    // In Qt a widget has the focus only inside the active window, so tests that check hasFocus
    // call this first.
    void Activate() {
        window.NativeWindow()->show();
        QApplication::setActiveWindow(window.NativeWindow());
    }

    ControlWindow window{200, 100};
    SystemColours colours;
};

TEST_F(ButtonTest, AFlatButtonHasABorderOnlyWhileTheMouseIsOverIt) {
    QtPushButton* button = AddButton(40, 24);
    button->SetFlat(true);
    struct Step {
        QEvent::Type event;
        bool bordered;
    };
    // The first Leave gives a defined start, and the second shows that the border goes away again
    // after an Enter.
    for (const Step& step :
         {Step{QEvent::Leave, false}, Step{QEvent::Enter, true}, Step{QEvent::Leave, false}}) {
        Send(button, step.event);
        const QImage image = Grab(button->NativeWindow());
        SCOPED_TRACE(step.bordered ? "over" : "away");
        EXPECT_EQ(image.pixel(0, 0), step.bordered ? colours.highlight : colours.face);
        // The bottom-left corner belongs to the left edge and the top-right one to the right edge,
        // so the light and dark halves of the border meet there.
        EXPECT_EQ(image.pixel(0, 23), step.bordered ? colours.highlight : colours.face);
        EXPECT_EQ(image.pixel(39, 0), step.bordered ? colours.shadow : colours.face);
        EXPECT_EQ(image.pixel(39, 23), step.bordered ? colours.shadow : colours.face);
        EXPECT_EQ(image.pixel(1, 1), colours.face);
    }
}

TEST_F(ButtonTest, ACheckedFlatButtonAwayFromTheMouseIsSunkenOverACheckerboard) {
    QtPushButton* button = AddButton(40, 24);
    button->SetFlat(true);
    button->SetChecked(true);
    Send(button, QEvent::Leave);
    QImage image = Grab(button->NativeWindow());
    EXPECT_EQ(image.pixel(0, 0), colours.shadow);
    EXPECT_EQ(image.pixel(39, 23), colours.highlight);
    // Rows AAh and 55h from the window's origin: set bits face, clear bits highlight.
    for (int y = 1; y <= 4; ++y) {
        for (int x = 1; x <= 4; ++x) {
            // An even sum is face and an odd one highlight: (1, 1) is face, (2, 1) and (1, 2) are
            // highlight.
            EXPECT_EQ(image.pixel(x, y), (x + y) % 2 == 0 ? colours.face : colours.highlight)
                << x << "," << y;
        }
    }
    // Over it the face is plain; the border stays sunken.
    Send(button, QEvent::Enter);
    image = Grab(button->NativeWindow());
    EXPECT_EQ(image.pixel(0, 0), colours.shadow);
    // This pixel and the next have an odd sum, so the checkerboard had painted them in the
    // highlight colour. Face here shows that the pattern is gone.
    EXPECT_EQ(image.pixel(2, 1), colours.face);
    EXPECT_EQ(image.pixel(1, 2), colours.face);
}

TEST_F(ButtonTest, ADisabledButtonIsEmbossedAndShowsNoFocusRectangle) {
    QtPushButton* button = AddButton(40, 24);
    button->SetImage(Framed(8, 8));
    Activate();
    button->NativeWindow()->setFocus();
    ASSERT_TRUE(button->NativeWindow()->hasFocus());
    // The picture at (16, 8) in the button: its red block at (17, 9), 6 x 6.
    const QRect block(17, 9, 6, 6);
    // Leaves out the two-pixel frame and the focus rectangle one pixel inside it. The frame uses
    // the highlight colour too and would stretch the box searched for below.
    const QRect content(4, 4, 32, 16);

    QImage image = Grab(button->NativeWindow());
    EXPECT_EQ(BoxIn(image, kRed, content), block);
    // The rim has the colour of the picture's top-left pixel and must not be drawn.
    EXPECT_EQ(CountOf(image, kMagenta), 0);
    // The dotted focus rectangle inverts every other pixel one inside the frame.
    const QRgb inverted = 0xFF000000u | (~colours.face & 0xFFFFFFu);
    EXPECT_EQ(image.pixel(3, 3), inverted);
    EXPECT_EQ(image.pixel(4, 3), colours.face);

    button->SetEnabled(false);
    image = Grab(button->NativeWindow());
    EXPECT_EQ(CountOf(image, kRed), 0);
    EXPECT_EQ(BoxIn(image, colours.greyText, content), block);
    // The embossed look is a grey copy in the original place and a highlight copy one pixel right
    // and down. They overlap, but the part of either that stays visible still spans a full 6 x 6
    // box, so both boxes can be compared whole.
    EXPECT_EQ(BoxIn(image, colours.highlight, content), block.translated(1, 1));
    EXPECT_EQ(image.pixel(3, 3), colours.face);
}

TEST_F(ButtonTest, PictureAndCaptionStandOneAverageCharacterApartAndMoveWhilePressed) {
    QtPushButton* button = AddButton(120, 30, "Wide");
    button->SetImage(Framed(8, 8));
    button->ClickCallback() = &CountClick;
    const QFontMetrics metrics(button->NativeWindow()->font());
    const int textWidth = metrics.horizontalAdvance("Wide");
    // The average character width is the width of the text divided by its four characters.
    const int gap = textWidth / 4;
    // Picture, gap and text are centred as one group. With a text 28 wide the gap is 7 and the
    // group 8 + 7 + 28 = 43, so it starts at 60 - 21 = 39.
    const int left = 60 - (8 + gap + textWidth) / 2;

    QImage image = Grab(button->NativeWindow());
    // The picture's top is 15 - 4 = 11, half its height above the middle of the 30-pixel button.
    // The extra 1 in both directions skips the magenta rim.
    EXPECT_EQ(BoxOf(image, kRed), QRect(left + 1, 15 - 4 + 1, 6, 6));
    // The caption's ink starts about a character after the picture and stays inside.
    const QRect afterPicture(left + 8, 2, 110 - left - 8, 26);
    EXPECT_TRUE(InkIn(image, QRect(2, 2, left - 2, 26)).isEmpty());
    const QRect ink = InkIn(image, afterPicture);
    ASSERT_FALSE(ink.isEmpty());
    // The tolerance is there because a glyph's ink need not begin exactly at its origin.
    EXPECT_NEAR(ink.left(), left + 8 + gap - 1, 2);
    EXPECT_LE(ink.right(), left + 8 + gap + textWidth);

    SendMouse(button->NativeWindow(), QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_TRUE(button->IsPressed());
    image = Grab(button->NativeWindow());
    EXPECT_EQ(BoxOf(image, kRed), QRect(left + 2, 15 - 4 + 2, 6, 6));
    // The search region moves right with the content, so the shifted picture stays out of it and
    // the ink box can be compared exactly.
    EXPECT_EQ(InkIn(image, afterPicture.translated(1, 0)), ink.translated(1, 1));
    SendMouse(button->NativeWindow(), QEvent::MouseButtonRelease, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, AButtonWithNeitherPictureNorCaptionShowsFaceAndRaisedFrame) {
    QtPushButton* button = AddButton(30, 20);
    const QImage image = Grab(button->NativeWindow());
    // The raised frame has two rings: highlight outside light at the top left, and dark shadow
    // outside shadow at the bottom right.
    EXPECT_EQ(image.pixel(0, 0), colours.highlight);
    EXPECT_EQ(image.pixel(1, 1), colours.light);
    EXPECT_EQ(image.pixel(28, 18), colours.shadow);
    EXPECT_EQ(image.pixel(29, 19), colours.darkShadow);
    // Two pixels of frame on each side leave 26 x 16 of the 30 x 20 button, and that whole area
    // must be plain face.
    EXPECT_EQ(CountOf(image.copy(2, 2, 26, 16), colours.face), 26 * 16);
}

TEST_F(ButtonTest, APressInsideClicksWhereverTheReleaseHappens) {
    QtPushButton* button = AddButton(40, 24);
    button->ClickCallback() = &CountClick;
    QWidget* native = button->NativeWindow();
    // No press came before, so the release alone must not count.
    SendMouse(native, QEvent::MouseButtonRelease, QPoint(5, 5));
    EXPECT_EQ(clicks, 0);
    SendMouse(native, QEvent::MouseButtonPress, QPoint(5, 5));
    // This point is outside the 40 x 24 button. The press has already decided the click, so the
    // release position does not cancel it.
    SendMouse(native, QEvent::MouseButtonRelease, QPoint(-30, 70));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->IsPressed());
    // The right button does not click.
    SendMouse(native, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
    SendMouse(native, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton);
    EXPECT_EQ(clicks, 1);
}

std::vector<int32_t> mouseCodes;
// Returning true does not keep the button from clicking: the double-click test counts clicks with
// this handler installed.
bool RecordMouse(Widget*, int32_t, int32_t, int32_t event) {
    mouseCodes.push_back(event);
    return true;
}

TEST_F(ButtonTest, ADoubleClickIsASecondPress) {
    QtPushButton* button = AddButton(40, 24);
    button->ClickCallback() = &CountClick;
    button->MouseHandler() = &RecordMouse;
    mouseCodes.clear();
    QWidget* native = button->NativeWindow();
    SendMouse(native, QEvent::MouseButtonPress, QPoint(5, 5));
    SendMouse(native, QEvent::MouseButtonRelease, QPoint(5, 5));
    // Qt sends this event in place of the second press. If the button took it for anything else,
    // the release after it would have no press and the second click would be lost.
    SendMouse(native, QEvent::MouseButtonDblClick, QPoint(5, 5));
    SendMouse(native, QEvent::MouseButtonRelease, QPoint(5, 5));
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(mouseCodes,
              (std::vector<int32_t>{kMouseLeftDown, kMouseLeftUp, kMouseLeftDown, kMouseLeftUp}));
}

TEST_F(ButtonTest, SpacePressedAndReleasedWithTheFocusClicksOnce) {
    QtPushButton* button = AddButton(40, 24);
    button->ClickCallback() = &CountClick;
    QWidget* native = button->NativeWindow();
    // Without the focus Space does nothing.
    SendKey(native, QEvent::KeyPress);
    SendKey(native, QEvent::KeyRelease);
    EXPECT_EQ(clicks, 0);
    Activate();
    native->setFocus();
    ASSERT_TRUE(native->hasFocus());
    SendKey(native, QEvent::KeyPress);
    EXPECT_TRUE(button->IsPressed());
    // A held key yields repeated press and release pairs. Counting the repeated release would
    // click while the key is still down.
    SendKey(native, QEvent::KeyPress, true);
    SendKey(native, QEvent::KeyRelease, true);
    EXPECT_EQ(clicks, 0);
    SendKey(native, QEvent::KeyRelease);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->IsPressed());
    // A release without its press is no click.
    SendKey(native, QEvent::KeyRelease);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, AButtonThatIsNotFocusableNeverTakesTheFocus) {
    QtPushButton* focusable = AddButton(40, 24);
    const int32_t rect[4] = {60, 10, 40, 24};
    auto* toolbar = new QtPushButton(rect, "", 0, 0, true, kUnitPixels);
    toolbar->SetFocusable(false);
    toolbar->ClickCallback() = &CountClick;
    ASSERT_TRUE(window.AddChild(toolbar));
    Activate();
    // A click gives a focusable button the focus, and leaves it there for the other.
    SendMouse(focusable->NativeWindow(), QEvent::MouseButtonPress, QPoint(5, 5));
    SendMouse(focusable->NativeWindow(), QEvent::MouseButtonRelease, QPoint(5, 5));
    ASSERT_TRUE(focusable->NativeWindow()->hasFocus());
    SendMouse(toolbar->NativeWindow(), QEvent::MouseButtonPress, QPoint(5, 5));
    SendMouse(toolbar->NativeWindow(), QEvent::MouseButtonRelease, QPoint(5, 5));
    // The click goes through although the button refuses the focus.
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(focusable->NativeWindow()->hasFocus());
    // Given the focus all the same, it hands it straight back.
    toolbar->NativeWindow()->setFocus();
    EXPECT_TRUE(focusable->NativeWindow()->hasFocus());
    EXPECT_FALSE(toolbar->NativeWindow()->hasFocus());
}

TEST_F(ButtonTest, TheMaskLeavesOutThePicturesTopLeftColour) {
    QtPushButton* button = AddButton(40, 24);
    button->SetImage(Framed(8, 6));
    const common::Bitmap1& mask = button->Mask();
    ASSERT_EQ(mask.width, 8);
    ASSERT_EQ(mask.height, 6);
    // A 0 bit marks a pixel that is left out and a 1 bit one that is drawn, so the magenta corner
    // is 0 and the red pixel at (1, 1) is 1.
    EXPECT_EQ(mask.GetPixel(0, 0), 0u);
    EXPECT_EQ(mask.GetPixel(1, 1), 1u);
    button->SetImage(nullptr);
    // Removing the picture also empties the mask, so none of the old picture's shape remains.
    EXPECT_EQ(button->Mask().width, 0);
}

class FramePanelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(window.Create()); }

    // Panels are placed at the window's origin, so the loops below delete each one before the next
    // case.
    QtFramePanel* AddPanel(int32_t w, int32_t h, int32_t kind) {
        auto* panel = new QtFramePanel(0, 0, w, h, 0, kind, true);
        EXPECT_TRUE(window.AddChild(panel));
        return panel;
    }

    ControlWindow window{200, 100};
};

TEST_F(FramePanelTest, TheClientAreaLosesTwoPixelsOnEachSideWithAnEdge) {
    struct Case {
        int32_t kind;
        bool sides[4];
        int32_t w;
        QRect client;
    };
    // The sides are left, top, right, bottom, and each one present costs two pixels: all four turn
    // 50 x 30 into 46 x 26, the left alone gives x = 2 and width 48. Kind 0 has no edge and loses
    // nothing. In the last case 3 - 4 would be negative, so the width stops at 0 and x is not
    // moved, while the height still loses its 4.
    const Case cases[] = {
        {0, {true, true, true, true}, 50, QRect(0, 0, 50, 30)},
        {2, {true, true, true, true}, 50, QRect(2, 2, 46, 26)},
        {2, {false, false, false, true}, 50, QRect(0, 0, 50, 28)},
        {3, {true, false, false, false}, 50, QRect(2, 0, 48, 30)},
        // Narrower than its two edges: 0 wide, x as before.
        {1, {true, true, true, true}, 3, QRect(0, 2, 0, 26)},
    };
    for (const Case& c : cases) {
        QtFramePanel* panel = AddPanel(c.w, 30, c.kind);
        panel->SetSides(c.sides[0], c.sides[1], c.sides[2], c.sides[3]);
        // The outputs start at -1, a value no case expects, so one left unwritten would show.
        int32_t x = -1;
        int32_t y = -1;
        int32_t w = -1;
        int32_t h = -1;
        ASSERT_TRUE(panel->GetClientRect(x, y, w, h));
        EXPECT_EQ(QRect(x, y, w, h), c.client) << "kind " << c.kind << " width " << c.w;
        window.DeleteChild(panel);
    }
}

TEST_F(FramePanelTest, AChildSitsInsideTheEdge) {
    QtFramePanel* panel = AddPanel(60, 30, 2);
    panel->SetSides(false, false, false, true);
    auto* child = new QtControl(0, 0, 20, 5, 4, true);
    ASSERT_TRUE(panel->AddChild(child));
    // Docked at the bottom: the last two rows belong to the edge.
    EXPECT_EQ(child->NativeWindow()->geometry().bottom(), 27);
}

TEST_F(FramePanelTest, EachEdgeKindDrawsItsTwoRings) {
    const SystemColours c = PaletteColours();
    struct Case {
        int32_t kind;
        QRgb outerTopLeft, innerTopLeft, innerBottomRight, outerBottomRight;
    };
    // The colours run from the outer ring at the top left to the outer ring at the bottom right.
    // Kinds 3 and 4 are each other's reverse, with shadow and highlight swapped. Kind 1 has light
    // outside highlight, the other way round from a raised button's frame.
    const Case cases[] = {
        {0, c.face, c.face, c.face, c.face},
        {1, c.light, c.highlight, c.shadow, c.darkShadow},
        {2, c.shadow, c.darkShadow, c.light, c.highlight},
        {3, c.shadow, c.highlight, c.shadow, c.highlight},
        {4, c.highlight, c.shadow, c.highlight, c.shadow},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        QtFramePanel* panel = AddPanel(20, 12, k.kind);
        const QImage image = Grab(panel->NativeWindow());
        EXPECT_EQ(image.pixel(0, 0), k.outerTopLeft);
        // Row 10 is the one above the bottom-left corner, so this checks the left edge without
        // depending on which edge owns that corner.
        EXPECT_EQ(image.pixel(0, 10), k.outerTopLeft);
        EXPECT_EQ(image.pixel(1, 1), k.innerTopLeft);
        EXPECT_EQ(image.pixel(18, 10), k.innerBottomRight);
        EXPECT_EQ(image.pixel(19, 11), k.outerBottomRight);
        // The top-right corner belongs to the right edge and takes the colour of the bottom right.
        EXPECT_EQ(image.pixel(19, 0), k.outerBottomRight);
        EXPECT_EQ(image.pixel(5, 5), c.face);
        window.DeleteChild(panel);
    }
}

}  // namespace
}  // namespace gui::qt::test
