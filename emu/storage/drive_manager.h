// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's service for removable and fixed media. It owns the media slots of the machine in
// four classes (floppy disks, hard disks, cartridges, CDs) and is their owner: every change of a
// mounted medium reaches it and goes on to the machine, so that the drives write back what they
// buffered before the change and look at their slot again after it. It also keeps the stored slot
// settings of the drive-list file, a settings stream with the header "QORINI".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/strings.h"
#include "emu/core/emu_object.h"
#include "emu/storage/disk_image.h"

namespace common {
class SettingsNode;
}

namespace emu {

// The slot data and the change announcement. The announcement does nothing here, so slots that
// are deleted while the manager itself is destroyed reach nobody.
class DriveManagerInterface {
public:
    enum class MediaClass : int { kFloppy = 0, kHardDisk = 1, kCart = 2, kCd = 3 };
    static constexpr int kClassCount = 4;
    // The drive-list file keeps at most this many slots per class.
    static constexpr int kStoredSlots = 8;

    struct MediaSlots {
        std::vector<std::unique_ptr<DiskImage>> slots;
        // The count last set; readers use the smaller of it and the list's length.
        int32_t count = 0;
        // The class's entries of the drive-list file.
        uint8_t storedMax = 0;
        bool storedLatch[kStoredSlots] = {};
        common::PathString storedPath[kStoredSlots];
    };

    DriveManagerInterface() = default;
    DriveManagerInterface(const DriveManagerInterface&) = delete;
    DriveManagerInterface& operator=(const DriveManagerInterface&) = delete;

    // image is null for a change of the slot set; before is true ahead of the change.
    virtual void NotifyMediaChange(DiskImage* image, bool before);
    virtual ~DriveManagerInterface();

    // The number of slots of the class that may be used.
    int32_t UsableCount(MediaClass media) const;
    // Slot index of the class, or null.
    DiskImage* GetImage(MediaClass media, int32_t index) const;
    MediaSlots& Slots(MediaClass media) { return media_[static_cast<int>(media)]; }

    // Every slot of every class in creation order.
    std::vector<DiskImage*> allSlots;
    // The folder of the image file opened last; the mount dialogs start there.
    common::PathString lastPath;

protected:
    MediaSlots media_[kClassCount];
};

class DriveManager : public DriveManagerInterface, public EmuObject {
public:
    using MediaCallback = void (*)(void* context, DiskImage* image, bool before);

    DriveManager();
    ~DriveManager() override;

    // Passes the announcement to the media callback when one is installed.
    void NotifyMediaChange(DiskImage* image, bool before) override;
    // Clears the access marks of every slot.
    bool Init(int32_t* rate) override;

    void ClearAccessFlags();
    // The settings node bound to the stored slot settings: with all, eight entries per class,
    // else those below each class's stored maximum (which is raised to the usable slots and
    // lowered to eight).
    std::unique_ptr<common::SettingsNode> BuildSettingsNode(bool all);
    // Replaces the file at path by the drive list of the current slots. False for an empty path,
    // a file that cannot be created or an incomplete write.
    bool SaveDriveFile(const common::PathString& path);
    // Resets the stored settings and reads them from the file at path. False for an empty path,
    // a file that cannot be opened or a malformed stream.
    bool LoadDriveFile(const common::PathString& path);

    // The machine installs its media handler here.
    MediaCallback mediaCallback = nullptr;
    void* mediaContext = nullptr;
};

}  // namespace emu
