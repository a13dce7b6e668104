// SPDX-License-Identifier: GPL-2.0-or-later
// A board on which a test runs a small guest program on the real processor: an 8088 at its
// first frequency preset, the real services and a silent sound output; the chips under test
// are added by the test's own board.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/host/sound_output.h"

namespace emu::test {

class Guest8088Board : public Machine {
public:
    Guest8088Board() {
        name.Assign("TEST", -1);
        SetSoundOutput(&silence);
        CreateSubsystems();
        cpu = new X86Cpu8086;
        cpu->SetModel(X86Cpu8086::kModelI8088);
        cpu->frequencyPreset = 1;
        AddDevice(cpu, "CPU", nullptr);
    }
    ~Guest8088Board() override { Stop(); }

    // Starts the board with 1 MB of RAM and the bus at 22050 Hz, and places program at
    // segment:origin, where the processor starts, with its stack below 2000:0000.
    bool StartProgram(const std::vector<uint8_t>& program, uint16_t segment, uint16_t origin) {
        if (!memory->Allocate(0x100000, 0, 0)) {
            return false;
        }
        int32_t rate = 22050;
        if (!Start(&rate)) {
            return false;
        }
        std::memcpy(memory->RamBase() + (uint32_t{segment} << 4) + origin, program.data(),
                    program.size());
        if (!cpu->LoadSegment(&cpu->CS, segment)) {
            return false;
        }
        cpu->EIP = origin;
        if (!cpu->LoadStackSegment(&cpu->SS, 0x2000, true)) {
            return false;
        }
        cpu->ESP = 0;
        return true;
    }

    // Points interrupt vector at segment:offset.
    void SetVector(uint8_t vector, uint16_t segment, uint16_t offset) {
        const uint16_t entry[2] = {offset, segment};
        std::memcpy(memory->RamBase() + vector * 4, entry, 4);
    }

    SoundOutput silence;
    X86Cpu8086* cpu = nullptr;
};

}  // namespace emu::test
