// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace common {
namespace {

// Spins (yielding) until the condition holds; the handshakes below never depend on time.
template <typename Predicate>
void WaitUntil(Predicate condition) {
    // There is no deadline here: a condition that never comes true hangs the test instead of
    // failing it, so pass only one that another thread is bound to bring about.
    while (!condition()) {
        std::this_thread::yield();
    }
}

// A Thread whose procedure is a std::function, so each test writes its body inline.
class Worker {
public:
    explicit Worker(std::function<uint32_t(Thread&)> body) : body_(std::move(body)) {}

private:
    // Thread takes a plain function and a void pointer, so the Worker travels as that pointer and
    // is cast back here. The body gets its own Thread, which lets it call PausePoint on itself.
    static uint32_t Run(void* self) {
        Worker* worker = static_cast<Worker*>(self);
        return worker->body_(worker->thread);
    }
    // Declared first so that it outlives the thread, whose destructor waits for the procedure.
    std::function<uint32_t(Thread&)> body_;

public:
    // The address of this Worker goes to the thread, so a Worker has to stay where it was built.
    // Members are initialised in the order of declaration, so body_ is ready before the thread
    // that will call it.
    Thread thread{&Worker::Run, this};
};

// Whether another thread takes the lock's section at once (and gives it back).
bool TakenByAnotherThread(RecursiveLock& lock) {
    // The try has to come from a second thread, because the lock lets its holder in again and a
    // try by the caller would prove nothing.
    bool taken = false;
    std::thread other([&] {
        taken = lock.section.try_lock();
        // A lock must be given back by the thread that took it, so this happens before the helper
        // thread ends.
        if (taken) {
            lock.section.unlock();
        }
    });
    // The join also orders the write of the plain bool before the read below.
    other.join();
    return taken;
}

// A guard on null has to be built and destroyed without touching a lock. With a real lock, depth
// follows the nesting: 1, 2, back to 1, and 0 once the outer guard ends.
TEST(LockTest, NullGuardDoesNothingAndNestedGuardsCountDepth) {
    { LockGuard nothing(nullptr); }

    RecursiveLock lock;
    {
        LockGuard outer(&lock);
        EXPECT_EQ(lock.depth, 1u);
        {
            LockGuard inner(&lock);
            EXPECT_EQ(lock.depth, 2u);
        }
        EXPECT_EQ(lock.depth, 1u);
        // One level is still held, so the end of the inner guard must not have let other threads
        // in.
        EXPECT_FALSE(TakenByAnotherThread(lock));
    }
    EXPECT_EQ(lock.depth, 0u);
    EXPECT_TRUE(TakenByAnotherThread(lock));
}

TEST(LockTest, LeavingByHandNeverTakesDepthBelowZero) {
    RecursiveLock lock;
    lock.Enter();
    lock.depth = 0;  // as if a holder had already counted its release
    // Leave has to give the section back although the count is already 0, and must not count down
    // any further.
    lock.Leave();
    EXPECT_EQ(lock.depth, 0u);
    EXPECT_TRUE(lock.section.try_lock());
    // Undoes the try above, since a lock must not be destroyed while it is held.
    lock.section.unlock();
}

TEST(ManualResetEventTest, StaysSetForEveryWaiterUntilReset) {
    ManualResetEvent event;
    EXPECT_FALSE(event.WaitFor(1));
    // The setter may run before or after the main thread reaches Wait; the event has to let the
    // wait through in both orders.
    std::thread setter([&event] { event.Set(); });
    event.Wait();
    setter.join();
    // The Wait above did not use the event up, so even a wait of no length still finds it set.
    // Only Reset clears it.
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitFor(1));
    ManualResetEvent initiallySet(true);
    EXPECT_TRUE(initiallySet.WaitFor(0));
}

// With no thread behind it, Stop and Terminate have nothing left to do and report success, while
// Resume and PausePoint have nothing to act on and report false. Result reads 1 before the first
// run.
TEST(ThreadTest, NeverStartedThreadStopsAndTerminatesAtOnce) {
    Worker worker([](Thread&) { return 0u; });
    EXPECT_FALSE(worker.thread.IsRunning());
    EXPECT_EQ(worker.thread.Result(), 1u);
    EXPECT_TRUE(worker.thread.Stop(100));
    EXPECT_TRUE(worker.thread.Terminate());
    EXPECT_FALSE(worker.thread.Resume());
    // This call comes from the test's own thread. If it parked, nobody would be left to resume it.
    EXPECT_FALSE(worker.thread.PausePoint(false));
}

TEST(ThreadTest, StartWithoutProcedureFails) {
    Thread thread(nullptr, nullptr);
    EXPECT_FALSE(thread.Start(false, Thread::kPriorityNormal));
    EXPECT_FALSE(thread.IsRunning());
    // The failed Start must leave nothing to wait for, or this wait without limit would never
    // return.
    EXPECT_TRUE(thread.Stop(-1));
}

TEST(ThreadTest, ResultAndExitCodeFollowTheProcedure) {
    struct Case {
        uint32_t returned;
        uint32_t exitCode;
    };
    // Result keeps all 32 bits of the returned value, while ExitCode reduces it to success for 0
    // and failure for 7 and 0xFFFFFFFF.
    for (const Case& c : {Case{0, Thread::kExitSuccess}, Case{7, Thread::kExitFailure},
                          Case{0xFFFFFFFFu, Thread::kExitFailure}}) {
        SCOPED_TRACE(c.returned);
        // The two latches pin the procedure between its entry and its return, so the checks in the
        // middle see a thread that is certainly running. They are declared before the Worker
        // because the body holds references to them and must not outlive them.
        std::latch entered(1);
        std::latch finish(1);
        Worker worker([&](Thread&) {
            entered.count_down();
            finish.wait();
            return c.returned;
        });
        ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
        entered.wait();
        EXPECT_TRUE(worker.thread.IsRunning());
        // During a run Result reads 1, which none of the cases returns, so the check after Stop
        // shows that the real value replaced it.
        EXPECT_EQ(worker.thread.Result(), 1u);
        finish.count_down();
        EXPECT_TRUE(worker.thread.Stop(-1));
        EXPECT_FALSE(worker.thread.IsRunning());
        EXPECT_EQ(worker.thread.Result(), c.returned);
        EXPECT_EQ(worker.thread.ExitCode(), c.exitCode);
    }
}

TEST(ThreadTest, StartOnRunningThreadFailsAndChangesNothing) {
    std::latch entered(1);
    std::latch finish(1);
    std::atomic<int> runs{0};
    Worker worker([&](Thread&) {
        ++runs;
        entered.count_down();
        finish.wait();
        return 0u;
    });
    ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
    entered.wait();
    // The second Start asks for a paused, idle-priority thread, unlike the first, so that a partly
    // applied request would show up in IsPaused. The counter shows that the body was not entered
    // twice.
    EXPECT_FALSE(worker.thread.Start(true, Thread::kPriorityIdle));
    EXPECT_TRUE(worker.thread.IsRunning());
    EXPECT_FALSE(worker.thread.IsPaused());
    finish.count_down();
    EXPECT_TRUE(worker.thread.Stop(-1));
    EXPECT_EQ(runs.load(), 1);
}

TEST(ThreadTest, StartsAgainAfterTheProcedureReturned) {
    std::atomic<int> runs{0};
    // Each run returns its own number, so a Result left over from the previous round would be
    // noticed.
    Worker worker([&](Thread&) { return static_cast<uint32_t>(++runs); });
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
        // Waiting here for the end of the run matters, because a Start on a thread that is still
        // running is refused.
        EXPECT_TRUE(worker.thread.Stop(-1));
        EXPECT_EQ(worker.thread.Result(), static_cast<uint32_t>(round));
    }
}

TEST(ThreadTest, PausedStartHoldsTheProcedureUntilResume) {
    std::atomic<bool> resumed{false};
    std::atomic<bool> ranEarly{false};
    Worker worker([&](Thread&) {
        // True if the body was entered before the test raised the flag, that is, before Resume.
        ranEarly = !resumed.load();
        return 0u;
    });
    ASSERT_TRUE(worker.thread.Start(true, Thread::kPriorityNormal));
    // A thread held at its entry counts as running and as paused as soon as Start returns, so no
    // waiting loop is needed here.
    EXPECT_TRUE(worker.thread.IsRunning());
    EXPECT_TRUE(worker.thread.IsPaused());
    // The flag has to be raised before Resume; the other way round, a correctly held body could
    // still read false and look as if it had run early.
    resumed = true;
    EXPECT_TRUE(worker.thread.Resume());
    EXPECT_TRUE(worker.thread.Stop(-1));
    EXPECT_FALSE(ranEarly.load());
    EXPECT_EQ(worker.thread.Result(), 0u);
}

TEST(ThreadTest, StopReleasesAThreadHeldAtItsEntry) {
    std::atomic<bool> ran{false};
    Worker worker([&](Thread&) {
        ran = true;
        return 0u;
    });
    ASSERT_TRUE(worker.thread.Start(true, Thread::kPriorityNormal));
    // Nobody calls Resume, so Stop itself has to release the held thread. The procedure is then
    // run, not skipped.
    EXPECT_TRUE(worker.thread.Stop(-1));
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(worker.thread.IsPaused());
}

TEST(ThreadTest, PausePointHonoursOnlyARequestWhenAskedTo) {
    std::latch unrequestedChecked(1);
    std::latch requestMade(1);
    // The answers start as the opposite of what is expected, so one that was never stored fails
    // its check.
    std::atomic<bool> firstAnswer{true};
    std::atomic<bool> passed{false};
    std::atomic<bool> secondAnswer{false};
    Worker worker([&](Thread& self) {
        // With true as the argument the pause point parks only if a pause was requested, and its
        // answer tells whether it did. No request exists yet, so it goes straight through.
        firstAnswer = self.PausePoint(true);
        unrequestedChecked.count_down();
        // Holds the worker until the request is in place; otherwise the second pause point could
        // be passed before it.
        requestMade.wait();
        secondAnswer = self.PausePoint(true);
        passed = true;
        return 0u;
    });
    ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
    unrequestedChecked.wait();
    EXPECT_FALSE(firstAnswer.load());

    worker.thread.RequestPause();
    EXPECT_TRUE(worker.thread.IsPauseRequested());
    requestMade.count_down();
    // The latch only lets the worker go on, and it parks some time later, so the state has to be
    // awaited and not just checked.
    WaitUntil([&] { return worker.thread.IsPaused(); });
    EXPECT_FALSE(passed.load());
    // Parking uses the request up, which is why it is no longer pending although the thread is
    // still held.
    EXPECT_FALSE(worker.thread.IsPauseRequested());

    EXPECT_TRUE(worker.thread.Resume());
    EXPECT_TRUE(worker.thread.Stop(-1));
    EXPECT_TRUE(secondAnswer.load());
    EXPECT_FALSE(worker.thread.IsPaused());
    EXPECT_FALSE(worker.thread.IsPauseRequested());
}

TEST(ThreadTest, ResumeBeforeThePausePointDropsTheRequest) {
    std::latch settled(1);
    std::atomic<bool> answer{true};
    Worker worker([&](Thread& self) {
        // Keeps the worker away from the pause point until the request and the Resume have both
        // been made, in that order.
        settled.wait();
        answer = self.PausePoint(true);
        return 0u;
    });
    ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
    worker.thread.RequestPause();
    // Resume succeeds although the thread is not parked, and it cancels the pending request. The
    // pause point then finds nothing to honour and answers false.
    EXPECT_TRUE(worker.thread.Resume());
    EXPECT_FALSE(worker.thread.IsPauseRequested());
    EXPECT_FALSE(worker.thread.IsPaused());
    settled.count_down();
    EXPECT_TRUE(worker.thread.Stop(-1));
    EXPECT_FALSE(answer.load());
}

TEST(ThreadTest, UnconditionalPausePointParksWithoutARequest) {
    std::atomic<bool> passed{false};
    Worker worker([&](Thread& self) {
        const bool parked = self.PausePoint(false);
        passed = true;
        // Hands the answer out through the result: 0 if the pause point reports a park, 1 if not.
        return parked ? 0u : 1u;
    });
    ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
    WaitUntil([&] { return worker.thread.IsPaused(); });
    EXPECT_FALSE(passed.load());
    EXPECT_TRUE(worker.thread.Resume());
    EXPECT_TRUE(worker.thread.Stop(-1));
    EXPECT_EQ(worker.thread.Result(), 0u);
}

// The idle loop of a worker decides to park, and the owner's wake-up arrives before the park
// happens: the pause point must not then wait for a wake-up that has already come.
TEST(ThreadTest, ResumeBeforeTheThreadParksIsNotLost) {
    std::latch decided(1);
    std::latch woken(1);
    std::atomic<bool> passed{false};
    std::atomic<bool> parkedAnswer{false};
    Worker worker([&](Thread& self) {
        // The two latches force the critical order: the worker announces itself, the owner calls
        // Resume, and only then may the worker reach the pause point.
        decided.count_down();
        woken.wait();
        parkedAnswer = self.PausePoint(false);
        passed = true;
        return 0u;
    });
    ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
    decided.wait();
    EXPECT_TRUE(worker.thread.Resume());
    woken.count_down();
    // Either the thread goes through, or it parks and waits for a wake-up that has already come.
    WaitUntil([&] { return passed.load() || worker.thread.IsPaused(); });
    EXPECT_TRUE(passed.load());
    EXPECT_FALSE(worker.thread.IsPaused());
    EXPECT_TRUE(worker.thread.Stop(-1));
    // The pause point answers true even when an early wake-up let it through, just as after a real
    // park.
    EXPECT_TRUE(parkedAnswer.load());

    // The early wake-up is used up: the next unconditional pause point parks again.
    std::atomic<bool> secondPassed{false};
    Worker again([&](Thread& self) {
        self.PausePoint(false);
        self.PausePoint(false);
        secondPassed = true;
        return 0u;
    });
    ASSERT_TRUE(again.thread.Start(false, Thread::kPriorityNormal));
    // This may come before the first pause point or while the thread is parked in it. In both
    // cases it pays for one pause point, and the second one has to hold the thread.
    EXPECT_TRUE(again.thread.Resume());
    WaitUntil([&] { return again.thread.IsPaused(); });
    EXPECT_FALSE(secondPassed.load());
    EXPECT_TRUE(again.thread.Resume());
    EXPECT_TRUE(again.thread.Stop(-1));
    EXPECT_TRUE(secondPassed.load());
}

TEST(ThreadTest, PauseRequestAfterAResumeParksAgain) {
    std::latch requested(1);
    std::atomic<bool> passed{false};
    Worker worker([&](Thread& self) {
        requested.wait();
        self.PausePoint(true);
        passed = true;
        return 0u;
    });
    ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
    EXPECT_TRUE(worker.thread.Resume());
    // The Resume just before has left a wake-up that nobody used. A later request has to override
    // it, or the pause point would spend the old wake-up and run through.
    worker.thread.RequestPause();
    requested.count_down();
    WaitUntil([&] { return worker.thread.IsPaused(); });
    EXPECT_FALSE(passed.load());
    EXPECT_TRUE(worker.thread.Resume());
    EXPECT_TRUE(worker.thread.Stop(-1));
    EXPECT_TRUE(passed.load());
}

// The owner's side of a worker loop: pause, observe a still thread, resume, many times; then the
// shutdown sequence of a stop flag, Resume and Stop with growing time-outs.
TEST(ThreadTest, PauseResumeRoundsAndShutdown) {
    std::atomic<bool> quit{false};
    std::atomic<uint64_t> frames{0};
    Worker worker([&](Thread& self) {
        while (!quit.load()) {
            // Counted before the pause point, so the number cannot grow while the thread is parked
            // there.
            ++frames;
            self.PausePoint(true);
        }
        self.PausePoint(false);  // idle park, released by the shutdown
        return 0u;
    });
    ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
    for (int round = 0; round < 50; ++round) {
        const uint64_t before = frames.load();
        // Waits for at least one new pass, which proves that the thread really ran again after the
        // previous round's Resume.
        WaitUntil([&] { return frames.load() > before; });
        worker.thread.RequestPause();
        WaitUntil([&] { return worker.thread.IsPaused(); });
        const uint64_t held = frames.load();
        EXPECT_FALSE(worker.thread.IsPauseRequested());
        // The second read has to match the first: a thread that reports itself paused must have
        // stopped counting.
        EXPECT_EQ(frames.load(), held);
        ASSERT_TRUE(worker.thread.Resume());
    }
    // The flag goes up before the wake-up, so that the worker finds it on its next pass and leaves
    // the loop.
    quit = true;
    EXPECT_TRUE(worker.thread.Resume());
    // The first two answers are ignored on purpose: a Stop that times out leaves the thread to the
    // next one, and a Stop after the end just reports success.
    worker.thread.Stop(100);
    worker.thread.Stop(400);
    bool stopped = worker.thread.Stop(1500);
    if (!stopped) {
        stopped = worker.thread.Stop(-1);
    }
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(worker.thread.IsRunning());
}

class StopTimeoutTest : public testing::TestWithParam<int> {};

// The parameter is the time-out given to Stop. Both -1 and -5 have to mean a wait without limit.
TEST_P(StopTimeoutTest, NegativeTimeOutWaitsForAParkedThread) {
    std::atomic<bool> quit{false};
    Worker worker([&](Thread& self) {
        while (!quit.load()) {
            self.PausePoint(false);
        }
        return 0u;
    });
    ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
    WaitUntil([&] { return worker.thread.IsPaused(); });
    // Has to come before Stop: a worker woken while quit is still false would go round the loop
    // and park again.
    quit = true;
    EXPECT_TRUE(worker.thread.Stop(GetParam()));
    EXPECT_FALSE(worker.thread.IsRunning());
    EXPECT_EQ(worker.thread.Result(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Negative, StopTimeoutTest, testing::Values(-1, -5));

TEST(ThreadTest, StopThatTimesOutKeepsTheThread) {
    std::latch entered(1);
    std::latch finish(1);
    Worker worker([&](Thread&) {
        entered.count_down();
        finish.wait();
        return 3u;
    });
    ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
    entered.wait();
    // The procedure is stuck on its latch, so the time-out must pass. The thread then still
    // belongs to the object, which can resume it and stop it later.
    EXPECT_FALSE(worker.thread.Stop(100));
    EXPECT_TRUE(worker.thread.IsRunning());
    EXPECT_TRUE(worker.thread.Resume());  // still has its event
    finish.count_down();
    EXPECT_TRUE(worker.thread.Stop(-1));
    // The value 3 differs from the 1 shown during a run, so it can only have come from the late
    // return.
    EXPECT_EQ(worker.thread.Result(), 3u);
}

TEST(ThreadTest, DestructorReleasesAndWaitsForAParkedThread) {
    std::atomic<bool> returned{false};
    {
        Worker worker([&](Thread& self) {
            self.PausePoint(false);
            returned = true;
            return 0u;
        });
        ASSERT_TRUE(worker.thread.Start(false, Thread::kPriorityNormal));
        // Makes sure that the thread is parked when the Worker is destroyed at the end of the
        // block. The destructor has to wake it first, or its wait for the procedure would never
        // end.
        WaitUntil([&] { return worker.thread.IsPaused(); });
    }
    EXPECT_TRUE(returned.load());
}

int OwnNice() {
    // On Linux the nice value belongs to the single thread, so the thread id is asked for and not
    // the process id. A greater value means a lower priority.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

TEST(ThreadTest, PriorityLevelsLowerOrKeepTheNiceValue) {
    // Only steps down in priority are checked: raising one needs privileges.
    struct Case {
        int level;
        bool lower;
    };
    const int base = OwnNice();
    // Levels 0, 6 and normal have to leave the starting thread's nice value as it is; the two
    // levels below normal have to raise it.
    for (const Case& c :
         {Case{0, false}, Case{6, false}, Case{Thread::kPriorityNormal, false},
          Case{Thread::kPriorityBelowNormal, true}, Case{Thread::kPriorityIdle, true}}) {
        SCOPED_TRACE(c.level);
        std::atomic<int> nice{0};
        Worker worker([&](Thread&) {
            nice = OwnNice();
            return 0u;
        });
        ASSERT_TRUE(worker.thread.Start(false, c.level));
        ASSERT_TRUE(worker.thread.Stop(-1));
        // 19 is the greatest nice value, so a test that already runs there has no room to go lower
        // and skips the check.
        if (c.lower && base < 19) {
            EXPECT_GT(nice.load(), base);
        } else if (!c.lower) {
            EXPECT_EQ(nice.load(), base);
        }
    }
    // The signed nice value passes through the unsigned result and is cast back below: -5 travels
    // as 0xFFFFFFFB and comes out as -5.
    Worker below([](Thread&) { return static_cast<uint32_t>(OwnNice()); });
    Worker idle([](Thread&) { return static_cast<uint32_t>(OwnNice()); });
    ASSERT_TRUE(below.thread.Start(false, Thread::kPriorityBelowNormal));
    ASSERT_TRUE(idle.thread.Start(false, Thread::kPriorityIdle));
    ASSERT_TRUE(below.thread.Stop(-1));
    ASSERT_TRUE(idle.thread.Stop(-1));
    // Equality is allowed because both threads may end up at the limit of 19.
    EXPECT_LE(static_cast<int>(below.thread.Result()), static_cast<int>(idle.thread.Result()));
}

// A procedure that the test abandons: it owns a share of its latches, so it may end after the
// test and its Thread are gone.
struct Runaway {
    struct Latches {
        std::latch entered{1};
        std::latch finish{1};
        std::latch returned{1};
    };
    static uint32_t Run(void* argument) {
        // Takes over the heap-allocated share and deletes it on return, so the latches live until
        // both the procedure and the test have let go of them.
        std::unique_ptr<std::shared_ptr<Latches>> share(
            static_cast<std::shared_ptr<Latches>*>(argument));
        Latches& latches = **share;
        latches.entered.count_down();
        latches.finish.wait();
        latches.returned.count_down();
        return 5u;
    }
    std::shared_ptr<Latches> latches = std::make_shared<Latches>();
    // Each call allocates one share that exactly one run has to take over; a second run with the
    // same pointer would use freed memory.
    void* Share() const { return new std::shared_ptr<Latches>(latches); }
};

TEST(ThreadTest, TerminateLetsGoOfARunawayThread) {
    Runaway runaway;
    {
        Thread thread(&Runaway::Run, runaway.Share());
        ASSERT_TRUE(thread.Start(false, Thread::kPriorityNormal));
        runaway.latches->entered.wait();
        // The procedure waits for a latch that the test has not released, so this short wait has
        // to time out.
        EXPECT_FALSE(thread.Stop(10));
        // Terminate is expected to log a warning when it gives up on a live thread; capturing it
        // allows the check and keeps it out of the test output.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(thread.Terminate());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[WARNING] "), std::string::npos);
        // From here on the object behaves like one that was never started, although the procedure
        // is still blocked on its latch.
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_FALSE(thread.Resume());
        EXPECT_TRUE(thread.Stop(-1));
        EXPECT_TRUE(thread.Terminate());
    }
    // The abandoned thread ends after its Thread object is gone.
    runaway.latches->finish.count_down();
    runaway.latches->returned.wait();
}

struct TwoRuns {
    std::atomic<int> run{0};
    std::latch firstEntered{1};
    std::latch firstFinish{1};
    std::latch firstReturned{1};
    std::latch secondEntered{1};
    std::latch secondFinish{1};

    static uint32_t Run(void* argument) {
        TwoRuns& runs = *static_cast<TwoRuns*>(argument);
        // Each run takes its number atomically, because the abandoned run and its successor share
        // this object on two threads. The first takes the branch and the next one falls through.
        if (++runs.run == 1) {
            runs.firstEntered.count_down();
            runs.firstFinish.wait();
            runs.firstReturned.count_down();
            // Neither the 1 shown during a run nor the 0 of the second run, so a result leaking
            // out of the abandoned run can be told apart.
            return 9u;
        }
        runs.secondEntered.count_down();
        runs.secondFinish.wait();
        return 0u;
    }
};

TEST(ThreadTest, AbandonedRunDoesNotDisturbTheNextRun) {
    // Fresh latches for every run of the test, never freed: the abandoned host thread may touch
    // them after the test has ended. The pool keeps them reachable.
    static std::vector<TwoRuns*>* const pool = new std::vector<TwoRuns*>;
    TwoRuns* const runs = pool->emplace_back(new TwoRuns);
    Thread thread(&TwoRuns::Run, runs);
    ASSERT_TRUE(thread.Start(false, Thread::kPriorityNormal));
    runs->firstEntered.wait();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(thread.Terminate());
    // Only takes the expected warning out of the output; its text is not checked in this test.
    testing::internal::GetCapturedStderr();

    // The object accepts a new start while the first procedure is still blocked.
    ASSERT_TRUE(thread.Start(false, Thread::kPriorityNormal));
    runs->secondEntered.wait();
    // Lets the abandoned run finish while the second is held on its latch. The object must go on
    // reporting the second run: still running, with Result at 1 and not at 9.
    runs->firstFinish.count_down();
    runs->firstReturned.wait();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.Result(), 1u);
    runs->secondFinish.count_down();
    EXPECT_TRUE(thread.Stop(-1));
    EXPECT_EQ(thread.Result(), 0u);
    EXPECT_EQ(thread.ExitCode(), Thread::kExitSuccess);
}

}  // namespace
}  // namespace common
