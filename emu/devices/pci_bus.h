// SPDX-License-Identifier: GPL-2.0-or-later
// The PCI configuration mechanism #1 of a PC: the 32-bit CONFIG_ADDR register, the CONFIG_DATA
// window into the 256-byte configuration space of the function it selects, and the chipset's
// reset control register at CF9h. The bus carries a built-in chipset of three functions (host
// bridge as device 0; ISA bridge and IDE controller as functions 0 and 1 of device 1) in one of
// two kinds, and the PCI devices that the machine adds as devices 2, 3, ...
//
// Not emulated: configuration mechanism #2, buses other than 0, bridges behind the host bridge,
// interrupt routing and base address decoding. Bits 30-24 and 1-0 of CONFIG_ADDR are stored and
// read back only. A rising bit 2 of CF9h (reset CPU) only asks the emulation to end its pass.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/device.h"
#include "emu/devices/pci_device.h"

namespace emu {

class PciBus : public Device, public PciDevice {
public:
    // The chipset's kinds: 0 none (the ports answer bytes with FFh), 1 and 2 two Intel chipsets.
    static constexpr int32_t kNoChipset = 0;
    static constexpr int32_t kMinimumBusRate = 50;
    // Port offsets.
    static constexpr int32_t kConfigAddress = 0;
    static constexpr int32_t kResetControl = 1;
    static constexpr int32_t kConfigData = 4;
    // Bits of CONFIG_ADDR.
    static constexpr uint32_t kEnable = 0x80000000u;
    // The bit of CF9h that resets the processor.
    static constexpr uint8_t kResetCpu = 0x04;

    PciBus();
    ~PciBus() override;

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool CheckSettings(bool enabledOnly) override;
    // CONFIG_ADDR and CF9h 0; every function's header is filled afresh at its next access.
    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // The registers, then each device's configuration in a block "DVnn" of its slot; a load
    // only into a bus with the same slot list.
    bool VisitState(common::StateVisitor& s) override;

    // The chipset's functions: the table of chipsetKind.
    bool ReadConfigHeader(int32_t function, uint8_t* header, uint8_t* config) override;
    static bool ChipsetKind1Header(int32_t function, uint8_t* header, uint8_t* config);
    static bool ChipsetKind2Header(int32_t function, uint8_t* header, uint8_t* config);

    // Declares the eight ports at base (CF8h in the PCI standard); a negative base only
    // removes an earlier declaration.
    bool ConnectPorts(int32_t base);
    // Appends a device that implements PciDevice as the next device number (the first is 2);
    // false for null or a device without the interface.
    bool AddDevice(Device* device);

    static bool ReadConfigPort(void* context, uint32_t port, uint32_t size, void* value,
                               uint8_t quiet);
    static bool WriteConfigPort(void* context, uint32_t port, uint32_t size, const void* value);
    // The accesses at an offset 0-7 of the range, whatever the chipset kind; any other offset,
    // and an access that runs past the end of its 32-bit register, is ignored and a read
    // leaves the value untouched. The port handlers decline such an access, so that the port
    // map splits it as the processor's bus cycles do.
    void ReadConfigPort(int32_t offset, uint32_t size, uint8_t* value, bool quiet);
    void WriteConfigPort(int32_t offset, uint32_t size, const uint8_t* value);

    uint32_t ConfigAddress() const { return configAddress_; }
    uint8_t ResetControl() const { return resetControl_; }
    // Index = device number on bus 0; entry 1 stays null (the chipset answers as device 1).
    const std::vector<PciDevice*>& Slots() const { return slots_; }

    // [0] trace writes, [1] trace reads, [2] break on writes, [3] break on reads.
    bool DebugConfigAddr[4] = {};
    bool DebugConfigData[4] = {};
    // Fixed by the machine that builds the bus.
    int32_t chipsetKind = 1;

private:
    // The function that CONFIG_ADDR selects, its header filled; false when none answers.
    bool Reach(PciDevice** device, int32_t* function);
    void WriteAddress(int32_t offset, uint32_t size, const uint8_t* value);
    void ReadAddress(int32_t offset, uint32_t size, uint8_t* value, bool quiet);
    void WriteData(int32_t offset, uint32_t size, const uint8_t* value);
    void ReadData(int32_t offset, uint32_t size, uint8_t* value, bool quiet);
    // Whether an access of size bytes at port runs past the end of its 32-bit register.
    static bool CrossesRegister(uint32_t port, uint32_t size);
    // The register offset of a CONFIG_DATA access at port offset.
    uint32_t RegisterOffset(int32_t offset) const;

    uint32_t configAddress_ = 0;
    std::vector<PciDevice*> slots_;
    uint8_t resetControl_ = 0;
};

}  // namespace emu
