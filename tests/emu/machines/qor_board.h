// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the emulated BIOS: the "Qor PC/XT" machine run headless and flat out, with
// floppy images mounted in its slots, keys typed through its keyboard and the text screen read
// back from CGA memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/host/sound_output.h"
#include "emu/machines/bios_x86.h"
#include "emu/machines/xt_models.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "emu/video/cga_card.h"
#include "support/machine_start.h"
#include "support/run_cycles.h"
#include "support/shared_material.h"
#include "tests/emu/machines/guest_cpu.h"

namespace emu::test {

// A machine of the family, its bus ticked by the processor's timed events.
template <typename Model>
class XtBoard {
public:
    static constexpr uint32_t kTextMemory = 0xB8000;
    static constexpr int32_t kClockHz = 4770000;

    XtBoard() {
        machine.SetSoundOutput(&silence);
        machine.SetLogConsole(&console);
        created = machine.CreateSubsystems();
    }
    ~XtBoard() { machine.Stop(); }

    // Opens an image in a slot of the drive manager (before PowerOn). An image of the shared
    // material is opened read-only whatever its file modes: a guest gone astray must not write
    // to the one copy that every checkout reads.
    bool Mount(DriveManagerInterface::MediaClass media, int32_t slot, const std::string& path) {
        DiskImage* image = machine.drives->GetImage(media, slot);
        return image != nullptr && image->Open(common::PathString(path.c_str()), IsShared(path));
    }
    bool MountFloppy(const std::string& path) {
        return Mount(DriveManagerInterface::MediaClass::kFloppy, 0, path);
    }

    // Starts the machine at a sound sync rate: the power-on self test has run, the processor
    // stands at F000:FFF0.
    bool PowerOn(int32_t rate = 22050) {
        // The bus registers its events by name, as under the emulation control, so that a
        // saved state can reconnect them.
        if (!created || !test_support::StartNamed(machine, &rate)) {
            return false;
        }
        machine.SetSoundRate(rate, machine.cpu);
        machine.cpu->StartEvents();
        return true;
    }

    // PowerOn with the processor at cpuHz (0 keeps the model's clock).
    bool PowerOnAt(int32_t rate, int32_t cpuHz) {
        if (cpuHz != 0) {
            Cpu().frequencyPreset = 0;
            Cpu().customFrequency = cpuHz;
        }
        return PowerOn(rate);
    }

    X86Cpu8086& Cpu() { return *machine.cpu; }
    BiosX86& Bios() { return *machine.bios; }

    // INT 10h with AX, BX, CX and DX; answers the handler's result.
    bool Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        LoadCallRegisters(Cpu(), ax, bx, cx, dx);
        return Bios().HandleInt10(0x10, &Cpu());
    }

    // Runs about the given number of processor cycles.
    void RunCycles(uint64_t cycles) { test_support::RunCycles(*machine.cpu, cycles); }
    void RunMilliseconds(uint32_t ms) { RunCycles(uint64_t{kClockHz} / 1000 * ms); }

    // Runs in slices of 10 cycles until CS:IP reaches the linear address stop; false when it has
    // not after maxSlices.
    bool RunUntilAt(uint32_t stop, int32_t maxSlices) {
        for (int32_t i = 0; i < maxSlices && Cpu().CS.base + Cpu().IP() != stop; ++i) {
            RunCycles(10);
        }
        return Cpu().CS.base + Cpu().IP() == stop;
    }

    // Runs in steps of 50 ms until the text screen shows text; false after limitMs.
    bool RunUntilScreenShows(const std::string& text, uint32_t limitMs) {
        for (uint32_t t = 0; t <= limitMs; t += 50) {
            if (ScreenText().find(text) != std::string::npos) {
                return true;
            }
            RunMilliseconds(50);
        }
        return false;
    }

    // Runs until AUTOEXEC.BAT has cleared the screen and the A:\> prompt stands alone on the top
    // line; false after limitMs.
    bool RunUntilPrompt(uint32_t limitMs) {
        for (uint32_t t = 0; t <= limitMs; t += 50) {
            if (ScreenText().rfind("A:\\>\n", 0) == 0) {
                return true;
            }
            RunMilliseconds(50);
        }
        return false;
    }

    // The 80x25 text page 0, one line per row, trailing blanks and NULs removed.
    std::string ScreenText() {
        std::string text;
        for (int row = 0; row < 25; ++row) {
            std::string line;
            for (int column = 0; column < 80; ++column) {
                const auto c = static_cast<char>(
                    machine.cga->ReadVideoByte(kTextMemory + (row * 80 + column) * 2u, 0));
                line.push_back(c == 0 ? ' ' : c);
            }
            line.erase(line.find_last_not_of(' ') + 1);
            text += line + "\n";
        }
        return text;
    }

    // Presses host keys (key codes of the keyboard device) in order and lets them go in the
    // reverse order, giving the guest stepMs after each press and each release.
    void Chord(std::initializer_list<uint8_t> keys, uint32_t stepMs = 30) {
        for (uint8_t key : keys) {
            machine.ForwardKey(key, true);
            RunMilliseconds(stepMs);
        }
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            machine.ForwardKey(*it, false);
            RunMilliseconds(stepMs);
        }
    }
    // Presses and releases host keys one after the other: 'A'-'Z', '0'-'9', 0x0D Enter,
    // 0x20 Space.
    void Type(const std::string& keys) {
        for (char k : keys) {
            Chord({static_cast<uint8_t>(k)});
        }
    }

    void Put(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::memcpy(machine.memory->RamBase() + address, bytes.data(), bytes.size());
    }
    uint8_t Ram8(uint32_t address) { return machine.memory->RamBase()[address]; }
    uint16_t Ram16(uint32_t address) {
        return static_cast<uint16_t>(Ram8(address) | Ram8(address + 1) << 8);
    }
    uint32_t Ram32(uint32_t address) { return Ram16(address) | uint32_t{Ram16(address + 2)} << 16; }

    Model machine;
    common::TextConsole console;
    SoundOutput silence;
    bool created = false;

private:
    // Whether path lies below the shared material (through its link or not).
    static bool IsShared(const std::string& path) {
        std::error_code error;
        const std::string shared =
            std::filesystem::weakly_canonical(test_support::SharedDir(), error).string();
        if (error || shared.empty()) {
            return false;
        }
        return std::filesystem::weakly_canonical(path, error).string().rfind(shared + "/", 0) == 0;
    }
};

// The machine with the emulated BIOS.
using QorBoard = XtBoard<QorXtMachine>;

}  // namespace emu::test
