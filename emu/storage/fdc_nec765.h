// SPDX-License-Identifier: GPL-2.0-or-later
// The NEC765 floppy controller of the PC/XT models, as far as the guest reaches it: the digital
// output register selects a drive, stores the motor bits, enables the interrupt and resets the
// controller (a reset completes when released or 250 ms later, with IRQ 6); the main status
// register alternates between the two data directions on every read; the data register takes any
// byte with an interrupt and reads as 00h.
//
// Not emulated: the data register decodes no commands. Guest disk input and output goes through
// the emulated BIOS's disk services, which work on the drives directly. The command layer of the
// chip (sense interrupt status, specify, recalibrate, seek, read data) exists as members over the
// command bytes and the 1024-entry data queue, and the drives' seek and read callbacks feed it,
// but no port handler calls it.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>

#include "emu/storage/disk_controller.h"
#include "emu/storage/disk_drive.h"

namespace emu {

class FdcNec765 : public DiskController {
public:
    static constexpr int32_t kQueueSize = 1024;
    static constexpr int32_t kCommandBytes = 16;
    // Interrupts raised while one is pending wait with their ST0 here; older ones are kept when it
    // is full.
    static constexpr int32_t kMaxPendingSt0 = 1024;
    // A held reset completes after one period of this rate (250 ms).
    static constexpr int32_t kResetFrequency = 4;

    // Main status bits.
    static constexpr int32_t kStatusBusy = 0x10;
    static constexpr int32_t kStatusNonDma = 0x20;
    static constexpr int32_t kStatusToCpu = 0x40;
    static constexpr int32_t kStatusReady = 0x80;

    FdcNec765();
    ~FdcNec765() override;

    // Deselects the drive, starts the drives and resets every register; main status 80h.
    bool Init(int32_t* rate) override;
    bool VisitState(common::StateVisitor& s) override;

    // A media change of the selected drive ends the current phase and interrupts.
    void OnMediaChanged(int driveIndex) override;
    // Accepts 80/2/18/512 of an image's own geometry, else a raw image by its size.
    bool GetGeometry(int driveIndex, bool imageGeometry, uint64_t* cylinders, uint64_t* heads,
                     uint64_t* sectorsPerTrack, uint64_t* bytesPerSector) override;
    bool GeometryOfSize(int driveIndex, uint64_t size, uint64_t* cylinders, uint64_t* heads,
                        uint64_t* sectorsPerTrack, uint64_t* bytesPerSector) override;
    void OnSeekDone(int driveIndex, bool ok) override;
    // Queues the offered bytes while there is room; interrupts after the first chunk.
    int32_t OnReadData(int driveIndex, const uint8_t* data, int32_t count, uint64_t total,
                       uint64_t done) override;

    // Declares the "IRQ" resource on line (none for a negative line).
    bool ConnectIrq(int32_t line, bool connected, bool flagA);
    // Declares "DRV" (write only), "STS" (read only) and "DAT" at the given ports; a negative
    // port declares none.
    bool ConnectPorts(int32_t drivePort, int32_t statusPort, int32_t dataPort);

    // Port handlers; byte accesses only. context is the controller.
    static bool WriteDriveControl(void* context, uint32_t port, uint32_t size, const void* value);
    static bool ReadMainStatus(void* context, uint32_t port, uint32_t size, void* value,
                               uint8_t quiet);
    static bool ReadDataPort(void* context, uint32_t port, uint32_t size, void* value,
                             uint8_t quiet);
    static bool WriteDataPort(void* context, uint32_t port, uint32_t size, const void* value);
    // The "ResetEvent" bus callback: completes the reset it was scheduled for, if still current.
    static bool ResetTick(EmuObject* owner, uint64_t* callCount, uint64_t* data);

    // The register accesses behind the handlers. They answer false when a break abandons them.
    bool OnDriveControlWrite(uint8_t value);
    uint8_t OnMainStatusRead(uint8_t quiet);
    bool OnDataWrite(uint8_t value);
    uint8_t OnDataRead(uint8_t quiet);

    // The interrupt step: ST0 from the unit and bits (or queued while one is pending), the line
    // and the pending count when connected.
    void RaiseInterrupt(int driveIndex, uint8_t bits);
    // The reset completion.
    void EndReset();

    // ---- Command layer (fdc_nec765_commands.cpp) ----
    void SenseInterruptStatus();
    void Specify();
    void Recalibrate();
    void Seek();
    // Starts the seek of unit's drive to track, which marks the unit busy; without the drive, or
    // while its last seek is under way, the command is invalid and false.
    bool StartUnitSeek(int unit, int32_t track);
    void ReadData();
    bool PushResult(int32_t value);
    bool PopData(uint32_t* out, bool peek);
    void ClearFifo();
    void ClearInterrupt();
    bool IsInterruptPending() const { return pendingIrqs > 0; }

    int SelectedIndex() const { return selected != nullptr ? selected->Index() : -1; }

    // Trace and break switches of the register accesses; nothing sets them but the debugger's
    // stepping prints the lines anyway.
    bool TraceWriteDRV = false;
    bool BreakWriteDRV = false;
    bool TraceReadSTS = false;
    bool BreakReadSTS = false;
    bool TraceReadDAT = false;
    bool BreakReadDAT = false;
    bool TraceWriteDAT = false;
    bool BreakWriteDAT = false;

    // The "IRQ" resource's variables; the binder sets connected when it applies the line.
    bool irqConnected = false;
    int64_t irqLine = 0;

    int64_t resetCount = 0;
    bool resetPending = false;
    int32_t mainStatus = kStatusReady;
    int32_t commandReg = 0;
    int32_t st[4] = {};
    // 0 command or idle, 1 execution of a read.
    int32_t phase = 0;
    // Bit 2 of the last digital output value (0 holds the controller in reset).
    bool controllerEnabled = false;
    // Both copies of bit 3; only the interrupt copy is tested.
    bool dmaEnabled = false;
    bool interruptsAllowed = false;
    // Set by Specify; decides status bit 5 only (no DMA transfer is requested).
    bool dmaMode = false;
    DiskDrive* selected = nullptr;
    bool motors[4] = {};
    int32_t queue[kQueueSize] = {};
    int32_t queueWrite = 0;
    int32_t queueRead = 0;
    int32_t queueCount = 0;
    int32_t queuePushed = 0;
    int32_t inputCount1 = 0;
    int32_t inputCount2 = 0;
    int32_t commandIndex = -1;
    // Entry 0 the command byte, entry k the k-th parameter byte.
    int32_t commandBytes[kCommandBytes] = {};
    int32_t commandSize = 0;
    std::deque<uint8_t> pendingSt0;
    // Kept in the state only.
    int32_t savedTstp = 0;
    int32_t savedSctd = 0;
    int32_t savedBytd = 0;
    int32_t pendingIrqs = 0;
    bool readyAfterReset = true;

private:
    // Counters stop at their largest value (a loaded one may start there).
    template <typename T>
    static T Saturated(T value) {
        return value < std::numeric_limits<T>::max() ? value + 1 : value;
    }
    void SetIrq(uint8_t level);
};

}  // namespace emu
