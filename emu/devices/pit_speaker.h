// SPDX-License-Identifier: GPL-2.0-or-later
// The PC speaker's sound: the OUT signal of the timer's speaker channel, gated by the speaker
// enable, as an 8-bit 44100 Hz stream. The channel computes no samples: on every bus tick it
// writes a record of its waveform (run lengths in samples, level, enable), and at each 20 ms
// block the records of the previous block are rendered into that block's buffer. Audio lags the
// signal by one block; a waveform change takes effect at the bus tick of the change, and edges
// inside a steady waveform fall on whole samples.
//
// The speaker pulls the cone in while OUT is high: a sample is the stream's lowest value while
// OUT is high and the speaker is enabled, its highest otherwise.
#pragma once

#include <cstdint>
#include <memory>

namespace emu {

// The renderer's run-length state: samples left in the current stretch and its level, and the
// length of every later high and low stretch. A negative length never ends.
struct SpeakerRuns {
    int64_t high = 0;
    int64_t low = 0;
    int64_t remaining = 0;
    bool level = false;
};

// How OUT looks from now on, in fractions of the period: the first stretch has startLevel and
// lasts highRun or lowRun, every later one highRepeat or lowRepeat; -1 never ends. With
// squareWave each period is split into two halves of whole samples instead.
struct SpeakerWave {
    double highRun = -1.0;
    double lowRun = -1.0;
    double highRepeat = -1.0;
    double lowRepeat = -1.0;
    bool startLevel = false;
    bool squareWave = false;
};

// The waveform at one bus tick of a block.
struct SpeakerRecord {
    // The renderer reloads its runs from this record.
    bool valid = false;
    bool level = false;
    // The speaker enable at that tick.
    bool enable = false;
    int64_t high = 0;
    int64_t low = 0;
    int64_t remaining = 0;
};

class SpeakerRenderer {
public:
    static constexpr int32_t kSampleRate = 44100;
    static constexpr int32_t kBitsPerSample = 8;

    // The runs of a waveform whose period lasts periodSeconds, at samplesPerSecond. Values that
    // do not fit a run (an endless or undefined period) are clamped.
    static SpeakerRuns ComputeRuns(const SpeakerWave& wave, double periodSeconds,
                                   double samplesPerSecond);

    // Drops the previous block and the records.
    void Forget();
    // A block was handed over and its records exist.
    bool HasBlock() const { return buffer_ != nullptr && records_ != nullptr; }
    // Samples per second of the stream: samples per block times blocks per second.
    double SamplesPerSecond() const;
    // The record of the bus tick tickCount at busRate, or null when the block has none for it.
    // The first tick of a block (the tick of its fill) writes the last record and the last tick
    // record 0.
    SpeakerRecord* TickRecord(int32_t busRate, int32_t tickCount);
    // Renders the previous block into its buffer (when a record was written), then takes the
    // new block's buffer, handed over at the bus tick tickCount. runs carries the waveform from
    // block to block.
    void Fill(int32_t* buffer, int32_t count, int32_t low, int32_t high, int32_t callsPerSecond,
              int32_t busRate, int32_t tickCount, SpeakerRuns& runs);

    int32_t BlockSamples() const { return count_; }
    // A record of this block took a changed waveform: the runs carried from block to block know
    // it only once the block is rendered at the next fill.
    void NoteChangeTaken() { changeTaken_ = true; }
    bool ChangeNotRendered() const { return changeTaken_; }

private:
    void Render(int32_t busRate, SpeakerRuns& runs);

    // The block handed over at the last fill; not owned.
    int32_t* buffer_ = nullptr;
    int32_t count_ = 0;
    int32_t low_ = 0;
    int32_t high_ = 0;
    int32_t callsPerSecond_ = 0;
    // The bus tick of the last fill: the block's first tick.
    int32_t fillTick_ = 0;
    // One record per sample of a block (a block has a record per bus tick, fewer than samples).
    std::unique_ptr<SpeakerRecord[]> records_;
    int32_t recordCount_ = 0;
    bool recordsValid_ = false;
    bool changeTaken_ = false;
};

}  // namespace emu
