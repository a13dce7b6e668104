// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS device: its vector tables, the vector switches, the drive lists, the vector table that
// Init builds, the POST code port and the saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bios_test_support.h"
#include "common/state_block.h"
#include "emu/core/emu_test_support.h"
#include "emu/machines/ems_state.h"
#include "machine_test_support.h"

namespace emu::test {
namespace {

// Checks the BIOS device at two levels. A bare BiosX86 is enough for the tables its constructor
// fills, the vector switches and the drive lists, while the interrupt table, the POST port and the
// saved state need a BiosBoard with memory and ports. On the board the switches are set before
// PowerOn, because Init builds the guest's interrupt table from them. Log lines gather on the
// board until TakeLines takes them, so a call sees only what was written since the one before.
TEST(BiosX86Device, NamesAndOwnVectorTable) {
    BiosX86 bios;
    EXPECT_STREQ(bios.name.CStr(), "BIOS X86");
    EXPECT_STREQ(bios.id.CStr(), "BIOS");
    struct Row {
        uint32_t vector;
        uint32_t offset;
        BiosX86::StubEmitter emitter;
    };
    // Two kinds of row stand out: 0Bh, 0Ch and 0Eh share one stub at EF57h, and 21h and 2Fh are
    // own vectors without a stub, which is why their offset is 0.
    const Row rows[] = {
        {0x05, 0xFF54, &BiosX86::EmitIretStub},
        {0x08, 0xFEA5, &BiosX86::EmitTimerStub},
        {0x09, 0xE987, &BiosX86::EmitKeyboardStub},
        {0x0B, 0xEF57, &BiosX86::EmitEoiStub},
        {0x0C, 0xEF57, &BiosX86::EmitEoiStub},
        {0x0E, 0xEF57, &BiosX86::EmitEoiStub},
        {0x10, 0xF065, &BiosX86::EmitEmuIntIretStub},
        {0x11, 0xF84D, &BiosX86::EmitEmuIntIretStub},
        {0x12, 0xF841, &BiosX86::EmitEmuIntIretStub},
        {0x13, 0xEC59, &BiosX86::EmitDiskStub},
        {0x14, 0xE739, &BiosX86::EmitEmuIntIretStub},
        {0x15, 0xF859, &BiosX86::EmitEmuIntRetf2Stub},
        {0x16, 0xE82E, &BiosX86::EmitKeyWaitStub},
        {0x17, 0xEFD2, &BiosX86::EmitIretStub},
        {0x19, 0xE6F2, &BiosX86::EmitEmuIntIretStub},
        {0x1A, 0xFE6E, &BiosX86::EmitEmuIntCarryIretStub},
        {0x21, 0x0000, &BiosX86::EmitNoStub},
        {0x2F, 0x0000, &BiosX86::EmitNoStub},
        {0x40, 0xEC6D, &BiosX86::EmitEmuIntRetf2Stub},
        {0x67, 0xEC90, &BiosX86::EmitEmsStub},
        {0x70, 0xFE90, &BiosX86::EmitRtcStub},
    };
    // Marks the vectors listed above, so that the next loop can hold the remaining ones to the
    // defaults and an own vector missing from the table fails the test.
    bool own[BiosX86::kVectorCount] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vector);
        own[row.vector] = true;
        EXPECT_TRUE(bios.ownVector[row.vector]);
        EXPECT_EQ(bios.stubOffset[row.vector], row.offset);
        EXPECT_EQ(bios.stubEmitter[row.vector], row.emitter);
    }
    // The segment and the switched-off state hold for own vectors too, so these two checks stand
    // outside the condition.
    for (uint32_t v = 0; v < BiosX86::kVectorCount; ++v) {
        EXPECT_EQ(bios.stubSegment[v], 0xF000u);
        EXPECT_FALSE(bios.emulated[v]);
        if (!own[v]) {
            EXPECT_FALSE(bios.ownVector[v]) << v;
            EXPECT_EQ(bios.stubOffset[v], 0u) << v;
            EXPECT_EQ(bios.stubEmitter[v], &BiosX86::EmitEmuIntRetf2Stub) << v;
            EXPECT_EQ(bios.functionTrace[v], nullptr) << v;
        }
    }
    // Function switch arrays: 40h borrows those of 13h.
    EXPECT_EQ(bios.functionTrace[0x10], bios.traceFunctions10);
    EXPECT_EQ(bios.functionBreak[0x67], bios.breakFunctions67);
    EXPECT_EQ(bios.functionTrace[0x40], nullptr);
}

TEST(BiosX86Device, VectorSwitches) {
    BiosX86 bios;
    EXPECT_TRUE(bios.SetVectorEmulated(0x21, true));
    EXPECT_TRUE(bios.SetVectorEmulated(0x21, false));
    EXPECT_FALSE(bios.emulated[0x21]);
    // A vector that is not own cannot be switched off, but can be switched on.
    bios.emulated[0x20] = true;
    // The result only tells that the vector number is valid: the call returns true although the
    // flag stays on.
    EXPECT_TRUE(bios.SetVectorEmulated(0x20, false));
    EXPECT_TRUE(bios.emulated[0x20]);
    EXPECT_TRUE(bios.SetVectorEmulated(0x22, true));
    EXPECT_TRUE(bios.emulated[0x22]);
    // 256 is one past the last vector, FFh.
    EXPECT_FALSE(bios.SetVectorEmulated(256, true));

    BiosX86 fresh;
    // The query is more than a read of the flag: a new device has emulated[0x20] false, yet the
    // vector counts as emulated because it is not own.
    EXPECT_TRUE(fresh.IsVectorEmulated(0x20));  // not own: always
    EXPECT_FALSE(fresh.IsVectorEmulated(0x13));
    EXPECT_FALSE(fresh.IsVectorEmulated(256));
    EXPECT_TRUE(fresh.SetAllVectorsEmulated(true));
    EXPECT_TRUE(fresh.emulated[0x13]);
    EXPECT_TRUE(fresh.emulated[0x20]);
    EXPECT_TRUE(fresh.SetAllVectorsEmulated(false));
    EXPECT_FALSE(fresh.emulated[0x13]);
    EXPECT_TRUE(fresh.emulated[0x20]);  // only own vectors go off
}

TEST(BiosX86Device, AtMostFourDrivesPerList) {
    BiosX86 bios;
    // Made-up addresses with no object behind them: 1 gives 10h and 13 gives D0h. They work only
    // while the lists store the pointers without following them.
    auto fake = [](uintptr_t n) { return reinterpret_cast<DiskDrive*>(n * 16); };
    // Floppies get 1 to 4 and hard disks 9 to 12, so a drive that lands in the wrong list shows up
    // in the pointer checks below.
    for (uintptr_t i = 1; i <= 4; ++i) {
        EXPECT_TRUE(bios.AddFloppyDrive(fake(i)));
        EXPECT_TRUE(bios.AddHardDisk(fake(i + 8)));
    }
    EXPECT_FALSE(bios.AddFloppyDrive(fake(5)));
    EXPECT_FALSE(bios.AddHardDisk(fake(13)));
    EXPECT_EQ(bios.floppyCount, 4);
    EXPECT_EQ(bios.hardDiskCount, 4);
    EXPECT_EQ(bios.floppies[3], fake(4));
    EXPECT_EQ(bios.hardDisks[0], fake(9));
}

TEST(BiosX86Device, InitPointsEmulatedVectorsAtStubsAndTheRestAtOneIret) {
    BiosBoard board;
    board.bios->SetVectorEmulated(0x08, true);
    board.bios->SetVectorEmulated(0x21, true);  // own but without a stub
    ASSERT_TRUE(board.PowerOn());
    // An entry reads as segment in the high word and offset in the low word, here F000:FEA5.
    EXPECT_EQ(board.VectorEntry(0x08), 0xF000FEA5u);
    // 09h is own and has a stub, but it is not switched on, so it gets the shared IRET. 21h below
    // gets it for the opposite reason: switched on, but with no stub to point at.
    EXPECT_EQ(board.VectorEntry(0x09), 0xF000FF53u);
    EXPECT_EQ(board.VectorEntry(0x21), 0xF000FF53u);
    EXPECT_EQ(board.VectorEntry(0x00), 0xF000FF53u);
    EXPECT_EQ(board.VectorEntry(0xFF), 0xF000FF53u);
    // F000:FF53 is linear F0000h + FF53h = FFF53h, and CFh is the IRET opcode. This byte must be
    // there from the start, since most of the entries checked above lead to it.
    EXPECT_EQ(board.Byte(0xFFF53), 0xCF);
    // Init plants nothing: the stubs wait for the first INT 19h.
    EXPECT_EQ(board.Byte(0xFFEA5), 0x00);
    EXPECT_TRUE(board.bios->replantPending);
    // GetVector gives the linear address, not the packed segment and offset that VectorEntry
    // returns.
    EXPECT_EQ(board.bios->GetVector(0x08), 0xFFEA5u);
}

TEST(BiosX86Device, GetVectorWithoutMemoryIsZero) {
    BiosX86 bios;
    EXPECT_EQ(bios.GetVector(0x13), 0u);
}

TEST(BiosX86Device, PostCodePort) {
    BiosBoard board;
    ASSERT_TRUE(board.PowerOn());
    ASSERT_TRUE(board.bios->AttachPostPort());
    uint8_t retry = 0;
    EXPECT_EQ(board.ports->ReadByte(0x80, 0, &retry), 0x00);
    board.bios->traceWritePost = true;
    board.ports->WriteByte(0x80, 0x3C);
    EXPECT_EQ(board.bios->postCode, 0x3C);
    EXPECT_EQ(board.ports->ReadByte(0x80, 0, &retry), 0x3C);
    const std::vector<std::string> lines = board.TakeLines();
    // One line for a write and two reads: with their own switch still off, the reads left no
    // trace.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[BIOS] =>POST[80h] = 3Ch");
    // A quiet read writes no line even with its switch on.
    board.bios->traceReadPost = true;
    // The second argument makes the read quiet; the reads above pass 0.
    EXPECT_EQ(board.ports->ReadByte(0x80, 1, &retry), 0x3C);
    EXPECT_TRUE(board.TakeLines().empty());
    // Only byte accesses are the port's.
    uint16_t word = 0x1234;
    // The handler is called directly with a size of 2. Had it taken the low byte of the word, the
    // code would now be 34h.
    EXPECT_FALSE(BiosX86::WritePostPort(static_cast<Device*>(board.bios), 0x80, 2, &word));
    EXPECT_EQ(board.bios->postCode, 0x3C);
}

TEST(BiosX86Device, StateRoundTrip) {
    BiosBoard saved;
    ASSERT_TRUE(saved.PowerOn());
    // Both values differ from what PowerOn leaves (true and 00h), so the second board can only get
    // them from the loaded state.
    saved.bios->replantPending = false;
    saved.bios->postCode = 0x5A;
    const std::vector<uint8_t> bytes = SaveStateBytes(*saved.bios);

    BiosBoard loaded;
    ASSERT_TRUE(loaded.PowerOn());
    ASSERT_TRUE(LoadStateBytes(*loaded.bios, bytes));
    EXPECT_FALSE(loaded.bios->replantPending);
    EXPECT_EQ(loaded.bios->postCode, 0x5A);
    // Saving again compares the whole record, including fields that the two checks above do not
    // name.
    EXPECT_EQ(SaveStateBytes(*loaded.bios), bytes);
}

TEST(BiosX86Device, StateWithOtherExpandedMemoryOrVersionIsRefused) {
    // Without INT 67h served the BIOS keeps no store.
    BiosBoard saved;
    // Set before PowerOn, so that this board comes up without a page store and its state records 0
    // MB.
    ASSERT_TRUE(saved.bios->SetVectorEmulated(0x67, false));
    ASSERT_TRUE(saved.PowerOn());
    const std::vector<uint8_t> plain = SaveStateBytes(*saved.bios);

    // A machine whose BIOS holds an 8 MB store expects "EMM" 8.
    BiosBoard withStore;
    ASSERT_TRUE(withStore.bios->SetVectorEmulated(0x67, true));
    ASSERT_TRUE(withStore.PowerOn());
    ASSERT_EQ(withStore.bios->ems->pageStoreSize, EmsState::kStoreSize);
    // Drops what power-on logged, so that the comparison below sees the refusal alone.
    withStore.TakeLines();
    EXPECT_FALSE(LoadStateBytes(*withStore.bios, plain));
    EXPECT_EQ(withStore.TakeLines(),
              (std::vector<std::string>{
                  "[ERROR] The saved state holds 0 MB of expanded memory, this machine 8 MB!"}));
    const std::vector<uint8_t> stored = SaveStateBytes(*withStore.bios);
    // The mismatch is refused in the other direction too. The next line loads the same bytes where
    // they were saved, which shows that they are sound and only the store size was in the way.
    EXPECT_FALSE(LoadStateBytes(*saved.bios, stored));
    EXPECT_TRUE(LoadStateBytes(*withStore.bios, stored));

    // The device's own "VER" is the last record of that name.
    std::vector<uint8_t> versioned = plain;
    // The terminating zero belongs to the name, so the value starts 4 bytes after the match.
    const std::vector<uint8_t> name = {'V', 'E', 'R', 0x00};
    const auto at = std::find_end(versioned.begin(), versioned.end(), name.begin(), name.end());
    ASSERT_NE(at, versioned.end());
    const auto value = static_cast<size_t>(at - versioned.begin()) + name.size();
    // Guards the patch below: if the byte were already 1, writing 1 would change nothing and the
    // test would prove nothing.
    ASSERT_EQ(versioned[value], 0x00);
    versioned[value] = 0x01;
    // Loaded into the board that saved it, so the expanded memory matches and the changed version
    // is the only difference.
    EXPECT_FALSE(LoadStateBytes(*saved.bios, versioned));
    // A record cut short.
    EXPECT_FALSE(LoadStateBytes(*saved.bios, std::vector<uint8_t>(plain.begin(), plain.end() - 1)));
}

}  // namespace
}  // namespace emu::test
