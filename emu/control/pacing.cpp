// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/control/pacing.h"

#include <algorithm>
#include <cstdint>

#include "common/system.h"

namespace emu {

int64_t HostClock::Frequency() {
    uint64_t value = 0;
    common::Clock::Frequency(&value);
    return static_cast<int64_t>(value);
}

int64_t HostClock::Counter() {
    uint64_t value = 0;
    common::Clock::Counter(&value);
    return static_cast<int64_t>(value);
}

void HostClock::Sleep(uint32_t ms) {
    common::SleepMs(ms);
}

HostClock& HostClock::System() {
    static HostClock clock;
    return clock;
}

int64_t FramePacer::Calibrate() {
    counterFrequency = std::max<int64_t>(clock_->Frequency(), 1);
    minimumSleepCost = counterFrequency / 1000;
    const int64_t t0 = clock_->Counter();
    clock_->Sleep(1);
    const int64_t t1 = clock_->Counter();
    sleepCost = std::max(t1 - t0, minimumSleepCost);
    averagedSleepCost = sleepCost;
    framePeriod = counterFrequency / kFramesPerSecond;
    return t1;
}

void FramePacer::Begin() {
    const int64_t t1 = Calibrate();
    windowStart = t1;
    windowReference = t1 + counterFrequency;
    deadline = t1 + framePeriod;
}

int64_t FramePacer::EndFrame(bool paced) {
    int64_t now = clock_->Counter();
    if (!paced) {
        deadline = now + framePeriod;
        return now;
    }
    while (deadline - now >= 2 * sleepCost) {
        clock_->Sleep(1);
        const int64_t t = clock_->Counter();
        const int64_t average = std::max((t - now + averagedSleepCost) >> 1, minimumSleepCost);
        sleepCost = average;
        averagedSleepCost = average;
        now = t;
    }
    sleepCost = std::max(minimumSleepCost, sleepCost - (sleepCost >> 4));
    if (deadline > now) {
        deadline += framePeriod;
    } else {
        deadline = now + framePeriod;
    }
    return now;
}

double FramePacer::NextSpeedFactor(double factor, int64_t lag, int64_t period) {
    const double length = static_cast<double>(period);
    const double divisor = 0.5 * static_cast<double>(lag) + length;
    // A frame that ended more than two frame periods early (the host clock stood still) only
    // raises the factor to its cap. The factor stays in 0.1..0.99 from the first frame end on,
    // also after a first frame that ended only a little late.
    const double scaled = divisor > 0.0 ? length / divisor * factor : 0.99;
    return std::clamp(scaled, 0.1, 0.99);
}

int32_t FramePacer::SpeedPercent(int64_t now, int64_t reference, int64_t frequency,
                                 int32_t previous, bool capped) {
    // The window's length in units of 0.1 ms, 10000 at full speed (32-bit, as the figure is).
    // A window of more than a few days is clamped rather than overflowing.
    constexpr int64_t kLimit = INT64_MAX / 10000;
    const int64_t q = std::clamp(now - reference, -kLimit, kLimit) * 10000 / frequency;
    const int32_t length = static_cast<int32_t>(static_cast<uint32_t>(q) + 10000u);
    if (length == 0) {
        return previous;
    }
    const int32_t perMille = 10000000 / length;
    const bool full = perMille >= 992 && (capped || perMille <= 1018);
    const int32_t percent = full ? 100 : perMille / 10;
    return percent != 0 ? percent : previous;
}

void FramePacer::EndWindow(int64_t now, int32_t* speedPercent) {
    windowStart = now;
    *speedPercent = SpeedPercent(now, windowReference, counterFrequency, *speedPercent);
    windowReference = windowStart + counterFrequency;
}

}  // namespace emu
