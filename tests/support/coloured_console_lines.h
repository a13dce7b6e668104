// SPDX-License-Identifier: GPL-2.0-or-later
// The lines a text console received with their colours, for tests that check the colour of trace,
// log and error lines too: oldest first, the lines already shown and then those still pending.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "common/thread.h"

namespace test_support {

// A console line and its colour.
struct ConsoleLine {
    std::string text;
    uint32_t colour = 0;
    bool operator==(const ConsoleLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ConsoleLine& line) {
    return out << '"' << line.text << "\" colour " << std::hex << line.colour << std::dec;
}

// An emulation thread may be printing meanwhile.
inline std::vector<ConsoleLine> ColouredConsoleLines(common::TextConsole& console) {
    common::LockGuard guard(&console.linesLock);
    std::vector<ConsoleLine> out;
    for (const auto* list : {&console.lines, &console.pendingLines}) {
        for (int i = 0; i < list->Count(); ++i) {
            const auto* entry = list->EntryAt(i);
            out.push_back({entry->name->CStr(), static_cast<uint32_t>(entry->value)});
        }
    }
    return out;
}

// The same, and the console emptied: the next call answers the lines printed meanwhile.
inline std::vector<ConsoleLine> TakeColouredConsoleLines(common::TextConsole& console) {
    std::vector<ConsoleLine> out = ColouredConsoleLines(console);
    console.Clear();
    return out;
}

}  // namespace test_support
