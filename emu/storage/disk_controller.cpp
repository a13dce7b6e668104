// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/disk_controller.h"

#include "emu/storage/disk_drive.h"
#include "emu/storage/disk_image.h"

namespace emu {

// Gives every controller its default answers to its drives and builds the drive list. AddDrive
// creates a drive, installs the two static trampolines with the controller as context and appends
// it; a trampoline turns the drive's callback into a virtual call with the drive's index.
// GetGeometry and FitsRawImage both end in GeometryOfSize, so overriding that one step changes
// what a mount check promises and what the drive then gets.
DiskController::DiskController() = default;

DiskController::~DiskController() = default;

void DiskController::OnMediaChanged(int /*driveIndex*/) {}

bool DiskController::GetGeometry(int driveIndex, bool imageGeometry, uint64_t* cylinders,
                                 uint64_t* heads, uint64_t* sectorsPerTrack,
                                 uint64_t* bytesPerSector) {
    const DiskDrive* drive = GetDrive(driveIndex);
    if (drive == nullptr) {
        return false;
    }
    // The outputs already hold the image's own geometry and stay as they are: DiskDrive::Examine
    // refuses an image whose own geometry differs from the answer.
    if (imageGeometry) {
        return true;
    }
    return GeometryOfSize(driveIndex, drive->ImageSize(), cylinders, heads, sectorsPerTrack,
                          bytesPerSector);
}

bool DiskController::GeometryOfSize(int /*driveIndex*/, uint64_t size, uint64_t* cylinders,
                                    uint64_t* heads, uint64_t* sectorsPerTrack,
                                    uint64_t* bytesPerSector) {
    // 80 * 2 * 18 = 2880 sectors, times 512 bytes = 1,474,560. The row leaves out the sector size
    // and gets 512 from SizeGeometry's default.
    static constexpr SizeGeometry kBaseImage[] = {{kBaseImageSize, 80, 2, 18}};
    return GeometryFromTable(kBaseImage, size, cylinders, heads, sectorsPerTrack, bytesPerSector);
}

bool DiskController::GeometryFromTable(std::span<const SizeGeometry> table, uint64_t size,
                                       uint64_t* cylinders, uint64_t* heads,
                                       uint64_t* sectorsPerTrack, uint64_t* bytesPerSector) {
    for (const SizeGeometry& row : table) {
        if (row.size == size) {
            *cylinders = row.cylinders;
            *heads = row.heads;
            *sectorsPerTrack = row.sectors;
            *bytesPerSector = row.bytes;
            return true;
        }
    }
    return false;
}

bool DiskController::FitsRawImage(int driveIndex, uint64_t size, bool /*writable*/) {
    uint64_t geometry[4] = {};
    return GetDrive(driveIndex) != nullptr &&
           GeometryOfSize(driveIndex, size, &geometry[0], &geometry[1], &geometry[2], &geometry[3]);
}

void DiskController::OnSeekDone(int /*driveIndex*/, bool /*ok*/) {}

// For the end announcement count is 0, so this answer also lets the read finish.
int32_t DiskController::OnReadData(int /*driveIndex*/, const uint8_t* /*data*/, int32_t count,
                                   uint64_t /*total*/, uint64_t /*done*/) {
    return count;
}

DiskDrive* DiskController::CreateDrive(DiskImage* image, int index) {
    return new DiskDrive(image, this, index);
}

bool DiskController::AddDrive(DiskImage* image, const char* name, const char* id) {
    if (image == nullptr || running) {
        return false;
    }
    const int index = DriveCount();
    // The drive's constructor examines the image at once, while GetDrive(index) still gives null.
    // The base GetGeometry therefore answers false and leaves the image unaccepted, whatever its
    // size, and the owner is notified below.
    DiskDrive* drive = CreateDrive(image, index);
    drive->SetSeekDoneCallback(&DiskController::SeekDoneTrampoline, this);
    drive->SetReadDataCallback(&DiskController::ReadDataTrampoline, this);
    common::NarrowString defaultName;
    defaultName.Format("drive%d", index);
    // Runs before the default name is filled in: with both null, id stays null and only name
    // becomes, say, "drive0".
    if (id == nullptr) {
        id = name;
    }
    if (name == nullptr) {
        name = defaultName.CStr();
    }
    AddChild(drive, name, id);
    driveList_.push_back(drive);
    if (!image->accepted) {
        // The drive looks at the slot again when it starts.
        image->NotifyOwner(false);
    }
    return true;
}

DiskDrive* DiskController::GetDrive(int index) const {
    if (index < 0 || index >= DriveCount()) {
        return nullptr;
    }
    return driveList_[static_cast<size_t>(index)];
}

void DiskController::SeekDoneTrampoline(void* context, DiskDrive* drive, bool ok) {
    static_cast<DiskController*>(context)->OnSeekDone(drive->Index(), ok);
}

int32_t DiskController::ReadDataTrampoline(void* context, DiskDrive* drive, const uint8_t* data,
                                           int32_t count, uint64_t total, uint64_t done) {
    return static_cast<DiskController*>(context)->OnReadData(drive->Index(), data, count, total,
                                                             done);
}

}  // namespace emu
