// SPDX-License-Identifier: GPL-2.0-or-later
// One drive of a disk controller: the mechanics over one image slot of the drive manager. The
// drive knows the medium's geometry and its position (cylinder, head, sector index and a byte
// cursor inside the sector) and keeps one sector in a buffer that it writes back lazily: when the
// position moves, before the medium changes and when the machine stops. On top of that it runs two
// timed activities on the event bus, each at 1 kHz: stepping the head one cylinder per period, and
// offering a read to the controller, at most the rest of one sector per period.
//
// A flat (raw) image is addressed by byte offset, an image with a geometry of its own through its
// stream's sector operations. Sector numbers here are 0-based indexes in the track.
#pragma once

#include <cstdint>
#include <memory>

#include "emu/core/device.h"

namespace emu {

class DiskController;
class DiskImage;

class DiskDrive : public Device {
public:
    using SeekDoneCallback = void (*)(void* context, DiskDrive* drive, bool ok);
    using ReadDataCallback = int32_t (*)(void* context, DiskDrive* drive, const uint8_t* data,
                                         int32_t count, uint64_t total, uint64_t done);

    // Seek states.
    static constexpr uint8_t kSeekIdle = 0;
    static constexpr uint8_t kSeekArrived = 1;  // ended without a callback to tell
    static constexpr uint8_t kSeekFailed = 2;   // failed without a callback to tell
    static constexpr uint8_t kSeekDown = 3;     // stepping toward lower cylinders
    static constexpr uint8_t kSeekUp = 4;       // toward higher ones, or already there
    // Head steps and read chunks per second of guest time.
    static constexpr int32_t kTimedFrequency = 1000;
    // The largest geometry a saved state may name.
    static constexpr uint64_t kMaxSectorSize = 65536;
    static constexpr uint64_t kMaxHeadsOrSectors = 65536;
    static constexpr uint64_t kMaxCylinders = uint64_t{1} << 32;

    // Attaches the slot at once; controller may be null.
    DiskDrive(DiskImage* image, DiskController* controller, int index);
    ~DiskDrive() override;

    // Clears the timed activities and registers their bus events for saved states; attaches the
    // slot again when it asks for it. Raises the rate to at least 50 Hz.
    bool Init(int32_t* rate) override;
    // Ends the timed activities and writes the buffered sector back.
    void Done() override;
    // 200h writes the buffered sector back; any notice attaches a slot that asks for it again.
    bool Notify(uint32_t flags) override;
    bool VisitState(common::StateVisitor& s) override;

    // Positioning: false for a position outside the geometry or a buffered sector that cannot be
    // written back; the old position stays then. Each sets the byte cursor to 0 (the single
    // coordinate setters even when they refuse).
    bool SeekTo(uint64_t cylinder, uint64_t head, uint64_t sector);
    bool SetCylinder(uint64_t cylinder);
    bool SetHead(uint64_t head);
    bool SetSector(uint64_t sector);
    // The next sector in track, head, cylinder order; false at the end of the medium.
    bool NextSector();

    // Transfers within the current sector from offset (negative: the byte cursor), which ends
    // after the last byte moved. Reads need a ready drive, writes a writable one; each answers the
    // bytes moved.
    int32_t ReadBuffer(uint8_t* destination, int32_t length, int32_t offset);
    int32_t ReadByte(uint8_t* destination, int32_t offset);
    int32_t WriteBuffer(const uint8_t* source, int32_t length, int32_t offset);
    int32_t WriteByte(uint8_t value, int32_t offset);

    // Buffers the sector at the position; false when it cannot be read whole.
    bool LoadSector();
    // Writes a dirty buffered sector back; false when it cannot (it stays dirty).
    bool FlushSector();
    // Drops the buffer without writing it.
    void ReleaseSectorBuffer();
    // Sends a written sector to the image now, for a write the guest is told has ended; one that
    // the host refuses is dropped (false), so that it neither blocks the drive's next move nor
    // reaches the image later behind the guest's back.
    bool CommitSector();
    uint64_t SectorOffset(uint64_t cylinder, uint64_t head, uint64_t sector) const;
    // Replaces the recorded image size, for a controller that resized the image while examining it.
    void RecordImageSize(uint64_t size) { imageSize_ = size; }
    // Binds the drive to image (or to none) and examines it: size, geometry, ready, writable.
    void AttachImage(DiskImage* image);

    // Starts stepping to cylinder target; false while a seek runs or its result was not taken.
    bool StartSeek(uint64_t target);
    // Ends a timed seek at once: the pending step becomes stale, and a seek under way puts the
    // head straight onto its target.
    void CancelSeek();
    // Starts offering count bytes from the position to the controller; false while a read runs.
    bool StartRead(uint64_t count);
    // The bus callbacks of the two activities; false removes the entry.
    static bool SeekTick(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    static bool ReadTick(EmuObject* owner, uint64_t* callCount, uint64_t* data);

    void SetSeekDoneCallback(SeekDoneCallback callback, void* context);
    void SetReadDataCallback(ReadDataCallback callback, void* context);

    bool IsReady() const { return ready_; }
    bool IsWritable() const { return writable_; }
    bool IsSupported() const { return supported_; }
    bool IsGeometryKnown() const { return geometryKnown_; }
    bool HasImageGeometry() const { return imageGeometry_; }
    bool IsMotorOn() const { return motorOn_; }
    uint64_t Cylinders() const { return cylinders_; }
    uint64_t Heads() const { return heads_; }
    uint64_t SectorsPerTrack() const { return sectorsPerTrack_; }
    uint64_t BytesPerSector() const { return bytesPerSector_; }
    uint64_t Cylinder() const { return cylinder_; }
    uint64_t Head() const { return head_; }
    uint64_t Sector() const { return sector_; }
    int32_t ByteCursor() const { return cursor_; }
    DiskImage* Image() const { return image_; }
    uint64_t ImageSize() const { return imageSize_; }
    int Index() const { return index_; }
    DiskController* Controller() const { return controller_; }
    uint8_t SeekState() const { return seekState_; }
    uint64_t SeekTarget() const { return seekTarget_; }
    uint64_t ReadTotal() const { return readTotal_; }
    uint64_t ReadDone() const { return readDone_; }
    // The buffer holds the sector at the position, and was written since it was loaded.
    bool IsSectorBuffered() const { return buffer_ != nullptr && bufferValid_; }
    bool IsSectorDirty() const { return buffer_ != nullptr && bufferDirty_; }

private:
    bool Inside(uint64_t cylinder, uint64_t head, uint64_t sector) const;
    // The bytes of the buffered sector that a transfer of length at *offset (negative: the
    // cursor, which *offset then takes) reaches; the cursor moves past them. None beyond the
    // sector's end, where an offset given leaves the cursor.
    int32_t Span(int32_t length, int32_t* offset);
    // Steps 3 to 5 of every positioning: keep an unchanged position, write a dirty sector back,
    // then move.
    bool MoveTo(uint64_t cylinder, uint64_t head, uint64_t sector);
    // As ReleaseSectorBuffer, with a media error line when the buffer held a sector that the
    // image never received.
    void DropSectorBuffer();
    // Whether the buffered sector can go to the image now.
    bool CanWriteBack() const;
    // Writes the buffer to the image; true when the whole sector was written, which clears dirty.
    // A short write leaves it dirty and prints a media error line.
    bool WriteBack();
    // The name that begins the drive's media error lines: its slot's ("FDD_0"), or the drive's own
    // when the slot is not a drive manager's.
    common::NarrowString MediaName() const;
    // Attaches the slot again, or none when it is going away.
    void Reattach();
    // AttachImage without telling the controller.
    void Examine(DiskImage* image);
    // A console line for a mounted image that the drive cannot use.
    void ReportUnusable(const DiskImage* image);
    bool VisitFields(common::StateVisitor& s);
    int32_t SectorSize() const { return static_cast<int32_t>(bytesPerSector_); }

    DiskController* controller_ = nullptr;
    int index_ = 0;
    DiskImage* image_ = nullptr;
    uint64_t imageSize_ = 0;
    uint64_t cylinders_ = 0;
    uint64_t heads_ = 0;
    uint64_t sectorsPerTrack_ = 0;
    uint64_t bytesPerSector_ = 0;
    bool supported_ = false;
    // The console was told that the mounted image fits no geometry of the drive.
    bool unusableReported_ = false;
    bool geometryKnown_ = false;
    bool imageGeometry_ = false;
    bool ready_ = false;
    bool writable_ = false;
    bool motorOn_ = false;
    uint64_t cylinder_ = 0;
    uint64_t head_ = 0;
    uint64_t sector_ = 0;
    int32_t cursor_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    // The file offset of the buffered sector (flat images).
    uint64_t bufferOffset_ = 0;
    bool bufferValid_ = false;
    bool bufferDirty_ = false;
    uint8_t seekState_ = kSeekIdle;
    uint64_t seekTarget_ = 0;
    int64_t seekGeneration_ = 0;
    uint64_t readTotal_ = 0;
    uint64_t readDone_ = 0;
    int64_t readGeneration_ = 0;
    SeekDoneCallback seekDone_ = nullptr;
    void* seekDoneContext_ = nullptr;
    ReadDataCallback readData_ = nullptr;
    void* readDataContext_ = nullptr;
};

}  // namespace emu
