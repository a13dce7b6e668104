// SPDX-License-Identifier: GPL-2.0-or-later
// Host processor time of a paced machine: an emulation controller runs an 8088 at 4.77 MHz with
// the 8259 and the 8253 (timer interrupts at about 1.2 kHz, the bus at 22050 Hz) on its
// synchronised run loop for a few seconds of host time, and the program prints the processor
// time that the whole process spent per emulated second. Goal: under 5% of one core.
//
//     run_loop_bench [seconds]    (default 5)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "common/files.h"
#include "emu/control/app_settings.h"
#include "emu/control/emulation_control.h"
#include "emu/core/memory_map.h"
#include "emu/core/pc_machine.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/devices/pic8259.h"
#include "emu/devices/pit_chip.h"
#include "tests/emu/devices/pc_board_chips.h"
#include "emu/host/sound_output.h"

namespace {

// cli; ss:sp = 2000:0000; ds = 0; INT 08h -> handler; PIC 20h<-13h, 21h<-08h, 21h<-09h,
// 21h<-FEh; PIT channel 0 mode 2, count 1000; sti; main: inc word [500h]; jmp main;
// handler: inc word [502h]; EOI; iret.
const uint8_t kProgram[] = {
    0xfa, 0xb8, 0x00, 0x20, 0x8e, 0xd0, 0x31, 0xe4, 0x31, 0xc0, 0x8e, 0xd8, 0xc7, 0x06, 0x20, 0x00,
    0x44, 0x01, 0xc7, 0x06, 0x22, 0x00, 0x00, 0x10, 0xb0, 0x13, 0xe6, 0x20, 0xb0, 0x08, 0xe6, 0x21,
    0xb0, 0x09, 0xe6, 0x21, 0xb0, 0xfe, 0xe6, 0x21, 0xb0, 0x34, 0xe6, 0x43, 0xb0, 0xe8, 0xe6, 0x40,
    0xb0, 0x03, 0xe6, 0x40, 0xfb, 0xff, 0x06, 0x00, 0x05, 0x80, 0x3e, 0x04, 0x05, 0x00, 0x74, 0xf5,
    0xe6, 0xe0, 0xeb, 0xf1, 0xff, 0x06, 0x02, 0x05, 0x50, 0xb0, 0x20, 0xe6, 0x20, 0x58, 0xcf};
constexpr uint32_t kProgramAddress = 0x10100;
constexpr uint32_t kResetAddress = 0xFFFF0;

class BenchBoard : public emu::PcMachine {
public:
    BenchBoard() {
        name.Assign("Bench Board", -1);
        CreateSubsystems();
        cpu = new emu::X86Cpu8086;
        cpu->SetModel(emu::X86Cpu8086::kModelI8088);
        cpu->frequencyPreset = 1;
        AddDevice(cpu, "CPU", nullptr);
        emu::test::AddPcTimer(*this, [](emu::PitChip& pit) {
            pit.GetChannel(2)->speakerChannel = true;
            pit.GetChannel(0)->ConnectIrq(0);
        });
        emu::test::AddPcPic(*this);
    }
    const char* GetModelId() override { return "bench_board"; }
    bool Start(int32_t* rate) override {
        if (memory == nullptr || !memory->Allocate(0x100000, 0, 0) || !PcMachine::Start(rate)) {
            return false;
        }
        uint8_t* ram = memory->RamBase();
        std::memcpy(ram + kProgramAddress, kProgram, sizeof(kProgram));
        const uint8_t jump[] = {0xEA, 0x00, 0x01, 0x00, 0x10};
        std::memcpy(ram + kResetAddress, jump, sizeof(jump));
        return true;
    }

    emu::X86Cpu8086* cpu = nullptr;
};

double ProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    // The controller saves the machine's settings when its thread ends: into a scratch folder.
    char pattern[] = "/tmp/qde-bench-XXXXXX";
    const char* scratch = mkdtemp(pattern);
    if (scratch == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string program = std::string(scratch) + "/opt/qde/bench";
    std::filesystem::create_directories(std::string(scratch) + "/opt/qde");
    const std::string data = std::string(scratch) + "/data";
    common::Folders::OverrideHostPaths(program.c_str(), data.c_str());
    common::Folders::Init();

    emu::AppSettings settings;
    settings.EmuSyncFreq = 3;  // 22050 Hz
    auto* board = new BenchBoard;
    int result = 0;
    {
        emu::EmulationControl control(&settings, board, nullptr, new emu::SoundOutput, nullptr);
        if (!control.RunThread() || !control.Start(false, false)) {
            std::fprintf(stderr, "the machine did not start\n");
            result = 1;
        } else {
            // The first second settles the pacing; the measurement follows.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            control.HoldAtSafePoint(true);
            const uint64_t cycles0 = board->cpu->GetCycleCount();
            const double cpu0 = ProcessSeconds();
            const auto wall0 = std::chrono::steady_clock::now();
            control.HoldAtSafePoint(false);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            control.HoldAtSafePoint(true);
            const uint64_t cycles1 = board->cpu->GetCycleCount();
            const double cpu1 = ProcessSeconds();
            const auto wall1 = std::chrono::steady_clock::now();
            control.HoldAtSafePoint(false);
            const double emulated =
                static_cast<double>(cycles1 - cycles0) / board->cpu->GetFrequency();
            const double wall = std::chrono::duration<double>(wall1 - wall0).count();
            const double perSecond = (cpu1 - cpu0) / emulated;
            std::printf("emulated %.3f s in %.3f s of host time (speed %d%%)\n", emulated, wall,
                        control.speedPercent.load());
            std::printf("host processor time: %.2f ms per emulated second (%.2f%% of one core)\n",
                        perSecond * 1000.0, perSecond * 100.0);
        }
        control.Shutdown();
    }
    common::Folders::OverrideHostPaths(nullptr, nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return result;
}
