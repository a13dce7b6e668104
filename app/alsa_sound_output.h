// SPDX-License-Identifier: GPL-2.0-or-later
// "ALSA": plays the stream through an ALSA PCM ("default" unless another is named). Committed
// blocks are queued for a writer thread, which writes them in order with at most two blocks in
// the device's buffer and reports each written block as done (the base then refills a device
// that runs short). The writer never runs more than those two blocks ahead of the wall clock,
// which paces a PCM without a clock of its own (the file or null plugin) as a sound card would,
// nor waits past the moment a card's own count of queued frames says there is room (a card
// whose clock runs faster than the host's). The writer closes the device as it ends; Close waits
// at most a second for a write or a device close that does not come back (a pipe whose command
// stopped reading) and leaves that device to the writer.
// The output starts muted and comes back to its volume once more than an eighth of the ring has
// played, which hides the click of a starting stream. The volume is a gain applied to the
// samples, never the system's mixer.
//
// A PCM that cannot be opened prints one line on standard error and leaves the reason in
// OpenError (for the debugger console), and the stream stays silent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/alsa_pcm.h"
#include "emu/host/sound_output.h"

namespace app {

class AlsaSoundOutput : public emu::HostSoundOutput {
public:
    // Left channel in the low word, right in the high word; FFFFh is full volume.
    static constexpr uint32_t kFullVolume = 0xFFFFFFFFu;

    // Plays through the PCM name, made by factory (alsa-lib's device when empty).
    explicit AlsaSoundOutput(std::string pcmName = "default", PcmFactory factory = {});
    ~AlsaSoundOutput() override;

    bool SubmitBlock(int32_t index) override;
    // Opens the PCM muted and starts the writer. False when already open, for a rate, width or
    // block count that is not positive, a width other than 8 or 16, a rate that is not a
    // multiple of the block count, or a PCM that cannot be opened.
    bool Open(int32_t rate, int32_t bits, int32_t blocks) override;
    void Close() override;
    std::unique_ptr<emu::SoundOutput> Clone() const override;
    const char* GetName() const override;

    // The writer's report that a block was written: counted and refilled while the output is
    // open (nothing once Close has begun), and the volume restored after more than an eighth of
    // the ring.
    void BlockWritten();

    // The gain applied to the samples.
    uint32_t Volume() const { return volume_; }
    void SetVolume(uint32_t volume) { volume_ = volume; }
    // The last volume other than 0 that any ALSA output found when it was opened; it stands in
    // for an output's own volume when that was 0.
    static uint32_t LastVolume();
    static void SetLastVolume(uint32_t volume);
    const std::string& PcmName() const { return pcmName_; }
    // A write failed: the device takes no more blocks until the output is opened again.
    bool DeviceFailed() const { return deviceFailed_; }

private:
    void RestoreVolume();
    // Scales the samples of one block by the volume.
    void ApplyVolume(uint8_t* data, int32_t bytes) const;
    // Stops the writer and closes the device.
    void StopDevice();

    // The device and the block being written, shared with the writer: a write into a device
    // that stopped taking data (a pipe whose command stopped reading) may never come back, and
    // Close then leaves the device to the writer, which closes it once the write returns.
    struct SharedPcm {
        std::unique_ptr<PcmDevice> pcm;
        std::vector<uint8_t> block;
        std::mutex mutex;
        std::condition_variable changed;
        // The writer is inside the device: in a Write or in the Close as it ends.
        bool inDevice = false;
        // Close has begun: no write starts any more.
        bool stopping = false;
        // Close went on without the writer: it must not touch the output again.
        bool leftBehind = false;
        // The writer has closed the device.
        bool closed = false;
    };

    void WriterLoop(std::shared_ptr<SharedPcm> shared);
    // The writer's last step: closes the device; touches nothing of the output.
    static void CloseDevice(SharedPcm& shared);

    std::string pcmName_;
    PcmFactory factory_;
    std::shared_ptr<SharedPcm> shared_;
    std::atomic<uint32_t> volume_ = kFullVolume;
    uint32_t savedVolume_ = 0;
    bool restorePending_ = false;

    // The writer's queue: ring indices in submission order, each with a copy of its block.
    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::vector<int32_t> queue_;
    size_t queueHead_ = 0;
    size_t queueCount_ = 0;
    std::vector<uint8_t> copies_;
    bool quit_ = false;
    std::thread writer_;
    // The device failed: blocks are no longer written nor counted (the base then drops them).
    std::atomic<bool> deviceFailed_ = false;
};

}  // namespace app
