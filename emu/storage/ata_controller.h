// SPDX-License-Identifier: GPL-2.0-or-later
// The IDE (ATA) controller of one channel: eight task-file ports, two control ports and one IRQ
// line, with up to two drives. It keeps the selected drive, forwards register accesses to it,
// writes the shared task-file registers into both drives, runs the soft reset and the drive
// diagnostic for both, and decides a hard-disk image's geometry by its size.
#pragma once

#include <cstdint>

#include "emu/storage/disk_controller.h"

namespace emu {

class AtaDrive;

class AtaController : public DiskController {
public:
    static constexpr int kRegisterCount = 10;
    static constexpr int32_t kResetFrequency = 1000;
    static constexpr int32_t kDiagnoseFrequency = 10;
    // Register numbers of the trace rows.
    enum Register : int {
        kData = 0,
        kErrorPrecomp = 1,
        kSectorCount = 2,
        kSectorIndex = 3,
        kCylinderLow = 4,
        kCylinderHigh = 5,
        kDriveHead = 6,
        kStatusCommand = 7,
        kAltStatusControl = 8,
        kDriveAddress = 9,
    };
    // One row per register: its names in trace lines on reads and on writes (null: never
    // written), and the lines of its usual read and write (null where the access builds its
    // own). Every line's format starts with the name as "%s".
    struct RegisterRow {
        const char* readName;
        const char* writeName;
        const char* readLine;
        const char* writeLine;
    };
    static const RegisterRow kRows[kRegisterCount];
    // The lines of a write that is dropped ("busy" or "unready"), of a read answered with the
    // status ("busy" or "empty") and of an access without a drive at the position.
    static constexpr const char* kDroppedWrite = "=>%s = %.*lXh (%s, no write)";
    static constexpr const char* kStatusRead = "<=%s = %.2lXh (%s, <status)";

    AtaController();
    ~AtaController() override;

    bool ConnectIrq(int32_t line, bool enabled, uint8_t flags);
    bool ConnectPorts(int32_t base);
    bool ConnectPortsEx(int32_t base);

    void OnMediaChanged(int driveIndex) override;
    bool GetGeometry(int driveIndex, bool imageGeometry, uint64_t* cylinders, uint64_t* heads,
                     uint64_t* sectorsPerTrack, uint64_t* bytesPerSector) override;
    bool GeometryOfSize(int driveIndex, uint64_t size, uint64_t* cylinders, uint64_t* heads,
                        uint64_t* sectorsPerTrack, uint64_t* bytesPerSector) override;
    DiskDrive* CreateDrive(DiskImage* image, int index) override;

    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;

    static bool ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet);
    static bool WritePort(void* context, uint32_t port, uint32_t size, const void* value);
    static bool ReadControlPort(void* context, uint32_t port, uint32_t size, void* value,
                                uint8_t quiet);
    static bool WriteControlPort(void* context, uint32_t port, uint32_t size, const void* value);

    void ResetDrives(bool begin, bool quiet);
    static bool OnResetEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);
    static bool OnDiagnoseEvent(EmuObject* owner, uint64_t* callCount, uint64_t* data);

    // The ATA drive at a position, or null.
    AtaDrive* Ata(int index) const;
    // The drive at a position when it is present.
    AtaDrive* Present(int index) const;
    // The selected drive when present; refetches the cache.
    AtaDrive* Selected();

    // The trace line of an access to reg, printed by device (the controller or a drive) with the
    // switches of drive position n and the register's name for format's first "%s", and the
    // break check; true when a break abandons the access.
    template <typename... Args>
    bool TraceRegister(Device& device, int n, bool write, int reg, bool quiet, const char* format,
                       Args... args) {
        const RegisterRow& row = kRows[reg];
        return write ? device.TraceAccessCheckBreak(traceWrite[n][reg], breakWrite[n][reg], quiet,
                                                    format, row.writeName, args...)
                     : device.TraceAccessCheckBreak(traceRead[n][reg], breakRead[n][reg], quiet,
                                                    format, row.readName, args...);
    }

    bool traceRead[2][kRegisterCount] = {};
    bool breakRead[2][kRegisterCount] = {};
    bool traceWrite[2][kRegisterCount] = {};
    bool breakWrite[2][kRegisterCount] = {};
    bool traceResetStart = false, traceResetStop = false;
    bool breakResetStart = false, breakResetStop = false;
    bool traceDiagStart = false, traceDiagStop = false;
    bool breakDiagStart = false, breakDiagStop = false;
    int64_t resetGeneration = 0;
    int64_t diagnoseGeneration = 0;
    bool irqEnabled = false;
    int64_t irqLine = -1;
    uint64_t portBase = 0;
    uint64_t controlPortBase = 0;
    AtaDrive* selectedDrive = nullptr;
    uint8_t selectedIndex = 0;
    bool softReset = false;
    uint8_t driveHeadReg = 0xA0;
    bool atapiDrives = false;
    bool writeThrough = false;

private:
    bool ReadRegister(int reg, int size, bool peek, uint32_t* value);
    // A read through a block of `count` ports whose first reads register `first`: false for a
    // size the ports do not take or a port beyond the block.
    bool ReadBlock(int reg, int count, int first, uint32_t size, void* value, uint8_t quiet);
    bool WriteRegister(int reg, int size, uint32_t value);
    void EndReset();
    void StartDiagnostic();
};

}  // namespace emu
