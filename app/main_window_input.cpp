// SPDX-License-Identifier: GPL-2.0-or-later
// Keys and mouse of the main window. Keys go to the controller's input queue (or the debugger
// console); F11 and F12 run the state commands. With the capture setting on, a left double click
// on the screen view captures the mouse for the guest: the pointer is hidden and kept at the
// view's centre, and every button and motion is posted as relative movement. The middle button
// or a Super ("Win") key lets it go. When a menu or another window takes the keyboard, the keys
// that the guest holds are released.
#include "app/main_menu.h"
#include "app/main_window.h"
#include "emu/control/emulation_control.h"
#include "gui/drawing.h"
#include "gui/keyboard.h"
#include "gui/qt/qt_input.h"
#include "gui/qt/qt_widget.h"

namespace app {

namespace {

// Operations of EmulationControl::PostMouseEvent.
constexpr int kLeftDown = 0;
constexpr int kLeftUp = 1;
constexpr int kRightDown = 2;
constexpr int kRightUp = 3;
constexpr int kMove = 4;
// A key without a program key code; the Super keys are such keys.
constexpr int32_t kNoKey = 0xFF;
constexpr uint8_t kVkLeftWin = 0x5B;
constexpr uint8_t kVkRightWin = 0x5C;

// The pointer's distance from the view's centre; the pointer goes back to the centre.
bool RelativeMotion(gui::Widget* view, int32_t x, int32_t y, int* dx, int* dy) {
    auto* widget = dynamic_cast<gui::qt::QtWidget*>(view);
    if (widget == nullptr || !widget->CentreMouse(x, y)) {
        return false;
    }
    *dx = x;
    *dy = y;
    return true;
}

}  // namespace

void MainWindow::HidePointer() {
    int count = gui::qt::ShowPointer(false);
    if (count < -1) {
        gui::qt::ShowPointer(true);
        return;
    }
    while (count >= 0) {
        count = gui::qt::ShowPointer(false);
    }
}

void MainWindow::ShowPointerAgain() {
    int count = gui::qt::ShowPointer(true);
    if (count > 0) {
        gui::qt::ShowPointer(false);
        return;
    }
    while (count < 0) {
        count = gui::qt::ShowPointer(true);
    }
}

void MainWindow::OnKeyboardLost() {
    // Their releases go to the menu or the other window; the guest must not wait for them.
    if (core != nullptr) {
        core->PostInputReset(true, false);
    }
}

bool MainWindow::OnKey(gui::Widget* widget, int32_t key, bool pressed) {
    MainWindow* window = Of(widget);
    if (window == nullptr || window->core == nullptr) {
        return false;
    }
    if (key == kNoKey && pressed &&
        (gui::HostKeys().IsDown(kVkLeftWin) || gui::HostKeys().IsDown(kVkRightWin)) &&
        window->ScreenHasCapture()) {
        // The key that the caption's hint names lets the mouse go, as losing the focus does.
        window->core->PostInputReset(false, true);
        window->ReleaseMouse();
        return true;
    }
    if (window->core->PostKey(key, pressed)) {
        return true;
    }
    MainMenu* menu = window->Menu();
    // The commands run when the key goes down. A release can come alone: the box of the command
    // took the keyboard, which forgot the key, while the key was still held.
    if (menu != nullptr && pressed) {
        if (key == kSaveStateKey && menu->saveStateItem != nullptr) {
            menu->saveStateItem->Invoke(-1);
        } else if (key == kLoadStateKey && menu->loadStateItem != nullptr) {
            menu->loadStateItem->Invoke(-1);
        }
    }
    return true;
}

bool MainWindow::OnScreenMouse(gui::Widget* widget, int32_t x, int32_t y, int32_t event) {
    MainWindow* window = Of(widget);
    if (window == nullptr || window->core == nullptr) {
        return false;
    }
    emu::EmulationControl* core = window->core;
    // The debugger console takes no mouse input: while it shows, the pointer stays the user's.
    if (!core->running || core->consoleMode) {
        if (window->cursorModified) {
            window->cursorModified = false;
            widget->GetCursor()->SetKind(kCursorDefault);
            window->ReleaseMouse();
        }
        return false;
    }
    const bool captured = window->ScreenHasCapture();
    if (event != gui::kMouseLeftDoubleClick && !captured) {
        // Without the capture only the left double click is looked at.
        return false;
    }
    int dx = 0;
    int dy = 0;
    switch (event) {
        case gui::kMouseLeftDoubleClick:
            if (captured) {
                // The second press of a double click comes as the double click; its release
                // follows as a button up, so the button stays held until then.
                if (RelativeMotion(widget, x, y, &dx, &dy)) {
                    core->PostMouseEvent(dx, dy, kLeftDown);
                }
                return true;
            }
            if (!window->settings.EmuCaptureMouseOnDblClick) {
                return false;
            }
            window->cursorModified = true;
            core->PostInputReset(false, true);
            gui::qt::SetCapture(dynamic_cast<gui::qt::QtWidget*>(widget));
            HidePointer();
            // Centres the pointer; nothing is posted.
            RelativeMotion(widget, x, y, &dx, &dy);
            window->UpdateTitle();
            return true;
        case gui::kMouseLeftDown:
        case gui::kMouseLeftUp:
        case gui::kMouseRightDoubleClick:
        case gui::kMouseRightDown:
        case gui::kMouseRightUp:
        case gui::kMouseMove:
            if (!RelativeMotion(widget, x, y, &dx, &dy)) {
                return true;
            }
            break;
        case gui::kMouseMiddleDown:
        case gui::kMouseMiddleUp:
            core->PostInputReset(false, true);
            window->ReleaseMouse();
            window->UpdateTitle();
            return true;
        default:
            return false;
    }
    switch (event) {
        case gui::kMouseLeftDown:
            core->PostMouseEvent(dx, dy, kLeftDown);
            break;
        case gui::kMouseLeftUp:
            core->PostMouseEvent(dx, dy, kLeftUp);
            break;
        case gui::kMouseRightDoubleClick:
        case gui::kMouseRightDown:
            core->PostMouseEvent(dx, dy, kRightDown);
            break;
        case gui::kMouseRightUp:
            core->PostMouseEvent(dx, dy, kRightUp);
            break;
        default:
            if (dx != 0 || dy != 0) {
                core->PostMouseEvent(dx, dy, kMove);
            }
            break;
    }
    return true;
}

bool MainWindow::OnCaptureMouseCommand(gui::MenuItem* item, int, int op, int) {
    MainWindow* window = OfItem(item);
    if (window == nullptr) {
        return false;
    }
    if (op == gui::kMenuCommand) {
        bool& capture = window->settings.EmuCaptureMouseOnDblClick;
        capture = !capture;
        if (window->core != nullptr && window->screenView != nullptr) {
            const bool hand = capture && window->core->running;
            window->screenView->GetCursor()->SetKind(hand ? kCursorHand : kCursorDefault);
            window->cursorModified = true;
        }
        item->Refresh(-1);
        return true;
    }
    if (op == gui::kMenuUpdate) {
        SetItemStates(item, true, window->settings.EmuCaptureMouseOnDblClick);
        return true;
    }
    return false;
}

}  // namespace app
