// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's part of loading a snapshot (snapshot.cpp), which the emulation control runs and
// so can a program that runs a machine without a controller: after the opening "QORSTATE"
// marker, the loop kind and the settings, a (re)start of the machine where its run does not
// match them, the run loop's timing block, the machine's state and the closing marker. A refused
// snapshot puts every media slot back as it was, so that no file it named stays in a drive for
// the next start.
#pragma once

#include <cstdint>

namespace common {
class NarrowString;
class StateBlock;
}  // namespace common

namespace emu {

class PcMachine;

// What the run of the machine does for a load.
class SnapshotRun {
public:
    virtual ~SnapshotRun() = default;
    // After the settings were read (settingsChanged: they differ from the machine's): the machine
    // is to run on the loop of storedKind with these settings, stopped and started again where it
    // must be. False refuses the snapshot.
    virtual bool PrepareForLoad(int8_t storedKind, bool settingsChanged) = 0;
    // Reads the timing block "_EMUCORE"; on failure reason says why.
    virtual bool ReadTimingBlock(common::StateBlock& block, common::NarrowString& reason) = 0;
};

// The steps after the opening marker. reason keeps its text unless a later step replaces it.
bool LoadSnapshotBody(PcMachine& machine, common::StateBlock& block, SnapshotRun& run,
                      common::NarrowString& reason);

}  // namespace emu
