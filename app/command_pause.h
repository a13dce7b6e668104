// SPDX-License-Identifier: GPL-2.0-or-later
// Holds a machine that runs unpaused for the time of a command (a dialog, a change of a media
// slot) and resumes it afterwards only when the command paused it and it is still paused.
#pragma once

#include "emu/control/emulation_control.h"

namespace app {

class CommandPause {
public:
    explicit CommandPause(emu::EmulationControl* core) : core_(core) {
        if (core_ != nullptr && core_->running && !core_->paused) {
            core_->Pause(false);
            paused_ = core_->paused;
        }
    }
    CommandPause(const CommandPause&) = delete;
    CommandPause& operator=(const CommandPause&) = delete;
    ~CommandPause() { Release(); }

    void Release() {
        if (paused_ && core_->running && core_->paused) {
            core_->Resume();
        }
        paused_ = false;
    }

private:
    emu::EmulationControl* core_;
    bool paused_ = false;
};

}  // namespace app
