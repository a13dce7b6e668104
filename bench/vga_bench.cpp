// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of the VGA card: whole frames of mode 13h (320x200 in 256 colours) and mode 12h (640x480
// in 16 colours) with every line drawn again, guest byte writes through the memory map into its
// window in write mode 0 (the plain fast path), write mode 2 and chain-4, whole frames of the
// VBE modes 103h (800x600 in 256 colours) and 114h (800x600 at 16 bits) on the 16 MB card, and
// guest byte writes through a VBE mode's bank window. Prints host microseconds per frame (the
// goal: under 286, 2% of one core at 70 frames a second) and MB/s,
// measured in the thread's processor time, so that a busy host does not inflate them.
#include <time.h>

#include <cstdint>
#include <cstdio>

#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/host/video_renderer.h"
#include "emu/machines/bios_vga_tables.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/video_selector.h"

namespace {

class BenchMachine : public emu::Machine {
public:
    explicit BenchMachine(int32_t kind = emu::VgaCard::kKindBochsVga) {
        CreateSubsystems();
        auto* selector = new emu::VideoSelector;
        AddDevice(selector, nullptr, nullptr);
        card = new emu::VgaCard;
        selector->AddChild(card, "VGA Video", "VGA");
        card->SetPageWindow(0, 0x280, 0x80, true, true);
        card->ConnectPorts();
        card->SkipBiosImage = true;
        card->DefaultKind = kind;
        SetRenderer(&renderer);
    }
    ~BenchMachine() override {
        Stop();
        SetRenderer(nullptr);
    }

    void Out(uint32_t port, uint8_t value) { ports->WriteByte(port, value); }
    void Indexed(uint32_t port, uint8_t index, uint8_t value) {
        Out(port, index);
        Out(port + 1, value);
    }
    // The BIOS's registers of a mode, a grey ramp in the DAC, patterned memory.
    void SetMode(uint32_t mode) {
        const emu::bios::VgaModeRegisters& r = emu::bios::kVgaModeRegisters[mode];
        Out(0x3C2, r.misc);
        Indexed(0x3D4, 0x11, 0x00);
        for (uint8_t i = 0; i < 25; ++i) {
            Indexed(0x3D4, i, r.crtc[i]);
        }
        for (uint8_t i = 0; i < 5; ++i) {
            Indexed(0x3C4, i, r.sequencer[i]);
        }
        for (uint8_t i = 0; i < 9; ++i) {
            Indexed(0x3CE, i, r.graphics[i]);
        }
        uint8_t retry = 0;
        for (uint8_t i = 0; i < 21; ++i) {
            ports->ReadByte(0x3DA, 0, &retry);
            Out(0x3C0, i);
            Out(0x3C0, r.attribute[i]);
        }
        Out(0x3C0, 0x20);
        Out(0x3C8, 0);
        for (int i = 0; i < 256 * 3; ++i) {
            Out(0x3C9, static_cast<uint8_t>(i / 12));
        }
        for (uint32_t i = 0; i < 0x40000; ++i) {
            card->Memory[i] = static_cast<uint8_t>(i * 37 + (i >> 9));
        }
        card->RenderFrame();
    }

    emu::OffscreenRenderer renderer;
    emu::VgaCard* card = nullptr;
};

// Processor time of this thread in microseconds.
double ThreadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double FrameMicroseconds(BenchMachine& machine, uint32_t mode) {
    machine.SetMode(mode);
    constexpr int kFrames = 2000;
    const double start = ThreadMicroseconds();
    for (int i = 0; i < kFrames; ++i) {
        machine.card->InvalidateFrame();
        machine.card->RenderFrame();
    }
    return (ThreadMicroseconds() - start) / kFrames;
}

// Guest byte writes over the 64 KB at A0000h through the memory map.
double WriteMegabytesPerSecond(BenchMachine& machine) {
    machine.card->PrepareFrame();
    constexpr int kPasses = 200;
    const double start = ThreadMicroseconds();
    for (int pass = 0; pass < kPasses; ++pass) {
        for (uint32_t i = 0; i < 0x10000; ++i) {
            machine.memory->WriteByte(0xA0000 + i, static_cast<uint8_t>(i + pass));
        }
    }
    return 65536.0 * kPasses / (ThreadMicroseconds() - start);
}

bool StartMachine(BenchMachine& machine) {
    int32_t rate = 22050;
    if (!machine.memory->Allocate(1024 * 1024, 0, 0) || !machine.Start(&rate) ||
        !machine.memory->SetPageAccess(3, 0x280, 0x80)) {
        std::fprintf(stderr, "the machine did not start\n");
        return false;
    }
    machine.SetSoundRate(22050, nullptr);
    return true;
}

// A banked VBE mode (every line is drawn in each frame) over patterned memory.
double VbeFrameMicroseconds(BenchMachine& machine, int32_t mode) {
    emu::VgaCard& card = *machine.card;
    card.Vbe.SetMode(mode);
    for (uint32_t i = 0; i < 800 * 600 * 2; ++i) {
        card.Memory[i] = static_cast<uint8_t>(i * 37 + (i >> 9));
    }
    for (int i = 0; i < 256; ++i) {
        card.PaletteColors[i] = 0xFF000000u | static_cast<uint32_t>(i) * 0x010101u;
    }
    card.RenderFrame();
    constexpr int kFrames = 1000;
    const double start = ThreadMicroseconds();
    for (int i = 0; i < kFrames; ++i) {
        card.InvalidateFrame();
        card.RenderFrame();
    }
    return (ThreadMicroseconds() - start) / kFrames;
}

}  // namespace

int main() {
    BenchMachine machine;
    if (!StartMachine(machine)) {
        return 1;
    }
    std::printf("mode 13h frame, every line drawn: %.1f us\n", FrameMicroseconds(machine, 0x13));
    std::printf("mode 12h frame, every line drawn: %.1f us\n", FrameMicroseconds(machine, 0x12));

    machine.Indexed(0x3CE, 0x05, 0x00);
    std::printf("mode 12h byte writes, write mode 0: %.1f MB/s\n",
                WriteMegabytesPerSecond(machine));
    machine.Indexed(0x3CE, 0x05, 0x02);
    std::printf("mode 12h byte writes, write mode 2: %.1f MB/s\n",
                WriteMegabytesPerSecond(machine));
    machine.SetMode(0x13);
    std::printf("mode 13h byte writes, chain-4:      %.1f MB/s\n",
                WriteMegabytesPerSecond(machine));
    machine.Stop();

    BenchMachine svga(emu::VgaCard::kKindBochs);
    if (!StartMachine(svga)) {
        return 1;
    }
    std::printf("VBE 103h frame, every line drawn: %.1f us\n", VbeFrameMicroseconds(svga, 0x103));
    std::printf("VBE 114h frame, every line drawn: %.1f us\n", VbeFrameMicroseconds(svga, 0x114));
    // The bank window of mode 114h, bank 1, after a text mode's memory map select.
    svga.Indexed(0x3CE, 0x06, 0x0E);
    svga.card->Vbe.SetBanks(1, 1, 64);
    std::printf("VBE 114h byte writes, bank window: %.1f MB/s\n", WriteMegabytesPerSecond(svga));
    return 0;
}
