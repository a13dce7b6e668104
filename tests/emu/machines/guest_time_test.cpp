// SPDX-License-Identifier: GPL-2.0-or-later
// Guest time against the real machine's: the timer's input runs at 1193182 Hz (the 14.31818 MHz
// crystal divided by 12), so the BIOS counts 18.2065 ticks in a second of guest time, whatever
// the processor's frequency, under the emulated BIOS and under a real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/image_test_support.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/machines/xt_models.h"
#include "support/shared_material.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu {
namespace {

constexpr double kGuestTicksPerSecond = 1193182.0 / 65536.0;
constexpr uint32_t kGuestTickCount = 0x46C;
// Long enough that a timer input 0.3 % off is more than a tick away.
constexpr uint32_t kGuestSeconds = 60;

constexpr uint8_t kInterruptsOn = 0xFB;  // STI

// The processor runs on in a loop at 0000:7C00 with the interrupt flag set or cleared first.
void PlantLoop(PcXtMachine& machine, uint8_t flagInstruction) {
    const uint8_t loop[] = {flagInstruction, 0xEB, 0xFE};  // STI or CLI; JMP $
    std::copy(std::begin(loop), std::end(loop), machine.memory->RamBase() + 0x7C00);
    X86Cpu8086& cpu = *machine.cpu;
    cpu.CS.selector = 0;
    cpu.CS.base = 0;
    cpu.EIP = 0x7C00;
    cpu.InvalidateCodeWindow();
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
    QDE_SHARED_PATH(bios, "ext/bios-8088-kiselev/bios-xt.bin");
    test::RomFolders folders;
    folders.Write("5150 or 5160 _ 27128 _ 16KB.bin", test_support::ReadFileBytes(bios));
    test::XtBoard<Pc5160Machine> board;
    board.machine.subModel = 0x18;
    ExpectTicksOfOneMinute(board, 1, 0);
}

}  // namespace
}  // namespace emu
