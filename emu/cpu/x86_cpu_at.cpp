// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/cpu/x86_cpu_at.h"

#include "common/settings_node.h"

namespace emu {

// Turns a model index into the frequency and name the processor runs with, by asking the
// subclass's QueryModel and keeping the last usable answer. GetFrequency and GetName both go
// through that cache and fall back when it has nothing for them; CheckSettings refills or empties
// it, and Init hands the frequency to SetFrequency before the base Init runs.
X86CpuAt::X86CpuAt() = default;

X86CpuAt::~X86CpuAt() = default;

const X86CpuAt::ModelInfo* X86CpuAt::CurrentModel() {
    if (modelIndex != cachedIndex_) {
        ModelInfo info;
        if (!QueryModel(modelIndex, &info) || info.frequency <= 0) {
            return nullptr;
        }
        cached_ = info;
        cachedIndex_ = modelIndex;
    }
    return &cached_;
}

bool X86CpuAt::BindSettings(common::SettingsNode* node, bool forState) {
    if (node != nullptr) {
        if (common::ValueRef* ref = node->AddValue(common::NarrowString("CPUModel"))) {
            ref->Bind(&modelIndex);
        }
        if (modelCode == kMaxSpeedModel) {
            node->BindBool(common::NarrowString("MaxCPUSpeed"), &maxCpuSpeed);
        }
    }
    return X86CpuBase::BindSettings(node, forState);
}

bool X86CpuAt::CheckSettings(bool /*enabledOnly*/) {
    bool valid = true;
    ModelInfo info;
    if (!QueryModel(modelIndex, &info)) {
        modelIndex = 0;
        cachedIndex_ = -1;
        valid = false;
    } else {
        cachedIndex_ = modelIndex;
        cached_ = info;
    }
    if (modelCode != kMaxSpeedModel) {
        maxCpuSpeed = false;
    }
    return valid;
}

bool X86CpuAt::Init(int32_t* rate) {
    SetFrequency(GetFrequency());
    return X86Cpu::Init(rate);
}

int32_t X86CpuAt::GetFrequency() {
    const ModelInfo* model = CurrentModel();
    // The frequency is tested again because CheckSettings caches an entry without looking at its
    // frequency, and a modelIndex of -1 matches the empty cache, whose frequency is 0.
    return model != nullptr && model->frequency > 0 ? model->frequency : kDefaultFrequency;
}

const char* X86CpuAt::GetName() {
    const ModelInfo* model = CurrentModel();
    if (model != nullptr && model->name != nullptr && model->name[0] != '\0') {
        return model->name;
    }
    return X86Cpu::GetName();
}

bool X86CpuAt::RunsAtMaxSpeed() {
    return maxCpuSpeed;
}

}  // namespace emu
