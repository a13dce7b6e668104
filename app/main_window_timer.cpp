// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's 1 ms frame timer. Each call that comes at least 1/1024 s after the last
// accepted one may present the controller's frame; every 1/16 s the window follows the
// controller's state (menus, buttons, indicators), every 3/8 s the drive indicators blink, and
// every second the caption takes the controller's status text (speed and frame rate).
#include "app/main_menu.h"
#include "app/main_window.h"
#include "emu/control/emulation_control.h"
#include "emu/control/pacing.h"
#include "emu/storage/disk_image.h"

namespace app {

namespace {

// Fewer timer calls than this in a status period: the GUI thread is starved, a frame counts as
// skipped.
constexpr uint32_t kStarvedCalls = 15;
// A blink state below 0 is lit; lighting or darkening moves it by this much.
constexpr int32_t kLitOffset = 1000;

bool HasOutputRenderer(emu::EmulationControl* core) {
    common::LockGuard api(&core->apiLock);
    if (!core->threadLive) {
        return false;
    }
    return core->screenRenderer != nullptr || (core->consoleMode && core->consoleRenderer);
}

}  // namespace

bool MainWindow::OnTimer(gui::Widget* window, uintptr_t, uintptr_t, uint64_t*) {
    if (auto* main = dynamic_cast<MainWindow*>(window)) {
        main->Tick();
    }
    return true;
}

void MainWindow::Tick() {
    FrameTimerState& state = timerState;
    const int64_t freq = clock->Frequency();
    int64_t now = clock->Counter();
    ++state.calls;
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
        if (state.calls < kStarvedCalls && core != nullptr) {
            core->framesSkipped.fetch_add(1, std::memory_order_relaxed);
        }
        state.lastStatus = now;
        state.calls = 0;
        RefreshStatus(false);
        UpdateCommandStates();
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
    if (core != nullptr && HasOutputRenderer(core) && now >= state.nextPresent) {
        core->PresentFrame(false, false, 0);
        const int64_t end = clock->Counter();
        if (end - now > (freq >> 6)) {
            state.nextPresent = end + (freq >> 7);
            core->framesSkipped.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void MainWindow::RefreshStatus(bool force) {
    if (core == nullptr) {
        return;
    }
    bool drivesChanged = false;
    if (!force) {
        if (!core->uiRefresh.exchange(false)) {
            return;
        }
        drivesChanged = core->stateLoaded.exchange(false);
    }
    const bool running = core->running;
    if (cursorModified && !running) {
        cursorModified = false;
        if (screenView != nullptr) {
            screenView->GetCursor()->SetKind(kCursorDefault);
        }
        ReleaseMouse();
    }
    if (drivesChanged) {
        const int slotCount = core->GetDriveCounts(nullptr, nullptr, nullptr, nullptr);
        for (int slot = 0; slot < slotCount; ++slot) {
            ShowDriveIndicator(core->GetDrive(slot), running, true);
        }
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
