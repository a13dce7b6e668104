// SPDX-License-Identifier: GPL-2.0-or-later
// Interpreter speed on a fixed 8086 instruction mix (../shared/bench/cpu-mix.asm, assembled at
// build time once per OUTER value): an I8088 on 1 MB of RAM runs the mix flat out from 1000:0100
// until its closing HLT, first with no timed events, then with the event bus ticking at 44100 Hz.
// Two more runs take the same mix on a 386 model in 16-bit protected mode (CS, DS, ES and SS based
// at 10000h with limit FFFFh, no timed events), with paging off and with the first megabyte
// mapped to itself. There the mix's closing store through ES = 0 raises #GP(0), whose gate leads
// to a HLT: the checksum is taken from BX at that fault.
// Prints guest instructions per host second and host nanoseconds per guest instruction for each
// run, after checking the mix's checksum (a run with a wrong checksum has a faulty instruction and
// its figures are not printed).
//
// Usage: cpu_mix [OUTER [LINE]]   (OUTER 2000, the default, or 20000; LINE real, events,
// protected or paged runs that line alone)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/text_console.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine_interface.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/cpu/x86_cpu_at.h"

namespace {

constexpr uint16_t kSegment = 0x1000;
constexpr uint16_t kEntry = 0x0100;
constexpr uint32_t kDoneFlag = 0x500;
constexpr uint32_t kChecksum = 0x502;
constexpr uint32_t kOuterValue = 0x504;
constexpr uint16_t kTrapSegment = 0x0060;
// The protected-mode runs: the GDT, the IDT (a 16-bit interrupt gate per vector, each to a HLT
// of its own at offset vector of the trap segment), the page directory and its one page table.
constexpr uint32_t kGdtBase = 0x0800;
constexpr uint32_t kIdtBase = 0x1000;
constexpr uint32_t kPageDirectory = 0x2000;
constexpr uint32_t kPageTable = 0x3000;
constexpr uint32_t kTrapBase = 0x4000;
constexpr uint16_t kCodeSelector = 0x08;
constexpr uint16_t kDataSelector = 0x10;
constexpr uint16_t kTrapSelector = 0x18;
constexpr uint32_t kModel386 = 0x3000;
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

// How a run executes the mix.
enum class Line { kReal, kRealEvents, kProtected, kPaged };

// A 386 model of the 286-and-later family.
class Cpu386 : public emu::X86CpuAt {
public:
    bool QueryModel(int32_t index, ModelInfo* info) override {
        if (index != 0) {
            return false;
        }
        *info = {0, "386", "386"};
        return true;
    }
};

uint64_t SegmentDescriptor(uint32_t base, uint32_t limit, uint8_t access) {
    return (limit & 0xFFFFu) | uint64_t{base & 0xFFFFFFu} << 16 | uint64_t{access} << 40 |
           uint64_t{(limit >> 16) & 0xFu} << 48 | uint64_t{base >> 24} << 56;
}

class Bench {
public:
    explicit Bench(Line line) : line_(line) {
        if (line == Line::kReal || line == Line::kRealEvents) {
            cpu_ = &cpu8088;
        } else {
            cpu_ = &cpu386;
        }
    }

    bool Start(const std::vector<uint8_t>& program) {
        if (!map.Allocate(0x100000, 0, 0)) {
            return false;
        }
        emu::X86CpuBase& cpu = *cpu_;
        machine.cpu = &cpu;
        interrupts.SetMachine(&machine);
        cpu.AttachSubsystems(&machine, nullptr, &map, &ports, &interrupts, nullptr, nullptr,
                             nullptr, nullptr);
        if (cpu_ == &cpu8088) {
            if (!cpu8088.SetModel(emu::X86Cpu8086::kModelI8088)) {
                return false;
            }
            cpu8088.frequencyPreset = 1;
        } else {
            cpu.modelCode = kModel386;
        }
        int32_t rate = 0;
        if (!cpu.Init(&rate)) {
            return false;
        }
        map.SetMachine(&machine);
        if (line_ == Line::kRealEvents) {
            bus.SetRate(44100, &cpu);
        }
        cpu.StartEvents();
        if (cpu_ == &cpu386) {
            cpu.PowerOnRegisters();
        }

        std::memcpy(map.RamBase() + (uint32_t{kSegment} << 4) + kEntry, program.data(),
                    program.size());
        // MOV [ES:0502h], BX: the first closing store.
        static constexpr uint8_t kStore[] = {0x26, 0x89, 0x1E, 0x02, 0x05};
        const auto store =
            std::search(program.begin(), program.end(), std::begin(kStore), std::end(kStore));
        closingStore_ = static_cast<uint16_t>(kEntry + (store - program.begin()));
        if (line_ == Line::kReal || line_ == Line::kRealEvents) {
            EnterReal();
        } else if (!EnterProtected(line_ == Line::kPaged)) {
            return false;
        }
        cpu.ESP = 0xFFFE;
        cpu.EIP = kEntry;
        cpu.interruptShadow = 0;
        return true;
    }

    ~Bench() {
        bus.SetRate(44100, nullptr);
        cpu_->Done();
    }

    // Slices as the run loop hands them out, until the mix has left its result and halted, or
    // left its code segment (a fault went to its HLT), or ran far too long.
    RunResult Run(const Mix& mix) {
        emu::X86CpuBase& cpu = *cpu_;
        const bool real = line_ == Line::kReal || line_ == Line::kRealEvents;
        RunResult result;
        const uint64_t cycleLimit = RetiredInstructions(mix) * 200;
        const uint8_t* ram = map.RamBase();
        const uint16_t codeSelector = real ? kSegment : kCodeSelector;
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
            // An exception that could not be delivered ends the run as well.
            if (cpu.CS.selector != codeSelector || cpu.exceptionCount != 0) {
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
        if (real) {
            result.checksum = static_cast<uint16_t>(ram[kChecksum] | (ram[kChecksum + 1] << 8));
            const uint16_t outer =
                static_cast<uint16_t>(ram[kOuterValue] | (ram[kOuterValue + 1] << 8));
            result.finished = result.finished && outer == static_cast<uint16_t>(mix.outer);
        } else {
            // The closing store through the null ES raised #GP(0): its gate led to the HLT of
            // vector 13 with the store's IP above the error code, or (while the processor cannot
            // deliver through the IDT) the fault is still pending at the store. The checksum is
            // in BX.
            result.checksum = cpu.BX();
            const uint8_t* stack = ram + cpu.SS.base;
            const uint16_t frameIp = static_cast<uint16_t>(stack[(cpu.SP() + 2) & 0xFFFF] |
                                                           stack[(cpu.SP() + 3) & 0xFFFF] << 8);
            const bool delivered = cpu.CS.selector == kTrapSelector &&
                                   cpu.EIP == emu::Vector::kGP && frameIp == closingStore_;
            const bool pending = cpu.CS.selector == kCodeSelector && cpu.EIP == closingStore_ &&
                                 cpu.exceptionCount != 0;
            result.finished = delivered || pending;
        }
        return result;
    }

    // Where the run stopped when it did not finish.
    void ReportStop(const char* label) const {
        const emu::X86CpuBase& cpu = *cpu_;
        const uint8_t* stack = map.RamBase() + cpu.SS.base;
        const unsigned ip = stack[cpu.SP()] | (stack[(cpu.SP() + 1) & 0xFFFF] << 8);
        const unsigned cs = stack[(cpu.SP() + 2) & 0xFFFF] | (stack[(cpu.SP() + 3) & 0xFFFF] << 8);
        if (cpu.exceptionCount != 0) {
            std::fprintf(stderr,
                         "%s: exception %d (code %Xh) could not be delivered at %04X:%04X\n", label,
                         cpu.exceptionVector, unsigned(cpu.exceptionCode),
                         unsigned{cpu.CS.selector}, unsigned{cpu.IP()});
        } else if (cpu.CS.selector == (cpu_ == &cpu8088 ? kTrapSegment : kTrapSelector)) {
            std::fprintf(stderr, "%s: the mix stopped on interrupt %02Xh from %04X:%04X\n", label,
                         unsigned{cpu.IP()}, cs, ip);
        } else {
            std::fprintf(stderr, "%s: the mix did not reach its end (stopped at %04X:%04X)\n",
                         label, unsigned{cpu.CS.selector}, unsigned{cpu.IP()});
        }
    }

    emu::MemoryMap map;
    emu::PortMap ports;
    emu::InterruptSystem interrupts;
    emu::EventBus bus;
    BenchMachine machine;
    emu::X86Cpu8086 cpu8088;
    Cpu386 cpu386;

private:
    // Every vector leads to a HLT of its own at kTrapSegment:vector, so that a fault in the mix
    // stops the run and names its vector.
    void EnterReal() {
        emu::X86CpuBase& cpu = *cpu_;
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
    }

    // 16-bit protected mode at CPL 0: code and data at 10000h, 64 KB; the IDT's gates lead to
    // HLTs as in real mode; with paging the first megabyte is mapped to itself.
    bool EnterProtected(bool paging) {
        emu::X86CpuBase& cpu = *cpu_;
        uint8_t* ram = map.RamBase();
        const uint32_t base = uint32_t{kSegment} << 4;
        const uint64_t gdt[] = {0, SegmentDescriptor(base, 0xFFFF, 0x9B),
                                SegmentDescriptor(base, 0xFFFF, 0x93),
                                SegmentDescriptor(kTrapBase, 0xFFFF, 0x9B)};
        std::memcpy(ram + kGdtBase, gdt, sizeof(gdt));
        for (uint32_t vector = 0; vector < 256; ++vector) {
            const uint64_t gate = vector | uint64_t{kTrapSelector} << 16 | uint64_t{0x86} << 40;
            std::memcpy(ram + kIdtBase + vector * 8, &gate, 8);
            ram[kTrapBase + vector] = 0xF4;
        }
        cpu.SetGdtr(kGdtBase, sizeof(gdt) - 1);
        cpu.SetIdtr(kIdtBase, 256 * 8 - 1);
        uint32_t cr0 = cpu.CR0 | emu::Cr0::kPE;
        if (paging) {
            const uint32_t directory = kPageTable | 3;
            std::memcpy(ram + kPageDirectory, &directory, 4);
            for (uint32_t page = 0; page < 256; ++page) {
                const uint32_t entry = page << 12 | 3;
                std::memcpy(ram + kPageTable + page * 4, &entry, 4);
            }
            cpu.CR3 = kPageDirectory;
            cr0 |= emu::Cr0::kPG;
        }
        return cpu.WriteCr0(cr0) && cpu.LoadSegment(&cpu.CS, kCodeSelector) &&
               cpu.LoadStackSegment(&cpu.SS, kDataSelector, true) &&
               cpu.LoadDataSegment(&cpu.DS, kDataSelector, true) &&
               cpu.LoadDataSegment(&cpu.ES, kDataSelector, true);
    }

    Line line_;
    emu::X86CpuBase* cpu_ = nullptr;
    uint16_t closingStore_ = 0;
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

const char* LineLabel(Line line) {
    switch (line) {
        case Line::kReal:
            return "no timed events   ";
        case Line::kRealEvents:
            return "events at 44100 Hz";
        case Line::kProtected:
            return "386, 16-bit protected mode, paging off";
        case Line::kPaged:
            return "386, 16-bit protected mode, paging on ";
    }
    return "";
}

// One run; false when the mix did not finish or its checksum is wrong.
bool Measure(const Mix& mix, const std::vector<uint8_t>& program, Line line) {
    Bench bench(line);
    if (!bench.Start(program)) {
        std::fprintf(stderr, "the processor did not start\n");
        return false;
    }
    const RunResult run = bench.Run(mix);
    const char* label = LineLabel(line);
    if (!run.finished) {
        bench.ReportStop(label);
        return false;
    }
    if (run.checksum != mix.checksum) {
        std::fprintf(stderr, "%s: checksum %04Xh, expected %04Xh: an instruction is faulty\n",
                     label, unsigned{run.checksum}, unsigned{mix.checksum});
        return false;
    }
    // The protected runs end at the first of the closing stores, a few instructions short of the
    // real-mode count: nothing the figures show.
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
    // A second argument picks one line (for profiling): real, events, protected or paged.
    const std::string only = argc > 2 ? argv[2] : "";
    constexpr std::pair<const char*, Line> kLines[] = {{"real", Line::kReal},
                                                       {"events", Line::kRealEvents},
                                                       {"protected", Line::kProtected},
                                                       {"paged", Line::kPaged}};
    bool ok = true;
    for (const auto& [name, line] : kLines) {
        if (only.empty() || only == name) {
            ok = Measure(*mix, program, line) && ok;
        }
    }
    return ok ? 0 : 1;
}
