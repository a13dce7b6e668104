// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/fake_cpu.h"
#include "emu/core/port_map.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/devices/rtc_cmos.h"

namespace emu {
namespace {

// Sunday, the 13th of December 2026, 23:59:58.
HostTime TestTime() {
    HostTime time;
    time.year = 2026;
    time.month = 12;
    time.day = 13;
    time.weekday = 0;
    time.hour = 23;
    time.minute = 59;
    time.second = 58;
    return time;
}

class CpuMachine : public test::FakeMachine {
public:
    CpuInterface* GetMainCpu() override { return cpu; }
    CpuInterface* cpu = nullptr;
};

// A clock started on a test processor whose timed events the test fires, its ports in a map.
class RtcTest : public ::testing::Test {
protected:
    RtcTest() {
        machine.cpu = &cpu;
        machine.console = &console;
        Start(rtc);
        for (uint32_t port : {0x70u, 0x71u}) {
            ports.SetReadHandler(port, &rtc, &RtcCmos::ReadPort);
            ports.SetWriteHandler(port, &rtc, &RtcCmos::WritePort);
        }
    }

    // A second device needs a bus of its own: the bus refuses two owners of one name.
    void Start(RtcCmos& device, EventBus* eventBus = nullptr, HostTime time = TestTime()) {
        device.SetHostClock([time] { return time; });
        EXPECT_TRUE(device.ConnectPorts(0x70, true, true));
        EXPECT_TRUE(device.SetIrqParam(2, true, true));
        device.AttachSubsystems(&machine, eventBus != nullptr ? eventBus : &bus, nullptr, nullptr,
                                &interrupts, nullptr, nullptr, nullptr, nullptr);
        int32_t rate = 0;
        EXPECT_TRUE(device.Init(&rate));
        EXPECT_EQ(rate, 0);
        device.irqEnabled = true;  // what the resource binder does after Init
    }

    uint8_t Read(uint8_t index, uint8_t quiet = 0) {
        ports.WriteByte(0x70, index);
        return ports.ReadByte(0x71, quiet, &retry);
    }
    void Write(uint8_t index, uint8_t value) {
        ports.WriteByte(0x70, index);
        ports.WriteByte(0x71, value);
    }
    // Fires every timed event of name once, in list order; an event that answers false leaves
    // the list. Answers the number of calls.
    int Fire(const std::string& name) {
        int calls = 0;
        for (size_t i = 0; i < cpu.timers.size();) {
            if (cpu.timers[i].name != name) {
                ++i;
                continue;
            }
            ++calls;
            if (cpu.Fire(i)) {
                ++i;
            } else {
                cpu.timers.erase(cpu.timers.begin() + static_cast<long>(i));
            }
        }
        return calls;
    }
    int Count(const std::string& name) const {
        int count = 0;
        for (const auto& timer : cpu.timers) {
            count += timer.name == name ? 1 : 0;
        }
        return count;
    }
    // Sets the time cells as the guest would, with SET held while writing.
    void SetTime(const std::vector<uint8_t>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            Write(static_cast<uint8_t>(i), cells[i]);
        }
    }
    // The time a guest reads: seconds, minutes, hours, day of week, date, month, year.
    std::vector<uint8_t> Time() {
        return {Read(0x00), Read(0x02), Read(0x04), Read(0x06), Read(0x07), Read(0x08), Read(0x09)};
    }
    // Runs the one-second event until the seconds change; the number of calls.
    int RunToNextSecond() {
        const uint8_t before = rtc.cmos[0];
        for (int call = 1; call <= 64; ++call) {
            Fire("TIMEEvent");
            if (rtc.cmos[0] != before) {
                return call;
            }
        }
        return -1;
    }

    common::TextConsole console;
    test::FakeCpuBase cpu;
    CpuMachine machine;
    test::RecordingInterrupts interrupts;
    EventBus bus;
    PortMap ports;
    RtcCmos rtc;
    uint8_t retry = 0;
};

TEST_F(RtcTest, PowerOnRegistersHoldTheHostTimeInBcd) {
    EXPECT_STREQ(rtc.GetName(), "RTC/CMOS MC146818");
    EXPECT_EQ(Read(0x0A), 0x26);
    EXPECT_EQ(Read(0x0B), 0x02);
    EXPECT_EQ(Read(0x0C), 0x00);
    EXPECT_EQ(Read(0x0D), 0x80);
    EXPECT_EQ(Time(), (std::vector<uint8_t>{0x58, 0x59, 0x23, 0x01, 0x13, 0x12, 0x26}));
    EXPECT_EQ(ports.ReadByte(0x70, 0, &retry), 0xFF);
    ports.WriteByte(0x70, 0xF5);
    EXPECT_EQ(rtc.selectedIndex, 0x75);
    // The two timers: the periodic event at 1024 per second and the one-second cycle at 32.
    ASSERT_EQ(cpu.timers.size(), 2u);
    EXPECT_EQ(cpu.timers[0].name, "PERIODEvent");
    EXPECT_EQ(cpu.timers[0].period, -(4770000 / 1024));
    EXPECT_EQ(cpu.timers[1].name, "TIMEEvent");
    EXPECT_EQ(cpu.timers[1].period, 4770000 / 32);
    uint16_t word = 0;
    EXPECT_FALSE(RtcCmos::ReadPort(&rtc, 0x71, 2, &word, 0));
}

// The century cell (32h) that an AT BIOS joins to the chip's two-digit year comes with the
// host's date, so that the guest's year is the host's in every century; the chip itself never
// advances it (its year goes from 99 to 00 alone, as on the MC146818).
TEST_F(RtcTest, PowerOnCenturyIsTheHostsCentury) {
    struct Case {
        int32_t year;
        uint8_t century;
        uint8_t twoDigits;
    };
    for (const Case& c : {Case{2026, 0x20, 0x26}, Case{1999, 0x19, 0x99}, Case{1975, 0x19, 0x75},
                          Case{2099, 0x20, 0x99}, Case{2100, 0x21, 0x00}}) {
        SCOPED_TRACE(c.year);
        HostTime time = TestTime();
        time.year = c.year;
        EventBus otherBus;
        RtcCmos clock;
        Start(clock, &otherBus, time);
        EXPECT_EQ(clock.cmos[0x09], c.twoDigits);
        EXPECT_EQ(clock.cmos[0x32], c.century);
    }
    // New Year's Eve 1999 turns into the 1st of January 00; the century stays for the BIOS.
    HostTime eve = TestTime();
    eve.year = 1999;
    eve.month = 12;
    eve.day = 31;
    eve.second = 59;
    EventBus otherBus;
    RtcCmos clock;
    Start(clock, &otherBus, eve);
    clock.AdvanceOneSecond();
    EXPECT_EQ(clock.cmos[0x07], 0x01);
    EXPECT_EQ(clock.cmos[0x08], 0x01);
    EXPECT_EQ(clock.cmos[0x09], 0x00);
    EXPECT_EQ(clock.cmos[0x32], 0x19);
}

// The update-in-progress bit is set by the call before the update and falls with it: while
// it reads clear the time does not change before the next call. Reads show it for the chip's
// 2228 us (244 before the update, 1984 of it) before the update call, not the whole 1/32 s.
TEST_F(RtcTest, SecondsAdvanceOnceEvery32Calls) {
    for (int call = 1; call <= 29; ++call) {
        Fire("TIMEEvent");
        ASSERT_EQ(Read(0x0A), 0x26) << call;
    }
    Fire("TIMEEvent");
    const uint64_t shown = cpu.clock + 4770000 / 32 - uint64_t{4770000} * 2228 / 1000000;
    EXPECT_EQ(Read(0x0A), 0x26);
    cpu.clock = shown - 1;
    EXPECT_EQ(Read(0x0A), 0x26);
    cpu.clock = shown;
    EXPECT_EQ(Read(0x0A), 0xA6);
    EXPECT_EQ(Read(0x00), 0x58);
    EXPECT_EQ(RunToNextSecond(), 1);
    EXPECT_EQ(Read(0x00), 0x59);
    EXPECT_EQ(Read(0x0A), 0x26);
    EXPECT_EQ(RunToNextSecond(), 32);
    // Midnight: the date moves on and Sunday (1) becomes Monday (2).
    EXPECT_EQ(Time(), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x02, 0x14, 0x12, 0x26}));
}

// The update-in-progress bit is up only in the call before the update: a bit found up at any
// other call (a state saved by a build that kept it up after the update) goes at the next call.
TEST_F(RtcTest, TheUpdateBitFoundUpAwayFromTheUpdateGoesAtTheNextCall) {
    Fire("TIMEEvent");
    rtc.cmos[0x0A] |= 0x80;
    Fire("TIMEEvent");
    EXPECT_EQ(Read(0x0A), 0x26);
}

// At 23:59:59 the date rolls over at the end of each month; February has 29 days when the
// two-digit year divides by 4 (00 included, as the chip keeps no century).
TEST_F(RtcTest, CalendarRollsOverAtTheEndOfEachMonth) {
    struct Case {
        bool binary;
        std::vector<uint8_t> before;  // day of week, date, month, year
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        {false, {0x07, 0x31, 0x12, 0x99}, {0x01, 0x01, 0x01, 0x00}},
        {false, {0x05, 0x30, 0x04, 0x26}, {0x06, 0x01, 0x05, 0x26}},
        {false, {0x02, 0x30, 0x11, 0x26}, {0x03, 0x01, 0x12, 0x26}},
        {false, {0x05, 0x30, 0x07, 0x26}, {0x06, 0x31, 0x07, 0x26}},
        {false, {0x07, 0x28, 0x02, 0x26}, {0x01, 0x01, 0x03, 0x26}},
        {false, {0x04, 0x28, 0x02, 0x24}, {0x05, 0x29, 0x02, 0x24}},
        {false, {0x05, 0x29, 0x02, 0x24}, {0x06, 0x01, 0x03, 0x24}},
        {false, {0x02, 0x28, 0x02, 0x00}, {0x03, 0x29, 0x02, 0x00}},
        {false, {0x03, 0x31, 0x02, 0x26}, {0x04, 0x01, 0x03, 0x26}},  // set beyond the month
        {true, {5, 30, 4, 26}, {6, 1, 5, 26}},
        {true, {4, 28, 2, 24}, {5, 29, 2, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.binary ? "binary " : "BCD ") << std::hex
                                          << int{c.before[1]} << "." << int{c.before[2]});
        Write(0x0B, c.binary ? 0x06 : 0x02);
        const uint8_t second = c.binary ? 59 : 0x59;
        const uint8_t hour = c.binary ? 23 : 0x23;
        SetTime(
            {second, 0, second, 0, hour, 0, c.before[0], c.before[1], c.before[2], c.before[3]});
        rtc.AdvanceOneSecond();
        EXPECT_EQ(Time(),
                  (std::vector<uint8_t>{0, 0, 0, c.after[0], c.after[1], c.after[2], c.after[3]}));
    }
}

// With the 24/12-hour bit clear the hours count 1-12 with bit 7 set in the afternoon; the date
// changes at midnight, when 11 p.m. turns into 12 a.m.
TEST_F(RtcTest, TwelveHourModeCountsOneToTwelveWithTheAfternoonBit) {
    struct Case {
        bool binary;
        uint8_t before;
        uint8_t after;
        uint8_t date;  // after the second
    };
    const Case cases[] = {
        {false, 0x11, 0x92, 0x13},   {false, 0x92, 0x81, 0x13}, {false, 0x91, 0x12, 0x14},
        {false, 0x12, 0x01, 0x13},   {false, 0x09, 0x10, 0x13}, {true, 11, 0x80 | 12, 13},
        {true, 0x80 | 12, 0x81, 13}, {true, 0x80 | 11, 12, 14}, {true, 12, 1, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.binary ? "binary " : "BCD ") << std::hex << int{c.before});
        Write(0x0B, c.binary ? 0x04 : 0x00);
        const uint8_t second = c.binary ? 59 : 0x59;
        SetTime({second, 0, second, 0, c.before, 0, 0x01, c.binary ? uint8_t{13} : uint8_t{0x13},
                 0x12, c.binary ? uint8_t{26} : uint8_t{0x26}});
        rtc.AdvanceOneSecond();
        EXPECT_EQ(Read(0x04), c.after);
        EXPECT_EQ(Read(0x07), c.date);
    }
    // A change of the data mode converts the digits of the hours and keeps the afternoon bit.
    Write(0x0B, 0x00);
    Write(0x04, 0x91);
    Write(0x05, 0x83);
    Write(0x0B, 0x04);
    EXPECT_EQ(Read(0x04), 0x8B);
    EXPECT_EQ(Read(0x05), 0x83);
    Write(0x0B, 0x00);
    EXPECT_EQ(Read(0x04), 0x91);
    EXPECT_EQ(Read(0x05), 0x83);
}

// The alarm's "don't care" bytes (C0h-FFh) are no BCD numbers and are left as they are.
TEST_F(RtcTest, BinaryModeConvertsTheTimeAndAlarmCellsButNotDontCareAlarms) {
    Write(0x01, 0x30);
    Write(0x03, 0xFF);
    Write(0x05, 0xC5);
    Write(0x0B, 0x0E);  // binary, 24 hours, square wave (reads back clear)
    EXPECT_EQ(Read(0x0B), 0x06);
    EXPECT_EQ(Time(), (std::vector<uint8_t>{58, 59, 23, 1, 13, 12, 26}));
    EXPECT_EQ(Read(0x01), 30);
    EXPECT_EQ(Read(0x03), 0xFF);
    EXPECT_EQ(Read(0x05), 0xC5);
    EXPECT_EQ(RunToNextSecond(), 31);
    EXPECT_EQ(Read(0x00), 59);
    Write(0x0B, 0x02);
    EXPECT_EQ(Time(), (std::vector<uint8_t>{0x59, 0x59, 0x23, 0x01, 0x13, 0x12, 0x26}));
    EXPECT_EQ(Read(0x01), 0x30);
    EXPECT_EQ(Read(0x03), 0xFF);
    EXPECT_EQ(Read(0x05), 0xC5);
}

TEST_F(RtcTest, SetStopsTheClockAndTheUpdateInterrupt) {
    Write(0x0B, 0x92);  // SET with the update-ended interrupt enable, which SET clears
    EXPECT_EQ(Read(0x0B), 0x82);
    for (int i = 0; i < 64; ++i) {
        Fire("TIMEEvent");
    }
    EXPECT_EQ(Read(0x00), 0x58);
    EXPECT_EQ(Read(0x0A), 0x26);
    EXPECT_EQ(Read(0x0C), 0x00);
    EXPECT_EQ(rtc.tickCount, 64u);
}

// A guest that sets the time clears SET at any point of the second. Cleared after the call
// before the update, the update still comes at the next call: the update-in-progress bit must
// show for the last 2228 us before it, or a guest that reads it clear there reads the time
// while it changes.
TEST_F(RtcTest, SetClearedJustBeforeTheUpdateShowsTheUpdateBit) {
    struct Case {
        const char* name;
        bool setBeforeCall;  // SET already held at the call before the update
        bool clearSet;
        uint8_t statusA;  // read in the last 2228 us before the update call
        uint8_t seconds;  // after the update call
    };
    const Case cases[] = {
        {"held through the call before the update", true, true, 0xA6, 0x59},
        {"set and cleared after that call", false, true, 0xA6, 0x00},
        {"still held", true, false, 0x26, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(0x0B, c.setBeforeCall ? 0x82 : 0x02);
        while ((rtc.tickCount & 0x1F) != 30) {
            Fire("TIMEEvent");
        }
        Write(0x0B, 0x82);
        if (c.clearSet) {
            Write(0x0B, 0x02);
        }
        const uint8_t before = Read(0x00);
        const uint64_t shown = cpu.clock + 4770000 / 32 - uint64_t{4770000} * 2228 / 1000000;
        cpu.clock = shown - 1;
        EXPECT_EQ(Read(0x0A), 0x26);
        cpu.clock = shown;
        EXPECT_EQ(Read(0x0A), c.statusA);
        Fire("TIMEEvent");
        EXPECT_EQ(Read(0x00), c.seconds) << "before " << std::hex << int{before};
        EXPECT_EQ(Read(0x0A), 0x26);
    }
}

// A state loads after the processor's, whose restored event brings the update step's next call.
// SET cleared before that call shows the update bit when the call updates (at once: the load
// knows no time of the bit's rise, as for a bit held in the state) and not when it does not,
// whichever call of the second the device stood at before the load.
TEST_F(RtcTest, SetClearedAfterALoadShowsTheUpdateBitOfTheLoadedSecond) {
    struct Case {
        const char* name;
        uint32_t savedAt;     // the next call when the state was saved
        uint32_t loadedOver;  // the device's next call before the load
        uint8_t statusA;      // read after SET is cleared
        bool update;          // at the next call
    };
    const Case cases[] = {
        {"saved before the update, loaded over another call", 30, 5, 0xA6, true},
        {"saved at another call, loaded over the one before the update", 5, 30, 0x26, false},
    };
    const auto runTo = [this](uint32_t call) {
        while ((rtc.tickCount & 0x1F) != call) {
            Fire("TIMEEvent");
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(0x0B, 0x82);
        runTo(c.savedAt);
        const std::vector<uint8_t> saved = test::SaveObjectBytes(rtc);
        const auto event =
            std::find_if(cpu.timers.begin(), cpu.timers.end(),
                         [](const auto& timer) { return timer.name == "TIMEEvent"; });
        ASSERT_NE(event, cpu.timers.end());
        const uint64_t savedCall = event->data;
        runTo(c.loadedOver);
        event->data = savedCall;  // what the processor's state brings back
        ASSERT_TRUE(test::LoadObjectBytes(rtc, saved));
        Write(0x0B, 0x02);
        EXPECT_EQ(Read(0x0A), c.statusA);
        const uint8_t seconds = Read(0x00);
        Fire("TIMEEvent");
        EXPECT_EQ(Read(0x00) != seconds, c.update);
        EXPECT_EQ(Read(0x0A), 0x26);
    }
}

// The clock as its data sheet tells it, to compare the device with: the time and alarm cells,
// status A-D, the interrupt flags and the rising edges of the IRQ output. One update comes every
// 32 calls of the update step, the first at call 31 as on the device; the update-in-progress bit
// shows for the last 2228 us before it. Left out as on the device: the divider bits, daylight
// saving and the square-wave bit (which reads 0).
struct ReferenceClock {
    uint8_t cells[128] = {};
    uint8_t flags = 0;  // status C without IRQF
    bool irqFlag = false;
    int callsToUpdate = 31;
    int raises = 0;

    bool Binary() const { return (cells[0x0B] & 0x04) != 0; }
    int Value(uint8_t cell) const { return Binary() ? cell : (cell >> 4) * 10 + (cell & 0x0F); }
    uint8_t Cell(int value) const {
        return static_cast<uint8_t>(Binary() ? value : (value / 10) * 16 + value % 10);
    }
    void CheckIrq() {
        if ((flags & cells[0x0B] & 0x70) != 0 && !irqFlag) {
            irqFlag = true;
            ++raises;
        }
    }
    void Write(uint8_t index, uint8_t value) {
        if (index == 0x0B && (value & 0x80) != 0) {
            value &= 0xEF;  // SET clears the update-ended interrupt enable
        }
        if (index != 0x0C && index != 0x0D) {
            cells[index] = index == 0x0A ? value & 0x7F : value;
        }
        CheckIrq();
    }
    uint8_t Read(uint8_t index, bool lastMicroseconds) {
        switch (index) {
            case 0x0A:
                return static_cast<uint8_t>(
                    cells[0x0A] |
                    (lastMicroseconds && callsToUpdate == 1 && cells[0x0B] < 0x80 ? 0x80 : 0));
            case 0x0B:
                return cells[0x0B] & 0xF7;
            case 0x0C: {
                const auto value = static_cast<uint8_t>(flags | (irqFlag ? 0x80 : 0));
                flags = 0;
                irqFlag = false;
                return value;
            }
            case 0x0D:
                return 0x80;
            default:
                return cells[index];
        }
    }
    void Periodic() {
        flags |= (cells[0x0A] & 0x0F) != 0 ? 0x40 : 0;
        CheckIrq();
    }
    void Call() {
        if (--callsToUpdate == 0) {
            callsToUpdate = 32;
            if (cells[0x0B] < 0x80) {
                Update();
            }
        }
    }
    void Update() {
        static constexpr int kDays[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool twelve = (cells[0x0B] & 0x02) == 0;
        int pm = twelve ? cells[4] & 0x80 : 0;
        int second = Value(cells[0]) + 1;
        int minute = Value(cells[2]);
        int hour = Value(cells[4] & (twelve ? 0x7F : 0xFF));
        bool nextDay = false;
        if (second == 60) {
            second = 0;
            ++minute;
        }
        if (minute == 60) {
            minute = 0;
            ++hour;
            if (twelve && hour == 12) {
                nextDay = pm != 0;  // 11 p.m. turns into 12 a.m.
                pm ^= 0x80;
            } else if (twelve && hour == 13) {
                hour = 1;
            } else if (!twelve && hour == 24) {
                hour = 0;
                nextDay = true;
            }
        }
        cells[0] = Cell(second);
        cells[2] = Cell(minute);
        cells[4] = static_cast<uint8_t>(Cell(hour) | pm);
        if (nextDay) {
            cells[6] = static_cast<uint8_t>(cells[6] % 7 + 1);
            int date = Value(cells[7]) + 1;
            int month = Value(cells[8]);
            int year = Value(cells[9]);
            if (date > (month == 2 && year % 4 == 0 ? 29 : kDays[month])) {
                date = 1;
                ++month;
            }
            if (month == 13) {
                month = 1;
                year = (year + 1) % 100;
            }
            cells[7] = Cell(date);
            cells[8] = Cell(month);
            cells[9] = Cell(year);
        }
        const auto matches = [this](int at) {
            return cells[at + 1] >= 0xC0 || cells[at + 1] == cells[at];
        };
        flags |= 0x10 | (matches(0) && matches(2) && matches(4) ? 0x20 : 0);
        CheckIrq();
    }
};

// Random runs of what guests do with the clock (time, alarm and status writes, setting the clock
// under SET just before midnight at the end of a month, reads at any point of the second, update
// and periodic calls) give the reference's reads and IRQ raises.
TEST_F(RtcTest, RandomRunsMatchTheDataSheetsClock) {
    const uint64_t lead = uint64_t{4770000} * 2228 / 1000000;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        EventBus otherBus;
        RtcCmos clock;
        cpu.timers.clear();
        interrupts.changes.clear();
        cpu.clock = 0;
        Start(clock, &otherBus);
        for (uint32_t port : {0x70u, 0x71u}) {
            ports.SetReadHandler(port, &clock, &RtcCmos::ReadPort);
            ports.SetWriteHandler(port, &clock, &RtcCmos::WritePort);
        }
        ReferenceClock ref;
        std::copy(std::begin(clock.cmos), std::end(clock.cmos), std::begin(ref.cells));
        ref.cells[0x0B] = clock.statusB;
        uint64_t nextCall = 4770000 / 32;
        std::mt19937 random(seed);
        const auto below = [&random](int n) { return static_cast<int>(random() % n); };
        const auto write = [&](uint8_t index, uint8_t value) {
            Write(index, value);
            ref.Write(index & 0x7F, value);
        };
        // A value in range for the time or alarm cell in the mode in force; alarms may not care.
        const auto timeValue = [&](int cell) {
            const int limit[10] = {60, 60, 60, 60, 24, 24, 7, 31, 12, 100};
            if ((cell == 1 || cell == 3 || cell == 5) && below(3) == 0) {
                return static_cast<uint8_t>(0xC0 + (below(2) == 0 ? 0 : below(64)));
            }
            int value = below(2) == 0 ? limit[cell] - 1 - below(3) : below(limit[cell]);
            if (cell == 4 || cell == 5) {
                if ((ref.cells[0x0B] & 0x02) == 0) {
                    return static_cast<uint8_t>(ref.Cell(value % 12 + 1) |
                                                (value >= 12 ? 0x80 : 0));
                }
            }
            return cell == 6 ? static_cast<uint8_t>(value + 1)
                             : ref.Cell(cell >= 7 && cell <= 8 ? value + 1 : value);
        };
        const auto call = [&] {
            cpu.clock = nextCall;
            Fire("TIMEEvent");
            ref.Call();
            for (const auto& timer : cpu.timers) {
                nextCall += timer.name == "TIMEEvent" ? std::abs(timer.period) : 0;
            }
        };
        for (int step = 0; step < 2000; ++step) {
            const int op = below(100);
            if (op < 20) {
                const int cell = below(10);
                write(static_cast<uint8_t>(cell | (below(8) == 0 ? 0x80 : 0)), timeValue(cell));
            } else if (op < 24) {
                write(0x0A, static_cast<uint8_t>(0x20 | below(16) | (below(4) == 0 ? 0x80 : 0)));
            } else if (op < 29) {
                write(0x0B, static_cast<uint8_t>((below(256) & 0xF9) | (ref.cells[0x0B] & 0x06)));
            } else if (op < 32) {
                // Set the clock in a new mode, mostly just before the hour turns.
                const auto mode = static_cast<uint8_t>((below(256) & 0x79) | (below(4) << 1));
                write(0x0B, mode | 0x80);
                for (int cell = 0; cell < 10; ++cell) {
                    write(static_cast<uint8_t>(cell), timeValue(cell));
                }
                if (below(4) != 0) {
                    write(0x00, ref.Cell(59));
                    write(0x02, ref.Cell(59));
                    // 11 p.m.; in the 12-hour mode also 11 a.m., 12 a.m. or 12 p.m.
                    const int hour = below(2) == 0 ? 11 : 11 + below(2);
                    const int pm = hour == 11 && below(2) == 0 ? 0 : 0x80;
                    write(0x04, (mode & 0x02) != 0 ? ref.Cell(23)
                                                   : static_cast<uint8_t>(ref.Cell(hour) | pm));
                    // The last day of a month or the one before, often of the years 98 and 99
                    // or of a leap year.
                    const int month = below(3) == 0 ? 12 : 1 + below(12);
                    const int year = below(3) == 0   ? 98 + below(2)
                                     : below(2) == 0 ? 4 * below(25)
                                                     : below(100);
                    const int days = month == 2 ? (year % 4 == 0 ? 29 : 28)
                                     : month == 4 || month == 6 || month == 9 || month == 11 ? 30
                                                                                             : 31;
                    write(0x07, ref.Cell(days - below(2)));
                    write(0x08, ref.Cell(month));
                    write(0x09, ref.Cell(year));
                }
                // SET falls at once, or held up to the call before the update; often the second
                // then passes at once.
                const int then = below(3);
                while (then == 1 && ref.callsToUpdate > 1) {
                    call();
                }
                write(0x0B, mode);
                for (int calls = then == 2 ? ref.callsToUpdate : 0; calls > 0; --calls) {
                    call();
                }
            } else if (op < 34) {
                write(static_cast<uint8_t>(0x0C + below(0x74)), static_cast<uint8_t>(below(256)));
            } else if (op < 58) {
                const auto index = static_cast<uint8_t>(below(4) == 0 ? below(128) : below(14));
                ASSERT_EQ(Read(index), ref.Read(index, cpu.clock >= nextCall - lead))
                    << "step " << step << " index " << int{index};
            } else if (op < 82) {
                call();
            } else if (op < 92) {
                Fire("PERIODEvent");
                ref.Periodic();
            } else {
                // A point of the current call's period, often near the update bit's rise.
                const uint64_t rise = nextCall - lead;
                uint64_t at = below(2) == 0
                                  ? rise - 100 + below(200)
                                  : cpu.clock + below(static_cast<int>(nextCall - cpu.clock));
                // The device counts the rise from a period rounded down: a unit either way.
                at = at + 1 >= rise && at <= rise + 1 ? rise + 2 : at;
                cpu.clock = std::clamp(at, cpu.clock, nextCall - 1);
            }
            ASSERT_EQ(interrupts.Raises(2), ref.raises) << "step " << step;
        }
    }
}

TEST_F(RtcTest, AlarmOfDontCareBytesMatchesEverySecond) {
    for (uint8_t index : {0x01, 0x03, 0x05}) {
        Write(index, 0xFF);
    }
    Write(0x0B, 0x22);  // alarm interrupt enabled
    EXPECT_EQ(RunToNextSecond(), 31);
    EXPECT_EQ(interrupts.Raises(2), 1);
    EXPECT_EQ(Read(0x0C), 0xB0);  // IRQF, AF, UF
    EXPECT_EQ(Read(0x0C), 0x00);
    EXPECT_EQ(RunToNextSecond(), 32);
    EXPECT_EQ(interrupts.Raises(2), 2);
}

TEST_F(RtcTest, PeriodicEventRaisesTheLineOnceUntilStatusCIsRead) {
    Write(0x0B, 0x42);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Fire("PERIODEvent"), 1);
    }
    EXPECT_EQ(interrupts.Raises(2), 1);
    EXPECT_EQ(Read(0x0C, 1), 0xC0);  // the debugger's read leaves the flags
    EXPECT_EQ(Read(0x0C), 0xC0);
    EXPECT_EQ(Read(0x0C), 0x00);
    Fire("PERIODEvent");
    EXPECT_EQ(interrupts.Raises(2), 2);
    // A request still pending counts as signalled.
    Read(0x0C);
    interrupts.pending = true;
    Fire("PERIODEvent");
    EXPECT_EQ(interrupts.Raises(2), 2);
    EXPECT_EQ(rtc.statusC, 0xC0);
}

// A whole second of calls of the update step spans exactly the clock units of a second, second
// after second, although the clock rate is no multiple of 32: the periods alternate around the
// fraction instead of all being cut short, which put the clock's seconds ahead of the guest's.
TEST_F(RtcTest, TheUpdateStepKeepsItsRateOverEachSecond) {
    const auto period = [this] {
        for (const auto& timer : cpu.timers) {
            if (timer.name == "TIMEEvent") {
                return timer.period < 0 ? -timer.period : timer.period;
            }
        }
        return 0;
    };
    for (int second = 0; second < 3; ++second) {
        int64_t units = 0;
        for (int32_t call = 0; call < 32; ++call) {
            EXPECT_EQ(Fire("TIMEEvent"), 1);
            units += period();
        }
        EXPECT_EQ(units, 4770000) << "second " << second;
    }
}

TEST_F(RtcTest, RateChangesReplaceThePeriodicEvent) {
    Write(0x0A, 0xA6);  // same rate (bit 7 is read-only): nothing rescheduled
    EXPECT_EQ(Read(0x0A), 0x26);
    EXPECT_EQ(Count("PERIODEvent"), 1);
    Write(0x0A, 0x2F);  // 2 per second: the event of the old rate leaves the list at once
    EXPECT_EQ(Count("PERIODEvent"), 1);
    EXPECT_EQ(cpu.timers.back().period, -(4770000 / 2));
    EXPECT_EQ(Fire("PERIODEvent"), 1);
    EXPECT_EQ(Count("PERIODEvent"), 1);
    // However often the rate changes between two calls, one event stays.
    for (int i = 0; i < 100; ++i) {
        Write(0x0A, (i & 1) != 0 ? 0x2F : 0x2E);
    }
    EXPECT_EQ(Count("PERIODEvent"), 1);
    EXPECT_EQ(cpu.timers.back().period, -(4770000 / 2));
    EXPECT_EQ(cpu.timers.back().data, rtc.periodicGeneration);
    Write(0x0A, 0x20);  // rate select 0: no periodic event
    Fire("PERIODEvent");
    EXPECT_EQ(Count("PERIODEvent"), 0);
    Read(0x0C);
    EXPECT_EQ(rtc.statusC, 0x00);
}

TEST_F(RtcTest, TraceLines) {
    rtc.TracePORTS[2] = true;
    rtc.TraceReadRTC[0x0A] = true;
    rtc.TraceWriteCMOS[1] = true;
    Write(0x0B, 0x46);
    Read(0x0A);
    Write(0x32, 0x19);
    rtc.TracePORTS[2] = false;
    Write(0x40, 0x01);  // not traced
    std::vector<std::string> lines;
    for (int i = 0; i < console.pendingLines.Count(); ++i) {
        lines.emplace_back(console.pendingLines.EntryAt(i)->name->CStr());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[RTC/CMOS] =>DATA[0Bh] = 46h (status B, mode:BIN, iTime-, iAlarm-, "
                         "iPeriod+, incr+, 24hr)",
                         "[RTC/CMOS] <=DATA[0Ah] = 26h (status A, 0..3:IRQ freq=1024/sec)",
                         "[RTC/CMOS] =>DATA[32h] = 19h (CMOS)"}));
}

TEST_F(RtcTest, BreakingWritesAreDropped) {
    rtc.BreakWriteRTC[0x0B] = true;
    rtc.BreakPORTS[0] = true;
    machine.hook = [](bool* request, bool* print) {
        *request = true;
        *print = false;
        return true;
    };
    RtcCmos::WritePort(&rtc, 0x71, 1, "\x06");  // index 0 is selected
    ports.WriteByte(0x70, 0x0B);
    EXPECT_EQ(rtc.selectedIndex, 0x00);
    rtc.BreakPORTS[0] = false;
    Write(0x0B, 0x06);
    EXPECT_EQ(rtc.statusB, 0x02);
    EXPECT_TRUE(rtc.bcdMode);

    // A dropped write leaves status B as the guest last read it: the square-wave bit and, with
    // SET, the update-ended enable of the last stored write stay clear.
    rtc.BreakWriteRTC[0x0B] = false;
    Write(0x0B, 0x9A);  // SET, update-ended enable, square wave, 24-hour
    EXPECT_EQ(Read(0x0B), 0x82);
    rtc.BreakWriteRTC[0x0B] = true;
    Write(0x0B, 0x02);
    EXPECT_EQ(rtc.statusB, 0x82);
    EXPECT_EQ(rtc.cmos[0x0B], 0x9A);
}

TEST_F(RtcTest, SavedStateRoundTripsAndRefusesBadValues) {
    Write(0x40, 0xA5);
    Write(0x0B, 0x06);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(rtc);
    RtcCmos fresh;
    EventBus freshBus;
    Start(fresh, &freshBus);
    ASSERT_TRUE(test::LoadObjectBytes(fresh, saved));
    EXPECT_EQ(test::SaveObjectBytes(fresh), saved);
    EXPECT_EQ(fresh.cmos[0x40], 0xA5);

    struct Case {
        const char* field;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {{"CIDX", 0, 0x80}, {"CCNT", 0, 0x7F}, {"CCNT", 1, 0x01}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = saved;
        const size_t at = test::FieldValueAt(bad, c.field);
        ASSERT_NE(at, 0u);
        bad[at + c.offset] = c.value;
        RtcCmos other;
        EventBus otherBus;
        Start(other, &otherBus);
        EXPECT_FALSE(test::LoadObjectBytes(other, bad)) << c.field;
        EXPECT_EQ(other.cmos[0x40], 0x00) << c.field;
    }
}

// A state saved in binary mode with a changed rate, loaded into a device that powered on in BCD
// mode at the default rate.
TEST_F(RtcTest, LoadedStateTakesDataModeAndRateFromItsRegisters) {
    Write(0x0B, 0x46);  // binary, periodic interrupt enabled
    Write(0x0A, 0x2F);  // 2 per second
    Fire("PERIODEvent");
    Read(0x0C);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(rtc);

    // The processor's own state replaces its timed events by the saving device's: here an older
    // periodic event still waiting for its next call, and the live one of the rate in force.
    RtcCmos fresh;
    EventBus freshBus;
    Start(fresh, &freshBus);
    EmuObject* owner = &fresh;
    cpu.timers = {
        {-(4770000 / 1024), &RtcCmos::OnPeriodicEvent, owner, "PERIODEvent",
         rtc.periodicGeneration - 1},
        {-(4770000 / 2), &RtcCmos::OnPeriodicEvent, owner, "PERIODEvent", rtc.periodicGeneration},
    };
    ASSERT_TRUE(test::LoadObjectBytes(fresh, saved));
    EXPECT_FALSE(fresh.bcdMode);
    EXPECT_EQ(fresh.rateInForce, 0x0Fu);
    // The live event keeps its place and time; the older one drops itself at its call.
    EXPECT_EQ(fresh.periodicGeneration, rtc.periodicGeneration);
    interrupts.changes.clear();
    EXPECT_EQ(Fire("PERIODEvent"), 2);
    EXPECT_EQ(interrupts.Raises(2), 1);
    // One live periodic event at the loaded rate.
    ASSERT_EQ(Count("PERIODEvent"), 1);
    EXPECT_EQ(cpu.timers.back().period, -(4770000 / 2));
    EXPECT_EQ(cpu.timers.back().data, fresh.periodicGeneration);
    // The binary clock keeps counting in binary: 58 becomes 59, not 5Fh.
    for (int i = 0; i < 31; ++i) {
        fresh.TimeTick(static_cast<uint32_t>(i));
    }
    EXPECT_EQ(fresh.cmos[0x00], 59);
    fresh.AdvanceOneSecond();
    EXPECT_EQ(fresh.cmos[0x00], 0);
    EXPECT_EQ(fresh.cmos[0x02], 0);
    EXPECT_EQ(fresh.cmos[0x04], 0);
    EXPECT_EQ(fresh.cmos[0x07], 14);
}

// Loads whose processor brings back no live periodic event: a rate in force without one (the
// processor's state left it out) gets one, due at once; a rate of none leaves a restored older
// event to drop itself.
TEST_F(RtcTest, LoadedStateWithoutALivePeriodicEvent) {
    struct Case {
        uint8_t statusA;
        bool olderEvent;
        int liveEvents;
    };
    for (const Case c : {Case{0x2F, false, 1}, Case{0x20, true, 0}}) {
        SCOPED_TRACE(c.statusA);
        Write(0x0A, c.statusA);
        const std::vector<uint8_t> saved = test::SaveObjectBytes(rtc);
        RtcCmos fresh;
        EventBus freshBus;
        Start(fresh, &freshBus);
        cpu.timers.clear();
        if (c.olderEvent) {
            cpu.timers.push_back({-(4770000 / 1024), &RtcCmos::OnPeriodicEvent,
                                  static_cast<EmuObject*>(&fresh), "PERIODEvent",
                                  rtc.periodicGeneration - 1});
        }
        ASSERT_TRUE(test::LoadObjectBytes(fresh, saved));
        Fire("PERIODEvent");
        ASSERT_EQ(Count("PERIODEvent"), c.liveEvents);
        if (c.liveEvents != 0) {
            EXPECT_EQ(cpu.timers.back().period, -(4770000 / 2));
            EXPECT_EQ(cpu.timers.back().data, fresh.periodicGeneration);
        }
    }
}

TEST_F(RtcTest, MenusOfTheBootDeviceAndTheSwitches) {
    EmuObjectNode drives;
    rtc.BuildMenu(&drives, RtcCmos::kMenuDrives);
    ASSERT_EQ(drives.ChildCount(), 1);
    common::ObjectNode* boot = drives.Child(0);
    ASSERT_EQ(boot->ChildCount(), 4);  // no optical controller: no "DVD Drive"
    boot->Child(3)->Activate();
    EXPECT_EQ(rtc.BootDevice, RtcCmos::kBootHardDisk);
    EXPECT_TRUE(boot->Child(3)->IsChecked());

    EmuObjectNode debug;
    rtc.BuildMenu(&debug, kMenuDebug);
    ASSERT_EQ(debug.ChildCount(), 16);
    ASSERT_EQ(debug.Child(2)->ChildCount(), 22);  // Trace Write RTC
    debug.Child(2)->Child(7)->Activate();         // the time group's "All Above"
    EXPECT_TRUE(rtc.TraceWriteRTC[6]);
    EXPECT_FALSE(rtc.TraceWriteRTC[1]);
    debug.Child(5)->Activate();  // Trace All
    EXPECT_TRUE(rtc.TracePORTS[3]);
    EXPECT_FALSE(rtc.BreakPORTS[3]);
    debug.Child(15)->Activate();  // Clear All
    EXPECT_FALSE(rtc.TraceWriteRTC[6]);
}

TEST_F(RtcTest, BootDeviceSettingIsRepaired) {
    rtc.BootDevice = 4;
    EXPECT_FALSE(rtc.CheckSettings(false));
    EXPECT_EQ(rtc.BootDevice, 0);
    rtc.BootDevice = -1;
    EXPECT_FALSE(rtc.CheckSettings(false));
    EXPECT_EQ(rtc.BootDevice, 0);
    rtc.BootDevice = 2;
    EXPECT_TRUE(rtc.CheckSettings(false));
    EXPECT_FALSE(rtc.SetDiskControllers(nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(rtc.SetCmosLayout(4));
}

}  // namespace
}  // namespace emu
