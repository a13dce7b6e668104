// SPDX-License-Identifier: GPL-2.0-or-later
// The debugger console: printed text, the keys that edit and enter command lines (each entered
// line goes through the tokenizer, as the emulation control's interpreter does), scrolling and
// drawing into frames of changing sizes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/bitmap.h"
#include "common/console_lexer.h"
#include "common/key_codes.h"
#include "common/text_console.h"
#include "common/tokens.h"
#include "fuzz_support.h"

namespace {

// The first byte of a step, taken modulo kCount, selects the operation. Changing the values or the
// count gives existing inputs another meaning, and Script must write the same layout that Run
// reads.
enum Op : uint8_t { kPrint = 0, kKey = 1, kRender = 2, kScroll = 3, kCount = 4 };

// A frame that owns its pixels in one block, with rows pointing into it. The vector must not be
// resized after construction, or the row pointers would dangle.
class Frame : public common::FrameBuffer {
public:
    Frame(int w, int h) : pixels_(static_cast<size_t>(w) * static_cast<size_t>(h)) {
        width = w;
        height = h;
        rows = std::make_unique<uint32_t*[]>(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            rows[y] = pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        }
    }

private:
    std::vector<uint32_t> pixels_;
};

// The tokens are discarded: splitting the entered line is all that is exercised.
void Interpret(void* /*context*/, common::NarrowString* line) {
    common::TokenList list;
    list.Tokenize(*line, &common::ConsoleLexer::ClassifyChar, nullptr);
}

// The ops of a session: type a command and enter it, edit it with the cursor keys, print.
class Script {
public:
    // Bit 0 of the flags byte means pressed. Bit 1, which Run passes as the third argument of
    // KeyEvent, stays clear in the seeds.
    Script& Key(uint8_t key, bool down) {
        bytes.insert(bytes.end(), {kKey, key, static_cast<uint8_t>(down ? 1 : 0)});
        return *this;
    }
    Script& Press(uint8_t key) { return Key(key, true).Key(key, false); }
    // Turns characters into key codes, not text: letters use their upper-case code, so 'd' (100)
    // becomes 68, while digits keep their own.
    Script& Type(const char* text) {
        for (; *text != 0; ++text) {
            const char c = *text;
            Press(c == ' ' ? 0x20 : static_cast<uint8_t>(c >= 'a' ? c - 32 : c));
        }
        return *this;
    }
    // The length is stored in one byte, so text must not exceed 255 bytes, or Run would take the
    // remainder as further operations.
    Script& Print(const char* text) {
        const size_t n = std::strlen(text);
        bytes.insert(bytes.end(), {kPrint, static_cast<uint8_t>(n), 0});
        bytes.insert(bytes.end(), text, text + n);
        return *this;
    }
    Script& Render(uint8_t w, uint8_t h) {
        bytes.insert(bytes.end(), {kRender, w, h});
        return *this;
    }
    fuzz::Bytes bytes;
};

std::vector<fuzz::Bytes> Seeds() {
    Script typed;
    typed.Print("[INIT] Started emulation of Fuzz PC").Type("dump 100").Press(0x0D).Render(80, 30);
    Script edited;
    // Home, then Right twice with Shift held, then Delete, Backspace and End, so editing happens
    // inside the line before more is typed and entered.
    edited.Type("rd ax").Press(0x24).Key(0x10, true).Press(0x27).Press(0x27).Key(0x10, false);
    edited.Press(0x2E).Press(0x08).Press(0x23).Type("bx").Press(0x0D).Render(40, 10);
    Script long_lines;
    for (int i = 0; i < 20; ++i) {
        long_lines.Print("a line that is longer than the frame is wide, so it is cut at the edge");
    }
    long_lines.Render(30, 6).Render(200, 100);
    return {typed.bytes, edited.bytes, long_lines.bytes};
}

void Run(const uint8_t* data, size_t size) {
    common::TextConsole console;
    // A low limit lets one input exceed it, since up to 512 steps can each print.
    console.lineLimit = 64;
    console.commandCallback = &Interpret;
    fuzz::Cursor in(data, size);
    for (int step = 0; step < 512 && !in.Empty(); ++step) {
        switch (in.Byte() % kCount) {
            case kPrint: {
                const size_t length = in.Byte();
                const uint8_t flags = in.Byte();
                common::NarrowString text;
                const std::string bytes = in.Text(length);
                text.Assign(bytes.data(), static_cast<int>(bytes.size()));
                // Bit 0 of flags selects the coloured call and the whole byte is also the grey
                // level: 0x81 gives 0xFF818181.
                const uint32_t colour = 0xFF000000u | flags * 0x010101u;
                if ((flags & 1) != 0) {
                    console.Print(text, &colour, (flags & 2) == 0);
                } else {
                    console.PrintString(text, (flags & 2) == 0);
                }
                break;
            }
            case kKey: {
                const uint8_t key = in.Byte();
                const uint8_t flags = in.Byte();
                console.KeyEvent(key, (flags & 1) != 0, (flags & 2) != 0);
                break;
            }
            case kRender: {
                // The sides stay within 239 and 119, which bounds the memory per step; zero is
                // possible and gives a frame without pixels.
                Frame frame(in.Byte() % 240, in.Byte() % 120);
                console.Render(frame);
                break;
            }
            default:
                // The signed cast allows both directions: 0xFF becomes -1.
                console.scrollDelta = static_cast<int8_t>(in.Byte());
                console.centred = (in.Byte() & 1) != 0;
                break;
        }
    }
    // Draws the final state even when the input held no render step.
    Frame frame(64, 48);
    console.Render(frame);
}

}  // namespace

QDE_FUZZ_TARGET(console, Seeds, Run);
