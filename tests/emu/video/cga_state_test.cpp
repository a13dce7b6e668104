// SPDX-License-Identifier: GPL-2.0-or-later
// The CGA card's settings keys, menus and state records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cga_test_support.h"
#include "common/settings_node.h"
#include "emu/core/bus_test_support.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/emu_test_support.h"

namespace emu {
namespace {

using common::NarrowString;
using test::FieldValue;
using test::FindField;
using test::LoadStateBytes;
using test::StateBuffer;
using video_test::CgaMachine;

bool HasKey(const common::SettingsNode& node, const char* key) {
    return node.Values().count(NarrowString(key)) == 1;
}

TEST(CgaSettings, KeysFollowTheOfferedExtensionsAndTheTreeKind) {
    const char* const fileOnly[] = {"TraceWriteMODE",  "TraceReadMODE",   "BreakWriteMODE",
                                    "BreakReadMODE",   "TraceWriteCOLOR", "TraceReadCOLOR",
                                    "BreakWriteCOLOR", "BreakReadCOLOR",  "TraceReadSTATUS",
                                    "BreakReadSTATUS", "HalftoneColors",  "DarkColors"};
    for (const bool tandy : {false, true}) {
        for (const bool enabledOnly : {false, true}) {
            SCOPED_TRACE(testing::Message() << "tandy " << tandy << " enabledOnly " << enabledOnly);
            CgaCard card;
            ASSERT_TRUE(card.EnableExtensions(true, tandy));
            common::SettingsNode node;
            card.BindSettings(&node, enabledOnly);
            EXPECT_TRUE(HasKey(node, "CompositeExt"));
            EXPECT_EQ(HasKey(node, "TandyExt"), tandy);
            for (const char* key : fileOnly) {
                EXPECT_EQ(HasKey(node, key), !enabledOnly) << key;
            }
        }
    }
}

TEST(CgaSettings, CheckClearsAnExtensionTheMachineDoesNotOffer) {
    CgaCard card;
    ASSERT_TRUE(card.EnableExtensions(true, false));
    EXPECT_TRUE(card.CheckSettings(false));
    card.TandyExt = true;
    EXPECT_FALSE(card.CheckSettings(false));
    EXPECT_FALSE(card.TandyExt);
    EXPECT_TRUE(card.CompositeExt);
    EXPECT_TRUE(card.CheckSettings(false));
}

TEST(CgaMenu, VideoEntriesAndTheExtensionsSubmenu) {
    CgaMachine machine(true, true);
    CgaCard& card = *machine.card;
    EmuObjectNode menu;
    card.BuildMenu(&menu, kMenuVideo);
    ASSERT_EQ(menu.ChildCount(), 4);
    common::ObjectNode* halftone = menu.Child(0);
    common::ObjectNode* light = menu.Child(1);
    EXPECT_EQ(halftone->TextId(), 99);
    EXPECT_EQ(light->TextId(), 100);
    EXPECT_FALSE(halftone->IsChecked());
    EXPECT_TRUE(light->IsChecked());
    EXPECT_TRUE(menu.Child(2)->IsSeparator());
    common::ObjectNode* extensions = menu.Child(3);
    EXPECT_EQ(extensions->TextId(), 101);
    ASSERT_EQ(extensions->ChildCount(), 2);
    EXPECT_EQ(extensions->Child(0)->TextId(), 102);
    EXPECT_EQ(extensions->Child(1)->TextId(), 103);
    EXPECT_TRUE(extensions->IsChecked());
    // The English texts of the five ids.
    const std::vector<std::string> captions = {
        halftone->Caption().CStr(), light->Caption().CStr(), extensions->Caption().CStr(),
        extensions->Child(0)->Caption().CStr(), extensions->Child(1)->Caption().CStr()};
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Halftone Display Monitor", "Light CGA Graphic Colors",
                                        "CGA Extensions", "Composite 160x200x16 Mode",
                                        "Tandy / PCjr x16 Modes"}));

    // Choosing the options toggles them and asks for a redraw.
    light->Activate();
    EXPECT_TRUE(card.DarkColors);
    EXPECT_FALSE(light->IsChecked());
    EXPECT_TRUE(card.RedrawRequested);
    card.RedrawRequested = false;
    halftone->Activate();
    EXPECT_TRUE(card.HalftoneColors);
    EXPECT_TRUE(halftone->IsChecked());
    EXPECT_TRUE(card.RedrawRequested);

    // The extensions change only while the card is stopped.
    extensions->Child(1)->Activate();
    EXPECT_FALSE(card.TandyExt);
    EXPECT_TRUE(extensions->IsChecked());
    extensions->Child(0)->Activate();
    EXPECT_FALSE(extensions->IsChecked());
    ASSERT_TRUE(machine.StartAt());
    EXPECT_FALSE(extensions->Child(0)->IsEnabled());
}

TEST(CgaMenu, NoExtensionsNoSubmenu) {
    CgaCard card;
    ASSERT_TRUE(card.EnableExtensions(false, false));
    EmuObjectNode menu;
    card.BuildMenu(&menu, kMenuVideo);
    // The card on its own also owns the render-mode and aspect entries (four children).
    ASSERT_EQ(menu.ChildCount(), 6);
    EXPECT_EQ(menu.Child(4)->TextId(), 99);
    EXPECT_EQ(menu.Child(5)->TextId(), 100);
}

TEST(CgaMenu, DebugSelectAndClearAllReachThe6845) {
    CgaCard card;
    EmuObjectNode menu;
    card.BuildMenu(&menu, kMenuDebug);
    const int n = menu.ChildCount();
    ASSERT_GE(n, 3);
    EXPECT_TRUE(menu.Child(n - 3)->IsSeparator());
    common::ObjectNode* select = menu.Child(n - 2);
    common::ObjectNode* clear = menu.Child(n - 1);
    EXPECT_STREQ(select->Caption().CStr(), "Select All");
    EXPECT_STREQ(clear->Caption().CStr(), "Clear All");
    select->Activate();
    EXPECT_TRUE(card.Crtc->TraceWriteREG[12]);
    EXPECT_TRUE(card.Crtc->BreakReadREG[3]);
    EXPECT_TRUE(card.Crtc->TracePORTS[0]);
    clear->Activate();
    EXPECT_FALSE(card.Crtc->TraceWriteREG[12]);
    EXPECT_FALSE(card.Crtc->BreakPORTS[2]);
}

class CgaStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(original.StartAt());
        original.Out(0x3D9, 0x21);
        original.Out(0x3D8, 0x0A);
        for (uint32_t i = 0; i < 0x4000; ++i) {
            original.Poke(i, static_cast<uint8_t>(i * 7));
        }
        for (int i = 0; i < 5; ++i) {
            original.In(0x3DA);
        }
        original.card->CursorHidden = true;
        original.card->BlinkCounter = 13;
        original.Frame();
    }
    std::vector<uint8_t> Save(CgaMachine& machine) {
        StateBuffer out;
        EXPECT_TRUE(machine.card->SaveState(out.block));
        return out.Bytes();
    }
    bool Load(CgaMachine& fresh, const std::vector<uint8_t>& bytes) {
        return LoadStateBytes(*fresh.card, bytes);
    }

    CgaMachine original;
};

TEST_F(CgaStateTest, RoundTripRestoresRegistersModeAndPicture) {
    const std::vector<uint8_t> bytes = Save(original);
    CgaMachine fresh;
    ASSERT_TRUE(fresh.StartAt());
    ASSERT_TRUE(Load(fresh, bytes));
    CgaCard& card = *fresh.card;
    EXPECT_EQ(card.ModeRegister, 0x0Au);
    EXPECT_EQ(card.ColorRegister, 0x21u);
    EXPECT_EQ(card.StatusReadCount, 5);
    EXPECT_TRUE(card.CursorHidden);
    EXPECT_EQ(card.BlinkCounter, 13);
    EXPECT_EQ(card.VideoMode, CgaCard::kMode320);
    EXPECT_EQ(card.Palette[2], original.card->Palette[2]);
    EXPECT_EQ(card.BorderColour, original.card->BorderColour);
    ASSERT_EQ(fresh.renderer.width, CgaMachine::FrameWidth(320));
    for (int y = 0; y < fresh.renderer.height; y += 7) {
        for (int x = 0; x < fresh.renderer.width; x += 3) {
            ASSERT_EQ(fresh.renderer.Pixel(x, y), original.renderer.Pixel(x, y)) << x << "," << y;
        }
    }
    // Status bit 0 continues its pattern outside the retrace: reads 6-8 give 0.
    for (int i = 0; i < 200; ++i) {
        fresh.TickEventBus();
    }
    EXPECT_EQ(fresh.In(0x3DA) & 1, 0);
}

// The mode register does not always tell the mode the card shows: a fresh card shows 80x25 with
// the register still 0, and a colour write that clears bit 7 leaves a Tandy mode only at the next
// mode write. A save and load keeps the picture the card had.
TEST(CgaStateModes, LoadKeepsTheModeTheRegisterDoesNotTell) {
    struct Case {
        const char* what;
        uint8_t color;
        int mode;  // -1: never written
        uint8_t colorAfter;
        int32_t videoMode;
        int32_t columns;
        int32_t width;
    };
    const Case cases[] = {
        {"fresh card", 0x00, -1, 0x00, CgaCard::kModeText80, 80, 640},
        {"Tandy 320, colour bit 7 cleared", 0x80, 0x8E, 0x00, CgaCard::kModeTandy320, 40, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CgaMachine original;
        ASSERT_TRUE(original.StartAt());
        original.Out(0x3D9, c.color);
        if (c.mode >= 0) {
            original.Out(0x3D8, static_cast<uint8_t>(c.mode));
        }
        original.Out(0x3D9, c.colorAfter);
        ASSERT_EQ(original.card->VideoMode, c.videoMode);
        StateBuffer out;
        ASSERT_TRUE(original.card->SaveState(out.block));

        CgaMachine fresh;
        ASSERT_TRUE(fresh.StartAt());
        fresh.Out(0x3D8, 0x0E);  // something else first: 320x200 black and white
        ASSERT_TRUE(LoadStateBytes(*fresh.card, out.Bytes()));
        const CgaCard& card = *fresh.card;
        EXPECT_EQ(card.VideoMode, c.videoMode);
        EXPECT_EQ(card.TextColumns, c.columns);
        EXPECT_EQ(card.TextColumns, original.card->TextColumns);
        EXPECT_EQ(card.BitsPerPixel, original.card->BitsPerPixel);
        EXPECT_EQ(card.GraphicsMode, original.card->GraphicsMode);
        EXPECT_EQ(card.DisplayEnabled, original.card->DisplayEnabled);
        EXPECT_EQ(card.AddressMask, original.card->AddressMask);
        EXPECT_EQ(card.ScreenWidth, CgaMachine::FrameWidth(c.width));
        EXPECT_EQ(card.ModeRegister, original.card->ModeRegister);
    }
}

// A Tandy mode widens the window to 32 KB and a later text mode keeps it (INT 10h AX=0009h, then
// AX=0003h): a loaded copy shows the same memory at B800:4000 as the card it was saved from.
TEST(CgaStateModes, ATextModeKeepsTheWindowALoadedCopyShows) {
    CgaMachine original;
    ASSERT_TRUE(original.StartAt());
    original.Out(0x3D9, 0x80);
    original.Out(0x3D8, 0x8E);  // Tandy 320x200 in 16 colours
    original.Out(0x3D9, 0x00);
    original.Out(0x3D8, 0x29);  // 80x25 text
    ASSERT_EQ(original.card->VideoMode, CgaCard::kModeText80);
    ASSERT_EQ(original.card->AddressMask, 0x7FFFu);
    original.Poke(0x0000, 0x11);
    original.Poke(0x4000, 0x22);
    StateBuffer out;
    ASSERT_TRUE(original.card->SaveState(out.block));

    CgaMachine fresh;
    ASSERT_TRUE(fresh.StartAt());
    ASSERT_TRUE(LoadStateBytes(*fresh.card, out.Bytes()));
    EXPECT_EQ(fresh.card->AddressMask, 0x7FFFu);
    EXPECT_EQ(fresh.Peek(0x0000), 0x11);
    EXPECT_EQ(fresh.Peek(0x4000), 0x22);
    fresh.Poke(0x4000, 0x33);
    EXPECT_EQ(fresh.Peek(0x0000), 0x11);
}

// The Tandy 640x200 four-colour mode (colour A0h, mode 9Eh, as INT 10h AX=000Ah sets it) draws
// black, cyan, magenta and white whatever mode the card showed before, and a copy loaded from a
// saved state into a fresh card shows the same picture.
TEST(CgaStateModes, TheTandy640ModeShowsTheSameColoursAfterAnyModeAndALoad) {
    const uint32_t rgbi[4] = {CgaRgbiPalette[0], CgaRgbiPalette[3], CgaRgbiPalette[5],
                              CgaRgbiPalette[7]};
    const struct {
        const char* before;
        uint8_t color;
        uint8_t mode;
    } cases[] = {
        {"80x25 text", 0x30, 0x29},
        {"320x200, cyan, magenta and white on red", 0x34, 0x0A},
        {"640x200 in yellow", 0x3E, 0x1E},
        {"composite 160x200", 0x0F, 0x1A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        CgaMachine original;
        ASSERT_TRUE(original.StartAt());
        original.Out(0x3D9, c.color);
        original.Out(0x3D8, c.mode);
        original.Frame();
        original.ShowTandy640(0xA0);
        ASSERT_EQ(original.card->VideoMode, CgaCard::kModeTandy640);
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(original.Pixel(x, 0), rgbi[x]) << x;
            EXPECT_EQ(original.Pixel(636 + x, 199), rgbi[x]) << x;
        }
        StateBuffer out;
        ASSERT_TRUE(original.card->SaveState(out.block));

        CgaMachine fresh;
        ASSERT_TRUE(fresh.StartAt());
        ASSERT_TRUE(LoadStateBytes(*fresh.card, out.Bytes()));
        fresh.Frame();
        ASSERT_EQ(fresh.renderer.width, original.renderer.width);
        for (int32_t y = 0; y < fresh.renderer.height; y += 5) {
            for (int32_t x = 0; x < fresh.renderer.width; x += 3) {
                ASSERT_EQ(fresh.renderer.Pixel(x, y), original.renderer.Pixel(x, y))
                    << x << "," << y;
            }
        }
    }
}

// The 6845's registers (start address, cursor shape and place, row height and displayed rows)
// shape the picture too, and their block follows the card's own. A card saved with its 6845 and
// loaded into a card that showed another page, cursor and rows shows the saved picture as soon as
// the load ends, drawn and handed over to the window (what a paused machine shows), at the next
// frame and through the blink after.
TEST(CgaStateModes, AWholeCardShowsItsPictureWithThe6845AsSaved) {
    // 6845 registers (index below 10h) and card ports (3D8h, 3D9h).
    struct Write {
        uint16_t target;
        uint8_t value;
    };
    const std::vector<Write> text = {{4, 0x1F}, {6, 25}, {9, 7}};
    struct Case {
        const char* what;
        std::vector<Write> writes;
    };
    const Case cases[] = {
        {"80x25 a row down, blinking, the cursor on row 2",
         {{0x3D9, 0x01},
          {0x3D8, 0x29},
          {12, 0x00},
          {13, 0x50},
          {10, 0x06},
          {11, 0x07},
          {14, 0x00},
          {15, 0xA3}}},
        {"40x25, a block cursor in a split page",
         {{0x3D9, 0x04},
          {0x3D8, 0x28},
          {12, 0x03},
          {13, 0xE0},
          {10, 0x00},
          {11, 0x07},
          {14, 0x04},
          {15, 0x10}}},
        {"80x25 in 10-line rows, 12 of them shown",
         {{0x3D8, 0x09}, {9, 9}, {6, 12}, {10, 0x08}, {11, 0x02}, {14, 0x00}, {15, 0x51}}},
        {"320x200 a page down", {{0x3D9, 0x21}, {0x3D8, 0x0A}, {12, 0x01}, {13, 0x40}}},
    };
    const auto apply = [](CgaMachine& machine, const std::vector<Write>& writes) {
        for (const Write& w : writes) {
            if (w.target >= 0x3D0) {
                machine.Out(w.target, w.value);
            } else {
                machine.Crtc(static_cast<uint8_t>(w.target), w.value);
            }
        }
    };
    // One frame of the render event: the blink counted, the frame drawn.
    const auto nextFrame = [](CgaMachine& machine) {
        machine.card->OnFramePhase(0, 4);
        machine.Frame();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CgaMachine original;
        ASSERT_TRUE(original.StartAt());
        for (uint32_t i = 0; i < 0x4000; ++i) {
            original.Poke(i, static_cast<uint8_t>(i * 7 + (i >> 8)));
        }
        apply(original, text);
        apply(original, c.writes);
        for (int i = 0; i < 3; ++i) {
            nextFrame(original);
        }
        const std::vector<uint8_t> bytes = test::SaveObjectBytes(*original.card);

        CgaMachine fresh;
        ASSERT_TRUE(fresh.StartAt());
        apply(fresh,
              {{0x3D8, 0x29}, {4, 0x3F}, {6, 0x20}, {9, 3}, {12, 0x10}, {14, 0x07}, {15, 0x77}});
        fresh.Frame();
        const video_test::CommitRecorder handed(fresh.renderer);
        ASSERT_TRUE(test::LoadObjectBytes(*fresh.card, bytes));
        EXPECT_TRUE(video_test::SamePicture(fresh.renderer, original.renderer)) << "as loaded";
        EXPECT_TRUE(handed.LastCommittedEquals(original.renderer)) << "as handed over";
        fresh.Frame();
        EXPECT_TRUE(video_test::SamePicture(fresh.renderer, original.renderer))
            << "at the next frame";
        // The first frame that differs, if any.
        for (int i = 0; i < CgaCard::kBlinkFrames; ++i) {
            nextFrame(original);
            nextFrame(fresh);
            const testing::AssertionResult same =
                video_test::SamePicture(fresh.renderer, original.renderer);
            if (!same) {
                ADD_FAILURE() << "frame " << i << ": " << same.message();
                break;
            }
        }
    }
}

// The card's block holds its own record and then its 6845's. A load whose 6845 part is refused
// fails as a whole: the picture the card showed stays in the frame, at its size, and nothing is
// handed over to the window; the card's own record, read before, is kept (as any failed load
// keeps what it has read).
TEST(CgaStateModes, ARefused6845BlockLeavesThePictureTheCardShowed) {
    CgaMachine original;
    ASSERT_TRUE(original.StartAt());
    for (uint32_t i = 0; i < 0x4000; ++i) {
        original.Poke(i, static_cast<uint8_t>(i * 7 + 1));
    }
    original.Out(0x3D9, 0x21);
    original.Out(0x3D8, 0x0A);  // 320x200: another frame size than the 80x25 text below
    original.Crtc(13, 0x40);
    original.Frame();
    const std::vector<uint8_t> good = test::SaveObjectBytes(*original.card);
    const auto withValue = [&good](const char* field, int32_t value) {
        std::vector<uint8_t> b = good;
        const long at = FieldValue(b, field);
        EXPECT_GT(at, 0) << field;
        if (at > 0) {
            std::memcpy(b.data() + at, &value, sizeof(value));
        }
        return b;
    };
    const long values = FieldValue(good, "RVAL");
    ASSERT_GT(values, 0);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } damages[] = {
        {"another register count", withValue("RCNT", 0x7F)},
        {"a selected index outside the registers", withValue("RIDX", -1)},
        {"cut short in the register values",
         std::vector<uint8_t>(good.begin(), good.begin() + values + 8)},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        CgaMachine fresh;
        ASSERT_TRUE(fresh.StartAt());
        for (uint32_t i = 0; i < 0x4000; i += 2) {
            fresh.Poke(i, static_cast<uint8_t>('A' + i % 26));
            fresh.Poke(i + 1, 0x1E);
        }
        fresh.Out(0x3D9, 0x04);
        fresh.Out(0x3D8, 0x29);
        fresh.Frame();
        const int32_t width = fresh.renderer.width;
        const int32_t height = fresh.renderer.height;
        std::vector<uint32_t> before;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                before.push_back(fresh.renderer.Pixel(x, y));
            }
        }
        const video_test::CommitRecorder handed(fresh.renderer);
        EXPECT_FALSE(test::LoadObjectBytes(*fresh.card, d.bytes));
        EXPECT_EQ(fresh.card->ModeRegister, 0x0Au) << "the card's own record was read";
        EXPECT_EQ(handed.commits, 0);
        if (fresh.renderer.width != width || fresh.renderer.height != height) {
            ADD_FAILURE() << "the frame became " << fresh.renderer.width << "x"
                          << fresh.renderer.height;
            continue;
        }
        size_t changed = 0;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                changed += fresh.renderer.Pixel(x, y) !=
                           before[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                  static_cast<size_t>(x)];
            }
        }
        EXPECT_EQ(changed, 0u) << "pixels drawn by the refused load";
    }
}

TEST_F(CgaStateTest, FontRamWindowComesBackOn) {
    original.card->SetFontRamWindow(true);
    const std::vector<uint8_t> bytes = Save(original);
    CgaMachine fresh;
    ASSERT_TRUE(fresh.StartAt());
    ASSERT_TRUE(Load(fresh, bytes));
    EXPECT_TRUE(fresh.card->FontRamMapped);
    EXPECT_EQ(fresh.card->AddressMask, 0x7FFu);
    fresh.Poke(0x0801, 0x3C);
    EXPECT_EQ(fresh.card->FontData.Data()[1], 0x3C);
}

// A state written before the blink counter existed (version 0) loads with the counter at 0.
TEST_F(CgaStateTest, VersionZeroLoadsWithoutTheBlinkCounter) {
    std::vector<uint8_t> bytes = Save(original);
    const long blink = FindField(bytes, "BLNK");
    ASSERT_GT(blink, 0);
    bytes.resize(static_cast<size_t>(blink));
    // The last "VER" record is the card's own.
    long version = -1;
    for (long from = 0, found = 0; found >= 0; from = version + 1) {
        found = FieldValue(std::vector<uint8_t>(bytes.begin() + from, bytes.end()), "VER");
        version = found >= 0 ? from + found : version;
    }
    ASSERT_GT(version, 0);
    bytes[static_cast<size_t>(version)] = 0;
    CgaMachine fresh;
    ASSERT_TRUE(fresh.StartAt());
    fresh.card->BlinkCounter = 9;
    ASSERT_TRUE(Load(fresh, bytes));
    EXPECT_EQ(fresh.card->BlinkCounter, 0);
    EXPECT_EQ(fresh.card->ColorRegister, 0x21u);
}

TEST_F(CgaStateTest, BadRecordsFailCleanly) {
    const std::vector<uint8_t> good = Save(original);
    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> damages;
    {
        std::vector<uint8_t> b = good;
        const long at = FieldValue(b, "VER");
        // The last "VER" record is the card's own.
        long last = at;
        for (long next = at; next >= 0;) {
            last = next;
            std::vector<uint8_t> rest(b.begin() + next + 1, b.end());
            const long found = FieldValue(rest, "VER");
            next = found < 0 ? -1 : next + 1 + found;
        }
        b[static_cast<size_t>(last)] = 2;
        damages.push_back({"version 2", b});
    }
    {
        std::vector<uint8_t> b = good;
        b[static_cast<size_t>(FieldValue(b, "BLNK"))] = CgaCard::kBlinkFrames;
        damages.push_back({"blink counter beyond the period", b});
    }
    {
        std::vector<uint8_t> b = good;
        const long at = FieldValue(b, "MODE");
        const int32_t big = 0x1FF;
        std::memcpy(b.data() + at, &big, sizeof(big));
        damages.push_back({"mode beyond 8 bits", b});
    }
    // The card shows 320x200 in four colours with a 16 KB window (mask 3FFFh).
    const struct {
        const char* what;
        const char* field;
        int32_t value;
    } values[] = {
        {"video mode 11", "VMOD", 11},
        {"Tandy mode with a narrow window", "VMOD", CgaCard::kModeTandy320},
        {"window mask of 8 KB", "MSK", 0x1FFF},
        {"window mask of a Tandy mode", "MSK", 0x7FFF},
    };
    for (const auto& v : values) {
        std::vector<uint8_t> b = good;
        const long at = FieldValue(b, v.field);
        ASSERT_GE(at, 0) << v.field;
        std::memcpy(b.data() + at, &v.value, sizeof(v.value));
        damages.push_back({v.what, b});
    }
    for (size_t cut : {size_t{1}, size_t{3}, size_t{9}}) {
        damages.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - cut)});
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        CgaMachine fresh;
        ASSERT_TRUE(fresh.StartAt());
        EXPECT_FALSE(Load(fresh, d.bytes));
        // Nothing of the card's own registers was taken.
        EXPECT_EQ(fresh.card->ModeRegister, 0u);
        EXPECT_EQ(fresh.card->StatusReadCount, 0);
    }
}

}  // namespace
}  // namespace emu
