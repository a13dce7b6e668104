// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's side of the emulated BIOS: the device with its drives and vector hooks, the
// vectors the host serves on each model, and the own model's power-on self test.
#include "emu/machines/pc_xt_machine.h"

namespace emu {

bool PcXtMachine::AddBios() {
    return true;
}

bool PcXtMachine::AttachBios() {
    return true;
}

void PcXtMachine::PowerOnSelfTest() {}

}  // namespace emu
