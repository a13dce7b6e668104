// SPDX-License-Identifier: GPL-2.0-or-later
// The indexed register file's state (the device blocks and "_RSET"), loaded into a group set up
// as the CGA card's 6845, which the guest then reads and writes and which saves again.
#include "common/state_block.h"
#include "emu/devices/indexed_register_file.h"
#include "fuzz_support.h"

namespace {

constexpr int32_t kRegisters = 18;

// A 6845 with the CGA's set-up; false when the set-up fails.
bool SetUp(emu::IndexedRegisterFile& group) {
    int32_t rate = 0;
    return group.SetupCrtc6845(kRegisters, 0xFF, 0xFF, nullptr, 0) && group.Init(&rate);
}

fuzz::Bytes Saved(uint32_t seed, uint32_t index) {
    emu::IndexedRegisterFile group;
    if (!SetUp(group)) {
        return {};
    }
    for (int32_t i = 0; i < kRegisters; ++i) {
        group.WriteIndexTraced(static_cast<uint32_t>(i));
        group.WriteDataTraced(seed * static_cast<uint32_t>(i + 1), false);
    }
    group.WriteIndexTraced(index);
    return fuzz::SaveState(group);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(0x37, 3), Saved(0xC1, 0x12), Saved(0, 0xFF)};
}

void Run(const uint8_t* data, size_t size) {
    emu::IndexedRegisterFile group;
    if (!SetUp(group)) {
        return;
    }
    if (!fuzz::LoadState(group, data, size)) {
        return;
    }
    // The loaded index selects a register, or the out-of-range slot.
    group.ReadIndexTraced(false);
    group.ReadDataTraced(false);
    group.WriteDataTraced(0x5A, true);
    fuzz::SaveState(group);
}

}  // namespace

QDE_FUZZ_TARGET(register_file_state, Seeds, Run);
