// SPDX-License-Identifier: GPL-2.0-or-later
// The bench of the later processor classes: a processor of the 286-and-later family with one
// model code (2000h, 3000h, 4000h, 5000h or 6000h) on 2 MB of RAM, with the processor bench's
// machine, scripted interrupt controller and console. Helpers build descriptors and the GDT in
// guest memory, switch modes, run one instruction through its handler without delivering what
// it raised (so that a test reads the pending vector and error code), step a guest program to an
// address, and save and load the processor's state record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "emu/cpu/x86_cpu_at.h"
#include "emu/cpu/x86_ops.h"
#include "processor_bench.h"

namespace emu::test {

// A processor of one model code; its model list has one entry.
class ModelCpu : public X86CpuAt {
public:
    bool QueryModel(int32_t index, ModelInfo* info) override {
        if (index != 0) {
            return false;
        }
        *info = {1000000, "Test model", "Test model"};
        return true;
    }
};

// Access bytes of the descriptors the tests build.
namespace Access {
inline constexpr uint8_t kData = 0x93;          // present, DPL 0, writable, accessed
inline constexpr uint8_t kReadOnlyData = 0x91;  // present, DPL 0, read-only, accessed
inline constexpr uint8_t kCode = 0x9B;          // present, DPL 0, readable, accessed
inline constexpr uint8_t kLdt = 0x82;
inline constexpr uint8_t kTss32 = 0x89;
}  // namespace Access

// The high nibble of a descriptor's byte 6.
inline constexpr uint8_t kGranular = 0x8;
inline constexpr uint8_t kBig = 0x4;

// The processor with its memory, ports, interrupt system and machine.
class AtRig : public BenchBoard {
public:
    static constexpr uint32_t kRamSize = 0x200000;
    static constexpr uint16_t kCodeSegment = 0x1000;
    static constexpr uint16_t kCodeOffset = 0x0100;
    static constexpr uint16_t kStackSegment = 0x2000;
    static constexpr uint16_t kDataSegment = 0x3000;
    static constexpr uint32_t kGdtBase = 0x8000;

    AtRig() = default;
    AtRig(const AtRig&) = delete;
    AtRig& operator=(const AtRig&) = delete;
    ~AtRig() { cpu.Done(); }

    // A fresh processor of modelCode in real mode: CS:IP 1000:0100, SS 2000h with SP 0, DS 3000h,
    // ES 4000h, IF set.
    void Start(uint32_t modelCode) {
        ASSERT_TRUE(Wire(cpu, kRamSize));
        cpu.name.Assign("CPU", -1);
        cpu.modelCode = modelCode;
        int32_t rate = 0;
        ASSERT_TRUE(cpu.Init(&rate));
        map.SetMachine(&machine);
        Reset(modelCode);
    }

    // The processor powered on again as modelCode, in the known real-mode state.
    void Reset(uint32_t modelCode) {
        cpu.modelCode = modelCode;
        cpu.PowerOnRegisters();
        ASSERT_TRUE(cpu.LoadSegment(&cpu.CS, kCodeSegment));
        ASSERT_TRUE(cpu.LoadStackSegment(&cpu.SS, kStackSegment, true));
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.DS, kDataSegment, true));
        ASSERT_TRUE(cpu.LoadDataSegment(&cpu.ES, 0x4000, true));
        cpu.EIP = kCodeOffset;
        cpu.ESP = 0;
        cpu.EFLAGS = 0x0202;
        cpu.interruptShadow = 0;
        cpu.interruptCheckRequest = false;
    }

    // Code at CS:IP (CS keeps its cache, in every mode).
    void LoadCode(const std::vector<uint8_t>& bytes) {
        if (!bytes.empty()) {
            std::memcpy(map.RamBase() + cpu.CS.base + kCodeOffset, bytes.data(), bytes.size());
        }
        cpu.EIP = kCodeOffset;
    }

    // One instruction through the execute loop (delivery included); the cycles used.
    int32_t Step() { return cpu.Execute(0); }

    // One instruction at CS:EIP through its handler, as the loop dispatches it, without the
    // delivery: true when it completed. A fault leaves its vector and code pending.
    bool RunCode() {
        BeginInstruction();
        cpu.extraCycles = 0;
        uint8_t op = 0;
        bool done = cpu.FetchByte(&op);
        if (done) {
            cpu.opcode = op;
            done = cpu.dispatchRow[op](cpu);
        }
        EndInstruction();
        return done;
    }
    // What the execute loop sets up before the instruction at CS:EIP, and what it does after it.
    void BeginInstruction() {
        cpu.ResetPendingExceptions();
        cpu.ResetDecodeState();
        cpu.RearmFetchWindow();
        cpu.executing = true;
        cpu.instructionStart = cpu.EIP;
        cpu.instructionFault = false;
        cpu.memoryOperand = 0;
    }
    void EndInstruction() {
        cpu.executing = false;
        cpu.ParkFetchWindow();
    }
    // The guest program name (GuestProgram) at CS:IP; the test fails unless it is longer than
    // longerThan bytes.
    void LoadGuestProgram(const std::string& name, size_t longerThan) {
        const std::vector<uint8_t> program = GuestProgram(name);
        ASSERT_GT(program.size(), longerThan);
        LoadCode(program);
    }
    // RunCode on the code given.
    bool RunCode(const std::vector<uint8_t>& bytes) {
        LoadCode(bytes);
        return RunCode();
    }

    // The exception RunCode left: vector and error code (-1: none), EIP back at the instruction.
    struct Fault {
        int32_t vector = -1;
        int32_t code = -1;
        bool operator==(const Fault&) const = default;
    };
    Fault Pending() const { return {cpu.exceptionVector, cpu.exceptionCode}; }
    static Fault Ud() { return {Vector::kUD, -1}; }
    static Fault Gp(int32_t code) { return {Vector::kGP, code}; }

    // ---- Descriptors and tables ----
    static uint64_t Segment(uint32_t base, uint32_t limit, uint8_t access, uint8_t sizeBits = 0) {
        return (limit & 0xFFFFu) | uint64_t{base & 0xFFFFFFu} << 16 | uint64_t{access} << 40 |
               uint64_t{(limit >> 16) & 0xFu} << 48 | uint64_t{sizeBits & 0xFu} << 52 |
               uint64_t{base >> 24} << 56;
    }
    static uint64_t Gate(uint16_t selector, uint32_t offset, uint8_t access, uint8_t count = 0) {
        return (offset & 0xFFFFu) | uint64_t{selector} << 16 | uint64_t{count & 0x1Fu} << 32 |
               uint64_t{access} << 40 | uint64_t{offset >> 16} << 48;
    }
    // The GDT at kGdtBase: entry 0 null, then entries from selector 08h on.
    void SetGdt(const std::vector<uint64_t>& entries) {
        PokeQword(kGdtBase, 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            PokeQword(kGdtBase + 8 * static_cast<uint32_t>(i + 1), entries[i]);
        }
        cpu.SetGdtr(kGdtBase, static_cast<uint16_t>(8 * (entries.size() + 1) - 1));
    }
    uint64_t GdtEntry(uint16_t selector) const { return PeekQword(kGdtBase + (selector & ~7u)); }

    // Protected mode through CR0 (the caches keep their real-mode contents), at cpl.
    void EnterProtected(uint8_t level = 0) {
        ASSERT_TRUE(cpu.WriteCr0(cpu.CR0 | Cr0::kPE));
        cpu.cpl = level;
    }

    // The linear address of the next instruction.
    uint32_t LinearPc() const { return cpu.CS.base + cpu.EIP; }

    // Single instructions through the execute loop until the next one is at the linear address
    // pc in the processor mode mode; false after a step limit.
    bool RunTo(uint32_t pc, int32_t mode) {
        for (int i = 0; i < 100000; ++i) {
            if (LinearPc() == pc && cpu.operatingMode == mode) {
                return true;
            }
            cpu.Execute(1);
        }
        return false;
    }

    // The processor's state record (RAM is not in it), and the load of one.
    std::vector<uint8_t> SaveCpu() { return SaveProcessorRecord(cpu); }
    bool LoadCpu(const std::vector<uint8_t>& bytes) { return LoadProcessorRecord(cpu, bytes); }
    // other started afresh on this model with a copy of this RAM, then given the processor record
    // bytes; false when the record does not load.
    bool CopyInto(AtRig& other, const std::vector<uint8_t>& bytes) {
        other.Start(cpu.modelCode);
        std::memcpy(other.map.RamBase(), map.RamBase(), kRamSize);
        return other.LoadCpu(bytes);
    }

    ModelCpu cpu;
};

class AtBench : public ::testing::Test, public AtRig {
protected:
    void SetUp() override { Start(0x3000); }
};

}  // namespace emu::test
