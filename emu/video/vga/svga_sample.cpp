// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/video/vga/svga_sample.h"

namespace emu {

namespace {

constexpr uint32_t kSampleMemoryKb = 4096;
// One entry per register group (the "(unknown)" entry) and three for the ports.
constexpr SvgaChip::GroupSizes kSampleGroups{1, 1, 1, 1, 3};

}  // namespace

SvgaSample::SvgaSample(VgaCard* owner) : SvgaSample(owner, "sample.rom", kSampleMemoryKb, 0) {}

SvgaSample::SvgaSample(VgaCard* owner, const char* biosImage, uint32_t memoryKb, uint16_t bankCount)
    : SvgaChip(owner, biosImage, memoryKb, bankCount, kSampleGroups) {}

SvgaSample::~SvgaSample() = default;

}  // namespace emu
