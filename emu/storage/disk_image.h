// SPDX-License-Identifier: GPL-2.0-or-later
// One media slot of the machine: the place into which the user mounts an image file. The drive
// manager creates and owns the slots; every change of the medium is announced to it twice, before
// and after, and it passes the announcement on to the machine's devices. This is the slot as the
// machine sees it: its owner, path, latch and marks and the change announcements.
#pragma once

#include "common/strings.h"

namespace emu {

class DriveManagerInterface;

class DiskImage {
public:
    explicit DiskImage(DriveManagerInterface* owner);
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;
    // Announces the slot's removal: before, then after, with removed set in between.
    virtual ~DiskImage();

    // Changes the drive latch between the two announcements; nothing when it is already so.
    void SetLatch(bool value);
    // Announces a change made by the caller: true before it, false after it (which also asks the
    // drives to look at the slot again).
    void NotifyOwner(bool before);

    // Receives the announcements; null skips them.
    DriveManagerInterface* owner = nullptr;
    // The mounted file; empty when nothing is mounted.
    common::PathString path;
    // The medium counts as inserted.
    bool latched = false;
    // The guest transferred data; the main window blinks the slot's indicator.
    bool activity = false;
    // A drive found the image usable, and a drive has examined it since it was mounted.
    bool accepted = false;
    bool examined = false;
    // Access marks since they were last cleared.
    bool written = false;
    bool read = false;
    // A drive must reload the image's size and geometry at its next notification.
    bool recheck = false;
    // The slot is going away.
    bool removed = false;
};

}  // namespace emu
