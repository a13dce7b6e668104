// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/cpu/cpu_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "cpu_test_support.h"
#include "emu/core/event_bus.h"
#include "emu/core/memory_map.h"

namespace emu {
namespace {

using test::EventProbe;
using test::TestCpu;

// Follows the next links from the first event to null, so an event taken out of the list drops out
// of the count, while a node kept for reuse is not reached.
int CountEvents(const CpuDevice& cpu) {
    int n = 0;
    for (const TimedEvent* e = cpu.FirstEvent(); e != nullptr; e = e->next) {
        ++n;
    }
    return n;
}

// Puts cpu in maximum-speed mode, with rate the cycles a second that it measured: its clock then
// counts nanoseconds.
void RunAtMaxSpeed(TestCpu& cpu, int32_t rate) {
    // The ratio is the global clock rate divided by the measured cycle rate, so the mode and the
    // global rate are set before SetCycleRate works it out. A rate of 5000000 gives 200 clock
    // units a cycle.
    cpu.maxSpeedMode = true;
    cpu.globalClockRate = CpuDevice::kMaxSpeedClockRate;
    cpu.SetCycleRate(rate);
}

// ---- Clock and cycle counters ----

TEST(CpuDeviceClockTest, InitStartsEveryCounterAtTheNominalFrequency) {
    TestCpu cpu;
    // Leftovers in both counters: had they started at zero, the checks below would also pass if
    // Init left them alone.
    cpu.cycleCount = 99;
    cpu.outsideWaitCycles = 7;
    int32_t rate = 0;
    ASSERT_TRUE(cpu.Init(&rate));
    EXPECT_EQ(cpu.GetCycleCount(), 0u);
    EXPECT_EQ(cpu.GetClockTime(), 0u);
    EXPECT_EQ(cpu.clockRatio, 1.0);
    EXPECT_EQ(cpu.GetCycleRate(), 4770000);
    EXPECT_EQ(cpu.GetClockRate(), 4770000);
    EXPECT_EQ(cpu.GetTimerClockRate(), 4770000);
    EXPECT_EQ(cpu.GetKind(), 1);
    EXPECT_EQ(cpu.GetArchitecture(), 0);
}

TEST(CpuDeviceClockTest, InitRefusesAProcessorWithoutFrequency) {
    TestCpu cpu;
    // A negative frequency is refused and the old one stays. Zero is accepted here, and it is Init
    // that then refuses to start the processor.
    EXPECT_FALSE(cpu.SetFrequency(-1));
    EXPECT_EQ(cpu.frequency, 4770000);
    EXPECT_TRUE(cpu.SetFrequency(0));
    int32_t rate = 0;
    EXPECT_FALSE(cpu.Init(&rate));
}

TEST(CpuDeviceClockTest, ClockTimeIsTruncated) {
    TestCpu cpu;
    ASSERT_TRUE(cpu.Start());
    cpu.clockRatio = 2.5;
    cpu.Advance(3);
    EXPECT_EQ(cpu.GetClockTime(), 7u);  // 7.5 truncated, not rounded
}

TEST(CpuDeviceClockTest, ChangingTheCycleRateKeepsTheClockTime) {
    TestCpu cpu;
    ASSERT_TRUE(cpu.Start());
    // The ratio is 200, so 1000 cycles make 200000 clock units. At 2000000 cycles a second it
    // becomes 500, at 8000000 it becomes 125. Each change has to keep the time reached so far and
    // apply the new ratio to later cycles alone: multiplying the whole count by 500 would make the
    // clock jump to 500000. The last 8 cycles then add 8 x 125 = 1000.
    RunAtMaxSpeed(cpu, 5000000);
    cpu.Advance(1000);
    const uint64_t before = cpu.GetClockTime();
    EXPECT_EQ(before, 200000u);
    cpu.SetCycleRate(2000000);
    EXPECT_EQ(cpu.GetClockTime(), before);
    cpu.SetCycleRate(8000000);
    EXPECT_EQ(cpu.GetClockTime(), before);
    cpu.Advance(8);
    EXPECT_EQ(cpu.GetClockTime(), before + 1000);
}

TEST(CpuDeviceClockTest, WaitCyclesGoToTheSliceOrOutsideIt) {
    TestCpu cpu;
    ASSERT_TRUE(cpu.Start());
    // Inside a slice a wait is charged to the slice itself. 10 - 3 = 7 cycles are used before it
    // and 10 - (-2) = 12 after it, so the cycle count rises by 5 at once, and the remaining budget
    // may go below zero. Waits of zero or less change nothing.
    cpu.executing = true;
    cpu.sliceBudget = 10;
    cpu.sliceRemaining = 3;
    const uint64_t before = cpu.GetCycleCount();
    cpu.AddWaitCycles(5);
    EXPECT_EQ(cpu.sliceRemaining, -2);
    EXPECT_EQ(cpu.GetCycleCount(), before + 5);
    cpu.AddWaitCycles(0);
    cpu.AddWaitCycles(-4);
    EXPECT_EQ(cpu.sliceRemaining, -2);

    // With no slice running there is no budget to charge, so the wait is collected in
    // outsideWaitCycles.
    cpu.executing = false;
    cpu.sliceBudget = 0;
    cpu.sliceRemaining = 0;
    cpu.AddWaitCycles(5);
    EXPECT_EQ(cpu.outsideWaitCycles, 5);
}

TEST(CpuDeviceClockTest, MaxSpeedWaitCyclesAreClockUnits) {
    TestCpu cpu;
    ASSERT_TRUE(cpu.Start());
    // In this mode a wait is given in clock units and divided by the ratio, then rounded to the
    // nearest cycle with halves going up: 100 / 200 + 0.5 is exactly 1.0, which is the smallest
    // wait here that costs a cycle.
    cpu.maxSpeedMode = true;
    cpu.clockRatio = 200.0;
    cpu.AddWaitCycles(90);  // floor(0.45 + 0.5) = 0
    EXPECT_EQ(cpu.outsideWaitCycles, 0);
    cpu.AddWaitCycles(100);
    EXPECT_EQ(cpu.outsideWaitCycles, 1);
}

TEST(CpuDeviceClockTest, FloatingConversionsStayInRange) {
    // Halves round towards positive infinity, as floor(x + 0.5) does: -2.5 gives -2, where
    // std::llround would give -3. Values out of range go to the nearest limit and NaN becomes 0,
    // since a plain cast of either is undefined in C++.
    EXPECT_EQ(RoundToInt64(2.5), 3);
    EXPECT_EQ(RoundToInt64(-2.5), -2);
    EXPECT_EQ(RoundToInt64(1e30), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(RoundToInt64(-1e30), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(RoundToInt64(std::nan("")), 0);
    EXPECT_EQ(TruncateToUint64(7.9), 7u);
    EXPECT_EQ(TruncateToUint64(-3.0), 0u);
    EXPECT_EQ(TruncateToUint64(1e30), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(TruncateToUint64(std::nan("")), 0u);
    // 1.5 x 2^63 is above the largest int64_t but fits in uint64_t, so the conversion must not go
    // through the signed type.
    EXPECT_EQ(TruncateToUint64(9223372036854775808.0 * 1.5), 13835058055282163712u);

    // A measured rate of 0 gives an infinite ratio: the clock and the conversions saturate
    // instead of being undefined.
    TestCpu cpu;
    ASSERT_TRUE(cpu.Start());
    RunAtMaxSpeed(cpu, 0);
    cpu.Advance(10);
    EXPECT_EQ(cpu.GetClockTime(), std::numeric_limits<uint64_t>::max());
    // A tiny ratio turns a wait of clock units into more cycles than 32 bits hold.
    cpu.clockRatio = 1e-12;
    // 1000 / 1e-12 is 1e15 cycles. The lower bound checked next is the 10 cycles already run plus
    // the largest int32_t; the unsigned 10u keeps that sum from overflowing a signed int.
    cpu.AddWaitCycles(1000);
    EXPECT_GE(cpu.GetCycleCount(), 10u + std::numeric_limits<int32_t>::max());
    // The period meets the same quotient of 1e15 and is held at the largest int32_t; a narrowed
    // value could come out small or negative and make the event fire at the wrong time.
    EXPECT_TRUE(cpu.AddTimer(1000, &EventProbe::Callback, nullptr, "E", 0));
    EXPECT_EQ(cpu.FirstEvent()->periodCycles, std::numeric_limits<int32_t>::max());
}

TEST(CpuDeviceClockTest, SettingTheFrequencyRestartsTheCounters) {
    TestCpu cpu;
    ASSERT_TRUE(cpu.Start());
    cpu.Advance(500);
    // Unlike SetCycleRate, which carries the clock time over, a new frequency sets both the cycle
    // count and the clock back to zero, so times taken before the call cannot be compared with
    // later ones.
    EXPECT_TRUE(cpu.SetFrequency(8000000));
    EXPECT_EQ(cpu.GetCycleCount(), 0u);
    EXPECT_EQ(cpu.GetClockTime(), 0u);
    EXPECT_EQ(cpu.GetFrequency(), 8000000);
    EXPECT_EQ(cpu.GetClockRate(), 8000000);
    EXPECT_EQ(cpu.GetCycleRate(), 4770000);  // not changed by the frequency
}

TEST(CpuDeviceClockTest, DefaultsOfTheInterface) {
    TestCpu cpu;
    // The calls go through the base reference, as a caller that knows only the interface makes
    // them. Execute answers its whole budget as used, so such a caller still sees time pass.
    CpuInterface& i = cpu;
    EXPECT_EQ(i.Execute(0), 0);
    EXPECT_EQ(i.Execute(77), 77);
    EXPECT_EQ(i.EndTimeSlice(), 0u);
    EXPECT_FALSE(i.AbortInstruction());
    EXPECT_FALSE(i.HasLoadStats());
    EXPECT_EQ(i.ReservedQuery(1, 2, 3), 0);
    uint32_t busy = 5;
    uint32_t idle = 5;
    i.GetLoadStats(&busy, &idle);
    EXPECT_EQ(busy, 0u);
    EXPECT_EQ(idle, 0u);
    EXPECT_TRUE(i.SetNmi(true));
    EXPECT_TRUE(i.GetNmi());

    // Every text and value starts out filled, so the checks after the call show that Disassemble
    // clears all seven texts and all eight values even though it answers 0.
    common::NarrowString texts[7];
    for (auto& t : texts) {
        t.Assign("x", -1);
    }
    int32_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DisasmTexts textPtrs{};
    DisasmValues valuePtrs{};
    for (int k = 0; k < 7; ++k) {
        textPtrs[k] = &texts[k];
    }
    for (int k = 0; k < 8; ++k) {
        valuePtrs[k] = &values[k];
    }
    EXPECT_EQ(i.Disassemble(textPtrs, valuePtrs), 0);
    for (auto& t : texts) {
        EXPECT_TRUE(t.IsEmpty());
    }
    for (int32_t v : values) {
        EXPECT_EQ(v, 0);
    }
}

// ---- Timed events ----

class TimedEventTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cpu.Start()); }
    // New events go to the end of the list, so this is the event added last; null when the list is
    // empty.
    TimedEvent* Last() {
        TimedEvent* e = cpu.FirstEvent();
        while (e != nullptr && e->next != nullptr) {
            e = e->next;
        }
        return e;
    }

    TestCpu cpu;
    std::vector<std::string> log;
};

TEST_F(TimedEventTest, MissedPeriodsFireInOnePass) {
    TestCpu fresh;
    EventProbe probe;
    ASSERT_TRUE(fresh.AddTimer(100, &EventProbe::Callback, &probe, "E", 0));
    ASSERT_TRUE(fresh.Start());
    EXPECT_EQ(fresh.cyclesToNextEvent, 100);
    // The next due cycle is counted from the previous due cycle and not from the moment of firing:
    // 300 + 100 = 400, which leaves 50 cycles. Counting from 350 would give 450 and let the event
    // drift with every late pass.
    fresh.Advance(350);
    fresh.RunDueEvents();
    EXPECT_EQ(probe.calls, 3);  // due 100, 200, 300
    EXPECT_EQ(fresh.FirstEvent()->dueCycle, 400u);
    EXPECT_EQ(fresh.FirstEvent()->data, 3u);
    EXPECT_EQ(fresh.cyclesToNextEvent, 50);
}

TEST_F(TimedEventTest, ThePeriodsSignChoosesTheFirstFiring) {
    EventProbe now{"now", &log};
    EventProbe later{"later", &log};
    // At cycle 1000 a period of -100 is due at once and one of 100 is due at 1100. The sign
    // matters for the first firing alone: afterwards the negative one repeats every 100 cycles, so
    // both are due at 1100 and fire in the order added.
    cpu.Advance(1000);
    cpu.AddTimer(-100, &EventProbe::Callback, &now, "N", 0);
    EXPECT_EQ(cpu.cyclesToNextEvent, 0);
    cpu.AddTimer(100, &EventProbe::Callback, &later, "L", 0);
    cpu.RunDueEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"now"}));
    EXPECT_EQ(cpu.cyclesToNextEvent, 100);
    cpu.Advance(100);
    cpu.RunDueEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"now", "now", "later"}));
    EXPECT_EQ(now.cycles, (std::vector<uint64_t>{1000, 1100}));
}

TEST_F(TimedEventTest, EventsAddedBeforeTheStartRunFromIt) {
    TestCpu fresh;
    EventProbe atOnce{"at-once", &log};
    EventProbe dropped{"dropped", &log};
    dropped.keep = false;
    fresh.AddTimer(-50, &EventProbe::Callback, &atOnce, "A", 0);
    fresh.AddTimer(0, &EventProbe::Callback, &dropped, "D", 0);
    // Periods of zero or less are due at the current cycle, here 0. Start runs a pass of its own,
    // which is why the log fills without a call to RunDueEvents; the first event then waits for
    // cycle 50 and the second ends through its answer.
    EXPECT_EQ(fresh.FirstEvent()->dueCycle, 0u);
    ASSERT_TRUE(fresh.Start());
    EXPECT_EQ(log, (std::vector<std::string>{"at-once", "dropped"}));
    EXPECT_EQ(CountEvents(fresh), 1);
    EXPECT_EQ(fresh.FirstEvent()->dueCycle, 50u);
    EXPECT_EQ(fresh.cyclesToNextEvent, 50);
}

TEST_F(TimedEventTest, AZeroPeriodFromTheCallbackBecomesOneCycle) {
    EventProbe probe;
    cpu.AddTimer(100, &EventProbe::Callback, &probe, "E", 0);
    // The callback asks for a period of 0, which is raised to 1: the event is next due at 101, one
    // cycle on. With a period of 0 the due cycle would stand still, and an overdue event could
    // never catch up with the count.
    probe.changePeriod = true;
    probe.newPeriod = 0;
    cpu.Advance(100);
    cpu.RunDueEvents();
    EXPECT_EQ(cpu.FirstEvent()->period, 1);
    EXPECT_EQ(cpu.FirstEvent()->periodCycles, 1);
    EXPECT_EQ(cpu.cyclesToNextEvent, 1);
}

TEST_F(TimedEventTest, EventsDueTogetherFireInTheOrderAdded) {
    EventProbe a{"A", &log};
    EventProbe b{"B", &log};
    cpu.AddTimer(40, &EventProbe::Callback, &a, "A", 0);
    cpu.AddTimer(40, &EventProbe::Callback, &b, "B", 0);
    cpu.Advance(40);
    cpu.RunDueEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
}

TEST_F(TimedEventTest, ARemovedEventsNodeIsReused) {
    EventProbe once;
    once.keep = false;
    cpu.AddTimer(10, &EventProbe::Callback, &once, "O", 0);
    // The pointer stays usable after the event ends, because the processor keeps the node and
    // hands it to the next AddTimer, which must overwrite its data, context and period.
    TimedEvent* node = cpu.FirstEvent();
    // Cycle 25 is past two due cycles, 10 and 20, but the answer at the first firing ends the
    // event, so the second is not made up. With an empty list the countdown holds kNoEvent.
    cpu.Advance(25);
    cpu.RunDueEvents();
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(cpu.FirstEvent(), nullptr);
    EXPECT_EQ(cpu.cyclesToNextEvent, CpuDevice::kNoEvent);
    cpu.Advance(100);
    cpu.RunDueEvents();
    EXPECT_EQ(once.calls, 1);

    EventProbe next;
    cpu.AddTimer(10, &EventProbe::Callback, &next, "N", 7);
    EXPECT_EQ(cpu.FirstEvent(), node);
    EXPECT_EQ(node->data, 7u);
    EXPECT_EQ(node->context, &next);
}

TEST_F(TimedEventTest, RemoveTimerTakesTheFirstMatchOnly) {
    EventProbe a;
    EventProbe b;
    cpu.AddTimer(10, &EventProbe::Callback, &a, "A1", 0);
    cpu.AddTimer(20, &EventProbe::Callback, &b, "B", 0);
    cpu.AddTimer(30, &EventProbe::Callback, &a, "A2", 0);
    // A match needs both the callback and the context; the name plays no part. A1 and A2 share the
    // pair, so the earlier one goes and A2 stays until another call. The same callback with a null
    // context matches nothing.
    EXPECT_TRUE(cpu.RemoveTimer(&EventProbe::Callback, &a));
    ASSERT_EQ(CountEvents(cpu), 2);
    EXPECT_STREQ(cpu.FirstEvent()->name, "B");
    EXPECT_STREQ(Last()->name, "A2");
    EXPECT_FALSE(cpu.RemoveTimer(&EventProbe::Callback, nullptr));
}

// A callback that takes its own event out (through RemoveTimer) ends the event like an answer
// of false, without disturbing the walk.
struct SelfRemover {
    // The answer is true although the event has just been removed, so the walk has to notice the
    // removal by itself: it must neither reschedule the node nor release it a second time.
    static bool Callback(void* context, int32_t*, uint64_t*, CpuInterface* cpu) {
        auto* self = static_cast<SelfRemover*>(context);
        ++self->calls;
        cpu->RemoveTimer(&Callback, context);
        return true;
    }
    int calls = 0;
};

TEST_F(TimedEventTest, ACallbackMayRemoveItsOwnEvent) {
    SelfRemover remover;
    EventProbe after{"after", &log};
    cpu.AddTimer(10, &SelfRemover::Callback, &remover, "R", 0);
    cpu.AddTimer(10, &EventProbe::Callback, &after, "A", 0);
    // At cycle 35 each event has missed 10, 20 and 30. The remover fires for the first of them
    // only, and the event behind it in the list still gets all three.
    cpu.Advance(35);
    cpu.RunDueEvents();
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(after.calls, 3);
    ASSERT_EQ(CountEvents(cpu), 1);
    EXPECT_STREQ(cpu.FirstEvent()->name, "A");
    // The node went to the free list once: the next two events get distinct nodes.
    cpu.AddTimer(10, &EventProbe::Callback, &after, "X", 0);
    cpu.AddTimer(10, &EventProbe::Callback, &after, "Y", 0);
    EXPECT_EQ(CountEvents(cpu), 3);
    EXPECT_NE(cpu.FirstEvent()->next, cpu.FirstEvent()->next->next);
}

TEST_F(TimedEventTest, MaxSpeedPeriodsAreConvertedFromNanoseconds) {
    RunAtMaxSpeed(cpu, 5000000);
    ASSERT_EQ(cpu.clockRatio, 200.0);
    EventProbe probe;
    // With 200 clock units a cycle, 1000000 / 200 = 5000 and 150 / 200 = 0.75 rounds to 1. 90 /
    // 200 = 0.45 rounds to 0 and is raised to 1, since an event needs at least one cycle between
    // firings. -1000 is converted by its magnitude, to 5.
    const struct {
        int32_t period;
        int32_t cycles;
    } cases[] = {{1000000, 5000}, {150, 1}, {90, 1}, {-1000, 5}};
    for (const auto& c : cases) {
        cpu.AddTimer(c.period, &EventProbe::Callback, &probe, "E", 0);
        EXPECT_EQ(Last()->periodCycles, c.cycles) << c.period;
    }
    EXPECT_EQ(cpu.GetTimerClockRate(), cpu.frequency);  // this processor never runs unpaced
}

TEST_F(TimedEventTest, RescalingKeepsTheRemainingTimeInClockUnits) {
    // The ratio goes from 1.0 to 4770000 / 2385000 = 2.0. At cycle 200 the first event has 1000 -
    // 200 = 800 units left, now 400 cycles, so it is due at 600. Its period halves to 500, and the
    // second event's 101 / 2 = 50.5 rounds up to 51.
    cpu.maxSpeedMode = true;
    cpu.globalClockRate = 4770000;
    EventProbe probe;
    cpu.AddTimer(1000, &EventProbe::Callback, &probe, "E", 0);
    cpu.AddTimer(101, &EventProbe::Callback, &probe, "F", 0);
    cpu.Advance(200);
    cpu.SetCycleRate(2385000);  // ratio 1.0 -> 2.0
    EXPECT_EQ(cpu.clockRatio, 2.0);
    EXPECT_EQ(cpu.FirstEvent()->dueCycle, 200u + 400u);
    EXPECT_EQ(cpu.FirstEvent()->periodCycles, 500);
    EXPECT_EQ(Last()->dueCycle, 151u);  // already due: (101 - 200) / 2 rounds to -49
    EXPECT_EQ(Last()->periodCycles, 51);
    // An overdue event brings the countdown to 0 and not to the -49 cycles by which it is late, so
    // the next check for due events runs a pass at once.
    EXPECT_EQ(cpu.cyclesToNextEvent, 0);
}

// An event that acts once, on a chosen call: answers false, takes itself out, or sets a new
// period.
struct ScriptedEvent {
    enum class Action { kNone, kAnswerFalse, kRemoveItself, kNewPeriod };

    static bool Callback(void* context, int32_t* period, uint64_t*, CpuInterface* cpu) {
        auto* self = static_cast<ScriptedEvent*>(context);
        // Calls count from 1, so an actAtCall of 0 matches no firing and the event just repeats.
        // On the chosen call the action runs once; later calls answer true again.
        if (++self->calls != self->actAtCall) {
            return true;
        }
        switch (self->action) {
            case Action::kNone:
                break;
            case Action::kAnswerFalse:
                return false;
            case Action::kRemoveItself:
                cpu->RemoveTimer(&Callback, context);
                break;
            case Action::kNewPeriod:
                *period = self->newPeriod;
                break;
        }
        return true;
    }

    Action action = Action::kNone;
    int actAtCall = 0;
    int32_t newPeriod = 0;
    int calls = 0;
};

// An event of period 100 that is 250 cycles overdue fires for each period missed, in the same
// pass; whatever its callback answers on any of those firings takes effect at once, and the
// walk goes on to the next event (a period-1000 event due at 1000). Run in cycles and in
// max-speed clock units (200 per cycle).
TEST_F(TimedEventTest, ACallbacksAnswerTakesEffectOnEveryMissedPeriod) {
    using Action = ScriptedEvent::Action;
    // All times are in cycles. A newPeriodCycles of 0 leaves the period at 100, and dueCycle is
    // not checked for a removed event. Once it is removed, the next event is the one due at 1000,
    // hence 1000 - 350 = 650. In the last row the firings at 100, 200 and 300 are followed by 300
    // + 250 = 550, which is 200 away.
    const struct {
        Action action;
        int actAtCall;
        int32_t newPeriodCycles;
        int calls;
        bool removed;
        uint64_t dueCycle;
        int32_t nextEvent;
    } cases[] = {
        {Action::kNone, 0, 0, 3, false, 400, 50},
        {Action::kAnswerFalse, 1, 0, 1, true, 0, 650},
        {Action::kAnswerFalse, 2, 0, 2, true, 0, 650},
        {Action::kRemoveItself, 1, 0, 1, true, 0, 650},
        {Action::kRemoveItself, 2, 0, 2, true, 0, 650},
        // 100, then 150 .. 300 at the new period; due at 350 = now waits for the next pass.
        {Action::kNewPeriod, 1, 50, 5, false, 350, 0},
        // 100, 200, then due at 450.
        {Action::kNewPeriod, 2, 250, 2, false, 450, 100},
        {Action::kNewPeriod, 3, 250, 3, false, 550, 200},
    };
    for (const bool maxSpeed : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "max speed " << maxSpeed << ", action " << static_cast<int>(c.action)
                         << " at call " << c.actAtCall);
            TestCpu fresh;
            ASSERT_TRUE(fresh.Start());
            // Timer periods are given in clock units but Advance counts cycles, so only the
            // periods are scaled. As multiples of 200 they convert without rounding, and one table
            // serves both modes.
            const int32_t units = maxSpeed ? 200 : 1;
            if (maxSpeed) {
                RunAtMaxSpeed(fresh, 5000000);
            }
            ScriptedEvent scripted;
            scripted.action = c.action;
            scripted.actAtCall = c.actAtCall;
            scripted.newPeriod = c.newPeriodCycles * units;
            EventProbe tail;
            fresh.AddTimer(100 * units, &ScriptedEvent::Callback, &scripted, "S", 0);
            fresh.AddTimer(1000 * units, &EventProbe::Callback, &tail, "T", 0);
            fresh.Advance(350);
            fresh.RunDueEvents();
            EXPECT_EQ(scripted.calls, c.calls);
            EXPECT_EQ(fresh.cyclesToNextEvent, c.nextEvent);
            ASSERT_EQ(CountEvents(fresh), c.removed ? 1 : 2);
            const TimedEvent* last = c.removed ? fresh.FirstEvent() : fresh.FirstEvent()->next;
            EXPECT_STREQ(last->name, "T");
            if (!c.removed) {
                const TimedEvent* event = fresh.FirstEvent();
                EXPECT_EQ(event->dueCycle, c.dueCycle);
                const int32_t periodCycles = c.newPeriodCycles != 0 ? c.newPeriodCycles : 100;
                // periodCycles is the converted value and period keeps the clock units it was
                // given in; both must follow a period that the callback changed.
                EXPECT_EQ(event->periodCycles, periodCycles);
                EXPECT_EQ(event->period, periodCycles * units);
            }
            // Later passes go on from there.
            fresh.Advance(100);
            // The count is now 450, short of the second event's due cycle of 1000, so that event
            // must still be silent whatever happened to the one before it.
            fresh.RunDueEvents();
            EXPECT_EQ(tail.calls, 0);
        }
    }
}

// Random schedules against a plain model of the timed events. The processor runs instructions
// of fixed pseudo-random lengths, slices end at the next event as the run loop cuts them, and
// the callbacks change their period, end themselves, add events and remove others. In the model
// every firing happens at the first instruction boundary at or after its due cycle, events due
// at one boundary fire in the order of adding, each once per period missed, and a next due
// cycle equal to the boundary waits for the next pass. Runs from cycle 0 and across the wrap of
// the low 32 bits of the cycle count.
namespace schedule {

// A fixed pseudo-random number for a pair of values.
uint32_t Mix(uint64_t a, uint64_t b) {
    // The result depends on the two arguments alone, so the run and the model can each work out
    // the same choices without sharing state. The added constants keep a zero argument from
    // cancelling its multiplication, and the better mixed upper half is returned.
    uint64_t x = (a + 1) * 0x9E3779B97F4A7C15u ^ (b + 7) * 0xC2B2AE3D27D4EB4Fu;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9u;
    return static_cast<uint32_t>(x >> 32);
}

// Instruction i takes 1 to 170 cycles.
int32_t Length(uint64_t seed, size_t i) {
    // For example r = 25 gives 2 + 5 = 7, r = 27 gives 20 + 27 = 47 and r = 29 gives 1. The result
    // is at least 1, so every slice ends and the boundaries strictly rise.
    const uint32_t r = Mix(seed, i);
    return r % 10 < 6 ? 2 + static_cast<int32_t>(r % 20) : r % 10 < 9 ? 20 + r % 150 : 1;
}

struct Firing {
    int id;
    uint64_t call;
    uint64_t cycle;
    bool operator==(const Firing&) const = default;
};

// What the callback of event id does on its call-th firing: a new period, an end, an added
// event (its period) or the removal of another event.
struct Script {
    enum Kind { kKeep, kPeriod, kEnd, kAdd, kRemove } kind = kKeep;
    int32_t value = 0;
};
Script ScriptOf(uint64_t seed, int id, uint64_t call) {
    // The factor is larger than the number of ids, so two events under one seed do not share a
    // first argument. value lies in 0 to 499.
    const uint32_t r = Mix(seed * 1000003 + static_cast<uint64_t>(id), call);
    const auto value = static_cast<int32_t>((r >> 8) % 500);
    switch (r % 16) {
        case 0:
        case 1:
            // One choice in seven takes -value / 10, from -49 to 0, to cover the periods that have
            // to be raised to 1; the others are 1 to 500.
            return {Script::kPeriod, r % 7 == 0 ? -value / 10 : 1 + value};
        case 2:
            return {Script::kEnd, 0};
        case 3:
        case 4:
            return {Script::kAdd, r % 5 == 0 ? -value / 2 : value};
        case 5:
            return {Script::kRemove, static_cast<int32_t>(r >> 16) % 64};
        // Ids 0 to 63, all within the owners array. The target may be the event itself, one that
        // has already ended or one not added yet; the last two remove nothing.
        default:
            return {};
    }
}

constexpr int kMaxEvents = 200;

// The event added by call of event id (id -1: from outside a callback, call the slice) gets the
// same number in the run and in the model, whichever asks first; -1 once all are taken.
struct Ids {
    int Take(int id, uint64_t call) {
        // try_emplace stores next only for a new key and otherwise finds the number given earlier,
        // so the second asker gets the same answer. The last valid number is 199; next then stays
        // at 200, and each further new key is stored as -1 for both sides.
        const auto [it, added] = given.try_emplace({id, call}, next);
        if (added) {
            next = next < kMaxEvents ? next + 1 : next;
            if (it->second >= kMaxEvents) {
                it->second = -1;
            }
        }
        return it->second;
    }
    std::map<std::pair<int, uint64_t>, int> given;
    int next = 0;
};

struct Model {
    struct Event {
        int id;
        int32_t period;
        uint64_t due;
        uint64_t calls = 0;
        bool active = true;
    };
    void Add(int id, int32_t period, uint64_t now) {
        // A period of 50 added at 1000 is first due at 1050, one of -50 at 1000 itself and then
        // every 50 cycles, and one of 0 at 1000 and then every cycle.
        const int32_t magnitude = period == 0 ? 1 : period < 0 ? -period : period;
        events.push_back({id, magnitude, period > 0 ? now + magnitude : now});
    }
    // One pass at an instruction boundary.
    void Pass(uint64_t seed, uint64_t now) {
        // The size is read again on each turn, so an event added during the pass is visited in the
        // same pass and fires if it is due already. Ended events stay in the vector as inactive,
        // which keeps the order of adding.
        for (size_t i = 0; i < events.size(); ++i) {
            bool first = true;
            // The first firing may be due exactly now, while repeats in the same pass must be
            // overdue. With a period of 100, due at 100 and now at 300, the event fires for 100
            // and 200; the due cycle of 300 is left for the next pass.
            while (events[i].active && (events[i].due < now || (first && events[i].due == now))) {
                first = false;
                const int id = events[i].id;
                const uint64_t call = events[i].calls++;
                fired.push_back({id, call, now});
                const Script script = ScriptOf(seed, id, call);
                int32_t period = events[i].period;
                if (script.kind == Script::kPeriod) {
                    period = script.value;
                } else if (script.kind == Script::kAdd) {
                    const int added = ids->Take(id, call);
                    if (added >= 0) {
                        Add(added, script.value, now);
                    }
                } else if (script.kind == Script::kRemove) {
                    for (Event& other : events) {
                        if (other.id == script.value) {
                            other.active = false;
                        }
                    }
                }
                // The reference is taken only here because Add may have grown the vector and moved
                // its elements. The flag is then checked as well as the script, since a removal
                // may have hit this very event.
                Event& event = events[i];
                if (script.kind == Script::kEnd || !event.active) {
                    event.active = false;
                    break;
                }
                // The due cycle advances from its old value by the period just chosen, so a change
                // takes effect within the same run of missed periods. Zero and negative choices
                // count as 1.
                event.period = period > 0 ? period : 1;
                event.due += static_cast<uint64_t>(event.period);
            }
        }
    }
    Ids* ids = nullptr;
    std::vector<Event> events;
    std::vector<Firing> fired;
};

class SteppedCpu : public TestCpu {
public:
    int32_t Execute(int32_t budget) override {
        sliceBudget = sliceRemaining = budget > 0 ? budget : 1;
        // An instruction is not cut short, so the slice may overshoot: a budget of 10 with lengths
        // 7 and 20 leaves -17 and uses 27 cycles. Even a budget of 0 runs one instruction, which
        // lets an event due exactly now wait for the next boundary.
        do {
            sliceRemaining -= Length(seed, next++);
        } while (sliceRemaining > 0);
        const int32_t used = sliceBudget - sliceRemaining;
        cycleCount += static_cast<uint64_t>(used);
        // The cycles used are in cycleCount by now, so both slice fields are cleared: a difference
        // left between them would still stand for cycles used in a running slice.
        sliceBudget = sliceRemaining = 0;
        return used;
    }
    void SetCycleCount(uint64_t cycles) { cycleCount = cycles; }

    uint64_t seed = 0;
    size_t next = 0;
};

// The context of one event on the real device, one for each id. All events share the callback, so
// the address of the owner is what tells them apart in RemoveTimer.
struct Owner {
    static bool Callback(void* context, int32_t* period, uint64_t* data, CpuInterface*);
    SteppedCpu* cpu = nullptr;
    std::vector<Owner>* all = nullptr;
    std::vector<Firing>* fired = nullptr;
    Ids* ids = nullptr;
    int id = 0;
};

bool Owner::Callback(void* context, int32_t* period, uint64_t* data, CpuInterface*) {
    auto* self = static_cast<Owner*>(context);
    // The event's own data word serves as its call counter: AddTimer starts it at 0 and the
    // callback raises it, so it numbers the firings as Model::Event::calls does.
    const uint64_t call = (*data)++;
    self->fired->push_back({self->id, call, self->cpu->GetCycleCount()});
    const Script script = ScriptOf(self->cpu->seed, self->id, call);
    switch (script.kind) {
        case Script::kPeriod:
            *period = script.value;
            break;
        case Script::kEnd:
            return false;
        case Script::kAdd:
            if (const int added = self->ids->Take(self->id, call); added >= 0) {
                self->cpu->AddTimer(script.value, &Owner::Callback, &(*self->all)[added], "E", 0);
            }
            break;
        case Script::kRemove:
            // When the target is this event itself, the callback still answers true below, and the
            // removal alone has to end it, as the cleared active flag does in the model.
            self->cpu->RemoveTimer(&Owner::Callback, &(*self->all)[script.value]);
            break;
        case Script::kKeep:
            break;
    }
    return true;
}

}  // namespace schedule

TEST(TimedEventScheduleTest, RandomSchedulesFireAtTheBoundaryTheirTimeHasCome) {
    using schedule::Owner;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        // Odd seeds start 40000 cycles below 2^32, so the low half of the count wraps early in the
        // run; even seeds start at 0.
        const uint64_t start = seed % 2 == 0 ? 0 : (uint64_t{1} << 32) - 40000;
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", start " << start);
        schedule::SteppedCpu cpu;
        cpu.seed = seed;
        schedule::Ids ids;
        std::vector<schedule::Firing> fired;
        // Created at full size and not resized afterwards: the owners and the timed events hold
        // pointers to the elements, which a reallocation would invalidate.
        std::vector<Owner> owners(schedule::kMaxEvents);
        for (int id = 0; id < schedule::kMaxEvents; ++id) {
            owners[id] = Owner{&cpu, &owners, &fired, &ids, id};
        }
        schedule::Model model;
        model.ids = &ids;
        ASSERT_TRUE(cpu.Start());
        cpu.SetCycleCount(start);
        uint64_t boundary = start;
        size_t instruction = 0;
        for (int slice = 0; slice < 3000; ++slice) {
            const uint32_t r = schedule::Mix(seed + 99, static_cast<uint64_t>(slice));
            if (cpu.cyclesToNextEvent <= 0) {
                cpu.RunDueEvents();
            }
            const int32_t budget =
                std::max(0, std::min(cpu.cyclesToNextEvent, 1 + static_cast<int32_t>(r % 400)));
            // The whole budget is charged first and the difference to the cycles really used is
            // corrected afterwards. With 50 cycles to the next event and 63 used, the countdown
            // goes to 0 and then to -13, so the next turn starts with a pass.
            cpu.cyclesToNextEvent -= budget;
            cpu.cyclesToNextEvent += budget - cpu.Execute(budget);
            // The model replays the same instruction lengths and makes a pass at every boundary,
            // while the processor makes one only when its countdown has run out. Equal firings
            // therefore show that no slice ran past a boundary at which an event was due.
            while (boundary < cpu.GetCycleCount()) {
                boundary += static_cast<uint64_t>(schedule::Length(seed, instruction++));
                model.Pass(seed, boundary);
            }
            // Now and then an event added between slices, as a device adds one.
            const int id = r % 30 == 0 ? ids.Take(-1, static_cast<uint64_t>(slice)) : -1;
            if (id >= 0) {
                // Events due at this boundary have already fired in the model. The processor must
                // catch up before the new event joins its list, or the firings would be recorded
                // in a different order.
                if (cpu.cyclesToNextEvent <= 0) {
                    cpu.RunDueEvents();
                }
                const int32_t value = static_cast<int32_t>((r >> 8) % 600);
                const int32_t period = r % 3 == 0 ? -value / 2 : value;
                cpu.AddTimer(period, &Owner::Callback, &owners[id], "E", 0);
                model.Add(id, period, boundary);
                // A period of zero or less is due at this same boundary, so the model needs a
                // second pass here. The processor makes its own at the top of the next turn,
                // before any further instruction runs.
                model.Pass(seed, boundary);
            }
        }
        // The common part is compared first, so a failure points at the first firing that differs;
        // a mere difference in number is reported afterwards.
        for (size_t i = 0; i < std::min(fired.size(), model.fired.size()); ++i) {
            ASSERT_EQ(fired[i], model.fired[i])
                << "firing " << i << ": event " << fired[i].id << " call " << fired[i].call
                << " at " << fired[i].cycle - start << ", the model's event " << model.fired[i].id
                << " call " << model.fired[i].call << " at " << model.fired[i].cycle - start;
        }
        EXPECT_EQ(fired.size(), model.fired.size());
    }
}

// ---- The event bus's processor timer on the real device ----

TEST(CpuDeviceBusTimerTest, RateChangesLeaveOneBusTimer) {
    EventBus bus;
    TestCpu cpu;
    cpu.bus = &bus;
    int32_t rate = 0;
    ASSERT_TRUE(bus.Init(&rate));
    ASSERT_TRUE(cpu.Start());
    EXPECT_EQ(bus.SetRate(22050, &cpu), 1);
    // The second rate has to replace the timer of the first. A leftover timer would make the bus
    // tick at both rates.
    EXPECT_EQ(bus.SetRate(44100, &cpu), 1);
    ASSERT_EQ(CountEvents(cpu), 1);
    const TimedEvent* timer = cpu.FirstEvent();
    EXPECT_STREQ(timer->name, EventBus::kTimerName);
    EXPECT_EQ(timer->period, 108);  // 4770000 / 44100 rounded

    // Due at once, then every 108 cycles: the bus ticks in step with the cycle count.
    cpu.RunDueEvents();
    EXPECT_EQ(bus.GetTickCount(), 1);
    // After the tick at cycle 0 the timer is due at 108, 216 and 324. Cycle 323 has passed two of
    // these, which makes three ticks with one cycle to go.
    cpu.Advance(108 * 3 - 1);
    cpu.RunDueEvents();
    EXPECT_EQ(bus.GetTickCount(), 3);
    EXPECT_EQ(cpu.cyclesToNextEvent, 1);
    cpu.Advance(1);
    cpu.RunDueEvents();
    EXPECT_EQ(bus.GetTickCount(), 4);

    // Without a processor the bus takes its timer out.
    bus.SetRate(22050, nullptr);
    EXPECT_EQ(CountEvents(cpu), 0);
}

TEST(CpuDeviceBusTimerTest, TimersAddedWhileTheMachineStartsAreRegistered) {
    EventBus bus;
    TestCpu cpu;
    cpu.name.Assign("CPU", -1);
    cpu.bus = &bus;
    EventProbe probe;
    EXPECT_TRUE(cpu.AddTimer(10, &EventProbe::Callback, &probe, "Free", 0));

    // From here on AddTimer also registers the event by name. The context below is cast to
    // EmuObject before it becomes a void pointer, because such a pointer keeps only an address and
    // must be read back as the type it was made from.
    bus.SetNameRegistration(true);
    EXPECT_TRUE(
        cpu.AddTimer(10, &EventProbe::Callback, static_cast<EmuObject*>(&cpu), "TIMEEvent", 0));
    // A registration that fails is reported; the event stays in the list.
    EXPECT_FALSE(cpu.AddTimer(10, &EventProbe::Callback, nullptr, "X", 0));
    bus.SetNameRegistration(false);
    // The event whose registration failed is counted too, so an answer of false does not mean that
    // nothing was added.
    EXPECT_EQ(CountEvents(cpu), 3);

    const NamedEvent* found =
        bus.FindCpuTimerEvent(common::NarrowString("CPU"), common::NarrowString("TIMEEvent"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->AsCpuTimer(), &EventProbe::Callback);
    EXPECT_EQ(bus.FindCpuTimerEvent(common::NarrowString("CPU"), common::NarrowString("Free")),
              nullptr);
}

// ---- Memory fast-path values ----

class CpuMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The map is allocated and linked before the processor starts, because starting copies the
        // map's size and pointers into the processor.
        ASSERT_TRUE(map.Allocate(0x100000, 0, 0));
        cpu.memory = &map;
        ASSERT_TRUE(cpu.Start());
    }

    MemoryMap map;
    TestCpu cpu;
};

TEST_F(CpuMemoryTest, InitLinksTheMemorySizeWords) {
    EXPECT_EQ(cpu.memorySize, 0x100000u);
    EXPECT_EQ(cpu.memoryLastAddress, 0xFFFFFu);
    // The size less 3 is the first address at which four bytes no longer fit: a dword at FFFFCh
    // ends on the last byte FFFFFh, one at FFFFDh would run past it.
    EXPECT_EQ(cpu.memoryDwordLimit, 0xFFFFDu);
    EXPECT_EQ(cpu.hostMemory, map.RamBase());
    EXPECT_EQ(cpu.pageTable, map.PageTable());
}

TEST_F(CpuMemoryTest, OnlyTheMemoryNoticeReloadsTheFastPath) {
    ASSERT_TRUE(map.Allocate(0x40000, 0, 0));
    // With both pointers cleared by hand, a reload becomes visible. The ports notice has to leave
    // them null, and the memory notice has to fetch both pointers and the new size.
    cpu.hostMemory = nullptr;
    cpu.pageTable = nullptr;
    EXPECT_TRUE(cpu.Notify(NotifyPorts));
    EXPECT_EQ(cpu.hostMemory, nullptr);
    EXPECT_TRUE(cpu.Notify(NotifyMemoryMap));
    EXPECT_EQ(cpu.hostMemory, map.RamBase());
    EXPECT_EQ(cpu.pageTable, map.PageTable());
    EXPECT_EQ(cpu.memorySize, 0x40000u);
}

TEST_F(CpuMemoryTest, TheNoticeOfAReleasedMapLeavesNothingPointingIntoIt) {
    cpu.Done();
    map.Done();
    ASSERT_EQ(map.PageTable(), nullptr);
    EXPECT_TRUE(cpu.Notify(NotifyMemoryMap));
    // A size of 0 is a case of its own: size - 1 and size - 3 would wrap to huge unsigned limits
    // and let every address through to a null pointer.
    EXPECT_EQ(cpu.memorySize, 0u);
    EXPECT_EQ(cpu.memoryLastAddress, 0u);
    EXPECT_EQ(cpu.memoryDwordLimit, 0u);
    EXPECT_EQ(cpu.hostMemory, nullptr);
    EXPECT_EQ(cpu.pageTable, nullptr);
}

// ---- Physical memory helpers ----

// Reads of one page fault the processor at a chosen address.
struct FaultingPage {
    static bool Read(void* context, uint32_t address, uint32_t size, void* value, uint8_t) {
        auto* self = static_cast<FaultingPage*>(context);
        for (uint32_t i = 0; i < size; ++i) {
            // The fault is raised only when the bytes read include faultAt. The handler still
            // answers true and fills the buffer, so the flag is the one sign of the fault and the
            // processor must check it after the read.
            if (address + i == self->faultAt) {
                self->cpu->instructionFault = true;
            }
            static_cast<uint8_t*>(value)[i] = 0xAB;
        }
        return true;
    }
    TestCpu* cpu = nullptr;
    uint32_t faultAt = 0;
};

TEST_F(CpuMemoryTest, DwordReadsAreLittleEndianAndWrapAtTheMask) {
    uint8_t* ram = map.RamBase();
    ram[0x1000] = 0x78;
    ram[0x1001] = 0x56;
    ram[0x1002] = 0x34;
    ram[0x1003] = 0x12;
    uint32_t value = 0;
    EXPECT_TRUE(cpu.ReadDword(0x1000, &value));
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_TRUE(cpu.ReadDwordFlagged(0x1000, &value));
    EXPECT_EQ(value, 0x12345678u);

    cpu.SetAddressMask(0xFFFFF);
    // The dword starts two bytes below the mask's end, so its upper half comes from addresses 0
    // and 1.
    ram[0xFFFFE] = 0x11;
    ram[0xFFFFF] = 0x22;
    ram[0] = 0x33;
    ram[1] = 0x44;
    EXPECT_TRUE(cpu.ReadDword(0xFFFFE, &value));
    EXPECT_EQ(value, 0x44332211u);
    uint32_t position = 10;
    // 1FFFFEh and FFFFFh is FFFFEh, so the same four bytes are read; the position advances by the
    // four bytes of the dword.
    EXPECT_TRUE(cpu.ReadDwordCounted(0x1FFFFE, &value, &position));
    EXPECT_EQ(value, 0x44332211u);
    EXPECT_EQ(position, 14u);
}

TEST_F(CpuMemoryTest, AFaultDuringARead) {
    // The fault sits on the third byte of the dword, in the 1 KB page 2000h >> 10 = 8. Both read
    // paths must fail and leave the caller's value as it was.
    FaultingPage page{&cpu, 0x2002};
    ASSERT_TRUE(map.SetReadHandler(0x2000 >> 10, 1, &page, &FaultingPage::Read, false));
    uint32_t value = 0x5A5A5A5A;
    EXPECT_FALSE(cpu.ReadDword(0x2000, &value));
    EXPECT_EQ(value, 0x5A5A5A5Au);
    // The flag stays set until it is cleared, so without this the next read could fail because of
    // the earlier fault and not because of its own.
    cpu.instructionFault = false;
    EXPECT_FALSE(cpu.FastReadDword(0x2000, &value));
    EXPECT_EQ(value, 0x5A5A5A5Au);
    cpu.instructionFault = false;
    // A word at 2000h covers 2000h and 2001h and stops short of the faulting byte, so it succeeds.
    EXPECT_TRUE(cpu.FastReadWord(0x2000, reinterpret_cast<uint16_t*>(&value)));
}

TEST_F(CpuMemoryTest, FastAndMapPathsAgree) {
    uint8_t* ram = map.RamBase();
    for (uint32_t i = 0; i < 0x1000; ++i) {
        // The step of 7 gives neighbouring bytes different values, so a read that is off by one or
        // in the wrong byte order shows up.
        ram[0x3000 + i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // Pages are 1 KB, so the dwords at 33FDh to 33FFh cross into the page at 3400h. FFFFCh holds
    // the last dword that fits in memory, and the one at FFFFEh runs past the end.
    for (uint32_t address : {0x3000u, 0x33FDu, 0x33FEu, 0x33FFu, 0x3400u, 0xFFFFCu, 0xFFFFEu}) {
        uint32_t slow = 0;
        // The two results start out different, so a read that answers true without storing a value
        // cannot pass as equal.
        uint32_t fast = 1;
        ASSERT_TRUE(cpu.ReadDword(address, &slow));
        ASSERT_TRUE(cpu.FastReadDword(address, &fast));
        EXPECT_EQ(fast, slow) << std::hex << address;
        uint64_t slow8 = 0;
        uint64_t fast8 = 1;
        ASSERT_TRUE(cpu.ReadQword(address, &slow8));
        ASSERT_TRUE(cpu.FastReadQword(address, &fast8));
        EXPECT_EQ(fast8, slow8) << std::hex << address;
    }
    // This dword straddles the page edge at 3400h. It is written by the fast path and read back by
    // the map path; the qword below goes the other way round.
    EXPECT_TRUE(cpu.FastWriteDword(0x33FE, 0xCAFEBABE));
    uint32_t back = 0;
    ASSERT_TRUE(cpu.ReadDword(0x33FE, &back));
    EXPECT_EQ(back, 0xCAFEBABEu);
    EXPECT_TRUE(cpu.WriteQword(0x5000, 0x0102030405060708u));
    uint64_t back8 = 0;
    ASSERT_TRUE(cpu.FastReadQword(0x5000, &back8));
    EXPECT_EQ(back8, 0x0102030405060708u);
}

}  // namespace
}  // namespace emu
