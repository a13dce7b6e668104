// SPDX-License-Identifier: GPL-2.0-or-later
// The image view: its owner's handler draws every paint, straight or through a back buffer.
#include "gui/qt/qt_image_view.h"

#include <gtest/gtest.h>

#include "gui/drawing.h"
#include "tests/gui/qt/control_window.h"
#include "tests/gui/widget_bounds.h"

namespace gui::qt {
namespace {

using test::ControlWindow;
using test::CountOf;
using test::Grab;

// Checks how often the view asks its owner's handler to draw and which surface the result passes
// through. The fixture puts one view with FillRed as its handler into a created window. The tests
// grab the native window, which forces a paint, then read the call count, the red pixels and the
// back buffer's size. The count is a file-level variable because the handler is a plain function,
// so SetUp sets it to zero before a test starts.
constexpr uint32_t kRed = 0xFFFF0000u;

int handlerCalls = 0;

// Fills the whole view red through the painter it is given.
void FillRed(ImageView* view, Painter* painter) {
    ++handlerCalls;
    const gui::test::Bounds bounds = gui::test::BoundsOf(*view);
    const Colour red = Colour::Of(kRed);
    painter->GetBrush()->SetSolid(&red);
    // The last corner is inclusive, hence the minus one: a 50 x 40 view is filled from (0, 0) to
    // (49, 39), which is 2000 pixels.
    painter->FillRect(0, 0, bounds.w - 1, bounds.h - 1);
}

class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        handlerCalls = 0;
        ASSERT_TRUE(window.Create());
        view = new QtImageView(0, 0, 50, 40, 0, true);
        view->paintHandler = &FillRed;
        ASSERT_TRUE(window.AddChild(view));
    }

    ControlWindow window;
    QtImageView* view = nullptr;
};

TEST_F(ImageViewTest, EachPaintCallsTheHandlerOnceOnTheWindowItself) {
    const QImage image = Grab(view->NativeWindow());
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(CountOf(image, kRed), 50 * 40);
    // A default QSize is invalid, so an invalid size stands for no buffer.
    EXPECT_FALSE(view->BackBufferSize().isValid());
}

TEST_F(ImageViewTest, DoubleBufferingKeepsABufferOfTheViewsSizeUntilSwitchedOff) {
    view->DoubleBuffered() = true;
    QImage image = Grab(view->NativeWindow());
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(view->BackBufferSize(), QSize(50, 40));
    EXPECT_EQ(CountOf(image, kRed), 50 * 40);

    view->SetBounds(0, 0, 60, 30, kUnitPixels);
    image = Grab(view->NativeWindow());
    EXPECT_EQ(handlerCalls, 2);
    EXPECT_EQ(view->BackBufferSize(), QSize(60, 30));
    EXPECT_EQ(CountOf(image, kRed), 60 * 30);

    view->DoubleBuffered() = false;
    Grab(view->NativeWindow());
    EXPECT_EQ(handlerCalls, 3);
    EXPECT_FALSE(view->BackBufferSize().isValid());
}

TEST_F(ImageViewTest, NothingIsDrawnWhileUpdatesAreLockedOrWithoutAHandler) {
    view->LockUpdates(true);
    Grab(view->NativeWindow());
    EXPECT_EQ(handlerCalls, 0);
    view->LockUpdates(false);
    // The lock is released first, so the missing handler is the only reason left for a count of
    // zero.
    view->paintHandler = nullptr;
    Grab(view->NativeWindow());
    EXPECT_EQ(handlerCalls, 0);
}

}  // namespace
}  // namespace gui::qt
