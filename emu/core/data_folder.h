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

// A settings file found damaged is read up to the damage, and the next save writes it whole
// again: what stood after the damage would be lost. The damaged file is kept first as it is,
// beside it under "<name>.bad" (".bad2" ... ".bad9" when taken). The answer is the console line
// that tells where, or why it could not be kept.
inline common::NarrowString KeepDamagedFile(const common::PathString& path) {
    common::PathString copy;
    common::NarrowString why;
    common::NarrowString line;
    if (common::File::CopyToFreeName(path, ".bad", copy, why)) {
        line.Format("[ERROR] The damaged file is kept as \"%s\".",
                    common::Path::ConsoleText(common::Path::FileName(copy)).CStr());
    } else {
        line.Format("[ERROR] The damaged file could not be kept (%s)!", why.CStr());
    }
    return line;
}

}  // namespace emu
