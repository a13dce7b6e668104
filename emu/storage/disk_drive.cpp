// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/disk_drive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/files.h"
#include "common/state_block.h"
#include "emu/core/event_bus.h"
#include "emu/storage/disk_controller.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"

namespace emu {

namespace {

// Emulates one drive on a mounted image: a position (cylinder, head, sector), a byte cursor within
// the sector and a buffer for that one sector. Examine resets all of it and asks the controller
// whether the image fits. Transfers load the sector on demand and touch only the buffer; a changed
// sector goes to the image before a move, a stop, a media change or a state save or load, if the
// image can be written. Timed seeks and reads are periodic bus events that carry a generation
// number, and a tick whose number is no longer current ends itself.
constexpr uint8_t kStateVersion = 0;
constexpr const char kStateBlockName[] = "_DDRV";
// StartSeek and StartRead schedule their events under the same names that Init registers, so each
// pair must stay equal. Renaming one cuts off the pending events of states saved before.
constexpr const char kSeekEventName[] = "SeekEvent";
constexpr const char kReadEventName[] = "ReadEvent";
// The drive asks the bus for at least this rate.
constexpr int32_t kMinimumRate = 50;

// Generations only need to differ from the last one: they wrap (a loaded one may be the largest).
void Advance(int64_t& generation) {
    // The addition is done unsigned because overflow of a signed integer is undefined; the largest
    // int64_t wraps to the smallest.
    generation = static_cast<int64_t>(static_cast<uint64_t>(generation) + 1);
}

}  // namespace

DiskDrive::DiskDrive(DiskImage* image, DiskController* controller, int index)
    : controller_(controller), index_(index) {
    AttachImage(image);
}

// The slot may be gone already when the machine is destroyed: the destructor does not touch it.
DiskDrive::~DiskDrive() = default;

void DiskDrive::SetSeekDoneCallback(SeekDoneCallback callback, void* context) {
    seekDone_ = callback;
    seekDoneContext_ = context;
}

void DiskDrive::SetReadDataCallback(ReadDataCallback callback, void* context) {
    readData_ = callback;
    readDataContext_ = context;
}

// ---- Attaching and the life cycle -----------------------------------------------------------

void DiskDrive::AttachImage(DiskImage* image) {
    // Examined first, so that the controller's OnMediaChanged already sees the new geometry and
    // the reset position.
    Examine(image);
    if (controller_ != nullptr && controller_->running) {
        controller_->OnMediaChanged(index_);
    }
}

void DiskDrive::Examine(DiskImage* image) {
    // Must come before image_ and the position are overwritten: the message about a lost sector
    // names the old slot and the old position.
    DropSectorBuffer();
    image_ = image;
    motorOn_ = false;
    supported_ = false;
    imageGeometry_ = false;
    ready_ = false;
    writable_ = false;
    geometryKnown_ = false;
    cylinders_ = heads_ = sectorsPerTrack_ = bytesPerSector_ = 0;
    cylinder_ = head_ = sector_ = 0;
    cursor_ = 0;
    imageSize_ = 0;
    if (image != nullptr) {
        imageSize_ = static_cast<uint64_t>(image->stream.Size());
        uint64_t own[4] = {};
        imageGeometry_ = image->stream.GetGeometry(&own[0], &own[1], &own[2], &own[3]);
        // The controller is promised zeros for an image without its own geometry, whatever the
        // failed call left in the array.
        if (!imageGeometry_) {
            std::fill(std::begin(own), std::end(own), 0);
        }
        geometryKnown_ = imageGeometry_;
        uint64_t given[4] = {own[0], own[1], own[2], own[3]};
        supported_ = controller_ != nullptr
                         ? controller_->GetGeometry(index_, imageGeometry_, &given[0], &given[1],
                                                    &given[2], &given[3])
                         : imageGeometry_;
        // A controller may accept or refuse a geometry that comes from the image format, but not
        // change it, since such images are addressed by cylinder, head and sector. A raw image has
        // nothing to compare.
        if (supported_ && geometryKnown_ && !std::equal(std::begin(own), std::end(own), given)) {
            supported_ = false;
        }
        // Called before examined is set below, because it reads the old flag to tell a first
        // examination from a repeated one.
        ReportUnusable(image);
        image->examined = true;
        image->recheck = false;
        image->accepted = supported_;
        if (supported_) {
            cylinders_ = given[0];
            heads_ = given[1];
            sectorsPerTrack_ = given[2];
            bytesPerSector_ = given[3];
            geometryKnown_ = true;
            // An unlatched slot still gets its geometry, but the drive stays neither ready nor
            // writable, so ReadBuffer and WriteBuffer give 0.
            if (image->latched) {
                writable_ = image->stream.CanWrite();
                ready_ = true;
            }
        }
    }
}

void DiskDrive::ReportUnusable(const DiskImage* image) {
    if (supported_ || !image->IsMounted()) {
        unusableReported_ = false;
        return;
    }
    // Once per mounted file: a latch change examines the slot again.
    if (image->examined && unusableReported_) {
        return;
    }
    Log("[%s ERROR] File \"%s\" of %I64u bytes fits no disk geometry of this drive!",
        MediaName().CStr(), common::Path::ConsoleText(image->path).CStr(), imageSize_);
    // Without a console the message counts as not told, so a later call repeats it.
    unusableReported_ = console != nullptr;
}

common::NarrowString DiskDrive::MediaName() const {
    common::NarrowString name;
    if (drives == nullptr || !drives->GetSlotName(image_, name)) {
        GetFullName(name);
    }
    return name;
}

void DiskDrive::Reattach() {
    // Callers check image_ for null first. A removed slot is attached as null, which empties the
    // drive and makes Init and Notify pass over it from then on.
    AttachImage(image_->removed ? nullptr : image_);
}

bool DiskDrive::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    if (rate != nullptr && *rate < kMinimumRate) {
        *rate = kMinimumRate;
    }
    seekState_ = kSeekIdle;
    seekGeneration_ = 0;
    readGeneration_ = 0;
    readTotal_ = 0;
    motorOn_ = false;
    // A saved state can reconnect a pending step or read only through these names.
    if (auto* eventBus = dynamic_cast<EventBus*>(bus)) {
        eventBus->RegisterNamedCallback(kSeekEventName, &DiskDrive::SeekTick, this);
        eventBus->RegisterNamedCallback(kReadEventName, &DiskDrive::ReadTick, this);
    }
    // The console was cleared for the run: an image the drive cannot use is told again.
    unusableReported_ = false;
    if (drives != nullptr && image_ != nullptr && image_->recheck) {
        // Examine does its own reporting on this path, so ReportUnusable is called directly only
        // when the slot needs no new look.
        Reattach();
    } else if (image_ != nullptr) {
        ReportUnusable(image_);
    }
    return true;
}

void DiskDrive::Done() {
    // Events still on the bus are not removed here; with the number advanced, their next tick
    // finds itself stale and ends.
    Advance(seekGeneration_);
    seekState_ = kSeekIdle;
    Advance(readGeneration_);
    readTotal_ = 0;
    motorOn_ = false;
    // A sector that cannot be written stays buffered and dirty for a later write-back.
    if (!(IsSectorDirty() && bufferValid_ && CanWriteBack() && !WriteBack())) {
        // The write is tried as the last term of the condition above. This line is reached after
        // it succeeds, for a clean sector, and for a changed one that CanWriteBack rules out,
        // whose changes go with the buffer.
        ReleaseSectorBuffer();
    }
    Device::Done();
}

bool DiskDrive::Notify(uint32_t flags) {
    // The sector has to be written before Reattach below, which drops the buffer. If the write
    // fails the sector stays dirty, and Reattach logs it as lost.
    if ((flags & NotifyMediaChanging) != 0 && IsSectorBuffered() && bufferDirty_ &&
        CanWriteBack()) {
        WriteBack();
    }
    if (drives == nullptr || image_ == nullptr || !image_->recheck) {
        return true;
    }
    Reattach();
    return true;
}

// ---- Sector buffer --------------------------------------------------------------------------

bool DiskDrive::CanWriteBack() const {
    // Asks the slot as it is now, whereas writable_ holds what the last Examine or state load
    // found.
    return image_ != nullptr && image_->accepted && image_->latched && image_->stream.CanWrite();
}

// Callers check CanWriteBack first. An image with its own geometry is written by position, a raw
// one at the offset LoadSector recorded. A short write leaves the sector dirty, so it can be tried
// again.
bool DiskDrive::WriteBack() {
    const uint64_t size = bytesPerSector_;
    const uint64_t written =
        imageGeometry_
            ? image_->stream.WriteSector(buffer_.get(), cylinder_, head_, sector_, size)
            : image_->stream.WriteAt(buffer_.get(), static_cast<int64_t>(bufferOffset_), size);
    if (written > 0) {
        image_->written = true;
    }
    if (written < size) {
        // Messages count sectors from 1, while sector_ counts from 0.
        Log("[%s ERROR] Can not write sector (C%I64u, H%I64u, S%I64u) to file \"%s\"!",
            MediaName().CStr(), cylinder_, head_, sector_ + 1,
            common::Path::ConsoleText(image_->path).CStr());
        return false;
    }
    bufferDirty_ = false;
    return true;
}

void DiskDrive::DropSectorBuffer() {
    if (IsSectorBuffered() && bufferDirty_) {
        Log("[%s ERROR] Sector (C%I64u, H%I64u, S%I64u) was not written to the image and is lost!",
            MediaName().CStr(), cylinder_, head_, sector_ + 1);
    }
    ReleaseSectorBuffer();
}

// Discards the buffer without writing or logging; a caller that wants to keep changes must flush
// before.
void DiskDrive::ReleaseSectorBuffer() {
    bufferValid_ = false;
    buffer_.reset();
    bufferOffset_ = 0;
    bufferDirty_ = false;
}

uint64_t DiskDrive::SectorOffset(uint64_t cylinder, uint64_t head, uint64_t sector) const {
    // Sectors lie in order of cylinder, head, sector. With 2 heads, 18 sectors and 512 bytes, C1
    // H1 S2 (all from 0) is sector (1 * 2 + 1) * 18 + 2 = 56, at byte 28,672.
    return ((cylinder * heads_ + head) * sectorsPerTrack_ + sector) * bytesPerSector_;
}

bool DiskDrive::LoadSector() {
    if (IsSectorBuffered()) {
        return true;
    }
    if (image_ == nullptr || !image_->accepted || !image_->latched) {
        return false;
    }
    // A move only marks the buffer invalid, so its memory is used again for the next sector.
    // Examine and a state load release it before the sector size can change, which keeps the
    // allocation the right length.
    if (buffer_ == nullptr) {
        buffer_.reset(new (std::nothrow) uint8_t[bytesPerSector_]);
        if (buffer_ == nullptr) {
            return false;
        }
    }
    const uint64_t offset = SectorOffset(cylinder_, head_, sector_);
    const uint64_t read =
        imageGeometry_
            ? image_->stream.ReadSector(buffer_.get(), cylinder_, head_, sector_, bytesPerSector_)
            : image_->stream.ReadAt(buffer_.get(), static_cast<int64_t>(offset), bytesPerSector_);
    if (read > 0) {
        image_->read = true;
    }
    // After a short read the buffer stays invalid: no half-filled sector reaches the guest, and
    // the next access reads again.
    if (read != bytesPerSector_) {
        return false;
    }
    bufferDirty_ = false;
    bufferValid_ = true;
    if (!imageGeometry_) {
        bufferOffset_ = offset;
    }
    return true;
}

// True also means there was nothing to write. On false the sector is still buffered and dirty.
bool DiskDrive::FlushSector() {
    if (buffer_ == nullptr || !bufferDirty_ || !bufferValid_) {
        return true;
    }
    if (!CanWriteBack()) {
        return false;
    }
    return WriteBack();
}

// Unlike FlushSector, a failure here gives up the changes, so the drive is not held on a sector it
// cannot write.
bool DiskDrive::CommitSector() {
    if (FlushSector()) {
        return true;
    }
    ReleaseSectorBuffer();
    return false;
}

// ---- Positioning ----------------------------------------------------------------------------

bool DiskDrive::Inside(uint64_t cylinder, uint64_t head, uint64_t sector) const {
    // Coordinates count from 0. Without a usable image all limits are 0, so no position is inside
    // and every checked move is refused.
    return cylinder < cylinders_ && head < heads_ && sector < sectorsPerTrack_;
}

bool DiskDrive::MoveTo(uint64_t cylinder, uint64_t head, uint64_t sector) {
    // Staying in place keeps the buffer and its changes, and costs no access to the image.
    if (cylinder == cylinder_ && head == head_ && sector == sector_) {
        return true;
    }
    // A dirty sector of a drive that cannot write is dropped.
    if (IsSectorDirty() && writable_ && !FlushSector()) {
        // Position and buffer are unchanged, so the changed sector is kept and the move can be
        // tried again.
        return false;
    }
    cylinder_ = cylinder;
    head_ = head;
    sector_ = sector;
    bufferValid_ = false;
    bufferDirty_ = false;
    return true;
}

bool DiskDrive::SeekTo(uint64_t cylinder, uint64_t head, uint64_t sector) {
    if (!Inside(cylinder, head, sector)) {
        return false;
    }
    cursor_ = 0;
    return MoveTo(cylinder, head, sector);
}

// SetCylinder, SetHead and SetSector put the cursor back to 0 even when the position is refused;
// SeekTo leaves it alone in that case.
bool DiskDrive::SetCylinder(uint64_t cylinder) {
    cursor_ = 0;
    return Inside(cylinder, head_, sector_) && MoveTo(cylinder, head_, sector_);
}

bool DiskDrive::SetHead(uint64_t head) {
    cursor_ = 0;
    return Inside(cylinder_, head, sector_) && MoveTo(cylinder_, head, sector_);
}

bool DiskDrive::SetSector(uint64_t sector) {
    cursor_ = 0;
    return Inside(cylinder_, head_, sector) && MoveTo(cylinder_, head_, sector);
}

// Runs through sectors, then heads, then cylinders. With 80 cylinders, 2 heads and 18 sectors, C0
// H0 S17 goes to C0 H1 S0, and C0 H1 S17 to C1 H0 S0. At C79 H1 S17 it answers false and moves
// nothing.
bool DiskDrive::NextSector() {
    if (sector_ + 1 < sectorsPerTrack_) {
        return SeekTo(cylinder_, head_, sector_ + 1);
    }
    if (head_ + 1 < heads_) {
        return SeekTo(cylinder_, head_ + 1, 0);
    }
    if (cylinder_ + 1 < cylinders_) {
        return SeekTo(cylinder_ + 1, 0, 0);
    }
    return false;
}

// ---- Transfers ------------------------------------------------------------------------------

int32_t DiskDrive::Span(int32_t length, int32_t* offset) {
    // A negative offset means "at the cursor"; an explicit one moves the cursor too. With 512-byte
    // sectors and the cursor at 500, asking for 20 bytes gives 12 and leaves the cursor at 512,
    // after which cursor transfers give 0.
    const int32_t size = SectorSize();
    if (*offset < 0) {
        if (cursor_ >= size) {
            return 0;
        }
        *offset = cursor_;
    } else if (*offset >= size) {
        cursor_ = size;
        return 0;
    }
    const int32_t count = std::min(length, size - *offset);
    cursor_ = *offset + count;
    return count;
}

// A transfer never crosses into the next sector: a short count means its end was reached, and the
// caller moves on with NextSector.
int32_t DiskDrive::ReadBuffer(uint8_t* destination, int32_t length, int32_t offset) {
    if (length <= 0 || !ready_ || (!IsSectorBuffered() && !LoadSector())) {
        return 0;
    }
    const int32_t count = Span(length, &offset);
    std::memcpy(destination, buffer_.get() + offset, static_cast<size_t>(count));
    return count;
}

int32_t DiskDrive::ReadByte(uint8_t* destination, int32_t offset) {
    return ReadBuffer(destination, 1, offset);
}

int32_t DiskDrive::WriteBuffer(const uint8_t* source, int32_t length, int32_t offset) {
    // A partial write keeps the rest of the sector: it is loaded first.
    if (length <= 0 || !writable_ || (!IsSectorBuffered() && !LoadSector())) {
        return 0;
    }
    const int32_t count = Span(length, &offset);
    if (count > 0) {
        std::memcpy(buffer_.get() + offset, source, static_cast<size_t>(count));
        // Only the buffer has changed so far; the image gets the sector at the next flush or
        // write-back.
        bufferDirty_ = true;
    }
    return count;
}

int32_t DiskDrive::WriteByte(uint8_t value, int32_t offset) {
    return WriteBuffer(&value, 1, offset);
}

// ---- Timed seek and read --------------------------------------------------------------------

bool DiskDrive::StartSeek(uint64_t target) {
    // One seek at a time. Arrived and failed count as busy too, until CancelSeek, Init or Done
    // makes the state idle.
    if (seekState_ != kSeekIdle || bus == nullptr) {
        return false;
    }
    seekTarget_ = target;
    // A target equal to the current cylinder counts as up; the first tick then finishes without a
    // step.
    seekState_ = target < cylinder_ ? kSeekDown : kSeekUp;
    Advance(seekGeneration_);
    if (!bus->AddPeriodic(kTimedFrequency, &DiskDrive::SeekTick, this, kSeekEventName,
                          static_cast<uint64_t>(seekGeneration_), false)) {
        // No step will come: the drive must not stay busy for ever.
        seekState_ = kSeekIdle;
        return false;
    }
    return true;
}

// A seek under way is completed at once: the drive jumps to the target, or stays where it is if
// the move is refused. The seek-done callback is not called.
void DiskDrive::CancelSeek() {
    Advance(seekGeneration_);
    if (seekState_ != kSeekIdle) {
        SetCylinder(seekTarget_);
        seekState_ = kSeekIdle;
    }
}

bool DiskDrive::SeekTick(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* drive = static_cast<DiskDrive*>(owner);
    if (*data != static_cast<uint64_t>(drive->seekGeneration_)) {
        return false;  // a later seek, Done or a reset made this one stale
    }
    bool ok = true;
    // One cylinder per tick, and the end is told one tick after arrival: from 2 to 5, three ticks
    // step to 3, 4 and 5 and the fourth reports.
    if (drive->cylinder_ != drive->seekTarget_) {
        const uint64_t next =
            drive->cylinder_ < drive->seekTarget_ ? drive->cylinder_ + 1 : drive->cylinder_ - 1;
        drive->cursor_ = 0;
        // The same conditions as a direct move. A target of 85 on an 80-cylinder image steps up to
        // 79 and fails there; a changed sector that cannot be flushed also fails the seek.
        ok = drive->Inside(next, drive->head_, drive->sector_) &&
             !(drive->IsSectorDirty() && drive->writable_ && !drive->FlushSector());
        if (ok) {
            drive->cylinder_ = next;
            drive->bufferValid_ = false;
            drive->bufferDirty_ = false;
            return true;
        }
    }
    // With nobody to call, the result stays in seekState_ to be looked up, and StartSeek is
    // refused meanwhile.
    if (drive->seekDone_ == nullptr) {
        drive->seekState_ = ok ? kSeekArrived : kSeekFailed;
        return false;
    }
    // The state is still busy during the callback, so a StartSeek made directly from it is
    // refused.
    drive->seekDone_(drive->seekDoneContext_, drive, ok);
    Advance(drive->seekGeneration_);
    drive->seekState_ = kSeekIdle;
    return false;
}

bool DiskDrive::StartRead(uint64_t count) {
    // A non-zero readTotal_ marks a read in progress, which is why the failure path below sets it
    // back to 0.
    if (readTotal_ != 0 || bus == nullptr) {
        return false;
    }
    readTotal_ = count;
    readDone_ = 0;
    Advance(readGeneration_);
    if (!bus->AddPeriodic(kTimedFrequency, &DiskDrive::ReadTick, this, kReadEventName,
                          static_cast<uint64_t>(readGeneration_), false)) {
        readTotal_ = 0;
        return false;
    }
    return true;
}

bool DiskDrive::ReadTick(EmuObject* owner, uint64_t* /*callCount*/, uint64_t* data) {
    auto* drive = static_cast<DiskDrive*>(owner);
    if (*data != static_cast<uint64_t>(drive->readGeneration_)) {
        return false;
    }
    const uint64_t remaining = drive->readTotal_ - drive->readDone_;
    int32_t available = drive->SectorSize() - drive->cursor_;
    // Crosses to the next sector only when a tick finds the current one used up. Reading 1024
    // bytes from the start of a 512-byte sector takes two ticks of data; the third moves on once
    // more, then finds nothing remaining and announces the end. On the last sector of the disk
    // available stays 0.
    if (available == 0 && drive->NextSector()) {
        available = drive->SectorSize() - drive->cursor_;
    }
    if (!drive->IsSectorBuffered()) {
        drive->LoadSector();
    }
    // Completion, a drive that is not ready, a failed load and the end of the disk all give the
    // same announcement; the receiver tells them apart by comparing total and done.
    if (remaining == 0 || !drive->ready_ || !drive->IsSectorBuffered() || available <= 0) {
        if (drive->readData_ == nullptr) {
            return false;  // the drive counts as reading until Init or Done
        }
        if (drive->readData_(drive->readDataContext_, drive, nullptr, 0, drive->readTotal_,
                             drive->readDone_) != 0) {
            return true;
        }
        Advance(drive->readGeneration_);
        drive->readTotal_ = 0;
        return false;
    }
    // The minimum is taken in 64 bits, so a remainder beyond the int32_t range is not cut off
    // before it is compared.
    const int32_t count =
        static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(available), remaining));
    // Without a callback the whole offer counts as taken, and the read still advances through the
    // image.
    int32_t taken = count;
    if (drive->readData_ != nullptr) {
        taken =
            drive->readData_(drive->readDataContext_, drive, drive->buffer_.get() + drive->cursor_,
                             count, drive->readTotal_, drive->readDone_);
        if (taken < 1) {
            return true;  // offered again next period
        }
        // A larger answer would push the cursor past the sector and readDone_ past readTotal_,
        // where the unsigned remainder wraps.
        taken = std::min(taken, count);
    }
    drive->readDone_ += static_cast<uint64_t>(taken);
    drive->cursor_ += taken;
    return true;
}

// ---- Saved state ----------------------------------------------------------------------------

bool DiskDrive::VisitState(common::StateVisitor& s) {
    const common::NarrowString blockName(kStateBlockName);
    if (!Device::VisitState(s) || !s.Expect(kStateVersion, "VER") || !s.Open(blockName) ||
        !s.Expect(imageSize_, "DSZ")) {
        return false;
    }
    if (s.Saving() && IsSectorBuffered() && bufferDirty_ && CanWriteBack()) {
        // The buffered sector is not part of the state: what the guest wrote of it goes to the
        // image now, so that the state belongs to the image as the save leaves it. A state loaded over that
        // image (the program ended without its stop, or both were kept together) completes the
        // sector from its position as this machine does. The write is the save's, not the
        // guest's: the image's access mark stays as it was.
        const bool written = image_->written;
        WriteBack();
        image_->written = written;
    }
    if (s.Loading()) {
        // The buffered sector is not part of the state, but the guest wrote it before the load:
        // it goes to the image first, as before a media change.
        if (IsSectorBuffered() && bufferDirty_ && CanWriteBack()) {
            WriteBack();
        }
        // Frees the buffer before VisitFields can change the sector size, and logs a sector that
        // the write above could not save.
        DropSectorBuffer();
    }
    if (!VisitFields(s)) {
        if (s.Loading()) {
            // Fields read before the failure may be anything: examine the slot afresh.
            Examine(image_);
        }
        return false;
    }
    return s.Close(blockName);
}

// Saving and loading share this one sequence, so adding, dropping or moving a field changes the
// format of the state.
bool DiskDrive::VisitFields(common::StateVisitor& s) {
    if (!s(geometryKnown_, "DTCT") || !s(supported_, "SPRT") || !s(imageGeometry_, "FXED") ||
        !s(heads_, "HDS") || !s(cylinders_, "CYS") || !s(sectorsPerTrack_, "SES") ||
        !s(bytesPerSector_, "SSZ") || !s(head_, "HDI") || !s(cylinder_, "CYI") ||
        !s(sector_, "SEI") || !s(cursor_, "SCP") || !s(motorOn_, "MTON")) {
        return false;
    }
    if (s.Loading()) {
        // The cursor indexes the sector buffer and the position addresses the image: a state
        // that puts either outside the geometry would read and write outside them.
        const bool atStart = cylinder_ == 0 && head_ == 0 && sector_ == 0;
        // A cursor equal to the sector size is valid: it is how Span leaves a sector that was used
        // up. Position 0, 0, 0 is let through separately because a drive without usable media has
        // zero limits and Inside refuses everything. The size limit also bounds what LoadSector
        // allocates.
        if (bytesPerSector_ > kMaxSectorSize || cylinders_ > kMaxCylinders ||
            heads_ > kMaxHeadsOrSectors || sectorsPerTrack_ > kMaxHeadsOrSectors || cursor_ < 0 ||
            static_cast<uint64_t>(cursor_) > bytesPerSector_ ||
            !(Inside(cylinder_, head_, sector_) || atStart)) {
            common::NarrowString fullName;
            GetFullName(fullName);
            Log("[%s ERROR] Saved position (C%I64u, H%I64u, S%I64u, byte %ld) lies outside the "
                "drive's geometry!",
                fullName.CStr(), cylinder_, head_, sector_ + 1, cursor_);
            return false;
        }
        // The loaded verdict replaces that of Examine, and clearing recheck keeps the next Notify
        // from resetting the restored position. Readiness and writability are not in the state;
        // they are worked out from the slot as it is now.
        if (image_ != nullptr) {
            image_->examined = true;
            image_->recheck = false;
            image_->accepted = supported_;
            writable_ = supported_ && image_->latched && image_->stream.CanWrite();
            ready_ = image_->accepted && image_->latched;
        } else {
            writable_ = false;
            ready_ = false;
        }
    }
    // The generations are restored with the seek and read they belong to, since a reconnected bus
    // event goes on only if its number matches.
    return s(seekState_, "SEKS") && s(seekTarget_, "SEKT") && s(seekGeneration_, "SKTG") &&
           s(readTotal_, "SRDS") && s(readDone_, "DRDS") && s(readGeneration_, "RDTG");
}

}  // namespace emu
