// SPDX-License-Identifier: GPL-2.0-or-later
// The expanded memory manager's state: a store of 16 KB pages in host memory that the guest sees
// through the page frame at D000:0000. Only the store itself is modelled so far; without a store
// the manager serves nothing and the page frame stays ordinary memory.
#pragma once

#include <cstdint>
#include <memory>

namespace emu {

class EmsState {
public:
    // The size of a store, in bytes.
    static constexpr uint32_t kStoreSize = 0x800000;

    // The store size in MB as saved states give it: 0 without a store.
    uint8_t SizeInMegabytes() const {
        return pageStore != nullptr && pageStoreSize != 0
                   ? static_cast<uint8_t>(pageStoreSize >> 20)
                   : 0;
    }

    // Null when there is none.
    std::unique_ptr<uint8_t[]> pageStore;
    // 800000h or 0.
    uint32_t pageStoreSize = 0;
};

}  // namespace emu
