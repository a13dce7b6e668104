// SPDX-License-Identifier: GPL-2.0-or-later
// The PCI bus's object block (CONFIG_ADDR, CF9h and the configuration of each slot's functions),
// loaded into a running bus with a card as device 2, whose configuration spaces the guest then
// reads and writes through CF8h-CFFh.
#include <cstdint>
#include <vector>

#include "chip_fuzz_machine.h"
#include "emu/devices/pci_bus.h"
#include "fuzz_support.h"

namespace {

// Starts a small machine around a PCI bus, loads the input as the bus's saved object and, if the
// load is accepted, walks configuration space and saves the bus again. Board does the wiring and
// start in its constructor; its Read and Write put the address in CF8h before touching CFCh, so
// each access also changes the state that a later save sees.
constexpr uint32_t kAddr = 0xCF8;
constexpr uint32_t kData = 0xCFC;

// A single-function card whose first base address register decodes 64 KB.
class Card : public emu::Device, public emu::PciDevice {
public:
    Card() { name.Assign("CARD", -1); }
    bool ReadConfigHeader(int32_t function, uint8_t* header, uint8_t* config) override {
        if (function != 0) {
            return false;
        }
        if (header != nullptr) {
            header[0x00] = 0x23;
            header[0x01] = 0x10;
            header[0x0B] = 0x03;
        }
        if (config != nullptr) {
            // Clearing the two low bytes leaves bits 16-31 of the register, so all ones become
            // FFFF0000h, a 64 KB step.
            config[0x10] = 0;
            config[0x11] = 0;
        }
        return true;
    }
};

struct Board : fuzz::ChipMachine {
    explicit Board(int32_t kind = 1) {
        pci = new emu::PciBus;
        AddDevice(pci, nullptr, nullptr);
        auto* card = new Card;
        AddDevice(card, nullptr, nullptr);
        pci->AddDevice(card);
        pci->chipsetKind = kind;
        pci->ConnectPorts(0xCF8);
        started = Run();
    }
    uint32_t Read(uint32_t address) {
        ports->WriteDword(kAddr, address);
        uint8_t retry = 0;
        return ports->ReadDword(kData, 0, &retry);
    }
    void Write(uint32_t address, uint32_t value) {
        ports->WriteDword(kAddr, address);
        ports->WriteDword(kData, value);
    }

    emu::PciBus* pci = nullptr;
    bool started = false;
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds{fuzz::FreshSeed(&Board::pci)};
    Board used(2);
    for (uint32_t device : {0u, 1u, 2u}) {
        for (uint32_t function : {0u, 1u}) {
            // Bit 31 enables the configuration access; device 2, function 1 gives 80001100h. All
            // ones at register 10h is the usual probe for a base address's size.
            const uint32_t address = 0x80000000u | (device << 11) | (function << 8);
            used.Read(address);
            used.Write(address | 0x10, 0xFFFFFFFF);
        }
    }
    used.Out(kAddr + 1, 0x06);
    seeds.push_back(fuzz::SaveObject(*used.pci));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    Board board;
    fuzz::Check(board.started);  // the target's own machine must start
    if (!fuzz::LoadObject(*board.pci, data, size)) {
        return;
    }
    board.pci->DebugConfigData[1] = true;
    uint8_t retry = 0;
    // These accesses must precede the loop below: they go through the address loaded from the
    // input, which the first Read overwrites.
    board.ports->ReadDword(kData, 0, &retry);
    board.ports->ReadWord(kData + 2, 0, &retry);
    board.In(kData + 3, 0);
    board.In(kAddr + 1, 0);
    for (uint32_t device = 0; device < 4; ++device) {
        for (uint32_t function = 0; function < 3; ++function) {
            // FCh is the last dword of a function's 256 bytes; the ranges run past the card's
            // device number and its only function.
            const uint32_t address = 0x80000000u | (device << 11) | (function << 8) | 0xFC;
            board.Read(address);
            board.Write(address, 0x12345678);
        }
    }
    board.Out(kAddr + 1, 0x04);
    fuzz::SaveObject(*board.pci);
}

}  // namespace

QDE_FUZZ_TARGET(pci_bus_state, Seeds, Run);
