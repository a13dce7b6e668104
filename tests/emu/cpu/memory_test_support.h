// SPDX-License-Identifier: GPL-2.0-or-later
// A real processor on a real memory map for the tests of the processor's memory path: 1 MB of
// RAM, the machine link set so that page changes reach the processor, a console that keeps the
// trace lines, and helpers that put a later processor class into real or protected mode with
// flat segments and build page tables in guest memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "guest_ram.h"
#include "support/console_lines.h"

namespace emu::test {

// The scripted machine with the processor as its main processor.
class CpuTestMachine : public FakeMachine {
public:
    CpuInterface* GetMainCpu() override { return cpu; }
    CpuInterface* cpu = nullptr;
};

// A device page: records every call, answers from its own 1 KB, and declines the sizes in
// declined (a bit per size: 1 << size).
struct RecordingDevice {
    struct Call {
        bool write;
        uint32_t address;
        uint32_t size;
    };
    static bool Read(void* context, uint32_t address, uint32_t size, void* value, uint8_t) {
        auto* d = static_cast<RecordingDevice*>(context);
        d->calls.push_back({false, address, size});
        if ((d->declined & (1u << size)) != 0) {
            return false;
        }
        std::memcpy(value, d->bytes + (address & 0x3FF), size);
        if (d->abortOnAccess && d->cpu != nullptr) {
            d->cpu->AbortInstruction();
        }
        return true;
    }
    static bool Write(void* context, uint32_t address, uint32_t size, const void* value) {
        auto* d = static_cast<RecordingDevice*>(context);
        d->calls.push_back({true, address, size});
        if ((d->declined & (1u << size)) != 0) {
            return false;
        }
        std::memcpy(d->bytes + (address & 0x3FF), value, size);
        if (d->abortOnAccess && d->cpu != nullptr) {
            d->cpu->AbortInstruction();
        }
        return true;
    }
    std::vector<uint32_t> Sizes() const {
        std::vector<uint32_t> out;
        for (const Call& c : calls) {
            out.push_back(c.size);
        }
        return out;
    }

    uint8_t bytes[1024] = {};
    uint32_t declined = 0;
    bool abortOnAccess = false;
    X86CpuBase* cpu = nullptr;
    std::vector<Call> calls;
};

class ProcessorMemoryTest : public ::testing::Test, public GuestRam {
protected:
    static constexpr uint32_t kRamSize = 0x100000;

    void SetUp() override { Start(X86Cpu8086::kModelI8088); }

    // A fresh processor of model index (I8088 or I8086) on fresh memory.
    void Start(int32_t model) {
        ASSERT_TRUE(map.Allocate(kRamSize, 0, 0));
        machine.console = &console;
        machine.stepCount = &steps;
        machine.cpu = &cpu;
        cpu.AttachSubsystems(&machine, nullptr, &map, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
        ASSERT_TRUE(cpu.SetModel(model));
        cpu.frequencyPreset = 1;
        int32_t rate = 0;
        ASSERT_TRUE(cpu.Init(&rate));
        map.SetMachine(&machine);
    }

    // A later processor class (model code) powered on again: 32-bit offsets, no A20 mask.
    void UseModel(uint32_t modelCode) {
        cpu.modelCode = modelCode;
        cpu.PowerOnRegisters();
    }

    // Protected mode at CPL cpl with flat 4 GB segments (a 386 or later).
    void EnterFlatProtected(uint8_t cpl) {
        UseModel(0x3000);
        cpu.operatingMode = kModeProtected;
        // PE and ET only: no write protection, no alignment checking.
        cpu.CR0 = Cr0::kPE | 0x10;
        for (SegmentCache* s : {&cpu.DS, &cpu.ES, &cpu.SS, &cpu.FS, &cpu.GS}) {
            SetSegment(*s, 0, 0xFFFFFFFFu, 0x4027 | SegmentFlag::kBig);
        }
        SetSegment(cpu.CS, 0, 0xFFFFFFFFu, 0x4045 | SegmentFlag::kBig);
        cpu.SetCpl(cpl);
        cpu.fastAccess.InvalidateAll();
    }

    void SetSegment(SegmentCache& s, uint32_t base, uint32_t limit, uint32_t flags) {
        s.base = base;
        s.limit = limit;
        s.lowBound = 0;
        s.highBound = limit;
        s.flags = flags;
        const uint16_t number = s.segmentNumber;
        s.segmentNumber = (base & 0x3FF) == 0 ? SegmentNumberOf(s) : 0;
        if (number != 0) {
            cpu.fastAccess.InvalidateSegment(number);
        }
    }

    uint16_t SegmentNumberOf(const SegmentCache& s) const {
        if (&s == &cpu.CS)
            return SegmentNumber::kCs;
        if (&s == &cpu.SS)
            return SegmentNumber::kSs;
        if (&s == &cpu.DS)
            return SegmentNumber::kDs;
        if (&s == &cpu.ES)
            return SegmentNumber::kEs;
        if (&s == &cpu.FS)
            return SegmentNumber::kFs;
        if (&s == &cpu.GS)
            return SegmentNumber::kGs;
        return 0;
    }

    // Paging on with the page directory at 10000h and one page table at 11000h mapping linear
    // 0-3FFFFFh; Map sets single entries.
    static constexpr uint32_t kDirectory = 0x10000;
    static constexpr uint32_t kTable = 0x11000;
    void EnablePaging(bool identityUser = true) {
        cpu.CR3 = kDirectory;
        PokeDword(kDirectory, kTable | 0x07);
        for (uint32_t page = 0; page < kRamSize / 4096; ++page) {
            PokeDword(kTable + page * 4, (page << 12) | (identityUser ? 0x07 : 0x03));
        }
        cpu.CR0 |= Cr0::kPG;
        cpu.pagingEnabled = true;
        cpu.FlushTlbs();
        cpu.fastAccess.InvalidateAll();
    }
    uint32_t& Pte(uint32_t linear) {
        return *reinterpret_cast<uint32_t*>(map.RamBase() + kTable + (linear >> 12) * 4);
    }
    uint32_t& Pde() { return *reinterpret_cast<uint32_t*>(map.RamBase() + kDirectory); }

    // Executes as the execute loop would: the instruction started at eip.
    void BeginInstruction(uint32_t eip) {
        cpu.EIP = eip;
        cpu.instructionStart = eip;
        cpu.executing = true;
        cpu.instructionFault = false;
    }

    // Installs a device on the 1 KB page of physical address.
    void InstallDevice(RecordingDevice& device, uint32_t address) {
        device.cpu = &cpu;
        map.SetReadHandler(address >> 10, 1, &device, &RecordingDevice::Read, false);
        map.SetWriteHandler(address >> 10, 1, &device, &RecordingDevice::Write, false);
    }

    // The trace lines printed since the last call.
    std::vector<std::string> TakeLines() { return test_support::TakeConsoleLines(console); }
    // The one trace line printed since the last call, after the processor's prefix; the number
    // of lines where there is not exactly one.
    std::string FaultLine() {
        const std::vector<std::string> lines = TakeLines();
        if (lines.size() != 1) {
            return "lines: " + std::to_string(lines.size());
        }
        return lines[0].substr(lines[0].find("] ") + 2);
    }

    // The pending exception pair.
    std::pair<int32_t, int32_t> Pending() const { return {cpu.exceptionVector, cpu.exceptionCode}; }

    X86Cpu8086 cpu;
    common::TextConsole console;
    CpuTestMachine machine;
    int32_t steps = 0;
};

}  // namespace emu::test
