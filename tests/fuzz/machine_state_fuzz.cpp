// SPDX-License-Identifier: GPL-2.0-or-later
// A whole machine's state: the services' blocks and the device tree's, loaded into a started
// machine of the same build, which then runs its bus and saves again.

#include "fuzz_machine.h"
#include "fuzz_support.h"

namespace {

fuzz::Bytes Saved(int32_t selected, int ticks, uint8_t fill) {
    std::unique_ptr<fuzz::FuzzMachine> machine = fuzz::StartedMachine(selected);
    if (!machine) {
        return {};
    }
    for (uint32_t a = 0; a < 4096; ++a) {
        machine->memory->WriteByte(a, static_cast<uint8_t>(a * fill));
    }
    machine->ForwardKey(0x41, true);
    for (int i = 0; i < ticks; ++i) {
        machine->TickEventBus();
    }
    fuzz::Bytes saved = fuzz::SaveObject(*machine);
    machine->Stop();
    return saved;
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(0, 10, 3), Saved(1, 100, 7)};
}

void Run(const uint8_t* data, size_t size) {
    std::unique_ptr<fuzz::FuzzMachine> machine = fuzz::StartedMachine();
    fuzz::Check(machine != nullptr);  // the target's own machine must start
    if (fuzz::LoadObject(*machine, data, size)) {
        for (int i = 0; i < 50; ++i) {
            machine->TickEventBus();
        }
        fuzz::SaveObject(*machine);
    }
    machine->Stop();
}

}  // namespace

QDE_FUZZ_TARGET(machine_state, Seeds, Run);
