// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/video_selector.h"

#include "emu/core/emu_object_node.h"
#include "emu/video/display_adapter.h"
#include "emu/video/video_menu.h"

namespace emu {

// Shares one render mode and one aspect index among a machine's display adapters. AddChild points
// each accepted adapter at the two fields, and the settings, the checks and the menu entries work
// on those same fields. Each override deals with this pair and leaves the rest to DeviceSelector.
VideoSelector::VideoSelector() {
    name.Assign("_VIDSEL", -1);
    menuKind = kMenuVideo;
}

VideoSelector::~VideoSelector() = default;

bool VideoSelector::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly) {
        VideoMenu::BindSetting(node, "RenderMode", &RenderMode);
        VideoMenu::BindSetting(node, "AspectIndex", &AspectIndex);
    }
    return DeviceSelector::BindSettings(node, enabledOnly);
}

bool VideoSelector::CheckSettings(bool enabledOnly) {
    // A failure here does not skip the two checks below, so one call corrects both values.
    bool ok = DeviceSelector::CheckSettings(enabledOnly);
    if (!VideoMenu::CheckRenderMode(&RenderMode)) {
        ok = false;
    }
    if (!VideoMenu::CheckAspectIndex(&AspectIndex)) {
        ok = false;
    }
    return ok;
}

void VideoSelector::BuildMenu(EmuObjectNode* menu, int kind) {
    if (kind == kMenuVideo) {
        VideoMenu::AddRenderModeEntries(menu, &RenderMode, &running);
        VideoMenu::AddAspectEntries(menu, &AspectIndex, &running);
        menu->AddSeparator();
    }
    DeviceSelector::BuildMenu(menu, kind);
}

bool VideoSelector::AddChild(EmuObject* child, const char* childName, const char* childId) {
    auto* adapter = dynamic_cast<DisplayAdapter*>(child);
    if (adapter == nullptr) {
        return false;
    }
    // These pointers lead into the selector itself, so the adapter may use them only while the
    // selector lives.
    adapter->RenderModeRef = &RenderMode;
    adapter->AspectIndexRef = &AspectIndex;
    return DeviceSelector::AddChild(child, childName, childId);
}

}  // namespace emu
