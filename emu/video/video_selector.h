// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's choice of display adapter, offered in the video menu. Its children are
// display adapters that share the selector's render mode and aspect settings.
#pragma once

#include <cstdint>

#include "emu/core/device.h"

namespace emu {

class VideoSelector : public DeviceSelector {
public:
    VideoSelector();
    ~VideoSelector() override;

    // Binds "RenderMode" and "AspectIndex" (not with enabledOnly: they are display preferences,
    // not part of a saved state's configuration), then the selector's own settings.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // The selection and the adapters, then the shared pair: a render mode above 1 becomes 1, an
    // aspect index outside 0..5 becomes 0; false when anything was corrected.
    bool CheckSettings(bool enabledOnly) override;
    // Kind 3: the render-mode and aspect entries and a separator, then the adapters.
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // Takes display adapters only; points the adapter's references at the shared settings.
    bool AddChild(EmuObject* child, const char* name, const char* id) override;

    int32_t RenderMode = 1;
    int32_t AspectIndex = 0;
};

}  // namespace emu
