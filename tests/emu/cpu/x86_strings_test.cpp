// SPDX-License-Identifier: GPL-2.0-or-later
// The string instructions on the processor bench: REP batches granted from the cycle budget and
// resumed across slices, interrupts between batches, the 64 KB wrap, the run copy's overlap
// rule, ROM destinations, faults part-way with the exact refund, one element per execution
// under TF, REP MOVS, STOS and INS over their own bytes with interrupts off, the CMPS/SCAS repeat
// conditions, REP MOVS through the RAM windows in protected mode with the segment checks kept,
// and ENTER on a later model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "at_bench.h"
#include "memory_test_support.h"
#include "processor_bench.h"

namespace emu {
namespace {

class StringsTest : public test::ProcessorBench {
protected:
    void SetUp() override {
        ProcessorBench::SetUp();
        for (int32_t v : {Vector::kDB, Vector::kUD, Vector::kGP, Vector::kSS}) {
            SetVector(static_cast<uint8_t>(v), kHandler, static_cast<uint16_t>(v));
        }
        SetVector(kIrqVector, kHandler, 0x0100);
        PokeByte(Linear(kHandler, 0x0100), 0xF4);
    }
    // The instruction raised the exception whose handler the vector table names.
    bool Raised(int32_t vector) const {
        return cpu.CS.selector == kHandler && cpu.EIP == static_cast<uint32_t>(vector);
    }
    // Runs the instruction at kCodeOffset one pass at a time until EIP leaves it.
    void RunToEnd(int limit = 1000) {
        for (int i = 0; i < limit && cpu.CS.selector == kCodeSegment && cpu.IP() == kCodeOffset;
             ++i) {
            Step();
        }
    }
    static constexpr uint16_t kHandler = 0x0060;
    static constexpr uint8_t kIrqVector = 0x20;
    // I8088 costs.
    static constexpr int32_t kRepPrefix = 2;
    static constexpr int32_t kMovsb = 18;
    static constexpr int32_t kStosb = 11;
};

TEST_F(StringsTest, RepMovsbGrantsSixteenOnAThreeElementBudgetAndResumes) {
    LoadCode({0xF3, 0xA4, 0xF4});  // REP MOVSB; HLT
    for (uint32_t i = 0; i < 100; ++i) {
        PokeByte(cpu.DS.base + 0x10 + i, static_cast<uint8_t>(i + 1));
    }
    cpu.ECX = 100;
    cpu.ESI = 0x10;
    cpu.EDI = 0x20;
    // After the prefix the budget pays for 3 elements: a batch is at least 16.
    const int32_t budget = kRepPrefix + 2 * kMovsb;
    EXPECT_EQ(cpu.Execute(budget), kRepPrefix + 16 * kMovsb);
    EXPECT_EQ(cpu.CX(), 84);
    EXPECT_EQ(cpu.SI(), 0x10 + 16);
    EXPECT_EQ(cpu.DI(), 0x20 + 16);
    EXPECT_EQ(cpu.IP(), kCodeOffset);
    EXPECT_EQ(PeekByte(cpu.ES.base + 0x20 + 15), 16);
    EXPECT_EQ(PeekByte(cpu.ES.base + 0x20 + 16), 0);
    // The next slice pays for the rest exactly.
    EXPECT_EQ(cpu.Execute(kRepPrefix + 84 * kMovsb), kRepPrefix + 84 * kMovsb);
    EXPECT_EQ(cpu.CX(), 0);
    EXPECT_EQ(cpu.IP(), kCodeOffset + 2);
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(PeekByte(cpu.ES.base + 0x20 + i), i + 1) << i;
    }
}

TEST_F(StringsTest, RepMovswOverSixtyFourKilobytesWrapsAndTakesAnInterruptBetweenBatches) {
    LoadCode({0xF3, 0xA5, 0xF4});  // REP MOVSW; HLT
    LoadSegment(cpu.ES, 0x5000);
    for (uint32_t i = 0; i < 0x10000; ++i) {
        PokeByte(cpu.DS.base + i, static_cast<uint8_t>(i * 7 + (i >> 8)));
    }
    cpu.ECX = 0xABCD8000u;
    cpu.ESI = 0x12340010u;
    cpu.EDI = 0x56780021u;
    cpu.Execute(1000);
    EXPECT_EQ(cpu.IP(), kCodeOffset);
    EXPECT_NE(cpu.CX(), 0);
    // An interrupt raised now is taken before the instruction runs again and returns to it.
    controller.pending.push_back(kIrqVector);
    cpu.interruptCheckRequest = true;
    Step();
    EXPECT_EQ(cpu.CS.selector, kHandler);
    EXPECT_EQ(cpu.IP(), 0x0100);
    EXPECT_EQ(StackWord(0), kCodeOffset);
    EXPECT_EQ(StackWord(1), kCodeSegment);
    // Back at the instruction, it finishes the copy with the count it left.
    LoadSegment(cpu.CS, kCodeSegment);
    cpu.EIP = kCodeOffset;
    RunToEnd(100000);
    EXPECT_EQ(cpu.ECX, 0xABCD0000u);
    EXPECT_EQ(cpu.ESI, 0x12340010u);
    EXPECT_EQ(cpu.EDI, 0x56780021u);
    for (uint32_t k = 0; k < 0x10000; ++k) {
        ASSERT_EQ(PeekByte(cpu.ES.base + ((0x21 + k) & 0xFFFF)),
                  PeekByte(cpu.DS.base + ((0x10 + k) & 0xFFFF)))
            << k;
    }
}

TEST_F(StringsTest, DestinationOneAboveTheSourcePatternFills) {
    LoadCode({0xF3, 0xA4});  // REP MOVSB
    LoadSegment(cpu.ES, 0x3000);
    PokeByte(cpu.DS.base + 0x100, 0xAB);
    cpu.ECX = 300;  // crosses a 1 KB page
    cpu.ESI = 0x100;
    cpu.EDI = 0x101;
    RunToEnd();
    for (uint32_t i = 0; i <= 300; ++i) {
        ASSERT_EQ(PeekByte(cpu.DS.base + 0x100 + i), 0xAB) << i;
    }
    EXPECT_EQ(PeekByte(cpu.DS.base + 0x100 + 301), 0);
}

TEST_F(StringsTest, RepMovsIntoRomLeavesItUnchanged) {
    LoadCode({0xF3, 0xA4});  // REP MOVSB
    LoadSegment(cpu.ES, 0x6000);
    for (uint32_t i = 0; i < 64; ++i) {
        PokeByte(cpu.ES.base + i, 0x55);
        PokeByte(cpu.DS.base + i, 0xAA);
    }
    ASSERT_TRUE(map.SetPageAccess(1, cpu.ES.base >> 10, 1));
    cpu.ECX = 64;
    cpu.ESI = 0;
    cpu.EDI = 0;
    RunToEnd();
    EXPECT_EQ(cpu.CX(), 0);
    EXPECT_EQ(cpu.DI(), 64);
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(PeekByte(cpu.ES.base + i), 0x55) << i;
    }
}

TEST_F(StringsTest, RepStosbFaultingAtTheLimitStopsAtTheFailedElementWithAnExactRefund) {
    LoadCode({0xF3, 0xAA});  // REP STOSB
    cpu.ES.highBound = 0x00FF;
    cpu.fastAccess.InvalidateAll();
    cpu.EAX = 0x77;
    cpu.ECX = 0x20;
    cpu.EDI = 0xF0;
    const int32_t delivery = cpu.cycleTable[0xCD * 2];
    // The prefix, the 16 bytes stored, 1 for the fault, then the delivery of #GP.
    EXPECT_EQ(cpu.Execute(1000), kRepPrefix + 16 * kStosb + 1 + delivery);
    EXPECT_TRUE(Raised(Vector::kGP));
    EXPECT_EQ(StackWord(0), kCodeOffset);
    EXPECT_EQ(cpu.DI(), 0x100);
    EXPECT_EQ(cpu.CX(), 0x10);
    EXPECT_EQ(PeekByte(cpu.ES.base + 0xFF), 0x77);
    EXPECT_EQ(PeekByte(cpu.ES.base + 0x100), 0);
}

TEST_F(StringsTest, RepMovsFaultPartWayRefundsTheElementsNotDone) {
    LoadCode({0xF3, 0xA4});  // REP MOVSB
    cpu.ES.highBound = 0x0107;
    cpu.fastAccess.InvalidateAll();
    cpu.ECX = 40;
    cpu.ESI = 0;
    cpu.EDI = 0x100;
    const int32_t delivery = cpu.cycleTable[0xCD * 2];
    EXPECT_EQ(cpu.Execute(1000), kRepPrefix + 8 * kMovsb + 1 + delivery);
    EXPECT_TRUE(Raised(Vector::kGP));
    EXPECT_EQ(cpu.CX(), 32);
    EXPECT_EQ(cpu.SI(), 8);
    EXPECT_EQ(cpu.DI(), 0x108);
}

TEST_F(StringsTest, ZeroElementCostGrantsTheWholeCount) {
    LoadCode({0xF3, 0xA4, 0xF4});  // REP MOVSB; HLT
    cpu.cycleTable[0xA4 * 2] = 0;
    cpu.ECX = 100;
    cpu.Execute(kRepPrefix + kMovsb);
    EXPECT_EQ(cpu.CX(), 0);
    EXPECT_EQ(cpu.DI(), 100);
}

TEST_F(StringsTest, ZeroElementCostWithTrapFlagMovesOneElement) {
    LoadCode({0xF3, 0xA4});  // REP MOVSB
    cpu.cycleTable[0xA4 * 2] = 0;
    cpu.EFLAGS |= Flag::kTF;
    cpu.ECX = 100;
    Step();
    EXPECT_EQ(cpu.CX(), 99);
    EXPECT_TRUE(Raised(Vector::kDB));
}

TEST_F(StringsTest, TrapFlagRunsOneElementPerExecution) {
    LoadCode({0xF3, 0xAA});  // REP STOSB
    cpu.EAX = 0x42;
    cpu.ECX = 3;
    const int32_t delivery = cpu.cycleTable[0xCD * 2];
    for (uint16_t pass = 1; pass <= 3; ++pass) {
        LoadSegment(cpu.CS, kCodeSegment);
        cpu.EIP = kCodeOffset;
        cpu.EFLAGS |= Flag::kTF;
        // One element paid for whatever the budget, then the trap.
        EXPECT_EQ(cpu.Execute(1000), kRepPrefix + kStosb + delivery) << pass;
        EXPECT_TRUE(Raised(Vector::kDB)) << pass;
        EXPECT_EQ(cpu.CX(), 3 - pass) << pass;
        EXPECT_EQ(cpu.DI(), pass) << pass;
        // The trap returns into the instruction until its count is spent.
        EXPECT_EQ(StackWord(0), pass < 3 ? kCodeOffset : kCodeOffset + 2) << pass;
    }
}

// A REP MOVS or STOS whose elements land on its own prefix and opcode runs on to the end of its
// count while interrupts are off, as the processor holds the instruction it decoded: the slice
// ends between batches must not make it fetch what now stands there (NOPs that drop into the
// HLT after it with the count unspent). With IF set an interrupt may break in between elements
// and the instruction is fetched again after it, so there the restart stays.
TEST_F(StringsTest, RepeatedStoresOverTheirOwnBytesFinishTheCountWithInterruptsOff) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // at CS:IP, the REP instruction, then a HLT
        uint16_t cs;
        uint16_t ip;
        uint16_t es;
        uint16_t di;
        bool down;
        bool interrupts;
    };
    const std::vector<uint8_t> stosb{0xF3, 0xAA, 0xF4};
    const std::vector<uint8_t> stosw{0xF3, 0xAB, 0xF4};
    const std::vector<uint8_t> movsb{0xF3, 0xA4, 0xF4};
    // MOV AL,[SI]; MOV ES:[BX],AL first make the RAM windows of DS and ES, so that the batches
    // are moved in them.
    const std::vector<uint8_t> windowed{0x8A, 0x04, 0x26, 0x88, 0x07, 0xF3, 0xA4, 0xF4};
    // MOVS copies 90h 90h F4h onto the instruction and the byte after it, then zeros; STOS fills
    // downwards from the instruction's last byte with 90h. FFFF:0511 is 0000:0501 (the 1 MB
    // wrap).
    const Case cases[] = {
        {"REP STOSB, descending", stosb, kCodeSegment, 0x0100, kCodeSegment, 0x0101, true, false},
        {"REP STOSW, descending", stosw, kCodeSegment, 0x0100, kCodeSegment, 0x0100, true, false},
        {"REP MOVSB, ascending", movsb, kCodeSegment, 0x0100, kCodeSegment, 0x0100, false, false},
        {"REP MOVSB in the windows", windowed, kCodeSegment, 0x00FB, kCodeSegment, 0x0100, false,
         false},
        {"REP STOSB through the wrap", stosb, 0x0000, 0x0500, 0xFFFF, 0x0511, true, false},
        {"REP STOSB, interrupts on", stosb, kCodeSegment, 0x0100, kCodeSegment, 0x0101, true, true},
    };
    for (const Case& c : cases) {
        SetKnownState();
        std::memset(map.RamBase() + (uint32_t{c.cs} << 4) + c.ip - 0x100, 0, 0x400);
        LoadCode(c.code, c.cs, c.ip);
        LoadSegment(cpu.ES, c.es);
        for (uint32_t i = 0; i < 0x400; ++i) {
            PokeByte(cpu.DS.base + i, static_cast<uint8_t>(i < 2 ? 0x90 : i == 2 ? 0xF4 : 0));
        }
        cpu.EAX = 0x9090;
        cpu.EBX = 0x0380;
        cpu.ESI = 0;
        cpu.EDI = c.di;
        cpu.ECX = 0x300;
        cpu.EFLAGS = (cpu.EFLAGS & ~(Flag::kDF | Flag::kIF)) | (c.down ? Flag::kDF : 0) |
                     (c.interrupts ? Flag::kIF : 0);
        // Slices of about ten elements, until the HLT after the instruction is reached.
        const uint32_t halt = c.ip + static_cast<uint32_t>(c.code.size()) - 1;
        for (int slice = 0; slice < 1000 && cpu.IP() != halt; ++slice) {
            cpu.Execute(200);
        }
        EXPECT_EQ(cpu.IP(), halt) << c.name;
        EXPECT_EQ(cpu.CX() == 0, !c.interrupts) << c.name << ": CX " << cpu.CX();
    }
}

TEST_F(StringsTest, LaterModelsPayAtLeastOneCyclePerElement) {
    cpu.modelCode = 0x2000;
    LoadCode({0xF3, 0xAA});  // REP STOSB
    cpu.cycleTable[0xAA * 2] = 0;
    cpu.ECX = 100;
    // 3 cycles left after the prefix pay for 4 elements (the grant is budget / cost + 1); the
    // instruction's closing charge is at least 1 as well.
    EXPECT_EQ(cpu.Execute(kRepPrefix + 3), kRepPrefix + 4 + 1);
    EXPECT_EQ(cpu.CX(), 96);
}

TEST_F(StringsTest, RepCountsAreUnsigned) {
    struct Case {
        const char* name;
        bool (X86CpuBase::*loop)();
        int32_t cost;
    };
    const Case cases[] = {{"REP STOSB", &X86CpuBase::RepStosByte32, kStosb},
                          {"REP LODSB", &X86CpuBase::RepLodsByte32, 12},
                          {"REP MOVSB", &X86CpuBase::RepMovsByte32, kMovsb}};
    for (const Case& c : cases) {
        cpu.dataSegmentInEffect = &cpu.DS;
        cpu.ECX = 0x80000020u;
        cpu.ESI = 0;
        cpu.EDI = 0;
        // Three elements paid for; MOVS moves at least 16.
        cpu.sliceRemaining = 2 * c.cost;
        EXPECT_TRUE((cpu.*c.loop)()) << c.name;
        const uint32_t done = c.loop == &X86CpuBase::RepMovsByte32 ? 16 : 3;
        EXPECT_EQ(cpu.ECX, 0x80000020u - done) << c.name;
        EXPECT_EQ(cpu.sliceRemaining, 2 * c.cost - static_cast<int32_t>(done) * c.cost) << c.name;
    }
}

TEST_F(StringsTest, BudgetDrainedByPrefixesStoresNothing) {
    cpu.ECX = 5;
    cpu.sliceRemaining = -kStosb;
    EXPECT_TRUE(cpu.RepStosByte16());
    EXPECT_EQ(cpu.CX(), 5);
    EXPECT_EQ(cpu.sliceRemaining, -kStosb);
}

TEST_F(StringsTest, DwordBlockRunEndsAtThePageEnd) {
    EXPECT_EQ(cpu.MovsDwordBlock(&cpu.DS, &cpu.ES, 0x3F8, 0x400, 0xFFFF, 100), 2u);
    EXPECT_EQ(cpu.MovsDwordBlock(&cpu.DS, &cpu.ES, 0x000, 0x400, 0xFFFF, 1), 1u);
    // The run stops at the end of the 64 KB offset space.
    EXPECT_EQ(cpu.MovsDwordBlock(&cpu.DS, &cpu.ES, 0xFFE8, 0x000, 0xFFFF, 100), 6u);
}

TEST_F(StringsTest, CompareAndScanStopOnTheRightElement) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t count;
        uint16_t countAfter;
        uint16_t indexStep;
        bool zf;
    };
    // Source "abcX..." and destination "abdX...", AL = 'b'.
    const Case cases[] = {
        {"REPE CMPSB finds the difference at the third", {0xF3, 0xA6}, 10, 7, 3, false},
        {"REPNE CMPSB finds the equal first", {0xF2, 0xA6}, 10, 9, 1, true},
        {"REPNE SCASB finds AL at the second", {0xF2, 0xAE}, 5, 3, 2, true},
        {"REPE SCASB stops at the first unequal", {0xF3, 0xAE}, 5, 4, 1, false},
        {"REPE CMPSB runs out of count", {0xF3, 0xA6}, 2, 0, 2, true},
        {"F3h F2h: the later prefix makes it REPNE", {0xF3, 0xF2, 0xA6}, 10, 9, 1, true},
        {"F2h F3h: the later prefix makes it REPE", {0xF2, 0xF3, 0xA6}, 10, 7, 3, false},
    };
    for (const Case& c : cases) {
        LoadCode(c.code);
        const char source[] = "abcXYZ";
        const char destination[] = "abdXYZ";
        for (uint32_t i = 0; i < 6; ++i) {
            PokeByte(cpu.DS.base + 0x40 + i, static_cast<uint8_t>(source[i]));
            PokeByte(cpu.ES.base + 0x80 + i, static_cast<uint8_t>(destination[i]));
        }
        cpu.EAX = 'b';
        cpu.ECX = c.count;
        cpu.ESI = 0x40;
        cpu.EDI = 0x80;
        RunToEnd();
        EXPECT_EQ(cpu.IP(), kCodeOffset + c.code.size()) << c.name;
        EXPECT_EQ(cpu.CX(), c.countAfter) << c.name;
        EXPECT_EQ(cpu.DI(), 0x80 + c.indexStep) << c.name;
        EXPECT_EQ(cpu.IsFlagSet(Flag::kZF), c.zf) << c.name;
    }
}

TEST_F(StringsTest, RepeatedCompareWithZeroCountTouchesNothing) {
    LoadCode({0xF3, 0xA6});
    cpu.ECX = 0;
    cpu.EFLAGS = 0xF202 | Flag::kCF;
    Step();
    EXPECT_EQ(cpu.IP(), kCodeOffset + 2);
    EXPECT_EQ(cpu.EFLAGS, 0xF202u | Flag::kCF);
    EXPECT_EQ(cpu.SI(), 0);
}

// A REP string instruction with CX = 0 moves nothing but is still an instruction the slice pays
// for: a code segment of nothing else (F3 A4 over and over, the REP of the slice's kind free
// after the first) kept the processor inside one slice for ever, and the emulation thread with it.
TEST_F(StringsTest, RepStringWithZeroCountIsPaidForAndEndsTheSlice) {
    for (const uint8_t rep : {0xF2, 0xF3}) {
        for (const uint8_t op : {0xA4, 0xA5, 0xAA, 0xAB, 0xAC, 0xAD}) {
            std::vector<uint8_t> code;
            for (int i = 0; i < 8; ++i) {
                code.insert(code.end(), {rep, op});
            }
            code.push_back(0x90);
            LoadCode(code);
            cpu.ECX = 0;
            cpu.EAX = 0x1234;
            // A budget that pays the first REP prefix and little more: the slice ends after one
            // instruction.
            EXPECT_GT(cpu.Execute(3), 3) << int{rep} << " " << int{op};
            EXPECT_EQ(cpu.IP(), kCodeOffset + 2) << int{rep} << " " << int{op};
            EXPECT_EQ(cpu.SI(), 0) << int{op};
            EXPECT_EQ(cpu.DI(), 0) << int{op};
            EXPECT_EQ(cpu.EAX, 0x1234u) << int{op};
        }
    }
}

TEST_F(StringsTest, DescendingMovswAndSegmentOverrideOnlyChangesTheSource) {
    // STD; ES: MOVSW (DS is the destination's segment only through ES)
    LoadCode({0xFD, 0x26, 0xA5});
    PokeWord(cpu.ES.base + 0x10, 0xBEEF);
    cpu.ESI = 0x10;
    cpu.EDI = 0x20;
    Step();
    Step();
    EXPECT_EQ(PeekWord(cpu.ES.base + 0x20), 0xBEEF);
    EXPECT_EQ(cpu.SI(), 0x0E);
    EXPECT_EQ(cpu.DI(), 0x1E);
}

TEST_F(StringsTest, RunsMatchAnElementByElementReference) {
    // DS = ES: overlapping operands in both directions, across 1 KB pages and the 64 KB wrap.
    // An ascending word run whose destination lies one byte above its source reads each word
    // whole before writing it, as the processor does: the result is not a byte copy's fill. The
    // windowed cases first grow the segment's RAM window over offsets 0-3FFFh: batches wholly
    // inside it and apart are one host copy, the others (overlapping, or reaching past the
    // window) take the runs.
    struct Case {
        bool down;
        bool word;
        bool stos;
        uint16_t si;
        uint16_t di;
        uint16_t count;
        bool windowed;
    };
    const Case cases[] = {
        {false, false, false, 0x0100, 0x0101, 3000, false},
        {false, true, false, 0x0100, 0x0102, 1500, false},
        {false, true, false, 0x0803, 0x0700, 1500, false},
        {true, false, false, 0x0F00, 0x0F01, 3000, false},
        {true, true, false, 0x0F00, 0x0EFF, 1500, false},
        {true, true, false, 0x0005, 0x0900, 700, false},
        {false, true, false, 0xFF00, 0x0300, 800, false},
        {false, true, true, 0x0000, 0xFE01, 900, false},
        {true, true, true, 0x0000, 0x0101, 900, false},
        {true, false, true, 0x0000, 0x0010, 300, false},
        {false, true, false, 0x0100, 0x2001, 1500, true},
        {false, false, false, 0x03F0, 0x1000, 3000, true},
        {false, true, false, 0x0100, 0x0150, 600, true},
        {false, true, false, 0x0100, 0x0102, 1500, true},
        {false, true, false, 0x3E00, 0x0200, 1500, true},
        {false, true, false, 0x0100, 0x0101, 1500, false},
        {false, true, false, 0x03F1, 0x03F2, 40, false},
        {false, true, false, 0x0100, 0x0101, 1500, true},
    };
    for (const Case& c : cases) {
        LoadSegment(cpu.ES, 0x3000);
        std::vector<uint8_t> reference(0x10000);
        for (uint32_t i = 0; i < 0x10000; ++i) {
            reference[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
            PokeByte(cpu.DS.base + i, reference[i]);
        }
        if (c.windowed) {
            for (SegmentCache* s : {&cpu.DS, &cpu.ES}) {
                for (uint32_t offset = 0; offset < 0x4000; offset += 0x400) {
                    uint8_t b = 0;
                    ASSERT_TRUE(cpu.ReadByte(s, offset, &b));
                }
                ASSERT_EQ(cpu.fastAccess.windows[s->segmentNumber].span, 0x4000u);
            }
        }
        const uint32_t n = c.word ? 2 : 1;
        uint32_t si = c.si;
        uint32_t di = c.di;
        for (uint32_t k = 0; k < c.count; ++k) {
            uint8_t element[2] = {0x5A, 0xA5};
            if (!c.stos) {
                for (uint32_t b = 0; b < n; ++b) {
                    element[b] = reference[(si + b) & 0xFFFF];
                }
            }
            for (uint32_t b = 0; b < n; ++b) {
                reference[(di + b) & 0xFFFF] = element[b];
            }
            si = (si + (c.down ? -n : n)) & 0xFFFF;
            di = (di + (c.down ? -n : n)) & 0xFFFF;
        }
        const uint8_t op = static_cast<uint8_t>((c.stos ? 0xAA : 0xA4) + (c.word ? 1 : 0));
        LoadCode({static_cast<uint8_t>(c.down ? 0xFD : 0xFC), 0xF3, op});
        Step();
        cpu.EAX = 0xA55A;
        cpu.ECX = c.count;
        cpu.ESI = c.si;
        cpu.EDI = c.di;
        cpu.EIP = kCodeOffset + 1;
        for (int i = 0; i < 100000 && cpu.IP() == kCodeOffset + 1; ++i) {
            Step();
        }
        EXPECT_EQ(cpu.CX(), 0);
        EXPECT_EQ(cpu.DI(), di);
        if (!c.stos) {
            EXPECT_EQ(cpu.SI(), si);
        }
        for (uint32_t i = 0; i < 0x10000; ++i) {
            ASSERT_EQ(PeekByte(cpu.DS.base + i), reference[i])
                << "case si " << c.si << " di " << c.di << " down " << c.down << " windowed "
                << c.windowed << " at " << i;
        }
    }
}

// Random string instructions on a fixed seed against one element at a time as the manual defines
// it: MOVS, CMPS, STOS, LODS and SCAS in bytes and words, without REP and with either prefix, in
// both directions, with overlapping operands and the 64 KB wrap, over RAM that holds a ROM page,
// an unmapped page and a device page, run in slices of random budgets with an interrupt between
// some of them.
TEST_F(StringsTest, RandomStringsMatchAPerElementReference) {
    // DS 3000h, ES up to 4 paragraphs either side, both within the memory the test sets.
    constexpr uint32_t kSource = 0x30000;
    constexpr uint32_t kBase = 0x2F000;
    constexpr uint32_t kSpan = 0x12000;
    enum Page : uint8_t { kPlain, kRom, kUnmapped, kDevice };
    const uint8_t opcodes[] = {0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    std::mt19937 rng(1986);
    SetVector(kIrqVector, kHandler, 0x0200);
    PokeByte(Linear(kHandler, 0x0200), 0xCF);  // IRET
    for (int trial = 0; trial < 120; ++trial) {
        // Memory from kBase on, with long stretches of equal bytes for CMPS and SCAS.
        std::vector<uint8_t> ram(kSpan);
        for (uint8_t& b : ram) {
            b = rng() % 4 == 0 ? static_cast<uint8_t>(rng()) : 0x41;
        }
        std::vector<Page> pages(kSpan >> 10, kPlain);
        for (const Page kind : {kRom, kUnmapped, kDevice}) {
            pages[rng() % pages.size()] = kind;
        }
        test::RecordingDevice device;
        for (uint8_t& b : device.bytes) {
            b = rng() % 2 == 0 ? 0x41 : static_cast<uint8_t>(rng());
        }
        std::memcpy(map.RamBase() + kBase, ram.data(), kSpan);
        for (uint32_t p = 0; p < pages.size(); ++p) {
            const uint32_t page = (kBase >> 10) + p;
            const bool handled = pages[p] == kDevice;
            ASSERT_TRUE(map.SetPageAccess(pages[p] == kRom        ? 1
                                          : pages[p] == kUnmapped ? 0
                                                                  : 3,
                                          page, 1));
            map.SetReadHandler(page, 1, handled ? &device : nullptr,
                               handled ? &test::RecordingDevice::Read : nullptr, false);
            map.SetWriteHandler(page, 1, handled ? &device : nullptr,
                                handled ? &test::RecordingDevice::Write : nullptr, false);
        }
        const uint8_t opcode = opcodes[rng() % std::size(opcodes)];
        const uint32_t n = (opcode & 1) != 0 ? 2 : 1;
        const uint8_t rep = std::array<uint8_t, 3>{0, 0xF2, 0xF3}[rng() % 3];
        const bool down = rng() % 2 != 0;
        const auto es = static_cast<uint16_t>(0x3000 + rng() % 9 - 4);
        const auto si = static_cast<uint16_t>(rng() % 3 == 0 ? 0xFFF0 + rng() % 16 : rng());
        const auto di = static_cast<uint16_t>(
            rng() % 2 == 0 ? si + (kSource - es * 16u) + rng() % 81 - 40 : rng());
        const auto count = static_cast<uint16_t>(rng() % 300);
        const auto ax = static_cast<uint16_t>(rng() % 2 == 0 ? 0x4141 : rng());
        const bool reads = opcode <= 0xA7 || opcode == 0xAC || opcode == 0xAD;
        const bool stores = opcode <= 0xA5 || opcode == 0xAA || opcode == 0xAB;
        const bool compares = (opcode & 0xF6) == 0xA6;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " opcode " << int{opcode} << " rep "
                                        << int{rep} << " down " << down << " ES " << es << " SI "
                                        << si << " DI " << di << " CX " << count);

        // The reference. One byte of memory, as the page holding it answers.
        uint8_t deviceBytes[1024];
        std::memcpy(deviceBytes, device.bytes, sizeof(deviceBytes));
        std::vector<test::RecordingDevice::Call> calls;
        auto byteAt = [&](uint32_t linear, uint8_t* value, bool write) {
            const uint32_t at = linear - kBase;
            uint8_t* cell = pages[at >> 10] == kDevice ? &deviceBytes[at & 0x3FF] : &ram[at];
            if (write ? pages[at >> 10] == kPlain || pages[at >> 10] == kDevice
                      : pages[at >> 10] != kUnmapped) {
                std::memcpy(write ? cell : value, write ? value : cell, 1);
            } else if (!write) {
                *value = 0xFF;
            }
        };
        // An element of segment:offset: one access when its bytes lie on one page, else byte by
        // byte (the 8086 wraps its second byte to offset 0 of the segment).
        auto element = [&](uint32_t segment, uint16_t offset, uint8_t* value, bool write) {
            const uint32_t first = segment + offset;
            const uint32_t second = segment + static_cast<uint16_t>(offset + 1);
            const bool whole = n == 1 || (second == first + 1 && (first & 0x3FF) != 0x3FF);
            for (const uint32_t at :
                 whole ? std::vector<uint32_t>{first} : std::vector<uint32_t>{first, second}) {
                if (pages[(at - kBase) >> 10] == kDevice) {
                    calls.push_back({write, at, whole ? n : 1});
                }
            }
            byteAt(first, value, write);
            if (n == 2) {
                byteAt(second, value + 1, write);
            }
        };
        uint16_t cx = count;
        uint16_t s = si;
        uint16_t d = di;
        uint32_t eax = ax;
        uint32_t flags = 0;  // the known state's
        const uint32_t source = kSource;
        const uint32_t destination = uint32_t{es} << 4;
        while (rep == 0 || cx != 0) {
            uint8_t value[2] = {static_cast<uint8_t>(ax), static_cast<uint8_t>(ax >> 8)};
            uint8_t other[2] = {};
            if (reads) {
                element(source, s, value, false);
            }
            if (stores) {
                element(destination, d, value, true);
            } else if (compares) {
                element(destination, d, other, false);
                // CMP of the source (SCAS: the accumulator) minus the destination element.
                const uint32_t bits = 8 * n;
                const uint32_t a = value[0] | (n == 2 ? value[1] << 8 : 0u);
                const uint32_t b = other[0] | (n == 2 ? other[1] << 8 : 0u);
                const uint32_t r = (a - b) & ((1u << bits) - 1);
                flags = (a < b ? Flag::kCF : 0u) | (r == 0 ? Flag::kZF : 0u) |
                        ((r >> (bits - 1)) != 0 ? Flag::kSF : 0u) |
                        ((((a ^ b) & (a ^ r)) >> (bits - 1)) != 0 ? Flag::kOF : 0u) |
                        (((a ^ b ^ r) & 0x10) != 0 ? Flag::kAF : 0u) |
                        (__builtin_parity(r & 0xFF) != 0 ? 0u : Flag::kPF);
            } else {
                eax = n == 2 ? value[0] | value[1] << 8u : (ax & 0xFF00u) | value[0];
            }
            const auto step = static_cast<uint16_t>(down ? 0u - n : n);
            s = reads ? static_cast<uint16_t>(s + step) : s;
            d = stores || compares ? static_cast<uint16_t>(d + step) : d;
            if (rep == 0 || --cx == 0 ||
                (compares && ((flags & Flag::kZF) != 0) == (rep == 0xF2))) {
                break;
            }
        }

        // The processor, from the same start.
        SetKnownState();
        LoadSegment(cpu.ES, es);
        LoadSegment(cpu.SS, 0x0800);  // interrupt frames below the memory compared
        std::vector<uint8_t> code;
        if (rep != 0) {
            code.push_back(rep);
        }
        code.insert(code.end(), {opcode, 0xF4, 0xEB, 0xFD});  // HLT; JMP back to it
        LoadCode(code);
        const uint32_t halt = kCodeOffset + static_cast<uint32_t>(code.size()) - 3;
        cpu.EAX = ax;
        cpu.ECX = count;
        cpu.ESI = si;
        cpu.EDI = di;
        cpu.EFLAGS = (cpu.EFLAGS & ~Flag::kDF) | (down ? Flag::kDF : 0u);
        for (int pass = 0; pass < 100000 && (cpu.CS.selector != kCodeSegment || cpu.IP() < halt);
             ++pass) {
            if (rng() % 8 == 0 && controller.pending.empty()) {
                controller.pending.push_back(kIrqVector);
                cpu.interruptCheckRequest = true;
            }
            cpu.Execute(static_cast<int32_t>(rng() % 200));
        }
        ASSERT_EQ(cpu.CS.selector, kCodeSegment);
        ASSERT_GE(cpu.IP(), halt);
        EXPECT_EQ(cpu.CX(), cx);
        EXPECT_EQ(cpu.SI(), s);
        EXPECT_EQ(cpu.DI(), d);
        EXPECT_EQ(cpu.EAX, eax);
        EXPECT_EQ(cpu.EFLAGS & 0x8D5, flags);
        EXPECT_TRUE(std::memcmp(map.RamBase() + kBase, ram.data(), kSpan) == 0);
        EXPECT_TRUE(std::memcmp(device.bytes, deviceBytes, sizeof(deviceBytes)) == 0);
        ASSERT_EQ(device.calls.size(), calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(device.calls[i].write, calls[i].write) << i;
            EXPECT_EQ(device.calls[i].address, calls[i].address) << i;
            EXPECT_EQ(device.calls[i].size, calls[i].size) << i;
        }
        for (uint32_t p = 0; p < pages.size(); ++p) {
            ASSERT_TRUE(map.SetPageAccess(3, (kBase >> 10) + p, 1));
        }
    }
}

TEST_F(StringsTest, StringMovesThroughTheRamWindowsMatchTheCheckedPaths) {
    // Each case runs to its end in slices of 150 cycles, once with the RAM windows of DS and ES
    // closed (every access and REP batch takes the checked path or the runs) and once with both
    // open (an element or REP MOVS batch that they hold is moved in line or by one host copy):
    // both leave the same registers, RAM and cycles in every slice. Overlaps from the side
    // already read, both directions and the 64 KB wraps are among them; overlaps from the other
    // side take the runs both times.
    struct Case {
        const char* name;
        uint8_t opcode;
        bool rep;
        bool down;
        uint16_t es;
        uint16_t si;
        uint16_t di;
        uint16_t count;
        bool sourceInEs = false;
        bool trap = false;
        // ES's first 1 KB page is ROM; its window opens above it.
        bool romFirstPage = false;
    };
    constexpr uint8_t kMovsb = 0xA4;
    constexpr uint8_t kMovsw = 0xA5;
    constexpr uint8_t kStosb = 0xAA;
    constexpr uint8_t kStosw = 0xAB;
    constexpr uint8_t kLodsb = 0xAC;
    constexpr uint8_t kLodsw = 0xAD;
    const Case cases[] = {
        {"REP MOVSW, eight words apart", kMovsw, true, false, 0x4000, 0x1400, 0x1500, 8},
        {"REP MOVSW, a thousand words apart", kMovsw, true, false, 0x4000, 0x0100, 0x8000, 1000},
        {"REP MOVSB onto the byte below", kMovsb, true, false, 0x3000, 0x0201, 0x0200, 300},
        {"REP MOVSW onto the byte above", kMovsw, true, false, 0x3000, 0x0200, 0x0201, 300},
        {"REP MOVSW onto the word above", kMovsw, true, false, 0x3000, 0x0200, 0x0202, 300},
        {"REP MOVSW descending onto three bytes above", kMovsw, true, true, 0x3000, 0x0900, 0x0903,
         300},
        {"REP MOVSW descending onto the word below", kMovsw, true, true, 0x3000, 0x0900, 0x08FE,
         300},
        {"REP MOVSB descending, apart", kMovsb, true, true, 0x4000, 0x0F00, 0x0100, 200},
        {"REP MOVSW across the top of the segment", kMovsw, true, false, 0x4000, 0xFFF0, 0x0100,
         20},
        {"REP MOVSW, destination across the top of the segment", kMovsw, true, false, 0x4000,
         0x0100, 0xFFF1, 20},
        {"REP MOVSW descending below offset 0", kMovsw, true, true, 0x4000, 0x0004, 0x2000, 10},
        {"REP MOVSW, source in ES", kMovsw, true, false, 0x4000, 0x0100, 0x0400, 40, true},
        {"REP MOVSW, one element per pass under the trap flag", kMovsw, true, false, 0x4000, 0x0100,
         0x0400, 3, false, true},
        {"REP MOVSW, no count", kMovsw, true, false, 0x4000, 0x0100, 0x0400, 0},
        {"REP MOVSB, one byte", kMovsb, true, false, 0x4000, 0x0123, 0x0400, 1},
        {"REP MOVSB, three bytes onto the byte below", kMovsb, true, false, 0x3000, 0x0201, 0x0200,
         3},
        {"REP MOVSW, three words onto the byte below", kMovsw, true, false, 0x3000, 0x0201, 0x0200,
         3},
        {"REP MOVSW descending, five words onto the byte above", kMovsw, true, true, 0x3000, 0x0200,
         0x0201, 5},
        {"REP MOVSB, fifteen bytes onto the byte below", kMovsb, true, false, 0x3000, 0x0201,
         0x0200, 15},
        {"REP MOVSW from a ROM page below the window into it", kMovsw, true, false, 0x4000, 0x1000,
         0x0300, 200, false, false, true},
        {"MOVSW", kMovsw, false, false, 0x4000, 0x0100, 0x0200, 1},
        {"MOVSW descending", kMovsw, false, true, 0x4000, 0x0100, 0x0200, 1},
        {"MOVSW from offset FFFFh", kMovsw, false, false, 0x4000, 0xFFFF, 0x0200, 1},
        {"MOVSW to offset FFFFh", kMovsw, false, false, 0x4000, 0x0100, 0xFFFF, 1},
        {"MOVSB, source in ES", kMovsb, false, false, 0x4000, 0x0100, 0x0200, 1, true},
        {"MOVSW into a ROM page", kMovsw, false, false, 0x4000, 0x1000, 0x0300, 1, false, false,
         true},
        {"STOSW", kStosw, false, false, 0x4000, 0x0000, 0x0200, 1},
        {"STOSB descending", kStosb, false, true, 0x4000, 0x0000, 0x0200, 1},
        {"STOSW at offset FFFFh", kStosw, false, false, 0x4000, 0x0000, 0xFFFF, 1},
        {"STOSW into a ROM page", kStosw, false, false, 0x4000, 0x0000, 0x0300, 1, false, false,
         true},
        {"LODSW", kLodsw, false, false, 0x4000, 0x0100, 0x0000, 1},
        {"LODSB descending", kLodsb, false, true, 0x4000, 0x0100, 0x0000, 1},
        {"LODSW at offset FFFFh", kLodsw, false, false, 0x4000, 0xFFFF, 0x0000, 1},
        {"LODSW, source in ES", kLodsw, false, false, 0x4000, 0x0100, 0x0000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcomes[2];
        std::vector<int32_t> slices[2];
        for (int windowed = 0; windowed < 2; ++windowed) {
            for (uint32_t i = 0; i < 0x20000; ++i) {
                PokeByte(0x30000 + i, static_cast<uint8_t>(i * 13 + (i >> 9)));
            }
            std::vector<uint8_t> code;
            if (c.sourceInEs) {
                code.push_back(0x26);
            }
            if (c.rep) {
                code.push_back(0xF3);
            }
            code.push_back(c.opcode);
            code.push_back(0xF4);  // HLT
            LoadCode(code);
            LoadSegment(cpu.DS, 0x3000);
            LoadSegment(cpu.ES, c.es);
            LoadSegment(cpu.SS, 0x2000);
            cpu.ESP = 0x0100;
            cpu.EAX = 0x6B6B6B6B;
            cpu.EFLAGS = 0xF202 | (c.down ? Flag::kDF : 0u) | (c.trap ? Flag::kTF : 0u);
            cpu.ECX = 0xC0DE0000u | c.count;
            cpu.ESI = 0x51510000u | c.si;
            cpu.EDI = 0xD1D10000u | c.di;
            const uint32_t romPage = cpu.ES.base >> 10;
            ASSERT_TRUE(map.SetPageAccess(c.romFirstPage ? 1 : 3, romPage, 1));
            cpu.fastAccess.InvalidateAll();
            if (windowed != 0) {
                OpenWindow(cpu.DS);
                if (c.romFirstPage) {
                    for (uint32_t offset = 0x400; offset < 0x10000; offset += 0x400) {
                        uint8_t b = 0;
                        ASSERT_TRUE(cpu.ReadByte(&cpu.ES, offset, &b));
                    }
                    ASSERT_EQ(cpu.fastAccess.windows[cpu.ES.segmentNumber].low, 0x400u);
                } else {
                    OpenWindow(cpu.ES);
                }
            }
            ASSERT_EQ(WindowOpen(cpu.DS), windowed != 0);
            ASSERT_EQ(WindowOpen(cpu.ES), windowed != 0);
            int32_t cycles = 0;
            for (int pass = 0; pass < 1000; ++pass) {
                slices[windowed].push_back(cpu.Execute(150));
                cycles += slices[windowed].back();
                if (cpu.CS.selector == kHandler) {
                    // The single-step trap: back to the address its frame holds.
                    cpu.EIP = StackWord(0);
                    LoadSegment(cpu.CS, StackWord(1));
                    cpu.EFLAGS = StackWord(2);
                    cpu.ESP += 6;
                }
                if (cpu.CS.selector != kCodeSegment || cpu.IP() != kCodeOffset) {
                    break;
                }
            }
            outcomes[windowed] = TakeOutcome(cycles);
            ASSERT_TRUE(map.SetPageAccess(3, romPage, 1));
        }
        if (c.rep) {
            EXPECT_EQ(outcomes[0].registers[1] & 0xFFFF, 0);
        }
        EXPECT_EQ(slices[0], slices[1]);
        EXPECT_TRUE(outcomes[0] == outcomes[1]);
    }
}

TEST_F(StringsTest, SixteenBitIndexesWrapInsideAWindowThatReachesPastThem) {
    // A later model in real mode with a 4 GB data limit left by protected mode: the RAM window
    // of DS reaches past offset FFFFh, yet REP MOVSW with 16-bit addresses wraps SI and DI at
    // FFFFh to 0, as the element steps do.
    cpu.modelCode = 0x3000;
    cpu.PowerOnRegisters();
    cpu.DS.limit = 0xFFFFFFFFu;
    cpu.DS.highBound = 0xFFFFFFFFu;
    LoadSegment(cpu.DS, 0x3000);
    LoadSegment(cpu.ES, 0x3000);
    cpu.ES.limit = 0xFFFFFFFFu;
    cpu.ES.highBound = 0xFFFFFFFFu;
    cpu.fastAccess.InvalidateSegment(cpu.ES.segmentNumber);
    std::vector<uint8_t> reference(0x20000);
    for (uint32_t i = 0; i < reference.size(); ++i) {
        reference[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
        PokeByte(cpu.DS.base + i, reference[i]);
    }
    for (SegmentCache* s : {&cpu.DS, &cpu.ES}) {
        for (uint32_t offset = 0; offset < 0x10800; offset += 0x400) {
            uint8_t b = 0;
            ASSERT_TRUE(cpu.ReadByte(s, offset, &b));
        }
        ASSERT_GE(cpu.fastAccess.windows[s->segmentNumber].span, 0x10800u);
    }
    struct Case {
        uint16_t si;
        uint16_t di;
    };
    for (const Case& c : {Case{0xFFF0, 0x0100}, Case{0x0100, 0xFFF0}}) {
        SCOPED_TRACE(testing::Message() << "SI " << c.si << " DI " << c.di);
        std::vector<uint8_t> expected = reference;
        for (uint32_t k = 0; k < 20; ++k) {
            for (uint32_t b = 0; b < 2; ++b) {
                expected[(c.di + 2 * k + b) & 0xFFFF] = expected[(c.si + 2 * k + b) & 0xFFFF];
            }
        }
        LoadCode({0xF3, 0xA5});  // REP MOVSW
        cpu.ECX = 20;
        cpu.ESI = c.si;
        cpu.EDI = c.di;
        RunToEnd();
        EXPECT_EQ(cpu.CX(), 0);
        EXPECT_EQ(cpu.SI(), static_cast<uint16_t>(c.si + 40));
        EXPECT_EQ(cpu.DI(), static_cast<uint16_t>(c.di + 40));
        for (uint32_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(PeekByte(cpu.DS.base + i), expected[i]) << i;
        }
        for (uint32_t i = 0; i < reference.size(); ++i) {
            PokeByte(cpu.DS.base + i, reference[i]);
        }
    }
}

TEST_F(StringsTest, DoublewordsOverlappingTheirOwnSourceMoveElementByElement) {
    // A later model: REP MOVSD with DI one, two or three bytes above SI reads each doubleword
    // whole before it writes it, with the RAM windows closed and open.
    cpu.modelCode = 0x3000;
    cpu.PowerOnRegisters();
    LoadSegment(cpu.DS, 0x3000);
    LoadSegment(cpu.ES, 0x3000);
    for (const bool windowed : {false, true}) {
        for (const uint32_t distance : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "distance " << distance << " windowed " << windowed);
            std::vector<uint8_t> reference(0x10000);
            for (uint32_t i = 0; i < reference.size(); ++i) {
                reference[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
                PokeByte(cpu.DS.base + i, reference[i]);
            }
            cpu.fastAccess.InvalidateAll();
            if (windowed) {
                OpenWindow(cpu.DS);
                OpenWindow(cpu.ES);
            }
            constexpr uint32_t kCount = 300;  // crosses a 1 KB page
            const uint32_t si = 0x0100;
            const uint32_t di = si + distance;
            for (uint32_t k = 0; k < kCount; ++k) {
                uint8_t element[4];
                for (uint32_t b = 0; b < 4; ++b) {
                    element[b] = reference[si + 4 * k + b];
                }
                for (uint32_t b = 0; b < 4; ++b) {
                    reference[di + 4 * k + b] = element[b];
                }
            }
            LoadCode({0xF3, 0x66, 0xA5});  // REP MOVSD
            cpu.ECX = kCount;
            cpu.ESI = si;
            cpu.EDI = di;
            RunToEnd(100000);
            EXPECT_EQ(cpu.CX(), 0);
            EXPECT_EQ(cpu.SI(), si + 4 * kCount);
            EXPECT_EQ(cpu.DI(), di + 4 * kCount);
            for (uint32_t i = 0; i < reference.size(); ++i) {
                ASSERT_EQ(PeekByte(cpu.DS.base + i), reference[i]) << i;
            }
        }
    }
}

// A 386 in 16-bit protected mode, paging off: REP MOVSW moves a batch that the RAM windows of
// DS and ES hold in one host copy, and every batch the windows do not hold runs the elements with
// the segment checks. Each case runs once with the windows kept closed and once with them open:
// both leave the same registers, RAM and fault, and a batch that reaches past a bound, into a
// read-only segment or below an expand-down segment's lower bound faults as the elements do.
class ProtectedStringsTest : public ::testing::Test, public test::AtRig {
protected:
    void SetUp() override { Start(0x3000); }
};

TEST_F(ProtectedStringsTest, RepMovswThroughTheWindowsKeepsTheSegmentChecks) {
    using test::Access::kData;
    using test::Access::kReadOnlyData;
    constexpr uint8_t kExpandDownData = 0x97;
    constexpr uint32_t kSource = 0x30000;
    constexpr uint32_t kTarget = 0x50000;
    struct Case {
        const char* name;
        uint64_t source;
        uint64_t target;
        uint16_t si;
        uint16_t di;
        uint16_t count;
        bool down;
        int32_t fault;  // the vector the run ends with, -1 none
    };
    const uint64_t data = Segment(kSource, 0xFFFF, kData);
    const uint64_t es = Segment(kTarget, 0xFFFF, kData);
    const Case cases[] = {
        {"inside both segments", data, es, 0x0100, 0x2000, 300, false, -1},
        {"descending", data, es, 0x0900, 0x2000, 300, true, -1},
        {"destination across the limit", data, Segment(kTarget, 0x04FF, kData), 0x0100, 0x0400, 300,
         false, Vector::kGP},
        {"destination on the limit's last byte", data, Segment(kTarget, 0x04FF, kData), 0x0100,
         0x04FF, 1, false, Vector::kGP},
        {"source across the limit", Segment(kSource, 0x07FF, kData), es, 0x0700, 0x0100, 300, false,
         Vector::kGP},
        {"read-only destination", data, Segment(kTarget, 0xFFFF, kReadOnlyData), 0x0100, 0x0200, 20,
         false, Vector::kGP},
        {"read-only source", Segment(kSource, 0xFFFF, kReadOnlyData), es, 0x0100, 0x0200, 20, false,
         -1},
        {"expand-down destination above its lower bound", data,
         Segment(kTarget, 0x0FF7, kExpandDownData), 0x0100, 0x1000, 300, false, -1},
        {"expand-down destination running below its lower bound", data,
         Segment(kTarget, 0x0FF7, kExpandDownData), 0x0100, 0x1010, 20, true, Vector::kGP},
        {"4 GB source with 16-bit indexes wrapping at FFFFh",
         Segment(kSource, 0xFFFFF, kData, test::kGranular), es, 0xFFF0, 0x0100, 20, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What each run left: the general registers, EIP, EFLAGS and RAM.
        struct Left {
            std::array<uint32_t, 8> registers;
            uint32_t eip;
            uint32_t eflags;
            std::vector<uint8_t> ram;
            bool operator==(const Left&) const = default;
        };
        Left left[2];
        for (int windowed = 0; windowed < 2; ++windowed) {
            Reset(0x3000);
            for (uint32_t i = 0; i < 0x40000; ++i) {
                PokeByte(kSource + i, static_cast<uint8_t>(i * 13 + (i >> 9)));
            }
            SetGdt({c.source, c.target});
            EnterProtected();
            ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, 0x08, true));
            ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, 0x10, true));
            cpu.EFLAGS = 0x0002 | (c.down ? Flag::kDF : 0u);
            cpu.ECX = 0xC0DE0000u | c.count;
            cpu.ESI = 0x51510000u | c.si;
            cpu.EDI = 0xD1D10000u | c.di;
            cpu.fastAccess.InvalidateAll();
            if (windowed != 0) {
                // Reads grow the windows over every page inside the bounds (none on a read-only
                // segment, whose accesses stay checked), the 4 GB one's past offset FFFFh.
                for (SegmentCache* s : {&cpu.DS, &cpu.ES}) {
                    for (uint32_t page = 0; page < 0x10800; page += 0x400) {
                        const uint32_t offset = std::max(page, s->lowBound);
                        uint8_t b = 0;
                        if (offset < page + 0x400 && offset <= s->highBound) {
                            ASSERT_TRUE(cpu.ReadByte(s, offset, &b));
                        }
                    }
                }
                if ((c.target >> 40 & 0xFF) != kReadOnlyData) {
                    ASSERT_NE(cpu.fastAccess.windows[cpu.ES.segmentNumber].span, 0u);
                }
            }
            LoadCode({0xF3, 0xA5});  // REP MOVSW
            bool completed = true;
            for (int pass = 0; pass < 1000 && completed && cpu.EIP == kCodeOffset; ++pass) {
                if (windowed == 0) {
                    cpu.fastAccess.InvalidateAll();
                }
                cpu.sliceRemaining = 40;
                completed = RunCode();
            }
            EXPECT_EQ(Pending().vector, c.fault) << "windowed " << windowed;
            EXPECT_EQ(completed, c.fault < 0);
            if (c.fault >= 0) {
                EXPECT_EQ(Pending().code, 0);
            } else {
                EXPECT_EQ(cpu.CX(), 0);
            }
            left[windowed] = {
                {cpu.EAX, cpu.ECX, cpu.EDX, cpu.EBX, cpu.ESP, cpu.EBP, cpu.ESI, cpu.EDI},
                cpu.EIP,
                cpu.EFLAGS,
                {map.RamBase(), map.RamBase() + kRamSize}};
        }
        EXPECT_TRUE(left[0] == left[1]);
    }
}

// REP INS on a later model, in real mode, reading its bytes from a port that serves a script
// (the last byte repeated once it is spent) and notes the processor's cycle count at each read,
// as a device that keeps time by it does.
class InputStringsTest : public test::AtBench {
protected:
    static bool Feed(void* context, uint32_t, uint32_t size, void* value, uint8_t) {
        auto* self = static_cast<InputStringsTest*>(context);
        self->clock.push_back(self->cpu.GetCycleCount());
        auto* bytes = static_cast<uint8_t*>(value);
        for (uint32_t i = 0; i < size; ++i) {
            const size_t at = std::min(self->fed++, self->script.size() - 1);
            bytes[i] = self->script[at];
        }
        return true;
    }
    static constexpr uint16_t kPort = 0x0300;
    std::vector<uint8_t> script;
    size_t fed = 0;
    std::vector<uint64_t> clock;
};

// As REP MOVS and STOS, a REP INS whose elements land on its own prefix and opcode runs on to
// the end of its count while interrupts are off: the port's bytes (NOPs before the HLT after it)
// must not be fetched as the instruction between batches. With IF set the restart stays. The
// port sees the processor's clock run on through the count, within the slices that paid for it.
TEST_F(InputStringsTest, RepeatedInputOverItsOwnBytesFinishesTheCountWithInterruptsOff) {
    struct Case {
        const char* name;
        uint8_t opcode;
        std::vector<uint8_t> script;
        uint16_t di;
        bool down;
        bool interrupts;
    };
    const Case cases[] = {
        {"REP INSB, ascending", 0x6C, {0x90, 0x90, 0xF4, 0x00}, 0x0100, false, false},
        {"REP INSB, descending", 0x6C, {0x90}, 0x0101, true, false},
        {"REP INSW, descending", 0x6D, {0x90}, 0x0100, true, false},
        {"REP INSB, interrupts on", 0x6C, {0x90}, 0x0101, true, true},
    };
    ASSERT_TRUE(ports.SetReadHandler(kPort, this, &Feed));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(0x3000);
        std::memset(map.RamBase() + cpu.CS.base, 0, 0x400);
        LoadCode({0xF3, c.opcode, 0xF4});  // REP INS; HLT
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, kCodeSegment, true));
        script = c.script;
        fed = 0;
        clock.clear();
        cpu.EDX = kPort;
        cpu.EDI = c.di;
        cpu.ECX = 0x300;
        cpu.EFLAGS = 0x0002 | (c.down ? Flag::kDF : 0u) | (c.interrupts ? Flag::kIF : 0u);
        // Slices of a few hundred elements, until the HLT after the instruction is reached.
        const uint32_t halt = kCodeOffset + 2;
        const uint64_t start = cpu.GetCycleCount();
        for (int slice = 0; slice < 1000 && cpu.IP() != halt; ++slice) {
            cpu.Execute(200);
        }
        EXPECT_EQ(cpu.IP(), halt);
        EXPECT_EQ(cpu.CX() == 0, !c.interrupts) << "CX " << cpu.CX();
        ASSERT_FALSE(clock.empty());
        EXPECT_TRUE(std::is_sorted(clock.begin(), clock.end()));
        EXPECT_GE(clock.front(), start);
        EXPECT_LE(clock.back(), cpu.GetCycleCount());
        if (c.interrupts) {
            continue;
        }
        // Each of the port's bytes is in its place and DI has stepped past the last element.
        const uint32_t n = c.opcode == 0x6D ? 2 : 1;
        const uint32_t step = c.down ? 0u - n : n;
        for (uint32_t element = 0; element < 0x300; ++element) {
            for (uint32_t i = 0; i < n; ++i) {
                const size_t at = std::min<size_t>(element * n + i, c.script.size() - 1);
                const uint32_t offset = (c.di + element * step + i) & 0xFFFF;
                ASSERT_EQ(map.RamBase()[cpu.ES.base + offset], c.script[at]) << "at " << offset;
            }
        }
        EXPECT_EQ(cpu.DI(), (c.di + 0x300 * step) & 0xFFFF);
    }
}

class EnterTest : public StringsTest {
protected:
    void SetUp() override {
        StringsTest::SetUp();
        cpu.modelCode = 0x2000;  // the 8086 class has no ENTER
        cpu.ESP = 0x100;
        cpu.EBP = 0x200;
        PokeWord(cpu.SS.base + 0x1FE, 0x1111);
        PokeWord(cpu.SS.base + 0x1FC, 0x2222);
    }
};

TEST_F(EnterTest, NestingLevels) {
    struct Case {
        uint8_t level;
        std::vector<uint16_t> stack;  // from the new SP + 8 upward
        uint16_t sp;
    };
    const Case cases[] = {
        {0, {0x0200}, 0xF6},
        {1, {0x00FE, 0x0200}, 0xF4},
        {33, {0x00FE, 0x0200}, 0xF4},
        {32, {0x0200}, 0xF6},
        {3, {0x00FE, 0x2222, 0x1111, 0x0200}, 0xF0},
    };
    for (const Case& c : cases) {
        SetUp();
        LoadCode({0xC8, 0x08, 0x00, c.level});  // ENTER 8, level
        Step();
        EXPECT_EQ(cpu.IP(), kCodeOffset + 4) << int{c.level};
        EXPECT_EQ(cpu.SP(), c.sp) << int{c.level};
        EXPECT_EQ(cpu.BP(), 0xFE) << int{c.level};
        for (uint32_t i = 0; i < c.stack.size(); ++i) {
            EXPECT_EQ(StackWord(4 + i), c.stack[i]) << int{c.level} << " word " << i;
        }
    }
}

TEST_F(EnterTest, FailedOuterFrameReadRestoresTheRegisters) {
    LoadCode({0xC8, 0x08, 0x00, 0x03});
    cpu.SS.highBound = 0x01FD;
    cpu.fastAccess.InvalidateAll();
    cpu.Execute(0);
    // #SS delivered: its frame sits on the old stack pointer.
    EXPECT_TRUE(Raised(Vector::kSS));
    EXPECT_EQ(cpu.SP(), 0x100 - 6);
    EXPECT_EQ(cpu.BP(), 0x200);
    EXPECT_EQ(StackWord(0), kCodeOffset);
}

// The frame's lowest byte is checked as a write: below the stack's bounds ENTER faults with ESP
// and EBP as they were, though the pushed BP stays written.
TEST_F(EnterTest, AFrameBelowTheStacksBoundsFaultsWithTheRegistersBack) {
    LoadCode({0xC8, 0x08, 0x00, 0x00});  // ENTER 8, 0: BP at FEh, the frame from F6h
    cpu.SS.lowBound = 0xF8;
    cpu.fastAccess.InvalidateAll();
    cpu.ResetPendingExceptions();
    EXPECT_FALSE(cpu.Enter(8, 0));
    EXPECT_EQ(cpu.exceptionVector, Vector::kSS);
    EXPECT_EQ(cpu.ESP, 0x100u);
    EXPECT_EQ(cpu.EBP, 0x200u);
    EXPECT_EQ(PeekWord(cpu.SS.base + 0xFE), 0x200);
    cpu.ResetPendingExceptions();
    EXPECT_TRUE(cpu.Enter(6, 0));
    EXPECT_EQ(cpu.ESP, 0xF8u);
}

// The 8086 class has no ENTER: it runs C8h as RETF imm16.
TEST_F(EnterTest, TheOpcodeReturnsFarOnThe8086Class) {
    cpu.modelCode = 0;
    PokeWord(cpu.SS.base + 0x100, 0x0300);
    PokeWord(cpu.SS.base + 0x102, 0x1200);
    LoadCode({0xC8, 0x08, 0x00, 0x00});
    Step();
    EXPECT_FALSE(Raised(Vector::kUD));
    EXPECT_EQ(cpu.CS.selector, 0x1200);
    EXPECT_EQ(cpu.EIP, 0x0300u);
    EXPECT_EQ(cpu.SP(), 0x100 + 4 + 8);
    EXPECT_EQ(cpu.EBP, 0x200u);
}

}  // namespace
}  // namespace emu
