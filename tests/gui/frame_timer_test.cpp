// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "common/system.h"
#include "common/timer_list.h"
#include "tests/gui/fake_widgets.h"

namespace gui::test {
namespace {

// A frame window whose platform polling is a flag.
class FakeFrame : public Headless<FrameWindowBase> {
public:
    using FrameWindowBase::Timers;

    Painter* GetPainter(int32_t&, int32_t&) override { return nullptr; }
    // The count rises before the result is chosen, so a refused start is counted too.
    bool StartTimer(bool) override {
        ++starts;
        return startSucceeds;
    }

    int starts = 0;
    bool startSucceeds = true;
};

bool Never(Widget*, uintptr_t, uintptr_t, uint64_t*) {
    return true;
}

// A timer handle is the address of its entry held as an integer. Pass a nonzero handle: 0, the
// result of a refused add, would be read as a null entry.
int32_t RateOf(uint64_t timer) {
    return reinterpret_cast<common::TimerEntry*>(timer)->rate;
}

TEST(FrameTimerTest, PeriodsOutsideOneToAThousandMillisecondsAreRefused) {
    FakeFrame frame;
    EXPECT_EQ(frame.AddTimer(0, &Never, 0), 0u);
    EXPECT_EQ(frame.AddTimer(1001, &Never, 0), 0u);
    // The rate is 1000 / period rounded to the nearest whole number: 1000 / 3 = 333.3 gives 333,
    // 1000 / 6 = 166.7 gives 167 and 1000 / 7 = 142.9 gives 143.
    const std::pair<uint32_t, int32_t> cases[] = {
        {1, 1000}, {3, 333}, {6, 167}, {7, 143}, {1000, 1}};
    for (const auto& [period, rate] : cases) {
        const uint64_t timer = frame.AddTimer(period, &Never, 0);
        ASSERT_NE(timer, 0u) << period;
        EXPECT_EQ(RateOf(timer), rate) << period;
    }
    // Not created: nothing is started yet.
    EXPECT_EQ(frame.starts, 0);
    EXPECT_TRUE(frame.HasTimers());
}

TEST(FrameTimerTest, OnACreatedWindowAddingStartsThePollingAndAFailureGivesNoHandle) {
    FakeFrame frame;
    frame.Create();
    EXPECT_NE(frame.AddTimer(10, &Never, 0), 0u);
    EXPECT_EQ(frame.starts, 1);
    frame.startSucceeds = false;
    EXPECT_EQ(frame.AddTimer(10, &Never, 0), 0u);
    frame.RemoveTimer(0);
}

// A callback that adds a timer of its own window while the poll runs, and one that removes
// itself.
struct PollLog {
    FakeFrame* frame = nullptr;
    uint64_t self = 0;
    int fired = 0;
    uint64_t added = 0;
};

bool AddFromCallback(Widget* window, uintptr_t context, uintptr_t, uint64_t*) {
    auto* log = reinterpret_cast<PollLog*>(context);
    EXPECT_EQ(window, static_cast<Widget*>(log->frame));
    ++log->fired;
    // Adds once even if the callback runs again, so the head of the list can be compared with a
    // single known handle.
    if (log->added == 0) {
        log->added = log->frame->AddTimer(5, &Never, 0);
    }
    log->frame->RemoveTimer(log->self);
    return true;
}

TEST(FrameTimerTest, ACallbackMayAddATimerOfItsOwnWindowWhileThePollRuns) {
    FakeFrame frame;
    PollLog log{&frame};
    // The frame is not created, so the loop below does the polling on this thread, and log.self is
    // set before the callback can read it.
    log.self = frame.AddTimer(1, &AddFromCallback, reinterpret_cast<uintptr_t>(&log));
    ASSERT_NE(log.self, 0u);
    // The loop stops at the first firing; the 2000 rounds of at least 1 ms keep a timer that does
    // not fire from hanging the test.
    for (int i = 0; i < 2000 && log.fired == 0; ++i) {
        common::SleepMs(1);
        frame.PollTimers();
    }
    EXPECT_EQ(log.fired, 1);
    EXPECT_NE(log.added, 0u);
    // The callback removed its own entry during the poll, so the one it added now heads the list.
    EXPECT_EQ(frame.Timers().Head(), reinterpret_cast<common::TimerEntry*>(log.added));
}

}  // namespace
}  // namespace gui::test
