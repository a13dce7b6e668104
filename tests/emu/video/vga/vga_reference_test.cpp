// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card's frames against a reference picture worked out scan line by scan line from the
// register and memory state, the way the card's CRT controller, attribute controller and DAC
// produce the dots: random register settings of the text, 16-colour planar, 256-colour and
// CGA-compatible modes (start address, offset, preset row scan in text, row heights, double
// scanning, line compare, pixel panning, the attribute palette, colour select, the PEL mask,
// character maps, the cursor and the underline) with random memory, every pixel compared.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "emu/video/vga/vga_card.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

// The registers a reference picture depends on, as the guest programs them.
struct Regs {
    // The array sizes are the register counts: CRT controller 00h-18h, sequencer 00h-04h, graphics
    // controller 00h-08h and attribute controller 00h-14h, each indexed by the register number.
    uint8_t crtc[25] = {};
    uint8_t seq[5] = {};
    uint8_t gfx[9] = {};
    uint8_t attr[21] = {};
    uint8_t pelMask = 0xFF;
    // Red, green and blue of each entry, six bits each, in the order in which port 3C9h takes
    // them.
    uint8_t dac[256][3] = {};
};

// The PEL mask is applied to the index before the lookup. A 6-bit component moves up by two bits
// to fill a byte, so 3Fh becomes FCh and not FFh: the entry 3Fh, 00h, 20h gives FFFC0080h.
uint32_t DacColour(const Regs& r, uint8_t index) {
    const uint8_t* c = r.dac[index & r.pelMask];
    return 0xFF000000u | uint32_t{c[0]} << 18 | uint32_t{c[1]} << 10 | uint32_t{c[2]} << 2;
}

// A 4-bit attribute through colour plane enable, the palette registers and colour select.
uint8_t AttributeIndex(const Regs& r, uint8_t value) {
    // The palette register gives six bits and colour select bits 2-3 become index bits 6-7. With
    // mode bit 7 set, colour select bits 0-1 also replace index bits 4-5. For a palette value of
    // 3Fh and a colour select of 06h the index is 7Fh, or 6Fh with mode bit 7 set.
    const uint8_t p = r.attr[(value & r.attr[0x12]) & 0x0F] & 0x3F;
    const uint8_t select = r.attr[0x14];
    uint8_t index = static_cast<uint8_t>(p | ((select & 0x0C) << 4));
    if ((r.attr[0x10] & 0x80) != 0) {
        index = static_cast<uint8_t>((index & 0xCF) | ((select & 0x03) << 4));
    }
    return index;
}

// The reference picture: one row of dots per scan line, ScreenWidth pixels each (pixels of
// the 8-bit mode are two dots).
class Reference {
public:
    // chained: the 64 KB the guest wrote through the window in chain-4 mode, else null.
    // oddEven: the 32 KB the guest wrote through the window at B8000h in odd/even mode.
    Reference(const Regs& r, const uint8_t* memory, const uint8_t* chained = nullptr,
              const uint8_t* oddEven = nullptr)
        : r_(r), m_(memory), chained_(chained), oddEven_(oddEven) {}

    // The last displayed line has ten bits: 12h, then bit 8 from bit 1 of 07h and bit 9 from bit 6
    // of 07h. With 12h = 8Fh and 07h = 1Fh that is 18Fh, so 400 lines.
    int32_t Lines() const {
        return (r_.crtc[0x12] | (r_.crtc[0x07] & 0x02) << 7 | (r_.crtc[0x07] & 0x40) << 3) + 1;
    }
    bool Text() const { return (r_.gfx[6] & 0x01) == 0; }
    bool EightBit() const { return (r_.attr[0x10] & 0x40) != 0; }
    int32_t CharDots() const { return Text() && (r_.seq[1] & 0x01) == 0 ? 9 : 8; }
    // Counted in pixels: 80 characters of 8 dots are 640 pixels, but 320 in the 8-bit mode, where
    // a pixel lasts two dots.
    int32_t Width() const { return (r_.crtc[1] + 1) * CharDots() / (EightBit() ? 2 : 1); }

    // Steps through the scan lines as the CRT controller does, carrying the start address of the
    // current row, the scan line within it and the half of a doubled pair. The start address and
    // the preset row scan are loaded once, ahead of the first line.
    std::vector<std::vector<uint32_t>> Draw() const {
        std::vector<std::vector<uint32_t>> lines;
        const uint32_t lineCompare =
            r_.crtc[0x18] | (r_.crtc[0x07] & 0x10) << 4 | (r_.crtc[0x09] & 0x40) << 3;
        const uint32_t maxScan = r_.crtc[0x09] & 0x1F;
        const bool doubleScan = (r_.crtc[0x09] & 0x80) != 0;
        uint32_t rowStart = r_.crtc[0x0C] << 8 | r_.crtc[0x0D];
        uint32_t rowScan = r_.crtc[0x08] & 0x1FU;
        bool secondOfPair = false;
        bool split = false;
        for (int32_t line = 0; line < Lines(); ++line) {
            // The split screen: from the line compare's scan line on the picture starts again
            // at address 0, at its first row's first scan line.
            if (static_cast<uint32_t>(line) == lineCompare) {
                rowStart = 0;
                rowScan = 0;
                secondOfPair = false;
                split = true;
            }
            // With mode bit 5 set, panning stops at the split. No panning is 8 in 9-dot text and 0
            // elsewhere. Otherwise the lower part pans like the upper one.
            const uint32_t pan = split && (r_.attr[0x10] & 0x20) != 0
                                     ? (Text() && CharDots() == 9 ? 8 : 0)
                                     : r_.attr[0x13] & 0x0F;
            lines.push_back(Text() ? TextLine(rowStart, rowScan, pan)
                                   : GraphicsLine(rowStart, rowScan, pan));
            if (doubleScan && !secondOfPair) {
                secondOfPair = true;
                continue;
            }
            secondOfPair = false;
            // Tests for equality, so a preset row scan above the maximum scan line would never end
            // its row; TextFrames keeps the preset within the row height.
            if (rowScan == maxScan) {
                rowScan = 0;
                // The offset register counts in steps of two: 28h moves the counter on by 80. The
                // sum wraps at 64K.
                rowStart = (rowStart + r_.crtc[0x13] * 2u) & 0xFFFF;
            } else {
                ++rowScan;
            }
        }
        return lines;
    }

private:
    // The memory address of the CRT controller's address counter.
    uint32_t Address(uint32_t counter, uint32_t rowScan) const {
        // Doubleword mode rotates the 16-bit counter left by two. Word mode shifts it by one and
        // fills bit 0 from counter bit 15 or 13. Byte mode leaves it alone. In word mode counter
        // 2001h becomes 4003h when bit 13 is fed back, and 4002h with bit 15.
        uint32_t a = counter & 0xFFFF;
        if ((r_.crtc[0x14] & 0x40) != 0) {
            a = (a << 2 | (a >> 14)) & 0xFFFF;
        } else if ((r_.crtc[0x17] & 0x40) == 0) {
            const uint32_t wrapBit = (r_.crtc[0x17] & 0x20) != 0 ? 15 : 13;
            a = (a << 1 | ((a >> wrapBit) & 1)) & 0xFFFF;
        }
        // The CGA's and Hercules' addressing: row scan bits 0 and 1 as address bits 13 and 14.
        if ((r_.crtc[0x17] & 0x01) == 0) {
            // The row scan bit replaces address bit 13 instead of being added to it, so odd scan
            // lines are fetched 2000h above the even ones.
            a = (a & ~0x2000u) | (rowScan & 1) << 13;
        }
        if ((r_.crtc[0x17] & 0x02) == 0) {
            // The masked bit already stands at position 1, so a shift by 13 brings it to position
            // 14.
            a = (a & ~0x4000u) | (rowScan & 2) << 13;
        }
        return a;
    }
    // Fetches one plane's byte. Where the guest's own writes are given they are used in place of
    // the card's memory, so the comparison also covers how the card's window spreads those writes
    // over the planes. In odd/even mode this concerns planes 0 and 1 only; planes 2 and 3, with
    // the font in plane 2, still come from the card's memory.
    uint8_t Plane(uint32_t address, uint32_t plane) const {
        if (chained_ != nullptr) {
            // Chain 4: the guest's byte a lies in plane a & 3 at address a.
            return chained_[(address & 0xFFFC) | plane];
        }
        if (oddEven_ != nullptr && plane < 2) {
            // Odd/even: the guest's byte a lies in plane a & 1 at address a.
            return oddEven_[((address & 0xFFFE) | plane) & 0x7FFF];
        }
        // The card keeps the four plane bytes of an address side by side: plane 2 of address 1234h
        // is byte 48D2h.
        return m_[(address & 0xFFFF) * 4 + plane];
    }

    // Dots of the line before panning, then the panned window.
    std::vector<uint32_t> Pan(const std::vector<uint32_t>& dots, uint32_t pan) const {
        // The lines passed in are one character longer than the picture, so the dots shifted in at
        // the right edge are real ones: 640 pixels come from 648 dots, and a shift of 7 reads up
        // to dot 646.
        std::vector<uint32_t> out(static_cast<size_t>(Width()));
        for (size_t x = 0; x < out.size(); ++x) {
            out[x] = dots[(x + pan) % dots.size()];
        }
        return out;
    }

    std::vector<uint32_t> TextLine(uint32_t rowStart, uint32_t rowScan, uint32_t pan) const {
        const int32_t dotsPerChar = CharDots();
        const uint32_t chars = r_.crtc[1] + 1u;
        std::vector<uint32_t> dots;
        const uint8_t mapSelect = r_.seq[3];
        const bool extended = (r_.seq[4] & 0x02) != 0;
        // Each map number has two low bits and a separate high bit in sequencer register 3: bits
        // 2, 3 and 5 for map A, bits 0, 1 and 4 for map B. The value 25h selects map 5 for A and
        // map 1 for B. Without extended memory both are map 0.
        const uint32_t mapA = extended ? ((mapSelect >> 2) & 3) | ((mapSelect >> 3) & 4) : 0;
        const uint32_t mapB = extended ? (mapSelect & 3) | ((mapSelect >> 2) & 4) : 0;
        // Maps 0-3 lie 16 KB apart and maps 4-7 are 8 KB above them, so map 5 starts at 6000h.
        auto mapBase = [](uint32_t map) { return (map & 3) * 0x4000 + (map & 4) * 0x800; };
        const uint32_t cursorLocation = r_.crtc[0x0E] << 8 | r_.crtc[0x0F];
        const uint32_t cursorStart = r_.crtc[0x0A] & 0x1F;
        const uint32_t cursorEnd = r_.crtc[0x0B] & 0x1F;
        const uint32_t skew = (r_.crtc[0x0B] >> 5) & 3;
        // A start line beyond the end line leaves no row scan that satisfies both comparisons, so
        // no cursor is drawn.
        const bool cursorRow =
            (r_.crtc[0x0A] & 0x20) == 0 && cursorStart <= rowScan && rowScan <= cursorEnd;
        const bool underlineRow = rowScan == (r_.crtc[0x14] & 0x1FU);
        // One character more than is displayed, for the panning to shift in.
        for (uint32_t c = 0; c < chars + 1; ++c) {
            const uint32_t counter = rowStart + c;
            const uint32_t a = Address(counter, rowScan);
            const uint8_t code = Plane(a, 0);
            const uint8_t attribute = Plane(a, 1);
            // Attribute bit 3 chooses the character map and also remains the intensity bit of the
            // foreground.
            const uint32_t map = (attribute & 0x08) != 0 ? mapA : mapB;
            // Every character has 32 bytes in the map, whatever the row height: code 41h at row
            // scan 5 is byte 825h of its map.
            uint8_t glyph = Plane(mapBase(map) + code * 32u + rowScan, 2);
            uint8_t fg = attribute & 0x0F;
            uint8_t bg = attribute >> 4;
            // With blinking enabled, attribute bit 7 is no longer part of the background colour.
            // Compare holds the blink phase, so no character is hidden here.
            if ((r_.attr[0x10] & 0x08) != 0) {
                bg &= 0x07;
            }
            // The ninth dot is normally background. With line graphics enabled, the codes C0h-DFh
            // repeat their eighth dot in it, so that horizontal box lines join up.
            bool ninth =
                (r_.attr[0x10] & 0x04) != 0 && code >= 0xC0 && code <= 0xDF && (glyph & 0x01) != 0;
            // The mask leaves out intensity and blink, so attributes 01h, 09h, 81h and 89h are all
            // underlined.
            if (underlineRow && (attribute & 0x77) == 0x01) {
                glyph = 0xFF;
                ninth = true;
            }
            // The cursor is matched against the counter before Address changes it, and the skew
            // moves it right by up to three characters. It fills the cell, ninth dot included,
            // with that cell's own foreground colour.
            if (cursorRow && counter == cursorLocation + skew) {
                glyph = 0xFF;
                ninth = true;
            }
            const uint32_t fgColour = DacColour(r_, AttributeIndex(r_, fg));
            const uint32_t bgColour = DacColour(r_, AttributeIndex(r_, bg));
            for (int32_t d = 0; d < dotsPerChar; ++d) {
                const bool on = d < 8 ? ((glyph << d) & 0x80) != 0 : ninth;
                dots.push_back(on ? fgColour : bgColour);
            }
        }
        // The panning of 9-dot text: 8 is none, 0-7 one to eight dots.
        if (dotsPerChar == 9) {
            // A pan value of 3 therefore shifts by four dots, and the largest shift, eight dots,
            // stays within the spare character.
            pan = pan >= 8 ? 0 : pan + 1;
        }
        return Pan(dots, pan);
    }

    std::vector<uint32_t> GraphicsLine(uint32_t rowStart, uint32_t rowScan, uint32_t pan) const {
        const uint32_t chars = r_.crtc[1] + 1u;
        std::vector<uint32_t> dots;
        for (uint32_t c = 0; c < chars + 1; ++c) {
            const uint32_t a = Address(rowStart + c, rowScan);
            if (EightBit()) {
                // Each character position yields four pixels, one from each plane in order. The
                // byte goes straight to the DAC, without the attribute palette.
                for (uint32_t p = 0; p < 4; ++p) {
                    dots.push_back(DacColour(r_, Plane(a, p)));
                }
                continue;
            }
            if ((r_.gfx[5] & 0x20) != 0) {
                // The CGA's 2-bit pixels: four from plane 0, then four from plane 1 (planes 2 and
                // 3 giving the upper two bits).
                for (uint32_t half = 0; half < 2; ++half) {
                    const uint8_t low = Plane(a, half);
                    const uint8_t high = Plane(a, half + 2);
                    for (int32_t d = 0; d < 4; ++d) {
                        // The leftmost pixel is in the top two bits: 1Bh in the low plane gives
                        // the pixels 0, 1, 2 and 3.
                        const int32_t bit = 6 - 2 * d;
                        const auto value =
                            static_cast<uint8_t>((low >> bit & 3) | (high >> bit & 3) << 2);
                        dots.push_back(DacColour(r_, AttributeIndex(r_, value)));
                    }
                }
                continue;
            }
            for (int32_t d = 0; d < 8; ++d) {
                uint8_t value = 0;
                for (uint32_t p = 0; p < 4; ++p) {
                    // Plane p supplies bit p of the colour, and bit 7 of the plane byte is the
                    // leftmost dot.
                    value |= static_cast<uint8_t>(((Plane(a, p) >> (7 - d)) & 1) << p);
                }
                dots.push_back(DacColour(r_, AttributeIndex(r_, value)));
            }
        }
        // The pan value counts dots, and an 8-bit pixel is two of them, so 6 shifts by three
        // pixels.
        return Pan(dots, EightBit() ? pan / 2 : pan);
    }

    // Nothing here is owned or copied: the registers, the card's memory and the guest's bytes must
    // outlive the object, and Draw reads them as they are at that moment.
    const Regs& r_;
    const uint8_t* m_;
    const uint8_t* chained_;
    const uint8_t* oddEven_;
};

// Each test gets a newly started machine, but the cases within a test share it. Program therefore
// rewrites the whole register set for every case.
class VgaReferenceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.StartAt()); }
    VgaCard& Card() { return *machine.card; }

    // Programs the registers as a guest would, the DAC through 3C8h/3C9h.
    void Program(const Regs& r) {
        // Bit 0 selects the colour addresses of the CRT controller and bit 1 opens the display
        // memory to the guest, which the tests that write through the window need.
        machine.Out(0x3C2, 0x63);
        // Bit 7 of this register write-protects CRT controller registers 00h-07h. It has to be
        // cleared first, because the previous case may have left it set and the loop would then
        // lose its first eight values.
        machine.Crtc(0x11, 0x00);
        for (uint8_t i = 0; i < 25; ++i) {
            machine.Crtc(i, r.crtc[i]);
        }
        for (uint8_t i = 0; i < 5; ++i) {
            machine.Seq(i, r.seq[i]);
        }
        for (uint8_t i = 0; i < 9; ++i) {
            machine.Gfx(i, r.gfx[i]);
        }
        for (uint8_t i = 0; i < 21; ++i) {
            machine.Attr(i, r.attr[i]);
        }
        // Bit 5 of the attribute index gives the palette back to the display; without it a VGA
        // shows no picture.
        machine.Out(0x3C0, 0x20);
        // The write index is set once; the DAC moves on by itself after every third component, so
        // the 768 writes below fill the table in order.
        machine.Out(0x3C8, 0x00);
        for (const auto& c : r.dac) {
            machine.Out(0x3C9, c[0]);
            machine.Out(0x3C9, c[1]);
            machine.Out(0x3C9, c[2]);
        }
        machine.Out(0x3C6, r.pelMask);
    }

    // Compares the frame with the reference; the frame shows the first scan line of each group
    // of lines that the card draws alike (rows of graphics modes, double scanning).
    void Compare(const Regs& r, const std::string& what, const uint8_t* chained = nullptr,
                 const uint8_t* oddEven = nullptr) {
        // The reference draws blinking characters and the cursor as visible, so the phase is fixed
        // to match. MemoryChanged is set by hand because RandomMemory writes behind the card's
        // back.
        Card().BlinkPhase = false;
        Card().MemoryChanged = true;
        Card().RenderFrame();
        const Reference ref(r, Card().Memory, chained, oddEven);
        const auto lines = ref.Draw();
        // A failed assertion leaves only this function, so the test goes on with its next case.
        // The sizes have to agree before pixels are compared, as they bound the indices below.
        ASSERT_EQ(machine.renderer.width, ref.Width()) << what;
        const int32_t doubled = (r.crtc[0x09] & 0x80) != 0 ? 2 : 1;
        const bool cga = (r.crtc[0x17] & 0x01) == 0;
        const int32_t perRow = ref.Text() || cga ? doubled : doubled * ((r.crtc[0x09] & 0x1F) + 1);
        ASSERT_EQ(machine.renderer.height, ref.Lines() / perRow) << what;
        int32_t wrong = 0;
        // Reports the first wrong pixel of a row and gives up after four such rows, which keeps
        // the output of a broken mode readable.
        for (int32_t y = 0; y < machine.renderer.height && wrong < 4; ++y) {
            const auto& line = lines[static_cast<size_t>(y * perRow)];
            for (int32_t x = 0; x < machine.renderer.width; ++x) {
                if (machine.renderer.Pixel(x, y) != line[static_cast<size_t>(x)]) {
                    ADD_FAILURE() << what << "\npixel " << x << "," << y << ": " << std::hex
                                  << machine.renderer.Pixel(x, y) << " instead of "
                                  << line[static_cast<size_t>(x)];
                    ++wrong;
                    break;
                }
            }
        }
    }

    // Fills all four planes directly, past the window and its write modes. Bytes that the guest
    // writes through the window must follow this call, or they would be overwritten.
    void RandomMemory(std::mt19937& rng) {
        for (uint32_t i = 0; i < 256 * 1024; i += 4) {
            const uint32_t v = rng();
            std::memcpy(Card().Memory + i, &v, 4);
        }
    }
    static void RandomDac(Regs& r, std::mt19937& rng) {
        for (auto& c : r.dac) {
            for (auto& k : c) {
                // The DAC registers have six bits; larger values would not read back as the
                // reference assumes.
                k = static_cast<uint8_t>(rng() & 0x3F);
            }
        }
    }
    static void RandomPalette(Regs& r, std::mt19937& rng) {
        for (int k = 0; k < 16; ++k) {
            r.attr[k] = static_cast<uint8_t>(rng() & 0x3F);
        }
    }
    // The 10-bit line compare: CRTC 18h, bit 8 in 07h bit 4, bit 9 in 09h bit 6.
    static void SetLineCompare(Regs& r, uint32_t lineCompare) {
        // Changes only its own bits of 07h and 09h, so it has to run after the other fields of
        // these registers are set. A value of 300 (12Ch) stores 2Ch in 18h, sets bit 4 of 07h and
        // clears bit 6 of 09h.
        r.crtc[0x18] = static_cast<uint8_t>(lineCompare);
        r.crtc[0x07] = static_cast<uint8_t>((r.crtc[0x07] & ~0x10) | ((lineCompare >> 4) & 0x10));
        r.crtc[0x09] = static_cast<uint8_t>((r.crtc[0x09] & ~0x40) | ((lineCompare >> 3) & 0x40));
    }
    // Lists the registers for a failure message. The conversion to int matters, as a stream would
    // print uint8_t as a character. The DAC is left out; the fixed seed reproduces it.
    static std::string Describe(const Regs& r) {
        std::ostringstream s;
        s << std::hex << "crtc";
        for (const uint8_t v : r.crtc) {
            s << ' ' << int{v};
        }
        s << "\nseq";
        for (const uint8_t v : r.seq) {
            s << ' ' << int{v};
        }
        s << "\ngfx";
        for (const uint8_t v : r.gfx) {
            s << ' ' << int{v};
        }
        s << "\nattr";
        for (const uint8_t v : r.attr) {
            s << ' ' << int{v};
        }
        s << "\npel mask " << int{r.pelMask};
        return s.str();
    }

    // Copies as many bytes as the Regs arrays hold, so the mode's tables must be at least that
    // long. The PEL mask stays FFh and the DAC black until a test fills them.
    static Regs FromMode(const vga_test::ModeRegisters& m) {
        Regs r;
        std::memcpy(r.crtc, m.crtc, sizeof r.crtc);
        std::memcpy(r.seq, m.sequencer, sizeof r.seq);
        std::memcpy(r.gfx, m.graphics, sizeof r.gfx);
        std::memcpy(r.attr, m.attribute, sizeof r.attr);
        return r;
    }

    VgaMachine machine;
};

TEST_F(VgaReferenceTest, PlanarSixteenColourFrames) {
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a
    // failing case comes back on every run. Adding or moving a draw changes all the cases after
    // it.
    std::mt19937 rng(12345);
    for (int i = 0; i < 24; ++i) {
        Regs r = FromMode(vga_test::kMode12);
        RandomDac(r, rng);
        RandomPalette(r, rng);
        // Bit 0 selects graphics. Bit 7, the source of index bits 4-5, and bit 5, the panning
        // below the split, vary.
        r.attr[0x10] = static_cast<uint8_t>(0x01 | (rng() & 0xA0));
        // The border colour. The reference never reads it, so a frame that depended on it would
        // fail.
        r.attr[0x11] = static_cast<uint8_t>(rng());
        r.attr[0x12] = 0x0F;
        r.attr[0x13] = static_cast<uint8_t>(rng() & 0x07);
        r.attr[0x14] = static_cast<uint8_t>(rng() & 0x0F);
        r.pelMask = (rng() & 1) != 0 ? 0xFF : static_cast<uint8_t>(rng());
        r.crtc[0x0C] = static_cast<uint8_t>(rng() & 0x3F);
        r.crtc[0x0D] = static_cast<uint8_t>(rng());
        r.crtc[0x13] = static_cast<uint8_t>(0x28 + (rng() & 0x1F));
        // 480 lines, 240 doubled, or rows of 2 or 4 lines.
        const uint8_t heights[] = {0x00, 0x80, 0x01, 0x03};
        r.crtc[0x09] = heights[rng() & 3];
        // About half of the cases use 3FFh, which lies beyond the last line and so gives no split.
        const uint32_t lineCompare = (rng() & 1) != 0 ? 0x3FF : rng() % 480;
        SetLineCompare(r, lineCompare);
        Program(r);
        RandomMemory(rng);
        Compare(r, "case " + std::to_string(i) + "\n" + Describe(r));
    }
}

TEST_F(VgaReferenceTest, ChainFourFrames) {
    std::mt19937 rng(777);
    for (int i = 0; i < 16; ++i) {
        Regs r = FromMode(vga_test::kMode13);
        RandomDac(r, rng);
        // 41h is graphics with 8-bit colour. The palette is not randomised here, since these
        // pixels bypass it.
        r.attr[0x10] = static_cast<uint8_t>(0x41 | (rng() & 0x20));
        r.attr[0x11] = static_cast<uint8_t>(rng());
        r.attr[0x13] = static_cast<uint8_t>(rng() & 0x07);
        r.pelMask = (rng() & 1) != 0 ? 0xFF : static_cast<uint8_t>(rng());
        r.crtc[0x0C] = static_cast<uint8_t>(rng() & 0x1F);
        r.crtc[0x0D] = static_cast<uint8_t>(rng());
        r.crtc[0x13] = static_cast<uint8_t>(0x28 + (rng() & 0x1F));
        const uint32_t lineCompare = (rng() & 1) != 0 ? 0x3FF : rng() % 400;
        SetLineCompare(r, lineCompare);
        if ((rng() & 1) != 0) {
            // Unchained, byte mode.
            r.seq[4] = 0x06;
            // Clearing the doubleword bit here and setting bit 6 of 17h makes Address return the
            // counter unchanged.
            r.crtc[0x14] = 0x00;
            r.crtc[0x17] = 0xE3;
        } else {
            // Chain 4: the picture inside the 64 KB the guest addresses.
            r.crtc[0x0C] = 0;
            // A row is then 80 counts of four bytes. The start address is at most FFh, or 1020
            // bytes, so 200 rows of 320 bytes end near byte 65,020, below the 64 KB limit.
            r.crtc[0x13] = 0x28;
        }
        Program(r);
        std::vector<uint8_t> chained;
        // 0Eh is the sequencer value left from the mode table and marks the chain-4 cases; the
        // other branch above replaced it with 06h.
        if (r.seq[4] == 0x0E) {
            chained.resize(0x10000);
            for (uint32_t a = 0; a < 0x10000; ++a) {
                chained[a] = static_cast<uint8_t>(rng());
                // Goes through the guest's window, whose mapping depends on the registers, so
                // Program has to come first.
                machine.memory->WriteByte(0xA0000 + a, chained[a]);
            }
        } else {
            RandomMemory(rng);
        }
        Compare(r, "case " + std::to_string(i) + "\n" + Describe(r),
                chained.empty() ? nullptr : chained.data());
    }
}

TEST_F(VgaReferenceTest, CgaCompatibleFrames) {
    std::mt19937 rng(2468);
    for (int i = 0; i < 16; ++i) {
        // Even cases use the 2-bit pixels of mode 04h, odd ones the single-bit pixels of mode 06h.
        const bool fourColours = (i & 1) == 0;
        Regs r = FromMode(fourColours ? vga_test::kMode04 : vga_test::kMode06);
        RandomDac(r, rng);
        RandomPalette(r, rng);
        r.attr[0x10] = static_cast<uint8_t>(r.attr[0x10] | (rng() & 0x80));
        r.attr[0x14] = static_cast<uint8_t>(rng() & 0x0F);
        r.pelMask = (rng() & 1) != 0 ? 0xFF : static_cast<uint8_t>(rng());
        r.crtc[0x0C] = static_cast<uint8_t>(rng() & 0x03);
        r.crtc[0x0D] = static_cast<uint8_t>(rng());
        Program(r);
        RandomMemory(rng);
        std::vector<uint8_t> cells;
        if (fourColours) {
            cells.resize(0x8000);
            // Replaces what RandomMemory left in planes 0 and 1, and keeps a copy for the
            // reference. The 32 KB take in both the even lines and the odd ones 2000h above them.
            for (uint32_t a = 0; a < 0x8000; ++a) {
                cells[a] = static_cast<uint8_t>(rng());
                machine.memory->WriteByte(0xB8000 + a, cells[a]);
            }
        }
        Compare(r, "case " + std::to_string(i) + "\n" + Describe(r), nullptr,
                fourColours ? cells.data() : nullptr);
    }
}

TEST_F(VgaReferenceTest, TextFrames) {
    std::mt19937 rng(4242);
    for (int i = 0; i < 24; ++i) {
        Regs r = FromMode(vga_test::kMode03);
        RandomDac(r, rng);
        RandomPalette(r, rng);
        const bool nine = (rng() & 1) != 0;
        r.seq[1] = nine ? 0x00 : 0x01;
        // The mask leaves bit 0 clear for text and varies line graphics, blinking, the panning
        // below the split and the source of index bits 4-5.
        r.attr[0x10] = static_cast<uint8_t>(rng() & 0xAC);
        r.attr[0x11] = static_cast<uint8_t>(rng());
        r.attr[0x12] = 0x0F;
        // Both values mean no panning for their character width.
        r.attr[0x13] = nine ? 0x08 : 0x00;
        r.attr[0x14] = static_cast<uint8_t>(rng() & 0x0F);
        r.pelMask = (rng() & 3) != 0 ? 0xFF : static_cast<uint8_t>(rng());
        r.seq[3] = static_cast<uint8_t>(rng() & 0x3F);
        // One case in four clears the extended memory bit, which makes both character maps map 0
        // whatever register 3 holds.
        r.seq[4] = (rng() & 3) != 0 ? 0x02 : 0x00;
        // Rows of 8, 14 or 16 lines over 200 or 400 lines.
        const uint8_t heights[] = {0x07, 0x0D, 0x0F, 0x07};
        r.crtc[0x09] = heights[rng() & 3];
        if ((rng() & 1) != 0) {
            // Together with 07h = 1Fh this gives 400 lines. The line compare bit inside 1Fh does
            // not matter, as SetLineCompare rewrites it below.
            r.crtc[0x12] = 0x8F;
            r.crtc[0x07] = 0x1F;
        }
        // The remainder keeps the preset within the row height chosen above, which Draw needs to
        // find the end of the first row.
        r.crtc[0x08] = static_cast<uint8_t>(rng() % ((r.crtc[0x09] & 0x1F) + 1));
        // Includes bit 5, which turns the cursor off, so about half of the cases have none.
        r.crtc[0x0A] = static_cast<uint8_t>(rng() & 0x3F);
        r.crtc[0x0B] = static_cast<uint8_t>(rng() & 0x7F);
        r.crtc[0x0C] = static_cast<uint8_t>(rng() & 0x0F);
        r.crtc[0x0D] = static_cast<uint8_t>(rng());
        // Placed at most 2199 positions after the start address, as a cursor anywhere in 64K would
        // rarely fall inside the picture.
        const uint32_t cursor = ((r.crtc[0x0C] << 8 | r.crtc[0x0D]) + rng() % 2200) & 0xFFFF;
        r.crtc[0x0E] = static_cast<uint8_t>(cursor >> 8);
        r.crtc[0x0F] = static_cast<uint8_t>(cursor);
        r.crtc[0x13] = static_cast<uint8_t>(0x28 + (rng() & 0x0F));
        // The mask varies the underline row and keeps bit 6 clear, so Address never enters
        // doubleword mode here.
        r.crtc[0x14] = static_cast<uint8_t>(rng() & 0x0F);
        const uint32_t lineCompare = (rng() & 1) != 0 ? 0x3FF : rng() % 400;
        SetLineCompare(r, lineCompare);
        Program(r);
        // Supplies the random font in plane 2; the window writes that follow replace the
        // characters and attributes in planes 0 and 1.
        RandomMemory(rng);
        std::vector<uint8_t> cells(0x8000);
        for (uint32_t a = 0; a < 0x8000; ++a) {
            cells[a] = static_cast<uint8_t>(rng());
            machine.memory->WriteByte(0xB8000 + a, cells[a]);
        }
        Compare(r, "case " + std::to_string(i) + "\n" + Describe(r), nullptr, cells.data());
    }
}

}  // namespace
}  // namespace emu
