// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA register groups: the CRT controller, the sequencer, the graphics controller and the
// attribute controller, driven through their ports, with the card fields they decode into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/video/vga/svga_chip.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "emu/video/vga/vga_graphics.h"
#include "emu/video/vga/vga_sequencer.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

// The plain VGA card (kind 0): indexes beyond the standard set stay with the register files.
class VgaRegisterTest : public ::testing::Test {
protected:
    // The kind has to be chosen before StartAt. TakeLines then drains the log of the start,
    // because tests compare the whole list of lines and would otherwise see entries they did not
    // cause.
    void SetUp() override {
        machine.card->DefaultKind = VgaCard::kKindDefault;
        ASSERT_TRUE(machine.StartAt());
        ASSERT_EQ(Card().ActiveKind, VgaCard::kKindDefault);
        machine.TakeLines();
    }
    VgaCard& Card() { return *machine.card; }
    VgaCrtc& Crtc() { return *machine.card->CrtController; }
    VgaSequencer& Seq() { return *machine.card->Sequencer; }
    VgaGraphicsController& Gfx() { return *machine.card->GraphicsController; }
    VgaAttributeController& Attr() { return *machine.card->AttributeController; }

    // gtest builds a new fixture for each test, so register values, trace flags and break flags
    // set in one test do not reach the next.
    VgaMachine machine;
};

// ---- CRT controller -----------------------------------------------------------------------------

TEST_F(VgaRegisterTest, CrtcWriteProtectionKeepsTheTimingRegisters) {
    // Written while 11h bit 7 is still clear. The display end is spread over two registers: 12h
    // gives 8Fh and bit 1 of 07h adds 100h, hence 18Fh.
    machine.Crtc(0x00, 0x5F);
    machine.Crtc(0x07, 0x1F);
    machine.Crtc(0x12, 0x8F);
    const uint16_t displayEnd = Crtc().verticalDisplayEnd;
    ASSERT_EQ(displayEnd, 0x18F);
    machine.Crtc(0x11, 0x80);
    ASSERT_TRUE(Crtc().writeProtect);

    // Tracing starts only now, so the earlier write of 5Fh leaves no line. The line expected below
    // shows the kept 5Fh and not the refused 55h; its total is 95 + 5 = 100.
    Crtc().TraceWriteREG[0] = true;
    machine.Crtc(0x00, 0x55);
    EXPECT_EQ(Crtc().Value(0x00), 0x5Fu);
    EXPECT_EQ(Crtc().horizontalTotal, 0x5F + 5);
    EXPECT_EQ(
        machine.TakeLines(),
        std::vector<std::string>{"[VGA CRTC] =>REG[00h] = 5Fh (+5, Horiz. Total Chars = 100)"});

    // 07h: only the line compare bit 8 passes.
    const int32_t height = Card().ScreenHeight;
    // FFh would also set bits 5 and 6, the ninth bits of the vertical total and the display end.
    // With protection on they stay clear, so the total keeps 100h in its top bits instead of 300h.
    machine.Crtc(0x07, 0xFF);
    EXPECT_EQ(Crtc().Value(0x07), 0x1Fu | 0x10u);
    EXPECT_EQ(Crtc().lineCompare & 0x100, 0x100);
    EXPECT_EQ(Crtc().verticalDisplayEnd, displayEnd);
    EXPECT_EQ(Crtc().verticalTotal & 0x300u, 0x100u);
    EXPECT_EQ(Card().ScreenHeight, height);
    // Clearing shows the pass-through better than setting did: bit 4 was already set in 1Fh, and
    // now it alone drops, giving 0Fh.
    machine.Crtc(0x07, 0x00);
    EXPECT_EQ(Crtc().Value(0x07), 0x0Fu);
    EXPECT_EQ(Crtc().lineCompare & 0x100, 0);

    // Registers from 08h on are not protected.
    machine.Crtc(0x08, 0x23);
    EXPECT_EQ(Crtc().Value(0x08), 0x23u);
    // 11h lies outside the protected range, so it can lift its own protection. The next write to
    // 00h then takes effect: 2Dh + 5 = 50.
    machine.Crtc(0x11, 0x00);
    machine.Crtc(0x00, 0x2D);
    EXPECT_EQ(Crtc().horizontalTotal, 0x2D + 5);
}

TEST_F(VgaRegisterTest, CrtcDecodesTheOverflowAndModeBits) {
    // Set by hand, since no frame runs here to raise it. Writing 11h with bit 4 set leaves it
    // pending; bit 4 clear acknowledges it.
    Crtc().verticalInterruptPending = true;
    machine.Crtc(0x11, 0x10);
    EXPECT_TRUE(Crtc().verticalInterruptPending);
    // 2Eh has bit 4 clear (acknowledge), bit 5 set (interrupt disabled) and 0Eh in the low nibble,
    // which is the retrace end.
    machine.Crtc(0x11, 0x2E);
    EXPECT_FALSE(Crtc().verticalInterruptPending);
    EXPECT_TRUE(Crtc().verticalInterruptDisabled);
    EXPECT_EQ(Crtc().verticalRetraceEnd, 0x0E);

    // The blanking start is gathered from three registers: 96h from 15h, bit 8 from 07h bit 3 and
    // bit 9 from 09h bit 5, so 200h + 100h + 96h = 396h.
    machine.Crtc(0x15, 0x96);
    machine.Crtc(0x07, 0x08);
    machine.Crtc(0x09, 0x20);
    EXPECT_EQ(Crtc().verticalBlankStart, 0x396);
    machine.Crtc(0x18, 0x10);
    // One write moves two fields. Bit 6 gives line compare its bit 9 (200h + 10h), while bit 5,
    // now clear, takes 200h away from the blanking start.
    machine.Crtc(0x09, 0x40);
    EXPECT_EQ(Crtc().lineCompare, 0x210);
    EXPECT_EQ(Crtc().verticalBlankStart, 0x196);

    machine.Crtc(0x13, 0x28);
    machine.Crtc(0x17, 0x40);
    machine.Crtc(0x14, 0x40);
    EXPECT_EQ(Crtc().addressSize, 0);
    EXPECT_EQ(Card().LineSize, 0x28 * 2);
    machine.Crtc(0x14, 0x20);
    EXPECT_EQ(Crtc().addressSize, 2);
    EXPECT_EQ(Card().LineSize, 0x28 * 8);
    // 14h still holds 20h, so clearing 17h bit 6 changes nothing yet. It shows once 14h is zero,
    // when the line becomes 28h * 4 = 160 bytes.
    machine.Crtc(0x17, 0x00);
    EXPECT_EQ(Card().LineSize, 0x28 * 8);
    machine.Crtc(0x14, 0x00);
    EXPECT_EQ(Card().LineSize, 0x28 * 4);
    // These flags have inverted sense: 17h was written as zero, and clear bits 0, 1 and 7 turn
    // them on. A3h below sets those bits, and its bit 5 turns on the address wrap.
    EXPECT_TRUE(Crtc().rowScanAddress13);
    EXPECT_TRUE(Crtc().rowScanAddress14);
    EXPECT_TRUE(Crtc().syncDisabled);
    machine.Crtc(0x17, 0xA3);
    EXPECT_FALSE(Crtc().rowScanAddress13);
    EXPECT_TRUE(Crtc().addressWrap);
    EXPECT_FALSE(Crtc().syncDisabled);

    // Columns count pixel pairs at 8 bits per pixel.
    Card().BitsPerPixel = 8;
    // 4Fh + 1 = 80 characters. Only the card's column count is halved to 40; the controller's own
    // field keeps 80.
    machine.Crtc(0x01, 0x4F);
    EXPECT_EQ(Card().TextColumns, 40);
    EXPECT_EQ(Crtc().horizontalDisplayChars, 80);
}

TEST_F(VgaRegisterTest, CrtcRedrawsForCursorAndStartOnlyWhenTheyChange) {
    machine.Crtc(0x0C, 0x12);
    // The flag is cleared by hand before each step, so that what is seen afterwards comes from the
    // next write alone.
    Card().MemoryChanged = false;
    machine.Crtc(0x0C, 0x12);
    EXPECT_FALSE(Card().MemoryChanged);
    machine.Crtc(0x0C, 0x13);
    EXPECT_TRUE(Card().MemoryChanged);
    // 0Ch is the high byte of the start address, so 13h gives 1300h as long as the low byte is
    // zero.
    EXPECT_EQ(Crtc().startAddress, 0x1300u);
    Card().MemoryChanged = false;
    // 10h is neither a cursor nor a start address register, and its write marks the memory as
    // changed.
    machine.Crtc(0x10, 0x00);
    EXPECT_TRUE(Card().MemoryChanged);
}

TEST_F(VgaRegisterTest, CrtcIndexesBeyondTheStandardSetStayUnknown) {
    // The index keeps seven bits, so 99h selects 19h, the first one after the standard 00h-18h.
    machine.Out(0x3D4, 0x99);
    EXPECT_EQ(Crtc().SelectedIndex(), 0x19);
    // The slot after the last register holds the flags for unknown indexes, which have no slot of
    // their own.
    Crtc().TraceWriteREG[VgaCrtc::kRegisterCount] = true;
    Crtc().TraceReadREG[VgaCrtc::kRegisterCount] = true;
    // Called directly because a port write would not show the result; false means that no register
    // took the value.
    EXPECT_FALSE(Crtc().WriteDataTraced(0x12, false));
    EXPECT_EQ(machine.In(0x3D5), 0xFF);
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{"[VGA CRTC] =>REG[19h] = 12h ((unknown))",
                                        "[VGA CRTC] <=REG[19h] = FFh ((unknown))"}));
}

// ---- Sequencer ----------------------------------------------------------------------------------

TEST_F(VgaRegisterTest, ChainFourForcesTheByteModes) {
    // 0Bh holds write mode 3 in bits 0-1 and read mode 1 in bit 3.
    machine.Gfx(0x05, 0x0B);
    EXPECT_EQ(Card().WriteMode, 3);
    EXPECT_EQ(Card().ReadMode, 1);
    machine.Seq(0x04, 0x08);
    EXPECT_TRUE(Seq().chain4);
    // Write mode 4 and read mode 2 are the card's own numbers for chain-4, beyond the 0-3 and 0-1
    // that the graphics mode register can hold.
    EXPECT_EQ(Card().WriteMode, 4);
    EXPECT_EQ(Card().ReadMode, 2);
    // With chain-4 on, the new modes in 41h are held back, but bit 6 still switches to 8 bits per
    // pixel at once.
    machine.Gfx(0x05, 0x41);
    EXPECT_EQ(Card().WriteMode, 4);
    EXPECT_EQ(Card().ReadMode, 2);
    EXPECT_EQ(Card().BitsPerPixel, 8);
    // Leaving chain-4 takes the graphics mode register's modes.
    machine.Seq(0x04, 0x06);
    // Modes 1 and 0 come from 41h, the value written during chain-4, and not from the 0Bh that was
    // active before it.
    EXPECT_EQ(Card().WriteMode, 1);
    EXPECT_EQ(Card().ReadMode, 0);
    EXPECT_FALSE(Seq().oddEven);
    EXPECT_TRUE(Seq().extendedMemory);
    EXPECT_TRUE(Seq().graphicsMemoryMode);
}

TEST_F(VgaRegisterTest, SequencerMasksAndCharacterMaps) {
    // Each plane has one byte in the 32-bit masks. 05h enables planes 0 and 2, so bytes 0 and 2
    // are FFh, and the keep mask is the complement.
    machine.Seq(0x02, 0x05);
    EXPECT_EQ(Card().PlaneWriteMask, 0x00FF00FFu);
    EXPECT_EQ(Card().PlaneKeepMask, 0xFF00FF00u);
    machine.Gfx(0x08, 0x0F);
    // Both masks combine the bit mask with the enabled planes: F0h, the bits left to the latches,
    // and 0Fh, the bits taken from the data, appear in bytes 0 and 2 only.
    EXPECT_EQ(Card().LatchMasked, 0x00F000F0u);
    EXPECT_EQ(Card().DataMasked, 0x000F000Fu);

    machine.Seq(0x03, 0x3F);
    EXPECT_EQ(Seq().Value(0x03), 0x3Fu);
    EXPECT_EQ(Seq().charMapB, 7);
    EXPECT_EQ(Seq().charMapA, 7);
    machine.Seq(0x03, 0xC0);
    EXPECT_EQ(Seq().Value(0x03), 0x00u);
    // The map numbers have split bits: A uses bits 2, 3 and 5, B uses bits 0, 1 and 4. In 24h, bit
    // 2 gives 1 and bit 5 gives 4, so A is 5 and B is 0.
    machine.Seq(0x03, 0x24);
    EXPECT_EQ(Seq().charMapB, 0);
    EXPECT_EQ(Seq().charMapA, 5);

    machine.Seq(0x01, 0x00);
    EXPECT_EQ(Seq().dotsPerChar, 9);
    machine.Seq(0x01, 0x21);
    EXPECT_EQ(Seq().dotsPerChar, 8);
    EXPECT_TRUE(Seq().screenOff);

    // Index 05h of the plain VGA: unknown, nothing stored, FFh.
    machine.Out(0x3C4, 0x05);
    EXPECT_FALSE(Seq().WriteDataTraced(0x12, false));
    EXPECT_EQ(machine.In(0x3C5), 0xFF);
}

// ---- Graphics controller
// --------------------------------------------------------------------------

TEST_F(VgaRegisterTest, GraphicsModeAndMemoryWindow) {
    machine.Crtc(0x01, 0x4F);
    Card().BitsPerPixel = 4;
    // Bit 6 selects 8 bits per pixel and also recomputes the columns, without a new write to the
    // CRTC: 80 characters become 40. Clearing it below restores both.
    machine.Gfx(0x05, 0x40);
    EXPECT_TRUE(Gfx().shift256);
    EXPECT_EQ(Card().BitsPerPixel, 8);
    EXPECT_EQ(Card().TextColumns, 40);
    machine.Gfx(0x05, 0x30);
    EXPECT_EQ(Card().BitsPerPixel, 4);
    EXPECT_EQ(Card().TextColumns, 80);
    EXPECT_TRUE(Gfx().hostOddEven);
    EXPECT_TRUE(Gfx().shiftInterleave);

    machine.Gfx(0x06, 0x0C);
    EXPECT_EQ(Card().MapMask, 0x7FFFu);
    // Offsets count from A0000h, so 18000h is the window at B8000h. Bits 2-3 of 06h choose the
    // window.
    EXPECT_EQ(Card().MapOffset, 0x18000u);
    EXPECT_EQ(Card().MapSize, 0x8000u);
    machine.Gfx(0x06, 0x04);
    EXPECT_EQ(Card().MapMask, 0xFFFFFFFFu);
    EXPECT_EQ(Card().MapOffset, 0u);
    EXPECT_EQ(Card().MapSize, 0x10000u);
    machine.Gfx(0x06, 0x00);
    EXPECT_EQ(Card().MapSize, 0x20000u);
    // 0Bh has 2 in bits 2-3, the 32 KB window at B0000h. Its size equals that of the first case,
    // yet the mask here is all ones instead of 7FFFh.
    machine.Gfx(0x06, 0x0B);
    EXPECT_EQ(Card().MapOffset, 0x10000u);
    EXPECT_EQ(Card().MapSize, 0x8000u);
    EXPECT_EQ(Card().MapMask, 0xFFFFFFFFu);
    EXPECT_TRUE(Gfx().graphicsMode);
    EXPECT_TRUE(Card().GraphicsMode);
    EXPECT_TRUE(Gfx().chainOddEven);
}

TEST_F(VgaRegisterTest, GraphicsWritePathRegisters) {
    machine.Seq(0x02, 0x0F);
    // Only the low nibble is stored. 05h then widens to FFh in the bytes of planes 0 and 2.
    machine.Gfx(0x00, 0x35);
    EXPECT_EQ(Gfx().Value(0x00), 0x05u);
    EXPECT_EQ(Card().SetResetX4, 0x00FF00FFu);
    machine.Gfx(0x01, 0x03);
    EXPECT_EQ(Card().EnableSetResetX4, 0x0000FFFFu);
    // Set/reset value and enable are combined: 00FF00FFh and 0000FFFFh leave plane 0 alone. Planes
    // 0 and 1 no longer take CPU data, so the data mask keeps only planes 2 and 3.
    EXPECT_EQ(Card().SetResetEnabled, 0x000000FFu);
    EXPECT_EQ(Card().DataMasked, 0xFFFF0000u);
    // 1Bh splits into rotate count 3 (bits 0-2) and logical operation 3 (bits 3-4).
    machine.Gfx(0x03, 0x1B);
    EXPECT_EQ(Card().RotateCount, 3);
    EXPECT_EQ(Card().LogicalOp, 3);
    machine.Gfx(0x04, 0x07);
    // The plane number is kept as a shift into the 32-bit latch: plane 3 * 8 = 24.
    EXPECT_EQ(Card().ReadPlaneShift, 24);
    machine.Gfx(0x02, 0x1A);
    machine.Gfx(0x07, 0x3C);
    EXPECT_EQ(Card().ColorCompare, 0x0A);
    EXPECT_EQ(Card().ColorDontCare, 0x0C);

    // The fast write path survives only the values that keep it plain.
    machine.Gfx(0x01, 0x00);
    machine.Gfx(0x03, 0x00);
    // Seeded by hand so that a reset to -1 can be seen. A full bit mask, no set/reset and no
    // rotation or operation must leave it at 1.
    Card().FastWriteState = 1;
    machine.Gfx(0x08, 0xFF);
    machine.Gfx(0x01, 0x00);
    machine.Gfx(0x03, 0x00);
    EXPECT_EQ(Card().FastWriteState, 1);
    machine.Gfx(0x08, 0x7F);
    EXPECT_EQ(Card().FastWriteState, -1);
    EXPECT_EQ(Card().BitMaskX4, 0x7F7F7F7Fu);
    EXPECT_EQ(Card().LatchMasked, 0x80808080u);
    Card().FastWriteState = 1;
    // 08h has a rotate count of zero, so the logical operation alone is enough to drop the state.
    machine.Gfx(0x03, 0x08);
    EXPECT_EQ(Card().FastWriteState, -1);

    // Index 1Ah selects 0Ah, which the plain VGA does not have.
    machine.Out(0x3CE, 0x1A);
    EXPECT_EQ(Gfx().SelectedIndex(), 0x0A);
    EXPECT_EQ(machine.In(0x3CF), 0xFF);
}

// ---- Attribute controller
// -------------------------------------------------------------------------

TEST_F(VgaRegisterTest, PaletteRegistersApplyWhileTheDisplayIsOff) {
    // Index 00h has bit 5 clear, which hands the palette to the CPU, so the data write reaches the
    // map entry.
    machine.Attr(0x00, 0x07);
    EXPECT_FALSE(Attr().paletteSource);
    EXPECT_EQ(Card().PaletteIndex[0], 0x07);
    EXPECT_TRUE(Card().PaletteChanged);

    machine.In(0x3DA);
    // The same register 00h, now with bit 5 set: the display owns the palette, so 3Fh is stored
    // but entry 0 keeps 07h.
    machine.Out(0x3C0, 0x20);
    machine.Out(0x3C0, 0x3F);
    EXPECT_TRUE(Attr().paletteSource);
    EXPECT_EQ(Attr().Value(0x00), 0x3Fu);
    EXPECT_EQ(Card().PaletteIndex[0], 0x07);
    // A colour select write recomputes all sixteen entries from the stored registers.
    machine.Attr(0x34, 0x00);
    EXPECT_EQ(Card().PaletteIndex[0], 0x3F);
}

TEST_F(VgaRegisterTest, AttributeMapEntries) {
    struct Row {
        uint8_t mode;
        uint8_t select;
        uint8_t palette;
        uint8_t entry;
    };
    // With mode bit 7 set, the entry is select bits 0-3 above the low palette nibble: 05h and 15h
    // give 55h. With it clear, select bits 2-3 go above six palette bits: 40h + 15h = 55h. Only
    // the last two rows, 2Ah against 0Ah, tell the two rules apart.
    const Row rows[] = {
        {0x80, 0x0F, 0x3F, 0xFF}, {0x00, 0x0F, 0x3F, 0xFF}, {0x80, 0x05, 0x15, 0x55},
        {0x00, 0x05, 0x15, 0x55}, {0x00, 0x00, 0x2A, 0x2A}, {0x80, 0x00, 0x2A, 0x0A},
    };
    for (const Row& row : rows) {
        machine.Attr(0x10, row.mode);
        machine.Attr(0x14, row.select);
        // Written last and with index bit 5 clear, so that entry 5 is computed from this row's
        // mode and select.
        machine.Attr(0x05, row.palette);
        EXPECT_EQ(Card().PaletteIndex[5], row.entry)
            << std::hex << int(row.mode) << " " << int(row.select) << " " << int(row.palette);
    }
}

TEST_F(VgaRegisterTest, AttributeReadsAndTheFlipFlop) {
    machine.Attr(0x10, 0xFF);
    machine.Attr(0x11, 0xFF);
    machine.Attr(0x13, 0xF8);
    EXPECT_TRUE(Attr().pixelWidth8);
    EXPECT_TRUE(Attr().lineGraphics);
    EXPECT_EQ(Attr().horizontalPanning, 0x08);
    // The address register (index and palette address source) reads back in the data phase
    // too, and the read leaves the flip-flop: the next write is the data.
    machine.In(0x3DA);
    machine.Out(0x3C0, 0x10);
    EXPECT_EQ(machine.In(0x3C0), 0x10);
    EXPECT_EQ(machine.In(0x3C1), 0xEF);
    machine.Out(0x3C0, 0xFF);
    // 31h is register 11h with bit 5 set. The address reads back whole, while the data read uses
    // only the low five bits and returns the six bits of 11h.
    machine.Out(0x3C0, 0x31);
    machine.Out(0x3C0, 0xFF);
    EXPECT_EQ(machine.In(0x3C0), 0x31);
    EXPECT_EQ(machine.In(0x3C1), 0x3F);
    machine.Out(0x3C0, 0x11);
    EXPECT_EQ(machine.In(0x3C0), 0x11);

    // A break on a data write keeps the data phase: the repeated write is data again.
    machine.In(0x3DA);
    machine.breakHook = vga_test::AlwaysBreak;
    Attr().BreakWriteREG[0x12] = true;
    machine.Out(0x3C0, 0x12);
    machine.Out(0x3C0, 0x03);
    EXPECT_TRUE(Attr().dataPhase);
    EXPECT_EQ(Attr().colourPlaneEnable, 0x0F);
    // The flag for 12h stays set; with no hook to ask for the break, the repeated write goes
    // through.
    machine.breakHook = nullptr;
    machine.Out(0x3C0, 0x03);
    EXPECT_FALSE(Attr().dataPhase);
    EXPECT_EQ(Attr().colourPlaneEnable, 0x03);

    // An index that the plain VGA does not have stores nothing, but its data write still turns
    // the flip-flop: the next write is an index, and its palette address source turns the
    // display on again (as after a chip detection that writes a chip's attribute register).
    machine.Out(0x3C0, 0x15);
    // Bit 5 of the index takes effect with the index write itself, before any data follows.
    EXPECT_FALSE(Attr().paletteSource);
    machine.Out(0x3C0, 0x44);
    EXPECT_FALSE(Attr().dataPhase);
    EXPECT_EQ(machine.In(0x3C1), 0xFF);
    machine.Out(0x3C0, 0x20);
    EXPECT_TRUE(Attr().dataPhase);
    EXPECT_TRUE(Attr().paletteSource);
    EXPECT_EQ(machine.In(0x3C0), 0x20);

    // A break on that write keeps the data phase, as for the other registers.
    machine.In(0x3DA);
    machine.Out(0x3C0, 0x16);
    machine.breakHook = vga_test::AlwaysBreak;
    // 16h has no slot of its own, so the flag after the last register is the one that stops it.
    Attr().BreakWriteREG[VgaAttributeController::kRegisterCount] = true;
    machine.Out(0x3C0, 0x44);
    EXPECT_TRUE(Attr().dataPhase);
    machine.breakHook = nullptr;
    Attr().BreakWriteREG[VgaAttributeController::kRegisterCount] = false;
    machine.Out(0x3C0, 0x44);
    EXPECT_FALSE(Attr().dataPhase);
}

}  // namespace
}  // namespace emu

namespace emu {
namespace {

// Kind 1: the indexes beyond the standard set go to the Bochs chip, which does not model them.
TEST(VgaChipHooks, ExtendedIndexesReachTheActiveChip) {
    vga_test::VgaMachine machine;
    machine.card->DefaultKind = VgaCard::kKindBochs;
    ASSERT_TRUE(machine.StartAt());
    SvgaChip& chip = *machine.card->ExtensionChip();
    ASSERT_EQ(&chip, machine.card->ChipOfKind(VgaCard::kKindBochs));
    for (int group = 0; group < SvgaChip::kGroupCount; ++group) {
        SvgaRegisterGroup& g = chip.GroupAt(static_cast<SvgaChip::Group>(group));
        for (int i = 0; i < g.Count(); ++i) {
            // Every register of every group is traced, so that a write or read landing in the
            // wrong group would show up in the list below.
            g.traceWrite[i] = g.traceRead[i] = true;
        }
    }
    machine.TakeLines();
    machine.Crtc(0x19, 0x12);
    machine.Seq(0x0A, 0x05);
    machine.Gfx(0x09, 0x34);
    machine.Attr(0x15, 0x56);
    // The chip does not know 15h either, but its data write still completes the index/data pair.
    EXPECT_FALSE(machine.card->AttributeController->dataPhase);
    machine.Out(0x3D4, 0x19);
    EXPECT_EQ(machine.In(0x3D5), 0xFF);
    // This index write leaves the flip-flop in the data phase, and reading 3C1h does not change
    // that. The break check at the end relies on it.
    machine.Out(0x3C0, 0x16);
    EXPECT_EQ(machine.In(0x3C1), 0xFF);
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{"[SVGA BOCHS] =>CRTC[3D4_19h] = 12h (unknown)",
                                        "[SVGA BOCHS] =>SEQ[3C4_0Ah] = 05h (unknown)",
                                        "[SVGA BOCHS] =>GFX[3CE_09h] = 34h (unknown)",
                                        "[SVGA BOCHS] =>ATTRC[3C0_15h] = 56h (unknown)",
                                        "[SVGA BOCHS] <=CRTC[3D4_19h] = FFh (unknown)",
                                        "[SVGA BOCHS] <=ATTRC[3C0_16h] = FFh (unknown)"}));

    // A break refuses the write: the attribute flip-flop stays in the data phase.
    machine.breakHook = vga_test::AlwaysBreak;
    chip.GroupAt(SvgaChip::kAttrGroup).breakWrite[0] = true;
    // Taken as data for 16h, the index still selected from above, and so stopped by the flag in
    // slot 0.
    machine.Out(0x3C0, 0x07);
    EXPECT_TRUE(machine.card->AttributeController->dataPhase);
    machine.breakHook = nullptr;
}

}  // namespace
}  // namespace emu
