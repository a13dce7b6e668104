// SPDX-License-Identifier: GPL-2.0-or-later
// The program's QApplication and the toolkit's application object. QtInstance is the instance
// handle: it turns Qt's high-DPI scaling off before it exists (a widget pixel is a screen pixel;
// only the screen metrics scale), serves the menus, and marks the GUI thread busy whenever it
// delivers an event. QtApplication owns the main frame window and runs the event loop, during
// which a manual-reset GUI-idle event is set while the GUI thread waits for events and reset
// while it handles them.
#pragma once

#include <QApplication>
#include <atomic>

#include "common/thread.h"
#include "gui/application.h"
#include "gui/qt/qt_menu_mirror.h"

namespace gui {
class FrameWindow;
}

namespace gui::qt {

class QtFrameWindow;

class QtInstance : public QApplication {
public:
    QtInstance(int& argc, char** argv);
    ~QtInstance() override;

    // Marks the GUI thread busy and counts the event.
    bool notify(QObject* receiver, QEvent* event) override;

    // The event that the loop sets while idle and the count of events it handles; null stops.
    void SetIdleTarget(common::ManualResetEvent* idle, std::atomic<int>* drainCount);
    // Ends the event loop with the code; before the loop runs, the loop ends with it at once.
    void PostQuit(int code);
    // A quit posted while no loop ran; its code.
    bool TakePendingQuit(int* code);
    QtMenuMirror& Menus() { return menus_; }

    // The process's instance, or null.
    static QtInstance* Get();

private:
    QtMenuMirror menus_;
    common::ManualResetEvent* idle_ = nullptr;
    std::atomic<int>* drainCount_ = nullptr;
    bool quitPending_ = false;
    int quitCode_ = 0;
};

// Ends the event loop of the process's application with the code.
void PostQuit(int code);

class QtApplication : public Application {
public:
    // mainWindow: a QtFrameWindow to own, or null.
    explicit QtApplication(FrameWindow* mainWindow = nullptr);
    // Neither closes the event nor deletes the window: that is Done's.
    ~QtApplication() override = default;

    // Stores the instance and creates the main window (the virtual CreateMainWindow).
    bool Init(int* exitCode, QtInstance* instance);
    // Without an instance: -1. Makes a 320 x 200 frame window when there is none, gives it an
    // empty menu bar when it has none, and creates its window; on failure Done runs.
    bool CreateMainWindow(int* exitCode) override;
    // -1 without a main window; otherwise shows it and runs the loop: the code given to
    // PostQuit, 0 when the main window is destroyed.
    int Run() override;
    // Releases a waiting thread and deletes the main window.
    void Done() override;
    void Quit() override;
    FrameWindow* GetMainWindow() override;
    bool WaitIdle(int polls) override;

    QtInstance* Instance() const { return instance_; }

protected:
    QtFrameWindow* mainWindow_ = nullptr;

private:
    QtInstance* instance_ = nullptr;
    // Lives with the object, so that a waiting thread never meets a freed event; published only
    // while the loop runs.
    common::ManualResetEvent idle_{true};
    std::atomic<bool> idleLive_{false};
    std::atomic<int> drainCount_{0};
};

}  // namespace gui::qt
