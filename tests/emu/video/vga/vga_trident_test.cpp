// SPDX-License-Identifier: GPL-2.0-or-later
// The Trident 8900B's extended registers on the VGA card of kind 3: the old and new mode
// definitions of SEQ 0Dh and 0Eh with the bank in new mode control 1, the power-up registers,
// CRTC 1Eh-27h (start address bits 16-18 and the read-backs), GFX 0Eh and 0Fh, the display
// geometry the chip computes, the alternate bank ports 3D8h and 3D9h, and its switches' keys and
// debug menu.
#include "emu/video/vga/svga_trident.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

class VgaTridentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.started);
        ASSERT_EQ(card.ActiveChip, &chip);
        vga_test::TraceAllRegisters(chip);
        machine.TakeLines();
    }

    uint8_t ReadSeq(uint8_t index) {
        machine.Out(0x3C4, index);
        return machine.In(0x3C5);
    }
    uint8_t ReadCrtc(uint8_t index) {
        machine.Out(0x3D4, index);
        return machine.In(0x3D5);
    }
    uint8_t ReadGfx(uint8_t index) {
        machine.Out(0x3CE, index);
        return machine.In(0x3CF);
    }

    vga_test::ChipBoard board{VgaCard::kKindTrident};
    VgaMachine& machine = board.machine;
    VgaCard& card = *machine.card;
    SvgaTrident8900& chip = *machine.card->TridentChip;
};

TEST_F(VgaTridentTest, NewModeControlOneMovesBothBanks) {
    EXPECT_FALSE(chip.OldMode);
    EXPECT_EQ(chip.BankMask, 0x0F);
    const struct {
        uint8_t value;
        uint8_t stored;
        uint16_t bank;
        bool moved;
        const char* trace;
    } rows[] = {
        // Bit 1 is stored inverted: 02h is bank 0, which the banks already are.
        {0x02, 0x00, 0, false, "=>SEQ[3C4_0Eh] = 02h (new mode control 1, rw_bank64=0)"},
        {0x00, 0x02, 2, true, "=>SEQ[3C4_0Eh] = 00h (new mode control 1, rw_bank64=2)"},
        {0x12, 0x10, 0, true, "=>SEQ[3C4_0Eh] = 12h (new mode control 1, rw_bank64=0)"},
        {0x3F, 0x3D, 0x0D, true, "=>SEQ[3C4_0Eh] = 3Fh (new mode control 1, rw_bank64=13)"},
        // Bits above the mask change no bank.
        {0xFF, 0xFD, 0x0D, false, "=>SEQ[3C4_0Eh] = FFh (new mode control 1, rw_bank64=13)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.trace);
        card.MemoryChanged = false;
        machine.Seq(0x0E, row.value);
        EXPECT_EQ(chip.NewModeControl1, row.stored);
        EXPECT_EQ(card.ReadBank, row.bank);
        EXPECT_EQ(card.WriteBank, row.bank);
        EXPECT_EQ(card.ReadBankOffset, uint32_t{row.bank} << 16);
        EXPECT_EQ(card.WriteBankOffset, uint32_t{row.bank} << 16);
        EXPECT_EQ(card.MemoryChanged, row.moved);
        EXPECT_EQ(machine.TakeLines(),
                  std::vector<std::string>{"[SVGA Trident] " + std::string(row.trace)});
        EXPECT_EQ(ReadSeq(0x0E), row.stored);
        char stored[4];
        std::snprintf(stored, sizeof(stored), "%02X", row.stored);
        EXPECT_EQ(machine.TakeLines(),
                  std::vector<std::string>{"[SVGA Trident] <=SEQ[3C0_0Eh] = " +
                                           std::string(stored) + "h (new mode control 1)"});
    }
}

TEST_F(VgaTridentTest, OldModeUntilVersionIsRead) {
    machine.Seq(0x0E, 0x00);
    ASSERT_EQ(card.WriteBank, 2);
    machine.TakeLines();
    machine.Seq(0x0B, 0x00);
    EXPECT_TRUE(chip.OldMode);
    machine.Seq(0x0E, 0x05);
    machine.Seq(0x0D, 0x10);
    EXPECT_EQ(chip.OldModeControl1, 0x05);
    EXPECT_EQ(chip.OldModeControl2, 0x10);
    EXPECT_EQ(chip.NewModeControl1, 0x02);
    EXPECT_EQ(card.WriteBank, 2);
    EXPECT_EQ(ReadSeq(0x0E), 0x05);
    EXPECT_EQ(ReadSeq(0x0D), 0x10);
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{
                  "[SVGA Trident] =>SEQ[3C4_0Bh] = 00h (set old mode)",
                  "[SVGA Trident] =>SEQ[3C4_0Eh] = 05h (old mode control 1)",
                  "[SVGA Trident] =>SEQ[3C4_0Dh] = 10h (old mode control 2, paging=true)",
                  "[SVGA Trident] <=SEQ[3C0_0Eh] = 05h (old mode control 1)",
                  "[SVGA Trident] <=SEQ[3C0_0Dh] = 10h (old mode control 2)"}));

    // The debugger's look at the version leaves the mode; the guest's read returns to new mode.
    machine.Out(0x3C4, 0x0B);
    EXPECT_EQ(machine.Peek(0x3C5), 0x03);
    EXPECT_TRUE(chip.OldMode);
    EXPECT_EQ(machine.In(0x3C5), 0x03);
    EXPECT_FALSE(chip.OldMode);
    EXPECT_EQ(machine.TakeLines(),
              std::vector<std::string>{"[SVGA Trident] <=SEQ[3C0_0Bh] = 03h (Trident 8900B, Old "
                                       "Mode)"});
    EXPECT_EQ(ReadSeq(0x0E), 0x02);
    EXPECT_EQ(ReadSeq(0x0D), 0x00);
}

TEST_F(VgaTridentTest, PowerUpModeRegisters) {
    // Inactive until new mode control 1 has bit 7.
    machine.Seq(0x0C, 0x20);
    EXPECT_EQ(chip.GroupAt(SvgaChip::kSeqGroup).values[1], 0);
    EXPECT_EQ(machine.TakeLines(),
              std::vector<std::string>{"[SVGA Trident] =>SEQ[3C4_0Ch] = 20h (reg. inactive)"});
    EXPECT_EQ(ReadSeq(0x0C), 0xC0);
    machine.Seq(0x0E, 0x82);
    // Index 1Ch is 0Ch: the sequencer's extended indexes count modulo 16.
    machine.Seq(0x1C, 0x3F);
    EXPECT_EQ(chip.GroupAt(SvgaChip::kSeqGroup).values[1], 0x3F);
    machine.TakeLines();
    EXPECT_EQ(ReadSeq(0x0C), 0xD0);
    EXPECT_EQ(
        machine.TakeLines(),
        std::vector<std::string>{"[SVGA Trident] <=SEQ[3C0_0Ch] = D0h (4 DRAMS, 16-bit bus)"});
    machine.Seq(0x0C, 0x2F);
    EXPECT_EQ(ReadSeq(0x0C), 0xC0);
    machine.Seq(0x0F, 0x44);
    EXPECT_EQ(ReadSeq(0x1F), 0x44);
    // Below 0Bh the chip has nothing.
    machine.TakeLines();
    machine.Seq(0x07, 0x11);
    EXPECT_EQ(ReadSeq(0x17), 0xFF);
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{"[SVGA Trident] =>SEQ[3C4_07h] = 11h (unknown)",
                                        "[SVGA Trident] <=SEQ[3C4_07h] = FFh (unknown)"}));
}

TEST_F(VgaTridentTest, CrtcStartBitsAndReadBacks) {
    uint32_t& start = card.CrtController->startAddress;
    const struct {
        uint8_t value;
        uint32_t bit16;
    } rows[] = {{0xA0, 0x10000}, {0x80, 0}, {0x20, 0}, {0xE5, 0x10000}, {0x00, 0}};
    for (const auto& row : rows) {
        machine.Crtc(0x1E, row.value);
        EXPECT_EQ(start & 0x10000, row.bit16) << std::hex << int{row.value};
        EXPECT_EQ(ReadCrtc(0x1E), row.value);
    }
    card.MemoryChanged = false;
    machine.Crtc(0x27, 0x03);
    EXPECT_EQ(start, 0x60000u);
    EXPECT_TRUE(card.MemoryChanged);
    card.MemoryChanged = false;
    machine.Crtc(0x27, 0x07);
    EXPECT_FALSE(card.MemoryChanged);
    EXPECT_EQ(ReadCrtc(0x27), 0x07);
    machine.Crtc(0x27, 0x02);
    EXPECT_EQ(start, 0x40000u);

    // The memory size register reports 1 MB whatever was written.
    machine.Crtc(0x1F, 0xFF);
    EXPECT_EQ(ReadCrtc(0x1F), 0x03);
    // The latch of the read map: plane 2 of the last planar read.
    card.Latches = 0x44332211u;
    machine.Gfx(0x04, 0x02);
    EXPECT_EQ(ReadCrtc(0x22), 0x33);
    // The attribute flip-flop and index.
    machine.In(0x3DA);
    machine.Out(0x3C0, 0x32);
    EXPECT_EQ(ReadCrtc(0x24), 0x00);
    EXPECT_EQ(ReadCrtc(0x26), 0x12);
    machine.Out(0x3C0, 0x00);
    EXPECT_EQ(ReadCrtc(0x24), 0x80);
    machine.Crtc(0x21, 0x5A);
    EXPECT_EQ(ReadCrtc(0x21), 0x5A);
    EXPECT_EQ(ReadCrtc(0x28), 0xFF);
    machine.TakeLines();
    machine.Crtc(0x1E, 0xA0);
    ReadCrtc(0x1F);
    ReadCrtc(0x20);
    EXPECT_EQ(
        machine.TakeLines(),
        (std::vector<std::string>{"[SVGA Trident] =>CRTC[3D4_1Eh] = A0h (module testing register)",
                                  "[SVGA Trident] <=CRTC[3D4_1Fh] = 03h (memory size=1Mb)",
                                  "[SVGA Trident] <=CRTC[3D4_20h] = 00h (undefined)"}));
}

TEST_F(VgaTridentTest, DisplayStartSizeAndStride) {
    SvgaExtension& geometry = *card.ActiveChip;
    // Chain-4 without 8-bit colour: four bytes per address, then bit 16 from CRTC 1Eh.
    machine.SetMode(vga_test::kMode13);
    machine.Attr(0x10, 0x01);
    machine.Out(0x3C0, 0x20);
    ASSERT_FALSE(card.AttributeController->pixelWidth8);
    machine.Crtc(0x1E, 0xA0);
    ASSERT_EQ(card.CrtController->startAddress, 0x10000u);
    EXPECT_EQ(geometry.GetDisplayStart(), 0x50000u);
    machine.Attr(0x10, 0x41);
    machine.Out(0x3C0, 0x20);
    EXPECT_EQ(geometry.GetDisplayStart(), 0x10000u);
    // Paging (old mode control 2 bit 4) doubles it.
    machine.Seq(0x0B, 0x00);
    machine.Seq(0x0D, 0x10);
    EXPECT_EQ(geometry.GetDisplayStart(), 0x20000u);
    machine.Seq(0x0D, 0x00);
    machine.Crtc(0x1E, 0x00);

    machine.SetMode(vga_test::kMode12);
    EXPECT_EQ(geometry.GetVisibleSize().width, 640);
    EXPECT_EQ(geometry.GetVisibleSize().height, 480);
    machine.Gfx(0x1F, 0x08);
    EXPECT_EQ(chip.GroupAt(SvgaChip::kGfxGroup).values[1], 0x08);
    EXPECT_EQ(geometry.GetVisibleSize().width, 1280);
    EXPECT_EQ(geometry.GetVisibleSize().height, 960);
    EXPECT_EQ(card.ScreenWidth, 1280);
    EXPECT_EQ(card.ScreenHeight, 960);
    machine.Gfx(0x0F, 0x00);
    EXPECT_EQ(card.ScreenWidth, 640);

    // Word mode, Offset 28h: 160 bytes; CRTC 1Eh bit 2 halves it, paging doubles it again.
    machine.SetMode(vga_test::kMode03);
    EXPECT_EQ(geometry.GetLineStride(), 160u);
    machine.Crtc(0x1E, 0x04);
    EXPECT_EQ(geometry.GetLineStride(), 80u);
    machine.Seq(0x0D, 0x10);
    EXPECT_EQ(geometry.GetLineStride(), 160u);
    machine.Seq(0x0D, 0x00);
    machine.Crtc(0x1E, 0x00);
    machine.Crtc(0x13, 0x00);
    EXPECT_EQ(geometry.GetLineStride(), 1024u);
}

TEST_F(VgaTridentTest, TheAlternateBankRegistersAreInactive) {
    machine.Seq(0x0E, 0x00);
    machine.TakeLines();
    machine.Out(0x3D8, 0x29);
    machine.Out(0x3D9, 0x05);
    EXPECT_EQ(card.Reg3D8, 0x29);
    EXPECT_EQ(card.Reg3D9, 0x05);
    EXPECT_EQ(chip.GroupAt(SvgaChip::kPortGroup).values[0], 0x29);
    EXPECT_EQ(card.ReadBank, 2);
    EXPECT_EQ(machine.In(0x3D8), 0xFF);
    EXPECT_EQ(machine.In(0x3D9), 0xFF);
    machine.Gfx(0x0E, 0x05);
    EXPECT_EQ(ReadGfx(0x0E), 0x05);
    EXPECT_EQ(card.ReadBank, 2);
    EXPECT_EQ(
        machine.TakeLines(),
        (std::vector<std::string>{
            "[SVGA Trident] =>BANK[3D8h] = 29h (reg.inactive)",
            "[SVGA Trident] =>BANK[3D9h] = 05h (reg.inactive)",
            "[SVGA Trident] <=LAST_BANK[3D8h] = FFh", "[SVGA Trident] <=LAST_BANK[3D9h] = FFh",
            "[SVGA Trident] =>GFX[3C4_0Eh] = 05h (currently locked)",
            "[SVGA Trident] <=GFX[3CE_0Eh] = 05h (new source address register)"}));

    // A break refuses the chip's write; the card keeps the value all the same.
    machine.breakHook = vga_test::AlwaysBreak;
    chip.GroupAt(SvgaChip::kPortGroup).breakWrite[0] = true;
    machine.Out(0x3D8, 0x33);
    EXPECT_EQ(card.Reg3D8, 0x33);
    EXPECT_EQ(chip.GroupAt(SvgaChip::kPortGroup).values[0], 0x29);
    machine.breakHook = nullptr;
}

// Nothing sets BankRegisterMode; the handlers still follow its bits when it is set.
TEST_F(VgaTridentTest, BankRegisterModeBits) {
    const struct {
        uint8_t mode;
        uint16_t port;
        uint8_t index;
        uint8_t value;
        uint16_t readBank;
        uint16_t writeBank;
    } rows[] = {
        {0x04, 0x3D8, 0, 0x03, 3, 3},     // one bank for both windows
        {0x05, 0x3D8, 0, 0x04, 0, 4},     // the write bank
        {0x01, 0x3D9, 0, 0x06, 6, 0},     // the read bank
        {0x01, 0x3CE, 0x0E, 0x07, 5, 0},  // the read bank in GFX 0Eh, bit 1 inverted
    };
    for (const auto& row : rows) {
        chip.BankRegisterMode = row.mode;
        card.Vbe.SetBanks(0, 0, 64);
        if (row.port == 0x3CE) {
            machine.Gfx(row.index, row.value);
        } else {
            machine.Out(row.port, row.value);
            EXPECT_EQ(machine.In(row.port), row.value);
        }
        EXPECT_EQ(card.ReadBank, row.readBank) << int{row.mode};
        EXPECT_EQ(card.WriteBank, row.writeBank) << int{row.mode};
    }
}

TEST(VgaTridentSwitches, KeysAndDebugMenu) {
    VgaMachine machine;
    SvgaTrident8900& chip = *machine.card->TridentChip;
    common::SettingsNode node;
    chip.BindSettings(&node, false);
    for (const char* key : {"TraceReadREG_3D4[10]", "BreakWriteREG_3D4[0]", "TraceWriteREG_3C0[0]",
                            "BreakReadREG_3C4[5]", "TraceWriteREG_3CE[2]", "BreakReadREG[2]"}) {
        EXPECT_EQ(node.Values().count(common::NarrowString(key)), 1u) << key;
    }
    EXPECT_EQ(node.Values().count(common::NarrowString("TraceReadREG_3D4[11]")), 0u);
    common::SettingsNode enabledOnly;
    chip.BindSettings(&enabledOnly, true);
    EXPECT_TRUE(enabledOnly.Values().empty());

    EmuObjectNode menu;
    chip.BuildMenu(&menu, kMenuDebug);
    const int n = menu.ChildCount();
    ASSERT_GE(n, 26);
    common::ObjectNode* crtc = menu.Child(n - 26);
    ASSERT_STREQ(crtc->Caption().CStr(), "Trace Write CRTC");
    // Seven labelled registers of eleven, a separator, Select All and Clear All.
    ASSERT_EQ(crtc->ChildCount(), 10);
    EXPECT_STREQ(crtc->Child(0)->Caption().CStr(), "3D4[1E] - Module Testing Register");
    EXPECT_STREQ(crtc->Child(2)->Caption().CStr(), "3D4[22] - CPU Latch Read Back");
    EXPECT_STREQ(crtc->Child(6)->Caption().CStr(), "3D4[?] - (unknown)");
    crtc->Child(8)->Activate();
    SvgaRegisterGroup& g = chip.GroupAt(SvgaChip::kCrtcGroup);
    for (int32_t i = 0; i < g.Count(); ++i) {
        EXPECT_TRUE(g.traceWrite[i]) << i;
    }
    common::ObjectNode* ports = menu.Child(n - 26 + 8);
    ASSERT_STREQ(ports->Caption().CStr(), "Trace Write Regs");
    EXPECT_STREQ(ports->Child(0)->Caption().CStr(), "3D8h - VRAM Bank for Write (Read)");
}

}  // namespace
}  // namespace emu
