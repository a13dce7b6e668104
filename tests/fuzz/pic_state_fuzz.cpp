// SPDX-License-Identifier: GPL-2.0-or-later
// The interrupt controller's object block, loaded into a running controller that is then
// driven through its ports, its request lines and the processor's acknowledge.
#include <cstdint>
#include <vector>

#include "chip_fuzz_machine.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/port_map.h"
#include "emu/devices/pic8259.h"
#include "fuzz_support.h"

namespace {

// Runs one interrupt controller at ports 20h and 21h, loads the input as its saved object, then
// mixes line requests, commands and acknowledges. Serve acknowledges until nothing is pending,
// with a bound of 16 so that a request that keeps returning cannot hang the run.
class Board : public fuzz::ChipMachine {
public:
    Board() {
        pic = new emu::Pic8259;
        AddDevice(pic, nullptr, nullptr);
        pic->ConnectPorts(0x20);
        started = Run();
    }

    // Takes every request the processor may take, ending each.
    void Serve() {
        for (int i = 0; i < 16 && Acknowledge(); ++i) {
            Out(0x20, 0x20);
        }
    }

    emu::Pic8259* pic = nullptr;
    bool started = false;
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    seeds.push_back(fuzz::FreshSeed(&Board::pic));

    Board xt;
    // 13h announces a single controller with ICW4, so no cascade word is sent: 08h is the vector
    // base and 09h is ICW4.
    for (uint8_t v : {0x13, 0x08, 0x09}) {
        xt.ports->WriteByte(v == 0x13 ? 0x20 : 0x21, v);
    }
    xt.ports->WriteByte(0x21, 0xB8);
    xt.ports->WriteByte(0x20, 0xC4);
    for (uint32_t line : {1u, 3u, 6u}) {
        xt.interrupts->SetIrqLine(line, 1);
    }
    uint32_t line = 0;
    uint32_t address = 0;
    uint8_t vector = 0;
    xt.interrupts->AcknowledgeInterrupt(1, &line, &vector, &address);
    xt.ports->WriteByte(0x20, 0x0B);
    seeds.push_back(fuzz::SaveObject(*xt.pic));

    Board midInit;
    midInit.ports->WriteByte(0x20, 0x11);  // cascade, ICW4: three words expected
    midInit.ports->WriteByte(0x21, 0x70);
    midInit.ports->WriteByte(0x20, 0x6C);  // poll pending, special mask mode
    midInit.interrupts->SetIrqLine(5, 1);
    seeds.push_back(fuzz::SaveObject(*midInit.pic));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    fuzz::RunLoaded(data, size, &Board::pic, [](Board& board) {
        board.In(0x20, 1);
        board.In(0x21, 1);
        // Requests already pending in the loaded state are served before new lines are raised.
        board.Serve();
        for (uint32_t line = 0; line < 8; ++line) {
            board.interrupts->SetIrqLine(line, 1);
        }
        board.interrupts->IsIrqPending(-1);
        board.Serve();
        board.In(0x20, 0);
        board.ports->WriteByte(0x20, 0x0C);  // poll
        board.In(0x20, 1);
        board.In(0x20, 0);
        // The low three bits pick both the line raised and, in 60h and E7h, the level ended: 0 and
        // 7. 68h has bit 3 set, so it sets special mask mode instead of ending an interrupt.
        for (uint8_t command : {0x60, 0xA0, 0xE7, 0x80, 0x20, 0x68}) {
            board.interrupts->SetIrqLine(command & 7u, 1);
            board.ports->WriteByte(0x20, command);
            board.Serve();
        }
        board.interrupts->SetIrqLine(2, 0);
    });
}

}  // namespace

QDE_FUZZ_TARGET(pic_state, Seeds, Run);
