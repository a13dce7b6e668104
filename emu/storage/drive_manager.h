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
class StateBlock;
}  // namespace common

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
    // A slot could not open the file at path, for the reason why.
    virtual void OpenRefused(DiskImage* image, const common::PathString& path,
                             common::FileRefusal why);
    // A slot refused the file at path because the slot holder holds it.
    virtual void OpenRefusedHeld(DiskImage* image, const common::PathString& path,
                                 const DiskImage* holder);
    virtual ~DriveManagerInterface();

    // The number of slots of the class that may be used.
    int32_t UsableCount(MediaClass media) const;
    // Slot index of the class, or null.
    DiskImage* GetImage(MediaClass media, int32_t index) const;
    MediaSlots& Slots(MediaClass media) { return media_[static_cast<int>(media)]; }

    // Make the class have n slots: new slots are empty and unlatched, surplus slots are closed
    // and deleted from the end. False for a negative n or the present number, nothing announced
    // then; otherwise the change of the slot set is announced before and after.
    bool SetFloppyCount(int32_t n);
    bool SetHardDiskCount(int32_t n);
    bool SetCartCount(int32_t n);
    bool SetCdCount(int32_t n);
    bool SetCount(MediaClass media, int32_t n);
    // The four count setters with 0.
    void RemoveAllImages();
    // Appends the slot to the class's list and to the all-slots list; false for null.
    bool AddImage(MediaClass media, std::unique_ptr<DiskImage> image);
    // Takes the slot out of the class's list and the all-slots list, closes and deletes it.
    // False when it is in neither list; a slot missing from only the all-slots list stays out of
    // the class list and is not deleted.
    bool RemoveImage(MediaClass media, DiskImage* image);
    // The first slot of the class that name designates: name is upper-cased in place and compared
    // with the class names ("FDD", "HDD", "CART", "CDROM" where null). Null for a name of two
    // characters or fewer, an unknown name or a class without slots.
    DiskImage* GetFirstImageByClass(common::NarrowString& name, const char* fddName = nullptr,
                                    const char* hddName = nullptr, const char* cartName = nullptr,
                                    const char* cdName = nullptr);
    // The slot's name in media error lines: the class's message prefix and the slot's index in
    // its class ("FDD_0"). False, with name unchanged, for a slot the manager does not hold.
    bool GetSlotName(const DiskImage* image, common::NarrowString& name) const;
    // The mounted slot other than image that holds the file at path, by that name or another
    // name of the file; null when none does.
    DiskImage* FindHolder(const common::PathString& path, const DiskImage* image) const;
    // Whether the guest read or wrote any slot since the marks were cleared.
    bool AnyImageAccessed() const;
    void ClearAccessFlags();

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
    // What the slots hold (file, latch, read-only mount) and the stored latches of the drive
    // list: a refused snapshot load puts them back.
    struct Mounts {
        struct Slot {
            common::PathString path;
            bool latched = false;
            bool readOnly = false;
        };
        std::vector<Slot> slots;
        bool storedLatch[kClassCount][kStoredSlots] = {};
    };

    DriveManager();
    ~DriveManager() override;

    // Passes the announcement to the media callback when one is installed.
    void NotifyMediaChange(DiskImage* image, bool before) override;
    // "[FDD_0 ERROR] Can not open file ..." with the reason, on the log.
    void OpenRefused(DiskImage* image, const common::PathString& path,
                     common::FileRefusal why) override;
    // The same line with the slot that holds the file ("FDD_0 holds it already").
    void OpenRefusedHeld(DiskImage* image, const common::PathString& path,
                         const DiskImage* holder) override;
    // Clears the access marks of every slot, and tells again which files the empty slots could
    // not open (the console was cleared for the run), a file held by another slot only while
    // that slot still holds it.
    bool Init(int32_t* rate) override;
    void Done() override;
    // "VER" and the "_DRIVES" block: per class its count and per slot the path, size, latch and
    // read mark. A load goes into a manager of the same slot layout and mounts the recorded
    // images; a recorded image that does not open or has another size fails the load with a line
    // on the log. The last image folder stays as it was.
    bool VisitState(common::StateVisitor& s) override;

    // The settings node bound to the stored slot settings: with all, eight entries per class,
    // else those below each class's stored maximum (which is raised to the usable slots and
    // lowered to eight).
    std::unique_ptr<common::SettingsNode> BuildSettingsNode(bool all);
    // Replaces the file at path by the drive list of the current slots. The list is written to a
    // temporary file beside it that replaces the old file only once it was written completely, so
    // a failed save keeps the previous list. False for an empty path, a file that cannot be
    // created or an incomplete write.
    bool SaveDriveFile(const common::PathString& path);
    // Resets the stored settings, reads them from the file at path and mounts the stored images
    // into the usable slots (an image that no longer opens, or that an earlier slot took, leaves
    // its slot empty). False for an empty path, a file that cannot be opened or a malformed
    // stream.
    bool LoadDriveFile(const common::PathString& path);

    Mounts RecordMounts() const;
    // Mounts again what a slot held when it holds something else now (read-only when it was),
    // and sets the latches as they were. The last image folder stays.
    void RestoreMounts(const Mounts& mounts);

    // The machine installs its media handler here.
    MediaCallback mediaCallback = nullptr;
    void* mediaContext = nullptr;

private:
    // A file that a slot could not open, told again at each start while the slot stays empty.
    struct RefusedOpen {
        DiskImage* slot = nullptr;
        common::PathString path;
        common::FileRefusal why = common::FileRefusal::kNone;
        // The slot that held the file, when that was the reason.
        const DiskImage* holder = nullptr;
    };

    // The classes' counts and slots of the "_DRIVES" block.
    bool VisitSlots(common::StateVisitor& s);
    // Before a state load mounts path into slot index of class media: a slot that the load
    // reaches later and that holds the file gives it up (the load mounts that slot again when it
    // gets there), so that files that changed places since the save do not refuse each other.
    void ReleaseForLoad(const common::PathString& path, const DiskImage* image, int media,
                        int32_t index);
    void ReportRefusal(const RefusedOpen& refused);

    std::vector<RefusedOpen> refused_;
};

}  // namespace emu
