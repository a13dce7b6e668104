// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/control/run_timing.h"

#include <cmath>

#include "common/state_block.h"

namespace emu {

namespace RunTimingBlock {

const char* const kName = "_EMUCORE";
const char* const kEnableMaxSpeed = "Enable \"Max CPU Speed\"!";
const char* const kDisableMaxSpeed = "Disable \"Max CPU Speed\"!";

namespace {

using common::NarrowString;
using common::StateBlock;

constexpr uint8_t kVersion = 1;
constexpr uint8_t kRevision = 1;

// The bus ticks per 20 ms frame of the five quantised bus rates (4900 to 44100 Hz).
constexpr int32_t kTicksPerFrame[] = {98, 221, 294, 441, 882};

bool IsTickCount(int32_t ticks) {
    for (int32_t known : kTicksPerFrame) {
        if (ticks == known) {
            return true;
        }
    }
    return false;
}

bool WithinFrame(double value, double cyclesPerFrame) {
    return std::isfinite(value) && std::fabs(value) <= cyclesPerFrame;
}

// Values that the writers can produce; anything else would divide by zero, convert a double
// that does not fit into an integer, overflow a budget or stop the statistics.
bool Plausible(const RunTiming& t, RunLoopKind loop, double expectedCyclesPerFrame) {
    if (t.windowFrames < 0 || t.windowFrames >= kWindowFrames) {
        return false;
    }
    if (loop == RunLoopKind::MaxSpeed) {
        // A tick's budget grows by extensions up to the longest tick; what is left of it can be
        // an overrun of at most a frame, and nothing is carried past it beyond that length.
        return IsTickCount(t.slicesPerFrame) && t.slicesLeft >= 1 &&
               t.slicesLeft <= t.slicesPerFrame && t.budget >= -expectedCyclesPerFrame &&
               t.budget <= kLongestTick && t.carried >= 0 && t.carried <= kLongestTick;
    }
    // The synchronised loop runs one slice per frame: the processor timer ticks the bus.
    if (t.slicesPerFrame != 1 || t.slicesLeft != 1) {
        return false;
    }
    if (!std::isfinite(t.cyclesPerFrame) || t.cyclesPerFrame != expectedCyclesPerFrame) {
        return false;
    }
    return WithinFrame(t.frameRemainder, t.cyclesPerFrame) &&
           WithinFrame(t.budget, t.cyclesPerFrame) && t.carried >= 0 &&
           t.carried <= t.cyclesPerFrame;
}

}  // namespace

bool Write(StateBlock& block, RunLoopKind loop, bool maxSpeedCpu, const RunTiming& timing) {
    const NarrowString name(kName);
    const uint8_t version = kVersion;
    const uint8_t revision = kRevision;
    const uint8_t maxSpeed = maxSpeedCpu ? 1 : 0;
    if (!block.WriteMarker(StateBlock::kBlockOpen, name) ||
        !block.WriteU8(&version, NarrowString("VER")) ||
        !block.WriteU8(&revision, NarrowString("VERR")) ||
        !block.WriteU8(&maxSpeed, NarrowString("MAXS")) ||
        !block.WriteS32(&timing.budget, NarrowString("PC")) ||
        !block.WriteS32(&timing.carried, NarrowString("PCR")) ||
        !block.WriteS32(&timing.slicesLeft, NarrowString("PI"))) {
        return false;
    }
    if (loop == RunLoopKind::Synchronized &&
        (!block.WriteBlob(&timing.frameRemainder, sizeof(double), NarrowString("PFC")) ||
         !block.WriteBlob(&timing.cyclesPerFrame, sizeof(double), NarrowString("CPF")))) {
        return false;
    }
    return block.WriteS32(&timing.slicesPerFrame, NarrowString("IPF")) &&
           block.WriteS32(&timing.windowFrames, NarrowString("FI")) &&
           block.WriteMarker(StateBlock::kBlockClose, name);
}

bool Read(StateBlock& block, RunLoopKind loop, double expectedCyclesPerFrame, RunTiming* timing,
          NarrowString* error) {
    error->Clear();
    const NarrowString name(kName);
    uint8_t version = 0;
    uint8_t revision = 0;
    uint8_t maxSpeed = 0;
    if (!block.ReadMarker(&name, StateBlock::kBlockOpen, nullptr) ||
        !block.ReadU8(&version, NarrowString("VER")) || version == 0 ||
        !block.ReadU8(&revision, NarrowString("VERR")) || revision != kRevision ||
        !block.ReadU8(&maxSpeed, NarrowString("MAXS")) || maxSpeed > 1) {
        return false;
    }
    if (loop == RunLoopKind::Synchronized && maxSpeed != 0) {
        error->Assign(kEnableMaxSpeed, -1);
        return false;
    }
    if (loop == RunLoopKind::MaxSpeed && maxSpeed != 1) {
        error->Assign(kDisableMaxSpeed, -1);
        return false;
    }
    RunTiming read;
    if (!block.ReadS32(&read.budget, NarrowString("PC")) ||
        !block.ReadS32(&read.carried, NarrowString("PCR")) ||
        !block.ReadS32(&read.slicesLeft, NarrowString("PI"))) {
        return false;
    }
    if (loop == RunLoopKind::Synchronized &&
        (!block.ReadBlob(&read.frameRemainder, sizeof(double), NarrowString("PFC")) ||
         !block.ReadBlob(&read.cyclesPerFrame, sizeof(double), NarrowString("CPF")))) {
        return false;
    }
    if (!block.ReadS32(&read.slicesPerFrame, NarrowString("IPF")) ||
        !block.ReadS32(&read.windowFrames, NarrowString("FI")) ||
        !block.ReadMarker(&name, StateBlock::kBlockClose, nullptr) ||
        !Plausible(read, loop, expectedCyclesPerFrame)) {
        return false;
    }
    *timing = read;
    return true;
}

}  // namespace RunTimingBlock

}  // namespace emu
