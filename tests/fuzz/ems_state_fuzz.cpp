// SPDX-License-Identifier: GPL-2.0-or-later
// The expanded memory manager's sub-block "EMM_X86", loaded into a manager with its 8 MB store,
// then driven through the page frame, mapping, allocation and release. The input is the
// sub-block without its last record, the store itself: the target appends a "MEM" record of
// zeros, which no fuzzer would find on its own.
//
// The manager checks pages against the size of the store it has, not against the 8 MB the BIOS
// gives it; the target gives it a store of 1 MB (64 pages, the smallest a saved state's size in
// MB can describe), which keeps every check and makes each input several times cheaper to run.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/state_block.h"
#include "emu/machines/ems_state.h"
#include "fuzz_support.h"

namespace {

using emu::EmsState;

constexpr uint32_t kFuzzStoreSize = 0x100000;

// A reset manager with a zeroed store of kFuzzStoreSize whose first pages back the windows.
void ResetWithSmallStore(EmsState& state) {
    state.Reset(false);
    state.pageStore = std::make_unique<uint8_t[]>(kFuzzStoreSize);
    std::memset(state.pageStore.get(), 0, kFuzzStoreSize);
    state.pageStoreSize = kFuzzStoreSize;
    state.freePages = static_cast<uint16_t>(kFuzzStoreSize / EmsState::kPageSize);
    for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
        state.windowBase[w] = state.pageStore.get() + w * EmsState::kPageSize;
    }
}

const fuzz::Bytes& StoreRecord() {
    static const fuzz::Bytes record = [] {
        const std::vector<uint8_t> zeros(kFuzzStoreSize);
        return fuzz::Written([&](common::StateBlock& block) {
            block.WriteBlob(zeros.data(), zeros.size(), common::NarrowString("MEM"));
        });
    }();
    return record;
}

// The records of a manager, the store's record cut off.
fuzz::Bytes Save(const EmsState& state) {
    fuzz::Bytes bytes = fuzz::Written([&](common::StateBlock& block) { state.Save(block); });
    bytes.resize(bytes.size() - std::min(bytes.size(), StoreRecord().size()));
    return bytes;
}

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    EmsState fresh;
    ResetWithSmallStore(fresh);
    seeds.push_back(Save(fresh));

    EmsState used;
    ResetWithSmallStore(used);
    uint16_t handle = 0;
    used.Allocate(3, &handle);
    used.Allocate(5, &handle);
    used.Allocate(1, &handle);
    used.Release(0);
    used.MapPage(0, 2, 4);
    used.MapPage(3, 3, 0);
    used.savedMap[1] = EmsState::MapEntry{1, 2};
    used.handleName[1][0] = 'X';
    seeds.push_back(Save(used));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    fuzz::Bytes input(data, data + size);
    input.insert(input.end(), StoreRecord().begin(), StoreRecord().end());
    EmsState state;
    ResetWithSmallStore(state);
    fuzz::Reader reader(input.data(), input.size());
    common::StateBlock block(&reader.stream);
    common::NarrowString error;
    if (!state.Load(block, &error)) {
        return;
    }
    // Every window, at its edges, through the handlers the memory map would call.
    for (uint32_t address : {0xD0000u, 0xD3FFCu, 0xD4000u, 0xD7FFFu, 0xD8000u, 0xDFFFCu}) {
        uint32_t value = 0;
        EmsState::ReadPageFrame(&state, address, 4, &value, 0);
        EmsState::WritePageFrame(&state, address, 4, &value);
    }
    // The saved map, then everything mapped, allocated and released once.
    for (uint32_t w = 0; w < EmsState::kWindows; ++w) {
        state.currentMap[w] = state.savedMap[w];
    }
    state.ResolveWindows();
    for (uint32_t h = 0; h < EmsState::kHandles; ++h) {
        if (state.pageCount[h] != 0) {
            state.MapPage(h & 3, static_cast<uint16_t>(h + 1),
                          static_cast<uint16_t>(state.pageCount[h] - 1));
        }
    }
    for (uint32_t address = 0xD0000; address < 0xE0000; address += 0x4000) {
        uint8_t value = 0;
        EmsState::ReadPageFrame(&state, address, 1, &value, 0);
    }
    uint16_t handle = 0;
    while (state.Allocate(7, &handle) == EmsState::kOk) {
    }
    for (uint32_t h = 0; h < EmsState::kHandles; ++h) {
        state.Release(h);
    }
    state.Allocate(static_cast<uint16_t>(kFuzzStoreSize / EmsState::kPageSize), &handle);
}

}  // namespace

QDE_FUZZ_TARGET(ems_state, Seeds, Run);
