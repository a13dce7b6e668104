// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card's video memory access: the read modes with the latches, the write modes, odd/even
// and chain-4 addressing, the memory-map handlers against the generic path, the character set
// and accesses beyond the memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "emu/video/vga/vga_card.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

constexpr uint32_t kWindow = 0xA0000;

class VgaMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.StartAt());
        machine.SetMode(vga_test::kMode12);
    }
    VgaCard& Card() { return *machine.card; }
    // Plane k of planar address e.
    uint8_t Plane(uint32_t e, int k) { return Card().Memory[e * 4 + static_cast<uint32_t>(k)]; }
    void SetEntry(uint32_t e, uint32_t planes) { std::memcpy(Card().Memory + e * 4, &planes, 4); }
    uint32_t Entry(uint32_t e) {
        uint32_t planes = 0;
        std::memcpy(&planes, Card().Memory + e * 4, 4);
        return planes;
    }
    uint8_t Read(uint32_t offset) { return machine.memory->ReadByte(kWindow + offset, 0); }
    void Write(uint32_t offset, uint8_t value) {
        machine.memory->WriteByte(kWindow + offset, value);
    }

    VgaMachine machine;
};

TEST_F(VgaMemoryTest, ReadMapLoadsTheLatchesAndWriteModeOneCopiesThem) {
    SetEntry(10, 0x44332211u);
    machine.Gfx(0x04, 0x02);
    EXPECT_EQ(Read(10), 0x33);
    EXPECT_EQ(Card().Latches, 0x44332211u);
    machine.Gfx(0x05, 0x01);
    Write(20, 0x00);
    EXPECT_EQ(Entry(20), 0x44332211u);
    // The map mask still applies.
    machine.Seq(0x02, 0x05);
    Write(21, 0xFF);
    EXPECT_EQ(Entry(21), 0x00330011u);
    // The debugger's read sees the plane without loading the latches.
    SetEntry(30, 0x99887766u);
    EXPECT_EQ(machine.memory->ReadByte(kWindow + 30, 1), 0x88);
    EXPECT_EQ(Card().Latches, 0x44332211u);
}

TEST_F(VgaMemoryTest, ColourCompare) {
    machine.Gfx(0x05, 0x08);
    machine.Gfx(0x07, 0x00);
    SetEntry(5, 0x12345678u);
    EXPECT_EQ(Read(5), 0xFF);
    // Colour 0Ah in the four planes of pixels 0 and 7 only.
    SetEntry(6, 0x81008100u);
    machine.Gfx(0x07, 0x0F);
    machine.Gfx(0x02, 0x0A);
    EXPECT_EQ(Read(6), 0x81);
    machine.Gfx(0x07, 0x03);
    machine.Gfx(0x02, 0x02);
    EXPECT_EQ(Read(6), 0x81);
}

TEST_F(VgaMemoryTest, OddEvenAddressing) {
    machine.SetMode(vga_test::kMode03);
    // Mode 03h decodes the text window at B8000h.
    constexpr uint32_t kText = 0xB8000;
    auto write = [&](uint32_t offset, uint8_t value) {
        machine.memory->WriteByte(kText + offset, value);
    };
    auto read = [&](uint32_t offset) { return machine.memory->ReadByte(kText + offset, 0); };
    SetEntry(8, 0x44332211u);
    // Mode 03h writes planes 0 and 1: the odd address reaches plane 1 only.
    write(17, 0xAB);
    EXPECT_EQ(Entry(8), 0x4433AB11u);
    EXPECT_EQ(read(17), 0xAB);
    // With all planes enabled an odd address writes planes 1 and 3, an even one 0 and 2.
    machine.Seq(0x02, 0x0F);
    write(19, 0xCD);
    EXPECT_EQ(Entry(9), 0xCD00CD00u);
    write(18, 0xEF);
    EXPECT_EQ(Entry(9), 0xCDEFCDEFu);
    EXPECT_EQ(read(16), 0x11);
}

// Odd/even addressing holds in every write mode and in the colour compare: an address reaches
// the entry of its cell (offset >> 1) and, when written, the planes of its parity only, so that a
// latch copy in a text mode moves characters and attributes to the cell it names.
TEST_F(VgaMemoryTest, OddEvenAddressingInEveryWriteModeAndTheColourCompare) {
    machine.SetMode(vga_test::kMode03);
    constexpr uint32_t kText = 0xB8000;
    constexpr uint32_t kLatches = 0xD4C3B2A1u;
    constexpr uint32_t kOld = 0x44332211u;
    machine.Seq(0x02, 0x0F);
    machine.Gfx(0x00, 0x0F);
    struct Case {
        const char* what;
        uint8_t writeMode;
        uint32_t offset;
        uint8_t value;
        bool word;
        uint32_t cell9;
    };
    const Case cases[] = {
        {"write mode 1, odd", 1, 19, 0x00, false, 0xD433B211u},
        {"write mode 1, even", 1, 18, 0x00, false, 0x44C322A1u},
        {"write mode 1, a word", 1, 18, 0x00, true, kLatches},
        {"write mode 2, odd", 2, 19, 0x0A, false, 0xFF33FF11u},
        {"write mode 3, even", 3, 18, 0xF0, false, 0x44F322F1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetEntry(5, kLatches);
        SetEntry(9, kOld);
        SetEntry(18, 0);
        SetEntry(19, 0);
        machine.Gfx(0x05, static_cast<uint8_t>(0x10 | c.writeMode));
        Card().PrepareFrame();
        machine.memory->ReadByte(kText + 10, 0);
        ASSERT_EQ(Card().Latches, kLatches);
        if (c.word) {
            machine.memory->WriteWord(kText + c.offset, c.value);
        } else {
            machine.memory->WriteByte(kText + c.offset, c.value);
        }
        EXPECT_EQ(Entry(9), c.cell9);
        EXPECT_EQ(Entry(18), 0u);
        EXPECT_EQ(Entry(19), 0u);
    }
    // Colour 2 in all eight pixels of cell 9, colour 0 in entry 18.
    SetEntry(9, 0x0000FF00u);
    SetEntry(18, 0);
    machine.Gfx(0x05, 0x18);
    machine.Gfx(0x07, 0x0F);
    machine.Gfx(0x02, 0x02);
    for (uint32_t offset : {18u, 19u}) {
        EXPECT_EQ(machine.memory->ReadByte(kText + offset, 0), 0xFF) << offset;
        EXPECT_EQ(Card().Latches, 0x0000FF00u) << offset;
    }
}

TEST_F(VgaMemoryTest, SetResetFillsItsPlanes) {
    machine.Gfx(0x05, 0x00);
    machine.Gfx(0x00, 0x05);
    machine.Gfx(0x01, 0x0F);
    machine.Gfx(0x08, 0xF0);
    SetEntry(40, 0x00000000u);
    Read(40);
    Write(40, 0x3C);
    EXPECT_EQ(Entry(40), 0x00F000F0u);
}

TEST_F(VgaMemoryTest, WriteModeThreeColoursTheSelectedPixel) {
    machine.Gfx(0x05, 0x03);
    machine.Gfx(0x03, 0x00);
    machine.Gfx(0x08, 0xFF);
    machine.Seq(0x02, 0x0F);
    machine.Gfx(0x00, 0x0C);
    SetEntry(50, 0x11111111u);
    Read(50);
    Write(50, 0x80);
    // The leftmost pixel becomes colour 0Ch; the other seven keep the latches' pixels.
    EXPECT_EQ(Entry(50), 0x91911111u);
}

TEST_F(VgaMemoryTest, AnIncompleteBitMaskLeavesThePlainPathAndKeepsLatchBits) {
    machine.Gfx(0x05, 0x00);
    machine.Gfx(0x01, 0x00);
    machine.Gfx(0x03, 0x00);
    machine.Gfx(0x08, 0xFF);
    Card().PrepareFrame();
    Write(60, 0x00);
    EXPECT_EQ(Card().FastWriteState, 1);
    machine.Gfx(0x08, 0x7F);
    EXPECT_EQ(Card().FastWriteState, -1);
    SetEntry(61, 0x80808080u);
    Read(61);
    Write(61, 0x00);
    EXPECT_EQ(Card().FastWriteState, 0);
    EXPECT_EQ(Entry(61), 0x80808080u);
}

TEST_F(VgaMemoryTest, WideWritesOfTheHandlers) {
    machine.Gfx(0x05, 0x01);
    SetEntry(70, 0xA1B2C3D4u);
    Read(70);
    Card().PrepareFrame();
    machine.memory->WriteDword(kWindow + 80, 0);
    for (uint32_t e = 80; e < 84; ++e) {
        EXPECT_EQ(Entry(e), 0xA1B2C3D4u) << e;
    }
    // Write mode 0: the dword is split into bytes, each a planar write.
    machine.Gfx(0x05, 0x00);
    Card().PrepareFrame();
    machine.memory->WriteDword(kWindow + 90, 0x04030201u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Entry(90 + i), (i + 1) * 0x01010101u) << i;
    }
}

TEST_F(VgaMemoryTest, ChainFourWritesBytes) {
    machine.SetMode(vga_test::kMode13);
    Card().PrepareFrame();
    machine.memory->WriteWord(kWindow + 321, 0x2A1F);
    EXPECT_EQ(Card().Memory[321], 0x1F);
    EXPECT_EQ(Card().Memory[322], 0x2A);
    EXPECT_EQ(Read(322), 0x2A);
}

// A read in chain-4 loads the latches with the four planes that hold its byte (the four pixels
// around it), as every read does: a latch copy after the program unchains the memory moves them.
TEST_F(VgaMemoryTest, ChainFourReadsLoadTheLatches) {
    machine.SetMode(vga_test::kMode13);
    SetEntry(0x40, 0x44332211u);
    Card().Latches = 0;
    EXPECT_EQ(Read(0x102), 0x33);
    EXPECT_EQ(Card().Latches, 0x44332211u);
    // The debugger's read leaves them.
    SetEntry(0x41, 0x88776655u);
    EXPECT_EQ(machine.memory->ReadByte(kWindow + 0x104, 1), 0x55);
    EXPECT_EQ(Card().Latches, 0x44332211u);
    machine.Seq(0x04, 0x06);
    machine.Gfx(0x05, 0x41);
    Card().PrepareFrame();
    Write(0x80, 0x00);
    EXPECT_EQ(Entry(0x80), 0x44332211u);
}

// Random register states: the memory-map handler of each write mode and the generic path leave
// the same memory and latches.
TEST(VgaMemoryHandlers, AgreeWithTheGenericPath) {
    std::mt19937 random(1234);
    auto next = [&](uint32_t limit) { return static_cast<uint8_t>(random() % limit); };
    VgaMachine handlers;
    VgaMachine generic;
    ASSERT_TRUE(handlers.StartAt());
    ASSERT_TRUE(generic.StartAt());
    for (VgaMachine* m : {&handlers, &generic}) {
        m->SetMode(vga_test::kMode12);
        for (uint32_t i = 0; i < 0x400; ++i) {
            m->card->Memory[i] = static_cast<uint8_t>(i * 37 + 11);
        }
    }
    for (int round = 0; round < 300; ++round) {
        const uint8_t regs[] = {next(16), next(16), next(32),
                                next(4),  next(16), next(4) == 0 ? uint8_t{0xFF} : next(256)};
        const uint8_t sequencerMode = next(3) == 0 ? 0x02 : 0x06;
        const uint32_t offset = next(200);
        const uint8_t data = next(256);
        const bool word = next(2) == 0;
        for (VgaMachine* m : {&handlers, &generic}) {
            m->Gfx(0x00, regs[0]);
            m->Gfx(0x01, regs[1]);
            m->Gfx(0x03, regs[2]);
            m->Gfx(0x05, regs[3]);
            m->Seq(0x02, regs[4]);
            m->Gfx(0x08, regs[5]);
            m->Seq(0x04, sequencerMode);
        }
        // Both read first, so that the latches agree.
        handlers.card->PrepareFrame();
        uint8_t ignored = 0;
        handlers.memory->ReadByte(kWindow + offset, 0);
        generic.card->ReadPlanar(offset, &ignored, 0);
        if (word) {
            handlers.memory->WriteWord(kWindow + offset, static_cast<uint16_t>(data * 0x0101 + 1));
            generic.card->WritePlanar(offset, static_cast<uint8_t>(data + 1));
            generic.card->WritePlanar(offset + 1, data);
        } else {
            handlers.memory->WriteByte(kWindow + offset, data);
            generic.card->WritePlanar(offset, data);
        }
        ASSERT_EQ(0, std::memcmp(handlers.card->Memory, generic.card->Memory, 0x400))
            << "round " << round;
        ASSERT_EQ(handlers.card->Latches, generic.card->Latches) << "round " << round;
    }
}

// Only plane 2 takes the glyphs: the characters and attributes in planes 0 and 1 of the same
// entries (the text of the first 8192 cells) stay.
TEST_F(VgaMemoryTest, TheCharacterSetGoesToPlaneTwo) {
    SetEntry(0x41 * 32, 0xFFFFFFFFu);
    SetEntry(0x41 * 32 + 8, 0x12345678u);
    Card().LoadCharTable8x8(0);
    EXPECT_EQ(Entry(0x41 * 32), 0xFF38FFFFu);
    EXPECT_EQ(Entry(0x41 * 32 + 1), 0x006C0000u);
    EXPECT_EQ(Entry(0x41 * 32 + 8), 0x12345678u);
}

// Bank views beyond the memory (the chips' highest banks reach past a smaller card) read all
// ones and write nothing.
TEST_F(VgaMemoryTest, AccessesBeyondTheMemoryAreDropped) {
    const std::vector<uint8_t> before(Card().Memory, Card().Memory + Card().MemorySize);
    Card().WriteBankOffset = 255u * 0x10000u;
    Card().ReadBankOffset = 255u * 0x10000u;
    for (uint8_t mode : {0x00, 0x01, 0x02, 0x03}) {
        machine.Gfx(0x05, mode);
        Card().PrepareFrame();
        machine.memory->WriteWord(kWindow + 0x1234, 0x5A5A);
        Card().WritePlanar(0xFFFF, 0x77);
    }
    machine.Seq(0x04, 0x0E);
    Card().PrepareFrame();
    machine.memory->WriteDword(kWindow + 0xFFFC, 0x11223344u);
    EXPECT_EQ(std::vector<uint8_t>(Card().Memory, Card().Memory + Card().MemorySize), before);
    EXPECT_EQ(Read(0x10), 0xFF);
    machine.Seq(0x04, 0x06);
    machine.Gfx(0x05, 0x00);
    EXPECT_EQ(Read(0x10), 0xFF);
}

// The card answers only the range that the memory map select (graphics 06h bits 3-2) decodes:
// 00 A0000h-BFFFFh, 01 A0000h-AFFFFh, 10 B0000h-B7FFFh, 11 B8000h-BFFFFh. Elsewhere in its
// window reads float and writes reach no video memory.
TEST_F(VgaMemoryTest, TheMemoryMapSelectDecidesWhichRangeTheCardAnswers) {
    const uint32_t addresses[] = {0xA0000, 0xAFFFF, 0xB0000, 0xB7FFF, 0xB8000, 0xBFFFF};
    struct Case {
        uint8_t select;
        bool decoded[6];
    };
    const Case cases[] = {
        {0, {true, true, true, true, true, true}},
        {1, {true, true, false, false, false, false}},
        {2, {false, false, true, true, false, false}},
        {3, {false, false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        machine.Gfx(0x06, static_cast<uint8_t>(0x01 | c.select << 2));
        for (size_t i = 0; i < std::size(addresses); ++i) {
            std::memset(Card().Memory, 0, Card().MemorySize);
            machine.memory->WriteByte(addresses[i], 0x5A);
            const bool written = std::any_of(Card().Memory, Card().Memory + Card().MemorySize,
                                             [](uint8_t byte) { return byte != 0; });
            EXPECT_EQ(written, c.decoded[i]) << int{c.select} << " " << std::hex << addresses[i];
            EXPECT_EQ(machine.memory->ReadByte(addresses[i], 0), c.decoded[i] ? 0x5A : 0xFF)
                << int{c.select} << " " << std::hex << addresses[i];
        }
    }
}

// A program that writes to the text screen at B8000h while mode 13h shows A0000h-AFFFFh leaves
// the picture alone, and one that clears A0000h in a text mode leaves the text alone.
TEST_F(VgaMemoryTest, WritesOutsideTheModesRangeLeaveItsPicture) {
    machine.SetMode(vga_test::kMode03);
    machine.memory->WriteByte(0xB8000, 'T');
    machine.memory->WriteByte(0xA0000, 'X');
    EXPECT_EQ(machine.memory->ReadByte(0xB8000, 0), 'T');
    machine.SetMode(vga_test::kMode13);
    machine.memory->WriteByte(0xA8000, 0x21);
    machine.memory->WriteByte(0xB8000, 0x42);
    EXPECT_EQ(machine.memory->ReadByte(0xA8000, 0), 0x21);
}

}  // namespace
}  // namespace emu
