// SPDX-License-Identifier: GPL-2.0-or-later
// The OpenGL renderer where no OpenGL view can be made (Qt's offscreen platform); its OpenGL
// drawing is tested on an X server (tests/app/x11/).
#include "app/opengl_renderer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "renderer_test_support.h"

namespace app::test {
namespace {

TEST(OpenGlRendererTest, FallsBackToSoftwareWhereNoOpenGlWidgetCanBeMade) {
    // The offscreen platform of these tests: a QOpenGLWidget would crash there.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    auto view = MakeView(800, 600);
    OpenGlRenderer renderer;
    const int64_t handle = HandleOfWidget(view.get());
    ASSERT_TRUE(renderer.AttachWindow(&handle));
    EXPECT_FALSE(renderer.DrawsWithOpenGl());
    EXPECT_STREQ(renderer.GetName(), "OpenGL");
    EXPECT_STREQ(renderer.Clone()->GetName(), "OpenGL");
    EXPECT_FALSE(renderer.GetVsync(false));
    renderer.SetAspectMode(1);
    ASSERT_TRUE(DrawPattern(renderer, 320, 200, 0.0f));
    renderer.SetBorderColour(&kBorder);
    ASSERT_TRUE(renderer.Present(false));
    EXPECT_EQ(FirstWrongPixel(view->grab().toImage(), {80, 100, 720, 500}, 2, 2, kBorder), "");
    // The fallback maps mouse movements as the software renderer does.
    double fx = 0;
    double fy = 0;
    ASSERT_TRUE(renderer.MapPoint(10, 4, &fx, &fy));
    EXPECT_DOUBLE_EQ(fx, 5.0);
    EXPECT_DOUBLE_EQ(fy, 2.0);
}

}  // namespace
}  // namespace app::test
