// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/timer_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace common {
namespace {

// At this frequency 10,000 ticks are one millisecond, so a timer of rate 1000 has a period of
// 10,000 ticks.
constexpr uint64_t kTenMHz = 10'000'000;

// A clock that moves only when a test writes to now, which makes each elapsed time exact. The
// failure flags change the returned answer alone; the value is still written.
class FakeCounter : public CounterSource {
public:
    bool Frequency(uint64_t* out) override {
        *out = frequency;
        return !failFrequency;
    }
    bool Counter(uint64_t* out) override {
        *out = now;
        return !failCounter;
    }

    uint64_t frequency = kTenMHz;
    // Starting far above 0 leaves room to step the counter back without wrapping, and keeps a base
    // that was read apart from one still at 0.
    uint64_t now = 1'000'000'000;
    bool failFrequency = false;
    bool failCounter = false;
};

// What the callbacks saw, in firing order.
struct Firing {
    uintptr_t word1;
    uintptr_t word2;
    uintptr_t word3;
    // A copy of the count as it stood during the call, before this firing was added: the first
    // firing records 0.
    uint64_t fireCount;
};

struct Recorder {
    std::vector<Firing> firings;
    // The answer that Record gives to the list; false ends the timer that called it.
    bool keep = true;
};

bool Record(uintptr_t word1, uintptr_t word2, uintptr_t word3, uint64_t* fireCount) {
    // The first word carries the address of the Recorder, so the Recorder has to outlive the
    // timers that are registered with it.
    auto* recorder = reinterpret_cast<Recorder*>(word1);
    recorder->firings.push_back({word1, word2, word3, *fireCount});
    return recorder->keep;
}

struct IdleLog {
    std::vector<int32_t> waits;
};

void RecordIdle(uintptr_t context, int32_t waitMs) {
    reinterpret_cast<IdleLog*>(context)->waits.push_back(waitMs);
}

class TimerListTest : public ::testing::Test {
protected:
    TimerEntry* AddRecorded(int32_t rate, uintptr_t tag) {
        // The tag and its complement differ for every tag, so words handed over in the wrong order
        // would be noticed.
        return list.Add(rate, &Record, reinterpret_cast<uintptr_t>(&recorder), tag, ~tag);
    }
    // Advances the counter and polls; answers the reported wait (kUnset when none).
    uint32_t PollAfter(uint64_t ticks) {
        clock.now += ticks;
        // A poll may succeed without reporting a wait; the marker then survives and the caller can
        // check for it.
        uint32_t wait = kUnset;
        EXPECT_TRUE(list.Poll(&wait));
        return wait;
    }
    size_t Fired() const { return recorder.firings.size(); }

    static constexpr uint32_t kUnset = 0xDEADBEEF;
    FakeCounter clock;
    // Takes the address of the clock, which is declared first so that it is built before the list
    // and destroyed after it.
    TimerList list{&clock};
    Recorder recorder;
};

TEST_F(TimerListTest, EmptyListReportsNoWait) {
    IdleLog idle;
    list.SetIdleCallback(&RecordIdle, reinterpret_cast<uintptr_t>(&idle));
    uint32_t wait = kUnset;
    EXPECT_TRUE(list.Poll(&wait));
    EXPECT_EQ(wait, TimerList::kNoWait);
    // The idle callback gets a signed wait, where -1 says that no timer is pending; the out
    // parameter says the same with kNoWait.
    EXPECT_EQ(idle.waits, std::vector<int32_t>{-1});
    // Even with a clock that fails: an empty list reads none.
    clock.failCounter = true;
    EXPECT_TRUE(list.Poll(nullptr));
}

TEST_F(TimerListTest, RatesBecomePeriodsOfTheCounter) {
    struct Case {
        int32_t rate;
        int32_t storedRate;
        int64_t period;
    };
    // The period is the frequency divided by the rate, rounded to the nearest tick. A rate of 0 or
    // below is stored as kFastestRate and gets the shortest period, one tick.
    const Case cases[] = {
        {1000, 1000, 10'000},
        {3, 3, 3'333'333},
        {7, 7, 1'428'571},  // 1428571.43 rounds down
        {6, 6, 1'666'667},  // 1666666.67 rounds up
        {0, TimerList::kFastestRate, 1},
        {-5, TimerList::kFastestRate, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TimerEntry* entry = AddRecorded(c.rate, 0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->active, 1);
        EXPECT_EQ(entry->rate, c.storedRate);
        EXPECT_EQ(entry->period, c.period);
        // The clock stands still during the loop, so nothing has passed since the list's base and
        // each due time equals the period.
        EXPECT_EQ(entry->due, c.period);
        EXPECT_EQ(entry->fireCount, 0u);
    }
    EXPECT_EQ(list.Frequency(), kTenMHz);
}

TEST_F(TimerListTest, LaterEntryCountsFromTheListBase) {
    AddRecorded(10, 1);
    const uint64_t base = list.Base();
    clock.now += 250;
    TimerEntry* second = AddRecorded(1000, 2);
    EXPECT_EQ(list.Base(), base);
    // Due times count from the shared base, not from the moment of adding. The 250 ticks already
    // gone are therefore added, so that the first period is still a full 10,000 ticks.
    EXPECT_EQ(second->due, 10'000 + 250);
    EXPECT_EQ(list.Head()->word2, 1u);
    EXPECT_EQ(list.Tail(), second);
}

TEST_F(TimerListTest, FiresWhenDueAndReportsTheWait) {
    TimerEntry* entry = AddRecorded(10, 7);  // a period of 1,000,000 ticks, 100 ms
    // 400,000 of the 1,000,000 ticks are gone. The walk takes them off the due time and moves the
    // base, which leaves 600,000 ticks or 60 ms.
    EXPECT_EQ(PollAfter(400'000), 60u);
    EXPECT_EQ(Fired(), 0u);
    EXPECT_EQ(entry->due, 600'000);
    EXPECT_EQ(list.NextDue(), 600'000);

    EXPECT_EQ(PollAfter(599'999), 1u);  // one tick left: never a wait of 0
    EXPECT_EQ(Fired(), 0u);

    // The last missing tick makes the timer fire. It starts over with a full period of 1,000,000
    // ticks, hence a wait of 100 ms.
    EXPECT_EQ(PollAfter(1), 100u);
    ASSERT_EQ(Fired(), 1u);
    const Firing& firing = recorder.firings[0];
    EXPECT_EQ(firing.word1, reinterpret_cast<uintptr_t>(&recorder));
    EXPECT_EQ(firing.word2, 7u);
    EXPECT_EQ(firing.word3, ~uintptr_t{7});
    EXPECT_EQ(firing.fireCount, 0u);
    EXPECT_EQ(entry->fireCount, 1u);
    EXPECT_EQ(entry->due, 1'000'000);
}

TEST_F(TimerListTest, PollBeforeTheNextDueLeavesEntriesAlone) {
    TimerEntry* entry = AddRecorded(10, 0);
    PollAfter(400'000);
    const uint64_t base = list.Base();
    // Only 100,000 of the 600,000 ticks have passed, so the list reports the remaining 50 ms
    // without touching the entry or the base.
    EXPECT_EQ(PollAfter(100'000), 50u);
    EXPECT_EQ(entry->due, 600'000);
    EXPECT_EQ(list.Base(), base);
    // The time since the base still counts at the next walk.
    PollAfter(500'000);
    EXPECT_EQ(Fired(), 1u);
}

TEST_F(TimerListTest, SecondPollAtTheSameCounterDoesNothing) {
    IdleLog idle;
    list.SetIdleCallback(&RecordIdle, reinterpret_cast<uintptr_t>(&idle));
    AddRecorded(1000, 0);
    PollAfter(10'000);
    ASSERT_EQ(Fired(), 1u);
    ASSERT_EQ(idle.waits.size(), 1u);

    // The counter has not moved since the last poll, so the poll succeeds but writes no wait and
    // leaves the idle callback uncalled.
    EXPECT_EQ(PollAfter(0), kUnset);
    EXPECT_EQ(Fired(), 1u);
    EXPECT_EQ(idle.waits.size(), 1u);
}

TEST_F(TimerListTest, LatePollFiresOnceAndDropsTheMissedFirings) {
    TimerEntry* entry = AddRecorded(1000, 0);
    // Five periods have gone by, yet the timer fires once and then counts a full period from this
    // poll. The four missed firings are not made up for.
    EXPECT_EQ(PollAfter(50'000), 1u);
    EXPECT_EQ(Fired(), 1u);
    EXPECT_EQ(entry->due, 10'000);
    PollAfter(9'999);
    EXPECT_EQ(Fired(), 1u);
    PollAfter(1);
    EXPECT_EQ(Fired(), 2u);
}

TEST_F(TimerListTest, EntriesFireInTheOrderOfAdding) {
    AddRecorded(100, 1);   // due after 100,000 ticks
    AddRecorded(1000, 2);  // due after 10,000 ticks
    AddRecorded(500, 3);   // due after 20,000 ticks
    // By now all three are due, the second ten times over and the third five times. Each fires
    // once, in the order of adding and not of due time.
    PollAfter(100'000);
    ASSERT_EQ(Fired(), 3u);
    EXPECT_EQ(recorder.firings[0].word2, 1u);
    EXPECT_EQ(recorder.firings[1].word2, 2u);
    EXPECT_EQ(recorder.firings[2].word2, 3u);
}

TEST_F(TimerListTest, EndedEntryIsReusedByTheNextAdd) {
    TimerEntry* first = AddRecorded(1000, 1);
    TimerEntry* second = AddRecorded(1000, 2);
    PollAfter(10'000);  // both fire and count once
    recorder.keep = false;
    // Both callbacks answer false, which ends their entries. With no active timer left the poll
    // reports no wait.
    EXPECT_EQ(PollAfter(10'000), TimerList::kNoWait);
    EXPECT_EQ(first->active, 0);
    EXPECT_EQ(second->active, 0);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    // Ended entries are pushed on the front of the free list, so the one that ended last comes
    // first and is the next to be reused.
    EXPECT_EQ(list.FreeList(), second);
    EXPECT_EQ(second->next, first);

    recorder.keep = true;
    TimerEntry* reused = AddRecorded(50, 9);
    EXPECT_EQ(reused, second);
    EXPECT_EQ(reused->active, 1);
    // The count from the entry's earlier life must not carry over into the new timer.
    EXPECT_EQ(reused->fireCount, 0u);
    EXPECT_EQ(reused->word2, 9u);
    EXPECT_EQ(reused->period, 200'000);
    EXPECT_EQ(list.FreeList(), first);
}

TEST_F(TimerListTest, RemoveUnlinksAndIgnoresEndedEntries) {
    TimerEntry* a = AddRecorded(1000, 1);
    TimerEntry* b = AddRecorded(1000, 2);
    TimerEntry* c = AddRecorded(1000, 3);
    list.Remove(b);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(list.FreeList(), b);
    // A second Remove must not push the entry again: b is already the head of the free list and
    // would end up linked to itself.
    list.Remove(b);
    list.Remove(nullptr);
    EXPECT_EQ(list.FreeList(), b);
    EXPECT_EQ(b->next, nullptr);

    list.Remove(c);
    EXPECT_EQ(list.Tail(), a);
    list.Remove(a);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);

    // Both neighbours and the ends were unlinked above, so a poll after a full period finds
    // nothing to fire.
    PollAfter(10'000);
    EXPECT_EQ(Fired(), 0u);
}

// A callback that ends its own entry through Remove and adds a new entry at the tail.
struct Juggler {
    TimerList* list = nullptr;
    // Filled in after the add, because the callback can only remove its entry once it knows the
    // pointer.
    TimerEntry* own = nullptr;
    Recorder* recorder = nullptr;
    TimerEntry* added = nullptr;
};

bool Juggle(uintptr_t word1, uintptr_t, uintptr_t, uint64_t*) {
    auto* juggler = reinterpret_cast<Juggler*>(word1);
    // Removing comes before adding, so the add takes back this very entry while the list is still
    // in the middle of its walk.
    juggler->list->Remove(juggler->own);
    juggler->added =
        juggler->list->Add(1000, &Record, reinterpret_cast<uintptr_t>(juggler->recorder), 99, 0);
    // Asks to keep an entry that has already ended and now holds a new timer. The list must not
    // apply the answer to that new timer.
    return true;
}

// Whether the juggling entry comes before or after the plain one, or is the only entry (so that
// its add finds the active list empty), the walk goes on with the entries that follow it and the
// added timer counts one period from the poll.
TEST(TimerListWalkTest, CallbacksMayEndTheirOwnEntryAndAddEntries) {
    enum class Order { JugglerFirst, JugglerLast, JugglerAlone };
    struct Case {
        Order order;
        // Used only to name the case when a check fails.
        const char* name;
        // word2 of the recorded firings after the first and after the second poll.
        std::vector<uintptr_t> afterFirst;
        std::vector<uintptr_t> afterSecond;
    };
    // The first poll fires the plain timer but not the new one, which is due a period later. In
    // the second poll both fire, the new one last because it was added at the tail.
    const Case cases[] = {
        {Order::JugglerFirst, "juggler first", {2}, {2, 2, 99}},
        {Order::JugglerLast, "juggler last", {2}, {2, 2, 99}},
        {Order::JugglerAlone, "juggler alone", {}, {99}},
    };
    const auto words = [](const Recorder& recorder) {
        std::vector<uintptr_t> out;
        for (const Firing& firing : recorder.firings) {
            out.push_back(firing.word2);
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCounter clock;
        TimerList list(&clock);
        Recorder recorder;
        Juggler juggler{&list, nullptr, &recorder, nullptr};
        const auto addJuggler = [&] {
            juggler.own = list.Add(1000, &Juggle, reinterpret_cast<uintptr_t>(&juggler), 0, 0);
        };
        const auto addPlain = [&] {
            list.Add(1000, &Record, reinterpret_cast<uintptr_t>(&recorder), 2, 0);
        };
        if (c.order == Order::JugglerLast) {
            addPlain();
        }
        addJuggler();
        if (c.order == Order::JugglerFirst) {
            addPlain();
        }

        clock.now += 10'000;
        uint32_t wait = 0;
        ASSERT_TRUE(list.Poll(&wait));
        // The next timer is due in 10,000 ticks, which is 1 ms.
        EXPECT_EQ(wait, 1u);
        EXPECT_EQ(words(recorder), c.afterFirst);
        // The ended entry went to the free list and the add took it back as a new timer.
        ASSERT_EQ(juggler.added, juggler.own);
        EXPECT_EQ(juggler.added->active, 1);
        EXPECT_EQ(juggler.added->fireCount, 0u);
        EXPECT_EQ(list.Tail(), juggler.added);
        // The 10,000 ticks that this poll takes off older entries must not be taken off the new
        // one as well, or it would be due at once.
        EXPECT_EQ(juggler.added->due, 10'000);
        // The single ended entry is in use again, so nothing is left to reuse.
        EXPECT_EQ(list.FreeList(), nullptr);

        clock.now += 10'000;
        ASSERT_TRUE(list.Poll(nullptr));
        EXPECT_EQ(words(recorder), c.afterSecond);
    }
}

// A window's timer handler may stop other timers of its window as well as its own, in any
// order: a timer once stopped never fires again, and the walk goes on with the timers that are
// still running.
struct Stopper {
    TimerList* list = nullptr;
    // The order matters: an ended entry moves to the free list and its next link then leads there,
    // so a walk that simply followed that link would leave the active list.
    std::vector<TimerEntry*> stops;
    int calls = 0;
};

bool StopTimers(uintptr_t word1, uintptr_t, uintptr_t, uint64_t*) {
    auto* stopper = reinterpret_cast<Stopper*>(word1);
    ++stopper->calls;
    for (TimerEntry* entry : stopper->stops) {
        stopper->list->Remove(entry);
    }
    // Answers true even after stopping its own timer; that must not bring the timer back.
    return true;
}

TEST(TimerListWalkTest, ACallbackMayEndOtherEntriesAsWellAsItsOwn) {
    // Timers 0 to 3 are added in this order; timer 2 is the stopper. stops: the timers it
    // stops, in this order (2 is itself).
    struct Case {
        const char* name;
        std::vector<int> stops;
        std::vector<int> running;
    };
    // The stopper removes itself in each case and differs in which neighbours go with it and in
    // what order. The last case leaves the active list empty in the middle of a walk.
    const Case cases[] = {
        {"itself, then the one before", {2, 1}, {0, 3}},
        {"itself, then the two before", {2, 1, 0}, {3}},
        {"the one before, then itself", {1, 2}, {0, 3}},
        {"itself, then the one after", {2, 3}, {0, 1}},
        {"itself, then all others", {2, 3, 0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCounter clock;
        TimerList list(&clock);
        Recorder recorder;
        Stopper stopper{&list, {}, 0};
        TimerEntry* timers[4] = {};
        for (int i = 0; i < 4; ++i) {
            timers[i] =
                i == 2 ? list.Add(1000, &StopTimers, reinterpret_cast<uintptr_t>(&stopper), 2, 0)
                       : list.Add(1000, &Record, reinterpret_cast<uintptr_t>(&recorder),
                                  static_cast<uintptr_t>(i), 0);
        }
        // Filled only after all four adds, since timer 3 does not exist yet when the stopper is
        // registered.
        for (int i : c.stops) {
            stopper.stops.push_back(timers[i]);
        }
        for (int poll = 0; poll < 3; ++poll) {
            clock.now += 10'000;
            ASSERT_TRUE(list.Poll(nullptr));
        }
        // The stopper ends itself in the first of the three polls, so it is never called again.
        EXPECT_EQ(stopper.calls, 1);
        std::vector<int> active;
        for (TimerEntry* entry = list.Head(); entry != nullptr; entry = entry->next) {
            active.push_back(static_cast<int>(entry->word2));
        }
        EXPECT_EQ(active, c.running);
        // Timers stopped before the poll reached them never fire; the others fire every poll.
        std::vector<int> fired(4, 0);
        for (const Firing& firing : recorder.firings) {
            ++fired[firing.word2];
        }
        for (int i : {0, 1, 3}) {
            const bool stopped = std::find(c.stops.begin(), c.stops.end(), i) != c.stops.end();
            // Timers 0 and 1 stand before the stopper, so they fire once in the first poll even if
            // it then stops them. Timer 3 comes after it and, if stopped, never fires. One that is
            // not stopped fires in all three polls.
            const int expected = !stopped ? 3 : i < 2 ? 1 : 0;
            EXPECT_EQ(fired[i], expected) << "timer " << i;
        }
        int freeCount = 0;
        for (TimerEntry* entry = list.FreeList(); entry != nullptr; entry = entry->next) {
            EXPECT_EQ(entry->active, 0);
            ++freeCount;
        }
        // Each stopped timer has to be on the free list exactly once, neither lost nor pushed
        // twice.
        EXPECT_EQ(freeCount, static_cast<int>(c.stops.size()));
    }
}

TEST_F(TimerListTest, IdleCallbackAloneGetsTheWait) {
    IdleLog idle;
    list.SetIdleCallback(&RecordIdle, reinterpret_cast<uintptr_t>(&idle));
    AddRecorded(4, 0);  // 2,500,000 ticks, 250 ms
    clock.now += 500'000;
    EXPECT_TRUE(list.Poll(nullptr));
    // 2,000,000 ticks remain, which is 200 ms. The callback gets them although no out parameter
    // was passed.
    EXPECT_EQ(idle.waits, std::vector<int32_t>{200});
}

TEST_F(TimerListTest, CounterGoingBackRebasesWithoutFiring) {
    TimerEntry* entry = AddRecorded(1000, 0);
    // The counter is now below the base. Taken as an unsigned difference, the elapsed time would
    // be huge and would fire the timer.
    clock.now -= 5;
    uint32_t wait = kUnset;
    EXPECT_TRUE(list.Poll(&wait));
    EXPECT_EQ(wait, kUnset);
    // The base moves to the new reading and the due time is kept, so the timer still has a full
    // period of 10,000 ticks ahead.
    EXPECT_EQ(list.Base(), clock.now);
    EXPECT_EQ(entry->due, 10'000);
    PollAfter(10'000);
    EXPECT_EQ(Fired(), 1u);
}

TEST_F(TimerListTest, FrequencyChangeScalesTheRemainingTime) {
    TimerEntry* slow = AddRecorded(10, 0);
    TimerEntry* fast = AddRecorded(1000, 1);
    PollAfter(400'000);  // the fast one fires; the slow one has 600,000 ticks left
    ASSERT_EQ(Fired(), 1u);

    clock.frequency = 1'000'000;
    clock.now += 123;
    // A poll that meets a new frequency only converts the list: it fires nothing, reports no wait
    // and drops the 123 ticks, which belong to neither frequency.
    EXPECT_EQ(PollAfter(0), kUnset);
    EXPECT_EQ(Fired(), 1u);
    EXPECT_EQ(list.Frequency(), 1'000'000u);
    EXPECT_EQ(list.Base(), clock.now);
    EXPECT_EQ(list.NextDue(), 0);
    EXPECT_EQ(slow->period, 100'000);
    // The 600,000 ticks left at 10 MHz become 60,000 at 1 MHz; both are 60 ms.
    EXPECT_EQ(slow->due, 60'000);
    EXPECT_EQ(fast->period, 1'000);
    EXPECT_EQ(fast->due, 1'000);
}

TEST_F(TimerListTest, AddAtAnotherFrequencyRebasesTheList) {
    TimerEntry* first = AddRecorded(10, 0);
    PollAfter(500'000);
    clock.frequency = kTenMHz * 2;
    TimerEntry* second = AddRecorded(10, 1);
    EXPECT_EQ(list.Frequency(), kTenMHz * 2);
    EXPECT_EQ(list.Base(), clock.now);
    // The 500,000 ticks left are doubled along with the frequency, so the first timer keeps its 50
    // ms. The new one gets a full period at 20 MHz.
    EXPECT_EQ(first->due, 1'000'000);
    EXPECT_EQ(second->due, 2'000'000);
}

TEST_F(TimerListTest, RestartForgivesTheTimeNobodyPolled) {
    TimerEntry* entry = AddRecorded(10, 0);
    PollAfter(300'000);
    clock.now += 50'000'000;  // a long pause without polls
    // Moves the base to the present and leaves the due times alone, so the pause does not count.
    // Without it the next poll would find the timer long overdue.
    list.Restart();
    EXPECT_EQ(list.Base(), clock.now);
    EXPECT_EQ(entry->due, 700'000);
    PollAfter(699'999);
    EXPECT_EQ(Fired(), 0u);
    PollAfter(1);
    EXPECT_EQ(Fired(), 1u);
}

TEST_F(TimerListTest, RestartOfAnEmptyListChangesNothing) {
    list.Restart();
    // With no active entry Restart does not read the clock, so frequency and base keep their
    // initial zeros.
    EXPECT_EQ(list.Frequency(), 0u);
    EXPECT_EQ(list.Base(), 0u);

    TimerEntry* entry = AddRecorded(10, 0);
    // A list whose only entry has ended counts as empty too, so its base stays put below.
    list.Remove(entry);
    const uint64_t base = list.Base();
    clock.now += 777;
    list.Restart();
    EXPECT_EQ(list.Base(), base);
}

TEST_F(TimerListTest, ClockFailuresAreReported) {
    clock.failFrequency = true;
    // An add needs both the frequency and the counter. If either cannot be read it answers null.
    EXPECT_EQ(AddRecorded(10, 0), nullptr);
    clock.failFrequency = false;
    clock.failCounter = true;
    EXPECT_EQ(AddRecorded(10, 0), nullptr);
    clock.failCounter = false;

    TimerEntry* entry = AddRecorded(10, 0);
    ASSERT_NE(entry, nullptr);
    clock.failCounter = true;
    // Two full periods pass, but without a reading neither Poll nor Restart may change the entry.
    clock.now += 2'000'000;
    EXPECT_FALSE(list.Poll(nullptr));
    list.Restart();
    EXPECT_EQ(Fired(), 0u);
    EXPECT_EQ(entry->due, 1'000'000);
}

TEST_F(TimerListTest, DeletingEntries) {
    AddRecorded(10, 1);
    TimerEntry* ended = AddRecorded(10, 2);
    AddRecorded(10, 3);
    list.Remove(ended);
    const uint64_t base = list.Base();

    // Frees the ended entries only, after which the pointer in ended must not be used again. The
    // active timers stay.
    list.DeleteFree();
    EXPECT_EQ(list.FreeList(), nullptr);
    EXPECT_NE(list.Head(), nullptr);

    list.DeleteActive();
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    // No timer is left to wait for, so the next due time goes back to 0.
    EXPECT_EQ(list.NextDue(), 0);

    list.Remove(AddRecorded(10, 4));
    AddRecorded(10, 5);
    // Walks the list, which moves the base on by one tick and leaves a next due time other than 0
    // for Clear to reset.
    PollAfter(1);
    list.Clear();
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.FreeList(), nullptr);
    EXPECT_EQ(list.NextDue(), 0);
    // Clear drops the entries but keeps the frequency and the base that were read earlier.
    EXPECT_EQ(list.Frequency(), kTenMHz);
    EXPECT_NE(list.Base(), base);
}

TEST(TimerListHostClockTest, RunsOnTheHostCounter) {
    // Built without a counter source, the list reads the host's clock. Its speed is unknown here,
    // so the checks are limited to what holds on any host, and whether the timer fires is not
    // checked.
    TimerList list;
    Recorder recorder;
    TimerEntry* entry = list.Add(1, &Record, reinterpret_cast<uintptr_t>(&recorder), 0, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_GT(list.Frequency(), 0u);
    EXPECT_GE(entry->period, 1);
    EXPECT_TRUE(list.Poll(nullptr));
}

}  // namespace
}  // namespace common
