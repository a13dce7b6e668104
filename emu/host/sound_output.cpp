// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/host/sound_output.h"

#include <cstring>
#include <utility>

namespace emu {

namespace {

// Default clip ranges of the two sample widths.
constexpr int32_t kHigh8 = 255;
// There is no low bound for 8 bits here because low_ starts at 0, already the bottom of an
// unsigned byte.
constexpr int32_t kLow16 = -32768;
constexpr int32_t kHigh16 = 32767;
// Blocks that may be in flight after a top-up.
constexpr uint32_t kTopUpLimit = 5;
// Blocks that a completion keeps in flight by replaying the last one.
constexpr uint32_t kRefillLimit = 4;

}  // namespace

void SoundOutput::NoteOpenFailure(const common::NarrowString& reason) {
    common::LockGuard guard(&failureLock_);
    openFailure_ = reason;
    openFailed_ = true;
}

// Taking clears the flag, so each noted reason is handed out once; a later note overwrites one
// that was not taken. A null pointer still consumes it.
bool SoundOutput::TakeOpenFailure(common::NarrowString* reason) {
    common::LockGuard guard(&failureLock_);
    if (!openFailed_) {
        return false;
    }
    openFailed_ = false;
    if (reason != nullptr) {
        *reason = openFailure_;
    }
    return true;
}

// The base refuses the block, so QueueBlock leaves submitted_ alone and its top-up loop ends at
// the first SubmitCopy.
bool SoundOutput::SubmitBlock(int32_t /*index*/) {
    return false;
}

SoundOutput::~SoundOutput() {
    // Only the base's Close can run here; a host output closes its device in its own
    // destructor.
    SoundOutput::Close();
}

bool SoundOutput::Open(int32_t rate, int32_t bits, int32_t blocks) {
    submitted_ = 0;
    completed_ = 0;
    blockSize_ = 0;
    if (IsOpen() || rate <= 0 || (bits != 8 && bits != 16) || blocks < 1 || blocks > rate) {
        return false;
    }
    rate_ = rate;
    bits_ = bits;
    blockCount_ = blocks;
    nextBlock_ = 0;
    selector_ = true;
    // Whole division: a rate of 44100 with 50 blocks gives 882 samples, which makes 1764 bytes at
    // 16 bits. The check that blocks is at most rate keeps this at 1 or more.
    samplesPerBlock_ = rate / blocks;
    for (auto& buffer : mix_) {
        buffer = std::make_unique<int32_t[]>(static_cast<size_t>(samplesPerBlock_));
        for (int32_t i = 0; i < samplesPerBlock_; ++i) {
            buffer[i] = kNoSample;
        }
    }
    if (bits == 8) {
        // A bound of 0 counts as unset and gets the default; any other value already there is
        // kept.
        if (high_ == 0) {
            high_ = kHigh8;
        }
    } else {
        if (low_ == 0) {
            low_ = kLow16;
        }
        if (high_ == 0) {
            high_ = kHigh16;
        }
    }
    // CommitBlock accepts a value between low_ and high_, so reversed bounds would reject every
    // sample.
    if (low_ > high_) {
        std::swap(low_, high_);
    }
    blockSize_ = samplesPerBlock_ * (bits / 8);
    blocks_ = std::make_unique<std::unique_ptr<uint8_t[]>[]>(static_cast<size_t>(blocks));
    for (int32_t b = 0; b < blocks; ++b) {
        blocks_[b] = std::make_unique<uint8_t[]>(static_cast<size_t>(blockSize_));
        for (int32_t i = 0; i < samplesPerBlock_; ++i) {
            WriteSample(blocks_[b].get(), i, low_);
        }
    }
    // Gaps at the start of the first block repeat this value, the same level that fills the new
    // ring.
    lastSample_ = low_;
    busy_ = false;
    queueLimit_ = true;
    stopped_ = false;
    return true;
}

void SoundOutput::Close() {
    // Waits for a completion that is using the ring. One that comes later finds blockSize_ at 0
    // and returns before it touches the freed blocks.
    common::LockGuard guard(&lock_);
    stopped_ = true;
    blockSize_ = 0;
    // A completion that arrives late then finds enough blocks in flight to submit nothing.
    submitted_ = 0xFFFF;
    completed_ = 0;
    FreeBuffers();
}

void SoundOutput::FreeBuffers() {
    mix_[0].reset();
    mix_[1].reset();
    blocks_.reset();
    blockCount_ = 0;
}

std::unique_ptr<SoundOutput> SoundOutput::Clone() const {
    return std::make_unique<SoundOutput>();
}

bool SoundOutput::NeedsNoWindow() const {
    return true;
}

// Setting stopped_ ends the refill loop of OnBlockDone; the next CommitBlock clears it again.
void SoundOutput::Stop() {
    common::LockGuard guard(&lock_);
    stopped_ = true;
    for (int32_t b = 0; b < blockCount_; ++b) {
        std::memset(blocks_[b].get(), 0, static_cast<size_t>(blockSize_));
    }
}

const char* SoundOutput::GetName() const {
    return "No Sound";
}

int32_t* SoundOutput::SwapMixBuffer(int32_t* samples, int32_t* low, int32_t* high) {
    if (!IsOpen()) {
        return nullptr;
    }
    // Open sets the selector to true, so the first call returns buffer 0 and the second buffer 1.
    // A CommitBlock after the second call reads buffer 0.
    selector_ = !selector_;
    *samples = samplesPerBlock_;
    *low = low_;
    *high = high_;
    return mix_[selector_ ? 1 : 0].get();
}

const uint8_t* SoundOutput::Block(int32_t index) const {
    if (index < 0 || index >= blockCount_) {
        return nullptr;
    }
    return blocks_[index].get();
}

void SoundOutput::WriteSample(uint8_t* block, int32_t position, int32_t value) const {
    if (bits_ == 8) {
        block[position] = static_cast<uint8_t>(value);
    } else {
        // The bytes are split from an unsigned value, low byte first whatever the host's own
        // order: -2 becomes 0xFFFE and is stored as FE FF.
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(value));
        block[2 * position] = static_cast<uint8_t>(sample & 0xFF);
        block[2 * position + 1] = static_cast<uint8_t>(sample >> 8);
    }
}

void SoundOutput::CommitBlock() {
    if (busy_ || !IsOpen()) {
        return;
    }
    {
        // A completion running now finishes before busy is set; later ones see it and wait.
        common::LockGuard guard(&lock_);
        // The lock is released during the conversion, and busy_ stands in for it: a completion
        // meanwhile is counted but starts no refill, so the block being written is not submitted
        // half done.
        busy_ = true;
        stopped_ = false;
    }

    // The device filled the buffer that SwapMixBuffer handed out the time before the last.
    int32_t* source = mix_[selector_ ? 0 : 1].get();
    uint8_t* block = blocks_[nextBlock_].get();
    for (int32_t i = 0; i < samplesPerBlock_; ++i) {
        const int32_t value = source[i];
        // kNoSample lies above the default upper bounds, so this one range test also finds the
        // gaps.
        if (value >= low_ && value <= high_) {
            lastSample_ = value;
            // Marks the entry as used, so that the device finds no old sample here when it gets
            // this buffer again.
            source[i] = kNoSample;
        }
        WriteSample(block, i, lastSample_);
    }

    // Queueing and the end of busy_ share one lock, so a waiting completion sees the queue with
    // the new block already in it.
    common::LockGuard guard(&lock_);
    QueueBlock();
    busy_ = false;
}

void SoundOutput::QueueBlock() {
    // Without the limit the block goes straight to the device; the index advances whether or not
    // it is taken, and submitted_ stays as it is.
    if (!queueLimit_) {
        SubmitBlock(nextBlock_);
        nextBlock_ = (nextBlock_ + 1) % blockCount_;
        return;
    }
    uint32_t inFlight = static_cast<uint32_t>(submitted_ - completed_);
    // A ring of 50 blocks gives a limit of 8. A dropped block leaves the index where it is, so the
    // next commit overwrites the same slot.
    if (inFlight >= static_cast<uint32_t>(blockCount_ / 6)) {
        return;  // dropped: enough is queued
    }
    const uint8_t* converted = blocks_[nextBlock_].get();
    const bool taken = SubmitBlock(nextBlock_);
    nextBlock_ = (nextBlock_ + 1) % blockCount_;
    if (taken) {
        ++submitted_;
    }
    // Keep the host device fed with copies when few blocks are queued.
    while (inFlight < kTopUpLimit && SubmitCopy(converted)) {
        ++inFlight;
    }
}

bool SoundOutput::SubmitCopy(const uint8_t* source) {
    uint8_t* target = blocks_[nextBlock_].get();
    // In a ring of one block the next slot is the source itself, and memcpy must not be given
    // overlapping memory.
    if (target != source) {
        std::memcpy(target, source, static_cast<size_t>(blockSize_));
    }
    // A refusal leaves count and index alone, so the slot is reused later and the caller's loop
    // ends.
    if (!SubmitBlock(nextBlock_)) {
        return false;
    }
    ++submitted_;
    nextBlock_ = (nextBlock_ + 1) % blockCount_;
    return true;
}

void SoundOutput::OnBlockDone() {
    common::LockGuard guard(&lock_);
    // Counted before the early returns, since QueueBlock needs the right number in flight even
    // when no refill happens here.
    ++completed_;
    if (busy_ || blockSize_ == 0) {
        return;
    }
    uint32_t inFlight = static_cast<uint32_t>(submitted_ - completed_);
    if (inFlight >= kRefillLimit) {
        return;
    }
    // The last block queued: the one before the next index.
    const int32_t last = (nextBlock_ + blockCount_ - 1) % blockCount_;
    // Adding blockCount_ avoids a negative remainder: with 50 blocks and next index 0, last is 49.
    // The pointer stays on that block while the index moves on.
    const uint8_t* source = blocks_[last].get();
    // With two blocks left in flight this submits two copies, or fewer when the device refuses
    // one.
    while (!busy_ && !stopped_ && SubmitCopy(source)) {
        if (++inFlight >= kRefillLimit) {
            return;
        }
    }
}

// ---- HostSoundOutput ------------------------------------------------------------------------

bool HostSoundOutput::NeedsNoWindow() const {
    return false;
}

}  // namespace emu
