// SPDX-License-Identifier: GPL-2.0-or-later
// The bench of the executors that the 0Fh interpreter does not dispatch to (MMX, SSE subset):
// a processor of one model code on which a test runs one executor call as the execute loop
// would run an instruction, its remaining bytes at CS:IP.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "at_bench.h"

namespace emu::test {

class ExecutorBench : public ::testing::Test, public AtRig {
protected:
    // The bytes after 0F xx at CS:IP, then the executor's call; true when the instruction
    // completed. extra receives its cycles.
    template <typename Call>
    bool RunExecutor(const std::vector<uint8_t>& rest, Call call) {
        LoadCode(rest);
        BeginInstruction();
        extra = 0;
        const bool done = call();
        EndInstruction();
        return done;
    }

    int32_t extra = 0;
};

}  // namespace emu::test
