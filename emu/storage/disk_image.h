// SPDX-License-Identifier: GPL-2.0-or-later
// One media slot of the machine: the place into which the user mounts an image file, as a
// diskette goes into a drive bay. The drive manager creates and owns the slots; each disk drive
// is bound to one and reaches the mounted file through the slot's image stream. Every change of
// the medium is announced to the owner twice, before and after, and the owner passes the
// announcement on to the machine's devices.
//
// Changes of a slot reach the device tree, so they may only be made while the emulation thread
// is stopped, paused or held at its safe point. The one exception is the activity flag, which the
// emulation thread sets and the window's timer reads and clears.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/lists.h"
#include "common/strings.h"
#include "emu/storage/image_stream.h"

namespace emu {

class DriveManagerInterface;

class DiskImage {
public:
    explicit DiskImage(DriveManagerInterface* owner);
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;
    // Announces the slot's removal: before (and, when mounted, the close's own pair), then after
    // with removed set.
    virtual ~DiskImage();

    // Mounts the file at path (read-write, else read-only; never created) and latches the slot;
    // readOnly mounts it read-only in any case. The owner's last image folder becomes path's
    // folder whatever the outcome. False for an empty path, a mounted slot, a file that another
    // slot of the owner holds or a file that does not open, which the owner is told with the
    // reason.
    bool Open(const common::PathString& path, bool readOnly = false);
    // Unmounts; the latch keeps its value. Nothing happens on an empty slot.
    void Close();
    // Changes the drive latch between the two announcements; nothing when it is already so.
    void SetLatch(bool value);
    // Announces a change made by the caller: true before it, false after it (which also asks the
    // drives to look at the slot again).
    void NotifyOwner(bool before);
    // Appends a file type for the mount dialogs; an empty extension is ignored and an empty
    // description becomes the extension.
    void AddFileType(const common::StringBase& extension, const common::StringBase& description);
    // False when there is no type at index.
    bool GetFileType(int index, common::StringBase& extension,
                     common::StringBase& description) const;
    // The owner's last image folder; only for slots that have an owner.
    const common::PathString& GetLastPath() const;
    bool IsMounted() const { return stream.IsOpen(); }
    bool IsReadOnly() const { return stream.IsOpen() && !stream.CanWrite(); }

    // Receives the announcements; null skips them.
    DriveManagerInterface* owner = nullptr;
    // The slot is mounted exactly while the stream is open.
    FileImageStream stream;
    // The mounted file; empty when nothing is mounted.
    common::PathString path;
    common::StringList fileExtensions;
    common::StringList fileDescriptions;
    // The medium counts as inserted.
    bool latched = false;
    // The guest transferred data; the main window reads and clears it to blink the indicator.
    std::atomic<bool> activity = false;
    // The main window's menu entry and indicator state; the slot never uses them.
    void* uiItem = nullptr;
    int32_t uiState = 0;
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

private:
    void Announce(bool before);
};

}  // namespace emu
