// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pit_speaker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "emu/core/event_bus.h"
#include "emu/devices/pit_channel.h"

namespace emu {

namespace {

// A run length in samples from a product that may be endless or undefined: NaN gives 0, and
// values beyond the 32-bit range are clamped to it (negative still means endless).
int64_t ToRun(double samples) {
    if (std::isnan(samples)) {
        return 0;
    }
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    return static_cast<int64_t>(static_cast<int32_t>(std::clamp(samples, kMin, kMax)));
}

int64_t Rounded(double samples) {
    return ToRun(std::floor(samples + 0.5));
}

// A stretch that never ends (a negative fraction) stays endless however short the period:
// rounded, a period of less than half a sample would make it a run of 0, and a one-shot that
// ran out would stay at its first level for good instead of going on to its last.
int64_t KeepEndless(int64_t run, double fraction) {
    return fraction < 0.0 && run >= 0 ? -1 : run;
}

// A pair of runs that are both 0 is an endless stretch.
void EndlessWhenEmpty(int64_t* high, int64_t* low) {
    if (*high == 0 && *low == 0) {
        *high = -1;
        *low = -1;
    }
}

}  // namespace

SpeakerRuns SpeakerRenderer::ComputeRuns(const SpeakerWave& wave, double periodSeconds,
                                         double samplesPerSecond) {
    const double perPeriod = samplesPerSecond * periodSeconds;
    int64_t high = 0;
    int64_t low = 0;
    if (wave.squareWave) {
        // The high half takes the odd sample.
        const int64_t samples = Rounded(perPeriod);
        low = samples >> 1;
        high = samples - low;
    } else {
        high = KeepEndless(Rounded(perPeriod * wave.highRun), wave.highRun);
        low = KeepEndless(Rounded(perPeriod * wave.lowRun), wave.lowRun);
    }
    EndlessWhenEmpty(&high, &low);
    SpeakerRuns runs;
    runs.level = wave.startLevel;
    runs.remaining = wave.startLevel ? high : low;
    if (wave.squareWave) {
        // The runs above repeat.
    } else if (wave.highRepeat > 0.0 && wave.lowRepeat > 0.0) {
        // A rate generator: the short pulse takes at least a sample, and the other level the
        // rest of the period's whole samples, so that the pitch holds. A period too short for
        // both levels is the constant level of the longer one.
        const int64_t samples = Rounded(perPeriod);
        const bool shortLow = wave.lowRepeat <= wave.highRepeat;
        const int64_t pulse =
            ToRun(std::ceil(perPeriod * (shortLow ? wave.lowRepeat : wave.highRepeat)));
        if (samples > pulse) {
            high = shortLow ? samples - pulse : pulse;
            low = shortLow ? pulse : samples - pulse;
        } else {
            high = low = runs.remaining = -1;
            runs.level = shortLow;
        }
    } else {
        high = KeepEndless(ToRun(std::ceil(perPeriod * wave.highRepeat)), wave.highRepeat);
        low = KeepEndless(ToRun(std::ceil(perPeriod * wave.lowRepeat)), wave.lowRepeat);
        EndlessWhenEmpty(&high, &low);
    }
    runs.high = high;
    runs.low = low;
    return runs;
}

void SpeakerRenderer::Forget() {
    buffer_ = nullptr;
    count_ = 0;
    low_ = 0;
    high_ = 0;
    callsPerSecond_ = 0;
    fillTick_ = 0;
    records_.reset();
    recordCount_ = 0;
    recordsValid_ = false;
    changeTaken_ = false;
}

double SpeakerRenderer::SamplesPerSecond() const {
    return static_cast<double>(count_) * callsPerSecond_;
}

SpeakerRecord* SpeakerRenderer::TickRecord(int32_t busRate, int32_t tickCount) {
    if (!HasBlock() || callsPerSecond_ <= 0) {
        return nullptr;
    }
    const int32_t ticks = busRate / callsPerSecond_;
    if (ticks <= 0) {
        return nullptr;
    }
    // Counted from the block's first tick: the bus's tick count wraps at 2^32, which is no
    // multiple of a block's ticks.
    const uint32_t sinceFill = static_cast<uint32_t>(tickCount) - static_cast<uint32_t>(fillTick_);
    const auto r = static_cast<int32_t>(sinceFill % static_cast<uint32_t>(ticks));
    const int32_t index = ticks - 1 - r;
    if (index >= recordCount_) {
        return nullptr;
    }
    recordsValid_ = true;
    return &records_[index];
}

void SpeakerRenderer::Fill(int32_t* buffer, int32_t count, int32_t low, int32_t high,
                           int32_t callsPerSecond, int32_t busRate, int32_t tickCount,
                           SpeakerRuns& runs) {
    if (HasBlock() && recordsValid_) {
        Render(busRate, runs);
    }
    changeTaken_ = false;
    if (count != count_ || records_ == nullptr) {
        records_.reset();
        recordCount_ = 0;
        recordsValid_ = false;
        if (count > 0) {
            records_ = std::make_unique<SpeakerRecord[]>(static_cast<size_t>(count));
            recordCount_ = count;
        }
    }
    buffer_ = buffer;
    count_ = count;
    low_ = low;
    high_ = high;
    callsPerSecond_ = callsPerSecond;
    fillTick_ = tickCount;
}

void SpeakerRenderer::Render(int32_t busRate, SpeakerRuns& runs) {
    if (callsPerSecond_ <= 0 || count_ <= 0) {
        return;
    }
    const int32_t n = std::min({busRate / callsPerSecond_, count_, recordCount_});
    if (n <= 0) {
        return;
    }
    // The block's first tick always sets the waveform.
    records_[n - 1].valid = true;
    int32_t left = count_;
    int32_t position = 0;
    // Records in tick order; the larger shares fall at the end of the block.
    for (int32_t k = n; k >= 1; --k) {
        const SpeakerRecord& record = records_[k - 1];
        const int32_t share = left / k;
        left -= share;
        if (record.valid) {
            runs.level = record.level;
            runs.high = record.high;
            runs.low = record.low;
            runs.remaining = record.remaining;
        }
        for (int32_t i = 0; i < share; ++i) {
            if (runs.remaining == 0) {
                runs.level = !runs.level;
                runs.remaining = runs.level ? runs.high : runs.low;
                if (runs.remaining == 0) {
                    runs.remaining = 1;
                }
            }
            buffer_[position++] = runs.level && record.enable ? low_ : high_;
            // A negative remaining never ends.
            if (runs.remaining > 0) {
                --runs.remaining;
            }
        }
    }
}

// ---- The timer's speaker channel ------------------------------------------------------------

bool PitChannel::StartSound() {
    speaker_.Forget();
    return bus != nullptr &&
           bus->AddStream(SpeakerRenderer::kSampleRate, SpeakerRenderer::kBitsPerSample,
                          &PitChannel::FillSoundBuffer, this, "SoundEvent", 0);
}

void PitChannel::ReleaseSound() {
    speaker_.Forget();
}

void PitChannel::RecordSoundTick() {
    if (bus == nullptr || !speaker_.HasBlock()) {
        return;
    }
    SpeakerRecord* record = speaker_.TickRecord(bus->GetRate(), bus->GetTickCount());
    if (record == nullptr) {
        return;
    }
    Waveform& wave = c_.wave;
    record->valid = wave.changed;
    SpeakerRuns runs = sound;
    if (wave.changed) {
        wave.changed = false;
        speaker_.NoteChangeTaken();
        // Without a processor frequency the period cannot be timed: a constant level.
        const double seconds =
            c_.cpuFrequency > 0 ? c_.period / static_cast<double>(c_.cpuFrequency) : 0.0;
        SpeakerWave shape;
        shape.highRun = wave.highRun;
        shape.lowRun = wave.lowRun;
        shape.highRepeat = wave.highRepeat;
        shape.lowRepeat = wave.lowRepeat;
        shape.startLevel = wave.startLevel;
        shape.squareWave = wave.squareWave;
        runs = SpeakerRenderer::ComputeRuns(shape, seconds, speaker_.SamplesPerSecond());
    }
    record->level = runs.level;
    record->high = runs.high;
    record->low = runs.low;
    record->remaining = runs.remaining;
    record->enable = c_.outputEnable;
}

bool PitChannel::FillSoundBuffer(EmuObject* owner, int32_t* buffer, int32_t count, int32_t low,
                                 int32_t high, int32_t callsPerSecond, uint64_t* /*data*/) {
    auto* self = static_cast<PitChannel*>(owner);
    if (!self->speakerChannel) {
        return false;
    }
    const int32_t busRate = self->bus != nullptr ? self->bus->GetRate() : 0;
    const int32_t tickCount = self->bus != nullptr ? self->bus->GetTickCount() : 0;
    self->speaker_.Fill(buffer, count, low, high, callsPerSecond, busRate, tickCount, self->sound);
    self->Update();
    return true;
}

}  // namespace emu
