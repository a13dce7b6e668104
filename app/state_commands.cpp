// SPDX-License-Identifier: GPL-2.0-or-later
// "Save State" (F11) and "Load State" (F12): the machine's whole state written to or read from
// its one snapshot file, "<machine id>.sav" in the "states" folder of the user's data folder.
// Each asks first in a yes-or-no box; a stopped machine is loaded without asking. A machine that
// runs unpaused is held while the box is open and resumed afterwards when the command held it.
// A save or load that fails is told in a message box with the file's full path and the reason
// (the controller's console has its own line too).
#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/notices.h"
#include "common/locale.h"
#include "emu/control/emulation_control.h"
#include "emu/storage/disk_image.h"
#include "gui/qt/qt_dialog.h"

namespace app {
namespace {

constexpr int kTextLoadQuestion = 69;
constexpr int kTextSaveQuestion = 70;
constexpr int kTextConfirmation = 71;

common::WideString BoxText(int id) {
    return common::CLocale::GetText(id);
}

void RefreshAfterCommand(MainWindow* window, gui::MenuItem* item) {
    item->RefreshAll();
    window->UpdateCommandStates();
}

// Tells of the controller's last snapshot failure, when there was one.
void TellSnapshotFailure(MainWindow* window, int textId) {
    const emu::EmulationControl* core = window->core;
    if (core->snapshotFailure.IsEmpty()) {
        return;
    }
    TellUser(window, gui::MessageBoxDialog::kKindError, common::CLocale::GetText(kTextError),
             FillInText(textId, {core->snapshotFile, HostText(core->snapshotFailure.CStr())}));
}

}  // namespace

bool MainWindow::OnSaveStateCommand(gui::MenuItem* item, int /*index*/, int op, int /*param*/) {
    MainWindow* window = OfItem(item);
    emu::EmulationControl* core = window != nullptr ? window->core : nullptr;
    if (op == gui::kMenuUpdate) {
        SetItemEnabled(item, core != nullptr && core->loopActive);
        return true;
    }
    if (op != gui::kMenuCommand || core == nullptr || !core->loopActive) {
        return false;
    }
    const bool wasPaused = core->paused;
    if (!wasPaused) {
        core->Pause(false);
    }
    bool refresh = !wasPaused;
    gui::qt::QtMessageBoxDialog box;
    box.SetKind(gui::MessageBoxDialog::kKindQuestion);
    box.SetText(BoxText(kTextSaveQuestion));
    box.SetTitle(BoxText(kTextConfirmation));
    if (box.Run(window) && box.GetResult() == gui::kResultOk) {
        common::PathString defaultFile;
        if (!core->SaveStateToFile(defaultFile, false)) {
            TellSnapshotFailure(window, kTextStateNotSaved);
        }
        refresh = true;
    }
    if (!wasPaused && core->paused) {
        core->Resume();
    }
    if (refresh) {
        RefreshAfterCommand(window, item);
    }
    return true;
}

bool MainWindow::OnLoadStateCommand(gui::MenuItem* item, int /*index*/, int op, int /*param*/) {
    MainWindow* window = OfItem(item);
    emu::EmulationControl* core = window != nullptr ? window->core : nullptr;
    if (op == gui::kMenuUpdate) {
        SetItemEnabled(item, core != nullptr);
        return true;
    }
    if (op != gui::kMenuCommand || core == nullptr) {
        return false;
    }
    const bool pausedHere = core->running && !core->paused;
    if (pausedHere) {
        core->Pause(false);
    }
    bool refresh = pausedHere;
    gui::qt::QtMessageBoxDialog box;
    box.SetKind(gui::MessageBoxDialog::kKindInformation);
    bool load = true;
    if (core->running) {
        load = box.ShowMessage(window, BoxText(kTextLoadQuestion), BoxText(kTextConfirmation)) &&
               box.GetResult() == gui::kResultOk;
    } else {
        window->GiveSoundOutputWindow();
    }
    if (load) {
        common::PathString defaultFile;
        core->LoadStateFromFile(defaultFile, false);
        TellSnapshotFailure(window, kTextStateNotLoaded);
        // The slots hold what the snapshot mounted.
        const bool running = core->running;
        const int total = core->GetDriveCounts(nullptr, nullptr, nullptr, nullptr);
        for (int slot = 0; slot < total; ++slot) {
            ShowDriveIndicator(core->GetDrive(slot), running, true);
        }
        refresh = true;
    }
    if (pausedHere && core->running && core->paused) {
        core->Resume();
    }
    if (refresh) {
        RefreshAfterCommand(window, item);
    }
    return true;
}

}  // namespace app
