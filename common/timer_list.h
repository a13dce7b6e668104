// SPDX-License-Identifier: GPL-2.0-or-later
// Any number of periodic timers driven from one host timer. Each entry fires at a rate in Hz,
// converted into a period of a performance counter; the owner polls the list as often as it
// likes, and a poll fires every entry that has come due (at most once each, in the order of
// adding) and works out how long the owner may wait before the next one. Missed firings are
// dropped: after a late poll the next firing is one full period later.
//
// The list has no lock: one owner serialises every call. A callback may add entries and end
// entries, its own or others (an ended entry never fires again), but must not poll the list
// again.
#pragma once

#include <cstdint>

namespace common {

// Answers true to keep the entry running, false to end it. fireCount points at the number of
// firings that returned true since the entry was added.
using TimerCallback = bool (*)(uintptr_t word1, uintptr_t word2, uintptr_t word3,
                               uint64_t* fireCount);
// Told after a poll how long the owner may wait; waitMs is -1 when no entry is scheduled.
using TimerIdleCallback = void (*)(uintptr_t context, int32_t waitMs);

struct TimerEntry {
    // 1 on the active list, 0 on the free list.
    uint8_t active = 0;
    // Firing rate in Hz.
    int32_t rate = 0;
    // Counter ticks between firings, at least 1.
    int64_t period = 1;
    // Counter ticks from the list's base until the entry is due.
    int64_t due = 0;
    TimerEntry* next = nullptr;
    TimerEntry* prev = nullptr;
    uintptr_t word1 = 0;
    uintptr_t word2 = 0;
    uintptr_t word3 = 0;
    TimerCallback callback = nullptr;
    uint64_t fireCount = 0;
};

// The performance counter the list measures time with.
class CounterSource {
public:
    virtual ~CounterSource() = default;
    // Counts per second.
    virtual bool Frequency(uint64_t* out) = 0;
    virtual bool Counter(uint64_t* out) = 0;
};

class TimerList {
public:
    // The rate stored for a rate of 0 or less: one counter tick per period.
    static constexpr int32_t kFastestRate = 2147483647;
    static constexpr uint32_t kNoWait = 0xFFFFFFFF;

    // source null: the host clock. A given source must outlive the list.
    explicit TimerList(CounterSource* source = nullptr);
    TimerList(const TimerList&) = delete;
    TimerList& operator=(const TimerList&) = delete;
    ~TimerList();

    // Starts a timer that first falls due one period from now. The entry stays valid (on the
    // free list once ended) until Clear, DeleteActive or DeleteFree deletes it. Null only when
    // the clock cannot be read.
    TimerEntry* Add(int32_t rateHz, TimerCallback callback, uintptr_t word1, uintptr_t word2,
                    uintptr_t word3);
    // Ends a timer; nothing happens for null or an entry that has already ended.
    void Remove(TimerEntry* entry);
    // Fires the due entries and reports the wait in milliseconds (kNoWait when nothing is
    // scheduled) to the idle callback and to waitMs (both optional). A poll that finds the
    // counter unmoved or moved back, or its frequency changed, fires nothing and reports no
    // wait. False only when the clock cannot be read.
    bool Poll(uint32_t* waitMs);
    // Re-bases the list on the current counter value, so that the time nobody polled is not
    // charged to the entries. Nothing happens on an empty list.
    void Restart();
    // Re-bases the list on counter frequency and value now, scaling every remaining time to
    // the new frequency.
    void SetClock(uint64_t frequency, uint64_t now);
    // Deletes every entry of both lists; the frequency and base stay.
    void Clear();
    // Deletes the entries of the active list (they are not kept for reuse).
    void DeleteActive();
    // Deletes the ended entries kept for reuse.
    void DeleteFree();

    void SetIdleCallback(TimerIdleCallback callback, uintptr_t context) {
        idleCallback_ = callback;
        idleContext_ = context;
    }

    TimerEntry* Head() const { return head_; }
    TimerEntry* Tail() const { return tail_; }
    TimerEntry* FreeList() const { return freeList_; }
    uint64_t Frequency() const { return frequency_; }
    uint64_t Base() const { return base_; }
    // The smallest positive due time found by the last walk; 0 makes the next poll walk.
    int64_t NextDue() const { return nextDue_; }

private:
    bool ReadClock(uint64_t* frequency, uint64_t* now);
    void Unlink(TimerEntry* entry);
    void End(TimerEntry* entry);
    static int64_t PeriodOf(int32_t rate, uint64_t frequency);

    CounterSource* source_ = nullptr;
    TimerEntry* head_ = nullptr;
    TimerEntry* tail_ = nullptr;
    TimerEntry* freeList_ = nullptr;
    uint64_t frequency_ = 0;
    uint64_t base_ = 0;
    TimerIdleCallback idleCallback_ = nullptr;
    uintptr_t idleContext_ = 0;
    int64_t nextDue_ = 0;
    // The entry whose callback runs during a poll; whether that callback ended it, and the
    // nearest entry before it that is still active.
    TimerEntry* firing_ = nullptr;
    bool firingEnded_ = false;
    TimerEntry* beforeFiring_ = nullptr;
};

}  // namespace common
