// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/stream.h"
#include "common/system.h"

namespace common {

// Implements pixel storage, colour conversion and BMP transfer for the bitmap classes and the
// 32-bit frame. Owning bitmaps get their memory from CreateStorage, which builds the row table
// that pixel access goes through; Row32 presents a row as colours, and masks and 32-bit copies are
// built on it. A frame buffer's view looks up the owner's row table at each access instead of
// holding rows. The decoder checks the headers against the stream size, picks a class by depth and
// fills it through the virtual Create and ReadPixels; the encoder writes the file header twice,
// the second time with the final sizes.
uint16_t Rgb565FromColour(uint32_t colour) {
    const uint32_t red = (colour >> 16) & 0xFF;
    const uint32_t green = (colour >> 8) & 0xFF;
    const uint32_t blue = colour & 0xFF;
    // The low bits of each channel are cut off, not rounded: 0xFF55FFFF gives 0x0A << 11 | 0x3F <<
    // 5 | 0x1F = 0x57FF.
    return static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3));
}

void Rgb24FromColour(uint32_t colour, uint8_t* bgr) {
    bgr[0] = static_cast<uint8_t>(colour);
    bgr[1] = static_cast<uint8_t>(colour >> 8);
    bgr[2] = static_cast<uint8_t>(colour >> 16);
}

// The pixel is widened with alpha FFh before the comparison, so a colour with any other alpha
// never matches.
bool Rgb24EqualsColour(const uint8_t* bgr, uint32_t colour) {
    const uint32_t pixel =
        Bitmap::kOpaqueBlack | uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | uint32_t{bgr[0]};
    return pixel == colour;
}

// ---- Bitmap ----

Bitmap::~Bitmap() = default;

bool Bitmap::ReadPixels(Stream&) {
    return false;
}

bool Bitmap::WritePixels(Stream&) const {
    return false;
}

// CreateStorage calls this last, so the callback already sees the new sizes and row table. The
// pixels are still undefined at that point.
void Bitmap::OnChange() {
    rowCache.reset();
    rowCacheLength = 0;
    if (changeCallback != nullptr) {
        changeCallback(callbackContext, this);
    }
}

bool Bitmap::Create(int, int) {
    return false;
}

// The default also serves the palette classes, because it describes a palette entry and not the
// index stored in a pixel.
int Bitmap::ChannelBits(int* red, int* green, int* blue) const {
    *red = 8;
    *green = 8;
    *blue = 8;
    return 24;
}

void Bitmap::SetChangeCallback(ChangeCallback callback, void* context) {
    changeCallback = callback;
    callbackContext = context;
}

// Leaves the palette, the transparent colour and the callback in place and does not call OnChange,
// so the change callback hears nothing of it.
void Bitmap::FreeRows() {
    pixelBlock_.reset();
    pixels = nullptr;
    rows.reset();
    width = 0;
    height = 0;
    stride = 0;
}

// Holds 256 entries at every depth, so that an 8-bit index from SetRowIndexed or PaletteColour
// stays in bounds even for a 1-bit bitmap.
uint32_t* Bitmap::Palette() {
    if (!palette) {
        palette = std::make_unique<uint32_t[]>(kPaletteEntries);
        std::fill_n(palette.get(), kPaletteEntries, kOpaqueBlack);
    }
    return palette.get();
}

// Rounds a partly used last byte up: 13 pixels at 1 bit give (13 + 7) / 8 = 2 bytes. The product
// is formed in 64 bits because width times depth can exceed 32.
int64_t Bitmap::RowDataBytes() const {
    return (int64_t{width} * BitsPerPixel() + 7) / 8;
}

bool Bitmap::CreateStorage(int newWidth, int newHeight) {
    // Returns before OnChange, so the pixels survive and no callback is made.
    if (newWidth == width && newHeight == height) {
        return true;
    }
    if (newWidth < 0 || newHeight < 0) {
        return false;
    }
    // A row longer than an i32 can count is refused before anything changes.
    const int64_t rowBytes = (int64_t{newWidth} * BitsPerPixel() + 7) / 8;
    // Rounds up to a multiple of 4: five 24-bit pixels take 15 bytes and get a stride of 16.
    const int64_t newStride = (rowBytes + 3) & ~int64_t{3};
    if (newStride > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    // Sets the sizes to 0 before the allocations, and they are set again only after both have
    // succeeded. If an allocation throws, the bitmap is left with no size rather than with a size
    // and no rows.
    FreeRows();
    const size_t total = static_cast<size_t>(newStride) * static_cast<size_t>(newHeight);
    pixelBlock_ = std::make_unique_for_overwrite<uint8_t[]>(total);
    pixels = pixelBlock_.get();
    rows = std::make_unique<uint8_t*[]>(static_cast<size_t>(newHeight));
    for (int y = 0; y < newHeight; ++y) {
        rows[y] = pixels + static_cast<size_t>(y) * static_cast<size_t>(newStride);
    }
    width = newWidth;
    height = newHeight;
    stride = static_cast<int32_t>(newStride);
    OnChange();
    return true;
}

bool Bitmap::ReadRows(Stream& stream) {
    const int64_t rowBytes = RowDataBytes();
    // The outer modulo turns a result of 4 into 0: a 15-byte row needs 1 byte of padding, a
    // 16-byte row none.
    const int64_t pad = (4 - rowBytes % 4) % 4;
    for (int i = 0; i < height; ++i) {
        // The file stores the bottom row first and memory the top row, so file row i lands in row
        // height - 1 - i. The bytes go in unchanged, as both use the same packing within a row.
        uint8_t* row = Row(height - 1 - i);
        if (row == nullptr) {
            return false;
        }
        if (stream.Read(row, static_cast<uint64_t>(rowBytes)) != static_cast<uint64_t>(rowBytes)) {
            return false;
        }
        // Nothing follows the padding of the last row, which some writers leave out.
        if (pad != 0 && i + 1 < height && !stream.Seek(stream.Position() + pad)) {
            return false;
        }
    }
    return true;
}

bool Bitmap::WriteRows(Stream& stream) const {
    const int64_t rowBytes = RowDataBytes();
    const int64_t pad = (4 - rowBytes % 4) % 4;
    const uint8_t zero = 0;
    for (int i = 0; i < height; ++i) {
        const uint8_t* row = Row(height - 1 - i);
        if (row == nullptr) {
            return false;
        }
        if (stream.Write(row, static_cast<uint64_t>(rowBytes)) != static_cast<uint64_t>(rowBytes)) {
            return false;
        }
        // Padding is written as explicit zeros and not taken from the stored row, whose padding
        // bytes are never initialised. Unlike ReadRows, which tolerates its absence, this pads the
        // last row too.
        for (int64_t k = 0; k < pad; ++k) {
            if (stream.Write(&zero, 1) != 1) {
                return false;
            }
        }
    }
    return true;
}

const uint32_t* Bitmap::Row32(int y) {
    if (width < 1) {
        return nullptr;
    }
    // One buffer serves all rows, so each call overwrites the colours returned by the one before.
    // It is allocated again only when the width has changed, and refilled from the pixels on every
    // call.
    if (!rowCache || rowCacheLength != width) {
        rowCache = std::make_unique<uint32_t[]>(static_cast<size_t>(width));
        std::fill_n(rowCache.get(), width, kOpaqueBlack);
        rowCacheLength = width;
    }
    for (int x = 0; x < width; ++x) {
        GetColour(y, x, &rowCache[x]);
    }
    return rowCache.get();
}

// Raw pixel values are copied, which needs no conversion because both objects have the same class.
// Palette() is called on the source as well, so cloning creates its palette if it had none. The
// change callback is not carried over, and without copyPixels the new pixels are undefined.
Bitmap* Bitmap::Clone(bool copyPixels) {
    std::unique_ptr<Bitmap> copy(CreateEmpty());
    if (!copy || !copy->Create(width, height)) {
        return nullptr;
    }
    copy->transparentColour = transparentColour;
    copy->hasTransparent = hasTransparent;
    const int entries = PaletteSize(true);
    for (int i = 0; i < entries; ++i) {
        copy->Palette()[i] = Palette()[i];
    }
    if (copyPixels) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                copy->SetPixel(y, x, GetPixel(y, x));
            }
        }
    }
    return copy.release();
}

// The comparison covers all 32 bits, alpha included, so a key must match the colour exactly as
// Row32 reports it. With a width of 0 Row32 returns null, but the inner loop then never reads it.
bool Bitmap::FillMask(Bitmap& mask, const uint32_t* key) {
    if (key == nullptr) {
        if (!hasTransparent) {
            return false;
        }
        key = &transparentColour;
    }
    if (!mask.Create(width, height)) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const uint32_t* colours = Row32(y);
        for (int x = 0; x < width; ++x) {
            mask.SetPixel(y, x, colours[x] != *key ? 1 : 0);
        }
    }
    return true;
}

Bitmap1* Bitmap::CreateMask(const uint32_t* key) {
    // FillMask would refuse this case too; testing it first avoids creating a mask only to discard
    // it.
    if (key == nullptr && !hasTransparent) {
        return nullptr;
    }
    auto mask = std::make_unique<Bitmap1>();
    if (!FillMask(*mask, key)) {
        return nullptr;
    }
    return mask.release();
}

bool Bitmap::CopyTo32(Bitmap& target) {
    // Whole rows of 32-bit colours are copied, so anything but a 32-bit target is refused.
    if (target.BitsPerPixel() != 32 || !target.Create(width, height)) {
        // A refused target is asked to become empty, so that an owning bitmap does not keep an old
        // picture that could pass for the copy.
        target.Create(0, 0);
        return false;
    }
    if (target.width != 0 && target.height != 0) {
        const uint32_t rowBytes = static_cast<uint32_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            CopyMemoryBlock(target.Row(y), Row32(y), rowBytes);
        }
    }
    return true;
}

// ---- Palette bitmaps ----

template <int kBits>
void PackedBitmap<kBits>::SetRowIndexed(int y, const uint8_t* indices) {
    uint8_t* row = rows[y];
    const int bytes = static_cast<int>(RowDataBytes());
    for (int b = 0; b < bytes; ++b) {
        // Bits past the last pixel of an incomplete byte stay clear.
        uint32_t byte = 0;
        // Builds each byte from its highest bits down. At 2 bits, a width of 5 and indices 1, 2,
        // 3, 0, 1, the first byte is 0x40 | 0x20 | 0x0C = 0x6C and the second 0x40. Index bits
        // above the depth are masked off.
        for (int k = 0; k < kPerByte; ++k) {
            const int x = b * kPerByte + k;
            if (x < width) {
                byte |= (indices[x] & kMask) << ShiftOf(x);
            }
        }
        row[b] = static_cast<uint8_t>(byte);
    }
}

// SetRowIndexed has its body in this source file and not in the header, so the four depths the
// header allows are instantiated here for other files to link against.
template class PackedBitmap<1>;
template class PackedBitmap<2>;
template class PackedBitmap<4>;
template class PackedBitmap<8>;

// ---- True-colour bitmaps ----

void RgbBitmap::SetRowIndexed(int y, const uint8_t* indices) {
    // The 256 entries cover every index byte, and SetColour packs the entry into the class's own
    // pixel format.
    const uint32_t* table = Palette();
    for (int x = 0; x < width; ++x) {
        SetColour(y, x, &table[indices[x]]);
    }
}

int Bitmap16::ChannelBits(int* red, int* green, int* blue) const {
    *red = 5;
    *green = 6;
    *blue = 5;
    return 16;
}

uint32_t Bitmap16::GetPixel(int y, int x) const {
    const uint8_t* p = rows[y] + 2 * x;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

void Bitmap16::SetPixel(int y, int x, uint32_t value) {
    uint8_t* p = rows[y] + 2 * x;
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// The channels are shifted back up with zeros in the lost low bits, so a colour may not survive a
// round trip: 0xFF55FFFF is stored as 0x57FF and reads back as 0xFF50FCF8.
void Bitmap16::GetColour(int y, int x, uint32_t* out) const {
    const uint32_t v = GetPixel(y, x);
    const uint32_t red = (v >> 11) & 0x1F;
    const uint32_t green = (v >> 5) & 0x3F;
    const uint32_t blue = v & 0x1F;
    *out = kOpaqueBlack | (red << 3) << 16 | (green << 2) << 8 | (blue << 3);
}

void Bitmap16::SetColour(int y, int x, const uint32_t* colour) {
    SetPixel(y, x, Rgb565FromColour(*colour));
}

uint32_t Bitmap24::GetPixel(int y, int x) const {
    const uint8_t* p = rows[y] + 3 * x;
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[0]};
}

// The top byte of the value is dropped; GetColour puts alpha FFh back when it reads.
void Bitmap24::SetPixel(int y, int x, uint32_t value) {
    Rgb24FromColour(value, rows[y] + 3 * x);
}

void Bitmap24::GetColour(int y, int x, uint32_t* out) const {
    *out = kOpaqueBlack | GetPixel(y, x);
}

void Bitmap24::SetColour(int y, int x, const uint32_t* colour) {
    Rgb24FromColour(*colour, rows[y] + 3 * x);
}

// ---- Frame buffer view ----

uint32_t* Bitmap32View::OwnerRow(int y) const {
    // Looks the row up on each call, so a row table rebuilt by the owner takes effect at once.
    // There is no null check: the owner must have rows.
    return owner->rows[y];
}

uint8_t* Bitmap32View::Pixels() const {
    if (owner == nullptr || !owner->rows || owner->height < 1) {
        return nullptr;
    }
    uint32_t* first = owner->rows[0];
    uint32_t* last = owner->rows[owner->height - 1];
    // The row table may run down or up through memory, so the start of the pixel memory is
    // whichever end has the lower address.
    return reinterpret_cast<uint8_t*>(std::min(first, last));
}

void Bitmap32View::SetRowIndexed(int y, const uint8_t* indices) {
    const uint32_t* table = Palette();
    uint32_t* row = OwnerRow(y);
    // Uses the owner's width because the view's own copy is only as recent as the last GetSurface
    // call.
    for (int x = 0; x < owner->width; ++x) {
        row[x] = table[indices[x]];
    }
}

const uint32_t* Bitmap32View::Row32(int y) {
    // Returns the frame's own row without a copy, so later drawing shows through the pointer,
    // unlike the cached row of the base class.
    return owner->width < 1 ? nullptr : OwnerRow(y);
}

// ---- FrameBuffer ----

FrameBuffer::~FrameBuffer() = default;

// An existing surface is kept and holds its old sizes until GetSurface is called again.
void FrameBuffer::Reset() {
    width = 0;
    height = 0;
    rows.reset();
}

// The view is created once and refreshed on each call, so callers must call again after the frame
// changes size or gets new rows. Without rows the view gets a null pixel pointer and a stride of
// 0.
Bitmap32View* FrameBuffer::GetSurface() {
    if (!surface) {
        surface = std::make_unique<Bitmap32View>(this);
    }
    Bitmap32View& view = *surface;
    view.width = width;
    view.height = height;
    uint8_t* pixelBase = nullptr;
    int64_t rowStride = 0;
    if (rows && height >= 1) {
        uint8_t* first = reinterpret_cast<uint8_t*>(rows[0]);
        uint8_t* last = reinterpret_cast<uint8_t*>(rows[height - 1]);
        // With a single row there is no second address to measure from, so the stride is taken
        // from the width at 4 bytes per pixel.
        if (first == last) {
            pixelBase = first;
            rowStride = int64_t{width} * 4;
        } else if (first < last) {
            pixelBase = first;
            rowStride = reinterpret_cast<uint8_t*>(rows[1]) - first;
        } else {
            // Rows run upwards in memory, and the stride is still kept positive: with row 0 at
            // base + 5120 and row 1 at base + 2560, it is 2560.
            pixelBase = last;
            rowStride = first - reinterpret_cast<uint8_t*>(rows[1]);
        }
    }
    view.pixels = pixelBase;
    view.stride = static_cast<int32_t>(rowStride);
    return surface.get();
}

// Replaces each pixel of the chosen rows with op(pixel). The body can stay in this source file
// because the member is private and its callers, Fill and SetAlpha, are here too.
template <typename Op>
void FrameBuffer::ForRows(int row, Op op) {
    if (!rows || row >= height) {
        return;
    }
    const int first = row < 0 ? 0 : row;
    const int end = row < 0 ? height : row + 1;
    for (int y = first; y < end; ++y) {
        uint32_t* line = rows[y];
        for (int x = 0; x < width; ++x) {
            line[x] = op(line[x]);
        }
    }
}

void FrameBuffer::Fill(const uint32_t* colour, int row) {
    const uint32_t value = *colour;
    ForRows(row, [value](uint32_t) { return value; });
}

void FrameBuffer::SetOpaque(bool opaque, int row) {
    SetAlpha(opaque ? 0xFF : 0x00, row);
}

void FrameBuffer::SetAlpha(uint8_t alpha, int row) {
    const uint32_t high = uint32_t{alpha} << 24;
    ForRows(row, [high](uint32_t pixel) { return (pixel & 0x00FFFFFFu) | high; });
}

// ---- BMP files ----

namespace {

// The type is read low byte first, so 'B' (42h) is the low byte and 'M' (4Dh) the high one.
constexpr uint16_t kBmpType = 0x4D42;  // "BM"
constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;

uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened to unsigned before its shift; a byte of 80h or more shifted by 24 as a
// signed int would overflow.
uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, v);
    PutU16(p + 2, v >> 16);
}

// Model 0 passes both depth tests, 1 only the palette one and 3 only the true-colour one. Each
// switch leaves its last depth, 8 or 32, to the default case, which the test before it makes
// exact. The caller owns the result; null means the pair is not supported.
Bitmap* NewForDepth(int colourModel, int bits) {
    const bool palette = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    const bool trueColour = bits == 16 || bits == 24 || bits == 32;
    if (colourModel == 2) {
        return bits == 8 ? new Bitmap8Alt : nullptr;
    }
    if ((colourModel == 0 || colourModel == 1) && palette) {
        switch (bits) {
            case 1:
                return new Bitmap1;
            case 2:
                return new Bitmap2;
            case 4:
                return new Bitmap4;
            default:
                return new Bitmap8;
        }
    }
    if ((colourModel == 0 || colourModel == 3) && trueColour) {
        switch (bits) {
            case 16:
                return new Bitmap16;
            case 24:
                return new Bitmap24;
            default:
                return new Bitmap32;
        }
    }
    return nullptr;
}

bool WriteFileHeader(Stream& stream, uint32_t fileSize, uint32_t dataOffset) {
    uint8_t header[kFileHeaderBytes] = {};
    PutU16(header, kBmpType);
    PutU32(header + 2, fileSize);
    PutU32(header + 10, dataOffset);
    return stream.Write(header, sizeof header) == sizeof header;
}

}  // namespace

Bitmap* BmpCodec::Decode(Stream& stream, int colourModel) {
    const int64_t start = stream.Position();
    const int64_t streamSize = stream.Size();
    uint8_t fileHeader[kFileHeaderBytes];
    if (stream.Read(fileHeader, sizeof fileHeader) != sizeof fileHeader) {
        return nullptr;
    }
    if (GetU16(fileHeader) != kBmpType) {
        return nullptr;
    }
    const int32_t fileSize = static_cast<int32_t>(GetU32(fileHeader + 2));
    const int32_t dataOffset = static_cast<int32_t>(GetU32(fileHeader + 10));
    if (fileSize > streamSize || dataOffset > streamSize) {
        return nullptr;
    }

    uint8_t info[kInfoHeaderBytes];
    if (stream.Read(info, sizeof info) != sizeof info) {
        return nullptr;
    }
    const uint32_t headerSize = GetU32(info);
    const int32_t width = static_cast<int32_t>(GetU32(info + 4));
    const int32_t height = static_cast<int32_t>(GetU32(info + 8));
    const uint16_t planes = GetU16(info + 12);
    const uint16_t bits = GetU16(info + 14);
    const uint32_t compression = GetU32(info + 16);
    // Top-down files (negative height) are refused.
    if (headerSize < kInfoHeaderBytes || width < 1 || height < 1 || planes != 1 ||
        compression != 0) {
        return nullptr;
    }
    std::unique_ptr<Bitmap> bitmap(NewForDepth(colourModel, bits));
    if (!bitmap) {
        return nullptr;
    }

    // The pixel rows must fit in the bytes that follow the pixel-data offset; this bounds the
    // image before any memory is taken for it.
    const int64_t rowBytes = (int64_t{width} * bits + 7) / 8;
    const int64_t paddedRow = (rowBytes + 3) & ~int64_t{3};
    if (dataOffset < 0) {
        return nullptr;
    }
    // Needed: paddedRow x (height - 1) + rowBytes, compared without forming the product.
    const int64_t available = streamSize - dataOffset;
    // Five 24-bit pixels by 4 rows need 16 * 3 + 15 = 63 bytes. With 63 available, (63 - 15) / 3 =
    // 16 and the image passes; with 62 the quotient is 15 and it is refused. The last row counts
    // without padding, as in ReadRows.
    if (rowBytes > available ||
        (height > 1 && paddedRow > (available - rowBytes) / (int64_t{height} - 1))) {
        return nullptr;
    }
    if (!bitmap->Create(width, height)) {
        return nullptr;
    }

    // The palette follows the information header, whose size the file states (larger headers
    // carry colour masks and colour-space fields before it).
    const int entries = bitmap->PaletteSize(false);
    if (entries > 0) {
        const int64_t paletteStart = start + kFileHeaderBytes + int64_t{headerSize};
        // After a 40-byte header the stream already stands at the palette, so only a longer header
        // needs the seek.
        if (headerSize != kInfoHeaderBytes && !stream.Seek(paletteStart)) {
            return nullptr;
        }
        uint8_t quads[4 * Bitmap::kPaletteEntries];
        const uint64_t paletteBytes = 4 * static_cast<uint64_t>(entries);
        if (stream.Read(quads, paletteBytes) != paletteBytes) {
            return nullptr;
        }
        uint32_t* palette = bitmap->Palette();
        for (int i = 0; i < entries; ++i) {
            const uint8_t* q = quads + 4 * i;
            // The entry's fourth byte is ignored and alpha set to FFh, so palette colours come out
            // opaque.
            palette[i] = Bitmap::kOpaqueBlack | uint32_t{q[2]} << 16 | uint32_t{q[1]} << 8 | q[0];
        }
    }

    // A full palette of 2^bits entries is expected. For 4 bits the headers and palette end at 14 +
    // 40 + 64 = 118, so a pixel offset of 117 is refused; a larger one leaves a gap that the seek
    // below skips.
    const int64_t consumed = kFileHeaderBytes + int64_t{headerSize} + 4 * int64_t{entries};
    if (consumed > dataOffset) {
        return nullptr;
    }
    if (!stream.Seek(dataOffset) || !bitmap->ReadPixels(stream)) {
        return nullptr;
    }
    return bitmap.release();
}

bool BmpCodec::Encode(Stream& stream, const Bitmap& bitmap) {
    if (bitmap.width == 0 || bitmap.height == 0) {
        return false;
    }
    const int64_t start = stream.Position();
    // A placeholder that reserves the 14 bytes, since the size and the pixel offset are known only
    // once the rest is written. The stream must therefore be able to seek back.
    if (!WriteFileHeader(stream, 0, 0)) {
        return false;
    }
    const int bits = bitmap.BitsPerPixel();
    const int entries = bitmap.PaletteSize(false);
    const uint32_t coloursUsed = bits <= 8 ? static_cast<uint32_t>(entries) : 0;
    uint8_t info[kInfoHeaderBytes] = {};
    PutU32(info, kInfoHeaderBytes);
    PutU32(info + 4, static_cast<uint32_t>(bitmap.width));
    PutU32(info + 8, static_cast<uint32_t>(bitmap.height));
    PutU16(info + 12, 1);
    PutU16(info + 14, static_cast<uint32_t>(bits));
    PutU32(info + 32, coloursUsed);
    PutU32(info + 36, coloursUsed);
    if (stream.Write(info, sizeof info) != sizeof info) {
        return false;
    }
    // Reads the palette member directly because Palette() may create one and cannot be called on a
    // const bitmap. True-colour bitmaps have 0 entries here and skip the loop.
    for (int i = 0; i < entries; ++i) {
        // A bitmap that never made its palette writes opaque black, as a fresh palette holds.
        const uint32_t colour = bitmap.palette ? bitmap.palette[i] : Bitmap::kOpaqueBlack;
        const uint8_t quad[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                 static_cast<uint8_t>(colour >> 16), 0};
        if (stream.Write(quad, sizeof quad) != sizeof quad) {
            return false;
        }
    }
    const int64_t dataOffset = stream.Position();
    if (!bitmap.WritePixels(stream)) {
        return false;
    }
    // The size is counted from where the file began, while dataOffset is the absolute stream
    // position, which is also how Decode seeks to it.
    const int64_t fileSize = stream.Position() - start;
    if (!stream.Seek(start) || !WriteFileHeader(stream, static_cast<uint32_t>(fileSize),
                                                static_cast<uint32_t>(dataOffset))) {
        return false;
    }
    // Rewriting the header left the stream just behind it, so this moves it to the end of the
    // file, where a caller can go on writing.
    return stream.Seek(start + fileSize);
}

}  // namespace common
