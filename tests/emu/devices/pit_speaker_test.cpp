// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pit_speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "emu/core/port_map.h"
#include "emu/devices/device_test_support.h"
#include "emu/devices/pit_chip.h"
#include "emu/host/capturing_sound_output.h"
#include "emu/host/sound_output.h"

namespace emu {
namespace {

constexpr int32_t kBusRate = 22050;
constexpr int32_t kBlock = 882;  // samples of a 20 ms block at 44100 Hz
constexpr int32_t kTicks = kBusRate / 50;

SpeakerWave Square() {
    SpeakerWave wave;
    wave.squareWave = true;
    wave.startLevel = true;
    return wave;
}

TEST(SpeakerRunsTest, SquareWaveSplitsEachPeriodIntoWholeSamples) {
    // Count 1190 at 1190000 Hz: 1 ms, 44.1 samples, rounded to 44.
    SpeakerRuns runs = SpeakerRenderer::ComputeRuns(Square(), 0.001, 44100.0);
    EXPECT_EQ(runs.high, 22);
    EXPECT_EQ(runs.low, 22);
    EXPECT_EQ(runs.remaining, 22);
    EXPECT_TRUE(runs.level);
    // 45 samples: the high half gets the odd one.
    runs = SpeakerRenderer::ComputeRuns(Square(), 45.0 / 44100.0, 44100.0);
    EXPECT_EQ(runs.high, 23);
    EXPECT_EQ(runs.low, 22);
    // Shorter than half a sample: a constant level.
    runs = SpeakerRenderer::ComputeRuns(Square(), 0.4 / 44100.0, 44100.0);
    EXPECT_EQ(runs.high, -1);
    EXPECT_EQ(runs.low, -1);
}

TEST(SpeakerRunsTest, ARateGeneratorKeepsItsPitch) {
    // Mode 2 with count N: OUT is low for one input clock of every N. The short low pulse takes
    // at least a sample, but the period stays the whole samples nearest to it, as a square
    // wave's does: the tone must not drop in pitch. Periods shorter than half a sample, and
    // those too short to hold both levels, give a constant level.
    struct Case {
        double samplesPerPeriod;
        int32_t count;
        int64_t high;
        int64_t low;
    };
    const Case cases[] = {
        {44.1, 1190, 43, 1},  // 1000 Hz
        {22.05, 595, 21, 1},  // 2000 Hz
        {88.2, 2380, 87, 1},  // 500 Hz
        {4.41, 119, 3, 1},    // 10 kHz
        {2428.6, 65536, 2428, 1}, {1.48, 40, -1, -1}, {0.37, 10, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        SpeakerWave wave;
        wave.startLevel = true;
        wave.lowRun = wave.lowRepeat = 1.0 / c.count;
        wave.highRun = wave.highRepeat = 1.0 - 1.0 / c.count;
        const SpeakerRuns runs =
            SpeakerRenderer::ComputeRuns(wave, c.samplesPerPeriod / 44100.0, 44100.0);
        EXPECT_TRUE(runs.level);
        EXPECT_EQ(runs.high, c.high);
        EXPECT_EQ(runs.low, c.low);
        if (c.high < 0) {
            EXPECT_LT(runs.remaining, 0);
        }
    }
}

TEST(SpeakerRunsTest, FractionsGiveTheFirstStretchAndTheRepeats) {
    SpeakerWave wave;
    wave.startLevel = false;
    wave.lowRun = 0.25;  // the rest of the current low stretch
    wave.highRun = 0.0;
    wave.highRepeat = 0.1;
    wave.lowRepeat = 0.9;
    // 100 samples per period.
    SpeakerRuns runs = SpeakerRenderer::ComputeRuns(wave, 100.0 / 44100.0, 44100.0);
    EXPECT_FALSE(runs.level);
    EXPECT_EQ(runs.remaining, 25);
    EXPECT_EQ(runs.high, 10);
    EXPECT_EQ(runs.low, 90);
    // A one-shot: high for good after the first stretch.
    wave.highRepeat = -1.0;
    wave.lowRepeat = 0.0;
    runs = SpeakerRenderer::ComputeRuns(wave, 100.0 / 44100.0, 44100.0);
    EXPECT_EQ(runs.high, -100);
    EXPECT_EQ(runs.low, 0);
    // A counter that does not count: an endless stretch at its start level.
    runs = SpeakerRenderer::ComputeRuns(SpeakerWave{}, 0.0, 44100.0);
    EXPECT_EQ(runs.high, -1);
    EXPECT_EQ(runs.low, -1);
    EXPECT_EQ(runs.remaining, -1);
}

TEST(SpeakerRunsTest, AnEndlessStretchStaysEndlessHoweverShortThePeriod) {
    // A one-shot that has run out (or runs out within half a sample): low for the rest of the
    // count, then high for good. Rounding the short period must not turn "for good" into a run
    // of 0, which would leave the speaker low for good instead.
    SpeakerWave shot;
    shot.startLevel = false;
    shot.lowRun = 1.0;
    shot.highRun = shot.highRepeat = shot.lowRepeat = -1.0;
    struct Case {
        double samplesPerPeriod;
        int64_t remaining;
    };
    for (const Case& c : {Case{0.0, 0}, Case{0.37, 0}, Case{0.6, 1}, Case{44.1, 44}}) {
        SCOPED_TRACE(c.samplesPerPeriod);
        const SpeakerRuns runs =
            SpeakerRenderer::ComputeRuns(shot, c.samplesPerPeriod / 44100.0, 44100.0);
        EXPECT_FALSE(runs.level);
        EXPECT_EQ(runs.remaining, c.remaining);
        EXPECT_LT(runs.high, 0);
    }
}

TEST(SpeakerRunsTest, EndlessAndUndefinedPeriodsAreClamped) {
    // A period divided by a processor frequency of 0.
    const double infinite = std::numeric_limits<double>::infinity();
    SpeakerRuns runs = SpeakerRenderer::ComputeRuns(Square(), infinite, 44100.0);
    EXPECT_EQ(runs.high + runs.low, std::numeric_limits<int32_t>::max());
    EXPECT_GT(runs.low, 0);
    SpeakerWave wave;
    wave.highRun = 0.5;
    wave.lowRun = 0.0;  // inf x 0 is NaN
    wave.highRepeat = -1.0;
    wave.lowRepeat = 0.0;
    runs = SpeakerRenderer::ComputeRuns(wave, infinite, 44100.0);
    EXPECT_EQ(runs.remaining, 0);
    EXPECT_EQ(runs.high, std::numeric_limits<int32_t>::min());  // -1 x inf: endless
    EXPECT_EQ(runs.low, 0);
    runs = SpeakerRenderer::ComputeRuns(Square(), std::nan(""), 44100.0);
    EXPECT_EQ(runs.high, -1);
    EXPECT_EQ(runs.low, -1);
}

class SpeakerRendererTest : public ::testing::Test {
protected:
    // OUT held at level for good.
    static SpeakerRuns Steady(bool level) {
        SpeakerRuns runs;
        runs.high = runs.low = runs.remaining = -1;
        runs.level = level;
        return runs;
    }
    // Hands over a new block; answers the previous one as it was rendered.
    std::vector<int32_t> Fill() {
        std::vector<int32_t>& next = blocks[current ^ 1];
        next.assign(kBlock, SoundOutput::kNoSample);
        renderer.Fill(next.data(), kBlock, 0, 255, 50, kBusRate, tickCount, runs);
        std::vector<int32_t> rendered = blocks[current];
        current ^= 1;
        return rendered;
    }
    // The records of one block's ticks; change(tick) may describe a new waveform.
    template <typename Change>
    void RecordBlock(bool enable, Change change) {
        for (int32_t tick = 0; tick < kTicks; ++tick) {
            // The bus fills a block on a tick, and the channel then records that tick as the
            // block's first.
            SpeakerRecord* record = renderer.TickRecord(kBusRate, tickCount++);
            ASSERT_NE(record, nullptr);
            record->valid = false;
            record->enable = enable;
            SpeakerRuns now = runs;
            if (change(tick, &now)) {
                record->valid = true;
            }
            record->level = now.level;
            record->high = now.high;
            record->low = now.low;
            record->remaining = now.remaining;
        }
    }

    SpeakerRenderer renderer;
    SpeakerRuns runs;
    std::vector<int32_t> blocks[2];
    int current = 0;
    int32_t tickCount = 0;
};

TEST_F(SpeakerRendererTest, SteadySquareWaveOneBlockLate) {
    Fill();
    const SpeakerRuns tone = SpeakerRenderer::ComputeRuns(Square(), 0.001, 44100.0);
    RecordBlock(true, [&](int32_t tick, SpeakerRuns* now) {
        if (tick == 0) {
            *now = tone;
            return true;
        }
        return false;
    });
    const std::vector<int32_t> first = Fill();
    const auto lengths = test::SampleRuns(first);
    ASSERT_GE(lengths.size(), 20u);
    EXPECT_EQ(lengths[0], (std::pair<int32_t, int32_t>{0, 22}));
    for (size_t i = 1; i + 1 < lengths.size(); ++i) {
        EXPECT_EQ(lengths[i].second, 22) << i;
        EXPECT_EQ(lengths[i].first, i % 2 == 0 ? 0 : 255) << i;
    }
    // The next block goes on where this one ended.
    RecordBlock(true, [](int32_t, SpeakerRuns*) { return false; });
    const std::vector<int32_t> second = Fill();
    const int32_t carried = lengths.back().second;
    EXPECT_EQ(test::SampleRuns(second).front().second, 22 - carried);
    EXPECT_NE(test::SampleRuns(second).front().first, lengths.back().first == 0 ? 255 : 0);
}

TEST_F(SpeakerRendererTest, DisabledSpeakerIsAlwaysHigh) {
    Fill();
    const SpeakerRuns tone = SpeakerRenderer::ComputeRuns(Square(), 0.001, 44100.0);
    RecordBlock(false, [&](int32_t tick, SpeakerRuns* now) {
        *now = tone;
        return tick == 0;
    });
    const std::vector<int32_t> block = Fill();
    EXPECT_EQ(test::SampleRuns(block), (test::RunList{{255, kBlock}}));
}

TEST_F(SpeakerRendererTest, AChangeTakesEffectAtItsTick) {
    Fill();
    const SpeakerRuns quiet = Steady(false);
    const SpeakerRuns loud = Steady(true);
    RecordBlock(true, [&](int32_t tick, SpeakerRuns* now) {
        if (tick == 0 || tick == kTicks / 2) {
            *now = tick == 0 ? quiet : loud;
            return true;
        }
        return false;
    });
    const std::vector<int32_t> block = Fill();
    // 441 records share 882 samples: two samples per tick.
    EXPECT_EQ(test::SampleRuns(block), (test::RunList{{255, 440}, {0, 442}}));
}

TEST_F(SpeakerRendererTest, TicksKeepTheirOrderWhenTheBusTickCountWraps) {
    // The bus's tick count wraps at 2^32, which is no multiple of a block's ticks: from then on
    // the blocks no longer start on multiples of it. The block here starts 100 ticks before the
    // wrap; its ticks must still be heard in the order they came.
    tickCount = -100;
    Fill();
    const SpeakerRuns quiet = Steady(false);
    const SpeakerRuns loud = Steady(true);
    for (int block = 0; block < 2; ++block) {
        RecordBlock(true, [&](int32_t tick, SpeakerRuns* now) {
            if (tick == 0 || tick == kTicks / 2) {
                *now = tick == 0 ? quiet : loud;
                return true;
            }
            return false;
        });
        EXPECT_EQ(test::SampleRuns(Fill()), (test::RunList{{255, 440}, {0, 442}})) << block;
    }
}

TEST_F(SpeakerRendererTest, NothingIsRenderedBeforeTheFirstRecords) {
    // The first fill after a start or a load only takes its buffer.
    EXPECT_EQ(renderer.TickRecord(kBusRate, 1), nullptr);
    Fill();
    const std::vector<int32_t> untouched = Fill();
    EXPECT_EQ(test::SampleRuns(untouched), (test::RunList{{SoundOutput::kNoSample, kBlock}}));
    renderer.Forget();
    EXPECT_FALSE(renderer.HasBlock());
    // A tick count that wrapped still finds its record.
    Fill();
    EXPECT_NE(renderer.TickRecord(kBusRate, -5), nullptr);
    // At 44100 Hz a block has a record per sample; at 4900 Hz 98.
    EXPECT_NE(renderer.TickRecord(44100, 0), nullptr);
    EXPECT_NE(renderer.TickRecord(4900, 97), nullptr);
}

TEST(SpeakerWithoutProcessorTest, APeriodThatCannotBeTimedIsAConstantLevel) {
    // Without a processor the clock and the frequency read 0.
    auto capture = std::make_shared<test::SoundCapture>();
    test::CapturingSoundOutput output(capture);
    test::BoardMachine board;
    board.SetSoundOutput(&output);
    auto* pit = new PitChip;
    board.AddDevice(pit, nullptr, nullptr);
    pit->SetInputClock(1190000);
    PitChannel& speaker = *pit->GetChannel(2);
    speaker.speakerChannel = true;
    speaker.ConnectDataPort(0x42);
    pit->ConnectModePort(0x43);
    ASSERT_TRUE(board.StartAt());
    board.ports->WriteByte(0x43, 0xB6);
    board.ports->WriteByte(0x42, 0xA6);
    board.ports->WriteByte(0x42, 0x04);
    speaker.SetSpeakerEnable(true, true, false);
    board.RunTicks(board.bus->GetRate() / 10);
    ASSERT_GE(capture->blocks.size(), 4u);
    const std::vector<uint8_t>& last = capture->blocks.back();
    EXPECT_TRUE(std::all_of(last.begin(), last.end(), [&](uint8_t v) { return v == last[0]; }));
}

}  // namespace
}  // namespace emu
