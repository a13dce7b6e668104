// SPDX-License-Identifier: GPL-2.0-or-later
// The debugger's command interpreter. No command is known yet: a line is ignored.
#include "emu/control/emulation_control.h"

namespace emu {

void EmulationControl::ExecuteCommand(common::NarrowString& /*line*/) {}

}  // namespace emu
