// SPDX-License-Identifier: GPL-2.0-or-later
// Interpreter speed on a fixed 8086 instruction mix (../shared/bench/cpu-mix.asm, assembled at
// build time once per OUTER value): an I8088 on 1 MB of RAM runs the mix flat out from 1000:0100
// until its closing HLT, first with no timed events, then with the event bus ticking at 44100 Hz.
// Prints guest instructions per host second and host nanoseconds per guest instruction for each
// run, after checking the mix's checksum (a run with a wrong checksum has a faulty instruction and
// its figures are not printed).
//
// Usage: cpu_mix [OUTER]   (2000, the default, or 20000)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine_interface.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"

namespace {

constexpr uint16_t kSegment = 0x1000;
constexpr uint16_t kEntry = 0x0100;
constexpr uint32_t kDoneFlag = 0x500;
constexpr uint32_t kChecksum = 0x502;
constexpr uint32_t kOuterValue = 0x504;
constexpr uint16_t kTrapSegment = 0x0060;
// Cycles handed to one slice at most, as the run loop does (a 50th of a second at 4.77 MHz).
constexpr int32_t kSliceCycles = 95400;

struct Mix {
    int outer;
    uint16_t checksum;
};
constexpr Mix kMixes[] = {{2000, 0x11BD}, {20000, 0x613D}};

// The machine around the processor: only the console and the main processor are asked for.
class BenchMachine : public emu::MachineInterface {
public:
    emu::CpuInterface* GetMainCpu() override { return cpu; }
    common::TextConsole* GetConsole() override { return &console; }
    bool IsLoadingState() override { return false; }
    bool PollBreakHook(int) override { return true; }
    void GetCpuFrequency(int64_t* out) override { *out = 0; }
    void GetCpuClock(uint64_t* out) override { *out = 0; }
    bool ReapplyResources(emu::Param*) override { return true; }
    void RequestInterruptChecks() override {}
    void SuspendBreaks(bool) override {}

    emu::CpuInterface* cpu = nullptr;
    common::TextConsole console;
};

// Hex digits A-F among the four of value: the mix's print routine runs one more instruction for
// each.
int HexLetters(uint32_t value) {
    int letters = 0;
    for (int i = 0; i < 4; ++i) {
        letters += ((value >> (4 * i)) & 0xF) > 9 ? 1 : 0;
    }
    return letters;
}

// The instructions the mix retires: OUTER * 77003 - 1 in its loop, and outside it 129 of set-up,
// checksum and the closing sequence, 90 printing its three texts and 54 per hex number printed
// plus one per hex letter.
uint64_t RetiredInstructions(const Mix& mix) {
    return uint64_t(mix.outer) * 77003 - 1 + 129 + 90 + 2 * 54 + HexLetters(mix.outer) +
           HexLetters(mix.checksum);
}

struct RunResult {
    bool finished = false;
    double seconds = 0;
    uint16_t checksum = 0;
};

class Bench {
public:
    bool Start(const std::vector<uint8_t>& program, bool events) {
        if (!map.Allocate(0x100000, 0, 0)) {
            return false;
        }
        machine.cpu = &cpu;
        interrupts.SetMachine(&machine);
        cpu.AttachSubsystems(&machine, nullptr, &map, &ports, &interrupts, nullptr, nullptr,
                             nullptr, nullptr);
        if (!cpu.SetModel(emu::X86Cpu8086::kModelI8088)) {
            return false;
        }
        cpu.frequencyPreset = 1;
        int32_t rate = 0;
        if (!cpu.Init(&rate)) {
            return false;
        }
        map.SetMachine(&machine);
        if (events) {
            bus.SetRate(44100, &cpu);
        }
        cpu.StartEvents();

        std::memcpy(map.RamBase() + (uint32_t{kSegment} << 4) + kEntry, program.data(),
                    program.size());
        // Every vector leads to a HLT of its own at kTrapSegment:vector, so that a fault in the
        // mix stops the run and names its vector.
        uint8_t* ram = map.RamBase();
        for (uint32_t vector = 0; vector < 256; ++vector) {
            ram[vector * 4] = static_cast<uint8_t>(vector);
            ram[vector * 4 + 1] = 0;
            ram[vector * 4 + 2] = static_cast<uint8_t>(kTrapSegment);
            ram[vector * 4 + 3] = static_cast<uint8_t>(kTrapSegment >> 8);
            ram[(uint32_t{kTrapSegment} << 4) + vector] = 0xF4;
        }
        cpu.LoadSegment(&cpu.CS, kSegment);
        cpu.LoadStackSegment(&cpu.SS, kSegment, true);
        cpu.LoadDataSegment(&cpu.DS, kSegment, true);
        cpu.LoadDataSegment(&cpu.ES, kSegment, true);
        cpu.ESP = 0xFFFE;
        cpu.EIP = kEntry;
        cpu.interruptShadow = 0;
        return true;
    }

    ~Bench() {
        bus.SetRate(44100, nullptr);
        cpu.Done();
    }

    // Slices as the run loop hands them out, until the mix has left its result and halted, or
    // left its code segment (a fault went to the zeroed vector table), or ran far too long.
    RunResult Run(const Mix& mix) {
        RunResult result;
        const uint64_t cycleLimit = RetiredInstructions(mix) * 200;
        const uint8_t* ram = map.RamBase();
        const auto start = std::chrono::steady_clock::now();
        while (cpu.cycleCount < cycleLimit) {
            int32_t budget = kSliceCycles;
            if (cpu.cyclesToNextEvent < budget) {
                budget = cpu.cyclesToNextEvent > 0 ? cpu.cyclesToNextEvent : 1;
            }
            cpu.cyclesToNextEvent -= budget;
            const int32_t used = cpu.Execute(budget);
            cpu.cyclesToNextEvent += budget - used;
            if (cpu.cyclesToNextEvent <= 0) {
                cpu.RunDueEvents();
            }
            if (cpu.CS.selector != kSegment) {
                break;
            }
            if (ram[kDoneFlag] == 0xAA && ram[kDoneFlag + 1] == 0x55 &&
                ram[cpu.CS.base + cpu.EIP] == 0xF4) {
                result.finished = true;
                break;
            }
        }
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.checksum = static_cast<uint16_t>(ram[kChecksum] | (ram[kChecksum + 1] << 8));
        const uint16_t outer =
            static_cast<uint16_t>(ram[kOuterValue] | (ram[kOuterValue + 1] << 8));
        result.finished = result.finished && outer == static_cast<uint16_t>(mix.outer);
        return result;
    }

    emu::MemoryMap map;
    emu::PortMap ports;
    emu::InterruptSystem interrupts;
    emu::EventBus bus;
    BenchMachine machine;
    emu::X86Cpu8086 cpu;
};

bool LoadProgram(int outer, std::vector<uint8_t>* program) {
    const std::string path =
        std::string(QDE_CPU_MIX_DIR) + "/cpu-mix-" + std::to_string(outer) + ".bin";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot open %s (nasm assembles it at build time from %s)\n",
                     path.c_str(), QDE_CPU_MIX_SOURCE);
        return false;
    }
    program->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (program->empty() || program->size() > 0x10000 - kEntry) {
        std::fprintf(stderr, "%s: not a program of the mix (%zu bytes)\n", path.c_str(),
                     program->size());
        return false;
    }
    return true;
}

// One run; false when the mix did not finish or its checksum is wrong.
bool Measure(const Mix& mix, const std::vector<uint8_t>& program, bool events) {
    Bench bench;
    if (!bench.Start(program, events)) {
        std::fprintf(stderr, "the processor did not start\n");
        return false;
    }
    const RunResult run = bench.Run(mix);
    const char* label = events ? "events at 44100 Hz" : "no timed events   ";
    if (!run.finished) {
        const uint8_t* stack = bench.map.RamBase() + bench.cpu.SS.base;
        const unsigned ip = stack[bench.cpu.SP()] | (stack[(bench.cpu.SP() + 1) & 0xFFFF] << 8);
        const unsigned cs =
            stack[(bench.cpu.SP() + 2) & 0xFFFF] | (stack[(bench.cpu.SP() + 3) & 0xFFFF] << 8);
        if (bench.cpu.CS.selector == kTrapSegment) {
            std::fprintf(stderr, "%s: the mix stopped on interrupt %02Xh from %04X:%04X\n", label,
                         unsigned{bench.cpu.IP()}, cs, ip);
        } else {
            std::fprintf(stderr, "%s: the mix did not reach its end (stopped at %04X:%04X)\n",
                         label, unsigned{bench.cpu.CS.selector}, unsigned{bench.cpu.IP()});
        }
        return false;
    }
    if (run.checksum != mix.checksum) {
        std::fprintf(stderr, "%s: checksum %04Xh, expected %04Xh: an instruction is faulty\n",
                     label, unsigned{run.checksum}, unsigned{mix.checksum});
        return false;
    }
    const double instructions = static_cast<double>(RetiredInstructions(mix));
    std::printf("OUTER %d, %s: %.0f guest instructions in %.3f s, %.1f M instr/s, %.2f ns/instr\n",
                mix.outer, label, instructions, run.seconds, instructions / run.seconds / 1e6,
                run.seconds * 1e9 / instructions);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int outer = argc > 1 ? std::atoi(argv[1]) : 2000;
    const Mix* mix = nullptr;
    for (const Mix& m : kMixes) {
        if (m.outer == outer) {
            mix = &m;
        }
    }
    if (mix == nullptr) {
        std::fprintf(stderr, "usage: cpu_mix [2000|20000]\n");
        return 2;
    }
    std::vector<uint8_t> program;
    if (!LoadProgram(outer, &program)) {
        return 1;
    }
    std::printf("cpu mix on the I8088 model: checksum %04Xh expected\n", unsigned{mix->checksum});
    std::fflush(stdout);
    const bool quiet = Measure(*mix, program, false);
    const bool timed = Measure(*mix, program, true);
    return quiet && timed ? 0 : 1;
}
