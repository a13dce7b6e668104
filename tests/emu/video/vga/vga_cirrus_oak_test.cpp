// SPDX-License-Identifier: GPL-2.0-or-later
// The Cirrus CL-GD54xx (kind 6) and the OAK OTI-077 (kind 7): the Cirrus identification, unlock,
// scratch and DRAM registers and its low bank in 4 KB or 16 KB steps; the OAK's registers behind
// 3DEh/3DFh with its read and write banks, and its CRTC, attribute and port registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/core/emu_test_support.h"
#include "emu/video/vga/svga_cirrus.h"
#include "emu/video/vga/svga_oak.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

// A started board of the kind with every trace switch of its chip on; Lines() drops the chip's
// prefix.
class ChipTest : public ::testing::Test {
protected:
    explicit ChipTest(int32_t kind) : board(kind) {}

    void Start(int32_t kind) {
        ASSERT_TRUE(board.started);
        SvgaChip& chip = *machine.card->ChipOfKind(kind);
        vga_test::TraceAllRegisters(chip);
        machine.TakeLines();
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines = machine.TakeLines();
        for (std::string& line : lines) {
            line.erase(0, line.find("] ") + 2);
        }
        return lines;
    }
    uint8_t Read(uint16_t port, uint8_t index) {
        machine.Out(port, index);
        return machine.In(port + 1);
    }

    vga_test::ChipBoard board;
    VgaMachine& machine = board.machine;
    VgaCard& card = *machine.card;
};

class VgaCirrusTest : public ChipTest {
protected:
    VgaCirrusTest() : ChipTest(VgaCard::kKindCirrus) {}
    void SetUp() override { Start(VgaCard::kKindCirrus); }
};

TEST_F(VgaCirrusTest, IdentificationUnlockScratchAndDram) {
    EXPECT_EQ(Read(0x3D4, 0x27), 0x8B);
    machine.Crtc(0x27, 0x00);
    EXPECT_EQ(Read(0x3D4, 0x27), 0x8B);
    EXPECT_EQ(Read(0x3D4, 0x28), 0xFF);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{
                  "<=CRTC[3D4_27h] = 8Bh (undefined)", "=>CRTC[3D4_27h] = 00h (undefined)",
                  "<=CRTC[3D4_27h] = 8Bh (undefined)", "<=CRTC[3D4_28h] = FFh (unknown)"}));

    machine.Seq(0x06, 0x92);
    EXPECT_EQ(card.CirrusChip->GroupAt(SvgaChip::kSeqGroup).values[0], 0x12);
    EXPECT_EQ(Read(0x3C4, 0x06), 0x12);
    machine.Seq(0x06, 0x00);
    EXPECT_EQ(Read(0x3C4, 0x06), 0x0F);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"=>SEQ[3C4_06h] = 92h (enable all extensions)",
                                        "<=SEQ[3C4_06h] = 12h (all extensions enabled)",
                                        "=>SEQ[3C4_06h] = 00h (disable all extensions)",
                                        "<=SEQ[3C4_06h] = 0Fh (all extensions disabled)"}));

    EXPECT_EQ(Read(0x3C4, 0x0A), 0x10);
    EXPECT_EQ(Read(0x3C4, 0x0A), 0x10);
    machine.Seq(0x0F, 0x00);
    EXPECT_EQ(Read(0x3C4, 0x0F), 0x30);
    machine.Seq(0x1E, 0xFF);
    EXPECT_EQ(Read(0x3C4, 0x1E), 0x3F);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"<=SEQ[3C4_0Ah] = 00h (Scratch Register 1)",
                                        "<=SEQ[3C4_0Ah] = 10h (Scratch Register 1)",
                                        "=>SEQ[3C4_0Fh] = 00h (undefined)",
                                        "<=SEQ[3C4_0Fh] = 30h (DRAM control and configuration)",
                                        "=>SEQ[3C4_1Eh] = FFh (VCLK 3 Denominator & Post)",
                                        "<=SEQ[3C4_1Eh] = 3Fh (VCLK 3 Denominator & Post)"}));

    const struct {
        uint8_t index;
        uint8_t value;
        const char* trace;
    } rows[] = {{0x05, 0xFF, "<=SEQ[3C4_05h] = FFh (unknown)"},
                {0x20, 0xFF, "<=SEQ[3C4_20h] = FFh (unknown)"},
                {0x10, 0x00, "<=SEQ[3C4_10h] = 00h (undefined)"}};
    for (const auto& row : rows) {
        EXPECT_EQ(Read(0x3C4, row.index), row.value);
        EXPECT_EQ(Lines(), std::vector<std::string>{row.trace});
    }
}

TEST_F(VgaCirrusTest, TheLowBankStepsFourKilobytes) {
    card.MemoryChanged = false;
    machine.Gfx(0x09, 0x02);
    EXPECT_TRUE(card.MemoryChanged);
    EXPECT_EQ(card.ReadBankOffset, 0x2000u);
    EXPECT_EQ(card.WriteBankOffset, 0x2000u);
    EXPECT_EQ(card.WriteBank, 2);
    // A planar write: four bytes per address, from byte 32 KB.
    machine.SetMode(vga_test::kMode12);
    machine.memory->WriteByte(0xA0000, 0x6B);
    EXPECT_EQ(card.Memory[0x8000], 0x6B);
    EXPECT_EQ(card.Memory[0x8003], 0x6B);
    card.MemoryChanged = false;
    machine.Gfx(0x09, 0x02);
    EXPECT_FALSE(card.MemoryChanged);
    EXPECT_EQ(Read(0x3CE, 0x09), 0x02);

    // Dual banks are only reported; the 16 KB granularity steps the low bank.
    Lines();
    machine.Gfx(0x0B, 0x21);
    machine.Gfx(0x09, 0x03);
    machine.Gfx(0x0A, 0x07);
    EXPECT_EQ(card.WriteBankOffset, 0xC000u);
    EXPECT_EQ(Read(0x3CE, 0x0A), 0x07);
    machine.Gfx(0x0C, 0x44);
    EXPECT_EQ(Read(0x3CE, 0x0C), 0x00);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{
                  "=>GFX[3CE_0Bh] = 21h (GFX mode ext., Low/High banks with 16Kb size)",
                  "=>GFX[3CE_09h] = 03h (Low bank=3, 16Kb at A000h)",
                  "=>GFX[3CE_0Ah] = 07h (High bank=7, 16Kb at A800h)",
                  "<=GFX[3CE_0Ah] = 07h (High bank index)", "=>GFX[3CE_0Ch] = 44h (undefined)",
                  "<=GFX[3CE_0Ch] = 00h (undefined)"}));
    // The last 16 KB step that the low bank reaches.
    machine.Gfx(0x09, 0xFF);
    EXPECT_EQ(card.WriteBankOffset, 0x3FC000u);
}

// GFX 0Bh bit 5 makes the low bank count in 16 KB steps; the window follows a change of the
// granularity at once, without a new write of GFX 09h.
TEST_F(VgaCirrusTest, TheGranularityBitScalesTheLowBank) {
    machine.SetMode(vga_test::kMode13);
    const struct {
        uint8_t modeExtensions;
        uint8_t lowBank;
        uint32_t offset;
    } rows[] = {
        {0x20, 0x02, 0x8000},    // 16 KB steps
        {0x00, 0x02, 0x2000},    // bit 5 cleared: the same bank is 4 KB steps again
        {0x20, 0x02, 0x8000},    // and set again
        {0x00, 0x41, 0x41000},   // 4 KB steps
        {0x20, 0x41, 0x104000},  // 16 KB steps past the first megabyte
        {0x21, 0x10, 0x40000},   // the dual-bank bit leaves the step alone
        {0x00, 0x00, 0x0000},
    };
    for (const auto& row : rows) {
        machine.Gfx(0x0B, row.modeExtensions);
        machine.Gfx(0x09, row.lowBank);
        EXPECT_EQ(card.ReadBankOffset, row.offset)
            << int{row.modeExtensions} << " " << int{row.lowBank};
        EXPECT_EQ(card.WriteBankOffset, row.offset)
            << int{row.modeExtensions} << " " << int{row.lowBank};
        // What the processor sees: a byte written at A0000h lands at the bank's offset.
        const auto mark = static_cast<uint8_t>(row.lowBank ^ 0xA5);
        machine.memory->WriteByte(0xA0000, mark);
        EXPECT_EQ(card.Memory[row.offset], mark);
        EXPECT_EQ(machine.memory->ReadByte(0xA0000, 0), mark);
    }

    // A change of the granularity counts as a change of the memory; a break on it changes
    // nothing, neither the register nor the window.
    machine.Gfx(0x09, 0x02);
    card.MemoryChanged = false;
    machine.Gfx(0x0B, 0x20);
    EXPECT_TRUE(card.MemoryChanged);
    EXPECT_EQ(card.WriteBankOffset, 0x8000u);
    card.MemoryChanged = false;
    machine.breakHook = vga_test::AlwaysBreak;
    card.CirrusChip->GroupAt(SvgaChip::kGfxGroup).breakWrite[0x0B] = true;
    machine.Gfx(0x0B, 0x00);
    machine.breakHook = nullptr;
    EXPECT_EQ(Read(0x3CE, 0x0B), 0x20);
    EXPECT_FALSE(card.MemoryChanged);
    EXPECT_EQ(card.ReadBankOffset, 0x8000u);
    EXPECT_EQ(card.WriteBankOffset, 0x8000u);
}

// A state saved with the 16 KB granularity on: a fresh board and the saving board itself, each
// loaded from it, show the same window, and the low bank and the granularity bit go on from the
// loaded registers.
TEST_F(VgaCirrusTest, TheGranularityOutlivesASavedState) {
    machine.SetMode(vga_test::kMode13);
    machine.Gfx(0x0B, 0x20);
    machine.Gfx(0x09, 0x41);
    machine.memory->WriteByte(0xA0000, 0x5C);
    const std::vector<uint8_t> bytes = test::SaveObjectBytes(card);
    // The saving board moves on before its load.
    machine.Gfx(0x0B, 0x00);
    machine.Gfx(0x09, 0x07);

    vga_test::ChipBoard fresh(VgaCard::kKindCirrus);
    ASSERT_TRUE(fresh.started);
    for (VgaMachine* m : {&fresh.machine, &machine}) {
        SCOPED_TRACE(m == &machine ? "same board" : "fresh board");
        VgaCard& loaded = *m->card;
        ASSERT_TRUE(test::LoadObjectBytes(loaded, bytes));
        EXPECT_EQ(loaded.WriteBankOffset, 0x104000u);
        EXPECT_EQ(m->memory->ReadByte(0xA0000, 0), 0x5C);
        // The same bank again changes nothing; the next one is 16 KB further.
        m->Gfx(0x09, 0x41);
        EXPECT_EQ(loaded.ReadBankOffset, 0x104000u);
        m->Gfx(0x09, 0x42);
        EXPECT_EQ(loaded.ReadBankOffset, 0x108000u);
        EXPECT_EQ(loaded.WriteBankOffset, 0x108000u);
        // Clearing the bit brings the same bank back to 4 KB steps.
        m->Gfx(0x0B, 0x00);
        EXPECT_EQ(loaded.ReadBankOffset, 0x42000u);
        EXPECT_EQ(loaded.WriteBankOffset, 0x42000u);
    }
}

class VgaOakTest : public ChipTest {
protected:
    VgaOakTest() : ChipTest(VgaCard::kKindOak) {}
    void SetUp() override {
        Start(VgaCard::kKindOak);
        for (int32_t i = 0; i < chip.OakRegs.Count(); ++i) {
            chip.OakRegs.traceRead[i] = chip.OakRegs.traceWrite[i] = true;
        }
    }

    void Oak(uint8_t index, uint8_t value) {
        machine.Out(0x3DE, index);
        machine.Out(0x3DF, value);
    }

    SvgaOakOti077& chip = *machine.card->OakChip;
};

TEST_F(VgaOakTest, SeparateReadAndWriteBanks) {
    Oak(0x11, 0x21);
    EXPECT_EQ(card.ReadBank, 1);
    EXPECT_EQ(card.WriteBank, 2);
    EXPECT_EQ(card.ReadBankOffset, 0x10000u);
    EXPECT_EQ(card.WriteBankOffset, 0x20000u);
    EXPECT_EQ(machine.In(0x3DF), 0x21);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"=>BANK[3DE_11h] = 21h (read bank=1, write bank=2)",
                                        "<=OTI[3DE_11h] = 21h (read bank=1, write bank=2)"}));
    // In a VBE mode the window reads from 64 KB and writes at 128 KB.
    ASSERT_TRUE(card.Vbe.SetMode(0x101 | 0x8000));
    Oak(0x11, 0x21);
    card.Memory[0x10000] = 0x3C;
    EXPECT_EQ(machine.memory->ReadByte(0xA0000, 0), 0x3C);
    machine.memory->WriteByte(0xA0001, 0x4D);
    EXPECT_EQ(card.Memory[0x20001], 0x4D);
}

TEST_F(VgaOakTest, IndexedRegisters) {
    Oak(0x0D, 0x00);
    EXPECT_EQ(machine.In(0x3DF), 0xC0);
    EXPECT_EQ(chip.OakRegs.values[0x0D], 0xC0);
    Oak(0x09, 0x5A);
    EXPECT_EQ(machine.In(0x3DF), 0x5A);
    Oak(0x02, 0x17);
    EXPECT_EQ(machine.In(0x3DF), 0x17);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{
                  "=>MISC[3DE_0Dh] = 00h", "<=MISC[3DE_0Dh] = C0h (memsize=1Mb)",
                  "=>SCRATCH[3DE_09h] = 5Ah (Scratch Register 1)",
                  "<=SCRATCH[3DE_09h] = 5Ah (Scratch Register 1)",
                  "=>OTI[3DE_02h] = 17h (undefined)", "<=OTI[3DE_02h] = 17h (undefined)"}));

    machine.Out(0x3DE, 0x2A);
    EXPECT_EQ(machine.In(0x3DE), 0xAA);
    machine.Out(0x3DF, 0x5A);
    EXPECT_EQ(machine.In(0x3DF), 0xFF);
    EXPECT_EQ(chip.OakRegs.values[18], 0x00);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"=>OTI[3DE_2Ah] = 5Ah (unknown)",
                                                 "<=OTI[3DE_2Ah] = FFh (unknown)"}));
}

TEST_F(VgaOakTest, CrtcAttributeAndPortRegisters) {
    machine.Crtc(0x33, 0x5A);
    EXPECT_EQ(Read(0x3D4, 0x33), 0x5A);
    EXPECT_EQ(Read(0x3D4, 0x34), 0xFF);
    machine.Out(0x3D8, 0x29);
    EXPECT_EQ(machine.In(0x3D8), 0x29);
    EXPECT_EQ(card.Reg3D8, 0x29);
    machine.Out(0x3D9, 0x05);
    EXPECT_EQ(machine.In(0x3D9), 0xFF);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "=>CRTC[3D4_33h] = 5Ah (?]", "<=CRTC[3D4_33h] = 5Ah (?]",
                           "<=CRTC[3D4_34h] = FFh (unknown)", "=>REG[3D8h] = 29h (unknown)",
                           "<=REG[3D8h] = 29h (unknown)", "=>REG[3D9h] = 05h (unknown)",
                           "<=REG[3D9h] = FFh (unknown)"}));
    // 3CDh is the chip's too, but the card hands it to the Tseng chips only.
    EXPECT_TRUE(chip.WriteExtPort(0x3CD, 0x12));
    EXPECT_EQ(chip.ReadExtPort(0x3CD, false), 0x12);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"=>REG[3CDh] = 12h (unknown)",
                                                 "<=REG[3CDh] = 12h (unknown)"}));

    // Attribute 16h: index, data, and the next write is an index again.
    machine.In(0x3DA);
    machine.Out(0x3C0, 0x16);
    machine.Out(0x3C0, 0x77);
    EXPECT_FALSE(card.AttributeController->dataPhase);
    machine.Out(0x3C0, 0x36);
    EXPECT_EQ(machine.In(0x3C1), 0x77);
    EXPECT_EQ(chip.GroupAt(SvgaChip::kAttrGroup).values[0], 0x77);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"=>ATTRC[3C0_16h] = 77h", "<=ATTRC[3C0_16h] = 77h ()"}));
}

}  // namespace
}  // namespace emu
