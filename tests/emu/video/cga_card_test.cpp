// SPDX-License-Identifier: GPL-2.0-or-later
// The CGA card's registers, ports and video memory, driven through the port and memory maps.
#include "emu/video/cga_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cga_test_support.h"
#include "tests/emu/core/fake_cpu.h"

namespace emu {
namespace {

using video_test::CgaMachine;
using video_test::VideoModeAnswer;
using video_test::VideoModeOf;

// A bus whose tick count the test sets, for the status register's time pattern.
class ClockBus : public EventBusInterface {
public:
    bool AddPeriodic(int32_t, BusCallback, EmuObject*, const char*, uint64_t, bool) override {
        return true;
    }
    int32_t RemovePeriodic(BusCallback, EmuObject*) override { return 0; }
    bool AddStream(int32_t, int32_t, StreamFillCallback, EmuObject*, const char*,
                   uint64_t) override {
        return false;
    }
    int32_t GetRate() override { return rate; }
    int32_t GetTickCount() override { return static_cast<int32_t>(ticks); }
    bool NameRegistration() const override { return false; }
    bool RegisterNamedCpuTimer(const char*, CpuTimerCallback, EmuObject*) override { return true; }
    const NamedEvent* FindCpuTimerEvent(const common::StringBase&,
                                        const common::StringBase&) const override {
        return nullptr;
    }

    int32_t rate = 22050;
    uint32_t ticks = 0;
};

class CgaPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.StartAt()); }
    CgaCard& Card() { return *machine.card; }
    // Reads the status port at every tick of one second of clock: the tick at which each
    // retrace (bit 3) begins and how many ticks it lasts. Bit 3 never shows without bit 0.
    void ReadRetracesForASecond(ClockBus& clock, std::vector<uint32_t>* rises,
                                std::vector<uint32_t>* lengths) {
        bool before = false;
        for (uint32_t t = 0; t < static_cast<uint32_t>(clock.rate); ++t) {
            clock.ticks = t;
            const uint8_t status = machine.In(0x3DA);
            const bool now = (status & 8) != 0;
            ASSERT_FALSE((status & 0x09) == 0x08) << "tick " << t;
            if (now && !before) {
                rises->push_back(t);
                lengths->push_back(0);
            }
            if (now) {
                ++lengths->back();
            }
            before = now;
        }
    }

    CgaMachine machine;
};

TEST_F(CgaPortTest, InitSetsText80AndTheMemorySize) {
    EXPECT_EQ(Card().VideoMode, CgaCard::kModeText80);
    // The picture and its border bands.
    EXPECT_EQ(Card().ScreenWidth, 656);
    EXPECT_EQ(Card().ScreenHeight, 216);
    EXPECT_EQ(Card().PictureWidth(), 640);
    // The aspect setting holds for the picture inside the bands.
    const float picture = Card().Aspect * (640.0f / 656.0f) / (200.0f / 216.0f);
    EXPECT_NEAR(picture, Card().AspectFor(*Card().AspectIndexRef), 1e-5);
    // The Tandy extension always carries 32 KB.
    EXPECT_EQ(Card().MemorySize, 32 * 1024);
    EXPECT_EQ(Card().AddressMask, 0x3FFFu);
    EXPECT_EQ(Card().Crtc->RegisterCount(), 18);
    EXPECT_STREQ(Card().GetName(), "CGA");
}

struct ModeCase {
    uint8_t color;
    uint8_t mode;
    bool composite;
    bool tandy;
    int32_t videoMode;
    int32_t width;
};

TEST(CgaModeDecode, ModeAndColourRegistersSelectTheMode) {
    const ModeCase cases[] = {
        {0x00, 0x2C, true, true, 0, 320},
        {0x00, 0x28, true, true, 1, 320},
        {0x00, 0x2D, true, true, 2, 640},
        {0x00, 0x29, true, true, 3, 640},
        {0x00, 0x0A, true, true, 4, 320},
        {0x00, 0x0E, true, true, 5, 320},
        {0x00, 0x1E, true, true, 6, 640},
        {0x00, 0x1A, true, true, 7, 160},
        {0x00, 0x1A, false, false, 6, 640},
        {0x80, 0x9A, true, true, 8, 160},
        {0x80, 0x8E, true, true, 9, 320},
        {0x80, 0x9E, true, true, 10, 640},
        // Without the extension, or without colour bit 7, bit 7 selects nothing.
        {0x80, 0x8E, true, false, 5, 320},
        {0x00, 0x9E, true, true, 6, 640},
        {0x80, 0x0A, true, true, 4, 320},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(c.mode) << " colour "
                                        << int(c.color) << " tandy " << c.tandy);
        CgaMachine machine(c.composite, c.tandy);
        ASSERT_TRUE(machine.StartAt());
        machine.Out(0x3D9, c.color);
        machine.Out(0x3D8, c.mode);
        EXPECT_EQ(machine.card->VideoMode, c.videoMode);
        EXPECT_EQ(machine.card->ScreenWidth, CgaMachine::FrameWidth(c.width));
        EXPECT_EQ(machine.card->ScreenHeight, CgaMachine::kFrameHeight);
        const VideoModeAnswer answer = VideoModeOf(*machine.card);
        EXPECT_EQ(answer.width, c.width);
        EXPECT_EQ(answer.height, 200);
        EXPECT_EQ(machine.card->GraphicsMode, (c.mode & 2) != 0);
        // The four-bank modes reach all 32 KB, the others the first 16 KB.
        if (c.mode & 2) {
            EXPECT_EQ(machine.card->AddressMask, c.videoMode > 7 ? 0x7FFFu : 0x3FFFu);
        }
    }
}

// The emulated BIOS leaves a Tandy mode by clearing colour bit 7 and then writing the mode
// register with bit 7 clear: bits 0-5 stay the same, yet the mode must change.
TEST(CgaModeDecode, LeavingATandyModeThroughBit7DecodesAgain) {
    struct Transition {
        uint8_t tandyMode;
        int32_t tandyVideoMode;
        uint8_t plainMode;
        int32_t plainVideoMode;
    };
    const Transition transitions[] = {
        {0x9A, 8, 0x1A, 7},   // BIOS mode 08h -> 07h
        {0x8E, 9, 0x0E, 5},   // 09h -> 05h
        {0x9E, 10, 0x1E, 6},  // 0Ah -> 06h
    };
    for (const Transition& t : transitions) {
        SCOPED_TRACE(t.tandyVideoMode);
        CgaMachine machine;
        ASSERT_TRUE(machine.StartAt());
        machine.Out(0x3D9, 0x80);
        machine.Out(0x3D8, t.tandyMode);
        ASSERT_EQ(machine.card->VideoMode, t.tandyVideoMode);
        machine.Out(0x3D9, 0x00);
        // The colour write alone does not decode.
        EXPECT_EQ(machine.card->VideoMode, t.tandyVideoMode);
        machine.Out(0x3D8, t.plainMode);
        EXPECT_EQ(machine.card->VideoMode, t.plainVideoMode);
        EXPECT_EQ(machine.card->AddressMask, 0x3FFFu);
        // And back into the Tandy mode with the same low bits.
        machine.Out(0x3D9, 0x80);
        machine.Out(0x3D8, t.tandyMode);
        EXPECT_EQ(machine.card->VideoMode, t.tandyVideoMode);
    }
}

TEST_F(CgaPortTest, RewritingTheModeRedrawsOnlyForAChange) {
    machine.Out(0x3D8, 0x29);
    machine.Frame();
    ASSERT_NE(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
    machine.Out(0x3D8, 0x29);
    EXPECT_NE(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
    // Bit 7 alone, outside the Tandy condition, changes nothing either.
    machine.Out(0x3D8, 0xA9);
    EXPECT_NE(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
    EXPECT_EQ(Card().ModeRegister, 0xA9u);
    // A 6845 register written with the value it holds redraws nothing either.
    machine.Crtc(12, 0x00);
    EXPECT_NE(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
    machine.Out(0x3D8, 0x28);
    EXPECT_EQ(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
    EXPECT_EQ(Card().VideoMode, CgaCard::kModeText40);
}

// Under the Tandy condition (extension, mode bit 7, colour bit 7) every mode write decodes and
// redraws, even one that repeats the value the register holds.
TEST_F(CgaPortTest, AModeWriteUnderTheTandyConditionAlwaysRedraws) {
    for (const uint8_t mode : {0xA9, 0x8E}) {
        SCOPED_TRACE(mode);
        machine.Out(0x3D9, 0x80);
        machine.Out(0x3D8, mode);
        machine.Frame();
        ASSERT_NE(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
        machine.Out(0x3D8, mode);
        EXPECT_EQ(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
    }
    // Without colour bit 7 the same write redraws nothing.
    machine.Out(0x3D9, 0x00);
    machine.Out(0x3D8, 0xA9);
    machine.Frame();
    machine.Out(0x3D8, 0xA9);
    EXPECT_NE(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
}

TEST_F(CgaPortTest, UnreadableAndUnusedPortsAnswerFF) {
    machine.Out(0x3D9, 0x12);
    machine.Out(0x3D8, 0x29);
    for (uint32_t port = 0x3D0; port <= 0x3DF; ++port) {
        if (port == 0x3D4 || port == 0x3D5 || port == 0x3DA) {
            continue;
        }
        machine.Out(port == 0x3D8 || port == 0x3D9 ? 0x3D0 : port, 0x55);
        EXPECT_EQ(machine.In(port), 0xFF) << std::hex << port;
    }
    EXPECT_EQ(Card().ColorRegister, 0x12u);
    EXPECT_EQ(Card().ModeRegister, 0x29u);
    // The 6845: index and data, and FFh beyond its 18 registers.
    machine.Crtc(0x0E, 0x12);
    EXPECT_EQ(machine.In(0x3D4), 0x0E);
    EXPECT_EQ(machine.In(0x3D5), 0x12);
    machine.Crtc(0x20, 0x34);
    EXPECT_EQ(machine.In(0x3D5), 0xFF);
    // Wider accesses are not the card's.
    uint16_t word = 0;
    EXPECT_FALSE(CgaCard::ReadPort(&Card(), 0x3D4, 2, &word, 0));
    EXPECT_FALSE(CgaCard::WritePort(&Card(), 0x3D4, 2, &word));
}

// The IBM card's Motorola 6845 answers reads of the cursor address and the light pen address
// only: the timing, cursor shape and start address registers are write-only and read 00h (while
// the card still draws with what was written), the high bytes of the 14-bit addresses read six
// bits, and the light pen registers take no write.
TEST_F(CgaPortTest, The6845ReadsBackOnlyItsReadableRegisters) {
    const struct {
        uint8_t reg;
        uint8_t written;
        uint8_t read;
    } rows[] = {
        {0x00, 0x71, 0x00}, {0x01, 0x50, 0x00}, {0x04, 0x1F, 0x00}, {0x09, 0x07, 0x00},
        {0x0A, 0x06, 0x00}, {0x0B, 0x07, 0x00}, {0x0C, 0x12, 0x00}, {0x0D, 0x34, 0x00},
        {0x0E, 0xFF, 0x3F}, {0x0E, 0x07, 0x07}, {0x0F, 0xD0, 0xD0}, {0x10, 0x12, 0x00},
        {0x11, 0x34, 0x00}, {0x12, 0x56, 0xFF},
    };
    for (const auto& row : rows) {
        machine.Crtc(row.reg, row.written);
        EXPECT_EQ(machine.In(0x3D5), row.read) << std::hex << int{row.reg};
        if (row.reg < 0x10) {
            EXPECT_EQ(Card().Crtc->Value(row.reg), row.written) << std::hex << int{row.reg};
        }
    }
    // The write-only start address still moves the picture: R12/R13 = 1234h.
    EXPECT_EQ(Card().Crtc->Value(Crtc6845::kStartHigh), 0x12u);
    EXPECT_EQ(Card().Crtc->Value(Crtc6845::kStartLow), 0x34u);
}

// Without a light pen its switch reads open (status bit 2 set) and the trigger (bit 1) is clear.
// A write of 3DCh sets the trigger as the pen would, and its edge makes the 6845 latch the
// address it is at in registers 10h/11h; a second write before 3DBh clears the trigger latches
// nothing new.
TEST_F(CgaPortTest, LightPenTriggerFollows3DChAnd3DBhAndLatchesTheAddressCounter) {
    ClockBus clock;
    EventBusInterface* realBus = Card().bus;
    Card().bus = &clock;
    // 80x25 text as the BIOS programs it, page start 0100h (words).
    for (const auto& [reg, value] : std::initializer_list<std::pair<uint8_t, uint8_t>>{
             {0x00, 0x71}, {0x01, 0x50}, {0x09, 0x07}, {0x0C, 0x01}, {0x0D, 0x00}}) {
        machine.Crtc(reg, value);
    }
    const auto latched = [&] {
        machine.Out(0x3D4, 0x10);
        const uint32_t high = machine.In(0x3D5);
        machine.Out(0x3D4, 0x11);
        return (high << 8) | machine.In(0x3D5);
    };
    EXPECT_EQ(machine.In(0x3DA) & 0x06, 0x04);
    // Tick 200 at 22050 Hz: line 142 (text row 17), character 66 of the line's 114.
    clock.ticks = 200;
    machine.Out(0x3DC, 0x00);
    EXPECT_EQ(machine.In(0x3DA) & 0x06, 0x06);
    EXPECT_EQ(latched(), 0x100u + 17 * 80 + 66);
    clock.ticks = 0;
    machine.Out(0x3DC, 0x00);
    EXPECT_EQ(latched(), 0x100u + 17 * 80 + 66);
    machine.Out(0x3DB, 0x00);
    EXPECT_EQ(machine.In(0x3DA) & 0x06, 0x04);
    EXPECT_EQ(latched(), 0x100u + 17 * 80 + 66);
    // Set again after the clear: the top left of the page. The address counter is 14 bits wide.
    machine.Out(0x3DC, 0x00);
    EXPECT_EQ(latched(), 0x100u);
    machine.Crtc(0x0C, 0x3F);
    machine.Crtc(0x0D, 0xF0);
    machine.Crtc(0x09, 0x01);
    clock.ticks = 200;
    machine.Out(0x3DB, 0x00);
    machine.Out(0x3DC, 0x00);
    // Two-line rows (the 160x100 text tweak): line 142 is row 71.
    EXPECT_EQ(latched(), (0x3FF0u + 71 * 80 + 66) & 0x3FFF);
    // The address counter runs at the mode's character clock, R0 + 1 of them a line, in a frame
    // of 262 lines: at tick 200, 128-character lines of 80 columns are at line 126 (row 15),
    // character 126; the 80-column register set in 40 columns at line 71 (row 8), character 33.
    for (const auto& [reg, value] : std::initializer_list<std::pair<uint8_t, uint8_t>>{
             {0x04, 0x1F}, {0x05, 0x06}, {0x09, 0x07}, {0x0C, 0x01}, {0x0D, 0x00}}) {
        machine.Crtc(reg, value);
    }
    const struct {
        uint8_t mode;
        uint8_t r0;
        uint32_t address;
    } paced[] = {{0x29, 0x7F, 0x100u + 15 * 80 + 126}, {0x28, 0x71, 0x100u + 8 * 80 + 33}};
    for (const auto& p : paced) {
        machine.Out(0x3D8, p.mode);
        machine.Crtc(0x00, p.r0);
        machine.Out(0x3DB, 0x00);
        machine.Out(0x3DC, 0x00);
        EXPECT_EQ(latched(), p.address) << "mode " << int{p.mode} << " R0 " << int{p.r0};
    }
    Card().bus = realBus;
}

TEST(CgaVideoMemory, A16KbCardShowsItsMemoryTwiceAnd32KbDoesNot) {
    for (const int32_t kb : {16, 32}) {
        SCOPED_TRACE(kb);
        CgaMachine machine(true, false, kb);
        ASSERT_TRUE(machine.StartAt());
        EXPECT_EQ(machine.card->MemorySize, kb * 1024);
        machine.Poke(0x4000, 0x5A);
        EXPECT_EQ(machine.Peek(0x0000) == 0x5A, kb == 16);
        EXPECT_EQ(machine.Peek(0x4000), 0x5A);
    }
}

TEST_F(CgaPortTest, FontRamWindowShowsTheGlyphs) {
    machine.Frame();
    Card().SetFontRamWindow(true);
    Card().SetFontRamWindow(true);
    EXPECT_EQ(Card().AddressMask, 0x7FFu);
    machine.Poke(0x0800, 0xA5);
    EXPECT_EQ(Card().FontData.Data()[0], 0xA5);
    EXPECT_EQ(machine.Peek(0x0000), 0xA5);
    Card().SetFontRamWindow(false);
    EXPECT_EQ(Card().AddressMask, 0x3FFFu);
    machine.Poke(0x0000, 0x11);
    EXPECT_EQ(Card().FontData.Data()[0], 0xA5);
    EXPECT_EQ(machine.Peek(0x0000), 0x11);
    EXPECT_EQ(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
}

TEST(CgaInit, RaisesTheSyncRateToTheLineRate) {
    CgaMachine slow;
    ASSERT_TRUE(slow.StartAt(11050));
    EXPECT_EQ(slow.startRate, 15720);
    CgaMachine fast;
    ASSERT_TRUE(fast.StartAt(22050));
    EXPECT_EQ(fast.startRate, 22050);
}

// Without a processor clock (this machine has no processor), in the 200 displayed lines bit 0
// reads 1 four times, then 0 four times; below them (the vertical retrace among them) the display
// is inactive throughout. At 22050 Hz tick 200 falls on line 142, tick 295 on line 210 and tick
// 315 on line 224, the first of the retrace.
TEST_F(CgaPortTest, StatusBit0ReadsFourOnesThenFourZeros) {
    ClockBus clock;
    EventBusInterface* realBus = Card().bus;
    Card().bus = &clock;
    for (const uint32_t tick : {200u, 295u, 315u}) {
        clock.ticks = tick;
        std::vector<int> bits;
        for (int i = 0; i < 8; ++i) {
            // Quiet reads (the debugger's) do not advance the pattern.
            uint8_t peeked = 0;
            CgaCard::ReadPort(&Card(), 0x3DA, 1, &peeked, 1);
            bits.push_back(machine.In(0x3DA) & 1);
        }
        EXPECT_EQ(bits,
                  tick != 200 ? std::vector<int>(8, 1) : (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}))
            << "tick " << tick;
    }
    Card().bus = realBus;
}

// Bit 3 follows the card's frame of 262 lines, 60 times a second: it rises once a frame (every
// 367.5 ticks at 22050 Hz) and stays for the 16 lines of the vertical sync, about a millisecond.
// Programs that pace themselves by counting retraces count 60 a second.
TEST_F(CgaPortTest, StatusBit3RisesOncePerFrameForTheSyncLines) {
    ClockBus clock;
    EventBusInterface* realBus = Card().bus;
    Card().bus = &clock;
    std::vector<uint32_t> rises;
    std::vector<uint32_t> lengths;
    ReadRetracesForASecond(clock, &rises, &lengths);
    Card().bus = realBus;
    ASSERT_EQ(rises.size(), 60u);
    EXPECT_EQ(rises[0], 315u);
    for (size_t i = 1; i < rises.size(); ++i) {
        EXPECT_TRUE(rises[i] - rises[i - 1] == 367 || rises[i] - rises[i - 1] == 368) << i;
    }
    for (size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_TRUE(lengths[i] == 22 || lengths[i] == 23) << i;
    }
}

// The retrace follows the frame that the 6845 is programmed for: R4 + 1 rows of R9 + 1 lines
// and R5 adjust lines, the sync from row R7, 15720 lines a second. The BIOS's text and graphics
// frames are 262 lines (60 a second, sync from line 224, tick 315 at 22050 Hz); a 314-line frame
// (adjust 2) runs 50 a second, one without its adjust of 6 lines 61 times, and a sync row beyond
// the frame never comes. Below R6 rows the display is inactive throughout.
TEST_F(CgaPortTest, StatusTimingFollowsTheProgrammedFrame) {
    ClockBus clock;
    EventBusInterface* realBus = Card().bus;
    Card().bus = &clock;
    const struct {
        const char* what;
        uint8_t total, adjust, displayed, sync, maxScanLine;
        size_t rises;
        uint32_t firstRise;
    } cases[] = {
        {"BIOS text", 31, 6, 25, 28, 7, 60, 315},
        {"BIOS graphics", 127, 6, 100, 112, 1, 60, 315},
        {"50 Hz", 38, 2, 25, 28, 7, 50, 315},
        {"no adjust", 31, 0, 25, 28, 7, 61, 315},
        {"sync beyond the frame", 31, 6, 25, 40, 7, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        machine.Crtc(4, c.total);
        machine.Crtc(5, c.adjust);
        machine.Crtc(6, c.displayed);
        machine.Crtc(7, c.sync);
        machine.Crtc(9, c.maxScanLine);
        std::vector<uint32_t> rises;
        std::vector<uint32_t> lengths;
        ReadRetracesForASecond(clock, &rises, &lengths);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(rises.size(), c.rises);
        if (!rises.empty()) {
            EXPECT_EQ(rises[0], c.firstRise);
        }
    }
    // 12 displayed rows of 8 lines: line 142 (tick 200) lies below them.
    machine.Crtc(6, 12);
    machine.Crtc(7, 28);
    clock.ticks = 200;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(machine.In(0x3DA) & 1, 1) << i;
    }
    Card().bus = realBus;
}

// The 6845 counts its character clocks at the rate that mode bit 0 selects (the 80-column clock,
// or half of it for 40 columns and graphics) and R0 + 1 of them make a line, so a program that
// changes R0 changes the line and frame rates: 128-character lines of 80 columns give 53 frames
// a second instead of 60, the 80-column register set in 40 columns 30, the 40-column set in 80
// columns 120. The bus ticks and the processor's clock time the frame alike.
TEST_F(CgaPortTest, TheFrameRateFollowsR0AtTheModesCharacterClock) {
    class ClockedCga : public CgaMachine {
    public:
        ClockedCga() {
            cpu = new test::FakeCpuBase;
            AddDevice(cpu, "CPU", nullptr);
        }
        test::FakeCpuBase* cpu;
    };
    const struct {
        const char* what;
        uint8_t mode;
        uint8_t lineChars;  // R0
        uint8_t shown;      // R1
        size_t rises;
    } cases[] = {
        {"80x25", 0x29, 0x71, 0x50, 60},
        {"40x25", 0x28, 0x38, 0x28, 60},
        {"graphics", 0x0A, 0x38, 0x28, 60},
        {"80 columns, R0 7Fh", 0x29, 0x7F, 0x50, 53},
        {"40 columns, R0 71h", 0x28, 0x71, 0x50, 30},
        {"80 columns, R0 38h", 0x29, 0x38, 0x28, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        machine.Out(0x3D8, c.mode);
        machine.Crtc(0, c.lineChars);
        machine.Crtc(1, c.shown);
        machine.Crtc(4, 0x1F);
        machine.Crtc(5, 0x06);
        machine.Crtc(6, 0x19);
        machine.Crtc(7, 0x1C);
        machine.Crtc(9, 0x07);
        ClockBus clock;
        EventBusInterface* realBus = Card().bus;
        Card().bus = &clock;
        std::vector<uint32_t> rises;
        std::vector<uint32_t> lengths;
        ReadRetracesForASecond(clock, &rises, &lengths);
        Card().bus = realBus;
        EXPECT_EQ(rises.size(), c.rises) << "bus ticks";

        ClockedCga clocked;
        ASSERT_TRUE(clocked.StartAt());
        clocked.Out(0x3D8, c.mode);
        for (const auto& [reg, value] :
             std::initializer_list<std::pair<uint8_t, uint8_t>>{{0, c.lineChars},
                                                                {1, c.shown},
                                                                {4, 0x1F},
                                                                {5, 0x06},
                                                                {6, 0x19},
                                                                {7, 0x1C},
                                                                {9, 0x07}}) {
            clocked.Crtc(reg, value);
        }
        // The frame drawn follows the same beam: every frame drawn after the first (the render
        // event's calls come four times in a BIOS frame) saw one retrace since the one before.
        size_t count = 0;
        size_t sinceDrawn = 0;
        bool drawnOnce = false;
        bool before = false;
        const uint64_t second = static_cast<uint64_t>(clocked.cpu->frequency);
        const uint64_t callEvery = second / 240;
        for (uint64_t t = 0; t < second; t += 40) {
            clocked.cpu->clock = t;
            const bool now = (clocked.In(0x3DA) & 8) != 0;
            count += now && !before ? 1 : 0;
            sinceDrawn += now && !before ? 1 : 0;
            before = now;
            if (t % callEvery < 40 && clocked.card->FramePhaseOf(t / callEvery) == 0) {
                if (drawnOnce) {
                    ASSERT_EQ(sinceDrawn, 1u) << "frame drawn at " << t;
                }
                drawnOnce = true;
                sinceDrawn = 0;
            }
        }
        EXPECT_EQ(count, c.rises) << "processor clock";
    }
}

// The scan line of the frame from the bus ticks; the count runs past 2^31 and wraps at 2^32
// without the line sticking.
TEST_F(CgaPortTest, TheFrameLineOfTheTickCount) {
    const struct {
        uint64_t ticks;
        int32_t rate;
        uint32_t line;
    } rows[] = {
        {0, 22050, 0},
        {314, 22050, 223},
        {315, 22050, 224},
        {336, 22050, 239},
        {337, 22050, 240},
        {367, 22050, 261},
        {368, 22050, 0},
        {0x7FFFFFFF, 22050, 240},
        {0xFFFFFFFF, 22050, 219},
        {15720 + 17, 15720, 17},
        {12345, 0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CgaCard::FrameLineAt(row.ticks, row.rate), row.line) << row.ticks;
    }
    ClockBus clock;
    EventBusInterface* realBus = Card().bus;
    Card().bus = &clock;
    for (const uint32_t start : {0x7FFFFF00u, 0xFFFFFE00u}) {
        int rises = 0;
        bool before = true;
        for (uint32_t i = 0; i < 1000; ++i) {
            clock.ticks = start + i;
            const bool now = (machine.In(0x3DA) & 8) != 0;
            rises += now && !before ? 1 : 0;
            before = now;
        }
        EXPECT_GE(rises, 2) << std::hex << start;
    }
    Card().bus = realBus;
}

TEST_F(CgaPortTest, StatusReadsUnderTheRealBusMoveWithGuestTime) {
    int set = 0;
    // Four frames of 367.5 ticks on the 22050 Hz bus.
    for (int i = 0; i < 1470; ++i) {
        machine.TickEventBus();
        for (int read = 0; read < 3; ++read) {
            const uint8_t status = machine.In(0x3DA);
            // Never the retrace without the display inactive.
            ASSERT_FALSE((status & 0x09) == 0x08) << "tick " << i;
            set += read == 0 && (status & 8) != 0 ? 1 : 0;
        }
    }
    // Sixteen lines of every 262, give or take a tick.
    EXPECT_NEAR(set, 1470 * 16 / 262, 2);
}

TEST_F(CgaPortTest, TraceLinesOfTheRegisters) {
    auto takeLines = [&] {
        std::vector<std::string> out;
        for (const auto* list : {&machine.console.lines, &machine.console.pendingLines}) {
            for (int i = 0; i < list->Count(); ++i) {
                out.push_back(list->EntryAt(i)->name->CStr());
            }
        }
        machine.console.Clear();
        return out;
    };
    takeLines();
    Card().TraceWriteMODE = Card().TraceReadMODE = true;
    Card().TraceWriteCOLOR = Card().TraceReadCOLOR = Card().TraceReadSTATUS = true;
    machine.Out(0x3D8, 0x29);
    machine.Out(0x3D8, 0x1E);
    machine.Out(0x3D9, 0x3F);
    machine.In(0x3D8);
    machine.In(0x3D9);
    machine.In(0x3DA);
    // The debugger's quiet read prints nothing.
    uint8_t peeked = 0;
    CgaCard::ReadPort(&Card(), 0x3DA, 1, &peeked, 1);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{
                               "[CGA] =>MODE = 29h (Text  HiRes , Visible:1, Blink:1, BWPal:0)",
                               "[CGA] =>MODE = 1Eh (Graph HiRes , Visible:1, BWPal:1)",
                               "[CGA] =>COLOR = 3Fh", "[CGA] <=MODE = FFh (unreadable)",
                               "[CGA] <=COLOR = FFh (unreadable)", "[CGA] <=STATE"}));
}

// A break taken on a traced write drops the write, so that the instruction can run again after
// the break with the same effect; a break on a status read leaves the read count.
TEST_F(CgaPortTest, ABreakDropsTheWriteAndTheStatusCount) {
    machine.Out(0x3D9, 0x05);
    machine.Out(0x3D8, 0x0A);
    machine.Frame();
    machine.breakHook = [](void*, bool*, bool* print, int) {
        *print = false;
        return true;
    };
    Card().BreakWriteMODE = Card().BreakWriteCOLOR = Card().BreakReadSTATUS = true;
    machine.Out(0x3D8, 0x29);
    machine.Out(0x3D9, 0x21);
    for (int i = 0; i < 6; ++i) {
        machine.In(0x3DA);
    }
    EXPECT_EQ(Card().ModeRegister, 0x0Au);
    EXPECT_EQ(Card().VideoMode, CgaCard::kMode320);
    EXPECT_EQ(Card().ColorRegister, 0x05u);
    EXPECT_EQ(Card().StatusReadCount, 0);
    EXPECT_NE(machine.renderer.LineState(0) & RendererBase::kLineRendered, 0);
    machine.breakHook = nullptr;
    machine.Out(0x3D8, 0x29);
    EXPECT_EQ(Card().VideoMode, CgaCard::kModeText80);
}

TEST_F(CgaPortTest, EnableExtensionsRefusedWhileRunning) {
    EXPECT_FALSE(Card().EnableExtensions(false, false));
    EXPECT_TRUE(Card().TandyAvailable);
}

}  // namespace
}  // namespace emu
