// SPDX-License-Identifier: GPL-2.0-or-later
// The Covox DAC's object block, loaded into a running DAC whose stream then renders a few blocks
// of recorded changes, with the processor's count moving forward and back.
#include <cstdint>
#include <vector>

#include "chip_fuzz_machine.h"
#include "emu/devices/covox_dac.h"
#include "emu/host/sound_output.h"
#include "fuzz_support.h"

namespace {

constexpr int32_t kBlock = 960;

struct Board : fuzz::ChipMachine {
    Board() {
        dac = new emu::CovoxDac;
        AddDevice(dac, nullptr, nullptr);
        started = Run();
    }

    // Hands the fill callback a block of its own at the cycle count now.
    void Fill(uint64_t now, int which) {
        cpu->cycleCount = now;
        std::vector<int32_t>& samples = blocks[which];
        samples.assign(kBlock, emu::SoundOutput::kNoSample);
        uint64_t data = 0;
        emu::CovoxDac::OnSoundEvent(dac, samples.data(), kBlock, 0, 255, 50, &data);
    }

    emu::CovoxDac* dac = nullptr;
    bool started = false;
    std::vector<int32_t> blocks[2];
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds{fuzz::FreshSeed(&Board::dac)};
    Board played;
    played.Fill(1000, 0);
    played.cpu->cycleCount = 40000;
    played.dac->RecordValue(0x80);
    played.Fill(97000, 1);
    played.cpu->cycleCount = 120000;
    played.dac->RecordValue(0x30);
    seeds.push_back(fuzz::SaveObject(*played.dac));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    Board board;
    fuzz::Check(board.started);  // the target's own machine must start
    if (!fuzz::LoadObject(*board.dac, data, size)) {
        return;
    }
    // The count after the load may lie before or after the loaded block start.
    const uint64_t steps[] = {0, 96000, 192000, 50, ~uint64_t{0} - 5, 1000};
    for (int i = 0; i < 6; ++i) {
        board.cpu->cycleCount = steps[i] + 10;
        board.dac->RecordValue(static_cast<uint8_t>(0x40 * i));
        board.dac->Normalize = i % 2 == 0;
        board.dac->idle = i == 3;
        board.Fill(steps[i] + 20, i % 2);
    }
    board.Tick(441 * 2);
    fuzz::SaveObject(*board.dac);
}

}  // namespace

QDE_FUZZ_TARGET(covox_dac_state, Seeds, Run);
