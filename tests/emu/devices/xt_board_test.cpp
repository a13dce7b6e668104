// SPDX-License-Identifier: GPL-2.0-or-later
// The peripheral interface and the XT keyboard wired as a PC/XT machine wires them: ports
// 60h-63h through the PPI, port 60h answering the keyboard's oldest code, port 61h bit 7
// acknowledging it and bits 0 and 1 driving the timer gate and the speaker.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emu/core/port_map.h"
#include "emu/devices/chip_test_support.h"
#include "emu/devices/device_test_support.h"
#include "emu/devices/pc_board_chips.h"
#include "emu/devices/pit_chip.h"
#include "emu/devices/ppi8255.h"
#include "emu/devices/xt_keyboard.h"
#include "emu/host/capturing_sound_output.h"

namespace emu {
namespace {

using Lines = std::vector<std::string>;

constexpr uint8_t kSwitches = 0x5C;

// The chipset of a PC/XT machine as the machine wires it: the timer with the speaker on channel
// 2, the peripheral interface at 60h-63h and the keyboard on IRQ 1, and the machine's
// system-port callbacks behind ports 60h to 62h.
class XtBoard : public test::ChipMachine {
public:
    XtBoard() {
        cpu->frequency = kCpuFrequency;
        pic = new test::LatchingPic;
        AddDevice(pic, "PIC", "PIC");
        pit = test::AddPcTimer(*this, [](PitChip& timer) {
            timer.GetChannel(2)->speakerChannel = true;
            timer.GetChannel(2)->waveformReuse = true;
        });
        ppi = new Ppi8255;
        AddDevice(ppi, nullptr, nullptr);
        keyboard = new XtKeyboard;
        AddDevice(keyboard, nullptr, nullptr);
        EXPECT_TRUE(ppi->ConnectPorts(this, &XtBoard::ReadSystemPort, &XtBoard::WriteSystemPort,
                                      0x60, true, true, true));
        EXPECT_TRUE(keyboard->ConnectIrq(1, true, true));
        EXPECT_TRUE(keyboard->EnableNumpadMouse(true));
    }

    // The machine's start: the speaker starts silent and untraced.
    bool StartBoard() {
        // As the emulation control starts a machine: the bus events are registered by name,
        // so that a loaded state reconnects them.
        bus->SetNameRegistration(true);
        const bool started = Run(22050);
        bus->SetNameRegistration(false);
        if (!started) {
            return false;
        }
        Speaker().SetGate(false);
        Speaker().SetSpeakerEnable(false, false, true);
        return true;
    }
    PitChannel& Speaker() { return *pit->GetChannel(2); }

    static bool ReadSystemPort(void* context, uint32_t port, uint32_t /*size*/, void* value,
                               uint8_t quiet) {
        auto* self = static_cast<XtBoard*>(context);
        auto* byte = static_cast<uint8_t*>(value);
        if (port == 0x60) {
            *byte = (self->ppi->regB & 0x80) == 0
                        ? static_cast<uint8_t>(self->keyboard->ReadKey(quiet != 0))
                        : kSwitches;
        } else if (port == 0x62) {
            *byte = kSwitches & 0x0F;
        }
        return true;
    }
    static bool WriteSystemPort(void* context, uint32_t port, uint32_t /*size*/,
                                const void* value) {
        auto* self = static_cast<XtBoard*>(context);
        const uint8_t byte = *static_cast<const uint8_t*>(value);
        if (port != 0x61) {
            return true;
        }
        const bool acknowledge = (byte & 0x80) != 0;
        if (acknowledge && !self->keyboard->ProcessKey()) {
            return true;
        }
        self->Speaker().SetGate((byte & 0x01) != 0);
        self->Speaker().SetSpeakerEnable((byte & 0x02) != 0, !acknowledge, false);
        return true;
    }

    // Bus ticks with the processor's clock following them.
    void Advance(int64_t ticks) {
        const double cyclesPerTick = static_cast<double>(kCpuFrequency) / bus->GetRate();
        for (int64_t i = 0; i < ticks; ++i) {
            elapsed_ += cyclesPerTick;
            cpu->clock = static_cast<uint64_t>(elapsed_);
            TickEventBus();
        }
    }

    void BreakAlways() { breakHook = &test::BoardMachine::StopHook; }

    static constexpr int32_t kCpuFrequency = 4 * 1190000;

    test::LatchingPic* pic = nullptr;
    PitChip* pit = nullptr;
    Ppi8255* ppi = nullptr;
    XtKeyboard* keyboard = nullptr;

private:
    double elapsed_ = 0.0;
};

TEST(XtBoardTest, PortSixtyReadsEachCodeUntilItIsAcknowledged) {
    XtBoard board;
    ASSERT_TRUE(board.StartBoard());
    board.ForwardKey(0x41, true);
    EXPECT_TRUE(board.pic->IsPending(1));
    board.ForwardKey(0x41, false);
    EXPECT_EQ(board.In(0x60), 0x1E);
    EXPECT_EQ(board.In(0x60), 0x1E);
    board.Out(0x61, 0x80);
    board.Out(0x61, 0x00);
    EXPECT_EQ(board.In(0x60), 0x9E);
    board.Out(0x61, 0x80);
    board.Out(0x61, 0x00);
    // The clear left the register empty.
    EXPECT_EQ(board.In(0x60), 0x00);
    // With bit 7 set port 60h reads the switches; port 62h their nibble.
    board.Out(0x61, 0x80);
    EXPECT_EQ(board.In(0x60), kSwitches);
    EXPECT_EQ(board.In(0x62), kSwitches & 0x0F);
}

TEST(XtBoardTest, ABreakOnTheAcknowledgeKeepsTheSpeakerBits) {
    XtBoard board;
    ASSERT_TRUE(board.StartBoard());
    board.keyboard->KeyEvent(0x41, true);
    board.keyboard->KeyEvent(0x41, false);
    board.keyboard->BreakProcessKey = true;
    board.BreakAlways();
    board.Out(0x61, 0x83);
    // One code acknowledged, and the rest of the write reached the timer gate and speaker.
    EXPECT_EQ(board.keyboard->QueuedCount(), 1);
    EXPECT_TRUE(board.Speaker().State().gate);
    EXPECT_TRUE(board.Speaker().State().outputEnable);
    board.keyboard->BreakProcessKey = false;
    board.Out(0x61, 0x03);
    EXPECT_EQ(board.In(0x60), 0x9E);
    EXPECT_EQ(board.TakeLines(), (Lines{"[KBC BREAK] Process key 1Eh from buffer (size 1/16)"}));
}

TEST(XtBoardTest, MachineStateRoundTrip) {
    XtBoard board;
    ASSERT_TRUE(board.StartBoard());
    board.Out(0x63, 0x99);
    board.Out(0x61, 0x4B);
    board.Out(0x43, 0xB6);
    board.Out(0x42, 0xA6);
    board.Out(0x42, 0x04);
    // Two presses within half a second: both delay events are listed, each with its generation.
    board.ForwardKey(0x41, true);
    board.ForwardKey(0x42, true);
    board.Advance(1000);
    test::StateBuffer saved;
    ASSERT_TRUE(board.SaveObject(saved.block));
    const std::vector<uint8_t> bytes = saved.Bytes();
    for (const char* field : {"CTRL", "A", "B", "C", "CLKL", "WRST", "IRQC", "RPTT", "DLYT", "BUFS",
                              "BUFD", "SNDG", "SNDH", "SNDL", "SNDR", "SNDX"}) {
        EXPECT_GE(test::FindField(bytes, field), 0) << field;
    }

    XtBoard copy;
    ASSERT_TRUE(copy.StartBoard());
    ASSERT_TRUE(test::LoadObjectBytes(copy, bytes));
    EXPECT_EQ(copy.ppi->ctrl, 0x99u);
    EXPECT_EQ(copy.ppi->inputA, 1u);
    EXPECT_EQ(copy.keyboard->QueuedCount(), 2);
    EXPECT_EQ(copy.keyboard->ReadKey(false), 0x1Eu);
    test::StateBuffer again;
    ASSERT_TRUE(copy.SaveObject(again.block));
    EXPECT_EQ(again.Bytes(), bytes);
}

// Runs of equal samples in a block: (value, length).
std::vector<std::pair<uint8_t, int>> SampleRuns(const std::vector<uint8_t>& block) {
    std::vector<std::pair<uint8_t, int>> runs;
    for (uint8_t sample : block) {
        if (runs.empty() || runs.back().first != sample) {
            runs.emplace_back(sample, 0);
        }
        ++runs.back().second;
    }
    return runs;
}

class XtSpeakerTest : public ::testing::Test {
protected:
    XtSpeakerTest() { board.SetSoundOutput(&output); }
    void Start() {
        ASSERT_TRUE(board.StartBoard());
        ASSERT_EQ(capture->opens.size(), 1u);
        EXPECT_EQ(capture->opens[0].rate, 44100);
        EXPECT_EQ(capture->opens[0].bits, 8);
        EXPECT_EQ(capture->opens[0].blocks, 50);
    }
    // The blocks committed while the bus runs for count blocks.
    std::vector<std::vector<uint8_t>> RunBlocks(int count) {
        const size_t before = capture->blocks.size();
        board.Advance(static_cast<int64_t>(count) * board.bus->GetRate() / 50);
        return std::vector<std::vector<uint8_t>>(capture->blocks.begin() + before,
                                                 capture->blocks.end());
    }

    std::shared_ptr<test::SoundCapture> capture = std::make_shared<test::SoundCapture>();
    test::CapturingSoundOutput output{capture};
    XtBoard board;
};

TEST_F(XtSpeakerTest, A1000HzToneIsRunsOf22Samples) {
    Start();
    board.Out(0x43, 0xB6);  // channel 2, LSB then MSB, mode 3
    board.Out(0x42, 0xA6);
    board.Out(0x42, 0x04);  // 1190: 1000 Hz
    board.Out(0x61, 0x03);  // gate and speaker on
    const auto blocks = RunBlocks(4);
    ASSERT_EQ(blocks.size(), 4u);
    for (const auto& block : blocks) {
        EXPECT_EQ(block.size(), 882u);
    }
    // The block of the programming tick is heard one block later; the later blocks are the
    // steady tone, inverted: 0 while OUT is high.
    for (size_t b = 2; b < blocks.size(); ++b) {
        const auto runs = SampleRuns(blocks[b]);
        ASSERT_GT(runs.size(), 30u);
        for (size_t i = 1; i + 1 < runs.size(); ++i) {
            EXPECT_EQ(runs[i].second, 22) << "block " << b << " run " << i;
            EXPECT_TRUE(runs[i].first == 0 || runs[i].first == 255);
        }
    }

    // GATE low in mode 3: OUT high for good, the enabled speaker gives 0.
    board.Out(0x61, 0x02);
    auto quiet = RunBlocks(3);
    EXPECT_EQ(SampleRuns(quiet[2]), (std::vector<std::pair<uint8_t, int>>{{0, 882}}));
    // The speaker off: 255 whatever the counter does.
    board.Out(0x61, 0x01);
    quiet = RunBlocks(3);
    EXPECT_EQ(SampleRuns(quiet[2]), (std::vector<std::pair<uint8_t, int>>{{255, 882}}));
}

// Mode 2, and mode 6, which acts as it, drives OUT low for one input clock of every count: the
// enabled speaker gives one sample at the off level a period, and those must come at the pitch
// of the count, as a square wave's edges do.
TEST_F(XtSpeakerTest, ARateGeneratorToneKeepsItsPitch) {
    const struct {
        uint8_t control;
        uint16_t count;
        int period;  // samples
    } cases[] = {
        {0xB4, 1190, 44},  // mode 2, 1000 Hz: 44.1 samples
        {0xB4, 595, 22},   // 2000 Hz
        {0xBC, 1190, 44},  // mode 6
        {0xB4, 2380, 88},  // 500 Hz
    };
    Start();
    board.Out(0x61, 0x03);  // gate and speaker on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        board.Out(0x43, c.control);  // channel 2, LSB then MSB
        board.Out(0x42, static_cast<uint8_t>(c.count));
        board.Out(0x42, static_cast<uint8_t>(c.count >> 8));
        const auto block = RunBlocks(3)[2];
        std::vector<size_t> pulses;
        for (size_t i = 0; i < block.size(); ++i) {
            if (block[i] == 255) {
                pulses.push_back(i);
            }
        }
        ASSERT_GT(pulses.size(), 5u);
        for (size_t i = 1; i < pulses.size(); ++i) {
            EXPECT_EQ(pulses[i] - pulses[i - 1], static_cast<size_t>(c.period)) << "pulse " << i;
        }
    }
}

TEST_F(XtSpeakerTest, AOneShotThatRanOutLeavesTheSpeakerOnOutHigh) {
    Start();
    // Mode 0 counts that end before the next bus tick: 10 clocks (less than half a sample) and
    // 40 clocks (one and a half samples); and one of 32768 clocks (27.5 ms) that a low GATE
    // stops for a block on the way. OUT is high for good afterwards, and so is the cone.
    const struct {
        uint16_t count;
        bool paused;
    } cases[] = {{10, false}, {40, false}, {0x8000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.count));
        board.Out(0x61, 0x03);  // gate and speaker on
        board.Out(0x43, 0xB0);  // channel 2, LSB then MSB, mode 0
        board.Out(0x42, static_cast<uint8_t>(c.count));
        board.Out(0x42, static_cast<uint8_t>(c.count >> 8));
        if (c.paused) {
            RunBlocks(1);
            board.Out(0x61, 0x02);
            RunBlocks(1);
            board.Out(0x61, 0x03);
        }
        const auto blocks = RunBlocks(3);
        EXPECT_TRUE(board.Speaker().State().out);
        EXPECT_EQ(SampleRuns(blocks[2]), (std::vector<std::pair<uint8_t, int>>{{0, 882}}));
    }
}

// Mode 4's strobe reaches an enabled speaker as one sample at the off level, however the count
// met GATE: written with GATE high, written while GATE was low and started by its rise, or
// stopped by a low GATE on the way (16384 clocks: 13.8 ms).
TEST_F(XtSpeakerTest, AMode4StrobeIsHeardHoweverGateMetTheCount) {
    Start();
    enum class Gate { kHigh, kLowAtWrite, kPausedOnTheWay };
    for (const Gate gate : {Gate::kHigh, Gate::kLowAtWrite, Gate::kPausedOnTheWay}) {
        SCOPED_TRACE(static_cast<int>(gate));
        board.Out(0x61, gate == Gate::kLowAtWrite ? 0x02 : 0x03);  // speaker on
        board.Out(0x43, 0xB8);  // channel 2, LSB then MSB, mode 4
        board.Out(0x42, 0x00);
        board.Out(0x42, 0x40);
        if (gate == Gate::kLowAtWrite) {
            RunBlocks(1);
            board.Out(0x61, 0x03);
        } else if (gate == Gate::kPausedOnTheWay) {
            board.Advance(board.bus->GetRate() / 200);  // 5 ms
            board.Out(0x61, 0x02);
            RunBlocks(1);
            board.Out(0x61, 0x03);
        }
        int off = 0;
        for (const auto& block : RunBlocks(4)) {
            off += static_cast<int>(std::count(block.begin(), block.end(), uint8_t{255}));
        }
        EXPECT_EQ(off, 1);
        EXPECT_TRUE(board.Speaker().State().out);
    }
}

TEST_F(XtSpeakerTest, TheSpeakerStartsSilentAndSurvivesAStateLoad) {
    Start();
    const auto silent = RunBlocks(3);
    EXPECT_EQ(SampleRuns(silent[2]), (std::vector<std::pair<uint8_t, int>>{{255, 882}}));
    board.Out(0x43, 0xB6);
    board.Out(0x42, 0xA6);
    board.Out(0x42, 0x04);
    board.Out(0x61, 0x03);
    RunBlocks(3);
    test::StateBuffer saved;
    ASSERT_TRUE(board.Speaker().SaveState(saved.block));
    saved.Rewind();
    common::NarrowString context;
    ASSERT_TRUE(board.Speaker().LoadState(saved.block, context));
    // The first block after a load holds no samples of its own; the tone then goes on.
    const auto after = RunBlocks(3);
    const auto runs = SampleRuns(after[2]);
    ASSERT_GT(runs.size(), 30u);
    EXPECT_EQ(runs[1].second, 22);
}

// A state saved in the block in which the guest changed the tone: the records of that block
// are not saved, so the state must still say that the waveform changed since the speaker's
// saved runs, or the loaded speaker goes on with the runs from before the change (the old tone
// or silence) until the guest programs the channel again. Each change is saved and loaded a
// quarter block after it was made.
TEST_F(XtSpeakerTest, AToneChangedJustBeforeASaveIsHeardAfterTheLoad) {
    struct Sound {
        uint16_t count;  // mode 3 on channel 2; 0 leaves the counter as it is
        uint8_t bits;    // port 61h: bit 0 GATE, bit 1 the speaker
    };
    struct Case {
        const char* what;
        Sound before;  // heard for three blocks first
        Sound change;
        int run;  // samples of each half period after the load; 0 for a constant 0
    };
    const Case cases[] = {
        {"a tone started in silence", {0, 0x00}, {1190, 0x03}, 22},
        {"1000 Hz retuned to 500 Hz", {1190, 0x03}, {2380, 0x03}, 44},
        {"a tone stopped by GATE", {1190, 0x03}, {0, 0x02}, 0},
    };
    const auto play = [&](const Sound& sound) {
        if (sound.count != 0) {
            board.Out(0x43, 0xB6);  // channel 2, LSB then MSB, mode 3
            board.Out(0x42, static_cast<uint8_t>(sound.count));
            board.Out(0x42, static_cast<uint8_t>(sound.count >> 8));
        }
        board.Out(0x61, sound.bits);
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        play(c.before);
        RunBlocks(3);
        play(c.change);
        // A quarter block on: the change is recorded, its block is not rendered yet.
        board.Advance(board.bus->GetRate() / 200);
        test::StateBuffer saved;
        ASSERT_TRUE(board.Speaker().SaveState(saved.block));
        saved.Rewind();
        common::NarrowString context;
        ASSERT_TRUE(board.Speaker().LoadState(saved.block, context));
        const auto runs = SampleRuns(RunBlocks(3)[2]);
        if (c.run == 0) {
            EXPECT_EQ(runs, (std::vector<std::pair<uint8_t, int>>{{0, 882}}));
            continue;
        }
        EXPECT_GT(runs.size(), 10u);
        for (size_t i = 1; i + 1 < runs.size(); ++i) {
            EXPECT_EQ(runs[i].second, c.run) << "run " << i;
        }
    }
}

}  // namespace
}  // namespace emu
