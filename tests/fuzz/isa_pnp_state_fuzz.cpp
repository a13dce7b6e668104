// SPDX-License-Identifier: GPL-2.0-or-later
// The ISA Plug and Play bus's object block (index and register file), loaded into a running bus
// that is then driven through its three operations with the switches on.
#include <cstdint>
#include <vector>

#include "chip_fuzz_machine.h"
#include "emu/devices/isa_pnp_bus.h"
#include "fuzz_support.h"

namespace {

struct Board : fuzz::ChipMachine {
    Board() {
        pnp = new emu::IsaPnpBus;
        AddDevice(pnp, nullptr, nullptr);
        started = Run();
    }

    emu::IsaPnpBus* pnp = nullptr;
    bool started = false;
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds{fuzz::FreshSeed(&Board::pnp)};
    Board written;
    for (uint32_t i = 0; i < 256; i += 17) {
        written.pnp->WriteIndex(i);
        written.pnp->WriteData(0xFF - i);
    }
    seeds.push_back(fuzz::SaveObject(*written.pnp));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    Board board;
    fuzz::Check(board.started);  // the target's own machine must start
    if (!fuzz::LoadObject(*board.pnp, data, size)) {
        return;
    }
    board.pnp->TraceReadDATA = true;
    board.pnp->TraceWriteDATA = true;
    board.pnp->ReadData(board.pnp->ReadDataPort(), false);
    board.pnp->ReadData(board.pnp->ReadDataPort(), true);
    board.pnp->WriteData(0x1FF);
    board.pnp->WriteIndex(board.pnp->Register(board.pnp->Index()));
    board.pnp->WriteData(0x42);
    fuzz::SaveObject(*board.pnp);
}

}  // namespace

QDE_FUZZ_TARGET(isa_pnp_state, Seeds, Run);
