// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/pc_machine.h"

#include "common/state_block.h"
#include "emu/cpu/cpu_device.h"

namespace emu {

namespace {

using common::NarrowString;
using common::StateBlock;

constexpr uint8_t kMachineBlockVersion = 0;
constexpr const char kMachineBlock[] = "_MCH";
constexpr double kHzToMHz = 0.000001;

}  // namespace

PcMachine::PcMachine() {
    id.Assign("PC", -1);
}

PcMachine::~PcMachine() = default;

bool PcMachine::Start(int32_t* rate) {
    LogText("[INIT] Started emulation of %s", name.CStr());
    return Machine::Start(rate);
}

void PcMachine::Stop() {
    Machine::Stop();
    LogText("[DONE] Emulation stopped!");
}

bool PcMachine::VisitState(common::StateVisitor& s) {
    // Device::VisitState goes first and the && stops there on failure, so the "_MCH" block is
    // never visited after a failed device part. The qualified call bypasses virtual dispatch.
    return Device::VisitState(s) && s.VersionBlock(kMachineBlock, kMachineBlockVersion);
}

PcMachine* PcMachine::Clone() {
    return nullptr;
}

PcMachine* PcMachine::GetNextVariant() {
    return nullptr;
}

const char* PcMachine::GetModelId() {
    return nullptr;
}

// The id defaults chain through virtual calls: settings id to family id to model id, while the
// state id goes straight to the model id. A model that overrides only GetModelId changes all four;
// one that overrides GetFamilyId also moves its settings id but keeps its state id.
const char* PcMachine::GetFamilyId() {
    return GetModelId();
}

const char* PcMachine::GetSettingsId() {
    return GetFamilyId();
}

const char* PcMachine::GetStateId() {
    return GetModelId();
}

const char* PcMachine::GetSubmodelName(int /*index*/, bool* /*separatorBefore*/) {
    return nullptr;
}

int PcMachine::SetSubmodel(int /*index*/) {
    return 0;
}

void PcMachine::GetSpeedText(common::StringBase& out, int /*unused*/) {
    CpuDevice* cpu = GetCpu(0);
    if (cpu == nullptr) {
        return;
    }
    const char* format = "%s=%.2f MHz";
    int32_t hz = cpu->GetFrequency();
    // The running test comes first, so a running machine shows its cycle rate without "@", even at
    // maximum speed; the "@" form appears only while running is false.
    if (running) {
        hz = cpu->GetCycleRate();
    } else if (cpu->RunsAtMaxSpeed()) {
        format = "%s=@%.2f MHz";
    }
    NarrowString text;
    // Two decimals are kept: 4772727 Hz times 0.000001 is 4.772727, shown as "4.77 MHz".
    text.Format(format, cpu->GetName(), static_cast<double>(hz) * kHzToMHz);
    out.AssignNarrow(text);
}

void PcMachine::GetTitle(common::StringList& lines) {
    NarrowString line;
    line.Format("Computer \"%s\"", name.CStr());
    lines.Add(line);
}

bool PcMachine::UsesSyncFrequency() {
    return true;
}

int PcMachine::ReturnZero() {
    return 0;
}

common::WideString PcMachine::GetWideText() {
    return common::WideString(name.CStr());
}

bool PcMachine::CanSaveToMemory() {
    return true;
}

}  // namespace emu
