// SPDX-License-Identifier: GPL-2.0-or-later
// Pacing of the synchronised run loop against host time: 50 frames per second of the host's
// high-resolution counter, reached with whole-millisecond sleeps, and the speed figure of each
// statistics window of 50 frames.
//
// The loop sleeps while the time left before the frame's deadline is at least twice the cost of
// one 1 ms sleep, as measured on this host (a sleep often lasts longer than asked). The cost
// follows the measurements and decays by a sixteenth per paced frame toward 1 ms. A frame that
// ends late restarts the deadline from the present: lost time is never caught up.
#pragma once

#include <cstdint>

namespace emu {

// The host's counter and sleep, replaceable so that pacing can run on a test clock.
class HostClock {
public:
    virtual ~HostClock() = default;
    // Counts per second.
    virtual int64_t Frequency();
    virtual int64_t Counter();
    // 0 gives up the time slice.
    virtual void Sleep(uint32_t ms);

    // The host's own clock.
    static HostClock& System();
};

class FramePacer {
public:
    static constexpr int32_t kFramesPerSecond = 50;
    static constexpr int32_t kWindowFrames = 50;

    explicit FramePacer(HostClock* clock) : clock_(clock) {}

    HostClock& Clock() const { return *clock_; }

    // Reads the counter frequency and measures one 1 ms sleep: the sleep costs and the frame
    // period. Answers the counter after the sleep.
    int64_t Calibrate();
    // Calibrate, then the first frame's deadline and statistics window start at its answer.
    void Begin();
    // The deadline of the current frame restarts at now (pacing switched, or the loop comes back
    // from its safe point).
    void RestartDeadline(int64_t now) { deadline = now + framePeriod; }
    // The end of a frame: reads the counter; when paced sleeps toward the deadline and lets the
    // sleep cost decay; then moves the deadline on. Answers the counter value it ended at.
    int64_t EndFrame(bool paced);
    // The speed of the statistics window that ends at now, in per cent, into *speedPercent
    // (unchanged when the window has no length or the figure would be 0); the next window
    // starts at now.
    void EndWindow(int64_t now, int32_t* speedPercent);
    // The speed figure of a window that ended at now against its full-speed end reference.
    // Per mille from 992 to 1018 shows 100; with capped (the unpaced loop, whose figure above
    // full speed means nothing) every per mille from 992 up does.
    static int32_t SpeedPercent(int64_t now, int64_t reference, int64_t frequency, int32_t previous,
                                bool capped = false);
    // The unpaced loop's share of a bus tick's host time after a frame that ended lag counter
    // ticks after its deadline (negative when early): scaled by period / (lag / 2 + period), then
    // held in 0.1..0.99.
    static double NextSpeedFactor(double factor, int64_t lag, int64_t period);

    // Counter ticks per second, and one millisecond of them.
    int64_t counterFrequency = 0;
    int64_t minimumSleepCost = 0;
    // The estimate used for the first test of a frame end (decays), and the last average of
    // measured sleeps (does not).
    int64_t sleepCost = 0;
    int64_t averagedSleepCost = 0;
    int64_t framePeriod = 0;
    int64_t deadline = 0;
    int64_t windowStart = 0;
    // Where a window of 50 frames at full speed would end.
    int64_t windowReference = 0;

private:
    HostClock* clock_ = nullptr;
};

}  // namespace emu
