// SPDX-License-Identifier: GPL-2.0-or-later
// The interval timer's object block (the chip and its three channels), loaded into a running
// timer that is then evaluated over time, ticked on the bus and driven through its ports.
#include <cstdint>
#include <vector>

#include "chip_fuzz_machine.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/port_map.h"
#include "emu/devices/pit_chip.h"
#include "fuzz_support.h"
#include "tests/emu/devices/pc_board_chips.h"

namespace {

// The PC/XT wiring of the timer and the interrupt controller; the speaker channel's stream
// goes to the machine's silent output.
class Board : public fuzz::ChipMachine {
public:
    Board() {
        pit = emu::test::AddPcTimer(*this, [](emu::PitChip& timer) {
            timer.GetChannel(2)->speakerChannel = true;
            timer.GetChannel(2)->waveformReuse = true;
            timer.GetChannel(0)->ConnectIrq(0);
        });
        emu::test::AddPcPic(*this);
        started = ChipMachine::Run();
    }

    void Run(int ticks, uint64_t cyclesPerTick) {
        for (int i = 0; i < ticks; ++i) {
            cpu->cycleCount += cyclesPerTick;
            TickEventBus();
            uint32_t line = 0;
            uint32_t address = 0;
            uint8_t vector = 0;
            if (interrupts->AcknowledgeInterrupt(1, &line, &vector, &address)) {
                ports->WriteByte(0x20, 0x20);
            }
        }
    }

    emu::PitChip* pit = nullptr;
    bool started = false;
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    seeds.push_back(fuzz::FreshSeed(&Board::pit));

    Board xt;
    for (uint8_t v : {0x36, 0x00, 0x00}) {
        xt.ports->WriteByte(v == 0x36 ? 0x43 : 0x40, v);
    }
    xt.ports->WriteByte(0x43, 0x54);  // channel 1 mode 2, LSB only
    xt.ports->WriteByte(0x41, 0x12);
    xt.ports->WriteByte(0x43, 0xB7);  // channel 2 mode 3, BCD
    xt.ports->WriteByte(0x42, 0x99);
    xt.ports->WriteByte(0x42, 0x09);
    xt.pit->GetChannel(2)->SetSpeakerEnable(true, true, false);
    xt.Run(300, 216);
    xt.ports->WriteByte(0x43, 0xCE);  // read-back of all three, count and status
    xt.In(0x40, 0);
    seeds.push_back(fuzz::SaveObject(*xt.pit));

    Board oneShots;
    oneShots.ports->WriteByte(0x43, 0x30);  // mode 0
    oneShots.ports->WriteByte(0x40, 0x34);  // low byte held
    oneShots.ports->WriteByte(0x43, 0x5A);  // channel 1 mode 5
    oneShots.ports->WriteByte(0x41, 0x20);
    oneShots.ports->WriteByte(0x43, 0xB8);  // channel 2 mode 4
    oneShots.ports->WriteByte(0x42, 0x00);
    oneShots.ports->WriteByte(0x42, 0x00);
    oneShots.pit->GetChannel(2)->SetGate(false);
    oneShots.Run(40, 100);
    oneShots.ports->WriteByte(0x43, 0x80);  // latch channel 2
    seeds.push_back(fuzz::SaveObject(*oneShots.pit));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    fuzz::RunLoaded(data, size, &Board::pit, [](Board& board) {
        for (uint32_t port = 0x40; port <= 0x42; ++port) {
            board.In(port, 1);
            board.In(port, 0);
            board.In(port, 0);
        }
        board.Run(50, 216);
        board.cpu->cycleCount += 1u << 30;
        board.Run(5, 216);
        emu::PitChannel* speaker = board.pit->GetChannel(2);
        speaker->SetGate(false);
        speaker->SetGate(true);
        speaker->SetSpeakerEnable(true, true, false);
        board.ports->WriteByte(0x43, 0xDE);  // read-back of all three
        for (uint32_t port = 0x40; port <= 0x42; ++port) {
            board.In(port, 0);
            board.In(port, 0);
            board.In(port, 0);
            board.ports->WriteByte(port, 0x02);
        }
        board.cpu->frequency = 8000000;
        board.Run(20, 363);
    });
}

}  // namespace

QDE_FUZZ_TARGET(pit_state, Seeds, Run);
