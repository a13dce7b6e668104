// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/fdc_wd179x.h"

#include <algorithm>
#include <cstdlib>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/interrupt_system.h"
#include "emu/devices/switch_menu.h"
#include "emu/storage/disk_drive.h"
#include "emu/storage/disk_image.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 0;
// Variant 0 grows an image of this many bytes to the nominal 819,200.
constexpr uint64_t kGrowFrom = 740000;
constexpr uint64_t kNominal800 = 819200;
// A loaded count of sectors still to transfer lies within a track's register range.
constexpr int32_t kMaxSectors = 0x100;

uint32_t pulseCounter = 0;

common::NarrowString Tag(const char* text) {
    return common::NarrowString(text);
}

// Raw images by their exact size; C8000h and CD000h depend on the variant.
constexpr SizeGeometry kGeometryBySize[] = {
    {0x28000, 40, 1, 8, 512},   {0x2D000, 40, 1, 9, 512},   {0x32000, 40, 1, 10, 512},
    {0x50000, 40, 2, 8, 512},   {0x5A000, 40, 2, 9, 512},   {0x64000, 40, 2, 10, 512},
    {0xA0000, 80, 2, 8, 512},   {0xB4000, 80, 2, 9, 512},   {0x12C000, 80, 2, 15, 512},
    {0x168000, 80, 2, 18, 512}, {0x2D0000, 80, 2, 36, 512},
};

// One row per register, by register index: its debug-menu entries and, for the registers that
// hold a number, the trace lines of a write (the value twice) and a read (the byte and the
// number).
struct RegisterRow {
    const char* write;
    const char* read;
    const char* writeLine;
    const char* readLine;
};
constexpr RegisterRow kRegisterRows[FdcWd179x::kRegisterCount] = {
    {"Write DATA", "Read DATA", nullptr, nullptr},
    {"Write SECTOR", "Read SECTOR", "=>SECTOR = %.2lXh (sector=%ld)",
     "<=SECTOR = %.2lXh (sector %ld)"},
    {"Write TRACK", "Read TRACK", "=>TRACK = %.2lXh (track=%ld)", "<=TRACK = %.2lXh (track %ld)"},
    {"Write COMMAND", "Read STATUS", nullptr, nullptr},
    {"Write DRIVE", "Read DRIVE", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
    {"Write MOTOR", "Read MOTOR", nullptr, nullptr},
};
// The registers in the order of the debug menu.
constexpr int kMenuOrder[] = {FdcWd179x::kCommand, FdcWd179x::kData,   FdcWd179x::kDrive,
                              FdcWd179x::kTrack,   FdcWd179x::kSector, FdcWd179x::kMotor};

// The register at each port offset (port AND 7): variants 0 and 1, then variant 2.
constexpr int kPortRegisters[2][8] = {
    {FdcWd179x::kData, FdcWd179x::kSector, FdcWd179x::kTrack, FdcWd179x::kCommand,
     FdcWd179x::kDrive, -1, -1, -1},
    {FdcWd179x::kCommand, FdcWd179x::kTrack, FdcWd179x::kSector, FdcWd179x::kData,
     FdcWd179x::kDrive, -1, FdcWd179x::kMotor, -1},
};

}  // namespace

FdcWd179x::FdcWd179x() {
    name.Assign("FDC WD179X", -1);
    id.Assign("FDC", -1);
}

FdcWd179x::~FdcWd179x() = default;

uint32_t FdcWd179x::PulseCounter() {
    return pulseCounter;
}

void FdcWd179x::ResetPulseCounter(uint32_t from) {
    pulseCounter = from;
}

// ---- Set-up ---------------------------------------------------------------------------------

bool FdcWd179x::SetVariant(int newVariant) {
    if (running) {
        return false;
    }
    variant = newVariant;
    return true;
}

bool FdcWd179x::ConnectPorts(int32_t base) {
    const bool removed = params->Remove("PORTS");
    if (!removed || base < 0) {
        return removed;
    }
    if (variant == 2) {
        return params->AddPortRangeFixedEx("PORTS", true, true, static_cast<uint64_t>(base), 7,
                                           &FdcWd179x::ReadPortEx, &FdcWd179x::WritePortEx);
    }
    return params->AddPortRangeFixed("PORTS", true, true, static_cast<uint64_t>(base), 5,
                                     &FdcWd179x::ReadPort, &FdcWd179x::WritePort);
}

bool FdcWd179x::ConnectIrq(int32_t line, uint8_t flag, bool enabled) {
    return SetIrqParam(line, enabled, flag != 0);
}

bool FdcWd179x::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr && !enabledOnly) {
        node->BindBoolArray(Tag("TraceReadREG"), traceRead, kRegisterCount);
        node->BindBoolArray(Tag("BreakReadREG"), breakRead, kRegisterCount);
        node->BindBoolArray(Tag("TraceWriteREG"), traceWrite, kRegisterCount);
        node->BindBoolArray(Tag("BreakWriteREG"), breakWrite, kRegisterCount);
    }
    return DiskController::BindSettings(node, enabledOnly);
}

bool FdcWd179x::CheckSettings(bool enabledOnly) {
    const bool ok = DiskController::CheckSettings(enabledOnly);
    if (variant != 2) {
        for (bool* flags : {traceRead, breakRead, traceWrite, breakWrite}) {
            flags[kNoRegister] = false;
            flags[kMotor] = false;
        }
    }
    return ok;
}

bool FdcWd179x::Init(int32_t* rate) {
    selectedDrive = nullptr;
    if (!DiskController::Init(rate)) {
        return false;
    }
    interruptMask = 0;
    stepDirection = 0;
    headIndex = 0;
    dataReg = trackReg = statusReg = commandReg = driveReg = 0;
    irqEnabled = false;
    requestPending = false;
    phase = kIdle;
    sectorReg = 1;
    return true;
}

void FdcWd179x::BuildMenu(EmuObjectNode* menu, int kind) {
    DiskController::BuildMenu(menu, kind);
    if (kind != kMenuDebug || menu == nullptr) {
        return;
    }
    using switch_menu::AddSelectClear;
    using switch_menu::AddSetItem;
    using switch_menu::AddSubmenu;
    using switch_menu::AddSwitch;
    const bool seven = variant == 2;
    auto registers = [&](const char* caption, bool* read, bool* write, bool withMotor) {
        common::ObjectNode* submenu = AddSubmenu(menu, caption);
        for (int reg : kMenuOrder) {
            if (reg == kMotor && !withMotor) {
                continue;
            }
            AddSwitch(submenu, kRegisterRows[reg].write, &write[reg]);
            AddSwitch(submenu, reg == kDrive && seven ? "Read IRQSTS" : kRegisterRows[reg].read,
                      &read[reg]);
        }
        submenu->AddSeparator();
        AddSelectClear(submenu, {{read, kRegisterCount}, {write, kRegisterCount}});
    };
    registers("Trace Registers", traceRead, traceWrite, seven);
    AddSetItem(menu, "Trace All", {{traceRead, kRegisterCount}, {traceWrite, kRegisterCount}},
               true);
    menu->AddSeparator();
    registers("Break On Registers", breakRead, breakWrite, false);
    AddSetItem(menu, "Break On All", {{breakRead, kRegisterCount}, {breakWrite, kRegisterCount}},
               true);
    menu->AddSeparator();
    AddSelectClear(menu, {{traceRead, kRegisterCount},
                          {traceWrite, kRegisterCount},
                          {breakRead, kRegisterCount},
                          {breakWrite, kRegisterCount}});
}

// ---- Requests and drives --------------------------------------------------------------------

void FdcWd179x::RaiseRequest() {
    if (irqEnabled && interrupts != nullptr) {
        interrupts->SetIrqLine(static_cast<uint32_t>(irq), 1);
    }
    requestPending = true;
}

void FdcWd179x::LowerRequest() {
    if (irqEnabled && interrupts != nullptr) {
        interrupts->SetIrqLine(static_cast<uint32_t>(irq), 0);
    }
    requestPending = false;
}

bool FdcWd179x::IsUsable(const DiskDrive* drive) const {
    return drive != nullptr && drive == selectedDrive && drive->IsSupported() && drive->enabled &&
           drive->Image() != nullptr && drive->Image()->latched;
}

int FdcWd179x::SelectedIndex() const {
    return selectedDrive != nullptr ? selectedDrive->Index() : -1;
}

void FdcWd179x::SetActivity(DiskDrive* drive) {
    if (drive != nullptr && drive->Image() != nullptr) {
        drive->Image()->activity = true;
    }
}

void FdcWd179x::ReadyInterruptCheck() {
    if (IsUsable(selectedDrive)) {
        if ((interruptMask & 1) != 0) {
            RaiseRequest();
            interruptMask &= ~1;
        }
    } else if ((interruptMask & 2) != 0) {
        RaiseRequest();
        interruptMask &= ~2;
    }
}

void FdcWd179x::SelectDrive(DiskDrive* drive, int head) {
    selectedDrive = drive;
    if (drive->SeekTo(0, static_cast<uint64_t>(head), 0)) {
        statusReg &= ~kStatusBusy;
        phase = kMoving;
    } else {
        statusReg |= kStatusNotReady;
    }
}

void FdcWd179x::OnMediaChanged(int driveIndex) {
    DiskDrive* drive = GetDrive(driveIndex);
    if (drive != nullptr ? drive != selectedDrive : selectedDrive != nullptr) {
        return;
    }
    statusReg |= kStatusNotReady;
    phase = kIdle;
    RaiseRequest();
    // A diskette change does not move the head, which the drive put back to the medium's start:
    // it stays on the track register's track and the drive register's side, where the guest
    // knows it (a medium without that track leaves it at the start).
    if (drive != nullptr) {
        drive->SeekTo(static_cast<uint64_t>(trackReg), static_cast<uint64_t>(headIndex), 0);
    }
}

bool FdcWd179x::GetGeometry(int driveIndex, bool imageGeometry, uint64_t* cylinders,
                            uint64_t* heads, uint64_t* sectorsPerTrack, uint64_t* bytesPerSector) {
    DiskDrive* drive = GetDrive(driveIndex);
    if (drive == nullptr) {
        return false;
    }
    if (imageGeometry) {
        return ((*cylinders == 40 && *heads == 2) ||
                (*cylinders == 80 && *heads <= 2 && *heads >= 1)) &&
               *sectorsPerTrack == 5 && *bytesPerSector == 1024;
    }
    uint64_t size = drive->ImageSize();
    if (variant == 0 && size >= kGrowFrom && size < kNominal800) {
        // A short 800 KB image is filled up to its nominal size.
        DiskImage* image = drive->Image();
        if (image == nullptr) {
            drive->RecordImageSize(0);
            return false;
        }
        const bool grown = image->stream.SetSize(static_cast<int64_t>(kNominal800));
        size = static_cast<uint64_t>(image->stream.Size());
        drive->RecordImageSize(size);
        if (!grown) {
            return false;
        }
    }
    return GeometryOfSize(driveIndex, size, cylinders, heads, sectorsPerTrack, bytesPerSector);
}

bool FdcWd179x::FitsRawImage(int driveIndex, uint64_t size, bool writable) {
    if (variant == 0 && size >= kGrowFrom && size < kNominal800) {
        return writable && GetDrive(driveIndex) != nullptr;
    }
    return DiskController::FitsRawImage(driveIndex, size, writable);
}

bool FdcWd179x::GeometryOfSize(int /*driveIndex*/, uint64_t size, uint64_t* cylinders,
                               uint64_t* heads, uint64_t* sectorsPerTrack,
                               uint64_t* bytesPerSector) {
    auto set = [&](uint64_t c, uint64_t h, uint64_t s, uint64_t b) {
        *cylinders = c;
        *heads = h;
        *sectorsPerTrack = s;
        *bytesPerSector = b;
        return true;
    };
    if (GeometryFromTable(kGeometryBySize, size, cylinders, heads, sectorsPerTrack,
                          bytesPerSector)) {
        return true;
    }
    if (size == 0xC8000) {
        return variant == 2 ? set(80, 2, 10, 512) : set(80, 2, 5, 1024);
    }
    if (size == 0xCD000) {
        return variant == 1 ? set(82, 2, 5, 1024) : set(82, 2, 20, 256);
    }
    // Nominal sizes with a tail.
    if (size >= 819200 && size < 921600) {
        return set(80, 2, 5, 1024);
    }
    if (size >= 409600 && size < 460800) {
        return set(40, 2, 5, 1024);
    }
    return false;
}

// ---- Status ---------------------------------------------------------------------------------

uint8_t FdcWd179x::EvaluateStatus(bool quiet) {
    int32_t s = statusReg;
    // The write-protect end of a WRITE shows until the next command leaves the idle phase.
    const int32_t shown = phase == kIdle ? 0x37 | kStatusWriteProtect : 0x37;
    if (!quiet) {
        LowerRequest();
    }
    int32_t result = 0;
    bool done = false;
    switch (phase) {
        case kIdle: {
            if ((commandReg & 0xC0) == 0x80) {
                // After a sector command the status is that command's: its Record Not Found or
                // Write Protect stays until the next command. Bit 5 would say a deleted data
                // mark or a write fault, bit 2 lost data and bit 1 a data request.
                s &= 0xD8;
                break;
            }
            if ((commandReg & 0xC0) == 0xC0 && (commandReg & 0xF0) != 0xD0) {
                s &= 0xDC;  // a track or address command's: its Lost Data or Write Protect
                break;
            }
            // The Seek Error that ended a RESTORE, SEEK or STEP stays until the next command. It
            // is stored with the head-loaded bit of the status that reported the end; the bare
            // 10h of a refused TRACK or SECTOR write, which the chip knows nothing of, goes.
            const bool seekError =
                (commandReg & 0x80) == 0 && (s & (kStatusSeekError | 0x20)) == 0x30;
            // An idle variant 1 controller always reports the index bit, the others never do.
            s = (s & 0xE8) | 0x20 | (variant == 1 ? 0x02 : 0) | (seekError ? kStatusSeekError : 0);
            // After a RESTORE, SEEK or STEP, or a FORCE INTERRUPT given while none ran, the
            // status is the type-I one, whose bit 2 is the drive's track-0 line.
            if (((commandReg & 0x80) == 0 || (commandReg & 0xF0) == 0xD0) && trackReg == 0 &&
                IsUsable(selectedDrive)) {
                s |= 0x04;
            }
            break;
        }
        case kReading:
        case kWriting:
            if (sectorsLeft == 1 && bytesLeft == 0) {
                result = 0;
                done = true;
                if (!quiet) {
                    phase = kIdle;
                }
            } else {
                s = (s & 0xCB) | 0x03;  // busy, data request
            }
            break;
        case kMoving:
            // The first evaluation after a movement reports busy, the second its end.
            if ((s & kStatusBusy) == 0) {
                s = (s & 0xD9) | kStatusBusy;
            } else {
                s = (s & 0xF8) | 0x20;
                if (!quiet) {
                    phase = kIdle;
                    if (variant == 2) {
                        RaiseRequest();
                    }
                }
            }
            if (trackReg == 0) {
                s |= 0x04;
            }
            if (sectorReg == 1) {
                s |= 0x02;
            }
            break;
        default:
            break;
    }
    if (!done) {
        if (IsUsable(selectedDrive)) {
            result = s & shown;
        } else {
            // No usable drive: bit 3, and bit 0 pulsing for 7 of every 16 evaluations.
            result = (pulseCounter & 15) <= 6 ? (s & 0x37) | 0x09 : (s & 0x36) | 0x08;
            if (!quiet) {
                ++pulseCounter;
            }
        }
    }
    TraceAttached(traceRead[kCommand], quiet, "<=STATUS = %.2lXh (%s)", result,
                  (result & kStatusBusy) != 0 ? "exec cmd" : "ready to cmd");
    if (!quiet) {
        statusReg = result;
    }
    return static_cast<uint8_t>(result);
}

uint8_t FdcWd179x::ReadStatus(bool quiet) {
    if (!quiet && TraceIfCheckBreak(breakRead[kCommand], "<=STATUS")) {
        return static_cast<uint8_t>(statusReg);
    }
    return EvaluateStatus(quiet);
}

// ---- Commands -------------------------------------------------------------------------------

void FdcWd179x::WriteCommand(uint8_t value) {
    if (TraceIfCheckBreak(breakWrite[kCommand], "=>COMMAND = %.2lXh", value)) {
        return;
    }
    LowerRequest();
    const bool trace = traceWrite[kCommand];
    // A READ or WRITE that a FORCE INTERRUPT ends keeps its status, busy cleared: the command
    // register goes on naming it, so that its status rules stay.
    const bool endsTransfer = (value & 0xF0) == 0xD0 && (phase == kReading || phase == kWriting) &&
                              IsUsable(selectedDrive);
    if ((value & 0xF0) == 0xD0 && phase != kIdle && IsUsable(selectedDrive)) {
        // FORCE INTERRUPT is taken at any time: a command under way ends here, without its
        // own end request, and the branch below applies the new interrupt conditions. A WRITE
        // ended so has ended for the guest too: its sector goes to the image now, as at its
        // last byte, and one that the host refuses is dropped.
        if (phase == kWriting) {
            selectedDrive->CommitSector();
        }
        phase = kIdle;
        sectorsLeft = bytesLeft = 0;
    }
    if (selectedDrive == nullptr || (EvaluateStatus(false) & kStatusBusy) != 0 ||
        (EvaluateStatus(false) & kStatusNoDrive) != 0) {
        TraceAttached(trace, false, "=>COMMAND = %.2lXh (unready, ignored)", value);
        // The chip ends a command whose drive is not ready at once, with an interrupt (a FORCE
        // INTERRUPT only when it asks for one); one that finds the controller busy just waits.
        const bool forceInterrupt = (value & 0xF0) == 0xD0;
        if (!IsUsable(selectedDrive) && (forceInterrupt ? (value & 0x08) != 0 : variant == 2)) {
            RaiseRequest();
        }
        return;
    }
    if (!endsTransfer) {
        commandReg = value;
    }
    DiskDrive* drive = selectedDrive;
    // Moves the head to the target track. One that succeeds clears busy and the error bit,
    // which may still hold the Record Not Found of a sector command before it. A refused one
    // leaves the seek error, and the track register follows the steps all the same, as the
    // chip's does: the head is not over a track of that number, so a sector command finds no
    // record there.
    auto moveTo = [&](int32_t target) {
        if (target >= 0 && drive->SetCylinder(static_cast<uint64_t>(target))) {
            statusReg &= ~(kStatusBusy | kStatusSeekError);
            trackReg = target;
            return true;
        }
        statusReg = kStatusSeekError;
        if (target >= 0 && target <= 0xFF) {
            trackReg = target;
        }
        return false;
    };
    if ((value & 0xE0) == 0x80 || (value & 0xE0) == 0xA0) {
        const bool multiple = (value & 0x10) != 0;
        sectorsLeft = multiple ? static_cast<int32_t>(drive->SectorsPerTrack()) - sectorReg + 1 : 1;
        bytesLeft = static_cast<int32_t>(drive->BytesPerSector());
        // Every sector command finds the sector's ID field again and transfers its whole data
        // field, even right after a transfer of the same sector. A sector number the track
        // lacks is not found; the write-protect input of a WRITE is sampled before any search.
        // Nor is any sector where the head could not follow the track register or the side.
        const bool protectedWrite = (value & 0xE0) == 0xA0 && !drive->IsWritable();
        const bool onTrack = drive->Cylinder() == static_cast<uint64_t>(trackReg) &&
                             drive->Head() == static_cast<uint64_t>(headIndex);
        if (!protectedWrite &&
            (!onTrack || sectorReg < 1 ||
             !drive->SetSector(static_cast<uint64_t>(sectorReg) - 1))) {
            TraceAttached(trace, false, "=>COMMAND = %.2lXh (sector=%ld not found)", value,
                          sectorReg);
            SetActivity(drive);
            EndNotFound();
            return;
        }
        // The command's status starts without the errors of the one before: a FORCE INTERRUPT
        // that ends it before its first byte finds none.
        statusReg &= ~(kStatusRecordNotFound | kStatusWriteProtect);
        if ((value & 0xE0) == 0x80) {
            TraceAttached(trace, false, "=>COMMAND = %.2lXh (Read %ld sectors from sector=%ld)",
                          value, sectorsLeft, static_cast<int32_t>(drive->Sector() + 1));
            phase = kReading;
        } else {
            TraceAttached(trace, false, "=>COMMAND = %.2lXh (Write %ld sectors)", value,
                          sectorsLeft);
            if (drive->IsWritable()) {
                phase = kWriting;
            } else {
                // The write-protect input is sampled first: the command ends at once.
                statusReg = kStatusWriteProtect;
                phase = kIdle;
                if (variant == 2) {
                    RaiseRequest();
                }
            }
        }
        SetActivity(drive);
    } else if ((value & 0xF0) == 0x00) {  // RESTORE
        phase = kMoving;
        TraceAttached(trace, false, "=>COMMAND = %.2lXh (Seek to zero track)", value);
        if (moveTo(0)) {
            stepDirection = -1;
        }
    } else if ((value & 0xF0) == 0x10) {  // SEEK
        phase = kMoving;
        TraceAttached(trace, false, "=>COMMAND = %.2lXh (Seek to track %ld)", value, dataReg);
        const int32_t direction = dataReg >= trackReg ? 1 : -1;
        if (moveTo(dataReg)) {
            stepDirection = direction;
        }
    } else if ((value & 0xE0) == 0x20) {  // STEP
        phase = kMoving;
        TraceAttached(trace, false, "=>COMMAND = %.2lXh (Seek to current track %c%ld)", value,
                      stepDirection < 0 ? '-' : '+', std::abs(stepDirection));
        moveTo(trackReg + stepDirection);
    } else if ((value & 0xE0) == 0x40) {  // STEP-IN
        phase = kMoving;
        TraceAttached(trace, false, "=>COMMAND = %.2lXh (Seek to current track +1)", value);
        if (moveTo(trackReg + 1)) {
            stepDirection = 1;
        }
    } else if ((value & 0xE0) == 0x60) {  // STEP-OUT
        phase = kMoving;
        TraceAttached(trace, false, "=>COMMAND = %.2lXh (Seek to current track -1)", value);
        if (moveTo(trackReg - 1)) {
            stepDirection = -1;
        }
    } else if ((value & 0xF0) == 0xD0) {  // FORCE INTERRUPT
        TraceAttached(trace, false, "=>COMMAND = %.2lXh (Set interrupt mask=%ld%s)", value,
                      value & 7, (value & 0x08) != 0 ? ", raise IRQ now" : "");
        interruptMask = value & 0x0F;
        if ((value & 0x08) != 0) {
            RaiseRequest();
            interruptMask &= ~0x08;
        }
    } else {
        // Read address, read track and write track are not emulated: each ends at once as the
        // chip ends one whose bytes the processor does not serve, with Lost Data and the end
        // request, so that a guest neither waits for it for ever nor takes it as done. A write
        // track samples the write-protect input first, as a write does.
        TraceAttached(trace, false, "=>COMMAND = %.2lXh (unknown command, ignored)", value);
        const bool protectedFormat = (value & 0xF0) == 0xF0 && !drive->IsWritable();
        statusReg = protectedFormat ? kStatusWriteProtect : kStatusLostData;
        phase = kIdle;
        if (variant == 2) {
            RaiseRequest();
        }
    }
}

bool FdcWd179x::AcceptMove(int reg, uint8_t value, int32_t* field) {
    if (TraceWrite(reg, kRegisterRows[reg].writeLine, value, value)) {
        return false;
    }
    if (selectedDrive == nullptr) {
        *field = value;
        return false;
    }
    return (EvaluateStatus(false) & kStatusBusy) == 0 &&
           (EvaluateStatus(false) & kStatusNoDrive) == 0;
}

void FdcWd179x::WriteTrack(uint8_t value) {
    if (!AcceptMove(kTrack, value, &trackReg)) {
        return;
    }
    if (selectedDrive->SetCylinder(value)) {
        stepDirection = value >= trackReg ? 1 : -1;
    } else {
        RefuseMove();
    }
    // The register holds the number even where the head cannot follow; a sector command there
    // finds no record.
    trackReg = value;
}

void FdcWd179x::WriteSector(uint8_t value) {
    if (!AcceptMove(kSector, value, &sectorReg)) {
        return;
    }
    // The register takes any number; a sector command finds out whether the track has it.
    const bool found = value != 0 && selectedDrive->SetSector(static_cast<uint64_t>(value) - 1);
    sectorReg = value;
    if (!found) {
        RefuseMove();
    }
}

void FdcWd179x::RefuseMove() {
    // After a sector, track or address command the status holds that command's result (its
    // Record Not Found or Lost Data shows while idle), which a register write does not change.
    if ((commandReg & 0x80) == 0 || (commandReg & 0xF0) == 0xD0) {
        statusReg = kStatusSeekError;
    }
}

void FdcWd179x::AdvanceSector() {
    if (bytesLeft != 0) {
        return;
    }
    --sectorsLeft;
    bytesLeft = static_cast<int32_t>(selectedDrive->BytesPerSector());
    if (static_cast<uint64_t>(sectorReg) < selectedDrive->SectorsPerTrack()) {
        ++sectorReg;
        if (!selectedDrive->NextSector()) {
            // The host refused to take the last sector: the command ends as not found, and the
            // sector is dropped, so that no byte of the next one goes there and it does not reach
            // the image later behind the guest's back.
            selectedDrive->ReleaseSectorBuffer();
            EndNotFound();
            return;
        }
        SetActivity(selectedDrive);
    }
}

void FdcWd179x::EndNotFound() {
    phase = kIdle;
    sectorsLeft = bytesLeft = 0;
    statusReg = kStatusRecordNotFound;
    if (variant == 2) {
        RaiseRequest();
    }
}

void FdcWd179x::WriteData(uint8_t value) {
    if (selectedDrive == nullptr || (EvaluateStatus(false) & kStatusNoDrive) != 0) {
        TraceWrite(kData, "=>DATA = %.2lXh (not ready, ignored)", value);
        return;
    }
    if (phase != kWriting) {
        if (!TraceWrite(kData, "=>DATA = %.2lXh (1/1, buffer)", value)) {
            dataReg = value;
        }
        return;
    }
    const int32_t size = static_cast<int32_t>(selectedDrive->BytesPerSector());
    if (TraceWrite(kData, "=>DATA = %.2lXh (%ld/%ld, head=%ld, track=%ld, sector=%ld,)", value,
                   bytesLeft == 0 ? size : size - bytesLeft + 1, size,
                   static_cast<int32_t>(selectedDrive->Head()),
                   static_cast<int32_t>(selectedDrive->Cylinder()),
                   static_cast<int32_t>(selectedDrive->Sector() + 1))) {
        return;
    }
    if (sectorsLeft == 1 && bytesLeft == 1) {
        phase = kIdle;  // the last byte; a write ends without a request
    } else {
        AdvanceSector();
    }
    if (sectorsLeft <= 0) {
        return;
    }
    if (selectedDrive->WriteByte(value, -1) == 1) {
        --bytesLeft;
    } else {
        // A sector the image does not hold (its file cut short) cannot be written into: the
        // command ends as not found instead of standing still on it.
        EndNotFound();
        return;
    }
    // The last byte ends the command: the sector goes to the image now, so that a write the
    // guest sees end is in the file; one that the host refuses ends as not found and is dropped.
    if (phase == kIdle && !selectedDrive->CommitSector()) {
        EndNotFound();
    }
}

uint8_t FdcWd179x::ReadData(bool quiet) {
    if (!quiet && TraceIfCheckBreak(breakRead[kData], "<=DATA (todo=%ld bytes)", bytesLeft)) {
        return 0;
    }
    const bool trace = traceRead[kData];
    if (selectedDrive == nullptr || (EvaluateStatus(quiet) & kStatusNoDrive) != 0 ||
        (EvaluateStatus(quiet) & kStatusNoDrive) != 0 || phase == kIdle) {
        TraceAttached(trace, quiet, "<=DATA = %.2lXh (ignored)", 0);
        return 0;
    }
    if (phase == kWriting || phase == kMoving) {
        TraceAttached(trace, quiet, "<=DATA = %.2lXh (1/1, buffer)", dataReg);
        return static_cast<uint8_t>(dataReg);
    }
    if (phase != kReading) {
        return 0;
    }
    if (quiet) {
        TraceAttached(trace, quiet, "<=DATA = %.2lXh (todo=%ld bytes)", 0, bytesLeft);
        return 0;
    }
    if (sectorsLeft == 1 && bytesLeft == 1) {
        phase = kIdle;
        if (variant == 2) {
            RaiseRequest();
        }
    }
    AdvanceSector();
    uint8_t byte = 0;
    if (sectorsLeft > 0) {
        if (selectedDrive->ReadByte(&byte, -1) == 1) {
            --bytesLeft;
        } else {
            // A sector the image does not hold, or that the host fails to read, ends the
            // command as not found instead of standing still on it.
            byte = 0;
            EndNotFound();
        }
    }
    TraceAttached(trace, quiet, "<=DATA = %.2lXh (todo=%ld bytes)", byte, bytesLeft);
    return byte;
}

uint8_t FdcWd179x::ReadNumber(int reg, bool quiet, int32_t field) {
    TraceRead(reg, quiet, kRegisterRows[reg].readLine, field & 0xFF, field);
    return static_cast<uint8_t>(field);
}

uint8_t FdcWd179x::ReadTrack(bool quiet) {
    return ReadNumber(kTrack, quiet, trackReg);
}

uint8_t FdcWd179x::ReadSector(bool quiet) {
    return ReadNumber(kSector, quiet, sectorReg);
}

uint8_t FdcWd179x::ReadDrive(bool quiet) {
    TraceRead(kDrive, quiet, "<=DRIVE = %.2lXh (drives %ld, head=%ld, motor=%s)", driveReg & 0xFF,
              driveReg & 0x0F, (driveReg >> 4) & 1, (driveReg & 0x20) != 0 ? "on" : "off");
    return static_cast<uint8_t>(driveReg);
}

uint8_t FdcWd179x::ReadIrqStatus(bool quiet, uint8_t* repeat) {
    if (!quiet && phase == kReading && (sectorsLeft > 0 || bytesLeft > 0)) {
        RaiseRequest();  // a byte is waiting
    } else if (!requestPending) {
        EvaluateStatus(quiet);
    }
    const uint8_t value = requestPending && phase == kReading ? 1 : 0;
    if (!TraceRead(kDrive, quiet, "<=IRQSTS = %.2lXh (%s)", value,
                   requestPending ? "active IRQ" : "no IRQ")) {
        if (repeat != nullptr) {
            *repeat = requestPending ? 0 : 1;
        }
        // Reading takes the request; the debugger's look leaves it for the guest.
        if (!quiet) {
            requestPending = false;
        }
    }
    return value;
}

void FdcWd179x::WriteDrive(uint8_t value) {
    int index = -1;
    int head = 0;
    bool stopped = false;
    switch (variant) {
        case 1:
            index = value & 1;
            head = (value & 0x04) != 0 ? 0 : 1;
            stopped = TraceWrite(kDrive, "=>DRIVE = %.2lXh (drive=%ld, head=%ld, motor=on)", value,
                                 index, head);
            break;
        case 2:
            index = (value & 1) != 0 ? 0 : (value & 2) != 0 ? 1 : -1;
            head = (value >> 4) & 1;
            stopped =
                TraceWrite(kDrive, "=>DRIVE = %.2lXh (%s%ld, head=%ld)", value,
                           index >= 0 ? "drive=" : "drives ", index >= 0 ? index : value & 3, head);
            break;
        default:
            for (int bit = 0; bit < 4 && index < 0; ++bit) {
                if ((value & (1 << bit)) != 0) {
                    index = bit;
                }
            }
            head = (value >> 4) & 1;
            stopped =
                TraceWrite(kDrive, "=>DRIVE = %.2lXh (%s%ld, head=%ld, motor=%s)", value,
                           index >= 0 ? "drive=" : "drives ", index >= 0 ? index : value & 0x0F,
                           head, (value & 0x20) != 0 ? "on" : "off");
            break;
    }
    if (stopped) {
        return;
    }
    driveReg = value;
    phase = kIdle;
    DiskDrive* drive = GetDrive(index);
    SetActivity(drive);
    headIndex = head;
    if (variant == 2) {
        trackReg = 0;
        sectorReg = 1;
        if (drive != nullptr && drive->IsReady()) {
            SelectDrive(drive, head);  // again, even when it already was
        } else {
            selectedDrive = nullptr;
            statusReg |= kStatusNotReady;
        }
        ReadyInterruptCheck();
        return;
    }
    if (drive != nullptr && drive->IsReady() && drive != selectedDrive) {
        trackReg = 0;
        sectorReg = 1;
        SelectDrive(drive, head);
        ReadyInterruptCheck();
        return;
    }
    if (selectedDrive != nullptr && !selectedDrive->SetHead(static_cast<uint64_t>(head))) {
        RefuseMove();
    }
}

// ---- Port handlers --------------------------------------------------------------------------

bool FdcWd179x::WriteRegister(int reg, uint8_t value) {
    switch (reg) {
        case kData:
            WriteData(value);
            return true;
        case kSector:
            WriteSector(value);
            return true;
        case kTrack:
            WriteTrack(value);
            return true;
        case kCommand:
            WriteCommand(value);
            return true;
        case kDrive:
            WriteDrive(value);
            return true;
        case kMotor:
            return true;  // accepted, no effect
        default:
            return false;
    }
}

bool FdcWd179x::ReadRegister(int reg, bool quiet, bool irqStatus, uint8_t* repeat, uint8_t* value) {
    switch (reg) {
        case kData:
            *value = ReadData(quiet);
            return true;
        case kSector:
            *value = ReadSector(quiet);
            return true;
        case kTrack:
            *value = ReadTrack(quiet);
            return true;
        case kCommand:
            *value = ReadStatus(quiet);  // STATUS
            return true;
        case kDrive:
            *value = irqStatus ? ReadIrqStatus(quiet, repeat) : ReadDrive(quiet);
            return true;
        case kMotor:
            *value = 0x01;
            return true;
        default:
            return false;
    }
}

bool FdcWd179x::WritePort(void* context, uint32_t port, uint32_t size, const void* value) {
    return WriteAt(context, 0, port, size, value);
}

bool FdcWd179x::ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet) {
    return ReadAt(context, 0, port, size, value, quiet, nullptr);
}

bool FdcWd179x::WritePortEx(void* context, uint32_t port, uint32_t size, const void* value) {
    return WriteAt(context, 1, port, size, value);
}

bool FdcWd179x::ReadPortEx(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet,
                           uint8_t* repeat) {
    return ReadAt(context, 1, port, size, value, quiet, repeat);
}

bool FdcWd179x::WriteAt(void* context, int layout, uint32_t port, uint32_t size,
                        const void* value) {
    return size == 1 && static_cast<FdcWd179x*>(context)->WriteRegister(
                            kPortRegisters[layout][port & 7], *static_cast<const uint8_t*>(value));
}

bool FdcWd179x::ReadAt(void* context, int layout, uint32_t port, uint32_t size, void* value,
                       uint8_t quiet, uint8_t* repeat) {
    return size == 1 && static_cast<FdcWd179x*>(context)->ReadRegister(
                            kPortRegisters[layout][port & 7], quiet != 0, layout == 1, repeat,
                            static_cast<uint8_t*>(value));
}

// ---- State ----------------------------------------------------------------------------------

bool FdcWd179x::VisitState(common::StateVisitor& s) {
    // The selected drive's number + 1, 0 for none.
    auto drive = static_cast<uint8_t>(SelectedIndex() + 1);
    const auto driveValid = [this](uint8_t number) {
        return number <= DriveCount() && (number == 0 || GetDrive(number - 1) != nullptr);
    };
    if (!Device::VisitState(s) || !s.Expect(kStateVersion, "VER") ||
        !s(drive, "DIDX", driveValid) ||
        !s.As<uint8_t>(phase, "WMOD", [](uint8_t mode) { return mode < 4; })) {
        return false;
    }
    if (s.Loading()) {
        selectedDrive = drive > 0 ? GetDrive(drive - 1) : nullptr;
    }
    if (!s(driveReg, "DRVR") || !s(commandReg, "CMDR") || !s(statusReg, "STSR") ||
        !s(trackReg, "TRKR") || !s(sectorReg, "SECR") || !s(dataReg, "DATR") ||
        !s(interruptMask, "IMSK") || !s(headIndex, "HIDX") || !s(stepDirection, "TSTP") ||
        !s(sectorsLeft, "SCTD") || !s(bytesLeft, "BYTD") || !s(requestPending, "WIRQ")) {
        return false;
    }
    if (s.Saving()) {
        return true;
    }
    // The registers hold bytes and the counters a track's sectors and a sector's bytes: values
    // beyond those would overflow the register arithmetic.
    auto byte = [](int32_t value) { return value >= 0 && value <= 0xFF; };
    const bool ok = byte(driveReg) && byte(commandReg) && byte(statusReg) && byte(trackReg) &&
                    byte(sectorReg) && byte(dataReg) && interruptMask >= 0 &&
                    interruptMask <= 0x0F && headIndex >= 0 && headIndex <= 1 &&
                    stepDirection >= -1 && stepDirection <= 1 && sectorsLeft >= -kMaxSectors &&
                    sectorsLeft <= kMaxSectors && bytesLeft >= 0 &&
                    static_cast<uint64_t>(bytesLeft) <= DiskDrive::kMaxSectorSize;
    if (!ok) {
        Log("[%s ERROR] Saved registers lie outside the controller's ranges!", TracePrefix());
        phase = kIdle;
        selectedDrive = nullptr;
        sectorsLeft = bytesLeft = 0;
        driveReg = commandReg = statusReg = trackReg = dataReg = interruptMask = headIndex = 0;
        stepDirection = 0;
        sectorReg = 1;
    }
    return ok;
}

}  // namespace emu
