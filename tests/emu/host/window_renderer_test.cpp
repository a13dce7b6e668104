// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/host/window_renderer.h"

#include <gtest/gtest.h>

#include <thread>

#include "emu/host/framed_renderer.h"

namespace emu {
namespace {

// ---- Layout ---------------------------------------------------------------------------------

TEST(WindowLayoutTest, FitAndWholeMultipleLayouts) {
    struct Case {
        const char* name;
        OutputRect client;
        int32_t w, h;
        float aspect;
        int32_t mode;
        OutputRect want;
        double scaleX, scaleY;
    };
    const double twoThirds = 640.0 / 960.0;
    const Case cases[] = {
        {"fit, aspect 1.25",
         {0, 0, 1024, 768},
         640,
         200,
         1.25f,
         0,
         {32, 0, 992, 768},
         twoThirds,
         twoThirds},
        {"whole multiples, aspect 1.25",
         {0, 0, 1024, 768},
         640,
         200,
         1.25f,
         1,
         {192, 84, 832, 684},
         1.0,
         1.0},
        // 640 / f32(4/3) is just below 480: h' = 479, so dh = 1.6 x 479 = 766.
        {"f32 aspect 4/3",
         {0, 0, 1024, 768},
         640,
         200,
         4.0f / 3.0f,
         0,
         {0, 1, 1024, 767},
         0.625,
         479.0 / 766.0},
        // sx = 3 would need 960 > 800, so 2; sy = 3; s = 2.
        {"whole multiples, own proportions",
         {0, 0, 800, 600},
         320,
         200,
         0.0f,
         1,
         {80, 100, 720, 500},
         0.5,
         0.5},
        {"fit at twice the size", {0, 0, 640, 400}, 320, 200, 0.0f, 0, {0, 0, 640, 400}, 0.5, 0.5},
        {"whole multiples in a client smaller than the frame",
         {0, 0, 320, 200},
         640,
         200,
         0.0f,
         1,
         {0, 50, 320, 150},
         2.0,
         2.0},
        // The aspect asks for three times the height, which does not fit twice either.
        {"whole multiples back to one",
         {0, 0, 800, 350},
         640,
         200,
         1.25f,
         1,
         {80, 75, 720, 275},
         1.0,
         1.0},
        {"a client area offset in the window",
         {10, 20, 650, 420},
         320,
         200,
         0.0f,
         0,
         {10, 20, 650, 420},
         0.5,
         0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowLayout layout = ComputeWindowLayout(c.client, c.w, c.h, c.aspect, c.mode);
        EXPECT_EQ(layout.destination, c.want)
            << layout.destination.left << "," << layout.destination.top << "-"
            << layout.destination.right << "," << layout.destination.bottom;
        EXPECT_DOUBLE_EQ(layout.scaleX, c.scaleX);
        EXPECT_DOUBLE_EQ(layout.scaleY, c.scaleY);
    }
}

TEST(WindowLayoutTest, DegenerateSizesKeepTheClientArea) {
    const OutputRect client{0, 0, 800, 600};
    for (float aspect : {0.0f, 1e-30f, 1e30f}) {
        const WindowLayout layout = ComputeWindowLayout(client, 320, 200, aspect, 0);
        EXPECT_LE(layout.destination.Width(), 800);
        EXPECT_LE(layout.destination.Height(), 600);
        EXPECT_GT(layout.destination.Width(), 0);
    }
    EXPECT_EQ(ComputeWindowLayout(client, 0, 200, 1.0f, 0).destination, client);
    EXPECT_EQ(ComputeWindowLayout(OutputRect{}, 320, 200, 1.0f, 1).destination, OutputRect{});
}

TEST(WindowLayoutTest, BorderBandsAroundThePicture) {
    const OutputRect client{0, 0, 1024, 768};
    OutputRect bands[4];
    ASSERT_EQ(BorderBands(client, {32, 0, 992, 768}, bands), 2);
    EXPECT_EQ(bands[0], (OutputRect{0, 0, 32, 768}));
    EXPECT_EQ(bands[1], (OutputRect{992, 0, 1024, 768}));
    ASSERT_EQ(BorderBands(client, {192, 84, 832, 684}, bands), 4);
    EXPECT_EQ(bands[1], (OutputRect{0, 0, 1024, 84}));
    EXPECT_EQ(bands[3], (OutputRect{0, 684, 1024, 768}));
    EXPECT_EQ(BorderBands(client, client, bands), 0);
}

// ---- The renderer on a window of its own ------------------------------------------------------

struct FakeWindow {
    bool alive = true;
    bool readable = true;
    OutputRect client{0, 0, 1024, 768};
    int outputsReleased = 0;
};

constexpr int64_t kView = 0x5150;

// A window renderer over a fake window system that counts what the renderer asks of it.
class FakeWindowRenderer : public WindowRenderer {
public:
    explicit FakeWindowRenderer(FakeWindow* host) : host_(host) {}
    ~FakeWindowRenderer() override { Teardown(); }

    bool InitOutput() override {
        ++inits;
        output = initSucceeds;
        return output;
    }
    void ReleaseOutput() override {
        if (output) {
            ++releases;
            ++host_->outputsReleased;
        }
        output = false;
    }
    bool ClearOutput(const uint32_t* colour) override {
        if (!output) {
            return false;
        }
        ++clears;
        cleared = *colour;
        return true;
    }
    std::unique_ptr<VideoRenderer> Clone() const override { return nullptr; }

    bool IsWindowAlive() const override { return host_->alive; }
    bool ReadClientRect(OutputRect* rect) const override {
        if (!host_->readable) {
            return false;
        }
        *rect = host_->client;
        return true;
    }
    bool HasOutput() const override { return output; }
    bool ShowFrame() override {
        ++shows;
        shown = destination_;
        return true;
    }
    bool OnWindowThread() const override { return std::this_thread::get_id() == windowThread; }

    bool output = false;
    bool initSucceeds = true;
    int inits = 0;
    int releases = 0;
    int clears = 0;
    uint32_t cleared = 0;
    int shows = 0;
    OutputRect shown;
    std::thread::id windowThread = std::this_thread::get_id();

private:
    FakeWindow* host_;
};

// A renderer over a fake window that is alive, readable and 1024 x 768, not yet attached.
class WindowRendererTest : public ::testing::Test {
protected:
    FakeWindow window;
    FakeWindowRenderer r{&window};
};

TEST_F(WindowRendererTest, VsyncReportAndFitToOutput) {
    EXPECT_FALSE(r.GetVsync(false));
    r.SetVsync(true);
    EXPECT_TRUE(r.GetVsync(false));
    EXPECT_FALSE(r.GetVsync(true));
    EXPECT_FALSE(r.GetVsync(false));

    // Without a window there is no output rectangle and nothing to fit.
    EXPECT_FALSE(r.FitFrameToOutput());
    ASSERT_TRUE(r.AttachWindow(&kView));
    EXPECT_TRUE(r.FitFrameToOutput());
    EXPECT_TRUE(r.SizeEquals(1024, 768));
    EXPECT_TRUE(r.FitsToOutput());
    // A frame that already matches the client area is not resized.
    r.Present(false);
    EXPECT_FALSE(r.FitFrameToOutput());
    EXPECT_FALSE(r.Present(false));
    window.client = {0, 0, 800, 600};
    EXPECT_TRUE(r.FitFrameToOutput());
    EXPECT_TRUE(r.SizeEquals(800, 600));
}

TEST_F(WindowRendererTest, ResizeNeedsAWindowAndGivesAFreshFrame) {
    int resizes = 0;
    test::CountResizes(r, &resizes);
    EXPECT_FALSE(r.Resize(320, 200, false));
    ASSERT_TRUE(r.AttachWindow(&kView));
    EXPECT_FALSE(r.Resize(-1, 200, false));
    ASSERT_TRUE(r.Resize(320, 200, false));
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(r.Pitch(), 1280);
    EXPECT_EQ(r.LinesToRender(), 200);
    r.rows[0][0] = 0xFFFFFFFFu;
    // The same size and fit flag change nothing; another fit flag makes a fresh frame.
    EXPECT_TRUE(r.Resize(320, 200, false));
    EXPECT_EQ(r.rows[0][0], 0xFFFFFFFFu);
    EXPECT_EQ(resizes, 1);
    EXPECT_TRUE(r.Resize(320, 200, true));
    EXPECT_EQ(r.rows[0][0], RendererBase::kOpaqueBlack);
    EXPECT_EQ(resizes, 2);
}

TEST_F(WindowRendererTest, PresentDrawsAtTheLayoutAndClearsTheChangedLines) {
    ASSERT_TRUE(r.AttachWindow(&kView));
    EXPECT_EQ(r.inits, 1);
    ASSERT_TRUE(r.Resize(640, 200, false));
    r.MarkLineRendered(5);
    r.CommitFrame(true, 1.25f);
    // Window renderers draw whole frames: the commit leaves no line marked changed.
    EXPECT_EQ(r.ChangedLineCount(), 0);
    EXPECT_EQ(r.LineState(5), RendererBase::kLineRendered);
    ASSERT_TRUE(r.Present(false));
    EXPECT_EQ(r.shown, (OutputRect{32, 0, 992, 768}));
    EXPECT_FALSE(r.Present(false));

    double fx = 0;
    double fy = 0;
    ASSERT_TRUE(r.MapPoint(96, -48, &fx, &fy));
    EXPECT_DOUBLE_EQ(fx, 64.0);
    EXPECT_DOUBLE_EQ(fy, -32.0);

    // Another scaling mode marks the renderer changed and lays the frame out again.
    r.SetAspectMode(0);
    EXPECT_FALSE(r.Present(false));
    r.SetAspectMode(1);
    ASSERT_TRUE(r.Present(false));
    EXPECT_EQ(r.shown, (OutputRect{192, 84, 832, 684}));
    // So does a new client size, found at the next presentation.
    window.client = {0, 0, 640, 400};
    ASSERT_TRUE(r.Present(true));
    EXPECT_EQ(r.shown, (OutputRect{0, 0, 640, 400}));

    // Without a frame the output is cleared with the border colour.
    const uint32_t blue = 0xFF0000FFu;
    r.SetBorderColour(&blue);
    r.AllocFrame(true);
    const int shows = r.shows;
    ASSERT_TRUE(r.Present(true));
    EXPECT_EQ(r.shows, shows);
    EXPECT_EQ(r.cleared, blue);
}

// The window's timer presents without force; a paused machine commits no frame. A window
// resized meanwhile still gets the frame laid out for its new client area, once.
TEST_F(WindowRendererTest, ANewClientSizeIsDrawnWithoutANewFrame) {
    ASSERT_TRUE(r.AttachWindow(&kView));
    ASSERT_TRUE(r.Resize(640, 200, false));
    r.CommitFrame(true, 1.25f);
    ASSERT_TRUE(r.Present(false));
    EXPECT_EQ(r.shown, (OutputRect{32, 0, 992, 768}));
    EXPECT_FALSE(r.Present(false));

    window.client = {0, 0, 640, 400};
    ASSERT_TRUE(r.Present(false));
    EXPECT_EQ(r.ClientRect(), window.client);
    // 640 x 512 at its aspect: scaled by 400 / 512 to 500 x 400.
    EXPECT_EQ(r.shown, (OutputRect{70, 0, 570, 400}));
    EXPECT_FALSE(r.Present(false));

    // A client area that cannot be read is no change.
    window.readable = false;
    EXPECT_FALSE(r.Present(false));
}

TEST_F(WindowRendererTest, PresentOnAVanishedWindowForgetsIt) {
    ASSERT_TRUE(r.AttachWindow(&kView));
    ASSERT_TRUE(r.Resize(320, 200, false));
    ASSERT_TRUE(r.Present(true));
    window.alive = false;
    EXPECT_FALSE(r.Present(true));
    EXPECT_EQ(r.Window(), 0);
    EXPECT_EQ(r.releases, 1);
    EXPECT_FALSE(r.output);
    // Without a window no frame size is taken; a live window is attached afresh.
    EXPECT_FALSE(r.Resize(640, 200, false));
    window.alive = true;
    ASSERT_TRUE(r.AttachWindow(&kView));
    EXPECT_EQ(r.inits, 2);
}

TEST_F(WindowRendererTest, PresentKeepsTheChangeWhenNothingCouldBeDrawn) {
    r.initSucceeds = false;
    // The window stays attached without an output; drawing fails until an output exists.
    EXPECT_FALSE(r.AttachWindow(&kView));
    EXPECT_EQ(r.Window(), kView);
    ASSERT_TRUE(r.Resize(320, 200, false));
    EXPECT_FALSE(r.Present(false));
    EXPECT_FALSE(r.Present(false));
    EXPECT_EQ(r.shows, 0);
    window.readable = false;
    r.output = true;
    EXPECT_FALSE(r.Present(false));
    window.readable = true;
    EXPECT_TRUE(r.Present(false));
    EXPECT_EQ(r.shows, 1);
}

TEST_F(WindowRendererTest, AttachingAnotherWindowReleasesTheFirst) {
    ASSERT_TRUE(r.AttachWindow(&kView));
    EXPECT_TRUE(r.AttachWindow(&kView));  // the same window: nothing done
    EXPECT_EQ(r.inits, 1);
    const int64_t other = kView + 1;
    ASSERT_TRUE(r.AttachWindow(&other));
    EXPECT_EQ(r.releases, 1);
    EXPECT_EQ(r.inits, 2);
    EXPECT_EQ(r.Window(), other);
    EXPECT_TRUE(r.AttachWindow(nullptr));
    EXPECT_EQ(r.Window(), 0);
    EXPECT_EQ(r.releases, 2);
    window.alive = false;
    EXPECT_FALSE(r.AttachWindow(&kView));
    EXPECT_EQ(r.Window(), 0);
}

TEST_F(WindowRendererTest, ResetOffTheWindowThreadLeavesTheOutputToTheWindowThread) {
    ASSERT_TRUE(r.AttachWindow(&kView));
    ASSERT_TRUE(r.Resize(320, 200, false));
    const uint32_t blue = 0xFF0000FFu;
    r.SetBorderColour(&blue);

    // A reset on the window thread keeps the output of a live window.
    r.Reset();
    EXPECT_EQ(r.Window(), kView);
    EXPECT_EQ(r.releases, 0);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.PixelBuffer(), nullptr);
    EXPECT_EQ(r.BorderColour(), RendererBase::kOpaqueBlack);

    // From the emulation thread it frees the frame and touches no window, even a vanished one.
    ASSERT_TRUE(r.Resize(320, 200, false));
    window.alive = false;
    std::thread emulation([this] { r.Reset(); });
    emulation.join();
    EXPECT_EQ(r.PixelBuffer(), nullptr);
    EXPECT_EQ(r.Window(), kView);
    EXPECT_EQ(r.releases, 0);
    // The next attachment on the window thread drops the output of the vanished window.
    EXPECT_FALSE(r.AttachWindow(&kView));
    EXPECT_EQ(r.releases, 1);
    EXPECT_EQ(r.Window(), 0);

    // Or the next presentation does.
    window.alive = true;
    ASSERT_TRUE(r.AttachWindow(&kView));
    window.alive = false;
    std::thread again([this] { r.Reset(); });
    again.join();
    r.Present(true);
    EXPECT_EQ(r.releases, 2);
    EXPECT_EQ(r.Window(), 0);
}

TEST_F(WindowRendererTest, DestructionReleasesTheOutput) {
    {
        FakeWindowRenderer attached(&window);
        ASSERT_TRUE(attached.AttachWindow(&kView));
        ASSERT_TRUE(attached.Resize(320, 200, false));
    }
    EXPECT_EQ(window.outputsReleased, 1);
}

}  // namespace
}  // namespace emu
