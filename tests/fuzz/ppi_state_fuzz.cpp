// SPDX-License-Identifier: GPL-2.0-or-later
// The 8255 peripheral interface's state, loaded into a started chip whose four ports the guest
// then reads and writes, and which saves again.
#include "common/state_block.h"
#include "emu/devices/ppi8255.h"
#include "fuzz_support.h"

namespace {

fuzz::Bytes Saved(uint8_t mode, uint8_t a, uint8_t b, uint8_t c) {
    emu::Ppi8255 ppi;
    int32_t rate = 0;
    if (!ppi.Init(&rate)) {
        return {};
    }
    ppi.WriteA(a);
    ppi.WriteB(b);
    ppi.WriteC(c);
    ppi.WriteControl(mode);
    return fuzz::SaveState(ppi);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(0x99, 0x12, 0x4D, 0x0E), Saved(0xC3, 0xFF, 0x00, 0x80), Saved(0x80, 0, 0, 0)};
}

void Run(const uint8_t* data, size_t size) {
    emu::Ppi8255 ppi;
    int32_t rate = 0;
    if (!ppi.Init(&rate)) {
        return;
    }
    if (!fuzz::LoadState(ppi, data, size)) {
        return;
    }
    for (uint32_t port = 0x60; port < 0x64; ++port) {
        uint8_t value = 0;
        emu::Ppi8255::ReadPort(&ppi, port, 1, &value, 0);
        value = static_cast<uint8_t>(~value);
        emu::Ppi8255::WritePort(&ppi, port == 0x63 ? 0x62 : port, 1, &value);
    }
    uint8_t setBit = 0x0F;
    emu::Ppi8255::WritePort(&ppi, 0x63, 1, &setBit);
    fuzz::SaveState(ppi);
}

}  // namespace

QDE_FUZZ_TARGET(ppi_state, Seeds, Run);
