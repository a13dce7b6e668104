// SPDX-License-Identifier: GPL-2.0-or-later
// The Poisk-1 machine's own state (the device part, the "_MCH" block and the video latch
// record), loaded into a built machine whose latches the guest then writes through the system
// ports, and which saves again.

#include "common/state_block.h"
#include "emu/host/sound_output.h"
#include "emu/machines/xt_models.h"
#include "fuzz_support.h"

namespace {

fuzz::Bytes Saved(uint8_t latch68, uint8_t latch6A) {
    emu::SoundOutput silence;
    emu::Poisk1Machine machine;
    machine.SetSoundOutput(&silence);
    if (!machine.CreateSubsystems()) {
        return {};
    }
    machine.latch68 = latch68;
    machine.latch6A = latch6A;
    return fuzz::SaveState(machine);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(0x80, 0x00), Saved(0xC7, 0x40), Saved(0x00, 0xFF)};
}

void Run(const uint8_t* data, size_t size) {
    emu::SoundOutput silence;
    emu::Poisk1Machine machine;
    machine.SetSoundOutput(&silence);
    fuzz::Check(machine.CreateSubsystems());  // the target's own machine must build
    if (!fuzz::LoadState(machine, data, size)) {
        return;
    }
    uint8_t value = 0;
    machine.ReadSystemPort(0x68, &value, true);
    machine.WriteSystemPort(0x68, static_cast<uint8_t>(~value));
    machine.ReadSystemPort(0x6A, &value, true);
    machine.WriteSystemPort(0x6A, static_cast<uint8_t>(~value));
    fuzz::SaveState(machine);
}

}  // namespace

QDE_FUZZ_TARGET(poisk1_state, Seeds, Run);
