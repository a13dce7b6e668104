// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's frame timer and the controller's wakes. The timer calls 31 times a second:
// every 1/16 s the window follows the controller's state (menus, buttons, indicators), every
// 3/8 s the drive indicators blink, and every second the caption takes the controller's status
// text (speed and frame rate); it also presents what changed on the GUI thread itself. The
// emulation thread wakes the window at every frame end and when its view changes, and the
// window presents at once, so the GUI thread sleeps between the frames.
#include "app/main_menu.h"
#include "app/main_window.h"
#include "emu/control/emulation_control.h"
#include "emu/control/pacing.h"
#include "emu/storage/disk_image.h"

namespace app {

namespace {

// A blink state below 0 is lit; lighting or darkening moves it by this much.
constexpr int32_t kLitOffset = 1000;

}  // namespace

bool MainWindow::OnTimer(gui::Widget* window, uintptr_t, uintptr_t, uint64_t*) {
    if (auto* main = dynamic_cast<MainWindow*>(window)) {
        main->Tick();
    }
    return true;
}

void MainWindow::WakeForFrame(void* window) {
    static_cast<MainWindow*>(window)->Wake();
}

void MainWindow::OnWake() {
    PresentDue(clock->Counter());
}

void MainWindow::Tick() {
    FrameTimerState& state = timerState;
    const int64_t freq = clock->Frequency();
    const int64_t now = clock->Counter();
    if (!state.started) {
        state.started = true;
        state.lastStatus = now;
        state.lastDrives = now;
        state.lastCaption = now;
    }
    if (now - state.lastTick < (freq >> 10)) {
        return;
    }
    state.lastTick = now;
    if (now - state.lastStatus >= (freq >> 4)) {
        // A refresh a whole status period late: the GUI thread had no turn for that long.
        if (now - state.lastStatus >= (freq >> 3) && core != nullptr) {
            core->framesSkipped.fetch_add(1, std::memory_order_relaxed);
        }
        state.lastStatus = now;
        RefreshStatus(false);
        UpdateCommandStates();
        TellSoundFailure();
    }
    if (now - state.lastDrives >= (freq >> 2) + (freq >> 3)) {
        state.lastDrives = now;
        UpdateDriveActivity(false);
    }
    if (now - state.lastCaption >= freq) {
        state.lastStatus = now;
        state.lastDrives = now;
        state.lastCaption = now;
        UpdateTitle();
    }
    PresentDue(now);
}

void MainWindow::PresentDue(int64_t now) {
    FrameTimerState& state = timerState;
    if (core == nullptr || now < state.nextPresent || OutputRenderer(core) == nullptr) {
        return;
    }
    core->PresentFrame(false, false, 0);
    const int64_t freq = clock->Frequency();
    const int64_t end = clock->Counter();
    if (end - now > (freq >> 6)) {
        // A slow present: the GUI thread keeps 1/128 s for its messages before the next one.
        // A wake that comes earlier is left to the timer call after that time.
        state.nextPresent = end + (freq >> 7);
        core->framesSkipped.fetch_add(1, std::memory_order_relaxed);
    }
}

void MainWindow::RefreshStatus(bool force) {
    if (core == nullptr) {
        return;
    }
    if (!force) {
        if (!core->uiRefresh.exchange(false)) {
            return;
        }
        // A state load is one of the changes the indicators show below.
        core->stateLoaded.store(false);
    }
    const bool running = core->running;
    // The debugger console takes no mouse input: the pointer is the user's again while it shows.
    if (cursorModified && (!running || core->consoleMode)) {
        cursorModified = false;
        if (screenView != nullptr) {
            screenView->GetCursor()->SetKind(kCursorDefault);
        }
        ReleaseMouse();
    }
    // The drives are shown anew: a state load, a mount from the console, a start and a stop each
    // change what an indicator shows, and the activity step redraws only the slots it lights.
    const int slotCount = core->GetDriveCounts(nullptr, nullptr, nullptr, nullptr);
    for (int slot = 0; slot < slotCount; ++slot) {
        ShowDriveIndicator(core->GetDrive(slot), running, true);
    }
    if (gui::MenuBar* bar = GetMenuBar()) {
        bar->RefreshAll();
    }
}

void MainWindow::UpdateDriveActivity(bool force) {
    if (core == nullptr) {
        return;
    }
    const int slotCount = core->GetDriveCounts(nullptr, nullptr, nullptr, nullptr);
    const bool running = core->running;
    for (int slot = 0; slot < slotCount; ++slot) {
        emu::DiskImage* image = core->GetDrive(slot);
        if (image == nullptr) {
            continue;
        }
        if (image->activity.exchange(false)) {
            image->uiState += image->uiState >= 0 ? -kLitOffset : kLitOffset;
        } else if (image->uiState < 0) {
            image->uiState += kLitOffset;
        } else if (!force) {
            continue;
        }
        ShowDriveIndicator(image, running, false);
    }
}

int MainWindow::DriveIndicatorImage(const emu::DiskImage* image, bool running) {
    if (image == nullptr) {
        return 3;
    }
    const bool lit = image->uiState < 0;
    int picture = 0;
    if (!image->IsMounted()) {
        picture = image->latched ? 2 : 3;
    } else if (!image->latched) {
        picture = 1;
    } else if (!image->accepted && running) {
        return (image->examined ? 8 : 9) + (lit ? 2 : 0);
    }
    return picture + (lit ? 4 : 0);
}

}  // namespace app
