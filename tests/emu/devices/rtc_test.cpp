// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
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
