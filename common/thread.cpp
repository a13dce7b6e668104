// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <system_error>

namespace common {

void RecursiveLock::Enter() {
    section.lock();
    ++depth;
}

void RecursiveLock::Leave() {
    if (depth > 0) {
        --depth;
    }
    section.unlock();
}

LockGuard::LockGuard(RecursiveLock* lock) : lock_(lock) {
    if (lock_ != nullptr) {
        lock_->Enter();
    }
}

LockGuard::~LockGuard() {
    if (lock_ != nullptr) {
        lock_->Leave();
    }
}

void ManualResetEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

bool ManualResetEvent::IsSet() {
    std::lock_guard<std::mutex> guard(mutex_);
    return signalled_;
}

void ManualResetEvent::Wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [this] { return signalled_; });
}

bool ManualResetEvent::WaitFor(int ms) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return signalled_; });
}

class Thread::Event : public ManualResetEvent {
public:
    using ManualResetEvent::ManualResetEvent;
};

// Everything the host thread touches. All fields but `running` change only under `lock`;
// `running` is atomic so that IsRunning may read it without the lock.
struct Thread::State {
    State(Procedure p, void* a) : procedure(p), argument(a) {}

    // Set: the thread may run; reset: it waits at its entry or at a pause point. Null when no
    // thread exists.
    std::shared_ptr<Event> runEvent;
    // Set by the host thread of the current run once its procedure has returned.
    std::shared_ptr<Event> doneEvent;
    Procedure procedure = nullptr;
    void* argument = nullptr;
    uint32_t result = 1;
    uint32_t exitCode = kExitSuccess;
    std::atomic<bool> running{false};
    bool paused = false;
    bool pauseRequested = false;
    // A release (Resume or Stop) reached the thread while it was not parked; its next pause
    // point that would park returns at once instead, so the release is not lost.
    bool releasePending = false;
    // Counts runs and abandonments; a host thread acts on the state only while the generation
    // it was started with is current.
    uint64_t generation = 0;
    int level = 0;
    // Kept off offset 0: g++ 12 otherwise takes the null test of LockGuard for a null State and
    // reports false overflows on the atomic loads.
    RecursiveLock lock;
};

namespace {

// Nice values relative to the one the new thread inherits. Raising a priority (a negative
// step) needs privileges that a desktop user usually lacks; the host's refusal is ignored.
bool NiceStep(int level, int* step) {
    switch (level) {
        case Thread::kPriorityIdle:
            *step = 19;
            return true;
        case Thread::kPriorityBelowNormal:
            *step = 5;
            return true;
        case Thread::kPriorityNormal:
            *step = 0;
            return true;
        case Thread::kPriorityAboveNormal:
            *step = -5;
            return true;
        case Thread::kPriorityTimeCritical:
            *step = -15;
            return true;
        default:
            return false;
    }
}

// Applies a priority level to the calling thread; on Linux a nice value belongs to one thread.
void ApplyPriority(int level) {
    int step = 0;
    if (!NiceStep(level, &step) || step == 0) {
        return;
    }
    const pid_t self = gettid();
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (base == -1 && errno != 0) {
        return;
    }
    int nice = base + step;
    nice = nice < -20 ? -20 : (nice > 19 ? 19 : nice);
    setpriority(PRIO_PROCESS, static_cast<id_t>(self), nice);
}

}  // namespace

Thread::Thread(Procedure procedure, void* argument)
    : state_(std::make_shared<State>(procedure, argument)) {}

Thread::~Thread() {
    if (!Stop(-1)) {
        Terminate();
    }
    LockGuard guard(&state_->lock);
    CloseHandles();
}

void Thread::CloseHandles() {
    // Only called with the lock held and `running` clear: a host thread that is still joinable
    // has cleared `running` and has nothing left to do but return.
    if (handle_.joinable()) {
        handle_.join();
    }
    state_->runEvent.reset();
    state_->doneEvent.reset();
}

bool Thread::Start(bool paused, int level) {
    State& s = *state_;
    LockGuard guard(&s.lock);
    if (s.running.load(std::memory_order_relaxed)) {
        return false;
    }
    s.result = 1;
    if (s.procedure == nullptr) {
        return false;
    }
    CloseHandles();
    s.pauseRequested = false;
    s.releasePending = false;
    s.runEvent = std::make_shared<Event>(!paused);
    s.doneEvent = std::make_shared<Event>(false);
    s.level = level;
    ++s.generation;
    try {
        handle_ = std::thread(Entry, state_, s.generation);
    } catch (const std::system_error&) {
        s.runEvent.reset();
        s.doneEvent.reset();
        s.paused = false;
        return false;
    }
    // The new thread enters only after this guard is left, so it sees these.
    s.running.store(true, std::memory_order_release);
    s.paused = paused;
    return true;
}

void Thread::Entry(std::shared_ptr<State> state, uint64_t generation) {
    State& s = *state;
    std::shared_ptr<Event> runEvent;
    std::shared_ptr<Event> doneEvent;
    int level = 0;
    {
        LockGuard guard(&s.lock);
        if (s.generation != generation) {
            return;
        }
        s.result = 1;
        runEvent = s.runEvent;
        doneEvent = s.doneEvent;
        level = s.level;
        if (s.procedure == nullptr) {
            s.exitCode = kExitFailure;
            s.running.store(false, std::memory_order_release);
            doneEvent->Set();
            return;
        }
    }
    ApplyPriority(level);
    runEvent->Wait();

    Procedure procedure = nullptr;
    void* argument = nullptr;
    {
        LockGuard guard(&s.lock);
        if (s.generation != generation) {
            return;  // abandoned while held at the entry
        }
        procedure = s.procedure;
        argument = s.argument;
    }
    const uint32_t result = procedure(argument);
    {
        LockGuard guard(&s.lock);
        if (s.generation != generation) {
            return;
        }
        s.result = result;
        s.exitCode = result == 0 ? kExitSuccess : kExitFailure;
        s.paused = false;
        s.running.store(false, std::memory_order_release);
    }
    doneEvent->Set();
}

void Thread::RequestPause() {
    LockGuard guard(&state_->lock);
    state_->pauseRequested = true;
    state_->releasePending = false;
}

bool Thread::PausePoint(bool onlyIfRequested) {
    State& s = *state_;
    std::shared_ptr<Event> runEvent;
    uint64_t generation = 0;
    {
        LockGuard guard(&s.lock);
        if (onlyIfRequested && !s.pauseRequested) {
            return false;
        }
        s.pauseRequested = false;
        if (!s.running.load(std::memory_order_relaxed) || !s.runEvent) {
            return false;
        }
        if (s.paused) {
            return true;
        }
        if (s.releasePending) {
            s.releasePending = false;
            return true;
        }
        s.runEvent->Reset();
        s.paused = true;
        runEvent = s.runEvent;
        generation = s.generation;
    }
    runEvent->Wait();
    // The releasing operation has cleared `paused`.
    LockGuard guard(&s.lock);
    return s.generation == generation;
}

bool Thread::Resume() {
    State& s = *state_;
    LockGuard guard(&s.lock);
    s.pauseRequested = false;
    if (!s.running.load(std::memory_order_relaxed) || !s.runEvent) {
        return false;
    }
    if (s.paused) {
        s.paused = false;
        s.runEvent->Set();
    } else {
        s.releasePending = true;
    }
    return true;
}

bool Thread::Stop(int timeoutMs) {
    State& s = *state_;
    std::shared_ptr<Event> doneEvent;
    {
        LockGuard guard(&s.lock);
        if (!s.running.load(std::memory_order_relaxed)) {
            CloseHandles();
            return true;
        }
        s.pauseRequested = false;
        if (s.paused && s.runEvent) {
            s.runEvent->Set();
            s.paused = false;
        } else {
            s.releasePending = true;
        }
        if (!handle_.joinable() || !s.doneEvent) {
            return false;
        }
        doneEvent = s.doneEvent;
    }
    if (timeoutMs < 0) {
        doneEvent->Wait();
    } else {
        doneEvent->WaitFor(timeoutMs);
    }
    LockGuard guard(&s.lock);
    if (s.running.load(std::memory_order_relaxed)) {
        return false;
    }
    CloseHandles();
    s.paused = false;
    return true;
}

bool Thread::Terminate() {
    State& s = *state_;
    LockGuard guard(&s.lock);
    if (!s.running.load(std::memory_order_relaxed)) {
        CloseHandles();
        return true;
    }
    if (!handle_.joinable()) {
        return false;
    }
    // A thread held at its entry or at a pause point stays held for good (its event is never set
    // again); one that runs its procedure runs on unobserved. Either way this object forgets it.
    handle_.detach();
    ++s.generation;
    s.pauseRequested = false;
    s.releasePending = false;
    s.runEvent.reset();
    s.doneEvent.reset();
    s.paused = false;
    s.running.store(false, std::memory_order_release);
    std::fputs("[WARNING] A thread that did not stop was detached and left to itself\n", stderr);
    return true;
}

bool Thread::IsRunning() const {
    return state_->running.load(std::memory_order_acquire);
}

bool Thread::IsPaused() const {
    LockGuard guard(&state_->lock);
    return state_->paused;
}

bool Thread::IsPauseRequested() const {
    LockGuard guard(&state_->lock);
    return state_->pauseRequested;
}

uint32_t Thread::Result() const {
    LockGuard guard(&state_->lock);
    return state_->result;
}

uint32_t Thread::ExitCode() const {
    LockGuard guard(&state_->lock);
    return state_->exitCode;
}

}  // namespace common
