// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/stream.h"
#include "image_test_support.h"

namespace common {
namespace {

using test_support::OwnedFrame;

// Tests bitmap storage and pixel access at each supported depth, the 32-bit view over a frame
// buffer's rows, and the BMP reader and writer. MakeBitmap turns a depth into the matching class,
// so one table of cases can run the same checks on many depths. The codec tests go through
// EncodeToBytes and DecodeBytes, which wrap a memory stream around a byte vector. Between the two
// calls a test can read or overwrite header fields with Get32, Put32 and Put16, then see whether
// decoding still yields an image or null. The last group exchanges files with ImageMagick, so that
// an error made the same way in both reader and writer still shows.
std::unique_ptr<Bitmap> MakeBitmap(int bits) {
    switch (bits) {
        case 1:
            return std::make_unique<Bitmap1>();
        case 2:
            return std::make_unique<Bitmap2>();
        case 4:
            return std::make_unique<Bitmap4>();
        case 8:
            return std::make_unique<Bitmap8>();
        case 16:
            return std::make_unique<Bitmap16>();
        case 24:
            return std::make_unique<Bitmap24>();
        default:
            return std::make_unique<Bitmap32>();
    }
}

// The length comes from the stream position, so this relies on Encode leaving the position at the
// end of the file it wrote. EXPECT is used because the ASSERT macros return without a value and
// cannot stand in a function that returns a vector.
std::vector<uint8_t> EncodeToBytes(const Bitmap& bitmap) {
    MemoryStream stream;
    EXPECT_TRUE(stream.Create(0, -1));
    EXPECT_TRUE(BmpCodec::Encode(stream, bitmap));
    std::vector<uint8_t> bytes(stream.Data(), stream.Data() + stream.Position());
    return bytes;
}

// Takes the bytes by value because the stream is attached to writable memory, which here is this
// function's own copy. That copy is gone on return, so the decoded bitmap has to hold its own
// pixels. Null means an empty vector, a failed Attach or a file that Decode refused.
std::unique_ptr<Bitmap> DecodeBytes(std::vector<uint8_t> bytes, int colourModel = 0) {
    MemoryStream stream;
    if (bytes.empty() || !stream.Attach(bytes.data(), static_cast<int64_t>(bytes.size()))) {
        return nullptr;
    }
    return std::unique_ptr<Bitmap>(BmpCodec::Decode(stream, colourModel));
}

// Writes little-endian whatever the host's byte order: 1078 (0x436) becomes 36 04 00 00. The
// vector must already reach at + 3, since operator[] does not check or grow it.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    // The three lower bytes promote to int, where their shifts fit. The top byte is made unsigned
    // first because a value of 0x80 or more shifted left by 24 does not fit a signed int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

// ---- Storage layout ----

TEST(BitmapStorage, StrideFollowsTheDibRowRule) {
    struct Case {
        int bits;
        int width;
        int stride;
    };
    // A row is padded to whole 32-bit words: stride = (width * bits + 31) / 32 * 4. Width 33 at 1
    // bit needs 33 bits, so two words and 8 bytes; width 4 at 24 bits is exactly 96 bits and gets
    // no padding, while width 3 has 72 bits and is padded to the same 12 bytes.
    const Case cases[] = {{1, 10, 4}, {1, 33, 8}, {2, 13, 4},  {4, 5, 4},   {4, 9, 8},
                          {8, 5, 8},  {16, 3, 8}, {24, 3, 12}, {24, 4, 12}, {32, 3, 12}};
    for (const Case& c : cases) {
        auto bitmap = MakeBitmap(c.bits);
        ASSERT_TRUE(bitmap->Create(c.width, 3));
        EXPECT_EQ(bitmap->stride, c.stride) << c.bits << " bits, width " << c.width;
        EXPECT_EQ(bitmap->BitsPerPixel(), c.bits);
        for (int y = 0; y < 3; ++y) {
            // Rows of an owning bitmap run top-down in memory, so row 0 is at the lowest address.
            // The frame view tested further down does not promise this.
            EXPECT_EQ(bitmap->Row(y), bitmap->Pixels() + y * c.stride);
        }
    }
}

TEST(BitmapStorage, CreateChangesOnlyOnANewValidSize) {
    int changes = 0;
    Bitmap8 bitmap;
    // The lambda captures nothing, which lets it convert to a plain function pointer; the counter
    // reaches it through the context argument.
    bitmap.SetChangeCallback([](void* context, Bitmap*) { ++*static_cast<int*>(context); },
                             &changes);
    ASSERT_TRUE(bitmap.Create(5, 5));
    EXPECT_EQ(changes, 1);
    // Marks the last pixel and remembers the buffer address, so the calls below can be shown to
    // neither reallocate nor clear the storage.
    bitmap.SetPixel(4, 4, 0x5A);
    uint8_t* before = bitmap.Pixels();

    EXPECT_TRUE(bitmap.Create(5, 5));
    EXPECT_EQ(changes, 1);
    // A refused size must leave the old image usable: dimensions, buffer and contents stay as they
    // were and no change is reported.
    EXPECT_FALSE(bitmap.Create(-1, 5));
    EXPECT_FALSE(bitmap.Create(5, -1));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bitmap.width, 5);
    EXPECT_EQ(bitmap.Pixels(), before);
    EXPECT_EQ(bitmap.GetPixel(4, 4), 0x5Au);

    // A new size drops the row cache and reports the change.
    ASSERT_NE(bitmap.Row32(0), nullptr);
    // The cache holds one 32-bit colour per pixel of a row, so its length is the width. Keeping it
    // across a resize to width 7 would leave it two entries short.
    EXPECT_EQ(bitmap.rowCacheLength, 5);
    ASSERT_TRUE(bitmap.Create(7, 2));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(bitmap.rowCache, nullptr);

    // Freeing also zeroes the width and stride, so no stale size describes storage that is gone.
    bitmap.FreeRows();
    EXPECT_EQ(bitmap.Pixels(), nullptr);
    EXPECT_EQ(bitmap.rows, nullptr);
    EXPECT_EQ(bitmap.width, 0);
    EXPECT_EQ(bitmap.stride, 0);
}

// ---- Pixel formats ----

TEST(BitmapPixels, PackedIndicesSitHighBitsFirst) {
    struct Case {
        int bits;
        int x;
        uint32_t value;
        int byte;
        uint8_t expected;  // the byte after setting only that pixel in a cleared row
    };
    // For a depth below 8 the byte is x * bits / 8 and the leftmost pixel takes the highest bits.
    // At 2 bits, pixel 5 is the second of the four in byte 1, so its value 2 is shifted left by 4
    // and gives 0x20. In the last case 0xFE has its low bit clear, so a 1-bit pixel stores 0.
    const Case cases[] = {
        {1, 0, 1, 0, 0x80},   {1, 7, 1, 0, 0x01},    {1, 9, 1, 1, 0x40},    {2, 0, 3, 0, 0xC0},
        {2, 3, 1, 0, 0x01},   {2, 5, 2, 1, 0x20},    {4, 0, 0xA, 0, 0xA0},  {4, 1, 0xB, 0, 0x0B},
        {4, 4, 0xF, 2, 0xF0}, {8, 2, 0x7E, 2, 0x7E}, {1, 3, 0xFE, 0, 0x00},  // masked to width
    };
    for (const Case& c : cases) {
        auto bitmap = MakeBitmap(c.bits);
        ASSERT_TRUE(bitmap->Create(16, 1));
        // Clears the row first, because the expected byte describes a single pixel and must not
        // depend on what Create leaves in the buffer.
        std::memset(bitmap->Row(0), 0, static_cast<size_t>(bitmap->stride));
        // The row comes before the column in the pixel and colour accessors, here and in the tests
        // below.
        bitmap->SetPixel(0, c.x, c.value);
        EXPECT_EQ(bitmap->Row(0)[c.byte], c.expected) << c.bits << " bits, x " << c.x;
        EXPECT_EQ(bitmap->GetPixel(0, c.x), c.value & ((1u << c.bits) - 1));
    }
}

TEST(BitmapPixels, ColoursOfEveryClass) {
    // Palette classes look colours up; the grey class ignores its palette.
    Bitmap4 four;
    ASSERT_TRUE(four.Create(2, 1));
    four.Palette()[3] = 0xFF102030;
    four.SetPixel(0, 1, 3);
    uint32_t colour = 0;
    four.GetColour(0, 1, &colour);
    EXPECT_EQ(colour, 0xFF102030u);
    // Setting a colour on this palette class leaves the index alone: pixel 1 still reads 3
    // afterwards. Callers who want to change it must use SetPixel with an index.
    const uint32_t ignored = 0xFFFFFFFF;
    four.SetColour(0, 1, &ignored);
    EXPECT_EQ(four.GetPixel(0, 1), 3u);

    Bitmap8Alt grey;
    ASSERT_TRUE(grey.Create(1, 1));
    // The entry is blue so that a palette lookup would be noticed. The grey class instead repeats
    // the index in all three channels, so 0x80 reads as 0xFF808080.
    grey.Palette()[0x80] = 0xFF0000FF;
    grey.SetPixel(0, 0, 0x80);
    grey.GetColour(0, 0, &colour);
    EXPECT_EQ(colour, 0xFF808080u);
    EXPECT_EQ(grey.ColorModel(), 2);

    Bitmap16 sixteen;
    ASSERT_TRUE(sixteen.Create(1, 1));
    // Full red in 5 bits is 31, and widening shifts it left by 3 to 0xF8. The low bits stay zero
    // instead of being filled, so the brightest red is 0xF8 and not 0xFF.
    sixteen.SetPixel(0, 0, 0xF800);
    sixteen.GetColour(0, 0, &colour);
    EXPECT_EQ(colour, 0xFFF80000u);
    // Narrowing drops low bits: red 0x12 >> 3 is 2, green 0x34 >> 2 is 13 and blue 0x56 >> 3 is
    // 10. Packed as 2 << 11 | 13 << 5 | 10 this is 0x11AA; the alpha is lost.
    const uint32_t c16 = 0xFF123456;
    sixteen.SetColour(0, 0, &c16);
    EXPECT_EQ(sixteen.GetPixel(0, 0), 0x11AAu);
    EXPECT_EQ(Rgb565FromColour(c16), 0x11AA);

    Bitmap24 twentyFour;
    ASSERT_TRUE(twentyFour.Create(2, 1));
    // Pixel 1 starts 3 bytes into the row, and its bytes are stored blue, green, red. GetPixel
    // returns them with a zero top byte, while GetColour adds an opaque alpha.
    uint8_t* p = twentyFour.Row(0) + 3;
    p[0] = 0x56;
    p[1] = 0x34;
    p[2] = 0x12;
    EXPECT_EQ(twentyFour.GetPixel(0, 1), 0x00123456u);
    twentyFour.GetColour(0, 1, &colour);
    EXPECT_EQ(colour, 0xFF123456u);
    EXPECT_TRUE(Rgb24EqualsColour(p, 0xFF123456));
    // The comparison includes the alpha: a 24-bit pixel counts as opaque, so the same red, green
    // and blue with alpha 0 do not match.
    EXPECT_FALSE(Rgb24EqualsColour(p, 0x00123456));
    const uint32_t c24 = 0x80ABCDEF;
    twentyFour.SetColour(0, 0, &c24);
    EXPECT_EQ(twentyFour.Row(0)[0], 0xEF);
    EXPECT_EQ(twentyFour.Row(0)[1], 0xCD);
    EXPECT_EQ(twentyFour.Row(0)[2], 0xAB);

    Bitmap32 thirtyTwo;
    ASSERT_TRUE(thirtyTwo.Create(2, 1));
    const uint32_t c32 = 0x40ABCDEF;
    thirtyTwo.SetColour(0, 1, &c32);
    thirtyTwo.GetColour(0, 1, &colour);
    EXPECT_EQ(colour, c32);  // alpha kept
    // A 32-bit row already has the wanted form, so Row32 returns the row itself and no cache is
    // involved. Such a pointer stays tied to that row, unlike the one tested in
    // Row32ConvertsIntoOneReusedCache.
    EXPECT_EQ(thirtyTwo.Row32(0), reinterpret_cast<const uint32_t*>(thirtyTwo.Row(0)));
}

TEST(BitmapPixels, ChannelBitsAndPaletteSizes) {
    struct Case {
        int bits;
        int channelSum;
        int green;
        int paletteWithout;
        int paletteWith;
        int model;
    };
    // The 16-bit sum is 5 + 6 + 5, and the 32-bit sum leaves the alpha out. Indexed depths report
    // 2 to the power of bits entries with either argument; the true-colour ones report 0 or, when
    // asked with true, the 256 entries that SetRowIndexed converts through. Models 1 and 3 are the
    // palette and true-colour classes, and 2 is the grey class.
    const Case cases[] = {{1, 24, 8, 2, 2, 1},     {2, 24, 8, 4, 4, 1},    {4, 24, 8, 16, 16, 1},
                          {8, 24, 8, 256, 256, 1}, {16, 16, 6, 0, 256, 3}, {24, 24, 8, 0, 256, 3},
                          {32, 24, 8, 0, 256, 3}};
    for (const Case& c : cases) {
        auto bitmap = MakeBitmap(c.bits);
        int red = 0, green = 0, blue = 0;
        EXPECT_EQ(bitmap->ChannelBits(&red, &green, &blue), c.channelSum) << c.bits;
        EXPECT_EQ(green, c.green) << c.bits;
        EXPECT_EQ(bitmap->PaletteSize(false), c.paletteWithout) << c.bits;
        EXPECT_EQ(bitmap->PaletteSize(true), c.paletteWith) << c.bits;
        EXPECT_EQ(bitmap->ColorModel(), c.model) << c.bits;
        EXPECT_FALSE(bitmap->ReservedFlag());
    }
}

TEST(BitmapPixels, SetRowIndexed) {
    // An incomplete last byte is cleared before its bits are set.
    Bitmap1 one;
    ASSERT_TRUE(one.Create(10, 1));
    // Starts from all ones so that bits left over from earlier contents would show. Ten 1-bit
    // pixels fill byte 0 and two bits of byte 1; the 3 at position 8 keeps only its low bit, so
    // byte 1 ends as 0x80.
    std::memset(one.Row(0), 0xFF, 4);
    const uint8_t bits[10] = {1, 0, 1, 0, 1, 0, 1, 0, 3, 0};
    one.SetRowIndexed(0, bits);
    EXPECT_EQ(one.Row(0)[0], 0xAA);
    EXPECT_EQ(one.Row(0)[1], 0x80);

    Bitmap4 four;
    ASSERT_TRUE(four.Create(3, 1));
    // Values too large for the depth are cut to their low bits and do not spill into the
    // neighbour: 0x1F is stored as 0xF.
    const uint8_t nibbles[3] = {1, 2, 0x1F};
    four.SetRowIndexed(0, nibbles);
    EXPECT_EQ(four.GetPixel(0, 0), 1u);
    EXPECT_EQ(four.GetPixel(0, 1), 2u);
    EXPECT_EQ(four.GetPixel(0, 2), 0xFu);

    Bitmap2 two;
    ASSERT_TRUE(two.Create(5, 1));
    // The first four values pack as 11 10 01 00, which is 0xE4. The fifth goes into the top two
    // bits of the next byte, giving 0x80.
    const uint8_t pairs[5] = {3, 2, 1, 0, 2};
    two.SetRowIndexed(0, pairs);
    EXPECT_EQ(two.Row(0)[0], 0xE4);
    EXPECT_EQ(two.Row(0)[1], 0x80);

    // True-colour classes convert through their palette.
    for (int depth : {16, 24, 32}) {
        auto bitmap = MakeBitmap(depth);
        ASSERT_TRUE(bitmap->Create(2, 1));
        // Channels of 0xF8 survive the 16-bit class unchanged, since 0xF8 >> 3 << 3 is 0xF8 again.
        // That lets one expected value serve all three depths.
        bitmap->Palette()[7] = 0xFFF80000;
        bitmap->Palette()[9] = 0xFF0000F8;
        const uint8_t indices[2] = {7, 9};
        bitmap->SetRowIndexed(0, indices);
        const uint32_t* colours = bitmap->Row32(0);
        EXPECT_EQ(colours[0], 0xFFF80000u) << depth;
        EXPECT_EQ(colours[1], 0xFF0000F8u) << depth;
    }
}

TEST(BitmapPixels, Row32ConvertsIntoOneReusedCache) {
    Bitmap8 bitmap;
    EXPECT_EQ(bitmap.Row32(0), nullptr);  // no width
    ASSERT_TRUE(bitmap.Create(3, 2));
    bitmap.Palette()[1] = 0xFF111111;
    bitmap.Palette()[2] = 0xFF222222;
    const uint8_t row0[3] = {1, 2, 1};
    const uint8_t row1[3] = {2, 2, 2};
    bitmap.SetRowIndexed(0, row0);
    bitmap.SetRowIndexed(1, row1);
    const uint32_t* first = bitmap.Row32(0);
    EXPECT_EQ(first[0], 0xFF111111u);
    EXPECT_EQ(first[1], 0xFF222222u);
    const uint32_t* second = bitmap.Row32(1);
    // Both calls return the same buffer, so the second overwrites what the first pointer showed:
    // first[0] is now 0xFF222222. Code that needs two converted rows at once has to copy the
    // first.
    EXPECT_EQ(second, first);
    EXPECT_EQ(second[0], 0xFF222222u);
}

// ---- Copies and masks ----

TEST(BitmapCopies, CloneCopiesPaletteTransparencyAndPixels) {
    for (int depth : {1, 2, 4, 8, 16, 24, 32}) {
        auto bitmap = MakeBitmap(depth);
        ASSERT_TRUE(bitmap->Create(5, 3));
        bitmap->transparentColour = 0xFF00FF00;
        bitmap->hasTransparent = true;
        // Entry 1 exists at every depth, because even the 1-bit palette has two entries.
        bitmap->Palette()[1] = 0xFF123456;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                // The products reach at most 14 * 0x010203 = 0x0E1C2A. Shallower depths keep just
                // the low bits, which does no harm here because the copy is compared with what the
                // source reads back and not with this value.
                bitmap->SetPixel(y, x, static_cast<uint32_t>(y * 5 + x) * 0x010203u);
            }
        }
        // Clone hands over a raw pointer that the caller must delete, hence the immediate
        // unique_ptr.
        std::unique_ptr<Bitmap> copy(bitmap->Clone(true));
        ASSERT_NE(copy, nullptr) << depth;
        EXPECT_EQ(copy->BitsPerPixel(), depth);
        EXPECT_EQ(copy->width, 5);
        EXPECT_EQ(copy->height, 3);
        EXPECT_EQ(copy->transparentColour, 0xFF00FF00u);
        EXPECT_TRUE(copy->hasTransparent);
        EXPECT_EQ(copy->Palette()[1], 0xFF123456u);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(copy->GetPixel(y, x), bitmap->GetPixel(y, x)) << depth;
            }
        }
    }

    OwnedFrame frame(4, 4);
    // The view returned by a frame refuses to be cloned, so callers holding a plain Bitmap must
    // expect null. CopyTo32 does work on a view, as ViewReadsAndWritesTheOwnersRows shows.
    EXPECT_EQ(frame.GetSurface()->Clone(true), nullptr);
}

TEST(BitmapCopies, MasksMarkEveryPixelThatIsNotTheKey) {
    Bitmap24 bitmap;
    // Nine pixels need one bit of the mask's second byte, so the partly filled last byte is
    // covered as well.
    ASSERT_TRUE(bitmap.Create(9, 2));
    const uint32_t key = 0xFFFF00FF;
    const uint32_t other = 0xFF000000;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 9; ++x) {
            bitmap.SetColour(y, x, (x + y) % 3 == 0 ? &key : &other);
        }
    }
    EXPECT_EQ(bitmap.CreateMask(nullptr), nullptr);  // no key, no transparent colour

    bitmap.transparentColour = key;
    bitmap.hasTransparent = true;
    std::unique_ptr<Bitmap1> mask(bitmap.CreateMask(nullptr));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->stride, 4);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(mask->GetPixel(y, x), (x + y) % 3 == 0 ? 0u : 1u) << y << "," << x;
        }
    }

    Bitmap1 own;
    // An explicit key wins over the transparent colour set above. Pixel (0, 0) has the transparent
    // colour and so differs from this key, giving 1; pixel (0, 1) matches it and gives 0, the
    // reverse of the mask before. FillMask also gives the mask its size, as it had none.
    ASSERT_TRUE(bitmap.FillMask(own, &other));
    EXPECT_EQ(own.GetPixel(0, 0), 1u);
    EXPECT_EQ(own.GetPixel(0, 1), 0u);

    // Without a key the transparent colour decides, as for CreateMask; with neither the call
    // fails and leaves the mask as it was.
    ASSERT_TRUE(bitmap.FillMask(own, nullptr));
    EXPECT_EQ(own.GetPixel(0, 0), 0u);
    EXPECT_EQ(own.GetPixel(0, 1), 1u);
    bitmap.hasTransparent = false;
    EXPECT_FALSE(bitmap.FillMask(own, nullptr));
    EXPECT_EQ(own.GetPixel(0, 0), 0u);
    EXPECT_EQ(own.GetPixel(0, 1), 1u);
}

TEST(BitmapCopies, CopyTo32) {
    Bitmap4 source;
    ASSERT_TRUE(source.Create(3, 2));
    source.Palette()[5] = 0xFF445566;
    const uint8_t indices[3] = {5, 0, 5};
    source.SetRowIndexed(0, indices);
    source.SetRowIndexed(1, indices);

    Bitmap32 target;
    // The target has no size yet; CopyTo32 creates it with the source's width and height. An index
    // with an untouched palette entry, such as 0 here, comes out as opaque black.
    ASSERT_TRUE(source.CopyTo32(target));
    ASSERT_EQ(target.width, 3);
    ASSERT_EQ(target.height, 2);
    EXPECT_EQ(target.GetPixel(1, 0), 0xFF445566u);
    EXPECT_EQ(target.GetPixel(1, 1), 0xFF000000u);

    // Whole 32-bit rows are copied: a narrower target is refused and emptied.
    Bitmap8 narrow;
    ASSERT_TRUE(narrow.Create(3, 2));
    EXPECT_FALSE(source.CopyTo32(narrow));
    EXPECT_EQ(narrow.width, 0);
}

// ---- Frame buffer ----

TEST(FrameBufferTest, SurfaceFollowsTheRowTable) {
    OwnedFrame topDown(6, 4);
    Bitmap32View* view = topDown.GetSurface();
    EXPECT_EQ(view, topDown.GetSurface());
    EXPECT_EQ(view->width, 6);
    EXPECT_EQ(view->height, 4);
    EXPECT_EQ(view->stride, 24);
    EXPECT_EQ(view->Pixels(), reinterpret_cast<uint8_t*>(topDown.rows[0]));
    EXPECT_EQ(view->pixels, view->Pixels());

    // With the third argument the row table runs the other way through memory, so Pixels() is the
    // last row while the stride stays positive. Pixels() + y * stride therefore does not reach row
    // y here; go through the rows.
    OwnedFrame bottomUp(6, 4, true);
    view = bottomUp.GetSurface();
    EXPECT_EQ(view->stride, 24);
    EXPECT_EQ(view->Pixels(), reinterpret_cast<uint8_t*>(bottomUp.rows[3]));

    // One row leaves no second row to measure a distance to, so the stride is the row's own size,
    // 5 * 4 bytes.
    OwnedFrame single(5, 1);
    EXPECT_EQ(single.GetSurface()->stride, 20);

    single.Reset();
    EXPECT_EQ(single.rows, nullptr);
    // The view is fetched again after Reset and must then describe an empty image, not the rows
    // that were released.
    view = single.GetSurface();
    EXPECT_EQ(view->stride, 0);
    EXPECT_EQ(view->pixels, nullptr);
    EXPECT_EQ(view->Pixels(), nullptr);
    EXPECT_EQ(view->width, 0);
}

TEST(FrameBufferTest, ViewReadsAndWritesTheOwnersRows) {
    OwnedFrame frame(3, 2, true);
    Bitmap32View* view = frame.GetSurface();
    const uint32_t colour = 0x12345678;
    view->SetColour(1, 2, &colour);
    EXPECT_EQ(frame.At(1, 2), colour);
    view->SetPixel(0, 0, 0xFFABCDEF);
    uint32_t out = 0;
    view->GetColour(0, 0, &out);
    EXPECT_EQ(out, 0xFFABCDEFu);
    // Row32 returns the owner's row without copying, so a write through either side is seen by the
    // other.
    EXPECT_EQ(view->Row32(1), frame.rows[1]);
    view->Palette()[3] = 0xFF030303;
    const uint8_t indices[3] = {3, 3, 3};
    view->SetRowIndexed(0, indices);
    EXPECT_EQ(frame.At(0, 1), 0xFF030303u);

    Bitmap32 copy;
    // The view cannot be resized, as its rows belong to the frame. The refusal must leave it
    // working, which the copy that follows checks.
    EXPECT_FALSE(view->Create(2, 2));
    ASSERT_TRUE(view->CopyTo32(copy));
    EXPECT_EQ(copy.GetPixel(1, 2), colour);
}

TEST(FrameBufferTest, FillAndAlphaSelectRows) {
    OwnedFrame frame(3, 3);
    // The second argument picks a row: -1 means every row, and one past the last is ignored. Fill
    // stores the colour with its alpha as given, so row 1 becomes 0x00FF0000 while the other rows
    // keep the frame's opaque black.
    const uint32_t red = 0x00FF0000;
    frame.Fill(&red, 1);
    EXPECT_EQ(frame.At(0, 0), 0xFF000000u);
    EXPECT_EQ(frame.At(1, 2), red);
    frame.Fill(&red, 3);  // beyond the frame: nothing
    EXPECT_EQ(frame.At(2, 0), 0xFF000000u);

    frame.SetOpaque(true, 1);
    EXPECT_EQ(frame.At(1, 0), 0xFFFF0000u);
    // Only the top byte changes, so row 1 keeps its red and becomes 0x40FF0000. SetOpaque works
    // the same way with alpha 0xFF or 0.
    frame.SetAlpha(0x40, -1);
    EXPECT_EQ(frame.At(0, 1), 0x40000000u);
    EXPECT_EQ(frame.At(1, 1), 0x40FF0000u);
    frame.SetOpaque(false, 2);
    EXPECT_EQ(frame.At(2, 2), 0x00000000u);

    const uint32_t blue = 0xFF0000FF;
    frame.Fill(&blue, -1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(frame.At(y, x), blue);
        }
    }
    frame.Reset();
    frame.Fill(&red, -1);  // no rows: nothing
}

// ---- BMP files ----

TEST(BmpCodecTest, EncodeWritesTheDocumentedLayout) {
    Bitmap24 bitmap;
    ASSERT_TRUE(bitmap.Create(3, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            bitmap.SetPixel(y, x, 0x102030u * static_cast<uint32_t>(y * 3 + x + 1));
        }
    }
    const std::vector<uint8_t> bytes = EncodeToBytes(bitmap);
    // The two headers take 14 + 40 = 54 bytes. Each row has 3 * 3 = 9 data bytes padded to 12, so
    // the file is 78 bytes long.
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Get32(bytes, 2), bytes.size());
    EXPECT_EQ(Get32(bytes, 6), 0u);
    EXPECT_EQ(Get32(bytes, 10), 54u);
    EXPECT_EQ(Get32(bytes, 14), 40u);
    EXPECT_EQ(Get32(bytes, 18), 3u);
    EXPECT_EQ(Get32(bytes, 22), 2u);
    EXPECT_EQ(bytes[26] | bytes[27] << 8, 1);
    EXPECT_EQ(bytes[28] | bytes[29] << 8, 24);
    // Covers the compression, image size, resolution and colour count fields. Zero is a legal
    // image size for uncompressed data, and zero colours fits a depth without a palette.
    for (size_t at = 30; at < 54; at += 4) {
        EXPECT_EQ(Get32(bytes, at), 0u) << at;
    }
    // Bottom-up: the file's first row is the image's last; 9 data bytes and 3 zero bytes.
    const uint8_t* lastRow = bitmap.Row(1);
    EXPECT_TRUE(std::equal(lastRow, lastRow + 9, bytes.begin() + 54));
    EXPECT_EQ(bytes[63], 0);
    EXPECT_EQ(bytes[64], 0);
    EXPECT_EQ(bytes[65], 0);

    Bitmap1 one;
    ASSERT_TRUE(one.Create(3, 1));
    one.Palette()[1] = 0xFFAABBCC;
    one.Row(0)[0] = 0xA0;
    const std::vector<uint8_t> small = EncodeToBytes(one);
    // Two palette entries of 4 bytes follow the headers, so the pixels start at 62, and a single
    // padded row of 4 bytes ends the file at 66.
    ASSERT_EQ(small.size(), 54u + 8 + 4);
    EXPECT_EQ(Get32(small, 10), 62u);
    EXPECT_EQ(Get32(small, 46), 2u);           // colours used
    EXPECT_EQ(Get32(small, 50), 2u);           // colours important
    EXPECT_EQ(Get32(small, 54), 0x00000000u);  // entry 0, from a fresh palette
    EXPECT_EQ(Get32(small, 58), 0x00AABBCCu);  // blue, green, red, 0
    EXPECT_EQ(small[62], 0xA0);
    EXPECT_EQ(small[63] | small[64] | small[65], 0);

    Bitmap32 empty;
    MemoryStream stream;
    // A bitmap without a size cannot be written, so Encode has to report failure here.
    ASSERT_TRUE(stream.Create(0, -1));
    EXPECT_FALSE(BmpCodec::Encode(stream, empty));
}

TEST(BmpCodecTest, RoundTripOfEveryDepth) {
    for (int depth : {1, 2, 4, 8, 16, 24, 32}) {
        auto bitmap = MakeBitmap(depth);
        ASSERT_TRUE(bitmap->Create(7, 5));
        const int entries = bitmap->PaletteSize(false);
        for (int i = 0; i < entries; ++i) {
            // Entries must be opaque, because the file stores a zero fourth byte and the reader
            // returns alpha 0xFF. At i = 255 the product is 0x010201FB, which carries into the top
            // byte, but the OR makes that byte 0xFF anyway.
            bitmap->Palette()[i] = 0xFF000000u | static_cast<uint32_t>(i) * 0x010305u;
        }
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                // The products spread over all 32 bits, so the top byte varies too and the 32-bit
                // class must carry it through the file unchanged.
                bitmap->SetPixel(y, x, static_cast<uint32_t>(y * 7 + x) * 0x9E3779B9u);
            }
        }
        std::unique_ptr<Bitmap> back = DecodeBytes(EncodeToBytes(*bitmap));
        ASSERT_NE(back, nullptr) << depth;
        EXPECT_EQ(back->BitsPerPixel(), depth);
        ASSERT_EQ(back->width, 7);
        ASSERT_EQ(back->height, 5);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                EXPECT_EQ(back->GetPixel(y, x), bitmap->GetPixel(y, x)) << depth;
                uint32_t want = 0, got = 0;
                // Comparing colours as well as indices also checks the palette: equal indices with
                // a damaged palette would pass the line above.
                bitmap->GetColour(y, x, &want);
                back->GetColour(y, x, &got);
                EXPECT_EQ(got, want) << depth << " at " << y << "," << x;
            }
        }
    }
}

TEST(BmpCodecTest, ColourModelChoosesTheAcceptedDepths) {
    struct Case {
        int depth;
        int model;
        int expectedModel;  // -1: refused
    };
    // Model 0 lets the depth decide, giving 1 for 8 bits and 3 for 24. Model 1 takes palette
    // depths, 2 takes 8 bits but not 4 or 24, and 3 takes 16 and 32 but not 8. The values 4 and -1
    // are outside the range and are refused.
    const Case cases[] = {{8, 0, 1},  {24, 0, 3}, {4, 1, 1},   {24, 1, -1},
                          {8, 2, 2},  {4, 2, -1}, {24, 2, -1}, {16, 3, 3},
                          {32, 3, 3}, {8, 3, -1}, {8, 4, -1},  {8, -1, -1}};
    for (const Case& c : cases) {
        auto bitmap = MakeBitmap(c.depth);
        ASSERT_TRUE(bitmap->Create(2, 2));
        std::memset(bitmap->Pixels(), 0x80, static_cast<size_t>(bitmap->stride) * 2);
        std::unique_ptr<Bitmap> back = DecodeBytes(EncodeToBytes(*bitmap), c.model);
        if (c.expectedModel < 0) {
            EXPECT_EQ(back, nullptr) << c.depth << " bits, model " << c.model;
        } else {
            ASSERT_NE(back, nullptr) << c.depth << " bits, model " << c.model;
            EXPECT_EQ(back->ColorModel(), c.expectedModel);
        }
    }
    // The grey class reads the level from the index whatever the file's palette says.
    Bitmap8 eight;
    ASSERT_TRUE(eight.Create(1, 1));
    // A red entry at the index used makes a palette lookup visible, since the grey level for 0x80
    // has three equal channels.
    eight.Palette()[0x80] = 0xFFFF0000;
    eight.SetPixel(0, 0, 0x80);
    std::unique_ptr<Bitmap> grey = DecodeBytes(EncodeToBytes(eight), 2);
    ASSERT_NE(grey, nullptr);
    uint32_t colour = 0;
    grey->GetColour(0, 0, &colour);
    EXPECT_EQ(colour, 0xFF808080u);
}

// A valid 2x2 8-bit file to spoil one field at a time.
std::vector<uint8_t> ValidEightBitFile() {
    // The result has 54 header bytes, 256 * 4 = 1024 palette bytes and two rows padded to 4 bytes:
    // 1086 bytes, with the pixels from 1078. The spoiled offsets and lengths in the cases below
    // are chosen against these numbers.
    Bitmap8 bitmap;
    bitmap.Create(2, 2);
    std::memset(bitmap.Pixels(), 1, static_cast<size_t>(bitmap.stride) * 2);
    return EncodeToBytes(bitmap);
}

TEST(BmpCodecTest, DecodeRefusesMalformedFiles) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"type", [](auto& b) { b[1] = 'A'; }},
        {"size field beyond the stream",
         [](auto& b) { Put32(b, 2, static_cast<uint32_t>(b.size() + 1)); }},
        {"offset beyond the stream",
         [](auto& b) { Put32(b, 10, static_cast<uint32_t>(b.size() + 1)); }},
        {"offset inside the palette", [](auto& b) { Put32(b, 10, 54 + 1020); }},
        {"header size", [](auto& b) { Put32(b, 14, 12); }},
        {"zero width", [](auto& b) { Put32(b, 18, 0); }},
        {"top-down height", [](auto& b) { Put32(b, 22, static_cast<uint32_t>(-2)); }},
        {"planes", [](auto& b) { Put16(b, 26, 2); }},
        {"depth", [](auto& b) { Put16(b, 28, 3); }},
        {"RLE compression", [](auto& b) { Put32(b, 30, 1); }},
        {"truncated pixels",
         [](auto& b) {
             // Leaves 3 pixel bytes where at least 6 are needed. The size field is zeroed because
             // the old 1086 would exceed the 1081 bytes left, and the case would then repeat the
             // size check instead of testing the pixel data.
             b.erase(b.end() - 5, b.end());
             Put32(b, 2, 0);
         }},
        {"truncated palette",
         [](auto& b) {
             // Keeps 100 of the 1024 palette bytes. Both the size and the offset are zeroed, since
             // either old value would point past the shortened stream and hide the palette check.
             b.resize(54 + 100);
             Put32(b, 2, 0);
             Put32(b, 10, 0);
         }},
        {"truncated header", [](auto& b) { b.resize(40); }},
    };
    // Proves that the unspoiled file decodes; otherwise the refusals below could all have one
    // unrelated cause.
    ASSERT_NE(DecodeBytes(ValidEightBitFile()), nullptr);
    for (const Case& c : cases) {
        // Each case starts from a fresh file, so exactly one kind of damage is present at a time.
        std::vector<uint8_t> bytes = ValidEightBitFile();
        c.spoil(bytes);
        EXPECT_EQ(DecodeBytes(bytes), nullptr) << c.what;
    }
}

TEST(BmpCodecTest, DecodeBoundsTheImageByTheBytesInTheStream) {
    // Worked in 32 bits, 0x10000 * 0x10001 is 0x10000, and a row of 0x40000001 pixels at 4 bytes
    // each is just 4 bytes. The size must therefore be computed in a wider type or checked by
    // division before it is compared with the bytes available.
    struct Case {
        uint32_t width;
        uint32_t height;
        uint16_t depth;
    };
    // Sizes whose 32-bit byte count wraps to something small, and sizes far beyond the file.
    const Case cases[] = {{0x10000, 0x10001, 8},        {0x40000001, 4, 32},
                          {0x7FFFFFFF, 0x7FFFFFFF, 32}, {0x7FFFFFFF, 1, 1},
                          {0x20000, 0x8001, 16},        {3, 0x7FFFFFFF, 24},
                          {0x55555556, 3, 24}};
    for (const Case& c : cases) {
        Bitmap32 bitmap;
        ASSERT_TRUE(bitmap.Create(4, 4));
        std::vector<uint8_t> bytes = EncodeToBytes(bitmap);
        Put32(bytes, 18, c.width);
        Put32(bytes, 22, c.height);
        Put16(bytes, 28, c.depth);
        // The pixel offset is made to suit the patched depth, for example 54 + 1024 for 8 bits.
        // Left at 54, it would fall inside the palette and the file would be refused before its
        // dimensions mattered.
        Put32(bytes, 10, c.depth <= 8 ? 54 + 4 * (1u << c.depth) : 54);
        // At least 1142 bytes leave room for the largest palette plus 64 bytes of pixels, so
        // neither the headers nor the palette are cut short.
        bytes.resize(std::max<size_t>(bytes.size(), 54 + 1024 + 64), 0);
        Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(DecodeBytes(bytes), nullptr) << c.width << " x " << c.height;
    }
    // An image that exactly fits is read; the final row's padding may be absent.
    Bitmap24 exact;
    ASSERT_TRUE(exact.Create(3, 2));
    std::memset(exact.Pixels(), 0x33, 24);
    std::vector<uint8_t> bytes = EncodeToBytes(exact);
    // Drops the 3 padding bytes of the last stored row, leaving 54 + 12 + 9 = 75 bytes.
    bytes.resize(bytes.size() - 3);
    Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    std::unique_ptr<Bitmap> back = DecodeBytes(bytes);
    ASSERT_NE(back, nullptr);
    // Rows are stored bottom-up, so image row 0 comes last in the file and its pixel 2 occupies
    // bytes 72 to 74. This is the pixel that ends exactly at the end of the stream, and the one
    // that loses a byte when the file shrinks to 74.
    EXPECT_EQ(back->GetPixel(0, 2), 0x333333u);
    bytes.pop_back();
    Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(DecodeBytes(bytes), nullptr);
}

TEST(BmpCodecTest, PaletteFollowsALargerInformationHeader) {
    // A 108-byte (version 4) header: the palette starts after it, not after 40 bytes.
    std::vector<uint8_t> bytes(14 + 108 + 8 + 4, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    Put32(bytes, 10, 14 + 108 + 8);
    Put32(bytes, 14, 108);
    Put32(bytes, 18, 2);
    Put32(bytes, 22, 1);
    Put16(bytes, 26, 1);
    Put16(bytes, 28, 1);
    Put32(bytes, 54, 0xDEADBEEF);  // colour-space fields, not colours
    // The palette starts at 14 + 108 = 122 and the row at 130. The fourth byte of each entry is
    // zero in the file, yet the colours read back opaque.
    Put32(bytes, 122, 0x00102030);
    Put32(bytes, 126, 0x00405060);
    bytes[130] = 0x40;  // pixels 0, 1
    std::unique_ptr<Bitmap> bitmap = DecodeBytes(bytes);
    ASSERT_NE(bitmap, nullptr);
    uint32_t colour = 0;
    bitmap->GetColour(0, 0, &colour);
    EXPECT_EQ(colour, 0xFF102030u);
    bitmap->GetColour(0, 1, &colour);
    EXPECT_EQ(colour, 0xFF405060u);
}

TEST(BmpCodecTest, PixelsFollowTheOffsetPastLargerHeadersAndFillerBytes) {
    // Files of other writers: a version 4 or 5 header before the palette, and filler bytes
    // between the palette and the rows that the pixel-data offset steps over.
    struct Case {
        int depth;
        uint32_t headerSize;
        size_t filler;
    };
    const Case cases[] = {{1, 40, 2},  {4, 124, 0},  {4, 108, 6}, {8, 56, 3},
                          {16, 52, 5}, {24, 124, 7}, {32, 108, 4}};
    for (const Case& c : cases) {
        auto bitmap = MakeBitmap(c.depth);
        ASSERT_TRUE(bitmap->Create(5, 3));
        for (int i = 0; i < bitmap->PaletteSize(false); ++i) {
            bitmap->Palette()[i] = 0xFF000000u | static_cast<uint32_t>(i) * 0x0B0705u;
        }
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                bitmap->SetPixel(y, x, static_cast<uint32_t>(y * 5 + x + 1) * 0x9E3779B9u);
            }
        }
        std::vector<uint8_t> bytes = EncodeToBytes(*bitmap);
        const uint32_t offset = Get32(bytes, 10);
        // The filler goes in first, because the header bytes inserted at 54 would shift the place
        // that offset refers to. For 4 bits, a 108-byte header and 6 filler bytes, the offset was
        // 54 + 64 = 118; adding 68 and 6 makes it 192. Both fillers are nonzero, so reading them
        // as colours or pixels would change the result.
        bytes.insert(bytes.begin() + offset, c.filler, 0xA5);
        bytes.insert(bytes.begin() + 54, c.headerSize - 40, 0x5A);
        Put32(bytes, 14, c.headerSize);
        Put32(bytes, 10, static_cast<uint32_t>(offset + c.headerSize - 40 + c.filler));
        // Set after both insertions, so that the size field covers the final length.
        Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));

        SCOPED_TRACE(testing::Message() << c.depth << " bits, header " << c.headerSize);
        std::unique_ptr<Bitmap> back = DecodeBytes(bytes);
        ASSERT_NE(back, nullptr);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                uint32_t want = 0, got = 0;
                bitmap->GetColour(y, x, &want);
                back->GetColour(y, x, &got);
                EXPECT_EQ(got, want) << "at " << y << "," << x;
            }
        }
    }
}

// ---- Interchange with an independent implementation (ImageMagick) ----

class BmpInterchange : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running. Without ImageMagick these tests
    // therefore fail with the message given; they are not skipped.
    void SetUp() override { ASSERT_TRUE(magick_.Found()) << test_support::kImageMagickMissing; }

    // A width x height picture with `colours` distinct colours (0: all different), as RGBA.
    static std::vector<uint32_t> Picture(int w, int h, int colours, bool alpha) {
        std::vector<uint32_t> pixels;
        for (int i = 0; i < w * h; ++i) {
            const uint32_t k = colours > 0 ? static_cast<uint32_t>(i % colours) : i;
            // The multiplier is odd, so different k below 2 to the power of 24 give different
            // values after the mask. The number of distinct colours is thus exactly the one asked
            // for, which decides the depth ImageMagick writes.
            const uint32_t rgb = (k * 0x3B1D47u + 0x102030u) & 0xFFFFFF;
            const uint32_t a = alpha ? (k * 37 + 11) & 0xFF : 0xFF;
            pixels.push_back(a << 24 | rgb);
        }
        return pixels;
    }

    // Writes the picture as a PAM file for ImageMagick to read.
    static void WritePam(const std::filesystem::path& file, int w, int h,
                         const std::vector<uint32_t>& pixels) {
        const std::string header = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " +
                                   std::to_string(h) +
                                   "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        std::vector<uint8_t> bytes(header.begin(), header.end());
        for (uint32_t p : pixels) {
            // A pixel is held as alpha, red, green, blue from the top byte down, while PAM wants
            // red, green, blue, alpha, one byte each for a maximum of 255.
            bytes.push_back(static_cast<uint8_t>(p >> 16));
            bytes.push_back(static_cast<uint8_t>(p >> 8));
            bytes.push_back(static_cast<uint8_t>(p));
            bytes.push_back(static_cast<uint8_t>(p >> 24));
        }
        test_support::WriteFileBytes(file, bytes);
    }

    const test_support::ImageMagick magick_;
    test_support::TempFolder folder_;
};

TEST_F(BmpInterchange, FilesWrittenByImageMagickDecodeToTheSamePixels) {
    struct Case {
        int depth;
        int colours;
        const char* options;
    };
    // The colour counts lead to the wanted depth: 2 for 1 bit, 16 for 4 bits and 200 for 8 bits,
    // which a 21 x 13 picture of 273 pixels can hold. The depth is asserted before the pixels, so
    // a different choice is reported as such.
    const Case cases[] = {
        {1, 2, "-type palette"},    {4, 16, "-type palette"},           {8, 200, "-type palette"},
        {24, 0, "-type truecolor"}, {32, 0, "-define bmp3:alpha=true"},
    };
    const int w = 21, h = 13;  // odd sizes: every depth has row padding
    for (const Case& c : cases) {
        const bool alpha = c.depth == 32;
        const std::vector<uint32_t> source = Picture(w, h, c.colours, alpha);
        const auto pam = folder_ / ("source" + std::to_string(c.depth) + ".pam");
        const auto bmp = folder_ / ("im" + std::to_string(c.depth) + ".bmp");
        WritePam(pam, w, h, source);
        bool ok = false;
        // The PAM file has an alpha channel even when the picture is opaque, so it is switched off
        // for all but the 32-bit case. The BMP3 prefix asks for the 40-byte header.
        test_support::RunCommand(magick_.convert + " " + pam.string() +
                                     (alpha ? "" : " -alpha off ") + " -compress none" + " " +
                                     c.options + " BMP3:" + bmp.string(),
                                 &ok);
        ASSERT_TRUE(ok) << c.depth;

        std::unique_ptr<Bitmap> bitmap = DecodeBytes(test_support::ReadFileBytes(bmp));
        ASSERT_NE(bitmap, nullptr) << c.depth;
        ASSERT_EQ(bitmap->BitsPerPixel(), c.depth);
        ASSERT_EQ(bitmap->width, w);
        ASSERT_EQ(bitmap->height, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t colour = 0;
                bitmap->GetColour(y, x, &colour);
                ASSERT_EQ(colour, source[static_cast<size_t>(y * w + x)])
                    << c.depth << " bits at " << y << "," << x;
            }
        }
    }
}

TEST_F(BmpInterchange, FilesWrittenByEncodeReadBackInImageMagick) {
    for (int depth : {1, 4, 8, 24, 32}) {
        auto bitmap = MakeBitmap(depth);
        const int w = 19, h = 7;
        ASSERT_TRUE(bitmap->Create(w, h));
        const int entries = bitmap->PaletteSize(false);
        for (int i = 0; i < entries; ++i) {
            // The product is masked before the OR, as * binds tighter than &. Entries are opaque,
            // to match what a reader makes of a palette without alpha.
            bitmap->Palette()[i] = 0xFF000000u | (static_cast<uint32_t>(i) * 0x2F1B0Du & 0xFFFFFF);
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Opaque pixels: a BMP with the 40-byte header carries no alpha for other readers.
                const uint32_t v = static_cast<uint32_t>(y * w + x) * 0x9E3779B9u;
                bitmap->SetPixel(y, x, depth == 32 ? (v | 0xFF000000u) : v);
            }
        }

        SCOPED_TRACE(testing::Message() << depth << " bits");
        // A fatal failure inside a helper returns from the helper alone. This macro passes it on
        // and ends the test, so the remaining depths are not tried after a mismatch.
        ASSERT_NO_FATAL_FAILURE(test_support::ExpectImageMagickReads(
            magick_, EncodeToBytes(*bitmap), w, h, [&](int x, int y) {
                // The helper asks for x before y, whereas GetColour takes the row first, so the
                // arguments swap places here.
                uint32_t colour = 0;
                bitmap->GetColour(y, x, &colour);
                return colour;
            }));
    }
}

}  // namespace
}  // namespace common
