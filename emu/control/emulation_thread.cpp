// SPDX-License-Identifier: GPL-2.0-or-later
// The emulation thread and run control. Until the thread body exists a controller never goes
// live: RunThread reports failure and the run-control operations do nothing.
#include "emu/control/emulation_control.h"

namespace emu {

bool EmulationControl::RunThread() {
    return false;
}

uint32_t EmulationControl::ThreadProc(void* context) {
    if (context == nullptr) {
        return 1;
    }
    return static_cast<EmulationControl*>(context)->RunThread() ? 0 : 1;
}

bool EmulationControl::PrepareRun(bool /*maxSpeed*/) {
    return false;
}

void EmulationControl::FinishRun() {}

bool EmulationControl::Start(bool /*breakAtFirst*/, bool /*stayInConsole*/) {
    return true;
}

void EmulationControl::Pause(bool /*alsoBlockThread*/) {}

void EmulationControl::Resume() {}

void EmulationControl::Stop() {}

void EmulationControl::CancelStep() {
    SetStepCount(0);
}

bool EmulationControl::BreakHook(void* /*context*/, bool* /*abortInstruction*/, bool* /*print*/,
                                 int /*code*/) {
    return false;
}

void EmulationControl::RunSynchronized() {}

void EmulationControl::RunMaxSpeed() {}

}  // namespace emu
