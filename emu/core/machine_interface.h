// SPDX-License-Identifier: GPL-2.0-or-later
// The machine as its devices, their parameter sets and the machine's services see it.
// Devices hold this interface, never the concrete machine.
#pragma once

#include <atomic>
#include <cstdint>

namespace common {
class TextConsole;
}

namespace emu {

class CpuInterface;
class Param;

class MachineInterface {
public:
    virtual ~MachineInterface() = default;

    // The machine's first processor.
    virtual CpuInterface* GetMainCpu() = 0;
    // The console of the machine's log and trace lines; null until one is handed in.
    virtual common::TextConsole* GetConsole() = 0;
    // True while a saved state is being loaded (and while the machine restarts for it).
    virtual bool IsLoadingState() = 0;
    // Lets the emulation controller end the current pass of the run loop: true unless it
    // asked for the pass to end.
    virtual bool PollBreakHook(int ignored) = 0;
    virtual void GetCpuFrequency(int64_t* out) = 0;
    virtual void GetCpuClock(uint64_t* out) = 0;
    // Re-applies the declared resources of changed's type (all of them for null) while the
    // machine runs and notifies the devices; true at once while it is stopped.
    virtual bool ReapplyResources(Param* changed) = 0;
    // Every processor checks for interrupts at its next instruction boundary.
    virtual void RequestInterruptChecks() = 0;
    // Asked when the break switch of a traced event is on. On entry *request says whether
    // the caller can abandon the access it traces. True means the emulation stops, and
    // *request then says whether the current instruction is aborted; *print says whether
    // the trace line is printed. Without a break hook: no break, print the line.
    virtual bool CheckBreak(bool* request, bool* print);
    // Raises (true) or lowers (false, not below 0) the count that keeps break requests away
    // from the hook, while a state is saved or loaded.
    virtual void SuspendBreaks(bool suspend) = 0;

    // True while the debugger steps. The count is changed by the GUI thread while the
    // emulation thread reads it, so it is read atomically.
    bool IsStepping() const {
        return stepCount != nullptr &&
               std::atomic_ref<int32_t>(*stepCount).load(std::memory_order_relaxed) > 0;
    }

    // The emulation controller's pending single-step count; positive while the debugger
    // steps. Null until a controller attaches the machine.
    int32_t* stepCount = nullptr;
};

inline bool MachineInterface::CheckBreak(bool* /*request*/, bool* print) {
    if (print != nullptr) {
        *print = true;
    }
    return false;
}

}  // namespace emu
