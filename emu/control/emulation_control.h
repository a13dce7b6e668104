// SPDX-License-Identifier: GPL-2.0-or-later
// The controller of one running machine. It owns the machine, the debugger console, the screen
// and console renderers, the sound output, the emulation thread, the host-input queue and the
// seven debug-menu models. The GUI thread calls its operations; the emulation thread alone runs
// the machine, inside the run loops.
//
// Threads and the shared fields: every flag and counter that both threads touch is an atomic.
// A writer makes its change first and stores `wake` (release) afterwards; the run loop looks at
// its requests only after it has read `wake` set (acquire) and cleared it. The GUI thread never
// touches the machine while a loop runs: it raises `holdCount`, sets `wake` and waits until the
// loop reports `atSafePoint` (RequestSafePoint), or sets flags that the loop polls.
//
// Locks, in the order in which they may be taken: apiLock, then threadLock, loopLock or
// inputLock; the console's own locks last. The emulation thread never takes apiLock (a GUI
// operation may hold it while it waits for the safe point): when a break or the end of a step
// shows the console it calls SetConsoleModeFromLoop, and the GUI thread does the renderer work
// at its next PresentFrame.
//
// Files: emulation_control.cpp (construction, shutdown, callbacks, the GUI side of the
// safe-point handshake), input_queue.cpp (host input), presentation.cpp (renderers, console
// mode, frame presentation, status text), control_menus.cpp (debug menus, machine exchange,
// drive queries, current-instruction line), emulation_thread.cpp (the thread body, run control,
// break hook), and the run loops, timing block and snapshots in files of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/stream.h"
#include "common/strings.h"
#include "common/thread.h"
#include "emu/control/debug_console.h"
#include "emu/control/run_timing.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/mouse.h"

namespace common {
class PathString;
class StateBlock;
}  // namespace common

namespace emu {

class AppSettings;
class HostClock;
class DiskImage;
class PcMachine;
class SoundOutput;
class VideoRenderer;

// One of the two buffers of the host-input queue. Entries (bits 0..7 type, 8..15 value):
// key (code << 8) | 2 | pressed; mouse (operation << 8) | 8 followed by dx and dy; control
// 0004h | 0100h (release every key) | 0200h (reset the mouse); FF04h marks an overflow.
struct InputBuffer {
    static constexpr int32_t kCapacity = 512;
    uint16_t entries[kCapacity] = {};
    // Entries held; during a replay, those not yet replayed.
    int32_t count = 0;
};

class EmulationControl {
public:
    // Yields to the GUI thread for up to polls rounds; true once the GUI is idle.
    using WaitGuiIdle = bool (*)(int32_t polls);
    // Asks the GUI thread, from any thread, to present the current view soon.
    using GuiWake = void (*)(void* context);

    static constexpr int kMenuCount = 7;
    // Colours of the banner's further title lines and of its contact line.
    static constexpr uint32_t kTitleColour = 0xFFBE8080u;
    static constexpr uint32_t kContactColour = 0xFF8080FFu;
    // Bus rates of EmuSyncFreq 0..4.
    static constexpr int32_t kSyncRates[5] = {4900, 11050, 14700, 22050, 44100};
    // The slice budget that a break leaves in place while the loop is stopped mid-slice.
    static constexpr int32_t kParkedSlice = 0x7FFFFFF;

    // Input-queue entries.
    static constexpr uint16_t kKeyEntry = 0x0002;
    static constexpr uint16_t kMouseEntry = 0x0008;
    static constexpr uint16_t kControlEntry = 0x0004;
    static constexpr uint16_t kReleaseKeys = 0x0100;
    static constexpr uint16_t kResetMouse = 0x0200;
    static constexpr uint16_t kOverflowEntry = 0xFF04;

    // Takes ownership of machine, screenRenderer and soundOutput; rendererPrototype (may be
    // null) stays the caller's and is cloned for the console view.
    EmulationControl(AppSettings* settings, PcMachine* machine, VideoRenderer* screenRenderer,
                     SoundOutput* soundOutput, VideoRenderer* rendererPrototype);
    EmulationControl(const EmulationControl&) = delete;
    EmulationControl& operator=(const EmulationControl&) = delete;
    virtual ~EmulationControl();

    // Stops the thread for good; nothing when it never started or is stopped already.
    void Shutdown();

    // ---- Callbacks (emulation_control.cpp) ----
    static void ExecuteCommandThunk(void* context, common::NarrowString* line);
    // The console's state panel: the machine's state while a run is parked in its pause.
    static void FillStatePanel(void* context, common::StringList* lines,
                               common::FrameBuffer** picture);
    // The console renderer's commit callback: draws a dirty console into it. Answers false.
    static bool ConsoleRedraw(void* context);
    // The console's change callback: the GUI thread is woken to show it.
    static void ConsoleChanged(void* context);

    // ---- Safe point, GUI side (emulation_control.cpp) ----
    // Returns at once while no loop is active; otherwise once the loop is parked.
    void RequestSafePoint();
    void ReleaseSafePoint();
    void HoldAtSafePoint(bool hold);

    // ---- Thread and run control (emulation_thread.cpp) ----
    bool RunThread();
    static uint32_t ThreadProc(void* context);
    bool PrepareRun(bool maxSpeed);
    void FinishRun();
    // Zeroes the speed and frame statistics; the load becomes cpuLoadNow (-1: not known yet).
    void ResetStatistics(int32_t cpuLoadNow);
    bool Start(bool breakAtFirst, bool stayInConsole);
    void Pause(bool alsoBlockThread);
    void Resume();
    void Stop();
    void CancelStep();
    static bool BreakHook(void* context, bool* abortInstruction, bool* print, int code);

    // ---- Run loops (run_loop.cpp) ----
    void RunSynchronized();
    void RunMaxSpeed();

    // ---- Snapshots ----
    bool SaveStateToStream(common::Stream& stream, bool lockHeld);
    bool SaveStateToFile(common::PathString& folder, bool lockHeld);
    bool LoadStateFromStream(common::Stream& stream, bool lockHeld);
    bool LoadStateFromFile(common::PathString& folder, bool lockHeld);

    // ---- Debugger commands ----
    void ExecuteCommand(common::NarrowString& line);

    // ---- Host input (input_queue.cpp) ----
    // GUI thread. False when the debugger console took the key while the emulation screen is
    // shown (F11 and F12 alone): the main window then acts on it itself.
    bool PostKey(int key, bool pressed);
    // GUI thread; no apiLock. Always true.
    bool PostMouseEvent(int dx, int dy, int operation);
    void PostInputReset(bool releaseKeys, bool resetMouse);
    // Emulation thread, at a frame end: replays buffer into the machine and empties it.
    void ReplayInput(InputBuffer* buffer, bool* keyReplayed);
    // Emulation thread: both buffers hold FF04h alone.
    void ResetInputQueues();
    // Appends one entry to the buffer the GUI thread fills (while the thread is live).
    void AppendInput(uint16_t entry);

    // ---- Presentation (presentation.cpp) ----
    bool SetSoundOutput(SoundOutput* output);
    void SetRenderer(VideoRenderer* renderer, bool owned);
    // GUI thread. The emulation thread uses SetConsoleModeFromLoop.
    void SetConsoleMode(bool on, bool wait);
    // Emulation thread: the view changes at once; the renderer work waits for the GUI thread.
    void SetConsoleModeFromLoop(bool on);
    bool PresentFrame(bool refreshBanner, bool force, int unused);
    // GUI thread. While a loop runs the machine, its part (the speed text: clock, RAM, video
    // mode) is the one the loop took at a frame end: the GUI thread never reads the devices of a
    // running machine.
    void GetStatusText(common::WideString& out);
    // Emulation thread: takes the machine's speed text for GetStatusText, at the start of a run
    // and at a frame end after the window asked for it (force: whether asked or not).
    void TakeMachineStatus(bool force);
    // GUI thread: the sound output's name and why a stream of it played silent, once per time
    // it happened (the machine ran on without sound); false when nothing happened since.
    bool TakeSoundFailure(common::NarrowString& output, common::NarrowString& reason);
    // The window's wake (null: none); any thread may call WakeGui.
    void SetGuiWake(GuiWake wake, void* context);
    // Wakes the GUI thread to present: the run loops at every frame end, the console when it
    // changes, the loop when it switches the view. Nothing without a window's wake.
    void WakeGui();

    // ---- Menus, machine, drives, instruction line (control_menus.cpp) ----
    void RegisterMenus();
    EmuObjectNode* GetMenu(int kind);
    // Ownership of machine passes; false (the caller keeps it) while a run is prepared.
    bool SetMachine(PcMachine* newMachine);
    int GetDriveCounts(int* floppy, int* hardDisk, int* cartridge, int* cd);
    DiskImage* GetDrive(int index);
    // What the drive bound to the slot will check when it examines file: that it opens as a
    // regular file for reading, and that its size fits a geometry of the drive. False with the
    // refusal (kNone when only the size does not fit); size is the file's.
    bool CheckImageFile(const DiskImage* slot, const common::PathString& file,
                        common::FileRefusal* refusal, uint64_t* size);
    bool FormatCurrentInstruction(common::NarrowString& out);

    // The step count as the devices see it (through the machine's pointer).
    int32_t StepCount() const;
    void SetStepCount(int32_t value);

    // ---- Fields ----
    AppSettings* settings = nullptr;
    std::unique_ptr<PcMachine> machine;
    VideoRenderer* rendererPrototype = nullptr;
    DebugConsole console;
    std::unique_ptr<VideoRenderer> consoleRenderer;
    // Never null once constructed; deleted by the controller when ownsScreenRenderer.
    VideoRenderer* screenRenderer = nullptr;
    bool ownsScreenRenderer = true;
    EmuObjectNode menuRoot;
    // Children of menuRoot.
    EmuObjectNode* menus[kMenuCount] = {};
    std::unique_ptr<SoundOutput> soundOutput;
    common::RecursiveLock threadLock;
    common::RecursiveLock loopLock;
    common::RecursiveLock apiLock;
    common::RecursiveLock inputLock;
    common::Thread thread;
    std::atomic<bool> threadLive{false};
    std::atomic<bool> threadQuit{true};
    bool singleCpuHost = false;
    InputBuffer inputBuffer[2];
    // Bit 0: the buffer the GUI thread fills. Under inputLock.
    uint32_t inputIndex = 0;
    // Emulation thread only.
    MouseEvent mouseState;
    int32_t machineIndex = 0;
    std::atomic<bool> sync{true};
    std::atomic<bool> fastInit{false};
    std::atomic<bool> pacing{true};
    std::atomic<int32_t> syncRate{4900};
    // Statistics; a value from the previous window is good enough for a reader.
    std::atomic<int32_t> speedPercent{0};
    // The machine's speed text that the loop took last, and whether the window asked for a new
    // one since; the text is guarded by statusLock.
    common::RecursiveLock statusLock;
    common::WideString machineStatus;
    std::atomic<bool> machineStatusWanted{false};
    std::atomic<int32_t> framesPresented{0};
    std::atomic<int32_t> framesPresentedLast{0};
    std::atomic<int32_t> framesSkippedLast{0};
    std::atomic<int32_t> cpuLoad{-1};
    std::atomic<bool> running{false};
    std::atomic<bool> loopActive{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> stopRequest{false};
    // 0 synchronised, 1 maximum speed, -1 none.
    std::atomic<int32_t> loopKind{-1};
    std::atomic<int32_t> exitCode{0};
    std::atomic<bool> restartRequest{false};
    // Outstanding safe-point requests; never below 0.
    std::atomic<int32_t> holdCount{0};
    std::atomic<bool> atSafePoint{false};
    std::atomic<bool> uiRefresh{false};
    std::atomic<bool> stateLoaded{false};
    std::atomic<bool> wake{false};
    std::atomic<common::StateBlock*> saveRequest{nullptr};
    std::atomic<common::StateBlock*> loadRequest{nullptr};
    std::atomic<bool> snapshotFailed{false};
    // Written by the loop while the requester waits for it.
    common::NarrowString snapshotError;
    // Written by the loop with a timing block that it read: the values that the requester checks
    // against the processor of the machine's state that follows the block.
    RunTiming restoredTiming;
    // GUI thread: the file of the last SaveStateToFile or LoadStateFromFile, and why it failed
    // (the system's reason or the snapshot's; empty when it did not fail).
    common::PathString snapshotFile;
    common::NarrowString snapshotFailure;
    // The machine settings or drive-list file that the last save of a machine's settings (at a
    // machine switch, or when the emulation thread ended) could not write, and the system's
    // reason; empty when it did not fail. Read on the GUI thread after the switch, or after
    // Shutdown.
    common::PathString settingsFile;
    common::NarrowString settingsFailure;
    common::MemoryStream memoryState;
    // Instructions left to step when positive; run-to-target when negative. The machine's
    // devices read it through a plain pointer: use StepCount/SetStepCount.
    alignas(std::atomic_ref<int32_t>::required_alignment) int32_t stepCount = 0;
    // Emulation thread only.
    int32_t savedSlice = 0;
    int32_t* slicePointer = nullptr;
    bool savedSliceValid = false;
    std::atomic<int32_t> stepMode{0};
    std::atomic<uint32_t> stepTarget{0};
    std::atomic<bool> freshStart{false};
    std::atomic<bool> showInstruction{false};
    std::atomic<bool> passingBreak{false};
    std::atomic<bool> repeatBreakPrint{false};
    std::atomic<uint32_t> breakPc{0};
    std::atomic<bool> consoleMode{true};
    std::atomic<int32_t> framesSkipped{0};
    WaitGuiIdle waitGuiIdle = nullptr;
    // Set through SetGuiWake: the context first, then the function.
    std::atomic<GuiWake> guiWake{nullptr};
    std::atomic<void*> guiWakeContext{nullptr};
    // The host counter and sleep that pace the run loop; null: the host's own.
    HostClock* hostClock = nullptr;
    // Native handle of the screen view window; 0 = none.
    int64_t viewWindow = 0;
    // A view switch made by the emulation thread whose renderer work the GUI thread still owes.
    // Under inputLock.
    bool viewSwitchPending = false;

    // Live controllers; changed on the GUI thread only.
    static std::atomic<int32_t> controllerCount;

private:
    // Marks the console dirty, calling its change callback when it was clean.
    void MarkConsoleDirty();
    // Installs the redraw callback in the console renderer and marks the console dirty.
    void ConnectConsoleRenderer();
    // The renderer work of a view switch; GUI thread, under apiLock.
    void ApplyViewSwitch(bool on);
    // Banner: the title lines, then (withContact) the contact line.
    void PrintBanner(bool withContact);
    // Hands the machine the controller's renderer, sound output, console and step count.
    void AttachMachine();
    // Takes renderer, sound output, break hook and step count away from the machine.
    void DetachMachine();
    // Saves the machine's settings; settingsFile and settingsFailure take what it could not
    // write (control_menus.cpp).
    void SaveMachineSettings();
};

// Holds the run loop at its safe point for a scope (RequestSafePoint, then ReleaseSafePoint at
// its end): the GUI side may touch the machine meanwhile.
class SafePointHold {
public:
    explicit SafePointHold(EmulationControl& control) : control_(control) {
        control_.RequestSafePoint();
    }
    ~SafePointHold() { control_.ReleaseSafePoint(); }
    SafePointHold(const SafePointHold&) = delete;
    SafePointHold& operator=(const SafePointHold&) = delete;

private:
    EmulationControl& control_;
};

}  // namespace emu
