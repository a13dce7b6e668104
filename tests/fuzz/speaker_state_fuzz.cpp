// SPDX-License-Identifier: GPL-2.0-or-later
// The state of the timer's speaker channel (its run lengths, waveform, period and processor
// frequency among the counter's fields), loaded into the speaker channel of a started machine,
// whose bus then records and renders a few blocks of sound.

#include "common/state_block.h"
#include "emu/core/event_bus.h"
#include "emu/core/machine.h"
#include "emu/core/port_map.h"
#include "emu/devices/pit_chip.h"
#include "emu/host/sound_output.h"
#include "fuzz_support.h"
#include "tests/support/machine_start.h"

namespace {

// Ticks of three 20 ms blocks at the bus rate.
constexpr int kTicks = 3 * 22050 / 50;

// A machine with the PC/XT's timer and its speaker on the silent output.
struct Board {
    Board() {
        machine.SetSoundOutput(&output);
        machine.CreateSubsystems();
        pit = new emu::PitChip;
        machine.AddDevice(pit, nullptr, nullptr);
        pit->SetInputClock(1190000);
        Speaker().speakerChannel = true;
        Speaker().waveformReuse = true;
        Speaker().ConnectDataPort(0x42);
        pit->ConnectModePort(0x43);
        int32_t rate = 22050;
        started = fuzz::StartNamed(machine, &rate);
        machine.SetSoundRate(22050, nullptr);
    }
    ~Board() { machine.Stop(); }

    emu::PitChannel& Speaker() { return *pit->GetChannel(2); }
    void Ticks(int count) { test_support::TickBus(machine, count); }

    emu::SoundOutput output;
    emu::Machine machine;
    emu::PitChip* pit = nullptr;
    bool started = false;
};

fuzz::Bytes Saved(uint8_t mode, uint16_t count, bool enabled) {
    Board board;
    board.machine.ports->WriteByte(0x43, static_cast<uint8_t>(0x80 | 0x30 | (mode << 1)));
    board.machine.ports->WriteByte(0x42, static_cast<uint8_t>(count));
    board.machine.ports->WriteByte(0x42, static_cast<uint8_t>(count >> 8));
    board.Speaker().SetSpeakerEnable(enabled, false, true);
    board.Ticks(kTicks);
    return fuzz::SaveState(board.Speaker());
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(3, 1190, true), Saved(0, 500, true), Saved(2, 3, false)};
}

void Run(const uint8_t* data, size_t size) {
    Board board;
    fuzz::Check(board.started);  // the target's own machine must start
    if (!fuzz::LoadState(board.Speaker(), data, size)) {
        return;
    }
    board.Ticks(kTicks);
    board.Speaker().SetSpeakerEnable(true, false, true);
    board.Ticks(kTicks);
}

}  // namespace

QDE_FUZZ_TARGET(speaker_state, Seeds, Run);
