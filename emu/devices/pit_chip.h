// SPDX-License-Identifier: GPL-2.0-or-later
// The 8253 programmable interval timer as one device: three counters (pit_channel.h), the
// shared MODE port that takes the control words, and the counter input clock. Read-back
// commands (control words C0h-FFh) are the 8254's and are served as well.
#pragma once

#include <cstdint>

#include "emu/core/device.h"
#include "emu/devices/pit_channel.h"

namespace emu {

class PitChip : public Device {
public:
    static constexpr int kChannels = 3;

    PitChip();
    ~PitChip() override;

    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool AfterLoad(common::NarrowString& context) override;

    // index 0, 1 or 2.
    PitChannel* GetChannel(int32_t index) const;
    // The counter input frequency of all three channels; 0 leaves them at their default.
    void SetInputClock(uint32_t hz);
    // Declares the MODE port; a negative port only removes an earlier declaration.
    void ConnectModePort(int32_t port);

    static bool ReadModePort(void* context, uint32_t port, uint32_t size, void* value,
                             uint8_t quiet);
    static bool WriteModePort(void* context, uint32_t port, uint32_t size, const void* value);

    // The MODE port reads 0.
    uint8_t ReadControlWord() const { return 0; }
    // Bits 7-6 select the channel; 3 is the read-back command for the channels of bits 1-3.
    void WriteControlWord(uint8_t value);

private:
    PitChannel* channels_[kChannels] = {};
};

}  // namespace emu
