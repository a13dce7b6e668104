// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/host/sound_output.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace emu {
namespace {

constexpr int32_t kNone = SoundOutput::kNoSample;

// An output whose device takes every block and never finishes one unless told to, so that the
// number of blocks in flight is under the test's control.
class QueueProbe : public SoundOutput {
public:
    bool SubmitBlock(int32_t index) override {
        submittedIndices.push_back(index);
        return true;
    }
    void SetInFlight(uint64_t count) { submitted_ = completed_ + count; }
    uint64_t InFlight() const { return submitted_ - completed_; }

    // Written under the output's lock, as the submissions are.
    std::vector<int32_t> submittedIndices;
};

// Fills the buffer that the next commit converts: the commit after the following swap.
void CommitSamples(SoundOutput& out, const std::vector<int32_t>& samples) {
    int32_t count = 0;
    int32_t low = 0;
    int32_t high = 0;
    int32_t* buffer = out.SwapMixBuffer(&count, &low, &high);
    ASSERT_NE(buffer, nullptr);
    for (size_t i = 0; i < samples.size(); ++i) {
        buffer[i] = samples[i];
    }
    out.CommitBlock();  // converts the buffer of the previous period
    out.SwapMixBuffer(&count, &low, &high);
    out.CommitBlock();  // converts the samples above
}

TEST(SoundOutputTest, OpenPreparesBlocksAndClipRangeOfEachWidth) {
    SoundOutput out8;
    ASSERT_TRUE(out8.Open(44100, 8, 50));
    EXPECT_EQ(out8.SamplesPerBlock(), 882);
    EXPECT_EQ(out8.BlockSize(), 882);
    int32_t count = 0;
    int32_t low = -1;
    int32_t high = -1;
    int32_t* mix = out8.SwapMixBuffer(&count, &low, &high);
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(count, 882);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 255);
    EXPECT_EQ(mix[0], kNone);
    EXPECT_EQ(mix[881], kNone);
    for (int32_t b : {0, 49}) {
        const uint8_t* block = out8.Block(b);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[881], 0);
    }

    SoundOutput out16;
    ASSERT_TRUE(out16.Open(22050, 16, 50));
    EXPECT_EQ(out16.BlockSize(), 882);
    out16.SwapMixBuffer(&count, &low, &high);
    EXPECT_EQ(count, 441);
    EXPECT_EQ(low, -32768);
    EXPECT_EQ(high, 32767);
    // Blocks start at the low bound: 8000h little-endian.
    EXPECT_EQ(out16.Block(0)[0], 0x00);
    EXPECT_EQ(out16.Block(0)[1], 0x80);
}

TEST(SoundOutputTest, OpenRefusesBadArgumentsAndASecondOpen) {
    struct Case {
        int32_t rate, bits, blocks;
    };
    for (const Case c : {Case{44100, 8, 0}, Case{40, 8, 41}, Case{44100, 12, 50}, Case{0, 8, 1},
                         Case{-50, 16, 1}}) {
        SoundOutput out;
        EXPECT_FALSE(out.Open(c.rate, c.bits, c.blocks))
            << c.rate << " " << c.bits << " " << c.blocks;
        EXPECT_FALSE(out.IsOpen());
    }
    SoundOutput out;
    ASSERT_TRUE(out.Open(8000, 8, 50));
    EXPECT_FALSE(out.Open(8000, 8, 50));
    EXPECT_TRUE(out.IsOpen());
}

TEST(SoundOutputTest, SwapAlternatesBuffersAndAnswersNullWhileClosed) {
    SoundOutput out;
    int32_t count = 0;
    int32_t low = 0;
    int32_t high = 0;
    EXPECT_EQ(out.SwapMixBuffer(&count, &low, &high), nullptr);
    ASSERT_TRUE(out.Open(5000, 8, 50));
    int32_t* first = out.SwapMixBuffer(&count, &low, &high);
    int32_t* second = out.SwapMixBuffer(&count, &low, &high);
    int32_t* third = out.SwapMixBuffer(&count, &low, &high);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, third);
    out.Close();
    EXPECT_EQ(out.SwapMixBuffer(&count, &low, &high), nullptr);
}

TEST(SoundOutputTest, ConversionRepeatsTheLastGoodSampleAndConsumesTakenEntries) {
    // 200 Hz and 50 blocks give blocks of 4 samples.
    SoundOutput out;
    ASSERT_TRUE(out.Open(200, 8, 50));
    int32_t count = 0;
    int32_t low = 0;
    int32_t high = 0;
    int32_t* filled = out.SwapMixBuffer(&count, &low, &high);
    ASSERT_EQ(count, 4);
    filled[0] = 10;
    filled[1] = kNone;
    filled[2] = 300;
    filled[3] = 20;

    // The first commit converts the buffer that nobody filled: the low bound throughout.
    out.CommitBlock();
    const uint8_t* first = out.Block(0);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{0, 0, 0, 0}));

    out.SwapMixBuffer(&count, &low, &high);
    out.CommitBlock();
    const uint8_t* second = out.Block(1);
    EXPECT_EQ(std::vector<uint8_t>(second, second + 4), (std::vector<uint8_t>{10, 10, 10, 20}));
    EXPECT_EQ(filled[0], kNone);
    EXPECT_EQ(filled[1], kNone);
    EXPECT_EQ(filled[2], 300);
    EXPECT_EQ(filled[3], kNone);
}

TEST(SoundOutputTest, SixteenBitSamplesAreSignedLittleEndian) {
    SoundOutput out;
    ASSERT_TRUE(out.Open(100, 16, 50));  // 2 samples per block
    CommitSamples(out, {-2, 0x1234});
    const uint8_t* block = out.Block(1);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4),
              (std::vector<uint8_t>{0xFE, 0xFF, 0x34, 0x12}));
}

TEST(SoundOutputTest, QueueLimitDropsBlocksWhenASixthOfTheRingIsInFlight) {
    QueueProbe out;
    ASSERT_TRUE(out.Open(44100, 8, 50));
    out.SetInFlight(8);
    out.CommitBlock();
    EXPECT_TRUE(out.submittedIndices.empty());
    EXPECT_EQ(out.NextBlockIndex(), 0);
    EXPECT_EQ(out.InFlight(), 8u);
}

TEST(SoundOutputTest, QueueLimitTopsUpWithCopiesOfTheConvertedBlock) {
    // The converted block goes to ring slot 0; its copies to the slots after it.
    struct Case {
        uint64_t inFlight;
        std::vector<int32_t> indices;
    };
    for (const Case& c : {Case{2, {0, 1, 2, 3}}, Case{0, {0, 1, 2, 3, 4, 5}}, Case{4, {0, 1}},
                          Case{5, {0}}, Case{7, {0}}}) {
        QueueProbe out;
        ASSERT_TRUE(out.Open(200, 8, 50));
        out.SetInFlight(c.inFlight);
        out.CommitBlock();
        EXPECT_EQ(out.submittedIndices, c.indices) << "in flight " << c.inFlight;
        EXPECT_EQ(out.NextBlockIndex(), static_cast<int32_t>(c.indices.size()));
        EXPECT_EQ(out.InFlight(), c.inFlight + c.indices.size());
    }
}

// Queues the ring blocks 0 (nobody's samples) and 1 (all 9) with six blocks in flight before,
// so that no top-up copies follow; the next index is then 2.
void QueueTwoBlocks(QueueProbe& out) {
    ASSERT_TRUE(out.Open(200, 8, 50));
    out.SetInFlight(6);
    CommitSamples(out, {9, 9, 9, 9});
    ASSERT_EQ(out.submittedIndices, (std::vector<int32_t>{0, 1}));
    out.submittedIndices.clear();
}

TEST(SoundOutputTest, CompletionReplaysTheLastBlockUpToFourInFlight) {
    struct Case {
        uint64_t inFlight;  // before the completion
        std::vector<int32_t> indices;
    };
    for (const Case& c : {Case{5, {}}, Case{3, {2, 3}}, Case{1, {2, 3, 4, 5}}}) {
        SCOPED_TRACE(c.inFlight);
        QueueProbe out;
        QueueTwoBlocks(out);
        out.SetInFlight(c.inFlight);
        const uint64_t completed = out.CompletedCount();
        out.OnBlockDone();
        EXPECT_EQ(out.CompletedCount(), completed + 1);
        EXPECT_EQ(out.submittedIndices, c.indices);
        for (int32_t index : c.indices) {
            EXPECT_EQ(out.Block(index)[3], 9) << index;
        }
        EXPECT_EQ(out.NextBlockIndex(), 2 + static_cast<int32_t>(c.indices.size()));
        EXPECT_EQ(out.InFlight(), c.indices.empty() ? c.inFlight - 1 : 4u);
    }
}

TEST(SoundOutputTest, CompletionOfAStoppedOrClosedOutputSubmitsNothing) {
    QueueProbe out;
    QueueTwoBlocks(out);
    out.SetInFlight(1);
    out.Stop();
    out.OnBlockDone();
    EXPECT_TRUE(out.submittedIndices.empty());
    out.Close();
    out.OnBlockDone();  // a late completion
    EXPECT_TRUE(out.submittedIndices.empty());
    EXPECT_GE(out.InFlight(), 4u);
}

// The emulation thread commits while the device's thread reports completions: every ring slot is
// submitted once, in ring order, however the two interleave.
TEST(SoundOutputTest, CommitsAndCompletionsOnTwoThreadsSubmitEachSlotOnce) {
    QueueProbe out;
    ASSERT_TRUE(out.Open(400, 8, 50));
    constexpr int kBlocks = 400;
    std::atomic<bool> done = false;
    std::thread device([&out, &done] {
        while (!done || out.SubmittedCount() > out.CompletedCount()) {
            if (out.SubmittedCount() > out.CompletedCount()) {
                out.OnBlockDone();
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (int b = 0; b < kBlocks; ++b) {
        // Paced by the device, so that no block is dropped for a full queue.
        while (out.InFlight() >= 6) {
            std::this_thread::yield();
        }
        int32_t count = 0;
        int32_t low = 0;
        int32_t high = 0;
        int32_t* buffer = out.SwapMixBuffer(&count, &low, &high);
        buffer[0] = b & 0xFF;
        out.CommitBlock();
    }
    // A stopped output refills nothing, so the device runs dry.
    out.Stop();
    done = true;
    device.join();
    const std::vector<int32_t>& indices = out.submittedIndices;
    ASSERT_GE(indices.size(), static_cast<size_t>(kBlocks));
    EXPECT_EQ(indices.size(), out.SubmittedCount());
    for (size_t i = 1; i < indices.size(); ++i) {
        ASSERT_EQ(indices[i], (indices[i - 1] + 1) % 50) << "submission " << i;
    }
}

TEST(SoundOutputTest, StopSilencesTheRingUntilTheNextCommit) {
    SoundOutput out;
    ASSERT_TRUE(out.Open(200, 8, 50));
    CommitSamples(out, {7, 7, 7, 7});
    ASSERT_EQ(out.Block(1)[0], 7);
    out.Stop();
    EXPECT_TRUE(out.IsStopped());
    for (int32_t b = 0; b < 50; ++b) {
        for (int32_t i = 0; i < 4; ++i) {
            ASSERT_EQ(out.Block(b)[i], 0) << b << ":" << i;
        }
    }
    out.CommitBlock();
    EXPECT_FALSE(out.IsStopped());
}

TEST(SoundOutputTest, CloneIsAClosedNoSoundOutput) {
    SoundOutput prototype;
    ASSERT_TRUE(prototype.Open(8000, 8, 50));
    std::unique_ptr<SoundOutput> clone = prototype.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_FALSE(clone->IsOpen());
    EXPECT_STREQ(clone->GetName(), "No Sound");
    EXPECT_TRUE(clone->NeedsNoWindow());
    EXPECT_TRUE(clone->Open(8000, 8, 50));
}

}  // namespace
}  // namespace emu
