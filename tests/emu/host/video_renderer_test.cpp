// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/host/video_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "common/stream.h"
#include "emu/host/framed_renderer.h"

namespace emu {
namespace {

using test::FramedRenderer;

// Checks the bookkeeping renderers share and the pixels they hold. Tests build a renderer with a
// frame, mark lines or change settings, then read the outcome through the line table, the counts
// and the value Present returns. That state carries over from call to call, so the order of
// statements inside a test is part of what it checks. Later tests draw glyph bits into an
// off-screen frame, compare it row by row as text, and pass a saved bitmap to ImageMagick.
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
    FramedRenderer r(4, 3);
    EXPECT_TRUE(r.Present(false));  // a new renderer starts changed
    // The first presentation used up the pending change, so an unforced one right after it has
    // nothing to report.
    EXPECT_FALSE(r.Present(false));
    r.MarkLineRendered(1);
    r.CommitFrame(true, 1.25f);
    EXPECT_FLOAT_EQ(r.FrameAspect(), 1.25f);
    EXPECT_TRUE(r.Present(false));
    EXPECT_FALSE(r.Present(false));
    // Force makes Present answer true even though the previous call left no change pending.
    EXPECT_TRUE(r.Present(true));
    // The forced presentation makes the next commit mark every line changed.
    r.CommitFrame(true, 0.0f);
    EXPECT_EQ(r.ChangedLineCount(), 3);
    EXPECT_TRUE(r.Present(false));
}

TEST(VideoRendererTest, BorderColourChangeMarksEveryLineChanged) {
    FramedRenderer r(8, 5);
    r.Present(false);
    const uint32_t black = RendererBase::kOpaqueBlack;
    r.SetBorderColour(&black);
    // A new renderer's border is already opaque black, so setting the same colour must not mark
    // lines or make a presentation due.
    EXPECT_EQ(r.ChangedLineCount(), 0);
    EXPECT_FALSE(r.Present(false));

    const uint32_t blue = 0xFF0000FFu;
    r.SetBorderColour(&blue);
    EXPECT_EQ(r.BorderColour(), blue);
    EXPECT_EQ(r.ChangedLineCount(), 5);
    // The helper scans the whole table, not just the frame, so a result of 5 also shows that no
    // entry beyond the five frame lines carries the bit.
    EXPECT_EQ(CountLinesWith(r, RendererBase::kLineChanged), 5);
    EXPECT_TRUE(r.Present(false));

    r.Reset();
    EXPECT_EQ(r.BorderColour(), black);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
}

TEST(VideoRendererTest, RenderingPassesAndInvalidation) {
    FramedRenderer r(4, 10);
    EXPECT_EQ(r.LinesToRender(), 10);
    r.MarkLineRendered(2);
    r.MarkLineRendered(5);
    r.MarkLineRendered(5);  // already rendered: nothing
    EXPECT_EQ(r.LinesToRender(), 8);
    EXPECT_EQ(r.ChangedLineCount(), 2);
    EXPECT_EQ(r.LineState(2), RendererBase::kLineRendered | RendererBase::kLineChanged);

    r.InvalidateLines();
    EXPECT_EQ(r.LinesToRender(), 10);
    // Invalidation clears only the rendered bit. The changed bit stays, because the line still
    // differs from what was last committed.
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
        // Twelve marks on a ten-line frame would take the remaining count to -2 if it were not
        // held at 0.
        r.MarkLineRendered(y);
    }
    EXPECT_EQ(r.LinesToRender(), 0);
    // Lines beyond the frame are rendered but never counted as changed.
    EXPECT_EQ(r.ChangedLineCount(), 10);
    EXPECT_EQ(r.LineState(11), RendererBase::kLineRendered);
}

TEST(VideoRendererTest, AFrameOfTheTableSizeHasNoTableLines) {
    FramedRenderer r(1, RendererBase::kLineTableSize);
    EXPECT_EQ(r.LinesToRender(), 0);
    r.MarkLineRendered(0);
    EXPECT_EQ(r.ChangedLineCount(), 0);
}

TEST(VideoRendererTest, AllocatedFrameIsOpaqueBlackWithTopDownRows) {
    FramedRenderer r(3, 2);
    ASSERT_NE(r.PixelBuffer(), nullptr);
    // Pitch is in bytes, 3 pixels of 4 bytes each, while the row pointers step in pixels, so row 1
    // starts at offset 3.
    EXPECT_EQ(r.Pitch(), 12);
    EXPECT_EQ(r.rows[0], r.PixelBuffer());
    EXPECT_EQ(r.rows[1], r.PixelBuffer() + 3);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.PixelBuffer()[i], RendererBase::kOpaqueBlack);
    }
    EXPECT_TRUE(r.SizeEquals(3, 2));
    EXPECT_FALSE(r.SizeEquals(2, 3));
    // Passing true frees the frame instead of allocating one: the call succeeds, the width drops
    // to 0 and the buffer pointer becomes null.
    EXPECT_TRUE(r.AllocFrame(true));
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.PixelBuffer(), nullptr);
}

TEST(VideoRendererTest, AspectModeAndCallbacks) {
    FramedRenderer r(2, 2);
    EXPECT_EQ(r.AspectMode(), 0);
    r.SetAspectMode(1);
    EXPECT_EQ(r.AspectMode(), 1);

    struct Counter {
        int calls = 0;
        bool answer = false;
    } counter;
    // The lambda captures nothing, so it can serve as a plain function pointer; its state travels
    // through the context pointer.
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
    // One call came from FireResize and one from the commit, since both callbacks share this
    // counter.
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

// ---- Glyph writer ---------------------------------------------------------------------------

// The row y of the frame as a string: '#' for fg, '.' for bg, ' ' for untouched.
std::string RowText(const OffscreenRenderer& r, int32_t y, uint32_t fg, uint32_t bg) {
    std::string text;
    for (int32_t x = 0; x < r.width; ++x) {
        const uint32_t p = r.Pixel(x, y);
        // Untouched pixels keep the opaque black of a fresh frame. A blank therefore shows up only
        // while neither fg nor bg is that colour.
        text += p == fg ? '#' : p == bg ? '.' : ' ';
    }
    return text;
}

TEST(DrawGlyphTest, RowsRunRightToLeftFromBitZeroAndClipToTheFrame) {
    const uint32_t fg = 0xFFFFFFFFu;
    const uint32_t bg = 0xFF0000FFu;
    struct Case {
        const char* name;
        // xRight is the column of a row's lowest bit, and step is negative, its magnitude being
        // the bits taken per row. With xRight 9, step -4 and bits 0x31, row 0 takes the nibble 1
        // and sets column 9 only, then row 1 takes 3 and sets columns 8 and 9.
        int32_t xRight, y, step, rows;
        uint64_t bits;
        // Counts bits whose column lies inside the frame, even when their row does not. "row above
        // the frame" returns 8 though only 4 pixels are visible; "left edge" returns 4 because
        // columns -1 to -4 are cut off. Eight rows of 12 would need 96 bits, but the count stops
        // at 64.
        int32_t result;
        std::vector<std::string> want;  // rows 0..3 of a 12x4 frame
    };
    const Case cases[] = {
        {"run of eight",
         9,
         1,
         -8,
         1,
         0xFF,
         8,
         {"            ", "  ########  ", "            ", "            "}},
        {"bit 0 rightmost",
         9,
         0,
         -4,
         2,
         0x31,
         8,
         {"      ...#  ", "      ..##  ", "            ", "            "}},
        {"left edge",
         3,
         2,
         -8,
         1,
         0xFF,
         4,
         {"            ", "            ", "####        ", "            "}},
        // The two bits of the columns beyond the frame are skipped and not counted.
        {"right edge",
         13,
         0,
         -4,
         1,
         0x5,
         2,
         {"          .#", "            ", "            ", "            "}},
        {"row above the frame",
         3,
         -1,
         -4,
         2,
         0xF0,
         8,
         {"####        ", "            ", "            ", "            "}},
        {"sixty-four bits at most",
         11,
         0,
         -12,
         8,
         ~0ull,
         64,
         {"############", "############", "############", "############"}},
        {"bad rows",
         3,
         0,
         -4,
         0,
         0xF,
         0,
         {"            ", "            ", "            ", "            "}},
        {"bad step",
         3,
         0,
         4,
         1,
         0xF,
         0,
         {"            ", "            ", "            ", "            "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh frame, or pixels from the previous glyph would show up in its
        // rows.
        OffscreenRenderer r;
        ASSERT_TRUE(r.Resize(12, 4, false));
        EXPECT_EQ(r.DrawGlyph(c.xRight, c.y, c.step, c.rows, c.bits, &fg, &bg), c.result);
        for (int32_t y = 0; y < 4; ++y) {
            EXPECT_EQ(RowText(r, y, fg, bg), c.want[static_cast<size_t>(y)]) << "row " << y;
        }
    }
}

// ---- Off-screen renderer --------------------------------------------------------------------

TEST(OffscreenRendererTest, ResizeGivesAFreshFrameAndTable) {
    OffscreenRenderer r;
    int resizes = 0;
    test::CountResizes(r, &resizes);
    ASSERT_TRUE(r.Resize(320, 200, false));
    EXPECT_TRUE(r.SizeEquals(320, 200));
    EXPECT_EQ(r.Pitch(), 1280);
    EXPECT_EQ(r.Pixel(319, 199), RendererBase::kOpaqueBlack);
    EXPECT_EQ(r.LinesToRender(), 200);
    EXPECT_EQ(resizes, 1);
    r.MarkLineRendered(3);
    ASSERT_TRUE(r.Resize(640, 200, false));
    EXPECT_EQ(r.LineState(3), 0);
    EXPECT_FALSE(r.Resize(-1, 200, false));
    // A refused size must leave the previous frame in place.
    EXPECT_TRUE(r.SizeEquals(640, 200));
    EXPECT_STREQ(r.Clone()->GetName(), "Off-screen");
}

TEST(OffscreenRendererTest, FrameSavedAsBmpOpensInImageMagick) {
    const test_support::ImageMagick magick;
    ASSERT_TRUE(magick.Found()) << test_support::kImageMagickMissing;
    OffscreenRenderer r;
    ASSERT_TRUE(r.Resize(64, 40, false));
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // The largest values are 63 * 4 = 252 and 39 * 6 = 234, so neither spills into the
            // next channel. Every pixel gets its own colour, which exposes flipped rows or shifted
            // columns in the saved file.
            r.rows[y][x] = 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 |
                           static_cast<uint32_t>(y * 6) << 8 | 0x5A;
        }
    }
    common::MemoryStream stream;
    ASSERT_TRUE(stream.Create(0, -1));
    ASSERT_TRUE(r.SaveBmp(stream));

    // A fatal assertion inside a helper returns only from that helper; this wrapper makes it end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(test_support::ExpectImageMagickReads(
        magick, std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size()), 64, 40,
        [&](int x, int y) { return r.Pixel(x, y); }));
    OffscreenRenderer empty;
    // A renderer that was never given a size has no frame to save, so saving must fail.
    EXPECT_FALSE(empty.SaveBmp(stream));
}

}  // namespace
}  // namespace emu
