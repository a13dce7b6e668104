// SPDX-License-Identifier: GPL-2.0-or-later
// A display adapter that the emulated BIOS can be attached to in place of a board's card: it
// passes every video-byte access on to the card and counts them, so that a test sees how much
// video memory one service call touched.
#pragma once

#include <cstdint>

#include "emu/video/display_adapter.h"

namespace emu::test {

class CountingAdapter : public DisplayAdapter {
public:
    // The card's address mask is taken over: the BIOS reads it to know where its memory wraps.
    explicit CountingAdapter(DisplayAdapter* card) : card_(card) {
        AddressMask = card->AddressMask;
    }

    void WriteVideoByte(uint32_t address, uint8_t value) override {
        ++accesses;
        card_->WriteVideoByte(address, value);
    }
    uint32_t ReadVideoByte(uint32_t address, uint8_t flag) override {
        ++accesses;
        return card_->ReadVideoByte(address, flag);
    }

    uint64_t accesses = 0;

private:
    DisplayAdapter* card_;
};

}  // namespace emu::test
