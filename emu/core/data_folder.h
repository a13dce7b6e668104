// SPDX-License-Identifier: GPL-2.0-or-later
// The program's own folder under the host's application data: its settings, saved states and
// ROMs.
#pragma once

#include "common/files.h"

namespace emu {

// Created with any missing levels when create is set; the program's folder where there is no
// such folder (common::Folders::AppDataFolder).
inline common::PathString DataFolder(bool create) {
    return common::Folders::AppDataFolder(common::PathString("QORDorvaEmu"), create);
}

}  // namespace emu
