// SPDX-License-Identifier: GPL-2.0-or-later
// A single-function PCI card for the bus tests: vendor 1234h, device 5678h, a memory BAR of
// 16 MB.
#pragma once

#include <cstdint>

#include "emu/core/device.h"
#include "emu/devices/pci_device.h"

namespace emu::test {

class PciTestCard : public Device, public PciDevice {
public:
    PciTestCard() { name.Assign("CARD", -1); }
    bool ReadConfigHeader(int32_t function, uint8_t* header, uint8_t* config) override {
        ++asked;
        if (function != 0) {
            return false;
        }
        if (header != nullptr) {
            header[0x00] = 0x34;
            header[0x01] = 0x12;
            header[0x02] = 0x78;
            header[0x03] = 0x56;
            header[0x0B] = 0x03;
        }
        if (config != nullptr) {
            config[0x10] = 0x00;  // 16 MB aligned
            config[0x11] = 0x00;
            config[0x12] = 0x00;
        }
        return true;
    }
    // How often the bus asked for the header.
    int asked = 0;
};

}  // namespace emu::test
