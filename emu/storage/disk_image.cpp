// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/disk_image.h"

#include "emu/storage/drive_manager.h"

namespace emu {

DiskImage::DiskImage(DriveManagerInterface* imageOwner) : owner(imageOwner) {}

DiskImage::~DiskImage() {
    if (owner != nullptr) {
        owner->NotifyMediaChange(this, true);
    }
    removed = true;
    recheck = true;
    if (owner != nullptr) {
        owner->NotifyMediaChange(this, false);
    }
}

void DiskImage::SetLatch(bool value) {
    if (value == latched) {
        return;
    }
    if (owner != nullptr) {
        owner->NotifyMediaChange(this, true);
    }
    latched = value;
    recheck = true;
    if (owner != nullptr) {
        owner->NotifyMediaChange(this, false);
    }
}

void DiskImage::NotifyOwner(bool before) {
    if (!before) {
        recheck = true;
    }
    if (owner != nullptr) {
        owner->NotifyMediaChange(this, before);
    }
}

}  // namespace emu
