// SPDX-License-Identifier: GPL-2.0-or-later
// What a PC/XT machine under the emulation controller shows: the CGA's 80x25 text page 0.
#pragma once

#include <string>

#include "emu/control/emulation_control.h"
#include "emu/machines/pc_xt_machine.h"
#include "emu/video/cga_card.h"

namespace emu::test {

// The text page, one line per row without its trailing blanks, read while the loop is parked;
// empty without a PC/XT machine or its CGA.
inline std::string ScreenText(EmulationControl& control) {
    control.HoldAtSafePoint(true);
    std::string text;
    auto* machine = dynamic_cast<PcXtMachine*>(control.machine.get());
    for (int row = 0; machine != nullptr && machine->cga != nullptr && row < 25; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column) {
            const auto c = static_cast<char>(
                machine->cga->ReadVideoByte(0xB8000 + (row * 80 + column) * 2u, 0));
            line.push_back(c == 0 ? ' ' : c);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    control.HoldAtSafePoint(false);
    return text;
}

}  // namespace emu::test
