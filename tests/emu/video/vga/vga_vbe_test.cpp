// SPDX-License-Identifier: GPL-2.0-or-later
// The VBE services of the VGA card: the mode list and mode information, the mode set and its
// exit, the banks, the palette entry, the scan lines of the direct-colour modes and the window
// handlers, on the 16 MB card of the Bochs chip.
#include "emu/video/vga/vbe_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_dac.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

class VgaVbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.card->DefaultKind = VgaCard::kKindBochs;
        ASSERT_TRUE(machine.StartAt());
        ASSERT_EQ(card.VideoMemoryBytes, 16384u * 1024);
    }

    uint8_t MemoryByte(uint32_t offset) const { return card.Memory[offset]; }

    VgaMachine machine;
    VgaCard& card = *machine.card;
    VbeState& vbe = machine.card->Vbe;
};

TEST_F(VgaVbeTest, TheModeListAndTheCurrentMode) {
    const struct {
        int32_t index;
        int32_t mode;
    } rows[] = {{0, 0x100}, {3, 0x105}, {9, 0x117}, {13, 0x115}, {23, 0x146}, {24, -1}};
    for (const auto& row : rows) {
        EXPECT_EQ(vbe.GetModeNumber(row.index), row.mode) << row.index;
    }
    EXPECT_EQ(vbe.GetModeNumber(-1), -1);
    ASSERT_TRUE(vbe.SetMode(0x4112));
    EXPECT_EQ(vbe.GetModeNumber(-1), 0x4112);
}

TEST_F(VgaVbeTest, ModeInformation) {
    std::array<uint8_t, 0x50> block{};
    block.fill(0xEE);
    ASSERT_TRUE(vbe.GetModeInfo(0x117, block.data()));
    auto word = [&](size_t at) { return block[at] | block[at + 1] << 8; };
    EXPECT_EQ(word(0x00), 0x009B);
    EXPECT_EQ(block[0x02], 0x07);
    EXPECT_EQ(word(0x04), 64);
    EXPECT_EQ(word(0x06), 64);
    EXPECT_EQ(word(0x08), 0xA000);
    EXPECT_EQ(word(0x10), 2048);
    EXPECT_EQ(word(0x12), 1024);
    EXPECT_EQ(word(0x14), 768);
    EXPECT_EQ(block[0x19], 16);
    EXPECT_EQ(block[0x1B], 6);
    // Red 5 at 11, green 6 at 5, blue 5 at 0.
    EXPECT_EQ((std::vector<uint8_t>(block.begin() + 0x1F, block.begin() + 0x25)),
              (std::vector<uint8_t>{5, 11, 6, 5, 5, 0}));
    EXPECT_EQ(word(0x32), 2048);
    // Without an extra area: 1 KB above the end of the 1 MB of RAM.
    EXPECT_EQ(word(0x28) | word(0x2A) << 16, 0x00100400);
    // The rest of the caller's block is not touched.
    EXPECT_EQ(block[0x44], 0xEE);

    // 32 bits: a reserved byte of 8 at 24; 8 bits: character cells and the packed-pixel model.
    ASSERT_TRUE(vbe.GetModeInfo(0x144, block.data()));
    EXPECT_EQ(block[0x25], 8);
    EXPECT_EQ(block[0x26], 24);
    ASSERT_TRUE(vbe.GetModeInfo(0x101, block.data()));
    EXPECT_EQ(block[0x16], 8);
    EXPECT_EQ(block[0x17], 16);
    EXPECT_EQ(block[0x1B], 4);
    EXPECT_EQ(word(0x10), 640);

    // Bit 14 makes the number unlisted: only the reserved byte.
    ASSERT_TRUE(vbe.GetModeInfo(0x4117, block.data()));
    for (size_t i = 0; i < VbeState::kModeInfoBytes; ++i) {
        EXPECT_EQ(block[i], i == 0x1E ? 1 : 0) << i;
    }
}

TEST_F(VgaVbeTest, SettingAndLeavingModes) {
    card.Memory[100] = 0x5A;
    ASSERT_TRUE(vbe.SetMode(0xC112));
    EXPECT_TRUE(vbe.enabled);
    EXPECT_TRUE(vbe.linear);
    EXPECT_EQ(vbe.mode, 0x112);
    EXPECT_EQ(vbe.width, 640);
    EXPECT_EQ(vbe.height, 480);
    EXPECT_EQ(MemoryByte(100), 0x5A);
    EXPECT_EQ(card.ScreenWidth, 640);
    EXPECT_EQ(card.ScreenHeight, 480);
    EXPECT_EQ(card.InstalledHandlers & 0x0F, VgaCard::kHandlersVbe);
    EXPECT_EQ(card.WindowReadHandler, &VgaCard::ReadLinear);

    ASSERT_TRUE(vbe.SetMode(0x0112));
    EXPECT_FALSE(vbe.linear);
    EXPECT_EQ(MemoryByte(100), 0x00);

    // An unlisted number with VBE on leaves VBE: banks 0 and the card's own handlers.
    ASSERT_TRUE(vbe.SetBanks(3, 4, 64));
    EXPECT_FALSE(vbe.SetMode(0x102));
    EXPECT_FALSE(vbe.enabled);
    EXPECT_EQ(card.ReadBank, 0);
    EXPECT_EQ(card.WriteBank, 0);
    EXPECT_EQ(card.ReadBankOffset, 0u);
    EXPECT_EQ(card.WriteBankOffset, 0u);
    EXPECT_EQ(card.InstalledHandlers & 0x0F, VgaCard::kHandlersDefault);
    // With VBE off it changes nothing.
    card.Memory[100] = 0x77;
    EXPECT_FALSE(vbe.SetMode(-1));
    EXPECT_FALSE(vbe.SetMode(0x10101));  // bit 16 matches no mode
    EXPECT_EQ(MemoryByte(100), 0x77);
}

TEST_F(VgaVbeTest, BanksOfTheSixteenMegabyteCard) {
    ASSERT_TRUE(vbe.SetMode(0x101));
    EXPECT_EQ(card.BankCount, 256);
    EXPECT_TRUE(vbe.SetBanks(255, 255, 64));
    EXPECT_EQ(card.ReadBankOffset, 255u * 65536);
    EXPECT_FALSE(vbe.SetBanks(256, 0, 64));
    EXPECT_EQ(card.ReadBank, 255);
    EXPECT_FALSE(vbe.SetBanks(0, 0, 0));
    EXPECT_FALSE(vbe.SetBanks(0, 0, 65));
    ASSERT_TRUE(vbe.SetBanks(-1, 3, 64));
    EXPECT_EQ(card.ReadBank, 255);
    EXPECT_EQ(card.WriteBank, 3);
    EXPECT_EQ(card.WriteBankOffset, 3u * 65536);
    // A granularity of 4 KB: sixteen banks per 64 KB.
    ASSERT_TRUE(vbe.SetBanks(17, -1, 4));
    EXPECT_EQ(card.ReadBankOffset, 17u * 4096);
    EXPECT_EQ(vbe.GetBank(), 17u);

    // The planar path behind bank 255 reaches about 64 MB into the 16 MB memory: the write is
    // dropped (ASan sees any byte outside) and the read answers all ones.
    EXPECT_FALSE(vbe.SetMode(-1));
    EXPECT_EQ(vbe.GetBank(), 0u);
    card.BankCount = 256;
    ASSERT_TRUE(vbe.SetBanks(255, 255, 64));
    machine.Seq(0x04, 0x06);
    machine.Gfx(0x05, 0x00);
    machine.Gfx(0x06, 0x05);
    card.PrepareFrame();
    machine.memory->WriteByte(0xA0000 + 0xFFFF, 0x12);
    EXPECT_EQ(machine.memory->ReadByte(0xA0000 + 0xFFFF, 0), 0xFF);
    card.RenderFrame();
}

TEST_F(VgaVbeTest, AScaledPaletteEntry) {
    uint8_t entry[4] = {0x3F, 0x00, 0x20, 0x00};
    card.Dac->SetEntryScaled(7, entry);
    EXPECT_EQ(card.PaletteColors[7], 0xFF8000FCu);
    EXPECT_TRUE(card.PaletteChanged);
    EXPECT_EQ((std::vector<uint8_t>(entry, entry + 4)),
              (std::vector<uint8_t>{0xFC, 0x00, 0x80, 0x00}));
    // The DAC entry keeps the 6-bit components.
    EXPECT_EQ((std::vector<uint8_t>(card.Dac->Palette[7], card.Dac->Palette[7] + 4)),
              (std::vector<uint8_t>{0x3F, 0x00, 0x20, 0x00}));
    uint8_t wraps[4] = {0x41, 0x00, 0x00, 0x09};
    card.Dac->SetEntryScaled(8, wraps);
    EXPECT_EQ(wraps[0], 0x04);
    EXPECT_EQ(wraps[3], 0x09);
    EXPECT_EQ(card.PaletteColors[8], 0xFF000004u);
}

TEST_F(VgaVbeTest, DirectColourScanLines) {
    const struct {
        int32_t mode;
        std::vector<uint8_t> pixel;
        uint32_t colour;
    } rows[] = {
        {0x110, {0xFF, 0x7F}, 0xFFF8F8F8u},              // 15 bits 7FFFh
        {0x110, {0x1F, 0x7C}, 0xFFF800F8u},              // red and blue
        {0x111, {0xFF, 0xFF}, 0xFFF8FCF8u},              // 16 bits FFFFh
        {0x111, {0xE0, 0x07}, 0xFF00FC00u},              // green only
        {0x112, {0x11, 0x22, 0x33}, 0xFF332211u},        // blue, green, red
        {0x142, {0x11, 0x22, 0x33, 0x99}, 0xFF332211u},  // the fourth byte ignored
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.mode);
        ASSERT_TRUE(vbe.SetMode(row.mode));
        // Pixel 3 of line 2.
        const uint32_t bytes = static_cast<uint32_t>(row.pixel.size());
        std::memcpy(card.Memory + (2 * 640 + 3) * bytes, row.pixel.data(), bytes);
        card.RenderFrame();
        EXPECT_EQ(machine.renderer.Pixel(3, 2), row.colour);
        EXPECT_EQ(machine.renderer.Pixel(2, 2), 0xFF000000u);
    }
    // 8 bits through the palette.
    ASSERT_TRUE(vbe.SetMode(0x101));
    ASSERT_TRUE(card.SetPaletteEntry(0x42, 0x12, 0x34, 0x56));
    card.Memory[640 * 479 + 639] = 0x42;
    card.RenderFrame();
    EXPECT_EQ(machine.renderer.Pixel(639, 479), 0xFF123456u);
}

TEST_F(VgaVbeTest, LinesOutsideTheMemoryAreNotDrawn) {
    ASSERT_TRUE(vbe.SetMode(0x144));
    card.RenderFrame();
    machine.renderer.rows[5][0] = 0xFF010203u;
    // A display start a few lines before the end: those lines draw, the rest stay.
    card.DisplayViewOffset = card.VideoMemoryBytes - 4 * 4096;
    std::memset(card.Memory + card.VideoMemoryBytes - 4096, 0x40, 4096);
    card.MemoryChanged = true;
    card.RenderFrame();
    EXPECT_EQ(machine.renderer.Pixel(0, 3), 0xFF404040u);
    EXPECT_EQ(machine.renderer.Pixel(0, 5), 0xFF010203u);
}

TEST_F(VgaVbeTest, WindowHandlers) {
    ASSERT_TRUE(vbe.SetMode(0x101));
    ASSERT_TRUE(vbe.SetBanks(2, 1, 64));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    std::memcpy(card.Memory + 2 * 65536 + 0x10, bytes, 4);
    uint32_t value = 0;
    ASSERT_TRUE(VgaCard::ReadLinear(static_cast<Device*>(&card), 0xA0010, 4, &value, 0));
    EXPECT_EQ(value, 0x04030201u);
    uint64_t wide = 0;
    EXPECT_FALSE(VgaCard::ReadLinear(static_cast<Device*>(&card), 0xA0010, 8, &wide, 0));
    // The guest's dword read through the memory map.
    EXPECT_EQ(machine.memory->ReadDword(0xA0010, 0), 0x04030201u);

    card.MemoryChanged = false;
    const uint64_t eight = 0x8877665544332211ull;
    ASSERT_TRUE(VgaCard::WriteLinear(static_cast<Device*>(&card), 0xA0020, 8, &eight));
    EXPECT_EQ(card.Memory[65536 + 0x20], 0x11);
    EXPECT_EQ(card.Memory[65536 + 0x27], 0x88);
    EXPECT_TRUE(card.MemoryChanged);
    // A declined size still counts as a change.
    card.MemoryChanged = false;
    EXPECT_FALSE(VgaCard::WriteLinear(static_cast<Device*>(&card), 0xA0020, 3, &eight));
    EXPECT_TRUE(card.MemoryChanged);

    // A bank past a small memory: the bytes outside read all ones and are not written.
    card.BankCount = 512;
    ASSERT_TRUE(vbe.SetBanks(256, 256, 64));
    EXPECT_EQ(machine.memory->ReadDword(0xA0000, 0), 0xFFFFFFFFu);
    machine.memory->WriteDword(0xA0000, 0x12345678u);
}

}  // namespace
}  // namespace emu
