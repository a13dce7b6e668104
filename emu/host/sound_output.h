// SPDX-License-Identifier: GPL-2.0-or-later
// One audio stream from the emulated machine to the host. Every 20 ms of guest time a device fills
// a 32-bit mix buffer; the output converts it into a block of 8- or 16-bit PCM samples, keeps a
// ring of such blocks and hands them to the host device. The base class is the output "No Sound":
// it converts and queues blocks and plays nothing. Host outputs derive from it and submit blocks.
#pragma once

#include <cstdint>
#include <memory>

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
    uint64_t submitted_ = 0;
    uint64_t completed_ = 0;
    bool busy_ = false;
    // While set, CommitBlock keeps the number of blocks in flight below a sixth of the ring.
    bool queueLimit_ = false;
    bool stopped_ = false;

private:
    void WriteSample(uint8_t* block, int32_t position, int32_t value) const;
};

}  // namespace emu
