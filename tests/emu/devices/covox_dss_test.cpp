// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/covox_dss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/settings_node.h"
#include "emu/core/event_bus.h"
#include "emu/devices/chip_test_support.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/devices/device_test_support.h"
#include "emu/host/capturing_sound_output.h"

namespace emu {
namespace {

constexpr uint32_t kData = 0x378;
constexpr uint32_t kStatus = 0x379;
constexpr uint32_t kControl = 0x37A;

// The DSS at 378h on a machine whose bus the test ticks; the processor clock follows the ticks.
class DssBoard : public test::ChipMachine {
public:
    explicit DssBoard(
        std::shared_ptr<test::SoundCapture> captured = std::make_shared<test::SoundCapture>())
        : capture(std::move(captured)), output(capture) {
        SetSoundOutput(&output);
        dss = new CovoxDss;
        AddDevice(dss, nullptr, nullptr);
        dss->ConnectPorts(0x378);
        dss->Normalize = false;
    }
    ~DssBoard() override { Stop(); }

    // Starts at busRate with the bus names registered, as the emulation control does.
    bool StartWithNames(int32_t busRate = 22050) {
        bus->SetNameRegistration(true);
        const bool ok = Run(busRate);
        bus->SetNameRegistration(false);
        // The first tick after a rate change only starts the count of the entries.
        TickEventBus();
        return ok;
    }
    void Tick(int64_t ticks) {
        const uint64_t step = static_cast<uint64_t>(cpu->frequency / bus->GetRate());
        for (int64_t i = 0; i < ticks; ++i) {
            cpu->cycleCount += step;
            TickEventBus();
        }
    }
    // Puts value on the data register and pulses the strobe.
    void Strobe(uint8_t value) {
        Out(kData, value);
        Out(kControl, CovoxDss::kStrobe);
        Out(kControl, 0x00);
    }
    int64_t Ticks(double seconds) { return static_cast<int64_t>(seconds * bus->GetRate() + 0.5); }
    // One call of the running fetch event; false when it removed itself.
    bool Fetch() {
        uint64_t count = 0;
        uint64_t data = dss->FetchGeneration();
        return CovoxDss::FetchEvent(dss, &count, &data);
    }

    std::shared_ptr<test::SoundCapture> capture;
    test::CapturingSoundOutput output;
    CovoxDss* dss = nullptr;
};

TEST(CovoxDssTest, RegistersAfterInit) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    EXPECT_STREQ(board.dss->GetName(), "Covox DAC (DSS)");
    EXPECT_EQ(board.In(kStatus), 0x00);
    // The printer port's latches after Init: data 00h, control 08h (bits 5-7 read as ones).
    EXPECT_EQ(board.In(kData), 0x00);
    EXPECT_EQ(board.In(kControl), 0xE8);
    EXPECT_TRUE(board.dss->idle);
    EXPECT_EQ(board.dss->FetchState(), 0);
    EXPECT_EQ(board.dss->FetchCount(), 0);
    // The control register holds 08h: writing it again is no edge.
    board.Out(kControl, CovoxDss::kStrobe);
    EXPECT_EQ(board.dss->FifoCount(), 0);
    EXPECT_EQ(board.dss->FetchState(), 0);
}

// The registers are a printer port's: the data latch reads back the byte last written (a BIOS
// finds the port by writing AAh there and reading it back), the control register reads back its
// five low bits with the unused bits 5-7 as ones, and a strobe written through it changes neither.
TEST(CovoxDssTest, DataAndControlReadBackAsOnAPrinterPort) {
    struct Case {
        uint8_t data;
        uint8_t control;
        uint8_t controlRead;
    };
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    for (const Case& c : {Case{0xAA, 0x0C, 0xEC}, Case{0x55, 0x04, 0xE4}, Case{0x80, 0x1F, 0xFF},
                          Case{0x00, 0xE0, 0xE0}, Case{0xFF, 0x0E, 0xEE}}) {
        board.Out(kData, c.data);
        board.Out(kControl, c.control);
        EXPECT_EQ(board.In(kData), c.data) << int{c.data};
        EXPECT_EQ(board.In(kControl), c.controlRead) << int{c.control};
    }
    // A strobe leaves both latches as they were; the status register still tells the FIFO.
    board.Strobe(0x3C);
    EXPECT_EQ(board.In(kData), 0x3C);
    EXPECT_EQ(board.In(kControl), 0xE0);
    EXPECT_EQ(board.In(kStatus), 0x00);
    // A word read is two byte reads: the data latch, then the status.
    for (int i = 0; i < 16; ++i) {
        board.Strobe(0x99);
    }
    uint8_t retry = 0;
    EXPECT_EQ(board.ports->ReadWord(kData, 0, &retry), 0x4099);
}

TEST(CovoxDssTest, FirstStrobeStartsTheFetchEventAfterHalfASecond) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    board.Out(kData, 0x55);
    board.Out(kControl, 0x00);  // falling edge from 08h
    EXPECT_EQ(board.dss->FifoCount(), 1);
    EXPECT_EQ(board.dss->FetchCount(), 1);
    EXPECT_EQ(board.dss->FetchFrequency(), 7000);
    EXPECT_EQ(board.dss->FetchState(), 3500);
    EXPECT_EQ(board.dss->FetchGeneration(), 1u);
    for (int i = 1; i < 3500; ++i) {
        ASSERT_TRUE(board.Fetch());
    }
    EXPECT_EQ(board.dss->FetchState(), 1);
    EXPECT_EQ(board.dss->Value(), 0x00);
    EXPECT_TRUE(board.dss->idle);
    ASSERT_TRUE(board.Fetch());
    EXPECT_EQ(board.dss->Value(), 0x55);
    EXPECT_EQ(board.dss->FifoCount(), 0);
    EXPECT_FALSE(board.dss->idle);
    // An event of an earlier start removes itself.
    uint64_t count = 0;
    uint64_t stale = 0;
    EXPECT_FALSE(CovoxDss::FetchEvent(board.dss, &count, &stale));
}

TEST(CovoxDssTest, TheBusRunsTheFetchEvent7350TimesASecond) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    board.Strobe(0x55);
    // A start delay of 3500 calls, every third tick at 22050 Hz.
    board.Tick(3 * 3500 - 1);
    EXPECT_EQ(board.dss->Value(), 0x00);
    board.Tick(1);
    EXPECT_EQ(board.dss->Value(), 0x55);
}

TEST(CovoxDssTest, FetchRateFollowsTheBusRate) {
    struct Case {
        int32_t busRate;
        int32_t count;
        int32_t frequency;
    };
    for (const Case& c : {Case{44100, 1, 7000}, Case{22050, 1, 7000}, Case{4900, 2, 3500}}) {
        DssBoard board;
        ASSERT_TRUE(board.StartWithNames(c.busRate));
        board.Strobe(0x10);
        EXPECT_EQ(board.dss->FetchCount(), c.count) << c.busRate;
        EXPECT_EQ(board.dss->FetchFrequency(), c.frequency) << c.busRate;
        EXPECT_EQ(board.dss->FetchState(), c.frequency / 2) << c.busRate;
    }
}

// A guest that keeps the FIFO full hears 7000 bytes a second whatever rate the bus runs at:
// the bus runs the event at the rate divided by a whole number of ticks, which is not 7000 calls
// a second at any of its rates.
TEST(CovoxDssTest, TheFifoDrains7000BytesASecondAtEveryBusRate) {
    for (int32_t busRate : EventBus::kRates) {
        DssBoard board;
        ASSERT_TRUE(board.StartWithNames(busRate));
        // The second strobe ends the start delay.
        board.Strobe(0x10);
        board.Strobe(0x20);
        int64_t strobed = 0;
        // Keeps the FIFO full for seconds of bus ticks; answers the bytes strobed meanwhile.
        auto feed = [&](double seconds) {
            int64_t count = 0;
            for (int64_t i = board.Ticks(seconds); i > 0; --i) {
                while ((board.In(kStatus) & CovoxDss::kStatusFull) == 0) {
                    board.Strobe(static_cast<uint8_t>(count++));
                }
                board.Tick(1);
            }
            return count;
        };
        feed(0.1);
        const int64_t before = board.dss->FifoCount();
        strobed = feed(1.0);
        const int64_t taken = strobed + before - board.dss->FifoCount();
        EXPECT_NEAR(static_cast<double>(taken), 7000.0, 20.0) << busRate;
    }
}

TEST(CovoxDssTest, AStrobeDuringTheStartDelayEndsIt) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    board.Out(kData, 0x20);
    board.Out(kControl, 0x00);
    board.Fetch();
    board.Out(kControl, CovoxDss::kStrobe);
    EXPECT_EQ(board.dss->FetchState(), -7000);
    board.Out(kData, 0x30);
    board.Out(kControl, 0x00);
    EXPECT_EQ(board.dss->FetchState(), 1);
    ASSERT_TRUE(board.Fetch());
    EXPECT_EQ(board.dss->Value(), 0x20);
    ASSERT_TRUE(board.Fetch());
    EXPECT_EQ(board.dss->Value(), 0x30);
}

TEST(CovoxDssTest, AFullFifoSetsStatusBit6AndDropsTheNextByte) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    for (int i = 0; i < 16; ++i) {
        board.Strobe(static_cast<uint8_t>(i + 1));
    }
    EXPECT_EQ(board.In(kStatus), 0x40);
    board.Strobe(0xEE);
    EXPECT_EQ(board.dss->FifoCount(), 16);
    EXPECT_EQ(board.dss->FetchState(), 1);
    ASSERT_TRUE(board.Fetch());
    EXPECT_EQ(board.dss->Value(), 0x01);
    EXPECT_EQ(board.In(kStatus), 0x00);
    for (int i = 0; i < 15; ++i) {
        board.Fetch();
    }
    EXPECT_EQ(board.dss->Value(), 0x10);
}

TEST(CovoxDssTest, StrobeHeldHighStopsTheEventAfterOneSecond) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    board.Strobe(0x40);
    board.Fetch();
    board.Out(kControl, CovoxDss::kStrobe);
    EXPECT_EQ(board.dss->FetchState(), -7000);
    for (int i = 1; i < 7000; ++i) {
        ASSERT_TRUE(board.Fetch()) << i;
    }
    EXPECT_FALSE(board.dss->idle);
    EXPECT_FALSE(board.Fetch());
    EXPECT_TRUE(board.dss->idle);
    EXPECT_EQ(board.dss->FetchState(), 0);
    // Writing the same control value again does nothing.
    board.Out(kControl, CovoxDss::kStrobe);
    EXPECT_EQ(board.dss->FetchState(), 0);
    // The next falling edge starts a new event with a new generation and start delay.
    board.Out(kControl, 0x00);
    EXPECT_EQ(board.dss->FetchGeneration(), 2u);
    EXPECT_EQ(board.dss->FetchState(), 3500);
}

TEST(CovoxDssTest, EqualBytesRecordOneChange) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    board.Strobe(0x80);
    board.Strobe(0x80);
    board.Strobe(0x90);
    EXPECT_EQ(board.dss->PendingChanges(), 0);
    board.Fetch();
    board.Fetch();
    EXPECT_EQ(board.dss->PendingChanges(), 1);
    board.Fetch();
    EXPECT_EQ(board.dss->PendingChanges(), 2);
}

TEST(CovoxDssTest, PlaysTheStrobedBytesAndFallsSilentWhenStopped) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    // The second strobe ends the start delay: a byte at every third tick from then on.
    for (int i = 0; i < 16; ++i) {
        board.Strobe(i % 2 == 0 ? 0x20 : 0xE0);
    }
    board.Tick(board.Ticks(0.1));
    const size_t before = board.capture->blocks.size();
    board.Tick(board.Ticks(0.1));
    ASSERT_GT(board.capture->blocks.size(), before);
    bool sawBoth = false;
    for (const auto& block : board.capture->blocks) {
        const bool low = std::find(block.begin(), block.end(), 0x20) != block.end();
        const bool high = std::find(block.begin(), block.end(), 0xE0) != block.end();
        sawBoth = sawBoth || (low && high);
    }
    EXPECT_TRUE(sawBoth);
    const std::vector<uint8_t>& held = board.capture->blocks.back();
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](uint8_t v) { return v == 0xE0; }));
    // The strobe left set: the event stops after about a second and the DAC falls silent.
    board.Out(kControl, CovoxDss::kStrobe);
    board.Tick(board.Ticks(1.1));
    EXPECT_TRUE(board.dss->idle);
    const std::vector<uint8_t>& silent = board.capture->blocks.back();
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](uint8_t v) { return v == 0x00; }));
}

TEST(CovoxDssTest, SettingsAreTheSwitchesAndTheDacsOptions) {
    DssBoard board;
    common::SettingsNode node;
    ASSERT_TRUE(board.dss->BindSettings(&node, false));
    for (const char* key : {"TracePORTS[0]", "TracePORTS[3]", "BreakPORTS[0]", "BreakPORTS[3]",
                            "Normalize", "EnableSound", "SoundFreq"}) {
        EXPECT_EQ(node.Values().count(common::NarrowString(key)), 1u) << key;
    }
    common::SettingsNode enabledOnly;
    ASSERT_TRUE(board.dss->BindSettings(&enabledOnly, true));
    EXPECT_EQ(enabledOnly.Values().count(common::NarrowString("TracePORTS[0]")), 0u);
}

TEST(CovoxDssTest, StateRoundTripsWithTheFifo) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    board.Strobe(0x11);
    board.Strobe(0x22);
    board.Strobe(0x33);
    board.Out(kData, 0x44);
    board.Out(kControl, 0x0C);
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*board.dss);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved[test::FieldValueAt(saved, "BUFS")], 3);

    DssBoard copy;
    ASSERT_TRUE(copy.StartWithNames());
    ASSERT_TRUE(test::LoadObjectBytes(*copy.dss, saved));
    EXPECT_EQ(test::SaveObjectBytes(*copy.dss), saved);
    EXPECT_EQ(copy.dss->FifoCount(), 3);
    EXPECT_EQ(copy.dss->FetchState(), -7000);
    EXPECT_EQ(copy.In(kStatus), 0x00);
    copy.Out(kControl, 0x00);  // a strobe of the loaded DATA 44h
    EXPECT_EQ(copy.dss->FifoCount(), 4);
    for (int i = 0; i < 4; ++i) {
        copy.Fetch();
    }
    EXPECT_EQ(copy.dss->Value(), 0x44);
}

// A loaded state brings back whether the DAC was silent, whether it is loaded over a device that
// plays on or into a fresh one: a state saved while the device was stopped, or still waiting out
// its start delay, plays the silent level, and one saved while it played, or counted down to a
// stop, goes on playing.
TEST(CovoxDssTest, LoadOverAPlayingDeviceRestoresItsSilence) {
    struct Case {
        const char* name;
        bool stopped;    // bit 3 left set until the event stopped
        bool restarted;  // then one strobe: the start delay runs
        bool stopping;   // bit 3 set again while playing: the stop countdown runs
        bool silent;
    };
    for (const Case& c :
         {Case{"stopped", true, false, false, true}, Case{"start delay", true, true, false, true},
          Case{"playing", false, false, false, false},
          Case{"stop countdown", false, false, true, false}}) {
        SCOPED_TRACE(c.name);
        DssBoard board;
        ASSERT_TRUE(board.StartWithNames());
        board.Strobe(0x60);
        board.Strobe(0x60);
        board.Tick(board.Ticks(0.1));
        ASSERT_FALSE(board.dss->idle);
        if (c.stopped) {
            board.Out(kControl, CovoxDss::kStrobe);
            board.Tick(board.Ticks(1.1));
            ASSERT_TRUE(board.dss->idle);
        }
        if (c.restarted) {
            board.Out(kData, 0x60);
            board.Out(kControl, 0x00);
            board.Tick(1);
            ASSERT_GT(board.dss->FetchState(), 1);
        }
        if (c.stopping) {
            board.Out(kControl, CovoxDss::kStrobe);
            board.Tick(board.Ticks(0.1));
            ASSERT_LT(board.dss->FetchState(), 0);
        }
        ASSERT_EQ(board.dss->idle, c.silent);
        test::StateBuffer saved;
        ASSERT_TRUE(board.SaveObject(saved.block));
        const auto loadInto = [&](DssBoard& target) {
            ASSERT_TRUE(test::LoadObjectBytes(target, saved.Bytes()));
            EXPECT_EQ(target.dss->idle, c.silent);
            target.Tick(target.Ticks(0.2));
            EXPECT_EQ(target.dss->idle, c.silent);
            const std::vector<uint8_t>& block = target.capture->blocks.back();
            const uint8_t level = c.silent ? 0x00 : 0x60;
            EXPECT_TRUE(
                std::all_of(block.begin(), block.end(), [&](uint8_t v) { return v == level; }));
        };
        {
            SCOPED_TRACE("into a fresh machine");
            DssBoard fresh;
            ASSERT_TRUE(fresh.StartWithNames());
            loadInto(fresh);
        }
        SCOPED_TRACE("over the machine playing on");
        // The guest plays on; then the machine's state is loaded over the running device.
        board.Strobe(0x70);
        board.Strobe(0x70);
        board.Tick(board.Ticks(0.1));
        ASSERT_FALSE(board.dss->idle);
        loadInto(board);
    }
}

TEST(CovoxDssTest, LoadRefusesRecordsTheDeviceNeverWrites) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    for (int i = 0; i < 16; ++i) {
        board.Strobe(static_cast<uint8_t>(0x40 + i));
    }
    const std::vector<uint8_t> saved = test::SaveObjectBytes(*board.dss);
    struct Case {
        const char* field;
        int offset;  // into the field's value
        uint8_t value;
        const char* line;
    };
    const Case cases[] = {
        {"BUFS", 0, 17, "[COVOX ERROR] Saved FIFO of 17 bytes lies outside 0..16!"},
        {"BUFS", 3, 0x80, "[COVOX ERROR] Saved FIFO of -2147483632 bytes lies outside 0..16!"},
        {"FCNT", 0, 8,
         "[COVOX ERROR] Saved fetch rate (8 bytes per call, 7000 calls per second) is not one "
         "the device sets!"},
        {"FFRQ", 0, 0x59,
         "[COVOX ERROR] Saved fetch rate (1 bytes per call, 7001 calls per second) is not one "
         "the device sets!"},
        {"VER", 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        DssBoard copy;
        ASSERT_TRUE(copy.StartWithNames());
        copy.TakeLines();
        std::vector<uint8_t> bad = saved;
        // The DSS's own "VER" follows "SNDS".
        const size_t at = test::FieldValueAt(bad, c.field, test::FieldValueAt(bad, "SNDS"));
        ASSERT_NE(at, 0u) << c.field;
        bad[at + static_cast<size_t>(c.offset)] = c.value;
        EXPECT_FALSE(test::LoadObjectBytes(*copy.dss, bad)) << c.field;
        const std::vector<std::string> lines = copy.TakeLines();
        if (c.line != nullptr) {
            EXPECT_EQ(lines, (std::vector<std::string>{c.line})) << c.field;
        }
        EXPECT_EQ(copy.dss->FifoCount(), 0) << c.field;
    }
}

TEST(CovoxDssTest, MachineStateKeepsTheRunningFetchEvent) {
    DssBoard board;
    ASSERT_TRUE(board.StartWithNames());
    board.Strobe(0x60);
    board.Tick(3 * 3500);
    EXPECT_EQ(board.dss->Value(), 0x60);
    board.Strobe(0x70);
    test::StateBuffer saved;
    ASSERT_TRUE(board.SaveObject(saved.block));

    DssBoard copy;
    ASSERT_TRUE(copy.StartWithNames());
    ASSERT_TRUE(test::LoadObjectBytes(copy, saved.Bytes()));
    EXPECT_EQ(copy.dss->Value(), 0x60);
    copy.Tick(3);
    EXPECT_EQ(copy.dss->Value(), 0x70);
    EXPECT_EQ(copy.dss->FifoCount(), 0);
}

}  // namespace
}  // namespace emu
