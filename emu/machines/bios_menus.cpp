// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS device's debug menus: a trace and a break submenu per traced vector, each with a
// check item per function switch, "Select All" and "Clear All"; the "DOS X86" menu of the
// DOS-level vectors; the POST-code switches. Every item is bound to a switch byte of the device,
// so the menus show what the settings file loaded and the settings file saves what was clicked.
#include <vector>

#include "common/object_node.h"
#include "common/strings.h"
#include "emu/core/emu_object_node.h"
#include "emu/machines/bios_x86.h"

namespace emu {

namespace {

using common::NarrowString;
using common::ObjectNode;

// The debug menu's last section.
constexpr int kMenuDebugTail = 9;

// One row drives two submenus, trace and break, which differ only in title and in the switch array
// handed to the builder. The row's position in its table is its position in the menu.
struct VectorMenu {
    uint8_t vector;
    const char* traceTitle;
    const char* breakTitle;
    // May be null, as for INT 15h: FillVectorMenu then adds no function items, and "(unknown)" is
    // the submenu's one check item.
    BiosX86::MenuBuilder builder;
    // The submenu has an item for the vector's generic "(unknown)" line.
    bool unknownItem;
    // Only with a processor of the 286 class or later.
    bool atClass;
};

// A row that names BuildHandlerMenu also needs an entry in kHandlerItems, since that builder looks
// its item text up there by vector and adds nothing when it finds none.
const VectorMenu kBiosVectors[] = {
    {0x05, "Trace INT05 (Print screen)", "Break On INT05 (Print screen)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x08, "Trace INT08 (Hardware timer)", "Break On INT08 (Hardware timer)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x09, "Trace INT09 (Hardware keyboard)", "Break On INT09 (Hardware keyboard)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x0B, "Trace INT0B (Hardware COM2)", "Break On INT0B (Hardware COM2)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x0C, "Trace INT0C (Hardware COM1)", "Break On INT0C (Hardware COM1)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x0E, "Trace INT0E (Hardware FDC)", "Break On INT0E (Hardware FDC)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x10, "Trace INT10 (Video services)", "Break On INT10 (Video services)",
     &BiosX86::BuildInt10Menu, true, false},
    {0x11, "Trace INT11 (Get equipment list)", "Break On INT11 (Get equipment list)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x12, "Trace INT12 (Get memory size)", "Break On INT12 (Get memory size)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x13, "Trace INT13 (FDD/HDD services)", "Break On INT13 (FDD/HDD services)",
     &BiosX86::BuildInt13Menu, true, false},
    {0x14, "Trace INT14 (Serial port services)", "Break On INT14 (Serial port services)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x15, "Trace INT15 (AT services)", "Break On INT15 (AT services)", nullptr, true, true},
    {0x16, "Trace INT16 (Keyboard services)", "Break On INT16 (Keyboard services)",
     &BiosX86::BuildInt16Menu, true, false},
    {0x17, "Trace INT17 (Printer services)", "Break On INT17 (Printer services)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x19, "Trace INT19 (Bootstrap loader)", "Break On INT19 (Bootstrap loader)",
     &BiosX86::BuildHandlerMenu, false, false},
    {0x1A, "Trace INT1A (Clock services)", "Break On INT1A (Clock services)",
     &BiosX86::BuildInt1AMenu, true, false},
    {0x70, "Trace INT70 (Hardware real-time clocks)", "Break On INT70 (Hardware real-time clocks)",
     &BiosX86::BuildHandlerMenu, false, true},
};

// These rows go under the "DOS X86" item instead of straight into the debug menu, but through the
// same BuildVectorMenus, so both places have the same layout and commands.
const VectorMenu kDosVectors[] = {
    {0x21, "Trace INT21 (DOS services)", "Break On INT21 (DOS services)", &BiosX86::BuildDosMenu,
     true, false},
    {0x2F, "Trace INT2F (Various services)", "Break On INT2F (Various services)",
     &BiosX86::BuildInt2FMenu, true, false},
    {0x67, "Trace INT67 (EMS memory)", "Break On INT67 (EMS memory)", &BiosX86::BuildInt67Menu,
     true, false},
};

// A submenu whose title shows a mark while any of its entries does.
ObjectNode* AddSubmenu(ObjectNode* menu, const char* title) {
    ObjectNode* submenu = menu->AddItem(NarrowString(title));
    if (submenu != nullptr) {
        menu->AddCheckNode(submenu, 1);
    }
    // A null result is passed on; BuildVectorMenus stores it like any other and FillVectorMenu
    // returns at once for it.
    return submenu;
}

// A check item bound to flag, registered with its menu.
ObjectNode* AddSwitch(ObjectNode* menu, const char* text, bool* flag) {
    // The item works on the device's own bool through a byte pointer, not on a copy. This relies
    // on bool being one byte that holds 0 or 1.
    ObjectNode* item =
        menu->AddByteOption(NarrowString(text), reinterpret_cast<uint8_t*>(flag), 1, nullptr, 0);
    if (item != nullptr) {
        menu->AddCheckNode(item, 1);
    }
    return item;
}

// Adds to a command item the action of storing value into count consecutive switches from first.
// Calls add up, so one item can cover several separate ranges. A null item, a null array or a
// count of zero adds nothing, which lets callers pass on an AddItem result or a vector without
// function slots unchecked.
void AddSetAction(ObjectNode* item, bool* first, int32_t count, bool value) {
    if (item != nullptr && first != nullptr && count > 0) {
        // The value is written as exactly 1 or 0 because the bytes are read back as bool.
        item->AddSetBytesAction(reinterpret_cast<uint8_t*>(first), value ? 1 : 0, count);
    }
}

// The switches of a vector's submenu of one kind.
struct VectorSwitches {
    // The vector's single generic flag, apart from the function array, so it needs an action of
    // its own with count 1.
    bool* unknown;
    // First of slots consecutive switches; the builders index from here.
    bool* functions;
    int32_t slots;
};

// Picks the break or the trace set for a vector. The pointers lead into the device itself, so
// whatever is bound to them changes the live settings.
VectorSwitches SwitchesOf(BiosX86& bios, uint8_t vector, bool isBreak) {
    return {isBreak ? &bios.breakInt[vector] : &bios.traceInt[vector],
            isBreak ? bios.functionBreak[vector] : bios.functionTrace[vector],
            BiosX86::FunctionSlots(vector)};
}

// A command that stores value into every switch of kind isBreak (both kinds when both) of rows.
void AddSetAllItem(BiosX86& bios, ObjectNode* menu, const char* text,
                   const std::vector<const VectorMenu*>& rows, bool traceKind, bool breakKind,
                   bool value) {
    ObjectNode* item = menu->AddItem(NarrowString(text));
    // The first pass handles the trace switches, the second the break switches. "Trace All" skips
    // the second, "Break On All" the first, and the menu-wide "Select All" and "Clear All" take
    // both.
    for (const bool isBreak : {false, true}) {
        if ((isBreak && !breakKind) || (!isBreak && !traceKind)) {
            continue;
        }
        for (const VectorMenu* row : rows) {
            // The actions cover the generic flag and the full slot range of each row, whether or
            // not a submenu shows an item for them. INT 10h, for example, has no item for slot
            // 14h, yet that slot is set along with its neighbours.
            const VectorSwitches s = SwitchesOf(bios, row->vector, isBreak);
            AddSetAction(item, s.unknown, 1, value);
            AddSetAction(item, s.functions, s.slots, value);
        }
    }
}

// Fills one vector's trace or break submenu: the builder's items, "(unknown)" where the vector
// has it, a separator, "Select All" and "Clear All" over the submenu's switches.
void FillVectorMenu(BiosX86& bios, ObjectNode* submenu, const VectorMenu& row, bool isBreak) {
    if (submenu == nullptr) {
        return;
    }
    const VectorSwitches s = SwitchesOf(bios, row.vector, isBreak);
    // The builder is a pointer to member, so it is called on the device. It gets the array of the
    // wanted kind and needs no knowledge of whether it fills a trace or a break submenu.
    if (row.builder != nullptr) {
        (bios.*row.builder)(submenu, s.functions, 0, row.vector);
    }
    // A builder may leave its last group open. Closing it here gives that group its own "Select
    // All" and "Clear All", and keeps the next submenu's items from landing in it. With no group
    // open the call has no effect.
    bios.CloseGroup();
    if (row.unknownItem) {
        AddSwitch(submenu, "(unknown)", s.unknown);
    }
    submenu->AddSeparator();
    for (const bool value : {true, false}) {
        ObjectNode* item = submenu->AddItem(NarrowString(value ? "Select All" : "Clear All"));
        // The generic flag joins the submenu's commands only where the submenu shows it, so a
        // command here does not change a flag the user cannot see in this submenu.
        if (row.unknownItem) {
            AddSetAction(item, s.unknown, 1, value);
        }
        AddSetAction(item, s.functions, s.slots, value);
    }
}

// The layout shared by the BIOS interrupt menu and "DOS X86": the trace submenus, "Trace All",
// the break submenus, "Break On All", "Select All" and "Clear All"; then the submenus' entries.
template <size_t N>
void BuildVectorMenus(BiosX86& bios, ObjectNode* menu, const VectorMenu (&table)[N]) {
    // Holds pointers into the static table, in table order. All later steps use this filtered
    // list, so the "All" commands also leave out the vectors that have no submenu.
    std::vector<const VectorMenu*> rows;
    for (const VectorMenu& row : table) {
        // On an 8086-class processor the rows for INT 15h and INT 70h drop out, which leaves 15 of
        // the 17 BIOS rows.
        if (!row.atClass || bios.IsAbove8086()) {
            rows.push_back(&row);
        }
    }
    std::vector<ObjectNode*> traceMenus;
    std::vector<ObjectNode*> breakMenus;
    for (const VectorMenu* row : rows) {
        // Pushed even when null, so that traceMenus[i] keeps belonging to rows[i]; the same holds
        // for breakMenus below.
        traceMenus.push_back(AddSubmenu(menu, row->traceTitle));
    }
    AddSetAllItem(bios, menu, "Trace All", rows, true, false, true);
    menu->AddSeparator();
    for (const VectorMenu* row : rows) {
        breakMenus.push_back(AddSubmenu(menu, row->breakTitle));
    }
    AddSetAllItem(bios, menu, "Break On All", rows, false, true, true);
    menu->AddSeparator();
    AddSetAllItem(bios, menu, "Select All", rows, true, true, true);
    AddSetAllItem(bios, menu, "Clear All", rows, true, true, false);
    // Filling comes last and touches only the submenus, so the order of the entries in menu is
    // already fixed by the steps above.
    for (size_t i = 0; i < rows.size(); ++i) {
        FillVectorMenu(bios, traceMenus[i], *rows[i], false);
        FillVectorMenu(bios, breakMenus[i], *rows[i], true);
    }
}

// Sets the POST-code submenu off with a separator from what menu already holds. BuildMenu calls it
// only for a processor above the 8086 class.
void BuildPostMenu(BiosX86& bios, ObjectNode* menu) {
    menu->AddSeparator();
    ObjectNode* post = AddSubmenu(menu, "BIOS POST Codes");
    if (post == nullptr) {
        return;
    }
    AddSwitch(post, "Trace Write POST Code", &bios.traceWritePost);
    AddSwitch(post, "Trace Read POST Code", &bios.traceReadPost);
    ObjectNode* traceAll = post->AddItem(NarrowString("Trace All"));
    // The flags are separate members, so each gets its own action with count 1 instead of one
    // action over a range that would assume they lie side by side.
    AddSetAction(traceAll, &bios.traceWritePost, 1, true);
    AddSetAction(traceAll, &bios.traceReadPost, 1, true);
    post->AddSeparator();
    AddSwitch(post, "Break On Write POST Code", &bios.breakWritePost);
    AddSwitch(post, "Break On Read POST Code", &bios.breakReadPost);
    ObjectNode* breakAll = post->AddItem(NarrowString("Break On All"));
    AddSetAction(breakAll, &bios.breakWritePost, 1, true);
    AddSetAction(breakAll, &bios.breakReadPost, 1, true);
    post->AddSeparator();
    for (const bool value : {true, false}) {
        ObjectNode* item = post->AddItem(NarrowString(value ? "Select All" : "Clear All"));
        for (bool* flag : {&bios.traceWritePost, &bios.traceReadPost, &bios.breakWritePost,
                           &bios.breakReadPost}) {
            AddSetAction(item, flag, 1, value);
        }
    }
}

}  // namespace

// Called once per menu section, with kind choosing what to add. The base class adds its entries
// first, so those of this device follow them.
void BiosX86::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    // Group state from an earlier build is dropped, not closed: CloseGroup would append its nodes
    // to that earlier group's menu. This happens before the null check, so the state is cleared on
    // every call.
    groupMenu = nullptr;
    groupSelectAll.reset();
    groupClearAll.reset();
    if (menu == nullptr) {
        return;
    }
    switch (kind) {
        case kMenuDebug:
            BuildVectorMenus(*this, menu, kBiosVectors);
            break;
        case kMenuDebugInline:
            if (ObjectNode* dos = menu->AddItem(NarrowString("DOS X86"))) {
                BuildVectorMenus(*this, dos, kDosVectors);
            }
            break;
        case kMenuDebugTail:
            if (IsAbove8086()) {
                BuildPostMenu(*this, menu);
            }
            break;
        default:
            break;
    }
}

// ---- Group machinery ------------------------------------------------------------------------

void BiosX86::OpenGroup(common::ObjectNode* menu, const char* title) {
    // Ends the previous group first, so consecutive groups become siblings under menu and a
    // builder need not close them itself.
    CloseGroup();
    groupMenu = menu->AddItem(NarrowString(title));
    // Without a group node, AddFunctionItem falls back to putting the items straight into the menu
    // it is given.
    if (groupMenu == nullptr) {
        return;
    }
    // Both commands are created now but not yet attached: AddFunctionItem has to give them actions
    // while the group fills, yet they belong below its items. Until CloseGroup attaches them, the
    // device owns them.
    groupSelectAll.reset(groupMenu->NewNode(NarrowString("Select All")));
    groupClearAll.reset(groupMenu->NewNode(NarrowString("Clear All")));
    menu->AddCheckNode(groupMenu, 1);
}

// Finishes the open group, if there is one, and leaves no group open. Calling it again is
// harmless, which OpenGroup and FillVectorMenu rely on.
void BiosX86::CloseGroup() {
    if (groupMenu != nullptr) {
        groupMenu->AddSeparator();
        // release() hands the node over to the menu; keeping ownership here as well would delete
        // it a second time.
        groupMenu->AddNode(groupSelectAll.release());
        groupMenu->AddNode(groupClearAll.release());
    }
    groupMenu = nullptr;
    groupSelectAll.reset();
    groupClearAll.reset();
}

// The builders add their items through this method so that grouping stays out of their way: with a
// group open the item goes into the group and menu is ignored, otherwise it goes into menu.
void BiosX86::AddFunctionItem(common::ObjectNode* menu, const char* text, bool* flag) {
    if (groupMenu == nullptr) {
        AddSwitch(menu, text, flag);
        return;
    }
    AddSwitch(groupMenu, text, flag);
    // Each item adds its own byte to both commands, so a group's "Select All" and "Clear All"
    // reach exactly the switches listed in that group, even when their slots are not consecutive.
    groupSelectAll->AddSetByteAction(reinterpret_cast<uint8_t*>(flag), 1);
    groupClearAll->AddSetByteAction(reinterpret_cast<uint8_t*>(flag), 0);
}

// ---- The builders -----------------------------------------------------------------------------

namespace {

struct Item {
    const char* text;
    // Index into the switch array the builder receives. In the tables below it equals the AH value
    // in the text.
    uint32_t slot;
};

// The vectors whose submenu holds the one item of their handler.
struct HandlerItem {
    uint32_t vector;
    const char* text;
};

constexpr HandlerItem kHandlerItems[] = {
    {0x05, "INT05 Handler"}, {0x08, "IRQ0 Handler"},  {0x09, "IRQ1 Handler"},
    {0x0B, "IRQ3 Handler"},  {0x0C, "IRQ4 Handler"},  {0x0E, "IRQ6 Handler"},
    {0x11, "INT11 Handler"}, {0x12, "INT12 Handler"}, {0x14, "INT14 Handler"},
    {0x17, "INT17 Handler"}, {0x19, "INT19 Handler"}, {0x70, "IRQ8 Handler"},
};

}  // namespace

// One builder serves all single-handler vectors, which is why it needs the vector argument the
// other builders here ignore. The switch is always slot 0.
void BiosX86::BuildHandlerMenu(common::ObjectNode* menu, bool* switches, int32_t, uint32_t vector) {
    for (const HandlerItem& item : kHandlerItems) {
        if (item.vector == vector) {
            AddFunctionItem(menu, item.text, &switches[0]);
            return;
        }
    }
}

void BiosX86::BuildInt1AMenu(common::ObjectNode* menu, bool* switches, int32_t, uint32_t) {
    AddFunctionItem(menu, "AH=00h (Get System Time)", &switches[0]);
    AddFunctionItem(menu, "AH=01h (Set System Time)", &switches[1]);
}

// Slots here stand for operations, not plain AH values: 00h and 10h share slot 0, and 01h and 11h
// share slot 1, so one click covers both forms of a call.
void BiosX86::BuildInt16Menu(common::ObjectNode* menu, bool* switches, int32_t, uint32_t) {
    AddFunctionItem(menu, "AH=00/10h (Wait key in buffer)", &switches[0]);
    AddFunctionItem(menu, "AH=01/11h (Check key in buffer)", &switches[1]);
    AddFunctionItem(menu, "AH=02h (Read control keys state)", &switches[2]);
}

void BiosX86::BuildInt10Menu(common::ObjectNode* menu, bool* switches, int32_t, uint32_t) {
    static const Item kItems[] = {
        {"AH=00h (Set Video Mode)", 0x00},
        {"AH=01h (Set Cursor Size)", 0x01},
        {"AH=02h (Set Cursor Position)", 0x02},
        {"AH=03h (Get Cursor Params)", 0x03},
        {"AH=04h (Get Lightpen Position)", 0x04},
        {"AH=05h (Set Active Video Page)", 0x05},
        {"AH=06h (Scroll Page Up)", 0x06},
        {"AH=07h (Scroll Page Down)", 0x07},
        {"AH=08h (Read Char/Attr At Cursor Pos)", 0x08},
        {"AH=09h (Write Char/Attr To Cursor Pos)", 0x09},
        {"AH=0Ah (Write Char/Color To Cursor Pos)", 0x0A},
        {"AH=0Bh (Select Palette/Backround)", 0x0B},
        {"AH=0Ch (Write Pixel Color)", 0x0C},
        {"AH=0Dh (Read Pixel Color)", 0x0D},
        {"AH=0Eh (Teletype)", 0x0E},
        {"AH=0Fh (Get Video State)", 0x0F},
        {"AH=10h (VGA Palette Services)", 0x10},
        {"AH=11h (VGA Chargen Services)", 0x11},
        {"AH=12h (VGA Various Services)", 0x12},
        {"AH=13h (VGA Write String)", 0x13},
        {"AH=1Ah (VGA Display Combination Code)", 0x1A},
        {"AH=1Bh (VGA Get Func./State Info)", 0x1B},
        {"AH=1Ch (VGA Save/Restore State)", 0x1C},
        {"AH=4Fh (SVGA VESA)", 0x4F},
    };
    for (const Item& item : kItems) {
        // The slot is not checked against the array's length. The last entry, 4Fh, needs
        // FunctionSlots(0x10) to be at least 50h.
        AddFunctionItem(menu, item.text, &switches[item.slot]);
    }
}

void BiosX86::BuildInt13Menu(common::ObjectNode* menu, bool* switches, int32_t, uint32_t) {
    // The slots follow AH and leave gaps, such as 06h and 07h, which get no item. Entry 41h
    // requires at least 42h slots for this vector.
    static const Item kItems[] = {
        {"AH=00h (Reset Disk System", 0x00},
        {"AH=01h (Get Status of Last Operation)", 0x01},
        {"AH=02h (Read Sectors)", 0x02},
        {"AH=03h (Write Sectors)", 0x03},
        {"AH=04h (Verify Sectors)", 0x04},
        {"AH=05h (Format Track)", 0x05},
        {"AH=08h (Get drive parameters)", 0x08},
        {"AH=09h (Set drive parameters)", 0x09},
        {"AH=0Ah (Read Sectors Long)", 0x0A},
        {"AH=0Bh (Write Sectors Long)", 0x0B},
        {"AH=0Ch (Seek to cylinder)", 0x0C},
        {"AH=0Dh (Reset hard drives)", 0x0D},
        {"AH=10h (Check if drive ready)", 0x10},
        {"AH=11h (Recalibrate drive)", 0x11},
        {"AH=14h (Controller internal diagnostic)", 0x14},
        {"AH=15h (Get disk type)", 0x15},
        {"AH=41h (Check INT13 Extensions)", 0x41},
    };
    for (const Item& item : kItems) {
        AddFunctionItem(menu, item.text, &switches[item.slot]);
    }
}

void BiosX86::BuildInt67Menu(common::ObjectNode* menu, bool* switches, int32_t, uint32_t) {
    // The VCPI entry at DEh lies far beyond the rest, so the array needs at least DFh (223) slots,
    // although 5Eh-DDh have no items.
    static const Item kItems[] = {
        {"AH=40h (Get EMM status)", 0x40},
        {"AH=41h (Get memory segment for mapping)", 0x41},
        {"AH=42h (Get number of total and free memory pages)", 0x42},
        {"AH=43h (Get handle and allocate memory pages)", 0x43},
        {"AH=44h (Map memory to address space)", 0x44},
        {"AH=45h (Release handle and free memory pages)", 0x45},
        {"AH=46h (Get EMM version)", 0x46},
        {"AH=47h (Save mapping state)", 0x47},
        {"AH=48h (Restore mapping state)", 0x48},
        {"AH=4Bh (Get number of handles)", 0x4B},
        {"AH=4Ch (Get number of pages owned by handle)", 0x4C},
        {"AH=4Dh (Get pages list for all handles)", 0x4D},
        {"AH=4Eh (Get/set page mapping)", 0x4E},
        {"AH=4Fh (Get/set partial page mapping)", 0x4F},
        {"AH=50h (Map/unmap multiple pages)", 0x50},
        {"AH=51h (Reallocate pages)", 0x51},
        {"AH=52h (Get/set handle attributes)", 0x52},
        {"AH=53h (Get/set handle name)", 0x53},
        {"AH=54h (Get handle directory)", 0x54},
        {"AH=55h (Change page mapping and jump)", 0x55},
        {"AH=56h (Change page mapping and call)", 0x56},
        {"AH=57h (Move/exchange memory region)", 0x57},
        {"AH=58h (Get mappable physical addresses)", 0x58},
        {"AH=59h (Get memory hardware information)", 0x59},
        {"AH=5Ah (Allocate standard/raw memory pages)", 0x5A},
        {"AH=5Bh (Alternate mapping register set)", 0x5B},
        {"AH=5Ch (Prepare memory hardware for warm boot)", 0x5C},
        {"AH=5Dh (Enable/disable OS specific functions)", 0x5D},
        {"AH=DEh (VCPI services)", 0xDE},
    };
    for (const Item& item : kItems) {
        AddFunctionItem(menu, item.text, &switches[item.slot]);
    }
}

}  // namespace emu
