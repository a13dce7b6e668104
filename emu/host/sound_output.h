// SPDX-License-Identifier: GPL-2.0-or-later
// One audio stream from the emulated machine to the host. Every 20 ms of guest time a device fills
// a 32-bit mix buffer; the output converts it into a block of 8- or 16-bit PCM samples, keeps a
// ring of such blocks and hands them to the host device. The base class is the output "No Sound":
// it converts and queues blocks and plays nothing. Host outputs derive from it and submit blocks.
//
// Threads: the emulation thread opens, fills, commits, stops and closes the output; a host
// output may report finished blocks from a thread of its own (OnBlockDone). The output's lock
// guards the ring's queue state between the two: the busy flag alone is no guard, as the
// completion side could test it just before CommitBlock sets it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/strings.h"
#include "common/thread.h"

namespace emu {

class SoundOutput {
public:
    // A mix-buffer entry that holds no sample.
    static constexpr int32_t kNoSample = 0x7FFFFFFF;

    SoundOutput() = default;
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Hands block index of the ring to the host device; false when it was not taken.
    virtual bool SubmitBlock(int32_t index);
    virtual ~SoundOutput();
    // Prepares blocks ring blocks of rate / blocks samples and the two mix buffers. False when
    // already open, for a rate of 0 or less, bits other than 8 and 16, or blocks outside 1..rate.
    virtual bool Open(int32_t rate, int32_t bits, int32_t blocks);
    virtual void Close();
    // A new, closed output of the same kind.
    virtual std::unique_ptr<SoundOutput> Clone() const;
    virtual bool NeedsNoWindow() const;
    // Marks the stream stopped and silences every block of the ring.
    virtual void Stop();
    virtual const char* GetName() const;

    // Switches to the other mix buffer and returns it with its length and the clip range; null
    // while the output is closed. The caller writes samples inside [low, high] where it produced
    // one and leaves kNoSample elsewhere.
    int32_t* SwapMixBuffer(int32_t* samples, int32_t* low, int32_t* high);
    // Converts the buffer filled during the previous block period into the next block of the ring
    // and queues it. Entries without a sample (or out of range) repeat the last sample.
    void CommitBlock();
    // Called by a host output when its device finished a block: counts it and, when fewer than
    // four blocks remain in flight, plays the last queued block again until four are (a device
    // that runs short keeps playing the last sound instead of falling silent).
    void OnBlockDone();

    bool IsOpen() const { return blockCount_ > 0; }
    bool IsStopped() const { return stopped_; }
    int32_t SampleRate() const { return rate_; }
    int32_t BitsPerSample() const { return bits_; }
    int32_t BlockCount() const { return blockCount_; }
    int32_t SamplesPerBlock() const { return samplesPerBlock_; }
    // Bytes of one block: samples per block times bits / 8.
    int32_t BlockSize() const { return blockSize_; }
    // The bytes of ring block index (8-bit unsigned or 16-bit signed little-endian samples).
    const uint8_t* Block(int32_t index) const;
    int32_t NextBlockIndex() const { return nextBlock_; }
    uint64_t SubmittedCount() const { return submitted_; }
    uint64_t CompletedCount() const { return completed_; }
    // Why the last Open could not open the host device (empty when it could, or when the
    // arguments alone were refused); the event bus prints it on the console.
    const common::NarrowString& OpenError() const { return openError_; }

    // A stream cloned from this output could not open its host device and plays silently in
    // its place; the output that the user chose keeps the reason until the window takes it.
    // Any thread.
    void NoteOpenFailure(const common::NarrowString& reason);
    // The reason noted since the last call; false when none was.
    bool TakeOpenFailure(common::NarrowString* reason);

protected:
    // Frees the ring and the mix buffers.
    void FreeBuffers();

    int32_t rate_ = 0;
    int32_t bits_ = 0;
    int32_t blockCount_ = 0;
    std::unique_ptr<std::unique_ptr<uint8_t[]>[]> blocks_;
    int32_t blockSize_ = 0;
    int32_t nextBlock_ = 0;
    std::unique_ptr<int32_t[]> mix_[2];
    // Selects the mix buffer that SwapMixBuffer returned last: false buffer 0, true buffer 1.
    bool selector_ = false;
    int32_t low_ = 0;
    int32_t high_ = 0;
    int32_t samplesPerBlock_ = 0;
    int32_t lastSample_ = 0;
    std::atomic<uint64_t> submitted_ = 0;
    std::atomic<uint64_t> completed_ = 0;
    // CommitBlock is running.
    std::atomic<bool> busy_ = false;
    // While set, CommitBlock keeps the number of blocks in flight below a sixth of the ring.
    bool queueLimit_ = false;
    std::atomic<bool> stopped_ = false;
    // Guards the queue state (next index, counts, ring contents) between CommitBlock, Stop and
    // Close on the emulation thread and OnBlockDone on the device's thread.
    common::RecursiveLock lock_;
    common::NarrowString openError_;
    // Guards the noted failure, which the emulation thread notes and the window takes.
    common::RecursiveLock failureLock_;
    common::NarrowString openFailure_;
    bool openFailed_ = false;

private:
    void WriteSample(uint8_t* block, int32_t position, int32_t value) const;
    // Step 2 of CommitBlock, under the lock: hands the converted block to the device.
    void QueueBlock();
    // Copies source into the ring slot at the next index and submits it; when the device takes
    // it, counts it and advances the index. Under the lock.
    bool SubmitCopy(const uint8_t* source);
};

// The base of the outputs that play through a device of the host: they know the program's
// main window (handed over when NeedsNoWindow is false, and copied by Clone) and whether their
// device is ready.
class HostSoundOutput : public SoundOutput {
public:
    bool NeedsNoWindow() const override;
    void SetOwnerWindow(int64_t window) { ownerWindow_ = window; }
    int64_t OwnerWindow() const { return ownerWindow_; }
    bool IsDeviceOpen() const { return open_; }

protected:
    int64_t ownerWindow_ = 0;
    // The device is ready; cleared under the lock before the device is torn down, so that a
    // completion arriving later does nothing.
    std::atomic<bool> open_ = false;
};

}  // namespace emu
