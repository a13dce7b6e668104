// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/cpu/x86_cpu_8086.h"

namespace emu {

namespace {

constexpr int32_t kPresetFrequencies[] = {0, 4770000, 5000000, 6000000, 7000000, 8000000};

}  // namespace

X86Cpu8086::X86Cpu8086() = default;

X86Cpu8086::~X86Cpu8086() = default;

void X86Cpu8086::ApplyModel(int32_t index) {
    if (index == kModelI8088) {
        modelCode = ModelClass::kI8088;
        SetCycleTables(I8088CycleTables());
    } else {
        modelCode = ModelClass::kI8086;
        SetCycleTables(I8086CycleTables());
    }
}

bool X86Cpu8086::SetModel(int32_t index) {
    if (index != kModelI8088 && index != kModelI8086) {
        return false;
    }
    ApplyModel(index);
    modelIndex = index;
    lastModelIndex = index;
    return true;
}

int32_t X86Cpu8086::GetPresetFrequency(int32_t preset) const {
    if (preset == 0) {
        return customFrequency;
    }
    if (preset < 0 || preset > kLastPreset) {
        return 0;
    }
    return kPresetFrequencies[preset];
}

bool X86Cpu8086::IsI8086Idle(const X86Cpu8086* cpu) {
    return cpu != nullptr && !cpu->running && cpu->modelIndex != kModelI8088;
}

bool X86Cpu8086::CheckSettings(bool /*enabledOnly*/) {
    bool valid = true;
    // Compared unsigned, so negative values are repaired too.
    if (static_cast<uint32_t>(modelIndex) > static_cast<uint32_t>(kModelI8086)) {
        modelIndex = kModelI8086;
        valid = false;
    }
    if (static_cast<uint32_t>(frequencyPreset) > static_cast<uint32_t>(kLastPreset)) {
        frequencyPreset = 0;
        valid = false;
    }
    return valid;
}

bool X86Cpu8086::Init(int32_t* rate) {
    if (modelIndex == kModelI8088 || modelIndex == kModelI8086) {
        ApplyModel(modelIndex);
    } else if (lastModelIndex == kModelI8088 || lastModelIndex == kModelI8086) {
        ApplyModel(lastModelIndex);
        modelIndex = lastModelIndex;
    } else {
        // No model was ever chosen: the I8088's costs, never an empty table (no instruction
        // would cost a cycle and a slice would never end).
        ApplyModel(kModelI8088);
    }
    // A preset out of range (a state may bring one) runs the custom frequency, as the settings
    // check repairs it; a custom frequency that cannot run gives way to the first preset. Without
    // a frequency the processor could not be initialised at all.
    if (static_cast<uint32_t>(frequencyPreset) > static_cast<uint32_t>(kLastPreset)) {
        frequencyPreset = 0;
    }
    if (GetFrequency() <= 0) {
        frequencyPreset = 1;
    }
    // A preset runs the processor at its frequency without replacing the custom one.
    const int32_t custom = customFrequency;
    SetFrequency(GetFrequency());
    customFrequency = custom;
    return X86Cpu::Init(rate);
}

const char* X86Cpu8086::GetName() {
    if (modelIndex == kModelI8088) {
        return "CPU I8088";
    }
    if (modelIndex == kModelI8086) {
        return "CPU I8086";
    }
    return X86Cpu::GetName();
}

int32_t X86Cpu8086::GetFrequency() {
    return GetPresetFrequency(frequencyPreset);
}

bool X86Cpu8086::SetFrequency(int32_t hz) {
    if (hz != frequency && !CpuDevice::SetFrequency(hz)) {
        return false;
    }
    customFrequency = frequency;
    return true;
}

bool X86Cpu8086::RunsAtMaxSpeed() {
    return false;
}

}  // namespace emu
