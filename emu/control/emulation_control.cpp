// SPDX-License-Identifier: GPL-2.0-or-later
// The controller's construction, shutdown and destruction, the callbacks it installs in the
// console and the console renderer, and the GUI side of the safe-point handshake.
#include "emu/control/emulation_control.h"

#include "common/system.h"
#include "emu/control/app_settings.h"
#include "emu/core/pc_machine.h"
#include "emu/core/trace_colours.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"

namespace emu {

std::atomic<int32_t> EmulationControl::controllerCount{0};

namespace {

constexpr char kContactLine[] =
    "(QORDorvaEmu, a PC/XT-class computer emulator: free software under the GPL 2.0 or later)";

}  // namespace

EmulationControl::EmulationControl(AppSettings* appSettings, PcMachine* newMachine,
                                   VideoRenderer* screen, SoundOutput* sound,
                                   VideoRenderer* prototype)
    : settings(appSettings),
      machine(newMachine),
      rendererPrototype(prototype),
      soundOutput(sound),
      thread(&EmulationControl::ThreadProc, this) {
    singleCpuHost = common::ProcessorCount() <= 1;
    if (screen != nullptr) {
        screenRenderer = screen;
    } else {
        screenRenderer = new NullRenderer();
    }
    ownsScreenRenderer = true;
    if (machine) {
        machine->SetRenderer(screenRenderer);
        machine->SetSoundOutput(soundOutput.get());
        machine->stepCount = &stepCount;
    }
    if (rendererPrototype != nullptr) {
        consoleRenderer = rendererPrototype->Clone();
    }
    console.commandCallback = &EmulationControl::ExecuteCommandThunk;
    console.commandContext = this;
    console.panelProvider = &EmulationControl::FillStatePanel;
    console.panelContext = this;
    console.redrawCallback = &EmulationControl::ConsoleChanged;
    console.redrawContext = this;
    if (!console.IsCentred()) {
        console.SetCentred(true);
    }
    if (machine) {
        machine->SetLogConsole(&console);
    }
    if (consoleRenderer) {
        ConnectConsoleRenderer();
    }

    SetStepCount(0);
    // A settings file of the program that could not be read is told once, by the first
    // controller's console.
    if (settings != nullptr) {
        for (const common::NarrowString& line : settings->loadFailures) {
            console.Print(line, &TraceColours[kColourError], true);
        }
        settings->loadFailures.clear();
    }
    if (machine) {
        if (!machine->CreateSubsystems()) {
            machine->Release();
        }
        machine->LoadSettings();
        PrintBanner(true);
        machine->breakHookContext = this;
        machine->breakHook = nullptr;
    }

    for (auto& menu : menus) {
        menu = new EmuObjectNode();
        menuRoot.AddChild(menu);
    }
    RegisterMenus();
    stateLoaded = false;
    uiRefresh = false;
    controllerCount.fetch_add(1);
}

EmulationControl::~EmulationControl() {
    console.panelProvider = nullptr;
    if (machine) {
        common::LockGuard api(&apiLock);
        if (!running) {
            DetachMachine();
            machine.reset();
            RegisterMenus();
        } else {
            // A run still uses it; the emulation thread may still touch it.
            (void)machine.release();
        }
    }
    SetSoundOutput(nullptr);
    SetRenderer(nullptr, false);
    if (ownsScreenRenderer) {
        delete screenRenderer;
    }
    screenRenderer = nullptr;
    consoleRenderer.reset();
    controllerCount.fetch_sub(1);
    memoryState.Close();
    if (!thread.Stop(-1)) {
        thread.Terminate();
    }
}

void EmulationControl::Shutdown() {
    if (threadQuit) {
        return;
    }
    apiLock.Enter();
    RequestSafePoint();
    stopRequest = true;
    threadQuit = true;
    wake.store(true, std::memory_order_release);
    thread.Resume();
    // Held by the emulation thread until it has left its loop and released the devices.
    threadLock.Enter();

    // Still under apiLock, which SetRenderer takes again: taken anew after threadLock it would
    // reverse the order of the two locks.
    if (screenRenderer != nullptr) {
        screenRenderer->Reset();
        screenRenderer->Present(true);
        if (machine) {
            machine->SetRenderer(nullptr);
        }
        SetRenderer(nullptr, false);
    }
    apiLock.Leave();
    if (!thread.Stop(100) && !thread.Stop(400) && !thread.Stop(1500)) {
        thread.Terminate();
    }
    threadLock.Leave();
}

// ---- Callbacks ----

void EmulationControl::ExecuteCommandThunk(void* context, common::NarrowString* line) {
    if (context != nullptr && line != nullptr) {
        static_cast<EmulationControl*>(context)->ExecuteCommand(*line);
    }
}

void EmulationControl::FillStatePanel(void* context, common::StringList* lines,
                                      common::FrameBuffer** /*picture*/) {
    auto* self = static_cast<EmulationControl*>(context);
    if (self == nullptr || lines == nullptr || !self->machine) {
        return;
    }
    // Only while the loop is parked in its pause does the machine hold still. A break sets
    // paused from inside the processor, before the loop has reached its safe point.
    if (!self->running || !self->loopActive || !self->paused || !self->atSafePoint) {
        return;
    }
    common::NarrowString text;
    self->machine->DescribeState(text, true, 1);
    const char* p = text.CStr();
    while (*p != '\0') {
        const char* end = p;
        while (*end != '\0' && *end != '\n') {
            ++end;
        }
        common::NarrowString line;
        line.Assign(p, static_cast<int>(end - p));
        lines->Add(line);
        p = *end == '\n' ? end + 1 : end;
    }
}

bool EmulationControl::ConsoleRedraw(void* context) {
    auto* self = static_cast<EmulationControl*>(context);
    if (self == nullptr || !self->consoleRenderer || !self->console.dirty) {
        return false;
    }
    // The console draws the whole frame.
    return self->console.Render(*self->consoleRenderer);
}

void EmulationControl::ConsoleChanged(void* context) {
    static_cast<EmulationControl*>(context)->WakeGui();
}

// ---- Safe point, GUI side ----

void EmulationControl::RequestSafePoint() {
    // The request first, then the wake flag: the loop reads holdCount only after it has seen wake.
    holdCount.fetch_add(1);
    wake.store(true, std::memory_order_release);
    // A loop is active, or a run is on its way to one: prepared, or wanted by a restart that the
    // thread has taken up (stopRequest cleared) or not yet (restartRequest set). The new loop
    // parks at its first wake check; a stop set before it is set up would be undone by its
    // preparation. The flags are read against the order in which the thread changes them
    // (restartRequest is cleared after stopRequest), so a restart never looks like the end of
    // the run. Without a live thread no run can come.
    auto runUnderWay = [this] {
        return loopActive || running || restartRequest || (threadLive && !stopRequest);
    };
    if (!runUnderWay()) {
        return;
    }
    auto released = [&] { return atSafePoint.load() || !runUnderWay(); };
    for (int i = 0; i < 100 && !released(); ++i) {
        common::SleepMs(0);
    }
    while (!released()) {
        common::SleepMs(1);
    }
}

void EmulationControl::ReleaseSafePoint() {
    int32_t count = holdCount.load();
    while (count > 0 && !holdCount.compare_exchange_weak(count, count - 1)) {
    }
    wake.store(true, std::memory_order_release);
}

void EmulationControl::HoldAtSafePoint(bool hold) {
    if (hold) {
        RequestSafePoint();
    } else {
        ReleaseSafePoint();
    }
}

// ---- Helpers ----

int32_t EmulationControl::StepCount() const {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(stepCount)).load();
}

void EmulationControl::SetStepCount(int32_t value) {
    std::atomic_ref<int32_t>(stepCount).store(value);
}

void EmulationControl::MarkConsoleDirty() {
    console.MarkChanged();
}

void EmulationControl::ConnectConsoleRenderer() {
    if (consoleRenderer) {
        consoleRenderer->SetCommitCallback(&EmulationControl::ConsoleRedraw, this);
        MarkConsoleDirty();
    }
}

void EmulationControl::PrintBanner(bool withContact) {
    common::StringList title;
    machine->GetTitle(title);
    for (int i = 0; i < title.Count(); ++i) {
        if (i == 0) {
            console.PrintString(*title.Get(i), true);
        } else {
            const uint32_t colour = kTitleColour;
            console.Print(*title.Get(i), &colour, true);
        }
    }
    if (withContact) {
        const uint32_t colour = kContactColour;
        console.Print(common::NarrowString(kContactLine), &colour, true);
    }
}

void EmulationControl::AttachMachine() {
    machine->SetRenderer(screenRenderer);
    machine->SetSoundOutput(soundOutput.get());
    machine->SetLogConsole(&console);
    machine->breakHookContext = this;
    machine->breakHook = nullptr;
    machine->stepCount = &stepCount;
}

void EmulationControl::DetachMachine() {
    machine->breakHook = nullptr;
    machine->stepCount = nullptr;
    machine->SetRenderer(nullptr);
    machine->SetSoundOutput(nullptr);
}

}  // namespace emu
