// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card's port dispatch and general registers: miscellaneous output, feature control,
// input status 0 and 1 with the simulated retrace, the access sizes, and the ports that the
// active kind hands to its chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/core/pc_machine_test_support.h"
#include "emu/video/vga/svga_bochs.h"
#include "emu/video/vga/svga_chip.h"
#include "emu/video/vga/svga_oak.h"
#include "emu/video/vga/svga_tseng.h"
#include "emu/video/vga/vga_attribute.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/vga/vga_crtc.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using test::InstalledProgram;
using vga_test::VgaMachine;

class VgaPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.StartAt()); }
    VgaCard& Card() { return *machine.card; }

    VgaMachine machine;
};

// A started board of the given kind, with a made-up image of its chip.
TEST_F(VgaPortTest, MiscellaneousOutputDecodesItsFields) {
    machine.Out(0x3C2, 0x67);
    EXPECT_EQ(Card().MiscOutput, 0x67);
    EXPECT_FALSE(Card().RamDisabled);
    EXPECT_FALSE(Card().MonoPorts);
    EXPECT_EQ(Card().ClockSelect, 1);
    EXPECT_TRUE(Card().OddEvenPage);
    EXPECT_FALSE(Card().HSyncPositive);
    EXPECT_EQ(machine.In(0x3CC), 0x67);

    // The monochrome setting leaves both CRT controller addresses decoded.
    machine.Out(0x3C2, 0x02);
    EXPECT_TRUE(Card().MonoPorts);
    EXPECT_TRUE(Card().HSyncPositive);
    machine.Crtc(0x0E, 0x12);
    machine.Out(0x3B4, 0x0F);
    machine.Out(0x3B5, 0x34);
    EXPECT_EQ(Card().CrtController->cursorLocation, 0x1234);
    machine.Out(0x3D4, 0x0E);
    EXPECT_EQ(machine.In(0x3B5), 0x12);
}

TEST_F(VgaPortTest, GeneralRegistersReadBack) {
    EXPECT_EQ(machine.In(0x3C2), 0x70);
    machine.Out(0x3DA, 0xFF);
    EXPECT_EQ(machine.In(0x3CA), 0x08);
    machine.Out(0x3BA, 0x00);
    EXPECT_EQ(machine.In(0x3CA), 0x00);
    machine.Out(0x3C3, 0xFF);
    EXPECT_EQ(machine.In(0x3C3), 0x01);
    machine.Out(0x3DB, 0x5A);
    machine.Out(0x3DC, 0xA5);
    EXPECT_EQ(machine.In(0x3DB), 0x5A);
    EXPECT_EQ(machine.In(0x3DC), 0xA5);
    // Ports without a register.
    for (uint32_t port : {0x3B0u, 0x3B3u, 0x3C1u + 0x100u, 0x3D0u, 0x3D7u, 0x3DDu}) {
        EXPECT_EQ(machine.In(port), 0xFF) << std::hex << port;
    }
    // The vertical interrupt flag shows in input status 0.
    Card().CrtController->verticalInterruptPending = true;
    EXPECT_EQ(machine.In(0x3C2), 0xF0);
    machine.Crtc(0x11, 0x10);
    EXPECT_EQ(machine.In(0x3C2), 0xF0);
    machine.Crtc(0x11, 0x00);
    EXPECT_EQ(machine.In(0x3C2), 0x70);
}

TEST_F(VgaPortTest, WiderAccessesAreSplitIntoBytes) {
    const uint8_t word[2] = {0x01, 0x5F};
    EXPECT_FALSE(VgaCard::WritePort(static_cast<Device*>(&Card()), 0x3D4, 2, word));
    uint8_t read[2] = {0, 0};
    EXPECT_FALSE(VgaCard::ReadPort(static_cast<Device*>(&Card()), 0x3D4, 2, read, 0));
    // The port map splits the declined word: index 01h, then 5Fh as data.
    machine.ports->WriteWord(0x3D4, 0x5F01);
    EXPECT_EQ(Card().CrtController->Value(0x01), 0x5Fu);
    EXPECT_EQ(Card().CrtController->horizontalDisplayChars, 0x60);
    uint8_t retry = 0;
    EXPECT_EQ(machine.ports->ReadWord(0x3D4, 0, &retry), 0x5F01);
}

TEST_F(VgaPortTest, InputStatusOneFollowsTheFrame) {
    // 4 770 000 Hz: 68 142 cycles per frame, retrace in the first half. The vertical retrace
    // lies inside the vertical blanking, so the display is off (bit 0) with it throughout.
    const uint64_t frame = 68142;
    auto at = [&](uint64_t phase) {
        machine.cpu->clock = 5 * frame + phase;
        return machine.In(0x3DA);
    };
    for (uint64_t phase : {0u, 4258u, 4259u, 10000u, 17035u, 17036u, 30000u, 34070u}) {
        EXPECT_EQ(at(phase), 0x09) << phase;
    }
    EXPECT_EQ(at(34071) & 0x08, 0);
    // Sampled over a whole frame, no read sees the retrace with the display on.
    for (uint64_t phase = 0; phase < frame; phase += 97) {
        EXPECT_NE(at(phase) & 0x09, 0x08) << phase;
    }

    // In the rest of the frame the reads see eight display periods and eight retraces.
    Card().RetraceReadCount = 0;
    std::vector<int> bits;
    for (uint64_t phase = 40000; phase < 40032; ++phase) {
        bits.push_back(at(phase) & 0x01);
    }
    const std::vector<int> expected = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                       0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(bits, expected);

    // Two reads at one clock agree, without counting.
    const uint8_t first = at(50000);
    const int8_t count = Card().RetraceReadCount;
    EXPECT_EQ(at(50000), first);
    EXPECT_EQ(Card().RetraceReadCount, count);
}

TEST_F(VgaPortTest, APeekChangesNothing) {
    machine.cpu->clock = 1000;
    const uint8_t status = machine.In(0x3DA);
    machine.In(0x3DA);
    Card().AttributeController->dataPhase = true;
    const int8_t count = Card().RetraceReadCount;
    machine.cpu->clock = 40000;
    EXPECT_EQ(machine.Peek(0x3DA), 0x00);
    EXPECT_EQ(Card().InputStatus1, status);
    EXPECT_EQ(Card().LastStatusClock, 1000u);
    EXPECT_EQ(Card().RetraceReadCount, count);
    EXPECT_TRUE(Card().AttributeController->dataPhase);
    // A read resets the attribute flip-flop, also at an unchanged clock.
    machine.cpu->clock = 1000;
    machine.In(0x3DA);
    EXPECT_FALSE(Card().AttributeController->dataPhase);
}

// Below 70 Hz (or without a processor) there is no frame period: the status keeps its value
// instead of dividing by zero.
TEST_F(VgaPortTest, InputStatusOneKeepsItsValueWithoutAFramePeriod) {
    machine.cpu->clock = 0;
    machine.cpu->clock = 100;
    ASSERT_EQ(machine.In(0x3DA), 0x09);
    for (int32_t frequency : {69, 1, 0}) {
        machine.cpu->frequency = frequency;
        machine.cpu->clock += 12345;
        EXPECT_EQ(machine.In(0x3DA), 0x09) << frequency;
    }
}

TEST_F(VgaPortTest, TheMiscellaneousWriteIsTracedAndABreakDropsIt) {
    machine.TakeLines();
    Card().TraceWriteCtrl = true;
    machine.Out(0x3C2, 0x63);
    EXPECT_EQ(machine.LastColour(), 0xFF00C896u);
    EXPECT_EQ(machine.TakeLines(), std::vector<std::string>{"[VGA] =>CTRL[3C2h] = 63h"});

    Card().TraceReadCtrl = true;
    machine.TakeLines();
    machine.In(0x3C2);
    EXPECT_EQ(machine.TakeLines(), std::vector<std::string>{"[VGA] <=CTRL/STS[3C2h] = 70h"});
    machine.Peek(0x3C2);
    EXPECT_TRUE(machine.TakeLines().empty());

    machine.breakHook = vga_test::AlwaysBreak;
    Card().BreakWriteCtrl = true;
    Card().MemoryChanged = false;
    machine.Out(0x3C2, 0x02);
    EXPECT_EQ(Card().MiscOutput, 0x63);
    EXPECT_FALSE(Card().MonoPorts);
    EXPECT_FALSE(Card().MemoryChanged);
    EXPECT_EQ(machine.LastColour(), 0xFFFF4B4Bu);
    EXPECT_EQ(machine.TakeLines(), std::vector<std::string>{"[VGA BREAK] =>CTRL[3C2h] = 02h"});
    machine.breakHook = nullptr;
}

TEST_F(VgaPortTest, TheCgaPortsAreKeptByTheCard) {
    // Kind 2 hands them to the Bochs chip, which traces them as "(unknown)".
    machine.TakeLines();
    Card().BochsChip->GroupAt(SvgaChip::kPortGroup).traceWrite[0] = true;
    machine.Out(0x3D8, 0x29);
    machine.Out(0x3D9, 0x05);
    EXPECT_EQ(Card().Reg3D8, 0x29);
    EXPECT_EQ(Card().Reg3D9, 0x05);
    EXPECT_EQ(machine.In(0x3D8), 0xFF);
    EXPECT_EQ(machine.In(0x3D9), 0xFF);
    EXPECT_EQ(machine.TakeLines(),
              std::vector<std::string>{"[SVGA BOCHS] =>REG[3D8h] = 29h (unknown)"});
    // A break taken by the chip still leaves the value with the card.
    machine.breakHook = vga_test::AlwaysBreak;
    Card().BochsChip->GroupAt(SvgaChip::kPortGroup).breakWrite[0] = true;
    machine.Out(0x3D8, 0x09);
    EXPECT_EQ(Card().Reg3D8, 0x09);
    machine.breakHook = nullptr;
}

TEST(VgaKindPorts, TheOakIndexReadsBackWithBitsSevenAndFive) {
    vga_test::ChipBoard board(VgaCard::kKindOak);
    ASSERT_TRUE(board.started);
    board.machine.Out(0x3DE, 0x2B);
    EXPECT_EQ(board.machine.card->OakChip->oakIndex, 0x2B);
    EXPECT_EQ(board.machine.In(0x3DE), 0xAB);
    // The data port goes to the chip, which has no register 2Bh.
    EXPECT_EQ(board.machine.In(0x3DF), 0xFF);
}

TEST(VgaKindPorts, TheDispiPortsFollowTheKind) {
    vga_test::ChipBoard trident(VgaCard::kKindTrident);
    ASSERT_TRUE(trident.started);
    trident.machine.Out(0x1CE, 0x04);
    EXPECT_EQ(trident.machine.card->BochsChip->Index, 0);
    EXPECT_EQ(trident.machine.In(0x1CE), 0xFF);
    EXPECT_EQ(trident.machine.In(0x1CF), 0xFF);
    uint8_t retry = 0;
    EXPECT_EQ(trident.machine.ports->ReadWord(0x1CF, 0, &retry), 0xFFFF);

    // Kind 2: the index register is the Bochs chip's; a read with a non-zero index returns it.
    VgaMachine bochs;
    ASSERT_TRUE(bochs.StartAt());
    EXPECT_EQ(bochs.In(0x1CE), 0xFF);
    bochs.ports->WriteWord(0x1CE, 0x0103);
    EXPECT_EQ(bochs.card->BochsChip->Index, 0x03);
    EXPECT_EQ(bochs.In(0x1CE), 0x03);
    EXPECT_EQ(bochs.ports->ReadWord(0x1CE, 0, &retry), 0x0003);
}

TEST(VgaKindPorts, TheTsengPortsReachTheirChip) {
    vga_test::ChipBoard board(VgaCard::kKindEt4000);
    ASSERT_TRUE(board.started);
    VgaCard& card = *board.machine.card;
    SvgaChip& chip = *card.ChipOfKind(VgaCard::kKindEt4000);
    SvgaRegisterGroup& ports = chip.GroupAt(SvgaChip::kPortGroup);
    ports.traceWrite[SvgaTsengEt4000::kPortBank] = true;
    ports.traceWrite[SvgaTsengEt4000::kPortAttributeMode] = true;
    ports.traceRead[SvgaTsengEt4000::kPortHercules] = true;
    board.machine.TakeLines();
    board.machine.Out(0x3CD, 0x21);
    board.machine.Out(0x3DE, 0x01);
    EXPECT_EQ(board.machine.In(0x3BF), 0x01);
    EXPECT_EQ(board.machine.TakeLines(),
              (std::vector<std::string>{
                  "[SVGA Tseng] =>BANK[3CDh] = 21h (read bank=2, write bank=1)",
                  "[SVGA Tseng] =>ATT_MOD[3DEh] = 01h", "[SVGA Tseng] <=HERC_COMP[3BFh] = 01h"}));
}

}  // namespace
}  // namespace emu
