// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's part of loading a snapshot (snapshot.cpp), which the emulation control runs and
// so can a program that runs a machine without a controller: after the head (the opening
// "QORSTATE" marker and the loop kind), the settings, a (re)start of the machine where its run does not
// match them, the run loop's timing block, the machine's state (with it the processor's
// frequency, which the timing block must fit) and the closing marker. A refused
// snapshot puts every media slot back as it was, so that no file it named stays in a drive for
// the next start.
#pragma once

#include <cstdint>

namespace common {
class NarrowString;
class StateBlock;
class StateVisitor;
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
    // After the machine's state was read: whether the timing block belongs to the processor that
    // the state brought (its frequency, which the block comes before); on failure reason says
    // why.
    virtual bool CheckTimingBlock(PcMachine& machine, common::NarrowString& reason) = 0;
};

// The snapshot's head, for a save and a load: the opening "QORSTATE" marker and the "_MAXCPU_"
// kind of the loop that ran the machine.
bool VisitSnapshotHead(common::StateVisitor& s, int8_t& loopKind);
// The closing "QORSTATE" marker.
bool VisitSnapshotEnd(common::StateVisitor& s);

// The steps after the head, whose loop kind was storedKind. reason keeps its text unless a later
// step replaces it.
bool LoadSnapshotBody(PcMachine& machine, common::StateBlock& block, int8_t storedKind,
                      SnapshotRun& run, common::NarrowString& reason);

}  // namespace emu
