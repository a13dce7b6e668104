// SPDX-License-Identifier: GPL-2.0-or-later
// "Desktop audio": plays the stream through the desktop's sound server (Qt Multimedia). A
// player pulls a ring of block count x block size bytes in a loop; the output counts no queued
// blocks but writes each committed block a fixed distance ahead of where the player plays,
// correcting its lead from the two cursors at every block:
// - the play cursor: the bytes the player has played, and the write cursor: the bytes it has
//   taken from the ring, both modulo the ring's size and counted in blocks;
// - a new stream starts 6 blocks ahead of the play cursor; a lead below 6 also fills the
//   following slots with the same block so that the writer ends 6 blocks ahead; a lead of 10
//   to 15 is shortened by 2 at each block; a lead above 15 restarts at the play cursor;
// - slots nearer to the play cursor than the write cursor are never written (the player took
//   them already).
// Everything runs on the emulation thread; the player lives on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emu/host/sound_output.h"

namespace app {

// The looping buffer between the output (which writes slots) and the player (which reads on).
class AudioRing {
public:
    // Zero bytes of the new size; the reading position back at 0.
    void Reset(size_t bytes);
    size_t Size() const;
    // Writes length bytes from offset on, continuing at 0 past the end.
    void Write(size_t offset, const uint8_t* data, size_t length);
    // Copies length bytes from the reading position on, looping, and advances it.
    void Read(uint8_t* out, size_t length);
    // Bytes read since Reset.
    uint64_t BytesRead() const { return bytesRead_; }
    uint8_t At(size_t offset) const;

private:
    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    size_t readPosition_ = 0;
    std::atomic<uint64_t> bytesRead_ = 0;
};

// The device side: plays a ring in a loop.
class RingPlayer {
public:
    virtual ~RingPlayer() = default;
    // Starts playing ring in a loop, mono rate Hz samples of bits (8 unsigned, 16 signed). False
    // with the reason in *error.
    virtual bool Start(int32_t rate, int32_t bits, AudioRing* ring, std::string* error) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Bytes played and bytes taken from the ring since Start; false when unknown.
    virtual bool GetCursors(uint64_t* played, uint64_t* taken) = 0;
};

using RingPlayerFactory = std::function<std::unique_ptr<RingPlayer>()>;

class DesktopAudioOutput : public emu::HostSoundOutput {
public:
    // Lead in blocks that the writer keeps ahead of the play cursor.
    static constexpr int32_t kLead = 6;

    // Plays through players made by factory (the Qt Multimedia player when empty).
    explicit DesktopAudioOutput(RingPlayerFactory factory = {});
    ~DesktopAudioOutput() override;

    // Writes ring block index into the player's ring (see above); false when closed or when the
    // cursors cannot be read.
    bool SubmitBlock(int32_t index) override;
    // Needs the owner window. False when already open, for arguments that are not positive or
    // a rate that is not a multiple of the block count, or when no player can be started.
    bool Open(int32_t rate, int32_t bits, int32_t blocks) override;
    void Close() override;
    std::unique_ptr<emu::SoundOutput> Clone() const override;
    // Pauses the player; the ring keeps its blocks and the next block plays again.
    void Stop() override;
    const char* GetName() const override;

    // The slot that the next block goes to; -1 until the first block after Open.
    int32_t WriteBlock() const { return writeBlock_; }
    const AudioRing& Ring() const { return ring_; }

private:
    RingPlayerFactory factory_;
    std::unique_ptr<RingPlayer> player_;
    AudioRing ring_;
    // SubmitBlock or Stop is running.
    bool writing_ = false;
    int32_t writeBlock_ = -1;
};

}  // namespace app
