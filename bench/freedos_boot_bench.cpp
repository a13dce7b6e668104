// SPDX-License-Identifier: GPL-2.0-or-later
// Boots the FreeDOS 360 KB floppy of ../shared on "Qor PC/XT" with the emulated BIOS, headless and
// flat out (no pacing), and prints the host time and the emulated time until the A:\> prompt
// that follows AUTOEXEC.BAT's CLS stands on the top line of the CGA text screen.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/text_console.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/host/sound_output.h"
#include "emu/machines/xt_models.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "emu/video/cga_card.h"
#include "tests/support/run_cycles.h"

namespace {

constexpr const char* kImage = "/ext/freedos-bootdisks/freedos.boot.disk.360K.img";
constexpr uint32_t kTextMemory = 0xB8000;
// Give up after this much emulated time.
constexpr double kLimitSeconds = 120.0;

// The top text line of CGA page 0 starts with "A:\>" and nothing follows it.
bool PromptOnTop(emu::CgaCard& cga) {
    const std::string prompt = "A:\\>";
    for (uint32_t column = 0; column < 80; ++column) {
        const auto c = static_cast<char>(cga.ReadVideoByte(kTextMemory + column * 2, 0));
        const char want = column < prompt.size() ? prompt[column] : ' ';
        if (c != want && !(want == ' ' && c == 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    const std::string image = std::string(QDE_SHARED_DIR) + kImage;
    emu::QorXtMachine machine;
    emu::SoundOutput silence;
    common::TextConsole console;
    machine.SetSoundOutput(&silence);
    machine.SetLogConsole(&console);
    if (!machine.CreateSubsystems()) {
        std::printf("cannot build the machine\n");
        return 1;
    }
    emu::DiskImage* slot =
        machine.drives->GetImage(emu::DriveManagerInterface::MediaClass::kFloppy, 0);
    // Read-only: the shared floppy is the one copy that every checkout reads.
    if (slot == nullptr || !slot->Open(common::PathString(image.c_str()), true)) {
        std::printf("cannot open %s\n", image.c_str());
        return 1;
    }
    const auto begin = std::chrono::steady_clock::now();
    int32_t rate = 22050;
    if (!machine.Start(&rate)) {
        std::printf("cannot start the machine\n");
        return 1;
    }
    machine.SetSoundRate(rate, machine.cpu);
    emu::X86Cpu8086& cpu = *machine.cpu;
    cpu.StartEvents();
    const double clock = cpu.GetClockRate();
    const auto limit = static_cast<uint64_t>(kLimitSeconds * clock);
    // The prompt is looked for every 10 ms of emulated time.
    const auto step = static_cast<uint64_t>(clock / 100);
    bool reached = false;
    while (!reached && cpu.GetCycleCount() < limit) {
        test_support::RunCycles(cpu, step);
        reached = PromptOnTop(*machine.cga);
    }
    const auto finish = std::chrono::steady_clock::now();
    const double host = std::chrono::duration<double>(finish - begin).count();
    const double guest = static_cast<double>(cpu.GetCycleCount()) / clock;
    if (!reached) {
        std::printf("no prompt after %.1f emulated seconds (%.3f s host)\n", guest, host);
        return 1;
    }
    std::printf(
        "FreeDOS 360K to the A:\\> prompt: %.3f s host, %.2f s emulated (%.1fx real time)\n", host,
        guest, guest / host);
    machine.Stop();
    return 0;
}
