// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pit_chip.h"

#include <vector>

#include "emu/core/emu_object_node.h"
#include "emu/core/port_map.h"
#include "emu/devices/switch_menu.h"

namespace emu {

// Builds the timer from three PitChannel objects and shares control words out among them. Each
// channel is both a child object and an entry in channels_, the array through which the other
// methods reach it. A control write enters at WriteModePort, which passes the byte to
// WriteControlWord, and the top two bits of the byte decide which channels receive it.
PitChip::PitChip() {
    name.Assign("PIT I8253", -1);
    id.Assign("PIT", -1);
    for (int32_t i = 0; i < kChannels; ++i) {
        auto* channel = new PitChannel;
        common::NarrowString channelName;
        channelName.Format("PIT Channel %ld", i);
        AddChild(channel, channelName.CStr(), "PIT");
        channel->index = i;
        channel->Update();
        channel->SetGate(true);
        channel->SetSpeakerEnable(true, false, true);
        channels_[i] = channel;
    }
}

PitChip::~PitChip() = default;

// The index is not checked, so the caller must keep it within 0 to 2.
PitChannel* PitChip::GetChannel(int32_t index) const {
    return channels_[index];
}

void PitChip::SetInputClock(uint32_t hz) {
    for (PitChannel* channel : channels_) {
        channel->inputClock = hz;
    }
}

void PitChip::ConnectModePort(int32_t port) {
    // The earlier declaration goes first, so a second call moves the port instead of adding
    // another. If the removal fails, nothing new is declared.
    if (!params->Remove("MODE") || port < 0) {
        return;
    }
    params->AddPortRangeFixed("MODE", true, true, static_cast<uint64_t>(port), 1,
                              &PitChip::ReadModePort, &PitChip::WriteModePort);
}

bool PitChip::ReadModePort(void* context, uint32_t /*port*/, uint32_t size, void* value,
                           uint8_t /*quiet*/) {
    auto* self = static_cast<PitChip*>(context);
    return ReadByteWide(size, value, [self] { return self->ReadControlWord(); });
}

bool PitChip::WriteModePort(void* context, uint32_t /*port*/, uint32_t size, const void* value) {
    auto* self = static_cast<PitChip*>(context);
    return WriteByteWide(size, value, [self](uint8_t byte) { self->WriteControlWord(byte); });
}

void PitChip::WriteControlWord(uint8_t value) {
    // 36h gives 0 and goes to channel 0; B6h gives 2 and goes to channel 2.
    const int select = value >> 6;
    if (select < kChannels) {
        channels_[select]->WriteControl(value);
        return;
    }
    // Bit 1 stands for channel 0, bit 2 for channel 1 and bit 3 for channel 2: C6h reaches
    // channels 0 and 1. Each gets the whole word, and with none of these bits set no channel is
    // called.
    for (int32_t i = 0; i < kChannels; ++i) {
        if (value & (2u << i)) {
            channels_[i]->WriteControl(value);
        }
    }
}

bool PitChip::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    // Only raises the rate, so a higher value already in place stays.
    if (*rate < PitChannel::kMinBusRate) {
        *rate = PitChannel::kMinBusRate;
    }
    return true;
}

bool PitChip::AfterLoad(common::NarrowString& /*context*/) {
    return true;
}

void PitChip::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuDebug || menu == nullptr) {
        return;
    }
    std::vector<bool*> traces;
    std::vector<bool*> breaks;
    for (PitChannel* channel : channels_) {
        // The lists hold pointers to switches, not copies of their values, so the menu items act
        // on the switches themselves.
        const std::vector<bool*> t = channel->MenuSwitches(true, false);
        const std::vector<bool*> b = channel->MenuSwitches(false, true);
        traces.insert(traces.end(), t.begin(), t.end());
        breaks.insert(breaks.end(), b.begin(), b.end());
    }
    std::vector<bool*> all = traces;
    all.insert(all.end(), breaks.begin(), breaks.end());
    menu->AddSeparator();
    using switch_menu::AddListActions;
    AddListActions(menu->AddItem(common::NarrowString("Trace All")), traces, true);
    AddListActions(menu->AddItem(common::NarrowString("Break On All")), breaks, true);
    menu->AddSeparator();
    switch_menu::AddListSelectClear(menu, all);
}

}  // namespace emu
