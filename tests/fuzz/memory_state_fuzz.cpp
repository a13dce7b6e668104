// SPDX-License-Identifier: GPL-2.0-or-later
// The memory map's "_MEMS" block, loaded into a map with the limit a machine gives it.
#include "common/state_block.h"
#include "emu/core/memory_map.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kKb = 1024;
// What the PC/XT machines may have: the processors' 1 MB.
constexpr uint64_t kLimit = 1024 * kKb;

// A map of size bytes with an extra area, some pages left out of states and a pattern in RAM.
fuzz::Bytes Saved(uint32_t size, uint32_t mask, uint32_t extra, bool extraShown, bool gaps) {
    emu::MemoryMap map;
    if (!map.Allocate(size, mask, extra)) {
        return {};
    }
    for (uint32_t a = 0; a < size; a += 97) {
        map.RamBase()[a] = static_cast<uint8_t>(a >> 3);
    }
    if (gaps && size >= 16 * kKb) {
        map.SetProtect(false, 4, 2);
        map.SetProtect(false, 10, 1);
    }
    map.SetExtraAreaEnabled(extraShown);
    return fuzz::SaveState(map);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(4 * kKb, 0, 0, false, false), Saved(16 * kKb, 0x3FFF, 0, false, true),
            Saved(64 * kKb, 0, 2 * kKb, false, true), Saved(8 * kKb, 0, 4 * kKb, true, false)};
}

void Run(const uint8_t* data, size_t size) {
    emu::MemoryMap map;
    map.Allocate(16 * kKb, 0, 0);
    map.SetSizeLimit(kLimit);
    if (fuzz::LoadState(map, data, size)) {
        // What was loaded must work as memory and save again.
        map.ReadDword(map.MemorySize() > 4 ? map.MemorySize() - 4 : 0, 0);
        fuzz::SaveState(map);
    }
}

}  // namespace

QDE_FUZZ_TARGET(memory_state, Seeds, Run);
