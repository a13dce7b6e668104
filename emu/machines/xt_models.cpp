// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/machines/xt_models.h"

#include <iterator>

#include "common/state_block.h"
#include "emu/devices/xt_keyboard.h"

namespace emu {

namespace {

using common::NarrowString;
using common::StateBlock;

// Builds the machine models of the PC/XT family from one constant table. Each constructor copies
// its row over the values PcXtMachine set, and Clone constructs a fresh object of the same model,
// so no run-time state goes into the copy. XtCloneMachine adds a choice of BIOS variant,
// Es184xMachine changes the keyboard once the subsystems exist, and Poisk1Machine carries two
// latches that it resets on Start, saves with the state and exposes by port number.
constexpr int32_t kRate44100 = 44100;
constexpr int32_t k8088 = PcXtMachine::kCpuI8088;
constexpr int32_t k8086 = PcXtMachine::kCpuI8086;
constexpr int32_t kClock = PcXtMachine::kCpuClockHz;
constexpr int32_t kPoiskClock = PcXtMachine::kPoisk1CpuClockHz;

// The model table in catalogue order: kind, model id, display name, default sub-model, processor
// model and clock, RAM maximum in KB, minimum bus rate.
constexpr XtModelRow kModelRows[] = {
    {kKindQorXt, "qor_xt", "Qor PC/XT", 0x00, k8086, kClock, 640, 0},
    {kKindXtClone, "pcxt_etc", "PC/XT Clones", 0x20, k8086, kClock, 640, 0},
    {kKindPc5150, "pc_5150", "IBM PC 5150", 0x12, k8088, kClock, 256, 0},
    {kKindPc5160, "pc_5160", "IBM PC/XT 5160", 0x17, k8088, kClock, 640, 0},
    {kKindEs184x, "es_184x", "ES-1840/41/45", 0x31, k8088, kClock, 640, kRate44100},
    {kKindIskra103x, "isk_103x", "ISKRA-1030/31", 0x35, k8088, kClock, 640, 0},
    {kKindMk88, "mk88", "MK-88", 0x3A, k8088, kClock, 640, kRate44100},
    {kKindPoisk1, "poisk_1", "POISK-1", 0x3C, k8088, kPoiskClock, 640, 0},
    {kKindPoisk2, "poisk_2", "POISK-2", 0x45, k8088, kClock, 640, 0},
};

// The model constructor's step: the row's values over the family defaults.
void ApplyRow(PcXtMachine& machine, int32_t kind) {
    // The row is used without a null test, so kind must be in the table; each constructor here
    // passes its own constant.
    const XtModelRow* row = FindXtModelRow(kind);
    machine.name.Assign(row->displayName, -1);
    machine.modelId = row->modelId;
    machine.kind = row->kind;
    machine.subModel = row->defaultSubModel;
    machine.cpuModel = row->cpuModel;
    machine.cpuClockHz = row->cpuClockHz;
    machine.maxRamKb = row->maxRamKb;
    machine.minSyncRate = row->minSyncRate;
}

// The Poisk-1 latch record.
const NarrowString kLatchVersionName("VER");
const NarrowString kLatch6AName("P6A");
const NarrowString kLatch68Name("P68");
constexpr uint8_t kLatchVersion = 0;

// Codes of the clone BIOS variants: 20h + index.
constexpr int32_t kCloneFirstCode = 0x20;
// Sixteen codes can be selected, but only the first four, 20h to 23h, have a name below.
constexpr int32_t kCloneLastCode = 0x2F;
const char* const kCloneVariantNames[] = {"Turbo BIOS (1987)", "Award BIOS (1987)",
                                          "Phoenix BIOS (1987)", "Olivetti M24 (198x)"};

}  // namespace

// The pointer refers to the constant table, so it stays valid for the whole run and must not be
// freed.
const XtModelRow* FindXtModelRow(int32_t kind) {
    for (const XtModelRow& row : kModelRows) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

QorXtMachine::QorXtMachine() {
    ApplyRow(*this, kKindQorXt);
}

PcMachine* QorXtMachine::Clone() {
    return new QorXtMachine;
}

XtCloneMachine::XtCloneMachine() {
    ApplyRow(*this, kKindXtClone);
}

// The copy starts at sub-model 20h again, whatever SetSubmodel chose on this object.
PcMachine* XtCloneMachine::Clone() {
    return new XtCloneMachine;
}

const char* XtCloneMachine::GetSubmodelName(int index, bool* separatorBefore) {
    // Cleared before the range check, so an index that answers null still leaves a defined flag.
    if (separatorBefore != nullptr) {
        *separatorBefore = false;
    }
    constexpr int kCount = static_cast<int>(std::size(kCloneVariantNames));
    if (index < 0 || index >= kCount) {
        return nullptr;
    }
    if (index > 0 && separatorBefore != nullptr) {
        *separatorBefore = true;
    }
    return kCloneVariantNames[index];
}

// A negative index is a query that changes nothing: with subModel 22h it returns 2.
int XtCloneMachine::SetSubmodel(int index) {
    if (index < 0) {
        return subModel - kCloneFirstCode;
    }
    // Index 15 gives 2Fh and is accepted; 16 gives 30h and is refused with subModel unchanged.
    if (index + kCloneFirstCode > kCloneLastCode) {
        return -1;
    }
    subModel = kCloneFirstCode + index;
    return index;
}

Pc5150Machine::Pc5150Machine() {
    ApplyRow(*this, kKindPc5150);
}

PcMachine* Pc5150Machine::Clone() {
    return new Pc5150Machine;
}

Pc5160Machine::Pc5160Machine() {
    ApplyRow(*this, kKindPc5160);
}

PcMachine* Pc5160Machine::Clone() {
    return new Pc5160Machine;
}

Es184xMachine::Es184xMachine() {
    ApplyRow(*this, kKindEs184x);
}

PcMachine* Es184xMachine::Clone() {
    return new Es184xMachine;
}

bool Es184xMachine::CreateSubsystems() {
    // The family's step has to come first and succeed, because the keyboard is used right after
    // it.
    if (!PcXtMachine::CreateSubsystems()) {
        return false;
    }
    keyboard->rusLatItems = 1;
    return true;
}

Iskra103xMachine::Iskra103xMachine() {
    ApplyRow(*this, kKindIskra103x);
}

PcMachine* Iskra103xMachine::Clone() {
    return new Iskra103xMachine;
}

Mk88Machine::Mk88Machine() {
    ApplyRow(*this, kKindMk88);
}

PcMachine* Mk88Machine::Clone() {
    return new Mk88Machine;
}

Poisk1Machine::Poisk1Machine() {
    ApplyRow(*this, kKindPoisk1);
}

PcMachine* Poisk1Machine::Clone() {
    return new Poisk1Machine;
}

bool Poisk1Machine::Start(int32_t* rate) {
    // The latches are set before the family's start, so whatever runs there already finds the
    // power-on values.
    latch6A = 0x00;
    latch68 = 0x80;
    return PcXtMachine::Start(rate);
}

bool Poisk1Machine::VisitState(common::StateVisitor& s) {
    // The CGA card's registers come back from its own state.
    return PcXtMachine::VisitState(s) && s.Atomic(*this, [&] {
        return s.Expect(kLatchVersion, kLatchVersionName) && s(latch6A, kLatch6AName) &&
               s(latch68, kLatch68Name);
    });
}

// Hands out the address of the latch itself, so a write through the pointer changes the member
// that VisitState saves.
uint8_t* Poisk1Machine::VideoLatch(uint16_t port) {
    switch (port) {
        case 0x68:
            return &latch68;
        case 0x6A:
            return &latch6A;
        default:
            return nullptr;
    }
}

CMachine_Poisk2::CMachine_Poisk2() {
    ApplyRow(*this, kKindPoisk2);
}

PcMachine* CMachine_Poisk2::Clone() {
    return new CMachine_Poisk2;
}

std::vector<std::unique_ptr<PcXtMachine>> CreateXtModelTemplates() {
    // The order is that of kModelRows. Nothing links the two lists, so a new model needs a row
    // there and a line here.
    std::vector<std::unique_ptr<PcXtMachine>> out;
    out.emplace_back(new QorXtMachine);
    out.emplace_back(new XtCloneMachine);
    out.emplace_back(new Pc5150Machine);
    out.emplace_back(new Pc5160Machine);
    out.emplace_back(new Es184xMachine);
    out.emplace_back(new Iskra103xMachine);
    out.emplace_back(new Mk88Machine);
    out.emplace_back(new Poisk1Machine);
    out.emplace_back(new CMachine_Poisk2);
    return out;
}

}  // namespace emu
