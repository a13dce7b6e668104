// SPDX-License-Identifier: GPL-2.0-or-later
// INT 10h on "Qor PC/XT" against what a guest can leave in the BIOS data area and its registers:
// whatever the columns, counts, pages and modes say, one call works on no more than the card's
// screen (counted in video-memory accesses, and well within a second), and values beyond what
// the card has act as the card's own would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "emu/core/memory_map.h"
#include "emu/video/crtc6845.h"
#include "tests/emu/machines/counting_adapter.h"
#include "tests/emu/machines/qor_board.h"

namespace emu::test {
namespace {

constexpr uint32_t kText = 0xB8000;
constexpr uint32_t kCgaBytes = 0x4000;
constexpr uint32_t kDataArea = 0x400;
// The most video-memory accesses that one call may need: a text call no more than a read and a
// write of every byte of the card's memory; a graphics call five per pixel of the widest
// picture, 640 x 200 (a scroll reads a pixel, moves it with a read and a write, and fills its
// place with another read and write).
constexpr uint64_t kTextWork = 2 * kCgaBytes;
constexpr uint64_t kPixelWork = 5 * 640 * 200;
// Such a call takes milliseconds, also under the sanitizers on a loaded machine; the calls that
// walked the data area's 65535 columns took half a minute and more.
constexpr auto kGenerousTime = std::chrono::seconds(2);

struct Poke {
    uint32_t address;
    uint16_t value;
    bool word;
};
Poke Byte(uint32_t address, uint8_t value) {
    return {address, value, false};
}
Poke Word(uint32_t address, uint16_t value) {
    return {address, value, true};
}

struct HostileCall {
    const char* name;
    // Set through AH=00h first.
    uint8_t mode;
    // Then the data area as a guest left it.
    std::vector<Poke> hostile;
    // The same fields as the card has them: the call must do what it does with these. Empty: no
    // comparison.
    std::vector<Poke> asIf;
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    bool result;
    uint64_t work;
};

// Shown by its name when a case fails.
void PrintTo(const HostileCall& call, std::ostream* out) {
    *out << call.name;
}

// 65535 columns, on the bottom row; and every field of the data area beyond what the card has.
const std::vector<Poke> kWideScreen = {Word(0x44A, 0xFFFF)};
const std::vector<Poke> k80Columns = {Word(0x44A, 80)};
const std::vector<Poke> kWideLastRow = {Word(0x44A, 0xFFFF), Word(0x450, 0x1800)};
const std::vector<Poke> k80LastRow = {Word(0x44A, 80), Word(0x450, 0x1800)};
const std::vector<Poke> kWideLastCell = {Word(0x44A, 0xFFFF), Word(0x450, 0x184F)};
const std::vector<Poke> k80LastCell = {Word(0x44A, 80), Word(0x450, 0x184F)};
const std::vector<Poke> kEverythingWrong = {
    Word(0x44A, 0xFFFF), Word(0x44C, 0xFFFF), Word(0x44E, 0xFFFF), Word(0x450, 0xFFFF),
    Word(0x45E, 0xFFFF), Byte(0x462, 0x07),   Word(0x463, 0xFFFF)};

const HostileCall kCalls[] = {
    // The teletype's line feed on the bottom row scrolls the whole screen.
    {"TeletypeScrollMode06", 0x06, kWideLastRow, k80LastRow, 0x0E0A, 0, 0, 0, true, kPixelWork},
    {"TeletypeScrollMode04", 0x04, kWideLastCell, k80LastCell, 0x0EDB, 0x0003, 0, 0, true,
     kPixelWork},
    {"TeletypeScrollMode03", 0x03, kWideLastRow, k80LastRow, 0x0E0A, 0, 0, 0, true, kTextWork},
    {"TeletypeOnPage7", 0x03, kEverythingWrong, {}, 0x0E41, 0x0700, 0, 0, true, kTextWork},
    // Scroll windows reaching to column 255.
    {"ScrollUpMode06", 0x06, kWideScreen, k80Columns, 0x0601, 0x0000, 0x0000, 0x18FF, true,
     kPixelWork},
    {"ScrollDownMode04", 0x04, kWideScreen, k80Columns, 0x0702, 0x0083, 0x0000, 0x18FF, true,
     kPixelWork},
    {"BlankWindowMode05", 0x05, kWideScreen, k80Columns, 0x0600, 0x0001, 0x0000, 0xFFFF, true,
     kPixelWork},
    {"ScrollUpMode03", 0x03, kWideScreen, k80Columns, 0x0601, 0x1F00, 0x0000, 0x18FF, true,
     kTextWork},
    {"ScrollOnPage7", 0x03, kEverythingWrong, {}, 0x0601, 0x1F00, 0x0000, 0xFFFF, true, kTextWork},
    // Characters written 65535 times.
    {"GlyphsMode06", 0x06, kWideScreen, k80Columns, 0x09DB, 0x0001, 0xFFFF, 0, true, kPixelWork},
    {"GlyphsMode04", 0x04, kWideScreen, k80Columns, 0x0AB1, 0x0082, 0xFFFF, 0, true, kPixelWork},
    {"CellsMode03", 0x03, kWideScreen, k80Columns, 0x0941, 0x001E, 0xFFFF, 0, true, kTextWork},
    {"CharactersOnPage7", 0x03, kEverythingWrong, {}, 0x0A42, 0x0700, 0xFFFF, 0, true, kTextWork},
    {"GlyphsOnPage7", 0x06, kEverythingWrong, {}, 0x0943, 0x0701, 0xFFFF, 0, true, kPixelWork},
    // Pixels beyond the card's widest picture, and in modes the card does not have.
    {"PixelPastTheWidestPicture", 0x06, kWideScreen, k80Columns, 0x0C01, 0, 0xFFFF, 199, false,
     kPixelWork},
    {"ReadPixelPastTheWidestPicture", 0x04, kWideScreen, k80Columns, 0x0D00, 0, 0x0400, 10, false,
     kPixelWork},
    {"PixelInTheVgaMode13", 0x04, {Byte(0x449, 0x13)}, {}, 0x0C0F, 0, 0x0100, 100, false, 0},
    {"PixelInTheVgaMode12", 0x04, {Byte(0x449, 0x12)}, {}, 0x0C0F, 0, 0x0100, 100, false, 0},
    {"ReadPixelInTheVgaMode13", 0x04, {Byte(0x449, 0x13)}, {}, 0x0D00, 0, 0x0100, 100, false, 0},
    // The services that touch one cell or none.
    {"SetMode", 0x03, kEverythingWrong, {}, 0x0004, 0, 0, 0, true, kTextWork},
    {"CursorShape", 0x03, kEverythingWrong, {}, 0x0100, 0, 0x0607, 0, true, 0},
    {"CursorPosition", 0x03, kEverythingWrong, {}, 0x0200, 0x0700, 0, 0xFFFF, true, 0},
    {"GetCursor", 0x03, kEverythingWrong, {}, 0x0300, 0x0700, 0, 0, true, 0},
    {"ActivePage", 0x03, kEverythingWrong, {}, 0x0507, 0, 0, 0, false, 0},
    {"ReadCharacter", 0x03, kEverythingWrong, {}, 0x0800, 0x0700, 0, 0, true, 2},
    {"Palette", 0x06, kEverythingWrong, {}, 0x0B00, 0x01FF, 0, 0, true, 0},
    {"VideoState", 0x06, kEverythingWrong, {}, 0x0F00, 0, 0, 0, true, 0},
};

class BiosVideoLimitsTest : public ::testing::TestWithParam<HostileCall> {
protected:
    struct Outcome {
        bool result = false;
        uint16_t ax = 0;
        uint16_t bx = 0;
        uint16_t cx = 0;
        uint16_t dx = 0;
        std::vector<uint8_t> video;
        std::vector<uint8_t> cursors;
        uint32_t hardwareCursor = 0;
    };

    void SetUp() override {
        ASSERT_TRUE(board.PowerOn());
        cpu = &board.Cpu();
        cga = board.machine.cga;
        counter = std::make_unique<CountingAdapter>(cga);
    }

    // The mode set, and a pattern in the card's memory that a scroll visibly moves.
    void Prepare(uint8_t mode) {
        ASSERT_TRUE(board.Int10(mode));
        for (uint32_t i = 0; i < kCgaBytes; ++i) {
            cga->WriteVideoByte(kText + i, static_cast<uint8_t>(i * 7 + i / 80));
        }
    }

    void Apply(const std::vector<Poke>& pokes) {
        uint8_t* ram = board.machine.memory->RamBase();
        for (const Poke& p : pokes) {
            ram[p.address] = static_cast<uint8_t>(p.value);
            if (p.word) {
                ram[p.address + 1] = static_cast<uint8_t>(p.value >> 8);
            }
        }
    }

    // The call through the counting adapter, timed.
    Outcome Call(const HostileCall& call, uint64_t* accesses,
                 std::chrono::steady_clock::duration* took) {
        counter->accesses = 0;
        board.Bios().Attach(cpu, counter.get(), BiosX86::kVideoCga, nullptr);
        const auto start = std::chrono::steady_clock::now();
        Outcome out;
        out.result = board.Int10(call.ax, call.bx, call.cx, call.dx);
        *took = std::chrono::steady_clock::now() - start;
        board.Bios().Attach(cpu, cga, BiosX86::kVideoCga, nullptr);
        *accesses = counter->accesses;
        out.ax = cpu->AX();
        out.bx = cpu->BX();
        out.cx = cpu->CX();
        out.dx = cpu->DX();
        for (uint32_t i = 0; i < kCgaBytes; ++i) {
            out.video.push_back(static_cast<uint8_t>(cga->ReadVideoByte(kText + i, 0)));
        }
        for (uint32_t i = 0; i < 16; ++i) {
            out.cursors.push_back(board.Ram8(0x450 + i));
        }
        out.hardwareCursor =
            cga->Crtc->Value(Crtc6845::kCursorHigh) << 8 | cga->Crtc->Value(Crtc6845::kCursorLow);
        return out;
    }

    QorBoard board;
    X86Cpu8086* cpu = nullptr;
    CgaCard* cga = nullptr;
    std::unique_ptr<CountingAdapter> counter;
};

TEST_P(BiosVideoLimitsTest, OneCallWorksOnNoMoreThanTheScreen) {
    const HostileCall& call = GetParam();
    Prepare(call.mode);
    const std::vector<uint8_t> dataArea(board.machine.memory->RamBase() + kDataArea,
                                        board.machine.memory->RamBase() + kDataArea + 0x100);
    Apply(call.hostile);
    uint64_t accesses = 0;
    std::chrono::steady_clock::duration took{};
    const Outcome hostile = Call(call, &accesses, &took);
    EXPECT_EQ(hostile.result, call.result);
    EXPECT_LE(accesses, call.work);
    EXPECT_LT(took, kGenerousTime);
    if (call.asIf.empty()) {
        return;
    }
    // The same call from the same state, with the fields as the card has them.
    Prepare(call.mode);
    std::copy(dataArea.begin(), dataArea.end(), board.machine.memory->RamBase() + kDataArea);
    Apply(call.asIf);
    const Outcome sane = Call(call, &accesses, &took);
    EXPECT_EQ(hostile.result, sane.result);
    EXPECT_EQ(hostile.ax, sane.ax);
    EXPECT_EQ(hostile.bx, sane.bx);
    EXPECT_EQ(hostile.cx, sane.cx);
    EXPECT_EQ(hostile.dx, sane.dx);
    EXPECT_EQ(hostile.cursors, sane.cursors);
    EXPECT_EQ(hostile.hardwareCursor, sane.hardwareCursor);
    EXPECT_TRUE(hostile.video == sane.video) << "the video memory differs";
}

INSTANTIATE_TEST_SUITE_P(HostileDataArea, BiosVideoLimitsTest, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<HostileCall>& info) {
                             return std::string(info.param.name);
                         });

// Modes 04h-06h are scrolled and drawn byte by byte where the card's memory wraps no sooner than
// 16 KB, pixel by pixel on a card whose memory wraps within 8 KB. On the same 16 KB the two must
// leave the same bytes, whatever the window, fill, columns, page offset and glyphs.
TEST(BiosPackedPixelsTest, BytesAndPixelsGiveTheSamePicture) {
    QorBoard board;
    ASSERT_TRUE(board.PowerOn());
    X86Cpu8086& cpu = board.Cpu();
    CgaCard* cga = board.machine.cga;
    uint8_t* ram = board.machine.memory->RamBase();
    std::mt19937 random(64);
    auto next = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    CountingAdapter bytes(cga);
    CountingAdapter pixels(cga);
    pixels.AddressMask = 0x1FFF;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const uint8_t modes[] = {0x04, 0x05, 0x06};
        const uint8_t functions[] = {0x06, 0x07, 0x09, 0x0A, 0x0E};
        const uint16_t ax = static_cast<uint16_t>(functions[next(5)] << 8 | next(256));
        const uint16_t bx = static_cast<uint16_t>(next(0x10000));
        const uint16_t cx =
            static_cast<uint16_t>(ax >> 8 == 0x09 || ax >> 8 == 0x0A ? next(2500) : next(0x10000));
        const uint16_t dx = static_cast<uint16_t>(next(0x10000));
        std::vector<uint8_t> memory(kCgaBytes);
        for (uint8_t& b : memory) {
            b = static_cast<uint8_t>(next(256));
        }
        std::vector<uint8_t> dataArea(0x100);
        board.Bios().Attach(&cpu, cga, BiosX86::kVideoCga, nullptr);
        cpu.EAX = modes[next(3)] | 0x80;
        ASSERT_TRUE(board.Bios().HandleInt10(0x10, &cpu));
        const uint16_t columns =
            next(4) == 0 ? static_cast<uint16_t>(1 + next(80)) : (next(2) == 0 ? 40 : 80);
        ram[0x44A] = static_cast<uint8_t>(columns);
        ram[0x44B] = 0;
        const uint16_t pageStart = next(2) == 0 ? 0 : static_cast<uint16_t>(next(0x10000));
        ram[0x44E] = static_cast<uint8_t>(pageStart);
        ram[0x44F] = static_cast<uint8_t>(pageStart >> 8);
        ram[0x450] = static_cast<uint8_t>(next(columns + 2));
        ram[0x451] = static_cast<uint8_t>(next(27));
        std::copy(ram + kDataArea, ram + kDataArea + 0x100, dataArea.begin());
        std::vector<uint8_t> results[2];
        uint16_t cursors[2] = {};
        for (int path = 0; path < 2; ++path) {
            std::copy(dataArea.begin(), dataArea.end(), ram + kDataArea);
            for (uint32_t i = 0; i < kCgaBytes; ++i) {
                cga->WriteVideoByte(kText + i, memory[i]);
            }
            board.Bios().Attach(&cpu, path == 0 ? &bytes : &pixels, BiosX86::kVideoCga, nullptr);
            LoadCallRegisters(cpu, ax, bx, cx, dx);
            board.Bios().HandleInt10(0x10, &cpu);
            for (uint32_t i = 0; i < kCgaBytes; ++i) {
                results[path].push_back(static_cast<uint8_t>(cga->ReadVideoByte(kText + i, 0)));
            }
            cursors[path] = board.Ram16(0x450);
        }
        board.Bios().Attach(&cpu, cga, BiosX86::kVideoCga, nullptr);
        EXPECT_EQ(cursors[0], cursors[1]);
        EXPECT_TRUE(results[0] == results[1])
            << "mode " << int{ram[0x449]} << ", AX " << ax << ", BX " << bx << ", CX " << cx
            << ", DX " << dx << ", columns " << columns << ", page offset " << pageStart;
    }
}

// A guest that widens the screen to 65535 columns in the data area and feeds a line on the bottom
// row of mode 06h, as code started at 0000:7C00 after the BIOS has run: the one INT 10h scrolls
// one 640-pixel screen and returns at once.
TEST(BiosVideoGuestTest, AWideningGuestsLineFeedScrollsOneScreen) {
    QorBoard board;
    ASSERT_TRUE(board.PowerOn());
    X86Cpu8086& cpu = board.Cpu();
    // With no disk the bootstrap loader halts at 0000:7C00; the guest's code goes there.
    for (int i = 0; i < 100000 && cpu.CS.base + cpu.IP() != 0x7C00; ++i) {
        if (cpu.cyclesToNextEvent <= 0) {
            cpu.RunDueEvents();
        }
        cpu.cyclesToNextEvent -= cpu.Execute(1);
    }
    ASSERT_EQ(cpu.CS.base + cpu.IP(), 0x7C00u);
    // xor ax,ax; mov ds,ax; mov byte [449h],6; mov word [44Ah],0FFFFh; mov word [450h],1800h;
    // mov ax,0E0Ah; int 10h; jmp $
    const uint8_t code[] = {0x31, 0xC0, 0x8E, 0xD8, 0xC6, 0x06, 0x49, 0x04, 0x06, 0xC7,
                            0x06, 0x4A, 0x04, 0xFF, 0xFF, 0xC7, 0x06, 0x50, 0x04, 0x00,
                            0x18, 0xB8, 0x0A, 0x0E, 0xCD, 0x10, 0xEB, 0xFE};
    std::copy(std::begin(code), std::end(code), board.machine.memory->RamBase() + 0x7C00);
    CountingAdapter counter(board.machine.cga);
    board.Bios().Attach(&cpu, &counter, BiosX86::kVideoCga, nullptr);
    const auto start = std::chrono::steady_clock::now();
    board.RunMilliseconds(20);
    const auto took = std::chrono::steady_clock::now() - start;
    board.Bios().Attach(&cpu, board.machine.cga, BiosX86::kVideoCga, nullptr);
    EXPECT_LT(took, kGenerousTime);
    EXPECT_EQ(cpu.CS.base + cpu.IP(), 0x7C00u + sizeof code - 2);
    EXPECT_EQ(board.Ram16(0x450), 0x1800);
    EXPECT_EQ(board.Ram16(0x44A), 0xFFFF);
    EXPECT_GT(counter.accesses, 0u);
    EXPECT_LE(counter.accesses, kPixelWork);
}

}  // namespace
}  // namespace emu::test
