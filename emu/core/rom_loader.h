// SPDX-License-Identifier: GPL-2.0-or-later
// Finding ROM and data files by their bare names in the configuration folders of a PC machine,
// and copying ROM images into guest memory: at a position, ending at an address, or as an
// interleaved pair of even and odd byte images.
//
// A name N is looked for, in this order, under the program folder P and then, when it exists,
// under the data folder D:
//   P/configs/<model>/N   P/configs/<family>/N   P/configs/N   P/N
//   D/configs/<model>/N   D/configs/<family>/N   D/configs/N   D/N
// where model and family are the ids of the device's machine. Each candidate is tried by its
// exact name and then by a match of its file name that ignores letter case (ROM sets are often
// distributed in upper case). N is never tried on its own, so a full path is not found.
//
// Callers name up to five alternatives; an empty name ends the list. Log lines on the device's
// console name a file as the caller gave it: "[INIT] " lines in the default colour, "[ERROR] "
// lines in the error colour. The device must be attached to its machine.
#pragma once

#include <cstdint>

#include "common/strings.h"

namespace common {
class FileStream;
}

namespace emu {

class Device;

// The full path of the first candidate that exists for name; false, with result emptied, when
// the name is empty or nothing was found.
bool BuildSearchPaths(const Device& device, const common::PathString& name,
                      common::PathString& result);

// Opens stream on the first of the names whose file is found and not empty, at its start, and
// answers its 1-based number (logging "[INIT] Loaded file" with logLoaded). 0 when none was,
// with the stream closed and a not-found line logged (nothing for an empty first name), then for
// each name that is there but cannot be used (empty, a folder, a FIFO, unreadable, a link to
// nothing) a line with its path and what is wrong with it.
int FindDataFile(Device& device, common::FileStream& stream,
                 const common::NarrowString& description, const common::PathString& name1,
                 const common::PathString& name2 = {}, const common::PathString& name3 = {},
                 const common::PathString& name4 = {}, const common::PathString& name5 = {},
                 bool logLoaded = true);

// Copies the file found into guest RAM from position on and answers the number of the name
// loaded, 0 when nothing was. A size limit of 0 means none. A file that runs past the end of
// guest memory is loaded up to that end.
int LoadRomToMemory(Device& device, uint32_t position, uint32_t minSize, uint32_t maxSize,
                    const common::NarrowString& description, const common::PathString& name1,
                    const common::PathString& name2 = {}, const common::PathString& name3 = {},
                    const common::PathString& name4 = {}, const common::PathString& name5 = {});

// The same loading; answers the size of the file loaded (0 when nothing was).
uint64_t LoadRomToMemoryAt(Device& device, uint32_t position, uint32_t minSize, uint32_t maxSize,
                           const common::NarrowString& description, const common::PathString& name1,
                           const common::PathString& name2 = {},
                           const common::PathString& name3 = {},
                           const common::PathString& name4 = {},
                           const common::PathString& name5 = {});

// Loads the file so that its last byte lies at endAddress - 1; a file larger than endAddress
// gives 0 without a message.
int LoadRomEndingAt(Device& device, uint32_t endAddress, uint32_t minSize, uint32_t maxSize,
                    const common::NarrowString& description, const common::PathString& name1,
                    const common::PathString& name2 = {}, const common::PathString& name3 = {},
                    const common::PathString& name4 = {}, const common::PathString& name5 = {});

// Loads two files of equal size byte by byte interleaved: the even file at position,
// position + 2, ..., the odd file at position + 1, position + 3, ... Each may have one
// alternative name (empty for none); the log lines name evenName and oddName.
bool LoadRomPair(Device& device, uint32_t position, const common::NarrowString& description,
                 const common::PathString& evenName, const common::PathString& oddName,
                 const common::PathString& evenAlternative = {},
                 const common::PathString& oddAlternative = {});

}  // namespace emu
