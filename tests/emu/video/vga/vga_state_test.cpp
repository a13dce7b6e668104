// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card's state: a whole card with its register groups and DAC saved and loaded into a
// fresh one gives the same picture and registers; damaged records fail the load.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emu/core/bus_test_support.h"
#include "emu/core/emu_test_support.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "emu/video/vga/vga_dac.h"
#include "emu/video/vga/vga_sequencer.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using test::FieldValue;
using test::FindField;
using vga_test::VgaMachine;

class VgaStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(original.StartAt());
        original.SetMode(vga_test::kMode12);
        for (uint8_t i = 0; i < 16; ++i) {
            original.Out(0x3C8, i);
            for (int k = 0; k < 3; ++k) {
                original.Out(0x3C9, static_cast<uint8_t>(i * 4 + k * 9));
            }
        }
        for (uint32_t i = 0; i < 80 * 480; ++i) {
            original.memory->WriteByte(0xA0000 + i, static_cast<uint8_t>(i * 13 + (i >> 7)));
        }
        original.Out(0x3DB, 0x5A);
        original.Out(0x3D9, 0x07);
        original.card->RenderFrame();
    }
    // The value offset of the card's own record tag (the first of that name after "CHNG").
    static long CardField(const std::vector<uint8_t>& bytes, const std::string& tag) {
        const long start = FindField(bytes, "CHNG");
        if (start < 0) {
            return -1;
        }
        const std::vector<uint8_t> rest(bytes.begin() + start, bytes.end());
        const long at = FieldValue(rest, tag);
        return at < 0 ? -1 : start + at;
    }

    VgaMachine original;
};

TEST_F(VgaStateTest, ACardRoundTripsWithItsPicture) {
    const std::vector<uint8_t> bytes = test::SaveObjectBytes(*original.card);
    VgaMachine fresh;
    ASSERT_TRUE(fresh.StartAt());
    ASSERT_TRUE(test::LoadObjectBytes(*fresh.card, bytes));
    VgaCard& card = *fresh.card;
    EXPECT_EQ(card.Reg3DB, 0x5A);
    EXPECT_EQ(card.Reg3D9, 0x07);
    EXPECT_EQ(card.MiscOutput, 0xE3);
    EXPECT_EQ(card.CrtController->Value(0x12), 0xDFu);
    EXPECT_EQ(card.CrtController->verticalDisplayEnd, 0x1DF);
    EXPECT_EQ(card.Sequencer->Value(0x04), 0x06u);
    EXPECT_EQ(card.Dac->Palette[5][2], 20);
    EXPECT_EQ(card.PaletteColors[5], original.card->PaletteColors[5]);
    ASSERT_EQ(fresh.renderer.width, 640);
    ASSERT_EQ(fresh.renderer.height, 480);
    for (int32_t y = 0; y < 480; y += 3) {
        for (int32_t x = 0; x < 640; x += 5) {
            ASSERT_EQ(fresh.renderer.Pixel(x, y), original.renderer.Pixel(x, y)) << x << "," << y;
        }
    }
    // Saving again gives the same bytes.
    EXPECT_EQ(test::SaveObjectBytes(*fresh.card), bytes);
}

TEST_F(VgaStateTest, DamagedRecordsFailCleanly) {
    const std::vector<uint8_t> good = test::SaveObjectBytes(*original.card);
    struct Damage {
        const char* what;
        const char* tag;
        uint8_t value;
    };
    const Damage damages[] = {
        {"version 2", "VER", 2},
        {"kind 0", "VICR", 0},
        {"kind 8", "VICR", 8},
        {"spare mode 2", "MSPS", 2},
        {"linear window 00h", "FBEN", 0x00},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bytes = good;
        const long at = CardField(bytes, d.tag);
        ASSERT_GT(at, 0);
        bytes[static_cast<size_t>(at)] = d.value;
        VgaMachine fresh;
        ASSERT_TRUE(fresh.StartAt());
        EXPECT_FALSE(test::LoadObjectBytes(*fresh.card, bytes));
    }
    // The register groups' records: the CRT controller's version (the record before "CEND"),
    // an address size, a character clock and a read map that do not exist.
    struct GroupDamage {
        const char* what;
        long at;
        uint8_t value;
    };
    const GroupDamage groupDamages[] = {
        {"CRTC version 1", FindField(good, "CEND") - 1, 1},
        {"address size 3", FieldValue(good, "SMAD"), 3},
        {"7-dot characters", FieldValue(good, "D9PC"), 7},
        {"read map shift 9", FieldValue(good, "MRCP"), 9},
    };
    for (const GroupDamage& d : groupDamages) {
        SCOPED_TRACE(d.what);
        ASSERT_GT(d.at, 0);
        std::vector<uint8_t> bytes = good;
        bytes[static_cast<size_t>(d.at)] = d.value;
        VgaMachine fresh;
        ASSERT_TRUE(fresh.StartAt());
        EXPECT_FALSE(test::LoadObjectBytes(*fresh.card, bytes));
    }
    // A "PALI" of 255 bytes.
    {
        std::vector<uint8_t> bytes = good;
        const long at = CardField(bytes, "PALI");
        ASSERT_GT(at, 0);
        const uint32_t shorter = 255;
        std::memcpy(bytes.data() + at, &shorter, 4);
        bytes.erase(bytes.begin() + at + 4);
        VgaMachine fresh;
        ASSERT_TRUE(fresh.StartAt());
        EXPECT_FALSE(test::LoadObjectBytes(*fresh.card, bytes));
    }
    // Cut short anywhere in the card's record.
    const long records = FindField(good, "CHNG");
    for (size_t keep : {static_cast<size_t>(records) + 3, good.size() - 9}) {
        VgaMachine fresh;
        ASSERT_TRUE(fresh.StartAt());
        EXPECT_FALSE(test::LoadObjectBytes(
            *fresh.card, std::vector<uint8_t>(good.begin(), good.begin() + keep)));
    }
}

// Bank views and the change map belong to the card that saved them: views whose 64 KB window
// leaves the memory, and a map of another size, fail with a console line.
TEST_F(VgaStateTest, ViewsAndMapsOfAnotherCardFail) {
    const std::vector<uint8_t> good = test::SaveObjectBytes(*original.card);
    struct Damage {
        const char* tag;
        uint32_t value;
        bool loads;
    };
    const Damage damages[] = {{"MROF", 0x30000, true},   {"MROF", 0x30001, false},
                              {"MWOF", 0x400000, false}, {"CHKB", 257, true},
                              {"CHKB", 0, false},        {"CHKB", 65536, false}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(testing::Message() << d.tag << " " << d.value);
        std::vector<uint8_t> bytes = good;
        const long at = CardField(bytes, d.tag);
        ASSERT_GT(at, 0);
        std::memcpy(bytes.data() + at, &d.value, 4);
        VgaMachine fresh;
        ASSERT_TRUE(fresh.StartAt());
        fresh.TakeLines();
        EXPECT_EQ(test::LoadObjectBytes(*fresh.card, bytes), d.loads);
        if (!d.loads) {
            const std::vector<std::string> lines = fresh.TakeLines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back().rfind("[ERROR] VGA Video: saved ", 0), 0u) << lines.back();
            EXPECT_EQ(fresh.card->ReadBankOffset, 0u);
            EXPECT_EQ(fresh.card->WriteBankOffset, 0u);
        }
    }
}

// A screen blanked for a whole frame is black (the sequencer's screen-off bit, or the attribute
// controller's palette address source clear), and a card loaded from a state saved so shows it
// black, as loaded (drawn and handed over to the window) and at the next frame, whether the card
// it was loaded into had its display on or off; a state saved with the display on shows its
// picture over a card blanked before.
TEST(VgaStateDisplay, ABlankedScreenLoadsBlankWhateverTheCardShowedBefore) {
    const uint8_t clocking = vga_test::kMode03.sequencer[1];
    struct Display {
        const char* what;
        std::function<void(VgaMachine&)> set;
    };
    const Display displays[] = {
        {"on", [](VgaMachine&) {}},
        {"screen off", [&](VgaMachine& m) { m.Seq(0x01, static_cast<uint8_t>(clocking | 0x20)); }},
        {"palette address source clear",
         [](VgaMachine& m) {
             m.In(0x3DA);
             m.Out(0x3C0, 0x00);
         }},
    };
    for (const Display& saved : displays) {
        for (const Display& before : displays) {
            SCOPED_TRACE(testing::Message()
                         << "saved " << saved.what << ", loaded over " << before.what);
            VgaMachine original;
            ASSERT_TRUE(original.StartAt());
            original.SetMode(vga_test::kMode03);
            original.card->LoadCharTable8x8(0);
            for (uint32_t i = 0; i < 80 * 25 * 2; ++i) {
                original.memory->WriteByte(0xB8000 + i, static_cast<uint8_t>(i * 7 + 0x21));
            }
            saved.set(original);
            original.card->RenderFrame();
            original.card->RenderFrame();
            const std::vector<uint8_t> bytes = test::SaveObjectBytes(*original.card);

            VgaMachine fresh;
            ASSERT_TRUE(fresh.StartAt());
            fresh.SetMode(vga_test::kMode12);
            before.set(fresh);
            fresh.card->RenderFrame();
            fresh.card->RenderFrame();
            const video_test::CommitRecorder handed(fresh.renderer);
            ASSERT_TRUE(test::LoadObjectBytes(*fresh.card, bytes));
            EXPECT_TRUE(video_test::SamePicture(fresh.renderer, original.renderer)) << "as loaded";
            EXPECT_TRUE(handed.LastCommittedEquals(original.renderer)) << "as handed over";
            fresh.card->RenderFrame();
            original.card->RenderFrame();
            EXPECT_TRUE(video_test::SamePicture(fresh.renderer, original.renderer))
                << "at the next frame";
        }
    }
}

TEST_F(VgaStateTest, TheDisplayViewIsAnOffsetThatReadsWrap) {
    std::vector<uint8_t> bytes = test::SaveObjectBytes(*original.card);
    const long at = CardField(bytes, "VMEMDR");
    ASSERT_GT(at, 0);
    const uint64_t far = 0xFFFFFFFF80000000ull;
    std::memcpy(bytes.data() + at, &far, 8);
    VgaMachine fresh;
    ASSERT_TRUE(fresh.StartAt());
    ASSERT_TRUE(test::LoadObjectBytes(*fresh.card, bytes));
    EXPECT_EQ(fresh.card->DisplayViewOffset, 0x80000000u);
    fresh.card->RenderFrame();
}

}  // namespace
}  // namespace emu
