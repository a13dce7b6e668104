// SPDX-License-Identifier: GPL-2.0-or-later
// One X86Cpu8086 on 1 MB of flat RAM (every IN answers FFh) that runs the suite's tests one by
// one: the registers and the listed RAM bytes of a test are loaded, one instruction runs (a
// repeated string instruction to its end), and what the processor left is observed: every
// register and the bytes at the listed addresses. Only the bytes a test lists are set, and they
// are cleared again after it, so that RAM is all zeros between tests unless an instruction wrote
// where its test lists nothing (a stray write). Looking for those in the whole RAM after every
// test is slow, so a file's tests are run without it first: a listed byte that is not 0 before
// its test loads it, or any byte not 0 after the last test, shows that some test wrote astray,
// and the file is then run again with the whole RAM searched after each test (Run with scan).
//
// A fault of vector 6 (#UD) or 7 (#NM) is taken by a host hook instead of the vector table, so
// that it leaves the state of the faulting instruction as it was and is told apart from the
// silicon's own behaviour; a software INT 6 or 7 goes through the vector table as usual.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/text_console.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "suite_reader.h"

namespace emu::suite {

// What an instruction left behind.
struct Observed {
    uint16_t registers[kRegCount] = {};
    // The vector of a fault the hooks took (6 or 7), or -1.
    int32_t fault = -1;
    // The byte at each listed address (initial and final lists), in the order of Listed().
    std::vector<std::pair<uint32_t, uint8_t>> listed;
    // Addresses outside the lists whose byte is not 0 (at most a few are recorded; searched for
    // only by Run with scan).
    std::vector<std::pair<uint32_t, uint8_t>> stray;

    uint16_t Register(Reg r) const { return registers[static_cast<int>(r)]; }
};

// t's initial general, pointer and segment registers and IP, loaded as real-mode values (FLAGS
// is left to the caller).
void LoadInitialRegisters(X86CpuBase& cpu, const MooTest& t);

// The expected bytes of a test: every listed address with its final value (or its initial one
// where the final list leaves it out), or with its initial value (initial = true).
std::vector<std::pair<uint32_t, uint8_t>> ExpectedRam(const MooTest& t, bool initial);

// The registers of r's bit in a mask of registers.
inline uint32_t RegisterBit(Reg r) {
    return 1u << static_cast<int>(r);
}

// The registers (bits by Reg) whose observed value differs from the final (or, initial = true,
// the initial) one; FLAGS compared under flagsMask.
uint32_t RegisterMismatch(const MooTest& t, const Observed& o, bool initial, uint16_t flagsMask);

// The addresses whose observed byte differs from the expected one (final or initial), the stray
// writes included.
std::vector<uint32_t> RamMismatch(const MooTest& t, const Observed& o, bool initial);

// " AX=1234 (expected 1235) [81234]=00 (expected 12)": the differences from the final state.
std::string DescribeMismatch(const MooTest& t, const Observed& o, uint16_t flagsMask);

class SuiteMachine : public test::FakeMachine {
public:
    CpuInterface* GetMainCpu() override { return cpu; }
    CpuInterface* cpu = nullptr;
};

class Runner {
public:
    explicit Runner(int32_t model);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Loads t, runs its instruction, observes and clears the listed bytes again; with scan, also
    // searches the whole RAM for stray writes (and clears them).
    Observed Run(const MooTest& t, bool scan);
    // Whether a stray write showed since the runner was made: a listed byte was not 0 before its
    // test, or (searched here) a byte of RAM is not 0 now.
    bool StraySeen();

private:
    static bool TakeFault(void* context, uint32_t vector, uint32_t, uint32_t, CpuInterface*,
                          uint64_t* cycles);
    void Load(const MooTest& t);
    void Execute(const MooTest& t);
    uint16_t Value(Reg r) const;

    MemoryMap map_;
    PortMap ports_;
    InterruptSystem interrupts_;
    SuiteMachine machine_;
    common::TextConsole console_;
    X86Cpu8086 cpu_;
    int32_t steps_ = 0;
    int32_t fault_ = -1;
    bool straySeen_ = false;
};

}  // namespace emu::suite
