// SPDX-License-Identifier: GPL-2.0-or-later
// The emulation thread and run control: the thread's body, which idles parked until a run is
// wanted and then runs one run loop per run; the GUI thread's start, pause, resume, stop and step
// cancelling; the preparation and the end of each run; and the break hook through which devices
// and the processor pause or restart a run.
//
// A Thread::Resume that reaches the idle thread before it parks is kept pending by the thread
// (its next park returns at once), so a start or a shutdown that races with the park is never
// lost. A pending resume that finds nothing to do only costs one more pass: the idle loop looks
// at its flags again after every park and parks anew.
#include <atomic>

#include "common/system.h"
#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/event_bus.h"
#include "emu/core/pc_machine.h"
#include "emu/cpu/cpu_device.h"
#include "emu/host/video_renderer.h"
#include "emu/storage/drive_manager.h"

namespace emu {

namespace {

// The thread polls this many milliseconds for the new thread to report that it runs.
constexpr int kLiveWaitMs = 5000;
// Control entry of the input queue: release every key and reset the mouse.
constexpr uint16_t kReleaseAll = EmulationControl::kControlEntry | EmulationControl::kReleaseKeys |
                                 EmulationControl::kResetMouse;

}  // namespace

// ---- The thread ----

bool EmulationControl::RunThread() {
    if (threadLive) {
        return true;
    }
    if (!thread.IsRunning() && threadQuit) {
        // GUI side: start the thread and wait until its body is live.
        threadLock.Enter();
        threadQuit = false;
        stopRequest = true;
        if (!thread.Start(false, common::Thread::kPriorityNormal)) {
            threadQuit = true;
            threadLock.Leave();
            return false;
        }
        threadLock.Leave();
        for (int i = 0; i < kLiveWaitMs && !threadLive; ++i) {
            common::SleepMs(1);
        }
        if (!threadLive) {
            threadQuit = true;
            stopRequest = false;
            // Waits until a body that has just entered has left again.
            common::LockGuard wait(&threadLock);
            return false;
        }
        return true;
    }

    // Thread side: the body of the emulation thread.
    if (!stopRequest) {
        return false;
    }
    common::LockGuard guard(&threadLock);
    if (threadQuit) {
        return false;
    }
    running = false;
    stopRequest = true;
    restartRequest = false;
    threadLive = true;
    while (!threadQuit) {
        if (!running && !stopRequest) {
            CpuDevice* cpu = machine ? machine->GetCpu(0) : nullptr;
            if (cpu == nullptr || !cpu->enabled) {
                // Nothing can run (the machine's devices were never created, or its processor
                // was left out of the start): the start that asked for the run sees the stop
                // request again and fails.
                stopRequest = true;
                wake.store(true, std::memory_order_release);
                uiRefresh = true;
            } else if (cpu->RunsAtMaxSpeed()) {
                RunMaxSpeed();
            } else {
                RunSynchronized();
            }
            continue;
        }
        if (restartRequest) {
            // The stop request goes first, so that a waiter for the safe point never sees the
            // run ended without a restart coming.
            stopRequest = false;
            restartRequest = false;
            continue;
        }
        if (!thread.PausePoint(false)) {
            common::SleepMs(1);
        }
    }
    threadLive = false;
    if (machine) {
        SaveMachineSettings();
        machine->Release();
    }
    return true;
}

uint32_t EmulationControl::ThreadProc(void* context) {
    if (context == nullptr) {
        return 1;
    }
    return static_cast<EmulationControl*>(context)->RunThread() ? 0 : 1;
}

// ---- Run control (GUI thread) ----

bool EmulationControl::Start(bool breakAtFirst, bool stayInConsole) {
    apiLock.Enter();
    if (!threadLive || (running && !stopRequest)) {
        apiLock.Leave();
        return true;
    }
    // Held until the end, so that the new loop parks before its first instruction.
    RequestSafePoint();
    if (console.IsCentred()) {
        console.Clear();
        console.SetCentred(false);
    }
    stopRequest = false;
    thread.Resume();
    while (!loopActive && !stopRequest) {
        common::SleepMs(1);
    }
    if (loopActive) {
        // The loop has finished its set-up once it has let go of its lock.
        common::LockGuard setUp(&loopLock);
    }
    const bool started = running;
    if (started) {
        if (console.IsCentred()) {
            console.SetCentred(false);
        }
        apiLock.Leave();
        SetConsoleMode(stayInConsole, false);
        if (breakAtFirst) {
            Pause(false);
        }
    } else {
        apiLock.Leave();
    }
    ReleaseSafePoint();
    return started;
}

void EmulationControl::Pause(bool alsoBlockThread) {
    if (paused || !running) {
        if (alsoBlockThread) {
            common::LockGuard api(&apiLock);
            thread.RequestPause();
        }
        return;
    }
    common::LockGuard api(&apiLock);
    if (threadLive) {
        paused = true;
        wake.store(true, std::memory_order_release);
        thread.Resume();
        // The run may end meanwhile and a restart set up the next one at once, which clears the
        // pause: that run is not waited for, it never parks.
        while (loopActive && !atSafePoint && paused) {
            common::SleepMs(1);
        }
        if (loopActive) {
            AppendInput(kReleaseAll);
        }
        if (!running) {
            paused = false;
        } else if (paused) {
            if (consoleMode) {
                console.MarkChanged();
            }
            if (machine) {
                machine->SetSoundPaused(true);
            }
        }
    }
    if (alsoBlockThread) {
        thread.RequestPause();
    }
}

void EmulationControl::Resume() {
    thread.Resume();
    if (!paused) {
        return;
    }
    common::LockGuard api(&apiLock);
    if (!threadLive) {
        return;
    }
    if (machine) {
        machine->SetSoundPaused(false);
    }
    paused = false;
    wake.store(true, std::memory_order_release);
    if (loopActive) {
        AppendInput(kReleaseAll);
        if (consoleMode) {
            console.MarkChanged();
        }
    }
}

void EmulationControl::Stop() {
    SetConsoleMode(true, false);
    common::LockGuard api(&apiLock);
    if (!threadLive) {
        return;
    }
    RequestSafePoint();
    stopRequest = true;
    wake.store(true, std::memory_order_release);
    thread.Resume();
    while (running) {
        common::SleepMs(1);
    }
    ReleaseSafePoint();
    if (threadLive && stopRequest && screenRenderer != nullptr) {
        screenRenderer->Reset();
        screenRenderer->Present(true);
    }
}

void EmulationControl::CancelStep() {
    freshStart = true;
    wake.store(true, std::memory_order_release);
    thread.Resume();
    while (loopActive && !atSafePoint && freshStart) {
        common::SleepMs(1);
    }
    SetStepCount(0);
    freshStart = false;
}

// ---- The run's start and end (emulation thread) ----

bool EmulationControl::PrepareRun(bool maxSpeed) {
    console.Clear();
    loopActive = false;
    stopRequest = false;
    running = true;
    screenRenderer->Reset();
    paused = false;
    pacing = sync && !fastInit;
    if (machine->drives != nullptr) {
        machine->drives->ClearAccessFlags();
    }
    int32_t rate = kSyncRates[0];
    if (settings != nullptr && machine->UsesSyncFrequency() && settings->EmuSyncFreq >= 1 &&
        settings->EmuSyncFreq <= 4) {
        rate = kSyncRates[settings->EmuSyncFreq];
    }
    machine->SetRenderer(screenRenderer);
    machine->SetSoundOutput(soundOutput.get());
    machine->SetLogConsole(&console);
    if (machine->bus == nullptr) {
        syncRate = rate;
        FinishRun();
        return false;
    }
    CpuDevice* first = machine->GetCpu(0);
    if (first != nullptr) {
        first->maxSpeedMode = maxSpeed;
        const int32_t clockRate = maxSpeed ? CpuDevice::kMaxSpeedClockRate : first->GetFrequency();
        for (int i = 0; i < machine->GetCpuCount(); ++i) {
            machine->GetCpu(i)->globalClockRate = clockRate;
        }
    }
    machine->bus->SetNameRegistration(true);
    const bool started = machine->Start(&rate);
    machine->bus->SetNameRegistration(false);
    syncRate = rate;
    if (!started) {
        FinishRun();
        return false;
    }
    ResetStatistics(-1);
    first = machine->GetCpu(0);
    if (machine->GetCpuCount() != 1 || !first->enabled || first->GetFrequency() <= 0) {
        FinishRun();
        return false;
    }
    saveRequest = nullptr;
    loadRequest = nullptr;
    mouseState = MouseEvent{};
    return true;
}

void EmulationControl::FinishRun() {
    loopKind = -1;
    paused = false;
    machine->breakHook = nullptr;
    machine->Stop();
    ResetStatistics(0);
    slicePointer = nullptr;
    loopActive = false;
    stopRequest = true;
    running = false;
    uiRefresh = true;
    wake.store(true, std::memory_order_release);
}

void EmulationControl::ResetStatistics(int32_t cpuLoadNow) {
    speedPercent = 0;
    framesPresented = 0;
    framesPresentedLast = 0;
    framesSkipped = 0;
    framesSkippedLast = 0;
    cpuLoad = cpuLoadNow;
}

// ---- Break hook (emulation thread, inside the processor) ----

bool EmulationControl::BreakHook(void* context, bool* abortInstruction, bool* print, int code) {
    auto* self = static_cast<EmulationControl*>(context);
    if (self == nullptr || !self->loopActive) {
        return false;
    }
    CpuDevice* cpu = self->machine ? self->machine->GetCpu(0) : nullptr;
    if (cpu == nullptr) {
        *print = true;
        return false;
    }
    if (self->slicePointer == nullptr) {
        return false;
    }
    if (!*abortInstruction) {
        cpu->EndTimeSlice();
    } else {
        const uint32_t pc = cpu->GetLinearPc();
        if (self->passingBreak && pc == self->breakPc) {
            // The instruction stopped by this break runs again: let it through once.
            *print = self->repeatBreakPrint;
            return false;
        }
        self->breakPc = pc;
        const bool aborted = cpu->AbortInstruction();
        *abortInstruction = aborted;
        self->passingBreak = aborted;
        self->repeatBreakPrint = false;
        *print = false;
    }
    if (!self->savedSliceValid) {
        self->savedSlice = *self->slicePointer;
        self->savedSliceValid = true;
    }
    // The loop goes back to its top without ending the slice; it restores the saved budget
    // when it runs on.
    *self->slicePointer = kParkedSlice;
    if (!self->paused) {
        self->uiRefresh = true;
        self->paused = true;
        self->machine->SetSoundPaused(true);
    }
    if (code == 0) {
        if (!self->consoleMode) {
            self->SetConsoleModeFromLoop(true);
            self->uiRefresh = true;
        }
        self->showInstruction = true;
    } else {
        self->showInstruction = false;
        self->exitCode = code;
    }
    self->SetStepCount(0);
    self->wake.store(true, std::memory_order_release);
    return true;
}

}  // namespace emu
