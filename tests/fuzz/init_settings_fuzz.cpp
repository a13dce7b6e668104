// SPDX-License-Identifier: GPL-2.0-or-later
// The "_EMUINIT" block of saved states: the enabled devices' settings, read into a built
// machine with change tracking.
#include "fuzz_machine.h"
#include "fuzz_support.h"

namespace {

fuzz::Bytes Saved(uint32_t memorySize, int32_t selected, bool fast) {
    fuzz::FuzzMachine machine;
    machine.CreateSubsystems();
    machine.main->memorySize = memorySize;
    machine.main->fast = fast;
    machine.selector->SelectedIndex = selected;
    machine.selector->ApplySelection();
    return fuzz::Written([&](common::StateBlock& block) { machine.SaveInitSettings(block); });
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(640, 0, false), Saved(128, 1, true)};
}

void Run(const uint8_t* data, size_t size) {
    fuzz::FuzzMachine machine;
    machine.CreateSubsystems();
    fuzz::Reader input(data, size);
    common::StateBlock block(&input.stream);
    bool changed = false;
    machine.LoadInitSettings(block, &changed);
}

}  // namespace

QDE_FUZZ_TARGET(init_settings, Seeds, Run);
