// SPDX-License-Identifier: GPL-2.0-or-later
// The Covox: an 8-bit DAC whose output level is the last byte it was given, the sound-producing
// base of the Covox devices. It has no ports of its own: a derived device records value changes,
// each stamped with the processor's cycle count, and may ask for silence. Every 20 ms block of
// its 8-bit mono stream is rendered one block late from the changes recorded during it, each
// change placed in proportion to the cycles that had passed, so the guest's timing survives any
// bus rate. Each change lasts at least one sample.
//
// Not emulated: the analogue output stage; "Normalize" is a deliberate loudness aid that
// stretches a loud enough block to the output's full range.
#pragma once

#include <cstdint>

#include "common/ring_buffer_stream.h"
#include "common/thread.h"
#include "emu/core/device.h"

namespace emu {

class CovoxDac : public Device {
public:
    // Menu kind of the sound options.
    static constexpr int kMenuSound = 4;
    // UI texts of the sound options.
    static constexpr int kTextEnableSound = 66;
    static constexpr int kTextRates[4] = {81, 82, 83, 84};
    static constexpr int kTextNormalize = 94;
    static constexpr int32_t kMinimumBusRate = 1000;
    static constexpr int32_t kBitsPerSample = 8;

    CovoxDac();
    ~CovoxDac() override;

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    // A SoundFreq outside 0-3 becomes 0.
    bool CheckSettings(bool enabledOnly) override;
    // Adds the audio stream at the rate SoundFreq chooses; false when the bus cannot give one.
    bool Init(int32_t* rate) override;
    void Done() override;
    // Kind 4: the sound options under the device's name.
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    // The queue and the held block are not saved: the next stream call starts a new block.
    bool VisitState(common::StateVisitor& s) override;

    // The stream's fill callback: renders the block handed over at the previous call, then
    // holds this one. Always true.
    static bool OnSoundEvent(EmuObject* owner, int32_t* samples, int32_t count, int32_t low,
                             int32_t high, int32_t callFrequency, uint64_t* data);

    // Sets the DAC value and records the change with the processor's present cycle count.
    // A derived device records only values that differ from Value().
    void RecordValue(uint8_t value);
    uint8_t Value() const { return value_; }
    // The changes recorded since the block being collected began.
    int64_t PendingChanges();
    // Samples per second for a SoundFreq choice: 1 44100, 2 22050, 3 16000, else 48000.
    static int32_t SampleRateOf(int32_t choice);

    // Settings.
    bool Normalize = true;
    bool EnableSound = true;
    int32_t SoundFreq = 0;
    // Set by the derived device: every sample is then the silent level.
    bool idle = false;

private:
    // A recorded change: the cycle stamp (8 bytes, little-endian) and the value.
    static constexpr uint64_t kChangeSize = 9;

    uint64_t CycleCount();
    // Renders the held block from the recorded changes and restarts the collection.
    void RenderBlock();
    // Rebuilds levelTable_ for the output range low..high when it changed.
    void UpdateLevels(int32_t low, int32_t high);
    // Stretches a loud enough block to the output's full range.
    void NormalizeBlock();

    // The mix buffer handed over at the previous stream call; not owned.
    int32_t* block_ = nullptr;
    int32_t blockLength_ = 0;
    int32_t sampleLow_ = 0;
    int32_t sampleHigh_ = 0;
    int32_t levelTable_[256] = {};
    int32_t levelLow_ = 0;
    int32_t levelHigh_ = 0;
    // The changes recorded since the block being collected began, oldest first.
    common::RingBufferStream valueQueue_;
    // Guards the queue, the DAC value and the block fields.
    common::RecursiveLock lock_;
    // The DAC value ("SNDA").
    uint8_t value_ = 0;
    // Cycle count at which the block being collected began ("SCYC").
    uint64_t blockStartCycle_ = 0;
    // The DAC value at that start ("SNDS").
    uint8_t blockStartValue_ = 0;
};

}  // namespace emu
