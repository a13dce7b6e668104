// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/timer_list.h"

#include <cmath>

#include "common/linked_list.h"
#include "common/system.h"

namespace common {

namespace {

// Keeps periodic timers on a doubly linked active list and measures their due times in counter
// ticks from one shared base. A poll compares the time elapsed since the base with the cached
// nearest due time; only when that has been reached does it walk the list, charge the elapsed
// ticks to the entries, fire those at zero or below and move the base to now. Adding a timer or
// rescaling the list zeroes the cached time, which forces the next poll to walk. Ended entries
// move to a free list, from which new timers are taken first.
class HostCounter : public CounterSource {
public:
    bool Frequency(uint64_t* out) override { return Clock::Frequency(out); }
    bool Counter(uint64_t* out) override { return Clock::Counter(out); }
};

// One instance serves every list built without a source; it holds no state of its own.
HostCounter& HostClock() {
    static HostCounter clock;
    return clock;
}

}  // namespace

TimerList::TimerList(CounterSource* source) : source_(source ? source : &HostClock()) {}

TimerList::~TimerList() {
    Clear();
}

// Rounds to the nearest tick: 1000 counts per second at rate 3 gives 333. The floor of 1 matters
// because SetClock divides by the period.
int64_t TimerList::PeriodOf(int32_t rate, uint64_t frequency) {
    const double period =
        std::floor(static_cast<double>(frequency) / static_cast<double>(rate) + 0.5);
    return period < 1.0 ? 1 : static_cast<int64_t>(period);
}

bool TimerList::ReadClock(uint64_t* frequency, uint64_t* now) {
    return source_->Frequency(frequency) && source_->Counter(now);
}

TimerEntry* TimerList::Add(int32_t rateHz, TimerCallback callback, uintptr_t word1, uintptr_t word2,
                           uintptr_t word3) {
    uint64_t frequency = 0;
    uint64_t now = 0;
    if (!ReadClock(&frequency, &now)) {
        return nullptr;
    }
    // Inside a poll's walk the base stays even when the callback ended the last entry: the walk
    // still charges the elapsed time from it, so the new entry must count from it too.
    if (head_ == nullptr && firing_ == nullptr) {
        frequency_ = frequency;
        base_ = now;
    } else if (frequency != frequency_) {
        SetClock(frequency, now);
    }

    // The entry ended last is reused first, so an old pointer to an ended timer may come to name a
    // new one.
    TimerEntry* entry = freeList_;
    if (entry != nullptr) {
        freeList_ = entry->next;
    } else {
        entry = new TimerEntry();
    }
    entry->active = 1;
    entry->rate = rateHz > 0 ? rateHz : kFastestRate;
    entry->word1 = word1;
    entry->word2 = word2;
    entry->word3 = word3;
    entry->callback = callback;
    entry->fireCount = 0;
    entry->period = PeriodOf(entry->rate, frequency);
    // Due times count from the base, not from now. With base 1000, now 1400 and period 100 the
    // entry is due at 500, which is counter value 1500.
    entry->due = entry->period + static_cast<int64_t>(now - base_);

    LinkAtTail(head_, tail_, entry);

    // The cached time may lie beyond the new entry's due time, and the next poll would then skip
    // the walk that fires it.
    nextDue_ = 0;
    return entry;
}

// Reads prev before the links change. If B of A, B, C ends itself and then A, beforeFiring_ goes
// from A to null and the walk resumes at the head, C.
void TimerList::Unlink(TimerEntry* entry) {
    if (entry == firing_ && !firingEnded_) {
        firingEnded_ = true;
        beforeFiring_ = entry->prev;
    } else if (firingEnded_ && entry == beforeFiring_) {
        // The walk goes on after the entry that preceded the firing one: once that is ended
        // too, after the one before it, which is still on the active list.
        beforeFiring_ = entry->prev;
    }
    UnlinkEntry(head_, tail_, entry);
}

// Unlinking comes first, since the free list then overwrites next.
void TimerList::End(TimerEntry* entry) {
    Unlink(entry);
    entry->active = 0;
    entry->next = freeList_;
    freeList_ = entry;
}

void TimerList::Remove(TimerEntry* entry) {
    if (entry == nullptr || entry->active == 0) {
        return;
    }
    // nextDue stays: at worst the next poll walks the list early, which fires nothing early.
    End(entry);
}

bool TimerList::Poll(uint32_t* waitMs) {
    if (head_ == nullptr) {
        nextDue_ = 0;
        if (idleCallback_ != nullptr) {
            idleCallback_(idleContext_, -1);
        }
        if (waitMs != nullptr) {
            *waitMs = kNoWait;
        }
        return true;
    }

    uint64_t frequency = 0;
    uint64_t now = 0;
    if (!ReadClock(&frequency, &now)) {
        return false;
    }
    if (frequency != frequency_) {
        SetClock(frequency, now);
        return true;
    }
    // The unsigned difference survives a wrap of the counter; as a signed value it is negative
    // when the counter went back.
    const auto elapsed = static_cast<int64_t>(now - base_);
    if (elapsed == 0) {
        return true;
    }
    if (elapsed < 0) {
        // The counter went back: start measuring again from here.
        base_ = now;
        return true;
    }

    int64_t remaining = 0;
    // Nothing is due, so base and due times stay untouched: nearest 500 and elapsed 200 leave 300.
    if (nextDue_ > elapsed) {
        remaining = nextDue_ - elapsed;
    } else {
        int64_t nearest = 0;
        auto takePart = [&nearest](const TimerEntry* entry) {
            if (entry->due > 0 && (nearest == 0 || entry->due < nearest)) {
                nearest = entry->due;
            }
        };
        TimerEntry* entry = head_;
        while (entry != nullptr) {
            entry->due -= elapsed;
            if (entry->due > 0) {
                takePart(entry);
                entry = entry->next;
                continue;
            }
            firing_ = entry;
            firingEnded_ = false;
            const bool keep =
                entry->callback == nullptr ||
                entry->callback(entry->word1, entry->word2, entry->word3, &entry->fireCount);
            firing_ = nullptr;
            if (firingEnded_) {
                // Ended by its own callback, which may have added entries or even reused this
                // one for a new timer at the tail: go on with whatever now follows the entry
                // that preceded it.
                entry = beforeFiring_ != nullptr ? beforeFiring_->next : head_;
            } else if (keep) {
                ++entry->fireCount;
                // Counted from the new base: with period 100, a firing due at 100 but polled at
                // 250 is followed by one at 350.
                entry->due = entry->period;
                takePart(entry);
                entry = entry->next;
            } else {
                TimerEntry* next = entry->next;
                End(entry);
                entry = next;
            }
        }
        // Moved only after the walk, because entries added by callbacks count from the old base
        // and are charged when the walk reaches them.
        base_ = now;
        nextDue_ = nearest;
        remaining = nearest;
    }

    if (idleCallback_ == nullptr && waitMs == nullptr) {
        return true;
    }
    uint32_t ms = kNoWait;
    if (remaining > 0) {
        const double wait =
            std::floor(static_cast<double>(remaining) / static_cast<double>(frequency) * 1000.0);
        if (wait < 1.0) {
            ms = 1;
        } else if (wait < static_cast<double>(kNoWait)) {
            ms = static_cast<uint32_t>(wait);
        } else {
            // Stays one below kNoWait, which means that nothing is scheduled.
            ms = kNoWait - 1;
        }
    }
    if (idleCallback_ != nullptr) {
        idleCallback_(idleContext_, static_cast<int32_t>(ms));
    }
    if (waitMs != nullptr) {
        *waitMs = ms;
    }
    return true;
}

void TimerList::SetClock(uint64_t frequency, uint64_t now) {
    for (TimerEntry* entry = head_; entry != nullptr; entry = entry->next) {
        const int64_t period = PeriodOf(entry->rate, frequency);
        // Keeps the fraction of the period: due 40 of 100 becomes 80 of 200. Ticks since the old
        // base are not charged.
        entry->due = static_cast<int64_t>(
            std::floor(static_cast<double>(period) * static_cast<double>(entry->due) /
                           static_cast<double>(entry->period) +
                       0.5));
        entry->period = period;
    }
    frequency_ = frequency;
    base_ = now;
    nextDue_ = 0;
}

void TimerList::Restart() {
    if (head_ == nullptr) {
        return;
    }
    uint64_t frequency = 0;
    uint64_t now = 0;
    if (ReadClock(&frequency, &now)) {
        SetClock(frequency, now);
    }
}

// Bypasses the free list, so it must not run inside a callback: the walk still uses the firing
// entry afterwards.
void TimerList::DeleteActive() {
    while (head_ != nullptr) {
        TimerEntry* next = head_->next;
        delete head_;
        head_ = next;
    }
    tail_ = nullptr;
    nextDue_ = 0;
}

void TimerList::DeleteFree() {
    while (freeList_ != nullptr) {
        TimerEntry* next = freeList_->next;
        delete freeList_;
        freeList_ = next;
    }
}

void TimerList::Clear() {
    DeleteActive();
    DeleteFree();
}

}  // namespace common
