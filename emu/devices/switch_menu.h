// SPDX-License-Identifier: GPL-2.0-or-later
// Debug-menu building blocks shared by the chipset devices: check items over trace and break
// switches, submenus whose mark follows their items, and actions that set groups of switches.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "common/object_node.h"
#include "common/settings_node.h"
#include "common/strings.h"

namespace emu::switch_menu {

// UI texts of the standard entries.
inline constexpr int kTextSelectAll = 78;
inline constexpr int kTextClearAll = 79;

// A run of consecutive switches.
struct SwitchRun {
    bool* first = nullptr;
    int count = 1;
};

inline uint8_t* AsByte(bool* flag) {
    return reinterpret_cast<uint8_t*>(flag);
}

// A submenu of menu; the menu shows a mark while any entry of the submenu does.
inline common::ObjectNode* AddSubmenu(common::ObjectNode* menu, const char* caption) {
    common::ObjectNode* submenu = menu->AddItem(common::NarrowString(caption));
    if (submenu != nullptr) {
        menu->AddCheckNode(submenu, 1);
    }
    return submenu;
}

// A check item bound to flag; its menu shows a mark while the flag is set.
inline common::ObjectNode* AddSwitch(common::ObjectNode* menu, const common::StringBase& caption,
                                     bool* flag) {
    common::ObjectNode* item = menu->AddByteOption(caption, AsByte(flag), 1, nullptr, 0);
    if (item != nullptr) {
        menu->AddCheckNode(item, 1);
    }
    return item;
}

inline common::ObjectNode* AddSwitch(common::ObjectNode* menu, const char* caption, bool* flag) {
    return AddSwitch(menu, common::NarrowString(caption), flag);
}

// Gives item the actions that store value into every switch of runs.
inline void AddSetActions(common::ObjectNode* item, std::initializer_list<SwitchRun> runs,
                          bool value) {
    if (item == nullptr) {
        return;
    }
    for (const SwitchRun& run : runs) {
        if (run.first != nullptr && run.count > 0) {
            item->AddSetBytesAction(AsByte(run.first), value ? 1 : 0, run.count);
        }
    }
}

// An action item that stores value into every switch of runs.
inline common::ObjectNode* AddSetItem(common::ObjectNode* menu, const char* caption,
                                      std::initializer_list<SwitchRun> runs, bool value) {
    common::ObjectNode* item = menu->AddItem(common::NarrowString(caption));
    AddSetActions(item, runs, value);
    return item;
}

// The standard "Select All" and "Clear All" entries over runs.
inline void AddSelectClear(common::ObjectNode* menu, std::initializer_list<SwitchRun> runs,
                           common::ObjectNode** selectItem = nullptr,
                           common::ObjectNode** clearItem = nullptr) {
    common::ObjectNode* select = menu->AddItemById(kTextSelectAll);
    AddSetActions(select, runs, true);
    common::ObjectNode* clear = menu->AddItemById(kTextClearAll);
    AddSetActions(clear, runs, false);
    if (selectItem != nullptr) {
        *selectItem = select;
    }
    if (clearItem != nullptr) {
        *clearItem = clear;
    }
}

// Gives item the actions that store value into every switch of a list that is not laid out
// one after another.
inline void AddListActions(common::ObjectNode* item, const std::vector<bool*>& flags, bool value) {
    if (item == nullptr) {
        return;
    }
    for (bool* flag : flags) {
        item->AddSetByteAction(AsByte(flag), value ? 1 : 0);
    }
}

// The standard "Select All" and "Clear All" entries over a list of switches.
inline void AddListSelectClear(common::ObjectNode* menu, const std::vector<bool*>& flags) {
    AddListActions(menu->AddItemById(kTextSelectAll), flags, true);
    AddListActions(menu->AddItemById(kTextClearAll), flags, false);
}

// One pair of trace and break switches: the debug-menu submenu it belongs to, its setting name
// after "Trace" or "Break", its check entry, and whether a separator comes before the entry. A
// pair may lack one of its switches (a break that no trace goes with): the settings, the entries
// and the lists pass over the missing one.
struct SwitchPair {
    int group = 0;
    common::NarrowString key;
    common::NarrowString text;
    bool* trace = nullptr;
    bool* breakOn = nullptr;
    bool separatorBefore = false;
};

// Binds "Trace<key>" and "Break<key>" of every pair.
inline void BindSwitchPairs(common::SettingsNode* node, const std::vector<SwitchPair>& pairs) {
    for (const SwitchPair& pair : pairs) {
        common::NarrowString key;
        if (pair.trace != nullptr) {
            key.Format("Trace%s", pair.key.CStr());
            node->BindBool(key, pair.trace);
        }
        if (pair.breakOn != nullptr) {
            key.Format("Break%s", pair.key.CStr());
            node->BindBool(key, pair.breakOn);
        }
    }
}

// The trace or the break switches of pairs, in their order.
inline std::vector<bool*> PairSwitches(const std::vector<SwitchPair>& pairs, bool trace) {
    std::vector<bool*> out;
    for (const SwitchPair& pair : pairs) {
        if (bool* flag = trace ? pair.trace : pair.breakOn) {
            out.push_back(flag);
        }
    }
    return out;
}

// For the trace or the break switches of pairs, one submenu per group that has pairs, titled
// prefix and the group's title: a check entry per pair, a separator and the submenu's own
// "Select All" and "Clear All". A group without a title has no submenu: its entries stand in
// menu itself, captioned prefix and their text.
inline void AddPairGroups(common::ObjectNode* menu, const std::vector<SwitchPair>& pairs,
                          bool trace, const char* prefix,
                          std::initializer_list<const char*> groupTitles) {
    int group = 0;
    for (const char* title : groupTitles) {
        common::ObjectNode* submenu = nullptr;
        std::vector<bool*> flags;
        for (const SwitchPair& pair : pairs) {
            bool* flag = trace ? pair.trace : pair.breakOn;
            if (pair.group != group || flag == nullptr) {
                continue;
            }
            common::NarrowString caption;
            if (title == nullptr) {
                caption.Format("%s%s", prefix, pair.text.CStr());
                AddSwitch(menu, caption, flag);
                continue;
            }
            if (flags.empty()) {
                caption.Format("%s%s", prefix, title);
                submenu = AddSubmenu(menu, caption.CStr());
            } else if (pair.separatorBefore && submenu != nullptr) {
                submenu->AddSeparator();
            }
            flags.push_back(flag);
            if (submenu != nullptr) {
                AddSwitch(submenu, pair.text, flag);
            }
        }
        if (submenu != nullptr) {
            submenu->AddSeparator();
            AddListSelectClear(submenu, flags);
        }
        ++group;
    }
}

// The debug menu of a device's switch pairs: for the trace switches and then the break switches,
// the groups of AddPairGroups ("Trace " and "Break On " before the titles), an entry "Trace All"
// or "Break On All" that sets every switch of its side, and a separator; last "Select All" and
// "Clear All" over every switch.
inline void AddPairMenu(common::ObjectNode* menu, const std::vector<SwitchPair>& pairs,
                        std::initializer_list<const char*> groupTitles) {
    std::vector<bool*> all;
    for (bool trace : {true, false}) {
        const char* prefix = trace ? "Trace " : "Break On ";
        AddPairGroups(menu, pairs, trace, prefix, groupTitles);
        common::NarrowString caption;
        caption.Format("%sAll", prefix);
        const std::vector<bool*> side = PairSwitches(pairs, trace);
        AddListActions(menu->AddItem(caption), side, true);
        menu->AddSeparator();
        all.insert(all.end(), side.begin(), side.end());
    }
    AddListSelectClear(menu, all);
}

}  // namespace emu::switch_menu
