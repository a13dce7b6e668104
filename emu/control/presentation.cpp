// SPDX-License-Identifier: GPL-2.0-or-later
// The view of a controller: the exchange of the screen renderer and the sound output, the switch
// between the emulation screen and the debugger console, the presentation of the current view on
// the GUI thread when the emulation side wakes it, and the status text.
#include <algorithm>

#include "common/locale.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"

namespace emu {

namespace {

// The most late frames taken off the shown speed in the maximum-speed loop.
constexpr int32_t kMaxSkipPenalty = 25;
// UI text "Speed".
constexpr int kSpeedTextId = 85;

}  // namespace

// On success the controller owns the output through soundOutput. A refusal during a run returns
// false before the reset, so the caller still owns what it passed.
bool EmulationControl::SetSoundOutput(SoundOutput* output) {
    if (output == soundOutput.get()) {
        // Already held, so there is nothing to hand over; resetting the owner to its own pointer
        // could delete the object in use.
        return true;
    }
    common::LockGuard api(&apiLock);
    if (running) {
        return false;
    }
    soundOutput.reset(output);
    if (machine) {
        machine->SetSoundOutput(output);
    }
    return true;
}

// The whole exchange happens between the safe point request and its release, because the loop's
// machine draws with the renderer being replaced. A null renderer installs an owned NullRenderer,
// so screenRenderer is never null afterwards.
void EmulationControl::SetRenderer(VideoRenderer* renderer, bool owned) {
    common::LockGuard api(&apiLock);
    RequestSafePoint();
    if (renderer != nullptr && renderer == screenRenderer) {
        // The same renderer again changes only who deletes it.
        ownsScreenRenderer = owned;
        ReleaseSafePoint();
        return;
    }
    // Stays null for a borrowed renderer, which makes the delete at the end do nothing.
    VideoRenderer* old = ownsScreenRenderer ? screenRenderer : nullptr;
    if (renderer == nullptr) {
        screenRenderer = new NullRenderer();
        ownsScreenRenderer = true;
    } else {
        screenRenderer = renderer;
        ownsScreenRenderer = owned;
    }
    if (consoleMode) {
        consoleRenderer.reset();
        // Without a prototype consoleRenderer stays empty, and PresentFrame then falls back to the
        // screen branch even in console mode.
        if (rendererPrototype != nullptr) {
            consoleRenderer = rendererPrototype->Clone();
        }
    }
    ConnectConsoleRenderer();
    if (machine) {
        if (!stopRequest) {
            // A null renderer stays null: the next run hands the machine screenRenderer.
            machine->SetRenderer(renderer);
        } else {
            // No run: the machine must not keep the old renderer, which is deleted below.
            machine->SetRenderer(screenRenderer);
        }
    }
    // Deleted only once screenRenderer and the machine no longer refer to it, and before the loop
    // may go on.
    delete old;
    ReleaseSafePoint();
}

void EmulationControl::SetConsoleMode(bool on, bool wait) {
    if (consoleMode == on) {
        return;
    }
    common::LockGuard api(&apiLock);
    if (!threadLive) {
        return;
    }
    // Evaluated once, so that the release below matches the request even if loopActive changes in
    // between.
    const bool hold = wait && loopActive;
    if (hold) {
        RequestSafePoint();
    }
    consoleMode = on;
    {
        common::LockGuard input(&inputLock);
        // The switch is applied right here; a request still pending from the loop would make
        // PresentFrame apply it a second time.
        viewSwitchPending = false;
    }
    ApplyViewSwitch(on);
    if (on && loopActive && threadLive) {
        AppendInput(kControlEntry | kReleaseKeys | kResetMouse);
    }
    if (hold) {
        ReleaseSafePoint();
    }
}

// The loop thread's variant, used when stepping stops. It takes no apiLock, since SetRenderer
// holds that lock while it asks for the safe point this thread has to reach. It touches no
// renderer either: it leaves viewSwitchPending for PresentFrame and wakes the GUI.
void EmulationControl::SetConsoleModeFromLoop(bool on) {
    if (consoleMode == on || !threadLive) {
        return;
    }
    consoleMode = on;
    {
        common::LockGuard input(&inputLock);
        viewSwitchPending = true;
        if (on && loopActive) {
            AppendInput(kControlEntry | kReleaseKeys | kResetMouse);
        }
    }
    uiRefresh = true;
    WakeGui();
}

// Callers hold apiLock. Leaving the console keeps its renderer for the next switch, and the screen
// is presented by force because a paused machine may deliver no new frame.
void EmulationControl::ApplyViewSwitch(bool on) {
    if (!on) {
        if (screenRenderer != nullptr) {
            screenRenderer->RequestLayout();
            screenRenderer->Present(true);
        }
        return;
    }
    if (!consoleRenderer && rendererPrototype != nullptr) {
        consoleRenderer = rendererPrototype->Clone();
    }
    ConnectConsoleRenderer();
}

bool EmulationControl::PresentFrame(bool refreshBanner, bool force, int /*unused*/) {
    common::LockGuard api(&apiLock);
    if (!threadLive) {
        return true;
    }
    bool pending = false;
    {
        common::LockGuard input(&inputLock);
        // Takes and clears the request in one step, then drops inputLock before any renderer work,
        // as the loop needs that lock at every frame end. Switches on and off between two calls
        // collapse into one, because the current consoleMode is applied.
        std::swap(pending, viewSwitchPending);
    }
    if (pending) {
        ApplyViewSwitch(consoleMode);
    }

    if (consoleMode && consoleRenderer) {
        if (viewWindow != 0) {
            consoleRenderer->AttachWindow(&viewWindow);
        }
        if (refreshBanner && machine) {
            common::StringList title;
            machine->GetTitle(title);
            console.Clear();
            console.PrintLines(title);
        }
        if (consoleRenderer->FitFrameToOutput()) {
            // A frame fitted anew needs its text drawn again, even if no line changed.
            MarkConsoleDirty();
        }
        if (console.dirty) {
            // The commit callback draws the console into the frame.
            consoleRenderer->CommitFrame(false, 0.0f);
        }
        consoleRenderer->Present(force);
    } else if (!stopRequest && screenRenderer != nullptr) {
        if (viewWindow != 0) {
            screenRenderer->AttachWindow(&viewWindow);
        }
        if (screenRenderer->Present(force)) {
            // Counts only screen frames that Present reports as shown; the loop collects and
            // zeroes the count every 50 frames.
            framesPresented.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return true;
}

void EmulationControl::SetGuiWake(GuiWake wake, void* context) {
    if (wake == nullptr) {
        guiWake.store(nullptr, std::memory_order_release);
        guiWakeContext.store(nullptr, std::memory_order_release);
        return;
    }
    // The context is stored before the function: a WakeGui that loads the new function with
    // acquire also sees its context.
    guiWakeContext.store(context, std::memory_order_release);
    guiWake.store(wake, std::memory_order_release);
}

void EmulationControl::WakeGui() {
    if (const GuiWake wake = guiWake.load(std::memory_order_acquire)) {
        wake(guiWakeContext.load(std::memory_order_acquire));
    }
}

void EmulationControl::TakeMachineStatus(bool force) {
    // The exchange comes before the force test, so a forced call also uses up a waiting request.
    if (!machineStatusWanted.exchange(false, std::memory_order_acq_rel) && !force) {
        return;
    }
    common::WideString text;
    if (machine) {
        machine->GetSpeedText(text, speedPercent.load(std::memory_order_relaxed));
    }
    // Locked only for the copy; the text is built beforehand, so GetStatusText does not wait for
    // the devices.
    common::LockGuard status(&statusLock);
    machineStatus = text;
}

bool EmulationControl::TakeSoundFailure(common::NarrowString& output,
                                        common::NarrowString& reason) {
    common::LockGuard api(&apiLock);
    if (!soundOutput || !soundOutput->TakeOpenFailure(&reason)) {
        return false;
    }
    const char* name = soundOutput->GetName();
    output.Assign(name != nullptr ? name : "", -1);
    return true;
}

void EmulationControl::GetStatusText(common::WideString& out) {
    common::LockGuard api(&apiLock);
    out.Clear();
    if (!threadLive || !machine) {
        return;
    }
    const char* name = machine->GetName();
    out.Append(name != nullptr ? name : "");
    if (out.IsEmpty()) {
        out.Append("Unknown");
    }

    // -1 means no figure: outside a run the speed part is left out, while a measured 0 is still
    // shown.
    int32_t speed = -1;
    int32_t skip = -1;
    if (running) {
        speed = speedPercent.load(std::memory_order_relaxed);
        if (loopKind == 1) {
            const int32_t late = framesSkipped.load(std::memory_order_relaxed) +
                                 framesSkippedLast.load(std::memory_order_relaxed);
            // About five eighths of the late frames of the current and the last window, in whole
            // numbers: 20 give 10 + 2 = 12, and 42 give 21 + 5 = 26, held at 25.
            skip = std::min(late / 2 + late / 8, kMaxSkipPenalty);
        }
    }
    common::WideString detail;
    if (running && loopActive) {
        // The devices belong to the emulation thread now: the text it took, and a fresh one
        // at its next frame end.
        common::LockGuard status(&statusLock);
        detail = machineStatus;
        // Requested after the copy, so each call shows the text taken for an earlier one; the
        // first has the text forced at the run's start.
        machineStatusWanted.store(true, std::memory_order_release);
    } else {
        machine->GetSpeedText(detail, speed);
    }
    if (speed >= 0) {
        if (skip > 0) {
            // 100 with a penalty of 12 shows 88; the floor keeps a slow run from going negative.
            speed = std::max(speed - skip, 0);
        }
        detail.Append(", ");
        detail.AppendWide(common::CLocale::GetText(kSpeedTextId));
        common::NarrowString value;
        value.Format("=%ld", speed);
        detail.AppendNarrow(value);
    }
    if (screenRenderer != nullptr && !consoleMode && screenRenderer->GetVsync(false)) {
        detail.Append(", VSYNC ON is Slower!");
    }
    if (!detail.IsEmpty()) {
        out.Append(" (");
        out.AppendWide(detail);
        out.Append(")");
    }
}

}  // namespace emu
