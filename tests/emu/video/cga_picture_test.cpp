// SPDX-License-Identifier: GPL-2.0-or-later
// The CGA's whole frame against a model of the card's own signal path, for many random but fixed
// register settings: the 6845's character rows (R6 rows of R9 + 1 lines, the start address
// R12/R13, the cursor R10/R11/R14/R15 on its 14-bit address counter), the text attribute's
// colours and blink, the 320x200 palettes with the colour register's background, intensity and
// palette bits and the mode register's black-and-white bit, the 640x200 foreground, the border and
// the video-enable bit. The model takes video memory as the 6845 addresses it: MA0-MA12 on
// A1-A13 in text, MA0-MA11 on A1-A12 with RA0 on A13 in graphics.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "cga_test_support.h"
#include "emu/video/cga_font.h"

namespace emu {
namespace {

using video_test::CgaMachine;

constexpr uint32_t kMonitorRgbi[16] = {
    0xFF000000, 0xFF0000A8, 0xFF00A800, 0xFF00A8A8, 0xFFA80000, 0xFFA800A8, 0xFFA85400, 0xFFA8A8A8,
    0xFF545454, 0xFF5454FC, 0xFF54FC54, 0xFF54FCFC, 0xFFFC5454, 0xFFFC54FC, 0xFFFCFC54, 0xFFFCFCFC};

struct CardSetting {
    uint8_t mode = 0;
    uint8_t color = 0;
    uint8_t crtc[16] = {};
    // Frames counted by the card's blink counter before the frame is drawn.
    int frames = 0;
};

// The card's frame for setting and the 16 KB of video memory: the picture (200 lines of
// width pixels) and the border colour around it.
std::vector<uint32_t> CardModel(const CardSetting& s, const std::vector<uint8_t>& mem,
                                int32_t* width, uint32_t* border) {
    const bool graphics = (s.mode & 0x02) != 0;
    const bool hires = (s.mode & 0x10) != 0;
    const bool enabled = (s.mode & 0x08) != 0;
    const int cols = graphics ? 40 : ((s.mode & 0x01) != 0 ? 80 : 40);
    *width = graphics ? (hires ? 640 : 320) : cols * 8;
    *border = kMonitorRgbi[graphics && hires ? 0 : s.color & 0x0F];
    std::vector<uint32_t> out(static_cast<size_t>(*width) * 200, *border);
    if (!enabled) {
        return out;
    }
    const int rowLines = (s.crtc[9] & 0x1F) + 1;
    const uint32_t start = ((s.crtc[12] & 0x3F) << 8) | s.crtc[13];
    const uint32_t cursor = ((s.crtc[14] & 0x3F) << 8) | s.crtc[15];
    const int cursorStart = s.crtc[10] & 0x1F;
    const int cursorEnd = s.crtc[11] & 0x1F;
    const int cursorBlink = (s.crtc[10] >> 5) & 3;
    // The card's own blink counter: the cursor shows for 8 frames of 16, blinking characters
    // for 16 of 32.
    const bool cursorPhase = (s.frames & 8) == 0;
    const bool charPhase = (s.frames & 16) == 0;
    for (int y = 0; y < 200; ++y) {
        const int row = y / rowLines;
        const int ra = y % rowLines;
        if (row >= (s.crtc[6] & 0x7F)) {  // R6 has seven bits
            continue;
        }
        for (int c = 0; c < cols; ++c) {
            const uint32_t ma = (start + static_cast<uint32_t>(row * cols + c)) & 0x3FFF;
            if (graphics) {
                const size_t addr = ((ma * 2) & 0x1FFF) | ((ra & 1) << 13);
                const int dots = hires ? 16 : 8;
                uint32_t* px =
                    &out[static_cast<size_t>(y) * *width + static_cast<size_t>(c) * dots];
                for (int b = 0; b < 2; ++b) {
                    const uint8_t byte = mem[addr + b];
                    if (hires) {
                        for (int i = 0; i < 8; ++i) {
                            px[b * 8 + i] = ((byte >> (7 - i)) & 1) ? kMonitorRgbi[s.color & 0x0F]
                                                                    : kMonitorRgbi[0];
                        }
                        continue;
                    }
                    // 320x200: 0 the colour register's colour, 1-3 green, red, brown or cyan,
                    // magenta, white (colour bit 5), or cyan, red, white (mode bit 2), intense
                    // with colour bit 4.
                    for (int i = 0; i < 4; ++i) {
                        const int v = (byte >> (6 - 2 * i)) & 3;
                        int colour = s.color & 0x0F;
                        if (v != 0) {
                            const int intense = (s.color & 0x10) ? 8 : 0;
                            if (s.mode & 0x04) {
                                static const int kBw[3] = {3, 4, 7};
                                colour = kBw[v - 1] + intense;
                            } else {
                                colour = (s.color & 0x20 ? 1 : 0) + 2 * v + intense;
                            }
                        }
                        px[b * 4 + i] = kMonitorRgbi[colour];
                    }
                }
                continue;
            }
            uint32_t* px = &out[static_cast<size_t>(y) * *width + static_cast<size_t>(c) * 8];
            const size_t addr = (ma * 2) & 0x3FFF;
            const uint8_t code = mem[addr];
            const uint8_t attr = mem[addr + 1];
            const bool blinkMode = (s.mode & 0x20) != 0;
            const int fg = attr & 0x0F;
            const int bg = blinkMode ? (attr >> 4) & 7 : attr >> 4;
            uint8_t dots = CgaFont8x8[code * 8 + (ra & 7)];
            if (blinkMode && (attr & 0x80) && !charPhase) {
                dots = 0;
            }
            // The 6845 lights the cursor from its start line to its end line, in two parts when
            // the end lies above the start, never when the start lies below the row; bits 6-5 =
            // 01 hide it, and the card blinks it with its own counter.
            bool lit = cursorStart <= rowLines - 1 &&
                       (cursorStart <= cursorEnd ? ra >= cursorStart && ra <= cursorEnd
                                                 : ra <= cursorEnd || ra >= cursorStart);
            lit = lit && ma == cursor && cursorBlink != 1 && cursorPhase;
            if (lit) {
                dots = 0xFF;
            }
            for (int i = 0; i < 8; ++i) {
                px[i] = kMonitorRgbi[((dots >> (7 - i)) & 1) ? fg : bg];
            }
        }
    }
    return out;
}

// A setting as a program might make it: one of the four modes with its BIOS register set, now
// and then rows of another height with R6 to match (or fewer rows, or an R6 past seven bits),
// a start address anywhere or just below the 8 KB word boundary, and a cursor near the page.
CardSetting RandomCardSetting(std::mt19937& random) {
    static const uint8_t kText40[16] = {0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C,
                                        0x02, 0x07, 0x06, 0x07, 0,    0,    0,    0};
    static const uint8_t kText80[16] = {0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C,
                                        0x02, 0x07, 0x06, 0x07, 0,    0,    0,    0};
    static const uint8_t kGraphics[16] = {0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70,
                                          0x02, 0x01, 0x06, 0x07, 0,    0,    0,    0};
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    CardSetting s;
    const int kind = pick(4);  // 40x25, 80x25, 320x200, 640x200
    static const uint8_t kModes[4] = {0x08, 0x09, 0x0A, 0x1A};
    // One draw a statement: the order of the draws does not depend on the compiler.
    const uint8_t blink = pick(2) ? 0x20 : 0;
    const uint8_t burstOff = pick(2) ? 0x04 : 0;
    s.mode = static_cast<uint8_t>(kModes[kind] | blink | burstOff);
    if (kind == 3) {
        s.mode |= 0x04;  // 640x200 is the black-and-white mode: without it, composite colour
    }
    if (pick(8) == 0) {
        s.mode &= static_cast<uint8_t>(~0x08);
    }
    s.color = static_cast<uint8_t>(pick(64));
    const uint8_t* base = kind < 2 ? (kind == 0 ? kText40 : kText80) : kGraphics;
    for (int i = 0; i < 16; ++i) {
        s.crtc[i] = base[i];
    }
    if (pick(3) == 0) {
        const int lines = kind < 2 ? 1 + pick(16) : 1 + pick(4);
        s.crtc[9] = static_cast<uint8_t>(lines - 1);
        s.crtc[6] =
            static_cast<uint8_t>(pick(2) ? (200 + lines - 1) / lines : 1 + pick(200 / lines));
        s.crtc[4] = 0x7F;
    }
    if (pick(2)) {
        const uint32_t start = pick(2) ? static_cast<uint32_t>(pick(0x4000))
                                       : 0x2000u - static_cast<uint32_t>(pick(2100));
        s.crtc[12] = static_cast<uint8_t>((start >> 8) | (pick(4) == 0 ? 0xC0 : 0));
        s.crtc[13] = static_cast<uint8_t>(start);
    }
    // The cursor: near the page, its shape anywhere in 0-1Fh, the blink bits 00, 01 or 10.
    const uint32_t startWord = ((s.crtc[12] & 0x3F) << 8) | s.crtc[13];
    const uint32_t cursor = (startWord + static_cast<uint32_t>(pick(2100)) - 50u) & 0x3FFF;
    s.crtc[14] = static_cast<uint8_t>((cursor >> 8) | (pick(4) == 0 ? 0xC0 : 0));
    s.crtc[15] = static_cast<uint8_t>(cursor);
    static const uint8_t kBlink[3] = {0x00, 0x20, 0x40};
    const uint8_t cursorBlink = kBlink[pick(3)];
    s.crtc[10] = static_cast<uint8_t>(cursorBlink | pick(pick(2) ? 8 : 32));
    s.crtc[11] = static_cast<uint8_t>(pick(pick(2) ? 8 : 32));
    s.frames = pick(64);
    return s;
}

// Compares the machine's frame with the model's; false (and a failure) on the first difference.
bool FrameMatches(CgaMachine& machine, const CardSetting& s, const std::vector<uint8_t>& mem) {
    int32_t width = 0;
    uint32_t border = 0;
    const std::vector<uint32_t> want = CardModel(s, mem, &width, &border);
    // With the video off the frame keeps its size and shows the border alone.
    const bool enabled = (s.mode & 0x08) != 0;
    if (enabled && machine.renderer.width != CgaMachine::FrameWidth(width)) {
        ADD_FAILURE() << "frame width " << machine.renderer.width;
        return false;
    }
    const int32_t band = enabled ? CgaCard::BandWidth(width) : machine.renderer.width;
    // Each line as a whole against the expected one; the first differing pixel is reported.
    const auto frameWidth = static_cast<size_t>(machine.renderer.width);
    const std::vector<uint32_t> borderLine(frameWidth, border);
    std::vector<uint32_t> line(frameWidth);
    for (int32_t y = 0; y < machine.renderer.height; ++y) {
        std::memcpy(line.data(), borderLine.data(), frameWidth * sizeof(uint32_t));
        if (y >= 8 && y < 208 && band < machine.renderer.width) {
            std::memcpy(&line[static_cast<size_t>(band)],
                        &want[static_cast<size_t>(y - 8) * static_cast<size_t>(width)],
                        static_cast<size_t>(width) * sizeof(uint32_t));
        }
        const uint32_t* got = machine.renderer.rows[y];
        if (std::memcmp(got, line.data(), frameWidth * sizeof(uint32_t)) == 0) {
            continue;
        }
        size_t x = 0;
        while (got[x] == line[x]) {
            ++x;
        }
        ADD_FAILURE() << "frame pixel " << x << "," << y << ": " << std::hex << got[x]
                      << " instead of " << line[x];
        return false;
    }
    return true;
}

// Runs of frames on one card: each step changes a few things, as a program would (a whole new
// setting, the colour register alone, a few 6845 registers, some bytes of memory, frames of the
// blink), writing only what changed, and every frame must show the model's picture.
TEST(CgaPicture, RandomSettingsMatchTheCardModel) {
    std::mt19937 random(0x6845);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    int failures = 0;
    for (int run = 0; run < 40 && failures < 6; ++run) {
        CgaMachine machine;
        ASSERT_TRUE(machine.StartAt());
        std::vector<uint8_t> mem(0x4000);
        for (uint32_t i = 0; i < 0x4000; ++i) {
            mem[i] = static_cast<uint8_t>(random());
            machine.Poke(i, mem[i]);
        }
        CardSetting s;
        CardSetting shown;  // what the card's registers hold
        shown.mode = 0xFF;
        int frames = 0;
        for (int step = 0; step < 12; ++step) {
            const int change = step == 0 ? 0 : pick(5);
            if (change == 0) {
                s = RandomCardSetting(random);
            } else if (change == 1) {
                s.color = static_cast<uint8_t>(pick(64));
            } else if (change == 2) {
                const CardSetting other = RandomCardSetting(random);
                for (int n = pick(4); n >= 0; --n) {
                    static const int kRegs[7] = {6, 9, 10, 11, 12, 13, 14};
                    const int r = kRegs[pick(7)];
                    s.crtc[r] = other.crtc[r];
                    s.crtc[r == 14 ? 15 : r] = other.crtc[r == 14 ? 15 : r];
                }
            } else if (change == 3) {
                for (int n = pick(200); n >= 0; --n) {
                    const auto at = static_cast<uint32_t>(pick(0x4000));
                    mem[at] = static_cast<uint8_t>(random());
                    machine.Poke(at, mem[at]);
                }
            }
            const int more = change == 4 ? 1 + pick(20) : pick(3);
            if (s.mode != shown.mode) {
                machine.Out(0x3D8, s.mode);
            }
            if (s.color != shown.color || shown.mode == 0xFF) {
                machine.Out(0x3D9, s.color);
            }
            for (int i = 0; i < 16; ++i) {
                if (s.crtc[i] != shown.crtc[i] || shown.mode == 0xFF) {
                    machine.Crtc(static_cast<uint8_t>(i), s.crtc[i]);
                }
            }
            shown = s;
            for (int i = 0; i < more; ++i) {
                machine.card->OnFramePhase(0, 4);
            }
            frames += more;
            s.frames = frames;
            machine.Frame();
            std::ostringstream what;
            what << std::hex << "run " << std::dec << run << " step " << step << std::hex
                 << ": mode " << int{s.mode} << " colour " << int{s.color} << " frames " << std::dec
                 << s.frames << std::hex << " crtc";
            for (int i = 0; i < 16; ++i) {
                what << ' ' << int{s.crtc[i]};
            }
            SCOPED_TRACE(what.str());
            if (!FrameMatches(machine, s, mem)) {
                ++failures;
                break;
            }
        }
    }
}

}  // namespace
}  // namespace emu
