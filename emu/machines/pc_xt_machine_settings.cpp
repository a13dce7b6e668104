// SPDX-License-Identifier: GPL-2.0-or-later
// The family's settings ("MemorySize", "ModelKind") and its part of the status line.
#include "common/settings_node.h"
#include "common/typed_value.h"
#include "emu/machines/pc_xt_machine.h"
#include "emu/video/cga_card.h"
#include "emu/video/video_selector.h"

namespace emu {

namespace {

// Mode numbers from this one up are the Tandy modes.
constexpr int32_t kFirstTandyMode = 8;

// Registers a signed 32-bit reference; a key already present keeps its entry.
void BindS32(common::SettingsNode* node, const char* key, int32_t* variable) {
    if (common::ValueRef* ref = node->AddValue(common::NarrowString(key))) {
        ref->Bind(variable);
    }
}

}  // namespace

bool PcXtMachine::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr) {
        BindS32(node, "MemorySize", &memorySize);
        BindS32(node, "ModelKind", &subModel);
    }
    return PcMachine::BindSettings(node, enabledOnly);
}

bool PcXtMachine::CheckSettings(bool enabledOnly) {
    bool ok = true;
    if (memorySize < 0) {
        memorySize = 0;
        ok = false;
    }
    if (memorySize > maxRamKb) {
        memorySize = maxRamKb;
        ok = false;
    }
    ApplyModelDefaults();
    const bool childrenOk = PcMachine::CheckSettings(enabledOnly);
    return ok && childrenOk;
}

void PcXtMachine::GetSpeedText(common::StringBase& out, int flag) {
    if (!running) {
        ApplyModelDefaults();
    }
    PcMachine::GetSpeedText(out, flag);
    // The RAM the power-on lays out, a setting below the smallest size raised to it.
    const int32_t ramKb = PowerOnRamKb();
    const char* video = "Unknown Video";
    if (videoSelector != nullptr && videoSelector->SelectedIndex >= 0 &&
        static_cast<size_t>(videoSelector->SelectedIndex) < videoSelector->children.size()) {
        const EmuObject& adapter = *videoSelector->children[videoSelector->SelectedIndex];
        if (!adapter.id.IsEmpty()) {
            video = adapter.id.CStr();
        } else if (!adapter.name.IsEmpty()) {
            video = adapter.name.CStr();
        }
    }
    common::NarrowString text;
    text.Format(", RAM=%ld Kb, %s", ramKb, video);
    if (running && cga != nullptr && cga->running) {
        int32_t mode = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t columns = 0;
        int32_t rows = 0;
        int32_t colours = 0;
        const char* prefix = nullptr;
        cga->GetVideoMode(&mode, &width, &height, &columns, &rows, &colours, &prefix);
        if (!cga->IsTextMode()) {
            text.AppendFormat("%s Graph %.2lX=%ldx%ldx%ld", mode >= kFirstTandyMode ? "/Tandy" : "",
                              mode, width, height, colours);
        } else {
            text.AppendFormat(" Text %.2lX=%ldx%ldx%ld", mode, columns, rows, colours);
        }
    }
    out.Append(text.CStr());
}

}  // namespace emu
