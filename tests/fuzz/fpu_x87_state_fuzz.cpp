// SPDX-License-Identifier: GPL-2.0-or-later
// The x87 device's object block, loaded into a running unit whose state then moves through an
// FSAVE image and back, is converted register by register and saved again.
#include <cstdint>
#include <vector>

#include "chip_fuzz_machine.h"
#include "emu/devices/fpu_x87.h"
#include "fuzz_support.h"

namespace {

struct Board : fuzz::ChipMachine {
    Board() {
        fpu = new emu::FpuX87;
        AddDevice(fpu, nullptr, nullptr);
        started = Run();
    }

    emu::FpuX87* fpu = nullptr;
    bool started = false;
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds{fuzz::FreshSeed(&Board::fpu)};
    Board loaded;
    emu::FpuImage image;
    image.statusWord = 0x3000;
    const double values[8] = {1.0, -2.5, 1e300, -0.0, 4.9e-324, 12345.0, -7.0, 0.1};
    for (int i = 0; i < 8; ++i) {
        emu::FpuX87::DoubleToExtended(&values[i], image.registers.data() + i * 10);
    }
    loaded.fpu->LoadImage(image);
    loaded.fpu->controlWord = 0x0F7F;
    seeds.push_back(fuzz::SaveObject(*loaded.fpu));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    Board board;
    fuzz::Check(board.started);  // the target's own machine must start
    if (!fuzz::LoadObject(*board.fpu, data, size)) {
        return;
    }
    emu::FpuX87& fpu = *board.fpu;
    uint8_t bytes[10];
    for (const double value : fpu.stack) {
        fpu.RoundToInteger(value);
        emu::FpuX87::DoubleToPackedBcd(&value, bytes);
        emu::FpuX87::DoubleFromPackedBcd(bytes);
    }
    emu::FpuImage image;
    fpu.modified = true;
    fpu.SyncTop(image);
    fpu.StoreImage(image);
    fpu.LoadImage(image);
    fuzz::SaveObject(fpu);
}

}  // namespace

QDE_FUZZ_TARGET(fpu_x87_state, Seeds, Run);
