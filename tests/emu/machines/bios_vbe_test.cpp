// SPDX-License-Identifier: GPL-2.0-or-later
// INT 10h AH=4Fh with the VGA video type on the VGA board with the 16 MB Bochs card: controller
// and mode information, the mode set and query, window control, palette data, and the OEM string
// and mode list of the video option ROM. The board gets a made-up Bochs VGA BIOS image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emu/core/pc_machine_test_support.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_dac.h"
#include "tests/emu/video/vga/vga_bios_board.h"

namespace emu {
namespace {

using test::InstalledProgram;
using vga_test::VgaBiosBoard;

// The guest buffer at 2000:0100.
constexpr uint16_t kBufferSegment = 0x2000;
constexpr uint16_t kBufferOffset = 0x0100;
constexpr uint32_t kBuffer = 0x20100;

class BiosVbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstalledProgram::WriteFile(program.D() + "VGABios-Release.bin", {0x55, 0xAA, 0x40});
        board.card->SkipBiosImage = false;
        board.card->VideoKind = VgaCard::kKindBochs;
        ASSERT_TRUE(board.PowerOn(ExtraArea()));
        cpu = board.cpu;
        card = board.card;
        cpu->LoadDataSegment(&cpu->ES, kBufferSegment, false);
    }
    virtual uint32_t ExtraArea() const { return 0; }

    // INT 10h with AX, BX, CX, DX and DI at the buffer.
    bool Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        test::LoadCallRegisters(*cpu, ax, bx, cx, dx);
        cpu->EDI = kBufferOffset;
        return board.bios->HandleInt10(0x10, cpu);
    }
    uint32_t Ram32(uint32_t address) const {
        return board.Ram16(address) | static_cast<uint32_t>(board.Ram16(address + 2)) << 16;
    }

    InstalledProgram program;
    VgaBiosBoard board;
    X86Cpu8086* cpu = nullptr;
    VgaCard* card = nullptr;
};

TEST_F(BiosVbeTest, ControllerInformationAndTheRomStrings) {
    std::memcpy(board.memory->RamBase() + kBuffer, "VBE2", 4);
    board.memory->RamBase()[kBuffer + 0x22] = 0xEE;
    ASSERT_TRUE(Int10(0x4F00));
    EXPECT_EQ(cpu->AX(), 0x004F);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(board.memory->RamBase() + kBuffer), 4),
              "VESA");
    EXPECT_EQ(board.Ram16(kBuffer + 4), 0x0200);
    EXPECT_EQ(Ram32(kBuffer + 6), 0xC000FC00u);
    EXPECT_EQ(Ram32(kBuffer + 0x0A), 0u);
    EXPECT_EQ(Ram32(kBuffer + 0x0E), 0xC000FC08u);
    EXPECT_EQ(board.Ram16(kBuffer + 0x12), 256);
    EXPECT_EQ(Ram32(kBuffer + 0x1E), 0u);
    EXPECT_EQ(board.Ram8(kBuffer + 0x22), 0xEE);
    // Without "VBE2": version 1.2.
    std::memcpy(board.memory->RamBase() + kBuffer, "VBE1", 4);
    ASSERT_TRUE(Int10(0x4F00));
    EXPECT_EQ(board.Ram16(kBuffer + 4), 0x0102);

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(board.memory->RamBase() + 0xCFC00)),
              "QOR/VBE");
    std::vector<uint16_t> modes;
    for (uint32_t a = 0xCFC08; board.Ram16(a) != 0xFFFF && modes.size() < 30; a += 2) {
        modes.push_back(board.Ram16(a));
    }
    ASSERT_EQ(modes.size(), 24u);
    EXPECT_EQ(modes.front(), 0x100);
    EXPECT_EQ(modes[9], 0x117);
    EXPECT_EQ(modes.back(), 0x146);
}

TEST_F(BiosVbeTest, ModeInformation) {
    std::memset(board.memory->RamBase() + kBuffer, 0xEE, 0x120);
    ASSERT_TRUE(Int10(0x4F01, 0, 0x0101));
    EXPECT_EQ(cpu->AX(), 0x004F);
    EXPECT_EQ(board.Ram16(kBuffer + 0x00), 0x009B);
    EXPECT_EQ(board.Ram16(kBuffer + 0x10), 640);
    EXPECT_EQ(board.Ram16(kBuffer + 0x12), 640);
    EXPECT_EQ(board.Ram16(kBuffer + 0x14), 480);
    EXPECT_EQ(Ram32(kBuffer + 0x28), 0x00100400u);
    // Zeros from 2Ch to FFh (the linear bytes per line too), nothing after.
    EXPECT_EQ(board.Ram16(kBuffer + 0x32), 0);
    EXPECT_EQ(board.Ram8(kBuffer + 0xFF), 0);
    EXPECT_EQ(board.Ram8(kBuffer + 0x100), 0xEE);

    // A mode outside the list: AH=01h, nothing written.
    std::memset(board.memory->RamBase() + kBuffer, 0xEE, 0x100);
    ASSERT_TRUE(Int10(0x4F01, 0, 0x4101));
    EXPECT_EQ(cpu->AX(), 0x014F);
    EXPECT_EQ(board.Ram8(kBuffer), 0xEE);
}

TEST_F(BiosVbeTest, ModesWindowsAndPalette) {
    // Without a VBE mode the current mode is the standard VGA mode.
    ASSERT_TRUE(Int10(0x0013));
    ASSERT_TRUE(Int10(0x4F03, 0x1234));
    EXPECT_EQ(cpu->AX(), 0x004F);
    EXPECT_EQ(cpu->BX(), 0x0013);
    // Window control needs a VBE mode.
    ASSERT_TRUE(Int10(0x4F05, 0x0000, 0, 3));
    EXPECT_EQ(cpu->AX(), 0x014F);

    ASSERT_TRUE(Int10(0x4F02, 0x4101));
    EXPECT_EQ(cpu->AX(), 0x004F);
    ASSERT_TRUE(Int10(0x4F03));
    EXPECT_EQ(cpu->AX(), 0x004F);
    EXPECT_EQ(cpu->BX(), 0x4101);
    ASSERT_TRUE(Int10(0x4F02, 0x0102));
    EXPECT_EQ(cpu->AX(), 0x014F);
    EXPECT_TRUE(card->Vbe.enabled);

    ASSERT_TRUE(Int10(0x4F02, 0x0101));
    ASSERT_TRUE(Int10(0x4F05, 0x0000, 0, 3));
    EXPECT_EQ(cpu->AX(), 0x004F);
    ASSERT_TRUE(Int10(0x4F05, 0x0100));
    EXPECT_EQ(cpu->AX(), 0x004F);
    EXPECT_EQ(cpu->DX(), 3);
    // Window B, and a bank past the memory.
    ASSERT_TRUE(Int10(0x4F05, 0x0001, 0, 1));
    EXPECT_EQ(cpu->AX(), 0x014F);
    card->BankCount = 4;
    ASSERT_TRUE(Int10(0x4F05, 0x0000, 0, 4));
    EXPECT_EQ(cpu->AX(), 0x014F);
    // The position is the whole of DX: 0101h is past the memory, not bank 1.
    ASSERT_TRUE(Int10(0x4F05, 0x0000, 0, 0x0101));
    EXPECT_EQ(cpu->AX(), 0x014F);
    ASSERT_TRUE(Int10(0x4F05, 0x0100));
    EXPECT_EQ(cpu->DX(), 3);

    // Palette data: CX entries from ES:DI into the entries from DX on; the others keep theirs,
    // so a program that sets entries 16 and 17 leaves 0-15 as they were.
    const uint8_t entries[] = {0x3F, 0x00, 0x20, 0x00, 0x01, 0x02, 0x03, 0x00, 0x3F, 0x3F, 0x3F, 0};
    std::memcpy(board.memory->RamBase() + kBuffer, entries, sizeof(entries));
    std::vector<uint32_t> expected(card->PaletteColors, card->PaletteColors + 256);
    ASSERT_TRUE(Int10(0x4F09, 0x0000, 2, 16));
    EXPECT_EQ(cpu->AX(), 0x004F);
    expected[16] = 0xFF8000FCu;
    expected[17] = 0xFF0C0804u;
    EXPECT_EQ(std::vector<uint32_t>(card->PaletteColors, card->PaletteColors + 256), expected);
    // A block that would pass entry 255 stops there.
    ASSERT_TRUE(Int10(0x4F09, 0x0000, 3, 255));
    EXPECT_EQ(cpu->AX(), 0x004F);
    expected[255] = 0xFF8000FCu;
    EXPECT_EQ(std::vector<uint32_t>(card->PaletteColors, card->PaletteColors + 256), expected);

    // 4F04h: AX as it was.
    ASSERT_TRUE(Int10(0x4F04));
    EXPECT_EQ(cpu->AX(), 0x4F04);
    // The VGA mode set leaves VBE.
    ASSERT_TRUE(Int10(0x0003));
    EXPECT_FALSE(card->Vbe.enabled);
}

// 4F09h reads the palette back (BL=01h) as either form of the set (00h, or 80h at the retrace)
// or the DAC's ports left it; the secondary palette (02h, 03h) does not exist, so those calls
// fail.
TEST_F(BiosVbeTest, PaletteDataIsReadBackAndTheSecondaryPaletteFails) {
    for (const uint8_t set : {0x00, 0x80}) {
        SCOPED_TRACE(int{set});
        const uint8_t entries[] = {
            0x3F, 0x00, static_cast<uint8_t>(0x20 + set / 0x40), 0x00, 0x01, 0x02, 0x03, 0x00};
        std::memcpy(board.memory->RamBase() + kBuffer, entries, sizeof(entries));
        ASSERT_TRUE(Int10(0x4F09, set, 2, 16));
        EXPECT_EQ(cpu->AX(), 0x004F);
        std::memset(board.memory->RamBase() + kBuffer, 0xEE, 12);
        ASSERT_TRUE(Int10(0x4F09, 0x0001, 2, 16));
        EXPECT_EQ(cpu->AX(), 0x004F);
        const uint8_t* buffer = board.memory->RamBase() + kBuffer;
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 9),
                  std::vector<uint8_t>({entries[0], entries[1], entries[2], entries[3], entries[4],
                                        entries[5], entries[6], entries[7], 0xEE}));
    }
    // A colour loaded through the DAC's ports (AX=1010h: red 30h, green 20h, blue 10h) reads
    // back in the order blue, green, red.
    ASSERT_TRUE(Int10(0x1010, 0x0011, 0x2010, 0x3000));
    ASSERT_TRUE(Int10(0x4F09, 0x0001, 1, 0x11));
    EXPECT_EQ(Ram32(kBuffer), 0x00302010u);
    const std::vector<uint32_t> colours(card->PaletteColors, card->PaletteColors + 256);
    for (const uint8_t secondary : {0x02, 0x03}) {
        SCOPED_TRACE(int{secondary});
        std::memset(board.memory->RamBase() + kBuffer, 0xEE, 8);
        ASSERT_TRUE(Int10(0x4F09, secondary, 2, 16));
        EXPECT_EQ(cpu->AX(), 0x014F);
        EXPECT_EQ(board.Ram8(kBuffer), 0xEE);
        EXPECT_EQ(std::vector<uint32_t>(card->PaletteColors, card->PaletteColors + 256), colours);
    }
}

// A standard VGA mode number is set as INT 10h AH=00h sets it, and leaves VBE; bit 15 keeps the
// video memory as bit 7 of AL does.
TEST_F(BiosVbeTest, AVgaModeNumberSetsTheVgaMode) {
    const struct {
        uint16_t bx;
        uint8_t mode;
    } rows[] = {{0x0003, 0x03}, {0x0013, 0x13}, {0x8012, 0x12}};
    for (const auto& row : rows) {
        ASSERT_TRUE(Int10(0x4F02, 0x4101));
        ASSERT_TRUE(card->Vbe.enabled);
        ASSERT_TRUE(Int10(0x4F02, row.bx));
        EXPECT_EQ(cpu->AX(), 0x004F) << row.bx;
        EXPECT_FALSE(card->Vbe.enabled) << row.bx;
        EXPECT_EQ(board.Ram8(0x449), row.mode) << row.bx;
    }
    // Not a mode of either kind.
    ASSERT_TRUE(Int10(0x4F02, 0x0050));
    EXPECT_EQ(cpu->AX(), 0x014F);
}

// The VBE window is the 64 KB at A000h that the mode information gives: in a VBE mode the rest
// of the card's 128 KB window (B0000h-BFFFFh, where programs that take the screen for text write
// at B800h) reaches no video memory and reads all ones, whichever memory map the VGA mode before
// it selected; a VGA mode set afterwards answers at B8000h again.
TEST_F(BiosVbeTest, AVbeModeDecodesOnlyItsWindowAtA000h) {
    for (const uint8_t vgaMode : {0x03, 0x12, 0x13}) {
        SCOPED_TRACE(int{vgaMode});
        ASSERT_TRUE(Int10(vgaMode));
        ASSERT_TRUE(Int10(0x4F02, 0x0101));
        ASSERT_EQ(cpu->AX(), 0x004F);
        ASSERT_TRUE(Int10(0x4F05, 0x0000, 0, 1));
        const std::vector<uint8_t> before(card->Memory, card->Memory + 0x40000);
        for (const uint32_t address : {0xB0000u, 0xB0010u, 0xB8000u, 0xB8F9Eu, 0xBFFFFu}) {
            board.memory->WriteByte(address, 0x5A);
            EXPECT_EQ(board.memory->ReadByte(address, 0), 0xFF) << address;
        }
        EXPECT_TRUE(std::equal(before.begin(), before.end(), card->Memory));
        board.memory->WriteByte(0xAFFFF, 0x6B);
        EXPECT_EQ(card->Memory[0x1FFFF], 0x6B);
    }
    ASSERT_TRUE(Int10(0x0003));
    board.memory->WriteByte(0xB8000, 0x41);
    EXPECT_EQ(board.memory->ReadByte(0xB8000, 0), 0x41);
}

// A mode number that the card does not list fails, and the mode that was on stays on with its
// bank, its picture and its memory, as after a mode larger than the memory.
TEST_F(BiosVbeTest, AnUnlistedModeFailsAndKeepsTheCurrentMode) {
    const uint16_t unlisted[] = {0x0102, 0x0107, 0x011A, 0x2101, 0x4107, 0x8107, 0x7FFF};
    for (const uint16_t number : unlisted) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(Int10(0x4F02, 0x4111));
        ASSERT_TRUE(Int10(0x4F05, 0x0000, 0, 2));
        board.memory->WriteByte(0xA0010, 0x5A);
        ASSERT_TRUE(Int10(0x4F02, number));
        EXPECT_EQ(cpu->AX(), 0x014F);
        EXPECT_TRUE(card->Vbe.enabled);
        ASSERT_TRUE(Int10(0x4F03));
        EXPECT_EQ(cpu->AX(), 0x004F);
        EXPECT_EQ(cpu->BX(), 0x4111);
        ASSERT_TRUE(Int10(0x4F05, 0x0100));
        EXPECT_EQ(cpu->DX(), 2);
        EXPECT_EQ(board.memory->ReadByte(0xA0010, 0), 0x5A);
        EXPECT_EQ(card->Memory[0x20010], 0x5A);
    }
    // Without a VBE mode the VGA mode stays as it was.
    ASSERT_TRUE(Int10(0x0013));
    ASSERT_TRUE(Int10(0x4F02, 0x0107));
    EXPECT_EQ(cpu->AX(), 0x014F);
    EXPECT_FALSE(card->Vbe.enabled);
    EXPECT_EQ(board.Ram8(0x449), 0x13);
}

// A VBE mode set from any VGA mode reaches the whole 64 KB of the bank through A000h, whatever
// window the previous mode's memory map select described (32 KB at B8000h for text).
TEST_F(BiosVbeTest, TheWindowOfAVbeModeIsTheWholeBankAfterAnyVgaMode) {
    const uint16_t offsets[] = {0x0000, 0x7FFF, 0x8000, 0x8001, 0xC000, 0xFFFF};
    for (const uint8_t vgaMode : {0x03, 0x07, 0x12, 0x13}) {
        SCOPED_TRACE(int{vgaMode});
        ASSERT_TRUE(Int10(vgaMode));
        ASSERT_TRUE(Int10(0x4F02, 0x0101));
        ASSERT_EQ(cpu->AX(), 0x004F);
        for (const uint16_t bank : {0, 1}) {
            ASSERT_TRUE(Int10(0x4F05, 0x0000, 0, bank));
            // A value of its own for each bank and offset.
            auto valueAt = [bank](uint16_t offset) {
                return static_cast<uint8_t>((offset >> 8) + offset + 0x11 * (bank + 1));
            };
            for (const uint16_t offset : offsets) {
                board.memory->WriteByte(0xA0000 + offset, valueAt(offset));
            }
            for (const uint16_t offset : offsets) {
                const uint8_t value = valueAt(offset);
                EXPECT_EQ(card->Memory[bank * 0x10000u + offset], value) << bank << ":" << offset;
                EXPECT_EQ(board.memory->ReadByte(0xA0000 + offset, 0), value)
                    << bank << ":" << offset;
            }
        }
    }
}

// The 256 KB card of kind 2 holds the 640 x 400 picture of mode 100h and no larger one: the
// mode information of a larger mode says it is not supported, and setting it fails.
TEST(BiosVbePlainVgaTest, ModesLargerThanTheMemoryAreNotSupported) {
    VgaBiosBoard board;
    ASSERT_TRUE(board.PowerOn());
    ASSERT_EQ(board.card->VideoMemoryBytes, 256u * 1024);
    X86Cpu8086* cpu = board.cpu;
    cpu->LoadDataSegment(&cpu->ES, kBufferSegment, false);
    auto int10 = [&](uint16_t ax, uint16_t bx, uint16_t cx) {
        cpu->EAX = ax;
        cpu->EBX = bx;
        cpu->ECX = cx;
        cpu->EDI = kBufferOffset;
        return board.bios->HandleInt10(0x10, cpu);
    };
    const struct {
        uint16_t mode;
        bool fits;
    } rows[] = {{0x100, true},  {0x146, true},  {0x10E, true}, {0x101, false},
                {0x111, false}, {0x105, false}, {0x144, false}};
    for (const auto& row : rows) {
        ASSERT_TRUE(int10(0x4F01, 0, row.mode));
        EXPECT_EQ(cpu->AX(), 0x004F) << row.mode;
        EXPECT_EQ(board.Ram16(kBuffer) & 1, row.fits ? 1 : 0) << row.mode;
        ASSERT_TRUE(int10(0x4F02, row.mode, 0));
        EXPECT_EQ(cpu->AX(), row.fits ? 0x004F : 0x014F) << row.mode;
        EXPECT_EQ(board.card->Vbe.enabled, row.fits) << row.mode;
        ASSERT_TRUE(int10(0x0003, 0, 0));
    }
    // A mode that does not fit leaves the current one as it was.
    ASSERT_TRUE(int10(0x4F02, 0x0100, 0));
    ASSERT_TRUE(int10(0x4F02, 0x0101, 0));
    EXPECT_EQ(cpu->AX(), 0x014F);
    EXPECT_TRUE(board.card->Vbe.enabled);
    EXPECT_EQ(board.card->Vbe.mode, 0x100);
}

// A memory map with a visible 16 MB extra area: the card's memory is that area, the linear frame
// buffer lies 1 KB above the end of RAM, and a byte written there shows in the next frame.
class BiosVbeExtraAreaTest : public BiosVbeTest {
protected:
    uint32_t ExtraArea() const override { return 16u << 20; }
};

TEST_F(BiosVbeExtraAreaTest, TheLinearFrameBufferIsTheExtraArea) {
    EXPECT_EQ(card->Memory, board.memory->ExtraAreaBase());
    ASSERT_TRUE(Int10(0x4F01, 0, 0x0111));
    const uint32_t base = Ram32(kBuffer + 0x28);
    // The visible size less the area.
    EXPECT_EQ(base, board.memory->MemorySize() - (16u << 20));
    EXPECT_EQ(base, 0x100400u);
    ASSERT_TRUE(Int10(0x4F02, 0x4111));
    // Without the mode the renderer holds no 640x480 picture to read pixels from.
    ASSERT_EQ(cpu->AX(), 0x004F);
    board.Frame();
    EXPECT_EQ(board.Pixel(5, 7), 0xFF000000u);
    // Pixel (5, 7) of 640x480 at 16 bits.
    board.memory->WriteWord(base + (7 * 640 + 5) * 2, 0xF800);
    board.Frame();
    EXPECT_EQ(board.Pixel(5, 7), 0xFFF80000u);
    board.memory->WriteByte(base + (7 * 640 + 5) * 2 + 1, 0x07);
    board.Frame();
    EXPECT_EQ(board.Pixel(5, 7), 0xFF00E000u);
}

}  // namespace
}  // namespace emu
