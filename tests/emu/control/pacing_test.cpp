// SPDX-License-Identifier: GPL-2.0-or-later
// Frame pacing against the host counter and the speed figure, on a test clock.
#include "emu/control/pacing.h"

#include <gtest/gtest.h>

#include "emu/control/test_clock.h"

namespace emu {
namespace {

constexpr int64_t kMs = 1000;  // test-clock counts per millisecond
constexpr int64_t kPeriod = 20 * kMs;

TEST(PacingTest, CalibrationMeasuresOneSleep) {
    test::TestClock clock;
    clock.now = 5 * kMs;
    clock.sleepOverrun = 900;
    FramePacer pacer(&clock);
    pacer.Begin();
    EXPECT_EQ(pacer.counterFrequency, test::TestClock::kFrequency);
    EXPECT_EQ(pacer.minimumSleepCost, kMs);
    EXPECT_EQ(pacer.sleepCost, 1900);
    EXPECT_EQ(pacer.averagedSleepCost, 1900);
    EXPECT_EQ(pacer.framePeriod, kPeriod);
    EXPECT_EQ(pacer.windowStart, 6900);
    EXPECT_EQ(pacer.windowReference, 6900 + test::TestClock::kFrequency);
    EXPECT_EQ(pacer.deadline, 6900 + kPeriod);
}

TEST(PacingTest, PacedFramesRunAtFiftyPerSecond) {
    for (int64_t overrun : {0, 150, 700}) {
        test::TestClock clock;
        clock.sleepOverrun = overrun;
        FramePacer pacer(&clock);
        pacer.Begin();
        const int64_t start = clock.now;
        for (int frame = 0; frame < 100; ++frame) {
            clock.now += 3 * kMs;  // the frame's emulation work
            pacer.EndFrame(true);
        }
        // 100 frames take two seconds, ending less than two sleeps before the last deadline.
        EXPECT_LE(clock.now - start, 2000 * kMs) << overrun;
        EXPECT_GE(clock.now - start, 2000 * kMs - 2 * pacer.sleepCost - 2 * kMs) << overrun;
        EXPECT_EQ(pacer.deadline, start + 101 * kPeriod) << overrun;
    }
}

TEST(PacingTest, SleepsWhileTwiceTheSleepCostIsLeft) {
    test::TestClock clock;
    FramePacer pacer(&clock);
    pacer.Begin();  // sleep cost 1 ms
    // Exactly twice the cost left: one more sleep; then less than twice: none.
    clock.now = pacer.deadline - 2 * kMs;
    const int sleeps = clock.sleeps;
    const int64_t deadline = pacer.deadline;
    EXPECT_EQ(pacer.EndFrame(true), deadline - kMs);
    EXPECT_EQ(clock.sleeps, sleeps + 1);
    EXPECT_EQ(pacer.deadline, deadline + kPeriod);
}

TEST(PacingTest, MeasuredSleepsAreAveragedAndTheCostDecays) {
    test::TestClock clock;
    FramePacer pacer(&clock);
    pacer.Begin();
    clock.sleepOverrun = 1000;  // sleeps now last 2 ms
    clock.now = pacer.deadline - 3 * kMs;
    pacer.EndFrame(true);
    // One sleep: (2000 + 1000) / 2 = 1500, then 1500 - 1500 / 16 for the decay.
    EXPECT_EQ(pacer.averagedSleepCost, 1500);
    EXPECT_EQ(pacer.sleepCost, 1500 - (1500 >> 4));
    // Frames without sleeping decay toward the minimum and stop there.
    for (int i = 0; i < 100; ++i) {
        clock.now = pacer.deadline;
        pacer.EndFrame(true);
    }
    EXPECT_EQ(pacer.sleepCost, kMs);
    EXPECT_EQ(pacer.averagedSleepCost, 1500);
}

TEST(PacingTest, ALateFrameRestartsTheDeadlineWithoutCatchingUp) {
    test::TestClock clock;
    FramePacer pacer(&clock);
    pacer.Begin();
    clock.now = pacer.deadline + 5 * kPeriod;
    const int sleeps = clock.sleeps;
    pacer.EndFrame(true);
    EXPECT_EQ(clock.sleeps, sleeps);
    EXPECT_EQ(pacer.deadline, clock.now + kPeriod);
    // The next frame is a whole period again.
    const int64_t start = clock.now;
    clock.now += kMs;
    pacer.EndFrame(true);
    EXPECT_GE(clock.now - start, kPeriod - 2 * kMs);
    // A frame ending exactly at its deadline restarts too.
    clock.now = pacer.deadline;
    pacer.EndFrame(true);
    EXPECT_EQ(pacer.deadline, clock.now + kPeriod);
}

TEST(PacingTest, UnpacedFramesNeverSleep) {
    test::TestClock clock;
    FramePacer pacer(&clock);
    pacer.Begin();
    const int sleeps = clock.sleeps;
    for (int i = 0; i < 10; ++i) {
        clock.now += kMs;
        EXPECT_EQ(pacer.EndFrame(false), clock.now);
        EXPECT_EQ(pacer.deadline, clock.now + kPeriod);
    }
    EXPECT_EQ(clock.sleeps, sleeps);
}

TEST(PacingTest, SpeedFigureOfAWindow) {
    // With 10000 counts per second a window's length in 0.1 ms equals 10000 + (now - reference).
    struct Case {
        int32_t length;
        int32_t expected;
    };
    const Case cases[] = {
        {10000, 100},  // per mille 1000
        {10080, 100},  // 992
        {9823, 100},   // 1018
        {10090, 99},   // 991
        {9813, 101},   // 1019
        {5000, 200},   // twice as fast
        {20000, 50},   // half speed
        {1000001, 7},  // per mille 9: figure 0 keeps the previous one
        {0, 7},        // no length: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FramePacer::SpeedPercent(1000000 + c.length - 10000, 1000000, 10000, 7),
                  c.expected)
            << c.length;
    }
}

TEST(PacingTest, AWindowEndStartsTheNextWindow) {
    test::TestClock clock;
    FramePacer pacer(&clock);
    pacer.Begin();
    int32_t speed = 0;
    const int64_t end = pacer.windowReference + 250 * kMs;  // 1.25 s for 50 frames
    pacer.EndWindow(end, &speed);
    EXPECT_EQ(speed, 80);
    EXPECT_EQ(pacer.windowStart, end);
    EXPECT_EQ(pacer.windowReference, end + test::TestClock::kFrequency);
}

}  // namespace
}  // namespace emu
