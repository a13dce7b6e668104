// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/desktop_audio_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "sound_test_support.h"

namespace app {
namespace {

using test::CommitValue;

// A player whose cursors the test sets, in blocks.
struct FakePlayerState {
    bool startFails = false;
    int32_t unit = 0;
    int32_t playBlock = 0;
    int32_t takenBlock = 0;
    bool playing = false;
    int plays = 0;
    int pauses = 0;
    int stops = 0;
    AudioRing* ring = nullptr;
};

class FakePlayer : public RingPlayer {
public:
    explicit FakePlayer(std::shared_ptr<FakePlayerState> state) : state_(std::move(state)) {}
    bool Start(int32_t rate, int32_t bits, AudioRing* ring, std::string* error) override {
        if (state_->startFails) {
            *error = "no sound server";
            return false;
        }
        state_->unit = rate / 50 * bits / 8;
        state_->ring = ring;
        state_->playing = true;
        return true;
    }
    void Stop() override { ++state_->stops; }
    bool IsPlaying() override { return state_->playing; }
    void Play() override {
        ++state_->plays;
        state_->playing = true;
    }
    void Pause() override {
        ++state_->pauses;
        state_->playing = false;
    }
    bool GetCursors(uint64_t* played, uint64_t* taken) override {
        // Somewhere inside the blocks, as real cursors are.
        *played = static_cast<uint64_t>(state_->playBlock) * state_->unit + 5;
        *taken = static_cast<uint64_t>(state_->takenBlock) * state_->unit + 17;
        return true;
    }

private:
    std::shared_ptr<FakePlayerState> state_;
};

constexpr int32_t kBlocks = 50;

class DesktopAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto state = state_;
        out_ = std::make_unique<DesktopAudioOutput>(
            [state] { return std::make_unique<FakePlayer>(state); });
        out_->SetOwnerWindow(1);
    }

    // Sets the cursors and commits a block of value.
    void Commit(int32_t playBlock, int32_t takenBlock, int32_t value) {
        state_->playBlock = playBlock;
        state_->takenBlock = takenBlock;
        CommitValue(*out_, value);
    }

    // The ring slots that hold value.
    std::vector<int32_t> SlotsWith(int32_t value) const {
        std::vector<int32_t> slots;
        const auto unit = static_cast<size_t>(out_->BlockSize());
        for (int32_t slot = 0; slot < kBlocks; ++slot) {
            const size_t at = static_cast<size_t>(slot) * unit;
            if (out_->Ring().At(at) == value && out_->Ring().At(at + unit - 1) == value) {
                slots.push_back(slot);
            }
        }
        return slots;
    }

    std::shared_ptr<FakePlayerState> state_ = std::make_shared<FakePlayerState>();
    std::unique_ptr<DesktopAudioOutput> out_;
};

TEST_F(DesktopAudioTest, FirstBlockGoesSixBlocksAheadOfThePlayCursor) {
    ASSERT_TRUE(out_->Open(44100, 8, kBlocks));
    EXPECT_EQ(out_->Ring().Size(), 50u * 882u);
    EXPECT_EQ(out_->WriteBlock(), -1);
    Commit(3, 4, 9);
    EXPECT_EQ(SlotsWith(9), (std::vector<int32_t>{9}));
    EXPECT_EQ(out_->WriteBlock(), 10);
}

TEST_F(DesktopAudioTest, WriterCorrectsItsLead) {
    struct Case {
        const char* name;
        int32_t play, taken;         // at the block after the first (write block 8)
        std::vector<int32_t> slots;  // that receive it
        int32_t writeBlock;          // afterwards
    };
    const Case cases[] = {
        // Lead 2, gap 1: distances 2 to 5 get the same block; the writer ends 6 ahead.
        {"short lead", 6, 7, {8, 9, 10, 11}, 12},
        // Lead 12 is pulled back by 2: distance 10, 11 ahead afterwards.
        {"long lead", 46, 46, {6}, 7},
        // Lead 20 restarts at the play block; slots before the taken one stay unwritten.
        {"lost lead", 38, 40, {40, 41, 42, 43}, 44},
        // The player took more than the lead: nothing can be written in time.
        {"player ahead", 3, 11, {}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(out_->Open(44100, 8, kBlocks));
        Commit(1, 1, 1);
        ASSERT_EQ(out_->WriteBlock(), 8);
        Commit(c.play, c.taken, 2);
        EXPECT_EQ(SlotsWith(2), c.slots);
        EXPECT_EQ(out_->WriteBlock(), c.writeBlock);
    }
}

TEST_F(DesktopAudioTest, LeadOfTenIsPulledBackAgainAtTheNextBlock) {
    ASSERT_TRUE(out_->Open(44100, 8, kBlocks));
    Commit(1, 1, 1);    // write block 8
    Commit(46, 46, 2);  // lead 12: slot 6, then write block 7
    ASSERT_EQ(SlotsWith(2), (std::vector<int32_t>{6}));
    Commit(47, 47, 3);  // lead 10: slot 5 (distance 8)
    EXPECT_EQ(SlotsWith(3), (std::vector<int32_t>{5}));
    EXPECT_EQ(out_->WriteBlock(), 6);
}

TEST_F(DesktopAudioTest, AWriteAtTheRingEndContinuesAtOffsetZero) {
    ASSERT_TRUE(out_->Open(44100, 8, kBlocks));
    Commit(43, 43, 4);
    EXPECT_EQ(SlotsWith(4), (std::vector<int32_t>{49}));
    EXPECT_EQ(out_->WriteBlock(), 0);
    Commit(44, 44, 5);
    EXPECT_EQ(SlotsWith(5), (std::vector<int32_t>{0}));
    EXPECT_EQ(out_->Ring().At(0), 5);
}

TEST_F(DesktopAudioTest, StopPausesAndTheNextBlockPlaysAgain) {
    ASSERT_TRUE(out_->Open(44100, 8, kBlocks));
    Commit(0, 0, 1);
    out_->Stop();
    EXPECT_EQ(state_->pauses, 1);
    EXPECT_FALSE(state_->playing);
    EXPECT_EQ(SlotsWith(1).size(), 1u);  // the ring keeps its blocks
    Commit(0, 0, 2);
    EXPECT_EQ(state_->plays, 1);
    EXPECT_TRUE(state_->playing);
    out_->Close();
    EXPECT_EQ(state_->stops, 1);
    out_->Stop();  // closed: nothing
    EXPECT_EQ(state_->pauses, 1);
}

TEST_F(DesktopAudioTest, OpenNeedsTheOwnerWindowAndAPlayer) {
    out_->SetOwnerWindow(0);
    EXPECT_FALSE(out_->Open(44100, 8, kBlocks));
    EXPECT_STREQ(out_->OpenError().CStr(), "Can not open desktop audio (no window to play for)");
    out_->SetOwnerWindow(1);
    EXPECT_FALSE(out_->Open(11025, 8, kBlocks));
    EXPECT_FALSE(out_->Open(44100, 12, kBlocks));
    ASSERT_TRUE(out_->Open(44100, 8, kBlocks));
    EXPECT_FALSE(out_->Open(44100, 8, kBlocks));
    std::unique_ptr<emu::SoundOutput> clone = out_->Clone();
    EXPECT_STREQ(clone->GetName(), "Desktop audio");
    EXPECT_FALSE(clone->NeedsNoWindow());
    EXPECT_EQ(static_cast<emu::HostSoundOutput*>(clone.get())->OwnerWindow(), 1);
    EXPECT_TRUE(clone->Open(44100, 8, kBlocks));

    state_->startFails = true;
    auto failing = out_->Clone();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(failing->Open(44100, 8, kBlocks));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Desktop audio: no sound server\n");
    // The same reason for the console and the window.
    EXPECT_STREQ(failing->OpenError().CStr(), "Can not open desktop audio (no sound server)");
    EXPECT_FALSE(failing->IsOpen());
}

// The desktop's sound server through Qt Multimedia: without one the line is printed and the
// stream stays silent; with one the stream plays.
TEST(DesktopAudioPlayerTest, PlaysOrSaysThereIsNoSoundServer) {
    DesktopAudioOutput out;
    out.SetOwnerWindow(1);
    ::testing::internal::CaptureStderr();
    const bool opened = out.Open(44100, 8, kBlocks);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    if (!opened) {
        EXPECT_THAT(printed, ::testing::HasSubstr("Desktop audio: no sound server\n"));
        return;
    }
    for (int block = 0; block < 10; ++block) {
        CommitValue(out, 128);
    }
    EXPECT_GE(out.WriteBlock(), 0);
    out.Close();
}

}  // namespace
}  // namespace app
