// SPDX-License-Identifier: GPL-2.0-or-later
// The Tseng ET4000AX and ET4000/W32 on the VGA card of kinds 4 and 5: the KEY through 3BFh and
// 3D8h and what it guards (CRTC 36h, 37h and 3Fh), the extended start and overflow bits, the
// stored attribute, sequencer and graphics registers, the banks of 3CDh and the W32's 3CBh, and
// the W32's indexed registers.
#include "emu/video/vga/svga_tseng.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

// Holds a started board of either Tseng kind, so the fixture and the W32 test share one set-up.
// Every register's trace is switched on and the start-up lines are thrown away, so the first call
// of Lines() returns only what the test itself caused.
class TsengBoard {
public:
    // The cast to the chip class is unchecked, so kind must be one whose chip derives from
    // SvgaTsengEt4000.
    explicit TsengBoard(int32_t kind) : board(kind) {
        // A constructor cannot use ASSERT_TRUE, so the result is only kept here; each user of the
        // class has to assert it before going on.
        started = board.started;
        chip = static_cast<SvgaTsengEt4000*>(machine.card->ChipOfKind(kind));
        vga_test::TraceAllRegisters(*chip);
        machine.TakeLines();
    }

    // This is a full guest read, not a peek: it leaves the index in 3D4h, adds a trace line and
    // has the register's side effects, as with 33h, whose stored byte it can change.
    uint8_t ReadCrtc(uint8_t index) {
        machine.Out(0x3D4, index);
        return machine.In(0x3D5);
    }
    // The lines since the last call, without the chip's prefix.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines = machine.TakeLines();
        for (std::string& line : lines) {
            // Cuts 13 characters without comparing them, so a line with another prefix comes out
            // garbled and fails the comparison.
            line.erase(0, std::string("[SVGA Tseng] ").size());
        }
        return lines;
    }

    // Must stay ahead of machine and card: members are initialised in declaration order, and both
    // references are taken from it.
    vga_test::ChipBoard board;
    VgaMachine& machine = board.machine;
    VgaCard& card = *machine.card;
    SvgaTsengEt4000* chip = nullptr;
    bool started = false;
};

// GoogleTest builds a new fixture for each test, so each begins with a fresh, locked chip.
class VgaTsengTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(board.started); }

    TsengBoard board{VgaCard::kKindEt4000};
    VgaMachine& machine = board.machine;
    VgaCard& card = board.card;
    SvgaTsengEt4000& chip = *board.chip;
};

TEST_F(VgaTsengTest, TheKeyGuardsConfigurationOneAndHorizontalOverflow) {
    // The group's values start at register 31h, so 36h is element 5 and 3Fh element 14.
    const uint8_t* crtc = chip.GroupAt(SvgaChip::kCrtcGroup).values.get();
    EXPECT_FALSE(chip.Unlocked);
    card.MemoryChanged = false;
    machine.Crtc(0x36, 0x55);
    // A locked write to 36h is traced like any other but is not stored and does not mark the
    // memory changed.
    EXPECT_EQ(crtc[0x36 - 0x31], 0);
    EXPECT_FALSE(card.MemoryChanged);
    EXPECT_EQ(board.Lines(),
              std::vector<std::string>{"=>CRTC[3D4_36h] = 55h (video system configuration 1)"});

    // The wrong order does not unlock.
    machine.Out(0x3D8, 0xA0);
    // 3D8h already holds A0h here, yet 03h only arms the sequence; the unlock happens on a write
    // of A0h that comes after it.
    machine.Out(0x3BF, 0x03);
    EXPECT_FALSE(chip.Unlocked);
    machine.Out(0x3D8, 0xA0);
    EXPECT_TRUE(chip.Unlocked);
    EXPECT_EQ(board.Lines(),
              (std::vector<std::string>{"=>DISP_MOD[3D8h] = A0h",
                                        "=>HERC_COMP[3BFh] = 03h (SVGA unlock start)",
                                        "=>DISP_MOD[3D8h] = A0h (SVGA unlocked)"}));
    EXPECT_EQ(card.Reg3D8, 0xA0);
    card.MemoryChanged = false;
    machine.Crtc(0x36, 0x55);
    EXPECT_EQ(crtc[0x36 - 0x31], 0x55);
    EXPECT_TRUE(card.MemoryChanged);
    machine.Crtc(0x3F, 0x11);
    EXPECT_EQ(crtc[0x3F - 0x31], 0x11);
    // The read-back is not the written byte: 00h written gives 0Bh while unlocked, and 00h once
    // locked.
    machine.Crtc(0x37, 0x00);
    EXPECT_EQ(board.ReadCrtc(0x37), 0x0B);

    // 01h alone does not lock while DISP_MOD holds A0h; 29h then 01h does.
    machine.Out(0x3BF, 0x01);
    EXPECT_TRUE(chip.Unlocked);
    // Locking runs the other way round: unlocking finishes at 3D8h, locking at 3BFh.
    machine.Out(0x3D8, 0x29);
    machine.Out(0x3BF, 0x01);
    EXPECT_FALSE(chip.Unlocked);
    board.Lines();
    card.MemoryChanged = false;
    machine.Crtc(0x3F, 0x3F);
    // Unlike 36h, a locked write to 3Fh still marks the memory changed, although the stored 11h
    // stays.
    EXPECT_TRUE(card.MemoryChanged);
    EXPECT_EQ(crtc[0x3F - 0x31], 0x11);
    EXPECT_EQ(board.ReadCrtc(0x37), 0x00);
    EXPECT_EQ(board.Lines(),
              (std::vector<std::string>{"=>CRTC[3D4_3Fh] = 3Fh (horizontal overflow bits)",
                                        "<=CRTC[3D4_37h] = 00h (need unlocked SVGA)"}));
    EXPECT_EQ(machine.In(0x3BF), 0x01);
    EXPECT_EQ(machine.In(0x3D8), 0xFF);
    EXPECT_EQ(machine.In(0x3D9), 0xFF);
}

TEST_F(VgaTsengTest, ExtendedStartAndVerticalOverflow) {
    VgaCrtc& crtc = *card.CrtController;
    machine.Crtc(0x0C, 0x12);
    machine.Crtc(0x0D, 0x34);
    // Bits 0-1 become start address bits 16-17: 0Fh gives 3, so 1234h becomes 31234h. Bits 2-3 do
    // not reach the address.
    machine.Crtc(0x33, 0x0F);
    EXPECT_EQ(crtc.startAddress, 0x31234u);
    EXPECT_EQ(board.ReadCrtc(0x33), 0x0F);
    // Bits 2-7 are kept until the next read.
    machine.Crtc(0x33, 0xF3);
    EXPECT_EQ(crtc.startAddress, 0x31234u);
    EXPECT_EQ(chip.GroupAt(SvgaChip::kCrtcGroup).values[0x33 - 0x31], 0xF3);
    // The read keeps the low four bits and stores the result: F3h turns into 03h, while 0Fh above
    // came back whole.
    EXPECT_EQ(board.ReadCrtc(0x33), 0x03);
    EXPECT_EQ(chip.GroupAt(SvgaChip::kCrtcGroup).values[0x33 - 0x31], 0x03);
    machine.Crtc(0x33, 0x01);
    EXPECT_EQ(crtc.startAddress, 0x11234u);

    // Saved because the value comes from the start-up state; the checks below need only its bit 10
    // to be clear.
    const uint16_t displayEnd = crtc.verticalDisplayEnd;
    // 17h sets bits 0, 1, 2 and 4, and four vertical values each gain bit 10 (400h).
    machine.Crtc(0x35, 0x17);
    EXPECT_EQ(crtc.verticalBlankStart & 0x400, 0x400);
    EXPECT_EQ(crtc.verticalTotal & 0x400, 0x400u);
    EXPECT_EQ(crtc.verticalDisplayEnd, displayEnd | 0x400);
    EXPECT_EQ(crtc.lineCompare & 0x400, 0x400);
    // Only bit 1 remains, and only the vertical total keeps 400h. A handler that merely ORed bits
    // in would fail here.
    machine.Crtc(0x35, 0x02);
    EXPECT_EQ(crtc.verticalBlankStart & 0x400, 0);
    EXPECT_EQ(crtc.verticalTotal & 0x400, 0x400u);
    EXPECT_EQ(crtc.verticalDisplayEnd, displayEnd);
    EXPECT_EQ(crtc.lineCompare & 0x400, 0);
    EXPECT_EQ(board.ReadCrtc(0x35), 0x02);
    // 30h lies just below the group's first register, 31h, and reads all ones.
    EXPECT_EQ(board.ReadCrtc(0x30), 0xFF);
}

TEST_F(VgaTsengTest, StoredRegistersReadBack) {
    // The read text also decides the expected value: "unknown" means nothing is stored and FFh
    // comes back, while "undefined" registers do keep their byte.
    const struct {
        uint16_t port;
        uint8_t index;
        uint8_t value;
        const char* write;
        const char* read;
    } rows[] = {
        {0x3C4, 0x06, 0x21, "=>SEQ[3C4_06h] = 21h (font width select)",
         "<=SEQ[3C4_06h] = 21h (font width select)"},
        {0x3C4, 0x07, 0x22, "=>SEQ[3C4_07h] = 22h (clock/BIOS mode)",
         "<=SEQ[3C4_07h] = 22h (clock/BIOS mode)"},
        {0x3C4, 0x0B, 0x23, "=>SEQ[3C4_0Bh] = 23h (undefined)", "<=SEQ[3C4_0Bh] = 23h (undefined)"},
        {0x3C4, 0x0C, 0x24, "=>SEQ[3C4_0Ch] = 24h (unknown)", "<=SEQ[3C4_0Ch] = FFh (unknown)"},
        {0x3CE, 0x0D, 0x25, "=>GFX[3CE_0Dh] = 25h (microsequencer mode)",
         "<=GFX[3CE_0Dh] = 25h (microsequencer mode)"},
        {0x3CE, 0x0E, 0x26, "=>GFX[3CE_0Eh] = 26h (microsequencer reset)",
         "<=GFX[3CE_0Eh] = 26h (microsequencer reset)"},
        {0x3CE, 0x0C, 0x27, "=>GFX[3CE_0Ch] = 27h (unknown)", "<=GFX[3CE_0Ch] = FFh (unknown)"},
        {0x3C0, 0x16, 0x28, "=>ATTRC[3C0_16h] = 28h (misc.modes)",
         "<=ATTRC[3C0_16h] = 28h (misc.modes)"},
        {0x3C0, 0x17, 0x29, "=>ATTRC[3C0_17h] = 29h (palette modes)",
         "<=ATTRC[3C0_17h] = 29h (palette modes)"},
        {0x3C0, 0x18, 0x2A, "=>ATTRC[3C0_18h] = 2Ah (unknown)", "<=ATTRC[3C0_18h] = FFh (unknown)"},
        {0x3D4, 0x38, 0x2B, "=>CRTC[3D4_38h] = 2Bh (undefined)",
         "<=CRTC[3D4_38h] = 2Bh (undefined)"},
        {0x3D4, 0x31, 0x2C, "=>CRTC[3D4_31h] = 2Ch (scratch/clock)",
         "<=CRTC[3D4_31h] = 2Ch (scratch/clock)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.write);
        uint8_t read = 0;
        if (row.port == 0x3C0) {
            machine.Attr(row.index, row.value);
            // 3C0h takes index and data in turn. Reading 3DAh resets that flip-flop, so the next
            // write is taken as an index; the data is then read at 3C1h.
            machine.In(0x3DA);
            machine.Out(0x3C0, row.index);
            read = machine.In(0x3C1);
        } else {
            machine.Out(row.port, row.index);
            machine.Out(row.port + 1, row.value);
            read = machine.In(row.port + 1);
        }
        const bool unknown = std::string(row.read).find("unknown") != std::string::npos;
        EXPECT_EQ(read, unknown ? 0xFF : row.value);
        // The exact match also shows that index writes and the 3DAh read leave no lines.
        EXPECT_EQ(board.Lines(), (std::vector<std::string>{row.write, row.read}));
    }
}

TEST_F(VgaTsengTest, TheSegmentRegisterMovesTheWindows) {
    // The high nibble is the read bank and the low nibble the write bank: 21h reads from bank 2
    // and writes to bank 1.
    machine.Out(0x3CD, 0x21);
    EXPECT_EQ(card.ReadBank, 2);
    EXPECT_EQ(card.WriteBank, 1);
    EXPECT_EQ(card.ReadBankOffset, 0x20000u);
    EXPECT_EQ(card.WriteBankOffset, 0x10000u);
    EXPECT_EQ(machine.In(0x3CD), 0x21);
    // A planar write lands four bytes per address: write bank 1 starts at byte 256 KB.
    machine.SetMode(vga_test::kMode12);
    // The banks set before the mode change must survive it. Offset 10000h times four is byte
    // 40000h, and the checks look at planes 0 and 3 there.
    machine.memory->WriteByte(0xA0000, 0x5A);
    EXPECT_EQ(card.Memory[0x40000], 0x5A);
    EXPECT_EQ(card.Memory[0x40003], 0x5A);
    // A read at bank 2 loads the latches from byte 512 KB.
    card.Memory[0x80000 + 2] = 0x77;
    // Read map 2 selects plane 2, the byte placed at 80000h + 2.
    machine.Gfx(0x04, 0x02);
    EXPECT_EQ(machine.memory->ReadByte(0xA0000, 0), 0x77);

    // 3CBh is the W32's: here it is ignored and reads 00h.
    machine.Out(0x3CB, 0x10);
    EXPECT_EQ(machine.In(0x3CB), 0x00);
    // Had 3CBh taken 10h, the read bank would be 16 + 3 = 19 and the windows would not move.
    machine.Out(0x3CD, 0x32);
    EXPECT_EQ(card.ReadBank, 3);
    EXPECT_EQ(card.WriteBank, 2);
    board.Lines();
    machine.Out(0x3DE, 0x44);
    EXPECT_EQ(machine.In(0x3DE), 0xFF);
    EXPECT_EQ(chip.GroupAt(SvgaChip::kPortGroup).values[SvgaTsengEt4000::kPortAttributeMode], 0x44);
    EXPECT_EQ(board.Lines(), (std::vector<std::string>{"=>ATT_MOD[3DEh] = 44h",
                                                       "<=ATT_MOD[3DEh] = FFh (write-only)"}));
}

TEST(VgaTsengW32, SixBitBanksAndTheIndexedRegisters) {
    TsengBoard board(VgaCard::kKindW32);
    ASSERT_TRUE(board.started);
    VgaCard& card = board.card;
    auto& chip = static_cast<SvgaTsengEt4000W32&>(*board.chip);
    // Read bank 18 is past the 16 banks: the windows stay, the register takes the value.
    board.machine.Out(0x3CB, 0x10);
    // 3CBh supplies bits 4-5 of both banks: 16 + 2 = 18 for reading, 1 for writing. Bank 1 alone
    // would fit, but the pair is refused as a whole.
    board.machine.Out(0x3CD, 0x21);
    EXPECT_EQ(card.ReadBank, 0);
    EXPECT_EQ(card.WriteBank, 0);
    EXPECT_EQ(board.machine.In(0x3CD), 0x21);
    EXPECT_EQ(board.machine.In(0x3CB), 0x10);
    EXPECT_EQ(board.Lines(),
              (std::vector<std::string>{"=>EBANK[3CBh] = 10h (read bank=16, write bank=0)",
                                        "=>BANK[3CDh] = 21h (read bank=18, write bank=1)",
                                        "<=BANK[3CDh] = 21h",
                                        "<=EBANK[3CBh] = 10h (Extended bank register)"}));
    board.machine.Out(0x3CB, 0x01);
    // Write bank 16 + 0 is the first one past the end, so the window stays at 0.
    board.machine.Out(0x3CD, 0x00);
    EXPECT_EQ(card.WriteBank, 0);
    board.machine.Out(0x3CB, 0xFF);
    // Two bits per nibble are kept, hence 33h from FFh.
    EXPECT_EQ(board.machine.In(0x3CB), 0x33);
    // Within the banks both windows move.
    board.machine.Out(0x3CB, 0x00);
    board.machine.Out(0x3CD, 0xF3);
    EXPECT_EQ(card.ReadBank, 15);
    EXPECT_EQ(card.WriteBank, 3);

    // The revision register reads 00h and forgets what it held.
    chip.IndexedRegs.values[0xEC - 0xE0] = 0x55;
    chip.IndexedDataIndex = 0xEC;
    board.Lines();
    EXPECT_EQ(chip.ReadIndexedData(false), 0x00);
    EXPECT_EQ(chip.IndexedRegs.values[0xEC - 0xE0], 0x00);
    chip.IndexedDataIndex = 0xE1;
    EXPECT_TRUE(chip.WriteIndexedData(0x66));
    EXPECT_EQ(chip.ReadIndexedData(false), 0x66);
    // F8h is element 24: the write reports success but stores nothing, and the read gives FFh.
    chip.IndexedDataIndex = 0xF8;
    EXPECT_TRUE(chip.WriteIndexedData(0x77));
    EXPECT_EQ(chip.ReadIndexedData(false), 0xFF);
    EXPECT_EQ(chip.IndexedRegs.values[24], 0x00);
}

}  // namespace
}  // namespace emu
