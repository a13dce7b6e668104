// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/alsa_sound_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound_test_support.h"

namespace app {
namespace {

using test::CommitValue;
using test::WaitFor;

// A PCM whose writes wait for credits that the test hands out, so that the test decides how
// many blocks the device has played.
struct FakePcmState {
    std::mutex mutex;
    std::condition_variable changed;
    int credits = 0;
    bool failOpen = false;
    bool failWrites = false;
    std::string name;
    int32_t rate = 0, bits = 0, period = 0, buffer = 0;
    std::vector<std::vector<uint8_t>> written;
    bool interrupted = false;
    int closes = 0;
    // What the device says it still holds after a write (-1: it cannot tell).
    int64_t queued = -1;

    void Grant(int count) {
        std::lock_guard<std::mutex> lock(mutex);
        credits += count;
        changed.notify_all();
    }
    size_t Written() {
        std::lock_guard<std::mutex> lock(mutex);
        return written.size();
    }
};

class FakePcm : public PcmDevice {
public:
    explicit FakePcm(std::shared_ptr<FakePcmState> state) : state_(std::move(state)) {}
    bool Open(const std::string& name, int32_t rate, int32_t bits, int32_t period, int32_t buffer,
              std::string* error) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->failOpen) {
            *error = "No such file or directory";
            return false;
        }
        state_->name = name;
        state_->rate = rate;
        state_->bits = bits;
        state_->period = period;
        state_->buffer = buffer;
        state_->interrupted = false;
        return true;
    }
    bool Write(const uint8_t* data, int32_t frames, std::string* error) override {
        std::unique_lock<std::mutex> lock(state_->mutex);
        // A failing write also waits for its credit, so that the test decides when it fails.
        state_->changed.wait(lock, [this] { return state_->credits > 0 || state_->interrupted; });
        if (state_->interrupted) {
            return false;
        }
        --state_->credits;
        if (state_->failWrites) {
            *error = "Input/output error";
            return false;
        }
        state_->written.emplace_back(data, data + frames * state_->bits / 8);
        return true;
    }
    void Interrupt() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->interrupted = true;
        state_->changed.notify_all();
    }
    void Close() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->closes;
    }
    int64_t QueuedFrames() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->queued;
    }

private:
    std::shared_ptr<FakePcmState> state_;
};

class AlsaOutputTest : public ::testing::Test {
protected:
    void SetUp() override { AlsaSoundOutput::SetLastVolume(0); }

    std::unique_ptr<AlsaSoundOutput> MakeOutput() {
        auto state = state_;
        return std::make_unique<AlsaSoundOutput>(
            "fake", [state] { return std::make_unique<FakePcm>(state); });
    }

    std::shared_ptr<FakePcmState> state_ = std::make_shared<FakePcmState>();
};

TEST_F(AlsaOutputTest, OpenMakesBlocksOfTheRateAndTwoBlocksOfDeviceBuffer) {
    auto out = MakeOutput();
    EXPECT_STREQ(out->GetName(), "ALSA");
    EXPECT_FALSE(out->NeedsNoWindow());
    ASSERT_TRUE(out->Open(44100, 8, 50));
    EXPECT_EQ(out->BlockSize(), 882);
    EXPECT_EQ(state_->name, "fake");
    EXPECT_EQ(state_->rate, 44100);
    EXPECT_EQ(state_->bits, 8);
    EXPECT_EQ(state_->period, 882);
    EXPECT_EQ(state_->buffer, 2 * 882);
    EXPECT_TRUE(out->IsDeviceOpen());
    EXPECT_FALSE(out->Open(44100, 8, 50));  // already open
    out->Close();
    EXPECT_EQ(state_->closes, 1);
    EXPECT_FALSE(out->IsDeviceOpen());

    struct Case {
        int32_t rate, bits, blocks;
    };
    for (const Case c :
         {Case{11025, 8, 50}, Case{44100, 12, 50}, Case{0, 8, 50}, Case{44100, 8, 0}}) {
        auto other = MakeOutput();
        EXPECT_FALSE(other->Open(c.rate, c.bits, c.blocks)) << c.rate << " " << c.bits;
    }
    EXPECT_EQ(state_->closes, 1);  // none of them reached the device
}

TEST_F(AlsaOutputTest, BlocksAreWrittenInOrderMutedUntilTheSeventhCompletion) {
    auto out = MakeOutput();
    ASSERT_TRUE(out->Open(44100, 8, 50));
    EXPECT_EQ(out->Volume(), 0u);
    // The first commit queues the block and five copies of it.
    CommitValue(*out, 200);
    EXPECT_EQ(out->SubmittedCount(), 6u);
    state_->Grant(6);
    ASSERT_TRUE(WaitFor([&] { return out->CompletedCount() == 6; }));
    EXPECT_EQ(out->Volume(), 0u);
    // Muted: the samples are silence.
    EXPECT_EQ(state_->written[0][0], 128);
    state_->Grant(1);
    // The completion is counted before the volume comes back: wait for the volume.
    ASSERT_TRUE(WaitFor([&] { return out->Volume() != 0; }));
    EXPECT_EQ(out->Volume(), AlsaSoundOutput::kFullVolume);
    EXPECT_EQ(out->CompletedCount(), 7u);
    state_->Grant(1);
    ASSERT_TRUE(WaitFor([&] { return state_->Written() == 8; }));
    EXPECT_EQ(state_->written[7][0], 200);
    EXPECT_EQ(state_->written[7].size(), 882u);
    out->Close();
    EXPECT_TRUE(state_->interrupted);
}

TEST_F(AlsaOutputTest, RestoredVolumeRaisesAChannelOfZero) {
    struct Case {
        uint32_t volume, last, restored;
    };
    for (const Case c : {Case{0, 0, 0x10001000u}, Case{0xFFFF0000u, 0, 0xFFFF1000u},
                         Case{0, 0x80008000u, 0x80008000u}}) {
        SCOPED_TRACE(c.volume);
        AlsaSoundOutput::SetLastVolume(c.last);
        auto out = MakeOutput();
        out->SetVolume(c.volume);
        ASSERT_TRUE(out->Open(44100, 8, 50));
        // A volume other than 0 found at Open stands in for the outputs after it.
        EXPECT_EQ(AlsaSoundOutput::LastVolume(), c.volume != 0 ? c.volume : c.last);
        CommitValue(*out, 1);
        state_->Grant(7);
        ASSERT_TRUE(WaitFor([&] { return out->Volume() != 0; }));
        EXPECT_EQ(out->Volume(), c.restored);
        EXPECT_EQ(out->CompletedCount(), 7u);
        out->Close();
    }
}

TEST_F(AlsaOutputTest, CloseRestoresTheVolumeAndLaterCompletionsDoNothing) {
    auto out = MakeOutput();
    ASSERT_TRUE(out->Open(44100, 8, 50));
    CommitValue(*out, 1);
    state_->Grant(1);
    ASSERT_TRUE(WaitFor([&] { return out->CompletedCount() == 1; }));
    EXPECT_EQ(out->Volume(), 0u);
    out->Close();
    EXPECT_EQ(out->Volume(), AlsaSoundOutput::kFullVolume);
    const uint64_t submitted = out->SubmittedCount();
    const uint64_t completed = out->CompletedCount();
    out->BlockWritten();  // a completion arriving late
    EXPECT_EQ(out->SubmittedCount(), submitted);
    EXPECT_EQ(out->CompletedCount(), completed);
    EXPECT_EQ(state_->Written(), 1u);
}

TEST_F(AlsaOutputTest, ADeviceThatCannotBeOpenedPrintsOneLine) {
    state_->failOpen = true;
    auto out = std::make_unique<AlsaSoundOutput>(
        "default", [state = state_] { return std::make_unique<FakePcm>(state); });
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(out->Open(44100, 8, 50));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ALSA: cannot open PCM \"default\": No such file or directory\n");
    EXPECT_FALSE(out->IsOpen());
    // The reason the event bus prints on the debugger console.
    EXPECT_STREQ(out->OpenError().CStr(),
                 "Can not open ALSA PCM \"default\" (No such file or directory)");
    state_->failOpen = false;
    ASSERT_TRUE(out->Open(44100, 8, 50));
    EXPECT_TRUE(out->OpenError().IsEmpty());
}

TEST_F(AlsaOutputTest, AFailingDeviceStopsTakingBlocks) {
    state_->failWrites = true;
    auto out = MakeOutput();
    ASSERT_TRUE(out->Open(44100, 8, 50));
    ::testing::internal::CaptureStderr();
    // The block and five copies are queued before the first write fails.
    CommitValue(*out, 1);
    state_->Grant(1);
    ASSERT_TRUE(WaitFor([&] { return out->DeviceFailed(); }));
    // Nothing more is taken, counted or refilled.
    for (int i = 0; i < 20; ++i) {
        CommitValue(*out, 1);
    }
    EXPECT_EQ(out->SubmittedCount(), 6u);
    EXPECT_EQ(out->CompletedCount(), 0u);
    out->Close();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ALSA: cannot write to PCM \"fake\": Input/output error\n");
}

// A PCM without a clock of its own (the file or null plugin) takes every write at once: the
// writer must not run ahead of the wall clock by more than the device's buffer, whatever the
// refills of the completed blocks ask for, nor whatever count of queued frames the device tells:
// none, nothing (the null plugin), or a count past all reason (a plugin whose count wrapped
// around the stream's boundary). One that miscounts a block forever (its period for what it
// holds) is taken to run at most a quarter faster: 15 ms a block, never a spin.
TEST_F(AlsaOutputTest, ADeviceWithoutAClockIsWrittenNoFasterThanTheStreamPlays) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        int64_t queued;
        std::chrono::milliseconds perBlock;
    };
    const std::chrono::milliseconds clock{20};
    for (const Case c : {Case{-1, clock}, Case{0, clock}, Case{int64_t{1} << 62, clock},
                         Case{10'000'000'000, clock}, Case{882, std::chrono::milliseconds{15}}}) {
        const int64_t queued = c.queued;
        SCOPED_TRACE(queued);
        state_ = std::make_shared<FakePcmState>();
        state_->queued = queued;
        state_->Grant(1'000'000);
        auto out = MakeOutput();
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(out->Open(44100, 8, 50));
        CommitValue(*out, 1);
        ASSERT_TRUE(WaitFor([&] { return state_->Written() >= 2; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const size_t written = state_->Written();
        const auto elapsed = Clock::now() - start;
        // 20 ms a block: what the clock allows plus the two blocks of the buffer (an unpaced
        // writer gets through hundreds of thousands in this time, one that believes the device
        // is a quarter fast a third more).
        EXPECT_LE(written, static_cast<size_t>(elapsed / c.perBlock) + 2);
        // The refills kept the stream going meanwhile.
        EXPECT_GE(written, 4u);
        out->Close();
    }
}

// A sound card with a clock of its own that runs at speed times the host's: it plays its buffer
// down by that clock, takes a write only when the frames fit (waiting for room as alsa-lib's
// blocking write does) and counts each time it ran dry while playing (an underrun: a click).
class ClockedPcm : public PcmDevice {
public:
    struct Counts {
        std::mutex mutex;
        int underruns = 0;
        int64_t writtenFrames = 0;
    };

    ClockedPcm(double speed, std::shared_ptr<Counts> counts)
        : speed_(speed), counts_(std::move(counts)) {}
    bool Open(const std::string& /*name*/, int32_t rate, int32_t /*bits*/, int32_t /*period*/,
              int32_t buffer, std::string* /*error*/) override {
        rate_ = rate;
        capacity_ = buffer;
        last_ = Clock::now();
        return true;
    }
    bool Write(const uint8_t* /*data*/, int32_t frames, std::string* /*error*/) override {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            Play();
            if (interrupted_) {
                return false;
            }
            if (level_ + frames <= capacity_) {
                break;
            }
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
        }
        level_ += frames;
        playing_ = true;
        std::lock_guard<std::mutex> countLock(counts_->mutex);
        counts_->writtenFrames += frames;
        return true;
    }
    void Interrupt() override {
        std::lock_guard<std::mutex> lock(mutex_);
        interrupted_ = true;
    }
    void Close() override {}
    int64_t QueuedFrames() override {
        std::lock_guard<std::mutex> lock(mutex_);
        Play();
        return static_cast<int64_t>(level_);
    }

private:
    using Clock = std::chrono::steady_clock;

    // Plays the frames that the card's clock has gone through since the last look. Under mutex_.
    void Play() {
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        if (!playing_) {
            return;
        }
        level_ -= seconds * rate_ * speed_;
        if (level_ <= 0) {
            level_ = 0;
            playing_ = false;
            std::lock_guard<std::mutex> countLock(counts_->mutex);
            ++counts_->underruns;
        }
    }

    const double speed_;
    std::shared_ptr<Counts> counts_;
    std::mutex mutex_;
    double rate_ = 0;
    double capacity_ = 0;
    double level_ = 0;
    bool playing_ = false;
    bool interrupted_ = false;
    Clock::time_point last_;
};

// The card's crystal and the host's clock never agree exactly. A card that plays faster than the
// host's clock must still be fed before its two blocks run out, and one that plays slower must
// not be run ahead of. The guest here is stalled (no block after the first), so the stream runs
// on the refills alone, for a second of a card 10 % off either way.
TEST_F(AlsaOutputTest, ACardWhoseClockDriftsFromTheHostsNeverRunsDry) {
    for (const double speed : {1.10, 0.90}) {
        SCOPED_TRACE(speed);
        auto counts = std::make_shared<ClockedPcm::Counts>();
        AlsaSoundOutput out(
            "card", [speed, counts] { return std::make_unique<ClockedPcm>(speed, counts); });
        ASSERT_TRUE(out.Open(44100, 16, 50));
        CommitValue(out, 1000);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        out.Close();
        std::lock_guard<std::mutex> lock(counts->mutex);
        // 50 blocks a second of the card: a writer paced by the host's clock alone falls behind
        // the fast card after 20 blocks and then lets it run dry at nearly every block. A late
        // wake-up of the writer on a loaded host may cost one.
        EXPECT_LE(counts->underruns, 2);
        // The slow card was fed no faster than it played (its buffer holds two blocks).
        const double played = 44100.0 * speed;
        EXPECT_LE(static_cast<double>(counts->writtenFrames), played + 3 * 882);
        EXPECT_GE(static_cast<double>(counts->writtenFrames), played * 0.8);
    }
}

// A device that stops and never looks at Interrupt, either in a write (alsa-lib's file plugin
// writing into a pipe whose command has stopped reading) or in its close (the same plugin closing
// the pipe waits for the command to end, and one that stopped reading never does); the test lets
// the call come back.
struct StalledPcmState {
    std::mutex mutex;
    std::condition_variable changed;
    bool stallInClose = false;
    int writes = 0;
    bool stalled = false;
    bool release = false;
    int closes = 0;

    // Waits, under mutex, until the test lets the stalled call come back.
    void Stall(std::unique_lock<std::mutex>& lock) {
        stalled = true;
        changed.notify_all();
        changed.wait(lock, [this] { return release; });
    }
};

class StalledPcm : public PcmDevice {
public:
    explicit StalledPcm(std::shared_ptr<StalledPcmState> state) : state_(std::move(state)) {}
    bool Open(const std::string& /*name*/, int32_t /*rate*/, int32_t /*bits*/, int32_t /*period*/,
              int32_t /*buffer*/, std::string* /*error*/) override {
        return true;
    }
    bool Write(const uint8_t* /*data*/, int32_t /*frames*/, std::string* error) override {
        std::unique_lock<std::mutex> lock(state_->mutex);
        ++state_->writes;
        state_->changed.notify_all();
        if (state_->stallInClose) {
            return true;
        }
        state_->Stall(lock);
        *error = "Broken pipe";
        return false;
    }
    void Interrupt() override {}
    void Close() override {
        std::unique_lock<std::mutex> lock(state_->mutex);
        if (state_->stallInClose) {
            state_->Stall(lock);
        }
        ++state_->closes;
        state_->changed.notify_all();
    }

private:
    std::shared_ptr<StalledPcmState> state_;
};

// Stopping or restarting the machine, or leaving the program, closes the stream on the emulation
// thread: a device that no longer takes data must not hold it there for good, whether it stops
// in a write or in its close.
TEST_F(AlsaOutputTest, ADeviceThatStopsTakingDataDoesNotHoldTheClose) {
    for (const bool stallInClose : {false, true}) {
        SCOPED_TRACE(stallInClose ? "stalled in close" : "stalled in write");
        auto state = std::make_shared<StalledPcmState>();
        state->stallInClose = stallInClose;
        auto out = std::make_unique<AlsaSoundOutput>(
            "stalled", [state] { return std::make_unique<StalledPcm>(state); });
        ASSERT_TRUE(out->Open(44100, 8, 50));
        CommitValue(*out, 1);
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> lock(state->mutex);
            return state->writes > 0;
        }));
        ::testing::internal::CaptureStderr();
        std::atomic<bool> closed = false;
        std::thread closer([&] {
            out.reset();
            closed = true;
        });
        const bool closedWhileStalled = WaitFor([&] { return closed.load(); });
        {
            // The call comes back (the command ended): the device is closed then, once.
            std::lock_guard<std::mutex> lock(state->mutex);
            EXPECT_TRUE(state->stalled);
            state->release = true;
            state->changed.notify_all();
        }
        closer.join();
        EXPECT_TRUE(closedWhileStalled);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "ALSA: PCM \"stalled\" does not answer; it is closed when it does\n");
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> lock(state->mutex);
            return state->closes == 1;
        }));
    }
}

TEST_F(AlsaOutputTest, CloneKeepsThePcmAndTheOwnerWindow) {
    auto out = MakeOutput();
    out->SetOwnerWindow(0x1234);
    std::unique_ptr<emu::SoundOutput> clone = out->Clone();
    auto* alsa = dynamic_cast<AlsaSoundOutput*>(clone.get());
    ASSERT_NE(alsa, nullptr);
    EXPECT_EQ(alsa->PcmName(), "fake");
    EXPECT_EQ(alsa->OwnerWindow(), 0x1234);
    EXPECT_FALSE(alsa->IsOpen());
    ASSERT_TRUE(alsa->Open(22050, 16, 50));
    EXPECT_EQ(state_->bits, 16);
}

TEST(AlsaNullPcmTest, PlaysOnTheNullPcm) {
    AlsaSoundOutput out("null");
    ASSERT_TRUE(out.Open(44100, 8, 50));
    for (int block = 0; block < 40; ++block) {
        ASSERT_TRUE(WaitFor([&] { return out.SubmittedCount() - out.CompletedCount() < 8; }));
        CommitValue(out, block * 5);
    }
    ASSERT_TRUE(WaitFor([&] { return out.CompletedCount() >= 40; }));
    EXPECT_EQ(out.Volume(), AlsaSoundOutput::kFullVolume);
    out.Close();
}

// alsa-lib's file and tee PCMs may write into a pipe to a command ("|command"), as a recording set
// up in ~/.asoundrc does. When the command ends, the next write into the pipe must fail the device
// and leave the machine running silent; the program must not end with SIGPIPE. Run in a child,
// whose end the test reads.
TEST(AlsaPipePcmTest, ACommandThatEndsFailsTheDeviceAndNotTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The command reads one block's worth and leaves.
            AlsaSoundOutput out("tee:null,'|head -c 100 >/dev/null',raw");
            ::testing::internal::CaptureStderr();
            if (!out.Open(44100, 8, 50)) {
                std::exit(3);
            }
            CommitValue(out, 100);
            const bool failed = WaitFor([&] { return out.DeviceFailed(); });
            // The machine goes on committing into the failed device.
            for (int i = 0; i < 10; ++i) {
                CommitValue(out, 100);
            }
            out.Close();
            const std::string log = ::testing::internal::GetCapturedStderr();
            const bool told = log.find("ALSA: cannot write to PCM") != std::string::npos;
            std::exit(failed && told ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace app
