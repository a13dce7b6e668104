// SPDX-License-Identifier: GPL-2.0-or-later
// Concurrency primitives: a recursive lock with its scoped holder, and a worker thread that runs
// one procedure and can be parked at pause points, started, stopped with a time-out and, as a
// last resort, abandoned.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace common {

// A recursive critical section with the hold count of its current owner. The depth is only read
// and written by the thread that holds the section.
struct RecursiveLock {
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    // Enters the section, then raises the depth.
    void Enter();
    // Lowers the depth while it is above 0, then leaves the section.
    void Leave();

    std::recursive_mutex section;
    uint32_t depth = 0;
};

// Holds a RecursiveLock for its scope; a null lock makes it do nothing.
class LockGuard {
public:
    explicit LockGuard(RecursiveLock* lock);
    ~LockGuard();
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    RecursiveLock* lock_ = nullptr;
};

// A manual-reset event: once set it releases every waiter, present and future, until reset.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled = false) : signalled_(signalled) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet();
    void Wait();
    // Whether the event was set within ms milliseconds.
    bool WaitFor(int ms);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

// A worker thread running procedure(argument). The owner starts it (optionally held at its
// entry), asks it to pause, resumes and stops it; the procedure parks itself at PausePoint. The
// owner makes the procedure return by a flag of its own before calling Stop.
class Thread {
public:
    using Procedure = uint32_t (*)(void* argument);

    // Priority levels of Start; any other level leaves the host's priority as it is.
    static constexpr int kPriorityIdle = 1;
    static constexpr int kPriorityBelowNormal = 2;
    static constexpr int kPriorityNormal = 3;
    static constexpr int kPriorityAboveNormal = 4;
    static constexpr int kPriorityTimeCritical = 5;

    // Exit codes of the host thread: 0 when the procedure returned 0, all ones otherwise.
    static constexpr uint32_t kExitSuccess = 0;
    static constexpr uint32_t kExitFailure = 0xFFFFFFFFu;

    Thread(Procedure procedure, void* argument);
    // Stop without a time limit; when that fails, Terminate.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the host thread; false when it is running already, has no procedure, or the host
    // refuses. A thread started paused waits at its entry until Resume or Stop.
    bool Start(bool paused, int level);
    // Asks the thread to park at its next PausePoint(true).
    void RequestPause();
    // Called by the thread itself. With onlyIfRequested and no pending request returns false at
    // once; otherwise parks until Resume or Stop (true) unless a release arrived since the last
    // pause request; false when the thread cannot be parked.
    bool PausePoint(bool onlyIfRequested);
    // Drops a pending pause request and releases a parked thread. A thread that is about to park
    // when this arrives does not park. False when not running.
    bool Resume();
    // Releases a parked thread and waits up to timeoutMs (negative: without limit) for the
    // procedure to return; false when it still runs (it then keeps its handles).
    bool Stop(int timeoutMs);
    // A host thread cannot be killed safely here: the thread is let go (detached), counted as not
    // running, and a warning is logged. Whatever its procedure does afterwards is not waited for.
    bool Terminate();
    // Reads the flag without taking the lock.
    bool IsRunning() const;

    bool IsPaused() const;
    bool IsPauseRequested() const;
    // The procedure's last return value; 1 until it has returned.
    uint32_t Result() const;
    // Exit code of the last host thread that ended on its own.
    uint32_t ExitCode() const;

private:
    class Event;
    struct State;

    static void Entry(std::shared_ptr<State> state, uint64_t generation);
    void CloseHandles();

    // The host thread keeps the state alive, so a thread that was let go by Terminate never
    // touches a destroyed Thread.
    std::shared_ptr<State> state_;
    std::thread handle_;
};

}  // namespace common
