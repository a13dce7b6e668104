// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/main_menu.h"

#include <string>
#include <utility>

#include "app/main_window.h"
#include "common/locale.h"
#include "common/object_node.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"

namespace app {

namespace {

// UI text ids of the menus and entries.
enum TextId : int {
    // Each number goes to CLocale::GetText and may be stored as an entry's textId, so it must stay
    // the number of the same text in the language tables. The toolbar captions in language.cpp use
    // their own constants for 7, 8 and 9; change both places together.
    kTextLanguage = 0,
    kTextAbout = 5,
    kTextEmulation = 6,
    kTextStart = 7,
    kTextStop = 8,
    kTextPause = 9,
    kTextSynchronization = 10,
    kTextFastInit = 11,
    kTextSaveState = 12,
    kTextLoadState = 13,
    kTextExit = 14,
    kTextComputer = 15,
    kTextDrives = 16,
    kTextVideo = 17,
    kTextSound = 18,
    kTextInput = 19,
    kTextDebug = 20,
    kTextView = 21,
    kTextSettings = 22,
    kTextHelp = 23,
    kTextMaximizeOnStartup = 24,
    kTextAutoStart = 25,
    kTextToolbar = 26,
    kTextEmulationScreen = 27,
    kTextConsoleWindow = 28,
    kTextCaptureMouse = 29,
    kTextRenderer = 80,
};

// Kinds of the controller's menu models.
constexpr int kModelComputer = 1;
// AttachCoreMenus passes these kinds to EmulationControl::GetMenu, so they must agree with the
// controller's numbering; gaps between them do not matter.
constexpr int kModelVideo = 3;
constexpr int kModelSound = 4;
constexpr int kModelInput = 5;
constexpr int kModelDebug = 7;
constexpr int kModelSettings = 10;

// Passes a null item through, so that a caller can wrap the call that creates an entry and test
// one result for both steps. The value tells apart entries that share a handler; -1 stands where
// no value is given.
gui::MenuItem* WithHandler(gui::MenuItem* item, gui::MenuHandler handler, int value = -1) {
    if (item != nullptr) {
        item->handler = handler;
        item->value = value;
    }
    return item;
}

// The machine catalogue: single machines as radio entries, machines with sub-models as
// submenus of their sub-models; a null entry is a separator.
bool AddMachines(gui::PopupMenu* menu, emu::AppSettings& settings) {
    // The index counts separators too, so an entry's value is the machine's position in the
    // catalogue and not its position among the visible machines.
    for (int i = 0; i < settings.MachineCount(); ++i) {
        emu::PcMachine* machine = settings.GetMachine(i);
        if (machine == nullptr) {
            menu->AddSeparator(false);
            continue;
        }
        const common::WideString name = machine->GetWideText();
        bool separatorBefore = false;
        // A machine without a sub-model 0 has none at all and becomes a single entry.
        if (machine->GetSubmodelName(0, &separatorBefore) == nullptr) {
            gui::MenuItem* entry = menu->AddCheckItem(name, true, true);
            if (entry == nullptr) {
                return false;
            }
            // Tag 0 sets catalogue entries apart from those of the controller's models, whose tag
            // is the address of their node. AttachCoreMenus removes entries by this tag.
            entry->tag = 0;
            WithHandler(entry, MainWindow::OnMachineCommand, i);
            continue;
        }
        gui::PopupMenu* submenu = menu->AddSubMenu(name, true, true, true);
        if (submenu == nullptr) {
            return false;
        }
        submenu->tag = 0;
        // The submenu holds the plain catalogue index; only its entries add a sub-model number.
        submenu->value = i;
        submenu->updateHandler = MainWindow::UpdateMachineSubmenu;
        // There is no count to ask for: the first null name ends the list.
        for (int j = 0;; ++j) {
            separatorBefore = false;
            const char* submodel = machine->GetSubmodelName(j, &separatorBefore);
            if (submodel == nullptr) {
                break;
            }
            if (separatorBefore) {
                submenu->AddSeparator(false);
            }
            gui::MenuItem* entry = submenu->AddCheckItem(common::WideString(submodel), true, true);
            if (entry == nullptr) {
                return false;
            }
            // Packs both choices into one value: sub-model 2 of machine 3 is (2 << kSubmodelShift)
            // | 3. Sub-model 0 gives just the machine index, the same form as a single machine.
            // Machine indexes must stay below 1 << kSubmodelShift, or the two parts would overlap.
            WithHandler(entry, MainWindow::OnMachineCommand, (j << kSubmodelShift) | i);
        }
    }
    return true;
}

bool AddRenderers(gui::PopupMenu* menu, emu::AppSettings& settings) {
    // A null renderer still gets an entry, and the value is the catalogue index in either case.
    for (int i = 0; i < settings.RendererCount(); ++i) {
        const emu::VideoRenderer* renderer = settings.GetRenderer(i);
        common::WideString caption(renderer != nullptr ? renderer->GetName() : "Unknown");
        if (renderer != nullptr) {
            // The caption joins the renderer's own name and a table text, for example "OpenGL" and
            // the word for renderer, so no single text id could stand for it.
            caption.Append(" ");
            caption.AppendWide(common::CLocale::GetText(kTextRenderer));
        }
        if (WithHandler(menu->AddCheckItem(caption, true, false), MainWindow::OnRendererCommand,
                        i) == nullptr) {
            return false;
        }
    }
    return true;
}

bool AddSoundOutputs(gui::PopupMenu* menu, emu::AppSettings& settings) {
    // As with the renderers, the value is the index in the settings' catalogue, so the order of
    // registration decides both the menu order and the values.
    for (int i = 0; i < settings.SoundOutputCount(); ++i) {
        const emu::SoundOutput* output = settings.GetSoundOutput(i);
        const common::WideString caption(output != nullptr ? output->GetName() : "Unknown Sound");
        if (WithHandler(menu->AddCheckItem(caption, true, false), MainWindow::OnSoundOutputCommand,
                        i) == nullptr) {
            return false;
        }
    }
    return true;
}

// Reports no failure: the caller goes on building the menu even when the language submenu cannot
// be made.
void AddLanguages(gui::PopupMenu* menu) {
    gui::PopupMenu* languages = menu->AddSubMenuById(kTextLanguage);
    if (languages == nullptr) {
        return;
    }
    // Tables without a name are skipped but keep their number: if table 1 had no name, the entry
    // for table 2 would still hold 2, which is what OnLanguageCommand passes to CLocale::Select.
    for (int i = 0; i < common::CLocale::kTableCount; ++i) {
        if (const char* name = common::CLocale::Name(i)) {
            WithHandler(languages->AddItem(common::WideString(name), true),
                        MainWindow::OnLanguageCommand, i);
        }
    }
}

}  // namespace

// Looks the text up in the current language and also keeps its id, so that Relocalize can replace
// the caption after a language change. A null menu gives a null item, which WithHandler passes on
// to the caller's check.
gui::MenuItem* AddCheckItemById(gui::PopupMenu* menu, int textId) {
    if (menu == nullptr) {
        return nullptr;
    }
    gui::MenuItem* item = menu->AddCheckItem(common::CLocale::GetText(textId), true, false);
    if (item != nullptr) {
        item->textId = textId;
    }
    return item;
}

// Only removes: with removeOnly set, AttachCoreMenus returns before it looks for the owner window
// or the controller, so neither is needed at this point.
MainMenu::~MainMenu() {
    AttachCoreMenus(false, true);
}

// Keeps the low 8 bits of each character and builds the text again from those bytes: 'A' (0x41)
// comes through unchanged, while U+0410 would be cut to 0x10. A caption outside 8 bits therefore
// has to come through a text id.
common::WideString MainMenu::ModelCaption(common::ObjectNode* node) {
    // Model names are plain 8-bit texts; texts of the UI tables come with the text id.
    const common::WideString& name = node->Caption();
    std::string narrow;
    narrow.reserve(static_cast<size_t>(name.Length()));
    for (int i = 0; i < name.Length(); ++i) {
        narrow.push_back(static_cast<char>(name.WideCharAt(i) & 0xFF));
    }
    return common::WideString(narrow.c_str());
}

// Prefers the table text in the current language. A negative id, or an id whose lookup gives an
// empty text, falls back to the model's own caption.
common::WideString MainMenu::EntryCaption(common::ObjectNode* node) {
    if (node->TextId() >= 0) {
        common::WideString text = common::CLocale::GetText(node->TextId(), "");
        if (!text.IsEmpty()) {
            return text;
        }
    }
    return ModelCaption(node);
}

// Replaces the controller's part of the menus: (false, false) removes the old entries and adds the
// current ones, (false, true) only removes, and (true, false) adds without removing. Returns false
// when there is no controller or a model cannot be added; entries removed by then stay removed.
bool MainMenu::AttachCoreMenus(bool keepItems, bool removeOnly) {
    if (!keepItems) {
        for (gui::PopupMenu* menu : ModelMenus()) {
            if (menu != nullptr) {
                menu->RemoveItemsByTag(0, false);
            }
        }
    }
    if (removeOnly) {
        return true;
    }
    auto* window = dynamic_cast<MainWindow*>(GetOwner());
    emu::EmulationControl* core = window != nullptr ? window->core : nullptr;
    if (core == nullptr) {
        return false;
    }
    const std::pair<int, gui::PopupMenu*> models[] = {
        {kModelComputer, computerMenu}, {kModelInput, inputMenu}, {kModelDebug, debugMenu},
        {kModelVideo, videoMenu},       {kModelSound, soundMenu}, {kModelSettings, settingsMenu}};
    for (const auto& [kind, menu] : models) {
        if (menu == nullptr) {
            continue;
        }
        common::ObjectNode* node = core->GetMenu(kind);
        if (node != nullptr && node->ChildCount() > 0) {
            menu->AddSeparator(true);
            if (!FillFromModel(node, menu)) {
                return false;
            }
        } else if (menu->Count() > 0 && menu->GetChild(menu->Count() - 1)->separator) {
            // Nothing from the model follows, so a separator at the end of the menu would divide
            // nothing.
            menu->RemoveItem(menu->Count() - 1);
        }
    }
    // FillFromModel captions entries with the model's own text and only stores their text ids;
    // this step puts in the texts of the current language, so it has to come after the filling.
    Relocalize();
    return true;
}

// Walks the model depth first and adds one entry per node, submenus through recursion. An entry
// that cannot be made is passed over and the rest still follow; false means only that node or menu
// was null.
bool MainMenu::FillFromModel(common::ObjectNode* node, gui::PopupMenu* menu) {
    if (node == nullptr || menu == nullptr) {
        return false;
    }
    for (int i = 0; i < node->ChildCount(); ++i) {
        common::ObjectNode* child = node->Child(i);
        if (child == nullptr) {
            continue;
        }
        gui::MenuItem* entry = nullptr;
        // Children are tested for first, so a checkable node that has children becomes a submenu
        // and not a check entry.
        if (child->ChildCount() > 0) {
            gui::PopupMenu* submenu = menu->AddSubMenu(ModelCaption(child), child->IsEnabled(),
                                                       child->IsCheckable(), false);
            if (submenu != nullptr) {
                submenu->textId = child->TextId();
            }
            // A submenu that could not be made is null here; the call returns at once, and the
            // null entry is skipped below.
            FillFromModel(child, submenu);
            entry = submenu;
        } else if (child->IsSeparator()) {
            const int next = i + 1;
            common::ObjectNode* following = next < node->ChildCount() ? node->Child(next) : nullptr;
            // Of a run of separators only the last is added, and one at the end of the model is
            // dropped. For A, separator, separator, B: the first sees another separator next and
            // is left out, the second sees B and is added.
            if (next < node->ChildCount() && (following == nullptr || !following->IsSeparator())) {
                if (gui::MenuItem* separator = menu->AddSeparator(false)) {
                    // Tagged like the other model entries, so that it is removed together with
                    // them.
                    separator->tag = reinterpret_cast<uintptr_t>(child);
                }
            }
            continue;
        } else if (child->IsRadio()) {
            // Radio is tested before checkable, so a node that is both gets a radio entry.
            entry = menu->AddCheckItem(ModelCaption(child), child->IsEnabled(), true);
        } else if (child->IsCheckable()) {
            entry = menu->AddCheckItem(ModelCaption(child), child->IsEnabled(), false);
        } else {
            entry = menu->AddItem(ModelCaption(child), child->IsEnabled());
        }
        if (entry == nullptr) {
            continue;
        }
        entry->textId = child->TextId();
        const bool checked = child->IsChecked();
        if (entry->checked != checked) {
            entry->checked = checked;
            entry->Update(true, false);
        }
        // The entry does not own its node: it must be removed before the node is destroyed, or the
        // tag would hold a dangling address.
        entry->tag = reinterpret_cast<uintptr_t>(child);
        entry->handler = MainWindow::OnModelNodeCommand;
    }
    return true;
}

// Builds the menu bar from nothing and keeps in bar the menus and entries that other code needs
// later. The first failure of a checked step returns false and leaves what was built so far in
// place.
bool MainWindow::BuildMainMenu() {
    MainMenu* bar = Menu();
    if (bar == nullptr) {
        return false;
    }
    // Emptied first, so that a second call builds the menus anew instead of adding another set.
    bar->RemoveAll();

    // Emulation
    bar->emulationMenu = bar->AddSubMenuById(kTextEmulation);
    gui::PopupMenu* menu = bar->emulationMenu;
    if (menu == nullptr) {
        return false;
    }
    bar->startItem = WithHandler(menu->AddItemById(kTextStart), OnStartCommand);
    bar->stopItem = WithHandler(menu->AddItemById(kTextStop), OnStopCommand);
    if (bar->startItem == nullptr || bar->stopItem == nullptr ||
        menu->AddSeparator(false) == nullptr) {
        return false;
    }
    bar->pauseItem = WithHandler(AddCheckItemById(menu, kTextPause), OnPauseCommand);
    if (bar->pauseItem == nullptr || menu->AddSeparator(false) == nullptr ||
        WithHandler(AddCheckItemById(menu, kTextSynchronization), OnSynchronizationCommand) ==
            nullptr ||
        WithHandler(AddCheckItemById(menu, kTextFastInit), OnFastInitCommand) == nullptr ||
        menu->AddSeparator(false) == nullptr) {
        return false;
    }
    bar->saveStateItem = WithHandler(menu->AddItemById(kTextSaveState), OnSaveStateCommand);
    bar->loadStateItem = WithHandler(menu->AddItemById(kTextLoadState), OnLoadStateCommand);
    if (bar->saveStateItem == nullptr || bar->loadStateItem == nullptr ||
        menu->AddSeparator(false) == nullptr ||
        WithHandler(menu->AddItemById(kTextExit), OnExitCommand) == nullptr) {
        return false;
    }

    // Computer
    bar->computerMenu = bar->AddSubMenuById(kTextComputer);
    if (bar->computerMenu == nullptr || !AddMachines(bar->computerMenu, settings)) {
        return false;
    }
    // Drives: built with the drive slots.
    bar->drivesMenu = bar->AddSubMenuById(kTextDrives);
    if (bar->drivesMenu == nullptr) {
        return false;
    }
    // Video and Sound
    bar->videoMenu = bar->AddSubMenuById(kTextVideo);
    if (bar->videoMenu == nullptr || !AddRenderers(bar->videoMenu, settings)) {
        return false;
    }
    bar->soundMenu = bar->AddSubMenuById(kTextSound);
    if (bar->soundMenu == nullptr || !AddSoundOutputs(bar->soundMenu, settings)) {
        return false;
    }
    // Input: a plain entry; its handler keeps the check mark.
    bar->inputMenu = bar->AddSubMenuById(kTextInput);
    if (bar->inputMenu == nullptr || WithHandler(bar->inputMenu->AddItemById(kTextCaptureMouse),
                                                 OnCaptureMouseCommand) == nullptr) {
        return false;
    }
    bar->debugMenu = bar->AddSubMenuById(kTextDebug);
    if (bar->debugMenu == nullptr) {
        return false;
    }
    // View
    bar->viewMenu = bar->AddSubMenuById(kTextView);
    menu = bar->viewMenu;
    if (menu == nullptr) {
        return false;
    }
    bar->emulationScreenItem =
        WithHandler(AddCheckItemById(menu, kTextEmulationScreen), OnEmulationScreenCommand);
    bar->consoleWindowItem =
        WithHandler(AddCheckItemById(menu, kTextConsoleWindow), OnConsoleWindowCommand);
    menu->AddSeparator(false);
    if (bar->emulationScreenItem == nullptr || bar->consoleWindowItem == nullptr ||
        WithHandler(AddCheckItemById(menu, kTextToolbar), OnToolbarCommand, 0) == nullptr) {
        return false;
    }
    // Settings
    bar->settingsMenu = bar->AddSubMenuById(kTextSettings);
    menu = bar->settingsMenu;
    // Both options share one handler, and the value tells it which was chosen: 0 for maximizing at
    // start-up, 1 for starting the machine automatically.
    if (menu == nullptr ||
        WithHandler(AddCheckItemById(menu, kTextMaximizeOnStartup), OnStartupOptionCommand, 0) ==
            nullptr ||
        WithHandler(AddCheckItemById(menu, kTextAutoStart), OnStartupOptionCommand, 1) == nullptr) {
        return false;
    }
    menu->AddSeparator(false);
    AddLanguages(menu);
    // Help
    bar->helpMenu = bar->AddSubMenuById(kTextHelp);
    if (bar->helpMenu == nullptr ||
        WithHandler(bar->helpMenu->AddItemById(kTextAbout), ShowAbout) == nullptr) {
        return false;
    }

    // Comes after the fixed entries, so that the controller's follow them in each menu. The result
    // is not checked, as false is also the answer while the window has no controller, and the
    // fixed menus are usable without one.
    bar->AttachCoreMenus(false, false);
    BuildDrivesMenu();
    // Last, so that the refresh also covers the entries added by the two calls before it.
    bar->RefreshAll();
    return true;
}

}  // namespace app
