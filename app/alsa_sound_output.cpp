// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/alsa_sound_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace app {

namespace {

std::atomic<uint32_t> gLastVolume = 0;
// A channel of the restored volume that is 0 comes back at this level.
constexpr uint32_t kRestoreLevel = 0x1000;
// Blocks in the device's buffer.
constexpr int32_t kBufferBlocks = 2;
// How long Close waits for a write in progress before it leaves the device to the writer.
constexpr auto kCloseWait = std::chrono::seconds(1);

}  // namespace

AlsaSoundOutput::AlsaSoundOutput(std::string pcmName, PcmFactory factory)
    : pcmName_(std::move(pcmName)), factory_(std::move(factory)) {}

AlsaSoundOutput::~AlsaSoundOutput() {
    AlsaSoundOutput::Close();
}

uint32_t AlsaSoundOutput::LastVolume() {
    return gLastVolume;
}

void AlsaSoundOutput::SetLastVolume(uint32_t volume) {
    gLastVolume = volume;
}

std::unique_ptr<emu::SoundOutput> AlsaSoundOutput::Clone() const {
    auto copy = std::make_unique<AlsaSoundOutput>(pcmName_, factory_);
    copy->SetOwnerWindow(ownerWindow_);
    return copy;
}

const char* AlsaSoundOutput::GetName() const {
    return "ALSA";
}

void AlsaSoundOutput::RestoreVolume() {
    restorePending_ = false;
    uint32_t volume = savedVolume_ != 0 ? savedVolume_ : LastVolume();
    if ((volume >> 16) == 0) {
        volume |= kRestoreLevel << 16;
    }
    if ((volume & 0xFFFF) == 0) {
        volume |= kRestoreLevel;
    }
    volume_ = volume;
    savedVolume_ = 0;
}

bool AlsaSoundOutput::Open(int32_t rate, int32_t bits, int32_t blocks) {
    openError_.Clear();
    if (shared_ || rate <= 0 || blocks <= 0 || (bits != 8 && bits != 16) || rate % blocks != 0) {
        return false;
    }
    {
        common::LockGuard guard(&lock_);
        if (restorePending_) {
            RestoreVolume();
        }
    }
    std::unique_ptr<PcmDevice> pcm = factory_ ? factory_() : std::make_unique<AlsaPcm>();
    const int32_t frames = rate / blocks;
    std::string error = "no device";
    if (!pcm || !pcm->Open(pcmName_, rate, bits, frames, kBufferBlocks * frames, &error)) {
        std::fprintf(stderr, "ALSA: cannot open PCM \"%s\": %s\n", pcmName_.c_str(), error.c_str());
        // The same reason for the debugger console.
        openError_.AppendFormat("Can not open ALSA PCM \"%s\" (%s)", pcmName_.c_str(),
                                error.c_str());
        return false;
    }
    shared_ = std::make_shared<SharedPcm>();
    shared_->pcm = std::move(pcm);
    {
        // Muted until the first blocks have played.
        common::LockGuard guard(&lock_);
        savedVolume_ = volume_;
        restorePending_ = true;
        if (savedVolume_ != 0) {
            SetLastVolume(savedVolume_);
        }
        volume_ = 0;
    }
    if (!SoundOutput::Open(rate, bits, blocks)) {
        Close();
        return false;
    }
    copies_.assign(static_cast<size_t>(blocks) * static_cast<size_t>(blockSize_), 0);
    shared_->block.assign(static_cast<size_t>(blockSize_), 0);
    queue_.assign(static_cast<size_t>(blocks), 0);
    queueHead_ = 0;
    queueCount_ = 0;
    quit_ = false;
    deviceFailed_ = false;
    // The writer closes the device as it ends: the close of a device that stopped taking data
    // may not come back either.
    writer_ = std::thread([this, shared = shared_] {
        WriterLoop(shared);
        CloseDevice(*shared);
    });
    open_ = true;
    return true;
}

bool AlsaSoundOutput::SubmitBlock(int32_t index) {
    if (!open_ || deviceFailed_) {
        return false;
    }
    // A slot still in the writer's hands is never taken again (only a ring of fewer blocks than
    // can be in flight would try).
    if (submitted_ - completed_ >= static_cast<uint64_t>(blockCount_)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(queueMutex_);
    const size_t size = static_cast<size_t>(blockSize_);
    std::memcpy(copies_.data() + static_cast<size_t>(index) * size, Block(index), size);
    queue_[(queueHead_ + queueCount_) % queue_.size()] = index;
    ++queueCount_;
    queueReady_.notify_one();
    return true;
}

void AlsaSoundOutput::WriterLoop(std::shared_ptr<SharedPcm> shared) {
    using Clock = std::chrono::steady_clock;
    const size_t size = static_cast<size_t>(blockSize_);
    const auto blockTime = std::chrono::nanoseconds(static_cast<int64_t>(samplesPerBlock_) *
                                                    1'000'000'000 / static_cast<int64_t>(rate_));
    // When everything written so far has played, counted from the wall clock. A real device
    // blocks in Write when its buffer is full; a sink without a clock of its own (a file or
    // null plugin) takes everything at once, and the refills of the completed blocks would then
    // spin. The writer therefore never runs more than the device's buffer ahead of the clock.
    Clock::time_point playedOut = Clock::now();
    for (;;) {
        int32_t index = 0;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            queueReady_.wait(lock, [this] { return quit_ || queueCount_ > 0; });
            if (quit_) {
                return;
            }
            index = queue_[queueHead_];
            queueHead_ = (queueHead_ + 1) % queue_.size();
            --queueCount_;
            if (!deviceFailed_) {
                // The block fits once the buffer holds at most one block less than it can.
                const Clock::time_point due = playedOut - (kBufferBlocks - 1) * blockTime;
                if (queueReady_.wait_until(lock, due, [this] { return quit_; })) {
                    return;
                }
            }
        }
        if (deviceFailed_) {
            continue;
        }
        {
            // The block is written from the shared copy: a write that never comes back
            // keeps no hold on the output.
            std::lock_guard<std::mutex> lock(queueMutex_);
            std::memcpy(shared->block.data(), copies_.data() + static_cast<size_t>(index) * size,
                        size);
        }
        ApplyVolume(shared->block.data(), blockSize_);
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->stopping) {
                return;
            }
            shared->inDevice = true;
        }
        std::string error;
        const bool written = shared->pcm->Write(shared->block.data(), samplesPerBlock_, &error);
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->inDevice = false;
            shared->changed.notify_all();
            if (shared->leftBehind) {
                // Close went on without this write: the output may be gone.
                return;
            }
        }
        if (!written) {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (quit_) {
                return;
            }
            // Nothing is counted from now on: the base stops submitting once enough blocks
            // are in flight, instead of refilling a dead device in a loop.
            deviceFailed_ = true;
            std::fprintf(stderr, "ALSA: cannot write to PCM \"%s\": %s\n", pcmName_.c_str(),
                         error.c_str());
            continue;
        }
        // A device that ran dry starts playing the block now.
        const Clock::time_point now = Clock::now();
        playedOut = std::max(playedOut, now) + blockTime;
        // A card plays by its own clock, which never agrees exactly with the host's: one that
        // runs faster has played more than the wall clock says and would run dry at every block
        // once the difference reached its buffer. What it still holds is the better count; a
        // device that holds less than the block just written has no clock, and the wall clock
        // stays the pace. A card is never taken to run more than a quarter faster, so that a
        // device that miscounts cannot make the writer spin. A count beyond the buffer never
        // pulls the pace forward, and is cut to the buffer before it is turned into time (a
        // count past all reason would overflow it).
        const int64_t queued = std::min<int64_t>(shared->pcm->QueuedFrames(),
                                                 int64_t{kBufferBlocks} * samplesPerBlock_);
        if (queued >= samplesPerBlock_) {
            const Clock::time_point byDevice =
                now + std::chrono::nanoseconds(queued * 1'000'000'000 / rate_);
            playedOut = std::max(std::min(playedOut, byDevice), playedOut - blockTime / 4);
        }
        BlockWritten();
    }
}

void AlsaSoundOutput::BlockWritten() {
    common::LockGuard guard(&lock_);
    if (!open_) {
        return;
    }
    OnBlockDone();
    if (restorePending_ && completed_ > static_cast<uint64_t>(blockCount_ / 8)) {
        RestoreVolume();
    }
}

void AlsaSoundOutput::ApplyVolume(uint8_t* data, int32_t bytes) const {
    const uint32_t volume = volume_;
    if (volume == kFullVolume) {
        return;
    }
    // One channel: the mean of the two.
    const int32_t level = static_cast<int32_t>(((volume & 0xFFFF) + (volume >> 16)) / 2);
    if (bits_ == 8) {
        for (int32_t i = 0; i < bytes; ++i) {
            data[i] = static_cast<uint8_t>(128 + (data[i] - 128) * level / 0xFFFF);
        }
        return;
    }
    for (int32_t i = 0; i + 1 < bytes; i += 2) {
        const auto sample = static_cast<int16_t>(data[i] | data[i + 1] << 8);
        const auto scaled = static_cast<uint16_t>(sample * level / 0xFFFF);
        data[i] = static_cast<uint8_t>(scaled & 0xFF);
        data[i + 1] = static_cast<uint8_t>(scaled >> 8);
    }
}

void AlsaSoundOutput::CloseDevice(SharedPcm& shared) {
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.inDevice = true;
        shared.changed.notify_all();
    }
    shared.pcm->Close();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.inDevice = false;
    shared.closed = true;
    shared.changed.notify_all();
}

void AlsaSoundOutput::StopDevice() {
    if (writer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            quit_ = true;
            queueReady_.notify_one();
        }
        shared_->pcm->Interrupt();
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        // The writer ends and closes the device. A device that stopped taking data (a pipe whose
        // command stopped reading) holds a write however it is interrupted, and its close waits
        // for the command to end: after the wait, a writer inside the device is left to close it
        // once the call returns. Anywhere else it still uses the output and is waited for.
        shared_->changed.wait_for(lock, kCloseWait, [this] { return shared_->closed; });
        shared_->changed.wait(lock, [this] { return shared_->closed || shared_->inDevice; });
        if (shared_->closed) {
            lock.unlock();
            writer_.join();
        } else {
            shared_->leftBehind = true;
            lock.unlock();
            writer_.detach();
            std::fprintf(stderr, "ALSA: PCM \"%s\" does not answer; it is closed when it does\n",
                         pcmName_.c_str());
        }
        shared_.reset();
    }
    if (shared_) {
        shared_->pcm->Close();
        shared_.reset();
    }
    queueCount_ = 0;
}

void AlsaSoundOutput::Close() {
    {
        // Completions from now on do nothing.
        common::LockGuard guard(&lock_);
        open_ = false;
        if (restorePending_) {
            RestoreVolume();
        }
    }
    StopDevice();
    copies_.clear();
    queue_.clear();
    SoundOutput::Close();
}

}  // namespace app
