// SPDX-License-Identifier: GPL-2.0-or-later
// The processor family of the 286 and later generations: a list of models that a subclass
// supplies, each with its frequency and names, and the switch that lets the P5 model run
// unpaced. No machine of the catalogue builds it.
#pragma once

#include <cstdint>

#include "emu/cpu/x86_cpu.h"

namespace emu {

class X86CpuAt : public X86Cpu {
public:
    static constexpr int32_t kDefaultFrequency = 1000000;
    static constexpr uint32_t kMaxSpeedModel = 0x5000;

    struct ModelInfo {
        int32_t frequency = 0;
        // The configuration menu's text and the display name of the model.
        const char* menuText = nullptr;
        const char* name = nullptr;
    };

    X86CpuAt();
    ~X86CpuAt() override;

    // The model list: false when index names no model.
    virtual bool QueryModel(int32_t index, ModelInfo* info) = 0;

    // "CPUModel" always (also in a saved state's settings), "MaxCPUSpeed" at model code 5000h.
    bool BindSettings(common::SettingsNode* node, bool forState) override;
    // An index the list does not know becomes 0 (false); the max-speed switch stays only on
    // the model that offers it.
    bool CheckSettings(bool enabledOnly) override;
    // The debug menu, and the "Processor" submenu of the model list in the configuration menu
    // (x86_menu.cpp).
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool Init(int32_t* rate) override;
    // The model's frequency when positive, else kDefaultFrequency.
    int32_t GetFrequency() override;
    // The model's name, else the display name.
    const char* GetName() override;
    bool RunsAtMaxSpeed() override;

    int32_t modelIndex = 0;
    bool maxCpuSpeed = false;

private:
    // The model of modelIndex, asked again only when the index changed; null when the list
    // has no usable entry for it.
    const ModelInfo* CurrentModel();

    int32_t cachedIndex_ = -1;
    ModelInfo cached_;
};

}  // namespace emu
