// SPDX-License-Identifier: GPL-2.0-or-later
// The emulator's one top-level window: a frame window with the main menu, a toolbar (Start,
// Pause and Stop, and a status panel of drive indicators) and below it the screen view in which
// the current machine's screen or the debugger console is presented. It owns the application
// settings and drives the one emulation controller that the program runs.
//
// Files: main_window.cpp (construction, creation, painting, caption, destruction),
// main_window_input.cpp (keys and mouse, mouse capture), main_window_timer.cpp (the frame
// timer and the controller's wakes: presents, status refresh, drive indicators, caption),
// main_window_toolbar.cpp (the toolbar and the screen view), run_commands.cpp (the handlers
// of the run, view, machine, renderer and sound commands and the toolbar), main_menu.cpp (the
// menu bar and the entries built from the controller's menu models), drives_menu.cpp (the
// drives menu and the drive indicators), media_commands.cpp, state_commands.cpp, language.cpp
// and about_box.cpp.
//
// Everything here runs on the GUI thread but the controller's wake, which only posts.
#pragma once

#include <cstdint>

#include "common/strings.h"
#include "emu/control/app_settings.h"
#include "gui/qt/qt_frame_window.h"

namespace gui {
class Control;
class ImageView;
class Label;
class MenuItem;
class Painter;
class Panel;
class Widget;
}  // namespace gui

namespace emu {
class DiskImage;
class EmulationControl;
class HostClock;
class VideoRenderer;
}  // namespace emu

namespace app {

class MainMenu;

// The window's frame-timer stamps, in counts of the host clock: the last accepted tick, the
// last status, drive-indicator and caption refreshes, and the earliest next present.
struct FrameTimerState {
    bool started = false;
    int64_t lastTick = 0;
    int64_t lastStatus = 0;
    int64_t lastDrives = 0;
    int64_t lastCaption = 0;
    int64_t nextPresent = 0;
};

class MainWindow : public gui::qt::QtFrameWindow {
public:
    // The cursor shapes of the screen view: the default one and the hand that invites the
    // double click that captures the mouse.
    static constexpr int kCursorDefault = 0;
    static constexpr int kCursorHand = 2;
    // F11 and F12: the state save and load keys.
    static constexpr int kSaveStateKey = 0x7A;
    static constexpr int kLoadStateKey = 0x7B;

    // Only the show state is kept; the creation sets the real bounds.
    MainWindow(int32_t x, int32_t y, int32_t w, int32_t h, int32_t showState);
    // The settings go first: every controller still listed is shut down and deleted.
    ~MainWindow() override;

    // ---- main_window.cpp ----
    // The frame window, then the screen view's window for the controller, the sound output's
    // window, auto-start and the first refresh.
    bool Create() override;
    // The controller is removed and the settings are saved before the window goes; the event
    // loop ends with 0.
    void Destroy() override;
    void Show(bool visible) override;
    // Settings, geometry, toolbar, screen view, controller, menus and the frame timer.
    bool OnCreate() override;
    // Called on each activation change.
    void OnActivate(bool active) override;
    // A menu or another window took the keyboard: the guest's held keys are released.
    void OnKeyboardLost() override;
    void RaisePriority(bool active);

    // Gives the controller's sound output the frame's window when it needs one.
    void GiveSoundOutputWindow();
    // Connects a new controller: the GUI-wait callback, its machine index, and once the window
    // exists the screen view and the sound output's window.
    void AdoptCore();
    // The toolbar with its buttons, separators and status panel, and the screen view
    // (main_window_toolbar.cpp).
    bool BuildToolbar();
    bool BuildScreenView();

    // The screen view's paint: black once after creation and wherever no renderer presents.
    static bool OnScreenPaint(gui::ImageView* view, gui::Painter* painter);
    // The caption: the base title, " - " and the controller's status text, and the release hint
    // while the mouse is captured; set only when it changed.
    void UpdateTitle();
    void InvalidateScreen();
    // The screen view's native handle, as the controller and the renderers take it; 0 without.
    int64_t ScreenViewHandle() const;
    // Whether the screen view holds the mouse capture.
    bool ScreenHasCapture() const;
    // Lets the capture go and shows the pointer.
    void ReleaseMouse();
    // The main menu (the window's menu bar), or null.
    MainMenu* Menu() const;
    // The main window that the widget belongs to, or null.
    static MainWindow* Of(gui::Widget* widget);
    // The main window that owns the menu entry, or null.
    static MainWindow* OfItem(gui::MenuItem* item);
    // The renderer that the controller presents through now (the console's in console mode,
    // else the screen's), or null without a controller or a running emulation thread.
    static emu::VideoRenderer* OutputRenderer(emu::EmulationControl* core);

    // ---- main_window_input.cpp ----
    // The window's key handler: the key goes to the controller; F11 and F12, which the
    // controller leaves to the window, invoke the state save and load entries.
    static bool OnKey(gui::Widget* widget, int32_t key, bool pressed);
    // The screen view's mouse handler: capture, buttons and motion for the guest, release.
    static bool OnScreenMouse(gui::Widget* widget, int32_t x, int32_t y, int32_t event);
    static bool OnCaptureMouseCommand(gui::MenuItem* item, int index, int op, int param);
    // The pointer's display count brought to -1 (hidden) or 0 (shown).
    static void HidePointer();
    static void ShowPointerAgain();

    // ---- main_window_timer.cpp ----
    // The timer's period: 31 calls a second, two in each status period.
    static constexpr uint32_t kTimerPeriodMs = 32;
    static bool OnTimer(gui::Widget* window, uintptr_t context, uintptr_t callback,
                        uint64_t* fireCount);
    // One timer call at the clock's present count (OnTimer's body).
    void Tick();
    // The controller's wake: a frame ended or the view changed (any thread).
    static void WakeForFrame(void* window);
    // Presents what changed, unless a slow present before keeps the next one back.
    void OnWake() override;
    void PresentDue(int64_t now);
    void RefreshStatus(bool force);
    void UpdateDriveActivity(bool force);
    // The indicator picture 0 to 11 of a slot's state.
    static int DriveIndicatorImage(const emu::DiskImage* image, bool running);
    // Sets the picture (and, with withText, the path) of the slot's indicator when it has one.
    static void ShowDriveIndicator(emu::DiskImage* image, bool running, bool withText);

    // ---- run_commands.cpp ----
    static bool OnStartCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnStopCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnPauseCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnSynchronizationCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnFastInitCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnExitCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnStartupOptionCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnToolbarCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnEmulationScreenCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnConsoleWindowCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnMachineCommand(gui::MenuItem* item, int index, int op, int param);
    static bool UpdateMachineSubmenu(gui::MenuItem* item, int index);
    static bool OnRendererCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnSoundOutputCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnModelNodeCommand(gui::MenuItem* item, int index, int op, int param);
    static void OnStartButton(gui::Widget* widget);
    static void OnPauseButton(gui::Widget* widget);
    static void OnStopButton(gui::Widget* widget);
    // The toolbar buttons take the states of the Start, Pause and Stop entries.
    void UpdateCommandStates();
    // Disables the Start entry and button until the next refresh.
    void DisableStart();
    // Latches (or releases) a toolbar button; nothing for null.
    static void SetButtonPressed(gui::Control* button, bool pressed);
    // Stores the entry's enabled flag and redraws it when it changed.
    static void SetItemEnabled(gui::MenuItem* item, bool enabled);
    // Stores both flags and redraws the entry when either changed.
    static void SetItemStates(gui::MenuItem* item, bool enabled, bool checked);

    // ---- main_menu.cpp ----
    // Builds the whole menu bar; false when a top menu or one of the window's own entries
    // could not be added.
    bool BuildMainMenu();

    // ---- drives_menu.cpp: the drives menu and the drive indicators ----
    bool BuildDrivesMenu();
    // The drive indicator of the slot, or null.
    static gui::Label* IndicatorOf(const emu::DiskImage* image);
    // ---- media_commands.cpp ----
    static bool OnLoadImageCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnUnloadCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnLatchCommand(gui::MenuItem* item, int index, int op, int param);
    // A left double click loads an image into the indicator's slot, a right press works its
    // latch.
    static bool OnDriveIndicatorMouse(gui::Widget* sender, int32_t x, int32_t y, int32_t event);
    // ---- state_commands.cpp, language.cpp, about_box.cpp ----
    static bool OnSaveStateCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnLoadStateCommand(gui::MenuItem* item, int index, int op, int param);
    static bool OnLanguageCommand(gui::MenuItem* item, int index, int op, int param);
    // The menus and the toolbar's buttons in the current language.
    void UpdateTexts();
    static bool ShowAbout(gui::MenuItem* item, int index, int op, int param);

    // ---- notices.cpp ----
    // A sound output that could not play and left the machine silent is told once: the box
    // comes after this call, and the same output and reason are not told again until the user
    // chooses another output.
    void TellSoundFailure();
    // Tells in an error box that the machine's settings or drive list could not be saved, when
    // the last save of core's machine failed; the failure is then cleared.
    void TellMachineSettingsFailure(emu::EmulationControl* from);
    // Tells in an error box that the settings file could not be saved, and why.
    void TellSettingsNotSaved(const common::PathString& file, const common::NarrowString& reason);

    // ---- Fields ----
    // The caption base, "QOR/XT Emulator".
    common::NarrowString title;
    gui::Panel* toolbar = nullptr;
    gui::Control* startButton = nullptr;
    gui::Control* pauseButton = nullptr;
    gui::Control* stopButton = nullptr;
    // Holds one drive indicator per slot (built with the drives menu).
    gui::Panel* statusPanel = nullptr;
    // Where the renderers present.
    gui::Control* screenView = nullptr;
    // Index of the current machine in the catalogue; -1 until a controller exists.
    int currentMachine = -1;
    // The first paint that finds a renderer fills the view black first.
    bool clearBackgroundOnce = false;
    // Emulation changed the view's cursor or captured the mouse; undone once it stops.
    bool cursorModified = false;
    emu::AppSettings settings;
    // The current controller, owned by the settings' list; null while none exists.
    emu::EmulationControl* core = nullptr;
    // The counter that spaces the timer's work; the host's own unless a test sets another.
    emu::HostClock* clock = nullptr;
    FrameTimerState timerState;
    // The output and reason of the sound failure told last.
    common::NarrowString soundFailureTold;
};

}  // namespace app
