// SPDX-License-Identifier: GPL-2.0-or-later
// The processor test bench: an 8088 (or 8086) on 1 MB of RAM with a port map, an interrupt
// system with a scripted interrupt controller, and a console that keeps the trace lines. Guest
// code is given as bytes in the test or assembled from tests/emu/cpu/guest/*.asm with nasm at
// build time (GuestProgram). Guest output: bytes written to port E9h collect in guestOutput.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "common/text_console.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "guest_ram.h"
#include "support/console_lines.h"

namespace emu::test {

// A processor's state record (RAM is not in it), and the load of one.
inline std::vector<uint8_t> SaveProcessorRecord(X86CpuBase& cpu) {
    common::MemoryStream stream;
    stream.Create(0, 4096);
    common::StateBlock block(&stream);
    EXPECT_TRUE(cpu.SaveState(block));
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size());
}
inline bool LoadProcessorRecord(X86CpuBase& cpu, const std::vector<uint8_t>& bytes) {
    common::MemoryStream stream;
    stream.Create(static_cast<int64_t>(bytes.size()), 1024);
    stream.Write(bytes.data(), bytes.size());
    stream.Seek(0);
    common::StateBlock block(&stream);
    common::NarrowString context;
    return cpu.LoadState(block, context);
}

// A machine whose main processor is the bench's; it forwards interrupt-check requests.
class BenchMachine : public FakeMachine {
public:
    CpuInterface* GetMainCpu() override { return cpu; }
    void RequestInterruptChecks() override {
        if (cpu != nullptr) {
            cpu->RequestInterruptCheck();
        }
    }
    bool PollBreakHook(int) override {
        ++breakHookPolls;
        return true;
    }
    CpuInterface* cpu = nullptr;
    int breakHookPolls = 0;
};

// An interrupt controller reduced to a queue of vectors: Raise makes one pending, the
// processor's acknowledgement (phase 1) takes the oldest.
struct ScriptedController {
    static bool Acknowledge(void* context, uint8_t phase, uint32_t* line, uint8_t* vector,
                            uint32_t* address) {
        auto* self = static_cast<ScriptedController*>(context);
        if (self->pending.empty()) {
            return false;
        }
        *line = 0;
        *vector = self->pending.front();
        *address = uint32_t{*vector} * 4;
        if (phase == 0) {
            ++self->looks;
        } else {
            self->pending.erase(self->pending.begin());
            self->taken.push_back(*vector);
        }
        return true;
    }
    static bool SetLine(void*, uint32_t, uint8_t) { return false; }
    static bool Pending(void* context, int32_t) {
        return !static_cast<ScriptedController*>(context)->pending.empty();
    }
    // Joins interrupts as its controller; false when refused.
    bool JoinTo(InterruptSystem& interrupts) {
        return interrupts.AddController(this, &Acknowledge, &SetLine, &Pending);
    }

    std::vector<uint8_t> pending;
    std::vector<uint8_t> taken;
    int looks = 0;
};

// The board around a bench's processor: RAM, a port map, an interrupt system with the scripted
// controller, the machine and a console that keeps the trace lines.
struct BenchBoard : GuestRam {
    // RAM of ramSize bytes and the machine around cpu, which is attached to them all (and to bus
    // when given); false when the RAM or the controller is refused. The caller starts cpu.
    bool Wire(X86CpuBase& cpu, uint32_t ramSize, EventBusInterface* bus = nullptr) {
        if (!map.Allocate(ramSize, 0, 0)) {
            return false;
        }
        machine.console = &console;
        machine.stepCount = &steps;
        machine.cpu = &cpu;
        interrupts.SetMachine(&machine);
        if (!controller.JoinTo(interrupts)) {
            return false;
        }
        cpu.AttachSubsystems(&machine, bus, &map, &ports, &interrupts, nullptr, nullptr, nullptr,
                             nullptr);
        return true;
    }

    // A program assembled at build time from tests/emu/cpu/guest/<name>.asm (flat binary).
    static std::vector<uint8_t> GuestProgram(const std::string& name) {
        std::ifstream in(std::string(QDE_GUEST_DIR) + "/" + name + ".bin", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // The trace lines printed since the last call.
    std::vector<std::string> TakeLines() { return test_support::TakeConsoleLines(console); }

    PortMap ports;
    InterruptSystem interrupts;
    ScriptedController controller;
    BenchMachine machine;
    common::TextConsole console;
    int32_t steps = 0;
};

class ProcessorBench : public ::testing::Test, public BenchBoard {
protected:
    static constexpr uint32_t kRamSize = 0x100000;
    static constexpr uint16_t kCodeSegment = 0x1000;
    static constexpr uint16_t kCodeOffset = 0x0100;
    static constexpr uint32_t kOutputPort = 0xE9;

    void SetUp() override { Start(X86Cpu8086::kModelI8088); }
    void TearDown() override { cpu.Done(); }

    void Start(int32_t model) {
        ports.SetWriteHandler(kOutputPort, this, &ProcessorBench::OutputPort);
        ASSERT_TRUE(Wire(cpu, kRamSize));
        ASSERT_TRUE(cpu.SetModel(model));
        cpu.frequencyPreset = 1;
        int32_t rate = 0;
        ASSERT_TRUE(cpu.Init(&rate));
        map.SetMachine(&machine);
        SetKnownState();
    }

    // The bench's known state: stack at 0000:FFFE... as 2000:0000, DS 3000h, ES 4000h,
    // interrupts enabled, no shadow.
    void SetKnownState() {
        LoadSegment(cpu.SS, 0x2000);
        cpu.ESP = 0;
        LoadSegment(cpu.DS, 0x3000);
        LoadSegment(cpu.ES, 0x4000);
        cpu.EFLAGS = 0xF202;
        cpu.interruptShadow = 0;
        cpu.interruptCheckRequest = false;
    }

    // A segment register loaded as the guest would in real mode.
    void LoadSegment(SegmentCache& s, uint16_t selector) {
        if (&s == &cpu.CS) {
            ASSERT_TRUE(cpu.LoadSegment(&s, selector));
        } else if (&s == &cpu.SS) {
            ASSERT_TRUE(cpu.LoadStackSegment(&s, selector, true));
        } else {
            ASSERT_TRUE(cpu.LoadDataSegment(&s, selector, true));
        }
    }

    // Code at segment:offset, CS:IP pointing at it.
    void LoadCode(const std::vector<uint8_t>& bytes, uint16_t segment = kCodeSegment,
                  uint16_t offset = kCodeOffset) {
        std::memcpy(map.RamBase() + (uint32_t{segment} << 4) + offset, bytes.data(), bytes.size());
        LoadSegment(cpu.CS, segment);
        cpu.EIP = offset;
    }

    // Points vector's entry of the vector table at segment:offset.
    void SetVector(uint8_t vector, uint16_t segment, uint16_t offset) {
        PokeWord(uint32_t{vector} * 4, offset);
        PokeWord(uint32_t{vector} * 4 + 2, segment);
    }

    // One instruction (or one accepted interrupt); the cycles used.
    int32_t Step() { return cpu.Execute(0); }

    // Linear address of segment:offset.
    static uint32_t Linear(uint16_t segment, uint16_t offset) {
        return (uint32_t{segment} << 4) + offset;
    }
    // The word at SS:SP + 2 * index.
    uint16_t StackWord(uint32_t index) const {
        return PeekWord(cpu.SS.base + ((cpu.SP() + 2 * index) & 0xFFFF));
    }

    // Reads a byte in every 1 KB page of the segment's 64 KB, which grows its real-mode RAM window
    // over the whole segment (every page plain RAM).
    void OpenWindow(SegmentCache& s) {
        for (uint32_t offset = 0; offset < 0x10000; offset += 0x400) {
            uint8_t b = 0;
            ASSERT_TRUE(cpu.ReadByte(&s, offset, &b));
        }
        ASSERT_EQ(cpu.fastAccess.windows[s.segmentNumber].span, 0x10000u);
    }
    bool WindowOpen(const SegmentCache& s) const {
        return cpu.fastAccess.windows[s.segmentNumber].span != 0;
    }

    // What instructions left: the general registers, EIP, EFLAGS, CS, the cycles they used and the
    // whole of RAM.
    struct Outcome {
        std::array<uint32_t, 8> registers{};
        uint32_t eip = 0;
        uint32_t eflags = 0;
        uint16_t cs = 0;
        int32_t cycles = 0;
        std::vector<uint8_t> ram;
        bool operator==(const Outcome&) const = default;
    };
    Outcome TakeOutcome(int32_t cycles) const {
        Outcome o;
        o.registers = {cpu.EAX, cpu.ECX, cpu.EDX, cpu.EBX, cpu.ESP, cpu.EBP, cpu.ESI, cpu.EDI};
        o.eip = cpu.EIP;
        o.eflags = cpu.EFLAGS;
        o.cs = cpu.CS.selector;
        o.cycles = cycles;
        o.ram.assign(map.RamBase(), map.RamBase() + kRamSize);
        return o;
    }

    static bool OutputPort(void* context, uint32_t, uint32_t size, const void* value) {
        auto* self = static_cast<ProcessorBench*>(context);
        const auto* bytes = static_cast<const uint8_t*>(value);
        self->guestOutput.append(reinterpret_cast<const char*>(bytes), size);
        return true;
    }

    X86Cpu8086 cpu;
    std::string guestOutput;
};

}  // namespace emu::test
