// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/video_selector.h"

#include "common/settings_node.h"
#include "common/typed_value.h"
#include "emu/video/display_adapter.h"

namespace emu {

namespace {

void BindS32(common::SettingsNode* node, const char* key, int32_t* variable) {
    if (common::ValueRef* value = node->AddValue(common::NarrowString(key))) {
        value->Bind(variable);
    }
}

}  // namespace

VideoSelector::VideoSelector() {
    name.Assign("_VIDSEL", -1);
    menuKind = kMenuVideo;
}

VideoSelector::~VideoSelector() = default;

bool VideoSelector::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr) {
        BindS32(node, "RenderMode", &RenderMode);
        BindS32(node, "AspectIndex", &AspectIndex);
    }
    return DeviceSelector::BindSettings(node, enabledOnly);
}

bool VideoSelector::AddChild(EmuObject* child, const char* childName, const char* childId) {
    auto* adapter = dynamic_cast<DisplayAdapter*>(child);
    if (adapter == nullptr) {
        return false;
    }
    adapter->renderMode = &RenderMode;
    adapter->aspectIndex = &AspectIndex;
    return DeviceSelector::AddChild(child, childName, childId);
}

}  // namespace emu
