// SPDX-License-Identifier: GPL-2.0-or-later
// The Covox DSS's object block (the DAC's records, the registers, the fetch state and the FIFO),
// loaded into a running DSS at 378h that is then driven through its ports and its fetch event.
#include <cstdint>
#include <vector>

#include "chip_fuzz_machine.h"
#include "emu/devices/covox_dss.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kData = 0x378;
constexpr uint32_t kStatus = 0x379;
constexpr uint32_t kControl = 0x37A;

struct Board : fuzz::ChipMachine {
    explicit Board(int32_t busRate = 22050) {
        dss = new emu::CovoxDss;
        AddDevice(dss, nullptr, nullptr);
        dss->ConnectPorts(0x378);
        started = Run(busRate);
    }
    void Strobe(uint8_t value) {
        Out(kData, value);
        Out(kControl, emu::CovoxDss::kStrobe);
        Out(kControl, 0x00);
    }
    bool Fetch() {
        uint64_t count = 0;
        uint64_t generation = dss->FetchGeneration();
        return emu::CovoxDss::FetchEvent(dss, &count, &generation);
    }

    emu::CovoxDss* dss = nullptr;
    bool started = false;
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds{fuzz::FreshSeed(&Board::dss)};
    Board full(4900);
    for (int i = 0; i < 17; ++i) {
        full.Strobe(static_cast<uint8_t>(i * 15));
    }
    full.Fetch();
    full.Out(kControl, 0x0C);
    seeds.push_back(fuzz::SaveObject(*full.dss));
    Board delayed;
    delayed.Strobe(0x44);
    delayed.Tick(300);
    seeds.push_back(fuzz::SaveObject(*delayed.dss));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    Board board;
    fuzz::Check(board.started);  // the target's own machine must start
    if (!fuzz::LoadObject(*board.dss, data, size)) {
        return;
    }
    board.In(kStatus, 0);
    for (int i = 0; i < 20; ++i) {
        board.Fetch();
    }
    board.Strobe(0x12);
    board.Out(kControl, emu::CovoxDss::kStrobe);
    for (int i = 0; i < 20; ++i) {
        board.Strobe(static_cast<uint8_t>(i * 13));
        board.Fetch();
    }
    board.Tick(441 * 2);
    board.In(kStatus, 1);
    fuzz::SaveObject(*board.dss);
}

}  // namespace

QDE_FUZZ_TARGET(covox_dss_state, Seeds, Run);
