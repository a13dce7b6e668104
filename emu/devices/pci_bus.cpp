// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pci_bus.h"

#include <algorithm>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/param_set.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 0;

// Offsets of the type-0 header.
constexpr uint32_t kVendorId = 0x00;
constexpr uint32_t kDeviceId = 0x02;
constexpr uint32_t kCommand = 0x04;
constexpr uint32_t kStatus = 0x06;
constexpr uint32_t kRevision = 0x08;
constexpr uint32_t kProgInterface = 0x09;
constexpr uint32_t kSubclass = 0x0A;
constexpr uint32_t kClassCode = 0x0B;
constexpr uint32_t kHeaderType = 0x0E;
constexpr uint32_t kBaseAddress0 = 0x10;
constexpr uint32_t kBaseAddressEnd = 0x28;
constexpr uint32_t kExpansionRom = 0x30;
constexpr uint32_t kInterruptLine = 0x3C;
constexpr uint32_t kInterruptPin = 0x3D;

// Lowest byte first, whatever the host's byte order: the bytes 86h 80h give 8086h. The size may be
// at most 4, because a larger one would shift past the 32 bits.
uint32_t ReadLe(const uint8_t* bytes, uint32_t size) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i) {
        value |= uint32_t{bytes[i]} << (8 * i);
    }
    return value;
}

// The counterpart of ReadLe; bits of value above size bytes are dropped.
void WriteLe(uint8_t* bytes, uint32_t size, uint32_t value) {
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// One function's power-on header: the fields the chipset sets; every other byte is 00h.
struct ChipsetHeader {
    uint16_t vendor;
    uint16_t device;
    uint16_t command;
    uint16_t status;
    uint8_t revision;
    uint8_t progInterface;
    uint8_t subclass;
    uint8_t classCode;
    uint8_t headerType;
};

// Host bridge, ISA bridge, IDE controller.
constexpr ChipsetHeader kKind1[3] = {
    {0x8086, 0x122D, 0x0006, 0x0200, 0x00, 0x00, 0x00, 0x06, 0x00},
    {0x8086, 0x122E, 0x0006, 0x0200, 0x00, 0x00, 0x01, 0x06, 0x80},
    {0x8086, 0x1230, 0x0000, 0x0200, 0x00, 0x80, 0x01, 0x01, 0x00},
};
// The row number is the function number that ReadConfigHeader receives, and Reach relies on this
// order. Bit 7 of the ISA bridge's header type marks a device with several functions, which tells
// the guest to look for the IDE controller beside it.
constexpr ChipsetHeader kKind2[3] = {
    {0x8086, 0x1237, 0x0000, 0x0000, 0x02, 0x00, 0x00, 0x06, 0x00},
    {0x8086, 0x7000, 0x0000, 0x0200, 0x00, 0x00, 0x01, 0x06, 0x80},
    {0x8086, 0x7010, 0x0001, 0x0200, 0x00, 0x80, 0x01, 0x01, 0x00},
};

// The identification of a function (IDs, revision, class and header type) is read-only.
void PutBackIdentity(const ChipsetHeader& row, uint8_t* config) {
    // Run after every guest write to a chipset function, so a write over these fields has no
    // lasting effect.
    WriteLe(config + kVendorId, 2, row.vendor);
    WriteLe(config + kDeviceId, 2, row.device);
    config[kRevision] = row.revision;
    config[kProgInterface] = row.progInterface;
    config[kSubclass] = row.subclass;
    config[kClassCode] = row.classCode;
    config[kHeaderType] = row.headerType;
}

// Fills only the nonzero fields and so expects a zeroed buffer, which Reach provides. Command and
// status are set here rather than in PutBackIdentity because after a guest write each chipset kind
// treats them differently.
void WriteHeader(const ChipsetHeader& row, uint8_t* header) {
    PutBackIdentity(row, header);
    WriteLe(header + kCommand, 2, row.command);
    WriteLe(header + kStatus, 2, row.status);
}

// No base address register or expansion ROM of the chipset can be sized or moved.
void ClearBaseAddresses(uint8_t* config) {
    // The end is exclusive: the range covers the six four-byte registers at 10h to 27h.
    std::fill(config + kBaseAddress0, config + kBaseAddressEnd, 0);
    WriteLe(config + kExpansionRom, 4, 0);
}

}  // namespace

PciBus::PciBus() {
    name.Assign("PCI BUS", -1);
    id.Assign("PCI", -1);
    // Entry 0 is the bus itself, which answers for the whole chipset. Entry 1 stays null because
    // Reach sends device number 1 to entry 0 too, so the first device added becomes number 2.
    slots_ = {static_cast<PciDevice*>(this), nullptr};
}

PciBus::~PciBus() = default;

// ---- The chipset ----

bool PciBus::ChipsetKind1Header(int32_t function, uint8_t* header, uint8_t* config) {
    // The function indexes a table of three rows, so this test must come before any access to it.
    if (function < 0 || function >= kFunctionCount) {
        return false;
    }
    // The two buffers stand for two occasions: Reach passes header to have a fresh one filled, and
    // WriteData passes config to have it corrected after a guest write. Either may be null.
    if (header != nullptr) {
        WriteHeader(kKind1[function], header);
    }
    // The host and ISA bridges keep the other bytes the guest writes, their command included;
    // the status bits the chipset never sets stay clear (ones written to them clear them), and
    // none of the three functions decodes a base address, so sizing one reads 0.
    if (config != nullptr) {
        PutBackIdentity(kKind1[function], config);
        WriteLe(config + kStatus, 2, kKind1[function].status);
        ClearBaseAddresses(config);
        if (function == 2) {
            // The IDE controller's command is fixed after a write: a guest that stores 0005h reads
            // back 0001h.
            WriteLe(config + kCommand, 2, 0x0001);
        }
    }
    return true;
}

bool PciBus::ChipsetKind2Header(int32_t function, uint8_t* header, uint8_t* config) {
    if (function < 0 || function >= kFunctionCount) {
        return false;
    }
    if (header != nullptr) {
        WriteHeader(kKind2[function], header);
    }
    if (config != nullptr) {
        PutBackIdentity(kKind2[function], config);
        // The host bridge reads status 0000h until the guest first writes to it.
        WriteLe(config + kStatus, 2, 0x0200);
        // Unlike kind 1, the bridges do not keep a written command either: 0007h stored in
        // function 1 reads back as 0000h.
        WriteLe(config + kCommand, 2, function == 2 ? 0x0001 : 0x0000);
        ClearBaseAddresses(config);
        config[kInterruptLine] = 0x00;
        config[kInterruptPin] = 0x00;
    }
    return true;
}

bool PciBus::ReadConfigHeader(int32_t function, uint8_t* header, uint8_t* config) {
    switch (chipsetKind) {
        case 1:
            return ChipsetKind1Header(function, header, config);
        case 2:
            return ChipsetKind2Header(function, header, config);
        default:
            // Reach takes the refusal as an empty function, so the guest reads all ones.
            return false;
    }
}

// ---- Set-up and life cycle ----

bool PciBus::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly) {
        // In both arrays entry 0 traces writes, 1 traces reads, 2 breaks on writes and 3 breaks on
        // reads. The port methods and the debug menu use the same order.
        node->BindBoolArray(common::NarrowString("DebugConfigAddr"), DebugConfigAddr, 4);
        node->BindBoolArray(common::NarrowString("DebugConfigData"), DebugConfigData, 4);
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

bool PciBus::CheckSettings(bool enabledOnly) {
    return CompositeObject::CheckSettings(enabledOnly);
}

bool PciBus::ConnectPorts(int32_t base) {
    // The old range goes first, so a second call moves the ports and a negative base just
    // disconnects them.
    if (!params->Remove("Ports")) {
        return false;
    }
    if (base < 0) {
        return true;
    }
    // The eight ports are the address register followed by the data register. The handlers take
    // port & 7 as the offset, so base must be a multiple of 8: CF8h gives 0 and CFCh gives 4.
    return params->AddPortRangeFixed("Ports", true, true, static_cast<uint64_t>(int64_t{base}), 8,
                                     &PciBus::ReadConfigPort, &PciBus::WriteConfigPort);
}

bool PciBus::AddDevice(Device* device) {
    // A Device need not be a PciDevice, hence the run-time cast; a null device fails it as well.
    auto* pci = dynamic_cast<PciDevice*>(device);
    if (pci == nullptr) {
        return false;
    }
    // The position in the list is the device number the guest sees, so the order of the calls
    // matters. Only the pointer is kept: the device must stay alive as long as the bus uses it.
    slots_.push_back(pci);
    return true;
}

bool PciBus::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    // The caller's rate is only ever raised, so a higher demand from another device stands.
    if (rate != nullptr && *rate < kMinimumBusRate) {
        *rate = kMinimumBusRate;
    }
    // A zero address has its enable bit clear, so the data port answers all ones until the guest
    // writes an address.
    configAddress_ = 0;
    resetControl_ = 0;
    for (PciDevice* slot : slots_) {
        if (slot == nullptr) {
            continue;
        }
        // The configurations live in the devices but are reset here. With headerValid cleared,
        // Reach asks each device for its header again, and nothing the guest wrote in the last run
        // survives.
        for (auto& buffer : slot->functionConfig) {
            buffer.fill(0);
        }
        slot->headerValid.fill(false);
    }
    return true;
}

// ---- Ports ----

bool PciBus::ReadConfigPort(void* context, uint32_t port, uint32_t size, void* value,
                            uint8_t quiet) {
    auto* self = static_cast<PciBus*>(context);
    auto* bytes = static_cast<uint8_t*>(value);
    if (self->chipsetKind == kNoChipset) {
        // Without a chipset nothing answers; wider reads are split into these.
        if (size != 1) {
            return false;
        }
        *bytes = 0xFF;
        return true;
    }
    // Refused accesses are left to be split into smaller ones, each of which stays within one
    // register.
    if (CrossesRegister(port, size)) {
        return false;
    }
    self->ReadConfigPort(static_cast<int32_t>(port & 7), size, bytes, quiet != 0);
    return true;
}

bool PciBus::WriteConfigPort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* self = static_cast<PciBus*>(context);
    if (self->chipsetKind == kNoChipset) {
        // Without a chipset a write of any size is accepted and has no effect.
        return true;
    }
    if (CrossesRegister(port, size)) {
        return false;
    }
    self->WriteConfigPort(static_cast<int32_t>(port & 7), size, static_cast<const uint8_t*>(value));
    return true;
}

bool PciBus::CrossesRegister(uint32_t port, uint32_t size) {
    // A word at CFEh gives 2 + 2 = 4 and fits; at CFFh it gives 3 + 2 = 5 and would run into the
    // next register.
    return (port & 3) + size > 4;
}

void PciBus::ReadConfigPort(int32_t offset, uint32_t size, uint8_t* value, bool quiet) {
    // The same limits as in the static handler, for callers that come with an offset of their own.
    // A refused read leaves value untouched.
    if (offset < 0 || offset > 7 || CrossesRegister(static_cast<uint32_t>(offset), size)) {
        return;
    }
    if (offset < kConfigData) {
        ReadAddress(offset, size, value, quiet);
    } else {
        ReadData(offset, size, value, quiet);
    }
}

void PciBus::WriteConfigPort(int32_t offset, uint32_t size, const uint8_t* value) {
    if (offset < 0 || offset > 7 || CrossesRegister(static_cast<uint32_t>(offset), size)) {
        return;
    }
    if (offset < kConfigData) {
        WriteAddress(offset, size, value);
    } else {
        WriteData(offset, size, value);
    }
}

void PciBus::WriteAddress(int32_t offset, uint32_t size, const uint8_t* value) {
    // Only a byte access reaches the reset control. A word or doubleword over the same port writes
    // the configuration address instead.
    if (size == 1 && offset == kResetControl) {
        // The chipset's reset control register: neither traced nor subject to a break.
        const uint8_t previous = resetControl_;
        resetControl_ = *value;
        // The hook is called only when the bit goes from clear to set; writing it again while set
        // does nothing more. The new value is stored before the call.
        if (!(previous & kResetCpu) && (*value & kResetCpu) && machine != nullptr) {
            machine->PollBreakHook(0);
        }
        return;
    }
    // The bits that the access writes; a byte access never reaches bits 15-8.
    uint32_t shift = 0;
    switch (size) {
        case 4:
            break;
        case 2:
            shift = offset >= 2 ? 16 : 0;
            break;
        case 1:
            shift = 8 * static_cast<uint32_t>(offset);
            break;
        default:
            return;
    }
    const uint32_t written = ReadLe(value, size);
    // A full-width access needs its own case because shifting a 32-bit 1 by 32 is undefined. For a
    // byte at offset 2 the shift is 16 and the mask 00FF0000h, so writing 01h turns 80000800h into
    // 80010800h and leaves the other bytes alone.
    const uint32_t mask = (size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1) << shift;
    const uint32_t previous = configAddress_;
    configAddress_ = (previous & ~mask) | (written << shift);
    const uint32_t a = configAddress_;
    const char* format =
        size == 1   ? "=>CONFIG_ADDR = %.2lXh (%s, bus=%ld, dev=%ld, func=%ld, reg=%ld)"
        : size == 2 ? "=>CONFIG_ADDR = %.4lXh (%s, bus=%ld, dev=%ld, func=%ld, reg=%ld)"
                    : "=>CONFIG_ADDR = %.8lXh (%s, bus=%ld, dev=%ld, func=%ld, reg=%ld)";
    // The address is merged before the trace, so the line decodes the complete new value and not
    // just the bytes written: 80000904h is bus 0, dev 1, func 1, reg 1. That reg counts four-byte
    // registers, so 1 is offset 04h.
    if (TraceQuietCheckBreak(DebugConfigAddr[0], DebugConfigAddr[2], false, format, written,
                             (a & kEnable) ? "enabled" : "disabled", (a >> 16) & 0xFF,
                             (a >> 11) & 0x1F, (a >> 8) & 0x07, (a >> 2) & 0x3F)) {
        // A break undoes the merge, so the write leaves no trace in the address when the access is
        // dropped.
        configAddress_ = previous;
    }
}

void PciBus::ReadAddress(int32_t offset, uint32_t size, uint8_t* value, bool quiet) {
    uint32_t read = 0;
    switch (size) {
        case 4:
            read = configAddress_;
            break;
        case 2:
            read = (configAddress_ >> (offset >= 2 ? 16 : 0)) & 0xFFFF;
            break;
        case 1:
            // The byte read mirrors the byte write: at this offset it answers the reset control,
            // while wider reads see bits 15-8 of the address there.
            read =
                offset == kResetControl ? resetControl_ : (configAddress_ >> (8 * offset)) & 0xFF;
            break;
        default:
            return;
    }
    WriteLe(value, size, read);
    const char* format = size == 1   ? "<=CONFIG_ADDR[%ld] = %.2lXh"
                         : size == 2 ? "<=CONFIG_ADDR[%ld] = %.4lXh"
                                     : "<=CONFIG_ADDR[%ld] = %.8lXh";
    // The result is not needed: the read changes nothing, and value is already filled.
    TraceQuietCheckBreak(DebugConfigAddr[1], DebugConfigAddr[3], quiet, format, offset, read);
}

// Turns the latched address into a device and its function, and makes sure that the function's
// header has been filled. False means that nothing is there; device and function are then left
// unset.
bool PciBus::Reach(PciDevice** device, int32_t* function) {
    const uint32_t bus = (configAddress_ >> 16) & 0xFF;
    const uint32_t number = (configAddress_ >> 11) & 0x1F;
    int32_t f = static_cast<int32_t>((configAddress_ >> 8) & 0x07);
    size_t slot = number;
    // The chipset answers as device 0 (host bridge) and device 1 (ISA bridge, IDE controller).
    if (number == 0) {
        // The entry's other functions are reachable only through device 1; without this test they
        // would show up twice.
        if (f != 0) {
            return false;
        }
    } else if (number == 1) {
        slot = 0;
        // Device 1 function 0 becomes row 1, the ISA bridge, and function 1 becomes row 2, the IDE
        // controller: 80000900h leads to entry 0, function 2.
        f += 1;
    }
    // The size test has to stand before the null test, which indexes the list. Function numbers
    // beyond those kept per device count as empty.
    if (bus != 0 || slot >= slots_.size() || slots_[slot] == nullptr || f >= kFunctionCount) {
        return false;
    }
    PciDevice* target = slots_[slot];
    // The header is filled at the first access after each start; a device that declines the
    // function is asked again at the next access.
    if (!target->headerValid[f]) {
        auto& buffer = target->functionConfig[f];
        // Cleared first because a device may fill in only the fields that are not zero, as the
        // chipset does.
        buffer.fill(0);
        if (!target->ReadConfigHeader(f, buffer.data(), nullptr)) {
            return false;
        }
        target->headerValid[f] = true;
    }
    *device = target;
    *function = f;
    return true;
}

uint32_t PciBus::RegisterOffset(int32_t offset) const {
    // The byte lanes of the access: a word at CFDh reaches bytes 1 and 2 of the register.
    return (configAddress_ & 0xFC) | (static_cast<uint32_t>(offset) & 3);
}

void PciBus::ReadData(int32_t offset, uint32_t size, uint8_t* value, bool quiet) {
    if (size != 1 && size != 2 && size != 4) {
        return;
    }
    // Filled up front so that both early returns below answer all ones. A guest scanning the bus
    // takes the vendor ID FFFFh as an empty slot.
    std::fill(value, value + size, 0xFF);
    const bool trace = DebugConfigData[1];
    const bool breakOn = DebugConfigData[3];
    // Tested before Reach, so an access that is not enabled never makes a device fill its header.
    if (!(configAddress_ & kEnable)) {
        TraceQuietCheckBreak(trace, breakOn, quiet, "<=CONFIG_DATA = 0xFF.. (not enabled)");
        return;
    }
    PciDevice* device = nullptr;
    int32_t function = 0;
    if (!Reach(&device, &function)) {
        TraceQuietCheckBreak(trace, breakOn, quiet, "<=CONFIG_DATA = 0xFF.. (empty)");
        return;
    }
    const uint32_t reg = RegisterOffset(offset);
    // Reads come straight from the buffer without asking the device, so whatever the guest is to
    // see must already be in functionConfig.
    std::copy_n(device->functionConfig[function].data() + reg, size, value);
    const char* format = size == 1   ? "<=CONFIG_DATA[%.2lXh] = %.2lXh"
                         : size == 2 ? "<=CONFIG_DATA[%.2lXh] = %.4lXh"
                                     : "<=CONFIG_DATA[%.2lXh] = %.8lXh";
    TraceQuietCheckBreak(trace, breakOn, quiet, format, reg, ReadLe(value, size));
}

void PciBus::WriteData(int32_t offset, uint32_t size, const uint8_t* value) {
    if (size != 1 && size != 2 && size != 4) {
        return;
    }
    const bool trace = DebugConfigData[0];
    const bool breakOn = DebugConfigData[2];
    if (!(configAddress_ & kEnable)) {
        TraceQuietCheckBreak(trace, breakOn, false,
                             "=>CONFIG_DATA[%.2lXh] = ...%.2lXh (not enabled)", offset,
                             uint32_t{value[0]});
        return;
    }
    PciDevice* device = nullptr;
    int32_t function = 0;
    // A write to an empty slot is traced and then lost, like one that is not enabled.
    if (!Reach(&device, &function)) {
        TraceQuietCheckBreak(trace, breakOn, false, "=>CONFIG_DATA[%.2lXh] = ...%.2lXh (empty)",
                             offset, uint32_t{value[0]});
        return;
    }
    const uint32_t reg = RegisterOffset(offset);
    const char* format = size == 1   ? "=>CONFIG_DATA[%.2lXh] = %.2lXh"
                         : size == 2 ? "=>CONFIG_DATA[%.2lXh] = %.4lXh"
                                     : "=>CONFIG_DATA[%.2lXh] = %.8lXh";
    // The break comes before the copy, so a dropped write leaves the configuration as it was.
    if (TraceQuietCheckBreak(trace, breakOn, false, format, reg, ReadLe(value, size))) {
        return;
    }
    uint8_t* config = device->functionConfig[function].data();
    // The bytes are stored unfiltered and corrected by the call that follows. Writing FFFFFFFFh at
    // 00h of the kind 1 host bridge thus still reads back as 122D8086h.
    std::copy_n(value, size, config + reg);
    // The device puts back the fields that the guest may not change.
    device->ReadConfigHeader(function, nullptr, config);
}

// ---- Debug menu ----

void PciBus::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuDebug || menu == nullptr) {
        return;
    }
    // The switches are bound as arrays: the rows serve the menu only.
    switch_menu::AddPairMenu(
        menu,
        {{0, {}, "Write CONFIG_ADDR", &DebugConfigAddr[0], &DebugConfigAddr[2]},
         {0, {}, "Read CONFIG_ADDR", &DebugConfigAddr[1], &DebugConfigAddr[3]},
         {0, {}, "Write CONFIG_DATA", &DebugConfigData[0], &DebugConfigData[2]},
         {0, {}, "Read CONFIG_DATA", &DebugConfigData[1], &DebugConfigData[3]}},
        {"PCI Ports"});
}

// ---- State ----

bool PciBus::VisitState(common::StateVisitor& s) {
    // The configurations belong to the devices of the slots: only the same list takes them.
    const auto slotsMatch = [this](uint8_t count) {
        // The entries are told apart by position alone, so a list of another length would hand
        // configurations to the wrong devices.
        if (count != slots_.size()) {
            Log("[%s ERROR] Saved bus has %ld device slots, this bus %ld!", TracePrefix(),
                int32_t{count}, static_cast<int32_t>(slots_.size()));
            return false;
        }
        return true;
    };
    // A copy, so that a load has a place for the saved count without changing the list. It is one
    // byte wide and can describe up to 255 entries.
    auto count = static_cast<uint8_t>(slots_.size());
    return Device::VisitState(s) && s.Atomic(*this, [&] {
        if (!s.Expect(kStateVersion, "VER") || !s(configAddress_, "PCIW") ||
            !s(count, "PCIN", slotsMatch)) {
            return false;
        }
        uint8_t visited = 0;
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i] == nullptr) {
                continue;
            }
            common::NarrowString blockName;
            // The name carries the list position: DV00 is the chipset and DV02 the first device
            // added. Entry 1 is null and gets no block.
            blockName.Format("DV%.2lX", static_cast<int32_t>(i));
            // The qualified name calls PciDevice's own version without virtual dispatch. Entry 0
            // is this very bus, and a virtual call could lead back into this method.
            if (!s.Open(blockName) || !slots_[i]->PciDevice::VisitState(s) || !s.Close(blockName)) {
                return false;
            }
            ++visited;
        }
        // On a load the visitor replaces written with the saved number, and the check compares it
        // with the blocks just visited; on a save the two are equal.
        uint8_t written = visited;
        return s(written, "PCON") && s.Check(written == visited) && s(resetControl_, "CF9H");
    });
}

}  // namespace emu
