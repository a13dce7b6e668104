// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/machines/pc_xt_machine.h"


namespace emu {

namespace {

// Answers the identity queries of the base machine from strings the model class fixes, and gives
// the defaults a model inherits: a clone is freshly constructed, and there are no video latches.
constexpr const char kFamilyId[] = "pc_xt";

}  // namespace

PcXtMachine::PcXtMachine() = default;

PcXtMachine::~PcXtMachine() = default;

PcMachine* PcXtMachine::Clone() {
    return new PcXtMachine;
}

const char* PcXtMachine::GetModelId() {
    return modelId;
}

const char* PcXtMachine::GetFamilyId() {
    return kFamilyId;
}

const char* PcXtMachine::GetSettingsId() {
    return GetModelId();
}

const char* PcXtMachine::GetName() {
    return subModelName;
}

uint8_t* PcXtMachine::VideoLatch(uint16_t /*port*/) {
    return nullptr;
}

}  // namespace emu
