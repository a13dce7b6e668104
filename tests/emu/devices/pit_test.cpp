// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/chip_test_support.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/devices/pc_board_chips.h"
#include "emu/devices/pic8259.h"
#include "emu/devices/pit_chip.h"

namespace emu {
namespace {

using test::ChipMachine;

constexpr uint32_t kInputClock = 1190000;

// The PC/XT wiring: PIC at 20h, timer at 40h-43h with IRQ 0 on channel 0 and the speaker on
// channel 2.
class PitTest : public ::testing::Test {
protected:
    explicit PitTest(int32_t cpuFrequency = 4 * kInputClock) {
        machine.cpu->frequency = cpuFrequency;
        pit = test::AddPcTimer(machine, [](PitChip& timer) {
            timer.GetChannel(2)->speakerChannel = true;
            timer.GetChannel(2)->waveformReuse = true;
            EXPECT_TRUE(timer.GetChannel(0)->ConnectIrq(0));
        });
        pic = new Pic8259;
        machine.AddDevice(pic, nullptr, nullptr);
        EXPECT_TRUE(pic->ConnectPorts(0x20));
        EXPECT_TRUE(machine.Run());
        machine.TakeLines();
    }

    PitChannel& Channel(int i) { return *pit->GetChannel(i); }
    // Moves the processor to the middle of input clock k after base (4 cycles per clock).
    void At(uint64_t base, double k) {
        machine.cpu->clock = base + static_cast<uint64_t>(k * 4.0 + 2.0);
    }
    // Programs channel ch: mode, BCD, LSB then MSB count.
    void Program(int ch, int mode, uint16_t count, bool bcd = false) {
        machine.Out(0x43, static_cast<uint8_t>((ch << 6) | 0x30 | (mode << 1) | (bcd ? 1 : 0)));
        machine.Out(static_cast<uint32_t>(0x40 + ch), static_cast<uint8_t>(count));
        machine.Out(static_cast<uint32_t>(0x40 + ch), static_cast<uint8_t>(count >> 8));
    }
    uint16_t ReadCount(int ch) {
        const uint8_t low = machine.In(static_cast<uint32_t>(0x40 + ch));
        return static_cast<uint16_t>(low | (machine.In(static_cast<uint32_t>(0x40 + ch)) << 8));
    }

    // A timer in other, at this machine's clock, that has loaded saved (channel 0 wired to IRQ 0
    // when irq); nullptr when the run or the load fails.
    PitChip* LoadedCopy(ChipMachine& other, const std::vector<uint8_t>& saved, bool irq = false) {
        other.cpu->frequency = machine.cpu->frequency;
        other.cpu->clock = machine.cpu->clock;
        auto* copy = new PitChip;
        other.AddDevice(copy, nullptr, nullptr);
        copy->SetInputClock(kInputClock);
        copy->GetChannel(2)->speakerChannel = true;
        if ((irq && !copy->GetChannel(0)->ConnectIrq(0)) || !other.Run() ||
            !test::LoadObjectBytes(*copy, saved)) {
            return nullptr;
        }
        return copy;
    }

    ChipMachine machine;
    PitChip* pit = nullptr;
    Pic8259* pic = nullptr;
};

// The offset of the value of the named u8 record of channel 1's block.
size_t U8Value(const std::vector<uint8_t>& bytes, const char* field, size_t from) {
    const std::string tag = std::string(1, static_cast<char>(std::strlen(field))) + '\0' + field;
    auto at =
        std::search(bytes.begin() + static_cast<long>(from), bytes.end(), tag.begin(), tag.end());
    EXPECT_NE(at, bytes.end()) << field;
    return static_cast<size_t>(at - bytes.begin()) + tag.size() + 1;
}

// ---- Each mode's output over time ----

struct Step {
    double clock;  // input clocks since the count was written
    uint16_t ce;   // counting element
    bool out;
    bool gate = true;  // GATE from this step on
};

struct ModeCase {
    const char* name;
    int mode;
    uint16_t count;  // as written
    bool bcd;
    std::vector<Step> steps;
    uint32_t risingEdges;  // rising edges of OUT over the steps
    bool gateAtLoad = true;
};

TEST_F(PitTest, ModesOverTime) {
    const ModeCase cases[] = {
        {"mode 0 counts down, stays high and wraps",
         0,
         5,
         false,
         {{0, 5, false},
          {1, 4, false},
          {4, 1, false},
          {5, 0, true},
          {9, 0xFFFC, true},
          {70, 0xFFBF, true}},
         1},
        {"mode 2 is low in the last clock",
         2,
         5,
         false,
         {{0, 5, true}, {3, 2, true}, {4, 1, false}, {5, 5, true}, {9, 1, false}, {10, 5, true}},
         2},
        {"mode 3 odd count: 3 high counting 5, 4, 2 and 2 low counting 5, 2",
         3,
         5,
         false,
         {{0, 5, true},
          {1, 4, true},
          {2, 2, true},
          {3, 5, false},
          {4, 2, false},
          {5, 5, true},
          {8, 5, false}},
         1},
        {"mode 3 even count: 2 and 2, counting down by two in each half",
         3,
         4,
         false,
         {{0, 4, true}, {1, 2, true}, {2, 4, false}, {3, 2, false}, {4, 4, true}},
         1},
        {"mode 4 strobes once after N+1 clocks",
         4,
         3,
         false,
         {{0, 3, true},
          {1, 2, true},
          {3, 1, true},
          {4, 0, false},
          {5, 0xFFFF, true},
          {50, 0xFFD2, true}},
         1},
        {"mode 6 acts as mode 2", 6, 3, false, {{0, 3, true}, {2, 1, false}, {3, 3, true}}, 1},
        {"mode 7 acts as mode 3", 7, 2, false, {{0, 2, true}, {1, 2, false}, {2, 2, true}}, 1},
        {"mode 0 GATE low stops the count, which goes on when GATE rises",
         0,
         8,
         false,
         {{0, 8, false},
          {2, 6, false},
          {3, 5, false, false},
          {6, 5, false, false},
          {7, 5, false},
          {11, 1, false},
          {12.25, 0, true}},
         1},
        {"mode 0 binary 0 stopped before its first clock goes on from 65536",
         0,
         0,
         false,
         {{0, 0, false, false}, {10, 0, false}, {11, 0xFFFF, false}},
         0},
        {"mode 1 triggers on each rising GATE",
         1,
         3,
         false,
         {{0, 0, true, false},
          {1, 3, false},
          {2.25, 2, false},
          {4.25, 0, true},
          {5, 0xFFFF, true, false},
          {6, 3, false},
          {6.75, 3, false}},
         1,
         false},
        {"mode 4 GATE low stops the count, the strobe comes that much later",
         4,
         3,
         false,
         {{0, 3, true},
          {1, 2, true, false},
          {2, 2, true, false},
          {3, 2, true},
          {5, 1, true},
          {6.25, 0, false},
          {7.5, 0xFFFF, true}},
         1},
        {"mode 5 strobes after a trigger",
         5,
         3,
         false,
         {{0, 0, true, false},
          {1, 3, true},
          {4.25, 1, true},
          {5.25, 0, false},
          {6.5, 0xFFFF, true}},
         1,
         false},
        {"mode 0 BCD 12",
         0,
         0x12,
         true,
         {{0, 12, false}, {2, 10, false}, {11, 1, false}, {12, 0, true}},
         1},
        {"mode 2 BCD digits above 9",
         2,
         0x1A,  // A counts as 0: 10
         true,
         {{0, 10, true}, {9, 1, false}, {10, 10, true}},
         1},
        {"mode 0 binary 0 is 65536 clocks",
         0,
         0,
         false,
         {{0, 0, false}, {1, 0xFFFF, false}, {65535, 1, false}, {65536, 0, true}},
         1},
        {"mode 2 binary 0 is 65536 clocks",
         2,
         0,
         false,
         {{0, 0, true},
          {1, 0xFFFF, true},
          {65535, 1, false},
          {65536, 0, true},
          {65537, 0xFFFF, true}},
         1},
        {"mode 3 binary 0 is an even square wave of 65536 clocks",
         3,
         0,
         false,
         {{0, 0, true},
          {1, 0xFFFE, true},
          {32767, 2, true},
          {32768, 0, false},
          {32769, 0xFFFE, false},
          {65535, 2, false},
          {65536, 0, true}},
         1},
    };
    for (const ModeCase& c : cases) {
        PitChannel& ch = Channel(1);
        const uint64_t base = machine.cpu->clock + 1000;
        machine.cpu->clock = base;
        ch.SetGate(c.gateAtLoad);
        Program(1, c.mode, c.count, c.bcd);
        ch.Update();
        const uint32_t edgesBefore = ch.State().pendingEdges;
        for (const Step& s : c.steps) {
            At(base, s.clock);
            if (ch.State().gate != s.gate) {
                ch.SetGate(s.gate);
            }
            ch.Update();
            EXPECT_EQ(ch.State().ce, s.ce) << c.name << " at " << s.clock;
            EXPECT_EQ(ch.State().out, s.out) << c.name << " at " << s.clock;
        }
        EXPECT_EQ(ch.State().pendingEdges - edgesBefore, c.risingEdges) << c.name;
    }
}

// With 4 processor cycles per input clock every input clock edge falls on a whole cycle. A read
// exactly there gives the value the counter holds after that edge: count - k, whatever the
// binary fractions of k / count (10 x (1 - 0.7) is 3.0000000000000004 in floating point); in
// mode 3 count - 2k in each half of the period.
TEST_F(PitTest, ReadsAtExactInputClockEdges) {
    for (const int mode : {0, 2, 3}) {
        for (const int k : {1, 3, 6, 7, 9, 13, 17, 29}) {
            if (mode == 0 && k >= 10) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", clock " << k);
            const uint64_t base = 5000;
            machine.cpu->clock = base;
            Program(1, mode, 10);
            machine.cpu->clock = base + 4u * static_cast<uint64_t>(k);
            const int done = k % 10;
            EXPECT_EQ(ReadCount(1), mode == 3 ? 10 - 2 * (done % 5) : 10 - done);
        }
    }
}

TEST_F(PitTest, BcdCountsReadBackAsPackedDigits) {
    const uint64_t base = 5000;
    machine.cpu->clock = base;
    Program(1, 0, 0x1234, true);
    At(base, 100.0);
    EXPECT_EQ(ReadCount(1), 0x1134);
    const uint64_t again = machine.cpu->clock;
    Program(1, 0, 0, true);  // a written 0 is 10000 in BCD
    EXPECT_EQ(ReadCount(1), 0x0000);
    At(again, 2.0);
    EXPECT_EQ(ReadCount(1), 0x9998);
}

// A written binary 0 is the count 65536: it reads 0 when it is loaded, FFFFh one clock later.
TEST_F(PitTest, BinaryZeroIs65536ClocksAndReadsZeroAtEachLoad) {
    const uint64_t base = 5000;
    machine.cpu->clock = base;
    Program(1, 2, 0);
    EXPECT_EQ(Channel(1).State().cr, 0xFFFF);
    machine.cpu->clock = base;
    EXPECT_EQ(ReadCount(1), 0x0000);
    At(base, 1.0);
    EXPECT_EQ(ReadCount(1), 0xFFFF);
    At(base, 65535.0);
    EXPECT_EQ(ReadCount(1), 0x0001);
    At(base, 65536.0);
    EXPECT_EQ(ReadCount(1), 0x0000);  // the next period
    machine.Out(0x43, 0x40);
    At(base, 65538.0);
    EXPECT_EQ(ReadCount(1), 0x0000);  // latched
    EXPECT_EQ(ReadCount(1), 0xFFFE);
}

// The counter of a one-shot mode (0, 1, 4 and 5) does not stop at 0: it wraps to FFFFh (9999 in
// BCD) and counts on, one per input clock, while OUT stays high and raises no second edge; only a
// new count or trigger starts the shot again. A GATE held low in modes 0 and 4 stops the wrapped
// count too, which goes on from where it stood when GATE rises.
TEST_F(PitTest, OneShotCountsWrapAndCountOnAfterTheTerminalCount) {
    const ModeCase cases[] = {
        {"mode 0 binary",
         0,
         5,
         false,
         {{5, 0, true},
          {6, 0xFFFF, true},
          {9, 0xFFFC, true},
          {70, 0xFFBF, true},
          {65540, 1, true},
          {65541, 0, true},
          {65542, 0xFFFF, true}},
         1},
        {"mode 0 binary 0",
         0,
         0,
         false,
         {{65536, 0, true}, {65537, 0xFFFF, true}, {65536 * 3 + 10, 0xFFF6, true}},
         1},
        {"mode 0 BCD wraps to 9999",
         0,
         0x12,
         true,
         {{12, 0, true}, {13, 9999, true}, {10012, 0, true}, {10013, 9999, true}},
         1},
        {"mode 0 GATE low after the terminal count holds the wrapped count",
         0,
         4,
         false,
         {{4, 0, true},
          {6, 0xFFFE, true, false},
          {40, 0xFFFE, true, false},
          {40, 0xFFFE, true},
          {42, 0xFFFC, true}},
         1},
        {"mode 0 GATE low at the terminal count itself",
         0,
         0,
         false,
         {{65536, 0, true, false},
          {65600, 0, true, false},
          {65600, 0, true},
          {65601, 0xFFFF, true}},
         1},
        {"mode 1",
         1,
         3,
         false,
         {{0, 0, true, false},
          {1, 3, false},
          {4.25, 0, true},
          {5.25, 0xFFFF, true},
          {9.25, 0xFFFB, true, false}},
         1,
         false},
        {"mode 4 strobes once, then counts on from FFFFh",
         4,
         3,
         false,
         {{4, 0, false}, {5, 0xFFFF, true}, {6, 0xFFFE, true}, {100, 0xFFA0, true}},
         1},
        {"mode 4 GATE low after the strobe holds the wrapped count",
         4,
         3,
         false,
         {{4, 0, false},
          {7, 0xFFFD, true, false},
          {30, 0xFFFD, true, false},
          {30, 0xFFFD, true},
          {33, 0xFFFA, true}},
         1},
        {"mode 5",
         5,
         3,
         false,
         {{0, 0, true, false},
          {1, 3, true},
          {5.25, 0, false},
          {7.25, 0xFFFE, true},
          {10.25, 0xFFFB, true}},
         1,
         false},
    };
    for (const ModeCase& c : cases) {
        PitChannel& ch = Channel(1);
        const uint64_t base = machine.cpu->clock + 1000;
        machine.cpu->clock = base;
        ch.SetGate(c.gateAtLoad);
        Program(1, c.mode, c.count, c.bcd);
        ch.Update();
        const uint32_t edgesBefore = ch.State().pendingEdges;
        for (const Step& s : c.steps) {
            At(base, s.clock);
            if (ch.State().gate != s.gate) {
                ch.SetGate(s.gate);
            }
            ch.Update();
            EXPECT_EQ(ch.State().ce, s.ce) << c.name << " at " << s.clock;
            EXPECT_EQ(ch.State().out, s.out) << c.name << " at " << s.clock;
        }
        EXPECT_EQ(ch.State().pendingEdges - edgesBefore, c.risingEdges) << c.name;
        // What the guest reads is the same count, as packed digits in BCD.
        const uint16_t last = c.steps.back().ce;
        EXPECT_EQ(ReadCount(1), c.bcd ? 0x9999 : last) << c.name;
    }
}

// A new count written after the shot has wrapped starts a shot of its own: a GATE held low in
// modes 0 and 4 then holds that count, which goes on from where it stood (OUT as before the end
// of the shot), not as a wrapped count.
TEST_F(PitTest, ANewCountAfterTheWrapIsHeldByGateAsAFreshShot) {
    const struct {
        int mode;
        uint8_t newCount;
        std::vector<Step> steps;  // clocks since the first count (3) was written
    } cases[] = {
        {0,
         10,
         {{9, 9, false},
          {12, 6, false, false},
          {30, 6, false, false},
          {30, 6, false},
          {32, 4, false},
          {36, 0, true},
          {38, 0xFFFE, true}}},
        {4,
         4,
         {{9, 4, true},
          {10, 3, true, false},
          {30, 3, true, false},
          {30, 3, true},
          {32, 2, true},
          {34.5, 0, false},
          {36, 0xFFFE, true}}},
    };
    for (const auto& c : cases) {
        PitChannel& ch = Channel(1);
        const uint64_t base = machine.cpu->clock + 1000;
        machine.cpu->clock = base;
        ch.SetGate(true);
        Program(1, c.mode, 3);
        At(base, 8.0);
        ch.Update();
        ASSERT_TRUE(ch.State().out) << c.mode;
        ASSERT_GE(ch.State().ce, 0xFFF0) << c.mode;  // wrapped
        const uint32_t edgesBefore = ch.State().pendingEdges;
        machine.Out(0x41, c.newCount);
        machine.Out(0x41, 0);
        for (const Step& s : c.steps) {
            At(base, s.clock);
            if (ch.State().gate != s.gate) {
                ch.SetGate(s.gate);
            }
            ch.Update();
            EXPECT_EQ(ch.State().ce, s.ce) << "mode " << c.mode << " at " << s.clock;
            EXPECT_EQ(ch.State().out, s.out) << "mode " << c.mode << " at " << s.clock;
        }
        // Mode 0's OUT rises once at the end of the new shot, mode 4's after its strobe.
        EXPECT_EQ(ch.State().pendingEdges - edgesBefore, 1u) << c.mode;
    }
}

TEST_F(PitTest, Mode0HoldsUntilTheHighByteArrives) {
    const uint64_t base = 5000;
    machine.cpu->clock = base;
    machine.Out(0x43, 0x70);  // channel 1, LSB then MSB, mode 0
    machine.Out(0x41, 0x10);
    At(base, 50.0);
    Channel(1).Update();
    EXPECT_EQ(Channel(1).State().ce, 0);
    EXPECT_FALSE(Channel(1).State().out);
    machine.Out(0x41, 0x00);  // count 16 starts now
    At(base, 55.0);
    EXPECT_EQ(ReadCount(1), 11);
    // After the terminal count the first byte of a new count sets OUT low at once, with no
    // rising edge when the count starts.
    At(base, 80.0);
    Channel(1).Update();
    EXPECT_TRUE(Channel(1).State().out);
    const uint32_t edges = Channel(1).State().pendingEdges;
    machine.Out(0x41, 0x08);
    EXPECT_FALSE(Channel(1).State().out);
    machine.Out(0x41, 0x00);
    At(base, 84.0);
    Channel(1).Update();
    EXPECT_FALSE(Channel(1).State().out);
    EXPECT_EQ(Channel(1).State().ce, 4);
    EXPECT_EQ(Channel(1).State().pendingEdges, edges);
}

TEST_F(PitTest, GateInModes1And5Triggers) {
    PitChannel& ch = Channel(2);
    for (int mode : {1, 5}) {
        const uint64_t base = machine.cpu->clock + 4000;
        machine.cpu->clock = base;
        ch.SetGate(true);
        Program(2, mode, 4);
        At(base, 10.0);
        ch.Update();
        EXPECT_TRUE(ch.State().out) << mode;  // GATE high since the mode set: no trigger
        EXPECT_EQ(ch.State().ce, 0) << mode;
        ch.SetGate(false);
        ch.SetGate(true);
        ch.Update();
        EXPECT_EQ(ch.State().ce, 4) << mode;
        At(base, 12.0);
        ch.Update();
        EXPECT_EQ(ch.State().ce, mode == 1 ? 2 : 3) << mode;  // mode 5 spans N+1 clocks
        EXPECT_EQ(ch.State().out, mode == 5) << mode;
        At(base, 20.0);
        ch.Update();
        EXPECT_TRUE(ch.State().out) << mode;
        // The count arms the counter: GATE rising between the control word and the count is
        // no trigger (OUT stays high, the count waits); the next rise is.
        ch.SetGate(false);
        machine.Out(0x43, static_cast<uint8_t>(0xB0 | (mode << 1)));
        At(base, 30.0);
        ch.SetGate(true);
        machine.Out(0x42, 4);
        machine.Out(0x42, 0);
        At(base, 32.0);
        ch.Update();
        EXPECT_TRUE(ch.State().out) << mode;
        EXPECT_NE(ch.State().rsta & PitChannel::kNullCount, 0) << mode;
        ch.SetGate(false);
        ch.SetGate(true);
        At(base, 34.0);
        ch.Update();
        EXPECT_EQ(ch.State().ce, mode == 1 ? 2 : 3) << mode;
        EXPECT_EQ(ch.State().out, mode == 5) << mode;
    }
}

// The count starts when GATE rises, not at the channel's next evaluation: a program that times
// a stretch of its own code raises GATE (port 61h bit 0), runs, drops GATE and reads the counter,
// often with no bus tick in between. Modes 0 and 4 count a count written while GATE was low
// from the rise and hold it at the fall; modes 1 and 5 trigger at the rise and go on after the
// fall.
TEST_F(PitTest, ACountStartsWhenGateRisesNotAtTheNextEvaluation) {
    const struct {
        int mode;
        uint16_t read;  // 120 clocks after the count was written
    } cases[] = {
        {0, 900},  // counted from the rise at 10 to the fall at 110
        {4, 900},  // the same: the count was loaded while GATE was low
        {1, 890},  // triggered at 10, counting on after the fall
        {5, 891},
    };
    PitChannel& ch = Channel(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        const uint64_t base = machine.cpu->clock + 4000;
        machine.cpu->clock = base;
        ch.SetGate(false);
        Program(2, c.mode, 1000);
        At(base, 10.0);
        ch.SetGate(true);
        At(base, 110.0);
        ch.SetGate(false);
        At(base, 120.0);
        EXPECT_EQ(ReadCount(2), c.read);
        EXPECT_EQ(ch.State().rsta & PitChannel::kNullCount, 0);
    }
}

TEST_F(PitTest, Mode0GateLowHoldsTheCount) {
    PitChannel& ch = Channel(2);
    const uint64_t base = 5000;
    machine.cpu->clock = base;
    ch.SetGate(false);
    Program(2, 0, 8);
    At(base, 5.0);
    ch.Update();
    EXPECT_EQ(ch.State().ce, 8);  // waits for GATE high
    ch.SetGate(true);
    ch.Update();
    At(base, 7.0);
    ch.Update();
    EXPECT_EQ(ch.State().ce, 6);
}

// In modes 0 and 4 GATE stops the counting but not the loading: a count written while GATE is
// low is loaded on the clock after it all the same (the null count clears; OUT goes low in mode
// 0, as at any count written, and stays high in mode 4), reads back whole, and runs out N clocks
// after GATE rises, its loading clock already gone: OUT rises in mode 0, mode 4 strobes.
TEST_F(PitTest, Modes0And4LoadACountWrittenWhileGateIsLow) {
    const struct {
        const char* what;
        uint8_t control;             // channel 1
        std::vector<uint8_t> first;  // mode 0: runs out within 300 clocks; mode 4: still counting
        std::vector<uint8_t> bytes;  // written while GATE is low
        uint32_t count;
    } cases[] = {
        {"mode 0, low byte only", 0x50, {3}, {40}, 40},
        {"mode 0, high byte only", 0x60, {1}, {2}, 512},
        {"mode 0, low then high byte", 0x70, {3, 0}, {0x2C, 0x01}, 300},
        {"mode 0, low byte only, 0 is 65536", 0x50, {3}, {0}, 65536},
        {"mode 4, low byte only", 0x58, {200}, {40}, 40},
        {"mode 4, high byte only", 0x68, {1}, {2}, 512},
        {"mode 4, low then high byte", 0x78, {200, 0}, {0x2C, 0x01}, 300},
        {"mode 4, low byte only, 0 is 65536", 0x58, {200}, {0}, 65536},
    };
    PitChannel& ch = Channel(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool mode4 = (c.control & 0x0E) == 0x08;
        const double gateFalls = mode4 ? 100.0 : 300.0;
        const double loaded = gateFalls + 10.0;
        const uint64_t base = machine.cpu->clock + 4000;
        machine.cpu->clock = base;
        ch.SetGate(true);
        machine.Out(0x43, c.control);
        for (const uint8_t b : c.first) {
            machine.Out(0x41, b);
        }
        At(base, gateFalls);
        ch.SetGate(false);
        for (const uint8_t b : c.bytes) {
            machine.Out(0x41, b);
        }
        At(base, loaded);
        machine.Out(0x43, 0xE4);  // status of channel 1: OUT, and the count loaded
        EXPECT_EQ(machine.In(0x41), (mode4 ? 0x80 : 0x00) | (c.control & 0x3F));
        machine.Out(0x43, 0x40);
        uint16_t read = machine.In(0x41);
        if ((c.control & 0x30) == 0x20) {
            read = static_cast<uint16_t>(read << 8);
        } else if ((c.control & 0x30) == 0x30) {
            read = static_cast<uint16_t>(read | machine.In(0x41) << 8);
        }
        EXPECT_EQ(read, static_cast<uint16_t>(c.count));
        ch.SetGate(true);
        At(base, loaded + c.count - 1.0);
        ch.Update();
        if (mode4) {
            EXPECT_EQ(ch.State().ce, 1);
        }
        EXPECT_EQ(ch.State().out, mode4);
        At(base, loaded + c.count);
        ch.Update();
        if (mode4) {
            EXPECT_EQ(ch.State().ce, 0);
        }
        EXPECT_EQ(ch.State().out, !mode4);
        if (mode4) {
            At(base, loaded + c.count + 2.0);
            ch.Update();
            EXPECT_TRUE(ch.State().out);
        }
    }
}

// In mode 4 the first byte of a new LSB-then-MSB count leaves the counting alone: a count that
// GATE holds goes on from where it stood when GATE rises and strobes N clocks later, whether or
// not the high byte of the next count is still due.
TEST_F(PitTest, Mode4GateRiseResumesTheHeldCountWithAHighByteDue) {
    PitChannel& ch = Channel(1);
    for (const bool lowByteWritten : {false, true}) {
        SCOPED_TRACE(lowByteWritten ? "low byte of the next count written" : "no byte due");
        const uint64_t base = machine.cpu->clock + 4000;
        machine.cpu->clock = base;
        ch.SetGate(false);
        Program(1, 4, 5);
        if (lowByteWritten) {
            At(base, 20.0);
            machine.Out(0x41, 7);
        }
        At(base, 30.0);
        ch.SetGate(true);
        const Step steps[] = {{30, 5, true}, {31, 4, true}, {34, 1, true}, {35, 0, false}};
        for (const Step& s : steps) {
            At(base, s.clock);
            ch.Update();
            EXPECT_EQ(ch.State().ce, s.ce) << "at " << s.clock;
            EXPECT_EQ(ch.State().out, s.out) << "at " << s.clock;
        }
        machine.Out(0x43, 0x40);  // latch, so that a pending high byte stays due
        EXPECT_EQ(machine.In(0x41), 0);
        machine.Out(0x41, 0);  // sets the next count; LSB then MSB state ends
    }
}

// A falling GATE in modes 2 and 3 stops the counter with OUT high; the rising GATE reloads
// the count from that moment.
TEST_F(PitTest, PeriodicModesRestartOnRisingGate) {
    PitChannel& ch = Channel(1);
    for (int mode : {2, 3}) {
        const uint64_t base = machine.cpu->clock + 4000;
        machine.cpu->clock = base;
        ch.SetGate(true);
        Program(1, mode, 6);
        At(base, 2.0);
        ch.Update();
        ch.SetGate(false);
        At(base, 1000.0);
        ch.Update();
        EXPECT_TRUE(ch.State().out) << mode;
        const uint32_t edges = ch.State().pendingEdges;
        ch.SetGate(true);
        ch.Update();
        EXPECT_EQ(ch.State().ce, 6) << mode;
        EXPECT_TRUE(ch.State().out) << mode;
        At(base, 1005.25);
        ch.Update();
        EXPECT_EQ(ch.State().ce, mode == 2 ? 1 : 2) << mode;
        EXPECT_FALSE(ch.State().out) << mode;
        At(base, 1006.25);
        ch.Update();
        EXPECT_EQ(ch.State().ce, 6) << mode;
        EXPECT_TRUE(ch.State().out) << mode;
        EXPECT_EQ(ch.State().pendingEdges - edges, 1u) << mode;  // no burst of skipped periods
    }
}

// A count written in modes 2 and 3 while GATE is low is not loaded before GATE rises: the
// counter goes on holding (and reading) the value at which GATE stopped it.
TEST_F(PitTest, ACountWrittenWhileGateHoldsAPeriodicModeWaitsForTheRise) {
    PitChannel& ch = Channel(1);
    for (const int mode : {2, 3}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        const uint64_t base = machine.cpu->clock + 1000;
        machine.cpu->clock = base;
        ch.SetGate(true);
        Program(1, mode, 10);
        At(base, 3.0);
        ch.SetGate(false);
        const uint16_t held = mode == 2 ? 7 : 4;  // mode 3 counts by two
        At(base, 5.0);
        machine.Out(0x41, 20);
        machine.Out(0x41, 0);
        At(base, 7.0);
        machine.Out(0x43, 0xE4);
        EXPECT_EQ(machine.In(0x41), 0x80 | 0x40 | 0x30 | (mode << 1));  // OUT high, null count
        EXPECT_EQ(ReadCount(1), held);
        machine.Out(0x43, 0x40);
        EXPECT_EQ(ReadCount(1), held);
        ch.SetGate(true);
        EXPECT_EQ(ReadCount(1), 20);
        At(base, 9.0);
        EXPECT_EQ(ReadCount(1), mode == 2 ? 18 : 16);
    }
}

// A count written in modes 2 and 3 while a period runs is loaded when that period ends: the
// running period keeps its length and ends with its rising edge of OUT.
TEST_F(PitTest, NewCountWaitsForTheEndOfTheRunningPeriod) {
    PitChannel& ch = Channel(1);
    for (const int mode : {2, 3}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        const uint64_t base = machine.cpu->clock + 1000;
        machine.cpu->clock = base;
        Program(1, mode, 100);
        At(base, 250.0);  // half way through the third period
        machine.Out(0x41, 30);
        machine.Out(0x41, 0);
        ch.Update();
        const uint32_t edgesBefore = ch.State().pendingEdges;
        // Mode 3 counts down by two in each half of the period.
        const bool square = mode == 3;
        const Step steps[] = {{250, static_cast<uint16_t>(square ? 100 : 50), !square},
                              {290, static_cast<uint16_t>(square ? 20 : 10), !square},
                              {301, static_cast<uint16_t>(square ? 28 : 29), true},
                              {329, static_cast<uint16_t>(square ? 2 : 1), false},
                              {330, 30, true}};
        for (const Step& s : steps) {
            At(base, s.clock);
            ch.Update();
            EXPECT_EQ(ch.State().ce, s.ce) << "at " << s.clock;
            EXPECT_EQ(ch.State().out, s.out) << "at " << s.clock;
        }
        // At the ends of the third period and of the first period of the new count.
        EXPECT_EQ(ch.State().pendingEdges - edgesBefore, 2u);
    }
}

// ---- Latch and read-back ----

TEST_F(PitTest, CounterLatch) {
    const uint64_t base = 5000;
    machine.cpu->clock = base;
    Program(1, 2, 1000);
    At(base, 100.0);
    machine.Out(0x43, 0x40);  // latch channel 1
    At(base, 300.0);
    machine.Out(0x43, 0x40);  // ignored: the first latch is not read yet
    EXPECT_EQ(machine.In(0x41), 900 & 0xFF);
    At(base, 400.0);
    EXPECT_EQ(machine.In(0x41), 900 >> 8);
    EXPECT_EQ(ReadCount(1), 600);  // unlatched again
}

TEST_F(PitTest, ReadBack) {
    const uint64_t base = 5000;
    machine.cpu->clock = base;
    Program(0, 3, 100);
    Program(1, 2, 200);
    Program(2, 0, 300);
    At(base, 10.0);
    machine.Out(0x43, 0xCE);                   // count and status of all three
    EXPECT_EQ(machine.In(0x40), 0x80 | 0x36);  // OUT high, count in use, LSB/MSB mode 3
    EXPECT_EQ(machine.In(0x40), 80);           // mode 3 counts down by two
    EXPECT_EQ(machine.In(0x40), 0);
    EXPECT_EQ(machine.In(0x41), 0x80 | 0x34);
    EXPECT_EQ(machine.In(0x42), 0x30);  // mode 0 counting: OUT low

    // The count and the status latch on their own; the status is read first, whichever of
    // the two was latched first.
    machine.Out(0x43, 0xE4);  // status only (bit 5 set), channel 1, its count not read yet
    EXPECT_EQ(machine.In(0x41), 0x80 | 0x34);
    EXPECT_EQ(ReadCount(1), 190);
    machine.Out(0x43, 0xE4);
    EXPECT_EQ(machine.In(0x41), 0x80 | 0x34);
    At(base, 11.0);
    EXPECT_EQ(ReadCount(1), 189);  // the status was all: the count follows unlatched
    machine.Out(0x43, 0xE4);
    machine.Out(0x43, 0x40);  // a counter latch after the status
    At(base, 20.0);
    EXPECT_EQ(machine.In(0x41), 0x80 | 0x34);
    EXPECT_EQ(ReadCount(1), 189);

    machine.Out(0x43, 0x76);  // channel 1 mode 3: the status shows the null count
    machine.Out(0x43, 0xE4);  // status only
    EXPECT_EQ(machine.In(0x41), 0x40 | 0x36 | 0x80);
    machine.Out(0x43, 0xC0);  // no channel selected: nothing
    EXPECT_EQ(machine.In(0x43), 0);
}

TEST_F(PitTest, QuietReadChangesNothing) {
    const uint64_t base = 5000;
    machine.cpu->clock = base;
    Program(1, 2, 1000);
    At(base, 10.0);
    EXPECT_EQ(machine.Peek(0x41), 990 & 0xFF);
    EXPECT_EQ(machine.Peek(0x41), 990 & 0xFF);  // still the low byte
    machine.Out(0x43, 0x40);
    EXPECT_EQ(machine.Peek(0x41), 990 & 0xFF);
    EXPECT_EQ(machine.In(0x41), 990 & 0xFF);
    EXPECT_EQ(machine.Peek(0x41), 990 >> 8);
    EXPECT_EQ(machine.In(0x41), 990 >> 8);
}

// A quiet read that finds OUT risen since the last evaluation raises nothing: the request
// comes once, at the guest's next evaluation, so one edge of mode 0 is one timer interrupt
// with or without the debugger's read.
TEST_F(PitTest, QuietReadLeavesTheRequestToTheNextEvaluation) {
    Channel(0).TraceRaiseIRQ = true;
    for (uint8_t v : {0x13, 0x08, 0x09, 0x00}) {
        machine.Out(v == 0x13 ? 0x20 : 0x21, v);
    }
    for (const bool peek : {false, true}) {
        SCOPED_TRACE(peek ? "with a quiet read" : "without");
        const uint64_t base = machine.cpu->clock;
        Program(0, 0, 100);
        At(base, 150.0);  // OUT rose at 100 input clocks
        machine.TakeLines();
        if (peek) {
            (void)machine.Peek(0x40);
            machine.Out(0x20, 0x0A);
            EXPECT_EQ(machine.In(0x20) & 0x01, 0) << "IRR after the quiet read";
            EXPECT_TRUE(machine.TakeLines().empty());
        }
        const uint64_t from = machine.cpu->clock;
        int taken = 0;
        for (int tick = 1; tick <= 100; ++tick) {
            machine.cpu->clock = from + static_cast<uint64_t>(tick) * 4 * kInputClock / 22050;
            machine.TickEventBus();
            if (machine.TakeVector() == 0x08) {
                ++taken;
                machine.Out(0x20, 0x20);
            }
        }
        EXPECT_EQ(taken, 1);
        EXPECT_EQ(machine.TakeLines(), (std::vector<std::string>{"[PIT] Raised IRQ0 (1 times)"}));
    }
}

TEST_F(PitTest, WideAccessesAreRefused) {
    uint16_t value = 0;
    EXPECT_FALSE(PitChannel::ReadDataPort(&Channel(0), 0x40, 2, &value, 0));
    EXPECT_FALSE(PitChip::WriteModePort(pit, 0x43, 2, &value));
}

// ---- The system timer road ----

TEST_F(PitTest, XtTimerTickOneSecond) {
    machine.cpu->frequency = 4770000;
    // Bring every channel onto the new clock.
    for (int i = 0; i < 3; ++i) {
        Channel(i).Update();
    }
    for (uint8_t v : {0x13, 0x08, 0x09, 0x00}) {
        machine.Out(v == 0x13 ? 0x20 : 0x21, v);
    }
    machine.Out(0x43, 0x36);
    machine.Out(0x40, 0x00);
    machine.Out(0x40, 0x00);
    const uint64_t start = machine.cpu->clock;
    int taken = 0;
    uint16_t latched[2] = {};
    for (int tick = 1; tick <= 22050; ++tick) {
        machine.cpu->clock = start + static_cast<uint64_t>(tick) * 4770000 / 22050;
        machine.TickEventBus();
        const int vector = machine.TakeVector();
        if (vector >= 0) {
            EXPECT_EQ(vector, 0x08);
            ++taken;
            machine.Out(0x20, 0x20);
        }
        if (tick == 100 || tick == 101) {
            machine.Out(0x43, 0x00);
            latched[tick - 100] = ReadCount(0);
        }
    }
    EXPECT_GE(taken, 18);
    EXPECT_LE(taken, 19);
    // One bus tick (54 input clocks) apart, counting down by two in mode 3.
    EXPECT_LT(latched[1], latched[0]);
    EXPECT_GT(latched[1], latched[0] - 200);
}

TEST_F(PitTest, ShortCountsRaiseFewerIrqsThanPeriods) {
    machine.Out(0x20, 0x13);
    machine.Out(0x21, 0x08);
    machine.Out(0x21, 0x09);
    const uint64_t base = machine.cpu->clock;
    Program(0, 2, 10);  // 119 kHz: several periods per bus tick
    int taken = 0;
    for (int tick = 1; tick <= 100; ++tick) {
        machine.cpu->clock = base + static_cast<uint64_t>(tick) * 4 * kInputClock / 22050;
        machine.TickEventBus();
        if (machine.TakeVector() == 0x08) {
            ++taken;
            machine.Out(0x20, 0x20);
        }
    }
    EXPECT_GT(taken, 90);
    EXPECT_LE(taken, 100);
}

// The strobe of modes 4 and 5 lasts about one input clock, far less than a bus tick: its
// rising edge raises IRQ 0 even when no evaluation falls inside it.
TEST_F(PitTest, AStrobeBetweenTwoBusTicksStillRaisesTheIrq) {
    machine.Out(0x20, 0x13);
    machine.Out(0x21, 0x08);
    machine.Out(0x21, 0x09);
    for (const int mode : {4, 5}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        const uint64_t base = machine.cpu->clock + 4000;
        machine.cpu->clock = base;
        Channel(0).SetGate(mode == 4);
        Program(0, mode, 100);
        if (mode == 5) {
            Channel(0).SetGate(true);  // the trigger
        }
        machine.TickEventBus();  // the rise of OUT at the mode set
        if (machine.TakeVector() == 0x08) {
            machine.Out(0x20, 0x20);
        }
        int taken = 0;
        for (int tick = 1; tick <= 10; ++tick) {
            machine.cpu->clock = base + static_cast<uint64_t>(tick) * 4 * kInputClock / 22050;
            machine.TickEventBus();
            if (machine.TakeVector() == 0x08) {
                ++taken;
                machine.Out(0x20, 0x20);
            }
        }
        EXPECT_EQ(taken, 1);
    }
}

TEST_F(PitTest, FrequencyChangeRestartsTheCount) {
    const uint64_t base = 5000;
    machine.cpu->clock = base;
    Program(1, 2, 100);
    At(base, 30.0);
    EXPECT_EQ(ReadCount(1), 70);
    machine.cpu->frequency = 2 * kInputClock;  // 2 cycles per input clock now
    EXPECT_EQ(ReadCount(1), 100);
    machine.cpu->clock += 2 * 10 + 1;
    EXPECT_EQ(ReadCount(1), 90);
}

// Modes 1 and 5 do not take the count again after a change of the processor frequency: the
// shot they had (running or run out and wrapped) is dropped with OUT high, as after the end of
// a shot, until the next trigger starts the count register afresh.
TEST_F(PitTest, FrequencyChangeEndsTheShotOfModes1And5WithOutHigh) {
    const struct {
        int mode;
        double changeAt;  // input clocks after the trigger
    } cases[] = {{1, 1.0}, {1, 10.0}, {5, 1.0}, {5, 10.0}};
    for (const auto& c : cases) {
        machine.cpu->frequency = 4 * kInputClock;
        PitChannel& ch = Channel(1);
        const uint64_t base = machine.cpu->clock + 1000;
        machine.cpu->clock = base;
        ch.SetGate(false);
        Program(1, c.mode, 3);
        At(base, 0.0);
        ch.SetGate(true);
        ch.Update();
        At(base, c.changeAt);
        ch.Update();
        machine.cpu->frequency = 2 * kInputClock;
        for (const uint64_t later : {0, 100}) {
            machine.cpu->clock += later;
            ch.Update();
            EXPECT_TRUE(ch.State().out)
                << "mode " << c.mode << " at " << c.changeAt << " +" << later;
            machine.Out(0x43, 0xE4);  // read-back of channel 1's status
            EXPECT_EQ(machine.In(0x41) & 0x80, 0x80) << "mode " << c.mode << " at " << c.changeAt;
        }
        // The next trigger counts from the count register again.
        ch.SetGate(false);
        ch.SetGate(true);
        ch.Update();
        EXPECT_EQ(ch.State().ce, 3) << "mode " << c.mode << " at " << c.changeAt;
        machine.cpu->clock += 2 * 2;
        ch.Update();
        EXPECT_EQ(ch.State().ce, c.mode == 5 ? 2 : 1) << "mode " << c.mode << " at " << c.changeAt;
    }
}

// ---- Damaged values ----

// Conversions of far-off times stay in range: a count that starts in the far future reads its
// top value, one that started long ago is still inside its period.
TEST_F(PitTest, FarOffTimesAreClamped) {
    PitChannel& ch = Channel(1);
    auto loadWithStart = [&ch](double start) {
        std::vector<uint8_t> bytes = test::SaveObjectBytes(ch);
        const char* tag = "STTM";
        auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
        EXPECT_NE(at, bytes.end());
        // Name, type byte, the blob's length, then the f64.
        std::memcpy(&*(at + 4 + 1 + 4), &start, 8);
        return test::LoadObjectBytes(ch, bytes);
    };
    machine.cpu->clock = 5000;
    Program(1, 0, 100);
    ASSERT_TRUE(loadWithStart(1e30));
    ch.Update();
    EXPECT_EQ(ch.State().ce, 0xFFFF);
    EXPECT_FALSE(ch.State().out);

    Program(1, 2, 100);
    ASSERT_TRUE(loadWithStart(-1e30));
    ch.Update();
    EXPECT_GE(ch.State().ce, 1);
    EXPECT_LE(ch.State().ce, 100);
}

// ---- Trace lines ----

TEST_F(PitTest, TraceLines) {
    PitChannel& ch = Channel(0);
    ch.TraceWriteMODE = true;
    ch.TraceWriteDATA = true;
    ch.TraceReadDATA = true;
    ch.TraceRaiseIRQ = true;
    machine.Out(0x20, 0x13);
    machine.Out(0x21, 0x08);
    machine.Out(0x21, 0x09);
    machine.TakeLines();
    const uint64_t base = machine.cpu->clock;
    machine.Out(0x43, 0x34);
    machine.Out(0x40, 0x10);
    machine.Out(0x40, 0x27);
    machine.Out(0x43, 0x00);
    machine.In(0x40);
    machine.In(0x40);
    machine.cpu->clock = base + 4 * 10000 + 100;
    machine.TickEventBus();
    machine.Out(0x43, 0xC2);
    // The mode set raises OUT, and the request with it; the reload's request finds the
    // controller still holding that one.
    EXPECT_EQ(machine.TakeLines(),
              (std::vector<std::string>{
                  "[PIT] =>MODE[0] = 34h (set mode 2 \"impulse frequency generator\")",
                  "[PIT] Raised IRQ0 (1 times)",
                  "[PIT] =>DATA[0] = 10h (counter value LSB, need MSB)",
                  "[PIT] =>DATA[0] = 27h (counter value=MSB and previous LSB, CR=CE=10000)",
                  "[PIT] =>MODE[0] = 00h (latch counter)",
                  "[PIT] <=DATA[0] = 16 (latched data LSB, need MSB)",
                  "[PIT] <=DATA[0] = 39 (latched data MSB, stop latch)",
                  "[PIT] =>MODE[0] = C2h (latch counter or state)",
              }));
}

// The speaker channel starts with its output disabled: OUT still changes, but no rising edge
// is counted until the enable is set.
TEST_F(PitTest, OutputEnableGatesRisingEdges) {
    PitChannel& ch = Channel(2);
    ch.TraceEnableSOUND = true;
    ch.TraceDisableSOUND = true;
    const uint64_t base = machine.cpu->clock + 1000;
    machine.cpu->clock = base;
    Program(2, 2, 4);
    At(base, 10.0);
    ch.Update();
    EXPECT_EQ(ch.State().pendingEdges, 0u);
    ch.SetSpeakerEnable(true, true, false);
    ch.SetSpeakerEnable(true, true, false);  // unchanged: no line
    At(base, 14.0);
    ch.Update();
    EXPECT_EQ(ch.State().pendingEdges, 1u);
    ch.SetSpeakerEnable(false, false, true);  // quiet: no line
    EXPECT_EQ(machine.TakeLines(), (std::vector<std::string>{"[PIT] =>SOUND[2] = Enabled"}));
    EXPECT_FALSE(ch.State().outputEnable);
}

// ---- Settings, menu and state ----

TEST_F(PitTest, SettingsKeysFollowTheChannelsRoles) {
    struct Case {
        int channel;
        const char* key;
        bool bound;
    };
    const Case cases[] = {{0, "TraceRaiseIRQ", true},    {1, "TraceRaiseIRQ", false},
                          {2, "TraceEnableSOUND", true}, {0, "BreakDisableSOUND", false},
                          {1, "TraceModes5", true},      {1, "BreakModes0", true},
                          {1, "TraceWriteMODE", true},   {1, "TraceModes6", false}};
    for (const Case& c : cases) {
        common::SettingsNode node;
        ASSERT_TRUE(Channel(c.channel).BindSettings(&node, false));
        EXPECT_EQ(node.Values().count(common::NarrowString(c.key)), c.bound ? 1u : 0u)
            << c.channel << " " << c.key;
    }
}

TEST_F(PitTest, ChipMenuSetsEverySwitchOfTheThreeChannels) {
    EmuObjectNode menu;
    pit->BuildMenu(&menu, kMenuDebug);
    ASSERT_GE(menu.ChildCount(), 3 + 5);
    EXPECT_EQ(menu.Child(menu.ChildCount() - 1)->TextId(), 79);
    menu.Child(menu.ChildCount() - 2)->Activate();  // Select All
    EXPECT_TRUE(Channel(0).BreakRaiseIRQ && Channel(2).TraceDisableSOUND &&
                Channel(1).BreakModes[5] && Channel(1).TraceReadMODE);
    menu.Child(menu.ChildCount() - 1)->Activate();
    EXPECT_FALSE(Channel(0).BreakRaiseIRQ || Channel(2).TraceDisableSOUND ||
                 Channel(1).BreakModes[5] || Channel(1).TraceReadMODE);
    EXPECT_FALSE(Channel(1).TraceRaiseIRQ);  // not a switch of channel 1's menu
}

// A wrapped one-shot count held by a low GATE comes back with a state and goes on from the held
// value when GATE rises, as it does in the machine that saved it.
TEST_F(PitTest, AWrappedOneShotCountHeldByGateSurvivesAState) {
    const uint64_t base = 5000;
    machine.cpu->clock = base;
    Channel(2).SetGate(true);
    Program(2, 0, 4);
    At(base, 10.0);
    Channel(2).SetGate(false);
    EXPECT_EQ(Channel(2).State().ce, 0xFFFA);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*pit);

    ChipMachine other;
    PitChip* copy = LoadedCopy(other, saved);
    ASSERT_NE(copy, nullptr);
    for (ChipMachine* m : {&machine, &other}) {
        PitChannel& ch = m == &machine ? Channel(2) : *copy->GetChannel(2);
        m->cpu->clock = base + 4 * 50 + 2;
        ch.SetGate(true);
        m->cpu->clock += 4 * 3;
        ch.Update();
        EXPECT_EQ(ch.State().ce, 0xFFF7) << (m == &machine ? "saver" : "loader");
        EXPECT_TRUE(ch.State().out);
    }
}

void CountRises(void* context, uint32_t edges) {
    *static_cast<uint32_t*>(context) += edges;
}

// A mode 4 strobe that a state carries gives its one rising edge in the machine that loads the
// state as in the one that saved it: told once to the listener and counted once for the IRQ,
// whether the state was saved before the strobe, after it but before any evaluation saw it,
// inside it, or once it was reported.
TEST_F(PitTest, AStrobeThatAStateCarriesRisesOnceInSaverAndLoader) {
    const struct {
        const char* name;
        double savedAt;     // input clocks after the count was written
        double evaluateAt;  // the last evaluation before the save, < 0 for none after the write
        uint32_t rises;     // rising edges after the save
    } cases[] = {{"before the strobe", 50.0, 40.0, 1},
                 {"after the strobe, not yet seen", 150.0, 40.0, 1},
                 {"inside the strobe", 101.0, 101.0, 1},
                 {"after the strobe was reported", 150.0, 120.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t base = machine.cpu->clock + 1000;
        machine.cpu->clock = base;
        Program(1, 4, 100);
        At(base, c.evaluateAt);
        Channel(1).Update();
        At(base, c.savedAt);
        const std::vector<uint8_t> saved = test::SaveObjectBytes(*pit);

        ChipMachine other;
        PitChip* copy = LoadedCopy(other, saved);
        ASSERT_NE(copy, nullptr);
        for (ChipMachine* m : {&machine, &other}) {
            SCOPED_TRACE(m == &machine ? "saver" : "loader");
            PitChannel& ch = m == &machine ? Channel(1) : *copy->GetChannel(1);
            uint32_t told = 0;
            ch.SetRisingEdgeListener(&CountRises, &told);
            const uint32_t counted = ch.State().pendingEdges;
            for (const double at : {200.0, 300.0}) {
                m->cpu->clock = base + static_cast<uint64_t>(at * 4.0);
                ch.Update();
            }
            ch.SetRisingEdgeListener(nullptr, nullptr);
            EXPECT_EQ(told, c.rises);
            EXPECT_EQ(ch.State().pendingEdges - counted, c.rises);
            EXPECT_TRUE(ch.State().out);
        }
    }
}

TEST_F(PitTest, StateRoundTripAndLoadChecks) {
    const uint64_t base = 5000;
    machine.cpu->clock = base;
    Program(0, 3, 0x1234);
    Program(1, 0, 300);
    machine.Out(0x43, 0x70);
    machine.Out(0x41, 0x55);  // low byte held
    Program(2, 2, 77);
    machine.Out(0x43, 0xE8);  // read-back status of channel 2
    At(base, 20.0);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*pit);
    for (const char* field : {"SNDG", "SNDH", "CEHX", "STTM", "BFRO", "SWCH"}) {
        EXPECT_NE(std::search(saved.begin(), saved.end(), field, field + std::strlen(field)),
                  saved.end())
            << field;
    }

    ChipMachine other;
    PitChip* copy = LoadedCopy(other, saved, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(test::SaveObjectBytes(*copy), saved);
    for (int i = 0; i < 3; ++i) {
        copy->GetChannel(i)->Update();
        Channel(i).Update();
        EXPECT_EQ(copy->GetChannel(i)->State().ce, Channel(i).State().ce) << i;
        EXPECT_EQ(copy->GetChannel(i)->State().out, Channel(i).State().out) << i;
    }
    EXPECT_EQ(copy->GetChannel(2)->ReadData(false), 0x80 | 0x34);

    // Channel 1's block: a write state above 4 or a read state above 7 fails the load.
    const size_t channel1 = U8Value(saved, "PIT Channel 1", 0);
    for (const auto& [field, bad] : {std::pair{"DWRS", 5}, std::pair{"DRDS", 8}}) {
        std::vector<uint8_t> damaged = saved;
        damaged[U8Value(saved, field, channel1)] = static_cast<uint8_t>(bad);
        EXPECT_FALSE(test::LoadObjectBytes(*copy, damaged)) << field;
    }
    // The speaker flag must match the channel's.
    copy->GetChannel(2)->speakerChannel = false;
    EXPECT_FALSE(test::LoadObjectBytes(*copy, saved));
}

}  // namespace
}  // namespace emu
