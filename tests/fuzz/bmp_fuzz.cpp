// SPDX-License-Identifier: GPL-2.0-or-later
// The BMP reader, for every colour model, and the writer over what it read.
#include <memory>

#include "common/bitmap.h"
#include "fuzz_support.h"

namespace {

// A small picture of each depth the writer takes, with a pattern and a palette.
std::unique_ptr<common::Bitmap> Picture(int bits, int width, int height) {
    std::unique_ptr<common::Bitmap> bitmap;
    switch (bits) {
        case 1:
            bitmap = std::make_unique<common::Bitmap1>();
            break;
        case 2:
            bitmap = std::make_unique<common::Bitmap2>();
            break;
        case 4:
            bitmap = std::make_unique<common::Bitmap4>();
            break;
        case 8:
            bitmap = std::make_unique<common::Bitmap8>();
            break;
        case 16:
            bitmap = std::make_unique<common::Bitmap16>();
            break;
        case 24:
            bitmap = std::make_unique<common::Bitmap24>();
            break;
        default:
            bitmap = std::make_unique<common::Bitmap32>();
            break;
    }
    // A null result makes Seeds leave this picture out.
    if (!bitmap->Create(width, height)) {
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row comes before column here. The colour is opaque and differs between neighbours: x
            // = 2, y = 1 gives 0x2060A ^ 0x4D = 0x20647, so 0xFF020647.
            bitmap->SetPixel(y, x, 0xFF000000u | ((x * 0x10305u) ^ (y * 77u)));
        }
    }
    return bitmap;
}

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
        // Odd widths make most depths need row padding, as BMP rows end on a 4-byte boundary: 3
        // pixels at 24 bits are 9 bytes padded to 12, and 17 pixels at 1 bit are 3 bytes padded to
        // 4.
        for (const auto& size : {std::pair{3, 2}, std::pair{17, 5}}) {
            std::unique_ptr<common::Bitmap> bitmap = Picture(bits, size.first, size.second);
            fuzz::Writer writer;
            if (bitmap && common::BmpCodec::Encode(writer.stream, *bitmap)) {
                seeds.push_back(writer.Take());
            }
        }
    }
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    for (int model = 0; model <= 3; ++model) {
        // Decoding consumes the stream, so each colour model gets a new reader over the same
        // bytes.
        fuzz::Reader input(data, size);
        std::unique_ptr<common::Bitmap> bitmap(common::BmpCodec::Decode(input.stream, model));
        // Decode hands over ownership and may return null. The picture is written back for model 0
        // alone, and the output is dropped because only the writer's run matters.
        if (bitmap && model == 0) {
            fuzz::Writer writer;
            common::BmpCodec::Encode(writer.stream, *bitmap);
        }
    }
}

}  // namespace

QDE_FUZZ_TARGET(bmp, Seeds, Run);
