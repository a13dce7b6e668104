// SPDX-License-Identifier: GPL-2.0-or-later
// The render-mode and aspect settings and their video menu entries, shared by the display
// adapters and the video selector, whichever of them owns the pair.
#pragma once

#include <cstdint>

namespace common {
class SettingsNode;
}

namespace emu {

class EmuObjectNode;

struct VideoMenu {
    // UI text ids of the entries.
    static constexpr int kTextFrameRendering = 40;
    static constexpr int kTextScanlineRendering = 41;
    static constexpr int kTextAspectRatio = 42;
    static constexpr int kTextAspectDefault = 43;

    // Binds a signed 32-bit setting; a key already bound keeps its first binding.
    static void BindSetting(common::SettingsNode* node, const char* key, int32_t* variable);
    // A render mode above 1 (read unsigned) becomes 1; false when it was corrected.
    static bool CheckRenderMode(int32_t* renderMode) {
        if (static_cast<uint32_t>(*renderMode) <= 1) {
            return true;
        }
        *renderMode = 1;
        return false;
    }
    // An aspect index above 5 (read unsigned) becomes 0; false when it was corrected.
    static bool CheckAspectIndex(int32_t* aspectIndex) {
        if (static_cast<uint32_t>(*aspectIndex) <= 5) {
            return true;
        }
        *aspectIndex = 0;
        return false;
    }
    // "Frame Rendering" and "Scanline Rendering", enabled while running is false.
    static void AddRenderModeEntries(EmuObjectNode* menu, int32_t* renderMode, bool* running);
    // A separator and the "Aspect Ratio" submenu.
    static void AddAspectEntries(EmuObjectNode* menu, int32_t* aspectIndex, bool* running);
};

}  // namespace emu
