// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pic8259.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/chip_test_support.h"
#include "emu/devices/chipset_test_support.h"

namespace emu {
namespace {

using test::ChipMachine;

class PicTest : public ::testing::Test {
protected:
    PicTest() {
        pic = new Pic8259;
        machine.AddDevice(pic, nullptr, nullptr);
        EXPECT_TRUE(pic->ConnectPorts(0x20));
        EXPECT_TRUE(machine.Run());
        machine.TakeLines();
    }

    // The PC/XT initialisation: edge triggered, single, ICW4; vectors 08h-0Fh; 8086 mode.
    void InitXt(uint8_t icw4 = 0x09) {
        machine.Out(0x20, 0x13);
        machine.Out(0x21, 0x08);
        machine.Out(0x21, icw4);
        machine.Out(0x21, 0x00);
    }
    void Raise(uint32_t line) { machine.interrupts->SetIrqLine(line, 1); }
    void Lower(uint32_t line) { machine.interrupts->SetIrqLine(line, 0); }
    // Vector taken by the processor, or -1.
    int Take() { return machine.TakeVector(); }
    uint32_t Isr() const { return pic->Regs().isr; }
    uint32_t Irr() const { return pic->Regs().irr; }
    uint32_t Mpi() const { return pic->Regs().mpi; }

    ChipMachine machine;
    Pic8259* pic = nullptr;
};

// ---- Initialisation words ----

TEST_F(PicTest, BeforeAnyInitialisationTheControllerRunsIn8080ModeWithVectorsOfTheLine) {
    Raise(5);
    uint32_t line = 0;
    uint32_t address = 0;
    uint8_t vector = 0;
    ASSERT_TRUE(pic->Acknowledge(1, &line, &vector, &address));
    EXPECT_EQ(line, 5u);
    EXPECT_EQ(vector, 5);
    EXPECT_EQ(address, 5u * 8);  // ICW1 and ICW2 0: interval 8, page 0
}

TEST_F(PicTest, XtInitialisationSequence) {
    pic->TraceWriteICW[3] = true;
    pic->TraceWriteICW[1] = true;
    InitXt();
    EXPECT_EQ(pic->Regs().icwf, 0u);
    EXPECT_EQ(pic->Regs().ivi, 0x08u);
    EXPECT_EQ(pic->Regs().imr, 0x00u);
    EXPECT_EQ(pic->Regs().ocw[0], 0x00u);  // the fourth byte was OCW1, not ICW3
    EXPECT_EQ(pic->Regs().icw[2], 0x00u);
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{"[PIC] =>Port1 = ICW2 = 08h (IRQ base index)",
                                        "[PIC] =>Port1 = ICW4 = 09h (x86,disable AutoEOI etc.)"}));
    Raise(0);
    uint32_t line = 0;
    uint32_t address = 0;
    uint8_t vector = 0;
    ASSERT_TRUE(pic->Acknowledge(0, &line, &vector, &address));
    EXPECT_EQ(vector, 0x08);
    EXPECT_EQ(address, 0x20u);
}

TEST_F(PicTest, Icw2TraceNamesTheVectorBaseOfAnX86Only) {
    pic->TraceWriteICW[1] = true;
    machine.cpu->architecture = 0;
    machine.Out(0x20, 0x12);
    machine.Out(0x21, 0x40);
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{"[PIC] =>Port1 = ICW2 = 40h (interrupt table MSB)"}));
}

TEST_F(PicTest, InitialisationWordCountsFollowIcw1) {
    struct Case {
        uint8_t icw1;
        int words;  // port 1 writes taken as ICW2..ICW4
    };
    const Case cases[] = {{0x10, 2}, {0x11, 3}, {0x12, 1}, {0x13, 2}};
    for (const Case& c : cases) {
        machine.Out(0x20, c.icw1);
        for (int i = 0; i < c.words; ++i) {
            EXPECT_NE(pic->Regs().icwf, 0u) << std::hex << int{c.icw1} << " word " << i;
            machine.Out(0x21, 0x09);
        }
        EXPECT_EQ(pic->Regs().icwf, 0u) << std::hex << int{c.icw1};
        machine.Out(0x21, 0xA5);
        EXPECT_EQ(pic->Regs().imr, 0xA5u) << std::hex << int{c.icw1};
    }
}

TEST_F(PicTest, Icw1WithoutIc4KeepsTheEarlierIcw4) {
    InitXt(0x0B);             // x86, automatic EOI
    machine.Out(0x20, 0x12);  // single, no ICW4
    machine.Out(0x21, 0x20);
    EXPECT_EQ(pic->Regs().icw[3], 0x0Bu);
    EXPECT_EQ(pic->Regs().wmd & Pic8259::kAutoEoi, 0u);  // ICW1 cleared the mode flags
    Raise(1);
    EXPECT_EQ(Take(), 0x21);  // still x86 mode
    EXPECT_EQ(Isr(), 0x02u);
}

TEST_F(PicTest, WhileWordsAreExpectedNothingIsSelectedButRequestsAndMaskReadBack) {
    machine.Out(0x21, 0x5A);  // OCW1 of the uninitialised controller
    machine.Out(0x20, 0x13);
    Raise(2);
    EXPECT_EQ(Take(), -1);
    EXPECT_TRUE(pic->IsPending(2));
    EXPECT_EQ(machine.In(0x21), 0x00);  // ICW1 cleared IMR; port 1 still reads it
    machine.Out(0x21, 0x08);
    machine.Out(0x21, 0x09);
    EXPECT_EQ(Take(), 0x0A);
}

TEST_F(PicTest, Icw1ClearsLatchedRequests) {
    InitXt();
    Raise(3);
    InitXt();
    EXPECT_EQ(Irr(), 0u);
    EXPECT_TRUE(machine.interrupts->SetIrqLine(3, 1));  // the count was cleared too
}

// ---- Raising, lowering and acknowledging ----

TEST_F(PicTest, RaiseLatchesOnceAndLowerClears) {
    InitXt();
    pic->TraceRaiseIRQ[0] = true;
    EXPECT_TRUE(machine.interrupts->SetIrqLine(0, 1));
    EXPECT_FALSE(machine.interrupts->SetIrqLine(0, 1));
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{"[PIC] Raise IRQ_0 (vector 08h, count 1)"}));
    EXPECT_TRUE(machine.interrupts->SetIrqLine(0, 0));
    EXPECT_FALSE(machine.interrupts->SetIrqLine(0, 0));
    EXPECT_EQ(Irr(), 0u);
    EXPECT_EQ(Take(), -1);  // a request lowered before the acknowledge is never delivered
}

TEST_F(PicTest, PeekAndConsumeAgreeAndTheTakenLineGoesInService) {
    InitXt();
    pic->TraceProcessIRQ[0] = true;
    Raise(0);
    uint32_t line[2] = {};
    uint32_t address[2] = {};
    uint8_t vector[2] = {};
    ASSERT_TRUE(pic->Acknowledge(0, &line[0], &vector[0], &address[0]));
    EXPECT_EQ(Irr(), 1u);  // a peek changes nothing
    EXPECT_TRUE(machine.TakeLines().empty());
    ASSERT_TRUE(pic->Acknowledge(1, &line[1], &vector[1], &address[1]));
    EXPECT_EQ(line[0], line[1]);
    EXPECT_EQ(vector[0], vector[1]);
    EXPECT_EQ(address[0], address[1]);
    EXPECT_EQ(Irr(), 0u);
    EXPECT_EQ(Isr(), 1u);
    EXPECT_EQ(
        machine.TakeLines(),
        (std::vector<std::string>{"[PIC] Process IRQ_0 (vector 08h, address=0020h, pending 0)"}));
    EXPECT_EQ(Take(), -1);
}

// Each row: lines raised in order, then the vectors the processor takes with an EOI (20h)
// after each, under a given priority set-up.
TEST_F(PicTest, PriorityOrder) {
    struct Case {
        const char* name;
        std::vector<uint8_t> setup;  // port 20h writes after the initialisation
        std::vector<uint32_t> raised;
        std::vector<int> taken;
    };
    const Case cases[] = {
        {"fixed", {}, {3, 1, 6}, {0x09, 0x0B, 0x0E}},
        {"set priority L=3", {0xC3}, {3, 4}, {0x0C, 0x0B}},
        {"set priority L=7", {0xC7}, {7, 0}, {0x08, 0x0F}},
        {"rotate on A0h from MPI 0", {0xA0}, {0, 1}, {0x09, 0x08}},
    };
    for (const Case& c : cases) {
        InitXt();
        for (uint8_t v : c.setup) {
            machine.Out(0x20, v);
        }
        for (uint32_t line : c.raised) {
            Raise(line);
        }
        for (int expected : c.taken) {
            EXPECT_EQ(Take(), expected) << c.name;
            machine.Out(0x20, 0x20);
        }
        EXPECT_EQ(Take(), -1) << c.name;
    }
}

TEST_F(PicTest, InServiceLinesHoldBackLowerPriorityOnly) {
    InitXt();
    Raise(0);
    EXPECT_EQ(Take(), 0x08);
    Raise(1);
    EXPECT_EQ(Take(), -1);  // IRQ 1 waits for the end of IRQ 0
    machine.Out(0x20, 0x20);
    EXPECT_EQ(Take(), 0x09);
    Raise(0);
    EXPECT_EQ(Take(), 0x08);  // higher priority than IRQ 1 in service: nested
    EXPECT_EQ(Isr(), 0x03u);
    Raise(0);
    EXPECT_EQ(Take(), -1);  // in service and raised again: latched, not selected
    machine.Out(0x20, 0x20);
    EXPECT_EQ(Isr(), 0x02u);
    EXPECT_EQ(Take(), 0x08);
}

// ---- End of interrupt kinds and rotation ----

TEST_F(PicTest, EndOfInterruptCommands) {
    struct Case {
        const char* name;
        uint8_t mpi;  // set through C0h+(mpi-1)
        uint32_t inService;
        bool autoRotate;
        uint8_t command;
        uint32_t isr;
        uint32_t mpiAfter;
        uint8_t imr = 0x00;        // the mask while the command is written
        bool specialMask = false;  // special mask mode on while the command is written
    };
    const Case cases[] = {
        {"non-specific", 0, 0x28, false, 0x20, 0x20, 0},
        // Rotation in automatic EOI mode leaves the EOI commands without rotation alone.
        {"non-specific, rotation in automatic EOI on", 0, 0x20, true, 0x20, 0x00, 0},
        {"specific", 0, 0x28, false, 0x65, 0x08, 0},
        {"specific, rotation in automatic EOI on", 0, 0x28, true, 0x63, 0x20, 0},
        // The line that ends takes the lowest priority, wherever the highest priority was.
        {"rotate on non-specific", 0, 0x08, false, 0xA0, 0x00, 4},
        {"rotate on non-specific from MPI 4", 4, 0x41, false, 0xA0, 0x01, 7},
        {"rotate on non-specific ends the highest only", 6, 0x82, false, 0xA0, 0x02, 0},
        {"rotate with nothing in service", 2, 0x00, false, 0xA0, 0x00, 3},
        {"set priority", 0, 0x08, false, 0xC3, 0x08, 4},
        {"specific and set priority", 0, 0x28, false, 0xE5, 0x08, 6},
        {"non-specific from MPI 4", 4, 0x09, false, 0x20, 0x08, 4},
        // A masked line in service is left to a specific EOI only in special mask mode.
        {"non-specific, masked line without special mask mode", 0, 0x28, false, 0x20, 0x20, 0,
         0x08},
        {"non-specific in special mask mode from MPI 4", 4, 0xC2, false, 0x20, 0x42, 4, 0x40, true},
        {"rotate in special mask mode with only masked lines in service", 2, 0x08, false, 0xA0,
         0x08, 3, 0x08, true},
    };
    for (const Case& c : cases) {
        InitXt(0x09);
        machine.Out(0x20, static_cast<uint8_t>(0xC0 | ((c.mpi + 7) & 7)));
        machine.Out(0x20, c.autoRotate ? 0x80 : 0x00);
        for (uint32_t line = 0; line < 8; ++line) {
            if (c.inService & (1u << line)) {
                machine.Out(0x21, static_cast<uint8_t>(~(1u << line)));
                Raise(line);
                // Special mask mode lets the line through whatever is in service.
                machine.Out(0x20, 0x68);
                ASSERT_EQ(Take(), static_cast<int>(0x08 + line)) << c.name;
                machine.Out(0x20, 0x48);
            }
        }
        machine.Out(0x21, c.imr);
        if (c.specialMask) {
            machine.Out(0x20, 0x68);
        }
        ASSERT_EQ(Isr(), c.inService) << c.name;
        ASSERT_EQ(Mpi(), c.mpi) << c.name;
        machine.Out(0x20, c.command);
        EXPECT_EQ(Isr(), c.isr) << c.name;
        EXPECT_EQ(Mpi(), c.mpiAfter) << c.name;
    }
}

// Equal-priority devices that ask again as soon as they are served take turns when every
// handler ends with the rotating end of interrupt.
TEST_F(PicTest, RotateOnNonSpecificEoiServesEqualPriorityLinesInTurn) {
    InitXt();
    for (uint32_t line : {2u, 5u, 6u}) {
        Raise(line);
    }
    std::vector<int> taken;
    for (int i = 0; i < 6; ++i) {
        const int vector = Take();
        taken.push_back(vector);
        if (vector >= 0x08) {
            Raise(static_cast<uint32_t>(vector - 0x08));
        }
        machine.Out(0x20, 0xA0);
    }
    EXPECT_EQ(taken, (std::vector<int>{0x0A, 0x0D, 0x0E, 0x0A, 0x0D, 0x0E}));
}

TEST_F(PicTest, AutomaticEndOfInterrupt) {
    InitXt(0x0B);
    Raise(2);
    EXPECT_EQ(Take(), 0x0A);
    EXPECT_EQ(Isr(), 0u);
    EXPECT_EQ(Mpi(), 0u);
    machine.Out(0x20, 0x80);  // automatic rotation
    Raise(2);
    EXPECT_EQ(Take(), 0x0A);
    EXPECT_EQ(Isr(), 0u);
    EXPECT_EQ(Mpi(), 3u);
}

// The rotation that OCW2 80h turns on belongs to the automatic end of interrupt: a controller
// whose handlers end with ordinary EOI commands keeps its priority order.
TEST_F(PicTest, RotationInAutomaticEoiModeLeavesOrdinaryEndsInFixedOrder) {
    InitXt();
    machine.Out(0x20, 0x80);
    for (const uint8_t end : {uint8_t{0x20}, uint8_t{0x60}}) {
        SCOPED_TRACE(end);
        Raise(0);
        EXPECT_EQ(Take(), 0x08);
        machine.Out(0x20, end);
        Raise(1);
        Raise(0);
        EXPECT_EQ(Take(), 0x08);  // the timer keeps the highest priority
        machine.Out(0x20, end);
        EXPECT_EQ(Take(), 0x09);
        machine.Out(0x20, static_cast<uint8_t>(end | 1));
        EXPECT_EQ(Mpi(), 0u);
    }
}

// ---- Masking ----

TEST_F(PicTest, MaskedRequestStaysLatchedUntilUnmasked) {
    InitXt();
    const int checksBefore = machine.cpu->interruptChecks;
    machine.Out(0x21, 0x01);
    Raise(0);
    EXPECT_TRUE(pic->IsPending(0));
    EXPECT_TRUE(machine.interrupts->IsIrqPending(-1));
    EXPECT_EQ(Take(), -1);
    const int checksAtRaise = machine.cpu->interruptChecks;
    EXPECT_GT(checksAtRaise, checksBefore);
    machine.Out(0x21, 0x00);
    // The unmask asks the processor to look again.
    EXPECT_EQ(machine.cpu->interruptChecks, checksAtRaise + 1);
    EXPECT_EQ(Take(), 0x08);
}

TEST_F(PicTest, EndOfInterruptWithARequestWaitingAsksForACheck) {
    InitXt();
    Raise(0);
    EXPECT_EQ(Take(), 0x08);
    Raise(3);
    const int checks = machine.cpu->interruptChecks;
    machine.Out(0x20, 0x20);
    EXPECT_EQ(machine.cpu->interruptChecks, checks + 1);
    machine.Out(0x20, 0x20);  // every end that leaves a request selectable asks again
    EXPECT_EQ(machine.cpu->interruptChecks, checks + 2);
    EXPECT_EQ(Take(), 0x0B);
    machine.Out(0x20, 0x20);
    EXPECT_EQ(machine.cpu->interruptChecks, checks + 2);
}

TEST_F(PicTest, SpecialMaskModeLetsLowerPrioritiesThrough) {
    InitXt();
    Raise(0);
    EXPECT_EQ(Take(), 0x08);
    Raise(5);
    EXPECT_EQ(Take(), -1);
    machine.Out(0x20, 0x68);
    EXPECT_EQ(Take(), 0x0D);
    Raise(0);
    EXPECT_EQ(Take(), -1);    // IRQ 0 is still in service
    machine.Out(0x20, 0x28);  // ESMM (bit 6) clear: special mask mode stays on
    EXPECT_NE(pic->Regs().wmd & Pic8259::kSpecialMask, 0u);
    machine.Out(0x20, 0x48);
    EXPECT_EQ(pic->Regs().wmd & Pic8259::kSpecialMask, 0u);
}

// A handler that masks its own line and lets lower priorities in through special mask mode: the
// nested handler's non-specific EOI ends its own line, not the masked one above it, and the outer
// handler ends itself with a specific EOI. Nothing stays in service afterwards.
TEST_F(PicTest, NonSpecificEoiInSpecialMaskModeLeavesMaskedLinesInService) {
    for (const uint8_t end : {uint8_t{0x20}, uint8_t{0xA0}}) {
        SCOPED_TRACE(int{end});
        InitXt();
        Raise(3);
        EXPECT_EQ(Take(), 0x0B);
        machine.Out(0x21, 0x08);
        machine.Out(0x20, 0x68);
        Raise(5);
        EXPECT_EQ(Take(), 0x0D);
        machine.Out(0x20, end);  // the end of the IRQ 5 handler
        EXPECT_EQ(Isr(), 0x08u);
        if (end == 0xA0) {
            EXPECT_EQ(Mpi(), 6u);
        }
        machine.Out(0x20, 0x48);
        machine.Out(0x21, 0x00);
        machine.Out(0x20, 0x63);  // the end of the IRQ 3 handler
        EXPECT_EQ(Isr(), 0u);
        Raise(5);
        EXPECT_EQ(Take(), 0x0D);
    }
    // Only masked lines in service: a non-specific EOI ends none of them.
    InitXt();
    Raise(2);
    EXPECT_EQ(Take(), 0x0A);
    machine.Out(0x21, 0x04);
    machine.Out(0x20, 0x68);
    machine.Out(0x20, 0x20);
    EXPECT_EQ(Isr(), 0x04u);
}

// ---- Read modes and poll ----

TEST_F(PicTest, Port0ReadModes) {
    InitXt();
    Raise(0);
    Raise(4);
    EXPECT_EQ(Take(), 0x08);
    EXPECT_EQ(machine.In(0x20), 0x10);  // IRR after ICW1
    machine.Out(0x20, 0x0B);
    EXPECT_EQ(machine.In(0x20), 0x01);
    EXPECT_EQ(machine.In(0x20), 0x01);  // the mode persists
    machine.Out(0x20, 0x08);            // RR clear: the mode stays
    EXPECT_EQ(machine.In(0x20), 0x01);
    machine.Out(0x20, 0x0A);
    EXPECT_EQ(machine.In(0x20), 0x10);
    machine.Out(0x20, 0x0B);
    InitXt();
    EXPECT_EQ(machine.In(0x20), 0x00);  // IRR again after ICW1
    EXPECT_EQ(pic->Regs().prm, Pic8259::kReadIrr);
}

TEST_F(PicTest, PollCommand) {
    InitXt();
    pic->TraceReadPorts0 = true;
    Raise(3);
    machine.Out(0x20, 0x0C);
    EXPECT_EQ(Take(), -1);  // no interrupt while a poll is pending
    EXPECT_EQ(machine.Peek(0x20), 0x83);
    EXPECT_NE(pic->Regs().wmd & Pic8259::kPollPending, 0u);  // a quiet read leaves it
    EXPECT_EQ(Irr(), 0x08u);
    machine.TakeLines();
    EXPECT_EQ(machine.In(0x20), 0x83);
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{"[PIC] <=Port0 = 83h (Polling, IRR[3]=off)"}));
    EXPECT_EQ(Irr(), 0u);
    EXPECT_EQ(Isr(), 0x08u);  // the read acknowledged IRQ 3
    EXPECT_EQ(pic->Regs().wmd & Pic8259::kPollPending, 0u);
    machine.Out(0x20, 0x0C);
    EXPECT_EQ(machine.In(0x20), 0x00);
    EXPECT_EQ(machine.TakeLines(), (std::vector<std::string>{"[PIC] <=Port0 = 00h (Polling)"}));
}

// The poll read is the acknowledge of the polled request: a handler that polls from inside its
// own interrupt and ends the polled one with an EOI is still in service afterwards.
TEST_F(PicTest, PollReadPutsThePolledRequestInServiceBesideTheRunningHandler) {
    InitXt();
    Raise(5);
    EXPECT_EQ(Take(), 0x0D);  // the IRQ 5 handler runs and polls
    Raise(1);
    machine.Out(0x20, 0x0C);
    EXPECT_EQ(machine.In(0x20), 0x81);
    EXPECT_EQ(Irr(), 0u);
    EXPECT_EQ(Isr(), 0x22u);
    machine.Out(0x20, 0x20);  // the EOI of the polled IRQ 1
    EXPECT_EQ(Isr(), 0x20u);
    Raise(5);
    EXPECT_EQ(Take(), -1);  // IRQ 5 does not enter its own handler again
}

TEST_F(PicTest, PollReadWithAutomaticEoiEndsThePolledRequestAtOnce) {
    for (const bool rotate : {false, true}) {
        SCOPED_TRACE(rotate ? "automatic rotation" : "fixed priority");
        InitXt(0x0B);
        if (rotate) {
            machine.Out(0x20, 0x80);
        }
        Raise(3);
        machine.Out(0x20, 0x0C);
        EXPECT_EQ(machine.In(0x20), 0x83);
        EXPECT_EQ(Isr(), 0u);
        EXPECT_EQ(Mpi(), rotate ? 4u : 0u);
    }
}

TEST_F(PicTest, PollReadLeavingARequestSelectableAsksForACheck) {
    InitXt(0x0B);  // automatic EOI: the polled IRQ 3 does not stay in service ahead of IRQ 5
    Raise(3);
    Raise(5);
    machine.Out(0x20, 0x0C);
    EXPECT_EQ(machine.PeekVector(), -1);  // the processor drops its check while a poll is pending
    const int checks = machine.cpu->interruptChecks;
    EXPECT_EQ(machine.In(0x20), 0x83);
    // The read ended the poll: IRQ 5 is selectable now and must not wait for another raise.
    EXPECT_EQ(machine.cpu->interruptChecks, checks + 1);
    EXPECT_EQ(Take(), 0x0D);
}

TEST_F(PicTest, NonSpecificEoiCancelsAPendingPoll) {
    InitXt();
    Raise(2);
    machine.Out(0x20, 0x0C);
    machine.Out(0x20, 0x20);
    EXPECT_EQ(Take(), 0x0A);
}

TEST_F(PicTest, WordAccessIsSplitIntoBytes) {
    InitXt();
    machine.ports->WriteWord(0x20, 0xC30B);  // 20h <- 0Bh (read ISR), 21h <- C3h (mask)
    EXPECT_EQ(pic->Regs().prm, Pic8259::kReadIsr);
    EXPECT_EQ(pic->Regs().imr, 0xC3u);
    uint8_t retry = 0;
    EXPECT_EQ(machine.ports->ReadWord(0x20, 0, &retry), 0xC300);
}

TEST_F(PicTest, BreakOnAWriteDropsIt) {
    InitXt();
    pic->BreakWritePorts1 = true;
    machine.breakHook = [](void*, bool*, bool* print, int) {
        *print = true;
        return true;
    };
    machine.Out(0x21, 0xFF);
    EXPECT_EQ(pic->Regs().imr, 0x00u);
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{"[PIC BREAK] =>Port1 = OCW1 = FFh (IMR interrupt mask)"}));
}

// ---- Settings, menu and state ----

TEST_F(PicTest, SettingsKeys) {
    common::SettingsNode node;
    ASSERT_TRUE(pic->BindSettings(&node, false));
    for (const char* key : {"TraceRaiseIRQ0", "BreakProcessIRQ7", "TraceWritePorts1",
                            "BreakWriteICW3", "TraceWriteOCW2", "BreakReadIMR"}) {
        EXPECT_EQ(node.Values().count(common::NarrowString(key)), 1u) << key;
    }
}

TEST_F(PicTest, DebugMenuSelectAllAndClearAll) {
    EmuObjectNode menu;
    pic->BuildMenu(&menu, kMenuDebug);
    ASSERT_GE(menu.ChildCount(), 4);
    common::ObjectNode* selectAll = menu.Child(menu.ChildCount() - 2);
    common::ObjectNode* clearAll = menu.Child(menu.ChildCount() - 1);
    EXPECT_EQ(selectAll->TextId(), 78);
    EXPECT_EQ(clearAll->TextId(), 79);
    selectAll->Activate();
    EXPECT_TRUE(pic->TraceRaiseIRQ[7] && pic->BreakReadIMR && pic->BreakWriteOCW[2]);
    clearAll->Activate();
    EXPECT_FALSE(pic->TraceRaiseIRQ[7] || pic->BreakReadIMR || pic->BreakWriteOCW[2]);
    // The first submenu's first check toggles the ICW1 trace switch.
    menu.Child(0)->Child(0)->Activate();
    EXPECT_TRUE(pic->TraceWriteICW[0]);
}

TEST_F(PicTest, StateRoundTrip) {
    InitXt();
    machine.Out(0x20, 0xC4);
    machine.Out(0x21, 0x80);
    Raise(6);
    Raise(2);
    EXPECT_EQ(Take(), 0x0E);
    machine.Out(0x20, 0x0B);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*pic);
    for (const char* field : {"IRR2", "ICWF", "MPI", "WMD", "_INTRD"}) {
        EXPECT_NE(std::search(saved.begin(), saved.end(), field, field + std::strlen(field)),
                  saved.end())
            << field;
    }

    ChipMachine other;
    auto* copy = new Pic8259;
    other.AddDevice(copy, nullptr, nullptr);
    ASSERT_TRUE(copy->ConnectPorts(0x20));
    ASSERT_TRUE(other.Run());
    ASSERT_TRUE(test::LoadObjectBytes(*copy, saved));
    EXPECT_EQ(test::SaveObjectBytes(*copy), saved);
    EXPECT_EQ(copy->Regs().mpi, 5u);
    EXPECT_EQ(copy->Regs().isr, 0x40u);
    EXPECT_EQ(copy->Regs().requestCount[2], 1);
    EXPECT_EQ(other.TakeVector(), -1);  // IRQ 2 ranks below IRQ 6 in service
    other.Out(0x20, 0x20);
    EXPECT_EQ(other.TakeVector(), 0x0A);
}

TEST_F(PicTest, LoadRejectsAnotherVersionAndMasksIndices) {
    std::vector<uint8_t> saved = test::SaveObjectBytes(*pic);
    // The controller's own "VER" is the first of its records after "_INTRD".
    const char* tag = "_INTRD";
    auto at = std::search(saved.begin(), saved.end(), tag, tag + 6);
    at = std::search(at + 6, saved.end(), tag, tag + 6);  // closing marker
    const char* ver = "VER";
    auto verAt = std::search(at, saved.end(), ver, ver + 3);
    ASSERT_NE(verAt, saved.end());
    std::vector<uint8_t> bad = saved;
    bad[static_cast<size_t>(verAt - saved.begin()) + 4] = 1;
    EXPECT_FALSE(test::LoadObjectBytes(*pic, bad));

    // A damaged MPI of 13: still no index outside the tables.
    std::vector<uint8_t> damaged = saved;
    const char* mpi = "MPI";
    auto mpiAt = std::search(damaged.begin(), damaged.end(), mpi, mpi + 3);
    damaged[static_cast<size_t>(mpiAt - damaged.begin()) + 4] = 13;
    ASSERT_TRUE(test::LoadObjectBytes(*pic, damaged));
    EXPECT_EQ(pic->PriorityRank(5), 0u);
    Raise(4);
    Raise(5);
    EXPECT_EQ(Take(), 5);  // 8080 mode after Init; line 5 has the highest priority
}

}  // namespace
}  // namespace emu
