// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated BIOS's object block, loaded into the BIOS of a powered-on own-model board (with
// and without an expanded-memory store, chosen by the first input byte), then driven through the
// first INT 19h, which plants the stubs when the loaded state asks for it, and a few host calls.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/state_block.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/machines/bios_x86.h"
#include "emu/machines/ems_state.h"
#include "fuzz_support.h"

namespace {

class Board : public emu::Machine {
public:
    explicit Board(bool withStore) {
        name.Assign("FUZZ", -1);
        CreateSubsystems();
        cpu = new emu::X86Cpu8086;
        cpu->SetModel(emu::X86Cpu8086::kModelI8086);
        cpu->SetFrequency(4770000);
        AddDevice(cpu, "CPU 8086/88", nullptr);
        bios = new emu::BiosX86;
        AddDevice(bios, nullptr, nullptr);
        bios->Attach(cpu, nullptr, emu::BiosX86::kVideoCga, nullptr);
        bios->RegisterEmuInt(0x13, false);
        bios->RegisterEmuInt(0x40, false);
        bios->RegisterEmuInt(0x19, false);
        bios->RegisterEmuInts();
        // Without INT 67h served the BIOS keeps no expanded-memory store.
        bios->SetVectorEmulated(0x67, withStore);
        int32_t rate = 22050;
        started = memory->Allocate(0x100000, 0, 0) && Start(&rate);
        if (!started) {
            return;
        }
        bios->Post();
    }
    ~Board() override { Stop(); }

    emu::X86Cpu8086* cpu = nullptr;
    emu::BiosX86* bios = nullptr;
    bool started = false;
};

fuzz::Bytes Save(emu::BiosX86& bios, bool withStore) {
    return fuzz::SaveObject(bios, {static_cast<uint8_t>(withStore ? 1 : 0)});
}

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    Board fresh(false);
    seeds.push_back(Save(*fresh.bios, false));

    Board booted(false);
    uint64_t cycles = 0;
    booted.interrupts->CallVectorHook2(0x19, 0, 0, &cycles);
    booted.bios->postCode = 0x55;
    seeds.push_back(Save(*booted.bios, false));

    Board stored(true);
    seeds.push_back(Save(*stored.bios, true));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    fuzz::Cursor cursor(data, size);
    const bool withStore = (cursor.Byte() & 1) != 0;
    Board board(withStore);
    if (!board.started) {
        return;
    }
    if (!fuzz::LoadObject(*board.bios, data + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0)) {
        return;
    }
    uint64_t cycles = 0;
    board.interrupts->CallVectorHook2(0x19, 0, 0, &cycles);
    for (uint32_t vector : {0x11u, 0x12u, 0x14u, 0x67u}) {
        board.interrupts->CallVectorHook(vector, 0, 0, &cycles);
    }
    Save(*board.bios, withStore);
}

}  // namespace

QDE_FUZZ_TARGET(bios_state, Seeds, Run);
