// SPDX-License-Identifier: GPL-2.0-or-later
// Test support for the picture tests: a frame buffer that owns its pixels as a renderer does, and
// access to ImageMagick as an independent reader and writer of BMP files.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/bitmap.h"
#include "support/scratch_folder.h"

namespace test_support {

// Owns width x height colours filled with opaque black, rows top-down (or bottom-up).
class OwnedFrame : public common::FrameBuffer {
public:
    OwnedFrame(int w, int h, bool bottomUp = false)
        : storage_(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u) {
        width = w;
        height = h;
        rows = std::make_unique<uint32_t*[]>(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            const int line = bottomUp ? h - 1 - y : y;
            rows[y] = storage_.data() + static_cast<size_t>(line) * static_cast<size_t>(w);
        }
    }
    uint32_t At(int y, int x) const { return rows[y][x]; }

private:
    std::vector<uint32_t> storage_;
};

// The ImageMagick programs of the Debian package (imagemagick-6.q16, or -7.q16 on newer systems)
// by their own names, so that no other program called "convert" on the path stands in for them.
inline std::string FindImageMagickTool(std::string_view tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin";
    for (const char* suffix : {"-im6.q16", "-im7.q16"}) {
        size_t start = 0;
        while (start <= dirs.size()) {
            const size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::filesystem::path candidate =
                std::filesystem::path(dirs.substr(start, end - start)) /
                (std::string(tool) + suffix);
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error)) {
                return candidate.string();
            }
            start = end + 1;
        }
    }
    return {};
}

// Runs a command and returns its standard output; sets ok to whether it exited with 0.
inline std::string RunCommand(const std::string& command, bool* ok) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *ok = false;
        return output;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    *ok = pclose(pipe) == 0;
    return output;
}

// ImageMagick's identify and convert; Found() is false where either is missing.
struct ImageMagick {
    std::string identify = FindImageMagickTool("identify");
    std::string convert = FindImageMagickTool("convert");
    bool Found() const { return !identify.empty() && !convert.empty(); }
};

inline constexpr const char* kImageMagickMissing =
    "ImageMagick is missing: tools/setup.sh installs the Debian package imagemagick";

// A picture file as ImageMagick reads it: what identify says of it ("BMP3 <width> <height>"
// for a BMP) and its pixels as 0xRRGGBB, top row first. ok is false where either tool failed.
struct ImageMagickPicture {
    bool ok = false;
    std::string described;
    std::vector<uint32_t> pixels;
};

inline ImageMagickPicture ReadWithImageMagick(const ImageMagick& tools,
                                              const std::filesystem::path& file) {
    ImageMagickPicture picture;
    bool identified = false;
    picture.described =
        RunCommand(tools.identify + " -format '%m %w %h' " + file.string(), &identified);
    bool converted = false;
    const std::string rgb =
        RunCommand(tools.convert + " " + file.string() + " -depth 8 rgb:-", &converted);
    picture.ok = identified && converted && rgb.size() % 3 == 0;
    for (size_t at = 0; picture.ok && at < rgb.size(); at += 3) {
        picture.pixels.push_back(static_cast<uint32_t>(static_cast<uint8_t>(rgb[at])) << 16 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(rgb[at + 1])) << 8 |
                                 static_cast<uint8_t>(rgb[at + 2]));
    }
    return picture;
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder of the test's own (support/scratch_folder.h), removed with the object.
class TempFolder {
public:
    std::filesystem::path operator/(const std::string& name) const {
        return folder_.Path() / name;
    }

private:
    ScratchFolder folder_{"qde-image"};
};

// The same for the bytes of a picture file, written to a folder of its own first.
inline ImageMagickPicture ReadWithImageMagick(const ImageMagick& tools,
                                              const std::vector<uint8_t>& bytes) {
    const TempFolder folder;
    const std::filesystem::path file = folder / "picture.bmp";
    WriteFileBytes(file, bytes);
    return ReadWithImageMagick(tools, file);
}

// Checks that ImageMagick reads bytes as a BMP of width x height whose pixel (x, y) is the
// colour want(x, y) gives, alpha aside; stops at the first pixel that is not.
inline void ExpectImageMagickReads(const ImageMagick& tools, const std::vector<uint8_t>& bytes,
                                   int width, int height,
                                   const std::function<uint32_t(int x, int y)>& want) {
    const ImageMagickPicture read = ReadWithImageMagick(tools, bytes);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.described, "BMP3 " + std::to_string(width) + " " + std::to_string(height));
    ASSERT_EQ(read.pixels.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(read.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                  static_cast<size_t>(x)],
                      want(x, y) & 0xFFFFFF)
                << x << "," << y;
        }
    }
}

}  // namespace test_support
