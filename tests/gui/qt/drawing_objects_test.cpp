// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <vector>

#include "gui/qt/qt_cursor.h"
#include "gui/qt/qt_drawing.h"
#include "gui/qt/qt_painter.h"

namespace gui::qt {
namespace {

TEST(QtFontTest, PointsBecomePixelsAtTheScreensResolution) {
    // A point is 1/72 inch, so the pixel size is points * dpi / 72: 12 * 96 / 72 = 16, and 12 *
    // 144 / 72 = 24.
    EXPECT_EQ(QtFont::MakeFont(kFaceArial, 12, nullptr, 96).pixelSize(), 16);
    EXPECT_EQ(QtFont::MakeFont(kFaceArial, 12, nullptr, 144).pixelSize(), 24);
    const uint32_t bold = kStyleBold;
    const uint32_t plain = 0;
    // The style is passed by pointer: null means that none is given, while a zero style is a given
    // one and asks for normal weight.
    EXPECT_EQ(QtFont::MakeFont(0, 0, &bold, 96).weight(), QFont::Bold);
    EXPECT_EQ(QtFont::MakeFont(0, 0, &plain, 96).weight(), QFont::Normal);
    const uint32_t italic = kStyleItalic;
    EXPECT_TRUE(QtFont::MakeFont(0, 0, &italic, 96).italic());
    EXPECT_EQ(QtFont::MakeFont(kFaceCourierNew, 0, nullptr, 96).family(), "Courier New");
    EXPECT_TRUE(QtFont::MakeFont(kFaceCourierNew, 0, nullptr, 96).fixedPitch());
    // The offscreen screen has 96 dots per inch.
    QtFont font(nullptr);
    font.SetSize(12);
    const QFont* made = font.Acquire();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->pixelSize(), 16);
    // Pairs with the Acquire() above; the font counts its uses.
    font.Release();
}

// A painter that records what its font tells it and then acts as any painter does.
class RecordingPainter : public QtPainter {
public:
    void OnFontChanged(uint32_t mask) override {
        masks.push_back(mask);
        QtPainter::OnFontChanged(mask);
    }
    // One entry for each notice, in order, so a test can tell how many there were as well as what
    // they said.
    std::vector<uint32_t> masks;
};

TEST(QtFontTest, TheCachedFontSurvivesAColourChangeAndGoesWithASizeChangeWhenUnused) {
    RecordingPainter owner;
    auto* font = static_cast<QtFont*>(owner.GetFont());
    // On a new font -5 changes nothing, so no notice is sent. After a size of 10 it is a change,
    // and repeated it is not. The four calls that follow construction therefore give two notices.
    font->SetSize(-5);
    EXPECT_TRUE(owner.masks.empty());
    font->SetSize(10);
    font->SetSize(-5);
    font->SetSize(-5);
    EXPECT_EQ(owner.masks, (std::vector<uint32_t>{kFontSize, kFontSize}));
    owner.masks.clear();

    font->SetSize(10);
    const QFont* cached = font->Acquire();
    font->Release();
    // Release() ends the use but keeps the QFont for the next Acquire().
    ASSERT_EQ(font->Cached(), cached);
    owner.masks.clear();
    const Colour red = Colour::Of(0xFFFF0000u);
    font->SetColour(&red);
    // A QFont carries no colour, so the cached one stays valid, though the painter still has to
    // hear of the change.
    EXPECT_EQ(font->Cached(), cached);
    EXPECT_EQ(owner.masks, (std::vector<uint32_t>{kFontColour}));
    font->SetSize(11);
    // Nobody is using the font, so the size change drops it at once and the next Acquire() makes a
    // new one.
    EXPECT_EQ(font->Cached(), nullptr);
    // The one entry is still that of the colour: dropping an unused cached font sends no notice.
    EXPECT_EQ(owner.masks.size(), 1u);
}

TEST(QtFontTest, ASizeChangeDuringAPaintReplacesTheSelectedFont) {
    QWidget window;
    window.resize(10, 10);
    QImage buffer(10, 10, QImage::Format_RGB32);
    QPainter device(&buffer);
    RecordingPainter painter;
    auto* font = static_cast<QtFont*>(painter.GetFont());
    font->SetSize(10);
    painter.masks.clear();
    painter.SetTarget(&window, &device);
    ASSERT_TRUE(painter.Begin());
    // Begin() selects the font into the painter, and that counts as its one use.
    EXPECT_EQ(font->Uses(), 1);
    int before = 0;
    painter.GetTextExtent("M", nullptr, &before);
    font->SetSize(30);
    EXPECT_EQ(painter.masks, (std::vector<uint32_t>{kFontSize}));
    // The old font is given back and the new one taken within SetSize, so the count is 1 again and
    // not 2.
    EXPECT_EQ(font->Uses(), 1);
    ASSERT_NE(font->Cached(), nullptr);
    // 30 points at 96 dots per inch: 30 * 96 / 72 = 40.
    EXPECT_EQ(font->Cached()->pixelSize(), 40);
    int after = 0;
    painter.GetTextExtent("M", nullptr, &after);
    EXPECT_GT(after, before);
    painter.End();
    EXPECT_EQ(font->Uses(), 0);
    device.end();
}

TEST(QtPenBrushTest, InvalidStylesMakeNothingAndAMixModeChangeKeepsThePen) {
    QtPen pen(nullptr);
    pen.SetStyle(3);
    EXPECT_EQ(pen.Acquire(), nullptr);
    // A failed Acquire() counts no use, so no Release() is due for it.
    EXPECT_EQ(pen.Uses(), 0);
    pen.SetStyle(kPenDotted);
    pen.SetWidth(3);
    const QPen* made = pen.Acquire();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->width(), 3);
    EXPECT_EQ(made->capStyle(), Qt::RoundCap);
    pen.Release();
    // The mix mode is not part of a QPen, so the cached pen stays. Width is part of it, and
    // changing that drops the pen.
    pen.SetMixMode(kMixXor);
    EXPECT_EQ(pen.Cached(), made);
    // From here made points to a pen that is gone and must not be read. Width 0 still draws: it
    // becomes a pen 1 pixel wide with flat ends, while width 3 had round ones.
    pen.SetWidth(0);
    EXPECT_EQ(pen.Cached(), nullptr);
    ASSERT_NE(pen.Acquire(), nullptr);
    EXPECT_EQ(pen.Cached()->width(), 1);
    EXPECT_EQ(pen.Cached()->capStyle(), Qt::FlatCap);
    pen.Release();

    QtBrush brush(nullptr);
    brush.SetStyle(-1);
    EXPECT_EQ(brush.Acquire(), nullptr);
    brush.SetStyle(kBrushHollow);
    ASSERT_NE(brush.Acquire(), nullptr);
    // Hollow is a valid style with a brush of its own that paints nothing, unlike an invalid
    // style, which gives null.
    EXPECT_EQ(brush.Cached()->style(), Qt::NoBrush);
    brush.Release();
    const Colour blue = Colour::Of(0x800000FFu);
    brush.SetSolid(&blue);
    EXPECT_EQ(brush.Cached(), nullptr);
    ASSERT_NE(brush.Acquire(), nullptr);
    // The alpha byte is not part of the screen's colour.
    EXPECT_EQ(brush.Cached()->color().rgba(), 0xFF0000FFu);
    brush.Release();
}

// The cursor changes a widget sees: true before, false after.
std::vector<bool> cursorChanges;

// A plain function with nothing of its own to write to, so it records in the global list. A test
// has to clear that list first.
void RecordCursorChange(void*, Cursor*, bool before) {
    cursorChanges.push_back(before);
}

TEST(QtCursorTest, TheHandIsLoadedOnceAndOtherKindsAreRefused) {
    cursorChanges.clear();
    QtCursor cursor(&RecordCursorChange, nullptr);
    // The count covers all cursors, so it is compared with its value at the start of the test.
    const int loads = QtCursor::HandLoads();
    EXPECT_TRUE(cursor.SetKind(kCursorHand));
    EXPECT_TRUE(cursor.SetKind(kCursorHand));
    EXPECT_EQ(QtCursor::HandLoads(), loads + 1);
    ASSERT_NE(cursor.Handle(), nullptr);
    EXPECT_EQ(cursor.Handle()->shape(), Qt::PointingHandCursor);
    // The two calls give three notices in all, not a before and after pair each.
    EXPECT_EQ(cursorChanges, (std::vector<bool>{true, true, false}));

    EXPECT_FALSE(cursor.SetKind(kCursorCustom));
    // The refused kind is stored all the same and the hand is let go, so the return value, not
    // Kind(), tells whether it worked.
    EXPECT_EQ(cursor.Kind(), kCursorCustom);
    EXPECT_EQ(cursor.Handle(), nullptr);
    EXPECT_TRUE(cursor.SetKind(kCursorDefault));
    // The default kind succeeds without a handle, so a null handle alone is no sign of failure.
    EXPECT_EQ(cursor.Handle(), nullptr);
}

TEST(QtCursorTest, ACustomShapeSharedByThreeHoldersGoesWithTheLast) {
    common::Bitmap32 image;
    ASSERT_TRUE(image.Create(8, 8));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            image.SetPixel(y, x, x == y ? 0xFFFFFFFFu : 0xFF000000u);
        }
    }
    const int live = QtCursor::LiveCustomShapes();
    auto first = std::make_unique<QtCursor>(nullptr, nullptr);
    ASSERT_TRUE(first->CreateFromImage(image, 3, 4));
    EXPECT_EQ(first->Kind(), kCursorCustom);
    ASSERT_NE(first->Handle(), nullptr);
    EXPECT_EQ(first->Handle()->hotSpot(), QPoint(3, 4));
    EXPECT_EQ(QtCursor::LiveCustomShapes(), live + 1);
    auto second = std::make_unique<QtCursor>(nullptr, nullptr);
    auto third = std::make_unique<QtCursor>(nullptr, nullptr);
    second->Assign(first.get());
    third->Assign(second.get());
    // The third copied from the second, not from the creator, and still holds the very same shape.
    EXPECT_EQ(third->Handle(), first->Handle());
    // The creator goes first, by destruction, and another holder lets go through Reset(). The
    // count must not fall until the last holder, the second, is gone.
    first.reset();
    third->Reset();
    EXPECT_EQ(QtCursor::LiveCustomShapes(), live + 1);
    second.reset();
    EXPECT_EQ(QtCursor::LiveCustomShapes(), live);

    common::Bitmap32 empty;
    QtCursor cursor(nullptr, nullptr);
    // An image that was never created has no pixels to make a shape from, so the call is refused.
    EXPECT_FALSE(cursor.CreateFromImage(empty, 0, 0));
}

}  // namespace
}  // namespace gui::qt
