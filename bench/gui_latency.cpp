// SPDX-License-Identifier: GPL-2.0-or-later
// Latency between the GUI thread and the emulation thread of the running program: the program's
// main window runs "Qor PC/XT" on an X server while keys are pressed and released on the
// window's key handler, ten times a second, as a person types. Prints
// - the emulated frames from a key press on the GUI thread to KeyState::SetKey on the emulation
//   thread: the frames that end between the two (1 when the key reaches the machine at the end
//   of the frame after the one that was running when it was pressed);
// - the longest wait in one frame of the emulation thread for the GUI thread: in WaitGuiIdle at
//   the frame's end, and on the renderer's frame lock (which the GUI thread holds while it
//   presents), probed at each frame's commit.
// The renderer is the software renderer with the probe; sound is off.
// Needs an X server: run it under xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96".
//
// Usage: gui_latency [seconds of typing, default 10]
#include <unistd.h>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/emulator_application.h"
#include "app/host_outputs.h"
#include "app/main_window.h"
#include "app/opengl_renderer.h"
#include "app/software_renderer.h"
#include "app/window_handle.h"
#include "common/files.h"
#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/key_state.h"
#include "emu/core/pc_machine.h"
#include "emu/host/sound_output.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program's key code of A.
constexpr int32_t kKeyA = 0x41;
// Time for the BIOS to start before the typing begins.
constexpr int kBootMs = 3000;
constexpr int kKeyPeriodMs = 50;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Atomically raises *most to value.
void Raise(std::atomic<double>& most, double value) {
    double seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
}

struct Figures {
    // Frame ends of the emulation thread (WaitGuiIdle runs once at each).
    std::atomic<int64_t> frames = 0;
    std::atomic<double> longestIdleWaitMs = 0;
    std::atomic<double> longestLockWaitMs = 0;
    // The frame count at the last key press, -1 once the key reached the machine.
    std::atomic<int64_t> pressFrame = -1;
    std::atomic<int64_t> keys = 0;
    std::atomic<int64_t> latencySum = 0;
    std::atomic<int64_t> latencyMost = 0;
};

Figures gFigures;

bool TimedWaitGuiIdle(int32_t polls) {
    const Clock::time_point start = Clock::now();
    const bool idle = app::WaitGuiIdle(polls);
    Raise(gFigures.longestIdleWaitMs, MsSince(start));
    ++gFigures.frames;
    return idle;
}

// Emulation thread: a key changed in the machine's key state.
void OnKeyChanged(void* /*context*/, uint8_t /*code*/, bool /*pressed*/) {
    const int64_t pressed = gFigures.pressFrame.exchange(-1);
    if (pressed < 0) {
        return;
    }
    // The frames that ended between the press and now (the one ending now is not counted yet).
    const int64_t latency = gFigures.frames.load() - pressed;
    ++gFigures.keys;
    gFigures.latencySum += latency;
    gFigures.latencyMost = std::max(gFigures.latencyMost.load(), latency);
}

// The software renderer, timing at each commit of the emulation thread how long the frame lock
// keeps it waiting.
class ProbeRenderer : public app::SoftwareRenderer {
public:
    ~ProbeRenderer() override { Teardown(); }
    std::unique_ptr<emu::VideoRenderer> Clone() const override {
        return std::make_unique<ProbeRenderer>();
    }
    const char* GetName() const override { return "Software (probed)"; }
    void CommitFrame(bool full, float aspect) override {
        if (!app::OnGuiThread()) {
            const Clock::time_point start = Clock::now();
            { common::LockGuard frame(&frameLock_); }
            Raise(gFigures.longestLockWaitMs, MsSince(start));
        }
        SoftwareRenderer::CommitFrame(full, aspect);
    }
};

// The program's application, whose main window also lists the probed renderer.
class BenchApplication : public app::EmulatorApplication {
public:
    bool CreateMainWindow(int* exitCode) override {
        if (mainWindow_ == nullptr) {
            auto* window = new app::MainWindow(0, 0, 800, 600, gui::kShowDefault);
            window->settings.AddRenderer(std::make_unique<ProbeRenderer>());
            mainWindow_ = window;
        }
        return EmulatorApplication::CreateMainWindow(exitCode);
    }
};

// Settings of the run: not maximised, the probed renderer, no sound.
bool WriteSettings() {
    emu::AppSettings settings;
    app::AddHostOutputs(settings);
    settings.AddRenderer(std::make_unique<ProbeRenderer>());
    settings.SetDefaultRenderer(settings.RendererCount() - 1);
    for (int i = 0; i < settings.SoundOutputCount(); ++i) {
        if (std::string(settings.GetSoundOutput(i)->GetName()) == "No Sound") {
            settings.SetDefaultSoundOutput(i);
        }
    }
    settings.guiMaximizeOnStartup = false;
    settings.guiAutoStartEmulation = false;
    return settings.Save();
}

// Removes the folder, with what the run wrote into it, when the program ends.
struct TempFolder {
    explicit TempFolder(std::string folder) : path(std::move(folder)) {}
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: gui_latency [seconds of typing]\n");
        return 2;
    }
    // A data folder of its own, so that no settings of the user are read or written.
    char pattern[] = "/tmp/gui-latency-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (root == nullptr) {
        std::perror("gui_latency: mkdtemp");
        return 1;
    }
    const TempFolder removed(root);
    const std::string appData = std::string(root) + "/appdata";
    std::error_code made;
    std::filesystem::create_directories(std::string(root) + "/opt/qde", made);
    common::Folders::OverrideHostPaths((std::string(root) + "/opt/qde/emu").c_str(),
                                       appData.c_str());
    common::Folders::Init();
    if (!app::HasDisplay()) {
        std::fprintf(stderr, "%s\n", app::kNoDisplayMessage);
        return 1;
    }
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    app::OpenGlRenderer::RequestDefaultFormat();
    int exitCode = 1;
    {
        gui::qt::QtInstance instance(argc, argv);
        if (!WriteSettings()) {
            std::fprintf(stderr, "gui_latency: the settings could not be written\n");
            return 1;
        }
        BenchApplication application;
        if (!application.Init(&exitCode, &instance)) {
            std::fprintf(stderr, "gui_latency: the main window was not created\n");
            return 1;
        }
        auto* window = dynamic_cast<app::MainWindow*>(application.GetMainWindow());
        emu::EmulationControl* core = window != nullptr ? window->core : nullptr;
        if (core == nullptr ||
            std::string(core->screenRenderer->GetName()) != "Software (probed)") {
            std::fprintf(stderr, "gui_latency: no controller with the probed renderer\n");
            return 1;
        }
        core->waitGuiIdle = TimedWaitGuiIdle;
        if (!core->Start(false, false) || core->machine == nullptr ||
            core->machine->keyState == nullptr) {
            std::fprintf(stderr, "gui_latency: the machine did not start\n");
            return 1;
        }
        core->machine->keyState->AddListener(nullptr, OnKeyChanged);

        bool down = false;
        QTimer typing;
        QObject::connect(&typing, &QTimer::timeout, [&] {
            down = !down;
            gFigures.pressFrame = gFigures.frames.load();
            app::MainWindow::OnKey(window, kKeyA, down);
        });
        QTimer::singleShot(kBootMs, [&] {
            // The waits of the start-up (the BIOS's first frames) are not the typing's.
            gFigures.longestIdleWaitMs = 0;
            gFigures.longestLockWaitMs = 0;
            typing.start(kKeyPeriodMs);
        });
        QTimer::singleShot(kBootMs + static_cast<int>(seconds * 1000), [&] {
            typing.stop();
            core->machine->keyState->RemoveListener(nullptr, OnKeyChanged);
            window->Destroy();
        });
        application.Run();
        application.Done();

        const int64_t keys = gFigures.keys;
        std::printf("%lld key changes in %.0f s, %lld frames\n", static_cast<long long>(keys),
                    seconds, static_cast<long long>(gFigures.frames.load()));
        std::printf("key press to KeyState::SetKey: %.2f frames on average, %lld at most\n",
                    keys > 0 ? static_cast<double>(gFigures.latencySum) / keys : 0.0,
                    static_cast<long long>(gFigures.latencyMost.load()));
        std::printf(
            "longest wait of a frame for the GUI thread: %.2f ms in WaitGuiIdle, %.2f ms "
            "on the renderer's frame lock\n",
            gFigures.longestIdleWaitMs.load(), gFigures.longestLockWaitMs.load());
        exitCode = keys > 0 ? 0 : 1;
    }
    return exitCode;
}
