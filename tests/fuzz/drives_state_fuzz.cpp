// SPDX-License-Identifier: GPL-2.0-or-later
// The drive manager's "_DRIVES" block, loaded into a manager with two floppy and two hard-disk
// slots (the first floppy slot mounted), which mounts the recorded images and saves again.
#include "common/state_block.h"
#include "emu/storage/drive_manager.h"
#include "floppy_fuzz_machine.h"
#include "fuzz_support.h"

namespace {

using MediaClass = emu::DriveManager::MediaClass;

common::PathString Image(int index) {
    return index == 0 ? fuzz::StorageImage("drives_state", "a.img", 4096)
                      : fuzz::StorageImage("drives_state", "b.img", 8192);
}

struct Drives {
    Drives() {
        drives.SetFloppyCount(2);
        drives.SetHardDiskCount(2);
        drives.GetImage(MediaClass::kFloppy, 0)->Open(Image(0));
    }
    emu::DriveManager drives;
};

fuzz::Bytes Saved(bool second, bool latched, bool disk) {
    Drives d;
    if (second) {
        d.drives.GetImage(MediaClass::kFloppy, 1)->Open(Image(1));
    }
    d.drives.GetImage(MediaClass::kFloppy, 0)->SetLatch(latched);
    if (disk) {
        d.drives.GetImage(MediaClass::kHardDisk, 1)->Open(Image(1));
    }
    return fuzz::SaveState(d.drives);
}

std::vector<fuzz::Bytes> Seeds() {
    return {Saved(false, true, false), Saved(true, false, true), Saved(true, true, false)};
}

void Run(const uint8_t* data, size_t size) {
    Drives d;
    fuzz::LoadState(d.drives, data, size);
    d.drives.AnyImageAccessed();
    fuzz::SaveState(d.drives);
}

}  // namespace

QDE_FUZZ_TARGET(drives_state, Seeds, Run);
