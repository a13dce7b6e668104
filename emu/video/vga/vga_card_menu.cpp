// SPDX-License-Identifier: GPL-2.0-or-later
// VGA card: the settings keys, the chip choice of the video menu and the debug menu entries of
// the miscellaneous output and input status 0 register (3C2h).
#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/switch_menu.h"
#include "emu/video/vga/vga_card.h"
#include "emu/video/video_menu.h"

namespace emu {

bool VgaCard::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr) {
        VideoMenu::BindSetting(node, "VideoKind", &VideoKind);
        if (!enabledOnly) {
            const common::NarrowString keys[] = {
                common::NarrowString("TraceWriteREG"), common::NarrowString("BreakWriteREG"),
                common::NarrowString("TraceReadREG"), common::NarrowString("BreakReadREG")};
            bool* const switches[] = {&TraceWriteCtrl, &BreakWriteCtrl, &TraceReadCtrl,
                                      &BreakReadCtrl};
            for (size_t i = 0; i < std::size(keys); ++i) {
                node->BindBoolArray(keys[i], switches[i], 1);
            }
        }
    }
    return DisplayAdapter::BindSettings(node, enabledOnly);
}

void VgaCard::BuildMenu(EmuObjectNode* menu, int kind) {
    DisplayAdapter::BuildMenu(menu, kind);
    if (kind == kMenuVideo) {
        common::ObjectNode* submenu = menu->AddItem(common::NarrowString("Submodel/BIOS"));
        if (submenu == nullptr) {
            return;
        }
        // The chip is chosen while the machine is stopped and takes effect at the next start.
        auto* variable = reinterpret_cast<uint32_t*>(&VideoKind);
        auto* lock = switch_menu::AsByte(&running);
        auto radio = [&](const char* caption, int32_t value) {
            common::ObjectNode* item = submenu->AddU32Option(
                common::NarrowString(caption), variable, static_cast<uint32_t>(value), lock, 0);
            if (item != nullptr) {
                submenu->AddCheckNode(item, 1);
            }
        };
        radio("Default (Model-Specific)", kKindDefault);
        submenu->AddSeparator();
        radio("SVGA - Plex86/Bochs VBE (16Mb)", kKindBochs);
        radio("VGA - Plex86/Bochs VGABios", kKindBochsVga);
        submenu->AddSeparator();
        radio("SVGA - Trident TVGA8900B", kKindTrident);
        return;
    }
    if (kind != kMenuDebug) {
        return;
    }
    menu->AddSeparator();
    // The switches are bound as arrays: the rows serve the menu only.
    switch_menu::AddPairMenu(
        menu,
        {{0, {}, "3C2 - Control/Status", &TraceWriteCtrl, &BreakWriteCtrl},
         {1, {}, "3C2 - Control/Status", &TraceReadCtrl, &BreakReadCtrl}},
        {"Write Registers", "Read Registers"});
}

}  // namespace emu
