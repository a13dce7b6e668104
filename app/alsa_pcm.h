// SPDX-License-Identifier: GPL-2.0-or-later
// A PCM playback device as the ALSA output uses it: opened for one mono stream, written block by
// block from one thread, interrupted from another. AlsaPcm is the device of alsa-lib; tests give
// the output a fake.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

namespace app {

class PcmDevice {
public:
    virtual ~PcmDevice() = default;
    // Opens the PCM name for mono playback of rate Hz samples of bits (8 unsigned or 16 signed
    // little-endian) with a buffer of bufferFrames, written periodFrames at a time. False with
    // the reason in *error.
    virtual bool Open(const std::string& name, int32_t rate, int32_t bits, int32_t periodFrames,
                      int32_t bufferFrames, std::string* error) = 0;
    // Plays frames of data, waiting while the buffer is full; false when the device failed (the
    // reason in *error) or Interrupt was called.
    virtual bool Write(const uint8_t* data, int32_t frames, std::string* error) = 0;
    // Makes a waiting Write return; any thread.
    virtual void Interrupt() = 0;
    // Drops what is still queued and closes the device.
    virtual void Close() = 0;
    // Frames written and not yet played, by the device's own clock; -1 when the device cannot
    // tell. A sink without a clock (the null or file plugin) plays everything at once and tells 0.
    virtual int64_t QueuedFrames() { return -1; }
};

using PcmFactory = std::function<std::unique_ptr<PcmDevice>()>;

class AlsaPcm : public PcmDevice {
public:
    ~AlsaPcm() override;
    bool Open(const std::string& name, int32_t rate, int32_t bits, int32_t periodFrames,
              int32_t bufferFrames, std::string* error) override;
    bool Write(const uint8_t* data, int32_t frames, std::string* error) override;
    void Interrupt() override;
    void Close() override;
    int64_t QueuedFrames() override;

private:
    snd_pcm_t* pcm_ = nullptr;
    int32_t frameBytes_ = 1;
    std::atomic<bool> interrupted_ = false;
};

}  // namespace app
