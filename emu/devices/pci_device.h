// SPDX-License-Identifier: GPL-2.0-or-later
// The part of a device that a PCI bus reaches through the configuration mechanism. The bus keeps
// each function's 256-byte configuration space (a type-0 header, little-endian) in the buffers
// here, fills them lazily from ReadConfigHeader at the first access after each start, and after
// every guest write asks the device to put back the fields that the guest may not change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace common {
class StateVisitor;
}

namespace emu {

class PciDevice {
public:
    static constexpr int32_t kFunctionCount = 3;
    static constexpr size_t kConfigSize = 256;

    PciDevice() = default;
    PciDevice(const PciDevice&) = delete;
    PciDevice& operator=(const PciDevice&) = delete;
    virtual ~PciDevice() = 0;

    // Function is 0, 1 or 2; the bus passes either header or config, never both.
    // - header: write the function's power-on configuration into the 256 bytes there, which the
    //   bus has cleared to 00h. False when the device has no such function; the bus then treats
    //   it as absent and asks again at the next access.
    // - config: the function's live configuration right after a guest write; put back every
    //   field the guest may not change. The result is not used.
    // A single-function device answers function 0 and declines 1 and 2.
    virtual bool ReadConfigHeader(int32_t function, uint8_t* header, uint8_t* config) = 0;

    // The configuration of the three functions, which the bus saves for each of its devices:
    // "VER", then per function "FSIZnn" (256 while the function's buffer is valid, else 0) and,
    // for 256, "FDATnn" with the buffer (pci_device.cpp). A load applies nothing unless every
    // record reads.
    bool VisitState(common::StateVisitor& s);

    // The configuration space of functions 0-2, managed by the bus.
    std::array<std::array<uint8_t, kConfigSize>, kFunctionCount> functionConfig{};
    // Whether functionConfig[n] holds the function's configuration (filled by the bus or loaded
    // from a saved state); cleared at every start of the bus.
    std::array<bool, kFunctionCount> headerValid{};
};

inline PciDevice::~PciDevice() = default;

}  // namespace emu
