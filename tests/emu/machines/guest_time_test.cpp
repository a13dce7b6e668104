// SPDX-License-Identifier: GPL-2.0-or-later
// Guest time against the real machine's: the timer's input runs at 1193182 Hz (the 14.31818 MHz
// crystal divided by 12), so the BIOS counts 18.2065 ticks in a second of guest time, whatever
// the processor's frequency, under the emulated BIOS and under a real one; and a machine loaded
// from a state runs on in the same time as the one that saved it, its clock chip's seconds
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "emu/core/event_bus.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/devices/rtc_cmos.h"
#include "emu/machines/xt_models.h"
#include "support/shared_material.h"
#include "tests/emu/core/record_round_trip.h"
#include "tests/emu/machines/guest_cpu.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

constexpr double kGuestTicksPerSecond = 1193182.0 / 65536.0;
constexpr uint32_t kGuestTickCount = 0x46C;
// Long enough that a timer input 0.3 % off is more than a tick away.
constexpr uint32_t kGuestSeconds = 60;

constexpr uint8_t kInterruptsOn = 0xFB;   // STI
constexpr uint8_t kInterruptsOff = 0xFA;  // CLI

// The processor runs on with code at 0000:7C00.
void PlantProgram(PcXtMachine& machine, const std::vector<uint8_t>& code) {
    std::copy(code.begin(), code.end(), machine.memory->RamBase() + 0x7C00);
    test::JumpTo(*machine.cpu, 0, 0x7C00);
}

// A loop at 0000:7C00 with the interrupt flag set or cleared first.
void PlantLoop(PcXtMachine& machine, uint8_t flagInstruction) {
    PlantProgram(machine, {flagInstruction, 0xEB, 0xFE});  // STI or CLI; JMP $
}

// Starts the board at the processor frequency of preset (with custom as preset 0's), lets the
// BIOS's power-on program the timer and counts the ticks of kGuestSeconds of guest time.
template <typename Model>
void ExpectTicksOfOneMinute(test::XtBoard<Model>& board, int32_t preset, int32_t custom) {
    X86Cpu8086& cpu = board.Cpu();
    cpu.frequencyPreset = preset;
    if (custom != 0) {
        cpu.customFrequency = custom;
    }
    ASSERT_TRUE(board.PowerOn());
    const auto hz = static_cast<uint64_t>(cpu.GetFrequency());
    ASSERT_EQ(cpu.frequency, static_cast<int32_t>(hz));
    board.RunCycles(hz * 2);
    // Past the power-on, which found no disk to boot, a loop that takes the timer's interrupts.
    PlantLoop(board.machine, kInterruptsOn);
    board.RunCycles(hz / 10);
    const uint32_t before = board.Ram32(kGuestTickCount);
    board.RunCycles(hz * kGuestSeconds);
    const uint32_t ticks = board.Ram32(kGuestTickCount) - before;
    EXPECT_NEAR(ticks, kGuestSeconds * kGuestTicksPerSecond, 1.0) << hz << " Hz";
}

struct GuestFrequencyCase {
    int32_t preset;
    int32_t custom;
};

TEST(GuestTimeTest, BiosTicksFollowTheTimerCrystalAtEveryProcessorFrequency) {
    for (const GuestFrequencyCase& c :
         {GuestFrequencyCase{1, 0}, GuestFrequencyCase{2, 0}, GuestFrequencyCase{3, 0},
          GuestFrequencyCase{4, 0}, GuestFrequencyCase{5, 0}, GuestFrequencyCase{0, 4772727},
          GuestFrequencyCase{0, 10000000}}) {
        SCOPED_TRACE(c.preset);
        test::QorBoard board;
        ExpectTicksOfOneMinute(board, c.preset, c.custom);
    }
}

// A real XT BIOS programs the timer itself and counts its own ticks.
TEST(GuestTimeTest, BiosTicksOfARealXtBiosFollowTheTimerCrystal) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    test::RomFolders folders;
    folders.Write("5150 or 5160 _ 27128 _ 16KB.bin", test_support::ReadFileBytes(bios));
    test::XtBoard<Pc5160Machine> board;
    board.machine.subModel = 0x18;
    ExpectTicksOfOneMinute(board, 1, 0);
}

// The event bus is the devices' clock: at either of the family's rates it ticks its rate in a
// second of guest time at every processor frequency, and the speaker's stream gets its 50 blocks
// of 20 ms (a whole number of cycles per tick ran it a few tenths of a per cent fast or slow).
TEST(GuestTimeTest, TheDevicesClockTicksAtItsRateInGuestTime) {
    for (const int32_t rate : {22050, 44100}) {
        for (const int32_t preset : {1, 2, 3, 4, 5}) {
            SCOPED_TRACE(preset);
            test::QorBoard board;
            board.Cpu().frequencyPreset = preset;
            ASSERT_TRUE(board.PowerOn());
            ASSERT_EQ(board.machine.SetSoundRate(rate, board.machine.cpu), 1);
            const auto hz = static_cast<uint64_t>(board.Cpu().frequency);
            board.RunCycles(hz * 10);
            EXPECT_NEAR(board.machine.bus->GetTickCount(), rate * 10, 1) << rate << " Hz";
        }
    }
}

// A POISK-2, the model with a clock chip, on stand-in ROMs at the processor frequency of preset:
// it runs a loop in RAM with the interrupts off, so that its chips move on the processor's timed
// events alone.
class ClockChipBoard {
public:
    ClockChipBoard(const test::RomFolders& folders, int32_t preset) {
        folders.Write("b_p2_24l.rf4", test::StandIn(0x2000, 0));
        folders.Write("b_p2_24h.rf4", test::StandIn(0x2000, 1));
        board.machine.subModel = 0x45;
        board.Cpu().frequencyPreset = preset;
        started = board.PowerOn();
        if (started) {
            PlantLoop(board.machine, kInterruptsOff);
        }
    }
    RtcCmos& Clock() { return *board.machine.rtc; }
    // Timer 0's count as the guest would read it first, without moving the read state.
    uint8_t TimerLow() {
        uint8_t retry = 0;
        return board.machine.ports->ReadByte(0x40, 1, &retry);
    }

    test::XtBoard<CMachine_Poisk2> board;
    bool started = false;
};

// Saved at a point of the clock chip's second, the state loads into a machine that ran for a
// time of its own at another processor frequency; both then see the seconds change, the update
// bit rise and the timer count at the same cycles.
TEST(GuestTimeTest, ClockChipSecondsAndTimerRunOnInStepAfterAStateLoad) {
    test::RomFolders folders;
    ClockChipBoard original(folders, 5);
    ASSERT_TRUE(original.started);
    PortMap& ports = *original.board.machine.ports;
    ports.WriteByte(0x43, 0x34);  // timer 0: mode 2, low then high byte
    ports.WriteByte(0x40, 0x34);
    ports.WriteByte(0x40, 0x12);
    const auto hz = static_cast<uint64_t>(original.board.Cpu().frequency);
    ASSERT_EQ(hz, 8000000u);
    original.board.RunCycles(hz * 3 / 2);
    const std::vector<uint8_t> saved = test::SaveWholeMachine(original.board.machine);
    ASSERT_FALSE(saved.empty());

    ClockChipBoard copy(folders, 1);
    ASSERT_TRUE(copy.started);
    copy.board.RunCycles(copy.board.Cpu().frequency / 5);
    ASSERT_TRUE(test::LoadWholeMachine(copy.board.machine, saved));
    ASSERT_EQ(copy.board.Cpu().frequency, original.board.Cpu().frequency);
    for (int step = 0; step < 160; ++step) {
        SCOPED_TRACE(step);
        original.board.RunCycles(hz / 64);
        copy.board.RunCycles(hz / 64);
        ASSERT_EQ(copy.board.Cpu().GetCycleCount(), original.board.Cpu().GetCycleCount());
        ASSERT_EQ(copy.Clock().cmos[0x00], original.Clock().cmos[0x00]);
        ASSERT_EQ(copy.Clock().cmos[0x0A], original.Clock().cmos[0x0A]);
        ASSERT_EQ(copy.TimerLow(), original.TimerLow());
    }
}

// Saved with SET held after the call before the update, the state loads into a machine that
// stood at another call of its second. SET cleared there lets the update come at the loaded
// call, and status A shows the update-in-progress bit until it has.
TEST(GuestTimeTest, ClockChipSetClearedAfterAStateLoadShowsTheUpdateBitUntilTheUpdate) {
    test::RomFolders folders;
    ClockChipBoard original(folders, 1);
    ASSERT_TRUE(original.started);
    const auto hz = static_cast<uint64_t>(original.board.Cpu().frequency);
    const auto access = [](ClockChipBoard& board, uint8_t index, int value = -1) {
        PortMap& ports = *board.board.machine.ports;
        ports.WriteByte(0x70, index);
        if (value >= 0) {
            ports.WriteByte(0x71, static_cast<uint8_t>(value));
            return uint8_t{0};
        }
        uint8_t retry = 0;
        return ports.ReadByte(0x71, 0, &retry);
    };
    access(original, 0x0B, 0x82);
    while ((original.Clock().tickCount & 0x1F) != 30) {
        original.board.RunCycles(hz / 1000);
    }
    const std::vector<uint8_t> saved = test::SaveWholeMachine(original.board.machine);
    ASSERT_FALSE(saved.empty());

    ClockChipBoard copy(folders, 1);
    ASSERT_TRUE(copy.started);
    copy.board.RunCycles(hz / 7);
    ASSERT_NE(copy.Clock().tickCount & 0x1F, 30u);
    ASSERT_TRUE(test::LoadWholeMachine(copy.board.machine, saved));
    access(copy, 0x0B, 0x02);
    const uint8_t seconds = access(copy, 0x00);
    // Steps of about 250 us through the rest of the loaded call's period.
    int steps = 0;
    for (; steps < 200 && access(copy, 0x00) == seconds; ++steps) {
        ASSERT_EQ(access(copy, 0x0A) & 0x80, 0x80) << "step " << steps;
        copy.board.RunCycles(hz / 4000);
    }
    EXPECT_LT(steps, 200) << "no update";
    EXPECT_EQ(access(copy, 0x0A) & 0x80, 0x00);
}

// The clock chip's timed events of a processor, as text: name, due cycle, period and data of
// each, in the order of the processor's list.
std::string ClockChipEvents(const CpuDevice& cpu, const RtcCmos& clock) {
    std::string text;
    for (const TimedEvent* e = cpu.FirstEvent(); e != nullptr; e = e->next) {
        if (e->context != static_cast<const EmuObject*>(&clock)) {
            continue;
        }
        text += std::string(e->name) + " due " + std::to_string(e->dueCycle) + " period " +
                std::to_string(e->period) + " data " + std::to_string(e->data) + "\n";
    }
    return text;
}

// The update step runs on periods that alternate around a 32nd of a second, and the periodic
// interrupt on its rate: a machine loaded from a state saved part-way through a second, well
// past the first calls of both, has each call of either at the same processor cycle, with the
// same period and data, as the machine that saved it, second after second.
TEST(GuestTimeTest, ClockChipEventsComeAtTheSameCyclesAfterAStateLoad) {
    test::RomFolders folders;
    ClockChipBoard original(folders, 1);
    ASSERT_TRUE(original.started);
    PortMap& ports = *original.board.machine.ports;
    ports.WriteByte(0x70, 0x0A);
    ports.WriteByte(0x71, 0x26);  // 1024 Hz
    const auto hz = static_cast<uint64_t>(original.board.Cpu().frequency);
    original.board.RunCycles(hz * 13 / 10);
    const std::vector<uint8_t> saved = test::SaveWholeMachine(original.board.machine);
    ASSERT_FALSE(saved.empty());

    ClockChipBoard copy(folders, 1);
    ASSERT_TRUE(copy.started);
    copy.board.RunCycles(hz / 7);
    ASSERT_TRUE(test::LoadWholeMachine(copy.board.machine, saved));
    ASSERT_NE(ClockChipEvents(original.board.Cpu(), original.Clock()), "");
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(ClockChipEvents(copy.board.Cpu(), copy.Clock()),
                  ClockChipEvents(original.board.Cpu(), original.Clock()));
        ASSERT_EQ(copy.Clock().statusC, original.Clock().statusC);
        original.board.RunCycles(hz / 97);
        copy.board.RunCycles(hz / 97);
    }
}

// uip.asm (nasm -f bin), at 0000:7C00, interrupts off: five times, it waits until status A
// shows the update-in-progress bit, then polls it at most 800 times (about 9 ms at 4.77 MHz),
// as an AT BIOS does before it reads the clock, counting in DX the times it did not fall.
const std::vector<uint8_t> kUpdateBitProgram = {
    0xfa, 0x31, 0xd2, 0xbf, 0x05, 0x00, 0xb0, 0x0a, 0xe6, 0x70, 0xe4, 0x71, 0xa8,
    0x80, 0x74, 0xf6, 0xb9, 0x20, 0x03, 0xb0, 0x0a, 0xe6, 0x70, 0xe4, 0x71, 0xa8,
    0x80, 0x74, 0x03, 0xe2, 0xf4, 0x42, 0x4f, 0x75, 0xe3, 0xeb, 0xfe};
constexpr uint32_t kUpdateBitDone = 0x7C23;

// uipset.asm (nasm -f bin), at 0000:7C00, interrupts off: five times, it waits until status A
// shows the update-in-progress bit, sets and clears SET, and counts in DX the times status A then
// does not show the bit and the times the bit does not fall within 800 polls.
const std::vector<uint8_t> kSetClearedProgram = {
    0xfa, 0x31, 0xd2, 0xbf, 0x05, 0x00, 0xb0, 0x0a, 0xe6, 0x70, 0xe4, 0x71, 0xa8, 0x80, 0x74,
    0xf6, 0xb0, 0x0b, 0xe6, 0x70, 0xb0, 0x82, 0xe6, 0x71, 0xb0, 0x02, 0xe6, 0x71, 0xb0, 0x0a,
    0xe6, 0x70, 0xe4, 0x71, 0xa8, 0x80, 0x75, 0x01, 0x42, 0xb9, 0x20, 0x03, 0xb0, 0x0a, 0xe6,
    0x70, 0xe4, 0x71, 0xa8, 0x80, 0x74, 0x03, 0xe2, 0xf4, 0x42, 0x4f, 0x75, 0xcc, 0xeb, 0xfe};
constexpr uint32_t kSetClearedDone = 0x7C3A;

// The MC146818 holds the update-in-progress bit for 244 us before the update and the 1984 us
// of it: a guest that catches the bit up sees it fall within its 800 polls. SET set and cleared
// in that time lets the update come, and the bit shows again until it has.
TEST(GuestTimeTest, ClockChipUpdateBitFallsWithinTheChipsUpdateCycle) {
    struct Case {
        const char* name;
        const std::vector<uint8_t>& program;
        uint32_t done;
    };
    const Case cases[] = {
        {"polled until it falls", kUpdateBitProgram, kUpdateBitDone},
        {"SET set and cleared while it is up", kSetClearedProgram, kSetClearedDone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RomFolders folders;
        ClockChipBoard board(folders, 1);
        ASSERT_TRUE(board.started);
        PlantProgram(board.board.machine, c.program);
        X86Cpu8086& cpu = board.board.Cpu();
        const auto hz = static_cast<uint64_t>(cpu.frequency);
        for (int second = 0; second < 7 && cpu.CS.base + cpu.IP() != c.done; ++second) {
            board.board.RunCycles(hz);
        }
        ASSERT_EQ(cpu.CS.base + cpu.IP(), c.done);
        EXPECT_EQ(cpu.DX(), 0) << "times of 5 the bit was not up or stayed up for 800 polls";
    }
}

}  // namespace
}  // namespace emu
