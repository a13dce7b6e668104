// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/main_window.h"

#include <QWidget>
#include <cmath>

#include "app/emulator_application.h"
#include "app/host_outputs.h"
#include "app/main_menu.h"
#include "app/notices.h"
#include "app/window_handle.h"
#include "common/locale.h"
#include "emu/control/emulation_control.h"
#include "emu/control/pacing.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"
#include "gui/drawing.h"
#include "gui/image_view.h"
#include "gui/painter.h"
#include "gui/qt/qt_input.h"
#include "gui/units.h"

namespace app {

namespace {

constexpr int32_t kInitialWidth = 800;
constexpr int32_t kInitialHeight = 600;
constexpr int32_t kMinWidth = 520;
constexpr int32_t kMinHeight = 390;
constexpr int32_t kMaxHeight = 2048;
// UI text 86: the release hint of a captured mouse.
constexpr int kReleaseHintText = 86;

void FillBlack(gui::Painter* painter, int32_t x, int32_t y, int32_t w, int32_t h) {
    const gui::Colour black = gui::Colour::Of(gui::Colour::kOpaqueBlack);
    painter->GetBrush()->SetSolid(&black);
    painter->FillRect(x, y, x + w - 1, y + h - 1);
}

}  // namespace

MainWindow::MainWindow(int32_t x, int32_t y, int32_t w, int32_t h, int32_t showState)
    : gui::qt::QtFrameWindow(x, y, w, h, showState), clock(&emu::HostClock::System()) {
    // The desktop's renderers and sound outputs join the catalogue before the settings are
    // read, so that the names stored there find their entries.
    AddHostOutputs(settings);
    title.Format("QOR%s Emulator", settings.titleSuffix.CStr());
}

MainWindow::~MainWindow() {
    SuppressEvents();
    core = nullptr;
}

bool MainWindow::OnCreate() {
    settings.Load();
    SetShowState(settings.guiMaximizeOnStartup ? gui::kShowMaximised : gui::kShowCentred);
    if (!SetBounds(0, 0, kInitialWidth, kInitialHeight, gui::kUnitPixels)) {
        return false;
    }
    SetSizeLimits(kMinWidth, kMinHeight, 0, kMaxHeight);
    SetTitle(common::WideString(title.CStr()));
    KeyHandler() = OnKey;
    clearBackgroundOnce = true;
    if (!BuildToolbar()) {
        return false;
    }
    if (!BuildScreenView()) {
        return false;
    }
    if (core == nullptr) {
        core = settings.CreateCore(-1);
        AdoptCore();
    }
    if (!BuildMainMenu()) {
        return false;
    }
    AddTimer(kTimerPeriodMs, OnTimer, 0);
    return true;
}

bool MainWindow::Create() {
    const bool created = QtFrameWindow::Create();
    if (!created || core == nullptr) {
        return created;
    }
    if (gui::MenuBar* bar = GetMenuBar()) {
        bar->SetRedrawWindow(NativeWindow());
    }
    AdoptCore();
    if (!core->running && settings.guiAutoStartEmulation) {
        core->Start(false, false);
        // The screen's output is made now, before the window is first shown: an OpenGL output
        // made in a shown window makes Qt create the window anew, which drops the maximised
        // state that the desktop has not applied yet (the window stayed at 800x600).
        core->PresentFrame(false, true, 0);
    }
    RefreshStatus(true);
    UpdateCommandStates();
    UpdateTitle();
    return true;
}

void MainWindow::AdoptCore() {
    if (core == nullptr) {
        return;
    }
    core->waitGuiIdle = WaitGuiIdle;
    core->SetGuiWake(&MainWindow::WakeForFrame, this);
    currentMachine = core->machineIndex;
    if (!IsCreated()) {
        return;
    }
    {
        common::LockGuard api(&core->apiLock);
        core->viewWindow = ScreenViewHandle();
    }
    GiveSoundOutputWindow();
}

void MainWindow::GiveSoundOutputWindow() {
    if (core == nullptr || !core->soundOutput || core->soundOutput->NeedsNoWindow()) {
        return;
    }
    if (auto* output = dynamic_cast<emu::HostSoundOutput*>(core->soundOutput.get())) {
        output->SetOwnerWindow(HandleOfWidget(NativeWindow()));
    }
}

void MainWindow::Show(bool visible) {
    QtFrameWindow::Show(visible);
}

void MainWindow::OnActivate(bool active) {
    // Losing the focus took the capture: a button the guest holds is let go too, as the release
    // now goes elsewhere.
    if (!active && core != nullptr && cursorModified) {
        core->PostInputReset(false, true);
    }
    RaisePriority(active);
}

void MainWindow::RaisePriority(bool) {
    // Raising the thread or process priority needs privileges on this host: nothing is done.
}

void MainWindow::Destroy() {
    if (IsCreated()) {
        // The machine's settings are written as its emulation thread ends; every file is
        // written before a box tells what could not be.
        common::PathString machineFile;
        common::NarrowString machineFailure;
        if (core != nullptr) {
            emu::EmulationControl* ending = core;
            core = nullptr;
            ending->Shutdown();
            machineFile = ending->settingsFile;
            machineFailure = ending->settingsFailure;
            settings.RemoveCore(ending);
        }
        const bool saved = settings.Save();
        if (!machineFailure.IsEmpty()) {
            TellSettingsNotSaved(machineFile, machineFailure);
        }
        if (!saved) {
            TellSettingsNotSaved(settings.savedFile, settings.saveFailure);
        }
    }
    // Timers, children and window; the event loop ends with 0.
    QtFrameWindow::Destroy();
}

bool MainWindow::OnScreenPaint(gui::ImageView* view, gui::Painter* painter) {
    auto* qtView = dynamic_cast<gui::qt::QtWidget*>(view);
    MainWindow* window = Of(view);
    if (qtView == nullptr || qtView->NativeWindow() == nullptr || window == nullptr ||
        painter == nullptr) {
        return false;
    }
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    const bool haveRect = view->GetClientRect(x, y, w, h);
    if (OutputRenderer(window->core) == nullptr) {
        if (haveRect) {
            FillBlack(painter, x, y, w, h);
        }
        return true;
    }
    if (window->clearBackgroundOnce && haveRect) {
        FillBlack(painter, x, y, w, h);
        window->clearBackgroundOnce = false;
    }
    window->core->PresentFrame(false, true, 0);
    window->SetEraseBackground(false);
    return true;
}

void MainWindow::UpdateTitle() {
    common::WideString caption(title.CStr());
    if (core != nullptr) {
        common::WideString status;
        core->GetStatusText(status);
        if (!status.IsEmpty()) {
            caption.Append(" - ");
            caption.AppendWide(status);
        }
    }
    if (ScreenHasCapture()) {
        caption.AppendWide(common::CLocale::GetText(kReleaseHintText));
    }
    if (caption.CompareWide(GetTitle()) != 0) {
        SetTitle(caption);
    }
}

void MainWindow::InvalidateScreen() {
    if (screenView != nullptr) {
        screenView->Invalidate(0, 0, -1, -1);
    }
}

int64_t MainWindow::ScreenViewHandle() const {
    auto* view = dynamic_cast<gui::qt::QtWidget*>(screenView);
    return view != nullptr && view->NativeWindow() != nullptr ? HandleOfWidget(view->NativeWindow())
                                                              : 0;
}

bool MainWindow::ScreenHasCapture() const {
    auto* view = dynamic_cast<gui::qt::QtWidget*>(screenView);
    return view != nullptr && view->NativeWindow() != nullptr &&
           gui::qt::GetCapture() == view->NativeWindow();
}

void MainWindow::ReleaseMouse() {
    if (ScreenHasCapture()) {
        gui::qt::ReleaseCapture();
    }
    ShowPointerAgain();
}

MainMenu* MainWindow::Menu() const {
    return dynamic_cast<MainMenu*>(GetMenuBar());
}

MainWindow* MainWindow::Of(gui::Widget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    return dynamic_cast<MainWindow*>(widget->GetFrameWindow());
}

MainWindow* MainWindow::OfItem(gui::MenuItem* item) {
    return item != nullptr ? dynamic_cast<MainWindow*>(item->GetOwnerWindow()) : nullptr;
}

emu::VideoRenderer* MainWindow::OutputRenderer(emu::EmulationControl* core) {
    if (core == nullptr) {
        return nullptr;
    }
    common::LockGuard api(&core->apiLock);
    if (!core->threadLive) {
        return nullptr;
    }
    if (core->consoleMode && core->consoleRenderer) {
        return core->consoleRenderer.get();
    }
    return core->screenRenderer;
}

}  // namespace app
