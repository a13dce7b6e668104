// SPDX-License-Identifier: GPL-2.0-or-later
// The drive-list file: the slots of each media class with their image paths, read into the
// drive manager, which then writes the list again.
#include "common/files.h"
#include "common/system.h"
#include "emu/storage/drive_manager.h"
#include "fuzz_support.h"

namespace {

using MediaClass = emu::DriveManager::MediaClass;

common::PathString ListPath(const char* name) {
    return common::PathString((fuzz::TempFolder() / name).string().c_str());
}

fuzz::Bytes Saved(uint8_t floppies, const char* path, bool latched, uint8_t disks) {
    emu::DriveManager drives;
    auto& floppy = drives.Slots(MediaClass::kFloppy);
    floppy.storedMax = floppies;
    for (int i = 0; i < floppies && i < emu::DriveManager::kStoredSlots; ++i) {
        floppy.storedPath[i].Assign(path, -1);
        floppy.storedLatch[i] = latched;
    }
    drives.Slots(MediaClass::kHardDisk).storedMax = disks;
    drives.lastPath.Assign("/home/user/images/", -1);
    const common::PathString list = ListPath("seed.drv");
    drives.SaveDriveFile(list);
    return fuzz::ReadFile(common::HostFileName(list));
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(2, "/home/user/images/dos33.img", true, 1), Saved(0, "", false, 0),
            Saved(8, "C:\\IMAGES\\BOOT.IMA", false, 2)};
}

void Run(const uint8_t* data, size_t size) {
    const common::PathString list = ListPath("input.drv");
    fuzz::WriteFile(common::HostFileName(list), data, size);
    // A damaged input is kept under this name: every input takes the same way.
    std::filesystem::remove(common::HostFileName(list) + ".bad");
    emu::DriveManager drives;
    // Slots to mount the listed images into.
    drives.SetFloppyCount(2);
    drives.SetHardDiskCount(1);
    if (drives.LoadDriveFile(list)) {
        drives.SaveDriveFile(ListPath("again.drv"));
    }
}

}  // namespace

QDE_FUZZ_TARGET(drive_list, Seeds, Run);
