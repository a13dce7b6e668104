// SPDX-License-Identifier: GPL-2.0-or-later
// The MC146818 real-time clock with its 128 bytes of CMOS memory behind an index port and a
// data port. The clock is loaded from the host's local time at power-on and then advances on
// emulated time: a processor timer fires 32 times per emulated second and every 32nd call counts
// one second. A second processor timer runs the periodic interrupt at the rate of status A.
//
// At power-on the device also fills the configuration cells 0Eh-7Fh from the machine: memory
// size, the drives of the floppy and hard-disk controllers, the boot device (rtc_cmos_config.cpp).
// Nothing of the CMOS memory is kept in a file; only a saved machine state carries it.
#pragma once

#include <cstdint>
#include <functional>

#include "emu/core/device.h"

namespace common {
class ObjectNode;
}

namespace emu {

class CpuInterface;
class DiskController;

// One reading of the host's local clock.
struct HostTime {
    int32_t year = 2000;
    int32_t month = 1;    // 1-12
    int32_t day = 1;      // 1-31
    int32_t weekday = 0;  // 0-6, Sunday 0
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

class RtcCmos : public Device {
public:
    static constexpr int32_t kCellCount = 128;
    static constexpr int kRtcRegisterCount = 14;
    // Boot devices of the BootDevice setting.
    static constexpr int32_t kBootAuto = 0;
    static constexpr int32_t kBootFloppy = 1;
    static constexpr int32_t kBootHardDisk = 2;
    static constexpr int32_t kBootOptical = 3;
    // The menu that the main window appends to its drives menu.
    static constexpr int kMenuDrives = 11;

    using HostClock = std::function<HostTime()>;

    RtcCmos();
    ~RtcCmos() override;

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool CheckSettings(bool enabledOnly) override;
    bool Init(int32_t* rate) override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool VisitState(common::StateVisitor& s) override;

    // Set-up before the device runs.
    bool ConnectPorts(int32_t base, bool exact, bool standalone);
    bool SetDiskControllers(DiskController* floppy, DiskController* hardDisk,
                            DiskController* optical, DiskController* fourth);
    bool SetCmosLayout(int32_t layout);
    // Replaces the host's local clock (tests set the time through it).
    void SetHostClock(HostClock clock) { hostClock_ = std::move(clock); }
    // The host's local time now.
    static HostTime ReadLocalTime();

    static bool ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet);
    static bool WritePort(void* context, uint32_t port, uint32_t size, const void* value);

    uint8_t WriteIndex(uint8_t value);
    uint8_t ReadIndex(bool quiet);
    uint8_t ReadData(bool quiet);
    void WriteData(uint8_t value);

    // Power-on clock values from the host, and the first periodic event.
    void LoadHostTime();
    static bool OnTimeEvent(void* context, int32_t* period, uint64_t* data, CpuInterface* cpu);
    // One step of the update cycle for the given tick count (the tick count stays).
    void TimeTick(uint32_t count);
    void AdvanceOneSecond();
    void ConvertTimeFormat();
    void SetPeriodicRate();
    static bool OnPeriodicEvent(void* context, int32_t* period, uint64_t* data, CpuInterface* cpu);
    // The periodic step without the generation check.
    void PeriodicTick();
    // Periodic events per second of a rate select (0: none).
    static int32_t PeriodicRate(uint32_t rateSelect);

    // Configuration cells (rtc_cmos_config.cpp).
    bool FillConfig(int32_t* rate);
    bool FillDriveConfig(int32_t* rate);
    int32_t GetFloppyType(int32_t position);
    void UpdateChecksums();

    // Switches.
    bool TraceWriteRTC[kRtcRegisterCount] = {};
    bool BreakWriteRTC[kRtcRegisterCount] = {};
    bool TraceReadRTC[kRtcRegisterCount] = {};
    bool BreakReadRTC[kRtcRegisterCount] = {};
    bool TraceWriteCMOS[2] = {};
    bool BreakWriteCMOS[2] = {};
    bool TraceReadCMOS[2] = {};
    bool BreakReadCMOS[2] = {};
    bool TracePORTS[4] = {};
    bool BreakPORTS[4] = {};
    // Setting: 0 auto, 1 floppy, 2 hard disk, 3 optical; read at power-on.
    int32_t BootDevice = kBootAuto;

    uint8_t cmos[kCellCount] = {};
    int32_t cellCount = kCellCount;
    uint8_t selectedIndex = 0;
    bool indexWritten = false;
    uint8_t statusB = 0;
    uint8_t statusC = 0;
    bool bcdMode = true;
    uint32_t tickCount = 0;
    // Clock time from which a read of status A shows the update-in-progress bit that the call
    // before the update set (or a clearing of SET after that call); 0 shows it at once (as after
    // a load).
    uint64_t updateBitFrom = 0;
    uint64_t periodicGeneration = 0;
    uint32_t rateInForce = 0;
    int32_t basePort = 0;
    int32_t cmosLayout = 0;
    DiskController* controllers[4] = {};
    bool bootFromCd = false;

private:
    struct DriveInfo;

    // The processor whose timers drive the clock, or null.
    CpuInterface* Cpu() const;
    int32_t TimerClockRate() const;
    // The clock time from which the update bit set now shows: 2228 us before the update call.
    uint64_t UpdateBitStart() const;
    // Whether a read of status A shows an update bit that is set.
    bool UpdateBitShows() const;
    // Adds the periodic timer for the rate select in force with the current generation.
    bool AddPeriodicTimer(uint32_t rateSelect);
    void RaiseIrq();
    void WriteStatusB(uint8_t value);
    // The trace (or break) switch of a data-port access of index: its own or the port's.
    bool DataSwitch(bool breakSwitch, uint8_t index, bool write) const;
    // Drive lookups of the configuration fill.
    DriveInfo Drive(int controller, int position) const;
    // The boot cells of layout 7, with its optical boot check.
    bool FillBootLayout7(int32_t* rate, bool aReady, const DriveInfo& c, const DriveInfo& d);
    // The optical controller has a first drive.
    bool HasOpticalDrive() const;
    void AddAllActions(common::ObjectNode* item, bool traces, bool breaks, bool on);

    HostClock hostClock_;
};

}  // namespace emu
