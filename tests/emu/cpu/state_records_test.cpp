// SPDX-License-Identifier: GPL-2.0-or-later
// The state record of each model of the 286-and-later family (the 8086 class's is checked with
// the machines that build it): a processor whose registers, x87 and SSE images, time-stamp
// counter and debug registers all hold values of their own, after a few instructions, is saved,
// loaded into a fresh processor of the same model and saved again to the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "at_bench.h"

namespace emu::test {
namespace {

// Values away from the power-on state in every part of the record that an instruction does not
// set up by itself.
void FillRecord(X86CpuAt& cpu, uint8_t seed) {
    uint32_t* const registers[] = {&cpu.EAX, &cpu.EBX, &cpu.ECX, &cpu.EDX, &cpu.ESI, &cpu.EDI,
                                   &cpu.EBP, &cpu.DR0, &cpu.DR1, &cpu.DR2, &cpu.DR3};
    uint32_t value = 0x01020304u * seed;
    for (uint32_t* r : registers) {
        *r = value;
        value = value * 7 + 0x111;
    }
    cpu.fpu.controlWord = 0x0C7F;
    cpu.fpu.statusWord = 0x3800;
    cpu.fpu.tagWord = 0x0FFF;
    cpu.fpu.instructionOffset = 0x1234;
    for (size_t i = 0; i < cpu.fpu.registers.size(); ++i) {
        cpu.fpu.registers[i] = static_cast<uint8_t>(seed + i);
    }
    for (size_t r = 0; r < cpu.sse.xmm.size(); ++r) {
        for (size_t i = 0; i < cpu.sse.xmm[r].size(); ++i) {
            cpu.sse.xmm[r][i] = static_cast<uint8_t>(seed * (r + 1) + i);
        }
    }
    cpu.sse.mxcsr = 0x7F80;
    cpu.timeStampCounter = 0x0123456789ull * seed;
}

TEST(ProcessorStateRecords, EachModelLoadsIntoAFreshProcessorAndSavesTheSameBytes) {
    // push ax; mov cx, bx; inc dx; xchg si, di
    const std::vector<uint8_t> code = {0x50, 0x89, 0xD9, 0x42, 0x87, 0xFE};
    for (uint32_t model : {0x2000u, 0x3000u, 0x4000u, 0x5000u, 0x6000u}) {
        SCOPED_TRACE(model);
        AtRig rig;
        rig.Start(model);
        FillRecord(rig.cpu, 0x5A);
        rig.LoadCode(code);
        for (int i = 0; i < 4; ++i) {
            rig.Step();
        }
        const std::vector<uint8_t> saved = rig.SaveCpu();

        AtRig fresh;
        fresh.Start(model);
        ASSERT_TRUE(fresh.LoadCpu(saved));
        EXPECT_EQ(fresh.SaveCpu(), saved);
        EXPECT_EQ(fresh.cpu.EIP, rig.cpu.EIP);
        EXPECT_EQ(fresh.cpu.sse.xmm, rig.cpu.sse.xmm);

        // Loaded back over the processor after it ran on.
        FillRecord(rig.cpu, 0xA5);
        rig.Step();
        ASSERT_TRUE(rig.LoadCpu(saved));
        EXPECT_EQ(rig.SaveCpu(), saved);
    }
}

}  // namespace
}  // namespace emu::test
