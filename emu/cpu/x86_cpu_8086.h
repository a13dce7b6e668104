// SPDX-License-Identifier: GPL-2.0-or-later
// The processor that the PC/XT machines build: the 8088 or the 8086 (model codes 0 and 100h, each
// with its own cycle tables) at one of six frequency presets.
#pragma once

#include <array>
#include <cstdint>

#include "emu/cpu/x86_cpu.h"

namespace emu {

class X86Cpu8086 : public X86Cpu {
public:
    static constexpr int32_t kModelI8088 = 0;
    static constexpr int32_t kModelI8086 = 1;
    static constexpr int32_t kNoModel = -1;
    static constexpr int32_t kLastPreset = 5;

    X86Cpu8086();
    ~X86Cpu8086() override;

    // Index 0 the I8088, 1 the I8086: model code and cycle tables; false for any other index.
    bool SetModel(int32_t index);
    // The frequency of a preset (0: customFrequency; out of range: 0).
    int32_t GetPresetFrequency(int32_t preset) const;
    // True when cpu is not running and its model index is not 0.
    static bool IsI8086Idle(const X86Cpu8086* cpu);

    // "CPUModel" and "CPUFreq" (settings file only), then the base's switches.
    bool BindSettings(common::SettingsNode* node, bool forState) override;
    // A model above 1 becomes 1 and a preset above 5 becomes 0; each repair answers false.
    bool CheckSettings(bool enabledOnly) override;
    // The debug menu, and the "CPU Model" and "CPU Frequency" submenus of the configuration
    // menu (x86_menu.cpp).
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // Applies the model and the preset's frequency, then the x86 Init.
    bool Init(int32_t* rate) override;
    const char* GetName() override;
    int32_t GetFrequency() override;
    bool SetFrequency(int32_t hz) override;
    bool RunsAtMaxSpeed() override;

    // 0 I8088, 1 I8086, -1 none.
    int32_t modelIndex = kNoModel;
    // The last index SetModel accepted; Init falls back to it.
    int32_t lastModelIndex = kNoModel;
    // 0 custom, 1-5 fixed presets.
    int32_t frequencyPreset = 0;
    int32_t customFrequency = 0;

protected:
    // After the base records: "VER", "CMOD", "DMOD", "CFRQ" and "DFRQ" (x86_state.cpp).
    bool VisitModelRecord(common::StateVisitor& s) override;

private:
    // Model code and the two tables of index 0 or 1.
    void ApplyModel(int32_t index);
};

}  // namespace emu
