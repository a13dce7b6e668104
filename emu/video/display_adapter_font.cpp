// SPDX-License-Identifier: GPL-2.0-or-later
// Display adapter: the character-generator font, the pixel expanders, the mode query and the
// emulated BIOS's byte access to the window.
#include "emu/video/display_adapter.h"

#include <bit>

namespace emu {

// ---- Pixel expanders ------------------------------------------------------------------------
// Each source byte is read once and yields its pixels by direct palette look-ups.

namespace {

// The palette index of pixel `i` (counted from the left) of a source byte of kBits-bit pixels.
template <int kBits>
constexpr uint32_t PixelOf(uint32_t b, int32_t i, bool msbFirst) {
    // With 2-bit pixels a byte holds four. For 0xE4 and i = 0, most significant first shifts by 2
    // * 3 = 6 and yields 3; the other order shifts by 0 and yields 0.
    constexpr int32_t kPerByte = 8 / kBits;
    return (b >> (kBits * (msbFirst ? kPerByte - 1 - i : i))) & ((1u << kBits) - 1);
}

// Takes both pointers by reference so that they end up just past the whole bytes, where
// ExpandPixels continues with the tail. The bit order is a template parameter and so a constant
// inside the loop.
template <int kBits, bool kMsbFirst>
void ExpandWholeBytes(const uint8_t*& src, uint32_t*& dst, const uint32_t* palette, int32_t bytes) {
    constexpr int32_t kPerByte = 8 / kBits;
    for (; bytes > 0; --bytes, dst += kPerByte) {
        const uint32_t b = *src++;
        for (int32_t i = 0; i < kPerByte; ++i) {
            dst[i] = palette[PixelOf<kBits>(b, i, kMsbFirst)];
        }
    }
}

template <int kBits>
void ExpandPixels(const uint8_t* src, uint32_t* dst, const uint32_t* palette, int32_t pixels,
                  bool msbFirst) {
    constexpr int32_t kPerByte = 8 / kBits;
    // The shift is 3, 2 or 1 for 8, 4 or 2 pixels per byte, so it divides the count by kPerByte.
    // 13 one-bit pixels give 13 >> 3 = 1 whole byte and a tail of 13 & 7 = 5.
    constexpr int kWholeShift = std::countr_zero(static_cast<uint32_t>(kPerByte));
    if (msbFirst) {
        ExpandWholeBytes<kBits, true>(src, dst, palette, pixels >> kWholeShift);
    } else {
        ExpandWholeBytes<kBits, false>(src, dst, palette, pixels >> kWholeShift);
    }
    const int32_t tail = pixels & (kPerByte - 1);
    // The source byte is read only inside the loop: a run that ends on a byte boundary never
    // touches the byte after it.
    for (int32_t i = 0; i < tail; ++i) {
        dst[i] = palette[PixelOf<kBits>(*src, i, msbFirst)];
    }
}

}  // namespace

void ExpandPixels1Bpp(const uint8_t* src, uint32_t* dst, const uint32_t* palette, int32_t pixels,
                      bool msbFirst) {
    ExpandPixels<1>(src, dst, palette, pixels, msbFirst);
}

void ExpandPixels2Bpp(const uint8_t* src, uint32_t* dst, const uint32_t* palette, int32_t pixels,
                      bool msbFirst) {
    ExpandPixels<2>(src, dst, palette, pixels, msbFirst);
}

void ExpandPixels4Bpp(const uint8_t* src, uint32_t* dst, const uint32_t* palette, int32_t pixels,
                      bool msbFirst) {
    ExpandPixels<4>(src, dst, palette, pixels, msbFirst);
}

// ---- Fonts ----------------------------------------------------------------------------------

int32_t DisplayAdapter::SizeFontFor(int32_t size) {
    int32_t n = size;
    // A negative limit means no limit. An oversized font is cut to the maximum, while one below
    // the minimum is refused below.
    if (FontMaxSize >= 0 && n > FontMaxSize) {
        n = FontMaxSize;
    }
    if (n < 0 || (FontMinSize >= 0 && n < FontMinSize)) {
        return -1;
    }
    // The buffer is resized only when its size differs. The result is the byte count the caller
    // must fill, or -1.
    if (FontData.Size() != n && !FontData.SetSize(n)) {
        return -1;
    }
    return n;
}

// Bytes of data beyond the maximum font size are ignored. SizeFontFor may already have resized the
// buffer when a later step fails.
bool DisplayAdapter::LoadFontData(const void* data, int32_t size) {
    const int32_t n = SizeFontFor(size);
    if (n < 0 || FontData.WriteAt(data, 0, static_cast<uint64_t>(n)) != static_cast<uint64_t>(n)) {
        return false;
    }
    InvalidateFrame();
    return true;
}

bool DisplayAdapter::LoadFontFromStream(common::Stream* stream) {
    if (stream == nullptr) {
        return false;
    }
    // The low 32 bits of the size, as the font loaders of the ROM sets have always read it.
    const int32_t n = SizeFontFor(static_cast<int32_t>(static_cast<uint32_t>(stream->Size())));
    // The size test must come first, because a negative n would turn into a huge unsigned count.
    // Reading starts at offset 0 of the stream, and a short read fails without invalidating the
    // frame.
    if (n < 0 ||
        stream->ReadAt(FontData.Data(), 0, static_cast<uint64_t>(n)) != static_cast<uint64_t>(n)) {
        return false;
    }
    InvalidateFrame();
    return true;
}

// Unlike SizeFontFor this does not clamp: VisitState uses it to refuse a saved font that is too
// large instead of shortening it.
bool DisplayAdapter::FontSizeAllowed(int64_t size) const {
    return (FontMinSize < 0 || size >= FontMinSize) && (FontMaxSize < 0 || size <= FontMaxSize);
}

// ---- Mode query and byte access -------------------------------------------------------------

bool DisplayAdapter::GetVideoMode(int32_t* mode, int32_t* screenWidth, int32_t* screenHeight,
                                  int32_t* columns, int32_t* rows, int32_t* colours,
                                  const char** prefix) {
    *mode = VideoMode;
    *screenWidth = ScreenWidth;
    *screenHeight = ScreenHeight;
    *columns = TextColumns;
    *rows = TextRows;
    *colours = static_cast<int32_t>(1u << (static_cast<uint32_t>(BitsPerPixel) & 31));
    *prefix = nullptr;
    // The outputs are filled in either case; the result only tells whether the adapter is running.
    return running;
}

bool DisplayAdapter::IsTextMode() {
    return !GraphicsMode;
}

void DisplayAdapter::WriteVideoByte(uint32_t address, uint8_t value) {
    // The subtraction is unsigned, so an address below the window wraps round before the mask is
    // applied. The mask can leave an offset beyond the memory, hence the separate bounds check.
    const uint32_t offset = (address - static_cast<uint32_t>(WindowBase)) & AddressMask;
    if (Memory != nullptr && offset < static_cast<uint32_t>(MemorySize)) {
        WriteVideoMemory(Memory, static_cast<int32_t>(offset), value);
    }
}

// Null for every range: no direct pointer is offered, and the byte accessors here go through
// WriteVideoMemory and ReadVideoMemory.
uint8_t* DisplayAdapter::PlainVideoBytes(uint32_t /*address*/, uint32_t /*length*/) {
    return nullptr;
}

uint32_t DisplayAdapter::ReadVideoByte(uint32_t address, uint8_t flag) {
    const uint32_t offset = (address - static_cast<uint32_t>(WindowBase)) & AddressMask;
    if (Memory == nullptr || offset >= static_cast<uint32_t>(MemorySize)) {
        // Wider than a byte, so a caller can tell "no memory here" from a stored 0xFF.
        return 0xFFFFFFFFu;
    }
    // Preset so that the result is defined even if the read hook leaves b alone.
    uint8_t b = 0xFF;
    ReadVideoMemory(Memory, static_cast<int32_t>(offset), &b, flag);
    return b;
}

}  // namespace emu
