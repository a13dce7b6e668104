// SPDX-License-Identifier: GPL-2.0-or-later
// The OpenGL renderer on an X server with Mesa's OpenGL (run under xvfb-run): its pictures
// against the software renderer's, its fallback when the host's OpenGL lacks what it needs, the
// vertical-sync report in the status text, and the new try at each attachment.
#include "app/opengl_renderer.h"

#include <gtest/gtest.h>

#include <QOpenGLWidget>
#include <QTest>
#include <functional>
#include <iostream>

#include "app/software_renderer.h"
#include "common/strings.h"
#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine_test_support.h"
#include "renderer_test_support.h"

namespace app::test {
namespace {

// An OpenGL renderer whose host reports what a test makes it report.
class SeamRenderer : public OpenGlRenderer {
public:
    using Adjust = std::function<void(GlCapabilities&)>;
    explicit SeamRenderer(Adjust adjust) : adjust_(std::move(adjust)) {}
    ~SeamRenderer() override { Teardown(); }

    std::unique_ptr<emu::VideoRenderer> Clone() const override {
        return std::make_unique<SeamRenderer>(adjust_);
    }
    void SetAdjust(Adjust adjust) { adjust_ = std::move(adjust); }

protected:
    GlCapabilities ProbeOpenGl() override {
        GlCapabilities caps = OpenGlRenderer::ProbeOpenGl();
        if (adjust_) {
            adjust_(caps);
        }
        return caps;
    }

private:
    Adjust adjust_;
};

// The picture of an output: the framebuffer of an OpenGL view, else the widget's own.
QImage Picture(QWidget* output) {
    QCoreApplication::processEvents();
    if (auto* gl = qobject_cast<QOpenGLWidget*>(output)) {
        return gl->grabFramebuffer();
    }
    return output->grab().toImage();
}

struct Shown {
    std::unique_ptr<QWidget> view;
    emu::OutputRect destination;
    QImage picture;
};

// A w x h pattern at aspect, presented by renderer in a shown 800 x 600 view, mode 1.
Shown Present(emu::WindowRenderer& renderer, int32_t w, int32_t h, float aspect) {
    Shown shown;
    shown.view = MakeView(800, 600);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(shown.view.get()));
    EXPECT_TRUE(ShowPattern(renderer, shown.view.get(), w, h, aspect));
    shown.destination = renderer.Destination();
    auto* output = dynamic_cast<SoftwareRenderer&>(renderer).OutputWidget();
    shown.picture = Picture(output);
    return shown;
}

TEST(OpenGlX11Test, WholeMultipleFramesMatchTheSoftwareRenderer) {
    struct Case {
        int32_t w, h;
        float aspect;
        int32_t kx, ky;  // the block of one frame pixel
    };
    for (const Case c : {Case{320, 200, 0.0f, 2, 2}, Case{640, 200, 1.4166666f, 1, 2}}) {
        SCOPED_TRACE(c.w);
        OpenGlRenderer gl;
        SoftwareRenderer software;
        const Shown byGl = Present(gl, c.w, c.h, c.aspect);
        ASSERT_TRUE(gl.DrawsWithOpenGl());
        EXPECT_FALSE(gl.GetVsync(false));
        const Shown bySoftware = Present(software, c.w, c.h, c.aspect);
        ASSERT_EQ(byGl.destination, bySoftware.destination);
        std::cout << "picture: "
                  << test::SaveShot(byGl.picture,
                                    c.w == 320 ? "opengl_320x200.png" : "opengl_640x200.png")
                  << "\n";
        EXPECT_EQ(FirstWrongPixel(byGl.picture, byGl.destination, c.kx, c.ky, kBorder), "");
        EXPECT_EQ(FirstWrongPixel(bySoftware.picture, byGl.destination, c.kx, c.ky, kBorder), "");
        EXPECT_EQ(byGl.picture.convertToFormat(QImage::Format_RGB32),
                  bySoftware.picture.convertToFormat(QImage::Format_RGB32));
    }
}

TEST(OpenGlX11Test, WhatTheHostLacksMakesItDrawInSoftware) {
    struct Case {
        const char* name;
        SeamRenderer::Adjust adjust;
        bool vsync;
    };
    const Case cases[] = {
        {"texture size 1024", [](GlCapabilities& caps) { caps.maxTextureSize = 1024; }, false},
        {"no GL_EXT_bgra", [](GlCapabilities& caps) { caps.bgra = false; }, false},
        {"no GL_ARB_texture_non_power_of_two",
         [](GlCapabilities& caps) { caps.nonPowerOfTwo = false; }, false},
        {"swap interval 1", [](GlCapabilities& caps) { caps.swapInterval = 1; }, true},
        {"no context", [](GlCapabilities& caps) { caps.context = false; }, false},
        // Qt's OpenGL widget draws, but nothing of it reaches a screen of 16 bits.
        {"a screen of 16 bits", [](GlCapabilities& caps) { caps.screenDepth = 16; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeamRenderer renderer(c.adjust);
        const Shown shown = Present(renderer, 320, 200, 0.0f);
        EXPECT_FALSE(renderer.DrawsWithOpenGl());
        EXPECT_STREQ(renderer.GetName(), "OpenGL");
        EXPECT_EQ(qobject_cast<QOpenGLWidget*>(renderer.OutputWidget()), nullptr);
        EXPECT_EQ(renderer.GetVsync(false), c.vsync);
        EXPECT_EQ(FirstWrongPixel(shown.picture, {80, 100, 720, 500}, 2, 2, kBorder), "");
    }
}

TEST(OpenGlX11Test, ReattachingTriesOpenGlAgain) {
    bool vsyncForced = true;
    SeamRenderer renderer([&vsyncForced](GlCapabilities& caps) {
        if (vsyncForced) {
            caps.swapInterval = 1;
        }
    });
    auto view = MakeView(640, 400);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const int64_t handle = HandleOfWidget(view.get());
    ASSERT_TRUE(renderer.AttachWindow(&handle));
    EXPECT_FALSE(renderer.DrawsWithOpenGl());
    vsyncForced = false;
    // The same view again changes nothing; a new attachment decides afresh.
    ASSERT_TRUE(renderer.AttachWindow(&handle));
    EXPECT_FALSE(renderer.DrawsWithOpenGl());
    ASSERT_TRUE(renderer.AttachWindow(nullptr));
    ASSERT_TRUE(renderer.AttachWindow(&handle));
    EXPECT_TRUE(renderer.DrawsWithOpenGl());
    EXPECT_FALSE(renderer.GetVsync(false));
    ASSERT_TRUE(DrawPattern(renderer, 320, 200, 0.0f));
    EXPECT_TRUE(renderer.Present(false));
    // A destroyed view is forgotten at the next presentation.
    view.reset();
    EXPECT_FALSE(renderer.Present(true));
    EXPECT_EQ(renderer.Window(), 0);
}

TEST(OpenGlX11Test, ForcedVerticalSyncShowsInTheStatusText) {
    emu::test::InstalledProgram program;
    emu::AppSettings settings;
    settings.AddRenderer(
        std::make_unique<SeamRenderer>([](GlCapabilities& caps) { caps.swapInterval = 1; }));
    emu::EmulationControl* core = settings.CreateCore(-1);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([core] { return core->threadLive.load(); }));
    // The emulation screen shown in a view (the controller presents it only while a machine
    // runs, so the test attaches it itself).
    core->SetConsoleMode(false, false);
    auto view = MakeView(640, 400);
    const int64_t handle = HandleOfWidget(view.get());
    ASSERT_TRUE(core->screenRenderer->AttachWindow(&handle));
    EXPECT_TRUE(core->screenRenderer->GetVsync(false));
    common::WideString status;
    core->GetStatusText(status);
    common::NarrowString text;
    text.AssignWide(status);
    EXPECT_NE(std::string(text.CStr()).find(", VSYNC ON is Slower!"), std::string::npos)
        << text.CStr();
}

}  // namespace
}  // namespace app::test
