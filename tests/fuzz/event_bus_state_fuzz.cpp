// SPDX-License-Identifier: GPL-2.0-or-later
// The event bus's "_EVT" block, loaded into a bus whose devices registered their events, then
// ticked so that the loaded entries run.
#include <memory>

#include "common/state_block.h"
#include "emu/core/event_bus.h"
#include "emu/host/sound_output.h"
#include "fuzz_support.h"

namespace {

class Owner : public emu::CompositeObject {
public:
    explicit Owner(const char* objectName) { name.Assign(objectName, -1); }
    static bool Tick(emu::EmuObject* owner, uint64_t* /*calls*/, uint64_t* data) {
        ++*data;
        return static_cast<Owner*>(owner)->keep;
    }
    static bool Fill(emu::EmuObject* /*owner*/, int32_t* buffer, int32_t count, int32_t low,
                     int32_t /*high*/, int32_t /*frequency*/, uint64_t* /*data*/) {
        for (int32_t i = 0; i < count; ++i) {
            buffer[i] = low;
        }
        return true;
    }
    bool keep = true;
};

// A bus as a machine has it: a root with the timer chip and its speaker channel, the events
// registered, and a sound output to clone streams from.
struct Bus {
    Bus() {
        bus.SetSoundOutput(&output);
        root.AddChild(pit, nullptr, nullptr);
        pit->AddChild(speaker, nullptr, nullptr);
        root.AddChild(dma, nullptr, nullptr);
        int32_t rate = 0;
        bus.Init(&rate);
        bus.RegisterNamedCallback("UpdateEvent", &Owner::Tick, pit);
        bus.RegisterNamedStream("SoundEvent", &Owner::Fill, speaker);
        bus.RegisterNamedCallback("TransferEvent", &Owner::Tick, dma);
    }
    emu::SoundOutput output;
    emu::EventBus bus;
    emu::CompositeObject root;
    Owner* pit = new Owner("PIT");
    Owner* speaker = new Owner("SPK");
    Owner* dma = new Owner("DMA");
};

fuzz::Bytes Saved(int32_t rate, int ticks, bool withStream, bool immediate) {
    Bus b;
    b.bus.SetRate(rate, nullptr);
    b.bus.AddPeriodic(0, &Owner::Tick, b.pit, "UpdateEvent", 0, immediate);
    b.bus.AddPeriodic(2000, &Owner::Tick, b.dma, "TransferEvent", 5, false);
    if (withStream) {
        b.bus.AddStream(44100, 8, &Owner::Fill, b.speaker, "SoundEvent", 0);
    }
    for (int i = 0; i < ticks; ++i) {
        b.bus.Tick();
    }
    return fuzz::SaveState(b.bus);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(22050, 30, true, false), Saved(44100, 0, true, true),
            Saved(4900, 500, false, false), Saved(11050, 1, true, false)};
}

void Run(const uint8_t* data, size_t size) {
    Bus b;
    if (!fuzz::LoadState(b.bus, data, size)) {
        return;
    }
    for (int i = 0; i < 2000; ++i) {
        b.bus.Tick();
    }
    b.bus.SetRate(22050, nullptr);
    for (int i = 0; i < 500; ++i) {
        b.bus.Tick();
    }
    fuzz::SaveState(b.bus);
}

}  // namespace

QDE_FUZZ_TARGET(event_bus_state, Seeds, Run);
