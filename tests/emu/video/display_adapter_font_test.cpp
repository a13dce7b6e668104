// SPDX-License-Identifier: GPL-2.0-or-later
// Fonts, the built-in CGA character set and the pixel expanders.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/stream.h"
#include "emu/video/cga_font.h"
#include "emu/video/display_adapter.h"
#include "support/shared_material.h"

namespace emu {
namespace {

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and so on. Buffers made from
// different seeds differ at every index, so a comparison shows which load the adapter's font came
// from.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Copies the adapter's font into a vector, so that one EXPECT_EQ checks the length as well as the
// contents.
std::vector<uint8_t> FontBytes(DisplayAdapter& adapter) {
    return std::vector<uint8_t>(adapter.FontData.Data(),
                                adapter.FontData.Data() + adapter.FontData.Size());
}

TEST(AdapterFontTest, LimitsDecideWhatIsKept) {
    DisplayAdapter adapter;
    // No limits: exactly what is given.
    const std::vector<uint8_t> small = Pattern(1000, 1);
    ASSERT_TRUE(adapter.LoadFontData(small.data(), 1000));
    EXPECT_EQ(FontBytes(adapter), small);

    // With both limits equal, an accepted font always ends up at exactly 2048 bytes: less is
    // refused and more is cut.
    adapter.FontMinSize = 2048;
    adapter.FontMaxSize = 2048;
    const std::vector<uint8_t> cga = Pattern(2048, 2);
    ASSERT_TRUE(adapter.LoadFontData(cga.data(), 2048));
    EXPECT_EQ(FontBytes(adapter), cga);
    // Too short: refused, the old font stays.
    const std::vector<uint8_t> half = Pattern(1024, 3);
    EXPECT_FALSE(adapter.LoadFontData(half.data(), 1024));
    EXPECT_EQ(FontBytes(adapter), cga);
    // Too long: the first FontMaxSize bytes.
    const std::vector<uint8_t> big = Pattern(8192, 4);
    ASSERT_TRUE(adapter.LoadFontData(big.data(), 8192));
    EXPECT_EQ(FontBytes(adapter), std::vector<uint8_t>(big.begin(), big.begin() + 2048));
}

// The stream path has to obey the same limits as LoadFontData. The stream is passed on without a
// seek after the write, and the bytes expected are still those from offset 0.
TEST(AdapterFontTest, StreamLoaderTakesTheFirstBytesOfTheFile) {
    DisplayAdapter adapter;
    adapter.FontMinSize = 2048;
    adapter.FontMaxSize = 2048;
    const std::vector<uint8_t> file = Pattern(8192, 5);
    common::MemoryStream stream;
    ASSERT_TRUE(stream.Create(0, -1));
    stream.Write(file.data(), file.size());
    ASSERT_TRUE(adapter.LoadFontFromStream(&stream));
    EXPECT_EQ(FontBytes(adapter), std::vector<uint8_t>(file.begin(), file.begin() + 2048));

    // 1024 bytes are below FontMinSize, so the load must fail and leave the 2048-byte font of the
    // first load in place. A null stream is answered with false too.
    common::MemoryStream shortStream;
    ASSERT_TRUE(shortStream.Create(0, -1));
    shortStream.Write(file.data(), 1024);
    EXPECT_FALSE(adapter.LoadFontFromStream(&shortStream));
    EXPECT_EQ(adapter.FontData.Size(), 2048);
    EXPECT_FALSE(adapter.LoadFontFromStream(nullptr));
}

// The built-in table holds the glyphs of the shared PSF font, in order.
TEST(AdapterFontTest, CgaCharacterSetIsThePsfFont) {
    QDE_SHARED_PATH(path, "fonts/cp437-8x8.psf");
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<uint8_t> psf{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
    // The glyphs start after a four-byte header whose last byte is the glyph height. The size has
    // to be asserted first, because the checks below index the header and read kCgaFontBytes bytes
    // past it.
    ASSERT_GE(psf.size(), 4u + kCgaFontBytes);
    ASSERT_EQ(psf[3], kCgaGlyphHeight);
    EXPECT_TRUE(std::equal(CgaFont8x8, CgaFont8x8 + kCgaFontBytes, psf.begin() + 4));
    // 'A': the CGA glyph, bit 7 leftmost.
    const uint8_t letterA[8] = {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00};
    // Each glyph takes eight bytes, one per row from the top, so 'A' (65) starts at byte 520.
    EXPECT_TRUE(std::equal(letterA, letterA + 8, CgaFont8x8 + 8 * 'A'));
}

// ---- Pixel expanders ------------------------------------------------------------------------

using Expander = void (*)(const uint8_t*, uint32_t*, const uint32_t*, int32_t, bool);

TEST(PixelExpanderTest, BitOrderAndTails) {
    // Each entry is its index plus 100, so an expander that stored the bare index instead of the
    // palette's colour would fail.
    const uint32_t palette[16] = {100, 101, 102, 103, 104, 105, 106, 107,
                                  108, 109, 110, 111, 112, 113, 114, 115};
    struct Case {
        const char* name;
        Expander expand;
        std::vector<uint8_t> src;
        int32_t pixels;
        bool msbFirst;
        std::vector<uint32_t> want;  // palette indices
    };
    // The bit order picks which end of a byte holds the first pixel. 0x1B is 00 01 10 11 in
    // binary: 0, 1, 2, 3 with msbFirst and 3, 2, 1, 0 without. The tail cases stop inside a byte:
    // 11 pixels at 1 bpp use all of 0x0F and just the top three bits of 0xA0, giving 1, 0, 1.
    const Case cases[] = {
        {"1bpp msb", ExpandPixels1Bpp, {0x80}, 8, true, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"1bpp lsb", ExpandPixels1Bpp, {0x80}, 8, false, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"1bpp tail msb",
         ExpandPixels1Bpp,
         {0x0F, 0xA0},
         11,
         true,
         {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1}},
        {"1bpp tail lsb",
         ExpandPixels1Bpp,
         {0x0F, 0x05},
         10,
         false,
         {1, 1, 1, 1, 0, 0, 0, 0, 1, 0}},
        {"2bpp msb", ExpandPixels2Bpp, {0x1B}, 4, true, {0, 1, 2, 3}},
        {"2bpp lsb", ExpandPixels2Bpp, {0x1B}, 4, false, {3, 2, 1, 0}},
        {"2bpp six", ExpandPixels2Bpp, {0xE4, 0x4E}, 6, true, {3, 2, 1, 0, 1, 0}},
        {"2bpp six lsb", ExpandPixels2Bpp, {0xE4, 0x4E}, 6, false, {0, 1, 2, 3, 2, 3}},
        {"4bpp msb", ExpandPixels4Bpp, {0x5A, 0xC3}, 4, true, {5, 10, 12, 3}},
        {"4bpp lsb", ExpandPixels4Bpp, {0x5A, 0xC3}, 4, false, {10, 5, 3, 12}},
        {"4bpp three lsb", ExpandPixels4Bpp, {0x5A, 0xC3}, 3, false, {10, 5, 3}},
        {"4bpp three msb", ExpandPixels4Bpp, {0x5A, 0xC3}, 3, true, {5, 10, 12}},
        {"none", ExpandPixels1Bpp, {0xFF}, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One guard entry beyond the pixels proves that exactly pixels entries are written.
        std::vector<uint32_t> dst(c.want.size() + 1, 0xDEADBEEF);
        c.expand(c.src.data(), dst.data(), palette, c.pixels, c.msbFirst);
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(dst[i], palette[c.want[i]]) << "pixel " << i;
        }
        // In the case with no pixels the guard is the sole entry, so this is the check that
        // nothing was written.
        EXPECT_EQ(dst.back(), 0xDEADBEEF);
    }
}

// Checks whole rows against a plain shift-and-mask calculation, for each depth in both bit orders.
TEST(PixelExpanderTest, LongRunsMatchThePixelByPixelRule) {
    std::vector<uint8_t> src(80);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    uint32_t palette[16];
    for (uint32_t i = 0; i < 16; ++i) {
        // Sixteen distinct opaque greys, for example 0xFF555555 for index 5, so a wrong index
        // always shows as a wrong colour.
        palette[i] = 0xFF000000u | (i * 0x111111u);
    }
    for (int bits : {1, 2, 4}) {
        for (bool msbFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bpp, msbFirst " << msbFirst);
            // One pixel short of the full 80 bytes (639, 319 or 159 pixels), so each run also ends
            // in a partly used byte.
            const int32_t pixels = static_cast<int32_t>(src.size()) * 8 / bits - 1;
            std::vector<uint32_t> dst(static_cast<size_t>(pixels));
            const Expander expand = bits == 1   ? ExpandPixels1Bpp
                                    : bits == 2 ? ExpandPixels2Bpp
                                                : ExpandPixels4Bpp;
            expand(src.data(), dst.data(), palette, pixels, msbFirst);
            const int perByte = 8 / bits;
            for (int32_t p = 0; p < pixels; ++p) {
                const int slot = p % perByte;
                // At 2 bpp, slot 1 is shifted by 8 - 2 * 2 = 4 with msbFirst and by 2 without; for
                // 0x1B that gives 1 and 2.
                const int shift = msbFirst ? 8 - bits * (slot + 1) : bits * slot;
                const uint32_t v =
                    (src[static_cast<size_t>(p / perByte)] >> shift) & ((1u << bits) - 1);
                // ASSERT ends the test at the first wrong pixel, rather than reporting hundreds
                // from one faulty run.
                ASSERT_EQ(dst[static_cast<size_t>(p)], palette[v]) << "pixel " << p;
            }
        }
    }
}

}  // namespace
}  // namespace emu
