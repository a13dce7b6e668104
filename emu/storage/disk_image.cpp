// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/disk_image.h"

#include "emu/storage/drive_manager.h"

namespace emu {

// Mounts and unmounts an image file in one slot and tells the owner about it. Open passes the file
// through the owner's holder check and then to the stream; Close undoes that, and the destructor
// closes a mounted slot itself. New state and recheck are set before the after-announcement, so
// whoever receives it sees the slot as it now stands. A null owner drops announcements, holder
// check and refusal reports alike.
DiskImage::DiskImage(DriveManagerInterface* imageOwner) : owner(imageOwner) {}

DiskImage::~DiskImage() {
    Announce(true);
    if (stream.IsOpen()) {
        Close();
    }
    // Set only after Close, whose own announcements still describe a slot that stays.
    removed = true;
    recheck = true;
    Announce(false);
}

void DiskImage::Announce(bool before) {
    if (owner != nullptr) {
        owner->NotifyMediaChange(this, before);
    }
}

bool DiskImage::Open(const common::PathString& newPath, bool readOnly) {
    if (!newPath.IsEmpty() && owner != nullptr) {
        // The folder keeps its separator; a path with any "/" is cut after its last one.
        int cut = newPath.FindLastCharW(u'/', -1);
        if (cut < 0) {
            cut = newPath.FindLastCharW(u'\\', -1);
        }
        common::PathString folder = newPath;
        if (cut >= 0) {
            // For "/a/b.img" cut is 2, so the five characters from index 3 go and "/a/" remains.
            folder.Erase(cut + 1, folder.Length() - cut - 1);
        }
        owner->lastPath = folder;
    }
    // A mounted slot is refused, not replaced: callers close it first, as RestoreMounts does.
    if (stream.IsOpen() || newPath.IsEmpty()) {
        return false;
    }
    // Two slots on one file would each read it through a buffer of their own that misses what
    // the other wrote, and write back what they read: the guest would spoil the image.
    if (owner != nullptr) {
        if (const DiskImage* holder = owner->FindHolder(newPath, this); holder != nullptr) {
            owner->OpenRefusedHeld(this, newPath, holder);
            return false;
        }
    }
    // The slot itself is unchanged up to here, so a refusal needs no announcement.
    if (!stream.Open(newPath, readOnly)) {
        if (owner != nullptr) {
            owner->OpenRefused(this, newPath, stream.Refusal());
        }
        return false;
    }
    path = newPath;
    read = false;
    written = false;
    accepted = false;
    examined = false;
    activity = false;
    // Restoring an unlatched slot therefore takes SetLatch(false) after Open, not before it.
    latched = true;
    recheck = true;
    Announce(false);
    return true;
}

void DiskImage::Close() {
    if (!stream.IsOpen()) {
        return;
    }
    // Sent while the stream is still open, since a drive may hold a dirty sector that belongs in
    // this file.
    Announce(true);
    stream.Close();
    path.Clear();
    read = false;
    written = false;
    accepted = false;
    examined = false;
    activity = false;
    recheck = true;
    Announce(false);
}

void DiskImage::SetLatch(bool value) {
    // Callers can set the latch on every slot without making the drives examine unchanged ones
    // again.
    if (value == latched) {
        return;
    }
    Announce(true);
    latched = value;
    recheck = true;
    Announce(false);
}

void DiskImage::NotifyOwner(bool before) {
    if (!before) {
        recheck = true;
    }
    Announce(before);
}

void DiskImage::AddFileType(const common::StringBase& extension,
                            const common::StringBase& description) {
    if (extension.IsEmpty()) {
        return;
    }
    fileExtensions.Add(extension);
    // Both lists grow together, so one index finds a type's extension and its description.
    fileDescriptions.Add(description.IsEmpty() ? extension : description);
}

bool DiskImage::GetFileType(int index, common::StringBase& extension,
                            common::StringBase& description) const {
    const common::StringBase* entry = fileExtensions.Get(index);
    if (index < 0 || entry == nullptr) {
        return false;
    }
    extension.AssignAny(*entry);
    const common::StringBase* text = fileDescriptions.Get(index);
    description.AssignAny(text != nullptr ? *text : *entry);
    return true;
}

const common::PathString& DiskImage::GetLastPath() const {
    return owner->lastPath;
}

}  // namespace emu
