// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_sample.h"

#include <cstring>
#include <initializer_list>

#include "common/settings_node.h"
#include "emu/core/emu_object_node.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

constexpr uint32_t kSampleMemoryKb = 4096;
// One entry per register group (the "(unknown)" entry) and three for the ports.
constexpr SvgaChip::GroupSizes kSampleGroups{1, 1, 1, 1, 3};
constexpr const char* kSampleName = "SVGA Sample";

struct GroupNames {
    SvgaChip::Group group;
    // Settings key bases, and the menu's name of the group.
    const char* keySuffix;
    const char* menuName;
    // Check item labels per entry; an empty one gets no item.
    std::initializer_list<const char*> labels;
};

const GroupNames kGroupNames[] = {
    {SvgaChip::kCrtcGroup, "_3D4", "CRTC", {"3D4[?] - (unknown)"}},
    {SvgaChip::kAttrGroup, "_3C0", "ATTRC", {"3C0[?] - (unknown)"}},
    {SvgaChip::kSeqGroup, "_3C4", "SEQ", {"3C4[?] - (unknown)"}},
    {SvgaChip::kGfxGroup, "_3CE", "GFX", {"3CE[?] - (unknown)"}},
    {SvgaChip::kPortGroup, "", "Regs", {"", "", "(unknown)"}},
};

}  // namespace

SvgaSample::SvgaSample(VgaCard* owner) : SvgaSample(owner, "sample.rom", kSampleMemoryKb, 0) {}

SvgaSample::SvgaSample(VgaCard* owner, const char* biosImage, uint32_t memoryKb, uint16_t bankCount)
    : SvgaChip(owner, biosImage, memoryKb, bankCount, kSampleGroups) {}

SvgaSample::~SvgaSample() = default;

bool SvgaSample::IsPlainSample() const {
    return std::strcmp(name.CStr(), kSampleName) == 0;
}

bool SvgaSample::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly && !IsPlainSample()) {
        for (const GroupNames& names : kGroupNames) {
            SvgaRegisterGroup& g = GroupAt(names.group);
            const struct {
                const char* base;
                bool* switches;
            } keys[] = {{"TraceReadREG", g.traceRead.get()},
                        {"TraceWriteREG", g.traceWrite.get()},
                        {"BreakReadREG", g.breakRead.get()},
                        {"BreakWriteREG", g.breakWrite.get()}};
            for (const auto& key : keys) {
                common::NarrowString keyName;
                keyName.Format("%s%s", key.base, names.keySuffix);
                node->BindBoolArray(keyName, key.switches, g.Count());
            }
        }
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

void SvgaSample::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (kind != kMenuDebug || IsPlainSample()) {
        return;
    }
    // A group submenu: a check item per labelled entry, then Select All and Clear All over all
    // entries.
    auto groupMenu = [&](const char* caption, const GroupNames& names, bool* switches) {
        common::ObjectNode* submenu = switch_menu::AddSubmenu(menu, caption);
        if (submenu == nullptr) {
            return;
        }
        int32_t entry = 0;
        for (const char* label : names.labels) {
            if (*label != '\0') {
                switch_menu::AddSwitch(submenu, label, &switches[entry]);
            }
            ++entry;
        }
        submenu->AddSeparator();
        switch_menu::AddSelectClear(submenu, {{switches, GroupAt(names.group).Count()}});
    };
    auto section = [&](const char* verb, bool trace) {
        for (const GroupNames& names : kGroupNames) {
            SvgaRegisterGroup& g = GroupAt(names.group);
            for (const bool isWrite : {true, false}) {
                common::NarrowString caption;
                caption.Format("%s %s %s", verb, isWrite ? "Write" : "Read", names.menuName);
                bool* switches = trace ? (isWrite ? g.traceWrite.get() : g.traceRead.get())
                                       : (isWrite ? g.breakWrite.get() : g.breakRead.get());
                groupMenu(caption.CStr(), names, switches);
            }
        }
    };
    // The runs of one kind of switch (trace or break) over the five groups.
    auto runs = [&](bool trace, bool value, common::ObjectNode* item) {
        for (const GroupNames& names : kGroupNames) {
            SvgaRegisterGroup& g = GroupAt(names.group);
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
    runs(true, true, select);
    runs(false, true, select);
    common::ObjectNode* clear = menu->AddItemById(switch_menu::kTextClearAll);
    runs(true, false, clear);
    runs(false, false, clear);
}

}  // namespace emu
