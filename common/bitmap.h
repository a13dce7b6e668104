// SPDX-License-Identifier: GPL-2.0-or-later
// In-memory pictures: the Bitmap family of 1- to 32-bit images in the Windows DIB row layout, the
// BMP file reader and writer, and FrameBuffer, the 32-bit host picture that the video adapters and
// the text console draw into.
//
// Colours are 0xAARRGGBB. Pixel operations take the row first (y, x) and do not check their
// coordinates: callers keep 0 <= y < height and 0 <= x < width.
#pragma once

#include <cstdint>
#include <memory>

namespace common {

class Stream;
class FrameBuffer;
class Bitmap1;

// A 5-6-5 pixel from a colour.
uint16_t Rgb565FromColour(uint32_t colour);
// The three bytes blue, green, red of a colour.
void Rgb24FromColour(uint32_t colour, uint8_t* bgr);
// True when the 3-byte pixel (blue, green, red) with alpha FFh equals the colour.
bool Rgb24EqualsColour(const uint8_t* bgr, uint32_t colour);

// Storage of every owning class: one block of stride x height bytes, rows top-down, stride the
// row's byte length rounded up to a multiple of 4 (the DIB rule, so GDI-style consumers take
// Pixels as it is). In 1-, 2- and 4-bit rows the first pixel sits in the highest-order bits.
class Bitmap {
public:
    using ChangeCallback = void (*)(void* context, Bitmap* bitmap);

    static constexpr int kPaletteEntries = 256;
    static constexpr uint32_t kOpaqueBlack = 0xFF000000u;

    Bitmap() = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Reads the pixel rows of a BMP file (bottom-up, rows padded to 4 bytes).
    virtual bool ReadPixels(Stream& stream);
    // Writes the pixel rows of a BMP file.
    virtual bool WritePixels(Stream& stream) const;
    // After a size change: drops the row cache, then calls the change callback.
    virtual void OnChange();
    virtual ~Bitmap();
    // 0 here, 1 palette, 2 grey, 3 true colour.
    virtual int ColorModel() const { return 0; }
    // A new empty object of the same class, or null when the class cannot make one.
    virtual Bitmap* CreateEmpty() const = 0;
    // A new bitmap of the same class and size with the same palette and transparent colour, and
    // the pixels too when copyPixels is set; null on failure. The caller owns it.
    virtual Bitmap* Clone(bool copyPixels);
    // Gives the bitmap a new size; the pixel content is then undefined. The same size changes
    // nothing; a negative size fails and keeps the old image.
    virtual bool Create(int width, int height);
    virtual int BitsPerPixel() const = 0;
    // Widths of the colour channels of a pixel (or palette entry); returns their sum.
    virtual int ChannelBits(int* red, int* green, int* blue) const;
    // The top row.
    virtual uint8_t* Pixels() const { return pixels; }
    virtual uint8_t* Row(int y) const { return rows[y]; }
    // Raw value: palette index or packed pixel.
    virtual uint32_t GetPixel(int y, int x) const = 0;
    virtual void SetPixel(int y, int x, uint32_t value) = 0;
    virtual void GetColour(int y, int x, uint32_t* out) const = 0;
    // Stores a colour; palette bitmaps ignore it.
    virtual void SetColour(int y, int x, const uint32_t* colour) = 0;
    virtual bool ReservedFlag() const { return false; }
    // Palette bitmaps: 2^bpp. True colour: 256 with the conversion palette, else 0.
    virtual int PaletteSize(bool withConversionPalette) const = 0;
    // One palette index per pixel (width bytes) into row y.
    virtual void SetRowIndexed(int y, const uint8_t* indices) = 0;
    // Row y as colours, or null for a width below 1. Valid until the next Row32 or size change.
    virtual const uint32_t* Row32(int y);

    void SetChangeCallback(ChangeCallback callback, void* context);
    // Frees the pixels and the row table; sizes 0.
    void FreeRows();
    // The 256-entry palette, created (every entry opaque black) on first use.
    uint32_t* Palette();
    // A new transparency mask (1 = opaque, 0 = the key colour), or null. With a null key the
    // transparent colour is used when one is set. The caller owns it.
    Bitmap1* CreateMask(const uint32_t* key);
    // The same into a mask of the caller's; returns whether the mask could be sized. Without a
    // key and without a transparent colour it fails and leaves the mask alone.
    bool FillMask(Bitmap& mask, const uint32_t* key);
    // Copies the image as 32-bit colours into a 32-bit target.
    bool CopyTo32(Bitmap& target);

    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::unique_ptr<uint32_t[]> palette;
    uint32_t transparentColour = kOpaqueBlack;
    bool hasTransparent = false;
    std::unique_ptr<uint32_t[]> rowCache;
    int32_t rowCacheLength = 0;
    ChangeCallback changeCallback = nullptr;
    void* callbackContext = nullptr;
    // The pixel block (in a Bitmap32View a copy of where the frame's pixels start).
    uint8_t* pixels = nullptr;
    std::unique_ptr<uint8_t*[]> rows;

protected:
    // The colour of a palette index (opaque black while there is no palette).
    uint32_t PaletteColour(uint32_t index) const {
        return palette ? palette[index & 0xFF] : kOpaqueBlack;
    }
    // Create, ReadPixels and WritePixels of the classes that own their pixels.
    bool CreateStorage(int newWidth, int newHeight);
    bool ReadRows(Stream& stream);
    bool WriteRows(Stream& stream) const;
    // Bytes of pixel data in one row, without padding.
    int64_t RowDataBytes() const;

private:
    std::unique_ptr<uint8_t[]> pixelBlock_;
};

// Palette bitmaps.
class IndexedBitmap : public Bitmap {
public:
    bool ReadPixels(Stream& stream) override { return ReadRows(stream); }
    bool WritePixels(Stream& stream) const override { return WriteRows(stream); }
    int ColorModel() const override { return 1; }
    bool Create(int newWidth, int newHeight) override { return CreateStorage(newWidth, newHeight); }
    void GetColour(int y, int x, uint32_t* out) const override {
        *out = PaletteColour(GetPixel(y, x));
    }
    void SetColour(int, int, const uint32_t*) override {}
    int PaletteSize(bool) const override { return 1 << BitsPerPixel(); }
};

// Palette bitmaps of kBits (1, 2, 4 or 8) per pixel; the first pixel of a byte in its high bits.
template <int kBits>
class PackedBitmap : public IndexedBitmap {
public:
    static_assert(kBits == 1 || kBits == 2 || kBits == 4 || kBits == 8);

    int BitsPerPixel() const override { return kBits; }
    uint32_t GetPixel(int y, int x) const override {
        return (rows[y][ByteOf(x)] >> ShiftOf(x)) & kMask;
    }
    void SetPixel(int y, int x, uint32_t value) override {
        uint8_t& byte = rows[y][ByteOf(x)];
        const int shift = ShiftOf(x);
        byte = static_cast<uint8_t>((byte & ~(kMask << shift)) | ((value & kMask) << shift));
    }
    void SetRowIndexed(int y, const uint8_t* indices) override;

private:
    static constexpr uint32_t kMask = (1u << kBits) - 1;
    static constexpr int kPerByte = 8 / kBits;
    static int ByteOf(int x) { return x / kPerByte; }
    static int ShiftOf(int x) { return 8 - kBits * (x % kPerByte + 1); }
};

class Bitmap1 : public PackedBitmap<1> {
public:
    Bitmap* CreateEmpty() const override { return new Bitmap1; }
};

class Bitmap2 : public PackedBitmap<2> {
public:
    Bitmap* CreateEmpty() const override { return new Bitmap2; }
};

class Bitmap4 : public PackedBitmap<4> {
public:
    Bitmap* CreateEmpty() const override { return new Bitmap4; }
};

class Bitmap8 : public PackedBitmap<8> {
public:
    Bitmap* CreateEmpty() const override { return new Bitmap8; }
};

// 8-bit grey scale: the byte is the level of all three channels; the palette plays no part.
class Bitmap8Alt : public Bitmap8 {
public:
    int ColorModel() const override { return 2; }
    Bitmap* CreateEmpty() const override { return new Bitmap8Alt; }
    void GetColour(int y, int x, uint32_t* out) const override {
        const uint32_t v = GetPixel(y, x);
        *out = kOpaqueBlack | v << 16 | v << 8 | v;
    }
};

// True-colour bitmaps. The palette only converts indices in SetRowIndexed.
class RgbBitmap : public Bitmap {
public:
    int ColorModel() const override { return 3; }
    int PaletteSize(bool withConversionPalette) const override {
        return withConversionPalette ? kPaletteEntries : 0;
    }
    void SetRowIndexed(int y, const uint8_t* indices) override;
};

// Shared by the true-colour classes that own their pixels.
class OwningRgbBitmap : public RgbBitmap {
public:
    bool ReadPixels(Stream& stream) override { return ReadRows(stream); }
    bool WritePixels(Stream& stream) const override { return WriteRows(stream); }
    bool Create(int newWidth, int newHeight) override { return CreateStorage(newWidth, newHeight); }
};

// 5-6-5: red in bits 15-11, green 10-5, blue 4-0.
class Bitmap16 : public OwningRgbBitmap {
public:
    Bitmap* CreateEmpty() const override { return new Bitmap16; }
    int BitsPerPixel() const override { return 16; }
    int ChannelBits(int* red, int* green, int* blue) const override;
    uint32_t GetPixel(int y, int x) const override;
    void SetPixel(int y, int x, uint32_t value) override;
    void GetColour(int y, int x, uint32_t* out) const override;
    void SetColour(int y, int x, const uint32_t* colour) override;
};

// Bytes blue, green, red; the raw value is red << 16 | green << 8 | blue.
class Bitmap24 : public OwningRgbBitmap {
public:
    Bitmap* CreateEmpty() const override { return new Bitmap24; }
    int BitsPerPixel() const override { return 24; }
    uint32_t GetPixel(int y, int x) const override;
    void SetPixel(int y, int x, uint32_t value) override;
    void GetColour(int y, int x, uint32_t* out) const override;
    void SetColour(int y, int x, const uint32_t* colour) override;
};

// The pixel is the colour, alpha included.
class Bitmap32 : public OwningRgbBitmap {
public:
    Bitmap* CreateEmpty() const override { return new Bitmap32; }
    int BitsPerPixel() const override { return 32; }
    uint32_t GetPixel(int y, int x) const override { return Row32At(y)[x]; }
    void SetPixel(int y, int x, uint32_t value) override { Row32At(y)[x] = value; }
    void GetColour(int y, int x, uint32_t* out) const override { *out = Row32At(y)[x]; }
    void SetColour(int y, int x, const uint32_t* colour) override { Row32At(y)[x] = *colour; }
    const uint32_t* Row32(int y) override { return width < 1 ? nullptr : Row32At(y); }

private:
    uint32_t* Row32At(int y) const { return reinterpret_cast<uint32_t*>(rows[y]); }
};

// A 32-bit view of a frame buffer's rows. It owns no pixels and goes through the owner's current
// row table; its sizes and pixel pointer are copies that FrameBuffer::GetSurface refreshes. It can
// be neither created, read, written nor cloned.
class Bitmap32View : public RgbBitmap {
public:
    explicit Bitmap32View(FrameBuffer* frame) : owner(frame) {}

    bool ReadPixels(Stream&) override { return false; }
    bool WritePixels(Stream&) const override { return false; }
    Bitmap* CreateEmpty() const override { return nullptr; }
    bool Create(int, int) override { return false; }
    int BitsPerPixel() const override { return 32; }
    // The lower of the addresses of the owner's first and last rows.
    uint8_t* Pixels() const override;
    uint8_t* Row(int y) const override { return reinterpret_cast<uint8_t*>(OwnerRow(y)); }
    uint32_t GetPixel(int y, int x) const override { return OwnerRow(y)[x]; }
    void SetPixel(int y, int x, uint32_t value) override { OwnerRow(y)[x] = value; }
    void GetColour(int y, int x, uint32_t* out) const override { *out = OwnerRow(y)[x]; }
    void SetColour(int y, int x, const uint32_t* colour) override { OwnerRow(y)[x] = *colour; }
    void SetRowIndexed(int y, const uint8_t* indices) override;
    const uint32_t* Row32(int y) override;

    FrameBuffer* owner = nullptr;

private:
    uint32_t* OwnerRow(int y) const;
};

// The 32-bit host picture. The derived class (a renderer) owns the pixel memory, builds the row
// table and sets the sizes; the frame buffer owns and frees the row table and its surface.
class FrameBuffer {
public:
    FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Sizes 0 and the row table freed; the pixels are untouched.
    virtual void Reset();
    virtual ~FrameBuffer();
    // The frame as a Bitmap32View, the same object every time, with refreshed sizes.
    virtual Bitmap32View* GetSurface();

    // row < 0: every row; 0 <= row < height: that row; beyond: nothing.
    void Fill(const uint32_t* colour, int row);
    // Sets the alpha byte to FFh (opaque) or 0.
    void SetOpaque(bool opaque, int row);
    void SetAlpha(uint8_t alpha, int row);

    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint32_t*[]> rows;
    std::unique_ptr<Bitmap32View> surface;

private:
    template <typename Op>
    void ForRows(int row, Op op);
};

// Windows BMP files with the 40-byte information header, uncompressed, 1 to 32 bits per pixel.
// The file starts at stream position 0 (the pixel-data offset is an absolute position).
namespace BmpCodec {
// A new bitmap (the caller owns it) or null. colourModel 0 takes every depth, 1 palette depths,
// 2 only 8 bits (as a grey Bitmap8Alt), 3 only 16, 24 and 32 bits.
Bitmap* Decode(Stream& stream, int colourModel);
bool Encode(Stream& stream, const Bitmap& bitmap);
}  // namespace BmpCodec

}  // namespace common
