// SPDX-License-Identifier: GPL-2.0-or-later
// The Bochs VBE chip's dispi registers at 1CEh/1CFh (identification, capabilities, the mode that
// XRES, YRES, BPP and ENABLE choose, the deferred disable, banks and display offsets), its debug
// text port on the plain VGA kind, and the sample chip's switches, settings keys, debug menu and
// state records that it inherits. The dispi ports act only with a VGA BIOS image, so the tests
// write a made-up one.
#include "emu/video/vga/svga_bochs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/bus_test_support.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/pc_machine_test_support.h"
#include "emu/video/vga/svga_sample.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_dac.h"
#include "emu/video/vga/vga_graphics.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using test::InstalledProgram;
using test::LoadStateBytes;
using vga_test::VgaMachine;

// A board of the given kind with the Bochs VGA BIOS image in place.
class BochsBoard {
public:
    explicit BochsBoard(int32_t kind) {
        InstalledProgram::WriteFile(program.D() + "VGABios-Release.bin", {0x55, 0xAA, 0x40});
        machine.card->SkipBiosImage = false;
        machine.card->VideoKind = kind;
    }

    InstalledProgram program;
    VgaMachine machine;
};

class VgaBochsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.StartAt()); }

    void Index(uint8_t index) { machine.Out(0x1CE, index); }
    void Write(uint8_t index, uint16_t value) {
        Index(index);
        machine.ports->WriteWord(0x1CF, value);
    }
    uint16_t Read(uint8_t index) {
        Index(index);
        uint8_t retry = 0;
        return machine.ports->ReadWord(0x1CF, 0, &retry);
    }
    // XRES, YRES, BPP, then ENABLE.
    void Enable(uint16_t x, uint16_t y, uint16_t bpp, uint16_t enable) {
        Write(1, x);
        Write(2, y);
        Write(3, bpp);
        Write(4, enable);
    }

    BochsBoard board{VgaCard::kKindBochs};
    VgaMachine& machine = board.machine;
    VgaCard& card = *machine.card;
    SvgaBochsVbe& chip = *machine.card->BochsChip;
};

TEST_F(VgaBochsTest, IdentificationAndCapabilities) {
    EXPECT_EQ(Read(0), 0xB0C5);
    Write(0, 0xB0C2);
    EXPECT_EQ(Read(0), 0xB0C2);
    Write(0, 0xB0C6);
    EXPECT_EQ(Read(0), 0xB0C2);
    // A byte write of the ID is ignored.
    Index(0);
    machine.Out(0x1CF, 0xC4);
    EXPECT_EQ(Read(0), 0xB0C2);
    EXPECT_EQ(Read(0x0A), 255);

    Write(1, 640);
    Write(2, 480);
    Write(3, 8);
    Write(4, 0x02);
    EXPECT_EQ(Read(1), 1024);
    EXPECT_EQ(Read(2), 768);
    EXPECT_EQ(Read(3), 32);
    Write(4, 0x00);
    EXPECT_EQ(Read(1), 640);
    EXPECT_EQ(Read(2), 480);
    EXPECT_EQ(Read(3), 8);
    // Past 0Ah nothing is written: the bus reads all ones.
    EXPECT_EQ(Read(0x0B), 0xFFFF);
    // A byte read of the data port writes nothing.
    Index(1);
    EXPECT_EQ(machine.In(0x1CF), 0xFF);
}

TEST_F(VgaBochsTest, EnablingChoosesTheVbeMode) {
    card.Memory[100] = 0x5A;
    Enable(800, 600, 16, 0x41);
    EXPECT_TRUE(card.Vbe.enabled);
    EXPECT_EQ(card.Vbe.mode, 0x114);
    EXPECT_TRUE(card.Vbe.linear);
    EXPECT_EQ(card.LinearWindowLow, 0xE0000000u);
    EXPECT_EQ(card.LinearWindowHigh, 0xE0FFFFFFu);
    EXPECT_TRUE(card.LinearWindowState);
    EXPECT_EQ(chip.BytesPerPixel, 2);
    EXPECT_EQ(chip.VirtWidth, 800);
    EXPECT_EQ(card.Memory[100], 0);
    EXPECT_EQ(Read(4), 1);
    EXPECT_EQ(card.ScreenWidth, 800);

    // The mode registers are locked while the mode is on.
    Write(1, 1024);
    EXPECT_EQ(chip.XRes, 800);

    // X_OFFSET 16, Y_OFFSET 2: (2 x 800 + 16) x 2 bytes.
    Write(8, 16);
    Write(9, 2);
    EXPECT_EQ(card.DisplayViewOffset, 3232u);
    EXPECT_EQ(Read(8), 16);
    EXPECT_EQ(Read(9), 2);

    // Off, then on again with bit 7: memory kept; without bit 6 the frame buffer is gone, and a
    // virtual width moves nothing in a banked mode.
    Write(4, 0x00);
    EXPECT_FALSE(card.Vbe.enabled);
    card.Memory[100] = 0x5A;
    Enable(800, 600, 16, 0xC1);
    EXPECT_TRUE(card.Vbe.linear);
    EXPECT_EQ(card.Memory[100], 0x5A);
    Write(4, 0x00);
    Enable(800, 600, 16, 0x81);
    EXPECT_TRUE(card.Vbe.enabled);
    EXPECT_FALSE(card.Vbe.linear);
    EXPECT_FALSE(card.LinearWindowState);
    EXPECT_EQ(card.LinearWindowLow, 0xFFFFFFFFu);
    EXPECT_EQ(card.Memory[100], 0x5A);
    Write(8, 4);
    EXPECT_EQ(card.DisplayViewOffset, 8u);
    Write(6, 1024);
    EXPECT_EQ(chip.VirtWidth, 1024);
    EXPECT_EQ(card.DisplayViewOffset, 8u);

    // BANK 0105h: bank 5.
    Write(5, 0x0105);
    EXPECT_EQ(card.ReadBank, 5);
    EXPECT_EQ(card.WriteBank, 5);
    EXPECT_EQ(Read(5), 5);
}

TEST_F(VgaBochsTest, CombinationsWithoutAModeSetNone) {
    const struct {
        uint16_t x;
        uint16_t y;
        uint16_t bpp;
        int32_t mode;
    } rows[] = {
        {1280, 1024, 8, -1},  {320, 240, 8, -1},     {640, 400, 16, -1},    {800, 600, 12, -1},
        {320, 200, 8, 0x146}, {320, 240, 24, 0x12F}, {640, 400, 32, 0x141}, {1024, 768, 15, 0x116},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "x" << row.y << "x" << row.bpp);
        Write(4, 0x00);
        Enable(row.x, row.y, row.bpp, 0x01);
        EXPECT_EQ(card.Vbe.enabled, row.mode >= 0);
        EXPECT_EQ(Read(4), row.mode >= 0 ? 1 : 0);
        EXPECT_EQ(chip.VirtWidth, row.x);
        if (row.mode >= 0) {
            EXPECT_EQ(card.Vbe.mode, row.mode);
        }
    }
}

TEST_F(VgaBochsTest, ADisableOverALargeVgaPictureIsDeferred) {
    Enable(640, 480, 8, 0x01);
    ASSERT_TRUE(card.Vbe.enabled);
    // The VGA registers describe 720 x 480 graphics: 90 characters of 8 dots, 480 lines.
    machine.Crtc(0x11, 0x00);
    machine.Crtc(0x01, 89);
    machine.Crtc(0x12, 0xDF);
    machine.Crtc(0x07, 0x02);
    machine.Gfx(0x06, 0x05);
    ASSERT_TRUE(card.GraphicsController->graphicsMode);
    Write(4, 0x00);
    EXPECT_TRUE(card.Vbe.enabled);
    EXPECT_EQ(chip.EnableReg, 0x01);
    EXPECT_EQ(chip.AppliedEnable, 0x00);
    // The next read leaves VBE.
    Index(1);
    uint8_t retry = 0;
    machine.ports->ReadWord(0x1CF, 0, &retry);
    EXPECT_FALSE(card.Vbe.enabled);
    EXPECT_EQ(chip.EnableReg, 0x00);

    // A change to text completes it too; a smaller picture is left at once.
    Enable(640, 480, 8, 0x01);
    Write(4, 0x00);
    ASSERT_TRUE(card.Vbe.enabled);
    machine.Gfx(0x06, 0x04);
    EXPECT_FALSE(card.Vbe.enabled);
    machine.Crtc(0x01, 79);
    machine.Gfx(0x06, 0x05);
    Enable(640, 480, 8, 0x01);
    Write(4, 0x00);
    EXPECT_FALSE(card.Vbe.enabled);
}

TEST_F(VgaBochsTest, DisplayOffsetsFarOutsideTheMemoryDrawNothing) {
    Enable(1024, 768, 32, 0x41);
    Write(6, 0xFFFF);
    Write(8, 0xFFFF);
    Write(9, 0xFFFF);
    EXPECT_EQ(card.DisplayViewOffset, 0xFFFFFFFFu);
    card.RenderFrame();
    // Back inside: the first line is drawn.
    card.Memory[0] = 0x44;
    Write(9, 0);
    Write(8, 0);
    Write(6, 1024);
    card.RenderFrame();
    EXPECT_EQ(machine.renderer.Pixel(0, 0), 0xFF000044u);
}

TEST_F(VgaBochsTest, ALinearPictureKeepsUpdating) {
    Enable(800, 600, 16, 0x41);
    card.RenderFrame();
    // A write through the window marks its KB: line 40 is drawn again, frame after frame.
    for (uint16_t colour : {0xF800, 0x07E0, 0x001F}) {
        machine.memory->WriteWord(0xA0000 + 40 * 1600 + 10 * 2, colour);
        card.RenderFrame();
        const uint32_t expected = 0xFF000000u | (uint32_t{colour} >> 11 & 0x1F) << 19 |
                                  (uint32_t{colour} >> 5 & 0x3F) << 10 |
                                  (uint32_t{colour} & 0x1F) << 3;
        EXPECT_EQ(machine.renderer.Pixel(10, 40), expected) << std::hex << colour;
    }
    // A line whose memory did not change is left as drawn.
    machine.renderer.rows[300][0] = 0xFF010203u;
    machine.memory->WriteWord(0xA0000, 0xFFFF);
    card.RenderFrame();
    EXPECT_EQ(machine.renderer.Pixel(0, 300), 0xFF010203u);
    EXPECT_EQ(machine.renderer.Pixel(0, 0), 0xFFF8FCF8u);
}

// Two pages of 640 x 480 at 8 bits, flipped with Y_OFFSET as a double-buffering program does:
// each flip shows the page at the new display start, also a page that was shown before.
TEST_F(VgaBochsTest, APageFlipShowsThePageAtTheNewStart) {
    Enable(640, 480, 8, 0x41);
    card.Dac->SetEntryScaled(1, std::array<uint8_t, 4>{0x3F, 0x00, 0x00, 0x00}.data());
    card.Dac->SetEntryScaled(2, std::array<uint8_t, 4>{0x00, 0x3F, 0x00, 0x00}.data());
    const uint32_t page = 640 * 480;
    std::memset(card.Memory, 1, page);
    std::memset(card.Memory + page, 2, page);
    card.RenderFrame();
    const struct {
        uint16_t yOffset;
        uint32_t colour;
    } flips[] = {{480, 0xFF00FC00u}, {0, 0xFF0000FCu}, {480, 0xFF00FC00u}, {0, 0xFF0000FCu}};
    for (const auto& flip : flips) {
        Write(9, flip.yOffset);
        card.RenderFrame();
        for (const int32_t y : {0, 240, 479}) {
            EXPECT_EQ(machine.renderer.Pixel(320, y), flip.colour)
                << "Y_OFFSET " << flip.yOffset << ", line " << y;
        }
    }
}

TEST_F(VgaBochsTest, TheSampleSwitchesTraceUnknownRegisters) {
    SvgaRegisterGroup& seq = chip.GroupAt(SvgaChip::kSeqGroup);
    seq.traceWrite[0] = true;
    machine.TakeLines();
    machine.Seq(0x0A, 0x05);
    EXPECT_EQ(machine.TakeLines(),
              std::vector<std::string>{"[SVGA BOCHS] =>SEQ[3C4_0Ah] = 05h (unknown)"});
    // The port read break still answers FFh.
    SvgaRegisterGroup& ports = chip.GroupAt(SvgaChip::kPortGroup);
    ports.breakRead[2] = true;
    machine.breakHook = vga_test::AlwaysBreak;
    EXPECT_EQ(machine.In(0x3BF), 0xFF);
}

TEST(VgaBochsDebugText, LinesOfThePlainVgaKind) {
    BochsBoard board(VgaCard::kKindBochsVga);
    VgaMachine& machine = board.machine;
    ASSERT_TRUE(machine.StartAt());
    machine.TakeLines();
    for (uint8_t c : {'a', 'b', '\0', 'c', '\r', '\n', '\n'}) {
        machine.Out(0x500, c);
    }
    EXPECT_EQ(machine.TakeLines(), std::vector<std::string>{"[SVGA BOCHS] abc"});
    // The dispi data port does nothing here.
    machine.Out(0x1CE, 0x00);
    uint8_t retry = 0;
    EXPECT_EQ(machine.ports->ReadWord(0x1CF, 0, &retry), 0xFFFF);
    EXPECT_EQ(machine.card->BochsChip->GetVideoMemoryKb(), 256u);

    // A line that never ends is logged every 1,000 characters.
    for (int i = 0; i < 2500; ++i) {
        machine.Out(0x503, 'x');
    }
    const std::vector<std::string> lines = machine.TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[SVGA BOCHS] " + std::string(1000, 'x'));
    EXPECT_EQ(machine.card->BochsChip->DebugLine.Length(), 500);
}

TEST(VgaBochsSettings, OnlyTheDerivedChipBindsAndBuilds) {
    VgaMachine machine;
    common::SettingsNode bochs;
    machine.card->BochsChip->BindSettings(&bochs, false);
    EXPECT_EQ(bochs.Values().size(), 28u);
    for (const char* key : {"TraceReadREG_3D4[0]", "BreakWriteREG_3CE[0]", "TraceWriteREG[1]",
                            "BreakReadREG[2]", "TraceWriteREG_3C0[0]"}) {
        EXPECT_EQ(bochs.Values().count(common::NarrowString(key)), 1u) << key;
    }
    common::SettingsNode enabledOnly;
    machine.card->BochsChip->BindSettings(&enabledOnly, true);
    EXPECT_TRUE(enabledOnly.Values().empty());
    common::SettingsNode sample;
    machine.card->SampleChip->BindSettings(&sample, false);
    EXPECT_TRUE(sample.Values().empty());

    EmuObjectNode sampleMenu;
    machine.card->SampleChip->BuildMenu(&sampleMenu, kMenuDebug);
    EmuObjectNode bochsMenu;
    machine.card->BochsChip->BuildMenu(&bochsMenu, kMenuDebug);
    EXPECT_GT(bochsMenu.ChildCount(), sampleMenu.ChildCount());
    // Ten trace submenus, "Trace All", a separator, ten break submenus, "Break On All", a
    // separator, "Select All" and "Clear All" after the device's own entries.
    const int n = bochsMenu.ChildCount();
    ASSERT_GE(n, 26);
    const int first = n - 26;
    auto caption = [&](int i) { return std::string(bochsMenu.Child(i)->Caption().CStr()); };
    EXPECT_EQ(caption(first), "Trace Write CRTC");
    EXPECT_EQ(caption(first + 1), "Trace Read CRTC");
    EXPECT_EQ(caption(first + 9), "Trace Read Regs");
    EXPECT_EQ(caption(first + 10), "Trace All");
    EXPECT_TRUE(bochsMenu.Child(first + 11)->IsSeparator());
    EXPECT_EQ(caption(first + 12), "Break On Write CRTC");
    EXPECT_EQ(caption(first + 22), "Break On All");
    EXPECT_EQ(bochsMenu.Child(n - 2)->TextId(), 78);
    EXPECT_EQ(bochsMenu.Child(n - 1)->TextId(), 79);
    // "Trace Write Regs": one check item for entry 2; its "Select All" sets all three switches.
    SvgaRegisterGroup& ports = machine.card->BochsChip->GroupAt(SvgaChip::kPortGroup);
    common::ObjectNode* regs = bochsMenu.Child(first + 8);
    ASSERT_EQ(caption(first + 8), "Trace Write Regs");
    ASSERT_EQ(regs->ChildCount(), 4);
    EXPECT_EQ(std::string(regs->Child(0)->Caption().CStr()), "(unknown)");
    regs->Child(2)->Activate();
    EXPECT_TRUE(ports.traceWrite[0] && ports.traceWrite[1] && ports.traceWrite[2]);
    EXPECT_TRUE(regs->IsChecked());
    bochsMenu.Child(n - 1)->Activate();
    EXPECT_FALSE(ports.traceWrite[0] || ports.traceWrite[2]);
    bochsMenu.Child(first + 22)->Activate();
    EXPECT_TRUE(ports.breakWrite[0] && ports.breakRead[2]);
    EXPECT_FALSE(ports.traceWrite[2]);
}

// The chip's records after the device block: saved, changed, loaded back.
TEST(VgaBochsState, RecordsRoundTripAndWrongLengthsFail) {
    BochsBoard board(VgaCard::kKindBochs);
    ASSERT_TRUE(board.machine.StartAt());
    SvgaBochsVbe& chip = *board.machine.card->BochsChip;
    chip.XRes = 800;
    chip.VirtWidth = 1234;
    chip.DebugLine.Assign("half", -1);
    chip.GroupAt(SvgaChip::kPortGroup).values[2] = 0x42;
    test::StateBuffer out;
    ASSERT_TRUE(chip.SaveState(out.block));
    const std::vector<uint8_t> saved = out.Bytes();

    chip.XRes = 0;
    chip.VirtWidth = 0;
    chip.DebugLine.Clear();
    chip.GroupAt(SvgaChip::kPortGroup).values[2] = 0;
    ASSERT_TRUE(LoadStateBytes(chip, saved));
    EXPECT_EQ(chip.XRes, 800);
    EXPECT_EQ(chip.VirtWidth, 1234);
    EXPECT_STREQ(chip.DebugLine.CStr(), "half");
    EXPECT_EQ(chip.GroupAt(SvgaChip::kPortGroup).values[2], 0x42);

    // "SREG" of 2, and a debug line of 1,000 characters.
    const long at = test::FieldValue(saved, "SREG");
    ASSERT_GT(at, 0);
    std::vector<uint8_t> damaged = saved;
    damaged[static_cast<size_t>(at)] = 2;
    EXPECT_FALSE(LoadStateBytes(chip, damaged));
    chip.DebugLine.Assign(std::string(1000, 'y').c_str(), -1);
    test::StateBuffer longLine;
    ASSERT_TRUE(chip.SaveState(longLine.block));
    damaged = longLine.Bytes();
    EXPECT_FALSE(LoadStateBytes(chip, damaged));
}

}  // namespace
}  // namespace emu
