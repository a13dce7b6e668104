// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/isa_pnp_bus.h"

#include <algorithm>
#include <iterator>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 0;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

}  // namespace

IsaPnpBus::IsaPnpBus() {
    name.Assign("ISA BUS", -1);
    id.Assign("ISA", -1);
}

IsaPnpBus::~IsaPnpBus() = default;

// The rows are built anew on each call because they hold pointers to this object's switches.
// BindSettings and BuildMenu both take them from here, so a setting and its menu entry change the
// same flag.
std::vector<switch_menu::SwitchPair> IsaPnpBus::SwitchRows() {
    return {
        {0, "WriteINDEX", "Write INDEX (select register)", &TraceWriteINDEX, &BreakWriteINDEX},
        {0, "WriteDATA", "Write DATA (write register)", &TraceWriteDATA, &BreakWriteDATA},
        {0, "ReadDATA", "Read DATA (read register)", &TraceReadDATA, &BreakReadDATA},
    };
}

bool IsaPnpBus::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly) {
        switch_menu::BindSwitchPairs(node, SwitchRows());
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

bool IsaPnpBus::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    // Register 00h goes back to zero with the rest, which puts ReadDataPort at 0 * 4 + 3 = 0003h
    // again.
    index_ = 0;
    std::fill(std::begin(registers_), std::end(registers_), 0);
    return true;
}

void IsaPnpBus::WriteIndex(uint32_t value) {
    // The cut to eight bits keeps index_ within the 256 registers, so WriteData can use it without
    // a bounds check: 1A5h selects A5h.
    const auto byte = static_cast<uint8_t>(value);
    if (TraceQuietCheckBreak(TraceWriteINDEX, BreakWriteINDEX, false, "=>INDEX = %.2lXh",
                             uint32_t{byte})) {
        return;
    }
    index_ = byte;
}

void IsaPnpBus::WriteData(uint32_t value) {
    const auto byte = static_cast<uint8_t>(value);
    // A true answer means that a break was taken. The write is dropped before it is stored, and
    // the selected register keeps its old value.
    if (TraceQuietCheckBreak(TraceWriteDATA, BreakWriteDATA, false, "=>DATA = %.2lXh",
                             uint32_t{byte})) {
        return;
    }
    registers_[index_] = byte;
}

uint32_t IsaPnpBus::ReadData(uint32_t port, bool quiet) {
    // With 80h in register 00h the port is 80h * 4 + 3 = 203h, and FFh gives the highest, 3FFh. A
    // read elsewhere gets the same answer but leaves no trace line.
    if (port == ReadDataPort()) {
        TraceQuietCheckBreak(TraceReadDATA, BreakReadDATA, quiet, "<=DATA = %.2lXh",
                             uint32_t{0xFF});
    }
    return kAllOnes;
}

void IsaPnpBus::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind == kMenuDebug && menu != nullptr) {
        switch_menu::AddPairMenu(menu, SwitchRows(), {"Plug'n'Play"});
    }
}

bool IsaPnpBus::VisitState(common::StateVisitor& s) {
    // The register block includes register 00h, so a load also brings back the READ_DATA port
    // address; nothing else has to be recomputed.
    return Device::VisitState(s) && s.Atomic(*this, [&] {
        return s.Expect(kStateVersion, "VER") && s(index_, "PNPI") &&
               s.Blob(registers_, kRegisterCount, "PNPR");
    });
}

}  // namespace emu
