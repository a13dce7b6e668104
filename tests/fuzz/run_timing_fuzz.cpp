// SPDX-License-Identifier: GPL-2.0-or-later
// The run loop's timing block "_EMUCORE" of saved states, read by either loop: whatever the
// input, a block is refused or gives values that the loop can run with.
#include <cmath>

#include "common/state_block.h"
#include "emu/control/run_timing.h"
#include "fuzz_support.h"

namespace {

// This is 95400 cycles. The seed and the call to Read share the constant, so the synchronized seed
// matches the speed that Run expects.
constexpr double kCyclesPerFrame = 4770000 / 50.0;

fuzz::Bytes Saved(emu::RunLoopKind loop, const emu::RunTiming& timing) {
    return fuzz::Written([&](common::StateBlock& block) {
        emu::RunTimingBlock::Write(block, loop, loop == emu::RunLoopKind::MaxSpeed, timing);
    });
}

std::vector<fuzz::Bytes> Seeds() {
    // One slice of one is the smallest valid frame. The other seed has all 98 slices left, the
    // upper limit that Run accepts, and leaves the cycle fields at their defaults.
    emu::RunTiming sync;
    sync.budget = 4000;
    sync.carried = 120;
    sync.slicesLeft = 1;
    sync.frameRemainder = -3.0;
    sync.cyclesPerFrame = kCyclesPerFrame;
    sync.slicesPerFrame = 1;
    sync.windowFrames = 12;
    emu::RunTiming max;
    max.budget = 108;
    max.slicesLeft = 98;
    max.slicesPerFrame = 98;
    max.windowFrames = 40;
    return {Saved(emu::RunLoopKind::Synchronized, sync), Saved(emu::RunLoopKind::MaxSpeed, max)};
}

void Run(const uint8_t* data, size_t size) {
    // Each input goes to both loops, so a block saved by one is also offered to the other. Reading
    // consumes the stream, hence a new Reader each time.
    for (emu::RunLoopKind loop : {emu::RunLoopKind::Synchronized, emu::RunLoopKind::MaxSpeed}) {
        fuzz::Reader input(data, size);
        common::StateBlock block(&input.stream);
        emu::RunTiming timing;
        common::NarrowString error;
        if (!emu::RunTimingBlock::Read(block, loop, kCyclesPerFrame, &timing, &error)) {
            // A refused block must leave the timing untouched, with no half-read values.
            fuzz::Check(timing == emu::RunTiming{});
            continue;
        }
        fuzz::Check(timing.slicesPerFrame > 0 && timing.slicesLeft >= 1 &&
                    timing.slicesLeft <= timing.slicesPerFrame);
        fuzz::Check(timing.windowFrames >= 0 && timing.windowFrames < 50);
        if (loop == emu::RunLoopKind::Synchronized) {
            // The cycle count must equal the caller's exactly. The remainder may have either sign,
            // like the seed's -3.0, but not exceed one frame.
            fuzz::Check(std::isfinite(timing.frameRemainder) &&
                        timing.cyclesPerFrame == kCyclesPerFrame);
            fuzz::Check(std::fabs(timing.frameRemainder) <= kCyclesPerFrame);
        }
    }
}

}  // namespace

QDE_FUZZ_TARGET(run_timing, Seeds, Run);
