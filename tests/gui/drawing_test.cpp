// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/drawing.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/painter.h"
#include "tests/gui/fake_widgets.h"

namespace gui::test {
namespace {

// The change masks the descriptions report to their owner.
class MaskRecorder : public NullPainter {
public:
    // Each call adds its own entry, so the tests check the number and order of notifications as
    // well as their bits.
    void OnFontChanged(uint32_t mask) override { fontMasks.push_back(mask); }
    void OnPenChanged(uint32_t mask) override { penMasks.push_back(mask); }
    void OnBrushChanged(uint32_t mask) override { brushMasks.push_back(mask); }

    std::vector<uint32_t> fontMasks;
    std::vector<uint32_t> penMasks;
    std::vector<uint32_t> brushMasks;
};

using Masks = std::vector<uint32_t>;

TEST(FontDescriptionTest, SettersReportWhatChangedOnce) {
    MaskRecorder owner;
    FontBase font(&owner);
    EXPECT_TRUE(font.IsDefault());
    // The size is clamped to 0, which it already is, so nothing is reported.
    font.SetSize(-5);  // already 0
    font.SetSize(12);
    // Going from 12 to the clamped 0 is a change and gives the second kFontSize; the repeat below
    // is silent.
    font.SetSize(-5);
    font.SetSize(-5);
    EXPECT_EQ(font.GetSize(), 0);
    font.Set(kFaceArial, 10);
    font.Set(kFaceArial, 10);
    const Colour red = Colour::Of(0xFFFF0000u);
    // The size is still 10, so the mask holds the face and the colour but not the size.
    font.Set(kFaceCourierNew, 10, &red);
    font.SetBoldItalic(true, false);
    EXPECT_EQ(owner.fontMasks, (Masks{kFontSize, kFontSize, kFontFace | kFontSize,
                                      kFontFace | kFontColour, kFontStyle}));
    uint32_t style = 0;
    EXPECT_TRUE(font.GetStyle(&style));
    EXPECT_EQ(style, kStyleBold);
    font.Reset();
    // All four fields were set by now, so the reset reports them together in one mask.
    EXPECT_EQ(owner.fontMasks.back(), kFontFace | kFontSize | kFontStyle | kFontColour);
    EXPECT_TRUE(font.IsDefault());
}

TEST(FontDescriptionTest, AnUnsetColourEqualsAnyUnsetColour) {
    MaskRecorder owner;
    FontBase font(&owner);
    // Marked as unset yet carrying leftover colour bits; these must not count in the comparison,
    // or setting it on a fresh font would report a change.
    const Colour unset{true, 0x00123456u};
    font.SetColour(&unset);
    font.SetColour(nullptr);
    EXPECT_TRUE(owner.fontMasks.empty());
    // A recognisable value, to show that a failed GetColour leaves its output alone.
    Colour out = Colour::Of(1);
    EXPECT_FALSE(font.GetColour(&out));
    EXPECT_EQ(out, Colour::Of(1));
}

TEST(FontDescriptionTest, SetBoldItalicKeepsTheOtherStyleBits) {
    FontBase font(nullptr);
    // 0x10 stands for a bit that is neither bold nor italic. SetBoldItalic(true, false) swaps
    // italic for bold and must carry 0x10 over. The font has no owner, so the setters also have to
    // work with none to notify.
    const uint32_t initial = 0x10 | kStyleItalic;
    font.SetStyle(&initial);
    font.SetBoldItalic(true, false);
    uint32_t style = 0;
    font.GetStyle(&style);
    EXPECT_EQ(style, 0x10u | kStyleBold);
}

TEST(FontDescriptionTest, AssignCopiesWithOneNotification) {
    MaskRecorder owner;
    FontBase source(nullptr);
    const Colour blue = Colour::Of(0xFF0000FFu);
    const uint32_t bold = kStyleBold;
    source.Set(kFaceTimesNewRoman, 14, &blue);
    source.SetStyle(&bold);
    FontBase font(&owner);
    // The first call differs in all four fields and reports them in one mask; the second finds
    // everything equal and the third assigns the font to itself, so both are silent.
    font.Assign(&source);
    font.Assign(&source);
    font.Assign(&font);
    EXPECT_EQ(owner.fontMasks, (Masks{kFontFace | kFontStyle | kFontSize | kFontColour}));
    // A null source puts the font back to its defaults.
    font.Assign(nullptr);
    EXPECT_TRUE(font.IsDefault());
}

TEST(PenDescriptionTest, SetClampsTheWidthAndReportsEachChangedField) {
    MaskRecorder owner;
    PenBase pen(&owner);
    const Colour green = Colour::Of(0xFF00FF00u);
    // The width -3 is clamped to 0, the width a new pen has, so kPenWidth is missing from the
    // first mask although a width was passed.
    pen.Set(&green, -3, kPenDotted, kMixXor);
    EXPECT_EQ(pen.GetWidth(), 0);
    pen.SetMixMode(kMixCopy);
    pen.SetWidth(2);
    pen.SetWidth(2);
    EXPECT_EQ(owner.penMasks,
              (Masks{kPenColour | kPenStyle | kPenMixMode, kPenMixMode, kPenWidth}));
    // The copy shares the recorder, hence the look at the last mask only. It starts from the
    // defaults and differs from the pen in all four fields, the width now being 2.
    PenBase copy(&owner);
    copy.Assign(&pen);
    EXPECT_EQ(owner.penMasks.back(), kPenColour | kPenStyle | kPenMixMode | kPenWidth);
    EXPECT_FALSE(copy.IsDefault());
    copy.Reset();
    EXPECT_TRUE(copy.IsDefault());
}

TEST(BrushDescriptionTest, SetSolidReportsStyleAndColourTogether) {
    MaskRecorder owner;
    BrushBase brush(&owner);
    EXPECT_FALSE(brush.IsSet());
    const Colour grey = Colour::Of(0xFF808080u);
    // A fresh brush changes both style and colour, reported as one mask. The repeat is silent,
    // white changes the colour alone, and the hollow style below changes the style alone.
    brush.SetSolid(&grey);
    brush.SetSolid(&grey);
    const Colour white = Colour::Of(0xFFFFFFFFu);
    brush.SetSolid(&white);
    brush.SetStyle(kBrushHollow);
    EXPECT_EQ(owner.brushMasks, (Masks{kBrushStyle | kBrushColour, kBrushColour, kBrushStyle}));
    // A hollow brush still counts as set.
    EXPECT_TRUE(brush.IsSet());
}

TEST(TextPlacementTest, TheAlignmentTable) {
    // Values combine only where the table says so: 9 (8 with 1) is bottom and 12 (8 with 4) is
    // bottom right, but 5 (1 with 4) and 10 (2 with 8) fall back to left top, as do values past
    // the table such as 0xFFFFFFFF.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, kTextHCentre | kTextVCentre},
                                                   {1, kTextVCentre},
                                                   {2, kTextHCentre},
                                                   {3, kTextLeftTop},
                                                   {4, kTextRight | kTextVCentre},
                                                   {5, kTextLeftTop},
                                                   {6, kTextRight},
                                                   {7, kTextLeftTop},
                                                   {8, kTextBottom | kTextHCentre},
                                                   {9, kTextBottom},
                                                   {10, kTextLeftTop},
                                                   {11, kTextLeftTop},
                                                   {12, kTextBottom | kTextRight},
                                                   {13, kTextLeftTop},
                                                   {0xFFFFFFFFu, kTextLeftTop}};
    for (const auto& [alignment, placement] : cases) {
        EXPECT_EQ(TextPlacement(alignment), placement) << alignment;
    }
}

// Plane bits at (x, y) as "AND XOR".
std::pair<uint32_t, uint32_t> PlanesAt(common::Bitmap1& andPlane, common::Bitmap1& xorPlane, int x,
                                       int y) {
    // Bitmaps take the row first, so x and y change places here.
    return {andPlane.GetPixel(y, x), xorPlane.GetPixel(y, x)};
}

TEST(CursorPlanesTest, ColoursMapToTheFourScreenOperations) {
    common::Bitmap32 image;
    // Wider than the cursor but only two rows high, so one image covers both the cut columns and
    // the missing rows.
    ASSERT_TRUE(image.Create(40, 2));
    const uint32_t pixels[] = {0xFFFFFFFFu, 0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int x = 0; x < 40; ++x) {
        // The colours repeat every five columns, so columns 0 to 4 show white, black, red, green
        // and blue in both rows.
        image.SetPixel(0, x, pixels[x % 5]);
        image.SetPixel(1, x, pixels[x % 5]);
    }
    common::Bitmap1 andPlane;
    common::Bitmap1 xorPlane;
    const Colour white = Colour::Of(0xFFFFFFFFu);
    const Colour black = Colour::Of(0xFF000000u);
    const Colour red = Colour::Of(0xFFFF0000u);
    const Colour green = Colour::Of(0xFF00FF00u);
    // The colours are passed in the order white, black, screen, inverted screen. The screen pixel
    // is ANDed with the first plane, then XORed with the second: AND 0 gives a fixed black or
    // white, AND 1 with XOR 0 keeps the screen, and AND 1 with XOR 1 inverts it. Red thus stands
    // for the screen and green for its inverse.
    ASSERT_TRUE(BuildCursorPlanes(image, &white, &black, &red, &green, andPlane, xorPlane));
    // The planes take the cursor's size, not the image's 40 by 2. The pixel reads below rely on
    // it, hence the assertion.
    ASSERT_EQ(andPlane.width, kCursorSize);
    ASSERT_EQ(xorPlane.height, kCursorSize);
    using Bits = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(PlanesAt(andPlane, xorPlane, 0, 0), (Bits{0, 1}));  // white
    EXPECT_EQ(PlanesAt(andPlane, xorPlane, 1, 0), (Bits{0, 0}));  // black
    EXPECT_EQ(PlanesAt(andPlane, xorPlane, 2, 0), (Bits{1, 0}));  // screen
    EXPECT_EQ(PlanesAt(andPlane, xorPlane, 3, 1), (Bits{1, 1}));  // inverted screen
    EXPECT_EQ(PlanesAt(andPlane, xorPlane, 4, 1), (Bits{1, 0}));  // no rule: screen
    // Beyond the image's rows, and the image's columns beyond 32, show the screen.
    EXPECT_EQ(PlanesAt(andPlane, xorPlane, 0, 2), (Bits{1, 0}));
    // The last pixel of the planes: it lies below the image's two rows, so it must be filled with
    // the screen bits.
    EXPECT_EQ(PlanesAt(andPlane, xorPlane, 31, 31), (Bits{1, 0}));

    // The default colours: everything but white and black shows the screen.
    ASSERT_TRUE(BuildCursorPlanes(image, &white, &black, &white, &black, andPlane, xorPlane));
    // Green was the inverted colour in the first call and gave {1, 1} here; now no rule names it.
    // The planes are reused, so this also shows that the old XOR bit is cleared.
    EXPECT_EQ(PlanesAt(andPlane, xorPlane, 3, 0), (Bits{1, 0}));
    // White is now also the screen colour, yet it stays white: the white rule wins over the screen
    // rule.
    EXPECT_EQ(PlanesAt(andPlane, xorPlane, 0, 0), (Bits{0, 1}));

    common::Bitmap32 empty;
    // An image that was not created has no pixels to map and is refused.
    EXPECT_FALSE(BuildCursorPlanes(empty, &white, &black, &white, &black, andPlane, xorPlane));
}

}  // namespace
}  // namespace gui::test
