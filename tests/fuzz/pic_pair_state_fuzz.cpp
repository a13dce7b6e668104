// SPDX-License-Identifier: GPL-2.0-or-later
// The cascaded controller pair's object block (the pair and both controllers), loaded into a
// running pair that is then driven through its sixteen lines, its ports and the processor's
// acknowledge.
#include <cstdint>
#include <vector>

#include "chip_fuzz_machine.h"
#include "emu/core/interrupt_system.h"
#include "emu/devices/pic_at_pair.h"
#include "fuzz_support.h"

namespace {

class Board : public fuzz::ChipMachine {
public:
    Board() {
        pair = new emu::PicAtPair;
        AddDevice(pair, nullptr, nullptr);
        pair->Master().ConnectPorts(0x20);
        pair->Slave().ConnectPorts(0xA0);
        started = Run();
    }

    // Takes every request the processor may take, ending each on both controllers.
    void Serve() {
        for (int i = 0; i < 32 && Acknowledge(); ++i) {
            Out(0xA0, 0x20);
            Out(0x20, 0x20);
        }
    }
    void InitAt() {
        for (uint8_t word : {0x11, 0x08, 0x04, 0x01}) {
            Out(word == 0x11 ? 0x20 : 0x21, word);
        }
        for (uint8_t word : {0x11, 0x70, 0x02, 0x01}) {
            Out(word == 0x11 ? 0xA0 : 0xA1, word);
        }
    }

    emu::PicAtPair* pair = nullptr;
    bool started = false;
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    seeds.push_back(fuzz::FreshSeed(&Board::pair));

    Board at;
    at.InitAt();
    for (uint32_t line : {1u, 10u, 13u, 2u}) {
        at.interrupts->SetIrqLine(line, 1);
    }
    uint32_t line = 0;
    uint32_t address = 0;
    uint8_t vector = 0;
    at.interrupts->AcknowledgeInterrupt(1, &line, &vector, &address);
    at.interrupts->AcknowledgeInterrupt(1, &line, &vector, &address);
    at.Out(0xA1, 0x20);
    seeds.push_back(fuzz::SaveObject(*at.pair));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    fuzz::RunLoaded(data, size, &Board::pair, [](Board& board) {
        board.In(0x20, 1);
        board.In(0xA1, 1);
        board.Serve();
        for (uint32_t line = 0; line < 17; ++line) {
            board.interrupts->SetIrqLine(line, 1);
            board.interrupts->IsIrqPending(static_cast<int32_t>(line));
        }
        board.interrupts->IsIrqPending(-1);
        board.Serve();
        for (uint32_t line : {10u, 2u, 13u}) {
            board.interrupts->SetIrqLine(line, 1);
            board.interrupts->SetIrqLine(line, 0);
        }
        board.Out(0xA0, 0x0C);  // poll the slave
        board.In(0xA0, 0);
        board.InitAt();
        board.interrupts->SetIrqLine(12, 1);
        board.Serve();
    });
}

}  // namespace

QDE_FUZZ_TARGET(pic_pair_state, Seeds, Run);
