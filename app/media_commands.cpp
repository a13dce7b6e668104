// SPDX-License-Identifier: GPL-2.0-or-later
// The media commands of the drives menu and the drive indicators: "Load From File" (also a left
// double click on an indicator) mounts a file chosen in the open-file dialog, "Unload" takes the
// image out, "Latch" (also a right press on an indicator) opens or closes the drive's latch.
//
// A slot's medium reaches the machine's devices, so a slot is changed only while the emulation
// thread stands still: a machine that runs unpaused is paused around every change (and around
// the dialog), and resumed afterwards only when the command paused it itself.
//
// A chosen file is checked at once as the slot's drive will check it when it examines the
// medium (a regular file that opens for reading, of a size that fits a disk of the drive, and
// that no other drive of the machine holds); a file that fails is refused in a message box that
// names it and the reason, and the slot keeps what it held.
#include "app/media_commands.h"

#include "app/command_pause.h"
#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/notices.h"
#include "common/files.h"
#include "common/locale.h"
#include "common/system.h"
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

// The frame of the drive commands: an update hands update the entry's slot (null without a
// controller or a slot); a command greys the entry, hands act the window and the slot, and
// refreshes the menu afterwards.
template <typename Update, typename Act>
bool DriveCommand(gui::MenuItem* item, int op, Update update, Act act) {
    MainWindow* window = WindowWithCore(item);
    if (op == gui::kMenuUpdate) {
        update(window != nullptr ? window->core->GetDrive(item->value) : nullptr);
        return true;
    }
    if (op != gui::kMenuCommand || window == nullptr) {
        return false;
    }
    GreyWhileRunning(item);
    act(*window, window->core->GetDrive(item->value));
    item->RefreshAll();
    return true;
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

// The slot's title as the Drives menu shows it ("Floppy Drive 1"); empty when it has none.
common::WideString SlotTitle(MainWindow* window, int slot) {
    const MainMenu* menu = window->Menu();
    const gui::PopupMenu* drives = menu != nullptr ? menu->drivesMenu : nullptr;
    for (int i = 0; drives != nullptr && i < drives->Count(); ++i) {
        const gui::MenuItem* entry = drives->GetChild(i);
        if (!entry->separator && entry->Count() > 0 && entry->value == slot) {
            return entry->text;
        }
    }
    return common::WideString();
}

// Why the drive will not take the file, in the current language.
common::WideString RefusalText(common::FileRefusal why, uint64_t size) {
    switch (why) {
        case common::FileRefusal::kNone: {
            common::NarrowString bytes;
            bytes.Format("%llu", static_cast<unsigned long long>(size));
            return FillInText(kTextNoGeometry, {common::WideString(bytes.CStr())});
        }
        case common::FileRefusal::kMissing:
            return common::CLocale::GetText(kTextNoSuchFile);
        case common::FileRefusal::kDenied:
            return common::CLocale::GetText(kTextReadDenied);
        case common::FileRefusal::kFolder:
            return common::CLocale::GetText(kTextIsFolder);
        case common::FileRefusal::kNotRegular:
            return common::CLocale::GetText(kTextNotRegular);
        case common::FileRefusal::kFailed:
            break;
    }
    return common::CLocale::GetText(kTextCannotOpen);
}

// The slot other than image's that holds file, or -1. Two drives on one file would each read
// through a buffer of their own that misses what the other wrote, and write back what they
// read: the guest would spoil the image.
int SlotHolding(emu::EmulationControl* core, const emu::DiskImage* image,
                const common::PathString& file) {
    const int total = core->GetDriveCounts(nullptr, nullptr, nullptr, nullptr);
    for (int slot = 0; slot < total; ++slot) {
        const emu::DiskImage* other = core->GetDrive(slot);
        if (other != nullptr && other != image && other->IsMounted() &&
            common::File::Same(other->path, file)) {
            return slot;
        }
    }
    return -1;
}

// The file dialog for the slot and the mount of the chosen file. Whether a file was mounted
// (or tried); a file that the slot's drive would not take is refused with a message.
bool LoadImage(MainWindow* window, emu::DiskImage* image, int slot) {
    emu::EmulationControl* core = window->core;
    CommandPause pause(core);
    const common::PathString file = ChooseImageFile(window, image);
    if (image == nullptr || file.IsEmpty()) {
        return false;
    }
    if (const int holder = SlotHolding(core, image, file); holder >= 0) {
        TellUser(window, gui::MessageBoxDialog::kKindError,
                 common::CLocale::GetText(kTextLoadFromFile),
                 FillInText(kTextImageRefused,
                            {file, SlotTitle(window, slot),
                             FillInText(kTextHeldByDrive, {SlotTitle(window, holder)})}));
        return false;
    }
    common::FileRefusal why = common::FileRefusal::kNone;
    uint64_t size = 0;
    if (!core->CheckImageFile(image, file, &why, &size)) {
        TellUser(
            window, gui::MessageBoxDialog::kKindError, common::CLocale::GetText(kTextLoadFromFile),
            FillInText(kTextImageRefused, {file, SlotTitle(window, slot), RefusalText(why, size)}));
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
    return DriveCommand(
        item, op, [item](emu::DiskImage* image) { SetItemEnabled(item, image != nullptr); },
        [item](MainWindow& window, emu::DiskImage* image) {
            if (LoadImage(&window, image, item->value)) {
                ShowDriveIndicator(image, window.core->running, true);
            }
        });
}

bool MainWindow::OnUnloadCommand(gui::MenuItem* item, int /*index*/, int op, int /*param*/) {
    return DriveCommand(
        item, op,
        [item](emu::DiskImage* image) {
            SetItemEnabled(item, image != nullptr && image->IsMounted());
        },
        [](MainWindow& window, emu::DiskImage* image) {
            if (image != nullptr) {
                CommandPause pause(window.core);
                image->Close();
                if (image->latched) {
                    ToggleLatch(image);
                }
                ShowDriveIndicator(image, window.core->running, true);
            }
        });
}

bool MainWindow::OnLatchCommand(gui::MenuItem* item, int /*index*/, int op, int /*param*/) {
    return DriveCommand(
        item, op,
        [item](emu::DiskImage* image) {
            SetItemStates(item, image != nullptr, image != nullptr && image->latched);
        },
        [](MainWindow& window, emu::DiskImage* image) {
            if (image != nullptr) {
                CommandPause pause(window.core);
                ToggleLatch(image);
                ShowDriveIndicator(image, window.core->running, false);
            }
        });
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
    const int slot = static_cast<int>(sender->Tag());
    emu::DiskImage* image = window->core->GetDrive(slot);
    if (image == nullptr) {
        return false;
    }
    if (event == kMouseLeftDoubleClick) {
        if (LoadImage(window, image, slot)) {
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
