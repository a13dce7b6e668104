// SPDX-License-Identifier: GPL-2.0-or-later
// The run loop's position inside the current frame as a snapshot keeps it: the block "_EMUCORE"
// that a run loop writes and reads itself at its safe point, between the machine settings and
// the machine's objects, so that a restored machine continues in the middle of the same frame.
//
// Synchronised layout (162 bytes): "VER" u8 1, "VERR" u8 1, "MAXS" u8, "PC" i32 budget, "PCR"
// i32 carried cycles, "PI" i32 slices left, "PFC" blob 8 (frame remainder, a little-endian
// double), "CPF" blob 8 (cycles per frame), "IPF" i32 slices per frame, "FI" i32 frames of the
// statistics window. Max-speed layout (120 bytes): the same without "PFC" and "CPF"; "PI" and
// "IPF" count bus ticks. Each loop reads only blocks of its own kind.
//
// Nothing of host time is stored: deadlines and sleep costs are measured again after a load.
#pragma once

#include <cstdint>

#include "common/strings.h"

namespace common {
class StateBlock;
}

namespace emu {

// The two run loops; the value is what a snapshot's "_MAXCPU_" field and the controller's loop
// kind hold.
enum class RunLoopKind : int8_t { Synchronized = 0, MaxSpeed = 1 };

// The loop state that "_EMUCORE" carries.
struct RunTiming {
    // "PC": cycles the processor may still execute in the current budget.
    int32_t budget = 0;
    // "PCR": the part of the slice beyond the processor's next timed event.
    int32_t carried = 0;
    // "PI": slices (bus ticks in the max-speed loop) still to run in the frame.
    int32_t slicesLeft = 0;
    // "PFC": cycles of the frame not yet handed out (synchronised loop only).
    double frameRemainder = 0.0;
    // "CPF": processor frequency / 50 (synchronised loop only).
    double cyclesPerFrame = 0.0;
    // "IPF": slices (bus ticks) per frame.
    int32_t slicesPerFrame = 0;
    // "FI": frames since the last statistics update.
    int32_t windowFrames = 0;

    bool operator==(const RunTiming&) const = default;
};

namespace RunTimingBlock {

// The block's name and the reasons a load gives when the block comes from the other loop.
extern const char* const kName;
extern const char* const kEnableMaxSpeed;
extern const char* const kDisableMaxSpeed;

// A statistics window is 50 frames long; a window count is 0..49 between two updates.
constexpr int32_t kWindowFrames = 50;
// The longest budget the max-speed loop hands to the processor for one bus tick: the extensions
// are cut here so that adding a carry or an overrun to it cannot overflow.
constexpr int32_t kLongestTick = INT32_MAX / 2;

// Writes the block in the layout of loop; maxSpeedCpu is what the processor answers to
// RunsAtMaxSpeed now ("MAXS"). True when every record was written whole; the first failing
// write ends it.
bool Write(common::StateBlock& block, RunLoopKind loop, bool maxSpeedCpu, const RunTiming& timing);

// Reads a block for loop into *timing, which changes only when the whole block was read and its
// values are ones the writer can produce: slices per frame 1 in the synchronised loop (a bus
// tick count of a quantised bus rate in the max-speed loop), slices left 1..slices per frame,
// window frames 0..49, and for the synchronised loop finite doubles, cycles per frame equal to
// expectedCyclesPerFrame (the running processor's frequency / 50) and a budget, carried part
// and remainder of at most one frame. *error is cleared, and names the other loop when the block
// was written by it.
bool Read(common::StateBlock& block, RunLoopKind loop, double expectedCyclesPerFrame,
          RunTiming* timing, common::NarrowString* error);

// Reads a block as Read does when the processor that it belongs to is not known yet: a snapshot
// brings the processor's frequency in the machine's state after the block. Cycles per frame are
// then those of any whole processor frequency from 1 Hz to INT32_MAX Hz (frequency / 50), and the
// max-speed loop's budget only has to stay above minus the longest tick; FitsProcessor tells,
// once the processor is known, whether the values belong to it.
bool ReadBeforeProcessor(common::StateBlock& block, RunLoopKind loop, RunTiming* timing,
                         common::NarrowString* error);

// True when timing, read for loop, belongs to a processor with expectedCyclesPerFrame (its
// frequency / 50): the synchronised loop's cycles per frame are exactly those, and the max-speed
// loop's budget has overrun them by at most one frame.
bool FitsProcessor(const RunTiming& timing, RunLoopKind loop, double expectedCyclesPerFrame);

}  // namespace RunTimingBlock

}  // namespace emu
