// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the sound output tests: committing blocks of a given sample value and waiting for
// another thread's progress. Waits count events and give up after a long time; they never
// measure time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "emu/host/sound_output.h"

namespace app::test {

// Commits one block whose samples are all value.
inline void CommitValue(emu::SoundOutput& out, int32_t value) {
    int32_t count = 0;
    int32_t low = 0;
    int32_t high = 0;
    int32_t* buffer = out.SwapMixBuffer(&count, &low, &high);
    for (int32_t i = 0; i < count; ++i) {
        buffer[i] = value;
    }
    out.SwapMixBuffer(&count, &low, &high);
    out.CommitBlock();
}

// True once done() holds; false when it still does not after ten seconds.
inline bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace app::test
