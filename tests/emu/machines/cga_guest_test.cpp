// SPDX-License-Identifier: GPL-2.0-or-later
// The CGA as DOS programs set it, on "Qor PC/XT": a boot sector (guest/cga_check.asm) sets the
// registers case by case through INT 10h and the card's ports, and the frames, saved as BMP
// files under the build's test folder (cga_guest/), show the cursor hidden, the blinking cell,
// the border colour in the bands, 640x200 in the chosen colour, the intense 320x200 palette, the
// picture blanked with the video off and the Tandy 640x200 mode's two palettes; the status
// register never shows the vertical retrace without the display inactive, a raster program
// (guest/cga_lines.asm) counts the displayed lines of a frame by its horizontal blankings, the
// frames drawn keep in step with the retrace (guest/cga_tear.asm) and the light pen latches
// where the beam is (guest/cga_pen.asm).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/image_test_support.h"
#include "emu/host/video_renderer.h"
#include "tests/emu/core/emu_test_support.h"
#include "tests/emu/machines/qor_board.h"

namespace emu {
namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kBlue = 0xFF0000A8u;
constexpr uint32_t kGreen = 0xFF00A800u;
constexpr uint32_t kCyan = 0xFF00A8A8u;
constexpr uint32_t kRed = 0xFFA80000u;
constexpr uint32_t kMagenta = 0xFFA800A8u;
constexpr uint32_t kBrown = 0xFFA85400u;
constexpr uint32_t kGrey = 0xFFA8A8A8u;
constexpr uint32_t kYellow = 0xFFFCFC54u;
constexpr uint32_t kLightCyan = 0xFF54FCFCu;
constexpr uint32_t kLightMagenta = 0xFFFC54FCu;
constexpr uint32_t kWhite = 0xFFFCFCFCu;

class CgaGuestTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> disk(40 * 2 * 9 * 512);
        const std::vector<uint8_t> boot =
            test_support::ReadFileBytes(std::string(QDE_MACHINES_GUEST_DIR) + "/cga_check.bin");
        ASSERT_EQ(boot.size(), 512u);
        std::copy(boot.begin(), boot.end(), disk.begin());
        test_support::WriteFileBytes(folder / "cga.img", disk);
        board.machine.SetRenderer(&renderer);
        ASSERT_TRUE(board.MountFloppy((folder / "cga.img").string()));
        ASSERT_TRUE(board.PowerOn());
    }
    void TearDown() override {
        board.machine.Stop();
        board.machine.SetRenderer(nullptr);
    }

    // Runs until the guest stops at a case; false after five seconds.
    bool RunToCase(uint8_t number) {
        for (int ms = 0; ms < 5000; ++ms) {
            if (board.Ram8(0x500) == number) {
                return true;
            }
            board.RunMilliseconds(1);
        }
        return false;
    }
    void Continue(uint8_t number) { board.machine.memory->RamBase()[0x501] = number; }
    // Runs until the card's blink counter reads value.
    bool RunToBlinkCount(uint8_t value) {
        for (int i = 0; i < 20000; ++i) {
            if (Card().BlinkCounter == value) {
                return true;
            }
            board.RunCycles(500);
        }
        return false;
    }
    // The whole frame drawn again from what the card holds now, saved as a BMP file.
    void Frame(const std::string& name) {
        renderer.InvalidateLines();
        Card().RenderFrame();
        common::MemoryStream stream;
        ASSERT_TRUE(stream.Create(0, -1));
        ASSERT_TRUE(renderer.SaveBmp(stream));
        const auto dir = std::filesystem::path(QDE_TEST_OUTPUT_DIR) / "cga_guest";
        std::filesystem::create_directories(dir);
        test_support::WriteFileBytes(
            dir / (name + ".bmp"),
            std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size()));
    }
    CgaCard& Card() { return *board.machine.cga; }
    // A pixel of the picture, inside the border bands.
    uint32_t Pixel(int32_t x, int32_t y) const {
        return renderer.Pixel(x + CgaCard::BandWidth(board.machine.cga->PictureWidth()),
                              y + CgaCard::kBandLines);
    }
    // The first pixels of the picture's top line, from the left, have these colours.
    void ExpectFirstPixels(std::initializer_list<uint32_t> colours) const {
        int32_t x = 0;
        for (const uint32_t colour : colours) {
            EXPECT_EQ(Pixel(x, 0), colour) << x;
            ++x;
        }
    }
    // Every pixel of the frame outside the picture has the colour.
    void ExpectBands(uint32_t colour) {
        const int32_t band = CgaCard::BandWidth(Card().PictureWidth());
        int wrong = 0;
        for (int32_t y = 0; y < renderer.height; ++y) {
            for (int32_t x = 0; x < renderer.width; ++x) {
                const bool inPicture = y >= CgaCard::kBandLines &&
                                       y < CgaCard::kBandLines + CgaCard::kPictureLines &&
                                       x >= band && x < renderer.width - band;
                wrong += !inPicture && renderer.Pixel(x, y) != colour ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // The glyph cell at row and column in the picture holds any of the colour.
    bool CellShows(int32_t row, int32_t column, uint32_t colour) const {
        for (int32_t y = row * 8; y < row * 8 + 8; ++y) {
            for (int32_t x = column * 8; x < column * 8 + 8; ++x) {
                if (Pixel(x, y) == colour) {
                    return true;
                }
            }
        }
        return false;
    }

    test_support::TempFolder folder;
    test::QorBoard board;
    OffscreenRenderer renderer;
};

TEST_F(CgaGuestTest, EveryRegisterCaseShowsInTheFrame) {
    // 1: text. The status register: the retrace was seen, never without the display inactive.
    ASSERT_TRUE(RunToCase(1)) << board.ScreenText();
    EXPECT_GT(board.Ram16(0x504), 0);
    EXPECT_EQ(board.Ram16(0x502), 0);
    // The blinking 'A' shows, then 16 frames later it is gone; the hidden cursor shows in
    // neither frame; the border is blue.
    ASSERT_TRUE(RunToBlinkCount(2));
    Frame("1_text_blink_on");
    EXPECT_TRUE(CellShows(0, 0, kYellow));
    EXPECT_FALSE(CellShows(1, 0, kWhite));
    ExpectBands(kBlue);
    ASSERT_TRUE(RunToBlinkCount(18));
    Frame("1_text_blink_off");
    EXPECT_FALSE(CellShows(0, 0, kYellow));
    EXPECT_FALSE(CellShows(1, 0, kWhite));
    ExpectBands(kBlue);
    Continue(1);

    // 2: 640x200 in yellow, the border black.
    ASSERT_TRUE(RunToCase(2));
    Frame("2_640x200_yellow");
    for (int32_t x = 0; x < 640; x += 7) {
        ASSERT_EQ(Pixel(x, 0), kYellow) << x;
        ASSERT_EQ(Pixel(x, 1), kBlack) << x;
    }
    ExpectBands(kBlack);
    Continue(2);

    // 3: 320x200, the intense cyan, magenta and white on blue; the border blue.
    ASSERT_TRUE(RunToCase(3));
    Frame("3_320x200_intense");
    ExpectFirstPixels({kBlue, kLightCyan, kLightMagenta, kWhite});
    ExpectBands(kBlue);
    Continue(3);

    // 4: video off: the border colour alone.
    ASSERT_TRUE(RunToCase(4));
    Frame("4_video_off");
    EXPECT_EQ(Pixel(1, 0), kBlue);
    ExpectBands(kBlue);
    int other = 0;
    for (int32_t y = 0; y < renderer.height; ++y) {
        for (int32_t x = 0; x < renderer.width; ++x) {
            other += renderer.Pixel(x, y) != kBlue ? 1 : 0;
        }
    }
    EXPECT_EQ(other, 0);
    Continue(4);

    // 5: the Tandy 640x200 mode as the BIOS sets it: black, cyan, magenta and white (the
    // colour register's A0h), the border black; whatever the mode before showed.
    ASSERT_TRUE(RunToCase(5));
    Frame("5_tandy640");
    ExpectFirstPixels({kBlack, kCyan, kMagenta, kGrey});
    ExpectBands(kBlack);
    Continue(5);

    // 6: INT 10h AH=0Bh picks the other palette, as on the PCjr.
    ASSERT_TRUE(RunToCase(6));
    Frame("6_tandy640_palette_0");
    ExpectFirstPixels({kBlack, kGreen, kRed, kBrown});
    std::printf("Frames of the CGA cases: %s\n",
                (std::filesystem::path(QDE_TEST_OUTPUT_DIR) / "cga_guest").string().c_str());
}

// A second after power-on, the program at 0000:7C00 started with its video mode at 7C02h.
template <typename Board>
void StartModeProgram(Board& board, const std::vector<uint8_t>& program, uint8_t mode) {
    board.RunCycles(static_cast<uint64_t>(board.Cpu().frequency));
    board.Put(0x7C00, program);
    board.Put(0x7C02, {mode});
    test::JumpTo(board.Cpu(), 0, 0x7C00);
}

// A raster program counts the scan lines of a frame by the rises of the status register's bit 0,
// where each displayed line's horizontal blanking begins (guest/cga_lines.asm): 200 in the BIOS's
// text and graphics frames, however fast the processor polls, at either bus rate; the frames
// come 60 times a second, 300 in the BIOS's 91 ticks.
TEST(CgaGuestLinesTest, BitZeroRisesOncePerDisplayedLine) {
    const std::vector<uint8_t> program =
        test_support::ReadFileBytes(std::string(QDE_MACHINES_GUEST_DIR) + "/cga_lines.bin");
    ASSERT_FALSE(program.empty());
    const struct {
        uint8_t mode;
        int32_t busRate;
        int32_t cpuHz;  // 0: the 8088's 4.77 MHz
    } cases[] = {
        {0x03, 22050, 0}, {0x03, 44100, 0},        {0x01, 22050, 0},
        {0x04, 22050, 0}, {0x03, 22050, 25000000}, {0x06, 44100, 25000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " bus " + std::to_string(c.busRate) +
                     " at " + std::to_string(c.cpuHz));
        test::QorBoard board;
        ASSERT_TRUE(board.PowerOnAt(c.busRate, c.cpuHz));
        const auto hz = static_cast<uint64_t>(board.Cpu().frequency);
        StartModeProgram(board, program, c.mode);
        // The mode set, nine frames of 16.7 ms and 91 ticks of 54.9 ms.
        board.RunCycles(hz * 6);
        ASSERT_EQ(board.Ram8(0x7C0A), 1);
        EXPECT_EQ(board.Ram16(0x7C04), 200) << "fewest";
        EXPECT_EQ(board.Ram16(0x7C06), 200) << "most";
        EXPECT_NEAR(board.Ram16(0x7C08), 300, 1) << "frames";
    }
}

// A program that changes the border and the picture only while the beam is below the displayed
// lines (guest/cga_tear.asm: at each vertical retrace the border, at its end the first cell, blue
// and green in turn) sees every frame the card draws in one turn, 60 of them a second: the card
// draws its frames in step with the retrace that the status register shows, at any processor
// speed (the Poisk-1's 5 MHz among them) and bus rate, after a restart and in another board that
// loaded the machine's state.
class TearCountingRenderer : public OffscreenRenderer {
public:
    void CommitFrame(bool full, float aspect) override {
        OffscreenRenderer::CommitFrame(full, aspect);
        if (card == nullptr || width <= 0) {
            return;
        }
        // The border, and the first cell's background (text) or the picture's sixth pixel
        // (320x200: colour 1 or 2 of palette 0, green or red), in the same turn.
        const bool blue = Pixel(0, 0) == kBlue;
        const int32_t left = CgaCard::BandWidth(card->PictureWidth());
        const bool cellBlue = card->GraphicsMode ? Pixel(left + 5, CgaCard::kBandLines) == kGreen
                                                 : Pixel(left, CgaCard::kBandLines) == kBlue;
        ++frames;
        torn += blue != cellBlue ? 1 : 0;
    }
    const CgaCard* card = nullptr;
    int frames = 0;
    int torn = 0;
};

template <typename Board>
void StartTearProgram(Board& board, const std::vector<uint8_t>& program, uint8_t mode) {
    StartModeProgram(board, program, mode);
    board.RunCycles(static_cast<uint64_t>(board.Cpu().frequency) / 2);
}

// Four seconds of the program's frames; the drawn ones counted and checked.
template <typename Board>
void ExpectWholeFrames(Board& board) {
    TearCountingRenderer renderer;
    board.machine.SetRenderer(&renderer);
    board.RunCycles(static_cast<uint64_t>(board.Cpu().frequency) / 10);
    renderer.card = board.machine.cga;
    board.RunCycles(static_cast<uint64_t>(board.Cpu().frequency) * 4);
    renderer.card = nullptr;
    board.machine.SetRenderer(nullptr);
    EXPECT_NEAR(renderer.frames, 240, 1);
    EXPECT_EQ(renderer.torn, 0);
}

TEST(CgaGuestTearTest, ChangesMadeInTheRetraceNeverSplitAFrame) {
    const std::vector<uint8_t> program =
        test_support::ReadFileBytes(std::string(QDE_MACHINES_GUEST_DIR) + "/cga_tear.bin");
    ASSERT_FALSE(program.empty());
    enum class Then { kRun, kRestart, kLoadElsewhere };
    const struct {
        uint8_t mode;
        int32_t busRate;
        int32_t cpuHz;  // 0: the 8088's 4.77 MHz
        Then then;
    } cases[] = {
        {0x03, 22050, 0, Then::kRun},
        {0x03, 44100, 0, Then::kRun},
        {0x01, 22050, 0, Then::kRun},
        {0x04, 44100, 0, Then::kRun},
        {0x03, 22050, 25000000, Then::kRun},
        {0x03, 44100, 7159090, Then::kRun},
        {0x03, 22050, 5000000, Then::kRun},  // the Poisk-1's clock
        {0x03, 22050, 0, Then::kRestart},
        {0x03, 22050, 0, Then::kLoadElsewhere},
        {0x04, 44100, 9545450, Then::kLoadElsewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " bus " + std::to_string(c.busRate) +
                     " at " + std::to_string(c.cpuHz) + " then " +
                     std::to_string(static_cast<int>(c.then)));
        test::QorBoard board;
        ASSERT_TRUE(board.PowerOnAt(c.busRate, c.cpuHz));
        StartTearProgram(board, program, c.mode);
        if (c.then == Then::kRun) {
            ExpectWholeFrames(board);
        } else if (c.then == Then::kRestart) {
            // Some frames into the first run, a new start: the clocks begin again.
            board.RunCycles(static_cast<uint64_t>(board.Cpu().frequency) / 7);
            board.machine.Stop();
            ASSERT_TRUE(board.PowerOn(c.busRate));
            StartTearProgram(board, program, c.mode);
            ExpectWholeFrames(board);
        } else {
            // Saved in the middle of a frame; the other board carries on from there.
            board.RunCycles(static_cast<uint64_t>(board.Cpu().frequency) / 7);
            test::StateStream stream;
            common::StateBlock saving(&stream);
            ASSERT_TRUE(board.machine.SaveObject(saving));
            test::QorBoard other;
            ASSERT_TRUE(other.PowerOnAt(c.busRate, c.cpuHz));
            other.RunCycles(12345);
            stream.Seek(0);
            common::StateBlock loading(&stream);
            common::NarrowString context;
            ASSERT_TRUE(other.machine.LoadObject(loading, context));
            ExpectWholeFrames(other);
        }
    }
}

// The light pen's trigger set as the first displayed line begins (guest/cga_pen.asm) latches the
// address of the picture's first characters: the 6845's place comes from the same clock as the
// status register, in the text and graphics modes, at any processor speed.
TEST(CgaGuestLightPenTest, TriggerAtTheFirstLineLatchesTheTopOfThePage) {
    const std::vector<uint8_t> program =
        test_support::ReadFileBytes(std::string(QDE_MACHINES_GUEST_DIR) + "/cga_pen.bin");
    ASSERT_FALSE(program.empty());
    const struct {
        uint8_t mode;
        int32_t busRate;
        int32_t cpuHz;    // 0: the 8088's 4.77 MHz
        uint16_t within;  // more than the characters from the line's start to the trigger
    } cases[] = {
        {0x03, 22050, 0, 32},
        {0x01, 44100, 0, 16},
        {0x04, 22050, 0, 16},
        {0x03, 44100, 25000000, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " bus " + std::to_string(c.busRate) +
                     " at " + std::to_string(c.cpuHz));
        test::QorBoard board;
        ASSERT_TRUE(board.PowerOnAt(c.busRate, c.cpuHz));
        const auto hz = static_cast<uint64_t>(board.Cpu().frequency);
        StartModeProgram(board, program, c.mode);
        board.RunCycles(hz / 2);
        ASSERT_EQ(board.Ram8(0x7C06), 1);
        EXPECT_LT(board.Ram16(0x7C04), c.within);
    }
}

}  // namespace
}  // namespace emu
