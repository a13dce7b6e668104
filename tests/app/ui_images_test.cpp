// SPDX-License-Identifier: GPL-2.0-or-later
// The program's stored pictures: their files, their decoding and what each indicator index
// shows.
#include "app/ui_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/ui_image_data.h"
#include "gui/qt/qt_button.h"

namespace app {
namespace {

using BitmapPtr = std::unique_ptr<common::Bitmap>;
using IndicatorLoader = common::Bitmap* (*)(int);

// Takes x before y, while GetColour wants the row first. If GetColour writes nothing the result is
// 0, which equals none of the expected colours, as they all have 0xFF in the top byte.
uint32_t ColourAt(common::Bitmap& bitmap, int x, int y) {
    uint32_t colour = 0;
    bitmap.GetColour(y, x, &colour);
    return colour;
}

// Copies the bytes because header fields such as those at 2, 10 and 14 are not aligned for a
// 32-bit read. The value comes in the host's byte order, which fits BMP's little-endian fields on
// a little-endian host.
uint32_t Field32(const uint8_t* file, int offset) {
    uint32_t value = 0;
    std::memcpy(&value, file + offset, 4);
    return value;
}

// The two-byte counterpart of Field32, for the plane count and the bits per pixel.
uint16_t Field16(const uint8_t* file, int offset) {
    uint16_t value = 0;
    std::memcpy(&value, file + offset, 2);
    return value;
}

TEST(UiImagesTest, StoredFilesAreComplete4BitBmps) {
    struct Case {
        const char* name;
        const uint8_t* file;
        // The pointer carries no length, so the expected size is listed here and compared with the
        // one in the file's own header.
        size_t size;
        int32_t width;
        int32_t height;
    };
    // Sizes follow from the dimensions. The start picture is 15 pixels wide: (15 * 4 + 31) / 32 =
    // 2 words, or 8 bytes a row; 14 rows make 112, and 118 bytes of headers and palette bring it
    // to 230.
    std::vector<Case> cases = {
        {"icon", image_data::kIconBmp, 630, 32, 32},
        {"start", image_data::kStartBmp, 230, 15, 14},
        {"pause", image_data::kPauseBmp, 238, 13, 15},
        {"stop", image_data::kStopBmp, 222, 14, 13},
    };
    // Every indicator is 47 by 16: a row takes (188 + 31) / 32 = 6 words, or 24 bytes, and 118 +
    // 24 * 16 = 502.
    for (int i = 0; i < image_data::kIndicatorImageCount; ++i) {
        cases.push_back({"floppy", image_data::kFloppyIndicatorBmp[i], 502, 47, 16});
        cases.push_back({"hard disk", image_data::kHardDiskIndicatorBmp[i], 502, 47, 16});
        cases.push_back({"cartridge", image_data::kCartridgeIndicatorBmp[i], 502, 47, 16});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(std::memcmp(c.file, "BM", 2), 0) << c.name;
        EXPECT_EQ(Field32(c.file, 2), c.size) << c.name;
        // Pixels start after the 14-byte file header, the 40-byte info header and 16 palette
        // entries of 4 bytes: 14 + 40 + 64 = 118.
        EXPECT_EQ(Field32(c.file, 10), 118u) << c.name;
        EXPECT_EQ(Field32(c.file, 14), 40u) << c.name;
        EXPECT_EQ(static_cast<int32_t>(Field32(c.file, 18)), c.width) << c.name;
        // BMP heights are signed, and a negative one means rows stored top down. The positive
        // value expected here means bottom up.
        EXPECT_EQ(static_cast<int32_t>(Field32(c.file, 22)), c.height) << c.name;
        EXPECT_EQ(Field16(c.file, 26), 1) << c.name;
        EXPECT_EQ(Field16(c.file, 28), 4) << c.name;
        // Zero means uncompressed, without which the row size computed below would not hold.
        EXPECT_EQ(Field32(c.file, 30), 0u) << c.name;
        EXPECT_EQ(Field32(c.file, 46), 16u) << c.name;
        EXPECT_EQ(Field32(c.file, 50), 16u) << c.name;
        // The rows fill the file exactly: 4 bits a pixel, each row padded to 4 bytes.
        EXPECT_EQ(118 + ((c.width * 4 + 31) / 32) * 4 * c.height, static_cast<int>(c.size))
            << c.name;
    }
}

TEST(UiImagesTest, ButtonPicturesStandOnMagentaWithoutTransparentColour) {
    struct Case {
        const char* name;
        common::Bitmap* (*load)();
        int32_t width;
        int32_t height;
        // Expected at (x, y), a point inside the drawn shape, whereas (0, 0) has to be background.
        uint32_t colour;  // of the picture's subject
        int x;
        int y;
    };
    const Case cases[] = {
        {"start", &LoadStartImage, 15, 14, 0xFF04AA54u, 3, 6},
        {"pause", &LoadPauseImage, 13, 15, 0xFF0402FCu, 2, 6},
        {"stop", &LoadStopImage, 14, 13, 0xFF9C0204u, 6, 5},
    };
    for (const Case& c : cases) {
        // The loader returns a raw pointer, which the test takes over and frees at the end of each
        // pass.
        BitmapPtr bitmap(c.load());
        ASSERT_NE(bitmap, nullptr) << c.name;
        EXPECT_EQ(bitmap->width, c.width) << c.name;
        EXPECT_EQ(bitmap->height, c.height) << c.name;
        EXPECT_EQ(bitmap->BitsPerPixel(), 4) << c.name;
        // These pictures carry no transparent colour of their own; the push button works out what
        // to leave out, as AButtonLeavesOutTheMagenta checks.
        EXPECT_FALSE(bitmap->hasTransparent) << c.name;
        EXPECT_EQ(ColourAt(*bitmap, 0, 0), 0xFFFC02FCu) << c.name;
        EXPECT_EQ(ColourAt(*bitmap, c.x, c.y), c.colour) << c.name;
    }
}

// The window icon: a PC/XT on magenta, which its transparent colour leaves out; the screen shows
// the green prompt.
TEST(UiImagesTest, TheProgramIconIsAComputerOnTransparentMagenta) {
    BitmapPtr icon(LoadProgramIcon());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    EXPECT_TRUE(icon->hasTransparent);
    // The constant and the pixels are checked separately: the corners below must really have the
    // magenta that is to be left out.
    EXPECT_EQ(icon->transparentColour, kIconTransparentColour);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}}) {
        EXPECT_EQ(ColourAt(*icon, x, y), 0xFFFC02FCu) << x << "," << y;
    }
    EXPECT_EQ(ColourAt(*icon, 10, 8), 0xFF04FE04u);   // the prompt's "A"
    EXPECT_EQ(ColourAt(*icon, 15, 15), 0xFF042C14u);  // the screen
    EXPECT_EQ(ColourAt(*icon, 1, 21), 0xFF040204u);   // the system unit's edge
}

// A push button leaves out every pixel of a picture's magenta, and only those.
TEST(UiImagesTest, AButtonLeavesOutTheMagenta) {
    for (common::Bitmap* (*load)() : {&LoadStartImage, &LoadPauseImage, &LoadStopImage}) {
        const int32_t rect[4] = {0, 0, 80, 24};
        gui::qt::QtPushButton button(rect, common::WideString(), 0, 0, true, 0);
        // The button is given this raw pointer and the loops below read through it again, so the
        // bitmap must stay alive and unchanged after SetImage.
        common::Bitmap* picture = load();
        ASSERT_NE(picture, nullptr);
        button.SetImage(picture);
        const common::Bitmap1& mask = button.Mask();
        ASSERT_EQ(mask.width, picture->width);
        ASSERT_EQ(mask.height, picture->height);
        int leftOut = 0;
        for (int y = 0; y < picture->height; ++y) {
            for (int x = 0; x < picture->width; ++x) {
                const bool magenta = ColourAt(*picture, x, y) == 0xFFFC02FCu;
                // Mask bit 0 means left out. Comparing the two conditions for equality catches
                // both magenta that is kept and other colours that are dropped. GetPixel takes the
                // row first.
                EXPECT_EQ(mask.GetPixel(y, x) == 0, magenta) << x << "," << y;
                leftOut += magenta ? 1 : 0;
            }
        }
        // Without this, a picture with no magenta at all and a mask full of ones would pass.
        EXPECT_GT(leftOut, 0);
    }
}

struct IndicatorSet {
    const char* name;
    IndicatorLoader load;
};

// The three sets share size, layout and index meaning, so the tests below run the same checks on
// each.
const IndicatorSet kSets[] = {
    {"floppy", &LoadFloppyIndicatorImage},
    {"hard disk", &LoadHardDiskIndicatorImage},
    {"cartridge", &LoadCartridgeIndicatorImage},
};

TEST(UiImagesTest, IndicatorLoadersGiveTwelveTransparentPictures) {
    for (const IndicatorSet& set : kSets) {
        // Valid indices are 0 to 11; the values next to both ends and one far outside must give
        // null.
        for (int index : {-1, 12, 1000}) {
            EXPECT_EQ(BitmapPtr(set.load(index)), nullptr) << set.name << " " << index;
        }
        for (int index = 0; index < 12; ++index) {
            BitmapPtr bitmap(set.load(index));
            ASSERT_NE(bitmap, nullptr) << set.name << " " << index;
            EXPECT_EQ(bitmap->width, 47);
            EXPECT_EQ(bitmap->height, 16);
            EXPECT_EQ(bitmap->BitsPerPixel(), 4);
            EXPECT_TRUE(bitmap->hasTransparent);
            EXPECT_EQ(bitmap->transparentColour, 0xFFC4C6C4u);
            // The grey stands around the picture.
            EXPECT_EQ(ColourAt(*bitmap, 46, 0), 0xFFC4C6C4u) << set.name << " " << index;
        }
    }
}

// Each index shows its lamp colour, its lever position and, when filled, the lamp colour over
// the body's background; the floppy drive shows a diskette while an image is open.
TEST(UiImagesTest, IndicatorIndexChoosesLampLeverFillAndDiskette) {
    constexpr uint32_t kGreen = 0xFF04FE04u;
    constexpr uint32_t kRed = 0xFFFC0204u;
    constexpr uint32_t kWhite = 0xFFFCFEFCu;
    constexpr uint32_t kYellow = 0xFFFCFE04u;
    constexpr uint32_t kGrey = 0xFFC4C6C4u;
    struct State {
        uint32_t lamp;
        bool leverDown;
        // Filled means that the body's background takes the lamp colour instead of grey.
        bool filled;
        bool diskette;
    };
    // Filling is the only difference within a pair: indices 0 to 3 return filled as 4 to 7, while
    // 8 and 9 return as 10 and 11. A new index has to keep both this table and the pictures in
    // step.
    const State states[12] = {
        {kGreen, true, false, true},   {kRed, false, false, true},   {kWhite, true, false, false},
        {kWhite, false, false, false}, {kGreen, true, true, true},   {kRed, false, true, true},
        {kWhite, true, true, false},   {kWhite, false, true, false}, {kRed, true, false, true},
        {kYellow, true, false, true},  {kRed, true, true, true},     {kYellow, true, true, true},
    };
    // Points of the layout that every set shares: the lamp, the lever hanging down across the
    // front, the lever lying flat to the right, and a piece of background inside the body.
    constexpr int kLampX = 5, kLampY = 5;
    constexpr int kDownX = 31, kDownY = 11;
    constexpr int kAsideX = 40, kAsideY = 4;
    constexpr int kInsideX = 42, kInsideY = 11;
    for (const IndicatorSet& set : kSets) {
        for (int index = 0; index < 12; ++index) {
            const State& state = states[index];
            BitmapPtr bitmap(set.load(index));
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(ColourAt(*bitmap, kLampX, kLampY), state.lamp) << set.name << " " << index;
            const uint32_t down = ColourAt(*bitmap, kDownX, kDownY);
            const uint32_t aside = ColourAt(*bitmap, kAsideX, kAsideY);
            // The colour expected wherever the lever is not. Index 4 is filled with a green lamp,
            // so its face is green; index 3 is not filled, so its face is grey.
            const uint32_t face = state.filled ? state.lamp : kGrey;
            // The lever is found by contrast, not by a colour of its own. For index 4 the lower
            // point must differ from green and the one at the side must be green; for index 3 the
            // side point must differ from grey and the lower one must be grey.
            EXPECT_EQ(down != face, state.leverDown) << set.name << " " << index;
            EXPECT_EQ(aside != face, !state.leverDown) << set.name << " " << index;
            EXPECT_EQ(ColourAt(*bitmap, kInsideX, kInsideY), face) << set.name << " " << index;
        }
    }
    for (int index = 0; index < 12; ++index) {
        BitmapPtr bitmap(LoadFloppyIndicatorImage(index));
        // Tested in both directions: the dark pixel must be there for indices 0, 1, 4, 5 and 8 to
        // 11, and missing for 2, 3, 6 and 7. Only the floppy set is asked, since the other drives
        // show no diskette.
        EXPECT_EQ(ColourAt(*bitmap, 20, 8) == 0xFF040204u, states[index].diskette) << index;
    }
}

}  // namespace
}  // namespace app
