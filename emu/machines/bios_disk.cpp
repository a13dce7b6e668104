// SPDX-License-Identifier: GPL-2.0-or-later
// INT 13h (and INT 40h) of the emulated BIOS: floppy and hard-disk functions served straight on
// the drive objects. No controller, DMA or drive timing takes part: a whole multi-sector transfer
// completes inside the one host call. Failures report the IBM BIOS's status codes with CF set:
// 80h for a drive without media, 04h for a sector that is not on the disk (also where a floppy
// transfer would leave its cylinder), 03h for a write to a read-only image, 20h for a sector that
// the host would not store in the image file (a full disk), and 01h for everything else (an
// unknown function, a bad drive number or count, a buffer the processor refuses). Written sectors
// are in the image file when the call returns. The status of each call stays in the data area,
// 0040:0041 for the diskette drives and 0040:0074 for the fixed disks, where AH=01h and programs
// that look there find it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "emu/core/interrupt_system.h"
#include "emu/core/port_map.h"
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_x86.h"
#include "emu/storage/disk_drive.h"
#include "emu/storage/disk_image.h"

namespace emu {

using namespace bios;

namespace {

constexpr uint8_t kFloppyIrq = 6;
// Cylinders that CH and CL bits 6-7 can number.
constexpr uint64_t kChsCylinders = 1024;

// Status codes in AH.
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kBadCommand = 0x01;
constexpr uint8_t kWriteProtected = 0x03;
constexpr uint8_t kSectorNotFound = 0x04;
constexpr uint8_t kControllerFailure = 0x20;
constexpr uint8_t kNotReady = 0x80;
// AH=15h: no such drive, a diskette drive without change detection, a fixed disk.
constexpr uint8_t kNoDrive = 0x00;
constexpr uint8_t kDisketteNoChangeLine = 0x01;
constexpr uint8_t kFixedDisk = 0x03;
// Drive/head register of the primary ATA channel.
constexpr uint32_t kAtaDriveHead = 0x1F6;
// A parameter-table pointer at or below this is taken as unset.
constexpr uint32_t kUnsetTable = 0x200;
// The format fill byte of the IBM BIOS's diskette parameter table.
constexpr uint8_t kDefaultFill = 0xF6;

void Finish(X86CpuBase* c, uint8_t status, bool carry) {
    SetAh(c, status);
    SetFlag(c, Flag::kCF, carry);
}

// The functions that move sectors and count them in AL.
bool IsTransfer(uint8_t function) {
    return function == 0x02 || function == 0x03 || function == 0x04 || function == 0x0A ||
           function == 0x0B;
}

// A call refused before it reached the drive: a transfer has done no sector.
void Refuse(X86CpuBase* c, uint8_t function, uint8_t status) {
    Finish(c, status, true);
    if (IsTransfer(function)) {
        SetAl(c, 0);
    }
}

// Keeps the status that a call ended with for AH=01h.
void KeepStatus(X86CpuBase* c, bool hardDisk) {
    Poke8(c, hardDisk ? kFixedDiskStatus : kDisketteStatus, c->AH());
}

bool IsDriveReady(const DiskDrive* drive) {
    const DiskImage* image = drive->Image();
    return drive->enabled && drive->IsReady() && drive->IsGeometryKnown() && image != nullptr &&
           image->IsMounted();
}

// The floppy type that AH=08h reports, by image size.
uint8_t FloppyType(uint64_t size) {
    if (size > 1500000) {
        return 0x06;
    }
    if (size > 1300000) {
        return 0x04;
    }
    if (size > 1000000) {
        return 0x02;
    }
    if (size > 500000) {
        return 0x03;
    }
    if (size > 300000) {
        return 0x01;
    }
    return 0x00;
}

// Formats the diskette track at (cylinder, DH) as the IBM BIOS has the controller do it: one
// sector per address field at ES:BX (cylinder, head, sector number, size code), as many fields as
// the medium has sectors per track, each sector filled with fill. A raw image holds only the
// sectors of its own geometry: a field that names another track, a sector number the track lacks
// or another sector size writes nothing. Answers the status.
uint8_t FormatDisketteTrack(X86CpuBase* c, DiskDrive* drive, uint64_t cylinder, uint8_t fill) {
    const uint64_t head = Dh(c);
    const uint64_t perTrack = drive->SectorsPerTrack();
    const int32_t size = static_cast<int32_t>(drive->BytesPerSector());
    const std::vector<uint8_t> data(static_cast<size_t>(size), fill);
    // The fields are read as the transfers read their buffer, on past ES:FFFFh.
    const auto fetch = [c](uint32_t at, uint8_t* value) {
        return at <= 0xFFFF ? c->ReadByte(&c->ES, at, value)
                            : c->ReadLinearByte(c->ES.base + at, value, false);
    };
    for (uint64_t i = 0; i < perTrack; ++i) {
        uint8_t field[4] = {};
        for (uint32_t k = 0; k < 4; ++k) {
            if (!fetch(c->BX() + static_cast<uint32_t>(i) * 4 + k, &field[k])) {
                return kBadCommand;
            }
        }
        const uint64_t sector = field[2];
        if (field[0] != (cylinder & 0xFF) || field[1] != head || sector < 1 || sector > perTrack ||
            (128 << (field[3] & 7)) != size) {
            continue;
        }
        if (!drive->SeekTo(cylinder, head, sector - 1) ||
            drive->WriteBuffer(data.data(), size, 0) != size) {
            return kControllerFailure;
        }
        if (!drive->CommitSector()) {
            return kControllerFailure;
        }
    }
    return kOk;
}

}  // namespace

int32_t BiosX86::AttachedHardDiskCount() const {
    int32_t count = 0;
    for (int32_t i = 0; i < hardDiskCount; ++i) {
        if (hardDisks[i] != nullptr && IsDriveReady(hardDisks[i])) {
            ++count;
        }
    }
    return count;
}

bool BiosX86::HandleInt13(uint32_t /*vector*/, X86CpuBase* c) {
    const uint8_t number = Dl(c);
    const bool hardDisk = (number & 0x80) != 0;
    // With INT 13h switched off only INT 40h calls arrive, and those serve floppies alone.
    if (hardDisk && !emulated[0x13]) {
        return false;
    }
    const int32_t index = number & 0x7F;
    DiskDrive* drive = nullptr;
    if (hardDisk ? index < hardDiskCount : index < floppyCount) {
        drive = hardDisk ? hardDisks[index] : floppies[index];
    }
    const uint8_t function = c->AH();
    if (drive == nullptr) {
        Refuse(c, function, kBadCommand);
        if (function != 0x01) {
            KeepStatus(c, hardDisk);
        }
        return false;
    }
    const bool ready = IsDriveReady(drive);
    // A drive without media still answers the reset, the status and the drive-type query.
    if (!ready && function != 0x00 && function != 0x01 && function != 0x15) {
        Refuse(c, function, kNotReady);
        KeepStatus(c, hardDisk);
        return false;
    }

    // The diskette parameter table the vector points at follows the medium's sectors per track
    // (a drive without one has none to give).
    // The fixed-disk tables are not written: this BIOS's own are in ROM, built by the power-on
    // self test, and a table in RAM is the guest's (vector 46h is even free for other uses on
    // the XT), which a real BIOS only reads.
    if (hardDisk) {
        if (GetVector(index == 0 ? 0x41 : 0x46) > kUnsetTable) {
            ports->WriteByte(kAtaDriveHead, static_cast<uint8_t>(number * 0x10u | 0xA0u));
        }
    } else {
        const uint32_t table = GetVector(0x1E);
        if (ready && table > kUnsetTable) {
            c->WriteLinearByte(table + 4, static_cast<uint8_t>(drive->SectorsPerTrack()), false);
        }
    }
    if (DiskImage* image = drive->Image()) {
        image->activity = true;
    }

    switch (function) {
        case 0x00:
            // The reset ends with the controller's interrupt. The 8259 latches the raise until
            // the processor's acknowledge takes it, which ends the pulse; lowering the line here
            // would cancel the request before the guest could see it.
            interrupts->SetIrqLine(kFloppyIrq, 1);
            Finish(c, 0x00, false);
            break;
        case 0x01: {
            // The status stays for the next asker, as on the XT. Its diskette and fixed-disk
            // BIOS both hand it back in AL, where programs written for them look.
            const uint8_t status = Peek8(c, hardDisk ? kFixedDiskStatus : kDisketteStatus);
            Finish(c, status, status != kOk);
            SetAl(c, status);
            return true;
        }
        case 0x05:
        case 0x06:
        case 0x07: {
            // Only a track that the disk has and could be written on formats: FORMAT learns of a
            // read-only image or a disk smaller than it asked for. A diskette track gets the
            // parameter table's fill byte; nothing is written on a hard disk. A fixed disk also
            // formats a track marked bad (06h) and the whole drive from a cylinder on (07h, any
            // head).
            if (!hardDisk && function != 0x05) {
                Finish(c, kBadCommand, true);
                break;
            }
            const uint64_t cylinder = hardDisk ? Ch(c) + (Cl(c) & 0xC0u) * 4u : Ch(c);
            const uint64_t head = function == 0x07 ? 0 : Dh(c);
            if (!drive->IsWritable()) {
                Finish(c, kWriteProtected, true);
            } else if (cylinder >= drive->Cylinders() || head >= drive->Heads()) {
                Finish(c, kSectorNotFound, true);
            } else {
                uint8_t status = kOk;
                if (!hardDisk) {
                    const uint32_t table = GetVector(0x1E);
                    uint8_t fill = kDefaultFill;
                    if (table > kUnsetTable && !c->ReadLinearByte(table + 8, &fill, false)) {
                        fill = kDefaultFill;
                    }
                    status = FormatDisketteTrack(c, drive, cylinder, fill);
                }
                Finish(c, status, status != kOk);
            }
            break;
        }
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x0A:
        case 0x0B:
            TransferSectors(c, drive, hardDisk);
            break;
        case 0x08:
            DriveParameters(c, drive, hardDisk);
            break;
        case 0x09:
        case 0x0D:
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x14:
            // The fixed-disk checks and diagnostics (the controller's RAM and its own, the
            // drive's) find nothing wrong with a drive that is there.
            Finish(c, hardDisk ? 0x00 : 0x01, !hardDisk);
            break;
        case 0x0C: {
            const uint64_t cylinder = Ch(c) + (Cl(c) & 0xC0u) * 4u;
            const uint64_t sector = Cl(c) & 0x3Fu;
            const bool inside = hardDisk && cylinder < drive->Cylinders() && sector >= 1 &&
                                sector <= drive->SectorsPerTrack() && Dh(c) < drive->Heads();
            Finish(c, inside ? 0x00 : 0x01, !inside);
            break;
        }
        case 0x15:
            if (!hardDisk) {
                Finish(c, kDisketteNoChangeLine, false);
            } else if (!ready) {
                // A hard-disk slot without an image is no drive at all.
                Finish(c, kNoDrive, false);
            } else {
                const uint32_t sectors = static_cast<uint32_t>(drive->Cylinders() * drive->Heads() *
                                                               drive->SectorsPerTrack());
                X86CpuBase::SetLow16(c->ECX, static_cast<uint16_t>(sectors >> 16));
                X86CpuBase::SetLow16(c->EDX, static_cast<uint16_t>(sectors));
                Finish(c, kFixedDisk, false);
            }
            // AH holds the type, not a failure: the call leaves a success behind for AH=01h.
            Poke8(c, hardDisk ? kFixedDiskStatus : kDisketteStatus, kOk);
            return true;
        default:
            Finish(c, kBadCommand, true);
            break;
    }
    KeepStatus(c, hardDisk);
    return true;
}

void BiosX86::TransferSectors(X86CpuBase* c, DiskDrive* drive, bool hardDisk) {
    const uint8_t function = c->AH();
    // Every early stop reports failure.
    Finish(c, kBadCommand, true);
    const uint8_t count = c->AL();
    if ((!hardDisk && (function == 0x0A || function == 0x0B)) || count == 0) {
        return;
    }
    const bool read = function == 0x02 || function == 0x0A;
    const bool write = function == 0x03 || function == 0x0B;
    if (write && !drive->IsWritable()) {
        SetAl(c, 0);
        Finish(c, kWriteProtected, true);
        return;
    }
    uint64_t cylinder = hardDisk ? Ch(c) + (Cl(c) & 0xC0u) * 4u : Ch(c);
    uint64_t head = Dh(c);
    // A diskette's sector number is all of CL: only a fixed disk takes cylinder bits from it.
    uint64_t sector = hardDisk ? Cl(c) & 0x3Fu : Cl(c);
    // The buffer is the memory from ES:BX on, as the DMA controller addresses it: bytes past
    // ES:FFFFh go on at the next linear address and never wrap back over ES:0000h. Bytes within
    // the segment take the processor's checks.
    uint32_t offset = c->BX();
    const auto store = [c](uint32_t at, uint8_t value) {
        return at <= 0xFFFF ? c->WriteByte(&c->ES, at, value)
                            : c->WriteLinearByte(c->ES.base + at, value, false);
    };
    const auto fetch = [c](uint32_t at, uint8_t* value) {
        return at <= 0xFFFF ? c->ReadByte(&c->ES, at, value)
                            : c->ReadLinearByte(c->ES.base + at, value, false);
    };
    SetAl(c, 0);
    const int32_t size = static_cast<int32_t>(drive->BytesPerSector());
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    for (uint32_t done = 0; done < count; ++done) {
        if (sector > drive->SectorsPerTrack() && hardDisk && done > 0) {
            // A hard disk's transfer runs on to the next track; one that starts beyond the
            // track's last sector names no sector and is not found, as the controller finds
            // no such sector ID.
            sector = 1;
            if (++head >= drive->Heads()) {
                head = 0;
                ++cylinder;
            }
        } else if (sector > drive->SectorsPerTrack() && !hardDisk && done > 0 && head == 0 &&
                   drive->Heads() > 1) {
            // The IBM BIOS gives the diskette controller its multi-track bit: past the last
            // sector of head 0 the transfer goes on with head 1 of the same cylinder.
            sector = 1;
            head = 1;
        }
        // Sector 0 asks for index -1, which no drive has; a diskette transfer does not leave its
        // cylinder.
        if (sector == 0 || sector > drive->SectorsPerTrack() ||
            !drive->SeekTo(cylinder, head, sector - 1)) {
            SetAh(c, kSectorNotFound);
            return;
        }
        uint32_t address = 0;
        if (read) {
            if ((offset <= 0xFFFF && !c->LinearForWrite(&c->ES, offset, &address)) ||
                drive->ReadBuffer(buffer.data(), size, 0) != size) {
                return;
            }
            for (int32_t i = 0; i < size; ++i) {
                if (!store(offset + static_cast<uint32_t>(i), buffer[i])) {
                    return;
                }
            }
        } else if (write) {
            if (offset <= 0xFFFF && !c->LinearForRead(&c->ES, offset, &address)) {
                return;
            }
            for (int32_t i = 0; i < size; ++i) {
                if (!fetch(offset + static_cast<uint32_t>(i), &buffer[i])) {
                    return;
                }
            }
            if (drive->WriteBuffer(buffer.data(), size, 0) != size) {
                if (!drive->IsWritable()) {
                    SetAh(c, kWriteProtected);
                }
                return;
            }
            // A sector counts as written once the image holds it: the drive would keep it in
            // memory until the guest next moved it, which may be never before the program ends.
            if (!drive->CommitSector()) {
                SetAh(c, kControllerFailure);
                return;
            }
        }
        offset += static_cast<uint32_t>(size);
        ++sector;
        SetAl(c, static_cast<uint8_t>(done + 1));
    }
    Finish(c, kOk, false);
}

void BiosX86::DriveParameters(X86CpuBase* c, DiskDrive* drive, bool hardDisk) {
    Finish(c, kOk, false);
    // A larger disk reports its first 1024 cylinders, the part that CHS transfers can reach, as
    // a CHS BIOS does.
    const uint32_t lastCylinder =
        static_cast<uint32_t>(std::min<uint64_t>(drive->Cylinders(), kChsCylinders) - 1);
    uint8_t type = 0x00;
    if (!hardDisk) {
        type = FloppyType(drive->ImageSize());
    }
    X86CpuBase::SetLow8(c->EBX, type);
    X86CpuBase::SetHigh8(c->ECX, static_cast<uint8_t>(lastCylinder));
    X86CpuBase::SetLow8(c->ECX, static_cast<uint8_t>((drive->SectorsPerTrack() & 0x3F) |
                                                     ((lastCylinder & 0x300) >> 2)));
    X86CpuBase::SetHigh8(c->EDX, static_cast<uint8_t>(drive->Heads() - 1));
    // Two diskette drives whatever the list holds; the hard disks that hold an image, as
    // 0040:0075 counts them.
    X86CpuBase::SetLow8(c->EDX,
                        hardDisk ? static_cast<uint8_t>(AttachedHardDiskCount()) : uint8_t{0x02});
    if (!hardDisk) {
        // ES:DI = the diskette parameter table of vector 1Eh.
        X86CpuBase::SetLow16(c->EDI, Peek16(c, 0x78));
        c->LoadDataSegment(&c->ES, Peek16(c, 0x7A), false);
    }
}

}  // namespace emu
