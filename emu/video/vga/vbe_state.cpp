// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/vbe_state.h"

#include <algorithm>

#include "emu/video/vga/vga_card.h"

namespace emu {

bool VbeState::SetMode(int32_t /*number*/) {
    linear = false;
    if (!enabled) {
        return false;
    }
    // Leaving VBE: the whole picture counts as changed.
    if (card->ChangedKbMap != nullptr && card->ChangedKbMapSize != 0) {
        std::fill(card->ChangedKbMap.get(), card->ChangedKbMap.get() + card->ChangedKbMapSize,
                  uint8_t{0xFF});
    }
    card->DisplayViewOffset = 0;
    card->ReadBankOffset = 0;
    card->WriteBankOffset = 0;
    card->WriteBank = 0;
    card->ReadBank = 0;
    enabled = false;
    card->MemoryChanged = true;
    card->SelectMemoryHandlers();
    card->UpdateDisplaySize();
    return false;
}

}  // namespace emu
