// SPDX-License-Identifier: GPL-2.0-or-later
// What the Trident, Tseng, Cirrus and OAK chips share: their state records (the register groups
// with their counts and the chips' own records) saved and loaded back, refused for a wrong count
// or version; and each chip's highest bank, whose planar view lies four times as far into the
// memory as its byte view, written through the window in a planar mode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emu/core/bus_test_support.h"
#include "emu/core/emu_test_support.h"
#include "emu/video/vga/vga_card.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using test::LoadStateBytes;
using vga_test::VgaMachine;

struct ChipCase {
    const char* name;
    int32_t kind;
    // The count records and their values, in record order.
    std::vector<std::pair<const char*, uint8_t>> counts;
    // Records of the chip's own beyond the groups.
    std::vector<const char*> ownRecords;
};

const ChipCase kChips[] = {
    {"Trident",
     VgaCard::kKindTrident,
     {{"S3D4", 11}, {"S3C0", 1}, {"S3C4", 6}, {"S3CE", 3}, {"SREG", 3}},
     {"OLDM", "OLD1", "NEW1", "OLD2", "NEW2", "BKMS"}},
    {"ET4000AX",
     VgaCard::kKindEt4000,
     {{"S3D4", 16}, {"S3C0", 3}, {"S3C4", 7}, {"S3CE", 3}, {"SREG", 7}},
     {"ENEX", "DOWR"}},
    {"ET4000/W32",
     VgaCard::kKindW32,
     {{"S3D4", 16}, {"S3C0", 3}, {"S3C4", 7}, {"S3CE", 3}, {"S217A", 25}, {"SREG", 7}},
     {"R217A", "ENEX", "DOWR"}},
    {"Cirrus",
     VgaCard::kKindCirrus,
     {{"S3D4", 2}, {"S3C0", 1}, {"S3C4", 27}, {"S3CE", 257}, {"SREG", 3}},
     {}},
    {"OAK",
     VgaCard::kKindOak,
     {{"S3D4", 2}, {"S3C0", 2}, {"S3C4", 1}, {"S3CE", 1}, {"S3DE", 19}, {"SREG", 4}},
     {"R3DE", "I3DE"}},
};

TEST(VgaChipState, RecordsRoundTripAndWrongCountsFail) {
    for (const ChipCase& c : kChips) {
        SCOPED_TRACE(c.name);
        vga_test::ChipBoard board(c.kind);
        ASSERT_TRUE(board.started);
        VgaMachine& machine = board.machine;
        SvgaChip& chip = *machine.card->ChipOfKind(c.kind);
        vga_test::FillChipRegisters(chip, true);
        test::StateBuffer out;
        ASSERT_TRUE(chip.SaveState(out.block));
        const std::vector<uint8_t> saved = out.Bytes();
        for (const auto& [tag, count] : c.counts) {
            const long at = test::FieldValue(saved, tag);
            ASSERT_GT(at, 0) << tag;
            EXPECT_EQ(saved[static_cast<size_t>(at)], count) << tag;
        }
        for (const char* tag : c.ownRecords) {
            EXPECT_GT(test::FindField(saved, tag), 0) << tag;
        }

        vga_test::FillChipRegisters(chip, false);
        ASSERT_TRUE(LoadStateBytes(chip, saved));
        test::StateBuffer again;
        ASSERT_TRUE(chip.SaveState(again.block));
        EXPECT_EQ(again.Bytes(), saved);

        // Each count one more, and version 0.
        for (const auto& [tag, count] : c.counts) {
            std::vector<uint8_t> damaged = saved;
            damaged[static_cast<size_t>(test::FieldValue(saved, tag))] =
                static_cast<uint8_t>(count + 1);
            EXPECT_FALSE(LoadStateBytes(chip, damaged)) << tag;
        }
        // The chip's "VER" is the last one before the first count.
        const std::vector<uint8_t> head(saved.begin(),
                                        saved.begin() + test::FindField(saved, "S3D4"));
        long version = -1;
        for (long at = 0; at >= 0 && at < static_cast<long>(head.size());) {
            const long next =
                test::FieldValue(std::vector<uint8_t>(head.begin() + at, head.end()), "VER");
            if (next < 0) {
                break;
            }
            version = at + next;
            at = version;
        }
        ASSERT_GT(version, 0);
        std::vector<uint8_t> damaged = saved;
        damaged[static_cast<size_t>(version)] = 0;
        EXPECT_FALSE(LoadStateBytes(chip, damaged));
    }
}

// The highest bank each chip's own register reaches on a card whose VBE mode set left 64 banks
// of 64 KB (128 for the Cirrus): its planar view starts at four times the byte offset, beyond the
// memory for the W32's bank 63. A planar write through the whole window lands where the memory
// is and is dropped where it is not.
TEST(VgaChipBanks, TheHighestBankTakesAPlanarWrite) {
    const struct {
        const char* name;
        int32_t kind;
        std::function<void(VgaMachine&)> select;
        uint32_t writeBankOffset;
    } rows[] = {
        {"Trident", VgaCard::kKindTrident, [](VgaMachine& m) { m.Seq(0x0E, 0xFD); }, 0xF0000},
        {"ET4000AX", VgaCard::kKindEt4000, [](VgaMachine& m) { m.Out(0x3CD, 0xFF); }, 0xF0000},
        {"ET4000/W32", VgaCard::kKindW32,
         [](VgaMachine& m) {
             m.Out(0x3CB, 0x33);
             m.Out(0x3CD, 0xFF);
         },
         0x3F0000},
        {"Cirrus", VgaCard::kKindCirrus, [](VgaMachine& m) { m.Gfx(0x09, 0xFF); }, 0xFF000},
        {"OAK", VgaCard::kKindOak,
         [](VgaMachine& m) {
             m.Out(0x3DE, 0x11);
             m.Out(0x3DF, 0xFF);
         },
         0xF0000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vga_test::ChipBoard board(row.kind);
        ASSERT_TRUE(board.started);
        VgaMachine& machine = board.machine;
        VgaCard& card = *machine.card;
        ASSERT_TRUE(card.Vbe.SetMode(0x101));
        card.Vbe.SetMode(-1);
        machine.SetMode(vga_test::kMode12);
        row.select(machine);
        ASSERT_EQ(card.WriteBankOffset, row.writeBankOffset);
        for (uint32_t o = 0; o < 0x10000; ++o) {
            machine.memory->WriteByte(0xA0000 + o, 0xC3);
        }
        const uint64_t first = uint64_t{row.writeBankOffset} * 4;
        const uint64_t bytes = card.VideoMemoryBytes;
        if (first < bytes) {
            EXPECT_EQ(card.Memory[first], 0xC3);
            EXPECT_EQ(card.Memory[first + 0x3FFFF], 0xC3);
            EXPECT_EQ(card.Memory[first - 1], 0x00);
        } else {
            // Nothing of the memory took the bytes; the window reads all ones.
            EXPECT_EQ(std::memchr(card.Memory, 0xC3, bytes), nullptr);
            machine.Out(0x3CD, 0xFF);
            EXPECT_EQ(machine.memory->ReadByte(0xA0000, 0), 0xFF);
        }
    }
}

}  // namespace
}  // namespace emu
