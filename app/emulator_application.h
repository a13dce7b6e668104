// SPDX-License-Identifier: GPL-2.0-or-later
// The program's application object: the toolkit's Qt application with the UI string tables and
// the main window and its menu bar made at start-up, and the callback through which the
// emulation thread leaves the GUI thread room at the end of each frame.
#pragma once

#include "gui/qt/qt_application.h"

namespace app {

class EmulatorApplication : public gui::qt::QtApplication {
public:
    EmulatorApplication() = default;
    // No longer the instance once gone: a machine that the next application starts before its
    // main window exists must not wait on this one.
    ~EmulatorApplication() override;

    // Registers the English and Russian tables, makes the main window (800 x 600, default
    // placement) with an empty main menu, then lets the base create the window.
    bool CreateMainWindow(int* exitCode) override;

    // The application once its main window was created and while it lives, else null.
    static EmulatorApplication* Instance();
};

// The controller's GUI-wait callback, on the emulation thread: true at once before the main
// window exists, else whether the GUI thread became idle within polls rounds.
bool WaitGuiIdle(int32_t polls);

// The message printed when no display can be opened.
inline constexpr char kNoDisplayMessage[] =
    "QORDorvaEmu: no display (DISPLAY is not set or cannot be opened); run it on a desktop or "
    "under xvfb-run";

// The fewest bits a pixel of the screen may have: Qt draws nothing on a screen of 8 bits a pixel
// (every painter fails), and the window would stay black.
inline constexpr int kLeastScreenDepth = 15;
// The message printed, with the screen's bits per pixel, on a screen with fewer.
inline constexpr char kScreenDepthMessage[] =
    "QORDorvaEmu: the screen has %d bits per pixel, and the window cannot be drawn with fewer than "
    "15; run it on a screen of 16 or 24 bits (Xvfb: -screen 0 1280x1024x24)\n";

// Whether the Qt application can open a display, decided without Qt (which would abort). A
// QT_QPA_PLATFORM chosen by the user is followed as Qt follows it, one platform of its list
// after the other, its names in any case: "xcb" needs a DISPLAY that opens, "wayland" a
// compositor that answers at WAYLAND_DISPLAY (at wayland-0 when that is not set), and any other
// platform needs no display server. Without one, a DISPLAY that is set must open, and without
// that a compositor must answer at WAYLAND_DISPLAY. The connection that found an X display open
// stays open until the program's Qt application has its own (or the next check).
bool HasDisplay();

// The program: the display check, the Qt application, the main window and its event loop; the
// exit code.
int RunProgram(int argc, char** argv);

}  // namespace app
