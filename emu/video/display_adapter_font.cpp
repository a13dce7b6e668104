// SPDX-License-Identifier: GPL-2.0-or-later
// Display adapter: the character-generator font, the pixel expanders, the mode query and the
// emulated BIOS's byte access to the window.
#include "emu/video/display_adapter.h"

namespace emu {

// ---- Pixel expanders ------------------------------------------------------------------------
// Each source byte is read once and yields its pixels by direct palette look-ups.

void ExpandPixels1Bpp(const uint8_t* src, uint32_t* dst, const uint32_t* palette, int32_t pixels,
                      bool msbFirst) {
    int32_t whole = pixels >> 3;
    if (msbFirst) {
        for (; whole > 0; --whole, dst += 8) {
            const uint32_t b = *src++;
            dst[0] = palette[(b >> 7) & 1];
            dst[1] = palette[(b >> 6) & 1];
            dst[2] = palette[(b >> 5) & 1];
            dst[3] = palette[(b >> 4) & 1];
            dst[4] = palette[(b >> 3) & 1];
            dst[5] = palette[(b >> 2) & 1];
            dst[6] = palette[(b >> 1) & 1];
            dst[7] = palette[b & 1];
        }
    } else {
        for (; whole > 0; --whole, dst += 8) {
            const uint32_t b = *src++;
            dst[0] = palette[b & 1];
            dst[1] = palette[(b >> 1) & 1];
            dst[2] = palette[(b >> 2) & 1];
            dst[3] = palette[(b >> 3) & 1];
            dst[4] = palette[(b >> 4) & 1];
            dst[5] = palette[(b >> 5) & 1];
            dst[6] = palette[(b >> 6) & 1];
            dst[7] = palette[(b >> 7) & 1];
        }
    }
    const int32_t tail = pixels & 7;
    if (tail > 0) {
        const uint32_t b = *src;
        for (int32_t i = 0; i < tail; ++i) {
            dst[i] = palette[(b >> (msbFirst ? 7 - i : i)) & 1];
        }
    }
}

void ExpandPixels2Bpp(const uint8_t* src, uint32_t* dst, const uint32_t* palette, int32_t pixels,
                      bool msbFirst) {
    int32_t whole = pixels >> 2;
    if (msbFirst) {
        for (; whole > 0; --whole, dst += 4) {
            const uint32_t b = *src++;
            dst[0] = palette[(b >> 6) & 3];
            dst[1] = palette[(b >> 4) & 3];
            dst[2] = palette[(b >> 2) & 3];
            dst[3] = palette[b & 3];
        }
    } else {
        for (; whole > 0; --whole, dst += 4) {
            const uint32_t b = *src++;
            dst[0] = palette[b & 3];
            dst[1] = palette[(b >> 2) & 3];
            dst[2] = palette[(b >> 4) & 3];
            dst[3] = palette[(b >> 6) & 3];
        }
    }
    const int32_t tail = pixels & 3;
    if (tail > 0) {
        const uint32_t b = *src;
        for (int32_t i = 0; i < tail; ++i) {
            dst[i] = palette[(b >> (msbFirst ? 6 - 2 * i : 2 * i)) & 3];
        }
    }
}

void ExpandPixels4Bpp(const uint8_t* src, uint32_t* dst, const uint32_t* palette, int32_t pixels,
                      bool msbFirst) {
    int32_t whole = pixels >> 1;
    if (msbFirst) {
        for (; whole > 0; --whole, dst += 2) {
            const uint32_t b = *src++;
            dst[0] = palette[b >> 4];
            dst[1] = palette[b & 15];
        }
    } else {
        for (; whole > 0; --whole, dst += 2) {
            const uint32_t b = *src++;
            dst[0] = palette[b & 15];
            dst[1] = palette[b >> 4];
        }
    }
    if ((pixels & 1) != 0) {
        const uint32_t b = *src;
        dst[0] = palette[msbFirst ? b >> 4 : b & 15];
    }
}

// ---- Fonts ----------------------------------------------------------------------------------

bool DisplayAdapter::LoadFontData(const void* data, int32_t size) {
    int32_t n = size;
    if (FontMaxSize >= 0 && n > FontMaxSize) {
        n = FontMaxSize;
    }
    if (n < 0 || (FontMinSize >= 0 && n < FontMinSize)) {
        return false;
    }
    if (FontData.Size() != n && !FontData.SetSize(n)) {
        return false;
    }
    if (FontData.WriteAt(data, 0, static_cast<uint64_t>(n)) != static_cast<uint64_t>(n)) {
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
    auto n = static_cast<int32_t>(static_cast<uint32_t>(stream->Size()));
    if (FontMaxSize >= 0 && n > FontMaxSize) {
        n = FontMaxSize;
    }
    if (n < 0 || (FontMinSize >= 0 && n < FontMinSize)) {
        return false;
    }
    if (FontData.Size() != n && !FontData.SetSize(n)) {
        return false;
    }
    if (stream->ReadAt(FontData.Data(), 0, static_cast<uint64_t>(n)) != static_cast<uint64_t>(n)) {
        return false;
    }
    InvalidateFrame();
    return true;
}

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
    return running;
}

bool DisplayAdapter::IsTextMode() {
    return !GraphicsMode;
}

void DisplayAdapter::WriteVideoByte(uint32_t address, uint8_t value) {
    const uint32_t offset = (address - static_cast<uint32_t>(WindowBase)) & AddressMask;
    if (Memory != nullptr && offset < static_cast<uint32_t>(MemorySize)) {
        WriteVideoMemory(Memory, static_cast<int32_t>(offset), value);
    }
}

uint32_t DisplayAdapter::ReadVideoByte(uint32_t address, uint8_t flag) {
    const uint32_t offset = (address - static_cast<uint32_t>(WindowBase)) & AddressMask;
    if (Memory == nullptr || offset >= static_cast<uint32_t>(MemorySize)) {
        return 0xFFFFFFFFu;
    }
    uint8_t b = 0xFF;
    ReadVideoMemory(Memory, static_cast<int32_t>(offset), &b, flag);
    return b;
}

}  // namespace emu
