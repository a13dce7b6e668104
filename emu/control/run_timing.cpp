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
using common::StateVisitor;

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

// The cycles per frame of a whole processor frequency of 1 Hz and more: the writer stores the
// frequency / 50 exactly as this computes it.
bool IsFrameOfFrequency(double cyclesPerFrame) {
    if (!std::isfinite(cyclesPerFrame)) {
        return false;
    }
    const double hz = std::round(cyclesPerFrame * 50.0);
    return hz >= 1.0 && hz <= static_cast<double>(INT32_MAX) &&
           static_cast<int32_t>(hz) / 50.0 == cyclesPerFrame;
}

// Values that the writers can produce for some processor; anything else would divide by zero,
// convert a double that does not fit into an integer, overflow a budget or stop the
// statistics. What depends on the processor's frequency is FitsProcessor's.
bool Plausible(const RunTiming& t, RunLoopKind loop) {
    if (t.windowFrames < 0 || t.windowFrames >= kWindowFrames) {
        return false;
    }
    if (loop == RunLoopKind::MaxSpeed) {
        // A tick's budget grows by extensions up to the longest tick; what is left of it can be
        // an overrun, and nothing is carried past it beyond that length.
        return IsTickCount(t.slicesPerFrame) && t.slicesLeft >= 1 &&
               t.slicesLeft <= t.slicesPerFrame && t.budget >= -kLongestTick &&
               t.budget <= kLongestTick && t.carried >= 0 && t.carried <= kLongestTick;
    }
    // The synchronised loop runs one slice per frame: the processor timer ticks the bus.
    if (t.slicesPerFrame != 1 || t.slicesLeft != 1 || !IsFrameOfFrequency(t.cyclesPerFrame)) {
        return false;
    }
    return WithinFrame(t.frameRemainder, t.cyclesPerFrame) &&
           WithinFrame(t.budget, t.cyclesPerFrame) && t.carried >= 0 &&
           t.carried <= t.cyclesPerFrame;
}

// The block's one field list; a load checks the version, the revision and the loop kind.
bool Visit(StateVisitor& s, RunLoopKind loop, uint8_t& maxSpeed, RunTiming& t,
           NarrowString* error) {
    const NarrowString name(kName);
    uint8_t version = kVersion;
    if (!s.Open(name) || !s(version, "VER") || !s.Check(version != 0) ||
        !s.Expect(kRevision, "VERR") || !s(maxSpeed, "MAXS", common::AtMost(uint8_t{1}))) {
        return false;
    }
    if (s.Loading() && loop == RunLoopKind::Synchronized && maxSpeed != 0) {
        error->Assign(kEnableMaxSpeed, -1);
        return false;
    }
    if (s.Loading() && loop == RunLoopKind::MaxSpeed && maxSpeed != 1) {
        error->Assign(kDisableMaxSpeed, -1);
        return false;
    }
    return s(t.budget, "PC") && s(t.carried, "PCR") && s(t.slicesLeft, "PI") &&
           (loop != RunLoopKind::Synchronized ||
            (s.Raw(t.frameRemainder, "PFC") && s.Raw(t.cyclesPerFrame, "CPF"))) &&
           s(t.slicesPerFrame, "IPF") && s(t.windowFrames, "FI") && s.Close(name);
}

}  // namespace

bool Write(StateBlock& block, RunLoopKind loop, bool maxSpeedCpu, const RunTiming& timing) {
    StateVisitor s(block, StateVisitor::Direction::kSave);
    uint8_t maxSpeed = maxSpeedCpu ? 1 : 0;
    RunTiming written = timing;
    NarrowString error;
    return Visit(s, loop, maxSpeed, written, &error);
}

bool FitsProcessor(const RunTiming& t, RunLoopKind loop, double expectedCyclesPerFrame) {
    if (loop == RunLoopKind::MaxSpeed) {
        // An overrun of at most a frame.
        return t.budget >= -expectedCyclesPerFrame;
    }
    return t.cyclesPerFrame == expectedCyclesPerFrame;
}

bool ReadBeforeProcessor(StateBlock& block, RunLoopKind loop, RunTiming* timing,
                         NarrowString* error) {
    error->Clear();
    StateVisitor s(block, StateVisitor::Direction::kLoad);
    uint8_t maxSpeed = 0;
    RunTiming read;
    if (!Visit(s, loop, maxSpeed, read, error) || !Plausible(read, loop)) {
        return false;
    }
    *timing = read;
    return true;
}

bool Read(StateBlock& block, RunLoopKind loop, double expectedCyclesPerFrame, RunTiming* timing,
          NarrowString* error) {
    RunTiming read;
    if (!ReadBeforeProcessor(block, loop, &read, error) ||
        !FitsProcessor(read, loop, expectedCyclesPerFrame)) {
        return false;
    }
    *timing = read;
    return true;
}

}  // namespace RunTimingBlock

}  // namespace emu
