// SPDX-License-Identifier: GPL-2.0-or-later
// Image labels and text views, pixel for pixel on the offscreen platform.
#include "gui/qt/qt_labels.h"

#include <gtest/gtest.h>

#include "gui/drawing.h"
#include "tests/gui/qt/control_window.h"

namespace gui::qt::test {
namespace {

// Checks image labels and text views by grabbing their native windows and counting or boxing exact
// colours. LabelTest adds labels that count their paints, so a test can tell a repaint from a
// stored change. TextViewTest gives its window a font and draws text with it, both directly and
// inside a panel. Labels, panels and views are created with new and handed to the window or panel
// through AddChild. A control gets its native window when it joins a parent that is already
// created, which is why SetUp creates the window first.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;

// Counts a paint before passing it on, so a paint in which the base class draws nothing is counted
// as well.
class CountingLabel : public QtLabel {
public:
    CountingLabel(const int32_t rect[4], common::Bitmap* first)
        : QtLabel(rect, first, 0, true, kUnitPixels) {}
    bool OnPaint(Painter* painter, const Rect* whole, const Rect* dirty, Rect* measure) override {
        ++paints;
        return QtLabel::OnPaint(painter, whole, dirty, measure);
    }
    int paints = 0;
};

class LabelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(window.Create()); }

    CountingLabel* AddLabel(int32_t w, int32_t h, common::Bitmap* first = nullptr) {
        // The last two values are a width and a height, not a corner: the label covers 30 x 20
        // pixels for AddLabel(30, 20), wherever it stands.
        const int32_t rect[4] = {10, 10, w, h};
        auto* label = new CountingLabel(rect, first);
        EXPECT_TRUE(window.AddChild(label));
        return label;
    }

    ControlWindow window;
};

TEST_F(LabelTest, TheCurrentImageIsDrawnCentredWithItsTransparentPixelsLeftOut) {
    CountingLabel* label = AddLabel(30, 20);
    EXPECT_EQ(label->AddImage(Picture(10, 6, kRed, kRed)), 0);
    common::Bitmap* second = Picture(10, 6, kBlue, kYellow);
    second->transparentColour = kYellow;
    second->hasTransparent = true;
    EXPECT_EQ(label->AddImage(second), 1);
    EXPECT_EQ(label->AddImage(Picture(10, 6, kGreen, kGreen)), 2);
    EXPECT_TRUE(label->SetCurrentImage(1));
    // The counter is read after the first switch to image 1, so choosing the same index again must
    // not add a paint.
    const int paints = label->paints;
    EXPECT_TRUE(label->SetCurrentImage(1));
    EXPECT_EQ(label->paints, paints);

    const QImage image = Grab(label->NativeWindow());
    // Half of the free space goes to each side: (30 - 10) / 2 = 10 and (20 - 6) / 2 = 7.
    EXPECT_EQ(BoxOf(image, kBlue), QRect(10, 7, 10, 6));
    EXPECT_EQ(CountOf(image, kRed) + CountOf(image, kGreen), 0);
    // The masked pixels show the button face that the image stands on.
    EXPECT_EQ(CountOf(image, kYellow), 0);
    // With the image at (10, 7), label pixel (11, 8) is image pixel (1, 1), which holds the
    // transparent yellow.
    EXPECT_EQ(image.pixel(11, 8), PaletteColours().face);
}

TEST_F(LabelTest, AnImageLargerThanTheLabelOverlapsItsEdgesByHalfTheDifference) {
    // 40 x 30 in 30 x 20: five pixels stick out on each side, so image (5, 5) is label (0, 0).
    CountingLabel* label = AddLabel(30, 20, Picture(40, 30, kGreen, kRed, 5, 5));
    const QImage image = Grab(label->NativeWindow());
    EXPECT_EQ(image.pixel(0, 0), kRed);
    EXPECT_EQ(image.pixel(1, 1), kRed);
    EXPECT_EQ(image.pixel(2, 2), kGreen);
    // The label's last pixel is image pixel (34, 24): the picture fills the label to its edge and
    // the rest is cut off.
    EXPECT_EQ(image.pixel(29, 19), kGreen);
}

TEST_F(LabelTest, AddingTheFirstImageRepaintsBecauseItIsTheCurrentOne) {
    CountingLabel* label = AddLabel(30, 20);
    // Qt sends no paint events to a hidden widget, so without this the count could not rise.
    label->NativeWindow()->show();
    const int before = label->paints;
    EXPECT_EQ(label->AddImage(Picture(4, 4, kRed, kRed)), 0);
    // No event loop runs between the two readings, so the repaint has to happen within AddImage
    // and not later.
    EXPECT_GT(label->paints, before);
    // A second image is not the current one: nothing to repaint.
    const int after = label->paints;
    EXPECT_EQ(label->AddImage(Picture(4, 4, kBlue, kBlue)), 1);
    EXPECT_EQ(label->paints, after);
}

TEST_F(LabelTest, RefusedImagesStayWithTheCallerAndAnIndexOutsideTheListShowsNothing) {
    CountingLabel* label = AddLabel(30, 20, Picture(4, 4, kRed, kRed));
    EXPECT_EQ(label->AddImage(nullptr), -1);
    EXPECT_FALSE(label->SetImage(nullptr, 0));
    // A refused picture still belongs to the caller, so the unique_ptr has to free it. Had the
    // label taken it too, it would be deleted twice.
    std::unique_ptr<common::Bitmap> kept(Picture(4, 4, kBlue, kBlue));
    // The label holds one image, so index 1 equals the count. SetImage replaces existing entries
    // and does not append.
    EXPECT_FALSE(label->SetImage(kept.get(), 1));
    EXPECT_FALSE(label->SetImage(kept.get(), -1));
    EXPECT_EQ(label->GetImage(1), nullptr);

    // Replacing the current image shows the new one; the same pointer again keeps it.
    common::Bitmap* green = Picture(4, 4, kGreen, kGreen);
    EXPECT_TRUE(label->SetImage(green, 0));
    // The label owns this picture. Setting the same pointer again must not free it as the old
    // image, because the checks below still read it.
    EXPECT_TRUE(label->SetImage(green, 0));
    EXPECT_EQ(label->GetImage(0), green);
    // The whole 4 x 4 picture is visible, which makes 16 pixels.
    EXPECT_EQ(CountOf(Grab(label->NativeWindow()), kGreen), 16);

    // Stored although it names no image.
    EXPECT_FALSE(label->SetCurrentImage(3));
    EXPECT_EQ(label->CurrentIndex(), 3);
    // The green image is still in the list at index 0. The label does not fall back to it when the
    // current index lies outside the list.
    EXPECT_EQ(CountOf(Grab(label->NativeWindow()), kGreen), 0);

    label->ClearImages();
    EXPECT_EQ(label->GetImage(0), nullptr);
    EXPECT_EQ(label->ImageCount(), 0);
}

// The handler is a plain function without state of its own, so the event code comes back through
// this variable.
int32_t lastMouseEvent = -1;
bool RecordMouse(Widget*, int32_t, int32_t, int32_t event) {
    lastMouseEvent = event;
    return true;
}

TEST_F(LabelTest, ALabelGetsDoubleClicks) {
    CountingLabel* label = AddLabel(30, 20);
    label->MouseHandler() = &RecordMouse;
    test::SendMouse(label->NativeWindow(), QEvent::MouseButtonDblClick, QPoint(3, 3));
    EXPECT_EQ(lastMouseEvent, kMouseLeftDoubleClick);
}

// The enabled state is the control's whenever it was set: a label disabled before its window
// exists comes up with a disabled window, as one disabled afterwards has.
TEST_F(LabelTest, TheWindowTakesAnEnabledStateSetBeforeItWasMade) {
    struct Case {
        const char* name;
        bool disableBefore;
        bool disableAfter;
    };
    const Case cases[] = {
        {"disabled before", true, false},
        {"disabled after", false, true},
        {"enabled", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t rect[4] = {10, 10, 30, 20};
        auto* label = new CountingLabel(rect, nullptr);
        if (c.disableBefore) {
            label->SetEnabled(false);
        }
        ASSERT_TRUE(window.AddChild(label));
        // Adding the label to a created window makes its native window at once, so a later
        // SetEnabled in this round really acts on an existing window.
        ASSERT_TRUE(label->IsCreated());
        if (c.disableAfter) {
            label->SetEnabled(false);
        }
        const bool disabled = c.disableBefore || c.disableAfter;
        // The argument false asks for the label's own state without its parents.
        EXPECT_EQ(label->IsEnabled(false), !disabled);
        EXPECT_EQ(label->NativeWindow()->isEnabled(), !disabled);
        // And back.
        label->SetEnabled(true);
        EXPECT_TRUE(label->NativeWindow()->isEnabled());
        // The label is removed before the next row, so the rounds do not share the window.
        window.DeleteChild(label);
    }
}

class TextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The font is set on the window because a view without a font of its own inherits it.
        window.GetFont().Set(kFaceArial, 28);
        window.GetFont().SetBoldItalic(true, false);
        ASSERT_TRUE(window.Create());
    }

    ControlWindow window{200, 80};
};

TEST_F(TextViewTest, DisabledTextIsDrawnTwiceHighlightOnePixelDownAndRightThenGrey) {
    // Grabbed pixels are opaque, so full alpha is forced onto the system colours before they are
    // compared.
    const QRgb highlight = 0xFF000000u | window.GetSystemColour(2).argb;
    const QRgb grey = 0xFF000000u | window.GetSystemColour(1).argb;
    // With equal colours the two copies of the text could not be told apart, and the checks below
    // would mean nothing.
    ASSERT_NE(highlight, grey);
    struct Case {
        const char* name;
        bool viewDisabled;
        bool panelDisabled;
    };
    for (const Case& c : {Case{"view disabled", true, false}, Case{"panel disabled", false, true},
                          Case{"enabled", false, false}}) {
        SCOPED_TRACE(c.name);
        auto* panel = new QtPanel(0, 0, 200, 80, 0, true);
        ASSERT_TRUE(window.AddChild(panel));
        auto* view = new QtTextView(10, 10, 150, 50, "HI", 0, true);
        view->SetTextAlign(3);
        // The view sits inside a panel, so the second row can show that a disabled parent greys
        // the text although the view itself is enabled.
        ASSERT_TRUE(panel->AddChild(view));
        view->SetEnabled(!c.viewDisabled);
        panel->SetEnabled(!c.panelDisabled);
        const QImage image = Grab(panel->NativeWindow());
        const QRect lit = BoxOf(image, highlight);
        const QRect shaded = BoxOf(image, grey);
        if (c.viewDisabled || c.panelDisabled) {
            ASSERT_FALSE(lit.isEmpty());
            ASSERT_FALSE(shaded.isEmpty());
            // Only the right and bottom edges are compared. The grey copy is drawn later and
            // covers part of the highlight, but the highlight's last column and row stick out by
            // one pixel and stay visible.
            EXPECT_EQ(lit.right(), shaded.right() + 1);
            EXPECT_EQ(lit.bottom(), shaded.bottom() + 1);
            // Black is the colour of enabled text, so none of it may remain under the two
            // grey-state copies.
            EXPECT_EQ(CountOf(image, 0xFF000000u), 0);
        } else {
            EXPECT_TRUE(lit.isEmpty());
            EXPECT_GT(CountOf(image, 0xFF000000u), 50);
        }
        window.DeleteChild(panel);
    }
}

TEST_F(TextViewTest, AnEmptyTextPaintsNothing) {
    auto* view = new QtTextView(0, 0, 50, 20, "", 0, true);
    ASSERT_TRUE(window.AddChild(view));
    int32_t x = 0;
    int32_t y = 0;
    Painter* painter = view->GetPainter(x, y);
    // Rect corners are inclusive: a 50 x 20 view ends at (49, 19).
    const Rect whole{0, 0, 49, 19};
    EXPECT_FALSE(view->OnPaint(painter, &whole, &whole, nullptr));
    view->SetDisplayText("A");
    Rect measure;
    // The text is no longer empty, yet a call that passes a rectangle for measuring still returns
    // false.
    EXPECT_FALSE(view->OnPaint(painter, &whole, &whole, &measure));
}

TEST_F(TextViewTest, TheOwnFontWinsOverTheWindowsAndNoFontAtAllGivesNull) {
    auto* view = new QtTextView(0, 0, 50, 20, "A", 0, true);
    ASSERT_TRUE(window.AddChild(view));
    EXPECT_EQ(view->GetEffectiveFont(), &window.GetFont());
    // Setting just the size is enough for the view's font to count as set. The comparison is by
    // address, so the result is the font object itself and not a copy.
    view->TextFont().SetSize(9);
    EXPECT_EQ(view->GetEffectiveFont(), &view->TextFont());
    view->TextFont().Reset();
    // Both fonts have to be reset to reach null; with only the view's font reset, the window's
    // would be found again as above.
    window.GetFont().Reset();
    EXPECT_EQ(view->GetEffectiveFont(), nullptr);
}

}  // namespace
}  // namespace gui::qt::test
