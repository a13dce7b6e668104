// SPDX-License-Identifier: GPL-2.0-or-later
// The state records of the VGA card with each of its chips: a board whose card shows a planar
// mode with a changed palette, memory written through the window and every chip register set is
// saved, loaded into a fresh board of the same chip and saved again, and every object's record
// (card, register groups, DAC, chip) comes back byte for byte; loaded back over the board after
// it changed mode, so does the state.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/video/vga/vga_card.h"
#include "tests/emu/core/record_round_trip.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::ChipBoard;
using vga_test::VgaMachine;

// Sets the card going; first chooses one of two sets of values.
void SetGoing(VgaMachine& m, int32_t kind, bool first) {
    m.SetMode(first ? vga_test::kMode12 : vga_test::kMode03);
    m.Out(0x3C8, 0x05);
    for (uint8_t value : {10, first ? 20 : 40, 30}) {
        m.Out(0x3C9, value);
    }
    // The Bochs interface's width (open bus on the other chips).
    m.Out(0x1CE, 0x01);
    m.ports->WriteWord(0x1CF, first ? 800 : 640);
    vga_test::FillChipRegisters(*m.card->ChipOfKind(kind), first);
    for (uint32_t i = 0; i < 0x400; ++i) {
        m.memory->WriteByte(0xA0000 + i * 7, static_cast<uint8_t>(i ^ (first ? 0x5A : 0xA5)));
    }
    m.cpu->clock += 100000;
    m.Ticks(50);
    // A loaded card draws its picture at once, which leaves no memory change waiting.
    m.card->RenderFrame();
}

TEST(VgaStateRecords, EveryRecordOfEachChipLoadsIntoAFreshBoardAndSavesTheSameBytes) {
    for (int32_t kind = VgaCard::kKindBochs; kind <= VgaCard::kKindOak; ++kind) {
        SCOPED_TRACE(kind);
        ChipBoard board(kind);
        ASSERT_TRUE(board.started);
        VgaMachine& m = board.machine;
        ASSERT_EQ(m.card->ActiveKind, kind);
        SetGoing(m, kind, true);
        const std::vector<uint8_t> saved = test::SaveWholeMachine(m);
        ASSERT_FALSE(saved.empty());
        const test::ObjectRecords records = test::RecordsOf(m);

        ChipBoard fresh(kind);
        ASSERT_TRUE(fresh.started);
        ASSERT_TRUE(test::LoadWholeMachine(fresh.machine, saved));
        EXPECT_EQ(test::DifferingRecords(records, test::RecordsOf(fresh.machine)), "");
        EXPECT_TRUE(test::SaveWholeMachine(fresh.machine) == saved);

        SetGoing(m, kind, false);
        ASSERT_TRUE(test::LoadWholeMachine(m, saved));
        EXPECT_EQ(test::DifferingRecords(records, test::RecordsOf(m)), "");
    }
}

}  // namespace
}  // namespace emu
