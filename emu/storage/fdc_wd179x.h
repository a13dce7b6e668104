// SPDX-License-Identifier: GPL-2.0-or-later
// A WD179x-family floppy controller with its drive-select latch, in three variants that differ in
// register addresses, drive-select decoding, interrupt requests, the index bit and the geometry
// of two image sizes. The Poisk-1 uses variant 2 at port C0h.
//
// The model is synchronous: a command takes effect when its register is written, data moves one
// byte per DATA access between the port and the drive's sector buffer, and "busy" is a property of
// the next status evaluations, not of elapsed time. No events, no timer. A WRITE's last sector
// goes to the image file with its last byte, or when FORCE INTERRUPT ends the WRITE.
//
// Not emulated: READ ADDRESS, READ TRACK and WRITE TRACK (traced, and ended at once with Lost
// Data, as the chip ends one whose bytes nobody serves); the flags of the type-I commands (head
// load, verify, step rate, update) and of the sector commands (side, delay, compare, data mark);
// the write-protect bit of the type-I status; lost data during a transfer and CRC conditions.
#pragma once

#include <cstdint>

#include "emu/storage/disk_controller.h"

namespace emu {

class FdcWd179x : public DiskController {
public:
    // Register indexes of the trace and break switches and the settings.
    enum Register : int {
        kData = 0,
        kSector = 1,
        kTrack = 2,
        kCommand = 3,
        kDrive = 4,  // IRQSTS on reads in variant 2
        kNoRegister = 5,
        kMotor = 6,  // variant 2 only
    };
    static constexpr int kRegisterCount = 7;

    // Phases.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kReading = 1;
    static constexpr int32_t kWriting = 2;
    static constexpr int32_t kMoving = 3;  // a type-I command or a drive selection completing

    // Status bits.
    static constexpr int32_t kStatusBusy = 0x01;
    static constexpr int32_t kStatusLostData = 0x04;  // after a track or address command
    static constexpr int32_t kStatusNoDrive = 0x08;
    static constexpr int32_t kStatusSeekError = 0x10;
    static constexpr int32_t kStatusRecordNotFound = 0x10;  // the same bit after a sector command
    static constexpr int32_t kStatusWriteProtect = 0x40;
    static constexpr int32_t kStatusNotReady = 0x80;

    FdcWd179x();
    ~FdcWd179x() override;

    // "TraceReadREG[0]" .. "BreakWriteREG[6]" unless enabledOnly, then the children.
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // Outside variant 2 the switches of registers 5 and 6 are cleared.
    bool CheckSettings(bool enabledOnly) override;
    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;
    // A media change of the selected drive (or, with none selected, of no drive) ends the phase
    // with the not-ready bit and a request; the drive's head stays on the registers' track and
    // side.
    void OnMediaChanged(int driveIndex) override;
    bool GetGeometry(int driveIndex, bool imageGeometry, uint64_t* cylinders, uint64_t* heads,
                     uint64_t* sectorsPerTrack, uint64_t* bytesPerSector) override;
    bool GeometryOfSize(int driveIndex, uint64_t size, uint64_t* cylinders, uint64_t* heads,
                        uint64_t* sectorsPerTrack, uint64_t* bytesPerSector) override;
    // A short 800 KB image fits when it may be filled up to its nominal size.
    bool FitsRawImage(int driveIndex, uint64_t size, bool writable) override;

    // Refused once the controller runs.
    bool SetVariant(int newVariant);
    int Variant() const { return variant; }
    // Declares "PORTS" at base: seven ports with the repeating read in variant 2, else five.
    bool ConnectPorts(int32_t base);
    bool ConnectIrq(int32_t line, uint8_t flag, bool enabled);

    // Port handlers (port AND 7 decodes the register); byte accesses only.
    static bool ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet);
    static bool WritePort(void* context, uint32_t port, uint32_t size, const void* value);
    static bool ReadPortEx(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet,
                           uint8_t* repeat);
    static bool WritePortEx(void* context, uint32_t port, uint32_t size, const void* value);

    // Register accesses.
    void WriteCommand(uint8_t value);
    void WriteTrack(uint8_t value);
    void WriteSector(uint8_t value);
    void WriteData(uint8_t value);
    void WriteDrive(uint8_t value);
    uint8_t ReadStatus(bool quiet);
    uint8_t ReadData(bool quiet);
    uint8_t ReadTrack(bool quiet);
    uint8_t ReadSector(bool quiet);
    uint8_t ReadDrive(bool quiet);
    // Variant 2: sets *repeat while no request is pending, which holds the processor on its IN.
    uint8_t ReadIrqStatus(bool quiet, uint8_t* repeat);

    // The status as the next read would see it; quiet changes nothing.
    uint8_t EvaluateStatus(bool quiet);
    // The selected drive can transfer: supported, enabled, with a latched slot.
    bool IsUsable(const DiskDrive* drive) const;
    int SelectedIndex() const;

    // The busy pulse of a missing drive: one counter for every controller, never saved. It
    // counts on across its 32-bit wrap, a multiple of the pulse's 16 reads (tests may start it
    // elsewhere than 0).
    static uint32_t PulseCounter();
    static void ResetPulseCounter(uint32_t from = 0);

    bool traceRead[kRegisterCount] = {};
    bool breakRead[kRegisterCount] = {};
    bool traceWrite[kRegisterCount] = {};
    bool breakWrite[kRegisterCount] = {};
    int32_t variant = 0;
    int32_t phase = kIdle;
    DiskDrive* selectedDrive = nullptr;
    int32_t driveReg = 0;
    int32_t commandReg = 0;
    // The stored status that each evaluation starts from.
    int32_t statusReg = 0;
    int32_t trackReg = 0;
    // Counts from 1.
    int32_t sectorReg = 1;
    int32_t dataReg = 0;
    // Bits 0-3 of the last FORCE INTERRUPT.
    int32_t interruptMask = 0;
    int32_t headIndex = 0;
    // +1 or -1 from the last movement; STEP moves by it.
    int32_t stepDirection = 0;
    // Sectors still to transfer including the current one, and bytes left in the current one.
    int32_t sectorsLeft = 0;
    int32_t bytesLeft = 0;
    bool requestPending = false;

private:
    void RaiseRequest();
    void LowerRequest();
    // After a drive selection: a request for a ready or not-ready change that the mask asks for.
    void ReadyInterruptCheck();
    // Selects drive and moves it to cylinder 0 of head, sector 1.
    void SelectDrive(DiskDrive* drive, int head);
    // The common steps of a TRACK or SECTOR write: its trace line, the register stored as
    // written while no drive is selected, the write dropped while busy or without a usable
    // drive. True when the selected drive is to move.
    bool AcceptMove(int reg, uint8_t value, int32_t* field);
    // A TRACK or SECTOR read: the register's field with its trace line.
    uint8_t ReadNumber(int reg, bool quiet, int32_t field);
    // Steps to the next sector of a multi-sector transfer when the current one is done.
    void AdvanceSector();
    // A track, sector or side the drive cannot follow: Seek Error, unless a sector command's
    // result stands.
    void RefuseMove();
    // Ends a sector command whose sector the drive cannot reach: Record Not Found, with the end
    // request in variant 2.
    void EndNotFound();
    void SetActivity(DiskDrive* drive);
    // The register accesses behind the port handlers; false for an offset without a register.
    // With irqStatus (the variant 2 handler) the DRIVE offset reads IRQSTS.
    bool WriteRegister(int reg, uint8_t value);
    bool ReadRegister(int reg, bool quiet, bool irqStatus, uint8_t* repeat, uint8_t* value);
    // The port handlers with the register layout of variants 0 and 1 (0) or of variant 2 (1),
    // whose DRIVE offset reads IRQSTS.
    static bool WriteAt(void* context, int layout, uint32_t port, uint32_t size, const void* value);
    static bool ReadAt(void* context, int layout, uint32_t port, uint32_t size, void* value,
                       uint8_t quiet, uint8_t* repeat);
    // The trace and break of a register access with its switches.
    template <typename... Args>
    bool TraceWrite(int reg, const char* format, Args... args) {
        return TraceAccessCheckBreak(traceWrite[reg], breakWrite[reg], false, format, args...);
    }
    template <typename... Args>
    bool TraceRead(int reg, bool quiet, const char* format, Args... args) {
        return TraceQuietCheckBreak2(traceRead[reg], breakRead[reg], quiet, format, args...);
    }
};

}  // namespace emu
