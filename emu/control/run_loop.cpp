// SPDX-License-Identifier: GPL-2.0-or-later
// The synchronised run loop: the machine runs in frames of 20 ms of guest time (processor
// frequency / 50 cycles), cut into processor budgets that end at the processor's next timed
// event; the event bus ticks on the processor timer "_BusFreqEvent", so the loop only runs the
// due timed events. At each frame end the queued host input is replayed and the frame is paced
// against the host counter. The loop executes the debugger's single steps and runs to a target,
// lets an instruction stopped by a break pass once, and parks at its safe point whenever the GUI
// thread holds the machine or the run is paused, serving snapshot requests there.
//
// The cycles-to-next-event counter is charged with every budget before the processor executes
// it (Execute never decrements it): a budget B with N cycles to the next event becomes min(B, N),
// the rest is carried past the event, and N drops by the budget handed out.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "common/state_block.h"
#include "common/system.h"
#include "emu/control/emulation_control.h"
#include "emu/control/pacing.h"
#include "emu/control/run_timing.h"
#include "emu/core/key_state.h"
#include "emu/core/pc_machine.h"
#include "emu/cpu/cpu_device.h"
#include "emu/storage/drive_manager.h"

namespace emu {

namespace {

constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;

class SynchronizedLoop {
public:
    // With maxSpeed the loop is the unpaced one of a processor that runs at maximum speed (see
    // MaxSpeedTicks).
    SynchronizedLoop(EmulationControl& control, bool maxSpeed)
        : c_(control),
          pacer_(control.hostClock != nullptr ? control.hostClock : &HostClock::System()),
          maxSpeed_(maxSpeed) {}

    void Run();

private:
    // The states of the loop; each names the step that runs next.
    enum class Step { Wake, Execute, Run, BudgetTest, EndBudget, SafePoint, Leave };

    bool SetUp();
    bool SetUpMaxSpeed();
    void MarkRunStarted();
    void HookBreaksAndClearInput();
    Step Wake();
    Step Execute();
    Step RunPath();
    Step StepOne();
    Step RunToTarget();
    void StopStepping();
    Step EndBudget();
    Step EndSlice();
    void FrameEnd();
    // Hands the buffer that the GUI thread filled to the next frame end's replay and gives the
    // GUI thread the other one.
    void SwapInputBuffers();
    // Before the keys of a frame are replayed: the host's time for the keyboards' repeat, which
    // counts it while the frames run unpaced.
    void StampHostTime(bool unpaced);
    void Statistics(int64_t now);
    Step EndTick();
    void FrameEndMaxSpeed(int64_t now);
    void SampleCycleRate(int64_t now);
    // The processor's busy share of the statistics window, when it keeps one.
    void UpdateLoad();
    RunLoopKind Kind() const {
        return maxSpeed_ ? RunLoopKind::MaxSpeed : RunLoopKind::Synchronized;
    }
    Step SafePoint();
    void Leave();
    bool WriteTiming(common::StateBlock& block);
    bool ReadTiming(common::StateBlock& block);

    // Hands out budget b: what lies beyond the next timed event is carried, the counter is
    // charged with the rest.
    void Cut(int32_t b) {
        int32_t& next = cpu_->cyclesToNextEvent;
        if (next < b) {
            t_.carried = b - next;
            b = next;
        } else {
            t_.carried = 0;
        }
        t_.budget = b;
        if (b > 0) {
            next -= b;
        }
    }
    // Executes a budget (0 runs exactly one instruction). A break inside it saves the budget it
    // was handed; the cycles executed before the break are spent, so the saved slice loses them.
    void ExecuteBudget(int32_t budget) {
        const bool breakPending = c_.savedSliceValid;
        const int32_t used = cpu_->Execute(budget);
        t_.budget -= used;
        if (!breakPending && c_.savedSliceValid) {
            c_.savedSlice -= used;
        }
    }
    void ExecuteOne() { ExecuteBudget(0); }
    bool Held() const { return c_.holdCount.load(kAcquire) > 0 || c_.paused.load(kAcquire); }
    void Wakeup() { c_.wake.store(true, kRelease); }

    EmulationControl& c_;
    CpuDevice* cpu_ = nullptr;
    RunTiming t_;
    FramePacer pacer_;
    bool pacingCopy_ = false;
    bool keyReplayed_ = false;
    InputBuffer* replay_ = nullptr;

    // The unpaced loop. The event bus stays in host time: the loop ticks it itself, once per
    // bus tick of host time, and between two ticks the processor executes what fits into the
    // tick's share of host time (the speed factor). A tick starts with a quarter of what the
    // previous one executed and is extended by three quarters of what the host can still do
    // before the tick's deadline, measured on the same tick. Every 10 frames the processor is
    // told the cycles per second it achieved, so that it can convert its timed events.
    struct MaxSpeedTicks {
        double ticksPerSecond = 0.0;
        // Cycles handed to the current tick so far (first budget and extensions).
        int32_t tickCycles = 0;
        int64_t framePeriod = 0;
        int64_t latenessLimit = 0;
        int64_t tickPeriod = 0;
        int64_t tickStart = 0;
        int64_t tickDeadline = 0;
        int64_t frameDeadline = 0;
        // Share of a tick's host time given to the processor: 0.1..0.99 after the first frame.
        double speedFactor = 1.0;
        int32_t sampleFrames = 0;
        int64_t sampleTime = 0;
        uint64_t sampleCycles = 0;
        // Back from the safe point or a load since the last sample: the sample keeps the rate.
        bool disturbed = false;
    };
    const bool maxSpeed_;
    MaxSpeedTicks m_;
};

void SynchronizedLoop::Run() {
    if (!(maxSpeed_ ? SetUpMaxSpeed() : SetUp())) {
        return;
    }
    Step step = Step::Wake;
    while (step != Step::Leave) {
        switch (step) {
            case Step::Wake:
                step = Wake();
                break;
            case Step::Execute:
                step = Execute();
                break;
            case Step::Run:
                step = RunPath();
                break;
            case Step::BudgetTest:
                step = t_.budget > 0 ? Step::Wake : Step::EndBudget;
                break;
            case Step::EndBudget:
                step = EndBudget();
                break;
            case Step::SafePoint:
                step = SafePoint();
                break;
            case Step::Leave:
                break;
        }
    }
    Leave();
}

// The controller's view of a run that starts: no step, break or saved slice pending.
void SynchronizedLoop::MarkRunStarted() {
    c_.slicePointer = &t_.budget;
    c_.uiRefresh = true;
    c_.SetStepCount(0);
    c_.freshStart = true;
    c_.showInstruction = false;
    c_.savedSliceValid = false;
    c_.savedSlice = 0;
    c_.passingBreak = false;
    c_.TakeMachineStatus(true);
    c_.loopActive = true;
    Wakeup();
}

// The machine's device breaks come to the controller; input queued before the run is dropped.
void SynchronizedLoop::HookBreaksAndClearInput() {
    c_.machine->breakHook = &EmulationControl::BreakHook;
    c_.machine->breakHookContext = &c_;
    {
        common::LockGuard input(&c_.inputLock);
        for (InputBuffer& buffer : c_.inputBuffer) {
            buffer = InputBuffer{};
        }
        replay_ = &c_.inputBuffer[(c_.inputIndex & 1) ^ 1];
    }
}

bool SynchronizedLoop::SetUp() {
    common::LockGuard setUp(&c_.loopLock);
    if (!c_.PrepareRun(false)) {
        return false;
    }
    pacingCopy_ = c_.pacing;
    keyReplayed_ = false;
    cpu_ = c_.machine->GetCpu(0);
    t_.slicesPerFrame = c_.machine->SetSoundRate(c_.syncRate, cpu_);
    if (t_.slicesPerFrame < 1) {
        t_.slicesPerFrame = 1;
    }
    t_.slicesLeft = t_.slicesPerFrame;
    t_.cyclesPerFrame = cpu_->GetFrequency() / 50.0;
    t_.frameRemainder = t_.cyclesPerFrame;
    const int32_t first =
        static_cast<int32_t>(std::floor(t_.cyclesPerFrame / t_.slicesPerFrame + 0.5));
    t_.frameRemainder -= first;
    pacer_.Begin();

    MarkRunStarted();

    cpu_->StartEvents();
    Cut(first);
    HookBreaksAndClearInput();
    c_.loopKind = static_cast<int32_t>(RunLoopKind::Synchronized);
    t_.windowFrames = 0;
    c_.exitCode = 0;
    return true;
}

bool SynchronizedLoop::SetUpMaxSpeed() {
    common::LockGuard setUp(&c_.loopLock);
    if (!c_.PrepareRun(true)) {
        return false;
    }
    keyReplayed_ = false;
    cpu_ = c_.machine->GetCpu(0);
    t_.slicesPerFrame = c_.machine->SetSoundRate(c_.syncRate, nullptr);
    if (t_.slicesPerFrame < 1) {
        t_.slicesPerFrame = 1;
    }
    m_.ticksPerSecond = t_.slicesPerFrame * 50.0;
    const int32_t first = cpu_->GetFrequency() / (t_.slicesPerFrame * 50);
    m_.tickCycles = first;

    HostClock& clock = pacer_.Clock();
    pacer_.counterFrequency = std::max<int64_t>(clock.Frequency(), 1);
    const int64_t t0 = clock.Counter();
    pacer_.windowStart = t0;
    pacer_.windowReference = t0 + pacer_.counterFrequency;
    m_.framePeriod = pacer_.counterFrequency / 50;
    m_.latenessLimit = m_.framePeriod + (m_.framePeriod >> 1);
    m_.frameDeadline = t0 + m_.framePeriod;
    m_.tickPeriod =
        static_cast<int64_t>(std::floor(pacer_.counterFrequency / m_.ticksPerSecond + 0.5));
    m_.tickStart = t0;
    m_.tickDeadline = t0 + m_.tickPeriod;
    m_.sampleCycles = cpu_->GetCycleCount();
    m_.sampleTime = t0;

    MarkRunStarted();

    c_.machine->TickEventBus();
    cpu_->StartEvents();
    Cut(first);
    HookBreaksAndClearInput();
    c_.loopKind = static_cast<int32_t>(RunLoopKind::MaxSpeed);
    m_.speedFactor = 1.0;
    m_.disturbed = false;
    m_.sampleFrames = 0;
    t_.windowFrames = 0;
    c_.exitCode = 0;
    t_.slicesLeft = t_.slicesPerFrame;
    return true;
}

// A. The loop looks at its requests only when woken.
SynchronizedLoop::Step SynchronizedLoop::Wake() {
    if (!c_.wake.load(kAcquire)) {
        return Step::Execute;
    }
    // Read-modify-write: a wake stored since the test above is consumed together with the
    // changes made before it.
    c_.wake.exchange(false, std::memory_order_acq_rel);
    if (c_.stopRequest.load(kAcquire)) {
        return Step::Leave;
    }
    if (c_.showInstruction.exchange(false)) {
        common::NarrowString line;
        if (c_.FormatCurrentInstruction(line)) {
            c_.console.PrintString(line, true);
        }
    }
    return Held() ? Step::SafePoint : Step::Run;
}

// B.
SynchronizedLoop::Step SynchronizedLoop::Execute() {
    ExecuteBudget(t_.budget);
    return t_.budget > 0 ? Step::Wake : Step::EndBudget;
}

// C. Neither held nor paused.
SynchronizedLoop::Step SynchronizedLoop::RunPath() {
    if (c_.savedSliceValid) {
        t_.budget = c_.savedSlice;
        c_.savedSliceValid = false;
    }
    if (c_.atSafePoint.load(kAcquire)) {
        // Back from the safe point: the frame's deadline restarts now.
        const int64_t now = pacer_.Clock().Counter();
        c_.atSafePoint = false;
        if (maxSpeed_) {
            m_.disturbed = true;
            m_.tickDeadline = now;
            m_.frameDeadline = now;
        }
        if (Held()) {
            c_.atSafePoint = true;
            Wakeup();
            common::SleepMs(1);
            pacer_.deadline = now;
            return Step::Wake;
        }
        pacer_.deadline = now;
        pacer_.windowReference = now;
    }
    if (c_.freshStart.load(kAcquire)) {
        c_.SetStepCount(0);
        c_.freshStart = false;
    } else {
        const int32_t steps = c_.StepCount();
        if (steps > 0) {
            return StepOne();
        }
        if (steps < 0) {
            return RunToTarget();
        }
    }
    // C5. Free run; an instruction stopped by a break runs once on its own first.
    if (c_.passingBreak) {
        if (cpu_->GetLinearPc() == c_.breakPc) {
            ExecuteOne();
            Wakeup();
            return Step::BudgetTest;
        }
        c_.passingBreak = false;
    }
    return t_.budget > 0 ? Step::Execute : Step::EndBudget;
}

// C4. One debugger step.
SynchronizedLoop::Step SynchronizedLoop::StepOne() {
    ExecuteOne();
    if (c_.passingBreak) {
        if (cpu_->GetLinearPc() == c_.breakPc) {
            Wakeup();
        } else {
            c_.passingBreak = false;
        }
    }
    int32_t steps = c_.StepCount();
    if (steps > 0) {
        c_.SetStepCount(--steps);
        if (steps == 0) {
            StopStepping();
        } else {
            Wakeup();
        }
    } else if (steps < 0) {
        Wakeup();
    }
    return Step::BudgetTest;
}

// C6. Step over: mode 0 runs while at the target, mode 1 until it.
SynchronizedLoop::Step SynchronizedLoop::RunToTarget() {
    const bool atTarget = cpu_->GetLinearPc() == c_.stepTarget;
    const int32_t mode = c_.stepMode;
    if ((mode == 0 && atTarget) || (mode == 1 && !atTarget)) {
        return StepOne();
    }
    c_.SetStepCount(0);
    StopStepping();
    return Step::Wake;
}

// S. The debugger's steps are done: pause and show where the processor stands.
void SynchronizedLoop::StopStepping() {
    if (!c_.paused) {
        c_.paused = true;
        c_.uiRefresh = true;
        c_.machine->SetSoundPaused(true);
        Wakeup();
    }
    if (!c_.consoleMode) {
        c_.SetConsoleModeFromLoop(true);
        c_.uiRefresh = true;
    }
    common::NarrowString line;
    if (!c_.FormatCurrentInstruction(line)) {
        line.Assign("Disassembling error", -1);
    }
    c_.console.PrintString(line, true);
}

// D. The budget is spent; its negative value is the processor's overrun.
SynchronizedLoop::Step SynchronizedLoop::EndBudget() {
    cpu_->cyclesToNextEvent += t_.budget;
    t_.budget += t_.carried;
    if (cpu_->cyclesToNextEvent <= 0) {
        cpu_->RunDueEvents();
        if (c_.savedSliceValid) {
            // A device broke inside an event: the loop parks, and runs the saved budget on.
            if (c_.savedSlice > 0) {
                Cut(c_.savedSlice);
                c_.savedSlice = t_.budget;
                t_.budget = EmulationControl::kParkedSlice;
            }
            return Step::Wake;
        }
        if (t_.budget > 0) {
            Cut(t_.budget);
            return Step::Wake;
        }
        return maxSpeed_ ? EndTick() : EndSlice();
    }
    if (t_.budget > 0) {
        Cut(t_.budget);
        return Step::Wake;
    }
    return maxSpeed_ ? EndTick() : EndSlice();
}

// E'. The end of a tick's budget: extended while the host has time left for more than 20
// cycles before the tick's deadline, else the bus ticks.
SynchronizedLoop::Step SynchronizedLoop::EndTick() {
    const int32_t used = m_.tickCycles - t_.budget;
    const int64_t now = pacer_.Clock().Counter();
    if (now < m_.tickDeadline) {
        const int64_t elapsed = now - m_.tickStart;
        int64_t n = 0;
        if (elapsed > 0) {
            const double more = std::floor(0.75 * static_cast<double>(m_.tickDeadline - now) *
                                               used / static_cast<double>(elapsed) +
                                           0.5);
            n = static_cast<int64_t>(
                std::min(more, static_cast<double>(RunTimingBlock::kLongestTick)));
        }
        if (n > 20) {
            // Handed to the processor as it is: not cut at the next timed event and not
            // charged to the counter, which runs the events that fall inside it later. It
            // passes the wake check first: a debugger step, which wakes the loop after every
            // instruction, must not run on freely in it.
            m_.tickCycles = used + static_cast<int32_t>(n);
            t_.budget = static_cast<int32_t>(n);
            t_.carried = 0;
            return Step::Wake;
        }
    }
    --t_.slicesLeft;
    const int32_t next =
        std::max(1, static_cast<int32_t>(std::floor(0.25 * static_cast<double>(used) + 0.5)));
    m_.tickCycles = next;
    m_.tickStart = now;
    Cut(next);
    c_.machine->TickEventBus();
    if (t_.slicesLeft > 0) {
        m_.tickDeadline += m_.tickPeriod;
    } else {
        FrameEndMaxSpeed(now);
    }
    return Step::BudgetTest;
}

// E.
SynchronizedLoop::Step SynchronizedLoop::EndSlice() {
    --t_.slicesLeft;
    t_.frameRemainder += t_.budget;
    int32_t next = 0;
    const bool frameDone = t_.slicesLeft <= 0;
    if (frameDone) {
        // The last overrun carries into the new frame; the fraction of a cycle does not.
        next = static_cast<int32_t>(t_.frameRemainder);
        t_.frameRemainder = t_.cyclesPerFrame;
        const int32_t n =
            static_cast<int32_t>(std::floor(t_.cyclesPerFrame / t_.slicesPerFrame + 0.5));
        next += n;
        t_.frameRemainder -= n;
    } else if (t_.frameRemainder > 0) {
        next = static_cast<int32_t>(std::floor(t_.frameRemainder / t_.slicesLeft + 0.5));
        t_.frameRemainder -= next;
    }
    Cut(next);
    const bool pacing = c_.pacing;
    if (pacing != pacingCopy_) {
        pacer_.RestartDeadline(pacer_.Clock().Counter());
        pacingCopy_ = pacing;
        pacer_.windowReference = pacer_.windowStart + pacer_.counterFrequency;
    }
    if (frameDone) {
        FrameEnd();
        t_.slicesLeft = t_.slicesPerFrame;
    }
    return Step::BudgetTest;
}

void SynchronizedLoop::StampHostTime(bool unpaced) {
    KeyState* keys = c_.machine->keyState;
    const int64_t frequency = pacer_.counterFrequency;
    if (keys == nullptr || frequency <= 0) {
        return;
    }
    const int64_t now = pacer_.Clock().Counter();
    keys->SetHostTime(unpaced, now / frequency * 1000 + now % frequency * 1000 / frequency);
}

// F.
void SynchronizedLoop::FrameEnd() {
    StampHostTime(!pacingCopy_);
    if (replay_->count > 0) {
        c_.ReplayInput(replay_, &keyReplayed_);
    }
    c_.machine->RequestInterruptChecks();
    ++t_.windowFrames;
    if (!c_.pacing && c_.sync) {
        const bool diskRead =
            c_.fastInit && c_.machine->drives != nullptr && c_.machine->drives->AnyImageAccessed();
        if (diskRead || keyReplayed_) {
            c_.pacing = true;
        }
    }
    if (EmulationControl::controllerCount > 1) {
        common::SleepMs(0);
    }
    if (c_.singleCpuHost) {
        common::SleepMs(1);
    }
    c_.TakeMachineStatus(false);
    // The GUI thread presents the frame while this one waits for it. Null until a window
    // installs it: a headless run has no GUI to wait for.
    c_.WakeGui();
    if (c_.waitGuiIdle != nullptr) {
        c_.waitGuiIdle(1);
    }
    // After the wait, so that the keys that the GUI thread handled during it reach the machine
    // at the next frame end.
    SwapInputBuffers();
    const int64_t now = pacer_.EndFrame(pacingCopy_);
    if (t_.windowFrames >= RunTimingBlock::kWindowFrames) {
        Statistics(now);
    }
}

void SynchronizedLoop::SwapInputBuffers() {
    common::LockGuard input(&c_.inputLock);
    c_.inputIndex ^= 1;
    replay_ = &c_.inputBuffer[(c_.inputIndex & 1) ^ 1];
}

// F'. The frame end of the unpaced loop: it never sleeps until a deadline; the speed factor
// keeps the frames at 20 ms of host time.
void SynchronizedLoop::FrameEndMaxSpeed(int64_t /*tickEnd*/) {
    // Each bus tick is paced against host time here.
    StampHostTime(false);
    if (replay_->count > 0) {
        c_.ReplayInput(replay_, &keyReplayed_);
    }
    c_.machine->RequestInterruptChecks();
    ++t_.windowFrames;
    ++m_.sampleFrames;
    HostClock& clock = pacer_.Clock();
    c_.TakeMachineStatus(false);
    c_.WakeGui();
    if (!c_.singleCpuHost) {
        // Null until a window installs it: a headless run has no GUI to wait for.
        if (c_.waitGuiIdle != nullptr) {
            c_.waitGuiIdle(10);
        }
        SwapInputBuffers();
        const int32_t skipped = c_.framesSkipped;
        if (skipped != 0 || c_.framesSkippedLast != 0) {
            clock.Sleep(skipped > 10 ? 3 : (skipped >= 2 ? 1 : 0));
        }
    } else {
        SwapInputBuffers();
        clock.Sleep(3);
    }
    const int64_t now = clock.Counter();
    const int64_t lag = now - m_.frameDeadline;
    m_.speedFactor = FramePacer::NextSpeedFactor(m_.speedFactor, lag, m_.framePeriod);
    if (now >= m_.frameDeadline && lag > m_.latenessLimit && !c_.singleCpuHost) {
        c_.framesSkipped.fetch_add(1);
    }
    m_.tickPeriod = static_cast<int64_t>(std::floor(
        static_cast<double>(pacer_.counterFrequency) / m_.ticksPerSecond * m_.speedFactor + 0.5));
    m_.tickStart = now;
    m_.tickDeadline = now + m_.tickPeriod;
    m_.frameDeadline = now + m_.framePeriod;
    t_.slicesLeft = t_.slicesPerFrame;
    if (m_.sampleFrames > 9) {
        SampleCycleRate(now);
    }
}

// R. Every 10 frames the processor learns the cycles per second it achieved; T' every 50.
void SynchronizedLoop::SampleCycleRate(int64_t now) {
    const uint64_t cycles = cpu_->GetCycleCount();
    int32_t rate = 1;
    if (m_.disturbed) {
        rate = cpu_->GetCycleRate();
    } else {
        // The whole 64-bit interval: the host's counter runs at 1 GHz, so ten frames that the
        // host stalled for more than 2.1 s would wrap a 32-bit one.
        const int64_t dt = now - m_.sampleTime;
        if (dt > 0) {
            const double value = std::floor(static_cast<double>(pacer_.counterFrequency) / dt *
                                                static_cast<double>(cycles - m_.sampleCycles) +
                                            0.5);
            // A fast host runs a small guest above 2^31 cycles a second, and a clock that
            // jumped gives anything: the rate stays a positive 32-bit count.
            const double limit = static_cast<double>(std::numeric_limits<int32_t>::max());
            rate = value >= limit ? std::numeric_limits<int32_t>::max()
                   : value >= 1.0 ? static_cast<int32_t>(value)
                                  : 1;
        }
    }
    cpu_->SetCycleRate(rate);
    m_.sampleTime = now;
    if (t_.windowFrames >= RunTimingBlock::kWindowFrames) {
        if (EmulationControl::controllerCount > 1) {
            common::SleepMs(0);
        }
        c_.framesPresentedLast = c_.framesPresented.exchange(0);
        c_.framesSkippedLast = c_.framesSkipped.exchange(0);
        pacer_.windowStart = now;
        c_.speedPercent = FramePacer::SpeedPercent(now, pacer_.windowReference,
                                                   pacer_.counterFrequency, c_.speedPercent, true);
        pacer_.windowReference = pacer_.windowStart + pacer_.counterFrequency;
        UpdateLoad();
        t_.windowFrames = 0;
    }
    m_.disturbed = false;
    m_.sampleFrames = 0;
    m_.sampleCycles = cycles;
}

// T. Every 50 frames.
void SynchronizedLoop::Statistics(int64_t now) {
    if (EmulationControl::controllerCount > 1) {
        common::SleepMs(0);
    }
    c_.framesPresentedLast = c_.framesPresented.exchange(0);
    c_.framesSkippedLast = c_.framesSkipped.exchange(0);
    int32_t speed = c_.speedPercent;
    pacer_.EndWindow(now, &speed);
    c_.speedPercent = speed;
    UpdateLoad();
    t_.windowFrames = 0;
}

void SynchronizedLoop::UpdateLoad() {
    if (cpu_->HasLoadStats()) {
        uint32_t busy = 0;
        uint32_t idle = 0;
        cpu_->GetLoadStats(&busy, &idle);
        if (busy == 0) {
            c_.cpuLoad = 0;
        } else if (idle == 0) {
            c_.cpuLoad = 100;
        } else {
            const uint32_t sum = busy + idle;
            c_.cpuLoad = sum == 0 ? 0 : static_cast<int32_t>(busy * 100u / sum);
        }
    }
}

// P. Parked: the GUI thread may touch the machine until the loop passes here again.
SynchronizedLoop::Step SynchronizedLoop::SafePoint() {
    if (c_.exitCode != 0) {
        c_.stopRequest = true;
        return Step::Leave;
    }
    c_.atSafePoint.store(true, kRelease);
    Wakeup();
    if (common::StateBlock* block = c_.saveRequest.load(kAcquire)) {
        if (!WriteTiming(*block)) {
            return Step::Wake;
        }
    } else if (common::StateBlock* block = c_.loadRequest.load(kAcquire)) {
        if (!ReadTiming(*block)) {
            return Step::Wake;
        }
    }
    if (c_.paused) {
        c_.thread.PausePoint(true);
    }
    common::SleepMs(1);
    return Step::Wake;
}

// L.
void SynchronizedLoop::Leave() {
    const int32_t code = c_.exitCode.exchange(0);
    // Set before the run ends, so that a waiter for the safe point stays for the new run.
    if (code < 0) {
        c_.restartRequest = true;
    }
    c_.FinishRun();
}

bool SynchronizedLoop::WriteTiming(common::StateBlock& block) {
    c_.snapshotFailed = true;
    RunTiming saved = t_;
    // Stopped by a break, the loop holds a parked budget; the slice to continue is the saved one.
    if (c_.savedSliceValid) {
        saved.budget = c_.savedSlice;
    }
    const bool ok = RunTimingBlock::Write(block, Kind(), cpu_->RunsAtMaxSpeed(), saved);
    if (ok) {
        c_.snapshotFailed = false;
    }
    c_.saveRequest.store(nullptr, kRelease);
    return ok;
}

bool SynchronizedLoop::ReadTiming(common::StateBlock& block) {
    c_.snapshotFailed = true;
    common::NarrowString error;
    // The processor's frequency comes with the machine's state after the block: the requester
    // checks the values against it (restoredTiming) once that is loaded.
    const bool ok = RunTimingBlock::ReadBeforeProcessor(block, Kind(), &t_, &error);
    if (maxSpeed_) {
        // A sample after a load, successful or not, keeps the processor's rate.
        m_.disturbed = true;
        if (ok) {
            m_.speedFactor = 1.0;
            m_.tickCycles = t_.budget;
            // The statistics window ends at a sample, every ten frames: the samples keep in step
            // with the loaded window, so that it still ends at its 50th frame.
            m_.sampleFrames = t_.windowFrames % 10;
        }
    }
    if (ok) {
        // Host time is measured again; the deadlines restart when the loop runs on.
        const int64_t now = pacer_.Calibrate();
        if (maxSpeed_) {
            // The state brings its bus rate along (its ticks per frame): the bus ticks at that
            // rate in host time, whatever rate this run was started with.
            m_.ticksPerSecond = t_.slicesPerFrame * 50.0;
            m_.framePeriod = pacer_.counterFrequency / 50;
            m_.latenessLimit = m_.framePeriod + (m_.framePeriod >> 1);
            m_.tickPeriod = static_cast<int64_t>(
                std::floor(static_cast<double>(pacer_.counterFrequency) / m_.ticksPerSecond + 0.5));
            m_.sampleTime = now;
        }
        c_.ResetInputQueues();
        // The restored budget is the one to continue with, not that of a break pending here.
        c_.savedSliceValid = false;
        // A debugger step under way counted instructions of the machine that was replaced, or
        // ran toward one of its addresses.
        c_.SetStepCount(0);
        c_.restoredTiming = t_;
        c_.snapshotFailed = false;
    } else {
        c_.snapshotError = error;
    }
    c_.loadRequest.store(nullptr, kRelease);
    return ok;
}

}  // namespace

void EmulationControl::RunSynchronized() {
    SynchronizedLoop loop(*this, false);
    loop.Run();
}

void EmulationControl::RunMaxSpeed() {
    SynchronizedLoop loop(*this, true);
    loop.Run();
}

}  // namespace emu
