// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's frame timer and the controller's wakes on a counter that the test moves: how
// often the timer refreshes the status, the drive indicators and the caption, when presents
// run and frames count as skipped, and the pictures of the drive indicators.
#include <filesystem>
#include <fstream>
#include <string>

#include "emu/control/pacing.h"
#include "emu/storage/disk_image.h"
#include "main_window_test_support.h"

namespace app {
namespace {

using test::ProgramFixture;

// 2^20 counts a second.
class FakeClock : public emu::HostClock {
public:
    static constexpr int64_t kFrequency = 1 << 20;

    int64_t Frequency() override { return kFrequency; }
    // Each read moves the counter on by advance (the time a present takes).
    int64_t Counter() override {
        const int64_t value = now;
        now += advance;
        return value;
    }
    void Sleep(uint32_t) override {}

    // The counter after ms milliseconds.
    static int64_t At(double ms) { return static_cast<int64_t>(ms * kFrequency / 1000.0); }

    int64_t now = 0;
    int64_t advance = 0;
};

class MainWindowTimerTest : public ProgramFixture {
protected:
    bool OpenWithClock() {
        if (!Open()) {
            return false;
        }
        window->clock = &clock;
        window->timerState = {};
        return true;
    }
    // Timer calls every step milliseconds from the present time up to ms; the status, indicator
    // and caption refreshes seen on the way, told by what they clear and set.
    struct Seen {
        int status = 0;
        int drives = 0;
        int captions = 0;
    };
    Seen RunUntil(double ms, double step = 1.0) {
        Seen seen;
        emu::DiskImage* drive = window->core->GetDrive(0);
        for (double t = ms0_; t <= ms + 1e-9; t += step) {
            window->core->uiRefresh = true;
            if (drive != nullptr) {
                drive->activity = true;
            }
            window->SetTitle(common::WideString("-"));
            clock.now = FakeClock::At(t);
            window->Tick();
            seen.status += window->core->uiRefresh ? 0 : 1;
            seen.drives += drive != nullptr && !drive->activity ? 1 : 0;
            seen.captions += window->GetTitle().CompareC("-") != 0 ? 1 : 0;
        }
        ms0_ = ms + step;
        return seen;
    }

    FakeClock clock;
    double ms0_ = 0;
};

TEST_F(MainWindowTimerTest, AtAThousandCallsASecondTheWorkIsSpacedOut) {
    ASSERT_TRUE(OpenWithClock());
    ASSERT_NE(window->core->GetDrive(0), nullptr);
    window->core->framesSkipped = 0;
    // One second: a status refresh at the first call 62.5 ms after the last (every 63 ms here),
    // indicators at 375 and 750 ms, the caption at 1 s; after the caption every period counts
    // from it.
    const Seen first = RunUntil(1000.0);
    EXPECT_EQ(first.status, 15);
    EXPECT_EQ(first.drives, 2);
    EXPECT_EQ(first.captions, 1);
    const Seen second = RunUntil(2000.0);
    EXPECT_EQ(second.status, 15);
    EXPECT_EQ(second.drives, 2);
    EXPECT_EQ(second.captions, 1);
    // Enough calls in every period: no skipped frame.
    EXPECT_EQ(window->core->framesSkipped, 0);
}

// A status refresh that comes a whole status period late (the GUI thread had no turn for 1/16 s)
// counts a skipped frame; at the timer's own rate none is late.
TEST_F(MainWindowTimerTest, AStatusRefreshAPeriodLateCountsASkippedFrame) {
    struct Case {
        double stepMs;
        int status;
        bool starved;
    };
    const Case kCases[] = {
        {1.0, 7, false},
        {1000.0 / 31, 7, false},
        // Each call refreshes, 130 ms after the last.
        {130.0, 3, true},
    };
    ASSERT_TRUE(OpenWithClock());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stepMs);
        window->timerState = {};
        window->core->framesSkipped = 0;
        ms0_ = 0;
        const Seen seen = RunUntil(500.0, c.stepMs);
        EXPECT_EQ(seen.status, c.status);
        EXPECT_EQ(window->core->framesSkipped, c.starved ? seen.status : 0);
    }
}

TEST_F(MainWindowTimerTest, ASlowPresentPushesTheNextOneBack) {
    ASSERT_TRUE(OpenWithClock());
    window->core->framesSkipped = 0;
    const int64_t freq = FakeClock::kFrequency;
    // Presents take 20 ms from here on: each is counted, and the next may come 1/128 s after
    // its end at the earliest.
    clock.now = FakeClock::At(10.0);
    clock.advance = FakeClock::At(20.0);
    window->Tick();
    EXPECT_EQ(window->core->framesSkipped, 1);
    const int64_t end = FakeClock::At(10.0) + FakeClock::At(20.0);
    EXPECT_EQ(window->timerState.nextPresent, end + (freq >> 7));
    // Before that time no present runs (nothing more is counted)...
    clock.now = end + (freq >> 7) - 2000;
    window->Tick();
    EXPECT_EQ(window->core->framesSkipped, 1);
    // ... from then on it does.
    clock.now = end + (freq >> 7);
    window->Tick();
    EXPECT_EQ(window->core->framesSkipped, 2);
    // A present that is fast enough leaves the next one free.
    clock.advance = FakeClock::At(10.0);
    clock.now = FakeClock::At(70.0);
    const int64_t before = window->timerState.nextPresent;
    window->Tick();
    EXPECT_EQ(window->timerState.nextPresent, before);
    EXPECT_EQ(window->core->framesSkipped, 2);
}

// The controller's wake presents at once, even right after a timer call, but after a slow
// present it keeps the same pause as the timer. Every present here takes 20 ms, so each is
// counted as skipped.
TEST_F(MainWindowTimerTest, AWakePresentsAtOnceUnlessASlowPresentHoldsItBack) {
    ASSERT_TRUE(OpenWithClock());
    window->core->framesSkipped = 0;
    const int64_t pause = FakeClock::kFrequency >> 7;
    clock.advance = FakeClock::At(20.0);
    clock.now = FakeClock::At(10.0);
    window->OnWake();
    EXPECT_EQ(window->core->framesSkipped, 1);
    const int64_t next = window->timerState.nextPresent;
    EXPECT_EQ(next, FakeClock::At(10.0) + FakeClock::At(20.0) + pause);
    // A timer call before that time presents nothing; a wake just after it, once the time has
    // come, does.
    clock.now = next - 100;
    window->Tick();
    EXPECT_EQ(window->core->framesSkipped, 1);
    clock.now = next;
    window->OnWake();
    EXPECT_EQ(window->core->framesSkipped, 2);
    clock.now = window->timerState.nextPresent - 100;
    window->OnWake();
    EXPECT_EQ(window->core->framesSkipped, 2);
}

TEST_F(MainWindowTimerTest, AnImageInUseBlinksAtTheIndicatorSteps) {
    ASSERT_TRUE(OpenWithClock());
    emu::DiskImage* drive = window->core->GetDrive(0);
    ASSERT_NE(drive, nullptr);
    drive->uiState = 0;
    drive->activity = true;
    window->UpdateDriveActivity(false);
    EXPECT_LT(drive->uiState, 0);
    EXPECT_FALSE(drive->activity);
    EXPECT_EQ(MainWindow::DriveIndicatorImage(drive, false), 3 + 4);
    // Not used since: dark again at the next step, and it stays dark.
    window->UpdateDriveActivity(false);
    EXPECT_EQ(drive->uiState, 0);
    window->UpdateDriveActivity(false);
    EXPECT_EQ(drive->uiState, 0);
    EXPECT_EQ(MainWindow::DriveIndicatorImage(drive, false), 3);
}

TEST(DriveIndicatorTest, ThePictureFollowsTheSlotsState) {
    emu::test::InstalledProgram program;
    const std::string path = std::filesystem::current_path().string() + "/disk.img";
    std::ofstream(path, std::ios::binary) << std::string(368640, '\0');
    emu::DiskImage image(nullptr);
    ASSERT_TRUE(image.Open(common::PathString(path.c_str())));
    struct Case {
        bool open;
        bool latched;
        bool running;
        bool examined;
        bool accepted;
        bool lit;
        int picture;
    };
    const Case kCases[] = {
        {true, true, false, false, false, false, 0},  {true, false, false, false, false, false, 1},
        {false, true, false, false, false, false, 2}, {false, false, true, false, false, false, 3},
        {true, true, true, true, true, false, 0},     {true, true, true, true, false, false, 8},
        {true, true, true, false, false, false, 9},   {true, true, true, true, false, true, 10},
        {true, true, true, false, false, true, 11},   {true, true, false, true, false, true, 4},
        {true, false, true, true, false, true, 5},    {false, true, true, false, false, true, 6},
        {false, false, false, false, false, true, 7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.picture);
        if (c.open && !image.IsMounted()) {
            ASSERT_TRUE(image.Open(common::PathString(path.c_str())));
        } else if (!c.open && image.IsMounted()) {
            image.Close();
        }
        image.latched = c.latched;
        image.examined = c.examined;
        image.accepted = c.accepted;
        image.uiState = c.lit ? -1000 : 0;
        EXPECT_EQ(MainWindow::DriveIndicatorImage(&image, c.running), c.picture);
    }
}

}  // namespace
}  // namespace app
