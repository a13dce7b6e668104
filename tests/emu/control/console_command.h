// SPDX-License-Identifier: GPL-2.0-or-later
// A line typed at the debugger console, for tests of its commands.
#pragma once

#include <string>
#include <vector>

#include "common/strings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine_test_support.h"

namespace emu::test {

// The lines that one command line prints on a console cleared before it.
inline std::vector<std::string> RunLine(EmulationControl& control, const std::string& text) {
    control.console.Clear();
    control.console.SetCentred(false);
    common::NarrowString line(text.c_str());
    control.ExecuteCommand(line);
    std::vector<std::string> out;
    for (const ConsoleLine& printed : ConsoleLines(control.console)) {
        out.push_back(printed.text);
    }
    return out;
}

}  // namespace emu::test
