// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/desktop_audio_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/desktop_audio_player.h"

namespace app {

namespace {

// A lead beyond this restarts the writer at the play cursor.
constexpr int32_t kMaxLead = 15;
// A lead beyond this is shortened by kLeadCut at each block.
constexpr int32_t kLongLead = 9;
// A lead of 10 becomes 8 and one of 15 becomes 13.
constexpr int32_t kLeadCut = 2;
// The writer fills slots up to this distance ahead of the play cursor.
constexpr int32_t kFillDistance = DesktopAudioOutput::kLead - 1;

}  // namespace

// ---- AudioRing ------------------------------------------------------------------------------

void AudioRing::Reset(size_t bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    bytes_.assign(bytes, 0);
    readPosition_ = 0;
    bytesRead_ = 0;
}

size_t AudioRing::Size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return bytes_.size();
}

// Copies in parts that end at the ring's end: in a ring of 100 bytes, 25 bytes at offset 90 go 10
// to the end and 15 to the start. The empty ring has to return early, as the modulo would divide
// by zero.
void AudioRing::Write(size_t offset, const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> guard(mutex_);
    const size_t size = bytes_.size();
    if (size == 0) {
        return;
    }
    offset %= size;
    while (length > 0) {
        const size_t part = std::min(length, size - offset);
        std::memcpy(bytes_.data() + offset, data, part);
        data += part;
        length -= part;
        offset = 0;
    }
}

// Never runs short: without new writes the reader goes round and repeats what the ring holds.
// readPosition_ wraps, while bytesRead_ keeps the running total and does not count the silence
// given out for an empty ring.
void AudioRing::Read(uint8_t* out, size_t length) {
    std::lock_guard<std::mutex> guard(mutex_);
    const size_t size = bytes_.size();
    if (size == 0) {
        std::memset(out, 0, length);
        return;
    }
    bytesRead_ += length;
    while (length > 0) {
        const size_t part = std::min(length, size - readPosition_);
        std::memcpy(out, bytes_.data() + readPosition_, part);
        out += part;
        length -= part;
        readPosition_ = (readPosition_ + part) % size;
    }
}

uint8_t AudioRing::At(size_t offset) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return offset < bytes_.size() ? bytes_[offset] : 0;
}

// ---- DesktopAudioOutput ---------------------------------------------------------------------

DesktopAudioOutput::DesktopAudioOutput(RingPlayerFactory factory) : factory_(std::move(factory)) {}

DesktopAudioOutput::~DesktopAudioOutput() {
    DesktopAudioOutput::Close();
}

// The copy shares no stream state and starts closed. It needs the owner window because Open
// refuses to run without one.
std::unique_ptr<emu::SoundOutput> DesktopAudioOutput::Clone() const {
    auto copy = std::make_unique<DesktopAudioOutput>(factory_);
    copy->SetOwnerWindow(ownerWindow_);
    return copy;
}

const char* DesktopAudioOutput::GetName() const {
    return "Desktop audio";
}

bool DesktopAudioOutput::Open(int32_t rate, int32_t bits, int32_t blocks) {
    openError_.Clear();
    if (player_) {
        return false;
    }
    if (ownerWindow_ == 0) {
        openError_.Assign("Can not open desktop audio (no window to play for)", -1);
        return false;
    }
    open_ = false;
    // The rate must divide evenly into blocks: 44100 in 8 blocks leaves 4 over and is refused.
    if (rate < 1 || bits < 1 || blocks < 1 || rate % blocks != 0 ||
        !SoundOutput::Open(rate, bits, blocks)) {
        return false;
    }
    // Start is handed the ring's address, so the ring gets its size first, one slot for each
    // block.
    ring_.Reset(static_cast<size_t>(blockCount_) * static_cast<size_t>(blockSize_));
    std::unique_ptr<RingPlayer> player = factory_ ? factory_() : MakeQtRingPlayer();
    std::string error = "no player";
    if (!player || !player->Start(rate, bits, &ring_, &error)) {
        std::fprintf(stderr, "Desktop audio: %s\n", error.c_str());
        // The same reason for the console and the window.
        Close();
        openError_.Format("Can not open desktop audio (%s)", error.c_str());
        return false;
    }
    player_ = std::move(player);
    open_ = true;
    // Every committed block is handed on: the lead, not a count, limits what is queued.
    queueLimit_ = false;
    writing_ = false;
    // No write position yet: the first SubmitBlock places it kLead blocks ahead of the play
    // cursor.
    writeBlock_ = -1;
    return true;
}

void DesktopAudioOutput::Close() {
    open_ = false;
    if (player_) {
        player_->Stop();
        player_.reset();
    }
    SoundOutput::Close();
}

// Only pauses: player, ring and write position stay, and a later SubmitBlock starts the player
// again. writing_ turns away a SubmitBlock that arrives during the pause call.
void DesktopAudioOutput::Stop() {
    if (writing_ || !open_) {
        return;
    }
    writing_ = true;
    player_->Pause();
    writing_ = false;
}

bool DesktopAudioOutput::SubmitBlock(int32_t index) {
    if (writing_ || !open_) {
        return false;
    }
    writing_ = true;
    uint64_t played = 0;
    uint64_t taken = 0;
    // open_ is tested again because the output may have been closed during the call.
    if (!player_->GetCursors(&played, &taken) || !open_) {
        writing_ = false;
        return false;
    }
    const int32_t count = blockCount_;
    const uint64_t unit = static_cast<uint64_t>(blockSize_);
    const uint64_t ringBytes = unit * static_cast<uint64_t>(count);
    // With 16 blocks of 100 bytes, a count of 1750 is byte 150 of the ring, so slot 1.
    const auto playBlock = static_cast<int32_t>(played % ringBytes / unit);
    // How many blocks the player has taken beyond the play cursor.
    int32_t gap = static_cast<int32_t>(taken % ringBytes / unit) - playBlock;
    while (gap < 0) {
        gap += count;
    }
    if (writeBlock_ < 0) {
        writeBlock_ = (playBlock + kLead) % count;
    }
    int32_t lead = writeBlock_ - playBlock;
    while (lead < 0) {
        lead += count;
    }
    int32_t distance = lead;
    // Slot distances stay below the block count, so a writer the cursor has just overtaken shows
    // up as a very long lead, not a negative one. A ring of 16 blocks or fewer cannot get here.
    if (lead > kMaxLead) {
        writeBlock_ = playBlock;
        distance = 0;
    } else if (lead > kLongLead) {
        writeBlock_ -= kLeadCut;
        if (writeBlock_ < 0) {
            writeBlock_ += count;
        }
        distance = lead - kLeadCut;
    }
    const uint8_t* block = Block(index);
    // Runs at least once, then repeats the same block until the writer is kLead ahead: a lead of
    // kLead - 2 fills two slots, a lead of kLead or more just one.
    while (open_) {
        // Slots nearer than gap have already been taken by the player, so they are stepped over
        // without writing.
        if (distance >= gap) {
            if (!player_->IsPlaying()) {
                player_->Play();
            }
            ring_.Write(static_cast<size_t>(writeBlock_) * unit, block, unit);
        }
        ++distance;
        writeBlock_ = (writeBlock_ + 1) % count;
        if (distance > kFillDistance) {
            break;
        }
    }
    writing_ = false;
    return open_;
}

}  // namespace app
