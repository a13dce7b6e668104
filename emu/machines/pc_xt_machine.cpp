// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/machines/pc_xt_machine.h"

#include "emu/machines/submodels.h"

namespace emu {

namespace {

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

bool PcXtMachine::LoadRoms() {
    if (kind == kKindQorXt || kind > kKindPoisk2) {
        return true;
    }
    // A code of another kind would only be caught by the missing ROM set; say so.
    if (!IsSubModelOfKind(kind, subModel)) {
        Log("[ERROR] Sub-model code %.2lXh is not a model of %s: no ROM set to load!",
            static_cast<uint32_t>(subModel), name.CStr());
        return false;
    }
    // The ROM sets of the real-firmware models are not built in yet.
    Log("[ERROR] ROM set of %s (%s) cannot be loaded!", name.CStr(), subModelName);
    return false;
}

}  // namespace emu
