// SPDX-License-Identifier: GPL-2.0-or-later
// The SVGA chips' trace and break switches as settings keys and as debug menu entries.
#include <cstdint>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/switch_menu.h"
#include "emu/video/vga/svga_chip.h"

namespace emu {

namespace {

// Exposes the switch arrays of the register groups twice, as settings keys and as debug menu
// items, both driven by one table of groups. Keys and menu items are given pointers to the same
// arrays that the trace helpers read, so no copy has to be kept in step. The menu is built from
// three local helpers: one fills a submenu for a single array, one repeats that for each group and
// direction, and one attaches bulk set actions to an item.
struct GroupNames {
    SvgaChip::Group group;
    // Suffix of the settings keys, and the menu's name of the group.
    const char* keySuffix;
    const char* menuName;
};

// Each row names its group by enum value, so rows can be reordered without binding the wrong
// arrays; the order only decides the sequence of keys and submenus.
constexpr GroupNames kGroupNames[] = {
    {SvgaChip::kCrtcGroup, "_3D4", "CRTC"}, {SvgaChip::kAttrGroup, "_3C0", "ATTRC"},
    {SvgaChip::kSeqGroup, "_3C4", "SEQ"},   {SvgaChip::kGfxGroup, "_3CE", "GFX"},
    {SvgaChip::kPortGroup, "", "Regs"},
};

}  // namespace

void SvgaChip::BindSwitchKeys(common::SettingsNode* node) {
    for (const GroupNames& names : kGroupNames) {
        SvgaRegisterGroup& g = groups_[names.group];
        const struct {
            const char* base;
            bool* switches;
        } keys[] = {{"TraceReadREG", g.traceRead.get()},
                    {"TraceWriteREG", g.traceWrite.get()},
                    {"BreakReadREG", g.breakRead.get()},
                    {"BreakWriteREG", g.breakWrite.get()}};
        for (const auto& key : keys) {
            common::NarrowString keyName;
            // Base and suffix join to the full key: "BreakReadREG" and "_3C4" give
            // "BreakReadREG_3C4", while the ports' empty suffix leaves the base as it is.
            keyName.Format("%s%s", key.base, names.keySuffix);
            node->BindBoolArray(keyName, key.switches, g.Count());
        }
    }
}

void SvgaChip::BuildSwitchMenu(EmuObjectNode* menu, const SwitchLabels& labels) {
    // A group submenu: a check item per labelled entry, then Select All and Clear All over all
    // entries.
    auto groupMenu = [&](const char* caption, Group group, bool* switches) {
        common::ObjectNode* submenu = switch_menu::AddSubmenu(menu, caption);
        if (submenu == nullptr) {
            return;
        }
        const int32_t n = groups_[group].Count();
        // A label array that is not null must hold at least n pointers, because the loop reads one
        // for each entry, the last "unknown" one included.
        const char* const* texts = labels.group[group];
        for (int32_t entry = 0; entry < n; ++entry) {
            if (texts != nullptr && texts[entry] != nullptr && *texts[entry] != '\0') {
                switch_menu::AddSwitch(submenu, texts[entry], &switches[entry]);
            }
        }
        submenu->AddSeparator();
        switch_menu::AddSelectClear(submenu, {{switches, n}});
    };
    auto section = [&](const char* verb, bool trace) {
        for (const GroupNames& names : kGroupNames) {
            SvgaRegisterGroup& g = groups_[names.group];
            for (const bool isWrite : {true, false}) {
                common::NarrowString caption;
                caption.Format("%s %s %s", verb, isWrite ? "Write" : "Read", names.menuName);
                // The flag trace selects the arrays while verb is only caption text, so a caller
                // has to pass a matching pair. For CRTC this yields "Trace Write CRTC" and then
                // "Trace Read CRTC".
                bool* switches = trace ? (isWrite ? g.traceWrite.get() : g.traceRead.get())
                                       : (isWrite ? g.breakWrite.get() : g.breakRead.get());
                groupMenu(caption.CStr(), names.group, switches);
            }
        }
    };
    // The runs of one kind of switch (trace or break) over the five groups.
    auto runs = [&](bool trace, bool value, common::ObjectNode* item) {
        // One call adds actions for ten arrays, two in each of five groups, to the same item.
        for (const GroupNames& names : kGroupNames) {
            SvgaRegisterGroup& g = groups_[names.group];
            const int32_t n = g.Count();
            if (trace) {
                switch_menu::AddSetActions(item, {{g.traceWrite.get(), n}, {g.traceRead.get(), n}},
                                           value);
            } else {
                switch_menu::AddSetActions(item, {{g.breakWrite.get(), n}, {g.breakRead.get(), n}},
                                           value);
            }
        }
    };
    section("Trace", true);
    runs(true, true, menu->AddItem(common::NarrowString("Trace All")));
    menu->AddSeparator();
    section("Break On", false);
    runs(false, true, menu->AddItem(common::NarrowString("Break On All")));
    menu->AddSeparator();
    common::ObjectNode* select = menu->AddItemById(switch_menu::kTextSelectAll);
    // Select All needs both kinds of switch, so two calls attach twenty arrays to it; Clear All
    // below does the same with the value false.
    runs(true, true, select);
    runs(false, true, select);
    common::ObjectNode* clear = menu->AddItemById(switch_menu::kTextClearAll);
    runs(true, false, clear);
    runs(false, false, clear);
}

}  // namespace emu
