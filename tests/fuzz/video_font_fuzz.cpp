// SPDX-License-Identifier: GPL-2.0-or-later
// A character-set file ("Video Charset") read by a display adapter's font loader, then drawn.
// The adapter keeps the first 2048 bytes of a longer file and refuses a shorter one.
#include <cstdlib>

#include "emu/video/cga_font.h"
#include "fuzz_support.h"
#include "video_fuzz_machine.h"

namespace {

fuzz::Bytes Font(size_t size) {
    fuzz::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = emu::CgaFont8x8[i % emu::kCgaFontBytes];
    }
    return bytes;
}

std::vector<fuzz::Bytes> Seeds() {
    return {Font(2048), Font(8192), Font(1024)};
}

void Run(const uint8_t* data, size_t size) {
    video_fuzz::FuzzMachine machine;
    fuzz::Check(machine.StartAt22050());  // the target's own machine must start
    fuzz::Reader input(data, size);
    const bool loaded = machine.adapter->LoadFontFromStream(&input.stream);
    // A file of at least 2048 bytes gives its first 2048; a shorter one leaves the font as it was.
    if (loaded != (size >= emu::kCgaFontBytes) ||
        machine.adapter->FontData.Size() != emu::kCgaFontBytes) {
        std::abort();
    }
    machine.Exercise();
}

}  // namespace

QDE_FUZZ_TARGET(video_font, Seeds, Run);
