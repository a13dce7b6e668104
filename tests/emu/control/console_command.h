// SPDX-License-Identifier: GPL-2.0-or-later
// The debugger console in tests: the texts of its lines, and a line typed at it with its replies.
#pragma once

#include <string>
#include <vector>

#include "common/strings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine_test_support.h"

namespace emu::test {

// Everything printed on the console, oldest first, without the colours.
inline std::vector<std::string> ConsoleTexts(common::TextConsole& console) {
    std::vector<std::string> out;
    for (const ConsoleLine& printed : ConsoleLines(console)) {
        out.push_back(printed.text);
    }
    return out;
}

// The lines that one command line prints on a console cleared before it.
inline std::vector<std::string> RunLine(EmulationControl& control, const std::string& text) {
    control.console.Clear();
    control.console.SetCentred(false);
    common::NarrowString line(text.c_str());
    control.ExecuteCommand(line);
    return ConsoleTexts(control.console);
}

}  // namespace emu::test
