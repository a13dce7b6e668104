// SPDX-License-Identifier: GPL-2.0-or-later
// Frames and render events of the display adapter base, driven through a machine whose bus runs
// at 22050 Hz and is ticked by hand.
#include "emu/video/display_adapter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "video_test_support.h"

namespace emu {
namespace {

using video_test::ScanCall;
using video_test::VideoMachine;
using video_test::VideoModeAnswer;
using video_test::VideoModeOf;

class FrameEventTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.StartAt()); }

    // Ticks up to and including the next phase-0 call; the calls made during it.
    std::vector<ScanCall> NextFrame() {
        Stub().calls.clear();
        const size_t phasesBefore = Stub().phases.size();
        for (int i = 0; i < 400; ++i) {
            machine.TickEventBus();
            if (Stub().phases.size() > phasesBefore && Stub().phases.back() == 0) {
                break;
            }
        }
        return Stub().calls;
    }
    video_test::StubAdapter& Stub() { return *machine.adapter; }

    VideoMachine machine;
};

TEST_F(FrameEventTest, FrameEventComesEvery91TicksAndRendersAtPhaseZero) {
    // 22050 / min(4 x 60, 22050) = 91 ticks per call.
    // The first tick after the rate was set only links the entry.
    for (int i = 0; i < 91 * 9 + 1; ++i) {
        const size_t callsBefore = Stub().calls.size();
        const size_t phasesBefore = Stub().phases.size();
        machine.TickEventBus();
        if (Stub().calls.size() != callsBefore) {
            ASSERT_EQ(Stub().phases.size(), phasesBefore + 1) << "scan lines outside an event";
            EXPECT_EQ(Stub().phases.back(), 0) << "rendering outside phase 0";
        }
    }
    EXPECT_EQ(Stub().phases, (std::vector<int32_t>{0, 1, 2, 3, 0, 1, 2, 3, 0}));
    for (size_t i = 1; i < Stub().phaseTicks.size(); ++i) {
        EXPECT_EQ(Stub().phaseTicks[i] - Stub().phaseTicks[i - 1], 91);
    }
}

TEST_F(FrameEventTest, DrawsOnlyLinesNotRenderedAndVisitsEveryLineOfTheFrame) {
    const int commitsBefore = machine.renderer.commits;
    std::vector<ScanCall> calls = NextFrame();
    // The first frame sizes the renderer and draws every picture line, then the lines below.
    ASSERT_EQ(calls.size(), 262u);
    for (int32_t line = 0; line < 262; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(calls[line].line, line);
        EXPECT_EQ(calls[line].width, line < 200 ? 640 : 0);
        EXPECT_EQ(calls[line].hasRow, line < 200);
    }
    EXPECT_EQ(machine.renderer.width, 640);
    EXPECT_EQ(machine.renderer.height, 200);
    EXPECT_EQ(machine.renderer.Pixel(5, 17), 0xFF000011u);
    EXPECT_EQ(machine.renderer.commits, commitsBefore + 1);

    // Nothing changed: every line is visited with width 0 and nothing is committed.
    calls = NextFrame();
    ASSERT_EQ(calls.size(), 262u);
    EXPECT_EQ(Stub().DrawnCalls(), 0);
    for (const ScanCall& c : calls) {
        EXPECT_EQ(c.width, 0);
    }
    EXPECT_EQ(machine.renderer.commits, commitsBefore + 1);

    // A guest write invalidates the frame: the next pass draws the picture again.
    machine.memory->WriteByte(0xB8000, 0x41);
    calls = NextFrame();
    EXPECT_EQ(Stub().DrawnCalls(), 200);
    EXPECT_EQ(machine.renderer.commits, commitsBefore + 2);
}

TEST_F(FrameEventTest, DrawnLinesThatReportNoChangeCauseNoCommit) {
    NextFrame();
    const int commits = machine.renderer.commits;
    Stub().changed = false;
    machine.memory->WriteByte(0xB8001, 0x07);
    NextFrame();
    EXPECT_EQ(Stub().DrawnCalls(), 200);
    // The drawn lines are still flagged changed.
    EXPECT_NE(machine.renderer.LineState(10) & RendererBase::kLineChanged, 0);
    EXPECT_EQ(machine.renderer.commits, commits);
}

TEST_F(FrameEventTest, RendererThatCannotTakeTheSizeSuppressesTheFrame) {
    NullRenderer null;
    machine.SetRenderer(&null);
    NextFrame();
    EXPECT_TRUE(Stub().calls.empty());
    machine.SetRenderer(&machine.renderer);
}

TEST_F(FrameEventTest, GeometryKeepsOrReplacesTheEvent) {
    const uint64_t id = Stub().RenderEventId;
    const int32_t entries = machine.bus->EntryCount();
    // Same line count and rate: the event stays, whatever the mode argument.
    EXPECT_TRUE(Stub().SetFrameGeometry(320, 200, -1, -1, DisplayAdapter::kFrameEvent));
    EXPECT_TRUE(Stub().SetFrameGeometry(320, 200, -1, -1, DisplayAdapter::kBusLineEvent));
    EXPECT_EQ(Stub().RenderEventId, id);
    EXPECT_EQ(Stub().ScreenWidth, 320);
    EXPECT_FALSE(Stub().SetFrameGeometry(-1, 200, -1, -1, DisplayAdapter::kFrameEvent));
    EXPECT_FALSE(Stub().SetFrameGeometry(320, 200, 262, 50, 7));
    EXPECT_EQ(Stub().RenderEventId, id);

    // A new rate: a new event; the old one drops itself at its next call.
    ASSERT_TRUE(Stub().SetFrameGeometry(320, 200, 312, 50, DisplayAdapter::kFrameEvent));
    EXPECT_EQ(Stub().RenderEventId, id + 1);
    EXPECT_EQ(machine.bus->EntryCount(), entries + 1);
    machine.Ticks(200);
    EXPECT_EQ(machine.bus->EntryCount(), entries);
    // A rate whose calls per second do not fit 32 bits is refused.
    EXPECT_FALSE(Stub().SetFrameGeometry(320, 200, 262, 0x40000000, DisplayAdapter::kFrameEvent));
    EXPECT_FALSE(
        Stub().SetFrameGeometry(320, 200, 0x10000, 0x10000, DisplayAdapter::kBusLineEvent));
}

// The frame event's period follows the rate alone: a new line count keeps the event, so that a
// guest that changes the height more often than the event comes still has its frames drawn.
TEST_F(FrameEventTest, ANewLineCountKeepsTheFrameEvent) {
    NextFrame();
    const uint64_t id = Stub().RenderEventId;
    const int32_t entries = machine.bus->EntryCount();
    const int commits = machine.renderer.commits;
    machine.memory->WriteByte(0xB8000, 0x41);
    // Four frames' time, the line count changed every 40 ticks (a call comes every 91).
    for (int i = 0; i < 4 * 4 * 91 / 40; ++i) {
        ASSERT_TRUE(Stub().SetFrameGeometry(640, 200, (i & 1) != 0 ? 262 : 263, -1,
                                            DisplayAdapter::kFrameEvent));
        machine.Ticks(40);
    }
    EXPECT_EQ(Stub().RenderEventId, id);
    EXPECT_EQ(machine.bus->EntryCount(), entries);
    EXPECT_EQ(machine.renderer.commits, commits + 1);
    // The lines below the picture follow the new count.
    ASSERT_TRUE(Stub().SetFrameGeometry(640, 200, 300, -1, DisplayAdapter::kFrameEvent));
    EXPECT_EQ(NextFrame().size(), 300u);

    // A line event's period follows the line count: it is replaced.
    ASSERT_TRUE(Stub().SetFrameGeometry(640, 200, 262, -1, DisplayAdapter::kBusLineEvent));
    EXPECT_EQ(Stub().RenderEventId, id + 1);
    ASSERT_TRUE(Stub().SetFrameGeometry(640, 200, 263, -1, DisplayAdapter::kBusLineEvent));
    EXPECT_EQ(Stub().RenderEventId, id + 2);
    // And a frame event in place of a line event is a new one.
    ASSERT_TRUE(Stub().SetFrameGeometry(640, 200, 264, -1, DisplayAdapter::kFrameEvent));
    EXPECT_EQ(Stub().RenderEventId, id + 3);
}

TEST(BusLineEventTest, DrawsLineByLineAndCommitsEachFrame) {
    VideoMachine machine;
    video_test::StubAdapter& stub = *machine.adapter;
    stub.eventMode = DisplayAdapter::kBusLineEvent;
    ASSERT_TRUE(machine.StartAt());
    // 262 x 60 = 15720 calls per second: one per tick at 22050 Hz. The first frame only sizes
    // the renderer (its lines pass while the size is wrong).
    machine.Ticks(262 + 1);
    EXPECT_EQ(stub.DrawnCalls(), 0);
    stub.calls.clear();
    const int commits = machine.renderer.commits;
    machine.memory->WriteByte(0xB8000, 0x41);
    machine.Ticks(262);
    ASSERT_EQ(stub.calls.size(), 262u);
    EXPECT_EQ(stub.DrawnCalls(), 200);
    EXPECT_EQ(stub.calls[0].line, 0);
    EXPECT_EQ(stub.calls[199].width, 640);
    EXPECT_EQ(stub.calls[200].width, 0);
    // Scan-line rendering commits at the end of every frame.
    EXPECT_EQ(machine.renderer.commits, commits + 1);

    // Frame rendering through the line event: the whole frame after the last line.
    machine.selector->RenderMode = DisplayAdapter::kFrameRendering;
    stub.calls.clear();
    machine.memory->WriteByte(0xB8000, 0x42);
    machine.Ticks(262);
    // The line events draw nothing themselves; the frame pass visits every line once.
    ASSERT_EQ(stub.calls.size(), 262u);
    EXPECT_EQ(stub.DrawnCalls(), 200);
    EXPECT_EQ(machine.renderer.commits, commits + 2);
    // Nothing changed in the next frame: no commit.
    machine.Ticks(262);
    EXPECT_EQ(machine.renderer.commits, commits + 2);
    // A line counter at the top of its range (as a saved state may bring) starts a new frame.
    stub.CurrentLine = 0x7FFFFFFF;
    machine.Ticks(1);
    EXPECT_EQ(stub.CurrentLine, 0);
}

TEST(CpuLineEventTest, ProcessorTimerPacesTheLines) {
    VideoMachine machine(true);
    ASSERT_TRUE(machine.StartAt());
    video_test::StubAdapter& stub = *machine.adapter;
    auto& timers = machine.cpu->timers;
    const size_t before = timers.size();

    // No line rate: nothing scheduled, yet the geometry is taken and the serial counts up.
    const uint64_t id = stub.RenderEventId;
    ASSERT_TRUE(stub.SetFrameGeometry(640, 200, 0, 60, DisplayAdapter::kCpuLineEvent));
    EXPECT_EQ(timers.size(), before);
    EXPECT_EQ(stub.RenderEventId, id + 1);

    ASSERT_TRUE(stub.SetFrameGeometry(640, 200, 262, 60, DisplayAdapter::kCpuLineEvent));
    ASSERT_EQ(timers.size(), before + 1);
    const size_t timer = timers.size() - 1;
    EXPECT_EQ(timers[timer].name, "_HiRenderEvent0");
    // floor(4770000 / 15720 + 0.5) cycles.
    EXPECT_EQ(timers[timer].period, 303);
    EXPECT_EQ(timers[timer].data, stub.RenderEventId);

    stub.calls.clear();
    for (int i = 0; i < 262 * 2; ++i) {
        ASSERT_TRUE(machine.cpu->Fire(timer));
    }
    EXPECT_EQ(stub.calls.size(), 262u * 2);
    EXPECT_EQ(stub.DrawnCalls(), 200);
    EXPECT_EQ(stub.CurrentLine, 0);

    // A newer event makes this one stale: it answers false and is dropped by the processor.
    ASSERT_TRUE(stub.SetFrameGeometry(640, 200, 312, 50, DisplayAdapter::kCpuLineEvent));
    EXPECT_FALSE(machine.cpu->Fire(timer));
}

TEST(DisplayAdapterTest, FreshAdapterAndInit) {
    VideoMachine machine;
    video_test::StubAdapter& stub = *machine.adapter;
    EXPECT_EQ(stub.CurrentPage, -1);
    EXPECT_EQ(stub.Pages[0], &stub);
    EXPECT_EQ(stub.Pages[1], nullptr);
    EXPECT_EQ(stub.RenderMode, 1);
    ASSERT_TRUE(machine.StartAt());
    EXPECT_TRUE(stub.IsTextMode());
    EXPECT_EQ(stub.CurrentPage, 0);
    EXPECT_EQ(stub.CurrentPageMemory, stub.Memory);
    EXPECT_TRUE(stub.RedrawOnWrite);
    EXPECT_EQ(stub.VideoMode, -1);
    EXPECT_EQ(stub.RenderEventState, 0);
    EXPECT_EQ(stub.FrameLines, 262);
    EXPECT_EQ(stub.FrameRate, 60);
    EXPECT_EQ(stub.WindowBase, 0xB8000u);
    const VideoModeAnswer answer = VideoModeOf(stub);
    EXPECT_TRUE(answer.running);
    EXPECT_EQ(answer.mode, -1);
    EXPECT_EQ(answer.width, 640);
    EXPECT_EQ(answer.height, 200);
    EXPECT_EQ(answer.colours, static_cast<int32_t>(0x80000000u));  // 1 << (-1 & 31)
    EXPECT_EQ(answer.prefix, nullptr);
}

TEST(DisplayAdapterTest, AspectFollowsTheIndex) {
    VideoMachine machine;
    machine.selector->AspectIndex = 3;
    ASSERT_TRUE(machine.StartAt());
    EXPECT_FLOAT_EQ(machine.adapter->Aspect, 1.5f);
    EXPECT_NEAR(DisplayAdapter::NativeAspectFor(1920, 1080), 1.4166666 * std::sqrt(1.77778 / 1.6),
                1e-4);
    EXPECT_FLOAT_EQ(DisplayAdapter::NativeAspectFor(0, 0), 1.4166666f);
    EXPECT_FLOAT_EQ(DisplayAdapter::NativeAspectFor(1000, 1000), 1.3333334f);
    EXPECT_FLOAT_EQ(DisplayAdapter::NativeAspectFor(4000, 1000), 1.6666666f);
}

}  // namespace
}  // namespace emu
