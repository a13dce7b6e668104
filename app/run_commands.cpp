// SPDX-License-Identifier: GPL-2.0-or-later
// The commands of the menus and the toolbar: start, stop and pause, the synchronisation
// switches, the views, the start-up options, the choice of machine, renderer and sound output,
// and the entries built from the controller's menu models. A command that starts a slow
// controller operation first disables its own entry and the buttons that could start a
// competing one; the refresh that follows enables them again from the controller's new state.
#include <initializer_list>

#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/window_handle.h"
#include "common/object_node.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine.h"
#include "emu/cpu/cpu_interface.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"
#include "gui/widget.h"

namespace app {

namespace {

void EnableControl(gui::Control* control, bool enabled) {
    if (control != nullptr && control->IsEnabled(false) != enabled) {
        control->SetEnabled(enabled);
    }
}

// The synchronisation switches apply while the processor does not run flat out by itself.
bool SyncSwitchesApply(emu::EmulationControl* core) {
    if (core == nullptr) {
        return false;
    }
    if (!core->threadLive || !core->machine) {
        return true;
    }
    emu::CpuInterface* cpu = core->machine->GetMainCpu();
    return cpu == nullptr || !cpu->RunsAtMaxSpeed();
}

// The machine's current sub-model, or -1 without a machine.
int CurrentSubmodel(emu::EmulationControl* core) {
    return core != nullptr && core->machine ? core->machine->SetSubmodel(-1) : -1;
}

// The states of an entry that an update gives it.
struct ItemState {
    bool enabled;
    bool checked;
};

// The frame of the commands below: nothing without a window; an update gives the entry the
// states that state reads and answers true; a command answers what act answers.
template <typename State, typename Act>
bool MenuCommand(gui::MenuItem* item, int op, State state, Act act) {
    MainWindow* window = MainWindow::OfItem(item);
    if (window == nullptr) {
        return false;
    }
    if (op == gui::kMenuUpdate) {
        const ItemState states = state(*window);
        MainWindow::SetItemStates(item, states.enabled, states.checked);
        return true;
    }
    return op == gui::kMenuCommand && act(*window);
}

// A switch that the command inverts and that is always enabled; after runs once it changed.
template <typename After>
bool ToggleCommand(gui::MenuItem* item, int op, bool& (*setting)(MainWindow&), After after) {
    return MenuCommand(
        item, op,
        [setting](MainWindow& window) {
            return ItemState{true, setting(window)};
        },
        [item, setting, after](MainWindow& window) {
            bool& on = setting(window);
            on = !on;
            after(window, on);
            item->Refresh(-1);
            return true;
        });
}

// A slow controller operation in the frame the top of this file describes: the entry and the
// buttons are disabled, operation runs, and the refresh enables them again.
template <typename Operation>
void SlowOperation(gui::MenuItem* item, MainWindow& window,
                   std::initializer_list<gui::Control*> buttons, Operation operation) {
    MainWindow::SetItemEnabled(item, false);
    for (gui::Control* button : buttons) {
        EnableControl(button, false);
    }
    operation();
    item->RefreshAll();
    window.UpdateCommandStates();
}

bool Running(const MainWindow& window) {
    return window.core != nullptr && window.core->running;
}

// Runs the menu entry of a toolbar button.
void InvokeFromButton(gui::Widget* widget, gui::MenuItem* MainMenu::*entry) {
    MainWindow* window = MainWindow::Of(widget);
    MainMenu* menu = window != nullptr ? window->Menu() : nullptr;
    if (menu != nullptr && menu->*entry != nullptr) {
        (menu->*entry)->Invoke(-1);
    }
}

}  // namespace

void MainWindow::SetItemEnabled(gui::MenuItem* item, bool enabled) {
    if (item != nullptr && item->enabled != enabled) {
        item->enabled = enabled;
        item->Update(true, false);
    }
}

void MainWindow::SetItemStates(gui::MenuItem* item, bool enabled, bool checked) {
    if (item == nullptr || (item->enabled == enabled && item->checked == checked)) {
        return;
    }
    item->enabled = enabled;
    item->checked = checked;
    item->Update(true, false);
}

void MainWindow::DisableStart() {
    if (MainMenu* menu = Menu()) {
        SetItemEnabled(menu->startItem, false);
    }
    EnableControl(startButton, false);
}

void MainWindow::UpdateCommandStates() {
    MainMenu* menu = Menu();
    if (menu == nullptr) {
        return;
    }
    if (menu->startItem != nullptr) {
        EnableControl(startButton, menu->startItem->enabled);
    }
    if (menu->pauseItem != nullptr) {
        EnableControl(pauseButton, menu->pauseItem->enabled);
        SetButtonPressed(pauseButton, menu->pauseItem->checked);
    }
    if (menu->stopItem != nullptr) {
        EnableControl(stopButton, menu->stopItem->enabled);
    }
}

bool MainWindow::OnStartCommand(gui::MenuItem* item, int, int op, int) {
    return MenuCommand(
        item, op,
        [item](MainWindow& window) {
            return ItemState{window.core != nullptr && !window.core->running, item->checked};
        },
        [item](MainWindow& window) {
            emu::EmulationControl* core = window.core;
            if (core == nullptr) {
                return false;
            }
            if (core->running) {
                return true;
            }
            const bool capture = window.settings.EmuCaptureMouseOnDblClick;
            SlowOperation(item, window, {window.startButton}, [&] {
                window.GiveSoundOutputWindow();
                core->Start(false, false);
                if (capture && window.screenView != nullptr) {
                    window.screenView->GetCursor()->SetKind(kCursorHand);
                }
            });
            if (capture) {
                window.cursorModified = true;
            }
            return true;
        });
}

bool MainWindow::OnStopCommand(gui::MenuItem* item, int, int op, int) {
    return MenuCommand(
        item, op,
        [item](MainWindow& window) {
            return ItemState{Running(window), item->checked};
        },
        [item](MainWindow& window) {
            if (!Running(window)) {
                return false;
            }
            SlowOperation(item, window, {window.stopButton, window.pauseButton},
                          [&] { window.core->Stop(); });
            return true;
        });
}

bool MainWindow::OnPauseCommand(gui::MenuItem* item, int, int op, int) {
    return MenuCommand(
        item, op,
        [](MainWindow& window) {
            return ItemState{Running(window), Running(window) && window.core->paused};
        },
        [item](MainWindow& window) {
            if (!Running(window)) {
                return false;
            }
            SlowOperation(item, window, {window.pauseButton}, [&] {
                if (!window.core->paused) {
                    window.core->Pause(true);
                } else {
                    window.core->Resume();
                }
            });
            return true;
        });
}

bool MainWindow::OnSynchronizationCommand(gui::MenuItem* item, int, int op, int) {
    return MenuCommand(
        item, op,
        [](MainWindow& window) {
            return ItemState{SyncSwitchesApply(window.core),
                             window.core != nullptr && window.core->sync};
        },
        [item](MainWindow& window) {
            emu::EmulationControl* core = window.core;
            if (core == nullptr) {
                return false;
            }
            const bool sync = !core->sync;
            core->sync = sync;
            core->pacing = sync;
            item->Refresh(-1);
            return true;
        });
}

bool MainWindow::OnFastInitCommand(gui::MenuItem* item, int, int op, int) {
    return MenuCommand(
        item, op,
        [](MainWindow& window) {
            return ItemState{SyncSwitchesApply(window.core), window.settings.EmuFastInit};
        },
        [item](MainWindow& window) {
            bool& fastInit = window.settings.EmuFastInit;
            const bool wasOn = fastInit;
            fastInit = !fastInit;
            if (emu::EmulationControl* core = window.core) {
                core->fastInit = fastInit;
                if (core->sync && wasOn) {
                    // Fast initialisation was just switched off: pacing starts at once.
                    core->pacing = true;
                }
            }
            item->Refresh(-1);
            return true;
        });
}

bool MainWindow::OnExitCommand(gui::MenuItem* item, int, int op, int) {
    return MenuCommand(
        item, op,
        [item](MainWindow&) {
            return ItemState{true, item->checked};
        },
        [](MainWindow& window) {
            window.Close();
            return true;
        });
}

bool MainWindow::OnStartupOptionCommand(gui::MenuItem* item, int, int op, int) {
    if (item == nullptr || (item->value != 0 && item->value != 1)) {
        return false;
    }
    bool& (*setting)(MainWindow&) = item->value == 0
        ? +[](MainWindow& window) -> bool& { return window.settings.guiMaximizeOnStartup; }
    : +[](MainWindow& window) -> bool& { return window.settings.guiAutoStartEmulation; };
    return ToggleCommand(item, op, setting, [](MainWindow&, bool) {});
}

bool MainWindow::OnToolbarCommand(gui::MenuItem* item, int, int op, int) {
    return ToggleCommand(
        item, op, +[](MainWindow& window) -> bool& { return window.settings.guiShowToolbar; },
        [](MainWindow& window, bool show) {
            if (window.toolbar != nullptr) {
                window.toolbar->Show(show);
            }
        });
}

bool MainWindow::OnEmulationScreenCommand(gui::MenuItem* item, int, int op, int) {
    return MenuCommand(
        item, op,
        [](MainWindow& window) {
            return ItemState{Running(window), window.core != nullptr && !window.core->consoleMode};
        },
        [item](MainWindow& window) {
            if (!Running(window) || !window.core->consoleMode) {
                return false;
            }
            window.core->SetConsoleMode(false, true);
            window.InvalidateScreen();
            item->RefreshAll();
            return true;
        });
}

bool MainWindow::OnConsoleWindowCommand(gui::MenuItem* item, int, int op, int) {
    return MenuCommand(
        item, op,
        [](MainWindow& window) {
            return ItemState{window.core != nullptr,
                             window.core != nullptr && window.core->consoleMode};
        },
        [item](MainWindow& window) {
            if (window.core == nullptr || window.core->consoleMode) {
                return false;
            }
            window.core->SetConsoleMode(true, true);
            item->RefreshAll();
            return true;
        });
}

bool MainWindow::OnMachineCommand(gui::MenuItem* item, int, int op, int) {
    MainWindow* window = OfItem(item);
    if (window == nullptr) {
        return false;
    }
    const int index = item->value & kMachineIndexMask;
    const int submodel = (item->value >> kSubmodelShift) & kSubmodelMask;
    emu::EmulationControl* core = window->core;
    const bool free = core == nullptr || !core->running;
    const bool inRange = index < window->settings.MachineCount();
    if (op == gui::kMenuUpdate) {
        const int current = CurrentSubmodel(core);
        SetItemStates(item, free && inRange,
                      index == window->currentMachine && (current < 0 || current == submodel));
        return true;
    }
    if (op != gui::kMenuCommand || !free || !inRange) {
        return false;
    }
    if (index != window->currentMachine) {
        SetItemEnabled(item, false);
        window->settings.SetDefaultMachine(index);
        MainMenu* menu = window->Menu();
        if (menu != nullptr) {
            menu->AttachCoreMenus(false, true);
        }
        const bool hadCore = window->core != nullptr;
        if (window->settings.SelectMachine(&window->core, index)) {
            window->currentMachine = index;
            if (!hadCore) {
                window->AdoptCore();
            }
        }
        // The machine that was let go wrote its settings.
        window->TellMachineSettingsFailure(window->core);
        if (menu != nullptr) {
            menu->AttachCoreMenus(true, false);
        }
        window->BuildDrivesMenu();
        if (window->core != nullptr && window->core->machine) {
            window->core->machine->SetSubmodel(submodel);
        }
        window->UpdateTitle();
        item->RefreshAll();
        return true;
    }
    if (core != nullptr && core->machine && CurrentSubmodel(core) != submodel) {
        SetItemEnabled(item, false);
        core->machine->SetSubmodel(submodel);
        item->RefreshAll();
    }
    return true;
}

bool MainWindow::UpdateMachineSubmenu(gui::MenuItem* item, int) {
    MainWindow* window = OfItem(item);
    if (window == nullptr) {
        return false;
    }
    SetItemStates(item, true, (item->value & kMachineIndexMask) == window->currentMachine);
    return true;
}

namespace {

// The frame of the renderer and sound-output entries: an update enables the entry while no run
// is under way and checks the current entry of the catalogue (count and current are the
// settings'); a command for another entry of the catalogue disables its entry and Start, and
// choose makes the choice with the window and the settings.
template <typename Choose>
bool CatalogueCommand(gui::MenuItem* item, int op, int (emu::AppSettings::*count)() const,
                      int32_t emu::AppSettings::*current, Choose choose) {
    MainWindow* window = MainWindow::OfItem(item);
    if (window == nullptr) {
        return false;
    }
    emu::AppSettings& settings = window->settings;
    const bool free = window->core == nullptr || !window->core->running;
    const int index = item->value;
    const bool inRange = index >= 0 && index < (settings.*count)();
    if (op == gui::kMenuUpdate) {
        MainWindow::SetItemStates(item, free && inRange, index == settings.*current);
        return true;
    }
    if (op != gui::kMenuCommand || !inRange || index == settings.*current || !free) {
        return false;
    }
    MainWindow::SetItemEnabled(item, false);
    window->DisableStart();
    choose(*window, settings);
    item->RefreshAll();
    return true;
}

}  // namespace

bool MainWindow::OnRendererCommand(gui::MenuItem* item, int, int op, int) {
    return CatalogueCommand(
        item, op, &emu::AppSettings::RendererCount, &emu::AppSettings::rendererIndex,
        [item](MainWindow& window, emu::AppSettings& settings) {
            settings.SetDefaultRenderer(item->value);
            if (window.core != nullptr) {
                window.core->SetRenderer(settings.NewRenderer(settings.rendererIndex).release(),
                                         true);
            }
        });
}

bool MainWindow::OnSoundOutputCommand(gui::MenuItem* item, int, int op, int) {
    return CatalogueCommand(
        item, op, &emu::AppSettings::SoundOutputCount, &emu::AppSettings::soundOutputIndex,
        [item](MainWindow& window, emu::AppSettings& settings) {
            settings.SetDefaultSoundOutput(item->value);
            // A failure of the new choice is told again.
            window.soundFailureTold.Clear();
            std::unique_ptr<emu::SoundOutput> output =
                settings.NewSoundOutput(settings.soundOutputIndex);
            if (output == nullptr || window.core == nullptr) {
                return;
            }
            if (auto* host = dynamic_cast<emu::HostSoundOutput*>(output.get());
                host != nullptr && !host->NeedsNoWindow()) {
                host->SetOwnerWindow(HandleOfWidget(window.NativeWindow()));
            }
            if (window.core->SetSoundOutput(output.get())) {
                output.release();
            }
        });
}

bool MainWindow::OnModelNodeCommand(gui::MenuItem* item, int index, int op, int) {
    MainWindow* window = OfItem(item);
    auto* node = reinterpret_cast<common::ObjectNode*>(item != nullptr ? item->tag : 0);
    if (window == nullptr || index >= 0 || node == nullptr || window->core == nullptr) {
        return false;
    }
    if (op == gui::kMenuUpdate) {
        SetItemStates(item, node->IsEnabled(), node->IsChecked());
        return true;
    }
    if (op != gui::kMenuCommand) {
        return false;
    }
    // The node's actions reach into the machine's devices (a keyboard item types its key, a
    // trace switch changes what a device prints): they run while the emulation thread is parked,
    // as every other GUI-side change of the machine does.
    {
        const emu::SafePointHold hold(*window->core);
        node->Activate();
    }
    // The node and the nodes of its submenus may have renamed themselves.
    for (gui::MenuItem* entry = item; entry != nullptr && entry->handler == OnModelNodeCommand;
         entry = entry->parent) {
        if (auto* entryNode = reinterpret_cast<common::ObjectNode*>(entry->tag)) {
            entry->SetText(MainMenu::EntryCaption(entryNode));
        }
    }
    item->RefreshAll();
    return true;
}

void MainWindow::OnStartButton(gui::Widget* widget) {
    InvokeFromButton(widget, &MainMenu::startItem);
}

void MainWindow::OnPauseButton(gui::Widget* widget) {
    InvokeFromButton(widget, &MainMenu::pauseItem);
}

void MainWindow::OnStopButton(gui::Widget* widget) {
    InvokeFromButton(widget, &MainMenu::stopItem);
}

}  // namespace app
