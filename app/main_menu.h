// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's menu bar: ten top menus. The window's own commands (run control, snapshots,
// views, start-up options, machine, renderer and sound choices, language, About) are built once;
// seven menus also hold entries built from the current controller's menu models, which the
// machine and its devices fill. Those entries carry their model node in their tag (every other
// entry has tag 0), so that a machine switch can remove exactly them and build them again.
#pragma once

#include <array>

#include "common/strings.h"
#include "gui/menu.h"

namespace common {
class ObjectNode;
}

namespace app {

// The value of a machine entry of the Computer menu: the catalogue index in bits 0-9, the
// sub-model in bits 10-15.
constexpr int kMachineIndexMask = 0x3FF;
constexpr int kSubmodelShift = 10;
constexpr int kSubmodelMask = 0x3F;

class MainMenu : public gui::MenuBar {
public:
    explicit MainMenu(gui::Widget* owner, gui::NativeMenu handle = nullptr)
        : gui::MenuBar(owner, handle) {}
    // Removes the model-built entries first.
    ~MainMenu() override;

    // Removes (unless keepItems) the model-built entries of the seven model-fed menus and,
    // unless removeOnly, builds them again from the owner window's controller for six of them
    // (the drives menu builds its own). False without a controller or when a model could not
    // be read.
    bool AttachCoreMenus(bool keepItems, bool removeOnly);
    // Appends the entries of the node's children to menu; false for a null node or menu.
    static bool FillFromModel(common::ObjectNode* node, gui::PopupMenu* menu);
    // The caption of a model node's entry: its name, each character cut to 8 bits.
    static common::WideString ModelCaption(common::ObjectNode* node);
    // The caption that a model node's entry shows now: for a node with a UI text id, the text of
    // the current language (the node's own name was taken in the language of its building, and
    // cut to 8 bits it would spoil a Russian text); otherwise ModelCaption.
    static common::WideString EntryCaption(common::ObjectNode* node);
    // Computer, Drives, Input, Debug, Video, Sound and Settings, in this order.
    std::array<gui::PopupMenu*, 7> ModelMenus() const {
        return {computerMenu, drivesMenu, inputMenu, debugMenu, videoMenu, soundMenu, settingsMenu};
    }

    // Entries and menus that the window addresses; null until BuildMainMenu sets them.
    gui::MenuItem* startItem = nullptr;
    gui::MenuItem* pauseItem = nullptr;
    gui::MenuItem* stopItem = nullptr;
    gui::MenuItem* saveStateItem = nullptr;
    gui::MenuItem* loadStateItem = nullptr;
    gui::PopupMenu* emulationMenu = nullptr;
    gui::PopupMenu* computerMenu = nullptr;
    gui::PopupMenu* drivesMenu = nullptr;
    gui::PopupMenu* inputMenu = nullptr;
    gui::PopupMenu* debugMenu = nullptr;
    gui::PopupMenu* viewMenu = nullptr;
    gui::PopupMenu* videoMenu = nullptr;
    gui::PopupMenu* soundMenu = nullptr;
    gui::PopupMenu* settingsMenu = nullptr;
    gui::PopupMenu* helpMenu = nullptr;
    gui::MenuItem* consoleWindowItem = nullptr;
    gui::MenuItem* emulationScreenItem = nullptr;
};

// PopupMenu::AddCheckItem with the caption of a UI text id, which the entry keeps; null when
// the entry could not be added.
gui::MenuItem* AddCheckItemById(gui::PopupMenu* menu, int textId);

}  // namespace app
