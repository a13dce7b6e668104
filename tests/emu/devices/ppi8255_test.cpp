// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/ppi8255.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/port_map.h"
#include "emu/devices/device_test_support.h"

namespace emu {
namespace {

using Lines = std::vector<std::string>;
using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// The wiring behind ports A to C: it records what it is given and answers reads with value.
struct Owner {
    // The chip calls this with value already holding the port's latch, which the preset check
    // verifies. Answering false leaves that byte in place, so the chip falls back on its latch;
    // answering true means the byte has been replaced by the wiring's own.
    static bool Read(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet) {
        auto* self = static_cast<Owner*>(context);
        self->reads.emplace_back(port, quiet);
        EXPECT_EQ(size, 1u);
        EXPECT_EQ(*static_cast<uint8_t*>(value), self->expectedPreset);
        if (!self->answers) {
            return false;
        }
        *static_cast<uint8_t*>(value) = self->value;
        return true;
    }
    // Accepts each byte it is handed, so an entry missing from writes means that the chip held the
    // write back itself.
    static bool Write(void* context, uint32_t port, uint32_t size, const void* value) {
        auto* self = static_cast<Owner*>(context);
        EXPECT_EQ(size, 1u);
        self->writes.emplace_back(port, *static_cast<const uint8_t*>(value));
        return true;
    }

    bool answers = true;
    uint8_t value = 0x3C;
    // Must equal the latch of the port about to be read; 0 suits a chip whose latches have not
    // been written. A test that stores something else first has to change this before its next
    // read.
    uint8_t expectedPreset = 0;
    // Pairs of port and quiet flag, where 1 marks a read that must not disturb the wiring.
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    Writes writes;
};

// Puts one chip on a test board. A test calls Start first, then drives the chip through Out and
// In, and compares what the owner recorded and what the trace printed.
class PpiTest : public ::testing::Test {
protected:
    PpiTest() {
        ppi = new Ppi8255;
        board.AddDevice(ppi, nullptr, nullptr);
    }
    // ConnectPorts has to come before StartAt, because it leaves the port declaration in the
    // chip's parameters for the start to act on. Without an owner nothing is declared, so such a
    // test calls the chip's methods directly instead of using Out and In.
    void Start(bool withOwner = true) {
        if (withOwner) {
            ASSERT_TRUE(
                ppi->ConnectPorts(&owner, &Owner::Read, &Owner::Write, 0x60, true, true, true));
        }
        ASSERT_TRUE(board.StartAt());
    }
    void Out(uint32_t port, uint8_t value) { board.ports->WriteByte(port, value); }
    uint8_t In(uint32_t port, bool quiet = false) {
        uint8_t retry = 0;
        return board.ports->ReadByte(port, quiet ? 1 : 0, &retry);
    }
    void TraceEverything() {
        ppi->TraceReadCTRL = ppi->TraceWriteCTRL = ppi->TraceReadA = ppi->TraceWriteA = true;
        ppi->TraceReadB = ppi->TraceWriteB = ppi->TraceReadC = ppi->TraceWriteC = true;
    }

    test::BoardMachine board;
    Ppi8255* ppi = nullptr;
    Owner owner;
};

TEST_F(PpiTest, AfterInitEveryPortIsAnOutputToTheOwner) {
    Start();
    EXPECT_TRUE(ppi->portsEnabled);
    EXPECT_EQ(ppi->basePort, 0x60);
    TraceEverything();
    // No mode word has been written yet, so the control register reads 0, although the ports
    // already behave as outputs.
    EXPECT_EQ(In(0x63), 0x00);
    Out(0x60, 0x5A);
    EXPECT_EQ(ppi->regA, 0x5Au);
    Out(0x61, 0x03);
    Out(0x62, 0xA5);
    EXPECT_EQ(owner.writes, (Writes{{0x60, 0x5A}, {0x61, 0x03}, {0x62, 0xA5}}));
    // Port B was last written with 03h, so that latch is what the owner must find as the preset.
    owner.expectedPreset = 0x03;
    EXPECT_EQ(In(0x61), 0x3C);  // the owner answers; the latch stays
    EXPECT_EQ(ppi->regB, 0x03u);
    // The (*) marks an access against the port's direction: here a read of port B while it is an
    // output. In other tests it marks writes to an input.
    EXPECT_EQ(board.TakeLines(),
              (Lines{"[PPI] <=CTRL = 00h", "[PPI] =>RegA = 5Ah", "[PPI] =>RegB = 03h",
                     "[PPI] =>RegC = A5h", "[PPI] <=RegB = 3Ch (*)"}));
}

TEST_F(PpiTest, ModeWord99MakesAAndCInputs) {
    Start();
    TraceEverything();
    Out(0x60, 0x11);
    Out(0x61, 0x22);
    Out(0x62, 0x33);
    // Drops what the setup produced, so that the expectations below cover only what follows the
    // mode word.
    owner.writes.clear();
    board.TakeLines();

    // 99h is 1001 1001b: bit 7 marks a mode set, bits 6-5 give group A mode 0, bit 4 makes A an
    // input and bit 3 the upper half of C. Bit 2 gives group B mode 0, bit 1 at 0 keeps B an
    // output, and bit 0 makes the lower half of C an input.
    Out(0x63, 0x99);
    EXPECT_TRUE(owner.writes.empty());  // a mode set calls no owner
    EXPECT_EQ(ppi->regA, 0x11u);
    EXPECT_EQ(ppi->regB, 0x22u);
    EXPECT_EQ(ppi->regC, 0x33u);
    // A and C are inputs now, so these two writes reach neither latch nor owner; only the one to B
    // does both.
    Out(0x60, 0x44);
    Out(0x62, 0x55);
    Out(0x61, 0x66);
    EXPECT_EQ(ppi->regA, 0x11u);
    EXPECT_EQ(ppi->regC, 0x33u);
    EXPECT_EQ(ppi->regB, 0x66u);
    EXPECT_EQ(owner.writes, (Writes{{0x61, 0x66}}));
    EXPECT_EQ(In(0x63), 0x99);
    owner.answers = false;
    // Still the byte stored before the mode word, since the later 44h was dropped.
    owner.expectedPreset = 0x11;
    EXPECT_EQ(In(0x60), 0x11);  // declined: the latch
    EXPECT_EQ(board.TakeLines(),
              (Lines{"[PPI] =>CTRL = 99h (ModeACh=basicIO, RegA=in, RegCh=in, ModeBCl=basicIO, "
                     "RegB=out, RegCl=in)",
                     "[PPI] >RegA = 44h (*)", "[PPI] =>RegC = 55h (*)", "[PPI] =>RegB = 66h",
                     "[PPI] <=CTRL = 99h", "[PPI] <=RegA = 11h  "}));
}

TEST_F(PpiTest, ModeWordDecoding) {
    Start();
    struct Case {
        uint8_t word;
        uint32_t groupA, inputA, inputCHigh, groupB, inputB, inputCLow;
    };
    // Bit 6 alone selects group A mode 2, whatever bit 5 holds, so C0h and E0h decode alike while
    // A0h gives mode 1. In 86h, bits 2 and 1 give group B mode 1 with B as an input.
    const Case cases[] = {
        {0x80, 0, 0, 0, 0, 0, 0}, {0x99, 0, 1, 1, 0, 0, 1}, {0x9B, 0, 1, 1, 0, 1, 1},
        {0xA0, 1, 0, 0, 0, 0, 0}, {0xC0, 2, 0, 0, 0, 0, 0}, {0xE0, 2, 0, 0, 0, 0, 0},
        {0x86, 0, 0, 0, 1, 1, 0}, {0xFF, 2, 1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        Out(0x63, c.word);
        EXPECT_EQ(ppi->ctrl, c.word);
        EXPECT_EQ((std::vector<uint32_t>{ppi->modeGroupA, ppi->inputA, ppi->inputCHigh,
                                         ppi->modeGroupB, ppi->inputB, ppi->inputCLow}),
                  (std::vector<uint32_t>{c.groupA, c.inputA, c.inputCHigh, c.groupB, c.inputB,
                                         c.inputCLow}))
            << std::hex << int{c.word};
    }
    // Switched on only after the loop, so that a single line is waiting to be compared.
    ppi->TraceWriteCTRL = true;
    Out(0x63, 0xC0);
    EXPECT_EQ(board.TakeLines(),
              (Lines{"[PPI] =>CTRL = C0h (ModeACh=bidirectBus, RegA=out, RegCh=out, "
                     "ModeBCl=basicIO, RegB=out, RegCl=out)"}));
}

TEST_F(PpiTest, BitSetResetFollowsTheDirectionsOfPortC) {
    Start();
    ppi->TraceWriteCTRL = ppi->TraceWriteC = true;
    struct Case {
        uint8_t mode;      // mode-set word
        uint8_t regC;      // latch before
        uint8_t expected;  // latch after
        bool ownerCalled;
        const char* cLine;  // the port C trace line
    };
    // A bit changes in the latch only if its own half of C is an output, but the owner is called
    // if either half is. With 88h, bit 4 lies in the input half: the latch stays 00h and the owner
    // still receives 00h, while the trace shows the attempted 10h.
    const Case cases[] = {
        {0x81, 0x00, 0x10, true, "[PPI] =>RegCh = 10h"},      // upper half output
        {0x88, 0x00, 0x00, true, "[PPI] =>RegCl = 10h"},      // upper half input
        {0x89, 0x00, 0x00, false, "[PPI] =>RegC = 10h (*)"},  // both inputs
        {0x80, 0x01, 0x11, true, "[PPI] =>RegC = 11h"},       // both outputs
    };
    for (const Case& c : cases) {
        Out(0x63, c.mode);
        // Set directly, because a write through the port would be subject to the directions just
        // chosen and would call the owner.
        ppi->regC = c.regC;
        owner.writes.clear();
        board.TakeLines();
        // 09h is 0000 1001b: bit 7 clear marks a set/reset word, bits 3-1 hold 4 and bit 0 is the
        // new level.
        Out(0x63, 0x09);  // set bit 4
        EXPECT_EQ(ppi->regC, c.expected) << std::hex << int{c.mode};
        // A set/reset word is not stored, so the control register keeps the mode.
        EXPECT_EQ(ppi->ctrl, c.mode);
        EXPECT_EQ(owner.writes.size(), c.ownerCalled ? 1u : 0u);
        if (c.ownerCalled) {
            // The owner sees a write of the whole latch to port C, not the word sent to the
            // control port.
            EXPECT_EQ(owner.writes[0], (std::pair<uint32_t, uint32_t>{0x62, c.expected}));
        }
        const char* ctrlLine = "[PPI] =>CTRL = 09h (RegC[4]=1)";
        EXPECT_EQ(board.TakeLines(), (Lines{ctrlLine, c.cLine}));
    }
    // Bits 4-6 of a set/reset word are ignored: 7Eh clears bit 7.
    Out(0x63, 0x80);
    ppi->regC = 0xFF;
    // Bits 3-1 hold 7 and bit 0 is 0, so FFh becomes 7Fh.
    Out(0x63, 0x7E);
    EXPECT_EQ(ppi->regC, 0x7Fu);
}

TEST_F(PpiTest, WideAccessesAreDeclined) {
    Start();
    uint32_t value = 0x1234;
    // The handlers are called directly because the port map would split a wide access before the
    // chip saw it.
    EXPECT_FALSE(Ppi8255::WritePort(ppi, 0x60, 2, &value));
    EXPECT_FALSE(Ppi8255::ReadPort(ppi, 0x60, 4, &value, 0));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(ppi->regA, 0u);
    EXPECT_TRUE(owner.writes.empty());
    // Through the port map a word becomes two byte writes.
    board.ports->WriteWord(0x60, 0x0201);
    // The low byte goes to the lower port: 0201h puts 01h in A and 02h in B.
    EXPECT_EQ(owner.writes, (Writes{{0x60, 0x01}, {0x61, 0x02}}));
}

TEST_F(PpiTest, BreaksDropWritesAndQuietenTheOwnerRead) {
    Start();
    board.BreakAlways();
    // A break needs both the board's consent and the register's own switch. The write it stops is
    // still printed, with its decoded value, but changes nothing.
    ppi->BreakWriteA = ppi->BreakWriteCTRL = true;
    Out(0x60, 0x77);
    Out(0x63, 0x9B);
    EXPECT_EQ(ppi->regA, 0u);
    EXPECT_EQ(ppi->ctrl, 0u);
    EXPECT_TRUE(owner.writes.empty());
    EXPECT_EQ(board.TakeLines(),
              (Lines{"[PPI BREAK] =>RegA = 77h",
                     "[PPI BREAK] =>CTRL = 9Bh (ModeACh=basicIO, RegA=in, RegCh=in, "
                     "ModeBCl=basicIO, RegB=in, RegCl=in)"}));

    // The owner read is quiet while the read-break switch is on; the value is returned.
    ppi->BreakReadA = true;
    // The preset is still 0, since the 77h was dropped. A break that stops costs the owner one
    // quiet read and no second one.
    EXPECT_EQ(In(0x60), 0x3C);
    ppi->BreakReadA = false;
    // With the switch off, the quiet flag the owner sees is simply the caller's.
    In(0x60);
    In(0x60, true);
    ASSERT_EQ(owner.reads.size(), 3u);
    EXPECT_EQ(owner.reads[0].second, 1u);
    EXPECT_EQ(owner.reads[1].second, 0u);
    EXPECT_EQ(owner.reads[2].second, 1u);
    EXPECT_EQ(board.TakeLines(), (Lines{"[PPI BREAK] <=RegA = 3Ch (*)"}));
}

// While the read-break switch is on the owner only looks until the break is decided. A break
// that lets the read through (the debugger passing the instruction it stopped, or a check that
// does not stop) leaves the guest's read to happen: the owner is read again as the guest reads,
// so that what the read changes (the key the Poisk-1 takes, the timer output of port C) changes.
TEST_F(PpiTest, AReadTheBreakLetsThroughReachesTheOwnerAsTheGuestsRead) {
    Start();
    // Returning false means the break does not stop, and clearing print keeps it from leaving a
    // line.
    board.breakHook = [](void*, bool*, bool* print, int) {
        *print = false;
        return false;
    };
    ppi->BreakReadA = true;
    owner.value = 0x5A;
    EXPECT_EQ(In(0x60), 0x5A);
    ASSERT_EQ(owner.reads.size(), 2u);
    EXPECT_EQ(owner.reads[0].second, 1u);  // the look while the break is decided
    EXPECT_EQ(owner.reads[1].second, 0u);  // the guest's read
    // A quiet read stays one quiet read.
    owner.reads.clear();
    In(0x60, true);
    ASSERT_EQ(owner.reads.size(), 1u);
    EXPECT_EQ(owner.reads[0].second, 1u);
}

TEST_F(PpiTest, UnconnectedChipIsPlainLatches) {
    Start(false);
    EXPECT_FALSE(ppi->portsEnabled);  // nothing declared
    ppi->TraceWriteA = ppi->TraceReadA = true;
    ppi->WriteA(0x12);
    // With no owner to ask, the read returns the latch even though A is an output.
    EXPECT_EQ(ppi->ReadA(false), 0x12);
    EXPECT_EQ(board.TakeLines(), (Lines{"[PPI] =>RegA = 12h", "[PPI] <=RegA = 12h (*)"}));
}

TEST_F(PpiTest, ConnectPortsDisconnects) {
    ASSERT_TRUE(ppi->ConnectPorts(&owner, &Owner::Read, &Owner::Write, 0x60, true, true, true));
    EXPECT_NE(ppi->params->Lookup("Ports"), nullptr);
    // A null owner disconnects: it succeeds and withdraws the port declaration. An owner without
    // handlers is refused below.
    EXPECT_TRUE(ppi->ConnectPorts(nullptr, nullptr, nullptr, -1, true, true, true));
    EXPECT_EQ(ppi->params->Lookup("Ports"), nullptr);
    EXPECT_EQ(ppi->owner, nullptr);
    EXPECT_FALSE(ppi->ConnectPorts(&owner, nullptr, nullptr, -1, true, true, true));
    // Without declaring, the ports count as routed by the caller.
    EXPECT_TRUE(ppi->ConnectPorts(&owner, &Owner::Read, &Owner::Write, 0x160, false, false, true));
    EXPECT_TRUE(ppi->portsEnabled);
    EXPECT_EQ(ppi->params->Lookup("Ports"), nullptr);
    // The decoder uses the low byte of the port: 163h and 63h are both the control register.
    ASSERT_TRUE(board.StartAt());
    uint8_t byte = 0x9B;
    EXPECT_TRUE(Ppi8255::WritePort(ppi, 0x63, 1, &byte));
    EXPECT_EQ(ppi->ctrl, 0x9Bu);
}

TEST_F(PpiTest, StateRoundTripRestoresTheDirections) {
    Start();
    // B and C are written before the mode word, which turns C into an input; in the other order
    // the write to C would be lost.
    Out(0x61, 0x4D);
    Out(0x62, 0x0E);
    Out(0x63, 0x99);
    const std::vector<uint8_t> bytes = test::SaveStateBytes(*ppi);

    test::BoardMachine other;
    auto* copy = new Ppi8255;
    other.AddDevice(copy, nullptr, nullptr);
    ASSERT_TRUE(other.StartAt());
    ASSERT_TRUE(test::LoadStateBytes(*copy, bytes));
    EXPECT_EQ(copy->ctrl, 0x99u);
    EXPECT_EQ(copy->inputA, 1u);
    EXPECT_EQ(copy->inputCHigh, 1u);
    EXPECT_EQ(copy->inputB, 0u);
    EXPECT_EQ(copy->regB, 0x4Du);
    copy->WriteA(0x10);  // an input again
    EXPECT_EQ(copy->regA, 0u);
    // Identical bytes show that the dropped write left no trace in the state.
    EXPECT_EQ(test::SaveStateBytes(*copy), bytes);

    std::vector<uint8_t> damaged = bytes;
    // The byte just before the field's name is its version; changing it must make the load fail,
    // as must a state cut short by two bytes.
    const long version = test::FindField(damaged, "CTRL") - 1;
    damaged[static_cast<size_t>(version)] = 1;
    EXPECT_FALSE(test::LoadStateBytes(*copy, damaged));
    EXPECT_FALSE(test::LoadStateBytes(*copy, std::vector<uint8_t>(bytes.begin(), bytes.end() - 2)));
}

TEST_F(PpiTest, SettingsAndDebugMenu) {
    common::SettingsNode node;
    EXPECT_TRUE(ppi->BindSettings(&node, false));
    // Four registers, each with read and write, each with trace and break: 4 x 2 x 2 = 16
    // switches.
    EXPECT_EQ(node.Values().size(), 16u);
    EXPECT_EQ(node.Values().count(common::NarrowString("BreakWriteCTRL")), 1u);

    EmuObjectNode menu;
    ppi->BuildMenu(&menu, kMenuDebug);
    ASSERT_EQ(menu.ChildCount(), 10);
    common::ObjectNode* writes = menu.Child(0);
    ASSERT_EQ(writes->ChildCount(), 7);
    common::NarrowString caption;
    caption.AssignAny(writes->Child(1)->Caption());
    EXPECT_STREQ(caption.CStr(), "Write A");
    // Entries follow the order control, A, B, C, so index 3 is port C.
    writes->Child(3)->Activate();
    EXPECT_TRUE(ppi->TraceWriteC);
    EXPECT_TRUE(menu.IsChecked() || menu.Child(0)->IsChecked());
    menu.Child(2)->Activate();  // Trace All
    EXPECT_TRUE(ppi->TraceReadCTRL && ppi->TraceWriteB);
    EXPECT_FALSE(ppi->BreakReadA);
    menu.Child(6)->Activate();  // Break On All
    EXPECT_TRUE(ppi->BreakReadA && ppi->BreakWriteCTRL);
    // Clears trace and break switches alike, including the one set singly above.
    menu.Child(9)->Activate();  // Clear All
    EXPECT_FALSE(ppi->TraceReadCTRL || ppi->BreakWriteC || ppi->TraceWriteC);
}

}  // namespace
}  // namespace emu
