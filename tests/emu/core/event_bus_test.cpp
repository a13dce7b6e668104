// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/event_bus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bus_test_support.h"
#include "common/text_console.h"
#include "emu/host/capturing_sound_output.h"
#include "emu/host/sound_output.h"
#include "emu_test_support.h"

namespace emu {
namespace {

using test::CapturingSoundOutput;
using test::SoundCapture;
using test::StateBuffer;
using test::TickRecorder;
using test::TimerCpu;

void TickTimes(EventBus& bus, int count) {
    for (int i = 0; i < count; ++i) {
        bus.Tick();
    }
}

// The lines printed on the console so far, one text.
std::string ConsoleText(common::TextConsole& console) {
    std::string text;
    for (int i = 0; i < console.pendingLines.Count(); ++i) {
        text += console.pendingLines.EntryAt(i)->name->CStr();
        text += '\n';
    }
    return text;
}

TEST(EventBusTest, SetRateQuantisesToTheFiveRates) {
    struct Case {
        int32_t wanted, rate, frames;
    };
    for (const Case c : {Case{0, 4900, 98}, Case{4900, 4900, 98}, Case{4901, 11050, 221},
                         Case{11051, 14700, 294}, Case{15720, 22050, 441}, Case{22050, 22050, 441},
                         Case{22051, 44100, 882}, Case{50000, 44100, 882}, Case{-7, 4900, 98}}) {
        EventBus bus;
        EXPECT_EQ(bus.SetRate(c.wanted, nullptr), c.frames) << c.wanted;
        EXPECT_EQ(bus.GetRate(), c.rate) << c.wanted;
    }
}

TEST(EventBusTest, ProcessorTimerTicksTheBusAndIsReplacedOnEveryRateChange) {
    EventBus bus;
    TimerCpu cpu;
    EXPECT_EQ(bus.SetRate(22050, &cpu), 1);
    ASSERT_EQ(cpu.timers.size(), 1u);
    const TimerCpu::Timer& timer = cpu.timers[0];
    // 4.77 MHz / 22050 Hz = 216.3 cycles, due at once (negative period).
    EXPECT_EQ(timer.period, -216);
    EXPECT_EQ(timer.name, "_BusFreqEvent");
    EXPECT_EQ(timer.data, 0u);
    EXPECT_EQ(timer.callback, &EventBus::TickCallback);

    EXPECT_EQ(bus.GetTickCount(), 0);
    EXPECT_TRUE(cpu.Fire(0));
    EXPECT_TRUE(cpu.Fire(0));
    EXPECT_EQ(bus.GetTickCount(), 2);

    // A second rate change must not leave a second timer behind.
    EXPECT_EQ(bus.SetRate(44100, &cpu), 1);
    ASSERT_EQ(cpu.timers.size(), 1u);
    EXPECT_EQ(cpu.timers[0].period, -108);
    // Without a processor the run loop ticks the bus: no timer stays.
    EXPECT_EQ(bus.SetRate(44100, nullptr), 882);
    EXPECT_TRUE(cpu.timers.empty());
}

TEST(EventBusTest, PeriodicEventsRunAtIntegerDivisorsOfTheRate) {
    EventBus bus;
    bus.SetRate(22050, nullptr);
    TickRecorder dma(&bus, "DMA");
    // 2000 Hz at 22050 Hz: every 11 ticks, call frequency 2005. Added at tick count 0 and not
    // immediate, it skips the first tick and then counts a whole divisor.
    ASSERT_TRUE(bus.AddPeriodic(2000, &TickRecorder::Record, &dma, "TransferEvent", 0, false));
    TickTimes(bus, 34);
    EXPECT_EQ(dma.ticks, (std::vector<int32_t>{11, 22, 33}));
    EXPECT_EQ(dma.callCounts, (std::vector<uint64_t>{0, 1, 2}));

    // Entries of 0 Hz or less, and entries faster than the bus, run on every tick.
    EventBus fast;
    fast.SetRate(14700, nullptr);
    TickRecorder every(&fast, "A");
    TickRecorder faster(&fast, "B");
    TickRecorder immediate(&fast, "C");
    fast.AddPeriodic(0, &TickRecorder::Record, &every, "E", 0, false);
    fast.AddPeriodic(20000, &TickRecorder::Record, &faster, "F", 0, false);
    // An immediate entry added at tick count 0 runs at the first tick.
    fast.AddPeriodic(4900, &TickRecorder::Record, &immediate, "G", 0, true);
    TickTimes(fast, 7);
    EXPECT_EQ(every.ticks, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(faster.ticks, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(immediate.ticks, (std::vector<int32_t>{0, 3, 6}));
}

TEST(EventBusTest, RateChangeRecomputesDivisorsAndRestartsTheCount) {
    EventBus bus;
    TickRecorder early(&bus, "EARLY");
    // Added before any rate: the first SetRate gives the divisor.
    bus.AddPeriodic(2000, &TickRecorder::Record, &early, "E", 0, false);
    bus.SetRate(22050, nullptr);
    TickTimes(bus, 12);
    EXPECT_EQ(early.ticks, (std::vector<int32_t>{11}));

    // 2000 Hz at 44100 Hz: every 22 ticks. The linked entry skips the next tick.
    bus.SetRate(44100, nullptr);
    EXPECT_EQ(bus.GetTickCount(), 0);
    TickTimes(bus, 45);
    EXPECT_EQ(early.ticks, (std::vector<int32_t>{11, 22, 44}));
}

TEST(EventBusTest, RefusedCallStillCountsAndEndsTheEntry) {
    EventBus bus;
    bus.SetRate(4900, nullptr);
    TickRecorder once(&bus, "ONCE");
    once.keep = false;
    uint64_t data = 0;
    bus.AddPeriodic(0, &TickRecorder::Record, &once, "E", data, true);
    ASSERT_EQ(bus.EntryCount(), 1);
    TickTimes(bus, 3);
    EXPECT_EQ(once.ticks, (std::vector<int32_t>{0}));
    EXPECT_EQ(bus.EntryCount(), 0);

    // The released entry serves the next addition.
    TickRecorder next(&bus, "NEXT");
    bus.AddPeriodic(0, &TickRecorder::Record, &next, "E", 0, true);
    TickTimes(bus, 1);
    EXPECT_EQ(next.ticks.size(), 1u);
    EXPECT_EQ(next.callCounts[0], 0u);
}

TEST(EventBusTest, EntriesAddedDuringATickRunInTheSamePass) {
    EventBus bus;
    bus.SetRate(4900, nullptr);
    struct Adder : TickRecorder {
        using TickRecorder::TickRecorder;
        static bool AddOne(EmuObject* owner, uint64_t*, uint64_t*) {
            auto* self = static_cast<Adder*>(owner);
            self->bus->AddPeriodic(0, &TickRecorder::Record, self, "Added", 0, true);
            return false;
        }
    } adder(&bus, "ADDER");
    bus.AddPeriodic(0, &Adder::AddOne, &adder, "Adder", 0, true);
    bus.Tick();
    bus.Tick();
    // Added and first run during the first tick, then on every tick.
    EXPECT_EQ(adder.ticks, (std::vector<int32_t>{0, 1}));
}

// A callback that sets the rate again restarts the count in the middle of a tick: the linked
// entries after it wait for the next tick, as after any rate change.
TEST(EventBusTest, ARateSetByACallbackRestartsTheCountForTheEntriesAfterIt) {
    EventBus bus;
    bus.SetRate(4900, nullptr);
    struct Resetter : TickRecorder {
        using TickRecorder::TickRecorder;
        static bool ResetOnSecondCall(EmuObject* owner, uint64_t* callCount, uint64_t* data) {
            auto* self = static_cast<Resetter*>(owner);
            Record(owner, callCount, data);
            if (*callCount == 1) {
                self->bus->SetRate(4900, nullptr);
            }
            return true;
        }
    } resetter(&bus, "RESETTER");
    TickRecorder after(&bus, "AFTER");
    bus.AddPeriodic(0, &Resetter::ResetOnSecondCall, &resetter, "Reset", 0, false);
    bus.AddPeriodic(0, &TickRecorder::Record, &after, "After", 0, false);
    TickTimes(bus, 4);
    EXPECT_EQ(resetter.ticks, (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(after.ticks, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(bus.GetTickCount(), 2);
}

// A device that starts a timed step anew takes the step replaced off the bus: every entry of that
// owner and callback leaves, others stay; from inside a callback, the next entry removed does not
// run and the calling entry's own removal waits until its call has returned.
TEST(EventBusTest, RemovePeriodicTakesOffTheOwnersEntriesOfThatCallback) {
    EventBus bus;
    bus.SetRate(4900, nullptr);
    TickRecorder mine(&bus, "MINE");
    TickRecorder other(&bus, "OTHER");
    for (uint64_t generation = 0; generation < 3; ++generation) {
        bus.AddPeriodic(0, &TickRecorder::Record, &mine, "E", generation, false);
    }
    bus.AddPeriodic(0, &TickRecorder::Other, &mine, "F", 0, false);
    bus.AddPeriodic(0, &TickRecorder::Record, &other, "E", 0, false);
    EXPECT_EQ(bus.RemovePeriodic(&TickRecorder::Record, &mine), 3);
    EXPECT_EQ(bus.EntryCount(), 2);
    EXPECT_EQ(bus.RemovePeriodic(&TickRecorder::Record, &mine), 0);
    TickTimes(bus, 2);
    EXPECT_EQ(mine.ticks.size(), 1u);  // "F" alone
    EXPECT_EQ(other.ticks.size(), 1u);

    struct Remover : TickRecorder {
        using TickRecorder::TickRecorder;
        static bool RemoveBoth(EmuObject* owner, uint64_t* callCount, uint64_t* data) {
            auto* self = static_cast<Remover*>(owner);
            Record(owner, callCount, data);
            self->removed += self->bus->RemovePeriodic(&TickRecorder::Record, self->victim);
            self->removed += self->bus->RemovePeriodic(&Remover::RemoveBoth, self);
            return true;
        }
        TickRecorder* victim = nullptr;
        int32_t removed = 0;
    };
    EventBus second;
    second.SetRate(4900, nullptr);
    Remover remover(&second, "REMOVER");
    TickRecorder victim(&second, "VICTIM");
    remover.victim = &victim;
    second.AddPeriodic(0, &Remover::RemoveBoth, &remover, "R", 0, true);
    second.AddPeriodic(0, &TickRecorder::Record, &victim, "V", 0, true);
    TickTimes(second, 3);
    EXPECT_EQ(remover.ticks.size(), 1u);
    EXPECT_EQ(remover.removed, 2);
    EXPECT_TRUE(victim.ticks.empty());
    EXPECT_EQ(second.EntryCount(), 0);
    // The released entries serve later additions.
    second.AddPeriodic(0, &TickRecorder::Record, &victim, "V", 0, true);
    TickTimes(second, 1);
    EXPECT_EQ(victim.ticks.size(), 1u);
}

class BusStreamTest : public ::testing::Test {
protected:
    BusStreamTest() : capture(std::make_shared<SoundCapture>()), prototype(capture) {
        bus.SetSoundOutput(&prototype);
        bus.SetRate(22050, nullptr);
    }

    EventBus bus;
    std::shared_ptr<SoundCapture> capture;
    CapturingSoundOutput prototype;
    TickRecorder pit{&bus, "PIT"};
};

TEST_F(BusStreamTest, StreamDeliversBlocksOfTwentyMilliseconds) {
    pit.fillValue = 0x80;
    ASSERT_TRUE(bus.AddStream(44100, 8, &TickRecorder::Fill, &pit, "SoundEvent", 0));
    EXPECT_EQ(capture->clones, 1);
    ASSERT_EQ(capture->opens.size(), 1u);
    EXPECT_EQ(capture->opens[0].rate, 44100);
    EXPECT_EQ(capture->opens[0].bits, 8);
    EXPECT_EQ(capture->opens[0].blocks, 50);

    // 22050 Hz / 50: the pump runs every 441 ticks, first at the first tick.
    TickTimes(bus, 441 * 3);
    EXPECT_EQ(pit.fillCounts, (std::vector<int32_t>{882, 882, 882}));
    EXPECT_EQ(pit.callFrequency, 50);
    EXPECT_EQ(pit.low, 0);
    EXPECT_EQ(pit.high, 255);
    ASSERT_EQ(capture->blocks.size(), 3u);
    for (const auto& block : capture->blocks) {
        EXPECT_EQ(block.size(), 882u);
    }
    // The output converts the buffer of the period before: the first block is silence.
    EXPECT_EQ(capture->blocks[0][0], 0);
    EXPECT_EQ(capture->blocks[1][0], 0x80);
    EXPECT_EQ(capture->blocks[2][881], 0x80);
}

TEST_F(BusStreamTest, PausedStreamsFillButSubmitNothing) {
    ASSERT_TRUE(bus.AddStream(44100, 8, &TickRecorder::Fill, &pit, "SoundEvent", 0));
    TickTimes(bus, 441);
    ASSERT_EQ(capture->blocks.size(), 1u);

    bus.SetPaused(true);
    EXPECT_EQ(capture->stops, 1);
    bus.SetPaused(true);  // unchanged: no second stop
    EXPECT_EQ(capture->stops, 1);
    TickTimes(bus, 441 * 2);
    EXPECT_EQ(pit.fillCounts.size(), 3u);
    EXPECT_EQ(capture->blocks.size(), 1u);

    bus.SetPaused(false);
    TickTimes(bus, 441);
    EXPECT_EQ(capture->blocks.size(), 2u);
}

TEST_F(BusStreamTest, StreamsFailWithoutAnOutput) {
    EventBus silent;
    EXPECT_FALSE(silent.AddStream(44100, 8, &TickRecorder::Fill, &pit, "S", 0));
    EXPECT_EQ(silent.EntryCount(), 0);
}

// A host device that cannot open never stops the machine: the stream runs silent, the console
// says why, and the chosen output keeps the reason for the window (once).
TEST_F(BusStreamTest, AHostStreamThatCannotOpenRunsSilentAndTellsWhy) {
    struct Case {
        const char* name;
        const char* openError;
        const char* reason;
    };
    const Case cases[] = {
        {"with the device's reason",
         "Can not open ALSA PCM \"default\" (No such file or directory)",
         "Can not open ALSA PCM \"default\" (No such file or directory)"},
        {"without one", "", "Can not open the sound output \"Capture\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventBus host;
        host.SetSoundOutput(&prototype);
        host.SetRate(22050, nullptr);
        TickRecorder device(&host, "PIT");
        common::TextConsole console;
        device.SetLogConsole(&console);
        capture->openSucceeds = false;
        capture->openError = c.openError;
        capture->blocks.clear();
        const int destroyed = capture->destroyed;

        ASSERT_TRUE(host.AddStream(44100, 8, &TickRecorder::Fill, &device, "S", 0));
        EXPECT_EQ(capture->destroyed, destroyed + 1);  // the host stream is gone
        EXPECT_EQ(host.EntryCount(), 1);
        EXPECT_EQ(ConsoleText(console),
                  std::string("[SOUND ERROR] ") + c.reason + "; the machine runs without sound!\n");
        common::NarrowString reason;
        ASSERT_TRUE(prototype.TakeOpenFailure(&reason));
        EXPECT_STREQ(reason.CStr(), c.reason);
        EXPECT_FALSE(prototype.TakeOpenFailure(&reason));

        // The device is fed as before; nothing reaches the host.
        TickTimes(host, 441 * 2);
        EXPECT_EQ(device.fillCounts, (std::vector<int32_t>{882, 882}));
        EXPECT_TRUE(capture->blocks.empty());
    }
    // Arguments that no output takes still refuse the stream, and nothing is noted.
    EXPECT_FALSE(bus.AddStream(44100, 12, &TickRecorder::Fill, &pit, "S", 0));
    EXPECT_EQ(bus.EntryCount(), 0);
    EXPECT_FALSE(prototype.TakeOpenFailure(nullptr));
}

TEST_F(BusStreamTest, SampleRatesOutsideTheSupportedOnesAreRefused) {
    struct Case {
        int32_t rate;
        bool added;
    };
    const Case cases[] = {{0, false},    {49, false},    {50, true},
                          {48000, true}, {48001, false}, {0xFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const int clones = capture->clones;
        EXPECT_EQ(bus.AddStream(c.rate, 8, &TickRecorder::Fill, &pit, "S", 0), c.added);
        EXPECT_EQ(capture->clones, clones + (c.added ? 1 : 0));  // no host stream tried
    }
    EXPECT_EQ(bus.EntryCount(), 2);
}

TEST_F(BusStreamTest, SaveRefusesAnEntryWithoutOwner) {
    ASSERT_TRUE(bus.AddStream(44100, 8, &TickRecorder::Fill, nullptr, "Orphan", 0));
    StateBuffer state;
    EXPECT_FALSE(bus.SaveState(state.block));
}

TEST_F(BusStreamTest, RefusingFillEndsTheStreamAndDestroysItsOutput) {
    ASSERT_TRUE(bus.AddStream(44100, 16, &TickRecorder::Fill, &pit, "S", 0));
    pit.keep = false;
    TickTimes(bus, 1);
    EXPECT_EQ(bus.EntryCount(), 0);
    EXPECT_EQ(capture->destroyed, 1);
    EXPECT_TRUE(capture->blocks.empty());
}

TEST(EventBusTest, NamedEventRegistryRules) {
    EventBus bus;
    CompositeObject root;
    auto* device = new TickRecorder(&bus, "HDD");
    root.AddChild(device, nullptr, nullptr);
    auto* channel = new TickRecorder(&bus, "CH0");
    device->AddChild(channel, nullptr, nullptr);

    EXPECT_TRUE(bus.RegisterNamedCallback("CMDEvent", &TickRecorder::Record, device));
    EXPECT_TRUE(bus.RegisterNamedCallback("CMDEvent", &TickRecorder::Record, device));
    EXPECT_FALSE(bus.RegisterNamedCallback("CMDEvent", &TickRecorder::Other, device));
    // Another object with the same display name is refused.
    TickRecorder impostor(&bus, "HDD");
    EXPECT_FALSE(bus.RegisterNamedCallback("Other", &TickRecorder::Record, &impostor));
    EXPECT_FALSE(bus.RegisterNamedCallback(nullptr, &TickRecorder::Record, device));
    EXPECT_FALSE(bus.RegisterNamedCallback("X", nullptr, device));
    EXPECT_FALSE(bus.RegisterNamedStream("X", &TickRecorder::Fill, nullptr));
    EXPECT_TRUE(bus.RegisterNamedStream("Sound", &TickRecorder::Fill, channel));

    const NamedEvent* found =
        bus.FindNamedEvent(common::NarrowString("HDD"), common::NarrowString("CMDEvent"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->owner, device);
    EXPECT_EQ(found->kind, NamedEventKind::kBusCallback);
    EXPECT_EQ(found->AsBusCallback(), &TickRecorder::Record);
    // The owner is named by its full name.
    EXPECT_NE(bus.FindNamedEvent(common::NarrowString("CH0.HDD"), common::NarrowString("Sound")),
              nullptr);
    EXPECT_EQ(bus.FindNamedEvent(common::NarrowString("CH0"), common::NarrowString("Sound")),
              nullptr);
    EXPECT_EQ(bus.FindCpuTimerEvent(common::NarrowString("HDD"), common::NarrowString("CMDEvent")),
              nullptr);

    // Init registers the bus's own processor timer.
    int32_t rate = 0;
    ASSERT_TRUE(bus.Init(&rate));
    const NamedEvent* timer =
        bus.FindCpuTimerEvent(common::NarrowString("_BUS"), common::NarrowString("_BusFreqEvent"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->AsCpuTimer(), &EventBus::TickCallback);
    EXPECT_EQ(timer->owner, &bus);
}

// A device that is rebuilt (a settings change, a machine switch) takes its named events and
// its callbacks with it: the bus neither calls nor reads the destroyed object, and the new
// device of the same name registers afresh. A bus that goes first lets its objects go.
TEST(EventBusTest, ADestroyedObjectLeavesNoEventOrCallbackBehind) {
    EventBus bus;
    bus.SetRate(22050, nullptr);
    auto clock = std::make_unique<TickRecorder>(&bus, "RTC");
    ASSERT_TRUE(bus.RegisterNamedCallback("PERIODEvent", &TickRecorder::Record, clock.get()));
    ASSERT_TRUE(bus.AddPeriodic(1000, &TickRecorder::Record, clock.get(), "PERIODEvent", 0, true));
    TickRecorder keyboard(&bus, "KEYB");
    ASSERT_TRUE(bus.AddPeriodic(1000, &TickRecorder::Record, &keyboard, "RepeatEvent", 0, true));
    clock.reset();
    EXPECT_EQ(bus.EntryCount(), 1);
    EXPECT_EQ(bus.FindNamedEvent(common::NarrowString("RTC"), common::NarrowString("PERIODEvent")),
              nullptr);
    TickTimes(bus, 100);
    EXPECT_FALSE(keyboard.ticks.empty());

    TickRecorder rebuilt(&bus, "RTC");
    EXPECT_TRUE(bus.RegisterNamedCallback("PERIODEvent", &TickRecorder::Record, &rebuilt));
    const NamedEvent* found =
        bus.FindNamedEvent(common::NarrowString("RTC"), common::NarrowString("PERIODEvent"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->owner, &rebuilt);

    auto survivor = std::make_unique<TickRecorder>(nullptr, "PIT");
    {
        EventBus gone;
        ASSERT_TRUE(gone.RegisterNamedCallback("Tick", &TickRecorder::Record, survivor.get()));
        ASSERT_TRUE(gone.AddPeriodic(50, &TickRecorder::Record, survivor.get(), "Tick", 0, false));
    }
    EXPECT_EQ(survivor->callbackHolder, nullptr);
    survivor.reset();
}

TEST(EventBusTest, RegistrationSwitchMakesAdditionsRegisterTheirNames) {
    EventBus bus;
    bus.SetRate(22050, nullptr);
    TickRecorder kbd(&bus, "KEYB");
    EXPECT_TRUE(bus.AddPeriodic(50, &TickRecorder::Record, &kbd, "NumpadMouse", 0, false));
    EXPECT_EQ(bus.FindNamedEvent(common::NarrowString("KEYB"), common::NarrowString("NumpadMouse")),
              nullptr);

    bus.SetNameRegistration(true);
    EXPECT_TRUE(bus.NameRegistration());
    EXPECT_TRUE(bus.AddPeriodic(50, &TickRecorder::Record, &kbd, "NumpadMouse", 0, false));
    EXPECT_NE(bus.FindNamedEvent(common::NarrowString("KEYB"), common::NarrowString("NumpadMouse")),
              nullptr);
    // Without a name the entry is added all the same, and the answer is false.
    EXPECT_FALSE(bus.AddPeriodic(50, &TickRecorder::Record, &kbd, nullptr, 0, false));
    EXPECT_EQ(bus.EntryCount(), 3);
    // The same name with another callback is refused; the entry is added.
    EXPECT_FALSE(bus.AddPeriodic(50, &TickRecorder::Other, &kbd, "NumpadMouse", 0, false));
    EXPECT_EQ(bus.EntryCount(), 4);
}

// A bus with a periodic entry (one of them still waiting for its link), a stream, and owners
// two levels deep, as a running machine has them.
class BusStateTest : public ::testing::Test {
protected:
    struct Machine {
        explicit Machine(std::shared_ptr<SoundCapture> capture) : output(std::move(capture)) {
            bus.SetSoundOutput(&output);
            root.AddChild(pit, nullptr, nullptr);
            pit->AddChild(speaker, nullptr, nullptr);
            int32_t rate = 0;
            bus.Init(&rate);
            bus.SetNameRegistration(true);
            bus.RegisterNamedCallback("UpdateEvent", &TickRecorder::Record, pit);
            bus.RegisterNamedCallback("LateEvent", &TickRecorder::Other, pit);
            bus.RegisterNamedStream("SoundEvent", &TickRecorder::Fill, speaker);
            bus.SetNameRegistration(false);
        }
        EventBus bus;
        CapturingSoundOutput output;
        CompositeObject root;
        TickRecorder* pit = new TickRecorder(&bus, "PIT");
        TickRecorder* speaker = new TickRecorder(&bus, "SPK");

        // Hands bytes to the bus's LoadState; its answer.
        bool Load(const std::vector<uint8_t>& bytes) { return test::LoadStateBytes(bus, bytes); }
    };

    BusStateTest() : capture(std::make_shared<SoundCapture>()) {}

    std::vector<uint8_t> SavedRunningBus() {
        Machine m(capture);
        m.bus.SetRate(22050, nullptr);
        m.bus.AddPeriodic(2000, &TickRecorder::Record, m.pit, "UpdateEvent", 0x1234, false);
        m.bus.AddStream(44100, 8, &TickRecorder::Fill, m.speaker, "SoundEvent", 7);
        TickTimes(m.bus, 30);
        StateBuffer state;
        EXPECT_TRUE(m.bus.SaveState(state.block));
        return state.Bytes();
    }

    std::shared_ptr<SoundCapture> capture;
};

TEST_F(BusStateTest, SavedEntriesRoundTripIntoAFreshBus) {
    const std::vector<uint8_t> saved = SavedRunningBus();

    Machine fresh(capture);
    ASSERT_TRUE(fresh.Load(saved));
    EXPECT_EQ(fresh.bus.GetRate(), 22050);
    EXPECT_EQ(fresh.bus.GetTickCount(), 30);
    EXPECT_EQ(fresh.bus.EntryCount(), 2);
    StateBuffer again;
    ASSERT_TRUE(fresh.bus.SaveState(again.block));
    EXPECT_EQ(again.Bytes(), saved);

    // The reconnected entries go on where they were: the 2000 Hz event was called at ticks 11
    // and 22 and comes next at 33; the stream pumps at 441.
    TickTimes(fresh.bus, 4);
    EXPECT_EQ(fresh.pit->ticks, (std::vector<int32_t>{33}));
    EXPECT_EQ(fresh.pit->callCounts, (std::vector<uint64_t>{2}));
}

TEST_F(BusStateTest, EntryWaitingForItsLinkRoundTrips) {
    Machine m(capture);
    m.bus.SetRate(22050, nullptr);
    m.bus.AddPeriodic(2000, &TickRecorder::Record, m.pit, "UpdateEvent", 0, true);
    StateBuffer state;
    ASSERT_TRUE(m.bus.SaveState(state.block));
    const std::vector<uint8_t> saved = state.Bytes();
    const long blob = test::FieldValue(saved, "DTEVT0");
    ASSERT_GT(blob, 0);
    // Kind 1 plus 100h: no link yet. (The value follows the blob's u32 length.)
    EXPECT_EQ(saved[static_cast<size_t>(blob) + 4], 0x01);
    EXPECT_EQ(saved[static_cast<size_t>(blob) + 5], 0x01);

    Machine fresh(capture);
    ASSERT_TRUE(fresh.Load(saved));
    fresh.bus.Tick();
    EXPECT_EQ(fresh.pit->ticks, (std::vector<int32_t>{0}));
}

TEST_F(BusStateTest, StreamSavedRightAfterARateChangeKeepsItsLink) {
    Machine m(capture);
    m.bus.SetRate(22050, nullptr);
    m.bus.AddStream(44100, 8, &TickRecorder::Fill, m.speaker, "SoundEvent", 0);
    TickTimes(m.bus, 3);
    m.bus.SetRate(44100, nullptr);  // the stream keeps its link and waits one tick
    StateBuffer state;
    ASSERT_TRUE(m.bus.SaveState(state.block));
    const std::vector<uint8_t> saved = state.Bytes();

    Machine fresh(capture);
    ASSERT_TRUE(fresh.Load(saved));
    StateBuffer again;
    ASSERT_TRUE(fresh.bus.SaveState(again.block));
    EXPECT_EQ(again.Bytes(), saved);

    // The first tick is skipped, then 882 ticks count down: the pump runs at the 883rd tick.
    TickTimes(fresh.bus, 882);
    EXPECT_TRUE(fresh.speaker->fillCounts.empty());
    TickTimes(fresh.bus, 1);
    EXPECT_EQ(fresh.speaker->fillCounts.size(), 1u);
}

TEST_F(BusStateTest, MalformedEntriesFailTheLoad) {
    const std::vector<uint8_t> saved = SavedRunningBus();
    const long blob = test::FieldValue(saved, "DTEVT0");
    ASSERT_GT(blob, 0);
    const size_t value = static_cast<size_t>(blob) + 4;

    auto loads = [&](const std::vector<uint8_t>& bytes) {
        Machine fresh(capture);
        return fresh.Load(bytes);
    };
    ASSERT_TRUE(loads(saved));

    std::vector<uint8_t> kind3 = saved;
    kind3[value] = 3;
    EXPECT_FALSE(loads(kind3));

    // A blob of 39 bytes.
    std::vector<uint8_t> shortBlob = saved;
    shortBlob[value - 4] = 39;
    shortBlob.erase(shortBlob.begin() + static_cast<long>(value) + 39);
    EXPECT_FALSE(loads(shortBlob));

    // An owner that the registry does not hold.
    std::vector<uint8_t> stranger = saved;
    const long owner = test::FieldValue(saved, "DVEVT0");
    ASSERT_GT(owner, 0);
    stranger[static_cast<size_t>(owner) + 4] = 'X';  // "PIT" becomes "XIT"
    EXPECT_FALSE(loads(stranger));

    // A periodic entry that names a stream's fill callback.
    std::vector<uint8_t> wrongKind = saved;
    const long stream = test::FieldValue(saved, "DTEVT1");
    ASSERT_GT(stream, 0);
    wrongKind[static_cast<size_t>(stream) + 4] = 1;
    EXPECT_FALSE(loads(wrongKind));

    // A requested frequency of 0 would divide by zero at the next rate change.
    std::vector<uint8_t> zeroRequest = saved;
    for (size_t i = 16; i < 20; ++i) {
        zeroRequest[value + i] = 0;
    }
    EXPECT_FALSE(loads(zeroRequest));

    // A negative countdown (80000000h) could only have been counted below the lowest value.
    std::vector<uint8_t> negativeCountdown = saved;
    negativeCountdown[value + 15] = 0x80;
    EXPECT_FALSE(loads(negativeCountdown));

    std::vector<uint8_t> version = saved;
    version[static_cast<size_t>(test::FieldValue(saved, "VER"))] = 1;
    EXPECT_FALSE(loads(version));
}

// A small block must not open stream after stream of tens of megabytes each.
TEST_F(BusStateTest, StreamRateOutsideTheSupportedOnesFailsTheLoad) {
    const std::vector<uint8_t> saved = SavedRunningBus();
    const long stream = test::FieldValue(saved, "DTEVT1");
    ASSERT_GT(stream, 0);
    const size_t format = static_cast<size_t>(stream) + 4 + 20;
    struct Case {
        uint32_t rate;
        bool loads;
    };
    const Case cases[] = {
        {44100, true}, {48000, true}, {48001, false}, {0xFFFFFF, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<uint8_t> bytes = saved;
        for (size_t i = 0; i < 3; ++i) {
            bytes[format + i] = static_cast<uint8_t>(c.rate >> (8 * i));
        }
        const int clones = capture->clones;
        Machine fresh(capture);
        EXPECT_EQ(fresh.Load(bytes), c.loads);
        EXPECT_EQ(capture->clones, clones + (c.loads ? 1 : 0));
    }
}

TEST_F(BusStateTest, OneEventSavedTwiceFailsTheLoad) {
    Machine m(capture);
    m.bus.SetRate(22050, nullptr);
    m.bus.AddPeriodic(2000, &TickRecorder::Record, m.pit, "UpdateEvent", 0, false);
    m.bus.AddPeriodic(1000, &TickRecorder::Other, m.pit, "LateEvent", 0, false);
    StateBuffer once;
    ASSERT_TRUE(m.bus.SaveState(once.block));
    m.bus.AddPeriodic(2000, &TickRecorder::Record, m.pit, "UpdateEvent", 0, false);
    StateBuffer twice;
    ASSERT_TRUE(m.bus.SaveState(twice.block));

    common::TextConsole console;
    Machine fresh(capture);
    fresh.bus.SetLogConsole(&console);
    EXPECT_TRUE(fresh.Load(once.Bytes()));
    EXPECT_FALSE(fresh.Load(twice.Bytes()));
    EXPECT_NE(ConsoleText(console).find("\"UpdateEvent\" of \"PIT\" twice"), std::string::npos);
}

// A device that re-adds an event tags each entry with a generation in its data: the older entry
// stays listed until its next call ends it, and a state saved meanwhile holds both.
TEST_F(BusStateTest, OneEventWithTwoGenerationsLoads) {
    Machine m(capture);
    m.bus.SetRate(22050, nullptr);
    m.bus.AddPeriodic(2, &TickRecorder::Record, m.pit, "UpdateEvent", 1, false);
    m.bus.AddPeriodic(2, &TickRecorder::Record, m.pit, "UpdateEvent", 2, false);
    StateBuffer saved;
    ASSERT_TRUE(m.bus.SaveState(saved.block));

    Machine fresh(capture);
    ASSERT_TRUE(fresh.Load(saved.Bytes()));
    EXPECT_EQ(fresh.bus.EntryCount(), 2);
}

// Each entry of a stream opens a stream of its own: one stream event comes back once, whatever
// data its entries carry.
TEST_F(BusStateTest, OneStreamListedTwiceFailsTheLoad) {
    Machine m(capture);
    m.bus.SetRate(22050, nullptr);
    m.bus.AddStream(44100, 8, &TickRecorder::Fill, m.speaker, "SoundEvent", 1);
    m.bus.AddStream(44100, 8, &TickRecorder::Fill, m.speaker, "SoundEvent", 2);
    StateBuffer saved;
    ASSERT_TRUE(m.bus.SaveState(saved.block));

    const int clones = capture->clones;
    Machine fresh(capture);
    EXPECT_FALSE(fresh.Load(saved.Bytes()));
    EXPECT_LE(capture->clones, clones + 1);
}

TEST_F(BusStateTest, TickCountWrapsAfterItsLargestValue) {
    std::vector<uint8_t> saved = SavedRunningBus();
    const long tickCount = test::FieldValue(saved, "CNFRQ");
    ASSERT_GT(tickCount, 0);
    for (size_t i = 0; i < 4; ++i) {
        saved[static_cast<size_t>(tickCount) + i] = i < 3 ? 0xFF : 0x7F;
    }
    Machine fresh(capture);
    ASSERT_TRUE(fresh.Load(saved));
    ASSERT_EQ(fresh.bus.GetTickCount(), INT32_MAX);

    // The 2000 Hz event, last called at tick 22 and saved at 30, is due at the fourth tick.
    TickTimes(fresh.bus, 1);
    EXPECT_EQ(fresh.bus.GetTickCount(), INT32_MIN);
    TickTimes(fresh.bus, 3);
    EXPECT_EQ(fresh.pit->ticks, (std::vector<int32_t>{INT32_MIN + 2}));
}

// After 2^32 ticks the count comes round to 0 again, which is no rate change: every entry counts
// that tick as any other.
TEST_F(BusStateTest, TickCountComingRoundToZeroSkipsNoEntry) {
    std::vector<uint8_t> saved = SavedRunningBus();
    const long tickCount = test::FieldValue(saved, "CNFRQ");
    ASSERT_GT(tickCount, 0);
    for (size_t i = 0; i < 4; ++i) {
        saved[static_cast<size_t>(tickCount) + i] = 0xFF;
    }
    Machine fresh(capture);
    ASSERT_TRUE(fresh.Load(saved));
    ASSERT_EQ(fresh.bus.GetTickCount(), -1);

    // The 2000 Hz event, last called at tick 22 and saved at 30, is due at the fourth tick.
    TickTimes(fresh.bus, 1);
    EXPECT_EQ(fresh.bus.GetTickCount(), 0);
    TickTimes(fresh.bus, 3);
    EXPECT_EQ(fresh.pit->ticks, (std::vector<int32_t>{2}));
}

// Every tick calls the callback with its owner: neither may be missing.
TEST(EventBusTest, PeriodicEntryWithoutCallbackOrOwnerIsRefused) {
    for (const bool registering : {false, true}) {
        SCOPED_TRACE(registering);
        EventBus bus;
        bus.SetRate(22050, nullptr);
        bus.SetNameRegistration(registering);
        TickRecorder owner(&bus, "KEYB");
        EXPECT_FALSE(bus.AddPeriodic(0, nullptr, &owner, "Event", 0, true));
        EXPECT_FALSE(bus.AddPeriodic(0, &TickRecorder::Record, nullptr, "Event", 0, true));
        EXPECT_EQ(bus.EntryCount(), 0);
        TickTimes(bus, 2);
        EXPECT_TRUE(owner.ticks.empty());
    }
}

TEST(EventBusTest, DoneReleasesEntriesAndKeepsTheRegistry) {
    auto capture = std::make_shared<SoundCapture>();
    CapturingSoundOutput output(capture);
    EventBus bus;
    bus.SetSoundOutput(&output);
    bus.SetRate(44100, nullptr);
    TickRecorder owner(&bus, "OWNER");
    ASSERT_TRUE(bus.RegisterNamedCallback("E", &TickRecorder::Record, &owner));
    bus.AddPeriodic(100, &TickRecorder::Record, &owner, "E", 0, false);
    bus.AddStream(8000, 8, &TickRecorder::Fill, &owner, "S", 0);
    bus.Done();
    EXPECT_EQ(bus.EntryCount(), 0);
    EXPECT_EQ(capture->destroyed, 1);
    EXPECT_EQ(bus.GetRate(), 0);
    EXPECT_NE(bus.FindNamedEvent(common::NarrowString("OWNER"), common::NarrowString("E")),
              nullptr);
}

}  // namespace
}  // namespace emu
