// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/emulator_application.h"

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/opengl_renderer.h"
#include "app/test_geometry.h"
#include "app/ui_images.h"
#include "common/locale.h"

namespace app {

namespace {

// Written on the GUI thread after the main window was created and cleared when that application
// goes; read by the emulation thread, whose machine the application's window owns.
std::atomic<EmulatorApplication*> applicationInstance{nullptr};

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

EmulatorApplication::~EmulatorApplication() {
    EmulatorApplication* self = this;
    applicationInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

bool EmulatorApplication::CreateMainWindow(int* exitCode) {
    // The registry keeps the tables for the whole run.
    static const common::CLocale_Eng english;
    static const common::CLocale_Rus russian;
    common::CLocale::Register(0, &english);
    common::CLocale::Register(1, &russian);
    if (mainWindow_ == nullptr) {
        mainWindow_ = new MainWindow(0, 0, 800, 600, gui::kShowDefault);
        const std::unique_ptr<common::Bitmap> icon(LoadProgramIcon());
        mainWindow_->SetIcon(icon.get());
    }
    if (mainWindow_->GetMenuBar() == nullptr) {
        auto* menu = new MainMenu(GetMainWindow());
        if (!mainWindow_->SetMenuBar(menu)) {
            delete menu;
        }
    }
    const bool created = QtApplication::CreateMainWindow(exitCode);
    if (created) {
        applicationInstance.store(this, std::memory_order_release);
    }
    return created;
}

EmulatorApplication* EmulatorApplication::Instance() {
    return applicationInstance.load(std::memory_order_acquire);
}

bool WaitGuiIdle(int32_t polls) {
    EmulatorApplication* application = EmulatorApplication::Instance();
    return application == nullptr || application->WaitIdle(polls);
}

bool HasDisplay() {
    if (IsSet("QT_QPA_PLATFORM")) {
        return true;
    }
    if (!IsSet("DISPLAY")) {
        return IsSet("WAYLAND_DISPLAY");
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

int RunProgram(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return 1;
    }
    // Before the Qt application exists; the arguments are not read by the program.
    OpenGlRenderer::RequestDefaultFormat();
    gui::qt::QtInstance instance(argc, argv);
    StartGeometryReport();
    int exitCode = -1;
    EmulatorApplication application;
    if (application.Init(&exitCode, &instance)) {
        exitCode = application.Run();
        application.Done();
    }
    return exitCode;
}

}  // namespace app
