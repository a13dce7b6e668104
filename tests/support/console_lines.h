// SPDX-License-Identifier: GPL-2.0-or-later
// The lines a text console received, for tests that compare trace and log lines: oldest first,
// the lines already shown and then those still pending.
#pragma once

#include <string>
#include <vector>

#include "common/text_console.h"

namespace test_support {

inline std::vector<std::string> ConsoleLines(common::TextConsole& console) {
    std::vector<std::string> out;
    for (const auto* list : {&console.lines, &console.pendingLines}) {
        for (int i = 0; i < list->Count(); ++i) {
            out.push_back(list->EntryAt(i)->name->CStr());
        }
    }
    return out;
}

// The same, and the console emptied: the next call answers the lines printed meanwhile.
inline std::vector<std::string> TakeConsoleLines(common::TextConsole& console) {
    std::vector<std::string> out = ConsoleLines(console);
    console.Clear();
    return out;
}

}  // namespace test_support
