// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration registers of an ISA bus with Plug and Play register access: an index that
// selects one of 256 registers, a write of the selected register, and reads of the relocatable
// READ_DATA port, whose address register 00h sets (bits 9-2 of the port, bits 1-0 being 11b).
// The bus has no cards: it keeps what the guest writes and answers every read with all ones, so
// a guest that runs the isolation finds no card.
//
// Not emulated: the initiation key, isolation, card select numbers, serial identifiers and
// resource data; no register write has any effect beyond being stored. The bus declares no
// ports: a machine routes its ADDRESS, WRITE_DATA and READ_DATA ports to the three operations.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/core/device.h"
#include "emu/devices/switch_menu.h"

namespace emu {

class IsaPnpBus : public Device {
public:
    static constexpr int kRegisterCount = 256;
    // The register that places the READ_DATA port.
    static constexpr uint8_t kReadDataAddress = 0x00;

    IsaPnpBus();
    ~IsaPnpBus() override;

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // Index and registers 00h: the READ_DATA port is 0003h after each start.
    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;

    // The ADDRESS port: selects register value AND FFh.
    void WriteIndex(uint32_t value);
    // The WRITE_DATA port: stores value AND FFh in the selected register.
    void WriteData(uint32_t value);
    // The READ_DATA port: all ones whatever port and registers say; only a read at the port
    // that register 00h sets is traced.
    uint32_t ReadData(uint32_t port, bool quiet);

    // The port address that register 00h sets.
    uint32_t ReadDataPort() const { return uint32_t{registers_[kReadDataAddress]} * 4 + 3; }
    uint8_t Index() const { return index_; }
    uint8_t Register(int number) const { return registers_[number & 0xFF]; }

    bool TraceWriteINDEX = false;
    bool BreakWriteINDEX = false;
    bool TraceReadDATA = false;
    bool TraceWriteDATA = false;
    bool BreakReadDATA = false;
    bool BreakWriteDATA = false;

private:
    // One row per register and direction: its switches, setting names and debug-menu entry.
    std::vector<switch_menu::SwitchPair> SwitchRows();

    uint8_t index_ = 0;
    uint8_t registers_[kRegisterCount] = {};
};

}  // namespace emu
