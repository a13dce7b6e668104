// SPDX-License-Identifier: GPL-2.0-or-later
// The painter pixel for pixel: a widget paints through a QtPainter in its paint event, and
// QWidget::grab gives back exactly what it drew.
#include "gui/qt/qt_painter.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <functional>

#include "gui/drawing.h"

namespace gui::qt {
namespace {

// Draws through a QtPainter into an offscreen widget and compares single pixels, pixel counts and
// bounding boxes. Draw makes a Canvas, stores the test's function in it and grabs it. The grab
// runs the paint event, which clears the background, begins the painter, calls the function and
// ends the painter. The function therefore runs inside Draw, and lambdas may capture the test's
// locals by reference. The last test works without Canvas, because it checks when Begin refuses a
// target.
constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// A white widget that hands its paint event to the test.
class Canvas : public QWidget {
public:
    Canvas(int w, int h) {
        setAttribute(Qt::WA_DontShowOnScreen);
        resize(w, h);
    }

    std::function<void(QtPainter&)> paint;
    QtPainter painter;
    bool begun = false;

protected:
    void paintEvent(QPaintEvent*) override {
        {
            // This painter lives in its own block because Qt allows one active painter on a
            // widget. It has to be destroyed before the QtPainter begins, or Begin would fail.
            QPainter background(this);
            background.fillRect(rect(), Qt::white);
        }
        painter.SetTarget(this, nullptr);
        begun = painter.Begin();
        if (begun) {
            paint(painter);
            painter.End();
        }
    }
};

QImage Draw(int w, int h, std::function<void(QtPainter&)> paint) {
    Canvas canvas(w, h);
    canvas.paint = std::move(paint);
    // RGB32 pixels read back with an alpha of FF, which lets the tests compare them directly with
    // opaque constants.
    QImage image = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // If Begin failed, the image would stay white, and tests that expect nothing to be drawn would
    // pass for the wrong reason.
    EXPECT_TRUE(canvas.begun);
    return image;
}

// The pixels that are not white.
int Marked(const QImage& image, QRect* bounds = nullptr) {
    int count = 0;
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != kWhite) {
                ++count;
                // Uniting a null rectangle with a pixel yields just that pixel, so the box needs
                // no special start. It stays null when the image is all white.
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    if (bounds != nullptr) {
        *bounds = box;
    }
    return count;
}

void UsePen(QtPainter& p, uint32_t argb, int mix = kMixCopy) {
    const Colour colour = Colour::Of(argb);
    p.GetPen()->Set(&colour, 1, kPenSolid, mix);
}

void UseBrush(QtPainter& p, uint32_t argb) {
    const Colour colour = Colour::Of(argb);
    p.GetBrush()->SetSolid(&colour);
}

TEST(QtPainterTest, RectanglesCoverTheirLastPixel) {
    const QImage outlined = Draw(20, 20, [](QtPainter& p) {
        UsePen(p, kBlue);
        UseBrush(p, kRed);
        EXPECT_TRUE(p.DrawRectangle(0, 0, 9, 9));
    });
    QRect bounds;
    // Corners 0 and 9 are both covered, so the figure is 10 x 10 pixels: 36 in the pen's blue and
    // 8 x 8 = 64 in the brush's red.
    EXPECT_EQ(Marked(outlined, &bounds), 100);
    EXPECT_EQ(bounds, QRect(0, 0, 10, 10));
    EXPECT_EQ(outlined.pixel(9, 9), kBlue);
    EXPECT_EQ(outlined.pixel(0, 5), kBlue);
    EXPECT_EQ(outlined.pixel(1, 1), kRed);
    EXPECT_EQ(outlined.pixel(8, 8), kRed);

    const QImage filled = Draw(20, 20, [](QtPainter& p) {
        UseBrush(p, kRed);
        EXPECT_TRUE(p.FillRect(3, 4, 12, 13));
    });
    // From 3 to 12 and from 4 to 13 there are ten pixels on either axis, so a filled rectangle
    // includes its last corner too.
    EXPECT_EQ(Marked(filled, &bounds), 100);
    EXPECT_EQ(bounds, QRect(3, 4, 10, 10));
}

TEST(QtPainterTest, LinesLeaveOutTheirLastPointAndTheFrameKeepsThePosition) {
    const QImage image = Draw(40, 30, [](QtPainter& p) {
        EXPECT_TRUE(p.MoveTo(20, 20));
        // The frame is drawn between MoveTo and LineTo. If it moved the current position, the line
        // would not start at (20, 20).
        EXPECT_TRUE(p.DrawFrame(0, 0, 9, 9));
        EXPECT_TRUE(p.LineTo(25, 20));
        const Point points[] = {{30, 0}, {35, 0}, {35, 5}};
        EXPECT_TRUE(p.Polyline(points, 3));
        // A polyline without points is refused with false.
        EXPECT_FALSE(p.Polyline(points, 0));
    });
    // The frame: 36 pixels; the line from (20, 20): 5 pixels; the polyline: 5 + 5.
    EXPECT_EQ(Marked(image), 36 + 5 + 10);
    EXPECT_EQ(image.pixel(20, 20), kBlack);
    EXPECT_EQ(image.pixel(24, 20), kBlack);
    EXPECT_EQ(image.pixel(25, 20), kWhite);
    // The first segment stops at x = 34. The corner (35, 0) is drawn as the first point of the
    // second segment, so it is marked exactly once.
    EXPECT_EQ(image.pixel(35, 0), kBlack);
    EXPECT_EQ(image.pixel(35, 5), kWhite);
    EXPECT_EQ(image.pixel(9, 9), kBlack);
}

TEST(QtPainterTest, AnExclusiveOrPenDrawnTwiceRestoresThePixels) {
    auto pattern = [](QtPainter& p) {
        // Only rows 0 to 9 are coloured; rows 10 to 19 stay white, so the strokes cross two
        // different backgrounds.
        UseBrush(p, 0xFF336699u);
        p.FillRect(0, 0, 19, 9);
    };
    auto strokes = [](QtPainter& p) {
        UsePen(p, 0xFFFFFFFFu, kMixXor);
        const Point zigzag[] = {{0, 0}, {19, 19}, {0, 19}, {19, 0}};
        p.Polyline(zigzag, 4);
        // The corner (15, 2) lies on neither diagonal of the zigzag, so only the rectangle's
        // outline touches it. One inversion turns 336699 into CC9966.
        p.DrawRectangle(2, 2, 15, 15);
    };
    const QImage before = Draw(20, 20, pattern);
    const QImage once = Draw(20, 20, [&](QtPainter& p) {
        pattern(p);
        strokes(p);
    });
    const QImage twice = Draw(20, 20, [&](QtPainter& p) {
        pattern(p);
        strokes(p);
        strokes(p);
    });
    EXPECT_NE(once, before);
    // Over white the pen inverts to black.
    EXPECT_EQ(once.pixel(1, 18), kBlack);
    // A corner of the rectangle is inverted once, not twice.
    EXPECT_EQ(once.pixel(15, 2), 0xFFCC9966u);
    // A pixel that one pass of the strokes inverts n times is inverted 2n times by two passes.
    // That number is even, so the pixels where lines cross are restored as well.
    EXPECT_EQ(twice, before);
}

// Red in the left half, blue in the right.
void FillFourBitImage(common::Bitmap4& image, int w, int h) {
    image.Create(w, h);
    image.Palette()[1] = kRed;
    image.Palette()[2] = kBlue;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // SetPixel takes the row before the column. For a width of 4, columns 0 and 1 get
            // palette entry 1 and columns 2 and 3 get entry 2.
            image.SetPixel(y, x, x < w / 2 ? 1 : 2);
        }
    }
}

TEST(QtPainterTest, AMaskedImageKeepsTheBackgroundWhereTheMaskIsZero) {
    common::Bitmap4 image;
    FillFourBitImage(image, 4, 4);
    common::Bitmap1 mask;
    mask.Create(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // A checkerboard: the mask is 1 where x + y is odd, which is 8 of the 16 pixels.
            mask.SetPixel(y, x, (x + y) % 2);
        }
    }
    const QImage drawn = Draw(20, 20, [&](QtPainter& p) {
        // The destination runs from 2 to 9 inclusive, 8 pixels for 4 image pixels, so the scale is
        // 2. A null source means the whole image.
        const Rect destination{2, 2, 9, 9};
        EXPECT_TRUE(p.DrawBitmap(image, nullptr, &destination, &mask));
    });
    // Each image pixel covers 2 x 2 screen pixels.
    EXPECT_EQ(drawn.pixel(2, 2), kWhite);
    // Screen x = 4 is image column (4 - 2) / 2 = 1, where the mask is 1 in row 0. Screen x = 6 is
    // column 2, where it is 0.
    EXPECT_EQ(drawn.pixel(4, 2), kRed);
    EXPECT_EQ(drawn.pixel(6, 2), kWhite);
    EXPECT_EQ(drawn.pixel(9, 3), kBlue);
    EXPECT_EQ(Marked(drawn), 8 * 4);

    const QImage plain = Draw(20, 20, [&](QtPainter& p) {
        const Rect destination{2, 2, 9, 9};
        EXPECT_TRUE(p.DrawBitmap(image, nullptr, &destination, nullptr));
    });
    EXPECT_EQ(Marked(plain), 64);
}

TEST(QtPainterTest, ASourceOutsideTheImageDrawsNothingAndAPartlyOutsideOneIsCut) {
    common::Bitmap4 image;
    FillFourBitImage(image, 4, 4);
    const QImage outside = Draw(20, 20, [&](QtPainter& p) {
        // The image's last column is 3, so a source from 4 to 7 shares nothing with it. The call
        // still returns true: nothing to draw is not a failure.
        const Rect source{4, 0, 7, 3};
        const Rect destination{0, 0, 7, 7};
        EXPECT_TRUE(p.DrawBitmap(image, &source, &destination, nullptr));
        // The canvas is 20 pixels wide, so x = 20 is the first column beyond it.
        const Rect offScreen{20, 0, 25, 5};
        EXPECT_TRUE(p.DrawBitmap(image, nullptr, &offScreen, nullptr));
    });
    EXPECT_EQ(Marked(outside), 0);

    // Columns 2 and 3 of the image, then two columns beyond it: only the first half of the
    // destination is drawn, at the same scale.
    common::Bitmap1 smallMask;
    smallMask.Create(3, 4);
    for (int y = 0; y < 4; ++y) {
        smallMask.SetPixel(y, 2, 1);
    }
    const QImage cut = Draw(20, 20, [&](QtPainter& p) {
        // Source columns 2 to 5 map onto 8 pixels at scale 2. Only columns 2 and 3 exist, so x = 0
        // to 3 is drawn over 8 rows, which gives 32 pixels.
        const Rect source{2, 0, 5, 3};
        const Rect destination{0, 0, 7, 7};
        EXPECT_TRUE(p.DrawBitmap(image, &source, &destination, nullptr));
        // The mask holds only columns 0 to 2: column 3 counts as masked out.
        const Rect lower{0, 10, 7, 17};
        EXPECT_TRUE(p.DrawBitmap(image, &source, &lower, &smallMask));
    });
    QRect bounds;
    // The masked copy draws column 2 alone, 2 x 8 = 16 pixels, and it ends at y = 17. That is why
    // the common box is 18 rows high.
    EXPECT_EQ(Marked(cut, &bounds), 32 + 16);
    EXPECT_EQ(bounds, QRect(0, 0, 4, 18));
    EXPECT_EQ(cut.pixel(0, 0), kBlue);
    EXPECT_EQ(cut.pixel(1, 11), kBlue);
    EXPECT_EQ(cut.pixel(2, 11), kWhite);
}

TEST(QtPainterTest, FillRectNeedsASelectedBrush) {
    // In this call the brush is not even asked for; the second drawing asks for it but gives it no
    // colour.
    Draw(10, 10, [](QtPainter& p) { EXPECT_FALSE(p.FillRect(0, 0, 5, 5)); });
    const QImage image = Draw(10, 10, [](QtPainter& p) {
        p.GetBrush();  // style 0 and no colour: nothing to select
        EXPECT_FALSE(p.FillRect(0, 0, 5, 5));
    });
    EXPECT_EQ(Marked(image), 0);
}

TEST(QtPainterTest, ContradictingAlignmentsPlaceTextLeftAndTop) {
    auto text = [](uint32_t alignment) {
        return Draw(200, 100, [alignment](QtPainter& p) {
            p.GetFont()->Set(kFaceArial, 12);
            EXPECT_GT(p.DrawTextAligned("Hg", 10, 10, 190, 90, alignment), 0);
        });
    };
    const QImage leftTop = text(3);
    QRect bounds;
    ASSERT_GT(Marked(leftTop, &bounds), 0);
    // The area starts at x = 10, and the few pixels of slack allow for the space a glyph leaves on
    // its left.
    EXPECT_LT(bounds.left(), 14);
    EXPECT_LT(bounds.top(), 30);
    // Whole images are compared, so a shift by a single pixel would be noticed.
    EXPECT_EQ(text(5), leftTop);
    EXPECT_EQ(text(13), leftTop);
    QRect centred;
    Marked(text(0), &centred);
    EXPECT_GT(centred.left(), 50);
    EXPECT_GT(centred.top(), 30);
}

TEST(QtPainterTest, TextExtentAndDrawTextFollowTheFont) {
    Draw(200, 60, [](QtPainter& p) {
        // Both start at -1 so that the zeros for an empty text prove that the call wrote them.
        int w = -1;
        int h = -1;
        EXPECT_TRUE(p.GetTextExtent("", &w, &h));
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        p.GetFont()->SetSize(20);
        EXPECT_TRUE(p.GetTextExtent("Wide text", &w, &h));
        EXPECT_GT(w, 50);
        EXPECT_GE(h, 26);
        // DrawText returns the height of the text, the same value that GetTextExtent gives for
        // this font.
        EXPECT_EQ(p.DrawText("Wide text", 0, 0), h);
    });
}

TEST(QtPainterTest, BeginNeedsAWindowAndAPaintEventOrAGivenSurface) {
    QtPainter painter;
    EXPECT_FALSE(painter.Begin());
    // Drawing before a successful Begin fails with false.
    EXPECT_FALSE(painter.LineTo(5, 5));
    QImage buffer(10, 10, QImage::Format_RGB32);
    buffer.fill(Qt::white);
    QPainter device(&buffer);
    painter.SetTarget(nullptr, &device);
    // A surface without a window is not enough, even though the QPainter on it is active.
    EXPECT_FALSE(painter.Begin());

    QWidget window;
    window.resize(10, 10);
    painter.SetTarget(&window, nullptr);
    EXPECT_FALSE(painter.Begin());  // outside the window's paint event

    // A back buffer: the owner's surface, which End lets go of without ending it.
    painter.SetTarget(&window, &device);
    ASSERT_TRUE(painter.Begin());
    UseBrush(painter, kRed);
    EXPECT_TRUE(painter.FillRect(0, 0, 1, 1));
    painter.End();
    // A second End must do nothing; the owner's QPainter is still active afterwards.
    painter.End();
    EXPECT_TRUE(device.isActive());
    EXPECT_EQ(painter.Device(), nullptr);
    // The owner ends its own QPainter before the pixels of the buffer are read.
    device.end();
    EXPECT_EQ(buffer.pixel(1, 1), kRed);
    EXPECT_EQ(buffer.pixel(2, 2), kWhite);
}

}  // namespace
}  // namespace gui::qt
