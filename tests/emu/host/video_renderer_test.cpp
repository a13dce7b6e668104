// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/host/video_renderer.h"

#include <gtest/gtest.h>

namespace emu {
namespace {

// A renderer with a frame of the given size, as a window renderer has after a resize.
class SizedRenderer : public VideoRenderer {
public:
    SizedRenderer(int32_t w, int32_t h) {
        width = w;
        height = h;
        AllocFrame(false);
        Resize(w, h, false);
    }
    bool FireResize() { return NotifyResized(); }
};

int32_t CountLinesWith(const RendererBase& r, uint8_t bit) {
    int32_t count = 0;
    for (int32_t y = 0; y < RendererBase::kLineTableSize; ++y) {
        if ((r.LineState(y) & bit) != 0) {
            ++count;
        }
    }
    return count;
}

TEST(VideoRendererTest, PresentReportsEachChangeOnce) {
    SizedRenderer r(4, 3);
    EXPECT_TRUE(r.Present(false));  // a new renderer starts changed
    EXPECT_FALSE(r.Present(false));
    r.MarkLineRendered(1);
    r.CommitFrame(true, 1.25f);
    EXPECT_FLOAT_EQ(r.FrameAspect(), 1.25f);
    EXPECT_TRUE(r.Present(false));
    EXPECT_FALSE(r.Present(false));
    EXPECT_TRUE(r.Present(true));
    // The forced presentation makes the next commit mark every line changed.
    r.CommitFrame(true, 0.0f);
    EXPECT_EQ(r.ChangedLineCount(), 3);
    EXPECT_TRUE(r.Present(false));
}

TEST(VideoRendererTest, BorderColourChangeMarksEveryLineChanged) {
    SizedRenderer r(8, 5);
    r.Present(false);
    const uint32_t black = RendererBase::kOpaqueBlack;
    r.SetBorderColour(&black);
    EXPECT_EQ(r.ChangedLineCount(), 0);
    EXPECT_FALSE(r.Present(false));

    const uint32_t blue = 0xFF0000FFu;
    r.SetBorderColour(&blue);
    EXPECT_EQ(r.BorderColour(), blue);
    EXPECT_EQ(r.ChangedLineCount(), 5);
    EXPECT_EQ(CountLinesWith(r, RendererBase::kLineChanged), 5);
    EXPECT_TRUE(r.Present(false));

    r.Reset();
    EXPECT_EQ(r.BorderColour(), black);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
}

TEST(VideoRendererTest, RenderingPassesAndInvalidation) {
    SizedRenderer r(4, 10);
    EXPECT_EQ(r.LinesToRender(), 10);
    r.MarkLineRendered(2);
    r.MarkLineRendered(5);
    r.MarkLineRendered(5);  // already rendered: nothing
    EXPECT_EQ(r.LinesToRender(), 8);
    EXPECT_EQ(r.ChangedLineCount(), 2);
    EXPECT_EQ(r.LineState(2), RendererBase::kLineRendered | RendererBase::kLineChanged);

    r.InvalidateLines();
    EXPECT_EQ(r.LinesToRender(), 10);
    EXPECT_EQ(r.LineState(2), RendererBase::kLineChanged);
    EXPECT_EQ(r.LineState(5), RendererBase::kLineChanged);

    // Once a line was drawn again, the next invalidation clears the rendered range again; one
    // right after it finds the pass pending and changes nothing.
    r.MarkLineRendered(3);
    EXPECT_EQ(r.LinesToRender(), 9);
    r.InvalidateLines();
    EXPECT_EQ(r.LineState(3), RendererBase::kLineChanged);
    r.InvalidateLines();
    EXPECT_EQ(r.LinesToRender(), 10);

    // Lines to render never drops below 0.
    for (int32_t y = 0; y < 12; ++y) {
        r.MarkLineRendered(y);
    }
    EXPECT_EQ(r.LinesToRender(), 0);
    // Lines beyond the frame are rendered but never counted as changed.
    EXPECT_EQ(r.ChangedLineCount(), 10);
    EXPECT_EQ(r.LineState(11), RendererBase::kLineRendered);
}

TEST(VideoRendererTest, AFrameOfTheTableSizeHasNoTableLines) {
    SizedRenderer r(1, RendererBase::kLineTableSize);
    EXPECT_EQ(r.LinesToRender(), 0);
    r.MarkLineRendered(0);
    EXPECT_EQ(r.ChangedLineCount(), 0);
}

TEST(VideoRendererTest, AllocatedFrameIsOpaqueBlackWithTopDownRows) {
    SizedRenderer r(3, 2);
    ASSERT_NE(r.PixelBuffer(), nullptr);
    EXPECT_EQ(r.Pitch(), 12);
    EXPECT_EQ(r.rows[0], r.PixelBuffer());
    EXPECT_EQ(r.rows[1], r.PixelBuffer() + 3);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.PixelBuffer()[i], RendererBase::kOpaqueBlack);
    }
    EXPECT_TRUE(r.SizeEquals(3, 2));
    EXPECT_FALSE(r.SizeEquals(2, 3));
    EXPECT_TRUE(r.AllocFrame(true));
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.PixelBuffer(), nullptr);
}

TEST(VideoRendererTest, AspectModeAndCallbacks) {
    SizedRenderer r(2, 2);
    EXPECT_EQ(r.AspectMode(), 0);
    r.SetAspectMode(1);
    EXPECT_EQ(r.AspectMode(), 1);

    struct Counter {
        int calls = 0;
        bool answer = false;
    } counter;
    auto callback = [](void* context) {
        auto* c = static_cast<Counter*>(context);
        ++c->calls;
        return c->answer;
    };
    EXPECT_TRUE(r.FireResize());  // none installed
    r.SetResizeCallback(callback, &counter);
    EXPECT_FALSE(r.FireResize());
    EXPECT_EQ(counter.calls, 1);

    // A commit callback answering true marks every line changed.
    r.SetCommitCallback(callback, &counter);
    counter.answer = true;
    r.CommitFrame(true, 0.0f);
    EXPECT_EQ(counter.calls, 2);
    EXPECT_EQ(r.ChangedLineCount(), 2);
}

TEST(VideoRendererTest, NullRendererNeverTakesASize) {
    NullRenderer r;
    EXPECT_FALSE(r.Resize(320, 200, false));
    EXPECT_STREQ(r.GetName(), "No Rendering");
    std::unique_ptr<VideoRenderer> clone = r.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "No Rendering");
    VideoRenderer plain;
    EXPECT_STREQ(plain.GetName(), "No Draw");
    EXPECT_EQ(plain.Clone(), nullptr);
    EXPECT_TRUE(plain.IsAvailable());
}

}  // namespace
}  // namespace emu
