// SPDX-License-Identifier: GPL-2.0-or-later
// The drives menu and the drive indicators. Every media slot of the machine gets a submenu of
// the Drives menu ("Load From File", "Unload", "Latch") and an indicator in the toolbar's status
// panel that shows the slot's picture and, as its tooltip, the mounted file. Both are grouped by
// media class: cartridges, floppy drives, hard disks, CD drives. The slot index (the slot's
// place in the drive manager's list) is the `value` of the slot's entries and the `Tag` of its
// indicator.
//
// A slot keeps a pointer to its indicator for the frame timer. Those pointers are cleared
// before the old indicators are deleted, and a slot points at a new indicator only once the
// panel has taken it, so that no slot is ever left pointing at a deleted label.
#include <memory>

#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/ui_images.h"
#include "common/locale.h"
#include "emu/control/emulation_control.h"
#include "emu/storage/disk_image.h"
#include "gui/labels.h"
#include "gui/qt/qt_button.h"
#include "gui/qt/qt_labels.h"
#include "gui/units.h"

namespace app {
namespace {

using IndicatorImageLoader = common::Bitmap* (*)(int index);

struct MediaClass {
    // Text id of the first slot's submenu; the next three slots follow it.
    int firstTextId;
    // Caption of the class in the status panel.
    const char* caption;
    IndicatorImageLoader loader;
};

// In the order of the menu and the panel.
constexpr int kCartridges = 0;
constexpr int kFloppies = 1;
constexpr int kHardDisks = 2;
constexpr int kCdDrives = 3;
const MediaClass kClasses[4] = {
    {45, "ROM:", LoadCartridgeIndicatorImage},
    {49, "FDD:", LoadFloppyIndicatorImage},
    {53, "HDD:", LoadHardDiskIndicatorImage},
    {57, "DVD:", LoadHardDiskIndicatorImage},
};
// Slots per class that have a title of their own.
constexpr int kTitledSlots = 4;

constexpr int kTextLoadFromFile = 30;
constexpr int kTextUnload = 31;
constexpr int kTextLatch = 32;
// The machine's own drive entries (a boot device choice and the like).
constexpr int kDriveModel = 11;

// Layout alignments and frame edges.
constexpr int32_t kAlignLeft = 1;
constexpr int32_t kAlignToolbar = 15;
constexpr int32_t kEdgeNone = 0;
constexpr int32_t kEdgeEtched = 3;
constexpr int32_t kSpacerWidth = 12;
// Hide priorities: captions go first, then the further drives, then the section ends.
constexpr int32_t kHideCaption = 1;
constexpr int32_t kHideFurtherDrive = 3;
constexpr int32_t kHideSectionEnd = 4;
constexpr int kCursorHand = 2;
// An indicator's picture while its slot has no image.
constexpr int kPictureEmpty = 3;

struct CaptionLook {
    int32_t width;
    int points;
};

// Wider captions in smaller type as the screen's resolution grows.
CaptionLook CaptionLookNow() {
    const int32_t dpi = gui::Metrics().initialised ? gui::ScreenResolutionX() : 96;
    if (dpi <= 110) {
        return {42, 10};
    }
    if (dpi <= 130) {
        return {44, 9};
    }
    return {47, 8};
}

// A slot beyond the fourth of its class takes the fourth's title with its own number.
common::WideString SlotTitle(const MediaClass& media, int i) {
    if (i < kTitledSlots) {
        return common::CLocale::GetText(media.firstTextId + i);
    }
    common::WideString title = common::CLocale::GetText(media.firstTextId + kTitledSlots - 1);
    if (!title.IsEmpty()) {
        title.Erase(title.Length() - 1, 1);
    }
    common::NarrowString number;
    number.Format("%d", i + 1);
    title.Append(number.CStr());
    return title;
}

// The panel takes the child, or the child is deleted. Whether it was taken.
bool AddOrDelete(gui::Panel* panel, gui::Control* child) {
    if (panel->AddChild(child)) {
        return true;
    }
    delete child;
    return false;
}

gui::qt::QtFramePanel* MakeStrip(int32_t width, int32_t edgeKind) {
    auto* strip = new gui::qt::QtFramePanel(0, 0, width, 0, kAlignLeft, edgeKind, true);
    strip->SetEraseBackground(true);
    return strip;
}

void AddSectionHead(gui::Panel* panel, const MediaClass& media, const CaptionLook& look) {
    AddOrDelete(panel, MakeStrip(kSpacerWidth, kEdgeNone));
    auto* caption = new gui::qt::QtTextView(0, 0, look.width, 0, common::WideString(media.caption),
                                            kAlignLeft, true);
    caption->SetTextAlign(1);
    gui::Font& font = caption->TextFont();
    font.SetFace(gui::kFaceArial);
    font.SetBoldItalic(true, false);
    font.SetSize(look.points);
    const gui::Colour black = gui::Colour::Of(gui::Colour::kOpaqueBlack);
    font.SetColour(&black);
    caption->SetHidePriority(kHideCaption);
    AddOrDelete(panel, caption);
}

void AddSectionEnd(gui::Panel* panel) {
    gui::qt::QtFramePanel* spacer = MakeStrip(kSpacerWidth, kEdgeNone);
    if (AddOrDelete(panel, spacer)) {
        spacer->SetHidePriority(kHideSectionEnd);
    }
    auto* divider = new gui::qt::QtFramePanel(0, 0, 2, 0, kAlignLeft, kEdgeEtched, true);
    divider->SetSides(true, false, false, false);
    if (AddOrDelete(panel, divider)) {
        divider->SetHidePriority(kHideSectionEnd);
    }
}

// The indicator of slot i of its class; image may be null.
void AddIndicator(gui::Panel* panel, const MediaClass& media, int i, int slot,
                  emu::DiskImage* image, bool running) {
    if (i > 0) {
        // Drives 1 and 2 stand close together, as do 3 and 4.
        gui::qt::QtFramePanel* gap = MakeStrip(i % 2 == 0 ? 10 : 2, kEdgeNone);
        if (AddOrDelete(panel, gap)) {
            gap->SetHidePriority(kHideFurtherDrive);
        }
    }
    const int32_t rect[4] = {0, 0, 9, 0};
    auto* label = new gui::qt::QtLabel(rect, nullptr, kAlignToolbar, true, gui::kUnitMillimetres);
    for (int index = 0;; ++index) {
        std::unique_ptr<common::Bitmap> picture(media.loader(index));
        if (!picture || label->AddImage(picture.get()) < 0) {
            break;
        }
        picture.release();
    }
    if (image != nullptr) {
        // Unlit.
        image->uiState = slot;
    }
    label->SetCurrentImage(image != nullptr ? MainWindow::DriveIndicatorImage(image, running)
                                            : kPictureEmpty);
    label->Tag() = static_cast<uintptr_t>(slot);
    label->MouseHandler() = &MainWindow::OnDriveIndicatorMouse;
    if (image != nullptr && image->IsMounted()) {
        label->SetText(common::WideString(image->path));
    }
    if (i > 0) {
        label->SetHidePriority(kHideFurtherDrive);
    }
    if (!AddOrDelete(panel, label)) {
        return;
    }
    label->GetCursor()->SetKind(kCursorHand);
    if (image != nullptr) {
        image->uiItem = static_cast<gui::Label*>(label);
    }
}

// The submenu of slot i of its class; false when it or one of its entries could not be added.
bool AddSlotMenu(gui::PopupMenu* drives, const MediaClass& media, int i, int slot) {
    gui::PopupMenu* menu = i < kTitledSlots
                               ? drives->AddSubMenuById(media.firstTextId + i)
                               : drives->AddSubMenu(SlotTitle(media, i), true, false, false);
    if (menu == nullptr) {
        return false;
    }
    menu->value = slot;
    gui::MenuItem* load = menu->AddItemById(kTextLoadFromFile);
    gui::MenuItem* unload = menu->AddItemById(kTextUnload);
    gui::MenuItem* separator = menu->AddSeparator(false);
    gui::MenuItem* latch = AddCheckItemById(menu, kTextLatch);
    if (load == nullptr || unload == nullptr || separator == nullptr || latch == nullptr) {
        return false;
    }
    load->handler = &MainWindow::OnLoadImageCommand;
    unload->handler = &MainWindow::OnUnloadCommand;
    latch->handler = &MainWindow::OnLatchCommand;
    for (gui::MenuItem* entry : {load, unload, latch}) {
        entry->value = slot;
    }
    return true;
}

}  // namespace

gui::Label* MainWindow::IndicatorOf(const emu::DiskImage* image) {
    return image != nullptr ? static_cast<gui::Label*>(image->uiItem) : nullptr;
}

void MainWindow::ShowDriveIndicator(emu::DiskImage* image, bool running, bool withText) {
    gui::Label* indicator = IndicatorOf(image);
    if (indicator == nullptr) {
        return;
    }
    indicator->SetCurrentImage(DriveIndicatorImage(image, running));
    if (withText) {
        indicator->SetText(image->IsMounted() ? common::WideString(image->path)
                                              : common::WideString());
    }
}

bool MainWindow::BuildDrivesMenu() {
    MainMenu* bar = Menu();
    gui::PopupMenu* drives = bar != nullptr ? bar->drivesMenu : nullptr;
    if (drives == nullptr) {
        return false;
    }
    drives->RemoveAll();
    if (statusPanel != nullptr) {
        // No slot may point at an indicator that goes now.
        if (core != nullptr) {
            const int total = core->GetDriveCounts(nullptr, nullptr, nullptr, nullptr);
            for (int slot = 0; slot < total; ++slot) {
                if (emu::DiskImage* image = core->GetDrive(slot)) {
                    image->uiItem = nullptr;
                }
            }
        }
        statusPanel->DeleteAllChildren();
    }
    if (core == nullptr) {
        return true;
    }

    const CaptionLook look = CaptionLookNow();
    int counts[4] = {};
    const int total = core->GetDriveCounts(&counts[kFloppies], &counts[kHardDisks],
                                           &counts[kCartridges], &counts[kCdDrives]);
    const int floppies = counts[kFloppies];
    const int hardDisks = counts[kHardDisks];
    // The drive manager lists floppy drives, hard disks, cartridges and CD drives in this order.
    const int firstSlot[4] = {floppies + hardDisks, 0, floppies,
                              floppies + hardDisks + counts[kCartridges]};
    const bool running = core->running;
    for (int c = 0; c < 4; ++c) {
        const MediaClass& media = kClasses[c];
        if (counts[c] <= 0) {
            continue;
        }
        if (statusPanel != nullptr) {
            AddSectionHead(statusPanel, media, look);
        }
        for (int i = 0; i < counts[c]; ++i) {
            const int slot = firstSlot[c] + i;
            if (statusPanel != nullptr) {
                AddIndicator(statusPanel, media, i, slot, core->GetDrive(slot), running);
            }
            // Floppy drives 1 and 2 stand apart from 3 and 4 when no hard disk follows them.
            const bool apart = c == kFloppies && i == 2 && hardDisks == 0;
            if ((apart && drives->AddSeparator(false) == nullptr) ||
                !AddSlotMenu(drives, media, i, slot)) {
                drives->RemoveAll();
                return false;
            }
        }
        bool separate = false;
        switch (c) {
            case kCartridges:
                separate = total != counts[kCartridges];
                break;
            case kFloppies:
                separate = hardDisks > 0 || counts[kCdDrives] > 0;
                break;
            case kHardDisks:
                separate = counts[kCdDrives] > 0;
                break;
            default:
                break;
        }
        if (separate) {
            drives->AddSeparator(false);
        }
        if (statusPanel != nullptr) {
            AddSectionEnd(statusPanel);
        }
    }

    emu::EmuObjectNode* model = core->GetMenu(kDriveModel);
    if (model != nullptr && model->ChildCount() > 0) {
        drives->AddSeparator(true);
        MainMenu::FillFromModel(model, drives);
    } else if (drives->Count() > 0 && drives->GetChild(drives->Count() - 1)->separator) {
        drives->RemoveItem(drives->Count() - 1);
    }
    return true;
}

}  // namespace app
