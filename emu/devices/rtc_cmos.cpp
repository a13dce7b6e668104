// SPDX-License-Identifier: GPL-2.0-or-later
// Not emulated: the square-wave output (status B bit 3 always reads 0), daylight saving, and the
// divider bits of status A (only the traces look at them). Changing the 12/24-hour bit does not
// convert the hours, as on the chip: the guest writes them anew in the new mode.
#include "emu/devices/rtc_cmos.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "common/typed_value.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/port_map.h"
#include "emu/cpu/cpu_interface.h"
#include "emu/devices/switch_menu.h"

namespace emu {

namespace {

constexpr uint8_t kVersion = 0;

// Register indexes.
constexpr uint8_t kSeconds = 0x00;
constexpr uint8_t kAlarmSeconds = 0x01;
constexpr uint8_t kMinutes = 0x02;
constexpr uint8_t kAlarmMinutes = 0x03;
constexpr uint8_t kHours = 0x04;
constexpr uint8_t kAlarmHours = 0x05;
constexpr uint8_t kDayOfWeek = 0x06;
constexpr uint8_t kDate = 0x07;
constexpr uint8_t kMonth = 0x08;
constexpr uint8_t kYear = 0x09;
constexpr uint8_t kStatusA = 0x0A;
constexpr uint8_t kStatusB = 0x0B;
constexpr uint8_t kStatusC = 0x0C;
constexpr uint8_t kStatusD = 0x0D;
constexpr uint8_t kCentury = 0x32;

// Status bits.
constexpr uint8_t kUpdateInProgress = 0x80;  // A
constexpr uint8_t kSet = 0x80;               // B
constexpr uint8_t kPeriodicEnable = 0x40;
constexpr uint8_t kAlarmEnable = 0x20;
constexpr uint8_t kUpdateEnable = 0x10;
constexpr uint8_t kSquareWave = 0x08;
constexpr uint8_t kBinary = 0x04;
constexpr uint8_t kTwentyFourHour = 0x02;
constexpr uint8_t kIrqFlag = 0x80;  // C
constexpr uint8_t kPeriodicFlag = 0x40;
constexpr uint8_t kAlarmFlag = 0x20;
constexpr uint8_t kUpdateFlag = 0x10;
constexpr uint8_t kValidRam = 0x80;  // D
// In the 12-hour mode the hours count 1-12 and bit 7 of the hour cells marks the afternoon.
constexpr uint8_t kPm = 0x80;

constexpr uint8_t kPowerOnStatusA = 0x26;
constexpr uint8_t kPowerOnStatusB = 0x02;
constexpr uint32_t kPowerOnRateSelect = 6;
constexpr int32_t kTicksPerSecond = 32;
// The update-in-progress bit is set by the call before the update and falls with it, so that a
// guest that reads it clear has time to read the clock before it changes, as on the MC146818
// (at least 244 us). Reads show it only for the chip's 244 us before the update and 1984 us of
// the update cycle, the last 2228 us before the update call, not for the whole 1/32 s.
constexpr uint32_t kUpdateStartTick = 29;
constexpr uint32_t kUpdateTick = 30;
constexpr uint64_t kUpdateBitMicroseconds = 244 + 1984;

// The period after call k of a timer that runs perSecond times a second of rate clock units:
// call k falls on clock unit k x rate / perSecond, rounded, so that the periods alternate around
// the fraction and the timer keeps its rate (at 4.77 MHz whole periods of 149062 units put the
// clock's seconds a third of a second a day ahead of the guest's time). The pattern repeats
// every perSecond calls. 0 without a clock rate or calls. The update step knows its call from
// the count its event carries in a saved state; the periodic interrupt has no saved count to
// take its place in such a pattern from, so it keeps its whole periods (a loaded machine must
// run on exactly as the one that saved it).
int32_t PeriodAfterCall(uint64_t k, int32_t rate, int32_t perSecond) {
    if (rate <= 0 || perSecond <= 0) {
        return 0;
    }
    const auto units = static_cast<uint64_t>(rate);
    const auto calls = static_cast<uint64_t>(perSecond);
    const auto at = [&](uint64_t call) { return (call * units * 2 + calls) / (calls * 2); };
    const uint64_t phase = k % calls;
    const uint64_t next = at(phase + 1) - at(phase);
    return next > 0 ? static_cast<int32_t>(next) : 1;
}

// A period that already has the length is left as it stands (its sign only told when the first
// call came), and so is any period when no length is known.
void SetNextPeriod(int32_t* period, int32_t next) {
    if (next > 0 && *period != next && *period != -next) {
        *period = next;
    }
}

// Alarm bytes from here up match every value.
constexpr uint8_t kAlarmDontCare = 0xC0;

// The cells that change with the data mode (all time and alarm cells but the day of week).
constexpr uint8_t kConvertedCells[9] = {kSeconds,    kAlarmSeconds, kMinutes, kAlarmMinutes, kHours,
                                        kAlarmHours, kDate,         kMonth,   kYear};

const char* const kLabels[10] = {"second", "alarm second", "minute",      "alarm minute",
                                 "hour",   "alarm hour",   "day of week", "date of month",
                                 "month",  "year"};

uint8_t ToBinary(uint8_t bcd) {
    return static_cast<uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F));
}

uint8_t ToBcd(uint8_t binary) {
    return static_cast<uint8_t>((binary / 10) * 16 + binary % 10);
}

// The days of month (1-12) in year (0-99): February has 29 when the two-digit year divides by
// 4, as the chip keeps no century. A month set out of range counts 31.
uint8_t DaysInMonth(uint8_t month, uint8_t year) {
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 31;
    }
    return month == 2 && year % 4 == 0 ? 29 : kDays[month - 1];
}

const char* DividerText(uint8_t statusA) {
    return (statusA & 0x70) != 0x20 ? ", clock divider ERROR" : "";
}

// The "%s[%ld]" name of a label entry.
const char* TimeFormat(bool binary, bool write) {
    if (write) {
        return binary ? "=>DATA[%.2lXh] = %.2lXh (%s=%ld)" : "=>DATA[%.2lXh] = %.2lXh (%s=%lX)";
    }
    return binary ? "<=DATA[%.2lXh] = %.2lXh (%s=%ld)" : "<=DATA[%.2lXh] = %.2lXh (%s=%lX)";
}

}  // namespace

RtcCmos::RtcCmos() : hostClock_(&RtcCmos::ReadLocalTime) {
    name.Assign("RTC/CMOS MC146818", -1);
    id.Assign("RTC/CMOS", -1);
}

RtcCmos::~RtcCmos() = default;

HostTime RtcCmos::ReadLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    HostTime out;
    if (localtime_r(&now, &local) == nullptr) {
        return out;
    }
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.weekday = local.tm_wday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    // A leap second reads as 59.
    out.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return out;
}

// ---- Set-up ---------------------------------------------------------------------------------

bool RtcCmos::ConnectPorts(int32_t base, bool exact, bool standalone) {
    if (params->Lookup("PORTS") != nullptr && !params->Remove("PORTS")) {
        return false;
    }
    basePort = base;
    if (base < 0) {
        return true;
    }
    return params->AddPortRangeFixed("PORTS", standalone, exact, static_cast<uint64_t>(base), 2,
                                     &ReadPort, &WritePort);
}

bool RtcCmos::SetDiskControllers(DiskController* floppy, DiskController* hardDisk,
                                 DiskController* optical, DiskController* fourth) {
    if (running) {
        return false;
    }
    controllers[0] = floppy;
    controllers[1] = hardDisk;
    controllers[2] = optical;
    controllers[3] = fourth;
    return true;
}

bool RtcCmos::SetCmosLayout(int32_t layout) {
    if (running) {
        return false;
    }
    cmosLayout = layout;
    return true;
}

// ---- Ports ----------------------------------------------------------------------------------

bool RtcCmos::ReadPort(void* context, uint32_t port, uint32_t size, void* value, uint8_t quiet) {
    auto* self = static_cast<RtcCmos*>(context);
    const bool isIndex = port == static_cast<uint32_t>(self->basePort);
    return ReadByteWide(size, value, [&] {
        return isIndex ? self->ReadIndex(quiet != 0) : self->ReadData(quiet != 0);
    });
}

bool RtcCmos::WritePort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* self = static_cast<RtcCmos*>(context);
    const bool isIndex = port == static_cast<uint32_t>(self->basePort);
    return WriteByteWide(size, value, [&](uint8_t byte) {
        if (isIndex) {
            self->WriteIndex(byte);
        } else {
            self->WriteData(byte);
        }
    });
}

uint8_t RtcCmos::WriteIndex(uint8_t value) {
    const auto index = static_cast<uint8_t>(value & 0x7F);
    if (!TraceAccessCheckBreak(TracePORTS[0], BreakPORTS[0], false,
                               "=>INDEX = %.2lXh (index=%.2lXh)", value, index)) {
        selectedIndex = index;
        indexWritten = true;
    }
    return index;
}

uint8_t RtcCmos::ReadIndex(bool quiet) {
    TraceQuietCheckBreak2(TracePORTS[1], BreakPORTS[1], quiet, "<=INDEX = %.2lXh", 0xFF);
    return 0xFF;
}

bool RtcCmos::DataSwitch(bool breakSwitch, uint8_t index, bool write) const {
    // The register's own switch (one pair for every CMOS byte but the century), then the port's.
    const bool* rtc[2][2] = {{TraceReadRTC, TraceWriteRTC}, {BreakReadRTC, BreakWriteRTC}};
    const bool* cmosSwitches[2][2] = {{TraceReadCMOS, TraceWriteCMOS},
                                      {BreakReadCMOS, BreakWriteCMOS}};
    const bool own = index < kRtcRegisterCount
                         ? rtc[breakSwitch][write][index]
                         : cmosSwitches[breakSwitch][write][index == kCentury ? 1 : 0];
    return own || (breakSwitch ? BreakPORTS : TracePORTS)[write ? 2 : 3];
}

uint8_t RtcCmos::ReadData(bool quiet) {
    const uint8_t index = selectedIndex & 0x7F;
    const bool trace = DataSwitch(false, index, false);
    const bool breakOn = DataSwitch(true, index, false);
    const bool binary = (statusB & kBinary) != 0;
    uint8_t value = cmos[index];
    switch (index) {
        case kStatusA:
            if ((value & kUpdateInProgress) != 0 && !UpdateBitShows()) {
                value &= static_cast<uint8_t>(~kUpdateInProgress);
            }
            TraceQuietCheckBreak2(trace, breakOn, quiet,
                                  "<=DATA[%.2lXh] = %.2lXh (status A, 0..3:IRQ freq=%ld/sec%s)",
                                  index, value, PeriodicRate(value & 0x0F), DividerText(value));
            break;
        case kStatusB:
            value = statusB;
            TraceQuietCheckBreak2(trace, breakOn, quiet,
                                  "<=DATA[%.2lXh] = %.2lXh (status B, 0:daylsav=%ld, 1:24hr=%ld, "
                                  "2:BinMod=%ld, 4-6:iTime%ld,iAlarm%ld,iPeriod%ld, 7:noInc=%ld)",
                                  index, value, value & 1, (value >> 1) & 1, (value >> 2) & 1,
                                  (value >> 4) & 1, (value >> 5) & 1, (value >> 6) & 1, value >> 7);
            break;
        case kStatusC:
            value = statusC;
            if (TraceQuietCheckBreak2(
                    trace, breakOn, quiet,
                    "<=DATA[%.2lXh] = %.2lXh (status C, 4:iTime=%ld, 5:iAlarm=%ld, 6:iPeriod=%ld)",
                    index, value, (value >> 4) & 1, (value >> 5) & 1, (value >> 6) & 1)) {
                return value;
            }
            // Reading status C acknowledges the interrupt flags.
            if (!quiet) {
                statusC = 0;
            }
            break;
        case kStatusD:
            value = kValidRam;
            TraceQuietCheckBreak2(trace, breakOn, quiet,
                                  "<=DATA[%.2lXh] = %.2lXh (status D, 7:BatteryOK=%ld)", index,
                                  value, 1);
            break;
        case kCentury:
            TraceQuietCheckBreak2(trace, breakOn, quiet, "<=DATA[%.2lXh] = %.2lXh (century=%lX)",
                                  index, value, value);
            break;
        default:
            if (index <= kYear) {
                TraceQuietCheckBreak2(trace, breakOn, quiet, TimeFormat(binary, false), index,
                                      value, kLabels[index], value);
            } else {
                TraceQuietCheckBreak2(trace, breakOn, quiet, "<=DATA[%.2lXh] = %.2lXh (%s)", index,
                                      value, "CMOS");
            }
            break;
    }
    if (!quiet) {
        indexWritten = false;
    }
    return value;
}

void RtcCmos::WriteData(uint8_t value) {
    const uint8_t index = selectedIndex & 0x7F;
    const bool trace = DataSwitch(false, index, true);
    const bool breakOn = DataSwitch(true, index, true);
    const bool binary = (statusB & kBinary) != 0;
    switch (index) {
        case kStatusA:
            if (TraceAccessCheckBreak(
                    trace, breakOn, false, "=>DATA[%.2lXh] = %.2lXh (status A, IRQ freq=%ld/sec%s)",
                    index, value, PeriodicRate(value & 0x0F), DividerText(value))) {
                return;
            }
            // The update-in-progress bit is read-only.
            cmos[kStatusA] =
                static_cast<uint8_t>((value & 0x7F) | (cmos[kStatusA] & kUpdateInProgress));
            SetPeriodicRate();
            break;
        case kStatusB:
            WriteStatusB(value);
            return;
        case kStatusC:
        case kStatusD:
            if (TraceAccessCheckBreak(trace, breakOn, false,
                                      index == kStatusC
                                          ? "=>DATA[%.2lXh] = %.2lXh (status C, non-writable)"
                                          : "=>DATA[%.2lXh] = %.2lXh (status D, non-writable)",
                                      index, value)) {
                return;
            }
            cmos[index] = value;
            break;
        default:
            if (index <= kYear) {
                if (TraceAccessCheckBreak(trace, breakOn, false, TimeFormat(binary, true), index,
                                          value, kLabels[index], value)) {
                    return;
                }
            } else if (TraceAccessCheckBreak(trace, breakOn, false,
                                             "=>DATA[%.2lXh] = %.2lXh (CMOS)", index, value)) {
                return;
            }
            cmos[index] = value;
            break;
    }
    indexWritten = false;
}

void RtcCmos::WriteStatusB(uint8_t value) {
    const uint8_t previous = statusB;
    statusB = static_cast<uint8_t>(value & ~kSquareWave);
    const auto sign = [value](uint8_t bit) { return (value & bit) != 0 ? '+' : '-'; };
    if (TraceAccessCheckBreak(
            DataSwitch(false, kStatusB, true), DataSwitch(true, kStatusB, true), false,
            "=>DATA[%.2lXh] = %.2lXh (status B, mode:%s, iTime%c, iAlarm%c, iPeriod%c, incr%c, "
            "%shr)",
            kStatusB, value, (value & kBinary) != 0 ? "BIN" : "BCD", sign(kUpdateEnable),
            sign(kAlarmEnable), sign(kPeriodicEnable), (value & kSet) != 0 ? '-' : '+',
            (value & 0x02) != 0 ? "24" : "12")) {
        // The dropped write leaves the register as it was. Cell 0Bh keeps the last byte as
        // written, square-wave bit and all, so it cannot serve.
        statusB = previous;
        return;
    }
    if ((statusB & kSet) != 0) {
        cmos[kStatusA] &= static_cast<uint8_t>(~kUpdateInProgress);
        statusB &= static_cast<uint8_t>(~kUpdateEnable);
    } else if ((tickCount & 0x1F) == kUpdateTick) {
        // SET clear after the call before the update: the next call updates, and the bit shows
        // for its last 2228 us as if SET had been clear at that call (after a load, which knows
        // no start, at once, as a bit that the state holds).
        cmos[kStatusA] |= kUpdateInProgress;
    }
    cmos[kStatusB] = value;
    ConvertTimeFormat();
    SetPeriodicRate();
    const bool pending = ((statusB & kUpdateEnable) != 0 && (statusC & kUpdateFlag) != 0) ||
                         ((statusB & kPeriodicEnable) != 0 && (statusC & kPeriodicFlag) != 0) ||
                         ((statusB & kAlarmEnable) != 0 && (statusC & kAlarmFlag) != 0);
    if ((statusC & kIrqFlag) == 0 && pending && irqEnabled) {
        RaiseIrq();
    }
    indexWritten = false;
}

// ---- Clock ----------------------------------------------------------------------------------

CpuInterface* RtcCmos::Cpu() const {
    return machine != nullptr ? machine->GetMainCpu() : nullptr;
}

int32_t RtcCmos::TimerClockRate() const {
    CpuInterface* cpu = Cpu();
    return cpu != nullptr ? cpu->GetTimerClockRate() : 0;
}

int32_t RtcCmos::PeriodicRate(uint32_t rateSelect) {
    static constexpr int32_t kRates[16] = {0,   256, 128, 8192, 4096, 2048, 1024, 512,
                                           256, 128, 64,  32,   16,   8,    4,    2};
    return kRates[rateSelect & 0x0F];
}

bool RtcCmos::AddPeriodicTimer(uint32_t rateSelect) {
    const int32_t perSecond = PeriodicRate(rateSelect);
    CpuInterface* cpu = Cpu();
    if (perSecond == 0 || cpu == nullptr) {
        return true;
    }
    // A negative period makes the first call come at once.
    const int32_t period = -(TimerClockRate() / perSecond);
    return cpu->AddTimer(period, &OnPeriodicEvent, static_cast<EmuObject*>(this), "PERIODEvent",
                         periodicGeneration);
}

void RtcCmos::LoadHostTime() {
    const HostTime now = hostClock_ ? hostClock_() : ReadLocalTime();
    cmos[kStatusA] = kPowerOnStatusA;
    statusB = cmos[kStatusB] = kPowerOnStatusB;
    statusC = cmos[kStatusC] = 0;
    cmos[kStatusD] = kValidRam;
    const auto bcd = [](int32_t value) { return ToBcd(static_cast<uint8_t>(value % 100)); };
    cmos[kSeconds] = bcd(now.second);
    cmos[kMinutes] = bcd(now.minute);
    cmos[kHours] = bcd(now.hour);
    cmos[kDate] = bcd(now.day);
    cmos[kMonth] = bcd(now.month);
    cmos[kYear] = bcd(now.year);
    // The century that an AT BIOS keeps beside the chip's two-digit year: the host's, so that
    // a host clock in 1999 or 2100 is not taken for 2099 or 2000.
    cmos[kCentury] = bcd(now.year / 100);
    // The chip counts the day of week 1-7 from Sunday.
    cmos[kDayOfWeek] = static_cast<uint8_t>(now.weekday % 7 + 1);
    bcdMode = true;
    rateInForce = kPowerOnRateSelect;
    ++periodicGeneration;
    AddPeriodicTimer(kPowerOnRateSelect);
}

bool RtcCmos::OnTimeEvent(void* context, int32_t* period, uint64_t* data, CpuInterface* /*cpu*/) {
    auto* self = static_cast<RtcCmos*>(static_cast<EmuObject*>(context));
    // The event carries the count of its calls, which the processor's state saves with the
    // event's time: a loaded machine goes on with the point of the second that it saved, not with
    // this device's count from before the load.
    self->tickCount = static_cast<uint32_t>(*data);
    self->TimeTick(self->tickCount);
    ++self->tickCount;
    *data = self->tickCount;
    // Call k comes at clock unit (k + 1) / 32 of a second; the count wraps at 2^32, a multiple of
    // 32, without a step in the pattern.
    if (period != nullptr) {
        SetNextPeriod(period,
                      PeriodAfterCall(self->tickCount, self->TimerClockRate(), kTicksPerSecond));
    }
    return true;
}

void RtcCmos::TimeTick(uint32_t count) {
    const uint32_t tick = count & 0x1F;
    if (tick == kUpdateStartTick) {
        // Also with SET held: SET cleared before the next call lets the update come and the bit
        // show from here (WriteStatusB).
        updateBitFrom = UpdateBitStart();
    }
    if ((statusB & kSet) != 0) {
        cmos[kStatusA] &= static_cast<uint8_t>(~kUpdateInProgress);
    } else if (tick == kUpdateStartTick) {
        cmos[kStatusA] |= kUpdateInProgress;
    } else if (tick == kUpdateTick) {
        cmos[kStatusA] &= static_cast<uint8_t>(~kUpdateInProgress);
        AdvanceOneSecond();
        const bool irqFlagWasClear = (statusC & kIrqFlag) == 0;
        statusC |= kUpdateFlag;
        // An alarm byte of C0h or above matches every value.
        const auto matches = [this](uint8_t time, uint8_t alarm) {
            return cmos[time] == cmos[alarm] || cmos[alarm] >= kAlarmDontCare;
        };
        const bool alarm = matches(kSeconds, kAlarmSeconds) && matches(kMinutes, kAlarmMinutes) &&
                           matches(kHours, kAlarmHours);
        if (alarm) {
            statusC |= kAlarmFlag;
        }
        if (((alarm && (statusB & kAlarmEnable) != 0) || (statusB & kUpdateEnable) != 0) &&
            irqFlagWasClear && irqEnabled) {
            RaiseIrq();
        }
    } else {
        // Up only before the update, whatever a loaded state held.
        cmos[kStatusA] &= static_cast<uint8_t>(~kUpdateInProgress);
    }
}

uint64_t RtcCmos::UpdateBitStart() const {
    CpuInterface* cpu = Cpu();
    const int32_t rate = TimerClockRate();
    if (cpu == nullptr || rate <= 0) {
        return 0;
    }
    const auto units = static_cast<uint64_t>(rate);
    const uint64_t period = units / kTicksPerSecond;
    const uint64_t lead = units * kUpdateBitMicroseconds / 1000000;
    return cpu->GetClockTime() + (period > lead ? period - lead : 0);
}

bool RtcCmos::UpdateBitShows() const {
    CpuInterface* cpu = Cpu();
    return cpu == nullptr || cpu->GetClockTime() >= updateBitFrom;
}

void RtcCmos::AdvanceOneSecond() {
    static constexpr uint8_t kCells[6] = {kSeconds, kMinutes, kHours, kDate, kMonth, kYear};
    // The afternoon bit of the 12-hour mode is no digit: it is set aside while the hours count.
    const bool twelveHour = (statusB & kTwentyFourHour) == 0;
    uint8_t pm = 0;
    if (twelveHour) {
        pm = cmos[kHours] & kPm;
        cmos[kHours] &= static_cast<uint8_t>(~kPm);
    }
    if (bcdMode) {
        for (uint8_t cell : kCells) {
            cmos[cell] = ToBinary(cmos[cell]);
        }
    }
    // The hour after the current one: 11 turns the afternoon bit and 12 is followed by 1 in the
    // 12-hour mode, where the day ends at 11 p.m.; 23 is followed by 0 in the 24-hour mode.
    const auto nextHour = [&] {
        if (!twelveHour) {
            if (++cmos[kHours] > 23) {
                cmos[kHours] = 0;
                return true;
            }
            return false;
        }
        if (++cmos[kHours] == 12) {
            pm ^= kPm;
            return pm == 0;
        }
        if (cmos[kHours] > 12) {
            cmos[kHours] = 1;
        }
        return false;
    };
    // The century cell does not advance.
    if (++cmos[kSeconds] > 59) {
        cmos[kSeconds] = 0;
        if (++cmos[kMinutes] > 59) {
            cmos[kMinutes] = 0;
            if (nextHour()) {
                if (++cmos[kDayOfWeek] > 7) {
                    cmos[kDayOfWeek] = 1;
                }
                if (++cmos[kDate] > DaysInMonth(cmos[kMonth], cmos[kYear])) {
                    cmos[kDate] = 1;
                    if (++cmos[kMonth] > 12) {
                        cmos[kMonth] = 1;
                        if (++cmos[kYear] > 99) {
                            cmos[kYear] = 0;
                        }
                    }
                }
            }
        }
    }
    if (bcdMode) {
        for (uint8_t cell : kCells) {
            cmos[cell] = ToBcd(cmos[cell]);
        }
    }
    cmos[kHours] |= pm;
}

void RtcCmos::ConvertTimeFormat() {
    const bool wantBcd = (statusB & kBinary) == 0;
    if (bcdMode == wantBcd) {
        return;
    }
    bcdMode = wantBcd;
    const bool twelveHour = (statusB & kTwentyFourHour) == 0;
    for (uint8_t cell : kConvertedCells) {
        // An alarm byte of C0h or above is "don't care" in either mode and stays so.
        const bool alarm = cell == kAlarmSeconds || cell == kAlarmMinutes || cell == kAlarmHours;
        if (alarm && cmos[cell] >= kAlarmDontCare) {
            continue;
        }
        // The afternoon bit of a 12-hour hour stays as it is.
        const bool hour = cell == kHours || cell == kAlarmHours;
        const uint8_t keep = hour && twelveHour ? cmos[cell] & kPm : 0;
        const auto digits = static_cast<uint8_t>(cmos[cell] & ~keep);
        cmos[cell] = static_cast<uint8_t>((wantBcd ? ToBcd(digits) : ToBinary(digits)) | keep);
    }
}

void RtcCmos::SetPeriodicRate() {
    const uint32_t rateSelect = cmos[kStatusA] & 0x0F;
    if (rateSelect == rateInForce) {
        return;
    }
    // The event of the rate replaced leaves the processor's list now. Left to drop itself at its
    // next call, up to half a second away, it would stay behind once for every slice in which
    // the guest changed the rate: the list would grow by thousands a second, every pass over it
    // would slow, and a saved state would hold more events than a load accepts. (A state may
    // bring older events along; those still drop themselves.)
    if (CpuInterface* cpu = Cpu()) {
        cpu->RemoveTimer(&OnPeriodicEvent, static_cast<EmuObject*>(this));
    }
    ++periodicGeneration;
    rateInForce = rateSelect;
    AddPeriodicTimer(rateSelect);
}

bool RtcCmos::OnPeriodicEvent(void* context, int32_t* /*period*/, uint64_t* data,
                              CpuInterface* /*cpu*/) {
    auto* self = static_cast<RtcCmos*>(static_cast<EmuObject*>(context));
    if (*data != self->periodicGeneration) {
        return false;
    }
    self->PeriodicTick();
    return true;
}

void RtcCmos::PeriodicTick() {
    if ((statusB & kPeriodicEnable) != 0 && (statusC & kIrqFlag) == 0 && irqEnabled) {
        RaiseIrq();
    }
    statusC |= kPeriodicFlag;
}

void RtcCmos::RaiseIrq() {
    if (interrupts == nullptr) {
        return;
    }
    const auto line = static_cast<int32_t>(irq);
    // The line is never lowered: a request still pending counts as signalled.
    if (interrupts->IsIrqPending(line) || interrupts->SetIrqLine(static_cast<uint32_t>(line), 1)) {
        statusC |= kIrqFlag;
    }
}

// ---- Life cycle -----------------------------------------------------------------------------

bool RtcCmos::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (!enabledOnly && node != nullptr) {
        using common::NarrowString;
        node->BindBoolArray(NarrowString("TraceWriteRTC"), TraceWriteRTC, kRtcRegisterCount);
        node->BindBoolArray(NarrowString("BreakWriteRTC"), BreakWriteRTC, kRtcRegisterCount);
        node->BindBoolArray(NarrowString("TraceReadRTC"), TraceReadRTC, kRtcRegisterCount);
        node->BindBoolArray(NarrowString("BreakReadRTC"), BreakReadRTC, kRtcRegisterCount);
        node->BindBoolArray(NarrowString("TraceWriteCMOS"), TraceWriteCMOS, 2);
        node->BindBoolArray(NarrowString("BreakWriteCMOS"), BreakWriteCMOS, 2);
        node->BindBoolArray(NarrowString("TraceReadCMOS"), TraceReadCMOS, 2);
        node->BindBoolArray(NarrowString("BreakReadCMOS"), BreakReadCMOS, 2);
        node->BindBoolArray(NarrowString("TracePORTS"), TracePORTS, 4);
        node->BindBoolArray(NarrowString("BreakPORTS"), BreakPORTS, 4);
        if (common::ValueRef* value = node->AddValue(NarrowString("BootDevice"))) {
            value->Bind(&BootDevice);
        }
    }
    return Device::BindSettings(node, enabledOnly);
}

bool RtcCmos::CheckSettings(bool enabledOnly) {
    const bool ok = Device::CheckSettings(enabledOnly);
    if (static_cast<uint32_t>(BootDevice) > kBootOptical) {
        BootDevice = kBootAuto;
        return false;
    }
    return ok;
}

bool RtcCmos::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    for (uint8_t& cell : cmos) {
        cell = 0;
    }
    selectedIndex = 0;
    periodicGeneration = 0;
    bootFromCd = false;
    LoadHostTime();
    if (!FillConfig(rate)) {
        return false;
    }
    indexWritten = false;
    tickCount = 0;
    updateBitFrom = 0;
    if (bus == nullptr) {
        return false;
    }
    if (!bus->RegisterNamedCpuTimer("PERIODEvent", &OnPeriodicEvent, this)) {
        return false;
    }
    CpuInterface* cpu = Cpu();
    if (cpu == nullptr) {
        return false;
    }
    return cpu->AddTimer(TimerClockRate() / kTicksPerSecond, &OnTimeEvent,
                         static_cast<EmuObject*>(this), "TIMEEvent", 0);
}

bool RtcCmos::VisitState(common::StateVisitor& s) {
    const auto count = static_cast<uint16_t>(cellCount);
    if (!Device::VisitState(s) || !s.Expect(kVersion, "VER") || !s(indexWritten, "WIDX") ||
        !s(selectedIndex, "CIDX", [](uint8_t index) { return index < kCellCount; }) ||
        !s.Expect(count, "CCNT") || (count != 0 && !s.Blob(cmos, count, "CVAL")) ||
        !s(statusB, "STSB") || !s(statusC, "STSC")) {
        return false;
    }
    if (s.Saving()) {
        return true;
    }
    // The data mode and the periodic rate follow the loaded registers; an update bit that the
    // state holds shows at once.
    bcdMode = (statusB & kBinary) == 0;
    updateBitFrom = 0;
    rateInForce = cmos[kStatusA] & 0x0F;
    // The count of the update step's next call is the restored event's (a write of status B
    // looks at it before that call), not this device's from before the load.
    CpuInterface* cpu = Cpu();
    uint64_t nextCall = 0;
    if (cpu != nullptr) {
        cpu->FindNewestTimer(&OnTimeEvent, static_cast<EmuObject*>(this), &nextCall);
    }
    tickCount = static_cast<uint32_t>(nextCall);
    // The processor's restored periodic events carry the saving device's generations, which the
    // record leaves out. The newest one is the event of the loaded rate and keeps its time; older
    // ones drop themselves at their next call, as they would have. A rate without events has no
    // live one: the generation moves past them all.
    uint64_t newest = 0;
    if (cpu != nullptr &&
        cpu->FindNewestTimer(&OnPeriodicEvent, static_cast<EmuObject*>(this), &newest)) {
        periodicGeneration = PeriodicRate(rateInForce) != 0 ? newest : newest + 1;
        return true;
    }
    ++periodicGeneration;
    AddPeriodicTimer(rateInForce);
    return true;
}

// ---- Menu -----------------------------------------------------------------------------------

void RtcCmos::AddAllActions(common::ObjectNode* item, bool traces, bool breaks, bool on) {
    if (traces) {
        switch_menu::AddSetActions(item,
                                   {{TraceWriteCMOS, 2},
                                    {TraceReadCMOS, 2},
                                    {TraceWriteRTC, kRtcRegisterCount},
                                    {TraceReadRTC, kRtcRegisterCount},
                                    {TracePORTS, 4}},
                                   on);
    }
    if (breaks) {
        switch_menu::AddSetActions(item,
                                   {{BreakWriteCMOS, 2},
                                    {BreakReadCMOS, 2},
                                    {BreakWriteRTC, kRtcRegisterCount},
                                    {BreakReadRTC, kRtcRegisterCount},
                                    {BreakPORTS, 4}},
                                   on);
    }
}

void RtcCmos::BuildMenu(EmuObjectNode* menu, int kind) {
    Device::BuildMenu(menu, kind);
    if (menu == nullptr) {
        return;
    }
    using namespace switch_menu;
    if (kind == kMenuDrives) {
        common::ObjectNode* boot = menu->AddItem(common::NarrowString("Boot Device"));
        if (boot == nullptr) {
            return;
        }
        auto* setting = reinterpret_cast<uint32_t*>(&BootDevice);
        boot->AddU32Option(common::NarrowString("Auto Detect"), setting, kBootAuto, nullptr, 1);
        boot->AddSeparator();
        boot->AddU32Option(common::NarrowString("Floppy Drive"), setting, kBootFloppy, nullptr, 1);
        boot->AddU32Option(common::NarrowString("Hard Drive"), setting, kBootHardDisk, nullptr, 1);
        if (HasOpticalDrive()) {
            boot->AddU32Option(common::NarrowString("DVD Drive"), setting, kBootOptical, nullptr,
                               1);
        }
        return;
    }
    if (kind != kMenuDebug) {
        return;
    }
    auto cmosMenu = [](common::ObjectNode* sub, bool* flags) {
        if (sub == nullptr) {
            return;
        }
        AddSwitch(sub, "32h - Century", &flags[1]);
        AddSwitch(sub, "All Other", &flags[0]);
        sub->AddSeparator();
        AddSelectClear(sub, {{flags, 2}});
    };
    auto rtcMenu = [](common::ObjectNode* sub, bool* flags) {
        if (sub == nullptr) {
            return;
        }
        struct Entry {
            const char* caption;
            int reg;
        };
        static const Entry kTime[] = {{"00h - Seconds", 0},       {"02h - Minutes", 2},
                                      {"04h - Hours", 4},         {"06h - Day Of Week", 6},
                                      {"07h - Date Of Month", 7}, {"08h - Month", 8},
                                      {"09h - Year", 9}};
        static const Entry kAlarm[] = {
            {"01h - Alarm Seconds", 1}, {"03h - Alarm Minutes", 3}, {"05h - Alarm Hours", 5}};
        static const Entry kStatus[] = {{"0Ah - Status A (IRQ Rate/Time Divider) R/W", 10},
                                        {"0Bh - Status B (Work Mode Flags) R/W", 11},
                                        {"0Ch - Status C (Interrupt Cause) R/O", 12},
                                        {"0Dh - Status D (Battery Power) R/O", 13}};
        auto group = [&](const Entry* entries, size_t count) {
            common::ObjectNode* above = nullptr;
            for (size_t i = 0; i < count; ++i) {
                AddSwitch(sub, entries[i].caption, &flags[entries[i].reg]);
            }
            above = sub->AddItem(common::NarrowString("All Above"));
            for (size_t i = 0; i < count; ++i) {
                AddSetActions(above, {{&flags[entries[i].reg], 1}}, true);
            }
            sub->AddSeparator();
        };
        group(kTime, std::size(kTime));
        group(kAlarm, std::size(kAlarm));
        group(kStatus, std::size(kStatus));
        AddSelectClear(sub, {{flags, kRtcRegisterCount}});
    };
    auto portsMenu = [](common::ObjectNode* sub, bool* flags) {
        if (sub == nullptr) {
            return;
        }
        AddSwitch(sub, "Write INDEX", &flags[0]);
        AddSwitch(sub, "Read INDEX", &flags[1]);
        AddSwitch(sub, "Write DATA", &flags[2]);
        AddSwitch(sub, "Read DATA", &flags[3]);
        sub->AddSeparator();
        AddSelectClear(sub, {{flags, 4}});
    };
    cmosMenu(AddSubmenu(menu, "Trace Write CMOS"), TraceWriteCMOS);
    cmosMenu(AddSubmenu(menu, "Trace Read CMOS"), TraceReadCMOS);
    rtcMenu(AddSubmenu(menu, "Trace Write RTC"), TraceWriteRTC);
    rtcMenu(AddSubmenu(menu, "Trace Read RTC"), TraceReadRTC);
    portsMenu(AddSubmenu(menu, "Trace Ports"), TracePORTS);
    AddAllActions(menu->AddItem(common::NarrowString("Trace All")), true, false, true);
    menu->AddSeparator();
    cmosMenu(AddSubmenu(menu, "Break On Write CMOS"), BreakWriteCMOS);
    cmosMenu(AddSubmenu(menu, "Break On Read CMOS"), BreakReadCMOS);
    rtcMenu(AddSubmenu(menu, "Break On Write RTC"), BreakWriteRTC);
    rtcMenu(AddSubmenu(menu, "Break On Read RTC"), BreakReadRTC);
    portsMenu(AddSubmenu(menu, "Break On Ports"), BreakPORTS);
    AddAllActions(menu->AddItem(common::NarrowString("Break On All")), false, true, true);
    menu->AddSeparator();
    AddAllActions(menu->AddItemById(kTextSelectAll), true, true, true);
    AddAllActions(menu->AddItemById(kTextClearAll), true, true, false);
}

}  // namespace emu
