// SPDX-License-Identifier: GPL-2.0-or-later
// The common base of every controller that owns disk drives (the floppy controllers and the ATA
// controller). It keeps one drive per image slot of the drive manager, in slot order, as its
// children, and is the party a drive asks and tells: which geometry an image has, and that a
// medium changed, a timed seek ended or a timed read offers data. The base answers all of these
// with defaults that a controller overrides as it needs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "emu/core/device.h"

namespace emu {

class DiskDrive;
class DiskImage;

// A raw image's size and the geometry a controller gives it.
struct SizeGeometry {
    uint64_t size = 0;
    uint64_t cylinders = 0;
    uint64_t heads = 0;
    uint64_t sectors = 0;
    uint64_t bytes = 512;
};

class DiskController : public Device {
public:
    // The size of the one raw image the base accepts, a 3.5" high-density diskette.
    static constexpr uint64_t kBaseImageSize = 1474560;

    DiskController();
    ~DiskController() override;

    // A drive (re)attached an image while the controller runs.
    virtual void OnMediaChanged(int driveIndex);
    // Whether the drive's image is usable and with which geometry. On entry the outputs hold the
    // image's own geometry (zero when it has none) and imageGeometry says whether it has one.
    // The base accepts any geometry of an image format, and a raw image of exactly 1,474,560
    // bytes as 80 cylinders, 2 heads, 18 sectors of 512 bytes.
    virtual bool GetGeometry(int driveIndex, bool imageGeometry, uint64_t* cylinders,
                             uint64_t* heads, uint64_t* sectorsPerTrack, uint64_t* bytesPerSector);
    // The geometry that GetGeometry gives a raw image of size bytes in the drive, without
    // touching the drive or its image; false for a size that fits none.
    virtual bool GeometryOfSize(int driveIndex, uint64_t size, uint64_t* cylinders, uint64_t* heads,
                                uint64_t* sectorsPerTrack, uint64_t* bytesPerSector);
    // Whether the drive will take a raw image of size bytes (writable: the file may be written)
    // when it examines it: what a mount can check before it changes the slot.
    virtual bool FitsRawImage(int driveIndex, uint64_t size, bool writable);
    // A timed seek of the drive ended; ok is false when it failed.
    virtual void OnSeekDone(int driveIndex, bool ok);
    // A timed read offers count bytes at data; total is the request's size and done the bytes
    // taken before. Answers the bytes taken (0 to count). A null data with count 0 announces the
    // end of the read; a non-zero answer then keeps the read's entry on the bus. The base takes
    // everything.
    virtual int32_t OnReadData(int driveIndex, const uint8_t* data, int32_t count, uint64_t total,
                               uint64_t done);
    // Makes the drive object for an image slot.
    virtual DiskDrive* CreateDrive(DiskImage* image, int index);

    // Adds a drive for one slot, only before the controller runs. Null name and id give the
    // display name "drive" followed by the index. False for a null image or a running controller.
    bool AddDrive(DiskImage* image, const char* name, const char* id);
    int DriveCount() const { return static_cast<int>(driveList_.size()); }
    // Null for an index outside the list.
    DiskDrive* GetDrive(int index) const;

    // The callbacks AddDrive installs in every drive, with the controller as context.
    static void SeekDoneTrampoline(void* context, DiskDrive* drive, bool ok);
    static int32_t ReadDataTrampoline(void* context, DiskDrive* drive, const uint8_t* data,
                                      int32_t count, uint64_t total, uint64_t done);

protected:
    // The geometry of the row of table for size, in GeometryOfSize's outputs; false (outputs
    // untouched) when no row has that size.
    static bool GeometryFromTable(std::span<const SizeGeometry> table, uint64_t size,
                                  uint64_t* cylinders, uint64_t* heads, uint64_t* sectorsPerTrack,
                                  uint64_t* bytesPerSector);

private:
    // Owned as children; the position is the drive's index.
    std::vector<DiskDrive*> driveList_;
};

}  // namespace emu
