// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA DAC: colour loads and reads through the index and data ports, the host palette, the
// PEL mask and the hidden command register, the new-block break and the state record.
#include "emu/video/vga/vga_dac.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "emu/core/bus_test_support.h"
#include "emu/video/vga/vga_card.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

class VgaDacTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.StartAt());
        machine.TakeLines();
    }
    VgaCard& Card() { return *machine.card; }
    VgaDac& Dac() { return *machine.card->Dac; }
    void LoadColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
        machine.Out(0x3C8, index);
        machine.Out(0x3C9, red);
        machine.Out(0x3C9, green);
        machine.Out(0x3C9, blue);
    }

    VgaMachine machine;
};

TEST_F(VgaDacTest, AColourLoadSetsTheEntryAndTheHostColour) {
    EXPECT_EQ(machine.In(0x3C7), 0);
    EXPECT_EQ(machine.In(0x3C6), 0xFF);
    Card().PaletteChanged = false;
    LoadColour(0x10, 0x3F, 0x20, 0x00);
    EXPECT_EQ(Dac().Palette[0x10][2], 0x3F);
    EXPECT_EQ(Dac().Palette[0x10][1], 0x20);
    EXPECT_EQ(Dac().Palette[0x10][0], 0x00);
    EXPECT_EQ(Card().PaletteColors[0x10], 0xFFFC8000u);
    EXPECT_TRUE(Card().PaletteChanged);
    EXPECT_EQ(Dac().WriteIndex, 0x11);
    EXPECT_EQ(Dac().WritePhase, 2);
    EXPECT_EQ(machine.In(0x3C8), 0x11);

    // The registers are six bits wide: the colour and the readback take the low six bits (a
    // program tells a 6-bit DAC from an 8-bit one by writing FFh and reading it back).
    LoadColour(0x20, 0xC5, 0xFF, 0x40);
    EXPECT_EQ(Card().PaletteColors[0x20], 0xFF14FC00u);
    machine.Out(0x3C7, 0x20);
    EXPECT_EQ(machine.In(0x3C9), 0x05);
    EXPECT_EQ(machine.In(0x3C9), 0x3F);
    EXPECT_EQ(machine.In(0x3C9), 0x00);
}

// The VBE palette service takes 6-bit components as the data port does: they read back as set,
// and a later load of one component through the port keeps the other two.
TEST_F(VgaDacTest, AColourSetThroughTheVbeServiceReadsBackAsSet) {
    uint8_t entry[4] = {0x10, 0x20, 0x3F, 0x00};  // blue, green, red, spare
    Dac().SetEntryScaled(5, entry);
    EXPECT_EQ(Card().PaletteColors[5], 0xFFFC8040u);
    machine.Out(0x3C7, 0x05);
    EXPECT_EQ(machine.In(0x3C9), 0x3F);
    EXPECT_EQ(machine.In(0x3C9), 0x20);
    EXPECT_EQ(machine.In(0x3C9), 0x10);
    machine.Out(0x3C8, 0x05);
    machine.Out(0x3C9, 0x2A);  // red only
    EXPECT_EQ(Card().PaletteColors[5], 0xFFA88040u);
}

TEST_F(VgaDacTest, ReadsRunThroughTheComponentsAndWrap) {
    LoadColour(0x05, 0x01, 0x02, 0x03);
    LoadColour(0xFF, 0x11, 0x12, 0x13);
    EXPECT_EQ(Dac().WriteIndex, 0x00);
    machine.Out(0x3C7, 0x05);
    EXPECT_EQ(machine.In(0x3C7), 3);
    // A peek leaves index and phase.
    EXPECT_EQ(machine.Peek(0x3C9), 0x01);
    EXPECT_EQ(machine.In(0x3C9), 0x01);
    EXPECT_EQ(machine.In(0x3C9), 0x02);
    EXPECT_EQ(machine.In(0x3C9), 0x03);
    EXPECT_EQ(Dac().ReadIndex, 0x06);
    machine.Out(0x3C7, 0xFF);
    for (uint8_t expected : {0x11, 0x12, 0x13}) {
        EXPECT_EQ(machine.In(0x3C9), expected);
    }
    EXPECT_EQ(Dac().ReadIndex, 0x00);
    machine.Out(0x3C8, 0x00);
    EXPECT_EQ(machine.In(0x3C7), 0);
}

TEST_F(VgaDacTest, ThePelMaskRedrawsOnlyWhenItChanges) {
    Card().MemoryChanged = false;
    machine.Out(0x3C6, 0xFF);
    EXPECT_FALSE(Card().MemoryChanged);
    machine.Out(0x3C6, 0x0F);
    EXPECT_TRUE(Card().MemoryChanged);
    EXPECT_EQ(machine.In(0x3C6), 0x0F);
    // With the plain DAC the mask stays at 3C6h however often it is read, also once the count
    // of reads has come to the top of what it holds (a guest polling 3C6h gets there).
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(machine.In(0x3C6), 0x0F);
    }
    Dac().MaskReadCount = std::numeric_limits<decltype(Dac().MaskReadCount)>::max();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(machine.In(0x3C6), 0x0F);
    }
}

TEST_F(VgaDacTest, TheCommandRegisterFollowsFourMaskReads) {
    Dac().Model = 1;
    Dac().Command = 0x20;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(machine.In(0x3C6), 0xFF) << i;
    }
    EXPECT_EQ(machine.In(0x3C6), 0x21);
    EXPECT_EQ(machine.In(0x3C6), 0x21);
    machine.Out(0x3C6, 0xBF);
    EXPECT_EQ(Dac().Command, 0xA0);
    EXPECT_EQ(Dac().PelMask, 0xFF);
    EXPECT_EQ(machine.In(0x3C6), 0xA0);
    // A peek of another port keeps the command reachable; a read returns to the mask.
    machine.Peek(0x3C7);
    EXPECT_EQ(machine.In(0x3C6), 0xA0);
    for (uint32_t port : {0x3C7u, 0x3C8u, 0x3C9u}) {
        for (int i = 0; i < 4; ++i) {
            machine.In(0x3C6);
        }
        machine.In(port);
        EXPECT_EQ(machine.In(0x3C6), 0xFF) << std::hex << port;
    }
    for (int i = 0; i < 4; ++i) {
        machine.In(0x3C6);
    }
    machine.Out(0x3C8, 0x00);
    EXPECT_EQ(machine.In(0x3C6), 0xFF);
}

TEST_F(VgaDacTest, TheNewBlockBreakTripsOncePerLoad) {
    machine.breakHook = vga_test::AlwaysBreak;
    Dac().BreakWriteNDATA = true;
    machine.Out(0x3C8, 0x00);
    machine.Out(0x3C9, 0x3F);
    // The break stored nothing and left the index and phase.
    EXPECT_EQ(Dac().Palette[0][2], 0);
    EXPECT_EQ(Dac().WriteIndex, 0);
    EXPECT_EQ(Dac().WritePhase, 2);
    EXPECT_EQ(machine.TakeLines(),
              std::vector<std::string>{"[VGA DAC BREAK] =>DATA [ 00h ].R = 3Fh"});
    // The repeated write and the rest of the sequential load pass.
    for (int i = 0; i < 3 * 4; ++i) {
        machine.Out(0x3C9, 0x3F);
    }
    EXPECT_TRUE(machine.TakeLines().empty());
    EXPECT_EQ(Dac().WriteIndex, 4);
    EXPECT_EQ(Card().PaletteColors[3], 0xFFFCFCFCu);
    // Moving the index elsewhere starts a new block.
    machine.Out(0x3C8, 0x40);
    machine.Out(0x3C9, 0x01);
    EXPECT_EQ(machine.TakeLines().size(), 1u);
    machine.breakHook = nullptr;
}

TEST_F(VgaDacTest, TraceLines) {
    Dac().TraceWriteWINDEX = Dac().TraceWriteDATA = Dac().TraceReadDATA = true;
    Dac().TraceReadSTATE = Dac().TraceWritePELMASK = true;
    machine.Out(0x3C8, 0x10);
    machine.Out(0x3C9, 0x3F);
    machine.Out(0x3C7, 0x10);
    machine.In(0x3C9);
    machine.In(0x3C7);
    machine.Out(0x3C6, 0x0F);
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{
                  "[VGA DAC] =>WRITE_INDEX = 10h (index of DAC color to write)",
                  "[VGA DAC] =>DATA [ 10h ].R = 3Fh", "[VGA DAC] <=DATA [ 10h ].R = 3Fh",
                  "[VGA DAC] <=STATE = 3 (DAC in reading mode)", "[VGA DAC] =>PELMASK = 0Fh"}));
}

TEST_F(VgaDacTest, TheStateRecordRoundTrips) {
    LoadColour(0x07, 0x01, 0x02, 0x03);
    machine.Out(0x3C9, 0x2A);
    machine.Out(0x3C6, 0x3C);
    Dac().Model = 1;
    test::StateBuffer saved;
    ASSERT_TRUE(Dac().SaveState(saved.block));

    VgaMachine other;
    ASSERT_TRUE(other.StartAt());
    saved.Rewind();
    common::NarrowString context;
    ASSERT_TRUE(other.card->Dac->LoadState(saved.block, context));
    VgaDac& loaded = *other.card->Dac;
    EXPECT_EQ(loaded.PelMask, 0x3C);
    EXPECT_EQ(loaded.WriteIndex, 0x08);
    EXPECT_EQ(loaded.WritePhase, 1);
    EXPECT_EQ(loaded.Palette[0x08][2], 0x2A);
    EXPECT_EQ(loaded.Palette[0x07][0], 0x03);
    EXPECT_EQ(loaded.Model, 1);

    // The DAC's own "VER" comes right before "PMSK", after the device records.
    std::vector<uint8_t> bytes = saved.Bytes();
    const long mask = test::FindField(bytes, "PMSK");
    ASSERT_GT(mask, 0);
    const auto version = static_cast<size_t>(mask) - 1;
    ASSERT_EQ(bytes[version - 1], 0x00);  // the type byte of a u8 record
    bytes[version] = 1;
    test::StateBuffer bad(bytes);
    EXPECT_FALSE(other.card->Dac->LoadState(bad.block, context));
}

}  // namespace
}  // namespace emu
