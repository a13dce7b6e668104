// SPDX-License-Identifier: GPL-2.0-or-later
// The root of a toolkit program: it creates and owns the main frame window, runs the event loop
// on the GUI thread and publishes whether the GUI thread is idle, so that the emulation thread
// can leave it room to paint and to handle input at the end of each emulated frame.
#pragma once

namespace gui {

class FrameWindow;

class Application {
public:
    // Creates the main window; *exitCode is the program's exit code when this fails.
    virtual bool CreateMainWindow(int* exitCode) = 0;
    // Runs the event loop until it is asked to quit; the exit code.
    virtual int Run() = 0;
    // Releases what Run and CreateMainWindow made (the main window too).
    virtual void Done() = 0;
    virtual ~Application() = default;
    // Destroys the main window, which ends the loop.
    virtual void Quit() = 0;
    virtual FrameWindow* GetMainWindow() = 0;
    // Called from other threads: waits up to polls rounds of about a millisecond (-1 without a
    // limit, 0 not at all) for the GUI thread to be idle; whether it was.
    virtual bool WaitIdle(int polls) = 0;
};

}  // namespace gui
