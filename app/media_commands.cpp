// SPDX-License-Identifier: GPL-2.0-or-later
// The media commands of the drives menu and the drive indicators: "Load From File" (also a left
// double click on an indicator) mounts a file chosen in the open-file dialog, "Unload" takes the
// image out, "Latch" (also a right press on an indicator) opens or closes the drive's latch.
//
// A slot's medium reaches the machine's devices, so a slot is changed only while the emulation
// thread stands still: a machine that runs unpaused is paused around every change (and around
// the dialog), and resumed afterwards only when the command paused it itself.
#include "app/media_commands.h"
#include "app/command_pause.h"
#include "app/main_menu.h"
#include "app/main_window.h"
#include "common/files.h"
#include "common/locale.h"
#include "emu/control/emulation_control.h"
#include "emu/storage/disk_image.h"
#include "gui/labels.h"
#include "gui/qt/qt_dialog.h"

namespace app {
namespace {

constexpr int kTextAllFiles = 10000;
constexpr int32_t kMouseLeftDoubleClick = 0;
constexpr int32_t kMouseRightDown = 4;

// The menu's owner window when it has a controller.
MainWindow* WindowWithCore(gui::MenuItem* item) {
    MainWindow* window = MainWindow::OfItem(item);
    return window != nullptr && window->core != nullptr ? window : nullptr;
}

void GreyWhileRunning(gui::MenuItem* item) {
    if (item->enabled) {
        item->enabled = false;
        item->Update(true, false);
    }
}

// Lets the machine's drives see a change of the latch.
void ToggleLatch(emu::DiskImage* image) {
    image->NotifyOwner(true);
    image->latched = !image->latched;
    image->NotifyOwner(false);
}

// Asks for a file for the slot; the chosen path, or an empty one when none was chosen.
common::PathString ChooseImageFile(MainWindow* window, emu::DiskImage* image) {
    gui::qt::QtFileDialog dialog;
    common::PathString folder;
    if (image != nullptr) {
        common::WideString extension;
        common::WideString description;
        for (int i = 0; image->GetFileType(i, extension, description); ++i) {
            dialog.AddFilter(extension, description);
        }
        dialog.AddFilter(common::WideString("*"), common::CLocale::GetText(kTextAllFiles));
        folder = image->GetLastPath();
    } else {
        common::Folders::Init();
        folder = common::Folders::ProgramFolder;
    }
    common::PathString chosen;
    if (dialog.RunWithPath(window, folder) && dialog.GetResult() == gui::kResultOk) {
        chosen = dialog.GetPath();
    }
    return chosen;
}

// The file dialog for the slot and the mount of the chosen file. Whether a file was mounted
// (or tried).
bool LoadImage(MainWindow* window, emu::DiskImage* image) {
    emu::EmulationControl* core = window->core;
    CommandPause pause(core);
    const common::PathString file = ChooseImageFile(window, image);
    if (image == nullptr || file.IsEmpty() || !common::File::Exists(file)) {
        return false;
    }
    MountImageFile(core, image, file);
    return true;
}

}  // namespace

bool MountImageFile(emu::EmulationControl* core, emu::DiskImage* image,
                    const common::PathString& file) {
    const bool hadImage = image->IsMounted();
    const bool readOnly = image->IsReadOnly();
    const bool latched = image->latched;
    const common::PathString previous = image->path;
    image->Close();
    if (image->Open(file)) {
        return true;
    }
    core->console.PrintString(common::NarrowString("Error: Can not mount file to drive."), true);
    if (hadImage && image->Open(previous, readOnly)) {
        image->SetLatch(latched);
    }
    return false;
}

bool MainWindow::OnLoadImageCommand(gui::MenuItem* item, int /*index*/, int op, int /*param*/) {
    MainWindow* window = WindowWithCore(item);
    if (op == gui::kMenuUpdate) {
        SetItemEnabled(item, window != nullptr && window->core->GetDrive(item->value) != nullptr);
        return true;
    }
    if (op != gui::kMenuCommand || window == nullptr) {
        return false;
    }
    GreyWhileRunning(item);
    emu::DiskImage* image = window->core->GetDrive(item->value);
    if (LoadImage(window, image)) {
        ShowDriveIndicator(image, window->core->running, true);
    }
    item->RefreshAll();
    return true;
}

bool MainWindow::OnUnloadCommand(gui::MenuItem* item, int /*index*/, int op, int /*param*/) {
    MainWindow* window = WindowWithCore(item);
    if (op == gui::kMenuUpdate) {
        emu::DiskImage* image = window != nullptr ? window->core->GetDrive(item->value) : nullptr;
        SetItemEnabled(item, image != nullptr && image->IsMounted());
        return true;
    }
    if (op != gui::kMenuCommand || window == nullptr) {
        return false;
    }
    GreyWhileRunning(item);
    if (emu::DiskImage* image = window->core->GetDrive(item->value)) {
        CommandPause pause(window->core);
        image->Close();
        if (image->latched) {
            ToggleLatch(image);
        }
        ShowDriveIndicator(image, window->core->running, true);
    }
    item->RefreshAll();
    return true;
}

bool MainWindow::OnLatchCommand(gui::MenuItem* item, int /*index*/, int op, int /*param*/) {
    MainWindow* window = WindowWithCore(item);
    if (op == gui::kMenuUpdate) {
        emu::DiskImage* image = window != nullptr ? window->core->GetDrive(item->value) : nullptr;
        SetItemStates(item, image != nullptr, image != nullptr && image->latched);
        return true;
    }
    if (op != gui::kMenuCommand || window == nullptr) {
        return false;
    }
    GreyWhileRunning(item);
    if (emu::DiskImage* image = window->core->GetDrive(item->value)) {
        CommandPause pause(window->core);
        ToggleLatch(image);
        ShowDriveIndicator(image, window->core->running, false);
    }
    item->RefreshAll();
    return true;
}

bool MainWindow::OnDriveIndicatorMouse(gui::Widget* sender, int32_t /*x*/, int32_t /*y*/,
                                       int32_t event) {
    if (event != kMouseLeftDoubleClick && event != kMouseRightDown) {
        return false;
    }
    MainWindow* window = Of(sender);
    if (window == nullptr || window->core == nullptr) {
        return false;
    }
    emu::DiskImage* image = window->core->GetDrive(static_cast<int>(sender->Tag()));
    if (image == nullptr) {
        return false;
    }
    if (event == kMouseLeftDoubleClick) {
        if (LoadImage(window, image)) {
            if (auto* label = dynamic_cast<gui::Label*>(sender)) {
                label->SetText(image->IsMounted() ? common::WideString(image->path)
                                                  : common::WideString());
            }
            window->UpdateDriveActivity(true);
            window->RefreshStatus(true);
        }
        return true;
    }
    {
        CommandPause pause(window->core);
        ToggleLatch(image);
    }
    window->UpdateDriveActivity(true);
    window->RefreshStatus(true);
    return true;
}

}  // namespace app
