// SPDX-License-Identifier: GPL-2.0-or-later
// The execute loop's own cost on the I8088 model: a register-only loop of ALU, INC/DEC, rotate,
// stack and conditional-jump instructions run in large slices, and the same loop in slices of
// 150 cycles (a bus tick at 44100 Hz), which adds entering and leaving Execute to every few
// instructions. Prints host nanoseconds per guest instruction.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bare_cpu.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu_8086.h"

namespace {

constexpr uint16_t kCodeSegment = 0x1000;
constexpr uint64_t kInstructions = 50'000'000;

// A loop of 10 instructions, endless (JZ takes the pass where DEC CX reaches 0):
//   ADD AX,CX / ROL AX,1 / XOR AX,5A5Ah / ADC AX,3 / SBB AX,1 / PUSH AX / POP BX /
//   CMP BX,AX / DEC CX / JNZ start (JZ start)
const std::vector<uint8_t> kLoop = {0x01, 0xC8, 0xD1, 0xC0, 0x35, 0x5A, 0x5A, 0x83,
                                    0xD0, 0x03, 0x83, 0xD8, 0x01, 0x50, 0x5B, 0x39,
                                    0xC3, 0x49, 0x75, 0xEC, 0x74, 0xEA};
constexpr uint64_t kLoopInstructions = 10;

void Run(const char* name, int32_t slice) {
    emu::MemoryMap map;
    if (!map.Allocate(0x100000, 0, 0)) {
        std::printf("cannot allocate guest memory\n");
        return;
    }
    emu::X86Cpu8086 cpu;
    if (!StartOnMemory(cpu, map)) {
        std::printf("cannot start the processor\n");
        return;
    }
    std::memcpy(map.RamBase() + (uint32_t{kCodeSegment} << 4), kLoop.data(), kLoop.size());
    cpu.LoadSegment(&cpu.CS, kCodeSegment);
    cpu.LoadStackSegment(&cpu.SS, 0x2000, true);
    cpu.EIP = 0;
    cpu.ECX = 0xFFFF;
    cpu.EFLAGS = 0xF002;
    // Instructions are counted by the loop counter: each decrement of CX is one pass of 10
    // (the JZ of the pass that reaches 0 is not counted).
    uint64_t executed = 0;
    const auto begin = std::chrono::steady_clock::now();
    while (executed < kInstructions) {
        const uint16_t cx = cpu.CX();
        cpu.Execute(slice);
        executed += static_cast<uint16_t>(cx - cpu.CX()) * kLoopInstructions;
    }
    const auto end = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(end - begin).count();
    std::printf("%-40s %6.2f ns/instr  %7.1f M instr/s\n", name, ns / executed,
                executed / ns * 1000.0);
    cpu.Done();
}

}  // namespace

int main() {
    Run("register loop, slices of 1000000 cycles", 1000000);
    Run("register loop, slices of 150 cycles", 150);
    return 0;
}
