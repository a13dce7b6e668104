// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/software_renderer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPaintEvent>

#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "renderer_test_support.h"

namespace app::test {
namespace {

TEST(SoftwareRendererTest, WholeMultipleFrameShowsAsBlocksInsideTheBorderBands) {
    auto view = MakeView(800, 600);
    SoftwareRenderer renderer;
    EXPECT_STREQ(renderer.GetName(), "Software");
    ASSERT_TRUE(ShowPattern(renderer, view.get(), 320, 200, 0.0f));
    EXPECT_EQ(renderer.Destination(), (emu::OutputRect{80, 100, 720, 500}));

    const QImage shot = view->grab().toImage();
    std::cout << "picture: " << test::SaveShot(shot, "software_320x200_in_800x600.png") << "\n";
    ASSERT_EQ(shot.size(), QSize(800, 600));
    EXPECT_EQ(FirstWrongPixel(shot, renderer.Destination(), 2, 2, kBorder), "");
    // The output takes no mouse and no focus from the view.
    QWidget* output = renderer.OutputWidget();
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(output->focusPolicy(), Qt::NoFocus);
}

// Whole multiples that differ across and down, and three times: the picture and any part of
// the view painted on its own, starting inside a block, show the pattern's blocks.
TEST(SoftwareRendererTest, WholeMultiplesShowInTheWholeViewAndInAnyPartOfIt) {
    struct Case {
        int32_t w;
        int32_t h;
        float aspect;
        int viewW;
        int viewH;
        int32_t kx;
        int32_t ky;
    };
    const Case kCases[] = {
        {320, 200, 0.0f, 800, 600, 2, 2},
        // The CGA's aspect: twice across, four times down.
        {640, 200, 1.4166666f, 1300, 820, 2, 4},
        {320, 200, 0.0f, 1000, 700, 3, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kx * 10 + c.ky);
        auto view = MakeView(c.viewW, c.viewH);
        SoftwareRenderer renderer;
        ASSERT_TRUE(ShowPattern(renderer, view.get(), c.w, c.h, c.aspect));
        const emu::OutputRect d = renderer.Destination();
        ASSERT_EQ(d.Width(), c.w * c.kx);
        ASSERT_EQ(d.Height(), c.h * c.ky);
        const QImage whole = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(FirstWrongPixel(whole, d, c.kx, c.ky, kBorder), "");
        const QRect parts[] = {
            {d.left + 1, d.top + 3, 2 * c.kx + 3, 5},
            {d.right - 2 * c.kx - 1, d.bottom - c.ky - 1, 2 * c.kx + 1, c.ky + 1},
            {d.left - 5, d.top + 1, 11, 2 * c.ky + 1}};
        for (const QRect& part : parts) {
            const QImage piece = view->grab(part).toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(piece, whole.copy(part)) << part.x() << "," << part.y();
        }
    }
}

TEST(SoftwareRendererTest, FitLayoutFollowsTheViewSize) {
    auto view = MakeView(1024, 768);
    SoftwareRenderer renderer;
    const int64_t handle = HandleOfWidget(view.get());
    ASSERT_TRUE(renderer.AttachWindow(&handle));
    ASSERT_TRUE(DrawPattern(renderer, 640, 200, 1.25f));
    ASSERT_TRUE(renderer.Present(false));
    EXPECT_EQ(renderer.Destination(), (emu::OutputRect{32, 0, 992, 768}));

    view->resize(640, 400);
    ASSERT_TRUE(renderer.Present(true));
    EXPECT_EQ(renderer.OutputWidget()->size(), QSize(640, 400));
    // 640 x 512 at its aspect: scaled by 400 / 512 to 500 x 400.
    EXPECT_EQ(renderer.Destination(), (emu::OutputRect{70, 0, 570, 400}));
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(69, 200) | 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(shot.pixel(570, 200) | 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(shot.pixel(70, 0), test::PatternPixel(0, 0));
    EXPECT_EQ(shot.pixel(569, 399), test::PatternPixel(639, 199));
}

// Frames and views of changing sizes, one after the other on the same renderer: at whole
// multiples every window pixel is its frame pixel and the rest the border colour, whether Qt
// paints into an image of 32-bit pixels (the renderer's own magnification) or of another format
// (Qt's scaled drawing), with nothing left of the frame or view before.
TEST(SoftwareRendererTest, ChangingFramesAndViewsShowExactBlocksInsideTheBands) {
    struct Size {
        int32_t w;
        int32_t h;
    };
    const Size kFrames[] = {{320, 200}, {640, 200}, {37, 13}, {160, 100}, {720, 256}};
    const float kAspects[] = {0.0f, 1.3333334f, 1.4166666f, 1.6333333f};
    std::mt19937 pick(2024);
    auto view = MakeView(640, 400);
    SoftwareRenderer renderer;
    const int64_t handle = HandleOfWidget(view.get());
    ASSERT_TRUE(renderer.AttachWindow(&handle));
    renderer.SetAspectMode(1);
    renderer.SetBorderColour(&kBorder);
    for (int step = 0; step < 12; ++step) {
        const Size frame = kFrames[pick() % std::size(kFrames)];
        const float aspect = kAspects[pick() % std::size(kAspects)];
        view->resize(frame.w + static_cast<int>(pick() % 700),
                     frame.h + static_cast<int>(pick() % 500));
        SCOPED_TRACE(std::to_string(frame.w) + "x" + std::to_string(frame.h) + " in " +
                     std::to_string(view->width()) + "x" + std::to_string(view->height()));
        ASSERT_TRUE(DrawPattern(renderer, frame.w, frame.h, aspect));
        ASSERT_TRUE(renderer.Present(false));
        const emu::OutputRect d = renderer.Destination();
        ASSERT_EQ(d.Width() % frame.w, 0);
        ASSERT_EQ(d.Height() % frame.h, 0);
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
            QImage shot(view->size(), format);
            shot.fill(0xFF7F7F7Fu);
            view->render(&shot);
            EXPECT_EQ(FirstWrongPixel(shot, d, d.Width() / frame.w, d.Height() / frame.h, kBorder),
                      "")
                << format;
        }
    }
}

// A paint that the toolkit gives no paint engine for (on an X screen of 8 bits a pixel every
// paint is such) draws nothing, and the program goes on.
TEST(SoftwareRendererTest, APaintWithoutAPaintEngineDrawsNothing) {
    auto view = MakeView(640, 400);
    SoftwareRenderer renderer;
    ASSERT_TRUE(ShowPattern(renderer, view.get(), 320, 200, 0.0f));
    QWidget* output = renderer.OutputWidget();
    ASSERT_NE(output, nullptr);
    // Sent outside the toolkit's painting, the event finds no engine for its painter.
    QPaintEvent paint(output->rect());
    QCoreApplication::sendEvent(output, &paint);
    EXPECT_EQ(view->grab().toImage().pixel(320, 200), test::PatternPixel(160, 100));
}

TEST(SoftwareRendererTest, PresentOnADestroyedViewIsFalseAndForgetsIt) {
    auto view = MakeView(640, 400);
    SoftwareRenderer renderer;
    const int64_t handle = HandleOfWidget(view.get());
    ASSERT_TRUE(renderer.AttachWindow(&handle));
    ASSERT_TRUE(DrawPattern(renderer, 320, 200, 0.0f));
    ASSERT_TRUE(renderer.Present(false));
    view.reset();
    EXPECT_EQ(renderer.OutputWidget(), nullptr);  // went with its parent
    EXPECT_FALSE(renderer.Present(true));
    EXPECT_EQ(renderer.Window(), 0);
    // The stale handle finds no widget any more.
    EXPECT_FALSE(renderer.AttachWindow(&handle));
    EXPECT_FALSE(renderer.Resize(640, 200, false));
}

TEST(SoftwareRendererTest, TheRendererThatDrewLastIsOnTop) {
    auto view = MakeView(320, 200);
    const int64_t handle = HandleOfWidget(view.get());
    SoftwareRenderer screen;
    SoftwareRenderer console;
    ASSERT_TRUE(screen.AttachWindow(&handle));
    ASSERT_TRUE(console.AttachWindow(&handle));
    ASSERT_TRUE(screen.Resize(320, 200, false));
    ASSERT_TRUE(console.FitFrameToOutput());
    EXPECT_TRUE(console.SizeEquals(320, 200));
    const uint32_t red = 0xFFFF0000u;
    const uint32_t blue = 0xFF0000FFu;
    screen.Fill(&red, -1);
    console.Fill(&blue, -1);
    screen.CommitFrame(true, 0.0f);
    console.CommitFrame(false, 0.0f);

    ASSERT_TRUE(screen.Present(false));
    ASSERT_TRUE(console.Present(false));
    EXPECT_EQ(view->grab().toImage().pixel(160, 100), blue);
    ASSERT_TRUE(screen.Present(true));
    EXPECT_EQ(view->grab().toImage().pixel(160, 100), red);
}

TEST(SoftwareRendererTest, ResetOffTheGuiThreadLeavesTheWidgetsAlone) {
    auto view = MakeView(320, 200);
    SoftwareRenderer renderer;
    const int64_t handle = HandleOfWidget(view.get());
    ASSERT_TRUE(renderer.AttachWindow(&handle));
    ASSERT_TRUE(DrawPattern(renderer, 320, 200, 0.0f));
    renderer.SetBorderColour(&kBorder);
    ASSERT_TRUE(renderer.Present(false));
    QWidget* output = renderer.OutputWidget();

    std::thread emulation([&renderer] { renderer.Reset(); });
    emulation.join();
    EXPECT_EQ(renderer.PixelBuffer(), nullptr);
    EXPECT_EQ(renderer.OutputWidget(), output);
    // The GUI thread then finds the view alive and keeps the output; without a frame it shows
    // the border colour, back to black.
    ASSERT_TRUE(renderer.Present(true));
    EXPECT_EQ(renderer.OutputWidget(), output);
    EXPECT_EQ(renderer.Window(), handle);
    EXPECT_EQ(view->grab().toImage().pixel(10, 10), 0xFF000000u);
}

}  // namespace
}  // namespace app::test
