// SPDX-License-Identifier: GPL-2.0-or-later
// Holds a machine that runs for the time of a command (a dialog, a change of a media slot): one
// that runs unpaused is paused and resumed afterwards only when the command paused it and it is
// still paused. Either way the emulation thread is held at its safe point until the command ends:
// a break pauses the run from inside the processor, which still finishes its instruction before
// the loop parks, so a machine found paused is not yet one that stands still.
#pragma once

#include "emu/control/emulation_control.h"

namespace app {

class CommandPause {
public:
    explicit CommandPause(emu::EmulationControl* core) : core_(core) {
        if (core_ == nullptr || !core_->running) {
            return;
        }
        if (!core_->paused) {
            core_->Pause(false);
            paused_ = core_->paused;
        }
        core_->RequestSafePoint();
        held_ = true;
    }
    CommandPause(const CommandPause&) = delete;
    CommandPause& operator=(const CommandPause&) = delete;
    ~CommandPause() { Release(); }

    void Release() {
        if (held_) {
            core_->ReleaseSafePoint();
            held_ = false;
        }
        if (paused_ && core_->running && core_->paused) {
            core_->Resume();
        }
        paused_ = false;
    }

private:
    emu::EmulationControl* core_;
    bool paused_ = false;
    bool held_ = false;
};

}  // namespace app
