// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration cells of the CMOS memory, filled at every power-on from the machine as it is
// built: memory size, the floppy and hard-disk drives of the controllers handed to the clock,
// the boot device, and the checksums. Layout 0 is the PC/AT map; layouts 2, 4, 5 and 7 are
// variants of it, and every other number behaves as layout 0.
#include <cstring>

#include "emu/core/memory_map.h"
#include "emu/devices/rtc_cmos.h"
#include "emu/storage/disk_controller.h"
#include "emu/storage/disk_drive.h"
#include "emu/storage/disk_image.h"

namespace emu {

namespace {

constexpr int kFloppyController = 0;
constexpr int kHardDiskController = 1;
constexpr int kOpticalController = 2;

// Drive type 47: the geometry is in the user-defined cells.
constexpr uint8_t kUserDriveType = 0x2F;
constexpr uint64_t kLargeDiskSize = 0x1F800000;  // 504 MB
constexpr uint64_t kLargeDiskChs = 0x20000;

struct Layout {
    // Cells of cylinders low, high, heads and sectors of drive C and D; the type cells and the
    // type written to them; control byte cells (0: none).
    uint8_t cCells[4];
    uint8_t dCells[4];
    uint8_t cType;
    uint8_t dType;
    uint8_t cControl;
    uint8_t dControl;
};

constexpr Layout kLayout0{
    {0x1B, 0x1C, 0x1D, 0x23}, {0x24, 0x25, 0x26, 0x2C}, kUserDriveType, kUserDriveType, 0x20, 0x29};
constexpr Layout kLayout4{{0x26, 0x27, 0x28, 0x2D}, {0x1E, 0x1F, 0x20, 0x25}, 0x31, 0x30, 0, 0};
constexpr Layout kLayout5{{0x20, 0x21, 0x22, 0x27}, {0x35, 0x36, 0x37, 0x3C}, 0x30, 0x30, 0, 0};

uint8_t FloppyTypeOfSize(uint64_t bytes) {
    switch (bytes / 1024) {
        case 360:
        case 180:
            return 1;
        case 1200:
        case 600:
            return 2;
        case 720:
            return 3;
        case 1440:
            return 4;
        case 2880:
            return 5;
        default:
            return 0;
    }
}

}  // namespace

struct RtcCmos::DriveInfo {
    DiskDrive* drive = nullptr;
    bool ready = false;
};

RtcCmos::DriveInfo RtcCmos::Drive(int controller, int position) const {
    DriveInfo info;
    DiskController* owner = controllers[controller];
    if (owner == nullptr) {
        return info;
    }
    info.drive = owner->GetDrive(position);
    DiskDrive* drive = info.drive;
    info.ready = drive != nullptr && drive->IsReady() && drive->enabled &&
                 drive->Image() != nullptr && drive->Image()->IsMounted();
    return info;
}

bool RtcCmos::HasOpticalDrive() const {
    return controllers[kOpticalController] != nullptr &&
           controllers[kOpticalController]->GetDrive(0) != nullptr;
}

int32_t RtcCmos::GetFloppyType(int32_t position) {
    const DriveInfo info = Drive(kFloppyController, position);
    if (!info.ready) {
        return 0;
    }
    return FloppyTypeOfSize(info.drive->ImageSize());
}

bool RtcCmos::FillConfig(int32_t* rate) {
    cmos[0x0E] = 0x00;
    // Equipment: a coprocessor (bit 1), display 80 columns colour, the floppy count in bits 7-6.
    uint8_t equipment = 0x26;
    if (DiskController* floppy = controllers[kFloppyController];
        floppy != nullptr && floppy->DriveCount() > 0) {
        equipment = floppy->DriveCount() == 2 ? 0x67 : 0x27;
    }
    cmos[0x14] = equipment;
    cmos[0x15] = 0x80;  // 640 KB of base memory
    cmos[0x16] = 0x02;
    const uint32_t megabytes = memory != nullptr ? memory->MemorySize() >> 20 : 0;
    uint32_t extended = megabytes == 0 ? 0 : (megabytes - 1) * 1024;
    if (extended > 0xFFFF) {
        extended = 0xFFFF;
    }
    cmos[0x17] = cmos[0x30] = static_cast<uint8_t>(extended);
    cmos[0x18] = cmos[0x31] = static_cast<uint8_t>(extended >> 8);
    // Cell 32h, the century, comes with the power-on date.
    cmos[0x33] = 0x00;
    if (!FillDriveConfig(rate)) {
        return false;
    }
    switch (cmosLayout) {
        case 4:
            cmos[0x3C] |= 0x90;
            cmos[0x11] = 0x40;
            cmos[0x13] = 0x01;
            std::memset(&cmos[0x34], 0xFF, 7);
            break;
        case 5:
            cmos[0x3D] |= 0x08;
            break;
        case 7: {
            // Memory above 16 MB in 64 KB units.
            const uint32_t above = megabytes > 16 ? megabytes - 16 : 0;
            cmos[0x34] = static_cast<uint8_t>(above * 16);
            cmos[0x35] = static_cast<uint8_t>(above * 16 / 256);
            break;
        }
        default:
            break;
    }
    UpdateChecksums();
    return true;
}

void RtcCmos::UpdateChecksums() {
    const auto sum = [this](int first, int last) {
        uint32_t total = 0;
        for (int cell = first; cell <= last; ++cell) {
            total += cmos[cell];
        }
        return static_cast<uint16_t>(total);
    };
    const auto store = [this](int at, uint16_t value) {
        cmos[at] = static_cast<uint8_t>(value >> 8);
        cmos[at + 1] = static_cast<uint8_t>(value);
    };
    store(0x2E, sum(0x10, 0x2D));
    if (cmosLayout == 2) {
        if (cmos[0x3D] == 0x00) {
            cmos[0x3D] = 0xFF;
        }
        store(0x3E, sum(0x34, 0x3D));
    } else if (cmosLayout == 4) {
        store(0x7A, sum(0x40, 0x79));
    }
}

bool RtcCmos::FillDriveConfig(int32_t* rate) {
    cmos[0x10] = static_cast<uint8_t>(GetFloppyType(0) << 4 | GetFloppyType(1));
    const Layout& layout = cmosLayout == 4 ? kLayout4 : cmosLayout == 5 ? kLayout5 : kLayout0;
    const DriveInfo c = Drive(kHardDiskController, 0);
    const DriveInfo d = Drive(kHardDiskController, 1);
    const DriveInfo a = Drive(kFloppyController, 0);
    // The geometry cells of one hard disk; a control byte marks more than 7 heads.
    const auto geometry = [this](const DriveInfo& info, const uint8_t(&cells)[4], uint8_t control) {
        const DiskDrive* drive = info.drive;
        cmos[cells[0]] = static_cast<uint8_t>(drive->Cylinders());
        cmos[cells[1]] = static_cast<uint8_t>(drive->Cylinders() >> 8);
        cmos[cells[2]] = static_cast<uint8_t>(drive->Heads());
        cmos[cells[3]] = static_cast<uint8_t>(drive->SectorsPerTrack());
        if (control != 0 && drive->Heads() > 7) {
            cmos[control] |= 0x08;
        }
    };
    cmos[0x20] = 0x00;
    if (cmosLayout == 5) {
        cmos[0x29] = 0x00;
    }
    cmos[0x19] = layout.cType;
    cmos[0x12] = 0x00;
    if (c.ready) {
        cmos[0x12] = 0xF0;
        geometry(c, layout.cCells, layout.cControl);
    }
    cmos[0x1A] = layout.dType;
    if (layout.dControl != 0) {
        cmos[layout.dControl] = 0x00;
    }
    if (d.ready) {
        cmos[0x12] |= 0x0F;
        geometry(d, layout.dCells, layout.dControl);
    }

    if (cmosLayout == 7) {
        return FillBootLayout7(rate, a.ready, c, d);
    }
    // The boot cell: bit 5 of 2Dh set boots from A (layout 4: bit 0 of 3Ch set boots from C).
    const uint8_t cell = cmosLayout == 4 ? 0x3C : 0x2D;
    const uint8_t bit = cmosLayout == 4 ? 0x01 : 0x20;
    const bool floppyFirst = BootDevice != kBootHardDisk;
    const bool bootA = floppyFirst ? a.ready : !c.ready && a.ready;
    const bool bootC = floppyFirst ? !a.ready && c.ready : c.ready;
    // With neither drive ready the bit keeps its value.
    if (bootA || bootC) {
        const bool set = cmosLayout == 4 ? bootC : bootA;
        cmos[cell] =
            set ? static_cast<uint8_t>(cmos[cell] | bit) : static_cast<uint8_t>(cmos[cell] & ~bit);
    }
    return true;
}

bool RtcCmos::FillBootLayout7(int32_t* rate, bool aReady, const DriveInfo& c, const DriveInfo& d) {
    const DriveInfo optical = Drive(kOpticalController, 0);
    struct Candidate {
        bool ready;
        uint8_t code;
    };
    const Candidate floppyA{aReady, 0x01};
    const Candidate cdrom{optical.ready, 0x03};
    const Candidate diskC{c.ready, 0x02};
    Candidate order[3] = {floppyA, cdrom, diskC};
    if (BootDevice == kBootHardDisk) {
        order[0] = diskC;
        order[1] = floppyA;
        order[2] = cdrom;
    } else if (BootDevice == kBootOptical) {
        order[0] = cdrom;
        order[1] = floppyA;
        order[2] = diskC;
    }
    uint8_t code = 0x00;
    for (const Candidate& candidate : order) {
        if (candidate.ready) {
            code = candidate.code;
            break;
        }
    }
    cmos[0x3D] = cmos[0x3E] = code;
    bootFromCd = code == 0x03;
    // Translation of disks above 504 MB: LBA or large.
    cmos[0x39] = 0x00;
    const auto large = [](const DriveInfo& info) {
        return info.ready && info.drive->ImageSize() > kLargeDiskSize;
    };
    const auto fitsChs = [](const DriveInfo& info) {
        return info.drive->Cylinders() * info.drive->Heads() <= kLargeDiskChs;
    };
    if (large(c)) {
        cmos[0x39] = fitsChs(c) ? 0x02 : 0x01;
    }
    if (large(d)) {
        cmos[0x39] |= fitsChs(d) ? 0x08 : 0x04;
    }
    cmos[0x3A] = 0x05;
    if (!bootFromCd || optical.drive == nullptr || optical.drive->Image() == nullptr) {
        return true;
    }
    DiskImage* image = optical.drive->Image();
    if (image->stream.Size() <= 0xFFFF) {
        return true;
    }
    // Reads of the ISO 9660 primary volume descriptor; any bytes read mark the image as read.
    const auto readMatches = [image](int64_t offset, const char* text, size_t length) {
        uint8_t bytes[8] = {};
        const uint64_t got = image->stream.ReadAt(bytes, offset, length);
        if (got > 0) {
            image->read = true;
        }
        return got == length && std::memcmp(bytes, text, length) == 0;
    };
    if (readMatches(0x8008, "OS/2", 4) || readMatches(0x8028, "ECS_", 4)) {
        if (rate != nullptr && *rate < 44100) {
            *rate = 44100;
        }
    }
    if (readMatches(0x8028, "REACTOS ", 8) || readMatches(0xA004, "ReactOS ", 8)) {
        Print2(
            "[ERROR] ReactOS is not compatible with PIO disk access! Wait until DMA/UltraDMA "
            "modes will be supported.");
        return false;
    }
    return true;
}

}  // namespace emu
