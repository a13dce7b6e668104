// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time clock's object block, loaded into a running clock on a processor whose timed
// events the target fires, then driven through its ports and its one-second and periodic events.
#include <cstdint>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "emu/core/machine.h"
#include "emu/core/port_map.h"
#include "emu/cpu/cpu_device.h"
#include "emu/devices/rtc_cmos.h"
#include "fuzz_support.h"

namespace {

// A processor that executes nothing and keeps its timed events in a list.
class TimerCpu : public emu::CpuDevice {
public:
    // RemoveTimer identifies an event by callback and context together. The period and data are
    // the values that the callback may change between firings.
    struct Timer {
        int32_t period;
        emu::CpuTimerCallback callback;
        void* context;
        uint64_t data;
    };

    TimerCpu() { frequency = 4770000; }
    void DelayInterrupts(int32_t) override {}
    int32_t GetClockRate() override { return frequency; }
    // Time stands still, so an event comes due only when the target calls FireAll.
    uint64_t GetClockTime() override { return 0; }
    bool AddTimer(int32_t period, emu::CpuTimerCallback callback, void* context, const char*,
                  uint64_t data) override {
        // A clock that keeps re-adding events is a finding of its own; the list stays small.
        if (timers.size() < 64) {
            timers.push_back({period, callback, context, data});
        }
        // Success is reported even when a full list drops the event, so the caller does not see
        // the limit.
        return true;
    }
    bool RemoveTimer(emu::CpuTimerCallback callback, void* context) override {
        // Only the first match goes; a second event with the same callback and context stays. The
        // erase invalidates the iterator, hence the return straight after it.
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->callback == callback && it->context == context) {
                timers.erase(it);
                return true;
            }
        }
        return false;
    }
    // Every event once, in list order; those answering false leave the list.
    void FireAll() {
        // Callbacks may add or remove events while they run, so the loop walks a copy. With the
        // list emptied first, it afterwards holds just what the callbacks added in this pass.
        const std::vector<Timer> now = timers;
        timers.clear();
        std::vector<Timer> kept;
        for (Timer timer : now) {
            // The callback gets the addresses of this copy's period and data, so its changes are
            // kept when the copy is pushed below.
            if (timer.callback(timer.context, &timer.period, &timer.data, this)) {
                kept.push_back(timer);
            }
        }
        kept.insert(kept.end(), timers.begin(), timers.end());
        timers = kept;
    }

    std::vector<Timer> timers;
};

class Board : public emu::Machine {
public:
    Board() {
        CreateSubsystems();
        cpu = new TimerCpu;
        AddDevice(cpu, "CPU", nullptr);
        rtc = new emu::RtcCmos;
        AddDevice(rtc, nullptr, nullptr);
        // A fixed host time makes runs repeatable. From 23:59:50 on 31 December, ten more seconds
        // carry through every field up to the year.
        rtc->SetHostClock([] {
            emu::HostTime time;
            time.year = 1999;
            time.month = 12;
            time.day = 31;
            time.weekday = 5;
            time.hour = 23;
            time.minute = 59;
            time.second = 50;
            return time;
        });
        rtc->ConnectPorts(0x70, true, true);
        rtc->SetIrqParam(2, true, true);
        int32_t rate = 22050;
        started = Start(&rate);
    }
    ~Board() override { Stop(); }

    // The index written to 0x70 stays selected after the access, for this method as for Write.
    uint8_t Read(uint8_t index, uint8_t quiet) {
        uint8_t retry = 0;
        ports->WriteByte(0x70, index);
        return ports->ReadByte(0x71, quiet, &retry);
    }
    void Write(uint8_t index, uint8_t value) {
        ports->WriteByte(0x70, index);
        ports->WriteByte(0x71, value);
    }

    TimerCpu* cpu = nullptr;
    emu::RtcCmos* rtc = nullptr;
    bool started = false;
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    Board fresh;
    seeds.push_back(fuzz::SaveObject(*fresh.rtc));

    Board binary;
    // In the usual CMOS clock layout, 0x2F selects the slowest periodic rate, and 0x56 turns on
    // periodic and update interrupts with binary, 24-hour values.
    binary.Write(0x0A, 0x2F);
    binary.Write(0x0B, 0x56);
    for (int i = 0; i < 40; ++i) {
        binary.cpu->FireAll();
    }
    binary.Write(0x40, 0x5A);
    seeds.push_back(fuzz::SaveObject(*binary.rtc));

    Board set;
    set.Write(0x01, 0xFF);
    set.Write(0x0B, 0xA2);
    // The index is left selected with no data access after it, so this state is saved between the
    // two halves of a register access.
    set.ports->WriteByte(0x70, 0x0C);
    seeds.push_back(fuzz::SaveObject(*set.rtc));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    fuzz::RunLoaded(data, size, &Board::rtc, [](Board& board) {
        uint8_t retry = 0;
        // No index is written first, so these reads use whatever index is in force after the load.
        // Board::Read would replace it.
        board.ports->ReadByte(0x71, 1, &retry);
        board.ports->ReadByte(0x71, 0, &retry);
        // Seventy passes are more than a minute of one-second events, enough to carry any valid
        // second into the minute.
        for (int i = 0; i < 70; ++i) {
            board.cpu->FireAll();
        }
        for (uint8_t index = 0; index < 0x0E; ++index) {
            board.Read(index, 1);
            board.Read(index, 0);
        }
        // Flipping bit 0x04 switches between binary and BCD, so the events below advance time
        // fields that were held in the other format.
        board.Write(0x0B, static_cast<uint8_t>(board.rtc->statusB ^ 0x04));
        board.Write(0x0A, 0x23);
        for (int i = 0; i < 40; ++i) {
            board.cpu->FireAll();
        }
    });
}

}  // namespace

QDE_FUZZ_TARGET(rtc_state, Seeds, Run);
